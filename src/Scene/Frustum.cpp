// Frustum planes, plane tests and the frustum triangle clipper.
#include "Engine/Frustum.h"

#include <xmmintrin.h>

#include <cmath>

// --- planes ---------------------------------------------------------------------------

void ExtractFrustumPlanes(D3DXPLANE* planes, const D3DXMATRIX& m)
{
    // Column j of M is (m1j, m2j, m3j, m4j); order left, right, top, bottom, near, far.
    planes[0] = D3DXPLANE(m._14 + m._11, m._24 + m._21, m._34 + m._31, m._44 + m._41);
    planes[1] = D3DXPLANE(m._14 - m._11, m._24 - m._21, m._34 - m._31, m._44 - m._41);
    planes[2] = D3DXPLANE(m._14 - m._12, m._24 - m._22, m._34 - m._32, m._44 - m._42);
    planes[3] = D3DXPLANE(m._14 + m._12, m._24 + m._22, m._34 + m._32, m._44 + m._42);
    planes[4] = D3DXPLANE(m._13, m._23, m._33, m._43);
    planes[5] = D3DXPLANE(m._14 - m._13, m._24 - m._23, m._34 - m._33, m._44 - m._43);
}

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
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(length)));
    const float reciprocal = 2.0f * r - r * r * length;
    vector.x *= reciprocal;
    vector.y *= reciprocal;
    vector.z *= reciprocal;
}
