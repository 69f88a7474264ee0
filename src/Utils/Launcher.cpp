// Launching pages and programs, through the maker's helper library when the
// screensaver runs on the secure desktop.
#include "Engine/Utils/Launcher.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"

#include <windows.h>
#include <shellapi.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The helper library's export: non-zero when it has started the target.
typedef BOOL(WINAPI* CreateProcessHelperFn)(const char* file, const char* parameters, BOOL useShell);

bool LaunchThroughHelper(const char* file, const char* parameters, bool useShell)
{
    char systemFolder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(systemFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    // A full path: the helper is only ever taken from the system folder.
    std::string path = FormatString("%s\\Kestrix.dll", systemFolder);
    HMODULE helper = LoadLibraryA(path.c_str());
    if (!helper)
        return false;
    bool started = false;
    CreateProcessHelperFn createProcess = reinterpret_cast<CreateProcessHelperFn>(
        reinterpret_cast<void*>(GetProcAddress(helper, "eCreateProcess")));
    if (createProcess)
        started = createProcess(file, parameters, useShell ? TRUE : FALSE) != FALSE;
    FreeLibrary(helper);
    return started;
}
} // namespace

bool LaunchUrlOrProgram(const char* file, const char* parameters, bool useShell)
{
    if (!file)
        file = "";
    if (!parameters)
        parameters = "";

    std::string secure;
    if (ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaverIsSecure", secure, true) == 0 &&
        secure == "1" && LaunchThroughHelper(file, parameters, useShell))
        return true;

    if (useShell)
    {
        HINSTANCE result = ShellExecuteA(nullptr, nullptr, file, *parameters ? parameters : nullptr, nullptr,
                                         SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(result) > 32;
    }

    // CreateProcess may write into the command line, so it gets a copy.
    std::vector<char> commandLine(parameters, parameters + strlen(parameters) + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(*file ? file : nullptr, *parameters ? commandLine.data() : nullptr, nullptr, nullptr, FALSE,
                        0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
