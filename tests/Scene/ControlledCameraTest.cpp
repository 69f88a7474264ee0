// The controlled camera: its states file, the start-up choices of the
// instance, the steering step on a real window (keys through the thread's
// keyboard state, mouse through a stand-in of the DirectInput mouse), its
// timer, and the real DirectInput mouse.
#include "Engine/Scene/ControlledCamera.h"

#include "Engine/Scene/DirectInputMouse.h"
#include "Engine/Utils/Timer.h"

#include "support/D3DTestDevice.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace
{
// Mouse totals that the test moves by hand.
class StandInMouse : public CDirectInputMouse
{
public:
    // Hands out the inherited totals without reading any device, so a step sees just the motion
    // that Move has added.
    const int* Update() override { return m_Totals; }
    // The amounts add up and are never reset. The camera has to act on the change since its last
    // read, so a case that passes 0 means no motion in that step, even if the totals are not zero.
    void Move(int dx, int dy, int wheel)
    {
        m_Totals[0] += dx;
        m_Totals[1] += dy;
        m_Totals[2] += wheel;
    }
};

// Replaces the whole key table of the calling thread, so keys that are not listed count as
// released. The high bit means held and the low bit means toggled: SetKeys({VK_UP}, true) leaves
// 0x80 at VK_UP and 0x01 at VK_CAPITAL.
void SetKeys(std::initializer_list<int> down, bool capsLockOn = false)
{
    BYTE keys[256] = {};
    for (int key : down)
        keys[key] = 0x80;
    if (capsLockOn)
        keys[VK_CAPITAL] |= 0x01;
    SetKeyboardState(keys);
}

// Returns an empty vector when the file cannot be opened, so a missing file shows up in the
// callers as a wrong size.
std::vector<unsigned char> ReadFile(const std::string& name)
{
    std::vector<unsigned char> bytes;
    if (FILE* file = std::fopen(name.c_str(), "rb"))
    {
        // An int, because a char could not tell the byte 0xFF from EOF and reading might stop
        // early.
        int c;
        while ((c = std::fgetc(file)) != EOF)
            bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(file);
    }
    return bytes;
}

void WriteFile(const std::string& name, const void* data, size_t size)
{
    FILE* file = std::fopen(name.c_str(), "wb");
    // A failed assertion returns from this helper only; the calling test is marked failed but goes
    // on.
    ASSERT_NE(file, nullptr);
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// Builds a used record. Its planes, 999 and 5, differ from every plane the tests expect of a
// camera, so a plane wrongly taken from a record would be noticed.
ControlledCameraState MakeState(float eyeX, float fov)
{
    ControlledCameraState state;
    // Clears the padding and the fields not set below too, since whole records go to disk byte for
    // byte.
    std::memset(&state, 0, sizeof state);
    state.eye[0] = eyeX;
    state.eye[1] = 2.0f;
    state.eye[2] = 3.0f;
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.5f);
    std::memcpy(state.orientation, &turn, sizeof state.orientation);
    state.used = 1;
    state.farPlane = 999.0f;
    state.nearPlane = 5.0f;
    state.fov = fov;
    return state;
}

// Dispatches the thread's messages until done() holds, waiting for each next
// message; false when the limit passes first.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD limitMs)
{
    const DWORD end = GetTickCount() + limitMs;
    while (!done())
    {
        // The signed difference stays right when the tick count wraps: with end at 5 and the clock
        // at 0xFFFFFFFB, ten milliseconds are left.
        const LONG left = static_cast<LONG>(end - GetTickCount());
        if (left <= 0)
            return false;
        // The result is not needed: after a message or a timeout, the loop tests both done() and
        // the remaining time again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
        MSG msg;
        // Empties the queue before the next wait, because the wait wakes for new input and not for
        // messages that an earlier peek already saw and left behind.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    return true;
}
} // namespace

// Gives each test its own scratch folder as current directory, a mouse moved by hand and a
// keyboard with no key held.
class ControlledCameraTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetTestingMode();
        m_Folder =
            TestPaths::Scratch("camera_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Relative names such as states.bin now land in this test's folder, so tests do not read
        // each other's files.
        SetCurrentDirectoryA(m_Folder.c_str());
        m_Mouse = new StandInMouse;
        SetDirectInputMouse(m_Mouse);
        SetKeys({});
    }
    void TearDown() override
    {
        // The key table belongs to the thread and outlives the test, so held keys would leak into
        // the next one.
        SetKeys({});
        // Drops the instance a test may have left, so that the next GetInstance has to create one
        // and go through its start-up choices again.
        CControlledCamera::SetInstance(nullptr);
    }
    std::string m_Folder;
    StandInMouse* m_Mouse = nullptr;
};

