// DXUtil texture loading through the main storage: 2D, 2D at a fixed size and
// cube textures, the memory counters, and the null answers for missing names
// and bad data.
#include "Engine/Graphics/DXUtilDraw.h"

#include <gtest/gtest.h>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"
#include "support/TestPaths.h"

namespace
{
// A scratch folder of image files made in memory, reached through the main
// storage, and the shared device behind the state cache.
class DXUtilTextureTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        const std::string folder = TestPaths::Scratch("DXUtilTextures");
        ASSERT_TRUE(TestImages::WriteFile(
            folder + "\\plain.dds", TestImages::MakeDds(TestImages::DdsFormat::A8R8G8B8, 16, 8, 1, {0xFF336699})));
        ASSERT_TRUE(TestImages::WriteFile(
            folder + "\\sky.dds",
            TestImages::MakeCubeDds(8, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006})));
        ASSERT_TRUE(TestImages::WriteFile(folder + "\\junk.dds", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'}));
        m_Disk.SetRoot(folder);
        Storage::GetMainStorage()->AddStorage(&m_Disk, false);
    }
    void TearDown() override { Storage::GetMainStorage()->RemoveStorage(&m_Disk); }

    Storage::CDiskStorage m_Disk;
};
} // namespace

TEST_F(DXUtilTextureTest, LoadersCreateManagedTexturesAndCountTheirMemory)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    const UINT total = dm->GetTotalVideoMemory(), loaded = dm->GetLoadedTextureMemory();

    IDirect3DTexture9* plain = DXUtil::LoadTexture("plain.dds");
    ASSERT_NE(plain, nullptr);
    D3DSURFACE_DESC desc;
    plain->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 8u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    const UINT plainSize = GetTextureMemorySize(plain);

    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* fixed = DXUtil::LoadTextureEx("plain.dds", &info);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(info.Width, 16u); // the file's own size
    EXPECT_EQ(fixed->GetLevelCount(), 1u);
    fixed->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    const UINT fixedSize = GetTextureMemorySize(fixed);

    IDirect3DCubeTexture9* cube = DXUtil::LoadCubeTexture("sky.dds");
    ASSERT_NE(cube, nullptr);
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 8u);
    const UINT cubeSize = GetCubeTextureMemorySize(cube);

    EXPECT_EQ(dm->GetLoadedTextureMemory(), loaded + plainSize + fixedSize + cubeSize);
    EXPECT_EQ(dm->GetTotalVideoMemory(), total + plainSize + fixedSize + cubeSize);
    plain->Release();
    fixed->Release();
    cube->Release();
}

TEST_F(DXUtilTextureTest, MissingNamesAndBadDataGiveNullAndCountNothing)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    const UINT total = dm->GetTotalVideoMemory();
    D3DXIMAGE_INFO info = {};
    for (const char* name : {"absent.dds", "junk.dds"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(DXUtil::LoadTexture(name), nullptr);
        EXPECT_EQ(DXUtil::LoadTextureEx(name, &info), nullptr);
        EXPECT_EQ(DXUtil::LoadCubeTexture(name), nullptr);
    }
    // A 2D image is no cube map.
    EXPECT_EQ(DXUtil::LoadCubeTexture("plain.dds"), nullptr);
    EXPECT_EQ(dm->GetTotalVideoMemory(), total);
    // Every file opened was closed again: the folder can be removed.
    EXPECT_TRUE(DeleteFileA((m_Disk.GetRoot() + "junk.dds").c_str()));
}
