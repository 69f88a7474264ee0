// The scene camera: projection, view, frustum planes, field-of-view animation.
#include "Engine/Scene/Camera.h"

#include "Engine/Graphics/EnvironmentMap.h"

#include <cmath>

#include "Engine/Effects/ShaderLightList.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Scene/SceneConvert.h"
#include "Storage/Scene.pb.h"

namespace
{
// Apply sets this pointer and the destructor clears it, so it is null before the first Apply and
// again after the current camera is destroyed. It owns nothing.
Camera* s_pCurrent = nullptr;
// A copy taken by Apply, not a view into the camera. Moving the current camera leaves these planes
// unchanged until it is applied again.
D3DXPLANE s_CurrentPlanes[Camera::PlaneCount];
Camera* s_pBillboardCamera = nullptr;
Camera* s_pNoiseModifierCamera = nullptr;
Camera* s_pProjectionMapCamera = nullptr;
Camera* s_pEnvironmentMapCamera = nullptr;

D3DXVECTOR3 Normalized(float x, float y, float z)
{
    D3DXVECTOR3 v(x, y, z);
    D3DXVec3Normalize(&v, &v);
    return v;
}

// The effect binding's "EyePosition".
bool CurrentEyePosition(D3DVECTOR& position)
{
    if (!s_pCurrent)
        return false;
    const D3DXVECTOR3* world = s_pCurrent->GetWorldPosition();
    position = D3DVECTOR{world->x, world->y, world->z};
    return true;
}

bool Finite(float v)
{
    return std::isfinite(v);
}
} // namespace

// --- Construction --------------------------------------------------------

Camera::Camera(const std::string& name) : Object(name), m_FovClock(-1.0f, 0.0, GetGlobalTimer())
{
    InitCameraDefaults();
}

// Recovers the lens values from the stored matrix instead of keeping the matrix itself, because
// each later UpdateProjection call rebuilds m_Projection from those values.
Camera::Camera(const ScenePack::Camera& record) : Object(record.object()), m_FovClock(-1.0f, 0.0, GetGlobalTimer())
{
    for (D3DXPLANE& plane : m_FrustumPlanes)
        plane = D3DXPLANE(0, 0, 0, 0);
    D3DXMatrixIdentity(&m_Projection);
    const ScenePack::Matrix& values = record.projectionmatrix();
    CopyMatrixValues(m_Projection, values);
    const D3DXMATRIX& p = m_Projection;

    // D3DX orthographic matrices have 1 in _44 and perspective ones have 0.
    const bool ortho = p._44 > 0;
    float aspect = 0, width = 0, height = 0, zn = 0, zf = 0, fov = 0;
    // These elements are divisors below, so a zero in one of them rules the matrix out before the
    // arithmetic starts.
    bool valid = values.values_size() >= 16 && p._11 != 0 && p._22 != 0 && p._33 != 0;
    if (valid)
    {
        aspect = p._22 / p._11;
        if (ortho)
        {
            width = 2 / p._11;
            height = 2 / p._22;
            // Inverts _33 = 1 / (far - near) and _43 = -near / (far - near). With _33 = 0.01 and
            // _43 = -0.1, near is 10 and far is 100 + 10 = 110.
            zn = -p._43 / p._33;
            zf = 1 / p._33 + zn;
        }
        else if (p._33 != 1)
        {
            // Inverts _33 = far / (far - near) and _43 = -near * _33. With _33 = 2 and _43 = -2,
            // far is -2 / -1 = 2 and near is (1 - 0.5) * 2 = 1.
            zf = p._43 / (1 - p._33);
            zn = (1 - 1 / p._33) * zf;
        }
        else
        {
            valid = false;
        }
        fov = 2 * std::atan(1 / p._22);
        // A NaN in the record passes the comparisons with zero above and is caught here. Equal
        // near and far planes are refused because the projection divides by their difference.
        valid = valid && Finite(aspect) && Finite(width) && Finite(height) && Finite(zn) && Finite(zf) && Finite(fov) &&
                zn != zf;
    }

    m_Orthographic = false;
    if (valid)
    {
        m_Orthographic = ortho;
        m_Aspect = aspect;
        m_OrthoWidth = width;
        m_OrthoHeight = height;
        m_Near = zn;
        m_Far = zf;
        m_Fov = fov;
    }
    else
    {
        LogPrintf(g_Log,
                  "Error: camera \"%s\" has an unusable projection matrix (%d values), default projection used\n",
                  m_Name.c_str(), values.values_size());
    }
    UpdateProjection();
    // The two mirror matrices work as a pair in UpdateView: the reflection reverses triangle
    // winding and this y flip reverses it back. The starting mirror is the plane z = 0.
    D3DXMatrixScaling(&m_MirrorFlip, 1, -1, 1);
    const D3DXPLANE mirror(0, 0, 1, 0);
    D3DXMatrixReflect(&m_MirrorReflection, &mirror);
    m_FovClock.SetSpeed(-1.0f);
    m_FovAnimDuration = 0;
    m_FovAnimTarget = 0;
    m_FovAnimStart = 0;
    m_LockedEyeHeight = 0;
    m_LockEyeHeight = false;
    m_EyeHeightCaptured = false;
    m_CursorCaptured = false;
    m_CapturedCursorX = 0;
    m_CapturedCursorY = 0;
    D3DXMatrixIdentity(&m_View);
    UpdateView();
}

