// The device-state cache against the real device: save levels, defaults,
// transforms, clip plane, lights, resets, memory counters and sizes.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/Log.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"
#include <cstring>
#include <memory>

namespace
{
// Tests CDeviceManager by watching both sides of it: its cached values and the calls it makes on a
// real Direct3D 9 device. The manager normally talks to a RecordingDevice wrapped around the
// shared device, so calls can be counted there, while reads through m_Device go round the recorder
// and show what the device really holds. Each fixture test gets a new manager whose cache starts
// from the defaults, but the device is shared, so tests set or reset states before comparing the
// two. The tests that need the process-wide instance use Instance() instead.
DWORD Bits(float f)
{
    DWORD b;
    // Direct3D takes float-valued states as the raw bits in a DWORD, so 1.0f travels as
    // 0x3F800000, not as 1. Copying the bytes avoids a value conversion and an aliasing cast.
    std::memcpy(&b, &f, sizeof b);
    return b;
}

using D3DTest::CurrentPresentParameters;

DWORD DeviceRenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    // A filler value, so that a getter which writes nothing shows up as a mismatch instead of
    // passing for a plausible 0.
    DWORD v = 0xDEADBEEF;
    device->GetRenderState(state, &v);
    return v;
}

// Like the other two readers, this asks the device it is given. Pass m_Device to leave both the
// cache and the call record out of it.
DWORD DeviceStageState(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE state)
{
    DWORD v = 0xDEADBEEF;
    device->GetTextureStageState(stage, state, &v);
    return v;
}

DWORD DeviceSamplerState(IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE state)
{
    DWORD v = 0xDEADBEEF;
    device->GetSamplerState(sampler, state, &v);
    return v;
}
} // namespace

// A fresh manager over a recording wrapper of the shared device.
class DeviceManagerTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new RecordingDevice(m_Device));
        // A separate object, not the singleton, so levels, lights and counters start fresh in
        // every test.
        m_Manager.reset(new CDeviceManager);
        m_Manager->SetDevice(m_Recorder.get());
    }

    // Declared before the manager and so destroyed after it: the manager holds a raw pointer to
    // the recorder.
    std::unique_ptr<RecordingDevice> m_Recorder;
    std::unique_ptr<CDeviceManager> m_Manager;
};

// --- save levels ----------------------------------------------------------------

TEST_F(DeviceManagerTest, PopWritesBackOnlyChangedStatesOfAllThreeKinds)
{
    CDeviceManager& m = *m_Manager;
    // Level 0: bring cache and device to known values.
    m.SetRenderState(D3DRS_ALPHAREF, 10);
    m.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m.SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    // Forget the preparation calls; the counts below cover only what happens inside the level.
    m_Recorder->ClearCalls();

    m.PushStates();
    m.SetRenderState(D3DRS_ALPHAREF, 20);
    m.SetRenderState(D3DRS_ALPHAREF, 30); // logged once
    m.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    m.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); // back to its old value
    m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
    m.SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m.SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP); // unchanged: no call
    // Two calls for ALPHAREF, two for CULLMODE, one for the stage and one for the sampler. The
    // cache filters repeated values only, so a change that is later undone still reaches the
    // device both times.
    EXPECT_EQ(m_Recorder->Calls().size(), 6u) << m_Recorder->Names();
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_ALPHAREF), 30u);
    m_Recorder->ClearCalls();

    // ALPHAREF has to return to 10, the value at the push, and not to the intermediate 20.
    // CULLMODE was touched but already holds its old value, so it needs no call.
    m.PopStates();
    // Exactly one write-back per state whose value differs, render states first.
    ASSERT_EQ(m_Recorder->Calls().size(), 3u) << m_Recorder->Names();
    EXPECT_EQ(m_Recorder->Calls()[0].name, "SetRenderState");
    EXPECT_EQ(m_Recorder->Calls()[0].args, (std::vector<DWORD>{D3DRS_ALPHAREF, 10}));
    EXPECT_EQ(m_Recorder->Calls()[1].name, "SetTextureStageState");
    EXPECT_EQ(m_Recorder->Calls()[1].args, (std::vector<DWORD>{1, D3DTSS_COLOROP, D3DTOP_ADD}));
    EXPECT_EQ(m_Recorder->Calls()[2].name, "SetSamplerState");
    EXPECT_EQ(m_Recorder->Calls()[2].args, (std::vector<DWORD>{2, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR}));

    // The device's own getters show the written-back values.
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_ALPHAREF), 10u);
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_CULLMODE), (DWORD)D3DCULL_NONE);
    EXPECT_EQ(DeviceStageState(m_Device, 1, D3DTSS_COLOROP), (DWORD)D3DTOP_ADD);
    EXPECT_EQ(DeviceSamplerState(m_Device, 2, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_MIRROR);
    // The cache must follow the write-back too, or the next set would be compared with a stale
    // value and might be skipped.
    EXPECT_EQ(m.GetRenderState(D3DRS_ALPHAREF), 10u);
    EXPECT_EQ(m.GetTextureStageState(1, D3DTSS_COLOROP), (DWORD)D3DTOP_ADD);
    EXPECT_EQ(m.GetSamplerState(2, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_MIRROR);
    EXPECT_EQ(m.GetStateLevel(), 0u);
}

TEST_F(DeviceManagerTest, SettingTheCachedValueMakesNoDeviceCallEvenAtAFreshLevel)
{
    CDeviceManager& m = *m_Manager;
    // The comparison is with the cache, which SetDevice filled with defaults, and not with the
    // device. Nothing is sent even though this manager has never set the state before.
    m.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE); // the cached default
    m.PushStates();
    m.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // The cached default is the bit pattern of 1.0f; passing a plain 1 here would count as a
    // change.
    m.SetSamplerState(0, D3DSAMP_MAXANISOTROPY, Bits(1.0f));
    m.PopStates();
    EXPECT_TRUE(m_Recorder->Calls().empty()) << m_Recorder->Names();
}

