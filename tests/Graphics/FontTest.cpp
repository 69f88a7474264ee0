// Bitmap fonts: the generated fonts load as the maker wrote them, damaged
// data fails safely, and filled rectangles reach the render target.
#include "Engine/Graphics/Font.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

#include "support/FontTestData.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

using namespace FontTestData;

namespace
{
// Appends v with its lowest byte first. The shift works on the unsigned value, so a negative
// number keeps its bit pattern: -1 becomes four 0xFF bytes.
void Put32(std::vector<uint8_t>& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

struct TestGlyph
{
    uint16_t code;
    int32_t x, y, w, h, advance;
};

struct TestKerning
{
    uint16_t first, second;
    int32_t amount;
};

// A 4x4 32-bit TGA, all white and opaque.
std::vector<uint8_t> TinyTga()
{
    // The zeroed 18 bytes are the TGA header. Type 2 is uncompressed true colour, bytes 12 and 14
    // are the low bytes of width and height, and 4 x 4 texels of 4 bytes give the 64 bytes
    // appended below, 82 in all.
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;
    tga[12] = tga[14] = 4;
    tga[16] = 32;
    tga[17] = 8;
    tga.insert(tga.end(), 64, 0xFF);
    return tga;
}

// Builds a font in memory in the order the loader reads it: a 32-byte header, 32 bytes per glyph,
// 8 bytes per kerning pair, then the texture file. The counts and the texture size come from the
// arguments, so the result is consistent until a test changes bytes in it.
std::vector<uint8_t> MakeFont(char encoding, const std::vector<TestGlyph>& glyphs,
                              const std::vector<TestKerning>& kerning, const std::vector<uint8_t>& texture)
{
    // Four magic bytes, the encoding at offset 4 and three filler bytes. The integers that follow
    // therefore sit at 8, 12, 16, 20, 24 and 28, offsets that the damage test patches directly.
    std::vector<uint8_t> out = {'f', 'n', 't', '0', (uint8_t)encoding, 0xCC, 0xCC, 0xCC};
    Put32(out, 10); // line height
    Put32(out, 64); // texture width
    Put32(out, 32); // texture height
    Put32(out, (int32_t)texture.size());
    Put32(out, (int32_t)glyphs.size());
    Put32(out, (int32_t)kerning.size());
    for (const TestGlyph& g : glyphs)
    {
        out.push_back((uint8_t)(g.code & 0xFF));
        out.push_back((uint8_t)(g.code >> 8));
        // Filler that pads the 16-bit code to four bytes. With the seven integers below, the
        // record comes to 4 + 7 * 4 = 32 bytes.
        out.push_back(0xCC);
        out.push_back(0xCC);
        for (int32_t v : {0, 0, g.x, g.y, g.w, g.h, g.advance})
            Put32(out, v);
    }
    for (const TestKerning& k : kerning)
    {
        out.push_back((uint8_t)(k.first & 0xFF));
        out.push_back((uint8_t)(k.first >> 8));
        out.push_back((uint8_t)(k.second & 0xFF));
        out.push_back((uint8_t)(k.second >> 8));
        Put32(out, k.amount);
    }
    out.insert(out.end(), texture.begin(), texture.end());
    return out;
}

// Counts flags rather than entries, because a loaded font has 256 slots whether or not a glyph is
// present. It gives 0 both for an empty table and for one without any present glyph.
int PresentCount(const Font& font)
{
    int n = 0;
    for (const FontGlyph& g : font.m_Glyphs)
        n += g.Present ? 1 : 0;
    return n;
}

} // namespace

class FontTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Font loading and drawing find the device through this singleton, so it must be set
        // before a test body runs, and after the base SetUp that provides m_Device.
        CDeviceManager::Instance()->SetDevice(m_Device);
    }
};

