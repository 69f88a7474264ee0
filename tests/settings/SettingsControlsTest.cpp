// The settings dialog's controls driven with the messages Windows sends them,
// and the playlist dialog over scratch files, with the product key and the
// Run key redirected to scratch keys.
#include "SettingsDialogFixture.h"

#include "settings/PlaylistDlg.h"

#include "Engine/Telemetry/HttpClient.h"
#include "support/UsageCollector.h"

#include <fstream>

// A const at namespace scope is private to its source file unless it is declared extern, so the
// extern is what lets other sources link to this definition.
extern const unsigned short g_LanguagesResourceId = 11;

using namespace SettingsTest;

namespace
{
// Targets passed to the shell hook, in call order.
std::vector<std::string> g_Opened;

// Takes the place of ShellExecuteA so that no browser opens. A null target is recorded as an empty
// string.
HINSTANCE WINAPI RecordShellExecute(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, INT)
{
    g_Opened.push_back(file ? file : "");
    // ShellExecuteA reports success with a value above 32, so 33 is the smallest answer that
    // counts as success.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

// What the next open-file dialog answers, in its buffer layout.
std::string g_OpenAnswer;
// Becomes nFileOffset, the index in the buffer where the first file name starts.
WORD g_OpenOffset = 0;
bool g_OpenCancels = false;
std::string g_OpenFilter;
// Only the structure is copied; its pointers still refer to the caller's memory. That is why the
// filter text gets its own copy in g_OpenFilter.
OPENFILENAMEA g_OpenAsked = {};

// Records the request before it decides about cancelling, so a test can check the filter of a
// dialog that adds no files.
BOOL WINAPI AnswerOpenFile(LPOPENFILENAMEA dialog)
{
    g_OpenAsked = *dialog;
    const char* filter = dialog->lpstrFilter;
    size_t length = 0;
    // The filter is a row of NUL-ended strings closed by one more NUL, so strlen would stop after
    // the first label. For "a", NUL, "b", NUL, NUL the loop stops at index 3, and the two added
    // below keep both closing NULs, 5 characters in all.
    while (filter[length] || filter[length + 1])
        ++length;
    g_OpenFilter.assign(filter, length + 2);
    if (g_OpenCancels)
        return FALSE;
    // Copies just the characters of g_OpenAnswer, without the terminator std::string keeps behind
    // them, so each answer has to contain its own closing NULs.
    memcpy(dialog->lpstrFile, g_OpenAnswer.data(), g_OpenAnswer.size());
    dialog->nFileOffset = g_OpenOffset;
    return TRUE;
}

// Z: is the drive under which Wine shows the host's root folder. With no variable set,
// "playlist-add" becomes "Z:\tmp\playlist-add", and an empty name gives "Z:\tmp\" with its closing
// backslash. The folder is not removed afterwards, so files of an earlier run can still be in it.
std::string ScratchFolder(const std::string& name)
{
    const char* root = std::getenv("THORNWICK_TEST_ROOT");
    std::string path = std::string("Z:") + (root ? root : "/tmp") + "/" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

// Replaces whatever an earlier run left in the file.
void Touch(const std::string& path, const std::string& text = "x")
{
    std::ofstream(path, std::ios::binary) << text;
}

// Adds recording hooks and a playlist dialog to the settings fixture. The helpers send the
// messages themselves because controls changed by code do not notify their parent the way a user's
// action does.
class SettingsControlsTest : public SettingsDialogTest
{
protected:
    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        RedirectUser();
        g_Opened.clear();
        // With these two hooks no browser and no open-file dialog appears. The one test that needs
        // the system's dialog puts GetOpenFileNameA back itself.
        GetSettingsPlatform().shellExecute = &RecordShellExecute;
        GetSettingsPlatform().getOpenFileName = &AnswerOpenFile;
        // g_OpenAnswer and g_OpenOffset are not reset, so a test sets both before it presses Add,
        // unless its dialog is cancelled.
        g_OpenCancels = false;
        g_OpenFilter.clear();
    }
    void TearDown() override
    {
        // The dialog is destroyed while the base fixture is still set up.
        m_Playlist.reset();
        SettingsDialogTest::TearDown();
    }

    // Selects by item data, not by row, so tests do not depend on the order of a list.
    // CB_SETCURSEL sends no notification, so the command follows by hand. If no item carries the
    // data, the selection stays as it was and the command is still sent.
    void Choose(int id, LRESULT data, WORD code = CBN_SELENDOK)
    {
        const auto items = Items(id);
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].second == data)
                SendMessageA(Item(id), CB_SETCURSEL, i, 0);
        Command(id, code);
    }
    // TBM_SETPOS moves the slider silently. The WM_HSCROLL after it carries the trackbar in
    // lParam, which is how the dialog can tell several sliders apart.
    void Scroll(int id, int position, int code = TB_THUMBTRACK)
    {
        SendMessageA(Item(id), TBM_SETPOS, TRUE, position);
        SendMessageA(m_Dialog->m_hWnd, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(Item(id)));
    }
    // "<missing>" separates a value that does not exist from one that holds an empty string; the
    // start-up test depends on that difference.
    std::string RunValue()
    {
        char text[512] = {};
        // One byte is held back, so the zeroed buffer keeps a terminator whatever the registry
        // data ends with.
        DWORD size = sizeof(text) - 1;
        DWORD type = 0;
        if (RegGetValueA(HKEY_CURRENT_USER, kRunKey, "BrindlecorAnimatedWallpaper", RRF_RT_ANY, &type, text, &size) !=
            ERROR_SUCCESS)
            return "<missing>";
        return text;
    }

