// Unit paths: the five kinds, building from script points, grid routes
// (over surfaces drawn as text and loaded from surface files), lines, arcs
// and joining curves; position queries per kind with looping; the
// nearest-position search; and the debug drawing read back from the
// overlay's queued lines.
#include "Engine/Units/Path.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Units/UnitSurface.h"
#include "SurfaceFileWriter/SurfaceFileWriter.h"
#include "Units/VectorPrinter.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
typedef std::vector<D3DXVECTOR3> Points;

// A marker put into output positions before a query: if it is still there afterwards, nothing was
// written. No expected position in these tests equals it.
const D3DXVECTOR3 kUnset(-77, -77, -77);
// Direct3D colour order, alpha in the top byte and then red, green and blue, to compare directly
// with the vertex colours.
const DWORD kBlue = 0xFF0000FF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
// Differs from the heights of 0, 0.25, 7 and 9 that the tests pass in, so a height taken from a
// node can be told from one that was merely kept.
const float kNodeHeight = 1.5f;

// The tolerance applies to each axis by itself, not to the distance between the two points.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

bool IsFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

D3DXVECTOR3 NodePosition(const RegularNet::TNode* node)
{
    return D3DXVECTOR3(node->x, node->y, node->z);
}

D3DXVECTOR3 PointOf(const CPath::TPathPoint& p)
{
    return D3DXVECTOR3(p.x, p.y, p.z);
}

struct Line
{
    D3DXVECTOR3 from, to;
    DWORD color;
};

// The overlay's queued lines since the last BeginFrame.
std::vector<Line> QueuedLines()
{
    // The overlay keeps a flat list in which each pair of vertices is one line. The colour is read
    // from the first vertex of the pair.
    const std::vector<SimpleMesh::TVertex>& v = CDebugInfo::Instance()->GetLines().m_Vertices;
    std::vector<Line> lines;
    // Testing i + 1 against the size copes with an empty list, where size() - 1 would wrap round,
    // and leaves out an unpaired last vertex.
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        lines.push_back({D3DXVECTOR3(v[i].x, v[i].y, v[i].z), D3DXVECTOR3(v[i + 1].x, v[i + 1].y, v[i + 1].z),
                         v[i].color});
    return lines;
}
} // namespace

// Surfaces drawn as text are written as surface files into a scratch folder
// that a disk storage puts before the program's resources.
class PathTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Folder = new std::string(TestPaths::Scratch("Path"));
        s_Disk = new Storage::CDiskStorage;
        s_Disk->SetRoot(*s_Folder);
        Storage::GetMainStorage()->AddStorage(s_Disk, true);
    }
    static void TearDownTestSuite()
    {
        // Unregistered before it is deleted, so the main storage is not left holding a dead
        // pointer.
        Storage::GetMainStorage()->RemoveStorage(s_Disk);
        delete s_Disk;
        delete s_Folder;
    }
    // The overlay is one object shared by the whole program, so lines queued by an earlier test
    // are dropped before each test counts its own.
    void SetUp() override { CDebugInfo::Instance()->BeginFrame(); }

    // First line = row 0 (y = 0), first character = column 0 (x = 0); "#" is
    // a node at kNodeHeight, "." an empty slot.
    static void LoadTextSurface(CUnitSurface& surface, const std::vector<std::string>& lines, float cellX = 1,
                                float cellY = 1)
    {
        // Nodes sit on the corners of cells, so there is one cell fewer than characters:
        // "#########" has nine nodes and eight cells. The loops below therefore run up to and
        // including the cell count. Every line must be at least as long as the first, which sets
        // the width.
        const int32_t cellsX = static_cast<int32_t>(lines[0].size()) - 1;
        const int32_t cellsY = static_cast<int32_t>(lines.size()) - 1;
        SurfaceFile::THeader header;
        // The hash is left at its starting value, with no geometry added to it; the surface is
        // likewise loaded with a null second argument.
        const GeometryHash start = GeometryHash::Start();
        for (int i = 0; i < 3; ++i)
            header.hash[i] = start.words[i];
        header.cellCountX = cellsX;
        header.cellCountY = cellsY;
        header.cellSizeX = cellX;
        header.cellSizeY = cellY;
        header.extentX = cellX * static_cast<float>(cellsX);
        header.extentY = cellY * static_cast<float>(cellsY);
        std::vector<SurfaceFile::TRecord> records;
        for (int32_t row = 0; row <= cellsY; ++row)
        {
            for (int32_t column = 0; column <= cellsX; ++column)
            {
                // An empty slot is written by leaving its record out; nothing in the file marks
                // it.
                if (lines[row][column] == '#')
                    records.push_back({row, column, 0, 0, kNodeHeight});
            }
        }
        // Each call overwrites the same file, so it is loaded straight away. A failed ASSERT
        // leaves this helper, not the test that called it.
        ASSERT_TRUE(SurfaceFile::WriteFile(*s_Folder + "\\Surface.bin", SurfaceFile::Write(header, records)));
        ASSERT_TRUE(surface.Load("Surface.bin", nullptr));
    }

    // A corridor two nodes wide along x from 0 to 8.
    static void LoadCorridor(CUnitSurface& surface) { LoadTextSurface(surface, {"#########", "#########"}); }

    static std::string* s_Folder;
    static Storage::CDiskStorage* s_Disk;
};

std::string* PathTest::s_Folder = nullptr;
Storage::CDiskStorage* PathTest::s_Disk = nullptr;

// --- Building -----------------------------------------------------------------------------------

