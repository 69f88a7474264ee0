// The scene's switch to the controlled camera, over the real Scene.
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Scene/Scene.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
TEST(SceneControlledCameraTest, TheControlledCameraStartsFromTheSceneCameraOnceAndIsShared)
{
    // The camera's states file lives in the current folder.
    ASSERT_TRUE(SetCurrentDirectoryA(TestPaths::Scratch("SceneControlledCamera").c_str()));

    Camera* start = new Camera("Camera01");
    start->SetFarPlane(10000.0f);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    start->SetWorldMatrix(world);
    Scene scene(nullptr);
    scene.SetCamera(start);

    scene.UseControlledCamera();
    Camera* controlled = scene.GetCamera();
    ASSERT_NE(controlled, start);
    EXPECT_EQ(controlled, CControlledCamera::GetInstance(nullptr));
    EXPECT_EQ(controlled->GetName(), "ControlledCamera");
    // Taken from the start camera: its position (in steering space, y and z
    // exchanged) and a move speed from its far plane.
    CControlledCamera* steering = CControlledCamera::GetInstance(nullptr);
    EXPECT_EQ(steering->GetEye(), D3DXVECTOR3(1.0f, 3.0f, 2.0f));
    EXPECT_NEAR(steering->GetMoveSpeed(), 50.0f, 0.01f);

    // A second scene gets the same camera, not one from its own.
    Camera* other = new Camera("Camera02");
    Scene second(nullptr);
    second.SetCamera(other);
    second.UseControlledCamera();
    EXPECT_EQ(second.GetCamera(), controlled);
    // The scenes do not own the controlled camera.
    delete start;
    delete other;
}
} // namespace
