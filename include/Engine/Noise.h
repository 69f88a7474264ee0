// Noise over time: CNoiseCoord turns gradient noise into a smoothly wandering
// three-component value (one clock per axis), and the object modifiers that
// shake an object's world matrix with it.
#pragma once
#include <d3d9.h>
#include <d3dx9math.h>

#include "Engine/Object.h"
#include "Engine/Timer.h"

class CNoiseCoord
{
public:
    CNoiseCoord();

    void SetSpeed(const D3DXVECTOR3& speed);
    void SetSpeed(float x, float y, float z);
    void SetSpeed(float speed);
    D3DXVECTOR3 GetSpeed();

    void SetFrequency(const D3DXVECTOR3& frequency);
    void SetFrequency(float frequency);
    D3DXVECTOR3 GetFrequency() const { return m_Frequency; }

    // Spatial input of the noise (multiplied by the frequency).
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }

    // Taken only if set before the first Evaluate.
    void SetTimeOffset(float x, float y, float z);
    void SetTimeOffset(const D3DXVECTOR3& offset);
    void SetTimeOffset(float offset);

    // Signed output scaled per axis; enables each axis whose amplitude is not
    // about 0 and never disables one.
    void SetAmplitude(const D3DXVECTOR3& amplitude);
    void SetAmplitude(float x, float y, float z);
    void SetAmplitude(float amplitude);
    D3DXVECTOR3 GetAmplitude() const { return m_Amplitude; }

    // Output mapped into low..high per axis.
    void SetRange(const D3DXVECTOR3& high, const D3DXVECTOR3& low);
    // The three low values, then the three high values.
    void GetRange(float out[6]) const;

    // Fades the factor that multiplies the whole result to the target.
    void StartFade(float target, float duration);
    float GetFactor() const { return m_Factor; }

    // The noise for the current clock times. The result lives in one
    // program-wide vector, valid until the next evaluation.
    const float* Evaluate();

private:
    CLocalTimer m_Clocks[3];
    D3DXVECTOR3 m_TimeOffset;
    D3DXVECTOR3 m_Position{0, 0, 0};
    D3DXVECTOR3 m_Frequency{0, 0, 0};
    D3DXVECTOR3 m_PendingTimeOffset{0, 0, 0};
    D3DXVECTOR3 m_Amplitude{0, 0, 0}; // high values in range mode
    D3DXVECTOR3 m_Low{0, 0, 0};
    bool m_Signed = true;
    bool m_RangeMode = false;
    bool m_Enabled[3] = {false, false, false};
    float m_Factor = 1.0f;
    bool m_Fading = false;
    CLocalTimer m_FadeClock;
    float m_FadeStart = 0;
    float m_FadeEnd = 0;
};

// Turns the object in its own frame by the noise (about y, then x, then z),
// with the object's world position as the noise's spatial input.
class CNoiseRotation : public ObjectModifier, public CNoiseCoord
{
public:
    void Apply(Object& object) override;
    std::string GetName() override { return "NoiseRotation"; }
};

// Adds the noise to the object's world translation.
class CNoiseTranslation : public ObjectModifier, public CNoiseCoord
{
public:
    void Apply(Object& object) override;
    std::string GetName() override { return "NoiseTranslation"; }
};

// Scales the object in its own frame by the noise (no modifier class uses it).
void ApplyNoiseScaling(CNoiseCoord& noise, Object& object);

// Replaces the object's world matrix; a static object becomes dynamic so that
// it and its children are updated again.
void WriteBackWorldMatrix(Object& object, const D3DXMATRIX& world);

// Noise displacement of one point, as the vertex noise does it per vertex.
struct PointNoiseParameters
{
    float timeScale;
    float spatialScale;
    float amplitudeX, amplitudeY, amplitudeZ;
};
D3DXVECTOR3 ApplyPointNoise(const D3DXVECTOR3& point, const PointNoiseParameters& parameters, float time);
