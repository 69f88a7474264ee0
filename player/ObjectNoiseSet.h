// The noise modifiers of the decorations that sway or spin on their own, by
// noise group, and their tuning.
#pragma once
#include <d3dx9.h>

#include <string>
#include <vector>

class CNoiseCoord;
class Object;
class TuningControl;

// One noise modifier attached to an object of a named noise group. The
// modifier is never deleted: it stays on its object for the run.
struct ObjectNoiseRecord
{
    CNoiseCoord* noise;
    Object* object;
    std::string group;
};

class ObjectNoiseSet
{
public:
    // Puts a rotation and then a translation noise on the object, with random
    // time offsets (three each, 10..1000) or the given one for both.
    void Add(Object& object, const std::string& group, bool randomOffsets, const D3DXVECTOR3& timeOffset);
    // Every modifier's speeds, scales and strengths from the tuning values
    // "ObjectNoise.Translation.<group>" and "ObjectNoise.Rotation.<group>".
    void ReadSettings(TuningControl& tuning) const;
    // One modifier's values from the tuning values under the prefix
    // (".FreqX" ... ".StrengthZ"; missing ones are created with 0).
    static void ReadCoordSettings(TuningControl& tuning, CNoiseCoord* noise, const std::string& prefix);

    const std::vector<ObjectNoiseRecord>& GetTranslationRecords() const { return m_TranslationRecords; }
    const std::vector<ObjectNoiseRecord>& GetRotationRecords() const { return m_RotationRecords; }

private:
    std::vector<ObjectNoiseRecord> m_TranslationRecords;
    std::vector<ObjectNoiseRecord> m_RotationRecords;
};