    // Creates the dialog modeless, so the test goes on and can send it commands. A second call
    // replaces the dialog of the first, which is how a test reopens it. EXPECT is used because
    // ASSERT does not compile in a function that returns a value.
    CPlaylistDlg& OpenPlaylist()
    {
        m_Playlist.reset(new CPlaylistDlg("Thornwick 3D Screensaver"));
        EXPECT_NE(m_Playlist->Create(nullptr, IDD_PLAYLIST), nullptr);
        Pump();
        return *m_Playlist;
    }
    std::vector<std::string> ListItems()
    {
        std::vector<std::string> items;
        const int count = static_cast<int>(SendMessageA(m_Playlist->m_hList, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
        {
            char text[1024] = {};
            LVITEMA item = {};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = sizeof(text);
            // The row travels in wParam; the structure only names the column and the buffer.
            SendMessageA(m_Playlist->m_hList, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            items.push_back(text);
        }
        return items;
    }
    void PlaylistCommand(int id)
    {
        // Notification code 0 is BN_CLICKED, the code of a pressed button.
        SendMessageA(m_Playlist->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }

    std::unique_ptr<CPlaylistDlg> m_Playlist;
};
} // namespace

// --- Display controls ------------------------------------------------------------------------

TEST_F(SettingsControlsTest, MonitorChoiceStoresTheModeAndRefillsTheModeList)
{
    MadeUpAdapter a = Adapter(Current().wrapper, 1920, 1080, {Mode(1920, 1080), Mode(1280, 720)});
    // Direct3D reports the size of a multi-head group in the caps of its master adapter, so the
    // first adapter is described as the head of two.
    a.Caps.NumberOfAdaptersInGroup = 2;
    SetAdapters({a, Adapter(Current().wrapper, 1280, 1024, {Mode(1280, 1024), Mode(1024, 768), Mode(800, 600)})});
    StoreInt("EnableMultiMonitorMode", 0);
    CSettingsDlg& dialog = Open();
    EXPECT_EQ(Items(IDC_VIDEO_MODE).size(), 2u);

    // Item data 1001 must switch the multi-monitor mode on with monitor 1, while item data 0 below
    // must store 0 for both values.
    Choose(IDC_MONITOR, 1001);
    EXPECT_EQ(dialog.GetInt("EnableMultiMonitorMode"), 1);
    EXPECT_EQ(dialog.GetInt("CurMonitor"), 1);
    // The mode list now comes from the second adapter, which has three modes where the first has
    // two.
    EXPECT_EQ(Items(IDC_VIDEO_MODE).size(), 3u);
    EXPECT_EQ(Items(IDC_VIDEO_MODE)[2].first, "800 x 600");
    EXPECT_FALSE(Enabled(IDC_BLANK_SCREENS));

    Choose(IDC_MONITOR, 0);
    EXPECT_EQ(dialog.GetInt("EnableMultiMonitorMode"), 0);
    EXPECT_EQ(dialog.GetInt("CurMonitor"), 0);
    EXPECT_EQ(Items(IDC_VIDEO_MODE).size(), 2u);
    EXPECT_TRUE(Enabled(IDC_BLANK_SCREENS));

    // A list without selection changes nothing.
    SendMessageA(Item(IDC_MONITOR), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Command(IDC_MONITOR, CBN_SELENDOK);
    EXPECT_EQ(dialog.GetInt("CurMonitor"), 0);
    EXPECT_EQ(Items(IDC_VIDEO_MODE).size(), 2u);
}

TEST_F(SettingsControlsTest, DesktopBoxAndModeChoiceWriteTheNumberedValuesOfTheMonitor)
{
    const std::vector<D3DDISPLAYMODE> modes = {Mode(1600, 1200), Mode(1280, 1024), Mode(1024, 768)};
    // The three monitors share one mode list but not one desktop size. Only monitor 2 has a
    // desktop of 1280 x 1024, which is row 1, so a handler that took the wrong monitor would
    // select row 0.
    SetAdapters({Adapter(Current().wrapper, 1600, 1200, modes), Adapter(Current().wrapper, 1600, 1200, modes),
                 Adapter(Current().wrapper, 1280, 1024, modes)});
    StoreInt("CurMonitor", 2);
    StoreInt("UseDesktopRes", 0);
    StoreInt("ModeWidth", 1600);
    StoreInt("ModeHeight", 1200);
    CSettingsDlg& dialog = Open();
    EXPECT_EQ(Checked(IDC_USE_DESKTOP), BST_UNCHECKED);

    // For a monitor above 0 its number is appended to the value's name. The box therefore writes
    // UseDesktopRes2, and the plain UseDesktopRes keeps the 0 stored before.
    Click(IDC_USE_DESKTOP);
    EXPECT_EQ(dialog.GetInt("UseDesktopRes2"), 1);
    EXPECT_EQ(dialog.GetInt("UseDesktopRes"), 0);
    EXPECT_FALSE(Enabled(IDC_VIDEO_MODE));
    EXPECT_EQ(Selected(IDC_VIDEO_MODE), 1); // the desktop's 1280 x 1024

    // Cleared before any choice: the remembered mode (of the plain values
    // searched in monitor 2 at opening), the stored mode unchanged.
    Click(IDC_USE_DESKTOP);
    EXPECT_EQ(dialog.GetInt("UseDesktopRes2"), 0);
    EXPECT_TRUE(Enabled(IDC_VIDEO_MODE));
    EXPECT_EQ(Selected(IDC_VIDEO_MODE), 0);
    EXPECT_EQ(dialog.GetInt("ModeWidth"), 1600);
    // Clearing the box only moves the selection back. The numbered mode values must not come into
    // being until the user picks a mode.
    EXPECT_FALSE(dialog.m_Settings.HasValue("ModeWidth2", CSettingsValue::Int));

    Choose(IDC_VIDEO_MODE, 2);
    EXPECT_EQ(dialog.GetInt("ModeWidth2"), 1024);
    EXPECT_EQ(dialog.GetInt("ModeHeight2"), 768);
    EXPECT_EQ(dialog.GetInt("ModeFormat2"), D3DFMT_X8R8G8B8);
    EXPECT_EQ(dialog.GetInt("ModeWidth"), 1600);
    // The choice is also remembered in the adapter table. Ticking the box selects the desktop's
    // row 1, and clearing it has to bring back row 2 from here.
    EXPECT_EQ(dialog.m_Adapters[2].Devices[0].CurrentMode, 2u);
    Click(IDC_USE_DESKTOP);
    Click(IDC_USE_DESKTOP);
    EXPECT_EQ(Selected(IDC_VIDEO_MODE), 2);

    // Without a selection nothing is read or written.
    SendMessageA(Item(IDC_VIDEO_MODE), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Command(IDC_VIDEO_MODE, CBN_SELENDOK);
    EXPECT_EQ(dialog.GetInt("ModeWidth2"), 1024);
    EXPECT_EQ(dialog.m_Adapters[2].Devices[0].CurrentMode, 2u);
}

TEST_F(SettingsControlsTest, MonitorZeroUsesThePlainNames)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024, {Mode(1280, 1024), Mode(1024, 768)})});
    CSettingsDlg& dialog = Open();
    Choose(IDC_VIDEO_MODE, 1);
    EXPECT_EQ(dialog.GetInt("ModeWidth"), 1024);
    // Monitor 0 has no suffix, so a value named with a 0 at the end would be one that nothing else
    // in these tests uses.
    EXPECT_FALSE(dialog.m_Settings.HasValue("ModeWidth0", CSettingsValue::Int));
}

TEST_F(SettingsControlsTest, AspectRatioChoiceStoresAndAutodetectMeasuresTheDesktop)
{
    struct Case
    {
        UINT width, height;
        int ratio;
        bool enabled;
    };
    // Choice 4 looks at the desktop: 1280 / 1024 is 1.25 and enables the widescreen box, while
    // 1680 / 1050 is 1.6 and 1920 / 1080 about 1.78, and both disable it. The other choices ignore
    // the desktop: 0 and 1 enable the box even on a wide one, and 2, 3 and 5 disable it even on a
    // narrow one.
    const Case cases[] = {{1280, 1024, 4, true},  {1680, 1050, 4, false}, {1920, 1080, 4, false},
                          {1920, 1080, 0, true},  {1920, 1080, 1, true},  {1280, 1024, 2, false},
                          {1280, 1024, 3, false}, {1280, 1024, 5, false}};
    for (const Case& c : cases)
    {
        SetAdapters({Adapter(Current().wrapper, c.width, c.height)});
        // The stored ratio always differs from the one about to be chosen. Otherwise the check
        // that CBN_SELCHANGE stores nothing could not fail.
        StoreInt("MonitorAspectRatio", c.ratio == 4 ? 2 : 4);
        CSettingsDlg& dialog = Open();
        // CBN_SELCHANGE only updates the widescreen box, while the CBN_SELENDOK sent further down
        // is what stores the ratio.
        Choose(IDC_ASPECT_RATIO, c.ratio, CBN_SELCHANGE);
        EXPECT_EQ(Enabled(IDC_WIDESCREEN), c.enabled) << c.ratio << " " << c.width << "x" << c.height;
        EXPECT_NE(dialog.GetInt("MonitorAspectRatio"), c.ratio);
        Command(IDC_ASPECT_RATIO, CBN_SELENDOK);
        EXPECT_EQ(dialog.GetInt("MonitorAspectRatio"), c.ratio);
    }
    // Without a selection nothing is stored (never -1 for the player).
    CSettingsDlg& dialog = Open();
    SendMessageA(Item(IDC_ASPECT_RATIO), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Command(IDC_ASPECT_RATIO, CBN_SELENDOK);
    Command(IDC_ASPECT_RATIO, CBN_SELCHANGE);
    // The last round stored 4 before it opened its dialog and chose 5 without pressing OK, so the
    // reopened dialog starts from 4 again.
    EXPECT_EQ(dialog.GetInt("MonitorAspectRatio"), 4);
}

TEST_F(SettingsControlsTest, WithoutAnAdapterTheHandlersReadNoTable)
{
    Current().noDirect3D = true;
    // No adapter table exists here, and -5 would be out of range in any table. Each handler has to
    // notice this before it uses the monitor as an index.
    StoreInt("CurMonitor", -5);
    StoreInt("MonitorAspectRatio", 0);
    CSettingsDlg& dialog = Open();
    Click(IDC_USE_DESKTOP);
    Command(IDC_VIDEO_MODE, CBN_SELENDOK);
    Command(IDC_MONITOR, CBN_SELENDOK);
    // Autodetect has no desktop to measure, and the widescreen box is expected to end up disabled.
    Choose(IDC_ASPECT_RATIO, 4, CBN_SELCHANGE);
    EXPECT_FALSE(Enabled(IDC_WIDESCREEN));
    EXPECT_EQ(dialog.GetInt("CurMonitor"), -5);
    EXPECT_EQ(dialog.GetInt("UseDesktopRes"), 1);
}

// --- Check boxes and trackbars ------------------------------------------------------------------

TEST_F(SettingsControlsTest, CheckBoxesStoreTheirValuesThreeOfThemInverted)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    CSettingsDlg& dialog = Open();
    struct Case
    {
        // whenTicked is the value stored for a ticked box. The three Disable settings have 0
        // there: ticking the sounds box stores DisableSound 0, and clearing it stores 1 - 0 = 1.
        int id;
        const char* setting;
        int whenTicked;
    };
    const Case cases[] = {{IDC_EXIT_ON_MOUSE, "DisableOnMouseActivate", 0},
                          {IDC_ENABLE_SOUNDS, "DisableSound", 0},
                          {IDC_ENABLE_MUSIC, "DisableMusic", 0},
                          {IDC_BLANK_SCREENS, "ShowBlackScreens", 1},
                          {IDC_WIDESCREEN, "WidescreenMode", 1},
                          {IDC_PLAY_MY_MUSIC, "UsePlaylist", 1}};
    for (const Case& c : cases)
    {
        // Other settings can leave a box disabled, so it is enabled first to make sure it can be
        // clicked.
        EnableWindow(Item(c.id), TRUE);
        // Two clicks cover both directions, whatever state the box opened in.
        for (int round = 0; round < 2; ++round)
        {
            Click(c.id);
            const bool ticked = Checked(c.id) == BST_CHECKED;
            EXPECT_EQ(dialog.GetInt(c.setting), ticked ? c.whenTicked : 1 - c.whenTicked) << c.setting;
        }
    }
    // Another notification code is not handled.
    const int before = dialog.GetInt("DisableSound");
    // Sets the tick against the stored value: with DisableSound at 1 the box gets ticked. If the
    // double-click code were handled, it would store 0, and the next check would catch it.
    SendMessageA(Item(IDC_ENABLE_SOUNDS), BM_SETCHECK, before ? BST_CHECKED : BST_UNCHECKED, 0);
    Command(IDC_ENABLE_SOUNDS, BN_DOUBLECLICKED);
    EXPECT_EQ(dialog.GetInt("DisableSound"), before);
    Command(IDOK, BN_DOUBLECLICKED);
    EXPECT_FALSE(dialog.HasEnded());
}

TEST_F(SettingsControlsTest, MusicAndPlaylistBoxesEnableTheirControlsFromTheTree)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    CSettingsDlg& dialog = Open();
    EXPECT_FALSE(Enabled(IDC_EDIT_PLAYLIST));
    // The playlist button needs both the music and the own playlist switched on. The clicks below
    // go through the combinations, because either box alone must not enable it.
    Click(IDC_ENABLE_MUSIC); // off
    for (int id : {IDC_MUSIC_VOLUME, IDC_MUSIC_TEXT, IDC_PLAY_MY_MUSIC, IDC_EDIT_PLAYLIST})
        EXPECT_FALSE(Enabled(id)) << id;
    Click(IDC_ENABLE_MUSIC); // on, no playlist
    for (int id : {IDC_MUSIC_VOLUME, IDC_MUSIC_TEXT, IDC_PLAY_MY_MUSIC})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(IDC_EDIT_PLAYLIST));
    Click(IDC_PLAY_MY_MUSIC);
    EXPECT_EQ(dialog.GetInt("UsePlaylist"), 1);
    EXPECT_TRUE(Enabled(IDC_EDIT_PLAYLIST));
    Click(IDC_ENABLE_MUSIC); // off
    EXPECT_FALSE(Enabled(IDC_EDIT_PLAYLIST));
    // The playlist choice was kept while the music was off, so the button comes back without
    // another click on its box.
    Click(IDC_ENABLE_MUSIC); // on again, with the playlist
    EXPECT_TRUE(Enabled(IDC_EDIT_PLAYLIST));

    Click(IDC_ENABLE_SOUNDS);
    EXPECT_FALSE(Enabled(IDC_SOUNDS_VOLUME));
    EXPECT_FALSE(Enabled(IDC_SOUNDS_TEXT));
    Click(IDC_ENABLE_SOUNDS);
    EXPECT_TRUE(Enabled(IDC_SOUNDS_VOLUME));

    MadeUpAdapter a = Adapter(Current().wrapper, 1280, 1024);
    // Gives the adapter antialiasing levels to offer, which the level list needs to be usable.
    a.NonMaskableLevels = 4;
    SetAdapters({a});
    CSettingsDlg& second = Open();
    EXPECT_FALSE(Enabled(IDC_AA_LEVEL));
    Click(IDC_ANTIALIASING);
    EXPECT_EQ(second.GetInt("EnableAntialiasing"), 1);
    EXPECT_TRUE(Enabled(IDC_AA_LEVEL));
    // This list stores its level on CBN_SELCHANGE, unlike the aspect ratio, which waits for
    // CBN_SELENDOK.
    SendMessageA(Item(IDC_AA_LEVEL), CB_SETCURSEL, 2, 0);
    Command(IDC_AA_LEVEL, CBN_SELCHANGE);
    EXPECT_EQ(second.GetInt("AntialiasingQualityLevel"), 2);
    Click(IDC_ANTIALIASING);
    EXPECT_FALSE(Enabled(IDC_AA_LEVEL));
}

