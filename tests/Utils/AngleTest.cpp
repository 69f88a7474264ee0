// The angle wrap stays in [0, 2 pi) and keeps the direction.
#include "Engine/Utils/Angle.h"

#include <gtest/gtest.h>

TEST(Angle, WrapsIntoOneTurn)
{
    const float twoPi = 6.2831854820251465f;
    // Several turns may be needed: -13 takes three, since two would still leave about -0.43, and
    // 100 loses fifteen, leaving about 5.75.
    struct Case
    {
        float in, out;
    } cases[] = {{-0.5f, twoPi - 0.5f}, {7.0f, 7.0f - twoPi}, {0.0f, 0.0f}, {3.0f, 3.0f},
                 {twoPi, 0.0f},         {-13.0f, 3 * twoPi - 13.0f}, {100.0f, 100.0f - 15 * twoPi}};
    for (const Case& c : cases)
    {
        float wrapped = WrapAngle(c.in);
        EXPECT_NEAR(wrapped, c.out, 1e-5f) << c.in;
        // The tolerance above would accept a result just below zero, so the range's ends are
        // checked exactly.
        EXPECT_GE(wrapped, 0.0f) << c.in;
        EXPECT_LT(wrapped, twoPi) << c.in;
    }
}
