// What each control of the settings dialog does when it is operated: the
// value it stores in the settings tree and the controls it enables. Handlers
// read the stored values back from the tree, not from the boxes.
#include "SettingsDlg.h"

#include "PlaylistDlg.h"
#include "SettingsPlatform.h"
#include "SettingsResources.h"

#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Translation.h"

#include <commctrl.h>

namespace
{
// It starts with its own question mark, so the address it is appended to must not already carry a
// query.
const char* const kWebSiteQuery = "?source=thornwick&url=settings_more";
} // namespace

// The tag is compared whole and case-sensitively, so "de" picks the German site, while "DE", "en"
// or an empty tag keeps the default one.
std::string WebSiteAddress(const std::string& languageTag)
{
    const char* site = THORNWICK_WEB_SITE;
    if (languageTag == "de")
        site = THORNWICK_WEB_SITE_DE;
    else if (languageTag == "fr")
        site = THORNWICK_WEB_SITE_FR;
    else if (languageTag == "ru")
        site = THORNWICK_WEB_SITE_RU;
    return std::string(site) + kWebSiteQuery;
}

// With "ModeWidth", monitor 0 or -1 gives "ModeWidth" and monitor 2 gives "ModeWidth2".
std::string CSettingsDlg::MonitorValueName(const char* name, int monitor)
{
    return monitor < 1 ? std::string(name) : FormatString("%s%i", name, monitor);
}

// A box in the indeterminate state counts as not checked.
bool CSettingsDlg::IsChecked(HWND box) const
{
    return SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The caller must use data only after a true result, because a failed item lookup leaves CB_ERR in
// it. An item whose own data is -1 cannot be told from that failure and is reported as no
// selection.
bool CSettingsDlg::SelectedData(HWND list, LRESULT& data)
{
    const LRESULT selection = SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (selection == CB_ERR)
        return false;
    data = SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0);
    return data != CB_ERR;
}

// --- Display -----------------------------------------------------------------------------

LRESULT CSettingsDlg::OnUseDesktopSettings()
{
    // Two numberings meet here. The tables are indexed by entry, which CurrentMonitor gives, while
    // the setting is named after the adapter ordinal held in "CurMonitor". Swapping them would
    // store or show the mode of another adapter as soon as an adapter without modes has been
    // skipped.
    const int monitor = CurrentMonitor();
    const std::string name = MonitorValueName("UseDesktopRes", GetInt("CurMonitor"));
    SetInt(name, IsChecked(m_hUseDesktop) ? 1 : 0);
    const bool useDesktop = GetInt(name) != 0;
    EnableWindow(m_hVideoMode, !useDesktop);
    // Without a filled record there is no mode to point at.
    if (!IsMonitorFilled(monitor))
        return 0;
    // The desktop mode is merely shown: CurrentMode stays as it was, so clearing the box brings
    // back the mode chosen earlier. CB_SETCURSEL sends no selection notification, so the stored
    // ModeWidth, ModeHeight and ModeFormat do not change either.
    const UINT item = useDesktop ? FindVideoModeIndex(monitor, m_Adapters[monitor].DesktopMode)
                                 : m_Adapters[monitor].Devices[0].CurrentMode;
    SendMessageA(m_hVideoMode, CB_SETCURSEL, item, 0);
    return 0;
}

LRESULT CSettingsDlg::OnVideoModeSelected()
{
    const int adapter = GetInt("CurMonitor");
    const int monitor = MonitorOfAdapter(adapter);
    LRESULT data = 0;
    if (!SelectedData(m_hVideoMode, data) || !IsMonitorFilled(monitor))
        return 0;
    DeviceEntry& device = m_Adapters[monitor].Devices[0];
    // The item data is used as an index into Modes. With NumModes 12, data 0 to 11 passes and 12
    // is dropped before it can reach the array.
    if (data < 0 || static_cast<UINT>(data) >= device.NumModes)
        return 0;
    // Remembered in the table as well as in the settings, because OnUseDesktopSettings selects
    // this index again when its box is cleared.
    device.CurrentMode = static_cast<UINT>(data);
    const ModeEntry& mode = device.Modes[data];
    SetInt(MonitorValueName("ModeWidth", adapter), static_cast<int>(mode.Width));
    SetInt(MonitorValueName("ModeHeight", adapter), static_cast<int>(mode.Height));
    SetInt(MonitorValueName("ModeFormat", adapter), static_cast<int>(mode.Format));
    return 0;
}

