// Noise over time and the object modifiers, on the testing-mode global clock
// (fixed steps), so every clock reading is known.
#include "Engine/Scene/Noise.h"

#include "Engine/Scene/PerlinNoise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Switches to testing mode before handing out the timer, so whichever test or helper asks first,
// the clock is already in fixed steps when it is read or set.
CTimer* Clock()
{
    SetTestingMode();
    return GetGlobalTimer();
}

// Advances the global clock by the given seconds.
void Advance(double seconds)
{
    // Moves relative to the current reading: after SetUp, Advance(1.25) takes the clock from 10 to
    // 11.25 s. The sum is cut back to float, so later comparisons allow for rounding.
    CTimer* clock = Clock();
    clock->SetTime(static_cast<float>(clock->GetTime() + seconds));
}

// A tolerance of 0 asks for equal entries, which is how the tests show that a matrix was left
// untouched.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "entry " << r << c;
}
} // namespace

class NoiseCoordTest : public testing::Test
{
protected:
    // Starting at 10 s instead of 0 separates global time from a noise object's own time. The
    // expected values below use the seconds since construction, so noise driven by the global
    // reading would not match.
    void SetUp() override { Clock()->SetTime(10.0f); }
};

TEST_F(NoiseCoordTest, EachAxisFollowsItsOwnClockAndTheFrequencyScaledPosition)
{
    CNoiseCoord noise;
    noise.SetAmplitude(2.0f, 3.0f, 0.5f);
    noise.SetSpeed(1.0f, 0.5f, 2.0f);
    Advance(1.25);
    // Frequency 0 (the default): one-dimensional noise along each axis's time.
    const float* v = noise.Evaluate();
    EXPECT_FLOAT_EQ(v[0], 2.0f * PerlinNoise(0, 0, 1.25f));
    EXPECT_FLOAT_EQ(v[1], 3.0f * PerlinNoise(0, 0.625f, 0));
    EXPECT_FLOAT_EQ(v[2], 0.5f * PerlinNoise(2.5f, 0, 0));
    // Perlin noise is 0 at whole-number coordinates, so this makes sure the equalities above did
    // not merely compare 0 with 0.
    EXPECT_NE(v[0], 0.0f);

    noise.SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    // The scaled position is (0.5, 0.5, 0.375). Each axis feeds the two coordinates other than its
    // own into the arguments that its time leaves free, so x uses the scaled y and z.
    noise.SetFrequency(D3DXVECTOR3(0.5f, 0.25f, 0.125f));
    v = noise.Evaluate();
    EXPECT_FLOAT_EQ(v[0], 2.0f * PerlinNoise(0.5f, 0.375f, 1.25f));
    EXPECT_FLOAT_EQ(v[1], 3.0f * PerlinNoise(0.5f, 0.625f, 0.375f));
    EXPECT_FLOAT_EQ(v[2], 0.5f * PerlinNoise(2.5f, 0.5f, 0.5f));

    const D3DXVECTOR3 speed = noise.GetSpeed();
    EXPECT_FLOAT_EQ(speed.y, 0.5f);
    EXPECT_FLOAT_EQ(speed.z, 2.0f);
}

TEST_F(NoiseCoordTest, TimeOffsetsAreFixedAtTheFirstEvaluation)
{
    CNoiseCoord noise;
    noise.SetAmplitude(1.0f);
    noise.SetTimeOffset(0.25f, 0.5f, 0.75f);
    Advance(1.0);
    // With the default speed of 1, the x time is 1.0 + 0.25 = 1.25; y and z reach 1.5 and 1.75 in
    // the same way.
    const float first = noise.Evaluate()[0];
    EXPECT_FLOAT_EQ(first, PerlinNoise(0, 0, 1.25f));

    // This later offset has no effect. Had it been taken, x would be evaluated at 1 + 5 = 6 and no
    // longer match the first value.
    noise.SetTimeOffset(5.0f);
    const float* v = noise.Evaluate();
    EXPECT_FLOAT_EQ(v[0], first);
    EXPECT_FLOAT_EQ(v[1], PerlinNoise(0, 1.5f, 0));
    EXPECT_FLOAT_EQ(v[2], PerlinNoise(1.75f, 0, 0));
}

