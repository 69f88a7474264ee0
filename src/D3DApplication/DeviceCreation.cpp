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
const float kBytesPerMegabyte = 1048576.0f;

// Index of the first monitor entry driven by that adapter, or -1.
int FirstMonitorOf(const MonitorEntry* monitors, DWORD count, int adapter)
{
    for (DWORD i = 0; i < count; ++i)
        if (monitors[i].Adapter == adapter)
            return static_cast<int>(i);
    // The callers treat a negative index as "no monitor" and test for it before using it on the
    // monitor table.
    return -1;
}

// Empties the message queue without waiting for new messages. CreateDeviceOverSeparateHeads calls
// it after switching to windowed mode, so that the windows handle what that change posted before
// they are resized.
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
    // All four sizes must be above zero, as they serve as divisors. Floats keep the fractions of
    // the ratio until the final conversion to whole pixels.
    const float sw = static_cast<float>(sourceWidth);
    const float sh = static_cast<float>(sourceHeight);
    const float tw = static_cast<float>(targetWidth);
    const float th = static_cast<float>(targetHeight);
    RECT rect;
    // The width that the full source height needs for the target's aspect. For 1920x1080 onto
    // 1024x768 it is 1080 / 768 * 1024 = 1440, so 240 pixels are cut from each side and the crop
    // runs from 240 to 1680.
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
        // Here the source is too tall, or fits exactly. For 1280x1024 onto 1920x1080 the height is
        // 1280 / 1920 * 1080 = 720, so the crop runs from row 152 to row 872. With equal aspects
        // the offset is 0 and the whole source is used.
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
    // Every type other than HAL counts as simulated, which changes the wording for pure, hardware
    // and mixed vertex processing, but not for software processing.
    const bool simulated = type != D3DDEVTYPE_HAL;
    const char* processing = "";
    // The pure test has to come before the plain hardware test: a pure device carries both bits
    // and would otherwise be logged as ordinary hardware processing.
    if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behavior & D3DCREATE_PUREDEVICE))
        processing = simulated ? " (simulated pure hw vp)" : " (pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        processing = simulated ? " (simulated hw vp)" : " (hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        processing = simulated ? " (simulated mixed vp)" : " (mixed vp)";
    else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        processing = " (sw vp)";
    // Only a HAL device gets the adapter's description, as in "HAL (hw vp): " followed by the
    // name; a reference device is logged as "REF (simulated hw vp)". Text that does not fit the
    // buffer is cut off and still terminated.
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
    if (!m_RenderDevice.GetD3D())
    {
        LogPrintf(g_Log, "Can't CreateDevice: no Direct3D object!\n");
        return E_FAIL;
    }

    // The adapter entry is a modifiable reference because the last fallback records a new current
    // mode in it. The mode is a copy, so the steps below keep working with the mode chosen at the
    // start.
    AdapterEntry& adapterEntry = Displays().Adapter(Displays().GetChosenAdapter());
    const DeviceEntry& deviceEntry = adapterEntry.Devices[adapterEntry.CurrentDevice];
    const ModeEntry mode = deviceEntry.Modes[deviceEntry.CurrentMode];

    BeforeDeviceCreation();
    // CheckAdapterGroup may switch multi-head mode off, which is why the mode is asked for again
    // before vertical sync is given up. An adapter without a usable group keeps its sync setting.
    if (Displays().IsMultiHead())
        CheckAdapterGroup();
    // Several heads cannot wait for one vertical blank.
    if (Displays().IsMultiHead())
        m_bVSync = false;

    // The main block has to be complete before PrepareHeadParameters, which copies it for every
    // head.
    FillPresentParams(adapterEntry, deviceEntry, mode);
    DeviceTarget target = ChooseDeviceTarget(deviceEntry, mode);
    const int mainMonitor = FirstMonitorOf(Displays().Monitors(), Displays().GetMonitorCount(),
                                           static_cast<int>(Displays().GetChosenAdapter()));
    // The windows must exist before the head blocks are filled, because each further head presents
    // into the window of its own monitor.
    CreateOtherMonitorWindows(mainMonitor);
    const UINT groupSize = PrepareHeadParameters(mainMonitor, &target);

    const HRESULT hr = CreateDeviceWithFallbacks(&target, groupSize, mainMonitor, adapterEntry, mode);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Can't CreateDevice: %s!\n", GetD3DErrorName(hr));
        // With the pointer cleared, the tests of GetDevice in Cleanup3DEnvironment and the head
        // resource methods see that there is no device.
        m_RenderDevice.SetDevice(nullptr);
        return hr;
    }

    // From here on a device exists. Its capabilities are read first, then the group's depth buffer
    // and render target are set, and the application's own objects are created last, on a fully
    // prepared device.
    TakeUpDevice(mainMonitor, adapterEntry, mode);
    SetUpGroupOutput();
    return FinishDeviceSetUp();
}

