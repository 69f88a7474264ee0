// Wrappers of the real DirectSound device, its buffers and its listener for
// tests: every call goes to Wine's DirectSound, chosen calls are recorded,
// and chosen calls fail (or a creation answers with a success code of the
// test's choice). Installed as InitDirectSound's device creation function.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/Sound/DirectSound.h"

namespace DirectSoundWrapper
{
// The failures of one wrapped object, by method name or by a recorded call
// ("CreateSoundBuffer 0x91"); the call's text wins.
struct Faults
{
    // Holds any HRESULT, but a success code matters only for CreateSoundBuffer, which passes it
    // on. The other methods test for failure and otherwise return what the real call gives.
    std::map<std::string, HRESULT> results;
    // Bare method names such as "SetVolume"; the entries in calls carry the argument as well, as
    // in "SetVolume -10000".
    std::set<std::string> recorded;
    std::vector<std::string> calls;

    // Records the call when its method is recorded; the injected result or S_OK.
    HRESULT Check(const std::string& method, const std::string& call)
    {
        // Recording comes before the lookup, so calls that are about to be refused are listed too.
        if (recorded.count(method))
            calls.push_back(call);
        // With entries for both "CreateSoundBuffer 0x91" and "CreateSoundBuffer", flags 0x91 take
        // the first and any other flags fall back to the second.
        std::map<std::string, HRESULT>::const_iterator found = results.find(call);
        if (found == results.end())
            found = results.find(method);
        return found == results.end() ? S_OK : found->second;
    }
};

// Upper-case digits without leading zeros, so 145 becomes "0x91". Keys in Faults::results must be
// spelled the same way to match. The longest text, "0xFFFFFFFF", needs 11 characters with its
// terminator.
inline std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// Declared ahead because Plan holds pointers to these classes, while their methods in turn reach
// the plan through Current.
class Listener;
class Buffer;
class Device;

// What the next wrapped objects get, and every wrapper made since Reset.
struct Plan
{
    // A failure code here makes Create return before any real device is made; a success code
    // changes nothing.
    HRESULT createResult = S_OK;
    // Counts each attempt, including those that createResult refuses.
    int createCalls = 0;
    // Copied into the device when it is made. Later changes have to go to the wrapper's own faults
    // member.
    Faults device;
    Faults buffers;  // copied into every buffer
    Faults listener; // copied into every listener
    // GetStatus of every new buffer reports it lost until Restore succeeds.
    bool buffersLost = false;

    // These lists own the wrappers. Reference counting releases the real objects but never deletes
    // a wrapper; that happens when the plan is replaced.
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Buffer>> madeBuffers; // in creation order, the primary first
    std::vector<std::unique_ptr<Listener>> listeners;
};

// There is one plan for the whole test program. Install and Uninstall assign to it in place, so a
// reference kept from an earlier Install then shows the new contents.
inline Plan& Current()
{
    static Plan plan;
    return plan;
}

// Wrappers outlive their last Release (the real object goes then), so a
// test may still read what they recorded.
template <class Interface, class Wrapped> class Base : public Interface
{
public:
    // Takes over the caller's reference to the real object without adding one. It is given back by
    // the single Release call below.
    explicit Base(Wrapped* real) : m_Real(real) {}
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++m_References); }
    STDMETHOD_(ULONG, Release)() override
    {
        // The wrapper counts its own references, starting at 1, and the real object sees none of
        // them until the last one goes. There is no delete here because the plan owns the wrapper.
        // Afterwards m_Real is null, so forwarding methods must no longer be called, while faults
        // and the recorded fields can still be read.
        if (--m_References == 0 && m_Real)
        {
            m_Real->Release();
            m_Real = nullptr;
        }
        return static_cast<ULONG>(m_References);
    }
    Wrapped* Real() const { return m_Real; }
    bool Released() const { return m_Real == nullptr; }
    Faults faults;

protected:
    Wrapped* m_Real;
    LONG m_References = 1;
};

