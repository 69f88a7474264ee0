// The flicker of a light: its shader range wanders about its base by gradient
// noise over time, and the room light also sways in position.
#pragma once
#include "Engine/Scene/Noise.h"
#include "Engine/Scene/Object.h"
#include "Engine/Utils/Timer.h"

class Light;
class TuningControl;

class CNoiseLightShaderRangeModifier : public ObjectModifier
{
public:
    CNoiseLightShaderRangeModifier();

    void SetNoise(float strength, float frequency);
    // Only stored: the first Apply takes the light's own shader range as the
    // base; a later call replaces that.
    void SetBaseRange(float range) { m_fBaseRange = range; }
    // Lights only; any other object is left alone.
    void Apply(Object& object) override;

    bool IsBaseTaken() const { return m_bBaseTaken; }
    float GetBaseRange() const { return m_fBaseRange; }
    float GetStrength() const { return m_fStrength; }
    float GetFrequency() const { return m_fFrequency; }

private:
    bool m_bBaseTaken;
    float m_fBaseRange;
    float m_fStrength;
    float m_fFrequency;
    float m_fPhaseOffset;
    CLocalTimer m_Clock;
};

// The room light's two modifiers; they stay on the light for the run.
class RoomLightNoise
{
public:
    // Puts the position noise and then the range noise on the light and binds
    // both to their tuning values (the range's base to the light's own range
    // value in the room's tuning).
    void Attach(Light& light, TuningControl& tuning);

    const CNoiseLightShaderRangeModifier& GetRangeNoise() const { return m_RangeNoise; }

private:
    CNoiseTranslation m_PositionNoise;
    CNoiseLightShaderRangeModifier m_RangeNoise;
};
