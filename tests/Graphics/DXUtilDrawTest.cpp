// DXUtil screen rectangles drawn on the real device and read back: pixel
// placement, blending, the states a draw without a texture sets, and which
// states survive.
#include "Engine/Graphics/DXUtilDraw.h"

#include <gtest/gtest.h>

#include "Engine/Graphics/DeviceManager.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
const D3DCOLOR kClear = 0xFF204060;

// The state cache over a recording wrapper of the shared device, for the whole
// program: the cache is pointed at it once, so cache and device stay in step
// from test to test. Each test draws into a cleared back buffer inside one scene.
class DXUtilDrawTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        static RecordingDevice* s_Recorder = nullptr; // outlives every use; never released
        if (!s_Recorder || s_Recorder->Real() != m_Device)
            s_Recorder = new RecordingDevice(m_Device);
        m_States = s_Recorder;
        m_Manager = CDeviceManager::Instance();
        if (m_Manager->GetDevice() != m_States)
            m_Manager->SetDevice(m_States);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        m_Device->BeginScene();
        m_States->ClearCalls();
    }
    void TearDown() override
    {
        if (m_Device)
            m_Device->EndScene();
        for (IDirect3DTexture9* t : m_Textures)
            t->Release();
    }

    // A texture whose texel (x, y) is colours[y * width + x].
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<D3DCOLOR>& colours)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_Device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y)
        {
            D3DCOLOR* row = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < width; ++x)
                row[x] = colours[y * width + x];
        }
        texture->UnlockRect(0);
        m_Textures.push_back(texture);
        return texture;
    }
    IDirect3DTexture9* MakeSolid(D3DCOLOR colour) { return MakeTexture(2, 2, {colour, colour, colour, colour}); }

    D3DCOLOR Pixel(UINT x, UINT y) { return D3DTest::ReadBackBufferPixel(x, y); }
    void ExpectPixel(UINT x, UINT y, D3DCOLOR expected, int tolerance = 2)
    {
        const D3DCOLOR actual = Pixel(x, y) | 0xFF000000;
        EXPECT_TRUE(D3DTest::ColorsNear(actual, expected | 0xFF000000, tolerance))
            << "pixel " << x << "," << y << ": " << D3DTest::ColorText(actual) << " expected "
            << D3DTest::ColorText(expected);
    }

    CDeviceManager* m_Manager = nullptr;
    RecordingDevice* m_States = nullptr; // what the cache wrote to the device
    std::vector<IDirect3DTexture9*> m_Textures;
};

// The value each state held on the device when the first call named `until`
// was made, from the recorded state writes before it (key: stage or -1 for
// render states, then the state).
std::map<std::pair<long, DWORD>, DWORD> StatesAt(const RecordingDevice& device, const std::string& until)
{
    std::map<std::pair<long, DWORD>, DWORD> states;
    for (const RecordedCall& call : device.Calls())
    {
        if (call.name == until)
            break;
        if (call.name == "SetRenderState")
            states[{-1L, call.args[0]}] = call.args[1];
        else if (call.name == "SetTextureStageState")
            states[{static_cast<long>(call.args[0]), call.args[1]}] = call.args[2];
    }
    return states;
}
} // namespace

TEST_F(DXUtilDrawTest, RectangleCoversExactlyItsPixelsWithTexelCentresOnPixelCentres)
{
    std::vector<D3DCOLOR> texels;
    for (int i = 0; i < 16; ++i)
        texels.push_back(0xFF000000 | (i * 16) << 16 | (255 - i * 16) << 8 | 0x40);
    IDirect3DTexture9* texture = MakeTexture(4, 4, texels);
    // Linear filtering shows any half-texel shift as a blend of neighbours.
    m_Manager->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_Manager->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    const RECT rect = {8, 20, 12, 24};
    DXUtil::DrawTextureRect(m_Device, rect, texture, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false, 0xFFFFFFFF);

    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            ExpectPixel(8 + x, 20 + y, texels[y * 4 + x]);
    // Right and bottom edges are exclusive; nothing left or above.
    ExpectPixel(7, 20, kClear);
    ExpectPixel(12, 20, kClear);
    ExpectPixel(8, 19, kClear);
    ExpectPixel(8, 24, kClear);
    m_Manager->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_Manager->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
}

