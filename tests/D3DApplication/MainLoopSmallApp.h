// A small application on the framework for the main loop's end-to-end test
// and its benchmark: it clears every frame, sees each present through a
// recording wrapper of its device, can force a device reset at one frame, and
// closes its window once it has presented enough frames or run long enough.
#pragma once
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Graphics/DeviceManager.h"
#include "support/RecordingDevice.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace SmallLoop
{
inline double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The device as the loop uses it, writing 'R' for a rendered frame (from the
// application) and 'P' for a present, with the time of each present.
class PresentRecorder : public RecordingDevice
{
public:
    PresentRecorder(IDirect3DDevice9* device, std::string* sequence) : RecordingDevice(device), m_Sequence(sequence) {}
    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* target, HWND window,
                                      const RGNDATA* dirty) override
    {
        m_Sequence->push_back('P');
        m_PresentTimes.push_back(Seconds());
        return RecordingDevice::Present(source, target, window, dirty);
    }
    std::vector<double> m_PresentTimes;

private:
    std::string* m_Sequence;
};

class SmallApp : public CD3DApplication
{
public:
    // Stops after `presents` presented frames or `seconds`, whichever comes
    // first; resets the device through the device manager at frame
    // `resetAtFrame` (0: never).
    SmallApp(size_t presents, double seconds, int resetAtFrame)
        : CD3DApplication(""), m_StopPresents(presents), m_StopSeconds(seconds), m_ResetAtFrame(resetAtFrame)
    {
        Window().SetTitle("Small loop application");
    }

    HRESULT InitDeviceObjects() override
    {
        // The loop and the device manager both go through the recorder; the
        // clean-up's release passes through it to the real device.
        m_Recorder.reset(new PresentRecorder(Device().GetDevice(), &m_Sequence));
        Device().SetDevice(m_Recorder.get());
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
        return 0;
    }

    HRESULT UpdateFrame() override
    {
        ++m_Updates;
        if (m_Updates == m_ResetAtFrame)
        {
            D3DPRESENT_PARAMETERS parameters = Device().PresentParams();
            m_ResetSucceeded = CDeviceManager::Instance()->ResetDevice(&parameters);
        }
        return 0;
    }

    HRESULT Render() override
    {
        m_Sequence.push_back('R');
        Device().GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(20, 60, 120), 1.0f,
                                    0);
        Device().GetDevice()->BeginScene();
        Device().GetDevice()->EndScene();
        return 0;
    }

    void OnIdle() override
    {
        if (m_StartSeconds == 0)
            m_StartSeconds = Seconds();
        if (m_Closing || !m_Recorder)
            return;
        if (m_Recorder->m_PresentTimes.size() >= m_StopPresents || Seconds() - m_StartSeconds >= m_StopSeconds)
        {
            m_Closing = true;
            m_PresentTimes = m_Recorder->m_PresentTimes;
            PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
        }
    }

    std::string m_Sequence;
    std::vector<double> m_PresentTimes; // kept when the window closes
    int m_Updates = 0;
    bool m_ResetSucceeded = false;
    double m_StartSeconds = 0;

private:
    size_t m_StopPresents;
    double m_StopSeconds;
    int m_ResetAtFrame;
    bool m_Closing = false;
    std::unique_ptr<PresentRecorder> m_Recorder;
};
} // namespace SmallLoop
