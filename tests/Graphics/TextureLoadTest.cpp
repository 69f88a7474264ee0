// Loading scene-pack texture records into maps: image lookup in the pack and
// through the storage, the scene's texture cache, sizes and mip skipping, the
// half-size retry, formats per kind, alpha from brightness and combined maps.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Storage/Scene.pb.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/DdsWriter.h"
#include "TestTextureCache.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

using TestImages::Argb;

namespace
{
using TestCache = TestTextureCache;

// The images of one pack.
class Pack
{
public:
    void Add(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        ScenePack::TextureImage& image = m_Records[name];
        image.set_name(name);
        image.set_data(std::string(bytes.begin(), bytes.end()));
        m_Images[name] = &image;
    }
    const TextureImageMap& Images() const { return m_Images; }

private:
    std::map<std::string, ScenePack::TextureImage> m_Records;
    TextureImageMap m_Images;
};

ScenePack::TextureMap Record(const std::string& typeName, const std::vector<std::string>& names, int width = 0,
                             int height = 0)
{
    ScenePack::TextureMap record;
    record.set_typename_(typeName);
    record.set_texcoordchannel(0);
    if (width)
        record.set_width(width);
    if (height)
        record.set_height(height);
    for (const std::string& name : names)
        record.add_texture(name);
    return record;
}

IDirect3DTexture9* AsTexture(IDirect3DBaseTexture9* texture)
{
    return texture && texture->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(texture) : nullptr;
}

uint32_t Texel32(IDirect3DTexture9* texture, UINT x, UINT y)
{
    D3DLOCKED_RECT locked;
    uint32_t v = 0xDEADBEEF;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
    {
        std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        texture->UnlockRect(0);
    }
    return v;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Halves both sizes, as the application does without high-quality textures.
class Halver : public Map::CTextureSizeModifier
{
public:
    void ModifyTextureSize(const std::string& name, uint32_t* width, uint32_t* height) override
    {
        m_Names.push_back(name);
        *width >>= 1;
        *height >>= 1;
    }
    std::vector<std::string> m_Names;
};

// Brightness test image, 2 x 2: raw means 60, 3, 100 and 5.
const std::vector<Argb> kShades = {0xFF1E3C5Au, 0xFF030303u, 0xFFC86400u, 0xFF040506u};

class TextureLoadTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_Cache.reset(new TestCache(m_Device));
        m_Log.Reset();
    }
    void TearDown() override
    {
        Map::SetTextureSizeModifier(nullptr);
        GetTextureMipLevels() = TextureMipLevels();
        m_Cache.reset();
    }
    std::string NewLog() const { return m_Log.Text(); }
    bool Is32BitDisplay() const
    {
        D3DDISPLAYMODE mode = {};
        m_Device->GetDisplayMode(0, &mode);
        return mode.Format != D3DFMT_R5G6B5;
    }

    Pack m_Pack;
    std::unique_ptr<TestCache> m_Cache;
    LogCapture m_Log;
};
} // namespace

// --- record decoding -----------------------------------------------------------------------

TEST_F(TextureLoadTest, RecordWithoutNamesIsUnloadedButKeepsAddressModesAndChannel)
{
    ScenePack::TextureMap record = Record("Diffuse", {});
    record.set_addressmodes(0x34);
    record.set_texcoordchannel(0x10002);
    DiffuseMap map;
    map.LoadFrames(record, m_Pack.Images(), m_Cache.get(), "");
    EXPECT_EQ(map.GetName(), "Unloaded");
    EXPECT_EQ(map.GetTextureCount(), 0u);
    EXPECT_EQ(map.GetAddressU(), D3DTADDRESS_MIRROR);
    EXPECT_EQ(map.GetAddressV(), D3DTADDRESS_BORDER);
    EXPECT_EQ(map.GetAddressBits(), 0x34);
    EXPECT_EQ(map.GetTexCoordIndex(), 2u);
    EXPECT_TRUE(map.HasChanged());

    DiffuseMap plain;
    plain.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    plain.LoadFrames(Record("Diffuse", {}), m_Pack.Images(), m_Cache.get(), "");
    EXPECT_EQ(plain.GetAddressU(), D3DTADDRESS_WRAP);
    EXPECT_EQ(plain.GetAddressV(), D3DTADDRESS_WRAP);
}

