// The loading screen on Wine's device (progress steps and redraw pacing, the
// last frame into the capture target, logo placement, colours, the bar, the
// message pump) and the hot-key help (list placement, showing, shortening).
// The loading screen keeps its state for the whole process, so each of its
// cases runs in a child process of this program.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Engine/D3DApplication/ScreenMessages.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Utils/Log.h"
#include "support/ChildFindings.h"
#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"
#include "support/FontTestData.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

namespace
{
// --- A screensaver on the test device ------------------------------------------------

class LoadingApp : public CScreensaverApp
{
public:
    LoadingApp() : CScreensaverApp("")
    {
        Identity().SetShortName("ScrL");
        Identity().SetScreensaverTitle("ScrL 3D Screensaver");
        Identity().SetProductId("scrl");
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }
    HRESULT RestoreDevice() override
    {
        ++m_Restores;
        return 0;
    }
    void DrawLoadingScreen(unsigned step) override
    {
        std::fprintf(stderr, "loading step %u\n", step);
        CScreensaverApp::DrawLoadingScreen(step);
    }

    // The font and scales a start-up would give a back buffer of that size.
    void UseBackBuffer(UINT width, UINT height)
    {
        Device().PresentParams().BackBufferWidth = width;
        Device().PresentParams().BackBufferHeight = height;
        m_fScreenScaleX = static_cast<float>(width) / 1024.0f;
        m_fScreenScaleY = static_cast<float>(height) / 768.0f;
        m_Font.LoadFromFile(FontTestData::FontPath("NewFont.fnt").c_str());
        m_CachedText.SetFont(&m_Font);
        m_fTextScale = 0.5f;
    }
    void AddHelpLine(const std::string& key, const std::string& help)
    {
        m_HotKeys.push_back(CHotKey{'A', WM_KEYDOWN, nullptr, key, help, 0});
    }

    int m_Restores = 0;
};

// Pre-transformed bar vertex as the loading screen draws it.
struct BarVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
};

// The device as the loading screen uses it: keeps the vertices of the bar's
// quads, counts presents, keeps a reference on the logo texture so that its
// release can be seen, and can report a lost device.
class LoadingDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        if (m_Cooperative != D3D_OK)
            return m_Cooperative;
        return RecordingDevice::TestCooperativeLevel();
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
                                                     UINT primitives, const void* indices, D3DFORMAT indexFormat,
                                                     const void* data, UINT stride) override
    {
        if (stride == sizeof(BarVertex) && vertices == 4)
        {
            const BarVertex* v = static_cast<const BarVertex*>(data);
            m_Quads.push_back(std::vector<BarVertex>(v, v + 4));
            const WORD* i = static_cast<const WORD*>(indices);
            m_Indices.assign(i, i + 3 * primitives);
        }
        return RecordingDevice::DrawIndexedPrimitiveUP(type, minIndex, vertices, primitives, indices, indexFormat, data,
                                                       stride);
    }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override
    {
        const HRESULT hr = RecordingDevice::CreateTexture(width, height, levels, usage, format, pool, texture, shared);
        if (SUCCEEDED(hr) && pool == D3DPOOL_MANAGED && width == 512 && height == 256 && !m_Logo)
        {
            m_Logo = *texture;
            m_Logo->AddRef();
        }
        return hr;
    }

    HRESULT m_Cooperative = D3D_OK;
    std::vector<std::vector<BarVertex>> m_Quads;
    std::vector<WORD> m_Indices;
    IDirect3DTexture9* m_Logo = nullptr;
};

// The loading screen paces by this clock in the children.
DWORD g_FakeTicks = 100000;
DWORD WINAPI FakeTicks()
{
    return g_FakeTicks;
}

std::string TempFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

