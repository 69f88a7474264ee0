// The crash report's process-wide hooks.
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
// The name of the application the crash report speaks for.
extern std::string g_strCrashReportAppName;

// The unhandled-exception filter: writes a minidump, then the crash callback.
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* exception);
// The crash callback the application installs.
void OnCrashDumpWritten();
// The before-send hook the application installs: remembers today's report.
void StoreLastErrorReportTime();
// Offers the report of the given files (log first) and ends the process with
// exit code 1 whatever the user chose.
[[noreturn]] void SendCrashReportMail(const std::vector<std::string>& files, const std::string& senderName);
