// The random blur on the real device through the recording wrapper: the
// total-blur curve, the pass and batch structure, weights and offsets, sizes,
// the shared offset table, failing device calls and blurred pixels read
// back; the bright-pass filter and the bloom composer on real pixels.
#include "Engine/Graphics/BlurRender.h"

#include "Engine/Graphics/DeviceManager.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <regex>

namespace
{
// A recording device that keeps the vertices of every DrawPrimitiveUP, may
// report another texture count and may fail SetRenderTarget.
class BlurDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;

    // The real caps are fetched first, so only the texture count is replaced and the rest stays
    // true to the device. A negative m_MaxTextures leaves the count alone too.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        HRESULT hr = RecordingDevice::GetDeviceCaps(caps);
        if (m_MaxTextures >= 0)
            caps->MaxSimultaneousTextures = static_cast<DWORD>(m_MaxTextures);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                              UINT stride) override
    {
        const float* f = static_cast<const float*>(data);
        // The floats are copied because the vertex memory belongs to the caller and may be gone
        // after the draw. Three vertices are counted per primitive: two triangles with a stride of
        // 80 bytes give 3 * 2 * 80 / 4 = 120 floats.
        m_Vertices.emplace_back(f, f + 3 * count * stride / sizeof(float));
        return RecordingDevice::DrawPrimitiveUP(type, count, data, stride);
    }
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override
    {
        // Refuses before the call reaches the base class, so the device keeps its present target
        // and nothing is recorded.
        if (m_FailSetRenderTarget)
            return D3DERR_INVALIDCALL;
        return RecordingDevice::SetRenderTarget(index, surface);
    }

    int m_MaxTextures = -1;
    bool m_FailSetRenderTarget = false;
    // ClearCalls of the base class does not touch this list, so a test that counts draws here has
    // to clear it itself.
    std::vector<std::vector<float>> m_Vertices;
};

// Creates a texture with one level. The caller owns the reference and must release it; a failed
// creation shows as null.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                               DWORD usage = D3DUSAGE_RENDERTARGET)
{
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(width, height, 1, usage, format, D3DPOOL_DEFAULT, &texture, nullptr);
    return texture;
}

// Fills a render-target texture: colour inside the rectangle, background
// elsewhere.
void Fill(IDirect3DDevice9* device, IDirect3DTexture9* texture, D3DCOLOR background, const RECT* rect = nullptr,
          D3DCOLOR color = 0)
{
    IDirect3DSurface9* surface = nullptr;
    // GetSurfaceLevel adds a reference to the surface, which must be released or the texture could
    // not be freed.
    texture->GetSurfaceLevel(0, &surface);
    // Direct3D 9 lets ColorFill write to render-target textures in the default pool, which is why
    // MakeTexture uses that usage by default. The background goes first, so the rectangle lies on
    // top.
    device->ColorFill(surface, nullptr, background);
    if (rect)
        device->ColorFill(surface, rect, color);
    surface->Release();
}

D3DCOLOR TexturePixel(IDirect3DTexture9* texture, UINT x, UINT y)
{
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    const D3DCOLOR c = D3DTest::ReadPixel(surface, x, y);
    surface->Release();
    return c;
}

int Red(D3DCOLOR c)
{
    // Red sits in bits 16 to 23. The test images are grey, so one channel stands for all three:
    // grey 200 is 0xC8 in each of them.
    return static_cast<int>((c >> 16) & 0xFF);
}
} // namespace

