// Screenshots: numbering in the picture folder, and the saved JPEG shows
// what was presented.
#include "Engine/Graphics/Screenshot.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <d3dx9.h>
#include <string>
#include <vector>

#include "support/D3DTestDevice.h"
#include "support/TestPaths.h"

namespace
{
// Checks how screenshot files are numbered and what a saved screenshot contains. The numbering
// tests put empty files into the user's picture folder through a helper that deletes them again,
// then compare the name chosen next. The picture test presents a two-coloured frame, waits until
// the desktop shows it, saves a JPEG and loads it back to probe single pixels. It depends on the
// test window being visible at the screen's top-left corner.
std::string PictureFolder()
{
    char folder[MAX_PATH] = {};
    // FALSE means the folder is not created when absent. If the lookup fails, the drive name
    // stands in for it.
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        return "C:";
    return folder;
}

// Empty numbered pictures for one prefix, removed again at the end.
class PictureFiles
{
public:
    explicit PictureFiles(const std::string& prefix) : m_Prefix(PictureFolder() + "\\" + prefix) {}
    // Removes just the files this object created, also when a test stops early on a failed
    // assertion.
    ~PictureFiles()
    {
        for (const std::string& f : m_Files)
            DeleteFileA(f.c_str());
    }
    void Create(int number)
    {
        char name[32];
        std::snprintf(name, sizeof name, " Screenshot %02i.jpg", number);
        std::string path = m_Prefix + name;
        // An empty file is enough, since only the name matters. CREATE_ALWAYS also accepts a file
        // left by an interrupted run, and a failed creation returns before the path is listed for
        // deletion.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        CloseHandle(h);
        m_Files.push_back(path);
    }
    std::string Name(const char* suffix) const { return m_Prefix + suffix; }

private:
    std::string m_Prefix;
    std::vector<std::string> m_Files;
};
} // namespace

TEST(ScreenshotFileName, TakesTheFirstFreeNumberWithAtLeastTwoDigits)
{
    CreateDirectoryA(PictureFolder().c_str(), nullptr);
    struct Case
    {
        // Numbers already taken. With 1 and 3 present the answer is 02: the first gap is used, not
        // the highest number plus one.
        std::vector<int> existing;
        const char* expected;
    } cases[] = {
        {{}, " Screenshot 01.jpg"},
        {{1, 2}, " Screenshot 03.jpg"},
        {{1, 3}, " Screenshot 02.jpg"},
    };
    for (const Case& c : cases)
    {
        // Lives for one pass of the loop, so the files of one case are gone before the next case
        // starts.
        PictureFiles files("ThornwickNumbering");
        for (int n : c.existing)
            files.Create(n);
        EXPECT_EQ(MakeScreenshotFileName("ThornwickNumbering"), files.Name(c.expected));
    }
}

TEST(ScreenshotFileName, WritesThreeDigitsAndGoesOnPast999WithoutOverwriting)
{
    CreateDirectoryA(PictureFolder().c_str(), nullptr);
    PictureFiles files("ThornwickMany");
    for (int n = 1; n <= 99; ++n)
        files.Create(n);
    // The two digits are a minimum width: with 01 to 99 taken, the number simply grows to 100, and
    // later from 999 to 1000.
    EXPECT_EQ(MakeScreenshotFileName("ThornwickMany"), files.Name(" Screenshot 100.jpg"));
    for (int n = 100; n <= 999; ++n)
        files.Create(n);
    EXPECT_EQ(MakeScreenshotFileName("ThornwickMany"), files.Name(" Screenshot 1000.jpg"));
}

TEST(ScreenshotFileName, CopiesPercentSignsOfThePrefixUnchanged)
{
    CreateDirectoryA(PictureFolder().c_str(), nullptr);
    // If the prefix were used as a format string, %s and %d would be replaced or read arguments
    // that do not exist.
    PictureFiles files("100%s %d");
    EXPECT_EQ(MakeScreenshotFileName("100%s %d"), files.Name(" Screenshot 01.jpg"));
}

// The screenshot reads the screen: other test programs of a parallel run
// draw their own windows at the same place, so ours stays on top meanwhile.
class ScreenshotTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        SetWindowPos(D3DTest::Window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    }
    void TearDown() override { SetWindowPos(D3DTest::Window(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
};

TEST_F(ScreenshotTest, SavedPictureHasTheDisplaySizeAndShowsThePresentedFrame)
{
    // Left half red, right half blue, presented to the 256x256 window at the
    // screen's top-left corner.
    D3DRECT left = {0, 0, 128, 256}, right = {128, 0, 256, 256};
    ASSERT_EQ(m_Device->Clear(1, &left, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_Device->Clear(1, &right, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The presented frame reaches the screen a little later on a busy machine.
    HDC screen = GetDC(nullptr);
    // Waits at most 100 * 30 ms = 3 seconds for both halves. Running out of time is no failure
    // here; the pixel probes below would then report the wrong colours.
    for (int i = 0;
         i < 100 && (GetPixel(screen, 20, 20) != RGB(255, 0, 0) || GetPixel(screen, 200, 200) != RGB(0, 0, 255)); ++i)
        Sleep(30);
    ReleaseDC(nullptr, screen);

    std::string file = TestPaths::Scratch("Screenshot") + "\\shot.jpg";
    ASSERT_EQ(Screenshot(D3DADAPTER_DEFAULT, false, m_Device, "unused", file.c_str()), S_OK);

    D3DDISPLAYMODE mode;
    ASSERT_EQ(D3DTest::Direct3D()->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    // The picture covers the whole display, not the 256 x 256 window, so its size is compared with
    // the display mode.
    EXPECT_EQ(info.Width, mode.Width);
    EXPECT_EQ(info.Height, mode.Height);

    IDirect3DSurface9* picture = nullptr;
    // A scratch surface can be locked, and the fixed A8R8G8B8 layout lets a pixel be read as one
    // DWORD whatever the file stores.
    ASSERT_EQ(m_Device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &picture,
                                                    nullptr),
              D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(picture, nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(picture->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch is the row length in bytes and may exceed width * 4, so the row is found in bytes
    // before x is applied in DWORDs.
    auto at = [&](int x, int y)
    { return reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x]; };
    // JPEG is lossy, so exact colours cannot be expected. The probes also keep at least 28 pixels
    // away from the red and blue border at x = 128, where compression smears the colours.
    const int tolerance = 24; // JPEG
    struct Probe
    {
        int x, y;
        D3DCOLOR color;
    } probes[] = {{20, 20, 0xFFFF0000}, {100, 200, 0xFFFF0000}, {160, 30, 0xFF0000FF}, {240, 240, 0xFF0000FF}};
    for (const Probe& p : probes)
        EXPECT_TRUE(D3DTest::ColorsNear(at(p.x, p.y), p.color, tolerance))
            << "at " << p.x << "," << p.y << ": " << D3DTest::ColorText(at(p.x, p.y));
    picture->UnlockRect();
    picture->Release();
}

TEST_F(ScreenshotTest, FailsWithoutDeviceOrWritableFileAndWritesNothing)
{
    EXPECT_EQ(Screenshot(D3DADAPTER_DEFAULT, false, nullptr, "x", "C:\\never.jpg"), E_INVALIDARG);
    // The missing parent folder makes the save fail while the device itself is valid, which
    // separates this error from the null-device one.
    std::string file = TestPaths::Scratch("ScreenshotFail") + "\\no such folder\\shot.jpg";
    EXPECT_EQ(Screenshot(D3DADAPTER_DEFAULT, false, m_Device, "x", file.c_str()), E_FAIL);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
}
