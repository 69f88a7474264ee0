// Cached text: placement, kerning, buffer capacity and what reaches the
// render target.
#include "Engine/Graphics/CachedText.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

#include "support/FontTestData.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/Font.h"
#include "Engine/Utils/Log.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

using namespace FontTestData;

// Drives CachedText through its cycle of adding, rendering and clearing, and compares the
// vertices, sizes and pixels with metrics read for the same font. The suite loads one font and one
// set of metrics for all tests, while each test gets a batch of its own with that font already
// set. After Render the quads can be read back, four vertices to a quad; the colour test alone
// renders inside a scene and samples the back buffer. A built batch ignores later entries, so new
// text needs a Clear first.
class CachedTextTest : public DeviceTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!D3DTest::Device())
            return;
        CDeviceManager::Instance()->SetDevice(D3DTest::Device());
        s_Font = new Font();
        s_Metrics = new Metrics(ReadMetrics("NewFont"));
        s_Font->LoadFromFile(FontPath("NewFont.fnt").c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_Font;
        delete s_Metrics;
        s_Font = nullptr;
        s_Metrics = nullptr;
    }
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_NE(s_Font->m_pTexture, nullptr);
        m_Text.SetFont(s_Font);
    }

    // Renders the batch alone into a cleared back buffer.
    void RenderOnBlack()
    {
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        m_Device->BeginScene();
        m_Text.Render();
        m_Device->EndScene();
    }

    static Font* s_Font;
    static Metrics* s_Metrics;
    CachedText m_Text;
};
Font* CachedTextTest::s_Font = nullptr;
Metrics* CachedTextTest::s_Metrics = nullptr;

TEST_F(CachedTextTest, PositionsSnapToPixelCentres)
{
    struct Case
    {
        // Each expected corner is floor(value) + 0.5: 10.2 gives 10.5, and -0.3 gives floor -1 and
        // so -0.5, where truncating towards zero would give 0.5.
        float x, y, left, top;
    } cases[] = {{10.2f, 20.9f, 10.5f, 20.5f}, {-0.3f, 0.0f, -0.5f, 0.5f}, {3.0f, -2.5f, 3.5f, -2.5f}};
    for (const Case& c : cases)
    {
        m_Text.Clear();
        m_Text.AddText("H", c.x, c.y, 1, 1, 1, 1, 1.0f);
        m_Text.Render();
        ASSERT_NE(m_Text.GetVertices(), nullptr);
        EXPECT_EQ(m_Text.GetVertices()[0].x, c.left);
        EXPECT_EQ(m_Text.GetVertices()[0].y, c.top);
    }
}

TEST_F(CachedTextTest, KerningMovesTheNextGlyphAndCountsInTheWidth)
{
    const int advA = s_Metrics->glyphs['A'].advance, advV = s_Metrics->glyphs['V'].advance;
    const int kern = s_Metrics->kerning[{'A', 'V'}];
    // With zero kerning the sums below would also hold for text drawn without any kerning, so the
    // test would prove nothing about it.
    ASSERT_NE(kern, 0) << "DejaVu Sans kerns A and V";
    EXPECT_EQ(m_Text.AddText("AV", 0, 0, 1, 1, 1, 1, 2.0f), (advA + kern + advV) * 2);
    EXPECT_EQ(m_Text.MeasureText("AV", 2.0f), (float)((advA + kern + advV) * 2));
    m_Text.Render();
    ASSERT_EQ(m_Text.GetQuadCount(), 2u);
    const CachedText::TVertex* v = m_Text.GetVertices();
    // Vertex 4 starts the second quad, so the difference is the scaled distance from A to V, with
    // the rounding of the origin cancelled out.
    EXPECT_EQ(v[4].x - v[0].x, (float)((advA + kern) * 2));
    EXPECT_EQ(v[1].x - v[0].x, (float)(s_Metrics->glyphs['A'].width * 2)); // top-right
    EXPECT_EQ(v[2].y - v[0].y, (float)(s_Metrics->lineHeight * 2));        // bottom-right
    EXPECT_EQ(v[3].x, v[0].x);                                             // bottom-left

    const GlyphMetrics& a = s_Metrics->glyphs['A'];
    EXPECT_EQ(v[0].u, a.x / 512.0f);
    EXPECT_EQ(v[0].v, a.y / 512.0f);
    EXPECT_EQ(v[2].u, (a.x + a.width) / 512.0f);
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
}

