// The video memory of the adapter that drives a monitor, as WMI reports it.
// Its own small library: the settings program links it without the framework.
#include "Engine/D3DApplication/VideoMemoryQuery.h"

#include <ddraw.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstring>
#include <cwchar>

namespace
{
// Finds how much memory the adapter behind a monitor has by crossing three naming schemes:
// DirectDraw turns the monitor handle into a display driver name, EnumDisplayDevices turns that
// name into a hardware id, and the video controller whose PNPDeviceID contains that id supplies
// AdapterRAM. GetVideoMemoryByWmi runs the chain and calls GetAdapterDeviceId first, so no COM
// work starts for a monitor without a match. The controllers come from WMI or from the function
// set through SetVideoControllerList, and both lists pass through the same reader.
const size_t DeviceIdChars = 512;

typedef HRESULT(WINAPI* CoSetProxyBlanketFunction)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD,
                                                   RPC_AUTH_IDENTITY_HANDLE, DWORD);

struct DriverSearch
{
    HMONITOR monitor;
    bool found;
    char driverName[DeviceIdChars];
    GUID guid;
};

BOOL WINAPI MatchDriverByMonitor(GUID* guid, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor)
{
    DriverSearch* search = static_cast<DriverSearch*>(context);
    if (monitor == search->monitor)
    {
        // A later matching entry replaces an earlier one.
        strncpy(search->driverName, driverName ? driverName : "", DeviceIdChars - 1);
        // strncpy adds no terminator when the name fills all 511 characters it may copy.
        search->driverName[DeviceIdChars - 1] = '\0';
        if (guid)
            search->guid = *guid;
        search->found = true;
    }
    // TRUE keeps the enumeration going, so entries after a match are looked at too.
    return TRUE;
}

template <class T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

VideoControllerListFunction g_ListVideoControllers = nullptr;

// The first of at most ten controllers whose "PNPDeviceID" holds the device id
// decides: its "AdapterRAM" when it has one, else nothing.
bool ReadMemoryOfMatchingController(IEnumWbemClassObject* controllers, const WCHAR* deviceId, DWORD* videoMemory)
{
    bool found = false;
    controllers->Reset();
    IWbemClassObject* objects[10] = {};
    ULONG returned = 0;
    // Waits at most five seconds for up to ten objects. The result code is not needed, because the
    // count tells how many slots were filled, also when the wait runs out.
    controllers->Next(5000, 10, objects, &returned);
    for (ULONG i = 0; i < returned && i < 10; ++i)
    {
        IWbemClassObject* object = objects[i];
        if (!object)
            continue;
        bool matches = false;
        VARIANT pnp;
        VariantInit(&pnp);
        // The controller's id carries an instance part after the hardware id, so this looks for a
        // substring instead of equality. The search is case-sensitive.
        if (SUCCEEDED(object->Get(L"PNPDeviceID", 0, &pnp, nullptr, nullptr)) && pnp.vt == VT_BSTR && pnp.bstrVal &&
            std::wcsstr(pnp.bstrVal, deviceId))
            matches = true;
        VariantClear(&pnp);
        if (matches && !found)
        {
            VARIANT ram;
            VariantInit(&ram);
            // WMI hands an unsigned 32-bit number over as VT_I4, so sizes from 2 GB up arrive
            // negative: 2147483648 comes as -2147483648, and the cast to DWORD restores it.
            if (SUCCEEDED(object->Get(L"AdapterRAM", 0, &ram, nullptr, nullptr)) &&
                (ram.vt == VT_I4 || ram.vt == VT_UI4))
            {
                *videoMemory = ram.vt == VT_I4 ? static_cast<DWORD>(ram.lVal) : ram.ulVal;
                found = true;
            }
            VariantClear(&ram);
            // The first matching controller decides, read or not.
            for (ULONG rest = i; rest < returned && rest < 10; ++rest)
                ReleaseAndClear(objects[rest]);
            break;
        }
        ReleaseAndClear(objects[i]);
    }
    return found;
}
} // namespace

