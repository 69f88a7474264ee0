// The screensaver's device objects on Wine's device: the tuning keys and what
// they set at once, the viewports and aspect state (the screen size comes from
// a real render target of that size), the monitor aspect values, gamma,
// texture quality, the hot keys with their conditions, the frame-rate limit,
// the capture target and the loading and sound lines of the log.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/DXUtil.h"
#include "Engine/Utils/Registry.h"
#include "support/D3DTestDevice.h"
#include "support/Direct3DWrapper.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

namespace
{
// The path is relative to HKEY_LOCAL_MACHINE, so the process needs the right to write there for
// the rows that store a value.
const char* const kMakerKey = "Software\\Brindlecor";

// A value of the maker key for one test; null removes it.
void SetMakerValue(const char* name, const char* text)
{
    // The old value is deleted before a new one is written, so a call never leaves an earlier
    // test's text behind. A key that can't be opened is passed over, which covers a first run
    // where it doesn't exist yet. KEY_WOW64_64KEY selects the 64-bit registry view even in a
    // 32-bit process.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
    {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
    if (text)
    {
        // EXPECT rather than ASSERT: a failed write is reported under the value's name, and the
        // test goes on with the value absent.
        EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true), 0) << name;
    }
}

// A screensaver reduced to stubs, so that InitDeviceObjects can run without product content.
// LoadScene is the one override with an effect: it counts its calls and plays back the numbers a
// test put into the m_...AfterLoading fields. Those fields must therefore be filled between
// MakeApp and InitDeviceObjects.
class DeviceObjectsApp : public CScreensaverApp
{
public:
    explicit DeviceObjectsApp(const std::string& commandLine) : CScreensaverApp(commandLine)
    {
        Identity().SetShortName("ScrD");
        Identity().SetScreensaverTitle("ScrD 3D Screensaver");
        Identity().SetProductId("scrd");
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override
    {
        ++m_LoadSceneCalls;
        // These two counters are the source of the "Loading index" line in the log. Presetting 3
        // and 5, for example, yields "3 of 5 (diff. -2)".
        m_uLoadingIndex = m_IndexAfterLoading;
        m_uLoadingTotal = m_TotalAfterLoading;
        if (m_LoadASound)
            m_pSceneSound = CreateSound("crow.ogg", true, false);
        return 0;
    }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }

    int m_LoadSceneCalls = 0;
    uint32_t m_IndexAfterLoading = 0;
    uint32_t m_TotalAfterLoading = 0;
    bool m_LoadASound = false;
    // Stays null unless m_LoadASound was set before the scene was loaded, so a test has to check
    // it before using it.
    SoundObject* m_pSceneSound = nullptr;
};

// Wine's windowed swap chains neither hand out nor change the display's ramp:
// this device answers a fixed ramp and keeps what is set. It can also refuse
// render-target textures.
class AppDevice : public RecordingDevice
{
public:
    explicit AppDevice(IDirect3DDevice9* device) : RecordingDevice(device)
    {
        // The three channels get different curves, so a mix-up between them would show: red rises
        // from 0 to 65535, green from 0 to 25500, and blue falls from 255 to 0.
        for (int i = 0; i < 256; ++i)
        {
            m_Ramp.red[i] = static_cast<WORD>(i * 257);
            m_Ramp.green[i] = static_cast<WORD>(i * 100);
            m_Ramp.blue[i] = static_cast<WORD>(255 - i);
        }
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp) override
    {
        // The ramp is copied because the caller's structure need not outlive the call. The counter
        // lets a test tell "never set" from "set to the same values".
        m_Set = *ramp;
        ++m_SetCount;
    }
    // Answers the fixed ramp and not the one last set, so applying a mapping twice starts from the
    // same input both times and gives the same result.
    void STDMETHODCALLTYPE GetGammaRamp(UINT, D3DGAMMARAMP* ramp) override { *ramp = m_Ramp; }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override
    {
        // The refusal is limited to render-target usage; ordinary textures are still created, so
        // the rest of the loading can proceed.
        if (m_RefuseRenderTargets && (usage & D3DUSAGE_RENDERTARGET))
            return D3DERR_OUTOFVIDEOMEMORY;
        return RecordingDevice::CreateTexture(width, height, levels, usage, format, pool, texture, shared);
    }

    D3DGAMMARAMP m_Ramp;
    D3DGAMMARAMP m_Set = {};
    int m_SetCount = 0;
    bool m_RefuseRenderTargets = false;
};

