// The table reflection, the bump materials and the environment cube over
// small hand-made scenes on the real device, drawn with the shipped effects:
// the groups and handlers of the bump materials, the cube for the
// bump-environment materials, the table's set-up, its blur and the frame's
// reflection pass; and the built room's table mirroring what stands on it.
#include "ThornwickApp.h"
#include "TableReflection.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/BlurRender.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/GeomObjectPart.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/TuningControl.h"

#include "Scene/GeomObjectTestUtil.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"
#include "support/ReferenceImage.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

using namespace GeomTest;

namespace
{
class TestApp : public CThornwickApp
{
public:
    TestApp() : CThornwickApp("") {}
    void InitSounds() override {}
};

// A recording device whose SetRenderTarget can fail a number of times.
class ReflectionDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override
    {
        if (m_Failures > 0)
        {
            --m_Failures;
            return D3DERR_INVALIDCALL;
        }
        return RecordingDevice::SetRenderTarget(index, surface);
    }
    int m_Failures = 0;
};

Material* MakeMaterial(Scene& scene, const std::string& name, std::initializer_list<unsigned> maps)
{
    Material* material = new Material();
    material->SetName(name);
    for (unsigned slot : maps)
        material->SetMapPresent(slot, true);
    scene.SetMaterial(name, material);
    return material;
}

// The float4 variable of the material's current technique.
std::vector<float> Variable(Material* material, const std::string& name)
{
    Technique* technique = material->GetTechnique();
    if (!technique || technique->GetVariables().count(name) == 0)
        return {};
    const float* v = technique->GetVariable(name)->GetVector();
    return {v[0], v[1], v[2], v[3]};
}
} // namespace

class TableReflectionTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Device = D3DTest::Device();
        if (!s_Device)
            return;
        s_Content.SetRoot(THORNWICK_CONTENT_DIR);
        Storage::GetMainStorage()->AddStorage(&s_Content, false);
        // A list of reflected objects of this test's own, found first.
        s_ListDir = TestPaths::Scratch("TableReflectionLists");
        std::ofstream(s_ListDir + "\\reflected_objects.txt") << "Table01\nCandle01\n";
        s_Lists.SetRoot(s_ListDir);
        Storage::GetMainStorage()->AddStorage(&s_Lists, true);
    }
    static void TearDownTestSuite()
    {
        EffectManager::DeleteInstance();
        Storage::GetMainStorage()->RemoveStorage(&s_Content);
        Storage::GetMainStorage()->RemoveStorage(&s_Lists);
    }
    void SetUp() override
    {
        ASSERT_NE(s_Device, nullptr) << "no Direct3D 9 device";
        m_Recorder.reset(new ReflectionDevice(s_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
        m_App.reset(new TestApp);
        m_App->Device().SetDevice(m_Recorder.get());
        m_App->Device().Caps().PixelShaderVersion = D3DPS_VERSION(3, 0);
        m_Scene = new Scene(m_Recorder.get());
        m_App->m_pMainScene = m_Scene;
    }
    void TearDown() override
    {
        m_App.reset();
        delete m_Scene;
        CDeviceManager::Instance()->SetDevice(s_Device);
    }

    void Set(const std::string& name, float value)
    {
        *m_App->m_TuningControl.GetValue(name, 0.0f) = value;
        m_App->m_TuningControl.FireHandlers(name);
    }
    GeomObject* AddObject(const std::string& name, float z, const std::string& material)
    {
        GeomObject* object = new GeomObject(MakeRecord(name, {{0, {Square(0, 0, 0)}}}, material), m_Scene);
        object->SetWorldMatrix(Translation(0, 0, z));
        m_Scene->AddObject(object);
        return object;
    }
    // A table and a candle on it, both drawn with the shipped effects.
    void BuildTableScene()
    {
        m_Table = MakeMaterial(*m_Scene, "TableWood", {MS_Diffuse, MS_Bump, MS_Light, MS_EnvironmentAlpha});
        MakeMaterial(*m_Scene, "Wax", {MS_Diffuse});
        AddObject("Table01", 5.0f, "TableWood");
        AddObject("Candle01", 6.0f, "Wax");
    }

    static IDirect3DDevice9* s_Device;
    static Storage::CDiskStorage s_Content;
    static Storage::CDiskStorage s_Lists;
    static std::string s_ListDir;
    std::unique_ptr<ReflectionDevice> m_Recorder;
    std::unique_ptr<TestApp> m_App;
    Scene* m_Scene = nullptr;
    Material* m_Table = nullptr;
};

IDirect3DDevice9* TableReflectionTest::s_Device = nullptr;
Storage::CDiskStorage TableReflectionTest::s_Content;
Storage::CDiskStorage TableReflectionTest::s_Lists;
std::string TableReflectionTest::s_ListDir;

TEST_F(TableReflectionTest, BumpMaterialsJoinTheGroupTheirNameGivesOnce)
{
    Material* table = MakeMaterial(*m_Scene, "bump_wood_table", {MS_Diffuse, MS_Bump});
    Material* shelf = MakeMaterial(*m_Scene, "Bump_wood_", {MS_Diffuse, MS_Bump});
    Material* plain = MakeMaterial(*m_Scene, "Bump_wood", {MS_Diffuse, MS_Bump});
    Material* flat = MakeMaterial(*m_Scene, "bump_stone_floor", {MS_Diffuse});
    // The same scene twice: every material is reached through both.
    std::vector<Scene*> scenes = {m_Scene, m_Scene};
    m_App->InitBumpMaterials(scenes);

    for (Material* material : {table, shelf})
    {
        EXPECT_EQ(material->GetEffectNameTemplate(), "Basic.*2\\.0") << material->GetName();
        EXPECT_EQ(Variable(material, "SpecularPower"), std::vector<float>(4, 20.0f)) << material->GetName();
        EXPECT_EQ(Variable(material, "SpecularLevel"), std::vector<float>(4, 1.0f)) << material->GetName();
    }
    for (Material* material : {plain, flat})
        EXPECT_EQ(material->GetEffectNameTemplate(), "Basic.*") << material->GetName();
    EXPECT_TRUE(m_App->m_TuningControl.Exists("Effects.wood.BumpSpecularPow"));
    EXPECT_TRUE(m_App->m_TuningControl.Exists("Effects.wood.BumpSpecularLevel"));
    EXPECT_FALSE(m_App->m_TuningControl.Exists("Effects.stone.BumpSpecularPow"));

    // An edit reaches every material of the group.
    Set("Effects.wood.BumpSpecularPow", 7.0f);
    Set("Effects.wood.BumpSpecularLevel", 0.5f);
    for (Material* material : {table, shelf})
    {
        EXPECT_EQ(Variable(material, "SpecularPower"), std::vector<float>(4, 7.0f));
        EXPECT_EQ(Variable(material, "SpecularLevel"), std::vector<float>(4, 0.5f));
    }
    // An effect without the variable ignores the value.
    SetMaterialEffectValue(flat, "SpecularPower", 3.0f);
    EXPECT_TRUE(Variable(flat, "SpecularPower").empty());
    SetMaterialEffectValue(nullptr, "SpecularPower", 3.0f);
}

TEST_F(TableReflectionTest, BumpEnvironmentMaterialsWithoutACubeGetTheSharedOne)
{
    Material* glass = MakeMaterial(*m_Scene, "Bump_glass_env_1", {MS_Diffuse});
    Material* own = MakeMaterial(*m_Scene, "Bump_glass_env_2", {MS_Diffuse, MS_Environment});
    Material* other = MakeMaterial(*m_Scene, "glass_env_3", {MS_Diffuse});
    IDirect3DCubeTexture9* ownCube = nullptr;
    ASSERT_EQ(s_Device->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &ownCube, nullptr), D3D_OK);
    static_cast<EnvironmentMap*>(own->GetMap(MS_Environment))->SetCubeTexture(ownCube);
    m_App->m_Features.SetBumpMaterials(false);
    std::vector<Scene*> scenes = {m_Scene};
    m_App->InitEnvironmentMaps(scenes);

    ASSERT_NE(m_App->m_pEnvironmentCube, nullptr); // "Environment.dds" of the content
    EXPECT_TRUE(glass->IsMapPresent(MS_Environment));
    EXPECT_TRUE(glass->IsDirty());
    EXPECT_EQ(glass->GetMap(MS_Environment)->GetCurrentTexture(), m_App->m_pEnvironmentCube);
    EXPECT_EQ(own->GetMap(MS_Environment)->GetCurrentTexture(), ownCube);
    EXPECT_FALSE(other->IsMapPresent(MS_Environment));
    // Without the bump flag the bump set-up is not run.
    EXPECT_FALSE(m_App->m_TuningControl.Exists("Effects.glass.BumpSpecularPow"));
    ownCube->Release();
}

