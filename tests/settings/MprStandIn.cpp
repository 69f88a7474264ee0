// Stands in for MPR.DLL in the settings program's password test: records the
// arguments of PwdChangePasswordA in "password change.txt" beside itself.
#include <windows.h>

#include <fstream>
#include <string>

extern "C" __declspec(dllexport) DWORD WINAPI PwdChangePasswordA(const char* registryKey, HWND owner,
                                                                  UINT reserved1, UINT reserved2)
{
    char module[MAX_PATH] = {};
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&PwdChangePasswordA), &self);
    GetModuleFileNameA(self, module, MAX_PATH);
    std::string folder = module;
    folder.resize(folder.find_last_of('\\') + 1);
    std::ofstream(folder + "password change.txt", std::ios::binary)
        << (registryKey ? registryKey : "(null)") << " " << reinterpret_cast<INT_PTR>(owner) << " " << reserved1
        << " " << reserved2 << "\n";
    return 0;
}
