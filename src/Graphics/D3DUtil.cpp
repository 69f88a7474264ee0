// Small Direct3D helpers shared by the engine and the framework.
#include "Engine/Graphics/D3DUtil.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/RenderToTexture.h"

// Clearing first leaves the specular and emissive colours and the power at 0. Ambient gets the
// same colour as diffuse.
void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a)
{
    std::memset(&material, 0, sizeof material);
    material.Diffuse.r = material.Ambient.r = r;
    material.Diffuse.g = material.Ambient.g = g;
    material.Diffuse.b = material.Ambient.b = b;
    material.Diffuse.a = material.Ambient.a = a;
}

// The one vector serves as both position and direction: (0, -2, 0) puts the light there and points
// it along (0, -1, 0).
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    std::memset(&light, 0, sizeof light);
    light.Type = type;
    light.Diffuse.r = light.Diffuse.g = light.Diffuse.b = 1.0f;
    light.Position = D3DXVECTOR3(x, y, z);
    D3DXVECTOR3 dir(x, y, z);
    D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&light.Direction), &dir);
    light.Range = 1000.0f;
}

// Loads with a full mip chain into the managed pool, whose textures survive a device reset. Only a
// successful load is registered with the resource manager.
HRESULT LoadTextureFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture, D3DFORMAT format)
{
    HRESULT hr = D3DXCreateTextureFromFileExA(device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                              D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr,
                                              nullptr, texture);
    if (hr == S_OK)
        CResourceManager::Instance()->AddTexture(fileName, *texture);
    return hr;
}

// Makes texels that equal the key transparent black, in mip level 0 only. The key is converted to
// the texture's own format, so the comparison is exact, alpha included.
HRESULT SetTextureColorKey(IDirect3DTexture9* texture, DWORD colorKey)
{
    if (!texture)
        return E_FAIL;
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)))
        return E_FAIL;
    const DWORD r = (colorKey >> 16) & 0xFF, g = (colorKey >> 8) & 0xFF, b = colorKey & 0xFF;
    DWORD key;
    UINT texelSize;
    switch (desc.Format)
    {
    case D3DFMT_A8R8G8B8:
        // The key's alpha counts here: 0xFFFF00FF matches opaque magenta only.
        key = colorKey;
        texelSize = 4;
        break;
    case D3DFMT_A1R5G5B5:
        // The 16-bit keys always have full alpha, whatever the colour key holds. For 0xFFFF00FF
        // this gives 0x8000 + 0x7C00 + 0x1F = 0xFC1F, and the 4-bit format below gives 0xFF0F.
        // Several 24-bit colours share one such key.
        key = 0x8000 + ((r >> 3) << 10) + ((g >> 3) << 5) + (b >> 3);
        texelSize = 2;
        break;
    case D3DFMT_A4R4G4B4:
        key = 0xF000 + ((r >> 4) << 8) + ((g >> 4) << 4) + (b >> 4);
        texelSize = 2;
        break;
    default:
        return E_FAIL;
    }
    D3DLOCKED_RECT lr;
    if (FAILED(texture->LockRect(0, &lr, nullptr, 0)))
        return E_FAIL;
    for (UINT y = 0; y < desc.Height; ++y)
    {
        // Pitch is in bytes and may exceed the width of the texels, so rows are stepped in bytes
        // before the cast.
        BYTE* row = static_cast<BYTE*>(lr.pBits) + (size_t)y * lr.Pitch;
        for (UINT x = 0; x < desc.Width; ++x)
        {
            if (texelSize == 4)
            {
                DWORD* t = reinterpret_cast<DWORD*>(row) + x;
                if (*t == key)
                    *t = 0;
            }
            else
            {
                WORD* t = reinterpret_cast<WORD*>(row) + x;
                if (*t == key)
                    *t = 0;
            }
        }
    }
    texture->UnlockRect(0);
    return S_OK;
}

// Takes shader assembly source, not HLSL. The assembled code is needed only until the device has
// created the shader; the caller owns the shader.
HRESULT CreateVertexShaderFromFile(const char* fileName, IDirect3DDevice9* device, IDirect3DVertexShader9** shader)
{
    ID3DXBuffer* code = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, &code, nullptr);
    if (FAILED(hr))
        return hr;
    hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
    code->Release();
    return hr;
}

