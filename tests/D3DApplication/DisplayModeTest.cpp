// The screensaver application's display mode: per-adapter settings over the
// plain ones, the desktop mode for the desktop setting and for wallpaper mode,
// the fall-back to the first listed mode, the log block with the monitor's
// name, and the one-time set-up that reloads settings and picks windowed or
// full-screen output. Adapters are made up through the test Direct3D object.
#include <windows.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/D3DApplication/ScreensaverApp.h"
#include "Engine/Utils/Registry.h"
#include "SettingsTestApp.h"
#include "support/D3DTestDevice.h"
#include "support/Direct3DWrapper.h"
#include "support/LogCapture.h"

namespace
{
// This program's own product, so its key is no other test program's.
const char* const kTitle = "DisplayModeTest 3D Screensaver";
// The fixture deletes this whole tree under HKEY_LOCAL_MACHINE before and after each test, so it
// must never name a key that holds anything else.
const std::string kProductKey = std::string("Software\\Brindlecor\\") + kTitle;

// The ModeFormat settings store the format as its number: 23 stands for R5 and 22 for X8 in the
// cases below.
const D3DFORMAT R5 = D3DFMT_R5G6B5;
const D3DFORMAT X8 = D3DFMT_X8R8G8B8;

// Fixes the title to kTitle, so that the application reads its settings from the key the tests
// write and delete.
class TestApp : public SettingsTestApp
{
public:
    explicit TestApp(const std::string& commandLine) : SettingsTestApp(commandLine, kTitle) {}
};

// A mode without its refresh rate, which the settings do not contain and the mode table does not
// keep.
struct Size
{
    DWORD width;
    DWORD height;
    D3DFORMAT format;
};

// The format takes part because kModes lists 1024x768 twice, once in each format.
bool operator==(const Size& a, const Size& b)
{
    return a.width == b.width && a.height == b.height && a.format == b.format;
}

// Lets GoogleTest print a failed comparison readably; the format comes out as its number.
std::ostream& operator<<(std::ostream& out, const Size& s)
{
    return out << s.width << "x" << s.height << " fmt " << s.format;
}

// Every adapter lists these; the first is the fall-back.
const Size kModes[] = {{640, 480, R5},   {800, 600, R5},   {1024, 768, R5}, {1024, 768, X8},
                       {1280, 1024, X8}, {1600, 1200, X8}, {1920, 1080, X8}};
// Desktop modes of the three made-up adapters.
const D3DDISPLAYMODE kDesktops[] = {{1600, 1200, 60, X8}, {1920, 1080, 75, X8}, {800, 600, 60, R5}};

// The texture and depth formats the log lists ask the adapter about.
const D3DFORMAT kListedFormats[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,       D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2,     D3DFMT_X4R4G4B4, D3DFMT_A8P8,
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,         D3DFMT_V8U8,     D3DFMT_L6V5U5,
    D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_UYVY,         D3DFMT_YUY2,     D3DFMT_DXT1,
    D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,         D3DFMT_D16_LOCKABLE, D3DFMT_D32,
    D3DFMT_D15S1,    D3DFMT_D24S8,    D3DFMT_D16,      D3DFMT_D24X8,        D3DFMT_D24X4S4,  D3DFMT_D32F_LOCKABLE,
    D3DFMT_D24FS8,
};

// Setting names with integer values. Values of other types are stored directly by the tests that
// need them.
typedef std::vector<std::pair<std::string, int>> Settings;

// The lines logged since the mark, each without its time stamp; an empty
// line keeps its place.
std::vector<std::string> LogLines(const LogCapture& log)
{
    std::vector<std::string> lines;
    const std::string text = log.Text();
    // Just text that ends in a newline counts as a line, so an unfinished last piece is not
    // returned.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    {
        std::string line = text.substr(start, end - start);
        const size_t dash = line.find(" - ");
        // A separator within the first 16 characters is taken for the one after the time stamp.
        // One further on belongs to the message, and the line is kept whole.
        if (dash != std::string::npos && dash < 16)
            line = line.substr(dash + 3);
        lines.push_back(line);
    }
    return lines;
}