TEST_F(SettingsControlsTest, EveryScrollMessageStoresAndRelabels)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    CSettingsDlg& dialog = Open();
    struct Case
    {
        int id;
        int position;
        const char* setting;
        int label;
        const char* text;
    };
    // The gamma label shows 0.50 plus a hundredth for each step: position 0 gives 0.50, position
    // 50 gives 1.00 and position 100 gives 1.50. The setting itself keeps the plain position.
    const Case cases[] = {
        {IDC_GAMMA, 0, "GammaControl", IDC_GAMMA_TEXT, "Gamma control: 0.50"},
        {IDC_GAMMA, 50, "GammaControl", IDC_GAMMA_TEXT, "Gamma control: 1.00"},
        {IDC_GAMMA, 100, "GammaControl", IDC_GAMMA_TEXT, "Gamma control: 1.50"},
        {IDC_QUALITY, 2, "GraphicsQuality", IDC_QUALITY_TEXT, "Graphics quality: Middle"},
        {IDC_QUALITY, 0, "GraphicsQuality", IDC_QUALITY_TEXT, "Graphics quality: Minimal"},
        {IDC_SOUNDS_VOLUME, 80, "SoundsVolumePercentage", IDC_SOUNDS_TEXT, "Sounds volume: 80%"},
        {IDC_MUSIC_VOLUME, 7, "MusicVolumePercentage", IDC_MUSIC_TEXT, "Music volume: 7%"},
        {IDC_ROCKING, 0, "CameraRockingPercentage", IDC_ROCKING_TEXT, "Camera rocking: 0%"},
    };
    for (const Case& c : cases)
    {
        for (const int code : {TB_THUMBTRACK, TB_ENDTRACK})
        {
            // While dragging, the slider is first sent one step too far, so 80 has to replace a
            // stored 81. This shows that each message stores, and not just the first one. For
            // TB_ENDTRACK both messages carry the same position.
            Scroll(c.id, c.position + (code == TB_THUMBTRACK ? 1 : 0), code);
            Scroll(c.id, c.position, code);
            EXPECT_EQ(dialog.GetInt(c.setting), c.position) << c.setting;
            EXPECT_EQ(Text(c.label), c.text);
        }
    }
    // A scroll message from another window changes nothing.
    SendMessageA(dialog.m_hWnd, WM_HSCROLL, TB_THUMBTRACK, reinterpret_cast<LPARAM>(Item(IDC_USE_DESKTOP)));
    SendMessageA(dialog.m_hWnd, WM_HSCROLL, TB_THUMBTRACK, 0);
    EXPECT_EQ(dialog.GetInt("CameraRockingPercentage"), 0);
}

