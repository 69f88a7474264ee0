// The user's desktop as the wallpaper output found it: its put-back and its
// copy under the user's maker key for a run that ends without putting it back.
#include "Engine/D3DApplication/KeptDesktop.h"

#include "Engine/D3DApplication/WallpaperShell.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <vector>

namespace
{
const char* const kDesktopKey = "Control Panel\\Desktop";
// Under HKCU: the copy is one user's, beside that user's own desktop values.
// The earlier build kept it under HKLM, where every user's start found it.
const char* const kKeptKey = "Software\\Brindlecor\\KeptDesktop";
const char* const kKeyPictureName = "Background.bmp";
// A new user's desktop colour on current Windows; a record that cannot be
// trusted leaves this where the key colour was.
const COLORREF kDefaultBackgroundColor = RGB(0, 0, 0);

// A process that stores a copy holds a mutex named after its id until it
// removes the copy; the system drops it with the process however that ends,
// so a copy whose mutex is gone belongs to a run that left the desktop as is.
// "Global\" makes the name one for every logon session, so a second session
// of the same user sees the first one's run alive. The earlier build's name
// had no prefix; its copies are checked under that name.
HANDLE g_KeptMarker = nullptr;

std::string MarkerName(DWORD process)
{
    return FormatString("Global\\Brindlecor kept desktop %lu", static_cast<unsigned long>(process));
}

std::string EarlierMarkerName(DWORD process)
{
    return FormatString("Brindlecor kept desktop %lu", static_cast<unsigned long>(process));
}

bool IsMarkerHeld(const std::string& name)
{
    HANDLE marker = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (marker)
    {
        CloseHandle(marker);
        return true;
    }
    // Held by a process this user may not open: still a running process.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

// --- Reading a record, value by value ---

// The text of a REG_SZ value of at most maxLength characters; false when the
// value is missing, of another type, longer, or holds a NUL inside.
bool ReadText(HKEY key, const char* name, size_t maxLength, std::string& text)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > maxLength + 1)
        return false;
    std::vector<char> data(size + 1, '\0');
    DWORD read = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read) != ERROR_SUCCESS ||
        type != REG_SZ || read > size)
        return false;
    size_t length = read;
    while (length > 0 && data[length - 1] == '\0')
        --length;
    text.assign(data.data(), length);
    return text.size() <= maxLength && text.find('\0') == std::string::npos;
}

// A decimal number of at most limit, digits only.
bool ReadNumber(HKEY key, const char* name, unsigned long long limit, DWORD& number)
{
    std::string text;
    if (!ReadText(key, name, 10, text) || text.empty())
        return false;
    unsigned long long value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > limit)
        return false;
    number = static_cast<DWORD>(value);
    return true;
}

// The style values Windows knows; empty: the user had none.
bool IsKnownStyle(const std::string& style)
{
    for (const char* known : {"", "0", "2", "6", "10", "22"})
        if (style == known)
            return true;
    return false;
}

// A path whose file name is the key picture's.
bool NamesKeyPicture(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    return slash != std::string::npos && lstrcmpiA(path.c_str() + slash + 1, kKeyPictureName) == 0;
}

// Every value of a record, each checked before anything of it is used; false
// when one is missing or fails its check.
bool ReadDesktop(HKEY key, KeptDesktop& kept)
{
    DWORD color = 0;
    if (!ReadText(key, "Wallpaper", MAX_PATH, kept.Wallpaper) ||
        !ReadText(key, "WallpaperStyle", 2, kept.Style) || !IsKnownStyle(kept.Style) ||
        !ReadNumber(key, "BackgroundColor", 0xFFFFFF, color) ||
        !ReadText(key, "KeyWallpaper", MAX_PATH, kept.KeyWallpaper) || !NamesKeyPicture(kept.KeyWallpaper))
        return false;
    kept.BackgroundColor = color;
    return true;
}

// --- Writing and removing ---

// The record with everything it holds, subkeys included.
void DeleteRecord(HKEY root)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, kKeptKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
    {
        RegDeleteTreeA(key, nullptr);
        RegCloseKey(key);
    }
    RegDeleteKeyExA(root, kKeptKey, KEY_WOW64_64KEY, 0);
}

