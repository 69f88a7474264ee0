// The recording device wrapper: forwards and records every device call.
#include "support/RecordingDevice.h"
#include <cstring>

// Compares whole names, case included: asking for "DrawPrimitive" does not count "DrawPrimitiveUP"
// or "DrawIndexedPrimitive". A name that was not recorded gives 0.
size_t RecordingDevice::Count(const std::string& name) const
{
    size_t n = 0;
    for (const RecordedCall& c : m_Calls)
        if (c.name == name)
            ++n;
    return n;
}

// Returns copies in call order, so calls made afterwards do not change the result. The arguments
// sit in each entry in the order the recording method listed them, which leaves out pointers and
// is therefore not always the order of the Direct3D signature.
std::vector<RecordedCall> RecordingDevice::CallsOf(const std::string& name) const
{
    std::vector<RecordedCall> result;
    for (const RecordedCall& c : m_Calls)
        if (c.name == name)
            result.push_back(c);
    return result;
}

// Joins the names in call order with single spaces and none at the ends, so that a whole sequence
// can be compared with one string: BeginScene, Clear and EndScene give "BeginScene Clear
// EndScene". No calls give an empty string.
std::string RecordingDevice::Names() const
{
    std::string text;
    for (const RecordedCall& c : m_Calls)
    {
        // The separator goes before each name but the first, which keeps a trailing space out of
        // the text.
        if (!text.empty())
            text += ' ';
        text += c.name;
    }
    return text;
}

// Keeps the exact bit pattern of a float so that it fits into the DWORD argument list. A numeric
// cast would turn 0.5f into 0, while this gives 0x3F000000; 1.0f gives 0x3F800000. A test must
// compare the recorded value with the bits, not with the number.
DWORD RecordingDevice::FloatBits(float f)
{
    DWORD bits;
    // memcpy copies the representation without reading a float through a DWORD pointer, which the
    // aliasing rules of C++ forbid.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Appends one entry to the list that Count, CallsOf and Names read. The methods below call it
// before they forward, so an entry shows that a call was made, not that it succeeded; the result
// is not stored. A rejected call therefore counts like an accepted one.
void RecordingDevice::Record(const char* name, std::initializer_list<DWORD> args)
{
    m_Calls.push_back(RecordedCall{name, std::vector<DWORD>(args)});
}

// Not recorded. Asked for the device interface or IUnknown, it hands out the wrapper itself;
// otherwise the caller would receive the real device and its further calls would bypass the
// recording. COM also demands one stable IUnknown pointer per object.
HRESULT STDMETHODCALLTYPE RecordingDevice::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject && (IsEqualGUID(riid, IID_IDirect3DDevice9) || IsEqualGUID(riid, IID_IUnknown)))
    {
        *ppvObject = static_cast<IDirect3DDevice9*>(this);
        // The caller owns a reference to the pointer it receives. This one lands on the real
        // device, like those taken through AddRef below.
        AddRef();
        return S_OK;
    }
    // Other interfaces, and a null ppvObject, are left to the real device. Calls made through an
    // interface obtained this way do not pass through the wrapper.
    return m_Device->QueryInterface(riid, ppvObject);
}

// The wrapper keeps no count of its own: the number returned is the real device's, including
// references held on it directly. AddRef and Release stay out of the record, so reference handling
// does not disturb a compared call sequence.
ULONG STDMETHODCALLTYPE RecordingDevice::AddRef()
{
    return m_Device->AddRef();
}

// Gives back one reference of the real device. Reaching zero here does not delete the wrapper,
// whose lifetime is managed apart from the COM count.
ULONG STDMETHODCALLTYPE RecordingDevice::Release()
{
    return m_Device->Release();
}

// Each poll adds an entry, so a loop that waits for a lost device appears as a run of equal names.
HRESULT STDMETHODCALLTYPE RecordingDevice::TestCooperativeLevel()
{
    Record("TestCooperativeLevel", {});
    return m_Device->TestCooperativeLevel();
}

// Returns a number of bytes rather than an HRESULT. Neither this nor other returned values enter
// the record.
UINT STDMETHODCALLTYPE RecordingDevice::GetAvailableTextureMem()
{
    Record("GetAvailableTextureMem", {});
    return m_Device->GetAvailableTextureMem();
}

HRESULT STDMETHODCALLTYPE RecordingDevice::EvictManagedResources()
{
    Record("EvictManagedResources", {});
    return m_Device->EvictManagedResources();
}

// The caller gets the object that the real device names as its creator; nothing is wrapped or
// replaced on the way out.
HRESULT STDMETHODCALLTYPE RecordingDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    Record("GetDirect3D", {});
    return m_Device->GetDirect3D(ppD3D9);
}

// The entry shows that the caps were asked for. The structure is filled after recording, so its
// contents are not part of the entry.
HRESULT STDMETHODCALLTYPE RecordingDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    Record("GetDeviceCaps", {});
    return m_Device->GetDeviceCaps(pCaps);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    Record("GetDisplayMode", {static_cast<DWORD>(iSwapChain)});
    return m_Device->GetDisplayMode(iSwapChain, pMode);
}

