// One loaded world: the objects, materials, lights and cameras of one or more
// scene packs, the root they hang from, the render queue, light manager,
// octree and occluder volumes, and the scene's camera.
#pragma once
#include "Engine/Effects/Effect.h"
#include "Engine/Utils/NamePattern.h"

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ScenePack
{
class Scene;
}

class Object;
class GeomObject;
class Light;
class Camera;
class Material;
class CLightManager;
class COccluderManager;
class COctreeManager;
class RenderQueueObjectPart;
class TuningControl;

class Scene : public EffectUpdateObserver
{
public:
    typedef std::map<std::string, Object*> ObjectMap;
    typedef std::map<std::string, Material*> MaterialMap;
    typedef std::function<void(uint32_t)> NameHook;

    // Implemented by the application's loading screen.
    class CLoadingProgressHandler
    {
    public:
        virtual void OnLoadingProgress(uint32_t index, uint32_t total) = 0;

    protected:
        ~CLoadingProgressHandler() = default;
    };

    // Forward iterator over the objects whose names match the whole
    // expression, in name order, skipping null entries; the expression is
    // compiled once. Exhausted, it compares equal to the map's end. The
    // GeomObject form also skips every object of another kind. Built without an
    // expression, it stops at every object, whatever its name holds.
    class RegexObjectIterator
    {
    public:
        enum EKind
        {
            AnyObject,
            GeomObjectsOnly
        };

        RegexObjectIterator(ObjectMap& objects, const std::string& expression, EKind kind = AnyObject);
        explicit RegexObjectIterator(ObjectMap& objects, EKind kind = AnyObject);
        bool IsValid() const { return m_Current != m_End; }
        Object* operator*() const { return m_Current->second; }
        // The current object when it is a GeomObject (always in that form), else null.
        GeomObject* GetGeomObject() const;
        const std::string& GetName() const { return m_Current->first; }
        RegexObjectIterator& operator++();
        bool operator==(ObjectMap::const_iterator position) const
        {
            return ObjectMap::const_iterator(m_Current) == position;
        }
        bool operator!=(ObjectMap::const_iterator position) const { return !(*this == position); }

    private:
        void SkipToMatch();

