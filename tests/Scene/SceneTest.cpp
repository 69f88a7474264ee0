// Scene construction, the object registry and its lookups, loading of scene
// packs (records, parents, progress, texture folder, failures, duplicates,
// parent loops, repairable records), lights and the binding to the tuning tree.
#include "SceneTestPacks.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Effects/Effect.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/ObjectInfo.h"
#include "Engine/Scene/Occluder.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/TuningControl.h"
#include "Scene/StorageFileInputStream.h"
#include "Engine/Storage/MemoryFile.h"
#include "support/LogCapture.h"
#include "support/StackDepth.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace SceneTestPacks;
using ScenePack::CScenePackWriter;
using ScenePack::IdentityMatrix;
using ScenePack::TranslationMatrix;

namespace
{
// Red, green, blue, alpha. Black keeps alpha at 1, so only the colour channels are zero.
const ScenePack::ColorValue kWhite = {1, 1, 1, 1}, kBlack = {0, 0, 0, 1};

// What the on-screen editor does: the value changes, then its handlers run.
void Edit(TuningControl& tuning, const std::string& name, float value)
{
    *tuning.GetValue(name, 0.0f) = value;
    // Writing through the pointer above changes just the stored float. The handlers run from this
    // call, which is why the last step of the tuning test, setting Enable directly, needs an
    // effect notification before the light reacts.
    tuning.OnValueEdited(name, value);
}

// D3DXMatrixPerspectiveFovLH: vertical field of view pi/4, aspect 1, near 1,
// far 1000.
ScenePack::MatrixValues Projection()
{
    // The scale is the cotangent of half the field of view. With aspect 1 the same number serves x
    // and y, and a loader gets the angle back as 2 * atan(1 / 2.4142135) = 0.7853982.
    const float scale = 2.4142135f; // cot(pi/8)
    // far / (far - near), about 1.001001, maps view depth to the range 0 to 1.
    const float q = 1000.0f / (1000.0f - 1.0f);
    // Row by row, for row vectors. The 1 at the end of the third row copies view z into w, and -q
    // is -near * q with near = 1. Depth 1 gives q - q = 0; depth 1000 gives (1000q - q) / 1000 =
    // 1.
    return {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, q, 1, 0, 0, -q, 0};
}

// Counts through the global object registry and not through a scene. It therefore also sees
// objects a scene refused to register, and still works after the scene is deleted, when a leaked
// object would show up here.
size_t LiveObjectsNamed(const std::string& name)
{
    size_t count = 0;
    for (CObjectInformation* info : CObjectInformation::GetRegistry())
        count += info->GetName() == name ? 1 : 0;
    return count;
}

// One pack with every record kind: parents inside the pack, a missing
// parent, a billboard, an occluder, a light exclusion, two cameras and an
// environment colour with one excluded object.
void WriteRoom(const ScenePackFolder& folder)
{
    // The counts and positions set here are repeated as literals in the tests that load the room:
    // 1 image, 2 materials, 1 light, 5 geometry objects and 2 cameras. Adding a record means
    // updating those tests as well.
    CScenePackWriter w;
    w.AddTextureImage("glass.tga", std::string(18, '\0'));
    AddMaterials(w);
    // Lamp names Table as its parent although Table is added further down. Parents are given by
    // name, so the order of the calls does not matter for the link.
    ScenePack::Light& lamp =
        w.AddLight("Lamp", "Table", ScenePack::Light::POINT, kWhite, kWhite, kBlack, TranslationMatrix(0, 0, 3));
    lamp.set_range(20);
    // The exclusion is written on the light by object name; after loading it is found on the
    // object, in Chair's list of excluded lights.
    lamp.add_excludedobject("Chair");
    AddQuadObject(w, "Table", "", TranslationMatrix(10, 0, 0));
    AddQuadObject(w, "Chair", "Table", TranslationMatrix(1, 2, 0));
    // No record is called Missing, so this object tests the fallback to the root.
    AddQuadObject(w, "Cup", "Missing", TranslationMatrix(0, 0, 5), "Glass");
    // An ordinary quad record; the tests expect it to become a billboard, and the next one an
    // occluder, from their names.
    AddQuadObject(w, "bb2_Sprite", "", IdentityMatrix());
    AddQuadObject(w, "Wall_Occluder01", "", IdentityMatrix());
    w.AddCamera("Cam1", "", TranslationMatrix(0, -10, 0), IdentityMatrix());
    w.AddCamera("Cam2", "", TranslationMatrix(0, -20, 0), IdentityMatrix());
    // Two channels lie outside 0 to 1 on purpose, so that the packed ambient colour shows the
    // clamping.
    w.SetAmbient({0.5f, 1.2f, -1.0f, 1}, {"Cup"});
    folder.Write(w, "Room.sss");
}
} // namespace

class SceneTest : public testing::Test
{
protected:
    // A new scene for each test, made with no device. The tests that check who frees what reset
    // the pointer themselves before they end.
    void SetUp() override { m_Scene.reset(new Scene(nullptr)); }
    std::unique_ptr<Scene> m_Scene;
};

