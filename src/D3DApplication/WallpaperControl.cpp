// The run-time control of the animated wallpaper: start and stop from the
// tray, restart, the pause while a screensaver of this program runs, the
// watch on the desktop wallpaper setting, and the start-with-Windows value.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <mmsystem.h>

#include <cctype>

#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/WallpaperShell/WallpaperShell.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Timer.h"

namespace
{
// Switches wallpaper rendering on and off and keeps the desktop, composition and sound in step
// with it. StartWallpaper and StopWallpaper are opposites, CheckScreensaverPause does the same for
// rendering and sound alone, and all three share m_bRenderingActive and the muted flags in
// m_Wallpaper. WatchDesktopWallpaper must run before HasDesktopWallpaperChanged can report
// anything. GetAutorunCommand builds the command line used both for a restart and for the
// start-with-Windows value.
const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kAutorunValue = "BrindlecorAnimatedWallpaper";
const char* const kDesktopKey = "Control Panel\\Desktop";

bool IsWorking(const WallpaperSettings* settings)
{
    return settings && settings->m_nMode != 0;
}

std::string ReadDesktopWallpaper()
{
    std::string path;
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallPaper", path, false)))
        return std::string();
    return path;
}

// The registry signals the event once per call, so the notification has to be armed again after
// each signal. It covers every value directly under the key, not just the wallpaper path.
LONG ArmDesktopNotification(HKEY key, HANDLE event)
{
    return RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE);
}

