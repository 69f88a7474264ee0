// The room light's flicker: its position and its shader range wandering by
// noise, with their tuning.
#include "LightNoise.h"

#include "Engine/Scene/Light.h"
#include "Engine/Scene/PerlinNoise.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

// --- Range flicker ------------------------------------------------------------------------

CNoiseLightShaderRangeModifier::CNoiseLightShaderRangeModifier()
    : m_bBaseTaken(false), m_fBaseRange(0), m_fStrength(0), m_fFrequency(0),
      m_fPhaseOffset(RandomFloat(-100.0f, 100.0f)), m_Clock(1.0f, 0.0, GetGlobalTimer())
{
}

// Takes effect at the next Apply. Until it is called both values are 0, which leaves the range at
// its base.
void CNoiseLightShaderRangeModifier::SetNoise(float strength, float frequency)
{
    m_fStrength = strength;
    m_fFrequency = frequency;
}

void CNoiseLightShaderRangeModifier::Apply(Object& object)
{
    // The type must be checked before the unchecked cast below.
    if (object.GetType() != Object::TypeLight)
        return;
    Light& light = static_cast<Light&>(object);
    // Taken once only: reading the range again on later frames would return the flickered value
    // and let the base drift.
    if (!m_bBaseTaken)
    {
        m_fBaseRange = light.GetShaderRange();
        m_bBaseTaken = true;
    }
    const double t = m_Clock.GetTime();
    // Frequency 0.5, time 10 and offset 20 give x = 25, while the second coordinate stays at 2000
    // for this modifier's lifetime.
    const float x = static_cast<float>(m_fFrequency * t + m_fPhaseOffset);
    const float n = PerlinNoise(x, m_fPhaseOffset * 100.0f, 0.0f);
    // A noise value of -0.25 with strength 40 and base 200 gives 190.
    light.SetShaderRange(n * m_fStrength + m_fBaseRange);
}

// --- The room light -----------------------------------------------------------------------

void RoomLightNoise::Attach(Light& light, TuningControl& tuning)
{
    // The light and the handlers keep addresses inside this object, so it must outlive their use
    // of it.
    light.AddModifier(&m_PositionNoise);
    tuning.AddChangeHandler(
        "Light.NoisePosition.Strength.x", "Light.NoisePosition.Strength.y", "Light.NoisePosition.Strength.z",
        [this](float x, float y, float z) { m_PositionNoise.SetAmplitude(x, y, z); });
    tuning.AddChangeHandler(
        "Light.NoisePosition.Frequency.x", "Light.NoisePosition.Frequency.y", "Light.NoisePosition.Frequency.z",
        [this](float x, float y, float z) { m_PositionNoise.SetSpeed(x, y, z); });
    const float tx = RandomFloat(-100.0f, 100.0f);
    const float ty = RandomFloat(-100.0f, 100.0f);
    const float tz = RandomFloat(-100.0f, 100.0f);
    m_PositionNoise.SetTimeOffset(tx, ty, tz);

    light.AddModifier(&m_RangeNoise);
    tuning.AddChangeHandler("Light.NoiseRange.Strength", "Light.NoiseRange.Frequency",
                            [this](float strength, float frequency) { m_RangeNoise.SetNoise(strength, frequency); });
    // Moves the base and not the light's range itself, which the next Apply would overwrite.
    tuning.AddChangeHandler("Scene.Indoor_SSS.Omni01.Range",
                            [this](float range) { m_RangeNoise.SetBaseRange(range); });
}
