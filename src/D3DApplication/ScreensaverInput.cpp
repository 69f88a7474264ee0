// The screensaver's window messages and input: what closes a screensaver run,
// what an animated wallpaper ignores, the hot keys, and the settings program
// started after the main loop when the user asked for it.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/WallpaperShell/WallpaperShell.h"
#include "Engine/Graphics/Screenshot.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/Log.h"

namespace
{
// A framework setting: its integer, or 0 when missing or of another type.
int SettingInt(const Node& settings, const char* name)
{
    return settings.HasValue(name, CSettingsValue::Int) ? const_cast<Node&>(settings).Get(name).GetInt() : 0;
}

// The one way a run ends on input: the window procedure's close does the
// rest, and nothing is drawn meanwhile.
void Close(CScreensaverApp& app)
{
    app.m_bRenderingActive = FALSE;
    PostMessageA(app.Window().GetRenderWindow(), WM_CLOSE, 0, 0);
}

bool IsKeyHeld(int virtualKey)
{
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

void LogForegroundWindow()
{
    HWND foreground = GetForegroundWindow();
    if (!foreground)
        return;
    char title[2048] = {};
    if (GetWindowTextA(foreground, title, 2047) > 0)
        LogPrintf(g_Log, "WM_ACTIVATE received. New foreground window: %s\n", title);
}
} // namespace

// --- Window messages -----------------------------------------------------------------------

LRESULT CScreensaverApp::MsgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!Device().GetDevice())
        return DefWindowProcA(wnd, msg, wParam, lParam);

    const bool wallpaperOutput = m_bWallpaperMode && Desktop().IsReady();
    if (wallpaperOutput)
    {
        if (msg == WM_DWMCOMPOSITIONCHANGED)
        {
            // The output cannot go on without the composition it was set up
            // with; the desktop settings stay as they are.
            LogPrintf(g_Log, "WM_DWMCOMPOSITIONCHANGED\n");
            ShowBalloon("Wallpaper has been stopped.", 3.0f);
            m_bRenderingActive = FALSE;
            ShowWindow(Window().GetRenderWindow(), SW_HIDE);
            SendProgmanSpawnMessage();
        }
        if (msg == WM_COMMAND && HIWORD(wParam) == 0)
        {
            OnTrayCommand(LOWORD(wParam));
            return 0;
        }
        if (OnTrayMessage(wnd, msg, wParam, lParam) == 0)
            return 0;
    }

    if (!Desktop().IsChildWindow())
    {
        switch (msg)
        {
        case WM_DESTROY:
            Close(*this);
            break;
        case WM_ACTIVATEAPP:
            if (!wParam && !wallpaperOutput)
            {
                LogForegroundWindow();
                Close(*this);
            }
            break;
        case WM_SETCURSOR:
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !Window().IsWindowed())
                SetCursor(nullptr);
            return TRUE;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!m_bWallpaperMode)
                OnKeyDown(wnd, msg, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            // No second screensaver over this one, and no close from the system menu.
            if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
                return 0;
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaperMode)
                OnMouseMove(wnd, msg, wParam, lParam);
            break;
        case WM_USER:
            OnMonitorPower(wnd, msg, wParam, lParam);
            break;
        }
    }
    else if (msg == WM_DESTROY)
    {
        Close(*this);
    }

    // The settings program saved new settings; the message is registered at
    // start-up, so 0 means not yet known.
    if (m_uReloadMsg != 0 && msg == m_uReloadMsg)
    {
        LoadSettings();
        ReadAutorunState();
    }

    return CD3DApplication::MsgProc(wnd, msg, wParam, lParam);
}

// --- Keys, buttons and mouse ---------------------------------------------------------------

