// The screensaver application object: construction from the command line and
// the maker key, the start-up steps that end the process or write the log and
// title (run in child processes of this program; the crash report's mail goes
// to the run's local SMTP peer), the language and font choices and the
// install-folder search.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "KeptDesktopFakes.h"
#include "support/ChildProcess.h"
#include "support/CrashDialog.h"
#include "support/D3DTestDevice.h"
#include "support/SmtpPeer.h"
#include "support/TestPaths.h"

namespace
{
// The tests steer the application object with registry values and command-line text, then check
// either its fields or, where start-up ends the process, what a child run left behind. RunChild
// starts this same executable with a --child-case name; ScreensaverChild.Run picks that name up
// through ChildCase and creates the matching application. Children that have something to report
// write it to a text file in the temporary folder, which the test reads back. ScopedValue objects
// set machine-wide registry values that both processes see, so they must stay alive until the
// child has ended. The result file and the keys are shared between tests, so the tests have to run
// one after another.
const char* const kMakerKey = "Software\\Brindlecor";
// The test application's own names, so that its product key and log file are
// its own.
const char* const kProductKey = "Software\\Brindlecor\\ScrA 3D Screensaver";

class TestScreensaver : public CScreensaverApp
{
public:
    // The names are set after the base constructor has run, so nothing that constructor does can
    // depend on them; they take effect for later calls such as Create, GetLanguage or
    // FindInstalledFile. With ownNames false the names from the base constructor stay, which the
    // first construction test checks.
    explicit TestScreensaver(const std::string& commandLine, bool ownNames = true) : CScreensaverApp(commandLine)
    {
        if (!ownNames)
            return;
        Identity().SetShortName("ScrA");
        Identity().SetScreensaverTitle("ScrA 3D Screensaver");
        Identity().SetProductId("scra");
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }
};

// A registry value of the 64-bit view that exists only for one test.
class ScopedValue
{
public:
    // A null value makes sure the value is missing.
    ScopedValue(const char* key, const char* name, const char* value) : m_Key(key), m_Name(name)
    {
        // Deleting first gives the test a known start even when an earlier run was killed before
        // its destructor ran. A value that was there before is not kept or put back.
        Delete();
        if (value)
        {
            // Writing under HKEY_LOCAL_MACHINE normally needs administrator rights. A failed write
            // is reported here with the value's name, but the test goes on.
            EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, value, true), 0) << name;
        }
    }
    // A string cannot express a missing value: an empty one is written as an empty value. Tests
    // that need the value gone pass a null pointer, which picks the other constructor.
    ScopedValue(const char* key, const char* name, const std::string& value) : ScopedValue(key, name, value.c_str()) {}
    ~ScopedValue() { Delete(); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    void Delete()
    {
        HKEY key = nullptr;
        // The 64-bit view has to be asked for explicitly so that a 32-bit build would not look in
        // its redirected keys. When the key does not exist the open fails and there is nothing to
        // delete; the key itself is left in place.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_Key, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
        {
            RegDeleteValueA(key, m_Name);
            RegCloseKey(key);
        }
    }
    // Only the pointers are kept, and the destructor reads them again, so the key and the name
    // must outlive the object. The tests pass literals and constants; the value is not needed
    // after construction.
    const char* m_Key;
    const char* m_Name;
};