// Hands the recorder to the device manager as well as to the blur, so that state set through the
// manager lands in the same ordered list as the draws.
class BlurRenderTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new BlurDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
        // Width and height differ so that a mix-up of the two shows in the sizes and in the
        // half-texel terms. The texture is made on the wrapped device and leaves no recorded call.
        m_Source = MakeTexture(m_Device, 64, 32, D3DFMT_X8R8G8B8);
        ASSERT_NE(m_Source, nullptr);
    }
    void TearDown() override
    {
        if (m_Source)
            m_Source->Release();
        // The manager must let go of the recorder here, since the fixture destroys it after
        // TearDown.
        CDeviceManager::Instance()->SetDevice(m_Device);
    }

    std::unique_ptr<CRandomBlur> MakeBlur(bool modulate = false)
    {
        // Sizes of 0 keep the source's own size. Constructing a blur also resets the program-wide
        // curve and refills the shared offset table, so the moment of this call matters to a test
        // that uses either.
        return std::unique_ptr<CRandomBlur>(new CRandomBlur(m_Recorder.get(), m_Source, 0, 0, nullptr, modulate));
    }
    std::vector<RecordedCall> Draws() { return m_Recorder->CallsOf("DrawPrimitiveUP"); }
    // The texture factors set right before each draw.
    std::vector<DWORD> FactorsAtDraws()
    {
        std::vector<DWORD> factors;
        // A render state lasts until it is set again, so the running value is noted at each draw
        // even when several draws share one setting. It is 0 if no factor was set before.
        DWORD current = 0;
        for (const RecordedCall& call : m_Recorder->Calls())
        {
            if (call.name == "SetRenderState" && call.args[0] == D3DRS_TEXTUREFACTOR)
                current = call.args[1];
            else if (call.name == "DrawPrimitiveUP")
                factors.push_back(current);
        }
        return factors;
    }

    std::unique_ptr<BlurDevice> m_Recorder;
    IDirect3DTexture9* m_Source = nullptr;
};

TEST_F(BlurRenderTest, TotalBlurFollowsTheCurve)
{
    std::unique_ptr<CRandomBlur> blur = MakeBlur();
    // Up to 5 the total is the number of passes, with one step fewer and the smallest
    // displacement. At 10 passes and steps stay at 5 and 4, and only the displacement grows, by
    // 0.0005. Negative totals count as 0.
    const struct
    {
        int total, passes, steps;
        float displacement;
    } cases[] = {{-3, 0, 0, 0.0f},     {0, 0, 0, 0.0f},      {1, 1, 0, 0.000001f}, {2, 2, 1, 0.000001f},
                 {4, 4, 3, 0.000001f}, {5, 5, 4, 0.000001f}, {10, 5, 4, 0.000501f}};
    for (const auto& c : cases)
    {
        blur->SetTotalBlur(c.total);
        EXPECT_EQ(blur->GetPasses(), c.passes) << c.total;
        EXPECT_EQ(blur->GetSteps(), c.steps) << c.total;
        // The smallest displacement is itself 0.000001, so a tolerance of that size would let 0
        // pass for it.
        EXPECT_NEAR(blur->GetDisplacement(), c.displacement, 1e-9) << c.total;
    }

    // The curve is program-wide, and the next construction resets it.
    CRandomBlur::SetTotalBlurCurve(2, 6, 0.01f, 3);
    // A total of 4 lies one above the curve's last argument, 3. The result is the full 2 passes
    // and 6 steps, with a displacement of 1 * 0.01 + 0.000001 = 0.010001.
    blur->SetTotalBlur(4);
    EXPECT_EQ(blur->GetPasses(), 2);
    EXPECT_EQ(blur->GetSteps(), 6);
    EXPECT_NEAR(blur->GetDisplacement(), 0.010001f, 1e-7);
    // Built for its side effect alone: the constructor puts the default curve back, and the older
    // blur follows it at its next SetTotalBlur.
    std::unique_ptr<CRandomBlur> other = MakeBlur();
    blur->SetTotalBlur(10);
    EXPECT_EQ(blur->GetPasses(), 5);
    EXPECT_NEAR(blur->GetDisplacement(), 0.000501f, 1e-9);

    // Negative passes and steps are raised to 0, so the loops in Render can rely on counts that
    // are not negative.
    blur->SetBlurParams(-2, -1, 0.5f);
    EXPECT_EQ(blur->GetPasses(), 0);
    EXPECT_EQ(blur->GetSteps(), 0);
}

