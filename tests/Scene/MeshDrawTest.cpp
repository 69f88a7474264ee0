// Mesh drawing on the real device through the recording wrapper: the pass
// sequence, meshes without material, clip-plane passes, the frustum test and
// its cache, occluder volumes and ray tests against known triangles.
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Occluder.h"
#include "Engine/Scene/Scene.h"
#include "GeomObjectTestUtil.h"
#include "support/TestPaths.h"

#include <d3dx9shader.h>

using namespace GeomTest;

namespace
{
class MeshDrawTest : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        m_Camera = LookAtOrigin(10.0f);
    }

    Owned<GeomObject> Make(const std::string& name, const Shape& shape)
    {
        return Owned<GeomObject>(new GeomObject(MakeRecord(name, {{0, {shape}}}), &m_Scene));
    }
    // The draw with the object's world transform, as GeomObject::RenderMesh sets it.
    void Draw(GeomObject& object)
    {
        CDeviceManager::Instance()->SetTransform(D3DTS_WORLD, &object.GetWorldMatrix());
        // The pools create their Direct3D buffers on first use; not part of the pass.
        object.GetMesh(0)->GetManagedVertexBuffer()->Update();
        object.GetMesh(0)->GetManagedIndexBuffer()->Update();
        // Nor is the material's first choice of its effect, which applies
        // every pass once.
        if (Material* material = object.GetMesh(0)->GetMaterial())
            material->GetPassCount();
        Recorder().ClearCalls();
        object.GetMesh(0)->Render(&Recorder());
    }
    // Height of the first corner of a face (faces may be reordered at load).
    static float FaceHeight(Mesh* mesh, uint32_t face)
    {
        const uint16_t index = mesh->GetIndex(face * 3);
        float z;
        std::memcpy(&z, mesh->GetVertexData().data() + index * mesh->GetVertexSize() + 8, sizeof(z));
        return z;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const RecordedCall& call : m_Recorder->Calls())
            names.push_back(call.name);
        return names;
    }

    Scene m_Scene{nullptr};
    Owned<Camera> m_Camera;
};

TEST_F(MeshDrawTest, APassClearsUnusedStreamsSetsTheMaterialAndDrawsInsideOneSaveLevel)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    Owned<GeomObject> object = Make("Floor", Square(0, 0, 0));
    Mesh* mesh = object->GetMesh(0);
    mesh->SetCullMode(D3DCULL_CW);
    const uint32_t triangles = Mesh::GetTrianglesDrawn(), calls = Mesh::GetDrawCalls();
    const unsigned level = dm->GetStateLevel();

    Draw(*object);
    EXPECT_EQ(dm->GetStateLevel(), level);
    EXPECT_EQ(dm->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW)); // popped
    const std::vector<std::string> expected = {
        "SetStreamSource", "SetStreamSource", "SetFVF",
        "SetVertexShader", "SetMaterial",
        "SetRenderState", // the material's cull mode (two-sided)
        "SetTexture",     // the effect pass: the stages after its own switched off
        "SetPixelShader", // and no pixel shader
        "SetRenderState", // the mesh's own cull mode
        "SetIndices",      "SetStreamSource", "DrawIndexedPrimitive",
        "SetRenderState", // the save level restores the cull mode
    };
    ASSERT_EQ(Names(), expected) << Recorder().Names();
    const std::vector<RecordedCall>& c = Recorder().Calls();
    EXPECT_EQ(c[0].args, (std::vector<DWORD>{1, 0, 0}));
    EXPECT_EQ(c[1].args, (std::vector<DWORD>{1, 0, 0}));
    EXPECT_EQ(c[2].args[0], static_cast<DWORD>(kFvf));
    EXPECT_EQ(c[5].args, (std::vector<DWORD>{D3DRS_CULLMODE, D3DCULL_NONE}));
    EXPECT_EQ(c[8].args, (std::vector<DWORD>{D3DRS_CULLMODE, D3DCULL_CW}));
    const std::shared_ptr<CManagedVertexBuffer>& vertices = mesh->GetManagedVertexBuffer();
    EXPECT_EQ(c[10].args, (std::vector<DWORD>{0, vertices->GetOffset(), 24}));
    EXPECT_EQ(c[11].args,
              (std::vector<DWORD>{D3DPT_TRIANGLELIST, 0, 0, 4, mesh->GetManagedIndexBuffer()->GetStartElement(), 2}));
    EXPECT_EQ(c[12].args, (std::vector<DWORD>{D3DRS_CULLMODE, D3DCULL_CCW}));
    EXPECT_EQ(Mesh::GetTrianglesDrawn() - triangles, 2u);
    EXPECT_EQ(Mesh::GetDrawCalls() - calls, 1u);
}