std::string TempFolder()
{
    char temp[MAX_PATH] = {};
    // The path Windows returns ends with a backslash, so callers append file names directly.
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so a missing result shows up as a failed
    // comparison in the caller. Binary mode keeps the \r\n pairs as they are, and dropping each \r
    // below leaves the plain \n that the expected texts use.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The log file is written in text mode.
    std::string result = text.str();
    result.erase(std::remove(result.begin(), result.end(), '\r'), result.end());
    return result;
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text has reached the
    // file before a child calls ExitProcess, which runs no destructors of local objects.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ProgramFolder()
{
    const std::string program = ThisProgram();
    // The + 1 keeps the trailing backslash. Without a backslash in the path, npos + 1 wraps to 0
    // and the result is empty.
    return program.substr(0, program.find_last_of('\\') + 1);
}

// --- Child processes ---------------------------------------------------------------------

// What a child reports back to the test that started it.
std::string ChildResultPath()
{
    // Parent and child each work out this path from their own environment, so they agree only
    // while both see the same TMP. A child started with a temporary folder of its own would write
    // its result there, where the parent does not look.
    return TempFolder() + "ScreensaverAppTest.child.txt";
}

// Runs this program again with only the child test selected; extra is added
// to its command line. Returns the exit code (~0u when it could not run).
// With a temporary folder the child uses that one, and a crash-report dialog
// it shows is answered with "Send Error Report".
DWORD RunChild(const std::string& childCase, const std::string& extra, const std::string& temp = std::string())
{
    // A result left by an earlier child must not pass for this one's: if the new child ends before
    // reporting, ReadFile then returns an empty string.
    DeleteFileA(ChildResultPath().c_str());
    std::unique_ptr<ChildProcess> child;
    {
        // The child inherits the folder; this program keeps its own.
        ScopedEnvironmentVariable childTemp("TMP", temp);
        // The space after the case name is written even when extra is empty, because ChildCase
        // reads up to it. The filter keeps the child from running the other tests and starting
        // children of its own.
        child = std::make_unique<ChildProcess>(
            "\"" + ThisProgram() + "\" --gtest_filter=ScreensaverChild.Run --child-case=" + childCase + " " + extra);
    }
    if (!child->Started())
        return ~0u;
    if (!temp.empty())
    {
        // The dialog has to be answered before the final wait, since the child does not go on
        // until someone does. If none is found this step is skipped, and the exit code is left to
        // tell the test what happened.
        if (HWND dialog = CrashDialog::Find(child->Id(), 30000, child->Handle()))
            CrashDialog::Give(dialog, CrashDialog::Answer::Send);
    }
    return child->WaitOrEnd(60000);
}

std::string ChildCase()
{
    const std::string commandLine = GetCommandLineA();
    const std::string marker = "--child-case=";
    const size_t at = commandLine.find(marker);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + marker.size();
    // For "--child-case=boxes x/SHOWNORESy" start is the position of the b, and the count up to
    // the next space is 5, giving "boxes". With no space after the name, find returns npos and the
    // huge count is cut to the end of the string.
    return commandLine.substr(start, commandLine.find(' ', start) - start);
}

// Stops a child's start-up once the title and log are made: the settings are
// read right after them.
class StoppingScreensaver : public TestScreensaver
{
public:
    using TestScreensaver::TestScreensaver;
    HRESULT LoadSettings() override
    {
        // One item per line, title first, in the order in which the tests read them back with
        // getline. An empty second line means that no log file was opened.
        WriteFile(ChildResultPath(), std::string(Window().GetTitle()) + "\n" + g_Log.GetFileName() + "\n");
        ExitProcess(0);
    }
};

// Stops a child's start-up where the settings are read, reporting the desktop
// then and the log file.
class DesktopReportingScreensaver : public TestScreensaver
{
public:
    using TestScreensaver::TestScreensaver;
    HRESULT LoadSettings() override
    {
        WriteFile(ChildResultPath(), GetDesktopWallpaper() + "\n" + g_Log.GetFileName() + "\n");
        ExitProcess(0);
    }
};

// Stands in for the real message box and answers as if OK had been pressed, so the child never
// waits for a user. Text, caption and type are joined with bars, the type in decimal, as in
// "...|Error!|16".
int RecordBoxToResult(HWND, const char* text, const char* caption, UINT type)
{
    WriteFile(ChildResultPath(), std::string(text) + "|" + caption + "|" + std::to_string(type));
    return IDOK;
}
} // namespace