TEST_F(PathTest, CustomPathsChooseTheirKindByPointCount)
{
    const char* const kTooFew = "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n";
    const char* const kTooFewPolyline =
        "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n";
    // polylineOnly picks the builder. message is null where the build must log nothing.
    struct Case
    {
        const char* what;
        bool polylineOnly;
        Points points;
        bool built;
        int kind;
        const char* message;
    };
    // Fewer than two points fail, two or three make a polyline and four or more a smooth curve.
    // The last row passes the same four points as the smooth case through the other builder, which
    // stays with a polyline.
    const Case cases[] = {
        {"no point", false, {}, false, CPath::kNone, kTooFew},
        {"1 point", false, {{1, 2, 3}}, false, CPath::kNone, kTooFew},
        {"2 points", false, {{0, 0, 0}, {3, 4, 0}}, true, CPath::kPolyline, nullptr},
        {"3 points", false, {{0, 0, 0}, {3, 4, 0}, {3, 4, 2}}, true, CPath::kPolyline, nullptr},
        {"4 points", false, {{0, 0, 0}, {3, 4, 0}, {3, 4, 2}, {6, 0, 2}}, true, CPath::kSmooth, nullptr},
        {"1 point, polyline", true, {{1, 2, 3}}, false, CPath::kNone, kTooFewPolyline},
        {"4 points, polyline", true, {{0, 0, 0}, {3, 4, 0}, {3, 4, 2}, {6, 0, 2}}, true, CPath::kPolyline, nullptr},
    };
    for (const Case& c : cases)
    {
        // A looping polyline of an earlier build: every build replaces it and
        // clears the loop flag.
        CPath path;
        ASSERT_TRUE(path.BuildCustomPath({{9, 9, 9}, {8, 8, 8}}));
        path.m_Loop = true;
        LogCapture log;
        EXPECT_EQ(c.polylineOnly ? path.BuildCustomPathPolyline(c.points) : path.BuildCustomPath(c.points), c.built)
            << c.what;
        // For the failing rows this shows that the earlier polyline is gone too: a failed build
        // leaves an empty path, not the previous one.
        EXPECT_EQ(path.m_Kind, c.kind) << c.what;
        EXPECT_FALSE(path.m_Loop) << c.what;
        EXPECT_EQ(log.Messages(), c.message ? c.message : "") << c.what;
        if (c.kind == CPath::kPolyline)
        {
            // Cumulative 3D distances.
            ASSERT_EQ(path.GetPolyline().size(), c.points.size()) << c.what;
            // (0,0,0) to (3,4,0) is 5, the climb to (3,4,2) adds 2, and (6,0,2) is another 5 away,
            // which gives 12. The second step would count as 0 if height were ignored. Shorter
            // cases use the front of the list.
            const float expected[] = {0, 5, 7, 12};
            for (size_t i = 0; i < c.points.size(); ++i)
            {
                EXPECT_EQ(PointOf(path.GetPolyline()[i]), c.points[i]) << c.what << " " << i;
                EXPECT_FLOAT_EQ(path.GetPolyline()[i].distance, expected[i]) << c.what << " " << i;
            }
            // The storage of the other kind must be empty, so no points of a different shape stay
            // behind.
            EXPECT_TRUE(path.GetSmoothPath().GetPoints().empty()) << c.what;
        }
        else if (c.kind == CPath::kSmooth)
        {
            EXPECT_EQ(path.GetSmoothPath().GetPoints(), c.points) << c.what;
            EXPECT_TRUE(path.GetPolyline().empty()) << c.what;
        }
        else
        {
            EXPECT_TRUE(path.GetPolyline().empty()) << c.what;
            EXPECT_EQ(path.GetLength(), 0.0f) << c.what;
        }
    }
}

TEST_F(PathTest, GridRoutesBecomePolylinesUpToFiveNodes)
{
    CUnitSurface surface;
    LoadCorridor(surface);
    const D3DXVECTOR3 from(0.5f, 0.5f, 0.25f);
    struct Case
    {
        const char* what;
        D3DXVECTOR3 to;
        size_t nodes;
        int kind;
        bool endPointAdded;
    };
    // The goal is the node at the rounded position, so 5.3 and 5 both lead to column 5. The extra
    // end point appears when the destination is not exactly on that node. The z of 7 matches no
    // node and must not turn up in the result.
    const Case cases[] = {
        {"5 nodes, end beside the goal", {5.3f, 0.2f, 7}, 5, CPath::kPolyline, true},
        {"5 nodes, end on the goal", {5, 0, 7}, 5, CPath::kPolyline, false},
        {"6 nodes", {6.3f, 0.2f, 7}, 6, CPath::kSmooth, true},
    };
    for (const Case& c : cases)
    {
        CPath path;
        path.m_pSurface = &surface;
        // Without thinning the route keeps all its nodes, which the node counts in the table
        // depend on.
        path.m_Smooth = false;
        path.m_Loop = true;
        ASSERT_TRUE(path.BuildPath(from, c.to)) << c.what;
        EXPECT_FALSE(path.m_Loop) << c.what;
        EXPECT_EQ(path.m_Kind, c.kind) << c.what;
        const std::vector<RegularNet::TNode*>& nodes = path.GetNodePath();
        ASSERT_EQ(nodes.size(), c.nodes) << c.what;
        EXPECT_EQ(nodes.back(), surface.GetNodeAtPosition(c.to.x, c.to.y)) << c.what;
        // The end point takes the goal node's height.
        const D3DXVECTOR3 end(c.to.x, c.to.y, kNodeHeight);

        // The path begins at the exact start position with its own height of 0.25; it is not moved
        // onto a node.
        Points expected = {from};
        if (c.kind == CPath::kPolyline)
        {
            for (const RegularNet::TNode* node : nodes)
                expected.push_back(NodePosition(node));
            // With the end point this makes seven points: the start, five nodes and the end. When
            // the destination is on the goal node it is left out, since it would only repeat that
            // node as a segment of no length.
            if (c.endPointAdded)
                expected.push_back(end);
            ASSERT_EQ(path.GetPolyline().size(), expected.size()) << c.what;
            float distance = 0;
            for (size_t i = 0; i < expected.size(); ++i)
            {
                const CPath::TPathPoint& p = path.GetPolyline()[i];
                EXPECT_EQ(PointOf(p), expected[i]) << c.what << " " << i;
                if (i > 0)
                {
                    // The sum is in three dimensions, so the first step also counts the climb from
                    // 0.25 to the node height.
                    const D3DXVECTOR3 step = expected[i] - expected[i - 1];
                    distance += D3DXVec3Length(&step);
                }
                EXPECT_FLOAT_EQ(p.distance, distance) << c.what << " " << i;
            }
        }
        else
        {
            // The start stands in for the first node, the end point for the goal.
            for (size_t i = 1; i + 1 < nodes.size(); ++i)
                expected.push_back(NodePosition(nodes[i]));
            // Six nodes give six points: the start, the four inner nodes and the end. Neither the
            // first node nor the goal is a point of the curve itself.
            expected.push_back(end);
            EXPECT_EQ(path.GetSmoothPath().GetPoints(), expected) << c.what;
            // The route covers 5.8 along x alone, from 0.5 to 6.3, so a length of 5 or less would
            // mean that part of the curve is missing.
            EXPECT_GT(path.GetLength(), 5.0f) << c.what;
        }
    }
}

