// Test-only definitions of the material and effect operations that meshes
// and scenes call. Materials hold their map slots' present flags and a light
// map (the one map a mesh touches), select no effect and draw one fixed-
// function pass; the effect library keeps only its observer list.
#include "SceneSeam.h"

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/MainStorage.h"

#include <regex>

namespace
{
int g_LiveMaterials = 0;
}

int SceneSeam::LiveMaterials()
{
    return g_LiveMaterials;
}

// --- effect library stand-in: the observer registry only --------------------

// The effect Lua state is not part of these tests.
class CEffectLuaState
{
};

EffectFileEntry::~EffectFileEntry() {}

EffectManager::EffectManager(Storage::IStorage* storage) : m_Storage(storage) {}
EffectManager::~EffectManager() {}

EffectManager* EffectManager::Instance(Storage::IStorage* storage)
{
    // Lives to the end of the program, as the real library does.
    static EffectManager* instance = new EffectManager(storage);
    return instance;
}

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    m_Observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    for (auto it = m_Observers.begin(); it != m_Observers.end(); ++it)
    {
        if (*it == observer)
        {
            m_Observers.erase(it);
            return;
        }
    }
}

void EffectUpdateManager::NotifyObservers(const EffectWeakPtr& effect)
{
    const std::vector<EffectUpdateObserver*> observers = m_Observers;
    for (EffectUpdateObserver* observer : observers)
        observer->OnEffectUpdate(effect);
}

EffectUpdateObserver::EffectUpdateObserver()
{
    EffectManager::Instance(Storage::GetMainStorage())->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    EffectManager::Instance(Storage::GetMainStorage())->RemoveObserver(this);
}

Effect::Effect() {}
Effect::~Effect() {}
Technique::~Technique() {}
EffectPass::~EffectPass() {}

// --- MaterialEffect: slot table only ----------------------------------------

MaterialEffect::MaterialEffect(Material* owner) : m_Owner(owner), m_LightMap(std::make_shared<LightMap>())
{
    SetMapSlots();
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

// --- Material: colours, flags and one fixed-function pass -------------------

Material::Material() : m_Effect(this)
{
    ++g_LiveMaterials;
    m_Material = {};
    m_Material.Diffuse = {1, 1, 1, 1};
    m_Material.Ambient = {1, 1, 1, 1};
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

void Material::OnEffectUpdate(const EffectWeakPtr&) {}
