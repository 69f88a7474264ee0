// Noise over time: CNoiseCoord turns gradient noise into a smoothly wandering
// three-component value (one clock per axis), and the object modifiers that
// shake an object's world matrix with it.
#pragma once
#include <d3d9.h>
#include <d3dx9math.h>

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Scene/Object.h"
#include "Engine/Utils/Timer.h"

#include <memory>
#include <vector>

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

// --- Vertex noise ------------------------------------------------------------------

// Displaces the vertices of a GeomObject's meshes by gradient noise, in
// place in each mesh's system-memory vertex copy (re-uploaded on the next
// draw). Other objects are left alone.
class MaxNoiseModifier : public ObjectModifier
{
public:
    MaxNoiseModifier();

    // A different phase offset or falloff makes the next Apply rebuild.
    void SetParameters(float scale, float speed, float phaseOffset, const D3DXVECTOR3& strength, bool distanceFalloff);
    void SetScale(float scale) { m_Scale = scale; }
    void SetSpeed(float speed) { m_Speed = speed; }
    void SetStrength(const D3DXVECTOR3& strength) { m_Strength = strength; }
    // Both make the next Apply rebuild.
    void SetPhase(float phaseOffset);
    void SetFalloff(bool distanceFalloff);
    // Full displacement up to near, none from far on, measured from the
    // noise-modifier camera.
    void SetCameraFade(bool on, float fadeNear, float fadeFar);
    // The noise input drifts by speed x velocity every applied frame.
    void SetDrift(const D3DXVECTOR3& velocity, float speed);

    void Apply(Object& object) override;

    float GetPhase() const { return m_Phase; }
    const D3DXVECTOR3& GetNoiseOffset() const { return m_NoiseOffset; }
    bool IsBuilt() const { return m_Built; }

private:
    struct VertexRecord
    {
        float x, y, z;
        float distance;
        float weight;
    };

    void Rebuild(Object& object);

    float m_Scale = 1.0f;
    float m_Speed = 1.0f;
    float m_PhaseOffset = 0;
    D3DXVECTOR3 m_Strength{0, 0, 0}; // no displacement until set
    std::vector<std::vector<VertexRecord>> m_Records;
    std::vector<std::vector<float*>> m_Vertices;
    // Keeps each mesh's vertex copy alive while pointers into it are held.
    std::vector<std::shared_ptr<CManagedVertexBuffer>> m_Buffers;
    bool m_Built = false;
    bool m_PointersCollected = false;
    bool m_DistanceFalloff = false;
    float m_Phase = 0;
    CLocalTimer m_Clock;
    bool m_CameraFade = false;
    float m_FadeNear = 0;
    float m_FadeFar = 100.0f;
    float m_LastTime = 0;
    D3DXVECTOR3 m_NoiseOffset{0, 0, 0};
    D3DXVECTOR3 m_DriftVelocity{0, 0, 0};
    float m_DriftSpeed = 0;
};

// Bounds of the vertex jitter: per axis an enable flag, low and high extents
// and low and high speeds (units per millisecond).
struct VertexJitterParameters
{
    // Low extents 0; an axis is enabled when its high extent is above 0.
    VertexJitterParameters(float highX, float highY, float highZ, float lowSpeed, float highSpeed);

    bool enabled[3];
    float lowExtent[3];
    float highExtent[3];
    float lowSpeed[3];
    float highSpeed[3];
};

// Moves every vertex of a GeomObject's meshes back and forth about its rest
// position, each axis towards a random target at a random speed, scaled by
// the vertex's distance from the object's centre relative to the farthest.
class VertexJitter : public ObjectModifier
{
public:
    explicit VertexJitter(const VertexJitterParameters& parameters) : m_Parameters(parameters) {}
    void Apply(Object& object) override;

private:
    struct VertexState
    {
        float* position; // into the mesh's system-memory vertex copy
        float rest[3];
        float weight;
        float target[3];
        int lastMs[3];
        float speed[3];
    };

    VertexJitterParameters m_Parameters;
    bool m_Started = false;
    std::vector<std::vector<VertexState>> m_Vertices;
    std::vector<std::shared_ptr<CManagedVertexBuffer>> m_Buffers;
};
