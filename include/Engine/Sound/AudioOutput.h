// The device side of the program's audio: starting DirectSound, the listener
// and the sounds' buffers. The built-in output has no device, so DirectSound
// never starts and sounds stay without a buffer; another output (a test's
// stand-in, for one) can take its place while the program runs.
#pragma once
#include <windows.h>
#include <d3d9types.h>
#include <mmsystem.h>
#include <dsound.h>

#include <string>

class SoundObject;

class CAudioOutput
{
public:
    CAudioOutput() = default;
    virtual ~CAudioOutput() = default;
    CAudioOutput(const CAudioOutput&) = delete;
    CAudioOutput& operator=(const CAudioOutput&) = delete;

    // Negative when there is no usable device.
    virtual HRESULT InitDirectSound(HWND window);
    // Lets go of what InitDirectSound made.
    virtual void ReleaseDirectSound();
    // Metres per scene unit; logs its own failure.
    virtual HRESULT SetDistanceFactor(float factor);
    // Every vector already in DirectSound's axes; applied at once.
    virtual void SetListener(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                             const D3DVECTOR& top, float dopplerFactor);
    // Makes a sound's static buffer, and its 3D buffer when is3D, and fills it.
    // On success each buffer comes with one reference, which the sound owns.
    virtual HRESULT CreateStaticBuffer(UINT resourceId, const std::string& name, int readerKind, bool is3D,
                                       bool frequencyControl, IDirectSoundBuffer** buffer,
                                       IDirectSound3DBuffer** buffer3D);
    // The per-frame step of one sound (owner position, repeats, distance).
    virtual void UpdateSound(SoundObject& sound);
};

// The output in use; the built-in one until another is set.
CAudioOutput* GetAudioOutput();
// Replaces the output, deleting the previous one; null puts the built-in one back.
void SetAudioOutput(CAudioOutput* output);
