// The application object: construction, the start-up sequence up to the
// first frame, the start-up failure messages and the window procedure hook.
#include "Engine/D3DApplication/D3DApplication.h"

#include <mmsystem.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/WallpaperShell/WallpaperShell.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Telemetry/CrashReport.h"
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Utils/DXUtil.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/RegularExpression.h"
#include "Engine/Utils/Timer.h"

// Sets up the application object and carries it from construction to the point where frames can be
// drawn. The constructor reads the testing switch, sets defaults and starts the clocks; Create
// then builds the device list, finds the monitors, makes the render window, initializes the 3D
// environment, and starts analytics and power management, in that order. Window messages come in
// through a static procedure that finds the object by a global pointer. Start-up failures are
// turned into message text here and shown through a replaceable message box function.
CD3DApplication* g_pD3DApp = nullptr;
HINSTANCE g_hAppInstance = nullptr;

// --- Message boxes -------------------------------------------------------------------

namespace
{
int CallMessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    return MessageBoxA(owner, text, caption, type);
}

// Never null: SetMessageBoxFunction puts the default here when it is given null, so ShowMessageBox
// can call it unchecked.
MessageBoxFunction g_MessageBox = CallMessageBoxA;

void CallCrashCallback()
{
    if (g_pfnCrashCallback)
        g_pfnCrashCallback();
}

// The digits of a switch as a 32-bit signed number; false when they do not
// fit, so that a mistyped switch cannot start a run of absurd length.
bool ParseSwitchNumber(const std::string& digits, int* value)
{
    long long n = 0;
    // Expects digits only, which the \d+ groups of the switch pattern guarantee. The limit is
    // tested after each digit, so the 64-bit sum cannot overflow however long the text is:
    // 2147483647 passes, 2147483648 is refused at its last digit. On failure the output is left
    // unchanged.
    for (char c : digits)
    {
        n = n * 10 + (c - '0');
        if (n > INT_MAX)
            return false;
    }
    *value = static_cast<int>(n);
    return true;
}

// Appends text to the message buffer, cutting what does not fit: a long
// translation shortens the box, never overruns it.
void AppendCut(char* buffer, size_t size, const std::string& text)
{
    // The buffer must already hold a terminated string, because the end of that string is where
    // the new text starts.
    const size_t used = std::strlen(buffer);
    // Leaves when only the terminator fits, which also keeps the unsigned subtraction below from
    // wrapping.
    if (used + 1 >= size)
        return;
    // One byte is kept for the terminator: with a size of 10 and 7 characters used, 2 more fit.
    const size_t room = size - 1 - used;
    const size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer + used, text.data(), n);
    buffer[used + n] = '\0';
}
} // namespace

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    return g_MessageBox(owner, text, caption, type);
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function)
{
    // The old function goes back to the caller, who can install it again later.
    MessageBoxFunction old = g_MessageBox;
    g_MessageBox = function ? function : CallMessageBoxA;
    return old;
}

// --- Construction ------------------------------------------------------------------------

