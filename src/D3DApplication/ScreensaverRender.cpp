// One frame of the screensaver: the clear (black bars around the content
// viewport while the widescreen emulation or the ultra-wide limit is on), the
// product's scene, the sounds, the overlays (tuning editor, frame rate,
// on-screen messages) over the whole screen, and the frame statistics.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "Engine/D3DApplication/ScreenMessages.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/TuningEditorCanvas.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

namespace
{
// Read once per process: the first frame fixes the statistics' start and
// logs the memory use, the first drawn frame fixes the editor switch and the
// text shadow, the first frame-rate text fixes its colour.
struct FrameRenderState
{
    bool firstFrame = true;
    bool firstRate = true;
    bool drawnFrameSeen = false;
    bool editorOn = false;
    float shadowX = 0.0f;
    float shadowY = 0.0f;
    bool fpsColorRead = false;
    float fpsColor[3] = {0.0f, 0.0f, 0.0f};
};
FrameRenderState g_Frame;

// The low byte of the truncated value, as a colour channel 0..1.
float TuningChannel(TuningControl& tuning, const char* name)
{
    const int value = static_cast<int>(*tuning.GetValuePtr(name));
    return static_cast<float>(value & 0xFF) / 255.0f;
}

TuningControl::EditorColour TuningColour(TuningControl& tuning, const std::string& prefix)
{
    TuningControl::EditorColour colour;
    colour.r = *tuning.GetValuePtr(prefix + ".r");
    colour.g = *tuning.GetValuePtr(prefix + ".g");
    colour.b = *tuning.GetValuePtr(prefix + ".b");
    colour.a = 1.0f;
    return colour;
}

double Mebibytes(UINT bytes)
{
    return static_cast<double>(bytes) / 1048576.0;
}

// The editor's look from the "Tuning." parameters. Missing ones are created
// here, in this order, with 0 (the font scale with 1).
TuningControl::CDrawStyle BuildDrawStyle(TuningControl& tuning, float textScale)
{
    TuningControl::CDrawStyle style;
    style.m_Active = TuningColour(tuning, "Tuning.Colors.ActiveAdd");
    style.m_Branch = TuningColour(tuning, "Tuning.Colors.Branches");
    style.m_Leaf = TuningColour(tuning, "Tuning.Colors.Leaves");
    style.m_Value = TuningColour(tuning, "Tuning.Colors.Values");
    style.m_Details = TuningColour(tuning, "Tuning.Colors.Details");
    style.m_Background = TuningColour(tuning, "Tuning.Colors.BackgroundColor");
    style.m_Path = TuningColour(tuning, "Tuning.Colors.Path");
    style.m_Filter = TuningColour(tuning, "Tuning.Colors.Filter");
    style.m_BackgroundEnabled = *tuning.GetValuePtr("Tuning.EnableBackground") > 0.5f;
    style.m_MarginX = *tuning.GetValuePtr("Tuning.BackgroundDispl.x");
    style.m_MarginY = *tuning.GetValuePtr("Tuning.BackgroundDispl.y");
    style.m_TextScale = textScale * *tuning.GetValue("Tuning.FontScale", 1.0f);
    style.m_IndentStep = static_cast<int>(*tuning.GetValuePtr("Tuning.TabShift"));
    style.m_PosX = *tuning.GetValuePtr("Tuning.Pos.x");
    style.m_PosY = *tuning.GetValuePtr("Tuning.Pos.y");
    style.m_VisibleDistance = static_cast<int>(*tuning.GetValuePtr("Tuning.ShowedParametersDispl"));
    return style;
}
} // namespace

