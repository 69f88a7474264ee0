// Wallpaper output. With desktop composition the render window becomes a
// child of the desktop's wallpaper host window; without it every frame is
// rendered into a texture, converted to Y, Cr, Cb by the overlay shader, read
// back and handed to a desktop renderer, which shows it where the desktop
// shows the key colour. WallpaperSettings keeps and restores the user's
// desktop.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/D3DApplication/DesktopRenderer.h"
#include "Engine/WallpaperShell/KeptDesktop.h"
#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/WallpaperShell/WallpaperShell.h"

#include <cstring>
#include <memory>
#include <optional>

#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Utils/ErrorName.h"
#include "Engine/Utils/Log.h"

namespace
{
const UINT kShellSpawnMessage = 0x52C;

// The overlay shader from the file beside the working folder, else from the
// program's resources.
ID3DXBuffer* AssembleOverlayShader(ID3DXBuffer** messages)
{
    // The caller releases both the returned code and *messages. The messages of a failed file
    // attempt are dropped before the resource is tried, so after two failures only those of the
    // resource remain.
    ID3DXBuffer* code = nullptr;
    *messages = nullptr;
    if (SUCCEEDED(D3DXAssembleShaderFromFileA("Overlay.psh", nullptr, nullptr, 0, &code, messages)) && code)
        return code;
    if (*messages)
        (*messages)->Release();
    *messages = nullptr;
    code = nullptr;
    if (SUCCEEDED(D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), "OVERLAY.PSH", nullptr, nullptr, 0, &code,
                                                  messages)) &&
        code)
        return code;
    return nullptr;
}

void LogShaderMessages(ID3DXBuffer* messages)
{
    // Failure without any compiler text leaves a null buffer, and then nothing is logged.
    if (messages && messages->GetBufferPointer())
        LogPrintf(g_Log, "%s\n", static_cast<const char*>(messages->GetBufferPointer()));
}
} // namespace

// --- Host window ------------------------------------------------------------------------

void CD3DApplication::FindWallpaperHost()
{
    // From build 26100 on, Progman itself becomes the parent and no worker window is searched for.
    // The layered flag is set before the first return, so it is right even when no shell window is
    // found.
    const DWORD build = GetWallpaperShellCalls().buildNumber();
    const bool newShell = build >= 26100;
    m_Desktop.SetLayeredWindow(newShell);

    HWND progman = FindWindowA("Progman", "Program Manager");
    if (!progman)
        return;
    DWORD_PTR answer = 0;
    // The time-out limits the wait on a shell that doesn't answer to about a second for each
    // message.
    SendMessageTimeoutA(progman, kShellSpawnMessage, 13, 0, SMTO_NORMAL, 1000, &answer);
    SendMessageTimeoutA(progman, kShellSpawnMessage, 13, 1, SMTO_NORMAL, 1000, &answer);
    if (newShell)
    {
        m_Desktop.SetParentWindow(progman);
        return;
    }

    // The shell makes its worker windows in answer to the message above; the
    // one after the worker that holds the icon view draws the wallpaper.
    HWND previous = nullptr;
    HWND worker = nullptr;
    bool iconViewFound = false;
    const DWORD start = GetTickCount();
    // Each round looks at one more top-level WorkerW, starting after the previous one. At the end
    // of the list the candidate is null, so previous becomes null too and the next round begins
    // again from the top. This picks up workers the shell creates late. The search ends when a
    // worker follows the icon view's one, or after about five seconds.
    while (GetTickCount() - start < 5000)
    {
        SleepPrecise(10);
        HWND candidate = FindWindowExA(nullptr, previous, "WorkerW", nullptr);
        previous = candidate;
        if (!candidate || !FindWindowExA(candidate, nullptr, "SHELLDLL_DefView", nullptr))
            continue;
        iconViewFound = true;
        worker = FindWindowExA(nullptr, candidate, "WorkerW", nullptr);
        if (worker)
            break;
    }
    // Without the icon view the position of the wallpaper worker is unknown, and the parent window
    // is left as it was.
    if (!iconViewFound)
        return;
    // From Windows 8 on the render window goes into the worker found. Before that the worker is
    // hidden and Progman takes the render window instead.
    if (GetWallpaperShellCalls().isWindows8OrLater())
        m_Desktop.SetParentWindow(worker);
    else
    {
        if (worker)
            ShowWindow(worker, SW_HIDE);
        m_Desktop.SetParentWindow(progman);
    }
}

