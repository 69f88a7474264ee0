// Direction and angle conversions, ray-box, sphere-box and light-box tests.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Scene/GeometryHelpers.h"

namespace
{
// Single precision, like the angles under test; it is slightly above the true value of pi.
const float kPi = 3.1415927f;

void ExpectVectorNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
} // namespace

TEST(GeometryHelpers, DirectionToAnglesCases)
{
    // Yaw is expected in the range from -pi/2 up past pi, not from -pi to pi: (-0.707, -0.707, 0)
    // must give 5pi/4, about 3.93, while (0, -1, 0) gives -pi/2. Pitch has the opposite sign to z,
    // so +z maps to -pi/2.
    const struct
    {
        D3DXVECTOR3 d;
        float yaw, pitch;
    } cases[] = {
        {D3DXVECTOR3(1, 0, 0), 0, 0},         {D3DXVECTOR3(0, 0, 1), 0, -kPi / 2},
        {D3DXVECTOR3(-1, 0, 0), kPi, 0},      {D3DXVECTOR3(0, 1, 0), kPi / 2, 0},
        {D3DXVECTOR3(0, -1, 0), -kPi / 2, 0}, {D3DXVECTOR3(-0.70710677f, -0.70710677f, 0), kPi + kPi / 4, 0},
        {D3DXVECTOR3(0, 0, 1.5f), 0, 0}, // |z| > 1: no pitch
    };
    for (const auto& c : cases)
    {
        // Both start at a value no case expects, so an output left unwritten fails the comparison.
        float yaw = -99, pitch = -99;
        DirectionToAngles(c.d, &yaw, &pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-6f) << c.d.x << "," << c.d.y << "," << c.d.z;
        EXPECT_NEAR(pitch, c.pitch, 1e-6f) << c.d.x << "," << c.d.y << "," << c.d.z;
    }
    // The yaw pointer may be null; pitch must still be written.
    float pitchOnly = -99;
    DirectionToAngles(D3DXVECTOR3(0, 0, -1), nullptr, &pitchOnly);
    EXPECT_NEAR(pitchOnly, kPi / 2, 1e-6f);
}

TEST(GeometryHelpers, AnglesToDirectionInvertsDirectionToAngles)
{
    // The directions have unit length, since two angles cannot carry a length back. Two have
    // negative x, which takes yaw beyond pi/2.
    const D3DXVECTOR3 directions[] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0.6f, 0.8f, 0),
                                      D3DXVECTOR3(-0.48f, 0.64f, 0.6f), D3DXVECTOR3(-0.6f, -0.64f, -0.48f)};
    for (const D3DXVECTOR3& d : directions)
    {
        float yaw, pitch;
        DirectionToAngles(d, &yaw, &pitch);
        ExpectVectorNear(AnglesToDirection(yaw, pitch), d, 1e-5f);
    }
    // (cos p cos y, cos p sin y, -sin p)
    ExpectVectorNear(AnglesToDirection(0.3f, 0.2f),
                     D3DXVECTOR3(std::cos(0.2f) * std::cos(0.3f), std::cos(0.2f) * std::sin(0.3f), -std::sin(0.2f)),
                     1e-6f);
}

TEST(GeometryHelpers, LerpAngleTakesTheShortWayAndDoesNotWrap)
{
    // From 3 to -3 the plain difference is -6, but the short way is 2pi - 6 = +0.283. The result
    // therefore runs past pi to 3.283 and is not brought back to -3.
    EXPECT_NEAR(LerpAngle(3.0f, -3.0f, 1.0f), 3.2831855f, 1e-5f);
    EXPECT_NEAR(LerpAngle(3.0f, -3.0f, 0.5f), 3.0f + 0.28318548f * 0.5f, 1e-5f);
    EXPECT_NEAR(LerpAngle(-3.0f, 3.0f, 1.0f), -3.2831855f, 1e-5f);
    EXPECT_NEAR(LerpAngle(0.5f, 1.5f, 0.25f), 0.75f, 1e-6f);
}

TEST(GeometryHelpers, InterpolateDirectionTurnsThroughTheShorterSide)
{
    // From +y to -x (yaw pi/2 to pi): halfway is at yaw 3pi/4.
    const D3DXVECTOR3 half = InterpolateDirection(D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(-3, 0, 0), 0.5f);
    // The inputs have lengths 2 and 3, yet the result has length 1: they set the angles and do not
    // weight the blend.
    ExpectVectorNear(half, D3DXVECTOR3(-0.70710677f, 0.70710677f, 0), 1e-5f);
    // From yaw -pi/4 to yaw 5pi/4: the short way passes through -y (yaw -pi/2).
    const D3DXVECTOR3 other = InterpolateDirection(D3DXVECTOR3(1, -1, 0), D3DXVECTOR3(-1, -1, 0), 0.5f);
    // The yaws differ by 3pi/2, so the turn is -pi/2 and its half leads from -pi/4 to -pi/2. A
    // plain average would give +pi/2, the opposite side.
    ExpectVectorNear(other, D3DXVECTOR3(0, -1, 0), 1e-5f);
}

