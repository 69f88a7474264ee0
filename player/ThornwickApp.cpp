// The product application: names, default settings, the tuning-edit handler,
// construction and the operations that later work fills in.
#include "ThornwickApp.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/SettingsTree.h"

// Gives the application its identity, its default settings and its response to tuning edits. The
// constructor fills in the product strings and hands the start-up fade an output that forwards to
// the music player. Defaults come in two steps, the base class first and then values chosen from
// the adapter's vendor, pixel shader version, video memory and texture limit. A tuning edit
// arrives by name, and the prefix of that name decides which subsystem is refreshed.
const char* const CThornwickApp::ProductName = "Thornwick";

// The music player as the frame update drives it.
class CThornwickApp::CPlayerMusic final : public CMusicOutput
{
public:
    // The player is looked up through the application on each call, so this object can exist
    // before there is a music player; until then its calls do nothing.
    explicit CPlayerMusic(CThornwickApp& app) : m_App(app) {}
    void SetMaxVolume(int percent) override
    {
        if (m_App.Audio().GetMusicPlayer())
            m_App.Audio().GetMusicPlayer()->SetMaxVolume(percent);
    }
    void Play(bool looping, bool fade) override
    {
        if (m_App.Audio().GetMusicPlayer())
            m_App.Audio().GetMusicPlayer()->Play(looping, fade);
    }
    void Update() override
    {
        if (m_App.Audio().GetMusicPlayer())
            m_App.Audio().GetMusicPlayer()->Update();
    }

private:
    CThornwickApp& m_App;
};

// --- Default settings --------------------------------------------------------------------

void SetProductDefaultSettings(Node& settings, DWORD vendorId, int shaderVersion, DWORD memoryMiB,
                               DWORD maxTextureWidth)
{
    settings.Get("GraphicsQuality") = CSettingsValue(0);
    // Shader version 20 means 2.0. An adapter of another vendor takes the lower branch even when
    // its shader version is higher.
    if ((vendorId == 0x10DE || vendorId == 0x1002) && shaderVersion >= 20)
    {
        settings.Get("UseDesktopRes") = CSettingsValue(0);
        // Both limits must hold for quality 4: 512 MiB with 8192-wide textures gives 4, but with
        // 4096-wide textures gives 3. The memory bounds are exclusive, so exactly 128 MiB gives 2
        // and exactly 64 gives 1.
        if (memoryMiB > 256 && maxTextureWidth >= 8192)
        {
            settings.Get("GraphicsQuality") = CSettingsValue(4);
            settings.Get("UseDesktopRes") = CSettingsValue(1);
        }
        else if (memoryMiB > 128)
        {
            settings.Get("GraphicsQuality") = CSettingsValue(3);
            settings.Get("UseDesktopRes") = CSettingsValue(1);
        }
        else
            settings.Get("GraphicsQuality") = CSettingsValue(memoryMiB > 64 ? 2 : 1);
        settings.Get("ModeWidth") = CSettingsValue(1024);
        settings.Get("ModeHeight") = CSettingsValue(768);
        settings.Get("ModeFormat") = CSettingsValue(22);
    }
    else
    {
        settings.Get("GraphicsQuality") = CSettingsValue(shaderVersion >= 14 && memoryMiB > 64 ? 1 : 0);
        settings.Get("ModeWidth") = CSettingsValue(800);
        settings.Get("ModeHeight") = CSettingsValue(600);
        settings.Get("ModeFormat") = CSettingsValue(22);
        settings.Get("UseDesktopRes") = CSettingsValue(0);
    }
    // Comes after both branches because it replaces the format either of them chose.
    if (memoryMiB < 16)
        settings.Get("ModeFormat") = CSettingsValue(23);
    settings.Get("MusicVolumePercentage") = CSettingsValue(50);
    settings.Get("SoundsVolumePercentage") = CSettingsValue(80);
    settings.Get("CameraRockingPercentage") = CSettingsValue(100);
}

void CThornwickApp::SetDefaultSettings()
{
    // The base defaults go first so that the product's values win where both set the same name.
    CScreensaverApp::SetDefaultSettings();
    const DWORD memoryMiB = GetVideoMemorySize() >> 20;
    D3DCAPS9 caps = Device().Caps();
    // Device caps without a pixel shader version are replaced by those of the chosen adapter, a
    // query that needs no created device. If there is no Direct3D object either, the version stays
    // 0 and the lower defaults apply.
    if (caps.PixelShaderVersion == 0 && Device().GetD3D())
        Device().GetD3D()->GetDeviceCaps(Displays().GetChosenAdapter(), D3DDEVTYPE_HAL, &caps);
    const int shaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) * 10 +
                                               D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion));
    const DWORD vendorId = Displays().Adapter(Displays().GetChosenAdapter()).Identifier.VendorId;
    SetProductDefaultSettings(m_Settings, vendorId, shaderVersion, memoryMiB, caps.MaxTextureWidth);
}

// --- Construction --------------------------------------------------------------------------

CThornwickApp::CThornwickApp(std::string commandLine)
    : CScreensaverApp(std::move(commandLine)), m_pEnvironmentCube(nullptr), m_fMipMapLODBias(0.0f),
      m_AmbientColor(0), m_pUnitsScene(nullptr), m_pSkyboxScene(nullptr),
      m_bNoCameraLogged(false), m_pPlayerMusic(nullptr)
{
    Identity().SetShortName(ProductName);
    // Both titles are built from the short name, which must therefore be set before them.
    Identity().SetScreensaverTitle(Identity().GetShortName() + " 3D Screensaver");
    Identity().SetWallpaperTitle(Identity().GetShortName() + " 3D Animated Wallpaper");
    Identity().SetProductId("thornwick");
    Identity().SetVersion("1.0");

    m_pPlayerMusic = new CPlayerMusic(*this);
    m_StartupFade.SetMusicOutput(m_pPlayerMusic);
}

CThornwickApp::~CThornwickApp()
{
    // Members are destroyed after this body, so m_StartupFade must not call its music output while
    // being destroyed.
    delete m_pPlayerMusic;
}

// --- Tuning edits ----------------------------------------------------------------------------

void CThornwickApp::OnChange(const std::string& name, const float& value)
{
    (void)value;
    // Matching is case-sensitive and needs no separator after the prefix, so "Camera" alone
    // matches too. Names with none of the three prefixes are ignored.
    if (name.compare(0, 6, "Camera") == 0 && name.size() >= 6)
        m_CameraTour.ApplySettings(m_TuningControl);
    else if (name.compare(0, 11, "ObjectNoise") == 0 && name.size() >= 11)
        ReadObjectNoiseSettings();
    else if (name.compare(0, 6, "Sounds") == 0 && name.size() >= 6)
        SetSoundDistances();
}
