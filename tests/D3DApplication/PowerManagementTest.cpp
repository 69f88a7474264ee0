// Monitor power and system sleep with made-up power policies and clocks moved
// by hand: the set-up's time-outs, the monitor countdown and its switch-off,
// input that starts both countdowns again, the outside manager's events, the
// suspend with its fallbacks, and the wallpaper's monitor watch. Nothing here
// reaches the real power calls.
#include "FakePowerCalls.h"

#include "Engine/Utils/DXUtil.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The order matters to the manager test, which uses the indices 0 to 3 as stop, start, restart and
// monitor off. The system finds named events by the exact text, so these strings must match the
// ones the application opens.
const char* const kManagerEvents[4] = {
    "Brindlecor screensaver manager event stop timer",
    "Brindlecor screensaver manager event start timer",
    "Brindlecor screensaver manager event restart timer",
    "Brindlecor screensaver manager event monitor power off",
};

// Keeps a record of what the application tells about the monitor, both through the virtual
// MonitorPowerChanged and through WM_USER messages. Each message still goes on to the base class,
// so recording changes nothing in how it is handled.
class PowerApp : public CD3DApplication
{
public:
    PowerApp() : CD3DApplication("") {}
    ~PowerApp() override
    {
        // Made-up handles of the fake calls are not the system's to close.
        Power().SetPowerNotify(nullptr);
        Power().SetMonitorDevice(nullptr);
    }
    void MonitorPowerChanged(bool monitorOn) override { m_PowerChanges.push_back(monitorOn); }
    LRESULT MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // The tests expect wParam 1 when the monitor goes off and 0 when it comes back.
        if (msg == WM_USER)
            m_MonitorNotices.push_back(static_cast<int>(wParam));
        return CD3DApplication::MsgProc(wnd, msg, wParam, lParam);
    }

    std::vector<bool> m_PowerChanges;
    std::vector<int> m_MonitorNotices; // wParam of each WM_USER the window got
};

// The global clock may be built on the performance counter or on the multimedia timer, and only
// the concrete classes are asked for IsPaused. Any other kind marks the test as failed and answers
// false.
bool IsGlobalClockPaused()
{
    CTimer* timer = GetGlobalTimer();
    if (auto* counter = dynamic_cast<CGlobalRealTimer<CQueryPerformanceTimer>*>(timer))
        return counter->IsPaused();
    if (auto* ticks = dynamic_cast<CGlobalRealTimer<CMultimediaTimer>*>(timer))
        return ticks->IsPaused();
    ADD_FAILURE() << "the global clock is of an unknown kind";
    return false;
}

// The DXUtil application clock stands still across a span in which the
// performance counter moves on by a millisecond.
bool IsApplicationClockStopped()
{
    const float before = DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime);
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    // Waits by spinning for a thousandth of the counter's frequency, for example 10,000 counts at
    // 10 MHz, so that a running clock has time to move.
    do
        QueryPerformanceCounter(&now);
    while (now.QuadPart - start.QuadPart < frequency.QuadPart / 1000);
    // Exact comparison of floats is intended, since a stopped clock returns the very same reading.
    return DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime) == before;
}

// Looks for the text anywhere in the log. Several lines given in one string must follow each other
// directly to be found.
bool Logged(const LogCapture& log, const std::string& lines)
{
    return log.Messages().find(lines) != std::string::npos;
}

// A time-out of 0 only asks and never blocks. The events of the manager test are manual-reset, so
// asking does not clear them.
bool IsSignalled(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}
} // namespace

