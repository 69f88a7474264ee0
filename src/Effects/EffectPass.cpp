// Effect passes: the states, textures, transforms, shaders and constants of one
// pass, built once from the effect file and applied before every draw of it.
#include "Engine/Effects/Effect.h"
#include "Engine/Graphics/DeviceManager.h"

#include <algorithm>

namespace
{
// Direct3D 9 fixed-function blending has eight stages, 0 to 7. Apply compares against this bound,
// so a pass that uses stage 7 gets no terminating stage after it.
const int kLastStage = 7;

// Wraps a literal in a variable of its own, so Apply reads every state through a pointer and need
// not ask whether the value was written in the file or comes from a shared variable.
EffectVariablePtr LocalDWORD(const char* name, DWORD value)
{
    auto local = std::make_shared<EffectVariable>(name, "");
    local->SetDWORD(value);
    return local;
}

// A constant written in the file: a variable of its own with the value of the
// reader's temporary, but named as a local so that binding a technique's table
// never re-points it.
EffectVariablePtr LocalConstant(const char* name, const EffectVariable& value)
{
    auto local = std::make_shared<EffectVariable>(name, "");
    // The capacity is carried over separately because the setters below receive only the values
    // and, for arrays, their count.
    local->SetCapacity(value.GetCapacity());
    switch (value.GetKind())
    {
    case TVDWORD:
        local->SetDWORD(value.GetValue());
        break;
    case TVVector:
    {
        const float* v = value.GetVector();
        local->SetVector(v[0], v[1], v[2], v[3]);
        break;
    }
    case TVMatrix:
        local->SetMatrix(*value.GetMatrix());
        break;
    case TVTexture:
        local->SetTexture(value.GetTexture());
        break;
    case TVMatrixArray:
        local->SetMatrixArray(value.GetMatrixArray(), value.GetMatrixArrayCount());
        break;
    case TVVectorArray:
        local->SetVectorArray(value.GetVectorArray(), value.GetVectorArrayCount());
        break;
    // Any other kind yields a variable with just its name and capacity; no value is copied.
    default:
        break;
    }
    return local;
}

// The pixel and vertex constant setters share this signature, so one upload loop serves both. The
// calling convention is part of the type and has to match the COM methods.
typedef HRESULT (STDMETHODCALLTYPE IDirect3DDevice9::*ConstantSetter)(UINT, const float*, UINT);

// Lengths are counted in registers of four floats. The entry's type, not the variable's kind,
// decides which getter is read, so the two must agree. Array lengths are read from the variable at
// each call and may change between draws.
void WriteConstants(IDirect3DDevice9* device, ConstantSetter set,
                    const std::vector<EffectPass::TShaderConstantEntry>& constants)
{
    for (const EffectPass::TShaderConstantEntry& c : constants)
    {
        const EffectVariable& v = *c.variable;
        switch (c.type)
        {
        case SCT_Float4:
            (device->*set)(c.firstRegister, v.GetVector(), 1);
            break;
        // A 4x4 matrix fills four consecutive registers: with a first register of 10 it occupies
        // 10 to 13.
        case SCT_Matrix:
            (device->*set)(c.firstRegister, &v.GetMatrix()->_11, 4);
            break;
        // Four registers per matrix, so an array of 3 writes 12. An empty array writes nothing and
        // leaves the registers as they were.
        case SCT_MatrixArray:
            if (v.GetMatrixArrayCount() > 0 && v.GetMatrixArray())
                (device->*set)(c.firstRegister, &v.GetMatrixArray()->_11, 4 * v.GetMatrixArrayCount());
            break;
        // Both types read the vector array, whose count is already in registers: 6 vectors write 6
        // registers, with no factor for the matrix size.
        case SCT_MatrixArray4x3:
        case SCT_Float4Array:
            if (v.GetVectorArrayCount() > 0 && v.GetVectorArray())
                (device->*set)(c.firstRegister, v.GetVectorArray(), v.GetVectorArrayCount());
            break;
        }
    }
}

// The first entry whose selector is absent or holds the entry's value.
template <typename Entry> const Entry* ChooseShader(const std::vector<Entry>& entries)
{
    // Order matters, because an entry without a selector ends the search and hides those after it.
    // With selector values 1 and 2 followed by an entry without a selector, a current value of 2
    // picks the second and a value of 5 falls through to the third.
    for (const Entry& e : entries)
    {
        if (!e.selector || e.selector->GetValue() == e.selectorValue)
            return &e;
    }
    // Also the result for an empty list; callers treat both cases as having no shader of this
    // kind.
    return nullptr;
}

// Looks the variable up by its own name and swaps the pointer, not the value, so later changes to
// the table's variable are seen by this entry.
void Rebind(EffectVariablePtr& variable, const std::unordered_map<std::string, TechniqueVariable>& table)
{
    // A shader entry without a selector is unconditional and has to stay that way.
    if (!variable)
        return;
    auto found = table.find(variable->GetName());
    // An entry must always read some variable, so an empty table slot leaves it.
    if (found != table.end() && found->second.variable)
        variable = found->second.variable;
}
} // namespace

