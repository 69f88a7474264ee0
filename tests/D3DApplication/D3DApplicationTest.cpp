// The application object: start-up failure messages by code, the
// testing-mode switch left off, the window-procedure hook, and the start-up
// paths that end the process (run in a child process).
#include <windows.h>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Telemetry/CrashReport.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

namespace
{
// Holds copies of the texts, so they can be checked after the caller's buffers are gone.
struct ShownBox
{
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

// Shared by the tests that install RecordBox. Each of them clears it first, because they also
// check how many boxes were shown.
std::vector<ShownBox> g_Boxes;

// Answers at once as if OK had been pressed, so no test waits for a user. A null text is stored as
// an empty string, since std::string must not be built from null.
int RecordBox(HWND owner, const char* text, const char* caption, UINT type)
{
    g_Boxes.push_back({owner, text ? text : "", caption ? caption : "", type});
    return IDOK;
}

// In a child process: the box text goes to stderr (for the exit check) and
// to the log file (for the parent to read).
int PrintBox(HWND, const char* text, const char*, UINT)
{
    std::fprintf(stderr, "BOX: %s\n", text);
    LogPrintf(g_Log, "BOX: %s\n", text);
    return IDOK;
}

// Writes to both places for the same reason as PrintBox: EXPECT_EXIT matches stderr, while the
// parent counts the calls in the log.
void PrintCrashCallback()
{
    std::fprintf(stderr, "crash callback called\n");
    LogPrintf(g_Log, "crash callback called\n");
}

// Marks the translated texts, so a test sees which ones passed through it.
class TestApp : public CD3DApplication
{
public:
    explicit TestApp(const std::string& commandLine = std::string()) : CD3DApplication(commandLine) {}

    std::string Translate(std::string text) override
    {
        // Without a translation set, the text comes back in angle brackets. Whatever the
        // application appends afterwards stays outside them, as in "<...Please refer to
        // >HELP-PAGE", so the expected texts also show where the translated part ends.
        return translation ? translation(text) : "<" + text + ">";
    }
    HRESULT OneTimeInit() override { return oneTimeInitResult; }
    LRESULT MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // This one message is kept and answered with a value of its own, 1234, so a test can tell
        // that its call came through here. All others go to the base class, which a real window
        // needs while it is created and destroyed.
        if (msg == WM_USER + 7)
        {
            seen = {wnd, msg, wParam, lParam};
            return 1234;
        }
        return CD3DApplication::MsgProc(wnd, msg, wParam, lParam);
    }

    // Replaces the bracket marking when set; assigning nullptr brings the marking back.
    std::function<std::string(const std::string&)> translation;
    HRESULT oneTimeInitResult = 0;
    struct
    {
        HWND wnd;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    } seen = {};
};

// Puts the recording function in place of the message box for each test and restores the earlier
// one afterwards, so that tests outside this fixture are not affected.
class ErrorMessageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_Boxes.clear();
        m_Previous = SetMessageBoxFunction(RecordBox);
    }
    void TearDown() override { SetMessageBoxFunction(m_Previous); }

    MessageBoxFunction m_Previous = nullptr;
};

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes as they were written. A file that cannot be opened gives an
    // empty string, so the callers also look for text that must be present.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A log file that the child process of a death test and its parent both
// find: the child runs the test body again, with a process id of its own.
std::string ChildLogPath(const char* name)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "D3DApplicationTest_" + name + ".log";
    // An old log must not satisfy the checks. The parent deletes it before the child starts, and a
    // child that runs the body again deletes it before it opens its own log. The parent reads the
    // file after the child has ended.
    DeleteFileA(path.c_str());
    return path;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search goes on behind each match, so overlapping matches count once: "aaa" holds "aa"
    // one time. The part must not be empty, or the position would not move and the loop would not
    // end.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Ends each message that fits the buffer. The sentence passes through Translate on its own, which