// Follows one pack from parsing to the finished scene: counts and progress first, then the parent
// links, the camera and ambient colour, the light and its exclusion, and last the objects whose
// names give them a special role.
TEST_F(SceneTest, LoadBuildsEveryRecordKindLinksParentsAndReportsProgress)
{
    ScenePackFolder folder("SceneLoadAll");
    WriteRoom(folder);
    // Images, materials, lights, geometry objects and cameras, 11 in all. The environment colour
    // is not counted as a record.
    EXPECT_EQ(m_Scene->ParseSceneFile("Room.sss"), 1u + 2u + 1u + 5u + 2u);
    CProgressLog progress;
    // Load uses the pack parsed by the call above and drops it afterwards, so a second Load would
    // have to parse the file again.
    m_Scene->Load("Room.sss", &progress);

    // One call per record, with the index counted from 0: the last call is (10, 11), so a progress
    // display never receives 11 of 11 from here.
    ASSERT_EQ(progress.m_Calls.size(), 11u);
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(progress.m_Calls[i], std::make_pair(i, 11u));
    EXPECT_FALSE(m_Scene->IsPackParsed("Room.sss")) << "the pack is consumed by Load";
    EXPECT_EQ(m_Scene->GetFileName(), "Room.sss");
    EXPECT_EQ(m_Scene->GetTuningName(), "Room.sss");
    EXPECT_EQ(m_Scene->GetMaterialCount(), 2u);
    // Five geometry objects, one light and two cameras. The root is not in the map.
    EXPECT_EQ(m_Scene->GetObjects().size(), 8u);

    GeomObject* table = m_Scene->GetGeomObject("Table");
    GeomObject* chair = m_Scene->GetGeomObject("Chair");
    GeomObject* cup = m_Scene->GetGeomObject("Cup");
    Light* lamp = m_Scene->GetLight("Lamp");
    // Stops the test here if a lookup failed, since the lines below dereference these pointers.
    ASSERT_TRUE(table && chair && cup && lamp);
    EXPECT_EQ(chair->GetParent(), table);
    EXPECT_EQ(lamp->GetParent(), table);
    EXPECT_EQ(cup->GetParent(), m_Scene->GetRoot()) << "a missing parent puts the object under the root";
    EXPECT_EQ(table->GetParentName(), "SceneRoot");
    // Load ends with one tree update: world matrices are valid at once.
    EXPECT_FLOAT_EQ(chair->GetWorldMatrix()._41, 11.0f);
    // Chair's own offset (1, 2, 0) is added to Table's (10, 0, 0), which gives 11 in x and 2 in y.
    EXPECT_FLOAT_EQ(chair->GetWorldMatrix()._42, 2.0f);

    EXPECT_EQ(m_Scene->GetCamera(), m_Scene->GetCamera("Cam1")) << "the first camera of the first pack";
    // Alpha 1 gives 255, 0.5 * 255 = 127.5 rounds up to 128, 1.2 is clamped to 255 and -1 to 0.
    EXPECT_EQ(m_Scene->GetAmbientColor(), D3DCOLOR_ARGB(255, 128, 255, 0));

    // The light is registered, enabled and excluded from the chair only.
    EXPECT_TRUE(lamp->IsEnabled());
    ASSERT_EQ(m_Scene->GetLights().size(), 1u);
    // The light is listed twice, by the scene and by its light manager, and both lists must agree.
    EXPECT_EQ(m_Scene->GetLightManager()->GetLights(), std::vector<Light*>{lamp});
    EXPECT_EQ(chair->GetExcludedLights(), std::vector<Light*>{lamp});
    EXPECT_TRUE(table->GetExcludedLights().empty());

    Object* sprite = m_Scene->GetObject("bb2_Sprite");
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->IsBillboard());
    EXPECT_FALSE(sprite->IsBillboardAroundZ());

    GeomObject* occluder = m_Scene->GetGeomObject("Wall_Occluder01");
    ASSERT_NE(occluder, nullptr);
    // An occluder is a helper shape: it is not drawn, is not hidden by other occluders, and
    // supplies a rectangle to the occluder manager.
    EXPECT_FALSE(occluder->IsVisible());
    EXPECT_FALSE(occluder->IsOccludable());
    ASSERT_EQ(m_Scene->GetOccluderManager()->GetRectangles().size(), 1u);
    EXPECT_EQ(m_Scene->GetOccluderManager()->GetRectangles()[0].owner, occluder);
    // The mesh must point at the same manager that holds the rectangle, not just the object.
    EXPECT_EQ(occluder->GetMesh(0)->GetOccluderManager(), m_Scene->GetOccluderManager());

    // One queue part per mesh of every registered object.
    EXPECT_EQ(m_Scene->GetRenderQueue().size(), 5u);
}

// Three kinds of name clash meet in the second pack: with an object of an earlier pack (Table),
// between two objects of the same pack (Vase), and between a light and a geometry object (Table
// again). The different positions tell which object survived.
TEST_F(SceneTest, SecondPackHangsObjectsFromItsDuplicatesAndFromTheFirstPackAndTheSceneFreesThem)
{
    ScenePackFolder folder("SceneLoadTwo");
    {
        CScenePackWriter w;
        AddMaterials(w);
        AddQuadObject(w, "Table", "", TranslationMatrix(10, 0, 0));
        AddQuadObject(w, "Shelf", "", TranslationMatrix(20, 0, 0));
        folder.Write(w, "First.sss");
    }
    {
        CScenePackWriter w;
        AddMaterials(w);
        AddQuadObject(w, "Plate", "Table", TranslationMatrix(0, 0, 1));
        AddQuadObject(w, "Book", "Shelf", TranslationMatrix(0, 0, 1));
        AddQuadObject(w, "Table", "", TranslationMatrix(99, 0, 0)); // already in the scene
        AddQuadObject(w, "Vase", "", TranslationMatrix(1, 0, 0));
        AddQuadObject(w, "Vase", "", TranslationMatrix(2, 0, 0)); // twice in this pack: the later stays
        w.AddLight("Table", "", ScenePack::Light::POINT, kWhite, kWhite, kBlack, IdentityMatrix());
        folder.Write(w, "Second.sss");
    }
    // Taken while the scene holds nothing but its root, so the comparison at the end shows that
    // both loads left nothing behind.
    const size_t registryWithRoot = CObjectInformation::GetRegistry().size();
    m_Scene->Load("First.sss");
    GeomObject* table = m_Scene->GetGeomObject("Table");
    // Created after the first load, so the error found below can only come from the second.
    LogCapture log;
    m_Scene->Load("Second.sss");

    EXPECT_TRUE(log.Contains("ERROR: object \"Table\" already exists in the scene!")) << log.Text();
    EXPECT_EQ(m_Scene->GetObject("Table"), table);
    // The pack's own object of the parent name comes first, registered or not.
    GeomObject* plate = m_Scene->GetGeomObject("Plate");
    // Plate hangs from the second pack's own Table, although the scene's registered Table is
    // another object.
    Object* duplicate = plate->GetParent();
    ASSERT_NE(duplicate, nullptr);
    EXPECT_NE(duplicate, table);
    EXPECT_EQ(duplicate->GetName(), "Table");
    EXPECT_EQ(duplicate->GetParent(), m_Scene->GetRoot());
    // 99 is the position of the second pack's Table; had Plate been linked to the registered one,
    // this would read 10.
    EXPECT_FLOAT_EQ(plate->GetWorldMatrix()._41, 99.0f);
    EXPECT_EQ(m_Scene->GetGeomObject("Book")->GetParent(), m_Scene->GetGeomObject("Shelf"))
        << "a parent from an earlier pack";
    // Shelf stands at x = 20 and Book adds nothing in x. The second pack has no Shelf of its own,
    // so the lookup went on to the scene.
    EXPECT_FLOAT_EQ(m_Scene->GetGeomObject("Book")->GetWorldMatrix()._41, 20.0f);
    // The first Vase record stands at 1 and the later at 2.
    EXPECT_FLOAT_EQ(m_Scene->GetGeomObject("Vase")->GetWorldMatrix()._41, 2.0f);
    // The light called Table lost its name to the geometry object and must not stay behind in the
    // light list.
    EXPECT_TRUE(m_Scene->GetLights().empty());

    // The duplicate across loads stays in the tree, unregistered (no queue
    // parts); the duplicate within the pack is gone.
    const std::vector<Object*> tree = TreeObjects(m_Scene->GetRoot());
    // The registered Table and the one that Plate hangs from. The second is kept because freeing
    // it would leave Plate without its parent.
    EXPECT_EQ(CountNamed(tree, "Table"), 2u);
    EXPECT_EQ(CountNamed(tree, "Vase"), 1u);
    // Two and not three: the light named Table no longer exists. Counting in the registry catches
    // an object that left the tree without being freed.
    EXPECT_EQ(LiveObjectsNamed("Table"), 2u);
    EXPECT_EQ(LiveObjectsNamed("Vase"), 1u);
    EXPECT_EQ(m_Scene->GetRenderQueue().size(), 5u) << "Table, Shelf, Plate, Book and Vase";

    // The scene frees the duplicate with everything else, once.
    m_Scene.reset();
    // The duplicate Table is reachable through the tree and not through the object map, so the
    // scene has to free by walking the tree, and must not free the registered objects a second
    // time.
    for (const char* name : {"Table", "Shelf", "Plate", "Book", "Vase"})
        EXPECT_EQ(LiveObjectsNamed(name), 0u) << name;
    EXPECT_EQ(CObjectInformation::GetRegistry().size(), registryWithRoot - 1) << "the root went too";
}

