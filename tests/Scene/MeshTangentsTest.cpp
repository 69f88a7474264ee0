// Tangent frames of meshes on Wine's device: when the draw builds them, what
// the mender is given, the rebuilt buffers after vertex splits, the cache files
// in "Tangents" (names, loading, rejection of damaged files, writing) and the
// mesh information file of a dumped pass.
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Scene.h"
#include "GeomObjectTestUtil.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

using namespace GeomTest;
using ScenePack::CVertexWriter;

namespace
{
// The number in the name is the vertex size in bytes: 12 for the position, 12 for the normal and 8
// for each texture set.
const int kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;                                 // 0x112
const int kFvf40 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;                                 // 0x212
// Packed as 56 bytes. Loading splits off the 16 bytes of weights and indices, and what remains has
// the layout of kFvf40.
const int kFvfSkinned = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX2; // 0x121C

// Source data for one vertex, with both texture sets filled in. Which parts are packed depends on
// the vertex format.
struct VertexSpec
{
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float s0, t0, s1, t1;
};

// Builds a mesh record through a throwaway pack. The object name "Any" does not matter, because
// the tests give the mesh its owner when they construct it.
ScenePack::Mesh MakeMesh(int fvf, const std::vector<VertexSpec>& vertices, const std::vector<uint16_t>& indices,
                         const std::string& material)
{
    CVertexWriter writer(fvf);
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const VertexSpec& v = vertices[i];
        writer.Float3(v.position.x, v.position.y, v.position.z);
        // Blend data must come between position and normal to match the format. The index bytes i
        // and i + 100 make the skin record of each vertex different, which is how the split test
        // can tell where a copied record came from.
        if (fvf & D3DFVF_LASTBETA_UBYTE4)
            writer.Float3(0.5f, 0.25f, 0.125f)
                .BlendIndices(static_cast<uint8_t>(i), static_cast<uint8_t>(i + 100), 255, 255);
        writer.Float3(v.normal.x, v.normal.y, v.normal.z).Float2(v.s0, v.t0);
        // The whole count field is compared and not a single bit, because three texture sets
        // (0x300) also contain the bit of two (0x200).
        if ((fvf & D3DFVF_TEXCOUNT_MASK) == D3DFVF_TEX2)
            writer.Float2(v.s1, v.t1);
    }
    ScenePack::CScenePackWriter pack;
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(pack.AddGeomObject("Any", "", ScenePack::IdentityMatrix()), 0);
    return pack.AddMesh(frame, material, writer, indices);
}

// A unit quad in the xy plane, normal up, s = x and t = y in the first set
// and swapped in the second: tangent +x (first) or +y (second).
std::vector<VertexSpec> Quad()
{
    const D3DXVECTOR3 up(0, 0, 1);
    return {{D3DXVECTOR3(0, 0, 0), up, 0, 0, 0, 0},
            {D3DXVECTOR3(1, 0, 0), up, 1, 0, 0, 1},
            {D3DXVECTOR3(1, 1, 0), up, 1, 1, 1, 1},
            {D3DXVECTOR3(0, 1, 0), up, 0, 1, 1, 0}};
}
const std::vector<uint16_t> kQuadIndices = {0, 1, 2, 0, 2, 3};

// The eight corners of a cube shared by its six faces, each corner with
// texture coordinates of its own, so that the faces' texture directions
// disagree at the corners.
std::vector<VertexSpec> Cube()
{
    std::vector<VertexSpec> out;
    for (int i = 0; i < 8; ++i)
    {
        // The low three bits of i choose the signs of x, y and z: corner 5, binary 101, is (1, -1,
        // 1). The normal is the normalised corner position, pointing out along the diagonal.
        const D3DXVECTOR3 p(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        D3DXVECTOR3 n;
        D3DXVec3Normalize(&n, &p);
        // 3 and 5 have no common factor with 8, so the eight corners get eight different values in
        // s and in t. Corner 3 gets s = 9 % 8 / 8 = 0.125 and t = 15 % 8 / 8 = 0.875.
        const float s = static_cast<float>((i * 3) % 8) / 8.0f, t = static_cast<float>((i * 5) % 8) / 8.0f;
        out.push_back({p, n, s, t, t, s});
    }
    return out;
}
// Two triangles per face, in the order -z, +z, -y, +y, -x, +x.
const std::vector<uint16_t> kCubeIndices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};

// Holds one reference to a mesh for the length of a scope. Copying is deleted since a copy would
// release a reference it never took. Declare it after the owner object and the scene, so that the
// mesh is released before they go.
struct MeshRef
{
    explicit MeshRef(Mesh* m) : mesh(m) { mesh->AddRef(); }
    ~MeshRef() { mesh->Release(); }
    MeshRef(const MeshRef&) = delete;
    MeshRef& operator=(const MeshRef&) = delete;
    Mesh* operator->() const { return mesh; }
    Mesh* mesh;
};

