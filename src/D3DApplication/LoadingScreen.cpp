// The loading screen shown while the product loads its scenes and sounds, and
// the hot-key help that F1 shows as fading on-screen messages.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <mmsystem.h>

#include "Engine/D3DApplication/ScreenMessages.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

namespace
{
// One loading screen per process: it outlives the application objects and is
// never reset, so the 100 % frame and the release of the logo happen once.
struct LoadingScreenState
{
    bool started = false;
    D3DCOLOR helpColor = 0;
    D3DCOLOR progressTextColor = 0;
    D3DCOLOR barBackgroundColor = 0;
    D3DCOLOR barForegroundColor = 0;
    BYTE lastPercentage = 255; // 255: nothing drawn yet
    float lastDrawTime = 0;    // seconds
    bool logoTried = false;
    IDirect3DTexture9* logo = nullptr;
    RECT logoRect = {};
    float logoBottomLimit = 0;
};
LoadingScreenState g_Loading;

LoadingClockFunction g_LoadingClock = timeGetTime;

float LoadingSeconds()
{
    return static_cast<float>(g_LoadingClock()) / 1000.0f;
}

BYTE ColorByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<BYTE>(static_cast<int>(c * 255.0f + 0.5f));
}

// Reads blue, green, red in that order; a missing value is created with the
// default.
D3DCOLOR ReadTuningColor(TuningControl& tuning, const std::string& prefix, float defaultValue)
{
    const float b = *tuning.GetValue(prefix + ".B", defaultValue);
    const float g = *tuning.GetValue(prefix + ".G", defaultValue);
    const float r = *tuning.GetValue(prefix + ".R", defaultValue);
    return D3DCOLOR_ARGB(255, ColorByte(r), ColorByte(g), ColorByte(b));
}

float Channel(D3DCOLOR color, int shift)
{
    return static_cast<float>((color >> shift) & 0xFF) / 255.0f;
}

struct BarVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
};

void DrawBarQuad(IDirect3DDevice9* device, float left, float top, float right, float bottom, D3DCOLOR color)
{
    static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
    const BarVertex vertices[4] = {{left, top, 0.0f, 1.0f, color},
                                   {right, top, 0.0f, 1.0f, color},
                                   {right, bottom, 0.0f, 1.0f, color},
                                   {left, bottom, 0.0f, 1.0f, color}};
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices, sizeof(BarVertex));
}

// --- Steps of a loading frame ---------------------------------------------------------------

// The colours are read once, when the first frame is asked for.
void StartLoadingScreen(LoadingScreenState& state, TuningControl& tuning)
{
    state.started = true;
    state.lastDrawTime = LoadingSeconds() - 1.0f;
    state.helpColor = ReadTuningColor(tuning, "LoadingColors.Help", 0.549f);
    state.progressTextColor = ReadTuningColor(tuning, "LoadingColors.ProgressText", 0.431f);
    state.barBackgroundColor = ReadTuningColor(tuning, "LoadingColors.ProgressLineBackground", 0.549f);
    state.barForegroundColor = ReadTuningColor(tuning, "LoadingColors.ProgressLineForeground", 1.0f);
}

// Moves the index on by the step and returns the percentage to draw, or -1
// when no frame is due: past the end after the 100 % frame (the logo then
// goes), or too soon after the last frame, or at the same percentage.
int TakeLoadingPercentage(LoadingScreenState& state, uint32_t& index, uint32_t total, unsigned step)
{
    index += step;
    int percentage = 0;
    if (total)
        percentage = static_cast<int>(static_cast<float>(index) / static_cast<float>(total) * 100.0f);
    if (index > total)
    {
        if (state.lastPercentage >= 100)
        {
            // The 100 % frame is already in the capture target; the logo is not
            // shown again.
            if (state.logo)
            {
                state.logo->Release();
                state.logo = nullptr;
            }
            return -1;
        }
        percentage = 100;
    }

    const float now = LoadingSeconds();
    if (percentage != 100 && !(now - state.lastDrawTime > 0.05f && percentage != state.lastPercentage))
        return -1;
    state.lastDrawTime = now;
    state.lastPercentage = static_cast<BYTE>(percentage);
    return percentage;
}

// The logo from "logo.jpg" or the program's resource 104: centred, scaled
// with the back buffer, and kept clear of the progress text.
void LoadLogo(LoadingScreenState& state, CDeviceManager* dm, float backWidth, float backHeight, float sy,
              float aspectRatio)
{
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* logo = nullptr;
    if (FAILED(dm->CreateTextureFromFileEx("logo.jpg", &info, &logo)))
    {
        logo = nullptr;
        if (FAILED(dm->CreateTextureFromResourceEx(MAKEINTRESOURCEA(104), &info, &logo)))
            logo = nullptr;
    }
    state.logo = logo;
    if (logo)
    {
        const float scale = aspectRatio > 1.0f ? backHeight / 1080.0f : backWidth / 1920.0f;
        const int w = static_cast<int>(static_cast<float>(info.Width) * scale);
        const int h = static_cast<int>(static_cast<float>(info.Height) * scale);
        RECT& rect = state.logoRect;
        rect.left = static_cast<int>((backWidth - static_cast<float>(w)) * 0.5f);
        rect.right = rect.left + w;
        rect.top = static_cast<int>((backHeight - static_cast<float>(h)) * 0.5f);
        rect.bottom = rect.top + h;
        // Keeps the logo clear of the progress text below it.
        state.logoBottomLimit = 450.0f * sy;
        if (static_cast<float>(rect.bottom) > state.logoBottomLimit)
        {
            rect.bottom = static_cast<int>(state.logoBottomLimit);
            rect.top = rect.bottom - h;
        }
    }
}

