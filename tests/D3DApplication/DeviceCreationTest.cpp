// Device creation through the test Direct3D object: the fallback chain as
// refused attempts, the present parameters each attempt carried, the
// multi-head steps on a made-up adapter group, the device kind text, the
// hand-over to the engine, and the centred copy to other monitors.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"
#include "AdapterGroups.h"
#include "support/D3DTestDevice.h"
#include "support/Direct3DWrapper.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Lines;

// Replaces the steps that creation calls back into with ones that note their name and order.
// SelectDisplayMode does not call the base class, so the modes the tests put into the tables stay
// current.
class CreationApp : public CD3DApplication
{
public:
    CreationApp() : CD3DApplication("") {}

    void SelectDisplayMode(UINT adapter) override
    {
        m_Events.push_back("SelectDisplayMode " + std::to_string(adapter));
    }
    HRESULT InitDeviceObjects() override
    {
        m_Events.push_back("InitDeviceObjects");
        return m_InitResult;
    }
    HRESULT ReleaseDeviceObjects() override
    {
        m_Events.push_back("ReleaseDeviceObjects");
        return 0;
    }
    HRESULT DeleteResources() override
    {
        m_Events.push_back("DeleteResources");
        return 0;
    }

    // Returned by InitDeviceObjects; a failure code here leads creation into its clean-up path.
    HRESULT m_InitResult = 0;
    Lines m_Events;
};

// Two lists are compared as one text, so a failed check prints both sequences in full.
std::string Join(const Lines& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += (text.empty() ? "" : " | ") + l;
    return text;
}

// The fallback chain's own lines, in order.
Lines ChainLines(const std::string& log)
{
    Lines lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
    {
        // Each log line starts with its time stamp: "hh:mm:ss:mmmm - ".
        const size_t dash = line.find(" - ");
        // The text after the stamp starts three characters past the dash's leading space; a line
        // without a stamp is taken whole.
        std::string text = dash == std::string::npos ? line : line.substr(dash + 3);
        // The first three patterns must stand at the start of the text, and the spaces before
        // "Trying" are part of the match. The multi-head notice may stand anywhere, because an
        // adapter can be named before it.
        if (text.find("ERROR:") == 0 || text.find("       Trying") == 0 || text.find("Can't CreateDevice") == 0 ||
            text.find("multi head mode disabled") != std::string::npos)
            lines.push_back(text);
    }
    return lines;
}

ModeEntry Mode(DWORD width, DWORD height, D3DFORMAT format, DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING)
{
    return TableMode(width, height, format, behavior);
}

// The same class name that RenderWindowTest expects of the application's own render window.
const char* const kClassName = "Direct3D Window";

void RegisterWindowClass()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    // Runs again with every Prepare. After the first time the class exists and the call fails,
    // which does no harm, so its result is not looked at.
    RegisterClassA(&wc);
}

HWND MakeWindow(int width, int height)
{
    // A popup has no frame, so the client area has exactly the size asked for. The windowed tests
    // rely on that when they expect 256x256 back buffers.
    return CreateWindowA(kClassName, "creation test", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}
} // namespace

// An application over the test Direct3D object with the tables creation
// reads: one adapter whose current mode is the desktop's, one monitor, a
// 256x256 render window.
class DeviceCreationTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because Prepare reads the real adapter and Finish later
        // hands m_Device back to the device manager.
        DeviceTest::SetUp();
        Prepare();
    }
    void TearDown() override { Finish(); }

    // A fresh application, Direct3D object and window; table cases call
    // Finish and Prepare between rows.
    void Prepare()
    {
        RegisterWindowClass();
        g_hAppInstance = GetModuleHandleA(nullptr);
        // The new object's one reference is passed on to the application's device state; Finish
        // releases it from there.
        m_D3D = new Direct3DWrapper(D3DTest::Direct3D());
        m_App.reset(new CreationApp);
        m_App->Device().SetD3D(m_D3D);
        m_Window = MakeWindow(256, 256);
        ASSERT_NE(m_Window, nullptr);
        m_App->Window().SetRenderWindow(m_Window);
        m_App->Window().SetFocusWindow(m_Window);
        m_App->Window().SetStyle(WS_POPUP | WS_VISIBLE);
        // Creation takes the windowed back buffer size from this rectangle, here 256x256.
        GetClientRect(m_Window, &m_App->Window().ClientRect());

        m_Real = m_D3D->CopyOfReal();
        // FillAdapterEntry makes the last mode current, so index 1, the desktop's, is chosen.
        // Index 0 is the 640x480 16-bit mode that the last fallback looks for.
        FillAdapterEntry(0, m_Real,
                         {Mode(640, 480, D3DFMT_R5G6B5),
                          Mode(m_Real.DesktopMode.Width, m_Real.DesktopMode.Height, D3DFMT_X8R8G8B8)});
        m_App->Displays().SetAdapterCount(1);
        m_App->Device().Caps() = m_Real.Caps;
        AddMonitor(0,
                   {0, 0, static_cast<LONG>(m_Real.DesktopMode.Width), static_cast<LONG>(m_Real.DesktopMode.Height)});
        // Monitor 0 shows the render window itself. Finish compares handles so that this window is
        // not destroyed twice.
        m_App->Displays().Monitor(0).hWnd = m_Window;
    }

    // Undoes Prepare and what a creation added. It may follow a Prepare at any point, whether a
    // device was made or not, and a second call returns at once because m_App is empty.
    void Finish()
    {
        if (!m_App)
            return;
        if (m_App->Device().GetDevice())
            m_App->Device().GetDevice()->Release();
        m_App->Device().SetDevice(nullptr);
        m_App->Device().ReleaseSwapChains();
        // A successful creation has put the application's device into the manager. That device is
        // now released, so the fixture's own goes back in for the tests that follow.
        CDeviceManager::Instance()->SetDevice(m_Device);
        // Creation leaves the global clock held; without this the next test would find it standing
        // still.
        GetGlobalTimer()->Resume();
        // These are the windows made for the other heads. The render window may appear in more
        // than one entry and is destroyed once, after the loop.
        for (DWORD i = 0; i < m_App->Displays().GetMonitorCount(); ++i)
            if (m_App->Displays().Monitor(i).hWnd && m_App->Displays().Monitor(i).hWnd != m_Window)
                DestroyWindow(m_App->Displays().Monitor(i).hWnd);
        DestroyWindow(m_Window);
        if (m_App->Device().GetD3D())
            m_App->Device().GetD3D()->Release();
        m_App->Device().SetD3D(nullptr);
        m_App.reset();
    }

    // The leading colons are needed: inside the class the plain name means this method, which
    // hides the function of the same name in the header.
    void FillAdapterEntry(UINT index, const MadeUpAdapter& adapter, const std::vector<ModeEntry>& modes)
    {
        ::FillAdapterEntry(*m_App, index, adapter, modes);
    }

    // Made-up monitors share the handle of the one real monitor; their adapter and rectangle tell
    // them apart.
    void AddMonitor(int adapter, RECT rect)
    {
        ::AddMonitor(*m_App, adapter, rect, MonitorFromWindow(m_Window, MONITOR_DEFAULTTOPRIMARY));
    }

    const ModeEntry& CurrentMode(UINT adapter)
    {
        const DeviceEntry& d = m_App->Displays().Adapter(adapter).Devices[0];
        return d.Modes[d.CurrentMode];
    }

    // A group of `heads` made-up adapters over the real one: adapter 0 is the
    // real desktop, the others 1024x768 each, one monitor per head.
    void MakeAdapterGroup(UINT heads) { MakeAdapterGroups({heads}); }

    // Groups of these sizes, one after the other (see AdapterGroups.h).
    void MakeAdapterGroups(const std::vector<UINT>& groups)
    {
        // The helper fills the application's tables and returns the matching adapters for the
        // Direct3D object. Both sides must describe the same groups, so they are set together
        // here.
        m_D3D->SetAdapters(::MakeAdapterGroups(*m_App, m_Real, MonitorFromWindow(m_Window, MONITOR_DEFAULTTOPRIMARY),
                                               groups));
    }

    // The cases of GroupDeviceTakesTheHeadsOfTheChosenAdaptersGroup.
    void CheckGroupCases();

    // Not an owning pointer: the reference is released through the application in Finish. A test
    // that takes the object out of the application has to put it back.
    Direct3DWrapper* m_D3D = nullptr;
    MadeUpAdapter m_Real;
    std::unique_ptr<CreationApp> m_App;
    HWND m_Window = nullptr;
};

