// The framework's main loop: the message pump with its idle passes, frame
// pacing, one frame's render with the start-up fade and the frame statistics,
// and presenting.
#include "Engine/D3DApplication/D3DApplication.h"

#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

#include <cmath>

namespace
{
// Process-wide, like the loop they belong to: one application per process.
// A new frame is rendered only in an idle pass that follows a present, so
// the first pass renders at once.
bool g_FramePresented = true;
CMultimediaTimer* g_PacingClock = nullptr;
CMultimediaTimer* g_FrameRateClock = nullptr;
int g_FramesThisSecond = 0;
float g_LastRateUpdate = 0.0f;
bool g_FirstFrame = true;

// Heartbeat intervals of the usage hits, in application-timer seconds.
const float kHeartbeatInterval = 300.0f;
const float kPageViewInterval = 1800.0f;

// Fade levels from 254/255 on count as fully faded in.
const float kFadeDoneLevel = 254.0f / 255.0f;

BYTE ColorByte(float x)
{
    if (x < 0.0f)
        x = 0.0f;
    if (x > 1.0f)
        x = 1.0f;
    return static_cast<BYTE>(static_cast<int>(x * 255.0f + 0.5f));
}

struct FadeVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
};
} // namespace

// --- The loop ----------------------------------------------------------------------

void CD3DApplication::SleepPrecise(DWORD milliseconds)
{
    // Without the raised timer resolution a 1 ms sleep lasts a whole
    // scheduler tick, and frames would miss their period.
    if (m_dwTimerPeriod)
        timeBeginPeriod(m_dwTimerPeriod);
    Sleep(milliseconds);
    if (m_dwTimerPeriod)
        timeEndPeriod(m_dwTimerPeriod);
}

int CD3DApplication::Run()
{
    if (Testing().IsOn())
        return RunTestingMode();

    MSG msg = {};
    // Creates the thread's message queue before the first idle pass.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    while (msg.message != WM_QUIT)
    {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }

        OnIdle();
        CheckMonitorPower();

        if (m_pAnalytics)
        {
            const float t = static_cast<float>(m_pAppTimer->GetTime());
            const float sinceLastHit = t - m_fLastAnalyticsHit;
            if (sinceLastHit > kHeartbeatInterval)
            {
                if (sinceLastHit > kPageViewInterval)
                    m_pAnalytics->SendPageView(m_strAnalyticsPage);
                else
                    m_pAnalytics->SendEvent("supportSession");
                m_fLastAnalyticsHit = t;
            }
        }

        if (m_bRenderingActive && m_bStarted)
        {
            // Render one frame ahead, then wait in short sleeps until it is due.
            if (g_FramePresented && FAILED(Render3DEnvironment()))
            {
                m_bRenderingActive = 0;
                PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
            }
            if (IsFrameDue() && IsRenderingAllowed())
            {
                Present();
                g_FramePresented = true;
            }
            else
            {
                SleepPrecise(1);
                g_FramePresented = false;
            }
            StepMonitorPowerOffCountdown();
        }
        else
            SleepPrecise(100);

        StepSleepCountdown();
    }
    return static_cast<int>(msg.wParam);
}

// --- Pacing ------------------------------------------------------------------------

bool CD3DApplication::IsFrameDue()
{
    // In testing mode the multimedia clock reads the testing clock, so the
    // pacing follows its fixed steps.
    if (!g_PacingClock)
        g_PacingClock = new CMultimediaTimer;
    const double period = 1.0 / static_cast<double>(m_fFrameRateLimit);
    const double t = g_PacingClock->GetTime();
    if (t < period)
        return false;
    // Carry the remainder and drop whole periods that were missed, so a late
    // frame never makes the next ones come faster.
    g_PacingClock->SetTime(static_cast<float>(std::fmod(t, period)));
    return true;
}

bool CD3DApplication::IsRenderingAllowed()
{
    if (!m_bWallpaperMode)
        return true;
    if (!m_Power.IsMonitorOn())
        return false;
    BOOL screensaverRunning = FALSE;
    if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &screensaverRunning, 0))
        return true;
    return !screensaverRunning;
}

// --- One frame ---------------------------------------------------------------------