TEST_F(DeviceManagerTest, NestedLevelsRestoreInOrderAndLevelZeroIsNeverRestored)
{
    CDeviceManager& m = *m_Manager;
    m.SetRenderState(D3DRS_STENCILREF, 1); // level 0
    m.PushStates();
    m.SetRenderState(D3DRS_STENCILREF, 2);
    m.PushStates();
    m.SetRenderState(D3DRS_STENCILREF, 3);
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_STENCILREF), 3u);
    // Each pop goes back one level only: 3 returns to 2, and the next pop returns 2 to 1.
    m.PopStates();
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_STENCILREF), 2u);
    EXPECT_EQ(m.GetRenderState(D3DRS_STENCILREF), 2u);
    m.PopStates();
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_STENCILREF), 1u);
    EXPECT_EQ(m.GetRenderState(D3DRS_STENCILREF), 1u);

    // The level-0 change stays; another push and pop leave it alone.
    m_Recorder->ClearCalls();
    // An empty level costs nothing: with no changes there is nothing to write back.
    m.PushStates();
    m.PopStates();
    EXPECT_TRUE(m_Recorder->Calls().empty()) << m_Recorder->Names();
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_STENCILREF), 1u);
}

TEST_F(DeviceManagerTest, PushBeyondTheLastLevelAndPopAtLevelZeroAreLoggedAndIgnored)
{
    CDeviceManager& m = *m_Manager;
    m.SetRenderState(D3DRS_ALPHAREF, 5);
    // Capturing starts before the pushes, so both message counts below cover the whole test.
    LogCapture log;

    for (int i = 0; i < 13; ++i) // three more than the ten levels above level 0
        m.PushStates();
    // Refused pushes leave the level at 10, so the change that follows belongs to the tenth level.
    EXPECT_EQ(m.GetStateLevel(), 10u);
    m.SetRenderState(D3DRS_ALPHAREF, 99);
    // Every state of every level is still consistent after the refused pushes.
    for (int i = 0; i < 13; ++i)
        m.PopStates();
    EXPECT_EQ(m.GetStateLevel(), 0u);
    EXPECT_EQ(m.GetRenderState(D3DRS_ALPHAREF), 5u);
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_ALPHAREF), 5u);
    EXPECT_EQ(log.Count("PushStates: more than"), 3u);

    m_Recorder->ClearCalls();
    m.PopStates();
    m.PopStates();
    EXPECT_EQ(m.GetStateLevel(), 0u);
    EXPECT_TRUE(m_Recorder->Calls().empty());
    // Just the two surplus pops are expected here. The thirteen pops above match the thirteen
    // pushes, refused ones included, and report nothing, so callers that pair their pushes and
    // pops stay balanced even beyond the limit.
    EXPECT_EQ(log.Count("PopStates: no level to pop"), 2u);

    // The manager still works normally afterwards.
    m.PushStates();
    // A last round trip, 5 to 6 and back to 5, shows that the refused calls left no offset in the
    // level count.
    m.SetRenderState(D3DRS_ALPHAREF, 6);
    m.PopStates();
    EXPECT_EQ(DeviceRenderState(m_Device, D3DRS_ALPHAREF), 5u);
}

TEST_F(DeviceManagerTest, StatesOutsideTheCacheAreLoggedAndIgnored)
{
    CDeviceManager& m = *m_Manager;
    LogCapture log;
    // Each index lies just past the last valid one: Direct3D 9 render states end at 209, stage
    // states at 32 and sampler states at 13, and the cache covers stages and samplers 0 to 7.
    m.SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1);
    m.SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD);
    m.SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 1);
    m.SetSamplerState(8, D3DSAMP_ADDRESSU, 1);
    m.SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1);
    EXPECT_TRUE(m_Recorder->Calls().empty());
    EXPECT_EQ(log.Count("out of range"), 5u);
    // Reading outside the cache answers 0. It comes after the count, so the five messages belong
    // to the setters alone.
    EXPECT_EQ(m.GetRenderState(static_cast<D3DRENDERSTATETYPE>(210)), 0u);
}