// --- lifetime: the shader entries' own COM references ------------------------------

EffectPass::EffectPass() {}

// The vectors copy raw shader pointers, so each needs a reference here to balance the Release in
// Clear. Variables are shared with the source pass, local ones included, until BindVariables
// points an entry elsewhere.
EffectPass::EffectPass(const EffectPass& other)
    : m_TextureStageStates(other.m_TextureStageStates), m_SamplerStates(other.m_SamplerStates),
      m_RenderStates(other.m_RenderStates), m_Textures(other.m_Textures), m_Transforms(other.m_Transforms),
      m_PixelShaders(other.m_PixelShaders), m_VertexShaders(other.m_VertexShaders),
      m_PixelShaderConstants(other.m_PixelShaderConstants), m_VertexShaderConstants(other.m_VertexShaderConstants),
      m_VertexComponents(other.m_VertexComponents)
{
    for (TPixelShaderEntry& e : m_PixelShaders)
    {
        if (e.shader)
            e.shader->AddRef();
    }
    for (TVertexShaderEntry& e : m_VertexShaders)
    {
        if (e.shader)
            e.shader->AddRef();
        if (e.declaration)
            e.declaration->AddRef();
    }
}

EffectPass& EffectPass::operator=(const EffectPass& other)
{
    if (this != &other)
    {
        // Copy first: the copy holds its own references before ours go.
        EffectPass copy(other);
        Clear();
        // Swapping moves the references without touching their counts. Clear has just emptied our
        // vectors, so the temporary's destructor finds nothing left to release.
        m_TextureStageStates.swap(copy.m_TextureStageStates);
        m_SamplerStates.swap(copy.m_SamplerStates);
        m_RenderStates.swap(copy.m_RenderStates);
        m_Textures.swap(copy.m_Textures);
        m_Transforms.swap(copy.m_Transforms);
        m_PixelShaders.swap(copy.m_PixelShaders);
        m_VertexShaders.swap(copy.m_VertexShaders);
        m_PixelShaderConstants.swap(copy.m_PixelShaderConstants);
        m_VertexShaderConstants.swap(copy.m_VertexShaderConstants);
        m_VertexComponents = copy.m_VertexComponents;
    }
    return *this;
}

EffectPass::~EffectPass()
{
    Clear();
}

// The releases must come before the vectors are emptied, since the entries hold raw pointers that
// do not release themselves. The pass is left empty and can be built again.
void EffectPass::Clear()
{
    for (TPixelShaderEntry& e : m_PixelShaders)
    {
        if (e.shader)
            e.shader->Release();
    }
    for (TVertexShaderEntry& e : m_VertexShaders)
    {
        if (e.shader)
            e.shader->Release();
        if (e.declaration)
            e.declaration->Release();
    }
    m_TextureStageStates.clear();
    m_SamplerStates.clear();
    m_RenderStates.clear();
    m_Textures.clear();
    m_Transforms.clear();
    m_PixelShaders.clear();
    m_VertexShaders.clear();
    m_PixelShaderConstants.clear();
    m_VertexShaderConstants.clear();
    m_VertexComponents = 0;
}

// --- building ------------------------------------------------------------------------

void EffectPass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value,
                                      const EffectVariablePtr& variable)
{
    // The literal counts only when no variable is given. The state is stored as a DWORD because
    // sampler states use the same entry type; Apply casts it back.
    m_TextureStageStates.push_back(
        {stage, static_cast<DWORD>(state), variable ? variable : LocalDWORD("LocalTextureStageState", value)});
}