TEST_F(ControlledCameraTest, StatesFileRoundTripsInItsRecordLayout)
{
    CControlledCamera camera;
    // Without this the camera would write the default states file when it is destroyed.
    camera.SetSaveStates(false);
    camera.SetPosition(10.0f, 20.0f, 30.0f);
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.25f);
    camera.SetOrientation(turn);
    camera.StoreState(3);
    ASSERT_TRUE(camera.SaveStates("states.bin"));

    const std::vector<unsigned char> bytes = ReadFile("states.bin");
    // Ten records of 128 bytes, written whether or not they are used.
    ASSERT_EQ(bytes.size(), 1280u);
    float value;
    // Record 3 starts at byte 384; the second float of the eye follows four bytes later, at 388.
    std::memcpy(&value, &bytes[3 * 128 + 4], 4);
    EXPECT_EQ(value, 20.0f); // eye y
    // The matrix starts at offset 36, and its third float is _13 if stored by rows. Stored by
    // columns it would be _31, which has the opposite sign for a turn about y, so the check tells
    // the two apart.
    std::memcpy(&value, &bytes[3 * 128 + 36 + 8], 4);
    EXPECT_EQ(value, turn._13); // orientation row by row
    EXPECT_EQ(bytes[3 * 128 + 108], 1);
    // Storing record 3 must leave its neighbour marked as empty.
    EXPECT_EQ(bytes[2 * 128 + 108], 0);
    std::memcpy(&value, &bytes[3 * 128 + 112], 4);
    EXPECT_EQ(value, 70000.0f); // far
    std::memcpy(&value, &bytes[3 * 128 + 116], 4);
    EXPECT_EQ(value, 2.0f); // near
    std::memcpy(&value, &bytes[3 * 128 + 120], 4);
    EXPECT_FLOAT_EQ(value, 1.0471976f); // field of view
    // These bytes lie around the one-byte flag at 108 and before the far plane at 112. They must
    // be zero, not leftover memory, for the files to be repeatable.
    for (int offset : {100, 107, 109, 111})
        EXPECT_EQ(bytes[3 * 128 + offset], 0) << offset;

    CControlledCamera other;
    other.SetSaveStates(false);
    ASSERT_TRUE(other.LoadStates("states.bin"));
    // Compares all 128 bytes, so the padding has to survive the round trip as well.
    EXPECT_EQ(std::memcmp(&other.GetState(3), &camera.GetState(3), 128), 0);
    other.RestoreState(3);
    EXPECT_EQ(other.GetEye(), D3DXVECTOR3(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(other.GetOrientation(), turn);

    EXPECT_FALSE(other.LoadStates("missing.bin"));
}

TEST_F(ControlledCameraTest, ShortAndLongFilesFillOnlyTheWholeRecordsOfTheTen)
{
    // Two whole records and most of a third, whose flag byte is inside.
    std::vector<ControlledCameraState> records = {MakeState(1, 0), MakeState(2, 0), MakeState(3, 0)};
    // 376 bytes: the third record lacks its last 8. Its flag at offset 108 is present and says
    // used, so only the length can show that the record is incomplete.
    WriteFile("short.bin", records.data(), 2 * 128 + 120);

    CControlledCamera camera;
    camera.SetSaveStates(false);
    // Puts a recognisable value in record 2, to prove that loading leaves that slot as it was
    // instead of clearing or half filling it.
    camera.SetPosition(-7.0f, 0, 0);
    camera.StoreState(2);
    ASSERT_TRUE(camera.LoadStates("short.bin"));
    EXPECT_EQ(camera.GetState(0).eye[0], 1.0f);
    EXPECT_EQ(camera.GetState(1).eye[0], 2.0f);
    EXPECT_EQ(camera.GetState(2).eye[0], -7.0f); // the partial record is ignored
    EXPECT_EQ(camera.GetState(2).farPlane, 70000.0f);

    // Bytes beyond the ten records are not read; the file written back is 1280 bytes.
    std::vector<unsigned char> longFile(1280 + 300, 0);
    const ControlledCameraState last = MakeState(10, 0);
    // Record 9 covers bytes 1152 to 1279, the last ones that may be read.
    std::memcpy(&longFile[9 * 128], &last, 128);
    std::memset(&longFile[1280], 0xAB, 300);
    WriteFile("long.bin", longFile.data(), longFile.size());
    {
        // Saving stays on here. The inner scope destroys the camera and so writes the states file
        // before its size is checked below.
        CControlledCamera saver;
        ASSERT_TRUE(saver.LoadStates("long.bin"));
        EXPECT_EQ(saver.GetState(9).eye[0], 10.0f);
        EXPECT_EQ(saver.GetState(0).used, 0);
    }
    EXPECT_EQ(ReadFile(CControlledCamera::StatesFileName()).size(), 1280u);
}

TEST_F(ControlledCameraTest, InstanceStartsFromRecordOneThenTheStartCameraThenDefaults)
{
    std::vector<ControlledCameraState> records(10);
    std::memset(records.data(), 0, 1280);
    // Only record 1 is marked used, so the start values below can come from no other record.
    records[1] = MakeState(4.0f, 0.8f);
    WriteFile(CControlledCamera::StatesFileName(), records.data(), 1280);

    Camera start("Start");
    D3DXMATRIX world;
    D3DXMatrixRotationZ(&world, 0.3f);
    world._41 = 100.0f;
    world._42 = 200.0f;
    world._43 = 50.0f;
    start.SetWorldMatrix(world);

    CControlledCamera* camera = CControlledCamera::GetInstance(&start);
    // Once an instance exists the argument no longer matters; the same camera comes back.
    EXPECT_EQ(CControlledCamera::GetInstance(nullptr), camera);
    EXPECT_EQ(camera->GetName(), "ControlledCamera");
    // The record wins over the start camera, whose position would have given (100, 50, 200).
    EXPECT_EQ(camera->GetEye(), D3DXVECTOR3(4.0f, 2.0f, 3.0f));
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.5f);
    EXPECT_EQ(camera->GetOrientation(), turn);
    EXPECT_FLOAT_EQ(camera->GetFov(), 0.8f);
    EXPECT_EQ(camera->GetNearPlane(), 2.0f); // the record's planes are not applied
    EXPECT_EQ(camera->GetFarPlane(), 70000.0f);
    EXPECT_FLOAT_EQ(camera->GetMoveSpeed(), 175.0f);

    // Without record 1: from the start camera (far 10000).
    CControlledCamera::SetInstance(nullptr);
    // The order matters: destroying the instance writes the file, so deleting the file first would
    // bring record 1 back.
    DeleteFileA(CControlledCamera::StatesFileName());
    camera = CControlledCamera::GetInstance(&start);
    // The start camera stands at (100, 200, 50) with z up. The steering space has y up, so y and z
    // change places.
    EXPECT_EQ(camera->GetEye(), D3DXVECTOR3(100.0f, 50.0f, 200.0f));
    EXPECT_NEAR(camera->GetNearPlane(), 10.0f, 1e-3f);
    EXPECT_NEAR(camera->GetFarPlane(), 10000.0f, 1.0f);
    EXPECT_NEAR(camera->GetMoveSpeed(), 50.0f, 0.01f);
    // The start camera's turn of 0.3 about z arrives as the angle y with its sign reversed, next
    // to a quarter turn in x. It goes into the angles only; the orientation below stays the
    // identity.
    EXPECT_NEAR(camera->GetAngles().x, 1.5707964f, 1e-6f);
    EXPECT_NEAR(camera->GetAngles().y, -0.3f, 1e-6f);
    EXPECT_EQ(camera->GetOrientation(), *D3DXMatrixIdentity(&turn));

    // Neither: the far-reaching default planes.
    CControlledCamera::SetInstance(nullptr);
    DeleteFileA(CControlledCamera::StatesFileName());
    camera = CControlledCamera::GetInstance(nullptr);
    EXPECT_EQ(camera->GetNearPlane(), 100.0f);
    EXPECT_EQ(camera->GetFarPlane(), 260000.0f);
    EXPECT_EQ(camera->GetMoveSpeed(), 40.0f);

    // Deleting the instance writes the states file.
    CControlledCamera::SetInstance(nullptr);
    EXPECT_EQ(ReadFile(CControlledCamera::StatesFileName()).size(), 1280u);
}

