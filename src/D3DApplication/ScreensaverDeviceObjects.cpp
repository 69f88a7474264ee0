// What the screensaver application brings up on a new device: the debug
// overlay and its tuning keys, the viewports and aspect state, fonts, the
// state cache, gamma, texture quality, cursor, hot keys, the frame-rate limit,
// the wallpaper's tray and desktop watch, the loading-screen capture target,
// the product's scene loading, the sounds and the last loading frame.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/DXUtil.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

namespace
{
const char* const kMakerKey = "Software\\Brindlecor";
const float kUltraWideAspect = 32.0f / 9.0f;

// The application whose face sound loading reports to, so that its
// destruction can take the face back.
CScreensaverApp* g_SoundProgressOwner = nullptr;

// A framework setting: its integer, or 0 when missing or of another type.
// Reading this way adds no entry to the tree.
int SettingInt(const Node& settings, const char* name)
{
    return settings.HasValue(name, CSettingsValue::Int) ? const_cast<Node&>(settings).Get(name).GetInt() : 0;
}

// A decimal number at the start of the text: blanks first, then an optional
// sign and at least one digit; the number ends at the first other character.
// False when there is no digit or the number does not fit 32 bits.
bool ReadLeadingInteger(const std::string& text, int32_t* value)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const size_t firstDigit = at;
    int64_t magnitude = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : static_cast<int64_t>(std::numeric_limits<int32_t>::max());
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
    {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > limit)
            return false;
    }
    if (at == firstDigit)
        return false;
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}
} // namespace

HRESULT CScreensaverApp::InitDeviceObjects()
{
    SetUpDebugOverlay();
    SetUpViewports();
    SetUpFontsAndGamma();
    SetUpTextures();
    RegisterHotKeys();
    ApplyCustomFrameRateLimit();
    StartWallpaperOutput();
    CreateLoadingCapture();
    LoadSceneAndSounds();

    m_Overlay.SetShowFPS((!m_Overlay.IsFrameRateLocked() && SettingInt(m_Settings, "ShowFPS") != 0) ? 1 : 0);

    if (m_uLoadingIndex != m_uLoadingTotal)
        LogPrintf(g_Log, "Loading index: %u of %u (diff. %i)\n", m_uLoadingIndex, m_uLoadingTotal,
                  static_cast<int>(m_uLoadingIndex - m_uLoadingTotal));
    // Large enough to complete the progress: the 100 % frame, or the logo's release.
    DrawLoadingScreen(100000);
    return 0;
}

// --- Steps of InitDeviceObjects, in order ------------------------------------------------

// The debug overlay and its tuning keys; sound loading reports to this application.
void CScreensaverApp::SetUpDebugOverlay()
{
    CDebugInfo::Instance();
    m_TuningControl.AddChangeHandler("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                                     [](float x, float y, float lineHeight)
                                     {
                                         CDebugInfo::Instance()->SetConsoleLayout(
                                             static_cast<int>(x), static_cast<int>(y), static_cast<int>(lineHeight));
                                     });
    m_TuningControl.AddChangeHandler("Debug.VectorsLength", [](float length) { Mesh::SetDebugVectorLength(length); });
    m_TuningControl.GetValue("MultipassDepthBias", -0.00001f);
    m_TuningControl.AddChangeHandler("MultipassDepthBias",
                                     [](float bias) { MaterialEffect::SetMultipassDepthBias(bias); });
    SetSoundLoadingProgressHandler(this);
    g_SoundProgressOwner = this;
}

