// Cube environment maps: one DDS cube image or six face images, the shared
// cube-texture cache, and the reflection and sphere-map transforms.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Utils/Log.h"
#include "Storage/Scene.pb.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/DdsWriter.h"
#include "TestTextureCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

using TestImages::Argb;

namespace
{
using TestCache = TestTextureCache;

// Loads environment maps from images built in memory and checks the resulting cube, its 2D frame,
// the memory counters, the log and the texture transform on a real device. The fixture fills an
// image table, describes a map by a record of image names, and passes both to LoadFrames with a
// fresh texture cache. Each face has one solid colour from this table, indexed in Direct3D face
// order, so a single texel tells which image reached which face. Loaded cubes are also found
// through a static lookup by name, so each test uses image names of its own.
const Argb kFaceColours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};

// Reads one texel from the top level of a face. On failure it returns 0xDEADBEEF, whose colour
// part 0xADBEEF matches no entry of the table, so a failed read cannot pass as a face colour.
uint32_t FaceTexel(IDirect3DCubeTexture9* cube, int face)
{
    IDirect3DSurface9* surface = nullptr;
    uint32_t v = 0xDEADBEEF;
    if (FAILED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface)))
        return v;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        // One row down and four bytes in is the texel at (1, 1), given 32-bit texels. The smallest
        // cube used here has an edge of 4, so it exists.
        std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + locked.Pitch + 4, 4);
        surface->UnlockRect();
    }
    // GetCubeMapSurface added a reference, which must be given back or it would outlast the call.
    surface->Release();
    return v;
}

// Release returns the count that is left, so after a matching AddRef this is the count before the
// call: 2 goes to 3 and back to 2. The object must still be alive.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// The search resumes one character after each hit, so overlapping matches count too.
size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class EnvironmentMapTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_Cache.reset(new TestCache(m_Device));
        // Comes last, so that messages from the set-up do not count in tests that expect an exact
        // number of log entries.
        m_Log.Reset();
    }
    void TearDown() override
    {
        // The camera view is static and is given as a pointer to a test's local matrix, so it must
        // not stay set for the next test.
        EnvironmentMap::SetCameraView(nullptr);
        m_Cache.reset();
    }
    // Six (or with a prefix name, seven) names, each a 16 x 16 face image.
    void AddFaces(const std::string& stem)
    {
        for (int face = 0; face < 6; ++face)
            AddImage(stem + std::to_string(face) + ".bmp", TestImages::MakeSolidBmp(16, 16, kFaceColours[face]));
    }
    // Adding a name a second time replaces its bytes, which is how the tests break one face after
    // AddFaces. The image table points into m_Records; map entries keep their address when others
    // are added, so earlier pointers stay valid.
    void AddImage(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        ScenePack::TextureImage& image = m_Records[name];
        image.set_name(name);
        image.set_data(std::string(bytes.begin(), bytes.end()));
        m_Images[name] = &image;
    }
    static ScenePack::TextureMap Record(const std::vector<std::string>& names, int edge = 16)
    {
        ScenePack::TextureMap record;
        // The trailing underscore comes from protobuf, because typename is a C++ keyword.
        record.set_typename_("Environment");
        record.set_texcoordchannel(1);
        record.set_width(edge);
        record.set_height(edge);
        for (const std::string& name : names)
            record.add_texture(name);
        return record;
    }
    // Must build the same names as AddFaces, or the record would name images that are not in the
    // table.
    static std::vector<std::string> FaceNames(const std::string& stem)
    {
        std::vector<std::string> names;
        for (int face = 0; face < 6; ++face)
            names.push_back(stem + std::to_string(face) + ".bmp");
        return names;
    }
    // Compares red, green and blue only; the mask drops alpha, which is not part of this check.
    static void ExpectFaces(IDirect3DCubeTexture9* cube)
    {
        for (int face = 0; face < 6; ++face)
            EXPECT_EQ(FaceTexel(cube, face) & 0xFFFFFFu, kFaceColours[face] & 0xFFFFFFu) << face;
    }
    std::string NewLog() const { return m_Log.Text(); }

    std::map<std::string, ScenePack::TextureImage> m_Records;
    TextureImageMap m_Images;
    std::unique_ptr<TestCache> m_Cache;
    LogCapture m_Log;
};
} // namespace

