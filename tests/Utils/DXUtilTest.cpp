// DXUtil helpers without drawing: world-to-screen projection, the application
// clock, the gamma ramp and its mappings, and the general routines.
#include "Engine/DXUtil.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/DeviceManager.h"
#include "Engine/Object.h"
#include "Engine/TuningControl.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"

namespace
{
// The shared device behind the process-wide state cache, a camera at the
// origin looking down +z, and a 200 x 100 viewport.
class ProjectToScreenTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager* dm = CDeviceManager::Instance();
        dm->SetDevice(m_Device);
        D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
        D3DXMatrixLookAtLH(&m_View, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&m_Projection, D3DX_PI / 2, 2.0f, 1.0f, 100.0f);
        dm->SetTransform(D3DTS_VIEW, &m_View);
        dm->SetTransform(D3DTS_PROJECTION, &m_Projection);
        SetViewport(0, 0, 200, 100);
    }
    void TearDown() override
    {
        if (m_Device)
            SetViewport(0, 0, 256, 256);
    }
    void SetViewport(DWORD x, DWORD y, DWORD width, DWORD height)
    {
        D3DVIEWPORT9 vp = {x, y, width, height, 0.0f, 1.0f};
        m_Device->SetViewport(&vp);
    }
    D3DXVECTOR3 Project(float x, float y, float z)
    {
        D3DXVECTOR3 out(-1, -1, -1), p(x, y, z);
        EXPECT_EQ(DXUtil::ProjectToScreen(&out, &p), &out);
        return out;
    }

    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
};
} // namespace

TEST_F(ProjectToScreenTest, PointsInFrontLandOnViewportPixelsWithUndividedZ)
{
    // Horizontal half-angle: tan = 2 (aspect 2, vertical fov 90 degrees), so
    // x = 2 at depth 1 is the right edge; y = 1 at depth 1 the top edge.
    struct Case
    {
        D3DXVECTOR3 point;
        float x, y;
    } cases[] = {
        {{0, 0, 5}, 100, 50}, {{10, 0, 5}, 200, 50},  {{-10, 0, 5}, 0, 50},
        {{0, 5, 5}, 100, 0},  {{0, -5, 5}, 100, 100}, {{5, 2.5f, 10}, 125, 37.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z);
        D3DXVECTOR3 s = Project(c.point.x, c.point.y, c.point.z);
        EXPECT_NEAR(s.x, c.x, 1e-3);
        EXPECT_NEAR(s.y, c.y, 1e-3);
        // Clip-space z: q * (z - near) with q = far / (far - near).
        EXPECT_NEAR(s.z, 100.0f / 99.0f * (c.point.z - 1.0f), 1e-4);
    }
}

TEST_F(ProjectToScreenTest, ViewportOffsetIsNotApplied)
{
    SetViewport(30, 40, 200, 100);
    D3DXVECTOR3 s = Project(5, 2.5f, 10);
    EXPECT_NEAR(s.x, 125, 1e-3);
    EXPECT_NEAR(s.y, 37.5f, 1e-3);
}

TEST_F(ProjectToScreenTest, PointBehindTheCameraIsMirrored)
{
    // w = -5: the point right of and above the axis comes out left and below.
    D3DXVECTOR3 s = Project(5, 2.5f, -5);
    EXPECT_NEAR(s.x, 50, 1e-3);
    EXPECT_NEAR(s.y, 75, 1e-3);
}

TEST_F(ProjectToScreenTest, PointInTheEyePlaneGivesFiniteCoordinates)
{
    // w = 0: no division by zero; the eye itself stays on the centre, a
    // point beside it lands far outside the viewport on its own side.
    D3DXVECTOR3 eye = Project(0, 0, 0);
    EXPECT_FLOAT_EQ(eye.x, 100);
    EXPECT_FLOAT_EQ(eye.y, 50);
    D3DXVECTOR3 side = Project(1, -1, 0);
    EXPECT_TRUE(std::isfinite(side.x) && std::isfinite(side.y) && std::isfinite(side.z));
    EXPECT_GT(side.x, 1e5f);
    EXPECT_GT(side.y, 1e5f);
}

// --- the application clock -------------------------------------------------------

