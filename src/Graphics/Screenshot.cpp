// Screenshots of the adapter's monitor into JPEG files.
#include "Engine/Graphics/Screenshot.h"
#include "Engine/Graphics/CheckedCall.h"

#include <shlobj.h>
#include <d3dx9.h>
#include <climits>
#include <cstring>
#include <vector>

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Platform.h"

// Saves the current picture of an adapter's monitor as a JPEG, read from the Direct3D front buffer
// or, under Wine, from the desktop through GDI. Screenshot settles the file name, creates a
// surface the size of the display mode, has one of the two paths fill it and passes it to D3DX for
// encoding. Without a file name from the caller, MakeScreenshotFileName tries numbers from 1
// upwards in the pictures folder, or in the root of C: if that folder cannot be resolved.
std::string MakeScreenshotFileName(const char* prefix)
{
    char folder[MAX_PATH] = {};
    std::string base;
    if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        base = std::string(folder) + "\\";
    else
        base = "C:\\";
    base += prefix ? prefix : "";

    std::string candidate;
    for (int n = 1; n < INT_MAX; ++n)
    {
        char number[32];
        std::snprintf(number, sizeof number, " Screenshot %02i.jpg", n);
        candidate = base + number;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(candidate.c_str(), &fd);
        // A failed lookup means the name is free: with 01 and 02 on disk the third probe fails and
        // 03 is returned. Two digits are only the minimum width, so 100 follows 99.
        if (h == INVALID_HANDLE_VALUE)
            break;
        FindClose(h);
    }
    return candidate;
}

namespace
{
// Fills a locked A8R8G8B8 surface with the screen pixels of the adapter's
// monitor through GDI.
bool CopyScreenThroughGdi(IDirect3D9* d3d, UINT adapter, IDirect3DSurface9* surface, UINT width, UINT height)
{
    POINT origin = {0, 0};
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    HMONITOR monitor = d3d->GetAdapterMonitor(adapter);
    // The screen DC spans the whole virtual desktop, so the copy must start at this monitor's
    // corner, for example x = 1920 for one to the right of a 1920-wide primary. If the query
    // fails, the origin stays at 0, 0.
    if (monitor && GetMonitorInfoA(monitor, &mi))
        origin = {mi.rcMonitor.left, mi.rcMonitor.top};

    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = (LONG)width;
    bi.bmiHeader.biHeight = -(LONG)height; // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = mem ? CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool ok = false;
    if (dib)
    {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, (int)width, (int)height, screen, origin.x, origin.y, SRCCOPY) != 0;
        // GDI may batch drawing calls, so the blit must be finished before the bitmap memory is
        // read directly.
        GdiFlush();
        D3DLOCKED_RECT lr;
        if (ok && SUCCEEDED(surface->LockRect(&lr, nullptr, 0)))
        {
            for (UINT y = 0; y < height; ++y)
            {
                const DWORD* src = static_cast<const DWORD*>(bits) + (size_t)y * width;
                // Bitmap rows are packed at width * 4 bytes, but surface rows are Pitch bytes
                // apart and may be padded, so each row address is computed separately.
                DWORD* dst = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + (size_t)y * lr.Pitch);
                for (UINT x = 0; x < width; ++x)
                    dst[x] = src[x] | 0xFF000000;
            }
            surface->UnlockRect();
        }
        else
            ok = false;
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(mem, old);
        DeleteObject(dib);
    }
    if (mem)
        DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}
} // namespace

HRESULT Screenshot(UINT adapter, bool swapChainPerAdapter, IDirect3DDevice9* device, const char* prefix,
                   const char* fileName)
{
    if (!device)
    {
        LogPrintf(g_Log, "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.\n");
        return E_INVALIDARG;
    }
    const std::string target = fileName && *fileName ? std::string(fileName) : MakeScreenshotFileName(prefix);

    IDirect3D9* d3d = nullptr;
    D3DDISPLAYMODE mode = {};
    if (FAILED(device->GetDirect3D(&d3d)) || FAILED(d3d->GetAdapterDisplayMode(adapter, &mode)))
    {
        if (d3d)
            d3d->Release();
        LogPrintf(g_Log, "Function \"Screenshot\": GetAdapterDisplayMode failed.\n");
        return E_FAIL;
    }

    const char* error = nullptr;
    IDirect3DSurface9* surface = nullptr;
    // GetFrontBufferData needs an A8R8G8B8 surface with the dimensions of the display mode, even
    // when the device runs in a window.
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                   nullptr)))
        error = "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.";
    else
    {
        bool captured;
        if (Platform::IsRunningUnderWine())
        {
            // Wine's GetFrontBufferData succeeds but yields a black picture;
            // the screen itself holds the presented frame, so read that.
            captured = CopyScreenThroughGdi(d3d, adapter, surface, mode.Width, mode.Height);
        }
        else
        {
            const UINT swapChain = swapChainPerAdapter ? adapter : 0;
            captured = SUCCEEDED(device->GetFrontBufferData(swapChain, surface));
        }
        if (!captured)
            error = "Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.";
        else if (D3DFailedLog(D3DXSaveSurfaceToFileA(target.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr),
                              "Function \"Screenshot\": The file \"%s\" could not be created.\n", target.c_str()))
        {
            // D3DFailedLog was already given the message for this failure, so this path releases
            // both objects and returns without reaching the shared logging below.
            surface->Release();
            d3d->Release();
            return E_FAIL;
        }
    }
    if (surface)
        surface->Release();
    d3d->Release();
    if (error)
    {
        LogPrintf(g_Log, "%s\n", error);
        return E_FAIL;
    }
    return S_OK;
}
