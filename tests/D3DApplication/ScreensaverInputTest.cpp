// The screensaver's window messages, keys, mouse and hot keys, sent as real
// messages to a test screensaver's window, and the settings program that a
// run started with the S key opens after the main loop.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Timer.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

namespace
{
// Drives a test screensaver through a real window and checks how it reacts. The fixture builds an
// application, a window and a device pointer for each case, posts messages through PostAndPump,
// and reads the outcome from the close counter, the active flag, the recorded volumes and the
// overlay. Later tests call the hot-key, debug-key and tuning-key handlers directly. The last
// group runs the whole main loop and examines what happens after it: the settings program being
// started, or the wallpaper's autorun value being written. Registry keys, files and the message
// queue outlive a single test, so the fixtures clear them before and after use.
const char* const kTitle = "InpT 3D Screensaver";
// Its last part has to stay equal to kTitle. The reload test writes a setting under this key and
// expects the application to find it there.
const char* const kProductKey = "Software\\Brindlecor\\InpT 3D Screensaver";

// Replaces the scene, drawing and help work with empty or counting overrides, so that a test sees
// only the input handling. Sound volumes, help requests and closes are recorded in public members
// for the tests to read.
class InputApp : public CScreensaverApp
{
public:
    explicit InputApp(const std::string& commandLine) : CScreensaverApp(commandLine)
    {
        // The title also forms the settings program's file name that SettingsProgramStartTest
        // expects, so changing it means changing the paths there too.
        Identity().SetShortName("InpT");
        Identity().SetScreensaverTitle(kTitle);
        Identity().SetProductId("inpt");
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }

    void SetSoundsVolume(int percent, bool positionalOnly) override
    {
        // Volumes are kept in call order, so a test can check both the values and their sequence,
        // such as 0 followed by 100.
        m_Volumes.push_back(percent);
        EXPECT_FALSE(positionalOnly);
    }
    void ShowHotKeyHelp() override { ++m_HelpShown; }

    // The framework's close has tests of its own; here it only ends the loop.
    LRESULT MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // WM_CLOSE never reaches the base class or the default window procedure, so the window
        // survives it and one application can be closed several times in a test. The quit message
        // ends Run; in Pump it is simply consumed.
        if (msg == WM_CLOSE)
        {
            ++m_Closes;
            PostQuitMessage(0);
            return 0;
        }
        return CScreensaverApp::MsgProc(wnd, msg, wParam, lParam);
    }

    // Registers the key as the framework does: its own code is the parameter.
    void RegisterHotKey(int key)
    {
        // The last argument comes back as the handler's void* parameter, which is how OnHotKey
        // learns which key was pressed. CallHotKey passes the code in the same form.
        AddHotKey(
            key, 0, WM_KEYDOWN, "key", "help", [this](void* parameter) { return OnHotKey(parameter); }, key);
    }

    std::vector<int> m_Volumes;
    int m_HelpShown = 0;
    int m_Closes = 0;
};

// The thread's keyboard state with some keys held, as GetKeyState reads it;
// a posted key message does not change it.
class HeldKeys
{
public:
    explicit HeldKeys(std::initializer_list<int> keys)
    {
        // The whole table of 256 keys is saved, so the destructor also restores keys that this
        // object did not touch.
        GetKeyboardState(m_Saved);
        BYTE state[256];
        std::memcpy(state, m_Saved, sizeof(state));
        for (int key : keys)
            state[key] = 0x80;
        // The high bit, 0x80, marks a key as down. Ctrl and Shift have a general code besides the
        // left and right ones, and setting one does not set the other here, so callers list both,
        // as in VK_LCONTROL with VK_CONTROL.
        SetKeyboardState(state);
    }
    ~HeldKeys() { SetKeyboardState(m_Saved); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    BYTE m_Saved[256];
};

// Removes the key with everything under it, so settings saved by one test cannot become the
// starting settings of the next. The result is ignored because the key is often absent.
void DeleteProductKey()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey);
}

// Windows returns this path with a trailing backslash, so callers append a file name directly.
std::string TempFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

// Unlike the temporary folder, this path normally has no trailing backslash, so callers add one
// before the file name.
std::string SystemFolder()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    // Keeps the last backslash: "C:\bin\test.exe" has it at index 6, so the first 7 characters,
    // "C:\bin\", are returned. Without a backslash, npos + 1 wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string, so a caller comparing contents fails there instead of here.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// --- Messages to the window --------------------------------------------------------------