// --- Steps of the creation ---------------------------------------------------------

void CD3DApplication::FillPresentParams(const AdapterEntry& adapterEntry, const DeviceEntry& deviceEntry,
                                        const ModeEntry& mode)
{
    // Fills the one block that describes the main picture. The other heads start from copies of
    // it, and the fallbacks alter it in place, so after creation it can differ from the settings
    // chosen here.
    D3DPRESENT_PARAMETERS& present = m_RenderDevice.PresentParams();
    ZeroMemory(&present, sizeof present);
    present.BackBufferCount = 1;
    // Direct3D 9 allows multisampling only with the discard swap effect, which leaves the back
    // buffer's contents undefined after each present.
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.hDeviceWindow = Window().GetRenderWindow();
    present.Windowed = Window().IsWindowed();
    // Direct3D does not accept an automatic depth buffer for a group device, so
    // CreateHeadDepthSurface makes one later. Each place that gives up the group device has to set
    // this field again.
    present.EnableAutoDepthStencil = (!Displays().IsMultiHead() && m_bUseDepthBuffer) ? TRUE : FALSE;
    present.AutoDepthStencilFormat = mode.DepthStencilFormat;
    if (m_bAntialiasing)
    {
        present.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        // Direct3D reports how many quality levels exist, and valid values run from 0 to one less.
        // With 4 levels a setting of 5 becomes 3; if the query fails, levels stays 0 and the
        // quality is 0, which also avoids 0 - 1 wrapping around.
        DWORD levels = 0;
        m_RenderDevice.GetD3D()->CheckDeviceMultiSampleType(Displays().GetChosenAdapter(), deviceEntry.DeviceType,
                                                            adapterEntry.DesktopMode.Format, Window().IsWindowed(),
                                                            D3DMULTISAMPLE_NONMASKABLE, &levels);
        present.MultiSampleQuality = levels ? std::min(m_dwAntialiasingQuality, levels - 1) : 0;
    }
    // Interval one makes a present wait for the vertical blank. Multi-head mode has already
    // cleared m_bVSync at this point, so its blocks start with immediate presentation.
    present.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // A ready wallpaper is drawn at the size of the whole desktop, whatever the size of the
    // window. It is tested first because it takes precedence over both the windowed and the
    // full-screen case.
    if (m_bWallpaperMode && m_Desktop.IsReady())
    {
        present.BackBufferWidth = adapterEntry.DesktopMode.Width;
        present.BackBufferHeight = adapterEntry.DesktopMode.Height;
        present.BackBufferFormat = adapterEntry.DesktopMode.Format;
    }
    else if (Window().IsWindowed())
    {
        // In a window the picture has the size of the client area and the desktop's own format;
        // the mode chosen for full screen supplies only the depth format.
        present.BackBufferWidth = static_cast<UINT>(Window().ClientRect().right - Window().ClientRect().left);
        present.BackBufferHeight = static_cast<UINT>(Window().ClientRect().bottom - Window().ClientRect().top);
        present.BackBufferFormat = adapterEntry.DesktopMode.Format;
    }
    else
    {
        present.BackBufferWidth = mode.Width;
        present.BackBufferHeight = mode.Height;
        present.BackBufferFormat = mode.Format;
        // Zero leaves the refresh rate to the adapter's default, so no particular rate can make
        // the full-screen mode fail.
        present.FullScreen_RefreshRateInHz = 0;
    }
}

