// The product's scene look: the tuning values and scene objects that the
// frame's scene step uses every frame, taken once when the scene has loaded
// and fixed for the run (a later edit of these values shows at the next start).
#pragma once
#include <d3dx9.h>

class GeomObject;
class Object;
class Scene;
class TuningControl;

// The fog colour as the device takes it: each channel 0 at or below 0, 255
// at or above 1, else rounded.
D3DCOLOR FogColor(float r, float g, float b);

class SceneLook
{
public:
    struct Fog
    {
        D3DCOLOR color = 0;
        // A D3DFOGMODE value: 0 no fog, 3 linear.
        int mode = 0;
        float density = 0;
        float linearStart = 0;
        float linearEnd = 0;
    };

    // A clock hand and its pose before any turn; no hand when the scene has
    // no object of its name.
    struct ClockHand
    {
        Object* object = nullptr;
        D3DXMATRIX rest{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };

    // Reads the camera planes and the fog from the tuning tree (a missing
    // value is created with 0), finds the sky object in the skybox scene and
    // the clock hands with their rest poses in the main scene. Either scene
    // may be null. Reading again replaces everything read before.
    void Read(TuningControl& tuning, Scene* mainScene, Scene* skyboxScene);

    float GetNearPlane() const { return m_fNearPlane; }
    float GetFarPlane() const { return m_fFarPlane; }
    const Fog& GetFog() const { return m_Fog; }
    GeomObject* GetSkyboxObject() const { return m_pSkyboxObject; }
    const ClockHand& GetHourHand() const { return m_HourHand; }
    const ClockHand& GetMinuteHand() const { return m_MinuteHand; }

private:
    float m_fNearPlane = 0;
    float m_fFarPlane = 0;
    Fog m_Fog;
    GeomObject* m_pSkyboxObject = nullptr;
    ClockHand m_HourHand;
    ClockHand m_MinuteHand;
};
