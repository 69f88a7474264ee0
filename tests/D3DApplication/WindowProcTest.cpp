// The framework's window procedure: the desktop-child wallpaper window that
// stays out of the way, full-screen window behaviour, the system's power
// notices, and the close that cleans up and ends the message loop.
#include "FakePowerCalls.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Records the framework's callbacks as counts and a history, so a test can check how often and in
// what order a message led to them.
class WindowApp : public CD3DApplication
{
public:
    WindowApp() : CD3DApplication("") {}
    void MonitorPowerChanged(bool monitorOn) override { m_PowerChanges.push_back(monitorOn); }
    void OnResumeFromSuspend() override { ++m_Resumes; }
    HRESULT FinalCleanup() override
    {
        ++m_FinalCleanups;
        return 0;
    }

    std::vector<bool> m_PowerChanges;
    int m_Resumes = 0;
    int m_FinalCleanups = 0;
};

// A monitor-power setting notice as the system sends it.
struct MonitorPowerNotice
{
    // The header ends in a one-byte Data array, but the state is a DWORD. The extra bytes keep the
    // four-byte copy into Data inside this object.
    POWERBROADCAST_SETTING header;
    BYTE rest[sizeof(DWORD)];

    MonitorPowerNotice(const GUID& setting, DWORD state)
    {
        header.PowerSetting = setting;
        header.DataLength = sizeof(DWORD);
        std::memcpy(header.Data, &state, sizeof(state));
    }
    // Points into this object, so the notice must stay alive until the message has been handled.
    LPARAM Param() { return reinterpret_cast<LPARAM>(&header); }
};
} // namespace

// Gives each test its own application and a hidden 64 by 64 popup at (100, 100). Tests pass
// messages straight to MsgProc through Send, while messages Windows itself sends to the window go
// through StaticWndProc.
class WindowProcTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CD3DApplication::StaticWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.lpszClassName = "WindowProcTestWindow";
        RegisterClassA(&wc);
    }

    // Creating the window already sends messages to StaticWndProc, so the application is made
    // first.
    void SetUp() override
    {
        m_App.reset(new WindowApp);
        m_Wnd = CreateWindowExA(0, "WindowProcTestWindow", "", WS_POPUP, 100, 100, 64, 64, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_Wnd, nullptr);
        m_App->Window().SetRenderWindow(m_Wnd);
    }

    void TearDown() override
    {
        // A test that handles WM_CLOSE has already destroyed the window. Otherwise it goes before
        // the application, since destroying it sends further messages to the procedure.
        if (IsWindow(m_Wnd))
            DestroyWindow(m_Wnd);
        m_App.reset();
        // The timer is global and outlives the fixture, so a pause left by one test must not carry
        // over to the next.
        GetGlobalTimer()->Resume();
    }

    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return m_App->MsgProc(m_Wnd, msg, wParam, lParam);
    }

    // Declared before the application, so it is constructed earlier and destroyed later.
    FakePowerCalls m_Fake;
    std::unique_ptr<WindowApp> m_App;
    HWND m_Wnd = nullptr;
};

TEST_F(WindowProcTest, DesktopChildWindowNeverTakesFocusNorTheMouse)
{
    m_App->Desktop().SetChildWindow(true);
    m_App->Device().PresentParams().Windowed = FALSE; // what holds for other windows must not apply here
    struct Case
    {
        UINT msg;
        LRESULT result;
        const char* name;
    };
    const Case cases[] = {
        {WM_ACTIVATE, 0, "WM_ACTIVATE"},   {WM_SETFOCUS, 0, "WM_SETFOCUS"},
        {WM_NCPAINT, 0, "WM_NCPAINT"},     {WM_ERASEBKGND, 1, "WM_ERASEBKGND"},
        {WM_MOUSEACTIVATE, MA_NOACTIVATE, "WM_MOUSEACTIVATE"}, {WM_NCHITTEST, HTTRANSPARENT, "WM_NCHITTEST"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.msg), c.result) << c.name;

    WINDOWPOS pos = {};
    // Starts with one flag set to show that the handler adds to the flags and does not replace
    // them: 0x1 becomes 0x1 | 0x4 | 0x10 = 0x15.
    pos.flags = SWP_NOSIZE;
    EXPECT_EQ(Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos)), 0);
    EXPECT_EQ(pos.flags, static_cast<UINT>(SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));

    // Painting validates the window, so no further WM_PAINT is pending. Only
    // a shown window keeps an update region.
    ShowWindow(m_Wnd, SW_SHOWNOACTIVATE);
    InvalidateRect(m_Wnd, nullptr, FALSE);
    ASSERT_TRUE(GetUpdateRect(m_Wnd, nullptr, FALSE));
    EXPECT_EQ(Send(WM_PAINT), 0);
    EXPECT_FALSE(GetUpdateRect(m_Wnd, nullptr, FALSE));
    ShowWindow(m_Wnd, SW_HIDE);

    // Input is not activity here.
    m_App->Power().SetMonitorPowerOffTimeout(600);
    // Far from the timeout of 600, so a key press that restarted the countdown would show.
    m_App->Power().SetMonitorPowerOffCountdown(5);
    Send(WM_KEYDOWN, VK_SPACE);
    EXPECT_FLOAT_EQ(m_App->Power().GetMonitorPowerOffCountdown(), 5);
}

