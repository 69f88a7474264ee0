// The clock sounds from frame to frame.
#include "SceneSoundSet.h"

#include <ctime>

#include "Engine/Sound/SoundObject.h"

namespace
{
int LocalHour(int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    const std::tm* local = std::localtime(&t);
    return local ? local->tm_hour : -1;
}

// Its buffer plays, or it rests out of hearing and goes on when heard again.
bool IsSounding(SoundObject& sound)
{
    if (sound.IsPausedByDistance())
        return true;
    IDirectSoundBuffer* buffer = sound.GetBuffer();
    DWORD status = 0;
    return buffer && SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
}
} // namespace

void SceneSoundSet::SetClockSounds(SoundObject* fireplace, SoundObject* ticking, SoundObject* bell)
{
    m_pFireplace = fireplace;
    m_pTicking = ticking;
    m_pBell = bell;
}

bool SceneSoundSet::TakeLoadingSteps()
{
    const bool first = !m_bStepsReported;
    m_bStepsReported = true;
    return first;
}

void SceneSoundSet::UpdateClock(int64_t now)
{
    if (!m_bClockLoopsStarted)
    {
        if (m_pFireplace)
            m_pFireplace->PlayBuffer(true);
        if (m_pTicking)
            m_pTicking->PlayBuffer(true);
        m_bClockLoopsStarted = true;
    }
    if (!m_bClockTimeTaken)
    {
        m_PreviousClockTime = now;
        m_bClockTimeTaken = true;
    }
    // The file carries the strokes; a bell that still sounds is not restarted.
    if (LocalHour(now) != LocalHour(m_PreviousClockTime) && m_pBell && !IsSounding(*m_pBell))
        m_pBell->PlayBuffer(false);
    m_PreviousClockTime = now;
}
