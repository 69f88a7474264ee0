// End to end: a screensaver on the framework loads a small scene (drawn
// through the first real image's fixture effects) behind the loading screen,
// fades from the loading screen's last frame into the scene, shows the frame
// rate and the hot-key help, and closes on a key press with the frame-rate
// summary in its log. In testing mode its screenshots match reference
// pictures, and a second run takes the same pictures. Keys of the normal run
// are pressed through the system's keyboard input, so they reach the window as
// a user's would. Start-up may end the whole process, so each run happens in a
// child process working in a scratch folder, which the parent then looks into.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Telemetry/HttpClient.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/ChildFindings.h"
#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"
#include "support/ReferenceImage.h"
#include "support/RegistryRedirect.h"
#include "support/TestPaths.h"
#include "support/UsageCollector.h"

namespace
{
const char* const kPack = "EndToEnd.sss";
const char* const kProductKey = "Software\\Brindlecor\\ScrE 3D Screensaver";
const D3DCOLOR kBackground = D3DCOLOR_XRGB(20, 30, 60);
// The logo colour of the program's tuning values: the frame rate and the help.
const D3DCOLOR kTextColor = D3DCOLOR_XRGB(255, 255, 0);
// Frames drawn before the normal run presses its closing key.
const int kFrames = 8;
// Frames after that key within which the run must have closed.
const int kCloseFrames = 200;
// Testing mode: a shot after 1 s of scene time, in the middle of the fade,
// and one 2 s later; 25 frames a second.
const char* const kTestingMode = "/TESTINGMODE=2,1,2";
const int kShots = 2;
const int kTestingFadeFrames = 50;

// --- The scene ---------------------------------------------------------------------------

// Turned to face -y, where the camera is, and moved to (x, 0, z).
ScenePack::MatrixValues Facing(float x, float z)
{
    return {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, x, 0, z, 1};
}

// A square of the edge in the object's x-y plane, facing +z, with its
// texture once over it (both channels).
void AddSquare(ScenePack::CScenePackWriter& w, const std::string& name, const std::string& material, float edge,
               float x, float z)
{
    using ScenePack::CVertexWriter;
    ScenePack::GeomObject& object = w.AddGeomObject(name, "", Facing(x, z));
    CVertexWriter quad(ScenePack::kFvfXyz | ScenePack::kFvfNormal | (2 << ScenePack::kFvfTexCountShift));
    const float h = edge * 0.5f;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners)
    {
        const float u = c[0] > 0 ? 1.0f : 0.0f, v = c[1] > 0 ? 0.0f : 1.0f;
        quad.Float3(c[0] * h, c[1] * h, 0).Float3(0, 0, 1).Float2(u, v).Float2(u, v);
    }
    w.AddMesh(w.AddMeshFrame(object, 0), material, quad, {0, 1, 2, 0, 2, 3});
}

std::string Bytes(const std::vector<uint8_t>& data)
{
    return std::string(data.begin(), data.end());
}

