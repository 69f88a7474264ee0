// The navigation surface: geometry hash, loading and generating the grid, and
// the node, height and walkability queries.
#include "Engine/Units/UnitSurface.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Utils/Log.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
D3DXVECTOR3 PositionOf(const RegularNet::TNode& node)
{
    return D3DXVECTOR3(node.x, node.y, node.z);
}
} // namespace

// --- Building the grid --------------------------------------------------------------------------

GeometryHash CUnitSurface::ComputeGeometryHash(GeomObject* object)
{
    // XOR makes the result independent of vertex order. A null object returns the start value
    // untouched, as does a single mesh with no vertices.
    GeometryHash hash = GeometryHash::Start();
    if (!object)
        return hash;
    for (unsigned index = 0; index < object->GetNumMeshes(); ++index)
    {
        // Any mesh after the first overwrites the hash with zero, so an object with two or more
        // meshes ends at zero whatever its vertices are.
        if (index > 0)
        {
            hash = GeometryHash::Zero();
            continue;
        }
        const Mesh* mesh = object->GetMesh(0);
        if (!mesh)
            continue;
        const uint32_t count = mesh->GetVertexCount();
        std::vector<float> positions(static_cast<size_t>(count) * 3);
        if (count == 0)
            continue;
        mesh->CopyVertices(positions.data(), count * 3 * sizeof(float), D3DFVF_XYZ);
        for (uint32_t v = 0; v < count; ++v)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                uint32_t bits;
                // Copying the raw bits gives XOR an integer to work on without breaking aliasing
                // rules. Each axis folds into its own word, so x, y and z never mix.
                std::memcpy(&bits, &positions[v * 3 + axis], sizeof(bits));
                hash.words[axis] ^= bits;
            }
        }
    }
    return hash;
}

// The hash of the ground object goes to the net along with the file name. If loading fails, the
// initialised flag and source object keep their earlier values.
bool CUnitSurface::Load(const std::string& fileName, GeomObject* groundObject)
{
    const GeometryHash hash = ComputeGeometryHash(groundObject);
    if (!m_Net.LoadFromFile(fileName, hash))
        return false;
    m_Net.LinkNodes();
    m_Net.GetRandomNode();
    m_Initialised = true;
    m_SourceObject = groundObject;
    return true;
}

