// One frame of the main loop on Wine's device: cooperative-level answers,
// hook order and failures, the wallpaper render target, the start-up fade and
// its splash, the frame counter, the first frame's clocks, presenting, the
// rendering permission, the loop's quit, heartbeat and failed frame, and the
// clean-up order.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Telemetry/HttpClient.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"
#include "support/D3DTestDevice.h"
#include "support/Direct3DWrapper.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// What happened, in order, across the application's hooks and the device.
typedef std::vector<std::string> Events;

// The shared device, answering the cooperative-level test as a case needs
// and keeping the vertices of indexed user-pointer draws (the fade quad).
class ScriptedDevice : public RecordingDevice
{
public:
    ScriptedDevice(IDirect3DDevice9* device, Events* events) : RecordingDevice(device), m_Events(events) {}

    // The call still goes to the base class so that it lands in the recorded calls, but the
    // device's real answer is dropped and the level scripted by the test is returned instead.
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        RecordingDevice::TestCooperativeLevel();
        return m_CooperativeLevel;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                                     UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                                     const void* vertices, UINT stride) override
    {
        // The caller's buffers need to live only as long as this call, so both are copied before
        // the draw goes on. The index copy assumes 16-bit indices and a triangle list, three per
        // primitive: a quad of 2 triangles gives 6 entries. A draw with 32-bit indices or strips
        // would need another size here.
        const BYTE* v = static_cast<const BYTE*>(vertices);
        m_Vertices.assign(v, v + vertexCount * stride);
        const WORD* i = static_cast<const WORD*>(indices);
        m_Indices.assign(i, i + primitiveCount * 3);
        return RecordingDevice::DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount, indices,
                                                       indexFormat, vertices, stride);
    }
    // Reset is recorded but not passed on: the shared device must stay usable.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS*) override
    {
        m_Events->push_back("Reset");
        return D3D_OK;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The event is noted before the reference is dropped, so its place in the list marks when
        // the application asked for the release.
        m_Events->push_back("device Release");
        return RecordingDevice::Release();
    }

    HRESULT m_CooperativeLevel = D3D_OK;
    // Both copies are replaced by the next indexed user-pointer draw and hold the last one. A test
    // clears them before a frame and takes an empty vector to mean that no such draw happened.
    std::vector<BYTE> m_Vertices;
    std::vector<WORD> m_Indices;

private:
    // Not owned. The application under test writes into the same list, which is what makes the
    // order between hooks and device calls checkable.
    Events* m_Events;
};

// Application whose hooks do no work of their own: they write their name into the shared list and
// return the result the test has set. A frame therefore draws nothing except what the base class
// adds, and the pixels and device calls seen by a test come from the framework.
class LoopApp : public CD3DApplication
{
public:
    explicit LoopApp(Events* events) : CD3DApplication(""), m_Events(events) {}

    HRESULT UpdateFrame() override { return Note("UpdateFrame", m_UpdateResult); }
    HRESULT Render() override { return Note("Render", m_RenderResult); }
    void AfterRender() override { m_Events->push_back("AfterRender"); }
    HRESULT RestoreDevice() override { return Note("RestoreDevice", 0); }
    HRESULT ReleaseDeviceObjects() override { return Note("ReleaseDeviceObjects", 0); }
    HRESULT DeleteResources() override { return Note("DeleteResources", 0); }
    HRESULT FinalCleanup() override { return Note("FinalCleanup", m_FinalResult); }
    // The counter is raised before the comparison, so the first pass is number 1 and a
    // m_QuitAfterPasses of 0 is not matched. The equality posts the quit message once, at that
    // pass, and the loop then ends with m_QuitCode.
    void OnIdle() override
    {
        ++m_IdlePasses;
        if (m_IdlePasses == m_QuitAfterPasses)
            PostQuitMessage(m_QuitCode);
    }
    // With m_AlwaysDue set the base class's pacing is not even asked, so a test need not wait for
    // a frame period to pass.
    bool IsFrameDue() override { return m_AlwaysDue || CD3DApplication::IsFrameDue(); }

    int m_IdlePasses = 0;
    int m_QuitAfterPasses = 0; // 0: never
    int m_QuitCode = 0;
    bool m_AlwaysDue = false;
    HRESULT m_UpdateResult = 0;
    HRESULT m_RenderResult = 0;
    HRESULT m_FinalResult = 0;

private:
    // Records before returning, so a hook that is told to fail still shows up as the last event of
    // its frame.
    HRESULT Note(const char* name, HRESULT result)
    {
        m_Events->push_back(name);
        return result;
    }
    Events* m_Events;
};

