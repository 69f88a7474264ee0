// Record checks: a parsed pack keeps only records whose counts, lengths and
// references hold, whatever the file did to them; corrupt packs never crash.
#include "Engine/Scene/ScenePackCheck.h"
#include "ScenePackSample.h"
#include "support/LogCapture.h"

#include <d3dx9.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <random>
#include <set>

using namespace ScenePack;

namespace
{
// Gives the tests that damage the encoding itself, rather than a parsed field, the sample as file
// bytes. A failed serialisation fails the calling test but still returns, so a caller that depends
// on the size asserts it itself.
std::string SampleBytes()
{
    CScenePackWriter writer;
    ScenePackSample::Build(writer);
    std::string bytes;
    EXPECT_TRUE(writer.Serialize(bytes));
    return bytes;
}

// Returns by value because the writer dies with the function; each case can then break its own
// scene without touching the next one.
Scene SampleScene()
{
    CScenePackWriter writer;
    ScenePackSample::Build(writer);
    return writer.GetScene();
}

// What the scene loader does with a file: parse what it can through a coded
// stream with the 640 MiB limit (one-argument form in protobuf 3.21), keep
// the records read so far, then drop those that fail their checks.
bool ParseAndCheck(const std::string& bytes, Scene& scene, int* removed = nullptr)
{
    // The stream reads straight out of bytes without copying, so the string must outlive both
    // stream objects.
    google::protobuf::io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()));
    google::protobuf::io::CodedInputStream coded(&input);
    coded.SetTotalBytesLimit(671088640);
    // A false result does not empty the scene: whatever was read before the failure stays in it,
    // so the checks below run regardless of the outcome.
    bool parsed = scene.ParseFromCodedStream(&coded);
    int count = RemoveInvalidRecords(scene, "corrupt.sss");
    // Adds to the caller's counter instead of overwriting it, so one counter can total the
    // rejections of a whole loop. The caller has to start it at zero.
    if (removed)
        *removed += count;
    return parsed;
}

// The reads a loader makes, with every size taken from Direct3D rather than
// from the checks under test; returns the first broken promise, or "".
// Matrices promise nothing: key frames and projections are copied at most 16
// values deep into an identity, so any number of them, or none, is read safely.
std::string BrokenPromise(const Scene& scene)
{
    for (const GeomObject& g : scene.geomobject())
    {
        for (const MeshFrame& frame : g.meshframe())
        {
            // Must come before the comparison with frame 0 further down, which reads mesh m of
            // that frame and may do so only if the counts agree.
            if (frame.mesh_size() != g.meshframe(0).mesh_size())
                return "frames of " + g.object().name();
            for (int m = 0; m < frame.mesh_size(); ++m)
            {
                const Mesh& mesh = frame.mesh(m);
                UINT stride = D3DXGetFVFVertexSize(static_cast<DWORD>(mesh.vertexformat()));
                // The negative test stands before the cast to size_t, which would turn -1 into a
                // huge count. The match is exact: the sample's quad needs 4 * 40 = 160 bytes, and
                // 159 or 161 both break the promise.
                if (stride == 0 || mesh.numvertices() < 0 ||
                    mesh.vertices().size() != static_cast<size_t>(mesh.numvertices()) * stride)
                    return "vertices of " + g.object().name();
                // Indices are 16 bits wide, so six of them take exactly 12 bytes. The loop below
                // relies on this to stay inside the string.
                if (mesh.numindices() < 0 || mesh.indices().size() != static_cast<size_t>(mesh.numindices()) * 2)
                    return "indices of " + g.object().name();
                for (int i = 0; i < mesh.numindices(); ++i)
                {
                    uint16_t index;
                    // Copied rather than read through a cast pointer, since the bytes of a string
                    // carry no alignment promise for a uint16_t.
                    std::memcpy(&index, mesh.indices().data() + 2 * i, 2);
                    // An index equal to the count is already past the end: with 4 vertices, 3 is
                    // the last good one. A mesh without vertices can therefore have no indices at
                    // all.
                    if (index >= mesh.numvertices())
                        return "index of " + g.object().name();
                }
                // Frame 0 is recognised by its address, so it is not compared with itself.
                if (&frame != &g.meshframe(0) && mesh.numvertices() != g.meshframe(0).mesh(m).numvertices())
                    return "animated vertices of " + g.object().name();
                // In Direct3D's format codes 0x1000 says that the last blend value holds four byte
                // indices, and 0x00E covers the position type. Plain positions such as 0x112 and
                // 0x212 have none of the bits in 0x100C and skip this block. Those that enter must
                // be exactly 0x100C in these bits; a pre-transformed 0x214 enters with 0x004 and
                // fails.
                if (mesh.vertexformat() & 0x100C)
                {
                    if ((mesh.vertexformat() & 0x100E) != 0x100C)
                        return "blend layout of " + g.object().name();
                    // A set merges duplicates, so a slot used twice shows up only through the slot
                    // that went missing: if both of Body's bones take slot 0, the set is {0} and
                    // the vertices' index 1 finds no bone.
                    std::set<int> slots;
                    for (const Bone& b : mesh.bone())
                        slots.insert(b.index());
                    for (int v = 0; v < mesh.numvertices(); ++v)
                        for (int k = 0; k < 4; ++k)
                        {
                            // Position and three float weights take 12 bytes each, so the index
                            // bytes start at 24. With Body's stride of 56, the second vertex has
                            // its first index at byte 80. The cast matters where char is signed,
                            // as 255 would otherwise compare as -1.
                            uint8_t slot = static_cast<uint8_t>(mesh.vertices()[v * stride + 24 + k]);
                            // 255 stands for an unused influence and needs no bone.
                            if (slot != 255 && !slots.count(slot))
                                return "bone slot of " + g.object().name();
                        }
                }
            }
        }
    }
    // Direct3D 9 has eight texture-coordinate sets, numbered 0 to 7.
    for (const Material& m : scene.material())
        for (const TextureMap& t : m.texturemap())
            if (t.texcoordchannel() < 0 || t.texcoordchannel() > 7)
                return "material " + m.name();
    return "";
}

