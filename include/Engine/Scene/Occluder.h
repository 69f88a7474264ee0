// Occluder rectangles of a scene and, each frame, the occlusion volumes they
// cast from the camera: the region behind a rectangle as seen from the eye,
// bounded by the rectangle's plane and four planes through the eye and its
// edges. A mesh whose box lies wholly inside one volume is hidden.
#pragma once
#include <d3dx9.h>

#include <vector>

class Camera;
class Object;

class COccluderManager
{
public:
    struct OccluderVolume
    {
        // Object space in the rectangle list, world space in the volume list.
        D3DXVECTOR3 corners[4];
        // The scene object (a GeomObject) the rectangle comes from; not owned.
        Object* owner;
        // A point is inside a volume when every plane gives it a value <= 0;
        // all zero in the rectangle list.
        D3DXPLANE planes[5];
    };

    COccluderManager() = default;
    COccluderManager(const COccluderManager&) = delete;
    COccluderManager& operator=(const COccluderManager&) = delete;

    // Adds the rectangle of the owner's first mesh, given by that mesh's box
    // in object space (the minimum and maximum of its vertex positions), and
    // enables the manager. The corners are (x0, y0, z0), (x0, y1, z1),
    // (x1, y1, z1), (x1, y0, z1): in order around a rectangle authored flat
    // in its object's x-y plane.
    void AddOccluder(Object* owner, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
    // Rebuilds the volume list for the camera (after it was applied); does
    // nothing while disabled.
    void Update(Camera* camera);

    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool IsEnabled() const { return m_Enabled; }
    const std::vector<OccluderVolume>& GetRectangles() const { return m_Rectangles; }
    const std::vector<OccluderVolume>& GetVolumes() const { return m_Volumes; }
    const D3DXVECTOR3& GetEye() const { return m_Eye; }
    Camera* GetCamera() const { return m_Camera; }

private:
    std::vector<OccluderVolume> m_Rectangles;
    std::vector<OccluderVolume> m_Volumes;
    bool m_Enabled = false;
    // The current camera's six frustum planes (program-wide table).
    const D3DXPLANE* m_FrustumPlanes = nullptr;
    D3DXVECTOR3 m_Eye{0, 0, 0};
    Camera* m_Camera = nullptr;
};
