// Small scene packs for the scene tests, written with the scene-pack writer,
// and a fixture that loads them from a scratch folder as the working folder.
#pragma once
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace SceneTestPacks
{
// A unit quad in the object's x-y plane, facing +z, with one texture set.
inline ScenePack::Mesh& AddQuad(ScenePack::CScenePackWriter& w, ScenePack::GeomObject& object,
                                const std::string& material, float size = 1.0f)
{
    using namespace ScenePack;
    CVertexWriter quad(kFvfXyz | kFvfNormal | (1 << kFvfTexCountShift));
    const float h = size * 0.5f;
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& c : corners)
        quad.Float3(c[0], c[1], 0).Float3(0, 0, 1).Float2(c[0] > 0 ? 1.0f : 0.0f, c[1] > 0 ? 1.0f : 0.0f);
    return w.AddMesh(w.AddMeshFrame(object, 0), material, quad, {0, 1, 2, 0, 2, 3});
}

inline ScenePack::GeomObject& AddQuadObject(ScenePack::CScenePackWriter& w, const std::string& name,
                                            const std::string& parent, const ScenePack::MatrixValues& rest,
                                            const std::string& material = "Wood", float size = 1.0f)
{
    ScenePack::GeomObject& object = w.AddGeomObject(name, parent, rest);
    AddQuad(w, object, material, size);
    return object;
}

inline void AddMaterials(ScenePack::CScenePackWriter& w)
{
    const ScenePack::ColorValue white = {1, 1, 1, 1}, black = {0, 0, 0, 1}, red = {1, 0, 0, 1};
    w.AddMaterial("Wood", red, red, black, black, 10.0f, true);
    ScenePack::Material& glass = w.AddMaterial("Glass", white, white, black, black, 0.0f, true);
    w.AddTextureMap(glass, "Alpha", 0, 0, {"glass.tga"});
}

// Progress reports as (index, total) pairs.
class CProgressLog : public Scene::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(uint32_t index, uint32_t total) override { m_Calls.emplace_back(index, total); }
    std::vector<std::pair<uint32_t, uint32_t>> m_Calls;
};

// Every object reachable from the root, each counted once; a cycle below the
// root would stop the walk at the limit instead of hanging the test.
inline std::vector<Object*> TreeObjects(Object* root, size_t limit = 10000)
{
    std::vector<Object*> found, pending(root->GetChildren().begin(), root->GetChildren().end());
    while (!pending.empty() && found.size() < limit)
    {
        Object* object = pending.back();
        pending.pop_back();
        found.push_back(object);
        pending.insert(pending.end(), object->GetChildren().begin(), object->GetChildren().end());
    }
    return found;
}

inline size_t CountNamed(const std::vector<Object*>& objects, const std::string& name)
{
    size_t count = 0;
    for (Object* object : objects)
        count += object->GetName() == name ? 1 : 0;
    return count;
}
} // namespace SceneTestPacks

// Packs are written into a scratch folder that is the working folder while
// the test runs; the main storage reads it through a disk storage.
class ScenePackFolder
{
public:
    explicit ScenePackFolder(const std::string& name) : m_Folder(TestPaths::Scratch(name))
    {
        char previous[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, previous);
        m_Previous = previous;
        SetCurrentDirectoryA(m_Folder.c_str());
        Storage::GetMainStorage()->AddStorage(&m_Disk, false);
    }
    ~ScenePackFolder()
    {
        Storage::GetMainStorage()->RemoveStorage(&m_Disk);
        SetCurrentDirectoryA(m_Previous.c_str());
    }
    ScenePackFolder(const ScenePackFolder&) = delete;
    ScenePackFolder& operator=(const ScenePackFolder&) = delete;

    std::string Path(const std::string& file) const { return m_Folder + "\\" + file; }
    void Write(const ScenePack::CScenePackWriter& w, const std::string& file) const
    {
        ASSERT_TRUE(w.WriteFile(Path(file))) << file;
    }

private:
    std::string m_Folder;
    std::string m_Previous;
    Storage::CDiskStorage m_Disk;
};
