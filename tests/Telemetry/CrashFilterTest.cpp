// The crash road end to end: CrashChild (beside this program) is copied into a
// scratch folder whose path has blanks and run with a registry and a
// temporary folder of its own; the dump, the restart, the report dialog and
// the mail at the run's local SMTP peer are checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CrashChildren.h"
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "support/CrashDialog.h"
#include "support/SmtpPeer.h"
#include "support/TestPaths.h"

namespace
{
using CrashChildren::Today;

// The last part must equal the application name that CrashChild sets, since the day of the last
// report is stored under it. The path is relative to the scratch key that the child sees as HKLM.
const char* const kProductKey = "Software\\Brindlecor\\CrashRoad 3D Screensaver";

// A file that does not exist reads as "", which the checks rely on: without "restart.txt" there
// are no restart lines. Binary mode keeps line ends as they are for the byte comparisons.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder keeps its trailing backslash, so file names can be appended directly.
std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// A line feed at the end does not add an empty line: "a\nb\n" gives "a" and "b", and empty text
// gives none.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Sets an environment variable for the children started meanwhile.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_Name(name)
    {
        char old[2048] = {};
        const DWORD length = GetEnvironmentVariableA(name, old, sizeof(old));
        // The call gives 0 for a variable that does not exist and the size it needs when the
        // buffer is too small. Only a length within the buffer means that old holds the value.
        m_Had = length > 0 && length < sizeof(old);
        m_Old = old;
        SetEnvironmentVariableA(name, value.c_str());
    }
    // A null value removes the variable, which restores the state of one that was not set before.
    ~ScopedEnvironment() { SetEnvironmentVariableA(m_Name.c_str(), m_Had ? m_Old.c_str() : nullptr); }
    // A copy would restore the variable a second time, at the end of its own life.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_Name;
    std::string m_Old;
    bool m_Had = false;
};

// The name CrashChild runs under beside a DbgHelp stand-in.
const char* const kStandInProgram = "CrashChildStandIn.exe";

// Wine gives a library that it has a built-in version of its own copy even
// when a program loads another by its full path, which Windows loads. Wine's
// per-program setting asks for the file instead, for the stand-in's program
// name alone.
void PreferProgramFolderDbgHelp()
{
    HKEY key = nullptr;
    const std::string path = std::string("Software\\Wine\\AppDefaults\\") + kStandInProgram + "\\DllOverrides";
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const char order[] = "native,builtin";
    // The size includes the terminating zero, as REG_SZ data should; sizeof of the array counts
    // it.
    RegSetValueExA(key, "dbghelp", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof(order));
    RegCloseKey(key);
}

// One way through a crash: the first fields set the scene, dump and report say what must be found
// afterwards.
struct RoadCase
{
    const char* name;
    const char* kind; // CrashChild's argument
    // Stores today as the day of the last report before the run, which must keep a report from
    // being offered.
    bool reportedToday;
    bool dbgHelpStandIn;
    bool earlierDump;
    CrashDialog::Answer answer;

    enum Dump
    {
        Fresh,
        StandIn,
        Earlier,
    } dump;
    // Which process has to show the report dialog, if any.
    enum Report
    {
        NoReport,
        InNewProcess,
        InCrashedProcess,
    } report;
};

// An exit code of ~0u means that the process was not reached or did not end in time.
struct RoadRun
{
    DWORD crashedExit = ~0u;
    bool crashedDialog = false;
    std::vector<std::string> restart; // restart.txt, by line
    DWORD reportExit = ~0u;
    bool reportDialog = false;
};

