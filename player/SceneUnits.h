// The walking people of the units scene: their controller, its frame step,
// and each person drawn on its own with the nearest lights.
#pragma once
#include <d3d9.h>
#include <d3dx9.h>

#include <utility>
#include <vector>

class GeomObject;
class Light;
class Scene;
class TuningControl;
class UnitController;

// Of the lights, switches on the nearest eight whose range reaches the
// position (a light exactly at its range reaches it) and every other off.
void EnableNearestLights(const std::vector<Light*>& lights, const D3DXVECTOR3& position);

class SceneUnits
{
public:
    // The controller over the units scene with "Units.lua" and
    // "UnitSurface.bin"; it lives until the process ends.
    void CreateController(Scene* unitsScene, TuningControl& tuning);
    // Null before CreateController.
    UnitController* GetController() const { return m_pController; }
    // Deletes the controller with its scripts ahead of the process's end.
    void DeleteController();

    // The controller's frame step.
    void Update();
    // false: hides every unit's mesh, noting whether it was visible; true:
    // gives the noted meshes their visibility back.
    void HideMeshes(bool restore);
    const std::vector<std::pair<GeomObject*, bool>>& GetSavedVisibility() const { return m_SavedVisibility; }
    // Each unit's first mesh, lit by the lights of the scene nearest to it.
    void DrawWithNearestLights(Scene* unitsScene, IDirect3DDevice9* device);

private:
    UnitController* m_pController = nullptr;
    std::vector<std::pair<GeomObject*, bool>> m_SavedVisibility;
};
