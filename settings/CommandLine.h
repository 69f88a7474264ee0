// The screensaver switches that Windows and the scene player pass to the
// settings program.
#pragma once
#include <windows.h>

enum ScreensaverMode
{
    ScreensaverModeSettings = 0,
    ScreensaverModePreview = 1,
    ScreensaverModeRunPlayer = 2,
    ScreensaverModeNothing = 3,
    ScreensaverModeChangePassword = 4,
};

struct ParsedCommandLine
{
    ScreensaverMode Mode = ScreensaverModeSettings;
    // Owner or parent window as the command line gives it; 0 when it names none.
    UINT32 Window = 0;
};

// Reads the whole command line, program name included.
ParsedCommandLine ParseCommandLine(const char* commandLine);

// The window of the command line: a 32-bit handle value, sign-extended as
// 64-bit Windows does for window handles.
HWND CommandLineWindow(UINT32 window);
