// DXUtil helpers over the device-state cache: world-to-screen projection, fog
// states and the tuning-controlled debug texture.
#include "Engine/Graphics/DXUtilDraw.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/TuningControl.h"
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