// Decorations that sway or spin on their own: two noise modifiers per object,
// set from the tuning values of the object's group.
#include "ThornwickApp.h"

#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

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
    // Both live until the process ends, on their object.
    CNoiseTranslation* translation = new CNoiseTranslation;
    CNoiseRotation* rotation = new CNoiseRotation;
    object->AddModifier(rotation);
    object->AddModifier(translation);
    m_RotationNoiseRecords.push_back(ObjectNoiseRecord{rotation, object, group});
    m_TranslationNoiseRecords.push_back(ObjectNoiseRecord{translation, object, group});
    if (randomOffsets)
    {
        const float tx = RandomFloat(10.0f, 1000.0f);
        const float ty = RandomFloat(10.0f, 1000.0f);
        const float tz = RandomFloat(10.0f, 1000.0f);
        translation->SetTimeOffset(tx, ty, tz);
        const float rx = RandomFloat(10.0f, 1000.0f);
        const float ry = RandomFloat(10.0f, 1000.0f);
        const float rz = RandomFloat(10.0f, 1000.0f);
        rotation->SetTimeOffset(rx, ry, rz);
    }
    else
    {
        translation->SetTimeOffset(timeOffset);
        rotation->SetTimeOffset(timeOffset);
    }
}

void CThornwickApp::ReadObjectNoiseSettings()
{
    for (const ObjectNoiseRecord& record : m_TranslationNoiseRecords)
        ReadNoiseCoordSettings(record.noise, "ObjectNoise.Translation." + record.group);
    for (const ObjectNoiseRecord& record : m_RotationNoiseRecords)
        ReadNoiseCoordSettings(record.noise, "ObjectNoise.Rotation." + record.group);
}

void CThornwickApp::ReadNoiseCoordSettings(CNoiseCoord* noise, const std::string& prefix)
{
    if (!noise)
        return;
    auto value = [this, &prefix](const char* name) { return *m_TuningControl.GetValue(prefix + name, 0.0f); };
    const float fx = value(".FreqX");
    const float fy = value(".FreqY");
    const float fz = value(".FreqZ");
    noise->SetSpeed(fx, fy, fz);
    const float sx = value(".ScaleX");
    const float sy = value(".ScaleY");
    const float sz = value(".ScaleZ");
    noise->SetFrequency(D3DXVECTOR3(sx, sy, sz));
    const float ax = value(".StrengthX");
    const float ay = value(".StrengthY");
    const float az = value(".StrengthZ");
    noise->SetAmplitude(ax, ay, az);
}