// The body the children run; skipped in the test program's own run.
TEST(ScreensaverChild, Run)
{
    const std::string childCase = ChildCase();
    if (childCase.empty())
        GTEST_SKIP() << "runs only as a child of the tests below";
    if (childCase == "start" || childCase == "start-wallpaper" || childCase == "start-bad-switch")
    {
        // The last case's testing switch has a number too large to be taken.
        const char* commandLine = "/s /TESTINGMODE=2147483648,10,2";
        if (childCase == "start")
            commandLine = "";
        else if (childCase == "start-wallpaper")
            commandLine = "/w";
        StoppingScreensaver app(commandLine);
        // Both strings must be in place before Create, which builds the window title from them.
        // The notice brings its own leading space, and its %u takes the year, so the wallpaper
        // case ends up as "Simple Animated Wallpaper (C) " and the year.
        app.Identity().SetWallpaperTitle("Simple Animated Wallpaper");
        app.Identity().SetYearNotice(" (C) %u");
        app.Create(GetModuleHandleA(nullptr));
    }
    else if (childCase == "kept-desktop")
    {
        // The parent passes its own process id on the command line, which lets this child use the
        // same scratch registry. It has to be set up before the application is built, because the
        // constructor already reads registry values.
        ScratchRegistry registry(static_cast<DWORD>(std::stoul(CommandLineArgument("scratch-owner"))), false);
        MadeUpDesktop desktop;
        DesktopReportingScreensaver app("");
        app.Create(GetModuleHandleA(nullptr));
    }
    else if (childCase == "boxes")
    {
        // Must come before Create, which shows the box; a real one would block the child until the
        // time-out.
        SetMessageBoxFunction(RecordBoxToResult);
        TestScreensaver app("");
        app.Create(GetModuleHandleA(nullptr));
    }
    else if (childCase == "crash-report")
    {
        TestScreensaver app("");
        app.Create(GetModuleHandleA(nullptr));
    }
    // Reached when Create returns or the case name is unknown. The tests expect 0 or 1, so 77
    // makes either mistake visible.
    ExitProcess(77); // every case above ends the process itself
}

// --- Construction ---------------------------------------------------------------------------

TEST(ScreensaverConstructionTest, ModeNamesVersionAndScreenSize)
{
    struct Case
    {
        const char* commandLine;
        bool wallpaper;
        float frameRateLimit;
    };
    // The switch is searched for as plain text: "x/wy" counts although it is no separate argument,
    // while "/W" does not because case matters. Wallpaper mode also lowers the frame rate limit
    // from 100000 to 25.
    const Case cases[] = {
        {"", false, 100000.0f}, {"/s", false, 100000.0f}, {"/W", false, 100000.0f},
        {"/w", true, 25.0f},    {"x/wy", true, 25.0f},    {"/p 1234 /w", true, 25.0f},
    };
    for (const Case& c : cases)
    {
        TestScreensaver app(c.commandLine, false);
        EXPECT_EQ(app.m_bWallpaperMode, c.wallpaper) << c.commandLine;
        EXPECT_EQ(app.m_fFrameRateLimit, c.frameRateLimit) << c.commandLine;
        EXPECT_EQ(app.Identity().GetShortName(), "Simple");
        EXPECT_EQ(app.Identity().GetScreensaverTitle(), "Simple 3D Screensaver");
        EXPECT_EQ(app.Identity().GetProductId(), "simple");
        // From the VERSIONINFO of this program: 3.7.11.2.
        EXPECT_EQ(app.Identity().GetVersion(), "3.7");
        EXPECT_EQ(app.Window().GetWidth(), GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(app.Window().GetHeight(), GetSystemMetrics(SM_CYSCREEN));
        EXPECT_EQ(app.m_ptFirstMouse.x, -1);
        EXPECT_EQ(app.m_ptFirstMouse.y, -1);
        EXPECT_FLOAT_EQ(app.m_fTargetAspect, 1.6f);
        EXPECT_EQ(app.m_BackgroundColor, 0xFF000000u);
        EXPECT_TRUE(app.Audio().IsMusicSetupPending() && app.Audio().IsSoundSetupPending());
    }
}

TEST(ScreensaverConstructionTest, AutorunIsWrittenOnlyInWallpaperModeWithItsSwitch)
{
    const char* const runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, 1023);
    const std::string command = std::string("\"") + path + "\" /w";
    struct Case
    {
        const char* commandLine;
        bool written;
    };
    // Both switches are needed, in either order and with or without a space between them. "/A"
    // does not count as "/a".
    const Case cases[] = {{"/w /a", true}, {"/a/w", true}, {"/a", false}, {"/w", false}, {"/w /A", false}};
    for (const Case& c : cases)
    {
        // Cleared for each case, so that a value found afterwards can only come from the
        // constructor below.
        RegDeleteKeyValueA(HKEY_CURRENT_USER, runKey, "BrindlecorAnimatedWallpaper");
        TestScreensaver app(c.commandLine);
        // The path holds at most 1022 characters; two quotes, " /w" and the terminator bring the
        // command to 1028, so it fits. A buffer too small would make the read fail and look like a
        // missing value.
        char stored[1100] = {};
        DWORD size = sizeof(stored);
        const bool present = RegGetValueA(HKEY_CURRENT_USER, runKey, "BrindlecorAnimatedWallpaper", RRF_RT_REG_SZ,
                                          nullptr, stored, &size) == ERROR_SUCCESS;
        EXPECT_EQ(present, c.written) << c.commandLine;
        if (c.written)
        {
            EXPECT_EQ(std::string(stored), command) << "the value is written as switched on";
        }
        // Construction writes the registry value but leaves the object's own two flags false, even
        // in the cases where the value was written.
        EXPECT_FALSE(app.Wallpaper().IsAutorun()) << c.commandLine;
        EXPECT_FALSE(app.Wallpaper().IsAutorunChanged()) << c.commandLine;
    }
    RegDeleteKeyValueA(HKEY_CURRENT_USER, runKey, "BrindlecorAnimatedWallpaper");
}