// One vertex of the tangent stream, in the byte order of the buffer: each vector is filled up to
// four floats with a 1.
struct TangentRecord
{
    float tangent[3], one, binormal[3], w;
};
// The buffer's bytes are read through this struct and its size divided by it, so padding would
// shift every record after the first.
static_assert(sizeof(TangentRecord) == 32, "32-byte tangent records");

// Copies the records out of the buffer, taking their number from its size. A mesh without a
// tangent buffer gives an empty list, so the callers check the size before they look at a record.
std::vector<TangentRecord> TangentRecords(const Mesh& mesh)
{
    const std::shared_ptr<CManagedVertexBuffer>& buffer = mesh.GetCurrentTangentBuffer();
    if (!buffer)
        return {};
    const TangentRecord* records = static_cast<const TangentRecord*>(buffer->GetData(false));
    return std::vector<TangentRecord>(records, records + buffer->GetSize() / sizeof(TangentRecord));
}

// The vectors come out of arithmetic and get a tolerance, while the two filler floats are
// constants and must be exactly 1.
void ExpectRecord(const TangentRecord& r, const D3DXVECTOR3& tangent, const D3DXVECTOR3& binormal)
{
    EXPECT_NEAR(r.tangent[0], tangent.x, 1e-5f);
    EXPECT_NEAR(r.tangent[1], tangent.y, 1e-5f);
    EXPECT_NEAR(r.tangent[2], tangent.z, 1e-5f);
    EXPECT_EQ(r.one, 1.0f);
    EXPECT_NEAR(r.binormal[0], binormal.x, 1e-5f);
    EXPECT_NEAR(r.binormal[1], binormal.y, 1e-5f);
    EXPECT_NEAR(r.binormal[2], binormal.z, 1e-5f);
    EXPECT_EQ(r.w, 1.0f);
}

// The size is passed along, so zero bytes inside the data do not end the string.
std::string Bytes(const void* data, size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

// Binary mode keeps line ends and zero bytes as they are on disk. A missing file reads as an empty
// string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Replaces an existing file. The stream is a temporary, so it is flushed and closed by the end
    // of the statement and the file can be read at once.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string U32s(const std::vector<uint32_t>& values)
{
    return Bytes(values.data(), values.size() * 4);
}

// The mapping file of a mending: counts and values as unsigned 32-bit words.
std::string MappingFile(const std::vector<uint32_t>& mapping, const std::vector<uint32_t>& indices)
{
    // The layout is N, N mapping values, M, M indices. Five mapping values and six indices make 13
    // words, or 52 bytes.
    return U32s({static_cast<uint32_t>(mapping.size())}) + U32s(mapping) +
           U32s({static_cast<uint32_t>(indices.size())}) + U32s(indices);
}

// n records whose floats are all different, so a copy is told from a mending.
std::string TangentFile(uint32_t n, float base)
{
    // Eight floats to a 32-byte record. TangentFile(5, 100) runs from 100 to 139 and
    // TangentFile(6, 500) from 500 to 547, so the plain and the welded file share no value.
    std::vector<float> floats(static_cast<size_t>(n) * 8);
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = base + static_cast<float>(i);
    return Bytes(floats.data(), floats.size() * 4);
}

class MeshTangentsTest : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // Hand-made triangle orders stay as written.
        Mesh::SetOptimizationEnabled(false);
        // Keeps a test from picking up tangent files unless it asks for them.
        Mesh::SetTangentCacheEnabled(false);
        m_Camera = LookAtOrigin(10.0f);
        // The working folder belongs to the whole process. It is remembered here because a test
        // may change it, and TearDown goes back to it.
        GetCurrentDirectoryA(MAX_PATH, m_PreviousFolder);
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(m_PreviousFolder);
        // These switches are static, so they would carry over into the next tests.
        Mesh::SetOptimizationEnabled(true);
        Mesh::SetTangentCacheEnabled(false);
        DrawTest::TearDown();
    }

    // A fresh working folder holding an empty "Tangents" folder.
    std::string EnterScratch(const std::string& name)
    {
        const std::string folder = TestPaths::Scratch(name);
        EXPECT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        CreateDirectoryA("Tangents", nullptr);
        return folder;
    }

    // The bump map is what makes the chosen technique need tangents, and its channel tells which
    // texture set they are built from. The tests register the material before they create the mesh
    // that names it.
    Material* BumpMaterial(const std::string& name, uint16_t channel)
    {
        Material* material = new Material();
        material->SetMapPresent(MS_Bump, true);
        material->GetMap(MS_Bump)->SetTexCoordIndex(channel);
        m_Scene.SetMaterial(name, material);
        return material;
    }

    // The index is part of the names the mesh gives to its buffers and cache files: owner Chair02
    // with index 1 uses "Chair021.mend".
    Mesh* NewMesh(const ScenePack::Mesh& record, GeomObject& owner, unsigned index = 0)
    {
        return new Mesh(record, &m_Scene, &owner, index, true);
    }

    Scene m_Scene{nullptr};
    Owned<Camera> m_Camera;
    char m_PreviousFolder[MAX_PATH] = {};
};
} // namespace

