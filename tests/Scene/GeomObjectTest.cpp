// GeomObjects built from pack records on the real device: meshes and frames,
// the vertex animation and its events, clones, boxes, rays, picking and the
// screen rectangle.
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Scene.h"
#include "GeomObjectTestUtil.h"

#include <cmath>

using namespace GeomTest;

namespace
{
// The largest finite float. An empty box has it as minimum and its negative as maximum, so the
// first point added replaces both.
const float kHuge = 3.4028235e38f;

class GeomObjectTest : public DrawTest
{
protected:
    // First vertex position of mesh 0 as its vertex buffer holds it now.
    static D3DXVECTOR3 FirstVertex(GeomObject& object)
    {
        const void* data = object.GetMesh(0)->GetManagedVertexBuffer()->GetData(false);
        D3DXVECTOR3 p;
        // The position comes first in the vertex, so copying its 12 bytes works whatever follows
        // it.
        std::memcpy(&p, data, sizeof(p));
        return p;
    }

    // An object whose three frames (0, 1 and 2 s) hold a square at heights 0, 10, 20.
    Owned<GeomObject> ThreeFrames()
    {
        // Record times are milliseconds. The height rises by 10 per second throughout, so the z of
        // a blended vertex tells directly which animation time it was made for: 15 means 1.5 s.
        return Owned<GeomObject>(new GeomObject(
            MakeRecord("Flag", {{0, {Square(0, 0, 0)}}, {1000, {Square(0, 0, 10)}}, {2000, {Square(0, 0, 20)}}}),
            &m_Scene));
    }