// --- finding images ----------------------------------------------------------------------------

TEST_F(TextureLoadTest, PackImageIsLoadedCountedAndCachedUnderItsFullName)
{
    m_Pack.Add("wall.bmp", TestImages::MakeSolidBmp(8, 8, 0xFF00FF00u));
    CDeviceManager* manager = CDeviceManager::Instance();
    const UINT loaded = manager->GetLoadedTextureMemory();
    const UINT total = manager->GetTotalVideoMemory();
    const UINT resources = CResourceManager::Instance()->GetTotalTextureMemory();

    DiffuseMap map;
    map.LoadFrames(Record("Diffuse", {"wall.bmp"}), m_Pack.Images(), m_Cache.get(), "pre:");
    ASSERT_EQ(map.GetTextureCount(), 1u);
    EXPECT_EQ(map.GetName(), "pre:wall.bmp");
    EXPECT_TRUE(map.IsLoadedNew());
    IDirect3DTexture9* texture = AsTexture(map.GetTextures()[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(m_Cache->GetTexture("pre:wall.bmp", MapSlotDiffuse), texture);

    const UINT size = GetTextureMemorySize(texture);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(manager->GetLoadedTextureMemory() - loaded, size);
    EXPECT_EQ(manager->GetTotalVideoMemory() - total, size);
    EXPECT_EQ(CResourceManager::Instance()->GetTotalTextureMemory() - resources, size);

    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(texture->GetLevelCount(), 1u); // the default diffuse mip count
    if (Is32BitDisplay())
    {
        EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8); // opaque list for a ".bmp"
    }
}

TEST_F(TextureLoadTest, SameImageIsSharedWithinASlotAndLoadedAgainForAnotherSlot)
{
    m_Pack.Add("stone.bmp", TestImages::MakeSolidBmp(8, 8, 0xFF808080u));
    CDeviceManager* manager = CDeviceManager::Instance();
    DiffuseMap first, second;
    LightMap light;
    first.LoadFrames(Record("Diffuse", {"stone.bmp"}), m_Pack.Images(), m_Cache.get(), "");
    const UINT afterFirst = manager->GetLoadedTextureMemory();
    second.LoadFrames(Record("Diffuse2", {"stone.bmp"}), m_Pack.Images(), m_Cache.get(), "");
    ASSERT_EQ(second.GetTextureCount(), 1u);
    EXPECT_EQ(second.GetTextures()[0], first.GetTextures()[0]);
    EXPECT_FALSE(second.IsLoadedNew());
    EXPECT_EQ(manager->GetLoadedTextureMemory(), afterFirst);

    light.LoadFrames(Record("Light", {"stone.bmp"}), m_Pack.Images(), m_Cache.get(), "");
    ASSERT_EQ(light.GetTextureCount(), 1u);
    EXPECT_NE(light.GetTextures()[0], first.GetTextures()[0]);
    EXPECT_TRUE(light.IsLoadedNew());
    EXPECT_GT(manager->GetLoadedTextureMemory(), afterFirst);
    EXPECT_EQ(m_Cache->Size(), 2u);
}

TEST_F(TextureLoadTest, MissingImageIsLoggedAndTheOtherNamesStillLoad)
{
    m_Pack.Add("b.bmp", TestImages::MakeSolidBmp(4, 4, 0xFF0000FFu));
    DiffuseMap map;
    map.LoadFrames(Record("Diffuse", {"nowhere.bmp", "b.bmp"}), m_Pack.Images(), m_Cache.get(), "");
    EXPECT_EQ(map.GetName(), "nowhere.bmp");
    EXPECT_EQ(map.GetTextureCount(), 1u);
    EXPECT_EQ(Occurrences(NewLog(), "FAILED to find and load texture: nowhere.bmp\n"), 1u) << NewLog();
}

TEST_F(TextureLoadTest, ImageFromATexturesFolderIsReadThroughTheMainStorageAndClosed)
{
    const std::string folder = TestPaths::Scratch("textures") + "\\Indoor.textures";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(TestImages::WriteFile(folder + "\\floor.bmp", TestImages::MakeSolidBmp(4, 4, 0xFFFF0000u)));
    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    Storage::GetMainStorage()->AddStorage(&disk, false);

    DiffuseMap map;
    map.LoadFrames(Record("Diffuse", {"floor.bmp"}), m_Pack.Images(), m_Cache.get(), "");
    // The file was handed back: it can be deleted while the storage is still listed.
    const bool deleted = DeleteFileA((folder + "\\floor.bmp").c_str()) != 0;
    Storage::GetMainStorage()->RemoveStorage(&disk);
    ASSERT_EQ(map.GetTextureCount(), 1u);
    EXPECT_TRUE(deleted);
    IDirect3DTexture9* texture = AsTexture(map.GetTextures()[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Texel32(texture, 1, 1) & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(TextureLoadTest, SceneAdapterUsesTheScenesTextureRegistryAndDevice)
{
    struct FakeScene
    {
        IDirect3DDevice9* device;
        std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*> textures;
        IDirect3DBaseTexture9* GetTexture(const std::string& name, int number)
        {
            const auto found = textures.find(std::make_pair(name, number));
            return found == textures.end() ? nullptr : found->second;
        }
        void AddTexture(const std::string& name, int number, IDirect3DBaseTexture9* texture)
        {
            textures[std::make_pair(name, number)] = texture;
        }
        IDirect3DDevice9* GetDevice() { return device; }
    } scene{m_Device, {}};
    m_Pack.Add("a.bmp", TestImages::MakeSolidBmp(4, 4, 0xFF123456u));
    ProjectionMap map;
    map.LoadFrames(Record("Projection", {"a.bmp"}), m_Pack.Images(), &scene, "");
    ASSERT_EQ(map.GetTextureCount(), 1u);
    EXPECT_EQ(map.GetType(), MapSlotProjection);
    ASSERT_EQ(scene.textures.size(), 1u);
    EXPECT_EQ(scene.textures.begin()->first, std::make_pair(std::string("a.bmp"), 9));
    scene.textures.begin()->second->Release();
}

// --- sizes and mip levels ---------------------------------------------------------------------------

TEST_F(TextureLoadTest, HalvedRequestDropsTheTopLevelOfACompressedDds)
{
    // Level 0 red, level 1 green, the rest blue: a load that drops the top
    // level starts with green instead of resampling red.
    m_Pack.Add("big.dds", TestImages::MakeDds(TestImages::DdsFormat::Dxt5, 1024, 1024, 11,
                                              {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));
    m_Pack.Add("plain.bmp", TestImages::MakeSolidBmp(64, 64, 0xFF00FF00u));
    Halver halver;
    Map::SetTextureSizeModifier(&halver);
    GetTextureMipLevels().diffuse = 0; // the whole chain

    DiffuseMap map;
    map.LoadFrames(Record("Diffuse", {"big.dds", "plain.bmp"}, 1024, 1024), m_Pack.Images(), m_Cache.get(), "x/");
    ASSERT_EQ(map.GetTextureCount(), 2u);
    EXPECT_EQ(halver.m_Names, (std::vector<std::string>{"big.dds", "plain.bmp"})); // names, not full names

    IDirect3DTexture9* dds = AsTexture(map.GetTextures()[0]);
    ASSERT_NE(dds, nullptr);
    D3DSURFACE_DESC desc;
    dds->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 512u);
    EXPECT_EQ(desc.Format, D3DFMT_DXT5);
    EXPECT_EQ(dds->GetLevelCount(), 10u);
    D3DLOCKED_RECT locked;
    ASSERT_HRESULT_SUCCEEDED(dds->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
    uint16_t colour0;
    std::memcpy(&colour0, static_cast<uint8_t*>(locked.pBits) + 8, 2); // after the alpha half of the block
    dds->UnlockRect(0);
    EXPECT_EQ(colour0, 0x07E0) << std::hex << colour0;

    IDirect3DTexture9* bmp = AsTexture(map.GetTextures()[1]);
    ASSERT_NE(bmp, nullptr);
    bmp->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u); // simply loaded at the requested size
}

TEST(SkipDdsMipLevelsTest, DropsWholeLevelsAndRewritesTheHeader)
{
    const struct
    {
        TestImages::DdsFormat format;
        uint32_t size, levels;
        int skip;
        uint32_t skipped, width, mipCount;
    } cases[] = {
        {TestImages::DdsFormat::Dxt5, 1024, 11, 1, 1048576, 512, 10},
        {TestImages::DdsFormat::Dxt1, 64, 7, 2, 2048 + 512, 16, 5},
        {TestImages::DdsFormat::Dxt1, 16, 3, 5, 128 + 32, 4, 1}, // stops at the last level
    };
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> file = TestImages::MakeDds(c.format, c.size, c.size, c.levels, {});
        std::vector<uint8_t> buffer;
        const TextureImageData in = {file.data(), static_cast<uint32_t>(file.size())};
        const TextureImageData out = SkipDdsMipLevels(in, c.skip, buffer);
        ASSERT_EQ(out.data, buffer.data()) << c.size;
        ASSERT_EQ(out.size, file.size() - c.skipped) << c.size;
        const uint8_t* bytes = static_cast<const uint8_t*>(out.data);
        uint32_t height, width, mipCount, pitch, oldPitch;
        std::memcpy(&height, bytes + 12, 4);
        std::memcpy(&width, bytes + 16, 4);
        std::memcpy(&pitch, bytes + 20, 4);
        std::memcpy(&oldPitch, file.data() + 20, 4);
        std::memcpy(&mipCount, bytes + 28, 4);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.width);
        EXPECT_EQ(mipCount, c.mipCount);
        EXPECT_EQ(pitch, oldPitch); // the linear size is not rewritten
        EXPECT_EQ(std::memcmp(bytes + 128, file.data() + 128 + c.skipped, out.size - 128), 0);
    }
}

TEST(SkipDdsMipLevelsTest, ImagesThatCannotBeShortenedSafelyAreLeftAlone)
{
    auto withHeader = [](uint32_t width, uint32_t height, uint32_t mipCount, size_t length)
    {
        std::vector<uint8_t> file = TestImages::MakeDds(TestImages::DdsFormat::Dxt5, 4, 4, 1, {});
        file.resize(length, 0);
        std::memcpy(&file[12], &height, 4);
        std::memcpy(&file[16], &width, 4);
        std::memcpy(&file[28], &mipCount, 4);
        return file;
    };
    std::vector<uint8_t> rgba = TestImages::MakeDds(TestImages::DdsFormat::A8R8G8B8, 16, 16, 3, {});
    std::vector<uint8_t> notDds = TestImages::MakeSolidBmp(64, 64, 0);
    std::vector<uint8_t> shortFile(100, 'D');
    std::memcpy(shortFile.data(), "DDS ", 4);
    const struct
    {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"not a DDS", notDds},
        {"shorter than the header", shortFile},
        {"uncompressed", rgba},
        {"only one level", withHeader(1024, 1024, 1, 128 + 1048576)},
        {"nothing left after the header", withHeader(16, 16, 2, 128 + 256)},
        {"levels larger than the file", withHeader(2048, 2048, 2, 1000)},
        {"width x height beyond 32 bits", withHeader(65536, 65536, 2, 600)},
        {"width x height wrapping to a small value", withHeader(0x80000001u, 2, 2, 600)},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> buffer;
        const TextureImageData in = {c.file.data(), static_cast<uint32_t>(c.file.size())};
        const TextureImageData out = SkipDdsMipLevels(in, 1, buffer);
        EXPECT_EQ(out.data, in.data) << c.what;
        EXPECT_EQ(out.size, in.size) << c.what;
    }
}

TEST_F(TextureLoadTest, LargeRequestThatFailsIsTriedOnceAtHalfSize)
{
    std::vector<uint8_t> broken(300, 0x42);
    m_Pack.Add("broken.bmp", broken);
    DiffuseMap large;
    large.LoadFrames(Record("Diffuse", {"broken.bmp"}, 2048, 1024), m_Pack.Images(), m_Cache.get(), "");
    EXPECT_EQ(large.GetTextureCount(), 0u);
    const std::string log = NewLog();
    EXPECT_EQ(Occurrences(log, "Error loading texture broken.bmp: "), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Trying to load half sized texture: FAILED\n"), 1u) << log;
    const size_t retry = log.find("Trying to load half sized texture");
    EXPECT_NE(log.find(" - Error: ", retry), std::string::npos) << log;

    m_Log.Reset();
    DiffuseMap small;
    small.LoadFrames(Record("Diffuse", {"broken.bmp"}, 1024, 1024), m_Pack.Images(), m_Cache.get(), "");
    EXPECT_EQ(Occurrences(NewLog(), "Error loading texture broken.bmp: "), 1u);
    EXPECT_EQ(Occurrences(NewLog(), "Trying to load half sized texture"), 0u);
}

// --- formats and alpha --------------------------------------------------------------------------------

TEST_F(TextureLoadTest, CandidateListsGiveTheFirstSupportedFormatOfAFullColourDisplay)
{
    if (!Is32BitDisplay())
        GTEST_SKIP() << "the display runs in R5G6B5";
    EXPECT_EQ(ChooseTextureFormatOpaque(m_Device), D3DFMT_X8R8G8B8);
    EXPECT_EQ(ChooseTextureFormatAlpha(m_Device), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormatDiffuseAlpha(m_Device), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormatLightMap(m_Device), D3DFMT_A8R8G8B8);
    EXPECT_FALSE(IsTextureFormatSupported(m_Device, static_cast<D3DFORMAT>(0x7F7F7F7F), true));
}

TEST_F(TextureLoadTest, AlphaMapOfAJpgNameTakesTheMeanOfTheRawColourFields)
{
    // The name decides the kind of image; the bytes are a BMP, which D3DX
    // reads whatever the name says.
    m_Pack.Add("mask.jpg", TestImages::MakeBmp(2, 2, kShades));
    AlphaMap map;
    map.LoadFrames(Record("Alpha", {"mask.jpg"}), m_Pack.Images(), m_Cache.get(), "");
    ASSERT_EQ(map.GetTextureCount(), 1u);
    IDirect3DTexture9* texture = AsTexture(map.GetTextures()[0]);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    ASSERT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Texel32(texture, 0, 0), 0x3C1E3C5Au);
    EXPECT_EQ(Texel32(texture, 1, 0), 0x03030303u);
    EXPECT_EQ(Texel32(texture, 0, 1), 0x64C86400u);
    EXPECT_EQ(Texel32(texture, 1, 1), 0x05040506u);
}

TEST_F(TextureLoadTest, DiffuseAlphaMapWithBitZeroThresholdsTheBrightness)
{
    m_Pack.Add("mask.jpg", TestImages::MakeBmp(2, 2, kShades));
    ScenePack::TextureMap record = Record("DiffuseAlpha", {"mask.jpg"});
    record.set_addressmodes(1);
    DiffuseAlphaMap map;
    map.Load(record, m_Pack.Images(), m_Cache.get(), nullptr);
    ASSERT_EQ(map.GetTextureCount(), 1u);
    IDirect3DTexture9* texture = AsTexture(map.GetTextures()[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Texel32(texture, 0, 0) >> 24, 0xFFu);
    EXPECT_EQ(Texel32(texture, 1, 0) >> 24, 0x00u); // mean 3 < 5
    EXPECT_EQ(Texel32(texture, 0, 1) >> 24, 0xFFu);
    EXPECT_EQ(Texel32(texture, 1, 1) >> 24, 0xFFu); // mean 5 is not below 5
}

TEST_F(TextureLoadTest, TgaAlphaIsKeptAsStored)
{
    m_Pack.Add("cut.tga", TestImages::MakeTga(2, 2, {0x10FFFFFFu, 0x80000000u, 0xFF808080u, 0x00FFFFFFu}));
    AlphaMap map;
    map.LoadFrames(Record("Alpha", {"cut.tga"}), m_Pack.Images(), m_Cache.get(), "");
    ASSERT_EQ(map.GetTextureCount(), 1u);
    IDirect3DTexture9* texture = AsTexture(map.GetTextures()[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Texel32(texture, 0, 0) >> 24, 0x10u);
    EXPECT_EQ(Texel32(texture, 1, 0) >> 24, 0x80u);
    EXPECT_EQ(Texel32(texture, 1, 1) >> 24, 0x00u);
}

TEST_F(TextureLoadTest, AlphaFromBrightnessLeavesFormatsWithoutAlphaAndRefusesUnknownOnes)
{
    IDirect3DTexture9* opaque = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &opaque, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_HRESULT_SUCCEEDED(opaque->LockRect(0, &locked, nullptr, 0));
    for (UINT y = 0; y < 4; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0x5A, 8);
    opaque->UnlockRect(0);
    EXPECT_TRUE(MakeAlphaFromBrightness(opaque, false));
    ASSERT_HRESULT_SUCCEEDED(opaque->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
    EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[3], 0x5A);
    opaque->UnlockRect(0);
    opaque->Release();

    IDirect3DTexture9* luminance = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &luminance, nullptr));
    EXPECT_FALSE(MakeAlphaFromBrightness(luminance, true));
    EXPECT_EQ(Occurrences(NewLog(), "Error in src/Graphics/MapKinds.cpp, line "), 1u) << NewLog();
    luminance->Release();
}

TEST_F(TextureLoadTest, AlphaFromBrightnessFillsTheAlphaFieldOfSixteenBitLayouts)
{
    const struct
    {
        D3DFORMAT format;
        bool threshold;
        uint16_t before, after;
    } cases[] = {
        {D3DFMT_A4R4G4B4, false, 0x0963, 0x6963}, // mean of 9, 6, 3 is 6
        {D3DFMT_A4R4G4B4, true, 0xA963, 0xF963},  // 6 is not below 5: full alpha
        {D3DFMT_A4R4G4B4, true, 0xF111, 0x0111},  // mean 1: no alpha
        {D3DFMT_A8R3G3B2, false, 0x00FF, 0x05FF}, // mean of 7, 7, 3 is 5
        {D3DFMT_A8R3G3B2, true, 0x00FF, 0xFFFF},
    };
    int ran = 0;
    for (const auto& c : cases)
    {
        // Wine's Direct3D has no A8R3G3B2 textures; such rows are left out there.
        if (!IsTextureFormatSupported(m_Device, c.format, false))
            continue;
        IDirect3DTexture9* texture = nullptr;
        ASSERT_HRESULT_SUCCEEDED(m_Device->CreateTexture(2, 2, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr));
        D3DLOCKED_RECT locked;
        ASSERT_HRESULT_SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0));
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 2, &c.before, 2);
        texture->UnlockRect(0);
        EXPECT_TRUE(MakeAlphaFromBrightness(texture, c.threshold));
        ASSERT_HRESULT_SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
        uint16_t after;
        std::memcpy(&after, static_cast<uint8_t*>(locked.pBits) + locked.Pitch + 2, 2);
        texture->UnlockRect(0);
        texture->Release();
        EXPECT_EQ(after, c.after) << std::hex << c.format << " " << c.before;
        ++ran;
    }
    EXPECT_GE(ran, 3); // the A4R4G4B4 rows at least
}

