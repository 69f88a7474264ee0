// Stands in for MPR.DLL in the settings program's password test: records the
// arguments of PwdChangePasswordA in "password change.txt" beside itself.
// Plain Win32 only, so that the library needs no run-time DLL of its own.
#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" __declspec(dllexport) DWORD WINAPI PwdChangePasswordA(const char* registryKey, HWND owner,
                                                                  UINT reserved1, UINT reserved2)
{
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&PwdChangePasswordA), &self);
    char path[MAX_PATH + 32] = {};
    GetModuleFileNameA(self, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    lstrcpyA(slash ? slash + 1 : path, "password change.txt");

    char line[512] = {};
    const int length = snprintf(line, sizeof(line), "%s %lld %u %u\n", registryKey ? registryKey : "(null)",
                                static_cast<long long>(reinterpret_cast<INT_PTR>(owner)), reserved1, reserved2);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(file);
    }
    return 0;
}