// An application over three made-up adapters whose tables list kModes, with
// two monitors: adapter 1 drives the first entry, adapter 0 the second.
class DisplayModeTest : public testing::Test
{
protected:
    // The key is deleted here as well as in TearDown, because a run that was broken off may have
    // left values that would change the chosen modes.
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey.c_str());
        IDirect3D9* real = D3DTest::Direct3D();
        ASSERT_NE(real, nullptr) << "Direct3D 9 is not available";
        m_D3D = new Direct3DWrapper(real);
        std::vector<MadeUpAdapter> adapters;
        for (const D3DDISPLAYMODE& desktop : kDesktops)
        {
            MadeUpAdapter a = m_D3D->CopyOfReal(0);
            a.DesktopMode = desktop;
            // At the Direct3D level each adapter offers just its desktop mode, while the
            // application's tables are filled from kModes. A mode picked from the settings can
            // therefore come only from the table.
            a.Modes = {desktop};
            adapters.push_back(a);
        }
        m_D3D->SetAdapters(adapters);
    }
    // The application holds a pointer to the wrapper, so it is destroyed before the fixture gives
    // up its reference.
    void TearDown() override
    {
        m_App.reset();
        if (m_D3D)
            m_D3D->Release();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey.c_str());
    }

    // Fills the tables by hand instead of building them, so that the tests know each index. The
    // new application replaces the one before, so a reference from an earlier call is no longer
    // valid. Settings put into it are gone as well, while refusals given to m_D3D remain.
    TestApp& MakeApp(const std::string& commandLine = "/s")
    {
        m_App.reset(new TestApp(commandLine));
        m_App->Device().SetD3D(m_D3D);
        m_App->Displays().SetAdapterCount(3);
        for (DWORD n = 0; n < 3; ++n)
        {
            AdapterEntry& a = m_App->Displays().Adapter(n);
            a.DesktopMode = kDesktops[n];
            a.NumDevices = 1;
            a.CurrentDevice = 0;
            DeviceEntry& d = a.Devices[0];
            d.NumModes = 0;
            for (const Size& s : kModes)
                d.Modes[d.NumModes++] =
                    ModeEntry{s.width, s.height, s.format, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_D24S8};
            // Index 3 is 1024x768 in X8. It is not the first mode, so falling back to index 0 is a
            // visible change.
            d.CurrentMode = 3;
        }
        m_App->Displays().SetMonitorCount(2);
        // The entries are crossed, monitor 0 with adapter 1 and monitor 1 with adapter 0, so that
        // using an adapter's index as a monitor's would give the wrong name.
        Monitor(0, 1, "Second Panel");
        Monitor(1, 0, "First Panel");
        // Past the table's count: must never be read.
        Monitor(2, 2, "Stale Panel");
        return *m_App;
    }

    // The index is not held against the monitor count, which lets MakeApp fill an entry past the
    // end of the counted ones.
    void Monitor(int index, int adapter, const char* name)
    {
        MonitorEntry& m = m_App->Displays().Monitor(index);
        m.Adapter = adapter;
        lstrcpynA(m.MonitorString, name, sizeof(m.MonitorString));
    }

    // Reads device 0 whatever CurrentDevice says, so the tests check that field separately.
    Size Chosen(UINT adapter) const
    {
        const DeviceEntry& d = m_App->Displays().Adapter(adapter).Devices[0];
        const ModeEntry& m = d.Modes[d.CurrentMode];
        return Size{m.Width, m.Height, m.Format};
    }

    Direct3DWrapper* m_D3D = nullptr;
    std::unique_ptr<TestApp> m_App;
};
} // namespace

// --- Display mode of an adapter ---------------------------------------------------------------

