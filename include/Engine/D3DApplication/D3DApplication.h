// The application framework's base class: render window, Direct3D object and
// device, adapter and monitor tables, the paced main loop and the start-up.
#pragma once
#include "Engine/D3DApplication/AppWindow.h"
#include "Engine/D3DApplication/DesktopOutput.h"
#include "Engine/D3DApplication/DisplayTables.h"
#include "Engine/D3DApplication/PowerState.h"
#include "Engine/D3DApplication/RenderDevice.h"
#include "Engine/D3DApplication/TestingModeSchedule.h"
#include "Engine/VideoMemory/VideoMemoryQuery.h"
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <powrprof.h>

#include <memory>
#include <string>

class CTimer;
class CMultimediaTimer;
class CManagedTexture;
class CRenderToTexture;
class GoogleAnalytics4;
class WallpaperSettings;

// --- Adapter, mode and monitor tables -------------------------------------------

// qsort order of collected display modes: width and height ascending, then
// format descending.
int CompareDisplayModes(const D3DDISPLAYMODE* a, const D3DDISPLAYMODE* b);

// The system queries the monitor table is built from; tests replace them to
// describe displays the machine does not have.
struct DisplayDeviceQueries
{
    BOOL(WINAPI* enumDisplayDevices)(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD flags);
    BOOL(WINAPI* enumDisplaySettings)(LPCSTR device, DWORD mode, DEVMODEA* settings);
    HMONITOR(WINAPI* monitorFromRect)(LPCRECT rect, DWORD flags);
};
// Null puts the system's own back. Returns the queries that were installed.
DisplayDeviceQueries SetDisplayDeviceQueries(const DisplayDeviceQueries* queries);

// --- Start-up failure codes -----------------------------------------------------

enum : HRESULT
{
    D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001),
    D3DAPPERR_NOWINDOW = static_cast<HRESULT>(0x82000002),
    D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003),
    D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004),
    D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005),
    D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006),
    D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007),
    D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008),
    D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009),
    D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000A),
    D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000B),
    D3DAPPERR_RESETFAILED = static_cast<HRESULT>(0x8200000C),
    D3DAPPERR_WALLPAPERMODE = static_cast<HRESULT>(0x8200000D),
};

// --- Message boxes ----------------------------------------------------------------

// Every message box of the framework goes through this function, so a test
// can replace it: under a virtual display a real box waits for a click.
typedef int (*MessageBoxFunction)(HWND owner, const char* text, const char* caption, UINT type);
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// Null puts MessageBoxA back. Returns the function that was installed.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);

// --- System information log ---------------------------------------------------------

void LogSystemInfo();
void LogDeviceCaps(D3DCAPS9 caps);

// --- Video memory -------------------------------------------------------------------

// GetVideoMemoryByWmi and GetAdapterDeviceId: VideoMemoryQuery.h.

// --- Power calls --------------------------------------------------------------------

// Everything the power management asks of the system or does to it: the
// calls that switch the monitor off or suspend the machine, the power
// queries, and the clocks and the sleep of the countdowns. Tests replace them,
// so that no test powers off or suspends the machine it runs on.
struct PowerCalls
{
    // SPI_GETPOWEROFFTIMEOUT and SPI_SETSCREENSAVERRUNNING (the latter
    // outlives the program that sets it).
    BOOL(WINAPI* systemParametersInfo)(UINT action, UINT param, PVOID value, UINT winIni);
    BOOLEAN(WINAPI* getCurrentPowerPolicies)(PGLOBAL_POWER_POLICY global, PPOWER_POLICY policy);
    BOOL(WINAPI* getSystemPowerStatus)(LPSYSTEM_POWER_STATUS status);
    HPOWERNOTIFY(WINAPI* registerPowerSettingNotification)(HANDLE recipient, LPCGUID setting, DWORD flags);
    HANDLE(WINAPI* createFile)(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile);
    BOOL(WINAPI* getDevicePowerState)(HANDLE device, BOOL* on);
    BOOL(WINAPI* sendNotifyMessage)(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    BOOLEAN(WINAPI* setSuspendState)(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeEventsDisabled);
    BOOL(WINAPI* setSystemPowerState)(BOOL suspend, BOOL force);
    float (*applicationTime)(); // seconds of the DXUtil application clock
    DWORD(WINAPI* tickCount)(); // milliseconds of the multimedia timer
    void(WINAPI* sleep)(DWORD milliseconds);
};
// Null puts the system's own back. Returns the calls that were installed.
// The countdowns forget the clock readings of the calls they replace.
PowerCalls SetPowerCalls(const PowerCalls* calls);

// --- The application -----------------------------------------------------------------

class CD3DApplication
{
public:
    enum
    {
        MaxAdapters = DisplayTables::MaxAdapters,
        MaxMonitors = DisplayTables::MaxMonitors,
        MaxSwapChains = 10,
        ErrorTextSize = 512
    };