TEST_F(DXUtilDrawTest, NullTextureDrawsTheStageWithoutATextureUnblended)
{
    // What colour a stage without a texture yields is the platform's own
    // (Direct3D: opaque black; Wine: the diffuse colour). What the drawing
    // decides is that stage 0 selects the texture alone, its alpha scaled by
    // the factor, stage 1 is off and nothing is blended.
    struct Case
    {
        long stage; // -1: render state
        DWORD state;
        DWORD other; // cached before the draw, so the drawing's value must be written
        DWORD value;
    } cases[] = {
        {-1, D3DRS_ALPHABLENDENABLE, TRUE, FALSE},
        {-1, D3DRS_TEXTUREFACTOR, 0x12345678, 0xFF000000},
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_SELECTARG1},
        {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
        {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
        {0, D3DTSS_ALPHAARG2, D3DTA_CURRENT, D3DTA_TFACTOR},
        {1, D3DTSS_COLOROP, D3DTOP_ADD, D3DTOP_DISABLE},
    };
    auto cached = [this](const Case& c) {
        return c.stage < 0 ? m_Manager->GetRenderState(static_cast<D3DRENDERSTATETYPE>(c.state))
                           : m_Manager->GetTextureStageState(c.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(c.state));
    };
    auto set = [this](const Case& c, DWORD value) {
        if (c.stage < 0)
            m_Manager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.state), value);
        else
            m_Manager->SetTextureStageState(c.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(c.state), value);
    };
    std::vector<DWORD> saved;
    for (const Case& c : cases)
    {
        saved.push_back(cached(c));
        set(c, c.other);
    }
    m_States->ClearCalls();

    const RECT rect = {30, 30, 40, 40};
    DXUtil::DrawTextureRect(m_States, rect, nullptr, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false, 0xFFFF0000);

    ASSERT_EQ(m_States->Count("DrawPrimitiveUP"), 1u) << m_States->Names();
    const std::map<std::pair<long, DWORD>, DWORD> states = StatesAt(*m_States, "DrawPrimitiveUP");
    for (const Case& c : cases)
    {
        auto it = states.find({c.stage, c.state});
        EXPECT_TRUE(it != states.end() && it->second == c.value)
            << "stage " << c.stage << " state " << c.state << ": "
            << (it == states.end() ? std::string("not written") : "wrote " + std::to_string(it->second));
    }
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    m_Device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    if (bound)
        bound->Release();

    // The rectangle covers its pixels and no others, whatever their colour.
    EXPECT_FALSE(D3DTest::ColorsNear(Pixel(30, 30) | 0xFF000000, kClear, 2)) << D3DTest::ColorText(Pixel(30, 30));
    EXPECT_EQ(Pixel(39, 39) | 0xFF000000, Pixel(30, 30) | 0xFF000000);
    ExpectPixel(40, 40, kClear);
    ExpectPixel(29, 29, kClear);

    for (size_t i = 0; i < saved.size(); ++i)
        set(cases[i], saved[i]);
}

TEST_F(DXUtilDrawTest, AlphaArgumentScalesTextureAlphaInTheBlend)
{
    struct Case
    {
        const char* what;
        D3DCOLOR texel;
        BYTE alpha;
        bool additive;
        D3DCOLOR expected;
    } cases[] = {
        {"alpha 0 draws nothing", 0xFFFFFFFF, 0, false, kClear},
        {"alpha 255 uses the texture's alpha", 0x80FF0000, 255, false, 0xFF8F2030},
        {"texture alpha times alpha / 255", 0xFFFF0000, 128, false, 0xFF8F2030},
        {"additive adds source x alpha", 0xFF404040, 255, true, 0xFF6080A0},
    };
    UINT x = 50;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const RECT rect = {LONG(x), 50, LONG(x + 4), 54};
        DXUtil::DrawTextureRectAlpha(m_Device, rect, MakeSolid(c.texel), c.alpha, c.additive, true, 0xFFFFFFFF);
        ExpectPixel(x + 1, 51, c.expected, 3);
        x += 10;
    }
}

