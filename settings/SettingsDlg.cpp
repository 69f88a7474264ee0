// The settings dialog: its message map, its opening, OK and Cancel, and the
// settings model (defaults from the first adapter, load and save).
#include "SettingsDlg.h"

#include "PlayerWindows.h"
#include "SettingsMessageBox.h"
#include "SettingsPlatform.h"
#include "SettingsResources.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/SettingRanges.h"
#include "Engine/Utils/Translation.h"

#include <commctrl.h>

#include <algorithm>

// LoadSettings, StartupCommand and GetLanguageCode read this key under HKEY_LOCAL_MACHINE.
const char* const kSettingsProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";
// More than a display text: StartupCommand builds the executable's file name and the uninstall key
// from it, so a change here must match the installed program.
const char* const kSettingsProductName = "Thornwick 3D Screensaver";
const char* const kStartupRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// OnRunAtStartup writes this value and HeldStartupCommand reads it; under a changed name, an entry
// written earlier would no longer be found.
const char* const kStartupRunValue = "BrindlecorAnimatedWallpaper";

namespace
{
const char* const kTextBlock = "Screensaver Settings Dialog";
const char* const kProductVersion = "1.0";
const char* const kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Indexed by the "GraphicsQuality" setting, 0 to 4. The names are English and are translated when
// a label is built.
const char* const kQualityNames[] = {"Minimal", "Low", "Middle", "High", "Maximal"};

// printf formatting of a translated format into the dialog's 2048-character buffer.
template <class... Args> std::string FormatLabel(const char* english, Args... args)
{
    // snprintf cuts a longer text to 2047 characters and always terminates it.
    char buffer[2048];
    const std::string format = TranslateString(english);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The format comes from the translation, so the compiler cannot check it and its warnings are
    // turned off around this call. A translated text must keep the same conversions, in the same
    // order, as the English one.
    snprintf(buffer, sizeof(buffer), format.c_str(), args...);
#pragma GCC diagnostic pop
    return buffer;
}

// The text starts empty and the result of the read is not examined, so callers test for an empty
// string.
std::string ReadMachineString(const std::string& subKey, const char* valueName)
{
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, subKey.c_str(), valueName, text, true);
    return text;
}

// The slider's range is the one the player holds the value to.
void SetSlider(HWND slider, const char* setting, int position)
{
    // The setting must have an entry in the range table, because the result is used without a
    // test. MAKELPARAM packs both ends into 16 bits each.
    const SettingRange* range = FindSettingRange(setting);
    // The range is set before the position, because a trackbar holds a position to the range it
    // has at that moment.
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(range->Low, range->High));
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
}
} // namespace

// --- Texts shared with the controls ------------------------------------------------

std::string GammaLabel(int value)
{
    // Maps the slider position to a factor: 0 gives 0.50, 50 gives 1.00 and 100 gives 1.50.
    const float gamma = static_cast<float>(value) / 100.0f + 0.5f;
    return FormatLabel("Gamma control: %.2f", static_cast<double>(gamma));
}

// A stored level outside 0..4 shows the name of the nearest level, as the slider does.
std::string QualityLabel(int value)
{
    // A stored 7 becomes 4 and shows "Maximal"; -1 becomes 0 and shows "Minimal". Without the
    // limits the index would leave the name array.
    const int level = std::min(4, std::max(0, value));
    return FormatLabel("Graphics quality: %s", TranslateString(kQualityNames[level]).c_str());
}

// The format must take exactly one int and write its percent sign as two, as in "Sounds volume:
// %.01i%%", which turns 80 into "80%".
std::string PercentLabel(const char* english, int value)
{
    return FormatLabel(english, value);
}

std::string StartupCommand()
{
    std::string folder = ReadMachineString(kSettingsProductKey, "AppPath");
    // The product's own "AppPath" goes first; the uninstall entry is asked only when that is
    // empty. The "_is1" ending is the one Inno Setup adds to its uninstall keys.
    if (folder.empty())
        folder = ReadMachineString(std::string(kUninstallKey) + kSettingsProductName + "_is1", "InstallLocation");
    if (folder.empty())
        return std::string();
    // The path is quoted because the file name contains spaces; the switch stays outside the
    // quotes. OnInitDialog compares this text exactly, so any change in its form makes an entry
    // written earlier show as off.
    return "\"" + folder + "\\" + kSettingsProductName + ".exe\" /w";
}

