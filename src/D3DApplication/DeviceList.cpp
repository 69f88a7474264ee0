// The adapter, mode and monitor tables filled before any device exists, and
// the small lookups over them.
#include "Engine/D3DApplication/D3DApplication.h"

#include <cstdlib>
#include <cstring>

#include "Engine/Utils/Log.h"

namespace
{
// Fills the adapter and monitor tables held by Displays() and answers lookups over them.
// BuildDeviceList collects the display modes of an adapter, tests each colour format once, then
// joins the two, so that a listed mode carries the vertex processing and depth format found for
// its format. EnumerateMonitors links attached monitors to adapters by device name, so the adapter
// table has to be filled first. FindModeIndex searches the finished table, both here and for
// SelectDisplayMode. The Windows display queries go through g_Display, a table of function
// pointers that SetDisplayDeviceQueries can swap.
const UINT MaxCollectedModes = 100;
const UINT MaxFormats = 8;

const char* const HalDescription = "HAL";

// What the device tests found for one colour format, shared by the modes that use it. The fields
// behaviour and depthStencil mean something only once usable is true.
struct FormatChoice
{
    D3DFORMAT format;
    bool usable;
    DWORD behaviour;
    D3DFORMAT depthStencil;
};

BOOL WINAPI SystemEnumDisplayDevices(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD flags)
{
    return EnumDisplayDevicesA(device, index, info, flags);
}

BOOL WINAPI SystemEnumDisplaySettings(LPCSTR device, DWORD mode, DEVMODEA* settings)
{
    return EnumDisplaySettingsA(device, mode, settings);
}

HMONITOR WINAPI SystemMonitorFromRect(LPCRECT rect, DWORD flags)
{
    return MonitorFromRect(rect, flags);
}

// Kept constant beside g_Display so that SetDisplayDeviceQueries(nullptr) has the system calls to
// go back to.
const DisplayDeviceQueries SystemQueries = {SystemEnumDisplayDevices, SystemEnumDisplaySettings, SystemMonitorFromRect};
DisplayDeviceQueries g_Display = SystemQueries;

int CompareModesForQsort(const void* a, const void* b)
{
    return CompareDisplayModes(static_cast<const D3DDISPLAYMODE*>(a), static_cast<const D3DDISPLAYMODE*>(b));
}
} // namespace

// Orders modes by width, then height, both ascending, and ignores the refresh rate. So 640x480
// R5G6B5 comes before 640x480 X8R8G8B8, and both come before 800x600.
int CompareDisplayModes(const D3DDISPLAYMODE* a, const D3DDISPLAYMODE* b)
{
    if (a->Width != b->Width)
        return a->Width < b->Width ? -1 : 1;
    if (a->Height != b->Height)
        return a->Height < b->Height ? -1 : 1;
    // A larger D3DFORMAT value first: R5G6B5 (23) before X8R8G8B8 (22).
    if (a->Format != b->Format)
        return a->Format > b->Format ? -1 : 1;
    return 0;
}

// --- Adapter table -------------------------------------------------------------------

