// Catmull-Rom splines: segment building, the per-segment arc-length tables,
// queries by distance and the debug drawing; and Lerp.
#include "Engine/Units/Spline.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Utils/Log.h"
#include "VectorMath.h"

#include <cmath>

namespace
{
using UnitsVectorMath::Length;
using UnitsVectorMath::Normalized;

// One coordinate of the curve between p1 and p2: s = 0 gives exactly p1 and s = 1 gives p2, while
// p0 and p3 only bend the way between. For 0, 0, 10, 10 and s = 0.5 the result is 5.
float CatmullRom(float p0, float p1, float p2, float p3, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
}
} // namespace

// The target comes before the start: Lerp(0.25, 10, 2) is 0.75 * 2 + 0.25 * 10 = 4. t is not
// clamped, so values outside 0..1 extrapolate.
float Lerp(float t, float to, float from)
{
    return (1.0f - t) * from + t * to;
}

// --- TCatmullRomCurve ---------------------------------------------------------------------------

TCatmullRomCurve::TCatmullRomCurve()
    : sampleCount(kSampleCount), p0(0, 0, 0), p1(0, 0, 0), p2(0, 0, 0), p3(0, 0, 0), length(0), direction(0, 0, 0)
{
}

D3DXVECTOR3 TCatmullRomCurve::Evaluate(float s) const
{
    return D3DXVECTOR3(CatmullRom(p0.x, p1.x, p2.x, p3.x, s), CatmullRom(p0.y, p1.y, p2.y, p3.y, s),
                       CatmullRom(p0.z, p1.z, p2.z, p3.z, s));
}

// Needs p0 to p3 set, and must run again after they change, because GetPosition reads the table
// made here.
void TCatmullRomCurve::Build()
{
    // The length: chords from p1 to the samples at s = 0.1, 0.15, ..., 1.0.
    D3DXVECTOR3 previous = p1;
    float sum = 0;
    float s = 0.1f;
    do
    {
        const D3DXVECTOR3 point = Evaluate(s);
        sum += Length(point - previous);
        previous = point;
        // Repeated addition of 0.05 rounds, so the loop limit lies slightly above 1 to keep the
        // sample at the curve's end.
        s += 0.05f;
    } while (s < 1.000001f);
    length = sum;

    // The table sums chords at steps of 0.1 instead, so only its last entry is
    // forced to reach 1.
    arcTable.clear();
    previous = p1;
    sum = 0;
    for (int32_t i = 0; i <= sampleCount; ++i)
    {
        // Entry i holds the share of the length reached at s = i / sampleCount. The first chord
        // runs from p1 to itself, which gives GetPosition a lower neighbour for its first
        // interval.
        const float t = static_cast<float>(i) / static_cast<float>(sampleCount);
        const D3DXVECTOR3 point = Evaluate(t);
        sum += Length(point - previous);
        previous = point;
        arcTable.push_back(i == sampleCount ? 1.0f : sum / length);
    }
}

// Turns a share of the arc length into the curve parameter by searching the table, so that equal
// distances give roughly equal steps however unevenly s moves along the curve.
void TCatmullRomCurve::GetPosition(float fraction, D3DXVECTOR3* position)
{
    for (int32_t i = 1; i <= sampleCount && i < static_cast<int32_t>(arcTable.size()); ++i)
    {
        if (arcTable[i] >= fraction)
        {
            // Linear interpolation between two entries. With 10 samples, entries 2 and 3 at 0.15
            // and 0.25 and a fraction of 0.2, s is (0.5 + 2) / 10 = 0.25.
            const float s = ((fraction - arcTable[i - 1]) / (arcTable[i] - arcTable[i - 1]) + static_cast<float>(i - 1)) /
                            static_cast<float>(sampleCount);
            *position = Evaluate(s);
            // The backward difference, also where s - 0.01 lies before the curve's start.
            direction = Normalized(*position - Evaluate(s - 0.01f));
            return;
        }
    }
    // Reached when the fraction exceeds the last entry or the table has not been built; direction
    // then keeps its earlier value.
    LogPrintf(g_Log, "Error! %f\n", static_cast<double>(fraction));
    *position = p2;
}

