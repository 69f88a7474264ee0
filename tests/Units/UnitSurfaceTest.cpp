// The navigation surface: generating the grid with rays at ground objects of
// small scene packs loaded into a real Scene, the geometry hash, the surface
// file as fixtures written at run time, and the node, height and
// walkability queries.
#include "Engine/Units/UnitSurface.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "SurfaceFileWriter/SurfaceFileWriter.h"
#include "SurfaceFileWriter/SurfaceGenerator.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
typedef RegularNet::TNode TNode;
using SurfaceFile::THeader;
using SurfaceFile::TRecord;

const char* const kBadFormat = "Error while loading surface, bad surface format. \n";
const char* const kBadVersion = "Error while loading surface, bad surface file header version. \n";
const char* const kOtherGround =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";

// The tilted ground: z = 0.5 x + 0.25 y + 1.
float TiltedHeight(float x, float y)
{
    return 0.5f * x + 0.25f * y + 1.0f;
}

struct Shape
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<uint16_t> indices;
};

// A rectangle from (x0, y0) to (x1, y1), its corners at the heights height(x, y).
template <class Height> Shape Rectangle(float x0, float y0, float x1, float y1, Height height)
{
    return Shape{{D3DXVECTOR3(x0, y0, height(x0, y0)), D3DXVECTOR3(x1, y0, height(x1, y0)),
                  D3DXVECTOR3(x1, y1, height(x1, y1)), D3DXVECTOR3(x0, y1, height(x0, y1))},
                 {0, 1, 2, 0, 2, 3}};
}

Shape Flat(float x0, float y0, float x1, float y1, float z)
{
    return Rectangle(x0, y0, x1, y1, [z](float, float) { return z; });
}

void AddObject(ScenePack::CScenePackWriter& w, const std::string& name, const ScenePack::MatrixValues& rest,
               const std::vector<Shape>& meshes)
{
    ScenePack::GeomObject& object = w.AddGeomObject(name, "", rest);
    if (meshes.empty())
        return;
    ScenePack::MeshFrame& frame = w.AddMeshFrame(object, 0);
    for (const Shape& shape : meshes)
    {
        ScenePack::CVertexWriter vertices(ScenePack::kFvfXyz | ScenePack::kFvfNormal);
        for (const D3DXVECTOR3& p : shape.positions)
            vertices.Float3(p.x, p.y, p.z).Float3(0, 0, 1);
        w.AddMesh(frame, "Wood", vertices, shape.indices);
    }
}

const Shape kSingle = Rectangle(0, 0, 2, 1, TiltedHeight);

// The start value with every position's bit patterns folded in, computed here
// from the positions the pack was written with.
GeometryHash FoldPositions(const std::vector<D3DXVECTOR3>& positions)
{
    GeometryHash hash = {{0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu}};
    for (const D3DXVECTOR3& p : positions)
    {
        const float values[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            uint32_t bits;
            std::memcpy(&bits, &values[axis], sizeof(bits));
            hash.words[axis] ^= bits;
        }
    }
    return hash;
}

// Rolling ground over [0, 12] x [0, 8] in 4 x 4 quads with alternating bumps,
// and a deck at z = 5 over x in [4, 8]: two meshes.
std::vector<Shape> HillsMeshes()
{
    Shape ground;
    for (int j = 0; j <= 4; ++j)
    {
        for (int i = 0; i <= 4; ++i)
        {
            const float x = 3.0f * static_cast<float>(i), y = 2.0f * static_cast<float>(j);
            ground.positions.push_back(D3DXVECTOR3(x, y, 1.0f + 0.3f * x - 0.2f * y + ((i + j) % 2) * 0.5f));
        }
    }
    for (int j = 0; j < 4; ++j)
    {
        for (int i = 0; i < 4; ++i)
        {
            const uint16_t a = static_cast<uint16_t>(j * 5 + i);
            ground.indices.insert(ground.indices.end(), {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 6),
                                                         a, static_cast<uint16_t>(a + 6), static_cast<uint16_t>(a + 5)});
        }
    }
    return {ground, Flat(4, 0, 8, 8, 5)};
}

const float kHillsOffset[3] = {-30.0f, 50.0f, 2.0f};

