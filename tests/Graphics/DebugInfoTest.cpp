// The debug overlay: the shapes it queues, the frame reset, its console,
// its font, and what its drawing puts on the render target.
#include "Engine/Graphics/DebugInfo.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>

#include "support/FontTestData.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

using namespace FontTestData;

namespace
{
// Checks the debug overlay through what it leaves behind: the vertex and index lists, the console
// strings, the log and the pixels on the render target. The fixture hands the device to the
// process-wide CDeviceManager and then builds a fresh CDebugInfo, so queues start empty while
// device states are shared. The shape tests stay on the CPU and look vertices up by position,
// which pins the order in which a shape emits its lines and triangles. The drawing tests clear the
// target, draw between BeginScene and EndScene, and read pixels back only after that.
const D3DXVECTOR4 kRed(1, 0, 0, 1);
const D3DXVECTOR4 kGreen(0, 1, 0, 1);

// Drops the colour so that a vertex can be compared as a position. The index is not checked, so
// enough geometry must have been queued before the call.
D3DXVECTOR3 VertexAt(const SimpleMesh& mesh, size_t i)
{
    const SimpleMesh::TVertex& v = mesh.m_Vertices[i];
    return D3DXVECTOR3(v.x, v.y, v.z);
}

// Absolute tolerance per component, since normalised directions and rotations carry rounding
// error. A failure is reported here, not at the calling line.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}
} // namespace

class DebugInfoTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        // The font files are looked up in the current folder while CDebugInfo is constructed, so
        // the folder has to be switched before the object is made.
        CurrentFolder folder(FontDir());
        m_Info = new CDebugInfo();
    }
    void TearDown() override { delete m_Info; }
    CDebugInfo* m_Info = nullptr;
};

TEST_F(DebugInfoTest, LinesGetRunningIndicesUntilTheFrameReset)
{
    m_Info->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR4(1, 0.5f, 0, 0.25f));
    m_Info->AddLine(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 1, 0), kRed);
    EXPECT_EQ(m_Info->GetLines().m_Indices, (std::vector<DWORD>{0, 1, 2, 3}));
    ASSERT_EQ(m_Info->GetLines().m_Vertices.size(), 4u);
    // Packed as ARGB and rounded to nearest: alpha 0.25 * 255 = 63.75 gives 0x40 and green 0.5 *
    // 255 = 127.5 gives 0x80. Truncation would give 0x3F and 0x7F.
    EXPECT_EQ(m_Info->GetLines().m_Vertices[0].color, 0x40FF8000u);
    // One console line and one queued text, so that the reset below has something to clear in each
    // queue.
    m_Info->PrintToConsole("x=%d", 5);
    m_Info->DrawText(1, 1, "queued", kRed, false);

    m_Info->BeginFrame();
    EXPECT_TRUE(m_Info->GetLines().m_Vertices.empty());
    EXPECT_TRUE(m_Info->GetConsoleLines().empty());
    EXPECT_EQ(m_Info->GetQueuedText().GetTotalCharacters(), 0u);
    m_Info->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), kRed);
    // The numbering restarts together with the vertices; indices that ran on from 4 would point
    // past the two vertices now in the list.
    EXPECT_EQ(m_Info->GetLines().m_Indices, (std::vector<DWORD>{0, 1}));
}

