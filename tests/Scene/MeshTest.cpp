// Meshes built from scene-pack records on the real device: vertex formats and
// blend-weight splits, buffer contents and optimisation, record checks,
// welded normals, copies, clones, frame blending and vertex conversion.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Platform.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

using ScenePack::CVertexWriter;

namespace
{
// Record sizes follow from the flags: position 12 bytes, normal 12 and 8 per texture set, so
// 12+12+8 = 32 here and 40 with two sets. The blended format adds 16 bytes of blend data:
// 12+16+12+16 = 56.
const int kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;                               // 0x112
const int kFvf40 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;                               // 0x212
const int kFvf56 = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX2; // 0x121C

// Byte image of one kFvf32 record, filled and written back with memcpy. The field order must stay
// that of the vertex format: position, normal, then the single texture set.
struct Vertex32
{
    float x, y, z, nx, ny, nz, u, v;
};

// Vertex i of a grid strip: distinct positions, normal up, uv from i.
void WriteVertex(CVertexWriter& writer, int fvf, int i)
{
    // x and y together number the vertex, so no two positions coincide: i = 9 gives x = 2, y = 1,
    // z = 0. Tests that match vertices by their bytes depend on this.
    const float x = static_cast<float>(i % 7);
    const float y = static_cast<float>(i / 7);
    const float z = 0.5f * static_cast<float>(i % 3);
    if (fvf & D3DFVF_LASTBETA_UBYTE4)
    {
        // The blended record has three weights as floats and four index bytes where a fourth
        // weight would be, 28 bytes up to the normal. The weights add up to 1.
        writer.Float3(x, y, z);
        writer.Float3(0.5f, 0.25f, 0.25f);
        // The first index changes with i, so a weight entry attached to the wrong vertex shows up
        // in a comparison.
        writer.BlendIndices(static_cast<uint8_t>(i % 4), 1, 255, 255);
    }
    else
    {
        writer.Float3(x, y, z);
    }
    writer.Float3(0, 0, 1);
    // The texture count is a number held in bits 8 to 11 of the format, not a flag: 0x212 & 0xF00
    // = 0x200, shifted by 8 gives 2.
    const int sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Adding s to u keeps the sets apart: vertex 3 has (0.3, 0.6) in set 0 and (1.3, 0.6) in set
    // 1, so reading the wrong set cannot pass for the right one.
    for (int s = 0; s < sets; ++s)
        writer.Float2(0.1f * static_cast<float>(i) + s, 0.2f * static_cast<float>(i));
}

// A pack mesh record of vertexCount vertices and a fan of triangles over them.
ScenePack::Mesh MakeRecord(int fvf, int vertexCount, const std::string& material = "Missing")
{
    // The writer is given the same format that WriteVertex branches on, so the fields written
    // match the format stored with the record.
    CVertexWriter writer(fvf);
    for (int i = 0; i < vertexCount; ++i)
        WriteVertex(writer, fvf, i);
    std::vector<uint16_t> indices;
    // n vertices give n - 2 triangles (0, i, i+1), and fewer than three give none. The cap at
    // 65536 keeps i + 1 at 65535 or less, so the casts to 16 bits lose nothing; vertices beyond
    // that are stored but no triangle uses them.
    for (int i = 1; i + 1 < std::min(vertexCount, 65536); ++i)
    {
        indices.push_back(0);
        indices.push_back(static_cast<uint16_t>(i));
        indices.push_back(static_cast<uint16_t>(i + 1));
    }
    // The pack is only scaffolding for building one record. The record is returned by value, so it
    // outlives this local writer.
    ScenePack::CScenePackWriter pack;
    ScenePack::GeomObject& object = pack.AddGeomObject("Table01", "", ScenePack::IdentityMatrix());
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(object, 0);
    return pack.AddMesh(frame, material, writer, indices);
}

// Triangles as sets of three vertices' bytes: compares two meshes' geometry
// regardless of face and vertex order.
std::multiset<std::string> Triangles(const uint8_t* vertices, unsigned vertexSize, const uint16_t* indices,
                                     unsigned faceCount)
{
    // A multiset, so that a triangle drawn twice or dropped makes the sets differ, where a plain
    // set would hide a duplicate.
    std::multiset<std::string> out;
    for (unsigned f = 0; f < faceCount; ++f)
    {
        // Each corner is the full bytes of its vertex, not its index, so renumbering the vertices
        // does not change the result.
        std::array<std::string, 3> corners;
        for (int c = 0; c < 3; ++c)
            corners[c].assign(reinterpret_cast<const char*>(vertices) + indices[3 * f + c] * vertexSize, vertexSize);
        // Keep the winding: rotate so the smallest corner comes first.
        const int first = static_cast<int>(std::min_element(corners.begin(), corners.end()) - corners.begin());
        // Corners (B, C, A) and (C, A, B) both become (A, B, C), while the flipped face (A, C, B)
        // stays different.
        out.insert(corners[first] + corners[(first + 1) % 3] + corners[(first + 2) % 3]);
    }
    return out;
}

// Reads the mesh's own copy of the vertices and indices. BufferTriangles does the same for the
// managed buffers, so comparing the two shows whether both were changed together.
std::multiset<std::string> Triangles(const Mesh& mesh)
{
    return Triangles(mesh.GetVertexData().data(), mesh.GetVertexSize(), mesh.GetIndexData().data(),
                     mesh.GetFaceCount());
}

// Takes the face count and vertex size from the mesh, because the buffers are read here as untyped
// bytes.
std::multiset<std::string> BufferTriangles(const Mesh& mesh)
{
    return Triangles(static_cast<const uint8_t*>(mesh.GetManagedVertexBuffer()->GetData(false)),
                     mesh.GetVertexSize(),
                     static_cast<const uint16_t*>(mesh.GetManagedIndexBuffer()->GetData(false)),
                     mesh.GetFaceCount());
}

// Normals of the vertices as the data holds them.
std::vector<D3DXVECTOR3> Normals(const uint8_t* data, unsigned vertexSize, unsigned count)
{
    std::vector<D3DXVECTOR3> out(count);
    // The normal starts at byte 12, right after the position. That holds for formats without blend
    // data, so blended pack records must not be passed in; a mesh's split vertices are fine.
    for (unsigned i = 0; i < count; ++i)
        std::memcpy(&out[i], data + i * vertexSize + 12, 12);
    return out;
}

// Holds a mesh the way its owners do.
struct MeshRef
{
    // A new mesh starts with a count of zero, so this AddRef makes the test its first holder and
    // the Release in the destructor frees it, also when an ASSERT leaves the test early.
    explicit MeshRef(Mesh* m) : mesh(m) { mesh->AddRef(); }
    ~MeshRef() { mesh->Release(); }
    Mesh* operator->() const { return mesh; }
    Mesh& operator*() const { return *mesh; }
    Mesh* mesh;
};

// Fixture for tests that need a real device. It registers the device with the device manager and
// supplies a named owner for the meshes.
class MeshTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The base class runs first because the next line hands its m_Device to the device
        // manager, and meshes are built only after that.
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        // The switch is static and outlives a test. Some tests turn it off, so each one starts
        // from a known state.
        Mesh::SetOptimizationEnabled(true);
    }
    void TearDown() override { Mesh::SetOptimizationEnabled(true); }

    // The owner's name turns up in buffer names such as Table01_mesh03 and in log lines, so the
    // expected strings below depend on it.
    GeomObject m_Owner{"Table01"};
};
} // namespace

