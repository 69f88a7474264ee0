// The render-to-desktop output on Wine's device: its set-up (which ends at
// the missing overlay here), every frame's way from the scene target to the
// desktop renderer with and without the overlay shader, its errors; the
// keeper of the user's desktop settings on a made-up desktop picture and
// colour; and the search for the wallpaper host window among shell windows
// the test makes.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/D3DApplication/DesktopRenderer.h"
#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/WallpaperShell/WallpaperShell.h"

#include <gtest/gtest.h>

#include <ddraw.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Utils/Registry.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RegistryRedirect.h"
#include "support/RecordingDevice.h"
#include "WallpaperFakes.h"

namespace
{
// Takes the frames and keys a desktop renderer is given.
class RecordingRenderer final : public DesktopRenderer
{
public:
    HRESULT Present(const void* pixels, UINT pitch) override
    {
        ++m_Frames;
        m_Pitch = pitch;
        const BYTE* p = static_cast<const BYTE*>(pixels) + 5 * pitch + 7 * 4; // pixel (7, 5)
        m_Pixel = D3DCOLOR_XRGB(p[2], p[1], p[0]);
        m_KeysAtFrame.push_back(m_Keys.size());
        return 0;
    }
    HRESULT SetColorKey(DWORD key) override
    {
        m_Keys.push_back(key);
        return 0;
    }
    void Reset()
    {
        m_Frames = 0;
        m_Keys.clear();
        m_KeysAtFrame.clear();
    }
    int m_Frames = 0;
    UINT m_Pitch = 0;
    D3DCOLOR m_Pixel = 0;
    std::vector<DWORD> m_Keys;
    std::vector<size_t> m_KeysAtFrame; // keys set before each frame
};

// The real device, with one named call refused.
class RefusingDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    std::string m_Refuse;

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        return m_Refuse == "TestCooperativeLevel" ? D3DERR_DEVICELOST : RecordingDevice::TestCooperativeLevel();
    }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** surface) override
    {
        return m_Refuse == "GetDepthStencilSurface" ? D3DERR_NOTFOUND
                                                    : RecordingDevice::GetDepthStencilSurface(surface);
    }
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override
    {
        ++m_SetRenderTargets;
        // The first set is the overlay target; the second puts the scene target back.
        if ((m_Refuse == "SetRenderTarget" && m_SetRenderTargets % 2 == 1) ||
            (m_Refuse == "SetRenderTarget back" && m_SetRenderTargets % 2 == 0))
            return D3DERR_INVALIDCALL;
        return RecordingDevice::SetRenderTarget(index, surface);
    }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override
    {
        return m_Refuse == "GetRenderTarget" ? D3DERR_INVALIDCALL : RecordingDevice::GetRenderTarget(index, surface);
    }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* surface) override
    {
        return m_Refuse == "GetRenderTargetData" ? D3DERR_INVALIDCALL
                                                 : RecordingDevice::GetRenderTargetData(target, surface);
    }
    int m_SetRenderTargets = 0;
};

const UINT kSize = 256; // the test device's back buffer

// The overlay shader's conversion of a colour to luma, Cr and Cb (studio
// range), as bytes.
D3DCOLOR Expected(D3DCOLOR rgb)
{
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double y = 0.257 * r + 0.504 * g + 0.098 * b + 0.062;
    const double cr = 0.439 * r - 0.368 * g - 0.071 * b + 0.5;
    const double cb = -0.148 * r - 0.291 * g + 0.439 * b + 0.5;
    auto byte = [](double v) { return static_cast<int>(std::lround(std::min(1.0, std::max(0.0, v)) * 255.0)); };
    return D3DCOLOR_XRGB(byte(y), byte(cr), byte(cb));
}
} // namespace

// --- Set-up and frames -------------------------------------------------------------------------

class RenderToDesktopTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Recording.reset(new RefusingDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_App.reset(new CD3DApplication(""));
        m_App->Device().SetDevice(m_Device);
        m_App->m_bWallpaperMode = true;
        m_App->Device().BackBufferDesc().Width = kSize;
        m_App->Device().BackBufferDesc().Height = kSize;
    }

    void TearDown() override
    {
        if (m_App)
        {
            if (m_Device)
                m_Device->SetRenderTarget(0, BackBuffer().get());
            m_App->ReleaseRenderToDesktop();
            if (m_App->Desktop().GetRenderer())
                m_App->Desktop().GetRenderer()->m_pCurrentRenderer = nullptr;
            m_App->Device().SetDevice(nullptr);
            m_App.reset();
        }
    }

    std::shared_ptr<IDirect3DSurface9> BackBuffer()
    {
        IDirect3DSurface9* surface = nullptr;
        m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        return std::shared_ptr<IDirect3DSurface9>(surface,
                                                  [](IDirect3DSurface9* s)
                                                  {
                                                      if (s)
                                                          s->Release();
                                                  });
    }

    // The output as the set-up leaves it when the renderer works: the three
    // textures, the recording renderer in mode 1 and, when asked for, the
    // overlay shader from the program's resources.
    void BuildOutput(bool withShader)
    {
        CD3DApplication& app = *m_App;
        app.Desktop().SetTexture(std::make_unique<CManagedTexture>(kSize, kSize, 1, D3DFMT_X8R8G8B8,
                                                                   D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
        app.Desktop().SetYuvTexture(std::make_unique<CManagedTexture>(kSize, kSize, 1, D3DFMT_X8R8G8B8,
                                                                      D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
        IDirect3DTexture9* lockable = nullptr;
        ASSERT_EQ(m_Device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &lockable, nullptr),
                  D3D_OK);
        app.Desktop().SetLockableTexture(lockable);
        if (withShader)
        {
            ID3DXBuffer* code = nullptr;
            ID3DXBuffer* messages = nullptr;
            ASSERT_EQ(D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), "OVERLAY.PSH", nullptr, nullptr, 0,
                                                      &code, &messages),
                      D3D_OK)
                << (messages ? static_cast<const char*>(messages->GetBufferPointer()) : "");
            IDirect3DPixelShader9* shader = nullptr;
            ASSERT_EQ(m_Device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
                      D3D_OK);
            app.Desktop().SetYuvShader(shader);
            code->Release();
            if (messages)
                messages->Release();
        }
        app.Desktop().SetRenderer(std::make_unique<WallpaperSettings>());
        app.Desktop().GetRenderer()->m_nMode = 1;
        app.Desktop().GetRenderer()->m_pCurrentRenderer = &m_Renderer;
        m_Renderer.SetYuvInput(withShader);
        app.Desktop().SetReady(true);
    }

    // A frame as the main loop draws it: into the scene target, cleared to colour.
    void DrawFrame(D3DCOLOR color)
    {
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(m_App->Desktop().GetTexture()->GetTexture()->GetSurfaceLevel(0, &target), D3D_OK);
        m_Device->SetRenderTarget(0, target);
        target->Release();
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
    }

    std::unique_ptr<RefusingDevice> m_Recording;
    std::unique_ptr<CD3DApplication> m_App;
    RecordingRenderer m_Renderer;
};

