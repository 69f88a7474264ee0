// The navigation grid on small grids drawn as text: linking, the wavefront
// search, its trace back and thinning, start and nearest nodes, random picks,
// collections, and the grid's answers outside its range.
#include "Engine/Units/RegularNet.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
typedef RegularNet::TNode TNode;

// A grid drawn as text, first line = row 0 (smallest y), first character =
// column 0 (smallest x); cell size 1 and origin (0, 0), so a slot (row, c)
// lies at x = c, y = row. "." is an empty slot; any other character is a
// node, and a letter also names it.
class TextGrid
{
public:
    explicit TextGrid(const std::vector<std::string>& lines, float cellX = 1.0f, float cellY = 1.0f)
    {
        const int rows = static_cast<int>(lines.size());
        const int columns = static_cast<int>(lines[0].size());
        m_Net.Init(0, 0, cellX * (columns - 1), cellY * (rows - 1), columns, rows);
        for (int r = 0; r < rows; ++r)
        {
            for (int c = 0; c < columns; ++c)
            {
                if (lines[r][c] != '.')
                    m_Net.AddNode(r, c, 0);
            }
        }
        m_Net.LinkNodes();
        m_Net.GetRandomNode();
        for (int r = 0; r < rows; ++r)
        {
            for (int c = 0; c < columns; ++c)
            {
                if (lines[r][c] != '.' && lines[r][c] != '#')
                    m_Named[lines[r][c]] = m_Net.GetNode(r, c);
            }
        }
    }

    RegularNet& Net() { return m_Net; }
    TNode* operator[](char name) { return m_Named.at(name); }
    TNode* At(int row, int column) { return m_Net.GetNode(row, column); }

    // "(row,column)" of each node, for readable failures.
    std::string Describe(const std::vector<TNode*>& path) const
    {
        std::ostringstream text;
        for (const TNode* node : path)
        {
            if (!node)
                text << "null ";
            else
                text << "(" << Row(node) << "," << Column(node) << ") ";
        }
        return text.str();
    }
    int Row(const TNode* node) const
    {
        return static_cast<int>(std::lround((node->y - m_Net.GetOriginY()) / m_Net.GetCellSizeY()));
    }
    int Column(const TNode* node) const
    {
        return static_cast<int>(std::lround((node->x - m_Net.GetOriginX()) / m_Net.GetCellSizeX()));
    }

private:
    RegularNet m_Net;
    std::map<char, TNode*> m_Named;
};

typedef std::vector<std::pair<int, int>> Slots;

std::vector<TNode*> NodesAt(TextGrid& grid, const Slots& slots)
{
    std::vector<TNode*> nodes;
    for (const auto& slot : slots)
        nodes.push_back(grid.At(slot.first, slot.second));
    return nodes;
}
} // namespace

// --- Linking ------------------------------------------------------------------------------------

TEST(RegularNetTest, LinksComeInOrderAndWeighByTheNeighboursLinkCount)
{
    TextGrid grid({"###",
                   "#C#",
                   "###"});
    TNode* centre = grid['C'];
    // Up, right, down, left, then the diagonals up-left, up-right, down-left, down-right.
    const Slots order = {{0, 1}, {1, 2}, {2, 1}, {1, 0}, {0, 0}, {0, 2}, {2, 0}, {2, 2}};
    ASSERT_EQ(centre->links.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_EQ(centre->links[i].node, grid.At(order[i].first, order[i].second)) << "link " << i;
        // A corner has three links, a side node five.
        const float expected = (order[i].first != 1 && order[i].second != 1) ? 6.0f : 4.0f;
        EXPECT_EQ(centre->links[i].weight, expected) << "link " << i;
    }
    // Every link to the centre weighs 1.
    for (const RegularNet::TLink& l : grid.At(0, 0)->links)
        EXPECT_EQ(l.weight, l.node == centre ? 1.0f : 4.0f);
}

TEST(RegularNetTest, DiagonalNeedsBothSlotsBesideIt)
{
    TextGrid grid({"S#",
                   ".G"});
    for (const RegularNet::TLink& l : grid['S']->links)
        EXPECT_NE(l.node, grid['G']);
    EXPECT_EQ(grid['S']->links.size(), 1u);
    EXPECT_EQ(grid['G']->links.size(), 1u);
}

// --- Path search --------------------------------------------------------------------------------

