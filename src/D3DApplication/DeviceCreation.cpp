// Device creation with its chain of fallbacks, the copy of each frame to the
// other monitors, and the orderly take-down of device and Direct3D.
#include "Engine/D3DApplication/D3DApplication.h"

#include "Engine/Graphics/D3DUtil.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/DirectInputMouse.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// The heads of the chosen adapter's group, in the order of their place in
// the group (the chosen adapter, its master, first): their adapter ordinals
// and one present-parameter block each. Live to the end of the process, like
// the device; the blocks also make the heads' swap chains again after a reset.
std::vector<UINT> g_HeadAdapters;
std::vector<D3DPRESENT_PARAMETERS> g_HeadParameters;

const float kBytesPerMegabyte = 1048576.0f;

// Index of the first monitor entry driven by that adapter, or -1.
int FirstMonitorOf(const MonitorEntry* monitors, DWORD count, int adapter)
{
    for (DWORD i = 0; i < count; ++i)
        if (monitors[i].Adapter == adapter)
            return static_cast<int>(i);
    return -1;
}

void DispatchPendingMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The part of the source with the target's aspect, centred: the copy fills
// the whole target without black bars and crops what does not fit.
RECT CenteredCrop(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight)
{
    const float sw = static_cast<float>(sourceWidth);
    const float sh = static_cast<float>(sourceHeight);
    const float tw = static_cast<float>(targetWidth);
    const float th = static_cast<float>(targetHeight);
    RECT rect;
    const float w = sh / th * tw;
    if (sw > w)
    {
        const int x0 = static_cast<int>((sw - w) * 0.5f);
        rect.left = x0;
        rect.top = 0;
        rect.right = static_cast<int>(static_cast<float>(x0) + w);
        rect.bottom = static_cast<LONG>(sourceHeight);
    }
    else
    {
        const float h = sw / tw * th;
        const int y0 = static_cast<int>((sh - h) * 0.5f);
        rect.left = 0;
        rect.top = y0;
        rect.right = static_cast<LONG>(sourceWidth);
        rect.bottom = static_cast<int>(static_cast<float>(y0) + h);
    }
    return rect;
}

// "HAL: description (hw vp)" style text naming the device kind for the log.
void FormatDeviceStats(char* out, size_t size, D3DDEVTYPE type, DWORD behavior, const char* description)
{
    const char* typeName = type == D3DDEVTYPE_REF   ? "REF"
                           : type == D3DDEVTYPE_HAL ? "HAL"
                           : type == D3DDEVTYPE_SW  ? "SW"
                                                    : "";
    const bool simulated = type != D3DDEVTYPE_HAL;
    const char* processing = "";
    if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behavior & D3DCREATE_PUREDEVICE))
        processing = simulated ? " (simulated pure hw vp)" : " (pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        processing = simulated ? " (simulated hw vp)" : " (hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        processing = simulated ? " (simulated mixed vp)" : " (mixed vp)";
    else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        processing = " (sw vp)";
    if (type == D3DDEVTYPE_HAL)
        std::snprintf(out, size, "%s%s: %s", typeName, processing, description);
    else
        std::snprintf(out, size, "%s%s", typeName, processing);
}
} // namespace

// --- Creation ---------------------------------------------------------------------

