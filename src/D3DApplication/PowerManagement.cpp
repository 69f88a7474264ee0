// Monitor power and system sleep: the power set-up at the end of start-up,
// the two countdowns of the idle passes, and the monitor-state poll of the
// wallpaper mode. Every system call of this kind goes through PowerCalls.
#include "PowerCalls.h"

#include "Engine/Utils/DXUtil.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

// --- The replaceable calls ---------------------------------------------------------

namespace
{
float ApplicationTime()
{
    return DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime);
}

DWORD WINAPI MultimediaTicks()
{
    return timeGetTime();
}

const PowerCalls kSystemPowerCalls = {
    SystemParametersInfoA, GetCurrentPowerPolicies, GetSystemPowerStatus, RegisterPowerSettingNotification,
    CreateFileA,           GetDevicePowerState,     SendNotifyMessageA,   SetSuspendState,
    SetSystemPowerState,   ApplicationTime,         MultimediaTicks,      Sleep,
};

PowerCalls g_Calls = kSystemPowerCalls;

// Process-wide, like the loop that steps them; each set on first use.
bool g_HaveMonitorStepTime = false;
float g_MonitorStepTime = 0;
bool g_HaveSleepStepTick = false;
DWORD g_SleepStepTick = 0;

unsigned LastError()
{
    return static_cast<unsigned>(GetLastError());
}

void SetEventIfOpen(HANDLE event)
{
    if (event)
        SetEvent(event);
}
} // namespace

PowerCalls SetPowerCalls(const PowerCalls* calls)
{
    const PowerCalls old = g_Calls;
    g_Calls = calls ? *calls : kSystemPowerCalls;
    // A reading of the old clocks means nothing to the new ones.
    g_HaveMonitorStepTime = false;
    g_HaveSleepStepTick = false;
    return old;
}

const PowerCalls& CurrentPowerCalls()
{
    return g_Calls;
}

// --- Set-up ------------------------------------------------------------------------------

