// The content the build makes: every pack parses and passes the record
// checks untouched, every texture map names its image's real size, the packs
// load into a Scene without an error line with and without bump maps, the
// names the player looks up arrive as the loader reads them, and the
// environment cube, logo and icon load.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/ScenePackCheck.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Platform.h"
#include "Storage/Scene.pb.h"

#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

#include <d3dx9.h>
#include <windows.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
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

class ContentSceneTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_Disk.SetRoot(THORNWICK_CONTENT_DIR);
        Storage::GetMainStorage()->AddStorage(&m_Disk, false);
    }
    void TearDown() override
    {
        m_Scene.reset();
        Storage::GetMainStorage()->RemoveStorage(&m_Disk);
        MaterialEffect::SetMapKindEnabled(MS_Bump, true);
        MaterialEffect::SetMapKindEnabled(MS_EnvironmentAlpha, true);
    }
    // Below quality 3 the player loads no bump or environment-alpha maps.
    void Load(const std::string& pack, bool bumpMaps)
    {
        MaterialEffect::SetMapKindEnabled(MS_Bump, bumpMaps);
        MaterialEffect::SetMapKindEnabled(MS_EnvironmentAlpha, bumpMaps);
        m_Scene.reset(new Scene(m_Device));
        m_Scene->Load(pack);
    }

    Storage::CDiskStorage m_Disk;
    std::unique_ptr<Scene> m_Scene;
};

TEST_F(ContentSceneTest, PacksLoadWithoutErrorLinesAndEveryMaterialFindsAnEffectWithAndWithoutBumpMaps)
{
    for (bool bumpMaps : {false, true})
        for (const char* name : kPacks)
        {
            SCOPED_TRACE(std::string(name) + (bumpMaps ? " with bump maps" : " without bump maps"));
            LogCapture log;
            Load(name, bumpMaps);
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
                const bool bumpNamed = material->GetName().rfind("Bump_", 0) == 0 || material->GetName() == "Table_top";
                EXPECT_EQ(material->IsMapPresent(MS_Bump), bumpMaps && bumpNamed) << material->GetName();
            }
        }
}

TEST_F(ContentSceneTest, TheNamesThePlayerLooksUpArriveAsTheLoaderReadsThem)
{
    Load("Indoor.SSS", false);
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

    Load("Skybox1024.sss", false);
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
