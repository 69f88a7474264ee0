// Frustum planes, plane tests and the frustum triangle clipper.
#include "Engine/Scene/Frustum.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "Engine/Scene/Camera.h"
#include "Engine/Utils/Log.h"

// --- planes ---------------------------------------------------------------------------

void ExtractFrustumPlanes(D3DXPLANE* planes, const D3DXMATRIX& m)
{
    // Column j of M is (m1j, m2j, m3j, m4j); order left, right, top, bottom, near, far.
    planes[0] = D3DXPLANE(m._14 + m._11, m._24 + m._21, m._34 + m._31, m._44 + m._41);
    planes[1] = D3DXPLANE(m._14 - m._11, m._24 - m._21, m._34 - m._31, m._44 - m._41);
    planes[2] = D3DXPLANE(m._14 - m._12, m._24 - m._22, m._34 - m._32, m._44 - m._42);
    planes[3] = D3DXPLANE(m._14 + m._12, m._24 + m._22, m._34 + m._32, m._44 + m._42);
    // The near plane is the third column alone, because Direct3D clip depth runs from 0 to w,
    // while x and y run from -w to w.
    planes[4] = D3DXPLANE(m._13, m._23, m._33, m._43);
    planes[5] = D3DXPLANE(m._14 - m._13, m._24 - m._23, m._34 - m._33, m._44 - m._43);
}

// The planes from ExtractFrustumPlanes are not scaled to unit normals, so the sign tells the side
// but the size is no true distance. Ratios between two values of one plane still hold, and
// ClipPolygon relies on that.
float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

int PlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    const float value = PlaneValue(plane, point);
    if (value < 0.0f)
        return -1;
    if (value > 0.0f)
        return 1;
    return 0;
}

// Needs an array of six planes. A point exactly on a plane counts as inside here, while
// ClipPolygon counts it as outside.
bool IsPointInPlanes(const D3DXVECTOR3& point, const D3DXPLANE* planes)
{
    for (int i = 0; i < 6; ++i)
    {
        if (PlaneValue(planes[i], point) < 0.0f)
            return false;
    }
    return true;
}

void NormalizeVector(D3DXVECTOR3& vector)
{
    const float length = std::sqrt(vector.x * vector.x + vector.y * vector.y + vector.z * vector.z);
    // The estimate of 1/0 is infinite and its refinement not a number.
    if (!(length > 0.0f))
        return;
    // The fast estimate has about 12 good bits, and one Newton step roughly doubles them. For
    // length 4 and an estimate of 0.2499 the step gives 0.4998 - 0.2498 = 0.25 almost exactly.
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(length)));
    const float reciprocal = 2.0f * r - r * r * length;
    vector.x *= reciprocal;
    vector.y *= reciprocal;
    vector.z *= reciprocal;
}

// --- frustum clipping --------------------------------------------------------------

void FrustumClipping::Init(const std::shared_ptr<CManagedVertexBuffer>& vertices,
                           const std::shared_ptr<CManagedIndexBuffer>& indices)
{
    // Everything from an earlier Init is dropped first, so a failed call leaves null buffers,
    // which ClipAgainstPlanes checks before it does any work.
    m_SourceVertices = vertices;
    m_SourceIndices.clear();
    m_SourceVertexCount = 0;
    m_SourceIndexCount = 0;
    m_NextVertex = 0;
    m_OutIndexCount = 0;
    m_OutVertices.reset();
    m_OutIndices.reset();
    // Twelve bytes are the three floats of a position, the least that PositionOf reads from a
    // vertex.
    if (!vertices || !indices || vertices->GetElementSize() < 12)
    {
        LogPrintf(g_Log, "Error at function FrustumClipping::Init: no usable vertices or indices\n");
        m_SourceVertices.reset();
        return;
    }

    DecodeFvf(m_Layout, vertices->GetKey());
    m_Stride = vertices->GetElementSize();
    m_SourceVertexCount = vertices->GetElementCount();
    m_SourceIndexCount = indices->GetSize() / sizeof(WORD);
    // Leaves half as much room again for what clipping adds: 100 source vertices allow 50 new
    // ones. Triangles that no longer fit are left out.
    m_VertexCapacity = static_cast<UINT>(m_SourceVertexCount * 1.5);
    m_IndexCapacity = static_cast<UINT>(m_SourceIndexCount * 1.5);

    m_OutVertices = CVertexBufferManager::Instance()->CreateBuffer(
        m_VertexCapacity * m_Stride, vertices->GetKey(), D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true, "FrustumClipping");
    m_OutIndices = CIndexBufferManager::Instance()->CreateBuffer(
        m_IndexCapacity * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true, "FrustumClipping");

    const WORD* source = static_cast<const WORD*>(indices->GetData(false));
    if (source)
        m_SourceIndices.assign(source, source + m_SourceIndexCount);
}

