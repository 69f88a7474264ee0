// The effect files and Lua shader generators the player ships, taken from this
// program's resources as the player takes them: every file reads without a
// message (but the one warning of the empty effect), every generated text
// reads and builds its shaders for the channel values materials give, the
// product's map sets and templates select the intended effects, and each
// effect draws a small fixture as its reference picture shows.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Effects/EffectXmlReader.h"
#include "Engine/Effects/Material.h"
#include "Engine/Effects/ShaderLightList.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Storage/MainStorage.h"
#include "Storage/Scene.pb.h"
#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"
#include "support/LogCapture.h"
#include "support/ReferenceImage.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// --- The shipped files ---------------------------------------------------------------------

struct ShippedEffect
{
    // The resource name and the effect name that the file must declare. Tests sort the condition
    // before comparing it, so its order here is free. A meta file holds Lua blocks, and its
    // technique and passes exist only in the text which those blocks generate.
    const char* file;
    const char* name;
    std::vector<std::string> condition;
    unsigned passes;
    bool meta;
};

// The table drives the reading, generating and condition tests. The first four files are plain and
// the last four are meta files. The bump environment effect is the one with two passes, so it is
// the row that shows whether later passes are looked at.
const ShippedEffect kShipped[] = {
    {"DIFFUSE.XML", "BasicDiffuse", {"Diffuse"}, 1, false},
    {"EMPTY.XML", "BasicEmpty", {}, 1, false},
    {"DIFFUSELIGHT.XML", "BasicDiffuseLight", {"Diffuse", "Light"}, 1, false},
    {"DIFFUSEENVIRONMENT.XML", "BasicDiffuseEnvironment", {"Diffuse", "Environment"}, 1, false},
    {"DIFFUSEBUMP20.XML", "BasicDiffuseBump2.0", {"Diffuse", "Bump"}, 1, true},
    {"DIFFUSEBUMPLIGHT20.XML", "BasicDiffuseBumpLight2.0", {"Diffuse", "Bump", "Light"}, 1, true},
    {"DIFFUSEBUMPENVIRONMENT20.XML", "BasicDiffuseBumpEnvironment2.0", {"Diffuse", "Bump", "Environment"}, 2, true},
    {"REFLECTION.XML", "DiffuseBumpLightReflection20", {"Diffuse", "Bump", "Light", "Projection"}, 1, true},
};

// Returns an empty string when the resource cannot be opened, which the plain-file test checks for
// before it reads. The bytes are copied into the string before the file is closed, so the result
// does not depend on the file's buffer.
std::string ReadResource(const std::string& name)
{
    Storage::IStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file)
        return std::string();
    const uint32_t size = file->GetSize();
    std::string text(static_cast<const char*>(file->GetData(size)), size);
    storage->Close(file);
    return text;
}

// Takes a copy, so the caller's list keeps its order. Sorting both sides of a comparison makes it
// ignore order while duplicates still count.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The name under which the technique holds the variable, or "" for a literal.
std::string BoundName(const Technique& technique, const EffectVariablePtr& variable)
{
    // Compares the pointers and not names or values: a state counts as bound only when it holds
    // the very variable object of the technique's table. A separate variable of equal value gives
    // the empty name.
    for (const auto& entry : technique.GetVariables())
    {
        if (entry.second.variable == variable)
            return entry.first;
    }
    return std::string();
}

// Values of the variables the blocks read; a name left out reads as 0.
typedef std::map<std::string, int32_t> Values;

// Builds one variable object per value and files it under the same name that it bears. Negative
// values pass through the unsigned cast, so -2 is stored as 0xFFFFFFFE, which the channel test
// uses as a channel out of range.
EffectVariableMap VariablesOf(const Values& values)
{
    EffectVariableMap variables;
    for (const auto& value : values)
    {
        EffectVariablePtr variable = std::make_shared<EffectVariable>(value.first.c_str(), "");
        variable->SetDWORD(static_cast<uint32_t>(value.second));
        variables[value.first] = variable;
    }
    return variables;
}

// Used in failure traces. The map keeps its names sorted, so equal values print equally; an empty
// map prints as "{ }".
std::string ValuesText(const Values& values)
{
    std::string text = "{";
    for (const auto& value : values)
        text += " " + value.first + "=" + std::to_string(value.second);
    return text + " }";
}

// The channel values materials give the blocks: nothing set, channels 0 and 1,
// the light map absent (its name unset) or on channel 1.
const Values kChannelRows[] = {
    {},
    {{"DiffuseTexCoordIndex", 0}, {"BumpTexCoordIndex", 0}, {"LightTexCoordIndex", 1}},
    {{"DiffuseTexCoordIndex", 1}, {"BumpTexCoordIndex", 1}, {"LightTexCoordIndex", 0}},
    {{"DiffuseTexCoordIndex", 0}, {"BumpTexCoordIndex", 1}, {"LightTexCoordIndex", 1}},
    {{"DiffuseTexCoordIndex", 1}, {"BumpTexCoordIndex", 0}},
};

// --- Fixture images -------------------------------------------------------------------------

std::string Bytes(const std::vector<uint8_t>& data)
{
    return std::string(data.begin(), data.end());
}

// Clamps each level to 0..255 before packing, so a level of 300 becomes 255 and cannot spill into
// the neighbouring channel. Alpha is fully opaque.
TestImages::Argb Rgb(int r, int g, int b)
{
    auto byte = [](int v) { return static_cast<TestImages::Argb>(std::max(0, std::min(255, v))); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// The cell of a texel is its position times cells / edge, and an odd sum of the two cell numbers
// takes colour b. With edge 32 and 4 cells a cell is 8 texels wide: texel (9, 0) lies in cell (1,
// 0) and gets b.
std::vector<uint8_t> Checker(uint32_t edge, uint32_t cells, TestImages::Argb a, TestImages::Argb b)
{
    std::vector<TestImages::Argb> pixels(edge * edge);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
            pixels[y * edge + x] = ((x * cells / edge) + (y * cells / edge)) % 2 ? b : a;
    return TestImages::MakeBmp(edge, edge, pixels);
}

// Bright on the left, dark on the right.
std::vector<uint8_t> LightGradient(uint32_t edge)
{
    std::vector<TestImages::Argb> pixels(edge * edge);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            // Falls from 230 at the left edge to 50 at the right one; for edge 32, x = 31 takes
            // off 31 * 180 / 31 = 180. The divisor needs an edge of at least 2. Blue gets nine
            // tenths of the level, which makes the light slightly warm and a swap of red and blue
            // visible.
            const int level = 230 - static_cast<int>(x * 180 / (edge - 1));
            pixels[y * edge + x] = Rgb(level, level, level * 9 / 10);
        }
    return TestImages::MakeBmp(edge, edge, pixels);
}

// Normals of ridges that run down the texture (a sine over u), packed as
// colours; tilt 0 gives the flat normal map.
std::vector<uint8_t> RidgeNormals(uint32_t edge, float tilt)
{
    std::vector<TestImages::Argb> pixels(edge * edge);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            // Three full waves fit across the texture, so it tiles without a seam. The half texel
            // added to x samples at texel centres.
            const float slope = tilt * std::cos(6.2831853f * 3.0f * (x + 0.5f) / edge);
            const float length = std::sqrt(slope * slope + 1.0f);
            // The normal leans against the slope and has unit length. Components are packed from
            // -1..1 to 0..255 with rounding: tilt 0 gives nx = 0 and nz = 1, hence the colour
            // (128, 128, 255).
            const float nx = -slope / length, nz = 1.0f / length;
            pixels[y * edge + x] =
                Rgb(static_cast<int>((nx * 0.5f + 0.5f) * 255 + 0.5f), 128, static_cast<int>((nz * 0.5f + 0.5f) * 255 + 0.5f));
        }
    return TestImages::MakeBmp(edge, edge, pixels);
}

// The Projection fixture: 8 x 8 cells of 8 texels, cell (i, j) coloured
// (i * 32 + 16, j * 32 + 16, 128).
const UINT kProjectionEdge = 64;
// Neighbouring cells differ by 32 in red or green, far more than the tolerance of 4 in the table
// test, so a colour identifies its cell. Cell (7, 7) is (240, 240, 128), so all 64 colours stay
// within range.
D3DCOLOR ProjectionCell(int i, int j)
{
    return Rgb(i * 32 + 16, j * 32 + 16, 128);
}

// The integer division by 8 turns a texel position into its cell: texel 63 lies in cell 7, the
// last one.
std::vector<uint8_t> ProjectionGrid()
{
    std::vector<TestImages::Argb> pixels(kProjectionEdge * kProjectionEdge);
    for (UINT y = 0; y < kProjectionEdge; ++y)
        for (UINT x = 0; x < kProjectionEdge; ++x)
            pixels[y * kProjectionEdge + x] = ProjectionCell(static_cast<int>(x / 8), static_cast<int>(y / 8));
    return TestImages::MakeBmp(kProjectionEdge, kProjectionEdge, pixels);
}

// --- Fixture geometry -----------------------------------------------------------------------

struct QuadVertex
{
    // The order and sizes must follow kQuadFvf, since the device computes the offsets from that
    // code: three floats of position, three of normal, then two per texture channel, 40 bytes in
    // all.
    float x, y, z;
    float nx, ny, nz;
    float u0, v0; // channel 0: the texture twice across the quad
    float u1, v1; // channel 1: once
};
struct FrameVertex
{
    // The second vertex stream, 32 bytes per vertex: two vectors of four floats, which MakeQuad
    // fills with the tangent frame of the square.
    float tx, ty, tz, tw;
    float bx, by, bz, bw;
};
// The two texture sets have two coordinates each, which is what the format code means when no
// other size is given.
const DWORD kQuadFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