// One pack of ground objects:
// - "Tilted": the tilted plane over [0, 8] x [0, 4], one mesh;
// - "Bridge": ground at z = 0 over [0, 10] x [0, 10] and a deck at z = 3
//   over x in [3, 7], two meshes, placed by its world matrix at (100, 200, 0);
// - "Single" and "SingleMoved": one mesh, the second with one vertex moved;
// - "Empty": no mesh;
// - "Hills": rolling ground and a deck, placed at kHillsOffset.
void WriteGroundPack(const std::string& path)
{
    ScenePack::CScenePackWriter w;
    const ScenePack::ColorValue red = {1, 0, 0, 1}, black = {0, 0, 0, 1};
    w.AddMaterial("Wood", red, red, black, black, 10.0f, true);
    AddObject(w, "Tilted", ScenePack::IdentityMatrix(), {Rectangle(0, 0, 8, 4, TiltedHeight)});
    AddObject(w, "Bridge", ScenePack::TranslationMatrix(100, 200, 0), {Flat(0, 0, 10, 10, 0), Flat(3, 0, 7, 10, 3)});
    AddObject(w, "Single", ScenePack::IdentityMatrix(), {kSingle});
    Shape moved = kSingle;
    moved.positions[2].z += 0.001f;
    AddObject(w, "SingleMoved", ScenePack::IdentityMatrix(), {moved});
    AddObject(w, "Empty", ScenePack::IdentityMatrix(), {});
    AddObject(w, "Hills", ScenePack::TranslationMatrix(kHillsOffset[0], kHillsOffset[1], kHillsOffset[2]),
              HillsMeshes());
    ASSERT_TRUE(w.WriteFile(path));
}

// A header for cellsX x cellsY cells of the given sizes from the origin.
THeader Header(int32_t cellsX, int32_t cellsY, float cellX = 1.0f, float cellY = 1.0f,
               const GeometryHash& hash = GeometryHash::Start())
{
    THeader h;
    std::memcpy(h.hash, hash.words, sizeof(h.hash));
    h.cellCountX = cellsX;
    h.cellCountY = cellsY;
    h.extentX = cellX * static_cast<float>(cellsX);
    h.extentY = cellY * static_cast<float>(cellsY);
    h.cellSizeX = cellX;
    h.cellSizeY = cellY;
    return h;
}

// Records whose x and y are deliberately wrong: the reader takes them from the lattice.
TRecord Record(int32_t row, int32_t column, float z)
{
    return TRecord{row, column, -777.0f, 888.0f, z};
}

size_t NodeCount(RegularNet& net)
{
    size_t count = 0;
    for (int r = 0; r < net.GetRowCount(); ++r)
    {
        for (int c = 0; c <= net.GetCellCountX(); ++c)
            count += net.GetNode(r, c) ? 1 : 0;
    }
    return count;
}
} // namespace

// Surface files and packs live in a scratch folder read through a disk
// storage placed before the program's resources.
class UnitSurfaceTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Folder = new std::string(TestPaths::Scratch("UnitSurface"));
        s_Disk = new Storage::CDiskStorage;
        s_Disk->SetRoot(*s_Folder);
        Storage::GetMainStorage()->AddStorage(s_Disk, true);
        WriteGroundPack(*s_Folder + "\\Ground.sss");
        s_Scene = new Scene(nullptr);
        s_Scene->Load("Ground.sss");
        s_Scene->GetRoot()->Update();
    }
    static void TearDownTestSuite()
    {
        delete s_Scene;
        Storage::GetMainStorage()->RemoveStorage(s_Disk);
        delete s_Disk;
        delete s_Folder;
    }

    static GeomObject* Ground(const char* name)
    {
        GeomObject* object = s_Scene->GetGeomObject(name);
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    static void WriteBytes(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(SurfaceFile::WriteFile(*s_Folder + "\\" + name, bytes)) << name;
    }
    static void WriteSurface(const std::string& name, const THeader& header, const std::vector<TRecord>& records)
    {
        WriteBytes(name, SurfaceFile::Write(header, records));
    }

    // A file of cellsX x cellsY unit cells with nodes at the given slots, all
    // at height 0, loaded for a null ground object.
    static void LoadGrid(CUnitSurface& surface, int32_t cellsX, int32_t cellsY,
                         const std::vector<std::pair<int, int>>& slots)
    {
        std::vector<TRecord> records;
        for (const auto& slot : slots)
            records.push_back(Record(slot.first, slot.second, 0));
        WriteSurface("Grid.bin", Header(cellsX, cellsY), records);
        ASSERT_TRUE(surface.Load("Grid.bin", nullptr));
    }

    static std::string* s_Folder;
    static Storage::CDiskStorage* s_Disk;
    static Scene* s_Scene;
};

