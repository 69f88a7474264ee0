// The shared test device.
#include "support/D3DTestDevice.h"
#include <cstdio>
#include <cstdlib>

namespace
{
// Creates one window, one Direct3D object and one device on first demand and keeps them in these
// globals for the accessors and the readback helpers. Device() runs the creation once; Direct3D()
// and Window() go through it so that their globals are filled before they are returned. Pixels are
// read by copying a render target into system memory. ReleaseAll clears the pointers but leaves
// g_Tried set, so a later Device() returns null instead of building a new device.
IDirect3D9* g_D3D = nullptr;
IDirect3DDevice9* g_Device = nullptr;
HWND g_Window = nullptr;
std::string g_Error;
bool g_Tried = false;

LRESULT CALLBACK TestWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

void CreateTestDevice()
{
    // Set before the first step that can fail: a failed attempt is not repeated, and its reason
    // stays in g_Error for later callers.
    g_Tried = true;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ThornwickTestWindow";
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    RegisterClassA(&wc);
    g_Window = CreateWindowA("ThornwickTestWindow", "test", WS_POPUP | WS_VISIBLE, 0, 0, 256, 256, nullptr,
                             nullptr, wc.hInstance, nullptr);
    if (!g_Window)
    {
        g_Error = "CreateWindow failed";
        return;
    }
    g_D3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_D3D)
    {
        g_Error = "Direct3DCreate9 failed";
        return;
    }
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferWidth = 256;
    pp.BackBufferHeight = 256;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    pp.hDeviceWindow = g_Window;
    // D3DCREATE_FPU_PRESERVE keeps the thread's floating-point precision; without it Direct3D 9
    // may lower x87 arithmetic to single precision and change double results in the tests.
    HRESULT hr = g_D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_Window,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &pp, &g_Device);
    if (FAILED(hr))
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "CreateDevice failed 0x%08lx", (unsigned long)hr);
        g_Error = buf;
        g_Device = nullptr;
    }
}
} // namespace

namespace D3DTest
{
void ReleaseAll()
{
    // The device goes before the object that made it, and the window it presents to goes last.
    if (g_Device)
        g_Device->Release();
    if (g_D3D)
        g_D3D->Release();
    if (g_Window)
        DestroyWindow(g_Window);
    g_Device = nullptr;
    g_D3D = nullptr;
    g_Window = nullptr;
}

IDirect3DDevice9* Device(std::string* error)
{
    if (!g_Tried)
        CreateTestDevice();
    if (error)
        *error = g_Error;
    return g_Device;
}

IDirect3D9* Direct3D()
{
    Device();
    return g_D3D;
}

HWND Window()
{
    Device();
    return g_Window;
}

// Any failure gives 0, which a caller can't tell from a transparent black pixel.
D3DCOLOR ReadPixel(IDirect3DSurface9* rt, UINT x, UINT y)
{
    D3DSURFACE_DESC desc;
    if (!rt || FAILED(rt->GetDesc(&desc)))
        return 0;
    IDirect3DSurface9* sys = nullptr;
    // GetRenderTargetData needs a system-memory target of the same size and format.
    if (FAILED(g_Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &sys,
                                                     nullptr)))
        return 0;
    D3DCOLOR result = 0;
    if (SUCCEEDED(g_Device->GetRenderTargetData(rt, sys)))
    {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
        {
            // Pitch counts bytes, so the row step is made on a byte pointer: with a pitch of 1024,
            // pixel (3, 2) lies at byte 2048 + 12 = 2060.
            result = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x];
            // The X byte has no defined value; forcing it to 255 lets callers compare with opaque
            // colours.
            if (desc.Format == D3DFMT_X8R8G8B8)
                result |= 0xFF000000;
            sys->UnlockRect();
        }
    }
    sys->Release();
    return result;
}

D3DCOLOR ReadBackBufferPixel(UINT x, UINT y)
{
    IDirect3DSurface9* bb = nullptr;
    if (!g_Device || FAILED(g_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)))
        return 0;
    D3DCOLOR c = ReadPixel(bb, x, y);
    // GetBackBuffer added a reference; one left over would make a later device Reset fail.
    bb->Release();
    return c;
}

D3DPRESENT_PARAMETERS CurrentPresentParameters(IDirect3DDevice9* device)
{
    D3DPRESENT_PARAMETERS pp = {};
    IDirect3DSwapChain9* chain = nullptr;
    if (SUCCEEDED(device->GetSwapChain(0, &chain)))
    {
        chain->GetPresentParameters(&pp);
        chain->Release();
    }
    return pp;
}

bool ColorsNear(D3DCOLOR a, D3DCOLOR b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

std::string ColorText(D3DCOLOR c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", (unsigned long)c);
    return buf;
}
} // namespace D3DTest
