// The settings dialog's hardware tables: adapters with their display modes
// and monitors, the lists filled from them, monitor names and video memory.
#include "SettingsDlg.h"

#include "SettingsPlatform.h"
#include "SettingsResources.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Translation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// strncpy writes no terminator when the source fills the room, so the last byte is set by hand:
// with size 4, "ABCDEF" becomes "ABC". The size must be at least 1, since size - 1 would wrap
// around at 0.
void CopyText(char* target, size_t size, const char* source)
{
    strncpy(target, source, size - 1);
    target[size - 1] = '\0';
}
} // namespace

// --- Enumeration -------------------------------------------------------------------------

HRESULT CSettingsDlg::EnumerateAdaptersAndSendPing()
{
    // For each adapter the modes are collected first, then the pixel formats are tested, then the
    // modes whose format passed become the device's entries, and last the monitor is described.
    // Entries are appended at m_NumAdapters and m_NumMonitors.
    SettingsPlatform& platform = GetSettingsPlatform();
    IDirect3D9* direct3D = platform.direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3D)
        return E_FAIL;
    // These are the first adapter's capabilities; FillMonitorList reads the number of adapters in
    // its group from them.
    direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);

    // Adapters and monitors fill their tables in pairs, and the monitor table
    // is the shorter one.
    for (UINT ordinal = 0; ordinal < direct3D->GetAdapterCount() && m_NumAdapters < MaxMonitors; ++ordinal)
    {
        // The slot counts as used only when m_NumAdapters is raised at the end of the pass. An
        // adapter skipped before that leaves the slot to the next one, which clears it again.
        AdapterEntry& adapter = m_Adapters[m_NumAdapters];
        ZeroMemory(&adapter, sizeof(adapter));
        direct3D->GetAdapterIdentifier(ordinal, 0, &adapter.Identifier);
        direct3D->GetAdapterDisplayMode(ordinal, &adapter.DesktopMode);

        D3DFORMAT formats[MaxFormats];
        UINT numFormats = 0;
        // The desktop's format goes in first, so index 0 of the format tables below stands for it.
        formats[numFormats++] = adapter.DesktopMode.Format;
        D3DDISPLAYMODE modes[MaxEnumeratedModes];
        UINT numModes = 0;

        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        {
            // The 16-bit format is tried only when the 32-bit one gave no usable mode.
            if (numModes > 0)
                break;
            const UINT count = direct3D->GetAdapterModeCount(ordinal, format);
            for (UINT i = 0; i < count; ++i)
            {
                D3DDISPLAYMODE mode = {};
                if (FAILED(direct3D->EnumAdapterModes(ordinal, format, i, &mode)))
                    continue;
                if (mode.Width < 640 || mode.Height < 480)
                    continue;
                bool known = false;
                // The driver lists a size once per refresh rate. The rate is ignored in the
                // comparison and stored as 0, so 1024 x 768 at 60 Hz and at 75 Hz become one mode.
                for (UINT k = 0; k < numModes && !known; ++k)
                    known = modes[k].Width == mode.Width && modes[k].Height == mode.Height &&
                            modes[k].Format == mode.Format;
                // Beyond the table's room the first modes are kept.
                if (known || numModes == MaxEnumeratedModes)
                    continue;
                mode.RefreshRate = 0;
                modes[numModes++] = mode;
                bool listed = false;
                // A format is listed once, so a mode later matches one slot at most and is not
                // entered twice.
                for (UINT f = 0; f < numFormats && !listed; ++f)
                    listed = formats[f] == mode.Format;
                if (!listed && numFormats < MaxFormats)
                    formats[numFormats++] = mode.Format;
            }
        }
        // The sort puts the largest modes first. That order passes into the device's table and
        // from there into the dialog's list, and when MaxModes cuts the table the smallest modes
        // are lost.
        qsort(modes, numModes, sizeof(D3DDISPLAYMODE), &CompareDisplayModes);

        // The adapter was cleared above, so this is slot 0; the lists read the modes from
        // Devices[0].
        DeviceEntry& device = adapter.Devices[adapter.NumDevices];
        device.DeviceType = D3DDEVTYPE_HAL;
        direct3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.Caps);
        device.Description = "HAL";
        device.NumModes = 0;
        device.CurrentMode = 0;
        device.CanDoWindowed = FALSE;
        device.Windowed = FALSE;
        device.MultiSampleType = D3DMULTISAMPLE_NONE;

        bool confirmed[MaxFormats] = {};
        DWORD behavior[MaxFormats] = {};
        D3DFORMAT depthStencil[MaxFormats] = {};
        for (UINT f = 0; f < numFormats; ++f)
        {
            depthStencil[f] = D3DFMT_UNKNOWN;
            if (FAILED(direct3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, formats[f], formats[f], FALSE)))
                continue;
            // Hardware vertex processing is tried first. Software processing follows when the
            // device lacks hardware transform and lighting or ConfirmDevice rejects it.
            if (device.Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            {
                behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                confirmed[f] = SUCCEEDED(ConfirmDevice(device.Caps, behavior[f], formats[f]));
            }
            if (!confirmed[f])
            {
                behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                confirmed[f] = SUCCEEDED(ConfirmDevice(device.Caps, behavior[f], formats[f]));
            }
            // A format that passed the device test is still dropped when no depth buffer fits it,
            // so the modes stored below come with a depth format.
            if (confirmed[f] &&
                !FindDepthStencilFormat(direct3D, ordinal, D3DDEVTYPE_HAL, formats[f], depthStencil[f]))
                confirmed[f] = false;
        }

        for (UINT m = 0; m < numModes; ++m)
        {
            for (UINT f = 0; f < numFormats; ++f)
            {
                // A mode takes over the behavior flags and depth format found for its pixel
                // format. Modes whose format failed are left out.
                if (modes[m].Format != formats[f] || !confirmed[f] || device.NumModes == MaxModes)
                    continue;
                ModeEntry& entry = device.Modes[device.NumModes++];
                entry.Width = modes[m].Width;
                entry.Height = modes[m].Height;
                entry.Format = modes[m].Format;
                entry.BehaviorFlags = behavior[f];
                entry.DepthStencilFormat = depthStencil[f];
            }
        }
        // A window is drawn on the desktop, so windowed use depends on the desktop format at index
        // 0.
        if (confirmed[0])
        {
            device.CanDoWindowed = TRUE;
            device.Windowed = TRUE;
        }

        if (device.NumModes > 0)
        {
            // The device is counted before the search because FindVideoModeIndex looks only at
            // counted devices.
            adapter.NumDevices++;
            D3DDISPLAYMODE wanted = {};
            wanted.Width = static_cast<UINT>(GetInt("ModeWidth"));
            wanted.Height = static_cast<UINT>(GetInt("ModeHeight"));
            wanted.Format = static_cast<D3DFORMAT>(GetInt("ModeFormat"));
            // "CurMonitor" names an adapter ordinal: this entry's own, or one
            // taken before it (an adapter still to come has no entry yet).
            const int chosen = GetInt("CurMonitor");
            const int entry = (chosen >= 0 && static_cast<UINT>(chosen) == ordinal) ? static_cast<int>(m_NumAdapters)
                                                                                     : MonitorOfAdapter(chosen);
            device.CurrentMode = FindVideoModeIndex(entry, wanted);
        }
        // An adapter without usable modes gets no entry, so entry and ordinal can differ: if
        // ordinal 1 of three is skipped, entry 1 holds ordinal 2. Hence the ordinal is stored with
        // the entry, and MonitorOfAdapter and AdapterOfMonitor convert between the two.
        if (adapter.NumDevices == 0)
            continue;

        adapter.Ordinal = ordinal;
        MONITORINFOEXA info = {};
        // The size tells Windows that this is the extended structure, the one with the device name
        // in szDevice.
        info.cbSize = sizeof(info);
        const HMONITOR handle = direct3D->GetAdapterMonitor(ordinal);
        platform.getMonitorInfo(handle, &info);
        MonitorEntry& monitor = m_Monitors[m_NumMonitors];
        ZeroMemory(&monitor, sizeof(monitor));
        CopyText(monitor.AdapterDescription, sizeof(monitor.AdapterDescription), adapter.Identifier.Description);
        // The device name is stored first as a fallback and stays when the loop below finds no
        // attached monitor.
        CopyText(monitor.DisplayName, sizeof(monitor.DisplayName), info.szDevice);
        DISPLAY_DEVICEA display = {};
        display.cb = sizeof(display);
        // Given the adapter's device name, the call lists its monitors one by one. The first one
        // flagged as attached supplies the name: the friendly one if found, else the device
        // string.
        for (DWORD i = 0; platform.enumDisplayDevices(info.szDevice, i, &display, 0); ++i)
        {
            if (display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)
            {
                const std::string friendly = GetMonitorFriendlyName(display);
                CopyText(monitor.DisplayName, sizeof(monitor.DisplayName),
                         friendly.empty() ? display.DeviceString : friendly.c_str());
                break;
            }
            // The structure was overwritten by the last call, so it is cleared and its size set
            // again before the next.
            ZeroMemory(&display, sizeof(display));
            display.cb = sizeof(display);
        }
        monitor.Monitor = handle;
        monitor.Rect = info.rcMonitor;
        monitor.AdapterIndex = -1;
        // Both counters rise together, so m_Monitors[i] and m_Adapters[i] describe the same
        // output. The lists below use one index for both tables.
        m_NumMonitors++;
        m_NumAdapters++;
    }

    if (m_NumAdapters == 0)
    {
        direct3D->Release();
        return E_FAIL;
    }
    direct3D->Release();
    // The setting stores an ordinal and not a table index, so the first entry's own ordinal is
    // written; it need not be 0 if earlier adapters were skipped.
    if (CurrentMonitor() < 0)
        SetInt("CurMonitor", static_cast<int>(m_Adapters[0].Ordinal));
    SendUsagePing();
    return S_OK;
}

