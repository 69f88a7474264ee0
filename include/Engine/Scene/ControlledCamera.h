// Free-flying inspection camera steered with the DirectInput mouse and the
// keyboard every 20 ms by a USER32 timer, with ten camera states stored under
// the digit keys and kept in "ControlledCameraStates.bin".
#pragma once
#include "Engine/Scene/Camera.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One 128-byte record of the states file (little-endian), record n for digit n.
struct ControlledCameraState
{
    float eye[3];
    float centre[3];
    float forward[3];
    float orientation[16]; // row by row
    uint8_t reserved1[8];
    uint8_t used; // 1: the record holds a state
    uint8_t reserved2[3];
    float farPlane;
    float nearPlane;
    float fov;  // radians
    float roll; // radians
};
static_assert(sizeof(ControlledCameraState) == 128, "a state record is 128 bytes");
static_assert(offsetof(ControlledCameraState, orientation) == 36, "orientation at 36");
static_assert(offsetof(ControlledCameraState, used) == 108, "flag at 108");
static_assert(offsetof(ControlledCameraState, farPlane) == 112, "far plane at 112");

class CControlledCamera : public Camera
{
public:
    enum
    {
        StateCount = 10
    };

    CControlledCamera();
    ~CControlledCamera() override;

    // The instance, created on first use from the start camera (may be null;
    // used only on creation), which also starts the 20 ms steering timer.
    static CControlledCamera* GetInstance(Camera* startCamera);
    // Replaces the instance, deleting the previous one.
    static void SetInstance(CControlledCamera* camera);

    // The eye, or (x, z, y) of it with Z-up.
    const D3DXVECTOR3* GetWorldPosition() override;
    using Camera::Apply;
    void Apply(void* context) override;
    // eye = the vector (steering space).
    void SetPosition(float x, float y, float z) override;
    void UpdateView() override;

    // One steering step.
    virtual void HandleInput();
    virtual bool IsControlKey(int virtualKey);
    virtual D3DXVECTOR2 GetAngles() { return D3DXVECTOR2(m_Yaw, m_Pitch); }

    void StoreState(unsigned n);
    void RestoreState(unsigned n);
    // Reads the whole records a file holds; false when it cannot be opened.
    bool LoadStates(const std::string& fileName);
    bool SaveStates(const std::string& fileName) const;
    ControlledCameraState& GetState(unsigned n) { return m_States[n]; }

    void SetWindow(HWND window) { m_Window = window; }
    void SetInputDisabled(bool disabled);
    void SetAngles(float yaw, float pitch);
    void SetOrientation(const D3DXMATRIX& orientation);
    const D3DXMATRIX& GetOrientation() const { return m_Orientation; }
    const D3DXVECTOR3& GetEye() const { return m_Eye; }
    void SetLetterKeys(bool letters) { m_LetterKeys = letters; }
    void SetSaveStates(bool save) { m_SaveStates = save; }
    float GetMoveSpeed() const { return m_MoveSpeed; }
    void SetMoveSpeed(float speed) { m_MoveSpeed = speed; }

    static const char* StatesFileName() { return "ControlledCameraStates.bin"; }

protected:
    // The orientation applied to (0, 0, 1).
    D3DXVECTOR3 GetOrientationForward() const;
    // Digit keys: with Ctrl store that state, with Shift forget it, alone
    // restore it (through the camera's own store and restore).
    template <typename CameraType> static void HandleStateKeys(CameraType& camera);
    // The eye, planes and field of view into a state record, marked used.
    void StoreEyeAndLens(ControlledCameraState& state) const;

    bool m_SaveStates = true;
    D3DXVECTOR3 m_Eye{0, 0, 0};
    D3DXMATRIX m_Orientation;
    float m_Yaw = 0;
    float m_Pitch = 0;
    float m_MoveSpeed = 40.0f;
    std::vector<ControlledCameraState> m_States;
    bool m_LetterKeys = false;
    int m_LastMouse[3] = {0, 0, 0};
    bool m_InputDisabled = false;
    HWND m_Window = nullptr;
};

// A variant that moves over a sphere around a centre: the eye height is
// measured from the centre and the look direction is kept between two angles
// from straight down. Steered with the Windows cursor, not DirectInput.
class CRoundControlledCamera : public CControlledCamera
{
public:
    // With save states, reads the states file and starts from record 1.
    explicit CRoundControlledCamera(bool saveStates);
    ~CRoundControlledCamera() override;

    // Creates a round camera as the instance (deleting a previous one) when
    // none exists and starts the steering timer; null when the instance is a
    // plain controlled camera.
    static CRoundControlledCamera* GetInstance(bool saveStates);

    const D3DXVECTOR3* GetWorldPosition() override;
    void UpdateView() override;
    void HandleInput() override;
    bool IsControlKey(int virtualKey) override;

    void StoreState(unsigned n);
    void RestoreState(unsigned n);

    // Both turn the look direction to the middle of the pitch range.
    void SetPitchLimits(float minimum, float maximum);
    void SetEyeAndForward(const D3DXVECTOR3& eye, const D3DXVECTOR3& forward);
    // eye = normalise(eye - centre) x d.
    void SetDistance(float distance);
    D3DXVECTOR3 GetForward() const { return m_Forward; }
    void SetCentre(const D3DXVECTOR3& centre) { m_Centre = centre; }
    const D3DXVECTOR3& GetCentre() const { return m_Centre; }
    float GetRoll() const { return m_Roll; }
    void SetOptions(bool mouseNeedsLeftButton, bool rollKeys, bool heightKeys, bool pitchLimit);

private:
    void TurnToMiddlePitch();
    // normalise(eye - centre).
    D3DXVECTOR3 GetRadial() const;

    D3DXVECTOR3 m_Centre{0, 0, 0};
    D3DXVECTOR3 m_Forward{0, 1, 0};
    float m_Roll = 0;
    float m_MinPitch = 0.5235988f;
    float m_MaxPitch = 2.0943952f;
    bool m_MouseNeedsLeftButton = true;
    bool m_RollKeys = true;
    bool m_PitchLimit = false;
    bool m_HeightKeys = true;
    POINT m_LastCursor = {0, 0};
};

// A view matrix from the camera's right, up and look vectors and its eye:
// columns 0, 1 and 2 are the three vectors, column 3 is (0, 0, 0, 1) and the
// last row is (-(eye . right), -(eye . up), -(eye . look), 1).
void ViewMatrixFromVectors(D3DXMATRIX* view, const D3DXVECTOR3& right, const D3DXVECTOR3& up,
                           const D3DXVECTOR3& look, const D3DXVECTOR3& eye);

// The steering timer's callback: one HandleInput on the instance, if any.
void CALLBACK ControlledCameraTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