class Listener : public Base<IDirectSound3DListener, IDirectSound3DListener>
{
public:
    using Base::Base;
    // Passed straight through, so an interface obtained here belongs to the real object and its
    // calls bypass the faults.
    STDMETHOD(QueryInterface)(REFIID id, void** object) override { return m_Real->QueryInterface(id, object); }
    STDMETHOD(GetAllParameters)(LPDS3DLISTENER p) override { return m_Real->GetAllParameters(p); }
    STDMETHOD(GetDistanceFactor)(LPD3DVALUE p) override
    {
        const HRESULT hr = faults.Check("GetDistanceFactor", "GetDistanceFactor");
        return FAILED(hr) ? hr : m_Real->GetDistanceFactor(p);
    }
    STDMETHOD(GetDopplerFactor)(LPD3DVALUE p) override { return m_Real->GetDopplerFactor(p); }
    STDMETHOD(GetOrientation)(LPD3DVECTOR f, LPD3DVECTOR t) override { return m_Real->GetOrientation(f, t); }
    STDMETHOD(GetPosition)(LPD3DVECTOR p) override { return m_Real->GetPosition(p); }
    STDMETHOD(GetRolloffFactor)(LPD3DVALUE p) override { return m_Real->GetRolloffFactor(p); }
    STDMETHOD(GetVelocity)(LPD3DVECTOR p) override { return m_Real->GetVelocity(p); }
    STDMETHOD(SetAllParameters)(LPCDS3DLISTENER p, DWORD apply) override
    {
        // Stored before the check, so a test can also see a block that is then refused.
        setAll.push_back(*p);
        const HRESULT hr = faults.Check("SetAllParameters", "SetAllParameters");
        return FAILED(hr) ? hr : m_Real->SetAllParameters(p, apply);
    }
    STDMETHOD(SetDistanceFactor)(D3DVALUE v, DWORD apply) override
    {
        // std::to_string prints a float with six decimals, so 0.25 is recorded as
        // "SetDistanceFactor 0.250000". A fault meant for every value should use the bare method
        // name.
        const HRESULT hr = faults.Check("SetDistanceFactor", "SetDistanceFactor " + std::to_string(v));
        return FAILED(hr) ? hr : m_Real->SetDistanceFactor(v, apply);
    }
    STDMETHOD(SetDopplerFactor)(D3DVALUE v, DWORD apply) override { return m_Real->SetDopplerFactor(v, apply); }
    STDMETHOD(SetOrientation)(D3DVALUE a, D3DVALUE b, D3DVALUE c, D3DVALUE d, D3DVALUE e, D3DVALUE f,
                              DWORD apply) override
    {
        return m_Real->SetOrientation(a, b, c, d, e, f, apply);
    }
    STDMETHOD(SetPosition)(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return m_Real->SetPosition(x, y, z, apply);
    }
    STDMETHOD(SetRolloffFactor)(D3DVALUE v, DWORD apply) override
    {
        const HRESULT hr = faults.Check("SetRolloffFactor", "SetRolloffFactor");
        return FAILED(hr) ? hr : m_Real->SetRolloffFactor(v, apply);
    }
    STDMETHOD(SetVelocity)(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return m_Real->SetVelocity(x, y, z, apply);
    }
    STDMETHOD(CommitDeferredSettings)() override { return m_Real->CommitDeferredSettings(); }

    // Every block SetAllParameters was given, refused or not.
    std::vector<DS3DLISTENER> setAll;
};