std::string* UnitSurfaceTest::s_Folder = nullptr;
Storage::CDiskStorage* UnitSurfaceTest::s_Disk = nullptr;
Scene* UnitSurfaceTest::s_Scene = nullptr;

// --- Generating ---------------------------------------------------------------------------------

TEST_F(UnitSurfaceTest, GenerateOnATiltedPlane)
{
    CUnitSurface surface;
    ASSERT_TRUE(surface.Generate(Ground("Tilted"), 8, 4));
    EXPECT_TRUE(surface.IsInitialised());
    EXPECT_EQ(surface.GetSourceObject(), Ground("Tilted"));
    RegularNet& net = surface.GetNet();
    EXPECT_EQ(net.GetRowCount(), 5);
    EXPECT_EQ(net.GetCellSizeX(), 1.0f);
    EXPECT_EQ(net.GetCellSizeY(), 1.0f);
    // Every lattice point inside the plane's edges has a node on the plane.
    for (int r = 1; r < 4; ++r)
    {
        for (int c = 1; c < 8; ++c)
        {
            const TNode* node = net.GetNode(r, c);
            ASSERT_NE(node, nullptr) << r << "," << c;
            EXPECT_EQ(node->x, static_cast<float>(c));
            EXPECT_EQ(node->y, static_cast<float>(r));
            EXPECT_NEAR(node->z, TiltedHeight(node->x, node->y), 1e-4f) << r << "," << c;
        }
    }
    for (const TNode* node : net.GetNodeList())
        EXPECT_NEAR(node->z, TiltedHeight(node->x, node->y), 1e-4f);
    // Linked and listed: an interior node has all eight neighbours.
    EXPECT_EQ(net.GetNode(2, 4)->links.size(), 8u);
    EXPECT_GE(net.GetNodeList().size(), 21u);

    const float points[][2] = {{1.3f, 2.7f}, {4.5f, 1.25f}, {6.9f, 3.1f}, {2.05f, 1.95f}, {5.5f, 2.5f}};
    for (const auto& p : points)
    {
        D3DXVECTOR3 position(0, 0, -99);
        ASSERT_TRUE(surface.GetSurfacePosition(p[0], p[1], &position)) << p[0] << "," << p[1];
        EXPECT_EQ(position.x, p[0]);
        EXPECT_EQ(position.y, p[1]);
        EXPECT_NEAR(position.z, TiltedHeight(p[0], p[1]), 1e-4f) << p[0] << "," << p[1];
        D3DXVECTOR3 walk(p[0], p[1], 0);
        EXPECT_TRUE(surface.IsValidSurfacePosition(p[0], p[1], &walk));
        EXPECT_NEAR(walk.z, TiltedHeight(p[0], p[1]), 1e-4f);
    }
}

// Real rays at the real object: under the deck the grid has the deck's
// height, beside it the ground's; the object's world matrix places both.
TEST_F(UnitSurfaceTest, GenerateTakesTheUppermostSurface)
{
    CUnitSurface surface;
    ASSERT_TRUE(surface.Generate(Ground("Bridge"), 10, 10));
    RegularNet& net = surface.GetNet();
    EXPECT_EQ(net.GetOriginX(), 100.0f);
    EXPECT_EQ(net.GetOriginY(), 200.0f);
    for (int r = 1; r < 10; ++r)
    {
        for (int c : {1, 2, 4, 5, 6, 8, 9})
        {
            const TNode* node = net.GetNode(r, c);
            ASSERT_NE(node, nullptr) << r << "," << c;
            EXPECT_EQ(node->z, (c >= 4 && c <= 6) ? 3.0f : 0.0f) << r << "," << c;
        }
    }
    D3DXVECTOR3 position;
    ASSERT_TRUE(surface.GetSurfacePosition(105.5f, 205.5f, &position));
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    ASSERT_TRUE(surface.GetSurfacePosition(101.5f, 205.5f, &position));
    EXPECT_FLOAT_EQ(position.z, 0.0f);
}

