// Gradient noise against the 2002 reference: values at sample points computed
// with the reference algorithm in double precision outside this program, zero
// on the lattice, period 256.
#include "Engine/Scene/PerlinNoise.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PerlinNoise, MatchesReferenceValues)
{
    struct Case
    {
        float x, y, z;
        double expected;
    };
    // (3.14, 42, 7) is the reference's own published example (0.136919958...).
    const Case cases[] = {
        {3.14f, 42.0f, 7.0f, 0.136920055},          {0.5f, 0.5f, 0.5f, -0.25},
        {1.25f, 2.75f, -3.5f, -0.079939365},        {-0.3f, 0.7f, 12.9f, -0.290895535},
        {100.1f, -50.6f, 7.25f, -0.268953339},      {0.1f, 0.2f, 0.3f, 0.351229257},
        {-255.75f, 511.5f, 1000.125f, 0.209297344},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PerlinNoise(c.x, c.y, c.z), c.expected, 2e-6) << c.x << ", " << c.y << ", " << c.z;
}

TEST(PerlinNoise, IsZeroOnTheLatticeAndRepeatsEvery256)
{
    const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-7, 255, 256}, {-1000, 31, -1}, {1e9f, -1e9f, 3e30f}};
    for (const auto& p : lattice)
        EXPECT_EQ(PerlinNoise(p[0], p[1], p[2]), 0.0f) << p[0] << ", " << p[1] << ", " << p[2];

    const float points[][3] = {{0.25f, 0.625f, 0.875f}, {12.25f, -3.5f, 7.75f}, {-0.125f, 100.5f, 3.375f}};
    for (const auto& p : points)
    {
        const float v = PerlinNoise(p[0], p[1], p[2]);
        EXPECT_NE(v, 0.0f);
        // Fractions of these points are exact in float at +-256 and +-512.
        EXPECT_EQ(PerlinNoise(p[0] + 256, p[1], p[2]), v);
        EXPECT_EQ(PerlinNoise(p[0], p[1] - 256, p[2]), v);
        EXPECT_EQ(PerlinNoise(p[0], p[1], p[2] + 512), v);
    }
}

TEST(PerlinNoise, StaysWithinItsRangeAndIsContinuous)
{
    float lowest = 0, highest = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const float x = i * 0.0173f, y = i * 0.0311f - 20.0f, z = i * 0.0071f;
        const float v = PerlinNoise(x, y, z);
        lowest = std::fmin(lowest, v);
        highest = std::fmax(highest, v);
        // A step of 1e-3 changes the value by at most a few 1e-3.
        EXPECT_NEAR(PerlinNoise(x + 1e-3f, y, z), v, 5e-3f);
    }
    EXPECT_GE(lowest, -1.1f);
    EXPECT_LE(highest, 1.1f);
    EXPECT_LT(lowest, -0.4f);
    EXPECT_GT(highest, 0.4f);
}
