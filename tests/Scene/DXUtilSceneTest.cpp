// DXUtil helpers over scene objects: the subtree list and the cube-in-frustum test.
#include "Engine/Scene/DXUtilScene.h"

#include <gtest/gtest.h>
#include <vector>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Object.h"

TEST(DXUtilSceneTest, CollectObjectTreeListsTheSubtreeBreadthFirst)
{
    Object parent("parent"), child1("child1"), child2("child2"), grandchild("grandchild");
    parent.AddChild(&child1);
    parent.AddChild(&child2);
    child1.AddChild(&grandchild);
    std::vector<Object*> list;
    EXPECT_EQ(CollectObjectTree(&parent, list), 4u);
    // A depth-first walk would put grandchild straight after child1; here it comes last, behind
    // both children. The root itself is listed first and counted.
    EXPECT_EQ(list, (std::vector<Object*>{&parent, &child1, &child2, &grandchild}));

    std::vector<Object*> leaf;
    EXPECT_EQ(CollectObjectTree(&grandchild, leaf), 1u);
}

TEST(DXUtilSceneTest, AnyCubeCornerInFrustumTestsTheEightCorners)
{
    Camera camera("Eye");
    // With view and projection both identity, world coordinates are already clip coordinates with
    // w = 1, so the cases can be checked by hand.
    D3DXMatrixIdentity(camera.GetViewMatrix());
    D3DXMatrixIdentity(camera.GetProjectionMatrix()); // -1 <= x, y <= 1, 0 <= z <= 1
    struct Case
    {
        D3DXVECTOR3 centre;
        float half;
        // In the third case the centre lies outside, but the corners at x = 1.3 - 0.4 = 0.9 are
        // inside. In the fourth, z runs from -3 to -1, wholly before the near plane.
        bool expected;
    } cases[] = {
        {{0, 0, 0.5f}, 0.1f, true}, {{3, 0, 0.5f}, 1.0f, false},  {{1.3f, 0, 0.5f}, 0.4f, true},
        {{0, 0, -2}, 1.0f, false},  {{0, 0, 0.5f}, 10.0f, false}, // corners all outside, cube around the frustum
    };
    for (const Case& c : cases)
        EXPECT_EQ(DXUtil::AnyCubeCornerInFrustum(&camera, c.centre, c.half), c.expected)
            << c.centre.x << "," << c.centre.z << " +- " << c.half;
}
