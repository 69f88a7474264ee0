// The start-up description of the machine: the Windows text and the
// processor lines built from given version data and CPUID values, what Wine
// itself reports through the whole log, the adapter lines, the 68 capability
// lines and the format lists.
#include <windows.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "D3DApplication/SystemInfo.h"
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Utils/SystemQueries.h"
#include "Engine/Utils/Timer.h"
#include "support/D3DTestDevice.h"
#include "support/Direct3DWrapper.h"
#include "support/LogCapture.h"

using SystemInfo::CpuidValues;
using SystemInfo::ProcessorPowerInformation;
using SystemInfo::WindowsVersionFacts;

namespace
{
// The lines logged since the mark, without time stamps or line breaks.
std::vector<std::string> LogLines(const LogCapture& log)
{
    std::vector<std::string> lines;
    const std::string text = log.Messages();
    // A piece counts as a line only when a line feed ends it: "a\nb\n" gives "a" and "b", while
    // text after the last line feed is dropped and an empty log gives no lines.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// --- Windows versions ------------------------------------------------------------

WindowsVersionFacts Version(DWORD major, DWORD minor, DWORD build, BYTE productType, WORD architecture,
                            DWORD edition = 0, const char* servicePack = "", WORD suite = 0, int serverR2 = 0)
{
    WindowsVersionFacts facts;
    // Zeroing comes first because later steps rely on it: the service pack copy needs a zero after
    // its text, and fields that are not set below must compare the same in every run.
    ZeroMemory(&facts, sizeof(facts));
    facts.Version.dwOSVersionInfoSize = sizeof(facts.Version);
    facts.Version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    facts.Version.dwMajorVersion = major;
    facts.Version.dwMinorVersion = minor;
    facts.Version.dwBuildNumber = build;
    facts.Version.wProductType = productType;
    facts.Version.wSuiteMask = suite;
    // Copies at most one character less than the field holds, so the last byte keeps its zero from
    // above and the text stays terminated however long the argument is.
    std::strncpy(facts.Version.szCSDVersion, servicePack, sizeof(facts.Version.szCSDVersion) - 1);
    facts.ProcessorArchitecture = architecture;
    facts.ProductType = edition;
    facts.ServerR2 = serverR2;
    return facts;
}

// Short names for the Windows constants, so that each row of the table below stays readable.
const BYTE kWorkstation = VER_NT_WORKSTATION;
const BYTE kServer = VER_NT_SERVER;
const WORD kX64 = PROCESSOR_ARCHITECTURE_AMD64;
const WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
const WORD kItanium = PROCESSOR_ARCHITECTURE_IA64;

std::string EditionText(const WindowsVersionFacts& facts, bool* ok)
{
    char buffer[256];
    // With no zero left in the buffer, the end of the text has to come from the formatter. This
    // holds for refused systems too, where the caller expects an empty string and not leftover
    // characters.
    std::memset(buffer, '#', sizeof buffer);
    *ok = SystemInfo::FormatWindowsEditionName(facts, buffer);
    return buffer;
}

// --- Processors ---------------------------------------------------------------------

CpuidValues Cpu(const char* vendor, unsigned maxStandard, unsigned ecx, unsigned edx, unsigned maxExtended,
                unsigned extendedEdx, const char* brand = "")
{
    CpuidValues cpu;
    // Unset registers stay zero, and a brand shorter than its field is followed by zeros, which
    // end it.
    ZeroMemory(&cpu, sizeof(cpu));
    cpu.MaxStandardLeaf = maxStandard;
    // Takes exactly 12 characters and no terminator, as CPUID delivers a vendor in three
    // registers. The argument must therefore be at least 12 characters long, as "GenuineIntel" is.
    std::memcpy(cpu.Vendor, vendor, 12);
    cpu.Leaf1Ecx = ecx;
    cpu.Leaf1Edx = edx;
    cpu.MaxExtendedLeaf = maxExtended;
    cpu.Extended1Edx = extendedEdx;
    // A brand is cut at 48 characters, the size CPUID delivers. One of exactly 48, such as Padded
    // returns, is copied without a terminating zero.
    std::memcpy(cpu.Brand, brand, std::min<size_t>(std::strlen(brand), 48));
    return cpu;
}

// A 48-character brand as processors deliver it, padded with blanks.
std::string Padded(const std::string& brand)
{
    // The brand may have at most 48 characters, because the unsigned subtraction would wrap for a
    // longer one. "AMD Athlon(tm) 64 Processor" has 27 and gets 21 blanks.
    return brand + std::string(48 - brand.size(), ' ');
}

// Sets every feature bit of a register at once, so a feature that is absent from the expected line
// was left out because of the vendor or the highest leaf, not because its bit was clear.
const unsigned kAllBits = 0xFFFFFFFFu;

// --- Wine's own answers ----------------------------------------------------------------

std::string ProcessorRegistryValue(const char* name)
{
    // An absent key, an absent value, a value that does not fit and a value that is not a string
    // all end in an empty string, which the caller takes as "nothing to compare with".
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return std::string();
    char value[256] = {};
    // One byte is held back from the query, because a registry string may be stored without its
    // terminator. The zeroed array then still ends the text.
    DWORD size = sizeof(value) - 1;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? value : std::string();
}

bool Has(const std::string& text, const std::string& part)
{
    // Plain substring search, so callers put blanks around a feature name: " SSE " is not found in
    // " SSE2 ", whereas "SSE" would be.
    return text.find(part) != std::string::npos;
}

// Passed as the clock measurement where the power information is available. The failure it records
// is not fatal, so it still has to return a number and the remaining checks go on.
int NeverMeasured()
{
    ADD_FAILURE() << "the clock was measured although the system answered";
    return 0;
}

// Counts the calls of Measured1234. It is shared by the whole program, so a test sets it to zero
// before use.
int g_Measured = 0;
int Measured1234()
{
    ++g_Measured;
    return 1234;
}
} // namespace

// --- Windows text ---------------------------------------------------------------------

TEST(WindowsEditionTest, TextFromVersionData)
{
    // Each row gives version, build, product type, architecture, edition number, service pack,
    // suite bits and R2 flag. The rows pin down which table and which order of tests applies:
    // edition 48 reads "Pro" for version 10.0 but "Professional" for 6.3, and build 21999 is still
    // Windows 10 while 22000 is Windows 11. An edition number in no table leaves an empty name,
    // with the blanks on both sides of it kept.
    const struct
    {
        const char* name;
        WindowsVersionFacts facts;
        const char* expected;
    } cases[] = {
        {"Windows 11 Pro", Version(10, 0, 22621, kWorkstation, kX64, 48),
         "Microsoft Windows 11 Pro (build 22621), 64-bit"},
        {"Windows 10 Home on x86", Version(10, 0, 19045, kWorkstation, kX86, 101),
         "Microsoft Windows 10 Home (build 19045), 32-bit"},
        {"last Windows 10 build, type 130 as it is spelt", Version(10, 0, 21999, kWorkstation, kX64, 130),
         "Microsoft Windows 10 nterprise 2015 LTSB N Evaluation (build 21999), 64-bit"},
        {"first Windows 11 build", Version(10, 0, 22000, kWorkstation, kX64, 121),
         "Microsoft Windows 11 Education (build 22000), 64-bit"},
        {"server 2016, edition with a trailing blank", Version(10, 0, 14393, kServer, kX64, 72),
         "Microsoft Windows Server 2016 Enterprise Evaluation  (build 14393), 64-bit"},
        {"edition in no table, other architecture", Version(10, 0, 19045, kWorkstation, kItanium, 28),
         "Microsoft Windows 10  (build 19045)"},
        {"Windows 6 table does not apply to 10", Version(10, 0, 19045, kWorkstation, kX64, 1),
         "Microsoft Windows 10  (build 19045), 64-bit"},
        {"Windows 7 with a service pack, type in no table",
         Version(6, 1, 7601, kWorkstation, kX64, 28, "Service Pack 1"),
         "Microsoft Windows 7  Service Pack 1 (build 7601), 64-bit"},
        {"Vista Ultimate on x86", Version(6, 0, 6002, kWorkstation, kX86, 1, "Service Pack 2"),
         "Microsoft Windows Vista Ultimate Edition Service Pack 2 (build 6002), 32-bit"},
        {"server 2008 R2, type 10", Version(6, 1, 7600, kServer, kX64, 10),
         "Microsoft Windows Server 2008 R2 Enterprise Edition (build 7600), 64-bit"},
        {"Windows 8 server keeps the 2008 R2 name", Version(6, 2, 9200, kServer, kX64, 7),
         "Microsoft Windows Server 2008 R2 Standard Edition (build 9200), 64-bit"},
        {"Windows 8.1 Professional", Version(6, 3, 9600, kWorkstation, kX64, 48),
         "Microsoft Windows 8.1 Professional (build 9600), 64-bit"},
        {"Windows 10 table does not apply to 6", Version(6, 3, 9600, kWorkstation, kX64, 101),
         "Microsoft Windows 8.1  (build 9600), 64-bit"},
        {"XP x64: no bitness before version 6", Version(5, 2, 3790, kWorkstation, kX64, 0, "Service Pack 2"),
         "Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790)"},
        {"server 2003 R2 enterprise", Version(5, 2, 3790, kServer, kX86, 0, "", VER_SUITE_ENTERPRISE, 1),
         "Microsoft Windows Server 2003 R2, Enterprise Edition (build 3790)"},
        {"compute cluster comes before datacenter",
         Version(5, 2, 3790, kServer, kX86, 0, "", VER_SUITE_COMPUTE_SERVER | VER_SUITE_DATACENTER),
         "Microsoft Windows Server 2003, Compute Cluster Edition (build 3790)"},
        {"web edition", Version(5, 2, 3790, kServer, kX86, 0, "", VER_SUITE_BLADE),
         "Microsoft Windows Server 2003, Web Edition (build 3790)"},
        {"x64 datacenter", Version(5, 2, 3790, kServer, kX64, 0, "", VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE),
         "Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)"},
        {"x64 standard", Version(5, 2, 3790, kServer, kX64),
         "Microsoft Windows Server 2003, Standard x64 Edition (build 3790)"},
        {"Itanium enterprise", Version(5, 2, 3790, kServer, kItanium, 0, "", VER_SUITE_ENTERPRISE),
         "Microsoft Windows Server 2003, Enterprise Edition for Itanium-based Systems (build 3790)"},
        {"Itanium without a suite has no edition", Version(5, 2, 3790, kServer, kItanium),
         "Microsoft Windows Server 2003,  (build 3790)"},
        {"storage server", Version(5, 2, 3790, kServer, kX86, 0, "", VER_SUITE_STORAGE_SERVER),
         "Microsoft Windows Storage Server 2003Standard Edition (build 3790)"},
        {"home server", Version(5, 2, 3790, kServer, kX86, 0, "", VER_SUITE_WH_SERVER),
         "Microsoft Windows Home ServerStandard Edition (build 3790)"},
        {"XP Home", Version(5, 1, 2600, kWorkstation, kX86, 0, "Service Pack 3", VER_SUITE_PERSONAL),
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {"XP Professional", Version(5, 1, 2600, kWorkstation, kX86), "Microsoft Windows XP Professional (build 2600)"},
        {"2000 Professional", Version(5, 0, 2195, kWorkstation, kX86),
         "Microsoft Windows 2000 Professional (build 2195)"},
        {"2000 Datacenter", Version(5, 0, 2195, kServer, kX86, 0, "", VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE),
         "Microsoft Windows 2000 Datacenter Server (build 2195)"},
        {"2000 Advanced", Version(5, 0, 2195, kServer, kX86, 0, "", VER_SUITE_ENTERPRISE),
         "Microsoft Windows 2000 Advanced Server (build 2195)"},
        {"2000 Server", Version(5, 0, 2195, kServer, kX86), "Microsoft Windows 2000 Server (build 2195)"},
    };
    for (const auto& c : cases)
    {
        // Adds the row's name to a failure message, since all rows fail at the same source line.
        SCOPED_TRACE(c.name);
        // Starts with the opposite of the expected result, so the check below passes only when the
        // call has set it.
        bool ok = false;
        EXPECT_EQ(EditionText(c.facts, &ok), c.expected);
        EXPECT_TRUE(ok);
    }
}

TEST(WindowsEditionTest, OlderOrOtherSystemsHaveNoText)
{
    // The two systems are refused for different reasons: the first for its major version 4, the
    // second for its platform alone.
    WindowsVersionFacts nt4 = Version(4, 0, 1381, kWorkstation, kX86);
    WindowsVersionFacts windows98 = Version(10, 0, 22621, kWorkstation, kX64, 48);
    // Without this change the same facts give "Microsoft Windows 11 Pro (build 22621), 64-bit", so
    // the platform number is the only thing that can turn the result into a refusal.
    windows98.Version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    for (const WindowsVersionFacts& facts : {nt4, windows98})
    {
        bool ok = true;
        EXPECT_EQ(EditionText(facts, &ok), "");
        EXPECT_FALSE(ok);
    }
}

TEST(WindowsEditionTest, ServicePackFillingItsWholeFieldIsReadNoFurther)
{
    WindowsVersionFacts facts = Version(6, 1, 7601, kWorkstation, kX64, 1);
    // Overwrites the terminator as well, so the field holds 128 characters and no zero. The whole
    // text is then 37 + 128 + 21 = 186 characters, which fits the 256 bytes of the buffer in
    // EditionText.
    std::memset(facts.Version.szCSDVersion, 'x', sizeof(facts.Version.szCSDVersion));
    bool ok = false;
    EXPECT_EQ(EditionText(facts, &ok), "Microsoft Windows 7 Ultimate Edition " +
                                           std::string(sizeof(facts.Version.szCSDVersion), 'x') +
                                           " (build 7601), 64-bit");
}

// Wine (seen with a probe) reports version 6.1, build 7601, "Service Pack 1"
// and product type 28 on x64.
TEST(WindowsEditionTest, WhatTheSystemReports)
{
    OSVERSIONINFOEXA version = {};
    // GetVersionExA reads this size to learn which of its two structures it was given. It must be
    // set before the call, and the size of the longer one asks for the service pack, suite and
    // product type fields too.
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)));
#pragma GCC diagnostic pop
    // Stays 0 if GetProductInfo fails, which differs from 28 and so leads to the skip below.
    DWORD productType = 0;
    GetProductInfo(version.dwMajorVersion, version.dwMinorVersion, 0, 0, &productType);
    // The expected text below is fixed, so it can be compared only on a system that reports
    // exactly these values. Elsewhere the test is skipped with the values found instead of
    // failing.
    if (version.dwMajorVersion != 6 || version.dwMinorVersion != 1 || version.dwBuildNumber != 7601 ||
        std::strcmp(version.szCSDVersion, "Service Pack 1") != 0 || productType != 28)
        GTEST_SKIP() << "the system is not the Windows 7 SP1 (type 28) that Wine reports: " << version.dwMajorVersion
                     << "." << version.dwMinorVersion << "." << version.dwBuildNumber << " '" << version.szCSDVersion
                     << "' type " << productType;

    // Edition 28 is in no table for version 6, hence the two blanks after "7", as in the row with
    // the same values in the table test.
    EXPECT_EQ(SystemInfo::GetWindowsVersionString(), "Microsoft Windows 7  Service Pack 1 (build 7601), 64-bit");
    char buffer[256];
    EXPECT_TRUE(SystemInfo::GetWindowsEditionName(buffer));
}

