// Decorations that sway or spin on their own: two noise modifiers per object,
// set from the tuning values of the object's group.
#include "ThornwickApp.h"

#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"

namespace
{
struct NoiseObjectEntry
{
    const char* pattern;
    const char* group;
};

// Every entry draws random time offsets.
const NoiseObjectEntry kNoiseObjects[] = {
    {"Ball01", "Ball"}, {"Ball02", "Ball"}, {"Ball03", "Ball"}, {"Angel.*", "Angel"}, {"Star.*", "Star"},
};
} // namespace

void CThornwickApp::InitNoiseObjects()
{
    if (m_pMainScene)
    {
        for (const NoiseObjectEntry& entry : kNoiseObjects)
        {
            // Any kind of object: a light or a camera of a matching name sways too.
            for (Scene::RegexObjectIterator it(m_pMainScene->GetObjects(), entry.pattern); it.IsValid(); ++it)
                AddNoiseObject(*it, entry.group, true, D3DXVECTOR3(0, 0, 0));
        }
    }
    ReadObjectNoiseSettings();
}

void CThornwickApp::AddNoiseObject(Object* object, const std::string& group, bool randomOffsets,
                                   const D3DXVECTOR3& timeOffset)
{
    if (!object)
    {
        LogPrintf(g_Log, "Error at CMarrowfenApp::AddNoiseObject bad object passed.\n");
        return;
    }
    m_ObjectNoise.Add(*object, group, randomOffsets, timeOffset);
}

void CThornwickApp::ReadObjectNoiseSettings()
{
    m_ObjectNoise.ReadSettings(m_TuningControl);
}

void CThornwickApp::ReadNoiseCoordSettings(CNoiseCoord* noise, const std::string& prefix)
{
    ObjectNoiseSet::ReadCoordSettings(m_TuningControl, noise, prefix);
}
