// The navigation surface file of the outdoor walk surface.
#include "UnitSurface.h"

#include "SurfaceFileWriter/SurfaceGenerator.h"

namespace Assets
{
bool BuildUnitSurface(const CContent& outdoor, const std::string& objectName, std::string* bytes)
{
    const SceneObject* object = outdoor.Find(objectName);
    // Leaves *bytes untouched on failure.
    if (!object || object->meshes.empty())
        return false;
    const Matrix world = outdoor.World(*object);
    std::vector<SurfaceFile::TWorldMesh> meshes;
    for (const CMesh& mesh : object->meshes)
    {
        SurfaceFile::TWorldMesh out;
        for (const Vertex& v : mesh.Vertices())
        {
            // Vertices go out in world space, three floats each and in their old order, which is
            // what keeps the indices copied below valid.
            const Vec3 p = TransformPoint(v.p, world);
            out.positions.insert(out.positions.end(), {p.x, p.y, p.z});
        }
        out.indices = mesh.Indices();
        // Meshes keep the object's order, so mesh 0 and mesh 1 of the walk surface stay mesh 0 and
        // mesh 1.
        meshes.push_back(std::move(out));
    }
    const SurfaceFile::TSurface surface = SurfaceFile::GenerateSurface(meshes, kUnitSurfaceCells, kUnitSurfaceCells);
    *bytes = SurfaceFile::Write(surface.header, surface.records);
    return true;
}
} // namespace Assets
