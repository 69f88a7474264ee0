// The content the build makes, drawn through the player's shipped effects:
// every pack parses and passes the record checks untouched, every texture map
// names its image's real size, the packs load into a Scene without an error
// line and every material is ready at qualities 1 and 3 (the people after the
// village, as the units scene loads them), the names the player looks up
// arrive as the loader reads them, the environment cube, logo and icon load,
// each tour stop's view and the village from the window stop match their
// reference pictures, the candelabra's candles read as pale wax from the
// table stop, the raven and the cat show their shapes at rest and moving,
// and the people stand in their bind pose and walk, stand and talk skinned in
// software as their references show.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/Map.h"
#include "Engine/Scene/AnimationController.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/ScenePackCheck.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Platform.h"
#include "Engine/Utils/Timer.h"
#include "Storage/Scene.pb.h"

#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/ReferenceImage.h"

#include <d3dx9.h>
#include <windows.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const kPacks[] = {"Indoor.SSS", "Outdoor.SSS", "Units.sss", "Skybox512.sss", "Skybox1024.sss",
                              "Skybox2048.sss"};

std::string ContentPath(const std::string& name)
{
    return std::string(THORNWICK_CONTENT_DIR) + "\\" + name;
}

std::string ReadContent(const std::string& name)
{
    std::ifstream file(ContentPath(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int FullMipChain(UINT width, UINT height)
{
    int levels = 1;
    for (UINT size = width > height ? width : height; size > 1; size /= 2)
        ++levels;
    return levels;
}

// The log without the line that every mesh writes under Wine, where vertex
// reordering is not available and the mesh keeps its order (the known
// failure path, not a fault of the content).
std::string LogWithoutKnownPlatformLines(const std::string& text)
{
    if (!Platform::IsRunningUnderWine())
        return text;
    std::istringstream lines(text);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.find("FAILED to optimize mesh (parent object ") == std::string::npos ||
            line.find(" vertex buffer: E_NOTIMPL") == std::string::npos)
            kept += line + "\n";
    return kept;
}

D3DXVECTOR3 WorldPosition(Object* object)
{
    const D3DXMATRIX& m = object->GetWorldMatrix();
    return D3DXVECTOR3(m._41, m._42, m._43);
}
} // namespace

TEST(ContentPacksTest, EveryPackParsesAndPassesTheRecordChecksWithNothingRemoved)
{
    for (const char* name : kPacks)
    {
        SCOPED_TRACE(name);
        const std::string bytes = ReadContent(name);
        ASSERT_FALSE(bytes.empty());
        ScenePack::Scene pack;
        ASSERT_TRUE(pack.ParseFromString(bytes));
        EXPECT_TRUE(pack.IsInitialized());
        const int materials = pack.material_size(), objects = pack.geomobject_size(), lights = pack.light_size(),
                  cameras = pack.camera_size();
        LogCapture log;
        EXPECT_EQ(ScenePack::RemoveInvalidRecords(pack, name), 0) << log.Text();
        EXPECT_EQ(pack.material_size(), materials);
        EXPECT_EQ(pack.geomobject_size(), objects);
        EXPECT_EQ(pack.light_size(), lights);
        EXPECT_EQ(pack.camera_size(), cameras);
        EXPECT_TRUE(pack.has_environment());
    }
}

// The size hook and the mip skip trust a map's width and height, so they
// must be the image's; DDS images carry their whole chain, sky faces one level.
TEST(ContentPacksTest, EveryTextureMapRecordsItsImageSizeAndDdsImagesCarryWholeMipChains)
{
    for (const char* name : kPacks)
    {
        SCOPED_TRACE(name);
        ScenePack::Scene pack;
        ASSERT_TRUE(pack.ParseFromString(ReadContent(name)));
        std::map<std::string, const std::string*> images;
        for (const ScenePack::TextureImage& image : pack.textureimage())
        {
            EXPECT_TRUE(EndsWith(image.name(), ".dds") || EndsWith(image.name(), ".jpg")) << image.name();
            images[image.name()] = &image.data();
        }
        for (const ScenePack::Material& material : pack.material())
            for (const ScenePack::TextureMap& map : material.texturemap())
                for (const std::string& texture : map.texture())
                {
                    SCOPED_TRACE(material.name() + " " + texture);
                    ASSERT_EQ(images.count(texture), 1u);
                    const std::string& data = *images[texture];
                    D3DXIMAGE_INFO info = {};
                    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(data.data(), UINT(data.size()), &info), D3D_OK);
                    EXPECT_EQ(int(info.Width), map.width());
                    EXPECT_EQ(int(info.Height), map.height());
                    if (EndsWith(texture, ".dds"))
                        EXPECT_EQ(int(info.MipLevels), FullMipChain(info.Width, info.Height));
                    else
                        EXPECT_EQ(info.MipLevels, 1u);
                }
    }
}

