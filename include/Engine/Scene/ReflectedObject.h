// Planar reflections: a second set of render-queue parts for a GeomObject's
// meshes, each drawn through the object's normal mesh path with a simplified
// copy of the mesh's material (no bump, environment or specular maps). The
// mirroring itself is the camera's; the reflection pass draws these parts
// into its own target.
#pragma once
#include "Engine/Scene/GeomObjectPart.h"

#include <memory>
#include <vector>

class Material;
class Mesh;

class CReflectedObjectPart : public GeomObjectPart
{
public:
    CReflectedObjectPart(GeomObject* source, unsigned meshIndex);
    ~CReflectedObjectPart() override;
    CReflectedObjectPart(const CReflectedObjectPart&) = delete;
    CReflectedObjectPart& operator=(const CReflectedObjectPart&) = delete;

    // Draws the mesh with the simple material, then gives the mesh its usual
    // material back. Preparing is the plain part's, so a reflected part sorts
    // like the source's own.
    void Render() override;

    Mesh* GetReflectedMesh() const { return m_Mesh; }
    Material* GetUsualMaterial() const { return m_UsualMaterial; }
    // Null when the mesh had no material to copy.
    Material* GetSimpleMaterial() const { return m_SimpleMaterial.get(); }

private:
    Mesh* m_Mesh;               // not owned
    Material* m_UsualMaterial;  // not owned
    std::unique_ptr<Material> m_SimpleMaterial;
};

class CReflectedObject : public RenderQueueObject
{
public:
    // One part per mesh of the source as it is now; a mesh without a
    // material gets no part.
    explicit CReflectedObject(GeomObject* source);
    ~CReflectedObject() = default;
    CReflectedObject(const CReflectedObject&) = delete;
    CReflectedObject& operator=(const CReflectedObject&) = delete;

    unsigned GetPartCount() override { return static_cast<unsigned>(m_Parts.size()); }
    // Null past the last part.
    RenderQueueObjectPart* GetPart(unsigned index) override;

    GeomObject* GetSource() const { return m_Source; }

private:
    GeomObject* m_Source; // not owned
    std::vector<std::shared_ptr<CReflectedObjectPart>> m_Parts;
};