bool CUnitSurface::Generate(GeomObject* object, int widthCount, int heightCount)
{
    if (!object)
    {
        LogPrintf(g_Log, "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    D3DXVECTOR3 boxMin, boxMax;
    object->GetBoundingBoxMin(&boxMin, false);
    object->GetBoundingBoxMax(&boxMax, false);
    m_SourceObject = object;

    // A row of N cells needs N + 1 nodes, so 10 cells give 11 columns. The INT_MAX test keeps the
    // addition from overflowing.
    const int columnCount = widthCount < INT_MAX ? widthCount + 1 : INT_MAX;
    const int rowCount = heightCount < INT_MAX ? heightCount + 1 : INT_MAX;
    m_Net.Init(boxMin.x, boxMin.y, boxMax.x - boxMin.x, boxMax.y - boxMin.y, columnCount, rowCount);

    // Only the lattice the net could lay out is sampled: none for counts below 1.
    const D3DXVECTOR3 down(0, 0, -1);
    // Starting one unit above the box keeps each ray origin clear of the highest geometry, even
    // when the mesh is flat.
    const float top = boxMax.z + 1.0f;
    const int rows = m_Net.GetRowCount();
    const int columns = rows > 0 ? m_Net.GetCellCountX() + 1 : 0;
    for (int i = 0; i < rows; ++i)
    {
        for (int j = 0; j < columns; ++j)
        {
            const D3DXVECTOR3 origin(boxMin.x + static_cast<float>(j) * m_Net.GetCellSizeX(),
                                     boxMin.y + static_cast<float>(i) * m_Net.GetCellSizeY(), top);
            D3DXVECTOR3 hit;
            // A ray that misses adds no node, which leaves a hole that the queries below must
            // handle.
            if (object->IntersectRay(&hit, origin, down))
                m_Net.AddNode(i, j, hit.z);
        }
    }
    m_Net.LinkNodes();
    m_Net.GetRandomNode();
    m_Initialised = true;
    return true;
}

// --- Queries ------------------------------------------------------------------------------------

RegularNet::TNode* CUnitSurface::GetNodeAtPosition(float x, float y)
{
    if (!m_Initialised)
        return nullptr;
    int cellRow = 0, cellColumn = 0;
    if (!m_Net.GetCell(x, y, &cellRow, &cellColumn))
        return nullptr;
    // Widening to 64 bits lets the neighbour offsets go past either end of the int range; the loop
    // then drops such slots. The cell's own node is tried first. From cell (0, 0), five slots are
    // skipped and four remain.
    const int64_t row = cellRow, column = cellColumn;
    const int64_t slots[9][2] = {{row, column},         {row + 1, column},     {row + 1, column + 1},
                                 {row, column + 1},     {row - 1, column + 1}, {row - 1, column},
                                 {row - 1, column - 1}, {row, column - 1},     {row + 1, column - 1}};
    for (const auto& slot : slots)
    {
        if (slot[0] < 0 || slot[1] < 0 || slot[0] > INT_MAX || slot[1] > INT_MAX)
            continue;
        if (RegularNet::TNode* node = m_Net.GetNode(static_cast<int>(slot[0]), static_cast<int>(slot[1])))
            return node;
    }
    return nullptr;
}

// Returns true without writing the position while no surface is ready. Otherwise it needs all four
// corner nodes, and on failure it leaves the position unchanged.
bool CUnitSurface::GetSurfacePosition(float x, float y, D3DXVECTOR3* position)
{
    if (!m_Initialised)
        return true;
    int row = 0, column = 0;
    // The INT_MAX tests protect the row + 1 and column + 1 lookups that follow.
    if (!m_Net.GetCell(x, y, &row, &column) || row == INT_MAX || column == INT_MAX)
        return false;
    const RegularNet::TNode* q1 = m_Net.GetNode(row, column);
    const RegularNet::TNode* q2 = m_Net.GetNode(row, column + 1);
    const RegularNet::TNode* q3 = m_Net.GetNode(row + 1, column + 1);
    const RegularNet::TNode* q4 = m_Net.GetNode(row + 1, column);
    if (!q1 || !q2 || !q3 || !q4)
        return false;

    // The cell is split along its diagonal from Q1 to Q3; a point on the
    // diagonal belongs to the triangle Q1, Q2, Q3.
    const float ratio = m_Net.GetCellSizeX() / m_Net.GetCellSizeY();
    // The ratio scales the y distance into x units, so the diagonal test also works for cells that
    // aren't square. With 2 by 4 cells, a point 0.5 along x and 2 along y from Q1 compares 1 with
    // 0.5 and picks Q4.
    const RegularNet::TNode* base = std::fabs(q1->y - y) * ratio > std::fabs(q1->x - x) ? q4 : q2;
    const D3DXVECTOR3 e = PositionOf(*q3) - PositionOf(*base);
    const D3DXVECTOR3 f = PositionOf(*q1) - PositionOf(*base);
    // This is the cross product of f and e, normal to the triangle. Its sign and length cancel in
    // the division by n.z below.
    D3DXVECTOR3 n(e.z * f.y - e.y * f.z, e.x * f.z - e.z * f.x, e.y * f.x - e.x * f.y);
    D3DXVec3Normalize(&n, &n);
    // Solves the plane equation for z. In a unit cell with heights Q1 = 0, Q2 = 1 and Q3 = 1, the
    // point (0.5, 0.25) from Q1 gets 0.5.
    const float z = base->z - (n.x * (x - base->x) + n.y * (y - base->y)) / n.z;
    *position = D3DXVECTOR3(x, y, z);
    return true;
}

// The position is both input and output: the fallback measures from the point the caller stored
// there, while an exact hit overwrites it.
bool CUnitSurface::IsValidSurfacePosition(float x, float y, D3DXVECTOR3* position)
{
    if (!m_Initialised)
        return true;
    if (GetSurfacePosition(x, y, position))
        return true;
    const RegularNet::TNode* nearest = m_Net.GetNearestNode(*position);
    if (!nearest)
        return false;
    const D3DXVECTOR3 offset = PositionOf(*nearest) - *position;
    // The distance includes height. With cells of 2 by 3, a nearest node up to 5 units away is
    // accepted, and the position isn't moved onto it.
    return D3DXVec3Length(&offset) <= m_Net.GetCellSizeX() + m_Net.GetCellSizeY();
}
