// Render-target textures that survive device resets (re-created on next use),
// with depth surfaces shared between targets of equal size and format; the
// running texture-byte count; power-of-two and format helpers.
#pragma once
#include "Engine/Graphics/DeviceObject.h"
#include <d3d9.h>
#include <string>

class CRenderToTexture : public CDeviceObject
{
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // Prepares the target for a device; a width or height of 0 takes the size
    // of the device's current render target.
    HRESULT Init(IDirect3DDevice9* device, bool withDepth, UINT width = 0, UINT height = 0);
    // Makes the texture the device's render target (re-creating what a reset
    // released); EndRender gives the caller's target, depth and viewport back.
    HRESULT BeginRender(bool clear);
    HRESULT EndRender();

    IDirect3DTexture9* GetTexture();
    IDirect3DSurface9* GetDepthSurface();
    HRESULT CreateTexture();
    HRESULT CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);
    void InvalidateDeviceObjects() override;

    bool IsInitialised() const { return m_Initialised; }
    void SetClearColor(float red, float green, float blue, float alpha);
    void SetViewport(const D3DVIEWPORT9& viewport) { m_Viewport = viewport; }
    const D3DVIEWPORT9& GetViewport() const { return m_Viewport; }
    HRESULT Clear();
    void ApplyNonPow2SamplerStates(DWORD sampler);

    UINT GetWidth() const { return m_Width; }
    UINT GetHeight() const { return m_Height; }
    D3DFORMAT GetFormat() const { return m_Format; }
    bool IsNonPow2Texture() const { return m_NonPow2Texture; }
    bool HasStencil() const { return m_DepthHasStencil; }
    // Options; Init resets the first two.
    void SetAllowNonPow2(bool allow) { m_AllowNonPow2 = allow; }
    void SetNoDepthClear(bool noDepthClear) { m_NoDepthClear = noDepthClear; }
    void SetUseDeviceDepthSurface(bool use) { m_UseDeviceDepthSurface = use; }
    bool GetUseDeviceDepthSurface() const { return m_UseDeviceDepthSurface; }

private:
    void EngineError(unsigned line);
    void ReleaseDepthSurface();

    bool m_Initialised = false;
    bool m_WithDepth = false;
    bool m_DepthHasStencil = false;
    bool m_CapsRead = false;
    bool m_Pow2Required = false;
    bool m_SquareOnly = false;
    bool m_NonPow2Conditional = false;
    bool m_NonPow2Texture = false;
    bool m_AllowNonPow2 = false;
    UINT m_Width = 0;
    UINT m_Height = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_RenderTargetDesc = {};
    bool m_NoDepthClear = false;
    IDirect3DTexture9* m_Texture = nullptr;
    IDirect3DSurface9* m_SavedRenderTarget = nullptr;
    IDirect3DSurface9* m_SavedDepthSurface = nullptr;
    IDirect3DSurface9* m_DepthSurface = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
    bool m_DepthParamsKnown = false;
    UINT m_DepthWidth = 0;
    UINT m_DepthHeight = 0;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_Viewport = {};
    bool m_UseDeviceDepthSurface = false;
    float m_ClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Running total of the texture bytes the engine creates.
class CResourceManager
{
public:
    static CResourceManager* Instance();
    // Adds the texture's size; the name is for diagnostics only.
    void AddTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    UINT GetTotalTextureMemory() const { return m_TotalTextureMemory; }

private:
    UINT m_TotalTextureMemory = 0;
};

bool IsPowerOfTwo(UINT n);
// The power of two nearest to n on a logarithmic scale (724 -> 512, 725 -> 1024).
UINT NearestPowerOfTwo(UINT n);
UINT PreviousPowerOfTwo(UINT n);
// "D3DFMT_" and the enumerator's name, or "UNKNOWN FORMAT".
const char* GetD3DFormatName(D3DFORMAT format);
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device);
bool IsRenderTargetFormat(IDirect3D9* d3d, D3DFORMAT displayFormat, D3DFORMAT format);
