// The units scene's people: the controller, its frame step and the drawing of
// each person with the lights nearest to it.
#include "SceneUnits.h"

#include <algorithm>
#include <cmath>

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Units/Unit.h"
#include "Engine/Units/UnitController.h"
#include "Engine/Units/UnitManager.h"

namespace
{
// The units the drawing steps run over: none without a manager.
const std::vector<CUnit*>* UnitsOf(UnitController* controller)
{
    // A missing controller and a missing manager both end as null, so callers need only one check.
    UnitManager* manager = controller ? controller->GetManager() : nullptr;
    return manager ? &manager->GetUnits() : nullptr;
}
} // namespace

void SceneUnits::CreateController(Scene* unitsScene, TuningControl& tuning)
{
    m_pController = new UnitController;
    m_pController->Init(unitsScene, &tuning, "Units.lua", "UnitSurface.bin");
}

void SceneUnits::DeleteController()
{
    // Deleting null does nothing, so this may run without a controller. Clearing the pointer turns
    // later updates, hides and draws into no-ops.
    delete m_pController;
    m_pController = nullptr;
}

void SceneUnits::Update()
{
    if (m_pController)
        m_pController->Update();
}

void SceneUnits::HideMeshes(bool restore)
{
    if (restore)
    {
        // Restoring works from the saved list alone and needs no controller, but the noted meshes
        // must still exist. The list is kept afterwards, so a second restore sets the same values
        // again.
        for (const std::pair<GeomObject*, bool>& saved : m_SavedVisibility)
            saved.first->SetVisible(saved.second, true);
        return;
    }
    // Cleared before the check for units, so that after a hide without units a restore touches
    // nothing from an earlier one.
    m_SavedVisibility.clear();
    const std::vector<CUnit*>* units = UnitsOf(m_pController);
    if (!units)
        return;
    for (CUnit* unit : *units)
    {
        GeomObject* mesh = unit->GetMesh();
        if (!mesh)
            continue;
        // The flag has to be read before the mesh is hidden. Two hides without a restore between
        // them would note the meshes as invisible.
        m_SavedVisibility.push_back(std::make_pair(mesh, mesh->IsVisible()));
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
        // The distance is measured in world space from the light to the given position, and it
        // serves both the range test and the sort.
        const D3DXVECTOR3 d = *light->GetWorldPosition() - position;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (distance <= light->GetDescription().Range)
            candidates.push_back(Candidate{light, distance});
        // Switches off the candidates too. The chosen ones come back on only after the whole list
        // has been passed, so nothing from the previous unit's choice stays lit.
        light->Disable();
    }
    // Only the eight device light slots matter.
    if (candidates.size() > 8)
    {
        // The sort is needed only when some must go: of eleven candidates the three farthest are
        // dropped.
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        candidates.resize(8);
    }
    for (const Candidate& candidate : candidates)
        candidate.light->Enable();
}

void SceneUnits::DrawWithNearestLights(Scene* unitsScene, IDirect3DDevice9* device)
{
    CLightManager* lights = unitsScene ? unitsScene->GetLightManager() : nullptr;
    const std::vector<CUnit*>* units = UnitsOf(m_pController);
    if (!lights || !units)
        return;
    for (CUnit* unit : *units)
    {
        // The choice of lights is shared state that changes for each unit, so it must be made and
        // applied before that unit's mesh is drawn.
        EnableNearestLights(lights->GetLights(), unit->GetPosition());
        lights->Apply();
        GeomObject* mesh = unit->GetMesh();
        if (mesh && mesh->GetNumMeshes() > 0)
            mesh->RenderMesh(device, 0);
    }
}