D3DXMATRIX* GetCubeMapViewMatrix(D3DXMATRIX* out, DWORD face)
{
    // The rows follow Direct3D's face order: +X, -X, +Y, -Y, +Z, -Z. Looking along Y needs an up
    // vector on Z, because one parallel to the view direction gives no valid matrix.
    static const float kLook[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float kUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    const DWORD f = face < 6 ? face : 0; // faces beyond -Z look along +X
    D3DXVECTOR3 eye(0, 0, 0), look(kLook[f]), up(kUp[f]);
    return D3DXMatrixLookAtLH(out, &eye, &look, &up);
}

// Places the cursor on a virtual trackball centred in the client area and returns the rotation
// from there to the point facing the viewer.
D3DXQUATERNION GetRotationFromCursor(HWND window, float radius)
{
    POINT pt;
    RECT rc;
    GetCursorPos(&pt);
    ScreenToClient(window, &pt);
    GetClientRect(window, &rc);
    // An empty client area, as in a minimised window, would otherwise divide by zero.
    const float width = (float)(rc.right > 0 ? rc.right : 1), height = (float)(rc.bottom > 0 ? rc.bottom : 1);
    const float sx = 2.0f * pt.x / width - 1.0f, sy = 2.0f * pt.y / height - 1.0f;
    // In the exact centre both points coincide, and their cross product gives no axis.
    if (sx == 0.0f && sy == 0.0f)
        return D3DXQUATERNION(0, 0, 0, 1);
    const float d = std::sqrt(sx * sx + sy * sy);
    // A sphere near the centre, a hyperbola further out, so the depth never hits the square root
    // of a negative number. They meet at d = radius / sqrt(2): for radius 1 both give 0.7071.
    const float sz = d < radius * 0.7071067811865476f ? std::sqrt(radius * radius - d * d) : radius * radius / (2 * d);
    D3DXVECTOR3 p1(sx, sy, sz), p2(0, 0, radius), axis, diff = p2 - p1;
    D3DXVec3Cross(&axis, &p1, &p2);
    // Half the chord over the radius is the sine of half the angle. With radius 1 and d = 0.6, sz
    // is 0.8, the chord 0.632 and t 0.316, an angle of 0.64 radians. Points on the hyperbola can
    // lie further apart than a diameter, hence the clamp before asin.
    float t = D3DXVec3Length(&diff) / (2.0f * radius);
    t = t > 1.0f ? 1.0f : (t < -1.0f ? -1.0f : t);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, 2.0f * std::asin(t));
    return q;
}

//---------------------------------------------------------------- device cursor

namespace
{
// The rows of a bitmap as 32-bit bottom-up texels.
bool ReadBitmapRows(HDC dc, HBITMAP bitmap, int width, int rows, std::vector<DWORD>& out)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A positive height asks for bottom-up rows, which the caller turns over.
    bi.bmiHeader.biHeight = rows;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    out.assign((size_t)width * rows, 0);
    return GetDIBits(dc, bitmap, 0, rows, out.data(), &bi, DIB_RGB_COLORS) != 0;
}
} // namespace

