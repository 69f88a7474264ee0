// Free-flying inspection camera steered with the DirectInput mouse and the
// keyboard every 20 ms by a USER32 timer, with ten camera states stored under
// the digit keys and kept in "ControlledCameraStates.bin".
#pragma once
#include "Engine/Camera.h"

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
    float fov; // radians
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
    D3DXVECTOR3 GetForward() const;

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

// The steering timer's callback: one HandleInput on the instance, if any.
void CALLBACK ControlledCameraTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
