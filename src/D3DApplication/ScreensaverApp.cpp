// The screensaver application object: construction from the command line,
// the start-up sequence, single instance, fonts, language and install folders.
#include "Engine/D3DApplication/ScreensaverApp.h"
#include "Engine/WallpaperShell/KeptDesktop.h"

#include <mmsystem.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <vector>

#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Telemetry/CrashReport.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Translation.h"

namespace
{
// Brings up the program as a screensaver or, with the "/w" switch, as an animated wallpaper, and
// answers its later questions about language, fonts and installed files. The constructor fixes the
// mode, the identity and the registry overrides; Create then settles which instance may run, opens
// the log, loads the settings and hands over to CD3DApplication::Create. OnIdle is the other end
// of the instance handshake: it polls the event that a newly started instance sets. The
// screensaver title doubles as a registry key name, so it must be set before any lookup of
// language or folders.
const char* const kMakerKey = "Software\\Brindlecor";

// The result code is dropped, so callers judge by the text alone.
std::string ReadMakerValue(const char* name)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true);
    return value;
}
} // namespace

// --- Construction ------------------------------------------------------------------------

CScreensaverApp::CScreensaverApp(std::string commandLine)
    : CD3DApplication(commandLine), m_LocalClock(1.0f, 0.0, GetGlobalTimer())
{
    // A plain, case-sensitive substring search. The mode is needed early: it decides the
    // frame-rate limit below and the mutex and event names in Create.
    m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
    const bool autorunSwitch = commandLine.find("/a") != std::string::npos;

    // These strings also build paths: the short name gives "Simple.log", the title gives the
    // registry subkey "Simple 3D Screensaver", and the product id gives "simple.sss". Changing one
    // moves the place where existing installations are looked up.
    m_Identity.SetShortName("Simple");
    m_Identity.SetScreensaverTitle(m_Identity.GetShortName() + " 3D Screensaver");
    m_Identity.SetProductId("simple");
    // The %u is filled in by Create with the current UTC year, so this text is used as a format
    // string and must keep exactly one unsigned placeholder.
    m_Identity.SetYearNotice(" (C) Brindlecor, %u");
    // Stands until the file version is read; a program without version
    // information keeps it.
    m_Identity.SetVersion(std::string(1, '\x01'));

    Window().SetWidth(GetSystemMetrics(SM_CXSCREEN));
    Window().SetHeight(GetSystemMetrics(SM_CYSCREEN));
    if (m_bWallpaperMode)
        m_fFrameRateLimit = 25.0f;

    if (!m_bWallpaperMode)
    {
        std::string enableShowFPS;
        // A failed read leaves the lock as it was. Any text but "1" locks the display, and a
        // locked display gets neither the F hot key nor the "ShowFPS" setting.
        if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableShowFPS", enableShowFPS, true) >= 0)
            m_Overlay.SetFrameRateLocked(enableShowFPS != "1");
    }
    std::string enableVSync;
    // Unlike the frame-rate display, this override counts in both modes; without the value the
    // framework's own choice stays.
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVSync", enableVSync, true) >= 0)
        m_bVSync = enableVSync == "1";

    m_hInstanceMutex = nullptr;
    m_fTextScale = 0;
    m_TextColor = D3DXCOLOR(0, 0, 0, 0);
    // One factor for each entry of kWidths in SelectFont, in the same order: narrower back buffers
    // get relatively larger text.
    m_fTextSizeFactors[0] = 1.5f;
    m_fTextSizeFactors[1] = 1.35f;
    m_fTextSizeFactors[2] = 1.2f;
    m_fTextSizeFactors[3] = 1.1f;
    m_pMainScene = nullptr;
    m_fGamma = 1.0f;
    m_bWidescreenModeChanged = false;
    m_bWideMonitor = false;
    m_uLoadingIndex = 0;
    m_uLoadingTotal = 0;
    // A starting value that SetUpViewports replaces. Until then GetMonitorAspectRatio returns it
    // for a "MonitorAspectRatio" setting outside 0 to 5.
    m_fAspectRatio = 4.0f / 3.0f;
    // SetUpViewports raises this to 32:9 when the back buffer is wider than that.
    m_fTargetAspect = 1.6f;
    m_bWidescreenEmulation = false;
    m_bUltraWideLimit = false;
    ZeroMemory(&m_FullViewport, sizeof(m_FullViewport));
    ZeroMemory(&m_ContentViewport, sizeof(m_ContentViewport));
    m_BackgroundColor = 0xFF000000;
    m_bFrameDrawn = false;
    m_nHighQualityTextures = 1;
    m_pDeviceManager = nullptr;
    m_uReloadMsg = 0;
    m_ptFirstMouse.x = -1;
    m_ptFirstMouse.y = -1;

    char fileName[MAX_PATH] = {};
    // The length passed is one less than the buffer, so the zero in the last place still ends the
    // text when the path is cut short.
    const bool haveFileName = GetModuleFileNameA(nullptr, fileName, MAX_PATH - 1) != 0;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName, &ignored);
    if (size == 0)
        return;
    std::vector<char> info(size + 1, 0);
    // Will point into the info buffer, so it is valid only as long as that vector lives and is not
    // resized.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (haveFileName && GetFileVersionInfoA(fileName, 0, size, info.data()) &&
        VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixed)
        m_Identity.SetVersion(FormatString("%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                                           static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS))));

    if (m_bWallpaperMode && autorunSwitch)
    {
        // The flags make SetAutorun write the value; they do not outlive it.
        m_Wallpaper.SetAutorun(true);
        m_Wallpaper.SetAutorunChanged(true);
        SetAutorun();
        m_Wallpaper.SetAutorun(false);
        m_Wallpaper.SetAutorunChanged(false);
    }
}

// --- Start-up ------------------------------------------------------------------------------

namespace
{
std::string SystemFolderFile(const std::string& name)
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + name;
}

// The program log's file: "LogsRootDir" of the maker key when set, else the
// system folder. The crash report attaches the same file the run wrote.
std::string LogFilePath(const std::string& shortName)
{
    std::string root = ReadMakerValue("LogsRootDir");
    if (root.empty())
        return SystemFolderFile(shortName + ".log");
    // "D:\Logs" and "D:\Logs\" both lead to "D:\Logs\Simple.log".
    if (root.back() != '\\')
        root += '\\';
    return root + shortName + ".log";
}

// A framework setting: its integer, or 0 when missing or of another type.
// Reading this way adds no entry to the tree.
int SettingInt(const Node& settings, const char* name)
{
    // HasValue must come first: it ensures that Get, called through the const_cast, finds an
    // existing integer and has nothing to add.
    return settings.HasValue(name, CSettingsValue::Int) ? const_cast<Node&>(settings).Get(name).GetInt() : 0;
}

// Raises the system timer resolution only for the length of the sleep. Windows requires each
// timeBeginPeriod to be matched by a timeEndPeriod with the same value, so nothing may return
// between the two.
void SleepWithPeriod(UINT period, DWORD milliseconds)
{
    timeBeginPeriod(period);
    Sleep(milliseconds);
    timeEndPeriod(period);
}
} // namespace

HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
    // Set ahead of the switches below, because the "/SHOWEXCEPTION" branch already sends a report.
    g_strCrashReportAppName = m_Identity.GetScreensaverTitle();
    g_pfnBeforeReportSend = StoreLastErrorReportTime;

    const std::string processCommandLine = GetCommandLineA();
    // CheckExternalScenePack starts the program again with this switch when the scene pack is
    // missing. The branch ends the process before the mutex is touched, so showing the message
    // never closes a running instance.
    if (processCommandLine.find("/SHOWNORES") != std::string::npos)
    {
        // Through Translate, like every text shown to the user: it selects the
        // language and the text block first.
        const std::string text = Translate("Can't find the resource file! Please reinstall screensaver.");
        const std::string caption = Translate("Error!");
        ShowMessageBox(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
        ExitProcess(0);
    }
    if (processCommandLine.find("/SHOWEXCEPTION") != std::string::npos)
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        const std::vector<std::string> files = {LogFilePath(m_Identity.GetShortName()),
                                                std::string(temp) + "minidump.dmp"};
        // The regular LoadSettings call comes much later in Create, so this branch loads the
        // settings itself before it asks for the user name.
        LoadSettings();
        SendCrashReportMail(files, GetReportUserName());
    }

    // --- One instance per mode ---
    const char* mutexName = m_bWallpaperMode ? "Brindlecor Animated Wallpaper mutex" : "Brindlecor Screensaver mutex";
    const char* eventName = m_bWallpaperMode ? "Brindlecor Animated Wallpaper event" : "Brindlecor Screensaver event";
    // The name differs by mode, so a wallpaper and a screensaver can run side by side, but not two
    // of the same mode. GetLastError must be read directly after this call: a mutex that already
    // exists still yields a valid handle.
    m_hInstanceMutex = CreateMutexA(nullptr, TRUE, mutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS)
    {
        // The running instance closes itself when it sees its wake event.
        if (HANDLE wake = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName))
        {
            SetEvent(wake);
            CloseHandle(wake);
        }
        // The running instance created the mutex as its owner, so this wait ends when it lets go
        // or exits, and after one second at the latest.
        WaitForSingleObject(m_hInstanceMutex, 1000);
        // This handle alone would keep the named mutex alive, and the next CreateMutexA would then
        // report it as existing even with the other instance gone.
        CloseHandle(m_hInstanceMutex);
        m_hInstanceMutex = CreateMutexA(nullptr, TRUE, mutexName);
        if (GetLastError() == ERROR_ALREADY_EXISTS)
        {
            CloseHandle(m_hInstanceMutex);
            TerminateOtherInstances();
            // Ended processes may take a moment to disappear, so the mutex is tried ten times with
            // half a second between, about five seconds in all. Each failed try closes its handle
            // and clears the member; a null member after the loop therefore means that start-up
            // must fail.
            for (int attempt = 0; attempt < 10; ++attempt)
            {
                m_hInstanceMutex = CreateMutexA(nullptr, TRUE, mutexName);
                if (m_hInstanceMutex && GetLastError() != ERROR_ALREADY_EXISTS)
                    break;
                CloseHandle(m_hInstanceMutex);
                m_hInstanceMutex = nullptr;
                SleepWithPeriod(m_dwTimerPeriod, 500);
            }
            if (!m_hInstanceMutex)
                return E_FAIL;
        }
    }
    // An auto-reset event, not signalled at first: the successful wait in OnIdle clears it, so one
    // request is seen once. It is created only after the instance question is settled.
    m_Wallpaper.SetWakeEvent(CreateEventA(nullptr, FALSE, FALSE, eventName));
    if (m_bWallpaperMode)
    {
        // Only the wallpaper creates this event. The screensaver merely opens it, so a failed open
        // there simply means that no wallpaper is running.
        m_Wallpaper.SetPauseEvent(CreateEventA(nullptr, FALSE, FALSE, "Brindlecor Animated Wallpaper pause event"));
    }
    else if (HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brindlecor Animated Wallpaper pause event"))
    {
        // A running wallpaper pauses while the screensaver runs.
        SetEvent(pause);
        CloseHandle(pause);
    }

    // A test run skips the time-based seed, which would give different random numbers each time.
    if (!Testing().IsOn())
        srand(static_cast<unsigned>(time(nullptr)));

    // --- Title and log ---
    const std::string& modeTitle = m_bWallpaperMode ? m_Identity.GetWallpaperTitle() : m_Identity.GetScreensaverTitle();
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    Window().SetTitle(modeTitle + FormatString(m_Identity.GetYearNotice().c_str(), static_cast<unsigned>(utc.wYear)));

    // With "DisableLogging" set to "1" the && stops before Open, so no log file is opened and
    // logFileOpen is false.
    const bool logFileOpen =
        ReadMakerValue("DisableLogging") != "1" && g_Log.Open(LogFilePath(m_Identity.GetShortName()).c_str());
    LogPrintf(g_Log, "%s %s (%s %s)\n", modeTitle.c_str(), m_Identity.GetVersion().c_str(), __DATE__, __TIME__);
#if defined(_WIN64)
    LogPrintf(g_Log, "Architecture: x64\n");
#else
    LogPrintf(g_Log, "Architecture: x86\n");
#endif
    LogPrintf(g_Log, "Build Hash: %s\n", GetBuildHash().c_str());
    // Lines of the construction were only kept in memory: the file did not
    // exist yet.
    if (logFileOpen && !m_strEarlyLogLines.empty())
        LogPrintf(g_Log, "%s", m_strEarlyLogLines.c_str());

    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    g_pfnCrashCallback = OnCrashDumpWritten;
    // A wallpaper run that crashed or was killed left its key picture and
    // colour on the desktop; the user's own go back before anything else.
    PutBackLeftDesktop(OwnKeyWallpaper());

    m_TuningControl.LoadFromResource();
    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, (std::string(kMakerKey) + "\\" + m_Identity.GetScreensaverTitle()).c_str(),
                       "AppPath", appPath, true);
    LogPrintf(g_Log, "Installation directory: %s\n", appPath.c_str());
    m_TuningControl.SetChangeListener(this);

    // --- Settings ---
    // WMI's video-memory facts are gathered on a worker while the defaults ask
    // DirectDraw and Direct3D lists the adapters; the render window waits.
    GetStartupVideoMemoryQuery().Start();
    LoadSettings();
    // Settings must be loaded by now. SettingInt gives 0 for a missing entry, so without
    // "CurMonitor" the first adapter is chosen, and the switches below stay off.
    Displays().SetChosenAdapter(static_cast<DWORD>(SettingInt(m_Settings, "CurMonitor")));
    Displays().SetMultiHead(SettingInt(m_Settings, "EnableMultiMonitorMode"));
    Displays().SetCoverOtherMonitors(SettingInt(m_Settings, "ShowBlackScreens"));
    m_bAntialiasing = SettingInt(m_Settings, "EnableAntialiasing") != 0;
    m_dwAntialiasingQuality = static_cast<DWORD>(SettingInt(m_Settings, "AntialiasingQualityLevel"));
    // Windows gives the same number to every program that registers this text, so the text must
    // stay identical in whatever sends the message.
    m_uReloadMsg = RegisterWindowMessageA("BrindlecorReloadRegInfoMessage");
    if (SettingInt(m_Settings, "DisableMonitorSleep") != 0)
        m_bDisableMonitorSleep = TRUE;

    if (m_bWallpaperMode && IsExplorerJustStarted())
    {
        // Started with the desktop shell at log-on: let the desktop settle first.
        LogPrintf(g_Log, "Autorun\n");
        SleepWithPeriod(m_dwTimerPeriod, 5000);
    }

    const HRESULT hr = CD3DApplication::Create(instance);
    // Runs whether or not Create succeeded, so the failure path also closes the query.
    GetStartupVideoMemoryQuery().Finish();
    // Failure codes pass through unchanged; other success codes, such as S_FALSE, become 0.
    return hr < 0 ? hr : 0;
}