std::string HeldStartupCommand()
{
    std::string held;
    ReadRegistryString(HKEY_CURRENT_USER, kStartupRunKey, kStartupRunValue, held, true);
    return held;
}

// --- The dialog object ---------------------------------------------------------------

CSettingsDlg::CSettingsDlg() : m_NumAdapters(0), m_NumMonitors(0)
{
    // Zeroed tables matter beyond tidiness: with no adapters counted, IsMonitorFilled refuses all
    // numbers, and if Direct3D cannot be created the defaults are computed from a zero vendor and
    // zero caps.
    ZeroMemory(m_Adapters, sizeof(m_Adapters));
    ZeroMemory(m_Monitors, sizeof(m_Monitors));
    ZeroMemory(&m_Caps, sizeof(m_Caps));
}

CSettingsDlg::~CSettingsDlg() = default;

CSettingsDlg& GetSettingsDialog()
{
    // On the heap: the tables are large. Destroyed at exit.
    static std::unique_ptr<CSettingsDlg> dialog(new CSettingsDlg);
    return *dialog;
}

HRESULT CSettingsDlg::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return S_OK;
}

BOOL CSettingsDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                        DWORD mapId)
{
    // Only the main message map is served; a message for an alternate map is reported as not
    // handled.
    if (mapId != 0)
        return FALSE;
    switch (message)
    {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return TRUE;
    case WM_DESTROY:
        if (m_hIcon)
            DestroyIcon(m_hIcon);
        m_hIcon = nullptr;
        // Ends the message loop of the thread that runs the dialog.
        PostQuitMessage(0);
        result = 0;
        return TRUE;
    // The close button takes the same path as Cancel, so the settings tree is not saved.
    case WM_CLOSE:
        result = OnCancel();
        return TRUE;
    case WM_HSCROLL:
        // For a trackbar, lParam holds its window handle, and OnHScroll uses it to find the
        // slider.
        result = OnHScroll(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_COMMAND:
        break;
    default:
        return FALSE;
    }

    struct Command
    {
        WORD id;
        WORD code;
        LRESULT (CSettingsDlg::*handler)();
    };
    // Both the control id and the notification code must match. The aspect ratio list has two rows
    // for that reason: CBN_SELENDOK stores the ratio and CBN_SELCHANGE updates the widescreen box.
    // Escape and Enter reach the first two rows, because the dialog manager sends them as IDCANCEL
    // and IDOK with code 0, which is BN_CLICKED.
    static const Command commands[] = {
        {IDCANCEL, BN_CLICKED, &CSettingsDlg::OnCancel},
        {IDOK, BN_CLICKED, &CSettingsDlg::OnOK},
        {IDC_USE_DESKTOP, BN_CLICKED, &CSettingsDlg::OnUseDesktopSettings},
        {IDC_ENABLE_SOUNDS, BN_CLICKED, &CSettingsDlg::OnEnableSounds},
        {IDC_ENABLE_MUSIC, BN_CLICKED, &CSettingsDlg::OnEnableMusic},
        {IDC_EXIT_ON_MOUSE, BN_CLICKED, &CSettingsDlg::OnExitOnMouseMove},
        {IDC_VIDEO_MODE, CBN_SELENDOK, &CSettingsDlg::OnVideoModeSelected},
        {IDC_VISIT, BN_CLICKED, &CSettingsDlg::OnVisitWebSite},
        {IDC_MONITOR, CBN_SELENDOK, &CSettingsDlg::OnMonitorSelected},
        {IDC_BLANK_SCREENS, BN_CLICKED, &CSettingsDlg::OnShowBlankScreens},
        {IDC_ASPECT_RATIO, CBN_SELENDOK, &CSettingsDlg::OnAspectRatioSelected},
        {IDC_WIDESCREEN, BN_CLICKED, &CSettingsDlg::OnWidescreenEmulation},
        {IDC_ASPECT_RATIO, CBN_SELCHANGE, &CSettingsDlg::OnAspectRatioChanged},
        {IDC_PLAY_MY_MUSIC, BN_CLICKED, &CSettingsDlg::OnPlayMyMusic},
        {IDC_EDIT_PLAYLIST, BN_CLICKED, &CSettingsDlg::OnEditPlaylist},
        {IDC_RUN_AT_STARTUP, BN_CLICKED, &CSettingsDlg::OnRunAtStartup},
        {IDC_ANTIALIASING, BN_CLICKED, &CSettingsDlg::OnAntialiasing},
        {IDC_AA_LEVEL, CBN_SELCHANGE, &CSettingsDlg::OnAntialiasingLevelSelected},
    };
    for (const Command& command : commands)
    {
        if (LOWORD(wParam) == command.id && HIWORD(wParam) == command.code)
        {
            result = (this->*command.handler)();
            return TRUE;
        }
    }
    // An unlisted command is reported as not handled.
    return FALSE;
}

// --- Opening ---------------------------------------------------------------------------

LRESULT CSettingsDlg::OnInitDialog()
{
    // The language and its text block are chosen before anything is translated; the window texts
    // here and the labels built further down depend on both.
    g_Languages.SelectLanguage(GetLanguageCode());
    g_Languages.SelectTextBlock(kTextBlock);
    g_Languages.TranslateWindow(m_hWnd);

    // The handles are fetched before the settings are shown, since the code below and the control
    // handlers address the controls through these members.
    m_hVideoMode = GetDlgItem(m_hWnd, IDC_VIDEO_MODE);
    m_hMonitor = GetDlgItem(m_hWnd, IDC_MONITOR);
    m_hUseDesktop = GetDlgItem(m_hWnd, IDC_USE_DESKTOP);
    m_hBlankScreens = GetDlgItem(m_hWnd, IDC_BLANK_SCREENS);
    m_hEnableSounds = GetDlgItem(m_hWnd, IDC_ENABLE_SOUNDS);
    m_hExitOnMouse = GetDlgItem(m_hWnd, IDC_EXIT_ON_MOUSE);
    m_hEnableMusic = GetDlgItem(m_hWnd, IDC_ENABLE_MUSIC);
    m_hGammaText = GetDlgItem(m_hWnd, IDC_GAMMA_TEXT);
    m_hGamma = GetDlgItem(m_hWnd, IDC_GAMMA);
    m_hMusicVolume = GetDlgItem(m_hWnd, IDC_MUSIC_VOLUME);
    m_hMusicText = GetDlgItem(m_hWnd, IDC_MUSIC_TEXT);
    m_hSoundsText = GetDlgItem(m_hWnd, IDC_SOUNDS_TEXT);
    m_hSoundsVolume = GetDlgItem(m_hWnd, IDC_SOUNDS_VOLUME);
    m_hAspectRatio = GetDlgItem(m_hWnd, IDC_ASPECT_RATIO);
    m_hWidescreen = GetDlgItem(m_hWnd, IDC_WIDESCREEN);
    m_hPlayMyMusic = GetDlgItem(m_hWnd, IDC_PLAY_MY_MUSIC);
    m_hQuality = GetDlgItem(m_hWnd, IDC_QUALITY);
    m_hQualityText = GetDlgItem(m_hWnd, IDC_QUALITY_TEXT);
    m_hRunAtStartup = GetDlgItem(m_hWnd, IDC_RUN_AT_STARTUP);
    m_hRockingText = GetDlgItem(m_hWnd, IDC_ROCKING_TEXT);
    m_hRocking = GetDlgItem(m_hWnd, IDC_ROCKING);
    m_hEditPlaylist = GetDlgItem(m_hWnd, IDC_EDIT_PLAYLIST);

    // Loading goes first because it fills the settings tree and m_Caps. The enumeration follows
    // before the controls are set, since SetWidescreenState and the lists need the adapter tables.
    LoadSettings();
    EnumerateAdaptersAndSendPing();

    // The setting says "disable", the box says "exit", so 0 ticks it.
    SendMessageA(m_hExitOnMouse, BM_SETCHECK, GetInt("DisableOnMouseActivate") == 0 ? BST_CHECKED : BST_UNCHECKED,
                 0);

    // Gamma can be changed only when the first adapter reports full-screen gamma support. The
    // slider still gets its stored value, so OK keeps it even while the control is disabled.
    const BOOL gamma = (m_Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
    EnableWindow(m_hGamma, gamma);
    EnableWindow(m_hGammaText, gamma);
    SetSlider(m_hGamma, "GammaControl", GetInt("GammaControl"));
    SetWindowTextA(m_hGammaText, GammaLabel(GetInt("GammaControl")).c_str());

    SendMessageA(m_hWidescreen, BM_SETCHECK, static_cast<WPARAM>(GetInt("WidescreenMode")), 0);
    // For the Autodetect value this looks at the desktop mode of the current monitor, so it must
    // stay after the enumeration.
    SetWidescreenState(GetInt("MonitorAspectRatio"));
    FillAspectRatioList(m_hAspectRatio);

    SendMessageA(m_hEnableSounds, BM_SETCHECK, GetInt("DisableSound") == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
    SetSlider(m_hSoundsVolume, "SoundsVolumePercentage", GetInt("SoundsVolumePercentage"));
    SetWindowTextA(m_hSoundsText, PercentLabel("Sounds volume: %.01i%%", GetInt("SoundsVolumePercentage")).c_str());
    if (GetInt("DisableSound") != 0)
    {
        EnableWindow(m_hSoundsVolume, FALSE);
        EnableWindow(m_hSoundsText, FALSE);
    }

    SetSlider(m_hRocking, "CameraRockingPercentage", GetInt("CameraRockingPercentage"));
    SetWindowTextA(m_hRockingText,
                   PercentLabel("Camera rocking: %.01i%%", GetInt("CameraRockingPercentage")).c_str());

    // Without a folder there is no command to expect, and an empty Run value
    // never counts as on.
    const std::string expected = StartupCommand();
    // The comparison is exact: an entry with another folder or switch leaves the box clear.
    const bool startup = !expected.empty() && HeldStartupCommand() == expected;
    SendMessageA(m_hRunAtStartup, BM_SETCHECK, startup ? BST_CHECKED : BST_UNCHECKED, 0);

    SendMessageA(m_hEnableMusic, BM_SETCHECK, GetInt("DisableMusic") == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(m_hPlayMyMusic, BM_SETCHECK, static_cast<WPARAM>(GetInt("UsePlaylist")), 0);
    SetSlider(m_hMusicVolume, "MusicVolumePercentage", GetInt("MusicVolumePercentage"));
    SetWindowTextA(m_hMusicText, PercentLabel("Music volume: %.01i%%", GetInt("MusicVolumePercentage")).c_str());
    if (GetInt("UsePlaylist") == 0)
        EnableWindow(m_hEditPlaylist, FALSE);
    // Comes after the playlist test and can only disable more: with music off, the playlist button
    // is disabled even when "UsePlaylist" is set. OnEnableMusic applies the same rule later.
    if (GetInt("DisableMusic") != 0)
    {
        EnableWindow(m_hMusicVolume, FALSE);
        EnableWindow(m_hMusicText, FALSE);
        EnableWindow(m_hPlayMyMusic, FALSE);
        EnableWindow(m_hEditPlaylist, FALSE);
    }

    SetSlider(m_hQuality, "GraphicsQuality", GetInt("GraphicsQuality"));
    SetWindowTextA(m_hQualityText, QualityLabel(GetInt("GraphicsQuality")).c_str());

    FillMonitorList();
    FillVideoModeList();
    FillAntialiasingList();

    // The translated title must keep both %s, the product name first and the version second.
    const std::string title =
        FormatString(TranslateString("%s %s Configuration").c_str(), kSettingsProductName, kProductVersion);
    SendMessageA(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str()));
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100));
    if (m_hIcon)
        SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    return TRUE;
}

// 5:4 and 4:3 allow widescreen emulation; Autodetect allows it on a desktop
// narrower than about 1.59:1; a monitor without a filled record does not.
void CSettingsDlg::SetWidescreenState(int aspectRatio)
{
    BOOL enable = aspectRatio == 0 || aspectRatio == 1;
    if (aspectRatio == 4)
    {
        // The table entry, not the stored ordinal; an ordinal no entry holds gives -1, which
        // IsMonitorFilled refuses.
        const int monitor = CurrentMonitor();
        enable = FALSE;
        if (IsMonitorFilled(monitor))
        {
            const D3DDISPLAYMODE& desktop = m_Adapters[monitor].DesktopMode;
            // The casts keep the fraction; whole-number division would give 1 for both shapes
            // below. A 1280 by 1024 desktop gives 1.25 and enables the box, while 1440 by 900
            // gives 1.6 and does not.
            const float ratio = static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height);
            enable = ratio < 1.59f;
        }
    }
    EnableWindow(m_hWidescreen, enable);
}