class Buffer : public Base<IDirectSoundBuffer, IDirectSoundBuffer>
{
public:
    Buffer(IDirectSoundBuffer* real, DWORD flags) : Base(real), createFlags(flags) {}
    STDMETHOD(QueryInterface)(REFIID id, void** object) override
    {
        // Answers with the wrapper itself, so the caller does not slip past it to the real buffer.
        // COM expects the returned pointer to carry a reference, hence the AddRef.
        if (id == IID_IUnknown || id == IID_IDirectSoundBuffer)
        {
            AddRef();
            *object = static_cast<IDirectSoundBuffer*>(this);
            return S_OK;
        }
        if (id == IID_IDirectSound3DListener)
        {
            // The key is a made-up name and not a COM method, so that a test can refuse the
            // listener without affecting other interfaces.
            HRESULT hr = faults.Check("QueryInterfaceListener", "QueryInterfaceListener");
            if (FAILED(hr))
            {
                *object = nullptr;
                return hr;
            }
            IDirectSound3DListener* real = nullptr;
            hr = m_Real->QueryInterface(id, reinterpret_cast<void**>(&real));
            if (FAILED(hr))
                return hr;
            Plan& plan = Current();
            // The reference from the real QueryInterface moves into the new wrapper, whose count
            // already starts at 1 for the caller. An additional AddRef would keep it from ever
            // being released.
            plan.listeners.emplace_back(new Listener(real));
            plan.listeners.back()->faults = plan.listener;
            *object = static_cast<IDirectSound3DListener*>(plan.listeners.back().get());
            return S_OK;
        }
        // Only the failure is handled here. Without one the code falls through to the real
        // QueryInterface, and the caller gets an unwrapped 3-D buffer.
        if (id == IID_IDirectSound3DBuffer)
        {
            const HRESULT hr = faults.Check("QueryInterface3DBuffer", "QueryInterface3DBuffer");
            if (FAILED(hr))
            {
                *object = nullptr;
                return hr;
            }
        }
        return m_Real->QueryInterface(id, object);
    }
    STDMETHOD(GetCaps)(LPDSBCAPS p) override { return m_Real->GetCaps(p); }
    STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override
    {
        return m_Real->GetCurrentPosition(play, write);
    }
    STDMETHOD(GetFormat)(LPWAVEFORMATEX f, DWORD size, LPDWORD written) override
    {
        return m_Real->GetFormat(f, size, written);
    }
    STDMETHOD(GetVolume)(LPLONG p) override
    {
        const HRESULT hr = faults.Check("GetVolume", "GetVolume");
        return FAILED(hr) ? hr : m_Real->GetVolume(p);
    }
    STDMETHOD(GetPan)(LPLONG p) override { return m_Real->GetPan(p); }
    STDMETHOD(GetFrequency)(LPDWORD p) override { return m_Real->GetFrequency(p); }
    STDMETHOD(GetStatus)(LPDWORD p) override
    {
        HRESULT hr = faults.Check("GetStatus", "GetStatus");
        if (FAILED(hr))
            return hr;
        hr = m_Real->GetStatus(p);
        // The lost bit is added to the real status, so the other status bits stay as DirectSound
        // reports them.
        if (SUCCEEDED(hr) && lost)
            *p |= DSBSTATUS_BUFFERLOST;
        return hr;
    }
    STDMETHOD(Initialize)(LPDIRECTSOUND ds, LPCDSBUFFERDESC d) override { return m_Real->Initialize(ds, d); }
    STDMETHOD(Lock)(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2, DWORD flags) override
    {
        // The recorded text holds the flags but not the offset or size: locking with
        // DSBLOCK_ENTIREBUFFER gives "Lock 2".
        const HRESULT hr = faults.Check("Lock", "Lock " + std::to_string(flags));
        return FAILED(hr) ? hr : m_Real->Lock(offset, bytes, p1, n1, p2, n2, flags);
    }
    STDMETHOD(Play)(DWORD r1, DWORD r2, DWORD flags) override
    {
        // Looping playback (DSBPLAY_LOOPING) is recorded as "Play 1", a single run as "Play 0".
        const HRESULT hr = faults.Check("Play", "Play " + std::to_string(flags));
        return FAILED(hr) ? hr : m_Real->Play(r1, r2, flags);
    }
    STDMETHOD(SetCurrentPosition)(DWORD position) override
    {
        const HRESULT hr = faults.Check("SetCurrentPosition", "SetCurrentPosition " + std::to_string(position));
        return FAILED(hr) ? hr : m_Real->SetCurrentPosition(position);
    }
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX f) override
    {
        const HRESULT hr = faults.Check("SetFormat", "SetFormat");
        return FAILED(hr) ? hr : m_Real->SetFormat(f);
    }
    STDMETHOD(SetVolume)(LONG value) override
    {
        const HRESULT hr = faults.Check("SetVolume", "SetVolume " + std::to_string(value));
        return FAILED(hr) ? hr : m_Real->SetVolume(value);
    }
    STDMETHOD(SetPan)(LONG value) override { return m_Real->SetPan(value); }
    STDMETHOD(SetFrequency)(DWORD value) override { return m_Real->SetFrequency(value); }
    STDMETHOD(Stop)() override
    {
        const HRESULT hr = faults.Check("Stop", "Stop");
        return FAILED(hr) ? hr : m_Real->Stop();
    }
    STDMETHOD(Unlock)(LPVOID p1, DWORD n1, LPVOID p2, DWORD n2) override { return m_Real->Unlock(p1, n1, p2, n2); }
    STDMETHOD(Restore)() override
    {
        // Restore does not consult faults; its failures are counted. With restoreFailuresLeft at
        // 2, the first two calls return restoreResult and leave the buffer lost, and the third
        // clears the flag and reaches the real buffer. restoreCalls is then 3.
        ++restoreCalls;
        if (restoreFailuresLeft > 0)
        {
            --restoreFailuresLeft;
            return restoreResult;
        }
        lost = false;
        return m_Real->Restore();
    }

    // The flags of the creating call, which tell a test which of several attempts produced this
    // buffer.
    const DWORD createFlags;
    // Taken from Plan::buffersLost at creation. It simulates the loss in GetStatus alone; Lock and
    // Play still go to the real buffer unless a fault is set for them.
    bool lost = false;
    // Restore answers restoreResult this many times before it succeeds.
    int restoreFailuresLeft = 0;
    HRESULT restoreResult = DSERR_BUFFERLOST;
    int restoreCalls = 0;
};

