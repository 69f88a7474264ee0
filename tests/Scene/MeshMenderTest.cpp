// The tangent-frame builder on small hand-made meshes whose frames, splits,
// indices and mappings are worked out by hand in the comments.
#include "Engine/Scene/MeshMender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
typedef MeshMender::Vector3 Vec;
typedef MeshMender::VertexRecord Vertex;

Vertex V(float x, float y, float z, float s, float t, Vec normal = Vec{0, 0, 1})
{
    Vertex v = {};
    v.position = Vec{x, y, z};
    v.normal = normal;
    v.s = s;
    v.t = t;
    return v;
}

struct Mended
{
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> mapping;
    bool result = false;
};

Mended Mend(std::vector<Vertex> vertices, std::vector<uint32_t> indices)
{
    Mended out{std::move(vertices), std::move(indices), {}, false};
    MeshMender mender;
    out.result = mender.BuildFrames(out.vertices, out.indices, out.mapping);
    return out;
}

const float kTolerance = 1e-5f;

void ExpectVec(const Vec& actual, const Vec& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

void ExpectFrame(const Mended& m, uint32_t vertex, const Vec& tangent, const Vec& binormal)
{
    SCOPED_TRACE(testing::Message() << "vertex " << vertex);
    ASSERT_LT(vertex, m.vertices.size());
    ExpectVec(m.vertices[vertex].tangent, tangent, "tangent");
    ExpectVec(m.vertices[vertex].binormal, binormal, "binormal");
}

Vec Unit(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    return Vec{x / length, y / length, z / length};
}
} // namespace

// Triangle A = (0,0,0)(1,0,0)(0,1,0) with s = x, t = y: tangent +x, binormal
// +y. Triangle B = (0,0,0)(-1,0,0)(0,-1,0) with s = -x, t = -y: tangent -x,
// binormal -y. They share vertex 0 and no edge, so each is its own group; A's
// group comes first and keeps vertex 0, B gets a copy appended as vertex 5.
// The binormal step finds B already on the copy, so it splits nothing more.
TEST(MeshMenderTest, OpposedTangentsAtASharedVertexSplitItIntoAnAppendedCopy)
{
    const Mended m = Mend({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, 1, 0), V(0, -1, 0, 0, 1)},
                          {0, 1, 2, 0, 3, 4});
    ASSERT_TRUE(m.result);
    ASSERT_EQ(m.vertices.size(), 6u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 5, 3, 4}));
    EXPECT_EQ(m.mapping, (std::vector<uint32_t>{0, 1, 2, 3, 4, 0}));
    ExpectFrame(m, 0, Vec{1, 0, 0}, Vec{0, 1, 0});
    ExpectFrame(m, 5, Vec{-1, 0, 0}, Vec{0, -1, 0});
    ExpectVec(m.vertices[5].position, Vec{0, 0, 0}, "the copy keeps the position");
    for (const Vertex& v : m.vertices)
        EXPECT_EQ(v.binormalW, 1.0f);
}

