// The decorations' noise modifiers and their tuning.
#include "ObjectNoiseSet.h"

#include "Engine/Scene/Noise.h"
#include "Engine/Scene/Object.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

// Attaches a rotation and a translation noise to each decoration and keeps a record of both,
// through which the tuning values reach them later. Add sets only the time offsets; speeds, scales
// and strengths come with the next ReadSettings, so that must run after the objects are added.
// ReadSettings walks both record lists and leaves the reading of one modifier to
// ReadCoordSettings.
void ObjectNoiseSet::Add(Object& object, const std::string& group, bool randomOffsets, const D3DXVECTOR3& timeOffset)
{
    // Both live until the process ends, on their object.
    CNoiseTranslation* translation = new CNoiseTranslation;
    CNoiseRotation* rotation = new CNoiseRotation;
    object.AddModifier(rotation);
    object.AddModifier(translation);
    m_RotationRecords.push_back(ObjectNoiseRecord{rotation, &object, group});
    m_TranslationRecords.push_back(ObjectNoiseRecord{translation, &object, group});
    if (randomOffsets)
    {
        // Objects of one group read the same tuning values, so separate offsets keep them from
        // moving in step. Named locals also fix the order of the draws, which C++ leaves open for
        // function arguments.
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

void ObjectNoiseSet::ReadSettings(TuningControl& tuning) const
{
    // Group "Ball" reads "ObjectNoise.Translation.Ball.FreqX" and so on, one set of values for all
    // three balls.
    for (const ObjectNoiseRecord& record : m_TranslationRecords)
        ReadCoordSettings(tuning, record.noise, "ObjectNoise.Translation." + record.group);
    for (const ObjectNoiseRecord& record : m_RotationRecords)
        ReadCoordSettings(tuning, record.noise, "ObjectNoise.Rotation." + record.group);
}

void ObjectNoiseSet::ReadCoordSettings(TuningControl& tuning, CNoiseCoord* noise, const std::string& prefix)
{
    if (!noise)
        return;
    auto value = [&tuning, &prefix](const char* name) { return *tuning.GetValue(prefix + name, 0.0f); };
    const float fx = value(".FreqX");
    const float fy = value(".FreqY");
    const float fz = value(".FreqZ");
    // The names differ between the two sides: Freq sets the speed, Scale the frequency and
    // Strength the amplitude.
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