TEST_F(PathTest, GridRoutesAreThinnedByTheSmoothFlag)
{
    CUnitSurface surface;
    LoadCorridor(surface);
    const D3DXVECTOR3 from(0.5f, 0.5f, 0);
    RegularNet::TNode* goal = surface.GetNodeAtPosition(8, 0);
    std::vector<RegularNet::TNode*> thinned, full;
    // The net is asked directly with both settings, which gives the two routes that the path's own
    // results are compared with.
    ASSERT_TRUE(surface.GetNet().FindPathFromPosition(from, goal, thinned, true));
    ASSERT_TRUE(surface.GetNet().FindPathFromPosition(from, goal, full, false));
    // If both routes were equally long, the comparisons below could not tell whether the flag was
    // passed on.
    ASSERT_LT(thinned.size(), full.size());

    CPath path;
    path.m_pSurface = &surface;
    // m_Smooth has not been touched yet, so this also fixes its default: a new path thins its
    // routes.
    ASSERT_TRUE(path.BuildPathToNode(from, goal));
    EXPECT_EQ(path.GetNodePath(), thinned);
    path.m_Smooth = false;
    ASSERT_TRUE(path.BuildPathToNode(from, goal));
    EXPECT_EQ(path.GetNodePath(), full);
}

TEST_F(PathTest, GridRouteFailures)
{
    CUnitSurface corridor, uninitialised;
    LoadCorridor(corridor);
    struct Case
    {
        const char* what;
        CUnitSurface* surface;
        D3DXVECTOR3 to;
    };
    // Each row breaks one condition of BuildPath. The corridor ends at x = 8 and y = 1, so (50,
    // 50) has no node, while (3, 0) would be a valid goal if the surface were usable.
    const Case cases[] = {
        {"destination off the grid", &corridor, {50, 50, 0}},
        {"surface not initialised", &uninitialised, {3, 0, 0}},
        {"no surface", nullptr, {3, 0, 0}},
    };
    for (const Case& c : cases)
    {
        CPath path;
        path.m_pSurface = c.surface;
        LogCapture log;
        EXPECT_FALSE(path.BuildPath(D3DXVECTOR3(0.5f, 0.5f, 0), c.to)) << c.what;
        EXPECT_EQ(path.m_Kind, CPath::kNone) << c.what;
        // Unlike a custom path with too few points, a route that cannot be built is reported
        // through the return value and leaves the log empty.
        EXPECT_EQ(log.Text(), "") << c.what;
    }

    CPath path;
    path.m_pSurface = &uninitialised;
    // A real node from the loaded corridor, so the state of the path's own surface is what makes
    // the next call fail. The call after it reverses this: a good surface with a null goal.
    RegularNet::TNode* goal = corridor.GetNodeAtPosition(3, 0);
    EXPECT_FALSE(path.BuildPathToNode(D3DXVECTOR3(0.5f, 0.5f, 0), goal));
    path.m_pSurface = &corridor;
    EXPECT_FALSE(path.BuildPathToNode(D3DXVECTOR3(0.5f, 0.5f, 0), nullptr));
    EXPECT_EQ(path.m_Kind, CPath::kNone);
}

TEST_F(PathTest, ArcPathBlendsItsRadiusRoundTheCentre)
{
    const D3DXVECTOR3 centre(1, 1, 0);
    struct Case
    {
        const char* what;
        D3DXVECTOR3 to;
        float turn; // degrees per step, signed
    };
    // The start (11, 1) is 10 from the centre at angle 0. Both ends are 20 from it, at plus and
    // minus 90 degrees, so ten steps turn 9 degrees each and the sign shows which way round was
    // taken.
    const Case cases[] = {
        {"counter-clockwise", {1, 21, 0}, 9},
        {"clockwise", {1, -19, 0}, -9},
    };
    for (const Case& c : cases)
    {
        CPath path;
        path.m_Loop = true;
        const D3DXVECTOR3 from(11, 1, 0);
        ASSERT_TRUE(path.BuildArcPath(from, centre, c.to)) << c.what;
        EXPECT_EQ(path.m_Kind, CPath::kSmooth) << c.what;
        EXPECT_FALSE(path.m_Loop) << c.what;
        const Points& points = path.GetSmoothPath().GetPoints();
        // Ten steps need eleven points. The first and last are the given ends, compared exactly
        // below; the nine between are computed and need a tolerance.
        ASSERT_EQ(points.size(), 11u) << c.what;
        EXPECT_EQ(points.front(), from) << c.what;
        EXPECT_EQ(points.back(), c.to) << c.what;
        for (int i = 1; i <= 9; ++i)
        {
            // rA = 10, rB = 20.
            const float radius = (1 - i / 10.0f) * 10 + (i / 10.0f) * 20;
            const float angle = c.turn * static_cast<float>(i) * D3DX_PI / 180;
            ExpectNear(points[i], centre + D3DXVECTOR3(std::cos(angle), std::sin(angle), 0) * radius, 1e-4f,
                       std::string(c.what) + " " + std::to_string(i));
        }
        // Checks the first step by length alone, 9 + 2 = 11, apart from its angle.
        const D3DXVECTOR3 first = points[1] - centre;
        EXPECT_NEAR(D3DXVec3Length(&first), 0.9f * 10 + 0.1f * 20, 1e-5f) << c.what;
    }
}

