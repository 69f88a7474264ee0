// Scene: construction and destruction, the registry of named objects and its
// lookups, materials, textures, name hooks, lights and the octree and
// occluder forwarding.
#include "Engine/Scene/Scene.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Utils/Log.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Occluder.h"
#include "Engine/Scene/Octree.h"
#include "Engine/Utils/RenderQueue.h"

#include "Storage/Scene.pb.h"

#include <algorithm>

namespace
{
// What the effects layer's messages call the object being drawn.
std::string ObjectBeingDrawnName()
{
    // There may be no object being drawn when a message is made; the name is then an empty string.
    const GeomObject* object = GetObjectBeingDrawn();
    return object ? object->GetName() : std::string();
}

// Patterns come from callers and data; a malformed one is logged and matches nothing.
CNamePattern ScenePattern(const std::string& pattern)
{
    CNamePattern compiled(pattern);
    if (!compiled.IsValid())
        LogPrintf(g_Log, "Error: bad name pattern \"%s\"\n", CNamePattern::Shown(pattern).c_str());
    // An invalid pattern is returned all the same, so callers need no separate error path: the
    // object iterator tests IsValid, the others simply call Matches.
    return compiled;
}
} // namespace

// --- Construction -------------------------------------------------------------

size_t Scene::TNameHash::operator()(const std::string& name) const
{
    // 32-bit FNV-1a: start at the offset basis, xor in a byte, then multiply by the prime,
    // wrapping at 32 bits. The empty name hashes to the basis itself, and "a" gives 0xe40c292c.
    uint32_t hash = 0x811c9dc5u;
    // The bytes are taken as unsigned: a sign-extended byte above 127 would flip the upper 24 bits
    // of the hash as well.
    for (unsigned char c : name)
    {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

Scene::Scene(IDirect3DDevice9* device)
    : m_Root(new GeomObject("SceneRoot")),
      m_Device(device),
      m_LightManager(new CLightManager),
      m_OccluderManager(new COccluderManager),
      m_OctreeManager(nullptr)
{
    // Made in the body because it is handed the scene itself, whose other members are set up by
    // then.
    m_OctreeManager = new COctreeManager(this);
    // The provider is a plain function that holds no scene, so a second scene merely installs the
    // same one again and the destructor need not withdraw it.
    SetDrawnObjectNameProvider(ObjectBeingDrawnName);
}

Scene::~Scene()
{
    // The program-wide camera pointers that the frame set must not outlive
    // the camera.
    if (m_Camera != nullptr)
    {
        // Each pointer is cleared only while it still names this scene's camera: another scene may
        // have put its own there since.
        if (GetBillboardCamera() == m_Camera)
            SetBillboardCamera(nullptr);
        if (GetNoiseModifierCamera() == m_Camera)
            SetNoiseModifierCamera(nullptr);
        if (GetProjectionMapCamera() == m_Camera)
            SetProjectionMapCamera(nullptr);
        if (GetEnvironmentMapCamera() == m_Camera)
            SetEnvironmentMapCamera(nullptr);
    }
    // Load deletes the pack it has built, so what is left here was parsed by ParseSceneFile and
    // not loaded afterwards.
    for (auto& entry : m_ParsedPacks)
        delete entry.second;
    m_ParsedPacks.clear();
    // The octree's records point at objects: drop them first.
    delete m_OctreeManager;
    m_OctreeManager = nullptr;
    // The registry owns its objects. One taken out with RemoveObject is no longer in the map and
    // is not freed here.
    for (auto& entry : m_Objects)
        delete entry.second;
    m_Objects.clear();
    // Loaded objects whose name was already taken are in no map, so they need their own pass.
    for (Object* object : m_UnregisteredObjects)
        delete object;
    m_UnregisteredObjects.clear();
    m_RenderQueue.clear();
    // Materials go after the objects, whose meshes hold plain pointers to them.
    for (auto& entry : m_Materials)
        delete entry.second;
    m_Materials.clear();
    for (Material* material : m_ReplacedMaterials)
        delete material;
    m_ReplacedMaterials.clear();
    for (auto& entry : m_Textures)
    {
        // Each slot holds one reference, taken over in AddTexture.
        if (entry.second != nullptr)
            entry.second->Release();
    }
    m_Textures.clear();
    // A manager passed to SetLightManager belongs to its caller and is left alone.
    if (m_OwnsLightManager)
        delete m_LightManager;
    m_LightManager = nullptr;
    // The constructor does not enter the root in the registry, so the loop over the objects has
    // not freed it.
    delete m_Root;
    delete m_OccluderManager;
}

// --- Registry -----------------------------------------------------------------

void Scene::AddObject(Object* object)
{
    if (object == nullptr)
        return;
    const std::string& name = object->GetName();
    // The first holder keeps the name. A refused object is neither linked nor freed here and stays
    // with the caller; BuildPack looks the name up afterwards to notice this and keeps the object
    // in m_UnregisteredObjects.
    if (m_Objects.count(name) != 0)
    {
        LogPrintf(g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return;
    }
    m_Objects.insert(ObjectMap::value_type(name, object));
    // A duplicate kept from a load, registered once its name is free, is
    // owned through the registry from now on: it must not be freed twice.
    if (!m_UnregisteredObjects.empty())
        m_UnregisteredObjects.erase(std::remove(m_UnregisteredObjects.begin(), m_UnregisteredObjects.end(), object),
                                    m_UnregisteredObjects.end());

    // A name shorter than the prefix just compares unequal. The two prefixes cannot be confused:
    // for "bb2_tree" the first test compares "bb2" with "bb_" and fails, and the second one
    // matches.
    if (name.compare(0, 3, "bb_") == 0)
        object->SetBillboard(true);
    else if (name.compare(0, 4, "bb2_") == 0)
    {
        object->SetBillboard(true);
        object->SetBillboardAroundZ(false);
    }
    // BuildPack links an object to its parent before it registers it, so only objects still
    // without a parent go under the root.
    if (object->GetParent() == nullptr)
        m_Root->AddChild(object);

    const int type = object->GetType();
    if (type == Object::TypeGeomObject)
    {
        GeomObject* geom = static_cast<GeomObject*>(object);
        // Without meshes there is nothing to queue, and the occluder branch below needs mesh 0 for
        // its box.
        if (geom->GetNumMeshes() > 0)
        {
            AppendItems(m_RenderQueue, geom);
            for (unsigned i = 0; i < geom->GetNumMeshes(); ++i)
                geom->GetMesh(i)->SetOccluderManager(m_OccluderManager);
            // The word may stand anywhere in the name but its case counts: "DoorOccluder01"
            // becomes an occluder, "door_occluder" does not.
            if (name.find("Occluder") != std::string::npos)
            {
                // The rectangle is the first mesh's box in object space.
                D3DXMATRIX identity;
                D3DXMatrixIdentity(&identity);
                D3DXVECTOR3 boxMin, boxMax;
                geom->GetMesh(0)->GetBoundingBoxMin(&boxMin, identity);
                geom->GetMesh(0)->GetBoundingBoxMax(&boxMax, identity);
                m_OccluderManager->AddOccluder(geom, boxMin, boxMax);
                // The occluder's own geometry is hidden and is itself exempt from being occluded;
                // it serves only through the box just registered.
                geom->SetVisible(false, false);
                geom->SetOccludable(false);
            }
        }
    }
    else if (type == Object::TypeLight)
    {
        Light* light = static_cast<Light*>(object);
        light->SetDevice(m_Device);
        light->Enable();
        m_LightManager->AddLight(light, true);
        // This list is kept beside the manager's so that SetLightManager can hand the same lights
        // to another manager and the switches for all lights can reach them.
        m_Lights.push_back(light);
    }
}

void Scene::RemoveObject(Object* object)
{
    if (object == nullptr)
        return;
    // The search goes by pointer, not by name: a refused duplicate must not take out the object
    // that really holds the name.
    for (ObjectMap::iterator it = m_Objects.begin(); it != m_Objects.end(); ++it)
    {
        if (it->second == object)
        {
            m_Objects.erase(it);
            // The erased iterator must not be advanced, and a second entry is not looked for.
            break;
        }
    }
    // Only geometry has items in the render queue. The object is not deleted, so from here on the
    // registry no longer frees it.
    if (object->GetType() == Object::TypeGeomObject)
        RemoveItems(m_RenderQueue, static_cast<GeomObject*>(object));
}

Object* Scene::GetObject(const std::string& name, int type)
{
    // TypeObject stands for any type, so the name alone decides.
    if (type == Object::TypeObject)
    {
        const ObjectMap::const_iterator found = m_Objects.find(name);
        return found == m_Objects.end() ? nullptr : found->second;
    }
    // From the entry of that name on, the first object of the type.
    ObjectMap::const_iterator it = m_Objects.find(name);
    if (it == m_Objects.end())
        return nullptr;
    // The walk follows the map's order, so when the named entry has another type, the object
    // returned carries a different name. An unknown name has already given null above.
    for (; it != m_Objects.end(); ++it)
    {
        if (it->second != nullptr && it->second->GetType() == type)
            return it->second;
    }
    return nullptr;
}

GeomObject* Scene::GetGeomObject(const std::string& name)
{
    // The static cast rests on GetObject, which for a specific type returns either null or an
    // object whose GetType equals it. GetLight and GetCamera rely on the same.
    return static_cast<GeomObject*>(GetObject(name, Object::TypeGeomObject));
}

Light* Scene::GetLight(const std::string& name)
{
    return static_cast<Light*>(GetObject(name, Object::TypeLight));
}

Camera* Scene::GetCamera(const std::string& name)
{
    return static_cast<Camera*>(GetObject(name, Object::TypeCamera));
}

Scene::RegexObjectIterator::RegexObjectIterator(ObjectMap& objects, const std::string& expression, EKind kind)
    : m_Current(objects.begin()), m_End(objects.end()), m_Expression(ScenePattern(expression)), m_Kind(kind)
{
    // ScenePattern has logged the bad expression; starting at the end makes the loop run zero
    // times.
    if (!m_Expression.IsValid())
        m_Current = m_End;
    // From here on the iterator stands either at the end or on an entry that passes the filters,
    // and operator++ restores that after each step.
    SkipToMatch();
}

Scene::RegexObjectIterator::RegexObjectIterator(ObjectMap& objects, EKind kind)
    : m_Current(objects.begin()), m_End(objects.end()), m_Expression(static_cast<const char*>(nullptr)),
      m_EveryName(true), m_Kind(kind)
{
    // The expression is built from a null pattern here, but m_EveryName keeps SkipToMatch from
    // consulting it.
    SkipToMatch();
}

Scene::RegexObjectIterator& Scene::RegexObjectIterator::operator++()
{
    if (m_Current != m_End)
    {
        // Step off the current entry first; SkipToMatch alone would stay on it because it matches.
        ++m_Current;
        SkipToMatch();
    }
    return *this;
}

GeomObject* Scene::RegexObjectIterator::GetGeomObject() const
{
    // Call this only while the iterator is valid, since the current entry is dereferenced. With a
    // kind other than GeomObjectsOnly the result may be null.
    Object* object = m_Current->second;
    return object->GetType() == Object::TypeGeomObject ? static_cast<GeomObject*>(object) : nullptr;
}

void Scene::RegexObjectIterator::SkipToMatch()
{
    // The kind is tested before the expression: it is the cheaper test.
    while (m_Current != m_End &&
           (m_Current->second == nullptr ||
            (m_Kind == GeomObjectsOnly && m_Current->second->GetType() != Object::TypeGeomObject) ||
            (!m_EveryName && !m_Expression.Matches(m_Current->first))))
        ++m_Current;
}

void Scene::ForEachObject(const std::function<void(Object*)>& callable)
{
    // The callable must not remove the object it is given from the scene: the loop still holds an
    // iterator to that entry.
    for (RegexObjectIterator it(m_Objects); it.IsValid(); ++it)
        callable(*it);
}

void Scene::ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*)>& callable)
{
    for (RegexObjectIterator it(m_Objects, pattern); it.IsValid(); ++it)
        callable(*it);
}

void Scene::ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*, uint32_t)>& callable,
                                  uint32_t argument)
{
    for (RegexObjectIterator it(m_Objects, pattern); it.IsValid(); ++it)
        callable(*it, argument);
}

