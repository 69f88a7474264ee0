// Rendered pictures compared with reference images kept in tests/data: read a
// render target back, compare with a per-channel tolerance and a bound on the
// number of differing pixels, and write a new reference when asked to.
#pragma once
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace D3DTest
{
// Pixels as 0xAARRGGBB, row by row from the top left.
struct Image
{
    UINT width = 0;
    UINT height = 0;
    std::vector<D3DCOLOR> pixels;

    D3DCOLOR At(UINT x, UINT y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Image& other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

// The whole surface of a render target (A8R8G8B8 or X8R8G8B8, X reads as
// 0xFF) through GetRenderTargetData; an empty image on failure.
Image ReadRenderTarget(IDirect3DSurface9* renderTarget);

// Uncompressed 24-bit BMP files, the form reference images are kept in (alpha
// is not kept: references compare colour only). Reading accepts 24 and 32
// bits, bottom-up or top-down.
bool WriteImageFile(const std::string& path, const Image& image);
bool ReadImageFile(const std::string& path, Image& image);

// A picture file in any form D3DX reads (the programs' JPEG screenshots),
// over the given area or whole; an empty image on failure.
Image ReadPictureFile(const std::string& path, const RECT* area = nullptr);

// Each block of 4 x 4 pixels as its mean colour: references of whole-screen
// pictures stay small, and a fault of a few pixels still moves a block.
Image ReducedByBlocksOfFour(const Image& image);

struct ImageDifference
{
    size_t differingPixels = 0;  // pixels with a colour channel beyond the tolerance
    int largestDifference = 0;   // over every colour channel of every pixel
    UINT firstX = 0, firstY = 0; // the first differing pixel in row order
};

// Colour channels only; the images must have the same size.
ImageDifference CompareImages(const Image& actual, const Image& expected, int tolerance);

// Compares with the reference tests/data/<referenceName>: success when no
// more than maxDifferingPixels pixels differ by more than tolerance in a
// colour channel. On failure the picture and a difference picture are
// written to the test build folder, named in the message. With the
// environment variable THORNWICK_WRITE_REFERENCE_IMAGES set to 1 the picture
// becomes the new reference instead (and the check succeeds).
testing::AssertionResult MatchesReferenceImage(const Image& actual, const std::string& referenceName, int tolerance,
                                               size_t maxDifferingPixels);
} // namespace D3DTest