TEST_F(UnitSurfaceTest, GenerateWithoutCellsOrObject)
{
    for (const auto& counts : {std::make_pair(0, 4), std::make_pair(8, 0), std::make_pair(-3, -3)})
    {
        CUnitSurface surface;
        EXPECT_TRUE(surface.Generate(Ground("Tilted"), counts.first, counts.second));
        EXPECT_TRUE(surface.IsInitialised());
        EXPECT_EQ(surface.GetNet().GetRowCount(), 0);
        EXPECT_TRUE(surface.GetNet().GetNodeList().empty());
        EXPECT_EQ(surface.GetNodeAtPosition(1, 1), nullptr);
        D3DXVECTOR3 position(1, 1, 0);
        EXPECT_FALSE(surface.GetSurfacePosition(1, 1, &position));
        EXPECT_FALSE(surface.IsValidSurfacePosition(1, 1, &position));
    }
    CUnitSurface surface;
    LogCapture log;
    EXPECT_FALSE(surface.Generate(nullptr, 8, 4));
    EXPECT_EQ(log.Count("Error while generating surface. Object to generate surface does not exist.\n"), 1u)
        << log.Text();
    EXPECT_FALSE(surface.IsInitialised());
}

// --- Geometry hash ------------------------------------------------------------------------------

TEST_F(UnitSurfaceTest, GeometryHash)
{
    const GeometryHash single = CUnitSurface::ComputeGeometryHash(Ground("Single"));
    EXPECT_EQ(single, FoldPositions(kSingle.positions));
    EXPECT_NE(CUnitSurface::ComputeGeometryHash(Ground("SingleMoved")), single);
    EXPECT_EQ(CUnitSurface::ComputeGeometryHash(Ground("Bridge")), GeometryHash::Zero());
    EXPECT_EQ(CUnitSurface::ComputeGeometryHash(Ground("Empty")), GeometryHash::Start());
    EXPECT_EQ(CUnitSurface::ComputeGeometryHash(nullptr), GeometryHash::Start());

    // A file made for "Single" loads for it and is refused for the moved one.
    WriteSurface("Single.bin", Header(2, 1, 1.0f, 1.0f, single), {Record(0, 0, 1), Record(1, 2, 2.5f)});
    CUnitSurface surface;
    LogCapture log;
    EXPECT_FALSE(surface.Load("Single.bin", Ground("SingleMoved")));
    EXPECT_EQ(log.Count(kOtherGround), 1u) << log.Text();
    EXPECT_FALSE(surface.IsInitialised());
    EXPECT_TRUE(surface.Load("Single.bin", Ground("Single")));
    EXPECT_EQ(surface.GetSourceObject(), Ground("Single"));
    EXPECT_EQ(NodeCount(surface.GetNet()), 2u);

    // Ground of several meshes matches the hash (0, 0, 0).
    WriteSurface("Bridge.bin", Header(2, 2, 1.0f, 1.0f, GeometryHash::Zero()), {Record(1, 1, 3)});
    CUnitSurface bridge;
    EXPECT_TRUE(bridge.Load("Bridge.bin", Ground("Bridge")));
}

// --- The surface file ---------------------------------------------------------------------------

