// The user's desktop as the wallpaper output found it: its put-back and its
// copy under the maker key for a run that ends without putting it back.
#include "Engine/D3DApplication/KeptDesktop.h"

#include "Engine/D3DApplication/WallpaperShell.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <cstdlib>

namespace
{
const char* const kDesktopKey = "Control Panel\\Desktop";
const char* const kKeptKey = "Software\\Brindlecor\\KeptDesktop";

// A process that stores a copy holds a mutex named after its id until it
// removes the copy; the system drops it with the process however that ends,
// so a copy whose mutex is gone belongs to a run that left the desktop as is.
HANDLE g_KeptMarker = nullptr;

std::string MarkerName(DWORD process)
{
    return FormatString("Brindlecor kept desktop %lu", static_cast<unsigned long>(process));
}

bool IsOwnerRunning(DWORD process)
{
    HANDLE marker = OpenMutexA(SYNCHRONIZE, FALSE, MarkerName(process).c_str());
    if (!marker)
        return false;
    CloseHandle(marker);
    return true;
}

std::string ReadKept(const char* name)
{
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kKeptKey, name, text, true);
    return text;
}

void DeleteKeptKey()
{
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kKeptKey, KEY_WOW64_64KEY, 0);
}
} // namespace

// --- The desktop -------------------------------------------------------------------------

std::string GetDesktopWallpaper()
{
    char path[MAX_PATH + 1] = {};
    if (!GetWallpaperShellCalls().getDesktopWallpaper(path, MAX_PATH))
        return std::string();
    return path;
}

void SetDesktopWallpaper(const std::string& path)
{
    GetWallpaperShellCalls().setDesktopWallpaper(path.c_str());
}

std::string GetDesktopWallpaperStyle()
{
    std::string style;
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", style, false)))
        return std::string();
    return style;
}

void SetDesktopWallpaperStyle(const std::string& style)
{
    WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", style, false);
}

void PutBackDesktop(const KeptDesktop& kept, COLORREF colorKey)
{
    if (GetDesktopWallpaperStyle() == "2")
        SetDesktopWallpaperStyle(kept.Style);
    const std::string current = GetDesktopWallpaper();
    if (!kept.KeyWallpaper.empty() && lstrcmpiA(current.c_str(), kept.KeyWallpaper.c_str()) == 0)
        SetDesktopWallpaper(kept.Wallpaper);
    else if (GetDesktopWallpaperStyle() == "2")
        SetDesktopWallpaper(current);
    // A colour the user chose meanwhile stays.
    const WallpaperShellCalls& calls = GetWallpaperShellCalls();
    if (colorKey != 0 && calls.getBackgroundColor() == colorKey)
        calls.setBackgroundColor(kept.BackgroundColor);
}

// --- The copy under the maker key -----------------------------------------------------------

bool StoreKeptDesktop(const KeptDesktop& kept)
{
    if (!g_KeptMarker)
        g_KeptMarker = CreateMutexA(nullptr, FALSE, MarkerName(GetCurrentProcessId()).c_str());
    const struct
    {
        const char* name;
        std::string text;
    } values[] = {
        {"Wallpaper", kept.Wallpaper},
        {"WallpaperStyle", kept.Style},
        {"BackgroundColor", FormatString("%lu", static_cast<unsigned long>(kept.BackgroundColor))},
        {"KeyWallpaper", kept.KeyWallpaper},
        // Last: a copy counts as stored once its owner is written.
        {"Owner", FormatString("%lu", static_cast<unsigned long>(GetCurrentProcessId()))},
    };
    for (const auto& value : values)
    {
        if (FAILED(WriteRegistryString(HKEY_LOCAL_MACHINE, kKeptKey, value.name, value.text, true)))
        {
            LogPrintf(g_Log, "Can't keep a copy of the desktop settings under the maker key\n");
            return false;
        }
    }
    return true;
}

void RemoveKeptDesktop()
{
    const std::string owner = ReadKept("Owner");
    if (!owner.empty() && strtoul(owner.c_str(), nullptr, 10) == GetCurrentProcessId())
        DeleteKeptKey();
    if (g_KeptMarker)
        CloseHandle(g_KeptMarker);
    g_KeptMarker = nullptr;
}

bool PutBackLeftDesktop()
{
    const std::string owner = ReadKept("Owner");
    if (owner.empty())
        return false;
    const DWORD process = strtoul(owner.c_str(), nullptr, 10);
    if (IsOwnerRunning(process))
        return false;
    KeptDesktop kept;
    kept.Wallpaper = ReadKept("Wallpaper");
    kept.Style = ReadKept("WallpaperStyle");
    kept.BackgroundColor = static_cast<COLORREF>(strtoul(ReadKept("BackgroundColor").c_str(), nullptr, 10));
    kept.KeyWallpaper = ReadKept("KeyWallpaper");
    LogPrintf(g_Log, "Putting back the desktop that wallpaper run %lu left: \"%s\"\n",
              static_cast<unsigned long>(process), kept.Wallpaper.c_str());
    PutBackDesktop(kept, kDesktopColorKey);
    DeleteKeptKey();
    return true;
}
