// The program's DirectSound set-up, until audio output exists: DirectSound is
// never created, so every caller takes its no-sound path.
#include "Engine/Sound/DirectSound.h"

#include "Engine/Utils/Log.h"

HRESULT InitDirectSound(HWND window)
{
    (void)window;
    return E_FAIL;
}

HRESULT SetDistanceFactor(float factor)
{
    (void)factor;
    // There is no listener to set it on.
    LOG_ERROR_HERE();
    return E_FAIL;
}

void SetListenerParameters(const D3DVECTOR& front, const D3DVECTOR& top, float factor)
{
    (void)front;
    (void)top;
    (void)factor;
}