Camera::Camera(const Camera& source, const std::string& name) : Object(source, name), m_FovClock(source.m_FovClock)
{
    CopyCameraFields(source);
}

// Copies the camera fields but not the name, m_Local or m_World. The copied view is therefore the
// source's until UpdateView runs on this camera.
Camera& Camera::operator=(const Camera& source)
{
    if (this != &source)
        CopyCameraFields(source);
    return *this;
}

Camera::~Camera()
{
    // The current camera is read by everything drawn after it; a camera that
    // goes away must not stay current.
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
    // The cube maps read this camera's view matrix through a pointer.
    if (s_pEnvironmentMapCamera == this)
        SetEnvironmentMapCamera(nullptr);
}

void Camera::InitCameraDefaults()
{
    for (D3DXPLANE& plane : m_FrustumPlanes)
        plane = D3DXPLANE(0, 0, 0, 0);
    UpdateProjection();
    D3DXMatrixScaling(&m_MirrorFlip, 1, -1, 1);
    const D3DXPLANE mirror(0, 0, 1, 0);
    D3DXMatrixReflect(&m_MirrorReflection, &mirror);
    // At speed -1 the clock counts down, so during a field-of-view animation its time is the time
    // left.
    m_FovClock.SetSpeed(-1.0f);
    D3DXMatrixIdentity(&m_View);
    UpdateView();
}

void Camera::CopyCameraFields(const Camera& s)
{
    m_pTarget = s.m_pTarget;
    m_TargetPoint = s.m_TargetPoint;
    m_UseTargetPoint = s.m_UseTargetPoint;
    m_LockedEyeHeight = s.m_LockedEyeHeight;
    m_LockEyeHeight = s.m_LockEyeHeight;
    m_EyeHeightCaptured = s.m_EyeHeightCaptured;
    for (int i = 0; i < PlaneCount; ++i)
        m_FrustumPlanes[i] = s.m_FrustumPlanes[i];
    m_Mirrored = s.m_Mirrored;
    m_Orthographic = s.m_Orthographic;
    m_MirrorFlip = s.m_MirrorFlip;
    m_MirrorReflection = s.m_MirrorReflection;
    m_Projection = s.m_Projection;
    m_View = s.m_View;
    m_Up = s.m_Up;
    m_Right = s.m_Right;
    m_Fov = s.m_Fov;
    m_FovAnimDuration = s.m_FovAnimDuration;
    m_FovClock = s.m_FovClock;
    m_FovAnimTarget = s.m_FovAnimTarget;
    m_FovAnimStart = s.m_FovAnimStart;
    m_Near = s.m_Near;
    m_Far = s.m_Far;
    m_Aspect = s.m_Aspect;
    m_ZUp = s.m_ZUp;
    m_CursorCaptured = s.m_CursorCaptured;
    m_CapturedCursorX = s.m_CapturedCursorX;
    m_CapturedCursorY = s.m_CapturedCursorY;
    m_HorizontalFov = s.m_HorizontalFov;
    m_OrthoWidth = s.m_OrthoWidth;
    m_OrthoHeight = s.m_OrthoHeight;
}

// --- Projection and view -------------------------------------------------