TEST_F(BlurRenderTest, SettingsWithoutBlurReturnTheSourceAndDrawNothing)
{
    std::unique_ptr<CRandomBlur> blur = MakeBlur();
    // Each row switches the blur off in one way: no steps, no passes, or a displacement too close
    // to zero on either side. The last row shows that the size of the displacement counts, not its
    // sign.
    const struct
    {
        int passes, steps;
        float displacement;
    } cases[] = {{2, 0, 0.01f}, {0, 4, 0.01f}, {2, 4, 5e-8f}, {2, 4, -5e-8f}};
    for (const auto& c : cases)
    {
        m_Recorder->ClearCalls();
        blur->SetBlurParams(c.passes, c.steps, c.displacement);
        EXPECT_EQ(blur->Render(), m_Source) << c.passes << " " << c.steps;
        EXPECT_EQ(Draws().size(), 0u);
        // Each blurring pass clears its target once, so no Clear means that no pass was begun.
        EXPECT_EQ(m_Recorder->Count("Clear"), 0u);
    }
    // The curve gives a total of 1 no steps, so it ends in the same early return. The source
    // coming back is a normal result and leaves the blur valid.
    blur->SetTotalBlur(1); // one pass, no step
    EXPECT_EQ(blur->Render(), m_Source);
    EXPECT_TRUE(blur->IsValid());
}

TEST_F(BlurRenderTest, PassesPingPongBetweenTheTwoTargets)
{
    std::unique_ptr<CRandomBlur> blur = MakeBlur();
    IDirect3DTexture9* targets[2] = {blur->GetTargetTexture(0), blur->GetTargetTexture(1)};
    ASSERT_NE(targets[0], nullptr);
    ASSERT_NE(targets[1], nullptr);
    for (int passes = 1; passes <= 3; ++passes)
    {
        m_Recorder->ClearCalls();
        blur->SetBlurParams(passes, 1, 0.01f);
        // Each Render starts again at target 0 and alternates from there: one pass ends in target
        // 0, two in target 1, three in target 0 again.
        EXPECT_EQ(blur->Render(), targets[(passes - 1) % 2]) << passes;
        EXPECT_EQ(m_Recorder->Count("Clear"), static_cast<size_t>(passes));
        EXPECT_EQ(Draws().size(), static_cast<size_t>(passes));
    }
}

TEST_F(BlurRenderTest, CopiesAreBatchedByTheTexturesTheDeviceAllows)
{
    D3DCAPS9 caps;
    m_Device->GetDeviceCaps(&caps);
    // The rows with -1 use the device's own limit, and their batches of eight hold only if that
    // limit is 8.
    ASSERT_EQ(caps.MaxSimultaneousTextures, 8u); // Wine's device

    // A transformed position takes 16 bytes and one texture coordinate pair 8, which makes 24.
    const UINT single = 24;
    // Four position floats and eight coordinate pairs make 20 floats or 80 bytes. With four pairs
    // it is 12 floats or 48 bytes.
    const UINT multi8 = 4 * (2 * 8 + 4);
    const UINT multi4 = 4 * (2 * 4 + 4);
    // Ten copies at eight per quad make 8 + 2, and the short quad keeps the full 80-byte vertex.
    // Nine make 8 + 1, and a single leftover copy uses the small vertex instead. An empty fvfs
    // list skips the format check.
    const struct
    {
        int maxTextures, steps;
        std::vector<UINT> strides;
        std::vector<DWORD> fvfs;
    } cases[] = {
        {-1, 8, {multi8}, {CRandomBlur::GetTextureFVF(8)}},
        {-1, 10, {multi8, multi8}, {CRandomBlur::GetTextureFVF(8), CRandomBlur::GetTextureFVF(8)}},
        {-1, 9, {multi8, single}, {CRandomBlur::GetTextureFVF(8), D3DFVF_XYZRHW | D3DFVF_TEX1}},
        {-1, 1, {single}, {D3DFVF_XYZRHW | D3DFVF_TEX1}},
        {4, 10, {multi4, multi4, multi4}, {}},
        {1, 3, {single, single, single}, {}},
    };
    for (const auto& c : cases)
    {
        // The limit is set before the blur is built, so it holds whether the caps are read in the
        // constructor or during Render.
        m_Recorder->m_MaxTextures = c.maxTextures;
        std::unique_ptr<CRandomBlur> blur = MakeBlur();
        m_Recorder->ClearCalls();
        blur->SetBlurParams(1, c.steps, 0.01f);
        ASSERT_NE(blur->Render(), nullptr);
        std::vector<UINT> strides;
        // The recorder leaves out the data pointer, so the stride is argument 2 of the recorded
        // call, not 3.
        for (const RecordedCall& draw : Draws())
            strides.push_back(draw.args[2]);
        EXPECT_EQ(strides, c.strides) << c.maxTextures << " " << c.steps;
        if (!c.fvfs.empty())
        {
            std::vector<DWORD> fvfs;
            for (const RecordedCall& call : m_Recorder->CallsOf("SetFVF"))
                fvfs.push_back(call.args[0]);
            EXPECT_EQ(fvfs, c.fvfs) << c.steps;
        }
    }
    // Eight copies then two: the last stage of the second quad is disabled.
    m_Recorder->m_MaxTextures = -1;
    // Counts outside 1 to 8 give a format with a position and no texture coordinates.
    EXPECT_EQ(CRandomBlur::GetTextureFVF(9), static_cast<DWORD>(D3DFVF_XYZRHW));
    EXPECT_EQ(CRandomBlur::GetTextureFVF(0), static_cast<DWORD>(D3DFVF_XYZRHW));
    EXPECT_EQ(CRandomBlur::GetTextureFVF(3), static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_TEX3));
}