// Starts from the chosen adapter, its current device type and the mode's behaviour flags. The
// first adapter whose description matches replaces all three together; an adapter whose identifier
// cannot be read is passed over.
CD3DApplication::DeviceTarget CD3DApplication::ChooseDeviceTarget(const DeviceEntry& deviceEntry, const ModeEntry& mode)
{
    DeviceTarget target = {Displays().GetChosenAdapter(), deviceEntry.DeviceType, mode.BehaviorFlags};
    // A performance-analysis adapter only works with the reference type.
    for (UINT i = 0; i < m_RenderDevice.GetD3D()->GetAdapterCount(); ++i)
    {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        if (SUCCEEDED(m_RenderDevice.GetD3D()->GetAdapterIdentifier(i, 0, &identifier)) &&
            std::strstr(identifier.Description, "PerfHUD"))
        {
            // The target now differs from the chosen adapter in the display settings. Sizes,
            // formats and log text still come from the chosen one, and the last fallback also
            // returns to it.
            target.adapter = i;
            target.type = D3DDEVTYPE_REF;
            target.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }

    return target;
}

// Opens a topmost window over every monitor except the main one, either to cover them or to give
// the group's heads something to present into. Entries without a monitor handle are skipped, and
// with mainMonitor at -1 no monitor is left out. TakeUpDevice shows the windows once the device
// exists.
void CD3DApplication::CreateOtherMonitorWindows(int mainMonitor)
{
    if (Displays().GetCoverOtherMonitors() || Displays().IsMultiHead())
        for (DWORD i = 0; i < Displays().GetMonitorCount(); ++i)
        {
            MonitorEntry& monitor = Displays().Monitor(i);
            if (!monitor.hMonitor || static_cast<int>(i) == mainMonitor)
                continue;
            // The window class must be registered before this point. A failed creation stores null
            // in hWnd, which TakeUpDevice tests before showing the window.
            monitor.hWnd =
                CreateWindowExA(WS_EX_TOPMOST, "Direct3D Window", Window().GetTitle(), Window().GetStyle(),
                                monitor.Rect.left, monitor.Rect.top, monitor.Rect.right - monitor.Rect.left,
                                monitor.Rect.bottom - monitor.Rect.top, nullptr, nullptr, g_hAppInstance, nullptr);
        }
}

// One device for the whole adapter group, or an ordinary one. Returns the
// size of the group (0 without multi-head mode).
UINT CD3DApplication::PrepareHeadParameters(int mainMonitor, DeviceTarget* target)
{
    // Read once, before the check below can end multi-head mode. The count may therefore be
    // returned although the mode is off by then, but CreateDeviceWithFallbacks uses it only while
    // the mode is on.
    const UINT groupSize = Displays().IsMultiHead() ? static_cast<UINT>(m_RenderDevice.HeadAdapters().size()) : 0;
    if (Displays().IsMultiHead())
    {
        // Every head needs an adapter entry for its mode and a monitor
        // window to present into; a group that lacks either is driven as one
        // ordinary device.
        for (UINT i = 0; i < groupSize && Displays().IsMultiHead(); ++i)
        {
            const UINT head = m_RenderDevice.HeadAdapters()[i];
            if (head >= Displays().GetAdapterCount() ||
                FirstMonitorOf(Displays().Monitors(), Displays().GetMonitorCount(), static_cast<int>(head)) < 0)
            {
                LogPrintf(g_Log, "No monitor or adapter entry for adapter %u of the group: multi head mode disabled\n",
                          head);
                // Turning the mode off also ends the loop through its condition, so only the first
                // unusable head is logged.
                Displays().SetMultiHead(FALSE);
                // FillPresentParams left the automatic depth buffer off for the group device; an
                // ordinary device needs it back if depth is in use.
                m_RenderDevice.PresentParams().EnableAutoDepthStencil = m_bUseDepthBuffer;
            }
        }
    }
    if (Displays().IsMultiHead())
    {
        // Direct3D takes the blocks in the order of the heads' places in the
        // group; the chosen adapter, the master, is the first.
        m_RenderDevice.HeadParameters().assign(groupSize, m_RenderDevice.PresentParams());
        // With this flag Direct3D reads one parameter block for each adapter in the group, so it
        // must be used only together with the full array of head blocks.
        target->behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        // Block 0 belongs to the main head and stays a plain copy. The others change only window,
        // size and format; depth format, sampling and presentation interval remain those of the
        // main block.
        for (UINT i = 1; i < groupSize; ++i)
        {
            const UINT adapterOrdinal = m_RenderDevice.HeadAdapters()[i];
            // The entry's current device and mode are read after this call, so that a selection
            // made by it is the one that reaches the head's block.
            SelectDisplayMode(adapterOrdinal);
            const AdapterEntry& head = Displays().Adapter(adapterOrdinal);
            const ModeEntry& headMode =
                head.Devices[head.CurrentDevice].Modes[head.Devices[head.CurrentDevice].CurrentMode];
            D3DPRESENT_PARAMETERS& p = m_RenderDevice.HeadParameters()[i];
            const int headMonitor =
                FirstMonitorOf(Displays().Monitors(), Displays().GetMonitorCount(), static_cast<int>(adapterOrdinal));
            // The index cannot be negative here: the loop above has turned multi-head mode off if
            // any head lacks a monitor entry.
            p.hDeviceWindow = Displays().Monitor(headMonitor).hWnd;
            p.BackBufferWidth = headMode.Width;
            p.BackBufferHeight = headMode.Height;
            p.BackBufferFormat = headMode.Format;
        }
        if (mainMonitor >= 0)
            Window().SetFocusWindow(Displays().Monitor(mainMonitor).hWnd);
        // Selects which parameters GetActivePresentParams returns: the array of heads here, the
        // single block below. Creation takes them from there, so the choice has to agree with the
        // group flag in the behaviour.
        m_RenderDevice.UseHeadPresentParams();
    }
    else
        m_RenderDevice.UseMainPresentParams();

    return groupSize;
}

// The fallbacks; a lost device ends them at once.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(DeviceTarget* target, UINT groupSize, int mainMonitor,
                                                   AdapterEntry& adapterEntry, const ModeEntry& mode)
{
    // The attempts go from the group device to separate heads, then one ordinary device, windowed
    // mode and finally 640x480. Each runs only if the one before failed, and a step whose
    // condition does not hold is skipped.
    const DeviceEntry& deviceEntry = adapterEntry.Devices[adapterEntry.CurrentDevice];
    // Without this flag Direct3D 9 may switch the thread's floating-point unit to single
    // precision, which would change the results of double arithmetic elsewhere in the program.
    target->behavior |= D3DCREATE_FPU_PRESERVE;
    HRESULT hr = m_RenderDevice.CreateDevice(target->adapter, target->type, Window().GetFocusWindow(), target->behavior,
                                             m_RenderDevice.GetActivePresentParams());
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && Displays().IsMultiHead())
        hr = CreateDeviceOverSeparateHeads(target, groupSize, mainMonitor, adapterEntry, hr);
    // Reached when separate heads failed as well. That attempt has already set the main block to
    // windowed, so this one is windowed too, and the separate windowed step below finds nothing
    // left to change and is skipped.
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && Displays().IsMultiHead())
    {
        LogPrintf(g_Log, "ERROR: Failed to create device in multi head mode: %s\n", GetD3DErrorName(hr));
        LogPrintf(g_Log, "       Trying to create device when multi head mode is disabled\n");
        Displays().SetMultiHead(FALSE);
        // A single parameter block must not be passed with the group flag, as Direct3D would read
        // further blocks behind it.
        target->behavior &= ~static_cast<DWORD>(D3DCREATE_ADAPTERGROUP_DEVICE);
        m_RenderDevice.PresentParams().EnableAutoDepthStencil = m_bUseDepthBuffer;
        if (mainMonitor >= 0)
            Window().SetFocusWindow(Displays().Monitor(mainMonitor).hWnd);
        // Makes the single block the active one again, so that the fallbacks after this step work
        // on the same parameters that they modify.
        m_RenderDevice.UseMainPresentParams();
        hr = m_RenderDevice.CreateDevice(target->adapter, target->type, Window().GetFocusWindow(), target->behavior,
                                         &m_RenderDevice.PresentParams());
    }
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && !m_RenderDevice.PresentParams().Windowed)
    {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n", GetD3DErrorName(hr));
        LogPrintf(g_Log, "       Trying to create device in windowed mode\n");
        // Only the Windowed field changes; size, format and sampling stay as they were. The block
        // keeps the new value, so code that tests it later, such as the cursor set-up, sees the
        // real state.
        m_RenderDevice.PresentParams().Windowed = TRUE;
        hr = m_RenderDevice.CreateDevice(target->adapter, target->type, Window().GetFocusWindow(), target->behavior,
                                         m_RenderDevice.GetActivePresentParams());
    }
    if (FAILED(hr) && hr != D3DERR_DEVICELOST)
    {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n", GetD3DErrorName(hr));
        LogPrintf(g_Log, "       Trying to create device in 640x480x16 mode\n");
        // The last resort asks for a small 16-bit picture and drops the target picked earlier:
        // adapter, type and behaviour come straight from the display settings, so the flags added
        // to the target are not passed.
        m_RenderDevice.PresentParams().BackBufferWidth = 640;
        m_RenderDevice.PresentParams().BackBufferHeight = 480;
        m_RenderDevice.PresentParams().BackBufferFormat = D3DFMT_R5G6B5;
        m_RenderDevice.PresentParams().SwapEffect = D3DSWAPEFFECT_COPY;
        hr = m_RenderDevice.CreateDevice(Displays().GetChosenAdapter(), deviceEntry.DeviceType,
                                         Window().GetFocusWindow(), mode.BehaviorFlags,
                                         m_RenderDevice.GetActivePresentParams());
        if (SUCCEEDED(hr))
        {
            D3DDISPLAYMODE fallbackMode = {640, 480, 0, D3DFMT_R5G6B5};
            adapterEntry.Devices[0].CurrentMode = FindModeIndex(Displays().GetChosenAdapter(), fallbackMode);
        }
    }
    return hr;
}

