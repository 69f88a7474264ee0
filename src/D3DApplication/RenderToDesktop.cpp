// Wallpaper output without a desktop-child window. The render-to-desktop
// output is not built yet: these take their failure paths, so the screensaver
// mode works and the wallpaper mode stops with its own error message.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/D3DApplication/WallpaperSettings.h"

#include "Engine/Utils/Log.h"

void CD3DApplication::FindWallpaperHost()
{
    m_hDesktopParent = nullptr;
}

HRESULT CD3DApplication::InitRenderToDesktop()
{
    m_bDesktopOutputReady = false;
    return E_NOTIMPL;
}

HRESULT CD3DApplication::PresentToDesktop()
{
    if (!m_bDesktopErrorReported)
    {
        LogPrintf(g_Log, "Wallpaper render error: render to desktop is not initialized.\n");
        m_bDesktopErrorReported = true;
    }
    return E_FAIL;
}

// --- Desktop settings ---------------------------------------------------------------------

WallpaperSettings::WallpaperSettings()
    : m_nMode(0), m_pCurrentRenderer(nullptr), m_pOverlayRenderer(nullptr), m_bSaved(false),
      m_SavedBackgroundColor(0), m_ColorKey(0), m_bKeying(false)
{
}

WallpaperSettings::~WallpaperSettings() = default;

HRESULT WallpaperSettings::SaveDesktopState()
{
    return E_NOTIMPL;
}

HRESULT WallpaperSettings::SetKeyWallpaper()
{
    return E_NOTIMPL;
}

HRESULT WallpaperSettings::ApplyColorKey()
{
    return E_FAIL; // no renderer
}

HRESULT WallpaperSettings::RestoreDesktopState()
{
    return E_FAIL; // nothing saved
}

bool WallpaperSettings::IsStyleChanged()
{
    return true;
}

void CD3DApplication::ReleaseRenderToDesktop()
{
    // Nothing to release: the output above never creates its resources.
}