// Runs CrashChild from the folder and answers whichever process shows the
// report dialog: the crashed one, or the one it started.
RoadRun Drive(const std::string& program, const char* kind, CrashDialog::Answer answer)
{
    RoadRun run;
    // The path is quoted because the scratch folder has blanks. The same answer is ready for both
    // processes, since which of them shows the dialog is part of what is tested.
    const CrashChildren::AnsweredRun crashed = CrashChildren::RunAndAnswer("\"" + program + "\" " + kind, answer);
    if (!crashed.started)
        return run;
    run.crashedDialog = crashed.dialogShown;
    run.crashedExit = crashed.exitCode;

    const std::string folder = program.substr(0, program.find_last_of('\\') + 1);
    // Read only after the crashed process has ended, so its writing is finished.
    run.restart = Lines(ReadBytes(folder + "restart.txt"));
    // The second line is a process id only when a process was started; std::stoul would throw on
    // "refused" or "failed".
    if (run.restart.size() >= 2 && run.restart[1] != "refused" && run.restart[1] != "failed")
    {
        const DWORD id = std::stoul(run.restart[1]);
        // The report process is a grandchild, so its handle has to be opened by id. If that fails,
        // the report fields keep their defaults and the checks of the case fail.
        if (HANDLE report = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id))
        {
            const CrashChildren::AnsweredRun reported = CrashChildren::Answer(id, report, answer);
            run.reportDialog = reported.dialogShown;
            run.reportExit = reported.exitCode;
            CloseHandle(report);
        }
    }
    return run;
}
} // namespace

