// The preview mode: a still picture of the scene stretched over the whole
// client area of the window that Windows' screensaver page hands over.
#pragma once
#include "WindowImpl.h"

#include <ocidl.h>
#include <olectl.h>

// The picture: a JPEG in the program's resources.
const WORD kPreviewPictureId = 150;
extern const char* const kPreviewPictureType;

class CPreviewWnd : public CWindowImplBase
{
public:
    CPreviewWnd() = default;
    ~CPreviewWnd() override;

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // Decodes the picture of the program's resources; without one the window
    // shows its class background.
    void LoadPicture();

    IPicture* m_pPicture = nullptr;
    // HIMETRIC units, as the picture reports them.
    LONG m_PictureWidth = 0;
    LONG m_PictureHeight = 0;

private:
    void Paint();
};

// Creates the window as a child over the parent's whole client area, loads
// the picture and shows the window. False when the window cannot be created.
bool CreatePreviewWindow(CPreviewWnd& preview, HWND parent);

// Creates the program's one preview window over the parent's client area and runs its
// message loop until the window is destroyed. Returns false at once when the
// window cannot be created.
bool RunPreview(HWND parent);