TEST(RegularNetTest, FindPathCases)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> grid;
        bool simplify;
        bool found;
        Slots path; // expected route, start first
    };
    const Case cases[] = {
        {"adjacent start and goal", {"SG", ".."}, false, true, {{0, 0}, {0, 1}}},
        {"straight row, every node", {"S######G", "........"}, false, true,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}},
        // 2 cells ahead lie closer than 1.5 x (1 + 1), 3 cells ahead do not.
        {"straight row, thinned", {"S######G", "........"}, true, true, {{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 7}}},
        {"thinning keeps a short path", {"S#G", "..."}, true, true, {{0, 0}, {0, 2}}},
        {"diagonal without a side slot goes round", {"S#", ".G"}, false, true, {{0, 0}, {0, 1}, {1, 1}}},
        // The goal's up neighbour (3,2) lies at the ground's edge (5 links,
        // weight 4) and comes first in link order; its up-left neighbour (3,1)
        // is interior (8 links, weight 1) on the same wave and wins.
        {"interior predecessor over an earlier edge one",
         {"##S.",
          "###.",
          "###.",
          "###.",
          "##G.",
          "###."},
         false, true, {{0, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 2}}},
        {"goal in another part", {"S#.#G", "#..##"}, false, false, {}},
    };
    for (const Case& c : cases)
    {
        TextGrid grid(c.grid);
        TNode* sentinel = grid['S'];
        std::vector<TNode*> path;
        if (!c.found)
            path.push_back(sentinel);
        const bool found = grid.Net().FindPath(grid['S'], grid['G'], path, c.simplify);
        EXPECT_EQ(found, c.found) << c.what;
        const std::vector<TNode*> expected = c.found ? NodesAt(grid, c.path) : std::vector<TNode*>{sentinel};
        EXPECT_EQ(path, expected) << c.what << ": got " << grid.Describe(path) << " expected "
                                  << grid.Describe(expected);
    }
}

TEST(RegularNetTest, FindPathRefusesMissingOrEqualEnds)
{
    TextGrid grid({"S#G", "..."});
    std::vector<TNode*> path;
    EXPECT_FALSE(grid.Net().FindPath(nullptr, grid['G'], path, false));
    EXPECT_FALSE(grid.Net().FindPath(grid['S'], nullptr, path, false));
    EXPECT_FALSE(grid.Net().FindPath(grid['S'], grid['S'], path, false));
    EXPECT_TRUE(path.empty());
    // A search after a failed one starts afresh.
    EXPECT_TRUE(grid.Net().FindPath(grid['S'], grid['G'], path, false));
    EXPECT_EQ(path.size(), 3u);
}

// --- Start node ---------------------------------------------------------------------------------

TEST(RegularNetTest, StartNodeCases)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> grid;
        D3DXVECTOR3 position;
        std::pair<int, int> expected; // (-1, -1) for null
    };
    const Case cases[] = {
        // Corners 2 and 4 make the same angle with the way to the goal (corner 3 is empty).
        {"a later corner wins a tie",
         {"####",
          "#.##",
          "####",
          "###G"},
         D3DXVECTOR3(0.25f, 0.25f, 0), {1, 0}},
        {"the corner most toward the goal",
         {"####",
          "####",
          "####",
          "###G"},
         D3DXVECTOR3(0.25f, 0.25f, 0), {1, 1}},
        // Corner 1 is behind, and so is corner 2 (1,2), the only other one: the
        // nearest-node search answers, whose first ring meets (0,0).
        {"a corner behind is never chosen",
         {"#...",
          "G.#.",
          "...."},
         D3DXVECTOR3(1.5f, 1.5f, 0), {0, 0}},
        {"a position on a corner returns it",
         {"###",
          "###",
          "##G"},
         D3DXVECTOR3(1, 1, 0), {1, 1}},
        {"a position at the goal gives null",
         {"###",
          "###",
          "##G"},
         D3DXVECTOR3(2, 2, 0), {-1, -1}},
    };
    for (const Case& c : cases)
    {
        TextGrid grid(c.grid);
        TNode* start = grid.Net().GetStartNode(c.position, grid['G']);
        TNode* expected = c.expected.first < 0 ? nullptr : grid.At(c.expected.first, c.expected.second);
        ASSERT_TRUE(c.expected.first < 0 || expected) << c.what;
        EXPECT_EQ(start, expected) << c.what << ": got " << grid.Describe({start});
    }
}