HRESULT CD3DApplication::Initialize3DEnvironment()
{
    // Start-up goes on after a failed one-time set-up released Direct3D; the
    // device then cannot be made, and Create ends the program.
    if (!m_pD3D)
    {
        LogPrintf(g_Log, "Can't CreateDevice: no Direct3D object!\n");
        return E_FAIL;
    }

    AdapterEntry& adapterEntry = m_Adapters[m_dwChosenAdapter];
    const DeviceEntry& deviceEntry = adapterEntry.Devices[adapterEntry.CurrentDevice];
    const ModeEntry mode = deviceEntry.Modes[deviceEntry.CurrentMode];

    BeforeDeviceCreation();
    if (m_bMultiHead)
        CheckAdapterGroup();
    // Several heads cannot wait for one vertical blank.
    if (m_bMultiHead)
        m_bVSync = false;

    // --- present parameters ---
    ZeroMemory(&m_PresentParams, sizeof m_PresentParams);
    m_PresentParams.BackBufferCount = 1;
    m_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_PresentParams.hDeviceWindow = m_hRenderWnd;
    m_PresentParams.Windowed = m_bWindowedMode;
    m_PresentParams.EnableAutoDepthStencil = (!m_bMultiHead && m_bUseDepthBuffer) ? TRUE : FALSE;
    m_PresentParams.AutoDepthStencilFormat = mode.DepthStencilFormat;
    if (m_bAntialiasing)
    {
        m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        DWORD levels = 0;
        m_pD3D->CheckDeviceMultiSampleType(m_dwChosenAdapter, deviceEntry.DeviceType, adapterEntry.DesktopMode.Format,
                                           m_bWindowedMode, D3DMULTISAMPLE_NONMASKABLE, &levels);
        m_PresentParams.MultiSampleQuality = levels ? std::min(m_dwAntialiasingQuality, levels - 1) : 0;
    }
    m_PresentParams.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (m_bWallpaperMode && m_bDesktopOutputReady)
    {
        m_PresentParams.BackBufferWidth = adapterEntry.DesktopMode.Width;
        m_PresentParams.BackBufferHeight = adapterEntry.DesktopMode.Height;
        m_PresentParams.BackBufferFormat = adapterEntry.DesktopMode.Format;
    }
    else if (m_bWindowedMode)
    {
        m_PresentParams.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
        m_PresentParams.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_PresentParams.BackBufferFormat = adapterEntry.DesktopMode.Format;
    }
    else
    {
        m_PresentParams.BackBufferWidth = mode.Width;
        m_PresentParams.BackBufferHeight = mode.Height;
        m_PresentParams.BackBufferFormat = mode.Format;
        m_PresentParams.FullScreen_RefreshRateInHz = 0;
    }

    // --- creation target ---
    UINT adapter = m_dwChosenAdapter;
    D3DDEVTYPE deviceType = deviceEntry.DeviceType;
    DWORD behavior = mode.BehaviorFlags;
    // A performance-analysis adapter only works with the reference type.
    for (UINT i = 0; i < m_pD3D->GetAdapterCount(); ++i)
    {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        if (SUCCEEDED(m_pD3D->GetAdapterIdentifier(i, 0, &identifier)) &&
            std::strstr(identifier.Description, "PerfHUD"))
        {
            adapter = i;
            deviceType = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }

    // --- windows over the other monitors ---
    const int mainMonitor = FirstMonitorOf(m_Monitors, m_dwNumMonitors, static_cast<int>(m_dwChosenAdapter));
    if (m_bCoverOtherMonitors || m_bMultiHead)
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        {
            MonitorEntry& monitor = m_Monitors[i];
            if (!monitor.hMonitor || static_cast<int>(i) == mainMonitor)
                continue;
            monitor.hWnd =
                CreateWindowExA(WS_EX_TOPMOST, "Direct3D Window", m_szWindowTitle, m_dwWindowStyle, monitor.Rect.left,
                                monitor.Rect.top, monitor.Rect.right - monitor.Rect.left,
                                monitor.Rect.bottom - monitor.Rect.top, nullptr, nullptr, g_hAppInstance, nullptr);
        }

    // --- one device for the whole adapter group, or an ordinary one ---
    const UINT groupSize = m_bMultiHead ? static_cast<UINT>(g_HeadAdapters.size()) : 0;
    if (m_bMultiHead)
    {
        // Every head needs an adapter entry for its mode and a monitor
        // window to present into; a group that lacks either is driven as one
        // ordinary device.
        for (UINT i = 0; i < groupSize && m_bMultiHead; ++i)
        {
            const UINT head = g_HeadAdapters[i];
            if (head >= m_dwNumAdapters || FirstMonitorOf(m_Monitors, m_dwNumMonitors, static_cast<int>(head)) < 0)
            {
                LogPrintf(g_Log, "No monitor or adapter entry for adapter %u of the group: multi head mode disabled\n",
                          head);
                m_bMultiHead = FALSE;
                m_PresentParams.EnableAutoDepthStencil = m_bUseDepthBuffer;
            }
        }
    }
    if (m_bMultiHead)
    {
        // Direct3D takes the blocks in the order of the heads' places in the
        // group; the chosen adapter, the master, is the first.
        g_HeadParameters.assign(groupSize, m_PresentParams);
        behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        for (UINT i = 1; i < groupSize; ++i)
        {
            const UINT adapterOrdinal = g_HeadAdapters[i];
            SelectDisplayMode(adapterOrdinal);
            const AdapterEntry& head = m_Adapters[adapterOrdinal];
            const ModeEntry& headMode =
                head.Devices[head.CurrentDevice].Modes[head.Devices[head.CurrentDevice].CurrentMode];
            D3DPRESENT_PARAMETERS& p = g_HeadParameters[i];
            p.hDeviceWindow =
                m_Monitors[FirstMonitorOf(m_Monitors, m_dwNumMonitors, static_cast<int>(adapterOrdinal))].hWnd;
            p.BackBufferWidth = headMode.Width;
            p.BackBufferHeight = headMode.Height;
            p.BackBufferFormat = headMode.Format;
        }
        if (mainMonitor >= 0)
            m_hFocusWnd = m_Monitors[mainMonitor].hWnd;
        m_pPresentParams = g_HeadParameters.data();
    }
    else
        m_pPresentParams = &m_PresentParams;

    behavior |= D3DCREATE_FPU_PRESERVE;
    HRESULT hr = m_pD3D->CreateDevice(adapter, deviceType, m_hFocusWnd, behavior, m_pPresentParams, &m_pd3dDevice);

    // --- fallbacks; a lost device ends them at once ---
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && m_bMultiHead)
    {
        LogPrintf(g_Log, "ERROR: Failed to create multihead device %s\n", GetD3DErrorName(hr));
        m_bWindowedMode = TRUE;
        DispatchPendingMessages();
        for (UINT i = 0; i < groupSize; ++i)
        {
            D3DDISPLAYMODE current = {};
            m_pD3D->GetAdapterDisplayMode(g_HeadAdapters[i], &current);
            D3DPRESENT_PARAMETERS& p = g_HeadParameters[i];
            SetWindowPos(
                p.hDeviceWindow, nullptr, 0, 0, static_cast<int>(current.Width), static_cast<int>(current.Height),
                SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING);
            p.Windowed = TRUE;
            p.BackBufferWidth = current.Width;
            p.BackBufferHeight = current.Height;
            p.BackBufferFormat = current.Format;
            p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        }
        behavior &= ~static_cast<DWORD>(D3DCREATE_ADAPTERGROUP_DEVICE);
        m_PresentParams.Windowed = TRUE;
        m_PresentParams.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
        m_PresentParams.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_PresentParams.BackBufferFormat = adapterEntry.DesktopMode.Format;
        m_PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
        m_PresentParams.MultiSampleQuality = 0;
        m_PresentParams.EnableAutoDepthStencil = m_bUseDepthBuffer;
        if (mainMonitor >= 0)
            m_hFocusWnd = m_Monitors[mainMonitor].hWnd;
        hr = m_pD3D->CreateDevice(adapter, deviceType, m_hFocusWnd, behavior, &m_PresentParams, &m_pd3dDevice);
        if (SUCCEEDED(hr))
        {
            // The device was made with the one block; a reset must use it too.
            m_pPresentParams = &m_PresentParams;
            hr = CreateHeadSwapChains();
            if (FAILED(hr))
            {
                // The next attempt makes a device of its own.
                m_pd3dDevice->Release();
                m_pd3dDevice = nullptr;
            }
        }
    }
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && m_bMultiHead)
    {
        LogPrintf(g_Log, "ERROR: Failed to create device in multi head mode: %s\n", GetD3DErrorName(hr));
        LogPrintf(g_Log, "       Trying to create device when multi head mode is disabled\n");
        m_bMultiHead = FALSE;
        behavior &= ~static_cast<DWORD>(D3DCREATE_ADAPTERGROUP_DEVICE);
        m_PresentParams.EnableAutoDepthStencil = m_bUseDepthBuffer;
        if (mainMonitor >= 0)
            m_hFocusWnd = m_Monitors[mainMonitor].hWnd;
        m_pPresentParams = &m_PresentParams;
        hr = m_pD3D->CreateDevice(adapter, deviceType, m_hFocusWnd, behavior, &m_PresentParams, &m_pd3dDevice);
    }
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && !m_PresentParams.Windowed)
    {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n", GetD3DErrorName(hr));
        LogPrintf(g_Log, "       Trying to create device in windowed mode\n");
        m_PresentParams.Windowed = TRUE;
        hr = m_pD3D->CreateDevice(adapter, deviceType, m_hFocusWnd, behavior, m_pPresentParams, &m_pd3dDevice);
    }
    if (FAILED(hr) && hr != D3DERR_DEVICELOST)
    {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n", GetD3DErrorName(hr));
        LogPrintf(g_Log, "       Trying to create device in 640x480x16 mode\n");
        m_PresentParams.BackBufferWidth = 640;
        m_PresentParams.BackBufferHeight = 480;
        m_PresentParams.BackBufferFormat = D3DFMT_R5G6B5;
        m_PresentParams.SwapEffect = D3DSWAPEFFECT_COPY;
        hr = m_pD3D->CreateDevice(m_dwChosenAdapter, deviceEntry.DeviceType, m_hFocusWnd, mode.BehaviorFlags,
                                  m_pPresentParams, &m_pd3dDevice);
        if (SUCCEEDED(hr))
        {
            D3DDISPLAYMODE fallbackMode = {640, 480, 0, D3DFMT_R5G6B5};
            adapterEntry.Devices[0].CurrentMode = FindModeIndex(m_dwChosenAdapter, fallbackMode);
        }
    }
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Can't CreateDevice: %s!\n", GetD3DErrorName(hr));
        m_pd3dDevice = nullptr;
        return hr;
    }

    // --- the device is there ---
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (static_cast<int>(i) != mainMonitor && m_Monitors[i].hWnd)
            ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);

    CDeviceManager::Instance()->SetDevice(m_pd3dDevice);
    if (CDirectInputMouse* mouse = GetDirectInputMouse())
        if (IDirectInputDevice8A* input = mouse->GetDevice())
        {
            input->SetDataFormat(&c_dfDIMouse);
            input->Acquire();
        }

    m_pd3dDevice->GetDeviceCaps(&m_DeviceCaps);
    m_dwBehaviorFlags = mode.BehaviorFlags;
    m_fScreenScaleX = static_cast<float>(m_PresentParams.BackBufferWidth) / 1024.0f;
    m_fScreenScaleY = static_cast<float>(m_PresentParams.BackBufferHeight) / 768.0f;

    FormatDeviceStats(m_szDeviceStats, sizeof m_szDeviceStats, deviceEntry.DeviceType, mode.BehaviorFlags,
                      adapterEntry.Identifier.Description);
    LogPrintf(g_Log, "Using device: %s\n", m_szDeviceStats);
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n",
              static_cast<double>(static_cast<float>(m_pd3dDevice->GetAvailableTextureMem()) / kBytesPerMegabyte));
    LogPrintf(g_Log, "\n");

    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
    {
        backBuffer->GetDesc(&m_BackBufferDesc);
        backBuffer->Release();
    }

    if (m_bMultiHead)
    {
        if (m_bUseDepthBuffer && FAILED(hr = CreateHeadDepthSurface()))
        {
            LogPrintf(g_Log, "ERROR: Failed to create depth stencil surface: %s\n", GetD3DErrorName(hr));
            ExitProcess(0);
        }
        if (m_dwChosenAdapter != 0)
        {
            // The chosen adapter leads its group, so its picture is swap
            // chain 0 of the device either way.
            IDirect3DSwapChain9* chain = nullptr;
            IDirect3DSurface9* target = nullptr;
            hr = m_pd3dDevice->GetSwapChain(0, &chain);
            if (FAILED(hr))
                LogPrintf(g_Log, "ERROR: Failed to get main swap chain: %s\n", GetD3DErrorName(hr));
            else if (FAILED(hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target)))
                LogPrintf(g_Log, "ERROR: Failed to get main swap chain back buffer: %s\n", GetD3DErrorName(hr));
            else if (FAILED(hr = m_pd3dDevice->SetRenderTarget(0, target)))
                LogPrintf(g_Log, "ERROR: Failed to set render target for main chain: %s\n", GetD3DErrorName(hr));
            if (target)
                target->Release();
            if (chain)
                chain->Release();
        }
    }

    if (m_bWallpaperMode)
    {
        if (m_bDesktopChildWindow)
            m_bDesktopOutputReady = true;
        else if (FAILED(InitRenderToDesktop()))
        {
            ShowMessageBox(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
            ExitProcess(0);
        }
    }

    if (!m_PresentParams.Windowed && m_bShowCursorWhenFullscreen)
    {
        SetDeviceCursor(m_pd3dDevice, reinterpret_cast<HCURSOR>(GetClassLongPtrA(m_hRenderWnd, GCLP_HCURSOR)));
        m_pd3dDevice->ShowCursor(TRUE);
    }

    hr = InitDeviceObjects();
    // Scene time starts with the first frame shown, not while objects load.
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n",
              static_cast<double>(static_cast<float>(m_pd3dDevice->GetAvailableTextureMem()) / kBytesPerMegabyte));

    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error: InitDeviceObjects FAILED!\n");
        ReleaseDeviceObjects();
        DeleteResources();
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        return hr;
    }
    m_bRenderingActive = 1;
    return 0;
}

