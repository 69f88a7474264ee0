// Scene loading with the built packs and the frame's scene step on a real
// device: the feature flags, the loading total and steps, the hidden objects,
// the first states of the frame, the draw order, the fog, a main scene
// without a camera, and the people the shipped unit scripts make in the
// built village.
#include "ThornwickApp.h"

#include "ObjectMatching.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Mesh.h"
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
#include "support/ReferenceImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
    void InitSounds() override
    {
        ++soundInits;
        if (onInitSounds)
            onInitSounds();
    }
    int soundInits = 0;
    // Runs in the middle of scene loading.
    std::function<void()> onInitSounds;

    // What texture loading would use at each step of a pack's loading.
    struct LoadingState
    {
        UINT diffuseLevels, diffuseAlphaLevels;
        Map::CTextureSizeModifier* sizeModifier;
    };
    void OnLoadingProgress(uint32_t index, uint32_t total) override
    {
        loadingStates.push_back(LoadingState{GetTextureMipLevels().diffuse, GetTextureMipLevels().diffuseAlpha,
                                             Map::GetTextureSizeModifier()});
        (void)index;
        (void)total;
    }
    std::vector<LoadingState> loadingStates;
};

// What a frame drew, in order: the recording parts and the glow pass.
std::vector<std::string>& FrameCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

// A drawable part that notes its drawing in the frame's call list.
class RecordingPart : public RenderQueueObjectPart
{
public:
    RecordingPart(const std::string& name, int32_t priority, float key)
        : m_Name(name), m_PreparedPriority(priority), m_PreparedKey(key)
    {
    }
    void Prepare() override
    {
        m_Priority = m_PreparedPriority;
        m_SortKey = m_PreparedKey;
    }
    void Render() override { FrameCalls().push_back(m_Name); }

private:
    std::string m_Name;
    int32_t m_PreparedPriority;
    float m_PreparedKey;
};

uint32_t RecordCount(IDirect3DDevice9* device, const char* pack)
{
    Scene scene(device);
    return scene.ParseSceneFile(pack);
}