TEST(RegularNetTest, FindPathFromPosition)
{
    TextGrid grid({"###",
                   "###",
                   "##G"});
    std::vector<TNode*> path;
    EXPECT_FALSE(grid.Net().FindPathFromPosition(D3DXVECTOR3(2, 2, 0), grid['G'], path, false));
    EXPECT_TRUE(path.empty());
    // The start corner is the goal itself: the path is that one node.
    EXPECT_TRUE(grid.Net().FindPathFromPosition(D3DXVECTOR3(1.75f, 1.75f, 0), grid['G'], path, false));
    EXPECT_EQ(path, std::vector<TNode*>{grid['G']});
    path.clear();
    EXPECT_TRUE(grid.Net().FindPathFromPosition(D3DXVECTOR3(0.1f, 0.1f, 0), grid['G'], path, false));
    EXPECT_EQ(path, NodesAt(grid, {{1, 1}, {2, 2}})) << grid.Describe(path);
}

// --- Nearest node and on-surface test -----------------------------------------------------------

TEST(RegularNetTest, NearestNodeCases)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> grid;
        D3DXVECTOR3 position;
        std::pair<int, int> expected;
    };
    const Case cases[] = {
        {"the slot's own node", {"...", ".#.", "..."}, D3DXVECTOR3(1.5f, 1.5f, 0), {1, 1}},
        // Row 2 is the last lattice row: outside for the first test, but d = 0
        // keeps the search local and the slot answers.
        {"a position in the last row", {"#..", "...", "..#"}, D3DXVECTOR3(2, 2, 0), {2, 2}},
        // The ring around (2,2) meets (1,1) before (2,3), which is nearer.
        {"the first node of the ring, not the nearest",
         {".....", ".#...", "...#.", ".....", "....."}, D3DXVECTOR3(2, 2, 0), {1, 1}},
        // Row -3: d = 3, 9 >= 3 nodes, so the full scan finds (0,2) at distance 3;
        // the ring would have met (0,0) first.
        {"far outside: the full scan", {"#.#..", ".....", ".....", ".....", "....#"}, D3DXVECTOR3(2, -3, 0),
         {0, 2}},
        // The same with 10 nodes: 9 < 10, so the ring search answers.
        {"outside but close: the ring search", {"#.#..", ".....", ".....", "..###", "#####"},
         D3DXVECTOR3(2, -3, 0), {0, 0}},
    };
    for (const Case& c : cases)
    {
        TextGrid grid(c.grid);
        TNode* nearest = grid.Net().GetNearestNode(c.position);
        EXPECT_EQ(nearest, grid.At(c.expected.first, c.expected.second)) << c.what << ": got "
                                                                         << grid.Describe({nearest});
    }
}

TEST(RegularNetTest, OnSurfaceNeedsAllFourCorners)
{
    TextGrid grid({"###",
                   "##.",
                   "###"});
    EXPECT_TRUE(grid.Net().IsOnSurface(D3DXVECTOR3(0.5f, 0.5f, 0)));
    EXPECT_FALSE(grid.Net().IsOnSurface(D3DXVECTOR3(1.5f, 0.5f, 0)));
    EXPECT_FALSE(grid.Net().IsOnSurface(D3DXVECTOR3(1.5f, 1.5f, 0)));
    EXPECT_TRUE(grid.Net().IsOnSurface(D3DXVECTOR3(0.5f, 1.5f, 0)));
    // The last row and column have no cell of their own.
    EXPECT_FALSE(grid.Net().IsOnSurface(D3DXVECTOR3(0.5f, 2.0f, 0)));
    // Cells truncate toward zero: x = -0.5 still lies in column 0.
    EXPECT_TRUE(grid.Net().IsOnSurface(D3DXVECTOR3(-0.5f, 0.5f, 0)));
    EXPECT_FALSE(grid.Net().IsOnSurface(D3DXVECTOR3(-1.5f, 0.5f, 0)));
}