TEST_F(NoiseCoordTest, AmplitudeEnablesAxesButNeverDisablesThem)
{
    CNoiseCoord noise;
    Advance(0.3);
    // A non-zero amplitude switches its axis on. The y and z axes have not been switched on, so
    // they give exactly 0 although time has moved.
    noise.SetAmplitude(D3DXVECTOR3(0.5f, 0, 0));
    const float* v = noise.Evaluate();
    EXPECT_NE(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);

    // x stays enabled with amplitude 0.
    noise.SetAmplitude(0.0f, 0.0f, 0.0f);
    v = noise.Evaluate();
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(noise.GetAmplitude().x, 0.0f);
}

TEST_F(NoiseCoordTest, RangeModeMapsIntoLowHighAndDisabledAxesGiveAHalf)
{
    CNoiseCoord noise;
    // The high bounds come first and the low bounds second, while GetRange below returns low in
    // entries 0 to 2 and high in 3 to 5.
    noise.SetRange(D3DXVECTOR3(4.0f, 0, 10.0f), D3DXVECTOR3(2.0f, 0, -10.0f));
    Advance(0.7);
    const float* v = noise.Evaluate();
    // Noise n in -1..1 becomes (high - low) x (n + 1) x 0.5 + low, so x runs from 2 to 4 and z
    // from -10 to 10.
    const float n = PerlinNoise(0, 0, 0.7f);
    EXPECT_FLOAT_EQ(v[0], 2.0f * (n + 1.0f) * 0.5f + 2.0f);
    EXPECT_FLOAT_EQ(v[1], 0.5f); // high and low both 0: disabled, (0 + 1) x 0.5
    EXPECT_NEAR(v[2], 20.0f * (PerlinNoise(0.7f, 0, 0) + 1.0f) * 0.5f - 10.0f, 1e-5f);

    float range[6];
    noise.GetRange(range);
    EXPECT_EQ(range[0], 2.0f);
    EXPECT_EQ(range[2], -10.0f);
    EXPECT_EQ(range[3], 4.0f);
    EXPECT_EQ(range[5], 10.0f);
}

TEST_F(NoiseCoordTest, FadeRunsLinearlyToItsTargetAndHolds)
{
    CNoiseCoord noise;
    noise.SetRange(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)); // all axes 0.5
    // Target first, then duration in seconds. The factor falls from 1 to 0 over 2 s, so after 1 s
    // it is 0.5 and the constant 0.5 of each axis becomes 0.25.
    noise.StartFade(0.0f, 2.0f);
    Advance(1.0);
    EXPECT_FLOAT_EQ(noise.Evaluate()[1], 0.5f * 0.5f);
    Advance(1.0);
    EXPECT_FLOAT_EQ(noise.Evaluate()[1], 0.0f);
    Advance(3.0);
    EXPECT_FLOAT_EQ(noise.Evaluate()[1], 0.0f);
    EXPECT_EQ(noise.GetFactor(), 0.0f);

    // A duration of about 0 sets the factor at once.
    noise.StartFade(2.0f, 0.0f);
    EXPECT_FLOAT_EQ(noise.Evaluate()[2], 1.0f);
}

TEST_F(NoiseCoordTest, RotationTurnsInTheObjectFrameAndZeroNoiseChangesNothing)
{
    Object object("Swing");
    D3DXMATRIX world;
    D3DXMatrixRotationZ(&world, 0.4f);
    world._41 = 5.0f;
    world._42 = -2.0f;
    world._43 = 1.0f;
    object.SetWorldMatrix(world);

    // No amplitude is set, so all angles are 0 and the world matrix must come back exactly equal.
    CNoiseRotation still;
    still.Apply(object);
    ExpectMatrixNear(object.GetWorldMatrix(), world, 0);
    EXPECT_EQ(still.GetName(), "NoiseRotation");

    CNoiseRotation rotation;
    rotation.SetAmplitude(0.3f, 0.2f, 0.1f);
    rotation.SetSpeed(0.9f, 1.1f, 1.3f);
    Advance(0.6);
    object.SetWorldMatrix(world);
    rotation.Apply(object);
    // The same clock reading gives the same angles.
    const float* angles = rotation.Evaluate();
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, angles[0]);
    D3DXMatrixRotationY(&ry, angles[1]);
    D3DXMatrixRotationZ(&rz, angles[2]);
    // With row vectors the leftmost factor acts first: the turn about Y, then X, then Z, all ahead
    // of the world matrix. That keeps the rotation in the object's frame and its translation
    // unchanged.
    ExpectMatrixNear(object.GetWorldMatrix(), ry * rx * rz * world);
    // The rotation's noise input is the object's position (here with frequency 0.3).
    CNoiseRotation placed;
    placed.SetAmplitude(1.0f);
    placed.SetFrequency(0.3f);
    object.SetWorldMatrix(world);
    // Apply passes the position (5, -2, 1) to the noise and the later Evaluate reuses it, giving
    // (-0.6, 0.3) as the x axis's position inputs and (1.5, 0.3) as the y axis's.
    placed.Apply(object);
    const float* placedAngles = placed.Evaluate();
    EXPECT_FLOAT_EQ(placedAngles[0], PerlinNoise(-2.0f * 0.3f, 1.0f * 0.3f, 0.0f)); // a new clock reads 0
    EXPECT_FLOAT_EQ(placedAngles[1], PerlinNoise(5.0f * 0.3f, 0.0f, 1.0f * 0.3f));
    EXPECT_NE(placedAngles[1], 0.0f);
    // The translation is kept.
    EXPECT_FLOAT_EQ(object.GetWorldMatrix()._41, 5.0f);
    EXPECT_FLOAT_EQ(object.GetWorldMatrix()._43, 1.0f);
}

