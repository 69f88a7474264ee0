// The settings dialog's hardware tables, defaults, load and save, and its
// opening state, on made-up adapters and monitors behind the test Direct3D
// wrapper, with the product key redirected to a scratch key.
#include "SettingsDialogFixture.h"

#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Telemetry/HttpClient.h"
#include "support/UsageCollector.h"

#include <cstdio>

// A const at namespace scope is private to its source file by default; extern makes it visible to
// the code that links against it.
extern const unsigned short g_LanguagesResourceId = 11;

using namespace SettingsTest;

namespace
{
// Refuses one display format in the enumeration.
class RefusingDialog : public CSettingsDlg
{
public:
    explicit RefusingDialog(D3DFORMAT refused) : m_Refused(refused) {}
    // The enumeration asks this for a display format before it lists the format's modes; a failure
    // here leaves that format without modes.
    HRESULT ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT format) override
    {
        return format == m_Refused ? E_FAIL : S_OK;
    }

private:
    D3DFORMAT m_Refused;
};

// Renders the modes of the monitor's first device as width, height and format number, for example
// "1920x1080/22". Format 22 is D3DFMT_X8R8G8B8 and 23 is D3DFMT_R5G6B5.
std::vector<std::string> ModeTexts(const CSettingsDlg& dialog, UINT monitor)
{
    std::vector<std::string> texts;
    const CSettingsDlg::DeviceEntry& device = dialog.m_Adapters[monitor].Devices[0];
    for (UINT i = 0; i < device.NumModes; ++i)
        texts.push_back(std::to_string(device.Modes[i].Width) + "x" + std::to_string(device.Modes[i].Height) + "/" +
                        std::to_string(device.Modes[i].Format));
    return texts;
}

// Wine maps drive Z: to the root of the host's file system. With the variable unset, "a.bmp"
// becomes "Z:\tmp\a.bmp".
std::string PicturePath(const std::string& name)
{
    const char* root = std::getenv("THORNWICK_TEST_ROOT");
    std::string path = std::string("Z:") + (root ? root : "/tmp") + "/" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}
} // namespace

// --- Templates ----------------------------------------------------------------------------

namespace
{
// One expected control. The third and fourth numbers of rect are width and height, not right and
// bottom, so CheckTemplate compares them with differences.
struct TemplateControl
{
    int id;
    const char* className;
    const char* caption;
    RECT rect; // dialog units: left, top, width, height
    DWORD style; // bits that must be set
};

// Does nothing beyond accepting the default focus, so the controls are seen as the template made
// them, before any settings code changes them.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// The template as Windows built it: controls in template order, their ids,
// classes, captions, rectangles and styles.
void CheckTemplate(UINT resource, const std::vector<TemplateControl>& expected, SIZE size, DWORD style,
                   DWORD exStyle, const char* caption)
{
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource), nullptr,
                                     &PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    char text[256] = {};
    GetWindowTextA(dialog, text, sizeof(text));
    EXPECT_STREQ(text, caption);
    // Masked with the expected bits: a required style must be there, while additional ones are
    // tolerated.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)) & style, style);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)) & exStyle, exStyle);
    RECT client;
    GetClientRect(dialog, &client);
    // The client area is compared with the template size after conversion, because pixels per
    // dialog unit depend on the dialog's font.
    RECT units = {0, 0, size.cx, size.cy};
    MapDialogRect(dialog, &units);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);
    size_t index = 0;
    // Children come in z-order, which for a new dialog is the order of the template and therefore
    // also the tab order.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++index)
    {
        // Stops at a surplus control before the list is indexed past its end. A shortage shows up
        // in the count comparison after the loop.
        ASSERT_LT(index, expected.size());
        const TemplateControl& c = expected[index];
        SCOPED_TRACE(std::to_string(index) + ": " + c.caption);
        // Both sides are cut to 16 bits, because the template stores ids that way and -1 would
        // otherwise not equal 65535.
        EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(child)), static_cast<WORD>(c.id));
        char className[64] = {};
        GetClassNameA(child, className, sizeof(className));
        EXPECT_EQ(_stricmp(className, c.className), 0) << className;
        GetWindowTextA(child, text, sizeof(text));
        if (_stricmp(c.className, "ComboBox") != 0)
        {
            EXPECT_STREQ(text, c.caption);
        }
        // Position and size are each converted from dialog units.
        RECT want = c.rect;
        MapDialogRect(dialog, &want);
        RECT got;
        GetWindowRect(child, &got);
        // Turns screen coordinates into client coordinates; the 2 says that the rectangle is
        // passed as two points.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right - got.left, want.right);
        // A drop-down list's own height is its closed height.
        if (_stricmp(c.className, "ComboBox") != 0)
        {
            EXPECT_EQ(got.bottom - got.top, want.bottom);
        }
        const DWORD childStyle = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
        EXPECT_EQ(childStyle & c.style, c.style) << std::hex << childStyle;
        const bool tabStop = (childStyle & WS_TABSTOP) != 0;
        // Labels and group boxes must not take the focus, everything else must. The mask is
        // applied to other classes too, so their expected styles must not end in the group box
        // value 7. The quality slider's TBS_AUTOTICKS | TBS_TOP gives 5.
        const bool needsTab = _stricmp(c.className, "Static") != 0 && (c.style & BS_TYPEMASK) != BS_GROUPBOX;
        EXPECT_EQ(tabStop, needsTab);
    }
    EXPECT_EQ(index, expected.size());
    DestroyWindow(dialog);
}
} // namespace

TEST_F(SettingsDialogTest, SettingsTemplateHoldsTheControlsInTabOrder)
{
    // The combo box hands its WS_VSCROLL to its list, so only its kind is seen here.
    const DWORD check = BS_AUTOCHECKBOX, list = CBS_DROPDOWNLIST;
    // The order of the rows is part of the test: moving a control in the template changes the tab
    // order and has to be repeated here.
    const std::vector<TemplateControl> controls = {
        {1012, "Button", "Use desktop settings", {10, 16, 114, 10}, check},
        {1014, "Button", "Video mode selection", {7, 7, 119, 39}, BS_GROUPBOX},
        {1, "Button", "OK", {296, 11, 53, 14}, BS_DEFPUSHBUTTON},
        {2, "Button", "Cancel", {296, 30, 53, 14}, BS_PUSHBUTTON},
        {1001, "ComboBox", "", {10, 28, 114, 100}, list},
        {-1, "Button", "Products", {7, 228, 342, 22}, BS_GROUPBOX},
        {1027, "Static", "Please take a look at our web site for more great 3D screensavers", {12, 238, 240, 10}, 0},
        {-1, "Button", "Options", {7, 45, 342, 42}, BS_GROUPBOX},
        {1023, "Button", "Exit on mouse move", {10, 56, 110, 10}, check},
        {6, "Button", "Visit...", {268, 234, 77, 14}, BS_PUSHBUTTON},
        {1042, "Static", "Gamma control: 1.0", {125, 57, 87, 9}, 0},
        {1043, "msctls_trackbar32", "", {216, 56, 131, 12}, TBS_NOTICKS},
        {1013, "Button", "Show a blank screen on all monitors", {132, 16, 154, 10}, check},
        {1002, "ComboBox", "", {132, 28, 156, 60}, list},
        {1015, "Button", "Monitor selection", {129, 7, 162, 39}, BS_GROUPBOX},
        {1058, "ComboBox", "", {220, 68, 123, 30}, list},
        {-1, "Static", "Monitor aspect ratio:", {125, 70, 91, 8}, 0},
        {1059, "Button", "Widescreen emulation", {10, 70, 104, 8}, check},
        {-1, "Button", "Sound options", {7, 172, 342, 55}, BS_GROUPBOX},
        {1045, "Static", "Music volume: 100%", {125, 198, 93, 8}, 0},
        {1032, "Button", "Enable music", {10, 197, 87, 9}, check},
        {1044, "msctls_trackbar32", "", {216, 197, 131, 12}, TBS_NOTICKS},
        {-1, "Button", "Video options", {7, 88, 341, 58}, BS_GROUPBOX},
        {4, "Button", "Edit Playlist...", {125, 210, 116, 14}, BS_PUSHBUTTON},
        {1069, "Button", "Play my music", {10, 212, 102, 10}, check},
        {1022, "Button", "Enable sounds", {10, 183, 85, 10}, check},
        {1046, "Static", "Sounds volume: 100%", {125, 184, 90, 8}, 0},
        {1047, "msctls_trackbar32", "", {216, 183, 131, 12}, TBS_NOTICKS},
        {1070, "msctls_trackbar32", "", {121, 94, 226, 22}, TBS_AUTOTICKS | TBS_TOP},
        {1071, "Static", "Graphics quality: Medium", {10, 102, 110, 10}, 0},
        {-1, "Button", "Animated Wallpaper options", {7, 147, 341, 24}, BS_GROUPBOX},
        {1072, "Button", "Run at Windows startup", {10, 157, 160, 10}, check},
        {1074, "Static", "Camera rocking: 100%", {125, 117, 91, 8}, 0},
        {1075, "msctls_trackbar32", "", {216, 116, 131, 12}, TBS_NOTICKS},
        {1076, "Button", "Antialiasing", {10, 128, 107, 10}, check},
        {1073, "ComboBox", "", {220, 128, 123, 30}, list},
        {-1, "Static", "Antialiasing level:", {125, 130, 88, 8}, 0},
    };
    CheckTemplate(IDD_SETTINGS, controls, SIZE{356, 257}, DS_MODALFRAME | DS_CENTER | WS_CAPTION | WS_SYSMENU, 0,
                  "Thornwick 3D Screensaver 1.0 Configuration");
    // The extended style of a child is not part of TemplateControl, so the sunken edge of the
    // "Visit..." and "Edit Playlist..." buttons is checked separately.
    for (int id : {6, 4})
    {
        HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SETTINGS), nullptr,
                                         &PlainDialogProc, 0);
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, id), GWL_EXSTYLE) & WS_EX_STATICEDGE) << id;
        DestroyWindow(dialog);
    }
}

