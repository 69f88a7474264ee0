// A shared holder of one 2D texture that is created on first use and again
// after a device reset.
#pragma once
#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/RefCounter.h"

#include <d3d9.h>

class CManagedTexture : public CDeviceObject, public RefCounter
{
public:
    // levels is not used: the texture always has one level.
    CManagedTexture(UINT width, UINT height, UINT levels, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    ~CManagedTexture() override;

    // Creates the texture when there is none; null when that failed (it is
    // tried again on the next call).
    IDirect3DTexture9* GetTexture();
    void InvalidateDeviceObjects() override;

    UINT GetWidth() const { return m_Width; }
    UINT GetHeight() const { return m_Height; }
    D3DFORMAT GetFormat() const { return m_Format; }
    DWORD GetUsage() const { return m_Usage; }
    D3DPOOL GetPool() const { return m_Pool; }
    HRESULT GetCreateResult() const { return m_CreateResult; }

private:
    IDirect3DTexture9* m_Texture = nullptr;
    UINT m_Width;
    UINT m_Height;
    UINT m_Levels = 1;
    D3DFORMAT m_Format;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    bool m_Managed;
    HRESULT m_CreateResult = 0;
};