// --- defaults ---------------------------------------------------------------------

namespace
{
// A sample of the default list, shared by the tests for SetDevice and ResetDevice. It mixes
// integer states, float states stored as bits, and values that depend on the stage, so a default
// written to the wrong table or index is likely to show.
void ExpectDefaults(CDeviceManager& m)
{
    EXPECT_EQ(m.GetRenderState(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(m.GetRenderState(D3DRS_FOGSTART), Bits(1.0f));
    EXPECT_EQ(m.GetRenderState(D3DRS_POINTSCALE_B), Bits(1.0f));
    EXPECT_EQ(m.GetRenderState(D3DRS_POINTSIZE_MAX), 0u);
    EXPECT_EQ(m.GetRenderState(D3DRS_DEBUGMONITORTOKEN), 0xBAADCAFEu);
    // All four colour channels are writable.
    EXPECT_EQ(m.GetRenderState(D3DRS_COLORWRITEENABLE), 0xFu);
    EXPECT_EQ(m.GetRenderState(D3DRS_SRCBLEND), (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(m.GetTextureStageState(0, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);
    EXPECT_EQ(m.GetTextureStageState(0, D3DTSS_ALPHAOP), (DWORD)D3DTOP_SELECTARG1);
    // Only stage 0 starts active: the same state is MODULATE there and DISABLE here.
    EXPECT_EQ(m.GetTextureStageState(5, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
    // The default coordinate set of a stage is its own number, so this value differs from stage to
    // stage.
    EXPECT_EQ(m.GetTextureStageState(3, D3DTSS_TEXCOORDINDEX), 3u);
    EXPECT_EQ(m.GetTextureStageState(7, D3DTSS_RESULTARG), (DWORD)D3DTA_CURRENT);
    for (DWORD s = 0; s < 8; ++s)
    {
        EXPECT_EQ(m.GetSamplerState(s, D3DSAMP_MAXANISOTROPY), 0x3F800000u) << s;
        EXPECT_EQ(m.GetSamplerState(s, D3DSAMP_ADDRESSV), (DWORD)D3DTADDRESS_WRAP) << s;
        EXPECT_EQ(m.GetSamplerState(s, D3DSAMP_MINFILTER), (DWORD)D3DTEXF_POINT) << s;
    }
}
} // namespace

TEST_F(DeviceManagerTest, SetDeviceWritesTheDefaultsIntoTheCacheWithoutDeviceCalls)
{
    m_Recorder->ClearCalls();
    std::unique_ptr<CDeviceManager> fresh(new CDeviceManager);
    // Before SetDevice the cache holds zeros, so the 1 expected afterwards must come from the
    // default list.
    EXPECT_EQ(fresh->GetRenderState(D3DRS_ZENABLE), 0u); // all entries 0 before
    fresh->SetDevice(m_Recorder.get());
    // The defaults are recorded as an assumption about the device, not sent to it.
    EXPECT_TRUE(m_Recorder->Calls().empty()) << m_Recorder->Names();
    EXPECT_EQ(fresh->GetDevice(), m_Recorder.get());
    ExpectDefaults(*fresh);
    // Entries outside the default list stay as they were.
    EXPECT_EQ(fresh->GetRenderState(D3DRS_SCISSORTESTENABLE), 0u);
    EXPECT_EQ(fresh->GetTextureStageState(0, D3DTSS_CONSTANT), 0u);
}

namespace
{
// Notes how often it was invalidated and how many device calls had been recorded by then, which
// lets a test check the order of invalidation and Reset.
class CountingObject : public CDeviceObject
{
public:
    explicit CountingObject(RecordingDevice* recorder) : m_Recorder(recorder) {}
    void InvalidateDeviceObjects() override
    {
        ++m_Invalidated;
        // Marks the moment in the device's call record.
        m_Recorder->Real()->GetRenderState(D3DRS_ZENABLE, &m_Dummy);
        // The read above goes to the wrapped device and adds nothing to the record. With the
        // record cleared beforehand, 0 here means that Reset had not been called yet.
        m_Seen = m_Recorder->Calls().size();
    }
    // Borrowed from the fixture; the recorder has to outlive this object.
    RecordingDevice* m_Recorder;
    int m_Invalidated = 0;
    // Starts at a value no test expects, so a callback that never ran cannot look like the
    // expected 0.
    size_t m_Seen = 99;
    DWORD m_Dummy = 0;
};
} // namespace

TEST_F(DeviceManagerTest, ResetInvalidatesDeviceObjectsThenRestoresDefaultsWithoutStateCalls)
{
    CDeviceManager& m = *m_Manager;
    CountingObject object(m_Recorder.get());
    // The object registers with the singleton; give this manager the same list
    // entry so that the reset below reaches it.
    m.AddDeviceObject(&object);

    // Four of these five states are in the default list and must go back. The scissor test is not
    // in it and shows what happens to the rest.
    m.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m.SetRenderState(D3DRS_FOGSTART, Bits(0.5f));
    m.SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    m.SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
    m.SetSamplerState(4, D3DSAMP_MAXANISOTROPY, 4);
    m_Recorder->ClearCalls();

    // Resetting with the present parameters already in use leaves the shared device in the same
    // mode for the tests that follow.
    D3DPRESENT_PARAMETERS pp = CurrentPresentParameters(m_Device);
    ASSERT_TRUE(m.ResetDevice(&pp));
    EXPECT_EQ(object.m_Invalidated, 1);
    EXPECT_EQ(object.m_Seen, 0u); // invalidated before the device's Reset
    // Reset is the only call: the defaults go into the cache, while the device gets its own
    // defaults back from Reset itself.
    ASSERT_EQ(m_Recorder->Calls().size(), 1u) << m_Recorder->Names();
    EXPECT_EQ(m_Recorder->Calls()[0].name, "Reset");
    ExpectDefaults(m);
    EXPECT_EQ(m.GetRenderState(D3DRS_SCISSORTESTENABLE), (DWORD)TRUE); // kept
    // The object is local and the manager lives on until the fixture is destroyed, so its list
    // must not keep the pointer.
    m.RemoveDeviceObject(&object);
}

TEST_F(DeviceManagerTest, FailedResetIsLoggedAndKeepsTheCache)
{
    CDeviceManager& m = *m_Manager;
    // 0.25 is neither zero nor the default 1.0, so a cache that was cleared or refilled by mistake
    // would show.
    m.SetRenderState(D3DRS_FOGSTART, Bits(0.25f));
    // A default-pool resource that nobody releases makes Reset fail.
    IDirect3DTexture9* held = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        m_Device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &held, nullptr));
    // Created just before the failing call, so the count of one covers that reset alone.
    LogCapture log;
    D3DPRESENT_PARAMETERS pp = CurrentPresentParameters(m_Device);
    EXPECT_FALSE(m.ResetDevice(&pp));
    EXPECT_EQ(log.Count("FAILED to reset device: D3DERR_INVALIDCALL"), 1u) << log.Text();
    EXPECT_EQ(m.GetRenderState(D3DRS_FOGSTART), Bits(0.25f));
    // The second reset can only succeed once this is gone, and it must succeed: a failed Reset
    // leaves the device unusable for later tests.
    held->Release();
    // Read again because Reset may write to the structure it is given.
    pp = CurrentPresentParameters(m_Device);
    EXPECT_TRUE(m.ResetDevice(&pp));
    EXPECT_EQ(m.GetRenderState(D3DRS_FOGSTART), Bits(1.0f));
    EXPECT_HRESULT_SUCCEEDED(m_Device->TestCooperativeLevel());
}

// The defaults of the cache differ from what Direct3D itself holds after a
// reset in exactly these entries; the cache never writes them to the device,
// so code that relies on one of these values must set it.
TEST_F(DeviceManagerTest, CachedDefaultsDifferFromTheDevicesOnlyWhereExpected)
{
    CDeviceManager& m = *m_Manager;
    D3DPRESENT_PARAMETERS pp = CurrentPresentParameters(m_Device);
    // Puts both sides at their own defaults; without it, values left by earlier tests would appear
    // as differences.
    ASSERT_TRUE(m.ResetDevice(&pp));
    std::vector<std::string> differences;
    for (DWORD state = 0; state < CDeviceManager::RenderStateCount; ++state)
    {
        const std::string name = CDeviceManager::GetRenderStateName(state);
        // Only states with a name are compared; numbers that have none are skipped.
        if (name.empty())
            continue;
        if (m.GetRenderState((D3DRENDERSTATETYPE)state) != DeviceRenderState(m_Device, (D3DRENDERSTATETYPE)state))
            differences.push_back(name);
    }
    for (DWORD stage = 0; stage < 8; ++stage)
        for (DWORD state = 1; state <= 28; ++state)
        {
            // Names make the report readable: a mismatch at stage 3 is listed as "Stage3."
            // followed by the state's name.
            const std::string name = CDeviceManager::GetTextureStageStateName(state);
            if (!name.empty() && m.GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)state) !=
                                     DeviceStageState(m_Device, stage, (D3DTEXTURESTAGESTATETYPE)state))
                differences.push_back("Stage" + std::to_string(stage) + "." + name);
        }
    // Sampler states are listed by number, and 10 is D3DSAMP_MAXANISOTROPY.
    for (DWORD sampler = 0; sampler < 8; ++sampler)
        for (DWORD state = 1; state <= 13; ++state)
            if (m.GetSamplerState(sampler, (D3DSAMPLERSTATETYPE)state) !=
                DeviceSamplerState(m_Device, sampler, (D3DSAMPLERSTATETYPE)state))
                differences.push_back("Sampler" + std::to_string(sampler) + "." + std::to_string(state));
    std::string text;
    for (const std::string& d : differences)
        text += d + " ";
    // The vectors are compared element by element, so this list must keep the order of the loops:
    // render states by ascending number, then samplers 0 to 7.
    std::vector<std::string> expected = {"FogStart", "PointScaleB", "PointScaleC", "PointSizeMax"};
    for (int s = 0; s < 8; ++s)
        expected.push_back("Sampler" + std::to_string(s) + ".10"); // MaxAnisotropy: 1.0's bits, not 1
    EXPECT_EQ(differences, expected) << text;
}

// --- transforms --------------------------------------------------------------------

TEST_F(DeviceManagerTest, UnmappedTransformTypesShareTheSpareSlot)
{
    CDeviceManager& m = *m_Manager;
    D3DXMATRIX a, b;
    D3DXMatrixTranslation(&a, 1, 2, 3);
    D3DXMatrixScaling(&b, 2, 2, 2);
    // Written first, so the later write through an unmapped type would be noticed if it landed in
    // the world slot.
    m.SetTransform(D3DTS_WORLD, &b);
    m.SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(260), &a); // world matrix 4
    // Types 260 and 300 are world matrices 4 and 44. Neither has a slot of its own, so reading one
    // returns what was stored through the other.
    EXPECT_EQ(std::memcmp(m.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(300)), &a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(m.GetTransform(D3DTS_WORLD), &b, sizeof b), 0);
    // Addresses are compared here, not contents: neighbouring texture transforms have separate
    // slots, and so do world matrix 3 and the spare one.
    EXPECT_NE(m.GetTransform(D3DTS_TEXTURE7), m.GetTransform(D3DTS_TEXTURE6));
    EXPECT_NE(m.GetTransform(D3DTS_WORLD3), m.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(260)));
}

TEST_F(DeviceManagerTest, NearPlaneBiasMovesOnlyTheDevicesNearPlane)
{
    CDeviceManager& m = *m_Manager;
    D3DXMATRIX projection, expected, onDevice;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 1000.0f);

