// The effect system: effect variables, passes, techniques and effects read
// from the effect files, the effect library that lists and loads them, and
// the observer protocol through which scenes and materials learn of reloads.
#pragma once
#include <d3d9.h>

#include "Engine/Utils/LifeToken.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Storage
{
class IStorage;
class IStorageFile;
} // namespace Storage
namespace pugi
{
class xml_document;
}

class CLuaMetaText;
class CEffectLuaState;
class Effect;

// ---------------------------------------------------------------------------
// EffectVariable: a named, typed value shared by a technique's table, the
// pass entries that read it and the material that feeds it.

enum TVariableKind : uint32_t
{
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

class EffectVariable
{
public:
    EffectVariable(const char* name, const char* effectName);

    TVariableKind GetKind() const { return m_Kind; }

    // Scalar, vector, matrix and texture setters fix the kind on first use and
    // are ignored silently on a variable of another kind.
    void SetDWORD(uint32_t value);
    void SetVector(float x, float y, float z, float w);
    void SetMatrix(const D3DMATRIX& matrix);
    void SetTexture(IDirect3DBaseTexture9* texture);
    // Arrays are referenced, not copied: the caller keeps the memory alive
    // until every pass reading the variable has been applied. The count is
    // clamped to the capacity (logged).
    void SetMatrixArray(const D3DMATRIX* matrices, uint32_t count);
    void SetVectorArray(const float* rows, uint32_t count);

    uint32_t GetValue() const { return m_Value; }
    const float* GetVector() const { return m_Vector; }
    const D3DMATRIX* GetMatrix() const { return &m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_Texture; }
    const D3DMATRIX* GetMatrixArray() const { return m_MatrixArray; }
    uint32_t GetMatrixArrayCount() const { return m_MatrixArrayCount; }
    const float* GetVectorArray() const { return m_VectorArray; }
    uint32_t GetVectorArrayCount() const { return m_VectorArrayCount; }
    uint32_t GetCapacity() const { return m_Capacity; }
    void SetCapacity(uint32_t capacity) { m_Capacity = capacity; }
    std::string GetName() const { return m_Name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    void SetEffectName(const char* effectName);

    EffectVariable& operator=(const EffectVariable& other);

    // Writes the value to the program log (no line break after it).
    void Print() const;

private:
    uint32_t m_Value = 0;
    float m_Vector[4] = {0, 0, 0, 0};
    D3DMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_Texture = nullptr; // not owned
    TVariableKind m_Kind = TVUndefined;
    std::string m_Name;
    std::string m_EffectName;
    const D3DMATRIX* m_MatrixArray = nullptr; // not owned
    uint32_t m_MatrixArrayCount = 0;
    const float* m_VectorArray = nullptr; // float4 rows, not owned
    uint32_t m_VectorArrayCount = 0;
    uint32_t m_Capacity = 0;
};

typedef std::shared_ptr<EffectVariable> EffectVariablePtr;

// One entry of a technique's variable table, with the tuning names that may
// drive the four components.
struct TechniqueVariable
{
    EffectVariablePtr variable; // may be empty
    std::string tuningX, tuningY, tuningZ, tuningW;
};


// ---------------------------------------------------------------------------
// EffectPass: what the device must be set to before one pass is drawn; every
// value is read from its variable when the pass is applied.

enum ShaderConstantType : uint32_t
{
    SCT_Float4 = 0,
    SCT_Matrix = 1,
    SCT_MatrixArray = 2,
    SCT_MatrixArray4x3 = 3,
    SCT_Float4Array = 4,
};

class EffectPass
{
public:
    enum TVertexComponent : uint32_t
    {
        VC_Position = 1u << 0,
        VC_Normal = 1u << 1,
        VC_TexCoord = 1u << 2,
        VC_Tangent = 1u << 3,
        VC_Binormal = 1u << 4,
    };