HRESULT CD3DApplication::BuildDeviceList()
{
    Displays().SetAdapterCount(0);
    const UINT adapterCount = m_RenderDevice.GetD3D()->GetAdapterCount();
    for (UINT a = 0; a < adapterCount; ++a)
    {
        // Adapters beyond the table are ignored, as a tenth monitor is.
        if (Displays().GetAdapterCount() >= MaxAdapters)
            break;

        // The slot just past the counted ones. An adapter dropped by a continue below leaves the
        // count alone, so the next adapter clears and reuses the same slot.
        AdapterEntry& entry = Displays().Adapter(Displays().GetAdapterCount());
        ZeroMemory(&entry, sizeof(entry));
        m_RenderDevice.GetD3D()->GetAdapterIdentifier(a, 0, &entry.Identifier);
        m_RenderDevice.GetD3D()->GetAdapterDisplayMode(a, &entry.DesktopMode);
        entry.NumDevices = 0;
        entry.CurrentDevice = 0;

        FormatChoice formats[MaxFormats];
        UINT formatCount = 0;
        // The desktop format goes in at index 0 whether or not a listed mode uses it, because the
        // windowed test near the end looks at formats[0].
        formats[formatCount++] = {entry.DesktopMode.Format, false, 0, D3DFMT_UNKNOWN};

        // Refresh rates are not told apart; the list keeps the first 100
        // distinct modes and drops the rest.
        D3DDISPLAYMODE modes[MaxCollectedModes];
        UINT modeCount = 0;
        for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        {
            const UINT count = m_RenderDevice.GetD3D()->GetAdapterModeCount(a, format);
            for (UINT i = 0; i < count; ++i)
            {
                D3DDISPLAYMODE mode;
                if (FAILED(m_RenderDevice.GetD3D()->EnumAdapterModes(a, format, i, &mode)))
                    continue;
                if (mode.Width < 640 || mode.Height < 480)
                    continue;
                bool known = false;
                for (UINT m = 0; m < modeCount && !known; ++m)
                    known = modes[m].Width == mode.Width && modes[m].Height == mode.Height &&
                            modes[m].Format == mode.Format;
                if (known || modeCount >= MaxCollectedModes)
                    continue;
                modes[modeCount++] = {mode.Width, mode.Height, 0, mode.Format};

                // A format is added once, when the first kept mode uses it, so no format is tested
                // that no mode needs, apart from the desktop's.
                bool listed = false;
                for (UINT f = 0; f < formatCount && !listed; ++f)
                    listed = formats[f].format == mode.Format;
                if (!listed && formatCount < MaxFormats)
                    formats[formatCount++] = {mode.Format, false, 0, D3DFMT_UNKNOWN};
            }
        }
        // Must come before the modes are copied to the device: that copy stops at
        // DeviceEntry::MaxModes, so when there are too many it is the largest that are left out.
        qsort(modes, modeCount, sizeof(modes[0]), CompareModesForQsort);

        DeviceEntry& device = entry.Devices[entry.NumDevices];
        device.DeviceType = D3DDEVTYPE_HAL;
        if (FAILED(m_RenderDevice.GetD3D()->GetDeviceCaps(a, D3DDEVTYPE_HAL, &device.Caps)))
            continue;
        device.Description = HalDescription;
        device.NumModes = 0;
        device.CurrentMode = 0;
        device.CanDoWindowed = FALSE;
        device.Windowed = FALSE;
        device.MultiSampleType = D3DMULTISAMPLE_NONE;

        const D3DCAPS9& caps = device.Caps;
        // Major and minor become one number for the comparison: version 2.0 gives 20 and 1.4 gives
        // 14, so m_dwMinPixelShaderVersion has to use the same scale.
        const DWORD pixelShader =
            D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) * 10 + D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion);
        if (pixelShader < m_dwMinPixelShaderVersion)
            continue;

        for (UINT f = 0; f < formatCount; ++f)
        {
            FormatChoice& choice = formats[f];
            if (FAILED(
                    m_RenderDevice.GetD3D()->CheckDeviceType(a, D3DDEVTYPE_HAL, choice.format, choice.format, FALSE)))
                continue;
            // Hardware vertex processing is tried first. It needs the transform-and-light
            // capability, a vertex shader version of at least 1 if the application asks for
            // shaders, and a result of 0 or more from AcceptDevice. Failing that, software
            // processing is put to AcceptDevice. If behaviour is still 0, the format stays
            // unusable.
            DWORD behaviour = 0;
            if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                (!m_bHwVertexProcessingNeedsShaders || D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) >= 1) &&
                AcceptDevice(&caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, choice.format) >= 0)
                behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            if (!behaviour && AcceptDevice(&caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, choice.format) >= 0)
                behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            if (!behaviour)
                continue;
            // Stays D3DFMT_UNKNOWN when the application wants no depth buffer; when it wants one,
            // a format without a fitting depth format is given up.
            D3DFORMAT depthStencil = D3DFMT_UNKNOWN;
            if (m_bUseDepthBuffer && !FindDepthStencilFormat(a, D3DDEVTYPE_HAL, choice.format, &depthStencil))
                continue;
            choice.usable = true;
            choice.behaviour = behaviour;
            choice.depthStencil = depthStencil;
        }

        for (UINT m = 0; m < modeCount && device.NumModes < DeviceEntry::MaxModes; ++m)
        {
            // Looks up the test result for the mode's format. A mode whose format failed is left
            // out, and the sorted order carries over to device.Modes.
            for (UINT f = 0; f < formatCount; ++f)
            {
                const FormatChoice& choice = formats[f];
                if (choice.format != modes[m].Format || !choice.usable)
                    continue;
                device.Modes[device.NumModes++] = {modes[m].Width, modes[m].Height, modes[m].Format,
                                                   choice.behaviour, choice.depthStencil};
                break;
            }
        }

        if (formats[0].usable)
        {
            device.CanDoWindowed = TRUE;
            device.Windowed = TRUE;
        }
        // An adapter is counted only if its device has at least one mode, so index 0 is a valid
        // fallback for counted adapters.
        if (device.NumModes > 0)
            ++entry.NumDevices;
        if (entry.NumDevices > 0)
            Displays().SetAdapterCount(Displays().GetAdapterCount() + 1);
    }

    if (Displays().GetAdapterCount() == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;

    AdapterEntry& first = Displays().Adapter(0);
    first.CurrentDevice = 0;
    D3DDISPLAYMODE desktop;
    // Cleared so that a query that fails without writing leaves 0x0, which matches no listed mode,
    // as these start at 640x480. FindModeIndex then gives 0.
    ZeroMemory(&desktop, sizeof(desktop));
    m_RenderDevice.GetD3D()->GetAdapterDisplayMode(0, &desktop);
    UINT current = FindModeIndex(0, desktop);
    if (current >= first.Devices[0].NumModes)
        current = 0;
    first.Devices[0].CurrentMode = current;
    Window().SetWindowed(TRUE);
    return 0;
}