    m.SetTransform(D3DTS_PROJECTION, &projection); // bias 0: unchanged
    m_Device->GetTransform(D3DTS_PROJECTION, &onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &projection, sizeof projection), 0);

    m.SetNearPlaneBias(0.001f); // re-sends the cached projection at once
    m_Device->GetTransform(D3DTS_PROJECTION, &onDevice);
    // The bias is added to the near distance, 1.0 + 0.001 = 1.001. The field of view, aspect ratio
    // and far plane must come out unchanged.
    D3DXMatrixPerspectiveFovLH(&expected, D3DX_PI / 4, 4.0f / 3.0f, 1.001f, 1000.0f);
    // A tolerance is needed because the manager adjusts an existing matrix, while the expected one
    // is built from scratch.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(((const float*)onDevice)[i], ((const float*)expected)[i], 1e-4f) << i;
    // The cache keeps the matrix as it was set, so code reading it back never sees the bias, and a
    // changed bias does not add up with an earlier one.
    EXPECT_EQ(std::memcmp(m.GetTransform(D3DTS_PROJECTION), &projection, sizeof projection), 0);

    // An orthographic-like matrix with _33 of 0 passes unchanged.
    D3DXMATRIX flat;
    D3DXMatrixIdentity(&flat);
    // In a perspective matrix of this layout the near distance is -_43 / _33, which has no meaning
    // when _33 is 0. The bias is still 0.001 at this point, so the pass-through is really
    // exercised.
    flat._33 = 0.0f;
    m.SetTransform(D3DTS_PROJECTION, &flat);
    m_Device->GetTransform(D3DTS_PROJECTION, &onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &flat, sizeof flat), 0);
    m.SetNearPlaneBias(0.0f);
}