TEST_F(DisplayModeTest, SettingsChooseTheModeOfEachAdapter)
{
    // A number at the end of a name ties the setting to that adapter. Adapter 1 has its own values
    // here, while adapter 0 has none and uses the plain ones.
    const Settings plainAndAdapter1 = {{"ModeWidth", 1024},  {"ModeHeight", 768},   {"ModeFormat", 22},
                                       {"ModeWidth1", 1280}, {"ModeHeight1", 1024}, {"ModeFormat1", 22}};
    // Each setting falls back to its plain form by itself: UseDesktopRes1 = 0 overrides the plain
    // 1, yet the width, height and format still come from the plain values. The log line names the
    // mode that was asked for, even when the table lacks it: 1152x864 is logged while 640x480 is
    // selected. Wallpaper mode takes the desktop mode although UseDesktopRes is 0, and logs it as
    // a video mode.
    const struct
    {
        const char* name;
        const char* commandLine;
        Settings settings;
        UINT adapter;
        Size mode;
        const char* line;
    } cases[] = {
        {"adapter values",
         "/s",
         plainAndAdapter1,
         1,
         {1280, 1024, X8},
         "Setting video mode: 1280x1024xD3DFMT_X8R8G8B8"},
        {"plain values without adapter values",
         "/s",
         plainAndAdapter1,
         0,
         {1024, 768, X8},
         "Setting video mode: 1024x768xD3DFMT_X8R8G8B8"},
        {"the format is compared",
         "/s",
         {{"ModeWidth", 1024}, {"ModeHeight", 768}, {"ModeFormat", 23}},
         0,
         {1024, 768, R5},
         "Setting video mode: 1024x768xD3DFMT_R5G6B5"},
        {"an unlisted mode falls back to the first",
         "/s",
         {{"ModeWidth", 1152}, {"ModeHeight", 864}, {"ModeFormat", 22}},
         0,
         {640, 480, R5},
         "Setting video mode: 1152x864xD3DFMT_X8R8G8B8"},
        {"nothing stored", "/s", {}, 2, {640, 480, R5}, "Setting video mode: 0x0xD3DFMT_UNKNOWN"},
        {"desktop setting",
         "/s",
         {{"UseDesktopRes", 1}, {"ModeWidth", 1024}, {"ModeHeight", 768}},
         1,
         {1920, 1080, X8},
         "Setting desktop resolution: 1920x1080xD3DFMT_X8R8G8B8"},
        {"an adapter's 0 beats the plain desktop setting",
         "/s",
         {{"UseDesktopRes", 1}, {"UseDesktopRes1", 0}, {"ModeWidth", 1024}, {"ModeHeight", 768}, {"ModeFormat", 22}},
         1,
         {1024, 768, X8},
         "Setting video mode: 1024x768xD3DFMT_X8R8G8B8"},
        {"wallpaper takes the desktop mode",
         "/w",
         {{"UseDesktopRes", 0}, {"ModeWidth", 1024}, {"ModeHeight", 768}, {"ModeFormat", 22}},
         0,
         {1600, 1200, X8},
         "Setting video mode: 1600x1200xD3DFMT_X8R8G8B8"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestApp& app = MakeApp(c.commandLine);
        for (const auto& s : c.settings)
            app.m_Settings.Get(s.first) = CSettingsValue(s.second);
        // Set to a value other than 0, so that the 0 expected below shows the call choosing the
        // device and not just leaving it alone.
        app.Displays().Adapter(c.adapter).CurrentDevice = 2;
        LogCapture log;

        app.SelectDisplayMode(c.adapter);

        EXPECT_EQ(Chosen(c.adapter), c.mode);
        EXPECT_EQ(app.Displays().Adapter(c.adapter).CurrentDevice, 0u);
        // The newline belongs to the search, so a longer line that merely starts the same way does
        // not count.
        EXPECT_EQ(log.Count(std::string(c.line) + "\n"), 1u) << log.Text();
    }
}

// There is no conversion between types. Reading the float as 1 would select the desktop's
// 1600x1200, and reading the string as 22 would select 1024x768 X8. Instead both count as 0, the
// format matches no listed mode and the first one is taken.
TEST_F(DisplayModeTest, SettingsOfAnotherTypeReadAsZero)
{
    TestApp& app = MakeApp();
    app.m_Settings.Get("UseDesktopRes") = CSettingsValue(1.0f);
    app.m_Settings.Get("ModeWidth") = CSettingsValue(1024);
    app.m_Settings.Get("ModeHeight") = CSettingsValue(768);
    app.m_Settings.Get("ModeFormat") = CSettingsValue("22");
    app.SelectDisplayMode(0);
    EXPECT_EQ(Chosen(0), (Size{640, 480, R5}));
}

// The monitor is found by its Adapter field, so adapter 0 gets the name in entry 1 and adapter 1
// the name in entry 0. Adapter 2 appears only in the entry past the count, and its name must stay
// out of the log.
TEST_F(DisplayModeTest, LogBlockNamesTheAdaptersMonitorAndItsFormat)
{
    const struct
    {
        UINT adapter;
        const char* monitorLine;
    } cases[] = {
        {0, "Monitor First Panel:"},
        {1, "Monitor Second Panel:"},
        // No entry of the table belongs to adapter 2: an empty name.
        {2, "Monitor :"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.adapter);
        TestApp& app = MakeApp();
        app.m_Settings.Get("ModeWidth") = CSettingsValue(800);
        app.m_Settings.Get("ModeHeight") = CSettingsValue(600);
        app.m_Settings.Get("ModeFormat") = CSettingsValue(23);
        // With every format refused the lists stay empty, and the block's
        // own lines are what is compared.
        for (D3DFORMAT format : kListedFormats)
            m_D3D->RefuseFormat(format);
        // Started after the set-up, because the whole log is compared and any line from creating
        // the application would count as a difference.
        LogCapture log;

        app.SelectDisplayMode(c.adapter);

        // The format lines of each list come from the system-information log.
        const std::vector<std::string> expected = {
            c.monitorLine,
            "Setting video mode: 800x600xD3DFMT_R5G6B5",
            "Supported texture formats for D3DFMT_R5G6B5:",
            "Supported depth/stencil buffer formats for D3DFMT_R5G6B5:",
            "Supported render target texture formats for D3DFMT_R5G6B5:",
            "",
        };
        // An exact comparison: order, the closing empty line and the absence of further lines are
        // all part of the expectation.
        EXPECT_EQ(LogLines(log), expected) << log.Text();
    }
}

// Index 3 is the first one past the three adapters. The call must log an error and return before
// it writes anything about a monitor.
TEST_F(DisplayModeTest, AdapterOutsideTheTableChangesNothing)
{
    TestApp& app = MakeApp();
    LogCapture log;
    app.SelectDisplayMode(3);
    EXPECT_TRUE(log.Contains("Error in ")) << log.Text();
    EXPECT_FALSE(log.Contains("Monitor")) << log.Text();
}

// --- One-time set-up ------------------------------------------------------------------------

TEST_F(DisplayModeTest, OneTimeInitChoosesWindowedOutputAndTheStoredModeOfTheChosenAdapter)
{
    // The tuning value is cut to an integer, so 0.9 becomes 0 and means full screen. Wallpaper
    // mode is windowed whatever the value says. A negative number here means that the test does
    // not create the value, and the screensaver then starts full screen.
    const struct
    {
        const char* name;
        const char* commandLine;
        float windowed; // negative: not in the tuning tree
        BOOL expected;
    } cases[] = {
        {"screensaver, no tuning value", "/s", -1.0f, FALSE}, {"screensaver, windowed", "/s", 1.0f, TRUE},
        {"screensaver, truncated", "/s", 0.9f, FALSE},        {"screensaver, full screen", "/s", 0.0f, FALSE},
        {"wallpaper, full screen asked", "/w", 0.0f, TRUE},   {"wallpaper, no tuning value", "/w", -1.0f, TRUE},
    };
    // Stored by the settings program since Create's load.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey.c_str(), "ModeWidth1", "2: 1280", true), 0);
    // The leading 2 marks an integer in the stored text. The values carry adapter 1's suffix, so
    // 1280x1024 is chosen only if the set-up loads the registry again and selects the mode for the
    // chosen adapter.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey.c_str(), "ModeHeight1", "2: 1024", true), 0);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey.c_str(), "ModeFormat1", "2: 22", true), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestApp& app = MakeApp(c.commandLine);
        app.Displays().SetChosenAdapter(1);
        // 7 is neither TRUE nor FALSE, so either expected value can be there only if OneTimeInit
        // wrote it.
        app.Window().SetWindowed(7);
        if (c.windowed >= 0.0f)
            *app.m_TuningControl.GetValuePtr("Windowed") = c.windowed;
        LogCapture log;

        EXPECT_EQ(app.OneTimeInit(), 0);

        EXPECT_EQ(app.Window().IsWindowed(), c.expected);
        // Holds for the cases that did not create the value too: looking it up during the set-up
        // adds it to the tree.
        EXPECT_TRUE(app.m_TuningControl.Exists("Windowed"));
        // The message belongs to wallpaper mode; a screensaver made windowed by the tuning value
        // does not log it.
        EXPECT_EQ(log.Count("Switching to windowed mode\n"), app.m_bWallpaperMode ? 1u : 0u) << log.Text();
        EXPECT_TRUE(log.Contains("Reading m_Settings\n")) << log.Text();
        // Wallpaper mode uses adapter 1's desktop, 1920x1080, in preference to the stored
        // 1280x1024.
        if (app.m_bWallpaperMode)
            EXPECT_EQ(Chosen(1), (Size{1920, 1080, X8}));
        else
            EXPECT_EQ(Chosen(1), (Size{1280, 1024, X8}));
        EXPECT_TRUE(log.Contains("Monitor Second Panel:\n")) << log.Text();
    }
}

