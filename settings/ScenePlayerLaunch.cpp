// The run mode of the settings program: the player's search, its start and
// the wait for its end.
#include "ScenePlayerLaunch.h"

#include "SettingsMessageBox.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Translation.h"

#include <shlobj.h>
#include <windows.h>

#include <vector>

namespace
{
const char* const kProductName = "Thornwick 3D Screensaver";
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";
// The prefix of the installer's keys. UninstallKey("_is1") turns it into "...\Uninstall\Thornwick
// 3D Screensaver_is1".
const char* const kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A REG_SZ value of HKEY_LOCAL_MACHINE; empty when absent or empty.
std::string ReadMachineString(const std::string& subKey, const char* valueName, bool use64BitView)
{
    std::string value;
    // A failed read is turned into an empty string, so callers have one test for a missing and for
    // an empty value.
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, subKey.c_str(), valueName, value, use64BitView)))
        value.clear();
    return value;
}

std::string UninstallKey(const char* suffix)
{
    return std::string(kUninstallKey) + kProductName + suffix;
}

bool Exists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ShowLaunchError(const std::string& text)
{
    ShowSettingsMessageBox(nullptr, text.c_str(), TranslateString("Error!").c_str(), MB_OK | MB_ICONERROR);
}
} // namespace

const char* const kScenePlayerFileName = "Thornwick 3D Screensaver.exe";

std::string GetFolderOfPath(const std::string& path)
{
    // "C:\A\b.exe" gives "C:\A\". The backslash is kept so that a file name can be appended
    // directly.
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetScenePlayerPath(const std::string& fileName)
{
    // Places are gathered in order of preference and tested at the end. Registry places join the
    // list only when their value is not empty.
    std::vector<std::string> candidates;

    // The zeroed buffer gives an empty folder if the call fails; the candidate is then the bare
    // file name, which Windows looks up in the current folder.
    char module[261] = {};
    GetModuleFileNameA(nullptr, module, sizeof(module));
    candidates.push_back(GetFolderOfPath(module) + fileName);

    const std::string appPath = ReadMachineString(kProductKey, "AppPath", true);
    if (!appPath.empty())
        candidates.push_back(appPath + "\\" + fileName);
    for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"})
    {
        const std::string location = ReadMachineString(UninstallKey(suffix), "InstallLocation", false);
        if (!location.empty())
            candidates.push_back(location + "\\" + fileName);
    }

    char programFiles[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE);
    candidates.push_back(std::string(programFiles) + "\\" + kProductName + "\\" + fileName);

    char current[2048] = {};
    GetCurrentDirectoryA(sizeof(current), current);
    candidates.push_back(std::string(current) + "\\" + fileName);

    // The first hit wins, so a player beside this program is taken before one that the registry
    // names.
    for (const std::string& candidate : candidates)
    {
        if (Exists(candidate))
            return candidate;
    }
    return std::string();
}

std::string GetScenePlayerWorkingFolder(const std::string& playerPath)
{
    // The folder is looked up separately from the path, so the player may start in a folder other
    // than the one it was found in.
    std::string folder = ReadMachineString(kProductKey, "AppPath", true);
    if (folder.empty())
        folder = ReadMachineString(UninstallKey("_is1"), "InstallLocation", true);
    if (folder.empty())
        folder = GetFolderOfPath(playerPath);
    return folder;
}

void RunScenePlayer()
{
    const std::string path = GetScenePlayerPath(kScenePlayerFileName);
    // GetScenePlayerPath returns an empty string when nothing was found, and Exists answers false
    // for it.
    if (!Exists(path))
    {
        ShowLaunchError(TranslateString("Can't find the main file! Please reinstall screensaver."));
        return;
    }

    const std::string folder = GetScenePlayerWorkingFolder(path);
    // The path contains spaces and no separate program name is passed, so the quotes are what
    // makes CreateProcessA take it as one program name. The string is not const because the
    // parameter is a writable pointer.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // With a null folder the player inherits this program's current folder.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    {
        // The error code is read before anything else, because the translation and the message box
        // may make calls that overwrite it.
        const DWORD error = GetLastError();
        // A translation has to keep the %u, since the code is formatted into the translated text.
        const std::string format =
            TranslateString("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
        ShowLaunchError(FormatString(format.c_str(), static_cast<unsigned>(error)));
        return;
    }
    // The wait has no time limit, so the caller is held until the player ends. Both handles that
    // CreateProcessA returned are closed afterwards.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
