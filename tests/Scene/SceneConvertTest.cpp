// Scene-pack colour, matrix and vertex-format conversions.
#include <gtest/gtest.h>

#include "Engine/Scene/SceneConvert.h"
#include "Storage/Scene.pb.h"

TEST(SceneConvert, ColorCopiesTheFourChannelsInOrder)
{
    // Four different values, so two exchanged channels would show.
    ScenePack::Color record;
    record.set_r(0.1f);
    record.set_g(0.2f);
    record.set_b(0.3f);
    record.set_a(0.4f);
    D3DCOLORVALUE c{};
    // The function returns its first argument, so a call can stand inside a larger expression.
    EXPECT_EQ(&ToColorValue(c, record), &c);
    EXPECT_FLOAT_EQ(c.r, 0.1f);
    EXPECT_FLOAT_EQ(c.g, 0.2f);
    EXPECT_FLOAT_EQ(c.b, 0.3f);
    EXPECT_FLOAT_EQ(c.a, 0.4f);
}

// A matrix with guard values right behind it, to catch writes past its end.
struct GuardedMatrix
{
    // The matrix must stay the first member: a seventeenth value written through it then lands in
    // guard[0].
    D3DXMATRIX m;
    float guard[8];
};

TEST(SceneConvert, MatrixCopiesRowByRowAndNeverPastSixteenValues)
{
    // An exact record, one four values too long, a short one and an empty one.
    const struct
    {
        int count;
    } cases[] = {{16}, {20}, {5}, {0}};
    for (const auto& c : cases)
    {
        ScenePack::Matrix record;
        for (int i = 0; i < c.count; ++i)
            record.add_values(static_cast<float>(100 + i));
        GuardedMatrix g;
        // Starting from the identity shows which entries were left alone. With 5 values, entries 0
        // to 4 become 100 to 104, entry 5 keeps its 1 and entry 6 its 0.
        D3DXMatrixIdentity(&g.m);
        for (float& v : g.guard)
            v = -1.0f;
        CopyMatrixValues(g.m, record);
        for (int i = 0; i < 16; ++i)
        {
            // The diagonal of a 4x4 matrix lies at 0, 5, 10 and 15.
            const float identity = (i % 5 == 0) ? 1.0f : 0.0f;
            const float expected = i < c.count ? static_cast<float>(100 + i) : identity;
            EXPECT_EQ(static_cast<const float*>(g.m)[i], expected) << c.count << " values, entry " << i;
        }
        for (float v : g.guard)
            EXPECT_EQ(v, -1.0f) << c.count << " values";
    }
    // Row order: _12 is the second value, _21 the fifth.
    ScenePack::Matrix record;
    // Each value equals its index, so _43 in row 4, column 3 must hold 3 * 4 + 2 = 14.
    for (int i = 0; i < 16; ++i)
        record.add_values(static_cast<float>(i));
    D3DXMATRIX m;
    CopyMatrixValues(m, record);
    EXPECT_EQ(m._12, 1.0f);
    EXPECT_EQ(m._21, 4.0f);
    EXPECT_EQ(m._43, 14.0f);
}

TEST(SceneConvert, DecodeFvfLayouts)
{
    // Offsets are in bytes: position and normal take 12 each, a colour 4. In the fourth row the
    // diffuse colour follows at 24 and the texture coordinates at 24 + 4 + 4 = 32.
    const struct
    {
        uint32_t fvf;
        bool hasNormal, hasDiffuse;
        int diffuseOffset, texCount, texOffset;
    } cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, true, false, 24, 1, 24},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, false, true, 12, 1, 16},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, false, false, 12, 0, 12},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, true, true, 24, 2, 32},
        {D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX3, false, false, 12, 3, 16},
    };
    for (const auto& c : cases)
    {
        VertexLayout layout;
        layout.hasDiffuse = true; // stale values must be overwritten
        DecodeFvf(layout, c.fvf);
        EXPECT_EQ(layout.hasNormal, c.hasNormal) << std::hex << c.fvf;
        // The normal's offset is 12 even for layouts that have no normal, so hasNormal must be
        // asked first.
        EXPECT_EQ(layout.normalOffset, 12) << std::hex << c.fvf;
        EXPECT_EQ(layout.hasDiffuse, c.hasDiffuse) << std::hex << c.fvf;
        EXPECT_EQ(layout.diffuseOffset, c.diffuseOffset) << std::hex << c.fvf;
        EXPECT_EQ(layout.texCoordCount, c.texCount) << std::hex << c.fvf;
        EXPECT_EQ(layout.texCoordOffset, c.texOffset) << std::hex << c.fvf;
    }
}