// --- the fallback chain -------------------------------------------------------------

TEST_F(DeviceCreationTest, RefusedAttemptsWalkTheFallbackChain)
{
    const HRESULT refused = D3DERR_INVALIDCALL;
    struct Attempt
    {
        BOOL windowed;
        UINT width, height; // 0: the desktop's
        D3DFORMAT format;
        D3DSWAPEFFECT swapEffect;
        bool fpuPreserve;
    };
    struct Case
    {
        const char* name;
        BOOL windowedMode;
        std::vector<HRESULT> results; // past the list: forwarded to Wine
        std::vector<Attempt> attempts;
        Lines lines;
        // The result of the whole chain, which is that of its last attempt.
        HRESULT result;
    };
    // These are the steps of the chain. A full-screen start is followed by a window of the
    // desktop's size and then by 640x480 in 16 bits. A windowed start uses the client size and
    // goes straight to the small mode.
    const Attempt fullScreen = {FALSE, 0, 0, D3DFMT_X8R8G8B8, D3DSWAPEFFECT_DISCARD, true};
    const Attempt windowedDesktop = {TRUE, 0, 0, D3DFMT_X8R8G8B8, D3DSWAPEFFECT_DISCARD, true};
    const Attempt windowedClient = {TRUE, 256, 256, D3DFMT_X8R8G8B8, D3DSWAPEFFECT_DISCARD, true};
    // The last resort differs in more than size: it uses a copying swap and does not ask for the
    // preserved FPU state.
    const Attempt windowedSmall = {TRUE, 640, 480, D3DFMT_R5G6B5, D3DSWAPEFFECT_COPY, false};
    // The rows cover success at the second step, failure at every step, the shorter windowed
    // chain, and a lost device, which ends the chain at once because another mode would not bring
    // it back.
    const Case cases[] = {
        {"full screen refused, windowed accepted",
         FALSE,
         {refused},
         {fullScreen, windowedDesktop},
         {"ERROR: Failed to create device D3DERR_INVALIDCALL", "       Trying to create device in windowed mode"},
         D3D_OK},
        {"every attempt refused",
         FALSE,
         {refused, refused, D3DERR_OUTOFVIDEOMEMORY},
         {fullScreen, windowedDesktop, windowedSmall},
         {"ERROR: Failed to create device D3DERR_INVALIDCALL", "       Trying to create device in windowed mode",
          "ERROR: Failed to create device D3DERR_INVALIDCALL", "       Trying to create device in 640x480x16 mode",
          "Can't CreateDevice: D3DERR_OUTOFVIDEOMEMORY!"},
         D3DERR_OUTOFVIDEOMEMORY},
        {"windowed refused twice",
         TRUE,
         {D3DERR_NOTAVAILABLE, refused},
         {windowedClient, windowedSmall},
         {"ERROR: Failed to create device D3DERR_NOTAVAILABLE", "       Trying to create device in 640x480x16 mode",
          "Can't CreateDevice: D3DERR_INVALIDCALL!"},
         refused},
        {"lost device at once",
         FALSE,
         {D3DERR_DEVICELOST},
         {fullScreen},
         {"Can't CreateDevice: D3DERR_DEVICELOST!"},
         D3DERR_DEVICELOST},
        {"lost device at the windowed retry",
         FALSE,
         {refused, D3DERR_DEVICELOST},
         {fullScreen, windowedDesktop},
         {"ERROR: Failed to create device D3DERR_INVALIDCALL", "       Trying to create device in windowed mode",
          "Can't CreateDevice: D3DERR_DEVICELOST!"},
         D3DERR_DEVICELOST},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row needs an empty list of attempts and untouched tables, so the objects that SetUp
        // or the last row made are replaced.
        Finish();
        Prepare();
        m_App->Window().SetWindowed(c.windowedMode);
        m_D3D->SetCreateDeviceResults(c.results);
        LogCapture log;
        EXPECT_EQ(m_App->Initialize3DEnvironment(), c.result);
        // Besides the parameters, the log must tell the same story: one error and one "Trying"
        // line per step, then the final failure if there is one.
        EXPECT_EQ(Join(ChainLines(log.Text())), Join(c.lines));
        const std::vector<CreateDeviceAttempt>& made = m_D3D->Attempts();
        ASSERT_EQ(made.size(), c.attempts.size());
        for (size_t i = 0; i < made.size(); ++i)
        {
            SCOPED_TRACE("attempt " + std::to_string(i));
            const Attempt& want = c.attempts[i];
            // The list holds one block per head, so an ordinary device has a single one.
            const D3DPRESENT_PARAMETERS& p = made[i].PresentParameters.at(0);
            EXPECT_EQ(made[i].Adapter, 0u);
            EXPECT_EQ(made[i].DeviceType, D3DDEVTYPE_HAL);
            EXPECT_EQ(made[i].FocusWindow, m_Window);
            EXPECT_EQ(made[i].BehaviorFlags,
                      D3DCREATE_HARDWARE_VERTEXPROCESSING | (want.fpuPreserve ? D3DCREATE_FPU_PRESERVE : 0u));
            EXPECT_EQ(p.Windowed, want.windowed);
            // Zero stands for the desktop's size, which is known only when the test runs.
            EXPECT_EQ(p.BackBufferWidth, want.width ? want.width : m_Real.DesktopMode.Width);
            EXPECT_EQ(p.BackBufferHeight, want.height ? want.height : m_Real.DesktopMode.Height);
            EXPECT_EQ(p.BackBufferFormat, want.format);
            EXPECT_EQ(p.SwapEffect, want.swapEffect);
            EXPECT_EQ(p.hDeviceWindow, m_Window);
        }
        EXPECT_EQ(m_App->Device().GetDevice() != nullptr, SUCCEEDED(c.result));
        // The application's own parameters must end up describing the last attempt, whether it
        // succeeded or not.
        EXPECT_EQ(m_App->Device().PresentParams().Windowed, c.attempts.back().windowed);
    }
}