// The progress line: its background, then the part done. Sets states the
// caller has pushed.
void DrawProgressBar(IDirect3DDevice9* device, CDeviceManager* dm, const LoadingScreenState& state, float sx, float sy,
                     float backHeight, int percentage)
{
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    dm->SetRenderState(D3DRS_ZENABLE, FALSE);
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dm->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    const float barLeft = 330.0f * sx;
    const float barTop = 499.0f * sy;
    const float barBottom = barTop + 0.002f * backHeight;
    DrawBarQuad(device, barLeft, barTop, 470.0f * sx, barBottom, state.barBackgroundColor);
    DrawBarQuad(device, barLeft, barTop, barLeft + 140.0f * sx * static_cast<float>(percentage) / 100.0f, barBottom,
                state.barForegroundColor);
}
} // namespace

LoadingClockFunction SetLoadingScreenClock(LoadingClockFunction clock)
{
    const LoadingClockFunction previous = g_LoadingClock;
    g_LoadingClock = clock ? clock : timeGetTime;
    return previous;
}

// --- Loading progress ---------------------------------------------------------------------

void CScreensaverApp::OnLoadingProgress(uint32_t, uint32_t)
{
    DrawLoadingScreen(1);

    // The window procedure sees every message while loading; input cannot
    // close the program before the first frame. A close (or a quit) is not
    // handed on: the half-loaded scene cannot be shut down in order, so the
    // process ends here.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_CLOSE || msg.message == WM_QUIT)
            ExitProcess(0);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

float CScreensaverApp::GetTextSizeFactor()
{
    static const UINT kWidths[4] = {640, 800, 1024, 1280};
    for (int i = 0; i < 4; ++i)
    {
        if (Device().PresentParams().BackBufferWidth <= kWidths[i])
            return m_fTextSizeFactors[i];
    }
    return 1.0f;
}

// --- Loading screen -------------------------------------------------------------------------

void CScreensaverApp::DrawLoadingScreen(unsigned step)
{
    LoadingScreenState& state = g_Loading;
    if (!state.started)
        StartLoadingScreen(state, m_TuningControl);
    IDirect3DDevice9* device = Device().GetDevice();
    if (!device)
        return;

    const HRESULT cooperative = device->TestCooperativeLevel();
    if (cooperative == D3DERR_DEVICENOTRESET)
    {
        LogPrintf(g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDevice();
    }
    else if (FAILED(cooperative))
    {
        LogPrintf(g_Log, "DrawLoadingScreen FAILED: %s\n", GetD3DErrorName(cooperative));
        return;
    }

    RECT window = {};
    GetWindowRect(Window().GetRenderWindow(), &window);
    const float sx = static_cast<float>(window.right - window.left) / 800.0f;
    const float sy = static_cast<float>(window.bottom - window.top) / 600.0f;

    const int percentage = TakeLoadingPercentage(state, m_uLoadingIndex, m_uLoadingTotal, step);
    if (percentage < 0)
        return;

    const float backWidth = static_cast<float>(Device().PresentParams().BackBufferWidth);
    const float backHeight = static_cast<float>(Device().PresentParams().BackBufferHeight);
    CDeviceManager* dm = CDeviceManager::Instance();

    // The last frame goes into the capture target that the start-up fades from.
    bool intoSplash = false;
    if (percentage == 100 && m_pSplash && m_pSplash->IsInitialised())
        intoSplash = SUCCEEDED(m_pSplash->BeginRender(true));

    if (!state.logoTried)
    {
        state.logoTried = true;
        LoadLogo(state, dm, backWidth, backHeight, sy, m_fAspectRatio);
    }

    dm->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                   D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Alpha stays opaque in the capture target the start-up fades from.
    dm->SetRenderState(D3DRS_COLORWRITEENABLE,
                       D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    device->BeginScene();

    if (state.logo)
        DXUtil::DrawTextureRectAlpha(device, state.logoRect, state.logo, 255, false, true, 0xFFFFFFFF);

    m_CachedText.Clear();
    const std::string progress = FormatString(Translate("Loading... %.1i%%").c_str(), percentage);
    const D3DCOLOR text = state.progressTextColor;
    m_CachedText.AddAlignedText(progress, 400.0f * sx, 470.0f * sy, 0.5f, 0.5f, Channel(text, 16), Channel(text, 8),
                                Channel(text, 0), Channel(text, 24), 1.5f * m_fTextScale);
    if (!m_bWallpaperMode)
        DrawHotKeyList(state.helpColor, 37, 645, 15);

    dm->PushStates();
    DrawProgressBar(device, dm, state, sx, sy, backHeight, percentage);

    DrawLoadingExtras();
    m_CachedText.Render();
    device->EndScene();

    if (intoSplash)
        m_pSplash->EndRender();
    else
        Present();
    dm->PopStates();
}

// --- Hot-key help ---------------------------------------------------------------------------

void CScreensaverApp::DrawHotKeyList(D3DCOLOR color, int x, int y, int lineStep)
{
    const float f = GetTextSizeFactor();
    const int x1 = static_cast<int>(static_cast<float>(x) * m_fScreenScaleX);
    const int x2 = static_cast<int>(20.0f * m_fScreenScaleX + static_cast<float>(x1));
    int yy = static_cast<int>(static_cast<float>(y) * m_fScreenScaleY);
    const int dy = static_cast<int>(static_cast<float>(lineStep) * m_fScreenScaleY + 2.0f * f);
    const float r = Channel(color, 16), g = Channel(color, 8), b = Channel(color, 0), a = Channel(color, 24);
    for (const CHotKey& hotKey : m_HotKeys)
    {
        if (hotKey.keyName.empty() || hotKey.helpText.empty())
            continue;
        m_CachedText.AddAlignedText(hotKey.keyName, static_cast<float>(x1), static_cast<float>(yy), 0.0f, 1.0f, r, g, b,
                                    a, m_fTextScale);
        m_CachedText.AddAlignedText(hotKey.helpText, static_cast<float>(x2), static_cast<float>(yy), 0.0f, 1.0f, r, g,
                                    b, a, m_fTextScale);
        yy += dy;
    }
}

int CScreensaverApp::GetFirstMessageState()
{
    const std::vector<CScreenMessages::CMessage>& messages = CScreenMessages::Instance()->m_Messages;
    return messages.empty() ? 0 : messages.front().currentAlpha;
}

namespace
{
// The help of one process: its clock runs from the last time the list was
// shown; delay and display time are those of the line after the last one.
struct HotKeyHelpState
{
    CLocalTimer* clock = nullptr;
    bool firstPress = true;
    float nextDelay = 0.0f;
    float nextDuration = 7.0f;
};
HotKeyHelpState g_Help;

int TuningByte(TuningControl& tuning, const char* name)
{
    if (!tuning.Exists(name))
        return 0;
    return static_cast<int>(*tuning.GetValuePtr(name)) & 0xFF;
}
} // namespace

void CScreensaverApp::ShowHotKeyHelp()
{
    HotKeyHelpState& help = g_Help;
    if (!help.clock)
        help.clock = new CLocalTimer(1.0f, 0.0, GetGlobalTimer());
    CScreenMessages* messages = CScreenMessages::Instance();

    const float clock = static_cast<float>(help.clock->GetTime());
    if (!help.firstPress && clock <= 7.0f)
    {
        // Still on screen: once every line is in and none is fading out yet,
        // a press brings them all to the start of their fade-out.
        const float fadeIn = messages->m_fFadeInTime;
        const float fadeOut = messages->m_fFadeOutTime;
        if (clock > fadeIn + help.nextDelay && help.nextDuration + help.nextDelay - fadeOut > clock)
        {
            const float remaining = help.nextDuration - (clock - (fadeIn + help.nextDelay)) - fadeOut;
            for (CScreenMessages::CMessage& message : messages->m_Messages)
                message.startTime -= remaining;
            help.clock->SetTime(clock + remaining);
        }
        return;
    }

    help.firstPress = false;
    const D3DCOLOR color = 0xFF000000 | (TuningByte(m_TuningControl, "LogoColorR") << 16) |
                           (TuningByte(m_TuningControl, "LogoColorG") << 8) | TuningByte(m_TuningControl, "LogoColorB");
    const float f = GetTextSizeFactor();
    const int x1 = static_cast<int>(37.0f * m_fScreenScaleX);
    const int x2 = static_cast<int>(20.0f * m_fScreenScaleX + static_cast<float>(x1));
    int yy = static_cast<int>(100.0f * m_fScreenScaleY);
    const int dy = static_cast<int>(15.0f * m_fScreenScaleY + 2.0f * f);
    float delay = 0.0f;
    float duration = 7.0f;
    for (const CHotKey& hotKey : m_HotKeys)
    {
        if (hotKey.keyName.empty() || hotKey.helpText.empty())
            continue;
        messages->Add(hotKey.keyName, static_cast<float>(x1), static_cast<float>(yy), D3DXCOLOR(color), m_fTextScale,
                      delay, duration);
        messages->Add(hotKey.helpText, static_cast<float>(x2), static_cast<float>(yy), D3DXCOLOR(color), m_fTextScale,
                      delay, duration);
        delay += 0.1f;
        yy += dy;
        duration -= 0.25f;
    }
    help.nextDelay = delay;
    help.nextDuration = duration;
    help.clock->SetTime(0.0f);
}
