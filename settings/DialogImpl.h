// A thin dialog layer over plain Win32: a dialog object whose messages go to
// its ProcessWindowMessage, run modally (DialogBoxParam) or, for tests and
// tools, created modeless from the same template.
#pragma once
#include <windows.h>

class CDialogImplBase
{
public:
    CDialogImplBase() = default;
    virtual ~CDialogImplBase();
    CDialogImplBase(const CDialogImplBase&) = delete;
    CDialogImplBase& operator=(const CDialogImplBase&) = delete;

    // The message map: TRUE when the message was handled, with its result.
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) = 0;

    // Runs the dialog of the program's resource modally; the EndDialog result,
    // or -1 when the dialog could not be created.
    INT_PTR DoModal(HWND owner, UINT resourceId);
    // Creates the dialog without a modal loop; EndDialog then only hides it
    // and records the result. Null when it could not be created.
    HWND Create(HWND owner, UINT resourceId);
    BOOL EndDialog(INT_PTR result);

    // Whether EndDialog has run since the dialog was created, and its result.
    bool HasEnded() const { return m_Ended; }
    INT_PTR EndResult() const { return m_EndResult; }

    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    bool m_Modal = false;
    bool m_Ended = false;
    INT_PTR m_EndResult = 0;
};
