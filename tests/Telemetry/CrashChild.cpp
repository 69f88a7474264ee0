// A program that goes down the crash road as the framework wires it: the log,
// the filter and the callbacks, then a write through a null pointer (or a
// start-up failure that calls the crash callback). Started again with
// "/SHOWEXCEPTION" it offers the report of its log and the dump.
//
//   CrashChild crash | callback | crash-no-restart
// The environment carries the run: THORNWICK_CRASH_REGISTRY names a key
// under HKCU that stands in for HKLM (its "Test" value "Sender" is the
// sender name), TMP the temporary folder. Beside the program it writes
// "restart.txt" (each start of a report process: its command line and
// process id, or "refused") and "report.txt" (the report process's command
// line).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Engine/Telemetry/CrashReport.h"
#include "Engine/Utils/Log.h"
#include "TestRootStore.h"

namespace
{
std::string g_Folder;
int* volatile g_NullPointer = nullptr;

void WriteText(const std::string& name, const std::string& text)
{
    FILE* file = std::fopen((g_Folder + name).c_str(), "wb");
    if (!file)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Starts the report process as the filter would, and says so.
BOOL RecordedStart(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process)
{
    const std::string line = commandLine;
    const BOOL started =
        CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, startup, process);
    WriteText("restart.txt", line + "\n" + (started ? std::to_string(process->dwProcessId) : "failed") + "\n" +
                                 std::to_string(startup->cb) + "\n");
    return started;
}

// No report process can start: the crashed process offers the report. The
// log was closed before this call, so this line must not reach the file.
BOOL RefusedStart(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process)
{
    (void)startup;
    (void)process;
    LogPrintf(g_Log, "after the log was closed\n");
    WriteText("restart.txt", std::string(commandLine) + "\nrefused\n");
    return FALSE;
}
} // namespace

int main(int argc, char** argv)
{
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    g_Folder = program;
    g_Folder.erase(g_Folder.find_last_of('\\') + 1);

    if (const char* key = std::getenv("THORNWICK_CRASH_REGISTRY"))
    {
        HKEY root = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
            return 70;
        char sender[256] = {};
        DWORD size = sizeof(sender) - 1;
        if (RegGetValueA(root, "Test", "Sender", RRF_RT_REG_SZ, nullptr, sender, &size) == ERROR_SUCCESS)
            g_strCrashReportUserName = sender;
        if (!TestRootStore::TrustTestCa(TEST_CA_DER))
            return 71;
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, root);
    }

    g_strCrashReportAppName = "CrashRoad 3D Screensaver";
    g_pfnBeforeReportSend = StoreLastErrorReportTime;
    const std::string log = g_Folder + "CrashChild.log";
    if (std::string(GetCommandLineA()).find("/SHOWEXCEPTION") != std::string::npos)
    {
        WriteText("report.txt", GetCommandLineA());
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        SendCrashReportMail({log, std::string(temp) + "minidump.dmp"}, g_strCrashReportUserName);
    }

    const std::string kind = argc > 1 ? argv[1] : "";
    g_Log.Open(log.c_str());
    LogPrintf(g_Log, "before the crash\n");
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    g_pfnCrashCallback = OnCrashDumpWritten;
    SetCrashRestartFunction(kind == "crash-no-restart" ? RefusedStart : RecordedStart);

    if (kind == "callback")
    {
        // A start-up failure: the callback without a crash.
        LogPrintf(g_Log, "Error in %s, line %u\n", "CrashChild.cpp", 1u);
        g_pfnCrashCallback();
    }
    else
    {
        *g_NullPointer = 1;
    }
    return 77; // never reached: every road ends the process
}