// The fixture puts an AppDevice between the application and the real test device, and owns one
// application at a time. A test calls MakeApp, changes settings or screen size, runs
// InitDeviceObjects and then inspects the application. The recording device is shared by the
// applications of one test, so its counters and flags carry over between them.
class DeviceObjectsTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A failed ASSERT inside the base SetUp leaves just that function, so it has to be asked
        // for here before m_Device is used.
        if (HasFatalFailure())
            return;
        m_AppDevice.reset(new AppDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_AppDevice.get());
        // The registry outlives the process: values left by an interrupted run would otherwise
        // change the hot keys and the frame-rate limit.
        SetMakerValue("EnableVideoRecording", nullptr);
        SetMakerValue("CustomFPSLimit", nullptr);
    }
    void TearDown() override
    {
        // The order matters. The application goes first, while the device its objects came from
        // still exists; then the render target, the Direct3D wrapper and the sound globals. The
        // device manager gets the plain device back last, before m_AppDevice is destroyed with the
        // fixture, so it is not left with a dangling pointer.
        Finish();
        UseScreen(0, 0);
        SetMakerValue("EnableVideoRecording", nullptr);
        SetMakerValue("CustomFPSLimit", nullptr);
        // Null in tests that never needed a made-up adapter, as it is created on demand.
        if (m_Wrapper)
            m_Wrapper->Release();
        if (g_pDS || g_pDSBPrimary || g_pDSListener)
            ReleaseDirectSound();
        CDeviceManager::Instance()->SetDevice(m_Device);
    }

    // A screensaver application as the start-up leaves it just before its
    // device objects: the framework defaults, the device and window, FPS
    // display allowed, the title copy that Create makes.
    DeviceObjectsApp& MakeApp(const std::string& commandLine = "")
    {
        // The previous application is shut down before the next one is built. A reference returned
        // by an earlier MakeApp is dangling from here on.
        Finish();
        m_App.reset(new DeviceObjectsApp(commandLine));
        DeviceObjectsApp& app = *m_App;
        // The defaults come first, so whatever a test writes into m_Settings after MakeApp stays
        // in force for InitDeviceObjects.
        app.SetDefaultSettings();
        app.Device().SetDevice(m_AppDevice.get());
        app.Window().SetRenderWindow(D3DTest::Window());
        app.Window().SetWindowed(TRUE);
        app.Overlay().SetFrameRateLocked(false);
        // A 256 x 256 back buffer is the starting size; UseScreen or the test itself may replace
        // it afterwards.
        app.Device().PresentParams().BackBufferWidth = 256;
        app.Device().PresentParams().BackBufferHeight = 256;
        // The scales are relative to a 1024 x 768 layout: 256 / 1024 = 0.25 across and 256 / 768 =
        // 0.333 down.
        app.m_fScreenScaleX = 256.0f / 1024.0f;
        app.m_fScreenScaleY = 256.0f / 768.0f;
        app.Window().SetTitle("ScrD 3D Screensaver");
        return app;
    }

    // The device's viewport becomes width x height through a render target of
    // that size; 0 puts the back buffer back.
    void UseScreen(UINT width, UINT height)
    {
        // An earlier target is taken off the device before it is released, so the size can be
        // changed repeatedly without leaking a surface.
        if (m_Screen)
        {
            IDirect3DSurface9* backBuffer = nullptr;
            if (SUCCEEDED(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
            {
                m_Device->SetRenderTarget(0, backBuffer);
                // GetBackBuffer adds a reference for its caller; keeping it would hold the swap
                // chain's surface alive.
                backBuffer->Release();
            }
            m_Screen->Release();
            m_Screen = nullptr;
        }
        if (width == 0)
            return;
        // ASSERT in a helper returns from the helper alone. The calling test carries on, and the
        // wrong viewport size then shows up in its own checks.
        ASSERT_EQ(m_Device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &m_Screen, nullptr),
                  D3D_OK);
        // Direct3D 9 resets the viewport to the full size of a new render target 0, which is how
        // the application comes to see the wanted screen size.
        ASSERT_EQ(m_Device->SetRenderTarget(0, m_Screen), D3D_OK);
        // The present parameters are kept equal to the target's size. This reaches the current
        // application, so UseScreen has to follow MakeApp, which would put 256 x 256 back.
        if (m_App)
        {
            m_App->Device().PresentParams().BackBufferWidth = width;
            m_App->Device().PresentParams().BackBufferHeight = height;
        }
    }

    // The shutdown of the application made last: what its device objects
    // made is let go again.
    void Finish()
    {
        // Makes repeated calls harmless: tests, MakeApp and TearDown may each call this without
        // knowing whether an application is left.
        if (!m_App)
            return;
        // The resources are released while the application is still whole. The capture target is
        // then deleted here, and its pointer cleared so that the destructor finds no stale
        // address. It may already be null, which delete accepts.
        m_App->DeleteResources();
        delete m_App->m_pSplash;
        m_App->m_pSplash = nullptr;
        m_App.reset();
    }

    // Gives the names in the order of registration, so comparing the whole list checks the order
    // too. It needs a live application and must not be called after Finish.
    std::vector<std::string> HotKeyNames() const
    {
        std::vector<std::string> names;
        for (const CScreensaverApp::CHotKey& key : m_App->m_HotKeys)
            names.push_back(key.keyName);
        return names;
    }

    // Declared before m_App, so that by the reverse order of destruction the device would outlive
    // the application.
    std::unique_ptr<AppDevice> m_AppDevice;
    std::unique_ptr<DeviceObjectsApp> m_App;
    // Null means that the back buffer is the render target.
    IDirect3DSurface9* m_Screen = nullptr;
    // Held by a COM reference and let go with Release, not delete.
    Direct3DWrapper* m_Wrapper = nullptr;
};