// Wine's DirectDraw has no overlay: the set-up saves the desktop, switches
// composition off, then fails at the renderer and reports it.
TEST_F(RenderToDesktopTest, SetUpWithoutAnOverlayFailsAfterSavingTheDesktop)
{
    FakeShell shell;
    FakeShell::composition = 1;
    LogCapture log;
    const HRESULT hr = m_App->InitRenderToDesktop();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(m_App->Desktop().IsReady());
    ASSERT_NE(m_App->Desktop().GetRenderer(), nullptr);
    const WallpaperSettings& settings = *m_App->Desktop().GetRenderer();
    EXPECT_EQ(settings.m_nMode, 0);
    EXPECT_EQ(settings.m_pCurrentRenderer, nullptr);
    EXPECT_TRUE(settings.m_bKeying);
    EXPECT_TRUE(settings.m_bSaved);
    EXPECT_EQ(FakeShell::switches, std::vector<UINT>{0}) << "composition is switched off before the overlay";
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string folder = program;
    folder = folder.substr(0, folder.find_last_of('\\') + 1);
    EXPECT_EQ(settings.m_strKeyWallpaper, folder + "Background.bmp");
    ASSERT_NE(m_App->Desktop().GetTexture(), nullptr);
    EXPECT_EQ(m_App->Desktop().GetTexture()->GetWidth(), kSize);
    EXPECT_EQ(m_App->Desktop().GetTexture()->GetUsage(), static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_NE(m_App->Desktop().GetLockableTexture(), nullptr);
    const std::string text = log.Messages();
    EXPECT_NE(text.find("Bad overlay caps.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to initialize RenderToDesktop object: E_FAIL\n"), std::string::npos) << text;

    // The failed output presents nothing and says so once.
    LogCapture frames;
    EXPECT_EQ(m_App->PresentToDesktop(), E_FAIL);
    EXPECT_EQ(m_App->PresentToDesktop(), E_FAIL);
    EXPECT_EQ(frames.Count("Wallpaper render error: render to desktop is not initialized.\n"), 1u) << frames.Text();
}

TEST_F(RenderToDesktopTest, FramesReachTheRendererAsDrawnOrAsLumaAndChroma)
{
    const D3DCOLOR colors[] = {D3DCOLOR_XRGB(200, 100, 50), D3DCOLOR_XRGB(255, 255, 255), D3DCOLOR_XRGB(0, 0, 0),
                               D3DCOLOR_XRGB(16, 0, 16)};
    for (bool withShader : {false, true})
    {
        TearDown();
        SetUp();
        m_Renderer.Reset();
        BuildOutput(withShader);
        if (HasFatalFailure())
            return;
        for (D3DCOLOR color : colors)
        {
            DrawFrame(color);
            LogCapture log;
            EXPECT_EQ(m_App->PresentToDesktop(), D3D_OK) << withShader;
            EXPECT_FALSE(log.Contains("Wallpaper render error")) << log.Text();
            const D3DCOLOR expected = withShader ? Expected(color) : (color & 0xFFFFFF);
            EXPECT_TRUE(D3DTest::ColorsNear(m_Renderer.m_Pixel | 0xFF000000, expected | 0xFF000000, withShader ? 2 : 0))
                << (withShader ? "shader " : "plain ") << D3DTest::ColorText(color) << " gave "
                << D3DTest::ColorText(m_Renderer.m_Pixel) << ", expected " << D3DTest::ColorText(expected);
        }
        EXPECT_GE(m_Renderer.m_Pitch, kSize * 4);
        // The colour key goes on once, before the second frame's successor.
        EXPECT_EQ(m_Renderer.m_Keys, std::vector<DWORD>{0x100010});
        EXPECT_EQ(m_Renderer.m_KeysAtFrame, (std::vector<size_t>{0, 0, 1, 1}));
        EXPECT_TRUE(m_App->Desktop().IsColorKeyApplied());
        EXPECT_EQ(m_App->Desktop().GetRenderer()->m_ColorKey, 0x100010u);

        // The scene target is the render target again for the next frame.
        IDirect3DSurface9* current = nullptr;
        IDirect3DSurface9* scene = nullptr;
        m_Device->GetRenderTarget(0, &current);
        m_App->Desktop().GetTexture()->GetTexture()->GetSurfaceLevel(0, &scene);
        EXPECT_EQ(current, scene) << withShader;
        current->Release();
        scene->Release();
    }
}

TEST_F(RenderToDesktopTest, EachFailingStepIsReportedOncePerRun)
{
    struct Case
    {
        const char* refuse;
        bool withShader;
        const char* line;
        int frames; // that reach the renderer, of two
    };
    const Case cases[] = {
        {"TestCooperativeLevel", true, "failed to test cooperative level.", 0},
        {"GetDepthStencilSurface", true, "failed to get depth stencil surface.", 0},
        {"SetRenderTarget", true, "failed to set render target or set depth stencil surface.", 0},
        {"GetRenderTarget", false, "failed to get render target.", 0},
        {"GetRenderTargetData", false, "failed to get render target data.", 0},
        {"SetRenderTarget back", true, "failed to restore render target or depth stencil surface.", 2},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        m_Renderer.Reset();
        BuildOutput(c.withShader);
        if (HasFatalFailure())
            return;
        m_Recording->m_Refuse = c.refuse;
        m_App->Device().SetDevice(m_Recording.get());
        LogCapture log;
        for (int frame = 0; frame < 2; ++frame)
        {
            DrawFrame(D3DCOLOR_XRGB(10, 20, 30));
            EXPECT_TRUE(FAILED(m_App->PresentToDesktop())) << c.refuse;
        }
        EXPECT_EQ(log.Count(std::string("Wallpaper render error: ") + c.line + "\n"), 1u) << c.refuse << log.Text();
        EXPECT_EQ(log.Count("Wallpaper render error"), 1u) << c.refuse << log.Text();
        EXPECT_EQ(m_Renderer.m_Frames, c.frames) << c.refuse;
        m_App->Device().SetDevice(m_Device);
    }

    // Mode 0: nothing is set up to present to.
    TearDown();
    SetUp();
    m_Renderer.Reset();
    BuildOutput(false);
    m_App->Desktop().GetRenderer()->m_nMode = 0;
    LogCapture log;
    EXPECT_EQ(m_App->PresentToDesktop(), E_FAIL);
    EXPECT_EQ(log.Count("Wallpaper render error: render to desktop is not initialized.\n"), 1u) << log.Text();
    EXPECT_EQ(m_Renderer.m_Frames, 0);
}

// --- What the output holds --------------------------------------------------------------------

namespace
{
// A scene or YUV target that notes its end.
class CountedTexture final : public CManagedTexture
{
public:
    explicit CountedTexture(bool* ended)
        : CManagedTexture(kSize, kSize, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT), m_Ended(ended)
    {
    }
    ~CountedTexture() override { *m_Ended = true; }

private:
    bool* m_Ended;
};

// A reference count that notes when the last reference goes; the object
// itself stays with the test.
class CountedUnknown : public IUnknown
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        EXPECT_GT(m_Count, 0u) << "released once too often";
        return m_Count > 0 ? --m_Count : 0;
    }
    bool Released() const { return m_Count == 0; }

private:
    ULONG m_Count = 1; // the reference handed over
};

