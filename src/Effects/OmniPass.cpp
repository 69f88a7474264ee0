// The per-light technique "OmniPass": its pass numbering (ambient passes
// first, then the technique's passes once per enabled device light) and the
// set-up of one such pass.
#include "Engine/Effects/Material.h"

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"

#include <cstring>

namespace
{
// Until the framework's tuning handler sets it; a handler is called once when
// registered, so the tuning value is the one in use while drawing.
float g_MultipassDepthBias = 0.001f;

DWORD FloatBits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

void MaterialEffect::SetMultipassDepthBias(float bias)
{
    g_MultipassDepthBias = bias;
}

float MaterialEffect::GetMultipassDepthBias()
{
    return g_MultipassDepthBias;
}

// --- Pass numbering ---------------------------------------------------------------
// With A ambient passes and P technique passes, pass p >= A belongs to the
// enabled light of ordinal (p - A) / P and is technique pass (p - A) mod P.

int MaterialEffect::GetLightIndexForPass(int pass)
{
    const int techniquePasses = m_Technique ? static_cast<int>(m_Technique->GetPassCount()) : 0;
    // A technique without passes of its own lights nothing (and must not
    // divide by its pass count).
    if (techniquePasses == 0)
        return -1;
    // Integer division truncates toward zero, so the last ambient pass before
    // the light passes still counts as ordinal 0.
    const int ordinal = (pass - static_cast<int>(m_AmbientTechnique.GetPassCount())) / techniquePasses;
    if (ordinal < 0)
        return -1;
    int seen = 0;
    for (DWORD slot = 0; slot < CDeviceManager::LightCount; ++slot)
    {
        if (!m_DeviceManager->IsLightEnabled(slot))
            continue;
        if (seen == ordinal)
            return static_cast<int>(slot);
        ++seen;
    }
    return -1;
}

int MaterialEffect::GetTechniquePassIndex(int pass)
{
    const int ambientPasses = static_cast<int>(m_AmbientTechnique.GetPassCount());
    if (!m_IsOmniPass || pass < ambientPasses)
        return pass;
    const int techniquePasses = m_Technique ? static_cast<int>(m_Technique->GetPassCount()) : 0;
    if (techniquePasses == 0)
        return -1;
    return (pass - ambientPasses) % techniquePasses;
}

// --- One pass ---------------------------------------------------------------------------

void MaterialEffect::BeginOmniPass(int pass)
{
    if (pass < static_cast<int>(m_AmbientTechnique.GetPassCount()))
    {
        BeginAmbientPass(m_DeviceManager, pass);
    }
    else
    {
        const int slot = GetLightIndexForPass(pass);
        // The lights may change between the pass count and the pass: the pass
        // is still drawn, with the light values of the last light pass.
        if (slot == -1)
            LogPrintf(g_Log,
                      "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      m_Owner ? m_Owner->GetName().c_str() : "");
        else
            SetLightParameters(slot);
        // ApplyPass runs the pass callback alone for an index outside the
        // technique's passes.
        m_Technique->ApplyPass(GetTechniquePassIndex(pass));
    }
    // Later passes add light onto the first one's depth: they must neither
    // write depth nor lose the depth test against it.
    m_DeviceManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    m_DeviceManager->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatBits(g_MultipassDepthBias));
}
