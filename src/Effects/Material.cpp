// Materials: the surface of a mesh, the lazy choice of its effect, the
// generation of meta effects for its values, and the set-up of each pass.
#include "Engine/Effects/Material.h"

#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Log.h"

#include "Storage/Scene.pb.h"

#include <windows.h>

#include <climits>
#include <cstdio>

namespace
{
void ToColorValue(D3DCOLORVALUE& out, const ScenePack::Color& in)
{
    out.r = in.r();
    out.g = in.g();
    out.b = in.b();
    out.a = in.a();
}

// The blend modes of the user data key "diffuseMixMode"; 0 for an unknown name.
int32_t LookupDiffuseMixMode(const std::string& name)
{
    // Built once, on the first call. The numbers start at 1, which leaves 0 free to mean that the
    // name was not found.
    static const std::map<std::string, int32_t> modes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
    const auto found = modes.find(name);
    return found == modes.end() ? 0 : found->second;
}

// "diffuseMixIndex": a number (a floating one truncated) or a boolean; any
// other type counts as absent.
int32_t ReadDiffuseMixIndex(const nlohmann::json& value)
{
    // Booleans are tested first because they are not numbers to the JSON library. For numbers the
    // fraction is cut towards zero, so 2.9 gives 2 and -2.9 gives -2, while 3000000000 ends at
    // INT32_MAX. Strings, null, arrays and objects fall through to 0.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer() || value.is_number_float())
    {
        // Through double, so that values beyond 32 bits saturate instead of
        // being undefined.
        const double number = value.get<double>();
        if (number >= static_cast<double>(INT32_MAX))
            return INT32_MAX;
        if (number <= static_cast<double>(INT32_MIN))
            return INT32_MIN;
        return static_cast<int32_t>(number);
    }
    return 0;
}
} // namespace

// --- Construction ----------------------------------------------------------------------

Material::Material() : m_Effect(this)
{
    // Everything is zeroed first, so specular, emissive and power start at 0, and only diffuse and
    // ambient are raised to opaque white.
    m_Material = {};
    m_Material.Diffuse = {1, 1, 1, 1};
    m_Material.Ambient = {1, 1, 1, 1};
}

Material::Material(const ScenePack::Material& record, const TextureImageMap& images, Map::CTextureCache* cache)
    : Material()
{
    m_Name = record.name();
    ToColorValue(m_Material.Diffuse, record.diffuse());
    ToColorValue(m_Material.Ambient, record.ambient());
    ToColorValue(m_Material.Specular, record.specular());
    ToColorValue(m_Material.Emissive, record.emissive());
    m_Material.Power = record.power();
    if (record.has_metadata())
    {
        // Bad user data must not stop the scene from loading: log and keep null.
        nlohmann::json parsed = nlohmann::json::parse(record.metadata(), nullptr, false);
        // The last argument of parse turns exceptions off, so bad text comes back as a discarded
        // value that has to be tested here before it is stored.
        if (parsed.is_discarded())
            LogPrintf(g_Log, "Error: user data of material \"%s\" is not valid JSON, ignored\n", m_Name.c_str());
        else
            m_UserData = std::move(parsed);
    }
    // Absent optional fields mean an alpha reference of 0 and a one-sided surface, which BeginPass
    // draws with back-face culling on.
    m_AlphaRef = record.has_alpharef() ? record.alpharef() : 0;
    m_TwoSided = record.has_twosided() ? record.twosided() : false;
    m_Effect.CreateMaps(record, images, cache);
}

// Copies a material under a new name. m_MetaVariables is deliberately absent from the copied
// members: it holds addresses of values inside the source, so a copied table would read, and
// depend on the lifetime of, another material.
Material::Material(const Material& source, const std::string& name) : Material()
{
    m_Material = source.m_Material;
    m_Name = source.m_Name;
    m_TwoSided = source.m_TwoSided;
    m_Effect = source.m_Effect;
    m_AlphaRef = source.m_AlphaRef;
    m_Variables = source.m_Variables;
    m_Dirty = source.m_Dirty;
    m_UserData = source.m_UserData;

    if (!m_Effect.GetDevice())
        m_Effect.SetDevice(CDeviceManager::Instance()->GetDevice());
    m_Effect.SelectEffect();
    m_Effect.SetOwner(this);
    m_Effect.SetMapSlots();
    m_Name = name;
    // Set last and whatever the source's flag was, so the first query of the copy runs a full
    // UpdateEffect.
    m_Dirty = true;
}