// Needs Wine's display: a real window and a device, whose pointer only tells
// the window procedure that the device exists.
class ScreensaverInputTest : public testing::Test
{
protected:
    // Runs once for each suite, so the derived settings-program suite calls it again. Registering
    // an existing class then fails without harm, because the first registration stays in force.
    static void SetUpTestSuite()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CD3DApplication::StaticWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ScreensaverInputTestWindow";
        RegisterClassA(&wc);
        // Windows of other programs: not the application's window procedure.
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ScreensaverInputTestOther";
        RegisterClassA(&wc);
        DeleteProductKey();
    }

    // The device is obtained before Make, which hands the pointer to the application. Make("")
    // gives each test a plain screensaver to start from; tests needing another mode call Make
    // again.
    void SetUp() override
    {
        std::string error;
        m_Device = D3DTest::Device(&error);
        ASSERT_NE(m_Device, nullptr) << "no Direct3D 9 device: " << error;
        Make("");
    }

    void TearDown() override
    {
        Destroy();
        DeleteProductKey();
    }

    // A fresh application (command line as given) with its window, after its
    // first frame, with the framework's default settings.
    void Make(const std::string& commandLine)
    {
        // The old window and application go first, so a loop over cases can call Make repeatedly
        // without messages for the old window reaching the new application.
        Destroy();
        // The application must exist before CreateWindowExA, because creating a window already
        // sends messages to its window procedure. It has no device yet, and without one the tests
        // expect input to be ignored.
        m_App.reset(new InputApp(commandLine));
        m_Wnd = CreateWindowExA(0, "ScreensaverInputTestWindow", "InpT window", WS_POPUP, 0, 0, 64, 64, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
        // A failed assertion here leaves only Make, not the test that called it.
        ASSERT_NE(m_Wnd, nullptr);
        m_App->Window().SetRenderWindow(m_Wnd);
        m_App->Device().SetDevice(m_Device);
        // These two flags put the application in the state it has while running after a drawn
        // frame. With m_bFrameDrawn false, keys and buttons would not close it.
        m_App->m_bRenderingActive = TRUE;
        m_App->m_bFrameDrawn = true;
        m_App->SetDefaultSettings();
    }

    void Destroy()
    {
        // The window is destroyed while the application still exists, because DestroyWindow
        // delivers WM_DESTROY synchronously to the window procedure. IsWindow covers a window that
        // is already gone.
        if (m_Wnd && IsWindow(m_Wnd))
            DestroyWindow(m_Wnd);
        m_Wnd = nullptr;
        // Handling WM_DESTROY can leave a close and a quit message behind. They are drained here,
        // while the application is still there to receive them; a leftover quit message would end
        // the next main loop early.
        Pump();
        // The pointer is taken back before the application goes. m_Device keeps it for the next
        // Make.
        if (m_App)
            m_App->Device().SetDevice(nullptr);
        m_App.reset();
    }

    // Dispatches everything queued, as the main loop would.
    void Pump()
    {
        MSG msg;
        // The loop ends when the queue is empty, not at WM_QUIT. A quit message is removed like
        // the others and dispatching it does nothing, as it belongs to no window.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // Posts one message, lets the window handle it, and tells whether the
    // program closed.
    bool PostAndPump(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        // Closes are compared with the count before the message, so earlier closes of the same
        // application do not matter.
        const int closesBefore = m_App->m_Closes;
        PostMessageA(m_Wnd, msg, wParam, lParam);
        Pump();
        const bool closed = m_App->m_Closes > closesBefore;
        // Checked on every message: the active flag must be cleared exactly when a close arrived.
        // A message that cleared the flag without closing, or closed without clearing it, fails
        // here whatever the caller expected.
        EXPECT_EQ(closed, !m_App->m_bRenderingActive) << "closing clears the active flag, and only closing";
        // Set again so that the next message meets a running application, even after one that
        // closed it.
        m_App->m_bRenderingActive = TRUE;
        return closed;
    }

    // Replaces the value in the application's memory only. The registry is not written, so this
    // setting disappears with the application.
    void SetSetting(const char* name, int value) { m_App->m_Settings.Get(name) = CSettingsValue(value); }

    IDirect3DDevice9* m_Device = nullptr;
    std::unique_ptr<InputApp> m_App;
    HWND m_Wnd = nullptr;
};

// Covers both sides of the first-frame rule, and two keyboard messages that must not close even
// after it: Print Screen and a key release.
TEST_F(ScreensaverInputTest, KeysAndButtonsCloseOnlyAfterTheFirstFrame)
{
    struct Case
    {
        const char* name;
        UINT msg;
        WPARAM wParam;
        bool frameDrawn;
        bool closes;
    };
    const Case cases[] = {
        {"key before the first frame", WM_KEYDOWN, VK_SPACE, false, false},
        {"left button before the first frame", WM_LBUTTONDOWN, MK_LBUTTON, false, false},
        {"key", WM_KEYDOWN, VK_SPACE, true, true},
        {"letter", WM_KEYDOWN, 'Q', true, true},
        {"left button", WM_LBUTTONDOWN, MK_LBUTTON, true, true},
        {"right button", WM_RBUTTONDOWN, MK_RBUTTON, true, true},
        {"middle button", WM_MBUTTONDOWN, MK_MBUTTON, true, true},
        {"Print Screen", WM_KEYDOWN, VK_SNAPSHOT, true, false},
        {"key up", WM_KEYUP, VK_SPACE, true, false},
    };
    for (const Case& c : cases)
    {
        // A fresh application per case keeps a close or a remembered state from influencing the
        // next row.
        Make("");
        m_App->m_bFrameDrawn = c.frameDrawn;
        EXPECT_EQ(PostAndPump(c.msg, c.wParam), c.closes) << c.name;
    }
}

// A key that is taken must not close, and a key that is refused must close like an ordinary one. S
// is the special row: it is registered and acts, yet still closes, because its handler reports the
// key as not taken.
TEST_F(ScreensaverInputTest, HotKeysAreTakenWithoutCtrlAndRefusedOnesClose)
{
    struct Case
    {
        const char* name;
        std::vector<int> registered;
        int key;
        std::initializer_list<int> held;
        bool closes;
        int showFPS; // after the key; the FPS display starts off
    };
    const Case cases[] = {
        {"F", {'F'}, 'F', {}, false, 1},
        {"left Ctrl+F", {'F'}, 'F', {VK_LCONTROL, VK_CONTROL}, true, 0},
        {"right Ctrl+F", {'F'}, 'F', {VK_RCONTROL, VK_CONTROL}, true, 0},
        {"Shift+F", {'F'}, 'F', {VK_SHIFT, VK_LSHIFT}, false, 1},
        {"F not registered", {}, 'F', {}, true, 0},
        {"F9 registered", {VK_F9}, VK_F9, {}, false, 0},
        {"F9 not registered", {'F'}, VK_F9, {}, true, 0},
        {"S", {'S'}, 'S', {}, true, 0},
        {"F1", {VK_F1}, VK_F1, {}, false, 0},
    };
    for (const Case& c : cases)
    {
        Make("");
        // With the frame rate locked, F is refused and would close the screensaver, so the F rows
        // need the lock off.
        m_App->Overlay().SetFrameRateLocked(false);
        for (int key : c.registered)
            m_App->RegisterHotKey(key);
        {
            // The inner scope limits the held keys to this one message. They are released before
            // the next case builds its window.
            HeldKeys held(c.held);
            EXPECT_EQ(PostAndPump(WM_KEYDOWN, c.key), c.closes) << c.name;
        }
        EXPECT_EQ(m_App->Overlay().GetShowFPS(), c.showFPS) << c.name;
        // The changed mark must follow the toggle: set when F was taken and the display went from
        // 0 to 1, clear in the other rows, F9 and F1 included.
        EXPECT_EQ(m_App->Overlay().HasShowFPSChanged(), c.showFPS != 0) << c.name;
    }
}

// S passes through two steps: its action, which has no first-frame condition, and the general
// close, which has one. With no frame drawn, only the first takes effect.
TEST_F(ScreensaverInputTest, HotKeysActBeforeTheFirstFrameButCloseNothing)
{
    m_App->m_bFrameDrawn = false;
    m_App->RegisterHotKey('S');
    EXPECT_FALSE(PostAndPump(WM_KEYDOWN, 'S'));
    EXPECT_TRUE(m_App->Wallpaper().IsOpenSettingsAfterRun());
    EXPECT_TRUE(m_App->m_bResetBeforeRelease);
}

TEST_F(ScreensaverInputTest, ControlledCameraKeysAreTakenBeforeClosing)
{
    Scene scene(nullptr);
    CControlledCamera* camera = new CControlledCamera;
    // The test deletes this camera itself at the end, after detaching it from the scene.
    scene.SetCamera(camera);
    m_App->m_pMainScene = &scene;
    EXPECT_FALSE(PostAndPump(WM_KEYDOWN, VK_LEFT)) << "a steering key";
    EXPECT_TRUE(PostAndPump(WM_KEYDOWN, VK_SPACE)) << "not a steering key";

    // Another camera under the same name has no steering keys.
    Camera impostor("ControlledCamera");
    scene.SetCamera(&impostor);
    EXPECT_TRUE(PostAndPump(WM_KEYDOWN, VK_LEFT));

    // The scene and the application must forget these objects before they go. The application
    // lives until TearDown, longer than the local scene, so a pointer left in m_pMainScene would
    // dangle.
    scene.SetCamera(nullptr);
    m_App->m_pMainScene = nullptr;
    delete camera;
}

// Each case sends three moves: the first sets the resting place, the second repeats it, and the
// third is one pixel to the right. Only the third may close, and only when moves count and a frame
// has been drawn.
TEST_F(ScreensaverInputTest, MouseMoveOfOnePixelClosesOnlyWhenMovesAreNotIgnored)
{
    struct Case
    {
        const char* name;
        bool setValue;
        // Used only when setValue is true. A value of -1 stands for a setting stored as a string
        // instead of a number, which must behave like 0.
        int disableOnMouseActivate;
        bool frameDrawn;
        bool closes;
    };
    const Case cases[] = {
        {"default", false, 0, true, false},
        {"moves ignored", true, 1, true, false},
        {"moves close", true, 0, true, true},
        {"moves close, before the first frame", true, 0, false, false},
        {"a value of another kind counts as 0", true, -1, true, true},
    };
    for (const Case& c : cases)
    {
        Make("");
        if (c.setValue && c.disableOnMouseActivate >= 0)
            SetSetting("DisableOnMouseActivate", c.disableOnMouseActivate);
        if (c.disableOnMouseActivate < 0)
            m_App->m_Settings.Get("DisableOnMouseActivate") = CSettingsValue(std::string("0"));
        m_App->m_bFrameDrawn = c.frameDrawn;
        EXPECT_FALSE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(300, 200))) << c.name << ": the first position";
        EXPECT_FALSE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(300, 200))) << c.name << ": the same position";
        EXPECT_EQ(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(301, 200)), c.closes) << c.name;
    }

    // Coordinates are signed: a pointer left of the primary monitor rests too.
    Make("");
    // MAKELPARAM keeps 16 bits of each coordinate, so -5 travels as 0xFFFB. Read as unsigned it
    // would be 65531; the checks below demand -5 and -7. The last move then changes y by one, from
    // -7 to -6, and must close.
    SetSetting("DisableOnMouseActivate", 0);
    EXPECT_FALSE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(-5, -7)));
    EXPECT_EQ(m_App->m_ptFirstMouse.x, -5);
    EXPECT_EQ(m_App->m_ptFirstMouse.y, -7);
    EXPECT_TRUE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(-5, -6)));
}

