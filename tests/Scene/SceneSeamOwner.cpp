// Test-only owner name for the mesh tests, whose owners are the seam's named
// stand-in objects (linked into those programs only; tests of the real
// GeomObject take its own definition).
#include "SceneSeam.h"

#include "Engine/Scene/Mesh.h"

std::string GetMeshOwnerName(const GeomObject* owner)
{
    return owner ? owner->GetName() : std::string();
}