void Camera::UpdateProjection()
{
    float f = m_Fov;
    // Treats m_Fov as the vertical angle of a 4:3 picture and keeps the horizontal extent of that
    // picture at other aspects. For 90 degrees, aspect 4/3 gives 90 again, while 16/9 gives 2 *
    // atan(0.75), about 73.7 degrees.
    if (m_HorizontalFov)
        f = 2 * std::atan2(std::tan(f * 0.5f) * 1.3333334f, m_Aspect);
    if (m_Orthographic)
        D3DXMatrixOrthoLH(&m_Projection, m_OrthoWidth, m_OrthoHeight, m_Near, m_Far);
    else
        D3DXMatrixPerspectiveFovLH(&m_Projection, f, m_Aspect, m_Near, m_Far);
}

void Camera::UpdateFovAnimation()
{
    // A zero duration means that no animation is running. The last step below sets it to zero, so
    // later calls leave the projection alone.
    if (m_FovAnimDuration <= kFloatEpsilon)
        return;
    const float t = static_cast<float>(m_FovClock.GetTime());
    if (t > 0)
    {
        // The ratio falls from 1 to 0 as the clock runs down, and c is the weight of the start
        // value. With a duration of 2 and 0.5 left, the easing receives 0.25.
        const float c = CosineEase(t / m_FovAnimDuration);
        m_Fov = (1 - c) * m_FovAnimTarget + c * m_FovAnimStart;
    }
    else
    {
        m_Fov = m_FovAnimTarget;
        m_FovAnimDuration = 0;
    }
    UpdateProjection();
}

// Derives the view from m_World, or from the eye and a target if one is set. The field-of-view
// step comes first, so one call brings both projection and view up to date.
void Camera::UpdateView()
{
    UpdateFovAnimation();

    if (m_LockEyeHeight)
    {
        // The first call with the lock on records the present height. Later calls write it back
        // into m_World before the matrix is used, so vertical movement has no effect on the view.
        if (!m_EyeHeightCaptured)
        {
            m_LockedEyeHeight = m_World._43;
            m_EyeHeightCaptured = true;
        }
        else
        {
            m_World._43 = m_LockedEyeHeight;
        }
    }

    D3DXMATRIX w = m_World;
    // The camera looks along its own negative z axis, while view space has positive z ahead. With
    // an identity world matrix, a point at z = -5 gets view depth 5.
    w._31 = -w._31;
    w._32 = -w._32;
    w._33 = -w._33;
    w._34 = -w._34;
    D3DXMatrixInverse(&m_View, nullptr, &w);

    const D3DXVECTOR3* target = nullptr;
    if (m_pTarget)
        target = m_pTarget->GetWorldPosition();
    else if (m_UseTargetPoint)
        target = &m_TargetPoint;
    if (target)
    {
        // Exchanging x and y lets the left-handed look-at function serve a right-handed, z-up
        // scene, and the swaps below undo the exchange. Looking along +y then has +x on the right;
        // without the exchange the picture would be mirrored.
        const D3DXVECTOR3 eye(m_World._42, m_World._41, m_World._43);
        const D3DXVECTOR3 at(target->y, target->x, target->z);
        const D3DXVECTOR3 up(0, 0, 1);
        D3DXMatrixLookAtLH(&m_View, &eye, &at, &up);
        std::swap(m_View._11, m_View._21);
        std::swap(m_View._12, m_View._22);
        std::swap(m_View._13, m_View._23);
    }

    if (m_Mirrored)
        m_View = m_MirrorReflection * m_View * m_MirrorFlip;

    // The columns of the view matrix are the camera axes in world coordinates. Scale in m_World
    // would change their length, hence the normalizing.
    m_Up = Normalized(m_View._12, m_View._22, m_View._32);
    m_Right = Normalized(m_View._11, m_View._21, m_View._31);
}

void Camera::ComputeFrustumPlanes(const D3DXMATRIX& view, const D3DXMATRIX& projection, D3DXPLANE planes[PlaneCount])
{
    // With row vectors, each clip coordinate is the dot product of the point and one column of
    // this matrix. Sums and differences of columns therefore give the planes directly.
    const D3DXMATRIX m = view * projection;
    for (int r = 0; r < 4; ++r)
    {
        // Each pass fills one coefficient (a, b, c, d in turn) of the six planes. A point inside
        // gives values of zero or more, from -w <= x <= w, -w <= y <= w and 0 <= z <= w. The
        // planes are not normalized, so the values are not distances.
        const float m0 = m(r, 0), m1 = m(r, 1), m2 = m(r, 2), m3 = m(r, 3);
        (&planes[PlaneLeft].a)[r] = m0 + m3;
        (&planes[PlaneRight].a)[r] = m3 - m0;
        (&planes[PlaneTop].a)[r] = m3 - m1;
        (&planes[PlaneBottom].a)[r] = m1 + m3;
        (&planes[PlaneNear].a)[r] = m2;
        (&planes[PlaneFar].a)[r] = m3 - m2;
    }
}

