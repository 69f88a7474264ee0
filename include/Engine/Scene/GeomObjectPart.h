// The render-queue part that draws one mesh of a GeomObject.
#pragma once
#include "Engine/Scene/GeomObject.h"

class GeomObjectPart : public RenderQueueObjectPart
{
public:
    enum : int32_t
    {
        OpaquePriority = 100000,
        TransparentPriority = 200000,
    };

    GeomObjectPart(GeomObject* owner, unsigned meshIndex);
    virtual ~GeomObjectPart() = default;

    void Render() override;
    // Sort distance from the current camera; on the first call for an opaque
    // mesh, the priority of the pooled vertex buffer that holds it.
    void Prepare() override;

    int32_t GetPriority() const { return m_Priority; }
    // Also marks the part prepared, so Prepare keeps the value.
    void SetPriority(int32_t priority)
    {
        m_Priority = priority;
        m_Prepared = true;
    }
    void SetTransparent(bool transparent) { m_Transparent = transparent; }
    bool IsTransparent() const { return m_Transparent; }
    bool IsPrepared() const { return m_Prepared; }
    unsigned GetMeshIndex() const { return m_MeshIndex; }
    GeomObject* GetOwner() const { return m_Owner; }
    // Null when the owner no longer has a mesh at the part's index.
    Mesh* GetMesh() const;

protected:
    GeomObject* m_Owner; // not owned
    unsigned m_MeshIndex;
    bool m_Prepared = false;
    bool m_Transparent;
    CDeviceManager* m_DeviceManager;
};
