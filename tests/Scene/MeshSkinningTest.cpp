// Bones and skinning: the software modifier's blend on small hand-made skins,
// its bind-time errors and buffer change, and the mesh's hardware-path bone
// stream and bind pose.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SkeletalAnimationModifierSSE.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// One hand-made vertex before packing. Three weights are stored and the fourth slot takes the
// rest: 0.2, 0.2, 0.2 leaves 0.4 for bones[3]. A bone value of 255 marks an unused slot.
struct SkinnedVertex
{
    D3DXVECTOR3 position;
    float weights[3];
    uint8_t bones[4];
};

// Input for one mesh. The number paired with a bone name is the value that SkinnedVertex::bones
// refers to, so the list may have gaps and its order does not set the index.
struct MeshDesc
{
    std::vector<SkinnedVertex> vertices;
    std::vector<std::pair<std::string, int>> bones;
    int texSets = 1;
    // When false, the weights and bone values are left out of the packed vertex, whatever the
    // vertices hold.
    bool skinned = true;
};

// Packs the descriptions into one object with a single mesh frame at time 0, where the meshes
// share the material name "Skin". The result is returned by value because the pack writer is local
// to this function.
ScenePack::GeomObject MakeObject(const std::string& name, const std::vector<MeshDesc>& meshes)
{
    ScenePack::CScenePackWriter pack;
    ScenePack::GeomObject& object = pack.AddGeomObject(name, "", ScenePack::IdentityMatrix());
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(object, 0);
    for (const MeshDesc& desc : meshes)
    {
        // The flags fix the byte layout, so the writes below must keep Direct3D's order: position,
        // blend data, normal, texture sets. XYZB4 with LASTBETA_UBYTE4 means three float weights
        // and four index bytes, which makes a skinned vertex with one set 12 + 12 + 4 + 12 + 8 =
        // 44 bytes.
        const int fvf = (desc.skinned ? D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 : D3DFVF_XYZ) | D3DFVF_NORMAL |
                        (desc.texSets << D3DFVF_TEXCOUNT_SHIFT);
        ScenePack::CVertexWriter writer(fvf);
        for (size_t i = 0; i < desc.vertices.size(); ++i)
        {
            const SkinnedVertex& v = desc.vertices[i];
            writer.Float3(v.position.x, v.position.y, v.position.z);
            if (desc.skinned)
            {
                writer.Float3(v.weights[0], v.weights[1], v.weights[2]);
                writer.BlendIndices(v.bones[0], v.bones[1], v.bones[2], v.bones[3]);
            }
            writer.Float3(0, 0, 1);
            // The coordinates differ by vertex and by set, so a mixed-up copy shows. Vertex 1 gets
            // (0.25, 0.5) in set 0 and (1.25, 1.5) in set 1.
            for (int s = 0; s < desc.texSets; ++s)
                writer.Float2(0.25f * static_cast<float>(i) + static_cast<float>(s), 0.5f + static_cast<float>(s));
        }
        std::vector<uint16_t> indices;
        // Consecutive vertices form triangles without sharing. One or two left over at the end get
        // no index, and writing i + 2 on the left avoids an unsigned underflow for lists shorter
        // than two.
        for (size_t i = 0; i + 2 < desc.vertices.size(); i += 3)
            indices.insert(indices.end(), {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1),
                                           static_cast<uint16_t>(i + 2)});
        ScenePack::Mesh& mesh = pack.AddMesh(frame, "Skin", writer, indices);
        for (const auto& bone : desc.bones)
            pack.AddBone(mesh, bone.first, bone.second);
    }
    return object;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Reads from the managed vertex buffer, not from the mesh's separate vertex data, so it sees what
// skinning wrote. In the layouts used here offset 0 is the position and offset 12 the normal. The
// stride is asked for on each call because binding can change it.
D3DXVECTOR3 ReadVector(const Mesh& mesh, uint32_t vertex, uint32_t offset)
{
    const uint8_t* data = static_cast<const uint8_t*>(mesh.GetManagedVertexBuffer()->GetData(false));
    D3DXVECTOR3 v;
    std::memcpy(&v, data + vertex * mesh.GetVertexSize() + offset, sizeof v);
    return v;
}