// A child's set-up: the application on the recording device, drawing into a
// render window of the given size, in a current folder with or without a logo.
struct ChildRig
{
    explicit ChildRig(UINT width, UINT height, bool withLogo)
    {
        SetLoadingScreenClock(FakeTicks);
        const std::string folder = TempFolder() + "LoadingScreenTest";
        CreateDirectoryA(folder.c_str(), nullptr);
        SetCurrentDirectoryA(folder.c_str());
        const std::string logo = folder + "\\logo.jpg";
        DeleteFileA(logo.c_str());
        if (withLogo)
            TestImages::WriteFile(logo, TestImages::MakeSolidBmp(512, 256, kLogoColor));

        device.reset(new LoadingDevice(D3DTest::Device()));
        CDeviceManager::Instance()->SetDevice(device.get());
        app.reset(new LoadingApp());
        app->Device().SetDevice(device.get());
        if (width == 256 && height == 256)
        {
            app->Window().SetRenderWindow(D3DTest::Window());
        }
        else
        {
            window = CreateWindowA("STATIC", "loading", WS_POPUP, 0, 0, static_cast<int>(width),
                                   static_cast<int>(height), nullptr, nullptr, nullptr, nullptr);
            app->Window().SetRenderWindow(window);
        }
        app->UseBackBuffer(width, height);
    }

    // The capture target the start-up gives the loading screen, of the
    // application's back-buffer size.
    void AddCaptureTarget()
    {
        splash.reset(new CRenderToTexture());
        splash->Init(device.get(), false, app->Device().PresentParams().BackBufferWidth,
                     app->Device().PresentParams().BackBufferHeight);
        splash->SetAllowNonPow2(true);
        app->m_pSplash = splash.get();
    }
    D3DCOLOR SplashPixel(UINT x, UINT y)
    {
        IDirect3DSurface9* surface = nullptr;
        if (!splash->GetTexture() || FAILED(splash->GetTexture()->GetSurfaceLevel(0, &surface)))
            return 0x12345678;
        const D3DCOLOR c = D3DTest::ReadPixel(surface, x, y);
        surface->Release();
        return c;
    }

    static constexpr TestImages::Argb kLogoColor = 0xFF20C040;
    std::unique_ptr<LoadingDevice> device;
    std::unique_ptr<LoadingApp> app;
    std::unique_ptr<CRenderToTexture> splash;
    HWND window = nullptr;
};

std::string Hex(D3DCOLOR c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(c));
    return text;
}

// The quads the progress text must consist of: the same text, placed and
// coloured as the loading screen places it, in a batch of its own.
bool ProgressTextIs(LoadingApp& app, const std::string& expected, D3DCOLOR color, float sx, float sy, std::string* why)
{
    CachedText reference;
    reference.SetFont(&app.m_Font);
    reference.AddAlignedText(expected, 400.0f * sx, 470.0f * sy, 0.5f, 0.5f, ((color >> 16) & 0xFF) / 255.0f,
                             ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f, 1.0f, 1.5f * app.m_fTextScale);
    reference.Render();
    const CachedText::TVertex* want = reference.GetVertices();
    const CachedText::TVertex* got = app.m_CachedText.GetVertices();
    if (!want || !got || app.m_CachedText.GetQuadCount() < reference.GetQuadCount())
    {
        *why = "no progress text";
        return false;
    }
    for (unsigned i = 0; i < 4 * reference.GetQuadCount(); ++i)
    {
        if (want[i].x != got[i].x || want[i].y != got[i].y || want[i].u != got[i].u || want[i].v != got[i].v ||
            want[i].color != got[i].color)
        {
            *why = "progress text differs from \"" + expected + "\" at vertex " + std::to_string(i);
            return false;
        }
    }
    return true;
}

// --- Loading-screen children -------------------------------------------------------------

