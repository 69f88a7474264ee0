// The material's effect instance: its eleven map slots, the choice of an
// effect file for the present maps, the technique and the pass order.
#include "Engine/Effects/Material.h"

#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

#include "Storage/Scene.pb.h"

namespace
{
// Slot names as effect conditions and variable names know them; slot 7 is a
// "Diffuse" texture to both.
const char* const kSlotNames[MS_Count] = {"Diffuse",          "Diffuse2",   "Diffuse3", "Bump",
                                          "Environment",      "Alpha",      "Light",    "Diffuse",
                                          "EnvironmentAlpha", "Projection", "Specular"};

// Map-kind filter: slot -> allowed. Slots not in it load.
std::map<unsigned, bool>& MapKindFilter()
{
    static std::map<unsigned, bool> filter;
    return filter;
}

bool g_DumpCompiledMetaEffects = false;

// The slot of a scene-pack map id; MS_Count for an id no slot takes.
unsigned SlotOfMapId(const std::string& id)
{
    static const char* const kIds[MS_Count] = {"Diffuse",     "Diffuse2",   "Diffuse3", "Bump",
                                               "Environment", "Alpha",      "Light",    "DiffuseAlpha",
                                               "EnvAlpha",    "Projection", "Specular"};
    for (unsigned slot = 0; slot < MS_Count; ++slot)
    {
        if (id == kIds[slot])
            return slot;
    }
    return MS_Count;
}

// EnvironmentMap cannot be assigned (it holds a cube texture): the base part
// is copied, and the cube comes from the program-wide cube cache, where every
// loaded cube is kept under its map's name, which gains the reference.
void CopyEnvironmentMap(EnvironmentMap& target, const EnvironmentMap& source)
{
    static_cast<Map&>(target) = static_cast<const Map&>(source);
    if (source.GetCubeTexture())
        target.TakeCachedCubeTexture(source.GetName());
}
} // namespace

// --- Construction and copying ------------------------------------------------------

MaterialEffect::MaterialEffect(Material* owner)
    : m_Owner(owner), m_DeviceManager(CDeviceManager::Instance()),
      m_Timer(std::make_shared<CLocalTimer>(1.0f, GetGlobalTimer()->GetTime(), GetGlobalTimer())),
      m_DiffuseMap(std::make_shared<DiffuseMap>()), m_Diffuse2Map(std::make_shared<DiffuseMap>()),
      m_Diffuse3Map(std::make_shared<DiffuseMap>()), m_BumpMap(std::make_shared<DiffuseMap>()),
      m_EnvironmentMap(std::make_shared<EnvironmentMap>()), m_AlphaMap(std::make_shared<AlphaMap>()),
      m_LightMap(std::make_shared<LightMap>()), m_DiffuseAlphaMap(std::make_shared<DiffuseAlphaMap>()),
      m_EnvironmentAlphaMap(std::make_shared<AlphaMap>()), m_ProjectionMap(std::make_shared<ProjectionMap>()),
      m_SpecularMap(std::make_shared<EnvironmentMap>())
{
    SetMapSlots();
}

MaterialEffect::~MaterialEffect() = default;

void MaterialEffect::SetMapSlots()
{
    Map* const maps[MS_Count] = {m_DiffuseMap.get(),    m_Diffuse2Map.get(),     m_Diffuse3Map.get(),
                                 m_BumpMap.get(),       m_EnvironmentMap.get(),  m_AlphaMap.get(),
                                 m_LightMap.get(),      m_DiffuseAlphaMap.get(), m_EnvironmentAlphaMap.get(),
                                 m_ProjectionMap.get(), m_SpecularMap.get()};
    m_Slots.resize(MS_Count);
    for (unsigned slot = 0; slot < MS_Count; ++slot)
    {
        m_Slots[slot].name = kSlotNames[slot];
        m_Slots[slot].map = maps[slot];
    }
}