TEST_F(ControlledCameraTest, ViewSeesTheSceneZUpFromTheSteeringEye)
{
    CControlledCamera camera;
    camera.SetSaveStates(false);
    camera.SetPosition(1.0f, 2.0f, 3.0f);
    camera.UpdateView();
    D3DXMATRIX inverse;
    // The inverse of a view matrix places the camera in the scene: its fourth row is the eye and
    // its third row the viewing direction. The steering eye (1, 2, 3) therefore appears as (1, 3,
    // 2).
    D3DXMatrixInverse(&inverse, nullptr, camera.GetViewMatrix());
    EXPECT_NEAR(inverse._41, 1.0f, 1e-5f);
    EXPECT_NEAR(inverse._42, 3.0f, 1e-5f);
    EXPECT_NEAR(inverse._43, 2.0f, 1e-5f);
    // Looking along steering +z is looking along scene +y.
    EXPECT_NEAR(inverse._32, 1.0f, 1e-5f);
    EXPECT_EQ(*camera.GetWorldPosition(), D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    // Switches the reported world position to scene axes, which swaps y and z; until then it
    // equals the steering eye.
    camera.SetZUp(true);
    EXPECT_EQ(*camera.GetWorldPosition(), D3DXVECTOR3(1.0f, 3.0f, 2.0f));
    EXPECT_EQ(camera.GetWorldMatrix()._43, 3.0f);
}

// Adds a real, visible window and puts the cursor over it, because a step ignores input while the
// cursor is elsewhere.
class ControlledCameraSteeringTest : public ControlledCameraTest
{
protected:
    void SetUp() override
    {
        ControlledCameraTest::SetUp();
        m_Window = D3DTest::Window();
        ASSERT_NE(m_Window, nullptr);
        ShowWindow(m_Window, SW_SHOWNOACTIVATE);
        m_Camera.SetSaveStates(false);
        m_Camera.SetWindow(m_Window);
        CursorInside();
    }
    void CursorInside()
    {
        // The rectangle is in screen coordinates, as SetCursorPos expects, so the average of its
        // edges is the window's centre.
        RECT rect;
        GetWindowRect(m_Window, &rect);
        SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }
    void ExpectEye(float x, float y, float z)
    {
        EXPECT_NEAR(m_Camera.GetEye().x, x, 1e-4f);
        EXPECT_NEAR(m_Camera.GetEye().y, y, 1e-4f);
        EXPECT_NEAR(m_Camera.GetEye().z, z, 1e-4f);
    }
    HWND m_Window = nullptr;
    CControlledCamera m_Camera;
};

TEST_F(ControlledCameraSteeringTest, MovementKeysMoveByTheMoveSpeed)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int> keys;
        bool capsLock;
        int wheel;
        float x, y, z;
    };
    // One step moves by the move speed of 40, and caps lock makes that 40 / 5 = 8. A wheel motion
    // of 2 gives 4, not 44, because the held forward key is left out. End and Insert together give
    // 40 - 40 = 0.
    const Case cases[] = {
        {"forward", {VK_UP}, false, 0, 0, 0, 40},
        {"back", {VK_DOWN}, false, 0, 0, 0, -40},
        {"caps lock slows to a fifth", {VK_UP}, true, 0, 0, 0, 8},
        {"left wins over right", {VK_LEFT, VK_RIGHT}, false, 0, -40, 0, 0},
        {"right", {VK_RIGHT}, false, 0, 40, 0, 0},
        {"wheel replaces the forward key", {VK_UP}, false, 2, 0, 0, 4},
        {"up and down both apply", {VK_END, VK_INSERT}, false, 0, 0, 0, 0},
        {"up", {VK_END}, false, 0, 0, 40, 0},
        {"down", {VK_INSERT}, false, 0, 0, -40, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Movement adds to the current eye, so each case has to start from the origin.
        m_Camera.SetPosition(0, 0, 0);
        m_Mouse->Move(0, 0, c.wheel);
        SetKeys(c.keys, c.capsLock);
        // One call is one step. It also uses up the wheel motion, so the following cases, which
        // add 0, see none.
        m_Camera.HandleInput();
        ExpectEye(c.x, c.y, c.z);
    }

    // Letter keys replace the arrows, End and Insert.
    m_Camera.SetLetterKeys(true);
    m_Camera.SetPosition(0, 0, 0);
    // The up arrow is held as well; if it still counted beside W, z would reach 80.
    SetKeys({VK_UP, 'W', 'R'});
    m_Camera.HandleInput();
    ExpectEye(0, 40, 40);
}

