// The wallpaper's tray icon and its popup menu: the icon in the notification
// area, its balloon, the menu on a short-lived thread of its own, and the
// commands the menu sends back to the render window.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <cstring>

#include "Engine/WallpaperShell/WallpaperShell.h"
#include "Engine/Utils/Log.h"

namespace
{
// The shell recognises an icon by its window and this number together, so later changes must carry
// the same pair.
const UINT kTrayIconId = 15;

// Copies text into a fixed field, cut at the field with its terminating zero.
template <size_t N> void CopyField(char (&field)[N], const std::string& text)
{
    // One place is reserved for the zero: a 64-byte field takes 63 characters of a longer text.
    // The size comes from the array type, so a plain pointer does not compile here.
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}
} // namespace

// --- Icon and balloon ------------------------------------------------------------------------

void CScreensaverApp::AddTrayIcon()
{
    // A reference, not a copy: the record filled here is kept, and both the balloon and the return
    // after an Explorer restart build on it.
    NOTIFYICONDATAA& icon = m_Wallpaper.IconData();
    ZeroMemory(&icon, sizeof(icon));
    icon.cbSize = sizeof(icon);
    icon.hWnd = Window().GetRenderWindow();
    icon.uID = kTrayIconId;
    // Declares which members are valid: the callback message, the icon and the tip.
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = TrayCallbackMessage;
    icon.hIcon =
        static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    CopyField(icon.szTip, m_Identity.GetWallpaperTitle());
    icon.uVersion = 3;
    Shell_NotifyIconA(NIM_ADD, &icon);
    // Explorer broadcasts this message when it creates the taskbar. Its number is assigned at run
    // time, so it is stored for OnTrayMessage to compare with.
    m_Wallpaper.SetTaskbarCreatedMessage(RegisterWindowMessageA("TaskbarCreated"));
}

NOTIFYICONDATAA CScreensaverApp::MakeBalloonRecord(const std::string& text, float seconds)
{
    // The kept record stays as it is, so putting the icon back later does
    // not show the balloon again.
    NOTIFYICONDATAA balloon = m_Wallpaper.IconData();
    // With this flag alone the shell changes just the balloon; tip, icon and callback stay as they
    // were. Window and icon number come from the copied record.
    balloon.uFlags = NIF_INFO;
    CopyField(balloon.szInfoTitle, m_Identity.GetWallpaperTitle());
    CopyField(balloon.szInfo, Translate(text));
    // The shell takes milliseconds: 3.0 seconds become 3000. Since Windows Vista the system's own
    // notification time applies instead.
    balloon.uTimeout = static_cast<UINT>(seconds * 1000.0f);
    balloon.dwInfoFlags = NIIF_INFO;
    return balloon;
}

void CScreensaverApp::ShowBalloon(std::string text, float seconds)
{
    NOTIFYICONDATAA balloon = MakeBalloonRecord(text, seconds);
    // This modifies an existing icon, so AddTrayIcon must have run before.
    Shell_NotifyIconA(NIM_MODIFY, &balloon);
}

// --- Messages ----------------------------------------------------------------------------------

int CScreensaverApp::OnTrayMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER)
    {
        // Not asked while stopped: the stop's own restore must stay unread.
        if (m_bRenderingActive && HasDesktopWallpaperChanged())
        {
            StopWallpaper();
            ShowBalloon("Wallpaper has been stopped.", 3.0f);
        }
        return 0;
    }
    if (msg == WM_DISPLAYCHANGE)
        return -1;
    if (msg == TrayCallbackMessage)
    {
        // The shell passes the mouse message in lParam; the menu opens when the right button is
        // released, and other mouse messages are swallowed.
        if (lParam == WM_RBUTTONUP)
        {
            m_Wallpaper.SetMenuTarget(wnd);
            // The snapshot is taken here, before the thread starts, so the menu is built from a
            // copy and not from the application's live state. The request passes to the thread,
            // which deletes it; if no thread was created, it is deleted here.
            TrayMenuRequest* request = new TrayMenuRequest{TakeTrayMenuSnapshot(), wnd};
            HANDLE thread = CreateThread(nullptr, 0, TrayMenuThread, request, 0, nullptr);
            if (thread)
                CloseHandle(thread); // nothing waits for the menu
            else
                delete request;
        }
        return 0;
    }
    // The number is 0 until registration succeeds, and without the first check WM_NULL, which is
    // also 0, would match. Modifying is tried before adding, so an icon that survived is not added
    // twice.
    if (m_Wallpaper.GetTaskbarCreatedMessage() != 0 && msg == m_Wallpaper.GetTaskbarCreatedMessage())
    {
        // Explorer restarted: the icon is put back with the same record.
        if (!Shell_NotifyIconA(NIM_MODIFY, &m_Wallpaper.IconData()))
            Shell_NotifyIconA(NIM_ADD, &m_Wallpaper.IconData());
        return -1;
    }
    return -1;
}

// --- Menu ----------------------------------------------------------------------------------------

CScreensaverApp::TrayMenuSnapshot CScreensaverApp::TakeTrayMenuSnapshot()
{
    TrayMenuSnapshot snapshot;
    snapshot.renderingActive = m_bRenderingActive != FALSE;
    snapshot.offerSounds = m_Audio.OffersSoundsItem();
    snapshot.offerMusic = m_Audio.OffersMusicItem();
    snapshot.soundsInWallpaper = IsSoundsInWallpaper();
    snapshot.musicInWallpaper = IsMusicInWallpaper();
    snapshot.autorun = m_Wallpaper.IsAutorun();
    // The order is a contract with CreateTrayMenu, which picks the labels by index; a new entry
    // has to be placed in both and the count of 8 adjusted.
    static const char* const kLabels[8] = {
        "Start", "Stop", "Restart", "Enable sounds", "Enable music", "Settings...", "Run at Windows startup", "Exit"};
    for (int i = 0; i < 8; ++i)
        snapshot.labels[i] = Translate(kLabels[i]);
    return snapshot;
}

