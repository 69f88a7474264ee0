// The content the build makes, drawn through the player's shipped effects:
// every pack parses and passes the record checks untouched, every texture map
// names its image's real size, the packs load into a Scene without an error
// line and every material is ready at qualities 1 and 3, the names the player
// looks up arrive as the loader reads them, the environment cube, logo and
// icon load, and each tour stop's view matches its reference picture.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/Map.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/ScenePackCheck.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Platform.h"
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
const char* const kPacks[] = {"Indoor.SSS", "Skybox512.sss", "Skybox1024.sss", "Skybox2048.sss"};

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
        const bool sky = pack.rfind("Skybox", 0) == 0;
        MaterialEffect::SetMapKindEnabled(MS_Bump, BumpFeatures(quality));
        MaterialEffect::SetMapKindEnabled(MS_EnvironmentAlpha, BumpFeatures(quality));
        Map::SetTextureSizeModifier(quality >= 2 || sky ? nullptr : &m_HalfSize);
        std::unique_ptr<Scene> scene(new Scene(m_Device));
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