TEST(DXUtilTimerTest, StoppedClockStandsStillAndResumesFromItsValue)
{
    DXUtil::Timer(DXUtil::TimerCommand::Start);
    Sleep(30);
    const float running = DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime);
    EXPECT_GE(running, 0.025f);
    EXPECT_LT(running, 5.0f);

    EXPECT_EQ(DXUtil::Timer(DXUtil::TimerCommand::Stop), 0.0f);
    const float stopped = DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime);
    Sleep(60);
    EXPECT_EQ(DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime), stopped);

    EXPECT_EQ(DXUtil::Timer(DXUtil::TimerCommand::Start), 0.0f);
    const float resumed = DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime);
    EXPECT_GE(resumed, stopped);
    EXPECT_LT(resumed, stopped + 0.03f); // the 60 ms while stopped do not count

    EXPECT_EQ(DXUtil::Timer(static_cast<DXUtil::TimerCommand>(3)), -1.0f);
    EXPECT_EQ(DXUtil::Timer(static_cast<DXUtil::TimerCommand>(0)), -1.0f);
}

// --- gamma ---------------------------------------------------------------------------

TEST(DXUtilGammaTest, MappingsTruncateTowardZero)
{
    struct Case
    {
        WORD entry;
        double factor;
        int scale, power;
    } cases[] = {
        {0, 0.8, 0, 0},
        {65535, 1.0, 65535, 65535},
        {1000, 0.8, 800, int(65535.0 * std::pow(1000 * 1.5259021896696422e-05, 1 / 0.8))},
        {32768, 2.0, 65536, int(65535.0 * std::sqrt(32768 * 1.5259021896696422e-05))},
        {12345, 1.5, 18517, int(65535.0 * std::pow(12345 * 1.5259021896696422e-05, 1 / 1.5))},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(DXUtil::GammaScale(c.entry, c.factor), c.scale) << c.entry;
        EXPECT_EQ(DXUtil::GammaPower(c.entry, c.factor), c.power) << c.entry;
    }
}

namespace
{
// The device's ramp is the display's, which Wine's windowed swap chains
// neither hand out nor change; this device answers a fixed ramp and keeps
// what is set.
class GammaDevice : public RecordingDevice
{
public:
    explicit GammaDevice(IDirect3DDevice9* device) : RecordingDevice(device)
    {
        for (int i = 0; i < 256; ++i)
        {
            m_Device.red[i] = static_cast<WORD>(i * 257);
            m_Device.green[i] = static_cast<WORD>(i * 3);
            m_Device.blue[i] = static_cast<WORD>(255 - i);
        }
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        m_SetSwapChain = swapChain;
        m_SetFlags = flags;
        m_Set = *ramp;
        ++m_SetCount;
    }
    void STDMETHODCALLTYPE GetGammaRamp(UINT, D3DGAMMARAMP* ramp) override
    {
        *ramp = m_Device;
        ++m_GetCount;
    }
    D3DGAMMARAMP m_Device;
    D3DGAMMARAMP m_Set = {};
    UINT m_SetSwapChain = 99;
    DWORD m_SetFlags = 99;
    int m_SetCount = 0;
    int m_GetCount = 0;
};

class DXUtilGammaRampTest : public DeviceTest
{
};
} // namespace

TEST_F(DXUtilGammaRampTest, EveryCallMapsFromTheRampSavedByTheFirst)
{
    GammaDevice device(m_Device);
    // Saved once: the device's entries shifted left by 8 bits within 16.
    auto saved = [&](const WORD* channel, int i) { return static_cast<WORD>(channel[i] << 8); };

    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 0.8);
    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 1.0);
    EXPECT_EQ(device.m_GetCount, 1);
    EXPECT_EQ(device.m_SetCount, 2);
    EXPECT_EQ(device.m_SetSwapChain, 0u);
    EXPECT_EQ(device.m_SetFlags, DWORD(D3DSGR_NO_CALIBRATION));
    for (int i = 0; i < 256; ++i)
    {
        // 1.0 gives the saved ramp back, not 0.8 of the earlier result.
        EXPECT_EQ(device.m_Set.red[i], saved(device.m_Device.red, i)) << i;
        EXPECT_EQ(device.m_Set.green[i], saved(device.m_Device.green, i)) << i;
        EXPECT_EQ(device.m_Set.blue[i], saved(device.m_Device.blue, i)) << i;
    }

    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 0.5);
    for (int i = 0; i < 256; ++i)
    {
        // Entries 0 and 1 keep their saved values whatever the factor.
        const WORD expected = i < 2 ? saved(device.m_Device.blue, i) : WORD(saved(device.m_Device.blue, i) / 2);
        EXPECT_EQ(device.m_Set.blue[i], expected) << i;
    }
    EXPECT_EQ(device.m_GetCount, 1);
}

