// What the wallpaper mode asks of the shell and the system that a test must be
// able to steer: the desktop composition state and its switch, the system
// version the wallpaper host search goes by, process starts, the shell's
// open, and the desktop picture, its redraw and the background colour (whose
// changes the system announces to every program). Tests replace them;
// everything else calls the system directly.
#pragma once
#include <windows.h>

#include <string>

struct WallpaperShellCalls
{
    // DwmIsCompositionEnabled.
    HRESULT (*isCompositionEnabled)(BOOL* enabled);
    // The Desktop Window Manager's composition switch (dwmapi export 102):
    // 0 switches composition off, 1 on.
    HRESULT (*switchComposition)(UINT on);
    // The system's build number (RtlGetVersion); 0 when unknown.
    DWORD (*buildNumber)();
    // Windows 8 or newer (VerifyVersionInfo: 6.2, service pack 0).
    bool (*isWindows8OrLater)();
    // CreateProcessA without an application name, security attributes,
    // inherited handles or creation flags, in the current environment and
    // folder.
    BOOL (*createProcess)(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process);
    // ShellExecuteA with the verb "open", no parameters and no folder.
    HINSTANCE (*shellOpen)(HWND owner, const char* file, int show);
    // SystemParametersInfoA SPI_GETDESKWALLPAPER into a buffer of size characters.
    BOOL (*getDesktopWallpaper)(char* path, UINT size);
    // SystemParametersInfoA SPI_SETDESKWALLPAPER with SPIF_SENDCHANGE.
    BOOL (*setDesktopWallpaper)(const char* path);
    // GetSysColor(COLOR_BACKGROUND).
    COLORREF (*getBackgroundColor)();
    // SetSysColors of COLOR_BACKGROUND alone.
    BOOL (*setBackgroundColor)(COLORREF color);
    // InvalidateRect of every window (a null window), erasing the background.
    BOOL (*redrawDesktop)();
};

// Null puts the system's own back. Returns the calls that were installed.
WallpaperShellCalls SetWallpaperShellCalls(const WallpaperShellCalls* calls);
const WallpaperShellCalls& GetWallpaperShellCalls();

// The composition state as the wallpaper mode reads it: greater than 0 when
// on; 0 when off or unknown.
int GetCompositionState();

// Asks "Progman" ("Program Manager") to make its wallpaper worker window
// (message 0x52C, wParam 13, lParam 1, without a time-out); nothing without it.
void SendProgmanSpawnMessage();

// Starts a program shown normally through the call table and lets go of its
// handles, after logging "succeeded" or "failed (<error>)" to end the line the
// caller began; true when it started.
bool StartShownProcess(std::string commandLine);