bool FindDepthStencilFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                            D3DFORMAT& depthStencilFormat)
{
    // The formats are tried in order of preference, 32 bits of depth first and 16 last. One has to
    // exist on the adapter and also work together with the render target's format. If none does,
    // depthStencilFormat is left untouched.
    for (D3DFORMAT candidate : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16})
    {
        if (SUCCEEDED(direct3D->CheckDeviceFormat(adapter, deviceType, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                                  D3DRTYPE_SURFACE, candidate)) &&
            SUCCEEDED(direct3D->CheckDepthStencilMatch(adapter, deviceType, displayFormat, displayFormat, candidate)))
        {
            depthStencilFormat = candidate;
            return true;
        }
    }
    return false;
}

// Order for qsort: width falling, then height falling, then format number rising. So 1920 x 1080
// comes before 1280 x 1024, and that before 1280 x 720.
int CompareDisplayModes(const void* a, const void* b)
{
    const D3DDISPLAYMODE& first = *static_cast<const D3DDISPLAYMODE*>(a);
    const D3DDISPLAYMODE& second = *static_cast<const D3DDISPLAYMODE*>(b);
    if (first.Width != second.Width)
        return first.Width > second.Width ? -1 : 1;
    if (first.Height != second.Height)
        return first.Height > second.Height ? -1 : 1;
    const int firstFormat = static_cast<int>(first.Format);
    const int secondFormat = static_cast<int>(second.Format);
    if (firstFormat != secondFormat)
        return firstFormat < secondFormat ? -1 : 1;
    return 0;
}

