// The installation's lasting usage-hit identity under the maker key: the
// client id and the count of starts, shared by both programs.
#include "Engine/Telemetry/GoogleAnalytics4.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"

#include <objbase.h>

#include <climits>
#include <cstring>

namespace Telemetry
{
const char* const MakerKey = "Software\\Brindlecor";
const char* const HostOverrideValue = "AnalyticsHost";

TestHooks& GetTestHooks()
{
    static TestHooks hooks;
    return hooks;
}

namespace
{
// Creates the maker key when needed and stores one string value (with its
// terminating zero), flushed. False when the key or the value fails.
bool StoreMakerString(const char* name, const std::string& text)
{
    HKEY key = nullptr;
    REGSAM access = KEY_SET_VALUE;
    if (IsWow64())
        access |= KEY_WOW64_64KEY;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, MakerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LONG set = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>(text.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}
} // namespace

std::string FormatGuid()
{
    GUID guid;
    std::memset(&guid, 0, sizeof(guid));
    if (!GetTestHooks().failCoCreateGuid)
        CoCreateGuid(&guid);
    return FormatString("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(guid.Data1),
                        guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                        guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

ClientGuid ReadOrCreateClientGuid()
{
    ClientGuid result{std::string(), false};
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, MakerKey, "ClientGuid", result.id, true) == 0)
        return result;
    const std::string id = FormatGuid();
    if (!StoreMakerString("ClientGuid", id))
        return ClientGuid{std::string(), false};
    return ClientGuid{id, true};
}

int IncrementSessionCount()
{
    std::string text;
    int count = 1;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, MakerKey, "SessionCount", text, true) == 0 && !text.empty() &&
        text.find_first_not_of("0123456789") == std::string::npos)
    {
        // Counted in 64 bits digit by digit; a count beyond a signed 32-bit
        // number stays at its largest value.
        unsigned long long stored = 0;
        for (char digit : text)
        {
            stored = stored * 10 + static_cast<unsigned>(digit - '0');
            if (stored >= INT_MAX)
            {
                stored = INT_MAX;
                break;
            }
        }
        count = stored >= INT_MAX ? INT_MAX : static_cast<int>(stored) + 1;
    }
    StoreMakerString("SessionCount", std::to_string(count));
    return count;
}

std::string GetWindowsVersionString()
{
    const char* const key = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    DWORD major = 0;
    DWORD minor = 0;
    if (ReadRegistryDword(HKEY_LOCAL_MACHINE, key, "CurrentMajorVersionNumber", major, false) == 0 &&
        ReadRegistryDword(HKEY_LOCAL_MACHINE, key, "CurrentMinorVersionNumber", minor, false) == 0)
        return FormatString("%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
    std::string version;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, key, "CurrentVersion", version, true) == 0)
        return version;
    return "Unknown";
}
} // namespace Telemetry