// The full and the content viewport, the aspect in use and the wide-monitor flag.
void CScreensaverApp::SetUpViewports()
{
    Device().GetDevice()->GetViewport(&m_FullViewport);
    m_ContentViewport = m_FullViewport;
    const float width = static_cast<float>(m_FullViewport.Width);
    const float height = static_cast<float>(m_FullViewport.Height);
    const float aspect = width / height;
    if (aspect > kUltraWideAspect)
    {
        m_fTargetAspect = kUltraWideAspect;
        m_bUltraWideLimit = true;
    }
    // The monitor's pixels need not be square: P scales the target from the
    // physical aspect to pixels.
    const float pixelAspect = GetMonitorAspectRatio() * height / width;
    const float target = m_fTargetAspect;
    if (target > aspect)
    {
        m_ContentViewport.Height = static_cast<DWORD>(static_cast<int>(width / target * pixelAspect));
        m_ContentViewport.Y = static_cast<DWORD>(
            static_cast<int>((height - static_cast<float>(m_ContentViewport.Height)) * 0.5f));
    }
    else
    {
        m_ContentViewport.Width = static_cast<DWORD>(static_cast<int>(height * target / pixelAspect));
        m_ContentViewport.X = static_cast<DWORD>(
            static_cast<int>((width - static_cast<float>(m_ContentViewport.Width)) * 0.5f));
    }

    ChooseWidescreenEmulation();
    m_fAspectRatio = (m_bWidescreenEmulation || m_bUltraWideLimit) ? m_fTargetAspect : GetMonitorAspectRatio();
    // Double precision on purpose: a 16:10 monitor (1.6 in single precision) counts as wide.
    if (static_cast<double>(GetMonitorAspectRatio()) > 1.599999023841858)
        m_bWideMonitor = true;
}

// Only outside wallpaper mode, from "WidescreenMode" and the monitor aspect setting.
void CScreensaverApp::ChooseWidescreenEmulation()
{
    m_bWidescreenEmulation = false;
    if (!m_bWallpaperMode && SettingInt(m_Settings, "WidescreenMode") != 0)
    {
        if (!m_Settings.HasValue("MonitorAspectRatio", CSettingsValue::Int))
            m_bWidescreenEmulation = true;
        else
        {
            const int monitorAspect = SettingInt(m_Settings, "MonitorAspectRatio");
            if (monitorAspect == 0 || monitorAspect == 1)
                m_bWidescreenEmulation = true;
            else if (monitorAspect == 4)
            {
                const int monitor = SettingInt(m_Settings, "CurMonitor");
                if (monitor >= 0 && static_cast<DWORD>(monitor) < Displays().GetAdapterCount() && monitor < MaxAdapters)
                {
                    const D3DDISPLAYMODE& desktop = Displays().Adapter(monitor).DesktopMode;
                    if (static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height) < 1.59)
                        m_bWidescreenEmulation = true;
                }
            }
        }
    }
}

void CScreensaverApp::SetUpFontsAndGamma()
{
    SelectFont();
    m_pDeviceManager = CDeviceManager::Instance();

    const int gammaControl = SettingInt(m_Settings, "GammaControl");
    m_fGamma = static_cast<float>(gammaControl) / 100.0f + 0.5f;
    // The ramp set here stays in force after the program ends.
    if (gammaControl != 50)
        DXUtil::SetGammaRamp(Device().GetDevice(), m_fGamma > 1.0f ? DXUtil::GammaPower : DXUtil::GammaScale,
                             static_cast<double>(m_fGamma));
}

// Texture quality with the size modifier, the cursor and the texture settings.
void CScreensaverApp::SetUpTextures()
{
    if (m_Settings.HasValue("GraphicsQuality", CSettingsValue::Int))
        m_nHighQualityTextures = SettingInt(m_Settings, "GraphicsQuality") >= 2 ? 1 : 0;
    else
        m_nHighQualityTextures = SettingInt(m_Settings, "HighQualityTextures");
    Map::SetTextureSizeModifier(this);

    if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !Window().IsWindowed())
        SetCursor(nullptr);

    ApplyTextureSettings();
}

void CScreensaverApp::RegisterHotKeys()
{
    std::function<bool(void*)> onHotKey = [this](void* parameter) { return OnHotKey(parameter); };
    auto addHotKey = [&](int key, const char* name, const char* help)
    { AddHotKey(key, 0, WM_KEYDOWN, name, Translate(help), onHotKey, key); };
    addHotKey(VK_F1, "F1", "- Help");
    if (!m_bWideMonitor)
        addHotKey('W', "W", "- Widescreen emulation");
    if (!m_Overlay.IsFrameRateLocked())
        addHotKey('F', "F", "- Show FPS");
    addHotKey('M', "M", "- Mute");
    addHotKey('P', "P", "- Take a screenshot to My Pictures");
    if (!m_bWallpaperMode)
        addHotKey('S', "S", "- Open settings");
    std::string videoRecording;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVideoRecording", videoRecording, true) >= 0 &&
        videoRecording == "1")
        addHotKey(VK_F9, "F9", "- Start/stop video recording");
}

