// End to end: a screensaver on the framework loads a small scene behind the
// loading screen, fades from the loading screen's last frame into its first
// frames and closes on a key press; in testing mode a shot taken after F1
// shows the help lines over the scene. Keys are pressed through the system's
// keyboard input, so they reach the window as a user's would. Start-up may end
// the whole process, so each run happens in a child process working in a
// scratch folder, which the parent then looks into.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/D3DApplication/ScreenMessages.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Log.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/ChildFindings.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"
#include "support/TestPaths.h"

namespace
{
const char* const kPack = "EndToEnd.sss";
const D3DCOLOR kBackground = D3DCOLOR_XRGB(20, 30, 60);
const D3DCOLOR kHelpColor = D3DCOLOR_XRGB(255, 255, 0); // from the logo colour values
// Frames drawn before the normal run presses its closing key.
const int kFrames = 8;
// Frames after that key within which the run must have closed.
const int kCloseFrames = 200;

// --- The scene ---------------------------------------------------------------------------

// A red square of edge 2 facing a camera 5 units away, lit by the ambient
// light alone: it fills the middle of the picture.
void WritePack(const std::string& folder)
{
    using namespace ScenePack;
    CScenePackWriter w;
    const ColorValue red = {1, 0, 0, 1}, black = {0, 0, 0, 1};
    w.AddMaterial("Red", red, red, black, black, 0.0f, true);
    // The square's plane turned to face -y, where the camera is.
    ScenePack::GeomObject& square = w.AddGeomObject("Square", "", {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1});
    CVertexWriter quad(kFvfXyz | kFvfNormal | (1 << kFvfTexCountShift));
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners)
        quad.Float3(c[0], c[1], 0).Float3(0, 0, 1).Float2(c[0] > 0 ? 1.0f : 0.0f, c[1] > 0 ? 1.0f : 0.0f);
    w.AddMesh(w.AddMeshFrame(square, 0), "Red", quad, {0, 1, 2, 0, 2, 3});
    w.SetAmbient({1, 1, 1, 1}, {});
    // At (0, -5, 0) looking along +y with z up; a vertical field of 0.8 rad.
    const float y = 1.0f / std::tan(0.4f), aspect = 1.25f, zNear = 0.5f, zFar = 100.0f, q = zFar / (zFar - zNear);
    w.AddCamera("Camera", "", {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -5, 0, 1},
                {y / aspect, 0, 0, 0, 0, y, 0, 0, 0, 0, q, 1, 0, 0, -zNear * q, 0});
    ASSERT_TRUE(w.WriteFile(folder + "\\" + kPack));
}

// --- The screensaver ------------------------------------------------------------------------

// One press and release of a key through the keyboard input of the window in
// front, which must be ours.
bool PressKey(HWND window, WORD key)
{
    SetForegroundWindow(window);
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = key;
    inputs[1] = inputs[0];
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, inputs, sizeof(INPUT)) == 2;
}