TEST_F(DeviceCreationTest, SmallModeFallbackSelectsThatModeInTheTable)
{
    m_App->Window().SetWindowed(TRUE);
    // Two refusals use up the whole windowed chain: first the client size, then the small mode.
    m_D3D->SetCreateDeviceResults({D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE});
    EXPECT_EQ(m_App->Initialize3DEnvironment(), D3DERR_NOTAVAILABLE);
    // Refused: the table keeps the mode it had.
    EXPECT_EQ(m_App->Displays().Adapter(0).Devices[0].CurrentMode, 1u);

    m_D3D->SetCreateDeviceResults({D3DERR_NOTAVAILABLE, S_OK});
    LogCapture log;
    const HRESULT hr = m_App->Initialize3DEnvironment();
    // The second attempt is passed on to the real Direct3D, which may not support a 16-bit window
    // on this desktop. These two codes mean just that and skip the test; another failure still
    // fails it.
    if (hr == D3DERR_NOTAVAILABLE || hr == D3DERR_INVALIDCALL)
        GTEST_SKIP() << "this Direct3D makes no 16-bit windowed device (" << GetD3DErrorName(hr) << ")";
    ASSERT_EQ(hr, D3D_OK) << log.Text();
    // Index 0 is the 640x480 mode from Prepare. The table follows the fallback once the device
    // exists, not when it is merely tried.
    EXPECT_EQ(m_App->Displays().Adapter(0).Devices[0].CurrentMode, 0u);
    EXPECT_EQ(m_App->Device().PresentParams().BackBufferFormat, D3DFMT_R5G6B5);
}

TEST_F(DeviceCreationTest, FirstAttemptCarriesTheChosenModeAndSettings)
{
    struct Case
    {
        const char* name;
        BOOL windowed;
        bool vsync, antialiasing, depth;
    };
    const Case cases[] = {
        {"full screen, vertical sync, antialiasing", FALSE, true, true, true},
        {"windowed, no vertical sync, no depth buffer", TRUE, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Finish();
        Prepare();
        m_App->Window().SetWindowed(c.windowed);
        m_App->m_bVSync = c.vsync;
        m_App->m_bAntialiasing = c.antialiasing;
        m_App->m_dwAntialiasingQuality = 1000;
        m_App->m_bUseDepthBuffer = c.depth;
        // Three refusals cover the longest chain, so no device is made in either row; the checks
        // look at the first attempt alone.
        m_D3D->SetCreateDeviceResults({E_FAIL, E_FAIL, E_FAIL});
        m_App->Initialize3DEnvironment();
        ASSERT_FALSE(m_D3D->Attempts().empty());
        const D3DPRESENT_PARAMETERS& p = m_D3D->Attempts()[0].PresentParameters.at(0);
        EXPECT_EQ(p.BackBufferCount, 1u);
        // Direct3D 9 allows multisampling with the discarding swap effect and no other, so the
        // antialiasing row depends on this value.
        EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
        EXPECT_EQ(p.PresentationInterval, c.vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE);
        EXPECT_EQ(p.EnableAutoDepthStencil, c.depth ? TRUE : FALSE);
        // The format comes from the table's mode and is filled in even where the depth buffer is
        // switched off.
        EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
        EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
        EXPECT_EQ(p.MultiSampleType, c.antialiasing ? D3DMULTISAMPLE_NONMASKABLE : D3DMULTISAMPLE_NONE);
        if (c.antialiasing)
        {
            // The quality asked for is capped by what the adapter offers.
            DWORD levels = 0;
            // Asks the real Direct3D for the number of quality levels. Valid qualities run from 0
            // to one less: with 4 levels the requested 1000 becomes 3. If no levels are reported,
            // the quality is 0.
            D3DTest::Direct3D()->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, m_Real.DesktopMode.Format, c.windowed,
                                                            D3DMULTISAMPLE_NONMASKABLE, &levels);
            EXPECT_EQ(p.MultiSampleQuality, levels ? levels - 1 : 0u);
        }
    }
}