TEST_F(ControlledCameraSteeringTest, MouseTurnsPansAndIsIgnoredOutsideTheWindowOrWhenDisabled)
{
    // Left drag: yaw and pitch; a pitch past straight up is dropped, the yaw stays.
    SetKeys({VK_LBUTTON});
    // A unit of motion turns by 0.002. The 100 gives a yaw of 0.2, while the 800 would pitch by
    // 1.6, just past the quarter turn of about 1.571, and is refused.
    m_Mouse->Move(100, 800, 0);
    m_Camera.HandleInput();
    D3DXVECTOR3 forward, z(0, 0, 1);
    D3DXVec3TransformCoord(&forward, &z, &m_Camera.GetOrientation());
    EXPECT_NEAR(forward.x, std::sin(0.2f), 1e-5f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
    EXPECT_TRUE(m_Camera.m_CursorCaptured);

    // A small pitch applies.
    D3DXMATRIX identity;
    // Takes out the yaw of 0.2 from the step before, so that only the pitch is measured. The left
    // button is still held.
    m_Camera.SetOrientation(*D3DXMatrixIdentity(&identity));
    m_Mouse->Move(0, 100, 0);
    m_Camera.HandleInput();
    D3DXVec3TransformCoord(&forward, &z, &m_Camera.GetOrientation());
    // Checks the size of the pitch, 100 * 0.002 = 0.2, but not its direction.
    EXPECT_NEAR(std::fabs(forward.y), std::sin(0.2f), 1e-5f);
    SetKeys({});
    // The capture ends in the next step that finds no button held, not at the moment of release.
    m_Camera.HandleInput();
    EXPECT_FALSE(m_Camera.m_CursorCaptured);

    // Right drag pans along right and up.
    m_Camera.SetOrientation(identity);
    m_Camera.SetPosition(0, 0, 0);
    SetKeys({VK_RBUTTON});
    m_Mouse->Move(10, 0, 0);
    m_Camera.HandleInput();
    // Move speed times motion times 0.3, which is 120 to the right.
    ExpectEye(40.0f * 10 * 0.3f, 0, 0);

    // Middle drag also orbits the eye about the inspected object, here none: the origin.
    m_Camera.SetPosition(10.0f, 0, 0);
    SetKeys({VK_MBUTTON});
    m_Mouse->Move(785, 0, 0); // yaw 1.57
    m_Camera.HandleInput();
    // 785 * 0.002 = 1.57, nearly a quarter turn, so the eye swings from (10, 0, 0) to about
    // (0.008, 0, -10) and keeps its distance from the origin.
    ExpectEye(10.0f * std::cos(1.57f), 0, -10.0f * std::sin(1.57f));
    SetKeys({});
    m_Camera.HandleInput();
    // The middle drag turned the view as well; without this reset the later movements would not
    // follow the plain axes.
    m_Camera.SetOrientation(identity);

    // Outside the window the motion is consumed, not applied.
    m_Camera.SetPosition(0, 0, 0);
    RECT rect;
    GetWindowRect(m_Window, &rect);
    SetCursorPos(rect.right + 40, rect.bottom + 40);
    POINT cursor;
    GetCursorPos(&cursor);
    // Windows keeps the cursor on the desktop, so with the window at the screen edge the move
    // could fall short and the check below would prove nothing.
    ASSERT_GT(cursor.x, rect.right) << "the cursor could not be placed outside the window";
    // Both a drag and a movement key are active, so either one getting through would move the eye.
    SetKeys({VK_RBUTTON, VK_UP});
    m_Mouse->Move(10, 0, 0);
    m_Camera.HandleInput();
    ExpectEye(0, 0, 0);
    CursorInside();
    SetKeys({VK_RBUTTON});
    // No new motion was added. If the step outside had left its 10 units unread, they would pan
    // the eye by 120 now.
    m_Camera.HandleInput();
    ExpectEye(0, 0, 0);

    // Disabled input reads the mouse but does not steer.
    m_Camera.SetInputDisabled(true);
    SetKeys({VK_RBUTTON, VK_UP});
    m_Mouse->Move(10, 0, 0);
    m_Camera.HandleInput();
    ExpectEye(0, 0, 0);
    m_Camera.SetInputDisabled(false);
    SetKeys({VK_RBUTTON});
    // The same check after enabling input again: motion made while disabled must not be caught up
    // later.
    m_Camera.HandleInput();
    ExpectEye(0, 0, 0);
}

TEST_F(ControlledCameraSteeringTest, DigitKeysStoreRestoreAndEmptyStates)
{
    m_Camera.SetPosition(5.0f, 6.0f, 7.0f);
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.7f);
    m_Camera.SetOrientation(turn);
    m_Camera.SetFov(0.9f);
    // Control with a digit stores the record, the digit alone restores it, and shift with the
    // digit empties it.
    SetKeys({VK_CONTROL, '3'});
    m_Camera.HandleInput();
    EXPECT_EQ(m_Camera.GetState(3).used, 1);

    D3DXMATRIX identity;
    // Everything is changed after storing, so each value checked below shows whether the restore
    // sets it or leaves it alone.
    m_Camera.SetOrientation(*D3DXMatrixIdentity(&identity));
    m_Camera.SetPosition(0, 0, 0);
    m_Camera.SetFov(0.5f);
    m_Camera.SetNearPlane(1.0f);
    m_Camera.SetFarPlane(500.0f);
    SetKeys({'3'});
    m_Camera.HandleInput();
    ExpectEye(5.0f, 6.0f, 7.0f);
    EXPECT_EQ(m_Camera.GetOrientation(), turn);
    EXPECT_FLOAT_EQ(m_Camera.GetFov(), 0.9f);
    // The planes keep their current values, although the record holds planes of its own.
    EXPECT_EQ(m_Camera.GetNearPlane(), 1.0f);
    EXPECT_EQ(m_Camera.GetFarPlane(), 500.0f);

    SetKeys({VK_SHIFT, '3'});
    m_Camera.HandleInput();
    EXPECT_EQ(m_Camera.GetState(3).used, 0);
    m_Camera.SetPosition(0, 0, 0);
    SetKeys({'3'});
    m_Camera.HandleInput();
    // Restoring an emptied record does nothing; the eye stays where it was put.
    ExpectEye(0, 0, 0);
}