namespace
{
// The rules by which the player fits its materials to the graphics quality,
// applied here as the player applies them after loading (the player's own
// code sits above the scene layer): below quality 2 textures load at half
// size, from quality 3 bump and environment-alpha maps load, bump materials
// take the pixel-shader-2.0 effects and the table its reflection effect, and
// bump-environment materials get the shared cube at every quality.
class HalfSizeTextures : public Map::CTextureSizeModifier
{
public:
    void ModifyTextureSize(const std::string&, uint32_t* width, uint32_t* height) override
    {
        *width >>= 1;
        *height >>= 1;
    }
};

const char* const kEnvironmentCube = "Environment.dds";
const char* const kBumpTemplate = "Basic.*2\\.0";
const char* const kTableTemplate = "DiffuseBumpLightReflection20";

bool BumpFeatures(int quality)
{
    return quality >= 3;
}

void SetEffectValue(Material* material, const char* name, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    for (unsigned component = 0; component < 4; ++component)
        SetMaterialVariableComponent(material, name, component, values[component]);
}

void GiveEnvironmentCube(Scene& scene)
{
    static const std::regex environmentNamed("[Bb]ump_.*env_.*");
    for (unsigned i = 0; i < scene.GetMaterialCount(); ++i)
    {
        Material* material = scene.GetMaterialByIndex(i);
        if (material->IsMapPresent(MS_Environment) || !std::regex_match(material->GetName(), environmentNamed))
            continue;
        static_cast<EnvironmentMap*>(material->GetMap(MS_Environment))->TakeCachedCubeTexture(kEnvironmentCube);
        material->SetMapPresent(MS_Environment, true);
    }
}

// The shipped tuning has its own specular values per group; the code
// defaults (power 20, level 1) stand in for them.
void UseBumpEffects(Scene& scene)
{
    static const std::regex bumpNamed("[bB]ump_(.*?)_.*");
    for (unsigned i = 0; i < scene.GetMaterialCount(); ++i)
    {
        Material* material = scene.GetMaterialByIndex(i);
        if (!std::regex_match(material->GetName(), bumpNamed) || !material->IsMapPresent(MS_Bump))
            continue;
        material->SetEffectNameTemplate(kBumpTemplate);
        material->UpdateEffect();
        SetEffectValue(material, "SpecularPower", 20, 20, 20, 20);
        SetEffectValue(material, "SpecularLevel", 1, 1, 1, 1);
    }
}

// The reflection texture stands in as one dark colour: the test looks at the
// effect choice and the table's own maps, not at the mirror image.
void UseTableReflection(Scene& scene, IDirect3DTexture9* reflection)
{
    GeomObject* table = scene.GetGeomObject("Table01");
    if (!table || table->GetNumMeshes() == 0)
        return;
    Material* material = table->GetMesh(0)->GetMaterial();
    material->GetMap(MS_Projection)->AddTexture(reflection);
    material->SetMapPresent(MS_Projection, true);
    material->SetEffectNameTemplate(kTableTemplate);
    material->SetMapPresent(MS_EnvironmentAlpha, false);
    material->UpdateEffect();
    SetEffectValue(material, "MtlProperties", 45, 0.1f, 1, 3);
    SetEffectValue(material, "ReflectionStrength", 0.2f, 0.2f, 0.2f, 0.2f);
}

} // namespace

class ContentSceneTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_Disk.SetRoot(THORNWICK_CONTENT_DIR);
        Storage::GetMainStorage()->AddStorage(&m_Disk, false);
        m_Cube = DXUtil::LoadCubeTexture(kEnvironmentCube);
        ASSERT_NE(m_Cube, nullptr);
        EnvironmentMap::CacheCubeTexture(kEnvironmentCube, m_Cube);
        ASSERT_EQ(D3DXCreateTexture(m_Device, 4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &m_Reflection), D3D_OK);
        D3DLOCKED_RECT rect = {};
        ASSERT_EQ(m_Reflection->LockRect(0, &rect, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<D3DCOLOR*>(rect.pBits)[y * rect.Pitch / 4 + x] = D3DCOLOR_XRGB(40, 30, 24);
        m_Reflection->UnlockRect(0);
    }
    void TearDown() override
    {
        m_Scene.reset();
        Storage::GetMainStorage()->RemoveStorage(&m_Disk);
        MaterialEffect::SetMapKindEnabled(MS_Bump, true);
        MaterialEffect::SetMapKindEnabled(MS_EnvironmentAlpha, true);
        Map::SetTextureSizeModifier(nullptr);
        if (m_Reflection)
            m_Reflection->Release();
        if (m_Cube)
            m_Cube->Release();
    }
    // A pack as the player loads it at the quality; the skybox packs load at
    // full size whatever the quality.
    void Load(const std::string& pack, int quality)
    {
        m_Scene = LoadScene(pack, quality);
    }
    std::unique_ptr<Scene> LoadScene(const std::string& pack, int quality)
    {
        return LoadScene(std::vector<std::string>{pack}, quality);
    }
    // Packs loaded one after the other into one scene.
    std::unique_ptr<Scene> LoadScene(const std::vector<std::string>& packs, int quality)
    {
        const bool sky = packs.front().rfind("Skybox", 0) == 0;
        MaterialEffect::SetMapKindEnabled(MS_Bump, BumpFeatures(quality));
        MaterialEffect::SetMapKindEnabled(MS_EnvironmentAlpha, BumpFeatures(quality));
        Map::SetTextureSizeModifier(quality >= 2 || sky ? nullptr : &m_HalfSize);
        std::unique_ptr<Scene> scene(new Scene(m_Device));
        for (const std::string& pack : packs)
            scene->Load(pack);
        Map::SetTextureSizeModifier(nullptr);
        if (sky)
            return scene;
        GiveEnvironmentCube(*scene);
        if (BumpFeatures(quality))
        {
            UseBumpEffects(*scene);
            UseTableReflection(*scene, m_Reflection);
        }
        return scene;
    }

    Storage::CDiskStorage m_Disk;
    HalfSizeTextures m_HalfSize;
    IDirect3DCubeTexture9* m_Cube = nullptr;
    IDirect3DTexture9* m_Reflection = nullptr;
    std::unique_ptr<Scene> m_Scene;
};