TEST_F(DebugInfoTest, ShapesAreBuiltFromTheirLinesAndTriangles)
{
    m_Info->AddArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 5), kRed);
    const SimpleMesh& tris = m_Info->GetTriangles();
    // Six triangles of three vertices each.
    ASSERT_EQ(tris.m_Vertices.size(), 18u);
    ExpectNear(VertexAt(tris, 2), D3DXVECTOR3(0, 0, 6)); // head tip one unit past "to"
    // Straight up, the perpendicular comes from Y: u = normalised(d x Y) = (-1, 0, 0).
    ExpectNear(VertexAt(tris, 0), D3DXVECTOR3(0.5f, 0, 5));
    // The shaft starts at "from", 0.1 off the axis on the same side as the head corner, which is
    // 0.5 off: both lie at -u.
    ExpectNear(VertexAt(tris, 6), D3DXVECTOR3(0.099999994f, 0, 0));

    m_Info->AddCircle(2.0f, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(0, 0, 1), kRed);
    const SimpleMesh& lines = m_Info->GetLines();
    // Forty segments with two vertices each; points are not shared between neighbouring segments.
    ASSERT_EQ(lines.m_Vertices.size(), 80u);
    ExpectNear(VertexAt(lines, 0), D3DXVECTOR3(-1, 1, 1));  // centre + r u, u = (-1, 0, 0)
    ExpectNear(VertexAt(lines, 79), D3DXVECTOR3(-1, 1, 1)); // closed after 40 steps
    for (size_t i = 0; i < lines.m_Vertices.size(); ++i)
        EXPECT_NEAR(lines.m_Vertices[i].z, 1.0f, 1e-6f);

    // The lambdas queue nothing until they are called in the loop. The axis circles make 3 * 40 =
    // 120 lines.
    struct Case
    {
        const char* shape;
        std::function<void()> add;
        size_t lines;
    } cases[] = {
        {"axis circles", [&] { m_Info->AddAxisCircles(1, D3DXVECTOR3(0, 0, 0), kRed); }, 120},
        {"diamond", [&] { m_Info->AddDiamond(2, D3DXVECTOR3(0, 0, 0), kRed); }, 12},
        {"box",
         [&]
         {
             D3DXMATRIX m;
             D3DXMatrixIdentity(&m);
             m_Info->AddOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), m, kRed);
         },
         12},
        {"marker", [&] { m_Info->AddMarker(D3DXVECTOR3(0, 0, 0), kRed); }, 41},
    };
    for (const Case& c : cases)
    {
        // Empties the lists first; otherwise each count would include the shapes before it.
        m_Info->BeginFrame();
        c.add();
        EXPECT_EQ(m_Info->GetLines().m_Vertices.size(), 2 * c.lines) << c.shape;
    }

    // The box turns with the matrix but ignores its translation.
    m_Info->BeginFrame();
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, D3DX_PI / 2);
    m._41 = 100;
    // The size is the full edge length, so (2, 4, 6) gives the corner (-1, -2, 3). The quarter
    // turn maps (x, y) to (-y, x), giving (2, -1, 3), and the centre is added last. Using the
    // translation as well would move x from 12 to 112.
    m_Info->AddOrientedBox(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(2, 4, 6), m, kRed);
    ExpectNear(VertexAt(m_Info->GetLines(), 0), D3DXVECTOR3(10 + 2, -1, 3)); // corner (-1, -2, 3) turned 90 degrees

    m_Info->BeginFrame();
    m_Info->AddDiamond(2, D3DXVECTOR3(0, 0, 0), kRed);
    // Vertex 9 is the end of the fifth line; for size 2 the apex sits at 1.5.
    ExpectNear(VertexAt(m_Info->GetLines(), 9), D3DXVECTOR3(0, 0, 1.5f)); // corner to top apex
}

TEST_F(DebugInfoTest, ConsoleKeepsFormattedLinesUpTo2046Characters)
{
    m_Info->SetConsoleArea(500, 10, 9);
    EXPECT_EQ(m_Info->GetConsoleX(), 500);
    EXPECT_EQ(m_Info->GetConsoleLineHeight(), 9);
    EXPECT_EQ(m_Info->GetConsoleCursorY(), 10);
    m_Info->PrintToConsole("Object: %s", "Table");
    // The long text goes in as an argument, so the limit is applied to the formatted result and
    // the line is cut, not dropped.
    m_Info->PrintToConsole("%s", std::string(3000, 'y').c_str());
    ASSERT_EQ(m_Info->GetConsoleLines().size(), 2u);
    EXPECT_EQ(m_Info->GetConsoleLines().front(), "Object: Table");
    EXPECT_EQ(m_Info->GetConsoleLines().back().size(), 2046u);
}

TEST_F(DebugInfoTest, FontComesFromSmallFontThenNewFontAndItsAbsenceIsLogged)
{
    EXPECT_EQ(m_Info->GetFont().m_LineHeight, ReadMetrics("SmallFont").lineHeight);
    // The width is both advances plus the kerning of the pair, converted to int once after
    // summing.
    EXPECT_EQ(m_Info->MeasureText("Hi"),
              (int)(ReadMetrics("SmallFont").glyphs['H'].advance + ReadMetrics("SmallFont").kerning[{'H', 'i'}] +
                    ReadMetrics("SmallFont").glyphs['i'].advance));
    {
        // A folder holding nothing but NewFont.fnt forces the second choice.
        std::string dir = TestPaths::Scratch("DebugInfoNewFontOnly");
        CopyFileA(FontPath("NewFont.fnt").c_str(), (dir + "\\NewFont.fnt").c_str(), FALSE);
        CurrentFolder folder(dir);
        CDebugInfo info;
        EXPECT_EQ(info.GetFont().m_LineHeight, ReadMetrics("NewFont").lineHeight);
    }
    {
        CurrentFolder folder(TestPaths::Scratch("DebugInfoNoFont"));
        // Must exist before the overlay, because the message is logged during construction.
        LogCapture log;
        CDebugInfo info;
        EXPECT_TRUE(log.Contains("CDebugInfo: FAILED to find any fonts\n")) << log.Text();
        info.DrawText(10, 20, "no glyphs", kRed, true); // draws nothing, must not fail
        EXPECT_EQ(info.MeasureText("abc"), 0);
    }
}