TEST_F(UnitSurfaceTest, FileFixturesThatLoad)
{
    struct Case
    {
        const char* what;
        THeader header;
        std::vector<TRecord> records;
        std::string trailing;
        int rows;
        std::vector<TRecord> nodes; // expected (row, column, z)
    };
    const std::vector<TRecord> three = {Record(1, 1, 5), Record(199, 199, -2), Record(50, 120, 7.5f)};
    const std::vector<TRecord> reversed(three.rbegin(), three.rend());
    const Case cases[] = {
        {"200 x 200 cells with records", Header(200, 200, 433.0836181640625f, 319.527099609375f), three, "", 201,
         three},
        {"records in any order", Header(200, 200), reversed, "", 201, three},
        {"the header alone", Header(200, 200), {}, "", 201, {}},
        {"records outside the lattice are skipped",
         Header(10, 10),
         {Record(11, 0, 1), Record(2, 3, 4), Record(-1, 5, 1), Record(5, 11, 1), Record(10, 10, 6)},
         "", 11, {Record(2, 3, 4), Record(10, 10, 6)}},
        {"a trailing partial record is ignored", Header(10, 10), {Record(2, 3, 4)}, std::string(19, '\x01'), 11,
         {Record(2, 3, 4)}},
        {"no cells: a lattice without rows", Header(0, 0), {Record(0, 0, 1)}, "", 0, {}},
    };
    for (const Case& c : cases)
    {
        WriteBytes("Case.bin", SurfaceFile::Write(c.header, c.records) + c.trailing);
        CUnitSurface surface;
        LogCapture log;
        ASSERT_TRUE(surface.Load("Case.bin", nullptr)) << c.what;
        EXPECT_EQ(log.Text(), "") << c.what;
        EXPECT_TRUE(surface.IsInitialised()) << c.what;
        RegularNet& net = surface.GetNet();
        EXPECT_EQ(net.GetRowCount(), c.rows) << c.what;
        EXPECT_EQ(NodeCount(net), c.nodes.size()) << c.what;
        EXPECT_EQ(net.GetNodeList().size(), c.nodes.size()) << c.what;
        for (const TRecord& n : c.nodes)
        {
            const TNode* node = net.GetNode(n.row, n.column);
            ASSERT_NE(node, nullptr) << c.what << ": " << n.row << "," << n.column;
            EXPECT_EQ(node->x, c.header.originX + static_cast<float>(n.column) * net.GetCellSizeX()) << c.what;
            EXPECT_EQ(node->y, c.header.originY + static_cast<float>(n.row) * net.GetCellSizeY()) << c.what;
            EXPECT_EQ(node->z, n.z) << c.what;
        }
    }
}

// Each rejected file logs its one line (none for a missing file), returns
// false and leaves the surface as the good file made it.
TEST_F(UnitSurfaceTest, FileFixturesThatAreRefused)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message; // null: no file at all, and no line
    };
    auto with = [](void (*change)(THeader&))
    {
        THeader h = Header(4, 4);
        change(h);
        return SurfaceFile::Write(h, {Record(1, 1, 9)});
    };
    const std::string good = SurfaceFile::Write(Header(4, 4), {Record(1, 1, 9)});
    const Case cases[] = {
        {"format 1", with([](THeader& h) { h.format = 1; }), kBadFormat},
        {"version 2", with([](THeader& h) { h.version = 2; }), kBadVersion},
        {"a different hash", with([](THeader& h) { h.hash[2] ^= 1; }), kOtherGround},
        {"shorter than the header", good.substr(0, 51), kBadFormat},
        {"an empty file", "", kBadFormat},
        {"a missing file", "", nullptr},
        {"extent X NaN", with([](THeader& h) { h.extentX = std::numeric_limits<float>::quiet_NaN(); }), kBadFormat},
        {"extent Y infinite", with([](THeader& h) { h.extentY = std::numeric_limits<float>::infinity(); }),
         kBadFormat},
        {"origin X NaN", with([](THeader& h) { h.originX = std::numeric_limits<float>::quiet_NaN(); }), kBadFormat},
        {"origin Y infinite", with([](THeader& h) { h.originY = -std::numeric_limits<float>::infinity(); }),
         kBadFormat},
        {"cells over an extent of 0", with([](THeader& h) { h.extentX = 0; }), kBadFormat},
        {"cells over a negative extent", with([](THeader& h) { h.extentY = -4; }), kBadFormat},
        {"count near INT_MAX", with([](THeader& h) { h.cellCountX = INT_MAX; }), kBadFormat},
        {"count above 65535", with([](THeader& h) { h.cellCountY = 65536; }), kBadFormat},
    };
    CUnitSurface surface;
    WriteBytes("Good.bin", good);
    ASSERT_TRUE(surface.Load("Good.bin", nullptr));
    for (const Case& c : cases)
    {
        std::string name = "Missing.bin";
        if (c.message)
        {
            name = "Refused.bin";
            WriteBytes(name, c.bytes);
        }
        LogCapture log;
        EXPECT_FALSE(surface.Load(name, nullptr)) << c.what;
        if (c.message)
            EXPECT_EQ(log.Count(c.message), 1u) << c.what << ": " << log.Text();
        else
            EXPECT_EQ(log.Text(), "") << c.what;
        EXPECT_TRUE(surface.IsInitialised()) << c.what;
        EXPECT_EQ(surface.GetNet().GetRowCount(), 5) << c.what;
        ASSERT_NE(surface.GetNet().GetNode(1, 1), nullptr) << c.what;
        EXPECT_EQ(surface.GetNet().GetNode(1, 1)->z, 9.0f) << c.what;
        EXPECT_EQ(NodeCount(surface.GetNet()), 1u) << c.what;
    }
    // A file shorter than the header is refused with the bad-format line.
    WriteBytes("Short.bin", good.substr(0, 8));
    LogCapture log;
    CUnitSurface fresh;
    EXPECT_FALSE(fresh.Load("Short.bin", nullptr));
    EXPECT_EQ(log.Count(kBadFormat), 1u) << log.Text();
    EXPECT_FALSE(fresh.IsInitialised());
}

