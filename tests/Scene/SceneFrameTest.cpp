// One scene frame on the real device: tree update, camera, per-mesh culling,
// device light slots, the sorted render queue with its draw order, and the
// object that effect messages name while it is drawn.
#include "SceneTestPacks.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Octree.h"
#include "Engine/Utils/RenderQueue.h"

#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"
#include "support/RecordingDevice.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace SceneTestPacks;
using ScenePack::CScenePackWriter;
using ScenePack::IdentityMatrix;
using ScenePack::TranslationMatrix;

namespace
{
const ScenePack::ColorValue kWhite = {1, 1, 1, 1}, kBlack = {0, 0, 0, 1};

// A fan of the given number of triangles in the object's x-y plane: the
// triangle count tells the draws of the objects apart.
void AddFanObject(CScenePackWriter& w, const std::string& name, int triangles, const std::string& material,
                  const ScenePack::MatrixValues& rest, const std::string& parent = "")
{
    using ScenePack::CVertexWriter;
    ScenePack::GeomObject& object = w.AddGeomObject(name, parent, rest);
    CVertexWriter fan(ScenePack::kFvfXyz | ScenePack::kFvfNormal | (1 << ScenePack::kFvfTexCountShift));
    fan.Float3(0, 0, 0).Float3(0, 0, 1).Float2(0, 0);
    std::vector<uint16_t> indices;
    for (int v = 0; v <= triangles; ++v)
    {
        const float a = 6.2831853f * static_cast<float>(v) / static_cast<float>(std::max(3, triangles + 1));
        fan.Float3(0.5f * std::cos(a), 0.5f * std::sin(a), 0).Float3(0, 0, 1).Float2(0, 0);
        if (v > 0)
            indices.insert(indices.end(), {0, static_cast<uint16_t>(v), static_cast<uint16_t>(v + 1)});
    }
    w.AddMesh(w.AddMeshFrame(object, 0), material, fan, indices);
}

// D3DXMatrixPerspectiveFovLH: vertical field of view pi/4, aspect 1, near 1,
// far 1000.
ScenePack::MatrixValues Projection()
{
    const float scale = 2.4142135f; // cot(pi/8)
    const float q = 1000.0f / (1000.0f - 1.0f);
    return {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, q, 1, 0, 0, -q, 0};
}

// The camera at the origin looks along -z: objects at negative z are in view.
void WriteStage(const ScenePackFolder& folder, bool withCamera)
{
    CScenePackWriter w;
    // The glass's alpha map loads, so the glass is transparent.
    const std::vector<uint8_t> glass = TestImages::MakeTga(2, 2, std::vector<TestImages::Argb>(4, 0x80C0E0FF));
    w.AddTextureImage("glass.tga", std::string(glass.begin(), glass.end()));
    AddMaterials(w);
    AddFanObject(w, "OpaqueNear", 1, "Wood", TranslationMatrix(0.2f, 0, -3));
    AddFanObject(w, "OpaqueFar", 2, "Wood", TranslationMatrix(-0.2f, 0, -5));
    AddFanObject(w, "GlassNear", 3, "Glass", TranslationMatrix(0, 0.2f, -4));
    AddFanObject(w, "GlassFar", 4, "Glass", TranslationMatrix(0, -0.2f, -6));
    AddFanObject(w, "Behind", 5, "Wood", TranslationMatrix(30, 30, 40));
    ScenePack::Light& lamp =
        w.AddLight("Lamp", "", ScenePack::Light::POINT, kWhite, kWhite, kBlack, TranslationMatrix(0, 1, -1));
    lamp.set_range(100);
    lamp.set_attenconst(1);
    if (withCamera)
        w.AddCamera("Cam", "", IdentityMatrix(), Projection());
    folder.Write(w, "Stage.sss");
}

std::vector<DWORD> DrawnTriangleCounts(const RecordingDevice& device)
{
    std::vector<DWORD> counts;
    for (const RecordedCall& call : device.CallsOf("DrawIndexedPrimitive"))
        counts.push_back(call.args.back());
    return counts;
}
} // namespace

class SceneFrameTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new RecordingDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
    }
    void TearDown() override
    {
        m_Scene.reset();
        CDeviceManager::Instance()->SetDevice(m_Device);
    }
    void Frame()
    {
        m_Recorder->ClearCalls();
        ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        m_Scene->Render();
        m_Device->EndScene();
    }
    std::unique_ptr<RecordingDevice> m_Recorder;
    std::unique_ptr<Scene> m_Scene;
};

TEST_F(SceneFrameTest, RenderDrawsTheCulledLitQueueOpaqueNearFirstThenGlassFarFirst)
{
    ScenePackFolder folder("SceneFrame");
    WriteStage(folder, true);
    m_Scene.reset(new Scene(m_Recorder.get()));
    m_Scene->Load("Stage.sss");
    Frame();

    // Opaque parts near to far, then transparent parts far to near; the
    // object behind the camera is culled per mesh and never drawn.
    EXPECT_EQ(DrawnTriangleCounts(*m_Recorder), (std::vector<DWORD>{1, 2, 4, 3})) << m_Recorder->Names();
    const RenderQueue& queue = m_Scene->GetRenderQueue();
    ASSERT_EQ(queue.size(), 5u);
    for (size_t i = 1; i < queue.size(); ++i)
        EXPECT_FALSE(RenderQueueLess(queue[i], queue[i - 1])) << "the queue stays sorted after the frame";
    EXPECT_EQ(queue.back()->m_Priority, 200000);

    // The scene's camera is the current one and its light holds slot 0.
    EXPECT_EQ(Camera::GetCurrent(), m_Scene->GetCamera());
    EXPECT_EQ(GetBillboardCamera(), m_Scene->GetCamera());
    EXPECT_EQ(GetEnvironmentMapCamera(), m_Scene->GetCamera());
    Light* lamp = m_Scene->GetLight("Lamp");
    EXPECT_EQ(lamp->GetDeviceIndex(), 0);
    BOOL enabled = FALSE;
    m_Device->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    D3DLIGHT9 light = {};
    m_Device->GetLight(0, &light);
    EXPECT_FLOAT_EQ(light.Position.y, 1.0f);
    EXPECT_FLOAT_EQ(light.Position.z, -1.0f);

    // Something was drawn at the centre of the picture.
    // Inside the nearest wood triangle (its centroid projects to pixel
    // 157, 113) the lit red wood stays in front of the glass drawn after it.
    const D3DCOLOR wood = D3DTest::ReadBackBufferPixel(157, 113);
    EXPECT_GT((wood >> 16) & 0xFF, 0x80u) << D3DTest::ColorText(wood);
    EXPECT_LT(wood & 0xFF, 0x20u) << D3DTest::ColorText(wood);

    // A disabled light leaves its slot free in the next frame.
    lamp->Disable();
    Frame();
    m_Device->GetLightEnable(0, &enabled);
    EXPECT_FALSE(enabled);

    // The camera pointers the frame published go with the scene.
    m_Scene.reset();
    EXPECT_EQ(GetBillboardCamera(), nullptr);
    EXPECT_EQ(GetNoiseModifierCamera(), nullptr);
}

TEST_F(SceneFrameTest, AMeshWithAPartialIndexListDrawsItsWholeTriangles)
{
    ScenePackFolder folder("SceneFramePartial");
    CScenePackWriter w;
    AddMaterials(w);
    ScenePack::GeomObject& shelf = w.AddGeomObject("Shelf", "", TranslationMatrix(0, 0, -3));
    ScenePack::Mesh& mesh = AddQuad(w, shelf, "Wood");
    mesh.set_numindices(7);
    mesh.set_indices(ScenePack::PackIndices({0, 1, 2, 0, 2, 3, 1}));
    w.AddCamera("Cam", "", IdentityMatrix(), Projection());
    folder.Write(w, "Partial.sss");
    m_Scene.reset(new Scene(m_Recorder.get()));
    m_Scene->Load("Partial.sss");
    Frame();

    EXPECT_EQ(DrawnTriangleCounts(*m_Recorder), (std::vector<DWORD>{2})) << m_Recorder->Names();
}