TEST_F(TableReflectionTest, TheTableGetsItsEffectValuesBlurAndMirroredObjects)
{
    BuildTableScene();
    m_App->InitTableReflection();

    ASSERT_EQ(m_App->m_TableReflection.GetTableMaterial(), m_Table);
    EXPECT_TRUE(m_App->m_TableReflection.GetTarget().IsInitialised());
    EXPECT_EQ(m_App->m_TableReflection.GetTarget().GetWidth(), 512u);
    EXPECT_TRUE(m_Table->IsMapPresent(MS_Projection));
    EXPECT_FALSE(m_Table->IsMapPresent(MS_EnvironmentAlpha));
    EXPECT_EQ(m_Table->GetEffectNameTemplate(), "DiffuseBumpLightReflection20");
    ASSERT_NE(m_Table->GetTechnique(), nullptr);
    EXPECT_EQ(Variable(m_Table, "MtlProperties"), std::vector<float>({20.0f, 0.2f, 1.0f, 5.0f}));
    EXPECT_EQ(Variable(m_Table, "ReflectionStrength"), std::vector<float>(4, 0.2f));
    Set("Table.MaterialProperties.FresnelPower", 3.0f);
    EXPECT_EQ(Variable(m_Table, "MtlProperties"), std::vector<float>({20.0f, 0.2f, 1.0f, 3.0f}));

    // The plane through the table, facing up.
    EXPECT_FLOAT_EQ(m_App->m_TableReflection.GetPlane().c, 1.0f);
    EXPECT_FLOAT_EQ(m_App->m_TableReflection.GetPlane().d, -5.0f);

    // The candle is mirrored, the table never.
    ASSERT_EQ(m_App->m_TableReflection.GetParts().size(), 1u);
    EXPECT_EQ(static_cast<GeomObjectPart*>(m_App->m_TableReflection.GetParts()[0])->GetOwner()->GetName(), "Candle01");

    // The blur: two passes of eight, and its texture is the table's projection.
    CRandomBlur* blur = m_App->m_TableReflection.GetBlur();
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->GetPasses(), 2);
    EXPECT_EQ(blur->GetSteps(), 8);
    EXPECT_FLOAT_EQ(blur->GetDisplacement(), 0.007f);
    EXPECT_EQ(blur->GetTargetRect().right, 512);
    ASSERT_NE(m_App->m_TableReflection.GetBlurredTexture(), nullptr);
    const std::vector<IDirect3DBaseTexture9*>& textures = m_Table->GetMap(MS_Projection)->GetTextures();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0], m_App->m_TableReflection.GetBlurredTexture());
    Set("Table.ReflectionSmooth.IterNum", 0.0f);
    EXPECT_EQ(blur->GetPasses(), 0);
}

TEST_F(TableReflectionTest, TheFramesPassDrawsTheMirroredPartsAndRefreshesTheProjection)
{
    BuildTableScene();
    m_App->InitTableReflection();
    Owned<Camera> camera = LookAtOrigin(20.0f);
    m_Scene->SetCamera(camera.get());
    const D3DXMATRIX projection = *camera->GetProjectionMatrix();

    ASSERT_EQ(s_Device->BeginScene(), D3D_OK);
    m_Recorder->ClearCalls();
    m_App->RenderTableReflection();
    EXPECT_GT(m_Recorder->Count("DrawIndexedPrimitive"), 0u); // the candle's reflection
    EXPECT_GT(m_Recorder->Count("DrawPrimitiveUP"), 0u);      // the blur
    EXPECT_FALSE(camera->m_Mirrored);
    EXPECT_EQ(std::memcmp(camera->GetProjectionMatrix(), &projection, sizeof projection), 0);
    EXPECT_EQ(m_Table->GetMap(MS_Projection)->GetTextures(),
              std::vector<IDirect3DBaseTexture9*>({m_App->m_TableReflection.GetBlurredTexture()}));

    // A main scene without a camera: no mirror pass that frame.
    m_Scene->SetCamera(nullptr);
    m_Recorder->ClearCalls();
    m_App->RenderTableReflection();
    EXPECT_EQ(m_Recorder->Count("DrawIndexedPrimitive"), 0u);
    EXPECT_GT(m_Recorder->Count("DrawPrimitiveUP"), 0u);
    m_Scene->SetCamera(camera.get());

    // A target that cannot be bound: no drawing, but the blur and the
    // projection map are refreshed from the last image. (The target then
    // counts as uninitialised: later frames leave the table as it is.)
    m_Table->GetMap(MS_Projection)->ClearTextures();
    m_Recorder->m_Failures = 1;
    m_Recorder->ClearCalls();
    m_App->RenderTableReflection();
    EXPECT_EQ(m_Recorder->Count("DrawIndexedPrimitive"), 0u);
    EXPECT_GT(m_Recorder->Count("DrawPrimitiveUP"), 0u);
    EXPECT_EQ(m_Table->GetMap(MS_Projection)->GetTextureCount(), 1u);

    s_Device->EndScene();
}