// Turns the list into one string for comparison, for example "UpdateFrame, Render". An empty list
// gives an empty string, which the case tables use for "no hook ran".
std::string Join(const Events& events)
{
    std::string text;
    for (const std::string& e : events)
        text += (text.empty() ? "" : ", ") + e;
    return text;
}

// Reads the performance counter rather than the engine's timers, because those are paused and set
// by the code under test and could not measure a wait.
double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// True when the clock stands still across an update.
bool IsPaused(CTimer* clock)
{
    // The check calls Update itself, so it moves a running clock forward as a side effect. The
    // comparison is exact on purpose: a paused clock has to return the very same value.
    const double before = clock->GetTime();
    clock->Update();
    return clock->GetTime() == before;
}

// Fills the current render target with a known colour. The tests pass the shared device rather
// than the recorder, so this clear does not appear among the recorded calls.
void ClearBackBuffer(IDirect3DDevice9* device, D3DCOLOR color)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
}
} // namespace

// An application whose device is the shared test device behind a scripted
// recorder, with the back-buffer description creation would have read.
class MainLoopTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because m_Device is used right below. The recorder wraps
        // that device, and the application is then pointed at the recorder.
        DeviceTest::SetUp();
        m_Recorder.reset(new ScriptedDevice(m_Device, &m_Events));
        m_App.reset(new LoopApp(&m_Events));
        m_App->Device().SetDevice(m_Recorder.get());
        // GetBackBuffer adds a reference to the surface. It is released as soon as the description
        // is copied, since a back-buffer reference left open would make a later reset of the
        // device fail.
        IDirect3DSurface9* backBuffer = nullptr;
        ASSERT_EQ(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        backBuffer->GetDesc(&m_App->Device().BackBufferDesc());
        backBuffer->Release();
        // The device manager gets the same recorder as the application, so calls made by either
        // route end up in one record.
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
        // Cases such as the lost device leave the clock paused, so each test starts by setting it
        // running.
        m_App->m_pGlobalTimer->Resume();
    }
    void TearDown() override
    {
        // The device pointer is taken away before the application is destroyed. The manager is
        // then handed the plain device again, because the recorder goes away with this fixture and
        // must not stay registered.
        m_App->Device().SetDevice(nullptr);
        m_App.reset();
        CDeviceManager::Instance()->SetDevice(m_Device);
        GetGlobalTimer()->Resume();
    }

    // Declared first so that it is destroyed last: the recorder and the application below both
    // keep a raw pointer to it.
    Events m_Events;
    std::unique_ptr<ScriptedDevice> m_Recorder;
    std::unique_ptr<LoopApp> m_App;
};

// --- cooperative level ------------------------------------------------------------