// --- The heads of an adapter group -------------------------------------------------

bool CD3DApplication::CheckAdapterGroup()
{
    g_HeadAdapters.clear();
    const AdapterEntry& chosen = m_Adapters[m_dwChosenAdapter];
    const D3DDEVTYPE type = chosen.Devices[chosen.CurrentDevice].DeviceType;
    D3DCAPS9 caps = {};
    // Direct3D makes a group device only on the group's master; a
    // subordinate head reports no group size, an ordinary adapter one.
    if (m_pD3D && SUCCEEDED(m_pD3D->GetDeviceCaps(m_dwChosenAdapter, type, &caps)) &&
        caps.MasterAdapterOrdinal == m_dwChosenAdapter && caps.NumberOfAdaptersInGroup >= 2)
    {
        std::vector<UINT> heads(caps.NumberOfAdaptersInGroup, UINT_MAX);
        const UINT count = m_pD3D->GetAdapterCount();
        for (UINT a = 0; a < count; ++a)
        {
            D3DCAPS9 head = {};
            if (SUCCEEDED(m_pD3D->GetDeviceCaps(a, type, &head)) && head.MasterAdapterOrdinal == m_dwChosenAdapter &&
                head.AdapterOrdinalInGroup < heads.size())
                heads[head.AdapterOrdinalInGroup] = a;
        }
        if (heads[0] == m_dwChosenAdapter && std::find(heads.begin(), heads.end(), UINT_MAX) == heads.end())
        {
            g_HeadAdapters = heads;
            return true;
        }
    }
    LogPrintf(g_Log, "Adapter %u does not lead an adapter group of two or more: multi head mode disabled\n",
              static_cast<unsigned>(m_dwChosenAdapter));
    m_bMultiHead = FALSE;
    return false;
}