// Any number outside the table, negative ones included, finds nothing.
UINT CSettingsDlg::FindVideoModeIndex(int monitor, const D3DDISPLAYMODE& mode) const
{
    // The bound is the table's size and not m_NumAdapters, because the enumeration searches the
    // entry it is still filling before that entry is counted.
    if (monitor < 0 || static_cast<UINT>(monitor) >= MaxAdapters)
        return 0;
    const AdapterEntry& adapter = m_Adapters[monitor];
    for (UINT d = 0; d < adapter.NumDevices && d < 5; ++d)
    {
        const DeviceEntry& device = adapter.Devices[d];
        for (UINT i = 0; i < device.NumModes && i < MaxModes; ++i)
        {
            const ModeEntry& entry = device.Modes[i];
            if (entry.Width == mode.Width && entry.Height == mode.Height && entry.Format == mode.Format)
                return i;
        }
    }
    // 0 is also the index of the first mode, so a caller cannot tell "not found" from it. A wanted
    // mode that is gone thus falls back to the largest one.
    return 0;
}

int CSettingsDlg::MonitorOfAdapter(int ordinal) const
{
    // The sign is tested before the cast, as -1 would otherwise turn into a huge unsigned number.
    // The result is -1 when no entry has the ordinal.
    for (UINT i = 0; i < m_NumAdapters && i < MaxAdapters; ++i)
        if (ordinal >= 0 && m_Adapters[i].Ordinal == static_cast<UINT>(ordinal))
            return static_cast<int>(i);
    return -1;
}