// --- Building on first need -------------------------------------------------------

TEST_F(MeshTangentsTest, OnlyATechniqueThatNeedsTangentsBuildsThemAndBindsThemAsStreamOne)
{
    // Draws two meshes that differ in their material alone. No material is registered as "Plain",
    // so that mesh has no bump map and must come through the draw without tangents.
    BumpMaterial("Bumpy", 0);
    GeomObject owner("Floor");
    MeshRef plain(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Plain"), owner));
    MeshRef bumpy(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Bumpy"), owner));

    plain->Render(&Recorder());
    EXPECT_FALSE(plain->AreTangentsBuilt());
    EXPECT_EQ(plain->GetCurrentTangentBuffer(), nullptr);
    EXPECT_TRUE(plain->GetVertexMapping().empty());

    bumpy->Render(&Recorder());
    EXPECT_TRUE(bumpy->GetMaterial()->NeedsTangents());
    EXPECT_TRUE(bumpy->AreTangentsBuilt());
    const std::shared_ptr<CManagedVertexBuffer>& tangents = bumpy->GetCurrentTangentBuffer();
    ASSERT_NE(tangents, nullptr);
    EXPECT_EQ(tangents->GetKey(), 0xA0200u);
    EXPECT_EQ(tangents->GetSize(), 4u * 32u);
    EXPECT_EQ(tangents->GetName(), "Floor_mesh00");
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(m_Device->GetStreamSource(1, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stream, tangents->GetBuffer());
    EXPECT_EQ(offset, tangents->GetOffset());
    EXPECT_EQ(stride, 32u);
    // GetStreamSource added a reference, which is returned here.
    if (stream)
        stream->Release();

    // A flat quad keeps its four vertices; every record is (+x, 1, +y, 1).
    EXPECT_EQ(bumpy->GetFullVertexCount(), 4u);
    // The mapping names the source vertex of each final vertex; with nothing split it is the
    // identity.
    EXPECT_EQ(bumpy->GetVertexMapping(), (std::vector<uint32_t>{0, 1, 2, 3}));
    const std::vector<TangentRecord> records = TangentRecords(*bumpy.mesh);
    ASSERT_EQ(records.size(), 4u);
    for (const TangentRecord& r : records)
        ExpectRecord(r, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0));

    // Built once: a second draw changes nothing.
    bumpy->Render(&Recorder());
    EXPECT_EQ(bumpy->GetCurrentTangentBuffer(), tangents);
}

// The triangle (0,0,0)(1,0,1)(0,1,0) with s = x, t = y has the tangent
// (1,0,1). The mender orthogonalises it against (0,0,1) to (1,0,0); with the
// zero normal itself it would have stayed (1,0,1)/sqrt2.
TEST_F(MeshTangentsTest, AZeroNormalReachesTheMenderAsUpWhileTheVertexDataKeepsIt)
{
    BumpMaterial("Bumpy", 0);
    const D3DXVECTOR3 zero(0, 0, 0);
    // The triangle slopes in x and z, so its own tangent is not at right angles to the replacement
    // normal. On a flat triangle both normals would give the same tangent and the test could not
    // tell them apart.
    const std::vector<VertexSpec> triangle = {{D3DXVECTOR3(0, 0, 0), zero, 0, 0, 0, 0},
                                              {D3DXVECTOR3(1, 0, 1), zero, 1, 0, 0, 0},
                                              {D3DXVECTOR3(0, 1, 0), zero, 0, 1, 0, 0}};
    GeomObject owner("Ramp");
    MeshRef mesh(NewMesh(MakeMesh(kFvf32, triangle, {0, 1, 2}, "Bumpy"), owner));
    mesh->PrepareTangents();

    const std::vector<TangentRecord> records = TangentRecords(*mesh.mesh);
    ASSERT_EQ(records.size(), 3u);
    for (const TangentRecord& r : records)
        ExpectRecord(r, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0));
    // Checks both copies, the mesh's own data and the vertex buffer. Bytes 12 to 23 of each
    // 32-byte vertex hold the normal, which must still be zero: the replacement is for the
    // mender's input.
    const uint8_t* data = mesh->GetVertexData().data();
    const uint8_t* buffer = static_cast<const uint8_t*>(mesh->GetManagedVertexBuffer()->GetData(false));
    const float zeros[3] = {0, 0, 0};
    for (unsigned i = 0; i < 3; ++i)
    {
        EXPECT_EQ(std::memcmp(data + i * 32 + 12, zeros, 12), 0) << "vertex data " << i;
        EXPECT_EQ(std::memcmp(buffer + i * 32 + 12, zeros, 12), 0) << "vertex buffer " << i;
    }
}

TEST_F(MeshTangentsTest, TheBumpMapsChannelChoosesTheTextureCoordinates)
{
    // In channel 1 the binormal is +x, because t grows with x there. It follows the texture and is
    // not derived from normal and tangent by a fixed handedness, which would give the opposite
    // sign in one of the two cases.
    struct Case
    {
        uint16_t channel;
        D3DXVECTOR3 tangent, binormal;
    };
    // Channel 0 reads bytes 24 to 31 (s = x), channel 1 bytes 32 to 39 (s = y).
    const Case cases[] = {{0, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)},
                          {1, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel);
        // A name for each channel keeps the two materials apart in the fixture's scene, which both
        // cases share.
        const std::string name = "Bumpy" + std::to_string(c.channel);
        BumpMaterial(name, c.channel);
        GeomObject owner("Floor");
        MeshRef mesh(NewMesh(MakeMesh(kFvf40, Quad(), kQuadIndices, name), owner));
        mesh->PrepareTangents();
        const std::vector<TangentRecord> records = TangentRecords(*mesh.mesh);
        ASSERT_EQ(records.size(), 4u);
        for (const TangentRecord& r : records)
            ExpectRecord(r, c.tangent, c.binormal);
    }
}