    Scene m_Scene{nullptr};
};

TEST_F(GeomObjectTest, PackRecordsGiveMeshesFramesAndTheLocalBox)
{
    // A record without meshes leaves the local box inverted, whereas an object made by name starts
    // with a box of zeros, as checked further down.
    GeomObject empty(MakeRecord("Empty", {}), &m_Scene);
    D3DXVECTOR3 low, high;
    EXPECT_EQ(empty.GetNumMeshes(), 0u);
    EXPECT_EQ(empty.GetPartCount(), 0u);
    EXPECT_EQ(*empty.GetLocalBoundingBoxMin(&low), D3DXVECTOR3(kHuge, kHuge, kHuge));
    EXPECT_EQ(*empty.GetLocalBoundingBoxMax(&high), D3DXVECTOR3(-kHuge, -kHuge, -kHuge));

    GeomObject root("SceneRoot"); // made by name: no meshes, zero box
    EXPECT_EQ(*root.GetLocalBoundingBoxMax(&high), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(root.GetType(), Object::TypeGeomObject);
    EXPECT_TRUE(root.HasGeometry());

    GeomObject single(MakeRecord("Single", {{0, {Square(1, 2, 3), Square(-4, 0, 5)}}}), &m_Scene);
    ASSERT_EQ(single.GetNumMeshes(), 2u);
    // One set of meshes is not an animation, so the frame count is 0 and not 1.
    EXPECT_EQ(single.GetMeshFrameCount(), 0u);
    EXPECT_EQ(single.GetMesh(1)->GetOwner(), &single);
    EXPECT_EQ(single.GetMesh(1)->GetIndexInOwner(), 1u);
    // A square reaches 1 unit around its centre: x spans 0 to 2 and -5 to -3, y spans 1 to 3 and
    // -1 to 1, z is 3 and 5. The box takes the smallest and largest of each.
    EXPECT_EQ(*single.GetLocalBoundingBoxMin(&low), D3DXVECTOR3(-5, -1, 3));
    EXPECT_EQ(*single.GetLocalBoundingBoxMax(&high), D3DXVECTOR3(2, 3, 5));
    EXPECT_EQ(single.GetVertexCount(), 8u);
    EXPECT_EQ(single.GetFaceCount(), 4u);
    single.SetStatic(true);
    // Without frames the call is ignored completely, so the object also keeps its static flag.
    single.StartMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    EXPECT_FALSE(single.IsMeshAnimationPlaying());
    EXPECT_TRUE(single.IsStatic());

    Owned<GeomObject> animated = ThreeFrames();
    ASSERT_EQ(animated->GetMeshFrameCount(), 3u);
    EXPECT_EQ(animated->GetMeshAnimation().GetFrameTimeCount(), 3u);
    // Frame times are held in seconds here, while GetLastFrameTime and StartMeshAnimation work in
    // milliseconds.
    EXPECT_FLOAT_EQ(animated->GetMeshAnimation().GetFrameTime(2), 2.0f);
    EXPECT_EQ(animated->GetLastFrameTime(), 2000);
    animated->StartMeshAnimation(1000, 1000, 0, 1.0f, -1, false); // from >= to: nothing
    EXPECT_FALSE(animated->IsMeshAnimationPlaying());
    animated->SetStatic(true);
    animated->StartMeshAnimation(0, 2000, 0, 1.0f, -1, false);
    // A start that succeeds clears the static flag and leaves the mesh with a dynamic vertex
    // buffer, since every update writes new vertices into it.
    EXPECT_TRUE(animated->IsMeshAnimationPlaying());
    EXPECT_FALSE(animated->IsStatic());
    EXPECT_TRUE(animated->GetMesh(0)->GetManagedVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC);
}

TEST_F(GeomObjectTest, FrameLookupFindsThePairAndBlendAroundEachTime)
{
    struct Case
    {
        float time;
        unsigned index;
        float blend;
    };
    // The index names the first frame of a pair and the blend is the share of the second. At 2.0,
    // the last frame, the answer is pair 1 with blend 1 and not index 2, which would have no
    // partner. Before the first frame the blend stays at 0, though the time is still reported as
    // -0.5.
    const Case cases[] = {{1.5f, 1, 0.5f}, {2.0f, 1, 1.0f}, {-0.5f, 0, 0.0f}, {0.25f, 0, 0.25f}, {1.0f, 1, 0.0f}};
    for (const Case& c : cases)
    {
        MeshAnimation animation;
        animation.m_FrameTimes = {0.0f, 1.0f, 2.0f};
        animation.m_Playing = true;
        animation.m_LoopCount = -1;
        // Far longer than the frame times, so no loop wraps the time under test.
        animation.m_Duration = 100.0f;
        // Negative times come from the start offset; the clock never runs backwards here.
        animation.m_Start = std::min(c.time, 0.0f);
        animation.m_Clock.SetTime(c.time - animation.m_Start);
        // Starting values that no case expects, so an output left unwritten is noticed.
        unsigned index = 99;
        float blend = -1, time = -1;
        animation.GetFrame(&index, &blend, &time);
        EXPECT_EQ(index, c.index) << "t = " << c.time;
        EXPECT_NEAR(blend, c.blend, 1e-5f) << "t = " << c.time;
        EXPECT_NEAR(time, c.time, 1e-5f);
    }
}

// The pack check lets frames share a time. A zero span between two frames
// shows the earlier one; equal first and last times make the lookup's guess
// infinite or NaN, which still leaves the index in range.
TEST_F(GeomObjectTest, FramesAtOneTimeGiveTheEarlierFrameUnblended)
{
    struct Case
    {
        std::vector<float> times;
        float time;
        unsigned index;
        float blend;
    };
    // In {0, 1, 1, 2} the time 1 selects frames 1 and 2, whose span is 0, and the blend is set to
    // 0 instead of dividing. At 1.5 the pair is 2 and 3 with (1.5 - 1) / (2 - 1) = 0.5. A repeated
    // time at the end instead gives blend 1, which shows the last frame.
    const Case cases[] = {
        {{0, 1, 1, 2}, 1.0f, 1, 0.0f}, // a pair in the middle
        {{0, 0, 1}, 0.0f, 0, 0.0f},    // a pair at the start
        {{0, 1, 1}, 1.0f, 1, 1.0f},    // a pair at the end: the last frame, as at any end
        {{0, 1, 1, 2}, 1.5f, 2, 0.5f}, // after the pair, blending as usual
        {{1, 1, 1}, 1.0f, 0, 0.0f},    // all at one time: 0 / 0
        {{1, 1, 1}, 1.5f, 0, 0.0f},    // after it: +infinity
        {{1, 1, 1}, 0.5f, 0, 0.0f},    // before it: -infinity
        {{1, 1}, 1.0f, 0, 0.0f},       // two frames only
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.times.size() << " frames, t = " << c.time);
        MeshAnimation animation;
        animation.m_FrameTimes = c.times;
        animation.m_Playing = true;
        animation.m_LoopCount = -1;
        animation.m_Duration = 100.0f;
        animation.m_Start = 0.0f;
        animation.m_Clock.SetTime(c.time);
        unsigned index = 99;
        float blend = -1;
        // The time output is optional and may be null.
        animation.GetFrame(&index, &blend, nullptr);
        EXPECT_EQ(index, c.index);
        // The caller blends frames index and index + 1, so the index may be at most the frame
        // count minus 2.
        EXPECT_LE(index + 2, c.times.size()) << "a frame pair that exists";
        // An exact comparison also rejects NaN, which is equal to nothing.
        EXPECT_EQ(blend, c.blend);
    }

    // Through the object: frames at 0, 0 and 1 s hold heights 0, 10 and 20;
    // at 0 s the buffer shows the first frame, not a blend of NaN.
    Owned<GeomObject> object(new GeomObject(
        MakeRecord("Flag", {{0, {Square(0, 0, 0)}}, {0, {Square(0, 0, 10)}}, {1000, {Square(0, 0, 20)}}}), &m_Scene));
    object->StartMeshAnimation(0, 1000, 0, 0.0f, -1, false);
    object->UpdateAnimation();
    EXPECT_EQ(FirstVertex(*object).z, 0.0f);
}

TEST_F(GeomObjectTest, LoopCountZeroStopsAtOnceOnTheEndOrStartFrame)
{
    for (bool returnToStart : {false, true})
    {
        Owned<GeomObject> object = ThreeFrames();
        // The start offset of 500 would show height 5. With a loop count of 0 the first update
        // skips it and puts the end frame, or the start frame if asked to return, into the buffer
        // before playing stops.
        object->StartMeshAnimation(0, 2000, 500, 1.0f, 0, returnToStart);
        object->UpdateAnimation();
        EXPECT_FALSE(object->IsMeshAnimationPlaying());
        EXPECT_FLOAT_EQ(FirstVertex(*object).z, returnToStart ? 0.0f : 20.0f);
    }

    // While playing, the buffer holds the blend of the two frames around t.
    Owned<GeomObject> object = ThreeFrames();
    // An offset of 1500 lies halfway between the frames at 1000 and 2000, so the height is halfway
    // between 10 and 20. The loop count of -1 keeps the animation running.
    object->StartMeshAnimation(0, 2000, 1500, 1.0f, -1, false);
    object->UpdateAnimation();
    EXPECT_TRUE(object->IsMeshAnimationPlaying());
    EXPECT_NEAR(FirstVertex(*object).z, 15.0f, 1e-3f);
}

TEST_F(GeomObjectTest, EventsFireOncePerPassAndAcrossTheWrap)
{
    Owned<GeomObject> object = ThreeFrames();
    std::vector<std::pair<float, float>> fired; // (event, animation time)
    object->StartMeshAnimation(0, 2000, 900, 1.0f, -1, false);
    // This update comes before the events are added, so the next one covers the time from 0.9 on
    // and none of the events has been passed yet.
    object->UpdateAnimation(); // t = 0.9
    // One event in the middle, one shortly before the end, one shortly after the start, and one at
    // 3 s, which lies beyond the 2 s range and is not reached.
    for (float e : {1.0f, 1.95f, 0.05f, 3.0f})
    {
        object->AddAnimationEvent(e,
                                  [&fired, e](void* user, GeomObject&, float t)
                                  {
                                      // No user pointer was given when the event was added, so the
                                      // callback receives null.
                                      EXPECT_EQ(user, nullptr);
                                      fired.emplace_back(e, t);
                                  });
    }
    // Setting the clock directly makes the test independent of real time; the value set is the
    // animation time up to the wrap at 2 s.
    CTimer& clock = object->GetMeshAnimation().m_Clock;

    clock.SetTime(1.1f);
    object->UpdateAnimation();
    // The step from 0.9 to 1.1 passes 1.0 only. The callback is told the current time, 1.1, and
    // not the time of the event.
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 1.0f);
    EXPECT_NEAR(fired[0].second, 1.1f, 1e-5f);

