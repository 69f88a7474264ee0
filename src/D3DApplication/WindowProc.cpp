// The framework's window procedure: the quiet desktop-child wallpaper window,
// full-screen window behaviour, input that restarts the power countdowns,
// the system's power notices, and the close that ends the program.
#include "PowerCalls.h"

#include "Engine/Utils/DXUtil.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <cstring>

namespace
{
// Process-wide, like the window procedure: the position of the last mouse
// message, first set by the first one.
bool g_HaveMousePosition = false;
LPARAM g_MousePosition = 0;

// A new position counts as input; the first message only tells where the
// mouse rests (a window that appears under it gets one without any move).
bool IsMouseMoved(LPARAM position)
{
    if (!g_HaveMousePosition)
    {
        g_HaveMousePosition = true;
        g_MousePosition = position;
        return false;
    }
    if (position == g_MousePosition)
        return false;
    g_MousePosition = position;
    return true;
}
} // namespace

LRESULT CD3DApplication::MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE)
    {
        Cleanup3DEnvironment();
        CurrentPowerCalls().systemParametersInfo(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
        DestroyWindow(wnd);
        PostQuitMessage(0);
        return 0;
    }

    if (m_Desktop.IsChildWindow())
    {
        // A window among the desktop icons: it never takes focus, never
        // comes to the front and lets the mouse through to the desktop.
        switch (msg)
        {
        case WM_ACTIVATE:
        case WM_SETFOCUS:
        case WM_NCPAINT:
            return 0;
        case WM_PAINT:
            ValidateRect(wnd, nullptr);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_WINDOWPOSCHANGING:
            reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
            return 0;
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        default:
            return DefWindowProcA(wnd, msg, wParam, lParam);
        }
    }

    const bool fullScreen = !m_RenderDevice.PresentParams().Windowed;
    switch (msg)
    {
    case WM_SETCURSOR:
        if (m_bRenderingActive && m_bStarted && fullScreen)
        {
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            return TRUE;
        }
        break;

    case WM_NCHITTEST:
        if (fullScreen)
            return HTCLIENT;
        break;

    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0)
        {
        case SC_MOVE:
        case SC_SIZE:
        case SC_KEYMENU:
            if (fullScreen)
                return 1;
            break;
        case SC_MONITORPOWER:
            // Someone else asks for the monitor to go off: the next idle
            // pass does it the program's way, with a black frame first.
            LogPrintf(g_Log, "SC_MONITORPOWER received.\n");
            m_Power.SetMonitorPowerOffCountdown(-1);
            break;
        }
        break;

    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnInputActivity();
        break;

    case WM_MOUSEMOVE:
        if (IsMouseMoved(lParam))
            OnInputActivity();
        break;

    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND)
            return TRUE;
        if (wParam == PBT_APMRESUMESUSPEND)
        {
            OnResumeFromSuspend();
            return TRUE;
        }
        if (wParam == PBT_POWERSETTINGCHANGE && lParam)
        {
            const POWERBROADCAST_SETTING* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
            if (IsEqualGUID(setting->PowerSetting, GUID_MONITOR_POWER_ON) && setting->DataLength >= sizeof(DWORD))
            {
                DWORD state = 0;
                std::memcpy(&state, setting->Data, sizeof(state));
                if (state == 0 && m_Power.IsMonitorOn())
                {
                    LogPrintf(g_Log, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
                    m_Power.SetMonitorOn(false);
                    DXUtil::Timer(DXUtil::TimerCommand::Stop);
                    m_pGlobalTimer->Pause();
                    m_bRenderingActive = 0;
                    MonitorPowerChanged(false);
                }
                else if (state == 1 && !m_Power.IsMonitorOn())
                {
                    LogPrintf(g_Log, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
                    m_Power.SetMonitorOn(true);
                    DXUtil::Timer(DXUtil::TimerCommand::Start);
                    m_pGlobalTimer->Resume();
                    m_bRenderingActive = 1;
                    MonitorPowerChanged(true);
                }
            }
        }
        break;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}