TEST_F(SettingsDialogTest, PlaylistTemplateHoldsTheControlsInTabOrder)
{
    const std::vector<TemplateControl> controls = {
        {1053, "SysListView32", "", {14, 16, 218, 148},
         LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS | LVS_ALIGNLEFT},
        {1054, "Button", "Add...", {14, 170, 54, 12}, BS_PUSHBUTTON},
        {1055, "Button", "Remove", {72, 170, 54, 12}, BS_PUSHBUTTON},
        {1, "Button", "OK", {68, 195, 50, 14}, BS_DEFPUSHBUTTON},
        {2, "Button", "Cancel", {127, 195, 50, 14}, BS_PUSHBUTTON},
        {-1, "Button", "", {7, 7, 232, 182}, BS_GROUPBOX},
    };
    CheckTemplate(IDD_PLAYLIST, controls, SIZE{246, 216}, DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW,
                  "Playlist");
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PLAYLIST), nullptr,
                                     &PlainDialogProc, 0);
    HWND list = GetDlgItem(dialog, 1053);
    // Without the single-selection style several tracks can be marked together.
    EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & LVS_SINGLESEL);
    // The list view turns its WS_BORDER into a client edge when it is made.
    EXPECT_TRUE((GetWindowLongA(list, GWL_STYLE) & WS_BORDER) || (GetWindowLongA(list, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
    DestroyWindow(dialog);
}

// --- Enumeration ------------------------------------------------------------------------

TEST_F(SettingsDialogTest, EnumerationKeepsDistinctLargeEnoughModesLargestFirst)
{
    struct Case
    {
        const char* name;
        std::vector<D3DDISPLAYMODE> modes;
        std::vector<std::string> expected;
    };
    // Width and height each have a lower limit: 640x400 is too low and 600x800 too narrow, while
    // 640x480 is just accepted. Equal widths are ordered by height, so 1920x1200 precedes
    // 1920x1080.
    const Case cases[] = {
        {"refresh rates merge", {Mode(1920, 1080, 60), Mode(1920, 1080, 75)}, {"1920x1080/22"}},
        {"largest first",
         {Mode(1680, 1050), Mode(1920, 1080), Mode(2560, 1440), Mode(1920, 1200)},
         {"2560x1440/22", "1920x1200/22", "1920x1080/22", "1680x1050/22"}},
        {"small modes dropped", {Mode(640, 400), Mode(600, 800), Mode(640, 480)}, {"640x480/22"}},
        {"second format only without the first",
         {Mode(1024, 768, 60, D3DFMT_R5G6B5), Mode(800, 600, 60, D3DFMT_R5G6B5)},
         {"1024x768/23", "800x600/23"}},
        {"first format hides the second",
         {Mode(1024, 768, 60, D3DFMT_R5G6B5), Mode(800, 600)},
         {"800x600/22"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetAdapters({Adapter(Current().wrapper, 1280, 1024, c.modes)});
        // Clears the queries recorded so far, so that the check of the second format sees this
        // case's enumeration alone.
        Current().wrapper->ClearRecords();
        CSettingsDlg dialog;
        ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
        EXPECT_EQ(ModeTexts(dialog, 0), c.expected);
        EXPECT_EQ(dialog.m_Adapters[0].Devices[0].Modes[0].BehaviorFlags,
                  static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
        // The 16-bit format may be queried only when the 32-bit one yielded nothing. In the last
        // case 800x600 exists in the first format, so the 1024x768 mode of the second is not even
        // looked for.
        bool askedSecond = false;
        for (const auto& query : Current().wrapper->ModeCountQueries())
            askedSecond = askedSecond || query.second == D3DFMT_R5G6B5;
        bool hasFirst = false;
        for (const D3DDISPLAYMODE& mode : c.modes)
            hasFirst = hasFirst || mode.Format == D3DFMT_X8R8G8B8;
        EXPECT_EQ(askedSecond, !hasFirst);
    }
}

TEST_F(SettingsDialogTest, EnumerationKeepsTheFirstHundredModes)
{
    std::vector<D3DDISPLAYMODE> modes;
    // Widths 700 to 819 are offered in rising order. The table fills up with the first hundred,
    // 700 to 799, and is sorted afterwards, so entry 0 is 799. Sorting before the cut would put
    // 819 there.
    for (UINT i = 0; i < 120; ++i)
        modes.push_back(Mode(700 + i, 600));
    SetAdapters({Adapter(Current().wrapper, 1280, 1024, modes)});
    CSettingsDlg dialog;
    ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
    const CSettingsDlg::DeviceEntry& device = dialog.m_Adapters[0].Devices[0];
    ASSERT_EQ(device.NumModes, 100u);
    EXPECT_EQ(device.Modes[0].Width, 799u);
    EXPECT_EQ(device.Modes[99].Width, 700u);
}

TEST_F(SettingsDialogTest, EnumerationBringsCurMonitorIntoRangeAndRemembersTheStoredMode)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024, {Mode(1280, 1024), Mode(1024, 768), Mode(800, 600)}),
                 Adapter(Current().wrapper, 1920, 1080, {Mode(1920, 1080), Mode(1024, 768)})});
    // With two adapters 3 and -1 are out of range and end up as 0, while 1 and 0 are kept.
    for (const int stored : {3, -1, 1, 0})
    {
        SCOPED_TRACE(stored);
        CSettingsDlg dialog;
        dialog.SetInt("CurMonitor", stored);
        dialog.SetInt("ModeWidth", 1024);
        dialog.SetInt("ModeHeight", 768);
        dialog.SetInt("ModeFormat", D3DFMT_X8R8G8B8);
        ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
        EXPECT_EQ(dialog.m_NumAdapters, 2u);
        EXPECT_EQ(dialog.m_NumMonitors, 2u);
        EXPECT_EQ(dialog.GetInt("CurMonitor"), stored == 1 ? 1 : 0);
        // The remembered index is searched in the entry "CurMonitor" named
        // while enumerating: an entry not filled yet, or none, finds 0.
        const UINT first = stored == 0 ? 1u : 0u;
        // For a stored 1, adapter 0 is handled while entry 1 is still empty and gets 0; adapter 1
        // then finds 1024x768 at index 1. For a stored 0, both adapters search entry 0, which
        // holds the mode at index 1.
        const UINT second = (stored == 0 || stored == 1) ? 1u : 0u;
        EXPECT_EQ(dialog.m_Adapters[0].Devices[0].CurrentMode, first);
        EXPECT_EQ(dialog.m_Adapters[1].Devices[0].CurrentMode, second);
        // Monitor names come from the monitor devices.
        EXPECT_STREQ(dialog.m_Monitors[0].DisplayName, "A");
        EXPECT_STREQ(dialog.m_Monitors[1].DisplayName, "B");
        EXPECT_EQ(dialog.m_Monitors[1].AdapterIndex, -1);
    }
}

TEST_F(SettingsDialogTest, ModeIndexSearchStaysInsideTheTables)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024, {Mode(1280, 1024), Mode(1024, 768)})});
    CSettingsDlg dialog;
    ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
    // The listed mode has 60 Hz. It must still be found, since modes that differ in refresh rate
    // share one entry.
    const D3DDISPLAYMODE wanted = Mode(1024, 768, 85);
    EXPECT_EQ(dialog.FindVideoModeIndex(0, wanted), 1u);
    // One monitor is filled in, so 1 already names an empty entry, and the larger and negative
    // numbers lie outside the table. The answer is 0, the same as for an unknown mode, so a caller
    // cannot tell 0 from "not found".
    for (const int monitor : {-1, -1000, 1, 9, 10, 1 << 30})
        EXPECT_EQ(dialog.FindVideoModeIndex(monitor, wanted), 0u) << monitor;
    EXPECT_EQ(dialog.FindVideoModeIndex(0, Mode(1024, 768, 60, D3DFMT_R5G6B5)), 0u);
}

