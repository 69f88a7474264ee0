// The screensaver application's one-time set-up before the device exists:
// settings reload, windowed or full-screen output, and the display mode of each
// adapter from the settings program's per-adapter values.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

HRESULT CScreensaverApp::OneTimeInit()
{
    LoadSettings();
    if (m_Settings.HasValue("GraphicsQuality", CSettingsValue::Int))
        LogPrintf(g_Log, "Setting graphics quality: %i\n", m_Settings.Get("GraphicsQuality").GetInt());

    Window().SetWindowed(static_cast<int>(*m_TuningControl.GetValue("Windowed", 0.0f)));
    if (m_bWallpaperMode)
    {
        // The wallpaper always renders into a window behind the desktop icons.
        LogPrintf(g_Log, "Switching to windowed mode\n");
        Window().SetWindowed(1);
    }
    SelectDisplayMode(Displays().GetChosenAdapter());
    return 0;
}

void CScreensaverApp::SelectDisplayMode(UINT adapter)
{
    if (adapter >= Displays().GetAdapterCount())
    {
        LOG_ERROR_HERE();
        return;
    }
    AdapterEntry& entry = Displays().Adapter(adapter);
    entry.CurrentDevice = 0;

    // A value of this adapter's own wins; without one the plain name applies.
    auto read = [this, adapter](const char* name)
    { return m_Settings.GetOr(FormatString("%s%i", name, static_cast<int>(adapter)), name).GetInt(); };
    const bool useDesktop = read("UseDesktopRes") != 0;
    D3DDISPLAYMODE mode;
    mode.Width = static_cast<UINT>(read("ModeWidth"));
    mode.Height = static_cast<UINT>(read("ModeHeight"));
    mode.RefreshRate = 0;
    mode.Format = static_cast<D3DFORMAT>(read("ModeFormat"));

    if ((useDesktop || m_bWallpaperMode) && FAILED(Device().GetD3D()->GetAdapterDisplayMode(adapter, &mode)))
        LOG_ERROR_HERE();
    // A mode the adapter does not list falls back to its first one (index 0).
    entry.Devices[0].CurrentMode = FindModeIndex(adapter, mode);

    // An adapter that drives no monitor of the table is logged with an empty name.
    const char* monitorName = "";
    for (DWORD i = 0; i < Displays().GetMonitorCount() && i < MaxMonitors; ++i)
        if (Displays().Monitor(i).Adapter == static_cast<int>(adapter))
        {
            monitorName = Displays().Monitor(i).MonitorString;
            break;
        }
    const char* formatName = GetD3DFormatName(mode.Format);
    LogPrintf(g_Log, "Monitor %s:\n", monitorName);
    // The line follows the setting, not where the mode came from: wallpaper
    // mode takes the desktop mode but reports a video mode.
    LogPrintf(g_Log, useDesktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
              mode.Width, mode.Height, formatName);
    LogPrintf(g_Log, "Supported texture formats for %s:\n", formatName);
    LogSupportedFormats(0, mode.Format);
    LogPrintf(g_Log, "Supported depth/stencil buffer formats for %s:\n", formatName);
    LogSupportedDepthFormats(mode.Format);
    LogPrintf(g_Log, "Supported render target texture formats for %s:\n", formatName);
    LogSupportedFormats(D3DUSAGE_RENDERTARGET, mode.Format);
    LogPrintf(g_Log, "\n");
}