TEST_F(FontTest, GeneratedFontsLoadWithTheMakersGlyphsKerningAndTexture)
{
    for (const char* name : {"NewFont", "SmallFont", "rusfont"})
    {
        SCOPED_TRACE(name);
        const Metrics m = ReadMetrics(name);
        // An assertion, since the loops and sizes below mean nothing if the metrics themselves
        // were not read properly.
        ASSERT_EQ(m.glyphCount, 159u);
        const std::vector<unsigned char> file = ReadFile(FontPath((std::string(name) + ".fnt").c_str()));
        // The parts must add up exactly, which rules out trailing bytes as well as missing ones.
        EXPECT_EQ(file.size(), 32 + 32 * m.glyphCount + 8 * m.kerningCount + m.textureBytes);

        // The counter is shared by everything loaded through the manager, so only its growth
        // during this load can be compared.
        const UINT loadedBefore = CDeviceManager::Instance()->GetLoadedTextureMemory();
        Font font;
        ASSERT_TRUE(font.LoadFromFile(FontPath((std::string(name) + ".fnt").c_str()).c_str()));
        EXPECT_EQ(font.m_LineHeight, m.lineHeight);
        // The table is indexed by the character byte, so it has a slot for each of the 256 values,
        // including those without a glyph.
        ASSERT_EQ(font.m_Glyphs.size(), 256u);
        EXPECT_EQ(PresentCount(font), 159);
        for (int code = 0; code < 256; ++code)
        {
            const FontGlyph& g = font.GetGlyph((unsigned char)code);
            auto it = m.glyphs.find(code);
            ASSERT_EQ(g.Present, it != m.glyphs.end()) << "code " << code;
            if (!g.Present)
                continue;
            const GlyphMetrics& e = it->second;
            EXPECT_EQ(g.Width, (float)e.width);
            EXPECT_EQ(g.Height, (float)e.height);
            EXPECT_EQ(g.Advance, (float)e.advance);
            // Pixel sizes are divided by the texture size of 512. As that is a power of two, the
            // quotients are exact and can be compared without a tolerance.
            EXPECT_EQ(g.TextureWidth, e.width / 512.0f);
            ASSERT_EQ(g.Corners.size(), 4u);
            // Corner 0 is the top left and corner 2 the diagonally opposite bottom right.
            EXPECT_EQ(g.Corners[0], D3DXVECTOR2(e.x / 512.0f, e.y / 512.0f));
            EXPECT_EQ(g.Corners[2], D3DXVECTOR2((e.x + e.width) / 512.0f, (e.y + e.height) / 512.0f));
        }
        ASSERT_EQ(font.m_Kerning.size(), m.kerningCount);
        for (const auto& k : m.kerning)
            EXPECT_EQ(font.GetKerning((unsigned char)k.first.first, (unsigned char)k.first.second), k.second)
                << k.first.first << " " << k.first.second;
        EXPECT_EQ(font.GetKerning('!', '!'), 0);

        ASSERT_NE(font.m_pTexture, nullptr);
        D3DSURFACE_DESC desc;
        font.m_pTexture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 512u);
        EXPECT_EQ(desc.Height, 512u);
        EXPECT_EQ(font.m_pTexture->GetLevelCount(), 1u);
        // One level of 512 x 512 texels at 4 bytes each is 1,048,576 bytes; a mip chain would add
        // to it.
        EXPECT_EQ(CDeviceManager::Instance()->GetLoadedTextureMemory() - loadedBefore, 512u * 512u * 4u);
    }
}