TEST_F(MainLoopTest, CooperativeLevelDecidesWhetherAFrameIsDrawn)
{
    struct Case
    {
        HRESULT level;
        HRESULT result;
        const char* events;
        const char* logLine; // expected, or null for none
    };
    // A lost device and one waiting for a reset are normal states: the frame returns 0 and no
    // drawing hook runs, with RestoreDevice called in the second state. A different failure is
    // logged by name and handed back to the caller.
    const Case cases[] = {
        {D3D_OK, 0, "UpdateFrame, Render, AfterRender", nullptr},
        {D3DERR_DEVICELOST, 0, "", nullptr},
        {D3DERR_DEVICENOTRESET, 0, "RestoreDevice", nullptr},
        {D3DERR_INVALIDCALL, D3DERR_INVALIDCALL, "", "TestCooperativeLevel FAILED: D3DERR_INVALIDCALL\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(GetD3DErrorName(c.level));
        // The list is emptied and the clock restarted for each case, because the lost-device case
        // leaves the clock paused for the one after it.
        m_Events.clear();
        m_App->m_pGlobalTimer->Resume();
        m_Recorder->m_CooperativeLevel = c.level;
        LogCapture log;
        EXPECT_EQ(m_App->Render3DEnvironment(), c.result);
        EXPECT_EQ(Join(m_Events), c.events);
        // Comparing the two truth values checks both directions: the line must be there when one
        // is expected and must be absent otherwise.
        EXPECT_EQ(log.Contains("TestCooperativeLevel FAILED"), c.logLine != nullptr) << log.Text();
        if (c.logLine)
        {
            EXPECT_TRUE(log.Contains(c.logLine)) << log.Text();
        }
    }
}

TEST_F(MainLoopTest, LostDevicePausesTheClockAndWaitsBeforeTheNextTry)
{
    m_Recorder->m_CooperativeLevel = D3DERR_DEVICELOST;
    // A lost device reports success, so the result alone does not tell that nothing was drawn. The
    // unchanged frame counter does.
    const int framesBefore = m_App->m_nFrameCount;
    const double start = Seconds();
    EXPECT_EQ(m_App->Render3DEnvironment(), 0);
    // A lower bound only: the wait must not spin, however busy the machine.
    EXPECT_GE(Seconds() - start, 0.095);
    EXPECT_TRUE(IsPaused(m_App->m_pGlobalTimer));
    EXPECT_EQ(m_App->m_nFrameCount, framesBefore);
}

// A result the DirectX name table does not know is logged with the name
// function's generic text, "Unknown", never with an empty name.
TEST_F(MainLoopTest, UnknownCooperativeLevelFailureIsLoggedAsUnknown)
{
    // The top bit is set, so FAILED() holds for this value. The cast is needed because the literal
    // is unsigned while HRESULT is signed.
    const HRESULT unknown = static_cast<HRESULT>(0x8876FFFF);
    m_Recorder->m_CooperativeLevel = unknown;
    LogCapture log;
    EXPECT_EQ(m_App->Render3DEnvironment(), unknown);
    EXPECT_TRUE(log.Contains("TestCooperativeLevel FAILED: Unknown\n")) << log.Text();
}

// --- hooks --------------------------------------------------------------------------

TEST_F(MainLoopTest, FailingHookEndsTheFrameWithItsResult)
{
    struct Case
    {
        HRESULT update;
        HRESULT render;
        HRESULT result;
        const char* events;
    };
    // The last row uses S_FALSE, which is a success code: the frame must run to its end and return
    // plain 0, not pass S_FALSE on. A check against S_OK in place of FAILED() would break this
    // row.
    const Case cases[] = {
        {E_FAIL, 0, E_FAIL, "UpdateFrame"},
        {0, E_OUTOFMEMORY, E_OUTOFMEMORY, "UpdateFrame, Render"},
        {S_FALSE, S_FALSE, 0, "UpdateFrame, Render, AfterRender"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.events);
        m_Events.clear();
        m_App->m_UpdateResult = c.update;
        m_App->m_RenderResult = c.render;
        const int framesBefore = m_App->m_nFrameCount;
        EXPECT_EQ(m_App->Render3DEnvironment(), c.result);
        EXPECT_EQ(Join(m_Events), c.events);
        // A frame cut short by a hook must leave the counter alone. With a start value of 5, the
        // two failing rows expect 5 and the last row expects 6.
        EXPECT_EQ(m_App->m_nFrameCount, framesBefore + (c.result == 0 ? 1 : 0));
    }
}

TEST_F(MainLoopTest, FrameCounterCountsFinishedFrames)
{
    m_App->m_nFrameCount = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_App->Render3DEnvironment(), 0);
    EXPECT_EQ(m_App->m_nFrameCount, 3);
}

// --- wallpaper output target ------------------------------------------------------------