// A 16 x 16 texture of the function's colours.
std::string Texture(TestImages::Argb (*colour)(uint32_t x, uint32_t y))
{
    std::vector<TestImages::Argb> pixels(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            pixels[y * 16 + x] = colour(x, y);
    return Bytes(TestImages::MakeBmp(16, 16, pixels));
}

// In the middle a red square lit by the two lights (the fixed-function
// effect); above right a checked square lit in an assembly vertex shader;
// below left a striped square with a baked light map, from a camera 5 units
// away.
void WritePack(const std::string& folder)
{
    using ScenePack::ColorValue;
    ScenePack::CScenePackWriter w;
    w.AddTextureImage("red.bmp", Texture([](uint32_t, uint32_t) -> TestImages::Argb { return 0xFFFF0000; }));
    w.AddTextureImage("checks.bmp", Texture([](uint32_t x, uint32_t y) -> TestImages::Argb
                                            { return ((x / 4) + (y / 4)) % 2 ? 0xFFF0E0C0 : 0xFFE08030; }));
    w.AddTextureImage("stripes.bmp", Texture([](uint32_t, uint32_t y) -> TestImages::Argb
                                             { return (y / 4) % 2 ? 0xFF40B040 : 0xFFE0F0D0; }));
    w.AddTextureImage("light.bmp", Texture([](uint32_t x, uint32_t) -> TestImages::Argb
                                           { return 0xFF000000 | (x * 16) << 16 | (x * 16) << 8 | (x * 16); }));

    const ColorValue white = {1, 1, 1, 1}, black = {0, 0, 0, 1};
    ScenePack::Material& red = w.AddMaterial("Red", white, white, black, black, 0.0f, true);
    w.AddTextureMap(red, "Diffuse", 0, 0, {"red.bmp"});
    ScenePack::Material& checked = w.AddMaterial("Checked", white, white, black, black, 0.0f, true);
    w.AddTextureMap(checked, "Diffuse", 0, 0, {"checks.bmp"});
    ScenePack::Material& lit = w.AddMaterial("Lit", white, white, black, black, 0.0f, true);
    w.AddTextureMap(lit, "Diffuse", 0, 0, {"stripes.bmp"});
    w.AddTextureMap(lit, "Light", 1, 0, {"light.bmp"});

    AddSquare(w, "Square", "Red", 1.6f, 0.0f, 0.0f);
    AddSquare(w, "Board", "Checked", 1.2f, 1.8f, 1.0f);
    AddSquare(w, "Panel", "Lit", 1.2f, -1.8f, -1.0f);
    const ColorValue warm = {1.0f, 0.8f, 0.55f, 1}, cool = {0.55f, 0.7f, 1.0f, 1};
    const float lampX[2] = {-2.5f, 2.5f};
    for (int i = 0; i < 2; ++i)
    {
        ScenePack::Light& light =
            w.AddLight(i ? "LampCool" : "LampWarm", "", ScenePack::Light::POINT, i ? cool : warm, i ? cool : warm,
                       black, ScenePack::TranslationMatrix(lampX[i], -3.0f, 1.0f));
        light.set_range(50);
        light.set_attenconst(0.3f);
        light.set_attenlinear(0.12f);
        light.set_attenquad(0.02f);
    }
    w.SetAmbient({0.3f, 0.3f, 0.3f, 1}, {});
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

// Pixels of a render target of the screensaver's own device, read in one copy.
std::vector<D3DCOLOR> ReadPixels(IDirect3DDevice9* device, IDirect3DSurface9* target, const std::vector<POINT>& at)
{
    std::vector<D3DCOLOR> result(at.size(), 0x12345678);
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(target->GetDesc(&desc)) || FAILED(device->CreateOffscreenPlainSurface(
                                              desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
        return result;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        for (size_t i = 0; i < at.size(); ++i)
        {
            const BYTE* row = static_cast<const BYTE*>(locked.pBits) + at[i].y * locked.Pitch;
            if (desc.Format == D3DFMT_R5G6B5)
            {
                const WORD p = reinterpret_cast<const WORD*>(row)[at[i].x];
                result[i] = D3DCOLOR_XRGB(((p >> 11) & 31) * 255 / 31, ((p >> 5) & 63) * 255 / 63, (p & 31) * 255 / 31);
            }
            else
            {
                result[i] = reinterpret_cast<const DWORD*>(row)[at[i].x];
                if (desc.Format == D3DFMT_X8R8G8B8)
                    result[i] |= 0xFF000000;
            }
        }
        copy->UnlockRect();
    }
    copy->Release();
    return result;
}

// The device as the screensaver uses it: counts presents and keeps, for each
// frame presented after loading, two pixels of the picture about to be shown
// (the middle and a corner). Before a screenshot, which reads the screen, it waits
// until the screen shows the last presented picture at those two places.
class FrameDevice : public RecordingDevice
{
public:
    FrameDevice(IDirect3DDevice9* device, HWND window) : RecordingDevice(device), m_Window(window) {}

    HRESULT STDMETHODCALLTYPE BeginScene() override
    {
        m_Drawn = true;
        return RecordingDevice::BeginScene();
    }
    // Only a freshly drawn back buffer is read: after a present its content
    // is undefined.
    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* target, HWND window,
                                      const RGNDATA* dirty) override
    {
        ++m_Presents;
        if (m_Watch && m_Drawn)
        {
            IDirect3DSurface9* back = nullptr;
            if (SUCCEEDED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
            {
                D3DSURFACE_DESC desc;
                back->GetDesc(&desc);
                const LONG w = static_cast<LONG>(desc.Width), h = static_cast<LONG>(desc.Height);
                const std::vector<D3DCOLOR> pixels = ReadPixels(Real(), back, {{w / 2, h / 2}, {w - 8, h - 8}});
                m_Middle.push_back(pixels[0]);
                m_Corner.push_back(pixels[1]);
                back->Release();
            }
        }
        m_Drawn = false;
        return RecordingDevice::Present(source, target, window, dirty);
    }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override
    {
        if (pool == D3DPOOL_SCRATCH || pool == D3DPOOL_SYSTEMMEM)
            WaitForScreen();
        return RecordingDevice::CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
    }

    int m_Presents = 0;
    bool m_Watch = false;
    bool m_Drawn = false;
    std::vector<D3DCOLOR> m_Middle;
    std::vector<D3DCOLOR> m_Corner;

private:
    void WaitForScreen()
    {
        if (m_Corner.empty())
            return;
        RECT client;
        GetClientRect(m_Window, &client);
        POINT probes[2] = {{client.right - 8, client.bottom - 8}, {client.right / 2, client.bottom / 2}};
        const D3DCOLOR expected[2] = {m_Corner.back(), m_Middle.back()};
        for (POINT& p : probes)
            ClientToScreen(m_Window, &p);
        HDC screen = GetDC(nullptr);
        auto shown = [&](int i)
        {
            const COLORREF c = GetPixel(screen, probes[i].x, probes[i].y);
            return D3DTest::ColorsNear(0xFF000000 | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c),
                                       expected[i] | 0xFF000000, 8);
        };
        for (int i = 0; i < 2000 && !(shown(0) && shown(1)); ++i)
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
        Identity().SetShortName("ScrE");
        Identity().SetScreensaverTitle("ScrE 3D Screensaver");
        Identity().SetProductId("scre");
        m_BackgroundColor = kBackground;
        // As the maker key's "EnableShowFPS" of "1" would, which the other
        // programs of the test run must not see.
        Overlay().SetFrameRateLocked(false);
    }

    // The framework's device objects on a device that watches the frames.
    HRESULT InitDeviceObjects() override
    {
        // The screenshot reads the screen: no other window may cover ours.
        SetWindowPos(Window().GetRenderWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        m_Device.reset(new FrameDevice(Device().GetDevice(), Window().GetRenderWindow()));
        Device().SetDevice(m_Device.get());
        CDeviceManager::Instance()->SetDevice(Device().GetDevice());
        const HRESULT hr = CScreensaverApp::InitDeviceObjects();
        m_fFadeLevel = 0.0f;
        m_Device->m_Watch = true;
        return hr;
    }
    HRESULT LoadScene() override
    {
        m_pMainScene = new Scene(Device().GetDevice());
        m_uLoadingTotal = m_pMainScene->ParseSceneFile(kPack);
        m_pMainScene->Load(kPack, this);
        if (Material* checked = m_pMainScene->GetMaterial("Checked"))
            checked->SetEffectNameTemplate("Shader.*");
        return 0;
    }
    void OnLoadingProgress(uint32_t index, uint32_t total) override
    {
        ++m_Steps;
        CScreensaverApp::OnLoadingProgress(index, total);
    }
    // The last call of the start-up: what loading left behind, and the frame
    // it puts into the capture target.
    void DrawLoadingScreen(unsigned step) override
    {
        if (step == 100000)
        {
            m_LoadingPresents = m_Device->m_Presents;
            m_LoadedIndex = m_uLoadingIndex;
        }
        CScreensaverApp::DrawLoadingScreen(step);
        if (step == 100000)
            m_LastFramePixel = SplashPixel();
    }

    // The fade from the loading screen's last frame runs over m_FadeFrames
    // frames. Once the first frame is drawn, F1 calls up the help: through
    // the keyboard in the normal run, as a posted message at a fixed frame in
    // testing mode, so that its pictures are the same in every run.
    HRESULT UpdateFrame() override
    {
        m_fFadeLevel = std::min(1.0f, static_cast<float>(m_nFrameCount + 1) / static_cast<float>(m_FadeFrames));
        if (m_bFrameDrawn && !m_HelpKeyPressed)
        {
            m_HelpKeyPressed = true;
            if (Testing().IsOn())
                m_KeysDelivered += PostMessageA(Window().GetRenderWindow(), WM_KEYDOWN, VK_F1, 1) ? 1 : 0;
            else
                m_KeysDelivered += PressKey(Window().GetRenderWindow(), VK_F1);
        }
        return 0;
    }
    void ShowHotKeyHelp() override
    {
        ++m_HelpShown;
        CScreensaverApp::ShowHotKeyHelp();
    }
    HRESULT RenderScene() override
    {
        m_pMainScene->Render();
        return 0;
    }
    void OnIdle() override
    {
        CScreensaverApp::OnIdle();
        if (!m_CloseKeyPressed && m_nFrameCount >= kFrames)
        {
            m_CloseKeyPressed = true;
            m_CloseKeyFrame = m_nFrameCount;
            m_KeysDelivered += PressKey(Window().GetRenderWindow(), VK_SPACE);
        }
        else if (m_CloseKeyPressed && !m_ClosedByTest && m_nFrameCount > m_CloseKeyFrame + kCloseFrames)
        {
            // The key did not close the run: end it, and the checks say so.
            m_ClosedByTest = true;
            PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
        }
    }
    void ReleaseProductResources() override {}

    // The filled bar of the loading screen's last frame, in the capture target.
    D3DCOLOR SplashPixel()
    {
        IDirect3DSurface9* surface = nullptr;
        if (!m_pSplash || !m_pSplash->GetTexture() || FAILED(m_pSplash->GetTexture()->GetSurfaceLevel(0, &surface)))
            return 0x12345678;
        RECT window = {};
        GetWindowRect(Window().GetRenderWindow(), &window);
        const float sx = static_cast<float>(window.right - window.left) / 800.0f;
        const float sy = static_cast<float>(window.bottom - window.top) / 600.0f;
        const D3DCOLOR c = ReadPixels(m_Device->Real(), surface,
                                      {{static_cast<LONG>(400.0f * sx), static_cast<LONG>(499.0f * sy) + 1}})[0];
        surface->Release();
        return c;
    }

    std::unique_ptr<FrameDevice> m_Device;
    int m_FadeFrames = 4;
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

std::string Hex(D3DCOLOR c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(c));
    return text;
}

// The settings as the settings program stores them: the desktop's own mode,
// the gamma left alone, the frame rate shown or not.
void StoreSettings(bool showFps)
{
    for (const auto& value : {std::make_pair("UseDesktopRes", "2: 1"), std::make_pair("GammaControl", "2: 50"),
                              std::make_pair("ShowFPS", showFps ? "2: 1" : "2: 0")})
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, value.first, value.second, true), 0);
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
    if (app->Testing().IsOn())
        app->m_FadeFrames = kTestingFadeFrames;
    if (FAILED(app->Create(GetModuleHandleA(nullptr))))
    {
        std::fprintf(stderr, "Create failed: %s\n", log.Text().c_str());
        ExitProcess(2);
    }
    findings.Check(!log.Contains("FAILED to load") && !log.Contains("FAILED to parse") &&
                       !log.Contains("No effect found"),
                   "the scene did not load: " + log.Text());
    findings.Check(app->m_pMainScene != nullptr, "no main scene");
    findings.Check(app->m_uLoadingTotal > 0 && app->m_Steps == static_cast<int>(app->m_uLoadingTotal) &&
                       app->m_LoadedIndex == app->m_uLoadingTotal,
                   "steps " + std::to_string(app->m_Steps) + ", index " + std::to_string(app->m_LoadedIndex) + " of " +
                       std::to_string(app->m_uLoadingTotal));
    // The first step's frame reached the screen; the last one went into the
    // capture target, and the final call added nothing.
    findings.Check(app->m_LoadingPresents >= 1, "no loading frame was presented");
    findings.Check(app->m_Device->m_Presents == app->m_LoadingPresents, "the final loading call presented");
    findings.Check(D3DTest::ColorsNear(app->m_LastFramePixel | 0xFF000000, 0xFFFFFFFF, 2),
                   "the capture target holds no full bar: " + Hex(app->m_LastFramePixel));
    findings.Check(app->m_pSplash != nullptr, "no capture target to fade from");
}

// "Average FPS: a (lowest: l, highest: h)" with an empty line before and after.
bool FrameRateSummary(const std::string& log, float* average, float* lowest, float* highest)
{
    std::smatch m;
    static const std::regex line(R"(\n\nAverage FPS: (\d+\.\d) \(lowest: (\d+\.\d), highest: (\d+\.\d)\)\n\n)");
    if (!std::regex_search(log, m, line))
        return false;
    *average = std::stof(m[1].str());
    *lowest = std::stof(m[2].str());
    *highest = std::stof(m[3].str());
    return true;
}

// --- Screenshots ------------------------------------------------------------------------------

// Pixels of the rectangle within the tolerance of the colour.
int Count(const D3DTest::Image& image, const RECT& r, D3DCOLOR color, int tolerance)
{
    int n = 0;
    for (LONG y = std::max(0L, r.top); y < std::min(static_cast<LONG>(image.height), r.bottom); ++y)
        for (LONG x = std::max(0L, r.left); x < std::min(static_cast<LONG>(image.width), r.right); ++x)
            n += D3DTest::ColorsNear(image.At(static_cast<UINT>(x), static_cast<UINT>(y)), color, tolerance);
    return n;
}

// One testing-mode run in the folder: the child's own checks, then the
// window's area and scale for the parent.
void RunTestingMode(const std::string& folder)
{
    WritePack(folder);
    StoreSettings(true);
    EXPECT_EXIT(
        {
            Findings findings;
            LogCapture log;
            std::unique_ptr<EndToEndSaver> app;
            RunScreensaver(folder, std::string("/s ") + kTestingMode, findings, app, log);
            RECT client;
            GetClientRect(app->Window().GetRenderWindow(), &client);
            MapWindowPoints(app->Window().GetRenderWindow(), nullptr, reinterpret_cast<POINT*>(&client), 2);
            std::ofstream(folder + "\\window.txt")
                << client.left << ' ' << client.top << ' ' << client.right << ' ' << client.bottom << ' '
                << app->m_fScreenScaleX << ' ' << app->m_fScreenScaleY;
            const int result = app->Run();
            findings.Check(result == 0, "Run returned " + std::to_string(result));
            findings.Check(app->m_KeysDelivered == 1, "keys delivered " + std::to_string(app->m_KeysDelivered));
            findings.Check(app->m_HelpShown == 1, "F1 showed the help " + std::to_string(app->m_HelpShown) + " times");
            findings.Check(app->Overlay().GetShowFPS() == 1, "the frame rate is not shown");
            // 25 frames a second of scene time, counted over whole seconds.
            float average = 0;
            float lowest = 0;
            float highest = 0;
            findings.Check(FrameRateSummary(log.Messages(), &average, &lowest, &highest),
                           "no frame-rate summary: " + log.Messages());
            findings.Check(std::fabs(average - 25.0f) < 1.5f && std::fabs(lowest - 25.0f) < 1.5f &&
                               std::fabs(highest - 25.0f) < 1.5f,
                           FormatString("frame rates %.1f %.1f %.1f", average, lowest, highest));
            findings.Check(log.Contains("Deleting splash screen\n"), "the fade did not end");
            findings.Report();
        },
        testing::ExitedWithCode(0), "run ok");
}
} // namespace