// While it stands the device has no depth buffer, which a render target's
// set-up needs: the glow's initialisation fails.
class WithoutDepthBuffer
{
public:
    explicit WithoutDepthBuffer(IDirect3DDevice9* device) : m_Device(device)
    {
        m_Device->GetDepthStencilSurface(&m_Saved);
        m_Device->SetDepthStencilSurface(nullptr);
    }
    ~WithoutDepthBuffer()
    {
        m_Device->SetDepthStencilSurface(m_Saved);
        if (m_Saved)
            m_Saved->Release();
    }
    WithoutDepthBuffer(const WithoutDepthBuffer&) = delete;
    WithoutDepthBuffer& operator=(const WithoutDepthBuffer&) = delete;

private:
    IDirect3DDevice9* m_Device;
    IDirect3DSurface9* m_Saved = nullptr;
};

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
        EXPECT_EQ(app.m_Features.HasBumpMaterials(), c.bump) << label;
        EXPECT_EQ(app.m_Features.HasTableReflection(), c.reflection) << label;
        EXPECT_EQ(app.m_Features.HasGlow(), c.glow) << label;
        EXPECT_EQ(app.m_Features.HasUnits(), c.units) << label;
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
        m_App->Device().SetDevice(s_Device);
        m_App->Device().Caps().PixelShaderVersion = D3DPS_VERSION(3, 0);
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
    // The scene's tuning is attached right after its pack loaded, and again
    // at the end for what the steps between changed: a light's range taken
    // away in the middle of loading comes back from its tuning value.
    Light* omni = nullptr;
    std::string rangeName;
    m_App->onInitSounds = [&] {
        ASSERT_FALSE(m_App->m_pMainScene->GetLights().empty());
        omni = m_App->m_pMainScene->GetLights().front();
        rangeName = "Scene." + Scene::SanitizeName(omni->GetName()) + ".Range";
        EXPECT_TRUE(m_App->m_TuningControl.Exists(rangeName)) << rangeName;
        *m_App->m_TuningControl.GetValue(rangeName, 0) = 4321.0f;
        omni->SetShaderRange(12345.0f);
        // A geometry object without meshes stays in the room's queue.
        m_App->m_pMainScene->AddObject(new GeomObject("Empty_dummy"));
    };
    LogCapture log;
    m_App->LoadScene();
    ASSERT_NE(omni, nullptr);
    EXPECT_EQ(omni->GetShaderRange(), 4321.0f) << rangeName;

    EXPECT_EQ(m_App->m_nHighQualityTextures, 0);
    EXPECT_FALSE(m_App->m_Features.HasUnits());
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

    // The sky: its pack by quality, without depth writes and fog.
    const size_t skyboxStep = messages.find("Init skybox\n");
    const size_t skyboxLoaded = messages.find("\nLoading Skybox512.sss\n");
    EXPECT_LT(skyboxStep, skyboxLoaded);
    EXPECT_LT(skyboxLoaded, messages.find("Init sounds\n"));
    GeomObject* sky = m_App->m_pSkyboxScene->GetGeomObject("Skybox01");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetZWriteEnable(), static_cast<DWORD>(FALSE));
    EXPECT_TRUE(sky->IsFogEnableSet());
    EXPECT_FALSE(sky->GetFogEnable());

    // The opaque objects left the room's own queue; those with alpha maps
    // and those without meshes stayed.
    EXPECT_FALSE(m_App->m_OpaqueObjects.GetObjects().empty());
    size_t parts = 0;
    for (GeomObject* object : m_App->m_OpaqueObjects.GetObjects())
    {
        EXPECT_EQ(m_App->m_pMainScene->GetObject(object->GetName()), nullptr) << object->GetName();
        EXPECT_FALSE(object->GetMesh(0)->GetMaterial()->HasAlpha()) << object->GetName();
        parts += object->GetPartCount();
    }
    EXPECT_EQ(m_App->m_OpaqueObjects.GetParts().size(), parts);
    EXPECT_NE(m_App->m_pMainScene->GetGeomObject("Empty_dummy"), nullptr);
    int flames = 0;
    for (Scene::RegexObjectIterator it(m_App->m_pMainScene->GetObjects(), "bb_candle_flame.*",
                                       Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it, ++flames)
    {
        GeomObject* flame = it.GetGeomObject();
        EXPECT_TRUE(flame->GetMesh(0)->GetMaterial()->HasAlpha()) << it.GetName();
        // Drawn additively, lit by themselves.
        EXPECT_EQ(flame->GetSrcBlendOverride(), static_cast<DWORD>(D3DBLEND_SRCALPHA));
        EXPECT_EQ(flame->GetDestBlendOverride(), static_cast<DWORD>(D3DBLEND_ONE));
        const D3DCOLORVALUE emissive = flame->GetMesh(0)->GetMaterial()->GetD3DMaterial().Emissive;
        EXPECT_EQ(emissive.r + emissive.g + emissive.b + emissive.a, 4.0f) << it.GetName();
    }
    // One flicker per candle flame, each seed at least 10 above the last,
    // all on the shipped values.
    ASSERT_GT(flames, 1);
    ASSERT_EQ(m_App->m_FlameNoise.size(), static_cast<size_t>(flames));
    float seed = 0;
    for (const NoiseParameter& flame : m_App->m_FlameNoise)
    {
        EXPECT_GE(flame.seed, seed + 10.0f);
        EXPECT_LE(flame.seed, seed + 100.0f);
        seed = flame.seed;
        EXPECT_EQ(flame.frequency, 0.3f);
        EXPECT_EQ(flame.strength, 15.0f);
        EXPECT_EQ(flame.median, 40.0f);
        EXPECT_TRUE(static_cast<bool>(flame.target));
    }
    // Every outdoor flame runs on a material of its own at "Flame.FPS"; an
    // edit changes all of them.
    std::vector<Map*> outdoorFlames;
    for (Scene::RegexObjectIterator it(m_App->m_pUnitsScene->GetObjects(), "bb_Flame.*",
                                       Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it)
    {
        Material* material = it.GetGeomObject()->GetMesh(0)->GetMaterial();
        EXPECT_EQ(material->GetName(), it.GetName() + "_material");
        Map* map = material->GetMap(MapSlotDiffuseAlpha);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetFrameRate(), 20.0f) << it.GetName();
        outdoorFlames.push_back(map);
    }
    ASSERT_GT(outdoorFlames.size(), 1u);
    EXPECT_NE(outdoorFlames[0], outdoorFlames[1]);
    *m_App->m_TuningControl.GetValue("Flame.FPS", 0) = 12;
    m_App->m_TuningControl.OnValueEdited("Flame.FPS", 12);
    for (Map* map : outdoorFlames)
        EXPECT_EQ(map->GetFrameRate(), 12.0f);

    for (const char* hand : {"Arrow_hour01", "Arrow_min01"})
        EXPECT_NE(m_App->m_pMainScene->GetObject(hand), nullptr) << hand;
    // The raven, the room's light flicker and the clock hands found their objects.
    EXPECT_NE(m_App->m_RavenAnimator.GetRavenObject(), nullptr);
    EXPECT_EQ(m_App->m_RavenAnimator.GetRanges().size(), 9u);
    EXPECT_FALSE(log.Contains("Can't find light source")) << log.Text();
    EXPECT_FALSE(log.Contains("Before AddAnimation")) << log.Text();
    // The shipped resources have no ambient list: its reader says so once per scene.
    EXPECT_EQ(log.Count("Error: Failed to open strings file name \"custom_ambient_objects.txt\""), 2u) << log.Text();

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
    m_App->Device().SetDevice(&recorder);
    m_App->m_pMainScene = new Scene(&recorder);
    m_App->m_pUnitsScene = new Scene(&recorder);
    m_App->m_pSkyboxScene = new Scene(&recorder);
    Camera* camera = new Camera("Room camera");
    m_App->m_pMainScene->AddObject(camera);
    m_App->m_pMainScene->SetCamera(camera);
    m_App->m_fMipMapLODBias = 0.25f;
    m_App->m_AmbientColor = 0x00102030;
    m_App->m_Features.SetGlow(true); // the glow never initialised: it is not drawn
    *m_App->m_TuningControl.GetValue("Fog.Mode", 0) = 3;
    *m_App->m_TuningControl.GetValue("Fog.ColorR", 0) = 1.5f;
    *m_App->m_TuningControl.GetValue("Fog.ColorG", 0) = -0.2f;
    *m_App->m_TuningControl.GetValue("Fog.ColorB", 0) = 0.416f;
    *m_App->m_TuningControl.GetValue("Fog.Density", 0) = 0.125f;
    m_App->ReadSceneLook();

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

    // A later edit changes nothing: the fog is read once, with the scene.
    *m_App->m_TuningControl.GetValue("Fog.Mode", 0) = 0;
    m_App->RenderScene();
    EXPECT_EQ(State(s_Device, D3DRS_FOGENABLE), 1u);

    // Mode 0 switches the fog off and still sets colour, vertex mode and density.
    m_App->ReadSceneLook();
    m_App->RenderScene();
    EXPECT_EQ(State(s_Device, D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(State(s_Device, D3DRS_FOGVERTEXMODE), 0u);
    EXPECT_EQ(State(s_Device, D3DRS_FOGDENSITY), FloatBits(0.125f));
    EXPECT_EQ(recorder.Count("Present"), 0u);

    delete m_App->m_pMainScene;
    m_App->m_pMainScene = nullptr;
    CDeviceManager::Instance()->SetDevice(s_Device);
}

TEST_F(SceneStepTest, SkyboxLoadsAtFullSizeAndDrawsBehindTheRoom)
{
    struct Case
    {
        CSettingsValue quality;
        const char* pack;
    } cases[] = {{CSettingsValue(1), "Skybox512.sss"},  {CSettingsValue(0), "Skybox512.sss"},
                 {CSettingsValue("5"), "Skybox512.sss"}, {CSettingsValue(2), "Skybox1024.sss"},
                 {CSettingsValue(3), "Skybox1024.sss"}, {CSettingsValue(4), "Skybox2048.sss"},
                 {CSettingsValue(5), "Skybox2048.sss"}};
    for (const Case& c : cases)
    {
        m_App->m_Settings.Get("GraphicsQuality") = c.quality;
        std::string pack;
        m_App->GetSkyboxPackName(pack);
        EXPECT_EQ(pack, c.pack);
    }

    // While the sky loads: no mip chain and no size modifier; both come back.
    m_App->m_Settings.Get("GraphicsQuality") = CSettingsValue(1);
    TextureMipLevels& levels = GetTextureMipLevels();
    const TextureMipLevels before = levels;
    levels.diffuse = 3;
    levels.diffuseAlpha = 4;
    Map::SetTextureSizeModifier(m_App.get());
    m_App->m_pMainScene = new Scene(s_Device);
    m_App->m_pSkyboxScene = new Scene(s_Device);
    m_App->LoadSkybox();
    ASSERT_FALSE(m_App->loadingStates.empty());
    for (const TestApp::LoadingState& state : m_App->loadingStates)
    {
        EXPECT_EQ(state.diffuseLevels, 1u);
        EXPECT_EQ(state.diffuseAlphaLevels, 1u);
        EXPECT_EQ(state.sizeModifier, nullptr);
    }
    EXPECT_EQ(levels.diffuse, 3u);
    EXPECT_EQ(levels.diffuseAlpha, 4u);
    EXPECT_EQ(Map::GetTextureSizeModifier(), static_cast<Map::CTextureSizeModifier*>(m_App.get()));
    Map::SetTextureSizeModifier(nullptr);
    levels = before;

    // The sky's projection keeps the camera's but for its own depth range.
    Camera* camera = new Camera("Room camera");
    m_App->m_pMainScene->AddObject(camera);
    m_App->m_pMainScene->SetCamera(camera);
    m_App->SetSkyboxProjection(*CDeviceManager::Instance());
    D3DMATRIX projection;
    s_Device->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_EQ(projection._33, 1.00003338f);
    EXPECT_EQ(projection._43, -1000.03339f);
    EXPECT_EQ(projection._11, camera->GetProjectionMatrix()->_11);

    // Drawn on the device, the sky covers what the frame was cleared with.
    camera->SetPosition(0, 0, 0);
    camera->SetTargetPoint(1000, 300, 200);
    camera->SetFarPlane(152320);
    camera->SetNearPlane(500);
    m_App->m_pSkyboxScene->GetRoot()->Update();
    m_App->ReadSceneLook();
    s_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF00FF, 1.0f, 0);
    s_Device->BeginScene();
    m_App->RenderSkyboxPass(*CDeviceManager::Instance());
    s_Device->EndScene();
    {
        IDirect3DSurface9* target = nullptr;
        s_Device->GetRenderTarget(0, &target);
        const D3DTest::Image image = D3DTest::ReadRenderTarget(target);
        target->Release();
        ASSERT_GT(image.width, 0u);
        EXPECT_NE(image.At(image.width / 2, image.height / 2), 0xFFFF00FFu);
        EXPECT_NE(image.At(2, 2), 0xFFFF00FFu);
    }

    // The pass draws the sky without fog and restores states and projection.
    RecordingDevice recorder(s_Device);
    CDeviceManager::Instance()->SetDevice(&recorder);
    m_App->Device().SetDevice(&recorder);
    CDeviceManager::Instance()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    D3DXMATRIX other;
    D3DXMatrixScaling(&other, 2, 2, 2);
    CDeviceManager::Instance()->SetTransform(D3DTS_PROJECTION, &other);
    recorder.ClearCalls();
    m_App->RenderSkyboxPass(*CDeviceManager::Instance());
    const std::vector<RecordedCall>& calls = recorder.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].name, "SetRenderState");
    EXPECT_EQ(calls[0].args, (std::vector<DWORD>{D3DRS_FOGENABLE, FALSE}));
    EXPECT_GT(recorder.Count("DrawIndexedPrimitive"), 0u) << recorder.Names();
    EXPECT_EQ(State(s_Device, D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    s_Device->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_EQ(projection._11, 2.0f);

    // Without the sky object: logged at loading; the pass only sets and
    // restores its states.
    Storage::GetMainStorage()->RemoveStorage(&s_Disk);
    Scene* emptySky = new Scene(s_Device);
    m_App->m_pSkyboxScene = emptySky;
    LogCapture log;
    m_App->LoadSkybox();
    m_App->ReadSceneLook();
    Storage::GetMainStorage()->AddStorage(&s_Disk, false);
    EXPECT_TRUE(log.Contains("FAILED to find skybox object.\n")) << log.Text();
    recorder.ClearCalls();
    m_App->RenderSkyboxPass(*CDeviceManager::Instance());
    EXPECT_EQ(recorder.Count("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(State(s_Device, D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));

    CDeviceManager::Instance()->SetDevice(s_Device);
    m_App->Device().SetDevice(s_Device);
    delete m_App->m_pMainScene;
    m_App->m_pMainScene = nullptr;
}

TEST_F(SceneStepTest, GlowTakesUnitsThenRoomObjectsAndRoomThenUnitsOccluders)
{
    m_App->m_pMainScene = new Scene(s_Device);
    m_App->m_pUnitsScene = new Scene(s_Device);
    m_App->m_pMainScene->Load("Indoor.SSS");
    m_App->m_pUnitsScene->Load("Outdoor.SSS");
    // Named by the occluder list but without meshes: not an occluder.
    GeomObject* empty = new GeomObject("Chair_without_meshes");
    m_App->m_pMainScene->AddObject(empty);

    std::vector<std::string> glowObjects, occluders;
    std::list<GeomObject*> objects;
    for (Scene* scene : {m_App->m_pUnitsScene, m_App->m_pMainScene})
        for (GeomObject* object : FindObjectsByListFile(objects, "glow_objects.txt", scene))
            glowObjects.push_back(object->GetName());
    bool emptyListed = false;
    for (Scene* scene : {m_App->m_pMainScene, m_App->m_pUnitsScene})
        for (GeomObject* object : FindObjectsByListFile(objects, "glow_occluders.txt", scene))
        {
            emptyListed |= object == empty;
            if (object->GetNumMeshes() > 0)
                occluders.push_back(object->GetName());
        }
    ASSERT_TRUE(emptyListed);
    ASSERT_GT(glowObjects.size(), 2u);
    ASSERT_GT(occluders.size(), 2u);
    const auto names = [](const std::vector<GeomObject*>& list)
    {
        std::vector<std::string> result;
        for (GeomObject* object : list)
            result.push_back(object->GetName());
        return result;
    };

    // The sizes come from the tuning: width, height, then the blur's size.
    *m_App->m_TuningControl.GetValue("Glow.Width", 0) = 256;
    *m_App->m_TuningControl.GetValue("Glow.Height", 0) = 128;
    *m_App->m_TuningControl.GetValue("Glow.BlurSize", 0) = 64;
    m_App->InitGlow();
    Glow& glow = m_App->m_Glow;
    ASSERT_TRUE(glow.IsInitialised());
    EXPECT_EQ(glow.GetTarget().GetWidth(), 256u);
    EXPECT_EQ(glow.GetTarget().GetHeight(), 128u);
    ASSERT_NE(glow.GetBlur(), nullptr);
    EXPECT_EQ(glow.GetBlur()->GetTargetRect().right, 64);
    EXPECT_EQ(glow.GetBlur()->GetTargetRect().bottom, 64);
    EXPECT_EQ(names(glow.GetGlowObjects()), glowObjects);
    EXPECT_EQ(names(glow.GetOccluders()), occluders);
    // The tuning is bound under "Glow"; the texture-space optimisation is
    // off after the binding, and an edit of its parameter switches it again.
    EXPECT_EQ(glow.GetNumAdds(), static_cast<int>(*m_App->m_TuningControl.GetValue("Glow.NumAdds", -1.0f)));
    *m_App->m_TuningControl.GetValue("Glow.NumAdds", 0) = 7;
    m_App->m_TuningControl.FireHandlers("Glow.NumAdds");
    EXPECT_EQ(glow.GetNumAdds(), 7);
    EXPECT_FALSE(glow.GetTextureSpaceOptimization());
    *m_App->m_TuningControl.GetValue("Glow.UseTextureSpaceOptimization", 0) = 1;
    m_App->m_TuningControl.FireHandlers("Glow.UseTextureSpaceOptimization");
    EXPECT_TRUE(glow.GetTextureSpaceOptimization());

    // A glow whose target cannot be made gets nothing, and its tuning stays
    // unbound.
    TestApp failing;
    failing.Device().SetDevice(s_Device);
    ASSERT_TRUE(failing.m_TuningControl.LoadFromResource());
    failing.m_pMainScene = m_App->m_pMainScene;
    failing.m_pUnitsScene = m_App->m_pUnitsScene;
    {
        WithoutDepthBuffer noDepth(s_Device);
        failing.InitGlow();
    }
    failing.m_pMainScene = failing.m_pUnitsScene = nullptr;
    EXPECT_FALSE(failing.m_Glow.IsInitialised());
    EXPECT_TRUE(failing.m_Glow.GetGlowObjects().empty());
    EXPECT_TRUE(failing.m_Glow.GetOccluders().empty());
    EXPECT_TRUE(failing.m_Glow.GetTextureSpaceOptimization());
    const int adds = failing.m_Glow.GetNumAdds();
    *failing.m_TuningControl.GetValue("Glow.NumAdds", 0) = static_cast<float>(adds + 5);
    failing.m_TuningControl.FireHandlers("Glow.NumAdds");
    EXPECT_EQ(failing.m_Glow.GetNumAdds(), adds);

    delete m_App->m_pMainScene;
    m_App->m_pMainScene = nullptr;
}

TEST_F(SceneStepTest, FrameDrawsOpaquePartsThenUnitsThenRoomThenTheGlow)
{
    struct Case
    {
        bool glowEnabled;
        bool glowInitialises;
        bool glowDrawn;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases)
    {
        SetUp();
        m_App->m_pMainScene = new Scene(s_Device);
        m_App->m_pUnitsScene = new Scene(s_Device);
        m_App->m_pSkyboxScene = new Scene(s_Device);
        Camera* camera = new Camera("Room camera");
        m_App->m_pMainScene->AddObject(camera);
        m_App->m_pMainScene->SetCamera(camera);
        // Stops without a driven camera: the tour does not start.
        Object* stop1 = new Object("Camera01_01");
        Object* stop2 = new Object("Camera02_01");
        m_App->m_pMainScene->AddObject(stop1);
        m_App->m_pMainScene->AddObject(stop2);
        m_App->m_CameraTour.AddStop(stop1, stop1);
        m_App->m_CameraTour.AddStop(stop2, stop2);

        RecordingPart late("opaque late", 1, 0.0f), distant("opaque far", 0, 5.0f), close("opaque near", 0, 2.0f);
        RecordingPart units("units", 0, 0.0f), room("room", 0, 0.0f);
        m_App->m_OpaqueObjects.SetParts({&late, &distant, &close});
        m_App->m_pUnitsScene->GetRenderQueue().push_back(&units);
        m_App->m_pMainScene->GetRenderQueue().push_back(&room);
        m_App->m_Features.SetGlow(c.glowEnabled);
        {
            std::unique_ptr<WithoutDepthBuffer> noDepth(c.glowInitialises ? nullptr : new WithoutDepthBuffer(s_Device));
            EXPECT_EQ(SUCCEEDED(m_App->m_Glow.Init(s_Device, 16, 16, 16)), c.glowInitialises);
        }
        m_App->m_Glow.AddGlowPassCallback([] { FrameCalls().push_back("glow"); });

        FrameCalls().clear();
        m_App->RenderScene();
        std::vector<std::string> expected = {"opaque near", "opaque far", "opaque late", "units", "room"};
        if (c.glowDrawn)
            expected.push_back("glow");
        EXPECT_EQ(FrameCalls(), expected) << c.glowEnabled << " " << c.glowInitialises;
        EXPECT_TRUE(m_App->m_CameraTour.GetCurrentStop().IsEmpty());
        EXPECT_EQ(m_App->m_CameraTour.GetWaitRemaining(), 0.0f);

        m_App->m_pUnitsScene->GetRenderQueue().clear();
        m_App->m_pMainScene->GetRenderQueue().clear();
        delete m_App->m_pMainScene;
        m_App->m_pMainScene = nullptr;
    }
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
    app.Device().SetDevice(device);
    app.Device().Caps().PixelShaderVersion = D3DPS_VERSION(3, 0);
    findings.Check(app.m_TuningControl.LoadFromResource(), "no tuning file");
    app.m_Settings.Get("GraphicsQuality") = CSettingsValue(quality);
    app.m_Settings.Get("DisableSound") = CSettingsValue(1);
    LogCapture log;
    app.LoadScene();

    // The ambient list is not shipped: its reader says so for each scene.
    std::string text = log.Text();
    const std::string missingList = "Error: Failed to open strings file name \"custom_ambient_objects.txt\".";
    for (size_t at = text.find(missingList); at != std::string::npos; at = text.find(missingList))
        text.erase(at, missingList.size());
    for (const char* failure : {"LUA:", "Error", "Generating surface", "Stack size"})
        findings.Check(text.find(failure) == std::string::npos,
                       std::string("\"") + failure + "\" in the log: " + log.Text());
    UnitManager* manager = app.m_Units.GetController() ? app.m_Units.GetController()->GetManager() : nullptr;
    if (!manager)
    {
        findings.Check(false, "no unit manager");
        findings.Report();
    }
    findings.Check(app.m_Units.GetController()->IsReady(), "the unit controller is not ready");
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
