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

// Milliseconds as an unsigned 32-bit count that wraps after about 49.7 days.
// PowerState::TakeSleepStep subtracts two readings as unsigned values, so the wrap does no harm
// there.
DWORD WINAPI MultimediaTicks()
{
    return timeGetTime();
}

// The entries are matched to the members of PowerCalls by position alone, so a member added or
// moved there needs the same change here.
const PowerCalls kSystemPowerCalls = {
    SystemParametersInfoA, GetCurrentPowerPolicies, GetSystemPowerStatus, RegisterPowerSettingNotification,
    CreateFileA,           GetDevicePowerState,     SendNotifyMessageA,   SetSuspendState,
    SetSystemPowerState,   ApplicationTime,         MultimediaTicks,      Sleep,
};

// A copy of the table in force, so the table a caller passes to SetPowerCalls need not outlive the
// call.
PowerCalls g_Calls = kSystemPowerCalls;

// The cast fits the %u of the log lines. As an argument it is evaluated before LogPrintf runs, so
// logging can't overwrite the error code first.
unsigned LastError()
{
    return static_cast<unsigned>(GetLastError());
}

// The manager's events may not exist, in which case their handles are null and the signal is left
// out.
void SetEventIfOpen(HANDLE event)
{
    if (event)
        SetEvent(event);
}
} // namespace

// Puts a replacement table in force, or the system's own calls again when given null. The former
// table is returned by value, so a caller can hand it back later to undo the change.
PowerCalls SetPowerCalls(const PowerCalls* calls)
{
    const PowerCalls old = g_Calls;
    g_Calls = calls ? *calls : kSystemPowerCalls;
    // The new table may bring other clocks, and a step measured across two clocks is meaningless.
    // With a last tick of 5000 and a new clock starting at 0, the unsigned difference would be
    // about 4.29 million seconds and would use up the sleep countdown at once.
    if (g_pD3DApp)
        g_pD3DApp->Power().ForgetClockReadings();
    return old;
}

// The reference is to the live table, so a later SetPowerCalls changes what a holder of it sees.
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
        m_Power.SetPowerNotify(g_Calls.registerPowerSettingNotification(
            Window().GetRenderWindow(), &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE));
        // With the notification registered, CheckMonitorPower returns at once; the device handle
        // below is opened only as a fallback for its poll.
        if (m_Power.GetPowerNotify())
        {
            LogPrintf(g_Log, "Register power setting notifications SUCCESSFUL\n");
            return;
        }
        LogPrintf(g_Log, "Register power setting notifications FAILED\n");
        m_Power.SetMonitorDevice(
            g_Calls.createFile("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // CreateFile reports failure as INVALID_HANDLE_VALUE, not null. Turning it into null lets
        // a plain null test tell the two cases apart in the log line below.
        if (m_Power.GetMonitorDevice() == INVALID_HANDLE_VALUE)
            m_Power.SetMonitorDevice(nullptr);
        LogPrintf(g_Log, m_Power.GetMonitorDevice() ? "Get monitor device handle SUCCESSFUL\n"
                                                    : "Get monitor device handle FAILED\n");
        return;
    }

    g_Calls.systemParametersInfo(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);

    // Idle time that passed before start-up counts towards both time-outs. It is taken off only
    // here; after input the countdowns start from the full values.
    const float idle = m_Power.GetIdleSecondsAtStart();
    UINT powerOffTimeout = 0;
    // A failed query counts as a time-out of 0, which StepMonitorPowerOffCountdown takes as no
    // monitor countdown at all.
    if (!g_Calls.systemParametersInfo(SPI_GETPOWEROFFTIMEOUT, 0, &powerOffTimeout, 0))
        powerOffTimeout = 0;
    m_Power.SetMonitorPowerOffTimeout(static_cast<int>(powerOffTimeout));
    // With a time-out of 600 and 120 idle seconds the countdown starts at 480. With 700 idle
    // seconds it starts at -100, already below zero, so the first active step without a manager
    // event switches the monitor off.
    m_Power.SetMonitorPowerOffCountdown(
        m_Power.GetMonitorPowerOffTimeout() ? static_cast<float>(m_Power.GetMonitorPowerOffTimeout()) - idle : 0);
    LogPrintf(g_Log, "PM: current idle timeout: %f\n", static_cast<double>(idle));
    LogPrintf(g_Log, "PM: MonitorPowerOffTimeOut: %i\n", m_Power.GetMonitorPowerOffTimeout());

    if (m_Power.GetTimerStopEvent())
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_Power.GetTimerStartEvent())
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_Power.GetTimerRestartEvent())
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_Power.GetPowerOffEvent())
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerOffEvent\n");

    GLOBAL_POWER_POLICY global;
    POWER_POLICY policy;
    ZeroMemory(&global, sizeof(global));
    ZeroMemory(&policy, sizeof(policy));
    // The power policy, when it can be read, replaces the monitor time-out found above and
    // supplies the sleep time-out. On failure the earlier monitor value stands and the sleep
    // values are not touched.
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
        // The mains values are the default. They stay in place if the power status can't be read
        // or reports the line state as unknown.
        m_Power.SetMonitorPowerOffTimeout(static_cast<int>(user.VideoTimeoutAc));
        m_Power.SetSleepTimeout(static_cast<int>(user.IdleTimeoutAc));

        SYSTEM_POWER_STATUS status;
        ZeroMemory(&status, sizeof(status));
        if (g_Calls.getSystemPowerStatus(&status))
        {
            LogPrintf(g_Log, "PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
            // 0 means the machine runs on battery, so the battery time-outs take over.
            if (status.ACLineStatus == 0)
            {
                m_Power.SetMonitorPowerOffTimeout(static_cast<int>(user.VideoTimeoutDc));
                m_Power.SetSleepTimeout(static_cast<int>(user.IdleTimeoutDc));
            }
        }
        else
            LogPrintf(g_Log, "PM: GetSystemPowerStatus call failed! Error code: %u\n", LastError());

        // Worked out again because the time-outs may have changed since the first calculation; the
        // idle seconds are the same.
        m_Power.SetMonitorPowerOffCountdown(
            m_Power.GetMonitorPowerOffTimeout() ? static_cast<float>(m_Power.GetMonitorPowerOffTimeout()) - idle : 0);
        m_Power.SetSleepCountdown(m_Power.GetSleepTimeout() ? static_cast<float>(m_Power.GetSleepTimeout()) - idle : 0);
    }
    else
        LogPrintf(g_Log, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n", LastError());

    // This must come last, since both sources above write the monitor time-out. Only the monitor
    // is affected: the sleep countdown runs on. A zero time-out also survives RestartCountdowns,
    // which then sets the countdown to 0.
    if (m_bDisableMonitorSleep)
    {
        m_Power.SetMonitorPowerOffTimeout(0);
        m_Power.SetMonitorPowerOffCountdown(0);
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
    // Each timeBeginPeriod needs a timeEndPeriod with the same value, so both hang on the same
    // test; a period of 0 leaves the resolution alone.
    if (timerPeriod)
        timeBeginPeriod(timerPeriod);
    g_Calls.sleep(milliseconds);
    if (timerPeriod)
        timeEndPeriod(timerPeriod);
}
} // namespace