// The off-line generator's file, loaded, gives the grid the engine generates
// from the same ground: the same slots, the same heights.
TEST_F(UnitSurfaceTest, OfflineSurfaceFileMatchesGenerate)
{
    std::vector<SurfaceFile::TWorldMesh> meshes;
    for (const Shape& shape : HillsMeshes())
    {
        SurfaceFile::TWorldMesh mesh;
        for (const D3DXVECTOR3& p : shape.positions)
            mesh.positions.insert(mesh.positions.end(),
                                  {p.x + kHillsOffset[0], p.y + kHillsOffset[1], p.z + kHillsOffset[2]});
        mesh.indices = shape.indices;
        meshes.push_back(mesh);
    }
    const int cellsX = 20, cellsY = 16;
    const SurfaceFile::TSurface offline = SurfaceFile::GenerateSurface(meshes, cellsX, cellsY);
    // Column by column, each column's rows ascending.
    for (size_t i = 1; i < offline.records.size(); ++i)
    {
        const TRecord& a = offline.records[i - 1];
        const TRecord& b = offline.records[i];
        EXPECT_TRUE(a.column < b.column || (a.column == b.column && a.row < b.row)) << i;
    }
    EXPECT_EQ(offline.header.format, 0u);
    EXPECT_EQ(offline.header.version, 1u);
    WriteSurface("Hills.bin", offline.header, offline.records);

    CUnitSurface loaded, generated;
    ASSERT_TRUE(loaded.Load("Hills.bin", Ground("Hills")));
    ASSERT_TRUE(generated.Generate(Ground("Hills"), cellsX, cellsY));
    RegularNet& a = loaded.GetNet();
    RegularNet& b = generated.GetNet();
    EXPECT_EQ(a.GetCellSizeX(), b.GetCellSizeX());
    EXPECT_EQ(a.GetCellSizeY(), b.GetCellSizeY());
    EXPECT_EQ(a.GetOriginX(), b.GetOriginX());
    EXPECT_EQ(a.GetOriginY(), b.GetOriginY());
    ASSERT_EQ(a.GetRowCount(), b.GetRowCount());
    std::ostringstream differing;
    size_t nodes = 0;
    for (int r = 0; r < a.GetRowCount(); ++r)
    {
        for (int c = 0; c <= cellsX; ++c)
        {
            const TNode* x = a.GetNode(r, c);
            const TNode* y = b.GetNode(r, c);
            nodes += x ? 1 : 0;
            if (!x != !y || (x && (x->x != y->x || x->y != y->y || std::fabs(x->z - y->z) > 0.01f)))
                differing << "(" << r << "," << c << ") ";
        }
    }
    EXPECT_EQ(differing.str(), "") << "slots that differ";
    EXPECT_EQ(nodes, offline.records.size());
    EXPECT_EQ(nodes, b.GetNodeList().size());
    // The deck's height under the deck.
    EXPECT_EQ(a.GetNode(8, 10)->z, 5.0f + kHillsOffset[2]);
}

// --- Queries ------------------------------------------------------------------------------------

