// The controlled inspection camera: steering step, view, state records and
// the program-wide instance with its timer.
#include "Engine/Scene/ControlledCamera.h"

#include "Engine/Scene/DirectInputMouse.h"
#include "Engine/Scene/ObjectInfo.h"
#include "Engine/Scene/GeomObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
const float kHalfPi = 1.5707964f;

// Deleted at the end of the process, which writes the states file.
std::unique_ptr<CControlledCamera> s_Instance;

// GetKeyState reports a held key in the top bit of its 16-bit result, and the toggle state of keys
// such as Caps Lock in the lowest bit.
bool IsKeyDown(int key)
{
    return (GetKeyState(key) & 0xF000) != 0;
}

bool IsToggledOn(int key)
{
    return (GetKeyState(key) & 0x000F) != 0;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The world position of the object selected in the object inspector, if any.
bool GetSelectedObjectPosition(D3DXVECTOR3* position)
{
    GeomObject* selected = CObjectInformation::GetSelectedObject();
    if (!selected)
        return false;
    Object* object = static_cast<Object*>(selected);
    *position = *object->GetWorldPosition();
    return true;
}
} // namespace

CControlledCamera::CControlledCamera() : Camera("ControlledCamera"), m_States(StateCount)
{
    // A zeroed record has used == 0, which RestoreState takes as empty.
    std::memset(m_States.data(), 0, m_States.size() * sizeof(ControlledCameraState));
    D3DXMatrixIdentity(&m_Orientation);
    // 60 degrees in radians. The lens members are written directly, so the projection has to be
    // rebuilt afterwards.
    m_Fov = 1.0471976f;
    m_Near = 2.0f;
    m_Far = 70000.0f;
    UpdateProjection();
}

// Runs when the instance is replaced as well as at process end, so the records are written in both
// cases if saving is on.
CControlledCamera::~CControlledCamera()
{
    if (m_SaveStates)
        SaveStates(StatesFileName());
}

// --- Instance ------------------------------------------------------------------

CControlledCamera* CControlledCamera::GetInstance(Camera* startCamera)
{
    // The start camera counts just for the call that creates the instance.
    if (s_Instance)
        return s_Instance.get();

    CControlledCamera* camera = new CControlledCamera;
    s_Instance.reset(camera);
    camera->LoadStates(StatesFileName());

    // The record of key 1 serves as the starting view and takes precedence over the start camera.
    // With the constructor's far plane of 70000, the move speed becomes 175 units per step.
    const ControlledCameraState& first = camera->m_States[1];
    if (first.used)
    {
        D3DXMATRIX orientation(first.orientation);
        camera->m_Orientation = orientation;
        camera->UpdateView();
        camera->SetPosition(first.eye[0], first.eye[1], first.eye[2]);
        if (first.fov > 0)
        {
            camera->m_Fov = first.fov;
            camera->UpdateProjection();
        }
        // The camera's own far plane, not the record's.
        camera->m_MoveSpeed = camera->m_Far * 0.0025f;
    }
    else if (startCamera)
    {
        // Brings the start camera's field-of-view animation and matrices up to date before they
        // are read.
        startCamera->UpdateView();
        camera->m_Projection = *startCamera->GetProjectionMatrix();
        const D3DXMATRIX& w = startCamera->GetWorldMatrix();
        // Steering space is y-up, so the scene's y and z change places.
        camera->m_Eye = D3DXVECTOR3(w._41, w._43, w._42);
        float a, b;
        // At _13 = 1 or -1 the four elements used in the first branch are zero for a rotation. The
        // angle then comes from _21 and _22, and b is set to 0.
        if (w._13 < 1.0f && w._13 > -1.0f)
        {
            a = std::atan2(-w._23, w._33);
            b = std::atan2(-w._12, w._11);
        }
        else if (w._13 <= -1.0f)
        {
            a = -std::atan2(w._21, w._22);
            b = 0;
        }
        else
        {
            a = std::atan2(w._21, w._22);
            b = 0;
        }
        camera->UpdateView();
        camera->m_Yaw = a + kHalfPi;
        camera->m_Pitch = b;
        const D3DXMATRIX& p = camera->m_Projection;
        // Solves the perspective matrix for its planes. With _33 = 1.01 and _43 = -101, near is
        // 100 and far is 101 / 0.01 = 10100, which makes the move speed 50.5.
        camera->m_Near = -p._43 / p._33;
        camera->m_Far = p._33 * camera->m_Near / (p._33 - 1.0f);
        camera->m_MoveSpeed = camera->m_Far * 0.005f;
    }
    else
    {
        camera->SetNearPlane(100.0f);
        camera->SetFarPlane(260000.0f);
    }

    // No window: the callback runs in the main thread's message dispatching.
    SetTimer(nullptr, 0, 20, ControlledCameraTimerProc);
    return camera;
}