// The countdowns read the fake clocks; the render window is a plain hidden
// window of the framework's window procedure.
class PowerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CD3DApplication::StaticWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "PowerTestWindow";
        RegisterClassA(&wc);
    }

    void SetUp() override
    {
        // Policy: monitor off after 10 minutes on mains and 5 on battery,
        // sleep after 30 and 15; the screensaver time-out says 15 minutes.
        g_FakePower.powerOffTimeout = 900;
        // The policy values are in seconds. Tests that loop over cases call TearDown and SetUp
        // themselves to get these five values back. Nothing else in g_FakePower is restored here,
        // so such a test has to clear the recorded calls and set the other answers itself.
        g_FakePower.policy.VideoTimeoutAc = 600;
        g_FakePower.policy.VideoTimeoutDc = 300;
        g_FakePower.policy.IdleTimeoutAc = 1800;
        g_FakePower.policy.IdleTimeoutDc = 900;
    }

    void TearDown() override
    {
        // The window goes first because DestroyWindow sends its last messages to the window
        // procedure at once, while the application still exists. Tests without a window skip this
        // step, and so does a second TearDown after a test has called it, because m_App is null by
        // then.
        if (m_App && m_App->Window().GetRenderWindow())
            DestroyWindow(m_App->Window().GetRenderWindow());
        m_App.reset();
        // A test may end with the monitor off and both clocks halted. They belong to the whole
        // program, so they have to run again before the next test.
        if (IsApplicationClockStopped())
            DXUtil::Timer(DXUtil::TimerCommand::Start);
        GetGlobalTimer()->Resume();
    }

    // The application after the power set-up, idle for idleSeconds at start.
    PowerApp& Start(float idleSeconds, bool disableMonitorSleep = false)
    {
        ForgetClockReadings();
        m_App.reset(new PowerApp);
        m_App->Window().SetRenderWindow(CreateWindowExA(0, "PowerTestWindow", "", WS_POPUP, 0, 0, 64, 64, nullptr,
                                                        nullptr, GetModuleHandleA(nullptr), nullptr));
        // The idle time and the monitor switch have to be in place before SetupPowerManagement,
        // which works them into the countdowns: 600 s less 120 s idle leaves 480 s.
        m_App->Power().SetIdleSecondsAtStart(idleSeconds);
        m_App->m_bDisableMonitorSleep = disableMonitorSleep;
        m_App->SetupPowerManagement();
        m_App->m_bRenderingActive = 1;
        m_App->m_bStarted = 1;
        // The reference is good until the next Start or TearDown replaces or destroys the
        // application.
        return *m_App;
    }

    // The countdowns take their first readings again, as in a new process.
    static void ForgetClockReadings()
    {
        // Taking the call table out and putting the same one back is what makes the countdowns
        // drop their last readings. No countdown may be stepped between the two lines, while the
        // table is null.
        const PowerCalls calls = SetPowerCalls(nullptr);
        SetPowerCalls(&calls);
    }

    // One idle pass's power steps at the given clock readings (the tick
    // count left where the sleeps put it when not given).
    void Step(float applicationSeconds, long long ticks = -1)
    {
        // The two countdowns use different clocks: the monitor's reads the application time in
        // seconds, the sleep one the tick count in milliseconds. A test that moves only one of
        // them holds the other countdown still.
        g_FakePower.applicationTime = applicationSeconds;
        if (ticks >= 0)
            g_FakePower.ticks = static_cast<DWORD>(ticks);
        // The monitor step comes first. Once the monitor is off, passes wait half a second, and
        // the sleep step that follows has to see that time.
        m_App->StepMonitorPowerOffCountdown();
        m_App->StepSleepCountdown();
    }

    bool CloseWasPosted()
    {
        MSG msg;
        // Takes the message out of the queue without dispatching it, so the window is not closed
        // and a second question answers false unless another close was posted.
        return PeekMessageA(&msg, m_App->Window().GetRenderWindow(), WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
    }

    // Declared before m_App and therefore destroyed after it, so calls made while the application
    // is being destroyed still find the fakes.
    FakePowerCalls m_Fake;
    std::unique_ptr<PowerApp> m_App;
};

// --- Set-up ---------------------------------------------------------------------------