TEST_F(SettingsDialogTest, AtMostNineAdaptersAreTaken)
{
    // Eleven usable adapters, two more than the dialog takes; the surplus must be left out without
    // making the enumeration fail.
    std::vector<MadeUpAdapter> adapters(11, Adapter(Current().wrapper, 1024, 768));
    SetAdapters(adapters);
    CSettingsDlg dialog;
    ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
    EXPECT_EQ(dialog.m_NumAdapters, 9u);
    EXPECT_EQ(dialog.m_NumMonitors, 9u);
}

TEST_F(SettingsDialogTest, RefusedOrDepthlessFormatsListNoModeAndNoAdapterFails)
{
    // The adapter offers both formats. When ConfirmDevice refuses the first one, the 800x600 mode
    // of the second does not step in, because the second is considered only if the first has no
    // modes at all.
    const std::vector<D3DDISPLAYMODE> modes = {Mode(1024, 768), Mode(800, 600, 60, D3DFMT_R5G6B5)};
    {
        SCOPED_TRACE("refused by ConfirmDevice");
        SetAdapters({Adapter(Current().wrapper, 1024, 768, modes)});
        RefusingDialog dialog(D3DFMT_X8R8G8B8);
        EXPECT_EQ(dialog.EnumerateAdaptersAndSendPing(), E_FAIL);
        EXPECT_EQ(dialog.m_NumAdapters, 0u);
        EXPECT_EQ(dialog.m_NumMonitors, 0u);
    }
    {
        SCOPED_TRACE("no depth format");
        // A display format is usable only with a depth buffer, so refusing these candidates leaves
        // the adapter without a mode. The refusals stay in the wrapper, and the block after next
        // relies on them to be without an adapter too.
        for (D3DFORMAT depth : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16})
            Current().wrapper->RefuseFormat(depth);
        CSettingsDlg dialog;
        dialog.SetInt("CurMonitor", 5);
        EXPECT_EQ(dialog.EnumerateAdaptersAndSendPing(), E_FAIL);
        EXPECT_EQ(dialog.m_NumAdapters, 0u);
        // Nothing is brought into range without an adapter.
        EXPECT_EQ(dialog.GetInt("CurMonitor"), 5);
    }
    {
        SCOPED_TRACE("no adapter, hits switched on");
        // Removes the switch that SetUp wrote, so hits would be allowed here. That no client
        // exists, no id is created and the count stays 3 shows that usage reporting waits for a
        // successful enumeration.
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kMakerKey, "DisableAnalytics");
        m_Machine->SetString(kMakerKey, "AnalyticsHost", "127.0.0.1:9");
        m_Machine->SetString(kMakerKey, "SessionCount", "3");
        CSettingsDlg dialog;
        EXPECT_EQ(dialog.EnumerateAdaptersAndSendPing(), E_FAIL);
        EXPECT_EQ(SettingsUsageClient(), nullptr);
        std::string id, count;
        EXPECT_FALSE(m_Machine->GetString(kMakerKey, "ClientGuid", id));
        m_Machine->GetString(kMakerKey, "SessionCount", count);
        EXPECT_EQ(count, "3");
        m_Machine->SetString(kMakerKey, "DisableAnalytics", "");
    }
    {
        SCOPED_TRACE("no Direct3D");
        // CreateWrapped now returns null, and the dialog must report the same failure as for a
        // machine without a usable adapter.
        Current().noDirect3D = true;
        CSettingsDlg dialog;
        EXPECT_EQ(dialog.EnumerateAdaptersAndSendPing(), E_FAIL);
        EXPECT_EQ(dialog.m_NumAdapters, 0u);
    }
}

TEST_F(SettingsDialogTest, DepthFormatIsTheFirstCandidateThatPasses)
{
    SetAdapters({Adapter(Current().wrapper, 1024, 768)});
    Current().wrapper->RefuseFormat(D3DFMT_D32);
    Current().wrapper->RefuseFormat(D3DFMT_D24X8);
    // Leaves just the checks made by the search below in the record.
    Current().wrapper->ClearRecords();
    D3DFORMAT found = D3DFMT_UNKNOWN;
    ASSERT_TRUE(FindDepthStencilFormat(Current().wrapper, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, found));
    EXPECT_EQ(found, D3DFMT_D24S8);
    std::vector<DWORD> asked;
    // Argument 5, counted from zero, is the format being tested in IDirect3D9::CheckDeviceFormat.
    for (const RecordedCall& call : Current().wrapper->Checks())
        if (call.name == "CheckDeviceFormat")
            asked.push_back(call.args[5]);
    // The search ends at the first accepted format: D32 and D24X8 are refused, D24S8 passes, and
    // the two candidates behind it are not asked about.
    EXPECT_EQ(asked, (std::vector<DWORD>{D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8}));
}

// --- Monitor names and video memory ------------------------------------------------------