std::string Lower(std::string text)
{
    // tolower is undefined for negative values other than EOF, which a signed char gives for
    // characters above 127; hence the cast through unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

// --- Start, stop, restart ------------------------------------------------------------------

void CScreensaverApp::StartWallpaper()
{
    const int composition = GetCompositionState();
    LogPrintf(g_Log, "Start wallpaper: composition %s\n", composition > 0 ? "Enabled" : "Disabled");

    D3DDISPLAYMODE mode = {};
    bool modeChanged = false;
    if (Device().GetD3D() && Displays().GetChosenAdapter() < MaxAdapters &&
        SUCCEEDED(Device().GetD3D()->GetAdapterDisplayMode(Displays().GetChosenAdapter(), &mode)))
    {
        const D3DDISPLAYMODE& desktop = Displays().Adapter(Displays().GetChosenAdapter()).DesktopMode;
        modeChanged = mode.Width != desktop.Width || mode.Height != desktop.Height;
    }
    // A changed resolution, or a child window without composition, is met with a new process
    // instead of resuming this one. If the mode could not be read, it counts as unchanged. The
    // sound part below runs in either case.
    if (modeChanged || (Desktop().IsChildWindow() && composition <= 0))
        RestartProgram();
    else
    {
        if (m_pGlobalTimer)
            m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
        m_bRenderingActive = TRUE;

        if (IsWorking(Desktop().GetRenderer()))
        {
            Desktop().GetRenderer()->SetKeyWallpaper();
            Desktop().GetRenderer()->ApplyColorKey();
            if (composition != 0)
                GetWallpaperShellCalls().switchComposition(0);
        }
        else if (Desktop().IsChildWindow())
        {
            ShowWindow(Window().GetRenderWindow(), SW_SHOWNA);
            SendProgmanSpawnMessage();
        }
    }

    // Muting is a toggle: without the flag check, a start that follows no stop would silence
    // sounds that are playing.
    if (m_Audio.IsSoundsInitialised() && IsSoundsInWallpaper() && m_Wallpaper.IsSoundsMuted())
    {
        ToggleMuteAllSounds();
        m_Wallpaper.SetSoundsMuted(false);
    }
    if (m_Audio.GetMusicPlayer() && IsMusicInWallpaper() && m_Wallpaper.IsMusicMuted())
    {
        m_Audio.GetMusicPlayer()->ToggleMute();
        m_Wallpaper.SetMusicMuted(false);
    }
}

void CScreensaverApp::StopWallpaper()
{
    m_bRenderingActive = FALSE;
    if (IsWorking(Desktop().GetRenderer()))
    {
        // Counterpart of the start: the desktop state goes back first, then composition is
        // switched to 1 unless it already reports 1.
        Desktop().GetRenderer()->RestoreDesktopState();
        if (GetCompositionState() != 1)
            GetWallpaperShellCalls().switchComposition(1);
    }
    else if (Desktop().IsChildWindow())
    {
        ShowWindow(Window().GetRenderWindow(), SW_HIDE);
        SendProgmanSpawnMessage();
    }

    // The toggles do not look at the muted flags: a stop follows a run.
    if (m_Audio.IsSoundsInitialised() && IsSoundsInWallpaper())
    {
        ToggleMuteAllSounds();
        m_Wallpaper.SetSoundsMuted(true);
    }
    if (m_Audio.GetMusicPlayer() && IsMusicInWallpaper())
    {
        m_Audio.GetMusicPlayer()->ToggleMute();
        m_Wallpaper.SetMusicMuted(true);
    }
}

void CScreensaverApp::RestartProgram()
{
    std::string command = GetAutorunCommand();
    LogPrintf(g_Log, "Restarting %s ... ", command.c_str());

    if (!StartShownProcess(command))
        GetWallpaperShellCalls().shellOpen(GetDesktopWindow(), command.c_str(), SW_SHOWNORMAL);

    g_Log.Close();
    m_bRenderingActive = FALSE;
    // Posted, not sent, so this method returns to its caller before the window procedure handles
    // the close and tears down the 3D environment.
    PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
}

// --- Pause for a screensaver -----------------------------------------------------------------

void CScreensaverApp::CheckScreensaverPause()
{
    const DWORD now = timeGetTime();
    if (!m_Wallpaper.IsPauseCheckStarted())
    {
        m_Wallpaper.SetPauseCheckStarted(true);
        m_Wallpaper.SetLastPauseCheck(now);
    }
    // Unsigned subtraction stays right when timeGetTime wraps: from 0xFFFFFF00 to 0x00000300 is
    // 0x400, or 1024 ms, so the check runs. The first call gets 0 and returns.
    if (now - m_Wallpaper.GetLastPauseCheck() <= 1000)
        return;

    // The flag limits the resume to a pause recorded below; rendering halted without it stays
    // halted. Because this test comes first, a pause set in this pass is not held against the
    // mutex until over a second later.
    if (m_Wallpaper.IsPausedByScreensaver() && !m_bRenderingActive)
    {
        HANDLE screensaver = OpenMutexA(SYNCHRONIZE, TRUE, "Brindlecor Screensaver mutex");
        // A mutex that opens means the screensaver is still running. The handle is closed at once,
        // because holding it would keep the mutex in existence after the screensaver ends, and
        // later checks would not resume.
        if (screensaver)
            CloseHandle(screensaver);
        else
        {
            if (m_pGlobalTimer)
                m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
            m_bRenderingActive = TRUE;
            if (m_Audio.IsSoundsInitialised() && IsSoundsInWallpaper() && m_Wallpaper.IsSoundsMuted())
            {
                ToggleMuteAllSounds();
                m_Wallpaper.SetSoundsMuted(false);
            }
            if (m_Audio.GetMusicPlayer() && IsMusicInWallpaper() && m_Wallpaper.IsMusicMuted())
            {
                m_Audio.GetMusicPlayer()->ToggleMute();
                m_Wallpaper.SetMusicMuted(false);
            }
            m_Wallpaper.SetPausedByScreensaver(false);
        }
    }

    // The wait also resets the event, so a signal while stopped is used up.
    if (m_Wallpaper.GetPauseEvent() && WaitForSingleObject(m_Wallpaper.GetPauseEvent(), 0) == WAIT_OBJECT_0 &&
        m_bRenderingActive)
    {
        m_bRenderingActive = FALSE;
        if (m_Audio.IsSoundsInitialised() && IsSoundsInWallpaper())
        {
            ToggleMuteAllSounds();
            m_Wallpaper.SetSoundsMuted(true);
        }
        if (m_Audio.GetMusicPlayer() && IsMusicInWallpaper())
        {
            m_Audio.GetMusicPlayer()->ToggleMute();
            m_Wallpaper.SetMusicMuted(true);
        }
        m_Wallpaper.SetPausedByScreensaver(true);
    }

    m_Wallpaper.SetLastPauseCheck(timeGetTime());
}

// --- Desktop wallpaper watch ---------------------------------------------------------------

void CScreensaverApp::WatchDesktopWallpaper()
{
    m_Wallpaper.SetDesktopWallpaper(ReadDesktopWallpaper());
    // Auto-reset, so the successful wait in HasDesktopWallpaperChanged uses up the signal.
    m_Wallpaper.SetDesktopChangeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HKEY desktopKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_NOTIFY, &desktopKey) != ERROR_SUCCESS)
        desktopKey = nullptr;
    m_Wallpaper.SetDesktopKey(desktopKey);
    const LONG armed = (m_Wallpaper.GetDesktopChangeEvent() && m_Wallpaper.GetDesktopKey())
                           ? ArmDesktopNotification(m_Wallpaper.GetDesktopKey(), m_Wallpaper.GetDesktopChangeEvent())
                           : ERROR_INVALID_HANDLE;
    if (armed != ERROR_SUCCESS)
    {
        // Without the notification no change is ever reported; the wallpaper
        // then runs on whatever the user picks.
        LogPrintf(g_Log, "Desktop wallpaper watch not available (%ld)\n", static_cast<long>(armed));
        if (m_Wallpaper.GetDesktopChangeEvent())
            CloseHandle(m_Wallpaper.GetDesktopChangeEvent());
        // The null event is what makes HasDesktopWallpaperChanged answer false from then on.
        m_Wallpaper.SetDesktopChangeEvent(nullptr);
    }
}