void CControlledCamera::SetInstance(CControlledCamera* camera)
{
    // Takes ownership of the camera and deletes the previous one. The test keeps the instance from
    // being deleted when it is passed in again; null removes the instance.
    if (camera != s_Instance.get())
        s_Instance.reset(camera);
}

CRoundControlledCamera* CRoundControlledCamera::GetInstance(bool saveStates)
{
    if (!s_Instance)
    {
        s_Instance.reset(new CRoundControlledCamera(saveStates));
        SetTimer(nullptr, 0, 20, ControlledCameraTimerProc);
    }
    // Gives null if the existing instance is a plain CControlledCamera. In that case, as with an
    // existing round camera, saveStates has no effect.
    return dynamic_cast<CRoundControlledCamera*>(s_Instance.get());
}

void CALLBACK ControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    // The timer is not stopped when the instance is removed, so a tick may find none.
    if (s_Instance)
        s_Instance->HandleInput();
}

// --- Camera overrides --------------------------------------------------------------

const D3DXVECTOR3* CControlledCamera::GetWorldPosition()
{
    // Points at the live eye, so the value changes with later steering. The other branch returns a
    // shared buffer that the next such call overwrites.
    if (!m_ZUp)
        return &m_Eye;
    static D3DXVECTOR3 s_Swapped;
    s_Swapped = D3DXVECTOR3(m_Eye.x, m_Eye.z, m_Eye.y);
    return &s_Swapped;
}

void CControlledCamera::Apply(void* context)
{
    // Camera's steps; its UpdateView call reaches this camera's view.
    Camera::Apply(context);
}

// Takes steering-space coordinates, y-up, and stores them unchanged. The view and m_World follow
// at the next UpdateView.
void CControlledCamera::SetPosition(float x, float y, float z)
{
    m_Eye = D3DXVECTOR3(x, y, z);
}

void CControlledCamera::UpdateView()
{
    // Camera::UpdateView is not called from here, so the animation step has to be made separately.
    UpdateFovAnimation();

    // S exchanges y and z: steering space is y-up, the scene is z-up.
    D3DXMATRIX s;
    // The rotation maps y to -z and z to y; negating the third column then leaves a plain
    // exchange. (1, 2, 3) becomes (1, 3, 2).
    D3DXMatrixRotationX(&s, -kHalfPi);
    s._13 = -s._13;
    s._23 = -s._23;
    s._33 = -s._33;
    s._43 = -s._43;
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, m_Eye.x, m_Eye.y, m_Eye.z);
    // With row vectors this reads left to right: turn the camera, move it to the eye, then pass
    // into scene space. Another order would rotate or exchange the wrong coordinates.
    const D3DXMATRIX cameraToWorld = m_Orientation * t * s;
    D3DXMatrixInverse(&m_View, nullptr, &cameraToWorld);

    if (m_Mirrored)
        m_View = m_MirrorReflection * m_View * m_MirrorFlip;
    m_Up = Normalized(D3DXVECTOR3(m_View._12, m_View._22, m_View._32));
    m_Right = Normalized(D3DXVECTOR3(m_View._11, m_View._21, m_View._31));

    // Holds the eye in steering space and no rotation, so the looking direction cannot be read
    // from m_World here.
    D3DXMatrixTranslation(&m_World, m_Eye.x, m_Eye.y, m_Eye.z);
}

// --- Steering ------------------------------------------------------------------------

D3DXVECTOR3 CControlledCamera::GetOrientationForward() const
{
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVECTOR3 forward;
    // m_Orientation is built from rotations and has no translation, so transforming the point
    // gives a direction.
    D3DXVec3TransformCoord(&forward, &z, &m_Orientation);
    return forward;
}

bool CControlledCamera::IsControlKey(int key)
{
    if (key == 255 || (key >= 0x30 && key <= 0x39))
        return true;
    switch (key)
    {
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        // Letters belong to the camera while letter steering is on; otherwise they stay free for
        // other uses. The arrow keys are claimed in both modes.
        return m_LetterKeys;
    default:
        return false;
    }
}

