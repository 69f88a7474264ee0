// Materials: the surface of a mesh (fixed-function colours, alpha reference,
// two-sidedness, texture maps in eleven slots, named values for the effect and
// the pack's user data) and the effect instance that draws it.
#pragma once
#include "Engine/Effects/Effect.h"
#include "Engine/Graphics/Map.h"

#include <d3d9.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack
{
class Material;
}

class Material;
class CDeviceManager;
class TuningControl;
class DiffuseMap;
class DiffuseAlphaMap;
class AlphaMap;
class LightMap;
class EnvironmentMap;
class ProjectionMap;

// Map slots of a material, in slot-index order.
enum TMapSlot : unsigned
{
    MS_Diffuse = 0,
    MS_Diffuse2 = 1,
    MS_Diffuse3 = 2,
    MS_Bump = 3,
    MS_Environment = 4,
    MS_Alpha = 5,
    MS_Light = 6,
    MS_DiffuseAlpha = 7, // named "Diffuse" in the slot table
    MS_EnvironmentAlpha = 8,
    MS_Projection = 9,
    MS_Specular = 10,
    MS_Count = 11,
};

// ---------------------------------------------------------------------------
// MapVariableBinder: which of a map slot's six variables (the texture, its
// channel, transform, transform flags and two address modes) the technique
// reads, and references to them.

class MapVariableBinder
{
public:
    void Bind(Technique& technique, const std::string& slotName);
    // A static map writes only when it reports a change or when forced; an
    // animated map writes every time.
    void Update(Map& map, bool force);
    uint32_t GetFlags() const { return m_Flags; }

private:
    uint32_t m_Flags = 0;
    EffectVariablePtr m_Variables[6];
};

// ---------------------------------------------------------------------------
// MaterialEffect: the material's copy of its chosen effect and its map slots.

class MaterialEffect : public Effect
{
public:
    struct TMapSlotEntry
    {
        std::string name;
        Map* map = nullptr;
        bool present = false;
    };

    explicit MaterialEffect(Material* owner);
    ~MaterialEffect() override;
    // Copies every member; the map pointers of the slot table are re-pointed
    // by SetMapSlots afterwards.
    MaterialEffect& operator=(const MaterialEffect& other);
    MaterialEffect(const MaterialEffect&) = delete;

    // One reference to a technique variable that is computed before each
    // pass, and which of the standard values it receives.
    struct StandardVariableBinder
    {
        EffectVariablePtr variable;
        int id = 0;
    };
    typedef std::vector<StandardVariableBinder> StandardBinderList;

    void SetOwner(Material* owner) { m_Owner = owner; }
    void SetMapSlots();
    // The cache shares loaded textures between the maps of one scene; null
    // loads every texture anew.
    void CreateMaps(const ScenePack::Material& record, const TextureImageMap& images, Map::CTextureCache* cache);
    void SelectEffect();
    void SelectTechnique();
    int GetPassCount();
    void BeginPass(int pass);
    bool NeedsTangents() const;

    // --- binding of maps, standard values and lights to the technique --------
    void BindMapVariables();
    void BindStandardVariables(Technique& technique, StandardBinderList& binders);
    // lightSlot: the device light slot of the pass, or -1 for none.
    void UpdateMapVariables(int lightSlot);
    void UpdateStandardVariables(int lightSlot);
    void BindLightVariables();
    void SetLightParameters(int lightSlot);
    // --- per-light passes and the ambient passes before them -------------------
    // The device light slot that a pass of the technique lights, or -1.
    int GetLightIndexForPass(int pass);
    // The technique's own pass that a pass index draws; -1 when the
    // technique has no passes to repeat per light.
    int GetTechniquePassIndex(int pass);
    void BeginOmniPass(int pass);
    // Depth bias of every per-light pass after the first; one value for the
    // whole program, driven by a tuning parameter.
    static void SetMultipassDepthBias(float bias);
    static float GetMultipassDepthBias();
    void SelectAmbientEffect();
    void BindAmbientVariables();
    void BeginAmbientPass(CDeviceManager* manager, int pass);
    // Vertex colour only, no texture: the stages without a technique.
    void SetFixedFunctionFallback();

    // Off by default: generated meta-effect texts go to
    // "CompiledMetaEffects\<effect name>.xml" only when switched on.
    static void SetDumpCompiledMetaEffects(bool dump);
    static bool GetDumpCompiledMetaEffects();
    static void SetMapKindEnabled(unsigned slot, bool enabled);
    static bool IsMapKindEnabled(unsigned slot);

