// System queries answer what the system says.
#include "Engine/Utils/SystemQueries.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <string>

namespace
{
// The processor clock the system recorded at start-up, which the measurement
// never reads: Windows stores the rated clock, Wine the Linux host's (its
// "cpu MHz", or the highest scaling frequency where the kernel names one).
// 0 when the system recorded none.
DWORD RecordedCpuMhz()
{
    DWORD mhz = 0, size = sizeof mhz;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "~MHz",
                     RRF_RT_REG_DWORD, nullptr, &mhz, &size) != ERROR_SUCCESS)
        return 0;
    return mhz;
}
} // namespace

TEST(SystemQueries, ProcessorClockAgreesWithTheClockTheSystemRecords)
{
    // Every call counts the same steady time-stamp clock over real time. On a
    // busy machine (tests run in parallel) a preemption inside the wait or the
    // calibration read spoils a reading either way, so the middle one of five
    // is the one compared.
    int readings[5];
    for (int& reading : readings)
        reading = GetCpuMhz();
    std::sort(std::begin(readings), std::end(readings));
    const int first = readings[2];
    EXPECT_NEAR(readings[1], first, first / 5) << "readings " << readings[0] << " .. " << readings[4];
    EXPECT_GT(first, 200);
    EXPECT_LT(first, 10000);

    const DWORD recorded = RecordedCpuMhz();
    if (recorded == 0)
        GTEST_SKIP() << "the system records no processor clock to compare with";
    // The time-stamp counter runs at the rated clock. The recorded value is
    // that clock on Windows and on hosts without frequency scaling; where
    // Wine records the boost clock instead it is at most about twice the
    // rated one. A wrong unit lands far outside, a doubled count above.
    EXPECT_LE(first, static_cast<int>(recorded * 11 / 10)) << "recorded " << recorded << " MHz";
    EXPECT_GE(first, static_cast<int>(recorded / 2)) << "recorded " << recorded << " MHz";
}

TEST(SystemQueries, FileSizeByNameReportsSizeAndExistence)
{
    std::string dir = TestPaths::Scratch("FileSizeByName");
    struct Case
    {
        const char* name;
        long bytes; // -1: no file
    } cases[] = {{"empty.bin", 0}, {"small.bin", 1234}, {"missing.bin", -1}};
    for (const Case& c : cases)
    {
        std::string path = dir + "\\" + c.name;
        if (c.bytes >= 0)
        {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            for (long i = 0; i < c.bytes; ++i)
                std::fputc(static_cast<int>(i & 0xFF), f);
            std::fclose(f);
        }
        bool exists = c.bytes < 0;
        EXPECT_EQ(GetFileSizeByName(path.c_str(), &exists), static_cast<unsigned long>(c.bytes < 0 ? 0 : c.bytes))
            << c.name;
        EXPECT_EQ(exists, c.bytes >= 0) << c.name;
        EXPECT_EQ(GetFileSizeByName(path.c_str()), static_cast<unsigned long>(c.bytes < 0 ? 0 : c.bytes));
    }
}

TEST(SystemQueries, LocaleAnswersAgreeWithTheLocaleData)
{
    // The 24-hour flag agrees with the locale's time format ("H" is 24-hour).
    char format[80] = {};
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, format, sizeof format), 0);
    EXPECT_EQ(IsLocale24HourClock(), std::string(format).find('H') != std::string::npos) << format;

    // Fahrenheit only in the United States and Belize.
    GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    EXPECT_EQ(LocaleUsesCelsius(), !(nation == 244 || nation == 24)) << nation;
}

TEST(SystemQueries, AdministratorMembershipMatchesTheShell)
{
    EXPECT_EQ(IsUserAdmin(), IsUserAnAdmin() != FALSE);
}