TEST_F(PowerTest, SetupTakesTheTimeOutsOfThePowerSourceLessTheIdleTimeAtStart)
{
    struct Case
    {
        const char* name;
        bool policyOk;
        bool statusOk;
        BYTE acLine;
        bool disableMonitorSleep;
        bool noTimeOuts;
        int monitorTimeout;
        float monitorCountdown;
        int sleepTimeout;
        float sleepCountdown;
        const char* logLine;
    };
    // With 120 s idle at the start, mains gives 600 - 120 = 480 and 1800 - 120 = 1680, and battery
    // gives 300 - 120 = 180 and 900 - 120 = 780. An unknown power source counts as mains. Without
    // a policy the monitor takes the screensaver's 900 s and sleep is off. A time-out of 0 leaves
    // its countdown at 0 and not at -120.
    const Case cases[] = {
        {"on mains", true, true, 1, false, false, 600, 480, 1800, 1680, "PM: ACLineStatus: 1\n"},
        {"on battery", true, true, 0, false, false, 300, 180, 900, 780, "PM: ACLineStatus: 0\n"},
        {"power status unknown", true, false, 0, false, false, 600, 480, 1800, 1680,
         "PM: GetSystemPowerStatus call failed! Error code: 50\n"},
        {"no policy: the screensaver time-out, no sleep", false, true, 1, false, false, 900, 780, 0, 0,
         "PM: GetCurrentPowerPolicies call failed! Error code: 5\n"},
        {"monitor sleep disabled", true, true, 1, true, false, 0, 0, 1800, 1680, "PM: Disabling monitor sleep mode\n"},
        {"no time-outs count nothing down", true, true, 1, false, true, 0, 0, 0, 0, "PM: VideoTimeoutAc: 0\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fakes keep adding to these lists, so they are emptied for each case. Otherwise the
        // checks of the first call and of the single TRUE would see earlier cases.
        g_FakePower.calls.clear();
        g_FakePower.screensaverRunning.clear();
        g_FakePower.policyOk = c.policyOk;
        g_FakePower.statusOk = c.statusOk;
        g_FakePower.acLineStatus = c.acLine;
        // A zeroed policy was still read successfully, so the monitor time-out is 0 and does not
        // fall back to the 900 s of the screensaver.
        if (c.noTimeOuts)
            g_FakePower.policy = USER_POWER_POLICY();
        // Opened before Start because the lines checked below are written during the set-up.
        LogCapture log;
        PowerApp& app = Start(120, c.disableMonitorSleep);
        EXPECT_EQ(app.Power().GetMonitorPowerOffTimeout(), c.monitorTimeout);
        EXPECT_FLOAT_EQ(app.Power().GetMonitorPowerOffCountdown(), c.monitorCountdown);
        EXPECT_EQ(app.Power().GetSleepTimeout(), c.sleepTimeout);
        EXPECT_FLOAT_EQ(app.Power().GetSleepCountdown(), c.sleepCountdown);
        EXPECT_TRUE(Logged(log, c.logLine)) << log.Messages();
        // The 900 logged here is the system's screensaver setting, the same in each case, and not
        // the time-out finally chosen.
        EXPECT_TRUE(Logged(log, "PM: current idle timeout: 120.000000\nPM: MonitorPowerOffTimeOut: 900\n"))
            << log.Messages();
        ASSERT_FALSE(g_FakePower.calls.empty());
        // The system has to be told that a screensaver is running before anything else is asked of
        // it, and only once.
        EXPECT_EQ(g_FakePower.calls.front(), "SPI set screensaver running");
        EXPECT_EQ(g_FakePower.screensaverRunning, std::vector<BOOL>{TRUE});
        TearDown();
        SetUp();
    }
}

TEST_F(PowerTest, WallpaperModeWatchesTheMonitorAndReadsNoPowerPolicy)
{
    // Made-up values that are only compared. PowerApp's destructor sets both back to null, so the
    // real system is never asked to close them.
    const HANDLE device = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4C43));
    const HPOWERNOTIFY notify = reinterpret_cast<HPOWERNOTIFY>(static_cast<INT_PTR>(0xBEEF));
    struct Case
    {
        const char* name;
        HPOWERNOTIFY registration;
        HANDLE opened;
        std::vector<std::string> calls;
        const char* log;
        HANDLE expectedDevice;
    };
    // The monitor device is opened only if the registration failed. A failed open returns
    // INVALID_HANDLE_VALUE, which has to end up as null in the application, so that a null check
    // is enough later on.
    const Case cases[] = {
        {"notification registered", notify, device, {"register monitor power for window"},
         "Register power setting notifications SUCCESSFUL\n", nullptr},
        {"no notification: the monitor device is opened", nullptr, device,
         {"register monitor power for window", "open device"},
         "Register power setting notifications FAILED\nGet monitor device handle SUCCESSFUL\n", device},
        {"neither", nullptr, INVALID_HANDLE_VALUE, {"register monitor power for window", "open device"},
         "Register power setting notifications FAILED\nGet monitor device handle FAILED\n", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_FakePower.calls.clear();
        g_FakePower.createdFiles.clear();
        g_FakePower.powerNotify = c.registration;
        g_FakePower.monitorDevice = c.opened;
        LogCapture log;
        ForgetClockReadings();
        m_App.reset(new PowerApp);
        // Built by hand and not with Start, because the mode has to be set before the set-up and
        // no window is needed.
        m_App->m_bWallpaperMode = true;
        m_App->Power().SetIdleSecondsAtStart(120);
        m_App->SetupPowerManagement();
        EXPECT_EQ(g_FakePower.calls, c.calls);
        // The log is compared as a whole, so a single line about policies or time-outs would fail
        // the case.
        EXPECT_EQ(log.Messages(), c.log);
        EXPECT_EQ(m_App->Power().GetPowerNotify(), c.registration);
        EXPECT_EQ(m_App->Power().GetMonitorDevice(), c.expectedDevice);
        if (c.expectedDevice)
        {
            EXPECT_EQ(g_FakePower.createdFiles, std::vector<std::string>{"\\\\.\\LCD"});
        }

        // Nothing is counted down, however long it runs.
        m_App->m_bRenderingActive = 1;
        g_FakePower.calls.clear();
        // The first pass gives both countdowns a chance to take a reading. The second is 100,000 s
        // later on both clocks, far beyond each time-out in the policy.
        Step(0, 0);
        Step(100000, 100000000);
        EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 0);
        EXPECT_EQ(g_FakePower.calls, std::vector<std::string>{});
        EXPECT_TRUE(m_App->m_bRenderingActive);
    }
}