    struct TStageStateEntry
    {
        DWORD stage;
        DWORD state;
        EffectVariablePtr variable;
    };
    struct TRenderStateEntry
    {
        D3DRENDERSTATETYPE state;
        EffectVariablePtr variable;
    };
    struct TTextureEntry
    {
        DWORD stage;
        EffectVariablePtr variable;
    };
    struct TTransformEntry
    {
        D3DTRANSFORMSTATETYPE transform;
        EffectVariablePtr variable;
    };
    struct TPixelShaderEntry
    {
        uint32_t selectorValue;
        EffectVariablePtr selector; // may be empty
        IDirect3DPixelShader9* shader; // one reference held
    };
    struct TVertexShaderEntry
    {
        uint32_t selectorValue;
        EffectVariablePtr selector; // may be empty
        IDirect3DVertexShader9* shader; // one reference held
        IDirect3DVertexDeclaration9* declaration; // one reference held
    };
    struct TShaderConstantEntry
    {
        UINT firstRegister;
        ShaderConstantType type;
        EffectVariablePtr variable;
        UINT elementCount;
    };

    EffectPass();
    EffectPass(const EffectPass& other);
    EffectPass& operator=(const EffectPass& other);
    ~EffectPass();

    // Building, in file order. Without a variable a local one holds the value.
    void AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value,
                              const EffectVariablePtr& variable = EffectVariablePtr());
    void AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value,
                         const EffectVariablePtr& variable = EffectVariablePtr());
    void AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& variable = EffectVariablePtr());
    void AddTexture(DWORD stage, const EffectVariablePtr& variable = EffectVariablePtr());
    void AddTransform(D3DTRANSFORMSTATETYPE transform, const EffectVariablePtr& variable = EffectVariablePtr());
    void AddPixelShader(IDirect3DPixelShader9* shader, uint32_t selectorValue,
                        const EffectVariablePtr& selector = EffectVariablePtr());
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                         uint32_t selectorValue, const EffectVariablePtr& selector = EffectVariablePtr());
    void AddPixelShaderConstant(UINT firstRegister, ShaderConstantType type, UINT elementCount,
                                const EffectVariablePtr& variable);
    void AddPixelShaderConstant(UINT firstRegister, ShaderConstantType type, const EffectVariable& value);
    void AddVertexShaderConstant(UINT firstRegister, ShaderConstantType type, UINT elementCount,
                                 const EffectVariablePtr& variable);
    void AddVertexShaderConstant(UINT firstRegister, ShaderConstantType type, const EffectVariable& value);
    void SetVertexComponents(const std::vector<std::string>& names);

    void Apply();
    bool NeedsTangents() const { return (m_VertexComponents & VC_Tangent) != 0; }
    uint32_t GetVertexComponents() const { return m_VertexComponents; }
    // Re-points every entry whose variable name is in the table at the
    // table's variable (after a technique copy).
    void BindVariables(const std::unordered_map<std::string, TechniqueVariable>& table);
    void Clear();

    const std::vector<TStageStateEntry>& GetTextureStageStates() const { return m_TextureStageStates; }
    const std::vector<TStageStateEntry>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<TRenderStateEntry>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<TTextureEntry>& GetTextures() const { return m_Textures; }
    const std::vector<TTransformEntry>& GetTransforms() const { return m_Transforms; }
    const std::vector<TPixelShaderEntry>& GetPixelShaders() const { return m_PixelShaders; }
    const std::vector<TVertexShaderEntry>& GetVertexShaders() const { return m_VertexShaders; }
    const std::vector<TShaderConstantEntry>& GetPixelShaderConstants() const { return m_PixelShaderConstants; }
    const std::vector<TShaderConstantEntry>& GetVertexShaderConstants() const { return m_VertexShaderConstants; }

private:
    std::vector<TStageStateEntry> m_TextureStageStates;
    std::vector<TStageStateEntry> m_SamplerStates;
    std::vector<TRenderStateEntry> m_RenderStates;
    std::vector<TTextureEntry> m_Textures;
    std::vector<TTransformEntry> m_Transforms;
    std::vector<TPixelShaderEntry> m_PixelShaders;
    std::vector<TVertexShaderEntry> m_VertexShaders;
    std::vector<TShaderConstantEntry> m_PixelShaderConstants;
    std::vector<TShaderConstantEntry> m_VertexShaderConstants;
    uint32_t m_VertexComponents = 0;
};

// ---------------------------------------------------------------------------
// Technique: one way of drawing an effect, its passes and variable table.

class Technique
{
public:
    typedef std::function<void(Technique&)> PassCallback;
    typedef std::unordered_map<std::string, TechniqueVariable> VariableTable;

