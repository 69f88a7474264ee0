// Render-target textures, their shared depth surfaces, the texture-byte count
// and the power-of-two and format helpers.
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/CheckedCall.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Depth surfaces shared by render targets of equal size and format, in
// creation order. The list holds no reference: every target that uses a
// surface holds one, and a surface leaves the list when its last holder
// lets it go, so the list never hands out a released surface.
std::vector<IDirect3DSurface9*> g_DepthSurfaces;

void ForgetDepthSurface(IDirect3DSurface9* surface)
{
    // Just pointer values are compared, so this may be called after the surface is gone. A surface
    // that is not in the list changes nothing.
    g_DepthSurfaces.erase(std::remove(g_DepthSurfaces.begin(), g_DepthSurfaces.end(), surface), g_DepthSurfaces.end());
}

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
template <typename T> void SafeRelease(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}

DWORD PackChannel(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    // Adding 0.5 rounds to the nearest step: 0.5 becomes 128. The tests above keep the result
    // within 0 to 255, so the shifts in BeginRender cannot carry into another channel.
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

bool FormatHasStencil(D3DFORMAT format)
{
    // The answer is stored by Init and decides whether BeginRender adds D3DCLEAR_STENCIL, a flag
    // Direct3D rejects for a depth surface without stencil bits.
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}
} // namespace

// --- CRenderToTexture ---------------------------------------------------------

CRenderToTexture::CRenderToTexture() = default;

CRenderToTexture::~CRenderToTexture()
{
    // The depth surface goes through its own method and not SafeRelease, so that the shared list
    // forgets it when this was the last holder.
    ReleaseDepthSurface();
    SafeRelease(m_Texture);
    SafeRelease(m_SavedRenderTarget);
    SafeRelease(m_SavedDepthSurface);
    SafeRelease(m_Device);
}

void CRenderToTexture::EngineError(unsigned line)
{
    // Logs the line passed in by the caller, not this one. With m_Initialised cleared,
    // BeginRender, EndRender and Clear refuse to work until another Init succeeds.
    LogErrorAt(__FILE__, line);
    m_Initialised = false;
}

void CRenderToTexture::ReleaseDepthSurface()
{
    if (!m_DepthSurface)
        return;
    // Release returns the references still left. Zero means no other target uses the surface, so
    // its pointer must leave the list before a later lookup could touch it.
    if (m_DepthSurface->Release() == 0)
        ForgetDepthSurface(m_DepthSurface);
    m_DepthSurface = nullptr;
}

// Takes format and default size from the device's current render target, then makes the texture
// and, if wanted, a depth surface. Until the last step m_Initialised stays false, so a failed Init
// leaves the object refusing to render.
HRESULT CRenderToTexture::Init(IDirect3DDevice9* device, bool withDepth, UINT width, UINT height)
{
    m_Initialised = false;
    m_CapsRead = m_Pow2Required = m_SquareOnly = m_NonPow2Conditional = false;
    m_NonPow2Texture = false;
    // Cleared before CreateTexture runs below, so Init itself always takes the ordinary path; the
    // non-power-of-two branch can be reached only by a later re-creation with the flag set.
    m_AllowNonPow2 = false;
    m_NoDepthClear = false;
    if (!device)
        return D3DERR_INVALIDCALL;

    D3DCAPS9 caps;
    if (SUCCEEDED(device->GetDeviceCaps(&caps)))
    {
        m_CapsRead = true;
        m_Pow2Required = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
        m_SquareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
        m_NonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    }

    m_WithDepth = withDepth;
    // A second Init lets go of what the first one made.
    SafeRelease(m_Texture);
    ReleaseDepthSurface();
    // The new reference is taken before the old one is dropped. If the same device is passed
    // again, its count cannot fall to zero in between.
    device->AddRef();
    SafeRelease(m_Device);
    m_Device = device;

    HRESULT hr = m_Device->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return hr;

    // GetRenderTarget adds a reference, which is released below on success and failure alike.
    IDirect3DSurface9* renderTarget = nullptr;
    hr = m_Device->GetRenderTarget(0, &renderTarget);
    if (SUCCEEDED(hr))
        hr = renderTarget->GetDesc(&m_RenderTargetDesc);
    SafeRelease(renderTarget);
    if (FAILED(hr))
        return hr;
    m_Format = m_RenderTargetDesc.Format;

    // The device must have a depth buffer even for a target without depth.
    IDirect3DSurface9* deviceDepth = nullptr;
    hr = m_Device->GetDepthStencilSurface(&deviceDepth);
    if (FAILED(hr))
        return hr;
    D3DSURFACE_DESC depthDesc;
    // The device's own depth format is the first choice for this target's depth surface.
    deviceDepth->GetDesc(&depthDesc);

    // A zero width or height means the size of the current render target, separately for each
    // side.
    m_Width = width ? width : m_RenderTargetDesc.Width;
    m_Height = height ? height : m_RenderTargetDesc.Height;

    // Must come before the depth surface, because CreateTexture replaces m_Width and m_Height with
    // the size really obtained and the depth surface is made to match.
    hr = CreateTexture();
    if (FAILED(hr))
    {
        deviceDepth->Release();
        return hr;
    }

    if (m_WithDepth)
    {
        // If the device's format fails, 16-bit depth is tried. CreateDepthBuffer remembers the
        // parameters of its latest attempt, so a later re-creation uses the format that worked.
        hr = CreateDepthBuffer(m_Width, m_Height, depthDesc.Format, &m_DepthSurface);
        if (FAILED(hr))
            hr = CreateDepthBuffer(m_Width, m_Height, D3DFMT_D16, &m_DepthSurface);
        if (D3D_FAILED(hr))
        {
            m_Initialised = false;
            deviceDepth->Release();
            SafeRelease(m_Texture);
            return hr;
        }
        D3DSURFACE_DESC desc;
        // The stencil flag comes from the surface actually created, not from the format first
        // asked for.
        m_DepthSurface->GetDesc(&desc);
        m_DepthHasStencil = FormatHasStencil(desc.Format);
    }
    deviceDepth->Release();

    m_Viewport.X = 0;
    m_Viewport.Y = 0;
    // Uses the real texture size, which may differ from the size passed to Init.
    m_Viewport.Width = m_Width;
    m_Viewport.Height = m_Height;
    m_Viewport.MinZ = 0.0f;
    m_Viewport.MaxZ = 1.0f;
    m_Initialised = true;
    return S_OK;
}