// Lets a table row list its keys in braces and store them as a vector that compares directly with
// HotKeyNames.
std::vector<std::string> Names(std::initializer_list<const char*> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}
} // namespace

// --- Tuning keys --------------------------------------------------------------------------

TEST_F(DeviceObjectsTest, TuningKeysApplyTheirValuesAtOnceAndOnEveryChange)
{
    DeviceObjectsApp& app = MakeApp();
    // The tuning file as shipped.
    *app.m_TuningControl.GetValuePtr("Debug.Console.x") = 500.0f;
    *app.m_TuningControl.GetValuePtr("Debug.Console.y") = 10.0f;
    *app.m_TuningControl.GetValuePtr("Debug.Console.LineHeight") = 9.0f;
    *app.m_TuningControl.GetValuePtr("Debug.VectorsLength") = 0.0f;
    *app.m_TuningControl.GetValuePtr("MultipassDepthBias") = -0.00001f;
    // The three targets are first given values unlike the tuning ones, so the checks below can
    // pass only if InitDeviceObjects really hands the values over.
    CDebugInfo::Instance()->SetConsoleArea(1, 2, 3);
    Mesh::SetDebugVectorLength(0.5f);
    MaterialEffect::SetMultipassDepthBias(0.25f);

    EXPECT_EQ(app.InitDeviceObjects(), 0);

    CDebugInfo* overlay = CDebugInfo::Instance();
    EXPECT_EQ(overlay->GetConsoleX(), 500);
    EXPECT_EQ(overlay->GetConsoleY(), 10);
    EXPECT_EQ(overlay->GetConsoleLineHeight(), 9);
    EXPECT_EQ(Mesh::GetDebugVectorLength(), 0.0f);
    EXPECT_EQ(MaterialEffect::GetMultipassDepthBias(), -0.00001f);

    // Later edits reach the same places; the console values are truncated.
    const struct
    {
        const char* name;
        float value;
    } edits[] = {{"Debug.Console.x", 612.9f}, {"Debug.VectorsLength", 0.2f}, {"MultipassDepthBias", 0.003f}};
    // The value is stored first and then announced, since OnValueEdited is what carries it to its
    // target. The y position is not edited and has to stay 10, while 612.9 arrives as 612.
    for (const auto& edit : edits)
    {
        *app.m_TuningControl.GetValuePtr(edit.name) = edit.value;
        app.m_TuningControl.OnValueEdited(edit.name, edit.value);
    }
    EXPECT_EQ(overlay->GetConsoleX(), 612);
    EXPECT_EQ(overlay->GetConsoleY(), 10);
    EXPECT_EQ(Mesh::GetDebugVectorLength(), 0.2f);
    EXPECT_EQ(MaterialEffect::GetMultipassDepthBias(), 0.003f);
}

TEST_F(DeviceObjectsTest, AMissingDepthBiasIsCreatedWithItsDefault)
{
    DeviceObjectsApp& app = MakeApp();
    // A value other than the default, so the last effect check can't pass on a leftover.
    MaterialEffect::SetMultipassDepthBias(0.25f);
    // Precondition of the test: if the defaults already contained the key, nothing would be shown
    // about creating it.
    ASSERT_FALSE(app.m_TuningControl.Exists("MultipassDepthBias"));

    app.InitDeviceObjects();

    EXPECT_EQ(*app.m_TuningControl.GetValuePtr("MultipassDepthBias"), -0.00001f);
    EXPECT_EQ(MaterialEffect::GetMultipassDepthBias(), -0.00001f);
    EXPECT_TRUE(app.m_TuningControl.Exists("Debug.Console.LineHeight"));
    EXPECT_TRUE(app.m_TuningControl.Exists("Debug.VectorsLength"));
}

// --- Viewports and aspect -----------------------------------------------------------------