void EffectPass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value,
                                 const EffectVariablePtr& variable)
{
    m_SamplerStates.push_back(
        {sampler, static_cast<DWORD>(state), variable ? variable : LocalDWORD("LocalSamplerState", value)});
}

void EffectPass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& variable)
{
    m_RenderStates.push_back({state, variable ? variable : LocalDWORD("LocalRenderState", value)});
}

void EffectPass::AddTexture(DWORD stage, const EffectVariablePtr& variable)
{
    EffectVariablePtr v = variable;
    if (!v)
    {
        // A null texture is a real entry: Apply clears the stage instead of keeping the last
        // texture, and the stage still counts towards the highest one used.
        v = std::make_shared<EffectVariable>("LocalTexture", "");
        v->SetTexture(nullptr);
    }
    m_Textures.push_back({stage, v});
}

void EffectPass::AddTransform(D3DTRANSFORMSTATETYPE transform, const EffectVariablePtr& variable)
{
    m_Transforms.push_back(
        {transform, variable ? variable : std::make_shared<EffectVariable>("LocalTransformationVariable", "")});
}

void EffectPass::AddPixelShader(IDirect3DPixelShader9* shader, uint32_t selectorValue,
                                const EffectVariablePtr& selector)
{
    // The pass takes a reference of its own and the caller keeps its own. A null shader is
    // accepted, and choosing that entry selects fixed-function pixel processing.
    if (shader)
        shader->AddRef();
    m_PixelShaders.push_back({selectorValue, selector, shader});
}

void EffectPass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                                 uint32_t selectorValue, const EffectVariablePtr& selector)
{
    if (shader)
        shader->AddRef();
    // The declaration is a separate COM object with its own count, so it is held and released
    // independently of the shader.
    if (declaration)
        declaration->AddRef();
    m_VertexShaders.push_back({selectorValue, selector, shader, declaration});
}

void EffectPass::AddPixelShaderConstant(UINT firstRegister, ShaderConstantType type, UINT elementCount,
                                        const EffectVariablePtr& variable)
{
    // The variable must not be null: unlike the state and texture entries, no local one is
    // substituted, and WriteConstants dereferences it.
    m_PixelShaderConstants.push_back({firstRegister, type, variable, elementCount});
}

void EffectPass::AddPixelShaderConstant(UINT firstRegister, ShaderConstantType type, const EffectVariable& value)
{
    // The value is copied into a new variable, so the caller's object may go away afterwards.
    m_PixelShaderConstants.push_back({firstRegister, type, LocalConstant("LocalPixelShaderConstant", value), 0});
}

void EffectPass::AddVertexShaderConstant(UINT firstRegister, ShaderConstantType type, UINT elementCount,
                                         const EffectVariablePtr& variable)
{
    m_VertexShaderConstants.push_back({firstRegister, type, variable, elementCount});
}

void EffectPass::AddVertexShaderConstant(UINT firstRegister, ShaderConstantType type, const EffectVariable& value)
{
    m_VertexShaderConstants.push_back({firstRegister, type, LocalConstant("LocalVertexShaderConstant", value), 0});
}

void EffectPass::SetVertexComponents(const std::vector<std::string>& names)
{
    // Exact case on purpose: a misspelt component still gets a position stream.
    for (const std::string& name : names)
    {
        // Bits add up over repeated calls until Clear. "Normal" and "TexCoord" give just those two
        // bits, without position, while "normal" in lower case gives the position bit.
        if (name == "Normal")
            m_VertexComponents |= VC_Normal;
        else if (name == "TexCoord")
            m_VertexComponents |= VC_TexCoord;
        else if (name == "Tangent")
            m_VertexComponents |= VC_Tangent;
        else if (name == "Binormal")
            m_VertexComponents |= VC_Binormal;
        else
            m_VertexComponents |= VC_Position;
    }
}