class CountedShader final : public IDirect3DPixelShader9
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        return m_Count.QueryInterface(id, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_Count.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_Count.Release(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        *device = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetFunction(void*, UINT*) override { return D3DERR_INVALIDCALL; }
    bool Released() const { return m_Count.Released(); }

private:
    CountedUnknown m_Count;
};

// The references left on a real interface, the caller's own included.
ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}
} // namespace

// Every object the output holds is released when another replaces it, the
// targets when the output lets them go (the keeper of the desktop stays for
// the restore after the device), and whatever is left when the output ends.
TEST_F(RenderToDesktopTest, TheOutputReleasesWhatItReplacesAndWhatItHoldsAtItsEnd)
{
    // Hands one new object to the output; the answer tells whether the
    // output has let go of it.
    using Make = std::function<std::function<bool()>(DesktopOutput&)>;
    std::vector<std::unique_ptr<CountedUnknown>> directDraws;
    std::vector<std::unique_ptr<CountedShader>> shaders;
    std::vector<std::unique_ptr<bool>> ends;
    std::vector<IDirect3DTexture9*> lockables; // one reference each is the test's
    auto ended = [&]()
    {
        ends.push_back(std::make_unique<bool>(false));
        bool* flag = ends.back().get();
        return std::make_pair(flag, std::function<bool()>([flag] { return *flag; }));
    };
    const Make scene = [&](DesktopOutput& output)
    {
        auto [flag, probe] = ended();
        output.SetTexture(std::make_unique<CountedTexture>(flag));
        return probe;
    };
    const Make yuv = [&](DesktopOutput& output)
    {
        auto [flag, probe] = ended();
        output.SetYuvTexture(std::make_unique<CountedTexture>(flag));
        return probe;
    };
    const Make lockable = [&](DesktopOutput& output)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_Device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr),
                  D3D_OK);
        texture->AddRef();
        lockables.push_back(texture);
        output.SetLockableTexture(texture);
        return std::function<bool()>([texture] { return References(texture) == 1; });
    };
    const Make shader = [&](DesktopOutput& output)
    {
        shaders.push_back(std::make_unique<CountedShader>());
        CountedShader* made = shaders.back().get();
        output.SetYuvShader(made);
        return std::function<bool()>([made] { return made->Released(); });
    };
    // The keeper ends with its overlay renderer, which releases its DirectDraw
    // object (only IUnknown's part of it is called).
    const Make renderer = [&](DesktopOutput& output)
    {
        directDraws.push_back(std::make_unique<CountedUnknown>());
        CountedUnknown* directDraw = directDraws.back().get();
        auto settings = std::make_unique<WallpaperSettings>();
        settings->m_pOverlayRenderer = new OverlayRenderer();
        settings->m_pOverlayRenderer->m_pDirectDraw = static_cast<IDirectDraw7*>(static_cast<IUnknown*>(directDraw));
        output.SetRenderer(std::move(settings));
        return std::function<bool()>([directDraw] { return directDraw->Released(); });
    };

    struct Case
    {
        const char* name;
        const Make* make;
        bool target; // let go of with the targets
    };
    const Case cases[] = {
        {"scene texture", &scene, true}, {"YUV texture", &yuv, true},          {"lockable texture", &lockable, true},
        {"YUV shader", &shader, true},   {"desktop keeper", &renderer, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::function<bool()> second;
        {
            DesktopOutput output;
            const std::function<bool()> first = (*c.make)(output);
            second = (*c.make)(output);
            EXPECT_TRUE(first()) << "the replaced one is kept";
            EXPECT_FALSE(second()) << "the new one is let go of";
            output.ReleaseTargets();
            EXPECT_EQ(second(), c.target);
        }
        EXPECT_TRUE(second()) << "kept after the output ended";
    }

    // An output that ends holding everything lets go of all of it.
    std::vector<std::function<bool()>> held;
    {
        DesktopOutput output;
        for (const Case& c : cases)
            held.push_back((*c.make)(output));
    }
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(held[i]()) << cases[i].name << " kept after the output ended";

    for (IDirect3DTexture9* texture : lockables)
        EXPECT_EQ(texture->Release(), 0u);
}