HRESULT CScreensaverApp::Render()
{
    if (g_Frame.firstFrame)
        m_fStatStartTime = static_cast<float>(m_LocalClock.GetTime());

    const bool contentViewport = m_bWidescreenEmulation || m_bUltraWideLimit;
    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        CDeviceManager* dm = CDeviceManager::Instance();
        dm->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                       D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
        DWORD clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
        if (m_nMinStencilBits != 0)
            clearFlags |= D3DCLEAR_STENCIL;
        if (contentViewport && m_BackgroundColor != 0)
        {
            m_pd3dDevice->Clear(0, nullptr, clearFlags, 0, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_ContentViewport);
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_BackgroundColor, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_FullViewport);
        }
        else
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_BackgroundColor, 1.0f, 0);
        // The scene leaves the alpha of the clear alone.
        dm->SetRenderState(D3DRS_COLORWRITEENABLE,
                           D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
        m_bFrameDrawn = true;

        if (contentViewport)
            m_pd3dDevice->SetViewport(&m_ContentViewport);
        RenderScene();
        // The overlays and the next frame's first clear work on the whole
        // back buffer.
        if (contentViewport)
            m_pd3dDevice->SetViewport(&m_FullViewport);

        if (m_bSoundsInitialised)
            UpdateSounds();

        if (!g_Frame.drawnFrameSeen)
        {
            g_Frame.drawnFrameSeen = true;
            g_Frame.editorOn = *m_TuningControl.GetValuePtr("Tuning.EnableDraw") > 0.5f &&
                               *m_TuningControl.GetValuePtr("EnableControl") > 0.5f;
            g_Frame.shadowX = *m_TuningControl.GetValuePtr("NamesTextShadowShiftX");
            g_Frame.shadowY = *m_TuningControl.GetValuePtr("NamesTextShadowShiftY");
        }
        if (g_Frame.editorOn)
        {
            m_pd3dDevice->SetPixelShader(nullptr);
            const TuningControl::CDrawStyle style = BuildDrawStyle(m_TuningControl, m_fTextScale);
            CTuningEditorCanvas canvas(m_CachedText, m_pd3dDevice);
            m_TuningControl.DrawEditorLines(canvas, style);
        }

        const float hs = m_fScreenScaleX, vs = m_fScreenScaleY;
        if (m_nShowFPS)
        {
            if (!g_Frame.fpsColorRead)
            {
                g_Frame.fpsColorRead = true;
                g_Frame.fpsColor[0] = TuningChannel(m_TuningControl, "LogoColorR");
                g_Frame.fpsColor[1] = TuningChannel(m_TuningControl, "LogoColorG");
                g_Frame.fpsColor[2] = TuningChannel(m_TuningControl, "LogoColorB");
            }
            const std::string text = FormatString("FPS: %4.1f", m_fFPS);
            m_CachedText.AddText(text, 8.0f * hs, 8.0f * vs, 0.0f, 0.0f, 0.0f, 1.0f, m_fTextScale);
            m_CachedText.AddText(text, 8.0f * hs - g_Frame.shadowX * hs, 8.0f * vs - g_Frame.shadowY * vs,
                                 g_Frame.fpsColor[0], g_Frame.fpsColor[1], g_Frame.fpsColor[2], 1.0f, m_fTextScale);
        }

        CScreenMessages* messages = CScreenMessages::Instance();
        messages->m_fShadowOffsetX = g_Frame.shadowX * hs;
        messages->m_fShadowOffsetY = g_Frame.shadowY * vs;
        messages->Draw(m_CachedText);

        m_CachedText.Render();
        m_CachedText.Clear();
        m_pd3dDevice->EndScene();

        ++m_nStatFrames;
        if (m_fFPS > 1.0f)
        {
            if (g_Frame.firstRate)
            {
                g_Frame.firstRate = false;
                m_fStatLowestFPS = m_fFPS;
                m_fStatHighestFPS = m_fFPS;
            }
            if (m_fFPS < m_fStatLowestFPS)
                m_fStatLowestFPS = m_fFPS;
            if (m_fFPS > m_fStatHighestFPS)
                m_fStatHighestFPS = m_fFPS;
        }
    }

    if (g_Frame.firstFrame)
    {
        g_Frame.firstFrame = false;
        CDeviceManager* dm = CDeviceManager::Instance();
        LogPrintf(g_Log, "Total video memory used: %.1f\n", Mebibytes(dm->GetTotalVideoMemory()));
        LogPrintf(g_Log, " vertex buffers: %.1f\n", Mebibytes(dm->GetVertexBufferMemory()));
        LogPrintf(g_Log, " index buffers: %.1f\n", Mebibytes(dm->GetIndexBufferMemory()));
        LogPrintf(g_Log, " created textures: %.1f\n", Mebibytes(dm->GetCreatedTextureMemory()));
        LogPrintf(g_Log, " loaded textures: %.1f\n", Mebibytes(dm->GetLoadedTextureMemory()));
    }

    if (m_bWallpaperMode && HasDesktopWallpaperChanged() && m_bRenderingActive)
    {
        StopWallpaper();
        ShowBalloon("Wallpaper has been stopped.", 3.0f);
    }
    return 0;
}
