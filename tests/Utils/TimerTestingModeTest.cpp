// Testing mode: a fixed step per frame from a fixed start date, read by the
// global clock, the raw sources and every time function. The mode cannot be
// left again, so it has a program of its own.
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{
class TestingModeTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { SetTestingMode(); }
    void SetUp() override { GetGlobalTimer()->SetTime(0); }
};
} // namespace

TEST_F(TestingModeTest, FixedStepFromTheStartDate)
{
    ASSERT_TRUE(IsTestingMode());
    CTimer* clock = GetGlobalTimer();
    EXPECT_EQ(clock->GetFrameTime(), static_cast<double>(0.01f));
    int64_t startSeconds = GetAppTime();

    clock->SetSpeed(0.04f);
    for (int i = 0; i < 25; ++i)
        clock->Update();
    EXPECT_EQ(clock->GetTime(), 0.9999999776482582);
    EXPECT_EQ(clock->GetFrameTime(), static_cast<double>(0.04f));
    EXPECT_EQ(GetAppTickCount(), 999u);
    int64_t counter = 0, frequency = 0;
    EXPECT_TRUE(AppQueryPerformanceCounter(&counter));
    EXPECT_TRUE(AppQueryPerformanceFrequency(&frequency));
    EXPECT_EQ(counter, 999);
    EXPECT_EQ(frequency, 1000);
    EXPECT_EQ(GetAppTime(), startSeconds);

    SYSTEMTIME local;
    GetAppLocalTime(&local);
    EXPECT_EQ(local.wYear, 2022);
    EXPECT_EQ(local.wMonth, 8);
    EXPECT_EQ(local.wDay, 1);
    EXPECT_EQ(local.wDayOfWeek, 1);
    EXPECT_EQ(local.wHour, 1);
    EXPECT_EQ(local.wMinute, 35);
    EXPECT_EQ(local.wSecond, 26);
    EXPECT_EQ(local.wMilliseconds, 0);
    SYSTEMTIME system;
    GetAppSystemTime(&system);
    EXPECT_EQ(memcmp(&system, &local, sizeof local), 0);
    FILETIME fileTime, expected;
    GetAppSystemTimeAsFileTime(&fileTime);
    SystemTimeToFileTime(&local, &expected);
    EXPECT_EQ(CompareFileTime(&fileTime, &expected), 0);

    clock->Update();  // 1.04 s
    EXPECT_EQ(GetAppTime(), startSeconds + 1);
    // The start is the local calendar time 2022-08-01 01:35:25.
    std::time_t start = static_cast<std::time_t>(startSeconds);
    std::tm* tm = std::localtime(&start);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_year, 122);
    EXPECT_EQ(tm->tm_mon, 7);
    EXPECT_EQ(tm->tm_mday, 1);
    EXPECT_EQ(tm->tm_min, 35);
    EXPECT_EQ(tm->tm_sec, 25);
    clock->SetSpeed(0.01f);
}

TEST_F(TestingModeTest, DebugClockIgnoresPauseAndRawSourcesReadIt)
{
    CTimer* clock = GetGlobalTimer();
    clock->SetSpeed(0.04f);
    CQueryPerformanceTimer counter;
    CMultimediaTimer ticks;
    CLocalTimer local(2, 0, clock);

    clock->Pause();
    for (int i = 0; i < 10; ++i)
        clock->Update();
    clock->Resume();
    EXPECT_NEAR(clock->GetTime(), 0.4, 1e-6);
    EXPECT_EQ(clock->GetAverageFrameTime(), 0);
    EXPECT_EQ(clock->GetSpeed(), 0);
    EXPECT_NEAR(counter.GetTime(), 0.4, 0.0011);
    EXPECT_NEAR(ticks.GetTime(), 0.4, 0.0011);
    EXPECT_NEAR(local.GetTime(), 0.8, 1e-6);
    EXPECT_NEAR(local.GetFrameTime(), 0.08, 1e-6);
    clock->SetSpeed(0.01f);
}

TEST_F(TestingModeTest, MultimediaClockSpeedChangeRebasesWithoutAJump)
{
    // The raw sources read the step clock here, so the multimedia clock's
    // speed change is seen on exactly known readings (whole milliseconds).
    CTimer* clock = GetGlobalTimer();
    clock->SetSpeed(0.02f);
    CMultimediaTimer ticks;
    ticks.SetTime(5);
    for (int i = 0; i < 10; ++i)
        clock->Update();
    const double before = ticks.GetTime();
    EXPECT_NEAR(before, 5.2, 0.0011);

    ticks.SetSpeed(10);
    EXPECT_NEAR(ticks.GetTime(), before, 1e-6);
    for (int i = 0; i < 5; ++i)
        clock->Update();
    EXPECT_NEAR(ticks.GetTime() - before, 1.0, 0.011);  // 0.1 s at ten times the speed
    clock->SetSpeed(0.01f);
}
