// Stand-ins for the framework settings and display-mode operations, linked
// only while the framework lacks them (see CMakeLists.txt): defaults are
// none, the stored settings are merged from the product key, and the device
// keeps what the base class chose.
#include "Engine/D3DApplication/ScreensaverApp.h"

HRESULT CScreensaverApp::OneTimeInit()
{
    return 0;
}
void CScreensaverApp::SelectDisplayMode(UINT) {}
void CScreensaverApp::SetDefaultSettings() {}
HRESULT CScreensaverApp::LoadSettings()
{
    SetDefaultSettings();
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, "Software\\Brindlecor\\" + m_strScreensaverTitle);
    return 0;
}
void CScreensaverApp::ApplyTextureSettings() {}
