// Scene loading with the built packs and the frame's scene step on a real
// device: the feature flags, the loading total and steps, the hidden objects,
// the first states of the frame, the fog, a main scene without a camera, and
// the people the shipped unit scripts make in the built village.
#include "ThornwickApp.h"

#include "ObjectMatching.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Units/Unit.h"
#include "Engine/Units/UnitController.h"
#include "Engine/Units/UnitManager.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/SettingsTree.h"

#include "support/ChildFindings.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
class TestApp : public CThornwickApp
{
public:
    TestApp() : CThornwickApp("") {}
    // The scene sounds come later; the framework's would open the audio device.
    void InitSounds() override { ++soundInits; }
    int soundInits = 0;
};

uint32_t RecordCount(IDirect3DDevice9* device, const char* pack)
{
    Scene scene(device);
    return scene.ParseSceneFile(pack);
}

DWORD State(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    device->GetRenderState(state, &value);
    return value;
}
} // namespace

TEST(SceneFeaturesTest, QualityAndShaderVersionChooseTheFeatures)
{
    struct Case
    {
        unsigned quality;
        int shader;
        bool hqTextures, bump, reflection, glow, units;
    } cases[] = {
        {2, 30, true, false, false, false, true},  {3, 14, true, false, false, true, true},
        {3, 20, true, true, true, true, true},     {1, 30, false, false, false, false, false},
        {0, 30, false, false, false, false, false}, {4, 30, true, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        TestApp app;
        app.SetFeatureFlags(c.quality, c.shader);
        const std::string label = std::to_string(c.quality) + " " + std::to_string(c.shader);
        EXPECT_EQ(app.m_nHighQualityTextures != 0, c.hqTextures) << label;
        EXPECT_EQ(app.m_bBumpMaterials, c.bump) << label;
        EXPECT_EQ(app.m_bTableReflection, c.reflection) << label;
        EXPECT_EQ(app.m_bGlowEnabled, c.glow) << label;
        EXPECT_EQ(app.m_bUnitsEnabled, c.units) << label;
        EXPECT_EQ(MaterialEffect::IsMapKindEnabled(3), c.bump) << label;
        EXPECT_EQ(MaterialEffect::IsMapKindEnabled(8), c.bump) << label;
    }
}

class SceneStepTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Device = D3DTest::Device();
        if (!s_Device)
            return;
        CDeviceManager::Instance()->SetDevice(s_Device);
        s_Disk.SetRoot(THORNWICK_CONTENT_DIR);
        Storage::GetMainStorage()->AddStorage(&s_Disk, false);
    }
    static void TearDownTestSuite()
    {
        EffectManager::DeleteInstance();
        Storage::GetMainStorage()->RemoveStorage(&s_Disk);
    }
    void SetUp() override
    {
        ASSERT_NE(s_Device, nullptr) << "no Direct3D 9 device";
        m_App.reset(new TestApp);
        m_App->m_pd3dDevice = s_Device;
        m_App->m_DeviceCaps.PixelShaderVersion = D3DPS_VERSION(3, 0);
        ASSERT_TRUE(m_App->m_TuningControl.LoadFromResource());
    }

    static IDirect3DDevice9* s_Device;
    static Storage::CDiskStorage s_Disk;
    std::unique_ptr<TestApp> m_App;
};

IDirect3DDevice9* SceneStepTest::s_Device = nullptr;
Storage::CDiskStorage SceneStepTest::s_Disk;