void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << "row " << r << " column " << c;
}

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Bones are plain objects of the scene; the skinned object is "Raven01".
class MeshSkinningTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        SetTestingMode();
    }

    // The name is what the bone lists are matched against, and the world matrix at bind time
    // becomes the reference that later movement is measured from. The scene takes the pointer; the
    // tests don't delete it.
    Object* AddBone(const std::string& name, const D3DXMATRIX& world)
    {
        Object* bone = new Object(name);
        bone->SetWorldMatrix(world);
        m_Scene.AddObject(bone);
        return bone;
    }

    // The log lines and the buffer name that the tests expect contain "Raven01", so the name can't
    // change without them.
    GeomObject* AddSkinned(const std::vector<MeshDesc>& meshes, const D3DXMATRIX& world)
    {
        GeomObject* object = new GeomObject(MakeObject("Raven01", meshes), &m_Scene);
        object->SetWorldMatrix(world);
        m_Scene.AddObject(object);
        return object;
    }

    // One frame: the global clock moves on (or not), then the object's update.
    static void Frame(GeomObject& object, bool advance = true)
    {
        // The modifier skins only when time has passed, so an update without this step leaves the
        // vertices as they were.
        if (advance)
            GetGlobalTimer()->Update();
        object.Update();
    }

    Scene m_Scene{nullptr};
};
} // namespace

// The first frame binds the modifier while the bones stand at their starting places, the second
// skins after they have moved. Both frames are needed: moving the bones before the first one would
// make the moved places the bind pose and leave no offset to see.
TEST_F(MeshSkinningTest, SoftwareSkinningBlendsTheNamedBonesWithNormalisedWeights)
{
    // Bind-time bone worlds are translations along x; each bone then moves by
    // its own offset, so a vertex moves by the weighted sum of the offsets.
    const std::vector<std::pair<std::string, D3DXVECTOR3>> bones = {
        {"Bone1", {100, 0, 0}}, {"Bone2", {0, 100, 0}}, {"Bone3", {10, 0, 0}}, {"Bone7", {0, 20, 0}}};
    // Kept in the order of the bones table, so that the same b finds both a bone's object and its
    // offset when the bones are moved.
    std::vector<Object*> boneObjects;
    for (size_t b = 0; b < bones.size(); ++b)
        boneObjects.push_back(AddBone(bones[b].first, Translation(static_cast<float>(b + 1), 0, 0)));

    // Expected results include the object's own world translation of 5 along z. For the four-bone
    // case the offsets add up to 0.2 * (100, 0, 0) + 0.2 * (0, 100, 0) + 0.2 * (10, 0, 0) + 0.4 *
    // (0, 20, 0) = (22, 28, 0), and the bind position (0, 1, 0) then lands at (22, 29, 5).
    struct Case
    {
        const char* what;
        SkinnedVertex vertex;
        D3DXVECTOR3 moved;  // bind position plus the blended offset
        D3DXVECTOR3 normal; // of the bind normal (0, 0, 1)
    } cases[] = {
        {"two bones, two unused slots", {{1, 0, 0}, {0.5f, 0.5f, 0}, {3, 7, 255, 255}}, {6, 10, 5}, {0, 0, 1}},
        {"four bones, the fourth weight is the rest",
         {{0, 1, 0}, {0.2f, 0.2f, 0.2f}, {1, 2, 3, 7}},
         {22, 29, 5},
         {0, 0, 1}},
        {"unused first slot", {{0, 0, 1}, {0, 1, 0}, {255, 3, 255, 255}}, {10, 0, 6}, {0, 0, 1}},
        {"no bone keeps the bind place", {{2, 2, 2}, {0, 0, 0}, {255, 255, 255, 255}}, {2, 2, 7}, {0, 0, 1}},
        // The unknown bone blends with a zero matrix: it drops out of the
        // position (divided by the weight sum) and halves the normal.
        {"unknown bone", {{1, 1, 1}, {0.5f, 0.5f, 0}, {3, 9, 255, 255}}, {11, 1, 6}, {0, 0, 0.5f}},
    };
    MeshDesc desc;
    for (const Case& c : cases)
        desc.vertices.push_back(c.vertex);
    desc.vertices.push_back(desc.vertices.back()); // a whole last triangle
    // Indices 4 to 6 and 8 stay unnamed on purpose, and no object called Ghost is in the scene, so
    // index 9 has a name but nothing behind it.
    desc.bones = {{"Bone1", 1}, {"Bone2", 2}, {"Bone3", 3}, {"Bone7", 7}, {"Ghost", 9}};
    GeomObject* raven = AddSkinned({desc}, Translation(0, 0, 5));

    SkeletalAnimationModifierSSE modifier(&m_Scene, 0);
    raven->AddModifier(&modifier);
    LogCapture log;
    Frame(*raven);
    EXPECT_TRUE(modifier.IsBound());
    // The count is the highest index with a found object plus one, here 7 + 1. Ghost at index 9
    // does not raise it.
    EXPECT_EQ(modifier.GetBoneCount(), 8);
    EXPECT_EQ(log.Count("Error: can't find bone object Ghost\n"), 1u);

    for (size_t b = 0; b < bones.size(); ++b)
    {
        const D3DXVECTOR3& d = bones[b].second;
        // The bind translation is kept and the offset added to it, so that the bind place cancels
        // out. Bone7 goes from (4, 0, 0) to (4, 20, 0) and moves its vertices by (0, 20, 0) alone.
        boneObjects[b]->SetWorldMatrix(Translation(static_cast<float>(b + 1) + d.x, d.y, d.z));
    }
    Frame(*raven);
    // The skinned vertices are in world space.
    ExpectMatrixNear(raven->GetWorldMatrix(), Translation(0, 0, 0));

    const Mesh& mesh = *raven->GetMesh(0);
    // Runs over the cases and not the vertices, since the mesh holds one extra copy of the last
    // vertex.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].what);
        ExpectNear(ReadVector(mesh, static_cast<uint32_t>(i), 0), cases[i].moved);
        ExpectNear(ReadVector(mesh, static_cast<uint32_t>(i), 12), cases[i].normal);
    }
    // The modifier is a local, while the object lives on in the fixture's scene, so it has to be
    // taken off before it goes out of scope.
    raven->RemoveModifier(&modifier);
}

