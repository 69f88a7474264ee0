// The scene's four positional sounds and the clock's state between frames:
// the fireplace and the ticking clock loop for the whole run, the bell
// strikes when the local hour changes, the crow follows the raven.
#pragma once
#include <cstdint>

class SoundObject;

class SceneSoundSet
{
public:
    // The sounds are owned by the framework's sound list; null when they were
    // not made.
    void SetClockSounds(SoundObject* fireplace, SoundObject* ticking, SoundObject* bell);
    void SetCrow(SoundObject* crow) { m_pCrow = crow; }
    SoundObject* GetFireplace() const { return m_pFireplace; }
    SoundObject* GetTicking() const { return m_pTicking; }
    SoundObject* GetBell() const { return m_pBell; }
    SoundObject* GetCrow() const { return m_pCrow; }

    // True on the first call only: the sounds' loading steps are reported
    // once per run.
    bool TakeLoadingSteps();

    // One frame at the application time now (seconds since 1970): the two
    // loops start on the first call; the bell strikes when the local hour
    // differs from the previous frame's and it is not sounding already.
    void UpdateClock(int64_t now);
    // The next frame takes its own time as the previous one.
    void ForgetClockTime() { m_bClockTimeTaken = false; }

private:
    SoundObject* m_pFireplace = nullptr;
    SoundObject* m_pTicking = nullptr;
    SoundObject* m_pBell = nullptr;
    SoundObject* m_pCrow = nullptr;
    bool m_bStepsReported = false;
    bool m_bClockLoopsStarted = false;
    bool m_bClockTimeTaken = false;
    int64_t m_PreviousClockTime = 0;
};
