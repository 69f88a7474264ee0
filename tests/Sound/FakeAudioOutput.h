// An audio output for tests: DirectSound "starts" as told, and every sound gets
// a buffer that only records what was asked of it.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Sound/AudioOutput.h"
#include "Engine/Sound/SoundObject.h"

// Keeps its volume; answers the others with the results set here. The test
// owns it, so the sound's Release only counts.
class FakeSoundBuffer : public IDirectSoundBuffer
{
public:
    // Kept in call order. Play records only its flags, so a looping start shows as "Play 1",
    // DSBPLAY_LOOPING being 1.
    std::vector<std::string> calls; // "GetVolume", "SetVolume -625", "Play 0", "Stop", "SetCurrentPosition 0"
    // In DirectSound's unit, hundredths of a decibel, where 0 is full volume and -625 is 6.25 dB
    // quieter. GetVolume hands it out and SetVolume overwrites it, so a test can preset the level
    // that a sound finds.
    LONG volume = 0;
    HRESULT getVolumeResult = S_OK;
    HRESULT stopResult = S_OK;
    // Starts at the one reference that a created COM object hands to its caller, so balanced use
    // ends at 0.
    LONG references = 1;

    // Clears the out pointer, as COM asks of a refused query. The 3D interface can't be reached
    // this way; it comes only from CreateStaticBuffer.
    STDMETHOD(QueryInterface)(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++references); }
    // One Release too many takes references to -1, which a test can see there; the returned ULONG
    // wraps to its largest value.
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--references); }
    // The methods that answer E_NOTIMPL record nothing, so a sound that calls one leaves no trace
    // in calls.
    STDMETHOD(GetCaps)(LPDSBCAPS) override { return E_NOTIMPL; }
    STDMETHOD(GetCurrentPosition)(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetVolume)(LPLONG value) override
    {
        calls.push_back("GetVolume");
        // On failure the caller's variable keeps what it held, and the attempt is in calls all the
        // same.
        if (SUCCEEDED(getVolumeResult))
            *value = volume;
        return getVolumeResult;
    }
    STDMETHOD(GetPan)(LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetFrequency)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetStatus)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    STDMETHOD(Lock)(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Play)(DWORD, DWORD, DWORD flags) override
    {
        calls.push_back("Play " + std::to_string(flags));
        return S_OK;
    }
    STDMETHOD(SetCurrentPosition)(DWORD position) override
    {
        calls.push_back("SetCurrentPosition " + std::to_string(position));
        return S_OK;
    }
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
    // Takes any value, while DirectSound allows only -10000 to 0. A value outside that range shows
    // up in calls instead of failing.
    STDMETHOD(SetVolume)(LONG value) override
    {
        calls.push_back("SetVolume " + std::to_string(value));
        volume = value;
        return S_OK;
    }
    STDMETHOD(SetPan)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetFrequency)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Stop)() override
    {
        calls.push_back("Stop");
        // The call is recorded even when the result set here is a failure.
        return stopResult;
    }
    STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Restore)() override { return E_NOTIMPL; }
};

// Only its presence and its references matter.
class Fake3DBuffer : public IDirectSound3DBuffer
{
public:
    // Counts like the references of FakeSoundBuffer, but separately, so a test can tell which of
    // the two interfaces was released.
    LONG references = 1;

    STDMETHOD(QueryInterface)(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++references); }
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--references); }
    STDMETHOD(GetAllParameters)(LPDS3DBUFFER) override { return E_NOTIMPL; }
    STDMETHOD(GetConeAngles)(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetConeOrientation)(LPD3DVECTOR) override { return E_NOTIMPL; }
    STDMETHOD(GetConeOutsideVolume)(LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetMaxDistance)(LPD3DVALUE) override { return E_NOTIMPL; }
    STDMETHOD(GetMinDistance)(LPD3DVALUE) override { return E_NOTIMPL; }
    STDMETHOD(GetMode)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetPosition)(LPD3DVECTOR) override { return E_NOTIMPL; }
    STDMETHOD(GetVelocity)(LPD3DVECTOR) override { return E_NOTIMPL; }
    STDMETHOD(SetAllParameters)(LPCDS3DBUFFER, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetConeAngles)(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetConeOrientation)(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetConeOutsideVolume)(LONG, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetMaxDistance)(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetMinDistance)(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetMode)(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetPosition)(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetVelocity)(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
};

