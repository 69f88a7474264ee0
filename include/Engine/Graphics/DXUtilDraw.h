// DXUtil helpers that draw through the device-state cache: screen rectangles,
// texture loading through the main storage, world-to-screen projection, fog and
// the tuning-controlled debug texture.
#pragma once
#include "Engine/Utils/DXUtil.h"

#include <string>

class CDeviceManager;
class TuningControl;

namespace DXUtil
{
// --- screen rectangles -----------------------------------------------------------

// Pre-transformed vertex with colour (XYZRHW | DIFFUSE | TEX1, 28 bytes).
struct ScreenVertexColor
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
const DWORD ScreenVertexColorFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Pre-transformed vertex without colour (XYZRHW | TEX1, 24 bytes).
struct ScreenVertex
{
    float x, y, z, rhw;
    float u, v;
};
const DWORD ScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Draws the texture over the pixel rectangle (right and bottom exclusive) with
// texel centres on pixel centres; drawn alpha = texture alpha x alpha / 255.
// Every render, stage and sampler state it sets is restored afterwards; the
// stage-0 texture, the vertex format and the null shaders stay bound.
void DrawTextureRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, BYTE alpha,
                     D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlendEnable, D3DCOLOR color);
// Source alpha over the target: added to it, or blended by inverse source alpha.
void DrawTextureRectAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, BYTE alpha,
                          bool additive, bool alphaBlendEnable, D3DCOLOR color);
// Draws the texture over pixels (0, 0) to (width, height) from one shared
// dynamic vertex buffer and leaves its states set; the caller's pixel shader
// stays bound. Does nothing without a device.
void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DTexture9* texture);

// --- texture loading through the main storage -------------------------------------

// Null on any failure, without a message; the memory counters of the device
// manager grow by the loaded size.
IDirect3DCubeTexture9* LoadCubeTexture(const std::string& name);
IDirect3DTexture9* LoadTexture(const std::string& name);
// 512 x 256, one level, managed pool; info receives the file's description.
IDirect3DTexture9* LoadTextureEx(const std::string& name, D3DXIMAGE_INFO* info);

// --- projection ----------------------------------------------------------------------

// World point to viewport pixels through the cached view and projection: x and
// y in pixels from the viewport's top-left corner, z the clip-space z (not
// divided by w). A point behind the camera gives mirrored coordinates.
D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* point);

// Colour and alpha ops of stages first..last off.
void DisableStages(CDeviceManager* dm, DWORD first, DWORD last);
// Alpha-blended screen drawing: source alpha over the target, no alpha test,
// no culling, no depth test or write.
void SetBlendedOverlayStates(CDeviceManager* dm);

// --- fog ------------------------------------------------------------------------------------

struct FogState
{
    D3DCOLOR color = 0;
    D3DFOGMODE mode = D3DFOG_NONE;
    DWORD rangeFog = 0;
    float density = 0.0f;
    float start = 0.0f;
    float end = 0.0f;

    void ApplyTableFog() const;
    void ApplyVertexFog() const;
};

} // namespace DXUtil

// Draws a texture as a screen rectangle when the tuning switch prefix.Enable
// is on, at prefix.X, .Y, .Width, .Height with prefix.Alpha.
void DrawDebugTexture(IDirect3DTexture9* texture, TuningControl* tuning, const std::string& prefix);