// Used by Init and again by GetTexture and BeginRender when the texture has been dropped. It
// starts from m_Width and m_Height and stores the final size back there.
HRESULT CRenderToTexture::CreateTexture()
{
    CDeviceManager* manager = CDeviceManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device)
    {
        EngineError(__LINE__);
        return D3DERR_INVALIDCALL;
    }
    UINT width = m_Width;
    UINT height = m_Height;
    // The rounded sizes serve two purposes below: as the size to request when the hardware needs
    // powers of two, and as an acceptable answer when checking what was created.
    const UINT pw = NearestPowerOfTwo(width);
    const UINT ph = NearestPowerOfTwo(height);
    bool created = false;

    // Needs the opt-in flag, known caps without the power-of-two limit and at least one odd side.
    // A failure here is not final, since the ordinary path below still runs.
    if (m_AllowNonPow2 && m_CapsRead && !m_Pow2Required && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))
    {
        HRESULT hr = device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                                           &m_Texture, nullptr);
        if (SUCCEEDED(hr))
        {
            // The texture is made directly on the device here, so its memory has to be reported to
            // the manager by hand.
            manager->CountCreatedTexture(GetTextureMemorySize(m_Texture));
            m_NonPow2Texture = true;
            LogPrintf(g_Log, " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ", width,
                      height, GetD3DFormatName(m_Format));
            created = true;
        }
    }

    if (!created)
    {
        if (m_CapsRead && m_Pow2Required && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))
        {
            // An 800 x 600 target becomes 1024 x 512, as each side goes to its own nearest power
            // of two.
            width = pw;
            height = ph;
        }
        LogPrintf(g_Log, " RenderToTexture: Creating render target %u x %u x %s... ", width, height,
                  GetD3DFormatName(m_Format));
        HRESULT hr = manager->D3DXCreateTexture(width, height, m_Format, &m_Texture);
        if (D3DFailedLog(hr, "error %x - %s\n", static_cast<unsigned>(hr)))
        {
            m_Texture = nullptr;
            EngineError(__LINE__);
            return hr;
        }
    }

    // D3DX may adjust the size it is given, so the real one is read back and checked.
    D3DSURFACE_DESC desc;
    m_Texture->GetLevelDesc(0, &desc);
    LogPrintf(g_Log, "real params %u x %u\n", desc.Width, desc.Height);

    // Each side may be the requested size or its nearest power of two. If 800 x 600 came back as
    // 1024 x 1024, the height would match neither 600 nor 512, and the texture is replaced by one
    // requested as 1024 x 512.
    if (!((desc.Width == width || desc.Width == pw) && (desc.Height == height || desc.Height == ph)))
    {
        width = pw;
        height = ph;
        SafeRelease(m_Texture);
        LogPrintf(g_Log, " RenderToTexture:  adjusting params to %u x %u x %s... ", width, height,
                  GetD3DFormatName(m_Format));
        HRESULT hr = manager->D3DXCreateTexture(width, height, m_Format, &m_Texture);
        if (D3DFailedLog(hr, "error %x\n", static_cast<unsigned>(hr)))
        {
            m_Texture = nullptr;
            EngineError(__LINE__);
            return hr;
        }
        m_Texture->GetLevelDesc(0, &desc);
        LogPrintf(g_Log, "real params %u x %u\n", width, height);
    }

    // The actual size is kept, so the viewport, the depth surface and a later re-creation agree
    // with it.
    m_Width = desc.Width;
    m_Height = desc.Height;
    char name[64];
    std::snprintf(name, sizeof name, "Render texture %ux%u", desc.Width, desc.Height);
    CResourceManager::Instance()->AddTexture(name, m_Texture);
    return S_OK;
}

