// Minimal screensaver operations for the framework's test programs, until the
// framework defines them: no device objects, no sounds, no hot keys; the main
// loop and window procedure are the base class's; the identity texts are the
// stored ones; the destructor gives back the single-instance objects so that
// the next object of the same program can take them.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "ScreensaverSeam.h"

int g_nSeamSetAutorunCalls = 0;
bool g_bSeamAutorunFlagsAtLastCall = false;

HRESULT CScreensaverApp::InitDeviceObjects()
{
    return 0;
}
HRESULT CScreensaverApp::RestoreDevice()
{
    return 0;
}
HRESULT CScreensaverApp::Render()
{
    return 0;
}
HRESULT CScreensaverApp::DeleteResources()
{
    return 0;
}
int CScreensaverApp::Run()
{
    return CD3DApplication::Run();
}
LRESULT CScreensaverApp::MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return CD3DApplication::MsgProc(wnd, msg, wParam, lParam);
}
CScreensaverApp::~CScreensaverApp()
{
    if (m_hInstanceMutex)
    {
        ReleaseMutex(m_hInstanceMutex);
        CloseHandle(m_hInstanceMutex);
    }
    if (m_hWakeEvent)
        CloseHandle(m_hWakeEvent);
    if (m_hPauseEvent)
        CloseHandle(m_hPauseEvent);
}
std::string CScreensaverApp::GetAppName()
{
    return m_strShortName;
}
std::string CScreensaverApp::GetProductName()
{
    return m_strProductId;
}
std::string CScreensaverApp::GetAppVersion()
{
    return m_strVersion;
}
std::string CScreensaverApp::GetBuildHash()
{
    return m_strBuildHash;
}

bool CScreensaverApp::OnKeyDown(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}
bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}
bool CScreensaverApp::OnMonitorPower(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}
bool CScreensaverApp::OnDebugKey(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}
bool CScreensaverApp::OnTuningKey(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}
void CScreensaverApp::InitSounds() {}
void CScreensaverApp::SetSoundsVolume(int, bool) {}
void CScreensaverApp::DeleteSounds() {}
void CScreensaverApp::UpdateSounds() {}
bool CScreensaverApp::OnHotKey(void*)
{
    return false;
}
void CScreensaverApp::AddHotKey(int, int, int, std::string, std::string, std::function<bool(void*)>, int) {}
void CScreensaverApp::ModifyTextureSize(const std::string&, uint32_t*, uint32_t*) {}
float CScreensaverApp::GetMonitorAspectRatio()
{
    return 4.0f / 3.0f;
}
void CScreensaverApp::SetAutorun()
{
    ++g_nSeamSetAutorunCalls;
    g_bSeamAutorunFlagsAtLastCall = m_bAutorun && m_bAutorunChanged;
}
