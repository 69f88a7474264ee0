// Triangle against the unit cube by outcodes of the cube's faces, edge bevels
// and corner bevels, then edge-face crossings, then the cube diagonals
// against the triangle's plane (the Graphics Gems III triangle-cube test).
#include "Engine/Scene/TriBoxOverlap.h"

#include <algorithm>
#include <cmath>

namespace
{
const long kInside = 0;
const long kOutside = 1;
const float kEpsilon = 1e-4f;

// Bits 0-5: x > .5, x < -.5, y > .5, y < -.5, z > .5, z < -.5.
long FaceOutcode(const D3DXVECTOR3& p)
{
    long code = 0;
    if (p.x > 0.5f)
        code |= 0x01;
    if (p.x < -0.5f)
        code |= 0x02;
    if (p.y > 0.5f)
        code |= 0x04;
    if (p.y < -0.5f)
        code |= 0x08;
    if (p.z > 0.5f)
        code |= 0x10;
    if (p.z < -0.5f)
        code |= 0x20;
    return code;
}

// The twelve planes that bevel the cube's edges.
long EdgeBevelOutcode(const D3DXVECTOR3& p)
{
    long code = 0;
    if (p.x + p.y > 1.0f)
        code |= 0x001;
    if (p.x - p.y > 1.0f)
        code |= 0x002;
    if (-p.x + p.y > 1.0f)
        code |= 0x004;
    if (-p.x - p.y > 1.0f)
        code |= 0x008;
    if (p.x + p.z > 1.0f)
        code |= 0x010;
    if (p.x - p.z > 1.0f)
        code |= 0x020;
    if (-p.x + p.z > 1.0f)
        code |= 0x040;
    if (-p.x - p.z > 1.0f)
        code |= 0x080;
    if (p.y + p.z > 1.0f)
        code |= 0x100;
    if (p.y - p.z > 1.0f)
        code |= 0x200;
    if (-p.y + p.z > 1.0f)
        code |= 0x400;
    if (-p.y - p.z > 1.0f)
        code |= 0x800;
    return code;
}

// The eight planes that bevel the cube's corners.
long CornerBevelOutcode(const D3DXVECTOR3& p)
{
    long code = 0;
    if (p.x + p.y + p.z > 1.5f)
        code |= 0x01;
    if (p.x + p.y - p.z > 1.5f)
        code |= 0x02;
    if (p.x - p.y + p.z > 1.5f)
        code |= 0x04;
    if (p.x - p.y - p.z > 1.5f)
        code |= 0x08;
    if (-p.x + p.y + p.z > 1.5f)
        code |= 0x10;
    if (-p.x + p.y - p.z > 1.5f)
        code |= 0x20;
    if (-p.x - p.y + p.z > 1.5f)
        code |= 0x40;
    if (-p.x - p.y - p.z > 1.5f)
        code |= 0x80;
    return code;
}

// Face outcode of the point at alpha along p1->p2, without the face's own bit.
long CheckPoint(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float alpha, long mask)
{
    const D3DXVECTOR3 p = p1 + (p2 - p1) * alpha;
    return FaceOutcode(p) & mask;
}

// Where the segment crosses a face plane it has ends on both sides of, is the
// crossing on the cube's face?
long CheckLine(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, long outcodes)
{
    if ((outcodes & 0x01) && CheckPoint(p1, p2, (0.5f - p1.x) / (p2.x - p1.x), 0x3E) == 0)
        return kInside;
    if ((outcodes & 0x02) && CheckPoint(p1, p2, (-0.5f - p1.x) / (p2.x - p1.x), 0x3D) == 0)
        return kInside;
    if ((outcodes & 0x04) && CheckPoint(p1, p2, (0.5f - p1.y) / (p2.y - p1.y), 0x3B) == 0)
        return kInside;
    if ((outcodes & 0x08) && CheckPoint(p1, p2, (-0.5f - p1.y) / (p2.y - p1.y), 0x37) == 0)
        return kInside;
    if ((outcodes & 0x10) && CheckPoint(p1, p2, (0.5f - p1.z) / (p2.z - p1.z), 0x2F) == 0)
        return kInside;
    if ((outcodes & 0x20) && CheckPoint(p1, p2, (-0.5f - p1.z) / (p2.z - p1.z), 0x1F) == 0)
        return kInside;
    return kOutside;
}

// Signs of a vector's components with tolerance: a near-zero component
// agrees with either sign.
long Sign3(const D3DXVECTOR3& v)
{
    return (v.x < kEpsilon ? 4 : 0) | (v.x > -kEpsilon ? 32 : 0) | (v.y < kEpsilon ? 2 : 0) |
           (v.y > -kEpsilon ? 16 : 0) | (v.z < kEpsilon ? 1 : 0) | (v.z > -kEpsilon ? 8 : 0);
}

// Is p, a point of the triangle's plane, inside the triangle?
long PointTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3& t3)
{
    if (p.x > std::max({t1.x, t2.x, t3.x}) || p.y > std::max({t1.y, t2.y, t3.y}) ||
        p.z > std::max({t1.z, t2.z, t3.z}) || p.x < std::min({t1.x, t2.x, t3.x}) ||
        p.y < std::min({t1.y, t2.y, t3.y}) || p.z < std::min({t1.z, t2.z, t3.z}))
        return kOutside;

    D3DXVECTOR3 cross12, cross23, cross31;
    const D3DXVECTOR3 v12 = t1 - t2, v1p = t1 - p;
    const D3DXVECTOR3 v23 = t2 - t3, v2p = t2 - p;
    const D3DXVECTOR3 v31 = t3 - t1, v3p = t3 - p;
    D3DXVec3Cross(&cross12, &v12, &v1p);
    D3DXVec3Cross(&cross23, &v23, &v2p);
    D3DXVec3Cross(&cross31, &v31, &v3p);
    // Inside when all three cross products point the same way.
    return (Sign3(cross12) & Sign3(cross23) & Sign3(cross31)) == 0 ? kOutside : kInside;
}

