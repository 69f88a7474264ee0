// The start-up log's description of the machine: date, processor, clock
// rates, Windows edition, rights and screensaver settings.
#include "SystemInfo.h"

#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/SystemQueries.h"
#include "Engine/Utils/Timer.h"

#include <intrin.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace SystemInfo
{
// --- Windows edition ------------------------------------------------------------

namespace
{
// The size counts the terminating zero, so at most 255 characters of text fit. The edition
// functions receive a bare char pointer and cannot check it, so a caller must hand over a buffer
// of at least this size.
const size_t kEditionBufferSize = 256;

// Appends as much of text as the buffer holds; the text stays terminated.
void Append(char* buffer, const char* text)
{
    // The buffer must already hold terminated text shorter than its size, or room would wrap
    // around as an unsigned value. With 250 characters used, room is 5: "Enterprise" is cut to
    // "Enter" and the zero lands in the last byte, index 255.
    const size_t used = std::strlen(buffer);
    const size_t room = kEditionBufferSize - 1 - used;
    const size_t length = std::strlen(text);
    const size_t copied = length < room ? length : room;
    std::memcpy(buffer + used, text, copied);
    buffer[used + copied] = '\0';
}

// Pairs a product type, as GetProductInfo reports it, with the text put into the log.
struct EditionName
{
    DWORD productType;
    const char* text;
};

// The trailing blanks of a few entries are part of the texts as users have
// always seen them in the log.
const EditionName kWindows10Editions[] = {
    {4, "Enterprise"},
    {27, "Enterprise N"},
    {48, "Pro"},
    {49, "Pro N"},
    {70, "Enterprise E"},
    {72, "Enterprise Evaluation "},
    {84, "Enterprise N Evaluation "},
    {98, "Home N"},
    {99, "Home China"},
    {100, "Home Single Language"},
    {101, "Home"},
    {121, "Education"},
    {122, "Education N"},
    {123, "IoT Core"},
    {125, "Enterprise 2015 LTSB "},
    {126, "Enterprise 2015 LTSB N"},
    {129, "Enterprise 2015 LTSB Evaluation"},
    {130, "nterprise 2015 LTSB N Evaluation"},
    {161, "Pro for Workstations"},
    {162, "Pro for Workstations N"},
};

// Kept apart from the table above because the same number reads differently by major version: 48
// is "Professional" here and "Pro" there. The entries are searched by equality, so their order
// carries no meaning.
const EditionName kWindows6Editions[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {10, "Enterprise Edition"},
    {6, "Business Edition"},
    {7, "Standard Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Edition (core installation)"},
    {14, "Enterprise Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {25, "Small Business Server Premium Edition"},
    {48, "Professional"},
};

template <size_t N> void AppendEdition(char* buffer, const EditionName (&table)[N], DWORD productType)
{
    // The first match ends the search. A product type that is not in the table, including the 0
    // left when GetProductInfo gave nothing, appends no text and the Windows name stands alone.
    for (const EditionName& e : table)
        if (e.productType == productType)
        {
            Append(buffer, e.text);
            return;
        }
}

// The Windows Server 2003 family and Windows XP x64: the name, then the
// server edition from the suite.
void AppendWindows2003(char* buffer, const WindowsVersionFacts& facts)
{
    const OSVERSIONINFOEXA& v = facts.Version;
    const WORD suite = v.wSuiteMask;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    // The first condition that holds names the system, so an R2 machine is called R2 even when its
    // suite mask also has the storage bit.
    if (facts.ServerR2 != 0)
        Append(buffer, "Windows Server 2003 R2, ");
    else if (suite & VER_SUITE_STORAGE_SERVER)
        Append(buffer, "Windows Storage Server 2003");
    else if (suite & VER_SUITE_WH_SERVER)
        Append(buffer, "Windows Home Server");
    else if (workstation && facts.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
        Append(buffer, "Windows XP Professional x64 Edition");
    else
        Append(buffer, "Windows Server 2003, ");

    // The edition texts below are for servers; a workstation's name is already complete.
    if (workstation)
        return;
    if (facts.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64)
    {
        if (suite & VER_SUITE_DATACENTER)
            Append(buffer, "Datacenter Edition for Itanium-based Systems");
        else if (suite & VER_SUITE_ENTERPRISE)
            Append(buffer, "Enterprise Edition for Itanium-based Systems");
    }
    else if (facts.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
    {
        // Datacenter is tested before Enterprise, here and in the other branches, so a mask with
        // both bits set gets the datacenter text.
        if (suite & VER_SUITE_DATACENTER)
            Append(buffer, "Datacenter x64 Edition");
        else if (suite & VER_SUITE_ENTERPRISE)
            Append(buffer, "Enterprise x64 Edition");
        else
            Append(buffer, "Standard x64 Edition");
    }
    else if (suite & VER_SUITE_COMPUTE_SERVER)
        Append(buffer, "Compute Cluster Edition");
    else if (suite & VER_SUITE_DATACENTER)
        Append(buffer, "Datacenter Edition");
    else if (suite & VER_SUITE_ENTERPRISE)
        Append(buffer, "Enterprise Edition");
    else if (suite & VER_SUITE_BLADE)
        Append(buffer, "Web Edition");
    else
        Append(buffer, "Standard Edition");
}

// WINAPI has to be part of the type: in a 32-bit build a call through a pointer with another
// calling convention would unbalance the stack.
typedef void(WINAPI* GetNativeSystemInfoFunction)(LPSYSTEM_INFO);
} // namespace

bool ReadWindowsVersionFacts(WindowsVersionFacts* facts)
{
    // Zeroing first gives the facts their fallback values: ProductType stays 0 when GetProductInfo
    // fails or is not asked.
    ZeroMemory(facts, sizeof(*facts));
    // GetVersionExA recognises the structure by this size, so it must be set before the call. The
    // size of the extended form is what makes it fill in the suite mask and the product type as
    // well.
    facts->Version.dwOSVersionInfoSize = sizeof(facts->Version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The function is declared for the shorter structure, hence the cast. From Windows 8.1 on, the
    // version it reports depends on the systems named in the program's manifest.
    const bool versionRead = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&facts->Version)) != FALSE;
#pragma GCC diagnostic pop

    // A 32-bit program on 64-bit Windows sees its own architecture through
    // GetSystemInfo; the native one is what the edition text names.
    SYSTEM_INFO system;
    ZeroMemory(&system, sizeof(system));
    // Looked up at run time, so the program does not need the export in order to start; where it
    // is absent, GetSystemInfo answers instead.
    GetNativeSystemInfoFunction native = reinterpret_cast<GetNativeSystemInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
    if (native)
        native(&system);
    else
        GetSystemInfo(&system);
    facts->ProcessorArchitecture = system.wProcessorArchitecture;

    if (versionRead)
    {
        // GetProductInfo is asked with the version just read, so it is skipped when that read
        // failed. The local variable keeps the zeroed field untouched if the call fails.
        DWORD productType = 0;
        if (GetProductInfo(facts->Version.dwMajorVersion, facts->Version.dwMinorVersion, 0, 0, &productType))
            facts->ProductType = productType;
    }
    facts->ServerR2 = GetSystemMetrics(SM_SERVERR2);
    return versionRead;
}

bool FormatWindowsEditionName(const WindowsVersionFacts& facts, char* buffer)
{
    // Must come before the first Append, which looks for the end of the existing text, and before
    // the early return, which promises an empty buffer.
    buffer[0] = '\0';
    const OSVERSIONINFOEXA& v = facts.Version;
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion <= 4)
        return false;

    // The text grows from left to right: system name, edition, service pack, build, word size.
    // Version 10.0, build 19045, product type 48 on an AMD64 workstation gives "Microsoft Windows
    // 10 Pro (build 19045), 64-bit".
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    Append(buffer, "Microsoft ");
    if (v.dwMajorVersion == 10)
    {
        if (v.dwMinorVersion == 0)
        {
            // Windows 11 still reports version 10.0, so the build number has to tell the two
            // apart: 22631 gives "Windows 11 ", 19045 gives "Windows 10 ".
            if (workstation)
                Append(buffer, v.dwBuildNumber >= 22000 ? "Windows 11 " : "Windows 10 ");
            else
                Append(buffer, "Windows Server 2016 ");
        }
        AppendEdition(buffer, kWindows10Editions, facts.ProductType);
    }
    else if (v.dwMajorVersion == 6)
    {
        // The names end in a blank because the edition text follows directly. An unlisted minor
        // version adds no name, but the edition and build are still appended.
        switch (v.dwMinorVersion)
        {
        case 0:
            Append(buffer, workstation ? "Windows Vista " : "Windows Server 2008 ");
            break;
        case 1:
            Append(buffer, workstation ? "Windows 7 " : "Windows Server 2008 R2 ");
            break;
        case 2:
            Append(buffer, workstation ? "Windows 8 " : "Windows Server 2008 R2 ");
            break;
        case 3:
            Append(buffer, workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ");
            break;
        default:
            break;
        }
        AppendEdition(buffer, kWindows6Editions, facts.ProductType);
    }
    else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 2)
        AppendWindows2003(buffer, facts);
    else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1)
    {
        Append(buffer, "Windows XP ");
        // Home and Professional share version 5.1; the personal bit in the suite mask is what
        // separates them.
        Append(buffer, (v.wSuiteMask & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    }
    else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0)
    {
        Append(buffer, "Windows 2000 ");
        if (workstation)
            Append(buffer, "Professional");
        else if (v.wSuiteMask & VER_SUITE_DATACENTER)
            Append(buffer, "Datacenter Server");
        else if (v.wSuiteMask & VER_SUITE_ENTERPRISE)
            Append(buffer, "Advanced Server");
        else
            Append(buffer, "Server");
    }

    if (v.szCSDVersion[0] != '\0')
    {
        // The service-pack text is not guaranteed to be terminated.
        char servicePack[sizeof(v.szCSDVersion) + 1] = {};
        // The copy fills everything but the last byte, which stays zero from the initialiser, so
        // even a completely full field ends up terminated.
        std::memcpy(servicePack, v.szCSDVersion, sizeof(v.szCSDVersion));
        Append(buffer, " ");
        Append(buffer, servicePack);
    }
    // Room enough for any value: the fixed characters take 9 and an int at most 11, plus the
    // terminating zero.
    char build[32];
    std::snprintf(build, sizeof build, " (build %d)", static_cast<int>(v.dwBuildNumber));
    Append(buffer, build);
    // The word size is added from version 6 on. An architecture other than these two gets no
    // suffix.
    if (v.dwMajorVersion >= 6)
    {
        if (facts.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            Append(buffer, ", 64-bit");
        else if (facts.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            Append(buffer, ", 32-bit");
    }
    return true;
}

bool GetWindowsEditionName(char* buffer)
{
    // Emptied here too, because a failed read returns before FormatWindowsEditionName can do it.
    buffer[0] = '\0';
    WindowsVersionFacts facts;
    if (!ReadWindowsVersionFacts(&facts))
        return false;
    return FormatWindowsEditionName(facts, buffer);
}

std::string GetWindowsVersionString()
{
    // A failed version read and a system that is too old both come back as false and share the
    // fallback text below.
    char buffer[kEditionBufferSize];
    if (GetWindowsEditionName(buffer))
        return buffer;
    return "Unsupported Windows version";
}

// --- Processor -------------------------------------------------------------------

CpuidValues ReadCpuid()
{
    CpuidValues cpu;
    // Leaves that are skipped below must read as 0, which DescribeProcessor takes as "feature
    // absent".
    ZeroMemory(&cpu, sizeof(cpu));
    int r[4]; // EAX, EBX, ECX, EDX
    // Leaf 0 returns the highest standard leaf in EAX and the vendor name in the order EBX, EDX,
    // ECX. That is why r[3] is stored before r[2]: "Genu", "ineI", "ntel" then lie in memory as
    // readable text.
    __cpuid(r, 0);
    cpu.MaxStandardLeaf = static_cast<unsigned>(r[0]);
    cpu.Vendor[0] = static_cast<unsigned>(r[1]);
    cpu.Vendor[1] = static_cast<unsigned>(r[3]);
    cpu.Vendor[2] = static_cast<unsigned>(r[2]);
    if (cpu.MaxStandardLeaf >= 1)
    {
        __cpuid(r, 1);
        cpu.Leaf1Ecx = static_cast<unsigned>(r[2]);
        cpu.Leaf1Edx = static_cast<unsigned>(r[3]);
    }
    __cpuid(r, static_cast<int>(0x80000000u));
    // Held as unsigned because extended leaf numbers have the top bit set and would be negative as
    // int, which would confuse the limit checks.
    cpu.MaxExtendedLeaf = static_cast<unsigned>(r[0]);
    if (cpu.MaxExtendedLeaf >= 0x80000001u)
    {
        __cpuid(r, static_cast<int>(0x80000001u));
        cpu.Extended1Edx = static_cast<unsigned>(r[3]);
    }
    // The brand text is spread over three leaves of 16 bytes, 48 in total, so it is read when the
    // last of them exists. The registers are stored in sequence: ECX of the second leaf (leaf 1, i
    // 2) goes to Brand[6].
    if (cpu.MaxExtendedLeaf >= 0x80000004u)
        for (unsigned leaf = 0; leaf < 3; ++leaf)
        {
            __cpuid(r, static_cast<int>(0x80000002u + leaf));
            for (unsigned i = 0; i < 4; ++i)
                cpu.Brand[leaf * 4 + i] = static_cast<unsigned>(r[i]);
        }
    return cpu;
}

std::vector<std::string> DescribeProcessor(const CpuidValues& cpu)
{
    enum class Vendor
    {
        Amd,
        Intel,
        Other
    };
    // The twelve vendor bytes carry no terminator; the thirteenth byte, zero from the initialiser,
    // makes them a string for strcmp.
    char vendorText[13] = {};
    std::memcpy(vendorText, cpu.Vendor, 12);
    Vendor vendor = Vendor::Other;
    if (std::strcmp(vendorText, "AuthenticAMD") == 0)
        vendor = Vendor::Amd;
    else if (std::strcmp(vendorText, "GenuineIntel") == 0)
        vendor = Vendor::Intel;

    std::vector<std::string> lines;
    if (cpu.MaxExtendedLeaf >= 0x80000004u)
    {
        // One byte more than the brand's 48, so the text is terminated even when the processor
        // fills all of them.
        char brand[49] = {};
        std::memcpy(brand, cpu.Brand, 48);
        // Trailing blanks are removed so that the vendor in brackets follows directly; leading
        // blanks stay. The length check stops the loop on a brand made of blanks alone.
        size_t length = std::strlen(brand);
        while (length > 0 && brand[length - 1] == ' ')
            brand[--length] = '\0';
        lines.push_back(std::string("CPU: ") + brand + " (" + vendorText + ")\n");
    }
    else
        lines.push_back(std::string("CPU: ") + vendorText + "\n");

    std::string features;
    // The masked register converts to bool, so any set bit counts as present. The names bring
    // their own trailing blank: bits 0 and 23 of EDX together give "FPU MMX ".
    auto add = [&features](bool present, const char* name)
    {
        if (present)
            features += name;
    };
    // The registers of leaf 1 count when the processor reports that leaf, whatever values the
    // structure holds in them.
    if (cpu.MaxStandardLeaf >= 1)
    {
        const unsigned edx = cpu.Leaf1Edx;
        const unsigned ecx = cpu.Leaf1Ecx;
        add(edx & (1u << 0), "FPU ");
        add(edx & (1u << 23), "MMX ");
        add(edx & (1u << 25), "SSE ");
        add(edx & (1u << 26), "SSE2 ");
        add(ecx & (1u << 0), "SSE3 ");
        // These two bits are reported for Intel alone, so their absence from another vendor's line
        // does not show that the processor lacks the feature.
        if (vendor == Vendor::Intel)
        {
            add(ecx & (1u << 9), "SSSE3 ");
            add(ecx & (1u << 7), "EST ");
        }
        add(edx & (1u << 28), "HTT ");
    }
    // Needs both the vendor and the extended leaf. The masks are built from 1u because bit 31
    // would not fit a signed int.
    if (vendor == Vendor::Amd && cpu.MaxExtendedLeaf >= 0x80000001u)
    {
        const unsigned edx = cpu.Extended1Edx;
        add(edx & (1u << 31), "3DNow! ");
        add(edx & (1u << 30), "Ex3DNow! ");
        add(edx & (1u << 22), "MmxExt ");
    }
    if (!features.empty())
        lines.push_back(" features: " + features + "\n");
    return lines;
}

// --- Clock rates ------------------------------------------------------------------

std::vector<std::string> DescribeClockRates(LONG status, const ProcessorPowerInformation* processors, unsigned count,
                                            int (*measureMhz)())
{
    std::vector<std::string> lines;
    char line[128];
    // Status 0 means success. The array is read in this branch alone, since after a failure its
    // entries may never have been filled in. A count of 0 gives an empty list.
    if (status == 0)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            std::snprintf(line, sizeof line, " core %i frequency: current %u Mhz, maximum %u Mhz\n",
                          static_cast<int>(i), static_cast<unsigned>(processors[i].CurrentMhz),
                          static_cast<unsigned>(processors[i].MaxMhz));
            lines.push_back(line);
        }
        return lines;
    }
    const int mhz = measureMhz();
    // The status is an NTSTATUS, whose failures are negative as LONG; the cast prints them in the
    // usual hexadecimal form, so -1073741790 appears as c0000022.
    std::snprintf(line, sizeof line, "CallNtPowerInformation call failed (error: %x).\n",
                  static_cast<unsigned>(status));
    lines.push_back(line);
    std::snprintf(line, sizeof line, "CPU ~ %i Mhz.\n", mhz);
    lines.push_back(line);
    return lines;
}
} // namespace SystemInfo

// --- The system lines --------------------------------------------------------------

namespace
{
void LogLines(const std::vector<std::string>& lines)
{
    // The text goes through "%s" because it contains strings read from the processor; a percent
    // sign in them must not act as a format.
    for (const std::string& line : lines)
        LogPrintf(g_Log, "%s", line.c_str());
}

void LogClockRates()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // This count sizes the array, the byte size given to the system and the loop in
    // DescribeClockRates, so the three have to stay in step.
    const unsigned count = system.dwNumberOfProcessors;
    // Without memory the clock lines are left out and the rest of the log goes on, instead of an
    // exception ending it.
    SystemInfo::ProcessorPowerInformation* processors = new (std::nothrow) SystemInfo::ProcessorPowerInformation[count];
    if (!processors)
        return;
    const ULONG size = static_cast<ULONG>(count * sizeof(SystemInfo::ProcessorPowerInformation));
    const LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, processors, size);
    // MeasureCpuMhz is handed over uncalled, so a measurement happens only if the system gave no
    // answer. The lines are strings of their own, so the array can be freed afterwards.
    LogLines(SystemInfo::DescribeClockRates(status, processors, count, MeasureCpuMhz));
    delete[] processors;
}
} // namespace

void LogSystemInfo()
{
    SYSTEMTIME now;
    GetAppLocalTime(&now);
    // The order is day, month, year, then the weekday as a number with Sunday as 00. The width of
    // two is a minimum, so the year keeps its four digits.
    LogPrintf(g_Log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
              now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);

    LogLines(SystemInfo::DescribeProcessor(SystemInfo::ReadCpuid()));
    LogClockRates();
    LogPrintf(g_Log, "%s\n", SystemInfo::GetWindowsVersionString().c_str());
    LogPrintf(g_Log, "User has administrative rights: %s\n", IsUserAdmin() ? "yes" : "no");

    // A query that fails leaves its line out of the log, so a missing line differs from a "no".
    // The same holds for the timeout below, which Windows gives in seconds.
    BOOL active = FALSE;
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        LogPrintf(g_Log, "Screensaver active: %s\n", active ? "yes" : "no");
    int timeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        LogPrintf(g_Log, "Screensaver timeout: %i\n", timeout);
}