TEST_F(DXUtilDrawTest, StatesReadAsBeforeWhileTextureFormatAndShadersStay)
{
    // Every state checked below is set here, so the result does not hang on
    // what earlier tests left behind.
    m_Manager->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_Manager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_Manager->SetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
    m_Manager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_Manager->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m_Manager->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    const unsigned level = m_Manager->GetStateLevel();

    IDirect3DTexture9* texture = MakeSolid(0xFF00FF00);
    const RECT rect = {60, 60, 64, 64};
    DXUtil::DrawTextureRect(m_Device, rect, texture, 200, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, 0);

    EXPECT_EQ(m_Manager->GetStateLevel(), level);
    struct RenderCase
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } renderCases[] = {{D3DRS_ZENABLE, TRUE},
                       {D3DRS_SRCBLEND, D3DBLEND_ONE},
                       {D3DRS_TEXTUREFACTOR, 0x12345678},
                       {D3DRS_ALPHABLENDENABLE, FALSE},
                       {D3DRS_ZWRITEENABLE, TRUE}};
    for (const RenderCase& c : renderCases)
    {
        DWORD device = 0;
        m_Device->GetRenderState(c.state, &device);
        EXPECT_EQ(m_Manager->GetRenderState(c.state), c.value) << c.state;
        EXPECT_EQ(device, c.value) << c.state;
    }
    DWORD value = 0;
    m_Device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_MODULATE));
    m_Device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_ADD));
    m_Device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));

    IDirect3DBaseTexture9* bound = nullptr;
    m_Device->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    if (bound)
        bound->Release();
    DWORD fvf = 0;
    m_Device->GetFVF(&fvf);
    EXPECT_EQ(fvf, DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));

    m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_Manager->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
}

TEST_F(DXUtilDrawTest, DrwaRectDrawsFromTheOriginAndLeavesItsStatesSet)
{
    DXUtil::DrwaRect(nullptr, 10, 10, nullptr); // no device: nothing at all

    IDirect3DTexture9* texture = MakeSolid(0xFFFF8000);
    DXUtil::DrwaRect(m_Device, 6, 5, texture);
    ExpectPixel(0, 0, 0xFFFF8000);
    ExpectPixel(5, 4, 0xFFFF8000);
    ExpectPixel(6, 0, kClear);
    ExpectPixel(0, 5, kClear);

    // A second call with another size rewrites the shared vertices.
    DXUtil::DrwaRect(m_Device, 3, 3, MakeSolid(0x800000FF));
    ExpectPixel(1, 1, 0xFF7F4080, 3); // half blue over orange
    ExpectPixel(4, 4, 0xFFFF8000);

    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(m_Manager->GetTextureStageState(2, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
    DWORD fvf = 0;
    m_Device->GetFVF(&fvf);
    EXPECT_EQ(fvf, DWORD(D3DFVF_XYZRHW | D3DFVF_TEX1));
}

TEST_F(DXUtilDrawTest, BindingsAndDrawsGoStraightToTheGivenDevice)
{
    // States go through the cache (over the real device); only the bindings
    // and the draw reach the device passed in.
    RecordingDevice recorder(m_Device);
    IDirect3DTexture9* texture = MakeSolid(0xFFFFFFFF);
    const RECT rect = {70, 70, 74, 74};
    DXUtil::DrawTextureRect(&recorder, rect, texture, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false, 0);
    EXPECT_EQ(recorder.Names(), "SetTexture SetFVF SetVertexShader SetPixelShader DrawPrimitiveUP");
    ASSERT_EQ(recorder.Count("DrawPrimitiveUP"), 1u);
    const std::vector<DWORD> draw = recorder.CallsOf("DrawPrimitiveUP")[0].args;
    ASSERT_GE(draw.size(), 2u);
    EXPECT_EQ(draw[0], DWORD(D3DPT_TRIANGLELIST));
    EXPECT_EQ(draw[1], 2u);

    recorder.ClearCalls();
    DXUtil::DrwaRect(&recorder, 4, 4, texture);
    EXPECT_EQ(recorder.Names(), "SetStreamSource SetIndices SetFVF SetVertexShader SetTexture SetTexture SetTexture "
                                "DrawIndexedPrimitive");
}