// --- Other processes ---------------------------------------------------------------------

namespace
{
// Returns an empty text when the path can't be read. TerminateOtherInstances relies on that to
// tell "unknown" from a real path.
std::string ProcessImagePath(HANDLE process)
{
    char path[MAX_PATH * 2] = {};
    // Goes in as the buffer size and comes back as the length without the ending zero, which is
    // why the string is built from both.
    DWORD size = sizeof(path);
    if (!QueryFullProcessImageNameA(process, 0, path, &size))
        return std::string();
    return std::string(path, size);
}
} // namespace

// Ends only other instances of this very program (same executable path,
// case-insensitive): a name pattern would also hit other makers' programs.
void TerminateOtherInstances()
{
    const std::string ownPath = ProcessImagePath(GetCurrentProcess());
    // Without its own path there is nothing to compare with, so no process is ended.
    if (ownPath.empty())
        return;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 entry;
    // Process32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    {
        // This process has the matching path too and would otherwise end itself.
        if (entry.th32ProcessID == GetCurrentProcessId())
            continue;
        // Asks only for the rights to read the path and to end the process. Processes that Windows
        // will not open with these rights are passed over.
        HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        const std::string path = ProcessImagePath(process);
        // TerminateProcess only starts the ending and does not wait for it, hence the repeated
        // mutex attempts in Create.
        if (!path.empty() && lstrcmpiA(path.c_str(), ownPath.c_str()) == 0)
            TerminateProcess(process, 9);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

// Tells whether this program's parent process is explorer.exe; the age of Explorer is not
// measured. Opening the program by hand from Explorer can therefore also give true, and Create
// then waits its five seconds. A failed snapshot counts as false.
bool IsExplorerJustStarted()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const DWORD self = GetCurrentProcessId();
    bool haveParent = false, haveExplorer = false;
    DWORD parent = 0, explorer = 0;
    bool result = false;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == self)
        {
            parent = entry.th32ParentProcessID;
            haveParent = true;
        }
        else if (lstrcmpiA(entry.szExeFile, "explorer.exe") == 0)
        {
            explorer = entry.th32ProcessID;
            haveExplorer = true;
        }
        // The snapshot may list the two processes in either order, so the comparison waits until
        // both are known.
        if (haveParent && haveExplorer)
        {
            result = parent == explorer;
            break;
        }
    }
    CloseHandle(snapshot);
    return result;
}

