// Per-format texel reading and writing, the level-by-level colour copy and the
// BMP writer.
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/PixelFormats.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// One format with a read and a separate write. The write colour is given as red, green, blue,
// alpha; its alpha is not expected in the result, where such bits come from the old texel.
struct TexelCase
{
    const char* name;
    D3DFORMAT format;
    UINT bytes;
    uint32_t readRaw; // texel read back as red, green, blue below
    float red, green, blue;
    TexelColour write;
    uint32_t before; // texel before the write
    uint32_t after;  // texel after it (bits the format keeps come from before)
};

// Written values truncate: 0.5 * 255 = 127.5 gives 0x7F and 0.25 * 255 = 63.75 gives 0x3F. The two
// bump formats keep red in the lowest bits with green above it. L6V5U5 takes blue in its top six
// bits, while V8U8 has no place for blue, which reads as 0 and is dropped on writing.
const TexelCase kTexelCases[] = {
    {"A8R8G8B8",
     D3DFMT_A8R8G8B8,
     4,
     0x12FF8000u,
     1.0f,
     128 / 255.0f,
     0.0f,
     {1.0f, 0.5f, 0.25f, 0.0f},
     0x7F000000u,
     0x7FFF7F3Fu},
    {"X8R8G8B8",
     D3DFMT_X8R8G8B8,
     4,
     0x00204060u,
     0x20 / 255.0f,
     0x40 / 255.0f,
     0x60 / 255.0f,
     {0.0f, 1.0f, 0.0f, 1.0f},
     0xAB123456u,
     0xAB00FF00u},
    {"R8G8B8",
     D3DFMT_R8G8B8,
     3,
     0x204060u,
     0x20 / 255.0f,
     0x40 / 255.0f,
     0x60 / 255.0f,
     {1.0f, 0.5f, 0.25f, 0.0f},
     0x000000u,
     0xFF7F3Fu},
    {"R5G6B5", D3DFMT_R5G6B5, 2, 0x841Fu, 16 / 31.0f, 32 / 63.0f, 1.0f, {1.0f, 0.5f, 0.999f, 0.0f}, 0x0000u, 0xFBFEu},
    {"X1R5G5B5", D3DFMT_X1R5G5B5, 2, 0xC11Fu, 16 / 31.0f, 8 / 31.0f, 1.0f, {1.0f, 0.5f, 0.0f, 0.0f}, 0x8000u, 0xFDE0u},
    {"A1R5G5B5", D3DFMT_A1R5G5B5, 2, 0x411Fu, 16 / 31.0f, 8 / 31.0f, 1.0f, {1.0f, 0.5f, 0.0f, 0.0f}, 0x0000u, 0x7DE0u},
    {"A4R4G4B4", D3DFMT_A4R4G4B4, 2, 0xA5F0u, 5 / 15.0f, 1.0f, 0.0f, {1.0f, 0.5f, 0.25f, 0.0f}, 0xA000u, 0xAF73u},
    {"X4R4G4B4", D3DFMT_X4R4G4B4, 2, 0x05F0u, 5 / 15.0f, 1.0f, 0.0f, {0.0f, 0.0f, 1.0f, 0.0f}, 0x5FFFu, 0x500Fu},
    {"A8R3G3B2", D3DFMT_A8R3G3B2, 2, 0xCCAEu, 5 / 7.0f, 3 / 7.0f, 2 / 3.0f, {1.0f, 0.5f, 1.0f, 0.0f}, 0xCC00u, 0xCCEFu},
    {"V8U8", D3DFMT_V8U8, 2, 0xFF80u, 128 / 255.0f, 1.0f, 0.0f, {1.0f, 0.5f, 0.75f, 0.0f}, 0x0000u, 0x7FFFu},
    {"L6V5U5", D3DFMT_L6V5U5, 2, 0xFD1Fu, 1.0f, 8 / 31.0f, 1.0f, {0.5f, 1.0f, 0.5f, 0.0f}, 0x0000u, 0x7FEFu},
};