// --- Closing ---------------------------------------------------------------------------

LRESULT CSettingsDlg::OnOK()
{
    // Saved before the notice goes out, so the new values have been handed to the registry by the
    // time others hear of the change.
    SaveSettings();
    NotifySettingsChanged();
    EndDialog(0);
    return 0;
}

// Drops the edits by not saving them. The start-with-Windows entry is outside this: it was written
// when its box was clicked.
LRESULT CSettingsDlg::OnCancel()
{
    EndDialog(0);
    return 0;
}

// --- Settings model ----------------------------------------------------------------------

AdapterDefaults ComputeAdapterDefaults(DWORD vendorId, DWORD pixelShaderVersion, DWORD videoMemoryMiB,
                                       DWORD maxTextureWidth)
{
    AdapterDefaults defaults = {};
    // Turns the packed version into major times ten plus minor: 0xFFFF0200 gives 20 and 0xFFFF0104
    // gives 14. The upper 16 bits are masked away.
    const DWORD shaderLevel = ((pixelShaderVersion >> 8) & 0xFF) * 10 + (pixelShaderVersion & 0xFF);
    // The higher defaults need both one of these two vendor ids and shader level 2.0; an adapter
    // of another vendor takes the lower branch whatever its memory.
    if ((vendorId == 0x10DE || vendorId == 0x1002) && shaderLevel >= 20)
    {
        defaults.UseDesktopRes = 0;
        // The limits are exclusive. 512 MiB with 8192-wide textures gives quality 4, but with 4096
        // it falls to the next test and gives 3. Exactly 256 MiB gives 3, 128 gives 2 and 64 gives
        // 1.
        if (videoMemoryMiB > 256 && maxTextureWidth >= 8192)
        {
            defaults.GraphicsQuality = 4;
            defaults.UseDesktopRes = 1;
        }
        else if (videoMemoryMiB > 128)
        {
            defaults.GraphicsQuality = 3;
            defaults.UseDesktopRes = 1;
        }
        else if (videoMemoryMiB > 64)
            defaults.GraphicsQuality = 2;
        else
            defaults.GraphicsQuality = 1;
        // Set even when the desktop resolution is the default, so there is a mode to fall back on
        // once that option is cleared.
        defaults.ModeWidth = 1024;
        defaults.ModeHeight = 768;
        defaults.ModeFormat = D3DFMT_X8R8G8B8;
    }
    else
    {
        // Quality 1 needs both shader level 1.4 and more than 64 MiB; a 1.4 adapter with exactly
        // 64 MiB gets 0.
        defaults.GraphicsQuality = (shaderLevel < 14 || videoMemoryMiB <= 64) ? 0 : 1;
        defaults.ModeWidth = 800;
        defaults.ModeHeight = 600;
        defaults.ModeFormat = D3DFMT_X8R8G8B8;
        defaults.UseDesktopRes = 0;
    }
    // Applies to both branches, so it stands after them. An unknown memory size arrives as 0 and
    // therefore also selects the 16-bit format.
    if (videoMemoryMiB < 16)
        defaults.ModeFormat = D3DFMT_R5G6B5;
    return defaults;
}