// Hands back the function it replaces so that a caller can restore it later; null selects the WMI
// query.
VideoControllerListFunction SetVideoControllerList(VideoControllerListFunction list)
{
    const VideoControllerListFunction previous = g_ListVideoControllers;
    g_ListVideoControllers = list;
    return previous;
}

// --- WMI ----------------------------------------------------------------------------------

HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR* deviceId)
{
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    if (!ddraw)
        return E_FAIL;
    LPDIRECTDRAWENUMERATEEXA enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
    DriverSearch search;
    ZeroMemory(&search, sizeof(search));
    search.monitor = monitor;
    // Attached secondary devices have to be asked for, or a monitor on one of them would find no
    // entry. When the export is missing, found stays false and the function fails.
    if (enumerate)
        enumerate(MatchDriverByMonitor, &search, DDENUM_ATTACHEDSECONDARYDEVICES);

    if (search.found)
    {
        DISPLAY_DEVICEA display;
        ZeroMemory(&display, sizeof(display));
        display.cb = sizeof(display);
        for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &display, 0); ++i)
        {
            const bool usable = !(display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) &&
                                (display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
            // Both APIs name a display in the same form, such as \\.\DISPLAY1, which makes this
            // the link from monitor to hardware.
            if (usable && lstrcmpiA(display.DeviceName, search.driverName) == 0)
            {
                deviceId[0] = L'\0';
                MultiByteToWideChar(CP_ACP, 0, display.DeviceID, -1, deviceId, static_cast<int>(DeviceIdChars));
                // The caller's buffer must hold DeviceIdChars (512) characters, since the last one
                // is written whatever the length of the id.
                deviceId[DeviceIdChars - 1] = L'\0';
                return S_OK;
            }
            // EnumDisplayDevices needs cb set, and the clearing removes the previous device's
            // strings.
            ZeroMemory(&display, sizeof(display));
            display.cb = sizeof(display);
        }
    }
    FreeLibrary(ddraw);
    return E_FAIL;
}

HRESULT GetVideoMemoryByWmi(HMONITOR monitor, DWORD* videoMemory)
{
    *videoMemory = 0;
    WCHAR deviceId[DeviceIdChars];
    if (FAILED(GetAdapterDeviceId(monitor, deviceId)))
        return E_FAIL;

    bool found = false;
    const HRESULT coInit = CoInitialize(nullptr);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* controllers = nullptr;
    if (g_ListVideoControllers)
    {
        if (SUCCEEDED(g_ListVideoControllers(&controllers)) && controllers)
            found = ReadMemoryOfMatchingController(controllers, deviceId, videoMemory);
    }
    else if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                        reinterpret_cast<void**>(&locator))))
    {
        BSTR nameSpace = SysAllocString(L"\\\\.\\root\\cimv2");
        const HRESULT connected = locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                         &services);
        SysFreeString(nameSpace);
        if (SUCCEEDED(connected) && services)
        {
            CoSetProxyBlanketFunction setBlanket = reinterpret_cast<CoSetProxyBlanketFunction>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ole32.dll"), "CoSetProxyBlanket")));
            if (setBlanket)
                setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

            BSTR className = SysAllocString(L"Win32_VideoController");
            const HRESULT listed = services->CreateInstanceEnum(className, 0, nullptr, &controllers);
            SysFreeString(className);
            if (SUCCEEDED(listed) && controllers)
                found = ReadMemoryOfMatchingController(controllers, deviceId, videoMemory);
        }
    }
    // Every interface has to be released while COM is still initialised on this thread, hence
    // before CoUninitialize.
    ReleaseAndClear(controllers);
    ReleaseAndClear(services);
    ReleaseAndClear(locator);
    // CoInitialize fails when the thread already uses another apartment model, and a failed call
    // must not be balanced. S_FALSE counts as success and does need the balance.
    if (SUCCEEDED(coInit))
        CoUninitialize();
    return found ? S_OK : E_FAIL;
}