HRESULT CRenderToTexture::CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface)
{
    LogPrintf(g_Log, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
              GetD3DFormatName(format));
    // Stored before anything can fail, because GetDepthSurface and BeginRender use these values to
    // make the surface again after InvalidateDeviceObjects.
    m_DepthWidth = width;
    m_DepthHeight = height;
    m_DepthFormat = format;
    m_DepthParamsKnown = true;

    // A surface can be shared only if width, height and format are equal. Targets that share one
    // overwrite each other's depth contents.
    for (IDirect3DSurface9* shared : g_DepthSurfaces)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(shared->GetDesc(&desc)) && desc.Width == width && desc.Height == height && desc.Format == format)
        {
            LogPrintf(g_Log, "found in cache\n");
            // The extra reference belongs to the caller, who gives it back through
            // ReleaseDepthSurface. This keeps the surface alive while one sharer remains.
            shared->AddRef();
            *surface = shared;
            return S_OK;
        }
    }

    CDeviceManager* manager = CDeviceManager::Instance();
    IDirect3DDevice9* device = m_Device ? m_Device : manager->GetDevice();
    if (!device)
        return D3DERR_INVALIDCALL;
    // TRUE allows the depth contents to be discarded once another depth surface is set, so they
    // cannot be relied on in a later pass.
    HRESULT hr =
        device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, surface, nullptr);
    if (D3DFailedLog(hr, "error %x\n", static_cast<unsigned>(hr)))
        return hr;
    // Counted for new surfaces alone; one found in the list was counted when it was made.
    manager->CountCreatedTexture(GetSurfaceMemorySize(*surface));
    D3DSURFACE_DESC desc;
    (*surface)->GetDesc(&desc);
    LogPrintf(g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    // No AddRef here: the single reference from creation goes to the caller, as the list's rule
    // demands.
    g_DepthSurfaces.push_back(*surface);
    return S_OK;
}

IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    // Re-creates a texture dropped by InvalidateDeviceObjects. The pointer is returned without a
    // further reference and is null if creation fails.
    if (!m_Texture && m_Initialised)
        CreateTexture();
    return m_Texture;
}

IDirect3DSurface9* CRenderToTexture::GetDepthSurface()
{
    // Parameters are known once CreateDepthBuffer has run, so a target initialised without depth
    // returns null here.
    if (!m_DepthSurface && m_DepthParamsKnown)
    {
        if (FAILED(CreateDepthBuffer(m_DepthWidth, m_DepthHeight, m_DepthFormat, &m_DepthSurface)))
            m_DepthSurface = nullptr;
    }
    return m_DepthSurface;
}