// Lists names in a fixed order of record kinds, so that comparing two lists shows both which
// record went and that the others kept their order.
std::vector<std::string> Names(const Scene& scene)
{
    std::vector<std::string> names;
    for (const Material& m : scene.material())
        names.push_back(m.name());
    for (const GeomObject& g : scene.geomobject())
        names.push_back(g.object().name());
    for (const Light& l : scene.light())
        names.push_back(l.object().name());
    for (const Camera& c : scene.camera())
        names.push_back(c.object().name());
    return names;
}

// Gives write access to the first mesh of a frame. The object and frame must already exist,
// because an indexed mutable accessor does not add elements.
Mesh& MeshOf(Scene& s, int object, int frame = 0)
{
    return *s.mutable_geomobject(object)->mutable_meshframe(frame)->mutable_mesh(0);
}
} // namespace

TEST(ScenePackCheck, IntactPackKeepsEveryRecord)
{
    Scene scene = SampleScene();
    std::vector<std::string> before = Names(scene);
    EXPECT_EQ(RemoveInvalidRecords(scene, "Indoor.SSS"), 0);
    EXPECT_EQ(Names(scene), before);
    EXPECT_EQ(BrokenPromise(scene), "");
}

// Every case starts from a fresh sample and breaks one thing, so the check must remove one record,
// leave the others in order and log the file and the record.
TEST(ScenePackCheck, RejectsExactlyTheRecordWhoseCountsLengthsOrReferencesFail)
{
    // Sample objects: 0 Table (quad), 1 Flame (two frames), 2 Bone01,
    // 3 Bone02, 4 Body (skinned); lights Candle, Spot, Sun; camera Camera01.
    struct Case
    {
        const char* fault;
        std::function<void(Scene&)> apply;
        // Must be the name of a sample record, since its position is looked up and erased without
        // testing for a miss.
        const char* rejected;
    } cases[] = {
        {"vertex bytes short", [](Scene& s) { MeshOf(s, 0).mutable_vertices()->pop_back(); }, "Table"},
        {"vertex count too high", [](Scene& s) { MeshOf(s, 0).set_numvertices(5); }, "Table"},
        {"negative vertex count", [](Scene& s) { MeshOf(s, 0).set_numvertices(-1); }, "Table"},
        {"index past the vertices", [](Scene& s) { (*MeshOf(s, 0).mutable_indices())[4] = 4; }, "Table"},
        {"index bytes odd", [](Scene& s) { MeshOf(s, 0).mutable_indices()->push_back('\0'); }, "Table"},
        {"index count without bytes", [](Scene& s) { MeshOf(s, 0).clear_indices(); }, "Table"},
        {"pre-transformed format", [](Scene& s) { MeshOf(s, 0).set_vertexformat(0x214); }, "Table"},
        {"texture-coordinate size bits", [](Scene& s) { MeshOf(s, 0).set_vertexformat(0x30212); }, "Table"},
        {"missing vertex data", [](Scene& s) { MeshOf(s, 0).clear_vertices(); }, "Table"},
        {"animated frame with fewer vertices",
         [](Scene& s) {
             // Two vertices of 32 bytes and no indices make a mesh that is sound by itself. Only
             // the comparison with the three vertices of frame 0 can reject it.
             Mesh& m = MeshOf(s, 1, 1);
             m.set_numvertices(2);
             m.mutable_vertices()->resize(2 * 32);
             m.set_numindices(0);
             m.clear_indices();
         },
         "Flame"},
        {"animated frame without its mesh", [](Scene& s) { s.mutable_geomobject(1)->mutable_meshframe(1)->clear_mesh(); },
         "Flame"},
        {"animated frame with another format",
         [](Scene& s) {
             // Two texture sets raise the vertex from 32 to 40 bytes, and the data grows to match.
             // What remains wrong is just the difference from frame 0's format.
             Mesh& m = MeshOf(s, 1, 1);
             m.set_vertexformat(0x212);
             m.mutable_vertices()->resize(3 * 40);
         },
         "Flame"},
        {"mesh frames back in time", [](Scene& s) { s.mutable_geomobject(1)->mutable_meshframe(1)->set_time(-1); },
         "Flame"},
        {"blend index names no bone", [](Scene& s) { (*MeshOf(s, 4).mutable_vertices())[24 + 56] = 2; }, "Body"},
        {"bone slot used twice", [](Scene& s) { MeshOf(s, 4).mutable_bone(1)->set_index(0); }, "Body"},
        {"bone slot out of range", [](Scene& s) { MeshOf(s, 4).mutable_bone(1)->set_index(7); }, "Body"},
        {"texture set 8", [](Scene& s) { s.mutable_material(1)->mutable_texturemap(0)->set_texcoordchannel(8); },
         "Glass"},
        {"negative map width", [](Scene& s) { s.mutable_material(0)->mutable_texturemap(0)->set_width(-256); },
         "Wood"},
    };
    for (const Case& c : cases)
    {
        Scene scene = SampleScene();
        c.apply(scene);
        // Taken after the fault is applied and before the check runs, so the list still holds the
        // record that is about to go.
        std::vector<std::string> expected = Names(scene);
        expected.erase(std::find(expected.begin(), expected.end(), c.rejected));
        LogCapture log;
        EXPECT_EQ(RemoveInvalidRecords(scene, "Indoor.SSS"), 1) << c.fault;
        EXPECT_EQ(Names(scene), expected) << c.fault;
        EXPECT_EQ(BrokenPromise(scene), "") << c.fault;
        const std::string logged = log.Text();
        EXPECT_NE(logged.find(std::string("Indoor.SSS")), std::string::npos) << c.fault << ": " << logged;
        // The quotes belong to the expected text, as in "Table" rejected, so a name that merely
        // contains the record's name does not match.
        EXPECT_NE(logged.find(std::string("\"") + c.rejected + "\" rejected"), std::string::npos)
            << c.fault << ": " << logged;
    }
}

