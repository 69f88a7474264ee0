// The generated test fonts and the metrics FontMaker wrote beside them.
#pragma once
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace FontTestData
{
// Plain ints without initializers: a GlyphMetrics holds indeterminate values until ReadMetrics has
// filled it from a "glyph" record.
struct GlyphMetrics
{
    int x, y, width, height, advance;
};

struct Metrics
{
    int lineHeight = 0, textureWidth = 0, textureHeight = 0;
    size_t glyphCount = 0, kerningCount = 0, textureBytes = 0;
    std::map<int, GlyphMetrics> glyphs;
    // Keyed by the ordered pair of character codes, so {65, 86} and {86, 65} are two separate
    // entries.
    std::map<std::pair<int, int>, int> kerning;
};

inline std::string FontDir()
{
    return TEST_FONT_DIR;
}
inline std::string FontPath(const char* name)
{
    return FontDir() + "\\" + name;
}

// Reads the text as records that each begin with a keyword: "font", "glyph" or "kern". A file that
// cannot be opened yields the default Metrics, with zero sizes and empty maps. A code or pair
// listed twice keeps its last values.
inline Metrics ReadMetrics(const char* fontName)
{
    Metrics m;
    FILE* f = std::fopen(FontPath((std::string(fontName) + ".txt").c_str()).c_str(), "r");
    if (!f)
        return m;
    // The 15 in "%15s" leaves one byte for the terminator; change both sizes together.
    char kind[16];
    while (std::fscanf(f, "%15s", kind) == 1)
    {
        if (!std::strcmp(kind, "font"))
            std::fscanf(f, "%d %d %d %zu %zu %zu", &m.lineHeight, &m.textureWidth, &m.textureHeight, &m.glyphCount,
                        &m.kerningCount, &m.textureBytes);
        else if (!std::strcmp(kind, "glyph"))
        {
            int code;
            GlyphMetrics g;
            std::fscanf(f, "%d %d %d %d %d %d", &code, &g.x, &g.y, &g.width, &g.height, &g.advance);
            m.glyphs[code] = g;
        }
        else if (!std::strcmp(kind, "kern"))
        {
            int a, b, amount;
            std::fscanf(f, "%d %d %d", &a, &b, &amount);
            m.kerning[{a, b}] = amount;
        }
    }
    std::fclose(f);
    return m;
}

// Returns the bytes unchanged, since "rb" prevents newline translation. A missing file and an
// empty one both give an empty vector.
inline std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::vector<unsigned char> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    std::fseek(f, 0, SEEK_END);
    data.resize((size_t)std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    // The second resize cuts the buffer to what fread really delivered.
    data.resize(std::fread(data.data(), 1, data.size(), f));
    std::fclose(f);
    return data;
}

// Runs with another current folder for the lifetime of the object.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::string& folder)
    {
        GetCurrentDirectoryA(MAX_PATH, m_Previous);
        SetCurrentDirectoryA(folder.c_str());
    }
    // The current folder belongs to the whole process, so nested objects must end in reverse order
    // of their creation.
    ~CurrentFolder() { SetCurrentDirectoryA(m_Previous); }

private:
    char m_Previous[MAX_PATH] = {};
};
} // namespace FontTestData
