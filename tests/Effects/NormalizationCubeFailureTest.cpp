// A device that cannot create the normalization cube map: the failure is
// logged once, never retried, and the variable is never written. A program of
// its own, since the cube is created once for the whole program.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Storage/Scene.pb.h"
#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
class NoCubeDevice final : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** cube, HANDLE* shared) override
    {
        RecordingDevice::CreateCubeTexture(edge, levels, usage, format, pool, cube, shared);
        if (*cube)
            (*cube)->Release();
        *cube = nullptr;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
};
} // namespace

class NormalizationCubeFailureTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new NoCubeDevice(m_Device));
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

    std::unique_ptr<NoCubeDevice> m_Recorder;
    ScenePack::Material m_Record;
    ScenePack::TextureImage m_Image;
    TextureImageMap m_Images;
};

TEST_F(NormalizationCubeFailureTest, AFailedCreationIsLoggedOnceAndNeverRetried)
{
    std::unique_ptr<Material> first = Load();
    std::unique_ptr<Material> second = Load();
    const UINT loaded = CDeviceManager::Instance()->GetLoadedTextureMemory();
    LogCapture log;
    ASSERT_NE(first->GetTechnique(), nullptr);
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(first->BeginPass(m_Recorder.get(), 0), 0);
        ASSERT_EQ(second->BeginPass(m_Recorder.get(), 0), 0);
    }
    EXPECT_EQ(m_Recorder->Count("CreateCubeTexture"), 1u);
    EXPECT_EQ(log.Count("Failed to create normalization cube map: D3DERR_OUTOFVIDEOMEMORY\n"), 1u) << log.Text();
    EXPECT_EQ(CDeviceManager::Instance()->GetLoadedTextureMemory(), loaded);
    for (Material* material : {first.get(), second.get()})
        EXPECT_EQ(material->GetTechnique()->GetVariable("NormalizationCubeMap")->GetKind(), TVUndefined);
}
