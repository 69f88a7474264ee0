// Wrappers of Wine's real filter graph for tests: every call goes to the real
// graph; the media control and position record their calls, the basic audio fails chosen
// calls, and the graph can refuse to give out its media event interface.
// Installed as DirectShowObject's graph creation.
#pragma once
#define NO_DSHOW_STRSAFE
#include <windows.h>
#include <dshow.h>

#include <mutex>
#include <string>
#include <vector>

#include "Engine/Sound/DirectShowObject.h"

namespace DirectShowWrapper
{
// Steers the wrappers and collects what they saw. Worker threads add to the log while a test reads
// it, so Calls and Record take the mutex; the two settings are plain values that the wrappers read
// when a call comes in.
struct Plan
{
    // Consulted when the graph is asked for the interface, so changing it later doesn't affect an
    // object that already has one.
    bool refuseMediaEvent = false;
    // Only a failure code has an effect; with any success code the real volume is read.
    HRESULT getVolumeResult = S_OK;
    // The media control's calls, from any thread.
    std::vector<std::string> Calls()
    {
        // Returns a copy made under the lock, so the caller can walk it while other threads go on
        // recording.
        std::lock_guard<std::mutex> guard(mutex);
        return controlCalls;
    }
    // Stores its own string from the text, so the pointer need not outlive the call.
    void Record(const char* call)
    {
        std::lock_guard<std::mutex> guard(mutex);
        controlCalls.push_back(call);
    }

    std::mutex mutex;
    // Holds the position wrapper's calls as well as the control's, in one common order, which is
    // what lets a test check that a rewind follows a Stop.
    std::vector<std::string> controlCalls;
};

// One plan serves the whole process. It outlives each test, so Install has to put every setting
// back.
inline Plan& Current()
{
    static Plan plan;
    return plan;
}

// Counts its own references and releases the real object with the last one.
template <class Interface> class Base : public Interface
{
public:
    // Takes over the caller's reference to the real object without adding one; the destructor
    // gives back exactly that one.
    explicit Base(Interface* real) : m_Real(real) {}
    virtual ~Base() { m_Real->Release(); }
    // The count is interlocked because references may be taken and dropped on different threads.
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_References)); }
    STDMETHOD_(ULONG, Release)() override
    {
        // The result is kept in a local because the object, and its counter with it, may be
        // deleted before the return.
        const LONG left = InterlockedDecrement(&m_References);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    // Answers with the real object's own interface. Calls made through a pointer obtained this way
    // bypass the wrapper and are not recorded.
    STDMETHOD(QueryInterface)(REFIID id, void** object) override { return m_Real->QueryInterface(id, object); }

protected:
    Interface* m_Real;
    // Starts at one for whoever receives the new wrapper, as COM expects of a returned interface.
    LONG m_References = 1;
};

// Supplies the four IDispatch methods that the control, audio and position interfaces have in
// common. m_Real is reached through "this->" because it belongs to a base that depends on the
// template parameter.
template <class Interface> class Dispatch : public Base<Interface>
{
public:
    using Base<Interface>::Base;
    STDMETHOD(GetTypeInfoCount)(UINT* count) override { return this->m_Real->GetTypeInfoCount(count); }
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) override
    {
        return this->m_Real->GetTypeInfo(index, locale, info);
    }
    STDMETHOD(GetIDsOfNames)(REFIID id, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return this->m_Real->GetIDsOfNames(id, names, count, locale, ids);
    }
    // A method called by its dispatch number runs on the real object and leaves no entry in the
    // log.
    STDMETHOD(Invoke)(DISPID member, REFIID id, LCID locale, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                      EXCEPINFO* exception, UINT* argument) override
    {
        return this->m_Real->Invoke(member, id, locale, flags, parameters, result, exception, argument);
    }
};