TEST_F(SettingsControlsTest, LabelsAreTranslated)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    // Settings are kept as text with a type in front: the tests write strings with "3: " and read
    // numbers back with "2: ".
    Store("Language", "3: de");
    Open();
    Scroll(IDC_QUALITY, 3);
    // \xE4 is the single byte for a-umlaut in Windows-1252, so the label is compared as ANSI text,
    // not as UTF-8.
    EXPECT_EQ(Text(IDC_QUALITY_TEXT), "Grafikqualit\xE4t: Hoch");
    Scroll(IDC_GAMMA, 50);
    EXPECT_EQ(Text(IDC_GAMMA_TEXT), "Gamma-Control: 1.00");
}

// --- Start-up, web site, OK and Cancel -------------------------------------------------------------

TEST_F(SettingsControlsTest, RunAtStartupWritesTheCommandAtOnceAndNeverDeletesIt)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Thornwick 3D Screensaver_is1";
    struct Case
    {
        const char* name;
        const char* appPath;
        const char* install;
        std::string expected;
    };
    // The command is the folder, a backslash and the player's name in quotes, followed by /w. The
    // quotes are needed because the name contains blanks. AppPath goes before the installer's
    // folder, a closing backslash is not trimmed, and without either folder the command is empty.
    const Case cases[] = {
        {"AppPath", "C:\\Games\\Thornwick", "D:\\Elsewhere", "\"C:\\Games\\Thornwick\\Thornwick 3D Screensaver.exe\" /w"},
        {"backslash kept", "C:\\Games\\", nullptr, "\"C:\\Games\\\\Thornwick 3D Screensaver.exe\" /w"},
        {"installer", nullptr, "D:\\Elsewhere", "\"D:\\Elsewhere\\Thornwick 3D Screensaver.exe\" /w"},
        {"neither", nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both folders are cleared first, because a value from the round before would otherwise
        // decide this one.
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, "AppPath");
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, uninstall, "InstallLocation");
        if (c.appPath)
            Store("AppPath", c.appPath);
        if (c.install)
            m_Machine->SetString(uninstall, "InstallLocation", c.install);
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kRunKey, "BrindlecorAnimatedWallpaper");
        CSettingsDlg& dialog = Open();
        Click(IDC_RUN_AT_STARTUP);
        EXPECT_EQ(RunValue(), c.expected);
        Click(IDC_RUN_AT_STARTUP);
        // Clearing the box writes an empty string and leaves the value in place; a deleted value
        // would read as "<missing>".
        EXPECT_EQ(RunValue(), "");
        Click(IDC_RUN_AT_STARTUP);
        // The start-up command is written on the click, so Cancel does not take it back as it does
        // the other settings.
        Command(IDCANCEL, BN_CLICKED);
        EXPECT_TRUE(dialog.HasEnded());
        EXPECT_EQ(RunValue(), c.expected);
    }
}

