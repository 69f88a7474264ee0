// The video memory of the adapter that drives a monitor, as WMI reports it.
// Its own small library: the settings program links it without the framework.
#include "Engine/VideoMemory/VideoMemoryQuery.h"

#include <ddraw.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstring>
#include <cwchar>
#include <system_error>

namespace
{
const size_t DeviceIdChars = 512;
const ULONG MostControllers = 10;

typedef HRESULT(WINAPI* CoSetProxyBlanketFunction)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD,
                                                   RPC_AUTH_IDENTITY_HANDLE, DWORD);

BOOL WINAPI ListDriver(GUID*, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor)
{
    std::vector<VideoMemoryFacts::Driver>* drivers = static_cast<std::vector<VideoMemoryFacts::Driver>*>(context);
    std::string name = driverName ? driverName : "";
    if (name.size() > DeviceIdChars - 1)
        name.resize(DeviceIdChars - 1);
    drivers->push_back({monitor, name});
    return TRUE;
}

template <class T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

void GatherDrivers(VideoMemoryFacts& facts)
{
    // The library stays loaded once a driver was listed: later queries find
    // it in the process.
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    if (!ddraw)
        return;
    LPDIRECTDRAWENUMERATEEXA enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
    if (enumerate)
        enumerate(ListDriver, &facts.drivers, DDENUM_ATTACHEDSECONDARYDEVICES);
    if (facts.drivers.empty())
        FreeLibrary(ddraw);
}

void GatherDisplays(VideoMemoryFacts& facts)
{
    DISPLAY_DEVICEA display;
    ZeroMemory(&display, sizeof(display));
    display.cb = sizeof(display);
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &display, 0); ++i)
    {
        facts.displays.push_back({display.StateFlags, display.DeviceName, display.DeviceID});
        ZeroMemory(&display, sizeof(display));
        display.cb = sizeof(display);
    }
}

// Reads the first ten controllers of the list in the order it gives them and
// releases each.
void ReadControllers(IEnumWbemClassObject* controllers, VideoMemoryFacts& facts)
{
    controllers->Reset();
    IWbemClassObject* objects[MostControllers] = {};
    ULONG returned = 0;
    controllers->Next(5000, MostControllers, objects, &returned);
    for (ULONG i = 0; i < returned && i < MostControllers; ++i)
    {
        IWbemClassObject* object = objects[i];
        if (!object)
            continue;
        VideoMemoryFacts::Controller controller = {false, std::wstring(), false, 0};
        VARIANT pnp;
        VariantInit(&pnp);
        if (SUCCEEDED(object->Get(L"PNPDeviceID", 0, &pnp, nullptr, nullptr)) && pnp.vt == VT_BSTR && pnp.bstrVal)
        {
            controller.hasDeviceId = true;
            controller.deviceId = pnp.bstrVal;
        }
        VariantClear(&pnp);
        VARIANT ram;
        VariantInit(&ram);
        if (SUCCEEDED(object->Get(L"AdapterRAM", 0, &ram, nullptr, nullptr)) && (ram.vt == VT_I4 || ram.vt == VT_UI4))
        {
            controller.hasMemory = true;
            controller.memory = ram.vt == VT_I4 ? static_cast<DWORD>(ram.lVal) : ram.ulVal;
        }
        VariantClear(&ram);
        facts.controllers.push_back(controller);
        ReleaseAndClear(objects[i]);
    }
}

VideoControllerListFunction g_ListVideoControllers = nullptr;

// The in-process server of WMI's locator, as COM would load it for the
// locator's class; null when it is not registered or does not load.
HMODULE LoadWmiLocatorLibrary()
{
    const char* key = "CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}\\InprocServer32";
    char stored[MAX_PATH] = {};
    DWORD size = sizeof(stored) - 1;
    if (RegGetValueA(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     stored, &size) != ERROR_SUCCESS)
        return nullptr;
    char path[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsA(stored, path, MAX_PATH);
    if (length == 0 || length > MAX_PATH)
        return nullptr;
    return LoadLibraryA(path);
}

void GatherControllers(VideoMemoryFacts& facts)
{
    IEnumWbemClassObject* controllers = nullptr;
    if (g_ListVideoControllers)
    {
        if (SUCCEEDED(g_ListVideoControllers(&controllers)) && controllers)
            ReadControllers(controllers, facts);
        ReleaseAndClear(controllers);
        return;
    }

    const HRESULT coInit = CoInitialize(nullptr);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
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
                ReadControllers(controllers, facts);
        }
    }
    ReleaseAndClear(controllers);
    ReleaseAndClear(services);
    ReleaseAndClear(locator);
    if (SUCCEEDED(coInit))
        CoUninitialize();
}
} // namespace

VideoControllerListFunction SetVideoControllerList(VideoControllerListFunction list)
{
    const VideoControllerListFunction previous = g_ListVideoControllers;
    g_ListVideoControllers = list;
    return previous;
}

