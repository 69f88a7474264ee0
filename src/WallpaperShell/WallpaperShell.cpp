// The wallpaper mode's replaceable shell and desktop calls, with the system's
// own behind them. Built into a small library of its own, so the settings
// program can put a desktop back through the same calls.
#include "Engine/WallpaperShell/WallpaperShell.h"

#include "Engine/Utils/Log.h"

#include <dwmapi.h>
#include <shellapi.h>

namespace
{
// Keeps one table of function pointers, g_ShellCalls, which starts as a copy of the system's calls
// and can be exchanged as a whole. GetCompositionState and StartShownProcess go through the table,
// so they follow a replacement; SendProgmanSpawnMessage talks to the window system directly.
const UINT kShellSpawnMessage = 0x52C;

// --- The system's own calls ---

HRESULT SystemIsCompositionEnabled(BOOL* enabled)
{
    return DwmIsCompositionEnabled(enabled);
}

HRESULT SystemSwitchComposition(UINT on)
{
    typedef HRESULT(WINAPI * SwitchFunction)(UINT);
    // Loaded on the first call and kept for the life of the process; a failed load is not tried
    // again. The function is looked up by ordinal, and E_FAIL is returned when it is not there.
    static HMODULE dwm = LoadLibraryA("dwmapi.dll");
    SwitchFunction function =
        dwm ? reinterpret_cast<SwitchFunction>(reinterpret_cast<void*>(GetProcAddress(dwm, MAKEINTRESOURCEA(102))))
            : nullptr;
    return function ? function(on) : E_FAIL;
}

DWORD SystemBuildNumber()
{
    // RtlGetVersion reports the real build, where GetVersionEx may answer according to the
    // program's manifest. A result of 0 means the build is unknown.
    typedef LONG(WINAPI * RtlGetVersionFunction)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    RtlGetVersionFunction function =
        ntdll ? reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    if (!function)
        return 0;
    OSVERSIONINFOW info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    return function(&info) == 0 ? info.dwBuildNumber : 0;
}

bool SystemIsWindows8OrLater()
{
    OSVERSIONINFOEXA info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    // Windows 8 is version 6.2. The fields are compared in order of weight, so 10.0 passes on its
    // major number although its minor one is below 2.
    info.dwMajorVersion = 6;
    info.dwMinorVersion = 2;
    info.wServicePackMajor = 0;
    DWORDLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoA(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition) != FALSE;
}

BOOL SystemCreateProcess(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process)
{
    // Without an application name the program is taken from the start of the command line, so a
    // path with spaces needs quotes.
    return CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, startup, process);
}

HINSTANCE SystemShellOpen(HWND owner, const char* file, int show)
{
    // The result is no real instance handle: a value above 32 means success.
    return ShellExecuteA(owner, "open", file, nullptr, nullptr, show);
}

BOOL SystemGetDesktopWallpaper(char* path, UINT size)
{
    return SystemParametersInfoA(SPI_GETDESKWALLPAPER, size, path, 0);
}

BOOL SystemSetDesktopWallpaper(const char* path)
{
    // Without SPIF_UPDATEINIFILE the change is announced to the windows but not written to the
    // user's profile.
    return SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path), SPIF_SENDCHANGE);
}

COLORREF SystemGetBackgroundColor()
{
    return GetSysColor(COLOR_BACKGROUND);
}

BOOL SystemSetBackgroundColor(COLORREF color)
{
    const INT element = COLOR_BACKGROUND;
    return SetSysColors(1, &element, &color);
}

BOOL SystemRedrawDesktop()
{
    // A null window makes Windows repaint all windows, not just the desktop.
    return InvalidateRect(nullptr, nullptr, TRUE);
}

// Filled by position, so the order must follow the members of WallpaperShellCalls.
const WallpaperShellCalls kSystemShellCalls = {
    SystemIsCompositionEnabled, SystemSwitchComposition,  SystemBuildNumber,         SystemIsWindows8OrLater,
    SystemCreateProcess,        SystemShellOpen,          SystemGetDesktopWallpaper, SystemSetDesktopWallpaper,
    SystemGetBackgroundColor,   SystemSetBackgroundColor, SystemRedrawDesktop};
WallpaperShellCalls g_ShellCalls = kSystemShellCalls;
} // namespace

WallpaperShellCalls SetWallpaperShellCalls(const WallpaperShellCalls* calls)
{
    const WallpaperShellCalls previous = g_ShellCalls;
    // The table is copied, so the caller's may go away afterwards. Its entries are called without
    // a null check. Passing the returned table back undoes the exchange.
    g_ShellCalls = calls ? *calls : kSystemShellCalls;
    return previous;
}

const WallpaperShellCalls& GetWallpaperShellCalls()
{
    // This is the live table: a reference kept by the caller shows later replacements too.
    return g_ShellCalls;
}

int GetCompositionState()
{
    BOOL enabled = FALSE;
    // A failed query counts as composition being off.
    if (FAILED(g_ShellCalls.isCompositionEnabled(&enabled)))
        return 0;
    return enabled ? 1 : 0;
}

void SendProgmanSpawnMessage()
{
    // SendMessageA returns only once Progman has handled the message. Without that window nothing
    // is sent.
    if (HWND progman = FindWindowA("Progman", "Program Manager"))
        SendMessageA(progman, kShellSpawnMessage, 13, 1);
}

bool StartShownProcess(std::string commandLine)
{
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process;
    // Zeroed so that the handle checks below skip CloseHandle when the call fails and fills
    // nothing in.
    ZeroMemory(&process, sizeof(process));
    // CreateProcessA may write into the command line.
    const bool started = g_ShellCalls.createProcess(&commandLine[0], &startup, &process) != FALSE;
    if (started)
        LogPrintf(g_Log, "succeeded\n");
    else
        LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
    // Closing the handles does not end the process; it runs on, and the result tells only that it
    // was created.
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    return started;
}