CScreensaverApp::TrayMenu CScreensaverApp::CreateTrayMenu(const TrayMenuSnapshot& snapshot)
{
    TrayMenu result;
    // A menu needs an owner window, and one belonging to the calling thread, so this invisible one
    // is made on the menu's thread. It is returned even when the menu fails, and the caller
    // destroys it.
    result.owner = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    result.menu = CreatePopupMenu();
    if (!result.menu)
        return result;

    const UINT disabled = MF_GRAYED | MF_DISABLED;
    HMENU menu = result.menu;
    const auto item = [menu](UINT flags, UINT id, const std::string& label)
    { AppendMenuA(menu, MF_STRING | flags, id, label.c_str()); };
    const auto separator = [menu] { AppendMenuA(menu, MF_SEPARATOR, 0, ""); };
    // Start and Stop take opposite states from the same flag, so exactly one of them can be
    // chosen.
    item(snapshot.renderingActive ? disabled : 0, TrayStart, snapshot.labels[0]);
    item(snapshot.renderingActive ? 0 : disabled, TrayStop, snapshot.labels[1]);
    separator();
    item(0, TrayRestart, snapshot.labels[2]);
    separator();
    if (snapshot.offerSounds)
        item(snapshot.soundsInWallpaper ? MF_CHECKED : 0, TraySounds, snapshot.labels[3]);
    if (snapshot.offerMusic)
        item(snapshot.musicInWallpaper ? MF_CHECKED : 0, TrayMusic, snapshot.labels[4]);
    separator();
    item(0, TraySettings, snapshot.labels[5]);
    separator();
    item(snapshot.autorun ? MF_CHECKED : 0, TrayAutorun, snapshot.labels[6]);
    separator();
    item(0, TrayExit, snapshot.labels[7]);
    return result;
}

DWORD WINAPI CScreensaverApp::TrayMenuThread(LPVOID parameter)
{
    // From here on the thread owns the request; every path below runs through to the delete at the
    // end.
    TrayMenuRequest* request = static_cast<TrayMenuRequest*>(parameter);
    const TrayMenu menu = CreateTrayMenu(request->snapshot);
    if (menu.menu)
    {
        POINT cursor = {};
        // The owner must be in the foreground, or the menu would not close when the user clicks
        // elsewhere. If either call fails no menu is shown, but the clean-up still runs.
        if (GetCursorPos(&cursor) == 1 && SetForegroundWindow(menu.owner))
        {
            // Blocks until the menu closes. TPM_RETURNCMD hands back the chosen item's number
            // instead of sending a command to the owner, and 0 when nothing was chosen.
            const int chosen = TrackPopupMenu(menu.menu, TPM_RIGHTALIGN | TPM_NONOTIFY | TPM_RETURNCMD, cursor.x,
                                              cursor.y, 0, menu.owner, nullptr);
            // The customary companion of a tray menu: the empty message makes the owner's task
            // switch complete, so that the next menu does not vanish at once.
            PostMessageA(menu.owner, WM_NULL, 0, 0);
            // Posted, not called, so the command runs on the thread of the render window and not
            // on this one.
            PostMessageA(request->target, WM_COMMAND, static_cast<WPARAM>(chosen & 0xFFFF), 0);
        }
        // The menu is not attached to a window, so destroying the owner would not free it.
        DestroyMenu(menu.menu);
    }
    if (menu.owner)
        DestroyWindow(menu.owner);
    delete request;
    return 0;
}

// --- Commands ----------------------------------------------------------------------------------

void CScreensaverApp::OnTrayCommand(int command)
{
    switch (command)
    {
    case TrayExit:
        ExitFromTray();
        break;
    case TrayStart:
        StartWallpaper();
        break;
    case TrayStop:
        StopWallpaper();
        break;
    case TraySettings:
        OpenSettingsWindow();
        break;
    case TrayAutorun:
        // The flag already holds its new value when SetAutorun is called.
        m_Wallpaper.SetAutorun(!m_Wallpaper.IsAutorun());
        m_Wallpaper.SetAutorunChanged(true);
        SetAutorun();
        break;
    case TrayRestart:
        RestartProgram();
        break;
    case TraySounds:
        ToggleSoundsInWallpaper();
        break;
    case TrayMusic:
        ToggleMusicInWallpaper();
        break;
    default:
        break;
    }
}

void CScreensaverApp::ExitFromTray()
{
    // Cleared before the close is posted, so rendering already counts as inactive when the window
    // gets to WM_CLOSE.
    m_bRenderingActive = FALSE;
    PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
}

void CScreensaverApp::OpenSettingsWindow()
{
    char fileSystem[2048] = {};
    GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem));
    char systemFolder[2048] = {};
    GetSystemDirectoryA(systemFolder, sizeof(systemFolder));
    // The existence test is passed in as a function, so the choice of path itself does not touch
    // the disk. A file counts as present when its attributes can be read.
    const std::string path = ChooseSettingsProgramPath(
        systemFolder, m_Identity.GetScreensaverTitle(), fileSystem,
        [](const std::string& file) { return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES; });
    // The quotes keep a path with blanks together as one argument; /c is the standard switch that
    // asks a screensaver for its settings dialog.
    std::string commandLine = "\"" + path + "\" /c";
    LogPrintf(g_Log, "Opening settings window: %s ... ", commandLine.c_str());

    StartShownProcess(commandLine);
}
