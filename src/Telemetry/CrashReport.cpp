// The crash report's process-wide hooks and texts.
#include "Engine/Telemetry/CrashReport.h"

void (*g_pfnCrashCallback)() = nullptr;
void (*g_pfnBeforeReportSend)() = nullptr;
std::string g_strCrashReportAppName;
std::string g_strCrashReportUserName;
