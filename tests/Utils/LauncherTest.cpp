// The launcher starts programs through the shell or CreateProcess, and on the
// secure desktop asks the maker's helper library in the system folder first
// (a stand-in of ours with the same export here).
#include "Engine/Utils/Launcher.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <string>

namespace
{
const char kDesktopKey[] = "Control Panel\\Desktop";

std::string Env(const char* name)
{
    char value[1024] = {};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

class LauncherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        m_HelperPath = std::string(system) + "\\Kestrix.dll";
        m_Cmd = std::string(system) + "\\cmd.exe";
        m_Dir = TestPaths::Scratch("Launcher");

        char saved[64] = {};
        DWORD size = sizeof saved;
        m_HadSecure = RegGetValueA(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaverIsSecure", RRF_RT_REG_SZ, nullptr,
                                   saved, &size) == ERROR_SUCCESS;
        m_SavedSecure = m_HadSecure ? saved : "";
        for (const char* name : {"KESTRIX_FILE", "KESTRIX_PARAMETERS", "KESTRIX_USE_SHELL", "KESTRIX_RESULT"})
            SetEnvironmentVariableA(name, nullptr);
    }

    void TearDown() override
    {
        DeleteFileA(m_HelperPath.c_str());
        if (m_HadSecure)
            SetSecure(m_SavedSecure.c_str());
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaverIsSecure");
    }

    void SetSecure(const char* value)
    {
        ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaverIsSecure", REG_SZ, value,
                                  static_cast<DWORD>(strlen(value) + 1)),
                  ERROR_SUCCESS);
    }

    void InstallHelper(const char* result)
    {
        ASSERT_TRUE(CopyFileA(KESTRIX_STANDIN_PATH, m_HelperPath.c_str(), FALSE)) << GetLastError();
        SetEnvironmentVariableA("KESTRIX_RESULT", result);
    }

    // Parameters that make cmd.exe leave a marker file of its own behind.
    std::string MarkerCommand(bool withProgramName)
    {
        static int launches = 0;
        m_Marker = m_Dir + "\\started" + std::to_string(++launches) + ".txt";
        return std::string(withProgramName ? "cmd.exe " : "") + "/c echo started>\"" + m_Marker + "\"";
    }

    bool MarkerAppears() const
    {
        for (int i = 0; i < 200; ++i)
        {
            if (GetFileAttributesA(m_Marker.c_str()) != INVALID_FILE_ATTRIBUTES)
                return true;
            Sleep(50);
        }
        return false;
    }

    std::string m_HelperPath, m_Cmd, m_Dir, m_Marker, m_SavedSecure;
    bool m_HadSecure = false;
};
} // namespace

TEST_F(LauncherTest, StartsProgramsThroughTheShellOrAsAProcess)
{
    SetSecure("0");
    struct Case
    {
        bool useShell;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases)
    {
        // CreateProcess takes the parameters as the whole command line, the
        // shell as the arguments after the program.
        std::string parameters = MarkerCommand(!c.useShell);
        EXPECT_TRUE(LaunchUrlOrProgram(m_Cmd.c_str(), parameters.c_str(), c.useShell)) << c.useShell;
        EXPECT_TRUE(MarkerAppears()) << c.useShell;
    }
}

TEST_F(LauncherTest, MissingProgramsFailOnBothPaths)
{
    SetSecure("0");
    std::string missing = m_Dir + "\\no-such-program.exe";
    EXPECT_FALSE(LaunchUrlOrProgram(missing.c_str(), "", true));
    EXPECT_FALSE(LaunchUrlOrProgram(missing.c_str(), "", false));
}

TEST_F(LauncherTest, SecureDesktopHandsTheLaunchToTheHelperLibrary)
{
    SetSecure("1");
    InstallHelper("1");
    std::string parameters = MarkerCommand(true);
    EXPECT_TRUE(LaunchUrlOrProgram(m_Cmd.c_str(), parameters.c_str(), true));
    EXPECT_EQ(Env("KESTRIX_FILE"), m_Cmd);
    EXPECT_EQ(Env("KESTRIX_PARAMETERS"), parameters);
    EXPECT_EQ(Env("KESTRIX_USE_SHELL"), "1");
    Sleep(500);
    EXPECT_EQ(GetFileAttributesA(m_Marker.c_str()), INVALID_FILE_ATTRIBUTES) << "the helper did the launch";
    // The library is unloaded again after the call.
    EXPECT_EQ(GetModuleHandleA(m_HelperPath.c_str()), nullptr);
}

TEST_F(LauncherTest, FallsBackWhenTheHelperFailsIsMissingOrTheDesktopIsNotSecure)
{
    struct Case
    {
        const char* secure;
        const char* helperResult; // nullptr: no helper installed
        bool helperCalled;
    } cases[] = {{"1", "0", true}, {"1", nullptr, false}, {"0", "1", false}, {"11", "1", false}};
    for (const Case& c : cases)
    {
        SetSecure(c.secure);
        DeleteFileA(m_HelperPath.c_str());
        if (c.helperResult)
            InstallHelper(c.helperResult);
        SetEnvironmentVariableA("KESTRIX_FILE", nullptr);
        std::string parameters = MarkerCommand(true);
        EXPECT_TRUE(LaunchUrlOrProgram(m_Cmd.c_str(), parameters.c_str(), false)) << c.secure;
        EXPECT_TRUE(MarkerAppears()) << c.secure;
        EXPECT_EQ(!Env("KESTRIX_FILE").empty(), c.helperCalled) << c.secure;
    }
}
