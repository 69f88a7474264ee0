// End to end: a small application starts on Wine's Direct3D, opens its
// window, runs the paced loop, survives a device reset through the device
// manager, and closes. Start-up ends the whole process when it fails, so the
// run happens in a child process that reports what it found.
#include "MainLoopSmallApp.h"

#include "Engine/Utils/Log.h"
#include "support/ChildFindings.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
const size_t kPresents = 20;
const int kResetFrame = 8;

void RunSmallApplication()
{
    Findings findings;
    LogCapture log;
    SmallLoop::SmallApp app(kPresents, 30.0, kResetFrame);
    const HRESULT created = app.Create(GetModuleHandleA(nullptr));
    findings.Check(created == 0, "Create failed");
    char className[64] = {};
    GetClassNameA(app.Window().GetRenderWindow(), className, sizeof className);
    findings.Check(std::string(className) == "Direct3D Window", std::string("window class is ") + className);
    findings.Check(FindWindowA("Direct3D Window", "Small loop application") == app.Window().GetRenderWindow(),
                   "no window of that class and title");
    findings.Check(log.Contains("Using device: HAL ("), "no \"Using device: HAL (\" line");
    findings.Check(log.Count("Available texture memory: ") == 2, "not two texture memory lines");
    findings.Check(app.m_dwTimerPeriod > 0, "no multimedia timer period");
    const float limit = app.m_fFrameRateLimit;
    findings.Check(limit == (static_cast<DWORD>(app.m_fRefreshRate) % 25 == 0 ? 25.0f : 30.0f),
                   "limit " + std::to_string(limit) + " for " + std::to_string(app.m_fRefreshRate) + " Hz");

    const int result = app.Run();
    findings.Check(result == 0, "Run returned " + std::to_string(result));
    findings.Check(app.m_ResetSucceeded, "the forced reset failed: " + log.Text());
    findings.Check(app.m_PresentTimes.size() >= kPresents,
                   "only " + std::to_string(app.m_PresentTimes.size()) + " presents");
    findings.Check(app.m_nFrameCount >= static_cast<int>(kPresents),
                   "frame counter " + std::to_string(app.m_nFrameCount));

    // Render one frame ahead, present it when due, render the next: never two
    // renders without a present between them, nor two presents.
    const std::string& s = app.m_Sequence;
    findings.Check(!s.empty() && s[0] == 'R', "the first frame is not rendered before the first present");
    findings.Check(s.find("RR") == std::string::npos && s.find("PP") == std::string::npos, "sequence " + s);

    // Paced: the presents span at least all periods but the first (the
    // remainder carried from one period can shorten the next).
    if (app.m_PresentTimes.size() >= kPresents)
    {
        const double span = app.m_PresentTimes[kPresents - 1] - app.m_PresentTimes[0];
        findings.Check(span >= (kPresents - 2) / limit, "presents came too fast: " + std::to_string(span) + " s");
    }
    findings.Check(app.Device().GetDevice() == nullptr && app.Device().GetD3D() == nullptr,
                   "the close did not clean up");
    findings.Check(!IsWindow(app.Window().GetRenderWindow()), "the window was not destroyed");
    CDeviceManager::Instance()->SetDevice(nullptr);
    findings.Report();
}
} // namespace

TEST(MainLoopEndToEndTest, SmallApplicationStartsRunsPacedSurvivesAResetAndCloses)
{
    EXPECT_EXIT(RunSmallApplication(), testing::ExitedWithCode(0), "run ok");
}
