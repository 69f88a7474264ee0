// Testing mode: frames on the fixed-step clock and numbered screenshots at
// fixed scene times, so that two runs of the same scene give the same
// pictures.
#include "Engine/D3DApplication/D3DApplication.h"

#include "Engine/Graphics/Screenshot.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Timer.h"

int CD3DApplication::RunTestingMode()
{
    m_pGlobalTimer->SetSpeed(TestingModeSchedule::kSecondsPerFrame);

    for (int shot = 1; shot <= Testing().GetShots(); ++shot)
    {
        const long long frames = Testing().FramesBeforePicture(shot);
        for (long long frame = 0; frame < frames; ++frame)
        {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                if (msg.message == WM_QUIT)
                    return 1;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            Render3DEnvironment();
            Present();
        }
        // Two more presents, so that the last frame has reached the screen
        // whatever the depth of the present queue.
        Present();
        Present();
        // A picture that cannot be saved is logged by the screenshot itself;
        // the next ones may still succeed.
        Screenshot(Displays().GetChosenAdapter(), Displays().IsMultiHead() != 0, m_RenderDevice.GetDevice(), nullptr,
                   FormatString("%s%.2i.jpg", GetAppName().c_str(), shot).c_str());
    }
    Cleanup3DEnvironment();
    return 0;
}