// --- Set-up ---------------------------------------------------------------------------------

HRESULT CD3DApplication::InitRenderToDesktop()
{
    const UINT width = m_RenderDevice.BackBufferDesc().Width;
    const UINT height = m_RenderDevice.BackBufferDesc().Height;

    // Set in advance; the two failure returns below, for the lockable texture and for the overlay,
    // take it back.
    m_Desktop.SetReady(true);
    m_Desktop.SetTexture(
        std::make_unique<CManagedTexture>(width, height, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));

    m_Desktop.SetLockableTexture(nullptr);
    IDirect3DTexture9* lockable = nullptr;
    // GetRenderTargetData can only copy into a system-memory surface of the same size and format
    // as the render target, so the size and format must stay equal for all three textures here.
    const HRESULT hr = m_RenderDevice.GetDevice()->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8,
                                                                 D3DPOOL_SYSTEMMEM, &lockable, nullptr);
    m_Desktop.SetLockableTexture(SUCCEEDED(hr) ? lockable : nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Failed to create wallpaper lockable texture: %s\n", GetD3DErrorName(hr));
        m_Desktop.SetReady(false);
        return hr;
    }

    m_Desktop.SetYuvTexture(
        std::make_unique<CManagedTexture>(width, height, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));

    // A second start in one run finds the first one's key picture and colour
    // on the desktop; the user's own are what the first start saved.
    std::optional<KeptDesktop> earlier;
    // This has to be read before SetRenderer below puts a new WallpaperSettings in place of the
    // one that holds the values.
    if (m_Desktop.GetRenderer() && m_Desktop.GetRenderer()->m_bSaved)
        earlier = m_Desktop.GetRenderer()->SavedDesktop();
    m_Desktop.SetRenderer(std::make_unique<WallpaperSettings>());
    m_Desktop.GetRenderer()->m_strKeyWallpaper = OwnKeyWallpaper();
    // With both flags cleared, the key colour again waits for the second completed frame in
    // PresentToDesktop.
    m_Desktop.SetFirstFrameSeen(false);
    m_Desktop.SetColorKeyApplied(false);

    if (GetCompositionState() > 0)
        GetWallpaperShellCalls().switchComposition(0);

    WallpaperSettings& settings = *m_Desktop.GetRenderer();
    // First the desktop is read as it is now, then KeepUserDesktopOf swaps out the values that are
    // the program's own. The key wallpaper's path must be set before this, as the comparison uses
    // it.
    settings.SaveDesktopState();
    if (earlier)
        settings.KeepUserDesktopOf(*earlier);

    // PresentToDesktop refuses to work in mode 0, so the mode becomes 1 only when an initialized
    // overlay is in place.
    settings.m_nMode = 0;
    OverlayRenderer* overlay = new OverlayRenderer();
    const HRESULT overlayResult = overlay->Initialize(width, height);
    if (FAILED(overlayResult))
    {
        delete overlay;
        settings.m_bKeying = true;
        m_Desktop.SetReady(false);
        LogPrintf(g_Log, "Failed to initialize RenderToDesktop object: %s\n", GetD3DErrorName(overlayResult));
        return overlayResult;
    }
    delete settings.m_pOverlayRenderer;
    // Both pointers name the same object, but only m_pOverlayRenderer owns it; the destructor
    // deletes through that one.
    settings.m_pOverlayRenderer = overlay;
    settings.m_pCurrentRenderer = overlay;
    settings.m_nMode = 1;
    settings.m_bKeying = true;

    ID3DXBuffer* messages = nullptr;
    ID3DXBuffer* code = AssembleOverlayShader(&messages);
    // A missing shader does not fail the set-up. The shader stays null, PresentToDesktop skips the
    // conversion and hands over the scene's pixels as they are.
    m_Desktop.SetYuvShader(nullptr);
    if (code)
    {
        IDirect3DPixelShader9* shader = nullptr;
        if (SUCCEEDED(m_RenderDevice.GetDevice()->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                                    &shader)))
            m_Desktop.SetYuvShader(shader);
        else
        {
            LogPrintf(g_Log, "Failed to create pixel shader.\n");
        }
        code->Release();
    }
    else
    {
        LogShaderMessages(messages);
        LogPrintf(g_Log, "Failed to assemble overlay shader.\n");
        LogShaderMessages(messages);
    }
    // The assembler may leave messages even on success, so they are released outside both
    // branches.
    if (messages)
        messages->Release();
    // The renderer is told to expect converted pixels only if the shader that makes them exists.
    if (m_Desktop.GetYuvShader())
        settings.m_pCurrentRenderer->SetYuvInput(true);
    // This is still the success code of the lockable texture; shader failures show only in the
    // log.
    return hr;
}