TEST_F(ScreensaverInputTest, ReloadMessageAppliesTheSavedSettingAtOnce)
{
    // Windows gives the same message number to every caller that registers the same text. Here the
    // test sets the number itself, since the application's own start-up has not run.
    m_App->m_uReloadMsg = RegisterWindowMessageA("BrindlecorReloadRegInfoMessage");
    // These two moves arrive while moves are ignored and must leave no resting place behind. Had
    // (10, 10) been remembered, the first move after the reload, to (12, 10), would already close.
    EXPECT_FALSE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)));
    EXPECT_FALSE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(11, 10))) << "the default ignores moves";

    // Only the registry changes here. The application still holds its old setting until the reload
    // message makes it read the key again.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "DisableOnMouseActivate", "2: 0", true), 0);
    EXPECT_FALSE(PostAndPump(m_App->m_uReloadMsg));
    EXPECT_EQ(m_App->m_Settings.Get("DisableOnMouseActivate").GetInt(), 0);
    // The pointer's resting place is taken from the first move that counts.
    EXPECT_FALSE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(12, 10)));
    EXPECT_TRUE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(12, 11)));
}

TEST_F(ScreensaverInputTest, DeactivationLogsTheNewForegroundWindowAndCloses)
{
    // This window uses the class with the default window procedure, so its own messages never
    // reach the application under test.
    HWND other = CreateWindowExA(0, "ScreensaverInputTestOther", "InpT other program", WS_POPUP | WS_VISIBLE, 80, 0, 32,
                                 32, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    Pump();
    // Switching the foreground may already have deactivated and closed the application while the
    // queue was pumped. Both values are put back so that only the message posted below is
    // measured.
    m_App->m_bRenderingActive = TRUE;
    m_App->m_Closes = 0;

    // What the window manager calls the foreground window is its business;
    // the line must name whatever it reports.
    char title[2048] = {};
    HWND foreground = GetForegroundWindow();
    if (foreground)
        GetWindowTextA(foreground, title, 2047);
    // Capture starts after the switch above, so a line logged by a real deactivation is not
    // mistaken for the one under test.
    LogCapture log;
    EXPECT_TRUE(PostAndPump(WM_ACTIVATEAPP, FALSE));
    const std::string line = std::string("WM_ACTIVATE received. New foreground window: ") + title + "\n";
    // The line is expected only when the foreground window has a title. With no such window, or an
    // untitled one, title stays empty and the log must not contain the line at all, while the
    // close still happens.
    EXPECT_EQ(log.Contains(line), title[0] != '\0') << log.Text();
    if (title[0] == '\0')
    {
        EXPECT_FALSE(log.Contains("WM_ACTIVATE received.")) << log.Text();
    }

    EXPECT_FALSE(PostAndPump(WM_ACTIVATEAPP, TRUE)) << "activation";
    DestroyWindow(other);
    Pump();
}

TEST_F(ScreensaverInputTest, SystemCloseAndSecondScreensaverAreSwallowed)
{
    for (WPARAM command : {static_cast<WPARAM>(SC_CLOSE), static_cast<WPARAM>(SC_SCREENSAVE)})
    {
        // The system's own handling would post WM_CLOSE or start a screensaver.
        EXPECT_EQ(SendMessageA(m_Wnd, WM_SYSCOMMAND, command, 0), 0);
        // A close would arrive as a posted message, so the queue has to be drained before the
        // counter proves anything.
        Pump();
        EXPECT_EQ(m_App->m_Closes, 0) << "command 0x" << std::hex << command;
        EXPECT_TRUE(m_App->m_bRenderingActive);
    }
}

TEST_F(ScreensaverInputTest, DestroyedWindowCloses)
{
    // Only the message is posted; the window itself stays alive, so Make can later destroy it in
    // the normal way.
    EXPECT_TRUE(PostAndPump(WM_DESTROY));
    Make("");
    m_App->Desktop().SetChildWindow(true);
    EXPECT_TRUE(PostAndPump(WM_DESTROY)) << "desktop-child window";
    EXPECT_FALSE(PostAndPump(WM_KEYDOWN, VK_SPACE)) << "a desktop-child window takes no input";
}

// The cursor is hidden only when three conditions hold together: not a wallpaper, no cursor
// wanted, and not windowed. Each of the other rows breaks exactly one of them.
TEST_F(ScreensaverInputTest, CursorIsHiddenOnlyOnAFullScreenSaver)
{
    struct Case
    {
        const char* name;
        bool wallpaper;
        BOOL showCursor;
        BOOL windowed;
        bool hidden;
    };
    const Case cases[] = {
        {"full screen", false, FALSE, FALSE, true},
        {"cursor wanted", false, TRUE, FALSE, false},
        {"windowed", false, FALSE, TRUE, false},
        {"wallpaper", true, FALSE, FALSE, false},
    };
    HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    for (const Case& c : cases)
    {
        Make(c.wallpaper ? "/w" : "");
        m_App->m_bShowCursorWhenFullscreen = c.showCursor;
        m_App->Window().SetWindowed(c.windowed);
        // A visible cursor is set before each case, so a null cursor afterwards can only come from
        // this message and not from the previous row.
        SetCursor(arrow);
        EXPECT_EQ(SendMessageA(m_Wnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_Wnd), HTCLIENT), TRUE) << c.name;
        EXPECT_EQ(GetCursor() == nullptr, c.hidden) << c.name;
    }
    // The cursor outlives the application, so it is made visible again for the tests that follow.
    SetCursor(arrow);
}