TEST(MonitorFriendlyNameTest, MatchesTheInstanceOfTheHardwareId)
{
    // The reported length and the array are set independently, so that the cases can make them
    // disagree.
    auto record = [](const wchar_t* instance, DWORD length, const std::string& name, bool present = true) {
        WmiMonitorRecord r;
        r.InstanceName = instance;
        r.UserFriendlyNameLength = length;
        r.HasUserFriendlyName = present;
        for (char c : name)
            r.UserFriendlyName.push_back(static_cast<unsigned char>(c));
        return r;
    };
    // The part between the first two backslashes, ABC1234, is what has to reappear in the same
    // place of the instance name.
    const std::wstring id = L"MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";
    const std::string longName(80, 'x');
    struct Case
    {
        const char* name;
        std::vector<WmiMonitorRecord> records;
        std::string expected;
    };
    // The name ends at whichever comes first: the reported length, the end of the array, a zero
    // character or 63 characters. A reported length of 40 with five characters gives "Short", and
    // "Desk", zero, "top" gives "Desk".
    const Case cases[] = {
        {"match", {record(L"DISPLAY\\XYZ0001\\4&1_0", 5, "Other"), record(L"DISPLAY\\ABC1234\\5&2_0", 7, "Studio7")},
         "Studio7"},
        {"up to the first zero", {record(L"DISPLAY\\ABC1234\\5&2_0", 9, std::string("Desk\0top", 8))}, "Desk"},
        {"at most 63", {record(L"DISPLAY\\ABC1234\\5&2_0", 80, longName)}, std::string(63, 'x')},
        {"length 0", {record(L"DISPLAY\\ABC1234\\5&2_0", 0, "Hidden")}, ""},
        {"no array", {record(L"DISPLAY\\ABC1234\\5&2_0", 6, "", false)}, ""},
        {"length beyond the array", {record(L"DISPLAY\\ABC1234\\5&2_0", 40, "Short")}, "Short"},
        {"case counts", {record(L"DISPLAY\\abc1234\\5&2_0", 5, "Lower")}, ""},
        {"later match wins",
         {record(L"DISPLAY\\ABC1234\\5&2_0", 5, "First"), record(L"DISPLAY\\ABC1234\\5&3_0", 6, "Second")},
         "Second"},
        {"no instance", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchMonitorFriendlyName(id, c.records), c.expected) << c.name;
    // The function returns the middle segment, or an empty string when there is no backslash to
    // delimit one.
    EXPECT_EQ(SplitInstanceName(L"DISPLAY\\GSM5B7F\\4&2b0b&0_UID"), L"GSM5B7F");
    EXPECT_EQ(SplitInstanceName(L"NOBACKSLASH"), L"");
}

TEST_F(SettingsDialogTest, EnumerationUsesTheMonitorDeviceDescriptionWithoutAFriendlyName)
{
    SetAdapters({Adapter(Current().wrapper, 1024, 768)});
    Current().monitors.begin()->second.deviceName = "Generic Test Monitor";
    // A lambda without captures converts to the hook's function pointer. This record fits the
    // monitor's hardware id but has a name of length 0, so the device description must be used.
    // TearDown puts the hook back.
    GetSettingsPlatform().queryWmiMonitors = [](std::vector<WmiMonitorRecord>& records) {
        WmiMonitorRecord record;
        record.InstanceName = L"DISPLAY\\TST0001\\1&0";
        record.UserFriendlyNameLength = 0;
        records.push_back(record);
        return true;
    };
    CSettingsDlg dialog;
    ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
    EXPECT_STREQ(dialog.m_Monitors[0].DisplayName, "Generic Test Monitor");
    // Same instance, now with a four-character name, which takes precedence over the description.
    GetSettingsPlatform().queryWmiMonitors = [](std::vector<WmiMonitorRecord>& records) {
        WmiMonitorRecord record;
        record.InstanceName = L"DISPLAY\\TST0001\\1&0";
        record.UserFriendlyNameLength = 4;
        record.HasUserFriendlyName = true;
        record.UserFriendlyName = {'T', 'S', 'T', '!'};
        records.push_back(record);
        return true;
    };
    CSettingsDlg named;
    ASSERT_EQ(named.EnumerateAdaptersAndSendPing(), S_OK);
    EXPECT_STREQ(named.m_Monitors[0].DisplayName, "TST!");
}

TEST_F(SettingsDialogTest, VideoMemoryAsksTheAdapterOfTheStoredMonitor)
{
    std::vector<MadeUpAdapter> two = {Adapter(Current().wrapper, 1024, 768), Adapter(Current().wrapper, 1280, 1024)};
    SetAdapters(two);
    HMONITOR first = Current().wrapper->Adapters()[0].Monitor;
    HMONITOR second = Current().wrapper->Adapters()[1].Monitor;
    Current().wmiMemory = 512u << 20;
    // GetVideoMemorySize reads the monitor number from the registry itself; no dialog is involved.
    Store("CurMonitor", "2: 1");
    EXPECT_EQ(GetVideoMemorySize(), 512u << 20);
    EXPECT_EQ(Current().wmiMonitorAsked, second);

    // With one adapter left, the stored 7 is out of range and the first adapter's monitor is
    // asked. SetAdapters hands out handles by position, so the first one is unchanged.
    SetAdapters({two[0]});
    Store("CurMonitor", "2: 7");
    EXPECT_EQ(GetVideoMemorySize(), 512u << 20);
    EXPECT_EQ(Current().wmiMonitorAsked, first);

    // Zero makes the WMI query fail, and the 64 MiB reported by DirectDraw become the answer. With
    // that source failing as well the size is 0, which callers have to read as unknown.
    Current().wmiMemory = 0;
    Current().directDrawAnswers = true;
    Current().directDrawMemory = 64u << 20;
    EXPECT_EQ(GetVideoMemorySize(), 64u << 20);
    Current().directDrawAnswers = false;
    EXPECT_EQ(GetVideoMemorySize(), 0u);
    Current().noDirect3D = true;
    EXPECT_EQ(GetVideoMemorySize(), 0u);
}

// --- Defaults, load and save -------------------------------------------------------------

TEST(SettingsDefaultsTest, FollowTheFirstAdapter)
{
    // Input is vendor id, vertex or pixel shader version, video memory in MiB and the width limit;
    // mib is compared at its exact thresholds below.
    struct Case
    {
        DWORD vendor, shader, mib, width;
        AdapterDefaults expected;
    };
    const DWORD v20 = 0x0200, v14 = 0x0104, v13 = 0x0103, v30 = 0x0300;
    // The rows sit on both sides of the limits. For the first vendor 64, 128 and 256 MiB give
    // quality 1, 2 and 3, and 4 needs more than 256 together with shader 3.0. Below 16 MiB the
    // mode format drops from 22 to 23, whatever the vendor: 15 gives 23 and 16 gives 22.
    const Case cases[] = {
        {0x10DE, v20, 256, 8192, {3, 1, 1024, 768, 22}},
        {0x10DE, v20, 257, 4096, {3, 1, 1024, 768, 22}},
        {0x10DE, v30, 257, 8192, {4, 1, 1024, 768, 22}},
        {0x10DE, v20, 128, 8192, {2, 0, 1024, 768, 22}},
        {0x10DE, v20, 64, 8192, {1, 0, 1024, 768, 22}},
        {0x10DE, v20, 15, 8192, {1, 0, 1024, 768, 23}},
        {0x10DE, v20, 16, 8192, {1, 0, 1024, 768, 22}},
        {0x1002, v14, 512, 8192, {1, 0, 800, 600, 22}},
        {0x8086, v30, 512, 8192, {1, 0, 800, 600, 22}},
        {0x1002, v13, 512, 8192, {0, 0, 800, 600, 22}},
        {0x8086, v30, 64, 8192, {0, 0, 800, 600, 22}},
        {0x8086, v30, 15, 8192, {0, 0, 800, 600, 23}},
        // No Direct3D: everything zero.
        {0, 0, 0, 0, {0, 0, 800, 600, 23}},
        {0, 0, 16, 0, {0, 0, 800, 600, 22}},
    };
    for (const Case& c : cases)
    {
        // A pure calculation from its four arguments, so this test needs neither the fixture nor a
        // registry redirection.
        const AdapterDefaults got = ComputeAdapterDefaults(c.vendor, c.shader, c.mib, c.width);
        const std::string trace = std::to_string(c.vendor) + "/" + std::to_string(c.shader) + "/" +
                                  std::to_string(c.mib) + "/" + std::to_string(c.width);
        EXPECT_EQ(got.GraphicsQuality, c.expected.GraphicsQuality) << trace;
        EXPECT_EQ(got.UseDesktopRes, c.expected.UseDesktopRes) << trace;
        EXPECT_EQ(got.ModeWidth, c.expected.ModeWidth) << trace;
        EXPECT_EQ(got.ModeHeight, c.expected.ModeHeight) << trace;
        EXPECT_EQ(got.ModeFormat, c.expected.ModeFormat) << trace;
    }
}

TEST_F(SettingsDialogTest, LanguageCodeNeedsTheExactStoredText)
{
    // The comparison covers the type prefix and is exact: capitals, a trailing blank or a bare
    // "de" lead to English, as does a value that does not exist.
    const std::pair<const char*, const char*> cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: DE", "en"}, {"de", "en"}, {"3: de ", "en"}, {nullptr, "en"}};
    for (const auto& c : cases)
    {
        if (c.first)
            Store("Language", c.first);
        else
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, "Language");
        EXPECT_EQ(GetLanguageCode(), c.second) << (c.first ? c.first : "missing");
    }
}