HRESULT CD3DApplication::Render3DEnvironment()
{
    HRESULT hr = m_RenderDevice.GetDevice()->TestCooperativeLevel();
    if (FAILED(hr))
    {
        if (hr == D3DERR_DEVICELOST)
        {
            // Nothing can be drawn until the device can be reset; the scene
            // must not run on meanwhile.
            m_pGlobalTimer->Pause();
            SleepPrecise(100);
            return 0;
        }
        if (hr == D3DERR_DEVICENOTRESET)
        {
            RestoreDevice();
            return 0;
        }
        LogPrintf(g_Log, "TestCooperativeLevel FAILED: %s\n", GetD3DErrorName(hr));
        return hr;
    }

    m_pGlobalTimer->Update();

    hr = UpdateFrame();
    if (FAILED(hr))
        return hr;

    if (m_bWallpaperMode && m_Desktop.IsReady() && m_Desktop.GetRenderer())
    {
        IDirect3DTexture9* texture = m_Desktop.GetTexture() ? m_Desktop.GetTexture()->GetTexture() : nullptr;
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* depth = nullptr;
        HRESULT result = E_FAIL;
        if (texture)
            result = texture->GetSurfaceLevel(0, &target);
        else if (m_Desktop.GetTexture() && FAILED(m_Desktop.GetTexture()->GetCreateResult()))
            result = m_Desktop.GetTexture()->GetCreateResult();
        if (SUCCEEDED(result))
            result = m_RenderDevice.GetDevice()->SetRenderTarget(0, target);
        // Setting a render target leaves the depth surface alone on some
        // drivers and drops it on others; set the device's own again.
        if (SUCCEEDED(result))
            result = m_RenderDevice.GetDevice()->GetDepthStencilSurface(&depth);
        if (SUCCEEDED(result))
            result = m_RenderDevice.GetDevice()->SetDepthStencilSurface(depth);
        if (FAILED(result))
        {
            m_Desktop.SetReady(false);
            LogPrintf(g_Log, "Failed to set render target: %s\n", GetD3DErrorName(result));
        }
        if (depth)
            depth->Release();
        if (target)
            target->Release();
    }

    hr = Render();
    if (FAILED(hr))
        return hr;

    if (m_fFadeLevel < kFadeDoneLevel)
    {
        m_FadeColor.a = 1.0f - m_fFadeLevel;
        IDirect3DTexture9* splash = (m_pSplash && m_pSplash->IsInitialised()) ? m_pSplash->GetTexture() : nullptr;
        if (splash)
        {
            D3DVIEWPORT9 viewport = {};
            m_RenderDevice.GetDevice()->GetViewport(&viewport);
            const RECT rect = {static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
                               static_cast<LONG>(viewport.X + viewport.Width),
                               static_cast<LONG>(viewport.Y + viewport.Height)};
            m_RenderDevice.GetDevice()->BeginScene();
            DXUtil::DrawTextureRectAlpha(m_RenderDevice.GetDevice(), rect, splash,
                                         static_cast<BYTE>(static_cast<int>(m_FadeColor.a * 255.0f)), false, true,
                                         0xFFFFFFFF);
            m_RenderDevice.GetDevice()->EndScene();
        }
        else
            DrawFadeQuad(m_RenderDevice.GetDevice(), static_cast<float>(m_RenderDevice.BackBufferDesc().Width),
                         static_cast<float>(m_RenderDevice.BackBufferDesc().Height), m_FadeColor);
    }
    else if (m_pSplash)
    {
        LogPrintf(g_Log, "Deleting splash screen\n");
        delete m_pSplash;
        m_pSplash = nullptr;
    }

    AfterRender();

    ++m_nFrameCount;
    ++g_FramesThisSecond;
    if (!g_FrameRateClock)
        g_FrameRateClock = new CMultimediaTimer;
    const float now = static_cast<float>(g_FrameRateClock->GetTime());
    if (now - g_LastRateUpdate > 1.0f)
    {
        m_fFPS = static_cast<float>(g_FramesThisSecond) / (now - g_LastRateUpdate);
        g_FramesThisSecond = 0;
        g_LastRateUpdate = now;
    }

    if (g_FirstFrame)
    {
        // The clock was held at 0 while the device objects loaded; scene time
        // starts with the first frame shown.
        g_FirstFrame = false;
        m_pGlobalTimer->Resume();
        m_pAppTimer->SetTime(0.0f);
    }
    return 0;
}

void CD3DApplication::DrawFadeQuad(IDirect3DDevice9* device, float width, float height, const D3DXCOLOR& color)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    const D3DCOLOR c = D3DCOLOR_ARGB(ColorByte(color.a), ColorByte(color.r), ColorByte(color.g), ColorByte(color.b));
    const FadeVertex vertices[4] = {
        {-1.0f, -1.0f, 0.0f, 1.0f, c},
        {width, -1.0f, 0.0f, 1.0f, c},
        {width, height, 0.0f, 1.0f, c},
        {-1.0f, height, 0.0f, 1.0f, c},
    };
    static const WORD indices[6] = {0, 1, 2, 0, 2, 3};

    dm->PushStates();
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    D3DVIEWPORT9 viewport = {0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
    device->SetViewport(&viewport);
    dm->SetRenderState(D3DRS_ZENABLE, FALSE);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->BeginScene();
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dm->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dm->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dm->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, sizeof(FadeVertex));
    device->EndScene();
    dm->PopStates();
}

// --- Presenting --------------------------------------------------------------------

HRESULT CD3DApplication::Present()
{
    if (m_bWallpaperMode && m_Desktop.IsReady() && m_Desktop.GetRenderer())
    {
        PresentToDesktop();
        return 0;
    }
    if (Displays().IsMultiHead())
        CopyToOtherMonitors();
    if (m_RenderDevice.GetDevice())
    {
        if (m_dwTimerPeriod)
            timeBeginPeriod(m_dwTimerPeriod);
        // A failed present shows up as a lost device at the next frame's
        // cooperative-level test; nothing to report here.
        m_RenderDevice.GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
        if (m_dwTimerPeriod)
            timeEndPeriod(m_dwTimerPeriod);
    }
    return 0;
}
