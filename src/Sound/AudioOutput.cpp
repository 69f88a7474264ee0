// The built-in audio output, which has no device, and the switch that lets
// another output take its place.
#include "Engine/Sound/AudioOutput.h"

#include <memory>

#include "Engine/Utils/Log.h"

namespace
{
// Holds the one audio output of the process and supplies a default whose calls fail or do nothing.
// GetAudioOutput and SetAudioOutput share this pointer, which is empty until one of them fills it.
std::unique_ptr<CAudioOutput>& Current()
{
    static std::unique_ptr<CAudioOutput> s_Output;
    return s_Output;
}
} // namespace

HRESULT CAudioOutput::InitDirectSound(HWND window)
{
    (void)window;
    return E_FAIL;
}

void CAudioOutput::ReleaseDirectSound()
{
    // Nothing was made.
}

HRESULT CAudioOutput::SetDistanceFactor(float factor)
{
    (void)factor;
    // There is no listener to set it on.
    LOG_ERROR_HERE();
    return E_FAIL;
}

void CAudioOutput::SetListener(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                               const D3DVECTOR& top, float dopplerFactor)
{
    (void)position;
    (void)velocity;
    (void)front;
    (void)top;
    (void)dopplerFactor;
}

// Both out pointers must be valid, as they are cleared without a test; the caller finds null in
// them along with the failure.
HRESULT CAudioOutput::CreateStaticBuffer(UINT resourceId, const std::string& name, int readerKind, bool is3D,
                                         bool frequencyControl, IDirectSoundBuffer** buffer,
                                         IDirectSound3DBuffer** buffer3D)
{
    (void)resourceId;
    (void)name;
    (void)readerKind;
    (void)is3D;
    (void)frequencyControl;
    *buffer = nullptr;
    *buffer3D = nullptr;
    return E_FAIL;
}

void CAudioOutput::UpdateSound(SoundObject& sound)
{
    (void)sound;
}

// Creates the default on first use, so the result is never null. The caller does not own it.
CAudioOutput* GetAudioOutput()
{
    std::unique_ptr<CAudioOutput>& output = Current();
    if (!output)
        output.reset(new CAudioOutput);
    return output.get();
}

// Takes ownership and deletes the previous output, so pointers from earlier GetAudioOutput calls
// become invalid. Null brings the default back at the next request.
void SetAudioOutput(CAudioOutput* output)
{
    Current().reset(output);
}