// Passes on the real device's answer as it is, including the adapter ordinal it was created with.
HRESULT STDMETHODCALLTYPE RecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    Record("GetCreationParameters", {});
    return m_Device->GetCreationParameters(pParameters);
}

// Records the hot spot but not the bitmap, so two different cursor images with the same hot spot
// leave equal entries.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                               IDirect3DSurface9* pCursorBitmap)
{
    Record("SetCursorProperties", {static_cast<DWORD>(XHotSpot), static_cast<DWORD>(YHotSpot)});
    return m_Device->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
}

void STDMETHODCALLTYPE RecordingDevice::SetCursorPosition(int X, int Y, DWORD Flags)
{
    // The casts are needed for signed values, because a braced list rejects a narrowing conversion
    // from int to DWORD. Negative coordinates wrap: X = -1 is recorded as 0xFFFFFFFF, and casting
    // it back to int restores -1. The real device gets the unchanged ints.
    Record("SetCursorPosition", {static_cast<DWORD>(X), static_cast<DWORD>(Y), static_cast<DWORD>(Flags)});
    m_Device->SetCursorPosition(X, Y, Flags);
}

// Returns the previous visibility as a WINBOOL, not an HRESULT, so the result must not be tested
// with SUCCEEDED.
WINBOOL STDMETHODCALLTYPE RecordingDevice::ShowCursor(WINBOOL bShow)
{
    Record("ShowCursor", {static_cast<DWORD>(bShow)});
    return m_Device->ShowCursor(bShow);
}

// The presentation parameters are passed by pointer and do not enter the record. The new swap
// chain comes straight from the real device, so a Present called on it leaves no entry here.
HRESULT STDMETHODCALLTYPE RecordingDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                                     IDirect3DSwapChain9** pSwapChain)
{
    Record("CreateAdditionalSwapChain", {});
    return m_Device->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain);
}

// Hands out the real swap chain, with the same effect: calls made on the returned object are not
// recorded.
HRESULT STDMETHODCALLTYPE RecordingDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain)
{
    Record("GetSwapChain", {static_cast<DWORD>(iSwapChain)});
    return m_Device->GetSwapChain(iSwapChain, pSwapChain);
}

UINT STDMETHODCALLTYPE RecordingDevice::GetNumberOfSwapChains()
{
    Record("GetNumberOfSwapChains", {});
    return m_Device->GetNumberOfSwapChains();
}

HRESULT STDMETHODCALLTYPE RecordingDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    // Marks where the device was reset within the sequence. The requested size and format are not
    // in the entry, and it is written before the outcome is known.
    Record("Reset", {});
    return m_Device->Reset(pPresentationParameters);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::Present(const RECT* src_rect, const RECT* dst_rect, HWND dst_window_override,
                                                   const RGNDATA* dirty_region)
{
    // One entry per Present on the device, which lets a test split the sequence into frames.
    // Rectangles and the override window are left out.
    Record("Present", {});
    return m_Device->Present(src_rect, dst_rect, dst_window_override, dirty_region);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                                         IDirect3DSurface9** ppBackBuffer)
{
    // Arguments in the record: swap chain, back buffer, type. The surface returned belongs to the
    // real device, so locking it goes unrecorded.
    Record("GetBackBuffer",
           {static_cast<DWORD>(iSwapChain), static_cast<DWORD>(iBackBuffer), static_cast<DWORD>(Type)});
    return m_Device->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus)
{
    Record("GetRasterStatus", {static_cast<DWORD>(iSwapChain)});
    return m_Device->GetRasterStatus(iSwapChain, pRasterStatus);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetDialogBoxMode(WINBOOL bEnableDialogs)
{
    Record("SetDialogBoxMode", {static_cast<DWORD>(bEnableDialogs)});
    return m_Device->SetDialogBoxMode(bEnableDialogs);
}

// Has no result to return. The ramp itself is not recorded, just the swap chain and the flags.
void STDMETHODCALLTYPE RecordingDevice::SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP* ramp)
{
    Record("SetGammaRamp", {static_cast<DWORD>(swapchain_idx), static_cast<DWORD>(flags)});
    m_Device->SetGammaRamp(swapchain_idx, flags, ramp);
}

