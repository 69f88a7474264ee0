// The kinds of texture map a material holds (diffuse, diffuse-alpha, light,
// alpha, projection) and the shared texture loading behind them: formats per
// kind, mip-level skipping of DDS images, alpha made from brightness.
#pragma once
#include "Engine/Graphics/Map.h"

// Material slot indexes that Map::GetType returns.
enum MapSlot
{
    MapSlotDiffuse = 0,
    MapSlotEnvironment = 4,
    MapSlotAlpha = 5,
    MapSlotLight = 6,
    MapSlotDiffuseAlpha = 7,
    MapSlotProjection = 9
};

class DiffuseMap : public Map
{
public:
    IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                       const TextureLoadRequest& request) override;
    int GetType() const override { return MapSlotDiffuse; }
    virtual void SetAlphaFactor(uint8_t factor) { m_AlphaFactor = factor; }
    virtual uint8_t GetAlphaFactor() const { return m_AlphaFactor; }

private:
    uint8_t m_AlphaFactor = 255;
};

class DiffuseAlphaMap : public DiffuseMap
{
public:
    IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                       const TextureLoadRequest& request) override;
    int GetType() const override { return MapSlotDiffuseAlpha; }
};

class LightMap : public Map
{
public:
    IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                       const TextureLoadRequest& request) override;
    int GetType() const override { return MapSlotLight; }
};

class AlphaMap : public Map
{
public:
    IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                       const TextureLoadRequest& request) override;
    int GetType() const override { return m_SlotIndex; }

private:
    int32_t m_SlotIndex = MapSlotAlpha;
};

class ProjectionMap : public DiffuseMap
{
public:
    int GetType() const override { return MapSlotProjection; }
    void UpdateTransform(int32_t a, int32_t b) override { Map::UpdateTransform(a, b); }
    float GetProjectionWidth() const { return m_ProjectionWidth; }
    float GetProjectionHeight() const { return m_ProjectionHeight; }

private:
    float m_ProjectionWidth = 1024.0f;
    float m_ProjectionHeight = 768.0f;
};

// --- program-wide loading settings ---------------------------------------------------

// Resampling filter of every load (D3DX_FILTER_TRIANGLE).
DWORD GetTextureLoadFilter();
// Mip-level counts per kind; 1 by default.
struct TextureMipLevels
{
    UINT diffuse = 1; // diffuse and projection maps
    UINT diffuseAlpha = 1;
    UINT light = 1;
    UINT alpha = 1;
};
TextureMipLevels& GetTextureMipLevels();

// --- loading -------------------------------------------------------------------------

// Loads an image into a managed texture of the device manager's device; counts
// it; on failure tries half size once for requests of 2048 or more.
IDirect3DTexture9* LoadTextureFromMemory(const TextureImageData& image, const TextureLoadRequest& request,
                                         UINT mipLevels, D3DFORMAT format);

// The image without its top levels, or the image itself when nothing is to be
// (or can safely be) dropped. A shortened copy is held in the buffer.
TextureImageData SkipDdsMipLevels(const TextureImageData& image, int levels, std::vector<uint8_t>& buffer);

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);
D3DFORMAT ChooseTextureFormatAlpha(IDirect3DDevice9* device);
D3DFORMAT ChooseTextureFormatDiffuseAlpha(IDirect3DDevice9* device);
D3DFORMAT ChooseTextureFormatOpaque(IDirect3DDevice9* device);
D3DFORMAT ChooseTextureFormatLightMap(IDirect3DDevice9* device);

// Texel layout used to make alpha from brightness; bits 0 = not supported.
struct PixelFormatLayout
{
    uint32_t bits;
    uint32_t alphaMask, alphaShift;
    uint32_t redMask, redShift;
    uint32_t greenMask, greenShift;
    uint32_t blueMask, blueShift;
};
PixelFormatLayout GetPixelFormatLayout(D3DFORMAT format);

// Writes alpha = mean of the raw colour fields (with the threshold: 0 below 5,
// else full) into every level. False when the format has no layout.
bool MakeAlphaFromBrightness(IDirect3DTexture9* texture, bool threshold);
