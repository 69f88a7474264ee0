// Noise over time and the rotation, translation and scaling write-backs.
#include "Engine/Scene/Noise.h"

#include "Engine/Scene/PerlinNoise.h"
#include "Engine/Utils/MathUtil.h"

#include <cmath>

namespace
{
// Marks time offsets not yet taken from the pending ones (smallest normal float).
const float kOffsetMarker = 1.1754944e-38f;
// An axis is switched on by an amplitude or range end larger than this in absolute value; smaller
// ones count as zero.
const float kTinyAmplitude = 1e-6f;

// One buffer for the whole program: Evaluate returns a pointer to it, so the next Evaluate on
// another noise overwrites the values. Callers must use them before that.
float s_Result[3];
} // namespace

CNoiseCoord::CNoiseCoord()
    : m_Clocks{CLocalTimer(1.0f, 0.0, GetGlobalTimer()), CLocalTimer(1.0f, 0.0, GetGlobalTimer()),
               CLocalTimer(1.0f, 0.0, GetGlobalTimer())},
      m_TimeOffset(kOffsetMarker, kOffsetMarker, kOffsetMarker), m_FadeClock(1.0f, 0.0, GetGlobalTimer())
{
}

void CNoiseCoord::SetSpeed(const D3DXVECTOR3& speed)
{
    SetSpeed(speed.x, speed.y, speed.z);
}

// The speeds live in the three clocks and in no field here; Evaluate reads the clocks' times, and
// GetSpeed asks the clocks back.
void CNoiseCoord::SetSpeed(float x, float y, float z)
{
    m_Clocks[0].SetSpeed(x);
    m_Clocks[1].SetSpeed(y);
    m_Clocks[2].SetSpeed(z);
}

void CNoiseCoord::SetSpeed(float speed)
{
    SetSpeed(speed, speed, speed);
}

D3DXVECTOR3 CNoiseCoord::GetSpeed()
{
    return D3DXVECTOR3(static_cast<float>(m_Clocks[0].GetSpeed()), static_cast<float>(m_Clocks[1].GetSpeed()),
                       static_cast<float>(m_Clocks[2].GetSpeed()));
}

void CNoiseCoord::SetFrequency(const D3DXVECTOR3& frequency)
{
    m_Frequency = frequency;
}

void CNoiseCoord::SetFrequency(float frequency)
{
    m_Frequency = D3DXVECTOR3(frequency, frequency, frequency);
}

// Stores the offset as pending. Evaluate copies it while m_TimeOffset.x still holds the marker, so
// set it before the first evaluation.
void CNoiseCoord::SetTimeOffset(float x, float y, float z)
{
    m_PendingTimeOffset = D3DXVECTOR3(x, y, z);
}

void CNoiseCoord::SetTimeOffset(const D3DXVECTOR3& offset)
{
    m_PendingTimeOffset = offset;
}

void CNoiseCoord::SetTimeOffset(float offset)
{
    m_PendingTimeOffset = D3DXVECTOR3(offset, offset, offset);
}

void CNoiseCoord::SetAmplitude(const D3DXVECTOR3& amplitude)
{
    SetAmplitude(amplitude.x, amplitude.y, amplitude.z);
}

// Signed mode: the noise swings to both sides of zero. This turns axes on but not off: after (2,
// 0, 0) and then (0, 3, 0), x is still evaluated and yields its noise times 0.
void CNoiseCoord::SetAmplitude(float x, float y, float z)
{
    m_Amplitude = D3DXVECTOR3(x, y, z);
    m_Signed = true;
    m_RangeMode = false;
    const float values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(values[i]) > kTinyAmplitude)
            m_Enabled[i] = true;
}

void CNoiseCoord::SetAmplitude(float amplitude)
{
    SetAmplitude(amplitude, amplitude, amplitude);
}

// Range mode, where m_Amplitude holds the high end. Unlike SetAmplitude, this sets the three flags
// anew, so an axis can also be switched off.
void CNoiseCoord::SetRange(const D3DXVECTOR3& high, const D3DXVECTOR3& low)
{
    m_Amplitude = high;
    m_Low = low;
    m_Signed = false;
    m_RangeMode = true;
    const float highs[3] = {high.x, high.y, high.z};
    const float lows[3] = {low.x, low.y, low.z};
    for (int i = 0; i < 3; ++i)
        m_Enabled[i] = std::fabs(highs[i]) > kTinyAmplitude || std::fabs(lows[i]) > kTinyAmplitude;
}

void CNoiseCoord::GetRange(float out[6]) const
{
    out[0] = m_Low.x;
    out[1] = m_Low.y;
    out[2] = m_Low.z;
    out[3] = m_Amplitude.x;
    out[4] = m_Amplitude.y;
    out[5] = m_Amplitude.z;
}

// Starts from the current factor, so a fade begun during another one continues without a jump. The
// fade clock runs from 0 to 1: a duration of 2 gives it speed 0.5.
void CNoiseCoord::StartFade(float target, float duration)
{
    if (duration < kFloatEpsilon)
    {
        m_Factor = target;
        return;
    }
    m_FadeStart = m_Factor;
    m_Fading = true;
    m_FadeEnd = target;
    m_FadeClock.SetTime(0.0f);
    m_FadeClock.SetSpeed(1.0f / duration);
}

