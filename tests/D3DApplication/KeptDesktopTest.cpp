// The user's desktop kept under the maker key while the wallpaper output's key
// picture and colour are on it: written before the first change, removed by
// the orderly restore, left alone while its run lives, and put back at the
// next start after a run that was killed before its restore. The desktop here
// is made up (values of a scratch registry key, shared with the child
// process that plays the killed run), so nothing is announced to other
// programs.
#include "Engine/D3DApplication/DesktopRenderer.h"
#include "Engine/D3DApplication/KeptDesktop.h"
#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/D3DApplication/WallpaperShell.h"

#include "KeptDesktopFakes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace
{

struct Desktop
{
    std::string picture;
    COLORREF color;
    std::string style;
};
Desktop Now()
{
    return {GetDesktopWallpaper(), MadeUpDesktop::GetColor(), GetDesktopWallpaperStyle()};
}

class KeyingRenderer final : public DesktopRenderer
{
public:
    HRESULT Present(const void*, UINT) override { return 0; }
    HRESULT SetColorKey(DWORD) override { return 0; }
};

// A wallpaper run up to its key picture and colour on the desktop.
void StartRun(WallpaperSettings& run, KeyingRenderer& renderer)
{
    run.m_strKeyWallpaper = kKeyPicture;
    run.m_pCurrentRenderer = &renderer;
    run.m_nMode = 1;
    run.m_bKeying = true;
    run.SaveDesktopState();
    run.SetKeyWallpaper();
    run.ApplyColorKey();
}

// Runs this program again as a wallpaper run that is killed once its key
// desktop is up; returns its exit code.
DWORD RunKilledWallpaper()
{
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = std::string("\"") + program +
                              "\" --gtest_filter=KeptDesktopChild.KilledWallpaperRun --scratch-owner=" +
                              std::to_string(GetCurrentProcessId());
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return ~0u;
    DWORD code = ~0u;
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    else
        TerminateProcess(info.hProcess, ~0u);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}
} // namespace

// The body of the killed run; skipped in the test program's own run.
TEST(KeptDesktopChild, KilledWallpaperRun)
{
    const std::string owner = CommandLineArgument("scratch-owner");
    if (owner.empty())
        GTEST_SKIP() << "runs only as a child of the tests below";
    ScratchRegistry registry(static_cast<DWORD>(std::stoul(owner)), false);
    MadeUpDesktop desktop;
    KeyingRenderer renderer;
    WallpaperSettings run;
    StartRun(run, renderer);
    // Killed: no restore, no destructor, no clean-up of any kind.
    TerminateProcess(GetCurrentProcess(), 3);
}

TEST(KeptDesktopTest, ALiveRunKeepsItsCopyUntilItsOrderlyRestoreRemovesIt)
{
    ScratchRegistry registry(GetCurrentProcessId(), true);
    MadeUpDesktop desktop;
    MadeUpDesktop::SetUser();
    KeyingRenderer renderer;
    WallpaperSettings run;
    run.m_strKeyWallpaper = kKeyPicture;
    run.m_pCurrentRenderer = &renderer;
    run.m_nMode = 1;
    run.m_bKeying = true;

    run.SaveDesktopState();
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "Owner"), "<missing>") << "nothing replaced yet";
    // Wallpaper stopped and started again from the tray: each start keeps a copy.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        run.SetKeyWallpaper();
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "Wallpaper"), kUserPicture);
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "WallpaperStyle"), "0");
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "BackgroundColor"), std::to_string(kUserColor));
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "KeyWallpaper"), kKeyPicture);
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "Owner"), std::to_string(GetCurrentProcessId()));
        run.ApplyColorKey();
        EXPECT_EQ(Now().picture, kKeyPicture);
        EXPECT_EQ(Now().color, kDesktopColorKey);

        // The settings program opened while the wallpaper shows leaves it be.
        LogCapture log;
        EXPECT_FALSE(PutBackLeftDesktop());
        EXPECT_EQ(Now().picture, kKeyPicture);
        EXPECT_EQ(Now().color, kDesktopColorKey);
        EXPECT_EQ(log.Text(), "");

        EXPECT_EQ(run.RestoreDesktopState(), 0);
        EXPECT_EQ(Now().picture, kUserPicture);
        EXPECT_EQ(Now().color, kUserColor);
        EXPECT_EQ(Now().style, "0");
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "Owner"), "<missing>");
    }
}

TEST(KeptDesktopTest, AKilledRunHasTheUserDesktopPutBackAtTheNextStart)
{
    struct Case
    {
        const char* name;
        const char* userPicture; // chosen by the user after the kill; null: none
        COLORREF userColor;      // likewise; 0: none
        Desktop expected;
    };
    const Case cases[] = {
        {"untouched since", nullptr, 0, {kUserPicture, kUserColor, "0"}},
        {"another picture chosen", "C:\\Users\\me\\Dunes.bmp", 0, {"C:\\Users\\me\\Dunes.bmp", kUserColor, "0"}},
        {"another colour chosen", nullptr, RGB(9, 8, 7), {kUserPicture, RGB(9, 8, 7), "0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchRegistry registry(GetCurrentProcessId(), true);
        MadeUpDesktop desktop;
        MadeUpDesktop::SetUser();
        ASSERT_EQ(RunKilledWallpaper(), 3u);
        EXPECT_EQ(Now().picture, kKeyPicture) << "the killed run's key desktop";
        EXPECT_EQ(Now().color, kDesktopColorKey);
        EXPECT_EQ(Now().style, "2");
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "Wallpaper"), kUserPicture);
        if (c.userPicture)
            MadeUpDesktop::SetWallpaper(c.userPicture);
        if (c.userColor)
            MadeUpDesktop::SetColor(c.userColor);

        LogCapture log;
        EXPECT_TRUE(PutBackLeftDesktop());
        EXPECT_EQ(Now().picture, c.expected.picture);
        EXPECT_EQ(Now().color, c.expected.color);
        EXPECT_EQ(Now().style, c.expected.style);
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "Owner"), "<missing>");
        EXPECT_EQ(log.Count("Putting back the desktop that wallpaper run "), 1u);
        EXPECT_TRUE(log.Contains(std::string("left: \"") + kUserPicture + "\"\n"));
        EXPECT_FALSE(PutBackLeftDesktop()) << "put back once";
    }
}