// Logs only the three calls that change the running state; polling GetState or rendering a file
// leaves the expected lists undisturbed.
class Control final : public Dispatch<IMediaControl>
{
public:
    using Dispatch::Dispatch;
    STDMETHOD(Run)() override { return Record("Run", m_Real->Run()); }
    STDMETHOD(Pause)() override { return Record("Pause", m_Real->Pause()); }
    STDMETHOD(Stop)() override { return Record("Stop", m_Real->Stop()); }
    STDMETHOD(GetState)(LONG timeout, OAFilterState* state) override { return m_Real->GetState(timeout, state); }
    STDMETHOD(RenderFile)(BSTR name) override { return m_Real->RenderFile(name); }
    STDMETHOD(AddSourceFilter)(BSTR name, IDispatch** filter) override
    {
        return m_Real->AddSourceFilter(name, filter);
    }
    STDMETHOD(get_FilterCollection)(IDispatch** collection) override
    {
        return m_Real->get_FilterCollection(collection);
    }
    STDMETHOD(get_RegFilterCollection)(IDispatch** collection) override
    {
        return m_Real->get_RegFilterCollection(collection);
    }
    STDMETHOD(StopWhenReady)() override { return m_Real->StopWhenReady(); }

private:
    // The real call is made while the argument is evaluated, so the entry is written after it has
    // returned, and a failed call is logged too.
    HRESULT Record(const char* call, HRESULT hr)
    {
        Current().Record(call);
        return hr;
    }
};

class Audio final : public Dispatch<IBasicAudio>
{
public:
    using Dispatch::Dispatch;
    STDMETHOD(put_Volume)(long volume) override { return m_Real->put_Volume(volume); }
    STDMETHOD(get_Volume)(long* volume) override
    {
        // A planned failure returns without calling the real object or touching the caller's
        // variable. The code is read anew each time, so a test can switch it on midway.
        return FAILED(Current().getVolumeResult) ? Current().getVolumeResult : m_Real->get_Volume(volume);
    }
    STDMETHOD(put_Balance)(long balance) override { return m_Real->put_Balance(balance); }
    STDMETHOD(get_Balance)(long* balance) override { return m_Real->get_Balance(balance); }
};

class Position final : public Dispatch<IMediaPosition>
{
public:
    using Dispatch::Dispatch;
    STDMETHOD(get_Duration)(REFTIME* length) override { return m_Real->get_Duration(length); }
    STDMETHOD(put_CurrentPosition)(REFTIME time) override
    {
        // Written before the real call, unlike the control's entries. A rewind to exactly 0 gets
        // its own text, so tests can tell it from a seek elsewhere.
        Current().Record(time == 0.0 ? "put_CurrentPosition 0" : "put_CurrentPosition");
        return m_Real->put_CurrentPosition(time);
    }
    // Not recorded, so a test may poll the position in a loop without filling the log.
    STDMETHOD(get_CurrentPosition)(REFTIME* time) override { return m_Real->get_CurrentPosition(time); }
    STDMETHOD(get_StopTime)(REFTIME* time) override { return m_Real->get_StopTime(time); }
    STDMETHOD(put_StopTime)(REFTIME time) override { return m_Real->put_StopTime(time); }
    STDMETHOD(get_PrerollTime)(REFTIME* time) override { return m_Real->get_PrerollTime(time); }
    STDMETHOD(put_PrerollTime)(REFTIME time) override { return m_Real->put_PrerollTime(time); }
    STDMETHOD(put_Rate)(double rate) override { return m_Real->put_Rate(rate); }
    STDMETHOD(get_Rate)(double* rate) override { return m_Real->get_Rate(rate); }
    STDMETHOD(CanSeekForward)(LONG* can) override { return m_Real->CanSeekForward(can); }
    STDMETHOD(CanSeekBackward)(LONG* can) override { return m_Real->CanSeekBackward(can); }
};