        ObjectMap::iterator m_Current;
        ObjectMap::iterator m_End;
        CNamePattern m_Expression;
        bool m_EveryName = false;
        EKind m_Kind;
    };

    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Registry
    void AddObject(Object* object);
    void RemoveObject(Object* object);
    Object* GetObject(const std::string& name, int type = 3);
    GeomObject* GetGeomObject(const std::string& name);
    Light* GetLight(const std::string& name);
    Camera* GetCamera(const std::string& name);
    Camera* GetCamera() const { return m_Camera; }
    void SetCamera(Camera* camera) { m_Camera = camera; }
    void UseControlledCamera();
    ObjectMap& GetObjects() { return m_Objects; }
    GeomObject* GetRoot() const { return m_Root; }
    void ForEachObject(const std::function<void(Object*)>& callable);
    void ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*)>& callable);
    void ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*, uint32_t)>& callable,
                               uint32_t argument);

    // Materials and textures
    Material* GetMaterial(const std::string& name) const;
    void SetMaterial(const std::string& name, Material* material);
    unsigned GetMaterialCount() const { return static_cast<unsigned>(m_Materials.size()); }
    Material* GetMaterialByIndex(unsigned index) const;
    void ForEachMaterialMatching(const std::string& pattern, void (*function)(Material*, void*), void* userValue);
    void ForEachMaterialMatching(const std::string& pattern, void (*function)(Material*));
    void AddTexture(const std::string& name, uint32_t number, IDirect3DBaseTexture9* texture);
    IDirect3DBaseTexture9* GetTexture(const std::string& name, uint32_t number) const;

    // Loading
    void Load(const std::string& fileName, CLoadingProgressHandler* progress = nullptr);
    uint32_t ParseSceneFile(const std::string& fileName);
    uint32_t GetRecordTotal() const { return m_RecordTotal; }
    bool IsPackParsed(const std::string& fileName) const { return m_ParsedPacks.count(fileName) != 0; }
    void AddNameHook(const std::string& pattern, const NameHook& callable);
    void CallNameHooks(const std::string& name, uint32_t stage);
    void AddMeshNamePattern(const std::string& pattern);
    bool MatchesMeshNamePattern(const std::string& name) const;

    // Lights
    void SetLightManager(CLightManager* manager);
    CLightManager* GetLightManager() const { return m_LightManager; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    void EnableAllLights();
    void DisableAllLights();
    D3DCOLOR GetAmbientColor() const { return m_AmbientColor; }

    // Octree and occluders
    COccluderManager* GetOccluderManager() const { return m_OccluderManager; }
    COctreeManager* GetOctreeManager() const { return m_OctreeManager; }
    void EnableOccluders();
    void DisableOccluders();
    void BuildOctree(int kind, int depth);
    // Only GeomObjects; other types are ignored.
    void AddStaticObject(Object* object);
    void AddExcludedStaticObject(GeomObject* object);
    void AddExcludedStaticObject(const std::string& name);
    void SetOctreeEnabled(bool enabled);
    void CullOctree();
    int GetOctreeCulledCount() const;
    void DumpStaticObjects();

    // Frame
    void Render();
    void Update();
    void SetTuningControl(TuningControl* tuning, const std::string& prefix);
    void ApplyTuningToLights(const std::string& prefix, TuningControl* tuning);
    void ApplyTuningToMaterials(const std::string& prefix, TuningControl* tuning);
    void OnEffectUpdate(const EffectWeakPtr& effect) override;

    void SetTuningName(const std::string& name) { m_TuningName = name; }
    const std::string& GetTuningName() const { return m_TuningName; }
    std::vector<RenderQueueObjectPart*>& GetRenderQueue() { return m_RenderQueue; }
    IDirect3DDevice9* GetDevice() const { return m_Device; }
    const std::string& GetFileName() const { return m_FileName; }
    static std::string SanitizeName(const std::string& name);

private:
    // Frees the mesh bytes of each geometry record once its object is built.
    void BuildPack(ScenePack::Scene& pack, CLoadingProgressHandler* progress);

    struct SNameHook
    {
        CNamePattern pattern;
        NameHook call;
    };

    // FNV-1a over the bytes of a pack's file name.
    struct TNameHash
    {
        size_t operator()(const std::string& name) const;
    };

    std::string m_FileName;
    ObjectMap m_Objects; // owned
    // Owned: objects of a load whose names an earlier load took; linked into
    // the tree for their pack-mates, never registered.
    std::vector<Object*> m_UnregisteredObjects;
    GeomObject* m_Root;  // owned, "SceneRoot"
    MaterialMap m_Materials; // owned
    std::vector<Material*> m_ReplacedMaterials; // owned: replaced by a later load
    std::vector<Light*> m_Lights;
    Camera* m_Camera = nullptr;
    std::map<std::pair<std::string, uint32_t>, IDirect3DBaseTexture9*> m_Textures; // released at destruction
    IDirect3DDevice9* m_Device; // not owned
    bool m_OwnsLightManager = true;
    CLightManager* m_LightManager;
    D3DCOLOR m_AmbientColor = 0;
    std::map<std::string, SNameHook> m_NameHooks; // by pattern text
    COccluderManager* m_OccluderManager;
    COctreeManager* m_OctreeManager;
    std::vector<RenderQueueObjectPart*> m_RenderQueue;
    std::unordered_map<std::string, ScenePack::Scene*, TNameHash> m_ParsedPacks;
    uint32_t m_RecordTotal = 0;
    TuningControl* m_Tuning = nullptr;
    std::string m_TuningName;
    std::vector<CNamePattern> m_MeshNamePatterns;
};