TEST(ScreensaverConstructionTest, EnableShowFPSUnlocksTheCounterOnlyWithExactlyOneInScreensaverMode)
{
    struct Case
    {
        const char* value; // null: missing
        const char* commandLine;
        bool locked;
    };
    // The comparison is with the whole text: "11" would pass a test of the first character only,
    // and "1 " would pass a conversion to a number. An empty value locks the counter just like a
    // missing one.
    const Case cases[] = {
        {"1", "", false}, {"1", "/w", true}, {nullptr, "", true}, {"0", "", true},
        {"11", "", true}, {"1 ", "", true},  {"", "", true},
    };
    for (const Case& c : cases)
    {
        // The constructor reads the value, so it must exist before the application is built.
        ScopedValue value(kMakerKey, "EnableShowFPS", c.value);
        TestScreensaver app(c.commandLine);
        EXPECT_EQ(app.Overlay().IsFrameRateLocked(), c.locked)
            << (c.value ? c.value : "(missing)") << " " << c.commandLine;
    }
}

TEST(ScreensaverConstructionTest, EnableVSyncOverridesTheDefaultOnlyWhenPresent)
{
    struct Case
    {
        const char* value;
        bool vsync;
    };
    // Missing keeps the default of true. A value that is present but not a number, such as "yes",
    // switches it off instead of falling back on that default.
    const Case cases[] = {{"0", false}, {"1", true}, {nullptr, true}, {"yes", false}};
    for (const Case& c : cases)
    {
        ScopedValue value(kMakerKey, "EnableVSync", c.value);
        TestScreensaver app("");
        EXPECT_EQ(app.m_bVSync, c.vsync) << (c.value ? c.value : "(missing)");
    }
}

// --- Start-up in child processes --------------------------------------------------------

TEST(ScreensaverStartupTest, ShowNoResAnywhereShowsTheTranslatedBoxAndExitsWithZero)
{
    struct Case
    {
        const char* language;
        const char* expected;
    };
    const Case cases[] = {
        {"3: en", "Can't find the resource file! Please reinstall screensaver.|Error!|16"},
        {"3: de", "Ressourcendatei fehlt! Bitte neu installieren.|Fehler!|16"},
    };
    for (const Case& c : cases)
    {
        ScopedValue language(kProductKey, "Language", c.language);
        // The child builds its application with an empty command line, so the switch can only be
        // found in the command line of the process. The letters around it show that it is matched
        // as a part of the text.
        EXPECT_EQ(RunChild("boxes", "x/SHOWNORESy"), 0u) << c.language;
        EXPECT_EQ(ReadFile(ChildResultPath()), c.expected) << c.language;
    }
}

