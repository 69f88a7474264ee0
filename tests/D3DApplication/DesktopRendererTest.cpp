// The overlay desktop renderer: the packing of frames into overlay words,
// pure, and the renderer's set-up on Wine's DirectDraw, which offers no
// overlay.
#include "Engine/D3DApplication/DesktopRenderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/LogCapture.h"

namespace
{
// A frame of X8R8G8B8 pixels (memory order blue, green, red, unused) of one
// colour, rows pitch bytes apart.
std::vector<BYTE> Frame(UINT width, UINT height, UINT pitch, BYTE r, BYTE g, BYTE b)
{
    std::vector<BYTE> frame(static_cast<size_t>(pitch) * height, 0xEE);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
        {
            BYTE* p = &frame[y * pitch + x * 4];
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 0;
        }
    return frame;
}

std::vector<BYTE> Word(BYTE a, BYTE b, BYTE c, BYTE d)
{
    return {a, b, c, d};
}
} // namespace

TEST(PackOverlayFrameTest, PairsGiveStudioRangeBytesInEitherOrder)
{
    struct Case
    {
        const char* name;
        BYTE pixel0[3]; // red, green, blue
        BYTE pixel1[3];
        bool yuvInput;
        std::vector<BYTE> uyvy; // U, Y0, V, Y1
    };
    const Case cases[] = {
        {"white", {255, 255, 255}, {255, 255, 255}, false, Word(129, 233, 129, 233)},
        {"black", {0, 0, 0}, {0, 0, 0}, false, Word(128, 16, 128, 16)},
        // Red then blue: each pixel's own luma; chroma averaged from the two
        // per-pixel values, each taken as a byte.
        // red: Y = 63 + 16 = 79, u = 128 - 37 = 91, v = 111 + 128 = 239
        // blue: Y = 25 + 16 = 41, u = 111 + 128 = 239, v = 128 - 17 = 111
        {"red and blue", {255, 0, 0}, {0, 0, 255}, false, Word((91 + 239) >> 1, 79, (239 + 111) >> 1, 41)},
        // YUV input: Y in red, Cr in green, Cb in blue; chroma averaged.
        {"YUV input", {200, 100, 50}, {60, 121, 81}, true, Word((50 + 81) >> 1, 200, (100 + 121) >> 1, 60)},
    };
    for (const Case& c : cases)
    {
        BYTE pixels[8] = {c.pixel0[2], c.pixel0[1], c.pixel0[0], 0, c.pixel1[2], c.pixel1[1], c.pixel1[0], 0};
        BYTE uyvy[4] = {};
        BYTE yuy2[4] = {};
        PackOverlayFrame(pixels, 2, 1, 8, c.yuvInput, OverlayWordOrder::Uyvy, uyvy, 4);
        PackOverlayFrame(pixels, 2, 1, 8, c.yuvInput, OverlayWordOrder::Yuy2, yuy2, 4);
        EXPECT_EQ(std::vector<BYTE>(uyvy, uyvy + 4), c.uyvy) << c.name;
        EXPECT_EQ(std::vector<BYTE>(yuy2, yuy2 + 4), Word(c.uyvy[1], c.uyvy[0], c.uyvy[3], c.uyvy[2]))
            << c.name << ": Y0, U, Y1, V";
    }
}

TEST(PackOverlayFrameTest, RowsFollowBothPitchesAndAnOddColumnIsDropped)
{
    // 641 pixels a row, source rows with 12 bytes of padding, destination
    // rows wider than the 320 words written.
    const UINT width = 641, height = 3, sourcePitch = width * 4 + 12;
    const LONG destinationPitch = 1296;
    std::vector<BYTE> frame = Frame(width, height, sourcePitch, 255, 255, 255);
    // The padding holds black pixels: read by width, it would show.
    std::vector<BYTE> out(static_cast<size_t>(destinationPitch) * height, 0x55);
    PackOverlayFrame(frame.data(), width, height, sourcePitch, false, OverlayWordOrder::Uyvy, out.data(),
                     destinationPitch);
    for (UINT row = 0; row < height; ++row)
    {
        const BYTE* line = &out[row * destinationPitch];
        for (UINT word = 0; word < 320; ++word)
            ASSERT_EQ(std::vector<BYTE>(line + word * 4, line + word * 4 + 4), Word(129, 233, 129, 233))
                << "row " << row << " word " << word;
        for (LONG at = 320 * 4; at < destinationPitch; ++at)
            ASSERT_EQ(line[at], 0x55) << "row " << row << ": nothing past word 320 is written";
    }
}

// Wine's DirectDraw reports no overlay, no overlay stretching and no
// destination colour key for overlays.
TEST(OverlayRendererTest, WithoutOverlayCapabilitiesTheSetUpFailsWithTheCapabilityLines)
{
    LogCapture log;
    OverlayRenderer renderer;
    const HRESULT hr = renderer.Initialize(64, 48);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(renderer.IsInitialized());
    EXPECT_EQ(renderer.m_Width, 64u);
    EXPECT_EQ(renderer.m_Height, 48u);
    EXPECT_EQ(renderer.m_FullScreenWidth, GetSystemMetrics(SM_CXFULLSCREEN));
    const std::string text = log.Messages();
    EXPECT_NE(text.find("Initializing overlay desktop renderer.\n"
                        "Direct draw initialized correctly.\n"
                        "Bad overlay caps.\n"
                        "Overlay.Enabled (false).\n"
                        "Overlay.Stretch(false).\n"
                        "Overlay.DestCKey(false).\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(log.Contains("Overlay initialized correctly."));
    // Never set up: nothing to show, and no crash.
    std::vector<BYTE> frame = Frame(64, 48, 256, 1, 2, 3);
    EXPECT_EQ(renderer.Present(frame.data(), 256), E_FAIL);
}
