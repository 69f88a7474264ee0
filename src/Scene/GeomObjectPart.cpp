// The render-queue part of one GeomObject mesh: sort keys and the draw.
#include "Engine/Scene/GeomObjectPart.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Mesh.h"

#include <cmath>
#include <map>

namespace
{
// Ordinal of every Direct3D vertex buffer met by an opaque part, in the order
// first met; entries stay for the whole run so that a part keeps its priority.
std::map<IDirect3DVertexBuffer9*, int32_t>& VertexBufferOrdinals()
{
    static std::map<IDirect3DVertexBuffer9*, int32_t> ordinals;
    return ordinals;
}
} // namespace

GeomObjectPart::GeomObjectPart(GeomObject* owner, unsigned meshIndex)
    : m_Owner(owner), m_MeshIndex(meshIndex), m_DeviceManager(CDeviceManager::Instance())
{
    Mesh* mesh = GetMesh();
    m_Transparent = mesh && mesh->IsTransparent();
    m_Priority = m_Transparent ? TransparentPriority : OpaquePriority;
    m_SortKey = 0;
}

Mesh* GeomObjectPart::GetMesh() const
{
    return m_MeshIndex < m_Owner->GetNumMeshes() ? m_Owner->GetMesh(m_MeshIndex) : nullptr;
}

void GeomObjectPart::Prepare()
{
    float distance = 0;
    if (Camera* camera = Camera::GetCurrent())
    {
        const D3DXVECTOR3 offset = *camera->GetWorldPosition() - *m_Owner->GetWorldPosition();
        distance = D3DXVec3Length(&offset);
        if (std::isnan(distance))
            distance = 0;
    }
    m_SortKey = distance + static_cast<float>(m_MeshIndex) * 0.0001f;
    if (m_Transparent)
        m_SortKey = -m_SortKey;

    if (m_Prepared || m_Transparent)
        return;
    Mesh* mesh = GetMesh();
    if (!mesh || !mesh->GetManagedVertexBuffer())
        return;
    // Opaque meshes that share a pooled vertex buffer get one priority, so the
    // sorted queue draws them one after another with few stream changes.
    IDirect3DVertexBuffer9* buffer = mesh->GetManagedVertexBuffer()->GetBuffer();
    std::map<IDirect3DVertexBuffer9*, int32_t>& ordinals = VertexBufferOrdinals();
    auto found = ordinals.find(buffer);
    if (found == ordinals.end())
        found = ordinals.emplace(buffer, static_cast<int32_t>(ordinals.size())).first;
    m_Priority = OpaquePriority + found->second;
    m_Prepared = true;
}

void GeomObjectPart::Render()
{
    if (m_Transparent)
    {
        m_DeviceManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_DeviceManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_DeviceManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        m_DeviceManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    }
    else
    {
        m_DeviceManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_DeviceManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    // The object's own overrides are applied inside RenderMesh and win.
    m_Owner->RenderMesh(m_DeviceManager->GetDevice(), m_MeshIndex);
}
