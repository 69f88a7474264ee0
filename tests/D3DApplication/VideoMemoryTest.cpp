// Video memory: the stored value against DirectDraw's total, the device id of
// the adapter behind a monitor against what the system answers when asked
// another way, and the choice of the adapter's figure among made-up WMI
// controllers.
#include <windows.h>
#include <ddraw.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/VideoMemory/VideoMemoryQuery.h"

namespace
{
// Gives the total that the size test expects when the application has to ask DirectDraw. A failed
// creation and a failed query both end in 0, so on a system without DirectDraw the application is
// expected to answer 0 as well.
DWORD DirectDrawTotal()
{
    IDirectDraw7* dd = nullptr;
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)))
        return 0;
    // The other capability fields stay zero, so video memory is the sole condition and the total
    // is not narrowed to one kind of surface.
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD total = 0;
    DWORD available = 0;
    const HRESULT hr = dd->GetAvailableVidMem(&caps, &total, &available);
    // Released before the result is looked at, so that a failed query gives the interface back
    // too.
    dd->Release();
    return SUCCEEDED(hr) ? total : 0;
}

// The display device that drives a monitor, found through the monitor's own
// device name rather than through DirectDraw.
std::wstring DeviceIdOfMonitor(HMONITOR monitor)
{
    MONITORINFOEXA info = {};
    // The size tells GetMonitorInfoA that the larger record was passed. With the size of the plain
    // MONITORINFO the device name, which the search below compares, would not be filled in.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(monitor, &info))
        return std::wstring();
    DISPLAY_DEVICEA display = {};
    display.cb = sizeof(display);
    // The call returns FALSE once the index is past the last device, which ends the loop. When no
    // device has the monitor's name the result is an empty string, as it is for an unknown
    // monitor.
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &display, 0); ++i)
    {
        // Names are compared without regard to case. The id is widened character by character,
        // which keeps plain ASCII text such as "PCI\VEN_..." unchanged.
        if (lstrcmpiA(display.DeviceName, info.szDevice) == 0)
            return std::wstring(display.DeviceID, display.DeviceID + strlen(display.DeviceID));
        // The size has to stand in the record at every call, so it is set again before the next
        // device is read into the same record.
        display.cb = sizeof(display);
    }
    return std::wstring();
}

// --- Made-up adapters in place of WMI's list --------------------------------------

// One "Win32_VideoController" as the query reads it. "{id}" in the PNP id
// stands for the adapter's real device id; a null PNP id is a property of
// another type than text; VT_EMPTY as the memory's type means no
// "AdapterRAM" property at all.
struct Controller
{
    const wchar_t* pnpDeviceId;
    VARTYPE ramType;
    // The raw 32 bits, whatever type is reported with them: 0xFFF00000 under VT_I4 reads as
    // -1048576, under VT_UI4 as 4293918720.
    ULONG ram;
};

// Must be set before a controller is read, because the marker is replaced when the property is
// asked for and not when the record is written.
std::wstring g_DeviceId;
// Read afresh by every batch a list hands out, so it must stay unchanged while a query is running
// over it.
std::vector<Controller> g_Controllers;
int g_LiveObjects = 0; // controllers and lists handed out and not yet released

// Lives by COM's rules: it is made with one reference, which belongs to whoever receives it from
// the list, and deletes itself when the last one is released. It must therefore be created with
// new. Its record is a copy, so it does not depend on g_Controllers once it exists.
class FakeController final : public IWbemClassObject
{
public:
    explicit FakeController(const Controller& record) : m_Record(record) { ++g_LiveObjects; }
    ~FakeController() { --g_LiveObjects; }

