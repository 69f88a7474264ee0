// The smooth path: the Bezier chain built point by point, its measure, and
// the resampling into a spline through which positions are looked up.
#include "Engine/Units/BezierPath.h"
#include "VectorMath.h"

#include <cmath>

namespace
{
using UnitsVectorMath::Length;

// The middle of a and b, per coordinate as (b - a) x 0.5 + a.
D3DXVECTOR3 Mid(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3((b.x - a.x) * 0.5f + a.x, (b.y - a.y) * 0.5f + a.y, (b.z - a.z) * 0.5f + a.z);
}

// The cubic in Bernstein form, weights and sums in double, rounded to float.
D3DXVECTOR3 Bezier(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                   float parameter)
{
    const double t = parameter;
    const double u = 1.0 - t;
    const double w0 = u * u * u, w1 = 3.0 * t * u * u, w2 = 3.0 * t * t * u, w3 = t * t * t;
    return D3DXVECTOR3(static_cast<float>(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x),
                       static_cast<float>(w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y),
                       static_cast<float>(w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z));
}
} // namespace

CBezierPath::CBezierPath()
    : m_ChainLength(0), m_ArcSteps(20), m_Sampled(false), m_SamplesPerSegment(3), m_Direction(0, 0, 0)
{
}

void CBezierPath::AddPoint(const D3DXVECTOR3& position)
{
    m_Sampled = false;
    m_Points.push_back(position);
    const size_t n = m_Points.size();
    if (n < 4)
        return;

    TBezierSegment segment;
    if (n == 4)
    {
        segment.start = 0;
        segment.p0 = m_Points[0];
        segment.p1 = m_Points[1];
        segment.p2 = m_Points[2];
        segment.p3 = m_Points[3];
    }
    else
    {
        // One subdivision of the last segment at its middle: J is its point at
        // parameter 0.5 and K the second control point of its second half, so
        // the new segment leaves J with the same tangent.
        const TBezierSegment& last = m_Segments.back();
        const D3DXVECTOR3& a = last.p0;
        const D3DXVECTOR3& b = last.p1;
        const D3DXVECTOR3& q = m_Points[n - 3];
        const D3DXVECTOR3& r = m_Points[n - 2];
        const D3DXVECTOR3 m1 = Mid(a, b), m2 = Mid(b, q), m3 = Mid(q, r);
        const D3DXVECTOR3 c1 = Mid(m1, m2), k = Mid(m2, m3);
        segment.start = last.end - (last.end - last.start) * 0.5f;
        segment.p0 = Mid(c1, k);
        segment.p1 = k;
        segment.p2 = r;
        segment.p3 = m_Points[n - 1];
    }
    segment.end = segment.start + GetCubicLength(segment.p0, segment.p1, segment.p2, segment.p3);
    m_Segments.push_back(segment);
    m_ChainLength = segment.end;
}

void CBezierPath::Clear()
{
    m_Points.clear();
    m_Segments.clear();
    m_Samples.Clear();
    m_Sampled = false;
}

float CBezierPath::GetCubicLength(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                  const D3DXVECTOR3& p3) const
{
    const float step = 1.0f / static_cast<float>(m_ArcSteps);
    D3DXVECTOR3 previous = p0;
    float sum = 0;
    if (step < 1.0f)
    {
        float t = step;
        do
        {
            const D3DXVECTOR3 point = Bezier(p0, p1, p2, p3, t);
            sum += Length(point - previous);
            previous = point;
            t += step;
        } while (t < 1.0f);
    }
    return sum + Length(p3 - previous);
}

bool CBezierPath::GetBezierPosition(float distance, D3DXVECTOR3* position)
{
    if (m_Points.size() < 4 || distance > m_ChainLength || !(distance >= 0.0f))
        return false;
    // Where two segments overlap, the newer one answers.
    for (auto segment = m_Segments.rbegin(); segment != m_Segments.rend(); ++segment)
    {
        if (segment->start <= distance && distance <= segment->end)
        {
            const float b = (distance - segment->start) / (segment->end - segment->start);
            *position = Bezier(segment->p0, segment->p1, segment->p2, segment->p3, b);
            const D3DXVECTOR3 ahead =
                Bezier(segment->p0, segment->p1, segment->p2, segment->p3, b + 0.01f) - *position;
            D3DXVec3Normalize(&m_Direction, &ahead);
            return true;
        }
    }
    return false;
}

void CBezierPath::Sample()
{
    m_Samples.Clear();
    const unsigned count = static_cast<unsigned>(m_Segments.size()) * static_cast<unsigned>(m_SamplesPerSegment);
    const float step = m_ChainLength / static_cast<float>(count);
    // Without segments the step is not a finite fraction of the length, and no
    // regular sample is taken.
    if (m_ChainLength > step)
    {
        D3DXVECTOR3 point(0, 0, 0);
        float distance = 0;
        do
        {
            GetBezierPosition(distance, &point);
            m_Samples.AddPoint(point);
            distance += step;
        } while (m_ChainLength - distance > step);
    }
    if (!m_Points.empty())
        m_Samples.AddPoint(m_Points.back());
    m_Sampled = true;
}

bool CBezierPath::GetPosition(float distance, D3DXVECTOR3* position)
{
    if (!m_Sampled)
        Sample();
    if (!m_Samples.GetPosition(distance, position))
        return false;
    m_Direction = m_Samples.GetDirection();
    return true;
}

float CBezierPath::GetLength()
{
    if (!m_Sampled)
        Sample();
    return m_Samples.GetLength();
}

void CBezierPath::DebugDraw(const D3DXVECTOR4& color)
{
    if (!m_Sampled)
        Sample();
    m_Samples.DebugDraw(color);
}