// Picks the first allowed format, in table order, that works as a depth-stencil surface and can be
// paired with a render target of adapterFormat. The result is written only on success, so the
// caller's value survives a failure.
bool CD3DApplication::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT* out)
{
    const int d = m_nMinDepthBits;
    const int s = m_nMinStencilBits;
    // The minimum bit counts decide which rows are tried. With 24 depth and 8 stencil bits only
    // D3DFMT_D24S8 is left; with 16 and 0 all but D3DFMT_D15S1 are allowed, and D3DFMT_D32 is
    // tried first.
    const struct
    {
        D3DFORMAT format;
        bool allowed;
    } candidates[] = {
        {D3DFMT_D32, d <= 32 && s == 0},     {D3DFMT_D24X8, d <= 24 && s == 0},
        {D3DFMT_D24S8, d <= 24 && s <= 8},   {D3DFMT_D24X4S4, d <= 24 && s <= 4},
        {D3DFMT_D16, d <= 16 && s == 0},     {D3DFMT_D15S1, d <= 15 && s <= 1},
    };
    for (const auto& candidate : candidates)
    {
        if (!candidate.allowed)
            continue;
        if (SUCCEEDED(m_RenderDevice.GetD3D()->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                                 D3DRTYPE_SURFACE, candidate.format)) &&
            SUCCEEDED(m_RenderDevice.GetD3D()->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat,
                                                                      candidate.format)))
        {
            *out = candidate.format;
            return true;
        }
    }
    return false;
}

// The refresh rate is not compared. A result of 0 means either a match at the first mode or no
// match at all, and the caller cannot tell the two apart.
UINT CD3DApplication::FindModeIndex(UINT adapterEntry, D3DDISPLAYMODE mode)
{
    const AdapterEntry& entry = Displays().Adapter(adapterEntry);
    for (DWORD d = 0; d < entry.NumDevices; ++d)
    {
        const DeviceEntry& device = entry.Devices[d];
        for (DWORD m = 0; m < device.NumModes; ++m)
        {
            const ModeEntry& candidate = device.Modes[m];
            if (candidate.Width == mode.Width && candidate.Height == mode.Height && candidate.Format == mode.Format)
                return m;
        }
    }
    return 0;
}