// --- CSpline ------------------------------------------------------------------------------------

CSpline::CSpline() : m_Direction(0, 0, 0), m_Dirty(true) {}

void CSpline::AddPoint(const D3DXVECTOR3& position)
{
    TSplinePoint point;
    point.distance = 0;
    point.position = position;
    m_Points.push_back(point);
    // Building waits for the next query, so adding many points costs one build.
    m_Dirty = true;
}

void CSpline::Clear()
{
    m_Points.clear();
    m_Segments.clear();
}

void CSpline::Build()
{
    m_Segments.clear();
    const size_t n = m_Points.size();
    if (n < 2)
    {
        // m_Dirty stays set here, so a later query tries again once more points may have arrived.
        LogPrintf(g_Log, "Error: spline must have more than one point!");
        return;
    }
    m_Segments.reserve(n - 1);
    m_Dirty = false;

    // The end points are repeated as the outer control points.
    AddSegment(0, 0, 1, n == 2 ? 1 : 2);
    // For five points the calls use 0 0 1 2, 0 1 2 3, 1 2 3 4 and 2 3 4 4, one segment for each
    // gap. Writing k + 3 < n avoids the unsigned wrap of n - 3 with two points.
    for (size_t k = 0; k + 3 < n; ++k)
        AddSegment(k, k + 1, k + 2, k + 3);
    if (n >= 3)
        AddSegment(n - 3, n - 2, n - 1, n - 1);
}

// The curve runs from point b to point c. Segments must be added in path order, since each starts
// at the distance where the one before it ended.
void CSpline::AddSegment(size_t a, size_t b, size_t c, size_t d)
{
    std::shared_ptr<TSplineSegment> segment = std::make_shared<TSplineSegment>();
    segment->start = m_Segments.empty() ? 0.0f : m_Segments.back()->end;
    segment->curve.p0 = m_Points[a].position;
    segment->curve.p1 = m_Points[b].position;
    segment->curve.p2 = m_Points[c].position;
    segment->curve.p3 = m_Points[d].position;
    segment->curve.Build();
    segment->end = segment->start + segment->curve.length;
    // Only the end point gets its distance; point 0 keeps the zero from AddPoint.
    m_Points[c].distance = segment->end;
    m_Segments.push_back(segment);
}

bool CSpline::GetPosition(float distance, D3DXVECTOR3* position)
{
    if (m_Dirty)
        Build();
    // On the border of two segments the earlier one answers.
    for (const std::shared_ptr<TSplineSegment>& segment : m_Segments)
    {
        if (segment->start <= distance && distance <= segment->end)
        {
            // A segment from 10 to 30 asked for distance 15 gives 5 / 20 = 0.25.
            const float fraction = (distance - segment->start) / (segment->end - segment->start);
            segment->curve.GetPosition(fraction, position);
            m_Direction = segment->curve.direction;
            return true;
        }
    }
    // A distance before the start or past the end leaves both the position and m_Direction
    // untouched.
    return false;
}

float CSpline::GetLength()
{
    if (m_Dirty)
        Build();
    return m_Points.empty() ? 0.0f : m_Points.back().distance;
}

void CSpline::DebugDraw(const D3DXVECTOR4& color)
{
    if (m_Points.empty())
        return;
    CDebugInfo* info = CDebugInfo::Instance();
    D3DXVECTOR3 previous = m_Points.front().position;
    // The strip stops at 0.999 of the length; the total is read at every step
    // because the first query may build the spline.
    for (int i = 0; i < 1000; ++i)
    {
        // At i = 0 the product is zero whatever the old total was, and that query does any pending
        // build, so later steps use the new length. The queries also overwrite m_Direction.
        const float distance = static_cast<float>(i) * 0.001f * m_Points.back().distance;
        D3DXVECTOR3 position;
        if (GetPosition(distance, &position))
        {
            info->AddLine(previous, position, color);
            previous = position;
        }
    }
    for (const TSplinePoint& point : m_Points)
        info->AddDiamond(5.0f, point.position, color);
}