TEST_F(NoiseCoordTest, TranslationAddsTheNoiseToTheWorldTranslationOnly)
{
    Object object("Candle");
    D3DXMATRIX world;
    // The tilt makes world axes differ from object axes, so an offset added along the object's
    // axes would fail the comparison.
    D3DXMatrixRotationX(&world, 1.0f);
    world._41 = 1.0f;
    world._42 = 2.0f;
    world._43 = 3.0f;
    object.SetWorldMatrix(world);

    CNoiseTranslation translation;
    translation.SetAmplitude(10.0f);
    Advance(0.45);
    translation.Apply(object);
    const float* offset = translation.Evaluate();
    D3DXMATRIX expected = world;
    expected._41 += offset[0];
    expected._42 += offset[1];
    expected._43 += offset[2];
    ExpectMatrixNear(object.GetWorldMatrix(), expected);
    EXPECT_GT(std::fabs(offset[0]), 0.01f);
    EXPECT_EQ(translation.GetName(), "NoiseTranslation");
}

TEST_F(NoiseCoordTest, WriteBackMakesAStaticObjectAndItsChildrenDynamic)
{
    Object parent("Parent");
    Object child("Child");
    parent.AddChild(&child);
    parent.SetStatic(true);
    child.SetStatic(true);

    CNoiseTranslation translation;
    translation.SetAmplitude(1.0f);
    Advance(0.2);
    translation.Apply(parent);
    EXPECT_FALSE(parent.IsStatic());
    EXPECT_FALSE(child.IsStatic());

    // The scaling routine writes back the same way: scale from the noise, in the object frame.
    CNoiseCoord scale;
    // High is 3 and low is 2, so each scale factor lies between 2 and 3.
    scale.SetRange(D3DXVECTOR3(3.0f, 3.0f, 3.0f), D3DXVECTOR3(2.0f, 2.0f, 2.0f));
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 1.0f, 1.0f);
    parent.SetWorldMatrix(world);
    parent.SetStatic(true);
    ApplyNoiseScaling(scale, parent);
    const float* s = scale.Evaluate();
    EXPECT_FLOAT_EQ(parent.GetWorldMatrix()._11, s[0]);
    EXPECT_FLOAT_EQ(parent.GetWorldMatrix()._33, s[2]);
    // The scaling is multiplied in ahead of the world matrix; applied after it, the translation
    // would have become s[0] instead of 1.
    EXPECT_FLOAT_EQ(parent.GetWorldMatrix()._41, 1.0f);
    EXPECT_FALSE(parent.IsStatic());
}

TEST(PointNoise, DisplacesEachAxisByItsAmplitude)
{
    // The first value multiplies time (2 x 0.3 = 0.6), the second the position (0.5 x (1, 3, 5) =
    // (0.5, 1.5, 2.5)), and the last three are the amplitudes. Time is the third noise argument
    // for both x and y here, unlike in CNoiseCoord, and z has amplitude 0 and so does not move.
    const PointNoiseParameters parameters = {2.0f, 0.5f, 1.0f, 2.0f, 0.0f};
    const D3DXVECTOR3 p(1.0f, 3.0f, 5.0f);
    const D3DXVECTOR3 q = ApplyPointNoise(p, parameters, 0.3f);
    EXPECT_FLOAT_EQ(q.x, 1.0f + PerlinNoise(1.5f, 2.5f, 0.6f));
    EXPECT_FLOAT_EQ(q.y, 3.0f + 2.0f * PerlinNoise(0.5f, 2.5f, 0.6f));
    EXPECT_FLOAT_EQ(q.z, 5.0f);
}
