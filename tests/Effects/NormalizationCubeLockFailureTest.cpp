// A normalization cube map whose faces cannot be locked: the failure is
// logged once with the DirectX error, never retried, and the variable is
// never written.
#include "NormalizationCubeFailure.h"

#include "support/LogCapture.h"

namespace
{
// Creates the cube in the default pool, whose surfaces the CPU cannot lock.
class UnlockableCubeDevice final : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL,
                                                IDirect3DCubeTexture9** cube, HANDLE* shared) override
    {
        return RecordingDevice::CreateCubeTexture(edge, levels, usage, format, D3DPOOL_DEFAULT, cube, shared);
    }
};
} // namespace

using NormalizationCubeLockFailureTest = NormalizationCubeFailureFixture<UnlockableCubeDevice>;

TEST_F(NormalizationCubeLockFailureTest, AFailedFaceLockIsLoggedOnceAndNeverRetried)
{
    std::unique_ptr<Material> first = Load();
    std::unique_ptr<Material> second = Load();
    LogCapture log;
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(first->BeginPass(m_Recorder.get(), 0), 0);
        ASSERT_EQ(second->BeginPass(m_Recorder.get(), 0), 0);
    }
    EXPECT_EQ(m_Recorder->Count("CreateCubeTexture"), 1u);
    EXPECT_EQ(log.Count("Failed to lock face 0 of normalization cube map: D3DERR_INVALIDCALL\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("normalization cube map"), 1u) << log.Text();
    for (Material* material : {first.get(), second.get()})
        EXPECT_EQ(material->GetTechnique()->GetVariable("NormalizationCubeMap")->GetKind(), TVUndefined);
}