void STDMETHODCALLTYPE RecordingDevice::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp)
{
    Record("GetGammaRamp", {static_cast<DWORD>(iSwapChain)});
    m_Device->GetGammaRamp(iSwapChain, pRamp);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage,
                                                         D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture,
                                                         HANDLE* pSharedHandle)
{
    // Order in the record: width 0, height 1, levels 2, usage 3, format 4, pool 5. These are the
    // values asked for: levels 0, which requests the full mipmap chain, is recorded as 0 and not
    // as the number of levels created.
    Record("CreateTexture", {static_cast<DWORD>(Width), static_cast<DWORD>(Height), static_cast<DWORD>(Levels),
                             static_cast<DWORD>(Usage), static_cast<DWORD>(Format), static_cast<DWORD>(Pool)});
    return m_Device->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels,
                                                               DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                               IDirect3DVolumeTexture9** ppVolumeTexture,
                                                               HANDLE* pSharedHandle)
{
    // The depth stands third and moves the rest up by one compared with CreateTexture: levels 3,
    // usage 4, format 5, pool 6.
    Record("CreateVolumeTexture", {static_cast<DWORD>(Width), static_cast<DWORD>(Height), static_cast<DWORD>(Depth),
                                   static_cast<DWORD>(Levels), static_cast<DWORD>(Usage), static_cast<DWORD>(Format),
                                   static_cast<DWORD>(Pool)});
    return m_Device->CreateVolumeTexture(Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture,
                                         pSharedHandle);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage,
                                                             D3DFORMAT Format, D3DPOOL Pool,
                                                             IDirect3DCubeTexture9** ppCubeTexture,
                                                             HANDLE* pSharedHandle)
{
    // A cube has a single edge length, so the positions move down by one against CreateTexture:
    // levels 1, usage 2, format 3, pool 4.
    Record("CreateCubeTexture", {static_cast<DWORD>(EdgeLength), static_cast<DWORD>(Levels), static_cast<DWORD>(Usage),
                                 static_cast<DWORD>(Format), static_cast<DWORD>(Pool)});
    return m_Device->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                                              IDirect3DVertexBuffer9** ppVertexBuffer,
                                                              HANDLE* pSharedHandle)
{
    // Order: length in bytes, usage, FVF, pool. The buffer returned is the real one, so its Lock
    // and Unlock calls, and the vertices written between them, do not appear.
    Record("CreateVertexBuffer",
           {static_cast<DWORD>(Length), static_cast<DWORD>(Usage), static_cast<DWORD>(FVF), static_cast<DWORD>(Pool)});
    return m_Device->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                             IDirect3DIndexBuffer9** ppIndexBuffer,
                                                             HANDLE* pSharedHandle)
{
    // Format at position 2 tells the index width: D3DFMT_INDEX16 is 101 and D3DFMT_INDEX32 is 102.
    // The length is in bytes, so 6 indices of 16 bits ask for 12.
    Record("CreateIndexBuffer", {static_cast<DWORD>(Length), static_cast<DWORD>(Usage), static_cast<DWORD>(Format),
                                 static_cast<DWORD>(Pool)});
    return m_Device->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                                              D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                              WINBOOL Lockable, IDirect3DSurface9** ppSurface,
                                                              HANDLE* pSharedHandle)
{
    // Order: width, height, format, multisample type, quality, lockable. The format stands at
    // position 2 here, not at 4 as for CreateTexture.
    Record("CreateRenderTarget",
           {static_cast<DWORD>(Width), static_cast<DWORD>(Height), static_cast<DWORD>(Format),
            static_cast<DWORD>(MultiSample), static_cast<DWORD>(MultisampleQuality), static_cast<DWORD>(Lockable)});
    return m_Device->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface,
                                        pSharedHandle);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                                     D3DMULTISAMPLE_TYPE MultiSample,
                                                                     DWORD MultisampleQuality, WINBOOL Discard,
                                                                     IDirect3DSurface9** ppSurface,
                                                                     HANDLE* pSharedHandle)
{
    // The same layout as for CreateRenderTarget, except that the last value is the discard flag
    // instead of lockable.
    Record("CreateDepthStencilSurface",
           {static_cast<DWORD>(Width), static_cast<DWORD>(Height), static_cast<DWORD>(Format),
            static_cast<DWORD>(MultiSample), static_cast<DWORD>(MultisampleQuality), static_cast<DWORD>(Discard)});
    return m_Device->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard,
                                               ppSurface, pSharedHandle);
}

// The arguments are all pointers, so the entry has the name and an empty argument list. It proves
// that a copy was requested, not which surfaces or areas took part.
HRESULT STDMETHODCALLTYPE RecordingDevice::UpdateSurface(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                                         IDirect3DSurface9* dst_surface, const POINT* dst_point)
{
    Record("UpdateSurface", {});
    return m_Device->UpdateSurface(src_surface, src_rect, dst_surface, dst_point);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                                         IDirect3DBaseTexture9* pDestinationTexture)
{
    Record("UpdateTexture", {});
    return m_Device->UpdateTexture(pSourceTexture, pDestinationTexture);
}