// The group device failed: each head windowed at its current mode, one
// ordinary device with a swap chain for every other head.
HRESULT CD3DApplication::CreateDeviceOverSeparateHeads(DeviceTarget* target, UINT groupSize, int mainMonitor,
                                                       const AdapterEntry& adapterEntry, HRESULT failure)
{
    // This is a reference to the main block, so everything set here also applies to the fallbacks
    // that follow if this attempt fails.
    D3DPRESENT_PARAMETERS& present = m_RenderDevice.PresentParams();
    LogPrintf(g_Log, "ERROR: Failed to create multihead device %s\n", GetD3DErrorName(failure));
    Window().SetWindowed(TRUE);
    DispatchPendingMessages();
    for (UINT i = 0; i < groupSize; ++i)
    {
        // Each head takes over the mode its adapter is showing now, because a windowed device
        // cannot change the display mode. The loop includes head 0, although its block is not used
        // for an additional swap chain.
        D3DDISPLAYMODE current = {};
        m_RenderDevice.GetD3D()->GetAdapterDisplayMode(m_RenderDevice.HeadAdapters()[i], &current);
        D3DPRESENT_PARAMETERS& p = m_RenderDevice.HeadParameters()[i];
        // Only the size changes; the flags keep position, stacking order and activation as they
        // are and suppress the redraw.
        SetWindowPos(p.hDeviceWindow, nullptr, 0, 0, static_cast<int>(current.Width), static_cast<int>(current.Height),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER |
                         SWP_NOSENDCHANGING);
        p.Windowed = TRUE;
        p.BackBufferWidth = current.Width;
        p.BackBufferHeight = current.Height;
        p.BackBufferFormat = current.Format;
        // Sets back the interval that was made immediate for the group: windowed, each head's
        // chain may wait for the vertical blank again.
        p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    // The device is made on one adapter with one block, so the group flag has to go before the
    // call.
    target->behavior &= ~static_cast<DWORD>(D3DCREATE_ADAPTERGROUP_DEVICE);
    present.Windowed = TRUE;
    present.BackBufferWidth = static_cast<UINT>(Window().ClientRect().right - Window().ClientRect().left);
    present.BackBufferHeight = static_cast<UINT>(Window().ClientRect().bottom - Window().ClientRect().top);
    present.BackBufferFormat = adapterEntry.DesktopMode.Format;
    present.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    present.MultiSampleType = D3DMULTISAMPLE_NONE;
    present.MultiSampleQuality = 0;
    // Unlike the group device, an ordinary one can have an automatic depth buffer, so the setting
    // applies again.
    present.EnableAutoDepthStencil = m_bUseDepthBuffer;
    if (mainMonitor >= 0)
        Window().SetFocusWindow(Displays().Monitor(mainMonitor).hWnd);
    HRESULT hr = m_RenderDevice.CreateDevice(target->adapter, target->type, Window().GetFocusWindow(), target->behavior,
                                             &present);
    if (SUCCEEDED(hr))
    {
        // The device was made with the one block; a reset must use it too.
        m_RenderDevice.UseMainPresentParams();
        // The chains belong to the device and can only be made after it. Should they fail, the
        // device is released and the error returned, which sends the caller on to its next
        // fallback.
        hr = CreateHeadSwapChains();
        if (FAILED(hr))
        {
            // The next attempt makes a device of its own.
            m_RenderDevice.ReleaseDevice();
        }
    }
    return hr;
}

// The device is there: the other monitors' windows shown, the device
// manager and the mouse on it, and what the device reports read.
void CD3DApplication::TakeUpDevice(int mainMonitor, const AdapterEntry& adapterEntry, const ModeEntry& mode)
{
    const DeviceEntry& deviceEntry = adapterEntry.Devices[adapterEntry.CurrentDevice];
    // Without a main monitor the index is -1, and every monitor that has a window is shown.
    for (DWORD i = 0; i < Displays().GetMonitorCount(); ++i)
        if (static_cast<int>(i) != mainMonitor && Displays().Monitor(i).hWnd)
            ShowWindow(Displays().Monitor(i).hWnd, SW_SHOWMAXIMIZED);

    // The device manager gets the device before FinishDeviceSetUp calls InitDeviceObjects, so that
    // it is in place while the application's objects are created.
    CDeviceManager::Instance()->SetDevice(m_RenderDevice.GetDevice());
    if (CDirectInputMouse* mouse = GetDirectInputMouse())
        if (IDirectInputDevice8A* input = mouse->GetDevice())
        {
            // DirectInput needs the data format before a device can be acquired, and refuses to
            // change it afterwards, so this order matters. Both pointers may be null, in which
            // case the mouse is left alone.
            input->SetDataFormat(&c_dfDIMouse);
            input->Acquire();
        }

    // CopyToOtherMonitors relies on these capabilities for its filter and, on a group device, for
    // the number of heads.
    m_RenderDevice.GetDevice()->GetDeviceCaps(&m_RenderDevice.Caps());
    m_RenderDevice.SetBehaviorFlags(mode.BehaviorFlags);
    // Scales a layout of 1024x768 to the back buffer. After the 640x480 fallback both factors are
    // 0.625. They are computed only after creation because the fallbacks may have changed the
    // size.
    m_fScreenScaleX = static_cast<float>(m_RenderDevice.PresentParams().BackBufferWidth) / 1024.0f;
    m_fScreenScaleY = static_cast<float>(m_RenderDevice.PresentParams().BackBufferHeight) / 768.0f;

    char deviceStats[256];
    FormatDeviceStats(deviceStats, sizeof deviceStats, deviceEntry.DeviceType, mode.BehaviorFlags,
                      adapterEntry.Identifier.Description);
    m_RenderDevice.SetDeviceStats(deviceStats);
    LogPrintf(g_Log, "Using device: %s\n", m_RenderDevice.GetDeviceStats());
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n",
              static_cast<double>(static_cast<float>(m_RenderDevice.GetDevice()->GetAvailableTextureMem()) /
                                  kBytesPerMegabyte));
    LogPrintf(g_Log, "\n");

    // GetBackBuffer adds a reference. It is given back as soon as the description is read, since a
    // back buffer still held would make a later Reset fail.
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(m_RenderDevice.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
    {
        backBuffer->GetDesc(&m_RenderDevice.BackBufferDesc());
        backBuffer->Release();
    }
}

// Does its work only if multi-head mode survived the fallbacks. A missing depth buffer ends the
// program, while trouble with the render target is only logged.
void CD3DApplication::SetUpGroupOutput()
{
    HRESULT hr = S_OK;
    if (Displays().IsMultiHead())
    {
        if (m_bUseDepthBuffer && FAILED(hr = CreateHeadDepthSurface()))
        {
            LogPrintf(g_Log, "ERROR: Failed to create depth stencil surface: %s\n", GetD3DErrorName(hr));
            ExitProcess(0);
        }
        if (Displays().GetChosenAdapter() != 0)
        {
            // The chosen adapter leads its group, so its picture is swap
            // chain 0 of the device either way.
            IDirect3DSwapChain9* chain = nullptr;
            // Both pointers start as null, so the two tests at the end release exactly what was
            // obtained, whichever call failed. The device holds its own reference to the render
            // target.
            IDirect3DSurface9* target = nullptr;
            hr = m_RenderDevice.GetDevice()->GetSwapChain(0, &chain);
            if (FAILED(hr))
                LogPrintf(g_Log, "ERROR: Failed to get main swap chain: %s\n", GetD3DErrorName(hr));
            else if (FAILED(hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target)))
                LogPrintf(g_Log, "ERROR: Failed to get main swap chain back buffer: %s\n", GetD3DErrorName(hr));
            else if (FAILED(hr = m_RenderDevice.GetDevice()->SetRenderTarget(0, target)))
                LogPrintf(g_Log, "ERROR: Failed to set render target for main chain: %s\n", GetD3DErrorName(hr));
            if (target)
                target->Release();
            if (chain)
                chain->Release();
        }
    }
}

