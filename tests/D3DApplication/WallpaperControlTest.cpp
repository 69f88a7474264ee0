// The wallpaper's run-time control on a test screensaver in desktop-child
// mode over the test's stand-in shell: start and stop, restart, the pause
// while a screensaver runs, the change of desktop composition, the desktop
// wallpaper watch, the start-with-Windows value, and the tray icon, its menu
// and its commands.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/Registry.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RegistryRedirect.h"
#include "WallpaperFakes.h"

namespace
{
const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// RunValue repeats this name as a wide literal; the two must stay the same, or the helpers would
// write one value and read another.
const char* const kAutorunValue = "BrindlecorAnimatedWallpaper";
// The settings program's file name is built from this title, with its spaces kept or turned into
// underscores, so the last test depends on it.
const char* const kTitle = "WalT 3D Screensaver";

// The real application with its product hooks emptied: frames and scenes succeed without doing
// anything, and what remains is the wallpaper control under test. Messages go through the real
// window procedure after being recorded here.
class ControlApp : public CScreensaverApp
{
public:
    explicit ControlApp(const std::string& commandLine) : CScreensaverApp(commandLine)
    {
        Identity().SetShortName("WalT");
        Identity().SetScreensaverTitle(kTitle);
        Identity().SetWallpaperTitle("WalT 3D Wallpaper");
        Identity().SetProductId("walt");
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }

    LRESULT MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Counted and swallowed. Restart and exit ask for a close, and passing it on would take
        // the window away while the test still looks at it.
        if (msg == WM_CLOSE)
        {
            ++m_Closes;
            return 0;
        }
        // Recorded but passed on, so that the command is carried out as well.
        if (msg == WM_COMMAND)
            m_Commands.push_back(static_cast<int>(wParam));
        return CScreensaverApp::MsgProc(wnd, msg, wParam, lParam);
    }

    int m_Closes = 0;
    std::vector<int> m_Commands;
};

// A global clock that records being set.
class RecordingClock : public CTimer
{
public:
    double GetTime() override { return m_Time; }
    // Leaves m_Time alone: GetTime keeps answering 12.5, and a re-base on the clock's own time
    // shows as exactly that value. 12.5 has an exact float form, so the tests can compare for
    // equality.
    void SetTime(float seconds) override { m_Sets.push_back(seconds); }
    double m_Time = 12.5;
    std::vector<float> m_Sets;
};

std::string ProgramPath()
{
    // One byte more than the call is told of, so a path that fills the buffer still ends in a
    // zero.
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, 1023);
    return path;
}

// The command line expected both in the Run value and for a restart: the quoted program path, then
// the wallpaper switch.
std::string AutorunCommand()
{
    return "\"" + ProgramPath() + "\" /w";
}