TEST(ScreensaverStartupTest, ShowExceptionMailsTheLogTheRunWroteAndExitsWithOne)
{
    const int port = SmtpPeer::Port("starttls");
    ASSERT_NE(port, 0) << "no SMTP peer port in " << SmtpPeer::Folder();
    ScopedValue server(kMakerKey, "CrashReportServer", "localhost");
    ScopedValue serverPort(kMakerKey, "CrashReportPort", std::to_string(port));
    ScopedValue mailbox(kMakerKey, "CrashReportMailbox", "support@crash.test");
    ScopedValue caFile(kMakerKey, "CrashReportCAFile", nullptr);
    ScopedValue reported(kProductKey, "LastErrorReportTime", nullptr);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    CreateDirectoryA("C:\\logs", nullptr);
    // The report process has a temporary folder of its own, with a dump.
    const std::string temp = TestPaths::Scratch("ScreensaverReport") + "\\";
    const std::string dump = "MDMP dump of an earlier run";
    WriteFile(temp + "minidump.dmp", dump);
    struct Case
    {
        const char* logsRoot; // null: missing
        std::string log;
    };
    // Without LogsRootDir the log lies in the system directory. With it, a backslash is added only
    // when the value lacks one, so "C:\logs" and "C:\logs\" name the same file.
    const Case cases[] = {
        {nullptr, std::string(system) + "\\ScrA.log"},
        {"C:\\logs", "C:\\logs\\ScrA.log"},
        {"C:\\logs\\", "C:\\logs\\ScrA.log"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.log);
        ScopedValue root(kMakerKey, "LogsRootDir", c.logsRoot);
        // The sender name is the settings' string "ReportUserName".
        const std::string sender = "ScrA Tester " + Telemetry::FormatGuid();
        // The GUID makes the sender unique, so the lookup below finds only the mail of this case.
        // The "3: " belongs to the stored form of a string setting and does not appear in the From
        // header.
        ScopedValue name(kProductKey, "ReportUserName", "3: " + sender);
        const std::string log = "the log of the crashed run: " + sender + "\n";
        WriteFile(c.log, log);
        EXPECT_EQ(RunChild("crash-report", "/SHOWEXCEPTION", temp), 1u);
        const std::string written = ReadFile(c.log);
        // Removed before the checks, because a failing ASSERT leaves the test at once and would
        // leave the file behind.
        DeleteFileA(c.log.c_str());

        EXPECT_EQ(written, log) << "the report process opens no log";
        const std::vector<SmtpPeer::Message> mails = SmtpPeer::Messages(sender);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_TRUE(mails[0].HasHeaderNamed("From"));
        EXPECT_NE(mails[0].data.find("From: \"" + sender + "\" <"), std::string::npos);
        const std::vector<SmtpPeer::Attachment> attachments = mails[0].Attachments();
        ASSERT_EQ(attachments.size(), 2u) << "the log first, then the dump";
        EXPECT_EQ(attachments[0].name, "ScrA.txt");
        EXPECT_EQ(attachments[0].bytes, log);
        EXPECT_EQ(attachments[1].name, "minidump.dmp");
        EXPECT_EQ(attachments[1].bytes, dump);
    }
}

