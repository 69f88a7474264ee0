// The screensaver's frame on Wine's device: the clear with black bars around
// the content viewport, the scene inside it and the overlays over the whole
// screen (read back from the target), the frame-rate text, the tuning
// editor's switch, the frame statistics and the memory lines of the first
// frame. What the first frames fix holds for the application object's life
// (its frame overlay); the cases that depend on it still run in child
// processes of this program, as they did when it held for the whole process.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Engine/D3DApplication/ScreenMessages.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/Font.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Timer.h"
#include "support/ChildFindings.h"
#include "support/D3DTestDevice.h"
#include "support/FontTestData.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"
#include "support/ReferenceImage.h"

namespace
{
const D3DCOLOR kBackground = 0xFF204060;

// --- A screensaver on the test device ----------------------------------------------------

class RenderApp : public CScreensaverApp
{
public:
    RenderApp() : CScreensaverApp("")
    {
        Identity().SetShortName("ScrR");
        Identity().SetScreensaverTitle("ScrR 3D Screensaver");
        Identity().SetProductId("scrr");
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    // Notes the viewport the scene is drawn into and the channels it may write.
    HRESULT RenderScene() override
    {
        D3DVIEWPORT9 viewport = {};
        Device().GetDevice()->GetViewport(&viewport);
        m_SceneViewports.push_back(viewport);
        Device().GetDevice()->GetRenderState(D3DRS_COLORWRITEENABLE, &m_SceneWriteMask);
        return 0;
    }
    void UpdateSounds() override { ++m_SoundUpdates; }

    std::vector<D3DVIEWPORT9> m_SceneViewports;
    DWORD m_SceneWriteMask = 0;
    int m_SoundUpdates = 0;
};

// Records the rectangles of the viewports set and can fail BeginScene.
class RenderDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;

    HRESULT STDMETHODCALLTYPE BeginScene() override
    {
        if (m_FailBeginScene)
            return D3DERR_INVALIDCALL;
        return RecordingDevice::BeginScene();
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override
    {
        m_Viewports.push_back(*viewport);
        return RecordingDevice::SetViewport(viewport);
    }

    bool m_FailBeginScene = false;
    std::vector<D3DVIEWPORT9> m_Viewports;
};

bool SameRect(const D3DVIEWPORT9& a, const D3DVIEWPORT9& b)
{
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}

std::string RectText(const D3DVIEWPORT9& v)
{
    return std::to_string(v.X) + "," + std::to_string(v.Y) + " " + std::to_string(v.Width) + "x" +
           std::to_string(v.Height);
}

std::string Hex(D3DCOLOR c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(c));
    return text;
}

// The application on the recording device, drawing into a render target of
// the given size with the application font, as a start-up leaves it.
struct Rig
{
    Rig(UINT width, UINT height)
    {
        device.reset(new RenderDevice(D3DTest::Device()));
        CDeviceManager::Instance()->SetDevice(device.get());
        app.reset(new RenderApp());
        app->Device().SetDevice(device.get());
        app->Device().PresentParams().BackBufferWidth = width;
        app->Device().PresentParams().BackBufferHeight = height;
        app->m_fScreenScaleX = static_cast<float>(width) / 1024.0f;
        app->m_fScreenScaleY = static_cast<float>(height) / 768.0f;
        app->m_Font.LoadFromFile(FontTestData::FontPath("NewFont.fnt").c_str());
        app->m_CachedText.SetFont(&app->m_Font);
        app->m_fTextScale = 0.5f;
        app->m_nMinStencilBits = 8;

        IDirect3DDevice9* real = device->Real();
        real->GetRenderTarget(0, &savedTarget);
        real->GetDepthStencilSurface(&savedDepth);
        if (FAILED(real->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                            nullptr)) ||
            FAILED(real->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                   nullptr)))
            return;
        real->SetRenderTarget(0, target);
        real->SetDepthStencilSurface(depth);
        real->GetViewport(&app->m_FullViewport);
        app->m_ContentViewport = app->m_FullViewport;
    }
    ~Rig()
    {
        IDirect3DDevice9* real = device->Real();
        real->SetRenderTarget(0, savedTarget);
        real->SetDepthStencilSurface(savedDepth);
        for (IUnknown* p : std::initializer_list<IUnknown*>{target, depth, savedTarget, savedDepth})
            if (p)
                p->Release();
        app.reset();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool Ok() const { return target && depth; }
    void SetContentViewport(DWORD x, DWORD y, DWORD width, DWORD height)
    {
        app->m_ContentViewport.X = x;
        app->m_ContentViewport.Y = y;
        app->m_ContentViewport.Width = width;
        app->m_ContentViewport.Height = height;
    }
    D3DTest::Image Picture() const { return D3DTest::ReadRenderTarget(target); }

    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderApp> app;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
};