    bool IsMapPresent(unsigned slot) const;
    void SetMapPresent(unsigned slot, bool present);
    void SetMapFrameRate(unsigned rate, unsigned slot);
    Map* GetMap(unsigned slot) const;
    const TMapSlotEntry& GetSlot(unsigned slot) const { return m_Slots[slot]; }
    Technique* GetTechnique() const { return m_Technique; }
    bool IsOmniPass() const { return m_IsOmniPass; }
    bool IsReady() const { return m_Ready; }
    bool IsEffectFound() const { return m_EffectFound; }
    void SetEffectNameTemplate(const std::string& pattern) { m_NameTemplate = pattern; }
    const std::string& GetEffectNameTemplate() const { return m_NameTemplate; }
    void SetAmbientEffectNameTemplate(const std::string& pattern) { m_AmbientNameTemplate = pattern; }
    const std::string& GetAmbientEffectNameTemplate() const { return m_AmbientNameTemplate; }
    IDirect3DDevice9* GetDevice() const { return m_Device; }
    void SetDevice(IDirect3DDevice9* device) { m_Device = device; }
    CLocalTimer* GetTimer() const { return m_Timer.get(); }
    // The first passes of a per-light technique; empty for other techniques.
    Technique& GetAmbientTechnique() { return m_AmbientTechnique; }
    const StandardBinderList& GetStandardBinders() const { return m_StandardBinders; }

    // Meta-effect generation state (read and written by the material).
    bool m_EffectChanged = false;
    std::map<unsigned, int32_t> m_TexCoordList; // slot -> channel last seen
    bool m_TexCoordChanged = false;

private:
    friend class Material;

    Material* m_Owner;
    bool m_EffectFound = false;
    bool m_LogFailure = true;
    std::string m_NameTemplate = "Basic.*";
    std::string m_AmbientNameTemplate = "Basic.*";
    IDirect3DDevice9* m_Device = nullptr;
    CDeviceManager* m_DeviceManager = nullptr;
    std::shared_ptr<CLocalTimer> m_Timer;
    std::vector<TMapSlotEntry> m_Slots;

    // The eleven maps, one object each for the life of the material (never
    // shared with another material: copies assign map to map).
    std::shared_ptr<DiffuseMap> m_DiffuseMap;
    std::shared_ptr<DiffuseMap> m_Diffuse2Map;
    std::shared_ptr<DiffuseMap> m_Diffuse3Map;
    std::shared_ptr<DiffuseMap> m_BumpMap;
    std::shared_ptr<EnvironmentMap> m_EnvironmentMap;
    std::shared_ptr<AlphaMap> m_AlphaMap;
    std::shared_ptr<LightMap> m_LightMap;
    std::shared_ptr<DiffuseAlphaMap> m_DiffuseAlphaMap;
    std::shared_ptr<AlphaMap> m_EnvironmentAlphaMap;
    std::shared_ptr<ProjectionMap> m_ProjectionMap;
    std::shared_ptr<EnvironmentMap> m_SpecularMap;

    Technique* m_Technique = nullptr; // into the effect part's techniques
    std::string m_TechniqueName;
    int m_PassCount = 0;
    bool m_Ready = false;
    bool m_IsOmniPass = false;

    StandardBinderList m_StandardBinders;

    // Variable binding (MaterialBinding.cpp). Not copied by operator=: the
    // copy selects its technique again, which binds them anew.
    enum TLightVariable
    {
        LV_Position,
        LV_MaterialDiffuse,
        LV_MaterialAmbient,
        LV_MaterialSpecular,
        LV_RangeValues,
        LV_Attenuations,
        LV_Range,
        LV_ShaderParameters,
        LV_Count
    };
    std::vector<MapVariableBinder> m_MapBinders; // one per slot
    EffectVariablePtr m_LightVariables[LV_Count];
    // float4 rows that the light array variables point at; they grow and are
    // never handed back while the material lives.
    std::vector<float> m_LightArrays[8];

    Effect* m_AmbientEffect = nullptr; // the library's, not a copy
    Technique m_AmbientTechnique;
    // Bound when the ambient technique is chosen, not copied: a copy chooses
    // its technique again.
    MapVariableBinder m_AmbientBinders[5];
    // The ambient technique's "TextureFactor", when it uses one.
    EffectVariablePtr m_AmbientTextureFactor;
};

// ---------------------------------------------------------------------------
// Material

struct MaterialVariable
{
    EffectVariablePtr variable; // may be empty
    bool usedByMeta = false;
    int32_t value = 0;
};

