// Occluder rectangles and their occlusion volumes: which rectangles cast a
// volume, what lies inside it from either side, and the enable switch.
#include "Engine/Scene/Occluder.h"

#include <gtest/gtest.h>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Frustum.h"

namespace
{
// A 2 x 2 rectangle authored in its object's x-y plane, stood up by its world
// matrix into the world's x-z plane at y = 0 (Z-up world); the camera looks
// along the y axis at it from y = -10 or from y = +10.
class OccluderTest : public testing::Test
{
protected:
    // Starts each test with the rectangle already upright and the eye at y = -10. The world matrix
    // is written directly into the owner, so no scene or parent object takes part.
    OccluderTest() : m_Owner("WallOccluder"), m_Camera("Eye")
    {
        D3DXMATRIX standUp;
        D3DXMatrixRotationX(&standUp, D3DX_PI / 2); // (x, y, 0) -> (x, 0, y)
        m_Owner.GetWorldMatrix() = standUp;
        m_Camera.SetNearPlane(1.0f);
        m_Camera.SetAspect(1.0f);
        PlaceCamera(-10);
    }

    // Writes the same translation to the local and the world matrix, since no hierarchy is updated
    // here to derive one from the other. Apply comes last so that it works with the new position
    // and target.
    void PlaceCamera(float y)
    {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, 0, y, 0);
        m_Camera.GetLocalMatrix() = m;
        m_Camera.GetWorldMatrix() = m;
        m_Camera.SetTargetPoint(0, 0, 0);
        m_Camera.Apply(nullptr);
    }

    // Inside the volume: a value <= 0 for all five planes.
    static bool Inside(const COccluderManager::OccluderVolume& v, const D3DXVECTOR3& p)
    {
        for (const D3DXPLANE& plane : v.planes)
        {
            // The planes have their positive side outward, so a single positive value settles the
            // matter. A point exactly on a plane gives 0 and counts as inside.
            if (PlaneValue(plane, p) > 0.0f)
                return false;
        }
        return true;
    }

    Object m_Owner;
    Camera m_Camera;
    COccluderManager m_Manager;
};
} // namespace

TEST_F(OccluderTest, WithoutOccludersNothingIsBuilt)
{
    // A new manager is disabled, and Update then records neither volumes nor the camera it was
    // handed.
    EXPECT_FALSE(m_Manager.IsEnabled());
    m_Manager.Update(&m_Camera);
    EXPECT_TRUE(m_Manager.GetVolumes().empty());
    EXPECT_EQ(m_Manager.GetCamera(), nullptr);
}

TEST_F(OccluderTest, AddOccluderTakesCornersAroundTheRectangleAndEnables)
{
    // The two opposite corners are expanded into four that run around the outline, so neighbours
    // in the array share an edge. They stay in the owner's local space: the z values are still 0
    // although the owner's matrix stands the rectangle up.
    m_Manager.AddOccluder(&m_Owner, D3DXVECTOR3(-1, -1, 0), D3DXVECTOR3(1, 1, 0));
    EXPECT_TRUE(m_Manager.IsEnabled());
    ASSERT_EQ(m_Manager.GetRectangles().size(), 1u);
    const COccluderManager::OccluderVolume& r = m_Manager.GetRectangles()[0];
    EXPECT_EQ(r.corners[0], D3DXVECTOR3(-1, -1, 0));
    EXPECT_EQ(r.corners[1], D3DXVECTOR3(-1, 1, 0));
    EXPECT_EQ(r.corners[2], D3DXVECTOR3(1, 1, 0));
    EXPECT_EQ(r.corners[3], D3DXVECTOR3(1, -1, 0));
    EXPECT_EQ(r.owner, &m_Owner);
    // The stored rectangle carries no planes yet; Update puts its results in the separate list
    // returned by GetVolumes.
    for (const D3DXPLANE& p : r.planes)
        EXPECT_EQ(p, D3DXPLANE(0, 0, 0, 0));
}

