// The search for the player's render window and the settings-reload message.
#include "PlayerWindows.h"

namespace
{
// Finds the desktop's icon windows and a Direct3D render window by class name, then posts a
// registered reload message. The top-level walk starts a child walk for windows that are not
// render windows themselves, and both write through the pointers of one PlayerWindowSearch into
// the caller's handles. The search ends early once the render window, the icon list and its parent
// view are known.
bool HasClass(HWND window, const char* className)
{
    char name[1024] = {};
    GetClassNameA(window, name, sizeof(name));
    return lstrcmpA(name, className) == 0;
}

PlayerWindowSearch& SearchOf(LPARAM context)
{
    return *reinterpret_cast<PlayerWindowSearch*>(context);
}
} // namespace

BOOL CALLBACK EnumChildWindowProc(HWND window, LPARAM context)
{
    PlayerWindowSearch& search = SearchOf(context);
    if (HasClass(window, "SysListView32"))
    {
        char text[1024] = {};
        GetWindowTextA(window, text, sizeof(text));
        HWND parent = GetParent(window);
        // A list view counts only when its direct parent is the shell view; others are passed
        // over.
        if (parent && HasClass(parent, "SHELLDLL_DefView"))
        {
            *search.ShellView = parent;
            *search.IconList = window;
            return *search.RenderWindow ? FALSE : TRUE;
        }
        return TRUE;
    }
    if (HasClass(window, "Direct3D Window"))
    {
        *search.RenderWindow = window;
        return *search.IconList ? FALSE : TRUE;
    }
    return TRUE;
}

BOOL CALLBACK EnumTopWindowProc(HWND window, LPARAM context)
{
    PlayerWindowSearch& search = SearchOf(context);
    if (HasClass(window, "Direct3D Window"))
    {
        *search.RenderWindow = window;
        return *search.IconList && *search.ShellView ? FALSE : TRUE;
    }
    EnumChildWindows(window, &EnumChildWindowProc, context);
    // FALSE from the child callback ends only that window's child walk, so completeness is tested
    // again here to stop the top-level one.
    return *search.ShellView && *search.IconList && *search.RenderWindow ? FALSE : TRUE;
}

// Callers must pass the last three handles as null, since the callbacks read them to decide when
// to stop.
void FindPlayerWindows(HWND& programManager, HWND& shellView, HWND& iconList, HWND& renderWindow)
{
    programManager = FindWindowA("Progman", nullptr);
    PlayerWindowSearch search = {&shellView, &iconList, &renderWindow};
    EnumWindows(&EnumTopWindowProc, reinterpret_cast<LPARAM>(&search));
}

void NotifySettingsChanged()
{
    HWND programManager = nullptr;
    HWND shellView = nullptr;
    HWND iconList = nullptr;
    HWND renderWindow = nullptr;
    FindPlayerWindows(programManager, shellView, iconList, renderWindow);
    // Every process registering this same string gets the same message number, so sender and
    // receiver must spell it identically.
    const UINT message = RegisterWindowMessageA("BrindlecorReloadRegInfoMessage");
    PostMessageA(renderWindow ? renderWindow : HWND_BROADCAST, message, 0, 0);
}
