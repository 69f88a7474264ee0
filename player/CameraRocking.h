// The driven camera's gentle rocking: a rotation and a translation noise
// whose strengths the user scales with "CameraRockingPercentage".
#pragma once
#include "Engine/Scene/Noise.h"

class Camera;
class TuningControl;

class CameraRocking
{
public:
    // Binds the strengths (times scale, taken now: a later change of the
    // scale shows at the next start) and the speeds of both noises to the
    // "Camera.Translation." and "Camera.Rotation." tuning values.
    void Bind(TuningControl& tuning, float scale);
    // Three random time offsets (-10..10) for the translation, then three for
    // the rotation.
    void DrawTimeOffsets();
    // The rotation and then the translation on top of the camera's placement;
    // they stay on the camera for the run.
    void AttachTo(Camera& camera);

    CNoiseTranslation& GetTranslation() { return m_Translation; }
    CNoiseRotation& GetRotation() { return m_Rotation; }

private:
    CNoiseTranslation m_Translation;
    CNoiseRotation m_Rotation;
};