TEST_F(ControlledCameraTest, TimerSteersTheInstanceFromTheMessageLoop)
{
    // Counts the steps instead of steering, so the result does not depend on keys, mouse or
    // cursor.
    class CountingCamera : public CControlledCamera
    {
    public:
        void HandleInput() override { ++m_Steps; }
        int m_Steps = 0;
    };
    // An instance is created first and then replaced, so the counted steps show that the timer
    // calls the current instance and not the one it found at first.
    CControlledCamera::GetInstance(nullptr);
    CountingCamera* counting = new CountingCamera;
    counting->SetSaveStates(false);
    CControlledCamera::SetInstance(counting);
    // The timer fires every 20 ms; the limit only stops a timer that never does.
    EXPECT_TRUE(PumpMessagesUntil([counting] { return counting->m_Steps >= 3; }, 10000))
        << "steps in 10 s: " << counting->m_Steps;
}

TEST_F(ControlledCameraTest, ControlKeys)
{
    CControlledCamera camera;
    camera.SetSaveStates(false);
    // Covers both ends of the digit row, the drag buttons, the modifiers and the movement keys.
    for (int key : std::initializer_list<int>{255, '0', '9', VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_SHIFT, VK_CONTROL,
                                              VK_CAPITAL, VK_END, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_INSERT})
        EXPECT_TRUE(camera.IsControlKey(key)) << key;
    // A and W are refused here and accepted below, once letter keys are switched on.
    for (int key : std::initializer_list<int>{'A', 'W', VK_ESCAPE, VK_SPACE, VK_DELETE, VK_NEXT, VK_F1})
        EXPECT_FALSE(camera.IsControlKey(key)) << key;
    camera.SetLetterKeys(true);
    for (int key : {'A', 'D', 'F', 'R', 'S', 'W'})
        EXPECT_TRUE(camera.IsControlKey(key)) << key;
    // Switching on letter keys admits the steering letters, not the whole alphabet.
    EXPECT_FALSE(camera.IsControlKey('Q'));
}