// Outside wallpaper mode the maker key's "CustomFPSLimit" replaces the limit.
void CScreensaverApp::ApplyCustomFrameRateLimit()
{
    if (!m_bWallpaperMode)
    {
        std::string customLimit;
        int32_t limit = 0;
        // A text without a leading number, or one beyond 32 bits, counts as
        // no value: the limit stays as device creation chose it.
        if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "CustomFPSLimit", customLimit, true) >= 0 &&
            ReadLeadingInteger(customLimit, &limit))
        {
            if (limit > 0)
                m_fFrameRateLimit = static_cast<float>(limit);
            else if (m_fRefreshRate >= 2.0f)
                m_fFrameRateLimit = m_fRefreshRate;
            // A display reporting 0 or 1 Hz (the hardware default) would pace
            // no frame at all, or one a second: the limit of device creation stays.
        }
    }
}

// Wallpaper: desktop picture, autorun state, tray icon, desktop watch.
void CScreensaverApp::StartWallpaperOutput()
{
    if (m_bWallpaperMode && Desktop().IsReady())
    {
        if (Desktop().GetRenderer() && Desktop().GetRenderer()->m_nMode != 0)
            Desktop().GetRenderer()->SetKeyWallpaper();
        ReadAutorunState();
        AddTrayIcon();
        WatchDesktopWallpaper();
    }
}

// The target the last loading frame goes into, for the start-up fade.
void CScreensaverApp::CreateLoadingCapture()
{
    delete m_pSplash;
    m_pSplash = new CRenderToTexture();
    if (FAILED(m_pSplash->Init(Device().GetDevice(), false, Device().PresentParams().BackBufferWidth,
                               Device().PresentParams().BackBufferHeight)))
    {
        delete m_pSplash;
        m_pSplash = nullptr;
    }
}

void CScreensaverApp::LoadSceneAndSounds()
{
    LoadScene();
    if (m_Audio.IsSoundSetupPending() || m_Audio.IsMusicSetupPending())
    {
        LogPrintf(g_Log, "Sound initialization...\n");
        InitSounds();
        LogPrintf(g_Log, "Sound initialization completed\n");
    }
    if (m_bWallpaperMode)
    {
        if (m_Audio.IsSoundsInitialised() && !IsSoundsInWallpaper())
            ToggleMuteAllSounds();
        if (m_Audio.IsMusicInitialised() && !IsMusicInWallpaper() && m_Audio.GetMusicPlayer())
            m_Audio.GetMusicPlayer()->ToggleMute();
    }
}

float CScreensaverApp::GetMonitorAspectRatio()
{
    switch (SettingInt(m_Settings, "MonitorAspectRatio"))
    {
    case 0:
        return 1.25f;
    case 1:
        return 4.0f / 3.0f;
    case 2:
        return 16.0f / 9.0f;
    case 3:
        return 1.6f;
    case 4:
    {
        // An adapter the table does not know has no desktop to measure: its
        // 0 x 0 would give no number at all.
        if (Displays().GetChosenAdapter() >= MaxAdapters ||
            Displays().Adapter(Displays().GetChosenAdapter()).DesktopMode.Height == 0)
            return m_fAspectRatio;
        const D3DDISPLAYMODE& desktop = Displays().Adapter(Displays().GetChosenAdapter()).DesktopMode;
        return static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height);
    }
    case 5:
        return 7.0f / 3.0f;
    default:
        return m_fAspectRatio;
    }
}

void CScreensaverApp::ModifyTextureSize(const std::string& name, uint32_t* width, uint32_t* height)
{
    (void)name;
    if (m_nHighQualityTextures != 0)
        return;
    *width >>= 1;
    *height >>= 1;
}

CScreensaverApp::~CScreensaverApp()
{
    // The process-wide hooks must not name an object that is gone.
    if (Map::GetTextureSizeModifier() == this)
        Map::SetTextureSizeModifier(nullptr);
    if (g_SoundProgressOwner == this)
    {
        SetSoundLoadingProgressHandler(nullptr);
        g_SoundProgressOwner = nullptr;
    }
}