TEST_F(SettingsDialogTest, OkOnAFreshKeyStoresEveryDefaultAndKeepsForeignValues)
{
    // The key is fresh apart from the values stored here, which the dialog has to carry through
    // load and save unchanged.
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    Store("Language", "3: de");
    Store("PlayList", "C:\\music\\a.ogg\n");
    Store("AppPath", "C:\\Program Files\\Thornwick");
    Store("Foreign", "not in tree form");
    // Stored as type 1, not as an integer. GetInt therefore reports 0, but the value exists, so no
    // default replaces it and it is written back in its original form.
    Store("GraphicsQuality", "1: 3.000000");
    // Must exist before OK is pressed, since the reload message goes to a window that is already
    // there.
    ShowPlayerWindow();
    CSettingsDlg& dialog = Open();
    EXPECT_EQ(dialog.GetInt("GraphicsQuality"), 0);
    Command(IDOK, BN_CLICKED);
    // The reload message is posted, so the player window has counted nothing until the queue is
    // drained.
    Pump();
    EXPECT_TRUE(dialog.HasEnded());
    EXPECT_EQ(Current().reloadsReceived, 1);
    // ModeFormat is 23 because SetUp leaves the made-up video memory at 0, which is below the 16
    // MiB that the 32-bit default needs.
    const std::pair<const char*, const char*> expected[] = {
        {"EnableMultiMonitorMode", "2: 1"}, {"ShowBlackScreens", "2: 1"}, {"ShowFPS", "2: 0"},
        {"GammaControl", "2: 50"},          {"DisableOnMouseActivate", "2: 1"}, {"DisableSound", "2: 0"},
        {"DisableMusic", "2: 0"},           {"MonitorAspectRatio", "2: 4"},     {"WidescreenMode", "2: 0"},
        {"UseDesktopRes", "2: 0"},          {"ModeWidth", "2: 1024"},           {"ModeHeight", "2: 768"},
        {"ModeFormat", "2: 23"},            {"MusicVolumePercentage", "2: 50"}, {"SoundsVolumePercentage", "2: 80"},
        {"CameraRockingPercentage", "2: 100"},
        // Not touched by the dialog: written back as they were.
        {"GraphicsQuality", "1: 3.000000"}, {"Language", "3: de"},
        {"PlayList", "C:\\music\\a.ogg\n"}, {"AppPath", "C:\\Program Files\\Thornwick"},
        {"Foreign", "not in tree form"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Stored(e.first), e.second) << e.first;
    // Values without a default stay unwritten while nothing sets them.
    EXPECT_EQ(Stored("CurMonitor"), "<missing>");
    EXPECT_EQ(Stored("EnableAntialiasing"), "<missing>");
    EXPECT_EQ(Stored("UseDesktopRes0"), "<missing>");
    EXPECT_TRUE(Current().boxes.empty());
}

TEST_F(SettingsDialogTest, StoredValuesWinOverTheDefaults)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    StoreInt("GammaControl", 20);
    // Stored without a height on purpose. Defaults are filled in value by value, so the width
    // stays 1280 while the height becomes the default 768, although the two do not form a listed
    // mode.
    StoreInt("ModeWidth", 1280);
    StoreInt("GraphicsQuality", 4);
    CSettingsDlg& dialog = Open();
    EXPECT_EQ(dialog.GetInt("GammaControl"), 20);
    EXPECT_EQ(dialog.GetInt("ModeWidth"), 1280);
    EXPECT_EQ(dialog.GetInt("GraphicsQuality"), 4);
    EXPECT_EQ(dialog.GetInt("ModeHeight"), 768);
    EXPECT_EQ(Text(IDC_QUALITY_TEXT), "Graphics quality: Maximal");
}

TEST_F(SettingsDialogTest, FailedSaveShowsTheRegistryErrorAndStillNotifiesAndCloses)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    // SaveOrFail now returns false without writing, as on a machine where the user lacks the
    // rights.
    Current().failSave = true;
    ShowPlayerWindow();
    CSettingsDlg& dialog = Open();
    Command(IDOK, BN_CLICKED);
    Pump();
    // The failure is shown once and changes nothing else: the player is still told to reload and
    // the dialog still ends with result 0.
    ASSERT_EQ(Current().boxes.size(), 1u);
    EXPECT_EQ(Current().boxes[0], "Error!|Error writing to the system registry. Please NOTE: You need to have "
                                  "sufficient administrative rights to run this program successfully.|" +
                                      std::to_string(MB_ICONERROR | MB_OK));
    EXPECT_EQ(Current().reloadsReceived, 1);
    EXPECT_TRUE(dialog.HasEnded());
    EXPECT_EQ(dialog.EndResult(), 0);
}

TEST_F(SettingsDialogTest, CancelAndCloseLeaveTheKeyUntouchedAndPostNothing)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    ShowPlayerWindow();
    // The window's close box has to behave like Cancel. The second round opens a new dialog, which
    // replaces the first.
    for (const bool close : {false, true})
    {
        CSettingsDlg& dialog = Open();
        // Changes the dialog's own copy of the settings. Neither way out may carry it into the
        // registry.
        dialog.SetInt("GammaControl", 77);
        if (close)
            SendMessageA(dialog.m_hWnd, WM_CLOSE, 0, 0);
        else
            Command(IDCANCEL, BN_CLICKED);
        Pump();
        EXPECT_TRUE(dialog.HasEnded());
        EXPECT_EQ(Stored("GammaControl"), "<missing>");
        EXPECT_EQ(Current().reloadsReceived, 0);
    }
}

// --- Opening -------------------------------------------------------------------------------

