// Desktop renderers: what puts a finished frame, as plain pixels in system
// memory, on the screen underneath the desktop icons when the wallpaper runs
// without desktop composition. The overlay renderer shows it as a DirectDraw 7
// hardware overlay keyed to a colour the desktop background is set to.
#pragma once
#include <windows.h>

struct IDirectDraw7;
struct IDirectDrawSurface7;

// Byte order of the two pixels of one 32-bit overlay word.
enum class OverlayWordOrder
{
    Uyvy, // U, Y0, V, Y1
    Yuy2, // Y0, U, Y1, V
};

// Converts one frame of X8R8G8B8 pixels (rows sourcePitch bytes apart, width
// pixels each; with yuvInput the red byte holds Y, green Cr and blue Cb) into
// pairs of pixels, one 32-bit word per pair in the given byte order, rows
// destinationPitch bytes apart. An odd last column is dropped.
void PackOverlayFrame(const BYTE* pixels, UINT width, UINT height, UINT sourcePitch, bool yuvInput,
                      OverlayWordOrder order, BYTE* destination, LONG destinationPitch);

class DesktopRenderer
{
public:
    DesktopRenderer() = default;
    DesktopRenderer(const DesktopRenderer&) = delete;
    DesktopRenderer& operator=(const DesktopRenderer&) = delete;

    // Shows one frame: width x height X8R8G8B8 pixels, rows pitch bytes apart.
    virtual HRESULT Present(const void* pixels, UINT pitch) = 0;
    virtual HRESULT SetColorKey(DWORD key)
    {
        (void)key;
        return 0;
    }
    virtual bool IsInitialized() { return m_bInitialized; }
    virtual void SetYuvInput(bool yuvInput) { m_bYuvInput = yuvInput; }

    bool m_bInitialized = false;
    bool m_bYuvInput = false;

protected:
    // Renderers are deleted through their own type.
    ~DesktopRenderer() = default;
};

class OverlayRenderer final : public DesktopRenderer
{
public:
    OverlayRenderer() = default;
    // The DirectDraw objects live as long as the renderer.
    ~OverlayRenderer();

    HRESULT Initialize(UINT width, UINT height);
    HRESULT Present(const void* pixels, UINT pitch) override;
    HRESULT SetColorKey(DWORD key) override;

    UINT m_Width = 0;
    UINT m_Height = 0;
    int m_FullScreenWidth = 0;
    int m_FullScreenHeight = 0;
    bool m_bOverlaySupported = false;
    bool m_bOverlayStretch = false;
    bool m_bDestColorKey = false;
    DWORD m_PrimaryFourCC = 0;
    DWORD m_PrimaryRgbBitCount = 0;
    OverlayWordOrder m_WordOrder = OverlayWordOrder::Uyvy;
    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimary = nullptr;
    IDirectDrawSurface7* m_pOverlay = nullptr;
    IDirectDrawSurface7* m_pBackBuffer = nullptr;
    DWORD m_ColorKey = 0;

private:
    HRESULT CreateOverlay();
    HRESULT ShowOverlay();
    HMODULE m_hDirectDraw = nullptr;
};