Material::~Material() = default;

// --- Effect choice ------------------------------------------------------------------------

void Material::UpdateEffect()
{
    // The order of the steps matters. The effect must be known before the mix mode can replace it,
    // the mix values must be stored before the meta text is generated from them, and a technique
    // can be chosen only after the techniques have been read.
    if (!m_Effect.GetDevice())
        m_Effect.SetDevice(CDeviceManager::Instance()->GetDevice());
    m_Effect.SelectEffect();
    ApplyDiffuseMixMode();
    CompileMetaEffects();
    m_Effect.SelectTechnique();
    // Cleared at the very end because ApplyDiffuseMixMode may set the flag again through
    // SetVariable; those values have already gone through CompileMetaEffects by now.
    m_Dirty = false;
}

// Turns the user data into two effect variables. Without a "diffuseMixMode" key, or with user data
// that is not an object, the chosen effect stays as it is and a lone "diffuseMixIndex" has no
// effect.
void Material::ApplyDiffuseMixMode()
{
    if (!m_UserData.is_object() || !m_UserData.contains("diffuseMixMode"))
        return;
    // An effect that already has the name part is kept, so the template is not replaced and the
    // effect not selected a second time on each update.
    if (m_Effect.GetName().find("MatDiffMix") == std::string::npos)
    {
        m_Effect.SetEffectNameTemplate("MatDiffMix.*");
        m_Effect.SelectEffect();
    }
    // Marked before the values are set, since SetVariable raises m_Dirty only for marked entries.
    // The subscript also creates the entries on the first run.
    m_Variables["MatDiffMixType"].usedByMeta = true;
    m_Variables["MatDiffMixIndex"].usedByMeta = true;

    // A mode that is not a string is reported like an unknown name, as its
    // JSON text.
    const nlohmann::json& modeValue = m_UserData["diffuseMixMode"];
    // A numeric mode is not taken as a mode number: 3 becomes the text "3", is not found by the
    // lookup, and ends as mode 1 with a log line.
    const std::string modeName = modeValue.is_string() ? modeValue.get<std::string>() : modeValue.dump();
    int32_t mode = LookupDiffuseMixMode(modeName);
    if (mode == 0)
    {
        LogPrintf(g_Log, "Error: Unknown color mix mode: %s in material %s.\n", modeName.c_str(), m_Name.c_str());
        mode = 1;
    }
    SetVariable("MatDiffMixType", mode);

    const auto index = m_UserData.find("diffuseMixIndex");
    SetVariable("MatDiffMixIndex", index == m_UserData.end() ? 0 : ReadDiffuseMixIndex(*index));
}

