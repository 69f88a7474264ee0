// The program's DirectSound set-up: the DirectSound object, the primary
// buffer and the 3D listener.
#pragma once
#include <windows.h>
#include <d3d9types.h>

HRESULT InitDirectSound(HWND window);
// Metres per unit.
HRESULT SetDistanceFactor(float factor);
// Position from the program-wide listener position, zero velocity.
void SetListenerParameters(const D3DVECTOR& front, const D3DVECTOR& top, float factor);