    explicit CD3DApplication(std::string commandLine);

    // Virtual operations, in slot order.
    virtual void AfterRender() {}
    virtual HRESULT BeforeDeviceCreation() { return 0; }
    virtual HRESULT AcceptDevice(const D3DCAPS9* caps, DWORD behaviourFlags, D3DFORMAT backBufferFormat);
    virtual HRESULT OneTimeInit() { return 0; }
    virtual HRESULT InitDeviceObjects() { return 0; }
    virtual HRESULT RestoreDevice() { return 0; }
    virtual HRESULT UpdateFrame() { return 0; }
    virtual HRESULT Render() { return 0; }
    virtual HRESULT ReleaseDeviceObjects() { return 0; }
    virtual HRESULT DeleteResources() { return 0; }
    virtual HRESULT FinalCleanup() { return 0; }
    virtual bool IsFrameDue();
    virtual bool IsRenderingAllowed();
    virtual void CheckMonitorPower();
    // Empty; nothing calls it. Kept so that the hooks after it keep their slots.
    virtual void ReservedHookAfterMonitorPower() {}
    virtual void OnIdle() {}
    virtual void SelectDisplayMode(UINT adapter) { (void)adapter; }
    virtual HRESULT Create(HINSTANCE instance);
    virtual int Run();
    virtual int RunTestingMode();
    virtual LRESULT MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Empty; nothing calls it. Kept so that the hooks after it keep their slots.
    virtual void ReservedHookAfterMsgProc() {}
    virtual ~CD3DApplication();
    virtual std::string Translate(std::string text) { return text; }
    virtual void MonitorPowerChanged(bool monitorOn) { (void)monitorOn; }
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetAppName() { return "Undefined"; }
    virtual std::string GetProductName() { return "Undefined"; }
    virtual std::string GetAppVersion() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }

    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // Start-up failure box (text by code, then the exit line), then asks the
    // render window to close. Returns code.
    HRESULT DisplayErrorMsg(HRESULT code);
    // Total video memory in bytes: the stored value unless it is 0 or
    // 0xFFFFFFFF, else DirectDraw's; 0 when neither is known.
    DWORD GetVideoMemorySize();
    static LRESULT CALLBACK StaticWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Registers "Direct3D Window" and makes the render window on the chosen
    // adapter's monitor (a step of Create).
    HRESULT CreateRenderWindow(HINSTANCE instance);

