// Stand-ins for the desktop shell in the wallpaper tests: the shell calls
// with a steered composition state and system version, and the shell's
// windows ("Progman", the "WorkerW" windows and the icon view) made by the
// test, since Wine's desktop has none.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/WallpaperShell/WallpaperShell.h"

// The shell calls with the composition state and the system version as a
// test sets them; the composition switches, process starts and shell opens
// they were asked for (a start succeeds unless startError is set, and then
// fails with that error; nothing is started either way).
struct FakeShell
{
    static inline int composition = 0;
    static inline DWORD build = 0;
    static inline bool windows8 = true;
    static inline std::vector<UINT> switches;
    static inline DWORD startError = 0;
    static inline std::vector<std::string> started;
    static inline std::vector<std::pair<HWND, std::string>> opened;

    static BOOL CreateProcessCall(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process)
    {
        started.push_back(commandLine);
        EXPECT_EQ(startup->cb, sizeof(STARTUPINFOA));
        EXPECT_EQ(startup->dwFlags, static_cast<DWORD>(STARTF_USESHOWWINDOW));
        EXPECT_EQ(startup->wShowWindow, SW_SHOWNORMAL);
        ZeroMemory(process, sizeof(*process));
        if (startError)
        {
            SetLastError(startError);
            return FALSE;
        }
        return TRUE;
    }
    static HINSTANCE ShellOpen(HWND owner, const char* file, int show)
    {
        EXPECT_EQ(show, SW_SHOWNORMAL);
        opened.emplace_back(owner, file);
        return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));
    }

    static HRESULT IsCompositionEnabled(BOOL* enabled)
    {
        *enabled = composition;
        return S_OK;
    }
    static HRESULT SwitchComposition(UINT on)
    {
        switches.push_back(on);
        composition = static_cast<int>(on);
        return S_OK;
    }
    static DWORD BuildNumber() { return build; }
    static bool IsWindows8OrLater() { return windows8; }

    FakeShell()
    {
        composition = 0;
        build = 19045;
        windows8 = true;
        switches.clear();
        startError = 0;
        started.clear();
        opened.clear();
        WallpaperShellCalls calls = GetWallpaperShellCalls();
        calls.isCompositionEnabled = IsCompositionEnabled;
        calls.switchComposition = SwitchComposition;
        calls.buildNumber = BuildNumber;
        calls.isWindows8OrLater = IsWindows8OrLater;
        calls.createProcess = CreateProcessCall;
        calls.shellOpen = ShellOpen;
        m_Saved = SetWallpaperShellCalls(&calls);
    }
    ~FakeShell() { SetWallpaperShellCalls(&m_Saved); }
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;

    WallpaperShellCalls m_Saved;
};

inline std::vector<std::pair<WPARAM, LPARAM>> g_ProgmanMessages;

inline LRESULT CALLBACK ProgmanProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == 0x52C)
        g_ProgmanMessages.emplace_back(wParam, lParam);
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// The desktop's shell windows as the test makes them: "Progman", and, when
// asked for, a "WorkerW" holding the icon view with the wallpaper's
// "WorkerW" after it.
class FakeDesktop
{
public:
    explicit FakeDesktop(bool workers)
    {
        WNDCLASSA wc = {};
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpfnWndProc = ProgmanProc;
        wc.lpszClassName = "Progman";
        RegisterClassA(&wc);
        wc.lpfnWndProc = DefWindowProcA;
        for (const char* name : {"WorkerW", "SHELLDLL_DefView"})
        {
            wc.lpszClassName = name;
            RegisterClassA(&wc);
        }
        g_ProgmanMessages.clear();
        m_Progman = Make("Progman", "Program Manager", nullptr);
        if (workers)
        {
            // Made first, so it comes after the icon view's worker in the
            // top-level order.
            m_Wallpaper = Make("WorkerW", "", nullptr);
            m_IconWorker = Make("WorkerW", "", nullptr);
            Make("SHELLDLL_DefView", "", m_IconWorker);
        }
    }
    ~FakeDesktop()
    {
        for (auto it = m_Windows.rbegin(); it != m_Windows.rend(); ++it)
            DestroyWindow(*it);
    }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    HWND m_Progman = nullptr;
    HWND m_Wallpaper = nullptr;
    HWND m_IconWorker = nullptr;

private:
    HWND Make(const char* className, const char* title, HWND parent)
    {
        // Top-level windows are never shown: Wine's display would map them
        // and wait for each to go. The visible style is set on its own, as
        // a shown window has it.
        HWND wnd = CreateWindowExA(0, className, title, parent ? WS_CHILD | WS_VISIBLE : WS_POPUP, 0, 0, 8, 8, parent,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
        if (wnd && !parent)
            SetWindowLongA(wnd, GWL_STYLE, GetWindowLongA(wnd, GWL_STYLE) | WS_VISIBLE);
        EXPECT_NE(wnd, nullptr) << className;
        m_Windows.push_back(wnd);
        return wnd;
    }
    std::vector<HWND> m_Windows;
};
