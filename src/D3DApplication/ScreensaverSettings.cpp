// The screensaver application's settings: framework defaults, the load from the
// product key, and the texture filtering and fixed render states that follow
// from the settings and the device's capabilities.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Telemetry/CrashReport.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/SettingRanges.h"

namespace
{
// Adapters whose linear mip filtering is refused: the point filter is used
// on them instead, whatever their caps claim.
const DWORD kNoLinearMipDeviceIds[] = {0x20, 0x28, 0x29, 0x2C, 0x2D, 0xA0};

bool RefusesLinearMipFilter(DWORD deviceId)
{
    for (DWORD id : kNoLinearMipDeviceIds)
        if (id == deviceId)
            return true;
    return false;
}

// The best filter the caps offer among anisotropic, linear and point; false
// when they offer none, so the stage keeps what it has.
bool ChooseFilter(DWORD filterCaps, bool allowAnisotropic, DWORD anisotropicCap, DWORD linearCap, DWORD pointCap,
                  DWORD* filter)
{
    if (allowAnisotropic && (filterCaps & anisotropicCap))
        *filter = D3DTEXF_ANISOTROPIC;
    else if (filterCaps & linearCap)
        *filter = D3DTEXF_LINEAR;
    else if (filterCaps & pointCap)
        *filter = D3DTEXF_POINT;
    else
        return false;
    return true;
}
} // namespace

// --- Defaults and load ---------------------------------------------------------------

void CScreensaverApp::SetDefaultSettings()
{
    const struct
    {
        const char* name;
        int value;
    } defaults[] = {
        {"EnableMultiMonitorMode", 1},  {"ShowBlackScreens", 1},       {"ShowFPS", 0},
        {"GammaControl", 50},           {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},           {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},      {"WidescreenMode", 0},         {"HighQualityTextures", 1},
    };
    for (const auto& entry : defaults)
        m_Settings.Get(entry.name) = CSettingsValue(entry.value);
}

HRESULT CScreensaverApp::LoadSettings()
{
    LogPrintf(g_Log, "Reading m_Settings\n");
    SetDefaultSettings();
    // Only a product's defaults set a quality; the framework has none of its own.
    if (m_Settings.HasValue("GraphicsQuality", CSettingsValue::Int))
        LogPrintf(g_Log, "Autodetected graphics quality: %i\n", m_Settings.Get("GraphicsQuality").GetInt());
    // The tree is merged, not cleared: a value removed from the registry keeps
    // its last loaded value unless a default overwrote it above.
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, "Software\\Brindlecor\\" + m_Identity.GetScreensaverTitle()))
        LogPrintf(g_Log, "Warning: Can't load m_Settings!\n");
    // A value no slider of the settings dialog could have set (a gamma ramp
    // that outlives the program, a volume DirectSound refuses) is used at the
    // nearest end of that slider. The settings are loaded again in the run
    // (the display-mode step, the settings program's reload message): a line
    // is written again only when the stored value changed since it was.
    std::map<std::string, int> logged;
    for (const ClampedSetting& clamped : ClampSettingRanges(m_Settings))
    {
        const auto earlier = m_LoggedClamps.find(clamped.Name);
        if (earlier == m_LoggedClamps.end() || earlier->second != clamped.Stored)
            LogPrintf(g_Log, "Setting %s: %i is out of range, using %i\n", clamped.Name.c_str(), clamped.Stored,
                      clamped.Used);
        logged[clamped.Name] = clamped.Stored;
    }
    m_LoggedClamps.swap(logged);
    // A crash report offered by the crashed process itself carries it too.
    g_strCrashReportUserName = GetReportUserName();
    return 0;
}

std::string CScreensaverApp::GetReportUserName()
{
    return m_Settings.HasValue("ReportUserName", CSettingsValue::String) ? m_Settings.Get("ReportUserName").GetString()
                                                                        : std::string();
}

// --- Texture filtering and fixed states -------------------------------------------------

void CScreensaverApp::ApplyTextureSettings()
{
    if (!m_pDeviceManager)
    {
        LOG_ERROR_HERE();
        return;
    }
    // Everything goes through the state cache, so a value the device already
    // has after a reset is not sent again.
    CDeviceManager& states = *m_pDeviceManager;
    const D3DCAPS9 caps = *states.GetCaps();

    for (DWORD stage = 0; stage < CDeviceManager::SamplerCount; ++stage)
    {
        DWORD filter = 0;
        if (ChooseFilter(caps.TextureFilterCaps, m_Settings.Get("DisableAnisotropicFiltering").GetInt() == 0,
                         D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT,
                         &filter))
            states.SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
        if (ChooseFilter(caps.TextureFilterCaps, m_Settings.Get("DisableAnisotropicFiltering").GetInt() == 0,
                         D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT,
                         &filter))
            states.SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
    }

    if (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
    {
        DWORD mipFilter = 0;
        if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) &&
            !RefusesLinearMipFilter(Displays().Adapter(0).Identifier.DeviceId))
            mipFilter = D3DTEXF_LINEAR;
        else if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mipFilter = D3DTEXF_POINT;
        if (mipFilter)
            for (DWORD stage = 0; stage < CDeviceManager::SamplerCount; ++stage)
                states.SetSamplerState(stage, D3DSAMP_MIPFILTER, mipFilter);
    }

    const struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } fixedStates[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& entry : fixedStates)
        states.SetRenderState(entry.state, entry.value);

    // Mip levels of the maps loaded from now on; the value is truncated, and a
    // parameter the tuning file lacks is created at 0 (the full chain).
    TuningControl::CValue& mipMapNumber = m_TuningControl.GetLeaf("MipMapNumber")->GetValue(0);
    mipMapNumber.m_Accessed = true;
    const UINT levels = static_cast<UINT>(static_cast<int>(mipMapNumber.m_Current));
    TextureMipLevels& mipLevels = GetTextureMipLevels();
    mipLevels.diffuse = levels;
    mipLevels.diffuseAlpha = levels;
    mipLevels.light = levels;
    mipLevels.alpha = levels;
}
