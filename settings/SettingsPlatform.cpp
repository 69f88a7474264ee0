// The real system calls behind the settings dialogs, and the WMI query of
// the monitors' records.
#include "SettingsPlatform.h"
#include "SettingsDlg.h"

#include "Engine/VideoMemory/VideoMemoryQuery.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/SettingsTree.h"

#include <ddraw.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <wbemidl.h>

namespace
{
// Supplies the real functions behind a replaceable table of system calls and hands out the one
// table that callers share. Resetting rebuilds that table from the real functions, which drops any
// replacement. The monitor query talks to WMI over COM: it connects, runs a WQL query and turns
// the returned objects into plain records, so its callers handle no COM types.
typedef HRESULT(WINAPI* DirectDrawCreateExFunction)(GUID*, LPVOID*, REFIID, IUnknown*);

// The entry point is looked up at run time, so a missing library or export gives false instead of
// stopping the program from loading. The total is meaningful only when the result is true.
bool RealDirectDrawVideoMemory(DWORD& total)
{
    // The library stays loaded.
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (!ddraw)
        return false;
    auto create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    if (!create)
        return false;
    IDirectDraw7* directDraw = nullptr;
    if (FAILED(create(nullptr, reinterpret_cast<LPVOID*>(&directDraw), IID_IDirectDraw7, nullptr)) || !directDraw)
        return false;
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD free = 0;
    const HRESULT hr = directDraw->GetAvailableVidMem(&caps, &total, &free);
    directDraw->Release();
    return SUCCEEDED(hr);
}

bool RealSaveSettingsTree(const Node& tree)
{
    return tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kSettingsProductKey);
}

HRESULT RealWriteMachineString(const char* subKey, const char* valueName, const std::string& value)
{
    return WriteRegistryString(HKEY_LOCAL_MACHINE, subKey, valueName, value, true);
}

SettingsPlatform RealPlatform()
{
    SettingsPlatform platform;
    platform.direct3DCreate9 = &Direct3DCreate9;
    platform.getMonitorInfo = &GetMonitorInfoA;
    platform.enumDisplayDevices = &EnumDisplayDevicesA;
    platform.queryWmiMonitors = &QueryWmiMonitorRecords;
    platform.videoMemoryByWmi = &GetVideoMemoryByWmi;
    platform.directDrawVideoMemory = &RealDirectDrawVideoMemory;
    platform.saveSettingsTree = &RealSaveSettingsTree;
    platform.writeMachineString = &RealWriteMachineString;
    platform.shellExecute = &ShellExecuteA;
    platform.getOpenFileName = &GetOpenFileNameA;
    return platform;
}

SettingsPlatform s_Platform = RealPlatform();

// Accepts null and clears the pointer, so the query can end with the same clean-up whichever step
// failed.
template <class T> void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
} // namespace

// Returns a reference, so a field assigned through it changes the shared table until
// ResetSettingsPlatform runs.
SettingsPlatform& GetSettingsPlatform()
{
    return s_Platform;
}

void ResetSettingsPlatform()
{
    s_Platform = RealPlatform();
}

// Appends to the vector without clearing it, and needs COM initialized on the calling thread. True
// means the query was accepted, even if no record follows.
bool QueryWmiMonitorRecords(std::vector<WmiMonitorRecord>& records)
{
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* monitors = nullptr;
    bool asked = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))))
    {
        // COM expects real BSTRs, which carry their length in front of the text, so a plain wide
        // literal will not do. They stay the caller's to free after the call.
        BSTR nameSpace = SysAllocString(L"ROOT\\WMI");
        const HRESULT connected =
            locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
        SysFreeString(nameSpace);
        // The proxy must allow impersonation before the query is made, because WMI acts with the
        // caller's identity.
        if (SUCCEEDED(connected) && services &&
            SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        {
            BSTR language = SysAllocString(L"WQL");
            BSTR query = SysAllocString(L"SELECT * FROM WmiMonitorID");
            // With immediate return, an error in running the query may surface only in Next; the
            // loop then stops, and the result stays true.
            const HRESULT queried = services->ExecQuery(
                language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &monitors);
            SysFreeString(language);
            SysFreeString(query);
            asked = SUCCEEDED(queried) && monitors;
        }
    }
    while (asked)
    {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        // The end of the list is a success code, so the returned count has to be tested as well as
        // the HRESULT.
        if (FAILED(monitors->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned)) || returned == 0 ||
            !object)
            break;
        WmiMonitorRecord record;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(object->Get(L"InstanceName", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
            value.bstrVal)
            record.InstanceName = value.bstrVal;
        // Frees the string and empties the variant, so it can take the next property.
        VariantClear(&value);
        if (SUCCEEDED(object->Get(L"UserFriendlyNameLength", 0, &value, nullptr, nullptr)) &&
            value.vt != VT_NULL && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_UI4)))
            record.UserFriendlyNameLength = value.ulVal;
        VariantClear(&value);
        if (SUCCEEDED(object->Get(L"UserFriendlyName", 0, &value, nullptr, nullptr)) &&
            (value.vt & VT_ARRAY) && value.parray)
        {
            SAFEARRAY* array = value.parray;
            // These starting values make an empty range, so the loop does not run if the bounds
            // cannot be read. Both bounds are inclusive.
            LONG lower = 0, upper = -1;
            SafeArrayGetLBound(array, 1, &lower);
            SafeArrayGetUBound(array, 1, &upper);
            record.HasUserFriendlyName = true;
            for (LONG i = lower; i <= upper; ++i)
            {
                VARIANT element;
                VariantInit(&element);
                LONG number = 0;
                // SafeArrayGetElement copies as many bytes as one element has, so each element
                // type needs a destination of its own width.
                if ((value.vt & VT_TYPEMASK) == VT_VARIANT)
                {
                    if (SUCCEEDED(SafeArrayGetElement(array, &i, &element)) &&
                        SUCCEEDED(VariantChangeType(&element, &element, 0, VT_I4)))
                        number = element.lVal;
                    VariantClear(&element);
                }
                else if ((value.vt & VT_TYPEMASK) == VT_I4 || (value.vt & VT_TYPEMASK) == VT_UI4)
                    SafeArrayGetElement(array, &i, &number);
                else if ((value.vt & VT_TYPEMASK) == VT_I2 || (value.vt & VT_TYPEMASK) == VT_UI2)
                {
                    SHORT small = 0;
                    SafeArrayGetElement(array, &i, &small);
                    // Going through USHORT prevents sign extension: 0xFFFF becomes 65535, not -1.
                    number = static_cast<USHORT>(small);
                }
                else if ((value.vt & VT_TYPEMASK) == VT_UI1 || (value.vt & VT_TYPEMASK) == VT_I1)
                {
                    BYTE byte = 0;
                    SafeArrayGetElement(array, &i, &byte);
                    number = byte;
                }
                // An element that could not be converted is stored as 0, so positions still match
                // the array.
                record.UserFriendlyName.push_back(number);
            }
        }
        VariantClear(&value);
        object->Release();
        records.push_back(record);
    }
    Release(monitors);
    Release(services);
    Release(locator);
    return asked;
}