// WM_USER with 1 must mute, and with 0 must restore full volume, giving the recorded list 0, 100.
// Neither message may close the program.
TEST_F(ScreensaverInputTest, MonitorPowerSetsTheVolumesInBothModes)
{
    for (const char* commandLine : {"", "/w"})
    {
        Make(commandLine);
        m_App->Desktop().SetReady(m_App->m_bWallpaperMode);
        EXPECT_FALSE(PostAndPump(WM_USER, 1)) << commandLine;
        EXPECT_FALSE(PostAndPump(WM_USER, 0)) << commandLine;
        EXPECT_EQ(m_App->m_Volumes, (std::vector<int>{0, 100})) << "mode \"" << commandLine << "\"";
    }
}

TEST_F(ScreensaverInputTest, WallpaperHandlesNoInput)
{
    for (bool outputReady : {false, true})
    {
        Make("/w");
        m_App->Desktop().SetReady(outputReady);
        // The frame rate is unlocked, F is registered and moves are set to count, so an ordinary
        // screensaver would react to everything sent below. A wallpaper that stays unchanged is
        // therefore ignoring input, not just missing a setting.
        m_App->Overlay().SetFrameRateLocked(false);
        m_App->RegisterHotKey('F');
        SetSetting("DisableOnMouseActivate", 0);
        for (UINT msg : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
            EXPECT_FALSE(PostAndPump(msg, msg == WM_KEYDOWN ? 'F' : 0)) << "message 0x" << std::hex << msg;
        EXPECT_FALSE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1)));
        EXPECT_FALSE(PostAndPump(WM_MOUSEMOVE, 0, MAKELPARAM(2, 1)));
        EXPECT_EQ(m_App->Overlay().GetShowFPS(), 0) << "no hot key either";
        // Deactivation is the one message here that depends on the output: it closes a wallpaper
        // that is not ready and leaves a ready one running.
        EXPECT_EQ(PostAndPump(WM_ACTIVATEAPP, FALSE), !outputReady) << "output ready: " << outputReady;
    }
}

