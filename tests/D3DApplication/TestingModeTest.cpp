// Testing mode end to end: a small application started with the switch
// renders on the fixed-step clock and saves its numbered screenshots in the
// current folder. Testing mode cannot be left and start-up may end the
// process, so every run happens in a child process with a scratch folder of
// its own; the pictures are checked here afterwards.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"
#include "support/ChildFindings.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace
{
const char* const kAppName = "TMode";

// The frame of scene time t: a background whose red channel is ten times the
// seconds, and a white square that moves one pixel per tenth of a second.
D3DCOLOR Background(double t)
{
    return D3DCOLOR_XRGB(static_cast<int>(t * 10 + 0.5) & 0xFF, 80, 160);
}
LONG SquareLeft(double t)
{
    return 20 + static_cast<LONG>(t * 10 + 0.5) % 200;
}
const LONG kSquareTop = 100;
const LONG kSquareSize = 40;

// The device as the application uses it: 'R' for a rendered frame (written by
// the application), 'P' for a present and 'S' for a screenshot, which makes
// its capture surface through the device. Before a screenshot it waits until
// the last frame has reached the screen, which the screenshot reads; on a
// loaded machine that can take seconds.
class ShotRecorder : public RecordingDevice
{
public:
    ShotRecorder(IDirect3DDevice9* device, std::string* sequence, HWND window)
        : RecordingDevice(device), m_Sequence(sequence), m_Window(window)
    {
    }
    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* target, HWND window,
                                      const RGNDATA* dirty) override
    {
        m_Sequence->push_back('P');
        return RecordingDevice::Present(source, target, window, dirty);
    }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override
    {
        m_Sequence->push_back('S');
        if (m_LastColor)
            WaitForScreen(*m_LastColor);
        return RecordingDevice::CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
    }
    void Rendered(D3DCOLOR color) { m_LastColor.reset(new D3DCOLOR(color)); }

private:
    void WaitForScreen(D3DCOLOR color)
    {
        POINT probe = {4, 4};
        ClientToScreen(m_Window, &probe);
        const COLORREF expected = RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
        HDC screen = GetDC(nullptr);
        for (int i = 0; i < 2000 && GetPixel(screen, probe.x, probe.y) != expected; ++i)
            Sleep(10);
        ReleaseDC(nullptr, screen);
    }

    std::string* m_Sequence;
    HWND m_Window;
    std::unique_ptr<D3DCOLOR> m_LastColor;
};

class TestingApp : public CD3DApplication
{
public:
    explicit TestingApp(const std::string& commandLine) : CD3DApplication(commandLine)
    {
        Window().SetTitle("Testing mode application");
    }
    std::string GetAppName() override { return kAppName; }