LRESULT CSettingsDlg::OnMonitorSelected()
{
    LRESULT data = 0;
    if (!SelectedData(m_hMonitor, data))
        return 0;
    // One number carries two facts: the table entry, plus 1000 when multi-monitor mode is to be
    // on. Data 1002 stores mode 1 and entry 2; data 2 stores mode 0 and the same entry. This works
    // because entry numbers stay far below 1000.
    if (data >= 1000)
    {
        SetInt("EnableMultiMonitorMode", 1);
        data -= 1000;
    }
    else
        SetInt("EnableMultiMonitorMode", 0);
    // The player reads the adapter ordinal; the items carry the table entry.
    SetInt("CurMonitor", AdapterOfMonitor(static_cast<int>(data)));
    // Comes after "CurMonitor" is stored, since the call is given no monitor number.
    FillVideoModeList();
    EnableWindow(m_hBlankScreens, GetInt("EnableMultiMonitorMode") == 0);
    return 0;
}

LRESULT CSettingsDlg::OnShowBlankScreens()
{
    SetInt("ShowBlackScreens", IsChecked(m_hBlankScreens) ? 1 : 0);
    return 0;
}

// Runs on CBN_SELENDOK and stores the ratio; OnAspectRatioChanged handles CBN_SELCHANGE of the
// same list.
LRESULT CSettingsDlg::OnAspectRatioSelected()
{
    LRESULT data = 0;
    if (SelectedData(m_hAspectRatio, data))
        SetInt("MonitorAspectRatio", static_cast<int>(data));
    return 0;
}

LRESULT CSettingsDlg::OnAspectRatioChanged()
{
    LRESULT data = 0;
    // Takes the ratio from the list, not from the tree, so the widescreen box follows the
    // selection without anything being stored here.
    if (SelectedData(m_hAspectRatio, data))
        SetWidescreenState(static_cast<int>(data));
    return 0;
}

LRESULT CSettingsDlg::OnWidescreenEmulation()
{
    // Stores the raw check state instead of going through IsChecked; OnInitDialog hands the same
    // number back to BM_SETCHECK.
    SetInt("WidescreenMode", static_cast<int>(SendMessageA(m_hWidescreen, BM_GETCHECK, 0, 0)));
    return 0;
}

LRESULT CSettingsDlg::OnAntialiasing()
{
    SetInt("EnableAntialiasing", IsChecked(GetDlgItem(m_hWnd, IDC_ANTIALIASING)) ? 1 : 0);
    EnableWindow(GetDlgItem(m_hWnd, IDC_AA_LEVEL), GetInt("EnableAntialiasing") != 0);
    return 0;
}

LRESULT CSettingsDlg::OnAntialiasingLevelSelected()
{
    // The level is the position in the list, not item data, so reordering the items would change
    // the meaning of stored levels.
    const LRESULT selection = SendMessageA(GetDlgItem(m_hWnd, IDC_AA_LEVEL), CB_GETCURSEL, 0, 0);
    if (selection != CB_ERR)
        SetInt("AntialiasingQualityLevel", static_cast<int>(selection));
    return 0;
}

// --- Options -----------------------------------------------------------------------------

LRESULT CSettingsDlg::OnExitOnMouseMove()
{
    // The setting is the inverse of the box: ticked stores 0, clear stores 1. OnInitDialog inverts
    // it again when it sets the box.
    SetInt("DisableOnMouseActivate", IsChecked(m_hExitOnMouse) ? 0 : 1);
    return 0;
}

// Written at once, never deleted: a clear box leaves an empty command.
LRESULT CSettingsDlg::OnRunAtStartup()
{
    const std::string command = IsChecked(m_hRunAtStartup) ? StartupCommand() : std::string();
    // This goes straight to the user's registry and not into the settings tree, so Cancel does not
    // take it back. OnInitDialog later compares the held text with a fresh StartupCommand to
    // decide whether the box is ticked.
    WriteRegistryString(HKEY_CURRENT_USER, kStartupRunKey, kStartupRunValue, command, true);
    return 0;
}