// With the render-to-desktop output ready, the frame is drawn into the
// desktop texture, with the device's own depth surface set again; a target
// that cannot be set switches that output off.
TEST_F(MainLoopTest, WallpaperFrameDrawsIntoTheDesktopTextureOrSwitchesThatOutputOff)
{
    struct Case
    {
        D3DFORMAT format;
        bool ready;
        const char* logLine;
    };
    // The second row asks for a texture of unknown format, which the device refuses, so the
    // desktop texture has no surface to draw into. The frame must still return 0; the output is
    // given up, not the frame.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, true, nullptr},
        {D3DFMT_UNKNOWN, false, "Failed to set render target: D3DERR_INVALIDCALL\n"},
    };
    // Taken once, with its reference held through the loop, so that the original target can be put
    // back after each case.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(m_Device->GetRenderTarget(0, &backBuffer), D3D_OK);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ready ? "texture made" : "texture refused");
        // The frame takes the desktop path with the mode flag, the ready flag, a renderer and a
        // texture in place, so all four are set again for each case; the refused texture clears
        // the ready flag.
        m_App->m_bWallpaperMode = true;
        m_App->Desktop().SetReady(true);
        m_App->Desktop().SetRenderer(std::make_unique<WallpaperSettings>());
        m_App->Desktop().SetTexture(
            std::make_unique<CManagedTexture>(64, 64, 1, c.format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
        // Cleared after the texture is made, so the counts below cover the calls of this one
        // frame.
        m_Recorder->ClearCalls();
        LogCapture log;
        ASSERT_EQ(m_App->Render3DEnvironment(), 0);
        EXPECT_EQ(m_App->Desktop().IsReady(), c.ready);
        EXPECT_EQ(log.Contains("Failed to set render target"), c.logLine != nullptr) << log.Text();
        if (c.logLine)
        {
            EXPECT_TRUE(log.Contains(c.logLine)) << log.Text();
        }
        // In the refused case both counts are 0: the failure is found and logged before the device
        // is asked to change its target, so the depth surface is left alone as well.
        EXPECT_EQ(m_Recorder->Count("SetRenderTarget"), c.ready ? 1u : 0u);
        EXPECT_EQ(m_Recorder->Count("SetDepthStencilSurface"), c.ready ? 1u : 0u);
        // Both getters add a reference, so both pointers are released after the comparison.
        // Comparing the pointers is enough, because the device returns the very surface that was
        // set on it.
        if (c.ready)
        {
            IDirect3DSurface9* target = nullptr;
            IDirect3DSurface9* level = nullptr;
            m_Device->GetRenderTarget(0, &target);
            m_App->Desktop().GetTexture()->GetTexture()->GetSurfaceLevel(0, &level);
            EXPECT_EQ(target, level);
            target->Release();
            level->Release();
        }
        // The original target goes back before the texture is dropped; otherwise the device would
        // still hold the texture's surface as its target.
        m_Device->SetRenderTarget(0, backBuffer);
        m_App->Desktop().SetTexture(nullptr);
        m_App->Desktop().SetRenderer(nullptr);
    }
    backBuffer->Release();
}

// --- presenting and permission ------------------------------------------------------------

TEST_F(MainLoopTest, PresentGoesToTheDesktopOutputOrCopiesToOtherHeadsFirst)
{
    struct Case
    {
        const char* name;
        bool wallpaperOutput;
        BOOL multiHead;
        const char* calls; // device calls Present made
    };
    // For several heads the expected string also fixes the order: the main swap chain is read for
    // the copies before the present happens. With the wallpaper output active neither device call
    // may appear, yet Present still returns 0.
    const Case cases[] = {
        {"one device", false, FALSE, "Present"},
        {"multi-head", false, TRUE, "GetSwapChain Present"},
        {"wallpaper output", true, FALSE, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The mode flag, the ready flag and the renderer are switched together, so the other two
        // cases run with none of them left over from an earlier one.
        m_App->m_bWallpaperMode = c.wallpaperOutput;
        m_App->Desktop().SetReady(c.wallpaperOutput);
        m_App->Desktop().SetRenderer(c.wallpaperOutput ? std::make_unique<WallpaperSettings>() : nullptr);
        m_App->Displays().SetMultiHead(c.multiHead);
        // One head: the copy finds no other monitor and only reads the main chain.
        m_App->Device().Caps().NumberOfAdaptersInGroup = 1;
        m_Recorder->ClearCalls();
        EXPECT_EQ(m_App->Present(), 0);
        // Other recorded calls, if there are any, are filtered out, so the check depends on these
        // two names and their order and not on state changes in between.
        std::string calls;
        for (const RecordedCall& call : m_Recorder->Calls())
            if (call.name == "Present" || call.name == "GetSwapChain")
                calls += (calls.empty() ? "" : " ") + call.name;
        EXPECT_EQ(calls, c.calls);
        m_App->Desktop().SetRenderer(nullptr);
    }
}

TEST_F(MainLoopTest, RenderingIsAllowedUnlessTheWallpaperIsHiddenOrAScreensaverRuns)
{
    // A trial run: remember the flag, set it, read it back, and restore it at once. Restoring
    // before the skip matters, because the flag belongs to the whole system and would outlive this
    // process.
    BOOL running = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    BOOL nowRunning = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &nowRunning, 0);
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running, nullptr, 0);
    if (!nowRunning)
        GTEST_SKIP() << "this system does not keep the screensaver-running flag";

    struct Case
    {
        bool wallpaper;
        bool monitorOn;
        BOOL screensaverRunning;
        bool allowed;
    };
    // The first row has the monitor off and a screensaver running and still allows rendering, as
    // neither counts outside wallpaper mode. The next two rows each break one condition in
    // wallpaper mode, and the last meets both.
    const Case cases[] = {
        {false, false, TRUE, true},
        {true, false, FALSE, false},
        {true, true, TRUE, false},
        {true, true, FALSE, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "wallpaper " << c.wallpaper << ", monitor on " << c.monitorOn
                                        << ", screensaver " << c.screensaverRunning);
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, c.screensaverRunning, nullptr, 0);
        m_App->m_bWallpaperMode = c.wallpaper;
        m_App->Power().SetMonitorOn(c.monitorOn);
        EXPECT_EQ(m_App->IsRenderingAllowed(), c.allowed);
    }
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running, nullptr, 0);
}

