// Catmull-Rom splines through points, queried by distance along them, with
// per-segment arc-length tables; and the scalar blend Lerp.
//
// Every length and table entry is a single-precision sum taken in a fixed
// order, so that the distances of paths built from these curves come out
// the same on every run.
#pragma once
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <vector>

// (1 - t) x from + t x to, in that form: t = 0 gives from and t = 1 gives to exactly.
float Lerp(float t, float to, float from);

struct TSplinePoint
{
    // Distance along the spline from its first point; filled by CSpline::Build.
    float distance;
    D3DXVECTOR3 position;
};

// One uniform Catmull-Rom segment from p1 to p2, with p0 and p3 shaping its
// ends, and a table turning a fraction of its length into the curve parameter.
class TCatmullRomCurve
{
public:
    static const int32_t kSampleCount = 10;

    TCatmullRomCurve();

    // Measures the length (19 chords from p1) and fills the arc table.
    void Build();
    // The position at a fraction (0 to 1) of the length; sets the direction.
    // A fraction past the table (or NaN) logs it and gives p2, direction kept.
    void GetPosition(float fraction, D3DXVECTOR3* position);
    // The curve at parameter s: p1 at 0, p2 at 1.
    D3DXVECTOR3 Evaluate(float s) const;

    int32_t sampleCount;
    D3DXVECTOR3 p0, p1, p2, p3;
    float length;
    // sampleCount + 1 entries: the fraction of the length reached at parameter
    // i / sampleCount; the last entry is 1.
    std::vector<float> arcTable;
    // Unit direction at the last position found on this curve.
    D3DXVECTOR3 direction;
};

class CSpline
{
public:
    struct TSplineSegment
    {
        float start;
        float end;
        TCatmullRomCurve curve;
    };

    CSpline();

    // Appends a point with distance 0; the segments follow at the next Build.
    void AddPoint(const D3DXVECTOR3& position);
    // Drops the points and this spline's references to the segments.
    void Clear();
    // One segment per neighbouring pair of points; with fewer than two points
    // logs the error and leaves the spline dirty.
    void Build();
    // The position at a distance along the spline, building first when dirty.
    // False, position and direction untouched, outside 0 .. GetLength.
    bool GetPosition(float distance, D3DXVECTOR3* position);
    // Meaningful after a successful GetPosition.
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    // The last point's distance (building first when dirty), 0 without points.
    float GetLength();
    // Draws the spline as a line strip over its length and a diamond at every
    // point; nothing for a spline without points.
    void DebugDraw(const D3DXVECTOR4& color);

    bool IsDirty() const { return m_Dirty; }
    const std::vector<TSplinePoint>& GetPoints() const { return m_Points; }
    const std::vector<std::shared_ptr<TSplineSegment>>& GetSegments() const { return m_Segments; }

private:
    void AddSegment(size_t a, size_t b, size_t c, size_t d);

    std::vector<TSplinePoint> m_Points;
    D3DXVECTOR3 m_Direction;
    // Shared with copies of this spline; the last holder frees a segment.
    std::vector<std::shared_ptr<TSplineSegment>> m_Segments;
    bool m_Dirty;
};
