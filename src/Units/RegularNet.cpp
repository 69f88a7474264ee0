// The navigation grid: lattice, linking, the wavefront search with its trace
// back and thinning, position queries, random picks, collections and the
// navigation surface file reader.
#include "Engine/Units/RegularNet.h"

#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace
{
// Beyond this many slots a lattice counts as impossible to allocate: far
// more than any walkable ground needs (the shipped grid has 40401), and
// asking the heap for it would first fill the machine's memory.
const int64_t kMaxLatticeSlots = int64_t(1) << 24;

// Height counts here, so two nodes on a steep slope are further apart than their lattice slots
// suggest.
float Distance(const RegularNet::TNode& a, const RegularNet::TNode& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Distance(const RegularNet::TNode& a, const D3DXVECTOR3& p)
{
    const float dx = a.x - p.x, dy = a.y - p.y, dz = a.z - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A float quotient truncated toward zero, when it fits an int.
bool TruncateToInt(float quotient, int* out)
{
    // The test is negated so that NaN, which fails every comparison, is refused too. Both bounds
    // are exact powers of two, hence exact as floats, and *out stays untouched on failure.
    if (!(quotient > -2147483648.0f && quotient < 2147483648.0f))
        return false;
    *out = static_cast<int>(quotient);
    return true;
}

// Ends of a search window, clamped before the conversion so that a window
// beyond the int range stays a window over the lattice: the first index to
// [0, high + 1], the last to [-1, high]; NaN gives an empty window.
int64_t FirstIndex(float value, int64_t high)
{
    // One past the last index makes the caller's loop end before its first pass.
    if (std::isnan(value) || value > static_cast<float>(high))
        return high + 1;
    return value < 0 ? 0 : static_cast<int64_t>(value);
}

int64_t LastIndex(float value, int64_t high)
{
    // With high = 199, a value of 250 gives 199, -0.5 truncates to 0, and -3 gives -1, which lies
    // before any first index and so empties the window.
    if (std::isnan(value) || value <= -1.0f)
        return -1;
    return value > static_cast<float>(high) ? high : static_cast<int64_t>(value);
}

int CellCountOf(int latticeCount)
{
    // Lattice points outnumber cells by one along an axis: 201 points bound 200 cells. INT_MIN is
    // passed through because subtracting from it would overflow.
    return latticeCount > INT_MIN ? latticeCount - 1 : INT_MIN;
}
} // namespace

// --- Lattice ------------------------------------------------------------------------------------

RegularNet::RegularNet() = default;

RegularNet::~RegularNet()
{
    // Must come before the collections are deleted, since it reaches into each of them to empty
    // its node list.
    FreeNodes();
    for (NodeCollection* collection : m_Collections)
        delete collection;
}

// m_Rows owns the nodes; the node list, the collections and the links only borrow pointers. All
// borrowed lists are emptied here, while the collections themselves survive with their names. Any
// TNode pointer a caller still holds is dangling afterwards.
void RegularNet::FreeNodes()
{
    for (std::vector<TNode*>& row : m_Rows)
    {
        for (TNode* node : row)
            delete node;
    }
    m_Rows.clear();
    m_NodeList.clear();
    // Lets GetNodeList gather the nodes again after the next load.
    m_NodeListBuilt = false;
    for (NodeCollection* collection : m_Collections)
        collection->GetNodes().clear();
}

// Replaces the whole net by an empty lattice; AddNode then fills the slots and LinkNodes joins
// them. The counts are lattice points, not cells: an extent of 100 with 5 columns gives 4 cells of
// 25, and columns at 0, 25, 50, 75 and 100 from the origin.
void RegularNet::Init(float originX, float originY, float extentX, float extentY, int columnCount, int rowCount)
{
    FreeNodes();
    m_OriginX = originX;
    m_OriginY = originY;
    m_ExtentX = extentX;
    m_ExtentY = extentY;
    m_CellCountX = CellCountOf(columnCount);
    m_CellCountY = CellCountOf(rowCount);
    m_CellSizeX = extentX / static_cast<float>(m_CellCountX);
    m_CellSizeY = extentY / static_cast<float>(m_CellCountY);
    // Fewer than two points along an axis enclose no cell. The net is left without rows, so
    // AddNode ignores whatever it is given.
    if (m_CellCountX < 1 || m_CellCountY < 1)
        return;

    // Widened before multiplying: 65536 x 65536, which a file's counts can reach, is 2^32 and
    // would overflow an int.
    if (static_cast<int64_t>(rowCount) * columnCount > kMaxLatticeSlots)
    {
        LogPrintf(g_Log, "Error at function RegularNet::Init cannot allocate a lattice of %d x %d slots.\n", rowCount,
                  columnCount);
        return;
    }
    try
    {
        m_Rows.resize(static_cast<size_t>(rowCount));
        for (std::vector<TNode*>& row : m_Rows)
            row.assign(static_cast<size_t>(columnCount), nullptr);
    }
    catch (const std::exception&)
    {
        // The failure may come after some rows were filled. Dropping them all, and the row storage
        // with them, leaves an empty net instead of a ragged one.
        m_Rows.clear();
        m_Rows.shrink_to_fit();
        LogPrintf(g_Log, "Error at function RegularNet::Init cannot allocate a lattice of %d x %d slots.\n", rowCount,
                  columnCount);
    }
}

// Only the height comes from the caller; x and y follow from the slot. With origin -50 and cell
// size 25, column 3 lies at x = 25. Indexes outside the lattice are ignored, and a second node for
// the same slot replaces the first.
void RegularNet::AddNode(int row, int column, float z)
{
    if (row < 0 || column < 0 || row >= static_cast<int>(m_Rows.size()) ||
        column >= static_cast<int>(m_Rows[row].size()))
        return;
    // Held by a unique_ptr until it is stored, so that a throwing reserve does not leak it.
    std::unique_ptr<TNode> node(new TNode);
    node->x = m_OriginX + static_cast<float>(column) * m_CellSizeX;
    node->y = m_OriginY + static_cast<float>(row) * m_CellSizeY;
    node->z = z;
    node->wave = 0;
    // Four sides and four diagonals are the most links a node can get, so LinkNodes never has to
    // grow this vector.
    node->links.reserve(8);
    // Nothing links to a replaced node yet: links are made once all nodes exist.
    delete m_Rows[row][column];
    m_Rows[row][column] = node.release();
}

RegularNet::TNode* RegularNet::GetNode(int row, int column) const
{
    if (row < 0 || column < 0 || row >= static_cast<int>(m_Rows.size()) ||
        column >= static_cast<int>(m_Rows[row].size()))
        return nullptr;
    return m_Rows[row][column];
}

// Run this after the last AddNode and before any FindPath. The first pass builds the links, the
// second weighs them by how many links the neighbour has. Old links are cleared first, so it can
// be run again.
void RegularNet::LinkNodes()
{
    auto link = [](TNode* from, TNode* to)
    {
        // This distance is provisional: the second pass overwrites every weight.
        if (to)
            from->links.push_back(TLink{Distance(*from, *to), to});
    };
    const int rows = static_cast<int>(m_Rows.size());
    for (int r = 0; r < rows; ++r)
    {
        const int columns = static_cast<int>(m_Rows[r].size());
        for (int c = 0; c < columns; ++c)
        {
            TNode* node = m_Rows[r][c];
            if (!node)
                continue;
            node->links.clear();
            TNode* up = GetNode(r - 1, c);
            TNode* right = GetNode(r, c + 1);
            TNode* down = GetNode(r + 1, c);
            TNode* left = GetNode(r, c - 1);
            // The order of these calls matters later: on equal weights TraceBack keeps the link it
            // meets first, so sides win over diagonals.
            link(node, up);
            link(node, right);
            link(node, down);
            link(node, left);
            // A diagonal only where both slots beside it hold nodes: no path
            // cuts the corner of a missing slot.
            if (up)
            {
                if (left)
                    link(node, GetNode(r - 1, c - 1));
                if (right)
                    link(node, GetNode(r - 1, c + 1));
            }
            if (down)
            {
                if (left)
                    link(node, GetNode(r + 1, c - 1));
                if (right)
                    link(node, GetNode(r + 1, c + 1));
            }
        }
    }
    // A separate pass, because a weight needs the neighbour's final link count. A neighbour with
    // all 8 links weighs 1, one in a corner of a full lattice with 3 links weighs 6. TraceBack
    // takes the lowest weight, which draws paths away from edges and holes.
    for (std::vector<TNode*>& row : m_Rows)
    {
        for (TNode* node : row)
        {
            if (!node)
                continue;
            for (TLink& l : node->links)
                l.weight = 9.0f - static_cast<float>(l.node->links.size());
        }
    }
}

// Gathered once, on first use, in row order, leaving out empty slots. AddNode does not reset the
// flag, so all nodes have to be in place before the first call. FreeNodes empties the vector
// behind the returned reference.
const std::vector<RegularNet::TNode*>& RegularNet::GetNodeList()
{
    if (!m_NodeListBuilt)
    {
        m_NodeListBuilt = true;
        for (const std::vector<TNode*>& row : m_Rows)
        {
            for (TNode* node : row)
            {
                if (node)
                    m_NodeList.push_back(node);
            }
        }
    }
    return m_NodeList;
}

// Says only which cell the position falls in, not whether the lattice has that cell; callers check
// the range. When the column does not fit an int, *row has already been written.
bool RegularNet::GetCell(float x, float y, int* row, int* column) const
{
    return TruncateToInt((y - m_OriginY) / m_CellSizeY, row) && TruncateToInt((x - m_OriginX) / m_CellSizeX, column);
}

// --- Path search --------------------------------------------------------------------------------

bool RegularNet::FindPath(TNode* start, TNode* goal, std::vector<TNode*>& path, bool simplify)
{
    // Breadth-first search: waves spread from the start, each node noting the wave that reached
    // it, until the goal is met. Pass an empty path, because TraceBack appends to it and then
    // reverses the whole vector. Equal ends are refused here; FindPathFromPosition deals with that
    // case itself.
    if (!start || !goal || start == goal)
        return false;
    m_Found = false;
    for (std::vector<TNode*>& row : m_Rows)
    {
        for (TNode* node : row)
        {
            if (node)
                node->wave = kUnvisited;
        }
    }
    // The frontiers keep their capacity: no allocation once they have grown.
    m_CurrentFrontier.clear();
    m_NextFrontier.clear();
    m_CurrentFrontier.push_back(start);
    // The start's neighbours get wave 1, yet the start is not 0, so TraceBack has to recognise it
    // by its pointer.
    start->wave = -1;

    int32_t wave = 0;
    while (!m_CurrentFrontier.empty() && !m_Found)
    {
        ++wave;
        for (size_t i = 0; i < m_CurrentFrontier.size() && !m_Found; ++i)
        {
            for (const TLink& l : m_CurrentFrontier[i]->links)
            {
                if (l.node->wave != kUnvisited)
                    continue;
                // Marked when queued rather than when expanded, so no node enters a frontier
                // twice.
                l.node->wave = wave;
                m_NextFrontier.push_back(l.node);
                if (l.node == goal)
                {
                    // The range loop walks a node's links, not the frontier, so clearing the
                    // frontier does not disturb it. The break leaves that loop only; m_Found ends
                    // the two outer ones.
                    m_CurrentFrontier.clear();
                    m_NextFrontier.clear();
                    m_Found = true;
                    break;
                }
            }
        }
        // The nodes just reached become the next wave to expand, and the old vector's storage is
        // reused.
        m_CurrentFrontier.swap(m_NextFrontier);
        m_NextFrontier.clear();
    }
    // The waves died out without meeting the goal, so no route exists; path has not been touched.
    if (!m_Found)
        return false;
    TraceBack(start, goal, path);
    if (simplify)
        Thin(path);
    return true;
}

// Walks from the goal down the wave numbers: from a goal on wave 3 to a neighbour on wave 2, then
// wave 1, then the start. Each step goes one wave down, so the route has the fewest possible
// steps, and the weights only choose among routes of equal step count.
void RegularNet::TraceBack(TNode* start, TNode* goal, std::vector<TNode*>& path) const
{
    TNode* current = goal;
    while (current != start)
    {
        path.push_back(current);
        const int32_t target = current->wave - 1;
        float best = FLT_MAX;
        TNode* choice = nullptr;
        for (const TLink& l : current->links)
        {
            // Next to the start nothing can be shorter, so weights no longer matter.
            if (l.node == start)
            {
                choice = start;
                break;
            }
            if (l.node->wave == target && l.weight < best)
            {
                choice = l.node;
                best = l.weight;
            }
        }
        // Every node the wave reached has a neighbour one wave closer, so this
        // only guards against a net changed behind the search's back.
        if (!choice)
            break;
        current = choice;
    }
    // The nodes were collected goal first; reversing makes the path run from start to goal.
    path.push_back(start);
    std::reverse(path.begin(), path.end());
}

// Drops intermediate nodes while the jump from the last kept node stays below three average cell
// sides. With square cells of side 1, a straight path 0 1 2 3 4 5 6 becomes 0 2 4 6. The first and
// last nodes always stay.
void RegularNet::Thin(std::vector<TNode*>& path) const
{
    if (path.size() < 3)
        return;
    const float threshold = 1.5f * (m_CellSizeX + m_CellSizeY);
    size_t kept = 0, looked = 1;
    while (looked + 1 < path.size())
    {
        // After an erase, looked already points at the following node, so it must not advance;
        // otherwise that node is kept and measuring restarts from it.
        if (Distance(*path[kept], *path[looked + 1]) < threshold)
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(looked));
        else
            kept = looked++;
    }
}

bool RegularNet::FindPathFromPosition(const D3DXVECTOR3& position, TNode* goal, std::vector<TNode*>& path,
                                      bool simplify)
{
    TNode* start = GetStartNode(position, goal);
    if (!start)
        return false;
    // FindPath refuses equal ends, so the one-node path is made here.
    if (start == goal)
    {
        path.push_back(goal);
        return true;
    }
    return FindPath(start, goal, path, simplify);
}

// --- Position queries ---------------------------------------------------------------------------

RegularNet::TNode* RegularNet::GetStartNode(const D3DXVECTOR3& position, TNode* goal)
{
    // Chooses among the corners of the cell around the position the one lying most nearly in the
    // goal's direction, so that a walker does not first step backwards. Without a suitable corner
    // it falls back on GetNearestNode.
    if (!goal)
        return nullptr;
    TNode* corners[4] = {};
    int row = 0, column = 0;
    if (GetCell(position.x, position.y, &row, &column))
    {
        // 64 bits keep r + 1 and c + 1 from overflowing; the range test below then guards the
        // narrowing back to int.
        const int64_t r = row, c = column;
        const int64_t slots[4][2] = {{r, c}, {r, c + 1}, {r + 1, c + 1}, {r + 1, c}};
        for (int i = 0; i < 4; ++i)
        {
            if (slots[i][0] >= 0 && slots[i][0] <= INT_MAX && slots[i][1] >= 0 && slots[i][1] <= INT_MAX)
                corners[i] = GetNode(static_cast<int>(slots[i][0]), static_cast<int>(slots[i][1]));
        }
    }
    const D3DXVECTOR3 direction(goal->x - position.x, goal->y - position.y, goal->z - position.z);
    // A zero direction has no angle to compare. The null makes FindPathFromPosition return false.
    if (direction.x == 0 && direction.y == 0 && direction.z == 0)
        return nullptr;
    const float directionLength = D3DXVec3Length(&direction);

    float best = 0;
    TNode* choice = nullptr;
    for (int i = 0; i < 4; ++i)
    {
        TNode* corner = corners[i];
        if (!corner)
            continue;
        const D3DXVECTOR3 v(corner->x - position.x, corner->y - position.y, corner->z - position.z);
        // Already standing on this node; its zero length would also divide by zero below.
        if (v.x == 0 && v.y == 0 && v.z == 0)
            return corner;
        // 1 means straight towards the goal, 0 sideways, negative away. On flat ground, from
        // (0.25, 0.25) in a unit cell at the origin with the goal along +x, the four corners give
        // about -0.71, 0.95, 0.71 and -0.32, so the second, at (1, 0), is taken.
        const float cosine = D3DXVec3Dot(&v, &direction) / (D3DXVec3Length(&v) * directionLength);
        // Corner 1 must merely not lie behind; a later corner wins a tie.
        const bool chosen = i == 0 ? cosine >= 0 : cosine >= best;
        if (chosen)
        {
            best = cosine;
            choice = corner;
            if (i == 3)
                return corner;
        }
    }
    return choice ? choice : GetNearestNode(position);
}

RegularNet::TNode* RegularNet::GetNearestNode(const D3DXVECTOR3& position)
{
    // Searches square rings of slots around the position's cell and returns the first node met,
    // which is near but not necessarily the closest by distance. Only the full scan compares real
    // distances, height included.
    const std::vector<TNode*>& nodes = GetNodeList();
    // No ring can hold a node then; a lattice without rows may still have
    // large cell counts.
    if (nodes.empty())
        return nullptr;
    auto fullScan = [&]() -> TNode*
    {
        TNode* nearest = nullptr;
        float nearestDistance = 0;
        for (TNode* node : nodes)
        {
            const float d = Distance(*node, position);
            if (!nearest || d < nearestDistance)
            {
                nearest = node;
                nearestDistance = d;
            }
        }
        return nearest;
    };

    int cellRow = 0, cellColumn = 0;
    if (!GetCell(position.x, position.y, &cellRow, &cellColumn))
        return fullScan();
    const int64_t row = cellRow, column = cellColumn;
    // The last lattice row and column count as outside here.
    if (row < 0 || row >= m_CellCountY || column < 0 || column >= m_CellCountX)
    {
        // An axis that lies inside yields a negative number or zero here, so the maximum picks the
        // one that is outside.
        const int64_t rowDistance = row < 0 ? -row : row - m_CellCountY;
        const int64_t columnDistance = column < 0 ? -column : column - m_CellCountX;
        const double d = static_cast<double>(std::max(rowDistance, columnDistance));
        // Slots visited by rings grow with the square of the distance, whereas a scan visits each
        // node once. With 40401 nodes the scan takes over from 201 cells outside.
        if (d * d >= static_cast<double>(nodes.size()))
            return fullScan();
    }

    auto at = [this](int64_t r, int64_t c) -> TNode*
    {
        if (r < 0 || c < 0 || r >= static_cast<int64_t>(m_Rows.size()) || c >= static_cast<int64_t>(m_Rows[r].size()))
            return nullptr;
        return m_Rows[r][c];
    };
    if (TNode* node = at(row, column))
        return node;
    // From a cell inside the lattice, this many rings reach every slot.
    const int64_t rings = std::max(m_CellCountX, m_CellCountY);
    for (int64_t k = 0; k <= rings; ++k)
    {
        // Ring k lies k + 1 slots away. For k = 0 the first loop visits three slots above and
        // three below, the second one on each side: the 8 neighbours.
        const int64_t top = row - k - 1, bottom = row + k + 1, left = column - k - 1, right = column + k + 1;
        for (int64_t m = 0; m <= 2 * k + 2; ++m)
        {
            if (TNode* node = at(top, left + m))
                return node;
            if (TNode* node = at(bottom, left + m))
                return node;
        }
        // Starts at 1 and stops at 2k + 1 because the rows above already covered the corners.
        for (int64_t t = 1; t <= 2 * k + 1; ++t)
        {
            if (TNode* node = at(top + t, left))
                return node;
            if (TNode* node = at(top + t, right))
                return node;
        }
    }
    return nullptr;
}

bool RegularNet::IsOnSurface(const D3DXVECTOR3& position)
{
    // A position counts as on the surface when all four corners of its cell hold nodes; its height
    // is ignored. INT_MAX is refused because the + 1 below would overflow.
    int row = 0, column = 0;
    if (!GetCell(position.x, position.y, &row, &column) || row == INT_MAX || column == INT_MAX)
        return false;
    return GetNode(row, column) && GetNode(row, column + 1) && GetNode(row + 1, column + 1) &&
           GetNode(row + 1, column);
}

// --- Random picks -------------------------------------------------------------------------------

RegularNet::TNode* RegularNet::GetRandomNode()
{
    const std::vector<TNode*>& nodes = GetNodeList();
    if (nodes.empty())
        return nullptr;
    return nodes[static_cast<size_t>(std::rand()) % nodes.size()];
}

RegularNet::TNode* RegularNet::GetRandomNodeInRing(float innerRadius, float outerRadius, const D3DXVECTOR3& centre)
{
    // The centre is snapped to a lattice slot but kept as a float, so one far outside needs no
    // conversion to int.
    const float centreColumn = std::trunc((centre.x - m_OriginX) / m_CellSizeX);
    const float centreRow = std::trunc((centre.y - m_OriginY) / m_CellSizeY);
    // The radius in cells, separately for each axis: 30 over cells of 10 x 15 spans 3 columns and
    // 2 rows.
    const float spanX = innerRadius / m_CellSizeX, spanY = innerRadius / m_CellSizeY;
    // The window is sized by the inner radius; its ends are clamped to the
    // lattice before they become indexes.
    const int64_t firstColumn = FirstIndex(centreColumn - spanX, m_CellCountX - int64_t(1));
    const int64_t lastColumn = LastIndex(centreColumn + spanX, m_CellCountX - int64_t(1));
    const int64_t firstRow = FirstIndex(centreRow - spanY, m_CellCountY - int64_t(1));
    const int64_t lastRow = LastIndex(centreRow + spanY, m_CellCountY - int64_t(1));

    std::vector<TNode*> candidates;
    for (int64_t c = firstColumn; c <= lastColumn; ++c)
    {
        for (int64_t r = firstRow; r <= lastRow; ++r)
        {
            TNode* node = GetNode(static_cast<int>(r), static_cast<int>(c));
            if (!node)
                continue;
            // Measured in world units from the snapped centre to the slot, leaving height out.
            // Both radii are inclusive.
            const float dy = (centreRow - static_cast<float>(r)) * m_CellSizeY;
            const float dx = (centreColumn - static_cast<float>(c)) * m_CellSizeX;
            const float distance = std::sqrt(dy * dy + dx * dx);
            if (innerRadius <= distance && distance <= outerRadius)
                candidates.push_back(node);
        }
    }
    if (candidates.empty())
        return nullptr;
    return candidates[static_cast<size_t>(std::rand()) % candidates.size()];
}

// --- Collections --------------------------------------------------------------------------------

NodeCollection* RegularNet::FindCollection(const std::string& name)
{
    for (NodeCollection* collection : m_Collections)
    {
        if (collection->GetName() == name)
            return collection;
    }
    return nullptr;
}

NodeCollection* RegularNet::CreateCollection(const std::string& name)
{
    // The net owns the collection and deletes it in its destructor. The name is not checked for
    // duplicates, and FindCollection returns the earliest match, so look there first as
    // AddNodesToCollection does.
    m_Collections.push_back(new NodeCollection(this, name));
    return m_Collections.back();
}

void RegularNet::AddNodesToCollection(float radius, const std::string& name, const D3DXVECTOR3& centre)
{
    NodeCollection* collection = FindCollection(name);
    if (!collection)
        collection = CreateCollection(name);
    collection->AddNodesInRadius(radius, centre);
}

void NodeCollection::AddNodesInRadius(float radius, const D3DXVECTOR3& centre)
{
    // Appends without looking for duplicates: a node within two overlapping calls is listed twice.
    // The pointers stay valid until the next FreeNodes, which empties this list.
    for (RegularNet::TNode* node : m_Net->GetNodeList())
    {
        if (Distance(*node, centre) <= radius)
            m_Nodes.push_back(node);
    }
}

// --- Navigation surface file --------------------------------------------------------------------
//
// Little-endian: a 52-byte header (format, version, three hash words, extent
// X and Y, cell size X and Y, origin X and Y, cell count X and Y), then
// 20-byte node records (row, column, x, y, z) up to the end of the file.

namespace
{
// 13 header fields and 5 record fields of 4 bytes each.
const uint32_t kHeaderSize = 52;
const uint32_t kRecordSize = 20;
// Far beyond any real surface; keeps "count + 1" and the lattice in range.
const int32_t kMaxFileCellCount = 65535;

uint32_t ReadU32(const uint8_t* p)
{
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters. Each
    // byte is widened to unsigned first, since shifting a promoted int by 24 could reach its sign
    // bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t ReadI32(const uint8_t* p)
{
    const uint32_t u = ReadU32(p);
    int32_t value;
    std::memcpy(&value, &u, sizeof(value));
    return value;
}

float ReadF32(const uint8_t* p)
{
    // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
    // forbid.
    const uint32_t u = ReadU32(p);
    float value;
    std::memcpy(&value, &u, sizeof(value));
    return value;
}

// Counts over an empty or inverted extent would give cell sizes of zero or
// less, whose cells are infinities or NaN.
bool AxisIsSound(float extent, int32_t cellCount)
{
    // Counts of zero or less pass whatever the finite extent: Init then simply leaves the net
    // empty.
    return std::isfinite(extent) && cellCount <= kMaxFileCellCount && (cellCount <= 0 || extent > 0);
}
} // namespace

bool RegularNet::LoadFromFile(const std::string& fileName, const GeometryHash& expected)
{
    // Every check comes before Init, so a rejected file leaves the present net as it was. The
    // nodes are added but not linked; LinkNodes must follow before a path can be found.
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(fileName.c_str());
    if (!file)
        return false;
    const uint32_t size = file->GetSize();
    std::vector<uint8_t> data;
    try
    {
        // The extra byte gives the buffer storage even when the file is empty.
        data.assign(static_cast<size_t>(size) + 1, 0);
    }
    catch (const std::exception&)
    {
        storage->Close(file);
        LogPrintf(g_Log, "Error while loading surface, bad surface format. \n");
        return false;
    }
    const uint32_t read = file->Read(data.data(), size);
    storage->Close(file);
    // Only what was really read counts.
    const uint32_t length = read < size ? read : size;

    // The length is tested first, so no header field is read beyond the bytes that arrived.
    if (length < kHeaderSize || ReadU32(&data[0]) != 0)
    {
        LogPrintf(g_Log, "Error while loading surface, bad surface format. \n");
        return false;
    }
    if (ReadU32(&data[4]) != 1)
    {
        LogPrintf(g_Log, "Error while loading surface, bad surface file header version. \n");
        return false;
    }
    const GeometryHash hash = {{ReadU32(&data[8]), ReadU32(&data[12]), ReadU32(&data[16])}};
    if (hash != expected)
    {
        LogPrintf(g_Log,
                  "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n");
        return false;
    }
    const float extentX = ReadF32(&data[20]), extentY = ReadF32(&data[24]);
    const float originX = ReadF32(&data[36]), originY = ReadF32(&data[40]);
    const int32_t cellCountX = ReadI32(&data[44]), cellCountY = ReadI32(&data[48]);
    if (!AxisIsSound(extentX, cellCountX) || !AxisIsSound(extentY, cellCountY) || !std::isfinite(originX) ||
        !std::isfinite(originY))
    {
        LogPrintf(g_Log, "Error while loading surface, bad surface format. \n");
        return false;
    }

    // The cell sizes come from the extents and counts, and the nodes' x and y
    // from the lattice: the header's cell sizes and the records' x and y are
    // not read.
    Init(originX, originY, extentX, extentY, cellCountX + 1, cellCountY + 1);
    // at never passes length, so the unsigned subtraction cannot wrap. With 100 bytes, records
    // start at 52 and 72, and the 8 bytes from 92 on are ignored.
    for (uint32_t at = kHeaderSize; length - at >= kRecordSize; at += kRecordSize)
        AddNode(ReadI32(&data[at]), ReadI32(&data[at + 4]), ReadF32(&data[at + 16]));
    return true;
}