// Three texels in a row; the one under test is texel 1, its neighbours are
// sentinels that must not change.
std::vector<uint8_t> RowWith(const TexelCase& c, uint32_t middle)
{
    std::vector<uint8_t> row(3 * c.bytes, 0xA5);
    // Copies the low bytes of the value, which come first in memory on this little-endian
    // platform, so a 2- or 3-byte format ignores the rest.
    std::memcpy(&row[c.bytes], &middle, c.bytes);
    return row;
}

uint32_t Middle(const TexelCase& c, const std::vector<uint8_t>& row)
{
    // Starts at zero so that the upper bytes of shorter texels compare equal to the table's 32-bit
    // values.
    uint32_t v = 0;
    std::memcpy(&v, &row[c.bytes], c.bytes);
    return v;
}

// Checks the texels on both sides. This catches a wrong stride and also a store wider than the
// texel, such as four bytes written for R8G8B8.
void ExpectSentinels(const TexelCase& c, const std::vector<uint8_t>& row)
{
    for (UINT i = 0; i < c.bytes; ++i)
    {
        EXPECT_EQ(row[i], 0xA5) << c.name;
        EXPECT_EQ(row[2 * c.bytes + i], 0xA5) << c.name;
    }
}
} // namespace

TEST(TexelColourTest, EachFormatReadsAndWritesItsFieldsAndKeepsTheRest)
{
    for (const TexelCase& c : kTexelCases)
    {
        ASSERT_TRUE(IsTexelFormatSupported(c.format)) << c.name;
        std::vector<uint8_t> row = RowWith(c, c.readRaw);
        TexelColour colour;
        // Index 1 is used because index 0 would hide a wrong texel size in the address
        // calculation.
        ASSERT_TRUE(ReadTexelColour(row.data(), c.format, 1, colour)) << c.name;
        EXPECT_FLOAT_EQ(colour.red, c.red) << c.name;
        EXPECT_FLOAT_EQ(colour.green, c.green) << c.name;
        EXPECT_FLOAT_EQ(colour.blue, c.blue) << c.name;

        // Rebuilt so that the write starts from known old bits, which decide the fields the format
        // must keep.
        row = RowWith(c, c.before);
        ASSERT_TRUE(WriteTexelColour(row.data(), c.format, 1, c.write)) << c.name;
        EXPECT_EQ(Middle(c, row), c.after) << c.name << std::hex << " got 0x" << Middle(c, row);
        ExpectSentinels(c, row);
    }
}

TEST(TexelColourTest, FullRedFillsTheFieldAndJustBelowTruncates)
{
    uint16_t texel = 0;
    TexelColour colour;
    colour.red = 1.0f;
    WriteTexelColour(&texel, D3DFMT_R5G6B5, 0, colour);
    EXPECT_EQ(texel >> 11, 31);
    colour.red = 0.999f;
    // 0.999 * 31 = 30.97 truncates to 30, so only a full 1.0 reaches 31. The texel still holds 31
    // from before; a write that did not clear the old field first would leave it there.
    WriteTexelColour(&texel, D3DFMT_R5G6B5, 0, colour);
    EXPECT_EQ(texel >> 11, 30);
}

TEST(TexelColourTest, FormatsOutsideTheTablesAreNeitherReadNorWritten)
{
    for (D3DFORMAT format : {D3DFMT_L8, D3DFMT_A8, D3DFMT_DXT1, D3DFMT_A16B16G16R16})
    {
        EXPECT_FALSE(IsTexelFormatSupported(format));
        // Larger than a texel or block of any format in the list, so a stray write would land
        // inside the array and be seen.
        uint8_t row[16];
        std::memset(row, 0x5A, sizeof row);
        TexelColour colour;
        // A marker value: a failed read must leave the caller's colour alone.
        colour.red = 0.25f;
        EXPECT_FALSE(ReadTexelColour(row, format, 0, colour));
        EXPECT_EQ(colour.red, 0.25f);
        TexelColour white = {1.0f, 1.0f, 1.0f, 1.0f};
        EXPECT_FALSE(WriteTexelColour(row, format, 0, white));
        for (uint8_t b : row)
            EXPECT_EQ(b, 0x5A);
    }
}

