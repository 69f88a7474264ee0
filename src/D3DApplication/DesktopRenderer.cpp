// The overlay desktop renderer: DirectDraw 7, loaded at run time, shows the
// frame as a flippable YUV overlay surface stretched over the primary surface,
// visible wherever the desktop shows the destination colour key.
#include "Engine/D3DApplication/DesktopRenderer.h"

#include <ddraw.h>

#include "Engine/Utils/Log.h"

namespace
{
// Keeps the low eight bits, so a value out of range wraps instead of clamping: 256 becomes 0 and
// -1 becomes 255. The conversions below therefore rely on weights that keep their sums within 0 to
// 255.
BYTE Byte(int value)
{
    return static_cast<BYTE>(value & 0xFF);
}

// Studio-range luma of one pixel, each product shifted on its own.
int Luma(int r, int g, int b)
{
    // Black gives 16. White gives 63 + 25 + 129 + 16 = 233, because each shift drops its own
    // fraction; shifting the sum once would change the results slightly.
    return ((r * 32) >> 7) + ((b * 13) >> 7) + ((g * 65) >> 7) + 16;
}
int ChromaU(int r, int g, int b)
{
    // The three weights nearly cancel for greys, which land at or next to the neutral 128: white
    // gives 111 - 37 - 73 + 128 = 129. Pure blue gives 239 and full red with green gives 18, so
    // the mask in Byte never wraps here.
    return Byte(((b * 56) >> 7) - ((r * 19) >> 7) - ((g * 37) >> 7) + 128);
}
int ChromaV(int r, int g, int b)
{
    // The same scheme with red as the positive term. The extremes are again 239, for pure red, and
    // 128 - 93 - 17 = 18, for green with blue.
    return Byte(((r * 56) >> 7) - ((g * 47) >> 7) - ((b * 9) >> 7) + 128);
}

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

// The function is reached through GetProcAddress, so no header declaration checks the call. The
// calling convention and parameters given here must match the DLL's export exactly.
typedef HRESULT(WINAPI* DirectDrawCreateExFunction)(GUID* guid, LPVOID* directDraw, REFIID iid, IUnknown* outer);
} // namespace

// Turns each pair of four-byte pixels into four bytes that hold two lumas and one shared chroma
// pair. Both pitches count bytes, not pixels, and may be larger than the visible row. The
// destination needs at least width / 2 * 4 bytes in each row.
void PackOverlayFrame(const BYTE* pixels, UINT width, UINT height, UINT sourcePitch, bool yuvInput,
                      OverlayWordOrder order, BYTE* destination, LONG destinationPitch)
{
    // An odd width loses its last column: 5 pixels make 2 pairs, and the fifth is neither read nor
    // written.
    const UINT pairs = width / 2;
    for (UINT row = 0; row < height; ++row)
    {
        // Each row starts from its pitch rather than from where the last one ended, so padding is
        // skipped. The casts widen the product before it is formed and keep the sign of the
        // destination pitch.
        const BYTE* source = pixels + static_cast<size_t>(row) * sourcePitch;
        BYTE* out = destination + static_cast<ptrdiff_t>(row) * destinationPitch;
        for (UINT pair = 0; pair < pairs; ++pair, source += 8, out += 4)
        {
            // Memory order of a pixel: blue, green, red, unused.
            const int b0 = source[0], g0 = source[1], r0 = source[2];
            const int b1 = source[4], g1 = source[5], r1 = source[6];
            BYTE u, y0, v, y1;
            if (yuvInput)
            {
                // The input already holds YUV in the colour channels: U in blue, V in green and Y
                // in red. Only the chroma needs work, as the two pixels share it: 100 and 103
                // average to 101.
                u = Byte((b0 + b1) >> 1);
                y0 = Byte(r0);
                v = Byte((g0 + g1) >> 1);
                y1 = Byte(r1);
            }
            else
            {
                y0 = Byte(Luma(r0, g0, b0));
                y1 = Byte(Luma(r1, g1, b1));
                // Chroma is converted for each pixel first and averaged afterwards, while each
                // pixel keeps its own luma, so brightness detail stays at full horizontal
                // resolution.
                u = Byte((ChromaU(r0, g0, b0) + ChromaU(r1, g1, b1)) >> 1);
                v = Byte((ChromaV(r0, g0, b0) + ChromaV(r1, g1, b1)) >> 1);
            }
            // Both formats carry the same four values and differ only in byte order. The order
            // must be that of the surface CreateOverlay obtained, or luma and chroma change
            // places.
            if (order == OverlayWordOrder::Uyvy)
            {
                out[0] = u;
                out[1] = y0;
                out[2] = v;
                out[3] = y1;
            }
            else
            {
                out[0] = y0;
                out[1] = u;
                out[2] = y1;
                out[3] = v;
            }
        }
    }
}

