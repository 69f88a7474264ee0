// A test-only Direct3D 9 object over Wine's: forwards every call, records the
// device-creation attempts and format checks, refuses chosen CreateDevice
// attempts, and can stand for made-up adapters with their own identifiers,
// modes and caps, so adapter tables and creation fallbacks can be tested on a
// machine with one adapter.
#pragma once
#include <d3d9.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/RecordingDevice.h"

// One adapter the wrapper reports instead of the real ones. Queries the
// table does not answer (format checks, multisampling, the monitor) and the
// devices themselves go to the real adapter `Real`.
struct MadeUpAdapter
{
    D3DADAPTER_IDENTIFIER9 Identifier = {};
    D3DDISPLAYMODE DesktopMode = {};
    // Modes of every format; EnumAdapterModes lists those of the asked format.
    std::vector<D3DDISPLAYMODE> Modes;
    D3DCAPS9 Caps = {};
    UINT Real = 0;
    // Not null: the monitor GetAdapterMonitor reports instead of the real one's.
    HMONITOR Monitor = nullptr;
    // 0 or more: CheckDeviceMultiSampleType answers this many quality levels
    // for D3DMULTISAMPLE_NONMASKABLE in any format (0: not available) instead
    // of asking the real adapter.
    int NonMaskableLevels = -1;
};

// What one CreateDevice call asked for and what it got.
struct CreateDeviceAttempt
{
    UINT Adapter = 0;
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    HWND FocusWindow = nullptr;
    DWORD BehaviorFlags = 0;
    // One entry, or one per adapter of the group for an adapter-group device.
    std::vector<D3DPRESENT_PARAMETERS> PresentParameters;
    HRESULT Result = S_OK;
    bool Refused = false;
};

class Direct3DWrapper final : public IDirect3D9
{
public:
    // Takes a reference on the real object; the new wrapper holds one
    // reference of its own and deletes itself when the last one goes.
    explicit Direct3DWrapper(IDirect3D9* real);
    Direct3DWrapper(const Direct3DWrapper&) = delete;
    Direct3DWrapper& operator=(const Direct3DWrapper&) = delete;

    // --- made-up adapters --------------------------------------------------
    // A made-up adapter that starts as a copy of what the real adapter
    // reports (identifier, desktop mode as its only mode, caps).
    MadeUpAdapter CopyOfReal(UINT realAdapter = 0);
    // From now on only these adapters exist; an empty list restores the real ones.
    void SetAdapters(const std::vector<MadeUpAdapter>& adapters) { m_Adapters = adapters; }
    const std::vector<MadeUpAdapter>& Adapters() const { return m_Adapters; }

    // --- refused calls ------------------------------------------------------
    // Result of the n-th CreateDevice call from now on (0 = the next one):
    // a failure code refuses that attempt without asking the real object,
    // S_OK forwards it. Calls past the list are forwarded.
    void SetCreateDeviceResults(const std::vector<HRESULT>& results);
    // CheckDeviceFormat and CheckDepthStencilMatch fail for this format.
    void RefuseFormat(D3DFORMAT format) { m_RefusedFormats.insert(format); }
    // CheckDeviceType fails for this back-buffer format.
    void RefuseDeviceType(D3DFORMAT backBufferFormat) { m_RefusedDeviceTypes.insert(backBufferFormat); }

    // --- what was asked -------------------------------------------------------
    const std::vector<CreateDeviceAttempt>& Attempts() const { return m_Attempts; }
    // Format and type checks in order: CheckDeviceType, CheckDeviceFormat,
    // CheckDepthStencilMatch, CheckDeviceMultiSampleType with their arguments.
    const std::vector<RecordedCall>& Checks() const { return m_Checks; }
    // The formats GetAdapterModeCount was asked for, with their adapters, in order.
    const std::vector<std::pair<UINT, D3DFORMAT>>& ModeCountQueries() const { return m_ModeCountQueries; }
    void ClearRecords();
    ULONG RefCount() const { return m_Refs; }
    IDirect3D9* Real() const { return m_Real; }

    // --- IDirect3D9 -----------------------------------------------------------------
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initializeFunction) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                               D3DDISPLAYMODE* displayMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                              D3DFORMAT backBufferFormat, WINBOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                                         WINBOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType,
                                                         DWORD* qualityLevels) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTargetFormat,
                                                     D3DFORMAT depthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                                          D3DFORMAT targetFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                           D3DPRESENT_PARAMETERS* presentParameters,
                                           IDirect3DDevice9** device) override;

private:
    ~Direct3DWrapper();
    // The real adapter behind an ordinal, or -1 when the ordinal does not exist.
    int RealAdapter(UINT adapter) const;
    const MadeUpAdapter* MadeUp(UINT adapter) const;
    void Check(const char* name, std::initializer_list<DWORD> args);

    IDirect3D9* m_Real;
    ULONG m_Refs = 1;
    std::vector<MadeUpAdapter> m_Adapters;
    std::vector<HRESULT> m_CreateResults;
    size_t m_CreateCalls = 0;
    std::set<D3DFORMAT> m_RefusedFormats;
    std::set<D3DFORMAT> m_RefusedDeviceTypes;
    std::vector<CreateDeviceAttempt> m_Attempts;
    std::vector<RecordedCall> m_Checks;
    std::vector<std::pair<UINT, D3DFORMAT>> m_ModeCountQueries;
};