// --- clip plane --------------------------------------------------------------------

TEST_F(DeviceManagerTest, ClipPlaneGoesToTheDeviceInWorldOrClipSpace)
{
    CDeviceManager& m = *m_Manager;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, -10, 3), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 1.0f, 1.0f, 100.0f);
    m.SetTransform(D3DTS_VIEW, &view);
    m.SetTransform(D3DTS_PROJECTION, &projection);
    const float world[4] = {0.0f, 0.0f, 1.0f, -0.5f}; // z >= 0.5
    // Storing the plane sends nothing by itself; UpdateClipPlane delivers it, and only while
    // clipping is enabled.
    m.SetClipPlane(0, world);

    m_Recorder->ClearCalls();
    EXPECT_FALSE(m.UpdateClipPlane()); // not enabled: nothing sent
    EXPECT_EQ(m_Recorder->Count("SetClipPlane"), 0u);

    m.SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    EXPECT_TRUE(m.IsClipPlaneEnabled());
    m_Device->SetVertexShader(nullptr);
    // The plane is sent although the answer is false. The result does not say whether anything was
    // sent, but whether the plane switched between world and clip space.
    EXPECT_FALSE(m.UpdateClipPlane());
    float onDevice[4];
    m_Device->GetClipPlane(0, onDevice);
    EXPECT_EQ(std::memcmp(onDevice, world, sizeof world), 0);

    // With a vertex shader bound the plane goes in clip space: for any point,
    // the clip-space plane at the transformed point equals the world plane at
    // the point.
    const char source[] = "vs.1.1\ndcl_position v0\nmov oPos, v0\n";
    // The shader only passes the position through. What matters is that one is bound, since that
    // decides which space the plane must be in.
    ID3DXBuffer* code = nullptr;
    ASSERT_HRESULT_SUCCEEDED(D3DXAssembleShader(source, sizeof source - 1, nullptr, nullptr, 0, &code, nullptr));
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m_Device->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &shader));
    code->Release();
    m_Device->SetVertexShader(shader);
    EXPECT_TRUE(m.UpdateClipPlane());                 // the world plane was on the device
    EXPECT_FALSE(m.UpdateClipPlane());                // now the clip-space one is
    // One call without a shader and two with it; the call made while clipping was disabled adds
    // none.
    EXPECT_EQ(m_Recorder->Count("SetClipPlane"), 3u); // sent on every call
    m_Device->GetClipPlane(0, onDevice);
    // Row vectors are multiplied from the left, so the view comes before the projection.
    D3DXMATRIX viewProjection = view * projection;
    // One point on each side and one on the plane: z - 0.5 gives 2.5, -0.3 and 0.
    const D3DXVECTOR4 points[] = {{1, 2, 3, 1}, {-4, 0.5f, 0.2f, 1}, {0, 0, 0.5f, 1}};
    for (const D3DXVECTOR4& p : points)
    {
        D3DXVECTOR4 clip;
        D3DXVec4Transform(&clip, &p, &viewProjection);
        const float worldSide = world[0] * p.x + world[1] * p.y + world[2] * p.z + world[3];
        const float clipSide =
            onDevice[0] * clip.x + onDevice[1] * clip.y + onDevice[2] * clip.z + onDevice[3] * clip.w;
        EXPECT_NEAR(clipSide, worldSide, 1e-3f);
    }
    EXPECT_FALSE(m.TransformClipPlane()); // clean until the camera moves
    // The matrix is the same as before, yet setting it marks the plane for a new transformation;
    // the values are not compared.
    m.SetTransform(D3DTS_VIEW, &view);
    EXPECT_TRUE(m.TransformClipPlane());
    // Unbind before releasing, so that the shared device does not keep the test's shader in use.
    m_Device->SetVertexShader(nullptr);
    shader->Release();
    m.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

