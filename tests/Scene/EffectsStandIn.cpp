// Stand-in definitions of what the engine libraries declare but do not define
// yet: the material members that scenes, meshes and objects call, and the
// mesh's tangent and bone hooks. Only those: every scene, object and mesh
// class the tests use is the library's own.
//
// A material here keeps its colours, flags and map slots, selects no effect
// and draws one fixed-function pass. Meshes get no tangents and skinning
// stays off.
#include "EffectsStandIn.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/SceneConvert.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/TuningControl.h"

#include "Storage/Scene.pb.h"

namespace
{
int g_LiveMaterials = 0;
bool g_HaveAmbientEffect = false;
} // namespace

int EffectsStandIn::LiveMaterials()
{
    return g_LiveMaterials;
}

void EffectsStandIn::SetMaterialsHaveAmbientEffect(bool has)
{
    g_HaveAmbientEffect = has;
}

// --- MaterialEffect: the slot table only ----------------------------------------

MaterialEffect::MaterialEffect(Material* owner) : m_Owner(owner), m_LightMap(std::make_shared<LightMap>())
{
    SetMapSlots();
    // The light map is the one map a mesh touches (its texture channel).
    m_Slots[MS_Light].map = m_LightMap.get();
}

MaterialEffect::~MaterialEffect() {}

void MaterialEffect::SetMapSlots()
{
    static const char* const kNames[MS_Count] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha",
                                                 "Light", "Diffuse", "EnvironmentAlpha", "Projection", "Specular"};
    m_Slots.resize(MS_Count);
    for (unsigned i = 0; i < MS_Count; ++i)
        m_Slots[i].name = kNames[i];
}

bool MaterialEffect::IsMapPresent(unsigned slot) const
{
    return slot < m_Slots.size() && m_Slots[slot].present;
}

void MaterialEffect::SetMapPresent(unsigned slot, bool present)
{
    if (slot < m_Slots.size())
        m_Slots[slot].present = present;
}

Map* MaterialEffect::GetMap(unsigned slot) const
{
    return slot < m_Slots.size() ? m_Slots[slot].map : nullptr;
}

// --- Material: colours, flags and one fixed-function pass -------------------------

Material::Material() : m_Effect(this)
{
    ++g_LiveMaterials;
    m_Material = {};
    m_Material.Diffuse = {1, 1, 1, 1};
    m_Material.Ambient = {1, 1, 1, 1};
}

// A pack material takes its name, colours, alpha reference and two-sidedness,
// and an Alpha map record marks its Alpha slot present (so that its meshes are
// transparent).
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

Material::Material(const Material& source, const std::string& name) : Material()
{
    m_Material = source.m_Material;
    m_Name = name;
    m_TwoSided = source.m_TwoSided;
    m_AlphaRef = source.m_AlphaRef;
    for (unsigned slot = 0; slot < MS_Count; ++slot)
        SetMapPresent(slot, source.IsMapPresent(slot));
}

Material::~Material()
{
    --g_LiveMaterials;
}

void Material::SetName(const std::string& name)
{
    if (&name != &m_Name)
        m_Name = name;
}

bool Material::IsMapPresent(unsigned slot) const
{
    return m_Effect.IsMapPresent(slot);
}

void Material::SetMapPresent(unsigned slot, bool present)
{
    m_Effect.SetMapPresent(slot, present);
}

Map* Material::GetMap(unsigned slot) const
{
    return m_Effect.GetMap(slot);
}

bool Material::HasAlpha() const
{
    return IsMapPresent(MS_Alpha) || IsMapPresent(MS_DiffuseAlpha);
}

void Material::SetEffectNameTemplate(const std::string& pattern)
{
    m_Effect.SetEffectNameTemplate(pattern);
    m_Dirty = true;
}

std::string Material::GetEffectNameTemplate() const
{
    return m_Effect.GetEffectNameTemplate();
}

void Material::UpdateEffect()
{
    m_Dirty = false;
}

int Material::GetPassCount()
{
    return 1;
}

Technique* Material::GetTechnique()
{
    return nullptr;
}

Technique* Material::GetAmbientTechnique()
{
    static Technique ambient;
    return g_HaveAmbientEffect ? &ambient : nullptr;
}

bool Material::NeedsTangents() const
{
    return false;
}

HRESULT Material::BeginPass(IDirect3DDevice9* device, int pass)
{
    if (pass != 0 || !device)
        return E_FAIL;
    device->SetMaterial(&m_Material);
    CDeviceManager* states = CDeviceManager::Instance();
    states->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(m_AlphaRef));
    states->SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    return S_OK;
}

// The tuning tree drives the colour record's power through one value, "Power".
void Material::BindTuning(TuningControl* tuning, const std::string& prefix)
{
    D3DMATERIAL9* colours = &m_Material;
    tuning->GetValue(prefix + "Power", colours->Power);
    tuning->AddChangeHandler(prefix + "Power", [colours](float power) { colours->Power = power; });
}

void Material::OnEffectUpdate(const EffectWeakPtr&) {}

// --- Mesh hooks of the tangent builder and the skinning ------------------------------

void Mesh::PrepareTangents() {}
void Mesh::BindBones() {}

UINT Mesh::UploadBoneMatrices(IDirect3DDevice9*, UINT stream)
{
    return stream;
}
