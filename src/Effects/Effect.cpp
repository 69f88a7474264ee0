// Effects: one effect file as objects, its name, texture condition and
// techniques, and the search for the first technique the device can draw.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"

#include <algorithm>

Effect::Effect() : m_MetaText(std::make_shared<CLuaMetaText>())
{
    m_MetaText->SetTags("<lua>", "</lua>");
}

// The meta text is copied, never shared: a material generates its own text
// into its copy and must not touch the library's effect.
Effect::Effect(const Effect& other)
    : m_Techniques(other.m_Techniques), m_Name(other.m_Name), m_Condition(other.m_Condition),
      m_MetaText(std::make_shared<CLuaMetaText>(*other.m_MetaText)), m_Meta(other.m_Meta),
      m_Loaded(other.m_Loaded), m_FileName(other.m_FileName)
{
}

Effect& Effect::operator=(const Effect& other)
{
    if (this == &other)
        return *this;
    m_Techniques = other.m_Techniques;
    m_Name = other.m_Name;
    m_Condition = other.m_Condition;
    *m_MetaText = *other.m_MetaText;
    m_Meta = other.m_Meta;
    m_Loaded = other.m_Loaded;
    m_FileName = other.m_FileName;
    return *this;
}

Effect::~Effect() {}

void Effect::AddTechnique(const Technique& technique)
{
    m_Techniques.push_back(technique);
    m_Techniques.back().SetEffectName(m_Name);
}

void Effect::AddConditionTexture(const std::string& name, const char* type)
{
    m_Condition.push_back(TConditionTexture{name, type ? type : ""});
}

void Effect::GetConditionTextures(std::vector<std::string>& names) const
{
    for (const TConditionTexture& entry : m_Condition)
        names.push_back(entry.name);
}

bool Effect::MatchesTextures(const std::vector<std::string>& names) const
{
    if (m_Condition.size() != names.size())
        return false;
    for (const TConditionTexture& entry : m_Condition)
    {
        if (std::find(names.begin(), names.end(), entry.name) == names.end())
            return false;
    }
    return true;
}

Technique& Effect::FindValidTechnique()
{
    CDeviceManager* manager = CDeviceManager::Instance();
    for (Technique& technique : m_Techniques)
    {
        bool valid = true;
        for (unsigned pass = 0; pass < technique.GetPassCount() && valid; ++pass)
        {
            manager->PushStates();
            technique.ApplyPass(static_cast<int>(pass));
            DWORD passes = 0;
            IDirect3DDevice9* device = manager->GetDevice();
            valid = device && SUCCEEDED(device->ValidateDevice(&passes));
            manager->PopStates();
        }
        if (valid)
            return technique;
    }

    LogPrintf(g_Log, "Error: Can't find valid technique in effect %s\n", m_Name.c_str());
    // Kept to the end of the process: callers hold on to what they were given.
    static Technique* const empty = new Technique();
    return *empty;
}