TEST_F(ContentSceneTest, PacksLoadWithoutErrorLinesAndEveryMaterialIsReadyAtQualitiesOneAndThree)
{
    for (int quality : {1, 3})
        for (const char* name : kPacks)
        {
            SCOPED_TRACE(std::string(name) + " at quality " + std::to_string(quality));
            LogCapture log;
            Load(name, quality);
            ASSERT_GT(m_Scene->GetMaterialCount(), 0u);
            // Effects are chosen when a material is first drawn; choose them now.
            for (unsigned i = 0; i < m_Scene->GetMaterialCount(); ++i)
                m_Scene->GetMaterialByIndex(i)->UpdateEffect();
            const std::string text = LogWithoutKnownPlatformLines(log.Text());
            for (const char* bad : {"FAILED", "ERROR", "Error"})
                EXPECT_EQ(text.find(bad), std::string::npos) << text;
            for (unsigned i = 0; i < m_Scene->GetMaterialCount(); ++i)
            {
                Material* material = m_Scene->GetMaterialByIndex(i);
                EXPECT_TRUE(material->GetEffect().IsEffectFound()) << material->GetName();
                EXPECT_TRUE(material->GetEffect().IsReady()) << material->GetName();
                const bool bumpNamed = material->GetName().rfind("Bump_", 0) == 0 || material->GetName() == "Table_top";
                EXPECT_EQ(material->IsMapPresent(MS_Bump), BumpFeatures(quality) && bumpNamed) << material->GetName();
            }
        }
}

// One material of each kind the rules tell apart, and the effect it must get.
TEST_F(ContentSceneTest, EachKindOfRoomMaterialGetsItsShippedEffectAtQualitiesOneAndThree)
{
    const struct
    {
        const char* material;
        const char* atQuality1;
        const char* atQuality3;
    } rows[] = {
        {"Room_plaster", "BasicDiffuseLight", "BasicDiffuseLight"},
        {"Bump_wood_floor", "BasicDiffuseLight", "BasicDiffuseBumpLight2.0"},
        {"Bump_pumpkin_skin", "BasicDiffuse", "BasicDiffuseBump2.0"},
        {"Bump_metal_env_brass", "BasicDiffuseEnvironment", "BasicDiffuseBumpEnvironment2.0"},
        {"Bump_glass_env_ball", "BasicDiffuseEnvironment", "BasicDiffuseBumpEnvironment2.0"},
        {"Table_top", "BasicDiffuseLight", "DiffuseBumpLightReflection20"},
        {"Window_glass", "BasicDiffuse", "BasicDiffuse"},
        {"Flame_candle_flame01", "BasicDiffuse", "BasicDiffuse"},
    };
    for (int quality : {1, 3})
    {
        Load("Indoor.SSS", quality);
        for (const auto& row : rows)
        {
            SCOPED_TRACE(std::string(row.material) + " at quality " + std::to_string(quality));
            Material* material = m_Scene->GetMaterial(row.material);
            ASSERT_NE(material, nullptr);
            material->UpdateEffect();
            EXPECT_EQ(material->GetEffect().GetName(), quality == 1 ? row.atQuality1 : row.atQuality3);
        }
    }
    EXPECT_EQ(m_Scene->GetGeomObject("Table01")->GetMesh(0)->GetMaterial()->GetName(), "Table_top");
}

TEST_F(ContentSceneTest, TheNamesThePlayerLooksUpArriveAsTheLoaderReadsThem)
{
    Load("Indoor.SSS", 1);
    ASSERT_NE(m_Scene->GetCamera(), nullptr);
    EXPECT_EQ(m_Scene->GetCamera()->GetName(), "MainCamera01");
    for (int stop = 1; stop <= 5; ++stop)
    {
        char eye[32], target[32];
        sprintf(eye, "Camera%02d_01", stop);
        sprintf(target, "Camera_dummy%02d_01", stop);
        EXPECT_NE(m_Scene->GetCamera(eye), nullptr) << eye;
        GeomObject* dummy = m_Scene->GetGeomObject(target);
        ASSERT_NE(dummy, nullptr) << target;
        EXPECT_EQ(dummy->GetNumMeshes(), 0u) << target;
    }
    EXPECT_EQ(m_Scene->GetCamera("Camera06_01"), nullptr) << "a sixth stop would join the tour";

    GeomObject* table = m_Scene->GetGeomObject("Table01");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetParent(), m_Scene->GetRoot());
    EXPECT_FLOAT_EQ(WorldPosition(table).z, 760.0f) << "the mirror plane passes through the pivot";

    for (const char* hand : {"Arrow_hour01", "Arrow_min01"})
    {
        GeomObject* pivot = m_Scene->GetGeomObject(hand);
        ASSERT_NE(pivot, nullptr) << hand;
        EXPECT_EQ(pivot->GetNumMeshes(), 0u) << hand;
        ASSERT_EQ(pivot->GetChildren().size(), 1u) << hand;
        EXPECT_NEAR(WorldPosition(pivot).x, 3800.0f, 1.0f);
        EXPECT_NEAR(WorldPosition(pivot).z, 1950.0f, 1.0f);
    }

    GeomObject* raven = m_Scene->GetGeomObject("Raven01");
    ASSERT_NE(raven, nullptr);
    EXPECT_EQ(raven->GetNumMeshes(), 1u);
    EXPECT_GT(raven->GetMeshFrameCount(), 100u);
    EXPECT_NEAR(raven->GetLastFrameTime(), 12667, 1);
    GeomObject* cat = m_Scene->GetGeomObject("Cat_mesh01");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->GetParent(), m_Scene->GetObject("Cat_bone_01"));
    EXPECT_NEAR(cat->GetLastFrameTime(), 1633, 1);

    EXPECT_NE(m_Scene->GetLight("Omni01"), nullptr);
    Object* meter1 = m_Scene->GetObject("Dummy_meter01");
    Object* meter2 = m_Scene->GetObject("Dummy_meter02");
    ASSERT_TRUE(meter1 && meter2);
    const D3DXVECTOR3 apart = WorldPosition(meter1) - WorldPosition(meter2);
    EXPECT_NEAR(D3DXVec3Length(&apart), 1000.0f, 0.01f);
    for (const char* name : {"Dummy_soundfireplace01", "Dummy_soundclock01", "Reflect_Pumpkin01", "Reflect_candle01",
                             "Ball01", "Ball02", "Ball03", "bb_candle_flame01", "bb_candle_flame_hearth04"})
        EXPECT_NE(m_Scene->GetObject(name), nullptr) << name;

    Load("Skybox1024.sss", 1);
    GeomObject* sky = m_Scene->GetGeomObject("Skybox01");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetNumMeshes(), 6u);
}