void CD3DApplication::SetupPowerManagement()
{
    if (m_bWallpaperMode)
    {
        // The wallpaper only follows the monitor; the system's own timing
        // switches it off, so no policy is read and nothing is counted.
        m_hPowerNotify =
            g_Calls.registerPowerSettingNotification(m_hRenderWnd, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (m_hPowerNotify)
        {
            LogPrintf(g_Log, "Register power setting notifications SUCCESSFUL\n");
            return;
        }
        LogPrintf(g_Log, "Register power setting notifications FAILED\n");
        m_hMonitorDevice =
            g_Calls.createFile("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_hMonitorDevice == INVALID_HANDLE_VALUE)
            m_hMonitorDevice = nullptr;
        LogPrintf(g_Log, m_hMonitorDevice ? "Get monitor device handle SUCCESSFUL\n"
                                          : "Get monitor device handle FAILED\n");
        return;
    }

    g_Calls.systemParametersInfo(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);

    const float idle = m_fIdleSecondsAtStart;
    UINT powerOffTimeout = 0;
    if (!g_Calls.systemParametersInfo(SPI_GETPOWEROFFTIMEOUT, 0, &powerOffTimeout, 0))
        powerOffTimeout = 0;
    m_nMonitorPowerOffTimeout = static_cast<int>(powerOffTimeout);
    m_fMonitorPowerOffCountdown = m_nMonitorPowerOffTimeout ? static_cast<float>(m_nMonitorPowerOffTimeout) - idle : 0;
    LogPrintf(g_Log, "PM: current idle timeout: %f\n", static_cast<double>(idle));
    LogPrintf(g_Log, "PM: MonitorPowerOffTimeOut: %i\n", m_nMonitorPowerOffTimeout);

    if (m_hMonitorPowerTimerStopEvent)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerOffEvent\n");

    GLOBAL_POWER_POLICY global;
    POWER_POLICY policy;
    ZeroMemory(&global, sizeof(global));
    ZeroMemory(&policy, sizeof(policy));
    if (g_Calls.getCurrentPowerPolicies(&global, &policy))
    {
        const USER_POWER_POLICY& user = policy.user;
        LogPrintf(g_Log, "PM: IdleAc.Action: %u\n", static_cast<unsigned>(user.IdleAc.Action));
        LogPrintf(g_Log, "PM: IdleDc.Action: %u\n", static_cast<unsigned>(user.IdleDc.Action));
        LogPrintf(g_Log, "PM: IdleAc.Flags: %u\n", static_cast<unsigned>(user.IdleAc.Flags));
        LogPrintf(g_Log, "PM: IdleDc.Flags: %u\n", static_cast<unsigned>(user.IdleDc.Flags));
        LogPrintf(g_Log, "PM: IdleAc.EventCode: %u\n", static_cast<unsigned>(user.IdleAc.EventCode));
        LogPrintf(g_Log, "PM: IdleDc.EventCode: %u\n", static_cast<unsigned>(user.IdleDc.EventCode));
        LogPrintf(g_Log, "PM: IdleTimeoutAc: %u\n", static_cast<unsigned>(user.IdleTimeoutAc));
        LogPrintf(g_Log, "PM: IdleTimeoutDc: %u\n", static_cast<unsigned>(user.IdleTimeoutDc));
        LogPrintf(g_Log, "PM: VideoTimeoutAc: %u\n", static_cast<unsigned>(user.VideoTimeoutAc));
        LogPrintf(g_Log, "PM: VideoTimeoutDc: %u\n", static_cast<unsigned>(user.VideoTimeoutDc));
        m_nMonitorPowerOffTimeout = static_cast<int>(user.VideoTimeoutAc);
        m_nSleepTimeout = static_cast<int>(user.IdleTimeoutAc);

        SYSTEM_POWER_STATUS status;
        ZeroMemory(&status, sizeof(status));
        if (g_Calls.getSystemPowerStatus(&status))
        {
            LogPrintf(g_Log, "PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
            if (status.ACLineStatus == 0)
            {
                m_nMonitorPowerOffTimeout = static_cast<int>(user.VideoTimeoutDc);
                m_nSleepTimeout = static_cast<int>(user.IdleTimeoutDc);
            }
        }
        else
            LogPrintf(g_Log, "PM: GetSystemPowerStatus call failed! Error code: %u\n", LastError());

        m_fMonitorPowerOffCountdown =
            m_nMonitorPowerOffTimeout ? static_cast<float>(m_nMonitorPowerOffTimeout) - idle : 0;
        m_fSleepCountdown = m_nSleepTimeout ? static_cast<float>(m_nSleepTimeout) - idle : 0;
    }
    else
        LogPrintf(g_Log, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n", LastError());

    if (m_bDisableMonitorSleep)
    {
        m_nMonitorPowerOffTimeout = 0;
        m_fMonitorPowerOffCountdown = 0;
        LogPrintf(g_Log, "PM: Disabling monitor sleep mode\n");
    }
}

// --- The countdowns of the idle passes ------------------------------------------------

namespace
{
// Power sleeps keep the raised timer resolution like every other sleep of
// the framework.
void PowerSleep(UINT timerPeriod, DWORD milliseconds)
{
    if (timerPeriod)
        timeBeginPeriod(timerPeriod);
    g_Calls.sleep(milliseconds);
    if (timerPeriod)
        timeEndPeriod(timerPeriod);
}
} // namespace

void CD3DApplication::StepMonitorPowerOffCountdown()
{
    if (!m_bRenderingActive || m_nMonitorPowerOffTimeout == 0)
        return;

    const float t = g_Calls.applicationTime();
    if (!g_HaveMonitorStepTime)
    {
        g_HaveMonitorStepTime = true;
        g_MonitorStepTime = t;
    }
    if (m_hMonitorPowerOffEvent)
    {
        // The manager owns the timing: hold the countdown above zero until
        // it says the monitor is to go off.
        const DWORD wait = WaitForSingleObject(m_hMonitorPowerOffEvent, 0);
        if (wait == WAIT_OBJECT_0)
        {
            LogPrintf(g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
            m_fMonitorPowerOffCountdown = -1;
        }
        else if (wait == WAIT_TIMEOUT)
            m_fMonitorPowerOffCountdown = 1;
    }
    else
        m_fMonitorPowerOffCountdown -= t - g_MonitorStepTime;
    g_MonitorStepTime = t;

    if (m_bMonitorPoweredOff || m_fMonitorPowerOffCountdown >= 0)
        return;

    LogPrintf(g_Log, "PM: sending SC_MONITORPOWER\n");
    m_bMonitorPoweredOff = true;
    // A black last frame, so that whatever the monitor shows while it goes
    // dark (or if it never does) is not the scene.
    if (m_pd3dDevice)
    {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        if (m_bMultiHead)
            CopyToOtherMonitors();
        IDirect3DSwapChain9* chain = nullptr;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain)))
        {
            while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
                PowerSleep(m_dwTimerPeriod, 1);
            chain->Release();
        }
    }
    if (m_hRenderWnd)
        SendMessageA(m_hRenderWnd, WM_USER, 1, 0);
    DXUtil::Timer(DXUtil::TimerCommand::Stop);
    m_pGlobalTimer->Pause();
    g_Calls.sendNotifyMessage(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    m_bRenderingActive = 0;
    SetEventIfOpen(m_hMonitorPowerTimerStopEvent);
    MonitorPowerChanged(false);
}

void CD3DApplication::StepSleepCountdown()
{
    if (m_nSleepTimeout != 0)
    {
        if (m_bMonitorPoweredOff)
            PowerSleep(m_dwTimerPeriod, 500);
        const DWORD tick = g_Calls.tickCount();
        if (!g_HaveSleepStepTick)
        {
            g_HaveSleepStepTick = true;
            g_SleepStepTick = tick;
        }
        m_fSleepCountdown -= static_cast<float>(tick - g_SleepStepTick) * 0.001f;
        g_SleepStepTick = tick;

        if (m_fSleepCountdown < 0)
        {
            m_bRenderingActive = 0;
            PostMessageA(m_hRenderWnd, WM_CLOSE, 0, 0);
            LogPrintf(g_Log, "PM: executing SetSuspendState\n");
            if (!g_Calls.setSuspendState(FALSE, FALSE, FALSE))
            {
                LogPrintf(g_Log, "PM: SetSuspendState call failed! Error code: %u\n", LastError());
                if (!g_Calls.setSystemPowerState(FALSE, FALSE))
                {
                    LogPrintf(g_Log, "PM: SetSystemPowerState call failed! Error code: %u\n", LastError());
                    m_nSleepTimeout = 0;
                }
            }
        }
    }
    if (m_bMonitorPoweredOff)
        PowerSleep(m_dwTimerPeriod, 500);
}

// --- Input and the monitor poll -----------------------------------------------------

void CD3DApplication::OnInputActivity()
{
    // Full time-outs: the idle time before start-up was spent already.
    m_fSleepCountdown = static_cast<float>(m_nSleepTimeout);
    m_fMonitorPowerOffCountdown = static_cast<float>(m_nMonitorPowerOffTimeout);
    if (m_bMonitorPoweredOff)
    {
        LogPrintf(g_Log, "PM: monitor power on\n");
        m_bRenderingActive = 1;
        m_bMonitorPoweredOff = false;
        if (m_hRenderWnd)
            SendMessageA(m_hRenderWnd, WM_USER, 0, 0);
        DXUtil::Timer(DXUtil::TimerCommand::Start);
        m_pGlobalTimer->Resume();
        SetEventIfOpen(m_hMonitorPowerTimerStartEvent);
    }
    else
        SetEventIfOpen(m_hMonitorPowerTimerRestartEvent);
}

void CD3DApplication::CheckMonitorPower()
{
    if (m_hPowerNotify || !m_hMonitorDevice || m_hMonitorDevice == INVALID_HANDLE_VALUE)
        return;
    BOOL on = TRUE;
    if (!g_Calls.getDevicePowerState(m_hMonitorDevice, &on))
        return;
    if (!on && m_bMonitorOn)
    {
        m_bMonitorOn = false;
        DXUtil::Timer(DXUtil::TimerCommand::Stop);
        m_pGlobalTimer->Pause();
        m_bRenderingActive = 0;
        LogPrintf(g_Log, "GetDevicePowerState: Monitor Off\n");
    }
    else if (on && !m_bMonitorOn)
    {
        m_bMonitorOn = true;
        DXUtil::Timer(DXUtil::TimerCommand::Start);
        m_pGlobalTimer->Resume();
        m_bRenderingActive = 1;
        LogPrintf(g_Log, "GetDevicePowerState: Monitor On\n");
    }
}