// --- The monitor countdown ----------------------------------------------------------------

TEST_F(PowerTest, MonitorGoesBlackAndOffAfterTheTimeOutLessTheIdleTimeAtStart)
{
    std::string error;
    IDirect3DDevice9* real = D3DTest::Device(&error);
    ASSERT_NE(real, nullptr) << error;
    // Wraps the real device and keeps a list of the calls made through it, which is how the black
    // frame is checked.
    RecordingDevice device(real);

    // With sleep turned off, only the monitor countdown can act in this test.
    g_FakePower.policy.IdleTimeoutAc = 0;
    PowerApp& app = Start(120);
    app.Device().SetDevice(&device);
    LogCapture log;

    // The first pass only takes the clock's reading.
    Step(1000.0f);
    // The countdown starts at 600 - 120 = 480 s and the first reading was 1000, so the switch-off
    // is due at 1480. At 1479.5 half a second is left, and at 1480.5 it is overdue.
    Step(1479.5f);
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 0);
    EXPECT_FALSE(app.Power().IsMonitorPoweredOff());
    EXPECT_EQ(device.Count("Clear"), 0u);

    Step(1480.5f);
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 1);
    // The switch-off must be the only notification sent.
    EXPECT_EQ(g_FakePower.otherNotifies, std::vector<std::string>{});
    EXPECT_TRUE(app.Power().IsMonitorPoweredOff());
    EXPECT_FALSE(app.m_bRenderingActive);
    // The window message and the virtual call both report the change, each exactly once.
    EXPECT_EQ(app.m_MonitorNotices, std::vector<int>{1});
    EXPECT_EQ(app.m_PowerChanges, std::vector<bool>{false});
    EXPECT_TRUE(IsGlobalClockPaused());
    EXPECT_TRUE(IsApplicationClockStopped());
    EXPECT_TRUE(log.Contains("PM: sending SC_MONITORPOWER\n"));
    // A black frame, the target only, then the main swap chain presents it.
    const std::vector<RecordedCall> clears = device.CallsOf("Clear");
    ASSERT_EQ(clears.size(), 1u);
    // The recorder stores arguments as DWORDs, so the depth value 1.0f has to be compared by its
    // bit pattern. The copy by memcpy gets the bits without a conversion to the integer 1.
    const float one = 1.0f;
    DWORD oneBits;
    std::memcpy(&oneBits, &one, sizeof oneBits);
    // The recorded arguments are the rectangle count, flags, colour, depth and stencil. The
    // rectangle pointer is not among them.
    EXPECT_EQ(clears[0].args, (std::vector<DWORD>{0, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), oneBits, 0}));
    const std::vector<RecordedCall> chains = device.CallsOf("GetSwapChain");
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].args, std::vector<DWORD>{0});

    // Switched off once; the idle passes now wait half a second each.
    g_FakePower.sleeps.clear();
    Step(5000.0f);
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 1);
    EXPECT_EQ(g_FakePower.sleeps, std::vector<DWORD>{500});
    // The recorder is a local of this test and is gone before TearDown destroys the application,
    // so the application must let go of it here.
    app.Device().SetDevice(nullptr);
}

