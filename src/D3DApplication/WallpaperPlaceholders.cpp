// The wallpaper tray, start-with-Windows state and desktop watch as the
// screensaver mode needs them: the tray icon is not built yet, so it is never
// added, handles no message and shows nothing; the autorun flag stays as it
// is, and no desktop watch is armed, so the wallpaper never changes and
// nothing is stopped.
#include "Engine/D3DApplication/ScreensaverApp.h"

int CScreensaverApp::OnTrayMessage(HWND, UINT, WPARAM, LPARAM)
{
    return -1;
}

void CScreensaverApp::OnTrayCommand(int) {}

void CScreensaverApp::ShowBalloon(std::string, float) {}

void CScreensaverApp::ReadAutorunState() {}

void CScreensaverApp::AddTrayIcon() {}

void CScreensaverApp::WatchDesktopWallpaper() {}

bool CScreensaverApp::HasDesktopWallpaperChanged()
{
    return false;
}

void CScreensaverApp::StopWallpaper() {}