// The last stage of creation: wallpaper output, cursor, application objects and timer. Rendering
// is marked active only at the very end, so a failure on the way leaves it unmarked.
HRESULT CD3DApplication::FinishDeviceSetUp()
{
    if (m_bWallpaperMode)
    {
        // A child window counts as ready without further work; otherwise the desktop output has to
        // be set up, and the program ends if that fails. FillPresentParams has already run, so a
        // flag set here affects only later uses of that method.
        if (m_Desktop.IsChildWindow())
            m_Desktop.SetReady(true);
        else if (FAILED(InitRenderToDesktop()))
        {
            ShowMessageBox(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
            ExitProcess(0);
        }
    }

    // The block is asked instead of the window settings, because a fallback may have made the
    // device windowed. The picture comes from the window class's cursor, and ShowCursor is needed
    // because a device cursor starts hidden.
    if (!m_RenderDevice.PresentParams().Windowed && m_bShowCursorWhenFullscreen)
    {
        SetDeviceCursor(m_RenderDevice.GetDevice(),
                        reinterpret_cast<HCURSOR>(GetClassLongPtrA(Window().GetRenderWindow(), GCLP_HCURSOR)));
        m_RenderDevice.GetDevice()->ShowCursor(TRUE);
    }

    // The result is kept and tested only after the timer has been reset, so the timer is in the
    // same state whether or not the objects could be made.
    const HRESULT hr = InitDeviceObjects();
    // Scene time starts with the first frame shown, not while objects load.
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n",
              static_cast<double>(static_cast<float>(m_RenderDevice.GetDevice()->GetAvailableTextureMem()) /
                                  kBytesPerMegabyte));

    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error: InitDeviceObjects FAILED!\n");
        // Objects and resources go before the device they were made on. The device is released as
        // well, so the caller is not left with one that has only part of its objects.
        ReleaseDeviceObjects();
        DeleteResources();
        m_RenderDevice.ReleaseDevice();
        return hr;
    }
    m_bRenderingActive = 1;
    return 0;
}