// Records that the loader builds and their constructors repair, each from a
// pack of its own.
TEST_F(SceneTest, RepairableRecordsLoadAsTheirConstructorsRepairThem)
{
    // Each case adds its own records to a pack that already has the two materials. The check then
    // receives the loaded scene and the log of that load.
    struct Case
    {
        const char* what;
        std::function<void(CScenePackWriter&)> write;
        std::function<void(Scene&, const LogCapture&)> check;
    } cases[] = {
        {"seven indices",
         [](CScenePackWriter& w) {
             ScenePack::GeomObject& shelf = w.AddGeomObject("Shelf", "", TranslationMatrix(5, 0, 0));
             ScenePack::Mesh& mesh = AddQuad(w, shelf, "Wood");
             // Seven indices are two triangles and one index left over. The mesh drops the odd one
             // and keeps 2 faces with 6 indices.
             mesh.set_numindices(7);
             mesh.set_indices(ScenePack::PackIndices({0, 1, 2, 0, 2, 3, 1}));
             // A child object shows that the repaired one is a full member of the scene that
             // others can hang from.
             AddQuadObject(w, "Book", "Shelf", TranslationMatrix(0, 0, 1));
         },
         [](Scene& scene, const LogCapture&) {
             GeomObject* shelf = scene.GetGeomObject("Shelf");
             ASSERT_NE(shelf, nullptr);
             ASSERT_EQ(shelf->GetNumMeshes(), 1u);
             EXPECT_EQ(shelf->GetMesh(0)->GetFaceCount(), 2u);
             EXPECT_EQ(shelf->GetMesh(0)->GetIndexCount(), 6u);
             GeomObject* book = scene.GetGeomObject("Book");
             ASSERT_NE(book, nullptr);
             EXPECT_EQ(book->GetParent(), shelf);
             EXPECT_FLOAT_EQ(book->GetWorldMatrix()._41, 5.0f);
             EXPECT_EQ(scene.GetRenderQueue().size(), 2u);
         }},
        {"a later key frame of 13 values",
         [](CScenePackWriter& w) {
             ScenePack::GeomObject& door = AddQuadObject(w, "Door", "", TranslationMatrix(1, 2, 3));
             // The second frame, at time 33; the first is the matrix passed to AddQuadObject.
             ScenePack::MatrixFrame& later =
                 CScenePackWriter::AddMatrixFrame(*door.mutable_object(), 33, TranslationMatrix(5, 6, 7));
             // Values are stored row by row, so the 13th, index 12, is _41. It keeps its new value
             // 5, while _42 and _43 are cut off and come from the previous frame as 2 and 3.
             later.mutable_matrix()->mutable_values()->Truncate(13); // up to _41
         },
         [](Scene& scene, const LogCapture&) {
             GeomObject* door = scene.GetGeomObject("Door");
             ASSERT_NE(door, nullptr);
             ASSERT_EQ(door->GetMatrixFrameCount(), 2u);
             const D3DXMATRIX& later = door->GetMatrixFrames()[1];
             EXPECT_FLOAT_EQ(later._41, 5.0f);
             EXPECT_FLOAT_EQ(later._42, 2.0f) << "the previous frame's value";
             EXPECT_FLOAT_EQ(later._43, 3.0f) << "the previous frame's value";
             EXPECT_FLOAT_EQ(later._44, 1.0f);
             // The object still starts from its first frame, whatever the later one holds.
             EXPECT_FLOAT_EQ(door->GetLocalMatrix()._41, 1.0f);
         }},
        {"no matrix frame",
         [](CScenePackWriter& w) {
             // The object is written with x = 4 and then loses its single frame, so any 4 showing
             // up in the checks would mean that a removed value was used.
             w.AddGeomObject("Pivot", "", TranslationMatrix(4, 0, 0)).mutable_object()->clear_matrixframe();
             AddQuadObject(w, "Arm", "Pivot", TranslationMatrix(0, 3, 0));
             // The light gets the same treatment, to show that it is repaired like a geometry
             // object.
             w.AddLight("Lamp", "Pivot", ScenePack::Light::POINT, kWhite, kWhite, kBlack, IdentityMatrix())
                 .mutable_object()
                 ->clear_matrixframe();
         },
         [](Scene& scene, const LogCapture&) {
             GeomObject* pivot = scene.GetGeomObject("Pivot");
             ASSERT_NE(pivot, nullptr);
             EXPECT_EQ(pivot->GetMatrixFrameCount(), 0u);
             D3DXMATRIX identity;
             D3DXMatrixIdentity(&identity);
             EXPECT_EQ(pivot->GetLocalMatrix(), identity);
             GeomObject* arm = scene.GetGeomObject("Arm");
             ASSERT_NE(arm, nullptr);
             EXPECT_EQ(arm->GetParent(), pivot);
             // Arm adds (0, 3, 0) to an identity parent, so its world position is its own offset.
             EXPECT_FLOAT_EQ(arm->GetWorldMatrix()._41, 0.0f);
             EXPECT_FLOAT_EQ(arm->GetWorldMatrix()._42, 3.0f);
             Light* lamp = scene.GetLight("Lamp");
             ASSERT_NE(lamp, nullptr);
             EXPECT_EQ(lamp->GetParent(), pivot);
             EXPECT_EQ(scene.GetLights(), std::vector<Light*>{lamp});
         }},
        {"key times 0, 67, 33",
         [](CScenePackWriter& w) {
             ScenePack::GeomObject& swing = AddQuadObject(w, "Swing", "", IdentityMatrix());
             // The quad already has a frame at time 0. Adding 67 and then 33 makes the times go
             // backwards once; the three frames are kept and one warning is logged.
             CScenePackWriter::AddMatrixFrame(*swing.mutable_object(), 67, TranslationMatrix(2, 0, 0));
             CScenePackWriter::AddMatrixFrame(*swing.mutable_object(), 33, TranslationMatrix(1, 0, 0));
         },
         [](Scene& scene, const LogCapture& log) {
             GeomObject* swing = scene.GetGeomObject("Swing");
             ASSERT_NE(swing, nullptr);
             EXPECT_EQ(swing->GetMatrixFrameCount(), 3u);
             EXPECT_EQ(log.Count("Warning: object \"Swing\" has key frame times that do not ascend"), 1u)
                 << log.Text();
         }},
        {"a camera with an empty projection first",
         [](CScenePackWriter& w) {
             // Empties the matrix but leaves the matrix message itself in the record, so the
             // camera reads as having a projection with no values.
             w.AddCamera("Broken", "", TranslationMatrix(0, -10, 0), IdentityMatrix())
                 .mutable_projectionmatrix()
                 ->clear_values();
             w.AddCamera("Good", "", IdentityMatrix(), Projection());
         },
         [](Scene& scene, const LogCapture& log) {
             Camera* broken = scene.GetCamera("Broken");
             ASSERT_NE(broken, nullptr);
             // An unusable projection does not cost the camera its place: it still becomes the
             // active one, with the default view checked below.
             EXPECT_EQ(scene.GetCamera(), broken) << "the first camera of the pack";
             // The defaults are a field of view of pi / 2, planes at 10 and 10000 and an aspect of
             // 4 / 3.
             EXPECT_FLOAT_EQ(broken->GetFov(), 1.5707964f);
             EXPECT_FLOAT_EQ(broken->GetNearPlane(), 10.0f);
             EXPECT_FLOAT_EQ(broken->GetFarPlane(), 10000.0f);
             EXPECT_FLOAT_EQ(broken->GetAspect(), 1.3333334f);
             EXPECT_EQ(log.Count("camera \"Broken\" has an unusable projection matrix"), 1u) << log.Text();
             ASSERT_NE(scene.GetCamera("Good"), nullptr);
             // The angle is computed back from the matrix, so it is compared with a small
             // tolerance.
             EXPECT_NEAR(scene.GetCamera("Good")->GetFov(), 0.7853982f, 1e-5f);
         }},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A folder per case, SceneRepair0 to SceneRepair4, because the cases write packs of the
        // same name.
        ScenePackFolder folder("SceneRepair" + std::to_string(index++));
        CScenePackWriter w;
        AddMaterials(w);
        c.write(w);
        folder.Write(w, "Repair.sss");
        // A fresh scene per case: with the fixture's scene, objects of one case could become
        // duplicates or parents in the next.
        Scene scene(nullptr);
        LogCapture log;
        scene.Load("Repair.sss");
        // These records count as repaired, which must not be reported as a rejection.
        EXPECT_FALSE(log.Contains("rejected")) << log.Text();
        c.check(scene, log);
    }
}