TEST_F(DeviceObjectsTest, ContentViewportEmulationAndUltraWideLimit)
{
    // The content is centred in the screen. 1920x1080 keeps 1080 * 1.6 = 1728 columns, leaving
    // (1920 - 1728) / 2 = 96 at each side. 1024x768 keeps 1024 / 1.6 = 640 rows, leaving 64 above
    // and below. 5760x1080 is cut to 32:9, so 1080 * 32 / 9 = 3840 columns start at 960.
    const struct
    {
        const char* name;
        UINT width, height;
        int monitorAspect;
        int widescreenMode;
        bool madeUpDesktop; // the adapter's desktop mode is the screen's size
        DWORD x, y, contentWidth, contentHeight;
        bool emulation, ultraWide, wideMonitor;
        float aspect;
    } cases[] = {
        {"1920x1080 16:9", 1920, 1080, 2, 1, false, 96, 0, 1728, 1080, false, false, true, 16.0f / 9.0f},
        {"1024x768 4:3 emulated", 1024, 768, 1, 1, false, 0, 64, 1024, 640, true, false, false, 1.6f},
        {"1024x768 4:3 without emulation", 1024, 768, 1, 0, false, 0, 64, 1024, 640, false, false, false,
         4.0f / 3.0f},
        {"5760x1080 three monitors", 5760, 1080, 4, 1, true, 960, 0, 3840, 1080, false, true, true, 32.0f / 9.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeviceObjectsApp& app = MakeApp();
        UseScreen(c.width, c.height);
        app.m_Settings.Get("MonitorAspectRatio") = CSettingsValue(c.monitorAspect);
        app.m_Settings.Get("WidescreenMode") = CSettingsValue(c.widescreenMode);
        if (c.madeUpDesktop)
        {
            // The desktop the adapter table reports, from a made-up adapter.
            if (!m_Wrapper)
                m_Wrapper = new Direct3DWrapper(D3DTest::Direct3D());
            // Copying the real adapter keeps its other data plausible; just the desktop mode and
            // the mode list are replaced, and the two agree with each other.
            MadeUpAdapter adapter = m_Wrapper->CopyOfReal(0);
            adapter.DesktopMode = {c.width, c.height, 60, D3DFMT_X8R8G8B8};
            adapter.Modes = {adapter.DesktopMode};
            m_Wrapper->SetAdapters({adapter});
            // The wrapper is attached for the length of the enumeration only. The adapter table
            // keeps the made-up desktop after the pointer is taken away again.
            app.Device().SetD3D(m_Wrapper);
            app.BuildDeviceList();
            app.Device().SetD3D(nullptr);
            ASSERT_EQ(app.Displays().Adapter(0).DesktopMode.Width, c.width);
        }

        app.InitDeviceObjects();

        EXPECT_EQ(app.m_FullViewport.Width, c.width);
        EXPECT_EQ(app.m_FullViewport.Height, c.height);
        EXPECT_EQ(app.m_ContentViewport.X, c.x);
        EXPECT_EQ(app.m_ContentViewport.Y, c.y);
        EXPECT_EQ(app.m_ContentViewport.Width, c.contentWidth);
        EXPECT_EQ(app.m_ContentViewport.Height, c.contentHeight);
        EXPECT_EQ(app.m_bWidescreenEmulation, c.emulation);
        EXPECT_EQ(app.m_bUltraWideLimit, c.ultraWide);
        EXPECT_EQ(app.m_bWideMonitor, c.wideMonitor);
        EXPECT_FLOAT_EQ(app.m_fAspectRatio, c.aspect);
        const std::vector<std::string> keys = HotKeyNames();
        // "W" switches the widescreen emulation, so it is registered exactly when the monitor does
        // not count as wide.
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "W"), c.wideMonitor ? 0 : 1);
        // The application is shut down before its render target is removed, and the next row
        // starts from the back buffer.
        Finish();
        UseScreen(0, 0);
    }
}

TEST_F(DeviceObjectsTest, MonitorAspectValuesAndWhichCountAsWide)
{
    // In these rows 1.6 and above count as wide, 4:3 and below do not. A missing value or a text
    // gives 5:4, the same as 0; the text "2" is not converted to a number.
    const struct
    {
        const char* name;
        CSettingsValue value;
        float aspect;
        bool wide;
    } cases[] = {
        {"0 (5:4)", CSettingsValue(0), 1.25f, false},
        {"1 (4:3)", CSettingsValue(1), 4.0f / 3.0f, false},
        {"2 (16:9)", CSettingsValue(2), 16.0f / 9.0f, true},
        {"3 (16:10)", CSettingsValue(3), 1.6f, true},
        {"5 (21:9)", CSettingsValue(5), 7.0f / 3.0f, true},
        {"missing", CSettingsValue(), 1.25f, false},
        {"a text", CSettingsValue(std::string("2")), 1.25f, false},
        // Unknown numbers give the aspect in use, which stays 4:3 here.
        {"7", CSettingsValue(7), 4.0f / 3.0f, false},
        // The chosen adapter's desktop, 1680 x 1050.
        {"4 (the desktop's)", CSettingsValue(4), 1.6f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeviceObjectsApp& app = MakeApp();
        app.m_Settings.Get("MonitorAspectRatio") = c.value;
        // Set for every row, although just the value 4 takes its ratio from it: 1680 / 1050 = 1.6.
        app.Displays().Adapter(0).DesktopMode = {1680, 1050, 60, D3DFMT_X8R8G8B8};

        app.InitDeviceObjects();

        EXPECT_FLOAT_EQ(app.GetMonitorAspectRatio(), c.aspect);
        EXPECT_EQ(app.m_bWideMonitor, c.wide);
        const std::vector<std::string> keys = HotKeyNames();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "W"), c.wide ? 0 : 1);
    }

    // An adapter without a desktop mode gives the aspect in use, not 0 / 0.
    DeviceObjectsApp& app = MakeApp();
    // InitDeviceObjects is left out on purpose here, as it would compute m_fAspectRatio anew. The
    // 1.5 matches no entry of the table above, so it can have come only from the field.
    app.m_Settings.Get("MonitorAspectRatio") = CSettingsValue(4);
    app.m_fAspectRatio = 1.5f;
    EXPECT_EQ(app.GetMonitorAspectRatio(), 1.5f);
}