// Follows the x of one vertex through the switches: 1 at bind, still 1 while the clock stands, 2
// after the bone's move by 1, still 2 while either switch is off, then 6 with the bone at 5. The
// last value is 1 + 5 and not 2 + 5, because skinning starts from the bind pose each time and does
// not add to the previous result.
TEST_F(MeshSkinningTest, NoSkinningWithoutTimePassingOrWhenSwitchedOff)
{
    Object* bone = AddBone("Bone0", Translation(0, 0, 0));
    MeshDesc desc;
    desc.vertices.assign(3, SkinnedVertex{{1, 2, 3}, {1, 0, 0}, {0, 255, 255, 255}});
    desc.bones = {{"Bone0", 0}};
    GeomObject* raven = AddSkinned({desc}, Translation(0, 0, 0));
    SkeletalAnimationModifierSSE modifier(&m_Scene, 0);
    raven->AddModifier(&modifier);
    Frame(*raven);

    const Mesh& mesh = *raven->GetMesh(0);
    bone->SetWorldMatrix(Translation(1, 0, 0));
    Frame(*raven, false); // the clock stands still: a paused scene
    ExpectNear(ReadVector(mesh, 0, 0), {1, 2, 3});
    Frame(*raven);
    ExpectNear(ReadVector(mesh, 0, 0), {2, 2, 3});

    bone->SetWorldMatrix(Translation(5, 0, 0));
    // This switch belongs to the one modifier; the software skinning switch below is static and
    // applies to the whole class.
    modifier.SetEnabled(false);
    Frame(*raven);
    ExpectNear(ReadVector(mesh, 0, 0), {2, 2, 3});
    modifier.SetEnabled(true);
    SkeletalAnimationModifierSSE::SetSoftwareSkinningEnabled(false);
    Frame(*raven);
    // Put back straight after the frame, as the static switch would otherwise stay off for later
    // tests.
    SkeletalAnimationModifierSSE::SetSoftwareSkinningEnabled(true);
    ExpectNear(ReadVector(mesh, 0, 0), {2, 2, 3});
    Frame(*raven);
    ExpectNear(ReadVector(mesh, 0, 0), {6, 2, 3});
    raven->RemoveModifier(&modifier);
}