// S and WM_USER both have visible effects once a device is set, as other tests show. Without one,
// neither the settings flag nor a volume may change.
TEST_F(ScreensaverInputTest, NothingIsHandledBeforeTheDevice)
{
    m_App->Device().SetDevice(nullptr);
    m_App->RegisterHotKey('S');
    EXPECT_FALSE(PostAndPump(WM_KEYDOWN, 'S'));
    EXPECT_FALSE(m_App->Wallpaper().IsOpenSettingsAfterRun());
    EXPECT_FALSE(PostAndPump(WM_USER, 1));
    EXPECT_TRUE(m_App->m_Volumes.empty());
}

// --- Hot-key actions ---------------------------------------------------------------------

namespace
{
// The order in which the global clock and the device were used.
class RecordingClock : public CTimer
{
public:
    // The string is borrowed and shared with UnreadableDevice. Because both append to the same
    // one, it shows the order of calls across the two objects, and it must outlive them.
    explicit RecordingClock(std::string* sequence) : m_Sequence(sequence) {}
    double GetTime() override { return 0; }
    void Pause() override { *m_Sequence += "pause "; }
    void Resume() override { *m_Sequence += "resume "; }

private:
    std::string* m_Sequence;
};

// A device whose picture cannot be read: the screenshot fails at its first call.
class UnreadableDevice : public RecordingDevice
{
public:
    UnreadableDevice(IDirect3DDevice9* device, std::string* sequence) : RecordingDevice(device), m_Sequence(sequence) {}
    // Clears the output pointer and reports failure, so the caller gets no interface to use or
    // release. The word added to the sequence marks when the screenshot was attempted.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d) override
    {
        *m_Sequence += "screenshot ";
        *d3d = nullptr;
        return D3DERR_INVALIDCALL;
    }

private:
    std::string* m_Sequence;
};

bool CallHotKey(CScreensaverApp& app, int key)
{
    // The code is widened to pointer size before the cast, matching the void* parameter that a
    // registered hot key receives.
    return app.OnHotKey(reinterpret_cast<void*>(static_cast<intptr_t>(key)));
}
} // namespace

