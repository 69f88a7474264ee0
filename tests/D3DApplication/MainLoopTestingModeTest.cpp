// Frame pacing and the frame-rate statistics on the testing clock, whose
// fixed steps make every reading exact. Testing mode cannot be left again,
// so these cases have a program of their own.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Utils/Timer.h"
#include "support/D3DTestDevice.h"

#include <memory>

namespace
{
class PacedApp : public CD3DApplication
{
public:
    PacedApp() : CD3DApplication("") {}
};

// The testing clock in whole milliseconds, as the multimedia clocks read it
// (half a millisecond more, so the float never falls short of the count).
void SetClockMilliseconds(int ms)
{
    GetGlobalTimer()->SetTime((static_cast<float>(ms) + 0.5f) / 1000.0f);
}
} // namespace

class MainLoopTestingModeTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { SetTestingMode(); }
    void SetUp() override
    {
        ASSERT_TRUE(IsTestingMode());
        m_App.reset(new PacedApp);
    }
    std::unique_ptr<PacedApp> m_App;
};

// Limit 30: a period of 1/30 s. A due frame restarts the pacing clock at the
// remainder, and whole periods that were missed are dropped.
TEST_F(MainLoopTestingModeTest, FrameIsDueOncePerPeriodAndCarriesOnlyTheRemainder)
{
    m_App->m_fFrameRateLimit = 30.0f;
    struct Step
    {
        int clockMs;
        bool due;
        const char* why;
    };
    const Step steps[] = {
        {0, false, "the pacing clock starts with the first question"},
        {33, false, "0.033 s is short of the period"},
        {50, true, "0.05 s: due, restart at 0.0167 s"},
        {66, false, "0.0167 + 0.016 s is short of the period"},
        {67, true, "0.0167 + 0.017 s: due, restart at 0.0003 s"},
        {137, true, "0.0703 s, more than two periods: due once, restart at 0.0037 s"},
        {137, false, "the missed period is not presented as well"},
        {166, false, "0.0037 + 0.029 s is short of the period"},
        {167, true, "0.0037 + 0.030 s: due"},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.why);
        SetClockMilliseconds(s.clockMs);
        EXPECT_EQ(m_App->IsFrameDue(), s.due) << "at " << s.clockMs << " ms";
    }
}

TEST_F(MainLoopTestingModeTest, FrameRateIsFramesOverClockSecondsOfTheLastMeasuredSpan)
{
    std::string error;
    IDirect3DDevice9* device = D3DTest::Device(&error);
    ASSERT_NE(device, nullptr) << error;
    m_App->Device().SetDevice(device);
    // Each frame advances the testing clock by one step of 0.07 s, so no
    // span ends exactly on a whole second.
    GetGlobalTimer()->SetTime(0.0f);
    GetGlobalTimer()->SetSpeed(0.07f);

    // The frame-rate clock starts at the first frame; the first span longer
    // than 1 s ends at the 16th frame, 1.05 s later, and counts all 16.
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(m_App->Render3DEnvironment(), 0);
    EXPECT_EQ(m_App->m_fFPS, 0.0f);
    ASSERT_EQ(m_App->Render3DEnvironment(), 0);
    EXPECT_NEAR(m_App->m_fFPS, 16.0f / 1.05f, 1e-3);

    // The next span counts only its own 15 frames over 1.05 s.
    for (int i = 0; i < 14; ++i)
        ASSERT_EQ(m_App->Render3DEnvironment(), 0);
    EXPECT_NEAR(m_App->m_fFPS, 16.0f / 1.05f, 1e-3);
    ASSERT_EQ(m_App->Render3DEnvironment(), 0);
    EXPECT_NEAR(m_App->m_fFPS, 15.0f / 1.05f, 1e-3);
    EXPECT_EQ(m_App->m_nFrameCount, 31);
    m_App->Device().SetDevice(nullptr);
}
