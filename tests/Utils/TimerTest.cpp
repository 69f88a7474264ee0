// Clocks on real time: the global clock over a controlled source, local
// clocks, the 64-bit tick extension and the hardware sources against a
// reference clock (their speed change runs on the step clock in
// TimerTestingModeTest.cpp).
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace
{
// A raw source whose reading the test sets.
struct FakeSource
{
    static double s_Now;
    double GetTime() { return s_Now; }
};
double FakeSource::s_Now = 0;

class TimerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FakeSource::s_Now = 100;
        m_Global.SetTime(0);
    }
    void Advance(CTimer& clock, double seconds)
    {
        FakeSource::s_Now += seconds;
        clock.Update();
    }
    CGlobalRealTimer<FakeSource> m_Global;
};
} // namespace

TEST_F(TimerTest, GlobalClockAccumulatesScaledFrames)
{
    EXPECT_EQ(m_Global.GetAverageFrameTime(), 0);  // nothing to divide yet
    m_Global.SetTime(0);
    for (int i = 0; i < 10; ++i)
        Advance(m_Global, 0.02);
    EXPECT_NEAR(m_Global.GetTime(), 0.2, 1e-9);
    EXPECT_NEAR(m_Global.GetFrameTime(), 0.02, 1e-9);
    EXPECT_NEAR(m_Global.GetAverageFrameTime(), 0.02, 1e-9);

    m_Global.SetSpeed(0.5f);
    EXPECT_EQ(m_Global.GetSpeed(), 0.5);
    Advance(m_Global, 0.02);
    EXPECT_NEAR(m_Global.GetFrameTime(), 0.01, 1e-9);
    EXPECT_NEAR(m_Global.GetTime(), 0.21, 1e-9);

    m_Global.SetFrameTime(0.5f);
    EXPECT_EQ(m_Global.GetFrameTime(), 0.5);
    m_Global.SetTime(3);
    EXPECT_EQ(m_Global.GetTime(), 3);
    EXPECT_EQ(m_Global.GetFrameTime(), 0);
    EXPECT_EQ(m_Global.GetAverageFrameTime(), 0);
}

TEST_F(TimerTest, PausedSpanNeverEntersTheTime)
{
    m_Global.SetTime(0);
    Advance(m_Global, 0.1);
    m_Global.Pause();
    EXPECT_EQ(m_Global.GetFrameTime(), 0);
    Advance(m_Global, 5);
    EXPECT_NEAR(m_Global.GetTime(), 0.1, 1e-9);
    EXPECT_EQ(m_Global.GetFrameTime(), 0);
    m_Global.SetTime(0);  // works while paused and keeps the pause
    EXPECT_TRUE(m_Global.IsPaused());
    FakeSource::s_Now += 5;
    m_Global.Resume();
    for (int i = 0; i < 10; ++i)
        Advance(m_Global, 0.02);
    EXPECT_NEAR(m_Global.GetTime(), 0.2, 1e-9);
    // The average covers running frames only.
    EXPECT_NEAR(m_Global.GetAverageFrameTime(), 0.02, 1e-9);
}

TEST_F(TimerTest, LocalClocksRunRelativeToTheirParent)
{
    CLocalTimer local(2, 5, &m_Global);
    Advance(m_Global, 1);
    EXPECT_NEAR(local.GetTime(), 7, 1e-9);
    EXPECT_NEAR(local.GetTime(), 7, 1e-9);  // no parent advance, no change

    // Speed change after 2 s, read 1 s later: the local clock counts the first
    // span at the old speed, the adjustable one at the new speed.
    CLocalTimer plain(1, 0, &m_Global);
    CAdjustableLocalTimer adjustable(&m_Global);
    Advance(m_Global, 2);
    plain.SetSpeed(3);
    adjustable.SetSpeed(3);
    Advance(m_Global, 1);
    EXPECT_NEAR(plain.GetTime(), 5, 1e-9);
    EXPECT_NEAR(adjustable.GetTime(), 9, 1e-9);

    adjustable.Adjust(1.5f);
    EXPECT_NEAR(adjustable.GetTime(), 10.5, 1e-9);
    adjustable.SetTime(-2);
    Advance(m_Global, 1);
    EXPECT_NEAR(adjustable.GetTime(), 1, 1e-9);

    // Frame times follow the parent's speed and the local speed.
    m_Global.SetSpeed(0.5f);
    Advance(m_Global, 0.04);
    EXPECT_NEAR(plain.GetFrameTime(), 0.06, 1e-9);
    EXPECT_NEAR(adjustable.GetFrameTime(), 0.06, 1e-9);
    EXPECT_NEAR(plain.GetAverageFrameTime(), m_Global.GetAverageFrameTime() * 3, 1e-9);
    EXPECT_EQ(adjustable.GetAverageFrameTime(), 0);

    // A negative speed runs backwards.
    CLocalTimer backwards(-1, 10, &m_Global);
    Advance(m_Global, 2);
    EXPECT_NEAR(backwards.GetTime(), 9, 1e-9);
}