TEST_F(MeshDrawTest, WithoutAMaterialOnePassDrawsWithTheCurrentState)
{
    Owned<GeomObject> object = Make("Bare", Square(0, 0, 0));
    Mesh* mesh = object->GetMesh(0);
    for (int variant = 0; variant < 2; ++variant)
    {
        if (variant == 0)
            mesh->SetMaterial(nullptr);
        else
            mesh->SetUseMaterial(false);
        Draw(*object);
        EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 1u) << variant;
        EXPECT_EQ(Recorder().Count("SetMaterial"), 0u) << variant;
        EXPECT_EQ(Recorder().Count("SetRenderState"), 0u) << Recorder().Names();
    }
    // A vertex-shader mesh leaves format and shader to its effect.
    mesh->SetUseVertexShader(true);
    Draw(*object);
    EXPECT_EQ(Recorder().Count("SetFVF"), 0u);
    EXPECT_EQ(Recorder().Count("SetVertexShader"), 0u);
}

TEST_F(MeshDrawTest, AMeshWithoutMaterialReachesThePicture)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    Owned<GeomObject> object = Make("Plate", Square(0, 0, 0, 2.0f));
    object->GetMesh(0)->SetMaterial(nullptr);
    dm->PushStates();
    dm->SetRenderState(D3DRS_LIGHTING, FALSE);
    dm->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    object->RenderMesh(&Recorder(), 0);
    m_Device->EndScene();
    dm->PopStates();
    // Unlit vertices without a colour are white; the square covers the centre only.
    EXPECT_TRUE(D3DTest::ColorsNear(D3DTest::ReadBackBufferPixel(128, 128), D3DCOLOR_XRGB(255, 255, 255), 8))
        << D3DTest::ColorText(D3DTest::ReadBackBufferPixel(128, 128));
    EXPECT_TRUE(D3DTest::ColorsNear(D3DTest::ReadBackBufferPixel(4, 4), D3DCOLOR_XRGB(0, 0, 0), 8));
}

TEST_F(MeshDrawTest, DumpedPassesWriteTheDeviceStateIntoAFolderPerPass)
{
    Owned<GeomObject> object = Make("Dumped", Square(0, 0, 0));
    object->GetMesh(0)->SetMaterial(nullptr);
    object->GetMesh(0)->SetDumpPasses(true);
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    const std::string scratch = TestPaths::Scratch("MeshDump");
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.c_str()));
    Draw(*object);
    SetCurrentDirectoryA(previous);
    const DWORD attributes = GetFileAttributesA((scratch + "\\Dumped_Mesh00_Pass00\\RenderStates.txt").c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "no state dump for the pass";
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 1u);
}

TEST_F(MeshDrawTest, AClipPlaneUnderAVertexShaderDrawsOneTriangleFirst)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    const char* source = "vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(source, static_cast<UINT>(strlen(source)), nullptr, nullptr, 0, &code, nullptr),
              D3D_OK);
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_Device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    code->Release();

    Owned<GeomObject> object = Make("Clipped", Square(0, 0, 0));
    Mesh* mesh = object->GetMesh(0);
    mesh->SetUseVertexShader(true);
    m_Device->SetVertexShader(shader);
    const float plane[4] = {0, 0, 1, 0};
    dm->SetClipPlane(0, plane);

    dm->PushStates();
    dm->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    Draw(*object);
    dm->PopStates();
    std::vector<RecordedCall> draws = Recorder().CallsOf("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 2u) << Recorder().Names();
    EXPECT_EQ(draws[0].args[5], 1u);
    EXPECT_EQ(draws[1].args[5], 2u);

    Draw(*object); // clip plane 0 off again
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 1u);
    m_Device->SetVertexShader(nullptr);
    shader->Release();
}

TEST_F(MeshDrawTest, ABoxIsOutsideWhenEveryCornerIsOnOrBehindOnePlane)
{
    Owned<GeomObject> object = Make("Block", Slab(-2, 0));
    Mesh* mesh = object->GetMesh(0);
    D3DXPLANE planes[6];
    for (D3DXPLANE& p : planes)
        p = D3DXPLANE(0, 0, 0, 1); // everything inside
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    struct Case
    {
        D3DXPLANE plane;
        bool inside;
    };
    const Case cases[] = {
        {D3DXPLANE(0, 0, 1, 0), false}, // top corners exactly on the plane, the rest behind
        {D3DXPLANE(0, 0, 1, -0.001f), false},
        {D3DXPLANE(0, 0, 1, 0.001f), true}, // top corners just inside
        {D3DXPLANE(0, 0, -1, 0), true},
        {D3DXPLANE(1, 0, 0, 1), true}, // one side exactly on the plane, the other inside
    };
    for (const Case& c : cases)
    {
        planes[2] = c.plane;
        EXPECT_EQ(mesh->IsInsidePlanes(planes, identity), c.inside)
            << c.plane.a << " " << c.plane.c << " " << c.plane.d;
    }
}

