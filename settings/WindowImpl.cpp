// The settings program's window layer over plain Win32.
#include "WindowImpl.h"

namespace
{
// Ties window objects to Win32 windows and pumps messages. Create passes the object as the
// creation parameter, the window procedure stores it in the window's user data at WM_NCCREATE, and
// later messages reach its ProcessWindowMessage, with DefWindowProcA for what that leaves
// unhandled. WM_NCDESTROY cuts the link on both sides.
const char* const kWindowClassName = "ThornwickSettingsWindow";
}

CWindowImplBase::~CWindowImplBase()
{
    // The window may outlive the object; without the pointer its later messages go to
    // DefWindowProcA.
    if (m_hWnd && IsWindow(m_hWnd))
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
}

void CWindowImplBase::OnFinalMessage(HWND)
{
}

HWND CWindowImplBase::Create(HWND parent, const RECT& rect, const char* windowName, DWORD style, DWORD exStyle,
                             UINT childId)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass = {};
    if (!GetClassInfoExA(instance, kWindowClassName, &windowClass))
    {
        windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        windowClass.lpfnWndProc = &CWindowImplBase::WindowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        windowClass.lpszClassName = kWindowClassName;
        if (!RegisterClassExA(&windowClass))
            return nullptr;
    }
    HMENU id = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(childId));
    return CreateWindowExA(exStyle, kWindowClassName, windowName, style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, id, instance, this);
}

LRESULT CALLBACK CWindowImplBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindowImplBase* self = reinterpret_cast<CWindowImplBase*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCCREATE)
    {
        self = static_cast<CWindowImplBase*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->m_hWnd = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE has stored the object.
    if (!self)
        return DefWindowProcA(window, message, wParam, lParam);

    LRESULT result = 0;
    if (!self->ProcessWindowMessage(window, message, wParam, lParam, result, 0))
        result = DefWindowProcA(window, message, wParam, lParam);
    // The link is cut before OnFinalMessage, and the object is not touched after it, so an
    // override may delete the object.
    if (message == WM_NCDESTROY)
    {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
        self->OnFinalMessage(window);
    }
    return result;
}

int CMessageLoop::Run()
{
    MSG message = {};
    bool idle = true;
    for (;;)
    {
        // Idle steps repeat until a message waits or the step reports no more work; GetMessageA
        // then blocks, and each dispatched message turns idling on again.
        while (idle && !PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (!OnIdle || !OnIdle())
                idle = false;
        }
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == -1)
            continue;
        if (!got)
            break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
        idle = true;
    }
    return static_cast<int>(message.wParam);
}