// A and B are each other's parent, C is its own, and D hangs from a member of the loop without
// being part of it. Left alone, such objects would not be reachable from the root, so they would
// be neither updated nor freed.
TEST_F(SceneTest, ParentLoopsInAPackAreBrokenUnderTheRoot)
{
    ScenePackFolder folder("SceneLoadLoop");
    CScenePackWriter w;
    AddMaterials(w);
    AddQuadObject(w, "A", "B", TranslationMatrix(1, 0, 0));
    AddQuadObject(w, "B", "A", TranslationMatrix(2, 0, 0));
    AddQuadObject(w, "C", "C", TranslationMatrix(3, 0, 0));
    AddQuadObject(w, "D", "A", TranslationMatrix(4, 0, 0));
    folder.Write(w, "Loop.sss");
    LogCapture log;
    m_Scene->Load("Loop.sss");

    const std::vector<Object*> tree = TreeObjects(m_Scene->GetRoot());
    ASSERT_EQ(tree.size(), 4u) << "every object hangs once from the root";
    for (const char* name : {"A", "B", "C", "D"})
    {
        // Counts the steps up to the root with a limit of 10. A loop that survived then fails the
        // check instead of hanging the test; with four objects and the root a proper chain has at
        // most 5 steps.
        int depth = 0;
        for (Object* o = m_Scene->GetObject(name); o != nullptr && depth < 10; o = o->GetParent())
            ++depth;
        EXPECT_LT(depth, 10) << name;
    }
    EXPECT_EQ(m_Scene->GetObject("C")->GetParent(), m_Scene->GetRoot());
    // D's own link is sound, so it must stay; breaking the loop may move only the objects in it.
    EXPECT_EQ(m_Scene->GetObject("D")->GetParent(), m_Scene->GetObject("A"));
    EXPECT_TRUE(log.Contains("would be its own ancestor")) << log.Text();
}

TEST_F(SceneTest, UnreadablePacksAreLoggedAndPartialPacksBuildTheValidRecordsRead)
{
    ScenePackFolder folder("SceneLoadFail");
    {
        LogCapture log;
        // A missing file gives a count of 0 and no message. The message comes from Load, so
        // parsing ahead for a progress total does not log the failure twice.
        EXPECT_EQ(m_Scene->ParseSceneFile("Absent.sss"), 0u);
        EXPECT_FALSE(log.Contains("FAILED")) << "parsing alone logs nothing";
        m_Scene->Load("Absent.sss");
        EXPECT_TRUE(log.Contains("FAILED to load scene file: Absent.sss")) << log.Text();
        EXPECT_TRUE(m_Scene->GetObjects().empty());
    }

    CScenePackWriter w;
    AddMaterials(w);
    AddQuadObject(w, "First", "", IdentityMatrix());
    ScenePack::GeomObject& bad = AddQuadObject(w, "Broken", "", IdentityMatrix());
    // The record is still well-formed for the parser, so it is the loader's own check of the
    // indices that has to reject it.
    bad.mutable_meshframe(0)->mutable_mesh(0)->set_indices(ScenePack::PackIndices({0, 1, 9})); // past the vertices
    AddQuadObject(w, "Last", "", IdentityMatrix());
    std::string bytes;
    ASSERT_TRUE(w.Serialize(bytes));
    {
        std::ofstream out(folder.Path("Cut.sss"), std::ios::binary);
        // Cuts off the last 10 bytes. The parse fails there, but the records before the cut have
        // already been read.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 10)); // inside "Last"
    }
    LogCapture log;
    m_Scene->Load("Cut.sss");
    const std::string text = log.Text();
    // Two separate problems are expected in the log, the cut file and the bad record. Neither
    // stops First and the two materials from being built.
    EXPECT_NE(text.find("FAILED to parse scene file: Cut.sss"), std::string::npos);
    EXPECT_NE(text.find("Broken"), std::string::npos) << "the invalid record is named in the log";
    EXPECT_NE(m_Scene->GetGeomObject("First"), nullptr);
    EXPECT_EQ(m_Scene->GetGeomObject("Broken"), nullptr);
    EXPECT_EQ(m_Scene->GetMaterialCount(), 2u);
}

namespace
{
// Binary mode matters: in text mode Windows would write each line feed as two bytes and change the
// content.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file on disk whose reads fail from one byte on, as on a network or
// removable drive that stops answering: the bytes before it come, then none.
class CFailingDiskFile : public Storage::CDiskFile
{
public:
    CFailingDiskFile(FILE* stream, uint32_t failAt) : CDiskFile(stream), m_FailAt(failAt) {}
    // Shortens a read that would cross the failing byte and gives 0 from there on. With the limit
    // at 100 and the position at 90, a read of 20 returns 10 bytes and the next returns none.
    uint32_t Read(void* destination, uint32_t count) override
    {
        const uint32_t position = Tell();
        // Must come before the subtraction below: the numbers are unsigned, and a position past
        // the limit would wrap to a huge count.
        if (position >= m_FailAt)
            return 0;
        return CDiskFile::Read(destination, std::min(count, m_FailAt - position));
    }

private:
    // Offset of the first byte that can no longer be read.
    uint32_t m_FailAt;
};

// Serves one file of a folder on disk through CFailingDiskFile.
class CFailingDiskStorage : public Storage::IStorage
{
public:
    CFailingDiskStorage(const std::string& name, const std::string& path, uint32_t failAt)
        : m_Name(name), m_Path(path), m_FailAt(failAt)
    {
    }
    Storage::IStorageFile* Open(const char* name) override
    {
        // Answers to exactly one name. A null or different name gives null, as does a file that
        // cannot be opened.
        FILE* stream = name && m_Name == name ? std::fopen(m_Path.c_str(), "rb") : nullptr;
        return stream ? new CFailingDiskFile(stream, m_FailAt) : nullptr;
    }
    // Deletes what Open created, so a file from this storage has to be closed through it.
    void Close(Storage::IStorageFile* file) override { delete file; }
    bool List(const char*, std::vector<std::string>*) override { return false; }

private:
    std::string m_Name;
    std::string m_Path;
    uint32_t m_FailAt;
};
} // namespace