TEST(ScreensaverEndToEndTest, LoadsItsSceneBehindTheLoadingScreenFadesIntoItsFirstFramesAndClosesOnAKey)
{
    const std::string folder = RunFolder("ScreensaverEndToEnd");
    WritePack(folder);
    StoreSettings(false);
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
            float average = 0;
            float lowest = 0;
            float highest = 0;
            findings.Check(FrameRateSummary(log.Messages(), &average, &lowest, &highest) && average > 0.0f,
                           "no frame-rate summary: " + log.Messages());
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
            findings.Check(app->Device().GetDevice() == nullptr, "the close did not clean up");
            findings.Report();
        },
        testing::ExitedWithCode(0), "run ok");
}

// The first shot in the middle of the fade (the loading screen's last frame
// over the scene), the second the scene alone, both with the frame rate and
// the help lines; compared with the reference pictures, and the pictures of
// a second run with those of the first.
TEST(ScreensaverEndToEndTest, TestingModeShotsMatchTheirReferencesAndASecondRunTakesTheSamePictures)
{
    const std::string folders[2] = {RunFolder("ScreensaverEndToEndShots"), RunFolder("ScreensaverEndToEndShots2")};
    for (const std::string& folder : folders)
        RunTestingMode(folder);
    if (HasFailure())
        return;

    RECT area = {};
    float hs = 0, vs = 0;
    std::ifstream(folders[0] + "\\window.txt") >> area.left >> area.top >> area.right >> area.bottom >> hs >> vs;
    ASSERT_GT(area.right - area.left, 0);
    // JPEG pictures of what the screen showed: a channel may be off by 10 in
    // a reduced block, a few blocks along edges and texts by more.
    const int kTolerance = 10;
    for (int k = 1; k <= kShots; ++k)
    {
        SCOPED_TRACE("shot " + std::to_string(k));
        const std::string name = FormatString("ScrE%.2i.jpg", k);
        const D3DTest::Image first = D3DTest::ReadPictureFile(folders[0] + "\\" + name, &area);
        const D3DTest::Image second = D3DTest::ReadPictureFile(folders[1] + "\\" + name, &area);
        ASSERT_GT(first.width, 0u) << "cannot read " << name;
        ASSERT_GT(second.width, 0u) << "cannot read " << name << " of the second run";
        const D3DTest::ImageDifference runs = D3DTest::CompareImages(second, first, 0);
        EXPECT_EQ(runs.differingPixels, 0u) << "the second run's picture differs first at (" << runs.firstX << ", "
                                            << runs.firstY << ") by " << runs.largestDifference;
        const D3DTest::Image reduced = D3DTest::ReducedByBlocksOfFour(first);
        EXPECT_TRUE(D3DTest::MatchesReferenceImage(reduced, FormatString("Images/ScreensaverEndToEnd%i.bmp", k),
                                                   kTolerance, reduced.pixels.size() / 200));

        // The first picture is half the loading screen's last frame (black in
        // the middle) over the scene's red square, texts included.
        const int kJpeg = 40;
        const LONG w = static_cast<LONG>(first.width), h = static_cast<LONG>(first.height);
        const RECT middle = {w / 2 - 20, h / 2 - 20, w / 2 + 20, h / 2 + 20};
        if (k == 1)
        {
            EXPECT_EQ(Count(first, middle, D3DCOLOR_XRGB(128, 0, 0), kJpeg), 40 * 40) << "not half faded";
            continue;
        }
        // The last one shows the square, the frame rate in the top-left
        // corner and the help lines from 100 x vs down at the left, and none
        // of the text colour at the right.
        EXPECT_EQ(Count(first, middle, D3DCOLOR_XRGB(255, 0, 0), kJpeg), 40 * 40) << "the scene is not shown";
        const RECT fps = {0, 0, static_cast<LONG>(120 * hs), static_cast<LONG>(40 * vs)};
        EXPECT_GT(Count(first, fps, kTextColor, kJpeg), 30) << "no frame rate";
        const RECT help = {static_cast<LONG>(30 * hs), static_cast<LONG>(90 * vs), static_cast<LONG>(250 * hs),
                           static_cast<LONG>(160 * vs)};
        EXPECT_GT(Count(first, help, kTextColor, kJpeg), 100) << "no help lines";
        const RECT right = {w - static_cast<LONG>(250 * hs), help.top, w, help.bottom};
        EXPECT_EQ(Count(first, right, kTextColor, kJpeg), 0) << "text colour where no text is";
    }
}