// --- Processor lines -------------------------------------------------------------------

TEST(ProcessorLinesTest, LinesFromCpuidValues)
{
    // The arguments of Cpu are vendor, highest standard leaf, leaf 1 ECX and EDX, highest extended
    // leaf, extended EDX and brand. The highest leaves decide what may be read: the brand needs
    // 0x80000004 and the AMD extensions need 0x80000001. In the third row EDX bits 0 and 23 give
    // FPU and MMX, extended bit 31 gives 3DNow!, and the vendor stands alone because the brand
    // leaves are not reached.
    const struct
    {
        const char* name;
        CpuidValues cpu;
        std::vector<std::string> expected;
    } cases[] = {
        {"Intel with a padded brand: no AMD extensions",
         Cpu("GenuineIntel", 1, kAllBits, kAllBits, 0x80000008u, kAllBits,
             Padded("Intel(R) Core(TM) i7 CPU         920  @ 2.67GHz").c_str()),
         {"CPU: Intel(R) Core(TM) i7 CPU         920  @ 2.67GHz (GenuineIntel)\n",
          " features: FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT \n"}},
        {"AMD: no SSSE3 or EST",
         Cpu("AuthenticAMD", 13, kAllBits, kAllBits, 0x80000004u, kAllBits,
             Padded("AMD Athlon(tm) 64 Processor").c_str()),
         {"CPU: AMD Athlon(tm) 64 Processor (AuthenticAMD)\n",
          " features: FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt \n"}},
        {"no brand leaves: the vendor alone",
         Cpu("AuthenticAMD", 1, 0, (1u << 0) | (1u << 23), 0x80000001u, 1u << 31),
         {"CPU: AuthenticAMD\n", " features: FPU MMX 3DNow! \n"}},
        {"no extended leaf 1: no AMD extensions",
         Cpu("AuthenticAMD", 1, 0, 1u << 0, 0x80000000u, kAllBits),
         {"CPU: AuthenticAMD\n", " features: FPU \n"}},
        {"other vendor: neither vendor's extras",
         Cpu("CentaurHauls", 1, kAllBits, kAllBits, 0x80000004u, kAllBits, "VIA Nano"),
         {"CPU: VIA Nano (CentaurHauls)\n", " features: FPU MMX SSE SSE2 SSE3 HTT \n"}},
        {"no standard leaf 1 and no features: no features line",
         Cpu("GenuineIntel", 0, kAllBits, kAllBits, 0x80000004u, 0, Padded("   Leading blanks stay").c_str()),
         {"CPU:    Leading blanks stay (GenuineIntel)\n"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Compares the complete list, including the line breaks and the blank after the last
        // feature. Blanks at the end of a brand are expected to be gone, those at its start to
        // remain, and a processor without features to have no second line.
        EXPECT_EQ(SystemInfo::DescribeProcessor(c.cpu), c.expected);
    }
}

TEST(ProcessorLinesTest, EachFeatureFromItsOwnBit)
{
    // Tells which argument of Cpu receives the single bit of a row. The number also appears in the
    // trace text: 0 for Ecx, 1 for Edx, 2 for ExtendedEdx.
    enum Register
    {
        Ecx,
        Edx,
        ExtendedEdx
    };
    // Rows with a feature name check that the bit is read from the right register. Rows with an
    // empty name check that the same bit is ignored for the other vendor.
    const struct
    {
        const char* vendor;
        Register reg;
        unsigned bit;
        const char* feature; // "" when that vendor does not list it
    } cases[] = {
        {"GenuineIntel", Edx, 0, "FPU "},
        {"GenuineIntel", Edx, 23, "MMX "},
        {"GenuineIntel", Edx, 25, "SSE "},
        {"GenuineIntel", Edx, 26, "SSE2 "},
        {"GenuineIntel", Ecx, 0, "SSE3 "},
        {"GenuineIntel", Ecx, 9, "SSSE3 "},
        {"GenuineIntel", Ecx, 7, "EST "},
        {"GenuineIntel", Edx, 28, "HTT "},
        {"AuthenticAMD", ExtendedEdx, 31, "3DNow! "},
        {"AuthenticAMD", ExtendedEdx, 30, "Ex3DNow! "},
        {"AuthenticAMD", ExtendedEdx, 22, "MmxExt "},
        {"AuthenticAMD", Ecx, 9, ""},
        {"AuthenticAMD", Ecx, 7, ""},
        {"GenuineIntel", ExtendedEdx, 31, ""},
        {"GenuineIntel", ExtendedEdx, 30, ""},
        {"GenuineIntel", ExtendedEdx, 22, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.vendor) + " bit " + std::to_string(c.bit) + " of register " + std::to_string(c.reg));
        // One bit is set and everything else is zero, so no other feature can hide a wrong bit
        // number. Edx with bit 26, for instance, becomes 0x04000000 and must give " features: SSE2
        // \n" and nothing more.
        const unsigned bit = 1u << c.bit;
        // The highest extended leaf 0x80000001 lets the extended register count but stops short of
        // the brand leaves, so the first line is always the vendor alone.
        const CpuidValues cpu = Cpu(c.vendor, 1, c.reg == Ecx ? bit : 0, c.reg == Edx ? bit : 0, 0x80000001u,
                                    c.reg == ExtendedEdx ? bit : 0);
        std::vector<std::string> expected = {std::string("CPU: ") + c.vendor + "\n"};
        // For a feature the vendor does not list, the features line must be missing altogether,
        // not merely empty.
        if (*c.feature)
            expected.push_back(std::string(" features: ") + c.feature + "\n");
        EXPECT_EQ(SystemInfo::DescribeProcessor(cpu), expected);
    }
}

// --- Clock rates ---------------------------------------------------------------------------

TEST(ClockRateLinesTest, OneLinePerProcessorOrTheMeasuredRate)
{
    // The second number of each entry is the maximum rate and the third the current one. They
    // differ within and between the entries, so a swapped member or a wrong index changes the
    // text.
    const ProcessorPowerInformation processors[] = {{0, 3600, 2200, 3600, 2, 0}, {1, 3700, 800, 3700, 2, 1}};
    EXPECT_EQ(SystemInfo::DescribeClockRates(0, processors, 2, NeverMeasured),
              (std::vector<std::string>{" core 0 frequency: current 2200 Mhz, maximum 3600 Mhz\n",
                                        " core 1 frequency: current 800 Mhz, maximum 3700 Mhz\n"}));

    // The counter is global, so a repeated run of this test in one process would otherwise start
    // at 1.
    g_Measured = 0;
    // A status other than 0 means the entries must not be used, although valid ones are passed
    // here. The status is printed in hexadecimal, and the rate then comes from the callback.
    EXPECT_EQ(
        SystemInfo::DescribeClockRates(static_cast<LONG>(0xC0000022u), processors, 2, Measured1234),
        (std::vector<std::string>{"CallNtPowerInformation call failed (error: c0000022).\n", "CPU ~ 1234 Mhz.\n"}));
    // One call in all, not one for each of the two processors.
    EXPECT_EQ(g_Measured, 1);
}

// --- The whole system block, as the running system answers ---------------------------------

class SystemLogTest : public testing::Test
{
protected:
    // The log's date comes from the application clock, which testing mode
    // fixes to 2022-08-01 (a Monday) 01:35:25.
    static void SetUpTestSuite() { SetTestingMode(); }
};

TEST_F(SystemLogTest, LinesInOrderFromWhatTheSystemAnswers)
{
    // Must exist before the logging call, because LogLines reads only what was logged after the
    // capture's mark.
    LogCapture log;
    LogSystemInfo();
    const std::vector<std::string> lines = LogLines(log);
    // Six is the smallest possible block: date, processor, features, at least one clock line,
    // Windows version and administrator rights. Stopping here keeps the first indices below inside
    // the list.
    ASSERT_GE(lines.size(), 6u) << log.Text();
    // Index of the next line to check. Each block below moves it past the lines it has consumed,
    // because the number of clock lines varies with the machine.
    size_t at = 0;

    EXPECT_TRUE(std::regex_match(lines[at], std::regex(R"(Local date/time: 01\.08\.2022 01 01:35:2\d)"))) << lines[at];
    ++at;

    // Wine writes the processor's brand (without its padding) and vendor into
    // the registry from CPUID itself.
    const std::string brand = ProcessorRegistryValue("ProcessorNameString");
    const std::string vendor = ProcessorRegistryValue("VendorIdentifier");
    // With either value missing there is no exact text to expect, so only the start of the line is
    // checked.
    if (!brand.empty() && !vendor.empty())
        EXPECT_EQ(lines[at], "CPU: " + brand + " (" + vendor + ")");
    else
        EXPECT_EQ(lines[at].rfind("CPU: ", 0), 0u) << lines[at];
    // Holds in both cases above: the padding of a 48-character brand must not reach the log.
    EXPECT_NE(lines[at].back(), ' ');
    ++at;

    ASSERT_EQ(lines[at].rfind(" features: ", 0), 0u) << log.Text();
    const std::string& features = lines[at];
    // Windows' own answer for the same processor is the reference. The blanks on both sides keep "
    // SSE " from matching SSE2, and the blank after the last feature lets that one be found too.
    EXPECT_EQ(Has(features, " MMX "), IsProcessorFeaturePresent(PF_MMX_INSTRUCTIONS_AVAILABLE) != FALSE) << features;
    EXPECT_EQ(Has(features, " SSE "), IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != FALSE) << features;
    EXPECT_EQ(Has(features, " SSE2 "), IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE)
        << features;
    EXPECT_EQ(Has(features, " SSE3 "), IsProcessorFeaturePresent(PF_SSE3_INSTRUCTIONS_AVAILABLE) != FALSE) << features;
    ++at;

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // One entry for each processor, since ProcessorInformation fills an array of that length and
    // fails if the buffer is smaller.
    std::vector<ProcessorPowerInformation> processors(system.dwNumberOfProcessors);
    // Asks the system the same question as the log does. The status decides which of the two forms
    // of clock lines to expect, so the test holds whether or not the call is supported.
    const LONG status =
        CallNtPowerInformation(ProcessorInformation, nullptr, 0, processors.data(),
                               static_cast<ULONG>(processors.size() * sizeof(ProcessorPowerInformation)));
    if (status == 0)
    {
        for (DWORD i = 0; i < system.dwNumberOfProcessors; ++i, ++at)
        {
            ASSERT_LT(at, lines.size()) << log.Text();
            // The current rate may move between two questions; the maximum does not.
            const std::regex core(" core " + std::to_string(i) + " frequency: current \\d+ Mhz, maximum " +
                                  std::to_string(processors[i].MaxMhz) + " Mhz");
            EXPECT_TRUE(std::regex_match(lines[at], core)) << lines[at];
        }
    }
    else
    {
        // The failure form takes two lines, so both must exist before they are read.
        ASSERT_LT(at + 1, lines.size()) << log.Text();
        char failed[96];
        std::snprintf(failed, sizeof failed, "CallNtPowerInformation call failed (error: %x).",
                      static_cast<unsigned>(status));
        EXPECT_EQ(lines[at++], failed);
        // The measured rate cannot be known beforehand, so any whole number is accepted, a
        // negative one included.
        EXPECT_TRUE(std::regex_match(lines[at++], std::regex(R"(CPU ~ -?\d+ Mhz\.)")));
    }

    BOOL active = FALSE;
    int timeout = 0;
    // Built in the order of the log. The two screensaver lines are expected only if the system
    // answers the query, so the tail has two to four entries.
    std::vector<std::string> expectedTail = {
        SystemInfo::GetWindowsVersionString(),
        std::string("User has administrative rights: ") + (IsUserAdmin() ? "yes" : "no"),
    };
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        expectedTail.push_back(std::string("Screensaver active: ") + (active ? "yes" : "no"));
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        expectedTail.push_back("Screensaver timeout: " + std::to_string(timeout));
    // An index beyond the end would make the iterator range below invalid.
    ASSERT_LE(at, lines.size());
    // Comparing everything that is left also catches a surplus line at the end of the block.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(at), lines.end()), expectedTail) << log.Text();
}

// --- Adapter and device -------------------------------------------------------------------

TEST(AdapterInfoTest, IdentifierLines)
{
    CD3DApplication app("");
    // This is 269484031 bytes, one short of 257 MB, so rounding up or to nearest would print 257MB
    // instead of 256MB.
    app.m_dwVideoMemory = 256u * 1048576u + 1048575u; // shown truncated to whole megabytes
    D3DADAPTER_IDENTIFIER9 id = {};
    std::strcpy(id.Description, "Test Adapter 9000");
    std::strcpy(id.Driver, "testdrv.dll");
    // The identifier numbers are logged in decimal with the hexadecimal form in brackets: 0x10DE
    // becomes 4318(10de).
    id.VendorId = 0x10DE;
    id.DeviceId = 0x1C82;
    // Above 2147483647, so printing it as a signed number would give a negative value instead of
    // 2882343476.
    id.SubSysId = 0xABCD1234;
    id.Revision = 0xA1;
    id.WHQLLevel = 20230101;
    // Each half of the driver version packs two 16-bit numbers. The four values differ, so
    // exchanged halves show in the product, version and build lines.
    id.DriverVersion.HighPart = static_cast<LONG>((31u << 16) | 27u); // product 31, version 27
    id.DriverVersion.LowPart = (21u << 16) | 4567u;                   // .21, build 4567

    LogCapture log;
    app.LogAdapterInfo(id);
    EXPECT_EQ(LogLines(log), (std::vector<std::string>{
                                 "Adapter description: Test Adapter 9000",
                                 "Free video memory: 256MB",
                                 "Chipset VendorId: 4318(10de)",
                                 "Chipset DeviceId: 7298(1c82)",
                                 "Chipset SubSysId: 2882343476(abcd1234)",
                                 "Chipset Revision: 161(a1)",
                                 "Driver description: testdrv.dll",
                                 "Driver WHQLLevel: 20230101",
                                 "Product ID: 31",
                                 "Version: 27.21",
                                 "Build: 4567",
                             }));
}

// Every member holds a value of its own (1000 plus its position in the
// structure), so a line that prints the wrong member shows.
TEST(DeviceCapsTest, SixtyEightLinesInStructureOrder)
{
    D3DCAPS9 caps;
    DWORD words[sizeof(D3DCAPS9) / sizeof(DWORD)];
    static_assert(sizeof(words) == sizeof(caps), "D3DCAPS9 is made of 4-byte members");
    // Word 0 holds 1000, and Caps, the third member, gets 1002. Numbers missing from the expected
    // list, such as 1005 for PresentationIntervals, belong to members without a line.
    for (DWORD i = 0; i < sizeof(words) / sizeof(DWORD); ++i)
        words[i] = 1000 + i;
    // Copying the bytes fills the structure without reading one type through a pointer to another.
    std::memcpy(&caps, words, sizeof(caps));
    caps.Caps2 = 0xFFFFFFFFu;
    // The floating-point members need real values: the bit pattern of a number near 1000 is a tiny
    // fraction that prints as 0.000000, so mixed-up members would look alike. These values are
    // exact in binary and print without rounding.
    caps.MaxVertexW = 16777216.0f;
    caps.GuardBandLeft = -1.5f;
    caps.GuardBandTop = -2.25f;
    caps.GuardBandRight = 3.5f;
    caps.GuardBandBottom = 4.75f;
    caps.ExtentsAdjust = 0.5f;
    caps.MaxPointSize = 64.0f;
    caps.PixelShader1xMaxValue = 8.0f;
    caps.MaxNpatchTessellationLevel = 9.0f;
    // The versions are packed numbers that the log splits into major and minor. 3.1 and 1.4 differ
    // in both parts, so an exchange of the two shaders or of the parts is visible.
    caps.VertexShaderVersion = D3DVS_VERSION(3, 1);
    caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    // NumTemps is a signed member; printed as unsigned it would read 4294967291.
    caps.PS20Caps.NumTemps = -5;

    LogCapture log;
    LogDeviceCaps(caps);
    const std::vector<std::string> expected = {
        "Caps = 1002",
        "Caps2 = 4294967295",
        "Caps3 = 1004",
        "CursorCaps = 1006",
        "DevCaps = 1007",
        "PrimitiveMiscCaps = 1008",
        "RasterCaps = 1009",
        "ZCmpCaps = 1010",
        "SrcBlendCaps = 1011",
        "DestBlendCaps = 1012",
        "AlphaCmpCaps = 1013",
        "ShadeCaps = 1014",
        "TextureCaps = 1015",
        "TextureFilterCaps = 1016",
        "CubeTextureFilterCaps = 1017",
        "VolumeTextureFilterCaps = 1018",
        "TextureAddressCaps = 1019",
        "VolumeTextureAddressCaps = 1020",
        "LineCaps = 1021",
        "MaxTextureWidth = 1022",
        "MaxTextureHeight = 1023",
        "MaxVolumeExtent = 1024",
        "MaxTextureRepeat = 1025",
        "MaxTextureAspectRatio = 1026",
        "MaxAnisotropy = 1027",
        "MaxVertexW = 16777216.000000",
        "GuardBand Left,Top,Right,Botton = -1.500000,-2.250000,3.500000,4.750000",
        "ExtentsAdjust = 0.500000",
        "StencilCaps = 1034",
        "FVFCaps = 1035",
        "TextureOpCaps = 1036",
        "MaxTextureBlendStages = 1037",
        "MaxSimultaneousTextures = 1038",
        "VertexProcessingCaps = 1039",
        "MaxActiveLights = 1040",
        "MaxUserClipPlanes = 1041",
        "MaxVertexBlendMatrices = 1042",
        "MaxVertexBlendMatrixIndex = 1043",
        "MaxPointSize = 64.000000",
        "MaxPrimitiveCount = 1045",
        "MaxVertexIndex = 1046",
        "MaxStreams = 1047",
        "MaxStreamStride = 1048",
        "VertexShaderVersion = 3.1",
        "MaxVertexShaderConst = 1050",
        "PixelShaderVersion = 1.4",
        "PixelShader1xMaxValue = 8.000000",
        "DevCaps2 = 1053",
        "MasterAdapterOrdinal = 1056",
        "AdapterOrdinalInGroup = 1057",
        "NumberOfAdaptersInGroup = 1058",
        "DeclTypes = 1059",
        "NumSimultaneousRTs = 1060",
        "StretchRectFilterCaps = 1061",
        "VS20Caps.Caps = 1062",
        "VS20Caps.DynamicFlowControlDepth = 1063",
        "VS20Caps.NumTemps = 1064",
        "VS20Caps.StaticFlowControlDepth = 1065",
        "PS20Caps.Caps = 1066",
        "PS20Caps.DynamicFlowControlDepth = 1067",
        "PS20Caps.NumTemps = -5",
        "PS20Caps.StaticFlowControlDepth = 1069",
        "PS20Caps.NumInstructionSlots = 1070",
        "VertexTextureFilterCaps = 1071",
        "MaxVShaderInstructionsExecuted = 1072",
        "MaxPShaderInstructionsExecuted = 1073",
        "MaxVertexShader30InstructionSlots = 1074",
        "MaxPixelShader30InstructionSlots = 1075",
    };
    // Guards the table itself, so a line lost while editing it is reported as such and not as a
    // fault of the log.
    ASSERT_EQ(expected.size(), 68u);
    EXPECT_EQ(LogLines(log), expected);
}

TEST_F(DeviceTest, CapsOfWinesDeviceGiveTheSixtyEightLines)
{
    D3DCAPS9 caps;
    // Fatal, because the structure is not initialised and must not be read after a failed call.
    ASSERT_EQ(m_Device->GetDeviceCaps(&caps), D3D_OK);
    LogCapture log;
    LogDeviceCaps(caps);
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 68u) << log.Text();
    // Samples the first line, two in the middle and the last. Together with the count they show
    // that the real values arrive in the same positions as in the made-up structure.
    EXPECT_EQ(lines[0], "Caps = " + std::to_string(caps.Caps));
    EXPECT_EQ(lines[19], "MaxTextureWidth = " + std::to_string(caps.MaxTextureWidth));
    EXPECT_EQ(lines[43], "VertexShaderVersion = " + std::to_string(D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion)) +
                             "." + std::to_string(D3DSHADER_VERSION_MINOR(caps.VertexShaderVersion)));
    EXPECT_EQ(lines[67], "MaxPixelShader30InstructionSlots = " + std::to_string(caps.MaxPixelShader30InstructionSlots));
    // The remaining lines are checked for form only: a name, an equals sign and a decimal value,
    // where just the guard band line may hold a list. Text such as "inf" or "nan" would not match.
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, std::regex(R"([A-Za-z0-9.]+( Left,Top,Right,Botton)? = -?[0-9.,-]+)")))
            << line;
}

