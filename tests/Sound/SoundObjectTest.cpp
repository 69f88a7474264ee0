// The DirectSound volume mapping that volume displays and settings share.
#include "Engine/Sound/SoundObject.h"

#include <gtest/gtest.h>

TEST(VolumeToPercentTest, MapsHundredthsOfADecibelToRoundedPercent)
{
    struct Case
    {
        long volume;
        int percent;
    };
    const Case cases[] = {
        {-10000, 0}, // silence, although the curve would give 1
        {-9999, 1},  {0, 100}, {-5000, 10}, {-2500, 32}, {-1505, 50}, {-1500, 50}, {-100, 95}, {-1, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeToPercent(c.volume), c.percent) << c.volume;
}