    Technique();
    // Copies give the copy variables of its own (same values) and re-bind the
    // copied passes to them; a new serial marks every copy and clear.
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);
    ~Technique();

    void Clear();
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    void SetEffectName(const std::string& effectName);
    const std::string& GetEffectName() const { return m_EffectName; }
    int32_t GetSerial() const { return m_Serial; }

    void AddPass(const EffectPass& pass);
    unsigned GetPassCount() const { return static_cast<unsigned>(m_Passes.size()); }
    EffectPass& GetPass(unsigned index) { return m_Passes[index]; }
    bool NeedsTangents() const;
    void SetPassCallback(const PassCallback& callback) { m_PassCallback = callback; }
    const PassCallback& GetPassCallback() const { return m_PassCallback; }
    void ApplyPass(int pass);

    void DeclareVariable(const std::string& name, unsigned passIndex, const std::string& tuningX = std::string(),
                         const std::string& tuningY = std::string(), const std::string& tuningZ = std::string(),
                         const std::string& tuningW = std::string());
    // Creates an empty variable of that name when the table has none.
    EffectVariablePtr& GetVariable(const std::string& name);
    const VariableTable& GetVariables() const { return m_Variables; }

    // Log "can't find" and change nothing when the table lacks the name.
    void SetVariableTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetVariableDWORD(const std::string& name, uint32_t value);
    void SetVariableMatrix(const std::string& name, const D3DMATRIX& matrix);
    void SetVariableVector(const std::string& name, float x, float y, float z, float w);
    void SetVariableMatrixArray(const std::string& name, const D3DMATRIX* matrices, uint32_t count);
    void SetVariableVectorArray(const std::string& name, const float* rows, uint32_t count);

    bool IsVariableUsed(const std::string& name) const;
    bool IsVariableUsedInPass(unsigned passIndex, const std::string& name) const;
    void DumpVariables() const;

    // Ends with the technique: callbacks bound through it then do nothing.
    const CLifeToken& GetLifeToken() const { return m_LifeToken; }

private:
    CLifeToken m_LifeToken;
    int32_t m_Serial;
    std::vector<EffectPass> m_Passes;
    VariableTable m_Variables;
    std::unordered_map<std::string, std::set<unsigned>> m_AccessedVariables;
    std::string m_Name;
    std::string m_EffectName;
    PassCallback m_PassCallback;
};

// ---------------------------------------------------------------------------
// Effect: one effect file as objects (its name, condition and techniques).

class Effect
{
public:
    struct TConditionTexture
    {
        std::string name;
        std::string type; // empty when not given
    };

    Effect();
    Effect(const Effect& other);
    Effect& operator=(const Effect& other);
    virtual ~Effect();

    void AddTechnique(const Technique& technique);
    void AddConditionTexture(const std::string& name, const char* type = nullptr);
    void GetConditionTextures(std::vector<std::string>& names) const;
    bool MatchesTextures(const std::vector<std::string>& names) const;

    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    void SetFileName(const std::string& fileName) { m_FileName = fileName; }
    std::string GetFileName() const { return m_FileName; }

    unsigned GetTechniqueCount() const { return static_cast<unsigned>(m_Techniques.size()); }
    Technique& GetTechnique(unsigned index) { return m_Techniques[index]; }
    Technique& FindValidTechnique();

    // Meta effects: source text with Lua blocks whose output is the effect.
    bool SetSource(const char* text, size_t length);
    bool IsMeta() const { return m_Meta; }
    bool IsLoaded() const { return m_Loaded; }
    void ClearLoaded() { m_Loaded = false; }
    CLuaMetaText& GetMetaText() { return *m_MetaText; }
    void BindLuaState(CEffectLuaState* state);
    bool ReadHeaderBlock(const std::string& blockName);
    bool LoadMetaText();

    bool LoadFromFile(const char* path);

protected:
    std::vector<Technique> m_Techniques;
    std::string m_Name;
    std::vector<TConditionTexture> m_Condition;
    std::shared_ptr<CLuaMetaText> m_MetaText; // one per effect; copies get their own
    bool m_Meta = false;
    bool m_Loaded = false;
    std::string m_FileName;
};