// ---------------------------------------------------------------------------

TEST_F(MeshTest, VertexFormatsGiveSizesAndBlendRecordsAreSplit)
{
    // recordSize is the vertex size in the pack and meshSize the size after the blend data is
    // split off. They differ by 16 bytes for skinned formats: 56 becomes 40 and 48 becomes 32.
    struct Case
    {
        int fvf;
        unsigned recordSize;
        unsigned meshFvf;
        unsigned meshSize;
        bool skinned;
    };
    const Case cases[] = {
        {kFvf32, 32, 0x112, 32, false},
        {kFvf40, 40, 0x212, 40, false},
        {kFvf56, 56, 0x212, 40, true},
        {D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, 48, 0x112, 32, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fvf 0x" << std::hex << c.fvf);
        // Six vertices make a fan of four triangles, hence the 12 indices expected below, or 24
        // bytes.
        const ScenePack::Mesh record = MakeRecord(c.fvf, 6);
        ASSERT_EQ(record.vertices().size(), 6 * c.recordSize);
        // The 3 is the mesh's number within its owner and becomes the two-digit suffix of the
        // buffer names. The last argument says that the object has a single frame, which is one
        // condition for optimisation.
        MeshRef mesh(new Mesh(record, nullptr, &m_Owner, 3, true));
        ASSERT_TRUE(mesh->IsValid());
        EXPECT_EQ(mesh->GetFVF(), c.meshFvf);
        EXPECT_EQ(mesh->GetVertexSize(), c.meshSize);
        EXPECT_EQ(mesh->GetVertexCount(), 6);
        EXPECT_EQ(mesh->GetFaceCount(), 4u);
        EXPECT_EQ(mesh->GetIndexCount(), 12u);
        EXPECT_EQ(mesh->HasSkinWeights(), c.skinned);
        EXPECT_EQ(mesh->GetDefaultBufferUsage(), c.skinned ? DWORD(D3DUSAGE_DYNAMIC) : 0u);
        EXPECT_EQ(mesh->GetManagedVertexBuffer()->GetName(), "Table01_mesh03");
        EXPECT_EQ(mesh->GetManagedIndexBuffer()->GetName(), "Table01_mesh03");
        EXPECT_EQ(mesh->GetManagedIndexBuffer()->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
        EXPECT_EQ(mesh->GetManagedVertexBuffer()->GetUsage(), mesh->GetDefaultBufferUsage() | D3DUSAGE_WRITEONLY);
        // Meshes without skin weights may be reordered by the optimiser here, so a comparison
        // vertex by vertex makes sense for skinned ones only.
        if (!c.skinned)
            continue;

        // Skinned meshes keep the pack's vertex order: vertex i is the
        // record's position and its bytes from 28 on, the weights split off.
        const std::string& bytes = record.vertices();
        for (unsigned i = 0; i < 6; ++i)
        {
            const uint8_t* v = mesh->GetVertexData().data() + i * c.meshSize;
            const char* r = bytes.data() + i * c.recordSize;
            EXPECT_EQ(std::memcmp(v, r, 12), 0);
            // In the record the normal follows 12 bytes of position and 16 of blend data, at 28;
            // in the mesh it follows the position directly, at 12. The rest is 28 bytes for the
            // 56-byte format and 20 for the 48-byte one.
            EXPECT_EQ(std::memcmp(v + 12, r + 28, c.recordSize - 28), 0);
            const SkinWeight& w = mesh->GetSkinWeights()[i];
            EXPECT_FLOAT_EQ(w.weights[0], 0.5f);
            EXPECT_FLOAT_EQ(w.weights[2], 0.25f);
            EXPECT_EQ(w.bones[0], i % 4);
            EXPECT_EQ(w.bones[2], 255);
        }
        EXPECT_EQ(std::memcmp(mesh->GetManagedVertexBuffer()->GetData(false), mesh->GetVertexData().data(),
                              6 * c.meshSize),
                  0);
        EXPECT_EQ(std::memcmp(mesh->GetManagedIndexBuffer()->GetData(false), record.indices().data(), 24), 0)
            << "a skinned mesh is never reordered";
    }
}

TEST_F(MeshTest, BonesAreKeptOnlyWithBlendWeightsAsLowEightBits)
{
    ScenePack::Mesh skinned = MakeRecord(kFvf56, 4);
    ScenePack::Mesh plain = MakeRecord(kFvf32, 4);
    // Both records get the same bones, so the blend format is the only thing that can explain the
    // different bone counts.
    for (ScenePack::Mesh* record : {&skinned, &plain})
    {
        ScenePack::Bone* a = record->add_bone();
        a->set_name("Spine");
        // 300 does not fit in eight bits: 300 - 256 = 44, the index expected from the mesh. The
        // second bone's 2 passes through unchanged.
        a->set_index(300);
        ScenePack::Bone* b = record->add_bone();
        b->set_name("Head");
        b->set_index(2);
    }
    MeshRef withWeights(new Mesh(skinned, nullptr, &m_Owner, 0, true));
    ASSERT_EQ(withWeights->GetBoneCount(), 2u);
    EXPECT_EQ(withWeights->GetBone(0).name, "Spine");
    EXPECT_EQ(withWeights->GetBoneIndex(0), 44);
    EXPECT_EQ(withWeights->GetBone(1).name, "Head");
    EXPECT_EQ(withWeights->GetBoneIndex(1), 2);

    MeshRef withoutWeights(new Mesh(plain, nullptr, &m_Owner, 0, true));
    EXPECT_EQ(withoutWeights->GetBoneCount(), 0u);
}

TEST_F(MeshTest, OneFrameMeshIsOptimisedAndDataMatchesBuffers)
{
    // 40 vertices give 38 triangles, enough for the optimiser to choose another face order, which
    // a check below relies on.
    const ScenePack::Mesh record = MakeRecord(kFvf32, 40);
    const std::multiset<std::string> packTriangles =
        Triangles(reinterpret_cast<const uint8_t*>(record.vertices().data()), 32,
                  reinterpret_cast<const uint16_t*>(record.indices().data()), record.numindices() / 3);

    // The capture has to exist before the mesh is built, since the optimiser's messages are logged
    // during construction.
    LogCapture log;
    MeshRef mesh(new Mesh(record, nullptr, &m_Owner, 0, true));
    ASSERT_TRUE(mesh->IsValid());
    // Optimising may change the order of faces and vertices but not what is drawn, so the data and
    // the buffers are both compared as unordered triangles with the pack.
    EXPECT_EQ(Triangles(*mesh), packTriangles);
    EXPECT_EQ(BufferTriangles(*mesh), packTriangles);
    // Guards against the test passing without any optimisation: unchanged triangles alone would
    // also be true of a mesh that was left as it came.
    EXPECT_NE(std::memcmp(mesh->GetIndexData().data(), record.indices().data(), record.indices().size()), 0)
        << "the faces were reordered";
    EXPECT_EQ(std::memcmp(mesh->GetManagedIndexBuffer()->GetData(false), mesh->GetIndexData().data(),
                          mesh->GetIndexCount() * 2),
              0);
    EXPECT_EQ(std::memcmp(mesh->GetManagedVertexBuffer()->GetData(false), mesh->GetVertexData().data(), 40 * 32), 0);
    EXPECT_EQ(log.Count("index buffer"), 0u) << log.Text();
    // Where D3DXOptimizeVertices is missing (the platform check the mesh asks
    // too) the vertex step is skipped and reported as a failed call, and the
    // vertices keep the pack's order; elsewhere the vertices are the pack's
    // records relabelled by the remap (the faces above still draw the same
    // triangles).
    if (Platform::IsRunningUnderWine())
    {
        EXPECT_EQ(log.Count("FAILED to optimize mesh (parent object Table01) vertex buffer: E_NOTIMPL"), 1u)
            << log.Text();
        EXPECT_EQ(std::memcmp(mesh->GetVertexData().data(), record.vertices().data(), 40 * 32), 0);
    }
    else
    {
        EXPECT_EQ(log.Count("FAILED to optimize"), 0u) << log.Text();
        // Cutting the vertices into 32-byte records and comparing them as multisets ignores order
        // but still catches a lost, repeated or altered vertex.
        std::multiset<std::string> packRecords, meshRecords;
        for (size_t i = 0; i < 40; ++i)
        {
            packRecords.insert(record.vertices().substr(i * 32, 32));
            meshRecords.insert(std::string(reinterpret_cast<const char*>(mesh->GetVertexData().data()) + i * 32, 32));
        }
        EXPECT_EQ(meshRecords, packRecords) << "the same records, in another order";
    }

    // The Direct3D buffers receive the same bytes.
    IDirect3DVertexBuffer9* vb = mesh->GetVertexBuffer();
    ASSERT_NE(vb, nullptr);
    void* p = nullptr;
    // The mesh's vertices start at the managed buffer's offset within the Direct3D buffer, so the
    // lock covers exactly this mesh's 1280 bytes.
    ASSERT_TRUE(SUCCEEDED(vb->Lock(mesh->GetManagedVertexBuffer()->GetOffset(), 40 * 32, &p, D3DLOCK_READONLY)));
    EXPECT_EQ(std::memcmp(p, mesh->GetVertexData().data(), 40 * 32), 0);
    vb->Unlock();
}

TEST_F(MeshTest, UnoptimisedMeshesKeepThePackOrder)
{
    const ScenePack::Mesh record = MakeRecord(kFvf32, 12);
    struct Case
    {
        const char* name;
        bool switchOn;
        bool singleFrame;
    };
    // Each case leaves one of the two conditions unmet: the first has a single frame but the
    // switch is off, the second has the switch on but more than one frame.
    for (const Case& c : {Case{"switch off", false, true}, Case{"vertex animation", true, false}})
    {
        SCOPED_TRACE(c.name);
        // Set inside the loop and before the mesh is built, because the constructor is where the
        // switch takes effect.
        Mesh::SetOptimizationEnabled(c.switchOn);
        LogCapture log;
        MeshRef mesh(new Mesh(record, nullptr, &m_Owner, 0, c.singleFrame));
        EXPECT_EQ(std::memcmp(mesh->GetIndexData().data(), record.indices().data(), record.indices().size()), 0);
        EXPECT_EQ(std::memcmp(mesh->GetManagedIndexBuffer()->GetData(false), record.indices().data(),
                              record.indices().size()),
                  0);
        EXPECT_EQ(std::memcmp(mesh->GetManagedVertexBuffer()->GetData(false), record.vertices().data(),
                              record.vertices().size()),
                  0);
        EXPECT_EQ(log.Count("FAILED to optimize"), 0u);
    }
}

TEST_F(MeshTest, VertexColourIsLoggedOnceAndTheMeshBuilt)
{
    // The format has no normal: 12 bytes of position, 4 of colour and 8 of texture coordinates
    // give the 24-byte vertex checked at the end.
    const int fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    CVertexWriter writer(fvf);
    for (int i = 0; i < 3; ++i)
        writer.Float3(static_cast<float>(i), 0, 0).PackedColor(0xFF112233).Float2(0, 0);
    ScenePack::CScenePackWriter pack;
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(pack.AddGeomObject("Lamp", "", ScenePack::IdentityMatrix()), 0);
    const ScenePack::Mesh record = pack.AddMesh(frame, "M", writer, {0, 1, 2});

    LogCapture log;
    GeomObject lamp("Lamp");
    MeshRef mesh(new Mesh(record, nullptr, &lamp, 2, true));
    EXPECT_TRUE(mesh->IsValid());
    // The number in brackets is the mesh index passed to the constructor. The count of exactly one
    // shows that the message comes per mesh, not per vertex.
    EXPECT_EQ(log.Count("Object Lamp[2] have vertex color.\n"), 1u) << log.Text();
    EXPECT_EQ(mesh->GetVertexSize(), 24u);
}

TEST_F(MeshTest, MoreThan65535VerticesAreLoggedKeptAndNeverVertexOptimised)
{
    // 16-bit indices reach vertex 65535 at most, so the last 4464 of these vertices belong to no
    // triangle. They must still be kept.
    const ScenePack::Mesh record = MakeRecord(kFvf32, 70000);
    LogCapture log;
    MeshRef mesh(new Mesh(record, nullptr, &m_Owner, 0, true));
    ASSERT_TRUE(mesh->IsValid());
    EXPECT_EQ(log.Count("ERROR: Object Table01 contain more than 65535 vertices\n"), 1u);
    EXPECT_EQ(mesh->GetFullVertexCount(), 70000u);
    EXPECT_EQ(mesh->GetVertexData().size(), 70000u * 32);
    EXPECT_EQ(mesh->GetManagedVertexBuffer()->GetSize(), 70000u * 32);
    // A failed vertex step would log this text. Where the step can succeed it logs nothing, and
    // the byte comparison with the pack below covers that case.
    EXPECT_EQ(log.Count("vertex buffer:"), 0u) << "no vertex remap was attempted";
    EXPECT_EQ(std::memcmp(mesh->GetManagedVertexBuffer()->GetData(false), record.vertices().data(),
                          record.vertices().size()),
              0);
    // The faces may still have been reordered, so the indices are not compared with the pack, only
    // the buffers with the mesh's own data.
    EXPECT_EQ(BufferTriangles(*mesh), Triangles(*mesh));
}

TEST_F(MeshTest, InconsistentRecordsFailTheMeshWithALogLine)
{
    // damage breaks one thing in an otherwise good record. The lambdas capture nothing, so they
    // convert to plain function pointers.
    struct Case
    {
        const char* name;
        void (*damage)(ScenePack::Mesh&);
    };
    // The good record has 5 vertices in 160 bytes and 9 indices in 18 bytes. The cases shorten the
    // bytes or raise a count so that they disagree, such as 6 vertices needing 192 bytes. Byte 2
    // of the indices is the low byte of the second index, which turns into 9 with only vertices 0
    // to 4 present.
    const Case cases[] = {
        {"vertex bytes short", [](ScenePack::Mesh& r) { r.mutable_vertices()->resize(r.vertices().size() - 4); }},
        {"vertex count too high", [](ScenePack::Mesh& r) { r.set_numvertices(r.numvertices() + 1); }},
        {"index bytes short", [](ScenePack::Mesh& r) { r.mutable_indices()->resize(r.indices().size() - 2); }},
        {"index count too high", [](ScenePack::Mesh& r) { r.set_numindices(r.numindices() + 3); }},
        {"index past the vertices", [](ScenePack::Mesh& r) { (*r.mutable_indices())[2] = 9; }},
        {"negative vertex count", [](ScenePack::Mesh& r) { r.set_numvertices(-1); }},
        {"unknown vertex format", [](ScenePack::Mesh& r) { r.set_vertexformat(0); }},
        {"two blend values", [](ScenePack::Mesh& r) { r.set_vertexformat(D3DFVF_XYZB2 | D3DFVF_NORMAL); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScenePack::Mesh record = MakeRecord(kFvf32, 5);
        c.damage(record);
        LogCapture log;
        MeshRef mesh(new Mesh(record, nullptr, &m_Owner, 1, true));
        // A bad record does not stop construction: the mesh exists, reports zero faces and
        // vertices and has no vertex buffer, but still carries a material, so callers can ask for
        // it without a null check.
        EXPECT_FALSE(mesh->IsValid());
        EXPECT_EQ(log.Count("ERROR: Object Table01[1] has a bad mesh record"), 1u) << log.Text();
        EXPECT_EQ(mesh->GetFaceCount(), 0u);
        EXPECT_EQ(mesh->GetFullVertexCount(), 0u);
        EXPECT_EQ(mesh->GetVertexBuffer(), nullptr);
        EXPECT_NE(mesh->GetMaterial(), nullptr);
    }
}

TEST_F(MeshTest, TenIndicesGiveThreeFaces)
{
    CVertexWriter writer(kFvf32);
    for (int i = 0; i < 4; ++i)
        WriteVertex(writer, kFvf32, i);
    ScenePack::CScenePackWriter pack;
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(pack.AddGeomObject("Table01", "", ScenePack::IdentityMatrix()), 0);
    // Ten indices are three faces and one left over. The face count rounds down to 3, while the
    // buffer holds all ten, 20 bytes.
    const ScenePack::Mesh record = pack.AddMesh(frame, "M", writer, {0, 1, 2, 0, 2, 3, 1, 2, 3, 3});
    MeshRef mesh(new Mesh(record, nullptr, &m_Owner, 0, true));
    ASSERT_TRUE(mesh->IsValid());
    EXPECT_EQ(mesh->GetFaceCount(), 3u);
    EXPECT_EQ(mesh->GetManagedIndexBuffer()->GetSize(), 20u);
    EXPECT_EQ(std::memcmp(mesh->GetManagedIndexBuffer()->GetData(false), mesh->GetIndexData().data(), 20), 0)
        << "the index left over after the last face is kept in data and buffer alike";
}

TEST_F(MeshTest, BoundingBoxAndCornersFollowTheTransformedPositions)
{
    MeshRef mesh(new Mesh(MakeRecord(kFvf32, 15), nullptr, &m_Owner, 0, false));
    // x 0..6, y 0..2, z 0..1
    const std::vector<D3DXVECTOR3> expected = {{0, 0, 0}, {6, 2, 1}, {0, 0, 1}, {0, 2, 1},
                                               {6, 0, 1}, {6, 0, 0}, {6, 2, 0}, {0, 2, 0}};
    // Corner 0 is the minimum and corner 1 the maximum; the other six follow in a fixed order,
    // which this test pins down.
    ASSERT_EQ(mesh->GetBoxCorners().size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(mesh->GetBoxCorners()[i], expected[i]) << "corner " << i;

    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, 10, -1, 2);
    D3DXVECTOR3 low, high;
    mesh->GetBoundingBoxMin(&low, move);
    mesh->GetBoundingBoxMax(&high, move);
    // The offset (10, -1, 2) is added to both ends: (0, 0, 0) becomes (10, -1, 2) and (6, 2, 1)
    // becomes (16, 1, 3).
    EXPECT_EQ(low, D3DXVECTOR3(10, -1, 2));
    EXPECT_EQ(high, D3DXVECTOR3(16, 1, 3));
}

TEST_F(MeshTest, MaterialsComeFromTheSceneOrAreDefaultsNamedAfterTheRecord)
{
    // Every material and scene is on the effect library's observer list while
    // it lives, so the list shows who frees them.
    auto live = [] { return EffectManager::Instance(Storage::GetMainStorage())->GetObservers().size(); };
    // The list may already hold other entries, so the later checks count relative to this number.
    const size_t before = live();
    {
        // The inner block ends the lives of the scene and the meshes before the last count is
        // taken. The meshes are declared after the scene, so they are released first.
        Scene scene(m_Device);
        Material* glass = new Material();
        glass->SetName("Glass");
        // The alpha map is what makes the mesh transparent: wood has none, and switching to it
        // clears the flag below.
        glass->SetMapPresent(MS_Alpha, true);
        scene.SetMaterial("Glass", glass);
        Material* wood = new Material();
        scene.SetMaterial("Wood", wood);

        MeshRef clear(new Mesh(MakeRecord(kFvf32, 3, "Glass"), &scene, &m_Owner, 0, true));
        EXPECT_EQ(clear->GetMaterial(), glass);
        EXPECT_TRUE(clear->IsTransparent());
        clear->SetMaterial(nullptr);
        EXPECT_TRUE(clear->IsTransparent()) << "a null material leaves the flag";
        clear->SetMaterial(wood);
        EXPECT_FALSE(clear->IsTransparent());

        MeshRef missing(new Mesh(MakeRecord(kFvf32, 3, "Stone"), &scene, &m_Owner, 1, true));
        ASSERT_NE(missing->GetMaterial(), nullptr);
        EXPECT_EQ(missing->GetMaterial()->GetName(), "Stone");
        EXPECT_EQ(scene.GetMaterial("Stone"), nullptr) << "the default material is not added to the scene";
        EXPECT_FALSE(missing->IsTransparent());

        // The default material lives as long as the mesh or a copy of it.
        Mesh* copy = new Mesh(*missing);
        // The copy starts unheld, so this AddRef and the Release below destroy it again. The
        // default material must survive that, because the mesh it was copied from still uses it.
        copy->AddRef();
        EXPECT_EQ(copy->GetMaterial(), missing->GetMaterial());
        copy->Release();
        // Glass, wood and the default Stone material plus the scene make four. A fifth would mean
        // that the copy had made or left behind a material of its own.
        EXPECT_EQ(live(), before + 4) << "the scene and three materials";
    }
    EXPECT_EQ(live(), before);
}

TEST_F(MeshTest, LightMapOfAMeshWithOneTextureSetReadsChannelZero)
{
    struct Case
    {
        int fvf;
        uint32_t channel;
        bool changed;
    };
    // With one texture set, channel 1 does not exist and the light map is moved to channel 0. With
    // two sets it stays on 1 and is not marked as changed.
    for (const Case& c : {Case{kFvf32, 0, true}, Case{kFvf40, 1, false}})
    {
        SCOPED_TRACE(testing::Message() << "fvf 0x" << std::hex << c.fvf);
        Scene scene(m_Device);
        Material* lit = new Material();
        lit->SetMapPresent(MS_Light, true);
        scene.SetMaterial("Lit", lit);
        Map* lightMap = lit->GetMap(MS_Light);
        ASSERT_NE(lightMap, nullptr);
        lightMap->SetTexCoordIndex(1);
        // Called for its side effect: reading the flag clears it. Otherwise the change made by the
        // line above would still be reported in the case that expects none.
        lightMap->HasChanged();

        MeshRef mesh(new Mesh(MakeRecord(c.fvf, 3, "Lit"), &scene, &m_Owner, 0, true));
        EXPECT_EQ(lightMap->GetTexCoordIndex(), c.channel);
        EXPECT_EQ(lightMap->HasChanged(), c.changed);
    }
}

TEST_F(MeshTest, WeldedNormalsShareOneNormalPerPosition)
{
    // Two triangles folded along the edge (0,0,0)-(0,1,0); the edge's vertices
    // are duplicated with the normals of their own faces, and a loose vertex
    // used by no triangle keeps its normal.
    CVertexWriter writer(kFvf32);
    auto add = [&](float x, float y, float z, float nx, float nz) { writer.Float3(x, y, z).Float3(nx, 0, nz).Float2(0, 0); };
    add(0, 0, 0, 0, 1);  // 0 face A
    add(0, 1, 0, 0, 1);  // 1 face A
    add(-1, 0, 0, 0, 1); // 2 face A
    add(0, 0, 0, 1, 0);  // 3 face B
    add(0, 1, 0, 1, 0);  // 4 face B
    add(0, 0, -1, 1, 0); // 5 face B
    add(5, 5, 5, 0, 1);  // 6 unused
    ScenePack::CScenePackWriter pack;
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(pack.AddGeomObject("Roof01", "", ScenePack::IdentityMatrix()), 0);
    // The index order fixes the direction of the face normals. Face A is 0, 2, 1 and face B is 3,
    // 4, 5, which gives +z and +x in the formula below.
    const ScenePack::Mesh record = pack.AddMesh(frame, "M", writer, {0, 2, 1, 3, 4, 5});

    Scene scene(m_Device);
    // The pattern is matched against the owner's name: Roof01 gets welded normals, and Table01
    // further down does not, with the very same record.
    scene.AddMeshNamePattern("Roof.*");
    GeomObject roof("Roof01");
    // Expected normals are listed by vertex number, so the vertices must stay in the order in
    // which they were added.
    Mesh::SetOptimizationEnabled(false);
    MeshRef mesh(new Mesh(record, &scene, &roof, 0, true));
    ASSERT_TRUE(mesh->UsesWeldedNormals());
    EXPECT_TRUE(mesh->IsWeldedSetLoaded());

    // Face normal = normalize((p2 - p0) x (p1 - p0)).
    const D3DXVECTOR3 a(0, 0, 1);  // (0,1,0)x(-1,0,0)
    const D3DXVECTOR3 b(1, 0, 0);  // (0,0,-1)x(0,1,0)
    D3DXVECTOR3 edge = a + b;
    // The two face normals are perpendicular, so the shared normal is (1, 0, 1) scaled to length
    // 1, about (0.707, 0, 0.707). All four edge vertices get it, since they lie at just two
    // positions.
    D3DXVec3Normalize(&edge, &edge);
    const std::vector<D3DXVECTOR3> expected = {edge, edge, a, edge, edge, b, {0, 0, 1}};
    const auto welded = Normals(static_cast<const uint8_t*>(mesh->GetManagedVertexBuffer()->GetData(false)), 32, 7);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(welded[i].x, expected[i].x, 1e-5f) << "vertex " << i;
        EXPECT_NEAR(welded[i].y, expected[i].y, 1e-5f) << "vertex " << i;
        EXPECT_NEAR(welded[i].z, expected[i].z, 1e-5f) << "vertex " << i;
    }
    // The pack's normals stay in the vertex data and come back on demand.
    EXPECT_EQ(Normals(mesh->GetVertexData().data(), 32, 7)[3], D3DXVECTOR3(1, 0, 0));
    // Puts the pack's vertices back into the buffer. The mesh keeps both sets, so the buffer then
    // equals the record byte for byte.
    mesh->SelectVertexSet(false);
    EXPECT_FALSE(mesh->IsWeldedSetLoaded());
    EXPECT_EQ(std::memcmp(mesh->GetManagedVertexBuffer()->GetData(false), record.vertices().data(), 7 * 32), 0);

    GeomObject other("Table01");
    MeshRef plain(new Mesh(record, &scene, &other, 0, true));
    EXPECT_FALSE(plain->UsesWeldedNormals());
    EXPECT_FALSE(plain->IsWeldedSetLoaded());
}

TEST_F(MeshTest, ClonesOwnTheirVerticesAndStartUnheld)
{
    Scene scene(m_Device);
    // Makes the source load its welded set, so its buffer differs in origin from its vertex data
    // and the test can tell which of the two a clone starts from.
    scene.AddMeshNamePattern("Table01");
    MeshRef source(new Mesh(MakeRecord(kFvf32, 8), &scene, &m_Owner, 4, false));
    ASSERT_TRUE(source->IsWeldedSetLoaded());

    Mesh* clone = source->Clone();
    // Whoever calls Clone must take the first reference; the clone is not held on return.
    EXPECT_EQ(clone->GetRefCount(), 0);
    clone->AddRef();
    EXPECT_EQ(clone->GetManagedVertexBuffer()->GetName(), "Table01_mesh04_clone");
    EXPECT_NE(clone->GetManagedVertexBuffer(), source->GetManagedVertexBuffer());
    // Indices are shared, both the buffer and the data, while each clone has vertices of its own.
    // The & comparisons test for the same object, not for equal contents.
    EXPECT_EQ(clone->GetManagedIndexBuffer(), source->GetManagedIndexBuffer());
    EXPECT_EQ(&clone->GetIndexData(), &source->GetIndexData());
    EXPECT_NE(&clone->GetVertexData(), &source->GetVertexData());
    EXPECT_EQ(clone->GetVertexData(), source->GetVertexData());
    // The clone's buffer starts with what the source buffer held: the welded set.
    EXPECT_EQ(std::memcmp(clone->GetManagedVertexBuffer()->GetData(false),
                          source->GetManagedVertexBuffer()->GetData(false), 8 * 32),
              0);
    EXPECT_EQ(std::memcmp(clone->GetManagedVertexBuffer()->GetData(false), source->GetWeldedVertexData().data(),
                          8 * 32),
              0);

    // A plain copy shares everything.
    Mesh* copy = new Mesh(*source);
    EXPECT_EQ(copy->GetRefCount(), 0);
    copy->AddRef();
    EXPECT_EQ(copy->GetManagedVertexBuffer(), source->GetManagedVertexBuffer());
    EXPECT_EQ(&copy->GetVertexData(), &source->GetVertexData());
    copy->Release();
    clone->Release();
    // Releasing the copy and the clone must not touch the source's own count or the indices it
    // shared with them.
    EXPECT_EQ(source->GetRefCount(), 1);
    EXPECT_EQ(source->GetFaceCount(), 6u);
}

TEST_F(MeshTest, BlendFramesWritesPositionsAndNormalsOnly)
{
    const ScenePack::Mesh first = MakeRecord(kFvf32, 5);
    // The second frame is the first moved by 4 along x, with the normal turned from +z to +x.
    // Texture coordinates are the same in both.
    ScenePack::Mesh second = first;
    std::string& bytes = *second.mutable_vertices();
    for (int i = 0; i < 5; ++i)
    {
        Vertex32 v;
        std::memcpy(&v, bytes.data() + i * 32, 32);
        v.x += 4;
        v.nz = 0;
        v.nx = 1;
        std::memcpy(&bytes[i * 32], &v, 32);
    }
    SoftwareMesh* a = new SoftwareMesh(first);
    SoftwareMesh* b = new SoftwareMesh(second);
    a->AddRef();
    b->AddRef();
    ASSERT_EQ(a->GetVertices().size(), 5u);

    // Built as a mesh with several frames, so it keeps the pack's vertex order. Frame vertices are
    // matched to mesh vertices by position in the list.
    MeshRef mesh(new Mesh(first, nullptr, &m_Owner, 0, false));
    mesh->BlendFrames(0.25f, *a, *b);
    for (int i = 0; i < 5; ++i)
    {
        Vertex32 out, in;
        std::memcpy(&out, static_cast<const uint8_t*>(mesh->GetManagedVertexBuffer()->GetData(false)) + i * 32, 32);
        std::memcpy(&in, first.vertices().data() + i * 32, 32);
        // A quarter of the way from the first frame to the second: x moves by 4 * 0.25 = 1, and
        // the normal becomes (0.25, 0, 0.75), shorter than 1.
        EXPECT_FLOAT_EQ(out.x, in.x + 1);
        EXPECT_FLOAT_EQ(out.nx, 0.25f);
        EXPECT_FLOAT_EQ(out.nz, 0.75f) << "normals are not renormalised";
        EXPECT_FLOAT_EQ(out.u, in.u);
        EXPECT_FLOAT_EQ(out.v, in.v);
    }
    EXPECT_EQ(mesh->GetVertexData().size(), 5u * 32);
    EXPECT_EQ(std::memcmp(mesh->GetVertexData().data(), first.vertices().data(), 5 * 32), 0)
        << "the vertex data keeps the pack's vertices";
    a->Release();
    b->Release();
}

TEST_F(MeshTest, SetBufferUsageMovesTheVerticesToANewAllocation)
{
    MeshRef mesh(new Mesh(MakeRecord(kFvf32, 6), nullptr, &m_Owner, 2, false));
    // Kept past the change so that the old allocation's contents can be compared with the new
    // one's.
    const auto before = mesh->GetManagedVertexBuffer();
    // The usage is taken as given, so the write-only flag is part of the value here and is
    // returned unchanged as the default usage.
    const DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    mesh->SetBufferUsage(usage);
    EXPECT_NE(mesh->GetManagedVertexBuffer(), before);
    EXPECT_EQ(mesh->GetManagedVertexBuffer()->GetUsage(), usage);
    EXPECT_EQ(mesh->GetManagedVertexBuffer()->GetName(), "Table01_mesh02");
    EXPECT_EQ(std::memcmp(mesh->GetManagedVertexBuffer()->GetData(false), before->GetData(false), 6 * 32), 0);
    EXPECT_EQ(mesh->GetDefaultBufferUsage(), usage);
    EXPECT_NE(mesh->GetVertexBuffer(), nullptr);
}

TEST_F(MeshTest, CopyVerticesConvertsFormatsWithinTheGivenBytes)
{
    // The source vertex is 40 bytes: position at 0, normal at 12, first texture set at 24 and
    // second at 32. The offsets in the checks below come from this.
    MeshRef mesh(new Mesh(MakeRecord(kFvf40, 4), nullptr, &m_Owner, 0, false));
    const std::vector<uint8_t>& data = mesh->GetVertexData();

    struct Case
    {
        uint32_t fvf;
        uint32_t byteCount;
        uint32_t stride; // 0: plain copy
    };
    // Format 0 and the mesh's own 0x212 copy bytes as they are, even partway through a vertex: 100
    // bytes are two and a half vertices. The other formats are converted, and only whole vertices
    // are written.
    const Case cases[] = {
        {0, 4 * 40, 0},
        {0x212, 100, 0},
        {D3DFVF_XYZ, 4 * 12, 12},
        {D3DFVF_XYZ | D3DFVF_TEX1, 4 * 20, 20},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 3 * 32 + 10, 32}, // room for three whole vertices
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fvf 0x" << std::hex << c.fvf << " bytes " << std::dec << c.byteCount);
        // The 16 extra bytes are a guard area: if any of them loses its 0xCD, CopyVertices wrote
        // past the count it was given.
        std::vector<uint8_t> out(c.byteCount + 16, 0xCD);
        mesh->CopyVertices(out.data(), c.byteCount, c.fvf);
        for (uint32_t i = c.byteCount; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xCD) << "written past the byte count at " << i;
        if (c.stride == 0)
        {
            EXPECT_EQ(std::memcmp(out.data(), data.data(), std::min<size_t>(c.byteCount, data.size())), 0);
            continue;
        }
        // The last case has 106 bytes, and 106 / 32 leaves room for 3 of the 4 vertices. The other
        // conversions have room for all four.
        const uint32_t whole = std::min(4u, c.byteCount / c.stride);
        for (uint32_t i = 0; i < whole; ++i)
        {
            const uint8_t* src = data.data() + i * 40;
            const uint8_t* dst = out.data() + i * c.stride;
            EXPECT_EQ(std::memcmp(dst, src, 12), 0) << "position " << i;
            if (c.fvf & D3DFVF_NORMAL)
            {
                EXPECT_EQ(std::memcmp(dst + 12, src + 12, 12), 0) << "normal " << i;
            }
            // This tests one bit of the texture count, which works because the converted cases use
            // no count other than 0 or 1. A case with two sets would skip the check.
            if (c.fvf & D3DFVF_TEX1)
            {
                // In the target the first texture set follows the normal if there is one,
                // otherwise the position. In the source it is at 24 either way.
                const uint32_t texOffset = (c.fvf & D3DFVF_NORMAL) ? 24 : 12;
                EXPECT_EQ(std::memcmp(dst + texOffset, src + 24, 8), 0) << "texture set " << i;
            }
        }
        // Bytes too few for another vertex are set to zero, not left alone: 96 to 105 in the last
        // case. The 0xCD fill makes a skipped byte visible.
        for (uint32_t i = whole * c.stride; i < c.byteCount; ++i)
            EXPECT_EQ(out[i], 0) << "cleared byte " << i;
    }
}

TEST_F(MeshTest, ShortFrameRecordsGiveTheVerticesTheyHold)
{
    ScenePack::Mesh cut = MakeRecord(kFvf32, 5);
    // Leaves 116 bytes, three whole vertices and 20 bytes of a fourth, while the record still
    // claims five. The partial vertex is dropped.
    cut.mutable_vertices()->resize(3 * 32 + 20);
    LogCapture log;
    SoftwareMesh* frame = new SoftwareMesh(cut);
    frame->AddRef();
    EXPECT_EQ(frame->GetVertices().size(), 3u);
    EXPECT_EQ(log.Count("frame vertex record holds 3 of 5 vertices"), 1u) << log.Text();

    // Blending with a frame that is too short touches only its vertices.
    const ScenePack::Mesh record = MakeRecord(kFvf32, 5);
    MeshRef mesh(new Mesh(record, nullptr, &m_Owner, 0, false));
    // The same short frame is used on both sides, so vertices 3 and 4 have no source and must keep
    // the pack's bytes; the comparison covers just those 64 bytes.
    mesh->BlendFrames(1.0f, *frame, *frame);
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(mesh->GetManagedVertexBuffer()->GetData(false)) + 3 * 32,
                          record.vertices().data() + 3 * 32, 2 * 32),
              0);
    frame->Release();

    CVertexWriter positions(D3DFVF_XYZ);
    positions.Float3(1, 2, 3);
    // A frame format without normals gives no vertices at all, even though the record's one
    // position is complete.
    ScenePack::Mesh noNormals;
    noNormals.set_vertexformat(D3DFVF_XYZ);
    noNormals.set_numvertices(1);
    noNormals.set_vertices(positions.GetBytes());
    SoftwareMesh* flat = new SoftwareMesh(noNormals);
    flat->AddRef();
    EXPECT_TRUE(flat->GetVertices().empty());
    flat->Release();
}

TEST_F(MeshTest, EmptyRecordBuildsAnEmptyMesh)
{
    ScenePack::Mesh record;
    // Only the format is set; the counts stay 0 and the byte strings empty. These agree with each
    // other, so the mesh is valid, unlike one made from an inconsistent record.
    record.set_vertexformat(kFvf32);
    LogCapture log;
    MeshRef mesh(new Mesh(record, nullptr, &m_Owner, 0, true));
    EXPECT_TRUE(mesh->IsValid());
    EXPECT_EQ(mesh->GetFaceCount(), 0u);
    EXPECT_FALSE(log.Contains("FAILED")) << log.Text();
    // Cloning has to cope with having no vertices to copy.
    Mesh* clone = mesh->Clone();
    clone->AddRef();
    EXPECT_EQ(clone->GetFullVertexCount(), 0u);
    clone->Release();
}
