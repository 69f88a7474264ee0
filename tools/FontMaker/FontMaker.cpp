// Build-time font maker: renders a TrueType font through FreeType into a
// "fnt0" bitmap font (glyph records, kerning pairs, embedded 512x512 TGA).
//   FontMaker <font.ttf> <pixel size> <cp1252|cp1251> <out.fnt> [<out metrics.txt>]
// The metrics file lists what was written, one record per line, so tests can
// check the engine's reader against the maker's own numbers:
//   font <line height> <texture width> <texture height> <glyphs> <kernings> <texture bytes>
//   glyph <code> <x> <y> <width> <height> <advance>
//   kern <first> <second> <amount>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const int kTextureSize = 512;
const int kPadding = 1; // empty texels between cells, so filtering never bleeds

struct Glyph
{
    int code = 0; // byte value in the target code page
    unsigned unicode = 0;
    int x = 0, y = 0; // place in the texture
    int width = 0;    // cell width = advance
    int height = 0;   // cell height = line height
    int advance = 0;
};

struct Kerning
{
    int first, second, amount;
};

// The code-page byte values of the shipped range, 32..126 and 192..255, with
// the Unicode character each stands for.
std::vector<Glyph> CharacterSet(const std::string& codePage)
{
    std::vector<Glyph> glyphs;
    for (int c = 32; c <= 255; ++c)
    {
        if (c > 126 && c < 192)
            continue;
        Glyph g;
        g.code = c;
        if (c < 128)
            g.unicode = (unsigned)c;
        else if (codePage == "cp1251")
            g.unicode = 0x0410u + (unsigned)(c - 192); // А..я
        else
            g.unicode = (unsigned)c; // Latin-1 letters À..ÿ
        glyphs.push_back(g);
    }
    return glyphs;
}

void Put32(std::vector<uint8_t>& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(((uint32_t)v >> (8 * i)) & 0xFF));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)(v >> 8));
}

