// A device that cannot create the normalization cube map: the failure is
// logged once, never retried, and the variable is never written.
#include "NormalizationCubeFailure.h"

#include "support/LogCapture.h"

namespace
{
// Runs the real creation through the recorder so that the call is counted, then throws the cube
// away and reports failure.
class NoCubeDevice final : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** cube, HANDLE* shared) override
    {
        RecordingDevice::CreateCubeTexture(edge, levels, usage, format, pool, cube, shared);
        // The wrapped call may have handed out a real cube; its one reference is dropped before
        // the pointer is cleared, or it would leak.
        if (*cube)
            (*cube)->Release();
        *cube = nullptr;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
};
} // namespace

using NormalizationCubeFailureTest = NormalizationCubeFailureFixture<NoCubeDevice>;

TEST_F(NormalizationCubeFailureTest, AFailedCreationIsLoggedOnceAndNeverRetried)
{
    std::unique_ptr<Material> first = Load();
    std::unique_ptr<Material> second = Load();
    // Read after both loads but before the first technique is asked for, so bytes booked for the
    // failed cube would show as a difference.
    const UINT loaded = CDeviceManager::Instance()->GetLoadedTextureMemory();
    LogCapture log;
    ASSERT_NE(first->GetTechnique(), nullptr);
    // Two materials with two passes each give four chances to create the cube, yet one creation
    // and one message are expected.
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