    // No interface is given out, not even IUnknown. The output is set to null as COM asks of a
    // failing QueryInterface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_References; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the object, and its member with it, is gone after
        // the delete when the value is returned.
        const ULONG left = --m_References;
        if (left == 0)
            delete this;
        return left;
    }

    // Answers the two property names the tests are about and reports any other as not found. A
    // success says only that the property exists: its value may still be null or of an unexpected
    // type, so the reader has to look at the variant's type as well.
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE*, LONG*) override
    {
        // Zeroed memory is a variant of type VT_EMPTY, so the caller may clear it even when the
        // property is not found.
        ZeroMemory(value, sizeof(*value));
        if (std::wstring(name) == L"PNPDeviceID")
        {
            if (!m_Record.pnpDeviceId)
            {
                // Success with a null value, as for a property that exists but was not filled in.
                // The query must not take bstrVal for text here.
                value->vt = VT_NULL;
                return WBEM_S_NO_ERROR;
            }
            std::wstring id = m_Record.pnpDeviceId;
            // Only the first marker is replaced, and 4 is its length. With a device id of
            // "PCI\VEN_1", the record "{id}\1" becomes "PCI\VEN_1\1"; a record without the marker
            // is handed out as written.
            const size_t at = id.find(L"{id}");
            if (at != std::wstring::npos)
                id.replace(at, 4, g_DeviceId);
            value->vt = VT_BSTR;
            // The string belongs to the caller from here on and is freed when the caller clears
            // the variant. It is not counted in g_LiveObjects.
            value->bstrVal = SysAllocString(id.c_str());
            return WBEM_S_NO_ERROR;
        }
        // VT_EMPTY leads to the not-found answer below, while VT_NULL passes through here and
        // gives success without a value. The two cases take different ways through the query and
        // are tested separately.
        if (std::wstring(name) == L"AdapterRAM" && m_Record.ramType != VT_EMPTY)
        {
            value->vt = m_Record.ramType;
            value->ulVal = m_Record.ram; // the same four bytes as lVal
            return WBEM_S_NO_ERROR;
        }
        return WBEM_E_NOT_FOUND;
    }

    // From here on the methods only fill the interface. Each returns a failure, so a query that
    // came to depend on one of them would not get made-up data.
    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }

private:
    Controller m_Record;
    // The first reference is the receiver's; no AddRef is made when the object is handed out.
    ULONG m_References = 1;
};

// The list as WMI hands it out: a batch of at most the count asked for, with
// WBEM_S_FALSE when fewer were left.
class FakeControllerList final : public IEnumWbemClassObject
{
public:
    // Counted like the controllers, so a query that releases the controllers but keeps the list is
    // found too.
    FakeControllerList() { ++g_LiveObjects; }
    ~FakeControllerList() { --g_LiveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_References; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_References;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_Next = 0;
        return WBEM_S_NO_ERROR;
    }
    // Makes a new object for each entry it hands out and goes on where the previous batch ended.
    // The timeout is ignored, as nothing has to be waited for. Asked for 10 with 11 listed, it
    // gives ten and WBEM_S_NO_ERROR; with one listed, it gives that one and WBEM_S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override
    {
        *returned = 0;
        while (*returned < count && m_Next < g_Controllers.size())
            objects[(*returned)++] = new FakeController(g_Controllers[m_Next++]);
        // WBEM_S_FALSE is a success code, so a short batch passes a FAILED check and its objects
        // still have to be used and released.
        return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return E_NOTIMPL; }

private:
    size_t m_Next = 0;
    ULONG m_References = 1;
};

// Stands in for the function that asks WMI. The caller receives the list with its single reference
// and has to release it.
HRESULT ListMadeUpControllers(IEnumWbemClassObject** controllers)
{
    *controllers = new FakeControllerList();
    return WBEM_S_NO_ERROR;
}

// The primary monitor's top left corner is the origin of the desktop, and the flag names the same
// monitor should the point lie on none.
HMONITOR PrimaryMonitor()
{
    const POINT origin = {0, 0};
    return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
}

// Relies on the system not having given this value to a monitor; it is passed where a lookup has
// to fail.
const HMONITOR NoSuchMonitor = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x7ffe1234));
} // namespace

// Both 0 and 0xFFFFFFFF mean that no size is stored. Their neighbours 1 and 0xFFFFFFFE are in the
// table to show that nothing else is taken for unset.
TEST(VideoMemorySizeTest, StoredValueUnlessZeroOrUnsetAndNeverStored)
{
    const DWORD directDraw = DirectDrawTotal();
    const struct
    {
        DWORD stored;
        DWORD expected;
    } cases[] = {
        {123456, 123456}, {1, 1}, {0xFFFFFFFE, 0xFFFFFFFE}, {0, directDraw}, {0xFFFFFFFF, directDraw},
    };
    CD3DApplication app("");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored);
        app.m_dwVideoMemory = c.stored;
        EXPECT_EQ(app.GetVideoMemorySize(), c.expected);
        // DirectDraw's answer is not kept: a stored 0 is still 0 after the call.
        EXPECT_EQ(app.m_dwVideoMemory, c.stored);
    }
}

