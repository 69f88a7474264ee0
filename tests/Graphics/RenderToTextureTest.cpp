// Render-target textures on the real device: binding, clearing, shared depth
// surfaces, survival of a device reset, sizes; the power-of-two and format
// helpers and the texture-byte count.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"
#include <cstring>
#include <memory>

namespace
{
// Checks render-to-texture targets against a real Direct3D 9 device and reads the results back
// from pixels, log text, recorded calls and memory counters. The fixture wraps the shared device
// in a recorder and installs that in the singleton device manager, so a test can count the calls a
// target makes. Queries that should not show up in the recording go straight to m_Device. State in
// the manager outlives a single test, so tests hand it back as the next one needs it. The plain
// helpers for sizes and format names are checked without a device.
DWORD Bits(float f)
{
    DWORD b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

using D3DTest::CurrentPresentParameters;

// A device that claims to need power-of-two textures.
class Pow2Device : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        HRESULT hr = RecordingDevice::GetDeviceCaps(caps);
        caps->TextureCaps |= D3DPTEXTURECAPS_POW2;
        caps->TextureCaps &= ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
        return hr;
    }
};
} // namespace

// The targets use the program's device manager; every test hands it a
// recording wrapper of the shared device.
class RenderToTextureTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new RecordingDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
    }
    // The recorder dies with the fixture after this call, so the manager has to be pointed back at
    // the shared device first or it would keep a dangling pointer.
    void TearDown() override { CDeviceManager::Instance()->SetDevice(m_Device); }

    // Reads one texel of level 0 and returns 0 when there is no texture or surface.
    // GetSurfaceLevel adds a reference, hence the Release.
    D3DCOLOR TexturePixel(CRenderToTexture& target, UINT x, UINT y)
    {
        IDirect3DSurface9* surface = nullptr;
        if (!target.GetTexture() || FAILED(target.GetTexture()->GetSurfaceLevel(0, &surface)))
            return 0;
        D3DCOLOR c = D3DTest::ReadPixel(surface, x, y);
        surface->Release();
        return c;
    }

    std::unique_ptr<RecordingDevice> m_Recorder;
};

TEST_F(RenderToTextureTest, InitWithZeroSizeTakesTheBackBufferSizeAndFormat)
{
    CRenderToTexture target;
    // A size of 0 x 0 asks for the back buffer's size, here 256 x 256.
    ASSERT_EQ(target.Init(m_Recorder.get(), true, 0, 0), S_OK);
    EXPECT_TRUE(target.IsInitialised());
    EXPECT_EQ(target.GetWidth(), 256u);
    EXPECT_EQ(target.GetHeight(), 256u);
    EXPECT_EQ(target.GetFormat(), D3DFMT_X8R8G8B8);
    const D3DVIEWPORT9& vp = target.GetViewport();
    EXPECT_EQ(vp.Width, 256u);
    EXPECT_EQ(vp.Height, 256u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    D3DSURFACE_DESC desc;
    ASSERT_NE(target.GetDepthSurface(), nullptr);
    target.GetDepthSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8); // the device's own depth format
    EXPECT_TRUE(target.HasStencil());
}

TEST_F(RenderToTextureTest, BeginRenderDrawsIntoTheTextureAndEndRenderGivesTheCallersStateBack)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_Recorder.get(), true, 128, 64), S_OK);
    IDirect3DSurface9* callerTarget = nullptr;
    // GetRenderTarget adds a reference. It is held until the comparison after EndRender, so the
    // address cannot be reused by another surface in between.
    m_Device->GetRenderTarget(0, &callerTarget);
    D3DVIEWPORT9 callerViewport;
    m_Device->GetViewport(&callerViewport);

    target.SetClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    // Drops the calls recorded during Init, so the single Clear counted below is the one made by
    // BeginRender(true).
    m_Recorder->ClearCalls();
    ASSERT_EQ(target.BeginRender(true), S_OK);
    IDirect3DSurface9* bound = nullptr;
    m_Device->GetRenderTarget(0, &bound);
    IDirect3DSurface9* level0 = nullptr;
    target.GetTexture()->GetSurfaceLevel(0, &level0);
    EXPECT_EQ(bound, level0);
    bound->Release();
    level0->Release();
    D3DVIEWPORT9 vp;
    m_Device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 128u);
    EXPECT_EQ(vp.Height, 64u);
    ASSERT_EQ(m_Recorder->Count("Clear"), 1u);
    const RecordedCall clear = m_Recorder->CallsOf("Clear")[0];
    // The recorded arguments are rectangle count, flags, colour, depth and stencil. The colour
    // 1.0, 0.5, 0.0 with alpha 1.0 packs to FF FF 80 00, as 0.5 * 255 = 127.5 rounds up to 128;
    // the depth is compared by its bit pattern.
    EXPECT_EQ(clear.args, (std::vector<DWORD>{0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFFFF8000,
                                              Bits(1.0f), 0}));
    ASSERT_EQ(target.EndRender(), S_OK);

    m_Device->GetRenderTarget(0, &bound);
    EXPECT_EQ(bound, callerTarget);
    bound->Release();
    callerTarget->Release();
    m_Device->GetViewport(&vp);
    // Compares the whole structure, so the origin and depth range must come back as well as the
    // size.
    EXPECT_EQ(std::memcmp(&vp, &callerViewport, sizeof vp), 0);
    // The point lies inside the 128 x 64 texture and is read after EndRender, which proves that
    // the clear reached the texture and not the caller's target.
    const D3DCOLOR c = TexturePixel(target, 100, 50);
    EXPECT_TRUE(D3DTest::ColorsNear(c, 0xFFFF8000, 1)) << D3DTest::ColorText(c);
}