    clock.SetTime(1.9f);
    object->UpdateAnimation();
    // No event lies between 1.1 and 1.9, and the one at 1.0 does not fire again.
    EXPECT_EQ(fired.size(), 1u);

    clock.SetTime(2.1f); // wraps to 0.1
    object->UpdateAnimation();
    ASSERT_EQ(fired.size(), 3u);
    // The step is split at the wrap: first 1.9 to 2.0, which holds 1.95, then 0 to 0.1, which
    // holds 0.05. The events fire in that order, and both see the wrapped time.
    EXPECT_EQ(fired[1].first, 1.95f);
    EXPECT_EQ(fired[2].first, 0.05f);
    EXPECT_NEAR(fired[2].second, 0.1f, 1e-5f);
}

TEST_F(GeomObjectTest, ClonesCopyMaterialsOnceAndKeepAMissingMaterialMissing)
{
    Material* stone = new Material();
    stone->SetName("Stone");
    m_Scene.SetMaterial("Stone", stone);
    GeomObject source(MakeRecord("Wall", {{0, {Square(0, 0, 0), Square(5, 0, 0)}}}), &m_Scene);
    // One mesh without a material checks that cloning keeps the gap and does not fill it in.
    source.GetMesh(1)->SetMaterial(nullptr);
    source.SetVisible(false, false);
    source.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);

    // The test holds this clone itself because it is not attached to the scene. With the flags
    // false it goes on using the source's vertex buffer.
    Owned<GeomObject> first(source.Clone("_a", &m_Scene, nullptr, false, false, false));
    GeomObject* second = source.Clone("_a", &m_Scene, nullptr, true, true, false); // the scene's
    EXPECT_EQ(first->GetName(), "Wall_a");
    EXPECT_FALSE(first->IsVisible());
    // The copy is registered under the material's name plus the suffix. The second clone uses the
    // same suffix, finds that copy and shares it, so both clones point to one material.
    Material* copied = m_Scene.GetMaterial("Stone_a");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(first->GetMesh(0)->GetMaterial(), copied);
    EXPECT_EQ(second->GetMesh(0)->GetMaterial(), copied);
    EXPECT_EQ(first->GetMesh(1)->GetMaterial(), nullptr);
    EXPECT_EQ(source.GetMesh(0)->GetMaterial(), stone);
    // Only the attached clone joins the scene.
    EXPECT_EQ(m_Scene.GetObject("Wall_a"), second);
    // Neither the source nor the first clone is listed, although both were given the scene.
    EXPECT_EQ(m_Scene.GetObjects().size(), 1u);

    // Meshes are new objects owned by the clone; cloned vertices get their own buffer.
    for (GeomObject* clone : {first.get(), second})
    {
        ASSERT_EQ(clone->GetNumMeshes(), 2u);
        EXPECT_NE(clone->GetMesh(0), source.GetMesh(0));
        EXPECT_EQ(clone->GetMesh(1)->GetOwner(), clone);
        EXPECT_EQ(clone->GetMesh(1)->GetIndexInOwner(), 1u);
    }
    // Without vertex cloning the buffer is shared, so a write to it through either object would
    // show in both.
    EXPECT_EQ(first->GetMesh(0)->GetManagedVertexBuffer(), source.GetMesh(0)->GetManagedVertexBuffer());
    EXPECT_NE(second->GetMesh(0)->GetManagedVertexBuffer(), source.GetMesh(0)->GetManagedVertexBuffer());
    EXPECT_EQ(first->GetPartCount(), 2u);
}

