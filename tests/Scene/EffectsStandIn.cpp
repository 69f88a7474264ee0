// Stand-in definitions of what the engine libraries declare but do not define
// yet: the mesh's bone hooks. Only those: every scene, object,
// mesh, material and effect class the tests use is the library's own.
//
// Skinning stays off.
#include "Engine/Scene/Mesh.h"

// --- Mesh hooks of the skinning ---------------------------------------------------

void Mesh::BindBones() {}

UINT Mesh::UploadBoneMatrices(IDirect3DDevice9*, UINT stream)
{
    return stream;
}