TEST_F(TableReflectionTest, WithoutTheTableTheBlurIsMadeAndTheFramePassDoesNothing)
{
    MakeMaterial(*m_Scene, "Wax", {MS_Diffuse});
    AddObject("Candle01", 6.0f, "Wax");
    m_App->InitTableReflection();
    EXPECT_EQ(m_App->m_TableReflection.GetTableMaterial(), nullptr);
    ASSERT_NE(m_App->m_TableReflection.GetBlur(), nullptr);
    EXPECT_EQ(m_App->m_TableReflection.GetParts().size(), 1u);
    EXPECT_EQ(m_App->m_TableReflection.GetBlurredTexture(), nullptr);
    m_Recorder->ClearCalls();
    m_App->RenderTableReflection();
    EXPECT_TRUE(m_Recorder->Calls().empty()) << m_Recorder->Names();
}

TEST_F(TableReflectionTest, TheRoomsPackGetsItsTableAndBumpMaterialsWithTheShippedValues)
{
    ASSERT_TRUE(m_App->m_TuningControl.LoadFromResource());
    m_Scene->Load("Indoor.SSS");
    std::vector<Scene*> scenes = {m_Scene};
    m_App->m_Features.SetBumpMaterials(true);
    m_App->InitEnvironmentMaps(scenes);
    m_App->InitTableReflection();

    // The polished table draws with the reflection effect and the file's values.
    ASSERT_NE(m_App->m_TableReflection.GetTableMaterial(), nullptr);
    ASSERT_NE(m_App->m_TableReflection.GetTableMaterial()->GetTechnique(), nullptr);
    EXPECT_EQ(Variable(m_App->m_TableReflection.GetTableMaterial(), "MtlProperties"), std::vector<float>({45.0f, 0.1f, 1.0f, 3.0f}));
    EXPECT_EQ(m_App->m_TableReflection.GetBlur()->GetPasses(), 3);
    EXPECT_FLOAT_EQ(m_App->m_TableReflection.GetBlur()->GetDisplacement(), 0.009f);
    EXPECT_EQ(m_App->m_TableReflection.GetTarget().GetWidth(), 1024u);
    EXPECT_FALSE(m_App->m_TableReflection.GetParts().empty());
    for (RenderQueueObjectPart* part : m_App->m_TableReflection.GetParts())
        EXPECT_NE(static_cast<GeomObjectPart*>(part)->GetOwner()->GetName(), "Table01");

    // The floor's bump material follows the wood group; the brass gets the cube.
    Material* floor = m_Scene->GetMaterial("Bump_wood_floor");
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(Variable(floor, "SpecularPower"), std::vector<float>(4, 10.0f));
    Material* brass = m_Scene->GetMaterial("Bump_metal_env_brass");
    ASSERT_NE(brass, nullptr);
    EXPECT_TRUE(brass->IsMapPresent(MS_Environment));
    EXPECT_EQ(brass->GetMap(MS_Environment)->GetCurrentTexture(), m_App->m_pEnvironmentCube);
    EXPECT_EQ(Variable(brass, "SpecularPower"), std::vector<float>(4, 40.0f));
}

namespace
{
const UINT kViewWidth = 320, kViewHeight = 240;

struct ViewTarget
{
    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ~ViewTarget()
    {
        if (colour)
            colour->Release();
        if (depth)
            depth->Release();
    }
};
} // namespace

// The room with the shipped lists and tuning, seen from the table stop as the
// player draws a frame: the mirror pass, then the room.
class TableReflectionRoomTest : public TableReflectionTest
{
protected:
    void SetUp() override
    {
        TableReflectionTest::SetUp();
        // The shipped list of mirrored objects, not the suite's own.
        Storage::GetMainStorage()->RemoveStorage(&s_Lists);
    }
    void TearDown() override
    {
        Storage::GetMainStorage()->AddStorage(&s_Lists, true);
        TableReflectionTest::TearDown();
    }