// Calls the handler without a window message, so its return value can be checked separately from
// closing. False means the key was not taken: that holds for a locked F, for an unknown key, and
// for S, which sets its two flags but still lets the key go on to close the program.
TEST_F(ScreensaverInputTest, HotKeyActions)
{
    struct Case
    {
        const char* name;
        int key;
        bool fpsLocked;
        bool taken;
        int showFPS;
        bool settingsAfterRun;
        int helpShown;
    };
    const Case cases[] = {
        {"F", 'F', false, true, 1, false, 0},
        {"F locked", 'F', true, false, 0, false, 0},
        {"M", 'M', false, true, 0, false, 0},
        {"S", 'S', false, false, 0, true, 0},
        {"F1", VK_F1, false, true, 0, false, 1},
        {"F9", VK_F9, false, true, 0, false, 0},
        {"a key outside the table", 'Q', false, false, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        Make("");
        m_App->Overlay().SetFrameRateLocked(c.fpsLocked);
        EXPECT_EQ(CallHotKey(*m_App, c.key), c.taken) << c.name;
        EXPECT_EQ(m_App->Overlay().GetShowFPS(), c.showFPS) << c.name;
        EXPECT_EQ(m_App->Wallpaper().IsOpenSettingsAfterRun(), c.settingsAfterRun) << c.name;
        EXPECT_EQ(m_App->m_bResetBeforeRelease, c.settingsAfterRun) << c.name;
        EXPECT_EQ(m_App->m_HelpShown, c.helpShown) << c.name;
        EXPECT_EQ(m_App->m_Closes, 0) << c.name << ": a hot key itself closes nothing";
    }

    // F toggles between 0 and 1.
    Make("");
    m_App->Overlay().SetFrameRateLocked(false);
    // Any value other than 0 counts as on: from 2 the first press gives 0, and the second gives 1,
    // not 2 again.
    m_App->Overlay().SetShowFPS(2);
    EXPECT_TRUE(CallHotKey(*m_App, 'F'));
    EXPECT_EQ(m_App->Overlay().GetShowFPS(), 0);
    EXPECT_TRUE(CallHotKey(*m_App, 'F'));
    EXPECT_EQ(m_App->Overlay().GetShowFPS(), 1);
}

TEST_F(ScreensaverInputTest, ScreenshotKeyPausesTheClockAroundTheShotWhateverItGives)
{
    std::string sequence;
    RecordingClock clock(&sequence);
    UnreadableDevice device(m_Device, &sequence);
    m_App->m_pGlobalTimer = &clock;
    m_App->Device().SetDevice(&device);
    LogCapture log;
    EXPECT_TRUE(CallHotKey(*m_App, 'P'));
    // The clock must resume even though the shot failed; otherwise the animation would stay
    // stopped after a failed screenshot.
    EXPECT_EQ(sequence, "pause screenshot resume ");
    EXPECT_FALSE(log.Text().empty()) << "the failed screenshot logs its reason";
    // The clock and the device are locals, while the application lives until TearDown. Both
    // pointers are replaced before the locals go out of scope.
    m_App->Device().SetDevice(m_Device);
    m_App->m_pGlobalTimer = GetGlobalTimer();
}

// Each refused row has just one obstacle: a wide monitor, the tuning editor or the ultra-wide
// limit. The editor counts as shown from 0.5 upwards, so 0.49 is still allowed.
TEST_F(ScreensaverInputTest, WidescreenKeyTogglesTheAspectOfEveryCameraWhenAllowed)
{
    struct Case
    {
        const char* name;
        bool wideMonitor;
        float enableDraw;
        bool ultraWide;
        bool allowed;
    };
    const Case cases[] = {
        {"allowed", false, 0.0f, false, true},
        {"editor value just below the limit", false, 0.49f, false, true},
        {"wide monitor", true, 0.0f, false, false},
        {"tuning editor shown", false, 0.5f, false, false},
        {"ultra-wide limit", false, 0.0f, true, false},
    };
    for (const Case& c : cases)
    {
        Make("");
        Scene scene(nullptr);
        Camera* first = new Camera("Camera01");
        Camera* second = new Camera("lookout");
        scene.AddObject(first);
        scene.AddObject(second);
        scene.AddObject(new Object("Box"));
        // Both cameras start at 1.0, which is neither the target 1.6 nor the monitor's 4:3. A
        // camera that still has 1.0 was therefore not touched, and one with another value was set
        // by the key.
        first->SetAspect(1.0f);
        second->SetAspect(1.0f);
        m_App->m_pMainScene = &scene;
        m_App->m_bWideMonitor = c.wideMonitor;
        m_App->m_bUltraWideLimit = c.ultraWide;
        *m_App->m_TuningControl.GetValuePtr("Tuning.EnableDraw") = c.enableDraw;
        m_App->m_fTargetAspect = 1.6f;
        m_App->m_fAspectRatio = 4.0f / 3.0f;
        // A 4:3 monitor.
        m_App->m_Settings.Get("MonitorAspectRatio") = CSettingsValue(1);

        EXPECT_EQ(CallHotKey(*m_App, 'W'), c.allowed) << c.name;
        EXPECT_EQ(m_App->m_bWidescreenEmulation, c.allowed) << c.name;
        EXPECT_EQ(m_App->m_bWidescreenModeChanged, c.allowed) << c.name;
        // When allowed, the application and both cameras move to 1.6. When refused, the
        // application keeps 4:3, about 1.333, and the cameras keep 1.0.
        const float aspect = c.allowed ? 1.6f : 4.0f / 3.0f;
        EXPECT_FLOAT_EQ(m_App->m_fAspectRatio, aspect) << c.name;
        EXPECT_FLOAT_EQ(first->GetAspect(), c.allowed ? aspect : 1.0f) << c.name;
        EXPECT_FLOAT_EQ(second->GetAspect(), c.allowed ? aspect : 1.0f) << c.name;
        if (c.allowed)
        {
            // Off again: back to the monitor's own aspect.
            EXPECT_TRUE(CallHotKey(*m_App, 'W'));
            EXPECT_FALSE(m_App->m_bWidescreenEmulation);
            EXPECT_FLOAT_EQ(m_App->m_fAspectRatio, 4.0f / 3.0f);
            EXPECT_FLOAT_EQ(first->GetAspect(), 4.0f / 3.0f);
        }
        // The scene is local to this pass of the loop, but the application lasts until the next
        // Make, so the pointer is cleared first.
        m_App->m_pMainScene = nullptr;
    }
}

TEST_F(ScreensaverInputTest, DebugKeysSwitchTheCamera)
{
    Scene scene(nullptr);
    Camera* first = new Camera("Camera01");
    scene.AddObject(first);
    // This camera is current but was never added to the scene's objects, so F1 has a visible
    // effect: it must switch to the added Camera01.
    Camera other("Other");
    scene.SetCamera(&other);
    m_App->m_pMainScene = &scene;

    EXPECT_FALSE(m_App->OnDebugKey(m_Wnd, WM_KEYUP, VK_F1, 0));
    EXPECT_EQ(scene.GetCamera(), &other);
    EXPECT_FALSE(m_App->OnDebugKey(m_Wnd, WM_KEYDOWN, VK_F3, 0));
    EXPECT_TRUE(m_App->OnDebugKey(m_Wnd, WM_KEYDOWN, VK_F1, 0));
    EXPECT_EQ(scene.GetCamera(), first);

    // The current camera may be a local that is destroyed before the scene, and the application
    // outlives both, so both links are cut here.
    scene.SetCamera(nullptr);
    m_App->m_pMainScene = nullptr;
}

TEST_F(ScreensaverInputTest, TuningKeysNeedTheControlSwitchAndEscapeSavesAChangedTree)
{
    // Switched off (the value is created at 0): nothing is taken.
    EXPECT_FALSE(m_App->OnTuningKey(m_Wnd, WM_KEYDOWN, VK_ESCAPE, 0));
    // The refused call still looked the switch up, which is what creates it at 0 and marks it as
    // accessed.
    EXPECT_TRUE(m_App->m_TuningControl.GetLeaf("EnableControl")->GetValue(0).m_Accessed);
    EXPECT_EQ(m_App->m_Closes, 0);

    // From here the handler takes every message it is given, but only a pressed Escape may close.
    // Pump would deliver a close if one had been posted.
    m_App->m_TuningControl.GetLeaf("EnableControl")->GetValue(0).Reload(1);
    EXPECT_TRUE(m_App->OnTuningKey(m_Wnd, WM_KEYUP, VK_ESCAPE, 0)) << "other messages are taken and do nothing";
    EXPECT_TRUE(m_App->OnTuningKey(m_Wnd, WM_KEYDOWN, 'Q', 0));
    Pump();
    EXPECT_EQ(m_App->m_Closes, 0);

    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string saved = std::string(folder) + "\\values.txt";
    // Escape writes the tree to values.txt in the current directory. A file left from an earlier
    // run would look like a save, so it is deleted first and again after each case.
    DeleteFileA(saved.c_str());
    struct Case
    {
        const char* name;
        bool modified;
    };
    for (const Case& c : {Case{"unchanged tree", false}, Case{"changed tree", true}})
    {
        Make("");
        m_App->m_TuningControl.GetLeaf("EnableControl")->GetValue(0).Reload(1);
        TuningControl::CValue& value = m_App->m_TuningControl.GetLeaf("Speed")->GetValue(0);
        // Reload(2) leaves the tree unmodified, as the assertion below confirms. Changing only
        // m_Current to 3 makes it differ from the loaded value, and that difference is what makes
        // Escape save.
        value.Reload(2);
        if (c.modified)
            value.m_Current = 3;
        ASSERT_EQ(m_App->m_TuningControl.IsModified(), c.modified) << c.name;
        EXPECT_TRUE(m_App->OnTuningKey(m_Wnd, WM_KEYDOWN, VK_ESCAPE, 0)) << c.name;
        // Checked before Pump: the handler clears the flag at once, whereas the close is counted
        // only when its message is dispatched.
        EXPECT_FALSE(m_App->m_bRenderingActive) << c.name;
        Pump();
        EXPECT_EQ(m_App->m_Closes, 1) << c.name;
        const bool written = GetFileAttributesA(saved.c_str()) != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(written, c.modified) << c.name;
        if (written)
        {
            EXPECT_NE(ReadFile(saved).find("Speed"), std::string::npos) << ReadFile(saved);
        }
        DeleteFileA(saved.c_str());
    }
}

// --- The settings program after the run ----------------------------------------------------

TEST(SettingsProgramPath, UnderscoreFormOnlyOnNtfsWhenItExists)
{
    struct Case
    {
        const char* name;
        const char* fileSystem;
        std::set<std::string> present;
        const char* expected;
    };
    const std::string plain = "C:\\sys\\My 3D Saver.scr";
    const std::string underscored = "C:\\sys\\My_3D_Saver.scr";
    const Case cases[] = {
        {"NTFS, both present", "NTFS", {plain, underscored}, "C:\\sys\\My_3D_Saver.scr"},
        {"NTFS in lower case", "ntfs", {underscored}, "C:\\sys\\My_3D_Saver.scr"},
        {"NTFS, only the plain name", "NTFS", {plain}, "C:\\sys\\My 3D Saver.scr"},
        {"NTFS, nothing present", "NTFS", {}, "C:\\sys\\My 3D Saver.scr"},
        {"FAT32, underscore form present", "FAT32", {underscored}, "C:\\sys\\My 3D Saver.scr"},
        {"no file-system name", "", {underscored}, "C:\\sys\\My 3D Saver.scr"},
    };
    for (const Case& c : cases)
    {
        // The file check is passed in as a function, so the choice is tested without touching the
        // disk. Spaces become underscores only if the volume is NTFS, in any letter case, and that
        // file exists; otherwise the plain name is returned, even when it is absent too.
        const std::string path =
            ChooseSettingsProgramPath("C:\\sys", "My 3D Saver", c.fileSystem,
                                      [&](const std::string& file) { return c.present.count(file) != 0; });
        EXPECT_EQ(path, c.expected) << c.name;
    }
}

// Runs the main loop of a test screensaver that the S key ends, with the
// settings program's files present or not in the system folder. The stand-in
// settings program (and a decoy named by the path's first word) write where
// they were started from and their command line.
class SettingsProgramStartTest : public ScreensaverInputTest
{
protected:
    // Files are removed at the start as well, since an interrupted run could leave programs in the
    // system folder that change which path is chosen.
    void SetUp() override
    {
        ScreensaverInputTest::SetUp();
        RemoveFiles();
    }
    void TearDown() override
    {
        RemoveFiles();
        ScreensaverInputTest::TearDown();
    }

    std::string ResultPath() const { return TempFolder() + "InpT-settings-started.txt"; }
    std::string PlainPath() const { return SystemFolder() + "\\InpT 3D Screensaver.scr"; }
    std::string UnderscorePath() const { return SystemFolder() + "\\InpT_3D_Screensaver.scr"; }
    // If the path were passed unquoted, Windows would cut it at the first space and try "InpT.exe"
    // before the full name. A decoy placed there reveals such a start by writing its own path.
    std::string DecoyPath() const { return SystemFolder() + "\\InpT.exe"; }

    void Place(const std::string& path)
    {
        ASSERT_TRUE(CopyFileA((ProgramFolder() + "SettingsProgramStandIn.exe").c_str(), path.c_str(), FALSE))
            << path << ": " << GetLastError();
    }
    void RemoveFiles()
    {
        for (const std::string& path : {PlainPath(), UnderscorePath(), DecoyPath(), ResultPath()})
            DeleteFileA(path.c_str());
    }

    // The log of the run after the loop.
    std::string RunWithS()
    {
        // S is posted before Run, so the loop finds it waiting. It sets the settings flag, is not
        // taken, and so closes the application; the quit message ends the loop and the settings
        // program is then opened. This relies on Make having marked a frame as drawn.
        m_App->RegisterHotKey('S');
        PostMessageA(m_Wnd, WM_KEYDOWN, 'S', 0);
        LogCapture log;
        m_App->Run();
        EXPECT_EQ(m_App->m_Closes, 1);
        return log.Messages();
    }
};

TEST_F(SettingsProgramStartTest, AbsentProgramLogsTheFailure)
{
    const std::string log = RunWithS();
    // Backslashes and dots in the path are escaped for the pattern: "C:\a.scr" becomes
    // "C:\\a\.scr". The number in brackets is matched as any digits, because its value depends on
    // the system.
    const std::regex line(
        "Opening settings window: " + std::regex_replace(PlainPath(), std::regex(R"([\\.])"), R"(\$&)") +
        R"( \.\.\. failed \(\d+\)\n)");
    EXPECT_TRUE(std::regex_search(log, line)) << log;
}

TEST_F(SettingsProgramStartTest, ProgramIsStartedByItsWholeQuotedPath)
{
    char fileSystem[MAX_PATH + 1] = {};
    GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem));
    // The file system decides which name is expected, so the test holds on either kind of volume:
    // the underscore form needs both its file and NTFS.
    const bool ntfs = lstrcmpiA(fileSystem, "NTFS") == 0;

    for (bool underscorePresent : {false, true})
    {
        // Also removes the result file, so the text read below can only come from this pass.
        RemoveFiles();
        Make("");
        Place(PlainPath());
        Place(DecoyPath());
        if (underscorePresent)
            Place(UnderscorePath());
        const std::string expected = underscorePresent && ntfs ? UnderscorePath() : PlainPath();

        const std::string log = RunWithS();
        EXPECT_NE(log.find("Opening settings window: " + expected + " ... succeeded\n"), std::string::npos) << log;
        const std::string started = ReadFile(ResultPath());
        EXPECT_EQ(started, expected + "\n\"" + expected + "\"\n") << "underscore form present: " << underscorePresent;
    }
}

