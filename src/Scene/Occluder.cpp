// Occluder rectangles and the per-frame occlusion volumes they cast.
#include "Engine/Scene/Occluder.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Frustum.h"

void COccluderManager::AddOccluder(Object* owner, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
{
    OccluderVolume record = {};
    record.corners[0] = D3DXVECTOR3(boxMin.x, boxMin.y, boxMin.z);
    record.corners[1] = D3DXVECTOR3(boxMin.x, boxMax.y, boxMax.z);
    record.corners[2] = D3DXVECTOR3(boxMax.x, boxMax.y, boxMax.z);
    record.corners[3] = D3DXVECTOR3(boxMax.x, boxMin.y, boxMax.z);
    record.owner = owner;
    m_Rectangles.push_back(record);
    m_Enabled = true;
}

void COccluderManager::Update(Camera* camera)
{
    if (!m_Enabled || !camera)
        return;
    // Emptied, not freed: no allocation per frame once the list has grown.
    m_Volumes.clear();
    m_Camera = camera;
    m_FrustumPlanes = Camera::GetCurrentFrustumPlanes();
    m_Eye = *camera->GetWorldPosition();
    const D3DXVECTOR3& e = m_Eye;

    for (const OccluderVolume& rectangle : m_Rectangles)
    {
        if (!rectangle.owner)
            continue;
        OccluderVolume volume;
        volume.owner = rectangle.owner;
        const D3DXMATRIX& world = rectangle.owner->GetWorldMatrix();
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&volume.corners[i], &rectangle.corners[i], &world);
        const D3DXVECTOR3* w = volume.corners;

        bool outOfView = false;
        for (int k = 0; k < 6 && !outOfView; ++k)
        {
            outOfView = true;
            for (int i = 0; i < 4 && outOfView; ++i)
                outOfView = PlaneValue(m_FrustumPlanes[k], w[i]) <= 0.0f;
        }
        if (outOfView)
            continue;

        D3DXPLANE q;
        D3DXPlaneFromPoints(&q, &w[0], &w[3], &w[1]);
        // The winding follows the side the eye is on, so that the eye is on
        // the non-negative side of every plane and the shadowed region on the
        // non-positive side of all five.
        if (PlaneValue(q, e) > 0.0f)
        {
            volume.planes[0] = q;
            D3DXPlaneFromPoints(&volume.planes[1], &e, &w[1], &w[0]);
            D3DXPlaneFromPoints(&volume.planes[2], &e, &w[3], &w[2]);
            D3DXPlaneFromPoints(&volume.planes[3], &e, &w[2], &w[1]);
            D3DXPlaneFromPoints(&volume.planes[4], &e, &w[0], &w[3]);
        }
        else
        {
            D3DXPlaneFromPoints(&volume.planes[0], &w[0], &w[1], &w[3]);
            D3DXPlaneFromPoints(&volume.planes[1], &e, &w[2], &w[3]);
            D3DXPlaneFromPoints(&volume.planes[2], &e, &w[0], &w[1]);
            D3DXPlaneFromPoints(&volume.planes[3], &e, &w[1], &w[2]);
            D3DXPlaneFromPoints(&volume.planes[4], &e, &w[3], &w[0]);
        }
        m_Volumes.push_back(volume);
    }
}