// The Run value's text, or "(none)". Wine's RegSetValueExA stores a
// terminating zero behind a text written without one when the byte after it
// is zero, so the stored size cannot show the size written; one trailing
// zero is left out here.
std::string RunValue()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "(none)";
    // Read as wide text so that the result does not pass through the system's code page;
    // characters from 0x80 on become '?' below.
    wchar_t data[2048] = {};
    DWORD size = sizeof(data);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, L"BrindlecorAnimatedWallpaper", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return "(none)";
    // A wrong type is reported as a failure of the calling test, but the reading goes on.
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    std::string text;
    // The size comes back in bytes. "ab" stored with its terminator is 6 bytes, so three
    // characters are copied and the zero is dropped below. An empty value thus gives "", which
    // stays distinct from "(none)" for a missing one.
    for (DWORD i = 0; i < size / sizeof(wchar_t); ++i)
        text.push_back(data[i] < 0x80 ? static_cast<char>(data[i]) : '?');
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Creates the key when it is missing. The size includes the terminator, so an empty text still
// makes a value that exists.
void SetRunValue(const std::string& text)
{
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExA(key, kAutorunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// The window's own visible style, whatever its parent shows.
bool Shown(HWND wnd)
{
    // IsWindowVisible would ask the parents too and be false throughout, because the host window
    // is never shown.
    return (GetWindowLongA(wnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The result is ignored on purpose of the callers' order: the tests call this before they know
// whether the value exists, and a missing one is no failure.
void DeleteRunValue()
{
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kRunKey, kAutorunValue);
}
} // namespace

// Needs Wine's display: a real render window in desktop-child mode, shown
// while the wallpaper runs, and a device that only tells the window procedure
// that it exists.
class WallpaperControlTest : public testing::Test
{
protected:
    // The class is registered once for all tests. Its procedure is the application's own, so a
    // message sent to m_Wnd takes the same way as in the program and arrives in
    // ControlApp::MsgProc.
    static void SetUpTestSuite()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CD3DApplication::StaticWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "WallpaperControlTestWindow";
        RegisterClassA(&wc);
    }

    void SetUp() override
    {
        std::string error;
        m_Device = D3DTest::Device(&error);
        ASSERT_NE(m_Device, nullptr) << "no Direct3D 9 device: " << error;
        m_Shell.reset(new FakeShell());
        FakeShell::composition = 1;
        m_Desktop.reset(new FakeDesktop(false));
        m_Registry.reset(new RegistryRedirect("WallpaperControl"));
        Make();
    }

    void TearDown() override
    {
        Destroy();
        if (m_Host)
            DestroyWindow(m_Host);
        m_Host = nullptr;
        m_Desktop.reset();
        m_Shell.reset();
        m_Registry.reset();
        DeleteRunValue();
    }

    // A wallpaper that runs: its window shown, its output ready, the
    // adapter's mode unchanged since start-up.
    void Make()
    {
        // Lets a test call Make once per case and begin with a fresh application and window. Only
        // the host is kept until TearDown.
        Destroy();
        m_App.reset(new ControlApp("/w"));
        // A child, as in desktop-child mode, of a host that is never shown:
        // showing and hiding it changes its style only, and Wine's display
        // need not map or unmap anything.
        if (!m_Host)
            m_Host = CreateWindowExA(0, "Static", "WalT host", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
        m_Wnd = CreateWindowExA(0, "WallpaperControlTestWindow", "WalT window", WS_CHILD | WS_VISIBLE, 0, 0, 32, 32,
                                m_Host, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_Wnd, nullptr);
        ControlApp& app = *m_App;
        app.Window().SetRenderWindow(m_Wnd);
        // The device and the Direct3D object are lent: Destroy takes them out again before the
        // application is deleted, so that the other cases and tests can go on using them.
        app.Device().SetDevice(m_Device);
        app.Device().SetD3D(D3DTest::Direct3D());
        app.Displays().SetChosenAdapter(0);
        // Stored as the mode at start-up. StartWallpaper compares it with the current one and
        // restarts the program when they differ, so it has to be the true mode for a plain start
        // to work.
        ASSERT_EQ(app.Device().GetD3D()->GetAdapterDisplayMode(0, &app.Displays().Adapter(0).DesktopMode), D3D_OK);
        app.Desktop().SetChildWindow(true);
        app.Desktop().SetReady(true);
        app.m_bRenderingActive = TRUE;
        app.m_bFrameDrawn = true;
        // A member of the fixture. TearDown deletes the application first, so the pointer does not
        // outlive the clock.
        app.m_pGlobalTimer = &m_Clock;
        app.SetDefaultSettings();
        // Cleared at the very end, as the set-up itself may have set the clock or sent messages;
        // the tests count from zero.
        m_Clock.m_Sets.clear();
        g_ProgmanMessages.clear();
    }

    void Destroy()
    {
        if (m_App)
        {
            // Takes away an icon that a test may have added. Where none was added the call fails,
            // and that is ignored.
            Shell_NotifyIconA(NIM_DELETE, &m_App->Wallpaper().IconData());
            // Must come before the reset below: the application does not own these objects and
            // must not hold them while it is destroyed.
            m_App->Device().SetDevice(nullptr);
            m_App->Device().SetD3D(nullptr);
            m_App->Audio().SetMusicPlayer(nullptr);
        }
        // The handle may name a window that is already gone, so it is checked first.
        if (m_Wnd && IsWindow(m_Wnd))
            DestroyWindow(m_Wnd);
        m_Wnd = nullptr;
        // Messages still queued are delivered while the application exists, since the window
        // procedure would reach for it. It is deleted only afterwards.
        Pump();
        m_App.reset();
    }

    void Pump()
    {
        MSG msg;
        // Returns as soon as the queue is empty and does not wait, so what another thread posts
        // later needs another call.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // The pause check is due at the next idle pass.
    void IdleWithCheckDue()
    {
        // Dates the last check 1500 ms back, past the one-second spacing, so that the next idle
        // pass looks at the event and the mutex without the test having to sleep.
        m_App->Wallpaper().SetPauseCheckStarted(true);
        m_App->Wallpaper().SetLastPauseCheck(timeGetTime() - 1500);
        m_App->OnIdle();
    }

    // Has to follow Make, which creates a new application and loads the default settings over
    // whatever was set before.
    void SetSetting(const char* name, int value) { m_App->m_Settings.Get(name) = CSettingsValue(value); }

    IDirect3DDevice9* m_Device = nullptr;
    std::unique_ptr<FakeShell> m_Shell;
    std::unique_ptr<FakeDesktop> m_Desktop;
    std::unique_ptr<RegistryRedirect> m_Registry;
    std::unique_ptr<ControlApp> m_App;
    HWND m_Wnd = nullptr;
    // Parent of every window Make creates. It outlives them and is destroyed in TearDown.
    HWND m_Host = nullptr;
    RecordingClock m_Clock;
    // Lent to the application by address where a test wants a music player; Destroy takes it out
    // again.
    CMusicPlayer m_Music;
};

// --- Start and stop --------------------------------------------------------------------------

TEST_F(WallpaperControlTest, StopAndStartShowTheWindowAndMuteByTheWallpaperSettings)
{
    struct Case
    {
        int soundsInWallpaper;
        int musicInWallpaper;
        bool soundsReady;
        bool player;
        bool soundsMuted; // by the stop
        bool musicMuted;
    };
    // A mute needs both the setting and an output: with {1, 0} and both outputs present the stop
    // mutes the sounds alone, while {1, 1} without outputs mutes nothing. Nothing muted by the
    // stop means nothing for the start to unmute.
    const Case cases[] = {
        {0, 0, true, true, false, false}, {1, 0, true, true, true, false},    {0, 1, true, true, false, true},
        {1, 1, true, true, true, true},   {1, 1, false, false, false, false},
    };
    SoundObject sound;
    for (const Case& c : cases)
    {
        Make();
        SCOPED_TRACE("sounds " + std::to_string(c.soundsInWallpaper) + ", music " + std::to_string(c.musicInWallpaper) +
                     (c.soundsReady ? "" : ", no sound output"));
        SetSetting("SoundsInWallpaper", c.soundsInWallpaper);
        SetSetting("MusicInWallpaper", c.musicInWallpaper);
        m_App->Audio().SetSoundsInitialised(c.soundsReady);
        m_App->Audio().SetMusicPlayer(c.player ? &m_Music : nullptr);
        // The mute state is compared with what it was before the stop, so the test does not depend
        // on what earlier cases or tests left.
        const bool mutedBefore = sound.IsMuted();

        m_App->StopWallpaper();
        EXPECT_FALSE(m_App->m_bRenderingActive);
        EXPECT_FALSE(Shown(m_Wnd));
        // One message goes to the desktop's window when the output disappears, and the start below
        // adds a second.
        EXPECT_EQ(g_ProgmanMessages.size(), 1u);
        EXPECT_EQ(m_App->Wallpaper().IsSoundsMuted(), c.soundsMuted);
        EXPECT_EQ(m_App->Wallpaper().IsMusicMuted(), c.musicMuted);
        // True only when the state was flipped, which has to agree with the flag the application
        // keeps for its unmuting.
        EXPECT_EQ(sound.IsMuted() != mutedBefore, c.soundsMuted);
        EXPECT_TRUE(FakeShell::switches.empty()) << "the composition is left alone in desktop-child mode";

        m_App->StartWallpaper();
        EXPECT_TRUE(m_App->m_bRenderingActive);
        EXPECT_TRUE(Shown(m_Wnd));
        EXPECT_EQ(g_ProgmanMessages.size(), 2u);
        EXPECT_FALSE(m_App->Wallpaper().IsSoundsMuted());
        EXPECT_FALSE(m_App->Wallpaper().IsMusicMuted());
        EXPECT_EQ(sound.IsMuted(), mutedBefore) << "what the stop muted is unmuted";
        EXPECT_EQ(m_Clock.m_Sets, std::vector<float>{12.5f}) << "the clock is re-based on its own time";
        // Mode and composition are as they were at start-up, so the wallpaper resumes in place and
        // no new process is started.
        EXPECT_TRUE(FakeShell::started.empty());
    }
}

TEST_F(WallpaperControlTest, StartAfterTheModeOrCompositionChangedRestartsTheProgram)
{
    struct Case
    {
        const char* name;
        int widthChange;
        int composition;
        DWORD startError;
    };
    // The first two cases each change one condition; the third repeats the first with a process
    // that cannot be started, to reach the fallback.
    const Case cases[] = {
        {"width changed", 16, 1, 0},
        {"composition off", 0, 0, 0},
        {"start fails", 16, 1, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        Make();
        m_App->StopWallpaper();
        // Changes the remembered mode and leaves the real display alone: a remembered 800 becomes
        // 816 while the display still reports 800, which is enough for a difference.
        m_App->Displays().Adapter(0).DesktopMode.Width += c.widthChange;
        // Set in every case together with the start error, because these fields are static and
        // Make does not reset them.
        FakeShell::composition = c.composition;
        FakeShell::startError = c.startError;
        FakeShell::started.clear();
        FakeShell::opened.clear();
        // Created after the stop, so the text holds what the start logs.
        LogCapture log;
        m_App->StartWallpaper();
        // Empties the queue so that a posted close request is counted before the checks.
        Pump();
        EXPECT_EQ(FakeShell::started, std::vector<std::string>{AutorunCommand()}) << c.name;
        EXPECT_FALSE(m_App->m_bRenderingActive) << c.name;
        EXPECT_EQ(m_App->m_Closes, 1) << c.name;
        // The stop hid the window. It stays hidden, because the new process takes over instead of
        // this one resuming.
        EXPECT_FALSE(Shown(m_Wnd)) << c.name << ": no start";
        const std::string text = log.Messages();
        EXPECT_NE(
            text.find(std::string("Start wallpaper: composition ") + (c.composition ? "Enabled" : "Disabled") + "\n"),
            std::string::npos)
            << text;
        if (c.startError)
        {
            EXPECT_NE(text.find("Restarting " + AutorunCommand() + " ... failed (2)\n"), std::string::npos) << text;
            ASSERT_EQ(FakeShell::opened.size(), 1u);
            // When the process cannot be started the same command line is opened through the
            // shell, with the desktop window as its owner.
            EXPECT_EQ(FakeShell::opened[0].first, GetDesktopWindow());
            EXPECT_EQ(FakeShell::opened[0].second, AutorunCommand());
        }
        else
        {
            EXPECT_NE(text.find("Restarting " + AutorunCommand() + " ... succeeded\n"), std::string::npos) << text;
            EXPECT_TRUE(FakeShell::opened.empty()) << c.name;
        }
    }
}

// The output without composition: starting sets the key wallpaper and the
// colour key and switches composition off; stopping restores and switches it
// on. The settings object's desktop calls are tested on their own; here it
// has nothing saved, so it changes nothing.
TEST_F(WallpaperControlTest, WithTheDesktopOutputStartAndStopSwitchComposition)
{
    m_App->Desktop().SetChildWindow(false);
    // The desktop object takes ownership; the test reaches the settings through GetRenderer from
    // here on.
    m_App->Desktop().SetRenderer(std::make_unique<WallpaperSettings>());
    m_App->Desktop().GetRenderer()->m_nMode = 1;
    m_App->Desktop().GetRenderer()->m_strKeyWallpaper = "";
    // Composition is off, as it would be while this output runs, so the stop has something to
    // switch back.
    FakeShell::composition = 0;
    // Stop: the key wallpaper and colour go; composition back on.
    m_App->StopWallpaper();
    // One switch, to on. The second stop below must leave the list at this one entry.
    EXPECT_EQ(FakeShell::switches, std::vector<UINT>{1});
    EXPECT_TRUE(Shown(m_Wnd)) << "the window is not the output";
    EXPECT_TRUE(g_ProgmanMessages.empty());
    // A stop with composition already on switches nothing.
    m_App->StopWallpaper();
    EXPECT_EQ(FakeShell::switches, std::vector<UINT>{1});
    m_App->Desktop().SetRenderer(nullptr);
}

// --- Pause for a screensaver --------------------------------------------------------------------

TEST_F(WallpaperControlTest, ThePauseEventPausesUntilTheScreensaverMutexIsGone)
{
    SetSetting("SoundsInWallpaper", 1);
    SetSetting("MusicInWallpaper", 0);
    m_App->Audio().SetSoundsInitialised(true);
    m_App->Audio().SetMusicPlayer(&m_Music);
    // An auto-reset event that starts unsignalled: a successful wait takes the signal away, which
    // the last part of this test relies on.
    m_App->Wallpaper().SetPauseEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    SoundObject sound;

    // Not yet due: the signal waits for the check.
    SetEvent(m_App->Wallpaper().GetPauseEvent());
    m_App->OnIdle();
    EXPECT_TRUE(m_App->m_bRenderingActive);
    // Dated now, so the next idle pass falls within the second since the last check. The event
    // stays signalled through both passes and is used by the first check that is due.
    m_App->Wallpaper().SetLastPauseCheck(timeGetTime());
    m_App->OnIdle();
    EXPECT_TRUE(m_App->m_bRenderingActive) << "checked at most once a second";

    // A screensaver of this program runs.
    HANDLE screensaver = CreateMutexA(nullptr, TRUE, "Brindlecor Screensaver mutex");
    ASSERT_NE(screensaver, nullptr);
    IdleWithCheckDue();
    EXPECT_FALSE(m_App->m_bRenderingActive);
    EXPECT_TRUE(m_App->Wallpaper().IsPausedByScreensaver());
    EXPECT_TRUE(m_App->Wallpaper().IsSoundsMuted());
    EXPECT_FALSE(m_App->Wallpaper().IsMusicMuted()) << "music is off in the wallpaper";
    EXPECT_TRUE(sound.IsMuted());
    EXPECT_TRUE(Shown(m_Wnd)) << "a pause leaves the window";
    EXPECT_TRUE(g_ProgmanMessages.empty());
    // The check has renewed its time. IdleWithCheckDue had put it 1500 ms back, so a time within
    // the last 100 ms can only come from OnIdle.
    EXPECT_GE(m_App->Wallpaper().GetLastPauseCheck() + 100, timeGetTime());

    // No new signal was given: once paused, the state depends on the mutex alone.
    IdleWithCheckDue();
    EXPECT_FALSE(m_App->m_bRenderingActive) << "the screensaver still runs";

    // Closing the last handle removes the name, and the next due check finds the screensaver gone
    // and resumes.
    CloseHandle(screensaver);
    IdleWithCheckDue();
    EXPECT_TRUE(m_App->m_bRenderingActive);
    EXPECT_FALSE(m_App->Wallpaper().IsPausedByScreensaver());
    EXPECT_FALSE(m_App->Wallpaper().IsSoundsMuted());
    EXPECT_FALSE(sound.IsMuted());
    // Set once, by the resume, to the clock's own time; the pause itself did not touch it.
    EXPECT_EQ(m_Clock.m_Sets, std::vector<float>{12.5f});

    // A signal while stopped is used up without effect.
    m_App->StopWallpaper();
    const bool mutedWhenStopped = sound.IsMuted();
    SetEvent(m_App->Wallpaper().GetPauseEvent());
    IdleWithCheckDue();
    EXPECT_FALSE(m_App->m_bRenderingActive);
    EXPECT_FALSE(m_App->Wallpaper().IsPausedByScreensaver());
    EXPECT_EQ(sound.IsMuted(), mutedWhenStopped);
    // A wait of 0 ms only looks. The timeout shows that the check took the signal although the
    // wallpaper was stopped, so it cannot cause a pause after a later start.
    EXPECT_EQ(WaitForSingleObject(m_App->Wallpaper().GetPauseEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(m_App->Wallpaper().GetPauseEvent());
    // The handle is closed, so the application must not keep it until its destruction.
    m_App->Wallpaper().SetPauseEvent(nullptr);
}

TEST_F(WallpaperControlTest, CompositionChangeStopsRenderingWithoutRestoringOrMuting)
{
    SetSetting("SoundsInWallpaper", 1);
    m_App->Audio().SetSoundsInitialised(true);
    LogCapture log;
    EXPECT_EQ(SendMessageA(m_Wnd, WM_DWMCOMPOSITIONCHANGED, 0, 0), 0);
    EXPECT_FALSE(m_App->m_bRenderingActive);
    EXPECT_FALSE(Shown(m_Wnd));
    EXPECT_EQ(g_ProgmanMessages.size(), 1u);
    // Sounds are enabled and ready here, so a regular stop would have muted them; this way of
    // stopping leaves them alone.
    EXPECT_FALSE(m_App->Wallpaper().IsSoundsMuted());
    EXPECT_TRUE(log.Contains("WM_DWMCOMPOSITIONCHANGED\n"));
    EXPECT_EQ(m_App->m_Closes, 0);

    // Composition is off now: the next start restarts the program.
    FakeShell::composition = 0;
    // The mode is unchanged, so the composition state alone leads to the new process.
    m_App->StartWallpaper();
    EXPECT_EQ(FakeShell::started, std::vector<std::string>{AutorunCommand()});
}

// --- Desktop wallpaper watch -------------------------------------------------------------------

namespace
{
// A small bitmap in the temporary folder, for the desktop to take.
std::string Bitmap(const std::string& name)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + name;
    // An older file of that name is overwritten, so a run does not depend on what an earlier one
    // left behind.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The content is the same for every name. The tests tell the wallpapers apart by their paths,
    // which is what the registry stores.
    const unsigned char bmp[54 + 12] = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0,  0, 0, 2,
                                        0,   0,   0,  2, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  12, 0, 0, 0};
    DWORD written = 0;
    WriteFile(file, bmp, sizeof(bmp), &written, nullptr);
    CloseHandle(file);
    return path;
}

// Reads the value that ChooseWallpaper changes, so that the test can put the user's wallpaper back
// at its end.
std::string DesktopWallpaperValue()
{
    std::string value;
    ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", value, false);
    return value;
}

// Sets the desktop wallpaper as the Windows settings do.
void ChooseWallpaper(const std::string& path)
{
    // The first flag has the path written to the user's registry, where the watch looks. The
    // second broadcasts WM_SETTINGCHANGE, but to top-level windows and not to the child m_Wnd, so
    // the tests send that message themselves. The cast is needed because the parameter is not
    // const.
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path.c_str()),
                          SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
}

// Waits for the watch's registry notification, which the system may deliver
// after the change returns, and leaves it signalled for the code under test
// to take. The limit is reached only when no notification comes at all.
bool NotificationArrived(CScreensaverApp& app)
{
    if (WaitForSingleObject(app.Wallpaper().GetDesktopChangeEvent(), 10000) != WAIT_OBJECT_0)
        return false;
    // Without this the code under test would find the event unsignalled and report no change.
    SetEvent(app.Wallpaper().GetDesktopChangeEvent()); // the wait took the auto-reset signal
    return true;
}
} // namespace

TEST_F(WallpaperControlTest, ADesktopWallpaperChangeIsReportedOnceAndStopsOnlyWhileRendering)
{
    const std::string saved = DesktopWallpaperValue();
    // Starts from no wallpaper before the watch begins, so that this first change is not reported
    // and the bitmap chosen next is a real change whatever the user had.
    ChooseWallpaper("");
    m_App->WatchDesktopWallpaper();
    ASSERT_NE(m_App->Wallpaper().GetDesktopChangeEvent(), nullptr);
    EXPECT_FALSE(m_App->HasDesktopWallpaperChanged());

    ChooseWallpaper(Bitmap("WalTFirst.bmp"));
    ASSERT_TRUE(NotificationArrived(*m_App));
    // Asking uses up the notification and arms the watch for the next change, which is why the
    // second call right after it says no.
    EXPECT_TRUE(m_App->HasDesktopWallpaperChanged());
    EXPECT_FALSE(m_App->HasDesktopWallpaperChanged()) << "once per change";

    // While rendering, the tray's settings message stops the wallpaper.
    ChooseWallpaper(Bitmap("WalTSecond.bmp"));
    ASSERT_TRUE(NotificationArrived(*m_App)) << "the watch was armed again";
    EXPECT_EQ(SendMessageA(m_Wnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    EXPECT_FALSE(m_App->m_bRenderingActive);
    EXPECT_FALSE(Shown(m_Wnd));

    // While stopped it is answered without asking: the change stays unread.
    ChooseWallpaper(Bitmap("WalTThird.bmp"));
    ASSERT_TRUE(NotificationArrived(*m_App));
    EXPECT_EQ(SendMessageA(m_Wnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    // The signal is still there, so the message was answered on the stopped state alone and the
    // change can be reported later.
    EXPECT_TRUE(m_App->HasDesktopWallpaperChanged()) << "the notification was not consumed";

    // Another setting goes on to the window procedure.
    EXPECT_EQ(m_App->OnTrayMessage(m_Wnd, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0), -1);

    ChooseWallpaper(saved);
}

// --- Start with Windows ------------------------------------------------------------------------

TEST_F(WallpaperControlTest, TheRunValueCountsAsOnWhateverItsCase)
{
    // The switch becomes "/W" and the path changes its case too, so the whole text is compared
    // without regard to case.
    std::string upper = AutorunCommand();
    // Passed as unsigned char because toupper is undefined for negative values, which a plain char
    // above 0x7F may have.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case
    {
        const char* name;
        bool present;
        std::string value;
        bool before;
        bool after;
    };
    // A value that exists decides by its text: the own command turns the flag on, an empty or
    // foreign text turns it off. A missing value decides nothing, so the last two rows keep the
    // flag they started with.
    const Case cases[] = {
        {"same", true, AutorunCommand(), false, true},
        {"other case", true, upper, false, true},
        {"with bytes above 0x7F", true, AutorunCommand() + "\xC9\xE9", false, false},
        {"empty", true, "", true, false},
        {"another program", true, "\"C:\\other.exe\" /w", true, false},
        {"missing, was on", false, "", true, true},
        {"missing, was off", false, "", false, false},
    };
    for (const Case& c : cases)
    {
        // Removed for every row, so that a "missing" row does not read the value of the row
        // before.
        DeleteRunValue();
        if (c.present)
            SetRunValue(c.value);
        m_App->Wallpaper().SetAutorun(c.before);
        m_App->ReadAutorunState();
        EXPECT_EQ(m_App->Wallpaper().IsAutorun(), c.after) << c.name;
    }
}

TEST_F(WallpaperControlTest, SetAutorunWritesOnlyChanges)
{
    DeleteRunValue();
    m_App->Wallpaper().SetAutorun(true);
    m_App->Wallpaper().SetAutorunChanged(false);
    m_App->SetAutorun();
    // The flag says on while the registry has no value, and still nothing is written: the changed
    // flag alone opens the way to the registry.
    EXPECT_EQ(RunValue(), "(none)") << "unchanged: nothing written";

    m_App->Wallpaper().SetAutorunChanged(true);
    m_App->SetAutorun();
    EXPECT_EQ(RunValue(), AutorunCommand());
    EXPECT_TRUE(m_App->Wallpaper().IsAutorunChanged()) << "the flag stays";

    m_App->Wallpaper().SetAutorun(false);
    m_App->SetAutorun();
    // Switching off writes an empty text and keeps the value; a deleted one would read "(none)".
    // This matters to ReadAutorunState, which takes an empty value for off but leaves its flag
    // alone when the value is missing.
    EXPECT_EQ(RunValue(), "");
    m_App->ReadAutorunState();
    EXPECT_FALSE(m_App->Wallpaper().IsAutorun()) << "an empty value reads back as off";

    // The tray command turns it on and writes at once.
    m_App->Wallpaper().SetAutorunChanged(false);
    // The changed flag was cleared just before, so the command must set it itself for the value to
    // be written.
    EXPECT_EQ(SendMessageA(m_Wnd, WM_COMMAND, CScreensaverApp::TrayAutorun, 0), 0);
    EXPECT_TRUE(m_App->Wallpaper().IsAutorun());
    EXPECT_EQ(RunValue(), AutorunCommand());
}

// --- Tray icon ----------------------------------------------------------------------------------

TEST_F(WallpaperControlTest, TheIconRecordIsFilledAndPutBackWhenTheTaskbarReturns)
{
    m_App->Identity().SetWallpaperTitle(std::string(200, 'T')); // longer than the tip
    m_App->AddTrayIcon();
    // A reference to the application's own record, so the checks and the copy below see it as
    // AddTrayIcon left it.
    const NOTIFYICONDATAA& record = m_App->Wallpaper().IconData();
    EXPECT_EQ(record.cbSize, sizeof(NOTIFYICONDATAA));
    EXPECT_EQ(record.hWnd, m_Wnd);
    EXPECT_EQ(record.uID, 15u);
    // The sum of NIF_MESSAGE (1), NIF_ICON (2) and NIF_TIP (4): callback, picture and tip are all
    // set.
    EXPECT_EQ(record.uFlags, 7u);
    EXPECT_EQ(record.uCallbackMessage, 2024u);
    // The field has room for 128 characters including the terminator, so 127 of the 200 remain.
    EXPECT_EQ(std::string(record.szTip), std::string(127, 'T')) << "cut at the field";
    EXPECT_EQ(record.uVersion, 3u);
    EXPECT_EQ(record.szInfo[0], '\0');
    EXPECT_EQ(record.dwInfoFlags, 0u);
    // The system gives the same number for the same text to every caller, so registering it again
    // here yields the one the application must hold.
    EXPECT_EQ(m_App->Wallpaper().GetTaskbarCreatedMessage(), RegisterWindowMessageA("TaskbarCreated"));

    // Explorer restarted: the icon is gone, the modify fails, the add puts it
    // back; the message still goes on.
    NOTIFYICONDATAA copy = record;
    // Deleting works only for an icon that exists. It therefore serves twice as the check: here
    // that the icon was added, below that it came back.
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &copy));
    EXPECT_EQ(m_App->OnTrayMessage(m_Wnd, m_App->Wallpaper().GetTaskbarCreatedMessage(), 0, 0), -1);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &copy)) << "the icon was there again";
    EXPECT_EQ(m_App->OnTrayMessage(m_Wnd, WM_DISPLAYCHANGE, 0, 0), -1);
}

TEST_F(WallpaperControlTest, TheBalloonChangesOnlyACopyOfTheRecord)
{
    m_App->AddTrayIcon();
    const NOTIFYICONDATAA before = m_App->Wallpaper().IconData();
    const NOTIFYICONDATAA balloon = m_App->MakeBalloonRecord("Wallpaper has been stopped.", 3.0f);
    // NIF_INFO alone means that showing the balloon leaves the icon, its tip and its callback as
    // they are.
    EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(std::string(balloon.szInfoTitle), "WalT 3D Wallpaper");
    EXPECT_EQ(std::string(balloon.szInfo), m_App->Translate("Wallpaper has been stopped."));
    // Seconds become whole milliseconds and the fraction is dropped: 3.0 gives 3000, and 1.9999
    // gives 1999 rather than 2000.
    EXPECT_EQ(balloon.uTimeout, 3000u);
    EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(balloon.uID, 15u);
    EXPECT_EQ(std::string(balloon.szTip), "WalT 3D Wallpaper");
    // The text field holds 256 characters with its terminator, so 255 of the 300 are kept.
    EXPECT_EQ(std::string(m_App->MakeBalloonRecord(std::string(300, 'x'), 1.9f).szInfo), std::string(255, 'x'));
    EXPECT_EQ(m_App->MakeBalloonRecord("x", 1.9999f).uTimeout, 1999u) << "truncated";
    m_App->ShowBalloon("Wallpaper has been stopped.", 3.0f);
    // Compares the record byte by byte, so a balloon text or flag left in any field would show.
    // Such a leftover would go along with the next change of the icon.
    EXPECT_EQ(std::memcmp(&before, &m_App->Wallpaper().IconData(), sizeof(before)), 0);
}

TEST_F(WallpaperControlTest, TheMenuFollowsTheFlagsAndSettings)
{
    struct Item
    {
        UINT id; // 0: separator
        UINT state;
    };
    // An item that cannot be chosen carries both flags, so both are expected.
    const UINT off = MF_GRAYED | MF_DISABLED;
    struct Case
    {
        const char* name;
        bool running;
        bool offer;
        bool sounds;
        bool music;
        bool autorun;
        std::vector<Item> items;
    };
    // Start (1002) and Stop (1003) exclude each other through the running flag. Without the offers
    // the sound and music items are missing but the separators around them stay, so two separators
    // follow each other and the menu has 11 entries instead of 13.
    const Case cases[] = {
        {"running",
         true,
         true,
         true,
         false,
         true,
         {{1002, off},
          {1003, 0},
          {0, 0},
          {1007, 0},
          {0, 0},
          {1008, MF_CHECKED},
          {1009, 0},
          {0, 0},
          {1004, 0},
          {0, 0},
          {1006, MF_CHECKED},
          {0, 0},
          {1001, 0}}},
        {"stopped, no offers",
         false,
         false,
         false,
         true,
         false,
         {{1002, 0}, {1003, off}, {0, 0}, {1007, 0}, {0, 0}, {0, 0}, {1004, 0}, {0, 0}, {1006, 0}, {0, 0}, {1001, 0}}},
    };
    for (const Case& c : cases)
    {
        m_App->m_bRenderingActive = c.running;
        m_App->Audio().SetOfferSoundsItem(c.offer);
        m_App->Audio().SetOfferMusicItem(c.offer);
        // 3 must count as on and -1 in the next line as off, so the settings are not simply tested
        // for being non-zero.
        SetSetting("SoundsInWallpaper", c.sounds ? 3 : 0);
        SetSetting("MusicInWallpaper", c.music ? 1 : -1);
        m_App->Wallpaper().SetAutorun(c.autorun);
        // The menu is made from the snapshot by a static function and does not reach into the
        // application, which suits a menu that is shown on a thread of its own.
        const CScreensaverApp::TrayMenu menu = CScreensaverApp::CreateTrayMenu(m_App->TakeTrayMenuSnapshot());
        ASSERT_NE(menu.menu, nullptr);
        ASSERT_NE(menu.owner, nullptr);
        char className[64] = {};
        GetClassNameA(menu.owner, className, sizeof(className));
        EXPECT_STREQ(className, "Static");
        EXPECT_FALSE(IsWindowVisible(menu.owner));
        ASSERT_EQ(GetMenuItemCount(menu.menu), static_cast<int>(c.items.size())) << c.name;
        for (size_t i = 0; i < c.items.size(); ++i)
        {
            const int at = static_cast<int>(i);
            // Asked by position, as separators have no id to ask by.
            const UINT state = GetMenuState(menu.menu, static_cast<UINT>(at), MF_BYPOSITION);
            if (c.items[i].id == 0)
            {
                EXPECT_TRUE(state & MF_SEPARATOR) << c.name << " position " << i;
                continue;
            }
            EXPECT_EQ(GetMenuItemID(menu.menu, at), c.items[i].id) << c.name << " position " << i;
            // Other state bits are masked out, so the comparison is about the grey and check marks
            // only.
            EXPECT_EQ(state & (MF_GRAYED | MF_DISABLED | MF_CHECKED), c.items[i].state) << c.name << " " << i;
        }
        char label[64] = {};
        // The music item is missing when it is not offered, and the label is then not compared.
        GetMenuStringA(menu.menu, 1009, label, sizeof(label), MF_BYCOMMAND);
        if (c.offer)
        {
            EXPECT_EQ(std::string(label), m_App->Translate("Enable music"));
        }
        GetMenuStringA(menu.menu, 1004, label, sizeof(label), MF_BYCOMMAND);
        EXPECT_EQ(std::string(label), m_App->Translate("Settings..."));
        // The menu and its owner window belong to the caller of CreateTrayMenu.
        DestroyMenu(menu.menu);
        DestroyWindow(menu.owner);
    }
}

TEST_F(WallpaperControlTest, MenuCommandsArriveAsPostedCommandsAndAreCarriedOut)
{
    SetSetting("SoundsInWallpaper", 0);
    struct Case
    {
        int id;
        const char* name;
    };
    // The order matters, since each case starts from the state the one before left: Stop needs a
    // running wallpaper, and Start then finds it stopped. The first two run before anything has
    // changed and must leave everything as it is.
    const Case cases[] = {{0, "dismissed"}, {4711, "unknown"},  {1003, "Stop"},    {1002, "Start"},
                          {1008, "sounds"}, {1004, "settings"}, {1007, "Restart"}, {1001, "Exit"}};
    for (const Case& c : cases)
    {
        FakeShell::started.clear();
        m_App->m_Closes = 0;
        const bool activeBefore = m_App->m_bRenderingActive != FALSE;
        const int soundsBefore = m_App->IsSoundsInWallpaper();
        // Posted and not sent, so the command arrives through the message queue, as one from the
        // menu's thread does.
        PostMessageA(m_Wnd, WM_COMMAND, static_cast<WPARAM>(c.id), 0);
        Pump();
        const bool active = m_App->m_bRenderingActive != FALSE;
        const std::string id = c.name;
        if (id == "dismissed" || id == "unknown" || id == "settings")
        {
            EXPECT_EQ(active, activeBefore) << c.name;
        }
        if (id == "Stop")
        {
            EXPECT_FALSE(active);
        }
        if (id == "Start")
        {
            EXPECT_TRUE(active);
        }
        // The sounds command flips the setting, and every other command must leave it unchanged.
        EXPECT_EQ(m_App->IsSoundsInWallpaper() != soundsBefore, id == "sounds") << c.name;
        if (id == "settings")
        {
            ASSERT_EQ(FakeShell::started.size(), 1u);
            const std::string& command = FakeShell::started[0];
            // The last 8 characters are .scr" /c, so the check covers the file type and the switch
            // but not the folder, which has a test of its own.
            EXPECT_EQ(command.substr(command.size() - 8), ".scr\" /c") << command;
        }
        else if (id == "Restart")
        {
            EXPECT_EQ(FakeShell::started, std::vector<std::string>{AutorunCommand()});
        }
        else
            EXPECT_TRUE(FakeShell::started.empty()) << c.name;
        // Restart asks this process to close after starting the new one; Exit asks for it without
        // starting anything.
        EXPECT_EQ(m_App->m_Closes, (id == "Restart" || id == "Exit") ? 1 : 0) << c.name;
        if (id == "Exit")
        {
            EXPECT_FALSE(active);
        }
        EXPECT_EQ(SendMessageA(m_Wnd, WM_COMMAND, 0, 0), 0) << "every menu command is answered with 0";
        m_App->m_bRenderingActive = active;
    }
}

// Under the test display: a right click on the icon shows the menu on its own
// thread; Escape dismisses it, which posts the command 0.
TEST_F(WallpaperControlTest, ARightClickShowsTheMenuAndDismissingItPostsZero)
{
    m_App->m_Commands.clear();
    // The first value is the icon's id and the second the mouse message, as the shell sends them
    // to the callback. Both clicks are answered with 0, and the right one opens the menu.
    EXPECT_EQ(SendMessageA(m_Wnd, CScreensaverApp::TrayCallbackMessage, 15, WM_LBUTTONUP), 0);
    EXPECT_EQ(SendMessageA(m_Wnd, CScreensaverApp::TrayCallbackMessage, 15, WM_RBUTTONUP), 0);
    EXPECT_EQ(m_App->Wallpaper().GetMenuTarget(), m_Wnd);
    HWND menu = nullptr;
    // Tries up to 300 times with 10 ms between, about three seconds. The queue is emptied in each
    // round, because the menu's thread may depend on this thread answering messages.
    for (int i = 0; i < 300 && !menu; ++i)
    {
        Pump();
        // The window class the system uses for every popup menu. One that is found but not yet
        // visible is dropped and looked for again.
        menu = FindWindowA("#32768", nullptr);
        if (!menu || !IsWindowVisible(menu))
        {
            menu = nullptr;
            Sleep(10);
        }
    }
    ASSERT_NE(menu, nullptr) << "no menu was shown";
    // Posted to the menu's own window, so the key reaches the menu without the test window needing
    // the keyboard focus.
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    for (int i = 0; i < 300 && m_App->m_Commands.empty(); ++i)
    {
        Pump();
        Sleep(10);
    }
    // Exactly one command: the dismissal is reported once, and no item was chosen along with it.
    EXPECT_EQ(m_App->m_Commands, std::vector<int>{0});
}

TEST_F(WallpaperControlTest, TheSettingsProgramIsTheUnderscoreFileWhenPresent)
{
    char systemFolder[MAX_PATH] = {};
    GetSystemDirectoryA(systemFolder, MAX_PATH);
    char fileSystem[64] = {};
    GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem));
    ASSERT_STREQ(fileSystem, "NTFS") << "Wine reports C: as NTFS";
    const std::string plain = std::string(systemFolder) + "\\" + kTitle + ".scr";
    // The title with its spaces turned into underscores. This name is preferred when such a file
    // exists; otherwise the command names the plain title, whether or not that file is there.
    const std::string underscored = std::string(systemFolder) + "\\WalT_3D_Screensaver.scr";
    for (bool present : {true, false})
    {
        if (present)
            CloseHandle(CreateFileA(underscored.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        FakeShell::started.clear();
        // The second round also covers a failed start: the command line is the same in form, and
        // the log ends with the error number 2.
        FakeShell::startError = present ? 0 : ERROR_FILE_NOT_FOUND;
        LogCapture log;
        m_App->OpenSettingsWindow();
        const std::string command = "\"" + (present ? underscored : plain) + "\" /c";
        EXPECT_EQ(FakeShell::started, std::vector<std::string>{command});
        EXPECT_TRUE(
            log.Contains("Opening settings window: " + command + " ... " + (present ? "succeeded\n" : "failed (2)\n")))
            << log.Text();
        // Removed after each round, so that the second one finds no such file; there the call has
        // nothing to delete and its failure is ignored.
        DeleteFileA(underscored.c_str());
    }
}
