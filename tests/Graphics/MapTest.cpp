// Texture maps without a device: frame animation, start delays, rate changes,
// the animated texture transform, the changed flag and copies.
#include "Engine/Graphics/Map.h"
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
// A map kind that loads nothing; frames are added by hand.
class PlainMap : public Map
{
public:
    IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9*, const TextureImageData&, const TextureLoadRequest&) override
    {
        return nullptr;
    }
    int GetType() const override { return 0; }
};

// Frame pointers are only handed back, never used: distinct fake addresses.
IDirect3DBaseTexture9* Frame(int i)
{
    // The addresses are non-null and 16 bytes apart, for example 0x1020 for frame 2. Adding,
    // clearing, copying and destroying a map must not dereference its frames, or these tests would
    // crash.
    return reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

// On an empty map frame i lands at index i, so the expected texture for a frame number is simply
// Frame(number).
void AddFrames(Map& map, int count)
{
    for (int i = 0; i < count; ++i)
        map.AddTexture(Frame(i));
}

// The global clock moves only when told to, so the map's timers see exactly
// the times set here.
class MapTest : public testing::Test
{
protected:
    // The clock is global and keeps the time left by the previous test, so it is set back before
    // any map starts its timers.
    void SetUp() override { At(0.0f); }
    static void At(float seconds) { GetGlobalTimer()->SetTime(seconds); }
};
} // namespace

