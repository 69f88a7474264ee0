// The walking people's paths: building them from grid routes, script points,
// lines, arcs and joining curves, position queries by distance per kind, the
// nearest-position search and the debug drawing.
#include "Engine/Units/Path.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Units/UnitSurface.h"
#include "Engine/Utils/Log.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
using UnitsVectorMath::Length;
using UnitsVectorMath::Normalized;

// Used by DebugDraw only: markers are red, polyline segments alternate between blue and red, lines
// are blue and arc chords green.
const D3DXVECTOR4 kBlue(0, 0, 255, 255);
const D3DXVECTOR4 kRed(255, 0, 0, 255);
const D3DXVECTOR4 kGreen(0, 255, 0, 255);

D3DXVECTOR3 PointOf(const CPath::TPathPoint& p)
{
    return D3DXVECTOR3(p.x, p.y, p.z);
}

D3DXVECTOR3 PointOf(const RegularNet::TNode& node)
{
    return D3DXVECTOR3(node.x, node.y, node.z);
}
} // namespace

// Starts without a path or a surface. Until a surface is set, BuildPath and BuildPathToNode fail,
// while the custom, line and curve builders still work.
CPath::CPath()
    : m_pSurface(nullptr), m_Kind(kNone), m_ArcCentre(0, 0, 0), m_ArcRadius(0), m_ArcStartAngle(0), m_ArcSweep(0),
      m_ArcSense(0), m_SnapToSurface(true), m_Loop(false), m_Smooth(true), m_LineEnd(0, 0, 0), m_LineStart(0, 0, 0),
      m_Position(0, 0, 0), m_Direction(0, 0, 0)
{
}

// --- Length and positions -----------------------------------------------------------------------

float CPath::GetLength()
{
    switch (m_Kind)
    {
    case kSmooth:
        return m_SmoothPath.GetLength();
    case kPolyline:
        // Each point stores its distance from the first one along the path, so the last holds the
        // total. Points (0,0,0), (3,4,0) and (3,4,5) store 0, 5 and 10.
        return m_Polyline.empty() ? 0.0f : m_Polyline.back().distance;
    case kLine:
        // Measured straight between the two ends; heights that GetPosition takes from the surface
        // do not count.
        return Length(m_LineEnd - m_LineStart);
    case kArc:
        // The sweep is in radians: a sweep of 2 with radius 50 is 100 long.
        return m_ArcSweep * m_ArcRadius;
    default:
        return 0.0f;
    }
}

void CPath::SetPosition(const D3DXVECTOR3& position, D3DXVECTOR3* out)
{
    // The last position found is remembered as well as returned, since BuildIntermediatePath and
    // DebugDraw pass it back in as the starting value for a query.
    m_Position = position;
    *out = position;
}