// Builds an ARGB surface from the cursor's bitmaps and hands it to the device. Each failing step
// breaks out of the one-pass loop, so a single block at the end frees whatever was acquired.
HRESULT SetDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor)
{
    if (!device)
        return E_FAIL;
    ICONINFO info = {};
    if (!GetIconInfo(cursor, &info))
        return E_FAIL;
    HRESULT hr = E_FAIL;
    IDirect3DSurface9* surface = nullptr;
    HDC screenDc = nullptr, memDc = nullptr;
    BITMAP mask = {};
    std::vector<DWORD> maskRows, colorRows;
    do
    {
        if (!GetObjectA(info.hbmMask, sizeof mask, &mask))
            break;
        const int width = mask.bmWidth;
        const int maskRowsCount = mask.bmHeight;
        // A cursor without a colour bitmap stores two masks in one bitmap, the AND mask above the
        // XOR mask, so a 32 x 64 mask makes a 32 x 32 cursor.
        const int height = info.hbmColor ? mask.bmHeight : mask.bmHeight / 2;
        hr = device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
        if (FAILED(hr))
            break;
        // The successful surface creation left a success code in hr; the steps below break without
        // setting it.
        hr = E_FAIL;
        screenDc = GetDC(nullptr);
        memDc = screenDc ? CreateCompatibleDC(screenDc) : nullptr;
        if (!memDc)
            break;
        if (!ReadBitmapRows(memDc, info.hbmMask, width, maskRowsCount, maskRows))
            break;
        if (info.hbmColor && !ReadBitmapRows(memDc, info.hbmColor, width, height, colorRows))
            break;
        D3DLOCKED_RECT lr;
        if (FAILED(surface->LockRect(&lr, nullptr, 0)))
            break;
        for (int y = 0; y < height; ++y)
        {
            DWORD* dst = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + (size_t)y * lr.Pitch);
            // Turns the bottom-up rows over. For a 32 x 64 monochrome mask, y = 0 reads row 63,
            // the top of the AND mask, and row 31, the top of the XOR mask.
            const DWORD* maskRow = &maskRows[(size_t)(maskRowsCount - 1 - y) * width];
            const DWORD* colorRow = info.hbmColor ? &colorRows[(size_t)(height - 1 - y) * width]
                                                  : &maskRows[(size_t)(maskRowsCount - 1 - (y + height)) * width];
            // A set mask bit makes the pixel fully transparent, so pixels meant to invert the
            // screen vanish too. The others get full alpha, since the colour rows may carry none.
            for (int x = 0; x < width; ++x)
                dst[x] = maskRow[x] != 0 ? 0 : (colorRow[x] | 0xFF000000);
        }
        surface->UnlockRect();
        hr = device->SetCursorProperties(info.xHotspot, info.yHotspot, surface);
    } while (false);

    // GetIconInfo creates copies of both bitmaps, which the caller has to delete.
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (memDc)
        DeleteDC(memDc);
    if (screenDc)
        ReleaseDC(nullptr, screenDc);
    if (surface)
        surface->Release();
    return hr;
}

//---------------------------------------------------------------- arcball

namespace
{
// Shared by every arcball: the last cursor position of a translation drag.
int g_ArcBallLastX = 0;
int g_ArcBallLastY = 0;
} // namespace

CArcBall::CArcBall()
{
    D3DXQuaternionIdentity(&m_qDown);
    D3DXQuaternionIdentity(&m_qNow);
    D3DXMatrixIdentity(&m_matRotation);
    D3DXMatrixIdentity(&m_matRotationDelta);
    D3DXMatrixIdentity(&m_matTranslation);
    D3DXMatrixIdentity(&m_matTranslationDelta);
    m_vDown = D3DXVECTOR3(0, 0, 1);
}

// ScreenToVector divides by half of each dimension and by the radius, so the sizes must be at
// least 2 and the radius not 0.
void CArcBall::SetWindow(int width, int height, float radius)
{
    m_iWidth = width;
    m_iHeight = height;
    m_fRadius = radius;
}

// Maps a window position to a unit vector on a ball facing the viewer, with y turned upwards. In
// an 800 x 600 window with radius 1, (600, 300) gives (0.5, 0, 0.866). Positions outside the ball
// land on its rim, with z = 0.
D3DXVECTOR3 CArcBall::ScreenToVector(int x, int y) const
{
    const float vx = (x - m_iWidth / 2) / (m_fRadius * (m_iWidth / 2));
    const float vy = (m_iHeight / 2 - y) / (m_fRadius * (m_iHeight / 2));
    const float m = vx * vx + vy * vy;
    if (m > 1.0f)
    {
        const float s = 1.0f / std::sqrt(m);
        return D3DXVECTOR3(vx * s, vy * s, 0.0f);
    }
    return D3DXVECTOR3(vx, vy, std::sqrt(1.0f - m));
}