TEST(TickCounter64, KeepsRunningForwardAcrossWraps)
{
    // From various starting ticks, read once an hour for 60 days: the
    // extended count always equals the real elapsed milliseconds.
    const uint32_t starts[] = {0u, 0x7FFFF000u, 0xFFFFF000u, 123456789u};
    const uint64_t hour = 3600u * 1000u;
    for (uint32_t start : starts)
    {
        CTickCounter64 ticks;
        uint64_t first = ticks.Extend(start);
        for (uint64_t t = hour; t <= 60 * 24 * hour; t += hour)
        {
            uint64_t read = ticks.Extend(static_cast<uint32_t>(start + t));
            ASSERT_EQ(read - first, t) << "start " << start;
        }
    }
}

namespace
{
// Milliseconds of the system's tick clock, which neither hardware clock reads.
// The point of those clocks is that they follow real time, so they are checked
// against it: each reading lies between two readings of this reference, and
// the bounds allow only for its resolution (steps of up to 16 ms on Windows).
const double kReferenceSlack = 0.02;

double ReferenceSeconds() { return static_cast<double>(GetTickCount64()) / 1000.0; }

void WaitReference(double from, double seconds)
{
    while (ReferenceSeconds() - from < seconds)
        Sleep(5);
}
} // namespace

TEST(HardwareClocks, SourcesFollowRealTime)
{
    CMultimediaTimer ticks;
    CQueryPerformanceTimer counter;
    const double before = ReferenceSeconds();
    ticks.SetTime(5);
    counter.SetTime(5);
    const double set = ReferenceSeconds();
    WaitReference(set, 0.2);
    const double readFrom = ReferenceSeconds();
    const double a = ticks.GetTime(), b = counter.GetTime();
    const double readTo = ReferenceSeconds();
    for (double elapsed : {a - 5, b - 5})
    {
        EXPECT_GE(elapsed, readFrom - set - kReferenceSlack);
        EXPECT_LE(elapsed, readTo - before + kReferenceSlack);
    }
}

TEST(HardwareClocks, GlobalClockIsRealOutsideTestingMode)
{
    ASSERT_FALSE(IsTestingMode());
    CTimer* global = GetGlobalTimer();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(GetGlobalTimer(), global);
    const double before = ReferenceSeconds();
    global->SetTime(0);
    const double set = ReferenceSeconds();
    WaitReference(set, 0.05);
    const double updateFrom = ReferenceSeconds();
    global->Update();
    const double updateTo = ReferenceSeconds();
    EXPECT_GE(global->GetFrameTime(), updateFrom - set - kReferenceSlack);
    EXPECT_LE(global->GetFrameTime(), updateTo - before + kReferenceSlack);
    EXPECT_NEAR(global->GetTime(), global->GetFrameTime(), 1e-9);

    int64_t now = GetAppTime(), system = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LE(std::abs(now - system), 2);
    int64_t frequency = 0, count = 0;
    EXPECT_TRUE(AppQueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency, 1000);
    EXPECT_TRUE(AppQueryPerformanceCounter(&count));
    EXPECT_GT(count, 0);
}
