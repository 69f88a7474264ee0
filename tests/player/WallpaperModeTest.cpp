// The scene player started as an animated wallpaper under Wine: Wine has no
// desktop composition and its DirectDraw no overlay, so the wallpaper output
// cannot be set up; the player says so in its log and in its error box, and
// ends once the box is answered.
#include "Engine/Utils/Registry.h"

#include "support/ChildProcess.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
const char* const kMakerKey = "Software\\Brindlecor";
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";

// Carries data both ways through the LPARAM of EnumWindows: the test fills in the process id, and
// FindBox fills in the window. A null box means that nothing has matched yet, which is what the
// polling loop tests.
struct BoxSearch
{
    DWORD process;
    HWND box;
};

BOOL CALLBACK FindBox(HWND wnd, LPARAM parameter)
{
    BoxSearch& search = *reinterpret_cast<BoxSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(wnd, &process);
    char caption[64] = {};
    GetWindowTextA(wnd, caption, sizeof(caption));
    // Matching the process id as well keeps an "Error" box of another program from being taken for
    // the player's.
    if (process == search.process && IsWindowVisible(wnd) && std::string(caption) == "Error")
    {
        search.box = wnd;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}
} // namespace

TEST(WallpaperModeTest, WithoutAnOverlayThePlayerEndsAfterItsErrorBox)
{
    for (const char* name : {"GraphicsQuality", "DisableSound", "DisableMusic"})
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, "2: 1", true), 0);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "DisableAnalytics", "1", true), 0);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string logPath = std::string(system) + "\\Thornwick.log";
    // A log left by an earlier run could satisfy the line checks at the end, so it goes before the
    // player starts.
    DeleteFileA(logPath.c_str());

    const std::string folder = TestPaths::Scratch("PlayerWallpaper");
    ChildProcess player(std::string("\"") + PLAYER_EXE + "\" /w", folder.c_str());
    ASSERT_TRUE(player.Started());

    BoxSearch search = {player.Id(), nullptr};
    // At most 1200 rounds of 50 ms, about a minute. The wait on the process handle serves as the
    // pause and also ends the loop early if the player exits without showing a box.
    for (int i = 0; i < 1200 && !search.box; ++i)
    {
        if (WaitForSingleObject(player.Handle(), 50) == WAIT_OBJECT_0)
            break;
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    }
    std::string text;
    if (search.box)
    {
        char buffer[256] = {};
        // 0xFFFF is the control id of a message box's text. It has to be read before the box is
        // answered, because the answer closes it.
        GetDlgItemTextA(search.box, 0xFFFF, buffer, sizeof(buffer));
        text = buffer;
        // Posted, not sent, so the test does not block on the player's handling of the answer.
        PostMessageA(search.box, WM_COMMAND, IDOK, 0);
    }
    const DWORD code = player.WaitOrEnd(60000);

    EXPECT_NE(search.box, nullptr) << "no error box was shown";
    EXPECT_EQ(text, "Failed to setup wallpaper");
    EXPECT_EQ(code, 0u);
    std::ifstream file(logPath, std::ios::binary);
    std::stringstream log;
    log << file.rdbuf();
    for (const char* line : {"Initializing overlay desktop renderer.", "Bad overlay caps.", "Overlay.Enabled (false).",
                             "Failed to initialize RenderToDesktop object: E_FAIL"})
        EXPECT_NE(log.str().find(line), std::string::npos) << line << "\n" << log.str();
}
