// The video memory of the graphics adapter: DirectDraw's total for the
// default device (WMI's figure is VideoMemoryQuery.cpp).
#include "Engine/D3DApplication/D3DApplication.h"

#include <ddraw.h>

namespace
{
typedef HRESULT(WINAPI* DirectDrawCreateExFunction)(GUID*, LPVOID*, REFIID, IUnknown*);

// DirectDraw's answer for the default device, kept for the process: the
// start asks up to three times (two quality defaults and the adapter's log
// lines), and every DirectDraw object costs a device start-up of its own.
bool g_DirectDrawAnswered = false;
DWORD g_DirectDrawTotal = 0;
} // namespace

// --- DirectDraw ----------------------------------------------------------------------

DWORD CD3DApplication::GetVideoMemorySize()
{
    if (m_dwVideoMemory != 0xFFFFFFFF && m_dwVideoMemory != 0)
        return m_dwVideoMemory;
    if (g_DirectDrawAnswered)
        return g_DirectDrawTotal;

    // The library stays loaded: later queries find it in the process.
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (!ddraw)
        return 0;
    DirectDrawCreateExFunction create =
        reinterpret_cast<DirectDrawCreateExFunction>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    if (!create)
        return 0;
    IDirectDraw7* directDraw = nullptr;
    if (FAILED(create(nullptr, reinterpret_cast<LPVOID*>(&directDraw), IID_IDirectDraw7, nullptr)) || !directDraw)
        return 0;
    DDSCAPS2 caps;
    ZeroMemory(&caps, sizeof(caps));
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD total = 0;
    DWORD available = 0;
    const HRESULT hr = directDraw->GetAvailableVidMem(&caps, &total, &available);
    directDraw->Release();
    if (FAILED(hr))
        return 0;
    g_DirectDrawAnswered = true;
    g_DirectDrawTotal = total;
    return total;
}

