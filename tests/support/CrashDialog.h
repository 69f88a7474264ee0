// Finds the crash-report dialog (dialog 199: class "#32770", caption "Error")
// that a process shows and answers it the ways a user can.
#pragma once
#include <windows.h>

namespace CrashDialog
{
enum class Answer
{
    Send,     // the "Send Error Report" button (202)
    DontSend, // the "Don't send" button (200)
    Escape,   // the Esc key
    Close,    // the close box of the caption
};

struct Search
{
    DWORD processId;
    HWND found;
};

inline BOOL CALLBACK MatchDialog(HWND window, LPARAM data)
{
    Search* search = reinterpret_cast<Search*>(data);
    char className[32] = {};
    char caption[32] = {};
    GetClassNameA(window, className, sizeof(className));
    GetWindowTextA(window, caption, sizeof(caption));
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (lstrcmpA(className, "#32770") == 0 && lstrcmpA(caption, "Error") == 0 && IsWindowVisible(window) &&
        (search->processId == 0 || processId == search->processId))
    {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible dialog of that process (0: of any process), waiting up to
// timeoutMs; null when none appeared. Stops waiting early when the process
// given as handle ends.
inline HWND Find(DWORD processId, DWORD timeoutMs, HANDLE process = nullptr)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        Search search = {processId, nullptr};
        EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (GetTickCount() - start > timeoutMs)
            return nullptr;
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            return nullptr;
        Sleep(50);
    }
}

// Posts the answer to the dialog's message loop, as the input would arrive.
inline bool Give(HWND dialog, Answer answer)
{
    switch (answer)
    {
    case Answer::Send:
        return PostMessageA(GetDlgItem(dialog, 202), BM_CLICK, 0, 0) != FALSE;
    case Answer::DontSend:
        return PostMessageA(GetDlgItem(dialog, 200), BM_CLICK, 0, 0) != FALSE;
    case Answer::Escape:
        return PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0) != FALSE &&
               PostMessageA(dialog, WM_KEYUP, VK_ESCAPE, 0xC0000001) != FALSE;
    case Answer::Close:
        return PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
    }
    return false;
}
} // namespace CrashDialog
