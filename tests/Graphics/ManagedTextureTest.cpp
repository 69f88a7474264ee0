// Managed texture holders: lazy creation, release before a device reset and
// creation again afterwards.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using D3DTest::CurrentPresentParameters;

// The holders reach the device through the device manager singleton; here it
// drives a recording wrapper of the test device.
class ManagedTextureTest : public DeviceTest
{
protected:
    // The base SetUp comes first because the recorder wraps m_Device. Clearing the calls last
    // means each test counts from zero, whatever was recorded while the device was being set.
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new RecordingDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
        m_Recorder->ClearCalls();
    }
    // Gives the manager the plain device back while the recorder still exists. The recorder is
    // destroyed with the fixture after this, and the singleton would otherwise keep a dangling
    // pointer.
    void TearDown() override { CDeviceManager::Instance()->SetDevice(m_Device); }
    std::unique_ptr<RecordingDevice> m_Recorder;
};
} // namespace

TEST_F(ManagedTextureTest, HolderNeverAskedForItsTextureMakesNoDeviceCall)
{
    {
        // The inner scope makes the destructor run before the check, so creation, direct
        // invalidation, invalidation through the manager and destruction are all covered.
        CManagedTexture holder(64, 32, 5, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
        holder.InvalidateDeviceObjects();
        CDeviceManager::Instance()->InvalidateDeviceObjects();
    }
    EXPECT_TRUE(m_Recorder->Calls().empty());
}

TEST_F(ManagedTextureTest, FirstUseCreatesOneLevelWithTheStoredDescriptionOnce)
{
    CManagedTexture holder(64, 32, 5, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    IDirect3DTexture9* texture = holder.GetTexture();
    ASSERT_NE(texture, nullptr);
    // The second call must return the stored texture; the single recorded call below confirms it.
    EXPECT_EQ(holder.GetTexture(), texture);
    const std::vector<RecordedCall> calls = m_Recorder->CallsOf("CreateTexture");
    ASSERT_EQ(calls.size(), 1u);
    // Arguments in CreateTexture order: width, height, levels, usage, format, pool. The level
    // count is 1 although the holder was built with 5, so that argument does not reach the device
    // as a level count.
    const std::vector<DWORD> expected = {64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT};
    EXPECT_EQ(calls[0].args, expected);
    EXPECT_EQ(holder.GetCreateResult(), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
}

TEST_F(ManagedTextureTest, InvalidationDropsADefaultPoolTextureAndTheNextUseCreatesItAgain)
{
    CManagedTexture holder(16, 16, 1, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    ASSERT_NE(holder.GetTexture(), nullptr);
    holder.InvalidateDeviceObjects();
    IDirect3DTexture9* again = holder.GetTexture();
    ASSERT_NE(again, nullptr);
    // Calls are counted instead of comparing pointers, because a new texture may get the address
    // of the released one.
    EXPECT_EQ(m_Recorder->Count("CreateTexture"), 2u);
    D3DSURFACE_DESC desc;
    again->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Usage, (DWORD)D3DUSAGE_RENDERTARGET);
}

TEST_F(ManagedTextureTest, ManagedPoolHolderKeepsItsTextureAcrossInvalidation)
{
    // Direct3D restores managed-pool textures itself after a reset, so the holder may keep them.
    // Usage is 0 because render targets are not allowed in this pool.
    CManagedTexture holder(16, 16, 1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED);
    IDirect3DTexture9* texture = holder.GetTexture();
    ASSERT_NE(texture, nullptr);
    holder.InvalidateDeviceObjects();
    EXPECT_EQ(holder.GetTexture(), texture);
    EXPECT_EQ(m_Recorder->Count("CreateTexture"), 1u);
}

TEST_F(ManagedTextureTest, FailedCreationGivesNullAndIsTriedAgainOnTheNextCall)
{
    // A size of 0 x 0 makes the device refuse the creation.
    CManagedTexture holder(0, 0, 1, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    EXPECT_EQ(holder.GetTexture(), nullptr);
    EXPECT_TRUE(FAILED(holder.GetCreateResult()));
    EXPECT_EQ(holder.GetTexture(), nullptr);
    // A failure is not remembered: two requests make two attempts, so a caller asking every frame
    // also calls the device every frame.
    EXPECT_EQ(m_Recorder->Count("CreateTexture"), 2u);
}

TEST_F(ManagedTextureTest, TextureIsCreatedAgainAfterAForcedDeviceReset)
{
    // A default-pool render target still held would make Reset fail; the
    // device manager lets every holder drop its texture first.
    CManagedTexture* holder = new CManagedTexture(32, 32, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    // The count starts at 0 and this is the only reference taken, which is why the single Release
    // below returns 0 and deletes the holder.
    holder->AddRef();
    ASSERT_NE(holder->GetTexture(), nullptr);
    D3DPRESENT_PARAMETERS pp = CurrentPresentParameters(m_Device);
    // The texture pointer obtained above is dead after this call, so users must ask the holder
    // again rather than keep it.
    ASSERT_TRUE(CDeviceManager::Instance()->ResetDevice(&pp));
    EXPECT_EQ(m_Recorder->Count("Reset"), 1u);
    IDirect3DTexture9* again = holder->GetTexture();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(m_Recorder->Count("CreateTexture"), 2u);
    D3DSURFACE_DESC desc;
    again->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);

    // The last release deletes the holder, which leaves the manager's list:
    // a second reset neither reaches it nor fails on its texture.
    EXPECT_EQ(holder->Release(), 0);
    // Read afresh, since Reset may write to the structure it is given.
    pp = CurrentPresentParameters(m_Device);
    EXPECT_TRUE(CDeviceManager::Instance()->ResetDevice(&pp));
    // Success means the device is operational and not waiting for another reset.
    EXPECT_HRESULT_SUCCEEDED(m_Device->TestCooperativeLevel());
}