// Brings the generated text and the techniques read from it up to date. First the set of names the
// blocks read is found, then that set with its values serves as the key under which compiled
// effects are shared between materials.
void Material::CompileMetaEffects()
{
    MaterialEffect& effect = m_Effect;
    if (!effect.IsMeta())
    {
        // A plain effect has no blocks that read values, so stored values are dropped here,
        // including those from ApplyDiffuseMixMode. Addresses into m_Variables must not be used
        // after this point.
        m_Variables.clear();
        // The table points into the entries just removed.
        m_MetaVariables.clear();
        return;
    }
    if (effect.m_EffectChanged)
    {
        // Another effect may read other names, so the table and the marks start over. The values
        // themselves stay in m_Variables, and a name the new text asks for finds its value there
        // and gets its mark back in the loop below.
        m_MetaVariables.clear();
        for (auto& entry : m_Variables)
            entry.second.usedByMeta = false;
        effect.m_EffectChanged = false;
    }

    CLuaMetaText& meta = effect.GetMetaText();
    if (!meta.IsUpToDate())
    {
        effect.ClearLoaded();
        CEffectLuaServices::Instance()->SetSourceName(effect.GetFileName());
        // The names a text needs are found by running it. Each round runs all blocks with the
        // known values, and names they asked for in vain join the table for the next round.
        // Several rounds can be needed: a block may first miss "MatDiffMixType", then, seeing 2,
        // take a branch that misses "MatDiffMixIndex", so the third round is the first complete
        // one. The text kept is that of the last round.
        for (;;)
        {
            // The blocks read the values through the table as they are now.
            EffectVariableMap table;
            for (const auto& entry : m_MetaVariables)
            {
                EffectVariablePtr variable = std::make_shared<EffectVariable>(entry.first.c_str(), "");
                // The cast keeps the bit pattern, so -1 is passed as 0xFFFFFFFF.
                variable->SetDWORD(static_cast<uint32_t>(*entry.second));
                table[entry.first] = variable;
            }
            const std::set<std::string> missing = meta.Update(table);
            if (missing.empty())
                break;
            for (const std::string& name : missing)
            {
                MaterialVariable& variable = m_Variables[name];
                variable.usedByMeta = true;
                // The table keeps this address, not the number, so a later SetVariable is seen
                // without touching the table. This holds only while the container leaves its
                // entries in place when others are added, as std::map does.
                int32_t* value = &variable.value;
                for (unsigned slot = 0; slot < MS_Count; ++slot)
                {
                    const MaterialEffect::TMapSlotEntry& entry = effect.GetSlot(slot);
                    // Such a name takes its number from the map in the slot: for a slot entry
                    // named "Bump" the name is "BumpTexCoordIndex". The address then leads into
                    // m_TexCoordList, so a value stored under that name with SetVariable does not
                    // reach the blocks.
                    if (entry.present && entry.map && name == entry.name + "TexCoordIndex")
                    {
                        int32_t& channel = effect.m_TexCoordList[slot];
                        channel = static_cast<int32_t>(entry.map->GetTexCoordIndex());
                        value = &channel;
                    }
                }
                m_MetaVariables[name] = value;
            }
        }
        if (MaterialEffect::GetDumpCompiledMetaEffects())
        {
            // The result is ignored because the directory usually exists already. Binary mode
            // writes the text byte for byte, without changing its line ends, and a file that
            // cannot be opened is skipped silently.
            CreateDirectoryA("CompiledMetaEffects", nullptr);
            const std::string path = "CompiledMetaEffects\\" + effect.GetName() + ".xml";
            if (FILE* file = fopen(path.c_str(), "wb"))
            {
                const std::string& text = meta.GetProducedText();
                fwrite(text.data(), 1, text.size(), file);
                fclose(file);
            }
        }
    }

    if (!effect.IsLoaded())
    {
        // The numbers are copied out of the table at this moment. File name and values together
        // form the key: the same file with MatDiffMixType 1 and with 2 gives two separate entries.
        EffectManager::ValueMap values;
        for (const auto& entry : m_MetaVariables)
            values[entry.first] = *entry.second;
        EffectManager* library = EffectManager::Instance(Storage::GetMainStorage());
        const std::string fileName = effect.GetFileName();
        if (Effect* cached = library->FindCompiledEffect(fileName, values))
        {
            // The qualified call assigns only the Effect part, so members that MaterialEffect
            // adds, such as the texture channel list and the meta text, remain those of this
            // material.
            effect.Effect::operator=(*cached);
        }
        else
        {
            effect.LoadMetaText();
            library->AddCompiledEffect(fileName, values, effect);
        }
        // The copy or the new read replaced the techniques.
        effect.m_Technique = nullptr;
        effect.m_Ready = false;
    }
}

// --- Queries of the drawing code ------------------------------------------------------------

int Material::GetPassCount()
{
    // Changes only raise m_Dirty, and the work is done at the next query, so this call may load
    // and compile an effect. An effect that is not ready reports 0 passes.
    if (m_Dirty)
        UpdateEffect();
    return m_Effect.IsReady() ? m_Effect.GetPassCount() : 0;
}

Technique* Material::GetTechnique()
{
    if (m_Dirty)
        UpdateEffect();
    // The techniques can be replaced by a later update, so the pointer should not be kept across
    // changes to the material.
    return m_Effect.IsReady() ? m_Effect.GetTechnique() : nullptr;
}

