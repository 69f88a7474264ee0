// The screensaver application's shutdown: the frame-rate summary, the two
// settings the hot keys changed, and the release of the product's resources,
// the scene, the sounds, DirectSound, the shared managers and the events, in
// that order. Every step tolerates what was never made, so a start-up that
// failed early and a second run go through the same sequence.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

HRESULT CScreensaverApp::DeleteResources()
{
    if (m_Audio.GetMusicPlayer())
        m_Audio.GetMusicPlayer()->Stop(false);

    const FrameOverlay::Statistics& stats = m_Overlay.GetStatistics();
    if (stats.frames > 0 && m_LocalClock.GetTime() - static_cast<double>(stats.startTime) > 0.0)
    {
        const double average =
            static_cast<double>(stats.frames) / (m_pAppTimer->GetTime() - static_cast<double>(stats.startTime));
        LogPrintf(g_Log, "\n");
        LogPrintf(g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", average,
                  static_cast<double>(stats.lowestFPS), static_cast<double>(stats.highestFPS));
        LogPrintf(g_Log, "\n");
    }

    // The hot keys' settings are stored here and nowhere else.
    const std::string productKey = "Software\\Brindlecor\\" + m_Identity.GetScreensaverTitle();
    if (m_Overlay.HasShowFPSChanged())
        WriteRegistryString(HKEY_LOCAL_MACHINE, productKey.c_str(), "ShowFPS",
                            FormatString("2: %u", m_Overlay.GetShowFPS() != 0 ? 1u : 0u), true);
    if (m_bWidescreenModeChanged)
        WriteRegistryString(HKEY_LOCAL_MACHINE, productKey.c_str(), "WidescreenMode",
                            FormatString("2: %u", m_bWidescreenEmulation ? 1u : 0u), true);

    LogPrintf(g_Log, "Deleting resources...\n");
    ReleaseProductResources();

    LogPrintf(g_Log, "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;

    LogPrintf(g_Log, "Delete sounds\n");
    DeleteSounds();

    LogPrintf(g_Log, "Releasing DirectSound\n");
    ReleaseDirectSound();

    LogPrintf(g_Log, "Releasing managers\n");
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    EffectManager::DeleteInstance();
    CDeviceManager::Instance()->InvalidateDeviceObjects();
    LogPrintf(g_Log, "Deleting resources completed\n");

    m_Wallpaper.Close();
    // The single-instance mutex stays held until the process ends.
    return 0;
}
