// Minimal screensaver operations for the framework's test programs, until the
// framework defines them: no device objects and no shutdown work; the
// destructor gives back the single-instance objects so that the next object of
// the same program can take them.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "ScreensaverSeam.h"

int g_nSeamSetAutorunCalls = 0;
bool g_bSeamAutorunFlagsAtLastCall = false;

HRESULT CScreensaverApp::InitDeviceObjects()
{
    return 0;
}
HRESULT CScreensaverApp::DeleteResources()
{
    return 0;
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