// Overwrites its values without looking at what the tree holds, so it has to run before the stored
// settings are loaded. It reads m_Caps and the first adapter's identifier, which LoadSettings
// fills beforehand.
void CSettingsDlg::SetDefaultSettings()
{
    SetInt("EnableMultiMonitorMode", 1);
    SetInt("ShowBlackScreens", 1);
    SetInt("ShowFPS", 0);
    SetInt("GammaControl", 50);
    SetInt("DisableOnMouseActivate", 1);
    SetInt("DisableSound", 0);
    SetInt("DisableMusic", 0);
    // 4 is the value SetWidescreenState treats as Autodetect.
    SetInt("MonitorAspectRatio", 4);
    SetInt("WidescreenMode", 0);

    // Bytes to MiB: 268435456 shifted by 20 gives 256.
    const DWORD mebibytes = GetVideoMemorySize() >> 20;
    const AdapterDefaults defaults = ComputeAdapterDefaults(
        m_Adapters[0].Identifier.VendorId, m_Caps.PixelShaderVersion, mebibytes, m_Caps.MaxTextureWidth);
    SetInt("GraphicsQuality", defaults.GraphicsQuality);
    SetInt("UseDesktopRes", defaults.UseDesktopRes);
    SetInt("ModeWidth", defaults.ModeWidth);
    SetInt("ModeHeight", defaults.ModeHeight);
    SetInt("ModeFormat", defaults.ModeFormat);

    SetInt("MusicVolumePercentage", 50);
    SetInt("SoundsVolumePercentage", 80);
    SetInt("CameraRockingPercentage", 100);
}