TEST_F(GeomObjectTest, BoxesAndRaysFollowTheWorldMatrix)
{
    GeomObject parent(MakeRecord("Parent", {{0, {Square(0, 0, 0), Square(0, 0, 4)}}}), &m_Scene);
    GeomObject* child = new GeomObject(MakeRecord("Child", {{0, {Square(0, 0, 0)}}}), &m_Scene);
    parent.AddChild(child);
    parent.SetWorldMatrix(Translation(10, 0, 0));
    // This is the child's final world matrix, not an offset from the parent: the child stays
    // around (0, 20, 0) and not (10, 20, 0).
    child->SetWorldMatrix(Translation(0, 20, 0));

    D3DXVECTOR3 low, high;
    EXPECT_EQ(*parent.GetBoundingBoxMin(&low, false), D3DXVECTOR3(9, -1, 0));
    EXPECT_EQ(*parent.GetBoundingBoxMax(&high, false), D3DXVECTOR3(11, 1, 4));
    EXPECT_EQ(*parent.GetBoundingBoxMin(&low, true), D3DXVECTOR3(-1, -1, 0));
    // The parent covers 9 to 11 in x and -1 to 1 in y, the child -1 to 1 and 19 to 21. The flag
    // merges both, giving (-1, -1, 0) to (11, 21, 4). The local box below ignores the world matrix
    // and the child.
    EXPECT_EQ(*parent.GetBoundingBoxMax(&high, true), D3DXVECTOR3(11, 21, 4));
    EXPECT_EQ(*parent.GetLocalBoundingBoxMin(&low), D3DXVECTOR3(-1, -1, 0));

    // From above: the upper square (z = 4) is nearer than the lower one.
    D3DXVECTOR3 hit(7, 7, 7);
    EXPECT_TRUE(parent.IntersectRay(&hit, D3DXVECTOR3(10.5f, 0, 50), D3DXVECTOR3(0, 0, -1)));
    EXPECT_EQ(hit, D3DXVECTOR3(10.5f, 0, 4));
    // A line that meets the squares only behind its origin still hits them.
    EXPECT_TRUE(parent.IntersectRay(&hit, D3DXVECTOR3(10, 0.5f, 2.5f), D3DXVECTOR3(0, 0, 1)));
    EXPECT_EQ(hit, D3DXVECTOR3(10, 0.5f, 4));
    // Reset to a marker, since a miss must leave the output untouched.
    hit = D3DXVECTOR3(7, 7, 7);
    // This ray would hit the squares at their local position; it misses because the world matrix
    // has moved them to x = 10.
    EXPECT_FALSE(parent.IntersectRay(&hit, D3DXVECTOR3(0, 0, 50), D3DXVECTOR3(0, 0, -1)));
    EXPECT_EQ(hit, D3DXVECTOR3(7, 7, 7));

    // The child is detached before it is deleted, so the parent does not keep a pointer to a
    // destroyed object.
    parent.RemoveChild(child);
    delete child;
}

