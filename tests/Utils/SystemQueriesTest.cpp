// System queries answer what the system says, and the angle wrap stays in [0, 2 pi).
#include "Engine/Utils/Angle.h"
#include "Engine/Utils/SystemQueries.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <cstdio>
#include <string>

TEST(SystemQueries, ProcessorClockIsPlausible)
{
    int mhz = MeasureCpuMhz();
    EXPECT_GT(mhz, 200);
    EXPECT_LT(mhz, 10000);
    int again = GetCpuMhz();
    EXPECT_NEAR(again, mhz, mhz / 4);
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

TEST(Angle, WrapsIntoOneTurn)
{
    const float twoPi = 6.2831854820251465f;
    struct Case
    {
        float in, out;
    } cases[] = {{-0.5f, twoPi - 0.5f}, {7.0f, 7.0f - twoPi}, {0.0f, 0.0f}, {3.0f, 3.0f},
                 {twoPi, 0.0f},         {-13.0f, 3 * twoPi - 13.0f}, {100.0f, 100.0f - 15 * twoPi}};
    for (const Case& c : cases)
    {
        float wrapped = WrapAngle(c.in);
        EXPECT_NEAR(wrapped, c.out, 1e-5f) << c.in;
        EXPECT_GE(wrapped, 0.0f) << c.in;
        EXPECT_LT(wrapped, twoPi) << c.in;
    }
}