TEST_F(DeviceCreationTest, PerformanceAnalysisAdapterIsUsedWithTheReferenceType)
{
    // A copy of the real adapter that differs in its description alone, so the description must be
    // what makes creation choose it.
    MadeUpAdapter perfHud = m_Real;
    std::snprintf(perfHud.Identifier.Description, sizeof perfHud.Identifier.Description, "NVIDIA PerfHUD");
    // The application's tables still hold one adapter; the second is visible through the Direct3D
    // object alone.
    m_D3D->SetAdapters({m_Real, perfHud});
    m_App->Window().SetWindowed(TRUE);
    m_D3D->SetCreateDeviceResults({E_FAIL, E_FAIL});
    EXPECT_EQ(m_App->Initialize3DEnvironment(), E_FAIL);
    const std::vector<CreateDeviceAttempt>& made = m_D3D->Attempts();
    ASSERT_EQ(made.size(), 2u);
    // Ordinal 1 and the reference type replace the chosen adapter 0 and its HAL type, while the
    // behaviour flags stay those of the chosen mode.
    EXPECT_EQ(made[0].Adapter, 1u);
    EXPECT_EQ(made[0].DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(made[0].BehaviorFlags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    // The small-mode attempt goes back to the chosen adapter and its own type.
    EXPECT_EQ(made[1].Adapter, 0u);
    EXPECT_EQ(made[1].DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(made[1].BehaviorFlags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
}

TEST_F(DeviceCreationTest, WithoutDirect3DNothingIsAttempted)
{
    // The wrapper stays alive through m_D3D, so its list of attempts can still be read while the
    // application has no Direct3D object.
    m_App->Device().SetD3D(nullptr);
    LogCapture log;
    EXPECT_EQ(m_App->Initialize3DEnvironment(), E_FAIL);
    EXPECT_EQ(m_App->Device().GetDevice(), nullptr);
    EXPECT_TRUE(m_D3D->Attempts().empty());
    EXPECT_TRUE(log.Contains("Can't CreateDevice")) << log.Text();
    // Put back so that Finish finds the object and releases it.
    m_App->Device().SetD3D(m_D3D);
}

// --- multi-head on a made-up group --------------------------------------------------

TEST_F(DeviceCreationTest, RefusedGroupDeviceFallsBackToOneDeviceWithSwapChains)
{
    MakeAdapterGroup(2);
    m_App->Window().SetWindowed(FALSE);
    m_App->m_bVSync = true;
    // Only the group attempt is refused; the next one reaches the real Direct3D, which can make an
    // ordinary windowed device.
    m_D3D->SetCreateDeviceResults({D3DERR_INVALIDCALL});
    LogCapture log;
    ASSERT_EQ(m_App->Initialize3DEnvironment(), D3D_OK) << log.Text();

    EXPECT_EQ(Join(ChainLines(log.Text())), "ERROR: Failed to create multihead device D3DERR_INVALIDCALL");
    const std::vector<CreateDeviceAttempt>& made = m_D3D->Attempts();
    ASSERT_EQ(made.size(), 2u);
    // The group attempt: one block per head, no vertical sync, no automatic
    // depth buffer, head 1 in its monitor's window with its own mode.
    EXPECT_EQ(made[0].BehaviorFlags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                        D3DCREATE_ADAPTERGROUP_DEVICE | D3DCREATE_FPU_PRESERVE));
    ASSERT_EQ(made[0].PresentParameters.size(), 2u);
    // Vertical sync was asked for, yet the group attempt must not carry it; the ordinary device
    // further down does.
    for (const D3DPRESENT_PARAMETERS& p : made[0].PresentParameters)
    {
        EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
        EXPECT_EQ(p.EnableAutoDepthStencil, FALSE);
        EXPECT_EQ(p.Windowed, FALSE);
    }
    EXPECT_EQ(made[0].PresentParameters[0].hDeviceWindow, m_Window);
    EXPECT_EQ(made[0].PresentParameters[0].BackBufferWidth, m_Real.DesktopMode.Width);
    // The test gave monitor 1 no window, so the application has to create it before the group
    // attempt, which needs one for each head.
    ASSERT_NE(m_App->Displays().Monitor(1).hWnd, nullptr);
    EXPECT_EQ(made[0].PresentParameters[1].hDeviceWindow, m_App->Displays().Monitor(1).hWnd);
    EXPECT_EQ(made[0].PresentParameters[1].BackBufferWidth, 1024u);
    EXPECT_EQ(made[0].PresentParameters[1].BackBufferHeight, 768u);
    EXPECT_EQ(made[0].FocusWindow, m_Window);
    // A mode is selected for head 1 alone, since the chosen adapter already has its own.
    // InitDeviceObjects appears once, although two devices were tried, because it runs after a
    // successful creation.
    EXPECT_EQ(Join(m_App->m_Events), "SelectDisplayMode 1 | InitDeviceObjects");

    // The ordinary windowed device on the chosen adapter.
    EXPECT_EQ(made[1].BehaviorFlags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    const D3DPRESENT_PARAMETERS& p = made[1].PresentParameters.at(0);
    // The start was full screen, but this step uses a window of the client size, not of the
    // desktop's size as the ordinary chain does.
    EXPECT_EQ(p.Windowed, TRUE);
    EXPECT_EQ(p.BackBufferWidth, 256u);
    EXPECT_EQ(p.BackBufferHeight, 256u);
    EXPECT_EQ(p.BackBufferFormat, m_Real.DesktopMode.Format);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);

    EXPECT_EQ(m_App->Window().IsWindowed(), TRUE);
    // Multi-head stays on although the group device was refused: the second head is served by an
    // additional swap chain of the single device.
    EXPECT_EQ(m_App->Displays().IsMultiHead(), TRUE);
    // The setting is switched off after creation, even though the device itself was made with the
    // interval ONE checked above.
    EXPECT_EQ(m_App->m_bVSync, false);
    EXPECT_EQ(m_App->Device().GetSwapChainCount(), 1);
    D3DPRESENT_PARAMETERS chain = {};
    // Index 0 in the application's list is the first additional chain, which belongs to head 1;
    // the device's own chain is not counted.
    ASSERT_NE(m_App->Device().GetSwapChain(0), nullptr);
    m_App->Device().GetSwapChain(0)->GetPresentParameters(&chain);
    EXPECT_EQ(chain.BackBufferWidth, 1024u);
    EXPECT_EQ(chain.hDeviceWindow, m_App->Displays().Monitor(1).hWnd);
}

TEST_F(DeviceCreationTest, RefusedGroupStepsEndInAnOrdinaryDevice)
{
    MakeAdapterGroup(2);
    m_App->Window().SetWindowed(FALSE);
    // Refuses the group device and the single device meant for several swap chains. The third
    // attempt, without multi-head, goes through to the real Direct3D.
    m_D3D->SetCreateDeviceResults({D3DERR_INVALIDCALL, D3DERR_NOTAVAILABLE});
    LogCapture log;
    ASSERT_EQ(m_App->Initialize3DEnvironment(), D3D_OK) << log.Text();
    EXPECT_EQ(Join(ChainLines(log.Text())),
              Join({"ERROR: Failed to create multihead device D3DERR_INVALIDCALL",
                    "ERROR: Failed to create device in multi head mode: D3DERR_NOTAVAILABLE",
                    "       Trying to create device when multi head mode is disabled"}));
    const std::vector<CreateDeviceAttempt>& made = m_D3D->Attempts();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2].BehaviorFlags & D3DCREATE_ADAPTERGROUP_DEVICE, 0u);
    // The way down ends in an ordinary windowed device with its automatic depth buffer, and both
    // the multi-head flag and the list of swap chains are cleared.
    EXPECT_EQ(made[2].PresentParameters.at(0).Windowed, TRUE);
    EXPECT_EQ(made[2].PresentParameters.at(0).EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(m_App->Displays().IsMultiHead(), FALSE);
    EXPECT_EQ(m_App->Device().GetSwapChainCount(), 0);
    // The active parameters must point back to the main block, since the blocks made for the heads
    // no longer describe the device.
    EXPECT_EQ(m_App->Device().GetActivePresentParams(), &m_App->Device().PresentParams());
}

// A head that has no monitor window or no table entry cannot be presented
// into: such a group is driven as one ordinary device. This also keeps groups
// larger than the tables from writing past them.
TEST_F(DeviceCreationTest, GroupWithAHeadOutsideTheTablesIsDrivenAsOneDevice)
{
    struct Case
    {
        const char* name;
        UINT heads;
        bool dropLastMonitor;
        const char* line;
    };
    // With two heads, dropping the last monitor leaves head 1 without one. With twelve, the tables
    // run out, and head 9 is the first that has nothing to present into, so the log names it.
    const Case cases[] = {
        {"head without a monitor", 2, true, "adapter 1 of the group"},
        {"more heads than monitor entries", 12, false, "adapter 9 of the group"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Finish();
        Prepare();
        MakeAdapterGroup(c.heads);
        if (c.dropLastMonitor)
            m_App->Displays().SetMonitorCount(m_App->Displays().GetMonitorCount() - 1);
        m_App->Window().SetWindowed(TRUE);
        LogCapture log;
        ASSERT_EQ(m_App->Initialize3DEnvironment(), D3D_OK) << log.Text();
        EXPECT_TRUE(log.Contains(c.line)) << log.Text();
        // One attempt without the group flag means that the group is turned down before a device
        // is asked for, not after a refusal.
        ASSERT_EQ(m_D3D->Attempts().size(), 1u);
        EXPECT_EQ(m_D3D->Attempts()[0].BehaviorFlags & D3DCREATE_ADAPTERGROUP_DEVICE, 0u);
        EXPECT_EQ(m_D3D->Attempts()[0].PresentParameters.at(0).EnableAutoDepthStencil, TRUE);
        EXPECT_EQ(m_App->Displays().IsMultiHead(), FALSE);
        EXPECT_EQ(m_App->Device().GetSwapChainCount(), 0);
        // No mode is selected for another head either, so the check comes before the first change
        // to the tables.
        EXPECT_EQ(Join(m_App->m_Events), "InitDeviceObjects");
    }
}

// A group device drives the chosen adapter's own group, its heads in the
// order of their places in it. An adapter that is not the master of a group
// of two or more starts on one screen, with one line saying so where there
// are other adapters; the only adapter of a machine says nothing.
TEST_F(DeviceCreationTest, GroupDeviceTakesTheHeadsOfTheChosenAdaptersGroup)
{
    // Creation ends the program (exit code 0) when the group's depth surface
    // cannot be made; the cases run in a child process, where such an ending
    // fails the test instead of quietly ending the run.
    EXPECT_EXIT(
        {
            CheckGroupCases();
            std::fprintf(stderr, HasFailure() ? "group cases failed\n" : "group cases passed\n");
            std::fflush(stderr);
            ExitProcess(7);
        },
        testing::ExitedWithCode(7), "group cases passed");
}

// Runs in the child process. A failed ASSERT leaves this function alone; the caller then sees
// HasFailure and prints the text that does not match, which makes the parent's test fail.
void DeviceCreationTest::CheckGroupCases()
{
    struct Case
    {
        const char* name;
        std::vector<UINT> groups; // sizes, one group after the other
        UINT chosen;
        std::vector<UINT> heads; // adapters by place in the group; empty: one screen
    };
    // Ordinals run on from group to group. In {2, 2} the second group's master is therefore
    // adapter 2, with adapter 3 as its other head; in {2, 1} adapter 2 is alone in its group, and
    // so starts on one screen.
    const Case cases[] = {
        {"one group of two, its master chosen", {2}, 0, {0, 1}},
        {"two groups, the second one's master chosen", {2, 2}, 2, {2, 3}},
        {"an adapter outside the group chosen", {2, 1}, 2, {}},
        {"a subordinate head chosen", {2}, 1, {}},
        {"one adapter alone: nothing to say", {1}, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Finish();
        Prepare();
        MakeAdapterGroups(c.groups);
        m_App->Displays().SetChosenAdapter(c.chosen);
        m_App->Window().SetWindowed(TRUE);
        // Vertical sync and the depth buffer are asked for in every row, so a difference in the
        // recorded parameters comes from the group and not from the settings.
        m_App->m_bVSync = true;
        m_App->m_bUseDepthBuffer = TRUE;
        // The render window covers the chosen adapter's monitor.
        int chosenMonitor = -1;
        // Stops at the first monitor that belongs to the chosen adapter; the loop condition ends
        // it as soon as one is found.
        for (DWORD i = 0; i < m_App->Displays().GetMonitorCount() && chosenMonitor < 0; ++i)
            if (m_App->Displays().Monitor(i).Adapter == static_cast<int>(c.chosen))
                chosenMonitor = static_cast<int>(i);
        ASSERT_GE(chosenMonitor, 0);
        // Stands in for a render window created on that monitor. Monitor 0 keeps the same handle
        // from Prepare, which Finish allows for.
        m_App->Displays().Monitor(chosenMonitor).hWnd = m_Window;
        const RECT monitor = m_App->Displays().Monitor(chosenMonitor).Rect;

        LogCapture log;
        ASSERT_EQ(m_App->Initialize3DEnvironment(), D3D_OK) << log.Text();
        const bool group = !c.heads.empty();
        UINT adapters = 0;
        for (UINT size : c.groups)
            adapters += size;
        const bool severalAdapters = adapters > 1;
        // The notice is expected once where there are several adapters and the chosen one leads no
        // group: for {2, 1} with adapter 2 chosen, but not for {1}.
        EXPECT_EQ(log.Count("does not lead an adapter group of two or more: multi head mode disabled\n"),
                  group || !severalAdapters ? 0u : 1u)
            << log.Text();
        ASSERT_EQ(m_D3D->Attempts().size(), 1u);
        const CreateDeviceAttempt& made = m_D3D->Attempts()[0];
        EXPECT_EQ(made.Adapter, c.chosen);
        EXPECT_EQ((made.BehaviorFlags & D3DCREATE_ADAPTERGROUP_DEVICE) != 0, group);
        EXPECT_EQ(m_App->Displays().IsMultiHead(), group ? TRUE : FALSE);
        ASSERT_EQ(made.PresentParameters.size(), group ? c.heads.size() : 1u);
        EXPECT_EQ(made.PresentParameters[0].hDeviceWindow, m_Window);
        // The first head takes the render window's client size even in a group; the others take
        // the size of their own mode.
        EXPECT_EQ(made.PresentParameters[0].BackBufferWidth, 256u);
        EXPECT_EQ(made.PresentParameters[0].EnableAutoDepthStencil, group ? FALSE : TRUE);
        EXPECT_EQ(made.PresentParameters[0].PresentationInterval,
                  group ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE);
        EXPECT_EQ(made.FocusWindow, m_Window);

        std::string events;
        // Starts at 1 because place 0 is the render window checked above. With an empty list the
        // body does not run, and InitDeviceObjects is then the single expected event.
        for (size_t place = 1; place < c.heads.size(); ++place)
        {
            SCOPED_TRACE("place " + std::to_string(place));
            const D3DPRESENT_PARAMETERS& p = made.PresentParameters[place];
            ASSERT_NE(p.hDeviceWindow, nullptr);
            // The adapter's ordinal serves as monitor index here, because MakeAdapterGroups adds
            // the monitors in the order of the adapters.
            EXPECT_EQ(p.hDeviceWindow, m_App->Displays().Monitor(c.heads[place]).hWnd) << "another head's window";
            EXPECT_EQ(p.BackBufferWidth, 1024u);
            EXPECT_EQ(p.BackBufferHeight, 768u);
            events += "SelectDisplayMode " + std::to_string(c.heads[place]) + " | ";
        }
        EXPECT_EQ(Join(m_App->m_Events), events + "InitDeviceObjects");

        // The group device's own depth buffer, of the chosen monitor's size.
        IDirect3DSurface9* depth = nullptr;
        // The call adds a reference, which is released as soon as the description is read; left
        // open, it would keep the device from being freed in Finish.
        ASSERT_EQ(m_App->Device().GetDevice()->GetDepthStencilSurface(&depth), D3D_OK);
        D3DSURFACE_DESC desc = {};
        depth->GetDesc(&desc);
        depth->Release();
        if (group)
        {
            // Measured against the monitor rather than the 256x256 window: for adapter 2 the
            // rectangle runs from 2560 to 3584, so the surface must be 1024 wide and 768 high.
            EXPECT_EQ(desc.Width, static_cast<UINT>(monitor.right - monitor.left));
            EXPECT_EQ(desc.Height, static_cast<UINT>(monitor.bottom - monitor.top));
        }
        else
            EXPECT_EQ(desc.Width, 256u);
    }
}

// --- after creation ---------------------------------------------------------------------

TEST_F(DeviceCreationTest, CreatedDeviceIsHandedOnWithTheClockHeldAtZero)
{
    m_App->Window().SetWindowed(TRUE);
    // A time other than 0 beforehand, so that the zero read after creation proves a reset.
    GetGlobalTimer()->SetTime(50.0f);
    LogCapture log;
    ASSERT_EQ(m_App->Initialize3DEnvironment(), D3D_OK) << log.Text();
    IDirect3DDevice9* device = m_App->Device().GetDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(CDeviceManager::Instance()->GetDevice(), device);
    EXPECT_EQ(m_App->m_bRenderingActive, 1);
    EXPECT_EQ(m_App->Device().BackBufferDesc().Width, 256u);
    EXPECT_EQ(m_App->Device().BackBufferDesc().Height, 256u);
    // The scale is relative to a 1024x768 picture: 256 / 1024 is 0.25 across, and 256 / 768 is
    // about 0.33 down.
    EXPECT_FLOAT_EQ(m_App->m_fScreenScaleX, 0.25f);
    EXPECT_FLOAT_EQ(m_App->m_fScreenScaleY, 256.0f / 768.0f);
    // The stored flags are those of the table's mode; the FPU flag is added to the creation call
    // but not kept here.
    EXPECT_EQ(m_App->Device().GetBehaviorFlags(), static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(m_App->Device().GetActivePresentParams(), &m_App->Device().PresentParams());
    EXPECT_EQ(log.Count("Available texture memory: "), 2u);
    EXPECT_EQ(GetGlobalTimer()->GetTime(), 0.0);
    // An update would normally move the clock on, so the zero after it shows that the clock is
    // held and not merely just reset.
    GetGlobalTimer()->Update();
    EXPECT_EQ(GetGlobalTimer()->GetTime(), 0.0) << "the clock runs before the first frame";
    EXPECT_EQ(Join(m_App->m_Events), "InitDeviceObjects");
}

TEST_F(DeviceCreationTest, DeviceKindNamesTypeProcessingAndAdapter)
{
    struct Case
    {
        DWORD behavior;
        const char* kind;
    };
    const Case cases[] = {
        {D3DCREATE_HARDWARE_VERTEXPROCESSING, "HAL (hw vp): "},
        {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, "HAL (pure hw vp): "},
        {D3DCREATE_MIXED_VERTEXPROCESSING, "HAL (mixed vp): "},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING, "HAL (sw vp): "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        Finish();
        Prepare();
        m_App->Window().SetWindowed(TRUE);
        DeviceEntry& d = m_App->Displays().Adapter(0).Devices[0];
        // Creation reads the vertex processing from the current mode of the table, so changing it
        // there is enough to get each kind of device.
        d.Modes[d.CurrentMode].BehaviorFlags = c.behavior;
        LogCapture log;
        ASSERT_EQ(m_App->Initialize3DEnvironment(), D3D_OK) << log.Text();
        // The adapter's description differs between test machines and is therefore taken from the
        // real adapter.
        const std::string expected = std::string(c.kind) + m_Real.Identifier.Description;
        EXPECT_EQ(std::string(m_App->Device().GetDeviceStats()), expected);
        EXPECT_TRUE(log.Contains("Using device: " + expected + "\n")) << log.Text();
    }
}

TEST_F(DeviceCreationTest, FailedDeviceObjectsReleaseEverythingAndReturnTheirResult)
{
    m_App->Window().SetWindowed(TRUE);
    // A code other than the general E_FAIL, so the check shows that this very result is passed on.
    m_App->m_InitResult = E_OUTOFMEMORY;
    LogCapture log;
    EXPECT_EQ(m_App->Initialize3DEnvironment(), E_OUTOFMEMORY);
    EXPECT_TRUE(log.Contains("Error: InitDeviceObjects FAILED!\n"));
    // The order counts: the objects bound to the device are released before the resources are
    // deleted.
    EXPECT_EQ(Join(m_App->m_Events), "InitDeviceObjects | ReleaseDeviceObjects | DeleteResources");
    EXPECT_EQ(m_App->Device().GetDevice(), nullptr);
    EXPECT_EQ(m_App->m_bRenderingActive, 0);
}

// The wallpaper output cannot be set up here; that ends the program after
// its message, so it runs in a child process.
TEST_F(DeviceCreationTest, FailedWallpaperOutputEndsTheProgramAfterItsMessage)
{
    // If creation returned instead of ending the program, the child would exit with 7 and the
    // expected code 0 would not match. The first half of the pattern is the box's caption, the
    // second its text.
    EXPECT_EXIT(
        {
            SetMessageBoxFunction(
                [](HWND, const char* text, const char* caption, UINT)
                {
                    std::fprintf(stderr, "box: %s / %s\n", caption, text);
                    // The process ends soon after the box, so the text is pushed out at once for
                    // the parent to match.
                    std::fflush(stderr);
                    return IDOK;
                });
            m_App->Window().SetWindowed(TRUE);
            m_App->m_bWallpaperMode = true;
            m_App->Desktop().SetChildWindow(false);
            m_App->Initialize3DEnvironment();
            ExitProcess(7);
        },
        testing::ExitedWithCode(0), "box: Error / Failed to setup wallpaper");
}

// --- the copy to the other monitors --------------------------------------------------------

namespace
{
// Records the source rectangle and filter of every StretchRect.
class CopyRecorder : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* target,
                                          const RECT* targetRect, D3DTEXTUREFILTERTYPE filter) override
    {
        // A null rectangle means the whole surface and is noted as four times -1, which none of
        // the expected crops equals.
        m_Rects.push_back(sourceRect ? *sourceRect : RECT{-1, -1, -1, -1});
        m_WholeTarget.push_back(targetRect == nullptr);
        m_Filters.push_back(filter);
        // The call is passed on, so the picture is really copied and its pixels can be read
        // afterwards.
        return RecordingDevice::StretchRect(source, sourceRect, target, targetRect, filter);
    }
    std::vector<RECT> m_Rects;
    std::vector<bool> m_WholeTarget;
    std::vector<D3DTEXTUREFILTERTYPE> m_Filters;
};

D3DCOLOR ReadSurfacePixel(IDirect3DDevice9* device, IDirect3DSurface9* surface, UINT x, UINT y)
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the same size and format as its target;
    // a back buffer cannot simply be locked unless it was created for that.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)))
        return 0;
    D3DCOLOR c = 0;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(device->GetRenderTargetData(surface, copy)) && SUCCEEDED(copy->LockRect(&lr, nullptr, 0)))
    {
        // Rows lie Pitch bytes apart, which may be more than the width times 4. The pixels must
        // have 32 bits, and the unused top byte is set to 0xFF so that it cannot spoil a
        // comparison.
        c = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x] | 0xFF000000;
        copy->UnlockRect();
    }
    copy->Release();
    return c;
}

std::string RectText(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}
} // namespace