bool CArcBall::HandleMouseMessages(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The cast to short keeps the sign: coordinates go negative when the mouse is captured and
    // leaves the window.
    const int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    switch (message)
    {
    case WM_LBUTTONDOWN:
        m_bDrag = true;
        m_vDown = ScreenToVector(x, y);
        return true;
    case WM_LBUTTONUP:
        m_bDrag = false;
        m_qDown = m_qNow;
        return true;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        g_ArcBallLastX = x;
        g_ArcBallLastY = y;
        return true;
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON)
        {
            const D3DXVECTOR3 now = ScreenToVector(x, y);
            // If the button was pressed without this ball seeing it, the first move only sets the
            // starting point.
            if (m_bDrag)
            {
                D3DXVECTOR3 axis;
                D3DXVec3Cross(&axis, &m_vDown, &now);
                // Cross and dot product of unit vectors make a quaternion of twice the angle
                // between them: a drag over 30 degrees of the ball turns the object by 60.
                D3DXQUATERNION step(axis.x, axis.y, axis.z, D3DXVec3Dot(&m_vDown, &now));
                m_qNow = m_qDown * step;
            }
            // Each move contributes its own rotation: fold it into the
            // matrix and start the next one from identity.
            D3DXQUATERNION conj;
            D3DXQuaternionConjugate(&conj, &m_qNow);
            D3DXMATRIX rot;
            D3DXMatrixRotationQuaternion(&rot, &conj);
            // Conjugating and transposing each invert the rotation, so together they leave the
            // rotation of m_qNow. Multiplying it on the right applies it after those gathered so
            // far.
            D3DXMatrixTranspose(&m_matRotationDelta, &rot);
            D3DXMatrixMultiply(&m_matRotation, &m_matRotation, &m_matRotationDelta);
            D3DXQuaternionIdentity(&m_qNow);
            D3DXQuaternionIdentity(&m_qDown);
            m_vDown = now;
            m_bDrag = true;
            return true;
        }
        if (wParam & (MK_RBUTTON | MK_MBUTTON))
        {
            // The differences are old minus new. Moving 10 pixels right gives dx = -10 and a
            // positive x shift; moving down gives a negative y shift. With both buttons held, the
            // right one wins.
            const float dx = (float)(g_ArcBallLastX - x), dy = (float)(g_ArcBallLastY - y);
            if (wParam & MK_RBUTTON)
                D3DXMatrixTranslation(&m_matTranslationDelta, -2.0f * dx * m_fRadiusTranslation / m_iWidth,
                                      2.0f * dy * m_fRadiusTranslation / m_iHeight, 0.0f);
            else
                D3DXMatrixTranslation(&m_matTranslationDelta, 0.0f, 0.0f, 5.0f * dy * m_fRadiusTranslation / m_iHeight);
            D3DXMatrixMultiply(&m_matTranslation, &m_matTranslation, &m_matTranslationDelta);
            g_ArcBallLastX = x;
            g_ArcBallLastY = y;
            return true;
        }
        return false;
    default:
        return false;
    }
}

//---------------------------------------------------------------- view camera

CViewCamera::CViewCamera()
{
    SetViewParams(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
    SetProjParams();
}

// The eye and the target must differ, and up must not be parallel to the line between them, or the
// view matrix is degenerate.
void CViewCamera::SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    m_vEyePt = eye;
    m_vLookatPt = lookAt;
    m_vUpVec = up;
    D3DXVECTOR3 dir = lookAt - eye;
    D3DXVec3Normalize(&m_vView, &dir);
    D3DXVec3Cross(&m_vCross, &m_vView, &m_vUpVec);
    D3DXMatrixLookAtLH(&m_matView, &m_vEyePt, &m_vLookatPt, &m_vUpVec);
    D3DXMatrixInverse(&m_matBillboard, nullptr, &m_matView);
    // Without its translation, the inverse view matrix is just the camera's orientation, which
    // turns a quad to face the viewer and leaves its position to the caller.
    m_matBillboard._41 = m_matBillboard._42 = m_matBillboard._43 = 0.0f;
}

// Sets a 45-degree vertical field of view, a square aspect and depths from 1 to 1000.
void CViewCamera::SetProjParams()
{
    m_fFOV = D3DX_PI / 4;
    m_fAspect = 1.0f;
    m_fNearPlane = 1.0f;
    m_fFarPlane = 1000.0f;
    D3DXMatrixPerspectiveFovLH(&m_matProj, m_fFOV, m_fAspect, m_fNearPlane, m_fFarPlane);
}