void RunProgressFrames()
{
    Findings findings;
    ChildRig rig(256, 256, false);
    LoadingApp& app = *rig.app;
    LoadingDevice& device = *rig.device;
    app.m_uLoadingTotal = 200;
    app.AddHelpLine("F1", "Help");
    app.AddHelpLine("X", "");
    app.AddHelpLine("", "Unnamed");
    app.AddHelpLine("S", "Settings");
    const float sx = 256.0f / 800.0f, sy = 256.0f / 600.0f;
    std::string why;

    app.DrawLoadingScreen(1);
    findings.Check(device.Count("Present") == 1 && device.Count("BeginScene") == 1,
                   "step 1 of 200 did not draw one frame");
    findings.Check(ProgressTextIs(app, "Loading... 0%", 0xFF6E6E6E, sx, sy, &why), why);
    // The progress text, then key name and help text of the two complete lines.
    findings.Check(app.m_CachedText.GetTotalCharacters() == std::string("Loading... 0%F1HelpSSettings").size(),
                   "characters " + std::to_string(app.m_CachedText.GetTotalCharacters()));
    const CachedText::TVertex* v = app.m_CachedText.GetVertices();
    const unsigned quads = app.m_CachedText.GetQuadCount();
    findings.Check(v && quads && v[4 * (quads - 1)].color == 0xFF8C8C8C, "hot-key list colour");
    for (const char* name : {"LoadingColors.Help.R", "LoadingColors.ProgressText.G",
                             "LoadingColors.ProgressLineBackground.B", "LoadingColors.ProgressLineForeground.R"})
        findings.Check(app.m_TuningControl.Exists(name), std::string("no tuning value ") + name);
    findings.Check(*app.m_TuningControl.GetValuePtr("LoadingColors.ProgressText.B") == 0.431f, "progress-text default");

    // The bar: background over its whole length, then the filled part.
    findings.Check(device.m_Quads.size() == 2, "not two bar quads");
    if (device.m_Quads.size() == 2)
    {
        const std::vector<BarVertex>& back = device.m_Quads[0];
        const std::vector<BarVertex>& front = device.m_Quads[1];
        const float top = 499.0f * sy, bottom = 499.0f * sy + 0.002f * 256.0f;
        findings.Check(back[0].x == 330.0f * sx && back[1].x == 470.0f * sx && back[2].x == 470.0f * sx &&
                           back[3].x == 330.0f * sx,
                       "background x");
        findings.Check(back[0].y == top && back[1].y == top && back[2].y == bottom && back[3].y == bottom, "bar y");
        findings.Check(back[0].z == 0.0f && back[0].rhw == 1.0f, "bar z and rhw");
        findings.Check(back[0].color == 0xFF8C8C8C && front[0].color == 0xFFFFFFFF,
                       "bar colours " + Hex(back[0].color) + " " + Hex(front[0].color));
        findings.Check(front[1].x == 330.0f * sx, "0 % fills nothing");
        findings.Check(device.m_Indices == std::vector<WORD>({0, 1, 2, 0, 2, 3}), "bar indices");
    }

    // 1 %: not within 0.05 s of the last frame, then drawn.
    g_FakeTicks += 40;
    app.DrawLoadingScreen(1);
    findings.Check(device.Count("Present") == 1, "1 % drawn 0.04 s after 0 %");
    g_FakeTicks += 20;
    app.DrawLoadingScreen(0);
    findings.Check(device.Count("Present") == 2, "1 % not drawn 0.06 s after 0 %");
    findings.Check(device.m_Quads.size() == 4 && device.m_Quads[3][1].x == 330.0f * sx + 140.0f * sx * 1 / 100.0f,
                   "1 % fill");
    // The same percentage is not drawn again.
    g_FakeTicks += 100;
    app.DrawLoadingScreen(1);
    findings.Check(device.Count("Present") == 2, "1 % drawn twice");

    app.m_uLoadingIndex = 13;
    g_FakeTicks += 100;
    app.DrawLoadingScreen(1);
    findings.Check(device.Count("Present") == 3, "7 % not drawn");
    findings.Check(ProgressTextIs(app, "Loading... 7%", 0xFF6E6E6E, sx, sy, &why), why);

    // 100 % at once; without a capture target it goes to the screen.
    app.m_uLoadingIndex = 199;
    app.DrawLoadingScreen(1);
    findings.Check(device.Count("Present") == 4, "100 % not drawn at once");
    findings.Check(ProgressTextIs(app, "Loading... 100%", 0xFF6E6E6E, sx, sy, &why), why);

    // The last call after loading reached its total draws nothing.
    app.DrawLoadingScreen(100000);
    findings.Check(device.Count("Present") == 4 && device.Count("BeginScene") == 4, "drawn after 100 %");
    findings.Report();
}