TEST_F(MeshDrawTest, TheFrustumVerdictIsKeptUntilPlanesOrWorldTransformChange)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    Owned<GeomObject> object = Make("Pillar", Square(0, 0, 0));
    Mesh* mesh = object->GetMesh(0);
    dm->SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
    EXPECT_TRUE(mesh->IsVisible(true));

    // The owner moves out of view, but the cached world transform is the same.
    object->SetWorldMatrix(Translation(500, 0, 0));
    EXPECT_TRUE(mesh->IsVisible(true));
    // The recomputing form sees the move at once and refreshes the cache.
    EXPECT_FALSE(mesh->IsVisible());
    EXPECT_FALSE(mesh->IsVisible(false));
    object->SetWorldMatrix(Translation(0, 0, 0));
    EXPECT_TRUE(mesh->IsVisible());
    object->SetWorldMatrix(Translation(500, 0, 0));
    dm->SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
    EXPECT_FALSE(mesh->IsVisible(true));
    EXPECT_FALSE(mesh->IsVisible(false));

    // Back in place, and a camera that turns away invalidates the verdict too.
    object->SetWorldMatrix(Translation(0, 0, 0));
    dm->SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
    EXPECT_TRUE(mesh->IsVisible(true));
    m_Camera->SetWorldMatrix(Translation(0, 0, -10));
    m_Camera->Apply(nullptr);
    EXPECT_FALSE(mesh->IsVisible(true));
}

TEST_F(MeshDrawTest, OccluderVolumesHideBoxesWhollyBehindTheRectangle)
{
    Owned<GeomObject> occluder = Make("WallOccluder", Square(0, 0, 0, 5.0f));
    COccluderManager manager;
    manager.AddOccluder(occluder.get(), D3DXVECTOR3(-5, -5, 0), D3DXVECTOR3(5, 5, 0));
    manager.Update(m_Camera.get());
    ASSERT_EQ(manager.GetVolumes().size(), 1u);

    struct Case
    {
        const char* name;
        Shape shape;
        bool occluded;
    };
    const Case cases[] = {
        {"behind", Slab(-6, -4), true},
        {"in front", Slab(4, 6), false},
        {"through the rectangle", Slab(-1, 1), false},
        {"beside", Square(20, 0, -5), false},
    };
    for (const Case& c : cases)
    {
        Owned<GeomObject> object = Make(c.name, c.shape);
        Mesh* mesh = object->GetMesh(0);
        m_Device->SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
        EXPECT_FALSE(mesh->IsOccluded(m_Device)) << c.name << ": no volumes yet";
        mesh->SetOccluderManager(&manager);
        EXPECT_EQ(mesh->IsOccluded(m_Device), c.occluded) << c.name;
        EXPECT_EQ(mesh->WasOccluded(), c.occluded) << c.name;
        object->SetOccludable(false);
        EXPECT_FALSE(mesh->IsOccluded(m_Device)) << c.name;
    }
}

TEST_F(MeshDrawTest, RaysReportTheNearestTriangleAlongTheWholeLine)
{
    // Two squares 4 apart along z, under a world matrix that doubles x.
    Owned<GeomObject> object = Make("Stack", Slab(0, 4));
    Mesh* mesh = object->GetMesh(0);
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, 2, 1, 1);

    D3DXVECTOR3 hit(9, 9, 9);
    uint32_t face = 99;
    ASSERT_TRUE(mesh->IntersectRay(&hit, &face, D3DXVECTOR3(1.5f, 0.5f, 10), D3DXVECTOR3(0, 0, -1), world));
    EXPECT_EQ(hit, D3DXVECTOR3(1.5f, 0.5f, 4));
    EXPECT_EQ(FaceHeight(mesh, face), 4.0f);
    // From between the squares looking up: the lower one behind the origin is as near.
    ASSERT_TRUE(mesh->IntersectRay(&hit, &face, D3DXVECTOR3(-1.5f, -0.5f, 1), D3DXVECTOR3(0, 0, 1), world));
    EXPECT_EQ(hit, D3DXVECTOR3(-1.5f, -0.5f, 0));
    EXPECT_EQ(FaceHeight(mesh, face), 0.0f);

    // Beside the doubled square: no hit, outs untouched.
    hit = D3DXVECTOR3(9, 9, 9);
    face = 99;
    EXPECT_FALSE(mesh->IntersectRay(&hit, &face, D3DXVECTOR3(2.5f, 0, 10), D3DXVECTOR3(0, 0, -1), world));
    EXPECT_EQ(hit, D3DXVECTOR3(9, 9, 9));
    EXPECT_EQ(face, 99u);
    // Parallel to the squares: no hit.
    EXPECT_FALSE(mesh->IntersectRay(&hit, D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(1, 0, 0), world));
}

TEST_F(MeshDrawTest, DebugDisplayDrawsAWireframeInsideItsOwnSaveLevel)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    Owned<GeomObject> object = Make("Wire", Square(0, 0, 0));
    Mesh* mesh = object->GetMesh(0);
    Recorder().ClearCalls();
    mesh->DrawDebug();
    const std::vector<RecordedCall> draws = Recorder().CallsOf("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[1], mesh->GetManagedVertexBuffer()->GetOffset() / 24);
    EXPECT_EQ(dm->GetRenderState(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_SOLID));
    EXPECT_EQ(dm->GetStateLevel(), 0u);
}
} // namespace