// --- Materials and textures ---------------------------------------------------

Material* Scene::GetMaterial(const std::string& name) const
{
    const MaterialMap::const_iterator found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second;
}

void Scene::SetMaterial(const std::string& name, Material* material)
{
    m_Materials[name] = material;
}

Material* Scene::GetMaterialByIndex(unsigned index) const
{
    if (index >= m_Materials.size())
        return nullptr;
    MaterialMap::const_iterator it = m_Materials.begin();
    // Positions follow the map's order, and adding a material may shift them, so an index should
    // not be kept across changes.
    std::advance(it, index);
    return it->second;
}

void Scene::ForEachMaterialMatching(const std::string& pattern, void (*function)(Material*, void*), void* userValue)
{
    // Compiled once ahead of the loop, so a bad pattern is logged once and not per material.
    const CNamePattern match = ScenePattern(pattern);
    for (auto& entry : m_Materials)
    {
        if (match.Matches(entry.first))
            function(entry.second, userValue);
    }
}

void Scene::ForEachMaterialMatching(const std::string& pattern, void (*function)(Material*))
{
    const CNamePattern match = ScenePattern(pattern);
    for (auto& entry : m_Materials)
    {
        if (match.Matches(entry.first))
            function(entry.second);
    }
}

void Scene::AddTexture(const std::string& name, uint32_t number, IDirect3DBaseTexture9* texture)
{
    // A new key starts with a null slot, so there is nothing to release. Adding the texture a slot
    // already holds leaves its reference alone.
    IDirect3DBaseTexture9*& slot = m_Textures[std::make_pair(name, number)];
    // A replaced texture would otherwise never be released.
    if (slot != nullptr && slot != texture)
        slot->Release();
    // No reference is added: the scene takes over the caller's and releases it on replacement or
    // destruction.
    slot = texture;
}