HRESULT CD3DApplication::CreateHeadSwapChains()
{
    // The table holds as many as it has room for.
    HRESULT hr = S_OK;
    for (size_t i = 1; i < g_HeadParameters.size(); ++i)
    {
        if (m_nSwapChains >= MaxSwapChains)
            continue;
        hr = m_pd3dDevice->CreateAdditionalSwapChain(&g_HeadParameters[i], &m_SwapChains[m_nSwapChains]);
        if (SUCCEEDED(hr))
            ++m_nSwapChains;
        else
        {
            LogPrintf(g_Log, "ERROR: Failed to create additional swap chain\n");
            ReleaseHeadSwapChains();
        }
    }
    return hr;
}

void CD3DApplication::ReleaseHeadSwapChains()
{
    for (WORD c = 0; c < m_nSwapChains; ++c)
    {
        m_SwapChains[c]->Release();
        m_SwapChains[c] = nullptr;
    }
    m_nSwapChains = 0;
}

HRESULT CD3DApplication::CreateHeadDepthSurface()
{
    // A group device has no automatic depth buffer; the main head gets one of
    // its monitor's size, sampled like the back buffer it goes with.
    const int mainMonitor = FirstMonitorOf(m_Monitors, m_dwNumMonitors, static_cast<int>(m_dwChosenAdapter));
    const RECT& r = mainMonitor >= 0 ? m_Monitors[mainMonitor].Rect : m_rcWindowClient;
    const AdapterEntry& adapterEntry = m_Adapters[m_dwChosenAdapter];
    const DeviceEntry& deviceEntry = adapterEntry.Devices[adapterEntry.CurrentDevice];
    IDirect3DSurface9* depth = nullptr;
    const HRESULT hr = m_pd3dDevice->CreateDepthStencilSurface(
        static_cast<UINT>(r.right - r.left), static_cast<UINT>(r.bottom - r.top),
        deviceEntry.Modes[deviceEntry.CurrentMode].DepthStencilFormat, m_pPresentParams[0].MultiSampleType,
        m_pPresentParams[0].MultiSampleQuality, TRUE, &depth, nullptr);
    if (FAILED(hr))
        return hr;
    m_pd3dDevice->SetDepthStencilSurface(depth);
    depth->Release();
    return hr;
}

