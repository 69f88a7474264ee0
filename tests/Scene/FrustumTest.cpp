// Frustum planes of a matrix, plane tests, vector normalising and the CPU
// frustum clipper (Sutherland-Hodgman per plane, fan output, capacity bounds).
#include "Engine/Scene/Frustum.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Scene/Camera.h"

namespace
{
// Compares the four coefficients one by one and unscaled, so a plane that is right only up to a
// positive factor fails. EXPECT_FLOAT_EQ allows a few units in the last place, and a mismatch lets
// the remaining checks run.
void ExpectPlane(const D3DXPLANE& p, float a, float b, float c, float d)
{
    EXPECT_FLOAT_EQ(p.a, a);
    EXPECT_FLOAT_EQ(p.b, b);
    EXPECT_FLOAT_EQ(p.c, c);
    EXPECT_FLOAT_EQ(p.d, d);
}
} // namespace

TEST(FrustumPlanesTest, PlanesComeFromTheMatrixColumnsInOrder)
{
    // With the identity the frustum is -1 <= x, y <= 1, 0 <= z <= 1.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, identity);
    ExpectPlane(planes[0], 1, 0, 0, 1);  // left
    ExpectPlane(planes[1], -1, 0, 0, 1); // right
    ExpectPlane(planes[2], 0, -1, 0, 1); // top
    ExpectPlane(planes[3], 0, 1, 0, 1);  // bottom
    ExpectPlane(planes[4], 0, 0, 1, 0);  // near
    ExpectPlane(planes[5], 0, 0, -1, 1); // far

    // A general matrix: every element lands where the column formulas say.
    D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    ExtractFrustumPlanes(planes, m);
    // Left is the fourth column plus the first, read down the rows: (4 + 1, 8 + 5, 12 + 9, 16 +
    // 13) = (5, 13, 21, 29). The result stays unnormalised, so plane values are not distances in
    // general.
    ExpectPlane(planes[0], 4 + 1, 8 + 5, 12 + 9, 16 + 13);
    ExpectPlane(planes[1], 4 - 1, 8 - 5, 12 - 9, 16 - 13);
    ExpectPlane(planes[2], 4 - 2, 8 - 6, 12 - 10, 16 - 14);
    ExpectPlane(planes[3], 4 + 2, 8 + 6, 12 + 10, 16 + 14);
    // Near is the third column alone, because Direct3D clip space begins at z = 0 and not at z =
    // -w. Far is the fourth column minus the third.
    ExpectPlane(planes[4], 3, 7, 11, 15);
    ExpectPlane(planes[5], 4 - 3, 8 - 7, 12 - 11, 16 - 15);
}

TEST(FrustumPlanesTest, PointTestsOfAPerspectiveFrustumInWorldSpace)
{
    // Camera at (0, 0, -10) looking down +z, 90 degrees, aspect 1, near 1, far 100.
    D3DXMATRIX view, projection, m;
    D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    // The planes are extracted from view times projection, so they can be tested against
    // world-space points directly. With D3DX row vectors the view matrix has to come first.
    D3DXMatrixMultiply(&m, &view, &projection);
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, m);

    struct Case
    {
        const char* what;
        D3DXVECTOR3 point;
        // Each outside point breaks exactly one plane. At (-20, 0, 0) the depth is 10 and the 90
        // degree view reaches 10 units to each side, so only left fails. At z = -9.5 the depth is
        // 0.5, short of the near distance 1; at z = 95 it is 105, past 100.
        int outsidePlane; // -1: inside all
    } cases[] = {
        {"centre", {0, 0, 0}, -1},
        {"left of the view", {-20, 0, 0}, 0},
        {"right of the view", {20, 0, 0}, 1},
        {"above", {0, 20, 0}, 2},
        {"below", {0, -20, 0}, 3},
        {"behind the near plane", {0, 0, -9.5f}, 4},
        {"beyond the far plane", {0, 0, 95}, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsPointInPlanes(c.point, planes), c.outsidePlane < 0);
        // Checks all six planes and not just the combined answer, so a swapped plane order or a
        // flipped sign shows up with the number of the plane.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(PlaneSide(planes[k], c.point) < 0, k == c.outsidePlane) << "plane " << k;
    }
}

