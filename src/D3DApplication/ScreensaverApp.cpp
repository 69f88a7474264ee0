// The screensaver application object: construction from the command line,
// the start-up sequence, single instance, fonts, language and install folders.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <mmsystem.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <vector>

#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Telemetry/CrashReport.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Translation.h"

namespace
{
const char* const kMakerKey = "Software\\Brindlecor";

std::string ReadMakerValue(const char* name)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true);
    return value;
}
} // namespace

// --- Construction ------------------------------------------------------------------------

CScreensaverApp::CScreensaverApp(std::string commandLine)
    : CD3DApplication(commandLine), m_LocalClock(1.0f, 0.0, GetGlobalTimer())
{
    m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
    const bool autorunSwitch = commandLine.find("/a") != std::string::npos;

    m_strShortName = "Simple";
    m_strScreensaverTitle = m_strShortName + " 3D Screensaver";
    m_strProductId = "simple";
    m_strYearNotice = " (C) Brindlecor, %u";
    // Stands until the file version is read; a program without version
    // information keeps it.
    m_strVersion = std::string(1, '\x01');

    m_nWindowWidth = GetSystemMetrics(SM_CXSCREEN);
    m_nWindowHeight = GetSystemMetrics(SM_CYSCREEN);
    if (m_bWallpaperMode)
        m_fFrameRateLimit = 25.0f;

    m_bFPSLocked = true;
    if (!m_bWallpaperMode)
    {
        std::string enableShowFPS;
        if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableShowFPS", enableShowFPS, true) >= 0)
            m_bFPSLocked = enableShowFPS != "1";
    }
    std::string enableVSync;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVSync", enableVSync, true) >= 0)
        m_bVSync = enableVSync == "1";

    m_hInstanceMutex = nullptr;
    m_hWakeEvent = nullptr;
    m_hPauseEvent = nullptr;
    m_bPausedByScreensaver = false;
    m_fTextScale = 0;
    m_TextColor = D3DXCOLOR(0, 0, 0, 0);
    m_fTextSizeFactors[0] = 1.5f;
    m_fTextSizeFactors[1] = 1.35f;
    m_fTextSizeFactors[2] = 1.2f;
    m_fTextSizeFactors[3] = 1.1f;
    m_pMainScene = nullptr;
    m_pMusicPlayer = nullptr;
    m_bMusicSetupPending = true;
    m_bSoundSetupPending = true;
    m_bMusicInitialised = false;
    m_bSoundsInitialised = false;
    m_bSoundsMutedByWallpaper = false;
    m_bMusicMutedByWallpaper = false;
    m_bOfferSoundsItem = true;
    m_bOfferMusicItem = true;
    m_fGamma = 1.0f;
    m_nShowFPS = 0;
    m_bShowFPSChanged = false;
    m_bWidescreenModeChanged = false;
    m_bWideMonitor = false;
    m_uLoadingIndex = 0;
    m_uLoadingTotal = 0;
    m_fAspectRatio = 4.0f / 3.0f;
    m_fTargetAspect = 1.6f;
    m_bWidescreenEmulation = false;
    m_bUltraWideLimit = false;
    ZeroMemory(&m_FullViewport, sizeof(m_FullViewport));
    ZeroMemory(&m_ContentViewport, sizeof(m_ContentViewport));
    m_BackgroundColor = 0xFF000000;
    m_bFrameDrawn = false;
    m_nHighQualityTextures = 1;
    m_pDeviceManager = nullptr;
    m_bOpenSettingsAfterRun = false;
    m_uReloadMsg = 0;
    m_ptFirstMouse.x = -1;
    m_ptFirstMouse.y = -1;
    m_nStatFrames = 0;
    m_fStatLowestFPS = 0;
    m_fStatHighestFPS = 0;
    m_fStatStartTime = 0;
    ZeroMemory(&m_TrayIconData, sizeof(m_TrayIconData));
    m_uTaskbarCreatedMsg = 0;
    m_hTrayMenuTarget = nullptr;
    m_bAutorun = false;
    m_bAutorunChanged = false;
    m_hDesktopChangeEvent = nullptr;
    m_hDesktopKey = nullptr;

    char fileName[MAX_PATH] = {};
    const bool haveFileName = GetModuleFileNameA(nullptr, fileName, MAX_PATH - 1) != 0;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName, &ignored);
    if (size == 0)
        return;
    std::vector<char> info(size + 1, 0);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (haveFileName && GetFileVersionInfoA(fileName, 0, size, info.data()) &&
        VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixed)
        m_strVersion = FormatString("%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                                    static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)));

    if (m_bWallpaperMode && autorunSwitch)
    {
        // The flags make SetAutorun write the value; they do not outlive it.
        m_bAutorun = true;
        m_bAutorunChanged = true;
        SetAutorun();
        m_bAutorun = false;
        m_bAutorunChanged = false;
    }
}