// The template parameter lets each class's HandleInput reach its own StoreState and RestoreState
// through the same key handling.
template <typename CameraType> void CControlledCamera::HandleStateKeys(CameraType& camera)
{
    for (unsigned n = 0; n < StateCount; ++n)
    {
        if (!IsKeyDown('0' + static_cast<int>(n)))
            continue;
        // Control with a digit stores, Shift with a digit clears and a digit alone restores.
        // Control wins if both are held. This runs on each step, so a held key repeats its action.
        if (IsKeyDown(VK_CONTROL))
            camera.StoreState(n);
        else if (IsKeyDown(VK_SHIFT))
            camera.m_States[n].used = 0;
        else
            camera.RestoreState(n);
    }
}

void CControlledCamera::HandleInput()
{
    CDirectInputMouse* mouse = GetDirectInputMouse();

    // Mouse motion outside the window is consumed, never applied. Without a
    // window the steering is not bounded.
    if (m_Window)
    {
        POINT cursor;
        RECT rect;
        if (GetCursorPos(&cursor) && GetWindowRect(m_Window, &rect) &&
            (cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top || cursor.y > rect.bottom))
        {
            const int* totals = mouse->Update();
            std::memcpy(m_LastMouse, totals, sizeof m_LastMouse);
            return;
        }
    }

    const bool keyLeft = IsKeyDown(m_LetterKeys ? 'A' : VK_LEFT);
    const bool keyRight = IsKeyDown(m_LetterKeys ? 'D' : VK_RIGHT);
    const bool keyForward = IsKeyDown(m_LetterKeys ? 'W' : VK_UP);
    const bool keyBack = IsKeyDown(m_LetterKeys ? 'S' : VK_DOWN);
    const bool keyUp = IsKeyDown(m_LetterKeys ? 'R' : VK_END);
    const bool keyDown = IsKeyDown(m_LetterKeys ? 'F' : VK_INSERT);
    float speed = m_MoveSpeed;
    // Caps Lock selects slow movement: a speed of 175 becomes 35.
    if (IsToggledOn(VK_CAPITAL))
        speed *= 0.2f;

    const int* totals = mouse->Update();
    // The mouse reports running totals, so the motion of this step is the difference from the last
    // one. Totals going from 100 to 130 give dx = 30, a yaw of 0.06 radians.
    const int dx = totals[0] - m_LastMouse[0];
    const int dy = totals[1] - m_LastMouse[1];
    const int dwheel = totals[2] - m_LastMouse[2];
    std::memcpy(m_LastMouse, totals, sizeof m_LastMouse);
    // Checked after the totals are saved, so motion made while input is disabled does not arrive
    // as one jump when it is enabled again.
    if (m_InputDisabled)
        return;

    const bool leftButton = IsKeyDown(VK_LBUTTON);
    const bool middleButton = IsKeyDown(VK_MBUTTON);
    if (leftButton || middleButton)
    {
        const float yaw = dx * 0.002f;
        float pitch = dy * 0.002f;
        const D3DXVECTOR3 f = Normalized(GetOrientationForward());
        // The look direction never reaches straight up or down.
        const float tilt = std::acos(f.y) + pitch;
        // tilt is the angle from straight up and has to stay 0.01 radians away from both poles,
        // where the horizontal axis below would vanish. A step beyond that loses its whole pitch
        // but keeps its yaw.
        if (tilt < 0.01f || tilt > 3.1315928f)
            pitch = 0;
        const D3DXVECTOR3 axis = Normalized(D3DXVECTOR3(f.z, 0, -f.x));
        D3DXMATRIX pitchTurn, yawTurn;
        D3DXMatrixRotationAxis(&pitchTurn, &axis, pitch);
        D3DXMatrixRotationY(&yawTurn, yaw);
        // Pitch turns about the horizontal axis and yaw about the vertical one. Multiplying on the
        // right applies both in steering space, which keeps the horizon level.
        const D3DXMATRIX turn = pitchTurn * yawTurn;
        m_Orientation = m_Orientation * turn;

        if (middleButton)
        {
            // The middle button orbits the selected object, or the origin if none is selected. Eye
            // and orientation get the same turn, so the centre keeps its place in the picture.
            D3DXVECTOR3 centre(0, 0, 0);
            D3DXVECTOR3 selected;
            if (GetSelectedObjectPosition(&selected))
                centre = D3DXVECTOR3(selected.x, selected.z, selected.y);
            const D3DXVECTOR3 offset = m_Eye - centre;
            D3DXVECTOR3 turned;
            D3DXVec3TransformCoord(&turned, &offset, &turn);
            m_Eye = turned + centre;
        }

        // The cursor stays where the drag began.
        if (!m_CursorCaptured)
        {
            POINT cursor = {0, 0};
            GetCursorPos(&cursor);
            m_CursorCaptured = true;
            m_CapturedCursorX = cursor.x;
            m_CapturedCursorY = cursor.y;
        }
        // Motion comes from the mouse totals and not from the cursor, so putting the cursor back
        // on each step loses nothing.
        SetCursorPos(m_CapturedCursorX, m_CapturedCursorY);
    }
    else if (m_CursorCaptured)
    {
        m_CursorCaptured = false;
        SetCursorPos(m_CapturedCursorX, m_CapturedCursorY);
    }

    // Read again after the turn, so that movement in this step follows the new direction.
    const D3DXVECTOR3 forward = GetOrientationForward();
    const D3DXVECTOR3 right = Normalized(D3DXVECTOR3(forward.z, 0, -forward.x));

    if (IsKeyDown(VK_RBUTTON))
    {
        D3DXVECTOR3 up;
        // For a level view this product points down: right (1, 0, 0) and forward (0, 0, 1) give
        // (0, -1, 0). Dragging the mouse down, with positive dy, therefore lowers the eye.
        D3DXVec3Cross(&up, &right, &forward);
        up = Normalized(up);
        m_Eye += right * (speed * dx * 0.3f) + up * (speed * dy * 0.3f);
    }

    if (keyLeft || keyRight)
        m_Eye += right * (speed * (keyLeft ? -1.0f : 1.0f));

    const D3DXVECTOR3 ahead = Normalized(forward);
    // Wheel motion replaces the forward and back keys for this step. A difference of 120 moves the
    // eye by 120 * 0.05 = 6 times the speed.
    if (dwheel != 0)
        m_Eye += ahead * (speed * dwheel * 0.05f);
    else if (keyForward)
        m_Eye += ahead * speed;
    else if (keyBack)
        m_Eye -= ahead * speed;

    // Moves along the vertical axis of steering space whatever the view direction. Holding both
    // keys cancels out.
    if (keyUp)
        m_Eye.y += speed;
    if (keyDown)
        m_Eye.y -= speed;

    // Comes last, so a stored record includes this step's movement and a restored one is not moved
    // by it.
    HandleStateKeys(*this);
}