// A second start of the output in one run lets go of the first one's targets,
// and the application's end lets go of the second one's.
TEST_F(RenderToDesktopTest, ASecondStartReleasesTheFirstOnesTargets)
{
    FakeShell shell;
    // The Direct3D textures behind the three targets, with one reference each
    // held here.
    auto targets = [&]()
    {
        std::vector<IDirect3DTexture9*> textures = {m_App->Desktop().GetTexture()->GetTexture(),
                                                    m_App->Desktop().GetYuvTexture()->GetTexture(),
                                                    m_App->Desktop().GetLockableTexture()};
        for (IDirect3DTexture9* texture : textures)
        {
            EXPECT_NE(texture, nullptr);
            if (texture)
                texture->AddRef();
        }
        return textures;
    };
    m_App->InitRenderToDesktop();
    const std::vector<IDirect3DTexture9*> first = targets();
    m_App->InitRenderToDesktop();
    const std::vector<IDirect3DTexture9*> second = targets();
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_NE(first[i], second[i]) << i;
        if (first[i])
        {
            EXPECT_EQ(first[i]->Release(), 0u) << "target " << i << " of the first start kept";
        }
    }
    m_App->Device().SetDevice(nullptr);
    m_App.reset();
    for (size_t i = 0; i < second.size(); ++i)
    {
        if (second[i])
        {
            EXPECT_EQ(second[i]->Release(), 0u) << "target " << i << " kept after the application ended";
        }
    }
}

// --- The user's desktop settings -------------------------------------------------------------

namespace
{
const char* const kDesktopKey = "Control Panel\\Desktop";
const char* const kUserWallpaper = "C:\\Users\\me\\Lake.bmp";
const char* const kKeyWallpaper = "C:\\Program Files\\WalT\\Background.bmp";

// The desktop picture and background colour, held here. The system's own
// calls announce each change to every top-level window of every program and
// wait for each to answer, so beside other test programs one change can take
// seconds; nothing here depends on another program.
struct MadeUpDesktop
{
    static inline std::string wallpaper;
    static inline COLORREF color = 0;
    static inline int redraws = 0;

    static BOOL GetWallpaper(char* path, UINT size)
    {
        lstrcpynA(path, wallpaper.c_str(), static_cast<int>(size));
        return TRUE;
    }
    static BOOL SetWallpaper(const char* path)
    {
        wallpaper = path;
        return TRUE;
    }
    static COLORREF GetColor() { return color; }
    static BOOL SetColor(COLORREF value)
    {
        color = value;
        return TRUE;
    }
    static BOOL Redraw()
    {
        ++redraws;
        return TRUE;
    }

