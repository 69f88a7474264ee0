// The screensaver and animated-wallpaper application: command-line modes, one
// instance per mode, log and crash wiring, settings, hot keys, sounds, loading
// screen, the per-frame render and the wallpaper tray. The product derives
// from it.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/D3DApplication/AudioSetup.h"
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/D3DApplication/FrameOverlay.h"
#include "Engine/D3DApplication/ProductIdentity.h"
#include "Engine/D3DApplication/WallpaperState.h"
#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/Font.h"
#include "Engine/Graphics/Map.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/SettingsTree.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/TuningControl.h"

class CDeviceManager;
class CMusicPlayer;

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier
{
public:
    // One registered hot key; the modifiers given to AddHotKey are not kept.
    struct CHotKey
    {
        int key;     // virtual-key code
        int message; // WM_KEYDOWN in every registration
        std::function<bool(void*)> handler;
        std::string keyName;
        std::string helpText;
        int parameter;
    };

    explicit CScreensaverApp(std::string commandLine);

    // Virtual operations of the primary base, in slot order.
    HRESULT OneTimeInit() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDevice() override;
    HRESULT UpdateFrame() override = 0;
    HRESULT Render() override;
    HRESULT DeleteResources() override;
    void OnIdle() override;
    void SelectDisplayMode(UINT adapter) override;
    HRESULT Create(HINSTANCE instance) override;
    int Run() override;
    LRESULT MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    ~CScreensaverApp() override;
    std::string Translate(std::string text) override;
    std::string GetAppName() override;
    std::string GetProductName() override;
    std::string GetAppVersion() override;
    std::string GetLanguage() override;
    std::string GetBuildHash() override;

    // Virtual operations this class adds, in slot order.
    virtual void UpdateSoundEvents() {}
    virtual void DrawLoadingScreen(unsigned step);
    virtual void DrawHotKeyList(D3DCOLOR color, int x, int y, int lineStep);
    virtual void DrawLoadingExtras() {}
    virtual int GetFirstMessageState();
    virtual void ShowHotKeyHelp();
    virtual std::string FindInstalledFile(std::string name);
    virtual std::string CheckExternalScenePack();
    virtual bool OnKeyDown(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual bool OnMonitorPower(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual bool OnDebugKey(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual bool OnTuningKey(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual HRESULT LoadScene() = 0;
    virtual void InitSounds();
    virtual HRESULT LoadSettings();
    virtual void SetDefaultSettings();
    virtual void SetSoundsVolume(int percent, bool positionalOnly);
    virtual void DeleteSounds();
    virtual void ReleaseProductResources() = 0;
    virtual void UpdateSounds();
    virtual HRESULT RenderScene() = 0;
    virtual void ApplyTextureSettings();
    virtual bool OnHotKey(void* parameter);
    virtual void AddHotKey(int key, int modifiers, int message, std::string keyName, std::string helpText,
                           std::function<bool(void*)> handler, int parameter);

    // Operations of the four interfaces. Both loading-progress interfaces
    // share this one override.
    void OnChange(const std::string& name, const float& value) override { (void)name; (void)value; }
    void OnLoadingProgress(uint32_t index, uint32_t total) override;
    void ModifyTextureSize(const std::string& name, uint32_t* width, uint32_t* height) override;

    // The sender name crash reports carry: the string setting
    // "ReportUserName", empty when missing.
    std::string GetReportUserName();

    // Application font, language and aspect.
    void SelectFont();
    float GetMonitorAspectRatio();
    // Writes the start-with-Windows value when it changed.
    void SetAutorun();

    // --- Sounds ---
    // Never null: without sound output, or when loading fails, the sound has no
    // buffer. It joins the sound list, which owns it.
    SoundObject* CreateSound(const char* fileName, bool positional, bool frequencyControl);
    SoundObject* CreateSound(const std::string& fileName, bool positional, bool frequencyControl);
    // The wallpaper tray's switches; each stores its setting at once.
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();
    // The setting is greater than 0. The tray-menu thread asks too.
    bool IsSoundsInWallpaper();
    bool IsMusicInWallpaper();
    bool IsSoundsItemOffered() const { return m_Audio.OffersSoundsItem(); }
    bool IsMusicItemOffered() const { return m_Audio.OffersMusicItem(); }
    // The sounds, the music player and how far their set-up got.
    AudioSetup& Audio() { return m_Audio; }
    const AudioSetup& Audio() const { return m_Audio; }

    // --- Input and wallpaper tray ---
    // Identifiers of the tray menu's commands.
    enum TrayMenuCommand
    {
        TrayExit = 1001,
        TrayStart = 1002,
        TrayStop = 1003,
        TraySettings = 1004,
        TrayAutorun = 1006,
        TrayRestart = 1007,
        TraySounds = 1008,
        TrayMusic = 1009,
    };
    // The tray icon's callback message.
    enum
    {
        TrayCallbackMessage = WM_USER + 1000
    };
    // What the tray menu shows, taken on the main thread when the menu is
    // asked for, so that the menu thread reads nothing the main thread writes.
    struct TrayMenuSnapshot
    {
        bool renderingActive;
        bool offerSounds;
        bool offerMusic;
        bool soundsInWallpaper;
        bool musicInWallpaper;
        bool autorun;
        // Translated labels by position: Start, Stop, Restart, Enable sounds,
        // Enable music, Settings..., Run at Windows startup, Exit.
        std::string labels[8];
    };
    TrayMenuSnapshot TakeTrayMenuSnapshot();
    // The invisible owner window and the popup menu with its items; either
    // may be null when its creation failed.
    struct TrayMenu
    {
        HWND owner;
        HMENU menu;
    };
    static TrayMenu CreateTrayMenu(const TrayMenuSnapshot& snapshot);
    // The menu thread: shows the menu at the cursor and posts the chosen
    // command (0 when dismissed) to the window that asked for it. Its
    // argument is a TrayMenuRequest it deletes.
    static DWORD WINAPI TrayMenuThread(LPVOID request);
    struct TrayMenuRequest
    {
        TrayMenuSnapshot snapshot;
        HWND target;
    };

    // The tray's handling of a window message: 0 when handled, -1 when the
    // window procedure goes on.
    int OnTrayMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // A command of the tray menu (its identifier); unknown ones do nothing.
    void OnTrayCommand(int command);
    void ShowBalloon(std::string text, float seconds);
    // The copy of the icon's record that shows the balloon: the info fields
    // only, texts cut at their fields.
    NOTIFYICONDATAA MakeBalloonRecord(const std::string& text, float seconds);
    // Starts the settings program in its settings mode without waiting.
    void OpenSettingsWindow();
    // Stops rendering and closes the render window.
    void ExitFromTray();
    // Sets the autorun switch from the start-with-Windows value.
    void ReadAutorunState();
    // The start-with-Windows command: the quoted program path and " /w".
    std::string GetAutorunCommand();
    // True once for each change of the desktop's wallpaper setting.
    bool HasDesktopWallpaperChanged();
    void StartWallpaper();
    void StopWallpaper();
    // Starts a new wallpaper instance (or asks the shell to) and closes this one.
    void RestartProgram();
    // The wallpaper's pause for a running screensaver and its resume; a step
    // of every idle pass in wallpaper mode, at most once a second.
    void CheckScreensaverPause();

    // --- Device objects: the wallpaper's start-up steps ---
    // The tray icon and the "TaskbarCreated" message; failures are ignored.
    void AddTrayIcon();
    // Remembers the desktop wallpaper and arms the change notification of
    // its registry key.
    void WatchDesktopWallpaper();

    // --- Wallpaper tray, pause and desktop watch ---
    WallpaperState& Wallpaper() { return m_Wallpaper; }
    const WallpaperState& Wallpaper() const { return m_Wallpaper; }

    // --- Names: short name, titles, identifier, version, build hash, notice ---
    ProductIdentity& Identity() { return m_Identity; }
    const ProductIdentity& Identity() const { return m_Identity; }

    // --- Frame overlay: frame-rate line, tuning editor, messages, statistics ---
    FrameOverlay& Overlay() { return m_Overlay; }
    const FrameOverlay& Overlay() const { return m_Overlay; }

    // --- Loading screen and hot-key help ---
    // By the back-buffer width: the larger factors for the smaller screens.
    float GetTextSizeFactor();

    // --- Single instance ---
    HANDLE m_hInstanceMutex;

    // --- Texts ---
    Font m_Font;
    CachedText m_CachedText;
    float m_fTextScale;
    D3DXCOLOR m_TextColor;
    float m_fTextSizeFactors[4]; // back-buffer widths up to 640, 800, 1024, 1280

    // --- Scene and sounds ---
    Scene* m_pMainScene; // owned

    // --- Settings and display ---
    Node m_Settings;
    float m_fGamma;
    bool m_bWidescreenModeChanged;
    CLocalTimer m_LocalClock;
    bool m_bWideMonitor;
    uint32_t m_uLoadingIndex;
    uint32_t m_uLoadingTotal;
    float m_fAspectRatio; // in use
    float m_fTargetAspect;
    bool m_bWidescreenEmulation;
    bool m_bUltraWideLimit;
    D3DVIEWPORT9 m_FullViewport;
    D3DVIEWPORT9 m_ContentViewport;
    D3DCOLOR m_BackgroundColor;
    bool m_bFrameDrawn; // input acts only after the first frame
    int m_nHighQualityTextures;
    CDeviceManager* m_pDeviceManager;
    UINT m_uReloadMsg;
    TuningControl m_TuningControl;
    POINT m_ptFirstMouse;
    std::vector<CHotKey> m_HotKeys;

private:
    // Steps of InitDeviceObjects, in order.
    void SetUpDebugOverlay();
    void SetUpViewports();
    void ChooseWidescreenEmulation();
    void SetUpFontsAndGamma();
    void SetUpTextures();
    void RegisterHotKeys();
    void ApplyCustomFrameRateLimit();
    void StartWallpaperOutput();
    void CreateLoadingCapture();
    void LoadSceneAndSounds();

    // Settings whose out-of-range line the log holds, with the stored value
    // it named: settings are loaded several times a run, the line is written
    // once for each value.
    std::map<std::string, int> m_LoggedClamps;

    FrameOverlay m_Overlay;
    WallpaperState m_Wallpaper;
    AudioSetup m_Audio;
    ProductIdentity m_Identity;
};

// Ends (exit code 9) every other running instance of this program: the same
// executable path, compared without regard to case.
void TerminateOtherInstances();
// True when this process's parent is an "explorer.exe" process.
bool IsExplorerJustStarted();

// --- Input ---
// The settings program started after a run: systemFolder + "\\" + the title's
// ".scr" name with every blank turned into "_" when the file-system name
// (any letter case) is "NTFS" and that file exists, else the plain name.
std::string ChooseSettingsProgramPath(const std::string& systemFolder, const std::string& title,
                                      const std::string& fileSystemName,
                                      const std::function<bool(const std::string&)>& fileExists);

// --- Loading screen ---
// The millisecond clock that paces the loading screen's redraws (timeGetTime
// unless replaced, as tests do). Null puts timeGetTime back. Returns the
// clock that was installed.
typedef DWORD(WINAPI* LoadingClockFunction)();
LoadingClockFunction SetLoadingScreenClock(LoadingClockFunction clock);
