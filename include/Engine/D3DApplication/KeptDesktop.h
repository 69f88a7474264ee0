// The user's desktop picture, its style and the background colour as the
// wallpaper output found them, the put-back of what the output replaced, and
// a copy of them under the user's maker key (HKCU) while the output's key
// picture and colour are on the desktop: a run that ends without putting them
// back (a crash, a kill) has them put back at the next start of either
// program. Everything reaches the desktop through the wallpaper call table.
#pragma once
#include <windows.h>

#include <string>

struct KeptDesktop
{
    std::string Wallpaper; // the picture's path
    std::string Style;     // "WallpaperStyle" of HKCU "Control Panel\Desktop"
    COLORREF BackgroundColor = 0;
    std::string KeyWallpaper; // the program's picture that replaces it
};

// The colour the desktop shows wherever the wallpaper output's frames appear.
const COLORREF kDesktopColorKey = 0x100010;

// The desktop picture's path; empty when unknown.
std::string GetDesktopWallpaper();
// Sets the desktop picture; the system announces it to every program.
void SetDesktopWallpaper(const std::string& path);
// "WallpaperStyle"; empty when it cannot be read.
std::string GetDesktopWallpaperStyle();
void SetDesktopWallpaperStyle(const std::string& style);

// "Background.bmp" in the folder of the program file: the key picture that a
// wallpaper run of that program puts on the desktop; empty without a folder.
std::string KeyWallpaperBeside(const std::string& programPath);
// The same beside this process's own program file.
std::string OwnKeyWallpaper();

// Puts back only what still shows the program's own: the style while it reads
// "2"; the picture while it is the key picture (otherwise, under style "2",
// the current picture once more so that the style takes effect); the colour
// while it is colorKey (0: the colour was never keyed and stays).
void PutBackDesktop(const KeptDesktop& kept, COLORREF colorKey);

// Writes the copy under the user's maker key as this process's; false when it
// cannot be written (the run then goes on with the values in memory alone).
bool StoreKeptDesktop(const KeptDesktop& kept);
// Removes the copy when this process stored it.
void RemoveKeptDesktop();
// At the start of either program: a stored copy whose process has ended, in
// any logon session, is dealt with and removed whole, and the result is true;
// so is a copy the earlier build left under HKLM. Only what still shows the
// run's own changes: the picture while it is the run's key picture
// (ownKeyWallpaper, the caller's own, or the copy's), the style with it while
// it reads "2", the colour while it is the key colour. Every value of the copy
// is checked first; a copy that fails takes only the key picture and colour
// off (no picture, the default colour). Either way one short log line. A copy
// of a process that still runs (a wallpaper showing while the settings
// program opens) is left to it.
bool PutBackLeftDesktop(const std::string& ownKeyWallpaper);
