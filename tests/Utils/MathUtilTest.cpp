// Random draws between bounds, the cosine ease and float bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Engine/Utils/MathUtil.h"

TEST(MathUtil, RandomGeneratorRunsUpTo32767)
{
    // RandomFloat divides by 32767: the runtime's generator must stop there.
    EXPECT_EQ(RAND_MAX, 32767);
}

TEST(MathUtil, RandomFloatStaysBetweenBoundsInEitherOrder)
{
    struct Case
    {
        float min, max;
    } cases[] = {{0, 1}, {-100, 100}, {10, 1000}, {5, -5}, {0.0001f, 0.9999f}};
    // A fixed seed makes every run check the same draws.
    std::srand(12345);
    for (const Case& c : cases)
    {
        const float lo = std::fmin(c.min, c.max), hi = std::fmax(c.min, c.max);
        // Each starts at the opposite bound, so the draws can only move them outwards.
        float seenLo = hi, seenHi = lo;
        for (int i = 0; i < 20000; ++i)
        {
            const float v = RandomFloat(c.min, c.max);
            ASSERT_GE(v, lo) << c.min << ".." << c.max;
            ASSERT_LE(v, hi) << c.min << ".." << c.max;
            seenLo = std::fmin(seenLo, v);
            seenHi = std::fmax(seenHi, v);
        }
        // The draws cover the range, not one corner of it.
        EXPECT_LT(seenLo, lo + (hi - lo) * 0.01f);
        // For 10..1000 there must be a draw above 990.1, and by the line before one below 19.9.
        EXPECT_GT(seenHi, hi - (hi - lo) * 0.01f);
    }
}

TEST(MathUtil, RandomFloatFollowsTheGeneratorOneDrawPerCall)
{
    std::srand(7);
    const int r1 = std::rand();
    const int r2 = std::rand();
    // Seeding again replays r1 and r2, so a call that drew more than once would put the second
    // comparison out of step.
    std::srand(7);
    EXPECT_FLOAT_EQ(RandomFloat(0, 1), r1 / 32767.0f);
    // Scales the draw to the width 20 and shifts it: 0 gives -10, 32767 gives 10.
    EXPECT_FLOAT_EQ(RandomFloat(-10, 10), r2 / 32767.0f * 20.0f - 10.0f);
    EXPECT_EQ(RandomFloat(3, 3), 3.0f);
}

TEST(MathUtil, CosineEaseValues)
{
    const struct
    {
        // The expected values follow (1 - cos(pi * t)) / 2; at 0.25 that is (1 - 0.70710678) / 2 =
        // 0.14644661.
        float t, expected;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.14644661f}, {0.5f, 0.5f}, {0.75f, 0.85355339f}, {1.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(CosineEase(c.t), c.expected, 1e-6f) << "t=" << c.t;
}

TEST(MathUtil, FloatBitsAreTheIeeeSinglePattern)
{
    struct Case
    {
        float value;
        uint32_t bits;
    } cases[] = {{1.0f, 0x3F800000u}, {-2.0f, 0xC0000000u}, {0.0f, 0u}, {-0.0f, 0x80000000u},
                 {kFloatEpsilon, 0x34000000u}, {3.4028235e38f, 0x7F7FFFFFu}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(FloatBits(c.value), c.bits) << c.value;
        // Compared as bits, because -0.0f == 0.0f would hide a lost sign.
        EXPECT_EQ(FloatBits(BitsFloat(c.bits)), c.bits) << c.value;
    }
    EXPECT_EQ(BitsFloat(0x3F800000u) + kFloatEpsilon, BitsFloat(0x3F800001u)); // the next float after 1
}