TEST_F(GeomObjectTest, PickingHitsInFrontOfTheCameraWithAPositiveDistance)
{
    Owned<Camera> camera = LookAtOrigin(10.0f);
    GeomObject object(MakeRecord("Target", {{0, {Square(0, 0, 0)}}}), &m_Scene);
    float distance = 0;
    // The middle of the 256 by 256 view looks straight along the camera axis, so the distance
    // equals the camera's distance from the square, 10. A point near the corner looks past it.
    EXPECT_TRUE(object.PickAtScreenPoint(128, 128, &distance));
    EXPECT_NEAR(distance, 10.0f, 1e-3f);
    EXPECT_FALSE(object.PickAtScreenPoint(5, 5, &distance));

    // The same square behind the camera is hit at a negative distance.
    object.SetWorldMatrix(Translation(0, 0, 20));
    // The camera is at z = 10 looking towards the origin, so a square at z = 20 lies 10 units
    // behind it. Callers that want only visible hits have to check the sign of the distance.
    EXPECT_TRUE(object.PickAtScreenPoint(128, 128, &distance));
    EXPECT_NEAR(distance, -10.0f, 1e-3f);
}

TEST_F(GeomObjectTest, ScreenRectCoversTheProjectedBoxAndStaysEmptyBehindTheCamera)
{
    Owned<Camera> camera = LookAtOrigin(10.0f);
    D3DVIEWPORT9 viewport = {0, 0, 256, 256, 0, 1};
    const D3DXMATRIX world = Translation(0, 0, 0);
    GeomObject object(MakeRecord("Glow", {{0, {Slab(-1, 1)}}}), &m_Scene);
    float minX, minY, maxX, maxY;

    object.GetScreenRect(camera.get(), &minX, &minY, &maxX, &maxY);
    float expectMinX = kHuge, expectMinY = kHuge, expectMaxX = 0, expectMaxY = 0;
    // The expected rectangle comes from projecting the eight corners of the box with D3DX,
    // independently of the code under test.
    for (float x : {-1.f, 1.f})
        for (float y : {-1.f, 1.f})
            for (float z : {-1.f, 1.f})
            {
                D3DXVECTOR3 screen;
                const D3DXVECTOR3 corner(x, y, z);
                D3DXVec3Project(&screen, &corner, &viewport, camera->GetProjectionMatrix(), camera->GetViewMatrix(),
                                &world);
                expectMinX = std::min(expectMinX, screen.x);
                expectMinY = std::min(expectMinY, screen.y);
                expectMaxX = std::max(expectMaxX, screen.x);
                expectMaxY = std::max(expectMaxY, screen.y);
            }
    EXPECT_NEAR(minX, expectMinX, 1e-2f);
    EXPECT_NEAR(minY, expectMinY, 1e-2f);
    EXPECT_NEAR(maxX, expectMaxX, 1e-2f);
    EXPECT_NEAR(maxY, expectMaxY, 1e-2f);

    // Wholly behind the near plane: nothing widens the rectangle.
    object.SetWorldMatrix(Translation(0, 0, 15));
    object.GetScreenRect(camera.get(), &minX, &minY, &maxX, &maxY);
    // The outputs keep their starting values, the largest float for the minimum and the smallest
    // normal positive float for the maximum. A minimum above the maximum therefore marks an empty
    // rectangle.
    EXPECT_EQ(minX, kHuge);
    EXPECT_EQ(minY, kHuge);
    EXPECT_EQ(maxX, 1.17549435e-38f);
    EXPECT_EQ(maxY, 1.17549435e-38f);

    // Across the near plane and the eye's own plane (w = 0): finite and clamped.
    GeomObject deep(MakeRecord("Deep", {{0, {Slab(-20, 20)}}}), &m_Scene);
    // The slab reaches from z = -20 to 20 and the camera is at 10, so some of its corners are in
    // front and others behind. Dividing by a w near 0 could give huge or infinite values, which
    // must not get into the rectangle.
    deep.GetScreenRect(camera.get(), &minX, &minY, &maxX, &maxY);
    for (float v : {minX, minY, maxX, maxY})
    {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 256.0f);
    }
    // The visible part still has to produce a real area, so returning the empty rectangle would
    // not pass.
    EXPECT_LT(minX, maxX);
    EXPECT_LT(minY, maxY);
}

