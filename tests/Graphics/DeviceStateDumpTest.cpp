// Device-state dump on the real device: the text files' contents, the texture
// pictures per stage, level and cube face, and the naming tables.
#include "Engine/Graphics/DeviceStateDump.h"

#include "Engine/Graphics/DeviceManager.h"

#include "support/D3DTestDevice.h"
#include "support/TestPaths.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Runs the device-state dump against a real Direct3D 9 device and checks what lands on disk. The
// fixture hands its device to the manager singleton, because DumpDeviceState itself takes only a
// folder; the device tests dump into scratch folders and read the result back through the small
// file helpers here. Text files are checked by line position, so the order and number of dumped
// lines are fixed by these tests. The last test needs no device and checks the name and value
// functions from a table.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path.c_str());
    std::string line;
    while (std::getline(in, line))
    {
        // A carriage return stays in the line when the stream has not translated the line end. The
        // empty check comes first because back() on an empty string is undefined.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// True for folders as well as files, which is how the uncreatable folder is checked.
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every BMP picture in the folder.
std::vector<std::string> Pictures(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*.bmp").c_str(), &data);
    // Nothing matched, so a folder without pictures gives an empty list instead of an error.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    // The listing order depends on the file system, so the names are sorted; the expected lists
    // are sorted the same way before the comparison.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// Starts each test with eight empty texture stages and no shaders, and owns the resources a test
// puts in m_Resources.
class DeviceStateDumpTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        for (DWORD stage = 0; stage < 8; ++stage)
            m_Device->SetTexture(stage, nullptr);
        m_Device->SetVertexShader(nullptr);
        m_Device->SetPixelShader(nullptr);
    }
    void TearDown() override
    {
        if (!m_Device)
            return;
        // Unbinding comes before the releases below, so the device gives up its own references
        // first.
        for (DWORD stage = 0; stage < 8; ++stage)
            m_Device->SetTexture(stage, nullptr);
        for (IUnknown* r : m_Resources)
            r->Release();
    }
    // The fixture keeps ownership and releases the texture in TearDown, so a caller must not
    // release it.
    IDirect3DTexture9* MakeTexture(UINT size, UINT levels)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTexture(m_Device, size, size, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
                  D3D_OK);
        m_Resources.push_back(texture);
        return texture;
    }
    std::vector<IUnknown*> m_Resources;
};