    HRESULT InitDeviceObjects() override
    {
        // The screenshot reads the screen: no window of a parallel test
        // program may cover ours.
        SetWindowPos(Window().GetRenderWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        m_Recorder.reset(new ShotRecorder(Device().GetDevice(), &m_Sequence, Window().GetRenderWindow()));
        Device().SetDevice(m_Recorder.get());
        return 0;
    }

    HRESULT Render() override
    {
        m_Sequence.push_back('R');
        const double t = m_pGlobalTimer->GetTime();
        const D3DCOLOR background = Background(t);
        const LONG left = SquareLeft(t);
        const D3DRECT square = {left, kSquareTop, left + kSquareSize, kSquareTop + kSquareSize};
        Device().GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        Device().GetDevice()->Clear(1, &square, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0);
        Device().GetDevice()->BeginScene();
        Device().GetDevice()->EndScene();
        m_Recorder->Rendered(background);
        return 0;
    }

    HRESULT FinalCleanup() override
    {
        ++m_FinalCleanups;
        return 0;
    }

    std::string m_Sequence;
    int m_FinalCleanups = 0;

private:
    std::unique_ptr<ShotRecorder> m_Recorder;
};

// A scratch folder made by this process and handed down in the environment:
// the child process of a death test runs the test body again and must work
// in its parent's folder, where the parent then looks.
std::string RunFolder(const std::string& name)
{
    const std::string variable = "TESTINGMODE_TEST_FOLDER_" + name;
    char inherited[MAX_PATH] = {};
    if (GetEnvironmentVariableA(variable.c_str(), inherited, sizeof inherited))
        return inherited;
    const std::string folder = TestPaths::Scratch(name);
    SetEnvironmentVariableA(variable.c_str(), folder.c_str());
    return folder;
}

std::string Repeat(const std::string& part, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += part;
    return s;
}

// What one run should leave in its sequence: the frames before each shot,
// each followed by its present, then two more presents and the shot.
std::string ExpectedSequence(int shots, int firstDelay, int interval)
{
    std::string s;
    for (int k = 1; k <= shots; ++k)
        s += Repeat("RP", (k == 1 ? firstDelay : interval) * 25) + "PPS";
    return s;
}

struct RunResult
{
    int returned;
    std::string sequence;
    int finalCleanups;
    bool deviceReleased;
    bool windowKept;
    bool quitPosted;
};

// The screensaver-running flag that start-up sets outlives the process and
// would be seen by every later test program; the child keeps it to itself.
BOOL WINAPI KeepScreensaverFlag(UINT action, UINT param, PVOID value, UINT winIni)
{
    if (action == SPI_SETSCREENSAVERRUNNING)
        return TRUE;
    return SystemParametersInfoA(action, param, value, winIni);
}

// In the child: starts the application with the switch in the folder, runs
// it, and writes the window's client area on the screen to "window.txt".
RunResult RunApplication(const std::string& folder, const std::string& commandLine, bool quitFirst = false)
{
    SetCurrentDirectoryA(folder.c_str());
    PowerCalls calls = SetPowerCalls(nullptr);
    calls.systemParametersInfo = KeepScreensaverFlag;
    SetPowerCalls(&calls);
    TestingApp app("\"C:\\prog.exe\" " + commandLine);
    if (FAILED(app.Create(GetModuleHandleA(nullptr))))
    {
        std::fprintf(stderr, "Create failed\n");
        ExitProcess(2);
    }
    RECT client;
    GetClientRect(app.Window().GetRenderWindow(), &client);
    MapWindowPoints(app.Window().GetRenderWindow(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    std::ofstream(folder + "\\window.txt") << client.left << ' ' << client.top << ' ' << client.right << ' '
                                           << client.bottom;
    if (quitFirst)
        PostQuitMessage(0);

    RunResult r;
    r.returned = app.Run();
    r.sequence = app.m_Sequence;
    r.finalCleanups = app.m_FinalCleanups;
    r.deviceReleased = app.Device().GetDevice() == nullptr;
    r.windowKept = IsWindow(app.Window().GetRenderWindow()) != FALSE;
    MSG msg;
    r.quitPosted = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    return r;
}

void CheckCompleteRun(Findings& findings, const RunResult& r, const std::string& expectedSequence)
{
    findings.Check(r.returned == 0, "Run returned " + std::to_string(r.returned));
    findings.Check(r.sequence == expectedSequence,
                   "sequence of " + std::to_string(r.sequence.size()) + " steps differs: " + r.sequence.substr(0, 80));
    findings.Check(r.finalCleanups == 1, "clean-up ran " + std::to_string(r.finalCleanups) + " times");
    findings.Check(r.deviceReleased, "the device was not released");
    findings.Check(r.windowKept, "the window was destroyed");
    findings.Check(!r.quitPosted, "WM_QUIT was posted");
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ShotName(const std::string& folder, int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "\\%s%02d.jpg", kAppName, k);
    return folder + name;
}

// A saved screenshot, read back through D3DX.
class Picture
{
public:
    explicit Picture(const std::string& file)
    {
        std::string error;
        IDirect3DDevice9* device = D3DTest::Device(&error);
        if (!device)
        {
            ADD_FAILURE() << error;
            return;
        }
        D3DXIMAGE_INFO info;
        if (FAILED(D3DXGetImageInfoFromFileA(file.c_str(), &info)) ||
            FAILED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                       &m_Surface, nullptr)) ||
            FAILED(D3DXLoadSurfaceFromFileA(m_Surface, nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                            nullptr)) ||
            FAILED(m_Surface->LockRect(&m_Bits, nullptr, D3DLOCK_READONLY)))
        {
            ADD_FAILURE() << "cannot read " << file;
            return;
        }
        m_Width = info.Width;
        m_Height = info.Height;
    }
    ~Picture()
    {
        if (m_Surface)
        {
            m_Surface->UnlockRect();
            m_Surface->Release();
        }
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool Ok() const { return m_Width > 0; }
    bool Covers(const RECT& r) const
    {
        return r.left >= 0 && r.top >= 0 && static_cast<UINT>(r.right) <= m_Width &&
               static_cast<UINT>(r.bottom) <= m_Height;
    }
    D3DCOLOR At(LONG x, LONG y) const
    {
        return reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(m_Bits.pBits) + y * m_Bits.Pitch)[x];
    }

private:
    IDirect3DSurface9* m_Surface = nullptr;
    D3DLOCKED_RECT m_Bits = {};
    UINT m_Width = 0;
    UINT m_Height = 0;
};

RECT ReadWindowArea(const std::string& folder)
{
    RECT r = {};
    std::ifstream(folder + "\\window.txt") >> r.left >> r.top >> r.right >> r.bottom;
    return r;
}

const int kJpegTolerance = 24;

// The shot shows the frame of scene time t inside the window's area.
void ExpectFrameOfTime(const Picture& picture, const RECT& area, double t)
{
    ASSERT_TRUE(picture.Ok());
    ASSERT_TRUE(picture.Covers(area));
    const LONG square = area.left + SquareLeft(t) + kSquareSize / 2;
    struct Probe
    {
        LONG x, y;
        D3DCOLOR color;
    };
    const Probe probes[] = {
        {area.left + 8, area.top + 8, Background(t)},
        {area.right - 8, area.bottom - 8, Background(t)},
        {square, area.top + kSquareTop + kSquareSize / 2, D3DCOLOR_XRGB(255, 255, 255)},
        {square, area.top + kSquareTop - 10, Background(t)},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(D3DTest::ColorsNear(picture.At(p.x, p.y), p.color, kJpegTolerance))
            << "at " << p.x << "," << p.y << ": " << D3DTest::ColorText(picture.At(p.x, p.y)) << ", expected "
            << D3DTest::ColorText(p.color);
}
} // namespace

TEST(TestingModeTest, ShotsAfter250_300And350FramesThenCleanUpAndTwoRunsGiveTheSamePictures)
{
    const std::string folders[2] = {RunFolder("TestingModeRunA"), RunFolder("TestingModeRunB")};
    for (const std::string& folder : folders)
    {
        EXPECT_EXIT(
            {
                Findings findings;
                const RunResult r = RunApplication(folder, "/s /TESTINGMODE=3,10,2");
                CheckCompleteRun(findings, r, ExpectedSequence(3, 10, 2));
                findings.Check(GetGlobalTimer()->GetTime() > 13.99 && GetGlobalTimer()->GetTime() < 14.01,
                               "scene time " + std::to_string(GetGlobalTimer()->GetTime()));
                findings.Report();
            },
            testing::ExitedWithCode(0), "run ok");
    }

    const RECT area = ReadWindowArea(folders[0]);
    ASSERT_GT(area.right - area.left, 0);
    const double times[3] = {10.0, 12.0, 14.0};
    for (int k = 1; k <= 3; ++k)
    {
        SCOPED_TRACE(testing::Message() << "shot " << k);
        Picture first(ShotName(folders[0], k));
        Picture second(ShotName(folders[1], k));
        ExpectFrameOfTime(first, area, times[k - 1]);
        ASSERT_TRUE(second.Ok());
        ASSERT_TRUE(second.Covers(area));
        int differing = 0;
        for (LONG y = area.top; y < area.bottom; y += 2)
            for (LONG x = area.left; x < area.right; x += 2)
                differing += !D3DTest::ColorsNear(first.At(x, y), second.At(x, y), kJpegTolerance);
        EXPECT_EQ(differing, 0);
    }
    EXPECT_FALSE(FileExists(ShotName(folders[0], 4)));
}

TEST(TestingModeTest, NoShotsRenderNothingAndStillCleanUp)
{
    const std::string folder = RunFolder("TestingModeNoShots");
    EXPECT_EXIT(
        {
            Findings findings;
            CheckCompleteRun(findings, RunApplication(folder, "/TESTINGMODE=0,10,2"), "");
            findings.Report();
        },
        testing::ExitedWithCode(0), "run ok");
    EXPECT_FALSE(FileExists(ShotName(folder, 1)));
}

TEST(TestingModeTest, FirstDelayOfZeroShootsBeforeAnyFrame)
{
    const std::string folder = RunFolder("TestingModeNoDelay");
    EXPECT_EXIT(
        {
            Findings findings;
            const RunResult r = RunApplication(folder, "/TESTINGMODE=2,0,1");
            CheckCompleteRun(findings, r, ExpectedSequence(2, 0, 1));
            findings.Check(r.sequence.compare(0, 3, "PPS") == 0, "the first shot came after a frame");
            findings.Report();
        },
        testing::ExitedWithCode(0), "run ok");
    EXPECT_TRUE(FileExists(ShotName(folder, 1)));
    Picture second(ShotName(folder, 2));
    ExpectFrameOfTime(second, ReadWindowArea(folder), 1.0);
}

TEST(TestingModeTest, ScreenshotThatCannotBeSavedIsLoggedAndTheRunGoesOn)
{
    const std::string folder = RunFolder("TestingModeUnsavable");
    // A folder of the second shot's name: no file can be made there.
    CreateDirectoryA(ShotName(folder, 2).c_str(), nullptr);
    EXPECT_EXIT(
        {
            Findings findings;
            LogCapture log;
            const RunResult r = RunApplication(folder, "/TESTINGMODE=3,0,1");
            CheckCompleteRun(findings, r, ExpectedSequence(3, 0, 1));
            const std::string line = std::string("Function \"Screenshot\": The file \"") + kAppName + "02.jpg\"";
            findings.Check(log.Count(line) == 1, "no single line about the unsaved shot: " + log.Messages());
            findings.Report();
        },
        testing::ExitedWithCode(0), "run ok");
    EXPECT_TRUE(FileExists(ShotName(folder, 1)));
    EXPECT_TRUE(FileExists(ShotName(folder, 3)));
}

TEST(TestingModeTest, QuitMessageEndsTheRunAtOnceWithoutCleanUp)
{
    const std::string folder = RunFolder("TestingModeQuit");
    EXPECT_EXIT(
        {
            Findings findings;
            const RunResult r = RunApplication(folder, "/TESTINGMODE=1,1,1", true);
            findings.Check(r.returned == 1, "Run returned " + std::to_string(r.returned));
            findings.Check(r.sequence.empty(), "sequence " + r.sequence);
            findings.Check(r.finalCleanups == 0, "clean-up ran");
            findings.Check(!r.deviceReleased, "the device was released");
            findings.Report();
        },
        testing::ExitedWithCode(0), "run ok");
    EXPECT_FALSE(FileExists(ShotName(folder, 1)));
}

// --- The switch's numbers -------------------------------------------------------------

TEST(TestingModeSwitchTest, NumberBeyond32BitsLeavesTestingModeOffAndIsLogged)
{
    const char* const switches[] = {
        "/TESTINGMODE=2147483648,10,2",
        "/TESTINGMODE=3,99999999999999999999999,2",
        "/TESTINGMODE=3,10,4294967298",
    };
    for (const char* s : switches)
    {
        SCOPED_TRACE(s);
        LogCapture log;
        CD3DApplication app(std::string("\"C:\\prog.exe\" /s ") + s);
        EXPECT_FALSE(app.Testing().IsOn());
        EXPECT_EQ(app.Testing().GetShots(), 0);
        EXPECT_EQ(app.Testing().GetFirstDelay(), 0);
        EXPECT_EQ(app.Testing().GetInterval(), 0);
        EXPECT_EQ(log.Count("Testing mode switch ignored, a number is too large: " + std::string(s) + "\n"),
                  1u)
            << log.Messages();
    }
    EXPECT_FALSE(IsTestingMode());
}

TEST(TestingModeSwitchTest, LargestNumbersThatFitAreTaken)
{
    EXPECT_EXIT(
        {
            CD3DApplication app("/TESTINGMODE=2147483647,0002147483647,0");
            const bool ok = app.Testing().IsOn() && app.Testing().GetShots() == INT_MAX &&
                            app.Testing().GetFirstDelay() == INT_MAX && app.Testing().GetInterval() == 0 &&
                            IsTestingMode();
            std::fprintf(stderr, ok ? "taken\n" : "not taken\n");
            std::fflush(stderr);
            ExitProcess(0);
        },
        testing::ExitedWithCode(0), "^taken");
}
