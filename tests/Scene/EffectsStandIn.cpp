// Stand-in definitions of what the engine libraries declare but do not define
// yet: the mesh's tangent hook. Only that: every scene, object, mesh, material
// and effect class the tests use is the library's own.
//
// Meshes get no tangents.
#include "Engine/Scene/Mesh.h"

// --- Mesh hook of the tangent builder ------------------------------------------------

void Mesh::PrepareTangents() {}