const float* CNoiseCoord::Evaluate()
{
    if (m_TimeOffset.x == kOffsetMarker)
        m_TimeOffset = m_PendingTimeOffset;

    const float tx = static_cast<float>(m_Clocks[0].GetTime()) + m_TimeOffset.x;
    const float ty = static_cast<float>(m_Clocks[1].GetTime()) + m_TimeOffset.y;
    const float tz = static_cast<float>(m_Clocks[2].GetTime()) + m_TimeOffset.z;
    const D3DXVECTOR3& p = m_Position;
    const D3DXVECTOR3& f = m_Frequency;

    float c[3] = {0, 0, 0};
    // Each axis samples the noise at the two other coordinates, with its own time in a different
    // argument slot.
    if (m_Enabled[0])
        c[0] = PerlinNoise(p.y * f.y, p.z * f.z, tx);
    if (m_Enabled[1])
        c[1] = PerlinNoise(p.x * f.x, ty, p.z * f.z);
    if (m_Enabled[2])
        c[2] = PerlinNoise(tz, p.x * f.x, p.y * f.y);

    // Moves noise from -1..1 to 0..1, the form the range formula below expects.
    if (!m_Signed)
        for (float& v : c)
            v = (v + 1.0f) * 0.5f;

    const float highs[3] = {m_Amplitude.x, m_Amplitude.y, m_Amplitude.z};
    const float lows[3] = {m_Low.x, m_Low.y, m_Low.z};
    for (int i = 0; i < 3; ++i)
    {
        if (!m_Enabled[i])
            continue;
        // With low 1 and high 3, a raw noise of 0 has become 0.5 and gives (3 - 1) * 0.5 + 1 = 2.
        c[i] = m_RangeMode ? (highs[i] - lows[i]) * c[i] + lows[i] : c[i] * highs[i];
    }

    // Updated before the factor is used below. Fading from 1 to 0 at t = 0.25 gives 0.75; from t =
    // 1 on the factor is exactly the end value.
    if (m_Fading)
    {
        const float t = static_cast<float>(m_FadeClock.GetTime());
        if (t < 1.0f)
        {
            m_Factor = t * (m_FadeEnd - m_FadeStart) + m_FadeStart;
        }
        else
        {
            m_Fading = false;
            m_Factor = m_FadeEnd;
        }
    }

    for (int i = 0; i < 3; ++i)
        s_Result[i] = c[i] * m_Factor;
    return s_Result;
}

// --- Object write-backs ----------------------------------------------------------

void WriteBackWorldMatrix(Object& object, const D3DXMATRIX& world)
{
    object.SetWorldMatrix(world);
    // UpdateTransform skips static nodes, so a node moved by noise has to become dynamic, and its
    // children with it.
    if (object.IsStatic())
        object.SetDynamic();
}

void CNoiseRotation::Apply(Object& object)
{
    const D3DXMATRIX world = object.GetWorldMatrix();
    // The object's position is the noise's spatial input.
    SetPosition(D3DXVECTOR3(world._41, world._42, world._43));
    const float* angles = Evaluate();
    // An axis without a turn skips its matrix.
    D3DXMATRIX rx, ry, rz;
    if (std::fabs(angles[0]) > kFloatEpsilon)
        D3DXMatrixRotationX(&rx, angles[0]);
    else
        D3DXMatrixIdentity(&rx);
    if (std::fabs(angles[1]) > kFloatEpsilon)
        D3DXMatrixRotationY(&ry, angles[1]);
    else
        D3DXMatrixIdentity(&ry);
    if (std::fabs(angles[2]) > kFloatEpsilon)
        D3DXMatrixRotationZ(&rz, angles[2]);
    else
        D3DXMatrixIdentity(&rz);
    // D3DX multiplies row vectors, so the leftmost matrix acts first: the turns about Y, X and Z
    // happen in the object's own space, and its position stays.
    const D3DXMATRIX result = ry * rx * rz * world;
    WriteBackWorldMatrix(object, result);
}

void CNoiseTranslation::Apply(Object& object)
{
    const float* offset = Evaluate();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, offset[0], offset[1], offset[2]);
    // Multiplied after the world matrix, so the offset runs along the world axes whatever the
    // object's rotation.
    const D3DXMATRIX result = object.GetWorldMatrix() * translation;
    WriteBackWorldMatrix(object, result);
}

void ApplyNoiseScaling(CNoiseCoord& noise, Object& object)
{
    const float* scale = noise.Evaluate();
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, scale[0], scale[1], scale[2]);
    // Multiplied before the world matrix, so it scales along the object's own axes and keeps its
    // position. A value of 0 flattens that axis.
    const D3DXMATRIX result = scaling * object.GetWorldMatrix();
    WriteBackWorldMatrix(object, result);
}

// Keeps no state: the caller supplies the time, and the same input gives the same point. Each
// coordinate is shifted by noise sampled at the other two.
D3DXVECTOR3 ApplyPointNoise(const D3DXVECTOR3& p, const PointNoiseParameters& parameters, float time)
{
    const float k = parameters.spatialScale;
    const float t = parameters.timeScale * time;
    return D3DXVECTOR3(p.x + parameters.amplitudeX * PerlinNoise(k * p.y, k * p.z, t),
                       p.y + parameters.amplitudeY * PerlinNoise(k * p.x, k * p.z, t),
                       p.z + parameters.amplitudeZ * PerlinNoise(k * p.x, k * p.y, t));
}