// --- level copy on real textures -------------------------------------------------------------

class CopyTextureColourTest : public DeviceTest
{
protected:
    // Returns null when creation fails, so callers assert on the result. It uses EXPECT because
    // the ASSERT macros cannot be used in a function that returns a value. Managed-pool textures
    // can be locked without further flags.
    IDirect3DTexture9* Make(UINT size, UINT levels, D3DFORMAT format)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_HRESULT_SUCCEEDED(
            m_Device->CreateTexture(size, size, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr));
        if (texture)
            m_Made.push_back(texture);
        return texture;
    }
    // Fills every texel of a level with a 32- or 16-bit value.
    static void Fill(IDirect3DTexture9* texture, UINT level, uint32_t value, UINT bytes)
    {
        // The size is taken from the level itself, so the same code fills smaller mip levels.
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        ASSERT_HRESULT_SUCCEEDED(texture->LockRect(level, &locked, nullptr, 0));
        // Rows are reached through Pitch, which may be larger than width times texel size.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, &value, bytes);
        texture->UnlockRect(level);
    }
    static uint32_t Texel(IDirect3DTexture9* texture, UINT level, UINT x, UINT y, UINT bytes)
    {
        D3DLOCKED_RECT locked;
        uint32_t v = 0;
        // On a failed lock, returns a value that none of the tests expects, so the comparison
        // fails instead of passing by accident.
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, bytes);
        texture->UnlockRect(level);
        return v;
    }
    void TearDown() override
    {
        for (IDirect3DTexture9* t : m_Made)
            t->Release();
    }
    // Holds the one reference that CreateTexture returned for each texture, released in TearDown.
    std::vector<IDirect3DTexture9*> m_Made;
};