TEST_F(FontTest, DamagedDataLoadsNothingAndIsLogged)
{
    // The undamaged data is 32 + 32 + 8 + 82 = 154 bytes. Each case below differs from it in one
    // respect only.
    const std::vector<uint8_t> good = MakeFont('0', {{'A', 0, 0, 4, 4, 5}}, {{'A', 'A', -1}}, TinyTga());
    // Copies the good data and overwrites one header integer, low byte first as Put32 writes it.
    // Offset 12 is the texture width, 20 the texture size, 24 the glyph count and 28 the kerning
    // count.
    auto withInt = [&](size_t offset, int32_t v)
    {
        std::vector<uint8_t> d = good;
        for (int i = 0; i < 4; ++i)
            d[offset + i] = (uint8_t)((uint32_t)v >> (8 * i));
        return d;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        // Data too short for a header or with another magic is refused silently; damage behind a
        // valid magic must leave a log message.
        bool logged;
    } cases[] = {
        {"31 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 31), false},
        {"wrong magic",
         [&]
         {
             auto d = good;
             d[3] = '1';
             return d;
         }(),
         false},
        {"glyph count beyond the data", withInt(24, 1000), true},
        {"huge glyph count", withInt(24, 0x7FFFFFFF), true},
        {"negative kerning count", withInt(28, -1), true},
        {"texture size beyond the data", withInt(20, (int32_t)TinyTga().size() + 1), true},
        {"negative texture size", withInt(20, -5), true},
        {"zero texture width", withInt(12, 0), true},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), true},
    };
    // The huge glyph count matters for arithmetic: 0x7FFFFFFF * 32 wraps to -32 in 32 bits, so a
    // size check done in that width would let it through.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Created anew for each case, so a message from one case cannot count for the next.
        LogCapture log;
        Font font;
        EXPECT_FALSE(font.LoadFromMemory(c.data.data(), c.data.size()));
        EXPECT_EQ(PresentCount(font), 0);
        EXPECT_TRUE(font.m_Kerning.empty());
        EXPECT_EQ(font.m_pTexture, nullptr);
        EXPECT_EQ(!log.Text().empty(), c.logged) << log.Text();
    }
    Font font;
    EXPECT_FALSE(font.LoadFromMemory(nullptr, 100));
    // The same object loads good data after a failed attempt, which also shows that the cases
    // above fail through their damage and not through the base data.
    EXPECT_TRUE(font.LoadFromMemory(good.data(), good.size()));
}

TEST_F(FontTest, SixteenBitCodesGoThroughTheAnsiCodePage)
{
    // U+20AC is byte 0x80 in code page 1252; U+4E00 has no single-byte form
    // there and lands on the replacement byte. Kerning codes are converted
    // too: U+00C0 is byte 0xC0.
    ASSERT_EQ(GetACP(), 1252u) << "the expectations below are for code page 1252";
    // Encoding '1' marks 16-bit codes. The glyphs end up in slots 0x80, '?' and 'B', three
    // different bytes, so none replaces another.
    const std::vector<uint8_t> data =
        MakeFont('1', {{0x20AC, 8, 4, 16, 8, 17}, {0x4E00, 0, 0, 4, 4, 5}, {'B', 0, 0, 4, 4, 6}},
                 {{0x20AC, 'B', -3}, {'B', 0xC0, 2}}, TinyTga());
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(data.data(), data.size()));
    EXPECT_EQ(PresentCount(font), 3);
    const FontGlyph& euro = font.GetGlyph(0x80);
    ASSERT_TRUE(euro.Present);
    EXPECT_EQ(euro.Advance, 17.0f);
    // Divided by the height in the header, 32, not by that of the 4x4 image: texture coordinates
    // do not depend on the texture actually loaded.
    EXPECT_EQ(euro.TextureHeight, 8 / 32.0f);
    // Corner 1 is the top right: x is 8 + 16 = 24 of 64, y is 4 of 32.
    EXPECT_EQ(euro.Corners[1], D3DXVECTOR2(24 / 64.0f, 4 / 32.0f));
    EXPECT_TRUE(font.GetGlyph('?').Present);
    EXPECT_EQ(font.GetKerning(0x80, 'B'), -3);
    // Byte 0xC0 has no glyph in this font, yet its kerning is kept.
    EXPECT_EQ(font.GetKerning('B', 0xC0), 2);
}