TEST_F(SettingsControlsTest, VisitOpensTheSiteOfTheLanguage)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    // German, French and Russian have a site of their own. English and Italian share the default
    // one, so Italian stands for a language without its own site.
    const std::pair<const char*, const char*> cases[] = {{"3: de", THORNWICK_WEB_SITE_DE},
                                                         {"3: fr", THORNWICK_WEB_SITE_FR},
                                                         {"3: ru", THORNWICK_WEB_SITE_RU},
                                                         {"3: en", THORNWICK_WEB_SITE},
                                                         {"3: it", THORNWICK_WEB_SITE}};
    for (const auto& c : cases)
    {
        Store("Language", c.first);
        Open();
        // Emptied after the dialog is open, so only what the click opens is counted.
        g_Opened.clear();
        Click(IDC_VISIT);
        ASSERT_EQ(g_Opened.size(), 1u);
        EXPECT_EQ(g_Opened[0], std::string(c.second) + "?source=thornwick&url=settings_more");
    }
    // No usage client exists in this test, so opening the page does not depend on one.
    EXPECT_EQ(SettingsUsageClient(), nullptr);
}

TEST_F(SettingsControlsTest, VisitSendsItsEventThroughTheSettingsClient)
{
    const int port = UsageCollector::Port("https");
    // Port 0 means no collector is listening, and the test is skipped rather than failed.
    if (port == 0)
        GTEST_SKIP() << "no usage collector in " << UsageCollector::Folder();
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    // WinINet finds the CA the run trusts only in the machine's own HKLM.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    auto set = [](const char* name, const std::string& text) {
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, kMakerKey, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    };
    set("AnalyticsHost", "localhost:" + std::to_string(port));
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kMakerKey, "DisableAnalytics");
    Open();
    // Read after Open and used further down to pick out this client's requests. A GUID without
    // braces has 36 characters: 32 hex digits and 4 hyphens.
    char id[64] = {};
    DWORD size = sizeof(id) - 1;
    RegGetValueA(HKEY_LOCAL_MACHINE, kMakerKey, "ClientGuid", RRF_RT_REG_SZ, nullptr, id, &size);
    Click(IDC_VISIT);
    EXPECT_EQ(g_Opened.size(), 1u);
    // The client is dropped before the wait for its requests to finish.
    SettingsUsageClient().reset();
    const DWORD start = GetTickCount();
    // Waits 10 s at most. The unsigned difference stays right even when the tick count wraps
    // around to 0.
    while (CHttpClient::LiveRequests() != 0 && GetTickCount() - start < 10000)
        Sleep(10);
    set("AnalyticsHost", "127.0.0.1:9");
    ASSERT_EQ(strlen(id), 36u);
    // Collects requests by this client's id, so those of other runs at the same collector do not
    // count. Exactly one of them may be the visit.
    const auto hits = UsageCollector::WaitForRequests(std::string("cid=") + id + "&", 4);
    int visits = 0;
    for (const auto& hit : hits)
        visits += hit.line.find("&en=VisitWebsiteClicked&") != std::string::npos;
    EXPECT_EQ(visits, 1);
}