// --- Idle ------------------------------------------------------------------------------------

void CScreensaverApp::OnIdle()
{
    // Another instance of this mode is starting and asks this one to close.
    if (m_Wallpaper.GetWakeEvent() && WaitForSingleObject(m_Wallpaper.GetWakeEvent(), 0) == WAIT_OBJECT_0)
    {
        // Rendering is switched off at once, while the posted WM_CLOSE is handled only when the
        // message loop reaches it.
        m_bRenderingActive = FALSE;
        PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
    }
    if (m_bWallpaperMode)
        CheckScreensaverPause();
}

// --- Texts and language -------------------------------------------------------------------

void CScreensaverApp::SelectFont()
{
    // Russian always takes the built-in font. The other languages prefer a newfont.fnt on disk,
    // which allows a replacement, and fall back to the built-in one.
    if (GetLanguage() == "ru")
        m_Font.LoadFromResource("rusfont.fnt");
    else if (!m_Font.LoadFromFile("newfont.fnt"))
        m_Font.LoadFromResource("newfont.fnt");

    // Needs the back-buffer size, so it belongs after device creation; SetUpFontsAndGamma calls it
    // there.
    const UINT width = Device().PresentParams().BackBufferWidth;
    float factor = 1.0f;
    static const UINT kWidths[4] = {640, 800, 1024, 1280};
    for (int i = 0; i < 4; ++i)
    {
        // The first width that is large enough wins: 1024 gives 1.2, 1100 gives 1.1, and anything
        // above 1280 keeps 1.0.
        if (width <= kWidths[i])
        {
            factor = m_fTextSizeFactors[i];
            break;
        }
    }
    // A font that failed to load has no line height; keep the scale finite.
    const float lineHeight = m_Font.m_LineHeight > 0 ? static_cast<float>(m_Font.m_LineHeight) : 15.0f;
    // Brings fonts of different line heights to a common 15 units. With line height 30, screen
    // scale 1 and width 800 this is 15 / 30 * 1.35 = 0.675.
    m_fTextScale = m_fScreenScaleY * 15.0f / lineHeight * factor;
    m_TextColor = D3DXCOLOR(110.0f / 255.0f, 110.0f / 255.0f, 110.0f / 255.0f, 1.0f);
    m_CachedText.SetFont(&m_Font);
}