// Positions whose cell does not fit an int, and NaN, lie outside the grid.
TEST(RegularNetTest, PositionsBeyondTheIntRangeAreOutside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        TextGrid grid({"#.#",
                       "...",
                       "..#"});
        int row = 0, column = 0;
        EXPECT_FALSE(grid.Net().GetCell(1e30f, 0, &row, &column));
        EXPECT_FALSE(grid.Net().GetCell(0, nan, &row, &column));
        EXPECT_FALSE(grid.Net().GetCell(0, 2147483648.0f, &row, &column));
        EXPECT_TRUE(grid.Net().GetCell(-1.5f, 2147483520.0f, &row, &column));
        EXPECT_EQ(row, 2147483520);
        EXPECT_EQ(column, -1);

        EXPECT_FALSE(grid.Net().IsOnSurface(D3DXVECTOR3(1e30f, 0, 0)));
        EXPECT_FALSE(grid.Net().IsOnSurface(D3DXVECTOR3(nan, 0, 0)));
        EXPECT_FALSE(grid.Net().IsOnSurface(D3DXVECTOR3(0, 2147483520.0f, 0)));
        EXPECT_NE(grid.Net().GetNearestNode(D3DXVECTOR3(nan, nan, 0)), nullptr);
        EXPECT_NE(grid.Net().GetNearestNode(D3DXVECTOR3(0, -2147483520.0f, 0)), nullptr);
        EXPECT_EQ(grid.Net().GetRandomNodeInRing(0, 10, D3DXVECTOR3(nan, 0, 0)), nullptr);
        EXPECT_EQ(grid.Net().GetRandomNodeInRing(0, 10, D3DXVECTOR3(1e30f, 1e30f, 0)), nullptr);
        EXPECT_EQ(grid.Net().GetRandomNodeInRing(0, 10, D3DXVECTOR3(-1e30f, -1e30f, 0)), nullptr);
        // A window wider than the int range is clamped to the lattice.
        EXPECT_EQ(grid.Net().GetRandomNodeInRing(3e9f, 1e30f, D3DXVECTOR3(1, 1, 0)), nullptr);
    }
    // Rows 1e-6 apart: y = +-5000 lies 5e9 rows away, beyond the int range,
    // while the distances stay exact enough for the full scan to tell the
    // nodes apart by x.
    TextGrid grid({"#.#",
                   "...",
                   "..#"},
                  1.0f, 1e-6f);
    EXPECT_EQ(grid.Net().GetNearestNode(D3DXVECTOR3(2, 5000, 0)), grid.At(0, 2));
    EXPECT_EQ(grid.Net().GetNearestNode(D3DXVECTOR3(0, -5000, 0)), grid.At(0, 0));
    EXPECT_FALSE(grid.Net().IsOnSurface(D3DXVECTOR3(0, 5000, 0)));
    // The start node falls back to the full scan too.
    EXPECT_EQ(grid.Net().GetStartNode(D3DXVECTOR3(2, 5000, 0), grid.At(0, 0)), grid.At(0, 2));
}

// --- Random picks -------------------------------------------------------------------------------

TEST(RegularNetTest, RandomNodeIsRandModuloTheCount)
{
    TextGrid grid({"#.#.#",
                   ".#.#.",
                   "#####"});
    const std::vector<TNode*>& list = grid.Net().GetNodeList();
    // Row order, then column order.
    EXPECT_EQ(list, NodesAt(grid, {{0, 0}, {0, 2}, {0, 4}, {1, 1}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}));
    for (unsigned seed : {1u, 7u, 12345u})
    {
        srand(seed);
        const int r = rand();
        srand(seed);
        EXPECT_EQ(grid.Net().GetRandomNode(), list[static_cast<size_t>(r) % list.size()]) << "seed " << seed;
    }
    // The list is filled once: it stays the same list.
    EXPECT_EQ(&grid.Net().GetNodeList(), &list);
    EXPECT_EQ(grid.Net().GetNodeList().size(), 10u);
}

TEST(RegularNetTest, RingPick)
{
    TextGrid grid({"#####",
                   "#####",
                   "#####",
                   "#####",
                   "#####"});
    const D3DXVECTOR3 centre(2.2f, 2.7f, 0); // slot (2,2)
    EXPECT_EQ(grid.Net().GetRandomNodeInRing(2.0f, 1.0f, centre), nullptr);
    for (unsigned seed : {1u, 2u, 3u})
    {
        srand(seed);
        EXPECT_EQ(grid.Net().GetRandomNodeInRing(0, 10.0f, centre), grid.At(2, 2)) << "seed " << seed;
    }
    // The eight neighbours, column by column, each column's rows ascending.
    const std::vector<TNode*> candidates =
        NodesAt(grid, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}});
    for (unsigned seed : {1u, 5u, 99u})
    {
        srand(seed);
        const int r = rand();
        srand(seed);
        EXPECT_EQ(grid.Net().GetRandomNodeInRing(1.0f, 1.5f, centre), candidates[static_cast<size_t>(r) % 8])
            << "seed " << seed;
    }
    // The window is sized by the inner radius: at r1 = 1 nodes two slots away
    // are out of it whatever the outer radius.
    for (unsigned seed = 0; seed < 20; ++seed)
    {
        srand(seed);
        TNode* node = grid.Net().GetRandomNodeInRing(1.0f, 5.0f, centre);
        ASSERT_NE(node, nullptr);
        EXPECT_LE(std::abs(grid.Row(node) - 2), 1);
        EXPECT_LE(std::abs(grid.Column(node) - 2), 1);
    }
}

