// The start-with-Windows writer of the wallpaper's tray is not offered by the
// player yet: nothing is written.
#include "Engine/D3DApplication/ScreensaverApp.h"

void CScreensaverApp::SetAutorun() {}