TEST(ViewMatrixFromVectors, MatchesALookAtForAnOrthonormalFrame)
{
    // A left-handed frame looking along a tilted direction from an eye off the origin.
    const D3DXVECTOR3 eye(120.0f, -40.0f, 75.0f);
    D3DXVECTOR3 look(0.3f, 0.8f, -0.5f);
    D3DXVec3Normalize(&look, &look);
    const D3DXVECTOR3 worldUp(0, 0, 1);
    D3DXVECTOR3 right, up;
    // Up cross look gives the right-hand side in a left-handed frame, the same order
    // D3DXMatrixLookAtLH uses. It needs a look that is not parallel to worldUp, or the product
    // would be zero.
    D3DXVec3Cross(&right, &worldUp, &look);
    D3DXVec3Normalize(&right, &right);
    // Needs no normalising, since look and right are already perpendicular unit vectors.
    D3DXVec3Cross(&up, &look, &right);

    D3DXMATRIX built;
    ViewMatrixFromVectors(&built, right, up, look, eye);
    D3DXMATRIX expected;
    // Only the direction to this point counts, so the distance of 10 is arbitrary.
    const D3DXVECTOR3 at = eye + look * 10.0f;
    D3DXMatrixLookAtLH(&expected, &eye, &at, &worldUp);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(built(r, c), expected(r, c), 1e-4f) << r << "," << c;

    // The eye lands at the view-space origin.
    D3DXVECTOR3 viewEye;
    D3DXVec3TransformCoord(&viewEye, &eye, &built);
    EXPECT_NEAR(D3DXVec3Length(&viewEye), 0.0f, 1e-3f);
}