// Sets a tuning value, creating it.
void Tune(CScreensaverApp& app, const char* name, float value)
{
    *app.m_TuningControl.GetValuePtr(name) = value;
}

// The frame-rate text as the frame must add it: the black copy at (x, y),
// the coloured one at (textX, textY), through a batch of its own.
bool FpsTextIs(CScreensaverApp& app, const std::string& text, float x, float y, float textX, float textY,
               D3DCOLOR color, std::string* why)
{
    CachedText reference;
    reference.SetFont(&app.m_Font);
    reference.AddText(text, x, y, 0.0f, 0.0f, 0.0f, 1.0f, app.m_fTextScale);
    reference.AddText(text, textX, textY, ((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                      (color & 0xFF) / 255.0f, 1.0f, app.m_fTextScale);
    reference.Render();
    const CachedText::TVertex* want = reference.GetVertices();
    const CachedText::TVertex* got = app.m_CachedText.GetVertices();
    if (!want || !got || app.m_CachedText.GetQuadCount() != reference.GetQuadCount())
    {
        *why = "the frame-rate text is not \"" + text + "\" twice";
        return false;
    }
    for (unsigned i = 0; i < 4 * reference.GetQuadCount(); ++i)
    {
        if (want[i].x != got[i].x || want[i].y != got[i].y || want[i].color != got[i].color)
        {
            *why = "frame-rate text differs at vertex " + std::to_string(i) + ": (" + std::to_string(got[i].x) + ", " +
                   std::to_string(got[i].y) + ") " + Hex(got[i].color) + " for (" + std::to_string(want[i].x) + ", " +
                   std::to_string(want[i].y) + ") " + Hex(want[i].color);
            return false;
        }
    }
    return true;
}

// --- Bars and overlays -------------------------------------------------------------------

// A frame with the content viewport in use on a target first filled with
// magenta: outside the content viewport black, inside it the background,
// and the yellow frame-rate text in the top-left corner, in the bar.
void RunBars(UINT width, UINT height, D3DVIEWPORT9 content, bool widescreen, int stencilBits)
{
    Findings findings;
    SetTestingMode();
    Rig rig(width, height);
    if (!rig.Ok())
    {
        std::fprintf(stderr, "no render target\n");
        ExitProcess(3);
    }
    RenderApp& app = *rig.app;
    app.m_bWidescreenEmulation = widescreen;
    app.m_bUltraWideLimit = !widescreen;
    rig.SetContentViewport(content.X, content.Y, content.Width, content.Height);
    app.m_BackgroundColor = kBackground;
    app.m_nMinStencilBits = stencilBits;
    app.Overlay().SetShowFPS(1);
    Tune(app, "LogoColorR", 255);
    Tune(app, "LogoColorG", 255);
    Tune(app, "LogoColorB", 0);
    // Magenta everywhere, and a write mask without alpha left by an earlier
    // draw, which the clear must widen to all four channels.
    rig.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
    CDeviceManager::Instance()->SetRenderState(
        D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    rig.device->ClearCalls();
    rig.device->m_Viewports.clear();

    findings.Check(app.Render() == 0, "Render failed");

    const DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (stencilBits ? D3DCLEAR_STENCIL : 0);
    const std::vector<RecordedCall> clears = rig.device->CallsOf("Clear");
    findings.Check(clears.size() == 2, std::to_string(clears.size()) + " clears");
    if (clears.size() == 2)
    {
        findings.Check(clears[0].args[1] == flags && clears[1].args[1] == flags,
                       "clear flags " + Hex(clears[0].args[1]));
        findings.Check(clears[0].args[2] == 0 && clears[1].args[2] == kBackground,
                       "clear colours " + Hex(clears[0].args[2]) + " " + Hex(clears[1].args[2]));
    }
    const DWORD rgb = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;
    const std::vector<RecordedCall>& calls = rig.device->Calls();
    size_t allChannels = calls.size(), firstClear = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
    {
        if (calls[i].name == "SetRenderState" && calls[i].args[0] == D3DRS_COLORWRITEENABLE &&
            calls[i].args[1] == (rgb | D3DCOLORWRITEENABLE_ALPHA) && allChannels == calls.size())
            allChannels = i;
        if (calls[i].name == "Clear" && firstClear == calls.size())
            firstClear = i;
    }
    findings.Check(allChannels < firstClear, "the clear does not write all four channels");
    findings.Check(app.m_SceneWriteMask == rgb, "the scene may write the channels " + Hex(app.m_SceneWriteMask));
    const std::vector<D3DVIEWPORT9>& set = rig.device->m_Viewports;
    findings.Check(set.size() == 4 && SameRect(set[0], content) && SameRect(set[1], app.m_FullViewport) &&
                       SameRect(set[2], content) && SameRect(set[3], app.m_FullViewport),
                   "viewports: content, full, content, full expected");
    findings.Check(app.m_SceneViewports.size() == 1 && SameRect(app.m_SceneViewports[0], content),
                   "the scene was not drawn in the content viewport");
    D3DVIEWPORT9 after = {};
    rig.device->Real()->GetViewport(&after);
    findings.Check(SameRect(after, app.m_FullViewport), "the frame ends with viewport " + RectText(after));

    const D3DTest::Image picture = rig.Picture();
    findings.Check(picture.width == width && picture.height == height, "cannot read the target back");
    if (picture.width == width && picture.height == height)
    {
        // The frame-rate text lies within this corner.
        const UINT textRight = static_cast<UINT>(120.0f * app.m_fScreenScaleX);
        const UINT textBottom = static_cast<UINT>(8.0f * app.m_fScreenScaleY) + 30;
        size_t wrongBar = 0, wrongContent = 0, yellow = 0;
        for (UINT y = 0; y < height; ++y)
        {
            for (UINT x = 0; x < width; ++x)
            {
                const D3DCOLOR c = picture.At(x, y) & 0xFFFFFF;
                const bool inContent =
                    x >= content.X && x < content.X + content.Width && y >= content.Y && y < content.Y + content.Height;
                if (x < textRight && y < textBottom)
                    yellow += c == 0xFFFF00;
                else if (inContent)
                    wrongContent += c != (kBackground & 0xFFFFFF);
                else
                    wrongBar += c != 0;
            }
        }
        findings.Check(wrongBar == 0, std::to_string(wrongBar) + " bar pixels not black");
        findings.Check(wrongContent == 0, std::to_string(wrongContent) + " content pixels not the background");
        findings.Check(yellow > 20, "the frame-rate text is not over the bar (" + std::to_string(yellow) + " pixels)");
    }
    findings.Report();
}

TEST(ScreensaverRenderTest, WidescreenEmulationClearsTheBarsBlackTheContentToTheBackgroundAndOverlaysTheWholeScreen)
{
    // 4:3 at 1024 x 768: the 1.6 picture 640 high from row 64.
    EXPECT_EXIT(RunBars(1024, 768, {0, 64, 1024, 640, 0, 1}, true, 8), testing::ExitedWithCode(0), "run ok");
}

TEST(ScreensaverRenderTest, UltraWideLimitClearsTheSideBarsBlackAndKeepsTheOverlaysVisible)
{
    // 1920 x 400 is wider than 32/9: the content 1422 wide from column 249.
    EXPECT_EXIT(RunBars(1920, 400, {249, 0, 1422, 400, 0, 1}, false, 0), testing::ExitedWithCode(0), "run ok");
}

// Which clears a frame makes: one with the background, unless a content
// viewport is in use and the background is not 0; then black over the whole
// screen first. The scene goes into the content viewport whenever it is in use.
TEST(ScreensaverRenderTest, ClearsAndSceneViewportFollowTheLimitsAndTheBackground)
{
    Rig rig(256, 192);
    ASSERT_TRUE(rig.Ok());
    RenderApp& app = *rig.app;
    app.m_nMinStencilBits = 0;
    rig.SetContentViewport(0, 16, 256, 160);
    const D3DVIEWPORT9 content = app.m_ContentViewport;
    struct Case
    {
        bool widescreen, ultraWide;
        D3DCOLOR background;
        std::vector<D3DCOLOR> clears;
        bool sceneInContent;
    } cases[] = {
        {false, false, kBackground, {kBackground}, false},  {true, false, 0, {0}, true},
        {true, false, kBackground, {0, kBackground}, true}, {false, true, kBackground, {0, kBackground}, true},
        {true, true, 0x00000001, {0, 0x00000001}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.widescreen) + " " + std::to_string(c.ultraWide) + " " + Hex(c.background));
        app.m_bWidescreenEmulation = c.widescreen;
        app.m_bUltraWideLimit = c.ultraWide;
        app.m_BackgroundColor = c.background;
        app.m_SceneViewports.clear();
        rig.device->ClearCalls();
        EXPECT_EQ(app.Render(), 0);
        std::vector<D3DCOLOR> colours;
        for (const RecordedCall& call : rig.device->CallsOf("Clear"))
        {
            colours.push_back(call.args[2]);
            EXPECT_EQ(call.args[1], static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
        }
        EXPECT_EQ(colours, c.clears);
        ASSERT_EQ(app.m_SceneViewports.size(), 1u);
        EXPECT_TRUE(SameRect(app.m_SceneViewports[0], c.sceneInContent ? content : app.m_FullViewport))
            << RectText(app.m_SceneViewports[0]);
        EXPECT_TRUE(app.m_bFrameDrawn);
    }
}

// --- The first frames --------------------------------------------------------------------

// The values the tuning file ships with, on 1024 x 768: the frame-rate text,
// its colour, the editor switched off at the first frame, the statistics and
// the memory lines.
void RunFirstFrames()
{
    Findings findings;
    SetTestingMode();
    Rig rig(1024, 768);
    RenderApp& app = *rig.app;
    Tune(app, "NamesTextShadowShiftX", 0.8f);
    Tune(app, "NamesTextShadowShiftY", 0.6f);
    Tune(app, "LogoColorR", 300.0f);
    Tune(app, "LogoColorG", 120.0f);
    Tune(app, "LogoColorB", 190.0f);
    Tune(app, "Tuning.EnableDraw", 0.0f);
    Tune(app, "EnableControl", 0.0f);
    app.Overlay().SetShowFPS(1);
    app.Audio().SetSoundsInitialised(true);
    app.m_LocalClock.SetTime(12.5f);
    std::string why;

    // The first frame: the statistics' start, the memory lines, a frame rate
    // not above 1 that leaves the lowest and highest rate alone.
    LogCapture log;
    app.m_fFPS = 1.0f;
    app.Render();
    CDeviceManager* dm = CDeviceManager::Instance();
    auto mib = [](UINT bytes) { return FormatString("%.1f", bytes / 1048576.0); };
    const std::string lines = "Total video memory used: " + mib(dm->GetTotalVideoMemory()) +
                              "\n vertex buffers: " + mib(dm->GetVertexBufferMemory()) +
                              "\n index buffers: " + mib(dm->GetIndexBufferMemory()) +
                              "\n created textures: " + mib(dm->GetCreatedTextureMemory()) +
                              "\n loaded textures: " + mib(dm->GetLoadedTextureMemory()) + "\n";
    findings.Check(log.Messages() == lines, "first frame logged: " + log.Messages());
    findings.Check(app.Overlay().GetStatistics().startTime == 12.5f,
                   "start time " + std::to_string(app.Overlay().GetStatistics().startTime));
    findings.Check(app.Overlay().GetStatistics().frames == 1 && app.Overlay().GetStatistics().lowestFPS == 0.0f &&
                       app.Overlay().GetStatistics().highestFPS == 0.0f,
                   "a rate of 1.0 counted");
    findings.Check(app.m_SoundUpdates == 1, "sounds not updated");
    // Shadow at (8, 8), text at (8 - 0.8, 8 - 0.6); the red channel 300 is 44.
    findings.Check(FpsTextIs(app, "FPS:  1.0", 8.0f, 8.0f, 7.2f, 7.4f, D3DCOLOR_XRGB(44, 120, 190), &why), why);
    CScreenMessages* messages = CScreenMessages::Instance();
    findings.Check(messages->m_fShadowOffsetX == 0.8f && messages->m_fShadowOffsetY == 0.6f,
                   "message shadow " + std::to_string(messages->m_fShadowOffsetX) + ", " +
                       std::to_string(messages->m_fShadowOffsetY));

    // Later frames: nothing more logged; values changed now do not count, the
    // screen scale does (a scale of 10 keeps the fractions of the shifts).
    log.Reset();
    app.m_LocalClock.SetTime(20.0f);
    app.m_fScreenScaleX = app.m_fScreenScaleY = 10.0f;
    Tune(app, "NamesTextShadowShiftX", 3.0f);
    Tune(app, "LogoColorR", 0.0f);
    Tune(app, "Tuning.EnableDraw", 1.0f);
    Tune(app, "EnableControl", 1.0f);
    app.Audio().SetSoundsInitialised(false);
    app.m_fFPS = 0.5f;
    app.Render();
    findings.Check(log.Text().empty(), "a later frame logged: " + log.Text());
    findings.Check(app.Overlay().GetStatistics().startTime == 12.5f, "the start time moved");
    findings.Check(app.m_SoundUpdates == 1, "sounds updated without sound output");
    findings.Check(FpsTextIs(app, "FPS:  0.5", 80.0f, 80.0f, 72.0f, 74.0f, D3DCOLOR_XRGB(44, 120, 190), &why), why);
    findings.Check(messages->m_fShadowOffsetX == 8.0f && messages->m_fShadowOffsetY == 6.0f,
                   "message shadow at scale 10");

    // The first rate above 1.0 sets both bounds; later ones widen them.
    const float rates[] = {30.0f, 1.01f, 20.0f, 45.5f, 0.2f, 25.0f};
    for (float rate : rates)
    {
        app.m_fFPS = rate;
        app.Render();
    }
    findings.Check(app.Overlay().GetStatistics().frames == 8,
                   "frames " + std::to_string(app.Overlay().GetStatistics().frames));
    findings.Check(app.Overlay().GetStatistics().lowestFPS == 1.01f &&
                       app.Overlay().GetStatistics().highestFPS == 45.5f,
                   "lowest " + std::to_string(app.Overlay().GetStatistics().lowestFPS) + ", highest " +
                       std::to_string(app.Overlay().GetStatistics().highestFPS));

    // Without the frame-rate text, nothing is drawn over the scene: the
    // editor stays off although both switches are on now.
    app.Overlay().SetShowFPS(0);
    app.Render();
    findings.Check(app.m_CachedText.GetQuadCount() == 0,
                   "texts drawn without the frame rate: " + std::to_string(app.m_CachedText.GetQuadCount()));
    findings.Report();
}

TEST(ScreensaverRenderTest, FirstFramesFixTheTextShadowTheColourAndTheEditorLogTheMemoryAndKeepStatistics)
{
    EXPECT_EXIT(RunFirstFrames(), testing::ExitedWithCode(0), "run ok");
}

// A frame whose BeginScene fails draws nothing and is not counted, but the
// first one still logs the memory lines; the editor switches are read at the
// first frame that draws.
void RunFailedFirstFrame()
{
    Findings findings;
    SetTestingMode();
    Rig rig(256, 192);
    RenderApp& app = *rig.app;
    app.m_fFPS = 30.0f;
    rig.device->m_FailBeginScene = true;
    LogCapture log;
    findings.Check(app.Render() == 0, "a failed frame is not 0");
    findings.Check(log.Contains("Total video memory used: "), "no memory lines after a failed first frame");
    findings.Check(rig.device->Count("Clear") == 0 && rig.device->Count("EndScene") == 0, "a failed frame drew");
    findings.Check(app.m_SceneViewports.empty() && !app.m_bFrameDrawn, "the scene ran in a failed frame");
    findings.Check(app.Overlay().GetStatistics().frames == 0 && app.Overlay().GetStatistics().highestFPS == 0.0f,
                   "a failed frame counted");

    rig.device->m_FailBeginScene = false;
    Tune(app, "Tuning.EnableDraw", 1.0f);
    Tune(app, "EnableControl", 1.0f);
    log.Reset();
    app.Render();
    findings.Check(!log.Contains("Total video memory used: "), "memory lines again");
    findings.Check(app.Overlay().GetStatistics().frames == 1 && app.Overlay().GetStatistics().lowestFPS == 30.0f &&
                       app.Overlay().GetStatistics().highestFPS == 30.0f,
                   "the drawn frame not counted");
    findings.Check(app.m_CachedText.GetQuadCount() > 0, "the editor switched on at the first drawn frame is not drawn");
    findings.Report();
}

TEST(ScreensaverRenderTest, FailedBeginSceneSkipsTheFrameButNotTheMemoryLines)
{
    EXPECT_EXIT(RunFailedFirstFrame(), testing::ExitedWithCode(0), "run ok");
}

// --- The tuning editor ---------------------------------------------------------------------

// The editor with the look the tuning file ships with, each colour made
// distinct so that every text shows which field it was drawn with.
void RunEditor(float enableDraw, float enableControl, bool drawn)
{
    Findings findings;
    SetTestingMode();
    Rig rig(1024, 768);
    RenderApp& app = *rig.app;
    struct Colour
    {
        const char* name;
        float r, g, b;
    } colours[] = {{"ActiveAdd", 0, 0, 0},        {"Branches", 0.64f, 0.4f, 0},     {"Leaves", 0.16f, 0.6f, 0.05f},
                   {"Values", 0.4f, 0.22f, 0.5f}, {"Details", 0.18f, 0.22f, 0.51f}, {"BackgroundColor", 0, 0, 0.1f},
                   {"Path", 0.7f, 0.2f, 0},       {"Filter", 0.8f, 0.7f, 0.5f}};
    for (const Colour& c : colours)
    {
        const std::string prefix = std::string("Tuning.Colors.") + c.name;
        Tune(app, (prefix + ".r").c_str(), c.r);
        Tune(app, (prefix + ".g").c_str(), c.g);
        Tune(app, (prefix + ".b").c_str(), c.b);
    }
    Tune(app, "Tuning.EnableBackground", 1);
    Tune(app, "Tuning.BackgroundDispl.x", 3);
    Tune(app, "Tuning.BackgroundDispl.y", 5);
    Tune(app, "Tuning.TabShift", 15);
    Tune(app, "Tuning.Pos.x", 10);
    Tune(app, "Tuning.Pos.y", 240);
    Tune(app, "Tuning.ShowedParametersDispl", 7);
    Tune(app, "Tuning.EnableDraw", enableDraw);
    Tune(app, "EnableControl", enableControl);
    // Every line open, the cursor on a leaf, so that the header shows a path.
    app.m_TuningControl.ExpandAll(true);
    app.m_TuningControl.GetRoot().SetExpanded(true);
    app.m_TuningControl.MoveCursor(2);

    app.Render();
    const unsigned quads = app.m_CachedText.GetQuadCount();
    findings.Check((quads > 0) == drawn, "editor texts: " + std::to_string(quads));
    if (drawn)
    {
        findings.Check(app.m_TuningControl.Exists("Tuning.FontScale") &&
                           *app.m_TuningControl.GetValuePtr("Tuning.FontScale") == 1.0f,
                       "the font scale was not created with 1");
        // The boxes behind the lines, in the look's background colour.
        const D3DTest::Image picture = rig.Picture();
        const D3DCOLOR box = Font::PackColor(0, 0, 0.1f, 1.0f) & 0xFFFFFF;
        size_t boxPixels = 0;
        for (D3DCOLOR c : picture.pixels)
            boxPixels += (c & 0xFFFFFF) == box;
        findings.Check(boxPixels > 200, "box pixels: " + std::to_string(boxPixels));
        // Every text colour of the look appears but the filter's (no filter is
        // typed), and no other.
        std::vector<DWORD> wanted;
        for (const Colour& c : colours)
            if (std::string(c.name) != "ActiveAdd" && std::string(c.name) != "BackgroundColor" &&
                std::string(c.name) != "Filter")
                wanted.push_back(Font::PackColor(c.r, c.g, c.b, 1.0f));
        std::vector<DWORD> seen;
        const CachedText::TVertex* v = app.m_CachedText.GetVertices();
        for (unsigned i = 0; v && i < quads; ++i)
            if (std::find(seen.begin(), seen.end(), v[4 * i].color) == seen.end())
                seen.push_back(v[4 * i].color);
        for (DWORD w : wanted)
            findings.Check(std::find(seen.begin(), seen.end(), w) != seen.end(), "no text in " + Hex(w));
        findings.Check(seen.size() == wanted.size(), std::to_string(seen.size()) + " text colours");

        // Once on, it stays on when the switches go off.
        Tune(app, "Tuning.EnableDraw", 0.0f);
        Tune(app, "EnableControl", 0.0f);
        app.Render();
        findings.Check(app.m_CachedText.GetQuadCount() == quads, "the editor went off with its switches");
    }
    findings.Report();
}

TEST(ScreensaverRenderTest, EditorIsDrawnOnlyWhenBothSwitchesWereAboveOneHalfAtTheFirstFrame)
{
    EXPECT_EXIT(RunEditor(1.0f, 1.0f, true), testing::ExitedWithCode(0), "run ok");
    EXPECT_EXIT(RunEditor(1.0f, 0.5f, false), testing::ExitedWithCode(0), "run ok");
    EXPECT_EXIT(RunEditor(0.0f, 1.0f, false), testing::ExitedWithCode(0), "run ok");
}
} // namespace