// --- Supported formats ---------------------------------------------------------------------

class SupportedFormatsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        IDirect3D9* real = D3DTest::Direct3D();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use m_D3D
        // without checking it.
        ASSERT_NE(real, nullptr) << "Direct3D 9 is not available";
        // The wrapper stands between the application and Direct3D. It records the format checks
        // and can refuse chosen formats, which lets a test control answers that otherwise depend
        // on the adapter.
        m_D3D = new Direct3DWrapper(real);
        m_App.Device().SetD3D(m_D3D);
    }
    void TearDown() override
    {
        // m_App is a member and is destroyed only after TearDown, so it has to let go of the
        // wrapper before that is released.
        m_App.Device().SetD3D(nullptr);
        // TearDown also runs after a failed SetUp, when no wrapper was created.
        if (m_D3D)
            m_D3D->Release();
    }

    // The formats asked about, in order, each with the arguments it was asked with.
    void ExpectChecks(const std::vector<D3DFORMAT>& formats, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type)
    {
        const std::vector<RecordedCall>& checks = m_D3D->Checks();
        // Fatal, since the loop indexes the records by the position in formats. It also reports a
        // format asked about twice or left out.
        ASSERT_EQ(checks.size(), formats.size());
        for (size_t i = 0; i < formats.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(checks[i].name, "CheckDeviceFormat");
            // The arguments are in the order of CheckDeviceFormat: adapter, device type, adapter
            // format, usage, resource type and the format in question.
            EXPECT_EQ(checks[i].args,
                      (std::vector<DWORD>{0, static_cast<DWORD>(D3DDEVTYPE_HAL), static_cast<DWORD>(adapterFormat),
                                          usage, static_cast<DWORD>(type), static_cast<DWORD>(formats[i])}));
        }
    }

    // The names of the formats Wine's adapter accepts and the test did not refuse.
    std::vector<std::string> Accepted(const std::vector<std::pair<D3DFORMAT, const char*>>& formats,
                                      D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type,
                                      const std::vector<D3DFORMAT>& refused)
    {
        std::vector<std::string> names;
        for (const auto& f : formats)
        {
            // The caller must pass the same formats here that it gave to RefuseFormat, because
            // this list is kept separately from the wrapper's.
            bool isRefused = false;
            for (D3DFORMAT r : refused)
                isRefused = isRefused || r == f.first;
            // Asks the real object directly, so these questions are not among the records that
            // ExpectChecks counts.
            if (!isRefused &&
                SUCCEEDED(m_D3D->Real()->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, type, f.first)))
                names.push_back(f.second);
        }
        return names;
    }

    CD3DApplication m_App{""};
    Direct3DWrapper* m_D3D = nullptr;
};

