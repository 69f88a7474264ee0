// The settings dialog: the settings tree it edits, the adapter and monitor
// tables of the settings program, the defaults computed from the first
// adapter, and the usage ping sent when it opens.
#pragma once
#include "DialogImpl.h"

#include "Engine/Utils/SettingsTree.h"

#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

class GoogleAnalytics4;
struct WmiMonitorRecord;

// The product key that holds the settings, and the product's long name.
extern const char* const kSettingsProductKey;
extern const char* const kSettingsProductName;
// The start-with-Windows entry: its HKCU key and value name.
extern const char* const kStartupRunKey;
extern const char* const kStartupRunValue;

class CSettingsDlg : public CDialogImplBase
{
public:
    // The settings program's own hardware tables (the scene player keeps
    // tables of the same names in its framework; these are nested so that the
    // two never meet in one program).
    struct ModeEntry
    {
        UINT Width;
        UINT Height;
        D3DFORMAT Format;
        DWORD BehaviorFlags;
        D3DFORMAT DepthStencilFormat;
    };
    struct DeviceEntry
    {
        D3DDEVTYPE DeviceType;
        D3DCAPS9 Caps;
        const char* Description;
        BOOL CanDoWindowed;
        UINT NumModes;
        ModeEntry Modes[150];
        UINT CurrentMode; // the mode the list shows when "Use desktop settings" is cleared
        BOOL Windowed;
        D3DMULTISAMPLE_TYPE MultiSampleType;
    };
    struct AdapterEntry
    {
        D3DADAPTER_IDENTIFIER9 Identifier;
        D3DDISPLAYMODE DesktopMode;
        UINT NumDevices;
        DeviceEntry Devices[5];
        UINT CurrentDevice;
        // The Direct3D ordinal of the adapter: entries skip adapters without
        // modes, so the entry index is not the ordinal.
        UINT Ordinal;
    };
    struct MonitorEntry
    {
        char AdapterDescription[128];
        char DisplayName[128];
        HMONITOR Monitor;
        RECT Rect;
        int AdapterIndex;
    };
    static const UINT MaxAdapters = 10;
    static const UINT MaxMonitors = 9;
    static const UINT MaxModes = 150;
    static const UINT MaxEnumeratedModes = 100;
    static const UINT MaxFormats = 20;

