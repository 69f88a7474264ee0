// One running instance per mode, with two real processes: the hand-over
// through the wake event, the termination of an instance that does not
// react (only of this very program), the give-up when the instance stays
// held, and the pause of a running wallpaper. Also what this program, which
// has no version information, gets at construction.
#include "Engine/D3DApplication/ScreensaverApp.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>


namespace
{
class TestScreensaver : public CScreensaverApp
{
public:
    explicit TestScreensaver(const std::string& commandLine) : CScreensaverApp(commandLine) {}
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }
};

std::string ProgramFolder()
{
    const std::string program = ThisProgram();
    return program.substr(0, program.find_last_of('\\') + 1);
}

std::string HelperPath()
{
    return ProgramFolder() + "ScreensaverAppInstanceHelper.exe";
}

// One run of a program with the arguments.
class Process : public ChildProcess
{
public:
    Process(const std::string& program, const std::string& arguments)
        : ChildProcess("\"" + program + "\" " + arguments)
    {
    }
};

// Starts a first instance and waits until it holds the instance.
class FirstInstance : public Process
{
public:
    FirstInstance(const std::string& program, const std::string& arguments)
        : Process(program,
                  (m_Ready = CreateEventA(nullptr, TRUE, FALSE, "ScreensaverAppInstanceTest ready"), arguments))
    {
        m_IsReady = Started() && WaitForSingleObject(m_Ready, 30000) == WAIT_OBJECT_0;
    }
    ~FirstInstance() { CloseHandle(m_Ready); }
    bool Ready() const { return m_IsReady; }

private:
    HANDLE m_Ready;
    bool m_IsReady;
};
} // namespace

TEST(ScreensaverInstanceTest, ARunningInstanceThatSeesItsWakeEventClosesAndTheNewOneStarts)
{
    for (const char* mode : {"", "/w"})
    {
        FirstInstance first(HelperPath(), std::string("first-react ") + mode);
        ASSERT_TRUE(first.Ready()) << mode;
        Process second(HelperPath(), std::string("second ") + mode);
        EXPECT_EQ(second.Wait(30000), 0u) << mode;
        // 3: closed through its wake event; 9 would be a termination.
        EXPECT_EQ(first.Wait(10000), 3u) << mode;
    }
}

TEST(ScreensaverInstanceTest, AnInstanceThatIgnoresTheWakeEventIsTerminated)
{
    FirstInstance first(HelperPath(), "first-ignore");
    ASSERT_TRUE(first.Ready());
    Process second(HelperPath(), "second");
    EXPECT_EQ(second.Wait(30000), 0u);
    EXPECT_EQ(first.Wait(10000), 9u);
}

TEST(ScreensaverInstanceTest, AnotherProgramHoldingTheInstanceIsLeftAloneAndCreateFails)
{
    // Same name pattern, another executable: only this program's own
    // instances may be ended.
    const std::string bystander = ProgramFolder() + "Bystander Screensaver.exe";
    ASSERT_TRUE(CopyFileA(HelperPath().c_str(), bystander.c_str(), FALSE));
    {
        FirstInstance first(bystander, "first-ignore");
        ASSERT_TRUE(first.Ready());
        const DWORD start = GetTickCount();
        Process second(HelperPath(), "second");
        EXPECT_EQ(second.Wait(30000), 2u) << "E_FAIL";
        // One second for the wake event, then ten tries 500 ms apart.
        EXPECT_GE(GetTickCount() - start, 5000u);
        EXPECT_EQ(first.Wait(0), ~0u) << "the other program still runs";
    }
    DeleteFileA(bystander.c_str());
}

TEST(ScreensaverInstanceTest, AStartingScreensaverPausesARunningWallpaper)
{
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, "Brindlecor Animated Wallpaper pause event");
    ASSERT_NE(pause, nullptr);
    {
        Process wallpaper(HelperPath(), "second /w");
        EXPECT_EQ(wallpaper.Wait(30000), 0u);
        EXPECT_EQ(WaitForSingleObject(pause, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a wallpaper does not pause";
    }
    {
        Process screensaver(HelperPath(), "second");
        EXPECT_EQ(screensaver.Wait(30000), 0u);
        EXPECT_EQ(WaitForSingleObject(pause, 0), WAIT_OBJECT_0);
    }
    CloseHandle(pause);
}

TEST(ScreensaverInstanceTest, WithoutVersionInformationTheVersionStaysAPlaceholderAndAutorunIsNotActedOn)
{
    const char* const runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    RegDeleteKeyValueA(HKEY_CURRENT_USER, runKey, "BrindlecorAnimatedWallpaper");
    TestScreensaver app("/w /a");
    EXPECT_TRUE(app.m_bWallpaperMode);
    EXPECT_EQ(app.Identity().GetVersion(), std::string(1, '\x01'));
    DWORD size = 0;
    EXPECT_NE(RegGetValueA(HKEY_CURRENT_USER, runKey, "BrindlecorAnimatedWallpaper", RRF_RT_ANY, nullptr, nullptr,
                           &size),
              ERROR_SUCCESS)
        << "no start-with-Windows value was written";
}