LRESULT CSettingsDlg::OnEnableSounds()
{
    // Stored inverted, like the music switch: ticked means "DisableSound" is 0. The volume itself
    // is left alone, so it is still there when sounds are enabled again.
    SetInt("DisableSound", IsChecked(m_hEnableSounds) ? 0 : 1);
    const BOOL on = GetInt("DisableSound") == 0;
    EnableWindow(m_hSoundsVolume, on);
    EnableWindow(m_hSoundsText, on);
    return 0;
}

LRESULT CSettingsDlg::OnEnableMusic()
{
    SetInt("DisableMusic", IsChecked(m_hEnableMusic) ? 0 : 1);
    const BOOL on = GetInt("DisableMusic") == 0;
    EnableWindow(m_hMusicVolume, on);
    EnableWindow(m_hMusicText, on);
    EnableWindow(m_hPlayMyMusic, on);
    // The playlist button needs both music and the playlist option; testing music alone would
    // enable it for a user who plays no playlist.
    EnableWindow(m_hEditPlaylist, on && GetInt("UsePlaylist") != 0);
    return 0;
}

LRESULT CSettingsDlg::OnPlayMyMusic()
{
    SetInt("UsePlaylist", IsChecked(m_hPlayMyMusic) ? 1 : 0);
    // "DisableMusic" needs no test here, because the box is itself disabled while music is off and
    // cannot be clicked.
    EnableWindow(m_hEditPlaylist, GetInt("UsePlaylist") != 0);
    return 0;
}

LRESULT CSettingsDlg::OnEditPlaylist()
{
    CPlaylistDlg playlist(kSettingsProductName);
    playlist.DoModal(GetActiveWindow(), IDD_PLAYLIST);
    return 0;
}

LRESULT CSettingsDlg::OnVisitWebSite()
{
    // Without a client the event is skipped and the page still opens.
    if (const std::shared_ptr<GoogleAnalytics4>& client = SettingsUsageClient())
        client->SendEvent("VisitWebsiteClicked");
    const std::string address = WebSiteAddress(g_Languages.GetLanguageTag());
    // A null verb makes the shell use its default action, which for a web address opens the
    // browser.
    GetSettingsPlatform().shellExecute(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}

// --- Trackbars ---------------------------------------------------------------------------

// Every scroll message stores and relabels, dragging included.
LRESULT CSettingsDlg::OnHScroll(int, HWND trackbar)
{
    struct Slider
    {
        HWND trackbar;
        const char* setting;
        HWND label;
    };
    // Built on each call, because the window handles are known only once the dialog is open.
    const Slider sliders[] = {
        {m_hGamma, "GammaControl", m_hGammaText},
        {m_hQuality, "GraphicsQuality", m_hQualityText},
        {m_hRocking, "CameraRockingPercentage", m_hRockingText},
        {m_hSoundsVolume, "SoundsVolumePercentage", m_hSoundsText},
        {m_hMusicVolume, "MusicVolumePercentage", m_hMusicText},
    };
    for (const Slider& slider : sliders)
    {
        // A scroll message from a window's own scroll bar carries a null handle. Without the null
        // test it would match a slider whose handle has not been set yet.
        if (!trackbar || slider.trackbar != trackbar)
            continue;
        // The position is asked from the trackbar, since the scroll code is not needed to learn
        // it. A gamma position of 50 is stored as 50 and labelled 1.00.
        SetInt(slider.setting, static_cast<int>(SendMessageA(trackbar, TBM_GETPOS, 0, 0)));
        const int value = GetInt(slider.setting);
        std::string text;
        // The row has already matched, so the last branch can only be the music slider. A new
        // slider needs a row above and its own branch here, or it would get the music label.
        if (slider.trackbar == m_hGamma)
            text = GammaLabel(value);
        else if (slider.trackbar == m_hQuality)
            text = QualityLabel(value);
        else if (slider.trackbar == m_hRocking)
            text = PercentLabel("Camera rocking: %.01i%%", value);
        else if (slider.trackbar == m_hSoundsVolume)
            text = PercentLabel("Sounds volume: %.01i%%", value);
        else
            text = PercentLabel("Music volume: %.01i%%", value);
        SetWindowTextA(slider.label, text.c_str());
        break;
    }
    return 0;
}
