// Reading the product's scene look once the scene has loaded.
#include "SceneLook.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
// The two comparisons take out both ends before the cast, so the product stays below 255 and the
// result fits one byte. Adding 0.5 makes the truncating cast round: 0.5 gives 127.5 + 0.5 = 128.
DWORD ColorChannel(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

SceneLook::ClockHand FindClockHand(Scene* scene, const char* name)
{
    SceneLook::ClockHand hand;
    // A null scene or a missing object leaves the hand's object null and its rest pose at the
    // identity matrix.
    hand.object = scene ? scene->GetObject(name) : nullptr;
    if (hand.object)
        hand.rest = hand.object->GetLocalMatrix();
    return hand;
}
} // namespace

D3DCOLOR FogColor(float r, float g, float b)
{
    // Alpha is fixed at 255, and each channel fills its own byte, so the parts cannot overlap: (1,
    // 0.5, 0) gives 0xFFFF8000.
    return 0xFF000000u | ColorChannel(r) << 16 | ColorChannel(g) << 8 | ColorChannel(b);
}

void SceneLook::Read(TuningControl& tuning, Scene* mainScene, Scene* skyboxScene)
{
    m_fNearPlane = *tuning.GetValue("ControlledCamera.NearPlane", 0.0f);
    m_fFarPlane = *tuning.GetValue("ControlledCamera.FarPlane", 0.0f);

    const float r = *tuning.GetValue("Fog.ColorR", 0.0f);
    const float g = *tuning.GetValue("Fog.ColorG", 0.0f);
    const float b = *tuning.GetValue("Fog.ColorB", 0.0f);
    m_Fog.color = FogColor(r, g, b);
    // The cast drops the fraction, so 3.0 becomes mode 3.
    m_Fog.mode = static_cast<int>(*tuning.GetValue("Fog.Mode", 0.0f));
    m_Fog.density = *tuning.GetValue("Fog.Density", 0.0f);
    m_Fog.linearStart = *tuning.GetValue("Fog.LinearStart", 0.0f);
    m_Fog.linearEnd = *tuning.GetValue("Fog.LinearEnd", 0.0f);

    m_pSkyboxObject = skyboxScene ? skyboxScene->GetGeomObject("Skybox01") : nullptr;
    m_HourHand = FindClockHand(mainScene, "Arrow_hour01");
    m_MinuteHand = FindClockHand(mainScene, "Arrow_min01");
}
