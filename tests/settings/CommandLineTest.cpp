// The screensaver switches: which mode a command line selects and which
// window handle it carries.
#include "settings/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* commandLine;
    ScreensaverMode mode;
    UINT32 window;
};

const Case kCases[] = {
    {"", ScreensaverModeSettings, 0},
    {"\"C:\\Windows\\system32\\Thornwick 3D Screensaver.scr\"", ScreensaverModeSettings, 0},
    {"C:\\Windows\\Thornwick.scr", ScreensaverModeSettings, 0},
    // A quote never closed: the name runs to the end of the line.
    {"\"C:\\Windows\\Thornwick.scr /p 12", ScreensaverModeSettings, 0},
    {"\"C:\\Windows\\Thornwick 3D Screensaver.scr\" /p 65942", ScreensaverModePreview, 65942},
    {"\"C:\\Windows\\Thornwick 3D Screensaver.scr\"/p 12", ScreensaverModePreview, 12},
    {"prog.scr /S", ScreensaverModeRunPlayer, 0},
    {"prog.scr -s", ScreensaverModeRunPlayer, 0},
    {"prog.scr /s 1234", ScreensaverModeRunPlayer, 0},
    {"prog.scr /", ScreensaverModeRunPlayer, 0},
    {"prog.scr /x", ScreensaverModeRunPlayer, 0},
    {"prog.scr /c:1234", ScreensaverModeSettings, 1234},
    {"prog.scr /c 1234", ScreensaverModeSettings, 1234},
    {"prog.scr /c1234", ScreensaverModeSettings, 1234},
    {"prog.scr /C", ScreensaverModeSettings, 0},
    {"prog.scr /p", ScreensaverModePreview, 0},
    {"prog.scr /t", ScreensaverModeNothing, 0},
    {"prog.scr /T 55", ScreensaverModeNothing, 0},
    {"prog.scr /a 4711", ScreensaverModeChangePassword, 4711},
    {"prog.scr /A:99 trailing", ScreensaverModeChangePassword, 99},
    // Unquoted names end at the first blank; the rest of the name is scanned
    // and a '-' in it selects by the letter after it.
    {"C:\\My Savers\\night-cap.scr /s", ScreensaverModeSettings, 0},
    {"C:\\My Savers\\night-pack.scr /s", ScreensaverModePreview, 0},
    {"C:\\My Savers\\night-pack 7.scr /s", ScreensaverModePreview, 7},
    // The number starts two characters after the switch character: the
    // letter is not read as a digit.
    {"prog.scr /p7", ScreensaverModePreview, 7},
    // Beyond 32 bits the low 32 bits stay (4294967296 + 5).
    {"prog.scr /p 4294967301", ScreensaverModePreview, 5},
    {"prog.scr /p 4294967295", ScreensaverModePreview, 4294967295u},
};
} // namespace

TEST(CommandLine, SelectsTheModeAndReadsTheWindow)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.commandLine);
        const ParsedCommandLine parsed = ParseCommandLine(c.commandLine);
        EXPECT_EQ(parsed.Mode, c.mode);
        EXPECT_EQ(parsed.Window, c.window);
    }
}

TEST(CommandLine, WindowNumbersBecomeSignExtendedHandles)
{
    EXPECT_EQ(CommandLineWindow(0), static_cast<HWND>(nullptr));
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(CommandLineWindow(65942)), 65942u);
    // Handles keep 32 significant bits; the top half repeats the sign bit.
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(CommandLineWindow(0x80001234u)), static_cast<UINT_PTR>(0xFFFFFFFF80001234ull));
}