TEST_F(ContentSceneTest, EnvironmentCubeLogoAndIconLoad)
{
    const std::string cube = ReadContent("Environment.dds");
    IDirect3DCubeTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(m_Device, cube.data(), UINT(cube.size()), &texture), D3D_OK);
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    EXPECT_EQ(int(texture->GetLevelCount()), FullMipChain(desc.Width, desc.Height));
    texture->Release();

    const std::string logo = ReadContent("logo.jpg");
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(logo.data(), UINT(logo.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, 512u);
    EXPECT_EQ(info.Height, 256u);

    for (int size : {16, 32, 48})
    {
        HICON icon = static_cast<HICON>(
            LoadImageA(nullptr, ContentPath("Thornwick.ico").c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
        EXPECT_NE(icon, nullptr) << size;
        if (icon)
            DestroyIcon(icon);
    }
}

// --- The tour stops -----------------------------------------------------------------

namespace
{
const UINT kTourWidth = 320, kTourHeight = 240;
// Rasterisation and filtering may differ in the last bits between Mesa
// versions: a channel may be off by 6, and up to 1 % of the pixels (edges)
// by more.
const int kTourTolerance = 6;
const size_t kTourMaxDifferingPixels = kTourWidth * kTourHeight / 100;
// The tour's planes: the near plane of the tuning file, a far plane beyond the
// room and the square seen through the windows.
const float kNearPlane = 500.0f, kFarPlane = 60000.0f;
// The room alone is drawn: the windows show this night colour where the
// player draws the sky and the village.
const D3DCOLOR kNightSky = D3DCOLOR_XRGB(12, 16, 36);

struct Surfaces
{
    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ~Surfaces()
    {
        if (colour)
            colour->Release();
        if (depth)
            depth->Release();
    }
};

// Flames and other frame-animated maps hold their first frame, so that a
// picture does not depend on when it was drawn.
void HoldFirstFrames(Scene& scene)
{
    for (unsigned i = 0; i < scene.GetMaterialCount(); ++i)
        for (unsigned slot = 0; slot < MS_Count; ++slot)
        {
            Map* map = scene.GetMaterialByIndex(i)->GetMap(slot);
            if (map && map->GetTextureCount() > 1)
                map->SetFixedFrame(0);
        }
}
} // namespace

// Each stop's eye camera looking at its dummy, drawn off screen.
class ContentTourTest : public ContentSceneTest
{
protected:
    D3DTest::Image DrawStop(int stop)
    {
        char eyeName[32], targetName[32];
        sprintf(eyeName, "Camera%02d_01", stop);
        sprintf(targetName, "Camera_dummy%02d_01", stop);
        Camera* eye = m_Scene->GetCamera(eyeName);
        GeomObject* target = m_Scene->GetGeomObject(targetName);
        EXPECT_TRUE(eye && target) << eyeName;
        if (!eye || !target)
            return D3DTest::Image();
        eye->SetTargetObject(target);
        eye->SetNearPlane(kNearPlane);
        eye->SetFarPlane(kFarPlane);
        eye->SetAspect(float(kTourWidth) / kTourHeight);
        m_Scene->SetCamera(eye);

        Surfaces surfaces;
        EXPECT_EQ(m_Device->CreateRenderTarget(kTourWidth, kTourHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &surfaces.colour, nullptr),
                  D3D_OK);
        EXPECT_EQ(m_Device->CreateDepthStencilSurface(kTourWidth, kTourHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                      TRUE, &surfaces.depth, nullptr),
                  D3D_OK);
        if (!surfaces.colour || !surfaces.depth)
            return D3DTest::Image();
        IDirect3DSurface9 *previousColour = nullptr, *previousDepth = nullptr;
        m_Device->GetRenderTarget(0, &previousColour);
        m_Device->GetDepthStencilSurface(&previousDepth);
        m_Device->SetRenderTarget(0, surfaces.colour);
        m_Device->SetDepthStencilSurface(surfaces.depth);
        m_Device->BeginScene();
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kNightSky, 1.0f, 0);
        m_Scene->Render();
        m_Device->EndScene();
        m_Device->SetRenderTarget(0, previousColour);
        m_Device->SetDepthStencilSurface(previousDepth);
        previousColour->Release();
        previousDepth->Release();
        return D3DTest::ReadRenderTarget(surfaces.colour);
    }
};

TEST_F(ContentTourTest, EachTourStopDrawsItsViewAsTheReferenceShowsAtQualitiesOneAndThree)
{
    for (int quality : {1, 3})
    {
        Load("Indoor.SSS", quality);
        HoldFirstFrames(*m_Scene);
        for (int stop = 1; stop <= 5; ++stop)
        {
            SCOPED_TRACE("stop " + std::to_string(stop) + " at quality " + std::to_string(quality));
            const D3DTest::Image image = DrawStop(stop);
            ASSERT_EQ(image.width, kTourWidth);
            const std::string reference =
                "Images/ContentStop" + std::to_string(stop) + "Quality" + std::to_string(quality) + ".bmp";
            EXPECT_TRUE(D3DTest::MatchesReferenceImage(image, reference, kTourTolerance, kTourMaxDifferingPixels));
        }
    }
}

namespace
{
// Mean grey level (0..255) of the pixels within `half` of (x, y).
float MeanGrey(const D3DTest::Image& image, int x, int y, int half)
{
    float sum = 0;
    int count = 0;
    for (int py = y - half; py <= y + half; ++py)
        for (int px = x - half; px <= x + half; ++px)
        {
            if (px < 0 || py < 0 || px >= int(image.width) || py >= int(image.height))
                continue;
            const D3DCOLOR c = image.At(UINT(px), UINT(py));
            sum += (float((c >> 16) & 0xFF) + float((c >> 8) & 0xFF) + float(c & 0xFF)) / 3;
            ++count;
        }
    return count ? sum / float(count) : 0.0f;
}
} // namespace

// The table stop looks at the candelabra from the east, the side of the room
// away from every light: each of its five candles must still read as pale
// wax under a burning flame, not as a dark stick.
TEST_F(ContentTourTest, TheCandelabraCandlesShowPaleWaxFromTheTableStop)
{
    for (int quality : {1, 3})
    {
        Load("Indoor.SSS", quality);
        HoldFirstFrames(*m_Scene);
        const D3DTest::Image image = DrawStop(3);
        ASSERT_EQ(image.width, kTourWidth);
        Camera* eye = m_Scene->GetCamera("Camera03_01");
        ASSERT_NE(eye, nullptr);
        D3DVIEWPORT9 viewport = {0, 0, kTourWidth, kTourHeight, 0, 1};
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        for (int candle = 1; candle <= 5; ++candle)
        {
            const std::string name = "Candle0" + std::to_string(candle);
            SCOPED_TRACE(name + " at quality " + std::to_string(quality));
            Object* object = m_Scene->GetObject(name);
            ASSERT_NE(object, nullptr);
            // Half-way up the 120 mm candle, well below the flame.
            const D3DXVECTOR3 middle = WorldPosition(object) + D3DXVECTOR3(0, 0, 55);
            D3DXVECTOR3 screen;
            D3DXVec3Project(&screen, &middle, &viewport, eye->GetProjectionMatrix(), eye->GetViewMatrix(), &world);
            EXPECT_GT(MeanGrey(image, int(screen.x + 0.5f), int(screen.y + 0.5f), 1), 120.0f)
                << "at (" << screen.x << ", " << screen.y << ")";
        }
    }
}

// --- The village and the people ---------------------------------------------------

namespace
{
const char* const kVillageLightGroups[] = {"OmniBridge",   "OmniFire",          "OmniLampBig", "OmniLampSmall",
                                           "OmniPumpkinCenter", "OmniPumpkins", "OmniSmallLightsBlue",
                                           "OmniSphere",   "OmniWindow",        "OmniWindowGreen", "OmniWindowsBlue"};
const char* const kPeople[] = {"Unit_f01", "Unit_f02", "Unit_m01", "Unit_m02"};
const std::vector<std::string> kUnitsScenePacks = {"Outdoor.SSS", "Units.sss"};

// Every "Unit_" object and its subtree hidden, as the player hides them
// until units run.
void HideUnits(Scene& scene)
{
    scene.ForEachObjectMatching("Unit_.*", [](Object* object) {
        if (object->GetType() == Object::TypeGeomObject)
            static_cast<GeomObject*>(object)->SetVisible(false, true);
    });
}
} // namespace

TEST_F(ContentSceneTest, ThePeopleLoadAfterTheVillageWithoutErrorLinesAndEveryMaterialIsReady)
{
    for (int quality : {1, 3})
    {
        SCOPED_TRACE("quality " + std::to_string(quality));
        LogCapture log;
        m_Scene = LoadScene(kUnitsScenePacks, quality);
        for (unsigned i = 0; i < m_Scene->GetMaterialCount(); ++i)
            m_Scene->GetMaterialByIndex(i)->UpdateEffect();
        const std::string text = LogWithoutKnownPlatformLines(log.Text());
        for (const char* bad : {"FAILED", "ERROR", "Error"})
            EXPECT_EQ(text.find(bad), std::string::npos) << text;
        for (unsigned i = 0; i < m_Scene->GetMaterialCount(); ++i)
        {
            Material* material = m_Scene->GetMaterialByIndex(i);
            EXPECT_TRUE(material->GetEffect().IsReady()) << material->GetName();
        }
        for (const auto& row : {std::make_pair("Snow_ground", "BasicDiffuseLight"), {"Window_lit", "BasicDiffuse"},
                                {"Flame_Flame01", "BasicDiffuse"}, {"Unit_walk_surface", "BasicEmpty"},
                                {"Unit_f01_mat_a", "BasicDiffuse"}, {"Unit_m02_mat_c", "BasicDiffuse"}})
        {
            Material* material = m_Scene->GetMaterial(row.first);
            ASSERT_NE(material, nullptr) << row.first;
            EXPECT_EQ(material->GetEffect().GetName(), row.second) << row.first;
        }
    }
}

TEST_F(ContentSceneTest, TheVillageAndPeopleNamesArriveAsTheLoaderReadsThem)
{
    m_Scene = LoadScene(kUnitsScenePacks, 1);
    GeomObject* walk = m_Scene->GetGeomObject("Unit_walk01");
    ASSERT_NE(walk, nullptr);
    EXPECT_GE(walk->GetNumMeshes(), 2u);

    // Lights: "<group>_<NN>" of the village's groups, each group present.
    const std::regex lightName("(\\w+)_\\d+");
    std::map<std::string, int> groups;
    for (Light* light : m_Scene->GetLights())
    {
        std::smatch match;
        const std::string name = light->GetName();
        ASSERT_TRUE(std::regex_match(name, match, lightName)) << name;
        ++groups[match[1]];
        EXPECT_EQ(light->GetDescription().Type, D3DLIGHT_POINT) << name;
    }
    EXPECT_EQ(groups.size(), sizeof kVillageLightGroups / sizeof kVillageLightGroups[0]);
    for (const char* group : kVillageLightGroups)
        EXPECT_GT(groups[group], 0) << group;
    Light* bridge = m_Scene->GetLight("OmniBridge_01");
    ASSERT_NE(bridge, nullptr);
    EXPECT_FLOAT_EQ(bridge->GetDescription().Diffuse.g, 1.7f);
    EXPECT_FLOAT_EQ(bridge->GetDescription().Range, 8000.0f);
    EXPECT_FLOAT_EQ(bridge->GetDescription().Attenuation2, 0.000004f);

    // The bonfire's flames face the camera with their own animated maps.
    for (const char* name : {"bb_Flame01", "bb_Flame06"})
    {
        GeomObject* flame = m_Scene->GetGeomObject(name);
        ASSERT_NE(flame, nullptr) << name;
        EXPECT_TRUE(flame->IsBillboard()) << name;
        EXPECT_GT(flame->GetMesh(0)->GetMaterial()->GetMap(MS_DiffuseAlpha)->GetTextureCount(), 1u) << name;
    }
    EXPECT_NE(m_Scene->GetGeomObject("bb_Flame01")->GetMesh(0)->GetMaterial(),
              m_Scene->GetGeomObject("bb_Flame02")->GetMesh(0)->GetMaterial());
    for (const char* name : {"Wall_Occluder01", "Wall_Occluder10", "Sphere_globe01", "Window_lit01", "Lamp_globe01",
                             "Pumpkin_big01_face", "Bulb_blue01", "Lantern_bridge01"})
        EXPECT_NE(m_Scene->GetObject(name), nullptr) << name;

    // The people: one skinned mesh under the root dummy, its blend data in
    // skin records, every bone an object of the scene outside "Unit.*".
    for (const char* model : kPeople)
    {
        SCOPED_TRACE(model);
        GeomObject* figure = m_Scene->GetGeomObject(model);
        ASSERT_NE(figure, nullptr);
        EXPECT_EQ(figure->GetParent(), m_Scene->GetObject(std::string(model) + "_Dummy01"));
        EXPECT_NEAR(WorldPosition(figure->GetParent()).z, -900.0f, 0.01f);
        ASSERT_EQ(figure->GetNumMeshes(), 1u);
        Mesh* mesh = figure->GetMesh(0);
        EXPECT_EQ(mesh->GetFVF(), static_cast<uint32_t>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2));
        EXPECT_EQ(mesh->GetSkinWeights().size(), size_t(mesh->GetVertexCount()));
        ASSERT_EQ(mesh->GetBoneCount(), 21u);
        const std::regex unitNamed("Unit.*");
        for (unsigned i = 0; i < mesh->GetBoneCount(); ++i)
        {
            const MeshBone& bone = mesh->GetBone(i);
            EXPECT_EQ(bone.index, i);
            EXPECT_NE(m_Scene->GetObject(bone.name), nullptr) << bone.name;
            EXPECT_FALSE(std::regex_match(bone.name, unitNamed)) << bone.name;
        }
    }
}