// Saves the device's viewport, render target and depth surface, then binds this object's own.
// EndRender puts the saved ones back, so the two calls must be paired. On failure what was already
// changed is restored and m_Initialised is cleared.
HRESULT CRenderToTexture::BeginRender(bool clear)
{
    if (!m_Initialised)
    {
        EngineError(__LINE__);
        return E_FAIL;
    }
    HRESULT hr;
    if (!m_Texture)
    {
        hr = CreateTexture();
        if (FAILED(hr))
            return hr;
    }

    // The viewport must be saved before SetRenderTarget, which resets it to the full size of the
    // new target.
    hr = m_Device->GetViewport(&m_SavedViewport);
    if (D3D_FAILED(hr))
    {
        m_Initialised = false;
        return hr;
    }
    // Drops a reference left over from an earlier pass, which the Get call would otherwise
    // overwrite and leak.
    SafeRelease(m_SavedRenderTarget);
    hr = m_Device->GetRenderTarget(0, &m_SavedRenderTarget);
    if (D3D_FAILED(hr))
    {
        m_SavedRenderTarget = nullptr;
        m_Initialised = false;
        return hr;
    }
    SafeRelease(m_SavedDepthSurface);
    hr = m_Device->GetDepthStencilSurface(&m_SavedDepthSurface);
    if (D3D_FAILED(hr))
    {
        m_SavedDepthSurface = nullptr;
        SafeRelease(m_SavedRenderTarget);
        m_Initialised = false;
        return hr;
    }

    IDirect3DSurface9* level0 = nullptr;
    hr = m_Texture->GetSurfaceLevel(0, &level0);
    if (D3D_FAILED(hr))
    {
        SafeRelease(m_SavedRenderTarget);
        SafeRelease(m_SavedDepthSurface);
        m_Initialised = false;
        return hr;
    }

    // The depth surface may be missing after InvalidateDeviceObjects and is obtained again on the
    // first use.
    if (m_WithDepth && !m_DepthSurface)
    {
        if (m_UseDeviceDepthSurface)
        {
            m_DepthSurface = m_SavedDepthSurface;
            // m_SavedDepthSurface and m_DepthSurface are released separately, so the shared
            // pointer needs a second reference.
            m_DepthSurface->AddRef();
        }
        else if (FAILED(CreateDepthBuffer(m_DepthWidth, m_DepthHeight, m_DepthFormat, &m_DepthSurface)))
        {
            m_DepthSurface = nullptr;
        }
    }

    hr = m_Device->SetRenderTarget(0, level0);
    if (SUCCEEDED(hr))
        hr = m_Device->SetDepthStencilSurface(m_WithDepth ? m_DepthSurface : nullptr);
    // The device keeps the bound surface itself, so the reference from GetSurfaceLevel can go on
    // success and failure alike.
    level0->Release();
    if (D3D_FAILED(hr))
    {
        // One of the two bindings may already have changed, so both are put back before the saved
        // references are released.
        m_Device->SetRenderTarget(0, m_SavedRenderTarget);
        m_Device->SetDepthStencilSurface(m_SavedDepthSurface);
        SafeRelease(m_SavedRenderTarget);
        SafeRelease(m_SavedDepthSurface);
        m_Initialised = false;
        return hr;
    }

    // Has to follow SetRenderTarget, which would overwrite a viewport set earlier.
    hr = m_Device->SetViewport(&m_Viewport);
    if (D3D_FAILED(hr))
    {
        m_Device->SetRenderTarget(0, m_SavedRenderTarget);
        m_Device->SetDepthStencilSurface(m_SavedDepthSurface);
        m_Device->SetViewport(&m_SavedViewport);
        SafeRelease(m_SavedRenderTarget);
        SafeRelease(m_SavedDepthSurface);
        m_Initialised = false;
        return hr;
    }

    if (clear)
    {
        DWORD flags = D3DCLEAR_TARGET;
        if (m_WithDepth && !m_NoDepthClear)
            flags |= D3DCLEAR_ZBUFFER;
        if (m_DepthHasStencil)
            flags |= D3DCLEAR_STENCIL;
        // m_ClearColor is ordered red, green, blue, alpha while D3DCOLOR has alpha on top. Red 1,
        // green 0, blue 0 and alpha 0.5 pack to 0x80FF0000.
        const D3DCOLOR color = (PackChannel(m_ClearColor[3]) << 24) | (PackChannel(m_ClearColor[0]) << 16) |
                               (PackChannel(m_ClearColor[1]) << 8) | PackChannel(m_ClearColor[2]);
        m_Device->Clear(0, nullptr, flags, color, 1.0f, 0);
    }
    return hr;
}

HRESULT CRenderToTexture::EndRender()
{
    if (!m_Initialised)
        return E_FAIL;
    // The target goes back first, then the depth surface and last the viewport, because setting
    // the target resets the viewport.
    HRESULT hr = m_Device->SetRenderTarget(0, m_SavedRenderTarget);
    if (SUCCEEDED(hr))
        hr = m_Device->SetDepthStencilSurface(m_SavedDepthSurface);
    if (D3D_FAILED(hr))
    {
        m_Initialised = false;
        return hr;
    }
    // Released only after a successful restore. After a failure the references stay in the
    // members, where the destructor still releases them.
    SafeRelease(m_SavedRenderTarget);
    SafeRelease(m_SavedDepthSurface);
    hr = m_Device->SetViewport(&m_SavedViewport);
    if (D3D_FAILED(hr))
        m_Initialised = false;
    return hr;
}

