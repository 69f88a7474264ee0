// Off-line navigation surface: lattice, downward rays and the triangle test,
// in the engine's single-precision order of operations.
#include "SurfaceGenerator.h"

#include <cfloat>
#include <cmath>

namespace SurfaceFile
{
namespace
{
// Samples the height of a set of triangle meshes on a regular grid. GenerateSurface finds the
// bounding box of the vertices, derives the lattice from it and casts one downward line per
// lattice point through Intersect, which tests it against each triangle with the small vector
// helpers. Each hit becomes a record, already in the order the file needs. The float operations
// are order-sensitive, so regrouping them can change the resulting bits.
struct V3
{
    float x, y, z;
};

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The smallest float step above 1: the mesh code's threshold for a ray
// parallel to a triangle.
const float kParallel = 1.1920929e-7f;

// The caller must have checked index against the vertex count; Intersect does so before calling.
V3 Vertex(const TWorldMesh& mesh, uint16_t index)
{
    const size_t at = size_t(index) * 3;
    return {mesh.positions[at], mesh.positions[at + 1], mesh.positions[at + 2]};
}

// The hit of the line through origin along direction nearest to the origin,
// over all meshes in order (a later hit must be strictly nearer).
bool Intersect(const std::vector<TWorldMesh>& meshes, V3 origin, V3 direction, V3* out)
{
    bool found = false;
    float best = FLT_MAX;
    for (const TWorldMesh& mesh : meshes)
    {
        const size_t vertices = mesh.positions.size() / 3;
        for (size_t f = 0; f + 2 < mesh.indices.size(); f += 3)
        {
            const uint16_t i0 = mesh.indices[f], i1 = mesh.indices[f + 1], i2 = mesh.indices[f + 2];
            // A triangle that names a vertex outside its mesh is skipped and the rest still count.
            if (i0 >= vertices || i1 >= vertices || i2 >= vertices)
                continue;
            const V3 a = Vertex(mesh, i0), b = Vertex(mesh, i1), c = Vertex(mesh, i2);
            const V3 e1 = Sub(b, a), e2 = Sub(c, a);
            const V3 p = Cross(direction, e2);
            const float det = Dot(e1, p);
            // For a vertical unit direction, det is twice the triangle's area seen from above, up
            // to sign, so walls and slivers drop out here. Using the absolute value accepts both
            // facings.
            if (std::fabs(det) < kParallel)
                continue;
            const V3 s = Sub(origin, a);
            const float u = Dot(s, p) / det;
            // u and v are the hit's weights towards b and c. The limits are inclusive, so a point
            // exactly on an edge still counts as inside.
            if (u < 0 || u > 1)
                continue;
            const V3 q = Cross(s, e1);
            const float v = Dot(direction, q) / det;
            if (v < 0 || u + v > 1)
                continue;
            const float t = Dot(e2, q) / det;
            const V3 hit = {origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t};
            const V3 offset = Sub(hit, origin);
            // t may be negative, since the whole line is tested, but the distance has no sign;
            // hits behind the origin compete equally.
            const float distance = std::sqrt(Dot(offset, offset));
            if (distance < best)
            {
                best = distance;
                *out = hit;
                found = true;
            }
        }
    }
    return found;
}
} // namespace

TSurface GenerateSurface(const std::vector<TWorldMesh>& meshes, int32_t cellsX, int32_t cellsY)
{
    TSurface surface;
    // The bounds start inside out, so the first vertex replaces both.
    V3 lo = {FLT_MAX, FLT_MAX, FLT_MAX}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    for (const TWorldMesh& mesh : meshes)
    {
        for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3)
        {
            any = true;
            lo = {std::fmin(lo.x, mesh.positions[i]), std::fmin(lo.y, mesh.positions[i + 1]),
                  std::fmin(lo.z, mesh.positions[i + 2])};
            hi = {std::fmax(hi.x, mesh.positions[i]), std::fmax(hi.y, mesh.positions[i + 1]),
                  std::fmax(hi.z, mesh.positions[i + 2])};
        }
    }
    THeader& h = surface.header;
    // The counts are set before the early return, so even an empty surface reports the requested
    // grid.
    h.cellCountX = cellsX;
    h.cellCountY = cellsY;
    if (!any || cellsX < 1 || cellsY < 1)
        return surface;
    h.extentX = hi.x - lo.x;
    h.extentY = hi.y - lo.y;
    // As the engine's lattice computes them.
    h.cellSizeX = h.extentX / float(cellsX);
    h.cellSizeY = h.extentY / float(cellsY);
    h.originX = lo.x;
    h.originY = lo.y;

    const V3 down = {0, 0, -1};
    // Starting above the highest vertex makes the nearest hit the topmost one, so upper floors
    // hide lower ones.
    const float top = hi.z + 1.0f;
    // Lattice points are cell corners, one more than the cells along each axis: 4 x 2 cells give 5
    // x 3 = 15 lines. Having columns outside gives the record order.
    for (int32_t column = 0; column <= cellsX; ++column)
    {
        for (int32_t row = 0; row <= cellsY; ++row)
        {
            // Multiplying from lo avoids summing up rounding errors: with an extent of 10 and 4
            // cells, column 3 lies at lo.x + 7.5.
            const V3 origin = {lo.x + float(column) * h.cellSizeX, lo.y + float(row) * h.cellSizeY, top};
            V3 hit;
            // A point with nothing beneath it leaves no record, so a node is identified by its row
            // and column and not by its place in the list.
            if (Intersect(meshes, origin, down, &hit))
                surface.records.push_back(TRecord{row, column, origin.x, origin.y, hit.z});
        }
    }
    return surface;
}
} // namespace SurfaceFile