TEST_F(DeviceStateDumpTest, TextFilesHoldTheDeviceStatesTransformsMaterialAndShaders)
{
    // The mask 3 (planes 0 and 1) is expected as True rather than as a number, and so is the
    // colour mask 0x0F on the next line.
    m_Device->SetRenderState(D3DRS_CLIPPLANEENABLE, 3);
    m_Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x0F);
    m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
    m_Device->SetRenderState(D3DRS_FOGSTART, 0x3FC00000); // 1.5f
    m_Device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // Argument 2 combined with the modifier 0x20 gives 0x22, a value without a name, so the text
    // after the equals sign is expected to be empty.
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);

    D3DMATERIAL9 material = {};
    material.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    material.Power = 8.0f;
    m_Device->SetMaterial(&material);

    CDeviceManager* manager = CDeviceManager::Instance();
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    manager->SetTransform(D3DTS_WORLD, &world);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 10.0f, 1000.0f);
    // Set before the projection, so that the bias is in force when the manager receives that
    // matrix.
    manager->SetNearPlaneBias(0.5f);
    manager->SetTransform(D3DTS_PROJECTION, &projection);

    const std::string folder = TestPaths::Scratch("dump_text") + "\\Object_Mesh00_Pass00";
    DumpDeviceState(folder);
    // The manager is a singleton and outlives this test, so the bias is taken back.
    manager->SetNearPlaneBias(0.0f);

    const std::vector<std::string> states = ReadLines(folder + "\\RenderStates.txt");
    // One line per state. Stopping here on a wrong count keeps the fixed indexes below, up to 68,
    // inside the vector.
    ASSERT_EQ(states.size(), 69u);
    EXPECT_EQ(states[0], "ZEnable = True");
    EXPECT_EQ(states[6], "SrcBlend = InvSrcAlpha");
    EXPECT_EQ(states[10], "AlphaRef = 0x00000080");
    EXPECT_EQ(states[18], "FogStart = 1.500000");
    // Only the name is compared, since this test sets no depth bias value of its own.
    EXPECT_EQ(states[21].substr(0, 12), "DepthBias = ");
    EXPECT_EQ(states[52], "ClipPlaneEnable = True");
    EXPECT_EQ(states[66], "ColorWriteEnable = True");
    EXPECT_EQ(states[68], "BlendOp = Add");

    const std::vector<std::string> stages = ReadLines(folder + "\\TextureStageStates.txt");
    // Each stage takes 18 lines, a heading and 17 states, so stage 1 begins at index 18 and index
    // 17 is the last state of stage 0.
    ASSERT_EQ(stages.size(), 8u * 18u);
    EXPECT_EQ(stages[0], "Stage: 0");
    EXPECT_EQ(stages[2], "\tColorArg1 = ");
    EXPECT_EQ(stages[18], "Stage: 1");
    EXPECT_EQ(stages[19], "\tColorOp = DotProduct3");
    // The test never sets this one: by default a stage uses the coordinate set with its own
    // number.
    EXPECT_EQ(stages[18 + 11], "\tTexcoordIndex = 0x00000001");
    EXPECT_EQ(stages[17], "\tResultArg = Current");

    const std::vector<std::string> matrices = ReadLines(folder + "\\Matrices.txt");
    // Eleven matrices of a heading and four rows each: world, view, projection and eight texture
    // matrices. Texture 7 therefore starts at 15 + 7 * 5 = 50, and the world translation is in the
    // fourth row, at index 4.
    ASSERT_EQ(matrices.size(), 11u * 5u);
    EXPECT_EQ(matrices[0], "World:");
    EXPECT_EQ(matrices[4], "1.000000 2.000000 3.000000 1.000000 ");
    EXPECT_EQ(matrices[5], "View:");
    EXPECT_EQ(matrices[10], "Projections:");
    // The matrix handed to the manager, not the biased one on the device.
    char text[128];
    snprintf(text, sizeof text, "%f %f %f %f ", projection._31, projection._32, projection._33, projection._34);
    EXPECT_EQ(matrices[13], text);
    EXPECT_EQ(matrices[15], "Texture00:");
    EXPECT_EQ(matrices[50], "Texture07:");

    const std::vector<std::string> materialLines = ReadLines(folder + "\\Material.txt");
    ASSERT_EQ(materialLines.size(), 5u);
    EXPECT_EQ(materialLines[1], "Diffuse: R:0.250000 G:0.500000 B:0.750000 A:1.000000");
    EXPECT_EQ(materialLines[4], "Power: 8.000000");

    const std::vector<std::string> shaders = ReadLines(folder + "\\Shaders.txt");
    ASSERT_EQ(shaders.size(), 2u);
    // No shader bound: a null address, in whatever digit count the platform prints.
    ASSERT_EQ(shaders[0].substr(0, 16), "VertexShader: 0x");
    // Parsing starts after the 16 characters of the prefix, so 8 and 16 zero digits both give 0.
    EXPECT_EQ(std::strtoull(shaders[0].c_str() + 16, nullptr, 16), 0u) << shaders[0];
    ASSERT_EQ(shaders[1].substr(0, 15), "PixelShader: 0x");
    EXPECT_EQ(std::strtoull(shaders[1].c_str() + 15, nullptr, 16), 0u) << shaders[1];

    // Puts the changed render and stage states back to their Direct3D defaults. The colour mask
    // was set to its default, 0x0F, and needs no reset.
    m_Device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_Device->SetRenderState(D3DRS_FOGSTART, 0);
    m_Device->SetRenderState(D3DRS_ALPHAREF, 0);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

