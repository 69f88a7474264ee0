// Test-only materials of scene packs for the scene tests: a pack material
// takes its name, colours, alpha reference and two-sidedness, and marks its
// Alpha slot present when the record has an Alpha map (so its meshes are
// transparent); binding to the tuning tree drives the colour record's power
// through one parameter, "Power".
#include "Engine/Effects/Material.h"
#include "Engine/Scene/SceneConvert.h"
#include "Engine/Utils/TuningControl.h"

#include "Storage/Scene.pb.h"

Material::Material(const ScenePack::Material& record, const TextureImageMap&, Scene*) : Material()
{
    m_Name = record.name();
    ToColorValue(m_Material.Diffuse, record.diffuse());
    ToColorValue(m_Material.Ambient, record.ambient());
    ToColorValue(m_Material.Specular, record.specular());
    ToColorValue(m_Material.Emissive, record.emissive());
    m_Material.Power = record.power();
    m_TwoSided = record.twosided();
    m_AlphaRef = record.alpharef();
    for (const ScenePack::TextureMap& map : record.texturemap())
    {
        if (map.typename_() == "Alpha")
            SetMapPresent(MS_Alpha, true);
    }
}

void Material::BindTuning(TuningControl* tuning, const std::string& prefix)
{
    D3DMATERIAL9* colours = &m_Material;
    tuning->GetValue(prefix + "Power", colours->Power);
    tuning->AddChangeHandler(prefix + "Power", [colours](float power) { colours->Power = power; });
}
