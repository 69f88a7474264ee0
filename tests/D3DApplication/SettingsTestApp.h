// A screensaver application for the settings and display-mode tests: no
// scene, and a product default that may choose a graphics quality.
#pragma once
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <string>

class SettingsTestApp : public CScreensaverApp
{
public:
    SettingsTestApp(const std::string& commandLine, const char* title) : CScreensaverApp(commandLine)
    {
        Identity().SetScreensaverTitle(title);
    }

    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }

    // A product adds its defaults after the framework's.
    void SetDefaultSettings() override
    {
        CScreensaverApp::SetDefaultSettings();
        if (productQuality.GetType() != CSettingsValue::Undefined)
            m_Settings.Get("GraphicsQuality") = productQuality;
    }
    CSettingsValue productQuality;
};