void CRenderToTexture::InvalidateDeviceObjects()
{
    // Default-pool resources must be released before a device reset can succeed. The sizes,
    // formats and m_Initialised stay, so GetTexture, GetDepthSurface and BeginRender can make the
    // objects again afterwards.
    SafeRelease(m_Texture);
    ReleaseDepthSurface();
    // Every target lets go of its own reference; no shared surface survives a
    // reset, so the list starts afresh.
    g_DepthSurfaces.clear();
}

void CRenderToTexture::SetClearColor(float red, float green, float blue, float alpha)
{
    // Stored unclamped; PackChannel limits the values when BeginRender next clears.
    m_ClearColor[0] = red;
    m_ClearColor[1] = green;
    m_ClearColor[2] = blue;
    m_ClearColor[3] = alpha;
}

HRESULT CRenderToTexture::Clear()
{
    if (!m_Initialised)
        return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET;
    if (m_WithDepth && !m_NoDepthClear)
        flags |= D3DCLEAR_ZBUFFER;
    // Clears whatever target the device has bound, so it belongs between BeginRender and
    // EndRender. The colour is transparent black, not the one from SetClearColor.
    return m_Device->Clear(0, nullptr, flags, 0x00000000, 1.0f, 0);
}

void CRenderToTexture::ApplyNonPow2SamplerStates(DWORD sampler)
{
    // Power-of-two textures have no such limits, so the sampler is left as it was.
    if (!m_NonPow2Texture)
        return;
    CDeviceManager* manager = CDeviceManager::Instance();
    // Hardware with conditional non-power-of-two support demands clamped addressing, no mipmapping
    // and no texture wrapping.
    manager->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    manager->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // The wrap states from D3DRS_WRAP0 to D3DRS_WRAP7 have consecutive values, so the sum is valid
    // for samplers 0 to 7.
    manager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + sampler), 0);
}

// --- CResourceManager -----------------------------------------------------------

CResourceManager* CResourceManager::Instance()
{
    // Built on the first call and destroyed by the unique_ptr at program exit, so callers must not
    // delete the pointer.
    static std::unique_ptr<CResourceManager> s_Instance(new CResourceManager);
    return s_Instance.get();
}

void CResourceManager::AddTexture(const std::string& /*name*/, IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return;
    // The base interface does not tell the memory size, so the type decides which cast and which
    // size function apply. The method adds to the total and takes no reference, so ownership stays
    // with the caller.
    const D3DRESOURCETYPE type = texture->GetType();
    if (type == D3DRTYPE_TEXTURE)
        m_TotalTextureMemory += GetTextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
    else if (type == D3DRTYPE_CUBETEXTURE)
        m_TotalTextureMemory += GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
    else
        LogPrintf(g_Log, "CResourceManager: unknown texture type: %u\n", (unsigned)type);
}

// --- power-of-two and format helpers ----------------------------------------------

bool IsPowerOfTwo(UINT n)
{
    // A power of two has a whole logarithm: 512 gives 9, while 600 gives about 9.23 and is
    // rejected. For 0 the logarithm is minus infinity, the difference is not a number and the
    // result is false.
    const float l = std::log2(static_cast<float>(n));
    return l - std::floor(l) < 1e-6f;
}

UINT NearestPowerOfTwo(UINT n)
{
    if (n <= 1)
        return 1; // log2 of 0 has no power of two to round to
    const float l = std::log2(static_cast<float>(n));
    const float whole = std::floor(l);
    // Rounding is done on the logarithm, so the turning point between 512 and 1024 lies near 724
    // and not at 768: 724 gives 512 and 725 gives 1024.
    const unsigned k = static_cast<unsigned>(whole) + (l - whole < 0.5f ? 0u : 1u);
    // Values near the top of the range round to 2^32, which does not fit; the cap avoids a shift
    // by 32, which is undefined.
    return k >= 32 ? 0x80000000u : (1u << k);
}

UINT PreviousPowerOfTwo(UINT n)
{
    if (n <= 1)
        return 1;
    const float l = std::log2(static_cast<float>(n));
    // Rounds down: 600 gives 512, and a power of two such as 1024 gives itself.
    return 1u << static_cast<unsigned>(std::floor(l));
}