TEST(AdapterDeviceIdTest, PrimaryMonitorGivesItsDisplayDeviceAndAnUnknownHandleFails)
{
    WCHAR id[512];
    ASSERT_EQ(GetAdapterDeviceId(PrimaryMonitor(), id), S_OK);
    const std::wstring expected = DeviceIdOfMonitor(PrimaryMonitor());
    // Two empty strings would compare equal and prove nothing, so the other way of asking must
    // have found a device first.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::wstring(id), expected);

    EXPECT_EQ(GetAdapterDeviceId(NoSuchMonitor, id), E_FAIL);
}

TEST(VideoMemoryByWmiTest, TheFirstOfTenControllersWhoseIdHoldsTheAdaptersDecides)
{
    WCHAR deviceId[512];
    ASSERT_EQ(GetAdapterDeviceId(PrimaryMonitor(), deviceId), S_OK);
    g_DeviceId = deviceId;
    // Its id does not hold the marker. The 64 MiB would appear in the result if the query took a
    // controller without comparing ids.
    const Controller other = {L"PCI\\VEN_1AF4&DEV_1050&SUBSYS_11001AF4&REV_01\\3&13C0B0C5&0&10", VT_UI4, 64u << 20};
    const Controller noRam = {L"{id}\\4&2A6B7C3E&0&0008", VT_EMPTY, 0};
    const struct
    {
        const char* title;
        std::vector<Controller> controllers;
        HRESULT result;
        // Expected for failures too: the query has to clear the caller's value, so these rows say
        // 0 and not the 77 set beforehand.
        DWORD memory;
    } cases[] = {
        {"no controller", {}, E_FAIL, 0},
        {"the id with an instance suffix", {{L"{id}\\4&2A6B7C3E&0&0008", VT_UI4, 256u << 20}}, S_OK, 256u << 20},
        {"another adapter only", {other}, E_FAIL, 0},
        {"after another adapter, signed", {other, {L"{id}", VT_I4, 512u << 20}}, S_OK, 512u << 20},
        {"more than 2 GiB as a signed value, kept as it is", {{L"{id}", VT_I4, 0xFFF00000u}}, S_OK, 0xFFF00000u},
        {"a PNP id that is no text is skipped", {{nullptr, VT_UI4, 1}, {L"{id}", VT_UI4, 2}}, S_OK, 2},
        {"the first match has no memory: no second look", {noRam, {L"{id}", VT_UI4, 3}}, E_FAIL, 0},
        {"memory without a value: no second look", {{L"{id}", VT_NULL, 0}, {L"{id}", VT_UI4, 3}}, E_FAIL, 0},
        {"two matches: the first", {{L"{id}", VT_UI4, 4}, {L"{id}\\1", VT_UI4, 5}}, S_OK, 4},
        {"the tenth controller",
         {other, other, other, other, other, other, other, other, other, {L"{id}", VT_UI4, 6}},
         S_OK,
         6},
        {"the eleventh is never read",
         {other, other, other, other, other, other, other, other, other, other, {L"{id}", VT_UI4, 7}},
         E_FAIL,
         0},
    };
    // The function replaced is kept and put back after the loop, since the setting is shared by
    // the program and later tests ask WMI itself. The checks in the loop are EXPECTs, which do not
    // leave the test early.
    const VideoControllerListFunction wmi = SetVideoControllerList(ListMadeUpControllers);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        g_Controllers = c.controllers;
        // No case expects 77, so an output left unwritten is noticed in success and failure alike.
        DWORD memory = 77;
        EXPECT_EQ(GetVideoMemoryByWmi(PrimaryMonitor(), &memory), c.result);
        EXPECT_EQ(memory, c.memory);
        EXPECT_EQ(g_LiveObjects, 0) << "every controller and the list are released";
    }
    SetVideoControllerList(wmi);
}

// WMI itself: under Wine its controller's id (VEN_10DE&DEV_06CD) is not the
// display device's (VEN_0000&DEV_0000), so the query fails there; a failure
// never leaves a count.
TEST(VideoMemoryByWmiTest, WmiItselfLeavesNoCountWithAFailure)
{
    DWORD memory = 77;
    const HRESULT hr = GetVideoMemoryByWmi(PrimaryMonitor(), &memory);
    // Whatever error WMI reports inside, the caller is to see one of these two results.
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << hr;
    if (hr != S_OK)
    {
        EXPECT_EQ(memory, 0u);
    }
}

TEST(VideoMemoryByWmiTest, UnknownMonitorFailsWithZero)
{
    DWORD memory = 77;
    EXPECT_EQ(GetVideoMemoryByWmi(NoSuchMonitor, &memory), E_FAIL);
    EXPECT_EQ(memory, 0u);
}

