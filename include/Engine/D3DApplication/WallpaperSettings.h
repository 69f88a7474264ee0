// The render-to-desktop output's keeper of the user's desktop: saves the
// wallpaper, its style and the background colour, installs the key-colour
// wallpaper and puts everything back when the wallpaper mode ends. While the
// key picture or colour is on the desktop a copy of the user's values stays
// under the user's maker key (KeptDesktop.h).
#pragma once
#include "Engine/D3DApplication/KeptDesktop.h"

#include <windows.h>

#include <string>

class DesktopRenderer;
class OverlayRenderer;

class WallpaperSettings
{
public:
    WallpaperSettings();
    ~WallpaperSettings();
    WallpaperSettings(const WallpaperSettings&) = delete;
    WallpaperSettings& operator=(const WallpaperSettings&) = delete;

    HRESULT SaveDesktopState();
    // After SaveDesktopState in a second start of the output in one run: where
    // the desktop showed the key picture (with its style) or the key colour,
    // the user's values are the ones the earlier start saved.
    void KeepUserDesktopOf(const KeptDesktop& earlier);
    // The saved values as the copy under the maker key holds them.
    KeptDesktop SavedDesktop() const;
    HRESULT SetKeyWallpaper();
    // E_FAIL without a renderer.
    HRESULT ApplyColorKey();
    // E_FAIL when nothing was saved.
    HRESULT RestoreDesktopState();
    // False only when "WallpaperStyle" reads exactly "2".
    bool IsStyleChanged();

    int m_nMode; // 0 no renderer, 1 overlay renderer in use
    DesktopRenderer* m_pCurrentRenderer;
    OverlayRenderer* m_pOverlayRenderer; // owned
    bool m_bSaved;
    COLORREF m_SavedBackgroundColor;
    std::string m_strSavedWallpaper;
    std::string m_strKeyWallpaper; // "Background.bmp" beside the program
    std::string m_strSavedStyle;
    COLORREF m_ColorKey; // 0x100010 once applied
    bool m_bKeying;
    bool m_bCopyStored; // the copy under the maker key is this run's

private:
    void StoreCopy();
};
