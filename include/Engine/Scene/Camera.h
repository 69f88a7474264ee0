// The scene camera: a scene node with a perspective or orthographic
// projection, a view built from its world matrix or aimed at a target, its
// frustum planes, an eased field-of-view animation and a mirror mode.
// World space is Z-up; a camera without a target looks along -z of its world matrix.
#pragma once
#include "Engine/Scene/Object.h"
#include "Engine/Utils/MathUtil.h"

namespace ScenePack
{
class Camera;
}

class Camera : public Object
{
public:
    enum FrustumPlane
    {
        PlaneLeft = 0,
        PlaneRight,
        PlaneTop,
        PlaneBottom,
        PlaneNear,
        PlaneFar,
        PlaneCount
    };

    explicit Camera(const std::string& name);
    explicit Camera(const ScenePack::Camera& record);
    Camera(const Camera& source, const std::string& name);
    Camera& operator=(const Camera& source);
    ~Camera() override;

    int GetType() override { return TypeCamera; }
    // With Z-up, a program-wide vector holding (x, z, y) of the world translation.
    const D3DXVECTOR3* GetWorldPosition() override;

    // Makes this the current camera, sets view and projection on the device
    // manager and publishes the frustum planes. The context is not used.
    virtual void Apply(void* context);
    // The same for callers that hold no device context.
    void Apply() { Apply(nullptr); }
    // Local translation (x, y, z), or (x, z, y) with Z-up; then updates the subtree.
    virtual void SetPosition(float x, float y, float z);
    virtual void UpdateView();

    void UpdateProjection();
    void UpdateFovAnimation();

    void SetFov(float fov);
    float GetFov() const { return m_Fov; }
    void SetFovAnimated(float fov, float duration);
    bool IsFovAnimating() const { return m_FovAnimDuration > kFloatEpsilon; }
    void SetNearPlane(float z);
    void SetFarPlane(float z);
    void SetAspect(float aspect);
    float GetNearPlane() const { return m_Near; }
    float GetFarPlane() const { return m_Far; }
    float GetAspect() const { return m_Aspect; }
    void SetOrthoSize(float width, float height);
    float GetOrthoWidth() const { return m_OrthoWidth; }
    float GetOrthoHeight() const { return m_OrthoHeight; }
    bool IsOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool ortho)
    {
        m_Orthographic = ortho;
        UpdateProjection();
    }
    void SetHorizontalFov(bool horizontal);
    bool GetHorizontalFov() const { return m_HorizontalFov; }
    void SetZUp(bool zUp) { m_ZUp = zUp; }
    bool GetZUp() const { return m_ZUp; }

    void SetTargetObject(Object* target);
    void SetTargetPoint(float x, float y, float z);
    void ClearTarget();
    Object* GetTargetObject() const { return m_pTarget; }
    const D3DXVECTOR3* GetTargetPosition();

    void LockHeight() { m_LockEyeHeight = true; }
    void UnlockHeight() { m_LockEyeHeight = false; }

    // Run UpdateView first.
    D3DXVECTOR3 GetLookDirection();
    D3DXVECTOR3 GetUpVector();
    D3DXVECTOR3 GetRightVector() const { return m_Right; }
    D3DXMATRIX* GetViewMatrix() { return &m_View; }
    D3DXMATRIX* GetProjectionMatrix() { return &m_Projection; }
    // Recomputes this camera's planes from its current view and projection.
    const D3DXPLANE* GetFrustumPlanes();

    void SetMirrorPlane(const D3DXPLANE& plane);
    bool m_Mirrored = false;

    // (x, y, z) angles of the world matrix; false at the gimbal poles.
    bool GetEulerAngles(float& x, float& y, float& z) const;
    // Unit direction from the camera through a picture point (0..1 across and down).
    D3DXVECTOR3 GetPickDirection(float x, float y);

    static Camera* GetCurrent();
    static const D3DXPLANE* GetCurrentFrustumPlanes();

    // The six planes of view x projection: left, right, top, bottom, near, far;
    // not normalised, inside where a x + b y + c z + d >= 0.
    static void ComputeFrustumPlanes(const D3DXMATRIX& view, const D3DXMATRIX& projection,
                                     D3DXPLANE planes[PlaneCount]);

    // Used only by the controlled camera.
    bool m_CursorCaptured = false;
    int m_CapturedCursorX = 0;
    int m_CapturedCursorY = 0;

protected:
    void InitCameraDefaults();
    void CopyCameraFields(const Camera& source);

    Object* m_pTarget = nullptr;
    D3DXVECTOR3 m_TargetPoint{0, 0, 0};
    bool m_UseTargetPoint = false;
    float m_LockedEyeHeight = 0;
    bool m_LockEyeHeight = false;
    bool m_EyeHeightCaptured = false;
    D3DXPLANE m_FrustumPlanes[PlaneCount];
    bool m_Orthographic = false;
    D3DXMATRIX m_MirrorFlip;
    D3DXMATRIX m_MirrorReflection;
    D3DXMATRIX m_Projection;
    D3DXMATRIX m_View;
    D3DXVECTOR3 m_Up{0, 0, 1};
    D3DXVECTOR3 m_Right{1, 0, 0};
    float m_Fov = 1.5707964f;
    float m_FovAnimDuration = 0;
    CLocalTimer m_FovClock;
    float m_FovAnimTarget = 0;
    float m_FovAnimStart = 0;
    float m_Near = 10.0f;
    float m_Far = 10000.0f;
    float m_Aspect = 1.3333334f;
    bool m_ZUp = false;
    bool m_HorizontalFov = false;
    float m_OrthoWidth = 1.0f;
    float m_OrthoHeight = 1.0f;
};

// Program-wide camera pointers that the scene sets every frame, each read by
// one family of consumers; not owned, null at start.
Camera* GetBillboardCamera();
void SetBillboardCamera(Camera* camera);
Camera* GetNoiseModifierCamera();
void SetNoiseModifierCamera(Camera* camera);
Camera* GetProjectionMapCamera();
void SetProjectionMapCamera(Camera* camera);
Camera* GetEnvironmentMapCamera();
void SetEnvironmentMapCamera(Camera* camera);