// The emulation with "MonitorAspectRatio" 4 asks the desktop of "CurMonitor".
TEST_F(DeviceObjectsTest, EmulationWithTheDesktopsAspectFollowsCurMonitor)
{
    // The desktops are 768 high: 1024 / 768 = 1.333 is emulated, while 1229 / 768 = 1.6002 is wide
    // enough already. A monitor number outside the table switches the emulation off instead of
    // falling back to monitor 0.
    const struct
    {
        const char* name;
        CSettingsValue curMonitor;
        DWORD desktopWidth;
        bool emulation;
    } cases[] = {
        {"4:3 desktop of monitor 0", CSettingsValue(0), 1024, true},
        {"16:10 desktop", CSettingsValue(0), 1229, false},
        {"no such monitor", CSettingsValue(1), 1024, false},
        {"negative monitor", CSettingsValue(-1), 1024, false},
        {"monitor missing counts 0", CSettingsValue(), 1024, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeviceObjectsApp& app = MakeApp();
        app.m_Settings.Get("MonitorAspectRatio") = CSettingsValue(4);
        app.m_Settings.Get("WidescreenMode") = CSettingsValue(1);
        app.m_Settings.Get("CurMonitor") = c.curMonitor;
        // One adapter makes 0 the sole valid number, so 1 and -1 test both ends of the range.
        app.Displays().SetAdapterCount(1);
        app.Displays().Adapter(0).DesktopMode = {c.desktopWidth, 768, 60, D3DFMT_X8R8G8B8};

        app.InitDeviceObjects();

        EXPECT_EQ(app.m_bWidescreenEmulation, c.emulation);
    }

    // The wallpaper never emulates.
    DeviceObjectsApp& wallpaper = MakeApp("/w");
    // The same two settings turn the emulation on for the 4:3 screensaver row of the viewport
    // test.
    wallpaper.m_Settings.Get("MonitorAspectRatio") = CSettingsValue(1);
    wallpaper.m_Settings.Get("WidescreenMode") = CSettingsValue(1);
    wallpaper.InitDeviceObjects();
    EXPECT_FALSE(wallpaper.m_bWidescreenEmulation);
}

// --- Gamma --------------------------------------------------------------------------------

TEST_F(DeviceObjectsTest, GammaControlSetsTheRampExceptAtFifty)
{
    // The rows follow gamma = 0.5 + control / 100, so 80 gives 1.3 and 20 gives 0.7. Above 1 the
    // power mapping is used and below 1 the scaling one; at 50 the gamma is exactly 1 and the
    // device is not touched.
    const struct
    {
        int control;
        float gamma;
        DXUtil::GammaMapping mapping; // null: the ramp is left alone
    } cases[] = {
        {50, 1.0f, nullptr},
        {100, 1.5f, DXUtil::GammaPower},
        {0, 0.5f, DXUtil::GammaScale},
        {80, 1.3f, DXUtil::GammaPower},
        {20, 0.7f, DXUtil::GammaScale},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.control);
        DeviceObjectsApp& app = MakeApp();
        app.m_Settings.Get("GammaControl") = CSettingsValue(c.control);
        // The device is shared by all rows, so the count of the previous row has to be cleared.
        m_AppDevice->m_SetCount = 0;

        app.InitDeviceObjects();

        EXPECT_FLOAT_EQ(app.m_fGamma, c.gamma);
        if (!c.mapping)
        {
            EXPECT_EQ(m_AppDevice->m_SetCount, 0);
            continue;
        }
        ASSERT_EQ(m_AppDevice->m_SetCount, 1);
        // Saved before the next call, which goes through the same device and overwrites m_Set with
        // the expected ramp.
        const D3DGAMMARAMP set = m_AppDevice->m_Set;
        // The ramp the mapping makes of the device's own ramp.
        DXUtil::SetGammaRamp(m_AppDevice.get(), c.mapping, static_cast<double>(app.m_fGamma));
        // A byte comparison is valid because the structure is three arrays of WORD without
        // padding.
        EXPECT_EQ(std::memcmp(&set, &m_AppDevice->m_Set, sizeof set), 0);
    }
}

// --- Texture quality ----------------------------------------------------------------------

