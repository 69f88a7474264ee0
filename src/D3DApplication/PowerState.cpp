// Monitor power and system sleep state of the application.
#include "Engine/D3DApplication/PowerState.h"

#include <initializer_list>

// OpenEvent yields null when no event of that name exists, and the callers take null as "no
// manager". The first three are opened to be signalled, the last only to be waited on.
void PowerState::OpenManagerEvents()
{
    m_hMonitorPowerTimerStopEvent =
        OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brindlecor screensaver manager event stop timer");
    m_hMonitorPowerTimerStartEvent =
        OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brindlecor screensaver manager event start timer");
    m_hMonitorPowerTimerRestartEvent =
        OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brindlecor screensaver manager event restart timer");
    m_hMonitorPowerOffEvent = OpenEventA(SYNCHRONIZE, FALSE, "Brindlecor screensaver manager event monitor power off");
}

void PowerState::Close()
{
    // Handles are set to null once closed, so a second call finds nothing left to close.
    for (HANDLE* event : {&m_hMonitorPowerTimerStopEvent, &m_hMonitorPowerTimerStartEvent,
                          &m_hMonitorPowerTimerRestartEvent, &m_hMonitorPowerOffEvent})
    {
        if (*event)
        {
            CloseHandle(*event);
            *event = nullptr;
        }
    }
    // The handle is forgotten only if it was really unregistered; after a failure it is kept and a
    // later Close tries again.
    if (m_hPowerNotify && UnregisterPowerSettingNotification(m_hPowerNotify))
        m_hPowerNotify = nullptr;
    if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_hMonitorDevice);
        m_hMonitorDevice = nullptr;
    }
}

void PowerState::RestartCountdowns()
{
    m_fSleepCountdown = static_cast<float>(m_nSleepTimeout);
    m_fMonitorPowerOffCountdown = static_cast<float>(m_nMonitorPowerOffTimeout);
}

float PowerState::TakeMonitorStep(float applicationSeconds)
{
    // The first call only sets the starting point and returns 0. After a reading of 10.0, one of
    // 10.25 returns 0.25.
    if (!m_bHaveMonitorStepTime)
    {
        m_bHaveMonitorStepTime = true;
        m_fMonitorStepTime = applicationSeconds;
    }
    const float step = applicationSeconds - m_fMonitorStepTime;
    m_fMonitorStepTime = applicationSeconds;
    return step;
}

float PowerState::TakeSleepStep(DWORD ticks)
{
    if (!m_bHaveSleepStepTick)
    {
        m_bHaveSleepStepTick = true;
        m_dwSleepStepTick = ticks;
    }
    // Unsigned subtraction stays right across the wrap of the counter: from 4294967000 to 200 it
    // gives 496 ticks, or 0.496 seconds.
    const float step = static_cast<float>(ticks - m_dwSleepStepTick) * 0.001f;
    m_dwSleepStepTick = ticks;
    return step;
}

void PowerState::ForgetClockReadings()
{
    m_bHaveMonitorStepTime = false;
    m_bHaveSleepStepTick = false;
}