TEST_F(OccluderTest, VolumeHoldsTheRegionBehindTheRectangleFromEitherSide)
{
    m_Manager.AddOccluder(&m_Owner, D3DXVECTOR3(-1, -1, 0), D3DXVECTOR3(1, 1, 0));
    struct Case
    {
        // With the eye at y = -10, the line to (5, 5, 0) crosses y = 0 at x = 5 * 10 / 15 = 3.33,
        // past the rectangle's edge at 1, so that point is not hidden. The second case does the
        // same along z from the other side.
        float eyeY;
        D3DXVECTOR3 behind, besideBehind, inFront;
    } cases[] = {
        {-10, {0, 5, 0}, {5, 5, 0}, {0, -3, 0}},
        {10, {0, -5, 0}, {0, -5, 5}, {0, 3, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.eyeY);
        PlaceCamera(c.eyeY);
        m_Manager.Update(&m_Camera);
        // The rectangle was added once and Update runs once per case, so a size of 1 also shows
        // that volumes are replaced and not piled up.
        ASSERT_EQ(m_Manager.GetVolumes().size(), 1u);
        const COccluderManager::OccluderVolume& v = m_Manager.GetVolumes()[0];
        EXPECT_EQ(m_Manager.GetEye(), D3DXVECTOR3(0, c.eyeY, 0));
        EXPECT_EQ(m_Manager.GetCamera(), &m_Camera);
        // Corners of a volume are in world space: local corner (-1, 1, 0) becomes (-1, 0, 1). The
        // tolerance absorbs the rounding of the quarter turn.
        EXPECT_NEAR(v.corners[1].x, -1, 1e-6);
        EXPECT_NEAR(v.corners[1].z, 1, 1e-6); // (x, y, 0) stood up to (x, 0, y)
        // Side planes spread from the eye pass through it and give about 0, so a tiny negative
        // value from rounding is accepted.
        for (const D3DXPLANE& plane : v.planes)
            EXPECT_GE(PlaneValue(plane, m_Manager.GetEye()), -1e-4f);
        EXPECT_TRUE(Inside(v, c.behind));
        EXPECT_TRUE(Inside(v, c.behind * 3)); // farther behind stays hidden
        EXPECT_FALSE(Inside(v, c.besideBehind));
        EXPECT_FALSE(Inside(v, c.inFront));
    }
}

TEST_F(OccluderTest, OnlyRectanglesInViewCastVolumes)
{
    struct Case
    {
        const char* what;
        float x, y; // world offset of the rectangle
        size_t volumes;
    } cases[] = {
        {"in view", 0, 0, 1},
        {"behind the camera", 0, -20, 0},
        {"far off to the side", 40, 0, 0},
        {"across the frustum's edge", 10.5f, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Object owner("Occluder");
        D3DXMATRIX standUp, move;
        D3DXMatrixRotationX(&standUp, D3DX_PI / 2);
        D3DXMatrixTranslation(&move, c.x, c.y, 0);
        // D3DX multiplies row vectors, so the left matrix acts first: stand up, then move.
        // Swapped, the offset (0, -20, 0) would be turned into (0, 0, -20) and the rectangle would
        // not lie behind the camera.
        owner.GetWorldMatrix() = standUp * move;
        // A manager per case keeps earlier rectangles out of the count. It is declared after the
        // owner it points to and so is destroyed before it.
        COccluderManager manager;
        manager.AddOccluder(&owner, D3DXVECTOR3(-1, -1, 0), D3DXVECTOR3(1, 1, 0));
        manager.Update(&m_Camera);
        EXPECT_EQ(manager.GetVolumes().size(), c.volumes);
    }
}

TEST_F(OccluderTest, DisabledManagerKeepsTheLastVolumes)
{
    m_Manager.AddOccluder(&m_Owner, D3DXVECTOR3(-1, -1, 0), D3DXVECTOR3(1, 1, 0));
    m_Manager.Update(&m_Camera);
    ASSERT_EQ(m_Manager.GetVolumes().size(), 1u);
    m_Manager.SetEnabled(false);
    PlaceCamera(-30);
    m_Manager.Update(&m_Camera);
    EXPECT_EQ(m_Manager.GetVolumes().size(), 1u);
    // The camera has moved to y = -30, but the disabled Update returned without taking the new
    // eye, so volumes and eye still belong together.
    EXPECT_EQ(m_Manager.GetEye(), D3DXVECTOR3(0, -10, 0));
}

TEST_F(OccluderTest, BoxNotFlatInZStillGivesAVolume)
{
    // The box is 1 unit thick in local z, which the owner's matrix turns into thickness along the
    // view direction.
    m_Manager.AddOccluder(&m_Owner, D3DXVECTOR3(-1, -1, -0.5f), D3DXVECTOR3(1, 1, 0.5f));
    m_Manager.Update(&m_Camera);
    EXPECT_EQ(m_Manager.GetVolumes().size(), 1u);
}
