// The testing mode asked for on the command line: how many screenshots the
// run takes, the seconds of scene time before the first and between the
// others. Off unless the switch was given with numbers that fit.
#pragma once

class TestingModeSchedule
{
public:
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

private:
    bool m_bTestingMode = false;
    int m_nTestShots = 0;
    int m_nTestFirstDelay = 0;
    int m_nTestInterval = 0;
};