void CD3DApplication::ReleaseHeadResources()
{
    if (!m_pd3dDevice || !m_bMultiHead)
        return;
    ReleaseHeadSwapChains();
    if (m_bUseDepthBuffer)
        m_pd3dDevice->SetDepthStencilSurface(nullptr);
}

void CD3DApplication::RestoreHeadResources()
{
    if (!m_pd3dDevice || !m_bMultiHead)
        return;
    // A device made with the one block drives the other heads through
    // swap chains of its own; a group device has them built in.
    if (m_pPresentParams == &m_PresentParams)
        CreateHeadSwapChains();
    if (m_bUseDepthBuffer)
    {
        const HRESULT hr = CreateHeadDepthSurface();
        if (FAILED(hr))
            LogPrintf(g_Log, "ERROR: Failed to create depth stencil surface: %s\n", GetD3DErrorName(hr));
    }
}

// --- The other monitors -------------------------------------------------------------

HRESULT CD3DApplication::CopyToOtherMonitors()
{
    HRESULT hr = S_OK;
    IDirect3DSwapChain9* mainChain = nullptr;
    IDirect3DSurface9* source = nullptr;
    // The chosen adapter leads the group: its picture is swap chain 0, and
    // the other heads follow in the order of their places in the group.
    if (FAILED(m_pd3dDevice->GetSwapChain(0, &mainChain)))
    {
        LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return hr;
    }
    if (FAILED(mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &source)))
    {
        LogPrintf(g_Log, "pMainSwapChain->GetBackBuffer FAILED: \n");
        mainChain->Release();
        return hr;
    }
    D3DSURFACE_DESC sourceDesc = {};
    source->GetDesc(&sourceDesc);

    const D3DTEXTUREFILTERTYPE filter =
        (m_DeviceCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))
            ? D3DTEXF_LINEAR
            : D3DTEXF_POINT;
    const UINT heads = m_nSwapChains == 0 ? m_DeviceCaps.NumberOfAdaptersInGroup : m_nSwapChains + 1u;
    for (UINT i = 1; i < heads; ++i)
    {
        IDirect3DSwapChain9* chain = m_nSwapChains ? m_SwapChains[i - 1] : nullptr;
        const bool fromTable = chain != nullptr;
        if (!chain && FAILED(m_pd3dDevice->GetSwapChain(i, &chain)))
        {
            LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
            continue;
        }
        IDirect3DSurface9* target = nullptr;
        if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target)))
        {
            LogPrintf(g_Log, "pSwapChain->GetBackBuffer FAILED: \n");
            if (!fromTable)
                chain->Release();
            continue;
        }
        D3DSURFACE_DESC targetDesc = {};
        target->GetDesc(&targetDesc);
        const RECT crop = CenteredCrop(sourceDesc.Width, sourceDesc.Height, targetDesc.Width, targetDesc.Height);
        hr = m_pd3dDevice->StretchRect(source, &crop, target, nullptr, filter);
        if (FAILED(hr))
            LogPrintf(g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
        if (fromTable)
            chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        target->Release();
        if (!fromTable)
            chain->Release();
    }
    source->Release();
    mainChain->Release();
    return hr;
}

// --- Clean-up ------------------------------------------------------------------------

HRESULT CD3DApplication::Cleanup3DEnvironment()
{
    // The last lines of a run matter most; never cut them off.
    g_Log.SetMaxLines(-1);
    m_bRenderingActive = 0;
    m_bStarted = 0;
    if (m_pd3dDevice)
    {
        ReleaseDeviceObjects();
        DeleteResources();
        if (m_bResetBeforeRelease)
            m_pd3dDevice->Reset(&m_PresentParams);
        ShowWindow(m_hRenderWnd, SW_HIDE);
        UpdateWindow(m_hRenderWnd);
        LogPrintf(g_Log, "Release m_pd3dDevice\n");
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        LogPrintf(g_Log, "Release m_pD3D\n");
        if (m_pD3D)
            m_pD3D->Release();
        m_pD3D = nullptr;
    }
    LogPrintf(g_Log, "FinalCleanup\n");
    return FinalCleanup();
}