TEST_F(PowerTest, KeysAndButtonsStartBothCountdownsAgainAtTheirFullTimeOuts)
{
    const UINT messages[] = {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    for (UINT msg : messages)
    {
        SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << msg);
        PowerApp& app = Start(120);
        Step(0, 0);
        // A hundred seconds on both clocks: 480 - 100 = 380 for the monitor and 1680 - 100 = 1580
        // for sleep.
        Step(100, 100000);
        ASSERT_FLOAT_EQ(app.Power().GetMonitorPowerOffCountdown(), 380);
        ASSERT_FLOAT_EQ(app.Power().GetSleepCountdown(), 1580);
        app.MsgProc(app.Window().GetRenderWindow(), msg, 0, 0);
        // Input brings back the full 600 s and 1800 s. The 120 s of idle time at the start are not
        // subtracted a second time.
        EXPECT_FLOAT_EQ(app.Power().GetMonitorPowerOffCountdown(), 600);
        EXPECT_FLOAT_EQ(app.Power().GetSleepCountdown(), 1800);
        TearDown();
    }
}

TEST_F(PowerTest, InputAfterTheProgramSwitchedTheMonitorOffBringsItBack)
{
    PowerApp& app = Start(0);
    // Shortens the wait: half a second is left, so the pass at 1 s switches the monitor off.
    app.Power().SetMonitorPowerOffCountdown(0.5f);
    Step(0);
    Step(1);
    ASSERT_TRUE(app.Power().IsMonitorPoweredOff());
    LogCapture log;

    app.MsgProc(app.Window().GetRenderWindow(), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(log.Contains("PM: monitor power on\n"));
    EXPECT_FALSE(app.Power().IsMonitorPoweredOff());
    EXPECT_TRUE(app.m_bRenderingActive);
    // The notice 1 came with the switch-off and 0 with the key press.
    EXPECT_EQ(app.m_MonitorNotices, (std::vector<int>{1, 0}));
    EXPECT_FALSE(IsGlobalClockPaused());
    EXPECT_FALSE(IsApplicationClockStopped());
    EXPECT_FLOAT_EQ(app.Power().GetMonitorPowerOffCountdown(), 600);

    // The monitor stays on until the full time-out has passed again.
    Step(600.5f);
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 1);
    Step(601.5f);
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 2);
}