MaterialEffect& MaterialEffect::operator=(const MaterialEffect& other)
{
    if (this == &other)
        return *this;
    Effect::operator=(other);
    m_EffectChanged = other.m_EffectChanged;
    m_TexCoordList = other.m_TexCoordList;
    m_TexCoordChanged = other.m_TexCoordChanged;
    m_Owner = other.m_Owner;
    m_EffectFound = other.m_EffectFound;
    m_LogFailure = other.m_LogFailure;
    m_NameTemplate = other.m_NameTemplate;
    m_AmbientNameTemplate = other.m_AmbientNameTemplate;
    m_Device = other.m_Device;
    m_DeviceManager = other.m_DeviceManager;
    m_Timer = std::make_shared<CLocalTimer>(*other.m_Timer);
    // Names and present flags; SetMapSlots points the entries at our maps.
    m_Slots = other.m_Slots;

    *m_DiffuseMap = *other.m_DiffuseMap;
    *m_Diffuse2Map = *other.m_Diffuse2Map;
    *m_Diffuse3Map = *other.m_Diffuse3Map;
    *m_BumpMap = *other.m_BumpMap;
    CopyEnvironmentMap(*m_EnvironmentMap, *other.m_EnvironmentMap);
    *m_AlphaMap = *other.m_AlphaMap;
    *m_LightMap = *other.m_LightMap;
    *m_DiffuseAlphaMap = *other.m_DiffuseAlphaMap;
    *m_EnvironmentAlphaMap = *other.m_EnvironmentAlphaMap;
    *m_ProjectionMap = *other.m_ProjectionMap;
    CopyEnvironmentMap(*m_SpecularMap, *other.m_SpecularMap);

    // The selected technique is the same one of our own copy of the effect.
    m_Technique = nullptr;
    for (unsigned i = 0; i < other.m_Techniques.size(); ++i)
    {
        if (other.m_Technique == &other.m_Techniques[i] && i < m_Techniques.size())
            m_Technique = &m_Techniques[i];
    }
    m_TechniqueName = other.m_TechniqueName;
    m_PassCount = other.m_PassCount;
    m_Ready = other.m_Ready;
    m_IsOmniPass = other.m_IsOmniPass;
    m_StandardBinders = other.m_StandardBinders;
    m_AmbientEffect = other.m_AmbientEffect;
    m_AmbientTechnique = other.m_AmbientTechnique;
    return *this;
}

// --- Map slots and the map-kind filter --------------------------------------------------

void MaterialEffect::SetMapKindEnabled(unsigned slot, bool enabled)
{
    MapKindFilter()[slot] = enabled;
}

bool MaterialEffect::IsMapKindEnabled(unsigned slot)
{
    const auto found = MapKindFilter().find(slot);
    return found == MapKindFilter().end() || found->second;
}

void MaterialEffect::SetDumpCompiledMetaEffects(bool dump)
{
    g_DumpCompiledMetaEffects = dump;
}