// The value is written only when the wallpaper's output was ready; otherwise a request to start
// with Windows leaves no trace. No settings program may be opened in either case.
TEST_F(ScreensaverInputTest, WallpaperRunWritesTheAutorunValueAfterTheLoop)
{
    for (bool outputReady : {false, true})
    {
        const char* const runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
        // This is the user's real Run key, so only the one value is deleted, before the run to
        // start clean and after it to leave nothing behind.
        RegDeleteKeyValueA(HKEY_CURRENT_USER, runKey, "BrindlecorAnimatedWallpaper");
        Make("/w");
        m_App->Desktop().SetReady(outputReady);
        m_App->Wallpaper().SetAutorun(true);
        m_App->Wallpaper().SetAutorunChanged(true);
        // The close is queued before Run, so the loop ends as soon as it reads it and the work
        // after the loop follows.
        PostMessageA(m_Wnd, WM_CLOSE, 0, 0);
        LogCapture log;
        m_App->Run();
        DWORD size = 0;
        // No buffer is passed, so only the presence of a value of any type is tested, not its
        // contents.
        const bool written = RegGetValueA(HKEY_CURRENT_USER, runKey, "BrindlecorAnimatedWallpaper", RRF_RT_ANY, nullptr,
                                          nullptr, &size) == ERROR_SUCCESS;
        EXPECT_EQ(written, outputReady) << "output ready: " << outputReady;
        RegDeleteKeyValueA(HKEY_CURRENT_USER, runKey, "BrindlecorAnimatedWallpaper");
        EXPECT_FALSE(log.Contains("Opening settings window")) << log.Text();
    }
}

// A program built without the build-identification resource, as this one is.
TEST(ScreensaverIdentityWithoutResource, BuildHashIsEmptyAndLookedUpAtEachCall)
{
    InputApp app("");
    EXPECT_EQ(app.GetBuildHash(), "");
    EXPECT_EQ(app.GetBuildHash(), "");
    EXPECT_TRUE(app.Identity().GetBuildHash().empty());
    // The hash set afterwards must be returned, which shows that the two empty answers above were
    // not kept as the final result.
    app.Identity().SetBuildHash("kept");
    EXPECT_EQ(app.GetBuildHash(), "kept");
}
