// The reference-image helper that rendering tests compare their pictures
// with: read-back of a whole render target, the picture file, and the count
// of pixels beyond the tolerance.
#include "support/D3DTestDevice.h"
#include "support/ReferenceImage.h"
#include "support/TestPaths.h"

#include <cstdlib>
#include <string>

namespace
{
D3DTest::Image Gradient(UINT width, UINT height)
{
    D3DTest::Image image;
    image.width = width;
    image.height = height;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            image.pixels.push_back(D3DCOLOR_XRGB(x * 40, y * 30, (x + y) * 10 + 5));
    return image;
}
} // namespace

TEST_F(DeviceTest, ReadRenderTargetReadsEveryPixelInRowOrder)
{
    IDirect3DSurface9* target = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        m_Device->CreateRenderTarget(8, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
    ASSERT_HRESULT_SUCCEEDED(m_Device->ColorFill(target, nullptr, D3DCOLOR_XRGB(10, 20, 30)));
    const RECT corner = {6, 3, 8, 4};
    ASSERT_HRESULT_SUCCEEDED(m_Device->ColorFill(target, &corner, D3DCOLOR_XRGB(200, 100, 50)));
    const D3DTest::Image image = D3DTest::ReadRenderTarget(target);
    target->Release();

    ASSERT_EQ(image.width, 8u);
    ASSERT_EQ(image.height, 4u);
    ASSERT_EQ(image.pixels.size(), 32u);
    EXPECT_EQ(image.At(0, 0), D3DCOLOR_XRGB(10, 20, 30)) << "X8 reads with an opaque alpha";
    EXPECT_EQ(image.At(5, 3), D3DCOLOR_XRGB(10, 20, 30));
    EXPECT_EQ(image.At(6, 3), D3DCOLOR_XRGB(200, 100, 50));
    EXPECT_EQ(image.pixels.back(), D3DCOLOR_XRGB(200, 100, 50));
}

TEST(ReferenceImage, FileKeepsEveryColourOfRowsThatNeedPadding)
{
    // Width 5: 15 bytes of colour per row, padded to 16 in the file.
    const D3DTest::Image written = Gradient(5, 3);
    const std::string path = TestPaths::Scratch("ReferenceImage") + "\\gradient.bmp";
    ASSERT_TRUE(D3DTest::WriteImageFile(path, written));
    D3DTest::Image read;
    ASSERT_TRUE(D3DTest::ReadImageFile(path, read));
    EXPECT_TRUE(read == written);

    EXPECT_FALSE(D3DTest::ReadImageFile(path + ".missing", read));
}

TEST(ReferenceImage, CountsPixelsWithAChannelBeyondTheTolerance)
{
    const D3DTest::Image expected = Gradient(4, 4);
    struct Case
    {
        UINT x, y;
        D3DCOLOR change; // added to the pixel
        int tolerance;
        size_t differing;
        int largest;
    } cases[] = {
        {1, 2, 0x000000, 0, 0, 0},  // identical
        {1, 2, 0x000003, 3, 0, 3},  // at the tolerance: still the same
        {1, 2, 0x000004, 3, 1, 4},  // one above it
        {3, 0, 0x0A0000, 3, 1, 10}, // red counts like blue
        {2, 3, 0x010101, 0, 1, 1},  // one pixel, whatever the number of channels
    };
    for (const Case& c : cases)
    {
        D3DTest::Image actual = expected;
        actual.pixels[c.y * 4 + c.x] += c.change;
        // Alpha is not compared: references keep colour only.
        actual.pixels[0] &= 0x00FFFFFF;
        const D3DTest::ImageDifference difference = D3DTest::CompareImages(actual, expected, c.tolerance);
        EXPECT_EQ(difference.differingPixels, c.differing) << c.x << "," << c.y;
        EXPECT_EQ(difference.largestDifference, c.largest) << c.x << "," << c.y;
        if (c.differing > 0)
        {
            EXPECT_EQ(difference.firstX, c.x);
            EXPECT_EQ(difference.firstY, c.y);
        }
    }
}

TEST(ReferenceImage, MissingReferenceFailsAndSaysHowToWriteOne)
{
    const char* writing = std::getenv("THORNWICK_WRITE_REFERENCE_IMAGES");
    if (writing && std::string(writing) == "1")
        GTEST_SKIP() << "the run writes new references, so a missing one would be written";
    const testing::AssertionResult result =
        D3DTest::MatchesReferenceImage(Gradient(2, 2), "Images/NoSuchReference.bmp", 0, 0);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("THORNWICK_WRITE_REFERENCE_IMAGES=1"), std::string::npos)
        << result.message();
}
