// Frame-rate benchmark of the paced main loop (run by hand, not by ctest):
// a small application runs for a while and the presented frames per second
// are set against the frame-rate limit.
//   MainLoopBenchmark [seconds, default 60]
#include "MainLoopSmallApp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    SmallLoop::SmallApp app(static_cast<size_t>(-1), seconds > 0 ? seconds : 60.0, 0);
    if (FAILED(app.Create(GetModuleHandleA(nullptr))))
    {
        std::printf("start-up failed\n");
        return 1;
    }
    const float limit = app.m_fFrameRateLimit;
    const float refresh = app.m_fRefreshRate;
    app.Run();
    CDeviceManager::Instance()->SetDevice(nullptr);

    const std::vector<double>& t = app.m_PresentTimes;
    if (t.size() < 2)
    {
        std::printf("fewer than two frames presented\n");
        return 1;
    }
    const double span = t.back() - t.front();
    double shortest = 1e9, longest = 0;
    for (size_t i = 1; i < t.size(); ++i)
    {
        shortest = std::min(shortest, t[i] - t[i - 1]);
        longest = std::max(longest, t[i] - t[i - 1]);
    }
    std::printf("refresh rate %.0f Hz, frame-rate limit %.0f\n", refresh, limit);
    std::printf("presented %zu frames in %.2f s: %.3f frames per second\n", t.size(), span,
                static_cast<double>(t.size() - 1) / span);
    std::printf("frames rendered %d; present intervals %.1f to %.1f ms\n", app.m_nFrameCount, shortest * 1000.0,
                longest * 1000.0);
    return 0;
}
