// The test-only Direct3D 9 object: forwarding, made-up adapters, refusals.
#include "support/Direct3DWrapper.h"

// Stands in for a real IDirect3D9 so that tests can present made-up adapters, refuse formats and
// script device-creation failures. While m_Adapters is empty, adapter queries go straight to the
// real object; once it has entries, identity, modes and caps come from them, and format checks and
// device creation go to the real adapter each entry names in Real. Format checks, mode-count
// queries and creation attempts are recorded for tests to inspect. The wrapper has its own
// reference count, and the reference taken on the real object here is given back in the
// destructor.
Direct3DWrapper::Direct3DWrapper(IDirect3D9* real) : m_Real(real)
{
    m_Real->AddRef();
}

Direct3DWrapper::~Direct3DWrapper()
{
    m_Real->Release();
}

// Gives a test a realistic adapter whose fields it can then change. The result is only returned;
// it takes effect once it is in m_Adapters. Its mode list starts with just the desktop mode.
MadeUpAdapter Direct3DWrapper::CopyOfReal(UINT realAdapter)
{
    MadeUpAdapter a;
    a.Real = realAdapter;
    m_Real->GetAdapterIdentifier(realAdapter, 0, &a.Identifier);
    m_Real->GetAdapterDisplayMode(realAdapter, &a.DesktopMode);
    m_Real->GetDeviceCaps(realAdapter, D3DDEVTYPE_HAL, &a.Caps);
    a.Modes.push_back(a.DesktopMode);
    return a;
}

// The call counter restarts, so results[0] applies to the next CreateDevice. With
// {D3DERR_NOTAVAILABLE, D3D_OK} the next call is refused, and the second and all later ones reach
// the normal path.
void Direct3DWrapper::SetCreateDeviceResults(const std::vector<HRESULT>& results)
{
    m_CreateResults = results;
    m_CreateCalls = 0;
}

// Clears the records only: m_CreateCalls stays, so scripted results continue from where they were.
void Direct3DWrapper::ClearRecords()
{
    m_Attempts.clear();
    m_Checks.clear();
    m_ModeCountQueries.clear();
}

// Translates the caller's adapter number to the real object's, or -1 when it is out of range. Two
// made-up adapters that both have Real 0 map 0 and 1 to real adapter 0, and 2 gives -1.
int Direct3DWrapper::RealAdapter(UINT adapter) const
{
    if (m_Adapters.empty())
        return adapter < m_Real->GetAdapterCount() ? static_cast<int>(adapter) : -1;
    return adapter < m_Adapters.size() ? static_cast<int>(m_Adapters[adapter].Real) : -1;
}

// Null means either that no adapters are made up or that the number is out of range; callers that
// must tell these apart test m_Adapters first. The pointer goes into the vector, so it holds only
// until m_Adapters changes.
const MadeUpAdapter* Direct3DWrapper::MadeUp(UINT adapter) const
{
    return adapter < m_Adapters.size() ? &m_Adapters[adapter] : nullptr;
}

// Callers record before they decide, so refused and out-of-range checks appear in the list as
// well.
void Direct3DWrapper::Check(const char* name, std::initializer_list<DWORD> args)
{
    m_Checks.push_back(RecordedCall{name, std::vector<DWORD>(args)});
}

// --- IUnknown ---------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Direct3DWrapper::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Only these two interfaces are offered; a request for IDirect3D9Ex fails rather than handing
    // out the real object past the wrapper.
    if (IsEqualGUID(riid, IID_IDirect3D9) || IsEqualGUID(riid, IID_IUnknown))
    {
        *object = static_cast<IDirect3D9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Direct3DWrapper::AddRef()
{
    return ++m_Refs;
}

ULONG STDMETHODCALLTYPE Direct3DWrapper::Release()
{
    // The count is kept in a local because the member is gone after delete this.
    ULONG left = --m_Refs;
    if (left == 0)
        delete this;
    return left;
}

// --- adapters and modes ----------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Direct3DWrapper::RegisterSoftwareDevice(void* initializeFunction)
{
    return m_Real->RegisterSoftwareDevice(initializeFunction);
}

UINT STDMETHODCALLTYPE Direct3DWrapper::GetAdapterCount()
{
    return m_Adapters.empty() ? m_Real->GetAdapterCount() : static_cast<UINT>(m_Adapters.size());
}

HRESULT STDMETHODCALLTYPE Direct3DWrapper::GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                                D3DADAPTER_IDENTIFIER9* identifier)
{
    if (m_Adapters.empty())
        return m_Real->GetAdapterIdentifier(adapter, flags, identifier);
    const MadeUpAdapter* a = MadeUp(adapter);
    if (!a || !identifier)
        return D3DERR_INVALIDCALL;
    *identifier = a->Identifier;
    return D3D_OK;
}