D3DXVECTOR3 MapToUnitCube(const D3DXVECTOR3& p, const D3DXVECTOR3& centre, const D3DXVECTOR3& scale)
{
    return D3DXVECTOR3((p.x - centre.x) * scale.x, (p.y - centre.y) * scale.y, (p.z - centre.z) * scale.z);
}
} // namespace

long TriangleCubeOutside(const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3& t3)
{
    // 1. Cube faces: a vertex inside, or all vertices beyond one face.
    long v1 = FaceOutcode(t1), v2 = FaceOutcode(t2), v3 = FaceOutcode(t3);
    if (v1 == 0 || v2 == 0 || v3 == 0)
        return kInside;
    if (v1 & v2 & v3)
        return kOutside;

    // 2. and 3. All vertices beyond one edge bevel or one corner bevel.
    v1 |= EdgeBevelOutcode(t1) << 8;
    v2 |= EdgeBevelOutcode(t2) << 8;
    v3 |= EdgeBevelOutcode(t3) << 8;
    if (v1 & v2 & v3)
        return kOutside;
    v1 |= CornerBevelOutcode(t1) << 24;
    v2 |= CornerBevelOutcode(t2) << 24;
    v3 |= CornerBevelOutcode(t3) << 24;
    if (v1 & v2 & v3)
        return kOutside;

    // 4. A triangle edge that pierces a cube face.
    if ((v1 & v2) == 0 && CheckLine(t1, t2, v1 | v2) == kInside)
        return kInside;
    if ((v1 & v3) == 0 && CheckLine(t1, t3, v1 | v3) == kInside)
        return kInside;
    if ((v2 & v3) == 0 && CheckLine(t2, t3, v2 | v3) == kInside)
        return kInside;

    // 5. A cube diagonal that pierces the triangle's interior.
    D3DXVECTOR3 normal;
    const D3DXVECTOR3 e1 = t1 - t2, e2 = t2 - t3;
    D3DXVec3Cross(&normal, &e1, &e2);
    const float d = D3DXVec3Dot(&normal, &t1);
    const D3DXVECTOR3 diagonals[4] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (const D3DXVECTOR3& diagonal : diagonals)
    {
        const float denominator = D3DXVec3Dot(&normal, &diagonal);
        if (std::fabs(denominator) <= kEpsilon)
            continue;
        const float s = d / denominator;
        if (std::fabs(s) <= 0.5f && PointTriangle(diagonal * s, t1, t2, t3) == kInside)
            return kInside;
    }
    return kOutside;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                           const D3DXVECTOR3& t3)
{
    const D3DXVECTOR3 centre = (a + b) * 0.5f;
    const D3DXVECTOR3 scale(1.0f / (a.x - b.x), 1.0f / (a.y - b.y), 1.0f / (a.z - b.z));
    return !TriangleCubeOutside(MapToUnitCube(t1, centre, scale), MapToUnitCube(t2, centre, scale),
                                MapToUnitCube(t3, centre, scale));
}

bool TriangleIntersectsBoxRecord(const float* box, const float* triangle)
{
    return TriangleIntersectsBox(D3DXVECTOR3(box[0], box[1], box[2]), D3DXVECTOR3(box[3], box[4], box[5]),
                                 D3DXVECTOR3(triangle[0], triangle[1], triangle[2]),
                                 D3DXVECTOR3(triangle[3], triangle[4], triangle[5]),
                                 D3DXVECTOR3(triangle[6], triangle[7], triangle[8]));
}
