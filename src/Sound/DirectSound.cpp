// The program's DirectSound set-up, carried out by the audio output in use:
// the built-in output has no device, so every caller takes its no-sound path.
#include "Engine/Sound/DirectSound.h"

#include "Engine/Sound/AudioOutput.h"

namespace
{
D3DVECTOR g_ListenerPosition = {0, 0, 0};

// The scene is z-up, DirectSound y-up.
D3DVECTOR ToDirectSoundAxes(const D3DVECTOR& v)
{
    return D3DVECTOR{v.x, v.z, v.y};
}
} // namespace

HRESULT InitDirectSound(HWND window)
{
    return GetAudioOutput()->InitDirectSound(window);
}

void ReleaseDirectSound()
{
    GetAudioOutput()->ReleaseDirectSound();
}

HRESULT SetDistanceFactor(float factor)
{
    return GetAudioOutput()->SetDistanceFactor(factor);
}

void SetListenerPosition(const D3DVECTOR& position)
{
    g_ListenerPosition = position;
}

D3DVECTOR GetListenerPosition()
{
    return g_ListenerPosition;
}

void SetListenerParameters(const D3DVECTOR& front, const D3DVECTOR& top, float factor)
{
    const D3DVECTOR still = {0, 0, 0};
    GetAudioOutput()->SetListener(ToDirectSoundAxes(g_ListenerPosition), still, ToDirectSoundAxes(front),
                                  ToDirectSoundAxes(top), factor);
}
