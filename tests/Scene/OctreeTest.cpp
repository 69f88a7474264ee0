// The static-object octree: collecting static objects, building nodes, child
// boxes, the frustum cull, removal and the debug log.
#include "SceneTestPacks.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Octree.h"
#include "support/LogCapture.h"

#include <functional>
#include <memory>

using namespace SceneTestPacks;
using ScenePack::CScenePackWriter;
using ScenePack::IdentityMatrix;
using ScenePack::TranslationMatrix;

namespace
{
size_t CountNodes(const COctreeNode* node)
{
    // Starts at 1 for the node itself, so a leaf gives 1. The node must not be null.
    size_t count = 1;
    for (const COctreeNode* child : node->GetChildren())
        count += CountNodes(child);
    return count;
}

// The deepest depth at which a node lists the object.
int DeepestHolding(const COctreeNode* node, const GeomObject* object, int depth = 0)
{
    // The search goes down only through nodes that list the object, so it relies on a parent
    // listing whatever its children list. A record held by a child but not by its parent would be
    // reported as -1.
    bool holds = false;
    for (const TOctreeObject* record : node->GetObjects())
        holds = holds || record->object == object;
    if (!holds)
        return -1;
    int deepest = depth;
    // Children without the object return -1, which never beats the current depth.
    for (const COctreeNode* child : node->GetChildren())
        deepest = std::max(deepest, DeepestHolding(child, object, depth + 1));
    return deepest;
}

// Looks at the manager's own list of records, not at the lists in the nodes; DeepestHolding covers
// those.
bool InTree(const COctreeManager& octree, const GeomObject* object)
{
    for (const TOctreeObject* record : octree.GetObjects())
    {
        if (record->object == object)
            return true;
    }
    return false;
}

// Quads in two opposite corners of a 20-unit cube, one straddling the middle,
// a billboard, a skinned body with its bone, an excluded object and an empty
// top-level group with a child.
void WriteYard(const ScenePackFolder& folder)
{
    CScenePackWriter w;
    AddMaterials(w);
    AddQuadObject(w, "LowCorner", "", TranslationMatrix(-9, -9, -9));
    AddQuadObject(w, "HighCorner", "", TranslationMatrix(9, 9, 9));
    // Lies around the origin, which is also the centre of the box spanned by the two corner quads,
    // so it crosses the first split.
    AddQuadObject(w, "Middle", "", IdentityMatrix(), "Wood", 4.0f);
    AddQuadObject(w, "bb_Sign", "", TranslationMatrix(5, 5, 5));
    AddQuadObject(w, "Fence", "", TranslationMatrix(-5, 5, 5));
    // An ordinary quad that would qualify as static if the skin of Body did not name it as a bone.
    AddQuadObject(w, "Bone01", "", TranslationMatrix(5, -5, 5));
    ScenePack::GeomObject& body = w.AddGeomObject("Body", "", TranslationMatrix(5, -5, -5));
    // The vertex data must follow the order this format prescribes: position, three float weights,
    // four packed indices, normal. The weights (1, 0, 0) tie each vertex wholly to index 0, which
    // AddBone assigns to Bone01.
    ScenePack::CVertexWriter skin(ScenePack::kFvfXyzB4 | ScenePack::kFvfLastBetaUByte4 | ScenePack::kFvfNormal);
    for (int v = 0; v < 3; ++v)
        skin.Float3(static_cast<float>(v), 0, 0).Float3(1, 0, 0).BlendIndices(0, 255, 255, 255).Float3(0, 0, 1);
    ScenePack::Mesh& mesh = w.AddMesh(w.AddMeshFrame(body, 0), "Wood", skin, {0, 1, 2});
    w.AddBone(mesh, "Bone01", 0);
    // Has no mesh, so it is not static itself; Cup below it shows that a child is then left out
    // too.
    w.AddGeomObject("Group", "", IdentityMatrix());
    AddQuadObject(w, "Cup", "Group", TranslationMatrix(-5, -5, 5));
    folder.Write(w, "Yard.sss");
}
} // namespace

class OctreeTest : public testing::Test
{
protected:
    // The folder must exist and hold Yard.sss before the scene loads it by that name.
    void SetUp() override
    {
        m_Folder.reset(new ScenePackFolder("Octree"));
        WriteYard(*m_Folder);
        m_Scene.reset(new Scene(nullptr));
        m_Scene->Load("Yard.sss");
    }
    void TearDown() override
    {
        // Released in reverse order, so the scene does not outlive the folder it was loaded from.
        m_Scene.reset();
        m_Folder.reset();
    }
    GeomObject* Get(const char* name) { return m_Scene->GetGeomObject(name); }
    COctreeManager& Octree() { return *m_Scene->GetOctreeManager(); }

    std::unique_ptr<ScenePackFolder> m_Folder;
    std::unique_ptr<Scene> m_Scene;
};