// The result fields are the answers and the lists are the record. It owns the buffers it hands
// out, so it must outlive the sounds that use them and the pointers kept in created.
class FakeAudioOutput : public CAudioOutput
{
public:
    // One entry for each CreateStaticBuffer call, failed ones included. The UINT argument is not
    // kept.
    struct Created
    {
        std::string name;
        int readerKind;
        bool is3D;
        bool frequencyControl;
        FakeSoundBuffer* buffer;  // null when the creation failed
        Fake3DBuffer* buffer3D;   // null for a plain sound
    };
    // Holds copies, because the vectors reach SetListener as references that may end with the
    // call.
    struct Listener
    {
        D3DVECTOR position, velocity, front, top;
        float dopplerFactor;
    };

    // Set before the calls they answer.
    HRESULT initResult = S_OK;
    HRESULT distanceFactorResult = S_OK;
    HRESULT createResult = S_OK;
    // Given to every buffer made from here on.
    HRESULT getVolumeResult = S_OK;
    // Copied into a buffer when it is made. To change the answer of an existing buffer, set the
    // field on the buffer itself, reached through created.
    HRESULT stopResult = S_OK;

    int initCalls = 0;
    std::vector<float> distanceFactors;
    std::vector<Listener> listeners;
    std::vector<Created> created;
    // Addresses in call order, repeats included. Once a sound is destroyed its address may be
    // compared but not followed.
    std::vector<const SoundObject*> updated;

    HRESULT InitDirectSound(HWND) override
    {
        ++initCalls;
        return initResult;
    }
    HRESULT SetDistanceFactor(float factor) override
    {
        // Recorded before the answer, so a refused factor is listed too.
        distanceFactors.push_back(factor);
        return distanceFactorResult;
    }
    void SetListener(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                     const D3DVECTOR& top, float dopplerFactor) override
    {
        listeners.push_back(Listener{position, velocity, front, top, dopplerFactor});
    }
    HRESULT CreateStaticBuffer(UINT, const std::string& name, int readerKind, bool is3D, bool frequencyControl,
                               IDirectSoundBuffer** buffer, IDirectSound3DBuffer** buffer3D) override
    {
        *buffer = nullptr;
        *buffer3D = nullptr;
        // Both pointers start null and stay so in the record when the creation fails; buffer3D
        // also stays null for a plain sound.
        Created entry{name, readerKind, is3D, frequencyControl, nullptr, nullptr};
        if (SUCCEEDED(createResult))
        {
            // Each buffer is its own heap object, so the raw pointers handed out stay valid when
            // the vector grows and moves its elements.
            m_Buffers.emplace_back(new FakeSoundBuffer);
            entry.buffer = m_Buffers.back().get();
            entry.buffer->getVolumeResult = getVolumeResult;
            entry.buffer->stopResult = stopResult;
            *buffer = entry.buffer;
            if (is3D)
            {
                m_Buffers3D.emplace_back(new Fake3DBuffer);
                entry.buffer3D = m_Buffers3D.back().get();
                *buffer3D = entry.buffer3D;
            }
        }
        // Added last because the entry is copied: the pointers have to be filled in by now.
        created.push_back(entry);
        return createResult;
    }
    void UpdateSound(SoundObject& sound) override { updated.push_back(&sound); }

private:
    // Buffers stay here until the fake is destroyed, even with their references at 0, so a test
    // can still read calls after the sound is gone.
    std::vector<std::unique_ptr<FakeSoundBuffer>> m_Buffers;
    std::vector<std::unique_ptr<Fake3DBuffer>> m_Buffers3D;
};
