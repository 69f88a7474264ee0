// The scene player's entry point: one application object for the whole run,
// then the device, the window and the object torn down in order.
#include <windows.h>

#include <string>

#include "ThornwickApp.h"
#include "Engine/WallpaperShell/WallpaperShell.h"
#include "Engine/Utils/Log.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand)
{
    (void)previous;
    (void)showCommand;
    int exitCode = 0;
    {
        CThornwickApp app(std::string(commandLine ? commandLine : ""));
        if (app.Create(instance) >= 0)
            exitCode = app.Run();

        if (app.Device().GetDevice() && app.m_bResetBeforeRelease)
            app.Device().GetDevice()->Reset(&app.Device().PresentParams());
        if (app.Window().GetRenderWindow())
        {
            ShowWindow(app.Window().GetRenderWindow(), SW_HIDE);
            UpdateWindow(app.Window().GetRenderWindow());
        }
        // A wallpaper drawn as a child of the desktop under composition leaves
        // the shell to make its wallpaper window again.
        if (app.Desktop().IsChildWindow())
            SendProgmanSpawnMessage();
        LogPrintf(g_Log, "Release m_pd3dDevice\n");
        app.Device().ReleaseDevice();
        LogPrintf(g_Log, "Release m_pD3D\n");
        app.Device().ReleaseD3D();
        if (app.Window().GetRenderWindow())
            DestroyWindow(app.Window().GetRenderWindow());
    }
    return exitCode;
}
