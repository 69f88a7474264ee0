// Small Direct3D helpers: material and light set-up, texture loading with
// memory accounting, colour keys, vertex shaders from files, cube-map views,
// the device cursor, a cursor trackball, a mouse arcball and a view camera.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a);
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);

// Managed-pool texture from a file; registered for memory accounting when
// the load result is exactly S_OK.
HRESULT LoadTextureFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                        D3DFORMAT format = D3DFMT_UNKNOWN);
// Makes every texel of level 0 that equals the key (given as A8R8G8B8)
// fully transparent (0). A8R8G8B8, A1R5G5B5 and A4R4G4B4 only.
HRESULT SetTextureColorKey(IDirect3DTexture9* texture, DWORD colorKey);
HRESULT CreateVertexShaderFromFile(const char* fileName, IDirect3DDevice9* device, IDirect3DVertexShader9** shader);
// View matrix from the origin toward cube face 0..5 (+X, -X, +Y, -Y, +Z, -Z).
D3DXMATRIX* GetCubeMapViewMatrix(D3DXMATRIX* out, DWORD face);
// Virtual trackball rotation from the cursor position in the window.
D3DXQUATERNION GetRotationFromCursor(HWND window, float radius = 1.0f);
// Turns a Windows cursor or icon into the device cursor.
HRESULT SetDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor);

// Rotation by left-button drags, translation by right and middle drags.
class CArcBall
{
public:
    CArcBall();
    void SetWindow(int width, int height, float radius = 0.9f);
    void SetTranslationRadius(float radius) { m_fRadiusTranslation = radius; }
    D3DXVECTOR3 ScreenToVector(int x, int y) const;
    bool HandleMouseMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const D3DXMATRIX* GetRotationMatrix() const { return &m_matRotation; }
    const D3DXMATRIX* GetRotationDeltaMatrix() const { return &m_matRotationDelta; }
    const D3DXMATRIX* GetTranslationMatrix() const { return &m_matTranslation; }
    const D3DXMATRIX* GetTranslationDeltaMatrix() const { return &m_matTranslationDelta; }
    bool IsBeingDragged() const { return m_bDrag; }

private:
    int m_iWidth = 0;
    int m_iHeight = 0;
    float m_fRadius = 1.0f;
    float m_fRadiusTranslation = 1.0f;
    D3DXQUATERNION m_qDown;
    D3DXQUATERNION m_qNow;
    D3DXMATRIX m_matRotation;
    D3DXMATRIX m_matRotationDelta;
    D3DXMATRIX m_matTranslation;
    D3DXMATRIX m_matTranslationDelta;
    bool m_bDrag = false;
    D3DXVECTOR3 m_vDown;
};

// A plain holder of a look-at view and a perspective projection.
class CViewCamera
{
public:
    CViewCamera();
    void SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);
    // Field of view pi/4, aspect 1, near 1, far 1000.
    void SetProjParams();

    D3DXVECTOR3 m_vEyePt;
    D3DXVECTOR3 m_vLookatPt;
    D3DXVECTOR3 m_vUpVec;
    D3DXVECTOR3 m_vView;
    D3DXVECTOR3 m_vCross;
    D3DXMATRIX m_matView;
    D3DXMATRIX m_matBillboard;
    float m_fFOV = 0;
    float m_fAspect = 0;
    float m_fNearPlane = 0;
    float m_fFarPlane = 0;
    D3DXMATRIX m_matProj;
};
