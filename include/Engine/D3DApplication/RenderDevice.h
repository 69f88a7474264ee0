// The application's Direct3D object and device with what they were made
// with: the present parameters (the main block and, for a device over an
// adapter group, one block per head), the device's caps and behaviour, the
// back buffer's description and the extra swap chains of the other heads.
// The application makes the interfaces; this part holds them and releases
// them (the device before the Direct3D object, as the caller orders it).
#pragma once
#include <windows.h>
#include <d3d9.h>

#include <vector>

class RenderDevice
{
public:
    enum
    {
        MaxSwapChains = 10
    };

    RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    IDirect3D9* GetD3D() const { return m_pD3D; }
    // Takes the caller's reference.
    void SetD3D(IDirect3D9* d3d) { m_pD3D = d3d; }
    // Releases the Direct3D object, if any, and clears it.
    void ReleaseD3D();
    IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }
    void SetDevice(IDirect3DDevice9* device) { m_pd3dDevice = device; }
    // CreateDevice of the Direct3D object; the device is kept on success and
    // cleared on failure.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* params);
    // Releases the device, if any, and clears it.
    void ReleaseDevice();

    // --- Present parameters ---
    // The main block: the one of an ordinary device and the pattern of the
    // heads' blocks.
    D3DPRESENT_PARAMETERS& PresentParams() { return m_PresentParams; }
    const D3DPRESENT_PARAMETERS& PresentParams() const { return m_PresentParams; }
    // The blocks the device was made with, which a reset must use: the main
    // block or the heads' array. Null before the first creation.
    D3DPRESENT_PARAMETERS* GetActivePresentParams() const { return m_pPresentParams; }
    bool IsMainBlockActive() const { return m_pPresentParams == &m_PresentParams; }
    void UseMainPresentParams() { m_pPresentParams = &m_PresentParams; }
    void UseHeadPresentParams() { m_pPresentParams = m_HeadParameters.data(); }
    // The first of the active blocks, or the main block before creation.
    const D3DPRESENT_PARAMETERS& GetFirstActivePresentParams() const
    {
        return m_pPresentParams ? m_pPresentParams[0] : m_PresentParams;
    }

    // --- The heads of the chosen adapter's group ---
    // In the order of their place in the group (the chosen adapter, its
    // master, first): their adapter ordinals and one present-parameter block
    // each. The blocks also make the heads' swap chains again after a reset.
    std::vector<UINT>& HeadAdapters() { return m_HeadAdapters; }
    std::vector<D3DPRESENT_PARAMETERS>& HeadParameters() { return m_HeadParameters; }

    // --- What the device reports ---
    D3DCAPS9& Caps() { return m_DeviceCaps; }
    const D3DCAPS9& Caps() const { return m_DeviceCaps; }
    D3DSURFACE_DESC& BackBufferDesc() { return m_BackBufferDesc; }
    const D3DSURFACE_DESC& BackBufferDesc() const { return m_BackBufferDesc; }
    DWORD GetBehaviorFlags() const { return m_dwBehaviorFlags; }
    void SetBehaviorFlags(DWORD flags) { m_dwBehaviorFlags = flags; }
    // "HAL (hw vp): description" and the like, for the log.
    const char* GetDeviceStats() const { return m_szDeviceStats; }
    void SetDeviceStats(const char* text);

    // --- Extra swap chains of the other heads (owned) ---
    WORD GetSwapChainCount() const { return m_nSwapChains; }
    IDirect3DSwapChain9* GetSwapChain(WORD index) const { return m_SwapChains[index]; }
    // Makes one more chain from the block; false, with nothing added, when
    // the table is full. Returns the device's result otherwise.
    HRESULT CreateSwapChain(D3DPRESENT_PARAMETERS* params, bool* full);
    // Takes one more chain into the table (owned from then on); false when full.
    bool AddSwapChain(IDirect3DSwapChain9* chain);
    void ReleaseSwapChains();
    // Empties the table without releasing (for chains owned elsewhere).
    void ForgetSwapChains();

private:
    IDirect3D9* m_pD3D;
    IDirect3DDevice9* m_pd3dDevice;
    D3DPRESENT_PARAMETERS m_PresentParams;
    D3DPRESENT_PARAMETERS* m_pPresentParams;
    std::vector<UINT> m_HeadAdapters;
    std::vector<D3DPRESENT_PARAMETERS> m_HeadParameters;
    D3DCAPS9 m_DeviceCaps;
    D3DSURFACE_DESC m_BackBufferDesc;
    DWORD m_dwBehaviorFlags;
    char m_szDeviceStats[256];
    WORD m_nSwapChains;
    IDirect3DSwapChain9* m_SwapChains[MaxSwapChains];
};