// --- combined maps ----------------------------------------------------------------------------------------

TEST_F(TextureLoadTest, DiffuseAlphaMapTakesColourFromTheDiffuseMapAndAlphaFromItsOwnImage)
{
    m_Pack.Add("colour.bmp", TestImages::MakeSolidBmp(2, 2, 0xFFFF00FFu));
    m_Pack.Add("mask.jpg", TestImages::MakeBmp(2, 2, kShades));
    ScenePack::TextureMap diffuseRecord = Record("Diffuse", {"colour.bmp"});
    diffuseRecord.set_addressmodes(2); // combine with the alpha map
    DiffuseMap diffuse;
    diffuse.LoadFrames(diffuseRecord, m_Pack.Images(), m_Cache.get(), "");
    ASSERT_EQ(diffuse.GetTextureCount(), 1u);

    DiffuseAlphaMap combined;
    combined.Load(Record("Alpha", {"mask.jpg"}), m_Pack.Images(), m_Cache.get(), &diffuse);
    EXPECT_EQ(combined.GetName(), "colour.bmpmask.jpg");
    ASSERT_EQ(combined.GetTextureCount(), 1u);
    IDirect3DTexture9* texture = AsTexture(combined.GetTextures()[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(m_Cache->GetTexture("colour.bmpmask.jpg", MapSlotDiffuseAlpha), texture);
    EXPECT_EQ(Texel32(texture, 0, 0), 0x3CFF00FFu);
    EXPECT_EQ(Texel32(texture, 1, 0), 0x03FF00FFu);
    EXPECT_EQ(Texel32(texture, 0, 1), 0x64FF00FFu);

    // A second material with the same pair finds the combined texture.
    DiffuseAlphaMap again;
    again.Load(Record("Alpha", {"mask.jpg"}), m_Pack.Images(), m_Cache.get(), &diffuse);
    ASSERT_EQ(again.GetTextureCount(), 1u);
    EXPECT_EQ(again.GetTextures()[0], texture);
    EXPECT_FALSE(again.IsLoadedNew());
}

TEST_F(TextureLoadTest, MapsOfDifferentSizesAreNotCombinedAndTheReasonIsLogged)
{
    m_Pack.Add("wide.bmp", TestImages::MakeSolidBmp(4, 4, 0xFFFF0000u));
    m_Pack.Add("mask.jpg", TestImages::MakeBmp(2, 2, kShades));
    DiffuseMap diffuse;
    diffuse.LoadFrames(Record("Diffuse", {"wide.bmp"}), m_Pack.Images(), m_Cache.get(), "");
    DiffuseAlphaMap combined;
    combined.Load(Record("Alpha", {"mask.jpg"}), m_Pack.Images(), m_Cache.get(), &diffuse);
    ASSERT_EQ(combined.GetTextureCount(), 1u);
    EXPECT_EQ(Occurrences(NewLog(), "Can't combine two textures: 'wide.bmpmask.jpg' and 'wide.bmp'. There are have "
                                    "different sizes: (2, 2) and (4, 4).\n"),
              1u)
        << NewLog();

    // Different frame counts: nothing happens at all.
    DiffuseMap empty;
    m_Log.Reset();
    combined.CombineTextures(&empty);
    combined.CombineTextures(nullptr);
    EXPECT_EQ(NewLog(), "");
}
