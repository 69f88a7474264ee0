// Video memory: the stored value against DirectDraw's total, the device id of
// the adapter behind a monitor, and the WMI figure for that adapter, each
// checked against what the system answers when asked another way.
#include <windows.h>
#include <ddraw.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Engine/D3DApplication/D3DApplication.h"

namespace
{
DWORD DirectDrawTotal()
{
    IDirectDraw7* dd = nullptr;
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)))
        return 0;
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD total = 0;
    DWORD available = 0;
    const HRESULT hr = dd->GetAvailableVidMem(&caps, &total, &available);
    dd->Release();
    return SUCCEEDED(hr) ? total : 0;
}

// The display device that drives a monitor, found through the monitor's own
// device name rather than through DirectDraw.
std::wstring DeviceIdOfMonitor(HMONITOR monitor)
{
    MONITORINFOEXA info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(monitor, &info))
        return std::wstring();
    DISPLAY_DEVICEA display = {};
    display.cb = sizeof(display);
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &display, 0); ++i)
    {
        if (lstrcmpiA(display.DeviceName, info.szDevice) == 0)
            return std::wstring(display.DeviceID, display.DeviceID + strlen(display.DeviceID));
        display.cb = sizeof(display);
    }
    return std::wstring();
}

// What WMI's first ten video controllers say: the AdapterRAM of the first
// whose PNPDeviceID contains the device id, or nothing.
bool WmiMemoryFor(const std::wstring& deviceId, DWORD* memory, std::string* seen)
{
    bool found = false;
    const HRESULT init = CoInitialize(nullptr);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* list = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))))
    {
        BSTR ns = SysAllocString(L"\\\\.\\root\\cimv2");
        BSTR query = SysAllocString(L"SELECT PNPDeviceID, AdapterRAM FROM Win32_VideoController");
        BSTR language = SysAllocString(L"WQL");
        if (SUCCEEDED(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
            SUCCEEDED(services->ExecQuery(language, query, 0, nullptr, &list)))
        {
            for (int n = 0; n < 10 && !found; ++n)
            {
                IWbemClassObject* object = nullptr;
                ULONG returned = 0;
                if (FAILED(list->Next(5000, 1, &object, &returned)) || returned == 0)
                    break;
                VARIANT pnp;
                VariantInit(&pnp);
                if (SUCCEEDED(object->Get(L"PNPDeviceID", 0, &pnp, nullptr, nullptr)) && pnp.vt == VT_BSTR)
                {
                    const std::wstring id(pnp.bstrVal);
                    *seen += std::string(id.begin(), id.end()) + " ";
                    if (id.find(deviceId) != std::wstring::npos)
                    {
                        VARIANT ram;
                        VariantInit(&ram);
                        if (SUCCEEDED(object->Get(L"AdapterRAM", 0, &ram, nullptr, nullptr)) &&
                            (ram.vt == VT_I4 || ram.vt == VT_UI4))
                        {
                            *memory = ram.ulVal;
                            found = true;
                        }
                        VariantClear(&ram);
                    }
                }
                VariantClear(&pnp);
                object->Release();
            }
        }
        SysFreeString(ns);
        SysFreeString(query);
        SysFreeString(language);
    }
    if (list)
        list->Release();
    if (services)
        services->Release();
    if (locator)
        locator->Release();
    if (SUCCEEDED(init))
        CoUninitialize();
    return found;
}

HMONITOR PrimaryMonitor()
{
    const POINT origin = {0, 0};
    return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
}

const HMONITOR NoSuchMonitor = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x7ffe1234));
} // namespace

TEST(VideoMemorySizeTest, StoredValueUnlessZeroOrUnsetAndNeverStored)
{
    const DWORD directDraw = DirectDrawTotal();
    const struct
    {
        DWORD stored;
        DWORD expected;
    } cases[] = {
        {123456, 123456},
        {1, 1},
        {0xFFFFFFFE, 0xFFFFFFFE},
        {0, directDraw},
        {0xFFFFFFFF, directDraw},
    };
    CD3DApplication app("");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored);
        app.m_dwVideoMemory = c.stored;
        EXPECT_EQ(app.GetVideoMemorySize(), c.expected);
        EXPECT_EQ(app.m_dwVideoMemory, c.stored);
    }
}

TEST(AdapterDeviceIdTest, PrimaryMonitorGivesItsDisplayDeviceAndAnUnknownHandleFails)
{
    WCHAR id[512];
    ASSERT_EQ(GetAdapterDeviceId(PrimaryMonitor(), id), S_OK);
    const std::wstring expected = DeviceIdOfMonitor(PrimaryMonitor());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::wstring(id), expected);

    EXPECT_EQ(GetAdapterDeviceId(NoSuchMonitor, id), E_FAIL);
}

TEST(VideoMemoryByWmiTest, MatchesTheControllerWhoseDeviceIdContainsTheAdapters)
{
    const std::wstring deviceId = DeviceIdOfMonitor(PrimaryMonitor());
    ASSERT_FALSE(deviceId.empty());
    DWORD expected = 0;
    std::string seen;
    const bool found = WmiMemoryFor(deviceId, &expected, &seen);

    DWORD memory = 77;
    const HRESULT hr = GetVideoMemoryByWmi(PrimaryMonitor(), &memory);
    EXPECT_EQ(hr, found ? S_OK : E_FAIL) << "controllers: " << seen;
    EXPECT_EQ(memory, found ? expected : 0u);
    // Under Wine the controller's id (VEN_10DE&DEV_06CD) is not the display
    // device's (VEN_0000&DEV_0000): this runs the failure path.
    std::printf("WMI: %s, %lu bytes; controllers: %s\n", found ? "matched" : "no match",
                static_cast<unsigned long>(memory), seen.c_str());
}