TEST_F(PathTest, LineKeepsItsDirectionWhenItsEndsAreEqual)
{
    CPath path;
    ASSERT_TRUE(path.BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 3, 4)));
    // The offset (0, 3, 4) has length 5, so the unit direction is (0, 0.6, 0.8).
    EXPECT_EQ(path.GetDirection(), D3DXVECTOR3(0, 0.6f, 0.8f));
    path.m_Loop = true;
    // Equal ends leave nothing to normalise, so the direction of the previous line is kept instead
    // of a division by zero.
    ASSERT_TRUE(path.BuildLine(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(2, 2, 2)));
    EXPECT_FALSE(path.m_Loop);
    EXPECT_EQ(path.m_Kind, CPath::kLine);
    EXPECT_EQ(path.GetDirection(), D3DXVECTOR3(0, 0.6f, 0.8f));
    EXPECT_EQ(path.GetLength(), 0.0f);

    float d = 0;
    D3DXVECTOR3 p = kUnset;
    // A line counts as ended once the distance reaches its length, here 0 at distance 0. The
    // answer is false, yet the end position is still written.
    EXPECT_FALSE(path.GetPosition(&d, &p));
    EXPECT_EQ(p, D3DXVECTOR3(2, 2, 2));
    EXPECT_EQ(path.GetCurrentPosition(), D3DXVECTOR3(2, 2, 2));
}

// --- Position queries ---------------------------------------------------------------------------

TEST_F(PathTest, PolylinePositions)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 20, 0}}));
    struct Case
    {
        float distance;
        bool found;
        D3DXVECTOR3 position; // kUnset: neither the out-parameter nor the path's position changes
        D3DXVECTOR3 direction;
    };
    // The points lie at distances 0, 10 and 30. A distance of 25 is 15 into the second segment.
    // False has two forms: beyond the end the last point is written, while exactly at the end the
    // outputs are left alone.
    const Case cases[] = {
        {0, true, {0, 0, 0}, {1, 0, 0}},
        {5, true, {5, 0, 0}, {1, 0, 0}},
        // A point's own distance belongs to the segment after it.
        {10, true, {10, 0, 0}, {0, 1, 0}},
        {25, true, {10, 15, 0}, {0, 1, 0}},
        {35, false, {10, 20, 0}, {0, 1, 0}},
        // Exactly at the end: no point lies beyond, nothing is written.
        {30, false, kUnset, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        // Start each query from a position and direction of the first segment.
        float start = 2;
        D3DXVECTOR3 p;
        // Puts the path at (2, 0, 0) facing along x, so the direction expected in a row cannot
        // simply be left over from the previous one.
        ASSERT_TRUE(path.GetPosition(&start, &p));
        // A query at 30 changes nothing, so the direction expected for it comes from this extra
        // query at 12, which is on the second segment.
        if (c.distance == 30)
        {
            // The end of the first segment's direction must survive too.
            float onSecond = 12;
            ASSERT_TRUE(path.GetPosition(&onSecond, &p));
        }
        const D3DXVECTOR3 before = path.GetCurrentPosition();

        float d = c.distance;
        p = kUnset;
        EXPECT_EQ(path.GetPosition(&d, &p), c.found) << c.distance;
        // The distance is passed by pointer because looping may rewrite it; without looping it
        // must come back as it was.
        EXPECT_EQ(d, c.distance);
        EXPECT_EQ(p, c.position) << c.distance;
        // For the row at 30 this is still (10, 2, 0), from the query at 12.
        EXPECT_EQ(path.GetCurrentPosition(), c.position == kUnset ? before : c.position) << c.distance;
        EXPECT_EQ(path.GetDirection(), c.direction) << c.distance;
    }
}

TEST_F(PathTest, LoopingWrapsDistancesBeyondTheEnd)
{
    struct Case
    {
        const char* what;
        Points points;
        float distance;
        float written;
        bool found;
        D3DXVECTOR3 position;
    };
    // 250 on a path of length 100 leaves 50, which is written back to the caller's distance. 100
    // is not beyond the end, so it is not wrapped to 0 and gets a polyline's usual answer there.
    const Case cases[] = {
        {"beyond the end", {{0, 0, 0}, {100, 0, 0}}, 250, 50, true, {50, 0, 0}},
        {"exactly at the end", {{0, 0, 0}, {100, 0, 0}}, 100, 100, false, kUnset},
        // A path of no length is not wrapped: the remainder would be NaN.
        {"length 0", {{3, 3, 3}, {3, 3, 3}}, 5, 5, false, {3, 3, 3}},
    };
    for (const Case& c : cases)
    {
        CPath path;
        ASSERT_TRUE(path.BuildCustomPath(c.points)) << c.what;
        path.m_Loop = true;
        float d = c.distance;
        D3DXVECTOR3 p = kUnset;
        EXPECT_EQ(path.GetPosition(&d, &p), c.found) << c.what;
        EXPECT_EQ(d, c.written) << c.what;
        EXPECT_EQ(p, c.position) << c.what;
        // Two equal points give a segment with no direction of its own, so dividing by its length
        // would put NaN into the result.
        EXPECT_TRUE(IsFinite(path.GetDirection())) << c.what;
    }

    // Not looping: nothing wraps.
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {100, 0, 0}}));
    float d = 250;
    D3DXVECTOR3 p;
    // The same distance as in the first looping case, now treated as beyond the end: false, with
    // the last point written.
    EXPECT_FALSE(path.GetPosition(&d, &p));
    EXPECT_EQ(d, 250.0f);
    EXPECT_EQ(p, D3DXVECTOR3(100, 0, 0));
}

