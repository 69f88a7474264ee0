// Screenshots: what the monitor of an adapter shows, saved as a JPEG file.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <string>

// The next free name "<picture folder>\<prefix> Screenshot NN.jpg" (at least
// two digits). Once 01..999 exist the numbering goes on above 999, so no
// earlier picture is overwritten.
std::string MakeScreenshotFileName(const char* prefix);

// Saves the whole display mode of the adapter as a JPEG under fileName, or
// under MakeScreenshotFileName(prefix) when fileName is null or empty. The
// front buffer is read from the adapter's own swap chain when the device has
// one per adapter. Returns S_OK; on failure logs the reason, writes nothing
// and returns E_INVALIDARG (no device) or E_FAIL.
HRESULT Screenshot(UINT adapter, bool swapChainPerAdapter, IDirect3DDevice9* device, const char* prefix,
                   const char* fileName = nullptr);