    MadeUpDesktop()
    {
        WallpaperShellCalls calls = GetWallpaperShellCalls();
        calls.getDesktopWallpaper = GetWallpaper;
        calls.setDesktopWallpaper = SetWallpaper;
        calls.getBackgroundColor = GetColor;
        calls.setBackgroundColor = SetColor;
        calls.redrawDesktop = Redraw;
        m_Saved = SetWallpaperShellCalls(&calls);
    }
    ~MadeUpDesktop() { SetWallpaperShellCalls(&m_Saved); }
    MadeUpDesktop(const MadeUpDesktop&) = delete;
    MadeUpDesktop& operator=(const MadeUpDesktop&) = delete;

    WallpaperShellCalls m_Saved;
};

std::string Style()
{
    std::string style;
    ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", style, false);
    return style;
}
} // namespace

// The user's desktop on the made-up picture and colour; the style is the
// registry value the keeper reads and writes itself, put back afterwards.
class WallpaperSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedStyle = Style();
        // The user's desktop before the wallpaper starts.
        MadeUpDesktop::wallpaper = kUserWallpaper;
        MadeUpDesktop::color = RGB(1, 2, 3);
        MadeUpDesktop::redraws = 0;
        WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", "0", false);
        m_Settings.m_strKeyWallpaper = kKeyWallpaper;
        m_Settings.m_pCurrentRenderer = &m_Renderer;
        m_Settings.m_nMode = 1;
        m_Settings.m_bKeying = true;
    }
    void TearDown() override
    {
        m_Settings.m_pCurrentRenderer = nullptr;
        WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", m_SavedStyle, false);
    }

    // The copy of the desktop kept under the maker key goes to a scratch key.
    RegistryRedirect m_Machine{"WallpaperSettings"};
    MadeUpDesktop m_Desktop;
    std::string m_SavedStyle;
    RecordingRenderer m_Renderer;
    WallpaperSettings m_Settings;
};

TEST_F(WallpaperSettingsTest, KeyWallpaperAndColourKeyAreInstalledAndPutBack)
{
    EXPECT_EQ(m_Settings.RestoreDesktopState(), E_FAIL) << "nothing saved yet";
    EXPECT_EQ(m_Settings.SaveDesktopState(), 0);
    EXPECT_EQ(m_Settings.m_strSavedWallpaper, kUserWallpaper);
    EXPECT_EQ(m_Settings.m_strSavedStyle, "0");
    EXPECT_EQ(m_Settings.m_SavedBackgroundColor, RGB(1, 2, 3));
    EXPECT_TRUE(m_Settings.IsStyleChanged());

    EXPECT_EQ(m_Settings.SetKeyWallpaper(), 0);
    EXPECT_EQ(Style(), "2");
    EXPECT_FALSE(m_Settings.IsStyleChanged());
    EXPECT_EQ(MadeUpDesktop::wallpaper, kKeyWallpaper);
    EXPECT_EQ(MadeUpDesktop::redraws, 1) << "every window redrawn over the key picture";

    EXPECT_EQ(m_Settings.ApplyColorKey(), 0);
    EXPECT_EQ(m_Renderer.m_Keys, std::vector<DWORD>{0x100010});
    EXPECT_EQ(MadeUpDesktop::color, static_cast<COLORREF>(0x100010));

    EXPECT_EQ(m_Settings.RestoreDesktopState(), 0);
    EXPECT_EQ(Style(), "0");
    EXPECT_EQ(MadeUpDesktop::wallpaper, kUserWallpaper);
    EXPECT_EQ(MadeUpDesktop::color, RGB(1, 2, 3));
}

TEST_F(WallpaperSettingsTest, WhatTheUserChangedMeanwhileStays)
{
    m_Settings.SaveDesktopState();
    m_Settings.SetKeyWallpaper();
    m_Settings.ApplyColorKey();
    // The user picks another picture and another background colour.
    const std::string chosen = "C:\\Users\\me\\Forest.bmp";
    MadeUpDesktop::wallpaper = chosen;
    MadeUpDesktop::color = RGB(9, 8, 7);

    EXPECT_EQ(m_Settings.RestoreDesktopState(), 0);
    EXPECT_EQ(MadeUpDesktop::wallpaper, chosen);
    EXPECT_EQ(MadeUpDesktop::color, RGB(9, 8, 7));
    EXPECT_EQ(Style(), "0") << "the style was still the program's";
}