// Only what still shows the run's own: the picture while it is a key picture,
// the style with it while it reads "2", the colour while it is the key colour.
void PutBackOwnValues(const KeptDesktop& kept, const std::string& ownKeyWallpaper)
{
    const std::string current = GetDesktopWallpaper();
    const bool keyPicture =
        !current.empty() && ((!ownKeyWallpaper.empty() && lstrcmpiA(current.c_str(), ownKeyWallpaper.c_str()) == 0) ||
                             (!kept.KeyWallpaper.empty() && lstrcmpiA(current.c_str(), kept.KeyWallpaper.c_str()) == 0));
    if (keyPicture)
    {
        // The style first: setting the picture makes the style take effect.
        if (GetDesktopWallpaperStyle() == "2")
            SetDesktopWallpaperStyle(kept.Style);
        SetDesktopWallpaper(kept.Wallpaper);
    }
    const WallpaperShellCalls& calls = GetWallpaperShellCalls();
    if (calls.getBackgroundColor() == kDesktopColorKey)
        calls.setBackgroundColor(kept.BackgroundColor);
}

// One record under root; true when one was found and dealt with.
bool PutBackRecord(HKEY root, std::string (*markerName)(DWORD), const std::string& ownKeyWallpaper)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, kKeptKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    DWORD owner = 0;
    const bool ownerRead = ReadNumber(key, "Owner", 0xFFFFFFFFull, owner) && owner != 0;
    if (ownerRead && IsMarkerHeld(markerName(owner)))
    {
        // Its run still shows the wallpaper (the settings program opened
        // meanwhile) and puts the desktop back itself.
        RegCloseKey(key);
        return false;
    }
    KeptDesktop kept;
    const bool sound = ownerRead && ReadDesktop(key, kept);
    RegCloseKey(key);
    if (sound)
    {
        LogPrintf(g_Log, "Putting back the desktop that wallpaper run %lu left: \"%s\"\n",
                  static_cast<unsigned long>(owner), kept.Wallpaper.c_str());
    }
    else
    {
        // Nothing of it is trusted: the program's own picture and colour
        // still come off, leaving no picture and the default colour.
        LogPrintf(g_Log, "A damaged copy of the desktop settings was ignored\n");
        kept = KeptDesktop();
        kept.BackgroundColor = kDefaultBackgroundColor;
    }
    PutBackOwnValues(kept, ownKeyWallpaper);
    DeleteRecord(root);
    return true;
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

std::string KeyWallpaperBeside(const std::string& programPath)
{
    const size_t slash = programPath.find_last_of('\\');
    if (slash == std::string::npos)
        return std::string();
    return programPath.substr(0, slash + 1) + kKeyPictureName;
}

std::string OwnKeyWallpaper()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return KeyWallpaperBeside(path);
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
    // Without the marker the copy would pass for one whose run has ended.
    if (!g_KeptMarker)
    {
        LogPrintf(g_Log, "Can't keep a copy of the desktop settings under the maker key\n");
        return false;
    }
    const struct
    {
        const char* name;
        std::string text;
    } values[] = {
        // First, with the marker already held: a start that finds the copy
        // half written sees its run alive and leaves it.
        {"Owner", FormatString("%lu", static_cast<unsigned long>(GetCurrentProcessId()))},
        {"Wallpaper", kept.Wallpaper},
        {"WallpaperStyle", kept.Style},
        {"BackgroundColor", FormatString("%lu", static_cast<unsigned long>(kept.BackgroundColor))},
        {"KeyWallpaper", kept.KeyWallpaper},
    };
    for (const auto& value : values)
    {
        if (FAILED(WriteRegistryString(HKEY_CURRENT_USER, kKeptKey, value.name, value.text, true)))
        {
            LogPrintf(g_Log, "Can't keep a copy of the desktop settings under the maker key\n");
            DeleteRecord(HKEY_CURRENT_USER);
            return false;
        }
    }
    return true;
}

void RemoveKeptDesktop()
{
    HKEY key = nullptr;
    DWORD owner = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeptKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
    {
        const bool ours = ReadNumber(key, "Owner", 0xFFFFFFFFull, owner) && owner == GetCurrentProcessId();
        RegCloseKey(key);
        if (ours)
            DeleteRecord(HKEY_CURRENT_USER);
    }
    if (g_KeptMarker)
        CloseHandle(g_KeptMarker);
    g_KeptMarker = nullptr;
}

bool PutBackLeftDesktop(const std::string& ownKeyWallpaper)
{
    // The user's own record first: it is the newer of the two.
    const bool own = PutBackRecord(HKEY_CURRENT_USER, MarkerName, ownKeyWallpaper);
    const bool earlier = PutBackRecord(HKEY_LOCAL_MACHINE, EarlierMarkerName, ownKeyWallpaper);
    return own || earlier;
}
