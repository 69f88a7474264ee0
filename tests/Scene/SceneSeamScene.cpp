// Test-only stand-in of the scene for the mesh and GeomObject tests, which
// build meshes and objects without a whole scene: materials by name, welded-
// normal name patterns, a count of registrations and a no-op octree removal.
// Compiled into those programs only; the scene tests use the real Scene.
#include "GeomObjectSeam.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/Octree.h"
#include "Engine/Scene/Scene.h"

namespace
{
int g_AddedObjects = 0;
} // namespace

int GeomObjectSeam::TakeAddedObjectCount()
{
    const int count = g_AddedObjects;
    g_AddedObjects = 0;
    return count;
}

void Scene::AddObject(Object*)
{
    ++g_AddedObjects;
}

void COctreeManager::Remove(GeomObject*) {}

Scene::Scene(IDirect3DDevice9* device)
    : m_Root(nullptr), m_Device(device), m_LightManager(nullptr), m_OccluderManager(nullptr), m_OctreeManager(nullptr)
{
}

Scene::~Scene()
{
    for (auto& entry : m_Materials)
        delete entry.second;
}

Material* Scene::GetMaterial(const std::string& name) const
{
    const auto found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second;
}

void Scene::SetMaterial(const std::string& name, Material* material)
{
    m_Materials[name] = material;
}

void Scene::AddMeshNamePattern(const std::string& pattern)
{
    m_MeshNamePatterns.emplace_back(pattern);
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

void Scene::OnEffectUpdate(const EffectWeakPtr&) {}