const UINT kImageEdge = 96;
// Rasterisation and filtering may differ in the last bits between Mesa
// versions: a channel may be off by 6, and up to 1 % of the pixels by more.
const int kTolerance = 6;
// 96 * 96 / 100 gives 92 pixels after the integer division.
const size_t kMaxDifferingPixels = kImageEdge * kImageEdge / 100;

// The mean green level of the middle of the picture, inside the square.
double MeanGreen(const D3DTest::Image& image)
{
    // Averages the pixels from 24 to 71 in both directions, 48 x 48 = 2304 of them, which equals
    // the divisor 96 * 96 / 4. The range stays clear of the background around the unturned square.
    double sum = 0;
    for (UINT y = kImageEdge / 4; y < kImageEdge * 3 / 4; ++y)
        for (UINT x = kImageEdge / 4; x < kImageEdge * 3 / 4; ++x)
            sum += (image.At(x, y) >> 8) & 0xFF;
    return sum / (kImageEdge * kImageEdge / 4);
}

// Stands in for the camera. It agrees with the identity view matrix that MakeQuad sets, so shaders
// that ask for the eye and the fixed-function transforms see the same viewpoint.
bool g_EyeAtOrigin(D3DVECTOR& position)
{
    position = D3DVECTOR{0, 0, 0};
    return true;
}

// The frame's light list as the scene's light manager gives it: the enabled
// device light slots from slot 0 on, each light where its description puts
// it, with its range as the shader range.
class DeviceSlotLights final : public ShaderLightList
{
public:
    // Counting stops at the first disabled slot: with lights in slots 0, 1 and 3 the count is 2.
    // Tests therefore fill the slots from 0 without gaps, or later lights would not reach the
    // shaders.
    unsigned GetShaderLightCount() const override
    {
        unsigned count = 0;
        while (count < CDeviceManager::LightCount && CDeviceManager::Instance()->IsLightEnabled(count))
            ++count;
        return count;
    }
    void GetShaderLight(unsigned index, ShaderLight& light) const override
    {
        // Starts from a fresh value, so nothing from an earlier use of the caller's object
        // remains. The description is copied whole, which is how type, direction and attenuation
        // reach the list; the world position is then taken from it and given a fourth component of
        // 1.
        light = ShaderLight();
        CDeviceManager::Instance()->GetLight(index, &light.light);
        light.worldPosition[0] = light.light.Position.x;
        light.worldPosition[1] = light.light.Position.y;
        light.worldPosition[2] = light.light.Position.z;
        light.worldPosition[3] = 1;
        light.range = light.light.Range;
    }
};

// Releases the one reference that the pointer adopted. Creating or resetting a ComPtr adds no
// reference, so it must be given a pointer that already owns one, as the D3D creation calls return
// it.
struct ComRelease
{
    void operator()(IUnknown* object) const
    {
        if (object)
            object->Release();
    }
};
template <class T> using ComPtr = std::unique_ptr<T, ComRelease>;
} // namespace