// One pixel of a render target of the screensaver's own device.
D3DCOLOR ReadPixel(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT x, UINT y)
{
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(target->GetDesc(&desc)) || FAILED(device->CreateOffscreenPlainSurface(
                                              desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
        return 0x12345678;
    D3DCOLOR result = 0x12345678;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch;
        if (desc.Format == D3DFMT_R5G6B5)
        {
            // The display mode a start-up without settings picks here.
            const WORD p = reinterpret_cast<const WORD*>(row)[x];
            result = D3DCOLOR_XRGB(((p >> 11) & 31) * 255 / 31, ((p >> 5) & 63) * 255 / 63, (p & 31) * 255 / 31);
        }
        else
        {
            result = reinterpret_cast<const DWORD*>(row)[x];
            if (desc.Format == D3DFMT_X8R8G8B8)
                result |= 0xFF000000;
        }
        copy->UnlockRect();
    }
    copy->Release();
    return result;
}

// The device as the screensaver uses it: counts presents and keeps, for each
// present after loading, two pixels of the picture about to be shown (the
// middle and a corner). Before a screenshot, which reads the screen, it waits
// until the screen shows the scene's background.
class FrameDevice : public RecordingDevice
{
public:
    FrameDevice(IDirect3DDevice9* device, HWND window) : RecordingDevice(device), m_Window(window) {}

    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* target, HWND window,
                                      const RGNDATA* dirty) override
    {
        ++m_Presents;
        if (m_Watch)
        {
            IDirect3DSurface9* back = nullptr;
            if (SUCCEEDED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
            {
                D3DSURFACE_DESC desc;
                back->GetDesc(&desc);
                m_Middle.push_back(ReadPixel(Real(), back, desc.Width / 2, desc.Height / 2));
                m_Corner.push_back(ReadPixel(Real(), back, desc.Width - 8, desc.Height - 8));
                back->Release();
            }
        }
        return RecordingDevice::Present(source, target, window, dirty);
    }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override
    {
        WaitForScreen();
        return RecordingDevice::CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
    }

    int m_Presents = 0;
    bool m_Watch = false;
    std::vector<D3DCOLOR> m_Middle;
    std::vector<D3DCOLOR> m_Corner;

private:
    void WaitForScreen()
    {
        RECT client;
        GetClientRect(m_Window, &client);
        POINT probe = {client.right - 8, client.bottom - 8};
        ClientToScreen(m_Window, &probe);
        const COLORREF expected = RGB((kBackground >> 16) & 0xFF, (kBackground >> 8) & 0xFF, kBackground & 0xFF);
        HDC screen = GetDC(nullptr);
        for (int i = 0; i < 2000 && GetPixel(screen, probe.x, probe.y) != expected; ++i)
            Sleep(10);
        ReleaseDC(nullptr, screen);
    }

    HWND m_Window;
};

class EndToEndSaver : public CScreensaverApp
{
public:
    explicit EndToEndSaver(const std::string& commandLine) : CScreensaverApp(commandLine)
    {
        m_strShortName = "ScrE";
        m_strScreensaverTitle = "ScrE 3D Screensaver";
        m_strProductId = "scre";
    }

    // The device objects a start-up brings up around the scene loading, in
    // short: the state cache, the font, the capture target, the hot keys,
    // the scene behind the loading screen and its last frame.
    HRESULT InitDeviceObjects() override
    {
        // The screenshot reads the screen: no other window may cover ours.
        SetWindowPos(m_hRenderWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        m_Device.reset(new FrameDevice(m_pd3dDevice, m_hRenderWnd));
        m_pd3dDevice = m_Device.get();
        CDeviceManager::Instance()->SetDevice(m_pd3dDevice);
        SelectFont();
        m_pSplash = new CRenderToTexture();
        m_pSplash->Init(m_pd3dDevice, false);
        // Registered as the framework does: the key's own code is the parameter.
        for (const auto& line : kHelpLines)
            AddHotKey(
                line.key, 0, WM_KEYDOWN, line.name, line.help, [this](void* parameter) { return OnHotKey(parameter); },
                line.key);
        *m_TuningControl.GetValuePtr("LogoColorR") = 255.0f;
        *m_TuningControl.GetValuePtr("LogoColorG") = 255.0f;
        *m_TuningControl.GetValuePtr("LogoColorB") = 0.0f;

        const HRESULT hr = LoadScene();
        m_LoadingPresents = m_Device->m_Presents;
        m_LoadedIndex = m_uLoadingIndex;
        DrawLoadingScreen(100000);
        m_LastFramePixel = SplashPixel();
        m_fFadeLevel = 0.0f;
        m_Device->m_Watch = true;
        return hr;
    }
    HRESULT LoadScene() override
    {
        m_pMainScene = new Scene(m_pd3dDevice);
        m_uLoadingTotal = m_pMainScene->ParseSceneFile(kPack);
        m_pMainScene->Load(kPack, this);
        return 0;
    }
    void OnLoadingProgress(uint32_t index, uint32_t total) override
    {
        ++m_Steps;
        CScreensaverApp::OnLoadingProgress(index, total);
    }

    // The fade from the loading screen's last frame takes four frames; once
    // the first frame is drawn, F1 calls up the help.
    HRESULT UpdateFrame() override
    {
        m_fFadeLevel = std::min(1.0f, m_fFadeLevel + 0.25f);
        if (m_bFrameDrawn && !m_HelpKeyPressed)
        {
            m_HelpKeyPressed = true;
            m_KeysDelivered += PressKey(m_hRenderWnd, VK_F1);
        }
        return 0;
    }
    void ShowHotKeyHelp() override
    {
        ++m_HelpShown;
        CScreensaverApp::ShowHotKeyHelp();
    }
    // The frame: background, scene, on-screen messages.
    HRESULT Render() override
    {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        m_pd3dDevice->BeginScene();
        m_pMainScene->Render();
        m_CachedText.Clear();
        CScreenMessages::Instance()->Draw(m_CachedText);
        m_CachedText.Render();
        m_pd3dDevice->EndScene();
        m_bFrameDrawn = true;
        return 0;
    }
    void OnIdle() override
    {
        CScreensaverApp::OnIdle();
        if (!m_CloseKeyPressed && m_nFrameCount >= kFrames)
        {
            m_CloseKeyPressed = true;
            m_CloseKeyFrame = m_nFrameCount;
            m_KeysDelivered += PressKey(m_hRenderWnd, VK_SPACE);
        }
        else if (m_CloseKeyPressed && !m_ClosedByTest && m_nFrameCount > m_CloseKeyFrame + kCloseFrames)
        {
            // The key did not close the run: end it, and the checks say so.
            m_ClosedByTest = true;
            PostMessageA(m_hRenderWnd, WM_CLOSE, 0, 0);
        }
    }
    HRESULT RenderScene() override { return 0; }
    void ReleaseProductResources() override {}

    // The filled bar of the loading screen's last frame, in the capture target.
    D3DCOLOR SplashPixel()
    {
        IDirect3DSurface9* surface = nullptr;
        if (!m_pSplash->GetTexture() || FAILED(m_pSplash->GetTexture()->GetSurfaceLevel(0, &surface)))
            return 0x12345678;
        RECT window = {};
        GetWindowRect(m_hRenderWnd, &window);
        const float sx = static_cast<float>(window.right - window.left) / 800.0f;
        const float sy = static_cast<float>(window.bottom - window.top) / 600.0f;
        const D3DCOLOR c =
            ReadPixel(m_Device->Real(), surface, static_cast<UINT>(400.0f * sx), static_cast<UINT>(499.0f * sy) + 1);
        surface->Release();
        return c;
    }

    struct HelpLine
    {
        int key;
        const char* name;
        const char* help;
    };
    static constexpr HelpLine kHelpLines[3] = {
        {VK_F1, "F1", "Help"}, {'S', "S", "Settings"}, {'M', "M", "Music on and off"}};
    std::unique_ptr<FrameDevice> m_Device;
    int m_Steps = 0;
    int m_LoadingPresents = 0;
    uint32_t m_LoadedIndex = 0;
    D3DCOLOR m_LastFramePixel = 0;
    bool m_HelpKeyPressed = false;
    bool m_CloseKeyPressed = false;
    bool m_ClosedByTest = false;
    int m_CloseKeyFrame = 0;
    int m_KeysDelivered = 0;
    int m_HelpShown = 0;
};
constexpr EndToEndSaver::HelpLine EndToEndSaver::kHelpLines[3];

// A scratch folder made by this process and handed down in the environment:
// the child process of a death test runs the test body again and must work
// in its parent's folder, where the parent then looks.
std::string RunFolder(const std::string& name)
{
    const std::string variable = "SCREENSAVER_E2E_FOLDER_" + name;
    char inherited[MAX_PATH] = {};
    if (GetEnvironmentVariableA(variable.c_str(), inherited, sizeof inherited))
        return inherited;
    const std::string folder = TestPaths::Scratch(name);
    SetEnvironmentVariableA(variable.c_str(), folder.c_str());
    return folder;
}

// The screensaver-running flag that start-up sets outlives the process and
// would be seen by every later test program; the child keeps it to itself.
BOOL WINAPI KeepScreensaverFlag(UINT action, UINT param, PVOID value, UINT winIni)
{
    if (action == SPI_SETSCREENSAVERRUNNING)
        return TRUE;
    return SystemParametersInfoA(action, param, value, winIni);
}

// A saved screenshot, read back through D3DX.
class Picture
{
public:
    explicit Picture(const std::string& file)
    {
        std::string error;
        IDirect3DDevice9* device = D3DTest::Device(&error);
        if (!device)
        {
            ADD_FAILURE() << error;
            return;
        }
        D3DXIMAGE_INFO info;
        if (FAILED(D3DXGetImageInfoFromFileA(file.c_str(), &info)) ||
            FAILED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                       &m_Surface, nullptr)) ||
            FAILED(D3DXLoadSurfaceFromFileA(m_Surface, nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                            nullptr)) ||
            FAILED(m_Surface->LockRect(&m_Bits, nullptr, D3DLOCK_READONLY)))
        {
            ADD_FAILURE() << "cannot read " << file;
            return;
        }
        m_Width = info.Width;
        m_Height = info.Height;
    }
    ~Picture()
    {
        if (m_Surface)
        {
            m_Surface->UnlockRect();
            m_Surface->Release();
        }
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool Ok() const { return m_Width > 0; }
    // Pixels of the rectangle within the tolerance of the colour.
    int Count(const RECT& r, D3DCOLOR color, int tolerance) const
    {
        int n = 0;
        for (LONG y = std::max(0L, r.top); y < std::min(static_cast<LONG>(m_Height), r.bottom); ++y)
            for (LONG x = std::max(0L, r.left); x < std::min(static_cast<LONG>(m_Width), r.right); ++x)
                n += D3DTest::ColorsNear(At(x, y), color, tolerance);
        return n;
    }
    D3DCOLOR At(LONG x, LONG y) const
    {
        return reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(m_Bits.pBits) + y * m_Bits.Pitch)[x];
    }

private:
    IDirect3DSurface9* m_Surface = nullptr;
    D3DLOCKED_RECT m_Bits = {};
    UINT m_Width = 0;
    UINT m_Height = 0;
};