TEST_F(FontTest, UnreadableTextureKeepsGlyphsButReportsFailure)
{
    // The sizes are consistent, but the six texture bytes are not an image. Only texture creation
    // fails, so unlike the structural damage above the tables stay filled, and false does not mean
    // an empty font.
    const std::vector<uint8_t> data = MakeFont('0', {{'A', 0, 0, 4, 4, 5}}, {{'A', 'A', 1}}, {1, 2, 3, 4, 5, 6});
    Font font;
    EXPECT_FALSE(font.LoadFromMemory(data.data(), data.size()));
    EXPECT_TRUE(font.GetGlyph('A').Present);
    EXPECT_EQ(font.GetKerning('A', 'A'), 1);
    EXPECT_EQ(font.m_pTexture, nullptr);
}

TEST_F(FontTest, ResourcesAndFilesLoadByName)
{
    Font fromResource;
    EXPECT_TRUE(fromResource.LoadFromResource("NEWFONT.FNT"));
    EXPECT_EQ(PresentCount(fromResource), 159);
    Font broken; // found, so true, although nothing could be read
    EXPECT_TRUE(broken.LoadFromResource("BROKEN.FNT"));
    EXPECT_EQ(PresentCount(broken), 0);
    Font missing;
    EXPECT_FALSE(missing.LoadFromResource("MISSING.FNT"));
    EXPECT_FALSE(missing.LoadFromFile((TestPaths::Scratch("FontMissing") + "\\NewFont.fnt").c_str()));
}

TEST(Font, PackColorRoundsAndClampsEachComponent)
{
    // Components are packed as alpha, red, green, blue from the top byte down. 0.5 * 255 = 127.5
    // rounds to 0x80, 1.2 clamps to 0xFF and -0.1 to 0.
    struct Case
    {
        float r, g, b, a;
        DWORD packed;
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 0.5f, 0x80FF0000},
        {1.2f, -0.1f, 0.5f, 1.0f, 0xFFFF0080},
        {0.2f, 0.4f, 0.6f, 0.0f, 0x00336699},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Font::PackColor(c.r, c.g, c.b, c.a), c.packed) << c.r << " " << c.g << " " << c.b << " " << c.a;
}

TEST_F(FontTest, DrawRectBlendsOneColourIntoTheRectangleOnly)
{
    ASSERT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    // DrawRect changes render states through the manager; an equal level afterwards shows that it
    // takes back what it pushed.
    const unsigned level = CDeviceManager::Instance()->GetStateLevel();
    // With a null device the rectangle is still drawn, on the device held by the manager. The next
    // call names the device explicitly.
    Font::DrawRect(nullptr, 20, 30, 100, 60, 1.0f, 0.0f, 0.0f, 0.5f);
    Font::DrawRect(m_Device, 150, 150, 160, 160, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(CDeviceManager::Instance()->GetStateLevel(), level);
    m_Device->EndScene();

    // Left and top edges belong to the rectangle, right and bottom do not: with x from 20 to 100,
    // column 99 is painted and column 100 stays blue. Half red over blue leaves about 0x80 in both
    // channels.
    struct Probe
    {
        UINT x, y;
        D3DCOLOR color;
    } probes[] = {
        {20, 30, 0xFF800080},   {99, 59, 0xFF800080},   {60, 45, 0xFF800080}, // half red over blue
        {19, 45, 0xFF0000FF},   {100, 45, 0xFF0000FF},  {60, 60, 0xFF0000FF}, // just outside
        {155, 155, 0xFF00FF00}, {161, 155, 0xFF0000FF},
    };
    for (const Probe& p : probes)
    {
        D3DCOLOR c = D3DTest::ReadBackBufferPixel(p.x, p.y);
        // The tolerance of 2 per channel leaves room for rounding in the blend.
        EXPECT_TRUE(D3DTest::ColorsNear(c, p.color, 2)) << p.x << "," << p.y << ": " << D3DTest::ColorText(c);
    }
}