// The distance is read and, on a looping path, may be written back wrapped. The position is also
// an input for arcs, which can take their height from it. False means the path has ended or has no
// position there; a smooth path, line or polyline queried beyond its end still yields the end
// point.
bool CPath::GetPosition(float* distance, D3DXVECTOR3* position)
{
    if (m_Kind != kNone && m_Loop)
    {
        // A path of length 0 is not wrapped: the remainder would be NaN and
        // stay in the owner's distance for good.
        const float length = GetLength();
        // With length 100 a distance of 250 becomes 50, and the caller's variable changes with it.
        // A distance of exactly 100 is left alone.
        if (*distance > length && length > 0.0f)
            *distance = std::fmod(*distance, length);
    }
    const float d = *distance;

    switch (m_Kind)
    {
    case kSmooth:
    {
        CSpline& samples = m_SmoothPath.GetSamples();
        // The samples must exist and be built before their last distance is read as the path's
        // end.
        if (!m_SmoothPath.IsSampled())
            m_SmoothPath.Sample();
        if (samples.IsDirty())
            samples.Build();
        const float end = samples.GetPoints().empty() ? 0.0f : samples.GetPoints().back().distance;
        // Beyond the end the position is the end's, and the path has ended.
        const bool inside = !(d > end);
        D3DXVECTOR3 found;
        if (!m_SmoothPath.GetPosition(inside ? d : end, &found))
            return false;
        m_Direction = m_SmoothPath.GetDirection();
        SetPosition(found, position);
        return inside;
    }

    case kPolyline:
    {
        if (m_Polyline.empty())
            return false;
        const TPathPoint& last = m_Polyline.back();
        if (d > last.distance)
        {
            // The direction past the end is that of the last segment. A single point has no
            // segment, so m_Direction then keeps its earlier value.
            if (m_Polyline.size() >= 2)
                m_Direction = Normalized(PointOf(last) - PointOf(m_Polyline[m_Polyline.size() - 2]));
            SetPosition(PointOf(last), position);
            return false;
        }
        for (size_t i = 1; i < m_Polyline.size(); ++i)
        {
            const TPathPoint& p1 = m_Polyline[i];
            // The first point farther than d closes the segment. For d from 0 up, p0 is not beyond
            // d, so the divisor is above 0 and segments of length 0 are never picked. With
            // distances 0, 5, 10 and d = 7 the segment is 5 to 10 and t is 0.4.
            if (p1.distance > d)
            {
                const TPathPoint& p0 = m_Polyline[i - 1];
                const float t = (d - p0.distance) / (p1.distance - p0.distance);
                SetPosition(PointOf(p0) * (1.0f - t) + PointOf(p1) * t, position);
                m_Direction = Normalized(PointOf(p1) - PointOf(p0));
                return true;
            }
        }
        return false;
    }

    case kLine:
    {
        // A line of length 0 has no direction to normalise, so m_Direction is left as it was and
        // the path counts as ended at once.
        if (m_LineStart == m_LineEnd)
        {
            SetPosition(m_LineStart, position);
            return false;
        }
        const D3DXVECTOR3 offset = m_LineEnd - m_LineStart;
        m_Direction = Normalized(offset);
        const float length = Length(offset);
        // At d equal to the length the line has already ended: the result is m_LineEnd together
        // with false.
        const bool inside = length > d;
        m_Position = inside ? m_LineStart + m_Direction * d : m_LineEnd;
        // The answer does not matter here: off the surface the line keeps its own height.
        if (m_SnapToSurface && m_pSurface)
            m_pSurface->IsValidSurfacePosition(m_Position.x, m_Position.y, &m_Position);
        *position = m_Position;
        return inside;
    }

    case kArc:
    {
        // Arc length over radius gives the angle in radians: 25 along a radius of 50 is 0.5.
        const float travelled = d / m_ArcRadius;
        // At or past the full sweep neither the position nor m_Direction is touched, unlike the
        // line, which returns its end.
        if (!(m_ArcSweep > travelled))
            return false;
        // Sense 1 runs with falling angle, any other value with rising angle. The sign r below
        // must follow the same rule.
        const float angle = m_ArcSense == 1 ? m_ArcStartAngle - travelled : m_ArcStartAngle + travelled;
        const float x = std::cos(angle) * m_ArcRadius + m_ArcCentre.x;
        const float y = std::sin(angle) * m_ArcRadius + m_ArcCentre.y;
        if (m_SnapToSurface && m_pSurface && !m_pSurface->IsValidSurfacePosition(x, y, position))
            return false;
        // The height comes from the surface if the check above ran; without snapping or a surface
        // it is still the z the caller passed in.
        m_Position = D3DXVECTOR3(x, y, position->z);
        *position = m_Position;
        const float r = m_ArcSense == 1 ? 1.0f : -1.0f;
        // The radius vector turned by 90 degrees. At angle 0 the offset is (R, 0), which gives (0,
        // -1) for sense 1 and (0, 1) otherwise. The z is 0, so the direction stays level even
        // where the surface slopes.
        m_Direction = Normalized(D3DXVECTOR3(r * (y - m_ArcCentre.y), -r * (x - m_ArcCentre.x), 0));
        return true;
    }

    default:
        return false;
    }
}

// Drops the built points and the kind, but leaves m_Loop, the line and arc values and the last
// position and direction. The builders reset m_Loop on their own.
void CPath::Clear()
{
    m_Kind = kNone;
    m_NodePath.clear();
    m_Polyline.clear();
    m_SmoothPath.Clear();
}

// --- Building -----------------------------------------------------------------------------------

