// The walking people in the product scene: how many the scripts create for
// the graphics quality, the unit controller's set-up and frame step, and
// each person drawn on its own with the nearest lights of the units scene.
#include "ThornwickApp.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/SettingsTree.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
TuningControl::CValue* KeptTuningValue(TuningControl& tuning, const std::string& name)
{
    TuningControl::CValue* value = tuning.GetValueEntry(name, 0);
    value->m_Accessed = true;
    return value;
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

    m_Units.CreateController(m_pUnitsScene, m_TuningControl);

    if (GeomObject* walk = m_pUnitsScene ? m_pUnitsScene->GetGeomObject("Unit_walk01") : nullptr)
        walk->SetVisible(false, true);
}

void CThornwickApp::UpdateUnits()
{
    m_Units.Update();
}

void CThornwickApp::HideUnitMeshes(bool restore)
{
    m_Units.HideMeshes(restore);
}

void CThornwickApp::DrawUnitsWithNearestLights()
{
    m_Units.DrawWithNearestLights(m_pUnitsScene, Device().GetDevice());
}
