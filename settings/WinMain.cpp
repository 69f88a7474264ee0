// The settings program's entry: one mode per run, chosen by the screensaver
// switch of the command line.
#include "CommandLine.h"
#include "PreviewWnd.h"
#include "ScenePlayerLaunch.h"
#include "SettingsDlg.h"
#include "SettingsResources.h"

#include "Engine/D3DApplication/KeptDesktop.h"
#include "Engine/Utils/Translation.h"

#include <commctrl.h>
#include <objbase.h>
#include <windows.h>

// The settings program carries its translation table as RCDATA 11.
extern const unsigned short g_LanguagesResourceId = 11;

namespace
{
// The start that the settings and preview modes share. None of the results
// decides anything: the dialog or window then shows what it can.
void SharedStart()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_NONE, nullptr);
    DefWindowProcA(nullptr, 0, 0, 0);
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    // The bar classes bring the settings dialog's trackbars; the list view is
    // the playlist dialog's.
    controls.dwICC = ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);
}

typedef DWORD(WINAPI* PwdChangePasswordFunction)(const char* registryKey, HWND owner, UINT reserved1,
                                                  UINT reserved2);

void ChangePassword(HWND owner)
{
    HMODULE library = LoadLibraryA("MPR.DLL");
    if (!library)
        return;
    auto change = reinterpret_cast<PwdChangePasswordFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "PwdChangePasswordA")));
    if (change)
        change("SCRSAVE", owner, 0, 0);
    FreeLibrary(library);
}
} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // A wallpaper run of the player that crashed or was killed left its key
    // picture and colour on the desktop: the user's own go back first. The key
    // picture lies beside the player.
    PutBackLeftDesktop(KeyWallpaperBeside(GetScenePlayerPath(kScenePlayerFileName)));
    const ParsedCommandLine commandLine = ParseCommandLine(GetCommandLineA());
    const HWND window = CommandLineWindow(commandLine.Window);
    switch (commandLine.Mode)
    {
    case ScreensaverModeSettings:
        SharedStart();
        GetSettingsDialog().DoModal(window, IDD_SETTINGS);
        CoUninitialize();
        return 0;
    case ScreensaverModePreview:
        SharedStart();
        if (!RunPreview(window))
            return 0;
        CoUninitialize();
        return 0;
    case ScreensaverModeRunPlayer:
        RunScenePlayer();
        return 0;
    case ScreensaverModeChangePassword:
        ChangePassword(window);
        return 0;
    case ScreensaverModeNothing:
    default:
        return 0;
    }
}
