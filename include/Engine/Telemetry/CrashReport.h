// The crash road: the unhandled-exception filter that writes a minidump, the
// crash callback that restarts the program to offer the report, and the
// report dialog that mails the log and the dump.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Called after a crash dump was attempted and after an unexpected start-up
// failure of the framework; null until the application installs one.
extern void (*g_pfnCrashCallback)();
// Called when the user agrees to send a report; null until the application
// installs one.
extern void (*g_pfnBeforeReportSend)();
// The name of the product key under HKLM "Software\Brindlecor" that holds
// "LastErrorReportTime"; the application fills it before the filter is
// installed.
extern std::string g_strCrashReportAppName;
// The sender name a report from the crashed process carries (the
// application's setting, may be empty); the application fills it whenever it
// loads its settings.
extern std::string g_strCrashReportUserName;

// The unhandled-exception filter: writes "minidump.dmp" into the temporary
// folder, then calls the crash callback. Runs on the faulting thread.
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* exception);
// The crash callback the application installs: at most one agreed report a
// day; otherwise starts the program again with "/SHOWEXCEPTION". Ends the
// process with exit code 1.
[[noreturn]] void OnCrashDumpWritten();
// The before-send hook the application installs: stores today's date as
// "LastErrorReportTime" under the product key.
void StoreLastErrorReportTime();
// Shows the report dialog and, when the user agrees, mails the given files
// (full paths, the log first) in one message. Ends the process with exit
// code 1 whatever the user chose.
[[noreturn]] void SendCrashReportMail(const std::vector<std::string>& files, const std::string& senderName);
// The same offer through the user's mail program (Simple MAPI), with a note
// and no attachments. Nothing calls it. Ends the process with exit code 1.
[[noreturn]] void SendCrashReportMapi(const std::string& noteText);

// "minidump.dmp" in the temporary folder (".\" when there is none).
std::string GetCrashDumpPath();

// How the crash callback starts the report process: CreateProcessA with the
// command line and start-up information given. Tests replace it to see the
// restart or to make it fail; null restores CreateProcessA.
typedef BOOL (*CrashRestartFunction)(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process);
void SetCrashRestartFunction(CrashRestartFunction function);
