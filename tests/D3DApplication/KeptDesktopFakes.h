// Stand-ins for the kept-desktop tests: HKLM and HKCU on scratch keys that a
// child process can share (the record lives under HKCU; HKLM holds the
// earlier build's), and a desktop picture and background colour kept
// as values of the scratch HKCU, so that a child and its test see one desktop
// and nothing is announced to other programs.
#pragma once
#include <windows.h>

#include <string>

#include "Engine/D3DApplication/KeptDesktop.h"
#include "Engine/D3DApplication/WallpaperShell.h"
#include "Engine/Utils/Registry.h"

namespace
{
const char* const kKeptKey = "Software\\Brindlecor\\KeptDesktop";
const char* const kUserPicture = "C:\\Users\\me\\Lake.bmp";
const char* const kKeyPicture = "C:\\Program Files\\Thornwick\\Background.bmp";
const COLORREF kUserColor = RGB(1, 2, 3);

// HKLM and HKCU of this process on scratch keys named by the test's process
// id; a child handed the same id uses the same keys.
class ScratchRegistry
{
public:
    explicit ScratchRegistry(DWORD owner, bool fresh)
        : m_Base("Software\\ThornwickTests\\KeptDesktop-" + std::to_string(owner)), m_Fresh(fresh)
    {
        if (fresh)
            RegDeleteTreeA(HKEY_CURRENT_USER, m_Base.c_str());
        RegCreateKeyExA(HKEY_CURRENT_USER, (m_Base + "\\Machine").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &m_Machine, nullptr);
        RegCreateKeyExA(HKEY_CURRENT_USER, (m_Base + "\\User").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &m_User, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_Machine);
        RegOverridePredefKey(HKEY_CURRENT_USER, m_User);
    }
    ~ScratchRegistry()
    {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(m_Machine);
        RegCloseKey(m_User);
        if (m_Fresh)
            RegDeleteTreeA(HKEY_CURRENT_USER, m_Base.c_str());
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

private:
    std::string m_Base;
    bool m_Fresh;
    HKEY m_Machine = nullptr;
    HKEY m_User = nullptr;
};

inline std::string Read(HKEY root, const char* key, const char* name)
{
    std::string text;
    return SUCCEEDED(ReadRegistryString(root, key, name, text, true)) ? text : std::string("<missing>");
}

// A value of the kept record as raw bytes of any type (created with the key).
inline void WriteKept(HKEY root, const char* name, DWORD type, const std::string& bytes)
{
    HKEY key = nullptr;
    RegCreateKeyExA(root, kKeptKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}
// A REG_SZ value with its terminating NUL.
inline void WriteKept(HKEY root, const char* name, const std::string& text)
{
    WriteKept(root, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

inline bool KeptRecordExists(HKEY root)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, kKeptKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The desktop picture and background colour as values of the scratch HKCU.
struct MadeUpDesktop
{
    static BOOL GetWallpaper(char* path, UINT size)
    {
        std::string text;
        if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, "MadeUpDesktop", "Wallpaper", text, true)))
            return FALSE;
        lstrcpynA(path, text.c_str(), static_cast<int>(size));
        return TRUE;
    }
    static BOOL SetWallpaper(const char* path)
    {
        return SUCCEEDED(WriteRegistryString(HKEY_CURRENT_USER, "MadeUpDesktop", "Wallpaper", path, true));
    }
    static COLORREF GetColor() { return std::stoul(Read(HKEY_CURRENT_USER, "MadeUpDesktop", "Color")); }
    static BOOL SetColor(COLORREF color)
    {
        return SUCCEEDED(
            WriteRegistryString(HKEY_CURRENT_USER, "MadeUpDesktop", "Color", std::to_string(color), true));
    }

    MadeUpDesktop()
    {
        WallpaperShellCalls calls = GetWallpaperShellCalls();
        calls.getDesktopWallpaper = GetWallpaper;
        calls.setDesktopWallpaper = SetWallpaper;
        calls.getBackgroundColor = GetColor;
        calls.setBackgroundColor = SetColor;
        m_Saved = SetWallpaperShellCalls(&calls);
    }
    ~MadeUpDesktop() { SetWallpaperShellCalls(&m_Saved); }
    MadeUpDesktop(const MadeUpDesktop&) = delete;
    MadeUpDesktop& operator=(const MadeUpDesktop&) = delete;

    // The user's desktop before any wallpaper run.
    static void SetUser()
    {
        SetWallpaper(kUserPicture);
        SetColor(kUserColor);
        SetDesktopWallpaperStyle("0");
    }

    WallpaperShellCalls m_Saved;
};

// The value of "--name=" on this process's command line; empty without one.
inline std::string CommandLineArgument(const char* name)
{
    const std::string commandLine = GetCommandLineA();
    const std::string marker = std::string("--") + name + "=";
    const size_t at = commandLine.find(marker);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + marker.size();
    return commandLine.substr(start, commandLine.find(' ', start) - start);
}
} // namespace