TEST_F(RenderToTextureTest, TargetsOfEqualSizeShareOneDepthSurfaceCountedOnce)
{
    CDeviceManager* manager = CDeviceManager::Instance();
    const UINT createdBefore = manager->GetCreatedTextureMemory();
    LogCapture log;
    CRenderToTexture a, b;
    ASSERT_EQ(a.Init(m_Recorder.get(), true, 64, 64), S_OK);
    ASSERT_EQ(b.Init(m_Recorder.get(), true, 64, 64), S_OK);
    EXPECT_EQ(a.GetDepthSurface(), b.GetDepthSurface());
    // The first Init creates the depth surface and the second finds it, so the message appears
    // once.
    EXPECT_EQ(log.Count("found in cache\n"), 1u);
    // Two colour textures of 64 * 64 * 4 = 16384 bytes and one depth surface of the same size make
    // 49152; counting the shared surface for both targets would give 65536.
    EXPECT_EQ(manager->GetCreatedTextureMemory() - createdBefore, 2u * 64 * 64 * 4 + 64u * 64 * 4);
}

TEST_F(RenderToTextureTest, DepthSurfaceOfDestroyedTargetsIsNeverHandedOut)
{
    LogCapture log;
    {
        CRenderToTexture a;
        ASSERT_EQ(a.Init(m_Recorder.get(), true, 96, 96), S_OK);
        CRenderToTexture b;
        ASSERT_EQ(b.Init(m_Recorder.get(), true, 96, 96), S_OK); // shares a's surface
        EXPECT_EQ(log.Count("found in cache\n"), 1u);
    }
    // Both holders are gone: the next target makes a surface of its own.
    CRenderToTexture c;
    ASSERT_EQ(c.Init(m_Recorder.get(), true, 96, 96), S_OK);
    // Still 1: a hit on the surface of the destroyed pair would have raised the count to 2.
    EXPECT_EQ(log.Count("found in cache\n"), 1u);
    D3DSURFACE_DESC desc;
    ASSERT_HRESULT_SUCCEEDED(c.GetDepthSurface()->GetDesc(&desc));
    EXPECT_EQ(desc.Width, 96u);
    ASSERT_EQ(c.BeginRender(true), S_OK);
    EXPECT_EQ(c.EndRender(), S_OK);

    // While one holder remains, the surface is still shared.
    {
        std::unique_ptr<CRenderToTexture> d(new CRenderToTexture);
        ASSERT_EQ(d->Init(m_Recorder.get(), true, 96, 96), S_OK);
        EXPECT_EQ(d->GetDepthSurface(), c.GetDepthSurface());
    }
    // The target d added the second hit. It is destroyed by now, and the GetDesc below shows that
    // its end did not take the surface away from c.
    EXPECT_EQ(log.Count("found in cache\n"), 2u);
    ASSERT_HRESULT_SUCCEEDED(c.GetDepthSurface()->GetDesc(&desc));
}