TEST_F(BlurRenderTest, CopiesAreWeightedToAverage)
{
    // Steps 4 in one quad: each copy carries 64 (0.25 x 255, rounded).
    std::unique_ptr<CRandomBlur> blur = MakeBlur();
    m_Recorder->ClearCalls();
    blur->SetBlurParams(1, 4, 0.01f);
    ASSERT_NE(blur->Render(), nullptr);
    // A single entry also shows that all four copies went into one draw.
    EXPECT_EQ(FactorsAtDraws(), std::vector<DWORD>({D3DCOLOR_ARGB(64, 64, 64, 64)}));

    // Steps 1: one single-texture quad that selects the texture alone.
    m_Recorder->ClearCalls();
    blur->SetBlurParams(1, 1, 0.01f);
    ASSERT_NE(blur->Render(), nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    // The flag follows the last colour operation set on stage 0, and the loop stops at the first
    // draw, so it holds what that draw used. With one copy the weight is 1 and there is nothing to
    // scale.
    bool selects = false;
    for (const RecordedCall& call : m_Recorder->Calls())
    {
        if (call.name == "SetTextureStageState" && call.args[0] == 0 && call.args[1] == D3DTSS_COLOROP)
            selects = call.args[2] == D3DTOP_SELECTARG1;
        else if (call.name == "DrawPrimitiveUP")
            break;
    }
    EXPECT_TRUE(selects);

    // Modulation multiplies every weight by the factor.
    std::unique_ptr<CRandomBlur> modulated = MakeBlur(true);
    modulated->SetModulateFactor(2.0f);
    m_Recorder->ClearCalls();
    modulated->SetBlurParams(1, 4, 0.01f);
    ASSERT_NE(modulated->Render(), nullptr);
    // 0.25 * 2 * 255 is 127.5, which rounds to 128, twice the weight without modulation.
    EXPECT_EQ(FactorsAtDraws(), std::vector<DWORD>({D3DCOLOR_ARGB(128, 128, 128, 128)}));
}

TEST_F(BlurRenderTest, EachPassTakesItsOwnOffsetsCentredOnTheImage)
{
    std::unique_ptr<CRandomBlur> blur = MakeBlur();
    // The table must be read after the blur is built, because construction refills it. It must not
    // be refilled before the comparison below either.
    const std::vector<CRandomBlur::TOffset>& table = CRandomBlur::GetOffsetTable();
    ASSERT_EQ(table.size(), 10000u);
    const float displacement = 0.02f;
    const int steps = 3;
    blur->SetBlurParams(2, steps, displacement);
    // Drops vertices kept from earlier draws, so that the index below equals the pass.
    m_Recorder->m_Vertices.clear();
    ASSERT_NE(blur->Render(), nullptr);
    ASSERT_EQ(m_Recorder->m_Vertices.size(), 2u);
    // Three steps still use the vertex with eight coordinate pairs, so corners lie 20 floats apart
    // and not 10.
    const int floatsPerVertex = 2 * 8 + 4;
    for (int pass = 0; pass < 2; ++pass)
    {
        // Pass 0 takes table entries 0 to 2 and pass 1 entries 3 to 5. Their mean is worked out
        // here because the blur subtracts it: offsets that add up to zero keep the image from
        // drifting.
        float mx = 0, my = 0;
        for (int j = 0; j < steps; ++j)
        {
            mx += table[pass * steps + j].x;
            my += table[pass * steps + j].y;
        }
        mx /= steps;
        my /= steps;
        const std::vector<float>& v = m_Recorder->m_Vertices[pass];
        float sumU = 0;
        for (int j = 0; j < steps; ++j)
        {
            // The first corner is (left, top): u and v carry no corner term.
            const float u = v[4 + 2 * j];
            const float vv = v[5 + 2 * j];
            // The term 0.5 / 64 is half a texel. Direct3D 9 needs it to line up texel centres with
            // pixel centres for transformed vertices; in v it is 0.5 / 32.
            EXPECT_NEAR(u, displacement * (table[pass * steps + j].x - mx) + 0.5f / 64, 1e-6) << pass << j;
            EXPECT_NEAR(vv, displacement * (table[pass * steps + j].y - my) + 0.5f / 32, 1e-6) << pass << j;
            sumU += u - 0.5f / 64;
        }
        // With the half texel taken off, only the centred offsets are left, and these must cancel
        // out.
        EXPECT_NEAR(sumU, 0.0f, 1e-6);
        // The third corner is (right, bottom): one more in u and v.
        EXPECT_NEAR(v[2 * floatsPerVertex + 4] - v[4], 1.0f, 1e-6);
        EXPECT_FLOAT_EQ(v[2 * floatsPerVertex + 0], 64.0f);
        EXPECT_FLOAT_EQ(v[2 * floatsPerVertex + 1], 32.0f);
    }
}

TEST_F(BlurRenderTest, SizesAndTheSharedOffsetTable)
{
    // The height comes before the width, and a negative size counts by its amount: 300 and -200
    // give a target 200 wide and 300 high.
    CRandomBlur sized(m_Recorder.get(), m_Source, 300, -200, nullptr, false);
    const RECT& rect = sized.GetTargetRect();
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 300);
    D3DSURFACE_DESC desc;
    ASSERT_NE(sized.GetTargetTexture(0), nullptr);
    sized.GetTargetTexture(0)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 200u);
    EXPECT_EQ(desc.Height, 300u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));

    // One size alone is not enough: the source's size stays.
    CRandomBlur half(m_Recorder.get(), m_Source, 300, 0, nullptr, false);
    EXPECT_EQ(half.GetTargetRect().right, 64);
    EXPECT_EQ(half.GetTargetRect().bottom, 32);

    // Copied by value, since the next construction overwrites the shared table and a reference
    // would then compare it with itself.
    const std::vector<CRandomBlur::TOffset> before = CRandomBlur::GetOffsetTable();
    double sum = 0, squares = 0;
    for (const CRandomBlur::TOffset& e : before)
    {
        sum += e.x + e.y;
        squares += e.x * e.x + e.y * e.y;
    }
    // There are 10000 entries with two coordinates each, hence 20000 values. Their mean should be
    // near 0 and their mean square near 1. With that spread the mean strays by about 1 /
    // sqrt(20000) = 0.007, so random tables stay well inside 0.05.
    EXPECT_NEAR(sum / 20000, 0.0, 0.05);
    EXPECT_NEAR(squares / 20000, 1.0, 0.1);
    // Construction alone refills the table, without any Render.
    CRandomBlur second(m_Recorder.get(), m_Source, 0, 0, nullptr, false);
    const std::vector<CRandomBlur::TOffset>& after = CRandomBlur::GetOffsetTable();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(std::memcmp(after.data(), before.data(), after.size() * sizeof(CRandomBlur::TOffset)), 0);

    // Without a device or a source the blur is invalid at once.
    EXPECT_FALSE(CRandomBlur(nullptr, m_Source, 0, 0, nullptr, false).IsValid());
    CRandomBlur sourceless(m_Recorder.get(), nullptr, 0, 0, nullptr, false);
    EXPECT_FALSE(sourceless.IsValid());
    EXPECT_EQ(sourceless.Render(), nullptr);
}