// Welding writes bytes 12 to 23 of every vertex and the mender reads them and
// the texture coordinates of the bump channel, so both run only on layouts
// that hold those; the others keep the pack's vertices and get no tangent
// stream, with one line each in the log.
TEST_F(MeshTangentsTest, OnlyLayoutsWithTheirInputsAreWeldedOrGetTangents)
{
    // What a format and bump channel should lead to. The two results are separate: a layout can
    // have a normal to weld and still lack the texture coordinates.
    struct Case
    {
        int fvf;
        uint16_t channel;
        bool welds, tangents;
    };
    // The bump channel reads bytes 24 to 31 or 32 to 39. The second row's vertex ends at byte 32,
    // so channel 1 has nothing to read. In the third row a 4-byte colour sits at byte 24 and
    // pushes the texture set to 28. The sixth row ends at byte 20, inside the range that welding
    // writes.
    const Case cases[] = {
        {kFvf32, 0, true, true},                                                     //
        {kFvf32, 1, true, false},                                                    // no second texture set
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 0, true, false}, // set 0 at byte 28
        {kFvf40, 1, true, true},                                                     //
        {kFvfSkinned, 0, true, true}, // blend data split off: normal at byte 12 from then on
        {D3DFVF_XYZ | D3DFVF_TEX1, 0, false, false},                                 // no normal, 20 bytes
        {D3DFVF_XYZ, 0, false, false},                                               // position only, 12 bytes
    };
    // Matches the owner name used below, which is what makes these meshes ask for welded normals.
    m_Scene.AddMeshNamePattern("Welded.*");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.fvf << " channel " << c.channel);
        const std::string material = "Bumpy" + std::to_string(c.channel);
        BumpMaterial(material, c.channel);
        // The optional parts below are written in the order the format prescribes: blend data,
        // normal, colour, texture sets.
        CVertexWriter writer(c.fvf);
        for (const VertexSpec& v : Quad())
        {
            writer.Float3(v.position.x, v.position.y, v.position.z);
            if (c.fvf & D3DFVF_LASTBETA_UBYTE4)
                writer.Float3(1, 0, 0).BlendIndices(0, 255, 255, 255);
            if (c.fvf & D3DFVF_NORMAL)
                writer.Float3(v.normal.x, v.normal.y, v.normal.z);
            if (c.fvf & D3DFVF_DIFFUSE)
                writer.PackedColor(0xFF808080);
            const int sets = (c.fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
            for (int k = 0; k < sets; ++k)
                writer.Float2(k ? v.s1 : v.s0, k ? v.t1 : v.t0);
        }
        ScenePack::CScenePackWriter pack;
        ScenePack::MeshFrame& frame =
            pack.AddMeshFrame(pack.AddGeomObject("Welded", "", ScenePack::IdentityMatrix()), 0);
        const ScenePack::Mesh record = pack.AddMesh(frame, material, writer, kQuadIndices);

        // Has to exist before the mesh, since welding is first tried in the constructor and its
        // log line would be missed.
        LogCapture log;
        GeomObject owner("Welded");
        MeshRef mesh(NewMesh(record, owner));
        ASSERT_TRUE(mesh->IsValid());
        ASSERT_TRUE(mesh->UsesWeldedNormals());
        const unsigned size = mesh->GetVertexSize();
        // A copy, so that it still shows the state before any tangents when it is compared at the
        // end.
        const Mesh::VertexData plain = mesh->GetVertexData();
        ASSERT_EQ(plain.size(), 4u * size);
        // Fetches the buffer again on each call, because choosing a vertex set may replace or
        // refill it.
        auto buffer = [&mesh] { return static_cast<const uint8_t*>(mesh->GetManagedVertexBuffer()->GetData(false)); };

        // Welding: asked at construction and again by a later draw.
        mesh->SelectVertexSet(true);
        // A layout welded without a normal has had its positions overwritten:
        // nothing that follows would read sensible data.
        ASSERT_EQ(mesh->IsWeldedSetLoaded(), c.welds);
        // Welding may change normals but not positions, so this holds for both kinds of layout.
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(Bytes(buffer() + i * size, 12), Bytes(plain.data() + i * size, 12)) << "position " << i;
        if (!c.welds)
        {
            EXPECT_EQ(Bytes(buffer(), plain.size()), Bytes(plain.data(), plain.size())) << "the plain set stays";
        }
        // One line, although welding was asked for twice: the refusal is remembered and not
        // repeated for later draws.
        EXPECT_EQ(log.Count("ERROR: Object Welded[0] has no normals to weld"), c.welds ? 0u : 1u) << log.Text();

        // Tangents: asked twice, as every pass of a draw without them does.
        mesh->PrepareTangents();
        mesh->PrepareTangents();
        // True for refused layouts as well. It says that the work is settled, and so keeps later
        // passes from trying and logging again.
        EXPECT_TRUE(mesh->AreTangentsBuilt());
        EXPECT_EQ(mesh->GetCurrentTangentBuffer() != nullptr, c.tangents);
        EXPECT_FALSE(mesh->HasTangentBuffers() && !c.tangents);
        EXPECT_EQ(log.Count("that tangent frames are built from"), c.tangents ? 0u : 1u) << log.Text();
        if (c.tangents)
        {
            const std::vector<TangentRecord> records = TangentRecords(*mesh.mesh);
            ASSERT_EQ(records.size(), 4u);
            EXPECT_EQ(records[0].one, 1.0f);
        }
        else
        {
            // A refusal must leave no trace of a mending: no added vertices, no mapping and the
            // same vertex data.
            EXPECT_EQ(mesh->GetFullVertexCount(), 4u);
            EXPECT_TRUE(mesh->GetVertexMapping().empty());
            EXPECT_EQ(mesh->GetVertexData(), plain);
        }
    }
}