// Interfaces go in the reverse order of their creation, and the library last, because the code
// behind each Release lives in that DLL. Every pointer is tested, since Initialize may have
// stopped at any step.
OverlayRenderer::~OverlayRenderer()
{
    if (m_pBackBuffer)
        m_pBackBuffer->Release();
    if (m_pOverlay)
        m_pOverlay->Release();
    if (m_pPrimary)
        m_pPrimary->Release();
    if (m_pDirectDraw)
        m_pDirectDraw->Release();
    if (m_hDirectDraw)
        FreeLibrary(m_hDirectDraw);
}

// Returns at the first failing step and leaves what was already obtained to the destructor. The
// overlay is created here but not shown; ShowOverlay does that, usually through SetColorKey.
HRESULT OverlayRenderer::Initialize(UINT width, UINT height)
{
    LogPrintf(g_Log, "Initializing overlay desktop renderer.\n");
    m_Width = width;
    m_Height = height;
    m_FullScreenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    m_FullScreenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    m_bInitialized = false;

    // A handle that is already held is used again, so the single FreeLibrary in the destructor
    // balances a single load.
    if (!m_hDirectDraw)
        m_hDirectDraw = LoadLibraryA("DDRAW.DLL");
    if (!m_hDirectDraw)
    {
        LogPrintf(g_Log, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    const DirectDrawCreateExFunction create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(m_hDirectDraw, "DirectDrawCreateEx")));
    if (!create)
    {
        LogPrintf(g_Log, "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }

    HRESULT hr = create(nullptr, reinterpret_cast<LPVOID*>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error failed to creat IID_IDirectDraw7.\n");
        return hr;
    }
    // Normal cooperation leaves the desktop and its display mode to the other programs. DirectDraw
    // demands that a level be set before a surface can be created.
    hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return hr;
    }
    DDSURFACEDESC2 primary;
    ZeroMemory(&primary, sizeof(primary));
    primary.dwSize = sizeof(primary);
    // The primary surface is the visible desktop itself, so only its capability is requested; size
    // and pixel format follow from the current display mode.
    primary.dwFlags = DDSD_CAPS;
    primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = m_pDirectDraw->CreateSurface(&primary, &m_pPrimary, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Failed to creat surface.\n");
        return hr;
    }
    DDPIXELFORMAT format;
    ZeroMemory(&format, sizeof(format));
    format.dwSize = sizeof(format);
    hr = m_pPrimary->GetPixelFormat(&format);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Failed to get pixel format from surface.\n");
        return hr;
    }
    m_PrimaryFourCC = format.dwFourCC;
    m_PrimaryRgbBitCount = format.dwRGBBitCount;

    LogPrintf(g_Log, "Direct draw initialized correctly.\n");
    // CreateOverlay depends on the size stored above and on the DirectDraw object, so it comes
    // last. The initialized flag is set only once it has succeeded.
    hr = CreateOverlay();
    if (FAILED(hr))
        return hr;
    LogPrintf(g_Log, "Overlay initialized correctly.\n");
    m_bInitialized = true;
    return hr;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    DDCAPS caps;
    ZeroMemory(&caps, sizeof(caps));
    caps.dwSize = sizeof(caps);
    HRESULT hr = m_pDirectDraw->GetCaps(&caps, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "Failed to get overlay caps.\n");
        return hr;
    }
    // All three abilities are required: the overlay itself, scaling from frame size to screen
    // size, and the destination key that limits it to the keyed parts of the desktop.
    m_bOverlaySupported = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    m_bOverlayStretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    m_bDestColorKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    if (!m_bOverlaySupported || !m_bOverlayStretch || !m_bDestColorKey)
    {
        LogPrintf(g_Log, "Bad overlay caps.\n");
        LogPrintf(g_Log, "Overlay.Enabled (%s).\n", TrueFalse(m_bOverlaySupported));
        LogPrintf(g_Log, "Overlay.Stretch(%s).\n", TrueFalse(m_bOverlayStretch));
        LogPrintf(g_Log, "Overlay.DestCKey(%s).\n", TrueFalse(m_bDestColorKey));
        return E_FAIL;
    }

    // The formats are tried in this order and the first that the driver accepts wins. Its word
    // order is kept in m_WordOrder for the packing in Present.
    static const struct
    {
        DWORD fourCC;
        OverlayWordOrder order;
    } kFormats[] = {{MAKEFOURCC('U', 'Y', 'V', 'Y'), OverlayWordOrder::Uyvy},
                    {MAKEFOURCC('Y', 'U', 'Y', '2'), OverlayWordOrder::Yuy2}};
    bool created = false;
    for (const auto& format : kFormats)
    {
        DDSURFACEDESC2 desc;
        ZeroMemory(&desc, sizeof(desc));
        desc.dwSize = sizeof(desc);
        // One back buffer makes a chain of two surfaces: Present writes into the hidden one and
        // then flips it into view.
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
        desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        desc.dwWidth = m_Width;
        desc.dwHeight = m_Height;
        desc.dwBackBufferCount = 1;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = format.fourCC;
        if (m_pDirectDraw->CreateSurface(&desc, &m_pOverlay, nullptr) == S_OK)
        {
            m_WordOrder = format.order;
            DDBLTFX fill;
            ZeroMemory(&fill, sizeof(fill));
            fill.dwSize = sizeof(fill);
            fill.dwFillColor = 0;
            m_pOverlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
            created = true;
            break;
        }
        m_pOverlay = nullptr;
    }
    if (!created)
    {
        LogPrintf(g_Log, "Error while creating overlay no overlay formats support.\n");
        LogPrintf(g_Log, "Failed to create overaly.\n");
        return E_FAIL;
    }

    // GetAttachedSurface hands out a reference of its own, which is why the destructor releases
    // the back buffer separately from the overlay.
    DDSCAPS2 backCaps;
    ZeroMemory(&backCaps, sizeof(backCaps));
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    return m_pOverlay->GetAttachedSurface(&backCaps, &m_pBackBuffer);
}

