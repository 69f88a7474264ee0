// Minimal window procedure, monitor-power poll, testing-mode loop and system
// logs for the framework's test programs, until the framework defines them:
// closing the window cleans up and ends the loop, everything else is the
// default handling, and the logs write nothing.
#include "Engine/D3DApplication/D3DApplication.h"

LRESULT CD3DApplication::MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE)
    {
        Cleanup3DEnvironment();
        DestroyWindow(wnd);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

void CD3DApplication::CheckMonitorPower() {}

int CD3DApplication::RunTestingMode()
{
    return 0;
}

void LogSystemInfo() {}
void LogDeviceCaps(D3DCAPS9) {}
void CD3DApplication::LogAdapterInfo(D3DADAPTER_IDENTIFIER9) {}
UINT CD3DApplication::LogSupportedFormats(DWORD, D3DFORMAT)
{
    return 0;
}
UINT CD3DApplication::LogSupportedDepthFormats(D3DFORMAT)
{
    return 0;
}