// Usage hits of a whole run: the start-up hits and "end" reach the run's
// local collector over HTTPS, with a fresh client id; with "DisableAnalytics"
// nothing is sent and nothing is counted. The run's maker key holds the
// collector as host meanwhile (the program runs alone), then the discard port
// again.
namespace
{
const char* const kMakerKey = "Software\\Brindlecor";

class MakerKeyValues
{
public:
    MakerKeyValues() { RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_Key, nullptr); }
    ~MakerKeyValues()
    {
        Restore();
        RegCloseKey(m_Key);
    }
    // The run's values again: hits to the discard port, not switched off.
    void Restore()
    {
        Set("AnalyticsHost", "127.0.0.1:9");
        RegDeleteValueA(m_Key, "DisableAnalytics");
    }
    void Set(const char* name, const std::string& text)
    {
        RegSetValueExA(m_Key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }
    void Delete(const char* name) { RegDeleteValueA(m_Key, name); }
    std::string Get(const char* name)
    {
        std::string text;
        ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true);
        return text;
    }

private:
    HKEY m_Key = nullptr;
};
} // namespace

TEST(ScreensaverEndToEndTest, SendsItsUsageHitsToTheCollectorUnlessSwitchedOff)
{
    const int port = UsageCollector::Port("https");
    ASSERT_NE(port, 0) << "no collector in " << UsageCollector::Folder();
    const std::string folder = RunFolder("ScreensaverEndToEndHits");
    WritePack(folder);
    StoreSettings(false);
    // The child runs this body again, so the id is fixed, not drawn.
    const std::string disabledId = "00000000-0000-0000-0000-0000000E2E0D";
    MakerKeyValues().Restore();
    for (const bool disabled : {false, true})
    {
        SCOPED_TRACE(disabled ? "switched off" : "switched on");
        EXPECT_EXIT(
            {
                Findings findings;
                LogCapture log;
                MakerKeyValues maker;
                maker.Set("AnalyticsHost", "localhost:" + std::to_string(port));
                if (disabled)
                {
                    maker.Set("DisableAnalytics", "");
                    maker.Set("ClientGuid", disabledId);
                }
                else
                    maker.Delete("ClientGuid");
                const std::string countBefore = maker.Get("SessionCount");
                std::unique_ptr<EndToEndSaver> app;
                RunScreensaver(folder, std::string("/s ") + kTestingMode, findings, app, log);
                findings.Check((app->m_pAnalytics != nullptr) != disabled, "usage-hit object");
                findings.Check(app->m_strAnalyticsPage == (disabled ? "" : "ScrE/Screensaver"),
                               "page " + app->m_strAnalyticsPage);
                const int result = app->Run();
                findings.Check(result == 0, "Run returned " + std::to_string(result));
                app.reset();
                const DWORD start = GetTickCount();
                while (CHttpClient::LiveRequests() != 0 && GetTickCount() - start < 10000)
                    Sleep(10);
                findings.Check(CHttpClient::LiveRequests() == 0, "requests still under way");
                findings.Check((maker.Get("SessionCount") == countBefore) == disabled,
                               "session count " + countBefore + " then " + maker.Get("SessionCount"));
                std::ofstream(folder + "\\client.txt") << maker.Get("ClientGuid");
                maker.Restore();
                findings.Report();
            },
            testing::ExitedWithCode(0), "run ok");
        std::string id;
        std::ifstream(folder + "\\client.txt") >> id;
        if (disabled)
        {
            EXPECT_EQ(id, disabledId);
            Sleep(200);
            EXPECT_TRUE(UsageCollector::Requests("cid=" + id + "&").empty());
            continue;
        }
        ASSERT_EQ(id.size(), 36u);
        const auto hits = UsageCollector::WaitForRequests("cid=" + id + "&", 4);
        ASSERT_EQ(hits.size(), 4u);
        // Requests overlap and may arrive in any order; "_s" gives the order
        // of sending.
        const char* const events[] = {"&_fv=1&", "&_s=1&_ss=1&en=timing&", "&_s=2&dl=ScrE%2FScreensaver&",
                                      "&_s=3&dl=ScrE%2FScreensaver&dt=ScrE%2FScreensaver&en=ScreenView&",
                                      "&_s=4&dl=ScrE%2FScreensaver&dt=ScrE%2FScreensaver&en=end&"};
        for (const char* event : events)
        {
            int found = 0;
            for (const auto& hit : hits)
                found += hit.line.find(event) != std::string::npos;
            EXPECT_EQ(found, 1) << event;
        }
        for (const auto& hit : hits)
        {
            EXPECT_EQ(hit.port, port);
        }
    }
}