UINT STDMETHODCALLTYPE Direct3DWrapper::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    // Queries are recorded even for an adapter that doesn't exist, which then reports 0 modes.
    m_ModeCountQueries.emplace_back(adapter, format);
    if (m_Adapters.empty())
        return m_Real->GetAdapterModeCount(adapter, format);
    const MadeUpAdapter* a = MadeUp(adapter);
    UINT n = 0;
    if (a)
        for (const D3DDISPLAYMODE& m : a->Modes)
            if (m.Format == format)
                ++n;
    return n;
}

HRESULT STDMETHODCALLTYPE Direct3DWrapper::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                                            D3DDISPLAYMODE* displayMode)
{
    if (m_Adapters.empty())
        return m_Real->EnumAdapterModes(adapter, format, mode, displayMode);
    const MadeUpAdapter* a = MadeUp(adapter);
    if (!a || !displayMode)
        return D3DERR_INVALIDCALL;
    UINT n = 0;
    // mode counts only entries of the requested format, so n may rise only after the format
    // matched. For X8R8G8B8, R5G6B5, X8R8G8B8 and mode 1 of X8R8G8B8, the first entry compares 0,
    // the second is skipped and the third compares 1 and is returned. This keeps the numbering in
    // step with GetAdapterModeCount.
    for (const D3DDISPLAYMODE& m : a->Modes)
        if (m.Format == format && n++ == mode)
        {
            *displayMode = m;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Direct3DWrapper::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (m_Adapters.empty())
        return m_Real->GetAdapterDisplayMode(adapter, mode);
    const MadeUpAdapter* a = MadeUp(adapter);
    if (!a || !mode)
        return D3DERR_INVALIDCALL;
    *mode = a->DesktopMode;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Direct3DWrapper::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (m_Adapters.empty())
        return m_Real->GetDeviceCaps(adapter, type, caps);
    const MadeUpAdapter* a = MadeUp(adapter);
    if (!a || !caps)
        return D3DERR_INVALIDCALL;
    *caps = a->Caps;
    // The stored caps may come from a real adapter with another number, so the ordinal and type
    // are replaced by those the caller asked for.
    caps->AdapterOrdinal = adapter;
    caps->DeviceType = type;
    return D3D_OK;
}

HMONITOR STDMETHODCALLTYPE Direct3DWrapper::GetAdapterMonitor(UINT adapter)
{
    // A monitor set on the made-up adapter wins; otherwise the real adapter behind it supplies
    // one.
    const MadeUpAdapter* a = MadeUp(adapter);
    if (a && a->Monitor)
        return a->Monitor;
    int real = RealAdapter(adapter);
    return real < 0 ? nullptr : m_Real->GetAdapterMonitor(static_cast<UINT>(real));
}

// --- format checks ---------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Direct3DWrapper::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                                           D3DFORMAT backBufferFormat, WINBOOL windowed)
{
    Check("CheckDeviceType", {adapter, static_cast<DWORD>(type), static_cast<DWORD>(displayFormat),
                              static_cast<DWORD>(backBufferFormat), static_cast<DWORD>(windowed)});
    int real = RealAdapter(adapter);
    // Refusal looks at the back-buffer format alone, whatever the display format or windowed
    // state.
    if (real < 0 || m_RefusedDeviceTypes.count(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return m_Real->CheckDeviceType(static_cast<UINT>(real), type, displayFormat, backBufferFormat, windowed);
}

HRESULT STDMETHODCALLTYPE Direct3DWrapper::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                             DWORD usage, D3DRESOURCETYPE resourceType,
                                                             D3DFORMAT checkFormat)
{
    Check("CheckDeviceFormat", {adapter, static_cast<DWORD>(type), static_cast<DWORD>(adapterFormat), usage,
                                static_cast<DWORD>(resourceType), static_cast<DWORD>(checkFormat)});
    int real = RealAdapter(adapter);
    // This set is separate from m_RefusedDeviceTypes: a format refused here can still pass
    // CheckDeviceType. CheckDepthStencilMatch uses the same set for its depth format.
    if (real < 0 || m_RefusedFormats.count(checkFormat))
        return D3DERR_NOTAVAILABLE;
    return m_Real->CheckDeviceFormat(static_cast<UINT>(real), type, adapterFormat, usage, resourceType, checkFormat);
}

HRESULT STDMETHODCALLTYPE Direct3DWrapper::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type,
                                                                      D3DFORMAT surfaceFormat, WINBOOL windowed,
                                                                      D3DMULTISAMPLE_TYPE multiSampleType,
                                                                      DWORD* qualityLevels)
{
    Check("CheckDeviceMultiSampleType", {adapter, static_cast<DWORD>(type), static_cast<DWORD>(surfaceFormat),
                                         static_cast<DWORD>(windowed), static_cast<DWORD>(multiSampleType)});
    const MadeUpAdapter* a = MadeUp(adapter);
    // A level count of 0 or more replaces the real answer for the non-maskable type, for every
    // surface format: 0 refuses it, and 4 reports 4 quality levels. A negative count, and every
    // other multisample type, falls through to the real object.
    if (a && a->NonMaskableLevels >= 0 && multiSampleType == D3DMULTISAMPLE_NONMASKABLE)
    {
        if (a->NonMaskableLevels == 0)
            return D3DERR_NOTAVAILABLE;
        if (qualityLevels)
            *qualityLevels = static_cast<DWORD>(a->NonMaskableLevels);
        return D3D_OK;
    }
    int real = RealAdapter(adapter);
    if (real < 0)
        return D3DERR_INVALIDCALL;
    return m_Real->CheckDeviceMultiSampleType(static_cast<UINT>(real), type, surfaceFormat, windowed, multiSampleType,
                                              qualityLevels);
}

HRESULT STDMETHODCALLTYPE Direct3DWrapper::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type,
                                                                  D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                                                  D3DFORMAT depthStencilFormat)
{
    Check("CheckDepthStencilMatch", {adapter, static_cast<DWORD>(type), static_cast<DWORD>(adapterFormat),
                                     static_cast<DWORD>(renderTargetFormat), static_cast<DWORD>(depthStencilFormat)});
    int real = RealAdapter(adapter);
    // Only the depth-stencil format is looked up; a refused render-target format does not matter
    // here.
    if (real < 0 || m_RefusedFormats.count(depthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    return m_Real->CheckDepthStencilMatch(static_cast<UINT>(real), type, adapterFormat, renderTargetFormat,
                                          depthStencilFormat);
}

HRESULT STDMETHODCALLTYPE Direct3DWrapper::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type,
                                                                       D3DFORMAT sourceFormat, D3DFORMAT targetFormat)
{
    // Conversion checks are neither recorded nor refused by format; only the adapter number is
    // translated.
    int real = RealAdapter(adapter);
    if (real < 0)
        return D3DERR_INVALIDCALL;
    return m_Real->CheckDeviceFormatConversion(static_cast<UINT>(real), type, sourceFormat, targetFormat);
}

// --- devices ---------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Direct3DWrapper::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                                        DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentParameters,
                                                        IDirect3DDevice9** device)
{
    CreateDeviceAttempt attempt;
    attempt.Adapter = adapter;
    attempt.DeviceType = type;
    attempt.FocusWindow = focusWindow;
    attempt.BehaviorFlags = behaviorFlags;
    UINT count = 1;
    // For an adapter-group device presentParameters is an array with one element per adapter in
    // the group. The size comes from this object's own GetDeviceCaps, so a made-up group counts as
    // well.
    if (behaviorFlags & D3DCREATE_ADAPTERGROUP_DEVICE)
    {
        D3DCAPS9 caps = {};
        if (SUCCEEDED(GetDeviceCaps(adapter, type, &caps)) && caps.NumberOfAdaptersInGroup > 1)
            count = caps.NumberOfAdaptersInGroup;
    }
    // Copied before the call is forwarded, because CreateDevice may write actual sizes and formats
    // back into the structure; the record keeps what the caller asked for.
    if (presentParameters)
        attempt.PresentParameters.assign(presentParameters, presentParameters + count);

    // Every call uses up one scripted result, even one with a bad adapter number.
    const size_t call = m_CreateCalls++;
    int real = RealAdapter(adapter);
    // Only failure codes in the script take effect; a success code, or a call past the end of the
    // list, lets the real object decide.
    if (call < m_CreateResults.size() && FAILED(m_CreateResults[call]))
    {
        // Tells a scripted refusal apart from a failure that came from the real object.
        attempt.Refused = true;
        attempt.Result = m_CreateResults[call];
        if (device)
            *device = nullptr;
    }
    else if (real < 0)
        attempt.Result = D3DERR_INVALIDCALL;
    else
    {
        // The real object has one adapter per group: an adapter-group device
        // over a made-up group is created as an ordinary one.
        DWORD flags = behaviorFlags;
        // For a made-up group of 2 the real call loses the flag and so uses only the first element
        // of presentParameters, while the attempt keeps the caller's flags and both elements.
        // Without made-up adapters the flags pass unchanged.
        if (!m_Adapters.empty() && count > 1)
            flags &= ~static_cast<DWORD>(D3DCREATE_ADAPTERGROUP_DEVICE);
        attempt.Result =
            m_Real->CreateDevice(static_cast<UINT>(real), type, focusWindow, flags, presentParameters, device);
    }
    // Added after the outcome is known, so refused, invalid and forwarded calls all stand in call
    // order with their results.
    m_Attempts.push_back(attempt);
    return attempt.Result;
}