class Material : public EffectUpdateObserver
{
public:
    // Diffuse and ambient white, the rest 0, two-sided, template "Basic.*".
    Material();
    // A scene-pack material; its maps share textures through the cache.
    Material(const ScenePack::Material& record, const TextureImageMap& images, Map::CTextureCache* cache);
    // The same with a scene as the cache (any class with GetTexture,
    // AddTexture and GetDevice, see Map::CSceneTextureCache).
    template <class SceneType, class = Map::IfScene<SceneType>>
    Material(const ScenePack::Material& record, const TextureImageMap& images, SceneType* scene)
        : Material(record, images, Map::CSceneTextureCache<SceneType>(scene))
    {
    }
    Material(const Material& source, const std::string& name);
    ~Material() override;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Queries of the drawing code; each first updates the effect when dirty.
    int GetPassCount();
    Technique* GetTechnique();
    HRESULT BeginPass(IDirect3DDevice9* device, int pass);
    bool NeedsTangents() const;

    void UpdateEffect();
    bool IsDirty() const { return m_Dirty; }
    void SetEffectNameTemplate(const std::string& pattern);
    std::string GetEffectNameTemplate() const;
    void SetAmbientEffectNameTemplate(const std::string& pattern);
    void SetMapPresent(unsigned slot, bool present);
    bool IsMapPresent(unsigned slot) const;
    Map* GetMap(unsigned slot) const;
    void SetMapFrameRate(unsigned rate, unsigned slot);
    void SetVariable(const std::string& name, int32_t value);
    void BindVariables();
    void BindTuning(TuningControl* tuning, const std::string& prefix);
    bool SetTechnique(const std::string& techniqueName);
    void OnEffectUpdate(const EffectWeakPtr& effect) override;
    void Dump() const;

    std::string GetName() const { return m_Name; }
    void SetName(const std::string& name);
    int32_t GetAlphaRef() const { return m_AlphaRef; }
    void SetAlphaRef(int32_t alphaRef) { m_AlphaRef = alphaRef; }
    bool IsTwoSided() const { return m_TwoSided; }
    void SetTwoSided(bool twoSided) { m_TwoSided = twoSided; }
    const D3DMATERIAL9& GetD3DMaterial() const { return m_Material; }
    D3DMATERIAL9& GetD3DMaterial() { return m_Material; }
    const nlohmann::json& GetUserData() const { return m_UserData; }
    // Alpha (slot 5) or the diffuse map with alpha (slot 7) is present.
    bool HasAlpha() const;
    uint32_t GetPresentMapMask() const;
    bool IsOmniPass() const;
    CLocalTimer* GetTimer() const;
    Technique* GetAmbientTechnique();
    MaterialEffect& GetEffect() { return m_Effect; }
    const MaterialEffect& GetEffect() const { return m_Effect; }
    const std::map<std::string, MaterialVariable>& GetVariables() const { return m_Variables; }

    void CompileMetaEffects();

    // Ends with the material: callbacks bound through it then do nothing.
    const CLifeToken& GetLifeToken() const { return m_LifeToken; }

private:
    // Holds the scene's adapter for the whole load.
    Material(const ScenePack::Material& record, const TextureImageMap& images, Map::CTextureCache&& cache)
        : Material(record, images, &cache)
    {
    }
    void ApplyDiffuseMixMode();

    D3DMATERIAL9 m_Material;
    std::string m_Name;
    bool m_TwoSided = true;
    MaterialEffect m_Effect;
    int32_t m_AlphaRef = 0;
    std::map<std::string, MaterialVariable> m_Variables;
    std::map<std::string, int32_t*> m_MetaVariables;
    bool m_Dirty = true;
    nlohmann::json m_UserData;
    CLifeToken m_LifeToken;
};

// --- tuning-bound variables ----------------------------------------------------
// Lets the tuning tree drive the components of the technique's variables that
// name tuning parameters (under the prefix followed by that name), writing into
// the material's current technique. The handlers stay in the tree; once the
// material (or, below, the technique) is destroyed they do nothing.
void BindEffectVariableTuning(Technique* technique, Material* material, TuningControl* tuning,
                              const std::string& prefix);
// The same, writing into the technique itself.
void BindTechniqueVariableTuning(Technique* technique, TuningControl* tuning, const std::string& prefix);
// One float component (0 = x to 3 = w) of a vector variable the technique
// uses; anything else (unused, not a vector, no technique) is left alone.
void SetMaterialVariableComponent(Material* material, const std::string& name, unsigned component, float value);
void SetTechniqueVariableComponent(Technique* technique, const std::string& name, unsigned component, float value);

// --- the object being drawn, for messages ----------------------------------------
// The effect code names the object whose mesh it draws in its messages, but
// the scene graph above it knows that object: the scene installs a provider.
// Without one, or outside a draw, the name is empty.
typedef std::string (*DrawnObjectNameProvider)();
void SetDrawnObjectNameProvider(DrawnObjectNameProvider provider);
std::string GetDrawnObjectName();