IDirect3DBaseTexture9* Scene::GetTexture(const std::string& name, uint32_t number) const
{
    const auto found = m_Textures.find(std::make_pair(name, number));
    // The pointer comes without a reference of its own; a caller that keeps it must add one.
    return found == m_Textures.end() ? nullptr : found->second;
}

// --- Name hooks and mesh name patterns ----------------------------------------

void Scene::AddNameHook(const std::string& pattern, const NameHook& callable)
{
    // There is one hook per pattern text. Adding it again swaps the callable and keeps the
    // compiled pattern.
    const auto found = m_NameHooks.find(pattern);
    if (found != m_NameHooks.end())
        found->second.call = callable;
    else
        m_NameHooks.emplace(pattern, SNameHook{ScenePattern(pattern), callable});
}

void Scene::CallNameHooks(const std::string& name, uint32_t stage)
{
    for (auto& hook : m_NameHooks)
    {
        // Calling an empty std::function would throw, so such a hook is passed over. Every
        // matching hook runs, not just the first; BuildPack passes stage 1 before it builds a
        // record and 0 after.
        if (hook.second.call && hook.second.pattern.Matches(name))
            hook.second.call(stage);
    }
}

void Scene::AddMeshNamePattern(const std::string& pattern)
{
    m_MeshNamePatterns.push_back(ScenePattern(pattern));
}