TEST_F(PowerTest, MouseMoveCountsOnlyWhenThePositionChanged)
{
    PowerApp& app = Start(120);
    // The message carries x in the low word and y in the high word, so the two positions differ by
    // one pixel in x.
    const LPARAM here = MAKELPARAM(40, 30);
    const LPARAM there = MAKELPARAM(41, 30);
    // The first move only gives the application a position to compare with. Windows also sends
    // WM_MOUSEMOVE when the pointer has not moved, and such a message must not count as input.
    app.MsgProc(app.Window().GetRenderWindow(), WM_MOUSEMOVE, 0, here);

    struct Move
    {
        LPARAM position;
        bool restarts;
        const char* why;
    };
    // The order matters, since each position is compared with that of the move before it.
    const Move moves[] = {
        {here, false, "the same position again"},
        {there, true, "one pixel to the right"},
        {there, false, "resting there"},
        {here, true, "back"},
    };
    for (const Move& m : moves)
    {
        SCOPED_TRACE(m.why);
        // The values 5 and 7 are neither time-outs nor equal, so an untouched countdown is easily
        // told from one started again.
        app.Power().SetMonitorPowerOffCountdown(5);
        app.Power().SetSleepCountdown(7);
        app.MsgProc(app.Window().GetRenderWindow(), WM_MOUSEMOVE, 0, m.position);
        EXPECT_FLOAT_EQ(app.Power().GetMonitorPowerOffCountdown(), m.restarts ? 600.0f : 5.0f);
        EXPECT_FLOAT_EQ(app.Power().GetSleepCountdown(), m.restarts ? 1800.0f : 7.0f);
    }
}

TEST_F(PowerTest, MonitorPowerCommandFromElsewhereSwitchesOffInTheNextPass)
{
    // With no idle time at the start, 600 s would be left. The switch-off after 0.01 s can
    // therefore come only from the command.
    PowerApp& app = Start(0);
    Step(0);
    LogCapture log;
    // lParam -1 asks for the monitor on, so the default handling that follows
    // cannot switch off the screen this test runs on.
    app.MsgProc(app.Window().GetRenderWindow(), WM_SYSCOMMAND, SC_MONITORPOWER, -1);
    EXPECT_TRUE(log.Contains("SC_MONITORPOWER received.\n"));
    // The command itself switches nothing off. It only makes the next pass of the countdown do so.
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 0);
    Step(0.01f);
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 1);
    EXPECT_TRUE(app.Power().IsMonitorPoweredOff());
}

// With the outside manager's events present, the manager decides when the
// monitor goes off, and hears of input and of the switch-off.
TEST_F(PowerTest, ManagerMonitorOffEventHoldsTheCountdownUntilItIsSignalled)
{
    HANDLE events[4];
    for (int i = 0; i < 4; ++i)
    {
        // Manual-reset and not signalled at first. A signal stays until it is reset, so
        // IsSignalled can look at it without using it up.
        events[i] = CreateEventA(nullptr, TRUE, FALSE, kManagerEvents[i]);
        ASSERT_NE(events[i], nullptr);
        // CreateEventA also succeeds if the name is taken and then opens the existing event. The
        // test stops in that case, because it would signal an event that belongs to another
        // program.
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << kManagerEvents[i];
    }
    HANDLE stop = events[0], start = events[1], restart = events[2], monitorOff = events[3];

    LogCapture log;
    // The events must exist before the set-up, which looks for them by name.
    PowerApp& app = Start(120);
    EXPECT_TRUE(Logged(log, "PM: Found m_hMonitorPowerTimerStopEvent\nPM: Found m_hMonitorPowerTimerStartEvent\n"
                            "PM: Found m_hMonitorPowerTimerRestartEvent\nPM: Found m_hMonitorPowerOffEvent\n"))
        << log.Messages();

    Step(0);
    Step(100000);
    Step(200000);
    // However much time passes, the countdown is held at one second and does not run out, since
    // the decision lies with the manager's event.
    EXPECT_FLOAT_EQ(app.Power().GetMonitorPowerOffCountdown(), 1);
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 0);
    EXPECT_FALSE(app.Power().IsMonitorPoweredOff());

    app.MsgProc(app.Window().GetRenderWindow(), WM_LBUTTONDOWN, 0, 0);
    // Input while the monitor is on signals the restart event only. The start event is kept for
    // input that brings the monitor back, as the end of this test shows.
    EXPECT_TRUE(IsSignalled(restart));
    EXPECT_FALSE(IsSignalled(start));
    EXPECT_FALSE(IsSignalled(stop));

    SetEvent(monitorOff);
    Step(200001);
    EXPECT_TRUE(log.Contains("PM: m_hMonitorPowerOffEvent is signaling\n"));
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 1);
    // The switch-off tells the manager to stop its own timer.
    EXPECT_TRUE(IsSignalled(stop));
    EXPECT_FALSE(IsSignalled(start));

    app.MsgProc(app.Window().GetRenderWindow(), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(IsSignalled(start));

    TearDown();
    // A named event exists as long as a handle to it is open. With one left open, the set-up of a
    // later test would find a manager again.
    for (HANDLE event : events)
        CloseHandle(event);
}

