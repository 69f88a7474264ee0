// The screensaver application's identity texts, the build identification read
// from this program's resource, and the device restore after a lost device,
// also of a device that drives several monitors.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdapterGroups.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Utils/Timer.h"
#include "support/D3DTestDevice.h"
#include "support/Direct3DWrapper.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

namespace
{
class IdentityApp : public CScreensaverApp
{
public:
    IdentityApp() : CScreensaverApp("")
    {
        Identity().SetShortName("IdnT");
        Identity().SetScreensaverTitle("IdnT 3D Screensaver");
        Identity().SetProductId("idnt");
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
    app.Identity().SetVersion("4.2");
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
    EXPECT_EQ(app.Identity().GetBuildHash(), "9f3c2e1a");
    app.Identity().SetBuildHash("kept");
    EXPECT_EQ(app.GetBuildHash(), "kept");
    app.Identity().SetBuildHash(std::string());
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
        app.Device().UseMainPresentParams();
        app.m_Settings.Get("DisableAnisotropicFiltering") = CSettingsValue(0);
        // The texture settings set the mip levels from the tuning value (created at 0).
        GetTextureMipLevels().diffuse = 99;

        LogCapture log;
        EXPECT_EQ(app.RestoreDevice(), 0) << c.name;
        EXPECT_EQ(device.m_ResetParameters, &app.Device().PresentParams()) << c.name;
        EXPECT_EQ(clock.m_Calls, c.clock) << c.name;
        EXPECT_EQ(app.m_pDeviceManager, CDeviceManager::Instance()) << c.name;
        EXPECT_EQ(GetTextureMipLevels().diffuse, 0u) << c.name << ": texture settings applied";
        EXPECT_TRUE(app.m_TuningControl.GetLeaf("MipMapNumber")->GetValue(0).m_Accessed) << c.name;
        EXPECT_GT(device.Count("SetRenderState"), 0u) << c.name << ": fixed states set again";
        EXPECT_EQ(log.Contains("FAILED to reset device"), c.resetLogged) << c.name;
        app.m_pGlobalTimer = GetGlobalTimer();
    }
}

// --- restore of a device that drives several monitors ----------------------------------

namespace
{
// The screensaver application with nothing on top of its device, so that
// only the device, its swap chains and its depth surface are on it.
class HeadsApp : public IdentityApp
{
public:
    HRESULT InitDeviceObjects() override { return 0; }
    void SelectDisplayMode(UINT) override {}
};

// Reference count of a Direct3D object. A swap chain or surface the program
// holds keeps one on its device, so the device's count tells how many of
// them are alive.
ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Records what each reset was given and what was still on the device then.
class ResetWatcher : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override
    {
        m_Parameters = *parameters;
        m_ReferencesAtReset = References(Real());
        IDirect3DSurface9* depth = nullptr;
        m_DepthAtReset = SUCCEEDED(Real()->GetDepthStencilSurface(&depth));
        if (depth)
            depth->Release();
        return RecordingDevice::Reset(parameters);
    }
    D3DPRESENT_PARAMETERS m_Parameters = {};
    ULONG m_ReferencesAtReset = 0;
    bool m_DepthAtReset = false;
};

// Size of the device's depth surface; 0 x 0 when it has none.
SIZE DepthSize(IDirect3DDevice9* device)
{
    IDirect3DSurface9* depth = nullptr;
    D3DSURFACE_DESC desc = {};
    if (SUCCEEDED(device->GetDepthStencilSurface(&depth)))
    {
        depth->GetDesc(&desc);
        depth->Release();
    }
    return SIZE{static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

LRESULT CALLBACK PlainWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(wnd, msg, wParam, lParam);
}
} // namespace

// A lost device comes back as it was made, again and again: reset with the
// parameters it was made with, after its additional swap chains and its own
// depth surface are gone, and with them made again afterwards.
TEST_F(RestoreDeviceTest, DeviceOfSeveralMonitorsComesBackAsItWasMadeAfterEveryLoss)
{
    struct Case
    {
        const char* name;
        std::vector<HRESULT> creation;
        WORD swapChains;
    };
    const Case cases[] = {
        {"group device", {}, 0},
        {"one device with a swap chain for the other head", {D3DERR_NOTAVAILABLE}, 1},
    };
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Direct3D Window";
    RegisterClassA(&wc);
    g_hAppInstance = GetModuleHandleA(nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Direct3DWrapper* d3d = new Direct3DWrapper(D3DTest::Direct3D());
        HeadsApp app;
        app.m_Settings.Get("DisableAnisotropicFiltering") = CSettingsValue(0);
        app.Device().SetD3D(d3d);
        HWND window = CreateWindowA("Direct3D Window", "restore test", WS_POPUP | WS_VISIBLE, 0, 0, 256, 256, nullptr,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        app.Window().SetRenderWindow(window);
        app.Window().SetFocusWindow(window);
        app.Window().SetStyle(WS_POPUP | WS_VISIBLE);
        GetClientRect(window, &app.Window().ClientRect());
        app.Window().SetWindowed(TRUE);
        app.m_bUseDepthBuffer = TRUE;
        const MadeUpAdapter real = d3d->CopyOfReal();
        const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
        FillAdapterEntry(app, 0, real, {TableMode(real.DesktopMode.Width, real.DesktopMode.Height, D3DFMT_X8R8G8B8)});
        AddMonitor(app, 0, {0, 0, 1024, 768}, monitor);
        app.Displays().Monitor(0).hWnd = window;
        d3d->SetAdapters(MakeAdapterGroups(app, real, monitor, {2}));
        d3d->SetCreateDeviceResults(c.creation);

        LogCapture log;
        ASSERT_EQ(app.Initialize3DEnvironment(), D3D_OK) << log.Text();
        ASSERT_EQ(app.Displays().IsMultiHead(), TRUE);
        ASSERT_EQ(app.Device().GetSwapChainCount(), c.swapChains);
        // What the device was made with: the group's first block, or the one block.
        const D3DPRESENT_PARAMETERS made = d3d->Attempts().back().PresentParameters.at(0);
        IDirect3DDevice9* device = app.Device().GetDevice();
        ResetWatcher watcher(device);
        app.Device().SetDevice(&watcher);
        CDeviceManager::Instance()->SetDevice(&watcher);
        const ULONG references = References(device);
        EXPECT_EQ(DepthSize(device).cx, 1024);

        for (int round = 1; round <= 10; ++round)
        {
            SCOPED_TRACE("restore " + std::to_string(round));
            EXPECT_EQ(app.RestoreDevice(), 0);
            ASSERT_EQ(watcher.Count("Reset"), static_cast<size_t>(round));
            EXPECT_EQ(watcher.m_Parameters.BackBufferWidth, made.BackBufferWidth);
            EXPECT_EQ(watcher.m_Parameters.BackBufferHeight, made.BackBufferHeight);
            EXPECT_EQ(watcher.m_Parameters.Windowed, made.Windowed);
            EXPECT_EQ(watcher.m_Parameters.EnableAutoDepthStencil, made.EnableAutoDepthStencil);
            EXPECT_EQ(watcher.m_ReferencesAtReset, references - c.swapChains) << "swap chains alive at the reset";
            EXPECT_FALSE(watcher.m_DepthAtReset) << "the own depth surface set at the reset";
            EXPECT_FALSE(log.Contains("FAILED to reset device")) << log.Text();
            EXPECT_EQ(app.Device().GetSwapChainCount(), c.swapChains);
            EXPECT_EQ(References(device), references);
            const SIZE depth = DepthSize(device);
            EXPECT_EQ(depth.cx, 1024);
            EXPECT_EQ(depth.cy, 768);
        }

        app.Device().ReleaseSwapChains();
        app.Device().SetDevice(nullptr);
        CDeviceManager::Instance()->SetDevice(m_Device);
        device->Release();
        for (DWORD i = 0; i < app.Displays().GetMonitorCount(); ++i)
            if (app.Displays().Monitor(i).hWnd && app.Displays().Monitor(i).hWnd != window)
                DestroyWindow(app.Displays().Monitor(i).hWnd);
        DestroyWindow(window);
        app.Device().SetD3D(nullptr);
        d3d->Release();
        GetGlobalTimer()->Resume();
    }
}