void RunStoppedShort()
{
    Findings findings;
    ChildRig rig(256, 256, false);
    rig.app->m_uLoadingTotal = 200;
    rig.AddCaptureTarget();
    rig.app->DrawLoadingScreen(1);
    findings.Check(rig.device->Count("Present") == 1, "0 % frame not presented");
    // No time passes: the final step still draws its 100 % frame, into the capture target.
    rig.app->DrawLoadingScreen(100000);
    findings.Check(rig.device->Count("BeginScene") == 2, "final step drew no frame");
    findings.Check(rig.device->Count("Present") == 1, "the 100 % frame was presented");
    std::string why;
    findings.Check(ProgressTextIs(*rig.app, "Loading... 100%", 0xFF6E6E6E, 256.0f / 800.0f, 256.0f / 600.0f, &why),
                   why);
    findings.Check(rig.device->m_Quads.size() == 4 && rig.device->m_Quads[3][1].x == 470.0f * 256.0f / 800.0f,
                   "the bar is not full");
    findings.Report();
}

void RunTotalZero()
{
    Findings findings;
    ChildRig rig(256, 256, false);
    rig.app->m_uLoadingTotal = 0;
    rig.app->DrawLoadingScreen(1);
    rig.app->DrawLoadingScreen(100000);
    findings.Check(rig.device->Count("BeginScene") == 0 && rig.device->Count("Present") == 0,
                   "a loading total of 0 drew a frame");
    findings.Report();
}

// The 100 % frame of a 1920 x 1080 back buffer with a 512 x 256 logo; the
// window height sets the limit the logo's bottom is kept above.
void RunLogoIntoCaptureTarget(int windowHeight, int top)
{
    Findings findings;
    ChildRig rig(1920, static_cast<UINT>(windowHeight), true);
    rig.app->UseBackBuffer(1920, 1080);
    rig.app->m_fAspectRatio = 16.0f / 9.0f;
    rig.AddCaptureTarget();
    RECT window = {};
    GetWindowRect(rig.app->Window().GetRenderWindow(), &window);
    findings.Check(window.right - window.left == 1920 && window.bottom - window.top == windowHeight,
                   "the render window is not of the asked size");
    rig.app->m_uLoadingTotal = 200;
    rig.app->AddHelpLine("F1", "Show the hot keys");
    rig.app->AddHelpLine("S", "Settings");
    rig.app->DrawLoadingScreen(200);
    findings.Check(rig.device->Count("BeginScene") == 1 && rig.device->Count("Present") == 0,
                   "the 100 % frame was not drawn into the capture target alone");

    const D3DCOLOR logo = rig.kLogoColor | 0xFF000000, black = 0xFF000000;
    struct Probe
    {
        UINT x, y;
        D3DCOLOR want;
    } probes[] = {{704, static_cast<UINT>(top), logo},       {1215, static_cast<UINT>(top + 255), logo},
                  {703, static_cast<UINT>(top), black},      {1216, static_cast<UINT>(top), black},
                  {704, static_cast<UINT>(top - 1), black},  {704, static_cast<UINT>(top + 256), black},
                  {960, static_cast<UINT>(top + 128), logo}, {10, 10, black}};
    for (const Probe& p : probes)
    {
        const D3DCOLOR got = rig.SplashPixel(p.x, p.y) | 0xFF000000;
        findings.Check(D3DTest::ColorsNear(got, p.want, 2),
                       "pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is " + Hex(got));
    }
    // The filled bar from 499 x sy, 0.002 x 1080 high (pixel centres lie on
    // whole coordinates), from 330 x sx to 470 x sx.
    const float sy = static_cast<float>(windowHeight) / 600.0f;
    const UINT barRow = static_cast<UINT>(499.0f * sy) + 1;
    findings.Check(D3DTest::ColorsNear(rig.SplashPixel(960, barRow) | 0xFF000000, 0xFFFFFFFF, 2),
                   "bar pixel " + Hex(rig.SplashPixel(960, barRow)));

    findings.Check(rig.device->m_Logo != nullptr, "no 512 x 256 logo texture was made");
    if (rig.device->m_Logo)
    {
        IDirect3DTexture9* texture = rig.device->m_Logo;
        // The loading screen's reference and the recorder's.
        texture->AddRef();
        findings.Check(texture->Release() == 2, "the logo is not held once by the loading screen");
        rig.app->DrawLoadingScreen(100000);
        findings.Check(texture->Release() == 0, "the last call did not release the logo");
        findings.Check(rig.device->Count("BeginScene") == 1, "the last call drew");
    }
    findings.Report();
}