// Follows the facts from monitor to memory without any system call: the monitor's last driver
// gives a name, the attached, non-mirroring display of that name gives an id, and the first
// controller whose id contains it gives the memory. In the second case the drivers lead to
// DISPLAY2, whose id is in the second controller, so the answer is 222 MiB.
TEST(VideoMemoryByWmiTest, AnswersFromGatheredFactsFollowTheDriverDisplayAndControllerRules)
{
    typedef VideoMemoryFacts F;
    // Made-up handles serve here, because the matching compares them with those in the facts.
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
        // State flags, name and device id. Names are compared whole apart from their case: the
        // driver DISPLAY1 does not find the display DISPLAY10.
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

// The direct answers are taken first and serve as the expected ones, so the test holds on a
// machine where WMI finds the adapter and on one where it does not.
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

namespace
{
HRESULT ListRunningOutOfMemory(IEnumWbemClassObject**)
{
    throw std::bad_alloc();
}

// Not derived from bad_alloc, so a handler for running out of memory alone would let it through.
HRESULT ListThrowingAnythingElse(IEnumWbemClassObject**)
{
    throw std::runtime_error("controller list");
}
} // namespace

TEST(VideoMemoryByWmiTest, WhatTheWorkerThrowsLeavesNoAnswerUntilTheNextStart)
{
    const struct
    {
        const char* what;
        VideoControllerListFunction list;
    } cases[] = {{"out of memory", ListRunningOutOfMemory}, {"another exception", ListThrowingAnythingElse}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Replaced before Start, so that the worker meets the throwing function. It is put back
        // once the failed answer is in, and the second start then gathers from WMI.
        const VideoControllerListFunction wmi = SetVideoControllerList(c.list);
        CVideoMemoryQuery query;
        query.Start();
        DWORD memory = 77;
        EXPECT_EQ(query.GetVideoMemoryByWmi(PrimaryMonitor(), &memory), E_FAIL);
        EXPECT_EQ(memory, 0u);
        SetVideoControllerList(wmi);

        // A new start gathers afresh and answers as the direct query.
        DWORD expected = 77;
        const HRESULT expectedResult = GetVideoMemoryByWmi(PrimaryMonitor(), &expected);
        // The same object is started again without a Finish in between; the failure of the first
        // run must not stick to it.
        query.Start();
        memory = 77;
        EXPECT_EQ(query.GetVideoMemoryByWmi(PrimaryMonitor(), &memory), expectedResult);
        EXPECT_EQ(memory, expected);
    }
}

// A process whose first display call comes after the query started: the
// query and the call end. The probe runs in a process of its own (this
// program has long made display calls and loaded DirectDraw), its display
// call at several moments of the worker's work (a deadlock needs the two to
// meet inside a library's start); a minute is far beyond what a run takes
// and is reached only by a deadlock.
TEST(VideoMemoryByWmiTest, AFirstDisplayCallAfterTheStartEnds)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string probe = path;
    // The probe is expected beside the test program. The +1 keeps the backslash: "C:\t\Tests.exe"
    // gives "C:\t\VideoMemoryStartProbe.exe". Without a backslash npos + 1 wraps to 0 and the bare
    // file name is left.
    probe = probe.substr(0, probe.find_last_of('\\') + 1) + "VideoMemoryStartProbe.exe";
    for (int delay : {0, 2, 3, 4, 6, 10, 15})
    {
        SCOPED_TRACE(testing::Message() << "display call " << delay << " ms after the start");
        // The quotes hold a path with spaces together; the delay then arrives as the probe's first
        // argument.
        std::string commandLine = "\"" + probe + "\" " + std::to_string(delay);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process))
            << probe;
        const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
        // Preset to something other than 0, so that a failed call for the exit code is not taken
        // for a good end.
        DWORD code = ~0u;
        GetExitCodeProcess(process.hProcess, &code);
        // A hung probe is ended before the assertion below can leave the test, so none stays
        // behind. Termination is only requested by the call, hence the second wait, limited to ten
        // seconds.
        if (waited != WAIT_OBJECT_0)
        {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 10000);
        }
        // Closed before the assertions, because a failing ASSERT returns from the test at once.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the probe hung";
        // The probe ends with 2 when it was given no monitor, so 0 also says that its display call
        // worked.
        EXPECT_EQ(code, 0u);
    }
}
