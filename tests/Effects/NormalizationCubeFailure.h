// The fixture of the normalization-cube failure programs: a material over
// the binding fixture effect "BindCube" on a device whose cube map creation
// the program's device class changes. One program per failure, since the
// cube is made once for the whole program.
#pragma once
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Storage/Scene.pb.h"
#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"
#include "support/RecordingDevice.h"

#include <memory>
#include <string>
#include <vector>

template <class FailingDevice> class NormalizationCubeFailureFixture : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new FailingDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
        CDeviceManager::Instance()->PushStates();
        const std::vector<uint8_t> dds = TestImages::MakeDds(TestImages::DdsFormat::A8R8G8B8, 4, 4, 1, {0xFFFF0000});
        m_Image.set_name("red.dds");
        m_Image.set_data(std::string(dds.begin(), dds.end()));
        m_Images["red.dds"] = &m_Image;
        m_Record.set_name("Cube");
        ScenePack::TextureMap* map = m_Record.add_texturemap();
        map->set_typename_("Diffuse");
        map->set_texcoordchannel(0);
        map->add_texture("red.dds");
    }
    void TearDown() override
    {
        CDeviceManager::Instance()->PopStates();
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_Device->SetTexture(0, nullptr);
    }

    std::unique_ptr<Material> Load()
    {
        std::unique_ptr<Material> material(new Material(m_Record, m_Images, static_cast<Map::CTextureCache*>(nullptr)));
        material->SetEffectNameTemplate("BindCube");
        return material;
    }

    std::unique_ptr<FailingDevice> m_Recorder;
    ScenePack::Material m_Record;
    ScenePack::TextureImage m_Image;
    TextureImageMap m_Images;
};