    CSettingsDlg();
    ~CSettingsDlg() override;

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    // May refuse a device during the enumeration; this dialog accepts all.
    virtual HRESULT ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format);

    LRESULT OnInitDialog();
    LRESULT OnOK();
    LRESULT OnCancel();

    // --- control handlers ---------------------------------------------------------
    LRESULT OnUseDesktopSettings();
    LRESULT OnVideoModeSelected();
    LRESULT OnMonitorSelected();
    LRESULT OnShowBlankScreens();
    LRESULT OnExitOnMouseMove();
    LRESULT OnAspectRatioSelected();
    LRESULT OnAspectRatioChanged();
    LRESULT OnWidescreenEmulation();
    LRESULT OnAntialiasing();
    LRESULT OnAntialiasingLevelSelected();
    LRESULT OnRunAtStartup();
    LRESULT OnEnableSounds();
    LRESULT OnEnableMusic();
    LRESULT OnPlayMyMusic();
    LRESULT OnEditPlaylist();
    LRESULT OnVisitWebSite();
    LRESULT OnHScroll(int scrollCode, HWND trackbar);

    // --- hardware tables --------------------------------------------------------
    HRESULT EnumerateAdaptersAndSendPing();
    // The index of the mode in monitor m's device modes, 0 when none matches
    // or m names no filled record.
    UINT FindVideoModeIndex(int monitor, const D3DDISPLAYMODE& mode) const;
    void FillMonitorList();
    void FillVideoModeList();
    void FillAntialiasingList();
    void FillAspectRatioList(HWND list);
    // Whether a monitor number names a filled record of the tables.
    bool IsMonitorFilled(int monitor) const { return monitor >= 0 && static_cast<UINT>(monitor) < m_NumAdapters; }
    // "CurMonitor" holds the adapter ordinal, which the player reads; these
    // turn it into the table entry and back. An ordinal no entry holds gives
    // -1; an entry outside the table gives the number itself.
    int MonitorOfAdapter(int ordinal) const;
    int AdapterOfMonitor(int monitor) const;
    int CurrentMonitor() { return MonitorOfAdapter(GetInt("CurMonitor")); }

    // --- settings ---------------------------------------------------------------
    void LoadSettings();
    void SetDefaultSettings();
    LRESULT SaveSettings();
    int GetInt(const std::string& name) { return m_Settings.Get(name).GetInt(); }
    void SetInt(const std::string& name, int value) { m_Settings.Get(name) = CSettingsValue(value); }
    // A value of one monitor: the numbered name when the tree holds it, else the plain one.
    int GetMonitorInt(const char* name, int monitor);

    // The ping sent at the end of the enumeration.
    void SendUsagePing();

    AdapterEntry m_Adapters[MaxAdapters];
    UINT m_NumAdapters;
    MonitorEntry m_Monitors[MaxMonitors];
    UINT m_NumMonitors;
    D3DCAPS9 m_Caps;
    Node m_Settings;

    HWND m_hVideoMode = nullptr, m_hMonitor = nullptr, m_hUseDesktop = nullptr, m_hBlankScreens = nullptr;
    HWND m_hEnableSounds = nullptr, m_hExitOnMouse = nullptr, m_hEnableMusic = nullptr;
    HWND m_hGammaText = nullptr, m_hGamma = nullptr, m_hMusicVolume = nullptr, m_hMusicText = nullptr;
    HWND m_hSoundsText = nullptr, m_hSoundsVolume = nullptr, m_hAspectRatio = nullptr, m_hWidescreen = nullptr;
    HWND m_hPlayMyMusic = nullptr, m_hQuality = nullptr, m_hQualityText = nullptr, m_hRunAtStartup = nullptr;
    HWND m_hRockingText = nullptr, m_hRocking = nullptr, m_hEditPlaylist = nullptr;
    HICON m_hIcon = nullptr;

private:
    void SetWidescreenState(int aspectRatio);
    // The name of a per-monitor value for monitor m: plain below 1, else numbered.
    static std::string MonitorValueName(const char* name, int monitor);
    bool IsChecked(HWND box) const;
    // The item data of the list's selection; false without a selection.
    static bool SelectedData(HWND list, LRESULT& data);
};

// The program's one settings dialog, created on first use.
CSettingsDlg& GetSettingsDialog();

// Hardware helpers of the enumeration.
bool FindDepthStencilFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                            D3DFORMAT& depthStencilFormat);
int CompareDisplayModes(const void* a, const void* b);
// The monitor's user-friendly name from WMI, empty when none matches.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& device);
// The name of the record matching the device id's hardware id, empty when none.
std::string MatchMonitorFriendlyName(const std::wstring& deviceId, const std::vector<WmiMonitorRecord>& records);
std::wstring SplitInstanceName(const std::wstring& text);
// Video memory of the adapter of the stored "CurMonitor" in bytes; 0 when
// neither WMI nor DirectDraw answers.
DWORD GetVideoMemorySize();

// The defaults that depend on the first adapter, from plain inputs.
struct AdapterDefaults
{
    int GraphicsQuality;
    int UseDesktopRes;
    int ModeWidth;
    int ModeHeight;
    int ModeFormat;
};
AdapterDefaults ComputeAdapterDefaults(DWORD vendorId, DWORD pixelShaderVersion, DWORD videoMemoryMiB,
                                       DWORD maxTextureWidth);

// Texts and values the dialog and its handlers share.
std::string GammaLabel(int value);
std::string QualityLabel(int value);
std::string PercentLabel(const char* english, int value);
// The command that starts the player with the wallpaper switch, from "AppPath"
// or the installer's "InstallLocation"; empty when neither gives a folder.
std::string StartupCommand();
// The maker's web page for the interface language, with the dialog's query.
std::string WebSiteAddress(const std::string& languageTag);

// "de", "fr", "ru" or "en", from the product key's "Language".
std::string GetLanguageCode();

// The settings program's usage-hit client, held until the process ends.
std::shared_ptr<GoogleAnalytics4>& SettingsUsageClient();