// Uncompressed 32-bit TGA, bottom-up rows (the format's default origin).
std::vector<uint8_t> MakeTga(const std::vector<uint8_t>& alpha)
{
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2; // true-colour, uncompressed
    tga[12] = kTextureSize & 0xFF;
    tga[13] = kTextureSize >> 8;
    tga[14] = kTextureSize & 0xFF;
    tga[15] = kTextureSize >> 8;
    tga[16] = 32;
    tga[17] = 8; // 8 alpha bits, origin bottom-left
    tga.reserve(18 + kTextureSize * kTextureSize * 4);
    for (int row = kTextureSize - 1; row >= 0; --row)
        for (int x = 0; x < kTextureSize; ++x)
        {
            uint8_t a = alpha[(size_t)row * kTextureSize + x];
            tga.push_back(255); // B
            tga.push_back(255); // G
            tga.push_back(255); // R
            tga.push_back(a);
        }
    return tga;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& data)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        fprintf(stderr, "usage: FontMaker <font.ttf> <pixel size> <cp1252|cp1251> <out.fnt> [<metrics.txt>]\n");
        return 2;
    }
    const char* fontPath = argv[1];
    const int pixelSize = atoi(argv[2]);
    const std::string codePage = argv[3];
    if (pixelSize < 6 || pixelSize > 64 || (codePage != "cp1252" && codePage != "cp1251"))
    {
        fprintf(stderr, "FontMaker: bad pixel size or code page\n");
        return 2;
    }

    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, fontPath, 0, &face))
    {
        fprintf(stderr, "FontMaker: cannot open %s\n", fontPath);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixelSize);
    const int ascender = (int)(face->size->metrics.ascender >> 6);
    const int descender = (int)(-face->size->metrics.descender >> 6);
    const int lineHeight = ascender + descender;

    std::vector<Glyph> glyphs = CharacterSet(codePage);
    std::vector<uint8_t> alpha((size_t)kTextureSize * kTextureSize, 0);

    // Every glyph is a cell one line high and one advance wide, the glyph
    // drawn on the common baseline, so offsets are 0 and advance = width.
    int penX = kPadding, penY = kPadding;
    for (Glyph& g : glyphs)
    {
        FT_UInt index = FT_Get_Char_Index(face, g.unicode);
        if (!index || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
        {
            fprintf(stderr, "FontMaker: no glyph for U+%04X\n", g.unicode);
            return 1;
        }
        FT_GlyphSlot slot = face->glyph;
        g.advance = (int)((slot->advance.x + 32) >> 6);
        g.width = g.advance;
        g.height = lineHeight;
        if (penX + g.width + kPadding > kTextureSize)
        {
            penX = kPadding;
            penY += lineHeight + kPadding;
        }
        if (penY + lineHeight + kPadding > kTextureSize)
        {
            fprintf(stderr, "FontMaker: glyphs do not fit into %dx%d\n", kTextureSize, kTextureSize);
            return 1;
        }
        g.x = penX;
        g.y = penY;
        penX += g.width + kPadding;

        const FT_Bitmap& bm = slot->bitmap;
        for (int r = 0; r < (int)bm.rows; ++r)
            for (int c = 0; c < (int)bm.width; ++c)
            {
                int cx = slot->bitmap_left + c, cy = ascender - slot->bitmap_top + r;
                if (cx < 0 || cx >= g.width || cy < 0 || cy >= g.height)
                    continue; // clipped to the cell
                uint8_t v = bm.buffer[r * bm.pitch + c];
                uint8_t& t = alpha[(size_t)(g.y + cy) * kTextureSize + g.x + cx];
                if (v > t)
                    t = v;
            }
    }

    std::vector<Kerning> kernings;
    if (FT_HAS_KERNING(face))
    {
        for (const Glyph& a : glyphs)
            for (const Glyph& b : glyphs)
            {
                FT_Vector k;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, a.unicode), FT_Get_Char_Index(face, b.unicode),
                                   FT_KERNING_DEFAULT, &k))
                    continue;
                int amount = (int)std::lround(k.x / 64.0);
                if (amount != 0)
                    kernings.push_back({a.code, b.code, amount});
            }
    }

    std::vector<uint8_t> tga = MakeTga(alpha);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'f', 'n', 't', '0', '0', 0xCC, 0xCC, 0xCC});
    Put32(out, lineHeight);
    Put32(out, kTextureSize);
    Put32(out, kTextureSize);
    Put32(out, (int32_t)tga.size());
    Put32(out, (int32_t)glyphs.size());
    Put32(out, (int32_t)kernings.size());
    for (const Glyph& g : glyphs)
    {
        out.insert(out.end(), {(uint8_t)g.code, 0xCC, 0xCC, 0xCC});
        Put32(out, 0); // x offset
        Put32(out, 0); // y offset
        Put32(out, g.x);
        Put32(out, g.y);
        Put32(out, g.width);
        Put32(out, g.height);
        Put32(out, g.advance);
    }
    for (const Kerning& k : kernings)
    {
        Put16(out, (uint16_t)k.first);
        Put16(out, (uint16_t)k.second);
        Put32(out, k.amount);
    }
    out.insert(out.end(), tga.begin(), tga.end());
    if (!WriteFile(argv[4], out))
    {
        fprintf(stderr, "FontMaker: cannot write %s\n", argv[4]);
        return 1;
    }

    if (argc > 5)
    {
        FILE* m = fopen(argv[5], "w");
        if (!m)
        {
            fprintf(stderr, "FontMaker: cannot write %s\n", argv[5]);
            return 1;
        }
        fprintf(m, "font %d %d %d %zu %zu %zu\n", lineHeight, kTextureSize, kTextureSize, glyphs.size(),
                kernings.size(), tga.size());
        for (const Glyph& g : glyphs)
            fprintf(m, "glyph %d %d %d %d %d %d\n", g.code, g.x, g.y, g.width, g.height, g.advance);
        for (const Kerning& k : kernings)
            fprintf(m, "kern %d %d %d\n", k.first, k.second, k.amount);
        fclose(m);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