// A quad cut along (1,0,0)-(0,1,0) with its two triangles on separate vertices
// (a texture seam). A: s = x, t = y (tangent (1,0,0), binormal (0,1,0)).
// B: s = x, t = x + y (tangent (1,-1,0), binormal (0,1,0)): 45 degrees apart,
// so they smooth. On the seam both vertices get (2,-1,0)/sqrt5, and the
// orthogonalised binormal (1,2,0)/sqrt5; nothing is split. A -0 in B's copy
// of (0,1,0) is the same position.
TEST(MeshMenderTest, ASeamWithAgreeingTangentsIsSmoothedNotSplit)
{
    for (const float zero : {0.0f, -0.0f})
    {
        SCOPED_TRACE(std::signbit(zero) ? "-0" : "+0");
        const Mended m = Mend({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(1, 0, 0, 1, 1), V(1, 1, 0, 1, 2),
                               V(zero, 1, zero, 0, 1)},
                              {0, 1, 2, 3, 4, 5});
        ASSERT_TRUE(m.result);
        ASSERT_EQ(m.vertices.size(), 6u);
        EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(m.mapping, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        const Vec seamTangent = Unit(2, -1, 0), seamBinormal = Unit(1, 2, 0);
        for (uint32_t v : {1u, 2u, 3u, 5u})
            ExpectFrame(m, v, seamTangent, seamBinormal);
        ExpectFrame(m, 0, Vec{1, 0, 0}, Vec{0, 1, 0});
        ExpectFrame(m, 4, Unit(1, -1, 0), Unit(1, 1, 0));
    }
}

// Two triangles sharing the edge v0-v1 by index, mirrored across it.
// Mirrored in t (edge along the tangent): tangents agree, binormals oppose;
// the binormal step splits v0 and v1, and each copy carries the tangent the
// tangent step gave. Mirrored in s (edge along the binormal): tangents
// oppose; the tangent step splits, the binormal step does not.
TEST(MeshMenderTest, MirroredTextureCoordinatesSplitTheSeamInTheirOwnChannel)
{
    struct Case
    {
        const char* name;
        std::vector<Vertex> vertices;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> mendedIndices;
        std::vector<uint32_t> mapping;
        Vec secondTangent, secondBinormal; // of the triangle on the far side
    };
    const Case cases[] = {
        // A = (0,0,0)(1,0,0)(0,1,0), B = (1,0,0)(0,0,0)(0,-1,0) with t = -y.
        {"mirrored in t",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(0, -1, 0, 0, 1)},
         {0, 1, 2, 1, 0, 3},
         {0, 1, 2, 5, 4, 3},
         {0, 1, 2, 3, 0, 1},
         Vec{1, 0, 0},
         Vec{0, -1, 0}},
        // A as above, B = (0,0,0)(0,1,0)(-1,0,0) with s = -x.
        {"mirrored in s",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, 1, 0)},
         {0, 1, 2, 0, 2, 3},
         {0, 1, 2, 4, 5, 3},
         {0, 1, 2, 3, 0, 2},
         Vec{-1, 0, 0},
         Vec{0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Mended m = Mend(c.vertices, c.indices);
        ASSERT_TRUE(m.result);
        ASSERT_EQ(m.vertices.size(), 6u);
        EXPECT_EQ(m.indices, c.mendedIndices);
        EXPECT_EQ(m.mapping, c.mapping);
        for (uint32_t k = 0; k < 3; ++k)
            ExpectFrame(m, m.indices[k], Vec{1, 0, 0}, Vec{0, 1, 0});
        for (uint32_t k = 3; k < 6; ++k)
            ExpectFrame(m, m.indices[k], c.secondTangent, c.secondBinormal);
    }
}

// At the origin: A (tangent +x) alone, and B1, B2 sharing the edge to
// (-1,0,0) with tangent -x and binormals -y and +y. The tangent step gives B1
// and B2 the copy v6 of v0; the binormal step splits v6 again for B2 (v7),
// and v7's mapping names v0, not v6. At (-1,0,0) the binormal step splits v3
// into v8.
TEST(MeshMenderTest, ACopyOfACopyMapsToTheInputVertex)
{
    const Mended m = Mend(
        {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(1, 1, 0, 1, 1), V(-1, 0, 0, 1, 0), V(0, -1, 0, 0, 1), V(-1, 1, 0, 1, 1)},
        {0, 1, 2, 0, 3, 4, 3, 0, 5});
    ASSERT_TRUE(m.result);
    ASSERT_EQ(m.vertices.size(), 9u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 6, 3, 4, 8, 7, 5}));
    EXPECT_EQ(m.mapping, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 0, 0, 3}));
    ExpectFrame(m, 0, Vec{1, 0, 0}, Vec{0, 1, 0});
    ExpectFrame(m, 6, Vec{-1, 0, 0}, Vec{0, -1, 0});
    ExpectFrame(m, 7, Vec{-1, 0, 0}, Vec{0, 1, 0});
    ExpectFrame(m, 8, Vec{-1, 0, 0}, Vec{0, 1, 0});
}

