// Plane arithmetic shared by the scene graph: the six view-frustum planes of a
// combined matrix, plane values and point tests, and a CPU triangle clipper
// against the view frustum.
#pragma once
#include <d3dx9.h>

#include <memory>
#include <vector>

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Scene/SceneConvert.h"

class Camera;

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

// Clips a mesh's triangles against a camera's view frustum on the CPU. Init
// takes the source vertices (any FVF with a position first) and 16-bit
// indices; each Clip rebuilds the output: the source vertices, then the new
// vertices of clipped triangles, and the indices of the visible triangles.
// The output holds at most 1.5 x the source vertices and indices; a clipped
// triangle that no longer fits is left out.
class FrustumClipping
{
public:
    explicit FrustumClipping(Camera* camera) : m_Camera(camera) {}
    FrustumClipping(const FrustumClipping&) = delete;
    FrustumClipping& operator=(const FrustumClipping&) = delete;

    void Init(const std::shared_ptr<CManagedVertexBuffer>& vertices,
              const std::shared_ptr<CManagedIndexBuffer>& indices);
    // Clips in the object space of the world matrix, against the planes of
    // world x camera view x camera projection.
    void Clip(const D3DXMATRIX& world);
    // The same against six given planes in the vertices' own space.
    void ClipAgainstPlanes(const D3DXPLANE* planes);

    std::shared_ptr<CManagedVertexBuffer> GetVertexBuffer() const { return m_OutVertices; }
    std::shared_ptr<CManagedIndexBuffer> GetIndexBuffer() const { return m_OutIndices; }
    // Vertices in use in the output (the source's and the new ones).
    UINT GetVertexCount() const { return m_NextVertex; }
    UINT GetIndexCount() const { return m_OutIndexCount; }
    UINT GetVertexCapacity() const { return m_VertexCapacity; }
    UINT GetIndexCapacity() const { return m_IndexCapacity; }

private:
    // Clipped polygons of one triangle: three vertices plus one per plane.
    enum
    {
        PolygonCapacity = 30
    };

    // Sutherland-Hodgman against one plane; false when the output is full.
    bool ClipPolygon(const D3DXPLANE& plane, const UINT* in, UINT inCount, UINT* out, UINT& outCount,
                     unsigned char* vertices);

    Camera* m_Camera;
    UINT m_IndexCapacity = 0;
    UINT m_VertexCapacity = 0;
    UINT m_SourceVertexCount = 0;
    UINT m_SourceIndexCount = 0;
    std::shared_ptr<CManagedVertexBuffer> m_SourceVertices;
    std::vector<WORD> m_SourceIndices;
    UINT m_NextVertex = 0;
    UINT m_OutIndexCount = 0;
    std::shared_ptr<CManagedIndexBuffer> m_OutIndices;
    std::shared_ptr<CManagedVertexBuffer> m_OutVertices;
    VertexLayout m_Layout;
    UINT m_Stride = 0;
};