int CSettingsDlg::AdapterOfMonitor(int monitor) const
{
    // The reverse of MonitorOfAdapter. A number without a filled entry is handed back unchanged.
    return IsMonitorFilled(monitor) ? static_cast<int>(m_Adapters[monitor].Ordinal) : monitor;
}

// --- Monitor names -----------------------------------------------------------------------

std::wstring SplitInstanceName(const std::wstring& text)
{
    // Returns the part between the first two backslashes: "DISPLAY\ABC1234\5&1" gives "ABC1234".
    // Without a second backslash the rest of the text is taken, without a first one the result is
    // empty.
    const size_t first = text.find(L'\\');
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t second = text.find(L'\\', first + 1);
    return text.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
}

std::string MatchMonitorFriendlyName(const std::wstring& deviceId, const std::vector<WmiMonitorRecord>& records)
{
    // The device ID and the WMI instance name differ in their outer parts but share the middle
    // one, so only that is compared.
    const std::wstring key = SplitInstanceName(deviceId);
    std::string name;
    for (const WmiMonitorRecord& record : records)
    {
        const std::wstring instance = SplitInstanceName(record.InstanceName);
        // The test for an empty part keeps two texts without a backslash from counting as a match.
        if (instance.empty() || instance != key)
            continue;
        const size_t length = record.UserFriendlyNameLength;
        // A matching record without a name is passed over, so it does not wipe out a name found
        // earlier.
        if (length == 0 || !record.HasUserFriendlyName)
            continue;
        // At most the numbers the array holds, and at most 63 characters.
        std::string found;
        for (size_t i = 0; i < length && i < record.UserFriendlyName.size() && i < 63; ++i)
        {
            // The array holds one character per number, of which the low byte is kept. A zero ends
            // the name early even if the stated length is greater.
            const char c = static_cast<char>(record.UserFriendlyName[i] & 0xFF);
            if (c == '\0')
                break;
            found += c;
        }
        // The search goes on after a match, so with several matching records the last one that has
        // a name decides.
        name = found;
    }
    return name;
}

std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& device)
{
    // As many wide characters as DeviceID has bytes are enough, since the conversion does not
    // yield more characters than it reads bytes. The last one is set to NUL in case the conversion
    // failed to end the text.
    wchar_t deviceId[sizeof(device.DeviceID)] = {};
    MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, static_cast<int>(sizeof(device.DeviceID)));
    deviceId[sizeof(device.DeviceID) - 1] = L'\0';
    std::vector<WmiMonitorRecord> records;
    // An empty result makes the enumeration use the device string instead.
    if (!GetSettingsPlatform().queryWmiMonitors(records))
        return std::string();
    return MatchMonitorFriendlyName(deviceId, records);
}

// --- Video memory ------------------------------------------------------------------------

DWORD GetVideoMemorySize()
{
    SettingsPlatform& platform = GetSettingsPlatform();
    if (IDirect3D9* direct3D = platform.direct3DCreate9(D3D_SDK_VERSION))
    {
        // "CurMonitor" as the registry holds it: "2: n".
        UINT monitor = 0;
        std::string text;
        // Reading starts behind the first two characters: "2: 1" leaves " 1", and atoi skips the
        // space and gives 1. The length test keeps the pointer inside the text.
        if (ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsProductKey, "CurMonitor", text, true) == 0 &&
            text.size() >= 2)
            monitor = static_cast<UINT>(atoi(text.c_str() + 2));
        // A stored ordinal past the last adapter falls back to the first, for example 3 on a
        // system with two. A negative number becomes huge in the cast and ends up there too.
        if (monitor > direct3D->GetAdapterCount() - 1)
            monitor = 0;
        DWORD bytes = 0;
        // The result of the call is not looked at; bytes starts at 0, and a value still 0
        // afterwards means that no size was found.
        platform.videoMemoryByWmi(direct3D->GetAdapterMonitor(monitor), &bytes);
        direct3D->Release();
        if (bytes != 0)
            return bytes;
    }
    // DirectDraw is asked when Direct3D could not be created or WMI gave no size. If that fails
    // too, the answer is 0.
    DWORD total = 0;
    return platform.directDrawVideoMemory(total) ? total : 0;
}