typedef std::shared_ptr<Effect> EffectPtr;
typedef std::weak_ptr<Effect> EffectWeakPtr;

// Runs the Lua blocks of a meta effect when its text is out of date (with the
// given variables, or none) and reads the produced text when not loaded yet.
// Does nothing for a null or plain effect.
void MakeMetaEffectWithoutStaticVariables(Effect* effect,
                                          const std::map<std::string, EffectVariablePtr>* variables = nullptr);

// ---------------------------------------------------------------------------
// Observers of effect reloads. Scene and Material derive from it; the
// constructor joins the library's observer list and the destructor leaves it.

class EffectUpdateObserver
{
public:
    EffectUpdateObserver();
    virtual ~EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&) = delete;
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) = delete;

    virtual void OnEffectUpdate(const EffectWeakPtr& effect) = 0;
};

class EffectUpdateManager
{
public:
    virtual void AddObserver(EffectUpdateObserver* observer);
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    virtual void NotifyObservers(const EffectWeakPtr& effect);

    const std::vector<EffectUpdateObserver*>& GetObservers() const { return m_Observers; }

protected:
    std::vector<EffectUpdateObserver*> m_Observers; // not owned; duplicates allowed
};

// ---------------------------------------------------------------------------
// The effect library: one entry per effect file of the storage.

class EffectFileEntry
{
public:
    EffectFileEntry(Storage::IStorage* storage, CEffectLuaState* luaState, const std::string& fileName);
    ~EffectFileEntry();
    EffectFileEntry(EffectFileEntry&& other) noexcept;
    EffectFileEntry& operator=(EffectFileEntry&& other) noexcept;
    EffectFileEntry(const EffectFileEntry&) = delete;
    EffectFileEntry& operator=(const EffectFileEntry&) = delete;

    // Reopens the file and reads its name and condition; false (no name, no
    // condition) when the file does not open. Drops the loaded effect.
    bool ReadHeader();
    bool IsOpen() const { return m_File != nullptr; }
    // Remembers the modification time of the file name taken relative to the
    // working folder; an entry whose time cannot be read is not on disk.
    void ReadDiskStatus();
    EffectWeakPtr GetEffect();
    bool HasChanged();
    bool MatchesMaps(const std::vector<std::string>& mapNames) const;
    const std::string& GetName() const { return m_EffectName; }
    const std::string& GetFileName() const { return m_FileName; }
    const std::vector<std::string>& GetConditionTextures() const { return m_ConditionTextures; }

private:
    Storage::IStorage* m_Storage;
    Storage::IStorageFile* m_File = nullptr; // owned; closed through the storage
    CEffectLuaState* m_LuaState;
    std::string m_FileName;
    std::string m_EffectName;
    std::vector<std::string> m_ConditionTextures;
    EffectPtr m_Effect;
    std::shared_ptr<pugi::xml_document> m_Header;
    int64_t m_ModificationTime = 0;
    bool m_OnDisk = false;
};

class EffectManager final : public EffectUpdateManager
{
public:
    typedef std::map<std::string, int32_t> ValueMap;

    static EffectManager* Instance(Storage::IStorage* storage);
    static void DeleteInstance();

    ~EffectManager();
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    Effect* FindEffect(const std::vector<std::string>& mapNames, const char* nameTemplate);
    Effect* FindEffectByName(const char* name);
    EffectPtr LoadEffectFile(const char* fileName);
    void SetMaterialSetName(const std::string& name);
    void UpdateEffectFiles();
    Effect* FindCompiledEffect(const std::string& fileName, const ValueMap& values);
    void AddCompiledEffect(const std::string& fileName, const ValueMap& values, const Effect& effect);
    CEffectLuaState* GetLuaState() { return m_LuaState.get(); }

private:
    explicit EffectManager(Storage::IStorage* storage);
    void ScanEffectFiles();

    std::vector<EffectFileEntry> m_Entries;
    bool m_Scanned = false;
    Storage::IStorage* m_Storage;
    std::unique_ptr<CEffectLuaState> m_LuaState;
    // The key sorts by file name, then by the values pair by pair.
    std::map<std::pair<std::string, ValueMap>, std::unique_ptr<Effect>> m_CompiledEffects;
    std::string m_MaterialSetName;
};