TEST_F(WallpaperSettingsTest, ColourKeyNeedsARendererAndLeavesTheColourWithoutKeying)
{
    struct Case
    {
        const char* name;
        bool renderer;
        int mode;
        bool keying;
        HRESULT result;
        COLORREF background;
    };
    const Case cases[] = {
        {"no renderer", false, 1, true, E_FAIL, RGB(1, 2, 3)},
        {"mode 0", true, 0, true, E_FAIL, RGB(1, 2, 3)},
        {"without keying", true, 1, false, S_OK, RGB(1, 2, 3)},
        {"keying", true, 1, true, S_OK, 0x100010},
    };
    for (const Case& c : cases)
    {
        MadeUpDesktop::color = RGB(1, 2, 3);
        m_Settings.m_pCurrentRenderer = c.renderer ? &m_Renderer : nullptr;
        m_Settings.m_nMode = c.mode;
        m_Settings.m_bKeying = c.keying;
        EXPECT_EQ(m_Settings.ApplyColorKey(), c.result) << c.name;
        EXPECT_EQ(MadeUpDesktop::color, c.background) << c.name;
    }
}

// --- The wallpaper host window -------------------------------------------------------------

TEST(WallpaperHostTest, TheHostFollowsTheSystemVersion)
{
    struct Case
    {
        const char* name;
        DWORD build;
        bool windows8;
        const char* host; // "progman" or "worker"
        bool workerHidden;
        bool layered;
    };
    const Case cases[] = {
        {"Windows 10", 19045, true, "worker", false, false},
        {"Windows 7", 7601, false, "progman", true, false},
        {"build 26100", 26100, true, "progman", false, true},
    };
    for (const Case& c : cases)
    {
        FakeShell shell;
        FakeShell::build = c.build;
        FakeShell::windows8 = c.windows8;
        FakeDesktop desktop(true);
        CD3DApplication app("");
        app.FindWallpaperHost();
        const HWND expected = std::string(c.host) == "progman" ? desktop.m_Progman : desktop.m_Wallpaper;
        EXPECT_EQ(app.Desktop().GetParentWindow(), expected) << c.name;
        EXPECT_EQ(app.Desktop().IsLayeredWindow(), c.layered) << c.name;
        EXPECT_EQ(IsWindowVisible(desktop.m_Wallpaper) == FALSE, c.workerHidden) << c.name;
        const std::vector<std::pair<WPARAM, LPARAM>> both = {{13, 0}, {13, 1}};
        EXPECT_EQ(g_ProgmanMessages, both) << c.name;
    }
}

TEST(WallpaperHostTest, WithoutTheShellWindowsTheHostStaysAsItWas)
{
    FakeShell shell;
    const HWND before = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    {
        // No "Progman": nothing is asked.
        CD3DApplication app("");
        app.Desktop().SetParentWindow(before);
        app.FindWallpaperHost();
        EXPECT_EQ(app.Desktop().GetParentWindow(), before);
    }
    {
        // "Progman" without a worker holding the icon view: 5 s of search.
        FakeDesktop desktop(false);
        CD3DApplication app("");
        app.Desktop().SetParentWindow(before);
        const DWORD start = GetTickCount();
        app.FindWallpaperHost();
        const DWORD took = GetTickCount() - start;
        EXPECT_EQ(app.Desktop().GetParentWindow(), before);
        EXPECT_GE(took, 4900u);
        EXPECT_LT(took, 8000u);
        EXPECT_EQ(g_ProgmanMessages.size(), 2u);
    }
}

TEST(WallpaperHostTest, TheSpawnMessageGoesToProgmanOnly)
{
    SendProgmanSpawnMessage(); // no shell: nothing happens
    FakeDesktop desktop(false);
    SendProgmanSpawnMessage();
    const std::vector<std::pair<WPARAM, LPARAM>> one = {{13, 1}};
    EXPECT_EQ(g_ProgmanMessages, one);
}