// The planes come from world * view * projection, so they lie in the object's own space and the
// source vertices can be tested without transforming them.
void FrustumClipping::Clip(const D3DXMATRIX& world)
{
    if (!m_Camera)
        return;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &world, m_Camera->GetViewMatrix());
    D3DXMatrixMultiply(&m, &m, m_Camera->GetProjectionMatrix());
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, m);
    ClipAgainstPlanes(planes);
}

namespace
{
const D3DXVECTOR3& PositionOf(const unsigned char* vertices, UINT stride, UINT index)
{
    return *reinterpret_cast<const D3DXVECTOR3*>(vertices + static_cast<size_t>(index) * stride);
}
} // namespace

// Cuts a convex polygon by one plane, edge by edge, keeping the corner order. A triangle with one
// corner outside yields four corners: two kept and two new. New vertices are appended at
// m_NextVertex, which stays advanced even when false reports that space ran out, so the caller has
// to restore it.
bool FrustumClipping::ClipPolygon(const D3DXPLANE& plane, const UINT* in, UINT inCount, UINT* out, UINT& outCount,
                                  unsigned char* vertices)
{
    outCount = 0;
    for (UINT i = 0; i < inCount; ++i)
    {
        const UINT p = in[i];
        const UINT q = in[(i + 1) % inCount];
        const float vp = PlaneValue(plane, PositionOf(vertices, m_Stride, p));
        const float vq = PlaneValue(plane, PositionOf(vertices, m_Stride, q));
        // A vertex on the plane counts as outside.
        const bool pInside = vp > 0.0f;
        // Where the two flags differ, one value is above zero, so the divisor of t below cannot be
        // zero.
        const bool qInside = vq > 0.0f;
        if (pInside)
        {
            if (outCount >= PolygonCapacity)
                return false;
            out[outCount++] = p;
        }
        if (pInside == qInside)
            continue;
        // 16-bit indices and the output's capacity bound the new vertices.
        if (outCount >= PolygonCapacity || m_NextVertex >= m_VertexCapacity || m_NextVertex > 0xFFFF)
            return false;

        // t = 1 / (|vq / vp| + 1), written without the division by vp.
        const float t = std::fabs(vp) / (std::fabs(vp) + std::fabs(vq));
        const unsigned char* a = vertices + static_cast<size_t>(p) * m_Stride;
        const unsigned char* b = vertices + static_cast<size_t>(q) * m_Stride;
        unsigned char* n = vertices + static_cast<size_t>(m_NextVertex) * m_Stride;
        // Copies the whole vertex first, so fields that are not blended below keep the values of
        // p.
        std::memcpy(n, a, m_Stride);
        auto lerp = [&](UINT offset, UINT count)
        {
            // The second condition stops at the end of the vertex. With offset 24 and stride 32,
            // only two of the six floats asked for are blended.
            for (UINT k = 0; k < count && offset + (k + 1) * sizeof(float) <= m_Stride; ++k)
            {
                float fa, fb;
                std::memcpy(&fa, a + offset + k * sizeof(float), sizeof fa);
                std::memcpy(&fb, b + offset + k * sizeof(float), sizeof fb);
                // With vp = 3 and vq = -1, t is 0.75, so the new vertex lies three quarters of the
                // way from p to q.
                const float f = fa + (fb - fa) * t;
                std::memcpy(n + offset + k * sizeof(float), &f, sizeof f);
            }
        };
        lerp(0, 3);
        if (m_Layout.hasNormal)
            lerp(m_Layout.normalOffset, 3);
        if (m_Layout.texCoordCount > 0)
            lerp(m_Layout.texCoordOffset, 6);
        out[outCount++] = m_NextVertex++;
    }
    return true;
}