// is why it has its own brackets, with the two line breaks outside them.
const char* const ExitLine = "\n\n<This screensaver will now exit.>";
} // namespace

// --- Start-up failure messages ------------------------------------------------------

TEST_F(ErrorMessageTest, TextsByCodeWithTranslatedOnesThroughTranslate)
{
    const struct
    {
        // Kept unsigned because values such as 0x8007000E do not fit a signed 32-bit HRESULT in a
        // braced initialiser; the loop casts them.
        DWORD code;
        std::string text;
    } cases[] = {
        {0x8007000E, "<Not enough memory.>"},
        {0x82000001, "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
                     "correctly installed on your\nsystem"},
        {0x82000003, "<Could not find any compatible Direct3D devices.\nPlease refer to >HELP-PAGE"},
        {0x82000004, "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change "
                     "your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample."},
        {0x82000005, "<No hardware-accelerated Direct3D devices were found.\nPlease refer to >HELP-PAGE"},
        {0x82000006, "This program requires functionality that is\nnot available on your Direct3D hardware\n"
                     "accelerator."},
        {0x82000007, "Your Direct3D hardware accelerator cannot\nrender into a window.\n"},
        {0x82000008, "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop "
                     "display settings.\n"},
        {0x82000009, "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
                     "accelerator with the current desktop display\nsettings.\n"},
        {0x8200000A, "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."},
        {0x8200000B, "Could not load required media."},
        {0x8200000C, "Could not reset the Direct3D device."},
        {0x8200000D, "<Could not initialize wallpaper mode. Please write us at >MAILBOX"},
        {0x8876017C, "<Not enough video memory for selected mode.>"},
        // Codes outside the table, the unused 0x82000002 among them.
        {0x82000002, "Generic application error. Enable\ndebug output for detailed information."},
        {0x80004005, "Generic application error. Enable\ndebug output for detailed information."},
        {0x00000000, "Generic application error. Enable\ndebug output for detailed information."},
    };
    TestApp app;
    // Plain words instead of real addresses, so the expected texts show where each setting is
    // inserted.
    app.m_strHelpPageAddress = "HELP-PAGE";
    app.m_strSupportMailbox = "MAILBOX";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code);
        g_Boxes.clear();
        const HRESULT code = static_cast<HRESULT>(c.code);
        // The code comes back unchanged, so a caller can show the message and return the failure
        // in one step.
        EXPECT_EQ(app.DisplayErrorMsg(code), code);
        ASSERT_EQ(g_Boxes.size(), 1u);
        EXPECT_EQ(g_Boxes[0].text, c.text + ExitLine);
        EXPECT_EQ(g_Boxes[0].caption, "D3D9 Application");
        EXPECT_EQ(g_Boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(g_Boxes[0].owner, nullptr);
    }
}

TEST_F(ErrorMessageTest, TextLongerThanTheBufferIsCut)
{
    TestApp app;
    // A translation alone longer than the buffer, and an untranslated text
    // whose settings address makes it too long: both end at 511 characters.
    app.translation = [](const std::string&) { return std::string(1000, 'x'); };
    app.DisplayErrorMsg(static_cast<HRESULT>(0x8007000E));
    ASSERT_EQ(g_Boxes.size(), 1u);
    // The cut removes the end of the text, so the exit line is missing here as well.
    EXPECT_EQ(g_Boxes[0].text, std::string(511, 'x'));

    app.translation = nullptr;
    app.m_strHelpPageAddress = std::string(600, 'h');
    app.DisplayErrorMsg(static_cast<HRESULT>(0x82000003));
    ASSERT_EQ(g_Boxes.size(), 2u);
    const std::string start = "<Could not find any compatible Direct3D devices.\nPlease refer to >";
    // The fixed start has 66 characters, which leaves room for 445 of the 600 letters of the
    // address.
    EXPECT_EQ(g_Boxes[1].text, start + std::string(511 - start.size(), 'h'));
}

