// Stand-in definitions of what the engine libraries declare but do not define
// yet: the effect and effect-library members that scenes, meshes, objects and
// materials call, and the mesh's tangent and bone hooks. Only those: every
// scene, object, mesh and material class the tests use is the library's own.
//
// The effect library here keeps only its observer list. Meshes get no
// tangents and skinning stays off.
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

// --- Effect library: the observer registry only -------------------------------

EffectFileEntry::~EffectFileEntry() {}

EffectManager::EffectManager(Storage::IStorage* storage) : m_Storage(storage) {}
EffectManager::~EffectManager() {}

EffectManager* EffectManager::Instance(Storage::IStorage* storage)
{
    // Never deleted: materials and scenes of static lifetime leave it at exit.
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
    // An observer may leave the list while it is told.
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

// --- Mesh hooks of the tangent builder and the skinning ------------------------------

void Mesh::PrepareTangents() {}
void Mesh::BindBones() {}

UINT Mesh::UploadBoneMatrices(IDirect3DDevice9*, UINT stream)
{
    return stream;
}