void CPath::AppendPolylinePoint(const D3DXVECTOR3& point)
{
    TPathPoint p;
    // Must be worked out before the push_back, while back() is still the previous point.
    p.distance = m_Polyline.empty() ? 0.0f : m_Polyline.back().distance + Length(point - PointOf(m_Polyline.back()));
    p.x = point.x;
    p.y = point.y;
    p.z = point.z;
    m_Polyline.push_back(p);
}

bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    m_Loop = false;
    Clear();
    // The old path is already cleared here, so a call with too few points leaves no path at all,
    // not the former one.
    if (points.size() < 2)
    {
        LogPrintf(g_Log, "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
        return false;
    }
    // Two or three points become straight segments; from four on the path is a smooth curve.
    if (points.size() <= 3)
    {
        m_Kind = kPolyline;
        for (const D3DXVECTOR3& point : points)
            AppendPolylinePoint(point);
    }
    else
    {
        m_Kind = kSmooth;
        for (const D3DXVECTOR3& point : points)
            m_SmoothPath.AddPoint(point);
    }
    return true;
}

// Same rules as BuildCustomPath, but the segments stay straight whatever the number of points.
bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_Loop = false;
    Clear();
    if (points.size() < 2)
    {
        LogPrintf(g_Log, "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
        return false;
    }
    m_Kind = kPolyline;
    for (const D3DXVECTOR3& point : points)
        AppendPolylinePoint(point);
    return true;
}

bool CPath::BuildPath(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    m_Loop = false;
    // Only x and y of the target choose the goal node; the height of the end point is then the
    // node's, not the target's.
    RegularNet::TNode* goal = m_pSurface ? m_pSurface->GetNodeAtPosition(to.x, to.y) : nullptr;
    if (!goal)
        return false;
    if (!BuildPathToNode(from, goal))
        return false;

    const D3DXVECTOR3 end(to.x, to.y, goal->z);
    if (m_Kind == kPolyline)
    {
        // A target exactly on the node adds nothing, since the polyline already ends there. The
        // smooth variant left the goal out, so it always needs the end point.
        if (Length(end - PointOf(*goal)) > 0.0f)
            AppendPolylinePoint(end);
    }
    else
    {
        m_SmoothPath.AddPoint(end);
    }
    return true;
}

bool CPath::BuildPathToNode(const D3DXVECTOR3& from, RegularNet::TNode* goal)
{
    m_Loop = false;
    // Set before the checks, so that a failed search leaves a path of no kind and not the earlier
    // one.
    m_Kind = kNone;
    if (!goal || !m_pSurface || !m_pSurface->IsInitialised())
        return false;
    m_NodePath.clear();
    if (!m_pSurface->GetNet().FindPathFromPosition(from, goal, m_NodePath, m_Smooth))
        return false;

    const size_t count = m_NodePath.size();
    // With 6 nodes N0 to N5 the curve gets the position and N1 to N4, and BuildPath then adds the
    // end as the sixth point.
    if (count > 5)
    {
        // The position stands in for the first node; the goal is left for the end point.
        m_Kind = kSmooth;
        m_SmoothPath.Clear();
        m_SmoothPath.AddPoint(from);
        for (size_t i = 1; i + 1 < count; ++i)
            m_SmoothPath.AddPoint(PointOf(*m_NodePath[i]));
        return true;
    }
    if (count > 0)
    {
        m_Kind = kPolyline;
        m_Polyline.clear();
        AppendPolylinePoint(from);
        // Here the first node and the goal are both included: 3 nodes give 4 points. If the
        // position lies on the first node, that segment has length 0 and GetPosition passes over
        // it.
        for (RegularNet::TNode* node : m_NodePath)
            AppendPolylinePoint(PointOf(*node));
        return true;
    }
    return false;
}

bool CPath::BuildLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    m_Loop = false;
    m_LineStart = from;
    m_LineEnd = to;
    m_Kind = kLine;
    // With equal ends m_Direction keeps its earlier value, as there is nothing to normalise.
    if (from != to)
        m_Direction = Normalized(to - from);
    return true;
}

