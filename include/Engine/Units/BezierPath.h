// The smooth path of the walking people: a chain of cubic Bezier segments
// that cuts the corners of a route, resampled at equal steps of its own
// length into a Catmull-Rom spline that answers every query by distance.
#pragma once
#include "Engine/Units/Spline.h"

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

class CBezierPath
{
public:
    struct TBezierSegment
    {
        // Chain distances; a segment overlaps the second half of its predecessor.
        float start;
        float end;
        // The cubic runs from p0 (parameter 0) to p3 (parameter 1).
        D3DXVECTOR3 p0, p1, p2, p3;
    };
    static_assert(sizeof(TBezierSegment) == 56, "a Bezier segment is a 56-byte record");

    CBezierPath();

    // From the fourth point on, every point adds a segment that starts at the
    // middle of the previous one with its tangent there.
    void AddPoint(const D3DXVECTOR3& position);
    // Returns to the empty state (the chain length stays until the next segment).
    void Clear();
    // Resamples the chain into the spline: equal steps of chain length / (3 x
    // segments) from the first corner point, then the last corner point.
    void Sample();
    // The position at a distance along the resampled spline (0 .. GetLength),
    // sampling first when needed; false with nothing written outside it.
    bool GetPosition(float distance, D3DXVECTOR3* position);
    float GetLength();
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    // Draws the resampled spline, sampling first when needed.
    void DebugDraw(const D3DXVECTOR4& color);

    bool IsSampled() const { return m_Sampled; }
    float GetChainLength() const { return m_ChainLength; }
    const std::vector<D3DXVECTOR3>& GetPoints() const { return m_Points; }
    const std::vector<TBezierSegment>& GetSegments() const { return m_Segments; }
    // The resampled spline, for owners that clamp or rebuild it themselves.
    CSpline& GetSamples() { return m_Samples; }
    const CSpline& GetSamples() const { return m_Samples; }

    // The position at a chain distance (the newest segment holding it
    // answers); sets the direction. False with fewer than four points or
    // outside 0 .. chain length.
    bool GetBezierPosition(float distance, D3DXVECTOR3* position);
    // The length of one cubic, as arcSteps chords.
    float GetCubicLength(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                         const D3DXVECTOR3& p3) const;

private:
    std::vector<D3DXVECTOR3> m_Points;
    std::vector<TBezierSegment> m_Segments;
    float m_ChainLength;
    int32_t m_ArcSteps;
    CSpline m_Samples;
    bool m_Sampled;
    int32_t m_SamplesPerSegment;
    D3DXVECTOR3 m_Direction;
};