// --- The sleep countdown --------------------------------------------------------------------

TEST_F(PowerTest, SleepCountdownClosesAndSuspendsFallingBackToHibernation)
{
    struct Case
    {
        const char* name;
        bool suspendOk;
        bool hibernateOk;
        std::vector<std::string> calls;
        const char* log;
        int sleepTimeoutAfter;
    };
    // Hibernation is tried only after the suspend has failed. A success of either keeps the
    // time-out at 60, and failure of both sets it to 0, which counts nothing down any more.
    const Case cases[] = {
        {"suspended", true, true, {"suspend"}, "PM: executing SetSuspendState\n", 60},
        {"hibernated", false, true, {"suspend", "hibernate"},
         "PM: executing SetSuspendState\nPM: SetSuspendState call failed! Error code: 1314\n", 60},
        {"neither", false, false, {"suspend", "hibernate"},
         "PM: executing SetSuspendState\nPM: SetSuspendState call failed! Error code: 1314\n"
         "PM: SetSystemPowerState call failed! Error code: 1314\n",
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set inside the loop because SetUp at its end restores the policy. With a monitor
        // time-out of 0 only the sleep countdown runs.
        g_FakePower.policy.VideoTimeoutAc = 0;
        g_FakePower.policy.IdleTimeoutAc = 60;
        g_FakePower.suspendOk = c.suspendOk;
        g_FakePower.hibernateOk = c.hibernateOk;
        PowerApp& app = Start(0);
        g_FakePower.calls.clear();

        // The first reading is 5000 ms, so the 60 s end at tick 65,000. At 64,900 a tenth of a
        // second is left, and at 65,100 it is over.
        Step(0, 5000);
        Step(0, 5000 + 59900);
        EXPECT_EQ(g_FakePower.calls, std::vector<std::string>{});
        EXPECT_FALSE(CloseWasPosted());

        // Opened after the quiet passes, so the exact comparison covers the lines of the due pass
        // alone.
        LogCapture log;
        Step(0, 5000 + 60100);
        EXPECT_EQ(g_FakePower.calls, c.calls);
        EXPECT_EQ(log.Messages(), c.log);
        // The window is asked to close in each case, even if the system could neither suspend nor
        // hibernate.
        EXPECT_TRUE(CloseWasPosted());
        EXPECT_FALSE(app.m_bRenderingActive);
        EXPECT_EQ(app.Power().GetSleepTimeout(), c.sleepTimeoutAfter);
        EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 0);
        TearDown();
        SetUp();
    }
}

TEST_F(PowerTest, DisabledMonitorSleepStopsOnlyTheMonitorCountdown)
{
    // The jump to 1000 s passes both this time-out and the monitor's 600 s, so the monitor would
    // go off here if its countdown were not disabled.
    g_FakePower.policy.IdleTimeoutAc = 900;
    PowerApp& app = Start(0, true);
    Step(0, 0);
    Step(1000, 1000000);
    EXPECT_EQ(g_FakePower.monitorOffBroadcasts, 0);
    EXPECT_FALSE(app.Power().IsMonitorPoweredOff());
    EXPECT_EQ(g_FakePower.Count("suspend"), 1u);
    EXPECT_TRUE(CloseWasPosted());
}