// --- lights ------------------------------------------------------------------------

TEST_F(DeviceManagerTest, LightSlotsFollowSuccessfulDeviceCalls)
{
    CDeviceManager& m = *m_Manager;
    EXPECT_EQ(m.LightEnable(2, TRUE), S_OK);
    EXPECT_EQ(m.LightEnable(2, TRUE), S_OK);
    EXPECT_EQ(m.LightEnable(2, 5), S_OK); // any non-zero value means enabled
    // Three requests but one device call. The value 5 counts as enabled, so it matches the state
    // already cached and is filtered out.
    EXPECT_EQ(m_Recorder->Count("LightEnable"), 1u);
    EXPECT_EQ(m.GetEnabledLightCount(), 1u);
    EXPECT_TRUE(m.IsLightEnabled(2));

    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = D3DXVECTOR3(0, 0, -1);
    light.Diffuse.r = 0.5f;
    // Setting a light does not enable it: slot 3 holds data but stays out of the enabled count.
    EXPECT_HRESULT_SUCCEEDED(m.SetLight(3, &light));
    D3DLIGHT9 out = {};
    // E_FAIL reports only that the slot is disabled. The structure is filled either way, so
    // callers must not take the failure to mean that there is no data.
    EXPECT_EQ(m.GetLight(3, &out), E_FAIL); // disabled slot, still filled
    EXPECT_EQ(out.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(out.Diffuse.r, 0.5f);
    EXPECT_EQ(m.GetLight(0, &out), E_FAIL);
    EXPECT_EQ(out.Type, D3DLIGHT_POINT); // as constructed

    // A light the device refuses leaves the slot alone.
    D3DLIGHT9 bad = {};
    // Light types start at 1, so 0 is invalid.
    bad.Type = static_cast<D3DLIGHTTYPE>(0);
    m.SetLight(3, &bad);
    // The structure held a point light from slot 0, so finding a directional one again shows that
    // it was read from slot 3 and that the slot survived.
    m.GetLight(3, &out);
    EXPECT_EQ(out.Type, D3DLIGHT_DIRECTIONAL);

    EXPECT_EQ(m.LightEnable(2, FALSE), S_OK);
    EXPECT_EQ(m.GetEnabledLightCount(), 0u);
}

TEST_F(DeviceManagerTest, LightIndexOutsideTheSlotsIsLoggedAndRefused)
{
    CDeviceManager& m = *m_Manager;
    LogCapture log;
    D3DLIGHT9 light = {};
    // A complete, valid light, so the index is the only reason left for a refusal.
    light.Type = D3DLIGHT_POINT;
    light.Range = 10;
    m_Recorder->ClearCalls();
    EXPECT_EQ(m.LightEnable(8, TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(m.SetLight(8, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(m.GetLight(8, &light), D3DERR_INVALIDCALL);
    EXPECT_FALSE(m.IsLightEnabled(8));
    EXPECT_TRUE(m_Recorder->Calls().empty());
    EXPECT_EQ(m.GetEnabledLightCount(), 0u);
    // The three refused calls and the IsLightEnabled query log one message each.
    EXPECT_EQ(log.Count("light index 8 out of range"), 4u);
}

// --- memory counters and sizes --------------------------------------------------------

TEST_F(DeviceManagerTest, CountersFollowCountedCreationAndBufferReleases)
{
    CDeviceManager& m = *m_Manager;
    IDirect3DVertexBuffer9* vb = nullptr;
    // Buffers have to be created through the manager to be counted and listed; the device's own
    // creation calls bypass the counters.
    ASSERT_HRESULT_SUCCEEDED(m.CreateVertexBuffer(1000, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb));
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m.CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib));
    EXPECT_EQ(m.GetVertexBufferMemory(), 1000u);
    EXPECT_EQ(m.GetIndexBufferMemory(), 600u);
    EXPECT_EQ(m.GetTotalVideoMemory(), 1600u);
    EXPECT_EQ(m.GetCreatedVertexBuffers(), (std::vector<IDirect3DVertexBuffer9*>{vb}));
    EXPECT_EQ(m.GetCreatedIndexBuffers(), (std::vector<IDirect3DIndexBuffer9*>{ib}));

    IDirect3DTexture9* rt = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m.CreateTexture(64, 32, D3DFMT_A8R8G8B8, &rt));
    IDirect3DSurface9* depth = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m.CreateDepthStencilSurface(64, 32, D3DFMT_D24S8, &depth));
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m.D3DXCreateCubeTexture(16, D3DFMT_A8R8G8B8, &cube));
    // The texture and the depth surface take 64 * 32 * 4 = 8192 bytes each and the cube 6 * 16 *
    // 16 * 4 = 6144, so 22528 in all. Depth surfaces count as texture memory too.
    EXPECT_EQ(m.GetCreatedTextureMemory(), 64u * 32 * 4 + 64u * 32 * 4 + 6u * 16 * 16 * 4);
    EXPECT_EQ(m.GetTotalVideoMemory(), 1600u + m.GetCreatedTextureMemory());

    // The counters follow these notifications, not the reference counts: both buffers are still
    // alive here and are released at the end of the test.
    m.OnVertexBufferReleased(1000);
    m.OnIndexBufferReleased(600);
    EXPECT_EQ(m.GetVertexBufferMemory(), 0u);
    EXPECT_EQ(m.GetIndexBufferMemory(), 0u);
    EXPECT_EQ(m.GetTotalVideoMemory(), m.GetCreatedTextureMemory());

    // A failed creation changes no counter and no list.
    const UINT total = m.GetTotalVideoMemory();
    IDirect3DVertexBuffer9* none = nullptr;
    EXPECT_TRUE(FAILED(m.CreateVertexBuffer(0, 0, D3DFVF_XYZ, static_cast<D3DPOOL>(77), &none)));
    EXPECT_EQ(m.GetTotalVideoMemory(), total);
    // Still one entry, the buffer reported as released above: the notification carries only a
    // size, so it lowers the counter and leaves the list alone.
    EXPECT_EQ(m.GetCreatedVertexBuffers().size(), 1u);

    vb->Release();
    ib->Release();
    rt->Release();
    depth->Release();
    cube->Release();
}