// Geometry as triangles of vertex bytes, independent of vertex numbering.
std::multiset<std::string> TrianglesOf(const uint8_t* vertices, unsigned size, const uint16_t* indices, unsigned faces)
{
    // Each entry joins the bytes of a triangle's three corners in drawing order. A multiset
    // ignores the order of the triangles but still counts duplicates, so a lost or doubled
    // triangle shows.
    std::multiset<std::string> out;
    for (unsigned f = 0; f < faces; ++f)
        out.insert(Bytes(vertices + indices[3 * f] * size, size) + Bytes(vertices + indices[3 * f + 1] * size, size) +
                   Bytes(vertices + indices[3 * f + 2] * size, size));
    return out;
}

TEST_F(MeshTangentsTest, SplitVerticesCarryTheirVertexDataAndSkinRecords)
{
    BumpMaterial("Bumpy", 0);
    GeomObject owner("Crate");
    MeshRef mesh(NewMesh(MakeMesh(kFvfSkinned, Cube(), kCubeIndices, "Bumpy"), owner));
    ASSERT_TRUE(mesh->HasSkinWeights());
    const unsigned size = mesh->GetVertexSize();
    // The data, the skin records and the triangles are copied first, since PrepareTangents grows
    // the first two and rewrites the index buffer.
    const Mesh::VertexData before = mesh->GetVertexData();
    const std::vector<SkinWeight> skinBefore = mesh->GetSkinWeights();
    const std::multiset<std::string> trianglesBefore =
        TrianglesOf(before.data(), size, mesh->GetIndexData().data(), mesh->GetFaceCount());

    mesh->PrepareTangents();
    const uint32_t count = mesh->GetFullVertexCount();
    const std::vector<uint32_t>& mapping = mesh->GetVertexMapping();
    EXPECT_GT(count, 8u) << "the corners' faces disagree, so some corners split";
    // The mapping, skin records, vertex data, vertex buffer and tangent stream must grow together.
    // If one stayed at eight entries, a split vertex would read past its end.
    ASSERT_EQ(mapping.size(), count);
    ASSERT_EQ(mesh->GetSkinWeights().size(), count);
    ASSERT_EQ(mesh->GetVertexData().size(), count * size);
    ASSERT_EQ(mesh->GetManagedVertexBuffer()->GetSize(), count * size);
    ASSERT_EQ(TangentRecords(*mesh.mesh).size(), count);
    EXPECT_EQ(mesh->GetFaceCount(), 12u);
    EXPECT_EQ(mesh->GetManagedVertexBuffer()->GetUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));

    const uint8_t* buffer = static_cast<const uint8_t*>(mesh->GetManagedVertexBuffer()->GetData(false));
    for (uint32_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(testing::Message() << "vertex " << i);
        ASSERT_LT(mapping[i], 8u);
        // The original vertices keep their numbers and the splits are appended behind them, so a
        // final vertex below 8 maps to itself.
        if (i < 8)
        {
            EXPECT_EQ(mapping[i], i);
        }
        EXPECT_EQ(Bytes(mesh->GetVertexData().data() + i * size, size), Bytes(before.data() + mapping[i] * size, size));
        EXPECT_EQ(Bytes(buffer + i * size, size), Bytes(before.data() + mapping[i] * size, size));
        // The index bytes differ from vertex to vertex, so a split vertex that took its skin
        // record from the wrong source is caught.
        EXPECT_EQ(Bytes(&mesh->GetSkinWeights()[i], 16), Bytes(&skinBefore[mapping[i]], 16));
    }
    // The index buffer draws the same triangles over the grown vertex list,
    // while the index data keeps the pack's triangles.
    const uint16_t* indices = static_cast<const uint16_t*>(mesh->GetManagedIndexBuffer()->GetData(false));
    EXPECT_EQ(TrianglesOf(buffer, size, indices, 12), trianglesBefore);
    EXPECT_EQ(mesh->GetIndexData(), std::vector<uint16_t>(kCubeIndices.begin(), kCubeIndices.end()));
    // The mended indices are a third list, separate from the index data that keeps the original
    // triangles; the buffer holds these.
    for (size_t k = 0; k < mesh->GetMendedIndices().size(); ++k)
        EXPECT_EQ(indices[k], mesh->GetMendedIndices()[k]);
}