CD3DApplication::CD3DApplication(std::string commandLine)
{
    // The newest object takes over the global pointer, and with it the messages that arrive at
    // StaticWndProc.
    g_pD3DApp = this;

    static const CRegularExpression testingSwitch("/TESTINGMODE=(\\d+),(\\d+),(\\d+)");
    std::vector<std::string> match;
    // match[0] is the whole switch and match[1] to match[3] are its three numbers. Testing mode
    // starts only if all three fit; otherwise the switch is ignored as a whole and the run goes on
    // normally.
    if (testingSwitch.Finds(commandLine, match))
    {
        int numbers[3] = {};
        if (ParseSwitchNumber(match[1], &numbers[0]) && ParseSwitchNumber(match[2], &numbers[1]) &&
            ParseSwitchNumber(match[3], &numbers[2]))
        {
            m_Testing.Start(numbers[0], numbers[1], numbers[2]);
        }
        else
        {
            const std::string line = "Testing mode switch ignored, a number is too large: " + match[0] + "\n";
            LogPrintf(g_Log, "%s", line.c_str());
            m_strEarlyLogLines += line;
        }
    }

    m_bWallpaperMode = false;
    m_nFrameCount = 0;
    m_fRefreshRate = 30.0f;
    m_fFrameRateLimit = 100000.0f;
    m_bVSync = true;
    m_dwMinPixelShaderVersion = 0;
    m_bAntialiasing = false;
    m_dwAntialiasingQuality = 1;
    m_bRenderingActive = 0;
    m_bStarted = 0;
    m_bResetBeforeRelease = false;
    m_dwTimerPeriod = 0;
    m_fFPS = 0;
    m_fScreenScaleX = 0;
    m_fScreenScaleY = 0;
    m_bUseDepthBuffer = 1;
    m_nMinDepthBits = 16;
    m_nMinStencilBits = 0;
    m_bShowCursorWhenFullscreen = 0;
    m_bHwVertexProcessingNeedsShaders = 1;
    m_bDisableMonitorSleep = 0;
    m_strHelpPageAddress = "https://www.brindlecor.com/support/";
    m_strSupportMailbox = "support@brindlecor.com";
    m_pSplash = nullptr;
    m_FadeColor = D3DXCOLOR(0, 0, 0, 0);
    m_fFadeLevel = 1.0f;
    m_fLastAnalyticsHit = 0;

    // The global clock must not have been asked for before this, or it would
    // stay the real clock.
    if (Testing().IsOn())
        SetTestingMode();

    m_pGlobalTimer = GetGlobalTimer();
    // Owned by this object and deleted in the destructor, unlike the global timer, which is only
    // borrowed.
    m_pAppTimer = new CMultimediaTimer();

    m_Power.OpenManagerEvents();

    // Holds the largest DWORD until CreateRenderWindow hands the address of this field to the
    // video memory query.
    m_dwVideoMemory = 0xFFFFFFFF;
}

CD3DApplication::~CD3DApplication()
{
    m_Power.Close();
    m_pAnalytics.reset();
    delete m_pAppTimer;
    m_pAppTimer = nullptr;

    // A later application object may have taken over the pointer, and it must then stay in place.
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

// Turns no device down: whatever is passed in, the answer is 0, which is S_OK.
HRESULT CD3DApplication::AcceptDevice(const D3DCAPS9*, DWORD, D3DFORMAT)
{
    return 0;
}

LRESULT CALLBACK CD3DApplication::StaticWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Windows can deliver messages while no application object exists, for example after the
    // destructor has cleared the pointer.
    if (!g_pD3DApp)
        return DefWindowProcA(wnd, msg, wParam, lParam);
    return g_pD3DApp->MsgProc(wnd, msg, wParam, lParam);
}