TEST_F(PathTest, SmoothPathEndsAtItsLastSample)
{
    CPath path;
    const Points points = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 2}, {0, 20, 2}};
    ASSERT_TRUE(path.BuildCustomPath(points));
    const float length = path.GetLength();
    // A rough lower bound: without a real length, half of it would not be a useful place to query.
    ASSERT_GT(length, 20.0f);

    float d = length / 2;
    D3DXVECTOR3 p = kUnset;
    ASSERT_TRUE(path.GetPosition(&d, &p));
    // The position goes both to the caller and into the path, and the direction is taken over from
    // the inner curve. The two checks show that they come from the same query.
    EXPECT_EQ(p, path.GetCurrentPosition());
    EXPECT_EQ(path.GetDirection(), path.GetSmoothPath().GetDirection());

    D3DXVECTOR3 end;
    float atEnd = length;
    // A smooth path still answers true exactly at its length, where a polyline answers false. The
    // point is kept as the reference for the query beyond the end.
    ASSERT_TRUE(path.GetPosition(&atEnd, &end));

    // Beyond the end: the end's position and direction, and the path has ended.
    d = length + 5;
    p = kUnset;
    EXPECT_FALSE(path.GetPosition(&d, &p));
    EXPECT_EQ(d, length + 5);
    EXPECT_EQ(p, end);
    // The last control point is (0, 20, 2). The tolerance allows for rounding when the curve is
    // evaluated.
    EXPECT_NEAR(p.x, 0, 1e-5f);
    EXPECT_NEAR(p.y, 20, 1e-5f);

    // Before the start nothing is found, and nothing written.
    d = -1;
    p = kUnset;
    EXPECT_FALSE(path.GetPosition(&d, &p));
    EXPECT_EQ(p, kUnset);
}

TEST_F(PathTest, LinePositionsAndTheSurfaceHeight)
{
    CUnitSurface surface;
    LoadCorridor(surface);
    struct Case
    {
        const char* what;
        bool snap;
        float distance;
        bool found;
        D3DXVECTOR3 position;
    };
    // The line runs from x = 0.5 to 3.5 at height 9, so distance 1 is x = 1.5 and distance 4 stops
    // at 3.5. Reaching the end answers false but still writes the end point, and snapping replaces
    // the height there as well.
    const Case cases[] = {
        {"on the line", false, 1, true, {1.5f, 0.5f, 9}},
        {"on the line, snapped", true, 1, true, {1.5f, 0.5f, kNodeHeight}},
        {"at the end", false, 3, false, {3.5f, 0.5f, 9}},
        {"beyond the end, snapped", true, 4, false, {3.5f, 0.5f, kNodeHeight}},
    };
    for (const Case& c : cases)
    {
        CPath path;
        path.m_pSurface = &surface;
        path.m_SnapToSurface = c.snap;
        ASSERT_TRUE(path.BuildLine(D3DXVECTOR3(0.5f, 0.5f, 9), D3DXVECTOR3(3.5f, 0.5f, 9)));
        EXPECT_EQ(path.GetLength(), 3.0f);
        float d = c.distance;
        D3DXVECTOR3 p = kUnset;
        EXPECT_EQ(path.GetPosition(&d, &p), c.found) << c.what;
        ExpectNear(p, c.position, 1e-5f, c.what);
        EXPECT_EQ(path.GetDirection(), D3DXVECTOR3(1, 0, 0)) << c.what;
    }
    // Off the surface the line keeps its own height.
    CPath path;
    path.m_pSurface = &surface;
    // Both ends are far outside the corridor, so there is no node whose height could replace the
    // 9.
    ASSERT_TRUE(path.BuildLine(D3DXVECTOR3(40, 40, 9), D3DXVECTOR3(50, 40, 9)));
    float d = 1;
    D3DXVECTOR3 p;
    EXPECT_TRUE(path.GetPosition(&d, &p));
    EXPECT_EQ(p, D3DXVECTOR3(41, 40, 9));
}