TEST_F(RenderToTextureTest, TargetsSurviveAForcedResetAndAreRecreatedOnNextUse)
{
    CRenderToTexture a, b;
    ASSERT_EQ(a.Init(m_Recorder.get(), true, 64, 32), S_OK);
    ASSERT_EQ(b.Init(m_Recorder.get(), true, 64, 32), S_OK);
    IDirect3DSurface9* sharedBefore = a.GetDepthSurface();
    EXPECT_EQ(sharedBefore, b.GetDepthSurface());

    D3DPRESENT_PARAMETERS pp = CurrentPresentParameters(m_Device);
    // Direct3D 9 refuses a reset while default-pool resources are alive, so success here also
    // shows that both targets let go of theirs beforehand.
    ASSERT_TRUE(CDeviceManager::Instance()->ResetDevice(&pp));
    EXPECT_HRESULT_SUCCEEDED(m_Device->TestCooperativeLevel());

    // Capturing starts after the reset, so the counts below cover the re-creation alone and not
    // the two Init calls.
    LogCapture log;
    a.SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_EQ(a.BeginRender(true), S_OK);
    ASSERT_EQ(a.EndRender(), S_OK);
    b.SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(b.BeginRender(true), S_OK);
    ASSERT_EQ(b.EndRender(), S_OK);
    // Both textures and one depth surface made anew, the second one shared.
    EXPECT_EQ(log.Count("Creating render target 64 x 32"), 2u);
    // The message is written before the cache is searched, so it appears for the shared surface
    // too; the one cache hit below shows that just one was really made.
    EXPECT_EQ(log.Count("creating depth buffer 64 x 32"), 2u);
    EXPECT_EQ(log.Count("found in cache\n"), 1u);
    EXPECT_EQ(a.GetDepthSurface(), b.GetDepthSurface());
    EXPECT_EQ(a.GetWidth(), 64u);
    EXPECT_EQ(a.GetHeight(), 32u);
    EXPECT_TRUE(D3DTest::ColorsNear(TexturePixel(a, 10, 10), 0xFF00FF00, 1))
        << D3DTest::ColorText(TexturePixel(a, 10, 10));
    EXPECT_TRUE(D3DTest::ColorsNear(TexturePixel(b, 10, 10), 0xFF0000FF, 1))
        << D3DTest::ColorText(TexturePixel(b, 10, 10));

    // GetTexture alone re-creates a texture a reset released.
    pp = CurrentPresentParameters(m_Device);
    ASSERT_TRUE(CDeviceManager::Instance()->ResetDevice(&pp));
    ASSERT_NE(a.GetTexture(), nullptr);
    D3DSURFACE_DESC desc;
    a.GetTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 64u);
}

TEST_F(RenderToTextureTest, UninitialisedTargetRefusesToRender)
{
    CRenderToTexture target;
    LogCapture log;
    // EndRender comes first because the log must still be empty when its silence is checked;
    // BeginRender then adds the one error line.
    EXPECT_EQ(target.EndRender(), E_FAIL);
    EXPECT_EQ(log.Text(), ""); // silent
    EXPECT_EQ(target.BeginRender(true), E_FAIL);
    EXPECT_EQ(log.Count("Error in src/Graphics/RenderToTexture.cpp, line "), 1u);
    EXPECT_EQ(target.Clear(), E_FAIL);
    // The recorder is new for this test, so an empty list means that none of the three refused
    // calls reached the device.
    EXPECT_TRUE(m_Recorder->Calls().empty()) << m_Recorder->Names();
}

TEST_F(RenderToTextureTest, DeviceThatNeedsPowersOfTwoGetsTheNearestOnes)
{
    // Declared before the target, so it is destroyed after it and the target can still release its
    // objects through a living device.
    Pow2Device device(m_Device);
    CDeviceManager::Instance()->SetDevice(&device);
    CRenderToTexture target;
    LogCapture log;
    // log2 1000 = 9.97 rounds to 10, which gives 1024; the height rounds down, so the two sides
    // may move in opposite directions.
    ASSERT_EQ(target.Init(&device, false, 1000, 600), S_OK);
    EXPECT_EQ(target.GetWidth(), 1024u);
    EXPECT_EQ(target.GetHeight(), 512u); // log2 600 = 9.23
    EXPECT_EQ(log.Count(" RenderToTexture: Creating render target 1024 x 512 x D3DFMT_X8R8G8B8... "), 1u);
    EXPECT_FALSE(target.IsNonPow2Texture());
}