TEST_F(SettingsDialogTest, FreshKeyOpensInTheFirstState)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    // Adds gamma support to the adapter that SetAdapters has just set up. Going to the wrapper
    // directly keeps the monitor handle, which is already part of the copied adapter. Without the
    // capability the gamma slider could be disabled.
    Current().wrapper->SetAdapters({[&] {
        MadeUpAdapter a = Current().wrapper->Adapters()[0];
        a.Caps.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
        return a;
    }()});
    Open();
    // The box shows the opposite of the stored value: DisableOnMouseActivate defaults to 1, so the
    // box is clear.
    EXPECT_EQ(Checked(IDC_EXIT_ON_MOUSE), BST_UNCHECKED);
    EXPECT_EQ(Checked(IDC_ENABLE_SOUNDS), BST_CHECKED);
    EXPECT_EQ(Checked(IDC_ENABLE_MUSIC), BST_CHECKED);
    EXPECT_EQ(Text(IDC_SOUNDS_TEXT), "Sounds volume: 80%");
    EXPECT_EQ(Text(IDC_MUSIC_TEXT), "Music volume: 50%");
    EXPECT_EQ(Text(IDC_ROCKING_TEXT), "Camera rocking: 100%");
    // The middle of the slider is neutral: position 50 reads 1.00, and the end at 100 reads 1.50.
    EXPECT_EQ(Text(IDC_GAMMA_TEXT), "Gamma control: 1.00");
    EXPECT_EQ(SendMessageA(Item(IDC_GAMMA), TBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(SendMessageA(Item(IDC_SOUNDS_VOLUME), TBM_GETPOS, 0, 0), 80);
    EXPECT_EQ(SendMessageA(Item(IDC_MUSIC_VOLUME), TBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(SendMessageA(Item(IDC_QUALITY), TBM_GETRANGEMAX, 0, 0), 4);
    EXPECT_TRUE(Enabled(IDC_GAMMA));
    EXPECT_EQ(Checked(IDC_PLAY_MY_MUSIC), BST_UNCHECKED);
    EXPECT_FALSE(Enabled(IDC_EDIT_PLAYLIST));
    EXPECT_TRUE(Enabled(IDC_PLAY_MY_MUSIC));
    EXPECT_EQ(Checked(IDC_RUN_AT_STARTUP), BST_UNCHECKED);
    EXPECT_EQ(Text(0), "Thornwick 3D Screensaver 1.0 Configuration");
    // One monitor: no choice of monitor.
    EXPECT_FALSE(Enabled(IDC_MONITOR));
    EXPECT_FALSE(Enabled(IDC_BLANK_SCREENS));
    EXPECT_EQ(Items(IDC_MONITOR).size(), 1u);
    EXPECT_EQ(Selected(IDC_MONITOR), 0);
    // Aspect ratios in their order, Autodetect chosen.
    const auto ratios = Items(IDC_ASPECT_RATIO);
    // The list position is not the stored number. Item 4 stands for ratio 5 and item 5 for ratio
    // 4, Autodetect, so the default 4 selects the last item. Code has to go through the item data.
    ASSERT_EQ(ratios.size(), 6u);
    EXPECT_EQ(ratios[0].first, "5:4 (most LCDs 17-19\")");
    EXPECT_EQ(ratios[4].second, 5);
    EXPECT_EQ(ratios[5].second, 4);
    EXPECT_EQ(Selected(IDC_ASPECT_RATIO), 5);
}

TEST_F(SettingsDialogTest, WidescreenEmulationFollowsTheRatioAndTheDesktop)
{
    struct Case
    {
        int ratio;
        UINT width, height;
        bool enabled;
    };
    // Ratio 4 measures the desktop: 1920x1080 (1.78) and 1680x1050 (1.6) are wide and switch the
    // box off, 1280x1024 (1.25) and 1600x1200 (1.33) leave it on. The other ratios decide by
    // themselves, so 0 enables it even on a wide desktop.
    const Case cases[] = {{4, 1920, 1080, false}, {4, 1680, 1050, false}, {4, 1280, 1024, true},
                          {4, 1600, 1200, true},  {0, 1920, 1080, true},  {1, 1920, 1080, true},
                          {2, 1280, 1024, false}, {3, 1280, 1024, false}, {5, 1280, 1024, false}};
    for (const Case& c : cases)
    {
        SetAdapters({Adapter(Current().wrapper, c.width, c.height)});
        StoreInt("MonitorAspectRatio", c.ratio);
        StoreInt("WidescreenMode", 1);
        Open();
        EXPECT_EQ(Enabled(IDC_WIDESCREEN), c.enabled) << c.ratio << " " << c.width << "x" << c.height;
        // A disabled box keeps its tick, so the stored choice is not lost while the ratio makes it
        // irrelevant.
        EXPECT_EQ(Checked(IDC_WIDESCREEN), BST_CHECKED);
    }
    // Autodetect without any adapter: nothing to measure, the box stays off.
    Current().noDirect3D = true;
    StoreInt("MonitorAspectRatio", 4);
    // Without an adapter the number is not brought into range, so opening the dialog has to cope
    // with a negative monitor while its tables are empty.
    StoreInt("CurMonitor", -3);
    Open();
    EXPECT_FALSE(Enabled(IDC_WIDESCREEN));
    EXPECT_EQ(Items(IDC_VIDEO_MODE).size(), 0u);
    EXPECT_EQ(Items(IDC_MONITOR).size(), 0u);
    EXPECT_FALSE(Enabled(IDC_GAMMA));
    EXPECT_FALSE(Enabled(IDC_ANTIALIASING));
}

TEST_F(SettingsDialogTest, StoredValuesSetTheControls)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    StoreInt("DisableMusic", 1);
    // The playlist is chosen but music is off. The tick must show, while the box and its edit
    // button are disabled.
    StoreInt("UsePlaylist", 1);
    StoreInt("GammaControl", 150);
    StoreInt("DisableSound", 1);
    StoreInt("DisableOnMouseActivate", 0);
    StoreInt("MonitorAspectRatio", 5);
    StoreInt("GraphicsQuality", 9);
    CSettingsDlg& dialog = Open();
    EXPECT_EQ(Checked(IDC_PLAY_MY_MUSIC), BST_CHECKED);
    EXPECT_FALSE(Enabled(IDC_PLAY_MY_MUSIC));
    EXPECT_FALSE(Enabled(IDC_EDIT_PLAYLIST));
    EXPECT_FALSE(Enabled(IDC_MUSIC_VOLUME));
    EXPECT_FALSE(Enabled(IDC_MUSIC_TEXT));
    EXPECT_EQ(Checked(IDC_ENABLE_MUSIC), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(Item(IDC_GAMMA), TBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(Text(IDC_GAMMA_TEXT), "Gamma control: 1.50");
    // Opening already writes the limited value into the dialog's settings: 150 was stored, the
    // slider ends at 100, and 100 is what OK would save.
    EXPECT_EQ(dialog.GetInt("GammaControl"), 100);
    EXPECT_FALSE(Enabled(IDC_SOUNDS_VOLUME));
    EXPECT_FALSE(Enabled(IDC_SOUNDS_TEXT));
    EXPECT_EQ(Checked(IDC_EXIT_ON_MOUSE), BST_CHECKED);
    // Ratio 5 sits at position 4 of the list.
    EXPECT_EQ(Selected(IDC_ASPECT_RATIO), 4);
    // A level beyond the slider shows the nearest level's name.
    EXPECT_EQ(Text(IDC_QUALITY_TEXT), "Graphics quality: Maximal");
    EXPECT_EQ(SendMessageA(Item(IDC_QUALITY), TBM_GETPOS, 0, 0), 4);

    // No item carries 7, so the list falls back to its first entry instead of showing no
    // selection.
    StoreInt("MonitorAspectRatio", 7);
    Open();
    EXPECT_EQ(Selected(IDC_ASPECT_RATIO), 0);
}

TEST_F(SettingsDialogTest, StartupBoxShowsWhetherTheRunValueStartsThisPlayer)
{
    // Has to come before the Run value is written, or the test would change the start-up entries
    // of the user who runs it.
    RedirectUser();
    const std::string folder = "C:\\Program Files\\Thornwick";
    const std::string command = "\"" + folder + "\\Thornwick 3D Screensaver.exe\" /w";
    struct Case
    {
        const char* name;
        const char* appPath;
        const char* install;
        std::string held;
        bool checked;
    };
    // The box is ticked only if the stored command equals the expected one character for
    // character: another folder, different capitals or a lacking /w leave it clear. The folder
    // comes from AppPath or from the installer's entry, and without either the box stays clear.
    const Case cases[] = {
        {"same", folder.c_str(), nullptr, command, true},
        {"installer's folder", nullptr, folder.c_str(), command, true},
        {"other folder", "C:\\Other", nullptr, command, false},
        {"other case", folder.c_str(), nullptr, "\"C:\\PROGRAM FILES\\Thornwick\\Thornwick 3D Screensaver.exe\" /w",
         false},
        {"without /w", folder.c_str(), nullptr, "\"" + folder + "\\Thornwick 3D Screensaver.exe\"", false},
        {"no folder, empty value", nullptr, nullptr, "", false},
    };
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Thornwick 3D Screensaver_is1";
    for (const Case& c : cases)
    {
        // Both sources of the folder are removed first, so that a case does not inherit the folder
        // of the one before it.
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, "AppPath");
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, uninstall, "InstallLocation");
        if (c.appPath)
            Store("AppPath", c.appPath);
        if (c.install)
            m_Machine->SetString(uninstall, "InstallLocation", c.install);
        HKEY run = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr);
        // The length of a REG_SZ value includes the terminating zero, hence the extra byte.
        RegSetValueExA(run, "BrindlecorAnimatedWallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.held.c_str()),
                       static_cast<DWORD>(c.held.size() + 1));
        RegCloseKey(run);
        Open();
        EXPECT_EQ(Checked(IDC_RUN_AT_STARTUP), c.checked ? BST_CHECKED : BST_UNCHECKED) << c.name;
    }
}

// --- Fill operations -----------------------------------------------------------------------

TEST_F(SettingsDialogTest, MonitorListOfAnAdapterGroupOffersTheMultiMonitorItems)
{
    MadeUpAdapter a = Adapter(Current().wrapper, 1920, 1080);
    // The first adapter announces a group of two, which is what brings the multi-monitor items
    // into the list.
    a.Caps.NumberOfAdaptersInGroup = 2;
    MadeUpAdapter b = Adapter(Current().wrapper, 1280, 1024);
    SetAdapters({a, b});
    StoreInt("CurMonitor", 1);
    Open();
    // Plain items carry the monitor's number as item data, multi-monitor items the number plus
    // 1000. That offset is how the two kinds are told apart.
    const std::vector<std::pair<std::string, LRESULT>> expected = {
        {"A", 0}, {"B", 1}, {"Multi-monitor: A master", 1000}, {"Multi-monitor: B master", 1001}};
    EXPECT_EQ(Items(IDC_MONITOR), expected);
    // EnableMultiMonitorMode is not stored and defaults to 1. With CurMonitor 1 the item wanted is
    // the one with data 1001, at position 3.
    EXPECT_EQ(Selected(IDC_MONITOR), 3);
    EXPECT_TRUE(Enabled(IDC_MONITOR));
    EXPECT_FALSE(Enabled(IDC_BLANK_SCREENS));

    // The same monitor without the mode selects the plain "B" at position 1. Blanking the other
    // screens makes sense again, so that box is enabled.
    StoreInt("EnableMultiMonitorMode", 0);
    Open();
    EXPECT_EQ(Selected(IDC_MONITOR), 1);
    EXPECT_TRUE(Enabled(IDC_BLANK_SCREENS));

    // Without a group only the monitors themselves.
    a.Caps.NumberOfAdaptersInGroup = 1;
    SetAdapters({a, b});
    Open();
    EXPECT_EQ(Items(IDC_MONITOR).size(), 2u);
}

// Entries skip an adapter without modes: the adapter ordinal, not the entry,
// names the monitor to Direct3D, in "CurMonitor" and in the numbered values.
TEST_F(SettingsDialogTest, AnAdapterWithoutModesIsSkippedAndTheOthersKeepTheirOrdinals)
{
    const std::vector<D3DDISPLAYMODE> modes = {Mode(2560, 1440), Mode(1920, 1080)};
    // The middle adapter offers nothing but 600x400, which is below the minimum size, so it gets
    // no entry. The third adapter moves up to entry 1 but is still number 2 to Direct3D.
    SetAdapters({Adapter(Current().wrapper, 1280, 1024), Adapter(Current().wrapper, 600, 400, {Mode(600, 400)}),
                 Adapter(Current().wrapper, 1920, 1080, modes)});
    const HMONITOR third = Current().wrapper->Adapters()[2].Monitor;
    {
        CSettingsDlg dialog;
        // Number 1 is within the count of adapters, yet it names the skipped one and therefore
        // falls back to 0.
        dialog.SetInt("CurMonitor", 1);
        ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
        ASSERT_EQ(dialog.m_NumMonitors, 2u);
        EXPECT_STREQ(dialog.m_Monitors[1].DisplayName, "C");
        EXPECT_EQ(dialog.m_Monitors[1].Monitor, third);
        // The rectangle belongs to the third adapter, whose left edge is 2 * 4000.
        EXPECT_EQ(dialog.m_Monitors[1].Rect.left, 8000);
        EXPECT_EQ(dialog.m_Monitors[1].Rect.right, 8000 + 1920);
        EXPECT_EQ(dialog.GetInt("CurMonitor"), 0) << "the skipped adapter is no monitor to choose";
    }

    // The third adapter chosen: its list item, its desktop mode, its numbered values.
    StoreInt("CurMonitor", 2);
    // The suffix is the adapter's number, not its position in the list.
    StoreInt("UseDesktopRes2", 1);
    Open();
    EXPECT_EQ(Selected(IDC_MONITOR), 1);
    const std::vector<std::pair<std::string, LRESULT>> expected = {{"2560 x 1440", 0}, {"1920 x 1080", 1}};
    EXPECT_EQ(Items(IDC_VIDEO_MODE), expected);
    EXPECT_EQ(Selected(IDC_VIDEO_MODE), 1) << "the desktop mode of the third adapter";
    EXPECT_EQ(Checked(IDC_USE_DESKTOP), BST_CHECKED);

    // Switches away and back, so that the number written by the selection handler is tested and
    // not just the one loaded at the start.
    SendMessageA(Item(IDC_MONITOR), CB_SETCURSEL, 0, 0);
    Command(IDC_MONITOR, CBN_SELENDOK);
    EXPECT_EQ(m_Dialog->GetInt("CurMonitor"), 0);
    SendMessageA(Item(IDC_MONITOR), CB_SETCURSEL, 1, 0);
    Command(IDC_MONITOR, CBN_SELENDOK);
    // Clears the desktop box, so the mode picked next is stored as the monitor's own choice.
    Click(IDC_USE_DESKTOP);
    SendMessageA(Item(IDC_VIDEO_MODE), CB_SETCURSEL, 0, 0);
    Command(IDC_VIDEO_MODE, CBN_SELENDOK);
    Command(IDOK, BN_CLICKED);
    Pump();
    EXPECT_EQ(Stored("CurMonitor"), "2: 2");
    EXPECT_EQ(Stored("UseDesktopRes2"), "2: 0");
    EXPECT_EQ(Stored("ModeWidth2"), "2: 2560");
    EXPECT_EQ(Stored("ModeHeight2"), "2: 1440");
    // Entry 1 was edited, but its adapter is number 2. A value with the suffix 1 would mean that
    // the position had been used as the number.
    EXPECT_EQ(Stored("ModeWidth1"), "<missing>");
}

// The sliders show a stored value outside their range at its nearest end, and
// OK saves what they show; values without such a control are saved as read.
TEST_F(SettingsDialogTest, OutOfRangeValuesShowAndSaveAtTheNearestEndOfTheirControl)
{
    // Each row gives a stored number, the slider, the position it must show and the label that
    // goes with it. After OK the shown position is also the stored value: a rocking of 99999 is
    // saved as 100.
    const struct
    {
        const char* name;
        int stored;
        int id;
        int shown;
        const char* label;
        int labelId;
    } cases[] = {
        {"CameraRockingPercentage", 99999, IDC_ROCKING, 100, "Camera rocking: 100%", IDC_ROCKING_TEXT},
        {"SoundsVolumePercentage", 1000, IDC_SOUNDS_VOLUME, 100, "Sounds volume: 100%", IDC_SOUNDS_TEXT},
        {"GammaControl", 100000, IDC_GAMMA, 100, "Gamma control: 1.50", IDC_GAMMA_TEXT},
        {"MusicVolumePercentage", -20, IDC_MUSIC_VOLUME, 0, "Music volume: 0%", IDC_MUSIC_TEXT},
        {"GraphicsQuality", -3, IDC_QUALITY, 0, "Graphics quality: Minimal", IDC_QUALITY_TEXT},
    };
    MadeUpAdapter adapter = Adapter(Current().wrapper, 1280, 1024);
    // Four levels make positions 0 to 3, so the stored level 12 selects position 3 and is saved as
    // 3.
    adapter.NonMaskableLevels = 4;
    SetAdapters({adapter});
    for (const auto& c : cases)
        StoreInt(c.name, c.stored);
    StoreInt("AntialiasingQualityLevel", 12);
    StoreInt("ShowFPS", 99);
    StoreInt("ModeWidth", 99999);
    Open();
    for (const auto& c : cases)
    {
        EXPECT_EQ(SendMessageA(Item(c.id), TBM_GETPOS, 0, 0), c.shown) << c.name;
        EXPECT_EQ(Text(c.labelId), c.label) << c.name;
    }
    EXPECT_EQ(Selected(IDC_AA_LEVEL), 3) << "the highest of four levels";

    Command(IDOK, BN_CLICKED);
    Pump();
    for (const auto& c : cases)
        EXPECT_EQ(Stored(c.name), "2: " + std::to_string(c.shown)) << c.name;
    EXPECT_EQ(Stored("AntialiasingQualityLevel"), "2: 3");
    // ShowFPS has no control, and the odd mode width matches no list item, so both are written
    // back as they were read.
    EXPECT_EQ(Stored("ShowFPS"), "2: 99");
    EXPECT_EQ(Stored("ModeWidth"), "2: 99999");
}

TEST_F(SettingsDialogTest, VideoModeListReadsTheNumberedValuesOfTheMonitor)
{
    const std::vector<D3DDISPLAYMODE> modes = {Mode(1600, 1200), Mode(1280, 1024), Mode(1024, 768)};
    SetAdapters({Adapter(Current().wrapper, 1600, 1200, modes), Adapter(Current().wrapper, 1600, 1200, modes)});
    // The plain values ask for the desktop and 1024x768, the numbered ones for 1280x1024 without
    // the desktop. Reading the wrong set would select another item.
    StoreInt("CurMonitor", 1);
    StoreInt("UseDesktopRes", 1);
    StoreInt("ModeWidth", 1024);
    StoreInt("ModeHeight", 768);
    StoreInt("ModeFormat", 22);
    StoreInt("UseDesktopRes1", 0);
    StoreInt("ModeWidth1", 1280);
    StoreInt("ModeHeight1", 1024);
    StoreInt("ModeFormat1", 22);
    Open();
    const std::vector<std::pair<std::string, LRESULT>> expected = {
        {"1600 x 1200", 0}, {"1280 x 1024", 1}, {"1024 x 768", 2}};
    EXPECT_EQ(Items(IDC_VIDEO_MODE), expected);
    EXPECT_EQ(Selected(IDC_VIDEO_MODE), 1);
    EXPECT_EQ(Checked(IDC_USE_DESKTOP), BST_UNCHECKED);
    EXPECT_TRUE(Enabled(IDC_VIDEO_MODE));

    // Without numbered values monitor 1 reads the plain ones: the desktop.
    for (const char* name : {"UseDesktopRes1", "ModeWidth1", "ModeHeight1", "ModeFormat1"})
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, name);
    Open();
    // The plain UseDesktopRes is 1, so the desktop's 1600x1200 at position 0 is shown and the list
    // is locked. Once that value is 0 the plain mode, 1024x768 at position 2, comes through.
    EXPECT_EQ(Selected(IDC_VIDEO_MODE), 0);
    EXPECT_EQ(Checked(IDC_USE_DESKTOP), BST_CHECKED);
    EXPECT_FALSE(Enabled(IDC_VIDEO_MODE));
    StoreInt("UseDesktopRes", 0);
    Open();
    EXPECT_EQ(Selected(IDC_VIDEO_MODE), 2);
}