TEST_F(MapTest, MapWithoutTexturesHasFrameZeroNoTextureNoFlagsAndAStillTransform)
{
    PlainMap map;
    // Frame rate and transform animation are both set, so the still results below can only come
    // from the missing textures.
    map.SetFrameRate(10.0f);
    Map::TransformAnimation animation = {1.0f, 0.5f, 0.5f, 0.3f, 0.2f, 1.0f, 1.0f};
    map.SetTransformAnimation(animation, 0.0f);
    At(3.0f);
    EXPECT_EQ(map.GetCurrentFrame(), 0);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    EXPECT_EQ(map.GetTransformFlags(), (uint32_t)D3DTTFF_DISABLE);
    map.UpdateTransform(0, 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(map.GetTransform(), identity);
}

TEST_F(MapTest, FramesFollowTheRateAndWrapAround)
{
    PlainMap map;
    AddFrames(map, 4);
    map.SetFrameRate(10.0f);
    const struct
    {
        float at;
        int frame;
    } cases[] = {{0.0f, 0}, {0.05f, 0}, {0.15f, 1}, {0.35f, 3}, {0.45f, 0}, {1.05f, 2}};
    // The position is time times rate, truncated, modulo the frame count: 0.45 s * 10 = 4.5 gives
    // 4, which wraps to 0, and 1.05 s gives 10, which wraps to 2. Apart from 0, the times lie
    // mid-frame, so float rounding cannot change a result.
    for (const auto& c : cases)
    {
        At(c.at);
        EXPECT_EQ(map.GetCurrentFrame(), c.frame) << c.at;
        EXPECT_EQ(map.GetCurrentTexture(), Frame(c.frame)) << c.at;
    }
}

TEST_F(MapTest, FixedFrameWinsAndBeyondTheCountGivesNoTexture)
{
    PlainMap map;
    AddFrames(map, 3);
    map.SetFrameRate(10.0f);
    map.SetFixedFrame(2);
    // At this time the rate alone would choose frame 1.
    At(0.15f);
    EXPECT_EQ(map.GetCurrentFrame(), 2);
    EXPECT_EQ(map.GetCurrentTexture(), Frame(2));
    // The fixed number is neither clamped nor wrapped. It is returned as given, and only the
    // texture lookup notices that it is out of range, so callers must expect null.
    map.SetFixedFrame(3);
    EXPECT_EQ(map.GetCurrentFrame(), 3);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
}

TEST_F(MapTest, StartDelayWrapsNegativePositionsThroughTwoToThe32)
{
    PlainMap map;
    AddFrames(map, 4);
    map.SetFrameRate(10.0f);
    map.SetStartDelay(2.0f);
    // -20 is a multiple of 4 after the wrap; -1.5 truncates to -1, which is 3;
    // around the end of the delay the position truncates to 0.
    const struct
    {
        float at;
        int frame;
    } cases[] = {{0.0f, 0}, {1.85f, 3}, {1.95f, 0}, {2.05f, 0}, {2.15f, 1}};
    // The position is (time - delay) * rate, so at 0 s it is -20 and at 2.15 s it is 1.5.
    for (const auto& c : cases)
    {
        At(c.at);
        EXPECT_EQ(map.GetCurrentFrame(), c.frame) << c.at;
    }

    // Four frames cannot reveal the wrap, because 4 divides 2^32. With 25 frames, (2^32 - 1) % 25
    // is 20, while ordinary negative wrapping would give 24.
    PlainMap many;
    AddFrames(many, 25);
    many.SetFrameRate(10.0f);
    // The clock still stands at 2.15 s here. The position is nevertheless -1.5, so the delay
    // counts from this map's own start and not from clock zero.
    many.SetStartDelay(0.15f);
    EXPECT_EQ(many.GetCurrentFrame(), 20); // -1 wraps to 2^32 - 1, not to 24
}

TEST_F(MapTest, ChangeFrameRateKeepsTheFrameAtTheMomentOfTheChange)
{
    PlainMap map;
    AddFrames(map, 16);
    map.SetFrameRate(10.0f);
    At(1.25f);
    EXPECT_EQ(map.GetCurrentFrame(), 12);
    // Without a start frame the new rate would give 1.25 * 20 = 25, which wraps to 9, a visible
    // jump.
    map.ChangeFrameRate(20.0f); // start frame becomes 12.5
    EXPECT_EQ(map.GetCurrentFrame(), 12);
    At(1.27f);
    EXPECT_EQ(map.GetCurrentFrame(), 12);
    // 12.5 + 0.03 * 20 = 13.1. Had the change dropped the half frame, this would be 12.6 and still
    // show frame 12.
    At(1.28f);
    EXPECT_EQ(map.GetCurrentFrame(), 13);
    // A plain SetFrameRate starts over from frame 0.
    map.SetFrameRate(20.0f);
    EXPECT_EQ(map.GetCurrentFrame(), 0);
}

TEST_F(MapTest, OffsetAnimationMovesTheThirdAndFourthRow)
{
    PlainMap map;
    AddFrames(map, 1);
    // The values are rotation speed, centre U and V, offset speed U and V, then scale U and V.
    Map::TransformAnimation animation = {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f};
    map.SetTransformAnimation(animation, 0.0f);
    EXPECT_EQ(map.GetTransformFlags(), (uint32_t)D3DTTFF_COUNT2);
    At(2.0f);
    map.UpdateTransform(0, 0);
    const D3DXMATRIX& m = map.GetTransform();
    // 0.5 per second for 2 s. The offset is in two rows because Direct3D extends two-component
    // texture coordinates with a 1 in third place, while a vector transformed with w = 1 picks it
    // up from the fourth row.
    EXPECT_FLOAT_EQ(m._41, 1.0f);
    EXPECT_FLOAT_EQ(m._31, 1.0f);
    EXPECT_FLOAT_EQ(m._42, 0.0f);
    EXPECT_FLOAT_EQ(m._32, 0.0f);
    // Despite its name, the field here holds the offset reached so far, 1.0, and not the speed of
    // 0.5.
    EXPECT_FLOAT_EQ(map.GetCurrentValues().offsetSpeedU, 1.0f);
}

TEST_F(MapTest, RotationTurnsAboutTheCentreAndBaseScaleAndOffsetApply)
{
    PlainMap map;
    AddFrames(map, 1);
    const float quarterTurn = 1.5707964f;
    Map::TransformAnimation animation = {quarterTurn, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f};
    map.SetTransformAnimation(animation, 0.5f); // starts half-way
    At(0.5f);                                   // timer at 1 s: a quarter turn
    map.UpdateTransform(0, 0);
    D3DXVECTOR4 p;
    // Relative to the centre the point is (0.5, 0); a quarter turn makes that (0, 0.5), so the
    // result is (0.5, 1). With z = 0 the third row adds nothing, and the translation comes from
    // the fourth.
    const D3DXVECTOR3 point(1.0f, 0.5f, 0.0f);
    D3DXVec3Transform(&p, &point, &map.GetTransform());
    EXPECT_NEAR(p.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    EXPECT_NEAR(map.GetCurrentValues().rotationSpeed, quarterTurn, 1e-6f); // the angle

    PlainMap scaled;
    AddFrames(scaled, 1);
    Map::TransformAnimation still = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 3.0f};
    scaled.SetTextureScale(2.0f, 1.0f);
    scaled.SetTextureOffset(0.25f, 0.75f);
    scaled.SetTransformAnimation(still, 0.0f);
    scaled.UpdateTransform(0, 0);
    // Base and animated scale multiply: 2 * 1 and 1 * 3. The base offset is not scaled, so V stays
    // 0.75 and does not become 2.25.
    const D3DXMATRIX& m = scaled.GetTransform();
    EXPECT_FLOAT_EQ(m._11, 2.0f);
    EXPECT_FLOAT_EQ(m._22, 3.0f);
    EXPECT_FLOAT_EQ(m._33, 0.0f);
    EXPECT_FLOAT_EQ(m._31, 0.25f);
    EXPECT_FLOAT_EQ(m._32, 0.75f);
}

TEST_F(MapTest, HasChangedIsAlwaysTrueWhenAnimatedAndOnceAfterEachChangeWhenStill)
{
    PlainMap still;
    // Reading the flag also clears it, so each call in this test is a step of its own and the
    // order of the checks matters.
    EXPECT_FALSE(still.HasChanged());
    still.AddTexture(Frame(0));
    EXPECT_TRUE(still.HasChanged());
    EXPECT_FALSE(still.HasChanged());
    still.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR);
    EXPECT_TRUE(still.HasChanged());
    EXPECT_FALSE(still.HasChanged());
    still.SetTexCoordIndex(1);
    EXPECT_TRUE(still.HasChanged());
    // Offset, scale and fixed frame do not mark the map.
    still.SetTextureOffset(1.0f, 1.0f);
    still.SetTextureScale(2.0f, 2.0f);
    EXPECT_FALSE(still.HasChanged());
    still.ClearTextures();
    EXPECT_TRUE(still.HasChanged());

    PlainMap animated;
    AddFrames(animated, 2);
    animated.SetFrameRate(5.0f);
    // Repeated calls are needed: adding the frames already explains the first true, but not the
    // later ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(animated.HasChanged());
    PlainMap fixed;
    AddFrames(fixed, 2);
    fixed.SetFixedFrame(1);
    EXPECT_TRUE(fixed.HasChanged());
    // A fixed frame makes the map count as animated, although setting it does not mark the map;
    // the second true cannot come from AddFrames.
    EXPECT_TRUE(fixed.HasChanged());
}

