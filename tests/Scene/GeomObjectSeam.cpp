// Test-only definitions, beside SceneSeam.cpp, of what GeomObject and the mesh
// draw call before those classes are built: material copies and effect hooks,
// and the tangent and bone hooks (the test materials need no tangents and
// skinning stays off).
#include "GeomObjectSeam.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Octree.h"
#include "Engine/Scene/Scene.h"

namespace
{
bool g_HaveAmbientEffect = false;
} // namespace

void GeomObjectSeam::SetMaterialsHaveAmbientEffect(bool has)
{
    g_HaveAmbientEffect = has;
}

Technique::Technique() : m_Serial(0) {}

Material::Material(const Material& source, const std::string& name) : Material()
{
    m_Material = source.m_Material;
    m_Name = name;
    m_TwoSided = source.m_TwoSided;
    m_AlphaRef = source.m_AlphaRef;
    for (unsigned slot = 0; slot < MS_Count; ++slot)
        SetMapPresent(slot, source.IsMapPresent(slot));
}

void Material::BindVariables() {}

void Material::SetEffectNameTemplate(const std::string& pattern)
{
    m_Effect.SetEffectNameTemplate(pattern);
    m_Dirty = true;
}

std::string Material::GetEffectNameTemplate() const
{
    return m_Effect.GetEffectNameTemplate();
}

Technique* Material::GetAmbientTechnique()
{
    static Technique ambient;
    return g_HaveAmbientEffect ? &ambient : nullptr;
}

void Mesh::PrepareTangents() {}
void Mesh::BindBones() {}

UINT Mesh::UploadBoneMatrices(IDirect3DDevice9*, UINT stream)
{
    return stream;
}