// --- start-up fade -------------------------------------------------------------------

TEST_F(MainLoopTest, FadeQuadCoversTheBackBufferWithTheFadeAlphaUntilFadedIn)
{
    struct Case
    {
        float level;
        bool drawn;
        BYTE alpha; // of the quad's vertex colour
    };
    // The expected alpha is (1 - level) x 255, rounded to nearest: level 0.5 gives 127.5 and so
    // 128, and 0.99 gives 2.55 and so 3. From 254/255 (about 0.996) on, the fade counts as
    // finished and nothing is drawn.
    const Case cases[] = {
        {0.0f, true, 255}, {0.5f, true, 128}, {0.99f, true, 3}, {254.0f / 255.0f, false, 0}, {1.0f, false, 0},
    };
    const float w = static_cast<float>(m_App->Device().BackBufferDesc().Width);
    const float h = static_cast<float>(m_App->Device().BackBufferDesc().Height);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        m_Recorder->m_Vertices.clear();
        m_Recorder->m_Indices.clear();
        m_App->m_fFadeLevel = c.level;
        // Starts with alpha 0, so the later check of m_FadeColor.a shows that the frame itself
        // wrote the alpha.
        m_App->m_FadeColor = D3DXCOLOR(0.0f, 0.0f, 0.0f, 0.0f);
        ClearBackBuffer(m_Device, 0xFFFFFFFF);
        ASSERT_EQ(m_App->Render3DEnvironment(), 0);
        // The vertex copy was emptied above, so it tells whether this frame drew the quad. When no
        // quad is expected, the pixel check finds the white from the clear untouched, since the
        // test's Render draws nothing.
        ASSERT_EQ(!m_Recorder->m_Vertices.empty(), c.drawn);
        if (!c.drawn)
        {
            EXPECT_EQ(D3DTest::ReadBackBufferPixel(10, 10), 0xFFFFFFFFu);
            continue;
        }
        EXPECT_FLOAT_EQ(m_App->m_FadeColor.a, 1.0f - c.level);
        // Mirrors the layout of already transformed vertices: four floats and a colour, 20 bytes
        // without padding.
        struct Vertex
        {
            float x, y, z, rhw;
            D3DCOLOR color;
        };
        // Has to stop the test on a mismatch, because the memcpy below reads 4 x 20 = 80 bytes
        // from the recorded data.
        ASSERT_EQ(m_Recorder->m_Vertices.size(), 4 * sizeof(Vertex));
        Vertex v[4];
        std::memcpy(v, m_Recorder->m_Vertices.data(), sizeof v);
        // Clockwise from the top left. The quad starts one pixel outside the left and top edges
        // and ends at the full width and height, so the border pixels are covered too.
        const float corners[4][2] = {{-1, -1}, {w, -1}, {w, h}, {-1, h}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(v[i].x, corners[i][0]);
            EXPECT_EQ(v[i].y, corners[i][1]);
            EXPECT_EQ(v[i].z, 0.0f);
            EXPECT_EQ(v[i].rhw, 1.0f);
            EXPECT_EQ(v[i].color, D3DCOLOR_ARGB(c.alpha, 0, 0, 0));
        }
        // Two triangles that share the diagonal from corner 0 to corner 2.
        EXPECT_EQ(m_Recorder->m_Indices, (std::vector<WORD>{0, 1, 2, 0, 2, 3}));
        // Black over white at that alpha, everywhere in the back buffer.
        const int grey = 255 - c.alpha;
        // One value serves as both x and y, so the samples lie on the diagonal, and the second
        // needs a back buffer at least as tall as it is wide. For alpha 128 the expected grey is
        // 255 - 128 = 127; the tolerance of 2 allows for blending round-off.
        for (UINT x : {0u, m_App->Device().BackBufferDesc().Width - 1})
            EXPECT_TRUE(
                D3DTest::ColorsNear(D3DTest::ReadBackBufferPixel(x, x), D3DCOLOR_ARGB(255, grey, grey, grey), 2))
                << D3DTest::ColorText(D3DTest::ReadBackBufferPixel(x, x));
    }
    // After five frames, drawn and undrawn, the manager's state level is back at 0: a level opened
    // for the fade and not closed again would add up here.
    EXPECT_EQ(CDeviceManager::Instance()->GetStateLevel(), 0u);
}

