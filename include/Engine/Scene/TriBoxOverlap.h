// Does a triangle overlap an axis-aligned box? The triangle-cube test against
// the unit cube centred at the origin, and two wrappers that map a box onto it.
#pragma once
#include <d3dx9.h>

// 0 when the triangle overlaps the cube [-0.5, 0.5]^3 (touching counts), 1
// when it does not. The points are already mapped to the unit cube.
long TriangleCubeOutside(const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3& t3);
// True when the triangle overlaps the box spanned by the opposite corners a
// and b (either order; the box must have a positive size on every axis).
bool TriangleIntersectsBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                           const D3DXVECTOR3& t3);
// The same with the box as minimum then maximum (six floats) and the
// triangle as three points (nine floats).
bool TriangleIntersectsBoxRecord(const float* box, const float* triangle);