// Lays a smooth curve through 11 points: the start, nine points turned about the centre's vertical
// axis, and the end. The result is of kind kSmooth, so the arc members are not used.
bool CPath::BuildArcPath(const D3DXVECTOR3& from, const D3DXVECTOR3& centre, const D3DXVECTOR3& to)
{
    m_Loop = false;
    m_Kind = kSmooth;
    m_SmoothPath.Clear();

    const D3DXVECTOR3 u = from - centre, v = to - centre;
    const float radiusFrom = Length(u), radiusTo = Length(v);
    const D3DXVECTOR3 uNormal = Normalized(u), vNormal = Normalized(v);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &uNormal, &vNormal);
    // The length of the cross product is never negative, so the angle lies between 0 and pi and
    // carries no sense of turning. That is found separately below, and the path takes the shorter
    // way round.
    const float angle = std::atan2(Length(cross), D3DXVec3Dot(&uNormal, &vNormal));

    // The angle grows when the start lies on the side of the perpendicular
    // (v.y, -v.x) that makes the turn toward v counter-clockwise.
    const D3DXVECTOR3 side(vNormal.y, -vNormal.x, 0);
    D3DXVec3Cross(&cross, &side, &uNormal);
    const float sideAngle = std::atan2(Length(cross), D3DXVec3Dot(&side, &uNormal));
    // Compares with a right angle. Around a centre at the origin, going from (0, -1) to (1, 0)
    // gives side (0, -1), so sideAngle is 0 and the angle grows.
    const bool grows = sideAngle < 1.5707964f;

    m_SmoothPath.AddPoint(from);
    for (int i = 1; i <= 9; ++i)
    {
        const float part = static_cast<float>(i) / 10.0f;
        const float turn = static_cast<float>(i) * angle / 10.0f;
        D3DXMATRIX rotation;
        D3DXMatrixRotationZ(&rotation, grows ? turn : -turn);
        D3DXVECTOR3 rotated;
        D3DXVec3TransformNormal(&rotated, &uNormal, &rotation);
        // The radius changes evenly from one end to the other, so unequal distances give a spiral:
        // from 10 to 20 the fifth point lies at 15.
        const float radius = (1.0f - part) * radiusFrom + part * radiusTo;
        m_SmoothPath.AddPoint(centre + rotated * radius);
    }
    m_SmoothPath.AddPoint(to);
    return true;
}

