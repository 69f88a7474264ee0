// The wallpaper mode's own state: the tray icon with its menu, the start-with-
// Windows switch, the pause for a running screensaver with the sounds and the
// music it muted, the events other instances signal, and the watch on the
// desktop's wallpaper setting. The application opens what it holds; Close
// releases the handles.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>

class WallpaperState
{
public:
    WallpaperState();
    WallpaperState(const WallpaperState&) = delete;
    WallpaperState& operator=(const WallpaperState&) = delete;

    // Closes the wake, pause and desktop-change events and the desktop key.
    void Close();

    // --- Tray ---
    // The icon's record as given to the shell; filled when the icon is added.
    NOTIFYICONDATAA& IconData() { return m_TrayIconData; }
    const NOTIFYICONDATAA& IconData() const { return m_TrayIconData; }
    // The window the tray menu's command is posted to.
    HWND GetMenuTarget() const { return m_hTrayMenuTarget; }
    void SetMenuTarget(HWND target) { m_hTrayMenuTarget = target; }
    // The shell's "TaskbarCreated" message, 0 before the icon is added.
    UINT GetTaskbarCreatedMessage() const { return m_uTaskbarCreatedMsg; }
    void SetTaskbarCreatedMessage(UINT message) { m_uTaskbarCreatedMsg = message; }

    // --- Start with Windows ---
    bool IsAutorun() const { return m_bAutorun; }
    void SetAutorun(bool autorun) { m_bAutorun = autorun; }
    // The switch changed since the value was read, so it is written.
    bool IsAutorunChanged() const { return m_bAutorunChanged; }
    void SetAutorunChanged(bool changed) { m_bAutorunChanged = changed; }
    // The settings program starts when the run ends.
    bool IsOpenSettingsAfterRun() const { return m_bOpenSettingsAfterRun; }
    void SetOpenSettingsAfterRun(bool open) { m_bOpenSettingsAfterRun = open; }

    // --- Pause for a running screensaver ---
    // The event another instance wakes this one with, and the pause event a
    // starting screensaver signals; owned.
    HANDLE GetWakeEvent() const { return m_hWakeEvent; }
    void SetWakeEvent(HANDLE event) { m_hWakeEvent = event; }
    HANDLE GetPauseEvent() const { return m_hPauseEvent; }
    void SetPauseEvent(HANDLE event) { m_hPauseEvent = event; }
    bool IsPausedByScreensaver() const { return m_bPausedByScreensaver; }
    void SetPausedByScreensaver(bool paused) { m_bPausedByScreensaver = paused; }
    // timeGetTime of the last pause check; taken at the first wallpaper idle pass.
    bool IsPauseCheckStarted() const { return m_bPauseCheckStarted; }
    void SetPauseCheckStarted(bool started) { m_bPauseCheckStarted = started; }
    DWORD GetLastPauseCheck() const { return m_dwLastPauseCheck; }
    void SetLastPauseCheck(DWORD time) { m_dwLastPauseCheck = time; }
    // What the pause muted, so that the resume unmutes only that.
    bool IsSoundsMuted() const { return m_bSoundsMutedByWallpaper; }
    void SetSoundsMuted(bool muted) { m_bSoundsMutedByWallpaper = muted; }
    bool IsMusicMuted() const { return m_bMusicMutedByWallpaper; }
    void SetMusicMuted(bool muted) { m_bMusicMutedByWallpaper = muted; }

    // --- Desktop wallpaper watch ---
    const std::string& GetDesktopWallpaper() const { return m_strDesktopWallpaper; }
    void SetDesktopWallpaper(const std::string& wallpaper) { m_strDesktopWallpaper = wallpaper; }
    // The change notification's event and the watched key; owned.
    HANDLE GetDesktopChangeEvent() const { return m_hDesktopChangeEvent; }
    void SetDesktopChangeEvent(HANDLE event) { m_hDesktopChangeEvent = event; }
    HKEY GetDesktopKey() const { return m_hDesktopKey; }
    void SetDesktopKey(HKEY key) { m_hDesktopKey = key; }

private:
    NOTIFYICONDATAA m_TrayIconData;
    UINT m_uTaskbarCreatedMsg = 0;
    HWND m_hTrayMenuTarget = nullptr;
    bool m_bAutorun = false;
    bool m_bAutorunChanged = false;
    bool m_bOpenSettingsAfterRun = false;
    HANDLE m_hWakeEvent = nullptr;
    HANDLE m_hPauseEvent = nullptr;
    bool m_bPausedByScreensaver = false;
    bool m_bPauseCheckStarted = false;
    DWORD m_dwLastPauseCheck = 0;
    bool m_bSoundsMutedByWallpaper = false;
    bool m_bMusicMutedByWallpaper = false;
    std::string m_strDesktopWallpaper;
    HANDLE m_hDesktopChangeEvent = nullptr;
    HKEY m_hDesktopKey = nullptr;
};