TEST_F(GeomObjectTest, FlagsReachChildGeomObjects)
{
    GeomObject parent("Parent");
    GeomObject* child = new GeomObject("Child");
    GeomObject* grandchild = new GeomObject("Grandchild");
    parent.AddChild(child);
    child->AddChild(grandchild);

    // The second argument passes the flag down the whole subtree. In the next call it is false, so
    // only the parent becomes visible again.
    parent.SetVisible(false, true);
    EXPECT_FALSE(grandchild->IsVisible());
    parent.SetVisible(true, false);
    EXPECT_TRUE(parent.IsVisible());
    EXPECT_FALSE(child->IsVisible());

    // EnableAmbient switches the flag only (breadth first through the
    // subtree); SetAmbientColor sets colour and flag.
    parent.EnableAmbient(true, true);
    child->SetAmbientColor(0x00112233);
    grandchild->SetAmbientColor(0x00445566);
    // Switches off this one object after its colour was set. The colour is kept but not applied,
    // so the grandchild is expected to send no ambient state at all.
    grandchild->EnableAmbient(false, false);
    CDeviceManager* dm = CDeviceManager::Instance();
    auto ambientCalls = [&](GeomObject& object)
    {
        // The saved level keeps the states applied here from reaching the second measurement,
        // where an equal cached value could hide a call.
        dm->PushStates();
        Recorder().ClearCalls();
        object.ApplyRenderStates(dm);
        std::vector<DWORD> values;
        for (const RecordedCall& call : Recorder().CallsOf("SetRenderState"))
        {
            if (call.args[0] == D3DRS_AMBIENT)
                values.push_back(call.args[1]);
        }
        dm->PopStates();
        return values;
    };
    EXPECT_EQ(ambientCalls(*child), std::vector<DWORD>{0x00112233});
    EXPECT_TRUE(ambientCalls(*grandchild).empty());

    // Children are detached from the bottom up before the deletes, so no parent is left holding a
    // destroyed child.
    child->RemoveChild(grandchild);
    parent.RemoveChild(child);
    delete grandchild;
    delete child;
}