// The other monitor gets the centred part of the main picture that has its
// own aspect, stretched over all of it: no black bars, the rest cropped.
TEST_F(DeviceCreationTest, CopyToOtherMonitorsCropsTheCentreWithTheTargetsAspect)
{
    struct Case
    {
        UINT sw, sh, tw, th;
        RECT crop;
        DWORD filterCaps;
        D3DTEXTUREFILTERTYPE filter;
    };
    // For 1920x1080 onto 1280x1024 the full height is kept and the width becomes 1080 x 1280 /
    // 1024 = 1350, starting at (1920 - 1350) / 2 = 285. The other way round the height is 1280 x
    // 1080 / 1920 = 720, starting at 152. Equal aspects use the whole picture. Linear filtering
    // follows from either linear capability; without one the copy uses point filtering.
    const Case cases[] = {
        {1920, 1080, 1280, 1024, {285, 0, 1635, 1080}, D3DPTFILTERCAPS_MINFLINEAR, D3DTEXF_LINEAR},
        {1280, 1024, 1920, 1080, {0, 152, 1280, 872}, D3DPTFILTERCAPS_MAGFLINEAR, D3DTEXF_LINEAR},
        {1280, 1024, 640, 512, {0, 0, 1280, 1024}, 0, D3DTEXF_POINT},
        {1024, 768, 800, 600, {0, 0, 1024, 768}, D3DPTFILTERCAPS_MINFPOINT, D3DTEXF_POINT},
    };
    m_D3D->SetAdapters({m_Real, m_Real});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " onto " + std::to_string(c.tw) + "x" +
                     std::to_string(c.th));
        HWND other = MakeWindow(64, 64);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferWidth = c.sw;
        pp.BackBufferHeight = c.sh;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.hDeviceWindow = m_Window;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        IDirect3DDevice9* device = nullptr;
        // Made on the Direct3D object directly, since the sizes of both pictures are the test's
        // own and the application's creation path plays no part.
        ASSERT_EQ(D3DTest::Direct3D()->CreateDevice(0, D3DDEVTYPE_HAL, m_Window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                    &pp, &device),
                  D3D_OK);
        D3DPRESENT_PARAMETERS otherPP = pp;
        otherPP.BackBufferWidth = c.tw;
        otherPP.BackBufferHeight = c.th;
        otherPP.hDeviceWindow = other;
        // The copy presents the target at once; a copying swap keeps its back
        // buffer readable afterwards.
        otherPP.SwapEffect = D3DSWAPEFFECT_COPY;
        IDirect3DSwapChain9* chain = nullptr;
        ASSERT_EQ(device->CreateAdditionalSwapChain(&otherPP, &chain), D3D_OK);

        // Red everywhere but the expected crop, which is green.
        IDirect3DSurface9* source = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &source);
        device->ColorFill(source, nullptr, 0xFFFF0000);
        // The fill marks the crop, so red pixels in the target would mean that too much of the
        // source was copied.
        device->ColorFill(source, &c.crop, 0xFF00FF00);

        CopyRecorder recorder(device);
        // The recorder lives on the stack. It has to be taken out again at the end of the row,
        // before it is destroyed and before Finish would release it.
        m_App->Device().SetDevice(&recorder);
        m_App->Device().AddSwapChain(chain);
        m_App->Device().Caps().StretchRectFilterCaps = c.filterCaps;
        // With one adapter in the group, the copy goes through the application's own list of swap
        // chains; the test after this one takes the group's route.
        m_App->Device().Caps().NumberOfAdaptersInGroup = 1;
        LogCapture log;
        EXPECT_EQ(m_App->CopyToOtherMonitors(), D3D_OK) << log.Text();
        ASSERT_EQ(recorder.m_Rects.size(), 1u);
        EXPECT_EQ(RectText(recorder.m_Rects[0]), RectText(c.crop));
        EXPECT_TRUE(recorder.m_WholeTarget[0]);
        EXPECT_EQ(recorder.m_Filters[0], c.filter);

        IDirect3DSurface9* target = nullptr;
        chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
        // Keeps the probes away from the outermost pixels, where linear filtering may mix in some
        // red from outside the crop.
        const UINT inset = 4;
        // The middle of each edge is probed: left and right show a crop that is too wide, top and
        // bottom one that is too high.
        const POINT probes[] = {{static_cast<LONG>(inset), static_cast<LONG>(c.th / 2)},
                                {static_cast<LONG>(c.tw - 1 - inset), static_cast<LONG>(c.th / 2)},
                                {static_cast<LONG>(c.tw / 2), static_cast<LONG>(inset)},
                                {static_cast<LONG>(c.tw / 2), static_cast<LONG>(c.th - 1 - inset)}};
        for (const POINT& p : probes)
        {
            const D3DCOLOR seen = ReadSurfacePixel(device, target, static_cast<UINT>(p.x), static_cast<UINT>(p.y));
            EXPECT_TRUE(D3DTest::ColorsNear(seen, 0xFF00FF00, 8))
                << "at " << p.x << ", " << p.y << ": " << D3DTest::ColorText(seen);
        }
        target->Release();
        source->Release();
        m_App->Device().SetDevice(nullptr);
        // The list is forgotten rather than released, because the test releases the chain itself
        // on the next line.
        m_App->Device().ForgetSwapChains();
        chain->Release();
        device->Release();
        DestroyWindow(other);
    }
}