// Create calls this only after the 3D environment is up, because the reported resolution is read
// from the active present parameters.
void CD3DApplication::SetupAnalytics()
{
    const std::string buildHash = GetBuildHash();
    std::string appName = GetAppName();
    const std::string appVersion = GetAppVersion();
    for (char& c : appName)
        if (c == ' ')
            c = '_';

    // Without a client id (neither readable nor storable) no hit goes out.
    const Telemetry::ClientGuid client = Telemetry::ReadOrCreateClientGuid();
    if (client.id.empty())
        return;

    m_pAnalytics = std::make_shared<GoogleAnalytics4>(Telemetry::IncrementSessionCount(), client.firstVisit, client.id);
    GoogleAnalytics4& hits = *m_pAnalytics;
    hits.SetAppName(appName);
    // Only the part after the last underscore joins the version: with version "1.0", the hash
    // "a_b_42" gives "1.0.42". A hash without an underscore is used whole.
    const size_t underscore = buildHash.rfind('_');
    hits.SetAppVersion(appVersion + "." +
                       (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1)));
    const D3DPRESENT_PARAMETERS& present = m_RenderDevice.GetFirstActivePresentParams();
    hits.SetScreenResolution(FormatString("%ux%u", present.BackBufferWidth, present.BackBufferHeight));
    hits.SetUserLanguage(GetLanguage());
    hits.SetUserProperty("language", GetLanguage());

    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (ntdll)
    {
        typedef LONG(WINAPI * RtlGetVersionProc)(OSVERSIONINFOEXW*);
        RtlGetVersionProc rtlGetVersion =
            reinterpret_cast<RtlGetVersionProc>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        // The export is looked up at run time, and if it is missing just the "os_version" property
        // is left out.
        if (rtlGetVersion)
        {
            OSVERSIONINFOEXW version;
            std::memset(&version, 0, sizeof(version));
            version.dwOSVersionInfoSize = sizeof(version);
            rtlGetVersion(&version);
            hits.SetUserProperty("os_version",
                                 FormatString("%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                                              static_cast<int>(version.dwMinorVersion),
                                              static_cast<int>(version.dwBuildNumber)));
        }
        FreeLibrary(ntdll);
    }

    hits.SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
    hits.SetUserProperty("screen_count", FormatString("%u", static_cast<unsigned>(Displays().GetMonitorCount())));
    // Bounded by MaxMonitors as well as by the count, so the number of size properties has a fixed
    // upper limit.
    for (DWORD i = 0; i < Displays().GetMonitorCount() && i < MaxMonitors; ++i)
    {
        const RECT& rect = Displays().Monitor(i).Rect;
        // Numbering starts at the second monitor: i = 0 gives "screen_size" and i = 1 gives
        // "screen_size2".
        hits.SetUserProperty(i == 0 ? std::string("screen_size") : FormatString("screen_size%i", static_cast<int>(i + 1)),
                             FormatString("%ix%i", static_cast<int>(rect.right - rect.left),
                                          static_cast<int>(rect.bottom - rect.top)));
    }

    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    const int geoSize = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (geoSize > 0)
    {
        // The reported size includes the terminating zero, so the string is one character too
        // long; passing c_str() below drops that zero from the value.
        std::string country(static_cast<size_t>(geoSize), '\0');
        if (GetGeoInfoA(nation, GEO_ISO2, &country[0], geoSize, 0) > 0)
            hits.SetUserProperty("country", country.c_str());
    }

    // A language set in the test hooks wins over the system's; 0 means that none is set.
    const LANGID hookLanguage = Telemetry::GetTestHooks().uiLanguage;
    const LANGID uiLanguage = hookLanguage ? hookLanguage : GetUserDefaultUILanguage();
    // Windows returns this value when the interface language has no identifier of its own, so
    // there is no language name to look up.
    if (uiLanguage != LOCALE_CUSTOM_UI_DEFAULT)
    {
        const LCID locale = MAKELCID(uiLanguage, SORT_DEFAULT);
        const int size = GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, nullptr, 0);
        if (size > 0)
        {
            std::string language(static_cast<size_t>(size), '\0');
            if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, &language[0], size) > 0)
                hits.SetUserProperty("os_language", language.c_str());
        }
    }

    m_strAnalyticsPage = FormatString("%s/%s", appName.c_str(), m_bWallpaperMode ? "Wallpaper" : "Screensaver");
    // The timer counts in seconds and the hit takes milliseconds, so 1.5 is sent as 1500.
    hits.SendTiming(static_cast<unsigned int>(m_pAppTimer->GetTime() * 1000.0));
    hits.SendPageView(m_strAnalyticsPage);
    // Kept in seconds of the application timer, taken after both hits have been handed over.
    m_fLastAnalyticsHit = static_cast<float>(m_pAppTimer->GetTime());
}

// --- Start-up failure messages ------------------------------------------------------------