namespace
{
// Pictures of the village and the people: small, compared as the tour's.
const UINT kFigureWidth = 128, kFigureHeight = 192;
const float kVillageFarPlane = 152320.0f;

// Pictures side by side, left to right, then the next row below.
D3DTest::Image Tile(const std::vector<D3DTest::Image>& pictures, size_t columns)
{
    D3DTest::Image out;
    if (pictures.empty() || pictures[0].width == 0)
        return out;
    const UINT w = pictures[0].width, h = pictures[0].height;
    const size_t rows = (pictures.size() + columns - 1) / columns;
    out.width = UINT(w * columns);
    out.height = UINT(h * rows);
    out.pixels.assign(size_t(out.width) * out.height, D3DCOLOR_XRGB(0, 0, 0));
    for (size_t k = 0; k < pictures.size(); ++k)
        for (UINT y = 0; y < h && pictures[k].width == w; ++y)
            for (UINT x = 0; x < w; ++x)
                out.pixels[(size_t(k / columns) * h + y) * out.width + (k % columns) * w + x] = pictures[k].At(x, y);
    return out;
}
} // namespace

class ContentVillageTest : public ContentTourTest
{
protected:
    // The scenes drawn one over the other with the camera (each after a
    // cleared depth buffer), as the player draws the village and then the
    // room.
    D3DTest::Image DrawScenes(const std::vector<Scene*>& scenes, Camera* camera, UINT width, UINT height)
    {
        Surfaces surfaces;
        EXPECT_EQ(m_Device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &surfaces.colour, nullptr),
                  D3D_OK);
        EXPECT_EQ(m_Device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                      &surfaces.depth, nullptr),
                  D3D_OK);
        if (!surfaces.colour || !surfaces.depth)
            return D3DTest::Image();
        IDirect3DSurface9 *previousColour = nullptr, *previousDepth = nullptr;
        m_Device->GetRenderTarget(0, &previousColour);
        m_Device->GetDepthStencilSurface(&previousDepth);
        m_Device->SetRenderTarget(0, surfaces.colour);
        m_Device->SetDepthStencilSurface(surfaces.depth);
        m_Device->BeginScene();
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kNightSky, 1.0f, 0);
        for (Scene* scene : scenes)
        {
            scene->SetCamera(camera);
            m_Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            scene->Render();
        }
        m_Device->EndScene();
        m_Device->SetRenderTarget(0, previousColour);
        m_Device->SetDepthStencilSurface(previousDepth);
        previousColour->Release();
        previousDepth->Release();
        return D3DTest::ReadRenderTarget(surfaces.colour);
    }

    // A free camera owned by the scene, which forgets it as the current
    // camera when it goes.
    static Camera& AddCamera(Scene& scene)
    {
        Camera* camera = new Camera("FigureEye");
        scene.AddObject(camera);
        scene.SetCamera(camera);
        return *camera;
    }

    // A free camera at eye looking at target, Z up.
    static void Aim(Camera& camera, const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov, float aspect)
    {
        camera.SetPosition(eye.x, eye.y, eye.z);
        camera.SetTargetPoint(target.x, target.y, target.z);
        camera.SetFov(fov);
        camera.SetAspect(aspect);
        camera.SetNearPlane(100.0f);
        camera.SetFarPlane(kVillageFarPlane);
    }
};