    D3DTest::Image DrawFrame(Camera* camera)
    {
        ViewTarget target;
        EXPECT_EQ(s_Device->CreateRenderTarget(kViewWidth, kViewHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &target.colour, nullptr),
                  D3D_OK);
        EXPECT_EQ(s_Device->CreateDepthStencilSurface(kViewWidth, kViewHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                      TRUE, &target.depth, nullptr),
                  D3D_OK);
        if (!target.colour || !target.depth)
            return D3DTest::Image();
        IDirect3DSurface9 *previousColour = nullptr, *previousDepth = nullptr;
        s_Device->GetRenderTarget(0, &previousColour);
        s_Device->GetDepthStencilSurface(&previousDepth);
        s_Device->SetRenderTarget(0, target.colour);
        s_Device->SetDepthStencilSurface(target.depth);
        s_Device->BeginScene();
        s_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(12, 16, 36), 1.0f, 0);
        m_Scene->SetCamera(camera);
        m_Scene->Update();
        m_App->RenderTableReflection();
        m_Scene->Render();
        s_Device->EndScene();
        s_Device->SetRenderTarget(0, previousColour);
        s_Device->SetDepthStencilSurface(previousDepth);
        previousColour->Release();
        previousDepth->Release();
        return D3DTest::ReadRenderTarget(target.colour);
    }
};

namespace
{
// Mean grey level (0..255) over a rectangle of the picture.
float MeanGrey(const D3DTest::Image& image, UINT x0, UINT y0, UINT width, UINT height)
{
    float sum = 0;
    for (UINT y = y0; y < y0 + height && y < image.height; ++y)
        for (UINT x = x0; x < x0 + width && x < image.width; ++x)
        {
            const D3DCOLOR c = image.At(x, y);
            sum += (float((c >> 16) & 0xFF) + float((c >> 8) & 0xFF) + float(c & 0xFF)) / 3;
        }
    return sum / float(width * height);
}
} // namespace

// The table top between the pumpkin, the candelabra and the bowl, seen from
// the table stop about 30 degrees above the surface: a Fresnel power of 1
// mixes in about half the mirror image there, a power of 100 none. (Bent
// tangent frames made the eye look down the normal everywhere, and the two
// pictures nearly equal.) The shipped values mix in a faint mirror image;
// the reference picture shows it at a raised strength.
TEST_F(TableReflectionRoomTest, TheTableMirrorsTheCandlesAndPumpkinsFromTheTableStop)
{
    ASSERT_TRUE(m_App->m_TuningControl.LoadFromResource());
    m_Scene->Load("Indoor.SSS");
    for (const char* hidden : {"Reflect_Pumpkin01", "Reflect_candle01"})
        if (GeomObject* object = m_Scene->GetGeomObject(hidden))
            object->SetVisible(false, true);
    std::vector<Scene*> scenes = {m_Scene};
    m_App->m_Features.SetBumpMaterials(true);
    m_App->InitEnvironmentMaps(scenes);
    m_App->InitTableReflection();
    ASSERT_NE(m_App->m_TableReflection.GetTableMaterial(), nullptr);
    Camera* eye = m_Scene->GetCamera("Camera03_01");
    ASSERT_NE(eye, nullptr);
    eye->SetTargetObject(m_Scene->GetGeomObject("Camera_dummy03_01"));
    eye->SetNearPlane(500.0f);
    eye->SetFarPlane(60000.0f);
    eye->SetAspect(float(kViewWidth) / kViewHeight);

    const UINT x0 = 130, y0 = 140, w = 60, h = 30;
    Set("Table.MaterialProperties.ReflectionStrength", 0.0f);
    Set("Table.MaterialProperties.FresnelPower", 1.0f);
    const float fresnelOne = MeanGrey(DrawFrame(eye), x0, y0, w, h);
    Set("Table.MaterialProperties.FresnelPower", 100.0f);
    const float fresnelHundred = MeanGrey(DrawFrame(eye), x0, y0, w, h);
    EXPECT_GT(fresnelHundred - fresnelOne, 40.0f) << fresnelOne << " " << fresnelHundred;

    Set("Table.MaterialProperties.FresnelPower", 3.0f);
    Set("Table.MaterialProperties.ReflectionStrength", 0.6f);
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(DrawFrame(eye), "Images/TableReflectionStop3Strength06.bmp", 6,
                                               kViewWidth * kViewHeight / 100));
}
