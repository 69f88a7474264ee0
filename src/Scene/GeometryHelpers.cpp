// Direction and angle conversions, ray-box and sphere-box tests.
#include "Engine/Scene/GeometryHelpers.h"

#include <algorithm>
#include <cmath>

// Converts between direction vectors and a yaw/pitch pair, blends directions through those angles,
// and tests rays, spheres and light ranges against axis-aligned boxes. Interpolation normalises
// both ends, turns them into angles, blends each angle on its own and rebuilds a unit vector. The
// light test moves the light into the box's local space and hands over to the sphere test. Nothing
// here keeps state between calls.
void DirectionToAngles(const D3DXVECTOR3& d, float* yaw, float* pitch)
{
    if (yaw)
    {
        // The arcsine covers only the half with x >= 0, so negative x is mirrored below: (-1, 0,
        // 0) gives a = 0 and yaw pi. With x and y both zero the division yields NaN, which becomes
        // yaw 0.
        const float a = std::asin(d.y / std::sqrt(d.x * d.x + d.y * d.y));
        if (std::isnan(a))
            *yaw = 0;
        else if (d.x < 0)
            *yaw = static_cast<float>(3.1415927410125732 - static_cast<double>(a));
        else
            *yaw = a;
    }
    if (pitch)
    {
        const float p = -std::asin(d.z);
        *pitch = std::isnan(p) ? 0.0f : p;
    }
}

D3DXVECTOR3 AnglesToDirection(float yaw, float pitch)
{
    D3DXMATRIX rotY, rotZ, m;
    D3DXMatrixRotationY(&rotY, pitch);
    D3DXMatrixRotationZ(&rotZ, yaw);
    // Pitch is applied before yaw, giving (cos p cos y, cos p sin y, -sin p), which matches the
    // minus sign in DirectionToAngles.
    D3DXMatrixMultiply(&m, &rotY, &rotZ);
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &x, &m);
    return out;
}

float LerpAngle(float from, float to, float t)
{
    float d = to - from;
    if (std::fabs(d) > 3.1415927f)
    {
        // From -1.5 to 4.5 is 6.0, so the short way is 0.283 backwards. The result is not wrapped:
        // t = 1 returns -1.783, the same heading as 4.5.
        const float shorter = 6.2831855f - std::fabs(d);
        d = d > 0 ? -shorter : shorter;
    }
    return from + d * t;
}

D3DXVECTOR3 InterpolateDirection(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t)
{
    D3DXVECTOR3 a, b;
    D3DXVec3Normalize(&a, &from);
    D3DXVec3Normalize(&b, &to);
    float yawA, pitchA, yawB, pitchB;
    DirectionToAngles(a, &yawA, &pitchA);
    DirectionToAngles(b, &yawB, &pitchB);
    return AnglesToDirection(LerpAngle(yawA, yawB, t), LerpAngle(pitchA, pitchB, t));
}

bool RayHitsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& boxMin,
                const D3DXVECTOR3& boxMax)
{
    float tmin = -3.4028235e38f;
    float tmax = 3.4028235e38f;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(d[axis]) < 1e-5f)
        {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        if ((o[axis] < lo[axis] && d[axis] < 0) || (o[axis] > hi[axis] && d[axis] > 0))
            return false;
        // Along x from -5 with direction 1, a box from -1 to 1 gives the interval 4 to 6. The ray
        // hits if the intervals of all axes overlap and do not end behind the origin.
        const float inv = 1.0f / d[axis];
        float t1 = (lo[axis] - o[axis]) * inv;
        float t2 = (hi[axis] - o[axis]) * inv;
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax || tmax < 0)
            return false;
    }
    return true;
}

bool SphereTouchesBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius, const D3DXVECTOR3& centre)
{
    const float c[3] = {centre.x, centre.y, centre.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    float distanceSq = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (c[axis] < lo[axis])
            distanceSq += (c[axis] - lo[axis]) * (c[axis] - lo[axis]);
        else if (c[axis] > hi[axis])
            distanceSq += (c[axis] - hi[axis]) * (c[axis] - hi[axis]);
    }
    return radius * radius >= distanceSq;
}

bool LightTouchesBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float range, const D3DXMATRIX& world,
                     const D3DXVECTOR3& lightPosition)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    D3DXVECTOR3 centre, edge;
    D3DXVec3TransformCoord(&centre, &lightPosition, &inverse);
    // A point one range away measures how the inverse scales lengths: a world scale of 2 turns
    // range 10 into local radius 5. One axis stands for all, which presumes uniform scale.
    const D3DXVECTOR3 reach = lightPosition + D3DXVECTOR3(0, 0, range);
    D3DXVec3TransformCoord(&edge, &reach, &inverse);
    const D3DXVECTOR3 diff = edge - centre;
    return SphereTouchesBox(boxMin, boxMax, D3DXVec3Length(&diff), centre);
}
