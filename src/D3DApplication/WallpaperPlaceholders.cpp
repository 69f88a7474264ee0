// The wallpaper tray and start-with-Windows state as the screensaver mode
// needs them: the tray icon is not built yet, so it handles no message and
// shows nothing, the autorun flag stays as it is, and the desktop wallpaper
// is not watched, so it never changes and nothing is stopped.
#include "Engine/D3DApplication/ScreensaverApp.h"

int CScreensaverApp::OnTrayMessage(HWND, UINT, WPARAM, LPARAM)
{
    return -1;
}

void CScreensaverApp::OnTrayCommand(int) {}

void CScreensaverApp::ShowBalloon(std::string, float) {}

void CScreensaverApp::ReadAutorunState() {}

bool CScreensaverApp::HasDesktopWallpaperChanged()
{
    return false;
}

void CScreensaverApp::StopWallpaper() {}
