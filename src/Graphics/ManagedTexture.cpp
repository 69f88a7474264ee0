// A lazily created 2D texture that is thrown away before a device reset and
// created again with the same description on its next use.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/ManagedTexture.h"

CManagedTexture::CManagedTexture(UINT width, UINT height, UINT /*levels*/, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : m_Width(width), m_Height(height), m_Format(format), m_Usage(usage), m_Pool(pool),
      m_Managed(pool == D3DPOOL_MANAGED)
{
}

CManagedTexture::~CManagedTexture()
{
    if (m_Texture)
        m_Texture->Release();
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (!m_Texture)
    {
        IDirect3DDevice9* device = CDeviceManager::Instance()->GetDevice();
        if (!device)
            return nullptr;
        m_CreateResult =
            device->CreateTexture(m_Width, m_Height, m_Levels, m_Usage, m_Format, m_Pool, &m_Texture, nullptr);
        if (FAILED(m_CreateResult))
            m_Texture = nullptr;
    }
    return m_Texture;
}

void CManagedTexture::InvalidateDeviceObjects()
{
    if (m_Managed || !m_Texture)
        return;
    m_Texture->Release();
    m_Texture = nullptr;
}
