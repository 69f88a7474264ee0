// The camera's rocking noises and their tuning.
#include "CameraRocking.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

// Feeds tuning values into two noise modifiers and hangs them on a camera. The handlers registered
// in Bind keep this object's address, and AttachTo passes the addresses of its members, so the
// object must stay in place while the tuning or the camera can still reach it.
void CameraRocking::Bind(TuningControl& tuning, float scale)
{
    const float r = scale;
    // The scale is captured by value and multiplies each axis: a strength of 2 with a scale of 0.5
    // gives an amplitude of 1. The speeds below stay unscaled.
    tuning.AddChangeHandler("Camera.Translation.Strength.x", "Camera.Translation.Strength.y",
                            "Camera.Translation.Strength.z",
                            [this, r](float x, float y, float z) { m_Translation.SetAmplitude(x * r, y * r, z * r); });
    tuning.AddChangeHandler("Camera.Translation.Frequency.x", "Camera.Translation.Frequency.y",
                            "Camera.Translation.Frequency.z",
                            [this](float x, float y, float z) { m_Translation.SetSpeed(x, y, z); });
    tuning.AddChangeHandler("Camera.Rotation.Strength.x", "Camera.Rotation.Strength.y", "Camera.Rotation.Strength.z",
                            [this, r](float x, float y, float z) { m_Rotation.SetAmplitude(x * r, y * r, z * r); });
    tuning.AddChangeHandler("Camera.Rotation.Frequency.x", "Camera.Rotation.Frequency.y",
                            "Camera.Rotation.Frequency.z",
                            [this](float x, float y, float z) { m_Rotation.SetSpeed(x, y, z); });
}

void CameraRocking::DrawTimeOffsets()
{
    // Named locals fix the order of the draws, which C++ leaves open for function arguments.
    const float tx = RandomFloat(-10.0f, 10.0f);
    const float ty = RandomFloat(-10.0f, 10.0f);
    const float tz = RandomFloat(-10.0f, 10.0f);
    m_Translation.SetTimeOffset(tx, ty, tz);
    const float rx = RandomFloat(-10.0f, 10.0f);
    const float ry = RandomFloat(-10.0f, 10.0f);
    const float rz = RandomFloat(-10.0f, 10.0f);
    m_Rotation.SetTimeOffset(rx, ry, rz);
}

void CameraRocking::AttachTo(Camera& camera)
{
    camera.AddModifier(&m_Rotation);
    camera.AddModifier(&m_Translation);
}