TEST_F(PathTest, ArcFieldsWrittenDirectly)
{
    CUnitSurface corridor;
    LoadCorridor(corridor);
    const float pi = D3DX_PI;
    struct Case
    {
        const char* what;
        CUnitSurface* surface;
        D3DXVECTOR3 centre;
        float radius, startAngle, sweep;
        int sense;
        float distance;
        bool found;
        D3DXVECTOR3 position; // kUnset: nothing written
        D3DXVECTOR3 direction;
    };
    // The angle travelled is distance / radius; sense 1 subtracts it from the start angle and
    // sense 2 adds it. In the first row pi / 2 - pi / 2 = 0, which is 2 to the right of the centre
    // at (3, 2). In the second, pi / 2 + pi / 2 = pi gives (-1, 2). The height is the caller's 7,
    // not the centre's 5.
    const Case cases[] = {
        // From the top of the circle, a quarter turn each way: both walk down there.
        {"sense 1 falls", nullptr, {1, 2, 5}, 2, pi / 2, pi, 1, pi, true, {3, 2, 7}, {0, -1, 0}},
        {"sense 2 grows", nullptr, {1, 2, 5}, 2, pi / 2, pi, 2, pi, true, {-1, 2, 7}, {0, -1, 0}},
        {"sense 2 at the start", nullptr, {1, 2, 5}, 2, 0, pi, 2, 0, true, {3, 2, 7}, {0, 1, 0}},
        {"sweep equal to the angle travelled", nullptr, {1, 2, 5}, 2, 0, 1, 1, 2, false, kUnset, {0, 0, 0}},
        {"radius 0 at distance 0", nullptr, {1, 2, 5}, 0, 0, 1, 1, 0, false, kUnset, {0, 0, 0}},
        {"snapped onto the surface", &corridor, {3, 0.5f, 0}, 1, 0, pi, 2, 0, true, {4, 0.5f, kNodeHeight}, {0, 1, 0}},
        {"off the surface", &corridor, {100, 100, 0}, 2, 0, pi, 2, 1, false, kUnset, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        CPath path;
        path.m_pSurface = c.surface;
        path.m_SnapToSurface = c.surface != nullptr;
        // The arc fields are set by hand, since BuildArcPath produces a smooth path and not this
        // kind.
        path.m_Kind = CPath::kArc;
        path.m_ArcCentre = c.centre;
        path.m_ArcRadius = c.radius;
        path.m_ArcStartAngle = c.startAngle;
        path.m_ArcSweep = c.sweep;
        path.m_ArcSense = c.sense;
        // Arc length is the sweep in radians times the radius, so a radius of 0 also gives length
        // 0.
        EXPECT_EQ(path.GetLength(), c.sweep * c.radius) << c.what;

        float d = c.distance;
        // The caller's position gives the height; off the surface it is far from every node.
        D3DXVECTOR3 p = c.surface ? D3DXVECTOR3(c.centre.x, c.centre.y, 7) : D3DXVECTOR3(-5, -5, 7);
        // Kept to prove that a failed query leaves the caller's position alone, its height
        // included. The angle travelled must stay below the sweep: 2 / 2 = 1 against a sweep of 1
        // already fails.
        const D3DXVECTOR3 passed = p;
        EXPECT_EQ(path.GetPosition(&d, &p), c.found) << c.what;
        if (c.position == kUnset)
        {
            EXPECT_EQ(p, passed) << c.what;
            // A new path starts at the origin and a failed query must leave it there, with its
            // direction still zero.
            EXPECT_EQ(path.GetCurrentPosition(), D3DXVECTOR3(0, 0, 0)) << c.what;
        }
        else
        {
            ExpectNear(p, c.position, 1e-5f, c.what);
            EXPECT_EQ(path.GetCurrentPosition(), p) << c.what;
        }
        ExpectNear(path.GetDirection(), c.direction, 1e-5f, c.what);
        // Radius 0 at distance 0 would be 0 / 0, so this row must be rejected before the angle is
        // used.
        EXPECT_TRUE(IsFinite(p)) << c.what;
    }
}

// --- Nearest position and joining curves --------------------------------------------------------

TEST_F(PathTest, NearestPositionOfThirtyOneSamples)
{
    // The last sample lies on the end, where a polyline answers false.
    CPath polyline;
    ASSERT_TRUE(polyline.BuildCustomPath({{0, 0, 0}, {300, 0, 0}}));
    D3DXVECTOR3 p = kUnset;
    float d = -1;
    // The length of 300 gives samples 10 apart, the last at 300. That one failing query makes the
    // whole search fail, although sample 9 or 10 is close to the target, and both outputs stay as
    // they were.
    EXPECT_FALSE(polyline.FindNearestPosition(&p, &d, D3DXVECTOR3(95, 10, 0)));
    EXPECT_EQ(p, kUnset);
    EXPECT_EQ(d, -1.0f);

    // A smooth path answers at its end: the nearest of the samples at steps of length / 30.
    CPath smooth;
    ASSERT_TRUE(smooth.BuildCustomPath({{0, 10, 0}, {10, 10, 0}, {20, 10, 0}, {30, 10, 0}}));
    // The points are in a straight line about 30 long, so a step is about 1. A target at x = 5.2
    // is then closest to sample 5.
    const float step = smooth.GetLength() / 30;
    ASSERT_TRUE(smooth.FindNearestPosition(&p, &d, D3DXVECTOR3(5.2f, 0, 0)));
    float expectedDistance = 5 * step;
    D3DXVECTOR3 expected;
    // The expected point comes from the path's own query at the same distance, so the results can
    // be compared exactly.
    ASSERT_TRUE(smooth.GetPosition(&expectedDistance, &expected));
    EXPECT_EQ(d, 5 * step);
    EXPECT_EQ(p, expected);

    // A tie keeps the first.
    ASSERT_TRUE(smooth.FindNearestPosition(&p, &d, D3DXVECTOR3(15, 10, 1e6f)));
    EXPECT_EQ(d, 0.0f);
}

TEST_F(PathTest, IntermediatePathJoinsTheNewPath)
{
    CPath newPath;
    ASSERT_TRUE(newPath.BuildCustomPath({{0, 10, 0}, {10, 10, 0}, {20, 10, 0}, {30, 10, 0}}));
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{5, -10, 0}, {5, 10, 0}}));

    float joined = -1;
    // The start is found at distance 10 of the old path, (5, 0, 0), facing along y. The join point
    // is 6 further along the new path than its nearest sample.
    ASSERT_TRUE(path.BuildIntermediatePath(10, &newPath, &joined, 6));
    EXPECT_EQ(path.m_Kind, CPath::kSmooth);
    D3DXVECTOR3 nearest;
    float nearestDistance;
    ASSERT_TRUE(newPath.FindNearestPosition(&nearest, &nearestDistance, D3DXVECTOR3(5, 0, 0)));
    EXPECT_EQ(joined, nearestDistance + 6);
    float at = joined;
    D3DXVECTOR3 join;
    ASSERT_TRUE(newPath.GetPosition(&at, &join));
    // Read straight after the query, since GetDirection reports the direction of the last position
    // asked for.
    const D3DXVECTOR3 joinDirection = newPath.GetDirection();
    // The inner points lie a third of the join length, 6 / 3 = 2, from the ends: ahead along the
    // old direction and back along the new one. The curve thus leaves and arrives in the direction
    // of travel.
    const Points expected = {{5, 0, 0}, {5, 2, 0}, join - joinDirection * 2, join};
    const Points& points = path.GetSmoothPath().GetPoints();
    ASSERT_EQ(points.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        ExpectNear(points[i], expected[i], 1e-5f, std::to_string(i));

    // Join length 0: a straight line to the nearest point; the joined distance stays.
    joined = -1;
    // The first call turned this path into the joining curve itself, so the original polyline is
    // built again.
    ASSERT_TRUE(path.BuildCustomPath({{5, -10, 0}, {5, 10, 0}}));
    ASSERT_TRUE(path.BuildIntermediatePath(10, &newPath, &joined, 0));
    EXPECT_EQ(path.m_Kind, CPath::kLine);
    EXPECT_EQ(path.GetLineStart(), D3DXVECTOR3(5, 0, 0));
    EXPECT_EQ(path.GetLineEnd(), nearest);
    EXPECT_EQ(joined, -1.0f);
}