TEST_F(DeviceStateDumpTest, PicturesCoverEveryLevelAndFaceUpToTheFirstEmptyStage)
{
    // Nine levels are the full chain of a 256 texture: 256, 128 and so on down to 1.
    IDirect3DTexture9* texture = MakeTexture(256, 9);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(m_Device, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    m_Resources.push_back(cube);

    // Stages 0 and 2 bound, stage 1 empty: only stage 0 is written.
    m_Device->SetTexture(0, texture);
    m_Device->SetTexture(2, cube);
    const std::string gap = TestPaths::Scratch("dump_gap") + "\\gap";
    DumpDeviceState(gap);
    std::vector<std::string> expected;
    for (int level = 0; level < 9; ++level)
        expected.push_back("Texture_0_" + std::to_string(level) + ".bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Pictures(gap), expected);

    // With stage 1 filled, the one-level cube maps on stages 1 and 2 write six faces each.
    m_Device->SetTexture(1, cube);
    const std::string full = TestPaths::Scratch("dump_cube") + "\\cube";
    DumpDeviceState(full);
    // Adds 2 stages * 6 faces = 12 names to the nine of stage 0, which makes 21 pictures.
    for (const char* stage : {"1", "2"})
        for (const char* face : {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"})
            expected.push_back(std::string("Texture_") + stage + "_" + face + "_0.bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Pictures(full), expected);

    // The pictures are real BMP files of the level's size.
    D3DXIMAGE_INFO info;
    // The name gives stage 0, level 1, so the edge is 256 / 2 = 128.
    ASSERT_EQ(D3DXGetImageInfoFromFileA((full + "\\Texture_0_1.bmp").c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(info.Width, 128u);
    EXPECT_EQ(info.Height, 128u);
}

TEST_F(DeviceStateDumpTest, AnExistingFolderIsReusedAndAnUncreatableOneWritesNothing)
{
    const std::string folder = TestPaths::Scratch("dump_again");
    DumpDeviceState(folder);
    EXPECT_TRUE(Exists(folder + "\\RenderStates.txt"));
    EXPECT_TRUE(Exists(folder + "\\Shaders.txt"));

    // Two folder levels are missing, and the inner one cannot be made without its parent. If the
    // folder is absent, no file can have been written into it.
    const std::string deep = TestPaths::Scratch("dump_deep") + "\\missing\\deeper";
    DumpDeviceState(deep);
    EXPECT_FALSE(Exists(deep));
}

TEST(DeviceStateDumpNames, NamesAndValueTexts)
{
    struct Case
    {
        // Chooses which pair of functions the row is checked against, as render states and stage
        // states have separate numberings.
        bool renderState;
        DWORD state;
        DWORD value;
        const char* name;
        const char* text;
    };
    // Names must match letter for letter. A known state with an unnamed value gives an empty text,
    // while an unknown state gives its number in the name. Float states pass their bits:
    // 0x3F800000 is 1.0 and 0x3F000000 is 0.5. Flags are not split up, so Projected has a name
    // alone but not together with Count3.
    const Case cases[] = {
        {true, D3DRS_ZENABLE, 0, "ZEnable", "False"},
        {true, D3DRS_FILLMODE, 2, "FillMode", "WireFrame"},
        {true, D3DRS_FILLMODE, 7, "FillMode", ""},
        {true, D3DRS_CULLMODE, 3, "CullMode", "Back"},
        {true, D3DRS_FOGTABLEMODE, 0, "FogTableMode", "None"},
        {true, D3DRS_STENCILZFAIL, 8, "StencilZFail", "Decr"},
        {true, D3DRS_VERTEXBLEND, 256, "VertexBlend", "0Weights"},
        {true, D3DRS_VERTEXBLEND, 255, "VertexBlend", "Tweening"},
        {true, D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MustisampleMask", "0xffffffff"},
        {true, D3DRS_DEPTHBIAS, 0, "DepthBias", "0x00000000"},
        {true, D3DRS_POINTSIZE, 0x3F800000, "PointSize", "1.000000"},
        {true, D3DRS_EMISSIVEMATERIALSOURCE, 2, "EmissiveMaterialSource", "Specular"},
        {true, D3DRS_SCISSORTESTENABLE, 1, "Undefined: 174", ""},
        {false, D3DTSS_ALPHAOP, 26, "AlphaOp", "Lerp"},
        {false, D3DTSS_COLORARG2, D3DTA_TEXTURE | D3DTA_COMPLEMENT, "ColorArg2", ""},
        {false, D3DTSS_RESULTARG, D3DTA_TEMP, "ResultArg", "Temp"},
        {false, D3DTSS_BUMPENVLOFFSET, 0x3F000000, "BumpenvLoffSet", "0.500000"},
        {false, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED, "TextureTransformFlags", "Projected"},
        {false, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, "TextureTransformFlags", ""},
        {false, D3DTSS_TEXCOORDINDEX, 0x10001, "TexcoordIndex", "0x00010001"},
        {false, 25, 0, "Undefined: 25", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.renderState)
        {
            EXPECT_EQ(GetDumpRenderStateName(c.state), c.name);
            EXPECT_EQ(GetDumpRenderStateValue(c.state, c.value), c.text);
        }
        else
        {
            EXPECT_EQ(GetDumpTextureStageStateName(c.state), c.name);
            EXPECT_EQ(GetDumpTextureStageStateValue(c.state, c.value), c.text);
        }
    }
}
