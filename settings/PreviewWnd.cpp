// The preview window and its message loop.
#include "PreviewWnd.h"

#include <objbase.h>

// A resource type of the program's own, given by name. The resource must be stored under exactly
// this type and kPreviewPictureId, or LoadPicture finds nothing.
const char* const kPreviewPictureType = "JPEGFILE";

CPreviewWnd::~CPreviewWnd()
{
    if (m_pPicture)
        m_pPicture->Release();
}

BOOL CPreviewWnd::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return FALSE;
    switch (message)
    {
    case WM_PAINT:
        Paint();
        result = 1;
        return TRUE;
    case WM_DESTROY:
        // The quit message ends the thread's message loop, which is how RunPreview gets to return
        // after the window is gone.
        PostQuitMessage(0);
        result = 1;
        return TRUE;
    default:
        return FALSE;
    }
}

void CPreviewWnd::LoadPicture()
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kPreviewPictureId), kPreviewPictureType);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    if (!loaded)
        return;
    const DWORD size = SizeofResource(module, found);
    // CreateStreamOnHGlobal needs a movable global block, and resource memory is not one, so the
    // picture's bytes are copied into a block of the same size.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return;
    const void* bytes = LockResource(loaded);
    if (bytes)
    {
        void* target = GlobalLock(block);
        if (target)
        {
            CopyMemory(target, bytes, size);
            GlobalUnlock(block);
        }
    }
    FreeResource(loaded);

    IStream* stream = nullptr;
    // With TRUE the stream owns the block and frees it on its last Release. If no stream is made,
    // the block still belongs to this method and must be freed here.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)))
    {
        GlobalFree(block);
        return;
    }
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&picture))) &&
        picture)
    {
        // The members are set only after a successful decode, so a null m_pPicture tells Paint
        // that there is nothing to draw.
        m_pPicture = picture;
        OLE_XSIZE_HIMETRIC width = 0;
        OLE_YSIZE_HIMETRIC height = 0;
        m_pPicture->get_Width(&width);
        m_pPicture->get_Height(&height);
        m_PictureWidth = width;
        m_PictureHeight = height;
    }
    stream->Release();
}

void CPreviewWnd::Paint()
{
    PAINTSTRUCT paint = {};
    // BeginPaint and EndPaint run even without a picture: they mark the area as painted, and
    // without them Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    if (m_pPicture)
    {
        // HIMETRIC runs bottom-up: the source starts at the picture's height
        // and goes up by it.
        m_pPicture->Render(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_PictureHeight,
                           m_PictureWidth, -m_PictureHeight, nullptr);
    }
    EndPaint(m_hWnd, &paint);
}

bool CreatePreviewWindow(CPreviewWnd& preview, HWND parent)
{
    RECT rect = {};
    GetClientRect(parent, &rect);
    AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
    if (!preview.Create(parent, rect, "", WS_CHILD | WS_VISIBLE, 0, 0))
        return false;
    // The picture is loaded before RunPreview starts dispatching messages, so it is ready for the
    // paint messages its loop delivers.
    preview.LoadPicture();
    ShowWindow(preview.m_hWnd, SW_SHOW);
    return true;
}

bool RunPreview(HWND parent)
{
    CMessageLoop loop;
    // The object is static, so it outlives the loop and the window whose messages it handles.
    static CPreviewWnd s_Preview;
    if (!CreatePreviewWindow(s_Preview, parent))
        return false;
    loop.Run();
    return true;
}