void CSettingsDlg::LoadSettings()
{
    // When Direct3D cannot be created, caps and identifier keep their zeros.
    // ComputeAdapterDefaults then sees vendor 0 and shader level 0 and answers quality 0 at 800 by
    // 600.
    if (IDirect3D9* direct3D = GetSettingsPlatform().direct3DCreate9(D3D_SDK_VERSION))
    {
        direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
        direct3D->GetAdapterIdentifier(0, 0, &m_Adapters[0].Identifier);
        direct3D->Release();
    }
    // The order is fixed: the hardware facts feed the defaults, and the defaults go in before the
    // registry is read. Loading first would let the defaults replace the user's values.
    SetDefaultSettings();
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, kSettingsProductKey);
    // The sliders show a stored value outside their range at its nearest end;
    // OK then saves what they show.
    ClampSettingRanges(m_Settings);
}

// A failed write is reported here in a message box. The result is 0 in both cases, so a caller
// cannot learn of the failure from it.
LRESULT CSettingsDlg::SaveSettings()
{
    if (!GetSettingsPlatform().saveSettingsTree(m_Settings))
    {
        const std::string text = TranslateString("Error writing to the system registry. Please NOTE: You need to have "
                                                 "sufficient administrative rights to run this program successfully.");
        const std::string caption = TranslateString("Error!");
        ShowSettingsMessageBox(m_hWnd, text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
    }
    return 0;
}

// Monitor 0 is looked up under a number too, as "ModeWidth0", whereas MonitorValueName writes it
// under the plain name; the plain name as second choice joins the two.
int CSettingsDlg::GetMonitorInt(const char* name, int monitor)
{
    return m_Settings.GetOr(FormatString("%s%i", name, monitor), name).GetInt();
}

// The whole text must match; a missing value or any other text gives "en".
std::string GetLanguageCode()
{
    std::string language;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsProductKey, "Language", language, true);
    if (language == "3: de")
        return "de";
    if (language == "3: fr")
        return "fr";
    if (language == "3: ru")
        return "ru";
    return "en";
}