// Recorded by name alone, as both arguments are surfaces. A readback made by the test through the
// wrapper adds its own entry to the sequence.
HRESULT STDMETHODCALLTYPE RecordingDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                               IDirect3DSurface9* pDestSurface)
{
    Record("GetRenderTargetData", {});
    return m_Device->GetRenderTargetData(pRenderTarget, pDestSurface);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface)
{
    Record("GetFrontBufferData", {static_cast<DWORD>(iSwapChain)});
    return m_Device->GetFrontBufferData(iSwapChain, pDestSurface);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::StretchRect(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                                       IDirect3DSurface9* dst_surface, const RECT* dst_rect,
                                                       D3DTEXTUREFILTERTYPE filter)
{
    // The filter is the one plain value: D3DTEXF_NONE is 0, D3DTEXF_POINT 1, D3DTEXF_LINEAR 2.
    // Surfaces and rectangles are left out, so a scaling copy and a plain copy with the same
    // filter look alike.
    Record("StretchRect", {static_cast<DWORD>(filter)});
    return m_Device->StretchRect(src_surface, src_rect, dst_surface, dst_rect, filter);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    // The color is kept as a packed ARGB value: opaque red is 0xFFFF0000. Whether a rectangle
    // limited the fill is not visible.
    Record("ColorFill", {static_cast<DWORD>(color)});
    return m_Device->ColorFill(surface, rect, color);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                                       D3DPOOL Pool, IDirect3DSurface9** ppSurface,
                                                                       HANDLE* pSharedHandle)
{
    // Order: width, height, format, pool. There is no usage or level count, so the pool is at
    // position 3.
    Record("CreateOffscreenPlainSurface", {static_cast<DWORD>(Width), static_cast<DWORD>(Height),
                                           static_cast<DWORD>(Format), static_cast<DWORD>(Pool)});
    return m_Device->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle);
}

// Records the index but not the surface: switching off a further target with a null surface looks
// the same as setting one. Setting target 0 also makes Direct3D reset the viewport to the full
// surface; this happens inside the real device and leaves no SetViewport entry.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    Record("SetRenderTarget", {static_cast<DWORD>(RenderTargetIndex)});
    return m_Device->SetRenderTarget(RenderTargetIndex, pRenderTarget);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget)
{
    Record("GetRenderTarget", {static_cast<DWORD>(RenderTargetIndex)});
    return m_Device->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
}

// Attaching a depth surface and detaching it with null give the same entry, since the one argument
// is a pointer.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    Record("SetDepthStencilSurface", {});
    return m_Device->SetDepthStencilSurface(pNewZStencil);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    Record("GetDepthStencilSurface", {});
    return m_Device->GetDepthStencilSurface(ppZStencilSurface);
}

// The entry is written even when the real device refuses the call, for example because a scene is
// already open. Matching counts of BeginScene and EndScene thus show balanced calls, not
// successful ones.
HRESULT STDMETHODCALLTYPE RecordingDevice::BeginScene()
{
    Record("BeginScene", {});
    return m_Device->BeginScene();
}

HRESULT STDMETHODCALLTYPE RecordingDevice::EndScene()
{
    Record("EndScene", {});
    return m_Device->EndScene();
}

HRESULT STDMETHODCALLTYPE RecordingDevice::Clear(DWORD rect_count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                                 float z, DWORD stencil)
{
    // Order: rectangle count, flags, color, depth as float bits, stencil. Clearing the whole
    // target to opaque black with depth 1.0 records 0, 3, 0xFF000000, 0x3F800000, 0, where 3 is
    // D3DCLEAR_TARGET (1) plus D3DCLEAR_ZBUFFER (2).
    Record("Clear", {static_cast<DWORD>(rect_count), static_cast<DWORD>(flags), static_cast<DWORD>(color), FloatBits(z),
                     static_cast<DWORD>(stencil)});
    return m_Device->Clear(rect_count, rects, flags, color, z, stencil);
}

// Records which matrix was set, not its values: D3DTS_VIEW is 2, D3DTS_PROJECTION 3 and
// D3DTS_WORLD 256. Calling GetTransform on the wrapper to see the values adds an entry of its own.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    Record("SetTransform", {static_cast<DWORD>(state)});
    return m_Device->SetTransform(state, matrix);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    Record("GetTransform", {static_cast<DWORD>(State)});
    return m_Device->GetTransform(State, pMatrix);
}

// Changes the same matrices as SetTransform but is recorded under its own name, so counting
// "SetTransform" does not cover it.
HRESULT STDMETHODCALLTYPE RecordingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    Record("MultiplyTransform", {static_cast<DWORD>(state)});
    return m_Device->MultiplyTransform(state, matrix);
}

