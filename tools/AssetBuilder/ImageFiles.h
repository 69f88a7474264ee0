// Image files the player loads: DDS (DXT1, DXT5, A8R8G8B8; 2D and cube, with
// full mip chains), baseline JPEG and the program icon.
#pragma once
#include "Image.h"

#include <string>
#include <vector>

namespace Assets
{
enum class DdsFormat
{
    Dxt1,
    Dxt5,
    A8R8G8B8
};

// A 2D texture; mips: the whole chain down to 1 x 1, else the one level.
std::string MakeDds(const CImage& image, DdsFormat format, bool mips = true);
// A cube texture from its faces in the order +X, -X, +Y, -Y, +Z, -Z, each
// with its whole mip chain.
std::string MakeCubeDds(const std::vector<CImage>& faces, DdsFormat format);
std::string MakeJpeg(const CImage& image, int quality);
// An icon file with one 32-bit image per given size (square images).
std::string MakeIco(const std::vector<CImage>& images);

bool WriteBytes(const std::string& path, const std::string& bytes);
} // namespace Assets
