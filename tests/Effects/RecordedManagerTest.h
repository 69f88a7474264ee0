// The fixture of the Effects tests that watch what reaches the device: the
// process's device manager over a recording wrapper of the shared device,
// inside a save level of the test's own.
#pragma once
#include "Engine/Graphics/DeviceManager.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"

#include <memory>

class RecordedManagerTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new RecordingDevice(m_Device));
        m_Manager = CDeviceManager::Instance();
        m_Manager->SetDevice(m_Recorder.get());
        m_Manager->PushStates();
    }

    // Pops the test's save level. A fixture that puts back more does so after
    // this, and only when m_Manager is set.
    void TearDown() override
    {
        if (m_Manager)
            m_Manager->PopStates();
    }

    std::unique_ptr<RecordingDevice> m_Recorder;
    CDeviceManager* m_Manager = nullptr;
};
