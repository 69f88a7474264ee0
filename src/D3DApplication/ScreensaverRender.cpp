// One frame of the screensaver: the clear (black bars around the content
// viewport while the widescreen emulation or the ultra-wide limit is on), the
// product's scene, the sounds, the overlays (tuning editor, frame rate,
// on-screen messages) over the whole screen, and the frame statistics.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "Engine/Graphics/DeviceManager.h"

HRESULT CScreensaverApp::Render()
{
    m_Overlay.BeginFrame(m_LocalClock.GetTime());

    const bool contentViewport = m_bWidescreenEmulation || m_bUltraWideLimit;
    if (SUCCEEDED(Device().GetDevice()->BeginScene()))
    {
        CDeviceManager* dm = CDeviceManager::Instance();
        dm->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                       D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
        DWORD clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
        if (m_nMinStencilBits != 0)
            clearFlags |= D3DCLEAR_STENCIL;
        if (contentViewport && m_BackgroundColor != 0)
        {
            Device().GetDevice()->Clear(0, nullptr, clearFlags, 0, 1.0f, 0);
            Device().GetDevice()->SetViewport(&m_ContentViewport);
            Device().GetDevice()->Clear(0, nullptr, clearFlags, m_BackgroundColor, 1.0f, 0);
            Device().GetDevice()->SetViewport(&m_FullViewport);
        }
        else
            Device().GetDevice()->Clear(0, nullptr, clearFlags, m_BackgroundColor, 1.0f, 0);
        // The scene leaves the alpha of the clear alone.
        dm->SetRenderState(D3DRS_COLORWRITEENABLE,
                           D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
        m_bFrameDrawn = true;

        if (contentViewport)
            Device().GetDevice()->SetViewport(&m_ContentViewport);
        RenderScene();
        // The overlays and the next frame's first clear work on the whole
        // back buffer.
        if (contentViewport)
            Device().GetDevice()->SetViewport(&m_FullViewport);

        if (m_Audio.IsSoundsInitialised())
            UpdateSounds();

        m_Overlay.ReadLookOnce(m_TuningControl);
        m_Overlay.DrawEditor(m_TuningControl, m_CachedText, Device().GetDevice(), m_fTextScale);
        m_Overlay.DrawFrameRate(m_TuningControl, m_CachedText, m_fFPS, m_fScreenScaleX, m_fScreenScaleY, m_fTextScale);
        m_Overlay.DrawMessages(m_CachedText, m_fScreenScaleX, m_fScreenScaleY);

        m_CachedText.Render();
        m_CachedText.Clear();
        Device().GetDevice()->EndScene();

        m_Overlay.CountFrame(m_fFPS);
    }
    m_Overlay.EndFrame(*CDeviceManager::Instance());

    if (m_bWallpaperMode && HasDesktopWallpaperChanged() && m_bRenderingActive)
    {
        StopWallpaper();
        ShowBalloon("Wallpaper has been stopped.", 3.0f);
    }
    return 0;
}