// The one place where wrappers come in: whoever holds this graph gets the recording control, audio
// and position objects by querying it. The remaining methods pass straight through.
class Graph final : public Base<IGraphBuilder>
{
public:
    using Base::Base;
    STDMETHOD(QueryInterface)(REFIID id, void** object) override
    {
        *object = nullptr;
        // Refuses as a real object lacking the interface would, with a null pointer and
        // E_NOINTERFACE.
        if (id == IID_IMediaEvent && Current().refuseMediaEvent)
            return E_NOINTERFACE;
        if (id == IID_IMediaControl || id == IID_IBasicAudio || id == IID_IMediaPosition)
        {
            // Typed as IUnknown only to share the code; it holds the pointer for the requested id.
            // Each of the three interfaces derives from IUnknown in a single line, so the casts
            // below are correct.
            IUnknown* real = nullptr;
            const HRESULT hr = m_Real->QueryInterface(id, reinterpret_cast<void**>(&real));
            // No wrapper is made on failure, and the caller's pointer stays null.
            if (FAILED(hr))
                return hr;
            // The new wrapper takes over the reference from the query above. Every query makes
            // another wrapper with its own count, so two pointers to the same interface compare
            // unequal here.
            if (id == IID_IMediaControl)
                *object = static_cast<IMediaControl*>(new Control(static_cast<IMediaControl*>(real)));
            else if (id == IID_IMediaPosition)
                *object = static_cast<IMediaPosition*>(new Position(static_cast<IMediaPosition*>(real)));
            else
                *object = static_cast<IBasicAudio*>(new Audio(static_cast<IBasicAudio*>(real)));
            return S_OK;
        }
        // Other interfaces, including the media event one when it isn't refused, come back
        // unwrapped.
        return m_Real->QueryInterface(id, object);
    }
    STDMETHOD(AddFilter)(IBaseFilter* filter, LPCWSTR name) override { return m_Real->AddFilter(filter, name); }
    STDMETHOD(RemoveFilter)(IBaseFilter* filter) override { return m_Real->RemoveFilter(filter); }
    STDMETHOD(EnumFilters)(IEnumFilters** filters) override { return m_Real->EnumFilters(filters); }
    STDMETHOD(FindFilterByName)(LPCWSTR name, IBaseFilter** filter) override
    {
        return m_Real->FindFilterByName(name, filter);
    }
    STDMETHOD(ConnectDirect)(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override
    {
        return m_Real->ConnectDirect(out, in, type);
    }
    STDMETHOD(Reconnect)(IPin* pin) override { return m_Real->Reconnect(pin); }
    STDMETHOD(Disconnect)(IPin* pin) override { return m_Real->Disconnect(pin); }
    STDMETHOD(SetDefaultSyncSource)() override { return m_Real->SetDefaultSyncSource(); }
    STDMETHOD(Connect)(IPin* out, IPin* in) override { return m_Real->Connect(out, in); }
    STDMETHOD(Render)(IPin* out) override { return m_Real->Render(out); }
    // Rendering is real, so an unreadable file fails with the graph's own error code.
    STDMETHOD(RenderFile)(LPCWSTR file, LPCWSTR playlist) override { return m_Real->RenderFile(file, playlist); }
    STDMETHOD(AddSourceFilter)(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override
    {
        return m_Real->AddSourceFilter(file, name, filter);
    }
    STDMETHOD(SetLogFile)(DWORD_PTR file) override { return m_Real->SetLogFile(file); }
    STDMETHOD(Abort)() override { return m_Real->Abort(); }
    STDMETHOD(ShouldOperationContinue)() override { return m_Real->ShouldOperationContinue(); }
};

// The graph factory handed to DirectShowObject. On failure it gives null and the error, never a
// wrapper around nothing, whose destructor would release a null pointer. COM must be initialized
// on the calling thread.
inline HRESULT Create(IGraphBuilder** graph)
{
    IGraphBuilder* real = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                        reinterpret_cast<void**>(&real));
    *graph = SUCCEEDED(hr) ? new Graph(real) : nullptr;
    return hr;
}

// A fresh plan, and DirectShowObject makes wrapped graphs.
inline Plan& Install()
{
    // A setting added to Plan needs its reset here too, or one test's value would carry over into
    // the next.
    Current().refuseMediaEvent = false;
    Current().getVolumeResult = S_OK;
    Current().controlCalls.clear();
    DirectShowObject::SetGraphFactory(Create);
    return Current();
}

inline void Uninstall()
{
    DirectShowObject::SetGraphFactory(nullptr);
    // Only the log is emptied; the two settings keep their values until the next Install.
    Current().controlCalls.clear();
}
} // namespace DirectShowWrapper