// The device manager over the shared device inside a save level of the
// test's own, the eye at the origin, and the lights of the device slots as
// the frame's light list.
class ShippedEffectsTest : public DeviceTest
{
protected:
    // The device goes into the manager before the states are pushed, so the save level belongs to
    // this device. The eye source and light list must be in place before a draw, because the
    // shaded effects take their values from them.
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Manager = CDeviceManager::Instance();
        m_Manager->SetDevice(m_Device);
        m_Manager->PushStates();
        SetEyePositionSource(&g_EyeAtOrigin);
        m_Manager->SetCurrentLightManager(&m_Lights);
        // The result is dropped; the call is there to have the library set up over the main
        // storage before a material looks for an effect.
        EffectManager::Instance(Storage::GetMainStorage());
    }

    void TearDown() override
    {
        // Nothing below was changed when the setup did not get as far as the manager.
        if (!m_Manager)
            return;
        m_Manager->PopStates();
        SetEyePositionSource(nullptr);
        // The light list is a member of the test and dies with it, so the manager must not keep
        // pointing to it.
        m_Manager->SetCurrentLightManager(nullptr);
        for (DWORD light = 0; light < CDeviceManager::LightCount; ++light)
            m_Manager->LightEnable(light, FALSE);
        // Draw binds shaders and vertex streams directly on the device, past the manager, so
        // popping the states does not undo them. The shared device is cleared by hand here before
        // the fixture's buffers are destroyed and the next test begins.
        m_Device->SetVertexShader(nullptr);
        m_Device->SetPixelShader(nullptr);
        m_Device->SetVertexDeclaration(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            m_Device->SetTexture(stage, nullptr);
        m_Device->SetStreamSource(0, nullptr, 0, 0);
        m_Device->SetStreamSource(1, nullptr, 0, 0);
    }

    // The library's effects hold shaders and textures of the shared device:
    // they are released before the device, not by a destructor while the
    // process exits, where Wine's device thread may be stopped mid-release.
    static void TearDownTestSuite() { EffectManager::DeleteInstance(); }

    // The library's own Lua state, so a source run by a test finds the same generator modules
    // through require as an effect loaded by the library.
    static CEffectLuaState* LuaState()
    {
        return EffectManager::Instance(Storage::GetMainStorage())->GetLuaState();
    }

    // Runs the blocks of a meta source with the values and reads what they
    // printed; the reader's messages are returned.
    std::vector<std::string> Generate(const std::string& source, const Values& values, Effect& out,
                                      std::string* produced = nullptr)
    {
        // Two effects take part: this one holds the source and runs its blocks, while the caller's
        // effect is filled from the XML text that comes out. EXPECT is used because a function
        // that returns a value cannot use ASSERT.
        Effect meta;
        // Bound before the source is set, so the state is there when the blocks have to run.
        meta.BindLuaState(LuaState());
        EXPECT_TRUE(meta.SetSource(source.data(), source.size()));
        meta.GetMetaText().Update(VariablesOf(values));
        const std::string& text = meta.GetMetaText().GetProducedText();
        // Handed out before the text is read, so a caller can print the generated text when
        // reading it fails.
        if (produced)
            *produced = text;
        EffectXmlReader reader;
        EXPECT_TRUE(reader.LoadFromMemory(text.data(), static_cast<unsigned>(text.size()), &out));
        return reader.GetMessages();
    }

    // --- materials ---------------------------------------------------------------------------

    struct MapSpec
    {
        // The map's type name, the key of its picture in Images() and the texture channel it is
        // read with.
        const char* id;
        const char* image;
        int channel;
    };

    // Builds a material the way a scene does, from a stored record with its maps and an effect
    // name template. The effect is not chosen here: tests ask for the technique afterwards and
    // check which effect was found.
    std::unique_ptr<Material> MakeMaterial(const std::string& nameTemplate, const std::vector<MapSpec>& maps)
    {
        // The fixture owns each record through its own pointer, so a record lives as long as the
        // test and does not move when another material is added.
        m_Records.emplace_back(new ScenePack::Material());
        ScenePack::Material& record = *m_Records.back();
        record.set_name("Fixture");
        // In the order of the targets below: diffuse, ambient, specular, emissive. The ambient
        // colour is half grey, so the scene's ambient light counts half, and nothing glows by
        // itself.
        const float colours[4][4] = {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}};
        ScenePack::Color* targets[4] = {record.mutable_diffuse(), record.mutable_ambient(), record.mutable_specular(),
                                        record.mutable_emissive()};
        for (int i = 0; i < 4; ++i)
        {
            targets[i]->set_r(colours[i][0]);
            targets[i]->set_g(colours[i][1]);
            targets[i]->set_b(colours[i][2]);
            targets[i]->set_a(colours[i][3]);
        }
        record.set_power(20);
        record.set_twosided(true);
        for (const MapSpec& map : maps)
        {
            ScenePack::TextureMap* entry = record.add_texturemap();
            entry->set_typename_(map.id);
            entry->set_texcoordchannel(map.channel);
            entry->add_texture(map.image);
        }
        std::unique_ptr<Material> material(new Material(record, Images(), static_cast<Map::CTextureCache*>(nullptr)));
        material->SetEffectNameTemplate(nameTemplate);
        return material;
    }

    // The pictures are built at the first call and reused by later materials of the same test.
    const TextureImageMap& Images()
    {
        if (m_Images.empty())
        {
            // The tilted normal map's one colour unpacks to 204 / 255 * 2 - 1 = 0.6 in x and about
            // 0.8 in z, a unit normal that leans towards +u. The cube map has a different colour
            // on each face, so a wrong reflection direction shows in the picture.
            const std::pair<const char*, std::vector<uint8_t>> images[] = {
                {"checker.bmp", Checker(32, 4, Rgb(200, 120, 60), Rgb(240, 230, 200))},
                {"grey.bmp", TestImages::MakeSolidBmp(8, 8, Rgb(128, 128, 128))},
                {"black.bmp", TestImages::MakeSolidBmp(8, 8, Rgb(0, 0, 0))},
                {"light.bmp", LightGradient(32)},
                {"ridges.bmp", RidgeNormals(64, 1.5f)},
                {"flat.bmp", RidgeNormals(8, 0.0f)},
                {"tilted.bmp", TestImages::MakeSolidBmp(8, 8, Rgb(204, 128, 230))},
                {"sky.dds", TestImages::MakeCubeDds(8, {0xFFFF4040, 0xFF40FF40, 0xFF4040FF, 0xFFFFFF40, 0xFF40FFFF,
                                                        0xFFFF40FF})},
            };
            for (const auto& image : images)
            {
                // The image map holds bare pointers; the records behind them are owned by
                // m_ImageRecords, whose growth moves the owning pointers but not the records.
                m_ImageRecords.emplace_back(new ScenePack::TextureImage());
                m_ImageRecords.back()->set_name(image.first);
                m_ImageRecords.back()->set_data(Bytes(image.second));
                m_Images[image.first] = m_ImageRecords.back().get();
            }
        }
        return m_Images;
    }

    // The product's vector setter: only a variable the selected technique has.
    static void SetVector(Material& material, const char* name, float x, float y, float z, float w)
    {
        // The ASSERTs leave this helper only, and the calling test goes on after the failure.
        // Checking the use first makes a misspelt name fail here instead of leaving the picture
        // quietly unchanged.
        Technique* technique = material.GetTechnique();
        ASSERT_NE(technique, nullptr);
        ASSERT_TRUE(technique->IsVariableUsed(name)) << name;
        technique->GetVariable(name)->SetVector(x, y, z, w);
    }

    // --- drawing -----------------------------------------------------------------------------

    void UseLight(float x, float y, float z)
    {
        // Writes slot 0, so a second call in the same test moves the light instead of adding one.
        // With constant attenuation 1 and a range of 100 its distance within these scenes does not
        // dim it; its brightness depends on the angle alone.
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
        light.Specular = D3DCOLORVALUE{1, 1, 1, 1};
        light.Ambient = D3DCOLORVALUE{0.2f, 0.2f, 0.2f, 1};
        light.Position = D3DVECTOR{x, y, z};
        light.Range = 100;
        light.Attenuation0 = 1;
        m_Manager->SetLight(0, &light);
        m_Manager->LightEnable(0, TRUE);
    }

    // A square of edge 2 at distance 2 in front of the eye, facing it, seen
    // through a 60-degree perspective; or, with fullScreen, a square that
    // covers the whole target under identity transforms.
    bool MakeQuad(bool fullScreen)
    {
        // The full-screen square lies at depth 0.5, inside the 0..1 clip range that it meets
        // untransformed. The other one lies 2 units in front of the eye.
        const float h = 1.0f, z = fullScreen ? 0.5f : 2.0f;
        QuadVertex vertices[4];
        FrameVertex frames[4];
        // Top left, top right, bottom left, bottom right: the order in which a strip of two
        // triangles covers the square.
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}}; // strip order
        for (int i = 0; i < 4; ++i)
        {
            const float u = corners[i][0], v = corners[i][1];
            // Corner (0, 0) becomes position (-1, 1) and corner (1, 1) becomes (1, -1), since v
            // grows downwards while y grows upwards. The normal points along -z, back to the eye.
            // Channel 0 runs to 2 and channel 1 to 1, so a map read with the wrong channel shows
            // at twice or half its scale.
            vertices[i] = {(u * 2 - 1) * h, (1 - v * 2) * h, z, 0, 0, -1, u * 2, v * 2, u, v};
            // The tangent is +x, the direction in which u grows, and the second vector is -y, the
            // direction in which v grows.
            frames[i] = {1, 0, 0, 0, 0, -1, 0, 0};
        }
        IDirect3DVertexBuffer9 *quad = nullptr, *frame = nullptr;
        // A failure makes Draw return an empty image, which the tests catch where they compare the
        // image width with kImageEdge.
        if (FAILED(m_Device->CreateVertexBuffer(sizeof vertices, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &quad, nullptr)) ||
            FAILED(m_Device->CreateVertexBuffer(sizeof frames, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &frame, nullptr)))
            return false;
        // Replaces the buffers of an earlier draw and releases them.
        m_Quad.reset(quad);
        m_Frames.reset(frame);
        void* data = nullptr;
        m_Quad->Lock(0, 0, &data, 0);
        memcpy(data, vertices, sizeof vertices);
        m_Quad->Unlock();
        m_Frames->Lock(0, 0, &data, 0);
        memcpy(data, frames, sizeof frames);
        m_Frames->Unlock();

        D3DXMATRIX identity, projection, toCentre, turn, back, world;
        D3DXMatrixIdentity(&identity);
        // At distance 2 this view reaches 2 * tan(30 degrees) = 1.155 to each side, so the
        // square's half edge of 1 fills about 87 % of it. That leaves a border of background and
        // keeps the area of MeanGreen inside the square.
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 1.0f, 0.1f, 100.0f);
        D3DXMatrixTranslation(&toCentre, 0, 0, -z);
        D3DXMatrixRotationY(&turn, m_Turn);
        D3DXMatrixTranslation(&back, 0, 0, z);
        // D3DX matrices apply from left to right: the square is moved to the origin, turned there
        // and moved back. In another order it would swing around the eye instead of turning on its
        // own axis.
        world = toCentre * turn * back;
        // The transforms are set outside the level pushed for each pass, so they hold for all
        // passes of the draw. The save level of the test takes them back in the end.
        m_Manager->SetTransform(D3DTS_WORLD, fullScreen ? &identity : &world);
        m_Manager->SetTransform(D3DTS_VIEW, &identity);
        m_Manager->SetTransform(D3DTS_PROJECTION, fullScreen ? &identity : &projection);
        return true;
    }

    // Every pass of the material over the quad, as a mesh draws them, into an
    // off-screen target.
    D3DTest::Image Draw(Material& material, bool fullScreen = false)
    {
        // The geometry is made anew for each draw, which is how a changed m_Turn takes effect.
        if (!MakeQuad(fullScreen))
            return D3DTest::Image();
        IDirect3DSurface9 *colour = nullptr, *depth = nullptr;
        m_Device->CreateRenderTarget(kImageEdge, kImageEdge, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &colour,
                                     nullptr);
        m_Device->CreateDepthStencilSurface(kImageEdge, kImageEdge, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                            nullptr);
        // From here on the surfaces are released on each way out, also when only one of the two
        // could be created.
        ComPtr<IDirect3DSurface9> target(colour), targetDepth(depth);
        if (!colour || !depth)
            return D3DTest::Image();

        IDirect3DSurface9 *previousColour = nullptr, *previousDepth = nullptr;
        // Both calls add a reference to the surface they return, which is why the two are released
        // after they have been put back.
        m_Device->GetRenderTarget(0, &previousColour);
        m_Device->GetDepthStencilSurface(&previousDepth);
        m_Device->SetRenderTarget(0, colour);
        m_Device->SetDepthStencilSurface(depth);
        m_Device->BeginScene();
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(24, 24, 32), 1.0f, 0);
        const int passes = material.GetPassCount();
        for (int pass = 0; pass < passes; ++pass)
        {
            // Each pass gets a save level of its own, so the states of one pass do not leak into
            // the next, as in the two-pass bump environment effect.
            m_Manager->PushStates();
            m_Device->SetFVF(kQuadFvf);
            // Set before the pass begins, because BeginPass binds the shaders of the passes that
            // have any. A fixed-function pass drawn after a shader pass would otherwise still run
            // with the old shaders.
            m_Device->SetVertexShader(nullptr);
            m_Device->SetPixelShader(nullptr);
            m_Device->SetStreamSource(0, m_Quad.get(), 0, sizeof(QuadVertex));
            // Bound for each pass, though only passes whose vertex declaration reads a second
            // stream use it.
            m_Device->SetStreamSource(1, m_Frames.get(), 0, sizeof(FrameVertex));
            EXPECT_EQ(material.BeginPass(m_Device, pass), 0);
            m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            m_Manager->PopStates();
        }
        m_Device->EndScene();
        m_Device->SetRenderTarget(0, previousColour);
        m_Device->SetDepthStencilSurface(previousDepth);
        previousColour->Release();
        previousDepth->Release();
        m_Device->SetVertexShader(nullptr);
        m_Device->SetPixelShader(nullptr);
        // Read after the scene has ended and the old target is back. The local pointers still hold
        // the surfaces here, since they are released after the result has been built.
        return D3DTest::ReadRenderTarget(colour);
    }

    CDeviceManager* m_Manager = nullptr;
    // Handed to the manager by address in SetUp and taken back in TearDown, before it is
    // destroyed.
    DeviceSlotLights m_Lights;
    // Radians the square is turned about its vertical axis.
    float m_Turn = 0.0f;
    // Owners of the records that the materials were built from; the image map below points into
    // the image records.
    std::vector<std::unique_ptr<ScenePack::Material>> m_Records;
    std::vector<std::unique_ptr<ScenePack::TextureImage>> m_ImageRecords;
    TextureImageMap m_Images;
    ComPtr<IDirect3DVertexBuffer9> m_Quad, m_Frames;
};

// --- Reading --------------------------------------------------------------------------------