void CControlledCamera::SetInputDisabled(bool disabled)
{
    m_InputDisabled = disabled;
    // Forgetting the drag makes the next one take a new cursor position to return to.
    m_CursorCaptured = false;
}

void CControlledCamera::SetAngles(float yaw, float pitch)
{
    UpdateView();
    m_Yaw = yaw;
    m_Pitch = pitch;
}

void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation)
{
    m_Orientation = orientation;
    UpdateView();
}

// --- States ------------------------------------------------------------------------------

void CControlledCamera::StoreEyeAndLens(ControlledCameraState& state) const
{
    std::memcpy(state.eye, &m_Eye, sizeof state.eye);
    state.farPlane = m_Far;
    state.nearPlane = m_Near;
    state.fov = m_Fov;
    state.used = 1;
}

void CControlledCamera::StoreState(unsigned n)
{
    if (n >= StateCount)
        return;
    ControlledCameraState& state = m_States[n];
    std::memcpy(state.orientation, &m_Orientation, sizeof state.orientation);
    StoreEyeAndLens(state);
}

// Empty records and numbers out of range change nothing. The near and far planes in the record are
// not applied here, and a fov of zero or less keeps the present one.
void CControlledCamera::RestoreState(unsigned n)
{
    if (n >= StateCount || !m_States[n].used)
        return;
    const ControlledCameraState& state = m_States[n];
    std::memcpy(&m_Orientation, state.orientation, sizeof state.orientation);
    m_Eye = D3DXVECTOR3(state.eye);
    if (state.fov > 0)
    {
        m_Fov = state.fov;
        UpdateProjection();
    }
}