TEST(FrustumPlanesTest, PlaneValueSignsAndAPointOnAPlaneCountsAsInside)
{
    const D3DXPLANE plane(0, 0, 2, -4); // z = 2
    struct Case
    {
        D3DXVECTOR3 point;
        float value;
        // The side is the sign of the plane value: 2 * 3 - 4 = 2 gives 1, 2 * 2 - 4 = 0 gives 0,
        // and 2 * 0 - 4 = -4 gives -1. The normal has length 2, so the value is twice the
        // distance.
        int side;
    } cases[] = {{{5, 5, 3}, 2, 1}, {{5, 5, 2}, 0, 0}, {{-1, 7, 0}, -4, -1}};
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(PlaneValue(plane, c.point), c.value);
        EXPECT_EQ(PlaneSide(plane, c.point), c.side);
    }

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, identity);
    // The values for right, bottom and near are all exactly 0 here, and 0 still passes. In the
    // next check right gives -1.001 + 1, just below 0, which is enough to fail.
    EXPECT_TRUE(IsPointInPlanes(D3DXVECTOR3(1, -1, 0), planes)); // on three planes
    EXPECT_FALSE(IsPointInPlanes(D3DXVECTOR3(1.001f, 0, 0.5f), planes));
}

TEST(FrustumPlanesTest, NormalizeVectorGivesUnitLengthAndLeavesZeroAlone)
{
    const D3DXVECTOR3 vectors[] = {{3, 4, 0}, {0, 0, -0.001f}, {1e4f, -2e4f, 3e4f}, {1, 1, 1}};
    // The loop variable is a copy because NormalizeVector changes its argument in place.
    for (D3DXVECTOR3 v : vectors)
    {
        const D3DXVECTOR3 original = v;
        NormalizeVector(v);
        EXPECT_NEAR(D3DXVec3Length(&v), 1.0f, 1e-5f);
        // A unit vector's dot product with the original equals the original length only if both
        // point the same way, so this catches a flipped or bent direction. The tolerance grows
        // with the length, as the rounding error does.
        EXPECT_NEAR(D3DXVec3Dot(&v, &original), D3DXVec3Length(&original), 1e-4f * D3DXVec3Length(&original));
    }
    // Dividing by a length of 0 would give NaN, which compares unequal to everything, so the check
    // below would fail.
    D3DXVECTOR3 zero(0, 0, 0);
    NormalizeVector(zero);
    EXPECT_EQ(zero, D3DXVECTOR3(0, 0, 0));
}

// --- clipping ----------------------------------------------------------------------

namespace
{
// Position, normal and one texture pair (FVF 0x112, 32 bytes).
struct Vertex
{
    // The member order and sizes must match the FVF given to CreateBuffer in Load: 12 bytes of
    // position, 12 of normal and 8 of texture coordinates.
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float u, v;
};

class FrustumClippingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        ExtractFrustumPlanes(m_Planes, identity); // -1 <= x, y <= 1, 0 <= z <= 1
    }

    // Replaces both source buffers and initialises m_Clipper with them, so a test may call it
    // again to start over with other geometry. The indices are 16 bits wide, matching
    // D3DFMT_INDEX16.
    void Load(const std::vector<Vertex>& vertices, const std::vector<WORD>& indices)
    {
        m_Vertices = CVertexBufferManager::Instance()->CreateBuffer(static_cast<UINT>(vertices.size() * sizeof(Vertex)),
                                                                    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0,
                                                                    D3DPOOL_SYSTEMMEM, true, "test vertices");
        std::memcpy(m_Vertices->GetData(true), vertices.data(), vertices.size() * sizeof(Vertex));
        m_Indices =
            CIndexBufferManager::Instance()->CreateBuffer(static_cast<UINT>(indices.size() * sizeof(WORD)),
                                                          D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, true, "test indices");
        std::memcpy(m_Indices->GetData(true), indices.data(), indices.size() * sizeof(WORD));
        m_Clipper.Init(m_Vertices, m_Indices);
    }
    // Copies just the first GetIndexCount() entries; the rest of the buffer up to its capacity is
    // not part of the result.
    std::vector<WORD> OutIndices()
    {
        const WORD* p = static_cast<const WORD*>(m_Clipper.GetIndexBuffer()->GetData(false));
        return std::vector<WORD>(p, p + m_Clipper.GetIndexCount());
    }
    // The index is not range checked, so pass one that is below the clipper's vertex count, such
    // as a value from OutIndices.
    const Vertex& OutVertex(UINT i)
    {
        return static_cast<const Vertex*>(m_Clipper.GetVertexBuffer()->GetData(false))[i];
    }

    D3DXPLANE m_Planes[6];
    std::shared_ptr<CManagedVertexBuffer> m_Vertices;
    std::shared_ptr<CManagedIndexBuffer> m_Indices;
    // Built without a camera, so tests on this member hand their planes to ClipAgainstPlanes; the
    // test of Clip makes a clipper of its own.
    FrustumClipping m_Clipper{nullptr};
};