TEST_F(DeviceManagerTest, MemorySizesFollowFormatAndLevels)
{
    struct Case
    {
        UINT size, levels;
        D3DFORMAT format;
        UINT bytes;
    };
    // Zero levels asks for the full mip chain. For the compressed formats the size goes by 4 x 4
    // blocks: 64 * 64 blocks of 8 bytes make 32768 for DXT1, and 16 bytes per block make 65536 for
    // DXT5. R5G6B5 takes 64 * 64 * 2 = 8192.
    const Case cases[] = {
        {256, 0, D3DFMT_A8R8G8B8, 349524}, // 262144 + 65536 + ... + 4
        {256, 1, D3DFMT_DXT1, 32768},      {256, 1, D3DFMT_DXT5, 65536},
        {64, 1, D3DFMT_R5G6B5, 8192},      {64, 1, D3DFMT_L8, 0}, // formats without a known size count nothing
    };
    for (const Case& c : cases)
    {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_HRESULT_SUCCEEDED(
            m_Device->CreateTexture(c.size, c.size, c.levels, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr))
            << c.format;
        EXPECT_EQ(GetTextureMemorySize(texture), c.bytes) << c.format;
        texture->Release();
    }
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m_Device->CreateCubeTexture(8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
    // The edges 8, 4, 2 and 1 at 4 bytes per pixel make 340 bytes per face, so 2040 for all six.
    EXPECT_EQ(GetCubeTextureMemorySize(cube), 6u * (256 + 64 + 16 + 4));
    cube->Release();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        m_Device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr));
    // D16 is another format without a known size, unlike D24S8, which counts 4 bytes per pixel.
    EXPECT_EQ(GetSurfaceMemorySize(depth), 0u);
    depth->Release();
    // Null is accepted and counts as no memory, so callers need no check of their own.
    EXPECT_EQ(GetTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(GetCubeTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(GetSurfaceMemorySize(nullptr), 0u);
}

TEST(DeviceManagerNames, StatesHaveTheirTableNamesAndOthersAnEmptyOne)
{
    EXPECT_EQ(CDeviceManager::GetRenderStateName(D3DRS_ZENABLE), "ZEnable");
    EXPECT_EQ(CDeviceManager::GetRenderStateName(D3DRS_DEPTHBIAS), "DepthBias");
    EXPECT_EQ(CDeviceManager::GetRenderStateName(D3DRS_BLENDOP), "BlendOp");
    // This state and the stage constant below are also the ones whose cache entries SetDevice
    // leaves untouched.
    EXPECT_EQ(CDeviceManager::GetRenderStateName(D3DRS_SCISSORTESTENABLE), "");
    EXPECT_EQ(CDeviceManager::GetTextureStageStateName(D3DTSS_RESULTARG), "ResultArg");
    EXPECT_EQ(CDeviceManager::GetTextureStageStateName(D3DTSS_CONSTANT), "");
    // The total catches entries lost from or added to the name table. The loop runs past the last
    // render state, 209, and so also covers numbers that are no state at all.
    int named = 0;
    for (DWORD s = 0; s < 256; ++s)
        named += !CDeviceManager::GetRenderStateName(s).empty();
    EXPECT_EQ(named, 69);
}

TEST(DeviceManagerSingleton, InstanceIsCreatedOnceAndKeptForTheProcess)
{
    CDeviceManager* first = CDeviceManager::Instance();
    ASSERT_NE(first, nullptr);
    // The same address twice: state set through one call of Instance() is visible through the
    // next.
    EXPECT_EQ(CDeviceManager::Instance(), first);
}

TEST_F(DeviceManagerTest, SelfTestFindsCacheAndDeviceInAgreement)
{
    // SelfTest is static and takes no manager, so the singleton is prepared here instead of the
    // fixture's own object.
    CDeviceManager* m = CDeviceManager::Instance();
    m->SetDevice(m_Device);
    D3DPRESENT_PARAMETERS pp = CurrentPresentParameters(m_Device);
    ASSERT_TRUE(m->ResetDevice(&pp));
    // Where the cache's defaults differ from the device's, agree first.
    m->SetRenderState(D3DRS_FOGSTART, Bits(0.0f));
    // The cached default is 1.0, so setting 0 is a real change and reaches the device; afterwards
    // both sides hold the same value.
    m->SetRenderState(D3DRS_POINTSCALE_B, Bits(0.0f));
    m->SetRenderState(D3DRS_POINTSCALE_C, Bits(0.0f));
    // Taken from the device rather than written as a constant, because the largest point size
    // depends on the hardware.
    m->SetRenderState(D3DRS_POINTSIZE_MAX, DeviceRenderState(m_Device, D3DRS_POINTSIZE_MAX));
    LogCapture log;
    CDeviceManager::SelfTest();
    EXPECT_EQ(log.Count("values not equal"), 0u) << log.Text();
    EXPECT_EQ(m->GetStateLevel(), 0u);
    pp = CurrentPresentParameters(m_Device);
    // The singleton and the device outlive this test, so both go back to their defaults for
    // whatever runs next.
    EXPECT_TRUE(m->ResetDevice(&pp));
}
