// The settings program's dialog layer over plain Win32.
#include "DialogImpl.h"

// Ties a Win32 dialog window to a C++ object. DoModal and Create pass the object as the creation
// parameter, WM_INITDIALOG stores it in the window's DWLP_USER slot, and DialogProc reads it back
// for later messages and hands them to ProcessWindowMessage. Whichever side ends first cuts the
// link: the destructor clears the slot and destroys a modeless window, while WM_NCDESTROY clears
// both the slot and m_hWnd.
CDialogImplBase::~CDialogImplBase()
{
    if (m_hWnd && IsWindow(m_hWnd))
    {
        SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
        if (!m_Modal)
            DestroyWindow(m_hWnd);
    }
}

INT_PTR CDialogImplBase::DoModal(HWND owner, UINT resourceId)
{
    m_Modal = true;
    m_Ended = false;
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resourceId), owner,
                                           &CDialogImplBase::DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return result;
}

HWND CDialogImplBase::Create(HWND owner, UINT resourceId)
{
    m_Modal = false;
    m_Ended = false;
    return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resourceId), owner,
                              &CDialogImplBase::DialogProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialogImplBase::EndDialog(INT_PTR result)
{
    m_Ended = true;
    m_EndResult = result;
    // Only a modal dialog has a loop for the system's EndDialog to finish; a modeless window stays
    // alive, hidden, until it is destroyed.
    if (m_Modal)
        return ::EndDialog(m_hWnd, result);
    ShowWindow(m_hWnd, SW_HIDE);
    return TRUE;
}

INT_PTR CALLBACK CDialogImplBase::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialogImplBase* self = reinterpret_cast<CDialogImplBase*>(GetWindowLongPtrA(window, DWLP_USER));
    if (message == WM_INITDIALOG)
    {
        self = reinterpret_cast<CDialogImplBase*>(lParam);
        self->m_hWnd = window;
        SetWindowLongPtrA(window, DWLP_USER, lParam);
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the slot is still empty, and
    // get the default handling.
    if (!self)
        return FALSE;

    LRESULT result = 0;
    const BOOL handled = self->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    // Done after the handler so that it can still use m_hWnd; the handler must not delete the
    // object, which is touched here.
    if (message == WM_NCDESTROY)
    {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        self->m_hWnd = nullptr;
    }
    if (!handled)
        return FALSE;
    // These messages return their result directly; all others through DWLP_MSGRESULT.
    switch (message)
    {
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return static_cast<INT_PTR>(result);
    default:
        SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
        return TRUE;
    }
}
