// The screensaver application's identity texts for the log, the usage hits
// and the screenshot names, and the device restore after a lost device.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <cstring>

#include "Engine/Graphics/DeviceManager.h"

std::string CScreensaverApp::GetAppName()
{
    return m_Identity.GetShortName();
}

std::string CScreensaverApp::GetProductName()
{
    return m_Identity.GetProductId();
}

std::string CScreensaverApp::GetAppVersion()
{
    return m_Identity.GetVersion();
}

std::string CScreensaverApp::GetBuildHash()
{
    // A program built without the resource keeps asking; the answer is cheap.
    if (m_Identity.GetBuildHash().empty())
    {
        HMODULE module = GetModuleHandleA(nullptr);
        HRSRC found = FindResourceA(module, "BUILDHASH", MAKEINTRESOURCEA(10)); // RT_RCDATA
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        if (text)
        {
            // The resource need not end in a zero byte.
            const DWORD size = SizeofResource(module, found);
            const void* end = std::memchr(text, 0, size);
            m_Identity.SetBuildHash(std::string(text, end ? static_cast<const char*>(end) : text + size));
        }
    }
    return m_Identity.GetBuildHash();
}

HRESULT CScreensaverApp::RestoreDevice()
{
    m_pDeviceManager = CDeviceManager::Instance();
    // The main loop paused the clock when the device was lost; a failed
    // reset keeps it paused, and the next frame tries again.
    ReleaseHeadResources();
    if (m_pDeviceManager->ResetDevice(Device().GetActivePresentParams() ? Device().GetActivePresentParams()
                                                                        : &Device().PresentParams()))
    {
        RestoreHeadResources();
        m_pGlobalTimer->Resume();
    }
    ApplyTextureSettings();
    return 0;
}
