// The screensaver application's identity texts, the build identification read
// from this program's resource, and the device restore after a lost device.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Utils/Timer.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

namespace
{
class IdentityApp : public CScreensaverApp
{
public:
    IdentityApp() : CScreensaverApp("")
    {
        m_strShortName = "IdnT";
        m_strScreensaverTitle = "IdnT 3D Screensaver";
        m_strProductId = "idnt";
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }
};

// Records pauses and resumes of the clock the restore may resume.
class RecordingClock : public CTimer
{
public:
    double GetTime() override { return 0; }
    void Pause() override { m_Calls += "pause "; }
    void Resume() override { m_Calls += "resume "; }
    std::string m_Calls;
};

// A device whose reset succeeds or fails without touching the shared device.
class ResettableDevice : public RecordingDevice
{
public:
    ResettableDevice(IDirect3DDevice9* device, HRESULT resetResult)
        : RecordingDevice(device), m_ResetResult(resetResult)
    {
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override
    {
        m_ResetParameters = parameters;
        return m_ResetResult;
    }
    D3DPRESENT_PARAMETERS* m_ResetParameters = nullptr;

private:
    HRESULT m_ResetResult;
};
} // namespace

TEST(ScreensaverIdentity, TextsAreCopiesOfTheApplicationsOwn)
{
    IdentityApp app;
    app.m_strVersion = "4.2";
    struct Case
    {
        const char* name;
        std::string (CScreensaverApp::*get)();
        const char* expected;
    };
    const Case cases[] = {
        {"application name", &CScreensaverApp::GetAppName, "IdnT"},
        {"product name", &CScreensaverApp::GetProductName, "idnt"},
        {"version", &CScreensaverApp::GetAppVersion, "4.2"},
        {"build identification", &CScreensaverApp::GetBuildHash, "9f3c2e1a"},
    };
    for (const Case& c : cases)
    {
        std::string text = (app.*c.get)();
        EXPECT_EQ(text, c.expected) << c.name;
        text += "changed";
        EXPECT_EQ((app.*c.get)(), c.expected) << c.name << ": the application keeps its own copy";
    }
    // Through the base class, as the log and the usage hits call them.
    CD3DApplication& base = app;
    EXPECT_EQ(base.GetAppName(), "IdnT");
    EXPECT_EQ(base.GetBuildHash(), "9f3c2e1a");
}

TEST(ScreensaverIdentity, BuildHashIsReadWhileTheKeptTextIsEmpty)
{
    // The resource holds more after a zero byte; the text ends at it.
    HRSRC resource = FindResourceA(nullptr, "BUILDHASH", MAKEINTRESOURCEA(10));
    ASSERT_NE(resource, nullptr);
    ASSERT_GT(SizeofResource(nullptr, resource), 9u);

    IdentityApp app;
    EXPECT_EQ(app.GetBuildHash(), "9f3c2e1a");
    EXPECT_EQ(app.m_strBuildHash, "9f3c2e1a");
    app.m_strBuildHash = "kept";
    EXPECT_EQ(app.GetBuildHash(), "kept");
    app.m_strBuildHash.clear();
    EXPECT_EQ(app.GetBuildHash(), "9f3c2e1a");
}

// Needs Wine's display: the restore goes through the device manager to a device.
class RestoreDeviceTest : public DeviceTest
{
protected:
    void TearDown() override
    {
        CDeviceManager::Instance()->SetDevice(m_Device);
        GetGlobalTimer()->Resume();
    }
};

TEST_F(RestoreDeviceTest, ClockResumesOnlyAfterASuccessfulResetAndTextureSettingsApplyAlways)
{
    struct Case
    {
        const char* name;
        HRESULT reset;
        const char* clock;
        bool resetLogged;
    };
    const Case cases[] = {
        {"reset succeeds", D3D_OK, "resume ", false},
        {"reset fails", D3DERR_DEVICELOST, "", true},
    };
    for (const Case& c : cases)
    {
        ResettableDevice device(m_Device, c.reset);
        CDeviceManager::Instance()->SetDevice(&device);
        IdentityApp app;
        RecordingClock clock;
        app.m_pGlobalTimer = &clock;
        app.m_pPresentParams = &app.m_PresentParams;
        app.m_Settings.Get("DisableAnisotropicFiltering") = CSettingsValue(0);
        // The texture settings set the mip levels from the tuning value (created at 0).
        GetTextureMipLevels().diffuse = 99;

        LogCapture log;
        EXPECT_EQ(app.RestoreDevice(), 0) << c.name;
        EXPECT_EQ(device.m_ResetParameters, &app.m_PresentParams) << c.name;
        EXPECT_EQ(clock.m_Calls, c.clock) << c.name;
        EXPECT_EQ(app.m_pDeviceManager, CDeviceManager::Instance()) << c.name;
        EXPECT_EQ(GetTextureMipLevels().diffuse, 0u) << c.name << ": texture settings applied";
        EXPECT_TRUE(app.m_TuningControl.GetLeaf("MipMapNumber")->GetValue(0).m_Accessed) << c.name;
        EXPECT_GT(device.Count("SetRenderState"), 0u) << c.name << ": fixed states set again";
        EXPECT_EQ(log.Contains("FAILED to reset device"), c.resetLogged) << c.name;
        app.m_pGlobalTimer = GetGlobalTimer();
    }
}