std::string Hex(D3DCOLOR c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(c));
    return text;
}

// In the child: the screensaver over the pack in the folder, started and run
// to its end. Checks what loading left behind before the run.
void RunScreensaver(const std::string& folder, const std::string& commandLine, Findings& findings,
                    std::unique_ptr<EndToEndSaver>& app, LogCapture& log)
{
    SetCurrentDirectoryA(folder.c_str());
    Storage::CDiskStorage* disk = new Storage::CDiskStorage();
    Storage::GetMainStorage()->AddStorage(disk, true);
    PowerCalls calls = SetPowerCalls(nullptr);
    calls.systemParametersInfo = KeepScreensaverFlag;
    SetPowerCalls(&calls);

    app.reset(new EndToEndSaver("\"C:\\ScrE.scr\" " + commandLine));
    if (FAILED(app->Create(GetModuleHandleA(nullptr))))
    {
        std::fprintf(stderr, "Create failed: %s\n", log.Text().c_str());
        ExitProcess(2);
    }
    findings.Check(!log.Contains("FAILED to load") && !log.Contains("FAILED to parse"),
                   "the scene did not load: " + log.Text());
    findings.Check(app->m_uLoadingTotal == 3, "loading total " + std::to_string(app->m_uLoadingTotal));
    findings.Check(app->m_Steps == 3 && app->m_LoadedIndex == 3,
                   "steps " + std::to_string(app->m_Steps) + ", index " + std::to_string(app->m_LoadedIndex));
    // The first step's frame reached the screen; the last one went into the
    // capture target, and the final call added nothing.
    findings.Check(app->m_LoadingPresents >= 1, "no loading frame was presented");
    findings.Check(app->m_Device->m_Presents == app->m_LoadingPresents, "the final loading call presented");
    findings.Check(D3DTest::ColorsNear(app->m_LastFramePixel | 0xFF000000, 0xFFFFFFFF, 2),
                   "the capture target holds no full bar: " + Hex(app->m_LastFramePixel));
    findings.Check(app->m_pSplash != nullptr, "no capture target to fade from");
}
} // namespace