// --- registry and strings ----------------------------------------------------------------

TEST(DXUtilRegistryTest, ValuesRoundTripAndMissingOnesGiveTheDefaults)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ThornwickTests\\DXUtil", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);

    EXPECT_EQ(DXUtil::WriteRegString(key, "Text", "hello"), S_OK);
    char buffer[16] = {};
    EXPECT_EQ(DXUtil::ReadRegString(key, "Text", buffer, sizeof buffer, "none"), S_OK);
    EXPECT_STREQ(buffer, "hello");
    DWORD type = 0, size = 0;
    RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 6u); // with the terminating zero
    EXPECT_EQ(DXUtil::ReadRegString(key, "Missing", buffer, sizeof buffer, "fallback"), S_OK);
    EXPECT_STREQ(buffer, "fallback");
    // A default longer than the buffer is cut to fit.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(DXUtil::ReadRegString(key, "Missing", small, sizeof small, "toolong"), S_OK);
    EXPECT_STREQ(small, "too");

    EXPECT_EQ(DXUtil::WriteRegDword(key, "Number", 0xCAFE), S_OK);
    DWORD number = 0;
    EXPECT_EQ(DXUtil::ReadRegDword(key, "Number", &number, 7), S_OK);
    EXPECT_EQ(number, 0xCAFEu);
    EXPECT_EQ(DXUtil::ReadRegDword(key, "Missing", &number, 7), S_OK);
    EXPECT_EQ(number, 7u);

    const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID fallback = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DXUtil::WriteRegGuid(key, "Guid", guid), S_OK);
    GUID read = {};
    EXPECT_EQ(DXUtil::ReadRegGuid(key, "Guid", &read, fallback), S_OK);
    EXPECT_TRUE(IsEqualGUID(read, guid));
    EXPECT_EQ(DXUtil::ReadRegGuid(key, "Missing", &read, fallback), S_OK);
    EXPECT_TRUE(IsEqualGUID(read, fallback));

    RegCloseKey(key);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\ThornwickTests\\DXUtil");
    // A closed key cannot be written.
    EXPECT_EQ(DXUtil::WriteRegDword(key, "Number", 1), E_FAIL);
}

TEST(DXUtilStringTest, ConversionsStopAtTheCapacityAndAlwaysTerminate)
{
    WCHAR wide[8];
    DXUtil::AnsiToWide(wide, "abc", -1);
    EXPECT_EQ(std::wstring(wide), L"abc");
    for (WCHAR& c : wide)
        c = L'#';
    DXUtil::AnsiToWide(wide, "abcdefghij", 5);
    EXPECT_EQ(std::wstring(wide), L"abcd");
    DXUtil::AnsiToWide(nullptr, "abc", 5); // nothing happens
    DXUtil::AnsiToWide(wide, nullptr, 5);

    char ansi[8];
    DXUtil::WideToAnsi(ansi, L"xyz", -1);
    EXPECT_STREQ(ansi, "xyz");
    DXUtil::WideToAnsi(ansi, L"abcdefghij", 3);
    EXPECT_STREQ(ansi, "ab");

    char copy[8] = {};
    DXUtil::CopyAnsi(copy, "hello", -1);
    EXPECT_STREQ(copy, "hello");
    DXUtil::CopyAnsi(copy, "HEL", 3);
    EXPECT_STREQ(copy, "HELlo");
}

TEST(DXUtilDebugTest, DebugOutReturnsTheResultCode)
{
    EXPECT_EQ(DXUtil::DebugOut(__FILE__, __LINE__, E_FAIL, "failure"), E_FAIL);
    EXPECT_EQ(DXUtil::DebugOut(__FILE__, __LINE__, S_OK, "note"), S_OK);
    const unsigned long long a = DXUtil::ReadTimeStamp();
    EXPECT_GT(DXUtil::ReadTimeStamp(), a);
}

// --- fog -----------------------------------------------------------------------------