TEST_F(EnvironmentMapTest, DdsCubeImageGivesACubeTextureAndNoFrameWhateverTheCase)
{
    // The second name has its extension in capitals and must still be taken as a cube image.
    for (const std::string name : {"sky.dds", "Night.DDS"})
    {
        AddImage(name, TestImages::MakeCubeDds(8, std::vector<Argb>(kFaceColours, kFaceColours + 6)));
        CDeviceManager* manager = CDeviceManager::Instance();
        // The counters belong to the singleton manager and may already hold other textures, so
        // only the difference is compared.
        const UINT loaded = manager->GetLoadedTextureMemory();
        const UINT total = manager->GetTotalVideoMemory();

        EnvironmentMap map;
        map.LoadFrames(Record({name}, 8), m_Images, m_Cache.get(), "");
        IDirect3DCubeTexture9* cube = map.GetCubeTexture();
        ASSERT_NE(cube, nullptr) << name;
        EXPECT_EQ(map.GetTextureCount(), 0u);
        EXPECT_TRUE(map.IsCubeComplete());
        // With no 2D frame present, the cube itself is the current texture.
        EXPECT_EQ(map.GetCurrentTexture(), cube);
        EXPECT_EQ(map.GetTexCoordIndex(), (uint32_t)D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        EXPECT_EQ(map.GetTransformFlags(), (uint32_t)D3DTTFF_COUNT3);
        EXPECT_EQ(EnvironmentMap::FindCachedCubeTexture(name), cube);
        EXPECT_EQ(manager->GetLoadedTextureMemory() - loaded, GetCubeTextureMemorySize(cube));
        EXPECT_EQ(manager->GetTotalVideoMemory() - total, GetCubeTextureMemorySize(cube));
        ExpectFaces(cube);
    }
}

TEST_F(EnvironmentMapTest, SixFacesMakeACompleteCubeThatASecondMaterialSharesWithoutLoading)
{
    AddFaces("room");
    CDeviceManager* manager = CDeviceManager::Instance();
    const UINT loaded = manager->GetLoadedTextureMemory();
    // Two counters are watched: the cube put together from six images counts as created memory,
    // while the 2D frame counts as loaded memory.
    const UINT created = manager->GetCreatedTextureMemory();

    EnvironmentMap first;
    first.LoadFrames(Record(FaceNames("room")), m_Images, m_Cache.get(), "");
    IDirect3DCubeTexture9* cube = first.GetCubeTexture();
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(first.IsCubeComplete());
    ASSERT_EQ(first.GetTextureCount(), 1u); // face 0 also as a 2D frame
    ExpectFaces(cube);
    IDirect3DTexture9* frame = static_cast<IDirect3DTexture9*>(first.GetTextures()[0]);
    EXPECT_EQ(manager->GetLoadedTextureMemory() - loaded, GetTextureMemorySize(frame));
    EXPECT_EQ(manager->GetCreatedTextureMemory() - created, GetCubeTextureMemorySize(cube));
    EXPECT_EQ(EnvironmentMap::FindCachedCubeTexture("room0.bmp"), cube);

    // Taken after the first load, so any texture the second map loaded or created anew would show
    // up as a difference.
    const UINT loadedAfter = manager->GetLoadedTextureMemory();
    const UINT createdAfter = manager->GetCreatedTextureMemory();
    EnvironmentMap second;
    second.LoadFrames(Record(FaceNames("room")), m_Images, m_Cache.get(), "");
    EXPECT_EQ(second.GetCubeTexture(), cube);
    EXPECT_TRUE(second.IsCubeComplete());
    ASSERT_EQ(second.GetTextureCount(), 1u);
    EXPECT_EQ(second.GetTextures()[0], first.GetTextures()[0]);
    EXPECT_EQ(manager->GetLoadedTextureMemory(), loadedAfter);
    EXPECT_EQ(manager->GetCreatedTextureMemory(), createdAfter);
}

TEST_F(EnvironmentMapTest, SevenNamesGiveAPlainFrameFollowedByTheSixFaces)
{
    AddImage("plain.bmp", TestImages::MakeSolidBmp(16, 16, 0xFF808080u));
    AddFaces("hall");
    std::vector<std::string> names = FaceNames("hall");
    // With seven names the first is the plain frame and the faces start at the second, so
    // hall0.bmp is face 0.
    names.insert(names.begin(), "plain.bmp");

    EnvironmentMap map;
    map.LoadFrames(Record(names), m_Images, m_Cache.get(), "");
    ASSERT_NE(map.GetCubeTexture(), nullptr);
    EXPECT_TRUE(map.IsCubeComplete());
    ExpectFaces(map.GetCubeTexture());
    ASSERT_EQ(map.GetTextureCount(), 1u);
    IDirect3DTexture9* frame = static_cast<IDirect3DTexture9*>(map.GetTextures()[0]);
    D3DLOCKED_RECT locked;
    ASSERT_HRESULT_SUCCEEDED(frame->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
    uint32_t texel;
    std::memcpy(&texel, locked.pBits, 4);
    frame->UnlockRect(0);
    // The grey of plain.bmp is none of the six face colours, so a face used as the frame by
    // mistake would fail here.
    EXPECT_EQ(texel & 0xFFFFFFu, 0x808080u);
    // The cube is filed under the first name of the record, even though that image is not one of
    // its faces.
    EXPECT_EQ(EnvironmentMap::FindCachedCubeTexture("plain.bmp"), map.GetCubeTexture());
}

TEST_F(EnvironmentMapTest, CachedCubeOutlivesTheMapThatLoadedIt)
{
    AddFaces("porch");
    IDirect3DCubeTexture9* cube = nullptr;
    {
        EnvironmentMap first;
        first.LoadFrames(Record(FaceNames("porch")), m_Images, m_Cache.get(), "");
        cube = first.GetCubeTexture();
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(RefCount(cube), 2u); // the map's and the cache's
    }
    EXPECT_EQ(RefCount(cube), 1u); // the cache still holds it
    EnvironmentMap second;
    second.LoadFrames(Record(FaceNames("porch")), m_Images, m_Cache.get(), "");
    ASSERT_EQ(second.GetCubeTexture(), cube);
    EXPECT_EQ(RefCount(cube), 2u);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    ExpectFaces(cube);
}

TEST_F(EnvironmentMapTest, BrokenFaceIsLoggedAndTheOtherFacesStillLoad)
{
    AddFaces("yard");
    // Replaces face 3 with 200 equal bytes, which lack the BM signature of a BMP file and cannot
    // be decoded.
    AddImage("yard3.bmp", std::vector<uint8_t>(200, 0x33));
    EnvironmentMap map;
    map.LoadFrames(Record(FaceNames("yard")), m_Images, m_Cache.get(), "");
    ASSERT_NE(map.GetCubeTexture(), nullptr);
    EXPECT_TRUE(map.IsCubeComplete());
    // Face 3 is left out because its image never loaded; the cube still counts as complete.
    for (int face : {0, 1, 2, 4, 5})
        EXPECT_EQ(FaceTexel(map.GetCubeTexture(), face) & 0xFFFFFFu, kFaceColours[face] & 0xFFFFFFu) << face;
    // The text stops before the line number, so edits to the source that move the message do not
    // break the test.
    EXPECT_EQ(Occurrences(NewLog(), "Error in src/Graphics/EnvironmentMap.cpp, line "), 1u) << NewLog();
    EXPECT_EQ(Occurrences(NewLog(), " - Error: "), 1u) << NewLog();
}

TEST_F(EnvironmentMapTest, BrokenFirstFaceLeavesNoFrameButTheCubeIsStillBuilt)
{
    AddFaces("barn");
    // The first image serves both as the 2D frame and as face 0, so breaking it tests both uses.
    AddImage("barn0.bmp", std::vector<uint8_t>(200, 0x33));
    EnvironmentMap map;
    map.LoadFrames(Record(FaceNames("barn")), m_Images, m_Cache.get(), "");
    EXPECT_EQ(map.GetTextureCount(), 0u);
    ASSERT_NE(map.GetCubeTexture(), nullptr);
    EXPECT_TRUE(map.IsCubeComplete());
    // Face 5 is the last one, so its colour shows that loading went on past the broken face.
    EXPECT_EQ(FaceTexel(map.GetCubeTexture(), 5) & 0xFFFFFFu, kFaceColours[5] & 0xFFFFFFu);
    EXPECT_EQ(Occurrences(NewLog(), "Error creating EnvironmentMap barn0.bmp: "), 1u) << NewLog();
}

TEST_F(EnvironmentMapTest, BrokenDdsCubeLeavesNothingAndLogsNothing)
{
    AddImage("broken.dds", std::vector<uint8_t>(300, 0x44));
    const UINT loaded = CDeviceManager::Instance()->GetLoadedTextureMemory();
    EnvironmentMap map;
    map.LoadFrames(Record({"broken.dds"}), m_Images, m_Cache.get(), "");
    EXPECT_EQ(map.GetCubeTexture(), nullptr);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    // A cube that failed to load must not be left in the cache, where a later map would find it.
    EXPECT_EQ(EnvironmentMap::FindCachedCubeTexture("broken.dds"), nullptr);
    EXPECT_EQ(CDeviceManager::Instance()->GetLoadedTextureMemory(), loaded);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(EnvironmentMapTest, WithoutCubeTheMapIsASphereMapOfCameraSpaceNormals)
{
    EnvironmentMap map;
    // The chosen coordinate set has no effect on the result: the generated camera-space normal is
    // returned instead of 3.
    map.SetTexCoordIndex(3);
    EXPECT_EQ(map.GetTexCoordIndex(), (uint32_t)D3DTSS_TCI_CAMERASPACENORMAL);
    EXPECT_EQ(map.GetTransformFlags(), (uint32_t)D3DTTFF_COUNT2);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    // Asked once beforehand, so that a change still pending from construction is not mistaken for
    // the one UpdateTransform must report.
    map.HasChanged();
    map.UpdateTransform(0, 0);
    EXPECT_TRUE(map.HasChanged());
    // With row vectors this gives u = 0.5 * x + 0.5 and v = 0.5 - 0.5 * y, which maps -1..1 to
    // 0..1 and flips v. The normal (0, 1, 0) lands at (0.5, 0), the middle of the top edge.
    const D3DXMATRIX sphere(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    EXPECT_EQ(map.GetTransform(), sphere);
}

TEST_F(EnvironmentMapTest, WithCubeTheTransformTurnsReflectionsIntoWorldDirections)
{
    AddImage("hdr.dds", TestImages::MakeCubeDds(4, std::vector<Argb>(kFaceColours, kFaceColours + 6)));
    EnvironmentMap map;
    map.LoadFrames(Record({"hdr.dds"}, 4), m_Images, m_Cache.get(), "");
    ASSERT_NE(map.GetCubeTexture(), nullptr);

    // No camera: the transform stays as the base update left it.
    map.UpdateTransform(0, 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(map.GetTransform(), identity);

    // A camera view that only moves it: its translation is dropped.
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 5.0f, -3.0f, 2.0f);
    EnvironmentMap::SetCameraView(&view);
    map.HasChanged();
    map.UpdateTransform(0, 0);
    EXPECT_TRUE(map.HasChanged());
    D3DXVECTOR4 out;
    const D3DXVECTOR3 reflection(1.0f, 2.0f, 3.0f);
    // The vector is transformed with w = 1, so a translation left in the matrix would show: x
    // would come out as 1 - 5 = -4 instead of 1.
    D3DXVec3Transform(&out, &reflection, &map.GetTransform());
    EXPECT_NEAR(out.x, 1.0f, 1e-6f); // u = x
    EXPECT_NEAR(out.y, 3.0f, 1e-6f); // v = z
    EXPECT_NEAR(out.z, 2.0f, 1e-6f); // w = y
    EXPECT_NEAR(out.w, 1.0f, 1e-6f);

    // A turned camera: directions come back through the inverse view.
    D3DXMatrixRotationY(&view, 1.5707964f);
    map.UpdateTransform(0, 0);
    D3DXMATRIX inverse, expected, basis, rotation, scaling;
    D3DXMatrixInverse(&inverse, nullptr, &view);
    // Turning by -90 degrees about X takes (x, y, z) to (x, z, -y), and the scaling then flips the
    // last part to give (x, z, y). For (1, 2, 3) that is (1, 3, -2) and then (1, 3, 2), the same
    // swap as checked above.
    D3DXMatrixRotationX(&rotation, -1.5707964f);
    D3DXMatrixScaling(&scaling, 1.0f, 1.0f, -1.0f);
    D3DXMatrixMultiply(&basis, &rotation, &scaling);
    // With row vectors the left matrix acts first: back to world space, then the axis swap.
    D3DXMatrixMultiply(&expected, &inverse, &basis);
    // Compared with a tolerance because the angles only approximate a quarter turn, which leaves
    // tiny values where zeros would be.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(map.GetTransform())[i], static_cast<const float*>(expected)[i], 1e-6f);
}