TEST_F(OctreeTest, BuildCollectsOnlyStaticCandidates)
{
    // The exclusion has to be in place before BuildOctree, which decides what is collected.
    m_Scene->AddExcludedStaticObject("Fence");
    // Capturing starts after the valid call. An unknown name is logged and otherwise does no harm
    // to the build that follows.
    LogCapture log;
    m_Scene->AddExcludedStaticObject("Nope");
    EXPECT_TRUE(log.Contains("Error at function COctreeManager::AddExcludedStaticObject no object with name Nope"))
        << log.Text();
    m_Scene->BuildOctree(COctreeNode::KindOctree, 2);

    for (const char* name : {"LowCorner", "HighCorner", "Middle"})
    {
        EXPECT_TRUE(InTree(Octree(), Get(name))) << name;
        EXPECT_TRUE(Get(name)->IsStatic()) << name;
    }
    struct Left
    {
        const char* name;
        const char* why;
    };
    // Apart from Cup, these are top-level objects, each ruled out by a different property of its
    // own or by its use as a bone.
    const Left left[] = {{"bb_Sign", "billboard"},      {"Fence", "excluded"},
                         {"Body", "skinned"},           {"Bone01", "bone of a skinned mesh"},
                         {"Cup", "below a dynamic top-level object"}};
    for (const Left& l : left)
    {
        EXPECT_FALSE(InTree(Octree(), Get(l.name))) << l.name << ": " << l.why;
        EXPECT_FALSE(Get(l.name)->IsStatic()) << l.name << ": " << l.why;
    }
    // Every GeomObject met has the manager, static or not.
    EXPECT_EQ(Get("bb_Sign")->GetOctreeManager(), &Octree());

    // A second build finds the records of the first.
    const size_t records = Octree().GetObjects().size();
    m_Scene->BuildOctree(COctreeNode::KindOctree, 2);
    EXPECT_EQ(Octree().GetObjects().size(), records);

    // Drops the earlier messages so that the searches below see the dump alone.
    log.Reset();
    m_Scene->DumpStaticObjects();
    const std::string dump = log.Text();
    EXPECT_NE(dump.find("= Scene static objects (3)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(   1) Static object: \"HighCorner\""), std::string::npos) << dump;
}

TEST_F(OctreeTest, NodesFollowKindAndDepthAndKeepStraddlersHigh)
{
    struct Case
    {
        int kind, depth;
        size_t nodes;
    };
    // A full tree of depth 2 has 1 + 8 + 64 = 73 nodes as an octree and 1 + 4 + 16 = 21 as a
    // quadtree. Depth 0 leaves just the root, and so does the unknown kind 7, whatever depth is
    // asked for. Building repeatedly on one scene also shows that old nodes are not counted again.
    for (const Case& c : {Case{COctreeNode::KindOctree, 2, 73}, Case{COctreeNode::KindQuadtree, 2, 21},
                          Case{COctreeNode::KindOctree, 0, 1}, Case{7, 3, 1}})
    {
        m_Scene->BuildOctree(c.kind, c.depth);
        EXPECT_EQ(CountNodes(Octree().GetRoot()), c.nodes) << "kind " << c.kind << " depth " << c.depth;
    }
    // The last case of the loop left a bare root, so the tree is built again before depths are
    // checked.
    m_Scene->BuildOctree(COctreeNode::KindOctree, 2);
    const COctreeNode* root = Octree().GetRoot();
    // The root box encloses the collected objects. LowCorner sits at x = -9 and reaches half a
    // unit further, giving -9.5; the quads are flat in z, so the top is exactly 9.
    EXPECT_FLOAT_EQ(root->GetBoxMin().x, -9.5f);
    EXPECT_FLOAT_EQ(root->GetBoxMax().z, 9.0f);
    // LowCorner spans x from -9.5 to -8.5, which fits the child from -9.5 to 0 and then the
    // grandchild from -9.5 to -4.75.
    EXPECT_EQ(DeepestHolding(root, Get("LowCorner")), 2);
    EXPECT_EQ(DeepestHolding(root, Get("HighCorner")), 2);
    EXPECT_EQ(DeepestHolding(root, Get("Middle")), 0) << "a box across the middle stays with the root";
}