bool CScreensaverApp::OnKeyDown(HWND, UINT msg, WPARAM wParam, LPARAM)
{
    // With Ctrl held no hot key acts, so Ctrl with a hot key's letter closes.
    if (!IsKeyHeld(VK_LCONTROL) && !IsKeyHeld(VK_RCONTROL))
    {
        // By index: a handler may register further hot keys.
        for (size_t i = 0; i < m_HotKeys.size(); ++i)
        {
            const CHotKey& hotKey = m_HotKeys[i];
            if (static_cast<WPARAM>(hotKey.key) != wParam || static_cast<UINT>(hotKey.message) != msg ||
                !hotKey.handler)
                continue;
            const std::function<bool(void*)> handler = hotKey.handler;
            if (handler(reinterpret_cast<void*>(static_cast<intptr_t>(hotKey.parameter))))
                return true;
        }
    }

    if (m_pMainScene)
    {
        // A scene camera may carry the name too; only the steered camera has keys.
        Camera* camera = m_pMainScene->GetCamera();
        if (camera && camera->GetName() == "ControlledCamera")
        {
            CControlledCamera* controlled = dynamic_cast<CControlledCamera*>(camera);
            if (controlled && controlled->IsControlKey(static_cast<int>(wParam)))
                return true;
        }
    }

    if (!m_bFrameDrawn)
        return true;
    if (wParam == VK_SNAPSHOT)
        return false;
    if (m_bWallpaperMode && Desktop().IsReady())
        return false;
    Close(*this);
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM lParam)
{
    if (!m_bFrameDrawn)
        return true;
    if (SettingInt(m_Settings, "DisableOnMouseActivate") != 0 || (m_bWallpaperMode && Desktop().IsReady()))
        return false;

    const LONG x = static_cast<short>(LOWORD(lParam));
    const LONG y = static_cast<short>(HIWORD(lParam));
    if (m_ptFirstMouse.x == -1)
        m_ptFirstMouse.x = x;
    if (m_ptFirstMouse.y == -1)
        m_ptFirstMouse.y = y;
    // No threshold: any move of the resting pointer ends the run.
    if (x != m_ptFirstMouse.x || y != m_ptFirstMouse.y)
        Close(*this);
    return false;
}

bool CScreensaverApp::OnMonitorPower(HWND, UINT, WPARAM wParam, LPARAM)
{
    if (wParam)
    {
        SetSoundsVolume(0, false);
        if (m_Audio.GetMusicPlayer())
            m_Audio.GetMusicPlayer()->SetMaxVolume(0);
    }
    else
    {
        SetSoundsVolume(100, false);
        if (m_Audio.GetMusicPlayer())
            m_Audio.GetMusicPlayer()->SetMaxVolume(SettingInt(m_Settings, "MusicVolumePercentage"));
    }
    return false;
}

bool CScreensaverApp::OnDebugKey(HWND, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg != WM_KEYDOWN || !m_pMainScene)
        return false;
    switch (wParam)
    {
    case VK_F1:
        m_pMainScene->SetCamera(m_pMainScene->GetCamera("Camera01"));
        return true;
    case VK_F2:
        m_pMainScene->SetCamera(CControlledCamera::GetInstance(m_pMainScene->GetCamera()));
        return true;
    }
    return false;
}

bool CScreensaverApp::OnTuningKey(HWND, UINT msg, WPARAM wParam, LPARAM)
{
    TuningControl::CValue& enableControl = m_TuningControl.GetLeaf("EnableControl")->GetValue(0);
    enableControl.m_Accessed = true;
    if (!(enableControl.m_Current > 0))
        return false;
    if (msg != WM_KEYDOWN)
        return true;
    if (wParam == VK_ESCAPE)
    {
        if (m_TuningControl.IsModified())
            m_TuningControl.Save("values.txt");
        Close(*this);
    }
    m_TuningControl.OnKeyDown(static_cast<unsigned int>(wParam));
    return true;
}

// --- Hot keys ------------------------------------------------------------------------------

void CScreensaverApp::AddHotKey(int key, int modifiers, int message, std::string keyName, std::string helpText,
                                std::function<bool(void*)> handler, int parameter)
{
    (void)modifiers;
    CHotKey hotKey;
    hotKey.key = key;
    hotKey.message = message;
    hotKey.handler = handler;
    hotKey.keyName = keyName;
    hotKey.helpText = helpText;
    hotKey.parameter = parameter;
    m_HotKeys.push_back(hotKey);
}