// All vertices share one normal, so an interpolated normal must come out unchanged, while u can
// differ per vertex to show the interpolation weight.
Vertex V(float x, float y, float z, float u = 0)
{
    return Vertex{{x, y, z}, {0, 0, -1}, u, 0};
}
} // namespace

TEST_F(FrustumClippingTest, InsideKeptOutsideDroppedCrossingClippedIntoAFan)
{
    Load({V(0, 0, .5f), V(.5f, 0, .5f), V(0, .5f, .5f),        // inside
          V(2, 0, .5f), V(3, 0, .5f), V(2, .5f, .5f),          // right of the frustum
          V(0, 0, .5f, 0), V(2, 0, .5f, 1), V(0, .5f, .5f, 0), // crosses x = 1
          V(0, 0, 0), V(.5f, 0, .5f), V(0, .5f, .5f)},         // one vertex on the near plane
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // Capacity is one and a half times the source count: 12 vertices and 12 indices give 18 of
    // each.
    ASSERT_EQ(m_Clipper.GetVertexCapacity(), 18u);
    ASSERT_EQ(m_Clipper.GetIndexCapacity(), 18u);
    m_Clipper.ClipAgainstPlanes(m_Planes);

    const std::vector<WORD> out = OutIndices();
    // Three indices for the inside triangle and six for the quad. This has to stop the test on
    // failure, because the iterators below reach out.begin() + 9.
    ASSERT_GE(out.size(), 9u);
    // The inside triangle index for index; nothing of the outside one.
    EXPECT_EQ(std::vector<WORD>(out.begin(), out.begin() + 3), (std::vector<WORD>{0, 1, 2}));
    for (WORD i : out)
        EXPECT_TRUE(i < 3 || i > 5) << i;

    // The crossing triangle becomes the quad 6, (1, 0), (1, .25), 8 as a fan.
    EXPECT_EQ(std::vector<WORD>(out.begin() + 3, out.begin() + 9), (std::vector<WORD>{6, 12, 13, 6, 13, 8}));
    EXPECT_EQ(OutVertex(12).position, D3DXVECTOR3(1, 0, .5f));
    EXPECT_FLOAT_EQ(OutVertex(12).u, 0.5f);
    EXPECT_EQ(OutVertex(12).normal, D3DXVECTOR3(0, 0, -1));
    EXPECT_EQ(OutVertex(13).position, D3DXVECTOR3(1, .25f, .5f));
    EXPECT_FLOAT_EQ(OutVertex(13).u, 0.5f);

    // A vertex on a plane counts as outside: the triangle is clipped, and the
    // clip puts a new vertex where the old one was.
    const std::vector<WORD> last(out.begin() + 9, out.end());
    EXPECT_EQ(std::count(last.begin(), last.end(), 9), 0);
    ASSERT_FALSE(last.empty());
    bool atOrigin = false;
    for (WORD i : last)
        atOrigin |= i >= 12 && OutVertex(i).position == D3DXVECTOR3(0, 0, 0);
    EXPECT_TRUE(atOrigin);

    // Source vertices are copied unchanged ahead of the new ones.
    EXPECT_EQ(OutVertex(3).position, D3DXVECTOR3(2, 0, .5f));
    EXPECT_LE(m_Clipper.GetVertexCount(), m_Clipper.GetVertexCapacity());
}

TEST_F(FrustumClippingTest, OutputNeverGrowsPastItsCapacity)
{
    // One triangle around the whole frustum: clipping makes a hexagon-like
    // polygon that needs more vertices and indices than 1.5 x the source.
    Load({V(-10, -10, .5f), V(10, -10, .5f), V(0, 10, .5f)}, {0, 1, 2});
    // 3 * 1.5 = 4.5 is rounded down to 4.
    EXPECT_EQ(m_Clipper.GetVertexCapacity(), 4u);
    EXPECT_EQ(m_Clipper.GetIndexCapacity(), 4u);
    m_Clipper.ClipAgainstPlanes(m_Planes);
    // A polygon that does not fit is dropped as a whole: no partial fan is left in the indices,
    // and the vertex count is back at the three source vertices.
    EXPECT_EQ(m_Clipper.GetIndexCount(), 0u);
    EXPECT_EQ(m_Clipper.GetVertexCount(), 3u);

    // With room for it, the same triangle clips to the frustum's square.
    std::vector<Vertex> vertices = {V(-10, -10, .5f), V(10, -10, .5f), V(0, 10, .5f)};
    std::vector<WORD> indices = {0, 1, 2};
    for (int k = 0; k < 20; ++k)
    {
        // Each filler triangle repeats one point outside the frustum. It adds nothing to the
        // output but raises the source counts to 23 vertices and 63 indices, and with them the
        // capacity.
        vertices.push_back(V(5, 5, 5));
        indices.insert(indices.end(), {WORD(3 + k), WORD(3 + k), WORD(3 + k)});
    }
    Load(vertices, indices);
    m_Clipper.ClipAgainstPlanes(m_Planes);
    const std::vector<WORD> out = OutIndices();
    // A square needs at least two triangles. The exact count is left open, since clipping may
    // produce extra points along the edges.
    ASSERT_GE(out.size(), 6u);
    // The bounds are taken over the referenced vertices only, as the source vertices at -10 and 10
    // are still in the buffer and would spoil them.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (WORD i : out)
    {
        minX = std::min(minX, OutVertex(i).position.x);
        maxX = std::max(maxX, OutVertex(i).position.x);
        minY = std::min(minY, OutVertex(i).position.y);
        maxY = std::max(maxY, OutVertex(i).position.y);
    }
    EXPECT_NEAR(minX, -1, 1e-5);
    EXPECT_NEAR(maxX, 1, 1e-5);
    EXPECT_NEAR(minY, -1, 1e-5);
    EXPECT_NEAR(maxY, 1, 1e-5);
    EXPECT_LE(m_Clipper.GetVertexCount(), m_Clipper.GetVertexCapacity());
    EXPECT_LE(m_Clipper.GetIndexCount(), m_Clipper.GetIndexCapacity());
}

TEST_F(FrustumClippingTest, ClipUsesTheCameraAndTheWorldMatrix)
{
    Camera camera("ClipCamera");
    // With view and projection both identity, the camera's frustum is the same box that the
    // fixture's planes describe.
    D3DXMatrixIdentity(camera.GetViewMatrix());
    D3DXMatrixIdentity(camera.GetProjectionMatrix());
    FrustumClipping clipper(&camera);
    Load({V(0, 0, .5f), V(.5f, 0, .5f), V(0, .5f, .5f)}, {0, 1, 2});
    // Load has initialised m_Clipper, not this clipper, which therefore needs its own Init on the
    // same buffers.
    clipper.Init(m_Vertices, m_Indices);

    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    clipper.Clip(world);
    EXPECT_EQ(clipper.GetIndexCount(), 3u);
    // The smallest x becomes 0 + 1.5, beyond the right plane at 1, so the whole triangle is
    // outside. The count falls from 3 to 0, which also shows that every Clip starts its output
    // afresh.
    D3DXMatrixTranslation(&world, 1.5f, 0, 0);
    clipper.Clip(world);
    EXPECT_EQ(clipper.GetIndexCount(), 0u);
}
