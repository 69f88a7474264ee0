// Monitor power and system sleep state of the application: the power
// time-outs and their countdowns, whether the program switched the monitor
// off, whether the monitor is on, the handles the monitor is watched through,
// and the events of the outside screensaver manager.
#pragma once
#include <windows.h>

class PowerState
{
public:
    PowerState() = default;
    PowerState(const PowerState&) = delete;
    PowerState& operator=(const PowerState&) = delete;

    // Opens the outside screensaver manager's four events; never creates them.
    void OpenManagerEvents();
    // Closes the events, the power-setting registration and the monitor device.
    void Close();

    // User idle time when start-up began; feeds the countdowns.
    float GetIdleSecondsAtStart() const { return m_fIdleSecondsAtStart; }
    void SetIdleSecondsAtStart(float seconds) { m_fIdleSecondsAtStart = seconds; }

    // Time-outs in seconds, 0 when off.
    int GetMonitorPowerOffTimeout() const { return m_nMonitorPowerOffTimeout; }
    void SetMonitorPowerOffTimeout(int seconds) { m_nMonitorPowerOffTimeout = seconds; }
    int GetSleepTimeout() const { return m_nSleepTimeout; }
    void SetSleepTimeout(int seconds) { m_nSleepTimeout = seconds; }

    // Seconds left; below 0 the action is due.
    float GetMonitorPowerOffCountdown() const { return m_fMonitorPowerOffCountdown; }
    void SetMonitorPowerOffCountdown(float seconds) { m_fMonitorPowerOffCountdown = seconds; }
    float GetSleepCountdown() const { return m_fSleepCountdown; }
    void SetSleepCountdown(float seconds) { m_fSleepCountdown = seconds; }
    // Both countdowns back to their full time-outs.
    void RestartCountdowns();

    // Seconds of the application clock since the last step (0 at the first).
    float TakeMonitorStep(float applicationSeconds);
    // Seconds of the millisecond ticks since the last step (0 at the first).
    float TakeSleepStep(DWORD ticks);
    // A reading of replaced clocks means nothing to the new ones.
    void ForgetClockReadings();

    // The program switched the monitor off (the power-off countdown ran out).
    bool IsMonitorPoweredOff() const { return m_bMonitorPoweredOff; }
    void SetMonitorPoweredOff(bool off) { m_bMonitorPoweredOff = off; }
    // What the system last said of the monitor (wallpaper mode).
    bool IsMonitorOn() const { return m_bMonitorOn; }
    void SetMonitorOn(bool on) { m_bMonitorOn = on; }

    // The monitor-power notification, or else the monitor device polled for
    // its power state (wallpaper mode); owned.
    HPOWERNOTIFY GetPowerNotify() const { return m_hPowerNotify; }
    void SetPowerNotify(HPOWERNOTIFY notify) { m_hPowerNotify = notify; }
    HANDLE GetMonitorDevice() const { return m_hMonitorDevice; }
    void SetMonitorDevice(HANDLE device) { m_hMonitorDevice = device; }

    // The outside screensaver manager's events, null when it does not run.
    HANDLE GetTimerStopEvent() const { return m_hMonitorPowerTimerStopEvent; }
    HANDLE GetTimerStartEvent() const { return m_hMonitorPowerTimerStartEvent; }
    HANDLE GetTimerRestartEvent() const { return m_hMonitorPowerTimerRestartEvent; }
    HANDLE GetPowerOffEvent() const { return m_hMonitorPowerOffEvent; }

private:
    float m_fIdleSecondsAtStart = 0.0f;
    int m_nMonitorPowerOffTimeout = 0;
    float m_fMonitorPowerOffCountdown = 0.0f;
    bool m_bMonitorPoweredOff = false;
    int m_nSleepTimeout = 0;
    float m_fSleepCountdown = 0.0f;
    bool m_bMonitorOn = true;
    HPOWERNOTIFY m_hPowerNotify = nullptr;
    HANDLE m_hMonitorDevice = nullptr;
    HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
    HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
    HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_hMonitorPowerOffEvent = nullptr;

    bool m_bHaveMonitorStepTime = false;
    float m_fMonitorStepTime = 0.0f;
    bool m_bHaveSleepStepTick = false;
    DWORD m_dwSleepStepTick = 0;
};
