// Free helpers over Direct3D 9 shared by the drawing code: screen rectangles,
// the stoppable application clock, the gamma ramp, texture loading through the
// main storage, world-to-screen projection, and a few general routines.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <string>
#include <vector>

class CDeviceManager;
class Camera;
class Object;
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

// --- the application clock -------------------------------------------------------

enum class TimerCommand
{
    Start = 1,
    Stop = 2,
    GetApplicationTime = 5
};
// The process-wide stoppable clock: seconds for GetApplicationTime, 0 for
// Start and Stop, -1 for any other command.
float Timer(TimerCommand command);

// --- gamma ---------------------------------------------------------------------------

typedef int (*GammaMapping)(WORD entry, double factor);
// Maps entries 2..255 of each channel of the ramp saved on the first call
// (entries 0 and 1 kept) and sets the result on swap chain 0.
void SetGammaRamp(IDirect3DDevice9* device, GammaMapping mapping, double factor);
int GammaScale(WORD entry, double factor);
int GammaPower(WORD entry, double factor);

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

// --- registry and strings ----------------------------------------------------------------

HRESULT ReadRegString(HKEY key, const char* valueName, char* buffer, DWORD byteSize, const char* defaultValue);
HRESULT WriteRegString(HKEY key, const char* valueName, const char* text);
HRESULT ReadRegDword(HKEY key, const char* valueName, DWORD* value, DWORD defaultValue);
HRESULT WriteRegDword(HKEY key, const char* valueName, DWORD value);
HRESULT ReadRegGuid(HKEY key, const char* valueName, GUID* value, const GUID& defaultValue);
HRESULT WriteRegGuid(HKEY key, const char* valueName, const GUID& value);

// Capacities count characters including the terminating zero; -1 means the
// source length plus one.
void AnsiToWide(WCHAR* destination, const char* source, int capacity);
void WideToAnsi(char* destination, const WCHAR* source, int capacity);
void CopyAnsi(char* destination, const char* source, int capacity);

// --- diagnostics and device queries ---------------------------------------------------

// "file(line): message" (with the result code when it is a failure) to the
// debugger output; returns the result code.
HRESULT DebugOut(const char* file, DWORD line, HRESULT result, const char* message);
unsigned long long ReadTimeStamp();
bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* description);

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

// --- culling -----------------------------------------------------------------------------------

// True when a corner of the cube centre +- halfSize lies inside all six
// frustum planes of the camera.
bool AnyCubeCornerInFrustum(Camera* camera, const D3DXVECTOR3& centre, float halfSize);
} // namespace DXUtil

// Draws a texture as a screen rectangle when the tuning switch prefix.Enable
// is on, at prefix.X, .Y, .Width, .Height with prefix.Alpha.
void DrawDebugTexture(IDirect3DTexture9* texture, TuningControl* tuning, const std::string& prefix);

// Appends the object and then all its descendants, breadth first; returns the
// list's length.
size_t CollectObjectTree(Object* object, std::vector<Object*>& objects);