// Calls Bind directly, without a frame, and looks at the records it leaves.
TEST_F(MeshSkinningTest, BindReportsBadBonesHidesGeometryBonesAndSkipsMeshesWithoutBones)
{
    AddBone("Hip", Translation(0, 0, 0));
    AddBone("Knee", Translation(0, 0, 0));
    // A bone that is itself geometry. Binding is expected to hide it, so it must be visible
    // beforehand for the later check to mean anything.
    GeomObject* wing = new GeomObject("Wing");
    m_Scene.AddObject(wing);
    ASSERT_TRUE(wing->IsVisible());

    MeshDesc skinned;
    skinned.vertices.assign(3, SkinnedVertex{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}});
    // One entry for each outcome: Hip is found, Knee claims an index already taken, Wing is a
    // geometry object, and Tail has no object in the scene.
    skinned.bones = {{"Hip", 0}, {"Knee", 0}, {"Wing", 1}, {"Tail", 2}};
    MeshDesc plain;
    plain.skinned = false;
    plain.vertices.assign(3, SkinnedVertex{{0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}});
    GeomObject* raven = AddSkinned({skinned, plain}, Translation(0, 0, 0));

    SkeletalAnimationModifierSSE modifier(&m_Scene, 0);
    LogCapture log;
    modifier.Bind(raven);
    EXPECT_EQ(log.Count("Error: mesh 1 of object Raven01 doesn't contain bones!\n"), 1u);
    EXPECT_EQ(log.Count("Error: bone Knee with index 0 is already present!\n"), 1u);
    EXPECT_EQ(log.Count("Error: can't find bone object Tail\n"), 1u);
    // Mesh 0 has bones, so the complaint about a mesh without bones must name mesh 1 alone.
    EXPECT_FALSE(log.Contains("Error: mesh 0 "));
    EXPECT_FALSE(wing->IsVisible());
    // The first name listed for an index keeps it: Hip stays at 0 although Knee was found as well.
    EXPECT_EQ(modifier.GetBoneRecord(0).object, m_Scene.GetObject("Hip"));
    EXPECT_EQ(modifier.GetBoneRecord(1).object, wing);
    // The record of an unresolved bone can still be read and holds null, but it lies past the bone
    // count of 2, which ends after Wing at index 1.
    EXPECT_EQ(modifier.GetBoneRecord(2).object, nullptr);
    EXPECT_EQ(modifier.GetBoneCount(), 2);
    // The plain mesh is skipped and gets no record, so of the two meshes one remains.
    EXPECT_EQ(modifier.GetMeshRecordCount(), 1u);
    EXPECT_TRUE(modifier.IsBound());
}