TEST_F(PowerTest, SleepCountdownGoesOnWhileTheMonitorIsOffAndCountsTheWaits)
{
    // Monitor off after 10 s, sleep after 20 s: the half-second waits of the
    // passes with the monitor off are time the sleep countdown sees.
    g_FakePower.policy.VideoTimeoutAc = 10;
    g_FakePower.policy.IdleTimeoutAc = 20;
    PowerApp& app = Start(0);
    Step(0, 0);
    // The monitor's 10 s are over, so this pass switches it off. The fake sleep moves the tick
    // count on by its half second, to 10,750 ms.
    Step(10.25f, 10250);
    ASSERT_TRUE(app.Power().IsMonitorPoweredOff());
    // The pass that switched off waited once before its sleep step: 10.75 s
    // are gone. Each further pass waits before the sleep step and after both
    // countdowns, a second in all.
    EXPECT_FLOAT_EQ(app.Power().GetSleepCountdown(), 9.25f);
    g_FakePower.sleeps.clear();
    for (int pass = 0; pass < 9; ++pass)
        app.StepSleepCountdown();
    // Nine passes with two waits each make 18 waits, or 9 s, and 9.25 - 9 leaves 0.25 s. The next
    // pass goes beyond that and suspends.
    EXPECT_EQ(g_FakePower.sleeps, std::vector<DWORD>(18, 500));
    EXPECT_EQ(g_FakePower.Count("suspend"), 0u);
    EXPECT_NEAR(app.Power().GetSleepCountdown(), 0.25f, 1e-3);
    app.StepSleepCountdown();
    EXPECT_EQ(g_FakePower.Count("suspend"), 1u);
}

// --- The wallpaper's monitor poll ------------------------------------------------------------

TEST_F(PowerTest, MonitorPollFollowsTheMonitorDeviceOnlyWithoutANotification)
{
    // Neither window nor set-up is used. The mode, the rendering flag and the device are set by
    // hand, which leaves the poll as the only thing under test.
    m_App.reset(new PowerApp);
    PowerApp& app = *m_App;
    app.m_bWallpaperMode = true;
    app.m_bRenderingActive = 1;
    app.Power().SetMonitorDevice(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4C43)));

    struct Poll
    {
        bool callOk;
        BOOL reported;
        bool monitorOn;
        const char* log;
        const char* why;
    };
    // One application goes through all polls in turn, so each expectation depends on the state
    // left by the one before. Only a change is logged. The failed query reports TRUE while the
    // monitor is off, so using its answer would wrongly turn rendering on again.
    const Poll polls[] = {
        {true, TRUE, true, "", "on while on"},
        {true, FALSE, false, "GetDevicePowerState: Monitor Off\n", "goes off"},
        {true, FALSE, false, "", "stays off"},
        {false, TRUE, false, "", "a failed query changes nothing"},
        {true, TRUE, true, "GetDevicePowerState: Monitor On\n", "comes back"},
    };
    for (const Poll& p : polls)
    {
        SCOPED_TRACE(p.why);
        g_FakePower.devicePowerStateOk = p.callOk;
        g_FakePower.monitorOn = p.reported;
        LogCapture log;
        app.CheckMonitorPower();
        EXPECT_EQ(app.Power().IsMonitorOn(), p.monitorOn);
        EXPECT_EQ(app.m_bRenderingActive != 0, p.monitorOn);
        // Rendering and the global clock follow the monitor together, so the clock stands still
        // for as long as nothing is drawn.
        EXPECT_EQ(IsGlobalClockPaused(), !p.monitorOn);
        EXPECT_EQ(log.Messages(), p.log);
    }

    // A registered notification tells instead; the device is not asked.
    g_FakePower.calls.clear();
    app.Power().SetPowerNotify(reinterpret_cast<HPOWERNOTIFY>(static_cast<INT_PTR>(0xBEEF)));
    // A poll that still asked the device would now see the monitor off. It stays on, and no query
    // is counted.
    g_FakePower.monitorOn = FALSE;
    app.CheckMonitorPower();
    EXPECT_TRUE(app.Power().IsMonitorOn());
    EXPECT_EQ(g_FakePower.Count("device power state"), 0u);
}