TEST_F(SettingsControlsTest, OkSavesTheChangesAndNotifiesCancelDropsThem)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    // Supplies the window that receives the reload message, so reloadsReceived can count it.
    ShowPlayerWindow();
    Open();
    Scroll(IDC_MUSIC_VOLUME, 33);
    Click(IDC_ENABLE_SOUNDS);
    Command(IDOK, BN_CLICKED);
    Pump();
    EXPECT_EQ(Stored("MusicVolumePercentage"), "2: 33");
    EXPECT_EQ(Stored("DisableSound"), "2: 1");
    EXPECT_EQ(Current().reloadsReceived, 1);

    // Without a folder the start-up command would be empty, and the last check could not show that
    // it outlives Cancel.
    Store("AppPath", "C:\\Games");
    Open();
    Scroll(IDC_MUSIC_VOLUME, 90);
    Click(IDC_ENABLE_SOUNDS);
    Click(IDC_RUN_AT_STARTUP);
    Command(IDCANCEL, BN_CLICKED);
    Pump();
    EXPECT_EQ(Stored("MusicVolumePercentage"), "2: 33");
    EXPECT_EQ(Stored("DisableSound"), "2: 1");
    // The count stays at the 1 from the OK above: Cancel neither saves nor notifies the player.
    EXPECT_EQ(Current().reloadsReceived, 1);
    EXPECT_EQ(RunValue(), "\"C:\\Games\\Thornwick 3D Screensaver.exe\" /w");
}

namespace
{
// Closes the modal playlist dialog of this thread with its OK once it shows.
void CALLBACK PressPlaylistOk(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND found = nullptr;
    // The lambda has no captures, because only then does it convert to the callback pointer
    // Windows wants; the result goes out through lParam instead.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM context) -> BOOL {
            char caption[64] = {};
            GetWindowTextA(window, caption, sizeof(caption));
            if (std::string(caption) == "Playlist" && IsWindowVisible(window))
                *reinterpret_cast<HWND*>(context) = window;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (!found)
        return;
    // Stopped before OK is posted, so a later tick cannot send a second one.
    KillTimer(nullptr, timer);
    PostMessageA(found, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
}
} // namespace

TEST_F(SettingsControlsTest, EditPlaylistRunsThePlaylistDialogWhoseSaveSurvivesCancel)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    const std::string folder = ScratchFolder("playlist-modal");
    Touch(folder + "\\kept.ogg");
    // The scratch folder survives between runs, so the file that should be missing is deleted
    // explicitly.
    DeleteFileA((folder + "\\gone.ogg").c_str());
    Store("PlayList", folder + "\\gone.ogg\n" + folder + "\\kept.ogg\n");
    StoreInt("UsePlaylist", 1);
    CSettingsDlg& dialog = Open();
    EXPECT_TRUE(Enabled(IDC_EDIT_PLAYLIST));
    // Started before the click because the click does not return until the playlist dialog is
    // closed. A timer without a window gets its id from Windows, so the returned value is needed
    // to stop it.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &PressPlaylistOk);
    Click(IDC_EDIT_PLAYLIST);
    // Covers the case that the dialog never showed and the callback did not stop the timer itself.
    KillTimer(nullptr, timer);
    // The playlist dialog writes its list on its own OK, straight to the registry, and the Cancel
    // of the settings dialog below must not undo that.
    EXPECT_EQ(Stored("PlayList"), folder + "\\kept.ogg\n");
    Command(IDCANCEL, BN_CLICKED);
    EXPECT_TRUE(dialog.HasEnded());
    EXPECT_EQ(Stored("PlayList"), folder + "\\kept.ogg\n");
    EXPECT_EQ(Stored("UsePlaylist"), "2: 1");
}

// --- Playlist dialog ------------------------------------------------------------------------------

TEST_F(SettingsControlsTest, PlaylistShowsTheFilesThatStillExistAndOkWritesThem)
{
    const std::string folder = ScratchFolder("playlist-existing");
    Touch(folder + "\\one.ogg");
    Touch(folder + "\\three.mp3");
    DeleteFileA((folder + "\\two.ogg").c_str());
    // Holds two files that exist, one that does not, a comment line and an empty line. Only the
    // two existing files may be listed, and OK then writes back just those, each ended by a line
    // feed.
    Store("PlayList", folder + "\\one.ogg\n" + folder + "\\two.ogg\n#comment\n\n" + folder + "\\three.mp3\n");
    OpenPlaylist();
    EXPECT_EQ(ListItems(), (std::vector<std::string>{folder + "\\one.ogg", folder + "\\three.mp3"}));
    PlaylistCommand(IDOK);
    EXPECT_TRUE(m_Playlist->HasEnded());
    EXPECT_EQ(Stored("PlayList"), folder + "\\one.ogg\n" + folder + "\\three.mp3\n");
}