TEST(DXUtilFogTest, TableAndVertexFogSetTheirStatesThroughTheCache)
{
    auto bits = [](float f)
    {
        DWORD b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    CDeviceManager manager;
    CDeviceManager* dm = CDeviceManager::Instance();
    dm->SetRenderState(D3DRS_FOGSTART, 0);
    dm->SetRenderState(D3DRS_FOGDENSITY, 0);
    dm->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);

    DXUtil::FogState fog;
    fog.color = 0xFF102030;
    fog.mode = D3DFOG_LINEAR;
    fog.density = 0.25f;
    fog.start = 5.0f;
    fog.end = 50.0f;
    fog.ApplyTableFog();
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGENABLE), DWORD(TRUE));
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGCOLOR), 0xFF102030u);
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGTABLEMODE), DWORD(D3DFOG_LINEAR));
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGSTART), bits(5.0f));
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGEND), bits(50.0f));
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGDENSITY), 0u); // linear fog leaves it

    fog.mode = D3DFOG_EXP;
    fog.rangeFog = 1;
    fog.ApplyVertexFog();
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_EXP));
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGDENSITY), bits(0.25f));
    EXPECT_EQ(dm->GetRenderState(D3DRS_RANGEFOGENABLE), DWORD(TRUE));

    fog.mode = D3DFOG_NONE;
    fog.rangeFog = 0;
    dm->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
    fog.ApplyVertexFog();
    EXPECT_EQ(dm->GetRenderState(D3DRS_FOGENABLE), DWORD(FALSE));
    EXPECT_EQ(dm->GetRenderState(D3DRS_RANGEFOGENABLE), DWORD(FALSE)); // left alone
}

// --- scene objects -------------------------------------------------------------------

TEST(DXUtilSceneTest, CollectObjectTreeListsTheSubtreeBreadthFirst)
{
    Object parent("parent"), child1("child1"), child2("child2"), grandchild("grandchild");
    parent.AddChild(&child1);
    parent.AddChild(&child2);
    child1.AddChild(&grandchild);
    std::vector<Object*> list;
    EXPECT_EQ(CollectObjectTree(&parent, list), 4u);
    EXPECT_EQ(list, (std::vector<Object*>{&parent, &child1, &child2, &grandchild}));

    std::vector<Object*> leaf;
    EXPECT_EQ(CollectObjectTree(&grandchild, leaf), 1u);
}

TEST(DXUtilSceneTest, AnyCubeCornerInFrustumTestsTheEightCorners)
{
    Camera camera("Eye");
    D3DXMatrixIdentity(camera.GetViewMatrix());
    D3DXMatrixIdentity(camera.GetProjectionMatrix()); // -1 <= x, y <= 1, 0 <= z <= 1
    struct Case
    {
        D3DXVECTOR3 centre;
        float half;
        bool expected;
    } cases[] = {
        {{0, 0, 0.5f}, 0.1f, true}, {{3, 0, 0.5f}, 1.0f, false},  {{1.3f, 0, 0.5f}, 0.4f, true},
        {{0, 0, -2}, 1.0f, false},  {{0, 0, 0.5f}, 10.0f, false}, // corners all outside, cube around the frustum
    };
    for (const Case& c : cases)
        EXPECT_EQ(DXUtil::AnyCubeCornerInFrustum(&camera, c.centre, c.half), c.expected)
            << c.centre.x << "," << c.centre.z << " +- " << c.half;
}

// --- the tuning-controlled debug texture ------------------------------------------

TEST(DXUtilDebugTextureTest, SwitchedOffItOnlyCreatesTheSwitch)
{
    TuningControl tuning;
    DrawDebugTexture(nullptr, &tuning, "Debug.Shadow");
    EXPECT_TRUE(tuning.Exists("Debug.Shadow.Enable"));
    EXPECT_FALSE(tuning.Exists("Debug.Shadow.X"));

    *tuning.GetValue("Debug.Shadow.Enable", 0) = 1;
    *tuning.GetValue("Debug.Shadow.Width", 0) = 64;
    DrawDebugTexture(nullptr, &tuning, "Debug.Shadow.");
    EXPECT_EQ(*tuning.GetValue("Debug.Shadow.X", -1), 200);
    EXPECT_EQ(*tuning.GetValue("Debug.Shadow.Y", -1), 10);
    EXPECT_EQ(*tuning.GetValue("Debug.Shadow.Width", -1), 64); // an existing value is kept
    EXPECT_EQ(*tuning.GetValue("Debug.Shadow.Height", -1), 300);
    EXPECT_EQ(*tuning.GetValue("Debug.Shadow.Alpha", -1), 255);
}