TEST_F(BlurRenderTest, AFailingDeviceCallIsLoggedWithTheFileAndInvalidatesTheBlur)
{
    std::unique_ptr<CRandomBlur> blur = MakeBlur();
    blur->SetBlurParams(2, 4, 0.01f);
    LogCapture log;
    m_Recorder->m_FailSetRenderTarget = true;
    EXPECT_EQ(blur->Render(), nullptr);
    // The device works again from here on, so the silence of the second Render below comes from
    // the blur's own invalid state.
    m_Recorder->m_FailSetRenderTarget = false;
    EXPECT_FALSE(blur->IsValid());
    // The pattern takes either slash and any line number, so edits to the blur's source do not
    // break the test.
    EXPECT_TRUE(std::regex_search(log.Text(), std::regex("Error in src[/\\\\]Graphics[/\\\\]BlurRender\\.cpp, line "
                                                         "[0-9]+\n")))
        << log.Text();
    // The target is bound before anything is drawn, so a failure there ends Render with no quad
    // sent.
    EXPECT_EQ(Draws().size(), 0u);
    // Never valid again.
    m_Recorder->ClearCalls();
    EXPECT_EQ(blur->Render(), nullptr);
    EXPECT_EQ(m_Recorder->Calls().size(), 0u);
}

TEST_F(BlurRenderTest, BlurSpreadsAnEdgeAndKeepsAnEvenAreaAndTheCallersTarget)
{
    IDirect3DTexture9* source = MakeTexture(m_Device, 64, 64, D3DFMT_X8R8G8B8);
    RECT right = {32, 0, 64, 64};
    Fill(m_Device, source, D3DCOLOR_XRGB(0, 0, 0), &right, D3DCOLOR_XRGB(200, 200, 200));
    CRandomBlur blur(m_Recorder.get(), source, 0, 0, nullptr, false);
    // An offset of 1 moves a copy by 0.06 * 64 = 3.84 texels. Over three passes this mixes the
    // columns around the edge at 32, while columns 2 and 48 lie 30 and 16 texels away from it.
    blur.SetBlurParams(3, 8, 0.06f);

    IDirect3DSurface9* backBuffer = nullptr;
    m_Device->GetRenderTarget(0, &backBuffer);
    // Setting a render target in Direct3D 9 resets the viewport to the whole target, so Render has
    // to restore it as well. The odd values make a viewport left at full size visible.
    D3DVIEWPORT9 viewport = {10, 20, 100, 50, 0.0f, 1.0f};
    m_Device->SetViewport(&viewport);
    const unsigned level = CDeviceManager::Instance()->GetStateLevel();
    // The scene is opened here, by the caller, and Render draws inside it.
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    IDirect3DTexture9* result = blur.Render();
    m_Device->EndScene();
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result, source);

    IDirect3DSurface9* current = nullptr;
    m_Device->GetRenderTarget(0, &current);
    // Both queries add a reference, so both pointers are still good when compared, and each needs
    // its own Release.
    EXPECT_EQ(current, backBuffer);
    current->Release();
    backBuffer->Release();
    D3DVIEWPORT9 after;
    m_Device->GetViewport(&after);
    EXPECT_EQ(after.X, 10u);
    EXPECT_EQ(after.Width, 100u);
    EXPECT_EQ(CDeviceManager::Instance()->GetStateLevel(), level);

    // Far from the edge the image keeps its level; at the edge it is between.
    EXPECT_NEAR(Red(TexturePixel(result, 2, 32)), 0, 8);
    EXPECT_NEAR(Red(TexturePixel(result, 48, 32)), 200, 12);
    // Column 30 was 0 and column 33 was 200. After the blur the dark side must have risen above 15
    // and the bright side dropped below 185, with the dark side still the darker one.
    const int left = Red(TexturePixel(result, 30, 32));
    const int rightOfEdge = Red(TexturePixel(result, 33, 32));
    EXPECT_GT(left, 15);
    EXPECT_LT(rightOfEdge, 185);
    EXPECT_LT(left, rightOfEdge);
    source->Release();
}