// The file is a raw image of the records, so changing the layout of ControlledCameraState makes
// existing files unreadable. If the file cannot be opened, the present records stay.
bool CControlledCamera::LoadStates(const std::string& fileName)
{
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file)
        return false;
    // Read into a separate buffer so that a trailing partial record leaves
    // its record untouched; bytes beyond the ten records are not read.
    std::vector<ControlledCameraState> records(StateCount);
    // Counts complete records: a file holding three and a half gives 3, and the other records keep
    // their contents.
    const size_t whole = std::fread(records.data(), sizeof(ControlledCameraState), StateCount, file);
    std::fclose(file);
    std::memcpy(m_States.data(), records.data(), whole * sizeof(ControlledCameraState));
    return true;
}

bool CControlledCamera::SaveStates(const std::string& fileName) const
{
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file)
        return false;
    const size_t written = std::fwrite(m_States.data(), sizeof(ControlledCameraState), StateCount, file);
    // Buffered data may reach the disk only at fclose, so its result counts too. It stands first
    // in the test so that the file is closed even after a short write.
    return std::fclose(file) == 0 && written == StateCount;
}

// --- Round camera ----------------------------------------------------------------------

CRoundControlledCamera::CRoundControlledCamera(bool saveStates)
{
    m_SaveStates = saveStates;
    m_Eye = D3DXVECTOR3(0, 0, 20000.0f);
    if (saveStates)
    {
        LoadStates(StatesFileName());
        // Replaces the default eye position if record 1 is in use; otherwise the default stays.
        RestoreState(1);
    }
}

CRoundControlledCamera::~CRoundControlledCamera() = default;

// The unit direction from the centre to the eye, which serves as the local up direction.
D3DXVECTOR3 CRoundControlledCamera::GetRadial() const
{
    return Normalized(m_Eye - m_Centre);
}

const D3DXVECTOR3* CRoundControlledCamera::GetWorldPosition()
{
    return CControlledCamera::GetWorldPosition();
}

// Builds the view from vectors and uses m_Eye as a scene position, without the y and z exchange of
// CControlledCamera.
void CRoundControlledCamera::UpdateView()
{
    D3DXMATRIX rollTurn;
    // Rolling the up direction about the line of sight tilts the picture and leaves the looking
    // direction unchanged.
    D3DXMatrixRotationAxis(&rollTurn, &m_Forward, m_Roll);
    const D3DXVECTOR3 radial = GetRadial();
    D3DXVECTOR3 r;
    D3DXVec3TransformNormal(&r, &radial, &rollTurn);
    D3DXVECTOR3 s, up;
    D3DXVec3Cross(&s, &m_Forward, &r);
    s = Normalized(s);
    // The radial is generally not at right angles to the line of sight. The second cross product
    // gives an up vector that is, as the view matrix needs.
    D3DXVec3Cross(&up, &s, &m_Forward);
    up = Normalized(up);

    ViewMatrixFromVectors(&m_View, s, up, m_Forward, m_Eye);
    m_Up = up;
    D3DXMatrixTranslation(&m_World, m_Eye.x, m_Eye.y, m_Eye.z);
}

