// Crash handling until the dump writer and the report mail exist: no dump is
// written and no dialog is shown, but the report still ends the process the
// way every caller relies on.
#include "Engine/Telemetry/CrashReport.h"

#include "Engine/Utils/Log.h"

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* exception)
{
    (void)exception;
    return EXCEPTION_CONTINUE_SEARCH;
}

// Returns, so that a start-up failure that calls it still reaches its own
// failure path.
void OnCrashDumpWritten() {}

void StoreLastErrorReportTime() {}

void SendCrashReportMail(const std::vector<std::string>& files, const std::string& senderName)
{
    (void)senderName;
    // The files it was given stay visible in the log, for whoever opened one.
    for (const std::string& file : files)
        LogPrintf(g_Log, "Crash report file: %s\n", file.c_str());
    ExitProcess(1);
}
