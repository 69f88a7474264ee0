// The path a walking person follows, measured by distance from its start:
// a smooth curve, a polyline, a straight line or an arc round a centre, built
// from a grid route, from script points or by the unit's own movement code.
#pragma once
#include "Engine/Units/BezierPath.h"
#include "Engine/Units/RegularNet.h"

#include <d3dx9math.h>

#include <vector>

class CDebugInfo;
class CUnitSurface;

class CPath
{
public:
    enum TKind
    {
        kNone = 0,     // every position query fails
        kSmooth = 1,   // the Bezier smooth path
        kPolyline = 2, // straight segments with cumulative distances
        kLine = 3,     // one straight segment
        kArc = 4       // part of a circle in the x-y plane, written directly by the unit's detour
    };

    struct TPathPoint
    {
        float distance;
        float x, y, z;
    };

    CPath();

    // smooth: the curve's length; polyline: the last point's distance; line:
    // its length; arc: sweep x radius; none: 0.
    float GetLength();
    // The position at *distance, which a looping path wraps (and writes back)
    // when it lies beyond the end. True while the distance lies inside the
    // path; the position and direction fields follow the query. For the arc
    // the height comes from *position as passed in.
    bool GetPosition(float* distance, D3DXVECTOR3* position);
    void Clear();

    // 2 or 3 points a polyline, 4 or more the smooth curve.
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    // A grid route from a position to the node under the destination, ending
    // at the destination at that node's height.
    bool BuildPath(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
    // The grid part of BuildPath: up to 5 nodes a polyline from the position
    // through every node; more the smooth curve from the position through the
    // inner nodes (the goal is left for the end point).
    bool BuildPathToNode(const D3DXVECTOR3& from, RegularNet::TNode* goal);
    bool BuildLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
    // A smooth curve of eleven points from a round the centre to b, the radius
    // blending from a's distance to b's.
    bool BuildArcPath(const D3DXVECTOR3& from, const D3DXVECTOR3& centre, const D3DXVECTOR3& to);
    // A curve from this path at distance onto newPath, joining it join length
    // beyond its point nearest to this path's position; the distance on
    // newPath where the curve ends goes to *joinedDistance. A join length of 0
    // gives a straight line to the nearest point instead.
    bool BuildIntermediatePath(float distance, CPath* newPath, float* joinedDistance, float joinLength);
    // The nearest of 31 evenly spaced samples from the start to the end; fails
    // when any of them fails, which a path that answers false at its end does.
    bool FindNearestPosition(D3DXVECTOR3* position, float* distance, const D3DXVECTOR3& target);

    void DebugDraw(CDebugInfo* info);
    // A pin of height size: a stem, four ribs to its top and a cross there.
    static void DrawMarker(CDebugInfo* info, const D3DXVECTOR3& point, const D3DXVECTOR4& color, float size);

    const std::vector<RegularNet::TNode*>& GetNodePath() const { return m_NodePath; }
    CBezierPath& GetSmoothPath() { return m_SmoothPath; }
    const std::vector<TPathPoint>& GetPolyline() const { return m_Polyline; }
    const D3DXVECTOR3& GetLineStart() const { return m_LineStart; }
    const D3DXVECTOR3& GetLineEnd() const { return m_LineEnd; }
    const D3DXVECTOR3& GetCurrentPosition() const { return m_Position; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }

    // Set by the owners directly: the surface (not owned), the kind and arc of
    // a detour, and the three flags.
    CUnitSurface* m_pSurface;
    int m_Kind;
    D3DXVECTOR3 m_ArcCentre;
    float m_ArcRadius;
    // About Z, radians, of the arc's start point seen from the centre.
    float m_ArcStartAngle;
    float m_ArcSweep;
    // 1: the angle falls along the arc (clockwise seen from +Z); 2: it grows.
    int m_ArcSense;
    // Line positions take their height from the surface.
    bool m_SnapToSurface;
    // Distances beyond the end wrap round to the start.
    bool m_Loop;
    // Grid routes are thinned.
    bool m_Smooth;

private:
    void AppendPolylinePoint(const D3DXVECTOR3& point);
    void SetPosition(const D3DXVECTOR3& position, D3DXVECTOR3* out);

    std::vector<RegularNet::TNode*> m_NodePath; // not owned
    CBezierPath m_SmoothPath;
    std::vector<TPathPoint> m_Polyline;
    D3DXVECTOR3 m_LineEnd, m_LineStart;
    D3DXVECTOR3 m_Position;
    D3DXVECTOR3 m_Direction;
};
