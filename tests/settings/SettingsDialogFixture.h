// What the settings-dialog tests share: HKLM and HKCU redirected to scratch
// keys, made-up adapters behind the test Direct3D wrapper, made-up monitors,
// a recording message box and a stand-in player window, and the dialog
// itself created from its real template.
#pragma once
#include "settings/SettingsDlg.h"
#include "settings/SettingsMessageBox.h"
#include "settings/SettingsPlatform.h"
#include "settings/SettingsResources.h"

#include "Engine/Utils/Translation.h"
#include "support/Direct3DWrapper.h"
#include "support/RegistryRedirect.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SettingsTest
{
// Path below HKEY_LOCAL_MACHINE. SaveOrFail, Store and Stored share it, so a test reads back
// exactly the key that the dialog loads and saves.
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";
const char* const kMakerKey = "Software\\Brindlecor";
const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A made-up monitor behind a made-up handle.
struct FakeMonitor
{
    std::string device;     // "\\.\DISPLAY1"
    std::string deviceName; // the monitor device's description
    RECT rect;
};

// One instance serves the whole process because the platform hooks are plain function pointers and
// cannot carry a fixture pointer; they look up their answers here through Current(). SetUp
// replaces everything except reloadMessage.
struct State
{
    // The fixture's own reference, taken in SetUp and given back in TearDown.
    Direct3DWrapper* wrapper = nullptr;
    bool noDirect3D = false;
    // Keyed by the made-up handle. SetAdapters overwrites entries but does not remove them, so a
    // later call with fewer adapters leaves the extra monitors known until the next SetUp.
    std::map<HMONITOR, FakeMonitor> monitors;
    // In bytes; zero makes FakeWmiMemory fail, which sends the caller on to DirectDraw.
    DWORD wmiMemory = 0;
    HMONITOR wmiMonitorAsked = nullptr;
    bool directDrawAnswers = false;
    DWORD directDrawMemory = 0;
    bool failSave = false;
    std::vector<std::string> boxes;
    // Registered once per suite, so SetUp has to carry it over when it resets the rest.
    UINT reloadMessage = 0;
    int reloadsReceived = 0;
};
// A static inside an inline function is a single object even when several source files include
// this header.
inline State& Current()
{
    static State state;
    return state;
}

// Stands in for Direct3DCreate9, whose caller owns the returned reference. Hence the AddRef:
// without it the caller's Release would use up the fixture's reference.
inline IDirect3D9* WINAPI CreateWrapped(UINT)
{
    State& state = Current();
    if (state.noDirect3D || !state.wrapper)
        return nullptr;
    state.wrapper->AddRef();
    return state.wrapper;
}

// Answers for handles in the monitor table and passes other handles on to Windows.
inline BOOL WINAPI FakeMonitorInfo(HMONITOR monitor, LPMONITORINFO info)
{
    auto found = Current().monitors.find(monitor);
    if (found == Current().monitors.end())
        return GetMonitorInfoA(monitor, info);
    info->rcMonitor = found->second.rect;
    info->rcWork = found->second.rect;
    info->dwFlags = 0;
    // The caller announces through cbSize whether szDevice exists. Writing it into a plain
    // MONITORINFO would run past the end of the caller's structure.
    if (info->cbSize >= sizeof(MONITORINFOEXA))
        lstrcpynA(reinterpret_cast<MONITORINFOEXA*>(info)->szDevice, found->second.device.c_str(), CCHDEVICENAME);
    return TRUE;
}

// Gives a made-up display one monitor at index 0 and ends the enumeration at index 1. A null
// device, which asks for the adapters themselves, goes to Windows.
inline BOOL WINAPI FakeDisplayDevices(LPCSTR device, DWORD index, PDISPLAY_DEVICEA display, DWORD flags)
{
    for (const auto& entry : Current().monitors)
    {
        if (device && entry.second.device == device)
        {
            if (index != 0)
                return FALSE;
            lstrcpynA(display->DeviceName, (entry.second.device + "\\Monitor0").c_str(), 32);
            lstrcpynA(display->DeviceString, entry.second.deviceName.c_str(), 128);
            // The second segment, TST0001, is the hardware id that a WMI instance name must share
            // for its friendly name to be used.
            lstrcpynA(display->DeviceID, "MONITOR\\TST0001\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000", 128);
            display->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
            return TRUE;
        }
    }
    return EnumDisplayDevicesA(device, index, display, flags);
}

// Reports failure, so monitor names come from the device description unless a test installs
// another query.
inline bool NoWmiMonitors(std::vector<WmiMonitorRecord>&)
{
    return false;
}

inline HRESULT FakeWmiMemory(HMONITOR monitor, DWORD* memory)
{
    // Noted before the answer is worked out, so a test can see which monitor was asked even when
    // the call fails.
    Current().wmiMonitorAsked = monitor;
    *memory = Current().wmiMemory;
    return *memory ? S_OK : E_FAIL;
}

inline bool FakeDirectDraw(DWORD& total)
{
    total = Current().directDrawMemory;
    return Current().directDrawAnswers;
}

// With failSave set it returns before the registry is touched, so the key keeps its old contents.
inline bool SaveOrFail(const Node& tree)
{
    if (Current().failSave)
        return false;
    return tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kProductKey);
}

