// The flicker of a light's shader range: the range wanders about its base by
// gradient noise over time.
#pragma once
#include "Engine/Scene/Object.h"
#include "Engine/Utils/Timer.h"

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