TEST_F(ShippedEffectsTest, PlainFilesReadWithoutMessagesButTheEmptyEffectsWarning)
{
    for (const ShippedEffect& shipped : kShipped)
    {
        if (shipped.meta)
            continue;
        SCOPED_TRACE(shipped.file);
        const std::string text = ReadResource(shipped.file);
        ASSERT_FALSE(text.empty());
        Effect effect;
        EffectXmlReader reader;
        ASSERT_TRUE(reader.LoadFromMemory(text.data(), static_cast<unsigned>(text.size()), &effect));
        // The empty effect has a literal 0 where a texture variable is expected, and the reader
        // answers with this one warning. The other plain files must give no message at all.
        const std::vector<std::string> expected =
            std::string(shipped.file) == "EMPTY.XML"
                ? std::vector<std::string>{"Warning: Texture value is not a variable(\"0\")."}
                : std::vector<std::string>();
        EXPECT_EQ(reader.GetMessages(), expected);
        EXPECT_EQ(effect.GetName(), shipped.name);

        // The library's own load logs the same under the file's name.
        LogCapture log;
        // The capture begins after the first reading, so the log holds what the library's own load
        // wrote and nothing else.
        EXPECT_NE(EffectManager::Instance(Storage::GetMainStorage())->LoadEffectFile(shipped.file), nullptr);
        std::string logged;
        if (!expected.empty())
            logged = "Messages on load effect file " + std::string(shipped.file) + ":\n" + expected[0] + "\n";
        EXPECT_EQ(log.Messages(), logged);
        std::vector<std::string> condition;
        effect.GetConditionTextures(condition);
        // The condition is the set of maps that selects the effect, so the order in which the file
        // lists them does not matter.
        EXPECT_EQ(Sorted(condition), Sorted(shipped.condition));
        ASSERT_EQ(effect.GetTechniqueCount(), 1u);
        EXPECT_EQ(effect.GetTechnique(0).GetPassCount(), shipped.passes);
    }
}

TEST_F(ShippedEffectsTest, DiffuseFileBindsItsStageTransformAndTextureFactorToTheMapVariables)
{
    const std::string text = ReadResource("DIFFUSE.XML");
    Effect effect;
    EffectXmlReader reader;
    ASSERT_TRUE(reader.LoadFromMemory(text.data(), static_cast<unsigned>(text.size()), &effect));
    ASSERT_EQ(effect.GetTechniqueCount(), 1u);
    Technique& technique = effect.GetTechnique(0);
    EXPECT_EQ(technique.GetName(), "Simple");
    ASSERT_EQ(technique.GetPassCount(), 1u);
    EffectPass& pass = technique.GetPass(0);

    std::vector<std::string> stageStates;
    // Each entry becomes "state:variable", with nothing after the colon for a literal value.
    // Comparing the full sorted list also catches a state too many or one listed twice.
    for (const EffectPass::TStageStateEntry& entry : pass.GetTextureStageStates())
    {
        EXPECT_EQ(entry.stage, 0u);
        stageStates.push_back(std::to_string(entry.state) + ":" + BoundName(technique, entry.variable));
    }
    EXPECT_EQ(Sorted(stageStates),
              Sorted({std::to_string(D3DTSS_TEXCOORDINDEX) + ":DiffuseTexCoordIndex",
                      std::to_string(D3DTSS_TEXTURETRANSFORMFLAGS) + ":DiffuseTransformFlags",
                      std::to_string(D3DTSS_COLOROP) + ":", std::to_string(D3DTSS_COLORARG1) + ":",
                      std::to_string(D3DTSS_COLORARG2) + ":", std::to_string(D3DTSS_ALPHAOP) + ":",
                      std::to_string(D3DTSS_ALPHAARG1) + ":", std::to_string(D3DTSS_ALPHAARG2) + ":"}))
        << "six literal states and two bound ones";

    std::vector<std::string> samplerStates;
    // The stage is noted instead of the sampler state here; the bound names tell the two address
    // modes apart.
    for (const EffectPass::TStageStateEntry& entry : pass.GetSamplerStates())
        samplerStates.push_back(std::to_string(entry.stage) + ":" + BoundName(technique, entry.variable));
    EXPECT_EQ(Sorted(samplerStates), Sorted({"0:DiffuseAddressU", "0:DiffuseAddressV"}));

    ASSERT_EQ(pass.GetTextures().size(), 1u);
    EXPECT_EQ(pass.GetTextures()[0].stage, 0u);
    EXPECT_EQ(BoundName(technique, pass.GetTextures()[0].variable), "Diffuse");
    ASSERT_EQ(pass.GetTransforms().size(), 1u);
    EXPECT_EQ(pass.GetTransforms()[0].transform, D3DTS_TEXTURE0);
    EXPECT_EQ(BoundName(technique, pass.GetTransforms()[0].variable), "DiffuseTransformMatrix");
    // The texture factor is the only render state of the pass, so states from outside, such as
    // ambient light or fog, stay in force while it draws.
    ASSERT_EQ(pass.GetRenderStates().size(), 1u);
    EXPECT_EQ(pass.GetRenderStates()[0].state, D3DRS_TEXTUREFACTOR);
    EXPECT_EQ(BoundName(technique, pass.GetRenderStates()[0].variable), "TextureFactor");
}

// The library reads the header of a meta file before any block runs: the
// one-line Name and Condition give the selection its name and maps.
TEST_F(ShippedEffectsTest, MetaFilesNameTheirEffectAndConditionInOneLineHeaderBlocks)
{
    // Only the source is set here and no generation is asked for. That is why the effect already
    // has its name and condition but still counts 0 techniques.
    for (const ShippedEffect& shipped : kShipped)
    {
        if (!shipped.meta)
            continue;
        SCOPED_TRACE(shipped.file);
        const std::string text = ReadResource(shipped.file);
        LogCapture log;
        Effect effect;
        effect.BindLuaState(LuaState());
        ASSERT_TRUE(effect.SetSource(text.data(), text.size()));
        EXPECT_EQ(effect.GetName(), shipped.name);
        std::vector<std::string> condition;
        effect.GetConditionTextures(condition);
        EXPECT_EQ(Sorted(condition), Sorted(shipped.condition));
        EXPECT_EQ(effect.GetTechniqueCount(), 0u);
        EXPECT_EQ(log.Text(), "");
    }
}

// Four meta files with five rows of values give 20 generated texts. A shader pointer that is not
// null means that the generated code was accepted and the device made a shader from it.
TEST_F(ShippedEffectsTest, EveryGeneratedTextReadsAndBuildsItsShadersForEveryChannelRow)
{
    for (const ShippedEffect& shipped : kShipped)
    {
        if (!shipped.meta)
            continue;
        const std::string source = ReadResource(shipped.file);
        for (const Values& values : kChannelRows)
        {
            SCOPED_TRACE(std::string(shipped.file) + " " + ValuesText(values));
            LogCapture log;
            Effect effect;
            std::string produced;
            // The call fills the produced text before a failure message is put together, so the
            // message shows the text that could not be read.
            EXPECT_EQ(Generate(source, values, effect, &produced), std::vector<std::string>()) << produced;
            EXPECT_EQ(log.Text(), "") << "no Lua error";
            EXPECT_EQ(effect.GetName(), shipped.name);
            ASSERT_EQ(effect.GetTechniqueCount(), 1u) << produced;
            Technique& technique = effect.GetTechnique(0);
            ASSERT_EQ(technique.GetPassCount(), shipped.passes) << produced;
            for (unsigned p = 0; p < technique.GetPassCount(); ++p)
            {
                EffectPass& pass = technique.GetPass(p);
                ASSERT_EQ(pass.GetVertexShaders().size(), 1u) << "pass " << p;
                EXPECT_NE(pass.GetVertexShaders()[0].shader, nullptr);
                EXPECT_NE(pass.GetVertexShaders()[0].declaration, nullptr);
                ASSERT_EQ(pass.GetPixelShaders().size(), 1u) << "pass " << p;
                EXPECT_NE(pass.GetPixelShaders()[0].shader, nullptr);
                // Passes that read the tangent frame must say so, because the mesh has to supply
                // the second vertex stream for them.
                EXPECT_TRUE(pass.NeedsTangents()) << "pass " << p;
            }
        }
    }
}