    // Adapter, mode and monitor tables.
    HRESULT BuildDeviceList();
    bool FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT* out);
    void EnumerateMonitors();
    UINT FindModeIndex(UINT adapterEntry, D3DDISPLAYMODE mode);

    // Main loop and device.
    HRESULT Render3DEnvironment();
    HRESULT Present();
    void DrawFadeQuad(IDirect3DDevice9* device, float width, float height, const D3DXCOLOR& color);
    HRESULT Initialize3DEnvironment();
    HRESULT CopyToOtherMonitors();
    HRESULT Cleanup3DEnvironment();
    // Multi-head mode needs the chosen adapter to be the master of an adapter
    // group of two or more; otherwise it is switched off with one log line.
    // Returns whether it stays on.
    bool CheckAdapterGroup();
    // Direct3D 9 resets no device that still has additional swap chains or an
    // explicit depth surface: in multi-head mode these go before a reset and
    // are made again after a successful one.
    void ReleaseHeadResources();
    void RestoreHeadResources();
    HRESULT CreateHeadSwapChains();
    void ReleaseHeadSwapChains();
    HRESULT CreateHeadDepthSurface();

    // System information log.
    void LogAdapterInfo(D3DADAPTER_IDENTIFIER9 identifier);
    UINT LogSupportedFormats(DWORD usage, D3DFORMAT adapterFormat);
    UINT LogSupportedDepthFormats(D3DFORMAT adapterFormat);

    // Usage hits: the client id, the start count, the one analytics object
    // of the run with its properties, then the start-up time and a page view.
    void SetupAnalytics();

    // Wallpaper output.
    void FindWallpaperHost();
    HRESULT InitRenderToDesktop();
    HRESULT PresentToDesktop();
    // Logs "Wallpaper render error: " and the text, once per run.
    void ReportDesktopError(const char* text);
    // Releases the render-to-desktop output's textures and shader; the
    // keeper of the user's desktop stays until the application ends.
    void ReleaseRenderToDesktop();
    // Sleep bracketed by the minimum multimedia timer period.
    void SleepPrecise(DWORD milliseconds);

    // Power management (steps of Create and of every idle pass of Run).
    void SetupPowerManagement();
    void StepMonitorPowerOffCountdown();
    // The system-sleep countdown, then the idle pass's sleep while the
    // program has the monitor switched off.
    void StepSleepCountdown();
    // A key, a mouse button or a moved mouse: both countdowns start again.
    void OnInputActivity();

    // Direct3D, the device and its present parameters.
    RenderDevice& Device() { return m_RenderDevice; }
    const RenderDevice& Device() const { return m_RenderDevice; }
    // Monitor power and system sleep.
    PowerState& Power() { return m_Power; }
    const PowerState& Power() const { return m_Power; }
    // The wallpaper mode's output to the desktop.
    DesktopOutput& Desktop() { return m_Desktop; }
    const DesktopOutput& Desktop() const { return m_Desktop; }
    // The render window and its geometry.
    AppWindow& Window() { return m_Window; }
    const AppWindow& Window() const { return m_Window; }
    // The adapter and monitor tables and the adapter chosen from them.
    DisplayTables& Displays() { return m_Displays; }
    const DisplayTables& Displays() const { return m_Displays; }
    // The testing mode of the command line.
    TestingModeSchedule& Testing() { return m_Testing; }
    const TestingModeSchedule& Testing() const { return m_Testing; }

    // --- Wallpaper mode ---
    bool m_bWallpaperMode;

    // --- Frames and pacing ---
    int m_nFrameCount;
    float m_fRefreshRate;    // Hz
    float m_fFrameRateLimit; // frames per second
    bool m_bVSync;
    DWORD m_dwMinPixelShaderVersion; // major x 10 + minor
    bool m_bAntialiasing;
    DWORD m_dwAntialiasingQuality;
    CTimer* m_pGlobalTimer;        // not owned
    CMultimediaTimer* m_pAppTimer; // owned

    // --- State of the run ---
    BOOL m_bRenderingActive;
    BOOL m_bStarted;
    DWORD m_dwVideoMemory; // bytes; 0 or 0xFFFFFFFF: no value yet

    bool m_bResetBeforeRelease;
    UINT m_dwTimerPeriod; // ms, minimum multimedia timer period

    // --- Start-up log ---
    // Log lines of the construction, which runs before the log file opens;
    // the screensaver writes them into the file once it is open.
    std::string m_strEarlyLogLines;

    // --- Frame rate and back-buffer scale ---
    float m_fFPS;
    float m_fScreenScaleX; // back-buffer width / 1024
    float m_fScreenScaleY; // back-buffer height / 768

    // --- Settings the derived classes give ---
    BOOL m_bUseDepthBuffer;
    int m_nMinDepthBits;
    int m_nMinStencilBits;
    BOOL m_bShowCursorWhenFullscreen;
    BOOL m_bHwVertexProcessingNeedsShaders;
    BOOL m_bDisableMonitorSleep;
    // Addresses the start-up messages refer the user to.
    std::string m_strHelpPageAddress;
    std::string m_strSupportMailbox;

    // --- Start-up fade ---
    CRenderToTexture* m_pSplash;
    D3DXCOLOR m_FadeColor; // a = 1 - m_fFadeLevel
    float m_fFadeLevel;    // scene visibility 0..1

    // --- Usage hits ---
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    float m_fLastAnalyticsHit; // application-timer seconds
    std::string m_strAnalyticsPage;

private:
    // Where the device is made: adapter, device type and behaviour flags.
    struct DeviceTarget
    {
        UINT adapter;
        D3DDEVTYPE type;
        DWORD behavior;
    };
    // Steps of Initialize3DEnvironment, in order.
    void FillPresentParams(const AdapterEntry& adapterEntry, const DeviceEntry& deviceEntry, const ModeEntry& mode);
    DeviceTarget ChooseDeviceTarget(const DeviceEntry& deviceEntry, const ModeEntry& mode);
    void CreateOtherMonitorWindows(int mainMonitor);
    UINT PrepareHeadParameters(int mainMonitor, DeviceTarget* target);
    HRESULT CreateDeviceWithFallbacks(DeviceTarget* target, UINT groupSize, int mainMonitor, AdapterEntry& adapterEntry,
                                      const ModeEntry& mode);
    HRESULT CreateDeviceOverSeparateHeads(DeviceTarget* target, UINT groupSize, int mainMonitor,
                                          const AdapterEntry& adapterEntry, HRESULT failure);
    void TakeUpDevice(int mainMonitor, const AdapterEntry& adapterEntry, const ModeEntry& mode);
    void SetUpGroupOutput();
    HRESULT FinishDeviceSetUp();

    RenderDevice m_RenderDevice;
    PowerState m_Power;
    DesktopOutput m_Desktop;
    AppWindow m_Window;
    DisplayTables m_Displays;
    TestingModeSchedule m_Testing;
};

// The one application object of the process (set by its constructor).
extern CD3DApplication* g_pD3DApp;
// The module instance given to Create.
extern HINSTANCE g_hAppInstance;