// --- The cache ------------------------------------------------------------------

// Plain and welded sets of the owner Table, mesh 0, each with its own files
// of a different N; the records are copied as they are.
TEST_F(MeshTangentsTest, CacheFilesReplaceTheMendingForTheirOwnVertexSet)
{
    const std::string folder = EnterScratch("TangentCache");
    // ".mend" and ".tbn" belong to the plain vertices, ".mends" and ".tbns" to the welded ones.
    // Mending this flat quad would leave four vertices, so N = 5 and N = 6 show which pair was
    // used.
    WriteFile("Tangents\\Table0.mend", MappingFile({0, 1, 2, 3, 2}, {0, 1, 4, 0, 2, 3}));
    WriteFile("Tangents\\Table0.tbn", TangentFile(5, 100));
    WriteFile("Tangents\\Table0.mends", MappingFile({0, 1, 2, 3, 0, 3}, {4, 1, 2, 5, 2, 3}));
    WriteFile("Tangents\\Table0.tbns", TangentFile(6, 500));
    BumpMaterial("Bumpy", 0);
    Mesh::SetTangentCacheEnabled(true);

    struct Case
    {
        bool welded;
        std::vector<uint32_t> mapping, indices;
        float base;
    };
    // In the welded case the mapping ends in 0, 3: vertex 4 is a copy of vertex 0 and vertex 5 a
    // copy of vertex 3, and the first triangle uses them as 4, 1, 2.
    const Case cases[] = {{false, {0, 1, 2, 3, 2}, {0, 1, 4, 0, 2, 3}, 100},
                          {true, {0, 1, 2, 3, 0, 3}, {4, 1, 2, 5, 2, 3}, 500}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.welded ? "welded" : "plain");
        // A scene for each case, so that the name pattern that turns welding on applies to the
        // welded mesh alone.
        Scene scene(nullptr);
        if (c.welded)
            scene.AddMeshNamePattern("Table");
        Material* material = new Material();
        material->SetMapPresent(MS_Bump, true);
        scene.SetMaterial("Bumpy", material);
        GeomObject owner("Table");
        MeshRef mesh(new Mesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Bumpy"), &scene, &owner, 0, true));
        ASSERT_EQ(mesh->UsesWeldedNormals(), c.welded);
        // The source that the mapping refers to. Final vertex i must equal vertex mapping[i] of
        // the set in use, so the welded case is compared with the welded data.
        const Mesh::VertexData set = c.welded ? mesh->GetWeldedVertexData() : mesh->GetVertexData();
        mesh->PrepareTangents();

        const uint32_t n = static_cast<uint32_t>(c.mapping.size());
        EXPECT_EQ(mesh->GetFullVertexCount(), n);
        EXPECT_EQ(mesh->GetVertexMapping(), c.mapping);
        EXPECT_EQ(mesh->GetMendedIndices(), c.indices);
        const std::shared_ptr<CManagedVertexBuffer>& tangents = mesh->GetCurrentTangentBuffer();
        ASSERT_NE(tangents, nullptr);
        // Byte for byte the file's content: its numbers are no real tangents, so a recalculation
        // would not give them.
        EXPECT_EQ(Bytes(tangents->GetData(false), tangents->GetSize()), TangentFile(n, c.base));
        const uint8_t* buffer = static_cast<const uint8_t*>(mesh->GetManagedVertexBuffer()->GetData(false));
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(Bytes(buffer + i * 32, 32), Bytes(set.data() + c.mapping[i] * 32, 32)) << i;
        const uint16_t* indices = static_cast<const uint16_t*>(mesh->GetManagedIndexBuffer()->GetData(false));
        EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6),
                  std::vector<uint16_t>(c.indices.begin(), c.indices.end()));
    }

    // With the switch off the files are not read: the quad is mended as it is.
    Mesh::SetTangentCacheEnabled(false);
    GeomObject owner("Table");
    MeshRef mesh(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Bumpy"), owner));
    mesh->PrepareTangents();
    EXPECT_EQ(mesh->GetFullVertexCount(), 4u);
    ASSERT_EQ(TangentRecords(*mesh.mesh).size(), 4u);
    ExpectRecord(TangentRecords(*mesh.mesh)[0], D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0));
}

