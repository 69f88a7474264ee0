// The flames: indoor candle flames whose texture animation flickers by noise,
// and outdoor flames at a fixed rate, each with its own material so that each
// runs from its own random start. Both are drawn additively.
#include "ThornwickApp.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/PerlinNoise.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

// --- Flicker ---------------------------------------------------------------------------------

NoiseParameter::NoiseParameter()
    : phase(0), clock(1.0f, 0.0, GetGlobalTimer()), frequency(1.0f), strength(1.0f), seed(0), median(0)
{
}

// All flames share these three names, and each record adds its own handlers, so one change reaches
// every bound flame. The handlers keep the record's address, so it must not move or die before
// them.
void NoiseParameter::BindTuning(TuningControl& tuning)
{
    tuning.GetValue("Flames.Frequency", frequency);
    tuning.GetValue("Flames.Strength", strength);
    tuning.GetValue("Flames.Median", median);
    tuning.AddChangeHandler("Flames.Frequency", [this](float value) { SetFrequency(value); });
    tuning.AddChangeHandler("Flames.Strength", [this](float value) { SetStrength(value); });
    tuning.AddChangeHandler("Flames.Median", [this](float value) { SetMedian(value); });
}

void NoiseParameter::Update()
{
    // The phase adds up frame times and is multiplied by the frequency afterwards, so a new
    // frequency also shifts the place in the noise.
    phase += static_cast<float>(clock.GetFrameTime());
    // With strength 15 and median 30, a noise value of 0.2 gives 33 and one of -0.5 gives 22.5.
    const float value = PerlinNoise(phase * frequency, seed, 0.0f) * strength + median;
    // A flame without a map has no target, and calling an empty std::function would throw.
    if (target)
        target(value);
}

// --- Set-up ----------------------------------------------------------------------------------

namespace
{
// The first mesh's material, or null.
Material* FirstMaterial(GeomObject* object)
{
    // The count is tested first so that mesh 0 is only asked for when there is one.
    if (object->GetNumMeshes() == 0 || !object->GetMesh(0))
        return nullptr;
    return object->GetMesh(0)->GetMaterial();
}
} // namespace

void CThornwickApp::InitCandleFlames()
{
    if (!m_pMainScene)
        return;
    float seed = 0;
    for (Scene::RegexObjectIterator it(m_pMainScene->GetObjects(), "bb_candle_flame.*",
                                       Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it)
    {
        GeomObject* flame = it.GetGeomObject();
        flame->SetSrcAlphaBlend();
        flame->SetAdditiveDestBlend();
        Material* material = FirstMaterial(flame);
        if (material)
        {
            material->SetMapFrameRate(0, MapSlotDiffuseAlpha);
            D3DMATERIAL9& colours = material->GetD3DMaterial();
            // Edited in place through the reference, so every flame sharing this material gets the
            // full white emission.
            colours.Emissive = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
        }

        m_FlameNoise.emplace_back();
        NoiseParameter& noise = m_FlameNoise.back();
        // Set before BindTuning, which passes these values on as the defaults for missing tuning
        // entries.
        noise.frequency = 0.1f;
        noise.strength = 15.0f;
        noise.median = 30.0f;
        // The seed grows by at least 10 per flame, for example 40 and then 65, so that no two
        // flames follow the same noise.
        seed += RandomFloat(10.0f, 100.0f);
        noise.seed = seed;
        noise.BindTuning(m_TuningControl);
        // Shared materials change one map several times a frame: the last
        // flame of the list wins.
        Map* map = material ? material->GetMap(MapSlotDiffuseAlpha) : nullptr;
        // The target holds a bare map pointer, so the map must outlive the noise record.
        if (map)
            noise.target = [map](float rate) { map->ChangeFrameRate(rate); };
    }
}

void CThornwickApp::InitFlameAnimation()
{
    if (!m_pUnitsScene)
        return;
    for (Scene::RegexObjectIterator it(m_pUnitsScene->GetObjects(), "bb_Flame.*",
                                       Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it)
    {
        GeomObject* flame = it.GetGeomObject();
        flame->SetSrcAlphaBlend();
        flame->SetAdditiveDestBlend();
        Material* source = FirstMaterial(flame);
        // A flame without a material keeps its additive blending but gets no animation. Past this
        // test mesh 0 is known to exist, which the SetMaterial call on it relies on.
        if (!source)
            continue;
        // Owned by the units scene, which lives until the process ends.
        Material* own = new Material(*source, flame->GetName() + "_material");
        // The name is built from the flame's own name, so flames with different names get separate
        // entries in the scene.
        m_pUnitsScene->SetMaterial(own->GetName(), own);
        flame->GetMesh(0)->SetMaterial(own);
        Map* map = own->GetMap(MapSlotDiffuseAlpha);
        if (!map)
            continue;
        map->SetFrameRate(*m_TuningControl.GetValue("Flame.FPS", 20.0f));
        // Each flame registers its own handler, and each call draws a new delay, so a change of
        // rate does not bring the flames into step.
        m_TuningControl.AddChangeHandler("Flame.FPS", [map](float rate) {
            map->ChangeFrameRate(rate);
            map->SetStartDelay(RandomFloat(-10.0f, 10.0f));
        });
    }
}
