// Free helpers over Win32 and Direct3D 9 that need nothing of the engine: the
// stoppable application clock, the gamma ramp, registry values, string
// conversion and a few diagnostics. The drawing helpers are in
// Engine/Graphics/DXUtilDraw.h, the scene helpers in Engine/Scene/DXUtilScene.h.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <string>

namespace DXUtil
{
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

} // namespace DXUtil