TEST_F(SceneStepTest, LoadingAtQualityOneBuildsTheSceneInItsStepOrder)
{
    // The quality is a string: it counts as 0, which hides the units as 1 does.
    m_App->m_Settings.Get("GraphicsQuality") = CSettingsValue("1");
    m_App->m_Settings.Get("DisableSound") = CSettingsValue(0);
    LogCapture log;
    m_App->LoadScene();

    EXPECT_EQ(m_App->m_nHighQualityTextures, 0);
    EXPECT_FALSE(m_App->m_bUnitsEnabled);
    const uint32_t packs = RecordCount(s_Device, "Indoor.SSS") + RecordCount(s_Device, "Outdoor.SSS") +
                           RecordCount(s_Device, "Skybox512.sss");
    EXPECT_GT(packs, 0u);
    EXPECT_EQ(m_App->m_uLoadingTotal, packs + 112);

    const std::string messages = log.Messages();
    size_t at = 0;
    for (const char* line : {"Loading scene...\n", "InitCameras\n", "Init skybox\n", "Init sounds\n",
                             "Init noise objects\n", "InitAmbientControl\n"})
    {
        at = messages.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in order in\n" << messages;
    }
    EXPECT_EQ(messages.find("Init units\n"), std::string::npos);
    EXPECT_EQ(messages.find("Init glow\n"), std::string::npos);
    EXPECT_EQ(m_App->soundInits, 1);

    // The hidden objects are gone from the main scene.
    EXPECT_EQ(m_App->m_pMainScene->GetObject("Reflect_Pumpkin01"), nullptr);
    EXPECT_EQ(m_App->m_pMainScene->GetObject("Reflect_candle01"), nullptr);
    // Every unit object of the units scene is hidden with its children.
    int units = 0;
    for (Scene::RegexObjectIterator it(m_App->m_pUnitsScene->GetObjects(), "Unit_.*",
                                       Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it, ++units)
    {
        EXPECT_FALSE(it.GetGeomObject()->IsVisible()) << it.GetName();
        for (Object* child : it.GetGeomObject()->GetChildren())
        {
            if (child->GetType() == Object::TypeGeomObject)
            {
                EXPECT_FALSE(static_cast<GeomObject*>(child)->IsVisible()) << child->GetName();
            }
        }
    }
    EXPECT_GT(units, 0);

    // The shipped background colour, and the bias created with 0.
    EXPECT_EQ(m_App->m_BackgroundColor, D3DCOLOR_ARGB(255, 12, 20, 45));
    EXPECT_TRUE(m_App->m_TuningControl.Exists("MipMapLODBias"));
    EXPECT_EQ(m_App->m_fMipMapLODBias, 0.0f);
    // The room's stops and its driven camera.
    EXPECT_EQ(m_App->m_CameraTour.GetPicker().GetCount(), 5u);
    EXPECT_NE(m_App->m_CameraTour.m_pDrivenCamera, nullptr);

    delete m_App->m_pMainScene;
    m_App->m_pMainScene = nullptr;
}

TEST_F(SceneStepTest, FrameSetsItsFirstStatesAndTheFogOnce)
{
    RecordingDevice recorder(s_Device);
    CDeviceManager::Instance()->SetDevice(&recorder);
    m_App->m_pd3dDevice = &recorder;
    m_App->m_pMainScene = new Scene(&recorder);
    m_App->m_pUnitsScene = new Scene(&recorder);
    m_App->m_pSkyboxScene = new Scene(&recorder);
    Camera* camera = new Camera("Room camera");
    m_App->m_pMainScene->AddObject(camera);
    m_App->m_pMainScene->SetCamera(camera);
    m_App->m_fMipMapLODBias = 0.25f;
    m_App->m_AmbientColor = 0x00102030;
    m_App->m_bGlowEnabled = true; // the glow never initialised: it is not drawn
    *m_App->m_TuningControl.GetValue("Fog.Mode", 0) = 3;
    *m_App->m_TuningControl.GetValue("Fog.ColorR", 0) = 1.5f;
    *m_App->m_TuningControl.GetValue("Fog.ColorG", 0) = -0.2f;
    *m_App->m_TuningControl.GetValue("Fog.ColorB", 0) = 0.416f;
    *m_App->m_TuningControl.GetValue("Fog.Density", 0) = 0.125f;

    recorder.ClearCalls();
    m_App->RenderScene();
    const std::vector<RecordedCall>& calls = recorder.Calls();
    ASSERT_GE(calls.size(), 5u) << recorder.Names();
    for (DWORD sampler = 0; sampler < 4; ++sampler)
    {
        EXPECT_EQ(calls[sampler].name, "SetSamplerState");
        EXPECT_EQ(calls[sampler].args, (std::vector<DWORD>{sampler, D3DSAMP_MIPMAPLODBIAS, FloatBits(0.25f)}));
    }
    EXPECT_EQ(calls[4].name, "SetRenderState");
    EXPECT_EQ(calls[4].args, (std::vector<DWORD>{D3DRS_AMBIENT, 0x00102030u}));
    EXPECT_EQ(m_App->m_pUnitsScene->GetCamera(), camera) << "the units scene takes the main scene's camera";

    EXPECT_EQ(State(s_Device, D3DRS_FOGENABLE), 1u);
    EXPECT_EQ(State(s_Device, D3DRS_FOGCOLOR), 0xFFFF006Au);
    EXPECT_EQ(State(s_Device, D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_LINEAR));
    EXPECT_EQ(State(s_Device, D3DRS_FOGSTART), FloatBits(200.0f));
    EXPECT_EQ(State(s_Device, D3DRS_FOGEND), FloatBits(1600.0f));
    EXPECT_NE(State(s_Device, D3DRS_FOGDENSITY), FloatBits(0.125f)) << "linear fog leaves the density";

    // A later edit changes nothing: the fog is read on the first frame.
    *m_App->m_TuningControl.GetValue("Fog.Mode", 0) = 0;
    m_App->RenderScene();
    EXPECT_EQ(State(s_Device, D3DRS_FOGENABLE), 1u);

    // Mode 0 switches the fog off and still sets colour, vertex mode and density.
    m_App->m_bFogRead = false;
    m_App->RenderScene();
    EXPECT_EQ(State(s_Device, D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(State(s_Device, D3DRS_FOGVERTEXMODE), 0u);
    EXPECT_EQ(State(s_Device, D3DRS_FOGDENSITY), FloatBits(0.125f));
    EXPECT_EQ(recorder.Count("Present"), 0u);

    delete m_App->m_pMainScene;
    m_App->m_pMainScene = nullptr;
    CDeviceManager::Instance()->SetDevice(s_Device);
}

TEST_F(SceneStepTest, WithoutAnyCameraTheFrameIsDrawnWithoutApplyingOne)
{
    m_App->m_pMainScene = new Scene(s_Device);
    m_App->m_pUnitsScene = new Scene(s_Device);
    m_App->m_pSkyboxScene = new Scene(s_Device);
    LogCapture log;
    m_App->RenderScene();
    m_App->RenderScene();
    EXPECT_EQ(log.Count("the main scene has no camera"), 1u) << log.Text();

    // A driven camera becomes the scene's camera; the tour without stops
    // leaves it where it is.
    Camera* driven = new Camera("MainCamera01");
    m_App->m_pMainScene->AddObject(driven);
    m_App->m_CameraTour.m_pDrivenCamera = driven;
    m_App->RenderScene();
    EXPECT_EQ(m_App->m_pMainScene->GetCamera(), driven);
    EXPECT_EQ(m_App->m_pUnitsScene->GetCamera(), driven);

    delete m_App->m_pMainScene;
    m_App->m_pMainScene = nullptr;
}

TEST_F(SceneStepTest, ShippedListsSelectFromTheBuiltRoom)
{
    Scene room(s_Device);
    room.Load("Indoor.SSS");
    std::list<GeomObject*> objects;
    std::vector<std::string> names;
    for (GeomObject* object : FindObjectsByListFile(objects, "hidden_objects.txt", &room))
        names.push_back(object->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Reflect_Pumpkin01", "Reflect_candle01"}));
    // Every glow source of the room is a geometry object named by a line.
    FindObjectsByListFile(objects, "glow_objects.txt", &room);
    EXPECT_FALSE(objects.empty());
    for (GeomObject* object : objects)
        EXPECT_EQ(object->GetType(), Object::TypeGeomObject);
}

namespace
{
// Loads the scene at the quality with the shipped scripts and checks the
// people they make. The unit names the scripts ask for are counted over the
// whole process (a repeated name gets a suffix), so each load runs in a child
// process of its own.
void CheckShippedPeople(IDirect3DDevice9* device, int quality, size_t people)
{
    Findings findings;
    TestApp app;
    app.m_pd3dDevice = device;
    app.m_DeviceCaps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    findings.Check(app.m_TuningControl.LoadFromResource(), "no tuning file");
    app.m_Settings.Get("GraphicsQuality") = CSettingsValue(quality);
    app.m_Settings.Get("DisableSound") = CSettingsValue(1);
    LogCapture log;
    app.LoadScene();

    for (const char* failure : {"LUA:", "Error", "Generating surface", "Stack size"})
        findings.Check(!log.Contains(failure), std::string("\"") + failure + "\" in the log: " + log.Text());
    UnitManager* manager = app.m_pUnitController ? app.m_pUnitController->GetManager() : nullptr;
    if (!manager)
    {
        findings.Check(false, "no unit manager");
        findings.Report();
    }
    findings.Check(app.m_pUnitController->IsReady(), "the unit controller is not ready");
    const std::vector<CUnit*>& units = manager->GetUnits();
    findings.Check(units.size() == people, std::to_string(units.size()) + " people");

    // Each culling box a fifth larger than its mesh's box.
    for (CUnit* unit : units)
    {
        GeomObject* mesh = unit->GetMesh();
        if (!mesh)
        {
            findings.Check(false, unit->GetName() + " has no mesh");
            continue;
        }
        findings.Check(unit->GetBoundingBoxScale() == 1.2f, unit->GetName() + " box scale");
        D3DXVECTOR3 minimum, maximum;
        mesh->GetLocalBoundingBoxMin(&minimum);
        mesh->GetLocalBoundingBoxMax(&maximum);
        const D3DXVECTOR3* box = unit->GetCullingBox();
        const D3DXVECTOR3 size(box[2].x - box[0].x, box[2].y - box[0].y, box[4].z - box[0].z);
        const D3DXVECTOR3 expected = 1.2f * (maximum - minimum);
        findings.Check(std::fabs(size.x - expected.x) < 1e-3f && std::fabs(size.y - expected.y) < 1e-3f &&
                           std::fabs(size.z - expected.z) < 1e-3f && expected.z > 0,
                       unit->GetName() + " culling box");
    }

    // The units scene is drawn with every person hidden; the restore brings
    // back what each mesh was: a hidden one stays hidden.
    if (units.size() >= 2 && units[0]->GetMesh() && units[1]->GetMesh())
    {
        units[1]->GetMesh()->SetVisible(false, true);
        std::vector<bool> before;
        for (CUnit* unit : units)
            before.push_back(unit->GetMesh() && unit->GetMesh()->IsVisible());
        findings.Check(before[0], "the first person is not visible before the units scene is drawn");
        app.HideUnitMeshes(false);
        for (CUnit* unit : units)
            findings.Check(!unit->GetMesh() || !unit->GetMesh()->IsVisible(), unit->GetName() + " not hidden");
        app.HideUnitMeshes(true);
        for (size_t i = 0; i < units.size(); ++i)
            findings.Check(!units[i]->GetMesh() || units[i]->GetMesh()->IsVisible() == before[i],
                           units[i]->GetName() + " not restored");
        findings.Check(!units[1]->GetMesh()->IsVisible(), "the hidden person came back");
    }
    findings.Report();
}
} // namespace

// The shipped scripts on the built village: as many people as the quality's
// count in the shipped tuning file, on the stored surface without a script
// error, each with its culling box grown by the scripts' 1.2.
TEST_F(SceneStepTest, ShippedUnitScriptsMakeTheQualitysPeopleInTheVillage)
{
    struct Case
    {
        int quality;
        size_t people;
    } cases[] = {{2, 15}, {4, 30}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        EXPECT_EXIT(CheckShippedPeople(s_Device, c.quality, c.people), testing::ExitedWithCode(0), "run ok");
    }
}