TEST_F(PathTest, IntermediatePathFailures)
{
    CPath smooth, none, polyline;
    ASSERT_TRUE(smooth.BuildCustomPath({{0, 10, 0}, {10, 10, 0}, {20, 10, 0}, {30, 10, 0}}));
    ASSERT_TRUE(polyline.BuildCustomPath({{5, -10, 0}, {5, 0, 0}}));
    struct Case
    {
        const char* what;
        CPath* here;
        float distance;
        CPath* newPath;
        float joinLength;
        const char* message;
        int kindAfter;
    };
    // The first three failures are found before the path is changed, so it keeps its kind. In the
    // last row the nearest sample is about 5 along and 5 + 40 is beyond the length of 30; by then
    // the path has been cleared, so it ends up as kNone.
    const Case cases[] = {
        {"no new path", &polyline, 5, nullptr, 2, "Error at function CPath::BuildIntermediatePath, new path is null.\n",
         CPath::kPolyline},
        {"nothing at the distance", &none, 0, &smooth, 2,
         "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n",
         CPath::kNone},
        {"no nearest position", &polyline, 5, &none, 2,
         "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n",
         CPath::kPolyline},
        {"join beyond the new path's end", &polyline, 5, &smooth, 40,
         "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n",
         CPath::kNone},
    };
    for (const Case& c : cases)
    {
        // Works on a copy, since a call may clear the path and other rows use the same source.
        CPath here = *c.here;
        float joined = -1;
        LogCapture log;
        EXPECT_FALSE(here.BuildIntermediatePath(c.distance, c.newPath, &joined, c.joinLength)) << c.what;
        EXPECT_EQ(log.Messages(), c.message) << c.what;
        EXPECT_EQ(here.m_Kind, c.kindAfter) << c.what;
        EXPECT_EQ(joined, -1.0f) << c.what;
    }
}

TEST_F(PathTest, CopyKeepsTheSmoothCurve)
{
    CPath source;
    ASSERT_TRUE(source.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 2}}));
    source.m_Loop = true;
    float d = 4;
    D3DXVECTOR3 expected;
    ASSERT_TRUE(source.GetPosition(&d, &expected));
    // The copy shares the curve's segment objects with the source, as the equal pointers below
    // show, instead of computing them again.
    CPath copy = source;
    EXPECT_TRUE(copy.m_Loop);
    EXPECT_EQ(copy.GetSmoothPath().GetSamples().GetSegments()[0].get(),
              source.GetSmoothPath().GetSamples().GetSegments()[0].get());
    // The shared segments have to outlive the source's hold on them, or the copy's next query
    // would read freed memory.
    source.Clear();
    // Set again because a query on a looping path may write a wrapped distance back.
    d = 4;
    D3DXVECTOR3 p;
    ASSERT_TRUE(copy.GetPosition(&d, &p));
    EXPECT_EQ(p, expected);
}

// --- Debug drawing ------------------------------------------------------------------------------

TEST_F(PathTest, DrawMarkerIsAPinOfSevenLines)
{
    CPath::DrawMarker(CDebugInfo::Instance(), D3DXVECTOR3(1, 2, 3), D3DXVECTOR4(0, 1, 0, 1), 8);
    const std::vector<Line> lines = QueuedLines();
    // With height 8 the top is at z = 3 + 8 = 11 and the arms reach 8 / 4 = 2 to each side. The
    // order is the stem, four slanted lines from the tip to the arm ends, then the two bars of the
    // cross on top.
    const Line expected[] = {
        {{1, 2, 3}, {1, 2, 11}, kGreen}, {{1, 2, 3}, {3, 2, 11}, kGreen}, {{1, 2, 3}, {-1, 2, 11}, kGreen},
        {{1, 2, 3}, {1, 4, 11}, kGreen}, {{1, 2, 3}, {1, 0, 11}, kGreen}, {{3, 2, 11}, {-1, 2, 11}, kGreen},
        {{1, 4, 11}, {1, 0, 11}, kGreen},
    };
    // ASSERT, because the loop below indexes seven entries.
    ASSERT_EQ(lines.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(lines[i].from, expected[i].from) << i;
        EXPECT_EQ(lines[i].to, expected[i].to) << i;
        EXPECT_EQ(lines[i].color, expected[i].color) << i;
    }
}