bool CRoundControlledCamera::IsControlKey(int key)
{
    if (key == 255 || (key >= 0x30 && key <= 0x39) || key == VK_LBUTTON || key == VK_CONTROL || key == VK_CAPITAL)
        return true;
    // Here the letters replace the arrow keys, so with letter steering on the arrows are not
    // claimed.
    if (m_LetterKeys)
        return key == 'A' || key == 'D' || key == 'F' || key == 'R' || key == 'S' || key == 'W';
    switch (key)
    {
    case VK_NEXT:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

void CRoundControlledCamera::HandleInput()
{
    if (m_InputDisabled)
        return;

    // Mouse: the Windows cursor, hidden during a drag and kept off the screen edges.
    if (!m_MouseNeedsLeftButton || IsKeyDown(VK_LBUTTON))
    {
        POINT cursor = {0, 0};
        GetCursorPos(&cursor);
        if (!m_CursorCaptured)
        {
            ShowCursor(FALSE);
            m_CursorCaptured = true;
            m_CapturedCursorX = cursor.x;
            m_CapturedCursorY = cursor.y;
            // Makes the first step of a drag start with zero motion.
            m_LastCursor = cursor;
        }
        const int dx = cursor.x - m_LastCursor.x;
        const int dy = cursor.y - m_LastCursor.y;
        // Takes the cursor back to 200 on an axis that left 10 to 400. The motion was measured
        // before this, and m_LastCursor gets the new place, so the jump is not counted: from 395
        // to 405 gives dx = 10, and a later 203 gives 3.
        if (cursor.x < 10 || cursor.x > 400 || cursor.y < 10 || cursor.y > 400)
        {
            if (cursor.x < 10 || cursor.x > 400)
                cursor.x = 200;
            if (cursor.y < 10 || cursor.y > 400)
                cursor.y = 200;
            SetCursorPos(cursor.x, cursor.y);
        }
        m_LastCursor = cursor;

        const D3DXVECTOR3 radial = GetRadial();
        D3DXMATRIX turn;
        D3DXMatrixRotationAxis(&turn, &m_Forward, m_Roll);
        D3DXVECTOR3 r;
        D3DXVec3TransformNormal(&r, &radial, &turn);
        // Yaw turns about the rolled up direction, so sideways mouse motion stays sideways in a
        // tilted picture.
        D3DXMatrixRotationAxis(&turn, &r, dx * -0.002f);
        D3DXVECTOR3 forward;
        D3DXVec3TransformNormal(&forward, &m_Forward, &turn);
        // The direction after yaw and before pitch, kept as the fallback when the pitch limit
        // refuses the step.
        const D3DXVECTOR3 horizontal = forward;
        D3DXVECTOR3 side;
        D3DXVec3Cross(&side, &forward, &r);
        D3DXMatrixRotationAxis(&turn, &side, dy * -0.0003f);
        D3DXVec3TransformNormal(&forward, &horizontal, &turn);
        if (m_PitchLimit)
        {
            const D3DXVECTOR3 f = Normalized(forward);
            const D3DXVECTOR3 down = -radial;
            // The angle from straight down towards the centre: 0 looks at the centre and about
            // 1.571 is level. Clamping keeps a rounding error in the dot product from giving NaN.
            const float angle = std::acos(std::max(-1.0f, std::min(1.0f, D3DXVec3Dot(&f, &down))));
            if (angle < m_MinPitch || angle > m_MaxPitch)
                forward = horizontal;
        }
        m_Forward = forward;
    }
    else if (m_CursorCaptured)
    {
        // The flag pairs the two ShowCursor calls. Windows counts them, so an unmatched one would
        // leave the cursor hidden or shown for good.
        m_CursorCaptured = false;
        SetCursorPos(m_CapturedCursorX, m_CapturedCursorY);
        ShowCursor(TRUE);
    }

    // Keys: the eye and its look target turn together about axes through the origin.
    const D3DXVECTOR3 r = GetRadial();
    D3DXVECTOR3 side, across;
    D3DXVec3Cross(&side, &m_Forward, &r);
    // The part of the forward direction at right angles to the radial. Turning about it moves the
    // eye sideways, and turning about side moves it forward or back.
    D3DXVec3Cross(&across, &r, &side);
    auto turnAbout = [this](const D3DXVECTOR3& axis, float angle)
    {
        D3DXMATRIX m;
        D3DXMatrixRotationAxis(&m, &axis, angle);
        // Turning a point ahead together with the eye keeps the view fixed relative to the ground
        // below. At 20000 units from the axis, one step of 0.01 radians moves the eye about 200
        // units.
        const D3DXVECTOR3 target = m_Eye + m_Forward * 1000.0f;
        D3DXVECTOR3 eye, look;
        D3DXVec3TransformCoord(&eye, &m_Eye, &m);
        D3DXVec3TransformCoord(&look, &target, &m);
        m_Eye = eye;
        m_Forward = Normalized(look - eye);
    };
    const bool keyLeft = IsKeyDown(m_LetterKeys ? 'A' : VK_LEFT);
    const bool keyRight = IsKeyDown(m_LetterKeys ? 'D' : VK_RIGHT);
    const bool keyForward = IsKeyDown(m_LetterKeys ? 'W' : VK_UP);
    const bool keyBack = IsKeyDown(m_LetterKeys ? 'S' : VK_DOWN);
    if (keyLeft || keyRight)
        turnAbout(across, (keyLeft ? -1.0f : 1.0f) * 0.01f);
    if (keyForward || keyBack)
        turnAbout(side, (keyForward ? -1.0f : 1.0f) * 0.01f);
    if (m_HeightKeys)
    {
        // The radial is taken again because the turns above may have moved the eye.
        if (IsKeyDown(m_LetterKeys ? 'R' : VK_END))
            m_Eye += GetRadial() * 100.0f;
        if (IsKeyDown(m_LetterKeys ? 'F' : VK_INSERT))
            m_Eye -= GetRadial() * 100.0f;
    }
    if (m_RollKeys)
    {
        if (IsKeyDown(VK_DELETE))
            m_Roll -= 0.01f;
        if (IsKeyDown(VK_NEXT))
            m_Roll += 0.01f;
    }

    HandleStateKeys(*this);
}

void CRoundControlledCamera::StoreState(unsigned n)
{
    if (n >= StateCount)
        return;
    // The orientation bytes stay as they were.
    ControlledCameraState& state = m_States[n];
    std::memcpy(state.centre, &m_Centre, sizeof state.centre);
    std::memcpy(state.forward, &m_Forward, sizeof state.forward);
    state.roll = m_Roll;
    StoreEyeAndLens(state);
}

// Unlike the base version, this one also restores the near and far planes and takes fov as stored.
// The lens members are set first so that one UpdateProjection call covers them.
void CRoundControlledCamera::RestoreState(unsigned n)
{
    if (n >= StateCount || !m_States[n].used)
        return;
    const ControlledCameraState& state = m_States[n];
    m_Near = state.nearPlane;
    m_Far = state.farPlane;
    m_Eye = D3DXVECTOR3(state.eye);
    m_Forward = D3DXVECTOR3(state.forward);
    m_Centre = D3DXVECTOR3(state.centre);
    m_Roll = state.roll;
    m_Fov = state.fov;
    UpdateProjection();
}

void CRoundControlledCamera::TurnToMiddlePitch()
{
    const D3DXVECTOR3 r = GetRadial();
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &r, &m_Forward);
    D3DXMATRIX turn;
    // Starts from straight down and turns by the mean of the limits, so the new direction lies
    // midway between them. Limits of 0.2 and 1.0 give 0.6 radians from down.
    D3DXMatrixRotationAxis(&turn, &axis, (m_MinPitch + m_MaxPitch) * 0.5f);
    const D3DXVECTOR3 down = -r;
    D3DXVec3TransformNormal(&m_Forward, &down, &turn);
}

// The minimum has to be the smaller value, or the mouse steering finds no permitted angle. The
// view is turned at once so that it starts inside the new range.
void CRoundControlledCamera::SetPitchLimits(float minimum, float maximum)
{
    m_MinPitch = minimum;
    m_MaxPitch = maximum;
    TurnToMiddlePitch();
}

void CRoundControlledCamera::SetEyeAndForward(const D3DXVECTOR3& eye, const D3DXVECTOR3& forward)
{
    m_Eye = eye;
    m_Forward = forward;
    // The pitch of the given direction is not kept: the camera ends up at the middle of its
    // limits.
    TurnToMiddlePitch();
}

void CRoundControlledCamera::SetDistance(float distance)
{
    m_Eye = GetRadial() * distance;
}

void CRoundControlledCamera::SetOptions(bool mouseNeedsLeftButton, bool rollKeys, bool heightKeys, bool pitchLimit)
{
    m_MouseNeedsLeftButton = mouseNeedsLeftButton;
    m_RollKeys = rollKeys;
    m_HeightKeys = heightKeys;
    // The limit is tested during mouse steering, so switching it on does not turn the view by
    // itself.
    m_PitchLimit = pitchLimit;
}

void ViewMatrixFromVectors(D3DXMATRIX* view, const D3DXVECTOR3& right, const D3DXVECTOR3& up,
                           const D3DXVECTOR3& look, const D3DXVECTOR3& eye)
{
    // Supplies the fourth column, which the assignments below leave alone.
    D3DXMatrixIdentity(view);
    view->_11 = right.x;
    view->_21 = right.y;
    view->_31 = right.z;
    view->_12 = up.x;
    view->_22 = up.y;
    view->_32 = up.z;
    view->_13 = look.x;
    view->_23 = look.y;
    view->_33 = look.z;
    // Equals the inverse of the camera's placement if the three axes are unit vectors at right
    // angles, which the caller must ensure. With the eye at (0, 0, 10) looking along (0, 0, -1),
    // _43 is 10, so the origin gets depth 10.
    view->_41 = -D3DXVec3Dot(&eye, &right);
    view->_42 = -D3DXVec3Dot(&eye, &up);
    view->_43 = -D3DXVec3Dot(&eye, &look);
}