bool CScreensaverApp::OnHotKey(void* parameter)
{
    switch (static_cast<int>(reinterpret_cast<intptr_t>(parameter)))
    {
    case 'F':
        return m_Overlay.ToggleShowFPS();

    case 'M':
        ToggleMuteAllSounds();
        if (m_Audio.GetMusicPlayer())
            m_Audio.GetMusicPlayer()->ToggleMute();
        return true;

    case 'P':
        // The picture shows one moment: the scene must not move while it is read.
        // Screenshot logs its own failure.
        m_pGlobalTimer->Pause();
        Screenshot(Displays().GetChosenAdapter(), Displays().IsMultiHead() != 0, Device().GetDevice(),
                   m_Identity.GetShortName().c_str());
        m_pGlobalTimer->Resume();
        return true;

    case 'S':
        // Not taken, so the run closes; Run then starts the settings program.
        m_bResetBeforeRelease = true;
        m_Wallpaper.SetOpenSettingsAfterRun(true);
        return false;

    case 'W':
    {
        // Refused on a wide monitor, while the tuning editor is shown and
        // under the ultra-wide limit, which sets the aspect itself.
        if (m_bWideMonitor || *m_TuningControl.GetValuePtr("Tuning.EnableDraw") >= 0.5f || m_bUltraWideLimit)
            return false;
        m_bWidescreenEmulation = !m_bWidescreenEmulation;
        m_fAspectRatio = m_bWidescreenEmulation ? m_fTargetAspect : GetMonitorAspectRatio();
        if (m_pMainScene)
        {
            const float aspect = m_fAspectRatio;
            m_pMainScene->ForEachObject(
                [aspect](Object* object)
                {
                    if (object->GetType() == Object::TypeCamera)
                        static_cast<Camera*>(object)->SetAspect(aspect);
                });
        }
        m_bWidescreenModeChanged = true;
        return true;
    }

    case VK_F1:
        ShowHotKeyHelp();
        return true;

    case VK_F9:
        return true;
    }
    return false;
}

// --- Main loop and the settings program ----------------------------------------------------

std::string ChooseSettingsProgramPath(const std::string& systemFolder, const std::string& title,
                                      const std::string& fileSystemName,
                                      const std::function<bool(const std::string&)>& fileExists)
{
    std::string upper = fileSystemName;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string name = title + ".scr";
    std::string underscored = name;
    std::replace(underscored.begin(), underscored.end(), ' ', '_');
    const std::string underscoredPath = systemFolder + "\\" + underscored;
    if (upper == "NTFS" && fileExists(underscoredPath))
        return underscoredPath;
    return systemFolder + "\\" + name;
}

namespace
{
void StartSettingsProgram(const std::string& title)
{
    char fileSystem[MAX_PATH + 1] = {};
    if (!GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem)))
        fileSystem[0] = '\0';
    char systemFolder[MAX_PATH] = {};
    GetSystemDirectoryA(systemFolder, MAX_PATH);
    const std::string path = ChooseSettingsProgramPath(
        systemFolder, title, fileSystem,
        [](const std::string& file) { return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES; });

    LogPrintf(g_Log, "Opening settings window: %s ... ", path.c_str());
    // The path holds blanks: named as the program and quoted as the command
    // line, so no program named by its first words can be started instead.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        LogPrintf(g_Log, "succeeded\n");
    }
    else
    {
        LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
        // The product's local help page instead; it is installed apart and
        // may be missing, which is not reported.
        char windowsFolder[MAX_PATH] = {};
        GetWindowsDirectoryA(windowsFolder, MAX_PATH);
        const std::string page = std::string(windowsFolder) + "\\" + title + ".html";
        ShellExecuteA(GetDesktopWindow(), "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    if (process.hThread)
    {
        WaitForSingleObject(process.hThread, 60000);
        CloseHandle(process.hThread);
    }
    if (process.hProcess)
        CloseHandle(process.hProcess);
}
} // namespace

int CScreensaverApp::Run()
{
    const int result = CD3DApplication::Run();

    if (m_bWallpaperMode && Desktop().IsReady())
    {
        SetAutorun();
        Shell_NotifyIconA(NIM_DELETE, &m_Wallpaper.IconData());
        if (Desktop().GetRenderer() && Desktop().GetRenderer()->m_nMode != 0)
        {
            Desktop().GetRenderer()->RestoreDesktopState();
            ReleaseRenderToDesktop();
            BOOL compositionOn = TRUE;
            if (SUCCEEDED(GetWallpaperShellCalls().isCompositionEnabled(&compositionOn)) && !compositionOn)
                GetWallpaperShellCalls().switchComposition(1);
        }
    }

    if (m_Wallpaper.IsOpenSettingsAfterRun())
        StartSettingsProgram(m_Identity.GetScreensaverTitle());
    return result;
}