TEST_F(MeshSkinningTest, TwoSetMeshGetsAnOwnBufferInTheSkinnedLayout)
{
    Object* bone = AddBone("Bone0", Translation(0, 0, 0));
    MeshDesc desc;
    desc.texSets = 2;
    desc.vertices.push_back({{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}});
    desc.vertices.push_back({{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}});
    desc.vertices.push_back({{0, 0, 1}, {1, 0, 0}, {0, 255, 255, 255}});
    desc.bones = {{"Bone0", 0}};
    GeomObject* raven = AddSkinned({desc}, Translation(0, 0, 10));
    Mesh& mesh = *raven->GetMesh(0);
    // Loading has already taken the blend data out of the vertex, leaving position, normal and two
    // texture sets: 12 + 12 + 16 = 40 bytes.
    ASSERT_EQ(mesh.GetFVF(), static_cast<uint32_t>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2));

    SkeletalAnimationModifierSSE modifier(&m_Scene, 0);
    modifier.Bind(raven);
    // 786 is 0x312, which is XYZ, NORMAL and three texture sets. That gives 12 + 12 + 3 * 8 = 48
    // bytes, one set more than the mesh came with.
    EXPECT_EQ(mesh.GetFVF(), 786u);
    EXPECT_EQ(mesh.GetVertexSize(), 48u);
    const std::shared_ptr<CManagedVertexBuffer>& buffer = mesh.GetManagedVertexBuffer();
    EXPECT_EQ(buffer->GetName(), "Raven01mesh00_skeletal");
    EXPECT_EQ(buffer->GetKey(), 786u);
    EXPECT_EQ(buffer->GetUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    ASSERT_EQ(mesh.GetVertexData().size(), 3u * 48u);
    ASSERT_EQ(modifier.GetMeshRecordCount(), 1u);
    EXPECT_EQ(modifier.GetMeshRecord(0).stride, 80u);

    // The new buffer holds the untransformed vertex; set 2 stays zero.
    float vertex[12];
    // Skips one 48-byte vertex and reads the second, whose position and coordinates differ from
    // those of its neighbours. The comparison can be exact because these values are copied and are
    // all exact in binary.
    std::memcpy(vertex, mesh.GetVertexData().data() + 48, sizeof vertex);
    const float expected[12] = {0, 1, 0, 0, 0, 1, 0.25f, 0.5f, 1.25f, 1.5f, 0, 0};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(vertex[k], expected[k]) << "float " << k;

    // Skinning writes world positions and carries set 1 along.
    bone->SetWorldMatrix(Translation(0, 3, 0));
    // The bone moved after Bind, so its offset from the bind pose is (0, 3, 0). Vertex 1 goes from
    // (0, 1, 0) to (0, 4, 0), and the object's translation adds 10 along z.
    raven->AddModifier(&modifier);
    Frame(*raven);
    Frame(*raven);
    ExpectNear(ReadVector(mesh, 1, 0), {0, 4, 10});
    const uint8_t* data = static_cast<const uint8_t*>(buffer->GetData(false));
    float sets[4];
    // 48 skips the first vertex and 24 the position and normal of the second, which leads to its
    // first two texture sets.
    std::memcpy(sets, data + 48 + 24, sizeof sets);
    EXPECT_EQ(sets[0], 0.25f);
    EXPECT_EQ(sets[1], 0.5f);
    EXPECT_EQ(sets[2], 1.25f);
    EXPECT_EQ(sets[3], 1.5f);
    raven->RemoveModifier(&modifier);
}

// The three vertices cover unused trailing slots, four used slots, and unused slots in the middle
// that carry weights. The last one matters most, as its stray weights must not reach the stream.
TEST_F(MeshSkinningTest, HardwareSkinningBuildsTheBoneStreamAndStopsPerMeshCulling)
{
    MeshDesc desc;
    desc.vertices.push_back({{0, 0, 0}, {0.5f, 0.5f, 0}, {3, 7, 255, 255}});
    desc.vertices.push_back({{1, 0, 0}, {0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}});
    desc.vertices.push_back({{0, 1, 0}, {0.75f, 0.5f, 1}, {255, 2, 255, 1}});
    // Eight bones, so that index 7 of the first vertex lies inside the list.
    desc.bones = {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}, {"E", 4}, {"F", 5}, {"G", 6}, {"H", 7}};
    GeomObject* raven = AddSkinned({desc}, Translation(0, 0, 0));
    Mesh& mesh = *raven->GetMesh(0);
    ASSERT_TRUE(mesh.IsCulledPerMesh());

    raven->SetEnableHardwareSkinning(true);
    EXPECT_TRUE(mesh.IsHardwareSkinningEnabled());
    EXPECT_FALSE(mesh.IsCulledPerMesh());
    // Switching hardware skinning on builds the bone stream but leaves the bind pose for later.
    EXPECT_FALSE(mesh.IsBindPoseComputed());
    EXPECT_TRUE(raven->AreAllMeshesHardwareSkinned());
    // Held by value, so the first stream stays alive and the comparison at the end can't match a
    // new buffer that reuses its address.
    const std::shared_ptr<CManagedVertexBuffer> stream = mesh.GetBoneInfoBuffer();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetName(), "BoneInfo");
    EXPECT_EQ(stream->GetKey(), 66u);
    ASSERT_EQ(stream->GetSize(), 48u);

    // Unused slots become weight 0 and bone 0, since 255 would point past the matrices. For the
    // third vertex the weights 0.75 and 1 of its unused slots are dropped, while the fourth slot
    // keeps bone 1 although the stream stores no weight for it.
    const SkinWeight expected[3] = {{{0.5f, 0.5f, 0}, {3, 7, 0, 0}},
                                    {{0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}},
                                    {{0, 0.5f, 0}, {0, 2, 0, 1}}};
    const uint8_t* data = static_cast<const uint8_t*>(stream->GetData(false));
    for (int v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        SkinWeight written;
        // A stream record is 16 bytes, three float weights followed by four index bytes, which
        // gives 48 bytes for three vertices.
        std::memcpy(&written, data + 16 * v, sizeof written);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(written.weights[k], expected[v].weights[k]);
        EXPECT_EQ(0, std::memcmp(written.bones, expected[v].bones, 4));
    }

    // Switching off keeps the stream and the culling as they are; on again
    // builds nothing new.
    raven->SetEnableHardwareSkinning(false);
    EXPECT_FALSE(mesh.IsHardwareSkinningEnabled());
    EXPECT_FALSE(mesh.IsCulledPerMesh());
    raven->SetEnableHardwareSkinning(true);
    EXPECT_EQ(mesh.GetBoneInfoBuffer(), stream);
}