// --- The heads of an adapter group -------------------------------------------------

bool CD3DApplication::CheckAdapterGroup()
{
    // The list is emptied first, so no heads from an earlier check remain when the group is
    // rejected. Initialize3DEnvironment reads the outcome from the multi-head setting and not from
    // the return value.
    m_RenderDevice.HeadAdapters().clear();
    const AdapterEntry& chosen = Displays().Adapter(Displays().GetChosenAdapter());
    const D3DDEVTYPE type = chosen.Devices[chosen.CurrentDevice].DeviceType;
    D3DCAPS9 caps = {};
    // Direct3D makes a group device only on the group's master; a
    // subordinate head reports no group size, an ordinary adapter one.
    if (m_RenderDevice.GetD3D() &&
        SUCCEEDED(m_RenderDevice.GetD3D()->GetDeviceCaps(Displays().GetChosenAdapter(), type, &caps)) &&
        caps.MasterAdapterOrdinal == Displays().GetChosenAdapter() && caps.NumberOfAdaptersInGroup >= 2)
    {
        // UINT_MAX marks a place in the group that no adapter has claimed yet. Adapter numbers
        // need not follow the group's order, so the list is filled by place.
        std::vector<UINT> heads(caps.NumberOfAdaptersInGroup, UINT_MAX);
        const UINT count = m_RenderDevice.GetD3D()->GetAdapterCount();
        for (UINT a = 0; a < count; ++a)
        {
            D3DCAPS9 head = {};
            // An adapter counts only if it names the chosen one as its master, and its place is
            // checked against the list's size before it is used as an index. With adapter 0 chosen
            // and adapters 0 and 1 reporting places 0 and 1, the list becomes {0, 1}.
            if (SUCCEEDED(m_RenderDevice.GetD3D()->GetDeviceCaps(a, type, &head)) &&
                head.MasterAdapterOrdinal == Displays().GetChosenAdapter() && head.AdapterOrdinalInGroup < heads.size())
                heads[head.AdapterOrdinalInGroup] = a;
        }
        // The list is accepted only when complete and with the master first, because
        // PrepareHeadParameters treats entry 0 as the main head and uses every other entry as an
        // adapter number.
        if (heads[0] == Displays().GetChosenAdapter() && std::find(heads.begin(), heads.end(), UINT_MAX) == heads.end())
        {
            m_RenderDevice.HeadAdapters() = heads;
            return true;
        }
    }
    // With one adapter there is no group to lead, and multi-head mode (on by
    // default) goes without a word.
    if (m_RenderDevice.GetD3D() && m_RenderDevice.GetD3D()->GetAdapterCount() > 1)
        LogPrintf(g_Log, "Adapter %u does not lead an adapter group of two or more: multi head mode disabled\n",
                  static_cast<unsigned>(Displays().GetChosenAdapter()));
    Displays().SetMultiHead(FALSE);
    return false;
}

