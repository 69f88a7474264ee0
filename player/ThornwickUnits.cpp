// The walking people in the product scene: how many the scripts create for
// the graphics quality, the unit controller's set-up and frame step, and
// each person drawn on its own with the nearest lights of the units scene.
#include "ThornwickApp.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Units/Unit.h"
#include "Engine/Units/UnitController.h"
#include "Engine/Units/UnitManager.h"
#include "Engine/Utils/SettingsTree.h"
#include "Engine/Utils/TuningControl.h"

#include <algorithm>
#include <cmath>

namespace
{
TuningControl::CValue* KeptTuningValue(TuningControl& tuning, const std::string& name)
{
    TuningControl::CValue* value = tuning.GetValueEntry(name, 0);
    value->m_Accessed = true;
    return value;
}

// The units the drawing steps run over: none without a manager.
const std::vector<CUnit*>* UnitsOf(UnitController* controller)
{
    UnitManager* manager = controller ? controller->GetManager() : nullptr;
    return manager ? &manager->GetUnits() : nullptr;
}
} // namespace

void CThornwickApp::InitUnits()
{
    // Every per-quality count stays in the tree and the saved tuning file.
    for (int i = 1; i <= 5; ++i)
        KeptTuningValue(m_TuningControl, "Units.People.NumPeople_" + std::to_string(i));
    for (int i = 1; i <= 5; ++i)
        KeptTuningValue(m_TuningControl, "Units.Skaters.NumSkaters_" + std::to_string(i));

    const CSettingsValue& quality = m_Settings.Get("GraphicsQuality");
    const int q = quality.GetType() == CSettingsValue::Int ? quality.GetInt() : 0;
    if (q >= 0 && q <= 4)
    {
        const std::string number = std::to_string(q + 1);
        KeptTuningValue(m_TuningControl, "Units.People.NumPeople")->m_Current =
            KeptTuningValue(m_TuningControl, "Units.People.NumPeople_" + number)->m_Current;
        KeptTuningValue(m_TuningControl, "Units.Skaters.NumSkaters")->m_Current =
            KeptTuningValue(m_TuningControl, "Units.Skaters.NumSkaters_" + number)->m_Current;
    }

    m_pUnitController = new UnitController;
    m_pUnitController->Init(m_pUnitsScene, &m_TuningControl, "Units.lua", "UnitSurface.bin");

    if (GeomObject* walk = m_pUnitsScene ? m_pUnitsScene->GetGeomObject("Unit_walk01") : nullptr)
        walk->SetVisible(false, true);
}

void CThornwickApp::UpdateUnits()
{
    if (m_pUnitController)
        m_pUnitController->Update();
}

void CThornwickApp::HideUnitMeshes(bool restore)
{
    if (restore)
    {
        for (const std::pair<GeomObject*, bool>& saved : m_SavedUnitVisibility)
            saved.first->SetVisible(saved.second, true);
        return;
    }
    m_SavedUnitVisibility.clear();
    const std::vector<CUnit*>* units = UnitsOf(m_pUnitController);
    if (!units)
        return;
    for (CUnit* unit : *units)
    {
        GeomObject* mesh = unit->GetMesh();
        if (!mesh)
            continue;
        m_SavedUnitVisibility.push_back(std::make_pair(mesh, mesh->IsVisible()));
        mesh->SetVisible(false, true);
    }
}

void EnableNearestLights(const std::vector<Light*>& lights, const D3DXVECTOR3& position)
{
    struct Candidate
    {
        Light* light;
        float distance;
    };
    std::vector<Candidate> candidates;
    for (Light* light : lights)
    {
        const D3DXVECTOR3 d = *light->GetWorldPosition() - position;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (distance <= light->GetDescription().Range)
            candidates.push_back(Candidate{light, distance});
        light->Disable();
    }
    // Only the eight device light slots matter.
    if (candidates.size() > 8)
    {
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        candidates.resize(8);
    }
    for (const Candidate& candidate : candidates)
        candidate.light->Enable();
}

void CThornwickApp::DrawUnitsWithNearestLights()
{
    CLightManager* lights = m_pUnitsScene ? m_pUnitsScene->GetLightManager() : nullptr;
    const std::vector<CUnit*>* units = UnitsOf(m_pUnitController);
    if (!lights || !units)
        return;
    for (CUnit* unit : *units)
    {
        EnableNearestLights(lights->GetLights(), unit->GetPosition());
        lights->Apply();
        GeomObject* mesh = unit->GetMesh();
        if (mesh && mesh->GetNumMeshes() > 0)
            mesh->RenderMesh(Device().GetDevice(), 0);
    }
}
