// Every message box of the settings program goes through this function, so a
// test can replace it: under a virtual display a real box waits for a click.
#pragma once
#include <windows.h>

typedef int (*SettingsMessageBoxFunction)(HWND owner, const char* text, const char* caption, UINT type);
int ShowSettingsMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// Null puts MessageBoxA back. Returns the function that was installed.
SettingsMessageBoxFunction SetSettingsMessageBoxFunction(SettingsMessageBoxFunction function);
