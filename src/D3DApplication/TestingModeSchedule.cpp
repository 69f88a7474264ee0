// When the testing mode's pictures are due on the fixed-step clock.
#include "Engine/D3DApplication/TestingModeSchedule.h"

long long TestingModeSchedule::FramesBeforePicture(int picture) const
{
    if (!m_bTestingMode || picture < 1 || picture > m_nTestShots)
        return 0;
    const int seconds = picture == 1 ? m_nTestFirstDelay : m_nTestInterval;
    return seconds * kFramesPerSecond;
}