// The corner of a tetrahedron: X = (P,a,b), Y = (P,b,c), Z = (P,c,a) around
// the apex P at the origin, each pair sharing an edge, P one vertex for all.
// Tangents: X (1,1,0), Y (0,-1,0), Z (1,0,0). X and Y do not smooth, so X
// and Y start groups 0 and 1, and Z joins both. Group 0 = X + Z keeps v0 with
// (2,1,0)/sqrt5; group 1 = Y + Z gets the new vertex 7 with (1,-1,0)/sqrt2,
// and Z ends on it.
TEST(MeshMenderTest, ATriangleAcceptedByTwoGroupsTakesTheLaterGroupsCopy)
{
    const Mended m = Mend({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, -1), V(0, 1, 0, 0, 1), // X: s = x, t = y - x
                           V(0, 1, 0, -1, 0), V(0, 0, 1, 0, 1),                   // Y: s = -y, t = z
                           V(0, 0, 1, 0, 1), V(1, 0, 0, 1, 0)},                   // Z: s = x, t = z
                          {0, 1, 2, 0, 3, 4, 0, 5, 6});
    ASSERT_TRUE(m.result);
    ASSERT_EQ(m.vertices.size(), 8u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 7, 3, 4, 7, 5, 6}));
    EXPECT_EQ(m.mapping, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 0}));
    // Binormals (0,1,0), (0,0,1), (0,0,1) all smooth; with the normal +z the
    // apex binormals end perpendicular to their tangents in the xy plane.
    ExpectFrame(m, 0, Unit(2, 1, 0), Unit(-1, 2, 0));
    ExpectFrame(m, 7, Unit(1, -1, 0), Unit(1, 1, 0));
}

// Per-vertex orthogonalisation without triangles: an empty index list changes
// only the frames, and every vertex keeps its binormal w.
TEST(MeshMenderTest, WithoutTrianglesOnlyTheFinalFramesChange)
{
    struct Case
    {
        const char* name;
        Vec normal, tangent, binormal;
        Vec expectedTangent, expectedBinormal;
    };
    const Case cases[] = {
        // Zero frame: axis (0,1,0) because N.y <= N.x; T = N x A, B = N x T.
        {"axis y", Vec{0, 0, 1}, Vec{0, 0, 0}, Vec{0, 0, 0}, Vec{-1, 0, 0}, Vec{0, -1, 0}},
        {"axis x", Vec{0, 1, 0}, Vec{0, 0, 0}, Vec{0, 0, 0}, Vec{0, 0, -1}, Vec{-1, 0, 0}},
        // Signed, not by magnitude: -0.5 > -1 picks (1,0,0); not normalised.
        {"signed axis", Vec{-1, -0.5f, 0}, Vec{0, 0, 0}, Vec{0, 0, 0}, Vec{0, 0, 0.5f}, Vec{-0.25f, 0.5f, 0}},
        // A short tangent with a long binormal: T = B x N.
        {"short tangent", Vec{0, 0, 1}, Vec{0, 0, 0}, Vec{0, 2, 0}, Vec{1, 0, 0}, Vec{0, 1, 0}},
        // A long tangent with a short binormal: B = N x T.
        {"short binormal", Vec{0, 0, 1}, Vec{0, -3, 0}, Vec{0, 0, 0}, Vec{0, -1, 0}, Vec{1, 0, 0}},
        // T' = (0.5,0,0) is not unit, so B' = (0.75,0.01,0) stays nearly
        // parallel (dot > 0.999): the binormal becomes N x T.
        {"nearly parallel", Vec{0, 0, 1}, Vec{0.5f, 0, 0}, Vec{1, 0.01f, 0}, Vec{1, 0, 0}, Vec{0, 1, 0}},
        // Components along the normal are removed, then both normalised.
        {"tilted", Vec{0, 0, 1}, Vec{2, 0, 2}, Vec{0, 3, -1}, Vec{1, 0, 0}, Vec{0, 1, 0}},
    };
    std::vector<Vertex> vertices;
    for (const Case& c : cases)
    {
        Vertex v = V(5, 5, 5, 0, 0, c.normal);
        v.tangent = c.tangent;
        v.binormal = c.binormal;
        v.binormalW = 0.25f;
        vertices.push_back(v);
    }
    const Mended m = Mend(vertices, {});
    ASSERT_TRUE(m.result);
    ASSERT_EQ(m.vertices.size(), vertices.size());
    EXPECT_TRUE(m.indices.empty());
    for (uint32_t i = 0; i < vertices.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(m.mapping[i], i);
        ExpectFrame(m, i, cases[i].expectedTangent, cases[i].expectedBinormal);
        EXPECT_EQ(m.vertices[i].binormalW, 0.25f);
        ExpectVec(m.vertices[i].normal, cases[i].normal, "the normal is never changed");
    }
}