bool CScreensaverApp::HasDesktopWallpaperChanged()
{
    if (!m_Wallpaper.GetDesktopChangeEvent() ||
        WaitForSingleObject(m_Wallpaper.GetDesktopChangeEvent(), 0) != WAIT_OBJECT_0)
        return false;
    // Armed before the path is read: a change that lands between the two sets the event again,
    // while the reverse order would miss it until the next write.
    if (m_Wallpaper.GetDesktopKey())
        ArmDesktopNotification(m_Wallpaper.GetDesktopKey(), m_Wallpaper.GetDesktopChangeEvent());
    const std::string current = ReadDesktopWallpaper();
    // Other values under the key raise the signal too, so only a different path counts. Going from
    // a.bmp to b.bmp gives true once; a later signal with b.bmp still set gives false.
    const bool changed = current != m_Wallpaper.GetDesktopWallpaper();
    m_Wallpaper.SetDesktopWallpaper(current);
    return changed;
}

// --- Start with Windows -----------------------------------------------------------------------

std::string CScreensaverApp::GetAutorunCommand()
{
    char path[1024] = {};
    // The size is one less than the zeroed buffer, so even a path cut at the limit stays
    // terminated.
    GetModuleFileNameA(nullptr, path, 1023);
    // The quotes keep a path with spaces together as one argument, ahead of the /w switch.
    return FormatString("\"%s\" /w", path);
}

void CScreensaverApp::ReadAutorunState()
{
    std::string stored;
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAutorunValue, stored, true)))
        return;
    // Windows paths ignore case, so both sides are lowered. A value naming another path, as after
    // the program was moved, counts as off; a failed read above leaves the flag as it was.
    m_Wallpaper.SetAutorun(!stored.empty() && Lower(stored) == Lower(GetAutorunCommand()));
}

void CScreensaverApp::SetAutorun()
{
    if (!m_Wallpaper.IsAutorunChanged())
        return;
    // Turning the start off stores an empty string and keeps the value in place; ReadAutorunState
    // takes an empty one as off.
    const std::string data = m_Wallpaper.IsAutorun() ? GetAutorunCommand() : std::string();
    REGSAM access = KEY_SET_VALUE;
    if (IsWow64())
        access |= KEY_WOW64_64KEY;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE, access, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    if (RegSetValueExA(key, kAutorunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>(data.size())) == ERROR_SUCCESS)
        RegFlushKey(key);
    RegCloseKey(key);
}