// The window stop's camera of the room pack looking at the village alone,
// then at the village with the room drawn over it.
TEST_F(ContentVillageTest, TheVillageFromTheWindowStopMatchesItsReferenceAtQualityOne)
{
    Load("Indoor.SSS", 1);
    HoldFirstFrames(*m_Scene);
    std::unique_ptr<Scene> village = LoadScene(kUnitsScenePacks, 1);
    HoldFirstFrames(*village);
    HideUnits(*village);
    Camera* eye = m_Scene->GetCamera("Camera04_01");
    ASSERT_NE(eye, nullptr);
    eye->SetTargetObject(m_Scene->GetGeomObject("Camera_dummy04_01"));
    eye->SetNearPlane(kNearPlane);
    eye->SetFarPlane(kVillageFarPlane);
    eye->SetAspect(float(kTourWidth) / kTourHeight);
    m_Scene->SetCamera(eye);
    m_Scene->Update();

    const D3DTest::Image alone = DrawScenes({village.get()}, eye, kTourWidth, kTourHeight);
    ASSERT_EQ(alone.width, kTourWidth);
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(alone, "Images/ContentVillageStop4Quality1.bmp", kTourTolerance,
                                               kTourMaxDifferingPixels));
    const D3DTest::Image framed = DrawScenes({village.get(), m_Scene.get()}, eye, kTourWidth, kTourHeight);
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(framed, "Images/ContentVillageThroughWindowsQuality1.bmp",
                                               kTourTolerance, kTourMaxDifferingPixels));
    village->SetCamera(nullptr);
}

