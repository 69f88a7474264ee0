// Telling a running scene player that the settings changed: its render
// window gets the settings-reload message, or every top-level window does.
#pragma once
#include <windows.h>

// The results the two enumeration callbacks fill in.
struct PlayerWindowSearch
{
    HWND* ShellView;
    HWND* IconList;
    HWND* RenderWindow;
};

// The caller sets all four to 0 first. Any window of the class
// "Direct3D Window" counts as the render window, whatever program owns it.
void FindPlayerWindows(HWND& programManager, HWND& shellView, HWND& iconList, HWND& renderWindow);

// Callbacks of EnumWindows and EnumChildWindows, with a PlayerWindowSearch
// as context: TRUE goes on, FALSE stops the enumeration.
BOOL CALLBACK EnumTopWindowProc(HWND window, LPARAM context);
BOOL CALLBACK EnumChildWindowProc(HWND window, LPARAM context);

// Posts "BrindlecorReloadRegInfoMessage" with 0 and 0 to the player's render
// window, or broadcasts it when there is none.
void NotifySettingsChanged();