// A group device numbers its swap chains by the heads' places in the group,
// whichever adapter leads it: the main picture is chain 0.
TEST_F(DeviceCreationTest, CopyToAHeadWithoutSwapChainIsLoggedAndSkipped)
{
    // With adapter 2 chosen, head 1 must still be asked for as chain 1; numbering by adapter
    // ordinal would give another index.
    for (UINT chosen : {0u, 2u})
    {
        SCOPED_TRACE("chosen adapter " + std::to_string(chosen));
        // The fixture's device is an ordinary one with a single swap chain, so chain 0 is found
        // and the request for chain 1 fails as the test needs.
        CopyRecorder recorder(m_Device);
        m_App->Device().SetDevice(&recorder);
        m_App->Displays().SetChosenAdapter(chosen);
        m_App->Device().ForgetSwapChains();
        // Two heads in the group make the copy ask the device for its chains instead of using the
        // application's list, which was emptied above.
        m_App->Device().Caps().NumberOfAdaptersInGroup = 2;
        LogCapture log;
        m_App->CopyToOtherMonitors();
        EXPECT_TRUE(log.Contains("m_pd3dDevice->GetSwapChain FAILED: \n")) << log.Text();
        // The missing chain must end the work for that head: nothing is stretched, not even into a
        // wrong target.
        EXPECT_TRUE(recorder.m_Rects.empty());
        const std::vector<RecordedCall> chains = recorder.CallsOf("GetSwapChain");
        ASSERT_EQ(chains.size(), 2u); // the main chain, then head 1's
        EXPECT_EQ(chains[0].args, std::vector<DWORD>{0});
        EXPECT_EQ(chains[1].args, std::vector<DWORD>{1});
        // Taken out before the recorder goes out of scope, so that neither the next round nor
        // Finish meets a dangling pointer.
        m_App->Device().SetDevice(nullptr);
    }
}