void Camera::Apply(void* /*context*/)
{
    s_pCurrent = this;
    SetEyePositionSource(&CurrentEyePosition);
    // Must come before the matrices are handed out and the planes computed, since it can change
    // both m_View and m_Projection.
    UpdateView();

    CDeviceManager* manager = CDeviceManager::Instance();
    *manager->GetTransform(D3DTS_VIEW) = m_View;
    manager->MarkClipPlaneDirty();
    // Without a device the matrices are still stored in the manager, so code that reads them there
    // gets this camera.
    if (IDirect3DDevice9* device = manager->GetDevice())
    {
        device->SetTransform(D3DTS_VIEW, &m_View);
        manager->SetTransform(D3DTS_PROJECTION, &m_Projection);
    }
    else
    {
        *manager->GetTransform(D3DTS_PROJECTION) = m_Projection;
    }

    ComputeFrustumPlanes(m_View, m_Projection, m_FrustumPlanes);
    for (int i = 0; i < PlaneCount; ++i)
        s_CurrentPlanes[i] = m_FrustumPlanes[i];
}

// Uses the stored view and projection and does not call UpdateView, so a move made since the last
// update is not in the result. The returned array belongs to the camera.
const D3DXPLANE* Camera::GetFrustumPlanes()
{
    ComputeFrustumPlanes(m_View, m_Projection, m_FrustumPlanes);
    return m_FrustumPlanes;
}

// --- Position and targets ------------------------------------------------

const D3DXVECTOR3* Camera::GetWorldPosition()
{
    if (!m_ZUp)
        return Object::GetWorldPosition();
    // One buffer shared by the cameras: the next call that takes this branch overwrites the
    // result, so copy it if it must last.
    static D3DXVECTOR3 s_Swapped;
    s_Swapped = D3DXVECTOR3(m_World._41, m_World._43, m_World._42);
    return &s_Swapped;
}

// With m_ZUp set, callers pass y as the height and it is stored in the z slot: (1, 2, 3) becomes
// (1, 3, 2). GetWorldPosition makes the same exchange on the way out.
void Camera::SetPosition(float x, float y, float z)
{
    m_Local._41 = x;
    m_Local._42 = m_ZUp ? z : y;
    m_Local._43 = m_ZUp ? y : z;
    Update();
}

void Camera::SetFov(float fov)
{
    m_Fov = fov;
    UpdateProjection();
}

void Camera::SetFovAnimated(float fov, float duration)
{
    if (duration < kFloatEpsilon)
    {
        m_Fov = fov;
        UpdateProjection();
        return;
    }
    // Starting from the present value lets a new animation begin in the middle of another without
    // a jump.
    m_FovAnimStart = m_Fov;
    m_FovAnimTarget = fov;
    // The clock starts at the full duration and runs down to zero, where UpdateFovAnimation
    // settles on the target.
    m_FovClock.SetTime(duration);
    m_FovAnimDuration = duration;
    UpdateProjection();
}

void Camera::SetNearPlane(float z)
{
    m_Near = z;
    UpdateProjection();
}

void Camera::SetFarPlane(float z)
{
    m_Far = z;
    UpdateProjection();
}

void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    UpdateProjection();
}

// The size matters in orthographic mode alone, where UpdateProjection in turn ignores the field of
// view and aspect.
void Camera::SetOrthoSize(float width, float height)
{
    m_OrthoWidth = width;
    m_OrthoHeight = height;
    UpdateProjection();
}

void Camera::SetHorizontalFov(bool horizontal)
{
    m_HorizontalFov = horizontal;
    UpdateProjection();
}

// An object and a fixed point exclude each other, so each setter drops the other kind. Passing
// null here leaves no target, and the view follows m_World again at the next UpdateView.
void Camera::SetTargetObject(Object* target)
{
    m_pTarget = target;
    m_UseTargetPoint = false;
}

