// Lighting bound to tuning values: the ambient colour of chosen objects and of
// the walking people, the colour, range and attenuation of the outdoor lights
// by name group, and the flicker of the room's light "Omni01" set up.
#include "ThornwickApp.h"

#include "ObjectMatching.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/RegularExpression.h"
#include "Engine/Utils/TuningControl.h"

// --- Set-up steps -----------------------------------------------------------------------------

namespace
{
// Ties one object's ambient colour to three tuning values. The handler keeps the bare pointer, so
// the object must not be null and must outlive the handler.
void BindAmbientColor(TuningControl& tuning, const char* r, const char* g, const char* b, GeomObject* object)
{
    tuning.AddChangeHandler(r, g, b, [object](float red, float green, float blue) {
        object->SetAmbientColor(FogColor(red, green, blue));
    });
}
} // namespace

// Objects named in the list file share the "Ambient" values across all the scenes passed in, while
// the units have their own "AmbientUnit" set. An object listed twice merely gets two handlers that
// set the same colour.
void CThornwickApp::InitAmbientControl(std::vector<Scene*>& scenes)
{
    for (Scene* scene : scenes)
    {
        std::list<GeomObject*> objects;
        for (GeomObject* object : FindObjectsByListFile(objects, "custom_ambient_objects.txt", scene))
            BindAmbientColor(m_TuningControl, "Ambient.r", "Ambient.g", "Ambient.b", object);
    }
    // Only the units part needs this scene; the list-file objects are already bound by now.
    if (!m_pUnitsScene)
        return;
    for (Scene::RegexObjectIterator it(m_pUnitsScene->GetObjects(), "Unit.*",
                                       Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it)
        BindAmbientColor(m_TuningControl, "AmbientUnit.r", "AmbientUnit.g", "AmbientUnit.b", it.GetGeomObject());
}

// Looks only in the main scene. A missing light is logged and leaves the flicker unattached, and
// loading goes on.
void CThornwickApp::InitLightNoise()
{
    Light* light = m_pMainScene ? m_pMainScene->GetLight("Omni01") : nullptr;
    if (!light)
    {
        LogPrintf(g_Log, "Error: Can't find light source Omni01\n");
        return;
    }
    m_LightNoise.Attach(*light, m_TuningControl);
}

void CThornwickApp::InitLights()
{
    if (!m_pUnitsScene)
        return;
    // The group is the name without its final number: "Lamp_03" gives "Lamp" and the prefix
    // "Light.Lamp.", and "Street_Lamp_03" gives "Street_Lamp". Lights that don't match are logged
    // and share the bare prefix "Light.".
    const CRegularExpression groupName("(\\w+)_\\d+");
    for (Light* light : m_pUnitsScene->GetLights())
    {
        if (!light)
            continue;
        std::string prefix = "Light.";
        std::vector<std::string> match;
        const std::string& name = light->GetName();
        if (groupName.Matches(name, match))
            prefix += match[1] + ".";
        else
            LogPrintf(g_Log, "Failed to match light source name: %s\n", name.c_str());

        // Called for its side effect: a missing value is created with this default before the
        // handler is bound to it.
        m_TuningControl.GetValue(prefix + "Range", 10000.0f);
        // Each light gets its own handler on the group's shared values, so one change reaches the
        // whole group.
        m_TuningControl.AddChangeHandler(prefix + "Range", prefix + "AttenConst", prefix + "AttenLinear",
                                         prefix + "AttenQuad",
                                         [light](float range, float constant, float linear, float quadratic) {
                                             light->SetAttenuation(constant, linear, quadratic);
                                             light->SetRange(range);
                                         });
        // The light's own colour is the default. In a group, the first light to create the values
        // decides them, and later lights find them already there.
        const D3DCOLORVALUE diffuse = light->GetDescription().Diffuse;
        m_TuningControl.GetValue(prefix + "Color.R", diffuse.r);
        m_TuningControl.GetValue(prefix + "Color.G", diffuse.g);
        m_TuningControl.GetValue(prefix + "Color.B", diffuse.b);
        m_TuningControl.AddChangeHandler(prefix + "Color.R", prefix + "Color.G", prefix + "Color.B",
                                         [light](float r, float g, float b) {
                                             light->SetDiffuse(r, g, b);
                                             // Specular follows diffuse, so a specular colour of
                                             // the light's own is replaced once the handler runs.
                                             light->SetSpecular(r, g, b);
                                         });
    }
}