TEST(OctreeNodeTest, ChildBoxesSplitAtTheCentre)
{
    COctreeNode node;
    // The maximum comes first, then the minimum, here and in GetChildBox; swapping them would turn
    // the box inside out.
    node.SetBox(D3DXVECTOR3(4, 2, 6), D3DXVECTOR3(0, 0, 0));
    // Child: x, y, z low (0) or high (1).
    const int octants[8][3] = {{0, 1, 1}, {1, 1, 1}, {0, 0, 1}, {1, 0, 1}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    for (int child = 0; child < 8; ++child)
    {
        D3DXVECTOR3 mx, mn;
        node.GetChildBox(COctreeNode::KindOctree, child, mx, mn);
        // The half sizes are (2, 1, 3). Child 0 is low in x and high in y and z, so it runs from
        // (0, 1, 3) to (2, 2, 6).
        EXPECT_EQ(mn, D3DXVECTOR3(octants[child][0] * 2.0f, octants[child][1] * 1.0f, octants[child][2] * 3.0f))
            << child;
        EXPECT_EQ(mx, mn + D3DXVECTOR3(2, 1, 3)) << child;
        // A quadtree has four children, split in x and y, so higher indices are not asked for.
        if (child < 4)
        {
            node.GetChildBox(COctreeNode::KindQuadtree, child, mx, mn);
            EXPECT_EQ(mn.z, 0.0f);
            EXPECT_EQ(mx.z, 6.0f) << "a quadtree child keeps the whole height";
        }
    }
}

TEST_F(OctreeTest, CullMarksObjectsOfNodesOutsideTheView)
{
    m_Scene->BuildOctree(COctreeNode::KindOctree, 2);
    // At the origin looking along -z: the low corner is in front, the high
    // corner and the fence behind; the straddling quad stays with the root.
    Camera camera("Viewer");
    camera.SetNearPlane(1.0f);
    // CullOctree is given no camera and works from the view that Apply last set up, so Apply must
    // come before it.
    camera.Apply(nullptr);
    m_Scene->CullOctree();
    EXPECT_FALSE(Get("LowCorner")->IsOctreeCulled());
    EXPECT_TRUE(Get("HighCorner")->IsOctreeCulled());
    EXPECT_FALSE(Get("Middle")->IsOctreeCulled());
    EXPECT_TRUE(Get("Fence")->IsOctreeCulled());
    // Fence is not excluded in this test, so the tree holds four objects, and the two with
    // positive z are culled.
    EXPECT_EQ(m_Scene->GetOctreeCulledCount(), 2);

    // Switching the tree off clears the marks at once, without waiting for the next cull;
    // otherwise objects would stay hidden.
    m_Scene->SetOctreeEnabled(false);
    EXPECT_FALSE(Get("HighCorner")->IsOctreeCulled());
    m_Scene->CullOctree();
    EXPECT_EQ(m_Scene->GetOctreeCulledCount(), 0) << "a disabled tree culls nothing";

    // Removal takes the record out of every node; a second removal is a no-op.
    m_Scene->SetOctreeEnabled(true);
    // Marks HighCorner again, so that Remove has a mark to clear.
    m_Scene->CullOctree();
    Octree().Remove(Get("HighCorner"));
    EXPECT_FALSE(Get("HighCorner")->IsOctreeCulled());
    EXPECT_EQ(DeepestHolding(Octree().GetRoot(), Get("HighCorner")), -1);
    Octree().Remove(Get("HighCorner"));
    // Four records less HighCorner; the second Remove took nothing more.
    EXPECT_EQ(Octree().GetObjects().size(), 3u);
    Get("LowCorner")->SetDynamic();
    EXPECT_FALSE(InTree(Octree(), Get("LowCorner"))) << "a static object made dynamic leaves the tree";
}

TEST(OctreeNodeCullTest, EmptyTreesAndBoxesOnAPlaneAreHandled)
{
    Scene scene(nullptr);
    COctreeManager& octree = *scene.GetOctreeManager();
    scene.BuildOctree(COctreeNode::KindOctree, 1);
    // With no objects to enclose, the box keeps its inverted extremes: maximum at -FLT_MAX,
    // minimum at +FLT_MAX. Code that takes its size or centre must expect that.
    EXPECT_FLOAT_EQ(octree.GetRoot()->GetBoxMax().x, -3.4028235e38f);
    EXPECT_FLOAT_EQ(octree.GetRoot()->GetBoxMin().y, 3.4028235e38f);

    // A flat box lying in the camera's near plane (z = -1): every corner
    // gives 0 for that plane, which counts as outside.
    Camera camera("Viewer");
    camera.SetNearPlane(1.0f);
    camera.Apply(nullptr);
    GeomObject object("Flat");
    // The fields are object, maximum, minimum. The node is given the record's address, so the
    // record must outlive the node and is declared before it.
    TOctreeObject record{&object, D3DXVECTOR3(0.1f, 0.1f, -1), D3DXVECTOR3(-0.1f, -0.1f, -1)};
    COctreeNode node;
    // Depth 0 makes a single node without children, so the result of Cull depends on this one box.
    node.Build({&record}, COctreeNode::KindOctree, nullptr, 0);
    node.Cull();
    EXPECT_FALSE(node.IsVisible());
    EXPECT_TRUE(object.IsOctreeCulled());

    // Moved a little further away it is wholly inside.
    record.boxMax.z = record.boxMin.z = -2;
    // The node is built again because its box was taken from the record before the change. At z =
    // -2 the box is past the near plane and, at 0.1 either side, well within the side planes.
    node.Build({&record}, COctreeNode::KindOctree, nullptr, 0);
    node.Cull();
    EXPECT_TRUE(node.IsFullyInside());
    EXPECT_FALSE(object.IsOctreeCulled());
}