// Differs from the cut pack above in that the file is complete and its size is right; the bytes
// just stop coming 10 before the end. The result must be the same: an error in the log and the
// records read so far in the scene.
TEST_F(SceneTest, AReadErrorOnAPackOnDiskEndsTheParseAndTheLoadBuildsWhatWasRead)
{
    ScenePackFolder folder("SceneReadError");
    CScenePackWriter w;
    AddMaterials(w);
    AddQuadObject(w, "First", "", IdentityMatrix());
    AddQuadObject(w, "Second", "", IdentityMatrix());
    AddQuadObject(w, "Last", "", IdentityMatrix());
    std::string bytes;
    ASSERT_TRUE(w.Serialize(bytes));
    WriteBytes(folder.Path("Failing.sss"), bytes);

    // The drive fails inside the last record.
    CFailingDiskStorage failing("Failing.sss", folder.Path("Failing.sss"), static_cast<uint32_t>(bytes.size() - 10));
    // The folder holds the same file in working order, so the test relies on this storage being
    // the one that serves the name.
    Storage::GetMainStorage()->AddStorage(&failing, true);
    LogCapture log;
    m_Scene->Load("Failing.sss");
    // The storage is a local object known to the main storage by address, so it has to be taken
    // out before the test returns.
    Storage::GetMainStorage()->RemoveStorage(&failing);
    EXPECT_TRUE(log.Contains("FAILED to parse scene file: Failing.sss")) << log.Text();
    EXPECT_NE(m_Scene->GetGeomObject("First"), nullptr);
    EXPECT_NE(m_Scene->GetGeomObject("Second"), nullptr);
    EXPECT_EQ(m_Scene->GetMaterialCount(), 2u);
}

// An empty result is not a parse error, so without its own message such a file would load silently
// as an empty scene.
TEST_F(SceneTest, PacksThatReadAsEmptySayTheyHeldNoRecords)
{
    ScenePackFolder folder("SceneLoadEmpty");
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The reader ends a message at an end-group tag (field 1, wire type 4)
    // without an error, whatever follows.
    const Case cases[] = {
        {"an end-group byte before garbage", std::string("\x0c", 1) + "not a scene pack at all \x01\xff\x12"},
        {"an empty file", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            // The inner block closes the stream, which puts the bytes on disk before Load reads
            // them.
            std::ofstream out(folder.Path("Garbage.sss"), std::ios::binary);
            out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        }
        LogCapture log;
        m_Scene->Load("Garbage.sss");
        EXPECT_TRUE(log.Contains("Scene file Garbage.sss held no records\n")) << log.Text();
        EXPECT_TRUE(m_Scene->GetObjects().empty());
    }

    // A pack with records says nothing of the kind.
    CScenePackWriter w;
    // The counterpart to the cases above: the message must not appear for a pack that has records.
    AddMaterials(w);
    AddQuadObject(w, "Only", "", IdentityMatrix());
    folder.Write(w, "Whole.sss");
    LogCapture log;
    m_Scene->Load("Whole.sss");
    EXPECT_FALSE(log.Contains("held no records")) << log.Text();
    EXPECT_NE(m_Scene->GetGeomObject("Only"), nullptr);
}

TEST_F(SceneTest, TextureFolderJoinsTheMainStorageOnlyWhileItsPackLoads)
{
    ScenePackFolder folder("SceneLoadTextures");
    // The folder is named after the pack without its extension. The pack is written with an
    // upper-case extension, which must be stripped all the same.
    CreateDirectoryA(folder.Path("Indoor.textures").c_str(), nullptr);
    {
        std::ofstream probe(folder.Path("Indoor.textures\\probe.dds"), std::ios::binary);
        probe << "probe";
    }
    CScenePackWriter w;
    AddMaterials(w);
    folder.Write(w, "Indoor.SSS");

    Storage::CMainStorage* storage = Storage::GetMainStorage();
    // The number of storages before the load, to show later that the folder was removed again.
    const size_t members = storage->GetStorages().size();
    std::vector<bool> openedDuringLoad;
    // The hook is the test's way into the middle of a load. It runs for the material Wood while
    // the texture folder is attached.
    m_Scene->AddNameHook("Wood", [&](uint32_t) {
        Storage::IStorageFile* file = storage->Open("probe.dds");
        openedDuringLoad.push_back(file != nullptr);
        // Left open on purpose: Load closes what was opened through the folder.
    });
    m_Scene->Load("Indoor.SSS");

    // The hook is called twice for the name, and the file opens both times. An empty list would
    // mean that it never ran.
    EXPECT_EQ(openedDuringLoad, (std::vector<bool>{true, true}));
    EXPECT_EQ(storage->GetStorages().size(), members);
    // The same name no longer opens, so one pack's textures cannot be picked up by mistake while
    // another loads.
    EXPECT_EQ(storage->Open("probe.dds"), nullptr);
}

