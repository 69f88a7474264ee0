// Small image files made in memory for texture tests: DDS (uncompressed
// A8R8G8B8, DXT1 and DXT5 with mip chains, cube maps), 24-bit BMP and 32-bit
// TGA.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace TestImages
{
// A colour as 0xAARRGGBB.
typedef uint32_t Argb;

enum class DdsFormat
{
    A8R8G8B8,
    Dxt1,
    Dxt5
};

// A 2D DDS image with levels mip levels, every level one solid colour (the
// colour of level i is colours[i], or the last one given).
std::vector<uint8_t> MakeDds(DdsFormat format, uint32_t width, uint32_t height, uint32_t levels,
                             const std::vector<Argb>& colours);
// A cube-map DDS image of one level per face; face i is faceColours[i].
std::vector<uint8_t> MakeCubeDds(uint32_t edge, const std::vector<Argb>& faceColours);
// A 24-bit bottom-up BMP; texel (x, y) from the top left is pixels[y * width + x]
// (alpha ignored).
std::vector<uint8_t> MakeBmp(uint32_t width, uint32_t height, const std::vector<Argb>& pixels);
// A solid BMP.
std::vector<uint8_t> MakeSolidBmp(uint32_t width, uint32_t height, Argb colour);
// A 32-bit uncompressed top-down TGA with alpha.
std::vector<uint8_t> MakeTga(uint32_t width, uint32_t height, const std::vector<Argb>& pixels);

// Writes bytes to a file; false on failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
} // namespace TestImages