// Affects only entries already added, so it belongs after the pass is built. Selectors are rebound
// too, which lets the technique's variables steer the shader choice.
void EffectPass::BindVariables(const std::unordered_map<std::string, TechniqueVariable>& table)
{
    for (TStageStateEntry& e : m_TextureStageStates)
        Rebind(e.variable, table);
    for (TStageStateEntry& e : m_SamplerStates)
        Rebind(e.variable, table);
    for (TRenderStateEntry& e : m_RenderStates)
        Rebind(e.variable, table);
    for (TTextureEntry& e : m_Textures)
        Rebind(e.variable, table);
    for (TTransformEntry& e : m_Transforms)
        Rebind(e.variable, table);
    for (TPixelShaderEntry& e : m_PixelShaders)
        Rebind(e.selector, table);
    for (TVertexShaderEntry& e : m_VertexShaders)
        Rebind(e.selector, table);
    for (TShaderConstantEntry& e : m_PixelShaderConstants)
        Rebind(e.variable, table);
    for (TShaderConstantEntry& e : m_VertexShaderConstants)
        Rebind(e.variable, table);
}

// --- apply ---------------------------------------------------------------------------
// States that a caller's PopStates must be able to restore go through the cache;
// textures, shaders, declarations and constants go straight to the device, which
// is why they stay set after the pop.

void EffectPass::Apply()
{
    CDeviceManager* manager = CDeviceManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();

    // Values are fetched at each call, so changing a variable between draws takes effect without
    // rebuilding the pass.
    for (const TRenderStateEntry& e : m_RenderStates)
        manager->SetRenderState(e.state, e.variable->GetValue());

    int highestStage = -1;
    for (const TStageStateEntry& e : m_TextureStageStates)
    {
        manager->SetTextureStageState(e.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(e.state), e.variable->GetValue());
        // The cast keeps the comparison signed; as a DWORD the starting -1 would be the largest
        // value.
        highestStage = std::max(highestStage, static_cast<int>(e.stage));
    }
    for (const TStageStateEntry& e : m_SamplerStates)
    {
        manager->SetSamplerState(e.stage, static_cast<D3DSAMPLERSTATETYPE>(e.state), e.variable->GetValue());
        highestStage = std::max(highestStage, static_cast<int>(e.stage));
    }
    for (const TTextureEntry& e : m_Textures)
    {
        device->SetTexture(e.stage, e.variable->GetTexture());
        highestStage = std::max(highestStage, static_cast<int>(e.stage));
    }

    // Ends the stage cascade after the pass's own stages, so that stages a
    // previous pass left on do not blend into this one.
    if (highestStage < kLastStage)
    {
        // Stages 0 and 1 in use give 2. A pass that names no stage, sampler or texture gives -1 +
        // 1 = 0, which turns off stage 0 itself.
        const DWORD next = static_cast<DWORD>(highestStage + 1);
        // A disabled colour operation ends the cascade at that stage, so the stages above it need
        // no change.
        manager->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        manager->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTexture(next, nullptr);
    }

    for (const TTransformEntry& e : m_Transforms)
        manager->SetTransform(e.transform, e.variable->GetMatrix());

    if (const TPixelShaderEntry* pixel = ChooseShader(m_PixelShaders))
    {
        WriteConstants(device, &IDirect3DDevice9::SetPixelShaderConstantF, m_PixelShaderConstants);
        device->SetPixelShader(pixel->shader);
    }
    else
    {
        // Unlike the vertex side below, a missing pixel shader is set explicitly, so one from an
        // earlier pass cannot stay active.
        device->SetPixelShader(nullptr);
    }

    // A fixed-function pass (no vertex shader) keeps the vertex shader and the
    // texture-coordinate set-up of whoever drew before.
    const TVertexShaderEntry* vertex = ChooseShader(m_VertexShaders);
    // This also happens when vertex shader entries exist but no selector matches.
    if (!vertex)
        return;
    // Constant registers belong to the device, not to a shader, so they can be filled before the
    // shader is set.
    WriteConstants(device, &IDirect3DDevice9::SetVertexShaderConstantF, m_VertexShaderConstants);
    // Shaders read their own texture coordinates: undo any fixed-function
    // coordinate generation or transform left on a stage.
    for (DWORD stage = 0; stage <= static_cast<DWORD>(kLastStage); ++stage)
    {
        // Writing the bare stage number also clears the generation flags in the upper bits. It
        // runs after the pass's own stage states and so overrides any coordinate index they set.
        manager->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        manager->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    device->SetVertexShader(vertex->shader);
    device->SetVertexDeclaration(vertex->declaration);
}