bool MaterialEffect::GetDumpCompiledMetaEffects()
{
    return g_DumpCompiledMetaEffects;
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

void MaterialEffect::SetMapFrameRate(unsigned rate, unsigned slot)
{
    if (Map* map = GetMap(slot))
        map->SetFrameRate(static_cast<float>(rate));
}

void MaterialEffect::CreateMaps(const ScenePack::Material& record, const TextureImageMap& images,
                                Map::CTextureCache* cache)
{
    for (const ScenePack::TextureMap& mapRecord : record.texturemap())
    {
        const unsigned slot = SlotOfMapId(mapRecord.typename_());
        if (!IsMapKindEnabled(slot))
            continue;
        switch (slot)
        {
        case MS_Diffuse:
        case MS_Diffuse2:
        case MS_Diffuse3:
        case MS_Bump:
        case MS_Light:
        case MS_EnvironmentAlpha:
        {
            Map* map = m_Slots[slot].map;
            map->LoadFrames(mapRecord, images, cache, std::string());
            m_Slots[slot].present = map->GetTextureCount() > 0;
            break;
        }
        case MS_Environment:
        {
            Map* map = m_Slots[slot].map;
            map->LoadFrames(mapRecord, images, cache, std::string());
            // A cube map keeps its texture outside the frame list.
            m_Slots[slot].present = map->GetTextureCount() > 0 || map->GetCurrentTexture() != nullptr;
            break;
        }
        case MS_Alpha:
            // Bit 1 of the diffuse map's address modes: the alpha goes into the
            // diffuse texture, which becomes the diffuse-with-alpha map.
            if (m_Slots[MS_Diffuse].present && (m_DiffuseMap->GetAddressBits() & 2) != 0)
            {
                m_DiffuseAlphaMap->Load(mapRecord, images, cache, m_DiffuseMap.get());
                if (m_DiffuseAlphaMap->GetTextureCount() > 0)
                {
                    m_Slots[MS_Diffuse].present = false;
                    m_Slots[MS_DiffuseAlpha].present = true;
                }
            }
            else
            {
                m_AlphaMap->LoadFrames(mapRecord, images, cache, std::string());
                m_Slots[MS_Alpha].present = m_AlphaMap->GetTextureCount() > 0;
            }
            break;
        case MS_DiffuseAlpha:
            m_DiffuseAlphaMap->Load(mapRecord, images, cache, nullptr);
            m_Slots[MS_DiffuseAlpha].present = m_DiffuseAlphaMap->GetTextureCount() > 0;
            break;
        default:
            LogPrintf(g_Log, "ERROR: material %s, unknown map id %s\n", record.name().c_str(),
                      mapRecord.typename_().c_str());
            break;
        }
    }
}

// --- Effect and technique selection ------------------------------------------------------

void MaterialEffect::SelectEffect()
{
    m_IsOmniPass = false;
    std::vector<std::string> mapNames;
    for (const TMapSlotEntry& slot : m_Slots)
    {
        if (slot.present)
            mapNames.push_back(slot.name);
    }

    Effect* found = EffectManager::Instance(Storage::GetMainStorage())->FindEffect(mapNames, m_NameTemplate.c_str());
    if (found)
    {
        m_EffectFound = true;
        m_EffectChanged = true;
        Effect::operator=(*found);
        // The copy replaced the techniques the old pointer pointed into.
        m_Technique = nullptr;
        if (IsMeta())
            GetMetaText().Split();
        m_TechniqueName.clear();
    }
    else
    {
        std::string line = FormatString("%s: FAILED to find suitable effect \"%s\" with maps:",
                                        m_Owner ? m_Owner->GetName().c_str() : "", m_NameTemplate.c_str());
        for (const std::string& name : mapNames)
            line += " " + name;
        line += "\n";
        g_Log.Write(line);
    }
    m_Ready = false;
}

void MaterialEffect::SelectTechnique()
{
    if (!m_EffectFound)
        return;
    m_DeviceManager->PushStates();
    if (m_Techniques.empty())
    {
        LogPrintf(g_Log, "Can't find valid technique in selected effect %s\n%s", GetName().c_str(), "");
        m_Ready = false;
    }
    else
    {
        // The first technique: techniques are not tested for validity here.
        m_Technique = &m_Techniques[0];
        BindMapVariables();
        m_StandardBinders.clear();
        BindStandardVariables(*m_Technique, m_StandardBinders);
        if (m_Technique->GetName() == "OmniPass")
        {
            m_IsOmniPass = true;
            BindLightVariables();
            SelectAmbientEffect();
            // The light manager fills the device slots from its light set, so
            // an enabled slot means a light in the current set.
            if (m_DeviceManager->GetEnabledLightCount() > 0)
                SetLightParameters(0);
        }
        else
        {
            m_AmbientTechnique.Clear();
        }
        UpdateStandardVariables(0);
        const int passCount = GetPassCount();
        UpdateMapVariables(0);
        // Every pass once, so that shaders and states are created now and
        // not in the first drawn frame; the pushed level discards the states.
        // (ApplyPass runs the pass callback alone for an index past the
        // technique's own passes.) Without a device there is nothing to
        // create: a scene loaded before its device still chooses effects.
        if (m_DeviceManager->GetDevice())
        {
            for (int pass = 0; pass < passCount; ++pass)
                m_Technique->ApplyPass(pass);
        }
        m_Ready = true;
    }
    m_DeviceManager->PopStates();
}

int MaterialEffect::GetPassCount()
{
    if (!m_Technique)
        m_PassCount = 1;
    else if (m_IsOmniPass)
        m_PassCount = static_cast<int>(m_Technique->GetPassCount() * m_DeviceManager->GetEnabledLightCount() +
                                       m_AmbientTechnique.GetPassCount());
    else
        m_PassCount = static_cast<int>(m_Technique->GetPassCount());
    return m_PassCount;
}

bool MaterialEffect::NeedsTangents() const
{
    return m_Technique && m_Technique->NeedsTangents();
}

// --- Passes --------------------------------------------------------------------------------

void MaterialEffect::BeginPass(int pass)
{
    if (!m_Technique)
    {
        // Said once per material: the mesh begins its passes every frame.
        if (m_LogFailure && !m_EffectFound)
        {
            std::string line = FormatString("%s: FAILED to find suitable effect \"%s\" with maps:",
                                            GetDrawnObjectName().c_str(), m_NameTemplate.c_str());
            for (const TMapSlotEntry& slot : m_Slots)
            {
                if (slot.present)
                    line += " " + slot.name;
            }
            line += "\n";
            g_Log.Write(line);
            m_LogFailure = false;
        }
        SetFixedFunctionFallback();
        return;
    }
    // A map whose channel moved needs a meta effect generated for the new one.
    for (auto& entry : m_TexCoordList)
    {
        const int32_t channel = static_cast<int32_t>(m_Slots[entry.first].map->GetTexCoordIndex());
        if (channel != entry.second)
        {
            entry.second = channel;
            m_TexCoordChanged = true;
        }
    }
    UpdateMapVariables(GetLightIndexForPass(pass));
    if (m_IsOmniPass)
    {
        BeginOmniPass(pass);
        return;
    }
    m_Technique->ApplyPass(pass);
}
