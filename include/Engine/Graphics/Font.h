// Bitmap fonts in the "fnt0" format: one texture with every glyph, a
// 256-entry glyph table indexed by the character's byte value, kerning pairs
// and the line height; and a filled-rectangle helper for panels.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct FontGlyph
{
    // Amount added between this character and the next one, by next character.
    std::map<unsigned char, int> Kerning;
    bool Present = false;
    // Texture coordinates: top-left, top-right, bottom-right, bottom-left.
    std::vector<D3DXVECTOR2> Corners;
    float Width = 0; // pixels
    float Height = 0;
    float TextureWidth = 0; // texture units
    float TextureHeight = 0;
    float XOffset = 0; // pixels
    float YOffset = 0;
    float Advance = 0;
};

// One kerning record as stored in the file (16-bit code units).
struct FontKerning
{
    uint16_t First;
    uint16_t Second;
    int32_t Amount;
};

class Font
{
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // True when glyphs, kerning and texture were loaded. Counts, offsets and
    // sizes are checked against the data first: a damaged font loads nothing.
    bool LoadFromMemory(const void* data, size_t size);
    // The file by its path as given (relative to the current folder).
    bool LoadFromFile(const char* path);
    // An RCDATA resource of the program; true whenever the resource exists.
    bool LoadFromResource(const char* name);

    // Fills a screen rectangle with one alpha-blended colour, on the given
    // device or the device manager's one.
    static void DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float r, float g, float b,
                         float a);
    // alpha << 24 | red << 16 | green << 8 | blue, each component of 0..1
    // rounded and clamped.
    static DWORD PackColor(float r, float g, float b, float a);

    const FontGlyph& GetGlyph(unsigned char c) const { return m_Glyphs[c]; }
    int GetKerning(unsigned char first, unsigned char second) const;

    IDirect3DTexture9* m_pTexture = nullptr;
    std::vector<FontGlyph> m_Glyphs;
    std::vector<FontKerning> m_Kerning;
    int m_LineHeight = 0;
};