TEST_F(CopyTextureColourTest, ColourGoesIntoA4R4G4B4AndTheAlphaNibbleStays)
{
    IDirect3DTexture9* source = Make(8, 1, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* destination = Make(8, 1, D3DFMT_A4R4G4B4);
    ASSERT_TRUE(source && destination);
    // The source alpha is 0 and the destination's nibble is 9, so copying alpha by mistake would
    // show.
    Fill(source, 0, 0x00FF8040u, 4);
    Fill(destination, 0, 0x9000u, 2);
    EXPECT_TRUE(CopyTextureColour(destination, source));
    // (int)(15 * byte / 255): 255 -> 15, 128 -> 7, 64 -> 3
    EXPECT_EQ(Texel(destination, 0, 0, 0, 2), 0x9F73u);
    // The opposite corner shows that the copy covers the whole level.
    EXPECT_EQ(Texel(destination, 0, 7, 7, 2), 0x9F73u);
}

TEST_F(CopyTextureColourTest, DifferentSizesCopyTheCommonCornerOfEveryLevelAndReportFalse)
{
    // 256 down to 1 makes nine levels, 128 down to 1 makes eight. Levels are paired by number and
    // not by size: source level 0 goes to destination level 0, although source level 1 would fit
    // it exactly.
    IDirect3DTexture9* source = Make(256, 9, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* destination = Make(128, 8, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(source && destination);
    ASSERT_EQ(source->GetLevelCount(), 9u);
    ASSERT_EQ(destination->GetLevelCount(), 8u);
    // Whole channels only: 0 and 255 survive the float round trip exactly.
    auto colourOf = [](UINT level)
    { return ((level & 1) ? 0xFF0000u : 0u) | ((level & 2) ? 0xFF00u : 0u) | ((level & 4) ? 0xFFu : 0u); };
    for (UINT level = 0; level < 9; ++level)
        Fill(source, level, 0xFF000000u | colourOf(level), 4);
    for (UINT level = 0; level < 8; ++level)
        Fill(destination, level, 0x11000000u, 4);
    // False here does not mean that nothing was copied; the checks below find every destination
    // level filled.
    EXPECT_FALSE(CopyTextureColour(destination, source));
    for (UINT level = 0; level < 8; ++level)
    {
        // The last texel of the level, for example 127 at level 0 and 0 at level 7.
        const UINT last = (128u >> level) - 1;
        EXPECT_EQ(Texel(destination, level, 0, 0, 4), 0x11000000u | colourOf(level)) << level;
        EXPECT_EQ(Texel(destination, level, last, last, 4), 0x11000000u | colourOf(level)) << level;
    }
}

TEST_F(CopyTextureColourTest, DxtSourceIsRefusedWithItsMessage)
{
    IDirect3DTexture9* source = Make(8, 1, D3DFMT_DXT5);
    IDirect3DTexture9* destination = Make(8, 1, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(source && destination);
    // A recognisable pattern, to prove that the refusal comes before any write.
    Fill(destination, 0, 0x12345678u, 4);
    LogCapture log;
    EXPECT_FALSE(CopyTextureColour(destination, source));
    EXPECT_TRUE(log.Contains("FAILED to read info from DXT texture!\n")) << log.Text();
    EXPECT_EQ(Texel(destination, 0, 3, 3, 4), 0x12345678u);
}

TEST_F(CopyTextureColourTest, UnreadableSourceFormatIsReportedAndNothingIsWritten)
{
    IDirect3DTexture9* source = Make(8, 1, D3DFMT_L8);
    IDirect3DTexture9* destination = Make(8, 1, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(source && destination);
    Fill(source, 0, 0x80u, 1);
    Fill(destination, 0, 0x12345678u, 4);
    LogCapture log;
    EXPECT_FALSE(CopyTextureColour(destination, source));
    // 50 is the numeric value of D3DFMT_L8.
    EXPECT_TRUE(log.Contains("FAILED to read texels of format 50!\n")) << log.Text();
    EXPECT_EQ(Texel(destination, 0, 0, 0, 4), 0x12345678u);
}

// --- BMP writer --------------------------------------------------------------------------------

TEST(BitmapFileTest, WritesA24BitBmpWithPaddedRows)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made compatible with the screen, because a new memory context holds a monochrome bitmap and
    // would yield a monochrome one here.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 3, 2);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, RGB(255, 0, 0));
    SetPixel(dc, 2, 1, RGB(0, 0, 255));
    // The bitmap must leave the context first: GetDIBits requires a bitmap that is not selected,
    // and DeleteObject fails on one that is.
    SelectObject(dc, old);

    const std::string path = TestPaths::Scratch("bmp") + "\\out.bmp";
    ASSERT_TRUE(WriteBitmapToBmpFile(dc, path.c_str(), bitmap, 3, 2));
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the 78 bytes expected, so a file that is too long also fails the size check.
    std::vector<uint8_t> bytes(200);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    // 3 texels x 3 bytes = 9, padded to 12; two rows.
    ASSERT_EQ(bytes.size(), 54u + 24u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    uint32_t fileSize, offset, imageSize;
    uint16_t bits;
    // Copied with memcpy because the header fields are not all aligned for their type; the file
    // size, for instance, starts at offset 2.
    std::memcpy(&fileSize, &bytes[2], 4);
    std::memcpy(&offset, &bytes[10], 4);
    std::memcpy(&bits, &bytes[28], 2);
    std::memcpy(&imageSize, &bytes[34], 4);
    EXPECT_EQ(fileSize, 78u);
    // The pixel data follows the 14-byte file header and the 40-byte info header directly.
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(imageSize, 24u);
    // Bottom-up: the top-left red texel starts the second row (blue, green, red).
    EXPECT_EQ(bytes[54 + 12 + 2], 255);
    EXPECT_EQ(bytes[54 + 12 + 0], 0);
    // The bottom-right blue texel is the third of the first row.
    EXPECT_EQ(bytes[54 + 6 + 0], 255);
}