TEST(ScreensaverStartupTest, LogFileFollowsLogsRootDirAndDisableLogging)
{
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string root = TempFolder() + "ScreensaverLogs";
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string rootLog = root + "\\ScrA.log";
    struct Case
    {
        const char* disable;
        std::string logsRoot;
        std::string file; // empty: no file opened
    };
    const Case cases[] = {
        {nullptr, root, rootLog},
        {nullptr, root + "\\", rootLog},
        {"0", root, rootLog},
        {"1", root, ""},
        {nullptr, "", std::string(system) + "\\ScrA.log"},
    };
    for (const Case& c : cases)
    {
        // A log left by the case before would defeat the check that disabled logging creates no
        // file.
        DeleteFileA(rootLog.c_str());
        ScopedValue disable(kMakerKey, "DisableLogging", c.disable);
        // An empty folder in the table stands for a missing value, so it is turned into null;
        // passing the empty text would write an empty value instead.
        ScopedValue logsRoot(kMakerKey, "LogsRootDir", c.logsRoot.empty() ? nullptr : c.logsRoot.c_str());
        ASSERT_EQ(RunChild("start", ""), 0u);
        std::istringstream result(ReadFile(ChildResultPath()));
        std::string title, file;
        std::getline(result, title);
        std::getline(result, file);
        EXPECT_EQ(file, c.file) << c.logsRoot;
        if (c.file == rootLog)
        {
            const std::string log = ReadFile(rootLog);
            EXPECT_NE(log.find("ScrA 3D Screensaver 3.7 ("), std::string::npos) << log;
            EXPECT_NE(log.find("Architecture: x64\n"), std::string::npos) << log;
            EXPECT_NE(log.find("Build Hash: \n"), std::string::npos) << log;
            EXPECT_NE(log.find("Installation directory: \n"), std::string::npos) << log;
        }
        if (c.disable && std::string(c.disable) == "1")
        {
            EXPECT_EQ(GetFileAttributesA(rootLog.c_str()), INVALID_FILE_ATTRIBUTES);
        }
    }
    DeleteFileA(rootLog.c_str());
    RemoveDirectoryA(root.c_str());
}

// A testing switch the constructor ignores is reported before the log file
// exists: the line still reaches the file, once, after the header.
TEST(ScreensaverStartupTest, AnIgnoredTestingSwitchReachesTheLogFile)
{
    const std::string root = TempFolder() + "ScreensaverSwitchLogs";
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string rootLog = root + "\\ScrA.log";
    DeleteFileA(rootLog.c_str());
    {
        ScopedValue logsRoot(kMakerKey, "LogsRootDir", root);
        ASSERT_EQ(RunChild("start-bad-switch", ""), 0u);
    }
    const std::string log = ReadFile(rootLog);
    const std::string line = "Testing mode switch ignored, a number is too large: /TESTINGMODE=2147483648,10,2\n";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    // If the line was not found, at is npos and at + 1 wraps to 0, so this search starts from the
    // beginning and passes; the check above has then already failed.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    EXPECT_LT(log.find("Build Hash: "), at) << log;
    DeleteFileA(rootLog.c_str());
    RemoveDirectoryA(root.c_str());
}

TEST(ScreensaverStartupTest, WindowTitleIsTheModeTitleFollowedByTheYearNotice)
{
    ScopedValue disable(kMakerKey, "DisableLogging", "1");
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    const std::string year = std::to_string(utc.wYear);
    struct Case
    {
        const char* childCase;
        std::string title;
    };
    const Case cases[] = {
        {"start", "ScrA 3D Screensaver (C) " + year},
        {"start-wallpaper", "Simple Animated Wallpaper (C) " + year},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(RunChild(c.childCase, ""), 0u);
        std::istringstream result(ReadFile(ChildResultPath()));
        std::string title;
        std::getline(result, title);
        EXPECT_EQ(title, c.title);
    }
}