TEST_F(SettingsDialogTest, AntialiasingListShowsEveryLevelInOrder)
{
    // Sixteen levels reveal a list sorted as text, where "10" would come before "2". Zero levels
    // stand for an adapter without antialiasing.
    for (const int levels : {8, 16, 0})
    {
        MadeUpAdapter a = Adapter(Current().wrapper, 1280, 1024);
        a.NonMaskableLevels = levels;
        SetAdapters({a});
        StoreInt("EnableAntialiasing", 1);
        StoreInt("AntialiasingQualityLevel", 1);
        Open();
        const auto items = Items(IDC_AA_LEVEL);
        ASSERT_EQ(items.size(), static_cast<size_t>(levels));
        // Labels count from 1 but the stored level counts from 0, so a stored 1 selects the item
        // labelled "2".
        for (int k = 0; k < levels; ++k)
            EXPECT_EQ(items[static_cast<size_t>(k)].first, std::to_string(k + 1));
        EXPECT_EQ(Enabled(IDC_ANTIALIASING), levels != 0);
        EXPECT_EQ(Enabled(IDC_AA_LEVEL), levels != 0);
        if (levels)
        {
            EXPECT_EQ(Selected(IDC_AA_LEVEL), 1);
            EXPECT_EQ(Checked(IDC_ANTIALIASING), BST_CHECKED);
        }
    }
}

