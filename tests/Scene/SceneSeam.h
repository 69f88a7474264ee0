// Test-only stand-ins for the scene classes the mesh tests need before those
// are built: a named owner object, and definitions (in SceneSeam.cpp) of the
// material, scene and effect-library operations a mesh calls. A material here
// draws with one fixed-function pass; the effect library is not consulted.
#pragma once
#include <string>

// The owner a mesh is built for: only its name matters to the mesh.
class GeomObject
{
public:
    explicit GeomObject(const std::string& name) : m_Name(name) {}
    const std::string& GetName() const { return m_Name; }

private:
    std::string m_Name;
};

namespace SceneSeam
{
// How many Material objects are alive (default materials made by meshes
// included), so tests can see who frees them.
int LiveMaterials();
} // namespace SceneSeam