void Camera::SetTargetPoint(float x, float y, float z)
{
    m_TargetPoint = D3DXVECTOR3(x, y, z);
    m_UseTargetPoint = true;
    m_pTarget = nullptr;
}

void Camera::ClearTarget()
{
    m_TargetPoint = D3DXVECTOR3(0, 0, 0);
    m_UseTargetPoint = false;
    m_pTarget = nullptr;
}

const D3DXVECTOR3* Camera::GetTargetPosition()
{
    if (m_pTarget)
        return m_pTarget->GetWorldPosition();
    if (m_UseTargetPoint)
        return &m_TargetPoint;
    // Without a target the result is the origin, which a caller cannot tell from a target placed
    // there.
    static D3DXVECTOR3 s_Zero;
    s_Zero = D3DXVECTOR3(0, 0, 0);
    return &s_Zero;
}

D3DXVECTOR3 Camera::GetLookDirection()
{
    UpdateView();
    return D3DXVECTOR3(m_View._13, m_View._23, m_View._33);
}

D3DXVECTOR3 Camera::GetUpVector()
{
    UpdateView();
    return m_ZUp ? D3DXVECTOR3(m_Up.x, m_Up.z, m_Up.y) : m_Up;
}

// The plane is in world space, because UpdateView applies the reflection ahead of the view
// transform. It has an effect while m_Mirrored is set.
void Camera::SetMirrorPlane(const D3DXPLANE& plane)
{
    D3DXMatrixReflect(&m_MirrorReflection, &plane);
}

bool Camera::GetEulerAngles(float& x, float& y, float& z) const
{
    const D3DXMATRIX& m = m_World;
    // _13 is the sine of the y angle. At 1 or -1 the x and z turns share an axis, so z is fixed at
    // 0, x takes the whole turn and the result is false. The tests also keep values outside -1 to
    // 1 away from asin.
    if (m._13 < 1)
    {
        if (m._13 > -1)
        {
            x = std::atan2(-m._23, m._33);
            y = std::asin(m._13);
            z = std::atan2(-m._12, m._11);
            return true;
        }
        x = -std::atan2(m._21, m._22);
        y = -1.5707964f;
        z = 0;
        return false;
    }
    x = std::atan2(m._21, m._22);
    y = 1.5707964f;
    z = 0;
    return false;
}

D3DXVECTOR3 Camera::GetPickDirection(float x, float y)
{
    D3DXMATRIX viewProjection = m_View * m_Projection;
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    // x and y run from 0 to 1 with the origin at the top left, so (0.5, 0.5) maps to (0, 0). In a
    // perspective projection, depth -100 lies just in front of the eye: about 1/101 for near 1 and
    // a distant far plane.
    const D3DXVECTOR3 screen(2 * x - 1, 1 - 2 * y, -100);
    D3DXVECTOR3 point;
    D3DXVec3TransformCoord(&point, &screen, &inverse);
    D3DXVECTOR3 direction = point - *GetWorldPosition();
    D3DXVec3Normalize(&direction, &direction);
    return direction;
}

Camera* Camera::GetCurrent()
{
    return s_pCurrent;
}

const D3DXPLANE* Camera::GetCurrentFrustumPlanes()
{
    return s_CurrentPlanes;
}

// --- Program-wide camera pointers ----------------------------------------

Camera* GetBillboardCamera()
{
    return s_pBillboardCamera;
}
void SetBillboardCamera(Camera* camera)
{
    s_pBillboardCamera = camera;
}
Camera* GetNoiseModifierCamera()
{
    return s_pNoiseModifierCamera;
}
void SetNoiseModifierCamera(Camera* camera)
{
    s_pNoiseModifierCamera = camera;
}
Camera* GetProjectionMapCamera()
{
    return s_pProjectionMapCamera;
}
void SetProjectionMapCamera(Camera* camera)
{
    s_pProjectionMapCamera = camera;
}
Camera* GetEnvironmentMapCamera()
{
    return s_pEnvironmentMapCamera;
}
void SetEnvironmentMapCamera(Camera* camera)
{
    s_pEnvironmentMapCamera = camera;
    // Hands over the address of the camera's own matrix, so later view changes are visible through
    // it. This is why the destructor has to detach the camera.
    EnvironmentMap::SetCameraView(camera ? camera->GetViewMatrix() : nullptr);
}