TEST_F(MainLoopTest, SplashIsDrawnInsteadOfTheQuadAndDeletedOnceFadedIn)
{
    // Made with new and handed over as a raw pointer: the application deletes it once the fade is
    // over, so the test must not delete it itself.
    CRenderToTexture* splash = new CRenderToTexture;
    ASSERT_EQ(splash->Init(m_Recorder.get(), false, 64, 64), D3D_OK);
    splash->SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    // An empty pass is enough to prepare the picture: the clear colour fills the 64 x 64 texture
    // with opaque red.
    ASSERT_EQ(splash->BeginRender(true), D3D_OK);
    ASSERT_EQ(splash->EndRender(), D3D_OK);
    m_App->m_pSplash = splash;

    m_App->m_fFadeLevel = 0.5f;
    // Blue below and red on top let the blended pixel show the share of both: at alpha 127 the red
    // is 127 and the blue that is left is 255 - 127 = 128.
    ClearBackBuffer(m_Device, 0xFF0000FF);
    m_Recorder->ClearCalls();
    ASSERT_EQ(m_App->Render3DEnvironment(), 0);
    EXPECT_TRUE(m_Recorder->m_Vertices.empty()) << "fade quad drawn over the splash";
    // The splash goes through the texture factor's alpha: (int)(0.5 x 255).
    const std::vector<RecordedCall> states = m_Recorder->CallsOf("SetRenderState");
    bool factorSet = false;
    for (const RecordedCall& call : states)
        if (call.args.size() == 2 && call.args[0] == D3DRS_TEXTUREFACTOR)
            factorSet = factorSet || call.args[1] == 0x7F000000u;
    EXPECT_TRUE(factorSet);
    EXPECT_TRUE(D3DTest::ColorsNear(D3DTest::ReadBackBufferPixel(128, 128), D3DCOLOR_ARGB(255, 127, 0, 128), 3))
        << D3DTest::ColorText(D3DTest::ReadBackBufferPixel(128, 128));
    // Half-way through the fade the splash must still exist, as the next frames draw it again.
    EXPECT_EQ(m_App->m_pSplash, splash);

    // The same end point as for the quad: one step of 1/255 before full already counts as faded
    // in, and that frame deletes the splash and clears the pointer.
    m_App->m_fFadeLevel = 254.0f / 255.0f;
    LogCapture log;
    ASSERT_EQ(m_App->Render3DEnvironment(), 0);
    EXPECT_EQ(m_App->m_pSplash, nullptr);
    EXPECT_TRUE(log.Contains("Deleting splash screen\n"));
}

// --- the first frame --------------------------------------------------------------------