// The wallpaper's loading screen has no hot-key list.
void RunWallpaper()
{
    Findings findings;
    ChildRig rig(256, 256, false);
    rig.app->m_bWallpaperMode = true;
    rig.app->AddHelpLine("F1", "Help");
    rig.app->m_uLoadingTotal = 1;
    rig.app->DrawLoadingScreen(1);
    findings.Check(rig.device->Count("Present") == 1, "no frame");
    findings.Check(rig.app->m_CachedText.GetTotalCharacters() == std::string("Loading... 100%").size(),
                   "characters " + std::to_string(rig.app->m_CachedText.GetTotalCharacters()));
    findings.Report();
}

// Without "logo.jpg" the program's resource 104 (64 x 32) is the logo. An
// aspect in use of 1.0 scales it by the back-buffer width: 960 / 1920.
void RunLogoFromResource()
{
    Findings findings;
    ChildRig rig(960, 720, false);
    rig.app->m_fAspectRatio = 1.0f;
    rig.AddCaptureTarget();
    rig.app->m_uLoadingTotal = 1;
    rig.app->DrawLoadingScreen(1);
    const D3DCOLOR logo = 0xFF4080C0, black = 0xFF000000;
    // 32 x 16 at ((960 - 32) / 2, (720 - 16) / 2).
    struct Probe
    {
        UINT x, y;
        D3DCOLOR want;
    } probes[] = {{464, 352, logo},  {495, 367, logo},  {463, 352, black},
                  {496, 352, black}, {464, 351, black}, {464, 368, black}};
    for (const Probe& p : probes)
    {
        const D3DCOLOR got = rig.SplashPixel(p.x, p.y) | 0xFF000000;
        findings.Check(D3DTest::ColorsNear(got, p.want, 2),
                       "pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is " + Hex(got));
    }
    findings.Report();
}

// Device lost: no drawing and no counting; device to be reset: restored,
// then drawn.
void RunLostDevice()
{
    Findings findings;
    LogCapture log;
    ChildRig rig(256, 256, false);
    rig.app->m_uLoadingTotal = 200;
    rig.device->m_Cooperative = D3DERR_DEVICELOST;
    rig.app->DrawLoadingScreen(1);
    findings.Check(log.Contains("DrawLoadingScreen FAILED: D3DERR_DEVICELOST\n"), "lost device: " + log.Text());
    findings.Check(rig.app->m_uLoadingIndex == 0, "the step was counted on a lost device");
    findings.Check(rig.device->Count("BeginScene") == 0, "drawn on a lost device");

    rig.device->m_Cooperative = D3DERR_DEVICENOTRESET;
    rig.app->DrawLoadingScreen(1);
    findings.Check(log.Contains("DrawLoadingScreen: RestoreDeviceObjects\n"), "no restore line");
    findings.Check(rig.app->m_Restores == 1, "not restored once");
    findings.Check(rig.app->m_uLoadingIndex == 1 && rig.device->Count("Present") == 1, "not drawn after the restore");
    findings.Report();
}