// --- Pictures and the usage hit ------------------------------------------------------------

TEST_F(SettingsDialogTest, PicturesInThreeLanguages)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024, {Mode(1280, 1024), Mode(1024, 768)})});
    for (const char* language : {"en", "de", "ru"})
    {
        // The language is read when a dialog is opened, so it is stored before each Open.
        Store("Language", std::string("3: ") + language);
        Open();
        if (std::string(language) == "de")
        {
            EXPECT_EQ(Text(IDC_ENABLE_MUSIC), "Musik aktivieren");
            // 0x96 is the en dash in Windows code page 1252, the encoding in which the ANSI call
            // returns the title.
            EXPECT_EQ(Text(0), "Thornwick 3D Screensaver 1.0 \x96 Konfiguration");
        }
        // The test checks that a picture could be written, not what it shows; the files are meant
        // to be looked at.
        EXPECT_TRUE(SaveWindowPicture(m_Dialog->m_hWnd, PicturePath(std::string("SettingsDialog-") + language + ".bmp")));
    }
}

namespace
{
// The machine's own HKLM for one test: WinINet finds the test CA that the
// run trusts only there. Puts back the values it changes.
class RealMachineKey
{
public:
    // A null target lifts the redirection that SetUp put on HKLM. From here on the registry calls
    // of the test and of the dialog reach the real key.
    RealMachineKey() { RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr); }
    ~RealMachineKey()
    {
        Set(kMakerKey, "AnalyticsHost", "127.0.0.1:9");
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, "Language");
    }
    void Set(const char* key, const char* name, const std::string& text)
    {
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
    std::string Get(const char* key, const char* name)
    {
        char text[256] = {};
        // One byte less than the buffer, which starts zeroed. The text therefore stays terminated,
        // and a value that cannot be read comes back empty.
        DWORD size = sizeof(text) - 1;
        RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text, &size);
        return text;
    }
};
} // namespace

TEST_F(SettingsDialogTest, PingSendsThePageViewWithTheMonitorTable)
{
    // The test needs a collector running beside it; port 0 means there is none, and the test is
    // skipped instead of failing.
    const int port = UsageCollector::Port("https");
    if (port == 0)
        GTEST_SKIP() << "no usage collector in " << UsageCollector::Folder();
    SetAdapters({Adapter(Current().wrapper, 1920, 1080), Adapter(Current().wrapper, 1280, 1024)});
    std::string id;
    {
        // The block holds the real key open until no request is under way, because the secure
        // connection needs it. Hits are collected only after the block.
        RealMachineKey machine;
        machine.Set(kProductKey, "Language", "3: ru");
        machine.Set(kMakerKey, "AnalyticsHost", "localhost:" + std::to_string(port));
        machine.Set(kMakerKey, "SessionCount", "41");
        // An id of this run's own: the collector keeps the hits of every
        // program of the run, and earlier ones were sent under the stored id.
        const std::string ownId = Telemetry::FormatGuid();
        machine.Set(kMakerKey, "ClientGuid", ownId);
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kMakerKey, "DisableAnalytics");
        {
            // The dialog is destroyed before the checks: the usage client does not belong to it
            // and must still exist afterwards.
            CSettingsDlg dialog;
            ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
        }
        ASSERT_NE(SettingsUsageClient(), nullptr);
        id = machine.Get(kMakerKey, "ClientGuid");
        // An id that is already stored is kept, while the session count goes up by one for this
        // run, from 41 to 42.
        EXPECT_EQ(id, ownId);
        EXPECT_EQ(machine.Get(kMakerKey, "SessionCount"), "42");
        ASSERT_EQ(id.size(), 36u);
        // Ends the client while the real key is still in place, so that its last hit can be sent.
        SettingsUsageClient().reset();
        // Waits at most ten seconds for the requests to finish. The subtraction is unsigned and
        // stays correct if the tick count wraps around in between.
        const DWORD start = GetTickCount();
        while (CHttpClient::LiveRequests() != 0 && GetTickCount() - start < 10000)
            Sleep(10);
    }
    // Filters by this run's id. The trailing ampersand marks the end of the id within the request
    // line.
    const auto hits = UsageCollector::WaitForRequests("cid=" + id + "&", 3);
    ASSERT_EQ(hits.size(), 3u);
    std::string page;
    bool ended = false;
    // The hits are told apart by event name, so the order in which they arrive does not matter.
    for (const auto& hit : hits)
    {
        if (hit.line.find("&en=page_view&") != std::string::npos)
            page = hit.line;
        ended = ended || hit.line.find("&en=end&") != std::string::npos;
    }
    ASSERT_FALSE(page.empty());
    EXPECT_TRUE(ended);
    // The sr field describes the real screen and is taken from Windows, whereas the screen_size
    // fields come from the made-up adapters.
    const std::string size = std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                             std::to_string(GetSystemMetrics(SM_CYSCREEN));
    // The parts are looked for one by one, so the order of the parameters is left open. The count
    // of 42 must match the one stored above.
    for (const std::string& part :
         {std::string("dl=Thornwick%2FSettings"), std::string("&sr=") + size, std::string("&ul=ru"),
          std::string("&up.language=ru"), std::string("&upn.screen_count=2"),
          std::string("&up.screen_size=1920x1080"), std::string("&up.screen_size2=1280x1024"),
          std::string("&sct=42&")})
        EXPECT_NE(page.find(part), std::string::npos) << part << " in " << page;
}

TEST_F(SettingsDialogTest, SwitchedOffPingSendsNothingAndTouchesNothing)
{
    SetAdapters({Adapter(Current().wrapper, 1280, 1024)});
    // Stored beforehand, so that an unwanted increase would show as 8. SetUp has already switched
    // the hits off.
    m_Machine->SetString(kMakerKey, "SessionCount", "7");
    CSettingsDlg dialog;
    // The enumeration itself must succeed; with the failure path ruled out, the switch is what
    // keeps the client from being created.
    ASSERT_EQ(dialog.EnumerateAdaptersAndSendPing(), S_OK);
    EXPECT_EQ(SettingsUsageClient(), nullptr);
    std::string id, count;
    EXPECT_FALSE(m_Machine->GetString(kMakerKey, "ClientGuid", id));
    m_Machine->GetString(kMakerKey, "SessionCount", count);
    EXPECT_EQ(count, "7");
}