std::string CScreensaverApp::Translate(std::string text)
{
    // Shared by the whole process: a language changed in the registry after the first call does
    // not reach the translations until the next start, although GetLanguage reads it anew each
    // time.
    static bool languageSelected = false;
    if (!languageSelected)
    {
        languageSelected = true;
        g_Languages.SelectLanguage(GetLanguage());
        g_Languages.SelectTextBlock("Screensaver");
    }
    return TranslateString(text);
}

std::string CScreensaverApp::GetLanguage()
{
    std::string language;
    ReadRegistryString(HKEY_LOCAL_MACHINE, (std::string(kMakerKey) + "\\" + m_Identity.GetScreensaverTitle()).c_str(),
                       "Language", language, true);
    // The stored text must match exactly, prefix included; everything else, an empty text too,
    // falls through to English.
    if (language == "3: de")
        return "de";
    if (language == "3: fr")
        return "fr";
    if (language == "3: ru")
        return "ru";
    return "en";
}

// --- Install folders ------------------------------------------------------------------------

std::string CScreensaverApp::FindInstalledFile(std::string name)
{
    // Filled in order of preference, since the loop at the end returns the first path that exists.
    // An empty result means that none did.
    std::vector<std::string> candidates;
    // The program's own folder comes first, so a program run from where it
    // was unpacked finds its files there.
    char program[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, program, MAX_PATH - 1))
    {
        std::string folder = program;
        const size_t slash = folder.find_last_of('\\');
        if (slash != std::string::npos)
            candidates.push_back(folder.substr(0, slash + 1) + name);
    }
    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, (std::string(kMakerKey) + "\\" + m_Identity.GetScreensaverTitle()).c_str(),
                       "AppPath", appPath, true);
    if (!appPath.empty())
        candidates.push_back(appPath + "\\" + name);
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"})
    {
        // Declared inside the loop so that one key's folder can't carry over to the next.
        std::string location;
        ReadRegistryString(HKEY_LOCAL_MACHINE, (uninstall + m_Identity.GetScreensaverTitle() + suffix).c_str(),
                           "InstallLocation", location, false);
        if (!location.empty())
            candidates.push_back(location + "\\" + name);
    }
    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\" + m_Identity.GetProductId() + "\\" + name);
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    candidates.push_back(std::string(current) + "\\" + name);

    for (const std::string& candidate : candidates)
    {
        // Tests only that the name exists; a folder of that name would pass as well.
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            return candidate;
    }
    return std::string();
}

std::string CScreensaverApp::CheckExternalScenePack()
{
    // Yields the folder, not the file: "C:\Simple\simple.sss" becomes "C:\Simple\", with the
    // backslash that callers can append to.
    const std::string path = FindInstalledFile(m_Identity.GetProductId() + ".sss");
    if (!path.empty())
        return path.substr(0, path.find_last_of('\\') + 1);

    LogPrintf(g_Log, "ERROR: Can't find external SSS file\n");
    // Closed before the restart, because ExitProcess below never returns to this code.
    g_Log.Close();
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH - 1);
    // The quotes keep a program path with spaces together as one argument; the new process finds
    // the switch in Create and shows the message.
    std::string commandLine = std::string("\"") + program + "\" /SHOWNORES";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    {
        // Closing these handles does not affect the new process; it goes on showing its message
        // after this one exits.
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        ExitProcess(1);
    }
    // Reached only when the new process could not be started; the caller then gets an empty
    // folder.
    return std::string();
}
