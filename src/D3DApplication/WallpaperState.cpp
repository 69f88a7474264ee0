// The wallpaper mode's own state.
#include "Engine/D3DApplication/WallpaperState.h"

#include <initializer_list>

// Holds the wallpaper's handles and tray icon record, zeroed at the start; Close can run twice
// because it nulls each handle.
WallpaperState::WallpaperState()
{
    ZeroMemory(&m_TrayIconData, sizeof(m_TrayIconData));
}

void WallpaperState::Close()
{
    for (HANDLE* event : {&m_hWakeEvent, &m_hPauseEvent, &m_hDesktopChangeEvent})
    {
        if (*event)
        {
            CloseHandle(*event);
            *event = nullptr;
        }
    }
    // Registry keys need RegCloseKey, so this one stays out of the loop.
    if (m_hDesktopKey)
    {
        RegCloseKey(m_hDesktopKey);
        m_hDesktopKey = nullptr;
    }
}