TEST(GeometryHelpers, RayHitsBoxCases)
{
    // In the diagonal miss the ray is within the box's x range for t from 1 to 2, but within its y
    // range for t from 0 to 1/3. The intervals do not overlap, so there is no hit.
    const D3DXVECTOR3 lo(0, 0, 0), hi(1, 1, 1);
    const struct
    {
        D3DXVECTOR3 origin, direction;
        bool hit;
        const char* what;
    } cases[] = {
        {D3DXVECTOR3(-5, 0.5f, 0.5f), D3DXVECTOR3(1, 0, 0), true, "straight through"},
        {D3DXVECTOR3(0.5f, 0.5f, 0.5f), D3DXVECTOR3(0, 0, 1), true, "starts inside"},
        {D3DXVECTOR3(5, 0.5f, 0.5f), D3DXVECTOR3(1, 0, 0), false, "box behind the origin"},
        {D3DXVECTOR3(-5, 0.5f, 0.5f), D3DXVECTOR3(-1, 0, 0), false, "moving away"},
        {D3DXVECTOR3(-5, 1.0f, 0.5f), D3DXVECTOR3(1, 0, 0), true, "parallel on the face"},
        {D3DXVECTOR3(-5, 1.01f, 0.5f), D3DXVECTOR3(1, 0, 0), false, "parallel just outside"},
        {D3DXVECTOR3(-1, -1, 0.5f), D3DXVECTOR3(1, 1, 0), true, "touches the corner edge"},
        {D3DXVECTOR3(-1, 0, 0.5f), D3DXVECTOR3(1, 3, 0), false, "misses diagonally"},
        {D3DXVECTOR3(2, 0.5f, 0.5f), D3DXVECTOR3(-1e-6f, 0, 0), false, "tiny component counts as parallel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RayHitsBox(c.origin, c.direction, lo, hi), c.hit) << c.what;
}

TEST(GeometryHelpers, SphereTouchesBoxCases)
{
    // What counts is the distance to the nearest point of the box, with equality as a touch. From
    // (3, 3, 3) that point is the corner (2, 2, 2), 1.73205 away, so the radii 1.7321 and 1.73
    // fall on either side.
    const D3DXVECTOR3 lo(0, 0, 0), hi(2, 2, 2);
    EXPECT_TRUE(SphereTouchesBox(lo, hi, 0, D3DXVECTOR3(1, 1, 1)));
    EXPECT_TRUE(SphereTouchesBox(lo, hi, 1, D3DXVECTOR3(3, 1, 1))); // touching
    EXPECT_FALSE(SphereTouchesBox(lo, hi, 0.99f, D3DXVECTOR3(3, 1, 1)));
    EXPECT_TRUE(SphereTouchesBox(lo, hi, 1.7321f, D3DXVECTOR3(3, 3, 3))); // corner at sqrt(3)
    EXPECT_FALSE(SphereTouchesBox(lo, hi, 1.73f, D3DXVECTOR3(3, 3, 3)));
    EXPECT_FALSE(SphereTouchesBox(lo, hi, 1, D3DXVECTOR3(-1.5f, 1, 1)));
}

TEST(GeometryHelpers, LightTouchesBoxWorksInObjectSpace)
{
    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    D3DXMATRIX scale, rotation, translation, world;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixRotationZ(&rotation, kPi / 2);
    D3DXMatrixTranslation(&translation, 10, 0, 0);
    // D3DX uses row vectors, so the leftmost matrix applies first; with the translation ahead of
    // the others, the offset would be scaled and rotated too.
    world = scale * rotation * translation; // a cube of side 4 around (10, 0, 0)
    // A light 3 units from the world centre along +y: the box reaches 2 (x2 scale) toward it.
    EXPECT_TRUE(LightTouchesBox(lo, hi, 1.01f, world, D3DXVECTOR3(10, 3, 0)));
    // The gap is 3 - 2 = 1 in world units. In object space it is 0.5, so the radius has to shrink
    // by the same factor of 2.
    EXPECT_FALSE(LightTouchesBox(lo, hi, 0.9f, world, D3DXVECTOR3(10, 3, 0)));
    // Without the world matrix the box would sit at the origin, far from the light.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_FALSE(LightTouchesBox(lo, hi, 1.01f, identity, D3DXVECTOR3(10, 3, 0)));
}
