// DXUtil helpers over scene objects: the cube-in-frustum test and the list of
// an object's subtree.
#include "Engine/Scene/DXUtilScene.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Frustum.h"

namespace DXUtil
{
bool AnyCubeCornerInFrustum(Camera* camera, const D3DXVECTOR3& centre, float halfSize)
{
    const D3DXPLANE* planes = camera->GetFrustumPlanes();
    for (int corner = 0; corner < 8; ++corner)
    {
        const D3DXVECTOR3 p(centre.x + ((corner & 1) ? halfSize : -halfSize),
                            centre.y + ((corner & 2) ? halfSize : -halfSize),
                            centre.z + ((corner & 4) ? halfSize : -halfSize));
        if (IsPointInPlanes(p, planes))
            return true;
    }
    return false;
}
} // namespace DXUtil

size_t CollectObjectTree(Object* object, std::vector<Object*>& objects)
{
    objects.push_back(object);
    // Walks the list as it grows: each element's children join its end.
    for (size_t i = 0; i < objects.size(); ++i)
    {
        for (Object* child : objects[i]->GetChildren())
            objects.push_back(child);
    }
    return objects.size();
}