TEST(ScreensaverEndToEndTest, LoadsItsSceneBehindTheLoadingScreenFadesIntoItsFirstFramesAndClosesOnAKey)
{
    const std::string folder = RunFolder("ScreensaverEndToEnd");
    WritePack(folder);
    EXPECT_EXIT(
        {
            Findings findings;
            LogCapture log;
            std::unique_ptr<EndToEndSaver> app;
            RunScreensaver(folder, "/s", findings, app, log);
            const int result = app->Run();
            findings.Check(result == 0, "Run returned " + std::to_string(result));
            findings.Check(app->m_nFrameCount >= kFrames, "frames " + std::to_string(app->m_nFrameCount));
            findings.Check(app->m_KeysDelivered == 2, "keys delivered " + std::to_string(app->m_KeysDelivered));
            findings.Check(app->m_HelpShown == 1, "F1 showed the help " + std::to_string(app->m_HelpShown) + " times");
            findings.Check(!app->m_ClosedByTest, "the key press did not close the run");
            findings.Check(log.Contains("Deleting splash screen\n"), "the fade did not end");
            const std::vector<D3DCOLOR>& middle = app->m_Device->m_Middle;
            const std::vector<D3DCOLOR>& corner = app->m_Device->m_Corner;
            findings.Check(corner.size() >= 5, "only " + std::to_string(corner.size()) + " frames presented");
            if (corner.size() >= 5)
            {
                // The first frame is still mostly the loading screen (black
                // there), the fifth the scene alone.
                findings.Check(!D3DTest::ColorsNear(corner[0], kBackground, 8), "no fade: " + Hex(corner[0]));
                findings.Check(D3DTest::ColorsNear(corner[4], kBackground, 8), "background " + Hex(corner[4]));
                findings.Check(D3DTest::ColorsNear(middle[4], D3DCOLOR_XRGB(255, 0, 0), 8),
                               "the scene's square is " + Hex(middle[4]));
            }
            findings.Check(app->m_pd3dDevice == nullptr, "the close did not clean up");
            findings.Report();
        },
        testing::ExitedWithCode(0), "run ok");
}

