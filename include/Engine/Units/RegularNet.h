// The navigation grid of the walking people: a regular lattice over the ground
// in the X-Y plane with one node per lattice point where ground exists, links
// to the up to eight lattice neighbours, the breadth-first wavefront path
// search, position queries, random picks and named node collections.
#pragma once
#include "Engine/Units/GeometryHash.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class NodeCollection;

class RegularNet
{
public:
    struct TNode;

    struct TLink
    {
        // 9 - the link count of the node pointed to, once the net is linked.
        float weight;
        TNode* node; // not owned
    };

    struct TNode
    {
        // x and y are the lattice position of the node's slot; z is the ground height.
        float x, y, z;
        // kUnvisited, -1 for the start of the current search, else the wave
        // (steps from the start) at which the search reached the node.
        int32_t wave;
        std::vector<TLink> links;
    };

    static const int32_t kUnvisited = 2147483647;

    RegularNet();
    ~RegularNet();
    RegularNet(const RegularNet&) = delete;
    RegularNet& operator=(const RegularNet&) = delete;

    // Lays out an empty lattice of rowCount rows and columnCount columns (one
    // more than the cell counts); a cell count below 1 leaves it without rows.
    // The nodes of a previous lattice are freed, and the node list and the
    // collections forget them.
    void Init(float originX, float originY, float extentX, float extentY, int columnCount, int rowCount);
    // Creates the node of a slot, replacing (and freeing) one already there;
    // indexes outside the lattice are ignored.
    void AddNode(int row, int column, float z);
    // Null for an empty slot or indexes outside the lattice.
    TNode* GetNode(int row, int column) const;
    // Links every node to its neighbours and sets the link weights; runs once
    // all nodes exist.
    void LinkNodes();

    // A random node (rand() modulo the node count), null when there is none.
    TNode* GetRandomNode();
    // Breadth-first search from start to goal; on success the empty path
    // receives the route from start to goal (thinned out when simplify is
    // set). False, with the path untouched, when there is no route.
    bool FindPath(TNode* start, TNode* goal, std::vector<TNode*>& path, bool simplify);
    bool FindPathFromPosition(const D3DXVECTOR3& position, TNode* goal, std::vector<TNode*>& path, bool simplify);
    // The corner of the position's cell from which a path toward the goal
    // begins, or the nearest node; null when the position is the goal's.
    TNode* GetStartNode(const D3DXVECTOR3& position, TNode* goal);
    // A node near the position: the full scan when far outside the grid,
    // else the slot itself or the first node of the rings around it.
    TNode* GetNearestNode(const D3DXVECTOR3& position);
    // True when all four corner slots of the position's cell hold nodes.
    bool IsOnSurface(const D3DXVECTOR3& position);
    // A random node whose lattice distance from the centre lies in
    // [innerRadius, outerRadius], searched in a window sized by the inner radius.
    TNode* GetRandomNodeInRing(float innerRadius, float outerRadius, const D3DXVECTOR3& centre);

    NodeCollection* FindCollection(const std::string& name);
    NodeCollection* CreateCollection(const std::string& name);
    void AddNodesToCollection(float radius, const std::string& name, const D3DXVECTOR3& centre);

    // Reads the navigation surface file through the main storage and creates
    // the lattice and its nodes (no links). False, with the net unchanged,
    // when the file is missing (silently) or rejected (one log line).
    bool LoadFromFile(const std::string& fileName, const GeometryHash& expected);

    // The cell (row, column) of a position; false when either quotient is NaN
    // or beyond the int range (such a position lies outside the grid).
    bool GetCell(float x, float y, int* row, int* column) const;

    // Every node in row, then column order; filled once, on first need.
    const std::vector<TNode*>& GetNodeList();

    float GetExtentX() const { return m_ExtentX; }
    float GetExtentY() const { return m_ExtentY; }
    float GetCellSizeX() const { return m_CellSizeX; }
    float GetCellSizeY() const { return m_CellSizeY; }
    float GetOriginX() const { return m_OriginX; }
    float GetOriginY() const { return m_OriginY; }
    int GetCellCountX() const { return m_CellCountX; }
    int GetCellCountY() const { return m_CellCountY; }
    int GetRowCount() const { return static_cast<int>(m_Rows.size()); }
    const std::vector<NodeCollection*>& GetCollections() const { return m_Collections; }

private:
    void FreeNodes();
    void TraceBack(TNode* start, TNode* goal, std::vector<TNode*>& path) const;
    void Thin(std::vector<TNode*>& path) const;

    std::vector<std::vector<TNode*>> m_Rows;
    bool m_NodeListBuilt = false;
    std::vector<TNode*> m_NodeList;
    float m_ExtentX = 0, m_ExtentY = 0;
    float m_CellSizeY = 0, m_CellSizeX = 0;
    float m_OriginX = 0, m_OriginY = 0;
    int32_t m_CellCountY = 0, m_CellCountX = 0;
    std::vector<TNode*> m_CurrentFrontier, m_NextFrontier;
    bool m_Found = false;
    std::vector<NodeCollection*> m_Collections;
};

// Nodes gathered around points under one name; the same node may appear
// more than once.
class NodeCollection
{
public:
    NodeCollection(RegularNet* net, const std::string& name) : m_Net(net), m_Name(name) {}

    // Appends every node of the net's node list (in order) whose 3D distance
    // to the centre is at most the radius, whether already listed or not.
    void AddNodesInRadius(float radius, const D3DXVECTOR3& centre);

    const std::string& GetName() const { return m_Name; }
    std::vector<RegularNet::TNode*>& GetNodes() { return m_Nodes; }
    const std::vector<RegularNet::TNode*>& GetNodes() const { return m_Nodes; }

private:
    RegularNet* m_Net; // not owned
    std::string m_Name;
    std::vector<RegularNet::TNode*> m_Nodes; // not owned
};