TEST_F(RenderToTextureTest, NonPowerOfTwoTargetClampsItsSampler)
{
    D3DCAPS9 caps;
    m_Device->GetDeviceCaps(&caps);
    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2)
        GTEST_SKIP() << "the device needs power-of-two textures";
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_Recorder.get(), false, 300, 200), S_OK);
    EXPECT_EQ(target.GetWidth(), 300u);
    EXPECT_FALSE(target.IsNonPow2Texture()); // the option is off after Init
    target.SetAllowNonPow2(true);
    // Changing the option does not alter the existing texture. Dropping the device objects makes
    // the next GetTexture build it again with the option on.
    target.InvalidateDeviceObjects();
    ASSERT_NE(target.GetTexture(), nullptr);
    EXPECT_TRUE(target.IsNonPow2Texture());
    CDeviceManager* m = CDeviceManager::Instance();
    target.ApplyNonPow2SamplerStates(1);
    EXPECT_EQ(m->GetSamplerState(1, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(m->GetSamplerState(1, D3DSAMP_ADDRESSW), (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(m->GetSamplerState(1, D3DSAMP_MIPFILTER), (DWORD)D3DTEXF_NONE);
    EXPECT_EQ(m->GetRenderState(D3DRS_WRAP1), 0u);
    // The manager and its sampler states are shared with later tests, so stage 1 is put back to
    // wrapping and point filtering.
    m->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    m->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    m->SetSamplerState(1, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    m->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}

// Nearest means nearest in log2, not in plain distance. The border between 512 and 1024 is 512 *
// sqrt(2) = 724.08, so 724 goes down and 725 goes up, although 768 is the arithmetic middle. In
// the same way 3 (log2 = 1.58) becomes 4 and 5 (log2 = 2.32) stays at 4.
TEST(PowerOfTwo, HelpersRoundOnALogarithmicScale)
{
    struct Case
    {
        UINT n, nearest, previous;
        bool isPow2;
    };
    const Case cases[] = {
        {1, 1, 1, true},          {2, 2, 2, true},          {3, 4, 2, false},         {5, 4, 4, false},
        {6, 8, 4, false},         {600, 512, 512, false},   {724, 512, 512, false},   {725, 1024, 512, false},
        {1000, 1024, 512, false}, {1024, 1024, 1024, true}, {4096, 4096, 4096, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NearestPowerOfTwo(c.n), c.nearest) << c.n;
        EXPECT_EQ(PreviousPowerOfTwo(c.n), c.previous) << c.n;
        EXPECT_EQ(IsPowerOfTwo(c.n), c.isPow2) << c.n;
    }
    // Zero has no logarithm, so it is a case of its own: the nearest power is 1, yet 0 itself does
    // not count as a power of two.
    EXPECT_EQ(NearestPowerOfTwo(0), 1u);
    EXPECT_FALSE(IsPowerOfTwo(0));
}

TEST(FormatNames, KnownFormatsHaveTheirEnumeratorName)
{
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_D24S8), "D3DFMT_D24S8");
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_DXT5), "D3DFMT_DXT5");
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_CxV8U8), "D3DFMT_CxV8U8");
    // A real format without an entry in the name lookup gets the fallback text instead of a null
    // pointer.
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_A2R10G10B10), "UNKNOWN FORMAT");
}

TEST_F(RenderToTextureTest, RenderTargetFormatIsTheFirstTheAdapterAccepts)
{
    EXPECT_EQ(ChooseRenderTargetFormat(m_Device), D3DFMT_X8R8G8B8);
    // DXT1 is block-compressed and cannot be rendered to, which makes it a dependable negative
    // case.
    EXPECT_FALSE(IsRenderTargetFormat(D3DTest::Direct3D(), D3DFMT_X8R8G8B8, D3DFMT_DXT1));
}

TEST_F(RenderToTextureTest, ResourceManagerCountsTexturesAndCubesOnly)
{
    CResourceManager* resources = CResourceManager::Instance();
    const UINT before = resources->GetTotalTextureMemory();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        m_Device->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    resources->AddTexture("test", texture);
    // Level count 0 asks for the full mip chain, 256 x 256 down to 1 x 1: 65536 + 16384 + ... + 1
    // = 87381 texels of 4 bytes = 349524.
    EXPECT_EQ(resources->GetTotalTextureMemory() - before, 349524u);
    texture->Release();

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        m_Device->CreateVolumeTexture(8, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr));
    LogCapture log;
    resources->AddTexture("volume", volume);
    // Type 4 is D3DRTYPE_VOLUMETEXTURE. It is reported in the log and leaves the total as it was.
    EXPECT_EQ(log.Count("CResourceManager: unknown texture type: 4\n"), 1u);
    EXPECT_EQ(resources->GetTotalTextureMemory() - before, 349524u);
    volume->Release();
}
