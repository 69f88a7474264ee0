// The application's Direct3D object and device with their present parameters.
#include "Engine/D3DApplication/RenderDevice.h"

#include <cstdio>

RenderDevice::RenderDevice()
    : m_pD3D(nullptr), m_pd3dDevice(nullptr), m_pPresentParams(nullptr), m_dwBehaviorFlags(0), m_nSwapChains(0)
{
    ZeroMemory(&m_PresentParams, sizeof(m_PresentParams));
    ZeroMemory(&m_DeviceCaps, sizeof(m_DeviceCaps));
    ZeroMemory(&m_BackBufferDesc, sizeof(m_BackBufferDesc));
    ZeroMemory(m_SwapChains, sizeof(m_SwapChains));
    m_szDeviceStats[0] = '\0';
}

// The object must exist already, and an earlier device must have gone through ReleaseDevice, since
// its pointer is overwritten here without a Release.
HRESULT RenderDevice::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                   D3DPRESENT_PARAMETERS* params)
{
    return m_pD3D->CreateDevice(adapter, type, focus, behavior, params, &m_pd3dDevice);
}

void RenderDevice::ReleaseDevice()
{
    if (m_pd3dDevice)
        m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
}

void RenderDevice::ReleaseD3D()
{
    if (m_pD3D)
        m_pD3D->Release();
    m_pD3D = nullptr;
}

void RenderDevice::SetDeviceStats(const char* text)
{
    // Longer text is cut to fit the array and still ends in a zero.
    std::snprintf(m_szDeviceStats, sizeof m_szDeviceStats, "%s", text);
}

HRESULT RenderDevice::CreateSwapChain(D3DPRESENT_PARAMETERS* params, bool* full)
{
    *full = m_nSwapChains >= MaxSwapChains;
    // S_OK alone does not mean a chain was made: when the array is full nothing is created, and
    // only *full tells the caller so.
    if (*full)
        return S_OK;
    const HRESULT hr = m_pd3dDevice->CreateAdditionalSwapChain(params, &m_SwapChains[m_nSwapChains]);
    if (SUCCEEDED(hr))
        ++m_nSwapChains;
    return hr;
}

bool RenderDevice::AddSwapChain(IDirect3DSwapChain9* chain)
{
    if (m_nSwapChains >= MaxSwapChains)
        return false;
    // No reference is added, yet ReleaseSwapChains will release the chain, so the caller's
    // reference passes to this object. On false it stays with the caller.
    m_SwapChains[m_nSwapChains++] = chain;
    return true;
}

void RenderDevice::ReleaseSwapChains()
{
    for (WORD c = 0; c < m_nSwapChains; ++c)
    {
        m_SwapChains[c]->Release();
        m_SwapChains[c] = nullptr;
    }
    m_nSwapChains = 0;
}

// Clears the list without a Release, so the references must be accounted for elsewhere; otherwise
// use ReleaseSwapChains.
void RenderDevice::ForgetSwapChains()
{
    for (WORD c = 0; c < m_nSwapChains; ++c)
        m_SwapChains[c] = nullptr;
    m_nSwapChains = 0;
}