TEST(VideoMemoryByWmiTest, UnknownMonitorFailsWithZero)
{
    DWORD memory = 77;
    EXPECT_EQ(GetVideoMemoryByWmi(NoSuchMonitor, &memory), E_FAIL);
    EXPECT_EQ(memory, 0u);
}

TEST(VideoMemoryByWmiTest, AnswersFromGatheredFactsFollowTheDriverDisplayAndControllerRules)
{
    typedef VideoMemoryFacts F;
    const HMONITOR first = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x101));
    const HMONITOR second = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x202));
    const DWORD attached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    const F::Controller one = {true, L"PCI\\VEN_1&DEV_1&SUBSYS_9\\4&1", true, 111u << 20};
    const F::Controller two = {true, L"PCI\\VEN_2&DEV_2\\4&2", true, 222u << 20};
    const struct
    {
        const char* what;
        HMONITOR monitor;
        std::vector<F::Driver> drivers;
        std::vector<F::Display> displays;
        std::vector<F::Controller> controllers;
        HRESULT result;
        DWORD memory;
    } cases[] = {
        {"the controller whose id holds the display's; names match in any case", first,
         {{first, "\\\\.\\DISPLAY1"}},
         {{attached, "\\\\.\\Display1", "PCI\\VEN_1&DEV_1"}},
         {two, one},
         S_OK, 111u << 20},
        {"a later driver of the monitor replaces an earlier one", first,
         {{first, "\\\\.\\DISPLAY1"}, {second, "\\\\.\\DISPLAY3"}, {first, "\\\\.\\DISPLAY2"}},
         {{attached, "\\\\.\\DISPLAY1", "PCI\\VEN_1&DEV_1"}, {attached, "\\\\.\\DISPLAY2", "PCI\\VEN_2&DEV_2"}},
         {one, two},
         S_OK, 222u << 20},
        {"mirroring and detached displays are passed over", first,
         {{first, "\\\\.\\DISPLAY1"}},
         {{attached | DISPLAY_DEVICE_MIRRORING_DRIVER, "\\\\.\\DISPLAY1", "PCI\\VEN_1&DEV_1"},
          {0, "\\\\.\\DISPLAY1", "PCI\\VEN_1&DEV_1"},
          {attached, "\\\\.\\DISPLAY1", "PCI\\VEN_2&DEV_2"}},
         {one, two},
         S_OK, 222u << 20},
        {"a controller without an id is passed over", first,
         {{first, "\\\\.\\DISPLAY1"}},
         {{attached, "\\\\.\\DISPLAY1", "PCI\\VEN_1&DEV_1"}},
         {{false, L"", true, 5}, one},
         S_OK, 111u << 20},
        {"the first matching controller decides even without its memory", first,
         {{first, "\\\\.\\DISPLAY1"}},
         {{attached, "\\\\.\\DISPLAY1", "PCI\\VEN_1&DEV_1"}},
         {{true, one.deviceId, false, 0}, one},
         E_FAIL, 0},
        {"no driver for the monitor", second,
         {{first, "\\\\.\\DISPLAY1"}},
         {{attached, "\\\\.\\DISPLAY1", "PCI\\VEN_1&DEV_1"}},
         {one},
         E_FAIL, 0},
        {"no display of the driver's name", first,
         {{first, "\\\\.\\DISPLAY1"}},
         {{attached, "\\\\.\\DISPLAY10", "PCI\\VEN_1&DEV_1"}},
         {one},
         E_FAIL, 0},
        {"no controller holds the id", first,
         {{first, "\\\\.\\DISPLAY1"}},
         {{attached, "\\\\.\\DISPLAY1", "PCI\\VEN_3&DEV_3"}},
         {one, two},
         E_FAIL, 0},
        {"no controllers listed", first,
         {{first, "\\\\.\\DISPLAY1"}},
         {{attached, "\\\\.\\DISPLAY1", "PCI\\VEN_1&DEV_1"}},
         {},
         E_FAIL, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VideoMemoryFacts facts;
        facts.drivers = c.drivers;
        facts.displays = c.displays;
        facts.controllers = c.controllers;
        DWORD memory = 77;
        EXPECT_EQ(MatchVideoMemoryByWmi(facts, c.monitor, &memory), c.result);
        EXPECT_EQ(memory, c.memory);
    }
}

TEST(VideoMemoryByWmiTest, AQueryGatheredOnAWorkerAnswersAsTheDirectQuery)
{
    const HMONITOR monitors[] = {PrimaryMonitor(), NoSuchMonitor};
    HRESULT expectedResults[2];
    DWORD expected[2] = {77, 77};
    for (int i = 0; i < 2; ++i)
        expectedResults[i] = GetVideoMemoryByWmi(monitors[i], &expected[i]);

    CVideoMemoryQuery query;
    query.Start();
    // Asked twice for each monitor: the facts serve every answer until Finish.
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(testing::Message() << (i == 0 ? "primary monitor" : "unknown monitor") << ", round "
                                            << round);
            DWORD memory = 77;
            EXPECT_EQ(query.GetVideoMemoryByWmi(monitors[i], &memory), expectedResults[i]);
            EXPECT_EQ(memory, expected[i]);
        }
    }
    query.Finish();
}
