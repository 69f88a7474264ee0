// Stand-in definitions of what the engine libraries declare but do not define
// yet: the mesh's tangent and bone hooks. Only those: every scene, object,
// mesh, material and effect class the tests use is the library's own.
//
// Meshes get no tangents and skinning stays off.
#include "Engine/Scene/Mesh.h"

// --- Mesh hooks of the tangent builder and the skinning ------------------------------

void Mesh::PrepareTangents() {}
void Mesh::BindBones() {}

UINT Mesh::UploadBoneMatrices(IDirect3DDevice9*, UINT stream)
{
    return stream;
}