TEST_F(ErrorMessageTest, StopsRenderingAndClosesTheRenderWindow)
{
    TestApp app;
    app.m_bRenderingActive = 1;
    app.DisplayErrorMsg(static_cast<HRESULT>(0x8200000B));
    // The first call runs without a render window and must leave the flag alone; the second, with
    // a window, has to clear it.
    EXPECT_EQ(app.m_bRenderingActive, 1) << "no window: nothing to stop";

    // STATIC is a class the system provides, so no class has to be registered for this window.
    HWND wnd = CreateWindowA("STATIC", "render", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    app.Window().SetRenderWindow(wnd);
    app.DisplayErrorMsg(static_cast<HRESULT>(0x8200000B));
    EXPECT_EQ(app.m_bRenderingActive, 0);
    MSG msg;
    // PeekMessage with this filter takes a posted WM_CLOSE from the queue. Had the message been
    // sent instead, the window procedure would have handled it at once and nothing would be
    // waiting here.
    EXPECT_TRUE(PeekMessageA(&msg, wnd, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "WM_CLOSE posted to the render window";
    // The handle is taken from the application before the window goes, so it does not keep one
    // that is no longer valid.
    app.Window().SetRenderWindow(nullptr);
    DestroyWindow(wnd);
}

// --- Construction -------------------------------------------------------------------------

TEST(ApplicationObjectTest, TestingModeNeedsTheSwitchWithThreeNumbers)
{
    // Turning it on cannot be undone in a process: D3DApplicationTestingModeTest.
    for (const char* commandLine : {"", "/TESTINGMODE=3,10", "prog.exe /TESTINGMODE=3,10 /s", "/testingmode=3,10,2",
                                    "/TESTINGMODE=3,,2", "/TESTINGMODE=a,10,2", "/TESTINGMODE 3,10,2"})
    {
        // The lines fail in different ways: no switch, two numbers instead of three, lower case,
        // an empty or non-numeric number, and a space in place of the equals sign. In each case
        // all three values must stay 0, so no part of a bad switch is taken over.
        SCOPED_TRACE(commandLine);
        TestApp app(commandLine);
        EXPECT_FALSE(app.Testing().IsOn());
        EXPECT_EQ(app.Testing().GetShots(), 0);
        EXPECT_EQ(app.Testing().GetFirstDelay(), 0);
        EXPECT_EQ(app.Testing().GetInterval(), 0);
    }
    // The flag belongs to the process, not to one object, so it is checked once after all the
    // lines.
    EXPECT_FALSE(IsTestingMode());
}

TEST(ApplicationObjectTest, WindowProcedureReachesTheObjectUntilItIsGone)
{
    HWND wnd = CreateWindowA("STATIC", "render", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    {
        // The inner block bounds the object's life: the constructor has to enter it in g_pD3DApp,
        // and the end of the block has to clear that pointer again.
        TestApp app;
        EXPECT_EQ(g_pD3DApp, &app);
        // Called directly rather than through the message queue, so the result and the four
        // recorded arguments belong to this one call.
        EXPECT_EQ(CD3DApplication::StaticWndProc(wnd, WM_USER + 7, 5, 6), 1234);
        EXPECT_EQ(app.seen.wnd, wnd);
        EXPECT_EQ(app.seen.msg, static_cast<UINT>(WM_USER + 7));
        EXPECT_EQ(app.seen.wParam, 5u);
        EXPECT_EQ(app.seen.lParam, 6);
    }
    EXPECT_EQ(g_pD3DApp, nullptr);
    DestroyWindow(wnd);
}

// --- Render window ---------------------------------------------------------------------------

namespace
{
// One monitor entry on adapter 0 with a made-up handle: the window goes
// where the entry says, whatever the display really is.
void OneMonitor(CD3DApplication& app, RECT rect, DWORD hertz)
{
    app.Displays().SetMonitorCount(1);
    MonitorEntry& monitor = app.Displays().Monitor(0);
    monitor.hMonitor = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x7ffe0001));
    monitor.Adapter = 0;
    monitor.Rect = rect;
    monitor.RefreshRate = hertz;
}

// Also clears the stored handle. An application whose window was not created passes through
// without harm.
void DestroyRenderWindow(CD3DApplication& app)
{
    if (app.Window().GetRenderWindow())
        DestroyWindow(app.Window().GetRenderWindow());
    app.Window().SetRenderWindow(nullptr);
}
} // namespace

TEST(RenderWindowTest, FrameRateLimitFollowsTheMonitorsRefreshRate)
{
    const struct
    {
        DWORD hertz;
        float limit;
    } cases[] = {{50, 25}, {75, 25}, {100, 25}, {0, 25}, {60, 30}, {144, 30}, {85, 30}};
    // In these rows the multiples of 25, with the unknown rate 0 among them, give a limit of 25;
    // 60, 85 and 144 give 30. The measured rate itself is stored unchanged, so m_fRefreshRate is
    // 144 where the limit is 30.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hertz << " Hz");
        TestApp app;
        OneMonitor(app, RECT{0, 0, 640, 480}, c.hertz);
        app.Window().SetWindowed(TRUE);
        ASSERT_EQ(app.CreateRenderWindow(GetModuleHandleA(nullptr)), S_OK);
        EXPECT_EQ(app.m_fFrameRateLimit, c.limit);
        EXPECT_EQ(app.m_fRefreshRate, static_cast<float>(c.hertz));
        DestroyRenderWindow(app);
    }
}

TEST(RenderWindowTest, WindowedOnAdapterZeroTakesTheClientSizeFullScreenTheMonitor)
{
    const RECT monitorRect = {0, 0, 1280, 1024};
    {
        TestApp app;
        OneMonitor(app, monitorRect, 60);
        app.Window().SetWindowed(TRUE);
        ASSERT_EQ(app.CreateRenderWindow(GetModuleHandleA(nullptr)), S_OK);
        ASSERT_NE(app.Window().GetRenderWindow(), nullptr);
        EXPECT_EQ(app.Displays().Monitor(0).hWnd, app.Window().GetRenderWindow());
        RECT client;
        GetClientRect(app.Window().GetRenderWindow(), &client);
        // In windowed mode the window takes the application's own client size, 400x300, although
        // the monitor entry is 1280x1024; the full-screen block below expects the whole monitor.
        EXPECT_EQ(client.right, 400);
        EXPECT_EQ(client.bottom, 300);
        const RECT expected = {0, 0, 400, 300}; // a popup has no frame
        EXPECT_TRUE(EqualRect(&app.Window().MonitorRect(), &expected));
        // The mask limits the check to the two bits that matter, since the system may set other
        // style bits.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(app.Window().GetRenderWindow(), GWL_STYLE)) &
                      (WS_POPUP | WS_VISIBLE),
                  static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
        EXPECT_EQ(GetWindowLongA(app.Window().GetRenderWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        char title[64] = {};
        GetWindowTextA(app.Window().GetRenderWindow(), title, sizeof(title));
        EXPECT_STREQ(title, "D3D9 Application");
        char className[64] = {};
        GetClassNameA(app.Window().GetRenderWindow(), className, sizeof(className));
        EXPECT_STREQ(className, "Direct3D Window");
        DestroyRenderWindow(app);
    }
    {
        TestApp app;
        OneMonitor(app, monitorRect, 60);
        app.Window().SetWindowed(FALSE);
        ASSERT_EQ(app.CreateRenderWindow(GetModuleHandleA(nullptr)), S_OK);
        ASSERT_NE(app.Window().GetRenderWindow(), nullptr);
        EXPECT_TRUE(EqualRect(&app.Window().MonitorRect(), &monitorRect));
        // Topmost is set for full screen and must be absent for a window, as the block above
        // checks.
        EXPECT_NE(GetWindowLongA(app.Window().GetRenderWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        DestroyRenderWindow(app);
    }
}

TEST(RenderWindowTest, WallpaperWithoutItsHostWindowStopsWithTheWallpaperMessage)
{
    g_Boxes.clear();
    // This test has no fixture to exchange the message box function, so it saves the earlier one
    // and puts it back itself.
    const MessageBoxFunction previous = SetMessageBoxFunction(RecordBox);
    TestApp app;
    OneMonitor(app, RECT{0, 0, 640, 480}, 60);
    app.Window().SetWindowed(TRUE);
    app.m_bWallpaperMode = true;
    // Asks for a window inside the desktop's host window. As none is found, creation must fail
    // with E_FAIL, leave no render window behind and show one message.
    app.Desktop().SetChildWindow(true);
    EXPECT_EQ(app.CreateRenderWindow(GetModuleHandleA(nullptr)), E_FAIL);
    EXPECT_EQ(app.Window().GetRenderWindow(), nullptr);
    ASSERT_EQ(g_Boxes.size(), 1u);
    // Position 0 means that the box starts with this text; the mailbox and the exit line after it
    // are left open.
    EXPECT_EQ(g_Boxes[0].text.find("<Could not initialize wallpaper mode. Please write us at >"), 0u);
    SetMessageBoxFunction(previous);
}

// --- Start-up paths that end the process ----------------------------------------------

TEST(CreateExitTest, NoUsableAdapterDescribesTheAdaptersAndEndsAfterTheMessage)
{
    // Create is expected to end the process itself with code 0. If it returned, the child would
    // leave the statement alive and EXPECT_EXIT would fail.
    const std::string log = ChildLogPath("NoUsableAdapter");
    EXPECT_EXIT(
        {
            SetMessageBoxFunction(PrintBox);
            g_Log.Open(log.c_str());
            TestApp app;
            // No adapter offers pixel shaders 9.9.
            app.m_dwMinPixelShaderVersion = 99;
            app.Create(GetModuleHandleA(nullptr));
        },
        testing::ExitedWithCode(0), "BOX: <No hardware-accelerated Direct3D devices were found");
    const std::string text = ReadFile(log);
    // Box and log share the file, so the parent can check that the message was shown and that the
    // adapters were described for the user's report.
    EXPECT_NE(text.find("No hardware-accelerated Direct3D devices"), std::string::npos) << text;
    EXPECT_NE(text.find("Device 0:"), std::string::npos) << text;
    // Finding no usable adapter is an expected outcome and must not be logged as an internal
    // error.
    EXPECT_EQ(text.find("Error in "), std::string::npos) << text;
}

TEST(CreateExitTest, FailedOneTimeInitGoesOnWithoutDirect3DAndTakesTheDeviceFailurePath)
{
    // Create does not stop at the failed OneTimeInit. It goes on to the device step, which fails
    // as well, so the parent has to find two error lines and two calls of the crash callback in
    // the log.
    const std::string log = ChildLogPath("OneTimeInitFails");
    EXPECT_EXIT(
        {
            SetMessageBoxFunction(PrintBox);
            g_pfnCrashCallback = PrintCrashCallback;
            g_Log.Open(log.c_str());
            TestApp app;
            app.oneTimeInitResult = E_FAIL;
            app.Create(GetModuleHandleA(nullptr));
        },
        testing::ExitedWithCode(0), "crash callback called");
    const std::string text = ReadFile(log);
    // One line for the failed OneTimeInit, one for the failed device; a
    // general failure shows no box.
    EXPECT_EQ(CountOf(text, "Error in src/D3DApplication/D3DApplication.cpp, line "), 2u) << text;
    EXPECT_EQ(CountOf(text, "crash callback called"), 2u) << text;
    EXPECT_EQ(text.find("BOX:"), std::string::npos) << text;
}