// The generated declaration reaches the highest channel the material uses,
// so that the offsets of the mesh's vertices match; a channel no vertex
// format has falls back to channel 0.
TEST_F(ShippedEffectsTest, BumpVertexShaderDeclaresTheChannelsUpToTheHighestInUse)
{
    const std::string source = ReadResource("DIFFUSEBUMPLIGHT20.XML");
    // Channel n arrives in register v(2 + n), after two other inputs. Diffuse channel 3 therefore
    // gives "mov oT0, v5" and needs four declared channels, 0 to 3, although channel 2 is not
    // read. In the last row 12 and -2 fall back to channel 0, so light channel 1 is the highest
    // and two are declared.
    struct Row
    {
        Values values;
        size_t texCoordRegisters;
        const char* diffuseMove;
        const char* lightMove;
    } rows[] = {
        {{}, 1, "mov oT0, v2", "mov oT2, v2"},
        {{{"DiffuseTexCoordIndex", 0}, {"BumpTexCoordIndex", 0}, {"LightTexCoordIndex", 1}}, 2, "mov oT0, v2",
         "mov oT2, v3"},
        {{{"DiffuseTexCoordIndex", 3}, {"BumpTexCoordIndex", 0}, {"LightTexCoordIndex", 1}}, 4, "mov oT0, v5",
         "mov oT2, v3"},
        {{{"DiffuseTexCoordIndex", 12}, {"BumpTexCoordIndex", -2}, {"LightTexCoordIndex", 1}}, 2, "mov oT0, v2",
         "mov oT2, v3"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(ValuesText(row.values));
        Effect effect;
        std::string produced;
        Generate(source, row.values, effect, &produced);
        // Counts the texture coordinate entries of the declaration by searching on from one
        // character after the last hit.
        size_t registers = 0;
        for (size_t at = produced.find("Semantics=\"TexCoord\""); at != std::string::npos;
             at = produced.find("Semantics=\"TexCoord\"", at + 1))
            ++registers;
        EXPECT_EQ(registers, row.texCoordRegisters);
        EXPECT_NE(produced.find(row.diffuseMove), std::string::npos) << produced;
        EXPECT_NE(produced.find(row.lightMove), std::string::npos) << produced;
    }
}

// The ps.1.1 generator: a power outside 4 to 8 is clamped, each power has
// its own chain of products, and every text fits the eight arithmetic slots
// of ps.1.1 and builds a shader.
TEST_F(ShippedEffectsTest, BumpPixelShaderGeneratorClampsThePowerAndFitsPixelShader11)
{
    // A small meta effect whose only block prints the result of the generator, so its output can
    // be tested apart from the shipped files. The values reach the block as the fields of
    // Variable.
    const std::string source = "<Effect><Name>Generated</Name><Technique><Pass>"
                               "<lua>require(\"BumpPS\") print(BumpPS(Variable.SpecularPow, Variable.Light))</lua>"
                               "</Pass></Technique></Effect>";
    std::map<std::pair<int, int>, std::string> code;
    for (int light : {0, 1})
    {
        // Covers both sides of the limits as well as each power between them: 3 and 4, 8 and 9,
        // and values far outside.
        for (int power : {-3, 0, 3, 4, 5, 6, 7, 8, 9, 40})
        {
            SCOPED_TRACE("power " + std::to_string(power) + " light " + std::to_string(light));
            LogCapture log;
            Effect effect;
            std::string produced;
            EXPECT_EQ(Generate(source, {{"SpecularPow", power}, {"Light", light}}, effect, &produced),
                      std::vector<std::string>());
            EXPECT_EQ(log.Text(), "");
            ASSERT_EQ(effect.GetTechniqueCount(), 1u);
            ASSERT_EQ(effect.GetTechnique(0).GetPass(0).GetPixelShaders().size(), 1u) << produced;
            EXPECT_NE(effect.GetTechnique(0).GetPass(0).GetPixelShaders()[0].shader, nullptr);
            EXPECT_NE(produced.find("ps.1.1"), std::string::npos);
            // Goes through the shader text line by line, from the version line to the end of the
            // enclosing CDATA section. Lines that begin with "tex " count as samples and other
            // lines, apart from the version line, as arithmetic.
            size_t arithmetic = 0, samples = 0;
            size_t start = produced.find("ps.1.1");
            const size_t end = produced.find("]]>");
            while (start < end)
            {
                const size_t lineEnd = produced.find_first_of("\r\n", start);
                const std::string line = produced.substr(start, lineEnd - start);
                if (line.compare(0, 4, "tex ") == 0)
                    ++samples;
                else if (!line.empty() && line != "ps.1.1")
                    ++arithmetic;
                // Skips the whole run of line ends, so blank lines and two-character line breaks
                // are not counted. At the last line it arrives at the end mark, where the loop
                // stops.
                start = produced.find_first_not_of("\r\n", lineEnd);
            }
            EXPECT_LE(arithmetic, 8u);
            // Two maps are sampled, and a third one when the light map takes part.
            EXPECT_EQ(samples, light ? 3u : 2u);
            code[{light, power}] = produced;
        }
    }
    for (int light : {0, 1})
    {
        SCOPED_TRACE(light);
        // Looks up the text kept for a power under the current light setting, so that whole
        // generated texts can be compared.
        auto text = [&](int power) { return code[std::make_pair(light, power)]; };
        EXPECT_EQ(text(-3), text(4));
        EXPECT_EQ(text(0), text(4)) << "nothing set reads 0";
        EXPECT_EQ(text(3), text(4));
        EXPECT_EQ(text(40), text(8));
        EXPECT_EQ(text(9), text(8));
        // A set keeps equal texts once. Without a light map the powers 4 to 8 give five different
        // texts; with one, 6 and 7 share a text and four remain.
        std::set<std::string> distinct;
        for (int power = 4; power <= 8; ++power)
            distinct.insert(text(power));
        EXPECT_EQ(distinct.size(), light ? 4u : 5u) << "under a light map 7 is drawn as 6";
    }
}

// --- Selection ------------------------------------------------------------------------------

// The map sets and templates the product produces; the library must find
// exactly the intended effect, never an accident of listing order.
TEST_F(ShippedEffectsTest, ProductMapSetsAndTemplatesSelectTheIntendedEffect)
{
    // The plain template also matches the names that end in 2.0, so under it the maps alone must
    // keep the bump effects out. The second template matches only names that end in 2.0, and the
    // third names a single effect.
    const char* const kBasic = "Basic.*";
    const char* const kBump = "Basic.*2\\.0";
    const char* const kTable = "DiffuseBumpLightReflection20";
    struct Row
    {
        const char* what;
        // The alpha variant of the diffuse slot must satisfy the condition "Diffuse" too, which
        // the rows with MS_DiffuseAlpha check.
        std::vector<unsigned> slots;
        const char* nameTemplate;
        const char* effect;
    } rows[] = {
        {"walk surface, occluder quad, glow's black material", {}, kBasic, "BasicEmpty"},
        {"candle, raven, sky, people", {MS_Diffuse}, kBasic, "BasicDiffuse"},
        {"flame, glass (diffuse with alpha)", {MS_DiffuseAlpha}, kBasic, "BasicDiffuse"},
        {"glow's black alpha material", {MS_DiffuseAlpha}, kBasic, "BasicDiffuse"},
        {"light-mapped surface", {MS_Diffuse, MS_Light}, kBasic, "BasicDiffuseLight"},
        {"bump material or table without the flags", {MS_Diffuse, MS_Light}, kBasic, "BasicDiffuseLight"},
        {"bump environment material without the flag", {MS_Diffuse, MS_Environment}, kBasic,
         "BasicDiffuseEnvironment"},
        {"bump material under the flag", {MS_Diffuse, MS_Bump}, kBump, "BasicDiffuseBump2.0"},
        {"light-mapped bump material under the flag", {MS_Diffuse, MS_Bump, MS_Light}, kBump,
         "BasicDiffuseBumpLight2.0"},
        {"bump environment material under the flag", {MS_Diffuse, MS_Bump, MS_Environment}, kBump,
         "BasicDiffuseBumpEnvironment2.0"},
        {"table under the reflection flag", {MS_Diffuse, MS_Bump, MS_Light, MS_Projection}, kTable,
         "DiffuseBumpLightReflection20"},
        {"simplified copy of a light-mapped material", {MS_Diffuse, MS_Light}, kBasic, "BasicDiffuseLight"},
        {"simplified copy of a bump environment material", {MS_Diffuse}, kBasic, "BasicDiffuse"},
        {"simplified copy of a material with alpha", {MS_DiffuseAlpha}, kBasic, "BasicDiffuse"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A bare material will do: selection goes by which maps are present and by the template,
        // so no images are loaded.
        Material material;
        for (unsigned slot : row.slots)
            material.SetMapPresent(slot, true);
        material.SetEffectNameTemplate(row.nameTemplate);
        // Started before the technique is asked for, because that request is what runs the
        // selection and may load effect files.
        LogCapture log;
        ASSERT_NE(material.GetTechnique(), nullptr) << log.Text();
        EXPECT_EQ(material.GetEffect().GetName(), row.effect);
        EXPECT_FALSE(log.Contains("FAILED")) << log.Text();
        EXPECT_FALSE(log.Contains("Error")) << log.Text();
        // The warning of the empty effect is allowed, and it may appear in whichever row loads the
        // library's files first. Comparing the two counts accepts it and rejects load messages
        // about other files.
        EXPECT_EQ(log.Count("Messages on load"), log.Count("Messages on load effect file EMPTY.XML")) << log.Text();
    }
}

// Under every product template, no two shipped effects that it matches have
// the same condition, so the listing order never decides.
TEST_F(ShippedEffectsTest, NoTemplateMatchesTwoEffectsOfTheSameCondition)
{
    for (const char* nameTemplate : {"Basic.*", "Basic.*2\\.0", "DiffuseBumpLightReflection20"})
    {
        std::map<std::vector<std::string>, std::string> seen;
        // The pattern must match the whole name, so "Basic.*2\.0" accepts BasicDiffuseBump2.0 but
        // not BasicDiffuse.
        const std::regex pattern(nameTemplate);
        for (const ShippedEffect& shipped : kShipped)
        {
            if (!std::regex_match(shipped.name, pattern))
                continue;
            // Emplacing does not replace an entry, so on a clash the map still holds the earlier
            // effect and the message can name both. The sorted condition as key makes two orders
            // of the same maps count as equal.
            const auto inserted = seen.emplace(Sorted(shipped.condition), shipped.name);
            EXPECT_TRUE(inserted.second) << nameTemplate << ": " << shipped.name << " and " << inserted.first->second;
        }
    }
}

// The product sets these only when the selected effect has them.
TEST_F(ShippedEffectsTest, VariablesTheProductSetsAreConstantsOfTheirEffects)
{
    struct Row
    {
        std::vector<unsigned> slots;
        const char* nameTemplate;
        std::vector<const char*> variables;
    } rows[] = {
        {{MS_Diffuse, MS_Bump}, "Basic.*2\\.0", {"SpecularPower", "SpecularLevel"}},
        {{MS_Diffuse, MS_Bump, MS_Light}, "Basic.*2\\.0", {"SpecularPower", "SpecularLevel"}},
        {{MS_Diffuse, MS_Bump, MS_Environment}, "Basic.*2\\.0", {"SpecularPower", "SpecularLevel"}},
        {{MS_Diffuse, MS_Bump, MS_Light, MS_Projection}, "DiffuseBumpLightReflection20",
         {"MtlProperties", "ReflectionStrength"}},
    };
    for (const Row& row : rows)
    {
        // As in the selection test, map presence and the template are enough to reach the
        // technique.
        Material material;
        for (unsigned slot : row.slots)
            material.SetMapPresent(slot, true);
        material.SetEffectNameTemplate(row.nameTemplate);
        Technique* technique = material.GetTechnique();
        ASSERT_NE(technique, nullptr) << row.nameTemplate;
        for (const char* name : row.variables)
        {
            SCOPED_TRACE(material.GetEffect().GetName() + " " + name);
            EXPECT_TRUE(technique->IsVariableUsed(name));
            // Looks in the passes for a constant that holds the technique's own variable object,
            // not just one of the same name. A value set on that variable then reaches a pixel
            // shader; one pass that uses it is enough.
            bool constant = false;
            for (unsigned p = 0; p < technique->GetPassCount(); ++p)
                for (const auto& entry : technique->GetPass(p).GetPixelShaderConstants())
                    constant = constant || entry.variable == technique->GetVariable(name);
            EXPECT_TRUE(constant) << "a pixel-shader constant";
        }
    }
}

// --- Drawing --------------------------------------------------------------------------------

TEST_F(ShippedEffectsTest, EachEffectDrawsItsFixtureAsTheReferenceShows)
{
    // Up and to the left of the eye, between it and the square at distance 2, so the light falls
    // at a slant and a mirrored or flipped picture differs from the reference.
    UseLight(-0.8f, 0.8f, 0.5f);
    m_Manager->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(40, 40, 40));
    struct Row
    {
        const char* effect;
        const char* nameTemplate;
        std::vector<MapSpec> maps;
        const char* reference;
        // The two environment rows turn the square, by about 23 and 40 degrees, so that the
        // reflected directions move away from the viewing axis. The others face the eye.
        float turn;
    } rows[] = {
        {"BasicEmpty", "Basic.*", {}, "Images/ShippedEmpty.bmp", 0.0f},
        {"BasicDiffuse", "Basic.*", {{"Diffuse", "checker.bmp", 0}}, "Images/ShippedDiffuse.bmp", 0.0f},
        {"BasicDiffuseLight",
         "Basic.*",
         {{"Diffuse", "checker.bmp", 0}, {"Light", "light.bmp", 1}},
         "Images/ShippedDiffuseLight.bmp", 0.0f},
        {"BasicDiffuseEnvironment",
         "Basic.*",
         {{"Diffuse", "black.bmp", 0}, {"Environment", "sky.dds", 0}},
         "Images/ShippedDiffuseEnvironment.bmp", 0.4f},
        {"BasicDiffuseBump2.0",
         "Basic.*2\\.0",
         {{"Diffuse", "checker.bmp", 0}, {"Bump", "ridges.bmp", 1}},
         "Images/ShippedDiffuseBump.bmp", 0.0f},
        {"BasicDiffuseBumpLight2.0",
         "Basic.*2\\.0",
         {{"Diffuse", "checker.bmp", 0}, {"Bump", "ridges.bmp", 1}, {"Light", "light.bmp", 1}},
         "Images/ShippedDiffuseBumpLight.bmp", 0.0f},
        {"BasicDiffuseBumpEnvironment2.0",
         "Basic.*2\\.0",
         {{"Diffuse", "grey.bmp", 0}, {"Bump", "ridges.bmp", 1}, {"Environment", "sky.dds", 0}},
         "Images/ShippedDiffuseBumpEnvironment.bmp", 0.7f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.effect);
        std::unique_ptr<Material> material = MakeMaterial(row.nameTemplate, row.maps);
        ASSERT_NE(material->GetTechnique(), nullptr);
        // Checked before drawing, so a wrong selection is reported by name and not just as a
        // picture that differs.
        EXPECT_EQ(material->GetEffect().GetName(), row.effect);
        // Of these effects only those with a specular term have the two variables, and SetVector
        // fails on a variable that the technique does not use.
        if (material->GetTechnique()->IsVariableUsed("SpecularPower"))
        {
            SetVector(*material, "SpecularPower", 20, 20, 20, 20);
            SetVector(*material, "SpecularLevel", 0.7f, 0.7f, 0.7f, 0.7f);
        }
        m_Turn = row.turn;
        const D3DTest::Image image = Draw(*material);
        m_Turn = 0.0f;
        // Stops at an empty image before it is compared with the reference.
        ASSERT_EQ(image.width, kImageEdge);
        EXPECT_TRUE(D3DTest::MatchesReferenceImage(image, row.reference, kTolerance, kMaxDifferingPixels));
    }
}

TEST_F(ShippedEffectsTest, TwoSpecularPowersGiveVisiblyDifferentHighlights)
{
    // Light and eye share one point, so the highlight lies in the middle of the flat square.
    UseLight(0.0f, 0.0f, 0.0f);
    std::unique_ptr<Material> material =
        MakeMaterial("Basic.*2\\.0", {{"Diffuse", "grey.bmp", 0}, {"Bump", "flat.bmp", 0}});
    ASSERT_NE(material->GetTechnique(), nullptr);
    ASSERT_EQ(material->GetEffect().GetName(), "BasicDiffuseBump2.0");
    // Pixels brighter than the lit grey can be: the highlight's area.
    auto highlightArea = [](const D3DTest::Image& image)
    {
        size_t area = 0;
        for (D3DCOLOR c : image.pixels)
            area += ((c >> 8) & 0xFF) > 200 ? 1 : 0;
        return area;
    };
    // Set once and kept for both draws. Only the power changes between them, so a difference in
    // the pictures comes from it.
    SetVector(*material, "SpecularLevel", 1, 1, 1, 1);
    SetVector(*material, "SpecularPower", 8, 8, 8, 8);
    const D3DTest::Image broad = Draw(*material);
    SetVector(*material, "SpecularPower", 64, 64, 64, 64);
    const D3DTest::Image sharp = Draw(*material);
    ASSERT_EQ(broad.width, kImageEdge);
    ASSERT_EQ(sharp.width, kImageEdge);
    const size_t broadArea = highlightArea(broad), sharpArea = highlightArea(sharp);
    // Ruling out an area of 0 first keeps the comparison below meaningful, since 0 * 3 would be
    // exceeded by a single bright pixel.
    EXPECT_GT(sharpArea, 0u) << "a highlight at either power";
    EXPECT_GT(broadArea, sharpArea * 3) << "the lower power spreads it";
    // Both centred where the eye and the light look at the square.
    const D3DCOLOR centre = sharp.At(kImageEdge / 2, kImageEdge / 2);
    EXPECT_GT((centre >> 8) & 0xFF, 200u) << D3DTest::ColorText(centre);
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(broad, "Images/ShippedSpecularBroad.bmp", kTolerance,
                                               kMaxDifferingPixels));
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(sharp, "Images/ShippedSpecularSharp.bmp", kTolerance,
                                               kMaxDifferingPixels));
}