TEST(DirectInputMouse, SystemMouseExistsAndKeepsItsTotalsUntilAcquired)
{
    ASSERT_NE(GetDirectInput(), nullptr);
    ASSERT_NE(GetDirectInput()->GetInterface(), nullptr);
    CDirectInputMouse mouse;
    ASSERT_NE(mouse.GetDevice(), nullptr);
    // The device is not acquired yet, so it has no state to give and the totals must stay at their
    // starting zeros.
    const int* totals = mouse.Update();
    EXPECT_EQ(totals[0], 0);
    EXPECT_EQ(totals[1], 0);
    EXPECT_EQ(totals[2], 0);
    // Acquired, a read succeeds; without motion the totals stay.
    ASSERT_EQ(mouse.GetDevice()->SetCooperativeLevel(D3DTest::Window(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    const HRESULT acquired = mouse.GetDevice()->Acquire();
    // A mouse held by another program says nothing about this code, so the test is skipped instead
    // of failed.
    if (acquired == DIERR_OTHERAPPHASPRIO)
        GTEST_SKIP() << "another application holds the mouse, so DirectInput refuses to hand it out";
    // S_FALSE means that the device was already acquired, which serves as well as DI_OK.
    ASSERT_TRUE(acquired == DI_OK || acquired == S_FALSE) << "Acquire: 0x" << std::hex << acquired;
    DIMOUSESTATE state;
    EXPECT_EQ(mouse.GetDevice()->GetDeviceState(sizeof state, &state), DI_OK);
    totals = mouse.Update();
    // Looks at the wheel only; moving the real mouse during the test may change the other two
    // totals.
    EXPECT_EQ(totals[2], 0);
}

TEST_F(ControlledCameraTest, RoundCameraKeepsItsLookWithinThePitchRangeAndSharesTheRecords)
{
    CRoundControlledCamera round(false);
    EXPECT_EQ(round.GetEye(), D3DXVECTOR3(0, 0, 20000.0f));
    round.SetPitchLimits(0.4f, 1.2f);
    // The look direction turns to the middle of the range, measured from straight down.
    const D3DXVECTOR3 forward = round.GetForward();
    // The cosine of the angle from straight down (0, 0, -1) is -forward.z, and the middle of the
    // range is (0.4 + 1.2) / 2 = 0.8.
    EXPECT_NEAR(std::acos(-forward.z), 0.8f, 1e-5f);

    // The view has columns side, up and forward, and the eye maps to the origin.
    round.UpdateView();
    const D3DXMATRIX& view = *round.GetViewMatrix();
    EXPECT_NEAR(view._13, forward.x, 1e-6f);
    EXPECT_NEAR(view._33, forward.z, 1e-6f);
    D3DXVECTOR3 eyeInView;
    D3DXVec3TransformCoord(&eyeInView, &round.GetEye(), &view);
    // The tolerance is wide because the eye is 20000 units out, where a float resolves only about
    // 0.002.
    EXPECT_NEAR(D3DXVec3Length(&eyeInView), 0.0f, 1e-2f);

    // Height keys move along the radius; roll keys roll.
    SetKeys({VK_END, VK_NEXT});
    round.HandleInput();
    // One step of End adds 100 to the distance of 20000, and the eye stays on its radius.
    EXPECT_NEAR(round.GetEye().z, 20100.0f, 1e-2f);
    EXPECT_FLOAT_EQ(round.GetRoll(), 0.01f);
    SetKeys({});
    round.SetDistance(500.0f);
    EXPECT_NEAR(round.GetEye().z, 500.0f, 1e-3f);

    // A record stored by the round camera keeps the orientation bytes it held;
    // the controlled camera restores those with the new eye.
    CControlledCamera plain;
    plain.SetSaveStates(false);
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.3f);
    plain.SetOrientation(turn);
    plain.StoreState(4);
    // Copies the whole record in first, so that it holds a known orientation before the round
    // camera stores over it.
    round.GetState(4) = plain.GetState(4);
    round.StoreState(4);
    EXPECT_EQ(round.GetState(4).roll, 0.01f);
    EXPECT_EQ(round.GetState(4).centre[2], 0.0f);
    // The record goes back with the round camera's eye and the untouched orientation, which shows
    // that both kinds of camera can share one file layout.
    plain.GetState(4) = round.GetState(4);
    plain.RestoreState(4);
    EXPECT_EQ(plain.GetOrientation(), turn);
    EXPECT_NEAR(plain.GetEye().z, 500.0f, 1e-3f);

    for (int key : std::initializer_list<int>{255, '5', VK_LBUTTON, VK_CONTROL, VK_CAPITAL, VK_NEXT, VK_END, VK_LEFT,
                                              VK_INSERT, VK_DELETE})
        EXPECT_TRUE(round.IsControlKey(key)) << key;
    // The round camera leaves these alone, although the controlled camera takes the two buttons
    // and shift.
    for (int key : std::initializer_list<int>{VK_RBUTTON, VK_MBUTTON, VK_SHIFT, 'W'})
        EXPECT_FALSE(round.IsControlKey(key)) << key;
    round.SetLetterKeys(true);
    EXPECT_TRUE(round.IsControlKey('W'));
    // The letters replace the arrows here too; they are not added to them.
    EXPECT_FALSE(round.IsControlKey(VK_LEFT));
}

TEST_F(ControlledCameraTest, RoundInstanceReplacesNoExistingInstance)
{
    CRoundControlledCamera* round = CRoundControlledCamera::GetInstance(false);
    ASSERT_NE(round, nullptr);
    // Both classes share one instance slot, so the base class returns the round camera.
    EXPECT_EQ(CControlledCamera::GetInstance(nullptr), round);
    // A different argument neither replaces nor rebuilds the existing instance.
    EXPECT_EQ(CRoundControlledCamera::GetInstance(true), round);
}
