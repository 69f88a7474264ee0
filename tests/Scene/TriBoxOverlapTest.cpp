// Triangle-box overlap: the unit-cube core case by case, each case chosen to
// be decided by one step of the test, and the two box wrappers.
#include "Engine/Scene/TriBoxOverlap.h"

#include <gtest/gtest.h>

namespace
{
// Two tables of named triangles drive the tests, so a new case is one more row. The core function
// answers 1 for apart and 0 for overlap, while the box wrappers answer true for overlap, so the
// two expected columns have opposite senses. Every cube row runs with its vertices in three
// orders. Every box row runs with its corners in three pairings and once more through the flat
// float arrays.
struct CubeCase
{
    const char* what;
    D3DXVECTOR3 t1, t2, t3;
    long expected; // 0 overlap, 1 apart
};

// The cube reaches from -0.5 to 0.5 on each axis, and touching counts as overlap. For the edge
// bevel row x + y is 1.1, 1.1 and 1.2, all above the cube's largest sum of 1, though no single
// face has all three vertices beyond it. For the corner bevel row x + y + z is 1.6 at each vertex,
// above 1.5.
const CubeCase kCubeCases[] = {
    {"vertex inside", {0, 0, 0}, {5, 5, 5}, {5, -5, 5}, 0},
    {"vertex on a cube corner", {0.5f, 0.5f, 0.5f}, {3, 3, 3}, {3, 2, 3}, 0},
    {"all beyond one face", {1, 0, 0}, {1, 1, 0}, {1, 0, 1}, 1},
    {"all beyond one edge bevel", {1.1f, 0, -0.2f}, {0, 1.1f, 0}, {0.6f, 0.6f, 0.3f}, 1},
    {"all beyond one corner bevel", {1.6f, 0, 0}, {0, 1.6f, 0}, {0, 0, 1.6f}, 1},
    {"edge passes through", {-2, 0.1f, 0.1f}, {2, 0.1f, 0.1f}, {2, 3, 0.1f}, 0},
    {"large triangle around the cube", {-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, 0},
    {"in a face plane over its centre", {-2, -2, 0.5f}, {2, -2, 0.5f}, {0, 3, 0.5f}, 0},
    {"just off a face plane", {-2, -2, 0.501f}, {2, -2, 0.501f}, {0, 3, 0.501f}, 1},
    {"plane cuts the corner region, triangle beside it", {3, -1, 0}, {3, 1, 0}, {0.8f, 0.8f, 0}, 1},
    {"degenerate: a line through the cube", {-2, 0.1f, 0}, {2, 0.1f, 0}, {3, 0.1f, 0}, 0},
    {"degenerate: a line beside the cube", {-2, 0.7f, 0}, {2, 0.7f, 0}, {3, 0.7f, 0}, 1},
    {"degenerate: a point outside", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 1},
};
} // namespace

TEST(TriangleCubeTest, CoreAnswersEachStepOfTheTest)
{
    for (const CubeCase& c : kCubeCases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TriangleCubeOutside(c.t1, c.t2, c.t3), c.expected);
        // The answer does not depend on the order of the vertices.
        EXPECT_EQ(TriangleCubeOutside(c.t3, c.t1, c.t2), c.expected);
        // Swapping two vertices reverses the winding, which the rotation above keeps.
        EXPECT_EQ(TriangleCubeOutside(c.t2, c.t1, c.t3), c.expected);
    }
}

TEST(TriangleBoxTest, WrappersMapAnyBoxOntoTheCubeInEitherCornerOrder)
{
    // Box [1, 3] x [2, 6] x [3, 7].
    const D3DXVECTOR3 lo(1, 2, 3), hi(3, 6, 7);
    // In units of the box size, z = 7.5 lies (7.5 - 5) / 4 = 0.625 from the centre, beyond the
    // cube's 0.5, while x = 3 lies exactly at (3 - 2) / 2 = 0.5 and still overlaps.
    struct Case
    {
        const char* what;
        D3DXVECTOR3 t1, t2, t3;
        bool expected;
    } cases[] = {
        {"vertex inside", {2, 4, 5}, {10, 10, 10}, {10, 0, 10}, true},
        {"beyond the x = 3 face", {4, 0, 0}, {4, 10, 0}, {4, 0, 10}, false},
        {"touching the x = 3 face", {3, 0, 0}, {3, 10, 0}, {3, 0, 10}, true},
        {"large triangle through the box", {-20, -20, 5}, {20, -20, 5}, {2, 30, 5}, true},
        {"large triangle above the box", {-20, -20, 7.5f}, {20, -20, 7.5f}, {2, 30, 7.5f}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TriangleIntersectsBox(lo, hi, c.t1, c.t2, c.t3), c.expected);
        EXPECT_EQ(TriangleIntersectsBox(hi, lo, c.t1, c.t2, c.t3), c.expected);
        // The corners become (3, 2, 7) and (1, 6, 3). Neither is the lower one on all axes, so the
        // extents have to be ordered axis by axis.
        const D3DXVECTOR3 mixedA(hi.x, lo.y, hi.z), mixedB(lo.x, hi.y, lo.z);
        EXPECT_EQ(TriangleIntersectsBox(mixedA, mixedB, c.t1, c.t2, c.t3), c.expected);
        const float box[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
        const float triangle[9] = {c.t1.x, c.t1.y, c.t1.z, c.t2.x, c.t2.y, c.t2.z, c.t3.x, c.t3.y, c.t3.z};
        EXPECT_EQ(TriangleIntersectsBoxRecord(box, triangle), c.expected);
    }
}