// Owner Chair02, mesh 1: "Chair021.mend". A pair that is missing a file, short
// or inconsistent is refused as if it were missing, and the mesh stays as it was.
TEST_F(MeshTangentsTest, ADamagedOrIncompleteCachePairLeavesTheMeshUnchanged)
{
    EnterScratch("TangentCacheDamage");
    BumpMaterial("Bumpy", 0);
    // N = 5 with vertex 4 as a copy of vertex 1, and M = 6. Most cases below change one thing in
    // this file.
    const std::string good = MappingFile({0, 1, 2, 3, 1}, {0, 4, 2, 0, 2, 3});
    struct Case
    {
        const char* name;
        std::string mapping;
        std::string tangents; // "-" for no file
    };
    // One byte more than the 5 * 32 = 160 that five records take.
    std::string longTangents = TangentFile(5, 0) + "x";
    // The limits sit right next to valid values: four source vertices allow mapping values 0 to 3,
    // so 4 is refused, and N = 5 allows indices 0 to 4, so 5 is refused. The huge N has to be
    // refused without trusting N * 4, which wraps around in 32 bits.
    const Case cases[] = {
        {"mapping file alone", good, "-"},
        {"empty mapping file", "", TangentFile(5, 0)},
        {"fewer mapping values than N", U32s({5, 0, 1, 2}), TangentFile(5, 0)},
        {"no index count", U32s({5, 0, 1, 2, 3, 1}), TangentFile(5, 0)},
        {"fewer indices than M", good.substr(0, good.size() - 4), TangentFile(5, 0)},
        {"bytes after the indices", good + "junk", TangentFile(5, 0)},
        {"huge N", U32s({0xFFFFFFFFu, 0, 0}), TangentFile(5, 0)},
        {"M not whole triangles", MappingFile({0, 1, 2, 3, 1}, {0, 4, 2, 0}), TangentFile(5, 0)},
        {"mapping past the mesh's vertices", MappingFile({0, 1, 2, 4, 1}, {0, 4, 2, 0, 2, 3}), TangentFile(5, 0)},
        {"index past N", MappingFile({0, 1, 2, 3, 1}, {0, 5, 2, 0, 2, 3}), TangentFile(5, 0)},
        {"short tangent file", good, TangentFile(4, 0)},
        {"long tangent file", good, longTangents},
    };
    GeomObject owner("Chair02");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the tangent file of the previous case, so that a case with "-" really has none.
        // The mapping file needs no such step because it is overwritten for each case.
        DeleteFileA("Tangents\\Chair021.tbn");
        WriteFile("Tangents\\Chair021.mend", c.mapping);
        if (c.tangents != "-")
            WriteFile("Tangents\\Chair021.tbn", c.tangents);
        MeshRef mesh(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Bumpy"), owner, 1));
        // Holding the buffers keeps them alive, so the comparisons below show that the mesh still
        // uses the same two objects and not new ones at an old address.
        const std::shared_ptr<CManagedVertexBuffer> vertices = mesh->GetManagedVertexBuffer();
        const std::shared_ptr<CManagedIndexBuffer> indices = mesh->GetManagedIndexBuffer();

        // Asks for the plain pair directly. The cache switch is off in this test and does not stop
        // an explicit load.
        EXPECT_FALSE(mesh->LoadTangents(false));
        EXPECT_EQ(mesh->GetFullVertexCount(), 4u);
        EXPECT_EQ(mesh->GetFaceCount(), 2u);
        EXPECT_TRUE(mesh->GetVertexMapping().empty());
        EXPECT_TRUE(mesh->GetMendedIndices().empty());
        EXPECT_EQ(mesh->GetCurrentTangentBuffer(), nullptr);
        EXPECT_EQ(mesh->GetManagedVertexBuffer(), vertices);
        EXPECT_EQ(mesh->GetManagedIndexBuffer(), indices);
        // A refused load does not count as built, so the mesh can still be mended in the usual
        // way.
        EXPECT_FALSE(mesh->AreTangentsBuilt());
    }

    // The same pair made whole loads.
    WriteFile("Tangents\\Chair021.mend", good);
    WriteFile("Tangents\\Chair021.tbn", TangentFile(5, 0));
    // Shows that the refusals came from the damage and not from the names, the folder or the mesh.
    MeshRef mesh(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Bumpy"), owner, 1));
    EXPECT_TRUE(mesh->LoadTangents(false));
    EXPECT_EQ(mesh->GetVertexMapping(), (std::vector<uint32_t>{0, 1, 2, 3, 1}));
}

// What the writer saves, the reader loads back into the same buffers.
TEST_F(MeshTangentsTest, SavedCacheFilesLoadBackIntoTheSameMending)
{
    const std::string folder = EnterScratch("TangentSave");
    // The folder is removed so that saving has to create it, and so that its absence proves the
    // first call wrote nothing.
    RemoveDirectoryA("Tangents");
    BumpMaterial("Bumpy", 0);
    GeomObject owner("Crate");
    MeshRef mended(NewMesh(MakeMesh(kFvf40, Cube(), kCubeIndices, "Bumpy"), owner, 3));
    mended->SaveTangents(false);
    EXPECT_EQ(GetFileAttributesA("Tangents"), INVALID_FILE_ATTRIBUTES) << "nothing to save before mending";
    mended->PrepareTangents();
    mended->SaveTangents(false);

    // Index 3 of owner Crate gives "Crate3". The file must have the same layout that the hand-made
    // files of the other tests use.
    EXPECT_EQ(ReadFile(folder + "\\Tangents\\Crate3.mend"),
              MappingFile(mended->GetVertexMapping(), mended->GetMendedIndices()));
    const std::shared_ptr<CManagedVertexBuffer>& tangents = mended->GetCurrentTangentBuffer();
    ASSERT_NE(tangents, nullptr);
    EXPECT_EQ(ReadFile(folder + "\\Tangents\\Crate3.tbn"), Bytes(tangents->GetData(false), tangents->GetSize()));

    Mesh::SetTangentCacheEnabled(true);
    // The same owner and index lead to the same file names, and with the cache switched on the
    // files just saved stand in for a second mending.
    MeshRef loaded(NewMesh(MakeMesh(kFvf40, Cube(), kCubeIndices, "Bumpy"), owner, 3));
    loaded->PrepareTangents();
    EXPECT_EQ(loaded->GetFullVertexCount(), mended->GetFullVertexCount());
    EXPECT_EQ(loaded->GetVertexMapping(), mended->GetVertexMapping());
    // The vertex data is not in the cache files. It is equal because the loaded mapping is applied
    // to the same original vertices.
    EXPECT_EQ(loaded->GetVertexData(), mended->GetVertexData());
    EXPECT_EQ(Bytes(loaded->GetCurrentTangentBuffer()->GetData(false), loaded->GetCurrentTangentBuffer()->GetSize()),
              Bytes(tangents->GetData(false), tangents->GetSize()));
    EXPECT_EQ(Bytes(loaded->GetManagedIndexBuffer()->GetData(false), loaded->GetManagedIndexBuffer()->GetSize()),
              Bytes(mended->GetManagedIndexBuffer()->GetData(false), mended->GetManagedIndexBuffer()->GetSize()));
}

TEST_F(MeshTangentsTest, EnsureTangentsPreparesOnlyWhatTheMaterialNeeds)
{
    Material* bump = BumpMaterial("Bumpy", 0);
    bump->GetPassCount(); // chooses the effect
    GeomObject owner("Floor");
    MeshRef plain(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Plain"), owner));
    // Both materials choose their effect first, so that EnsureTangents decides on a known
    // technique without a draw.
    plain->GetMaterial()->GetPassCount();
    MeshRef bumpy(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Bumpy"), owner));
    plain->EnsureTangents();
    bumpy->EnsureTangents();
    EXPECT_FALSE(plain->AreTangentsBuilt());
    EXPECT_TRUE(bumpy->AreTangentsBuilt());
    EXPECT_NE(bumpy->GetCurrentTangentBuffer(), nullptr);
}

// --- Mesh information of a dumped pass -------------------------------------------------

TEST_F(MeshTangentsTest, ADumpedPassWritesTheEffectLineWithoutAnAmbientTechnique)
{
    const std::string folder = EnterScratch("MeshInfo");
    BumpMaterial("Bumpy", 0);
    GeomObject owner("Dumped");
    MeshRef mesh(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Bumpy"), owner));
    // With this set, the draw itself writes a folder into the working folder, named after the
    // owner, the mesh and the pass. That is why the test enters a scratch folder first.
    mesh->SetDumpPasses(true);
    mesh->Render(&Recorder());
    // The file is read in binary, so the expected text also fixes the line end as a single "\n".
    EXPECT_EQ(ReadFile(folder + "\\Dumped_Mesh00_Pass00\\MeshInfo.txt"),
              "Effect: BasicBump; Technique: Tangents [1]\n");
}

TEST_F(MeshTangentsTest, APerLightTechniqueWritesItsAmbientTechniqueFirst)
{
    const std::string folder = EnterScratch("MeshInfoAmbient");
    Material* material = BumpMaterial("Lit", 0);
    // The two templates pick a per-light technique and a separate ambient one, the pairing that
    // adds a second line to the file.
    material->SetEffectNameTemplate("Omni.*");
    material->SetAmbientEffectNameTemplate("Ambient.*");
    GeomObject owner("Lamp");
    MeshRef mesh(NewMesh(MakeMesh(kFvf32, Quad(), kQuadIndices, "Lit"), owner));
    // Writes the information straight into the given folder, without a draw or a dumped pass.
    mesh->WriteInfo("Info");
    EXPECT_EQ(ReadFile(folder + "\\Info\\MeshInfo.txt"),
              "Ambient effect: Ambient [2]\nEffect: OmniBump; Technique: OmniPass [1]\n");
}