TEST(ScenePackCheck, KeepsTheRecordsThatTheirConstructorsRepair)
{
    // What the object, mesh and camera constructors read safely: whole
    // triangles of any index count, the identity for no key frame, a search
    // for times out of order, the previous frame's values for a short one, an
    // identity's values for a short first one, the default projection.
    struct Case
    {
        const char* fault;
        std::function<void(Scene&)> apply;
    } cases[] = {
        {"partial triangle",
         [](Scene& s) {
             // Four indices in 8 bytes are one whole triangle and one index left over; count and
             // length still agree.
             MeshOf(s, 0).set_numindices(4);
             MeshOf(s, 0).mutable_indices()->resize(8);
         }},
        {"seven indices",
         [](Scene& s) {
             MeshOf(s, 0).set_numindices(7);
             MeshOf(s, 0).set_indices(PackIndices({0, 1, 2, 0, 2, 3, 1}));
         }},
        {"no key frame", [](Scene& s) { s.mutable_geomobject(0)->mutable_object()->clear_matrixframe(); }},
        {"key frames back in time",
         [](Scene& s) { s.mutable_geomobject(0)->mutable_object()->mutable_matrixframe(1)->set_time(-5); }},
        {"later key frame of 13 values",
         [](Scene& s) {
             // Drops the last three of 16 values in the second key frame, so there is an earlier
             // frame to fill them from.
             s.mutable_geomobject(0)->mutable_object()->mutable_matrixframe(1)->mutable_matrix()->mutable_values()->Truncate(
                 13);
         }},
        {"matrix of 15 values",
         [](Scene& s) {
             // This is the first key frame of Bone02, so no earlier one can supply the lost value
             // and the identity has to.
             s.mutable_geomobject(3)->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->RemoveLast();
         }},
        {"light without key frame", [](Scene& s) { s.mutable_light(1)->mutable_object()->clear_matrixframe(); }},
        {"projection of 17 values", [](Scene& s) { s.mutable_camera(0)->mutable_projectionmatrix()->add_values(0); }},
        {"empty projection", [](Scene& s) { s.mutable_camera(0)->mutable_projectionmatrix()->clear_values(); }},
    };
    for (const Case& c : cases)
    {
        Scene scene = SampleScene();
        c.apply(scene);
        const std::vector<std::string> before = Names(scene);
        LogCapture log;
        EXPECT_EQ(RemoveInvalidRecords(scene, "Indoor.SSS"), 0) << c.fault;
        EXPECT_EQ(Names(scene), before) << c.fault;
        EXPECT_FALSE(log.Contains("rejected")) << c.fault << ": " << log.Text();
        EXPECT_EQ(BrokenPromise(scene), "") << c.fault;
    }
}