// The bump normals are taken in the tangent frame the mesh gives: a normal
// map tilted towards +u (the tangent, world +x here) lights the square more
// from a light on the +x side than from the same light on the -x side.
TEST_F(ShippedEffectsTest, BumpNormalsTurnTowardsTheLightInTheMeshTangentFrame)
{
    struct Row
    {
        const char* effect;
        std::vector<MapSpec> maps;
    } rows[] = {
        {"BasicDiffuseBump2.0", {{"Diffuse", "grey.bmp", 0}, {"Bump", "tilted.bmp", 0}}},
        {"BasicDiffuseBumpLight2.0", {{"Diffuse", "grey.bmp", 0}, {"Bump", "tilted.bmp", 0}, {"Light", "grey.bmp", 1}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.effect);
        std::unique_ptr<Material> material = MakeMaterial("Basic.*2\\.0", row.maps);
        ASSERT_NE(material->GetTechnique(), nullptr);
        ASSERT_EQ(material->GetEffect().GetName(), row.effect);
        SetVector(*material, "SpecularPower", 20, 20, 20, 20);
        // Without a specular part the mean shows the diffuse light alone, which is what the
        // normal's tilt changes.
        SetVector(*material, "SpecularLevel", 0, 0, 0, 0);
        // Seen from the square's centre at z = 2 this light lies along (0.83, 0, 0.55) in the
        // tangent frame. With the normal (0.6, 0, 0.8) that gives a cosine of about 0.94. From the
        // other side it is about -0.05, so the middle turns almost dark. If the frame were ignored
        // or mirrored, the margin of 20 levels would be lost.
        UseLight(1.5f, 0.0f, 1.0f);
        const double right = MeanGreen(Draw(*material));
        UseLight(-1.5f, 0.0f, 1.0f);
        const double left = MeanGreen(Draw(*material));
        EXPECT_GT(right, left + 20) << "right " << right << ", left " << left;
    }
}

// Without a light map no baked light stands in for the other lights: the bump
// effects light the surface with every light of the frame as the
// fixed-function lights light a plain diffuse map, the first light through
// the bump normal and the others per vertex. Attenuation, range, directional
// lights and the clamp of the sum at full light count as they do there;
// lights carry no ambient, which the fixed-function lights would add up and
// the bump effects take from the first light only.
TEST_F(ShippedEffectsTest, BumpWithoutLightMapIsLitByEveryLightAsFixedFunctionLightsLightIt)
{
    struct Lamp
    {
        D3DLIGHTTYPE type;
        D3DVECTOR at; // position, or the direction of a directional light
        // The level is used for red, green and blue alike. The constant and quadratic parts go
        // into the light's attenuation; the linear part stays 0.
        float level, range, constant, quadratic;
    };
    // Beyond the square at z = 2, so it lights the side turned away from the eye. As the first
    // light it leaves the bump normal dark, and light seen in its rows must come from the others.
    const Lamp behind = {D3DLIGHT_POINT, {0, 0, 8}, 1.0f, 100, 1, 0};
    const Lamp front = {D3DLIGHT_POINT, {0, 0, -20}, 0.6f, 100, 1, 0};
    // The square's centre is 22 units away, so the factor there is 1 / (1 + 0.002 * 484), about
    // 0.51.
    const Lamp frontFaded = {D3DLIGHT_POINT, {0, 0, -20}, 1.0f, 100, 1, 0.002f};
    // Its range of 10 ends before the square, 22 units away, so it must add nothing.
    const Lamp frontOutOfRange = {D3DLIGHT_POINT, {0, 0, -20}, 1.0f, 10, 1, 0};
    const Lamp side = {D3DLIGHT_POINT, {-20, 5, -10}, 0.3f, 100, 1, 0};
    // Shines along +z and sideways; it meets the square's normal at a cosine of 0.8, which gives
    // 0.5 * 0.8 = 0.4 of full light.
    const Lamp moon = {D3DLIGHT_DIRECTIONAL, {0.6f, 0, 0.8f}, 0.5f, 0, 0, 0};
    struct Row
    {
        const char* what;
        std::vector<Lamp> lamps;
        bool lit;
    } rows[] = {
        {"the first light behind alone", {behind}, false},
        {"a point light in front of the first", {behind, front}, true},
        {"a directional light", {behind, moon}, true},
        {"a point light out of its range", {behind, frontOutOfRange}, false},
        {"the first light in front, attenuated", {frontFaded}, true},
        {"four lights", {frontFaded, moon, side, frontOutOfRange}, true},
    };
    m_Manager->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(40, 40, 40));
    // The fixed-function material is the measure for the bump material. Both have the same grey
    // diffuse map, and the flat normal map bends nothing, so the two pictures should agree.
    std::unique_ptr<Material> fixed = MakeMaterial("Basic.*", {{"Diffuse", "grey.bmp", 0}});
    std::unique_ptr<Material> bump = MakeMaterial("Basic.*2\\.0", {{"Diffuse", "grey.bmp", 0}, {"Bump", "flat.bmp", 0}});
    ASSERT_NE(fixed->GetTechnique(), nullptr);
    ASSERT_NE(bump->GetTechnique(), nullptr);
    ASSERT_EQ(fixed->GetEffect().GetName(), "BasicDiffuse");
    ASSERT_EQ(bump->GetEffect().GetName(), "BasicDiffuseBump2.0");
    SetVector(*bump, "SpecularPower", 20, 20, 20, 20);
    // The highlight is switched off because the comparison is about diffuse light.
    SetVector(*bump, "SpecularLevel", 0, 0, 0, 0);
    // The brightest unlit row so far. The first row of the table must be an unlit one, so that
    // there is a level to measure the lit rows against.
    double dark = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // All slots are switched off first, as the row before may have used more of them than this
        // one.
        for (DWORD slot = 0; slot < CDeviceManager::LightCount; ++slot)
            m_Manager->LightEnable(slot, FALSE);
        // Lamps fill the slots from 0 without a gap, because DeviceSlotLights stops at the first
        // disabled slot. The first lamp of a row is thus the one that goes through the bump
        // normal.
        for (size_t i = 0; i < row.lamps.size(); ++i)
        {
            const Lamp& lamp = row.lamps[i];
            // Ambient and specular stay 0, so only the diffuse part of each light is compared.
            D3DLIGHT9 light = {};
            light.Type = lamp.type;
            light.Diffuse = D3DCOLORVALUE{lamp.level, lamp.level, lamp.level, 1};
            (lamp.type == D3DLIGHT_DIRECTIONAL ? light.Direction : light.Position) = lamp.at;
            light.Range = lamp.range;
            light.Attenuation0 = lamp.constant;
            light.Attenuation2 = lamp.quadratic;
            m_Manager->SetLight(static_cast<DWORD>(i), &light);
            m_Manager->LightEnable(static_cast<DWORD>(i), TRUE);
        }
        const double expected = MeanGreen(Draw(*fixed));
        const double drawn = MeanGreen(Draw(*bump));
        // Four levels leave room for rounding. The check on the expected value below keeps the row
        // from passing with two pictures that agree but are both dark.
        EXPECT_NEAR(drawn, expected, 4.0);
        if (!row.lit)
            dark = std::max(dark, expected);
        else
            EXPECT_GT(expected, dark + 30) << "the row lights the square";
    }
}