// --- Facts and their answers ------------------------------------------------------------

void GatherVideoMemoryFacts(VideoMemoryFacts& facts)
{
    facts = VideoMemoryFacts();
    GatherDrivers(facts);
    GatherDisplays(facts);
    GatherControllers(facts);
}

HRESULT MatchAdapterDeviceId(const VideoMemoryFacts& facts, HMONITOR monitor, WCHAR* deviceId)
{
    // A later driver of the same monitor replaces an earlier one.
    const VideoMemoryFacts::Driver* driver = nullptr;
    for (const VideoMemoryFacts::Driver& candidate : facts.drivers)
    {
        if (candidate.monitor == monitor)
            driver = &candidate;
    }
    if (!driver)
        return E_FAIL;
    for (const VideoMemoryFacts::Display& display : facts.displays)
    {
        const bool usable = !(display.stateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) &&
                            (display.stateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
        if (usable && lstrcmpiA(display.name.c_str(), driver->name.c_str()) == 0)
        {
            deviceId[0] = L'\0';
            MultiByteToWideChar(CP_ACP, 0, display.deviceId.c_str(), -1, deviceId, static_cast<int>(DeviceIdChars));
            deviceId[DeviceIdChars - 1] = L'\0';
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT MatchVideoMemoryByWmi(const VideoMemoryFacts& facts, HMONITOR monitor, DWORD* videoMemory)
{
    *videoMemory = 0;
    WCHAR deviceId[DeviceIdChars];
    if (FAILED(MatchAdapterDeviceId(facts, monitor, deviceId)))
        return E_FAIL;
    // The first controller whose id holds the adapter's decides, read or not.
    for (const VideoMemoryFacts::Controller& controller : facts.controllers)
    {
        if (!controller.hasDeviceId || !std::wcsstr(controller.deviceId.c_str(), deviceId))
            continue;
        if (!controller.hasMemory)
            return E_FAIL;
        *videoMemory = controller.memory;
        return S_OK;
    }
    return E_FAIL;
}

// --- Direct answers -------------------------------------------------------------------------

HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR* deviceId)
{
    VideoMemoryFacts facts;
    GatherDrivers(facts);
    GatherDisplays(facts);
    return MatchAdapterDeviceId(facts, monitor, deviceId);
}

HRESULT GetVideoMemoryByWmi(HMONITOR monitor, DWORD* videoMemory)
{
    VideoMemoryFacts facts;
    GatherVideoMemoryFacts(facts);
    return MatchVideoMemoryByWmi(facts, monitor, videoMemory);
}

// --- Gathered ahead -------------------------------------------------------------------------

CVideoMemoryQuery::~CVideoMemoryQuery()
{
    Finish();
}

void CVideoMemoryQuery::Start()
{
    Finish();
    // Everything that loads a library or makes a display call runs here, on
    // the calling thread: Wine's loader lock is held while a library starts,
    // and DirectDraw's start on a worker deadlocked against the caller's first
    // display call. The displays come first (the process's first display call,
    // if no other was made), then DirectDraw and the WMI locator's library; the
    // worker is left the WMI connection and query, the slow part.
    try
    {
        GatherDisplays(m_Facts);
        GatherDrivers(m_Facts);
        m_Locator = LoadWmiLocatorLibrary();
    }
    catch (...)
    {
        m_Failed = true;
        return;
    }
    try
    {
        m_Worker = std::thread([this] {
            try
            {
                GatherControllers(m_Facts);
            }
            catch (...)
            {
                m_Failed = true;
            }
        });
    }
    catch (...)
    {
        // No thread: the controllers are asked here.
        try
        {
            GatherControllers(m_Facts);
        }
        catch (...)
        {
            m_Failed = true;
        }
    }
    m_Started = true;
}

void CVideoMemoryQuery::Wait()
{
    if (m_Worker.joinable())
        m_Worker.join();
}

HRESULT CVideoMemoryQuery::GetVideoMemoryByWmi(HMONITOR monitor, DWORD* videoMemory)
{
    Wait();
    if (m_Failed)
    {
        // What the gathering threw (no memory, above all) leaves no answer.
        *videoMemory = 0;
        return E_FAIL;
    }
    if (!m_Started)
        return ::GetVideoMemoryByWmi(monitor, videoMemory);
    return MatchVideoMemoryByWmi(m_Facts, monitor, videoMemory);
}

void CVideoMemoryQuery::Finish()
{
    Wait();
    m_Started = false;
    m_Failed = false;
    m_Facts = VideoMemoryFacts();
    if (m_Locator)
        FreeLibrary(m_Locator);
    m_Locator = nullptr;
}

CVideoMemoryQuery& GetStartupVideoMemoryQuery()
{
    static CVideoMemoryQuery s_Query;
    return s_Query;
}