// --- Monitor table -----------------------------------------------------------------------

DisplayDeviceQueries SetDisplayDeviceQueries(const DisplayDeviceQueries* queries)
{
    // Returned by value so that the caller can pass it back later to restore the earlier calls.
    // The new table is copied as well and need not outlive this call.
    const DisplayDeviceQueries old = g_Display;
    g_Display = queries ? *queries : SystemQueries;
    return old;
}

void CD3DApplication::EnumerateMonitors()
{
    Displays().SetMonitorCount(0);
    DISPLAY_DEVICEA display;
    ZeroMemory(&display, sizeof(display));
    display.cb = sizeof(display);
    // The index i counts display devices, including those skipped below, so it can run ahead of
    // the monitor count.
    for (DWORD i = 0;
         Displays().GetMonitorCount() < MaxMonitors && g_Display.enumDisplayDevices(nullptr, i, &display, 0); ++i)
    {
        if (!(display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER))
        {
            DISPLAY_DEVICEA monitorDevice;
            ZeroMemory(&monitorDevice, sizeof(monitorDevice));
            monitorDevice.cb = sizeof(monitorDevice);
            // Asks for the first monitor on this display. The result is not checked: the structure
            // was cleared, so a query that writes nothing leaves an empty MonitorString.
            g_Display.enumDisplayDevices(display.DeviceName, 0, &monitorDevice, 0);

            // Filled in place before it is known whether the display is attached. The count rises
            // only at the end; otherwise the slot is cleared again for the next display.
            MonitorEntry& monitor = Displays().Monitor(Displays().GetMonitorCount());
            ZeroMemory(&monitor, sizeof(monitor));
            lstrcpynA(monitor.AdapterString, display.DeviceString, sizeof(monitor.AdapterString));
            lstrcpynA(monitor.MonitorString, monitorDevice.DeviceString, sizeof(monitor.MonitorString));
            // Stays -1 when no adapter entry has the same device name.
            monitor.Adapter = -1;
            for (DWORD a = 0; a < Displays().GetAdapterCount(); ++a)
            {
                if (std::strcmp(Displays().Adapter(a).Identifier.DeviceName, display.DeviceName) == 0)
                {
                    monitor.Adapter = static_cast<int>(a);
                    break;
                }
            }

            DEVMODEA settings;
            ZeroMemory(&settings, sizeof(settings));
            settings.dmSize = sizeof(settings);
            if ((display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) &&
                g_Display.enumDisplaySettings(display.DeviceName, ENUM_CURRENT_SETTINGS, &settings))
            {
                RECT& rect = monitor.Rect;
                // The primary monitor is the origin of the virtual desktop, and the others are
                // placed relative to it, possibly at negative positions. A 1280x1024 monitor at x
                // 1920, y 0 gets left 1920, right 3200 and bottom 1024.
                if (display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
                {
                    rect.left = 0;
                    rect.top = 0;
                }
                else
                {
                    rect.left = settings.dmPosition.x;
                    rect.top = settings.dmPosition.y;
                }
                rect.right = rect.left + static_cast<LONG>(settings.dmPelsWidth);
                rect.bottom = rect.top + static_cast<LONG>(settings.dmPelsHeight);
                // Gives null when no monitor meets the rectangle, rather than the nearest one.
                monitor.hMonitor = g_Display.monitorFromRect(&rect, MONITOR_DEFAULTTONULL);
                monitor.RefreshRate = settings.dmDisplayFrequency;
                LogPrintf(g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n",
                          static_cast<unsigned>(Displays().GetMonitorCount()), static_cast<int>(rect.left),
                          static_cast<int>(rect.right), static_cast<int>(rect.top), static_cast<int>(rect.bottom),
                          static_cast<unsigned>(monitor.RefreshRate));
                Displays().SetMonitorCount(Displays().GetMonitorCount() + 1);
            }
            else
                ZeroMemory(&monitor, sizeof(monitor));
        }
        // The size field has to be set before each query, and clearing keeps the last display's
        // strings out of the next entry.
        ZeroMemory(&display, sizeof(display));
        display.cb = sizeof(display);
    }
}
