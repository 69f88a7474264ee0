// Planar reflection parts: the source's meshes drawn with simplified materials.
#include "Engine/Scene/ReflectedObject.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/Mesh.h"

CReflectedObjectPart::CReflectedObjectPart(GeomObject* source, unsigned meshIndex)
    : GeomObjectPart(source, meshIndex), m_Mesh(GetMesh()), m_UsualMaterial(m_Mesh ? m_Mesh->GetMaterial() : nullptr)
{
    if (!m_UsualMaterial)
        return;
    // A private copy, not entered in the scene's material map.
    m_SimpleMaterial.reset(new Material(*m_UsualMaterial, m_UsualMaterial->GetName() + "_simple"));
    // The reflection needs no relief, environment or highlights. Setting the
    // template below marks the copy for a new effect selection in any case.
    static const unsigned dropped[] = {MS_Bump, MS_Environment, MS_EnvironmentAlpha, MS_Specular};
    for (unsigned slot : dropped)
    {
        if (m_SimpleMaterial->IsMapPresent(slot))
            m_SimpleMaterial->SetMapPresent(slot, false);
    }
    m_SimpleMaterial->SetEffectNameTemplate("Basic.*");
}

CReflectedObjectPart::~CReflectedObjectPart() = default;

void CReflectedObjectPart::Render()
{
    if (!m_Mesh || !m_SimpleMaterial)
        return;
    // The source may have dropped the mesh since; its pointer is then stale.
    if (GetMeshIndex() >= GetOwner()->GetNumMeshes() || GetOwner()->GetMesh(GetMeshIndex()) != m_Mesh)
        return;
    m_Mesh->SetMaterial(m_SimpleMaterial.get());
    // Blend states from the flag taken at construction, then the owner's
    // normal mesh draw (culling, overrides, lights).
    GeomObjectPart::Render();
    m_Mesh->SetMaterial(m_UsualMaterial);
}

CReflectedObject::CReflectedObject(GeomObject* source) : m_Source(source)
{
    for (unsigned i = 0; i < source->GetNumMeshes(); ++i)
    {
        Mesh* mesh = source->GetMesh(i);
        if (!mesh || !mesh->GetMaterial())
            continue;
        m_Parts.push_back(std::make_shared<CReflectedObjectPart>(source, i));
    }
}

RenderQueueObjectPart* CReflectedObject::GetPart(unsigned index)
{
    return index < m_Parts.size() ? m_Parts[index].get() : nullptr;
}