// A lone triangle whose tangent is (-1e-8,0,0): its group sum is too short to
// normalise and is passed on as it is; the final step then sees a short
// tangent beside the unit binormal (0,1,0) and takes T = B x N = (+1,0,0).
// Normalising the short sum would have kept (-1,0,0).
TEST(MeshMenderTest, AGroupSumTooShortToNormaliseIsPassedOnUnnormalised)
{
    const Mended m = Mend({V(0, 0, 0, 0, 0), V(-1e-8f, 0, 0, 1, 0), V(0, 1, 0, 0, 1)}, {0, 1, 2});
    ASSERT_TRUE(m.result);
    for (uint32_t v = 0; v < 3; ++v)
        ExpectFrame(m, v, Vec{1, 0, 0}, Vec{0, 1, 0});
}

// Triangle D = (v1, v3, v2) has texture coordinates on one line ((1,0),
// (0.5,0.5), (0,1)): no texture area, so it adds nothing. The vertices it
// shares with A take A's frame, its own vertex v3 gets the axis frame, nothing
// is split and nothing is NaN.
TEST(MeshMenderTest, ATriangleWithoutTextureAreaContributesNothing)
{
    const Mended m =
        Mend({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(1, 1, 0, 0.5f, 0.5f)}, {0, 1, 2, 1, 3, 2});
    ASSERT_TRUE(m.result);
    ASSERT_EQ(m.vertices.size(), 4u);
    for (uint32_t v = 0; v < 3; ++v)
        ExpectFrame(m, v, Vec{1, 0, 0}, Vec{0, 1, 0});
    ExpectFrame(m, 3, Vec{-1, 0, 0}, Vec{0, -1, 0});
}

// A triangle with two corners v1, v2 at (1,0,0) is listed twice there; both
// corners are assigned by the one group. Its tangent and binormal are both
// (1,0,0), so the final step makes the binormal N x T = (0,1,0). A corner left
// unassigned would show the axis frame and binormal w 0.
TEST(MeshMenderTest, BothCornersOfATriangleAtOnePositionAreAssigned)
{
    const Mended m = Mend({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(1, 0, 0, 0, 1)}, {0, 1, 2});
    ASSERT_TRUE(m.result);
    ASSERT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.mapping, (std::vector<uint32_t>{0, 1, 2}));
    for (uint32_t v = 0; v < 3; ++v)
    {
        ExpectFrame(m, v, Vec{1, 0, 0}, Vec{0, 1, 0});
        EXPECT_EQ(m.vertices[v].binormalW, 1.0f) << v;
    }
}

// Lists the mender does not expect are refused before anything is read or
// changed.
TEST(MeshMenderTest, BrokenIndexListsAreRefusedUntouched)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> indices;
    };
    const Case cases[] = {
        {"not whole triangles", {0, 1, 2, 0}},
        {"index past the vertices", {0, 1, 3}},
        {"huge index", {0, 0xFFFFFFFFu, 1}},
    };
    const std::vector<Vertex> vertices = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1)};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Mended m = Mend(vertices, c.indices);
        EXPECT_FALSE(m.result);
        EXPECT_EQ(m.indices, c.indices);
        EXPECT_TRUE(m.mapping.empty());
        ASSERT_EQ(m.vertices.size(), vertices.size());
        for (const Vertex& v : m.vertices)
            ExpectVec(v.tangent, Vec{0, 0, 0}, "no frame written");
    }
}