// A window of the test that reports what reaches it.
LRESULT CALLBACK ReportingWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_APP)
        std::fprintf(stderr, "dispatched WM_APP\n");
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// Posts a message of the test's window, then the given one, and reports
// through the exit code whether loading went on after the step.
void RunPumpDuringLoading(UINT message)
{
    ChildRig rig(256, 256, false);
    rig.app->m_uLoadingTotal = 200;
    WNDCLASSA cls = {};
    cls.lpfnWndProc = ReportingWindowProc;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "LoadingScreenTestReporter";
    RegisterClassA(&cls);
    HWND reporter = CreateWindowA(cls.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    PostMessageA(reporter, WM_APP, 0, 0);
    if (message == WM_QUIT)
        PostQuitMessage(0);
    else if (message)
        PostMessageA(rig.app->Window().GetRenderWindow(), message, 0, 0);
    rig.app->OnLoadingProgress(0, 0);
    std::fprintf(stderr, "loading went on\n");
    std::fflush(stderr);
    ExitProcess(5);
}
} // namespace

TEST(LoadingScreenTest, StepsDrawWhenThePercentageChangesAfterTheIntervalAndAtOnceAt100)
{
    EXPECT_EXIT(RunProgressFrames(), testing::ExitedWithCode(0), "run ok");
}

TEST(LoadingScreenTest, FinalStepAfterALoadingThatStoppedShortDrawsTheFullFrame)
{
    EXPECT_EXIT(RunStoppedShort(), testing::ExitedWithCode(0), "run ok");
}

TEST(LoadingScreenTest, TotalOfZeroDrawsNothing)
{
    EXPECT_EXIT(RunTotalZero(), testing::ExitedWithCode(0), "run ok");
}

TEST(LoadingScreenTest, LogoIsCentredAndKeptAboveTheLimitInTheCaptureTargetAndReleasedAfterwards)
{
    // 1080 / 600 x 450 = 810 leaves the centred logo (412 to 668) alone; a
    // 600-pixel window puts the limit at 450.
    EXPECT_EXIT(RunLogoIntoCaptureTarget(1080, 412), testing::ExitedWithCode(0), "run ok");
    EXPECT_EXIT(RunLogoIntoCaptureTarget(600, 194), testing::ExitedWithCode(0), "run ok");
}

TEST(LoadingScreenTest, WallpaperShowsNoHotKeys)
{
    EXPECT_EXIT(RunWallpaper(), testing::ExitedWithCode(0), "run ok");
}

TEST(LoadingScreenTest, ProgramResourceIsTheLogoWithoutALogoFile)
{
    EXPECT_EXIT(RunLogoFromResource(), testing::ExitedWithCode(0), "run ok");
}

TEST(LoadingScreenTest, LostDeviceSkipsTheStepAndADeviceToResetIsRestored)
{
    EXPECT_EXIT(RunLostDevice(), testing::ExitedWithCode(0), "run ok");
}

TEST(LoadingScreenTest, PumpHandsMessagesOnAndEndsTheProcessOnCloseOrQuit)
{
    // The step is drawn first and the test window's message is dispatched
    // before the close is seen.
    EXPECT_EXIT(RunPumpDuringLoading(WM_CLOSE), testing::ExitedWithCode(0), "loading step 1\\sdispatched WM_APP\\s$");
    EXPECT_EXIT(RunPumpDuringLoading(WM_QUIT), testing::ExitedWithCode(0), "dispatched WM_APP\\s$");
    EXPECT_EXIT(RunPumpDuringLoading(0), testing::ExitedWithCode(5), "dispatched WM_APP\\sloading went on");
}

// --- Hot-key help ---------------------------------------------------------------------------