TEST(ScreensaverEndToEndTest, TestingModeShotAfterF1ShowsTheHelpLinesOverTheScene)
{
    const std::string folder = RunFolder("ScreensaverEndToEndShots");
    WritePack(folder);
    EXPECT_EXIT(
        {
            Findings findings;
            LogCapture log;
            std::unique_ptr<EndToEndSaver> app;
            RunScreensaver(folder, "/s /TESTINGMODE=1,1,1", findings, app, log);
            RECT client;
            GetClientRect(app->m_hRenderWnd, &client);
            MapWindowPoints(app->m_hRenderWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
            std::ofstream(folder + "\\window.txt")
                << client.left << ' ' << client.top << ' ' << client.right << ' ' << client.bottom << ' '
                << app->m_fScreenScaleX << ' ' << app->m_fScreenScaleY;
            const int result = app->Run();
            findings.Check(result == 0, "Run returned " + std::to_string(result));
            findings.Check(app->m_KeysDelivered == 1, "keys delivered " + std::to_string(app->m_KeysDelivered));
            findings.Check(app->m_HelpShown == 1, "F1 showed the help " + std::to_string(app->m_HelpShown) + " times");
            findings.Report();
        },
        testing::ExitedWithCode(0), "run ok");

    RECT area = {};
    float hs = 0, vs = 0;
    std::ifstream(folder + "\\window.txt") >> area.left >> area.top >> area.right >> area.bottom >> hs >> vs;
    ASSERT_GT(area.right - area.left, 0);
    Picture shot(folder + "\\ScrE01.jpg");
    ASSERT_TRUE(shot.Ok());
    const int kJpeg = 40;
    // The help lines: 37 x hs from the left, from 100 x vs down, three lines.
    const RECT help = {area.left + static_cast<LONG>(30 * hs), area.top + static_cast<LONG>(90 * vs),
                       area.left + static_cast<LONG>(250 * hs), area.top + static_cast<LONG>(160 * vs)};
    EXPECT_GT(shot.Count(help, kHelpColor, kJpeg), 100) << "no help lines in the shot";
    const RECT right = {area.right - static_cast<LONG>(250 * hs), help.top, area.right, help.bottom};
    EXPECT_EQ(shot.Count(right, kHelpColor, kJpeg), 0) << "help colour where no help line is";
    const RECT middle = {(area.left + area.right) / 2 - 20, (area.top + area.bottom) / 2 - 20,
                         (area.left + area.right) / 2 + 20, (area.top + area.bottom) / 2 + 20};
    EXPECT_EQ(shot.Count(middle, D3DCOLOR_XRGB(255, 0, 0), kJpeg), 40 * 40) << "the scene is not in the shot";
}