HRESULT CD3DApplication::DisplayErrorMsg(HRESULT code)
{
    // Must start as an empty string, since AppendCut looks for the terminator to find where to
    // write.
    char text[ErrorTextSize];
    text[0] = '\0';
    // HRESULT is signed and these codes have the top bit set, so the cast is needed for them to
    // match the unsigned case labels.
    switch (static_cast<DWORD>(code))
    {
    case 0x8007000E:
        AppendCut(text, sizeof(text), Translate("Not enough memory."));
        break;
    case 0x82000001:
        AppendCut(text, sizeof(text),
                  "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
                  "DirectX is correctly installed on your\nsystem");
        break;
    case 0x82000003:
        // The address is appended separately, so the translated sentence does not contain it and a
        // changed address needs no new translation.
        AppendCut(text, sizeof(text), Translate("Could not find any compatible Direct3D devices.\nPlease refer to "));
        AppendCut(text, sizeof(text), m_strHelpPageAddress);
        break;
    case 0x82000004:
        AppendCut(text, sizeof(text),
                  "This sample cannot run in a desktop\nwindow with the current display settings.\n"
                  "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.");
        break;
    case 0x82000005:
        AppendCut(text, sizeof(text),
                  Translate("No hardware-accelerated Direct3D devices were found.\nPlease refer to "));
        AppendCut(text, sizeof(text), m_strHelpPageAddress);
        break;
    case 0x82000006:
        AppendCut(text, sizeof(text),
                  "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.");
        break;
    case 0x82000007:
        AppendCut(text, sizeof(text), "Your Direct3D hardware accelerator cannot\nrender into a window.\n");
        break;
    case 0x82000008:
        AppendCut(text, sizeof(text),
                  "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"
                  "desktop display settings.\n");
        break;
    case 0x82000009:
        AppendCut(text, sizeof(text),
                  "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
                  "accelerator with the current desktop display\nsettings.\n");
        break;
    case 0x8200000A:
        AppendCut(text, sizeof(text),
                  "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).");
        break;
    case 0x8200000B:
        AppendCut(text, sizeof(text), "Could not load required media.");
        break;
    case 0x8200000C:
        AppendCut(text, sizeof(text), "Could not reset the Direct3D device.");
        break;
    case 0x8200000D:
        AppendCut(text, sizeof(text), Translate("Could not initialize wallpaper mode. Please write us at "));
        AppendCut(text, sizeof(text), m_strSupportMailbox);
        break;
    case 0x8876017C:
        AppendCut(text, sizeof(text), Translate("Not enough video memory for selected mode."));
        break;
    default:
        AppendCut(text, sizeof(text), "Generic application error. Enable\ndebug output for detailed information.");
        break;
    }
    // The closing sentence follows whichever message was chosen; if the buffer runs full, it is
    // this end that gets cut.
    AppendCut(text, sizeof(text), "\n\n");
    AppendCut(text, sizeof(text), Translate("This screensaver will now exit."));

    ShowMessageBox(nullptr, text, Window().GetTitle(), MB_ICONERROR);
    // With a window, rendering stops and the close request is posted, so it is handled only when
    // messages are next pumped. Without one nothing is posted, and ending the run is left to the
    // caller.
    if (Window().GetRenderWindow())
    {
        m_bRenderingActive = 0;
        PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
    }
    return code;
}

// --- Start-up ----------------------------------------------------------------------------

namespace
{
// Windows 7 or later: the desktop-child wallpaper needs the desktop
// composition of those versions.
bool IsWindows7OrLater()
{
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info))
        return false;
#pragma GCC diagnostic pop
    // Major and minor version form one number: 6.1 gives 601 and passes, 6.0 gives 600 and fails,
    // 10.0 gives 1000 and passes.
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion * 100 + info.dwMinorVersion >= 601;
}

} // namespace