TEST_F(PathTest, DebugDrawPerKind)
{
    CUnitSurface tall;
    // Cells of 1 by 2.5, so the pin height shows that the larger of the two sizes is used.
    LoadTextSurface(tall, {"###", "###"}, 1.0f, 2.5f);

    // Polyline: red pins at both ends, segments blue, red, blue; the pin
    // height is 100 without a surface and the larger cell size with one.
    for (CUnitSurface* surface : {static_cast<CUnitSurface*>(nullptr), &tall})
    {
        CDebugInfo::Instance()->BeginFrame();
        CPath path;
        path.m_pSurface = surface;
        ASSERT_TRUE(path.BuildCustomPathPolyline({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
        path.m_Loop = true;
        path.DebugDraw(CDebugInfo::Instance());
        EXPECT_TRUE(path.m_Loop);
        const std::vector<Line> lines = QueuedLines();
        ASSERT_EQ(lines.size(), 17u);
        EXPECT_EQ(lines[0].to, D3DXVECTOR3(0, 0, surface ? 2.5f : 100.0f));
        EXPECT_EQ(lines[10].from, D3DXVECTOR3(0, 4, 0));
        for (size_t i = 0; i < 17; ++i)
        {
            const DWORD expected = (i == 7 || i == 9) ? kBlue : kRed;
            EXPECT_EQ(lines[i].color, expected) << i;
        }
        EXPECT_EQ(lines[8].from, D3DXVECTOR3(4, 0, 0));
        EXPECT_EQ(lines[8].to, D3DXVECTOR3(4, 4, 0));
    }

    // Line: one blue line.
    {
        CDebugInfo::Instance()->BeginFrame();
        CPath path;
        ASSERT_TRUE(path.BuildLine(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6)));
        path.DebugDraw(CDebugInfo::Instance());
        const std::vector<Line> lines = QueuedLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].from, D3DXVECTOR3(1, 2, 3));
        EXPECT_EQ(lines[0].to, D3DXVECTOR3(4, 5, 6));
        EXPECT_EQ(lines[0].color, kBlue);
    }

    // Arc: nine green lines over nine tenths of it.
    {
        CDebugInfo::Instance()->BeginFrame();
        CPath path;
        path.m_Kind = CPath::kArc;
        path.m_ArcCentre = D3DXVECTOR3(0, 0, 0);
        path.m_ArcRadius = 10;
        path.m_ArcStartAngle = 0;
        path.m_ArcSweep = D3DX_PI;
        path.m_ArcSense = 2;
        path.DebugDraw(CDebugInfo::Instance());
        const std::vector<Line> lines = QueuedLines();
        ASSERT_EQ(lines.size(), 9u);
        // The arc is sampled at tenths of its sweep, from 0 to 0.9. Ten points make nine lines,
        // and the last tenth is not drawn.
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(lines[i].color, kGreen) << i;
        ExpectNear(lines[0].from, D3DXVECTOR3(10, 0, 0), 1e-5f, "arc start");
        const float last = 0.9f * D3DX_PI;
        ExpectNear(lines[8].to, D3DXVECTOR3(10 * std::cos(last), 10 * std::sin(last), 0), 1e-4f, "arc end");
        // Each line begins where the one before it ended; one joint in the middle is checked.
        EXPECT_EQ(lines[3].to, lines[4].from);
    }

    // Smooth: the resampled spline and a diamond per sample in blue, then
    // red pins at the start and just before the end.
    {
        CDebugInfo::Instance()->BeginFrame();
        CPath path;
        ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 2}, {0, 20, 2}}));
        // Drawing must hand the flag back set, even though it asks the path for positions on the
        // way.
        path.m_Loop = true;
        path.DebugDraw(CDebugInfo::Instance());
        EXPECT_TRUE(path.m_Loop);
        const std::vector<Line> lines = QueuedLines();
        const size_t samples = path.GetSmoothPath().GetSamples().GetPoints().size();
        // Twelve lines for each diamond and seven for each of the two pins. Checked first because
        // the subtraction below is unsigned and would wrap to a huge number if too few lines were
        // queued.
        ASSERT_GT(lines.size(), 12 * samples + 14);
        const size_t strip = lines.size() - 12 * samples - 14;
        // One line per step of a thousandth, the first from the start to itself.
        EXPECT_EQ(strip, 1000u);
        // Written as i + 14 so that nothing is subtracted from an unsigned size. The last 14 lines
        // are the two pins.
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].color, i + 14 < lines.size() ? kBlue : kRed) << i;
        EXPECT_EQ(lines[0].from, D3DXVECTOR3(0, 0, 0));
        const Line& firstPin = lines[lines.size() - 14];
        EXPECT_EQ(firstPin.from, D3DXVECTOR3(0, 0, 0));
        EXPECT_EQ(firstPin.to, D3DXVECTOR3(0, 0, 100));
        const Line& lastPin = lines[lines.size() - 7];
        // The pin stands slightly before the end, hence a tolerance much wider than rounding would
        // need.
        ExpectNear(lastPin.from, D3DXVECTOR3(0, 20, 2), 0.02f, "last pin");
    }

    // Nothing to draw for an empty path.
    CDebugInfo::Instance()->BeginFrame();
    // With no kind set there are no end positions either, so the pins are left out too.
    CPath empty;
    empty.DebugDraw(CDebugInfo::Instance());
    EXPECT_TRUE(QueuedLines().empty());
}
