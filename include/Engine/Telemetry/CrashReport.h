// The crash report's process-wide hooks.
#pragma once

// Called after a crash dump was attempted and after an unexpected start-up
// failure of the framework; null until the application installs one.
extern void (*g_pfnCrashCallback)();