TEST_F(WindowProcTest, FullScreenWindowBlocksMovingAndSizingAndIsAllClient)
{
    m_App->Device().PresentParams().Windowed = FALSE;
    // The default handling could enter a modal move, size or menu loop; the result 1 shows the
    // command was stopped before that.
    for (WPARAM command : {SC_MOVE, SC_SIZE, SC_KEYMENU})
        EXPECT_EQ(Send(WM_SYSCOMMAND, command), 1) << "command 0x" << std::hex << command;
    // A point far outside the window still counts as client area.
    EXPECT_EQ(Send(WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTCLIENT);

    // The same point (5, 5) lies outside the window, which starts at (100, 100), so the default
    // hit test now answers HTNOWHERE.
    m_App->Device().PresentParams().Windowed = TRUE;
    EXPECT_EQ(Send(WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTNOWHERE);
}

TEST_F(WindowProcTest, CursorIsHiddenOnlyInARunningFullScreenScreensaver)
{
    const HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    struct Case
    {
        const char* name;
        BOOL rendering, started, fullScreen;
        bool wallpaper;
        BOOL showCursor;
        bool handled; // TRUE without the default handling
        bool hidden;
    };
    // The first row meets all the conditions for hiding the cursor, and each later row changes
    // just one of them.
    const Case cases[] = {
        {"running full screen", 1, 1, 1, false, 0, true, true},
        {"cursor wanted in full screen", 1, 1, 1, false, 1, true, false},
        {"wallpaper", 1, 1, 1, true, 0, true, false},
        {"windowed", 1, 1, 0, false, 0, false, false},
        {"not rendering", 0, 1, 1, false, 0, false, false},
        {"start-up not finished", 1, 0, 1, false, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_App->m_bRenderingActive = c.rendering;
        m_App->m_bStarted = c.started;
        m_App->Device().PresentParams().Windowed = !c.fullScreen;
        m_App->m_bWallpaperMode = c.wallpaper;
        m_App->m_bShowCursorWhenFullscreen = c.showCursor;
        // An earlier row may have left the cursor hidden, so it is set again; a null cursor
        // afterwards can then only come from this message.
        SetCursor(arrow);
        const LRESULT result = Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_Wnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        // The result is checked only where the framework answers itself; in the other rows it is
        // left to the default handling.
        if (c.handled)
        {
            EXPECT_EQ(result, TRUE);
        }
        EXPECT_EQ(GetCursor() == nullptr, c.hidden);
    }
    SetCursor(arrow);
}

TEST_F(WindowProcTest, PowerNoticesFollowTheMonitorAndAllowSuspending)
{
    EXPECT_EQ(Send(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND), TRUE);
    EXPECT_EQ(Send(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND), TRUE);
    // Still one after both messages, so the suspend query did not count as a resume.
    EXPECT_EQ(m_App->m_Resumes, 1);

    m_App->m_bRenderingActive = 1;
    const GUID otherSetting = GUID_ACDC_POWER_SOURCE;
    struct Notice
    {
        const GUID* setting;
        DWORD state;
        bool monitorOn;
        // The whole history up to this row, not just the row's own change. The rows share one
        // application, so their order matters.
        std::vector<bool> changes;
        const char* log;
        const char* why;
    };
    // The third row sends state 1 under a different GUID while the monitor is off. It must stay
    // off, which shows that the setting is checked and not just the value.
    const Notice notices[] = {
        {&GUID_MONITOR_POWER_ON, 0, false, {false}, "PBT_POWERSETTINGCHANGE received: Monitor Off\n", "goes off"},
        {&GUID_MONITOR_POWER_ON, 0, false, {false}, "", "off again changes nothing"},
        {&otherSetting, 1, false, {false}, "", "another setting"},
        {&GUID_MONITOR_POWER_ON, 1, true, {false, true}, "PBT_POWERSETTINGCHANGE received: Monitor On\n", "comes on"},
        {&GUID_MONITOR_POWER_ON, 1, true, {false, true}, "", "on again changes nothing"},
    };
    for (const Notice& n : notices)
    {
        SCOPED_TRACE(n.why);
        LogCapture log;
        MonitorPowerNotice notice(*n.setting, n.state);
        Send(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, notice.Param());
        EXPECT_EQ(m_App->Power().IsMonitorOn(), n.monitorOn);
        EXPECT_EQ(m_App->m_bRenderingActive != 0, n.monitorOn);
        EXPECT_EQ(m_App->m_PowerChanges, n.changes);
        EXPECT_EQ(log.Messages(), n.log);
    }
}

TEST_F(WindowProcTest, CloseCleansUpClearsTheScreensaverFlagAndEndsTheLoop)
{
    for (bool desktopChild : {false, true})
    {
        SCOPED_TRACE(desktopChild ? "desktop child" : "screensaver window");
        if (desktopChild)
        {
            // The first pass destroyed the window, so the second needs a new window and
            // application.
            TearDown();
            SetUp();
            // TearDown and SetUp leave this global list alone. Without clearing it, the first
            // pass's entry would remain and the comparison with a single FALSE would fail.
            g_FakePower.screensaverRunning.clear();
        }
        m_App->Desktop().SetChildWindow(desktopChild);
        m_App->m_bRenderingActive = 1;
        m_App->m_bStarted = 1;
        EXPECT_EQ(Send(WM_CLOSE), 0);
        EXPECT_EQ(m_App->m_FinalCleanups, 1);
        EXPECT_FALSE(m_App->m_bRenderingActive);
        EXPECT_EQ(g_FakePower.screensaverRunning, std::vector<BOOL>{FALSE});
        EXPECT_FALSE(IsWindow(m_Wnd));
        MSG msg;
        // Removes the quit message as well as finding it, so the second pass must post its own and
        // none is left for later tests on this thread.
        EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 0u);
    }
}