// A wallpaper run killed before its restore left its key desktop and the
// user's values under the maker key: the next start puts them back before it
// reads its settings, and says so in its log.
TEST(ScreensaverStartupTest, TheDesktopAKilledWallpaperRunLeftIsPutBackFirst)
{
    const std::string logs = TempFolder() + "KeptDesktopStart";
    CreateDirectoryA(logs.c_str(), nullptr);
    ScratchRegistry registry(GetCurrentProcessId(), true);
    MadeUpDesktop desktop;
    MadeUpDesktop::SetWallpaper(kKeyPicture);
    // Together with the picture above and the style below, this recreates the state the killed run
    // left. The style must go from this "2" to the stored "0", so the later check cannot pass
    // unless the child really changed it.
    MadeUpDesktop::SetColor(kDesktopColorKey);
    SetDesktopWallpaperStyle("2");
    WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "LogsRootDir", logs, true);
    // The run's values; its process (no such id runs) is gone.
    for (const auto& value :
         {std::make_pair("Wallpaper", std::string(kUserPicture)), std::make_pair("WallpaperStyle", std::string("0")),
          std::make_pair("BackgroundColor", std::to_string(kUserColor)),
          std::make_pair("KeyWallpaper", std::string(kKeyPicture)), std::make_pair("Owner", std::string("4000000001"))})
        WriteRegistryString(HKEY_LOCAL_MACHINE, kKeptKey, value.first, value.second, true);

    ASSERT_EQ(RunChild("kept-desktop", "--scratch-owner=" + std::to_string(GetCurrentProcessId())), 0u);
    std::istringstream result(ReadFile(ChildResultPath()));
    std::string pictureAtSettings, logFile;
    std::getline(result, pictureAtSettings);
    std::getline(result, logFile);
    // The child noted the picture while its settings were being read, which proves the order; the
    // next checks show that the restored desktop outlasts the child. The Owner value must be gone
    // too, so that a later start finds nothing to put back.
    EXPECT_EQ(pictureAtSettings, kUserPicture);
    EXPECT_EQ(GetDesktopWallpaper(), kUserPicture);
    EXPECT_EQ(MadeUpDesktop::GetColor(), kUserColor);
    EXPECT_EQ(GetDesktopWallpaperStyle(), "0");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKeptKey, "Owner"), "<missing>");
    const std::string log = ReadFile(logFile);
    EXPECT_NE(log.find(std::string("Putting back the desktop that wallpaper run 4000000001 left: \"") + kUserPicture +
                       "\"\n"),
              std::string::npos)
        << log;
    DeleteFileA(logFile.c_str());
    RemoveDirectoryA(logs.c_str());
}

// --- Language and fonts ---------------------------------------------------------------------

TEST(ScreensaverLanguageTest, OnlyTheExactStoredFormGivesALanguage)
{
    struct Case
    {
        const char* stored; // null: missing
        const char* language;
    };
    const Case cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: en", "en"}, {"3:de", "en"},
        {"de", "en"},    {"3: DE", "en"}, {"3: it", "en"}, {nullptr, "en"},
    };
    TestScreensaver app("");
    for (const Case& c : cases)
    {
        // One application object serves all the cases, so GetLanguage has to read the registry on
        // each call and not keep an earlier answer.
        ScopedValue value(kProductKey, "Language", c.stored);
        EXPECT_EQ(app.GetLanguage(), c.language) << (c.stored ? c.stored : "(missing)");
    }
}

class ScreensaverFontTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
    }
};

TEST_F(ScreensaverFontTest, TextScaleFollowsTheBackBufferAndTheFontLineHeight)
{
    struct Case
    {
        UINT width;
        UINT height;
        float factor;
    };
    // The factor depends on the width: 640 and 641 at the same height get 1.5 and 1.35, and 1280
    // and 1281 get 1.1 and 1.0, so 640 and 1280 still belong to the larger factor.
    const Case cases[] = {
        {640, 480, 1.5f},   {641, 480, 1.35f},  {800, 600, 1.35f},  {1024, 768, 1.2f},
        {1280, 1024, 1.1f}, {1281, 1024, 1.0f}, {1920, 1080, 1.0f},
    };
    ScopedValue language(kProductKey, "Language", nullptr);
    TestScreensaver app("");
    for (const Case& c : cases)
    {
        app.Device().PresentParams().BackBufferWidth = c.width;
        app.Device().PresentParams().BackBufferHeight = c.height;
        // No device is created through the application here, so the test supplies the back-buffer
        // size and this scale itself before SelectFont uses them. For 800 x 600 the scale is
        // 0.78125, and the text scale becomes 0.78125 x 15 / line height x 1.35.
        app.m_fScreenScaleY = c.height / 768.0f;
        app.SelectFont();
        ASSERT_GT(app.m_Font.m_LineHeight, 0) << "the font resource loads";
        EXPECT_FLOAT_EQ(app.m_fTextScale, c.height / 768.0f * 15.0f / app.m_Font.m_LineHeight * c.factor) << c.width;
        EXPECT_FLOAT_EQ(app.m_TextColor.r, 110.0f / 255.0f);
        EXPECT_FLOAT_EQ(app.m_TextColor.a, 1.0f);
    }
}