const char* GetD3DFormatName(D3DFORMAT format)
{
// Builds the case label and its text from one token, so the two cannot drift apart. The returned
// strings are literals, so callers need not free or copy them.
#define THORNWICK_FORMAT(f)                                                                                            \
    case D3DFMT_##f:                                                                                                   \
        return "D3DFMT_" #f;
    switch (format)
    {
        THORNWICK_FORMAT(UNKNOWN)
        THORNWICK_FORMAT(R8G8B8)
        THORNWICK_FORMAT(A8R8G8B8)
        THORNWICK_FORMAT(X8R8G8B8)
        THORNWICK_FORMAT(R5G6B5)
        THORNWICK_FORMAT(X1R5G5B5)
        THORNWICK_FORMAT(A1R5G5B5)
        THORNWICK_FORMAT(A4R4G4B4)
        THORNWICK_FORMAT(R3G3B2)
        THORNWICK_FORMAT(A8)
        THORNWICK_FORMAT(A8R3G3B2)
        THORNWICK_FORMAT(X4R4G4B4)
        THORNWICK_FORMAT(A8P8)
        THORNWICK_FORMAT(P8)
        THORNWICK_FORMAT(L8)
        THORNWICK_FORMAT(A8L8)
        THORNWICK_FORMAT(A4L4)
        THORNWICK_FORMAT(V8U8)
        THORNWICK_FORMAT(L6V5U5)
        THORNWICK_FORMAT(X8L8V8U8)
        THORNWICK_FORMAT(Q8W8V8U8)
        THORNWICK_FORMAT(V16U16)
        THORNWICK_FORMAT(D16_LOCKABLE)
        THORNWICK_FORMAT(D32)
        THORNWICK_FORMAT(D15S1)
        THORNWICK_FORMAT(D24S8)
        THORNWICK_FORMAT(D24X8)
        THORNWICK_FORMAT(D24X4S4)
        THORNWICK_FORMAT(D16)
        THORNWICK_FORMAT(L16)
        THORNWICK_FORMAT(D32_LOCKABLE)
        THORNWICK_FORMAT(S8_LOCKABLE)
        THORNWICK_FORMAT(VERTEXDATA)
        THORNWICK_FORMAT(INDEX16)
        THORNWICK_FORMAT(INDEX32)
        THORNWICK_FORMAT(Q16W16V16U16)
        THORNWICK_FORMAT(R16F)
        THORNWICK_FORMAT(G16R16F)
        THORNWICK_FORMAT(A16B16G16R16F)
        THORNWICK_FORMAT(R32F)
        THORNWICK_FORMAT(G32R32F)
        THORNWICK_FORMAT(A32B32G32R32F)
        THORNWICK_FORMAT(CxV8U8)
        THORNWICK_FORMAT(MULTI2_ARGB8)
        THORNWICK_FORMAT(YUY2)
        THORNWICK_FORMAT(UYVY)
        THORNWICK_FORMAT(DXT1)
        THORNWICK_FORMAT(DXT2)
        THORNWICK_FORMAT(DXT3)
        THORNWICK_FORMAT(DXT4)
        THORNWICK_FORMAT(DXT5)
    default:
        return "UNKNOWN FORMAT";
    }
#undef THORNWICK_FORMAT
}

bool IsRenderTargetFormat(IDirect3D9* d3d, D3DFORMAT displayFormat, D3DFORMAT format)
{
    // Asks for a texture that can be rendered to while the display runs in displayFormat, so the
    // answer holds for that mode alone. A null d3d gives false.
    return d3d && SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, displayFormat, D3DUSAGE_RENDERTARGET,
                                                   D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device)
{
    if (!device)
        return D3DFMT_UNKNOWN;
    IDirect3D9* d3d = nullptr;
    if (FAILED(device->GetDirect3D(&d3d)))
        return D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode = {};
    device->GetDisplayMode(0, &mode);
    // In order of preference: 32-bit without alpha, 32-bit with alpha, then the two 16-bit
    // formats. The first one accepted is used, and D3DFMT_UNKNOWN is returned if none is.
    const D3DFORMAT candidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};
    D3DFORMAT result = D3DFMT_UNKNOWN;
    for (D3DFORMAT f : candidates)
    {
        if (IsRenderTargetFormat(d3d, mode.Format, f))
        {
            result = f;
            break;
        }
    }
    // Gives back the reference from GetDirect3D; the loop leaves by break and not by return so
    // that this line is reached.
    d3d->Release();
    return result;
}