// --- Lists -------------------------------------------------------------------------------

void CSettingsDlg::FillMonitorList()
{
    SendMessageA(m_hMonitor, CB_RESETCONTENT, 0, 0);
    SendMessageA(m_hBlankScreens, BM_SETCHECK, static_cast<WPARAM>(GetInt("ShowBlackScreens")), 0);
    EnableWindow(m_hBlankScreens, m_NumMonitors > 1);
    EnableWindow(m_hMonitor, m_NumMonitors > 1);

    const int current = CurrentMonitor();
    for (UINT i = 0; i < m_NumMonitors; ++i)
    {
        if (m_Adapters[i].Devices[0].NumModes < 1)
            continue;
        const LRESULT item = SendMessageA(m_hMonitor, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_Monitors[i].DisplayName));
        // The entry number is stored with the item, because skipped adapters make the position in
        // the list differ from the index in the tables.
        SendMessageA(m_hMonitor, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
        if (static_cast<int>(i) == current)
            SendMessageA(m_hMonitor, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    }

    if (m_NumMonitors > 1 && m_Caps.NumberOfAdaptersInGroup > 1)
    {
        // The count is taken before the loop adds its own items, so the master items are built
        // from the plain monitors and not from each other.
        const LRESULT count = SendMessageA(m_hMonitor, CB_GETCOUNT, 0, 0);
        for (LRESULT j = 0; j < count; ++j)
        {
            const LRESULT data = SendMessageA(m_hMonitor, CB_GETITEMDATA, static_cast<WPARAM>(j), 0);
            // This also catches the -1 that the combo box returns on an error, before the number
            // is used as an index.
            if (data < 0 || static_cast<UINT>(data) >= m_NumMonitors)
                continue;
            const std::string text = FormatString(TranslateString("Multi-monitor: %s master").c_str(),
                                                  m_Monitors[data].DisplayName);
            const LRESULT item = SendMessageA(m_hMonitor, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            // Adding 1000 marks the item as a multi-monitor choice while keeping the monitor
            // readable: entry 1 is stored as 1001.
            SendMessageA(m_hMonitor, CB_SETITEMDATA, static_cast<WPARAM>(item), 1000 + data);
            // In multi-monitor mode this selection replaces the plain one made in the first loop,
            // and the blank-screens box is disabled.
            if (GetInt("EnableMultiMonitorMode") != 0 && current == data)
            {
                SendMessageA(m_hMonitor, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
                EnableWindow(m_hBlankScreens, FALSE);
            }
        }
    }
}

void CSettingsDlg::FillVideoModeList()
{
    SendMessageA(m_hVideoMode, CB_RESETCONTENT, 0, 0);
    // The per-monitor values and Direct3D go by the adapter ordinal, the tables by the entry.
    const int adapter = GetInt("CurMonitor");
    const int monitor = MonitorOfAdapter(adapter);
    const int useDesktop = GetMonitorInt("UseDesktopRes", adapter);
    D3DDISPLAYMODE wanted = {};
    // The wanted mode comes from the stored settings or, with the desktop resolution in use, from
    // the adapter's present mode.
    if (useDesktop == 0)
    {
        wanted.Width = static_cast<UINT>(GetMonitorInt("ModeWidth", adapter));
        wanted.Height = static_cast<UINT>(GetMonitorInt("ModeHeight", adapter));
        wanted.Format = static_cast<D3DFORMAT>(GetMonitorInt("ModeFormat", adapter));
    }
    else if (IDirect3D9* direct3D = GetSettingsPlatform().direct3DCreate9(D3D_SDK_VERSION))
    {
        // A failed query leaves a mode of 0 x 0, which matches no entry, so the first mode is
        // selected.
        if (FAILED(direct3D->GetAdapterDisplayMode(static_cast<UINT>(adapter), &wanted)))
            ZeroMemory(&wanted, sizeof(wanted));
        direct3D->Release();
    }
    const UINT selected = FindVideoModeIndex(monitor, wanted);

    SendMessageA(m_hUseDesktop, BM_SETCHECK, static_cast<WPARAM>(useDesktop), 0);
    // The mode list can be changed only while the desktop resolution is not used, but it is filled
    // either way so that the present mode is visible.
    EnableWindow(m_hVideoMode, useDesktop == 0);
    if (!IsMonitorFilled(monitor))
        return;
    const DeviceEntry& device = m_Adapters[monitor].Devices[0];
    for (UINT i = 0; i < device.NumModes; ++i)
    {
        char text[64];
        wsprintfA(text, "%ld x %ld", static_cast<long>(device.Modes[i].Width),
                  static_cast<long>(device.Modes[i].Height));
        const LRESULT item = SendMessageA(m_hVideoMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The item carries its index in the device's mode table, so a choice can be traced back to
        // the entry whatever its place in the list.
        SendMessageA(m_hVideoMode, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
        if (i == selected)
            SendMessageA(m_hVideoMode, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    }
}

void CSettingsDlg::FillAntialiasingList()
{
    HWND check = GetDlgItem(m_hWnd, IDC_ANTIALIASING);
    HWND list = GetDlgItem(m_hWnd, IDC_AA_LEVEL);
    IDirect3D9* direct3D = GetSettingsPlatform().direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3D)
    {
        EnableWindow(check, FALSE);
        EnableWindow(list, FALSE);
        return;
    }
    const int adapter = GetInt("CurMonitor");
    const D3DFORMAT format = static_cast<D3DFORMAT>(GetMonitorInt("ModeFormat", adapter));
    DWORD levels = 0;
    // For the non-maskable type Direct3D returns the number of quality levels; the valid levels
    // run from 0 to that number minus 1.
    const HRESULT hr = direct3D->CheckDeviceMultiSampleType(static_cast<UINT>(adapter), D3DDEVTYPE_HAL, format, FALSE,
                                                            D3DMULTISAMPLE_NONMASKABLE, &levels);
    // The test for 0 also protects the clamp further down, whose upper limit would otherwise be
    // -1.
    if (SUCCEEDED(hr) && levels != 0)
    {
        EnableWindow(check, TRUE);
        EnableWindow(list, GetInt("EnableAntialiasing") != 0);
        SendMessageA(check, BM_SETCHECK, static_cast<WPARAM>(GetInt("EnableAntialiasing")), 0);
        // Levels are shown from 1 but stored from 0, so the item reading "1" stands for level 0
        // and its position is the stored number. With 4 levels, a stored 7 becomes 3 and shows as
        // "4".
        for (DWORD k = 1; k <= levels; ++k)
        {
            char text[32];
            wsprintfA(text, "%ld", static_cast<long>(k));
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        // A stored level the adapter does not offer shows, and is saved, as the nearest one it does.
        const int level = std::min(std::max(GetInt("AntialiasingQualityLevel"), 0), static_cast<int>(levels) - 1);
        if (level != GetInt("AntialiasingQualityLevel"))
            SetInt("AntialiasingQualityLevel", level);
        SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(level), 0);
    }
    else
    {
        EnableWindow(check, FALSE);
        EnableWindow(list, FALSE);
    }
    direct3D->Release();
}

void CSettingsDlg::FillAspectRatioList(HWND list)
{
    // The number beside a text is what the setting stores, and it is independent of the display
    // order: 21:9 has 5 and stands before "Autodetect" with 4. Changing a number would give saved
    // settings another meaning; the rows can be reordered freely.
    static const struct
    {
        const char* text;
        int value;
    } items[] = {
        {"5:4 (most LCDs 17-19\")", 0},         {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
        {"16:9 (widescreen LCDs)", 2},           {"16:10 (most widescreen LCDs)", 3},
        {"21:9 (ultra widescreen LCDs)", 5},     {"Autodetect", 4},
    };
    const int wanted = GetInt("MonitorAspectRatio");
    LRESULT selected = -1;
    LRESULT first = -1;
    for (const auto& entry : items)
    {
        const std::string text = TranslateString(entry.text);
        const LRESULT item = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(item), entry.value);
        // The first item's position is remembered as the fallback for a stored value that the
        // table does not have. The setting itself is not changed by this.
        if (first < 0)
            first = item;
        if (entry.value == wanted)
            selected = item;
    }
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(selected >= 0 ? selected : first), 0);
}
