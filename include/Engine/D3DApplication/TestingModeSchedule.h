// The testing mode asked for on the command line: how many screenshots the
// run takes, the seconds of scene time before the first and between the
// others, and from them when each picture is due on the fixed-step clock.
// Off unless the switch was given with numbers that fit.
#pragma once

class TestingModeSchedule
{
public:
    // The fixed step of the testing clock: 25 frames per second of scene time.
    static constexpr long long kFramesPerSecond = 25;
    static constexpr float kSecondsPerFrame = 1.0f / kFramesPerSecond;

    TestingModeSchedule() = default;
    TestingModeSchedule(const TestingModeSchedule&) = delete;
    TestingModeSchedule& operator=(const TestingModeSchedule&) = delete;

    // Switches the testing mode on with its numbers.
    void Start(int shots, int firstDelay, int interval)
    {
        m_bTestingMode = true;
        m_nTestShots = shots;
        m_nTestFirstDelay = firstDelay;
        m_nTestInterval = interval;
    }

    bool IsOn() const { return m_bTestingMode; }
    int GetShots() const { return m_nTestShots; }
    // Seconds of scene time.
    int GetFirstDelay() const { return m_nTestFirstDelay; }
    int GetInterval() const { return m_nTestInterval; }

    // The frames drawn before picture number `picture` (1 is the first) is
    // due, counted from the previous picture or from the start: the first
    // delay before the first, the interval before each later one. None for a
    // picture the run does not take or with the mode off. Counted wide: any
    // number of seconds the switch accepts fits.
    long long FramesBeforePicture(int picture) const;

private:
    bool m_bTestingMode = false;
    int m_nTestShots = 0;
    int m_nTestFirstDelay = 0;
    int m_nTestInterval = 0;
};