namespace
{
// Each person seen from the front (from -Y, which the model faces) at eye
// height, the others and the walk surface hidden.
void ShowOnly(Scene& scene, const std::string& model)
{
    HideUnits(scene);
    static_cast<GeomObject*>(scene.GetObject(model + "_Dummy01"))->SetVisible(true, true);
}

D3DXVECTOR3 Feet(Scene& scene, const std::string& model)
{
    return WorldPosition(scene.GetObject(model + "_Dummy01"));
}
} // namespace

TEST_F(ContentVillageTest, ThePeopleStandInTheirBindPoseOnTheGroundFacingMinusY)
{
    m_Scene = LoadScene(kUnitsScenePacks, 1);
    HoldFirstFrames(*m_Scene);
    Camera& camera = AddCamera(*m_Scene);
    std::vector<D3DTest::Image> pictures;
    for (const char* model : kPeople)
    {
        ShowOnly(*m_Scene, model);
        const D3DXVECTOR3 feet = Feet(*m_Scene, model);
        Aim(camera, feet + D3DXVECTOR3(0, -4200, 1000), feet + D3DXVECTOR3(0, 0, 900), 0.5f,
            float(kFigureWidth) / kFigureHeight);
        pictures.push_back(DrawScenes({m_Scene.get()}, &camera, kFigureWidth, kFigureHeight));
        // From the side as well: the figure faces -Y, to the left here.
        Aim(camera, feet + D3DXVECTOR3(-4200, 0, 1000), feet + D3DXVECTOR3(0, 0, 900), 0.5f,
            float(kFigureWidth) / kFigureHeight);
        pictures.push_back(DrawScenes({m_Scene.get()}, &camera, kFigureWidth, kFigureHeight));
    }
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(Tile(pictures, 4), "Images/ContentPeopleBindPose.bmp", kTourTolerance,
                                               pictures.size() * kFigureWidth * kFigureHeight / 100));
}