// --- Every frame ------------------------------------------------------------------------------

void CD3DApplication::ReportDesktopError(const char* text)
{
    // A fault that lasts would otherwise add a log line on every frame. While the flag is set,
    // later errors are dropped, even different ones.
    if (m_Desktop.IsErrorReported())
        return;
    m_Desktop.SetErrorReported(true);
    LogPrintf(g_Log, "Wallpaper render error: %s\n", text);
}

HRESULT CD3DApplication::PresentToDesktop()
{
    // While the device is lost or waiting for a reset, the frame ends here, before any surface is
    // fetched.
    HRESULT hr = m_RenderDevice.GetDevice()->TestCooperativeLevel();
    if (FAILED(hr))
    {
        ReportDesktopError("failed to test cooperative level.");
        return hr;
    }
    if (!m_Desktop.GetRenderer() || m_Desktop.GetRenderer()->m_nMode == 0)
    {
        ReportDesktopError("render to desktop is not initialized.");
        return E_FAIL;
    }
    WallpaperSettings& settings = *m_Desktop.GetRenderer();
    const UINT width = m_RenderDevice.BackBufferDesc().Width;
    const UINT height = m_RenderDevice.BackBufferDesc().Height;

    IDirect3DSurface9* lockable = nullptr;
    IDirect3DSurface9* yuvTarget = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* target = nullptr;
    // The conversion needs both its target and its shader. The same value decides at the end
    // whether the scene's target must be put back.
    const bool convert = m_Desktop.GetYuvTexture() && m_Desktop.GetYuvShader();

    // One pass; a failed step leaves the rest of this frame's output out.
    do
    {
        if (!m_Desktop.GetLockableTexture() ||
            FAILED(hr = m_Desktop.GetLockableTexture()->GetSurfaceLevel(0, &lockable)))
        {
            ReportDesktopError("failed to lock wallpaper lockable texture.");
            break;
        }

        if (convert)
        {
            IDirect3DTexture9* yuvTexture = m_Desktop.GetYuvTexture()->GetTexture();
            if (!yuvTexture || FAILED(hr = yuvTexture->GetSurfaceLevel(0, &yuvTarget)))
            {
                ReportDesktopError("filed to get overlay render target surface.");
                break;
            }
            // This adds a reference, released at the end. A non-null depth also marks that the
            // targets may have been changed from here on, and the restore step below depends on
            // it.
            if (FAILED(hr = m_RenderDevice.GetDevice()->GetDepthStencilSurface(&depth)))
            {
                depth = nullptr;
                ReportDesktopError("failed to get depth stencil surface.");
                break;
            }
            if (FAILED(hr = m_RenderDevice.GetDevice()->SetRenderTarget(0, yuvTarget)) ||
                FAILED(hr = m_RenderDevice.GetDevice()->SetDepthStencilSurface(depth)))
            {
                ReportDesktopError("failed to set render target or set depth stencil surface.");
                break;
            }
            CDeviceManager* states = CDeviceManager::Instance();
            // The states changed for the conversion, the pixel shader among them, are meant to
            // stay between this call and PopStates, so that the scene's next frame doesn't inherit
            // them.
            states->PushStates();
            m_RenderDevice.GetDevice()->BeginScene();
            m_RenderDevice.GetDevice()->SetPixelShader(m_Desktop.GetYuvShader());
            DXUtil::DrwaRect(m_RenderDevice.GetDevice(), static_cast<int>(width), static_cast<int>(height),
                             m_Desktop.GetTexture() ? m_Desktop.GetTexture()->GetTexture() : nullptr);
            m_RenderDevice.GetDevice()->EndScene();
            states->PopStates();
        }

        // After a conversion this is the converted picture; without one it is whatever target is
        // bound at this point. The steps below are the same for both.
        if (FAILED(hr = m_RenderDevice.GetDevice()->GetRenderTarget(0, &target)))
        {
            target = nullptr;
            ReportDesktopError("failed to get render target.");
            break;
        }
        // Copies the picture from video memory to system memory, where the processor can read it.
        if (FAILED(hr = m_RenderDevice.GetDevice()->GetRenderTargetData(target, lockable)))
        {
            ReportDesktopError("failed to get render target data.");
            break;
        }
        D3DLOCKED_RECT locked;
        if (FAILED(hr = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            ReportDesktopError("failed to lock rect.");
            break;
        }
        // The pitch goes along because rows may be padded: the step from one row to the next can
        // exceed width times 4 bytes.
        if (settings.m_pCurrentRenderer && settings.m_nMode != 0)
            settings.m_pCurrentRenderer->Present(locked.pBits, static_cast<UINT>(locked.Pitch));
        lockable->UnlockRect();

        // The key colour goes on the desktop only once the overlay has a frame.
        if (!m_Desktop.IsColorKeyApplied())
        {
            // The first frame that gets this far only sets the flag; the second one applies the
            // key colour. An earlier break leaves both flags alone, so failed frames don't count.
            if (m_Desktop.IsFirstFrameSeen())
            {
                settings.ApplyColorKey();
                m_Desktop.SetColorKeyApplied(true);
            }
            m_Desktop.SetFirstFrameSeen(true);
        }
    } while (false);

    // This stands outside the loop so that it also runs after a failed step. Without it the next
    // frame's scene would be drawn into the conversion target instead of its own texture.
    if (convert && depth && m_Desktop.GetTexture())
    {
        IDirect3DTexture9* sceneTexture = m_Desktop.GetTexture()->GetTexture();
        IDirect3DSurface9* sceneTarget = nullptr;
        HRESULT restore = sceneTexture ? sceneTexture->GetSurfaceLevel(0, &sceneTarget) : E_FAIL;
        if (FAILED(restore))
        {
            // A failed restore replaces the frame's own result, since it affects the frames that
            // follow.
            hr = restore;
            ReportDesktopError("failed to get wallpaper render texture surface.");
        }
        else if (FAILED(restore = m_RenderDevice.GetDevice()->SetRenderTarget(0, sceneTarget)) ||
                 FAILED(restore = m_RenderDevice.GetDevice()->SetDepthStencilSurface(depth)))
        {
            hr = restore;
            ReportDesktopError("failed to restore render target or depth stencil surface.");
        }
        if (sceneTarget)
            sceneTarget->Release();
    }

    // Each Get call above added a reference. These must be given back on every path, because
    // default-pool surfaces still referenced make a device reset fail.
    if (target)
        target->Release();
    if (yuvTarget)
        yuvTarget->Release();
    if (lockable)
        lockable->Release();
    if (depth)
        depth->Release();
    return hr;
}

void CD3DApplication::ReleaseRenderToDesktop()
{
    m_Desktop.ReleaseTargets();
}

// --- Desktop settings ---------------------------------------------------------------------

WallpaperSettings::WallpaperSettings()
    : m_nMode(0), m_pCurrentRenderer(nullptr), m_pOverlayRenderer(nullptr), m_bSaved(false), m_SavedBackgroundColor(0),
      m_ColorKey(0), m_bKeying(false), m_bCopyStored(false)
{
}

WallpaperSettings::~WallpaperSettings()
{
    // Only the renderer goes. The desktop is not restored here, so RestoreDesktopState has to be
    // called before the object is destroyed.
    delete m_pOverlayRenderer;
}

KeptDesktop WallpaperSettings::SavedDesktop() const
{
    KeptDesktop kept;
    kept.Wallpaper = m_strSavedWallpaper;
    kept.Style = m_strSavedStyle;
    kept.BackgroundColor = m_SavedBackgroundColor;
    kept.KeyWallpaper = m_strKeyWallpaper;
    return kept;
}

// Before the desktop shows anything of the program's: from then on a run that
// ends without its restore leaves the user's values under the maker key.
void WallpaperSettings::StoreCopy()
{
    // Needs a saved state, and stores it once. If storing fails the flag stays false, and the next
    // caller tries again.
    if (m_bSaved && !m_bCopyStored)
        m_bCopyStored = StoreKeptDesktop(SavedDesktop());
}

HRESULT WallpaperSettings::SaveDesktopState()
{
    m_SavedBackgroundColor = GetWallpaperShellCalls().getBackgroundColor();
    m_strSavedStyle = GetDesktopWallpaperStyle();
    m_strSavedWallpaper = GetDesktopWallpaper();
    m_bSaved = true;
    return 0;
}

void WallpaperSettings::KeepUserDesktopOf(const KeptDesktop& earlier)
{
    if (!m_bSaved)
        return;
    // Wallpaper and style go together: if the wallpaper just read is the program's own key
    // picture, both come from the earlier start. The comparison ignores case, as Windows paths do.
    if (lstrcmpiA(m_strSavedWallpaper.c_str(), m_strKeyWallpaper.c_str()) == 0)
    {
        m_strSavedWallpaper = earlier.Wallpaper;
        m_strSavedStyle = earlier.Style;
    }
    // The colour is judged separately, since the key colour and the key picture are applied by
    // different methods and one may be in place without the other.
    if (m_SavedBackgroundColor == kDesktopColorKey)
        m_SavedBackgroundColor = earlier.BackgroundColor;
}

HRESULT WallpaperSettings::SetKeyWallpaper()
{
    // The copy is stored before the first change, so a run that ends right after it still leaves
    // the user's values behind.
    StoreCopy();
    SetDesktopWallpaperStyle("2");
    SetDesktopWallpaper(m_strKeyWallpaper);
    GetWallpaperShellCalls().redrawDesktop();
    return 0;
}

HRESULT WallpaperSettings::ApplyColorKey()
{
    // There must be a renderer and a mode other than 0, which is the state a completed
    // InitRenderToDesktop leaves.
    if (!m_pCurrentRenderer || m_nMode == 0)
        return E_FAIL;
    m_ColorKey = kDesktopColorKey;
    const HRESULT hr = m_pCurrentRenderer->SetColorKey(kDesktopColorKey);
    // The desktop's background changes only after the renderer has accepted the key and if keying
    // is on; otherwise the renderer's result is returned and the desktop stays as it is.
    if (SUCCEEDED(hr) && m_bKeying)
    {
        StoreCopy();
        if (!GetWallpaperShellCalls().setBackgroundColor(kDesktopColorKey))
            return E_FAIL;
    }
    return hr;
}

HRESULT WallpaperSettings::RestoreDesktopState()
{
    if (!m_bSaved)
        return E_FAIL;
    // Without keying, 0 is passed in place of the key colour.
    PutBackDesktop(SavedDesktop(), m_bKeying ? m_ColorKey : 0);
    // The stored copy is removed only after the desktop has been put back; an interruption in
    // between leaves it available. m_bSaved stays set, so the restore can be repeated.
    if (m_bCopyStored)
        RemoveKeptDesktop();
    m_bCopyStored = false;
    return 0;
}

bool WallpaperSettings::IsStyleChanged()
{
    // "2" is the style SetKeyWallpaper sets, so the two must be changed together.
    return GetDesktopWallpaperStyle() != "2";
}