bool Scene::MatchesMeshNamePattern(const std::string& name) const
{
    for (const CNamePattern& pattern : m_MeshNamePatterns)
    {
        if (pattern.Matches(name))
            return true;
    }
    return false;
}

std::string Scene::SanitizeName(const std::string& name)
{
    std::string result = name;
    for (char& c : result)
    {
        // Dots separate the levels of a tuning path, so one inside a name would add a level. "Lamp
        // 01.left" becomes "Lamp_01_left"; "a b" and "a.b" end up the same.
        if (c == ' ' || c == '.')
            c = '_';
    }
    return result;
}

// --- Lights -------------------------------------------------------------------

void Scene::SetLightManager(CLightManager* manager)
{
    if (m_OwnsLightManager)
        delete m_LightManager;
    m_LightManager = manager;
    // The new manager stays the caller's and must outlive its use by the scene.
    m_OwnsLightManager = false;
    if (m_LightManager == nullptr)
        return;
    for (Light* light : m_Lights)
        m_LightManager->AddLight(light, false);
    // The lights were added with false, and the indexes are assigned once for the whole set.
    m_LightManager->AssignIndexes();
}

void Scene::EnableAllLights()
{
    for (Light* light : m_Lights)
        light->Enable();
    // Indexes are assigned after the whole loop, when each light has its new state.
    if (m_LightManager != nullptr)
        m_LightManager->AssignIndexes();
}

void Scene::DisableAllLights()
{
    for (Light* light : m_Lights)
        light->Disable();
    if (m_LightManager != nullptr)
        m_LightManager->AssignIndexes();
}

// --- Octree and occluders -----------------------------------------------------

void Scene::EnableOccluders()
{
    // This is only a switch in the manager; Render and Update go on calling its Update either way.
    m_OccluderManager->SetEnabled(true);
}

void Scene::DisableOccluders()
{
    m_OccluderManager->SetEnabled(false);
}

void Scene::BuildOctree(int kind, int depth)
{
    // The octree manager lives from the constructor to the destructor, so the forwarding methods
    // need no null check.
    m_OctreeManager->Build(kind, depth);
}

void Scene::AddStaticObject(Object* object)
{
    m_OctreeManager->AddStaticObject(object);
}

void Scene::AddExcludedStaticObject(GeomObject* object)
{
    m_OctreeManager->AddExcludedStaticObject(object);
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_OctreeManager->AddExcludedStaticObject(name);
}

void Scene::SetOctreeEnabled(bool enabled)
{
    m_OctreeManager->SetEnabled(enabled);
}

void Scene::CullOctree()
{
    // Render culls on every call and Update does when there is a camera; this runs the same pass
    // on demand.
    m_OctreeManager->Cull();
}

int Scene::GetOctreeCulledCount() const
{
    return m_OctreeManager->GetCulledCount();
}

void Scene::DumpStaticObjects()
{
    m_OctreeManager->DumpStaticObjects();
}