// The null destination rectangle stands for the whole primary surface, so the frame is stretched
// over it. Low and high key values are equal, which makes exactly one colour let the overlay
// through.
HRESULT OverlayRenderer::ShowOverlay()
{
    if (!m_pOverlay || !m_pPrimary)
        return E_FAIL;
    RECT source = {0, 0, static_cast<LONG>(m_Width), static_cast<LONG>(m_Height)};
    DDOVERLAYFX fx;
    ZeroMemory(&fx, sizeof(fx));
    fx.dwSize = sizeof(fx);
    fx.dckDestColorkey.dwColorSpaceLowValue = m_ColorKey;
    fx.dckDestColorkey.dwColorSpaceHighValue = m_ColorKey;
    return m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
}

// The key is stored before the attempt to show, so it is kept even when no overlay exists yet and
// the call returns E_FAIL; a later ShowOverlay uses it.
HRESULT OverlayRenderer::SetColorKey(DWORD key)
{
    m_ColorKey = key;
    return ShowOverlay();
}

// Expects m_Height rows of four-byte pixels, each row pitch bytes after the last. The frame goes
// to the back buffer and becomes visible with the flip.
HRESULT OverlayRenderer::Present(const void* pixels, UINT pitch)
{
    if (!m_pPrimary || !m_pOverlay || !m_pBackBuffer)
        return E_FAIL;

    // A change of display mode can take the memory of surfaces away. Restore gives memory back but
    // neither its contents nor the overlay's placement, hence the renewed ShowOverlay after any
    // restore.
    bool restored = false;
    if (m_pPrimary->IsLost() == DDERR_SURFACELOST)
    {
        if (FAILED(m_pPrimary->Restore()))
            return E_FAIL;
        restored = true;
    }
    if (m_pOverlay->IsLost() == DDERR_SURFACELOST)
    {
        if (FAILED(m_pOverlay->Restore()))
            return E_FAIL;
        restored = true;
    }
    if (m_pBackBuffer->IsLost() == DDERR_SURFACELOST)
    {
        if (FAILED(m_pBackBuffer->Restore()))
            return E_FAIL;
        restored = true;
    }
    if (restored)
        ShowOverlay();

    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr)) || !desc.lpSurface)
        return E_FAIL;
    PackOverlayFrame(static_cast<const BYTE*>(pixels), m_Width, m_Height, pitch, m_bYuvInput, m_WordOrder,
                     static_cast<BYTE*>(desc.lpSurface), desc.lPitch);
    // The lock has to end before the flip, since DirectDraw does not flip a locked surface.
    // DDFLIP_WAIT waits while an earlier flip is still pending.
    m_pBackBuffer->Unlock(nullptr);
    m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
    return 0;
}