TEST_F(DebugInfoTest, InstanceIsOneOverlayForTheProcess)
{
    CDebugInfo* first = CDebugInfo::Instance();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CDebugInfo::Instance(), first);
}

TEST_F(DebugInfoTest, RenderDrawsLinesTrianglesAndQueuedTextThenRestoresStates)
{
    // Identity view and projection: world coordinates are clip coordinates.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CDeviceManager* dm = CDeviceManager::Instance();
    dm->SetTransform(D3DTS_VIEW, &identity);
    dm->SetTransform(D3DTS_PROJECTION, &identity);

    // A red triangle over the left half, a green horizontal line at the
    // quarter height of the right half, and a text near the bottom.
    m_Info->AddTriangle(D3DXVECTOR3(-1, 1, 0.5f), D3DXVECTOR3(0, 1, 0.5f), D3DXVECTOR3(-1, -1, 0.5f), kRed);
    // On a 256-pixel target this height is (1 - 0.498046875) / 2 * 256 = 64.25, clearly nearest to
    // row 64, and x runs from about 141 to 243.
    m_Info->AddLine(D3DXVECTOR3(0.1f, 0.498046875f, 0.5f), D3DXVECTOR3(0.9f, 0.498046875f, 0.5f), kGreen);
    m_Info->DrawText(140, 200, "HHHH", D3DXVECTOR4(1, 1, 1, 1), false);

    const DWORD cull = dm->GetRenderState(D3DRS_CULLMODE);
    const DWORD blend = dm->GetRenderState(D3DRS_ALPHABLENDENABLE);
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    m_Device->BeginScene();
    m_Info->Render();
    m_Device->EndScene();
    EXPECT_EQ(dm->GetRenderState(D3DRS_CULLMODE), cull);
    EXPECT_EQ(dm->GetRenderState(D3DRS_ALPHABLENDENABLE), blend);
    // Level 0 shows that Render paired its pushes and pops.
    EXPECT_EQ(dm->GetStateLevel(), 0u);

    // The diagonal runs from (128, 0) to (0, 256). In row 200 it is at x = 28, so 10 is inside and
    // 120 outside; in row 20 it is at 118, so 100 is still inside.
    struct Probe
    {
        UINT x, y;
        D3DCOLOR color;
    } probes[] = {
        {10, 10, 0xFFFF0000},   {10, 200, 0xFFFF0000}, {100, 20, 0xFFFF0000}, // inside the triangle
        {120, 200, 0xFF000000},                                               // beyond its diagonal
        {192, 64, 0xFF00FF00},  {192, 70, 0xFF000000},                        // on and off the line
        {250, 10, 0xFF000000},
    };
    for (const Probe& p : probes)
    {
        const D3DCOLOR c = D3DTest::ReadBackBufferPixel(p.x, p.y);
        EXPECT_TRUE(D3DTest::ColorsNear(c, p.color, 8)) << p.x << "," << p.y << ": " << D3DTest::ColorText(c);
    }
    // Some of the text's pixels are lit, in white.
    int lit = 0;
    for (UINT y = 200; y < 216; ++y)
        for (UINT x = 140; x < 180; ++x)
            lit += D3DTest::ColorsNear(D3DTest::ReadBackBufferPixel(x, y), 0xFFFFFFFF, 8) ? 1 : 0;
    // A lower bound, because the exact number of lit pixels depends on the glyph shapes.
    EXPECT_GE(lit, 10);
}

TEST_F(DebugInfoTest, ImmediateTextIsDrawnAtOnceAndQueuedTextOnlyByRender)
{
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    m_Device->BeginScene();
    m_Info->DrawText(10, 20, "HHHH", D3DXVECTOR4(0, 1, 0, 1), false);
    // Horizontal alignment 1.0 makes x = 250 the right edge of the text; the last argument asks
    // for drawing at once.
    m_Info->DrawAlignedText(250, 100, 1.0f, 0.0f, "HHHH", D3DXVECTOR4(0, 0, 1, 1), true);
    m_Device->EndScene();
    int queued = 0, immediate = 0;
    // Render is never called here, so even one pixel that is not black means the queued text was
    // drawn early.
    for (UINT y = 20; y < 36; ++y)
        for (UINT x = 10; x < 50; ++x)
            queued += D3DTest::ReadBackBufferPixel(x, y) != 0xFF000000 ? 1 : 0;
    const int width = m_Info->MeasureText("HHHH");
    for (UINT y = 100; y < 116; ++y)
        for (UINT x = 250 - width; x < 250; ++x)
            immediate += D3DTest::ColorsNear(D3DTest::ReadBackBufferPixel(x, y), 0xFF0000FF, 8) ? 1 : 0;
    EXPECT_EQ(queued, 0);
    EXPECT_GE(immediate, 10);
    EXPECT_EQ(D3DTest::ReadBackBufferPixel(251, 105), 0xFF000000u);
}