// Returns 0 once everything is ready. A missing Direct3D object or a failure in CreateRenderWindow
// comes back as an error code, while a missing hardware device, a missing window or a failed 3D
// environment ends the process here, so code after the call does not run in those cases.
HRESULT CD3DApplication::Create(HINSTANCE instance)
{
    g_hAppInstance = instance;

    LASTINPUTINFO lastInput;
    lastInput.cbSize = sizeof(lastInput);
    // Both tick values are unsigned 32-bit milliseconds, so their difference stays right when the
    // counter wraps: a last input at 0xFFFFFF00 and a current tick of 0x100 give 0x200, which is
    // 512 ms or 0.512 seconds.
    if (GetLastInputInfo(&lastInput))
        m_Power.SetIdleSecondsAtStart(static_cast<float>(GetTickCount() - lastInput.dwTime) * 0.001f);
    else
    {
        LogPrintf(g_Log, "PM: GetLastInputInfo call failed! Error code: %u\n", static_cast<unsigned>(GetLastError()));
        // Without an answer the user counts as active just now, with no idle time before the
        // start.
        m_Power.SetIdleSecondsAtStart(0);
    }

    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
    {
        m_dwTimerPeriod = caps.wPeriodMin;
        LogPrintf(g_Log, "Multimedia timer resolution: %u\n", m_dwTimerPeriod);
    }
    else
        m_dwTimerPeriod = 0;

    LogSystemInfo();

    m_RenderDevice.SetD3D(Direct3DCreate9(D3D_SDK_VERSION));
    if (!m_RenderDevice.GetD3D())
    {
        DisplayErrorMsg(D3DAPPERR_NODIRECT3D);
        return E_FAIL;
    }

    const HRESULT listResult = BuildDeviceList();
    // The adapters are logged while the Direct3D object still exists; it is released before the
    // message box opens. The box uses the code for missing hardware devices, not the one that
    // BuildDeviceList returned.
    if (listResult == D3DAPPERR_NOCOMPATIBLEDEVICES)
    {
        LogPrintf(g_Log, "\nNo hardware-accelerated Direct3D devices");
        const UINT count = m_RenderDevice.GetD3D()->GetAdapterCount();
        for (UINT a = 0; a < count; ++a)
        {
            D3DADAPTER_IDENTIFIER9 identifier;
            ZeroMemory(&identifier, sizeof(identifier));
            m_RenderDevice.GetD3D()->GetAdapterIdentifier(a, 0, &identifier);
            LogPrintf(g_Log, "\n");
            LogPrintf(g_Log, "\nDevice %u:", a);
            LogPrintf(g_Log, "\n");
            LogAdapterInfo(identifier);
        }
        m_RenderDevice.ReleaseD3D();
        DisplayErrorMsg(D3DAPPERR_NOHARDWAREDEVICE);
        ExitProcess(0);
    }
    else if (FAILED(listResult))
    {
        // Other list failures are logged and reported to the crash callback, but start-up goes on
        // if that callback returns.
        LOG_ERROR_HERE();
        CallCrashCallback();
    }

    EnumerateMonitors();

    if (m_bWallpaperMode)
    {
        // Child-window mode needs both the Windows version and active desktop composition.
        // Otherwise the wallpaper falls back to a window of its own on adapter 0.
        if (IsWindows7OrLater() && GetCompositionState() > 0)
            m_Desktop.SetChildWindow(true);
        else
        {
            m_Desktop.SetChildWindow(false);
            Displays().SetChosenAdapter(0);
        }
        // A wallpaper run switches these off whatever was set before, so the adapter group check
        // below is skipped for it.
        Displays().SetMultiHead(0);
        Displays().SetCoverOtherMonitors(0);
    }

    // The index is used to look up an adapter just below, so it must be brought into range first:
    // a choice of 2 with two monitors becomes 0.
    if (Displays().GetChosenAdapter() >= Displays().GetMonitorCount())
        Displays().SetChosenAdapter(0);
    m_RenderDevice.Caps() = Displays().Adapter(Displays().GetChosenAdapter()).Devices[0].Caps;
    if (Displays().IsMultiHead())
        CheckAdapterGroup();

    // A render window that is already set is kept, and creation is skipped.
    if (!Window().GetRenderWindow())
    {
        const HRESULT hr = CreateRenderWindow(instance);
        if (FAILED(hr))
            return hr;
    }

    if (m_RenderDevice.GetD3D())
    {
        LogPrintf(g_Log, "\n");
        LogAdapterInfo(Displays().Adapter(0).Identifier);
        LogPrintf(g_Log, "\n");
        LogDeviceCaps(m_RenderDevice.Caps());
        LogPrintf(g_Log, "\n");
    }

    // Unless a focus window was set earlier, the render window takes that role too.
    if (!Window().GetFocusWindow())
        Window().SetFocusWindow(Window().GetRenderWindow());
    // CreateRenderWindow returns 0 even when no monitor matched or CreateWindowExA failed, so the
    // handle itself has to be tested.
    if (!Window().GetRenderWindow())
    {
        LogPrintf(g_Log, "Failed to create window.\n");
        ExitProcess(0);
    }

    // Style and rectangles are read back from the window, because creation can change them: in
    // child mode, for instance, the style is no longer the popup style stored earlier.
    Window().SetStyle(static_cast<DWORD>(GetWindowLongA(Window().GetRenderWindow(), GWL_STYLE)));
    GetWindowRect(Window().GetRenderWindow(), &Window().Bounds());
    GetClientRect(Window().GetRenderWindow(), &Window().ClientRect());

    if (FAILED(OneTimeInit()))
    {
        // Start-up goes on without Direct3D; the device creation below then
        // fails and takes the device-failure path.
        m_RenderDevice.ReleaseD3D();
        LOG_ERROR_HERE();
        CallCrashCallback();
    }

    const HRESULT hr = m_RenderDevice.GetD3D() ? Initialize3DEnvironment() : E_FAIL;
    if (FAILED(hr))
    {
        // Resetting to windowed mode gives up the full screen, which could otherwise cover a
        // message box. CloseWindow only minimizes the window and does not destroy it.
        m_RenderDevice.PresentParams().Windowed = TRUE;
        if (m_RenderDevice.GetDevice())
            m_RenderDevice.GetDevice()->Reset(&m_RenderDevice.PresentParams());
        CloseWindow(Window().GetRenderWindow());
        // Running out of memory gets a message for the user, a lost device ends quietly, and any
        // other failure is logged and reported to the crash callback. All three then end the
        // process.
        if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)
            DisplayErrorMsg(hr);
        else if (hr != D3DERR_DEVICELOST)
        {
            LOG_ERROR_HERE();
            CallCrashCallback();
        }
        ExitProcess(0);
    }

    if (!IsAnalyticsDisabled())
        SetupAnalytics();

    SetupPowerManagement();

    DXUtil::Timer(DXUtil::TimerCommand::Start);
    // Set last, so it is nonzero only when each step above has been passed.
    m_bStarted = 1;
    return 0;
}