// The first-frame switch is process-wide, so the check runs in a child
// process whose first frame is this one.
TEST_F(MainLoopTest, FirstFrameResumesTheClockAndRestartsTheApplicationTimer)
{
    // The child collects its findings in a string and reports them through stderr and the exit
    // code, the two things the parent can check. The second frame gets the same start state, clock
    // paused and timer at 100, and must change neither. The limit of 50 lies far from both
    // outcomes, a timer near 0 or one still at 100. ExitProcess ends the child before the fixture
    // is torn down.
    EXPECT_EXIT(
        {
            std::string failures;
            m_App->m_pGlobalTimer->Pause();
            m_App->m_pAppTimer->SetTime(100.0f);
            m_App->Render3DEnvironment();
            if (IsPaused(m_App->m_pGlobalTimer))
                failures += "global clock still paused after the first frame; ";
            if (m_App->m_pAppTimer->GetTime() >= 50.0)
                failures += "application timer not set back after the first frame; ";
            m_App->m_pAppTimer->SetTime(100.0f);
            m_App->m_pGlobalTimer->Pause();
            m_App->Render3DEnvironment();
            if (m_App->m_pAppTimer->GetTime() < 100.0)
                failures += "application timer set back after a later frame; ";
            if (!IsPaused(m_App->m_pGlobalTimer))
                failures += "global clock resumed by a later frame; ";
            std::fprintf(stderr, "%s", failures.empty() ? "first frame ok" : failures.c_str());
            std::fflush(stderr);
            ExitProcess(failures.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "first frame ok");
}

// --- the loop ------------------------------------------------------------------------------

TEST_F(MainLoopTest, RunReturnsTheQuitCodeAndSendsAHeartbeatOnlyAfterFiveMinutes)
{
    struct Case
    {
        float lastHit;
        float now;
        float lastHitAfter;
        int hitsSent; // none, the keep-alive, or a page view's two hits
    };
    // The time since the last hit decides: 200 s is under five minutes and sends nothing, 400 s
    // sends one keep-alive, and 1900 s sends the two hits of a page view. When something was sent,
    // the current time becomes the new last hit.
    const Case cases[] = {
        {0.0f, 200.0f, 0.0f, 0},
        {0.0f, 400.0f, 400.0f, 1},
        {100.0f, 2000.0f, 2000.0f, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "last hit " << c.lastHit << " s, now " << c.now << " s");
        // A new application and a new analytics object for each case, so that the pass counter and
        // the hit numbers start afresh.
        m_App.reset(new LoopApp(&m_Events));
        m_App->Device().SetDevice(m_Recorder.get());
        m_App->m_pAnalytics = std::make_shared<GoogleAnalytics4>(1, false, "MAINLOOP-TEST");
        // Nothing listens on the discard port of the loopback: hits are lost.
        m_App->m_pAnalytics->GetHttpClient()->SetHost("127.0.0.1:9");
        m_App->m_pAnalytics->GetHttpClient()->SetSecure(false);
        m_App->m_fLastAnalyticsHit = c.lastHit;
        m_App->m_pAppTimer->SetTime(c.now);
        // One idle pass is enough for the loop to reach its heartbeat check. The quit code 7
        // differs from the usual 0, so the result shows that the code of the quit message came
        // through.
        m_App->m_QuitAfterPasses = 1;
        m_App->m_QuitCode = 7;
        EXPECT_EQ(m_App->Run(), 7);
        EXPECT_EQ(m_App->m_IdlePasses, 1);
        // The timer keeps running between SetTime and the check, hence the tolerance of one
        // second.
        EXPECT_NEAR(m_App->m_fLastAnalyticsHit, c.lastHitAfter, 1.0f);
        // The next hit's number tells how many went out before it.
        const std::string probe = m_App->m_pAnalytics->BuildHitQuery("probe", {}, timeGetTime());
        // After one hit sent, the probe must carry "&_s=2&". The closing "&" keeps 2 from matching
        // 20 or the like.
        EXPECT_NE(probe.find("&_s=" + std::to_string(c.hitsSent + 1) + "&"), std::string::npos) << probe;
    }
}

namespace
{
// A global, because a window procedure is a plain function without access to the fixture. The test
// sets it to 0 before it starts the loop.
UINT g_CloseMessages = 0;
LRESULT CALLBACK CloseCountingProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The message is handled here and not passed on, since the default procedure would destroy the
    // window. Posting the quit message instead ends Run, and the window stays for the test to
    // destroy.
    if (msg == WM_CLOSE)
    {
        ++g_CloseMessages;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}
} // namespace

TEST_F(MainLoopTest, FailedFrameStopsRenderingAndAsksTheWindowToClose)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CloseCountingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "LoopCloseTestWindow";
    RegisterClassA(&wc);
    HWND window =
        CreateWindowA("LoopCloseTestWindow", "loop", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    m_App->Window().SetRenderWindow(window);
    // Both flags are set by hand, as no start-up ran in this test. Together with m_AlwaysDue they
    // let the loop render, so the failing Render hook is reached without waiting.
    m_App->m_bRenderingActive = 1;
    m_App->m_bStarted = 1;
    m_App->m_AlwaysDue = true;
    m_App->m_RenderResult = E_FAIL;
    m_App->m_QuitAfterPasses = 50; // a safety net: the close must come first
    g_CloseMessages = 0;
    // The safety net would also end the loop with 0, so this result alone proves little. The close
    // count and the number of idle passes below tell the two endings apart.
    EXPECT_EQ(m_App->Run(), 0);
    // Exactly one: the failed frame switches rendering off, so no further frame fails and asks for
    // another close.
    EXPECT_EQ(g_CloseMessages, 1u);
    EXPECT_EQ(m_App->m_bRenderingActive, 0);
    EXPECT_LT(m_App->m_IdlePasses, 50);
    DestroyWindow(window);
}

// --- clean-up -------------------------------------------------------------------------

TEST_F(MainLoopTest, CleanupReleasesInOrderAndLiftsTheLogLimit)
{
    for (bool resetFirst : {false, true})
    {
        SCOPED_TRACE(resetFirst ? "reset before release" : "plain release");
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "CleanupTestWindow";
        // In the second round the class is already registered and this call fails, which does no
        // harm: the existing class is used to create the window.
        RegisterClassA(&wc);
        HWND window = CreateWindowA("CleanupTestWindow", "cleanup", WS_POPUP | WS_VISIBLE, 0, 0, 32, 32, nullptr,
                                    nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        // Starts with one reference, which becomes the application's through SetD3D. With the
        // test's own it makes two, so a count of 1 after the clean-up shows that the application
        // released its reference exactly once.
        Direct3DWrapper* d3d = new Direct3DWrapper(D3DTest::Direct3D());
        d3d->AddRef(); // kept by the test to see the application's release

        // The application releases its reference to the shared device.
        m_Device->AddRef();
        m_App->Device().SetD3D(d3d);
        m_App->Window().SetRenderWindow(window);
        m_App->m_bResetBeforeRelease = resetFirst;
        m_App->m_bRenderingActive = 1;
        m_App->m_bStarted = 1;
        // An arbitrary value that no other step returns, so getting it back shows that the
        // clean-up's result is the final hook's.
        m_App->m_FinalResult = static_cast<HRESULT>(0x12345);
        m_Events.clear();

        LogCapture log;
        // With the log suspended, only a lifted limit lets the last lines through.
        g_Log.SetMaxLines(0);
        EXPECT_EQ(m_App->Cleanup3DEnvironment(), static_cast<HRESULT>(0x12345));
        const std::string text = log.Text();
        g_Log.SetMaxLines(-1);

        // The optional reset sits between deleting the resources and releasing the device.
        // Direct3D 9 refuses a reset while default-pool resources are alive, so it may not move
        // forward.
        const std::string expected = resetFirst
                                         ? "ReleaseDeviceObjects, DeleteResources, Reset, device Release, FinalCleanup"
                                         : "ReleaseDeviceObjects, DeleteResources, device Release, FinalCleanup";
        EXPECT_EQ(Join(m_Events), expected);
        const size_t device = text.find("Release m_pd3dDevice\n");
        const size_t direct3d = text.find("Release m_pD3D\n");
        const size_t final = text.find("FinalCleanup\n");
        // Each position is tested first because npos is the largest size_t: a missing later line
        // would otherwise pass the order checks below.
        ASSERT_NE(device, std::string::npos) << text;
        ASSERT_NE(direct3d, std::string::npos) << text;
        ASSERT_NE(final, std::string::npos) << text;
        EXPECT_LT(device, direct3d);
        EXPECT_LT(direct3d, final);
        EXPECT_EQ(d3d->RefCount(), 1u);
        EXPECT_EQ(m_App->Device().GetDevice(), nullptr);
        EXPECT_EQ(m_App->Device().GetD3D(), nullptr);
        EXPECT_EQ(m_App->m_bRenderingActive, 0);
        EXPECT_EQ(m_App->m_bStarted, 0);
        // The window was created visible, so this shows that the clean-up took it off the screen.
        EXPECT_FALSE(IsWindowVisible(window));
        d3d->Release();
        DestroyWindow(window);
        // The clean-up has set the application's device pointer to null, so the next round needs
        // the recorder put back.
        m_App->Device().SetDevice(m_Recorder.get());
    }
}

TEST_F(MainLoopTest, CleanupWithoutDeviceOnlyRunsTheFinalHook)
{
    // Without a device there is nothing to release, so the release hooks must be skipped. The
    // final hook still runs and supplies the result, and both running flags are cleared as in the
    // full clean-up.
    m_App->Device().SetDevice(nullptr);
    m_App->m_bRenderingActive = 1;
    m_App->m_bStarted = 1;
    m_App->m_FinalResult = E_ABORT;
    LogCapture log;
    EXPECT_EQ(m_App->Cleanup3DEnvironment(), E_ABORT);
    EXPECT_EQ(Join(m_Events), "FinalCleanup");
    EXPECT_FALSE(log.Contains("Release m_pd3dDevice"));
    EXPECT_TRUE(log.Contains("FinalCleanup\n"));
    EXPECT_EQ(m_App->m_bRenderingActive, 0);
    EXPECT_EQ(m_App->m_bStarted, 0);
}