TEST_F(GeomObjectTest, RenderStateOverridesApplyInTheirOrder)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    GeomObject object("Overrides");
    // The setters run in exactly the reverse of the order expected below, so applying the states
    // in the order they were set would fail.
    object.SetRenderState(D3DRS_LIGHTING, FALSE);
    object.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    object.SetFogDensity(0.5f);
    object.SetAlphaBlendEnable(true);
    object.SetDepthBias(0.25f);
    object.ForceFogEnable();
    object.SetAlphaTestEnable(TRUE);
    object.SetFogColor(0x00FF00FF);
    object.SetAdditiveDestBlend();
    object.SetSrcAlphaBlend();
    object.SetAmbientColor(0x00404040);
    object.SetZWriteEnable(FALSE);

    dm->PushStates();
    // Every override differs from the cached value so that each reaches the device.
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    Recorder().ClearCalls();
    object.ApplyRenderStates(dm);
    // The calls are copied before PopStates, which may record restoring calls of its own.
    const std::vector<RecordedCall> calls = Recorder().CallsOf("SetRenderState");
    dm->PopStates();

    DWORD bias, density;
    const float biasValue = 0.25f, densityValue = 0.5f;
    // SetRenderState takes a DWORD, so float states travel as their bit pattern: 0.25f becomes
    // 0x3E800000. A numeric conversion would give 0.
    std::memcpy(&bias, &biasValue, 4);
    std::memcpy(&density, &densityValue, 4);
    const std::vector<std::pair<DWORD, DWORD>> expected = {
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_AMBIENT, 0x00404040},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_ONE},
        {D3DRS_FOGCOLOR, 0x00FF00FF},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_FOGENABLE, TRUE},
        {D3DRS_DEPTHBIAS, bias},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_FOGDENSITY, density},
        {D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {D3DRS_LIGHTING, FALSE},
    };
    // The sizes must agree before the loop indexes calls, and a surplus call fails here too.
    ASSERT_EQ(calls.size(), expected.size()) << Recorder().Names();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(calls[i].args[0], expected[i].first) << i;
        EXPECT_EQ(calls[i].args[1], expected[i].second) << i;
    }

    // Removing an override stops the state from being sent at all; it does not send a default
    // value in its place.
    object.RemoveRenderState(D3DRS_FILLMODE);
    dm->PushStates();
    Recorder().ClearCalls();
    object.ApplyRenderStates(dm);
    for (const RecordedCall& call : Recorder().CallsOf("SetRenderState"))
        EXPECT_NE(call.args[0], static_cast<DWORD>(D3DRS_FILLMODE));
    dm->PopStates();
}
} // namespace