// The rectangle and depth range are behind the pointer and not recorded; a test that needs them
// must ask the device.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    Record("SetViewport", {});
    return m_Device->SetViewport(viewport);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
    Record("GetViewport", {});
    return m_Device->GetViewport(pViewport);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetMaterial(const D3DMATERIAL9* material)
{
    Record("SetMaterial", {});
    return m_Device->SetMaterial(material);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetMaterial(D3DMATERIAL9* pMaterial)
{
    Record("GetMaterial", {});
    return m_Device->GetMaterial(pMaterial);
}

// The light's index is recorded and its description is not. Setting a light does not switch it on;
// look for a LightEnable entry with the same index.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    Record("SetLight", {static_cast<DWORD>(index)});
    return m_Device->SetLight(index, light);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetLight(DWORD Index, D3DLIGHT9* arg1)
{
    Record("GetLight", {static_cast<DWORD>(Index)});
    return m_Device->GetLight(Index, arg1);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::LightEnable(DWORD Index, WINBOOL Enable)
{
    // Order: index, enable. WINBOOL values are recorded as passed and not reduced to 0 or 1, so a
    // caller that passes 2 for true leaves a 2.
    Record("LightEnable", {static_cast<DWORD>(Index), static_cast<DWORD>(Enable)});
    return m_Device->LightEnable(Index, Enable);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetLightEnable(DWORD Index, WINBOOL* pEnable)
{
    Record("GetLightEnable", {static_cast<DWORD>(Index)});
    return m_Device->GetLightEnable(Index, pEnable);
}

// The index says which plane was set, and its four coefficients are left out. The plane takes
// effect through the D3DRS_CLIPPLANEENABLE render state, which is a separate SetRenderState entry.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetClipPlane(DWORD index, const float* plane)
{
    Record("SetClipPlane", {static_cast<DWORD>(index)});
    return m_Device->SetClipPlane(index, plane);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetClipPlane(DWORD Index, float* pPlane)
{
    Record("GetClipPlane", {static_cast<DWORD>(Index)});
    return m_Device->GetClipPlane(Index, pPlane);
}

// Order: state, value. Enabling alpha blending records 27, 1, as D3DRS_ALPHABLENDENABLE is 27.
// Repeating a value already set is recorded and forwarded again, so redundant changes can be
// counted. States that hold floats arrive as bits already and need no FloatBits.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    Record("SetRenderState", {static_cast<DWORD>(State), static_cast<DWORD>(Value)});
    return m_Device->SetRenderState(State, Value);
}

// Records which state was read. The value is written by the real device afterwards and is not in
// the entry.
HRESULT STDMETHODCALLTYPE RecordingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    Record("GetRenderState", {static_cast<DWORD>(State)});
    return m_Device->GetRenderState(State, pValue);
}

// The block returned is the real device's. Its Capture and Apply work on that device directly, so
// the states an Apply restores do not appear as SetRenderState, SetTexture or similar entries.
HRESULT STDMETHODCALLTYPE RecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB)
{
    Record("CreateStateBlock", {static_cast<DWORD>(Type)});
    return m_Device->CreateStateBlock(Type, ppSB);
}

// From here to EndStateBlock, Direct3D stores the state calls in the block instead of applying
// them. They are recorded as usual, so an entry between these two names does not mean that the
// device state changed.
HRESULT STDMETHODCALLTYPE RecordingDevice::BeginStateBlock()
{
    Record("BeginStateBlock", {});
    return m_Device->BeginStateBlock();
}

HRESULT STDMETHODCALLTYPE RecordingDevice::EndStateBlock(IDirect3DStateBlock9** ppSB)
{
    Record("EndStateBlock", {});
    return m_Device->EndStateBlock(ppSB);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetClipStatus(const D3DCLIPSTATUS9* clip_status)
{
    Record("SetClipStatus", {});
    return m_Device->SetClipStatus(clip_status);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetClipStatus(D3DCLIPSTATUS9* pClipStatus)
{
    Record("GetClipStatus", {});
    return m_Device->GetClipStatus(pClipStatus);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture)
{
    Record("GetTexture", {static_cast<DWORD>(Stage)});
    return m_Device->GetTexture(Stage, ppTexture);
}

// Records the stage without the texture: binding a texture and clearing the stage with null cannot
// be told apart. The number of SetTexture entries counts bind calls, whether or not the texture
// differs from the last one.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture)
{
    Record("SetTexture", {static_cast<DWORD>(Stage)});
    return m_Device->SetTexture(Stage, pTexture);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                                DWORD* pValue)
{
    Record("GetTextureStageState", {static_cast<DWORD>(Stage), static_cast<DWORD>(Type)});
    return m_Device->GetTextureStageState(Stage, Type, pValue);
}

// Order: stage, type, value. Modulating the color in stage 0 records 0, 1, 4, since D3DTSS_COLOROP
// is 1 and D3DTOP_MODULATE is 4.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    Record("SetTextureStageState", {static_cast<DWORD>(Stage), static_cast<DWORD>(Type), static_cast<DWORD>(Value)});
    return m_Device->SetTextureStageState(Stage, Type, Value);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue)
{
    Record("GetSamplerState", {static_cast<DWORD>(Sampler), static_cast<DWORD>(Type)});
    return m_Device->GetSamplerState(Sampler, Type, pValue);
}

// Order: sampler, type, value. Linear magnification on sampler 0 records 0, 5, 2, since
// D3DSAMP_MAGFILTER is 5 and D3DTEXF_LINEAR is 2. Filters are set here in Direct3D 9, not through
// the texture stage states.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value)
{
    Record("SetSamplerState", {static_cast<DWORD>(Sampler), static_cast<DWORD>(Type), static_cast<DWORD>(Value)});
    return m_Device->SetSamplerState(Sampler, Type, Value);
}

// The number of passes is an output and stays out of the record; the HRESULT tells the caller
// whether the current states can be drawn.
HRESULT STDMETHODCALLTYPE RecordingDevice::ValidateDevice(DWORD* pNumPasses)
{
    Record("ValidateDevice", {});
    return m_Device->ValidateDevice(pNumPasses);
}

// Records the palette number without its colors. The palette in use is chosen separately through
// SetCurrentTexturePalette.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetPaletteEntries(UINT palette_idx, const PALETTEENTRY* entries)
{
    Record("SetPaletteEntries", {static_cast<DWORD>(palette_idx)});
    return m_Device->SetPaletteEntries(palette_idx, entries);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries)
{
    Record("GetPaletteEntries", {static_cast<DWORD>(PaletteNumber)});
    return m_Device->GetPaletteEntries(PaletteNumber, pEntries);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetCurrentTexturePalette(UINT PaletteNumber)
{
    Record("SetCurrentTexturePalette", {static_cast<DWORD>(PaletteNumber)});
    return m_Device->SetCurrentTexturePalette(PaletteNumber);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetCurrentTexturePalette(UINT* PaletteNumber)
{
    Record("GetCurrentTexturePalette", {});
    return m_Device->GetCurrentTexturePalette(PaletteNumber);
}

// The rectangle is not recorded. It has an effect when the D3DRS_SCISSORTESTENABLE render state is
// on, which shows up as a SetRenderState entry.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetScissorRect(const RECT* rect)
{
    Record("SetScissorRect", {});
    return m_Device->SetScissorRect(rect);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetScissorRect(RECT* pRect)
{
    Record("GetScissorRect", {});
    return m_Device->GetScissorRect(pRect);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetSoftwareVertexProcessing(WINBOOL bSoftware)
{
    Record("SetSoftwareVertexProcessing", {static_cast<DWORD>(bSoftware)});
    return m_Device->SetSoftwareVertexProcessing(bSoftware);
}

WINBOOL STDMETHODCALLTYPE RecordingDevice::GetSoftwareVertexProcessing()
{
    Record("GetSoftwareVertexProcessing", {});
    return m_Device->GetSoftwareVertexProcessing();
}

// The segment count is a float and is recorded by its bits: 0.0f, which turns the mode off, gives
// 0, and 2.0f gives 0x40000000.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetNPatchMode(float nSegments)
{
    Record("SetNPatchMode", {FloatBits(nSegments)});
    return m_Device->SetNPatchMode(nSegments);
}

// Returns a float rather than an HRESULT, passed through unconverted.
float STDMETHODCALLTYPE RecordingDevice::GetNPatchMode()
{
    Record("GetNPatchMode", {});
    return m_Device->GetNPatchMode();
}

HRESULT STDMETHODCALLTYPE RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                                         UINT PrimitiveCount)
{
    // Order: type, first vertex, primitive count. Two listed triangles starting at vertex 6 record
    // 4, 6, 2, as D3DPT_TRIANGLELIST is 4; they use the six vertices 6 to 11.
    Record("DrawPrimitive",
           {static_cast<DWORD>(PrimitiveType), static_cast<DWORD>(StartVertex), static_cast<DWORD>(PrimitiveCount)});
    return m_Device->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE arg0, INT BaseVertexIndex,
                                                                UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                                                UINT primCount)
{
    // Order: type, base vertex, lowest index, vertex count, start index, primitive count. The base
    // vertex is signed and wraps when negative: -4 is recorded as 0xFFFFFFFC. The primitive count
    // is at position 5, against position 2 for DrawPrimitive.
    Record("DrawIndexedPrimitive",
           {static_cast<DWORD>(arg0), static_cast<DWORD>(BaseVertexIndex), static_cast<DWORD>(MinVertexIndex),
            static_cast<DWORD>(NumVertices), static_cast<DWORD>(startIndex), static_cast<DWORD>(primCount)});
    return m_Device->DrawIndexedPrimitive(arg0, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count,
                                                           const void* data, UINT stride)
{
    // Here the primitive count is at position 1 and the stride at 2; there is no start vertex. The
    // vertices come from the caller's memory and are not copied into the record. Direct3D unbinds
    // stream 0 after such a draw, without a SetStreamSource entry appearing.
    Record("DrawPrimitiveUP",
           {static_cast<DWORD>(primitive_type), static_cast<DWORD>(primitive_count), static_cast<DWORD>(stride)});
    return m_Device->DrawPrimitiveUP(primitive_type, primitive_count, data, stride);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx,
                                                                  UINT vertex_count, UINT primitive_count,
                                                                  const void* index_data, D3DFORMAT index_format,
                                                                  const void* data, UINT stride)
{
    // Order: type, lowest index, vertex count, primitive count, index format, stride. The two data
    // pointers are skipped, which puts the format at position 4 and the stride at 5. The real
    // device clears both stream 0 and the index buffer binding afterwards; neither is recorded.
    Record("DrawIndexedPrimitiveUP",
           {static_cast<DWORD>(primitive_type), static_cast<DWORD>(min_vertex_idx), static_cast<DWORD>(vertex_count),
            static_cast<DWORD>(primitive_count), static_cast<DWORD>(index_format), static_cast<DWORD>(stride)});
    return m_Device->DrawIndexedPrimitiveUP(primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data,
                                            index_format, data, stride);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                                           IDirect3DVertexBuffer9* pDestBuffer,
                                                           IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags)
{
    // Order: source start, destination start, vertex count, flags. The destination buffer and
    // declaration between the count and the flags are skipped.
    Record("ProcessVertices", {static_cast<DWORD>(SrcStartIndex), static_cast<DWORD>(DestIndex),
                               static_cast<DWORD>(VertexCount), static_cast<DWORD>(Flags)});
    return m_Device->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                                   IDirect3DVertexDeclaration9** declaration)
{
    // The element array is not recorded, so declarations of different layouts leave equal entries.
    Record("CreateVertexDeclaration", {});
    return m_Device->CreateVertexDeclaration(elements, declaration);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    Record("SetVertexDeclaration", {});
    return m_Device->SetVertexDeclaration(pDecl);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    Record("GetVertexDeclaration", {});
    return m_Device->GetVertexDeclaration(ppDecl);
}

// Keeps the format code as given: position plus diffuse color is D3DFVF_XYZ (0x002) with
// D3DFVF_DIFFUSE (0x040), recorded as 0x042. SetVertexDeclaration sets the vertex layout too, so a
// check for layout changes must look at both names.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetFVF(DWORD FVF)
{
    Record("SetFVF", {static_cast<DWORD>(FVF)});
    return m_Device->SetFVF(FVF);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetFVF(DWORD* pFVF)
{
    Record("GetFVF", {});
    return m_Device->GetFVF(pFVF);
}

// The byte code is passed through unread and is not recorded. The shader object that comes back is
// the real device's own.
HRESULT STDMETHODCALLTYPE RecordingDevice::CreateVertexShader(const DWORD* byte_code, IDirect3DVertexShader9** shader)
{
    Record("CreateVertexShader", {});
    return m_Device->CreateVertexShader(byte_code, shader);
}

// A null shader returns to fixed-function vertex processing, but its entry equals that of setting
// a shader.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    Record("SetVertexShader", {});
    return m_Device->SetVertexShader(pShader);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    Record("GetVertexShader", {});
    return m_Device->GetVertexShader(ppShader);
}

// Order: first register, register count. The count is in registers of four floats: a 4x4 matrix at
// register 0 records 0, 4 and covers 16 floats. The constants themselves are not kept.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetVertexShaderConstantF(UINT reg_idx, const float* data, UINT count)
{
    Record("SetVertexShaderConstantF", {static_cast<DWORD>(reg_idx), static_cast<DWORD>(count)});
    return m_Device->SetVertexShaderConstantF(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                                    UINT Vector4fCount)
{
    Record("GetVertexShaderConstantF", {static_cast<DWORD>(StartRegister), static_cast<DWORD>(Vector4fCount)});
    return m_Device->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

// Counted as for the float version: one register is four ints, so a count of 2 reads 8 values.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetVertexShaderConstantI(UINT reg_idx, const int* data, UINT count)
{
    Record("SetVertexShaderConstantI", {static_cast<DWORD>(reg_idx), static_cast<DWORD>(count)});
    return m_Device->SetVertexShaderConstantI(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                                    UINT Vector4iCount)
{
    Record("GetVertexShaderConstantI", {static_cast<DWORD>(StartRegister), static_cast<DWORD>(Vector4iCount)});
    return m_Device->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
}

// Boolean registers hold one value each, so the count equals the number of WINBOOLs, unlike the
// float and int versions.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetVertexShaderConstantB(UINT reg_idx, const WINBOOL* data, UINT count)
{
    Record("SetVertexShaderConstantB", {static_cast<DWORD>(reg_idx), static_cast<DWORD>(count)});
    return m_Device->SetVertexShaderConstantB(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetVertexShaderConstantB(UINT StartRegister, WINBOOL* pConstantData,
                                                                    UINT BoolCount)
{
    Record("GetVertexShaderConstantB", {static_cast<DWORD>(StartRegister), static_cast<DWORD>(BoolCount)});
    return m_Device->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                                                           UINT OffsetInBytes, UINT Stride)
{
    // Order: stream, offset in bytes, stride. The buffer comes second in the call and is skipped,
    // which puts the offset at position 1. Switching buffers with an equal offset and stride
    // leaves equal entries.
    Record("SetStreamSource",
           {static_cast<DWORD>(StreamNumber), static_cast<DWORD>(OffsetInBytes), static_cast<DWORD>(Stride)});
    return m_Device->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
}

// Just the stream number is an input; buffer, offset and stride are outputs that the real device
// fills in.
HRESULT STDMETHODCALLTYPE RecordingDevice::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                                           UINT* OffsetInBytes, UINT* pStride)
{
    Record("GetStreamSource", {static_cast<DWORD>(StreamNumber)});
    return m_Device->GetStreamSource(StreamNumber, ppStreamData, OffsetInBytes, pStride);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetStreamSourceFreq(UINT StreamNumber, UINT Divider)
{
    // The divider is recorded with its flag bits: drawing 10 instances sets
    // D3DSTREAMSOURCE_INDEXEDDATA (0x40000000) with 10, recorded as 0x4000000A.
    Record("SetStreamSourceFreq", {static_cast<DWORD>(StreamNumber), static_cast<DWORD>(Divider)});
    return m_Device->SetStreamSourceFreq(StreamNumber, Divider);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetStreamSourceFreq(UINT StreamNumber, UINT* Divider)
{
    Record("GetStreamSourceFreq", {static_cast<DWORD>(StreamNumber)});
    return m_Device->GetStreamSourceFreq(StreamNumber, Divider);
}

// Recorded by name alone. The index width cannot be seen here; it was fixed by the format given to
// CreateIndexBuffer.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    Record("SetIndices", {});
    return m_Device->SetIndices(pIndexData);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    Record("GetIndices", {});
    return m_Device->GetIndices(ppIndexData);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::CreatePixelShader(const DWORD* byte_code, IDirect3DPixelShader9** shader)
{
    Record("CreatePixelShader", {});
    return m_Device->CreatePixelShader(byte_code, shader);
}

// As with the vertex shader, null returns to the fixed-function stages and cannot be told from
// setting a shader.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    Record("SetPixelShader", {});
    return m_Device->SetPixelShader(pShader);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    Record("GetPixelShader", {});
    return m_Device->GetPixelShader(ppShader);
}

// Pixel and vertex constants live in separate register sets, and the two calls have separate
// names, so register 0 here is not register 0 of SetVertexShaderConstantF. The count is again in
// groups of four floats.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetPixelShaderConstantF(UINT reg_idx, const float* data, UINT count)
{
    Record("SetPixelShaderConstantF", {static_cast<DWORD>(reg_idx), static_cast<DWORD>(count)});
    return m_Device->SetPixelShaderConstantF(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                                   UINT Vector4fCount)
{
    Record("GetPixelShaderConstantF", {static_cast<DWORD>(StartRegister), static_cast<DWORD>(Vector4fCount)});
    return m_Device->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::SetPixelShaderConstantI(UINT reg_idx, const int* data, UINT count)
{
    Record("SetPixelShaderConstantI", {static_cast<DWORD>(reg_idx), static_cast<DWORD>(count)});
    return m_Device->SetPixelShaderConstantI(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                                   UINT Vector4iCount)
{
    Record("GetPixelShaderConstantI", {static_cast<DWORD>(StartRegister), static_cast<DWORD>(Vector4iCount)});
    return m_Device->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
}

// One value per register, as in the vertex version: a count of 3 reads 3 WINBOOLs.
HRESULT STDMETHODCALLTYPE RecordingDevice::SetPixelShaderConstantB(UINT reg_idx, const WINBOOL* data, UINT count)
{
    Record("SetPixelShaderConstantB", {static_cast<DWORD>(reg_idx), static_cast<DWORD>(count)});
    return m_Device->SetPixelShaderConstantB(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::GetPixelShaderConstantB(UINT StartRegister, WINBOOL* pConstantData,
                                                                   UINT BoolCount)
{
    Record("GetPixelShaderConstantB", {static_cast<DWORD>(StartRegister), static_cast<DWORD>(BoolCount)});
    return m_Device->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::DrawRectPatch(UINT handle, const float* segment_count,
                                                         const D3DRECTPATCH_INFO* patch_info)
{
    // Records the patch handle; the segment counts and the patch description are behind pointers
    // and left out. Patch draws have names of their own, so a total of all draw calls must add
    // them to the four DrawPrimitive variants.
    Record("DrawRectPatch", {static_cast<DWORD>(handle)});
    return m_Device->DrawRectPatch(handle, segment_count, patch_info);
}

HRESULT STDMETHODCALLTYPE RecordingDevice::DrawTriPatch(UINT handle, const float* segment_count,
                                                        const D3DTRIPATCH_INFO* patch_info)
{
    Record("DrawTriPatch", {static_cast<DWORD>(handle)});
    return m_Device->DrawTriPatch(handle, segment_count, patch_info);
}

// Takes the handle that DrawRectPatch or DrawTriPatch was given, so the entries can be matched by
// their first argument.
HRESULT STDMETHODCALLTYPE RecordingDevice::DeletePatch(UINT Handle)
{
    Record("DeletePatch", {static_cast<DWORD>(Handle)});
    return m_Device->DeletePatch(Handle);
}

// D3DQUERYTYPE_EVENT is recorded as 8 and D3DQUERYTYPE_OCCLUSION as 9. A null ppQuery merely asks
// whether the type is supported, yet leaves the same entry as a real creation. Issue and GetData
// are called on the returned query and so are not recorded.
HRESULT STDMETHODCALLTYPE RecordingDevice::CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery)
{
    Record("CreateQuery", {static_cast<DWORD>(Type)});
    return m_Device->CreateQuery(Type, ppQuery);
}