// Makes a pair of the constant and its name from one word: FORMAT(A8) becomes {D3DFMT_A8,
// "D3DFMT_A8"}, so the two cannot drift apart.
#define FORMAT(f)                                                                                                      \
    {                                                                                                                  \
        D3DFMT_##f, "D3DFMT_" #f                                                                                       \
    }

TEST_F(SupportedFormatsTest, TextureFormatsAskedInOrderAndTheAcceptedOnesNamed)
{
    // The sequence matters twice: it is the order in which the 28 questions must be asked and the
    // order in which the accepted names must be logged.
    const std::vector<std::pair<D3DFORMAT, const char*>> formats = {
        FORMAT(R8G8B8),   FORMAT(A8R8G8B8), FORMAT(X8R8G8B8), FORMAT(R5G6B5),   FORMAT(X1R5G5B5), FORMAT(A1R5G5B5),
        FORMAT(A4R4G4B4), FORMAT(R3G3B2),   FORMAT(A8),       FORMAT(A8R3G3B2), FORMAT(X4R4G4B4), FORMAT(A8P8),
        FORMAT(P8),       FORMAT(L8),       FORMAT(A8L8),     FORMAT(A4L4),     FORMAT(V8U8),     FORMAT(L6V5U5),
        FORMAT(X8L8V8U8), FORMAT(Q8W8V8U8), FORMAT(V16U16),   FORMAT(UYVY),     FORMAT(YUY2),     FORMAT(DXT1),
        FORMAT(DXT2),     FORMAT(DXT3),     FORMAT(DXT4),     FORMAT(DXT5),
    };
    std::vector<D3DFORMAT> order;
    for (const auto& f : formats)
        order.push_back(f.first);
    // One format near the start and the very last one. Their names must be missing from the log,
    // yet both must still be asked about, so a refusal may not end the search.
    const std::vector<D3DFORMAT> refused = {D3DFMT_A8R8G8B8, D3DFMT_DXT5};
    for (D3DFORMAT r : refused)
        m_D3D->RefuseFormat(r);

    // Runs once for plain textures and once for render targets, whose accepted formats may differ.
    // This shows that the usage argument reaches each question.
    for (DWORD usage : {DWORD(0), DWORD(D3DUSAGE_RENDERTARGET)})
    {
        SCOPED_TRACE(usage);
        // Without this the second round would find 56 records instead of 28.
        m_D3D->ClearRecords();
        const std::vector<std::string> expected = Accepted(formats, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, refused);
        LogCapture log;
        // The return value is the number of accepted formats, not of those asked about. This call
        // also fills the log and the records that the next two checks read.
        EXPECT_EQ(m_App.LogSupportedFormats(usage, D3DFMT_X8R8G8B8), expected.size());
        EXPECT_EQ(LogLines(log), expected);
        ExpectChecks(order, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE);
    }
}

