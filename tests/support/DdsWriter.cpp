// Image files made in memory for the texture tests.
#include "support/DdsWriter.h"

#include <cstdio>
#include <cstring>

namespace TestImages
{
namespace
{
// Builds DDS, BMP and TGA images byte by byte in vectors. Put32 fills fixed offsets of the DDS
// header, which must already be allocated, while the Append helpers grow the vector in file order.
// The two DDS makers start from Header and add each level or face through AppendLevel; the BMP and
// TGA makers write their own headers and then the pixels. WriteFile can put the result on disk.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    std::memcpy(&out[at], &v, 4);
}

void Append16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The low byte goes first, so a colour 0xAARRGGBB lands as B, G, R, A.
void Append32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Keeps the top 5, 6 and 5 bits and drops alpha: 0xFFFF8040 gives 31, 32 and 8, packed as 0xFC08.
uint16_t To565(Argb c)
{
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

std::vector<uint8_t> Header(DdsFormat format, uint32_t width, uint32_t height, uint32_t levels, bool cube)
{
    // 4 bytes of magic and the 124-byte header; fields not set below stay 0.
    std::vector<uint8_t> out(128, 0);
    std::memcpy(&out[0], "DDS ", 4);
    Put32(out, 4, 124);
    const bool compressed = format != DdsFormat::A8R8G8B8;
    // The last flag tells readers how to take the value at offset 20: the size of the whole top
    // level when compressed, else the bytes of one row.
    Put32(out, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (levels > 1 ? 0x20000 : 0) | (compressed ? 0x80000 : 0x8));
    Put32(out, 12, height);
    Put32(out, 16, width);
    // Compressed data comes in 4x4 blocks, and a partial block counts whole: 5x3 texels need 2 * 1
    // = 2 blocks.
    const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    Put32(out, 20, compressed ? blocks * (format == DdsFormat::Dxt1 ? 8 : 16) : width * 4);
    Put32(out, 28, levels);
    Put32(out, 76, 32);
    if (compressed)
    {
        Put32(out, 80, 0x4);
        std::memcpy(&out[84], format == DdsFormat::Dxt1 ? "DXT1" : "DXT5", 4);
    }
    else
    {
        Put32(out, 80, 0x40 | 0x1);
        Put32(out, 88, 32);
        Put32(out, 92, 0x00FF0000);
        Put32(out, 96, 0x0000FF00);
        Put32(out, 100, 0x000000FF);
        Put32(out, 104, 0xFF000000);
    }
    Put32(out, 108, 0x1000 | (levels > 1 || cube ? 0x8 : 0) | (levels > 1 ? 0x400000 : 0));
    Put32(out, 112, cube ? 0x200 | 0xFC00 : 0);
    return out;
}

void AppendLevel(std::vector<uint8_t>& out, DdsFormat format, uint32_t width, uint32_t height, Argb colour)
{
    if (format == DdsFormat::A8R8G8B8)
    {
        for (uint32_t i = 0; i < width * height; ++i)
            Append32(out, colour);
        return;
    }
    const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    for (uint32_t i = 0; i < blocks; ++i)
    {
        // A DXT5 block puts 8 bytes of alpha before the colour: two equal end values, then zero
        // indices that pick the first.
        if (format == DdsFormat::Dxt5)
        {
            const uint8_t alpha = static_cast<uint8_t>(colour >> 24);
            out.push_back(alpha);
            out.push_back(alpha);
            out.insert(out.end(), 6, 0);
        }
        // Equal end colours with index 0 for every texel give a solid block. Index 0 also matters
        // for DXT1, where equal ends select the mode in which index 3 is transparent black. The
        // colour read back is the one rounded to 565.
        Append16(out, To565(colour));
        Append16(out, To565(colour));
        Append32(out, 0);
    }
}
} // namespace

std::vector<uint8_t> MakeDds(DdsFormat format, uint32_t width, uint32_t height, uint32_t levels,
                             const std::vector<Argb>& colours)
{
    std::vector<uint8_t> out = Header(format, width, height, levels, false);
    for (uint32_t level = 0; level < levels; ++level)
    {
        // Levels past the list repeat its last colour, so two colours over four levels give 0, 1,
        // 1, 1; an empty list gives opaque white.
        const Argb colour =
            colours.empty() ? 0xFFFFFFFFu : colours[level < colours.size() ? level : colours.size() - 1];
        AppendLevel(out, format, width, height, colour);
        // Each side halves and stops at 1: 8x2, 4x1, 2x1, 1x1.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return out;
}

std::vector<uint8_t> MakeCubeDds(uint32_t edge, const std::vector<Argb>& faceColours)
{
    std::vector<uint8_t> out = Header(DdsFormat::A8R8G8B8, edge, edge, 1, true);
    // A face without a colour becomes opaque black, since the header announces all six.
    for (size_t face = 0; face < 6; ++face)
        AppendLevel(out, DdsFormat::A8R8G8B8, edge, edge, face < faceColours.size() ? faceColours[face] : 0xFF000000u);
    return out;
}

std::vector<uint8_t> MakeBmp(uint32_t width, uint32_t height, const std::vector<Argb>& pixels)
{
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16.
    const uint32_t rowSize = (width * 3 + 3) & ~3u;
    const uint32_t dataSize = rowSize * height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Append32(out, 54 + dataSize);
    Append32(out, 0);
    Append32(out, 54);
    Append32(out, 40);
    Append32(out, width);
    Append32(out, height);
    Append16(out, 1);
    Append16(out, 24);
    Append32(out, 0);
    Append32(out, dataSize);
    Append32(out, 2835);
    Append32(out, 2835);
    Append32(out, 0);
    Append32(out, 0);
    for (uint32_t row = 0; row < height; ++row)
    {
        const uint32_t y = height - 1 - row; // bottom-up
        for (uint32_t x = 0; x < width; ++x)
        {
            // pixels must hold width * height entries; the size is not checked here.
            const Argb c = pixels[y * width + x];
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
            out.push_back(static_cast<uint8_t>(c >> 16));
        }
        out.insert(out.end(), rowSize - width * 3, 0);
    }
    return out;
}

std::vector<uint8_t> MakeSolidBmp(uint32_t width, uint32_t height, Argb colour)
{
    return MakeBmp(width, height, std::vector<Argb>(width * height, colour));
}

std::vector<uint8_t> MakeTga(uint32_t width, uint32_t height, const std::vector<Argb>& pixels)
{
    std::vector<uint8_t> out(18, 0);
    out[2] = 2; // uncompressed true colour
    out[12] = static_cast<uint8_t>(width);
    out[13] = static_cast<uint8_t>(width >> 8);
    out[14] = static_cast<uint8_t>(height);
    out[15] = static_cast<uint8_t>(height >> 8);
    out[16] = 32;
    out[17] = 0x28; // 8 alpha bits, top-down
    for (uint32_t i = 0; i < width * height; ++i)
        Append32(out, pixels[i]); // B, G, R, A
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and the close counts too, because buffered
    // bytes may fail only when flushed.
    return std::fclose(f) == 0 && ok;
}
} // namespace TestImages
