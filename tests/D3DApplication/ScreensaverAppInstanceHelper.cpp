// A screensaver program for the single-instance test, which starts it as a
// first and a second instance. argv[1] picks the role:
//   first-react  holds the instance and closes when its wake event is set (exit 3)
//   first-ignore holds the instance and never reacts
//   second       starts; exit 0 once it holds the instance, 2 when Create fails
// argv[2], when present, is the mode switch ("/w").
#include <windows.h>

#include <string>

#include "Engine/D3DApplication/ScreensaverApp.h"

namespace
{
std::string g_Part;

class InstanceScreensaver : public CScreensaverApp
{
public:
    explicit InstanceScreensaver(const std::string& commandLine) : CScreensaverApp(commandLine)
    {
        Identity().SetShortName("ScrI");
        Identity().SetScreensaverTitle("ScrI 3D Screensaver");
        Identity().SetWallpaperTitle("ScrI Wallpaper");
        Identity().SetProductId("scri");
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override { return 0; }

    // The settings are read right after the single-instance step: where each
    // role of this program does its work instead of going on to a device.
    HRESULT LoadSettings() override
    {
        if (g_Part == "second")
            ExitProcess(0);
        if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "ScreensaverAppInstanceTest ready"))
        {
            SetEvent(ready);
            CloseHandle(ready);
        }
        if (g_Part == "first-ignore")
        {
            for (;;)
                Sleep(1000);
        }
        // The render window the wake step posts to.
        Window().SetRenderWindow(CreateWindowA("STATIC", "first", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
        m_bRenderingActive = TRUE;
        for (DWORD start = GetTickCount(); GetTickCount() - start < 30000;)
        {
            OnIdle();
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                if (msg.message == WM_CLOSE && msg.hwnd == Window().GetRenderWindow() && !m_bRenderingActive)
                    ExitProcess(3);
                DispatchMessageA(&msg);
            }
            Sleep(10);
        }
        ExitProcess(4); // never woken
    }
};
} // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (argc < 2)
        return 64;
    g_Part = argv[1];
    InstanceScreensaver app(argc > 2 ? argv[2] : "");
    const HRESULT hr = app.Create(GetModuleHandleA(nullptr));
    return hr == E_FAIL ? 2 : 5;
}