class Device : public Base<IDirectSound8, IDirectSound8>
{
public:
    using Base::Base;
    STDMETHOD(QueryInterface)(REFIID id, void** object) override { return m_Real->QueryInterface(id, object); }
    STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer, IUnknown* outer) override
    {
        const HRESULT injected = faults.Check("CreateSoundBuffer", "CreateSoundBuffer " + Hex(desc->dwFlags));
        // A refused creation adds nothing to madeBuffers, so positions in that list count
        // successful creations.
        if (FAILED(injected))
        {
            *buffer = nullptr;
            return injected;
        }
        IDirectSoundBuffer* real = nullptr;
        const HRESULT hr = m_Real->CreateSoundBuffer(desc, &real, outer);
        if (FAILED(hr))
        {
            *buffer = nullptr;
            return hr;
        }
        // The wrapper is stored in the plan first and handed out as a plain pointer. The caller's
        // Release ends the real buffer, while the plan keeps the wrapper readable.
        Plan& plan = Current();
        plan.madeBuffers.emplace_back(new Buffer(real, desc->dwFlags));
        Buffer* made = plan.madeBuffers.back().get();
        made->faults = plan.buffers;
        made->lost = plan.buffersLost;
        *buffer = made;
        // An injected success code reaches the caller together with a working buffer, which lets a
        // test exercise code that distinguishes S_OK from other successes.
        return injected != S_OK ? injected : hr;
    }
    STDMETHOD(GetCaps)(LPDSCAPS caps) override
    {
        const HRESULT hr = faults.Check("GetCaps", "GetCaps");
        return FAILED(hr) ? hr : m_Real->GetCaps(caps);
    }
    // Not forwarded: under the wrappers, duplicating a buffer fails with E_NOTIMPL.
    STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override { return E_NOTIMPL; }
    STDMETHOD(SetCooperativeLevel)(HWND window, DWORD level) override
    {
        const HRESULT hr = faults.Check("SetCooperativeLevel", "SetCooperativeLevel");
        return FAILED(hr) ? hr : m_Real->SetCooperativeLevel(window, level);
    }
    STDMETHOD(Compact)() override { return m_Real->Compact(); }
    STDMETHOD(GetSpeakerConfig)(LPDWORD config) override
    {
        const HRESULT hr = faults.Check("GetSpeakerConfig", "GetSpeakerConfig");
        return FAILED(hr) ? hr : m_Real->GetSpeakerConfig(config);
    }
    STDMETHOD(SetSpeakerConfig)(DWORD config) override { return m_Real->SetSpeakerConfig(config); }
    STDMETHOD(Initialize)(LPCGUID id) override { return m_Real->Initialize(id); }
    STDMETHOD(VerifyCertification)(LPDWORD certified) override { return m_Real->VerifyCertification(certified); }
};

// InitDirectSound's creation function while a test runs with wrappers.
inline HRESULT Create(LPCGUID id, IDirectSound8** ds, IUnknown* outer)
{
    Plan& plan = Current();
    *ds = nullptr;
    // Counted ahead of the injected failure, so refused attempts show up as well.
    ++plan.createCalls;
    if (FAILED(plan.createResult))
        return plan.createResult;
    IDirectSound8* real = nullptr;
    const HRESULT hr = DirectSoundCreate8(id, &real, outer);
    if (FAILED(hr))
        return hr;
    // The wrapper takes over the one reference from DirectSoundCreate8. The faults are copied
    // straight after, before InitDirectSound can make its first call on the device.
    plan.devices.emplace_back(new Device(real));
    plan.devices.back()->faults = plan.device;
    *ds = plan.devices.back().get();
    return hr;
}

// Starts a fresh plan and makes InitDirectSound use the wrappers. Release
// DirectSound (and every sound) before the next Install or Uninstall.
inline Plan& Install()
{
    // Destroys the wrappers of the previous plan, which is why nothing may still point at them.
    // The returned reference is then filled in by the test before it calls InitDirectSound.
    Current() = Plan();
    SetDirectSoundCreateFunction(Create);
    return Current();
}

inline void Uninstall()
{
    // Null puts the real creation function back. It comes before the plan is emptied, so no new
    // device can be wrapped into the discarded plan.
    SetDirectSoundCreateFunction(nullptr);
    Current() = Plan();
}

// The wrapper of a sound's buffer (null when the buffer is not wrapped).
inline Buffer* Find(IDirectSoundBuffer* buffer)
{
    // Compares addresses with the buffers of the current plan, including those already released,
    // since their wrappers remain in the list.
    for (const std::unique_ptr<Buffer>& made : Current().madeBuffers)
        if (made.get() == buffer)
            return made.get();
    return nullptr;
}
} // namespace DirectSoundWrapper
