// The ambient passes of a per-light material (their own effect, chosen from a
// reduced map list), and the fixed-function stages of a material that has no
// technique to draw with.
#include "Engine/Effects/Material.h"

#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

namespace
{
DrawnObjectNameProvider g_DrawnObjectName = nullptr;

// The ambient binders, in the order of the ambient effect's map list.
enum TAmbientBinder
{
    AB_Diffuse,
    AB_Light,
    AB_Environment,
    AB_Bump,
    AB_EnvironmentAlpha,
};

// The slot whose map reports the channel of each generator value.
const struct
{
    const char* name;
    unsigned slot;
} kAmbientChannels[] = {
    {"BumpTexCoordIndex", MS_Bump},
    {"LightTexCoordIndex", MS_Light},
    {"EnvironmentAlphaTexCoordIndex", MS_EnvironmentAlpha},
};
} // namespace

// --- The object being drawn -------------------------------------------------------------

void SetDrawnObjectNameProvider(DrawnObjectNameProvider provider)
{
    g_DrawnObjectName = provider;
}

std::string GetDrawnObjectName()
{
    return g_DrawnObjectName ? g_DrawnObjectName() : std::string();
}

// --- Choosing the ambient effect -----------------------------------------------------------

void MaterialEffect::SelectAmbientEffect()
{
    // Bump and environment alpha only modulate an environment reflection, so
    // without one they ask for nothing.
    std::vector<std::string> mapNames;
    if (IsMapPresent(MS_Diffuse) || IsMapPresent(MS_DiffuseAlpha))
        mapNames.push_back("Diffuse");
    if (IsMapPresent(MS_Light))
        mapNames.push_back("Light");
    if (IsMapPresent(MS_Environment))
    {
        mapNames.push_back("Environment");
        if (IsMapPresent(MS_Bump))
            mapNames.push_back("Bump");
        if (IsMapPresent(MS_EnvironmentAlpha))
            mapNames.push_back("EnvironmentAlpha");
    }

    Effect* found =
        EffectManager::Instance(Storage::GetMainStorage())->FindEffect(mapNames, m_AmbientNameTemplate.c_str());
    if (!found)
    {
        std::string line = FormatString("%s: FAILED to find suitable ambient effect \"%s\" with maps:",
                                        m_Owner ? m_Owner->GetName().c_str() : "", m_AmbientNameTemplate.c_str());
        for (const std::string& name : mapNames)
            line += " " + name;
        line += "\n";
        g_Log.Write(line);
        return;
    }

    m_AmbientEffect = found;
    if (found->IsMeta())
    {
        // Generated into the library's own object for this material's
        // channels; every material keeps the technique it copies below.
        CLuaMetaText& text = found->GetMetaText();
        text.Split();
        EffectVariableMap channels;
        for (const auto& channel : kAmbientChannels)
        {
            EffectVariablePtr value = std::make_shared<EffectVariable>(channel.name, "");
            value->SetDWORD(GetMap(channel.slot)->GetTexCoordIndex());
            channels[channel.name] = value;
        }
        CEffectLuaServices::Instance()->SetSourceName(found->GetFileName());
        // Names the blocks read beyond these stay unset.
        text.Update(channels);
        found->LoadMetaText();
    }
    m_AmbientTechnique = found->GetTechniqueCount() > 0 ? found->GetTechnique(0) : Technique();
    BindAmbientVariables();
}

void MaterialEffect::BindAmbientVariables()
{
    // Bound anew: a binder keeps the variables of the technique it last saw.
    for (MapVariableBinder& binder : m_AmbientBinders)
        binder = MapVariableBinder();
    m_AmbientTextureFactor.reset();

    if (IsMapPresent(MS_DiffuseAlpha) || IsMapPresent(MS_Diffuse))
        m_AmbientBinders[AB_Diffuse].Bind(m_AmbientTechnique, "Diffuse");
    if (IsMapPresent(MS_Light))
        m_AmbientBinders[AB_Light].Bind(m_AmbientTechnique, "Light");
    if (m_AmbientTechnique.IsVariableUsed("TextureFactor"))
        m_AmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (IsMapPresent(MS_Environment))
    {
        m_AmbientBinders[AB_Environment].Bind(m_AmbientTechnique, "Environment");
        if (IsMapPresent(MS_Bump))
            m_AmbientBinders[AB_Bump].Bind(m_AmbientTechnique, "Bump");
        if (IsMapPresent(MS_EnvironmentAlpha))
            m_AmbientBinders[AB_EnvironmentAlpha].Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    // Computed before each pass together with the main technique's.
    BindStandardVariables(m_AmbientTechnique, m_StandardBinders);
}

// --- One ambient pass --------------------------------------------------------------------------

void MaterialEffect::BeginAmbientPass(CDeviceManager* manager, int pass)
{
    // The textures the maps hold decide here, not the present flags: a
    // diffuse map that took the alpha map in is the one with the alpha.
    if (GetMap(MS_DiffuseAlpha)->GetTextureCount() > 0)
        m_AmbientBinders[AB_Diffuse].Update(*GetMap(MS_DiffuseAlpha), true);
    else if (GetMap(MS_Diffuse)->GetTextureCount() > 0)
        m_AmbientBinders[AB_Diffuse].Update(*GetMap(MS_Diffuse), true);
    if (IsMapPresent(MS_Light))
        m_AmbientBinders[AB_Light].Update(*GetMap(MS_Light), true);
    if (IsMapPresent(MS_Environment))
    {
        m_AmbientBinders[AB_Environment].Update(*GetMap(MS_Environment), true);
        if (IsMapPresent(MS_Bump))
            m_AmbientBinders[AB_Bump].Update(*GetMap(MS_Bump), true);
        if (IsMapPresent(MS_EnvironmentAlpha))
            m_AmbientBinders[AB_EnvironmentAlpha].Update(*GetMap(MS_EnvironmentAlpha), true);
    }
    if (m_AmbientTextureFactor)
        m_AmbientTextureFactor->SetDWORD(manager->GetRenderState(D3DRS_AMBIENT));

    m_AmbientTechnique.ApplyPass(pass);

    // Whatever the pass set, the ambient light is the texture factor times
    // the textures, without the fixed-function lights.
    manager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    manager->SetRenderState(D3DRS_LIGHTING, FALSE);
}

// --- Without a technique --------------------------------------------------------------------

void MaterialEffect::SetFixedFunctionFallback()
{
    m_DeviceManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_DeviceManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_DeviceManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_DeviceManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_DeviceManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_DeviceManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}