// A bind offset is the object's first key frame times the inverse of the bone's first key frame,
// taken through its parents. Knee rests at (0, 2, 0) + (0, 0, 3) = (0, 2, 3) and the object at (1,
// 0, 0), so its offset is (1, -2, -3). The current world matrices and the frame at time 1000 must
// not show up in the result.
TEST_F(MeshSkinningTest, BindPoseUsesTheFirstKeyFramesUpTheHierarchy)
{
    // The current poses are deliberately different from the first key frames.
    Object* hip = AddBone("Hip", Translation(50, 50, 50));
    hip->AddMatrixFrame(0, Translation(0, 0, 3));
    hip->AddMatrixFrame(1000, Translation(9, 9, 9));
    Object* knee = AddBone("Knee", Translation(-7, 0, 0));
    knee->AddMatrixFrame(0, Translation(0, 2, 0));
    // The link is made in both directions by hand; the way up to the parent is the one the bind
    // pose follows.
    hip->AddChild(knee);
    knee->SetParent(hip);

    MeshDesc desc;
    desc.vertices.assign(3, SkinnedVertex{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}});
    // Tail has no object and Far has an index beyond the four listed bones. Both are reported, and
    // neither stops the bind pose from being completed.
    desc.bones = {{"Hip", 0}, {"Knee", 1}, {"Tail", 2}, {"Far", 9}};
    GeomObject* raven = AddSkinned({desc}, Translation(30, 0, 0));
    // Removes what the object was loaded with, so that the key added next is its first.
    raven->ClearMatrixFrames();
    raven->AddMatrixFrame(0, Translation(1, 0, 0));
    Mesh& mesh = *raven->GetMesh(0);

    LogCapture log;
    mesh.ComputeBindPose();
    EXPECT_TRUE(mesh.IsBindPoseComputed());
    EXPECT_TRUE(log.Contains("Error: can't find bone object Tail\n"));
    EXPECT_TRUE(log.Contains("Error: bone Far with index 9 is outside the bone list of mesh 0 of object Raven01!\n"));
    ASSERT_EQ(mesh.GetBoneObjects().size(), 4u);
    EXPECT_EQ(mesh.GetBoneObjects()[0], hip);
    EXPECT_EQ(mesh.GetBoneObjects()[1], knee);
    EXPECT_EQ(mesh.GetBoneObjects()[2], nullptr);
    ExpectMatrixNear(mesh.GetBindOffsets()[0], Translation(1, 0, -3));
    ExpectMatrixNear(mesh.GetBindOffsets()[1], Translation(1, -2, -3));
    // A bone without an object gets a zero offset and not an identity, so it contributes nothing
    // to a blend.
    const D3DXMATRIX zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ExpectMatrixNear(mesh.GetBindOffsets()[2], zero);

    // A changed bone name asks for a new bind pose.
    mesh.AddBoneNameSuffix("_2");
    EXPECT_FALSE(mesh.IsBindPoseComputed());
    EXPECT_EQ(mesh.GetBone(1).name, "Knee_2");
    // Sets the flag again. Without this the suffix would already have cleared it, and the check
    // after the rename would prove nothing.
    mesh.ComputeBindPose();
    mesh.RenameBone("Knee_2", "Knee");
    EXPECT_FALSE(mesh.IsBindPoseComputed());
    EXPECT_EQ(mesh.GetBone(1).name, "Knee");
    // The suffix went to both bones, but the rename touches just the one whose name matches.
    EXPECT_EQ(mesh.GetBone(0).name, "Hip_2");
}

