// The navigation surface of a walk surface, computed off line: one downward
// ray per lattice point over the surface's bounding box, the hit nearest to
// the ray's origin, written as a surface file. The engine's generator does
// the same with its scene objects; this one takes world-space meshes and
// does its arithmetic in single precision in the engine's order, so that
// loading the file gives the grid the engine would build.
#pragma once
#include "SurfaceFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SurfaceFile
{
// One mesh in world space: x, y, z per vertex, three indices per triangle.
struct TWorldMesh
{
    std::vector<float> positions;
    std::vector<uint16_t> indices;
};

struct TSurface
{
    THeader header;
    // Ordered by column, then by row within a column.
    std::vector<TRecord> records;
};

// cellsX x cellsY cells over the bounding box of every vertex; the hash is
// left at (0, 0, 0), the hash of ground of two or more meshes. With no
// vertices, or counts below 1, the header alone.
TSurface GenerateSurface(const std::vector<TWorldMesh>& meshes, int32_t cellsX, int32_t cellsY);
} // namespace SurfaceFile