TEST_F(SceneTest, RegistryLookupsFollowNameOrder)
{
    ScenePackFolder folder("SceneRegistry");
    WriteRoom(folder);
    m_Scene->Load("Room.sss");

    // Typed lookups start at the name and go on in name order.
    EXPECT_EQ(m_Scene->GetGeomObject("Lamp"), m_Scene->GetGeomObject("Table"));
    // No light follows Table in name order. Lamp sorts before it, and the search does not go back.
    EXPECT_EQ(m_Scene->GetLight("Table"), nullptr);
    // The starting name must be registered itself. Table would come after Nothing in name order,
    // yet the result is null.
    EXPECT_EQ(m_Scene->GetGeomObject("Nothing"), nullptr);
    EXPECT_EQ(m_Scene->GetCamera("Cam2"), m_Scene->GetObject("Cam2"));
    // Materials are indexed in name order too, so Glass is 0 and Wood is 1. An index equal to the
    // count gives null.
    EXPECT_EQ(m_Scene->GetMaterialByIndex(0), m_Scene->GetMaterial("Glass"));
    EXPECT_EQ(m_Scene->GetMaterialByIndex(m_Scene->GetMaterialCount()), nullptr);

    std::vector<std::string> names;
    m_Scene->ForEachObjectMatching("C.*", [&](Object* object) { names.push_back(object->GetName()); });
    EXPECT_EQ(names, (std::vector<std::string>{"Cam1", "Cam2", "Chair", "Cup"}));
    // The name fits the pattern used below, so it is the null value and not the name that keeps it
    // out of the result.
    m_Scene->GetObjects()["Cx"] = nullptr; // a null entry is skipped
    names.clear();
    // The expression has to match the whole name: Cam1 and Cam2 drop out because of their digit.
    for (Scene::RegexObjectIterator it(m_Scene->GetObjects(), "C[a-z]+"); it.IsValid(); ++it)
        names.push_back(it.GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Chair", "Cup"}));
    m_Scene->GetObjects().erase("Cx");

    // Removing takes the entry and the queue parts, and nothing else.
    GeomObject* cup = m_Scene->GetGeomObject("Cup");
    // The object is neither freed nor taken out of the tree, so the pointer stays usable and the
    // test can register it again below.
    m_Scene->RemoveObject(cup);
    EXPECT_EQ(m_Scene->GetObject("Cup"), nullptr);
    EXPECT_EQ(m_Scene->GetRenderQueue().size(), 4u);
    EXPECT_EQ(cup->GetParent(), m_Scene->GetRoot());

    // A second object of a registered name is refused, not freed.
    LogCapture log;
    // The name was freed by the removal, so this is accepted; the refusal checked below is for the
    // second object named Cup.
    m_Scene->AddObject(cup);
    GeomObject* other = new GeomObject("Cup");
    m_Scene->AddObject(other);
    EXPECT_TRUE(log.Contains("ERROR: object \"Cup\" already exists in the scene!")) << log.Text();
    EXPECT_EQ(m_Scene->GetObject("Cup"), cup);
    EXPECT_EQ(other->GetParent(), nullptr) << "a refused object is not adopted by the root";
    // A refused object stays with the caller, which has to delete it.
    delete other;
}

TEST_F(SceneTest, GeomObjectIteratorYieldsOnlyMatchingGeometryInNameOrder)
{
    ScenePackFolder folder("SceneGeomIterator");
    WriteRoom(folder);
    m_Scene->Load("Room.sss");
    Scene::ObjectMap& objects = m_Scene->GetObjects();
    // The names are listed out of order on purpose: the results must follow the map's order and
    // not that of the expression.
    const std::string pattern = "Lamp|Cam1|Table|Chair"; // a light, a camera and two geometry objects

    // The object form stops at all four; only the geometry objects are GeomObjects.
    std::vector<std::string> names;
    std::vector<bool> geometry;
    for (Scene::RegexObjectIterator it(objects, pattern); it != objects.end(); ++it)
    {
        names.push_back(it.GetName());
        // For a light or a camera GetGeomObject gives null, so callers of this form have to test
        // the pointer.
        geometry.push_back(it.GetGeomObject() != nullptr);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Cam1", "Chair", "Lamp", "Table"}));
    EXPECT_EQ(geometry, (std::vector<bool>{false, true, false, true}));

    // With this kind the iterator skips Cam1 when it is built and Lamp when it is advanced,
    // leaving Chair and Table before the end.
    Scene::RegexObjectIterator it(objects, pattern, Scene::RegexObjectIterator::GeomObjectsOnly);
    ASSERT_TRUE(it != objects.end());
    EXPECT_EQ(it.GetGeomObject(), m_Scene->GetGeomObject("Chair"));
    ++it;
    ASSERT_TRUE(it != objects.end());
    EXPECT_EQ(*it, m_Scene->GetObject("Table"));
    EXPECT_EQ(it.GetGeomObject(), m_Scene->GetGeomObject("Table"));
    ++it;
    EXPECT_TRUE(it == objects.end());

    // With no match, the iterator equals the end as soon as it is built, for both kinds.
    for (auto kind : {Scene::RegexObjectIterator::AnyObject, Scene::RegexObjectIterator::GeomObjectsOnly})
        EXPECT_TRUE(Scene::RegexObjectIterator(objects, "Nothing.*", kind) == objects.end()) << kind;
}

// The walks over every object take no expression: a name of 100,000
// characters, walked on a thread with the 1 MB stack a Windows thread gets,
// and a name with a line break are visited like any other.
TEST_F(SceneTest, WalksOverEveryObjectVisitNamesOfAnyLengthAndContent)
{
    ScenePackFolder folder("SceneEveryObject");
    WriteRoom(folder);
    m_Scene->Load("Room.sss");
    // A recursive match of an expression against a name this long could exhaust a 1 MB stack; a
    // walk without an expression does not depend on the length.
    const std::string longName = "Long" + std::string(100000, 'x');
    m_Scene->AddObject(new GeomObject(longName));
    m_Scene->AddObject(new GeomObject("Line\nBreak"));
    Scene::ObjectMap& objects = m_Scene->GetObjects();
    objects["Cx"] = nullptr; // a null entry is skipped

    // The expected lists are read straight from the map, so they do not depend on the iterator
    // being tested.
    std::vector<std::string> expectedAll, expectedGeometry;
    for (const auto& entry : objects)
    {
        if (!entry.second)
            continue;
        expectedAll.push_back(entry.first);
        if (entry.second->GetType() == Object::TypeGeomObject)
            expectedGeometry.push_back(entry.first);
    }
    // These three checks make sure that the comparison means something: both unusual names are
    // geometry objects in the list, and there are other kinds of object for the filter to leave
    // out.
    ASSERT_NE(std::find(expectedGeometry.begin(), expectedGeometry.end(), longName), expectedGeometry.end());
    ASSERT_NE(std::find(expectedGeometry.begin(), expectedGeometry.end(), "Line\nBreak"), expectedGeometry.end());
    ASSERT_LT(expectedGeometry.size(), expectedAll.size());

    std::vector<std::string> all, geometry, each;
    // The three walks run on a stack of 1 << 20 bytes. The lambda just collects names; the
    // comparisons are made afterwards on the test's own thread.
    const bool finished = StackDepth::FinishesOnStack(
        1u << 20,
        [&]
        {
            for (Scene::RegexObjectIterator it(objects); it != objects.end(); ++it)
                all.push_back(it.GetName());
            for (Scene::RegexObjectIterator it(objects, Scene::RegexObjectIterator::GeomObjectsOnly); it.IsValid();
                 ++it)
                geometry.push_back(it.GetGeomObject()->GetName());
            m_Scene->ForEachObject([&](Object* object) { each.push_back(object->GetName()); });
        });
    // Done before the assertion, which may leave the test early, so the null entry does not stay
    // in the map.
    objects.erase("Cx");
    ASSERT_TRUE(finished);
    EXPECT_EQ(all, expectedAll);
    EXPECT_EQ(geometry, expectedGeometry);
    EXPECT_EQ(each, expectedAll);
}

TEST_F(SceneTest, NameHooksMeshPatternsAndSmallHelpers)
{
    std::vector<std::string> calls;
    m_Scene->AddNameHook("T.*", [&](uint32_t stage) { calls.push_back("T" + std::to_string(stage)); });
    m_Scene->AddNameHook("Ta.*", [&](uint32_t stage) { calls.push_back("Ta" + std::to_string(stage)); });
    // An unclosed bracket is not a valid expression. Adding it must not throw or disturb the other
    // hooks.
    m_Scene->AddNameHook("[", [&](uint32_t) { calls.push_back("bad"); }); // never matches
    // Both valid patterns match, and the hooks run in the order in which they were added, with the
    // stage number passed through.
    m_Scene->CallNameHooks("Table", 1);
    m_Scene->CallNameHooks("Chair", 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"T1", "Ta1"}));

    // Mesh patterns must match the whole name as well, so the trailing b in the second check is
    // enough to fail.
    m_Scene->AddMeshNamePattern("Rock_\\d+");
    EXPECT_TRUE(m_Scene->MatchesMeshNamePattern("Rock_12"));
    EXPECT_FALSE(m_Scene->MatchesMeshNamePattern("Rock_12b"));

    // The space and the dot both become underscores. The tuning test relies on this: its light
    // "Candle light.1" has its parameters under Candle_light_1.
    EXPECT_EQ(Scene::SanitizeName("Candle light.01"), "Candle_light_01");

    EXPECT_EQ(m_Scene->GetTexture("a", 1), nullptr);
}

