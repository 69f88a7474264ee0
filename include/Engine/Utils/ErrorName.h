// Symbolic names of result codes for failure messages.
#pragma once
#include <windows.h>

// The DirectX SDK's name of a Direct3D, D3DX, DirectSound or COM result code
// ("D3DERR_DEVICELOST", "DSERR_BUFFERLOST", "E_FAIL").
const char* GetD3DErrorName(HRESULT hr);