// The ps.1.1 generator, which no shipped effect uses, drawn by a fixture
// effect after the generated vertex shader: its bump normals turn towards
// the light as the shipped effects' do, and the power that the material's
// SpecularPow chooses narrows the highlight.
TEST_F(ShippedEffectsTest, GeneratedPixelShader11DrawsAfterTheGeneratedVertexShader)
{
    // The template matches the fixture effect, which no product template selects; its maps include
    // a light map, so the generator's variant with three samples is drawn.
    std::unique_ptr<Material> tilted =
        MakeMaterial("Fixture.*", {{"Diffuse", "grey.bmp", 0}, {"Bump", "tilted.bmp", 0}, {"Light", "grey.bmp", 1}});
    ASSERT_NE(tilted->GetTechnique(), nullptr);
    ASSERT_EQ(tilted->GetEffect().GetName(), "FixtureBumpPS11");
    // Leaves the diffuse light alone, as in the tangent frame test, whose two light positions and
    // margin are used again here.
    SetVector(*tilted, "SpecularLevel", 0, 0, 0, 0);
    UseLight(1.5f, 0.0f, 1.0f);
    const double right = MeanGreen(Draw(*tilted));
    UseLight(-1.5f, 0.0f, 1.0f);
    const double left = MeanGreen(Draw(*tilted));
    EXPECT_GT(right, left + 20) << "right " << right << ", left " << left;

    std::unique_ptr<Material> flat =
        MakeMaterial("Fixture.*", {{"Diffuse", "grey.bmp", 0}, {"Bump", "flat.bmp", 0}, {"Light", "grey.bmp", 1}});
    // From the place of the eye the highlight falls in the middle of the square, inside the area
    // that MeanGreen averages.
    UseLight(0.0f, 0.0f, 0.0f);
    double mean[2] = {};
    // The two ends of the range that the generator accepts, so the texts differ and neither value
    // is clamped.
    const int powers[2] = {4, 8};
    for (int i = 0; i < 2; ++i)
    {
        // This value steers the generator, so the technique is asked for again after the change,
        // and the specular level is set on the technique that comes back.
        flat->SetVariable("SpecularPow", powers[i]);
        ASSERT_NE(flat->GetTechnique(), nullptr);
        SetVector(*flat, "SpecularLevel", 1, 1, 1, 1);
        mean[i] = MeanGreen(Draw(*flat));
    }
    // A narrower highlight brightens fewer pixels, so the mean falls as the power rises.
    EXPECT_GT(mean[0], mean[1] + 10) << "power 4: " << mean[0] << ", power 8: " << mean[1];
}

// The mirror image was drawn with the projection scaled by (0.9, 0.9, 1) by
// a camera in mirror mode, which turns the picture upside down: a pixel at
// screen position (x, y) from the centre must show the texel at 0.9 (x, -y).
// With full reflection strength and a flat bump map the table shows the
// Projection texture alone.
TEST_F(ShippedEffectsTest, TableShowsItsProjectionTextureAtTheScaledScreenPosition)
{
    std::unique_ptr<Material> material = MakeMaterial(
        "DiffuseBumpLightReflection20",
        {{"Diffuse", "checker.bmp", 0}, {"Bump", "flat.bmp", 0}, {"Light", "light.bmp", 1}});
    // MakeMaterial is given no Projection map. The texture is made on the device, added to the
    // slot and marked present by hand, as for a picture rendered at run time.
    IDirect3DTexture9* projection = nullptr;
    const std::vector<uint8_t> grid = ProjectionGrid();
    // One level and no filtering at load keep the texels at the exact cell colours that the probes
    // expect.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, grid.data(), static_cast<UINT>(grid.size()),
                                                  kProjectionEdge, kProjectionEdge, 1, 0, D3DFMT_X8R8G8B8,
                                                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr,
                                                  nullptr, &projection),
              D3D_OK);
    // Adopts the reference from the creation and keeps it until the end of the test, so the
    // texture is alive during the draw.
    ComPtr<IDirect3DTexture9> projectionTexture(projection);
    material->GetMap(MS_Projection)->AddTexture(projection);
    // Must come before the technique is asked for, because the effect's condition includes the
    // Projection map.
    material->SetMapPresent(MS_Projection, true);
    ASSERT_NE(material->GetTechnique(), nullptr);
    ASSERT_EQ(material->GetEffect().GetName(), "DiffuseBumpLightReflection20");
    SetVector(*material, "MtlProperties", 45, 0, 1, 3);
    SetVector(*material, "ReflectionStrength", 1, 1, 1, 1);

    // Under identity transforms the square fills the target, so a pixel's screen position follows
    // from its coordinates alone.
    const D3DTest::Image image = Draw(*material, true);
    ASSERT_EQ(image.width, kImageEdge);
    size_t probes = 0;
    for (UINT y = 0; y < kImageEdge; y += 5)
    {
        for (UINT x = 0; x < kImageEdge; x += 5)
        {
            // The centre of the pixel on a scale from -1 to 1, with y pointing up.
            const float ndcX = (x + 0.5f) / kImageEdge * 2 - 1, ndcY = 1 - (y + 0.5f) / kImageEdge * 2;
            // 0.45 is half of the scale 0.9. An upright picture would need a minus sign before
            // ndcY; here it is a plus because the mirror image is upside down. Pixel (55, 0) in
            // the top row gives u = 0.570 and v = 0.945, thus cell (4, 7) from the bottom of the
            // grid and the colour (144, 240, 128).
            const float u = 0.45f * ndcX + 0.5f, v = 0.45f * ndcY + 0.5f;
            const float cellU = u * kProjectionEdge / 8, cellV = v * kProjectionEdge / 8;
            // Away from the cell edges, where filtering blends two cells.
            const float edgeU = cellU - std::floor(cellU), edgeV = cellV - std::floor(cellV);
            // A margin of 0.2 cells is 1.6 texels, more than the half texel over which linear
            // filtering reaches across an edge.
            if (edgeU < 0.2f || edgeU > 0.8f || edgeV < 0.2f || edgeV > 0.8f)
                continue;
            ++probes;
            const D3DCOLOR expected = ProjectionCell(static_cast<int>(cellU), static_cast<int>(cellV));
            EXPECT_TRUE(D3DTest::ColorsNear(image.At(x, y), expected, 4))
                << "at " << x << "," << y << ": " << D3DTest::ColorText(image.At(x, y)) << " instead of "
                << D3DTest::ColorText(expected);
        }
    }
    // There are 20 x 20 candidates, and most may be skipped by the margin. The lower limit keeps
    // the test from passing with hardly a pixel compared.
    EXPECT_GE(probes, 50u);
}

