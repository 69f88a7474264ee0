// Minimal screensaver operations for the framework's test programs, until the
// framework defines them: a start-with-Windows writer that only counts its
// calls.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "ScreensaverSeam.h"

int g_nSeamSetAutorunCalls = 0;
bool g_bSeamAutorunFlagsAtLastCall = false;

void CScreensaverApp::SetAutorun()
{
    ++g_nSeamSetAutorunCalls;
    g_bSeamAutorunFlagsAtLastCall = m_bAutorun && m_bAutorunChanged;
}