HRESULT CD3DApplication::CreateRenderWindow(HINSTANCE instance)
{
    WNDCLASSA wndClass;
    ZeroMemory(&wndClass, sizeof(wndClass));
    wndClass.style = 0;
    wndClass.lpfnWndProc = StaticWndProc;
    wndClass.hInstance = instance;
    wndClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
    wndClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wndClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wndClass.lpszMenuName = nullptr;
    wndClass.lpszClassName = "Direct3D Window";
    RegisterClassA(&wndClass); // a second application object finds it registered

    // A wallpaper that is not a desktop child is created without WS_VISIBLE, so it stays hidden
    // until something shows it.
    DWORD style = (!m_bWallpaperMode || m_Desktop.IsChildWindow()) ? (WS_POPUP | WS_VISIBLE) : WS_POPUP;
    Window().SetStyle(style);
    RECT outer = {0, 0, Window().GetWidth(), Window().GetHeight()};
    AdjustWindowRect(&outer, style, FALSE);
    const int outerWidth = outer.right - outer.left;
    const int outerHeight = outer.bottom - outer.top;

    // Finds the top left corner of the whole desktop. Starting from 0 means that only monitors
    // with negative coordinates move it, such as one at -1920 to the left of the primary.
    LONG originX = 0;
    LONG originY = 0;
    if (m_Desktop.IsChildWindow())
    {
        for (DWORD i = 0; i < Displays().GetMonitorCount(); ++i)
        {
            originX = Displays().Monitor(i).Rect.left < originX ? Displays().Monitor(i).Rect.left : originX;
            originY = Displays().Monitor(i).Rect.top < originY ? Displays().Monitor(i).Rect.top : originY;
        }
    }

    for (DWORD i = 0; i < Displays().GetMonitorCount(); ++i)
    {
        MonitorEntry& monitor = Displays().Monitor(i);
        // Only monitors with a handle that belong to the chosen adapter get a window; the rest are
        // passed over.
        if (!monitor.hMonitor || monitor.Adapter != static_cast<int>(Displays().GetChosenAdapter()))
            continue;

        RECT rect = monitor.Rect;
        // An ordinary windowed run on adapter 0 takes the configured window size, placed at the
        // monitor's corner. In the other cases the window covers the whole monitor.
        if (Displays().GetChosenAdapter() == 0 && Window().IsWindowed() && !m_bWallpaperMode)
        {
            rect.right = rect.left + outerWidth;
            rect.bottom = rect.top + outerHeight;
        }
        // Picks a limit that suits the monitor: 50, 75 and 100 Hz divide by 25 and give 25 frames,
        // while 60 and 144 Hz give 30. A rate of 0 also gives 25.
        m_fFrameRateLimit = (monitor.RefreshRate % 25 == 0) ? 25.0f : 30.0f;
        m_fRefreshRate = static_cast<float>(monitor.RefreshRate);

        DWORD exStyle = 0;
        HWND parent = nullptr;
        if (!Window().IsWindowed())
            exStyle = WS_EX_TOPMOST;
        else if (m_Desktop.IsChildWindow())
        {
            // Must run before the parent is read, since the test below relies on the host window
            // it finds. Without a host, the user sees the wallpaper message and creation fails.
            FindWallpaperHost();
            if (!m_Desktop.GetParentWindow())
            {
                DisplayErrorMsg(D3DAPPERR_WALLPAPERMODE);
                return E_FAIL;
            }
            style = WS_CHILD | WS_VISIBLE;
            exStyle = m_Desktop.IsLayeredWindow() ? WS_EX_LAYERED : 0;
            parent = m_Desktop.GetParentWindow();
            // A child is placed relative to its parent, not to the screen. With an origin of
            // -1920, a monitor at -1920 moves to 0 and the primary one moves from 0 to 1920.
            OffsetRect(&rect, -originX, -originY);
        }

        // Windows sends the first messages to StaticWndProc before this call returns, so MsgProc
        // sees them while the new handle is not yet stored.
        HWND wnd = CreateWindowExA(exStyle, "Direct3D Window", Window().GetTitle(), style, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, nullptr);
        monitor.hWnd = wnd;
        // Each matching monitor entry keeps its own handle; if several match, the last one becomes
        // the render window.
        Window().SetRenderWindow(wnd);
        Window().MonitorRect() = rect;

        if (wnd && parent && m_Desktop.IsLayeredWindow())
        {
            // A layered window is not drawn until its attributes are set; an alpha of 255 makes it
            // fully opaque.
            SetLayeredWindowAttributes(wnd, 0, 255, LWA_ALPHA);
            HWND defView = FindWindowExA(m_Desktop.GetParentWindow(), nullptr, "SHELLDLL_DefView", nullptr);
            // Puts the window directly behind the view that holds the desktop icons, so the icons
            // stay visible on top of the picture. Position, size and activation stay as they are.
            SetWindowPos(wnd, defView, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            // A null window means the whole desktop, which is repainted at once so that nothing of
            // the earlier background remains.
            RedrawWindow(nullptr, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        }
        if (wnd)
            SendMessageA(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(wndClass.hIcon));
        GetStartupVideoMemoryQuery().GetVideoMemoryByWmi(monitor.hMonitor, &m_dwVideoMemory);
    }
    return 0;
}