TEST_F(ScreensaverFontTest, RussianLoadsItsOwnFontFromTheResources)
{
    TestScreensaver app("");
    app.m_fScreenScaleY = 1.0f;
    app.Device().PresentParams().BackBufferWidth = 1024;
    {
        ScopedValue language(kProductKey, "Language", "3: ru");
        app.SelectFont();
    }
    const int russianHeight = app.m_Font.m_LineHeight;
    ASSERT_GT(russianHeight, 0);
    // A second font loaded straight from the resource serves as the reference: equal line height
    // and glyph count show which font SelectFont chose.
    Font russian;
    ASSERT_TRUE(russian.LoadFromResource("rusfont.fnt"));
    EXPECT_EQ(russianHeight, russian.m_LineHeight);
    EXPECT_EQ(app.m_Font.m_Glyphs.size(), russian.m_Glyphs.size());
}

// --- Install folders ----------------------------------------------------------------------

TEST(ScreensaverInstallTest, FindsTheFirstExistingCandidateProgramFolderFirst)
{
    const std::string name = "ScreensaverInstallProbe.sss";
    const std::string besideProgram = ProgramFolder() + name;
    const std::string appFolder = TempFolder() + "ScreensaverAppPath";
    const std::string inAppPath = appFolder + "\\" + name;
    CreateDirectoryA(appFolder.c_str(), nullptr);
    ScopedValue appPath(kProductKey, "AppPath", appFolder);
    TestScreensaver app("");

    EXPECT_EQ(app.FindInstalledFile(name), "") << "nowhere yet";
    // The files appear from the lower-ranking folder to the higher one, so each lookup shows the
    // new file winning over the one already there.
    WriteFile(inAppPath, "x");
    EXPECT_EQ(app.FindInstalledFile(name), inAppPath);
    WriteFile(besideProgram, "x");
    EXPECT_EQ(app.FindInstalledFile(name), besideProgram) << "the program's own folder comes first";
    // The copy beside the program would win over the current folder in the last check, so it has
    // to go first.
    DeleteFileA(besideProgram.c_str());
    DeleteFileA(inAppPath.c_str());

    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    SetCurrentDirectoryA(appFolder.c_str());
    WriteFile(inAppPath, "x");
    {
        // Removes the AppPath value set above, leaving the current folder as the only way to the
        // file. The same application object notices this, so the value is read at each lookup.
        ScopedValue noAppPath(kProductKey, "AppPath", nullptr);
        EXPECT_EQ(app.FindInstalledFile(name), inAppPath) << "the current folder is the last candidate";
    }
    // Windows does not remove a folder that is a process's current one, so this must come before
    // RemoveDirectoryA; it also gives later tests their folder back.
    SetCurrentDirectoryA(current);
    DeleteFileA(inAppPath.c_str());
    RemoveDirectoryA(appFolder.c_str());
}

TEST(ScreensaverInstallTest, ExternalScenePackFolderEndsWithABackslash)
{
    const std::string appFolder = TempFolder() + "ScreensaverPack";
    CreateDirectoryA(appFolder.c_str(), nullptr);
    // The pack is looked up by the product id, here "scra", with the extension .sss. AppPath is
    // stored without a trailing backslash, so the one in the expected result is added by the call.
    WriteFile(appFolder + "\\scra.sss", "x");
    ScopedValue appPath(kProductKey, "AppPath", appFolder);
    TestScreensaver app("");
    EXPECT_EQ(app.CheckExternalScenePack(), appFolder + "\\");
    DeleteFileA((appFolder + "\\scra.sss").c_str());
    RemoveDirectoryA(appFolder.c_str());
}