TEST_F(SceneTest, LightsAreSwitchedTogetherAndMoveToAnotherManager)
{
    ScenePackFolder folder("SceneLights");
    CScenePackWriter w;
    for (const char* name : {"L1", "L2", "L3"})
        w.AddLight(name, "", ScenePack::Light::POINT, kWhite, kWhite, kBlack, IdentityMatrix());
    folder.Write(w, "Lights.sss");
    m_Scene->Load("Lights.sss");
    ASSERT_EQ(m_Scene->GetLights().size(), 3u);

    // A device index of -1 means that the light holds no slot on the device.
    m_Scene->DisableAllLights();
    for (Light* light : m_Scene->GetLights())
        EXPECT_EQ(light->GetDeviceIndex(), -1);
    m_Scene->EnableAllLights();
    // Slots are given out from 0 in list order, so the third light gets 2.
    EXPECT_EQ(m_Scene->GetLights()[2]->GetDeviceIndex(), 2);

    CLightManager external;
    // The lights move to the new manager in the same order. The manager belongs to the test, so
    // the scene must unregister its lights when it is deleted or the manager would keep dangling
    // pointers.
    m_Scene->SetLightManager(&external);
    EXPECT_EQ(external.GetLights(), m_Scene->GetLights());
    // The external manager is not deleted with the scene; the scene's lights,
    // which are, leave it.
    m_Scene.reset();
    EXPECT_TRUE(external.GetLights().empty());
}

// Covers both directions of the binding: values already in the tree are applied to the scene,
// parameters not yet there are filled from it, and later edits reach lights and materials through
// handlers.
TEST_F(SceneTest, TuningDrivesLightsAndSharedBumpMaterials)
{
    ScenePackFolder folder("SceneTuning");
    CScenePackWriter w;
    const ScenePack::ColorValue grey = {0.5f, 0.5f, 0.5f, 1};
    // The powers 3, 4 and 5 differ so that a value taken from the record could be told from a
    // tuned one.
    w.AddMaterial("Bump_Wood_01", grey, grey, kBlack, kBlack, 3.0f, true);
    w.AddMaterial("Bump_Wood_02", grey, grey, kBlack, kBlack, 4.0f, true);
    w.AddMaterial("Plain", grey, grey, kBlack, kBlack, 5.0f, true);
    ScenePack::Light& candle =
        w.AddLight("Candle light.1", "", ScenePack::Light::POINT, {0.2f, 0.4f, 0.6f, 1}, kWhite, kBlack,
                   IdentityMatrix());
    candle.set_attenconst(1);
    candle.set_attenlinear(0.5f);
    candle.set_range(30);
    folder.Write(w, "Tuned.sss");
    m_Scene->Load("Tuned.sss");
    // An effect whose constant "Shine" follows the material's "Power".
    for (const char* name : {"Bump_Wood_01", "Bump_Wood_02", "Plain"})
        m_Scene->GetMaterial(name)->SetEffectNameTemplate("TunedPower");
    // Reads the constant the effect would receive. With no technique or no value the vector is
    // empty, which never equals the four floats expected below.
    auto shine = [this](const char* material) {
        Technique* technique = m_Scene->GetMaterial(material)->GetTechnique();
        const float* v = technique ? technique->GetVariable("Shine")->GetVector() : nullptr;
        return v ? std::vector<float>(v, v + 4) : std::vector<float>();
    };

    TuningControl tuning;
    *tuning.GetValue("Scene.Candle_light_1.Enable", 1.0f) = 0.4f;
    EffectManager* effects = EffectManager::Instance(Storage::GetMainStorage());
    // Enable is already in the tree with 0.4, so that value wins over the light's own state. The
    // other parameters do not exist yet and are created from the light.
    m_Scene->SetTuningControl(&tuning, "Scene.");
    EXPECT_EQ(effects->GetObservers().back(), m_Scene.get()) << "the scene rejoins at the end";

    Light* light = m_Scene->GetLight("Candle light.1");
    EXPECT_FALSE(light->IsEnabled()) << "0.4 switches the light off at binding time";
    // The 0 passed here is a default for a missing parameter; getting 0.5 shows that binding
    // created it with the light's value.
    EXPECT_FLOAT_EQ(*tuning.GetValue("Scene.Candle_light_1.AttenuationLinear", 0), 0.5f);
    EXPECT_FLOAT_EQ(*tuning.GetValue("Scene.Candle_light_1.Range", 0), 30.0f);
    EXPECT_FLOAT_EQ(*tuning.GetValue("Scene.Candle_light_1.Color.g", 0), 0.4f);

    // 0.6 switches the light on where 0.4 switched it off: the float is used as a switch with its
    // threshold between them.
    Edit(tuning, "Scene.Candle_light_1.Enable", 0.6f);
    EXPECT_TRUE(light->IsEnabled());
    Edit(tuning, "Scene.Candle_light_1.Color.g", 0.9f);
    // One colour parameter drives the diffuse and the specular channel together, while the
    // specular alpha stays at 1.
    EXPECT_FLOAT_EQ(light->GetDescription().Diffuse.g, 0.9f);
    EXPECT_FLOAT_EQ(light->GetDescription().Specular.g, 0.9f);
    EXPECT_FLOAT_EQ(light->GetDescription().Specular.a, 1.0f);
    Edit(tuning, "Scene.Candle_light_1.Range", 12.0f);
    // The tuned range goes to the shader value; the range of the description keeps the 30 from the
    // pack.
    EXPECT_FLOAT_EQ(light->GetShaderRange(), 12.0f);
    EXPECT_FLOAT_EQ(light->GetDescription().Range, 30.0f) << "the description's range stays";

    // Both bump materials land on one parameter; the plain one keeps its own.
    EXPECT_TRUE(tuning.Exists("BumpMaterials.Wood.Power"));
    EXPECT_TRUE(tuning.Exists("Scene.Materials.Plain.Power"));
    // The prefix and the number are dropped from Bump_Wood_01 and Bump_Wood_02, so they share the
    // parameter Wood and one edit changes both.
    Edit(tuning, "BumpMaterials.Wood.Power", 7.0f);
    EXPECT_EQ(shine("Bump_Wood_01"), std::vector<float>(4, 7.0f));
    EXPECT_EQ(shine("Bump_Wood_02"), std::vector<float>(4, 7.0f));
    // Still zero, neither the 7 of the shared edit nor the 5 of its own record: Plain has a
    // separate parameter that nobody has edited yet.
    EXPECT_EQ(shine("Plain"), std::vector<float>(4, 0.0f));
    Edit(tuning, "Scene.Materials.Plain.Power", 2.0f);
    EXPECT_EQ(shine("Plain"), std::vector<float>(4, 2.0f));
    EXPECT_EQ(shine("Bump_Wood_01"), std::vector<float>(4, 7.0f));
    EXPECT_FLOAT_EQ(m_Scene->GetMaterial("Plain")->GetD3DMaterial().Power, 5.0f) << "the colour record stays";

    // An effect reload fires the handlers again and re-binds the materials.
    *tuning.GetValue("Scene.Candle_light_1.Enable", 1.0f) = 0.0f;
    // The value above was written without running its handlers, so the light is still on until
    // this notification applies it.
    effects->NotifyObservers(EffectWeakPtr());
    EXPECT_FALSE(light->IsEnabled());
}