void FrustumClipping::ClipAgainstPlanes(const D3DXPLANE* planes)
{
    // New vertices go behind the copied source vertices, so the source indices stay valid in the
    // output.
    m_NextVertex = m_SourceVertexCount;
    m_OutIndexCount = 0;
    if (!m_SourceVertices || !m_OutVertices || !m_OutIndices)
        return;
    const unsigned char* source = static_cast<const unsigned char*>(m_SourceVertices->GetData(false));
    unsigned char* vertices = static_cast<unsigned char*>(m_OutVertices->GetData(true));
    WORD* indices = static_cast<WORD*>(m_OutIndices->GetData(true));
    if (!source || !vertices || !indices)
        return;
    std::memcpy(vertices, source, static_cast<size_t>(m_SourceVertexCount) * m_Stride);

    UINT polygonA[PolygonCapacity];
    UINT polygonB[PolygonCapacity];
    for (UINT tri = 0; tri + 2 < m_SourceIndexCount; tri += 3)
    {
        const UINT i0 = m_SourceIndices[tri], i1 = m_SourceIndices[tri + 1], i2 = m_SourceIndices[tri + 2];
        // An index past the source's vertices names no vertex.
        if (i0 >= m_SourceVertexCount || i1 >= m_SourceVertexCount || i2 >= m_SourceVertexCount)
            continue;

        // Uses the same strict test as ClipPolygon. A triangle wholly inside keeps its own indices
        // and costs no new vertices.
        bool allInside = true;
        for (int k = 0; k < 6 && allInside; ++k)
        {
            allInside = PlaneValue(planes[k], PositionOf(vertices, m_Stride, i0)) > 0.0f &&
                        PlaneValue(planes[k], PositionOf(vertices, m_Stride, i1)) > 0.0f &&
                        PlaneValue(planes[k], PositionOf(vertices, m_Stride, i2)) > 0.0f;
        }
        if (allInside)
        {
            // Stopping is enough here: any later triangle would need at least three indices as
            // well.
            if (m_OutIndexCount + 3 > m_IndexCapacity)
                break;
            indices[m_OutIndexCount++] = static_cast<WORD>(i0);
            indices[m_OutIndexCount++] = static_cast<WORD>(i1);
            indices[m_OutIndexCount++] = static_cast<WORD>(i2);
            continue;
        }

        const UINT firstNewVertex = m_NextVertex;
        UINT* in = polygonA;
        UINT* out = polygonB;
        UINT count = 3;
        in[0] = i0;
        in[1] = i1;
        in[2] = i2;
        bool fits = true;
        // Each plane cuts the result of the one before. The swap after each pass means that in
        // holds the latest polygon, also once the loop has ended.
        for (int k = 0; k < 6 && count > 0 && fits; ++k)
        {
            UINT outCount = 0;
            fits = ClipPolygon(planes[k], in, count, out, outCount, vertices);
            count = outCount;
            std::swap(in, out);
        }
        // A polygon of count corners makes count - 2 triangles, so five corners need nine indices.
        // The room is checked for the whole polygon, so none is written in part.
        if (!fits || (count >= 3 && m_OutIndexCount + (count - 2) * 3 > m_IndexCapacity))
        {
            // Left out: the vertices made for it are given back.
            m_NextVertex = firstNewVertex;
            continue;
        }
        // Writes a fan around the first corner, which suits a convex polygon and keeps the
        // winding: five corners give (0,1,2), (0,2,3) and (0,3,4). Fewer than three corners write
        // nothing.
        for (UINT k = 1; k + 1 < count; ++k)
        {
            indices[m_OutIndexCount++] = static_cast<WORD>(in[0]);
            indices[m_OutIndexCount++] = static_cast<WORD>(in[k]);
            indices[m_OutIndexCount++] = static_cast<WORD>(in[k + 1]);
        }
    }
}