TEST_F(UnitSurfaceTest, NodeAtPositionTriesNineSlotsInOrder)
{
    // Around the cell (2,2): the slot itself, then round it.
    const std::vector<std::pair<int, int>> order = {{2, 2}, {3, 2}, {3, 3}, {2, 3}, {1, 3},
                                                    {1, 2}, {1, 1}, {2, 1}, {3, 1}};
    for (size_t first = 0; first <= order.size(); ++first)
    {
        CUnitSurface surface;
        // The slots from `first` on, and a node far away that must never answer.
        std::vector<std::pair<int, int>> slots(order.begin() + static_cast<std::ptrdiff_t>(first), order.end());
        slots.push_back({5, 5});
        LoadGrid(surface, 5, 5, slots);
        const TNode* node = surface.GetNodeAtPosition(2.5f, 2.9f);
        const TNode* expected =
            first < order.size() ? surface.GetNet().GetNode(order[first].first, order[first].second) : nullptr;
        EXPECT_EQ(node, expected) << "nodes from slot " << first;
    }
}

// The cell splits along its diagonal Q1-Q3. Q4 lies at an infinite height,
// so any use of its triangle shows as NaN: a point on the diagonal must use
// the triangle Q1, Q2, Q3 (a flat one at height 0).
TEST_F(UnitSurfaceTest, HeightOnTheDiagonalUsesQ1Q2Q3)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Cells 2 wide and 1 deep: the diagonal of cell (0,0) runs from (0,0) to (2,1).
    WriteSurface("Diagonal.bin", Header(1, 1, 2.0f, 1.0f),
                 {Record(0, 0, 0), Record(0, 1, 0), Record(1, 1, 0), Record(1, 0, inf)});
    CUnitSurface surface;
    ASSERT_TRUE(surface.Load("Diagonal.bin", nullptr));
    D3DXVECTOR3 position;
    for (const auto& p : {std::make_pair(1.0f, 0.5f), std::make_pair(0.5f, 0.25f), std::make_pair(1.5f, 0.75f)})
    {
        ASSERT_TRUE(surface.GetSurfacePosition(p.first, p.second, &position)) << p.first << "," << p.second;
        EXPECT_EQ(position.z, 0.0f) << p.first << "," << p.second;
    }
    // Beside the diagonal, toward Q4: the other triangle.
    ASSERT_TRUE(surface.GetSurfacePosition(0.9f, 0.5f, &position));
    EXPECT_FALSE(std::isfinite(position.z));
    ASSERT_TRUE(surface.GetSurfacePosition(1.1f, 0.5f, &position));
    EXPECT_EQ(position.z, 0.0f);
}

TEST_F(UnitSurfaceTest, MissingCornerFallsBackToTheNearestNode)
{
    CUnitSurface surface;
    // A 2 x 2 cell lattice without the slot (1,1).
    LoadGrid(surface, 2, 2, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}});
    struct Case
    {
        const char* what;
        D3DXVECTOR3 position;
        bool valid;
    };
    const Case cases[] = {
        // The nearest node is (0,0) at 0.71, within 1 + 1.
        {"near a node", D3DXVECTOR3(0.5f, 0.5f, 0), true},
        // The position as passed in counts, its height included: 3 units above.
        {"high above", D3DXVECTOR3(0.5f, 0.5f, 3), false},
        // The first node of the ring around the empty slot is (0,0), 1.56 away.
        {"at the hole", D3DXVECTOR3(1.2f, 1.0f, 0), true},
        {"outside the grid", D3DXVECTOR3(6.0f, 0.5f, 0), false},
    };
    for (const Case& c : cases)
    {
        D3DXVECTOR3 position = c.position;
        EXPECT_FALSE(surface.GetSurfacePosition(c.position.x, c.position.y, &position)) << c.what;
        EXPECT_EQ(position, c.position) << c.what;
        EXPECT_EQ(surface.IsValidSurfacePosition(c.position.x, c.position.y, &position), c.valid) << c.what;
        EXPECT_EQ(position, c.position) << c.what;
    }
}

TEST_F(UnitSurfaceTest, QueriesBeforeInitialisation)
{
    CUnitSurface surface;
    EXPECT_FALSE(surface.IsInitialised());
    D3DXVECTOR3 position(1, 2, 3);
    EXPECT_EQ(surface.GetNodeAtPosition(0, 0), nullptr);
    EXPECT_TRUE(surface.GetSurfacePosition(0.5f, 0.5f, &position));
    EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(surface.IsValidSurfacePosition(1e9f, 1e9f, &position));
    EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
    // A refused file leaves it so.
    EXPECT_FALSE(surface.Load("NoSuchSurface.bin", nullptr));
    EXPECT_EQ(surface.GetNodeAtPosition(0, 0), nullptr);
}