TEST(CrashFilterTest, CrashRoads)
{
    const int port = SmtpPeer::Port("starttls");
    ASSERT_NE(port, 0) << "no SMTP peer port in " << SmtpPeer::Folder();
    const std::string earlier = "AN EARLIER DUMP";
    using A = CrashDialog::Answer;
    const RoadCase cases[] = {
        {"crash: restart, report mailed", "crash", false, false, false, A::Send, RoadCase::Fresh,
         RoadCase::InNewProcess},
        {"crash on a day already reported", "crash", true, true, false, A::Send, RoadCase::StandIn, RoadCase::NoReport},
        {"the program folder's DBGHELP.DLL", "crash", false, true, false, A::DontSend, RoadCase::StandIn,
         RoadCase::InNewProcess},
        {"start-up failure: no new dump", "callback", false, false, true, A::DontSend, RoadCase::Earlier,
         RoadCase::InNewProcess},
        {"restart refused: report in the crashed process", "crash-no-restart", false, true, false, A::Send,
         RoadCase::StandIn, RoadCase::InCrashedProcess},
    };
    for (const RoadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The blank in the folder name is deliberate: an unquoted path in the restart command line
        // would break there.
        const std::string folder = TestPaths::Scratch("Crash Road") + "\\";
        const std::string temp = folder + "temp folder\\";
        CreateDirectoryA(temp.c_str(), nullptr);
        const std::string program = folder + (c.dbgHelpStandIn ? kStandInProgram : "CrashChild.exe");
        // The child takes its folder from its own path and writes its log and text files there, so
        // a copy per case keeps the cases apart.
        ASSERT_TRUE(CopyFileA((ProgramFolder() + "CrashChild.exe").c_str(), program.c_str(), FALSE));
        if (c.dbgHelpStandIn)
        {
            PreferProgramFolderDbgHelp();
            ASSERT_TRUE(
                CopyFileA((ProgramFolder() + "DbgHelpStandIn.dll").c_str(), (folder + "DBGHELP.DLL").c_str(), FALSE));
        }
        if (c.earlierDump)
            WriteBytes(temp + "minidump.dmp", earlier);

        // Declared outside the run's block because the stored report day is read back after the
        // processes have ended.
        CrashChildren::ScratchRegistry registry("CrashRoad");
        // The sender is unique to the case, so the peer's mails can be looked up by it without
        // catching those of other cases.
        const std::string sender = "Road Tester " + Telemetry::FormatGuid();
        registry.Set("Test", "Sender", sender);
        registry.UsePeer(port);
        if (c.reportedToday)
            registry.Set(kProductKey, "LastErrorReportTime", Today());

        RoadRun run;
        {
            // The variables are set only while the child runs. The report process is started with
            // the crashed one's environment, so it gets the same registry key and temporary
            // folder.
            ScopedEnvironment key("THORNWICK_CRASH_REGISTRY", registry.Path());
            ScopedEnvironment tmp("TMP", temp);
            ScopedEnvironment tempVariable("TEMP", temp);
            const DWORD start = GetTickCount();
            run = Drive(program, c.kind, c.answer);
            std::printf("%s: %lu ms\n", c.name, GetTickCount() - start);
        }

        // Every process ends with exit code 1.
        EXPECT_EQ(run.crashedExit, 1u);
        const std::string dump = ReadBytes(temp + "minidump.dmp");
        switch (c.dump)
        {
        case RoadCase::Fresh:
            // "MDMP" is the signature at the start of a minidump file; the size check rules out a
            // file with little more than a header.
            EXPECT_EQ(dump.substr(0, 4), "MDMP");
            EXPECT_GT(dump.size(), 1000u);
            break;
        case RoadCase::StandIn:
            // EXPECT_TRUE on the comparison, so that a failure prints the size and not the binary
            // content.
            EXPECT_TRUE(dump == "DBGHELP STAND-IN") << "a dump of " << dump.size() << " bytes";
            break;
        case RoadCase::Earlier:
            // The callback ran without a crash, so the file from before must be left byte for byte
            // as it was.
            EXPECT_TRUE(dump == earlier) << "a dump of " << dump.size() << " bytes";
            break;
        }

        const std::string restartLine = "\"" + program + "\" /SHOWEXCEPTION";
        switch (c.report)
        {
        case RoadCase::NoReport:
            EXPECT_TRUE(run.restart.empty()) << "no new process";
            EXPECT_FALSE(run.crashedDialog);
            break;
        case RoadCase::InNewProcess:
            // RecordedStart writes three lines: the command line, the process id and the cb field
            // of the start-up structure. The last must be the structure's size, which
            // CreateProcess expects to be filled in.
            ASSERT_GE(run.restart.size(), 3u);
            EXPECT_EQ(run.restart[0], restartLine);
            EXPECT_EQ(run.restart[2], std::to_string(sizeof(STARTUPINFOA)));
            EXPECT_FALSE(run.crashedDialog);
            EXPECT_TRUE(run.reportDialog);
            EXPECT_EQ(run.reportExit, 1u);
            EXPECT_EQ(ReadBytes(folder + "report.txt"), restartLine) << "the new process's own command line";
            break;
        case RoadCase::InCrashedProcess:
            // RefusedStart writes only two lines, so no size is checked here.
            ASSERT_GE(run.restart.size(), 2u);
            EXPECT_EQ(run.restart[0], restartLine);
            EXPECT_EQ(run.restart[1], "refused");
            EXPECT_TRUE(run.crashedDialog);
            // The child writes this file only when started with /SHOWEXCEPTION, so its absence
            // shows that no second process ran.
            EXPECT_FALSE(Exists(folder + "report.txt"));
            break;
        }

        const std::string log = ReadBytes(folder + "CrashChild.log");
        EXPECT_NE(log.find("before the crash"), std::string::npos);
        // Only RefusedStart tries to write this text, so the check has its force in the refused
        // case.
        EXPECT_EQ(log.find("after the log was closed"), std::string::npos) << "the log was closed before the restart";

        const std::vector<SmtpPeer::Message> mails = SmtpPeer::Messages(sender);
        // The answer alone does not decide: the case already reported today also has Send, but no
        // dialog appears and no mail may arrive.
        if (c.answer == A::Send && c.report != RoadCase::NoReport)
        {
            ASSERT_EQ(mails.size(), 1u);
            const std::vector<SmtpPeer::Attachment> attachments = mails[0].Attachments();
            ASSERT_EQ(attachments.size(), 2u);
            // The file on disk is "CrashChild.log"; the attachment carries the extension .txt.
            EXPECT_EQ(attachments[0].name, "CrashChild.txt") << "the log, attached under its short name";
            EXPECT_TRUE(attachments[0].bytes == log) << attachments[0].bytes.size() << " bytes";
            EXPECT_EQ(attachments[1].name, "minidump.dmp");
            EXPECT_TRUE(attachments[1].bytes == dump) << attachments[1].bytes.size() << " bytes";
            // CrashChild sets StoreLastErrorReportTime to run before a report is sent, so a mailed
            // report must leave today's date under the product key.
            EXPECT_EQ(registry.Get(kProductKey, "LastErrorReportTime"), Today());
        }
        else
        {
            EXPECT_TRUE(mails.empty());
        }
    }
}