TEST_F(MapTest, NoisePhasesAreDrawnInPairsAndCallerValuesReplaceThem)
{
    // The same seed is used twice: first to note the expected sequence, then to let the
    // constructor draw it again. Nothing may call rand between the second srand and the map's
    // construction.
    srand(77);
    float draws[6];
    for (float& d : draws)
        d = rand() / 32767.0f * 1000.0f;
    srand(77);
    PlainMap map;
    const Map::NoiseAnimation& noise = map.GetNoiseAnimation();
    // Entry i is the index that receives draw i, so the second draw goes to phases[3], not
    // phases[1].
    const int order[6] = {0, 3, 1, 4, 2, 5}; // phase 1, 4, 2, 5, 3, 6
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(noise.phases[order[i]], draws[i]) << i;
    EXPECT_FALSE(map.IsNoiseAnimated());

    Map::NoiseAnimation given = {};
    given.phases[2] = 7.0f;
    given.value = 3.0f;
    map.SetNoiseAnimation(given);
    EXPECT_TRUE(map.IsNoiseAnimated());
    EXPECT_EQ(map.GetNoiseAnimation().phases[2], 7.0f);
    EXPECT_EQ(map.GetNoiseAnimation().value, 3.0f);
}

TEST_F(MapTest, AssignmentCopiesFramesTimersAndTransformState)
{
    PlainMap source;
    AddFrames(source, 5);
    source.SetFrameRate(10.0f);
    source.SetAddressModes(D3DTADDRESS_BORDER, D3DTADDRESS_CLAMP);
    source.SetTexCoordIndex(3);
    Map::TransformAnimation animation = {0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 1.0f, 1.0f};
    source.SetTransformAnimation(animation, 0.0f);
    At(0.25f);
    // Run before the copy so that the matrix is no longer the identity: its offset is 0.25 s *
    // 0.25 = 0.0625. The copy must carry it over without an update of its own.
    source.UpdateTransform(0, 0);

    PlainMap copy;
    copy = source;
    EXPECT_EQ(copy.GetTextures(), source.GetTextures());
    // 0.25 s * 10 = 2.5, so frame 2. A copy that restarted its timer would show frame 0.
    EXPECT_EQ(copy.GetCurrentFrame(), 2);
    EXPECT_EQ(copy.GetAddressU(), D3DTADDRESS_BORDER);
    EXPECT_EQ(copy.GetAddressV(), D3DTADDRESS_CLAMP);
    EXPECT_EQ(copy.GetTexCoordIndex(), 3u);
    EXPECT_EQ(copy.GetTransform(), source.GetTransform());
    Map::TransformAnimation out;
    copy.GetTransformAnimation(out);
    EXPECT_EQ(out.offsetSpeedU, 0.25f);
    // Both maps must keep running in step after the copy; the position is now 4.5.
    At(0.45f);
    EXPECT_EQ(copy.GetCurrentFrame(), source.GetCurrentFrame());
}