TEST_F(DeviceObjectsTest, TextureQualityDecidesWhetherTexturesAreHalved)
{
    // A numeric "GraphicsQuality" decides alone: 1 halves even with the switch on, and 2 does not
    // halve with it off. When it is missing or a text, "HighQualityTextures" decides.
    const struct
    {
        const char* name;
        CSettingsValue graphicsQuality;
        int highQualityTextures;
        bool halved;
    } cases[] = {
        {"quality 2", CSettingsValue(2), 0, false},
        {"quality 1 overrides the switch", CSettingsValue(1), 1, true},
        {"no quality: switch on", CSettingsValue(), 1, false},
        {"no quality: switch off", CSettingsValue(), 0, true},
        {"quality as text: the switch", CSettingsValue(std::string("3")), 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeviceObjectsApp& app = MakeApp();
        app.m_Settings.Get("GraphicsQuality") = c.graphicsQuality;
        app.m_Settings.Get("HighQualityTextures") = CSettingsValue(c.highQualityTextures);

        app.InitDeviceObjects();

        // The cast turns the application's address into that of its base part, which is the
        // pointer the map class holds.
        EXPECT_EQ(Map::GetTextureSizeModifier(), static_cast<Map::CTextureSizeModifier*>(&app));
        // The odd height shows the rounding: 257 / 2 becomes 128. Both sizes are passed by address
        // and changed in place.
        uint32_t width = 512, height = 257;
        app.ModifyTextureSize("wall.dds", &width, &height);
        EXPECT_EQ(width, c.halved ? 256u : 512u);
        EXPECT_EQ(height, c.halved ? 128u : 257u);
    }
    // The application has installed itself in a static of Map, so it has to withdraw when
    // destroyed, or later texture loads would call into freed memory.
    Finish();
    EXPECT_EQ(Map::GetTextureSizeModifier(), nullptr) << "a destroyed application stays installed";
}

// --- Hot keys -----------------------------------------------------------------------------

TEST_F(DeviceObjectsTest, HotKeysAreRegisteredByTheirConditions)
{
    // "F" depends on the FPS lock, "S" is absent in the wallpaper, and "F9" needs the registry
    // text to be exactly "1": neither "01" nor "1" with a blank after it is enough.
    const struct
    {
        const char* name;
        const char* commandLine;
        bool fpsLocked;
        const char* videoRecording; // null: no value
        std::vector<std::string> keys;
    } cases[] = {
        {"screensaver", "", false, nullptr, Names({"F1", "W", "F", "M", "P", "S"})},
        {"FPS display locked", "", true, nullptr, Names({"F1", "W", "M", "P", "S"})},
        {"video recording 1", "", false, "1", Names({"F1", "W", "F", "M", "P", "S", "F9"})},
        {"video recording 01", "", false, "01", Names({"F1", "W", "F", "M", "P", "S"})},
        {"video recording 1 and a blank", "", false, "1 ", Names({"F1", "W", "F", "M", "P", "S"})},
        {"wallpaper", "/w", true, "1", Names({"F1", "W", "M", "P", "F9"})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Written before InitDeviceObjects, which is where the key list is built.
        SetMakerValue("EnableVideoRecording", c.videoRecording);
        DeviceObjectsApp& app = MakeApp(c.commandLine);
        app.Overlay().SetFrameRateLocked(c.fpsLocked);

        app.InitDeviceObjects();

        EXPECT_EQ(HotKeyNames(), c.keys);
    }

    // The records of the full list, and a handler that reaches OnHotKey.
    SetMakerValue("EnableVideoRecording", "1");
    DeviceObjectsApp& app = MakeApp();
    app.InitDeviceObjects();
    const struct
    {
        int key;
        const char* help;
    } expected[] = {
        {VK_F1, "- Help"},
        {'W', "- Widescreen emulation"},
        {'F', "- Show FPS"},
        {'M', "- Mute"},
        {'P', "- Take a screenshot to My Pictures"},
        {'S', "- Open settings"},
        {VK_F9, "- Start/stop video recording"},
    };
    // ASSERT, because the loop below indexes seven entries and would run past a shorter list.
    ASSERT_EQ(app.m_HotKeys.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        const CScreensaverApp::CHotKey& key = app.m_HotKeys[i];
        EXPECT_EQ(key.key, expected[i].key) << i;
        EXPECT_EQ(key.message, WM_KEYDOWN) << i;
        EXPECT_EQ(key.helpText, expected[i].help) << i;
        EXPECT_EQ(key.parameter, expected[i].key) << i;
        EXPECT_TRUE(static_cast<bool>(key.handler)) << i;
    }
    const CScreensaverApp::CHotKey& showFps = app.m_HotKeys[2];
    // The handler takes its parameter as a pointer-sized value; going through intptr_t widens the
    // int properly on 64-bit. Index 2 is the "F" entry of the table above.
    EXPECT_TRUE(showFps.handler(reinterpret_cast<void*>(static_cast<intptr_t>(showFps.parameter))));
    EXPECT_EQ(app.Overlay().GetShowFPS(), 1);
    EXPECT_TRUE(app.Overlay().HasShowFPSChanged());
}

// --- Frame-rate limit ---------------------------------------------------------------------

TEST_F(DeviceObjectsTest, CustomFrameRateLimit)
{
    // A positive number replaces the limit, while 0 or less asks for the refresh rate, provided
    // that is at least 2 Hz in these rows. 4294967356 is 2^32 + 60: a reader that wrapped around
    // would give 60, so the unchanged 30 shows that the overflow is noticed.
    const struct
    {
        const char* name;
        const char* commandLine;
        const char* value; // null: no value
        float refreshRate;
        float limitBefore;
        float limitAfter;
    } cases[] = {
        {"no value keeps 25", "", nullptr, 75.0f, 25.0f, 25.0f},
        {"no value keeps 30", "", nullptr, 60.0f, 30.0f, 30.0f},
        {"60", "", "60", 75.0f, 25.0f, 60.0f},
        {"0 gives the refresh rate", "", "0", 75.0f, 25.0f, 75.0f},
        {"-5 gives the refresh rate", "", "-5", 60.0f, 30.0f, 60.0f},
        {"leading blanks and a tail", "", "  42 fps", 60.0f, 30.0f, 42.0f},
        {"a plus sign", "", "+48", 60.0f, 30.0f, 48.0f},
        // A display reporting 0 or 1 Hz would pace nothing: the limit stays.
        {"0 on a 0 Hz display", "", "0", 0.0f, 30.0f, 30.0f},
        {"-5 on a 1 Hz display", "", "-5", 1.0f, 30.0f, 30.0f},
        {"0 on a 2 Hz display", "", "0", 2.0f, 30.0f, 2.0f},
        {"60 on a 0 Hz display", "", "60", 0.0f, 30.0f, 60.0f},
        // No number, or one beyond 32 bits: read as no value.
        {"no number", "", "fast", 60.0f, 30.0f, 30.0f},
        {"a sign alone", "", "-", 60.0f, 30.0f, 30.0f},
        {"empty", "", "", 60.0f, 30.0f, 30.0f},
        {"beyond 32 bits", "", "4294967356", 60.0f, 30.0f, 30.0f},
        {"largest 32-bit number", "", "2147483647", 60.0f, 30.0f, 2147483647.0f},
        {"wallpaper does not read it", "/w", "60", 75.0f, 25.0f, 25.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetMakerValue("CustomFPSLimit", c.value);
        DeviceObjectsApp& app = MakeApp(c.commandLine);
        // Both fields are inputs: the refresh rate serves 0 and negative values, and the earlier
        // limit is what remains when the registry gives nothing usable.
        app.m_fRefreshRate = c.refreshRate;
        app.m_fFrameRateLimit = c.limitBefore;

        app.InitDeviceObjects();

        // Exact comparison works for the largest number too, as 2147483647 is rounded to the same
        // float on both sides.
        EXPECT_EQ(app.m_fFrameRateLimit, c.limitAfter);
    }
}

// --- Capture target, scene loading, sounds, FPS display ----------------------------------

TEST_F(DeviceObjectsTest, CaptureTargetOfTheBackBufferSizeOrNoneWhenRefused)
{
    DeviceObjectsApp& app = MakeApp();
    // Width and height differ from each other and from MakeApp's 256, so swapped or stale sizes
    // would be caught.
    app.Device().PresentParams().BackBufferWidth = 200;
    app.Device().PresentParams().BackBufferHeight = 120;
    app.InitDeviceObjects();
    ASSERT_NE(app.m_pSplash, nullptr);
    EXPECT_TRUE(app.m_pSplash->IsInitialised());
    EXPECT_EQ(app.m_pSplash->GetWidth(), 200u);
    EXPECT_EQ(app.m_pSplash->GetHeight(), 120u);
    EXPECT_NE(app.m_pSplash->GetTexture(), nullptr);

    // Switched on before the second application is made, and off again as soon as its device
    // objects exist. MakeApp destroys the first application, so app must not be used below this
    // point.
    m_AppDevice->m_RefuseRenderTargets = true;
    DeviceObjectsApp& refused = MakeApp();
    refused.InitDeviceObjects();
    m_AppDevice->m_RefuseRenderTargets = false;
    EXPECT_EQ(refused.m_pSplash, nullptr);
    EXPECT_EQ(refused.m_LoadSceneCalls, 1) << "loading goes on without the capture target";
}

TEST_F(DeviceObjectsTest, LoadingIndexSoundLinesAndFpsDisplay)
{
    {
        SCOPED_TRACE("index short of the total, sounds pending");
        DeviceObjectsApp& app = MakeApp();
        app.m_IndexAfterLoading = 3;
        app.m_TotalAfterLoading = 5;
        app.m_Settings.Get("ShowFPS") = CSettingsValue(1);
        // The capture starts after MakeApp, so the text holds what InitDeviceObjects logs and
        // nothing from the setup.
        LogCapture log;
        EXPECT_EQ(app.InitDeviceObjects(), 0);
        EXPECT_EQ(app.m_LoadSceneCalls, 1);
        const std::string text = log.Messages();
        const size_t start = text.find("Sound initialization...\n");
        const size_t done = text.find("Sound initialization completed\n");
        EXPECT_NE(start, std::string::npos) << text;
        EXPECT_NE(done, std::string::npos) << text;
        // Checks the order of the two lines; the checks before it make sure that neither position
        // is npos.
        EXPECT_LT(start, done);
        // Both flags start out pending and are cleared by the set-up that InitDeviceObjects runs
        // itself when the scene has not done so.
        EXPECT_FALSE(app.Audio().IsSoundSetupPending());
        EXPECT_FALSE(app.Audio().IsMusicSetupPending());
        EXPECT_TRUE(log.Contains("Loading index: 3 of 5 (diff. -2)\n")) << text;
        EXPECT_EQ(app.Overlay().GetShowFPS(), 1);
    }
    {
        SCOPED_TRACE("index equal to the total, sounds set up by the scene, FPS locked");
        DeviceObjectsApp& app = MakeApp();
        app.m_IndexAfterLoading = 7;
        app.m_TotalAfterLoading = 7;
        // Clearing both flags beforehand imitates a scene that already set up its sounds; no
        // second initialization may then be logged.
        app.Audio().SetSoundSetupPending(false);
        app.Audio().SetMusicSetupPending(false);
        // The lock wins over the setting: "ShowFPS" is 1 here and the display still stays off.
        app.Overlay().SetFrameRateLocked(true);
        app.m_Settings.Get("ShowFPS") = CSettingsValue(1);
        LogCapture log;
        app.InitDeviceObjects();
        EXPECT_FALSE(log.Contains("Loading index:")) << log.Messages();
        EXPECT_FALSE(log.Contains("Sound initialization")) << log.Messages();
        EXPECT_EQ(app.Overlay().GetShowFPS(), 0);
    }
    {
        SCOPED_TRACE("index beyond the total");
        DeviceObjectsApp& app = MakeApp();
        // The difference is index minus total, so 9 of 4 gives a plain 5, without a plus sign.
        app.m_IndexAfterLoading = 9;
        app.m_TotalAfterLoading = 4;
        LogCapture log;
        app.InitDeviceObjects();
        EXPECT_TRUE(log.Contains("Loading index: 9 of 4 (diff. 5)\n")) << log.Messages();
        EXPECT_EQ(app.Overlay().GetShowFPS(), 0) << "\"ShowFPS\" 0 by default";
    }
}

// The wallpaper mutes the sounds that its settings keep out of it.
TEST_F(DeviceObjectsTest, WallpaperMutesSoundsUnlessTheyAreWanted)
{
    // Muting takes both conditions, the wallpaper and "SoundsInWallpaper" 0. The screensaver row
    // has the same 0 and stays audible.
    const struct
    {
        const char* name;
        const char* commandLine;
        int soundsInWallpaper;
        bool muted;
    } cases[] = {
        {"wallpaper without sounds", "/w", 0, true},
        {"wallpaper with sounds", "/w", 1, false},
        {"screensaver", "", 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeviceObjectsApp& app = MakeApp(c.commandLine);
        app.m_Settings.Get("SoundsInWallpaper") = CSettingsValue(c.soundsInWallpaper);
        // Makes LoadScene create a sound, so there is something to mute within the same
        // InitDeviceObjects call.
        app.m_LoadASound = true;

        app.InitDeviceObjects();

        EXPECT_TRUE(app.Audio().IsSoundsInitialised());
        // ASSERT, as the next line goes through the pointer.
        ASSERT_NE(app.m_pSceneSound, nullptr);
        EXPECT_EQ(app.m_pSceneSound->IsMuted(), c.muted);
        Finish();
    }
}

// In full screen the cursor goes, unless it is wanted there.
TEST_F(DeviceObjectsTest, FullScreenHidesTheCursorUnlessItIsWanted)
{
    // One row meets all the conditions for hiding; each of the others changes a single one of
    // them: windowed, cursor wanted, or wallpaper.
    const struct
    {
        const char* name;
        const char* commandLine;
        BOOL windowed;
        BOOL showCursor;
        bool hidden;
    } cases[] = {
        {"full screen", "", FALSE, FALSE, true},
        {"windowed", "", TRUE, FALSE, false},
        {"cursor wanted", "", FALSE, TRUE, false},
        {"wallpaper", "/w", FALSE, FALSE, false},
    };
    HCURSOR arrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Put back for each row, because the cursor hidden by the first row would otherwise still
        // be null in the next.
        SetCursor(arrow);
        DeviceObjectsApp& app = MakeApp(c.commandLine);
        // Has to follow MakeApp, which sets windowed mode.
        app.Window().SetWindowed(c.windowed);
        app.m_bShowCursorWhenFullscreen = c.showCursor;

        app.InitDeviceObjects();

        // GetCursor returns null when no cursor is set, and that is what hiding means here.
        EXPECT_EQ(GetCursor() == nullptr, c.hidden);
    }
    SetCursor(arrow);
}