// --- the bright-pass filter and the bloom composer ----------------------------------

TEST_F(BlurRenderTest, TheBrillianceSelectorKeepsOnlyTheBrightParts)
{
    IDirect3DTexture9* source = MakeTexture(m_Device, 64, 64, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* target = MakeTexture(m_Device, 64, 64, D3DFMT_X8R8G8B8);
    RECT bright = {0, 0, 32, 64};
    Fill(m_Device, source, D3DCOLOR_XRGB(40, 40, 40), &bright, D3DCOLOR_XRGB(250, 250, 250));
    // The target starts at 90, which meets neither check below, so both can hold only if Render
    // wrote the two halves.
    Fill(m_Device, target, D3DCOLOR_XRGB(90, 90, 90));
    // The bright half is 250 / 255 = 0.98 and the dark half 40 / 255 = 0.16, so 0.8 lies well
    // between them.
    CBrillianceSelector selector(m_Recorder.get(), source, target, 0.8f);
    ASSERT_TRUE(selector.IsValid());
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    EXPECT_EQ(selector.Render(), S_OK);
    m_Device->EndScene();
    EXPECT_GT(Red(TexturePixel(target, 10, 10)), 200);
    EXPECT_LT(Red(TexturePixel(target, 50, 10)), 10);

    // A target that cannot be bound is reported and the filter gives up.
    LogCapture log;
    m_Recorder->m_FailSetRenderTarget = true;
    EXPECT_TRUE(FAILED(selector.Render()));
    m_Recorder->m_FailSetRenderTarget = false;
    EXPECT_TRUE(log.Contains("Failed to set render target in CBrillianceSelector::Render: D3DERR_INVALIDCALL"))
        << log.Text();
    // The device accepts targets again by now, but one failed Render has made the selector invalid
    // for good measure of later calls, as with the blur.
    EXPECT_FALSE(selector.IsValid());
    source->Release();
    target->Release();
}

TEST_F(BlurRenderTest, TheBloomComposerAddsASpreadGlowAroundBrightParts)
{
    IDirect3DTexture9* source = MakeTexture(m_Device, 128, 128, D3DFMT_X8R8G8B8);
    // A spot of 16 by 16 pixels in the middle, covering columns and rows 56 to 71.
    RECT spot = {56, 56, 72, 72};
    Fill(m_Device, source, D3DCOLOR_XRGB(20, 20, 20), &spot, D3DCOLOR_XRGB(255, 255, 255));
    // The background is 20 / 255 = 0.08 and stays under 0.8, so the glow comes from the spot
    // alone.
    CBloomComposer bloom(m_Recorder.get(), source, 0.8f);
    ASSERT_TRUE(bloom.IsValid());
    EXPECT_EQ(bloom.GetIntermediateFormat(), D3DFMT_X8R8G8B8);
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    // The result is not released here, unlike the source, which this test created.
    IDirect3DTexture9* result = bloom.Render();
    m_Device->EndScene();
    ASSERT_NE(result, nullptr);
    // The spot is already at 255, so added light is clamped there and cannot make it darker.
    EXPECT_GT(Red(TexturePixel(result, 64, 64)), 250);
    // Beside the spot the glow lifts the dark background; far away it stays.
    EXPECT_GT(Red(TexturePixel(result, 54, 64)), 30);
    // Pixel 4 is 52 pixels from the spot, out of reach of the glow, so it must stay near the
    // background's 20.
    EXPECT_NEAR(Red(TexturePixel(result, 4, 4)), 20, 4);
    source->Release();
}
