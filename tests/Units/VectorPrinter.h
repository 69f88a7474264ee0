// Vectors in test failures as their coordinates instead of their bytes.
#pragma once
#include <d3dx9math.h>

#include <ostream>

inline void PrintTo(const D3DXVECTOR3& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