Technique* Material::GetAmbientTechnique()
{
    if (m_Dirty)
        UpdateEffect();
    return m_Effect.IsReady() ? &m_Effect.GetAmbientTechnique() : nullptr;
}

bool Material::NeedsTangents() const
{
    // Being const, this does not update first: it answers for the effect as last chosen, even
    // while m_Dirty is set.
    return m_Effect.NeedsTangents();
}

HRESULT Material::BeginPass(IDirect3DDevice9* device, int pass)
{
    if (m_Dirty)
        UpdateEffect();
    // Checked before the device is touched, so a failed call leaves its states unchanged.
    if (!m_Effect.IsReady())
        return E_FAIL;
    device->SetMaterial(&m_Material);
    CDeviceManager* states = CDeviceManager::Instance();
    states->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(m_AlphaRef));
    states->SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Values go into the effect's variables before the pass begins, so that the pass is set up
    // with the current ones.
    BindVariables();
    m_Effect.BeginPass(pass);
    if (m_Effect.m_TexCoordChanged)
    {
        // The meta effect was generated for the old channel.
        m_Effect.GetMetaText().Invalidate();
        m_Effect.m_TexCoordChanged = false;
        // The pass just begun still used the old channel; the text is generated anew at the next
        // query or pass.
        m_Dirty = true;
    }
    return 0;
}

// --- Choice and values --------------------------------------------------------------------------

void Material::SetEffectNameTemplate(const std::string& pattern)
{
    m_Effect.SetEffectNameTemplate(pattern);
    m_Dirty = true;
}

std::string Material::GetEffectNameTemplate() const
{
    return m_Effect.GetEffectNameTemplate();
}

void Material::SetAmbientEffectNameTemplate(const std::string& pattern)
{
    m_Effect.SetAmbientEffectNameTemplate(pattern);
    m_Dirty = true;
}

void Material::SetMapPresent(unsigned slot, bool present)
{
    // An unchanged state returns early, so setting the same presence every frame costs no update.
    if (slot >= MS_Count || m_Effect.IsMapPresent(slot) == present)
        return;
    m_Effect.SetMapPresent(slot, present);
    m_Dirty = true;
}

bool Material::IsMapPresent(unsigned slot) const
{
    return m_Effect.IsMapPresent(slot);
}

Map* Material::GetMap(unsigned slot) const
{
    return m_Effect.GetMap(slot);
}

void Material::SetMapFrameRate(unsigned rate, unsigned slot)
{
    m_Effect.SetMapFrameRate(rate, slot);
}

void Material::SetVariable(const std::string& name, int32_t value)
{
    // An unknown name gets an entry, so a value may be set before any effect asks for it. The
    // number reaches the effect later, in BindVariables. Only a real change of a value the meta
    // text reads makes the material dirty: storing 2 over 2 does not.
    MaterialVariable& entry = m_Variables[name];
    const int32_t previous = entry.value;
    entry.value = value;
    if (entry.usedByMeta && previous != value)
    {
        m_Dirty = true;
        // A variable of its own keeps BindVariables from binding the entry to
        // the technique's variable of that name.
        if (!entry.variable)
            entry.variable = std::make_shared<EffectVariable>("", "");
    }
}

void Material::BindVariables()
{
    // Updating may remove entries (a plain effect keeps no values), so it runs
    // before the walk, when an entry still has to be bound.
    if (m_Dirty)
    {
        for (const auto& entry : m_Variables)
        {
            if (!entry.second.variable)
            {
                UpdateEffect();
                // One update is enough, and the walk must end here, since the update may have
                // removed the entry the iterator stands on.
                break;
            }
        }
    }
    for (auto& entry : m_Variables)
    {
        MaterialVariable& variable = entry.second;
        // The lookup is made once and its result kept until OnEffectUpdate drops it. A name that
        // gave no variable is tried again on the next call.
        if (!variable.variable && m_Effect.IsReady())
            variable.variable = m_Effect.GetTechnique()->GetVariable(entry.first);
        if (variable.variable)
            variable.variable->SetDWORD(static_cast<uint32_t>(variable.value));
    }
}