// --- Collections --------------------------------------------------------------------------------

TEST(RegularNetTest, Collections)
{
    TextGrid grid({"###",
                   "###",
                   "###"});
    RegularNet& net = grid.Net();
    EXPECT_EQ(net.FindCollection("Market"), nullptr);
    net.AddNodesToCollection(1.0f, "Market", D3DXVECTOR3(0, 0, 0));
    NodeCollection* market = net.FindCollection("Market");
    ASSERT_NE(market, nullptr);
    const std::vector<TNode*> area = NodesAt(grid, {{0, 0}, {0, 1}, {1, 0}});
    EXPECT_EQ(market->GetNodes(), area);
    // The same area again lists its nodes twice.
    net.AddNodesToCollection(1.0f, "Market", D3DXVECTOR3(0, 0, 0));
    std::vector<TNode*> twice = area;
    twice.insert(twice.end(), area.begin(), area.end());
    EXPECT_EQ(market->GetNodes(), twice);
    EXPECT_EQ(net.GetCollections().size(), 1u);

    NodeCollection* second = net.CreateCollection("Market");
    EXPECT_NE(second, market);
    EXPECT_EQ(net.FindCollection("Market"), market);
    EXPECT_EQ(net.FindCollection("market"), nullptr);
    EXPECT_TRUE(second->GetNodes().empty());
}

// --- Lattices without rows ----------------------------------------------------------------------

TEST(RegularNetTest, CellCountBelowOneLeavesNoLattice)
{
    for (int columns : {1, 0, -5})
    {
        RegularNet net;
        net.Init(0, 0, 4, 4, columns, 5);
        net.AddNode(0, 0, 1);
        net.LinkNodes();
        EXPECT_EQ(net.GetRowCount(), 0);
        EXPECT_EQ(net.GetNode(0, 0), nullptr);
        EXPECT_EQ(net.GetRandomNode(), nullptr);
        const D3DXVECTOR3 p(0.5f, 0.5f, 0);
        EXPECT_EQ(net.GetNearestNode(p), nullptr);
        EXPECT_FALSE(net.IsOnSurface(p));
        EXPECT_EQ(net.GetRandomNodeInRing(0, 10, p), nullptr);
        std::vector<TNode*> path;
        EXPECT_FALSE(net.FindPathFromPosition(p, net.GetNode(0, 0), path, true));
    }
}

TEST(RegularNetTest, LatticeTooLargeToAllocateIsLoggedAndLeftWithoutRows)
{
    RegularNet net;
    LogCapture log;
    net.Init(0, 0, 1e6f, 1e6f, 100001, 100001);
    EXPECT_EQ(net.GetRowCount(), 0);
    EXPECT_EQ(log.Count("Error at function RegularNet::Init"), 1u) << log.Text();
    net.AddNode(5, 5, 0);
    EXPECT_EQ(net.GetNode(5, 5), nullptr);
    EXPECT_EQ(net.GetNearestNode(D3DXVECTOR3(50, 50, 0)), nullptr);
}

TEST(RegularNetTest, InitAgainForgetsTheOldNodes)
{
    TextGrid grid({"##", "##"});
    RegularNet& net = grid.Net();
    net.AddNodesToCollection(10.0f, "All", D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(net.FindCollection("All")->GetNodes().size(), 4u);
    net.Init(0, 0, 2, 2, 3, 3);
    EXPECT_EQ(net.GetNode(0, 0), nullptr);
    EXPECT_TRUE(net.FindCollection("All")->GetNodes().empty());
    net.AddNode(2, 2, 7);
    net.LinkNodes();
    ASSERT_EQ(net.GetRandomNode(), net.GetNode(2, 2));
    EXPECT_EQ(net.GetNode(2, 2)->x, 2.0f);
    EXPECT_EQ(net.GetNode(2, 2)->z, 7.0f);
}