// Replaces this path with one that leads from its point at the given distance onto newPath.
// Failures before the Clear below keep this path; a failure after it leaves none.
bool CPath::BuildIntermediatePath(float distance, CPath* newPath, float* joinedDistance, float joinLength)
{
    if (!newPath)
    {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    // An arc takes its height from the position passed in: the last one found.
    D3DXVECTOR3 start = m_Position;
    // A copy, because GetPosition may wrap the value it is given.
    float startDistance = distance;
    if (!GetPosition(&startDistance, &start))
    {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
        return false;
    }
    const D3DXVECTOR3 startDirection = m_Direction;

    D3DXVECTOR3 nearest;
    float nearestDistance = 0;
    if (!newPath->FindNearestPosition(&nearest, &nearestDistance, start))
    {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
        return false;
    }
    // Without a join length there is no room for a curve, so the nearest point is reached by a
    // straight line.
    if (joinLength == 0.0f)
        return BuildLine(start, nearest);

    m_Loop = false;
    Clear();
    m_Kind = kSmooth;
    m_SmoothPath.AddPoint(start);
    // The second and third points shape the curve so that it leaves along the old direction and
    // arrives along the new one. For a join length of 30 the join lies 30 past the nearest point,
    // with one point 10 after the start and one 10 before the join.
    m_SmoothPath.AddPoint(start + startDirection * joinLength / 3.0f);

    float joined = nearestDistance + joinLength;
    D3DXVECTOR3 join = nearest;
    // Asked again although the search has just run, because GetDirection must give the direction
    // at the join and not at the last sample. On a looping path joined may come back wrapped.
    if (!newPath->GetPosition(&joined, &join))
    {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
        Clear();
        return false;
    }
    const D3DXVECTOR3 joinDirection = newPath->GetDirection();
    m_SmoothPath.AddPoint(join - joinDirection * joinLength / 3.0f);
    m_SmoothPath.AddPoint(join);
    *joinedDistance = joined;
    return true;
}

// Tries evenly spaced distances and keeps the closest, so the result is only as fine as the step:
// 10 for a length of 300. The queries overwrite this path's own m_Position and m_Direction.
bool CPath::FindNearestPosition(D3DXVECTOR3* position, float* distance, const D3DXVECTOR3& target)
{
    const float step = GetLength() / 30.0f;
    D3DXVECTOR3 best(0, 0, 0);
    float bestDistance = 0, bestGap = 0;
    for (int i = 0; i <= 30; ++i)
    {
        float d = static_cast<float>(i) * step;
        // An arc takes its height from the target's.
        D3DXVECTOR3 p = target;
        // One failed query ends the whole search and leaves the outputs unwritten.
        if (!GetPosition(&d, &p))
            return false;
        const float gap = Length(p - target);
        // The first sample is taken unconditionally, because bestGap starts at 0 and no gap could
        // be below it. On a tie the earlier sample stays.
        if (i == 0 || gap < bestGap)
        {
            best = p;
            bestDistance = d;
            bestGap = gap;
        }
    }
    *position = best;
    *distance = bestDistance;
    return true;
}

// --- Debug drawing ------------------------------------------------------------------------------

void CPath::DrawMarker(CDebugInfo* info, const D3DXVECTOR3& point, const D3DXVECTOR4& color, float size)
{
    // The marker is a pyramid standing on its tip at the point. Size 100 gives a pole 100 high,
    // with the four upper corners 25 away from it.
    const float top = point.z + size, rib = size / 4.0f;
    const D3DXVECTOR3 xPlus(point.x + rib, point.y, top), xMinus(point.x - rib, point.y, top);
    const D3DXVECTOR3 yPlus(point.x, point.y + rib, top), yMinus(point.x, point.y - rib, top);
    info->AddLine(point, point + D3DXVECTOR3(0, 0, size), color);
    info->AddLine(point, xPlus, color);
    info->AddLine(point, xMinus, color);
    info->AddLine(point, yPlus, color);
    info->AddLine(point, yMinus, color);
    info->AddLine(xPlus, xMinus, color);
    info->AddLine(yPlus, yMinus, color);
}

void CPath::DebugDraw(CDebugInfo* info)
{
    const float markerSize =
        m_pSurface ? std::max(m_pSurface->GetNet().GetCellSizeX(), m_pSurface->GetNet().GetCellSizeY()) : 100.0f;
    // Drawing asks for positions up to the end, which a looping path would wrap.
    const bool loop = m_Loop;
    m_Loop = false;

    switch (m_Kind)
    {
    case kSmooth:
        if (!m_SmoothPath.GetPoints().empty())
        {
            m_SmoothPath.DebugDraw(kBlue);
            // The second marker is asked for slightly before the end, so that the query still
            // falls inside the path: at 99.99 for length 100.
            const float ends[2] = {0.0f, GetLength() - 0.01f};
            for (float end : ends)
            {
                D3DXVECTOR3 p = m_Position;
                if (GetPosition(&end, &p))
                    DrawMarker(info, p, kRed, markerSize);
            }
        }
        break;

    case kPolyline:
        if (m_Polyline.size() >= 2)
        {
            DrawMarker(info, PointOf(m_Polyline.front()), kRed, markerSize);
            // Alternating colours show where one segment ends and the next begins; the first is
            // blue.
            for (size_t i = 1; i < m_Polyline.size(); ++i)
                info->AddLine(PointOf(m_Polyline[i - 1]), PointOf(m_Polyline[i]), i % 2 ? kBlue : kRed);
            DrawMarker(info, PointOf(m_Polyline.back()), kRed, markerSize);
        }
        break;

    case kLine:
        info->AddLine(m_LineStart, m_LineEnd, kBlue);
        break;

    case kArc:
    {
        const float step = m_ArcSweep * m_ArcRadius / 10.0f;
        // Draws nine chords, covering the first nine tenths of the arc. The tenth would need the
        // point at the full sweep, for which GetPosition returns false.
        for (int i = 1; i <= 9; ++i)
        {
            float from = static_cast<float>(i - 1) * step, to = static_cast<float>(i) * step;
            // Both start from the last position so that they have a height where no surface
            // supplies one.
            D3DXVECTOR3 a = m_Position, b = m_Position;
            if (GetPosition(&from, &a) && GetPosition(&to, &b))
                info->AddLine(a, b, kGreen);
        }
        break;
    }

    default:
        break;
    }
    // Every case leaves the switch by break, so the loop flag is restored whatever was drawn. An
    // early return above would lose it.
    m_Loop = loop;
}
