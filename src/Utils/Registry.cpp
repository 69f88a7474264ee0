// Registry helpers with the WOW64 view choice in one place.
#include "Engine/Utils/Registry.h"

#include <vector>

namespace
{
// Asks for the 64-bit view only from a 32-bit process on 64-bit Windows; otherwise 0 leaves the
// process its default view.
REGSAM ViewFlag(bool use64BitView)
{
    return use64BitView && IsWow64() ? KEY_WOW64_64KEY : 0;
}
} // namespace

// True for a 32-bit process on 64-bit Windows. A missing entry point or a failed query counts as
// false.
bool IsWow64()
{
    typedef void(WINAPI * GetNativeSystemInfoFn)(LPSYSTEM_INFO);
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);

    HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel)
        return false;
    // Looked up by name: neither entry point exists on the oldest systems.
    if (!reinterpret_cast<GetNativeSystemInfoFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo"))))
        return false;
    IsWow64ProcessFn isWow64Process = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    if (!isWow64Process)
        return false;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 != FALSE;
}

// Writes value only on full success, so a default the caller put there survives a missing or
// mistyped entry.
HRESULT ReadRegistryDword(HKEY root, const char* subKey, const char* valueName, DWORD& value,
                          bool use64BitView)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ | ViewFlag(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    // Data longer than four bytes already fails the query with ERROR_MORE_DATA; the size test
    // refuses shorter data.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data || !closed)
        return E_FAIL;
    value = data;
    return 0;
}

HRESULT ReadRegistryString(HKEY root, const char* subKey, const char* valueName, std::string& value,
                           bool use64BitView)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ | ViewFlag(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer given, this query reports only the type and the byte count that the second
    // one needs.
    LONG status = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    std::vector<char> data;
    if (status == ERROR_SUCCESS && type == REG_SZ && size > 0)
    {
        data.resize(size);
        DWORD read = size;
        status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read);
        // The value may have changed between the two queries.
        if (status == ERROR_SUCCESS && (type != REG_SZ || read > size))
            status = ERROR_INVALID_DATA;
        // Cut to the bytes really delivered, which may be fewer than the first query announced.
        data.resize(status == ERROR_SUCCESS ? read : 0);
    }
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    if (status != ERROR_SUCCESS || type != REG_SZ || !closed)
        return E_FAIL;
    // An empty REG_SZ with no bytes at all returns success and leaves value as the caller set it.
    if (!data.empty())
    {
        // Registry strings may be stored without a terminator, so the scan ends at the first zero
        // or at the end of the data: the three bytes "ab\0" give length 2.
        size_t length = 0;
        while (length < data.size() && data[length] != '\0')
            ++length;
        value.assign(data.data(), length);
    }
    return 0;
}

LONG SetRegistryStringValue(HKEY key, const char* valueName, const std::string& text)
{
    // RegSetValueExA counts a terminating zero in when the byte after the
    // data is one, so the text is handed over with a non-zero byte behind it.
    std::string data = text + '\x01';
    // The size leaves out any terminator, so readers must go by the stored length, as
    // ReadRegistryString does.
    return RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(text.size()));
}

HRESULT WriteRegistryString(HKEY root, const char* subKey, const char* valueName,
                            const std::string& value, bool use64BitView)
{
    HKEY key = nullptr;
    char emptyClass[] = "";
    // Opens the key if it exists and creates it, with missing parents, if not.
    if (RegCreateKeyExA(root, subKey, 0, emptyClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewFlag(use64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    LONG status = SetRegistryStringValue(key, valueName, value);
    // Flushed before closing, so a failure to reach the disk is reported to the caller as well.
    if (status == ERROR_SUCCESS)
        status = RegFlushKey(key);
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    return status == ERROR_SUCCESS && closed ? 0 : E_FAIL;
}
