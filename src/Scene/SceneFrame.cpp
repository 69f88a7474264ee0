// One frame of a scene (tree update, camera, culling, occluders, lights and
// the sorted render queue) and the binding of its lights and materials to
// the tuning tree.
#include "Engine/Scene/Scene.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Occluder.h"
#include "Engine/Scene/Octree.h"
#include "Engine/Utils/RenderQueue.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
void SetCurrentCameras(Camera* camera)
{
    // The camera may be null when called from Update. The scene's destructor clears these four
    // pointers again if they still name its camera.
    SetBillboardCamera(camera);
    SetNoiseModifierCamera(camera);
    SetProjectionMapCamera(camera);
    SetEnvironmentMapCamera(camera);
}
} // namespace

void Scene::Render()
{
    // Without a camera the pointers keep what they had, whereas Update passes the null on.
    if (m_Camera != nullptr)
        SetCurrentCameras(m_Camera);
    // The tree is updated after the camera pointers are set, so objects see this frame's camera,
    // and before the camera is applied, so a camera hanging from a moving parent uses its new
    // place.
    m_Root->Update();
    if (m_Camera != nullptr)
        m_Camera->Apply(m_Device);
    // Cull clears the culled flags first and does nothing on an empty or
    // disabled tree.
    m_OctreeManager->Cull();
    m_OccluderManager->Update(m_Camera);
    m_LightManager->Apply();
    // The queue comes last, when this frame's culling, occluders and lights are settled.
    UpdateSorted(m_RenderQueue);
}

void Scene::Update()
{
    SetCurrentCameras(m_Camera);
    m_Root->Update();
    if (m_Camera != nullptr)
    {
        m_Camera->Apply(m_Device);
        // Culling needs the camera just applied, so it is skipped without one. Unlike Render, this
        // method does not touch the render queue.
        m_OctreeManager->Cull();
    }
    m_LightManager->Apply();
    m_OccluderManager->Update(m_Camera);
}

// --- Tuning ---------------------------------------------------------------------

void Scene::SetTuningControl(TuningControl* tuning, const std::string& prefix)
{
    // Rejoining puts the scene after the observers registered before it.
    EffectManager* effects = EffectManager::Instance(Storage::GetMainStorage());
    // Removing first also keeps the scene from being entered twice when the control is set again.
    effects->RemoveObserver(this);
    effects->AddObserver(this);
    // Kept for OnEffectUpdate. Null is allowed: both calls below then return at once.
    m_Tuning = tuning;
    ApplyTuningToLights(prefix, tuning);
    ApplyTuningToMaterials(prefix, tuning);
}

void Scene::ApplyTuningToLights(const std::string& prefix, TuningControl* tuning)
{
    if (tuning == nullptr)
        return;
    for (Light* light : m_Lights)
    {
        // With the prefix "Scene." a light named "Lamp 01" gets paths that begin with
        // "Scene.Lamp_01.".
        const std::string p = prefix + SanitizeName(light->GetName()) + ".";
        const D3DLIGHT9& description = light->GetDescription();
        // These calls pass the light's present values to the tree. Nothing is read back into the
        // light here; it changes only through the handlers below.
        tuning->GetValue(p + "AttenuationConst", description.Attenuation0);
        tuning->GetValue(p + "AttenuationLinear", description.Attenuation1);
        tuning->GetValue(p + "AttenuationQuadratic", description.Attenuation2);
        tuning->GetValue(p + "Range", light->GetShaderRange());
        tuning->GetValue(p + "Enable", 1.0f);
        tuning->GetValue(p + "Color.r", description.Diffuse.r);
        tuning->GetValue(p + "Color.g", description.Diffuse.g);
        tuning->GetValue(p + "Color.b", description.Diffuse.b);

        auto attenuation = [light](float c, float l, float q) { light->SetAttenuation(c, l, q); };
        auto range = [light](float value) { light->SetShaderRange(value); };
        auto smooth = [light](float value) { light->SetShaderAttenuationSmooth(value); };
        // The switch is a float: values above 0.5 enable the light, while 0.5 itself and anything
        // lower disable it.
        auto enable = [light](float value)
        {
            if (value > 0.5f)
                light->Enable();
            else
                light->Disable();
        };
        auto colour = [light](float r, float g, float b)
        {
            light->SetDiffuse(r, g, b);
            // Specular follows diffuse, so one colour in the tree drives both.
            light->SetSpecular(r, g, b);
        };
        // The tuning tree outlives the scene's lights: a handler of a
        // destroyed light does nothing.
        const CLifeToken& alive = light->GetLifeToken();
        // One handler serves all three paths because SetAttenuation takes the three factors
        // together.
        tuning->AddChangeHandler(p + "AttenuationConst", p + "AttenuationLinear", p + "AttenuationQuadratic",
                                 CTuningHandlers::Handler3(alive.WhileAlive(attenuation)));
        tuning->AddChangeHandler(p + "Range", CTuningHandlers::Handler1(alive.WhileAlive(range)));
        tuning->AddChangeHandler(p + "ShaderAttenuationSmooth", CTuningHandlers::Handler1(alive.WhileAlive(smooth)));
        tuning->AddChangeHandler(p + "Enable", CTuningHandlers::Handler1(alive.WhileAlive(enable)));
        tuning->AddChangeHandler(p + "Color.r", p + "Color.g", p + "Color.b",
                                 CTuningHandlers::Handler3(alive.WhileAlive(colour)));
    }
}

void Scene::ApplyTuningToMaterials(const std::string& prefix, TuningControl* tuning)
{
    if (tuning == nullptr)
        return;
    for (auto& entry : m_Materials)
    {
        Material* material = entry.second;
        // SetMaterial stores whatever pointer it is given, so an entry can be null.
        if (material == nullptr)
            continue;
        // A pending effect selection is settled first, so that the binding works on the effect the
        // material will use.
        if (material->IsDirty())
            material->UpdateEffect();
        // "Bump_rock_01" is bound under "Materials.Bump_rock_01."; the rename below then turns its
        // parameter X into "BumpMaterials.rock.X".
        material->BindTuning(tuning, prefix + "Materials." + SanitizeName(entry.first) + ".");
    }
    // Bump materials that share the word after "Bump_" share one set of values.
    tuning->RenameParameters(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::OnEffectUpdate(const EffectWeakPtr&)
{
    // The scene stays an observer even when its control was set to null, so this call can come
    // with nothing to tune.
    if (m_Tuning == nullptr)
        return;
    // Firing the handlers puts the tuned values through again, those of the lights included; only
    // then are the materials updated where dirty and bound anew.
    m_Tuning->FireAllHandlers();
    ApplyTuningToMaterials("Scene.", m_Tuning);
}