HRESULT CD3DApplication::CreateHeadSwapChains()
{
    // The table holds as many as it has room for.
    HRESULT hr = S_OK;
    std::vector<D3DPRESENT_PARAMETERS>& heads = m_RenderDevice.HeadParameters();
    // Starts at 1 because the device's own swap chain already serves head 0.
    for (size_t i = 1; i < heads.size(); ++i)
    {
        bool full = false;
        const HRESULT result = m_RenderDevice.CreateSwapChain(&heads[i], &full);
        // A full table is no error: the head simply gets no chain, and the earlier result stands.
        if (full)
            continue;
        hr = result;
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "ERROR: Failed to create additional swap chain\n");
            ReleaseHeadSwapChains();
        }
    }
    return hr;
}

void CD3DApplication::ReleaseHeadSwapChains()
{
    m_RenderDevice.ReleaseSwapChains();
}

HRESULT CD3DApplication::CreateHeadDepthSurface()
{
    // A group device has no automatic depth buffer; the main head gets one of
    // its monitor's size, sampled like the back buffer it goes with.
    const int mainMonitor = FirstMonitorOf(Displays().Monitors(), Displays().GetMonitorCount(),
                                           static_cast<int>(Displays().GetChosenAdapter()));
    // Without a monitor entry for the chosen adapter the client area supplies the size instead.
    const RECT& r = mainMonitor >= 0 ? Displays().Monitor(mainMonitor).Rect : Window().ClientRect();
    const AdapterEntry& adapterEntry = Displays().Adapter(Displays().GetChosenAdapter());
    const DeviceEntry& deviceEntry = adapterEntry.Devices[adapterEntry.CurrentDevice];
    IDirect3DSurface9* depth = nullptr;
    // Sampling is taken from the first active block, since Direct3D requires the depth surface to
    // match the render target in type and quality.
    const HRESULT hr = m_RenderDevice.GetDevice()->CreateDepthStencilSurface(
        static_cast<UINT>(r.right - r.left), static_cast<UINT>(r.bottom - r.top),
        deviceEntry.Modes[deviceEntry.CurrentMode].DepthStencilFormat,
        m_RenderDevice.GetActivePresentParams()[0].MultiSampleType,
        m_RenderDevice.GetActivePresentParams()[0].MultiSampleQuality, TRUE, &depth, nullptr);
    if (FAILED(hr))
        return hr;
    // The device takes its own reference, so the local one can go at once; setting another depth
    // surface later, or null, then frees this one.
    m_RenderDevice.GetDevice()->SetDepthStencilSurface(depth);
    depth->Release();
    return hr;
}