namespace
{
// A storage file of no kind the stream knows: it is read through the buffer.
class CPlainFile : public Storage::IStorageFile
{
public:
    explicit CPlainFile(const std::string& bytes) : m_Bytes(bytes) {}
    uint32_t GetSize() override { return static_cast<uint32_t>(m_Bytes.size()); }
    uint32_t Read(void* destination, uint32_t count) override
    {
        // Never reads past the end: with 10 bytes and the position at 7, a request for 100 gives
        // 3. The subtraction cannot wrap, because Seek and Read both keep the position within the
        // size.
        const uint32_t n = std::min<uint32_t>(count, GetSize() - m_Position);
        std::memcpy(destination, m_Bytes.data() + m_Position, n);
        m_Position += n;
        return n;
    }
    uint32_t Tell() override { return m_Position; }
    void Seek(uint32_t position) override { m_Position = std::min(position, GetSize()); }
    // Null says that there is no memory to hand out, so a reader has to copy the bytes with Read.
    const void* GetData(uint32_t) override { return nullptr; }
    void ReleaseData() override {}

private:
    std::string m_Bytes;
    uint32_t m_Position = 0;
};
} // namespace

// The same walk over a file on disk, a file of another kind, both read
// through the buffer, and one whose bytes are already in memory, which is
// handed out in place.
TEST(StorageFileInputStreamTest, HandsOutTheFileInChunksAndMovesWithBackUpAndSkip)
{
    ScenePackFolder folder("SceneStream");
    const std::string bytes = "0123456789";
    WriteBytes(folder.Path("bytes.bin"), bytes);
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* diskFile = storage->Open("bytes.bin");
    ASSERT_NE(diskFile, nullptr);
    Storage::CMemoryFile memoryFile(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPlainFile plainFile(bytes);
    // The three files must behave alike although the stream reaches their bytes in different ways.
    const std::pair<const char*, Storage::IStorageFile*> files[] = {
        {"disk file", diskFile}, {"memory file", &memoryFile}, {"file read through the buffer", &plainFile}};
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.first);
        StorageFileInputStream stream(file.second);
        const void* data = nullptr;
        int size = 0;
        ASSERT_TRUE(stream.Next(&data, &size));
        EXPECT_EQ(std::string(static_cast<const char*>(data), size), "0123456789");
        // Gives back the last four bytes, 6789. The count falls from 10 to 6, and the file's own
        // position moves back with it.
        stream.BackUp(4);
        EXPECT_EQ(stream.ByteCount(), 6);
        EXPECT_EQ(file.second->Tell(), 6u);
        // Passes over the 6, so the next chunk starts at 7.
        EXPECT_TRUE(stream.Skip(1));
        ASSERT_TRUE(stream.Next(&data, &size));
        EXPECT_EQ(std::string(static_cast<const char*>(data), size), "789");
        EXPECT_FALSE(stream.Next(&data, &size));
        // Allowed even though the last Next found nothing: it gives back the chunk 789 that came
        // before.
        stream.BackUp(3);
        EXPECT_TRUE(stream.Skip(3)) << "skipping exactly to the end succeeds";
        // A skip past the end fails, and the count stays at the end of the file.
        EXPECT_FALSE(stream.Skip(1));
        EXPECT_EQ(stream.ByteCount(), 10);
    }
    // Only the disk file came from the storage; the other two are local objects.
    storage->Close(diskFile);
}

// Files longer than the buffer come in chunks of its size, in place or read.
TEST(StorageFileInputStreamTest, LongFilesComeInChunksOfTheBufferSizeAcrossBackUp)
{
    ScenePackFolder folder("SceneStreamLong");
    // Three bytes longer than the buffer, so the file needs a second chunk. The first chunk ends
    // in "xa" and the rest is "yz!", which makes the seam between them recognisable.
    std::string bytes(StorageFileInputStream::kBufferSize + 3, 'a');
    bytes[StorageFileInputStream::kBufferSize - 2] = 'x';
    bytes.replace(StorageFileInputStream::kBufferSize, 3, "yz!");
    WriteBytes(folder.Path("long.bin"), bytes);
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* diskFile = storage->Open("long.bin");
    ASSERT_NE(diskFile, nullptr);
    Storage::CMemoryFile memoryFile(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPlainFile plainFile(bytes);
    const std::pair<const char*, Storage::IStorageFile*> files[] = {
        {"disk file", diskFile}, {"memory file", &memoryFile}, {"file read through the buffer", &plainFile}};
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.first);
        StorageFileInputStream stream(file.second);
        const void* data = nullptr;
        int size = 0;
        ASSERT_TRUE(stream.Next(&data, &size));
        // The limit also holds for the memory file, whose bytes could have been handed out in one
        // piece.
        EXPECT_EQ(size, static_cast<int>(StorageFileInputStream::kBufferSize));
        // Gives back "xa", so the next chunk starts two bytes before the seam and has to cross it:
        // two old bytes and three new ones.
        stream.BackUp(2);
        ASSERT_TRUE(stream.Next(&data, &size));
        EXPECT_EQ(std::string(static_cast<const char*>(data), size), "xayz!");
        EXPECT_FALSE(stream.Next(&data, &size));
        // Bytes given back and read again are counted once.
        EXPECT_EQ(stream.ByteCount(), static_cast<int64_t>(bytes.size()));
    }
    storage->Close(diskFile);
}

TEST_F(SceneTest, PackLargerThanTheReadBufferLoadsWhole)
{
    ScenePackFolder folder("SceneLarge");
    CScenePackWriter w;
    AddMaterials(w);
    // 12 MiB of image data crosses the 10 MiB read buffer.
    w.AddTextureImage("huge.dds", std::string(12 * 1024 * 1024, '\x5A'));
    // Finding this object after the load shows that parsing did not stop at the large image.
    AddQuadObject(w, "After", "", IdentityMatrix());
    folder.Write(w, "Large.sss");
    LogCapture log;
    // One image, two materials and one object. The image alone needs more than one filling of the
    // buffer, so a complete count means that the reader joined the chunks correctly.
    EXPECT_EQ(m_Scene->ParseSceneFile("Large.sss"), 4u);
    m_Scene->Load("Large.sss");
    EXPECT_FALSE(log.Contains("FAILED to parse")) << log.Text();
    EXPECT_NE(m_Scene->GetGeomObject("After"), nullptr);
}