// A stored value wins over the product's default, and without either there is no line. The stored
// 0 is reported like any other number, so 0 is a quality and not a sign that the setting is
// missing. A float is not reported, not even 2.0.
TEST_F(DisplayModeTest, OneTimeInitReportsOnlyAnIntegerGraphicsQuality)
{
    const struct
    {
        const char* name;
        CSettingsValue productDefault;
        const char* stored; // null: nothing stored
        const char* line;   // null: no line
    } cases[] = {
        {"product default", CSettingsValue(2), nullptr, "Setting graphics quality: 2\n"},
        {"stored choice wins", CSettingsValue(2), "2: 4", "Setting graphics quality: 4\n"},
        {"stored without a default", CSettingsValue(), "2: 0", "Setting graphics quality: 0\n"},
        {"float", CSettingsValue(2.0f), nullptr, nullptr},
        {"none", CSettingsValue(), nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetUp cleans the key once per test, so a value stored by an earlier case has to be
        // removed here.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey.c_str());
        if (c.stored)
        {
            ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey.c_str(), "GraphicsQuality", c.stored, true),
                      0);
        }
        TestApp& app = MakeApp();
        // The default goes in after the application is created but before OneTimeInit, the call
        // under test, needs it.
        app.productQuality = c.productDefault;
        LogCapture log;

        app.OneTimeInit();

        if (c.line)
            EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
        else
            EXPECT_FALSE(log.Contains("Setting graphics quality")) << log.Text();
    }
}

