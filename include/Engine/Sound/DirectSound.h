// The program's DirectSound set-up: the DirectSound object, the primary
// buffer and the 3D listener.
#pragma once
#include <windows.h>
#include <d3d9types.h>

HRESULT InitDirectSound(HWND window);
// Releases what InitDirectSound made (each part only when it exists), the
// primary buffer's volume put back first when it was muted.
void ReleaseDirectSound();
// Metres per unit.
HRESULT SetDistanceFactor(float factor);
// The listener position in scene axes (z up) that SetListenerParameters sends.
void SetListenerPosition(const D3DVECTOR& position);
D3DVECTOR GetListenerPosition();
// Position from the program-wide listener position, zero velocity; front and
// top in scene axes.
void SetListenerParameters(const D3DVECTOR& front, const D3DVECTOR& top, float factor);
