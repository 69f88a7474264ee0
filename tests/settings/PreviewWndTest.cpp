// The preview window in this program, over a host window of its own: the
// picture (this program carries the settings program's preview picture as
// its resource) stretched to exactly the host's client area, or the class
// background without one.
#include "settings/PreviewWnd.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
const int kPreviewWidth = 152;
const int kPreviewHeight = 112;

// Pixels as 0x00RRGGBB, top row first.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;
    unsigned At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Draws into a 32-bit DIB section of the given size and reads it back.
template <typename Draw>
Picture Capture(int width, int height, Draw draw)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    draw(memory);
    GdiFlush();
    Picture picture;
    picture.width = width;
    picture.height = height;
    const unsigned* p = static_cast<const unsigned*>(bits);
    for (int i = 0; i < width * height; ++i)
        picture.pixels.push_back(p[i] & 0xFFFFFFu);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return picture;
}

// The host's client area as GDI reads it.
Picture ClientOf(HWND window)
{
    return Capture(kPreviewWidth, kPreviewHeight, [&](HDC memory) {
        HDC dc = GetDC(window);
        BitBlt(memory, 0, 0, kPreviewWidth, kPreviewHeight, dc, 0, 0, SRCCOPY);
        ReleaseDC(window, dc);
    });
}

// The built JPEG decoded at its own size.
Picture DecodedPreview()
{
    Picture result;
    std::ifstream file(THORNWICK_PREVIEW_PICTURE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return result;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, TRUE, &stream);
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&picture))))
    {
        HBITMAP handle = nullptr;
        OLE_HANDLE value = 0;
        picture->get_Handle(&value);
        handle = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(value));
        BITMAP info = {};
        GetObjectA(handle, sizeof(info), &info);
        result = Capture(info.bmWidth, info.bmHeight, [&](HDC memory) {
            HDC source = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(source, handle);
            BitBlt(memory, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        });
        picture->Release();
    }
    stream->Release();
    return result;
}

// Box-filtered scaling: what "stretched to exactly that size" looks like,
// made without the window's own drawing path.
Picture Scaled(const Picture& source, int width, int height)
{
    Picture result;
    result.width = width;
    result.height = height;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const int x0 = x * source.width / width, x1 = std::max(x0 + 1, (x + 1) * source.width / width);
            const int y0 = y * source.height / height, y1 = std::max(y0 + 1, (y + 1) * source.height / height);
            unsigned sum[3] = {};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (source.At(sx, sy) >> (8 * c)) & 0xFF;
            const unsigned n = static_cast<unsigned>((x1 - x0) * (y1 - y0));
            result.pixels.push_back((sum[0] / n) | ((sum[1] / n) << 8) | ((sum[2] / n) << 16));
        }
    }
    return result;
}

Picture Cropped(const Picture& source, int width, int height)
{
    Picture result;
    result.width = width;
    result.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            result.pixels.push_back(source.At(x, y));
    return result;
}

// Mean absolute difference per channel, 0..255.
double MeanDifference(const Picture& a, const Picture& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(static_cast<int>((a.pixels[i] >> (8 * c)) & 0xFF) -
                            static_cast<int>((b.pixels[i] >> (8 * c)) & 0xFF));
    return sum / (3.0 * a.pixels.size());
}

void Pump()
{
    MSG message = {};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

// A visible window whose client area is the preview area of Windows'
// screensaver page, with a black background unlike the preview's. One for
// the program: Wine takes a while to show and hide a window.
class PreviewWnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = "Thornwick preview host";
        RegisterClassA(&windowClass);
        s_Host = CreateWindowExA(0, windowClass.lpszClassName, "Preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                 40, 100, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    static void TearDownTestSuite()
    {
        DestroyWindow(s_Host);
        CoUninitialize();
    }

    void SetUp() override
    {
        m_Host = s_Host;
        ASSERT_NE(m_Host, nullptr);
        RECT rect = {0, 0, kPreviewWidth, kPreviewHeight};
        AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(m_Host, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client = {};
        GetClientRect(m_Host, &client);
        ASSERT_EQ(client.right, kPreviewWidth);
        ASSERT_EQ(client.bottom, kPreviewHeight);
    }

    void TearDown() override
    {
        HWND child = nullptr;
        while ((child = GetWindow(m_Host, GW_CHILD)) != nullptr)
            DestroyWindow(child);
        Pump();
        MSG message = {};
        PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }

    // Lets the window paint, then reads the host's client area.
    Picture Shown()
    {
        UpdateWindow(m_Host);
        Pump();
        return ClientOf(m_Host);
    }

    static HWND s_Host;
    HWND m_Host = nullptr;
};
HWND PreviewWnd::s_Host = nullptr;
} // namespace

TEST_F(PreviewWnd, StretchesThePictureToExactlyTheHostsClientArea)
{
    const Picture decoded = DecodedPreview();
    ASSERT_GT(decoded.width, kPreviewWidth) << THORNWICK_PREVIEW_PICTURE;
    const Picture expected = Scaled(decoded, kPreviewWidth, kPreviewHeight);
    // The tolerance: Wine's stretching and the box filter differ by about a
    // pixel at edges. The picture shown unstretched lies far outside it.
    const double tolerance = 8.0;
    ASSERT_GT(MeanDifference(expected, Cropped(decoded, kPreviewWidth, kPreviewHeight)), 2 * tolerance);

    CPreviewWnd preview;
    ASSERT_TRUE(CreatePreviewWindow(preview, m_Host));
    ASSERT_NE(preview.m_pPicture, nullptr);
    // 320 x 240 pixels at 96 dots per inch, in hundredths of a millimetre.
    EXPECT_EQ(preview.m_PictureWidth, MulDiv(decoded.width, 2540, 96));
    EXPECT_EQ(preview.m_PictureHeight, MulDiv(decoded.height, 2540, 96));
    EXPECT_LT(MeanDifference(Shown(), expected), tolerance);

    // The parent's later size change leaves the preview as it was made.
    SetWindowPos(m_Host, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    RECT rect = {};
    GetClientRect(preview.m_hWnd, &rect);
    EXPECT_EQ(rect.right, kPreviewWidth);
    EXPECT_EQ(rect.bottom, kPreviewHeight);

    // The window's end asks the loop to end.
    DestroyWindow(preview.m_hWnd);
    MSG message = {};
    EXPECT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(preview.m_hWnd, nullptr);
}

TEST_F(PreviewWnd, WithoutPictureShowsTheWindowColour)
{
    CPreviewWnd preview;
    RECT rect = {0, 0, kPreviewWidth, kPreviewHeight};
    ASSERT_NE(preview.Create(m_Host, rect, "", WS_CHILD | WS_VISIBLE, 0, 0), nullptr);
    const COLORREF colour = GetSysColor(COLOR_WINDOW);
    const unsigned expected = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    const Picture shown = Shown();
    EXPECT_EQ(std::count(shown.pixels.begin(), shown.pixels.end(), expected),
              static_cast<long>(shown.pixels.size()));
}

TEST_F(PreviewWnd, WithoutParentNoWindowIsMade)
{
    CPreviewWnd preview;
    EXPECT_FALSE(CreatePreviewWindow(preview, nullptr));
    EXPECT_EQ(preview.m_pPicture, nullptr);
}