namespace
{
// Stands in for the message box, which would otherwise wait for a user when device creation fails,
// as it does in each case of the test below.
int NoMessageBox(HWND, const char*, const char*, UINT)
{
    return IDOK;
}
} // namespace

// Follows the windowed choice from OneTimeInit into the parameters of the first CreateDevice call.
// The wallpaper case matters most: its tuning value asks for full screen, but the device must
// still be requested as windowed.
TEST_F(DisplayModeTest, WindowedChoiceReachesTheDeviceCreation)
{
    const struct
    {
        const char* name;
        const char* commandLine;
        float windowed;
        BOOL expected;
    } cases[] = {
        {"screensaver, Windowed 1", "/s", 1.0f, TRUE},
        {"screensaver, Windowed 0", "/s", 0.0f, FALSE},
        {"wallpaper, Windowed 0", "/w", 0.0f, TRUE},
    };
    // The function applies beyond a single application object, so the old one is kept and put back
    // at the end.
    const MessageBoxFunction oldBox = SetMessageBoxFunction(NoMessageBox);
    // A real window of a system class, created without WS_VISIBLE so that nothing appears on the
    // screen. It serves all the cases and is destroyed after the loop.
    HWND window = CreateWindowA("STATIC", "display mode test", WS_POPUP, 0, 0, 256, 256, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestApp& app = MakeApp(c.commandLine);
        *app.m_TuningControl.GetValuePtr("Windowed") = c.windowed;
        // MakeApp creates no window and does not build the device list, so the window handles,
        // style, client rectangle and device caps that the device creation works from are supplied
        // by hand.
        app.Window().SetRenderWindow(window);
        app.Window().SetFocusWindow(window);
        app.Window().SetStyle(WS_POPUP);
        GetClientRect(window, &app.Window().ClientRect());
        app.Displays().SetCoverOtherMonitors(FALSE);
        app.Displays().SetMultiHead(FALSE);
        m_D3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &app.Device().Caps());
        ASSERT_EQ(app.OneTimeInit(), 0);
        // Cleared after the set-up, so that Attempts()[0] is the first device request of
        // Initialize3DEnvironment.
        m_D3D->ClearRecords();
        // Every attempt is refused, so no device is made: what was asked is the point.
        m_D3D->SetCreateDeviceResults({D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE});

        app.Initialize3DEnvironment();

        // Stops the test if no device was asked for, since the next line reads the first attempt.
        ASSERT_FALSE(m_D3D->Attempts().empty());
        EXPECT_EQ(m_D3D->Attempts()[0].PresentParameters.at(0).Windowed, c.expected);
    }
    DestroyWindow(window);
    SetMessageBoxFunction(oldBox);
}