void Material::BindTuning(TuningControl* tuning, const std::string& prefix)
{
    if (m_Dirty)
        UpdateEffect();
    if (m_Effect.IsReady())
        BindEffectVariableTuning(m_Effect.GetTechnique(), this, tuning, prefix);
}

bool Material::SetTechnique(const std::string& techniqueName)
{
    // Returns true only when the technique was really switched; asking for the current one gives
    // false, as does an unknown name.
    if (!m_Effect.IsEffectFound() || techniqueName == m_Effect.m_TechniqueName)
        return false;
    for (unsigned i = 0; i < m_Effect.GetTechniqueCount(); ++i)
    {
        // The base class is named because the GetTechnique without arguments in MaterialEffect
        // hides this overload.
        Technique& technique = m_Effect.Effect::GetTechnique(i);
        if (technique.GetName() != techniqueName)
            continue;
        m_Effect.m_Technique = &technique;
        // Map and standard bindings belong to one technique, so both are made again for the new
        // one, with the old binders cleared first.
        m_Effect.BindMapVariables();
        m_Effect.m_StandardBinders.clear();
        m_Effect.BindStandardVariables(technique, m_Effect.m_StandardBinders);
        m_Effect.m_TechniqueName = techniqueName;
        return true;
    }
    return false;
}

void Material::OnEffectUpdate(const EffectWeakPtr& effect)
{
    const EffectPtr reloaded = effect.lock();
    if (!reloaded)
        return;
    const std::string name = reloaded->GetName();
    // The library's old ambient effect is gone by now; its name lives on in
    // the technique copied from it.
    const bool ambient = m_Effect.m_AmbientEffect && name == m_Effect.GetAmbientTechnique().GetEffectName();
    if (name != m_Effect.GetName() && !ambient)
        return;
    // The kept variables belong to the techniques from before the reload. With them dropped and
    // the material dirty, BindVariables updates the effect first and then looks them up anew.
    m_Dirty = true;
    for (auto& entry : m_Variables)
        entry.second.variable.reset();
}

// --- Accessors ----------------------------------------------------------------------------------

void Material::SetName(const std::string& name)
{
    if (&name != &m_Name)
        m_Name = name;
}

bool Material::HasAlpha() const
{
    return IsMapPresent(MS_Alpha) || IsMapPresent(MS_DiffuseAlpha);
}

uint32_t Material::GetPresentMapMask() const
{
    uint32_t mask = 0;
    for (unsigned slot = 0; slot < MS_Count; ++slot)
    {
        // Bit n stands for slot n, so slots 0 and 2 alone give 1 + 4 = 5. The 32-bit mask limits
        // MS_Count to 32.
        if (IsMapPresent(slot))
            mask |= 1u << slot;
    }
    return mask;
}

bool Material::IsOmniPass() const
{
    return m_Effect.IsOmniPass();
}

CLocalTimer* Material::GetTimer() const
{
    return m_Effect.GetTimer();
}

void Material::Dump() const
{
    // The scene-pack map ids in alphabetical order, with their slots.
    static const std::pair<const char*, unsigned> kIds[] = {{"Alpha", MS_Alpha},
                                                            {"Bump", MS_Bump},
                                                            {"Diffuse", MS_Diffuse},
                                                            {"Diffuse2", MS_Diffuse2},
                                                            {"Diffuse3", MS_Diffuse3},
                                                            {"DiffuseAlpha", MS_DiffuseAlpha},
                                                            {"EnvAlpha", MS_EnvironmentAlpha},
                                                            {"Environment", MS_Environment},
                                                            {"Light", MS_Light},
                                                            {"Projection", MS_Projection},
                                                            {"Specular", MS_Specular}};
    LogPrintf(g_Log, "Material: %s\n", m_Name.c_str());
    std::string line = "Maps: ";
    bool first = true;
    for (const auto& id : kIds)
    {
        // Slots without a map are skipped before the separator is written, so the list has no
        // stray commas; with no map at all the line is just "Maps: ".
        if (!IsMapPresent(id.second))
            continue;
        if (!first)
            line += ", ";
        line += id.first;
        first = false;
    }
    line += "\n";
    g_Log.Write(line);
}
