// Vector helpers of the paths and curves, in single precision as their
// lengths and positions are specified.
#pragma once
#include <d3dx9.h>

#include <cmath>

namespace UnitsVectorMath
{
inline float Length(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Normalising (0, 0, 0) gives (0, 0, 0).
inline D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}
} // namespace UnitsVectorMath