TEST_F(SceneFrameTest, EffectMessagesNameTheObjectBeingDrawnUntilItIsGone)
{
    ScenePackFolder folder("SceneFrameDrawnName");
    CScenePackWriter w;
    AddMaterials(w);
    ScenePack::GeomObject& shelf = w.AddGeomObject("Shelf.01", "", TranslationMatrix(0, 0, -3));
    AddQuad(w, shelf, "Wood");
    w.AddCamera("Cam", "", IdentityMatrix(), Projection());
    folder.Write(w, "DrawnName.sss");
    m_Scene.reset(new Scene(m_Recorder.get()));
    m_Scene->Load("DrawnName.sss");
    Frame();
    ASSERT_FALSE(DrawnTriangleCounts(*m_Recorder).empty()) << m_Recorder->Names();
    EXPECT_EQ(GetDrawnObjectName(), "Shelf.01");
    m_Scene.reset();
    EXPECT_EQ(GetDrawnObjectName(), "") << "never the name of a deleted object";
}

TEST_F(SceneFrameTest, SceneWithoutCameraStillUpdatesLightsAndDraws)
{
    ScenePackFolder folder("SceneFrameNoCamera");
    WriteStage(folder, false);
    m_Scene.reset(new Scene(m_Recorder.get()));
    m_Scene->Load("Stage.sss");
    ASSERT_EQ(m_Scene->GetCamera(), nullptr);

    // Another camera applied before: the scene draws with its view.
    Camera other("Other");
    other.SetNearPlane(1.0f);
    other.Apply(nullptr);
    SetBillboardCamera(&other);
    GeomObject* moved = m_Scene->GetGeomObject("OpaqueNear");
    moved->GetLocalMatrix()._42 = 7.0f;
    Frame();
    EXPECT_EQ(GetBillboardCamera(), &other);
    EXPECT_FLOAT_EQ(moved->GetWorldMatrix()._42, 7.0f) << "the tree is updated";
    EXPECT_EQ(m_Scene->GetLight("Lamp")->GetDeviceIndex(), 0);
    EXPECT_FALSE(DrawnTriangleCounts(*m_Recorder).empty()) << m_Recorder->Names();
    SetBillboardCamera(nullptr);

    // Update does the frame's work without drawing and publishes no camera.
    m_Recorder->ClearCalls();
    m_Scene->Update();
    EXPECT_EQ(m_Recorder->Count("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(GetBillboardCamera(), nullptr);
}

TEST_F(SceneFrameTest, BuiltOctreeCullsStaticObjectsOutsideTheView)
{
    ScenePackFolder folder("SceneFrameOctree");
    WriteStage(folder, true);
    m_Scene.reset(new Scene(m_Recorder.get()));
    m_Scene->Load("Stage.sss");
    m_Scene->BuildOctree(COctreeNode::KindOctree, 2);
    Frame();

    GeomObject* behind = m_Scene->GetGeomObject("Behind");
    EXPECT_TRUE(behind->IsOctreeCulled());
    EXPECT_FALSE(m_Scene->GetGeomObject("OpaqueNear")->IsOctreeCulled());
    EXPECT_EQ(m_Scene->GetOctreeCulledCount(), 1);
    EXPECT_EQ(DrawnTriangleCounts(*m_Recorder), (std::vector<DWORD>{1, 2, 4, 3}));

    m_Scene->SetOctreeEnabled(false);
    EXPECT_FALSE(behind->IsOctreeCulled());
}
