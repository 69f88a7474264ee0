// A thin window layer over plain Win32: a window object whose messages go to
// its ProcessWindowMessage, and a GetMessage loop with an idle step.
#pragma once
#include <windows.h>

#include <functional>

class CWindowImplBase
{
public:
    CWindowImplBase() = default;
    virtual ~CWindowImplBase();
    CWindowImplBase(const CWindowImplBase&) = delete;
    CWindowImplBase& operator=(const CWindowImplBase&) = delete;

    // The message map: TRUE when the message was handled, with its result.
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) = 0;
    // Called after the window's last message (WM_NCDESTROY).
    virtual void OnFinalMessage(HWND window);

    // Registers the class once: CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, the
    // COLOR_WINDOW background, the arrow cursor, no icon and no menu.
    HWND Create(HWND parent, const RECT& rect, const char* windowName, DWORD style, DWORD exStyle, UINT childId);

    HWND m_hWnd = nullptr;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

class CMessageLoop
{
public:
    // The idle step runs while the queue is empty; it returns false when it
    // has nothing more to do until the next message.
    std::function<bool()> OnIdle;

    // Runs until WM_QUIT and returns its exit code.
    int Run();
};
