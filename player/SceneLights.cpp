// Lighting bound to tuning values: the ambient colour of chosen objects and of
// the walking people, the colour, range and attenuation of the outdoor lights
// by name group, and the flicker of the room's light "Omni01".
#include "ThornwickApp.h"

#include <regex>

#include "ObjectMatching.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/PerlinNoise.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

// --- Range flicker ------------------------------------------------------------------------

CNoiseLightShaderRangeModifier::CNoiseLightShaderRangeModifier()
    : m_bBaseTaken(false), m_fBaseRange(0), m_fStrength(0), m_fFrequency(0),
      m_fPhaseOffset(RandomFloat(-100.0f, 100.0f)), m_Clock(1.0f, 0.0, GetGlobalTimer())
{
}

void CNoiseLightShaderRangeModifier::SetNoise(float strength, float frequency)
{
    m_fStrength = strength;
    m_fFrequency = frequency;
}

void CNoiseLightShaderRangeModifier::Apply(Object& object)
{
    if (object.GetType() != Object::TypeLight)
        return;
    Light& light = static_cast<Light&>(object);
    if (!m_bBaseTaken)
    {
        m_fBaseRange = light.GetShaderRange();
        m_bBaseTaken = true;
    }
    const double t = m_Clock.GetTime();
    const float x = static_cast<float>(m_fFrequency * t + m_fPhaseOffset);
    const float n = PerlinNoise(x, m_fPhaseOffset * 100.0f, 0.0f);
    light.SetShaderRange(n * m_fStrength + m_fBaseRange);
}

// --- Set-up steps -----------------------------------------------------------------------------

namespace
{
void BindAmbientColor(TuningControl& tuning, const char* r, const char* g, const char* b, GeomObject* object)
{
    tuning.AddChangeHandler(r, g, b, [object](float red, float green, float blue) {
        object->SetAmbientColor(FogColor(red, green, blue));
    });
}
} // namespace

void CThornwickApp::InitAmbientControl(std::vector<Scene*>& scenes)
{
    for (Scene* scene : scenes)
    {
        std::list<GeomObject*> objects;
        for (GeomObject* object : FindObjectsByListFile(objects, "custom_ambient_objects.txt", scene))
            BindAmbientColor(m_TuningControl, "Ambient.r", "Ambient.g", "Ambient.b", object);
    }
    if (!m_pUnitsScene)
        return;
    for (Scene::RegexObjectIterator it(m_pUnitsScene->GetObjects(), "Unit.*",
                                       Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it)
        BindAmbientColor(m_TuningControl, "AmbientUnit.r", "AmbientUnit.g", "AmbientUnit.b", it.GetGeomObject());
}

void CThornwickApp::InitLightNoise()
{
    Light* light = m_pMainScene ? m_pMainScene->GetLight("Omni01") : nullptr;
    if (!light)
    {
        LogPrintf(g_Log, "Error: Can't find light source Omni01\n");
        return;
    }
    light->AddModifier(&m_LightPositionNoise);
    m_TuningControl.AddChangeHandler(
        "Light.NoisePosition.Strength.x", "Light.NoisePosition.Strength.y", "Light.NoisePosition.Strength.z",
        [this](float x, float y, float z) { m_LightPositionNoise.SetAmplitude(x, y, z); });
    m_TuningControl.AddChangeHandler(
        "Light.NoisePosition.Frequency.x", "Light.NoisePosition.Frequency.y", "Light.NoisePosition.Frequency.z",
        [this](float x, float y, float z) { m_LightPositionNoise.SetSpeed(x, y, z); });
    const float tx = RandomFloat(-100.0f, 100.0f);
    const float ty = RandomFloat(-100.0f, 100.0f);
    const float tz = RandomFloat(-100.0f, 100.0f);
    m_LightPositionNoise.SetTimeOffset(tx, ty, tz);

    light->AddModifier(&m_LightRangeNoise);
    m_TuningControl.AddChangeHandler("Light.NoiseRange.Strength", "Light.NoiseRange.Frequency",
                                     [this](float strength, float frequency) {
                                         m_LightRangeNoise.SetNoise(strength, frequency);
                                     });
    m_TuningControl.AddChangeHandler("Scene.Indoor_SSS.Omni01.Range",
                                     [this](float range) { m_LightRangeNoise.SetBaseRange(range); });
}

void CThornwickApp::InitLights()
{
    if (!m_pUnitsScene)
        return;
    const std::regex groupName("(\\w+)_\\d+", std::regex::ECMAScript);
    for (Light* light : m_pUnitsScene->GetLights())
    {
        if (!light)
            continue;
        std::string prefix = "Light.";
        std::smatch match;
        const std::string& name = light->GetName();
        if (std::regex_match(name, match, groupName))
            prefix += match[1].str() + ".";
        else
            LogPrintf(g_Log, "Failed to match light source name: %s\n", name.c_str());

        m_TuningControl.GetValue(prefix + "Range", 10000.0f);
        m_TuningControl.AddChangeHandler(prefix + "Range", prefix + "AttenConst", prefix + "AttenLinear",
                                         prefix + "AttenQuad",
                                         [light](float range, float constant, float linear, float quadratic) {
                                             light->SetAttenuation(constant, linear, quadratic);
                                             light->SetRange(range);
                                         });
        const D3DCOLORVALUE diffuse = light->GetDescription().Diffuse;
        m_TuningControl.GetValue(prefix + "Color.R", diffuse.r);
        m_TuningControl.GetValue(prefix + "Color.G", diffuse.g);
        m_TuningControl.GetValue(prefix + "Color.B", diffuse.b);
        m_TuningControl.AddChangeHandler(prefix + "Color.R", prefix + "Color.G", prefix + "Color.B",
                                         [light](float r, float g, float b) {
                                             light->SetDiffuse(r, g, b);
                                             light->SetSpecular(r, g, b);
                                         });
    }
}
