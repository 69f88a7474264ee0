// The machine description of the start-up log, cut into readers of the
// system and pure text builders, so the texts can be checked for machines the
// tests do not run on.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace SystemInfo
{
// --- Windows edition ------------------------------------------------------------

// What the edition text is built from.
struct WindowsVersionFacts
{
    OSVERSIONINFOEXA Version;   // as GetVersionExA fills it
    WORD ProcessorArchitecture; // PROCESSOR_ARCHITECTURE_*, native when the system can say
    DWORD ProductType;          // GetProductInfo's answer, 0 when it has none
    int ServerR2;               // GetSystemMetrics (SM_SERVERR2)
};

// False when GetVersionExA fails; the other facts are read either way.
bool ReadWindowsVersionFacts(WindowsVersionFacts* facts);
// Writes "Microsoft ..." into a buffer of 256 characters (longer texts are
// cut); false for a system older than the NT 5 family, with the buffer empty.
bool FormatWindowsEditionName(const WindowsVersionFacts& facts, char* buffer);
bool GetWindowsEditionName(char* buffer);
// The edition text, or "Unsupported Windows version". Not the registry
// version text that the usage hits send: that one is the telemetry's own.
std::string GetWindowsVersionString();

// --- Processor -------------------------------------------------------------------

// The CPUID registers the processor lines are built from. Leaves the
// processor does not have stay 0.
struct CpuidValues
{
    unsigned MaxStandardLeaf;    // leaf 0, EAX
    unsigned Vendor[3];          // leaf 0: EBX, EDX, ECX
    unsigned Leaf1Ecx, Leaf1Edx; // leaf 1
    unsigned MaxExtendedLeaf;    // leaf 0x80000000, EAX
    unsigned Extended1Edx;       // leaf 0x80000001, EDX
    unsigned Brand[12];          // leaves 0x80000002 to 0x80000004: EAX, EBX, ECX, EDX each
};

CpuidValues ReadCpuid();
// The "CPU: " line and, when any feature is known, the " features: " line,
// each with its line break.
std::vector<std::string> DescribeProcessor(const CpuidValues& cpu);

// --- Clock rates ------------------------------------------------------------------

// One entry of CallNtPowerInformation's ProcessorInformation answer (the
// system headers keep this structure in the driver kit only).
struct ProcessorPowerInformation
{
    ULONG Number;
    ULONG MaxMhz;
    ULONG CurrentMhz;
    ULONG MhzLimit;
    ULONG MaxIdleState;
    ULONG CurrentIdleState;
};

// The clock lines for the answer of CallNtPowerInformation: one per
// processor on success (status 0), else the failure and the rate measureMhz
// gives (asked only then).
std::vector<std::string> DescribeClockRates(LONG status, const ProcessorPowerInformation* processors, unsigned count,
                                            int (*measureMhz)());
} // namespace SystemInfo