TEST(ScenePackCheck, UnskinnedMeshesIgnoreTheirBonesAndDefaultsAreNoFault)
{
    Scene scene = SampleScene();
    // Bones of an unskinned mesh are never read.
    Bone* stray = MeshOf(scene, 0).add_bone();
    stray->set_name("Nobody");
    // Slot 40 would be out of range on a skinned mesh; the table's format has no blend indices, so
    // it does not count.
    stray->set_index(40);
    // A material with every required field missing reads as defaults.
    scene.add_material()->set_name("Bare");
    // A mesh with no vertices and no indices is empty, not broken.
    Mesh& empty = *scene.mutable_geomobject(2)->add_meshframe()->add_mesh();
    // The format still has to be valid for an empty mesh: it gives a stride of 32, and 0 * 32
    // matches zero bytes of data.
    empty.set_vertexformat(0x112);
    empty.set_numvertices(0);
    empty.set_vertices("");
    EXPECT_EQ(RemoveInvalidRecords(scene, "Indoor.SSS"), 0);
    EXPECT_EQ(BrokenPromise(scene), "");
}

TEST(ScenePackCheck, TruncatedPacksKeepOnlySoundRecords)
{
    const std::string bytes = SampleBytes();
    ASSERT_GT(bytes.size(), 500u);
    int failedParses = 0, rejected = 0;
    // Tries every proper prefix, from no bytes at all to one byte short of the whole pack.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        Scene scene;
        if (!ParseAndCheck(bytes.substr(0, length), scene, &rejected))
            ++failedParses;
        ASSERT_EQ(BrokenPromise(scene), "") << "cut at " << length;
    }
    // Only cuts at the end of a top-level record leave a whole pack.
    EXPECT_GT(failedParses, static_cast<int>(bytes.size()) * 9 / 10);
    // Without this the loop could pass with no partly read record ever reaching the checks.
    EXPECT_GT(rejected, 0) << "some cuts leave a partly read record behind";
}