// Unlike the test before it, this one draws the square in perspective, with ridged normals and
// weak reflection, so the diffuse, bump, light and projection maps all take part in the picture.
TEST_F(ShippedEffectsTest, TableDrawsItsFixtureAsTheReferenceShows)
{
    UseLight(-0.8f, 0.8f, 0.5f);
    std::unique_ptr<Material> material = MakeMaterial(
        "DiffuseBumpLightReflection20",
        {{"Diffuse", "checker.bmp", 0}, {"Bump", "ridges.bmp", 1}, {"Light", "light.bmp", 1}});
    IDirect3DTexture9* projection = nullptr;
    const std::vector<uint8_t> grid = ProjectionGrid();
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, grid.data(), static_cast<UINT>(grid.size()),
                                                  kProjectionEdge, kProjectionEdge, 1, 0, D3DFMT_X8R8G8B8,
                                                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr,
                                                  nullptr, &projection),
              D3D_OK);
    ComPtr<IDirect3DTexture9> projectionTexture(projection);
    material->GetMap(MS_Projection)->AddTexture(projection);
    // The slot is marked before the technique is requested, or the effect's condition would not be
    // met.
    material->SetMapPresent(MS_Projection, true);
    ASSERT_NE(material->GetTechnique(), nullptr);
    // The shipped tuning values.
    SetVector(*material, "MtlProperties", 45, 0.1f, 1, 3);
    // At a fifth of the full strength the other maps show beside the reflection.
    SetVector(*material, "ReflectionStrength", 0.2f, 0.2f, 0.2f, 0.2f);
    const D3DTest::Image image = Draw(*material);
    ASSERT_EQ(image.width, kImageEdge);
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(image, "Images/ShippedTable.bmp", kTolerance, kMaxDifferingPixels));
}

// With a vertex shader bound the device blends by the shader's fog output
// alone; the shipped shaders write it, so exp2 vertex fog at the shipped
// density leaves the near surfaces as they are drawn without fog, never the
// fog colour.
TEST_F(ShippedEffectsTest, VertexShaderEffectsStayUnfoggedUnderTheShippedVertexFog)
{
    UseLight(-0.8f, 0.8f, 0.5f);
    m_Manager->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(40, 40, 40));
    // Magenta stands well apart from the colours of the fixtures, so a fogged surface is not
    // mistaken for a lit one.
    const D3DCOLOR fogColour = D3DCOLOR_XRGB(255, 0, 255);
    struct Row
    {
        const char* effect;
        const char* nameTemplate;
        std::vector<MapSpec> maps;
        // Set for the table, whose Projection texture has to be made and added by hand before its
        // effect can be selected.
        bool projection;
    } rows[] = {
        {"BasicDiffuseBump2.0", "Basic.*2\\.0", {{"Diffuse", "checker.bmp", 0}, {"Bump", "ridges.bmp", 1}}, false},
        {"BasicDiffuseBumpLight2.0",
         "Basic.*2\\.0",
         {{"Diffuse", "checker.bmp", 0}, {"Bump", "ridges.bmp", 1}, {"Light", "light.bmp", 1}}, false},
        {"BasicDiffuseBumpEnvironment2.0",
         "Basic.*2\\.0",
         {{"Diffuse", "grey.bmp", 0}, {"Bump", "ridges.bmp", 1}, {"Environment", "sky.dds", 0}}, false},
        {"DiffuseBumpLightReflection20",
         "DiffuseBumpLightReflection20",
         {{"Diffuse", "checker.bmp", 0}, {"Bump", "ridges.bmp", 1}, {"Light", "light.bmp", 1}}, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.effect);
        std::unique_ptr<Material> material = MakeMaterial(row.nameTemplate, row.maps);
        // Declared outside the branch so that the texture outlives both draws of the row; it stays
        // empty for the other effects.
        ComPtr<IDirect3DTexture9> projectionTexture;
        if (row.projection)
        {
            IDirect3DTexture9* projection = nullptr;
            const std::vector<uint8_t> grid = ProjectionGrid();
            ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, grid.data(), static_cast<UINT>(grid.size()),
                                                          kProjectionEdge, kProjectionEdge, 1, 0, D3DFMT_X8R8G8B8,
                                                          D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                                          nullptr, nullptr, &projection),
                      D3D_OK);
            projectionTexture.reset(projection);
            material->GetMap(MS_Projection)->AddTexture(projection);
            material->SetMapPresent(MS_Projection, true);
        }
        ASSERT_NE(material->GetTechnique(), nullptr);
        ASSERT_EQ(material->GetEffect().GetName(), row.effect);
        // The bump effects and the table have different variables, and SetVector fails on one that
        // is not used, so each group is asked for first.
        if (material->GetTechnique()->IsVariableUsed("SpecularPower"))
        {
            SetVector(*material, "SpecularPower", 20, 20, 20, 20);
            SetVector(*material, "SpecularLevel", 0.7f, 0.7f, 0.7f, 0.7f);
        }
        if (material->GetTechnique()->IsVariableUsed("MtlProperties"))
        {
            SetVector(*material, "MtlProperties", 45, 0.1f, 1, 3);
            SetVector(*material, "ReflectionStrength", 0.2f, 0.2f, 0.2f, 0.2f);
        }
        // The picture without fog comes first and is the measure for the second one, drawn with
        // the same material, light and geometry.
        m_Manager->SetRenderState(D3DRS_FOGENABLE, FALSE);
        const D3DTest::Image plain = Draw(*material);

        // The scene player's fog states at the shipped tuning.
        const float density = 0.000002f;
        // At distance 2 the exponent of exp2 fog is (0.000002 * 2) squared, about 1.6e-11, so the
        // fog factor is 1 for all practical purposes. A difference between the two pictures thus
        // means a wrong fog output and not real fog.
        m_Manager->SetRenderState(D3DRS_FOGENABLE, TRUE);
        m_Manager->SetRenderState(D3DRS_FOGCOLOR, fogColour);
        m_Manager->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        m_Manager->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
        DWORD densityBits = 0;
        // The render state takes the float's bit pattern; a plain conversion to an integer would
        // turn the density into 0.
        memcpy(&densityBits, &density, sizeof densityBits);
        m_Manager->SetRenderState(D3DRS_FOGDENSITY, densityBits);
        const D3DTest::Image fogged = Draw(*material);
        // Switched off again so that the next row starts without fog.
        m_Manager->SetRenderState(D3DRS_FOGENABLE, FALSE);

        ASSERT_EQ(plain.width, kImageEdge);
        ASSERT_EQ(fogged.width, kImageEdge);
        const D3DCOLOR centre = fogged.At(kImageEdge / 2, kImageEdge / 2);
        // A wide tolerance of 40 catches a centre that is mostly fog colour and names that failure
        // on its own, before the pixel count below.
        EXPECT_FALSE(D3DTest::ColorsNear(centre, fogColour, 40)) << D3DTest::ColorText(centre);
        size_t differing = 0;
        // All pixels are compared, background included, and not one may differ by more than 3.
        // This is stricter than the reference images, as both pictures come from the same device.
        for (UINT y = 0; y < kImageEdge; ++y)
            for (UINT x = 0; x < kImageEdge; ++x)
                differing += D3DTest::ColorsNear(fogged.At(x, y), plain.At(x, y), 3) ? 0 : 1;
        EXPECT_EQ(differing, 0u) << "centre " << D3DTest::ColorText(centre) << " instead of "
                                 << D3DTest::ColorText(plain.At(kImageEdge / 2, kImageEdge / 2));
    }
}