TEST_F(CachedTextTest, CharactersWithoutGlyphsLeaveNoGap)
{
    // 0x81 and 0x7F have no glyph in the font.
    const float plain = m_Text.MeasureText("HI");
    EXPECT_EQ(m_Text.MeasureText("H\x81\x7FI"), plain);
    EXPECT_EQ(m_Text.AddText("", 5, 5, 1, 1, 1, 1), 0);
    m_Text.AddText("H\x81I", 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(m_Text.GetTotalCharacters(), 3u);
    m_Text.Render();
    ASSERT_EQ(m_Text.GetQuadCount(), 2u);
    EXPECT_EQ(m_Text.GetVertices()[4].x - m_Text.GetVertices()[0].x,
              (float)(s_Metrics->glyphs['H'].advance + s_Metrics->kerning[{'H', 'I'}]));
}

TEST_F(CachedTextTest, AlignedTextIsMovedByWidthAndLineHeight)
{
    const float width = m_Text.MeasureText("Hello", 1.0f);
    m_Text.AddAlignedText("Hello", 100, 100, 0.5f, 1.0f, 1, 1, 1, 1, 1.0f);
    m_Text.Render();
    // The fractions 0.5 and 1.0 move the text left by half its width and up by a whole line; the
    // snap to pixel centres comes after that shift.
    EXPECT_EQ(m_Text.GetVertices()[0].x, std::floor(100 - width * 0.5f) + 0.5f);
    EXPECT_EQ(m_Text.GetVertices()[0].y, std::floor(100.0f - s_Metrics->lineHeight) + 0.5f);
}

TEST_F(CachedTextTest, BuffersGrowWithSpareRoomAndNeverShrink)
{
    struct Step
    {
        size_t characters;
        // Growth leaves 1000 characters to spare: 10 gives 1010, and 1200 exceeds that and gives
        // 2200. Five characters keep 2200, and exactly 2200 still fit without growing.
        unsigned capacity;
    } steps[] = {{10, 1010}, {1200, 2200}, {5, 2200}, {2200, 2200}};
    for (const Step& s : steps)
    {
        m_Text.Clear();
        m_Text.AddText(std::string(s.characters, 'x'), 0, 0, 1, 1, 1, 1);
        m_Text.Render();
        EXPECT_EQ(m_Text.GetCapacity(), s.capacity) << s.characters << " characters";
        EXPECT_EQ(m_Text.GetQuadCount(), s.characters);
    }
}

TEST_F(CachedTextTest, TextBeyondSixteenBitIndicesIsCutAndLoggedOnce)
{
    LogCapture log;
    for (int round = 0; round < 2; ++round)
    {
        m_Text.Clear();
        // At four vertices a character, 20000 characters would need 80000 vertices, more than the
        // 65536 a 16-bit index can address.
        m_Text.AddText(std::string(20000, 'x'), 0, 0, 1, 1, 1, 1);
        m_Text.Render();
        EXPECT_EQ(m_Text.GetCapacity(), CachedText::MaxCharacters);
        EXPECT_EQ(m_Text.GetQuadCount(), CachedText::MaxCharacters);
    }
    const std::string added = log.Text();
    const std::string warning = "Warning: CachedText holds 20000 characters";
    // This has to be fatal: with no match, find returns npos, and npos + 1 wraps to 0 in the
    // search below.
    ASSERT_NE(added.find(warning), std::string::npos) << added;
    EXPECT_EQ(added.find(warning, added.find(warning) + 1), std::string::npos) << "logged more than once";
    // The largest index that was written still addresses a vertex of the batch.
    const CachedText::TVertex* last = m_Text.GetVertices() + 4 * (CachedText::MaxCharacters - 1);
    EXPECT_GT(last->x, 0.0f);
}

TEST_F(CachedTextTest, EntriesAddedAfterRenderingWaitForTheNextClear)
{
    m_Text.AddText("H", 0, 0, 1, 1, 1, 1);
    m_Text.Render();
    m_Text.AddText("HH", 0, 50, 1, 1, 1, 1);
    m_Text.Render();
    EXPECT_EQ(m_Text.GetQuadCount(), 1u);
    m_Text.Clear();
    EXPECT_FALSE(m_Text.IsBuilt());
    m_Text.AddText("HH", 0, 50, 1, 1, 1, 1);
    m_Text.Render();
    // Two quads, not five, show that Clear dropped the first H and the HH that had been waiting.
    EXPECT_EQ(m_Text.GetQuadCount(), 2u);
}

TEST_F(CachedTextTest, GlyphPixelsAreDrawnInTheTextColourAndGapsStayClear)
{
    // Find a fully covered and an empty texel of "H" in the font texture;
    // with point sampling at scale 2 each maps onto a 2x2 screen block.
    const GlyphMetrics& h = s_Metrics->glyphs['H'];
    D3DLOCKED_RECT lr;
    ASSERT_EQ(s_Font->m_pTexture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int inX = -1, inY = -1, outX = -1, outY = -1;
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
        {
            // Rows lie Pitch bytes apart, which may exceed the width times four, so the row is
            // stepped in bytes and only the column in DWORDs.
            const DWORD t =
                reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + (h.y + y) * lr.Pitch)[h.x + x];
            if ((t >> 24) == 0xFF && inX < 0 && y > h.height / 2)
                inX = x, inY = y;
            if ((t >> 24) == 0x00 && outX < 0 && y > h.height / 3 && x > h.width / 3)
                outX = x, outY = y;
        }
    // Unlocked before the assertions, since a fatal one returns and would leave the texture
    // locked.
    s_Font->m_pTexture->UnlockRect(0);
    ASSERT_GE(inX, 0);
    ASSERT_GE(outX, 0);

    m_Text.SetLinearFiltering(false);
    m_Text.AddText("H", 40, 30, 1.0f, 1.0f, 0.0f, 1.0f, 2.0f);
    const unsigned level = CDeviceManager::Instance()->GetStateLevel();
    RenderOnBlack();
    EXPECT_EQ(CDeviceManager::Instance()->GetStateLevel(), level);

    // The left edge snaps to 40.5, so texel inX covers x from 40.5 + 2 inX to 42.5 + 2 inX, and
    // the added 1 picks a pixel within that span.
    const D3DCOLOR inside = D3DTest::ReadBackBufferPixel(40 + inX * 2 + 1, 30 + inY * 2 + 1);
    const D3DCOLOR gap = D3DTest::ReadBackBufferPixel(40 + outX * 2 + 1, 30 + outY * 2 + 1);
    const D3DCOLOR away = D3DTest::ReadBackBufferPixel(200, 200);
    EXPECT_TRUE(D3DTest::ColorsNear(inside, 0xFFFFFF00, 8)) << D3DTest::ColorText(inside);
    EXPECT_TRUE(D3DTest::ColorsNear(gap, 0xFF000000, 8)) << D3DTest::ColorText(gap);
    EXPECT_TRUE(D3DTest::ColorsNear(away, 0xFF000000, 0)) << D3DTest::ColorText(away);

    // Half-transparent text blends with what is below.
    m_Text.Clear();
    // Alpha 0.5 on a fully covered texel over black halves yellow, giving about 0x80 in red and
    // green.
    m_Text.AddText("H", 40, 30, 1.0f, 1.0f, 0.0f, 0.5f, 2.0f);
    RenderOnBlack();
    const D3DCOLOR half = D3DTest::ReadBackBufferPixel(40 + inX * 2 + 1, 30 + inY * 2 + 1);
    EXPECT_TRUE(D3DTest::ColorsNear(half, 0xFF808000, 8)) << D3DTest::ColorText(half);
}