void CD3DApplication::StepMonitorPowerOffCountdown()
{
    if (!m_bRenderingActive || m_Power.GetMonitorPowerOffTimeout() == 0)
        return;

    // The step is taken before the choice below, so the stored clock reading stays current even
    // while the manager's event decides and the step goes unused.
    const float step = m_Power.TakeMonitorStep(g_Calls.applicationTime());
    if (m_Power.GetPowerOffEvent())
    {
        // The manager owns the timing: hold the countdown above zero until
        // it says the monitor is to go off.
        const DWORD wait = WaitForSingleObject(m_Power.GetPowerOffEvent(), 0);
        // The zero wait only polls. A signalled event gives -1, which passes the test for
        // switching off; a time-out gives 1, which holds it back. A failed wait leaves the
        // countdown as it was.
        if (wait == WAIT_OBJECT_0)
        {
            LogPrintf(g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
            m_Power.SetMonitorPowerOffCountdown(-1);
        }
        else if (wait == WAIT_TIMEOUT)
            m_Power.SetMonitorPowerOffCountdown(1);
    }
    else
        m_Power.SetMonitorPowerOffCountdown(m_Power.GetMonitorPowerOffCountdown() - step);

    // Only a value below zero switches off, so a countdown of exactly 0 waits for another step.
    // The flag keeps the sequence below from running again until OnInputActivity clears it.
    if (m_Power.IsMonitorPoweredOff() || m_Power.GetMonitorPowerOffCountdown() >= 0)
        return;

    LogPrintf(g_Log, "PM: sending SC_MONITORPOWER\n");
    m_Power.SetMonitorPoweredOff(true);
    // A black last frame, so that whatever the monitor shows while it goes
    // dark (or if it never does) is not the scene.
    if (m_RenderDevice.GetDevice())
    {
        m_RenderDevice.GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        if (Displays().IsMultiHead())
            CopyToOtherMonitors();
        IDirect3DSwapChain9* chain = nullptr;
        if (SUCCEEDED(m_RenderDevice.GetDevice()->GetSwapChain(0, &chain)))
        {
            // With D3DPRESENT_DONOTWAIT, Present returns at once while the hardware is busy. The
            // loop retries every millisecond or so, and ends on success as well as on any other
            // error, such as a lost device.
            while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
                PowerSleep(m_dwTimerPeriod, 1);
            // GetSwapChain added a reference to the chain, which is given back here.
            chain->Release();
        }
    }
    // The window gets 1 when the monitor goes off and 0 from OnInputActivity when it comes back.
    // SendMessage returns only once the window has handled it, so that is done before the timers
    // stop.
    if (Window().GetRenderWindow())
        SendMessageA(Window().GetRenderWindow(), WM_USER, 1, 0);
    // Both clocks are halted here and set going again in OnInputActivity; the two places have to
    // stay a matching pair.
    DXUtil::Timer(DXUtil::TimerCommand::Stop);
    m_pGlobalTimer->Pause();
    // For SC_MONITORPOWER the value 2 means switch off. SendNotifyMessage does not wait for
    // windows of other threads, so a hung program can't block the broadcast.
    g_Calls.sendNotifyMessage(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    // From here on this method returns at its first test, until OnInputActivity makes rendering
    // active again.
    m_bRenderingActive = 0;
    SetEventIfOpen(m_Power.GetTimerStopEvent());
    MonitorPowerChanged(false);
}

void CD3DApplication::StepSleepCountdown()
{
    if (m_Power.GetSleepTimeout() != 0)
    {
        // The wait comes before the tick count is read, so its half second is part of the step
        // subtracted next. This countdown goes on while rendering is inactive, unlike the
        // monitor's.
        if (m_Power.IsMonitorPoweredOff())
            PowerSleep(m_dwTimerPeriod, 500);
        m_Power.SetSleepCountdown(m_Power.GetSleepCountdown() - m_Power.TakeSleepStep(g_Calls.tickCount()));

        if (m_Power.GetSleepCountdown() < 0)
        {
            m_bRenderingActive = 0;
            // The message is posted, not sent, so it waits in the queue while this method goes on
            // to ask for the suspend.
            PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
            LogPrintf(g_Log, "PM: executing SetSuspendState\n");
            // The first FALSE asks for sleep rather than hibernation. SetSystemPowerState is tried
            // only if this call fails.
            if (!g_Calls.setSuspendState(FALSE, FALSE, FALSE))
            {
                LogPrintf(g_Log, "PM: SetSuspendState call failed! Error code: %u\n", LastError());
                if (!g_Calls.setSystemPowerState(FALSE, FALSE))
                {
                    LogPrintf(g_Log, "PM: SetSystemPowerState call failed! Error code: %u\n", LastError());
                    // With both calls refused, a zero time-out ends the attempts; otherwise the
                    // countdown, still below zero, would ask again on the next pass.
                    m_Power.SetSleepTimeout(0);
                }
            }
        }
    }
    if (m_Power.IsMonitorPoweredOff())
        PowerSleep(m_dwTimerPeriod, 500);
}

// --- Input and the monitor poll -----------------------------------------------------

void CD3DApplication::OnInputActivity()
{
    // Full time-outs: the idle time before start-up was spent already.
    m_Power.RestartCountdowns();
    // Undoes StepMonitorPowerOffCountdown: rendering, window, timers and the manager's stop event
    // each have their counterpart here. If the monitor was never switched off, the manager is only
    // told to begin its count again.
    if (m_Power.IsMonitorPoweredOff())
    {
        LogPrintf(g_Log, "PM: monitor power on\n");
        m_bRenderingActive = 1;
        m_Power.SetMonitorPoweredOff(false);
        if (Window().GetRenderWindow())
            SendMessageA(Window().GetRenderWindow(), WM_USER, 0, 0);
        DXUtil::Timer(DXUtil::TimerCommand::Start);
        m_pGlobalTimer->Resume();
        SetEventIfOpen(m_Power.GetTimerStartEvent());
    }
    else
        SetEventIfOpen(m_Power.GetTimerRestartEvent());
}

void CD3DApplication::CheckMonitorPower()
{
    // The poll needs an open device and no registered notification, which is the fallback state
    // SetupPowerManagement leaves after a failed registration.
    if (m_Power.GetPowerNotify() || !m_Power.GetMonitorDevice() || m_Power.GetMonitorDevice() == INVALID_HANDLE_VALUE)
        return;
    BOOL on = TRUE;
    // A failed query changes nothing: the last known monitor state stands.
    if (!g_Calls.getDevicePowerState(m_Power.GetMonitorDevice(), &on))
        return;
    // Only a change of state acts, so repeated polls with the same answer don't stop or start the
    // timers again.
    if (!on && m_Power.IsMonitorOn())
    {
        m_Power.SetMonitorOn(false);
        DXUtil::Timer(DXUtil::TimerCommand::Stop);
        m_pGlobalTimer->Pause();
        m_bRenderingActive = 0;
        LogPrintf(g_Log, "GetDevicePowerState: Monitor Off\n");
    }
    else if (on && !m_Power.IsMonitorOn())
    {
        m_Power.SetMonitorOn(true);
        DXUtil::Timer(DXUtil::TimerCommand::Start);
        m_pGlobalTimer->Resume();
        m_bRenderingActive = 1;
        LogPrintf(g_Log, "GetDevicePowerState: Monitor On\n");
    }
}
