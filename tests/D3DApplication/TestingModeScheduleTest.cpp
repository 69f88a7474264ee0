// When the testing mode's pictures are due: the frames of the fixed-step
// clock drawn before each picture, from the switch's three numbers.
#include "Engine/D3DApplication/TestingModeSchedule.h"

#include <gtest/gtest.h>

#include <climits>

// Runs a table of switch numbers through a schedule and compares the frame count for one picture
// with the expected one; a picture number outside 1 to shots, or a schedule never started, must
// give 0.
TEST(TestingModeScheduleTest, FramesBeforeEachPictureFollowTheDelayThenTheInterval)
{
    struct Case
    {
        const char* name;
        bool on;
        int shots, firstDelay, interval;
        int picture;
        long long frames; // 25 per second of scene time
    };
    // Delays count in seconds, so 10 gives 10 * 25 = 250 frames and 2 gives 50. The INT_MAX rows
    // expect 53687091175, which needs the LL suffix because the product overflows a 32-bit int.
    const Case cases[] = {
        {"first picture after the first delay", true, 3, 10, 2, 1, 250},
        {"second after the interval", true, 3, 10, 2, 2, 50},
        {"last after the interval", true, 3, 10, 2, 3, 50},
        {"one past the last is not taken", true, 3, 10, 2, 4, 0},
        {"no picture 0", true, 3, 10, 2, 0, 0},
        {"no negative picture", true, 3, 10, 2, -1, 0},
        {"first delay 0: at once", true, 2, 0, 7, 1, 0},
        {"interval 0: right after the one before", true, 2, 4, 0, 2, 0},
        {"a single picture ignores the interval", true, 1, 3, 9, 1, 75},
        {"no pictures at all", true, 0, 10, 2, 1, 0},
        {"the largest first delay counted wide", true, INT_MAX, INT_MAX, 0, 1, INT_MAX * 25LL},
        {"the largest interval counted wide", true, INT_MAX, 0, INT_MAX, INT_MAX, INT_MAX * 25LL},
        {"mode off", false, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        // A new schedule per row keeps earlier numbers out; the "mode off" row queries it without
        // Start.
        TestingModeSchedule schedule;
        if (c.on)
            schedule.Start(c.shots, c.firstDelay, c.interval);
        // A mismatch doesn't stop the loop, so the name tells which row failed.
        EXPECT_EQ(schedule.FramesBeforePicture(c.picture), c.frames) << c.name;
    }
}