TEST(ScenePackCheck, BadRecordLengthsNeverCrash)
{
    // Rewrites the length of each top-level record in turn.
    const std::string bytes = SampleBytes();
    struct Field
    {
        // Offset of the encoded length and the number of bytes it takes, both needed to cut it out
        // again.
        size_t lengthAt, lengthBytes;
        uint32_t length;
    };
    std::vector<Field> fields;
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int>(bytes.size()));
    // ReadTag returns 0 at the end of the data, which ends the walk.
    while (uint32_t tag = in.ReadTag())
    {
        // The low three bits of a tag are its wire type, and 2 means length-delimited. Any other
        // type would have no length to rewrite.
        ASSERT_EQ(tag & 7, 2u);
        size_t at = static_cast<size_t>(in.CurrentPosition());
        uint32_t length = 0;
        ASSERT_TRUE(in.ReadVarint32(&length));
        fields.push_back({at, static_cast<size_t>(in.CurrentPosition()) - at, length});
        // Steps over the payload so that the next tag read is again a top-level one.
        ASSERT_TRUE(in.Skip(static_cast<int>(length)));
    }
    ASSERT_GE(fields.size(), 14u);

    const int64_t deltas[] = {-1, 1, -7, 13, 0x7FFFFFF, -0x7FFFFFF};
    int rejected = 0;
    for (const Field& f : fields)
    {
        for (int64_t delta : deltas)
        {
            // Computed in 64 bits so that a large negative delta cannot wrap before it is clamped:
            // a length of 5 with -7 gives -2 and becomes 0.
            int64_t length = std::max<int64_t>(0, static_cast<int64_t>(f.length) + delta);
            std::string varint;
            google::protobuf::io::StringOutputStream out(&varint);
            {
                // The inner scope destroys the coded stream before varint is used, because only
                // then is the string trimmed to the bytes really written.
                google::protobuf::io::CodedOutputStream coded(&out);
                coded.WriteVarint32(static_cast<uint32_t>(length));
            }
            // The payload stays as it was. The new length may take a different number of bytes,
            // for example one for 127 where 128 took two, so everything behind it can shift.
            std::string corrupt = bytes.substr(0, f.lengthAt) + varint + bytes.substr(f.lengthAt + f.lengthBytes);
            Scene scene;
            ParseAndCheck(corrupt, scene, &rejected);
            ASSERT_EQ(BrokenPromise(scene), "") << "record at " << f.lengthAt << " length " << length;
        }
    }
    EXPECT_GT(rejected, 0);
}

TEST(ScenePackCheck, RandomByteDamageNeverCrashes)
{
    const std::string bytes = SampleBytes();
    // The fixed seed repeats the same damage on each run of a build, so the round number in a
    // failure is enough to find it again.
    std::mt19937 random(20261217);
    const int kRounds = 3000;
    int rejected = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        std::string corrupt = bytes;
        int damages = 1 + static_cast<int>(random() % 4);
        // An erase can shorten the string, and the modulo below must not see a size of zero.
        for (int d = 0; d < damages && !corrupt.empty(); ++d)
        {
            size_t at = random() % corrupt.size();
            switch (random() % 4)
            {
            case 0: corrupt[at] = static_cast<char>(random() & 0xFF); break;
            case 1: corrupt[at] = static_cast<char>(corrupt[at] ^ (1 << (random() % 8))); break;
            // A count that reaches past the end is cut off there by erase, so damage near the end
            // is valid too.
            case 2: corrupt.erase(at, 1 + random() % 8); break;
            default: corrupt.insert(at, 1 + random() % 8, static_cast<char>(random() & 0xFF)); break;
            }
        }
        Scene scene;
        ParseAndCheck(corrupt, scene, &rejected);
        ASSERT_EQ(BrokenPromise(scene), "") << "round " << round;
    }
    EXPECT_GT(rejected, 0);
}