// The man with the hat with his three ranges added as skeletal animations,
// each started and skinned in software at three times, seen from his front
// left: walking, standing and talking as the reference shows.
TEST_F(ContentVillageTest, APersonWalksStandsAndTalksSkinnedInSoftware)
{
    m_Scene = LoadScene(kUnitsScenePacks, 1);
    HoldFirstFrames(*m_Scene);
    const std::string model = "Unit_m01";
    ShowOnly(*m_Scene, model);
    const D3DXVECTOR3 feet = Feet(*m_Scene, model);
    const struct
    {
        const char* name;
        int first, last;
        float times[3]; // seconds after the start
    } ranges[] = {{"Walk", 0, 32, {0.2f, 0.45f, 0.75f}},
                  {"Stand", 40, 100, {0.5f, 1.0f, 1.5f}},
                  {"Talk1", 110, 230, {0.6f, 1.0f, 2.5f}}};
    AnimationController controller;
    for (const auto& range : ranges)
        controller.AddSkeletalAnimation(range.name, m_Scene.get(), "Bip_" + model + "_Pelvis", model, range.first,
                                        range.last);
    ASSERT_EQ(controller.GetSkeletalEntries().size(), 1u);
    GeomObject* figure = m_Scene->GetGeomObject(model);
    ASSERT_NE(figure, nullptr);
    const unsigned vertices = figure->GetMesh(0)->GetVertexCount();

    Camera& camera = AddCamera(*m_Scene);
    Aim(camera, feet + D3DXVECTOR3(-3000, -3000, 1000), feet + D3DXVECTOR3(0, 0, 850), 0.5f,
        float(kFigureWidth) / kFigureHeight);
    CTimer* clock = GetGlobalTimer();
    std::vector<D3DTest::Image> pictures;
    for (const auto& range : ranges)
    {
        SCOPED_TRACE(range.name);
        LogCapture log;
        ASSERT_TRUE(controller.Start(0, range.name, -1, true, false));
        float passed = 0;
        for (float time : range.times)
        {
            clock->SetTime(static_cast<float>(clock->GetTime() + (time - passed)));
            passed = time;
            pictures.push_back(DrawScenes({m_Scene.get()}, &camera, kFigureWidth, kFigureHeight));
        }
        EXPECT_EQ(LogWithoutKnownPlatformLines(log.Text()), "");
    }
    // Skinned in place: the buffer keeps its vertex count.
    EXPECT_EQ(figure->GetMesh(0)->GetVertexCount(), vertices);
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(Tile(pictures, 3), "Images/ContentPersonSkinned.bmp", kTourTolerance,
                                               pictures.size() * kFigureWidth * kFigureHeight / 100));
}

namespace
{
const UINT kAnimalWidth = 128, kAnimalHeight = 96;

// The vertex animation held at one frame (30 per second).
void HoldMeshFrame(GeomObject& object, int frame)
{
    const uint32_t ms = uint32_t(frame * 1000 / 30);
    object.StartMeshAnimation(ms, ms + 1000, 0, 0.0f, -1, false);
    object.UpdateAnimation();
}

// A point `distance` from `at` in the direction of the object's local axis
// (x, y) turned into the world, raised by `up`.
D3DXVECTOR3 BesideObject(Object* object, const D3DXVECTOR3& at, float x, float y, float distance, float up)
{
    const D3DXMATRIX& m = object->GetWorldMatrix();
    D3DXVECTOR3 direction(x * m._11 + y * m._21, x * m._12 + y * m._22, 0);
    D3DXVec3Normalize(&direction, &direction);
    return at + direction * distance + D3DXVECTOR3(0, 0, up);
}
} // namespace

// The raven on the clock and the cat on the hearth rug, each from its side
// and from the front quarter, at rest and in the middle of a movement: the
// raven with its head joined to the body by the neck, a beak, folded wings
// over a fanned tail (then the wings half open and the head dipped); the cat
// sitting with head, muzzle, ears, front legs and a curled tail (then the
// head raised toward the raven and the tail flicked).
TEST_F(ContentVillageTest, TheRavenAndTheCatShowTheirShapesAtRestAndInMotion)
{
    Load("Indoor.SSS", 1);
    HoldFirstFrames(*m_Scene);
    GeomObject* raven = m_Scene->GetGeomObject("Raven01");
    GeomObject* cat = m_Scene->GetGeomObject("Cat_mesh01");
    ASSERT_TRUE(raven && cat);
    Camera& camera = AddCamera(*m_Scene);
    const float aspect = float(kAnimalWidth) / kAnimalHeight;
    const struct
    {
        GeomObject* animal;
        int frames[2];        // at rest, moving
        float height;         // of the look-at point over the pivot
        float side, distance; // the side view from local -X or +X
    } animals[] = {{raven, {0, 146}, 150, -1, 750}, {cat, {0, 24}, 180, 1, 1200}};
    std::vector<D3DTest::Image> pictures;
    for (const auto& a : animals)
    {
        SCOPED_TRACE(a.animal->GetName());
        const D3DXVECTOR3 target = WorldPosition(a.animal) + D3DXVECTOR3(0, 0, a.height);
        for (int frame : a.frames)
        {
            HoldMeshFrame(*a.animal, frame);
            Aim(camera, BesideObject(a.animal, target, a.side, 0, a.distance, 80), target, 0.6f, aspect);
            pictures.push_back(DrawScenes({m_Scene.get()}, &camera, kAnimalWidth, kAnimalHeight));
            Aim(camera, BesideObject(a.animal, target, a.side, 2.5f, a.distance, 120), target, 0.6f, aspect);
            pictures.push_back(DrawScenes({m_Scene.get()}, &camera, kAnimalWidth, kAnimalHeight));
        }
    }
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(Tile(pictures, 4), "Images/ContentRavenAndCat.bmp", kTourTolerance,
                                               pictures.size() * kAnimalWidth * kAnimalHeight / 100));
}