TEST_F(SupportedFormatsTest, DepthFormatsAskedInOrderAndNamedByTheirOwnNames)
{
    const std::vector<std::pair<D3DFORMAT, const char*>> formats = {
        FORMAT(D16_LOCKABLE), FORMAT(D32),     FORMAT(D15S1),         FORMAT(D24S8),  FORMAT(D16),
        FORMAT(D24X8),        FORMAT(D24X4S4), FORMAT(D32F_LOCKABLE), FORMAT(D24FS8),
    };
    std::vector<D3DFORMAT> order;
    for (const auto& f : formats)
        order.push_back(f.first);
    // Holds the same format as the call below, so that Accepted leaves out what the wrapper
    // refuses.
    const std::vector<D3DFORMAT> refused = {D3DFMT_D24S8};
    m_D3D->RefuseFormat(D3DFMT_D24S8);

    const std::vector<std::string> expected =
        Accepted(formats, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, refused);
    LogCapture log;
    // Only the adapter format is passed. The depth-stencil usage and the surface type must come
    // from the method itself, which the last check confirms for each of the nine questions.
    EXPECT_EQ(m_App.LogSupportedDepthFormats(D3DFMT_X8R8G8B8), expected.size());
    EXPECT_EQ(LogLines(log), expected);
    ExpectChecks(order, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE);
}