// Follows the bone matrices from the mesh's palette through the effect parameter to the shader's
// constant registers. The mesh has three bones while the effect has room for two, so the clamping
// shows as well.
TEST_F(MeshSkinningTest, PaletteReachesTheVertexShaderAsThreeColumnsPerBone)
{
    CDeviceManager::Instance()->SetDevice(m_Device);
    Object* hip = AddBone("Hip", Translation(1, 2, 3)); // no key frames: rests at the origin
    Object* knee = AddBone("Knee", Translation(0, 0, 0));
    knee->AddMatrixFrame(0, Translation(0, 2, 0));
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.5f);
    // With row vectors the left matrix applies first: the knee turns about its own origin and then
    // moves to its place, so its palette matrix is more than a translation.
    knee->SetWorldMatrix(turn * Translation(0, 2, 0));

    MeshDesc desc;
    desc.vertices.assign(3, SkinnedVertex{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}});
    desc.bones = {{"Hip", 0}, {"Knee", 1}, {"Tail", 2}};
    GeomObject* raven = AddSkinned({desc}, Translation(0, 0, 0));
    Mesh& mesh = *raven->GetMesh(0);
    mesh.GetMaterial()->SetEffectNameTemplate("Skin.*");
    raven->SetEnableHardwareSkinning(true);

    LogCapture log;
    EXPECT_EQ(mesh.UploadBoneMatrices(m_Device, 1), 2u);
    // Three bones need nine float4 entries; the effect holds six.
    EXPECT_TRUE(log.Contains("Error: constant float4 vector array too big (9 > 6) [SkinPalette: BoneMatrices]\n"));
    EXPECT_TRUE(log.Contains("Error: can't find bone object Tail\n"));

    // Hip rests at the origin, so its palette matrix is its world matrix. Knee first undoes its
    // rest place (0, 2, 0) and then takes its current world. Tail has no object and stays zero.
    const D3DXMATRIX expected[3] = {hip->GetWorldMatrix(),
                                    Translation(0, -2, 0) * knee->GetWorldMatrix(),
                                    D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)};
    const std::vector<D3DXVECTOR4>& palette = mesh.GetBonePalette();
    // The mesh keeps the full nine entries; the limit of six applies to what the effect receives.
    ASSERT_EQ(palette.size(), 9u);
    for (int i = 0; i < 9; ++i)
    {
        // Entry i holds column i % 3 of bone i / 3, with the translation part in w. Entry 4, for
        // example, is column 1 of Knee. The fourth column isn't stored, as it is the same (0, 0,
        // 0, 1) for every affine matrix.
        const D3DXMATRIX& m = expected[i / 3];
        const int c = i % 3;
        EXPECT_NEAR(palette[i].x, m.m[0][c], 1e-5f) << "entry " << i;
        EXPECT_NEAR(palette[i].y, m.m[1][c], 1e-5f) << "entry " << i;
        EXPECT_NEAR(palette[i].z, m.m[2][c], 1e-5f) << "entry " << i;
        EXPECT_NEAR(palette[i].w, m.m[3][c], 1e-5f) << "entry " << i;
    }

    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(m_Device->GetStreamSource(1, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, mesh.GetBoneInfoBuffer()->GetBuffer());
    EXPECT_EQ(offset, mesh.GetBoneInfoBuffer()->GetOffset());
    EXPECT_EQ(stride, 16u);
    // GetStreamSource adds a reference to the buffer it returns, which has to be given back.
    if (bound)
        bound->Release();

    // The pass writes the clamped palette into the shader's registers.
    ASSERT_EQ(mesh.GetMaterial()->BeginPass(m_Device, 0), D3D_OK);
    float registers[6][4];
    ASSERT_EQ(m_Device->GetVertexShaderConstantF(4, &registers[0][0], 6), D3D_OK);
    // Two bones of three registers each fit, so Tail's entries 6 to 8 are not among them. The
    // bytes must match exactly because the values are passed through without further arithmetic.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(0, std::memcmp(registers[i], &palette[i].x, 16)) << "register " << 4 + i;
}