TEST_F(SettingsControlsTest, PlaylistAddsWhatTheOpenFileDialogChose)
{
    const std::string folder = ScratchFolder("playlist-add");
    for (const char* name : {"a.ogg", "b.mp3", "c.wav", "MIX.M3U", "list.pls"})
        Touch(folder + "\\" + name);
    CreateDirectoryA((folder + "\\sub").c_str(), nullptr);
    Touch(folder + "\\sub\\d.flac");
    // The .m3u is read line by line: the relative path is taken from the folder of the list, the
    // missing file and the comment are dropped, and the full path is used as it is.
    Touch(folder + "\\mix.m3u", "#list\nsub\\d.flac\nmissing.ogg\n" + folder + "\\a.ogg\n");
    OpenPlaylist();

    // Three files of one folder: folder, NUL, names each ended by a NUL, an empty name.
    g_OpenAnswer = folder + std::string(1, '\0') + "c.wav" + '\0' + "a.ogg" + '\0' + "b.mp3" + '\0' + '\0';
    g_OpenOffset = static_cast<WORD>(folder.size() + 1);
    PlaylistCommand(IDC_PLAYLIST_ADD);
    // One file each: a list, and names that are added as they stand.
    for (const char* name : {"mix.m3u", "MIX.M3U", "list.pls"})
    {
        g_OpenAnswer = folder + "\\" + name + '\0';
        // The same offset as for several files but a different layout: a single answer has a
        // backslash in front of the name where the other has a NUL. That character is what tells
        // the two apart.
        g_OpenOffset = static_cast<WORD>(folder.size() + 1);
        PlaylistCommand(IDC_PLAYLIST_ADD);
    }
    // The root folder of a drive already ends in a backslash.
    g_OpenAnswer = std::string("Z:\\") + '\0' + "x.ogg" + '\0' + '\0';
    // "Z:\" is 3 characters and the NUL after it is the fourth, so the name starts at index 4. The
    // expected entry is "Z:\x.ogg", without a second backslash.
    g_OpenOffset = 4;
    PlaylistCommand(IDC_PLAYLIST_ADD);
    // A cancelled dialog adds nothing.
    g_OpenCancels = true;
    PlaylistCommand(IDC_PLAYLIST_ADD);

    // In the order of adding. The file a.ogg is there twice, chosen once directly and once through
    // the list, because duplicates are kept.
    const std::vector<std::string> expected = {folder + "\\c.wav",      folder + "\\a.ogg",    folder + "\\b.mp3",
                                               folder + "\\sub\\d.flac", folder + "\\a.ogg",    folder + "\\MIX.M3U",
                                               folder + "\\list.pls",    "Z:\\x.ogg"};
    EXPECT_EQ(ListItems(), expected);
    EXPECT_EQ(m_Playlist->m_Playlist.names, expected);

    // Pairs of a label and its patterns, each ended by a NUL, with one more NUL at the end. Only
    // the patterns select files; the comma in the first label is mere display text.
    const std::string filter =
        std::string("All supported files (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)") + '\0' +
        "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid" + '\0' + "Playlist Files (*.m3u,*.pls)" + '\0' +
        "*.m3u;*.pls" + '\0' + "MP3 (*.mp3)" + '\0' + "*.mp3" + '\0' + "Windows Media Audio (*.wma)" + '\0' + "*.wma" +
        '\0' + "Advanced Audio Coding (*.aac)" + '\0' + "*.aac" + '\0' + "Ogg Vorbis (*.ogg)" + '\0' + "*.ogg" + '\0' +
        "Advanced Audio Coding (*.m4a)" + '\0' + "*.m4a" + '\0' + "FLAC (*.flac)" + '\0' + "*.flac" + '\0' +
        "Windows Audio File (*.wav)" + '\0' + "*.wav" + '\0' + "MIDI File (*.mid)" + '\0' + "*.mid" + '\0' + '\0';
    EXPECT_EQ(g_OpenFilter, filter);
    // Several selected names share one buffer, so it has to be far larger than a single path.
    EXPECT_EQ(g_OpenAsked.nMaxFile, 65535u);
    EXPECT_EQ(g_OpenAsked.nMaxFileTitle, 261u);
    EXPECT_EQ(g_OpenAsked.nFilterIndex, 1u);
    EXPECT_STREQ(g_OpenAsked.lpstrDefExt, "*.*");
    // OFN_EXPLORER together with OFN_ALLOWMULTISELECT gives the NUL-separated answer that
    // AnswerOpenFile imitates; without OFN_EXPLORER Windows separates the names with blanks.
    EXPECT_EQ(g_OpenAsked.Flags,
              static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT));
    EXPECT_EQ(g_OpenAsked.hwndOwner, m_Playlist->m_hWnd);
}

TEST_F(SettingsControlsTest, PlaylistRemovesTheSelectedEntriesAndWritesWhatStays)
{
    const std::string folder = ScratchFolder("playlist-remove");
    std::string stored;
    for (const char* name : {"1.ogg", "2.ogg", "3.ogg", "4.ogg"})
    {
        Touch(folder + "\\" + name);
        stored += folder + "\\" + name + "\n";
    }
    Store("PlayList", stored);
    OpenPlaylist();
    PlaylistCommand(IDC_PLAYLIST_REMOVE); // nothing selected
    EXPECT_EQ(ListItems().size(), 4u);
    // Two neighbouring rows on purpose: once row 1 is gone, the old row 2 moves up into its place,
    // and a removal that simply counted on would leave 3.ogg behind.
    for (int i : {1, 2})
    {
        LVITEMA item = {};
        // The mask names the state bits to change; without it the new state would be ignored.
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageA(m_Playlist->m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    PlaylistCommand(IDC_PLAYLIST_REMOVE);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{folder + "\\1.ogg", folder + "\\4.ogg"}));
    PlaylistCommand(IDOK);
    EXPECT_EQ(Stored("PlayList"), folder + "\\1.ogg\n" + folder + "\\4.ogg\n");

    // Everything removed: an empty value.
    OpenPlaylist();
    // Row -1 applies the state to every row. The structure is static because its address is used
    // after the lambda has returned.
    SendMessageA(m_Playlist->m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), [] {
        static LVITEMA all = {};
        all.stateMask = LVIS_SELECTED;
        all.state = LVIS_SELECTED;
        return reinterpret_cast<LPARAM>(&all);
    }());
    PlaylistCommand(IDC_PLAYLIST_REMOVE);
    EXPECT_TRUE(ListItems().empty());
    PlaylistCommand(IDOK);
    EXPECT_EQ(Stored("PlayList"), "");
}

namespace
{
// Tells a dialog that really appeared and was cancelled from a call that returned without showing
// one.
bool g_OpenDialogSeen = false;

// Cancels the system's open-file dialog of this thread once it shows.
void CALLBACK CancelOpenFileDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM context) -> BOOL {
            char className[64] = {}, caption[64] = {};
            GetClassNameA(window, className, sizeof(className));
            GetWindowTextA(window, caption, sizeof(caption));
            // "#32770" is the window class of all standard dialogs, the playlist dialog included,
            // so that one is told apart by its caption.
            if (std::string(className) == "#32770" && std::string(caption) != "Playlist" && IsWindowVisible(window))
                *reinterpret_cast<HWND*>(context) = window;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (!found)
        return;
    KillTimer(nullptr, timer);
    g_OpenDialogSeen = true;
    // Posted rather than sent, so the callback returns before the dialog begins to close.
    PostMessageA(found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}
} // namespace