// The counterpart of RestoreHeadResources, for use around a device reset: Direct3D refuses to
// reset while additional swap chains or depth surfaces made by the program still exist. Does
// nothing without a device or outside multi-head mode.
void CD3DApplication::ReleaseHeadResources()
{
    if (!m_RenderDevice.GetDevice() || !Displays().IsMultiHead())
        return;
    ReleaseHeadSwapChains();
    if (m_bUseDepthBuffer)
        m_RenderDevice.GetDevice()->SetDepthStencilSurface(nullptr);
}

// Rebuilds what ReleaseHeadResources let go, under the same conditions. A depth surface that
// cannot be made is only logged here, whereas SetUpGroupOutput ends the program for it.
void CD3DApplication::RestoreHeadResources()
{
    if (!m_RenderDevice.GetDevice() || !Displays().IsMultiHead())
        return;
    // A device made with the one block drives the other heads through
    // swap chains of its own; a group device has them built in.
    if (m_RenderDevice.IsMainBlockActive())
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
    if (FAILED(m_RenderDevice.GetDevice()->GetSwapChain(0, &mainChain)))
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

    // One of the two linear abilities is enough to choose linear filtering; point sampling is used
    // when the device reports neither.
    const D3DTEXTUREFILTERTYPE filter =
        (m_RenderDevice.Caps().StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))
            ? D3DTEXF_LINEAR
            : D3DTEXF_POINT;
    const WORD chains = m_RenderDevice.GetSwapChainCount();
    // An empty table means a group device, whose capabilities give the number of heads. Otherwise
    // the main picture is added to the table: with 2 chains heads is 3, and the loop's 1 and 2 map
    // to table entries 0 and 1.
    const UINT heads = chains == 0 ? m_RenderDevice.Caps().NumberOfAdaptersInGroup : chains + 1u;
    for (UINT i = 1; i < heads; ++i)
    {
        // A chain from the table is only borrowed, while one from the device's GetSwapChain comes
        // with a reference. The flag remembers which it is, so that every path releases only the
        // latter.
        IDirect3DSwapChain9* chain = chains ? m_RenderDevice.GetSwapChain(static_cast<WORD>(i - 1)) : nullptr;
        const bool fromTable = chain != nullptr;
        if (!chain && FAILED(m_RenderDevice.GetDevice()->GetSwapChain(i, &chain)))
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
        // Computed for each head, because the monitors may differ in size and shape. The null
        // target rectangle below fills the whole back buffer.
        const RECT crop = CenteredCrop(sourceDesc.Width, sourceDesc.Height, targetDesc.Width, targetDesc.Height);
        hr = m_RenderDevice.GetDevice()->StretchRect(source, &crop, target, nullptr, filter);
        if (FAILED(hr))
            LogPrintf(g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
        // Additional chains have to be presented one by one. The chains of a group device are
        // shown by the device's own Present, so they are only filled here.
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
    // Both flags are cleared before anything is released, so they no longer report a running scene
    // while its objects disappear.
    m_bRenderingActive = 0;
    m_bStarted = 0;
    if (m_RenderDevice.GetDevice())
    {
        // Everything made on the device goes before the device itself, and also before the
        // optional reset, which fails while resources in default memory remain.
        ReleaseDeviceObjects();
        DeleteResources();
        if (m_bResetBeforeRelease)
            m_RenderDevice.GetDevice()->Reset(&m_RenderDevice.PresentParams());
        // The window is hidden while the device still exists, so its last picture does not stay on
        // screen during the release.
        ShowWindow(Window().GetRenderWindow(), SW_HIDE);
        UpdateWindow(Window().GetRenderWindow());
        LogPrintf(g_Log, "Release m_pd3dDevice\n");
        // The device goes before the Direct3D object that created it, and each step is logged
        // first, so the log shows where a hang or crash happened.
        m_RenderDevice.ReleaseDevice();
        LogPrintf(g_Log, "Release m_pD3D\n");
        m_RenderDevice.ReleaseD3D();
    }
    LogPrintf(g_Log, "FinalCleanup\n");
    // Runs even when no device was ever made, and its result is the result of the whole clean-up.
    return FinalCleanup();
}