namespace
{
// A 1280 x 1024 screen (hs 1.25, vs 4/3, text size factor 1.1) with three
// complete help lines and one without a help text. In testing mode the global
// clock, and with it the help clock and the message list's clock, is set by
// hand.
class HotKeyHelpTest : public DeviceTest
{
protected:
    static void SetUpTestSuite() { SetTestingMode(); }
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_App.reset(new LoadingApp());
        m_App->UseBackBuffer(1280, 1024);
        for (const Line& line : kLines)
            m_App->AddHelpLine(line.key, line.help);
        CScreenMessages::Instance()->m_Messages.clear();
    }
    void TearDown() override { CScreenMessages::Instance()->m_Messages.clear(); }
    std::vector<CScreenMessages::CMessage>& Messages() { return CScreenMessages::Instance()->m_Messages; }

    struct Line
    {
        const char* key;
        const char* help;
    };
    static constexpr Line kLines[4] = {{"F1", "Help"}, {"P", ""}, {"S", "Settings"}, {"M", "Music"}};
    static constexpr float kX1 = 46.0f; // (int)(37 x 1.25)
    static constexpr float kX2 = 71.0f; // (int)(20 x 1.25 + 46)
    const int m_Dy = static_cast<int>(15.0f * (1024.0f / 768.0f) + 2.0f * 1.1f);
    std::unique_ptr<LoadingApp> m_App;
};
constexpr HotKeyHelpTest::Line HotKeyHelpTest::kLines[4];
} // namespace

TEST_F(HotKeyHelpTest, TextSizeFactorFollowsTheBackBufferWidth)
{
    struct Case
    {
        UINT width;
        float factor;
    } cases[] = {{640, 1.5f}, {641, 1.35f}, {800, 1.35f}, {1024, 1.2f}, {1280, 1.1f}, {1281, 1.0f}, {2560, 1.0f}};
    for (const Case& c : cases)
    {
        m_App->Device().PresentParams().BackBufferWidth = c.width;
        EXPECT_EQ(m_App->GetTextSizeFactor(), c.factor) << c.width;
    }
}

TEST_F(HotKeyHelpTest, ListPlacesNamesAndTextsInTwoColumnsSkippingIncompleteRecords)
{
    m_App->m_CachedText.Clear();
    m_App->DrawHotKeyList(0x80FF4020, 37, 645, 15);
    m_App->m_CachedText.Render();

    CachedText reference;
    reference.SetFont(&m_App->m_Font);
    float y = static_cast<float>(static_cast<int>(645.0f * (1024.0f / 768.0f)));
    for (const Line& line : kLines)
    {
        if (!*line.help)
            continue;
        for (int column = 0; column < 2; ++column)
            reference.AddAlignedText(column ? line.help : line.key, column ? kX2 : kX1, y, 0.0f, 1.0f, 1.0f,
                                     64.0f / 255.0f, 32.0f / 255.0f, 128.0f / 255.0f, m_App->m_fTextScale);
        y += static_cast<float>(m_Dy);
    }
    reference.Render();

    ASSERT_EQ(m_App->m_CachedText.GetQuadCount(), reference.GetQuadCount());
    const CachedText::TVertex* got = m_App->m_CachedText.GetVertices();
    const CachedText::TVertex* want = reference.GetVertices();
    ASSERT_TRUE(got && want);
    for (unsigned i = 0; i < 4 * reference.GetQuadCount(); ++i)
    {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        EXPECT_EQ(got[i].u, want[i].u) << i;
        EXPECT_EQ(got[i].color, want[i].color) << i;
    }
}

