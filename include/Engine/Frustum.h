// Plane arithmetic shared by the scene graph: the six view-frustum planes of a
// combined matrix, plane values and point tests, and a CPU triangle clipper
// against the view frustum.
#pragma once
#include <d3dx9.h>

// The six planes (left, right, top, bottom, near, far) of M, not normalised,
// positive sides inside. With M = view x projection they are in world space,
// with world x view x projection in that world matrix's object space.
void ExtractFrustumPlanes(D3DXPLANE* planes, const D3DXMATRIX& m);
// a x + b y + c z + d.
float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& point);
// -1, 0 or +1 by the sign of the plane value.
int PlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point);
// True when no plane of the six gives a negative value (0 counts as inside).
bool IsPointInPlanes(const D3DXVECTOR3& point, const D3DXPLANE* planes);
// Scales the vector to unit length through a refined reciprocal estimate; a
// vector of length 0 is left as it is.
void NormalizeVector(D3DXVECTOR3& vector);
