// DXUtil helpers over scene objects: the cube-in-frustum test and the list of
// an object's subtree.
#pragma once
#include "Engine/Utils/DXUtil.h"

#include <vector>

class Camera;
class Object;

namespace DXUtil
{
// --- culling -----------------------------------------------------------------------------------

// True when a corner of the cube centre +- halfSize lies inside all six
// frustum planes of the camera.
bool AnyCubeCornerInFrustum(Camera* camera, const D3DXVECTOR3& centre, float halfSize);
} // namespace DXUtil

// Appends the object and then all its descendants, breadth first; returns the
// list's length.
size_t CollectObjectTree(Object* object, std::vector<Object*>& objects);