// The help's state lives for the whole process, so its story is one test.
TEST_F(HotKeyHelpTest, F1ShowsStaggeredLinesShortensThemOnceAllAreInAndShowsThemAgainAfterExpiry)
{
    m_App->m_TuningControl.GetValue("LogoColorR", 300.7f); // low byte of 300: 44
    m_App->m_TuningControl.GetValue("LogoColorG", 128.9f);
    GetGlobalTimer()->SetTime(100.0f);
    const float listClock = static_cast<float>(CScreenMessages::Instance()->m_Clock.GetTime());
    EXPECT_EQ(m_App->GetFirstMessageState(), 0) << "empty list";

    // First press: the three complete lines, 0.1 s apart, each 0.25 s shorter.
    m_App->ShowHotKeyHelp();
    ASSERT_EQ(Messages().size(), 6u);
    const int y0 = static_cast<int>(100.0f * (1024.0f / 768.0f));
    for (size_t line = 0; line < 3; ++line)
    {
        SCOPED_TRACE("line " + std::to_string(line));
        const CScreenMessages::CMessage& name = Messages()[2 * line];
        const CScreenMessages::CMessage& help = Messages()[2 * line + 1];
        EXPECT_EQ(name.x, kX1);
        EXPECT_EQ(help.x, kX2);
        EXPECT_EQ(name.y, static_cast<float>(y0 + m_Dy * static_cast<int>(line)));
        EXPECT_EQ(help.y, name.y);
        EXPECT_FLOAT_EQ(name.startTime, listClock + 0.1f * static_cast<float>(line));
        EXPECT_EQ(help.startTime, name.startTime);
        EXPECT_FLOAT_EQ(name.duration, 7.0f - 0.25f * static_cast<float>(line));
        EXPECT_EQ(help.duration, name.duration);
        EXPECT_EQ(name.scale, m_App->m_fTextScale);
        EXPECT_FLOAT_EQ(name.color[0], 44.0f / 255.0f);
        EXPECT_FLOAT_EQ(name.color[1], 128.0f / 255.0f);
        EXPECT_EQ(name.color[2], 0.0f) << "a missing value counts 0";
        EXPECT_EQ(name.color[3], 1.0f);
    }
    EXPECT_EQ(Messages()[0].text, "F1");
    EXPECT_EQ(Messages()[5].text, "Music");

    // Within the last line's fade-in (0.25 s after its delay of 0.2 s, and
    // the rule counts to 0.25 + 0.3): nothing.
    GetGlobalTimer()->SetTime(100.5f);
    m_App->ShowHotKeyHelp();
    ASSERT_EQ(Messages().size(), 6u);
    EXPECT_FLOAT_EQ(Messages()[4].startTime, listClock + 0.2f);
    CachedText text;
    CScreenMessages::Instance()->Draw(text);
    EXPECT_EQ(m_App->GetFirstMessageState(), 255) << "the first line is fully in";

    // Every line in, none fading out: R = T - (clock - (Fi + D)) - Fo with
    // T = 7 - 3 x 0.25 and D = 3 x 0.1 moves every line R closer to its end,
    // so the last one is already fading out.
    GetGlobalTimer()->SetTime(102.0f);
    const float remaining = 6.25f - (2.0f - (0.25f + 0.3f)) - 0.25f;
    m_App->ShowHotKeyHelp();
    ASSERT_EQ(Messages().size(), 6u);
    for (size_t line = 0; line < 3; ++line)
        EXPECT_NEAR(Messages()[2 * line].startTime, listClock + 0.1f * static_cast<float>(line) - remaining, 1e-4);
    text.Clear();
    CScreenMessages::Instance()->Draw(text);
    // Last line: 6.35 s of 6.5 s gone, 0.15 s of the 0.25 s fade-out left.
    EXPECT_NEAR(Messages()[5].currentAlpha, 153, 1);
    EXPECT_EQ(Messages()[0].currentAlpha, 255);

    // The help clock jumped by R too: a press while the lines fade out does nothing.
    GetGlobalTimer()->SetTime(102.1f);
    m_App->ShowHotKeyHelp();
    EXPECT_EQ(Messages().size(), 6u);
    EXPECT_NEAR(Messages()[0].startTime, listClock - remaining, 1e-4);

    // Past 7 s on the help clock the help has expired: shown again.
    GetGlobalTimer()->SetTime(102.5f);
    m_App->ShowHotKeyHelp();
    ASSERT_EQ(Messages().size(), 12u);
    EXPECT_FLOAT_EQ(Messages()[6].startTime, listClock + 2.5f);

    // And so again 8 s after that press, without anything in between.
    GetGlobalTimer()->SetTime(110.5f);
    m_App->ShowHotKeyHelp();
    EXPECT_EQ(Messages().size(), 18u);
}