TEST_F(SettingsControlsTest, PlaylistAddOpensTheSystemDialogThatCancelCloses)
{
    GetSettingsPlatform().getOpenFileName = &GetOpenFileNameA;
    OpenPlaylist();
    ShowWindow(m_Playlist->m_hWnd, SW_SHOW);
    g_OpenDialogSeen = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, &CancelOpenFileDialog);
    const DWORD start = GetTickCount();
    // Blocks in the message loop of the system's dialog, from which the timer's callback runs. The
    // time limit below is therefore checked only after the dialog has closed.
    PlaylistCommand(IDC_PLAYLIST_ADD);
    KillTimer(nullptr, timer);
    EXPECT_LT(GetTickCount() - start, 20000u);
    EXPECT_TRUE(g_OpenDialogSeen);
    EXPECT_TRUE(ListItems().empty());
    EXPECT_FALSE(m_Playlist->HasEnded());
}

TEST_F(SettingsControlsTest, PlaylistCancelWritesNothing)
{
    const std::string folder = ScratchFolder("playlist-cancel");
    Touch(folder + "\\a.ogg");
    Store("PlayList", "kept\n");
    // The Cancel button and the closing of the window are separate messages, and both must drop
    // the list.
    for (const UINT way : {static_cast<UINT>(IDCANCEL), static_cast<UINT>(WM_CLOSE)})
    {
        OpenPlaylist();
        g_OpenAnswer = folder + "\\a.ogg" + '\0';
        g_OpenOffset = static_cast<WORD>(folder.size() + 1);
        PlaylistCommand(IDC_PLAYLIST_ADD);
        // The stored line names no existing file and is not listed, so the added file is the
        // single row. That leaves an unsaved change for Cancel to throw away.
        EXPECT_EQ(ListItems().size(), 1u);
        if (way == WM_CLOSE)
            SendMessageA(m_Playlist->m_hWnd, WM_CLOSE, 0, 0);
        else
            PlaylistCommand(IDCANCEL);
        EXPECT_TRUE(m_Playlist->HasEnded());
        EXPECT_EQ(Stored("PlayList"), "kept\n");
    }
}

TEST_F(SettingsControlsTest, PlaylistWriteThatFailsIsShownAndKeepsTheOldValue)
{
    const std::string folder = ScratchFolder("playlist-refused");
    Touch(folder + "\\a.ogg");
    Store("PlayList", "old\n");
    // Fails without writing anything, like a registry that refuses access.
    GetSettingsPlatform().writeMachineString = [](const char*, const char*, const std::string&) -> HRESULT {
        return E_FAIL;
    };
    OpenPlaylist();
    g_OpenAnswer = folder + "\\a.ogg" + '\0';
    g_OpenOffset = static_cast<WORD>(folder.size() + 1);
    PlaylistCommand(IDC_PLAYLIST_ADD);
    PlaylistCommand(IDOK);
    EXPECT_EQ(Stored("PlayList"), "old\n");
    // One failed write shows one box, recorded as caption, text and type with bars between them.
    // The dialog still closes, and the added file is lost.
    ASSERT_EQ(Current().boxes.size(), 1u);
    EXPECT_EQ(Current().boxes[0], "Error!|Error writing to the system registry. Please NOTE: You need to have "
                                  "sufficient administrative rights to run this program successfully.|" +
                                      std::to_string(MB_ICONERROR | MB_OK));
    EXPECT_TRUE(m_Playlist->HasEnded());
}

TEST_F(SettingsControlsTest, PlaylistIsTranslatedAndPictured)
{
    const std::string folder = ScratchFolder("playlist-picture");
    Touch(folder + "\\Night Music.ogg");
    Touch(folder + "\\Raven Calls.mp3");
    Store("PlayList", folder + "\\Night Music.ogg\n" + folder + "\\Raven Calls.mp3\n");
    // The caption comes first, then the four button texts in the order of the ids array below. The
    // escapes are single ANSI bytes: Windows-1252 for German and Windows-1251 for Russian.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"en", {"Playlist", "Add...", "Remove", "OK", "Cancel"}},
        {"de", {"Playliste", "Hinzuf\xFCgen...", "Entfernen", "OK", "Abbrechen"}},
        {"ru",
         {"\xCF\xEB\xE5\xE9\xEB\xE8\xF1\xF2", "\xC4\xEE\xE1\xE0\xE2\xE8\xF2\xFC...", "\xD3\xE4\xE0\xEB\xE8\xF2\xFC",
          "OK", "\xCE\xF2\xEC\xE5\xED\xE0"}},
    };
    for (const auto& c : cases)
    {
        // Chosen before the dialog is created, and each round opens a new dialog, so the texts are
        // those of this language from the start.
        g_Languages.SelectLanguage(c.first);
        OpenPlaylist();
        char text[128] = {};
        GetWindowTextA(m_Playlist->m_hWnd, text, sizeof(text));
        EXPECT_EQ(std::string(text), c.second[0]) << c.first;
        const int ids[] = {IDC_PLAYLIST_ADD, IDC_PLAYLIST_REMOVE, IDOK, IDCANCEL};
        for (int i = 0; i < 4; ++i)
        {
            GetDlgItemTextA(m_Playlist->m_hWnd, ids[i], text, sizeof(text));
            EXPECT_EQ(std::string(text), c.second[static_cast<size_t>(i) + 1]) << c.first;
        }
        // A modal run shows it; this one is modeless.
        ShowWindow(m_Playlist->m_hWnd, SW_SHOW);
        // An empty name makes ScratchFolder return the root with its closing backslash, so the
        // file name can follow directly.
        EXPECT_TRUE(SaveWindowPicture(m_Playlist->m_hWnd, ScratchFolder("") + "PlaylistDialog-" + c.first + ".bmp"));
    }
    // The hook records the filter even when it cancels, so the translated filter can be checked
    // without adding a file.
    g_OpenCancels = true;
    g_Languages.SelectLanguage("de");
    OpenPlaylist();
    PlaylistCommand(IDC_PLAYLIST_ADD);
    // 26 is the length of the German text with the u-umlaut as one byte; in UTF-8 it would take
    // 27.
    EXPECT_EQ(g_OpenFilter.substr(0, 26), "Alle unterst\xFCtzten Dateien");
}