// Returns at once in place of a modal box, which would block the test. The entry reads caption,
// text and type joined by bars, the type in decimal.
inline int RecordBox(HWND, const char* text, const char* caption, UINT type)
{
    Current().boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(type));
    return IDOK;
}

inline LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The zero check matters because an unregistered reloadMessage is 0, which is also the value
    // of WM_NULL.
    if (message == Current().reloadMessage && message != 0)
    {
        ++Current().reloadsReceived;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Handles what is queued and returns without waiting. Posted messages, such as the reload notice,
// take effect only after this call.
inline void Pump()
{
    MSG message = {};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        // Dropped instead of ending the loop, so messages queued behind it are still delivered.
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// An adapter of the test: a copy of the real one with the given desktop and modes.
inline MadeUpAdapter Adapter(Direct3DWrapper* wrapper, UINT width, UINT height,
                             const std::vector<D3DDISPLAYMODE>& modes = {})
{
    // Starting from the real adapter 0 keeps its remaining capabilities and identifier; a test
    // overrides just what it is about.
    MadeUpAdapter adapter = wrapper->CopyOfReal(0);
    adapter.DesktopMode.Width = width;
    adapter.DesktopMode.Height = height;
    adapter.DesktopMode.Format = D3DFMT_X8R8G8B8;
    adapter.Modes = modes;
    if (modes.empty())
        adapter.Modes.push_back(adapter.DesktopMode);
    // A group of one keeps the multi-monitor items out of the monitor list; tests that want them
    // raise this.
    adapter.Caps.NumberOfAdaptersInGroup = 1;
    adapter.NonMaskableLevels = 1;
    return adapter;
}

inline D3DDISPLAYMODE Mode(UINT width, UINT height, UINT refresh = 60, D3DFORMAT format = D3DFMT_X8R8G8B8)
{
    D3DDISPLAYMODE mode = {width, height, refresh, format};
    return mode;
}

// SetUp installs the fakes and TearDown removes them. In between a test describes adapters and
// stored values first and calls Open last, because the dialog reads both while it is being
// created.
class SettingsDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The templates contain trackbars and a list view. Dialog creation fails if a control's
        // window class is not registered.
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        // Windows gives the same number to everyone who registers the same string, so the window
        // procedure here recognises what the dialog posts.
        Current().reloadMessage = RegisterWindowMessageA("BrindlecorReloadRegInfoMessage");
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &PlayerWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Direct3D Window";
        RegisterClassA(&windowClass);
        // Before any redirection: Wine's Direct3D reads its configuration
        // from the registry when the object is created.
        if (!RealDirect3D())
            RealDirect3D() = Direct3DCreate9(D3D_SDK_VERSION);
    }
    // Created once and kept across tests; each test wraps it in a new Direct3DWrapper.
    static IDirect3D9*& RealDirect3D()
    {
        static IDirect3D9* real = nullptr;
        return real;
    }

    void SetUp() override
    {
        ASSERT_NE(RealDirect3D(), nullptr);
        m_Machine.reset(new RegistryRedirect("SettingsDialog"));
        // Made while HKCU is still the real one. It becomes the target of HKCU only if the test
        // calls RedirectUser.
        RegCreateKeyExA(HKEY_CURRENT_USER, UserScratch().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_User,
                        nullptr);
        // No hit leaves the test unless a test asks for one.
        m_Machine->SetString(kMakerKey, "DisableAnalytics", "");

        State& state = Current();
        const UINT reloadMessage = state.reloadMessage;
        state = State();
        state.reloadMessage = reloadMessage;
        ASSERT_NE(RealDirect3D(), nullptr);
        state.wrapper = new Direct3DWrapper(RealDirect3D());
        SettingsPlatform& platform = GetSettingsPlatform();
        platform.direct3DCreate9 = &CreateWrapped;
        platform.getMonitorInfo = &FakeMonitorInfo;
        platform.enumDisplayDevices = &FakeDisplayDevices;
        platform.queryWmiMonitors = &NoWmiMonitors;
        platform.videoMemoryByWmi = &FakeWmiMemory;
        platform.directDrawVideoMemory = &FakeDirectDraw;
        platform.saveSettingsTree = &SaveOrFail;
        m_PreviousBox = SetSettingsMessageBoxFunction(&RecordBox);
        g_Languages.SelectLanguage("en");
    }

    // The dialog goes first, while the fakes it may call are still installed, and Pump then
    // delivers what it left behind. Only afterwards are the hooks and the wrapper taken away.
    void TearDown() override
    {
        m_Dialog.reset();
        Pump();
        ResetSettingsPlatform();
        SetSettingsMessageBoxFunction(m_PreviousBox);
        if (Current().wrapper)
            Current().wrapper->Release();
        Current().wrapper = nullptr;
        if (m_PlayerWindow)
            DestroyWindow(m_PlayerWindow);
        // Null restores the normal mapping and does no harm if RedirectUser was not called. It
        // must precede the deletion below, whose path is relative to the real HKCU.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(m_User);
        m_Machine.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, UserScratch().c_str());
        g_Languages.SelectLanguage("en");
    }

    // The process id keeps test programs that run at the same time out of one another's keys.
    static std::string UserScratch()
    {
        return "Software\\ThornwickTests\\SettingsDialogUser-" + std::to_string(GetCurrentProcessId());
    }

    // HKCU to its own scratch key (the Run value of the start-up box).
    void RedirectUser() { RegOverridePredefKey(HKEY_CURRENT_USER, m_User); }

    // Made-up adapters; a monitor handle and name per adapter when asked.
    void SetAdapters(std::vector<MadeUpAdapter> adapters, bool withMonitors = true)
    {
        if (withMonitors)
        {
            for (size_t i = 0; i < adapters.size(); ++i)
            {
                // Numbers that are only looked up in the table: adapter 0 gets 0x7100, adapter 1
                // gets 0x7101.
                HMONITOR handle = reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(0x7100 + i));
                adapters[i].Monitor = handle;
                // Desktops stand 4000 apart and so do not overlap at the sizes used; the third one
                // starts at 8000.
                const LONG left = static_cast<LONG>(i) * 4000;
                Current().monitors[handle] = FakeMonitor{
                    "\\\\.\\DISPLAY" + std::to_string(i + 1), std::string(1, static_cast<char>('A' + i)),
                    RECT{left, 0, left + static_cast<LONG>(adapters[i].DesktopMode.Width),
                         static_cast<LONG>(adapters[i].DesktopMode.Height)}};
            }
        }
        Current().wrapper->SetAdapters(adapters);
    }

    void Store(const char* name, const std::string& text) { m_Machine->SetString(kProductKey, name, text); }
    // The stored text carries a type prefix, 2 for an integer: 50 is kept as "2: 50". Text values
    // such as the language use 3.
    void StoreInt(const char* name, int value) { Store(name, "2: " + std::to_string(value)); }
    std::string Stored(const char* name)
    {
        std::string text;
        return m_Machine->GetString(kProductKey, name, text) ? text : std::string("<missing>");
    }

    // Replaces the dialog of an earlier Open, so a reference returned before is no longer valid.
    // Stored values must be in place before the call.
    CSettingsDlg& Open()
    {
        m_Dialog.reset(new CSettingsDlg);
        HWND window = m_Dialog->Create(nullptr, IDD_SETTINGS);
        EXPECT_NE(window, nullptr);
        Pump();
        return *m_Dialog;
    }
    HWND Item(int id) { return GetDlgItem(m_Dialog->m_hWnd, id); }
    bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
    LRESULT Checked(int id) { return SendMessageA(Item(id), BM_GETCHECK, 0, 0); }
    // Id 0 stands for the dialog itself and gives its title.
    std::string Text(int id)
    {
        char text[512] = {};
        GetWindowTextA(id ? Item(id) : m_Dialog->m_hWnd, text, sizeof(text));
        return text;
    }
    std::vector<std::pair<std::string, LRESULT>> Items(int id)
    {
        std::vector<std::pair<std::string, LRESULT>> items;
        const LRESULT count = SendMessageA(Item(id), CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i)
        {
            char text[512] = {};
            SendMessageA(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            items.emplace_back(text, SendMessageA(Item(id), CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        }
        return items;
    }
    LRESULT Selected(int id) { return SendMessageA(Item(id), CB_GETCURSEL, 0, 0); }
    // Sends what a control would send to its parent. Needed after CB_SETCURSEL, which changes the
    // selection without notifying anyone.
    void Command(int id, WORD code)
    {
        SendMessageA(m_Dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Item(id)));
    }
    void Click(int id) { SendMessageA(Item(id), BM_CLICK, 0, 0); }
    // Its window class leads to PlayerWindowProc, which counts reload messages. The window is not
    // made visible.
    void ShowPlayerWindow()
    {
        m_PlayerWindow = CreateWindowA("Direct3D Window", "player", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
    }

    std::unique_ptr<RegistryRedirect> m_Machine;
    HKEY m_User = nullptr;
    std::unique_ptr<CSettingsDlg> m_Dialog;
    HWND m_PlayerWindow = nullptr;
    SettingsMessageBoxFunction m_PreviousBox = nullptr;
};

// Writes what the window shows (GDI capture of the screen) as a 24-bit BMP.
inline bool SaveWindowPicture(HWND window, const std::string& path)
{
    // Paints the window and its children now, since the picture is copied from the screen and
    // would otherwise show stale content.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
    Pump();
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height means rows run from bottom to top, the order a BMP file uses, so the bits
    // can be written unchanged.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    // BMP rows are padded to four bytes: a width of 101 needs 303 bytes and gets 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + size;
    bool written = false;
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE)
    {
        DWORD done = 0;
        // The writes are chained, so the first failure skips the rest and the function returns
        // false.
        written = WriteFile(out, &file, sizeof(file), &done, nullptr) &&
                  WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &done, nullptr) &&
                  WriteFile(out, bits, size, &done, nullptr);
        CloseHandle(out);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}
} // namespace SettingsTest
