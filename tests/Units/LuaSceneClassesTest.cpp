// The scene script classes on a small loaded pack, one Lua state per test:
// script objects of scene objects (transforms, links, angles, materials,
// visibility, clones, the debug display on the test device), the scene's
// wrapper list and name lists, and the proxy's scenes, tuning links and
// per-frame script runs.
#include "Engine/Units/LuaScene.h"

#include "DescribedMethods.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/AnimationController.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/TuningControl.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"
#include "PackSceneTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// D3DX multiplies row vectors, so r * t turns first and moves afterwards and (x, y, z) stays the
// object's position: TurnedZ(90, 5, 0, 0) sits at (5, 0, 0). In the order t * r it would land at
// (0, 5, 0).
ScenePack::MatrixValues TurnedZ(float degrees, float x, float y, float z)
{
    D3DXMATRIX r, t;
    D3DXMatrixRotationZ(&r, D3DXToRadian(degrees));
    D3DXMatrixTranslation(&t, x, y, z);
    return Values(r * t);
}

// A GeomObject with one triangle mesh per material name.
ScenePack::GeomObject& AddMeshObject(ScenePack::CScenePackWriter& pack, const std::string& name,
                                     const std::string& parent, const ScenePack::MatrixValues& rest,
                                     const std::vector<std::string>& materials, const char* bone = nullptr)
{
    ScenePack::GeomObject& object = pack.AddGeomObject(name, parent, rest);
    // Without materials the object gets no mesh frame, but it is still a GeomObject that can serve
    // as parent or transform.
    if (materials.empty())
        return object;
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(object, 0);
    for (const std::string& material : materials)
    {
        // A skinned mesh carries blend weights and indices.
        ScenePack::CVertexWriter writer(bone ? D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 : D3DFVF_XYZ);
        for (int i = 0; i < 3; ++i)
        {
            // The three corners are (0, 0, 0), (1, 0, 0) and (0, 1, 0).
            writer.Float3(i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0);
            // This vertex format keeps three float weights and four byte indices behind the
            // position. Weight 1 on the first index, 0, ties the vertex wholly to one bone.
            if (bone)
                writer.Float3(1, 0, 0).BlendIndices(0, 255, 255, 255);
        }
        // Meshes are added in the order of the material names, so a mesh's index equals its
        // material's index: mesh 2 of "Three" carries "M2".
        ScenePack::Mesh& mesh = pack.AddMesh(frame, material, writer, {0, 1, 2});
        if (bone)
            pack.AddBone(mesh, bone, 0);
    }
    return object;
}

// Key frames that keep the object at its rest place for ten seconds.
void AddRestFrames(ScenePack::GeomObject& object, const ScenePack::MatrixValues& rest)
{
    // Both ends are included, which gives 21 frames, one each half second.
    for (int ms = 0; ms <= 10000; ms += 500)
        ScenePack::CScenePackWriter::AddMatrixFrame(*object.mutable_object(), ms, rest);
}

// Builds the pack that all tests of the suite load. The tests compare against the names and
// positions given here, so changing one means checking the expected numbers below as well.
void WritePack(const std::string& path)
{
    using namespace ScenePack;
    CScenePackWriter pack;
    const ColorValue grey{0.5f, 0.5f, 0.5f, 1}, black{0, 0, 0, 1};
    // "Marble" must not be added here, since a test uses it as the unknown material.
    for (const char* material : {"Stone", "Wood", "M0", "M1", "M2"})
        pack.AddMaterial(material, grey, grey, black, black, 10, false);
    const MatrixValues identity = IdentityMatrix();
    AddMeshObject(pack, "Frame", "", TranslationMatrix(10, 0, 0), {});
    // Under Frame at (10, 0, 0) this object's world position is (15, 0, 0), turned by 90 degrees.
    AddMeshObject(pack, "Turned", "Frame", TurnedZ(90, 5, 0, 0), {});
    AddMeshObject(pack, "Orbiter", "Frame", TranslationMatrix(1, 0, 0), {});
    AddMeshObject(pack, "Loose", "Frame", TranslationMatrix(0, 5, 0), {});
    AddMeshObject(pack, "Spinner", "", identity, {});
    // H holds A and B, and A holds A1. The three levels let the tests check pre-order output and
    // flags that may or may not pass on to children.
    AddMeshObject(pack, "H", "", identity, {});
    AddMeshObject(pack, "A", "H", identity, {});
    AddMeshObject(pack, "A1", "A", identity, {});
    AddMeshObject(pack, "B", "H", identity, {});
    // One and OneChild have a mesh each and are parent and child, so hiding and cloning can be
    // followed from the one to the other.
    AddMeshObject(pack, "One", "", identity, {"Stone"});
    AddMeshObject(pack, "OneChild", "One", identity, {"Stone"});
    AddMeshObject(pack, "Three", "", identity, {"M0", "M1", "M2"});
    // Front and Back lie on opposite sides of a camera at the origin that looks along +Z, one
    // visible and one behind it. Their key frames repeat the rest place, so an update at any time
    // up to ten seconds leaves them there.
    AddRestFrames(AddMeshObject(pack, "Front", "", TranslationMatrix(2, 0, 10), {}), TranslationMatrix(2, 0, 10));
    AddRestFrames(AddMeshObject(pack, "Back", "", TranslationMatrix(0, 0, -10), {}), TranslationMatrix(0, 0, -10));
    AddMeshObject(pack, "Unit_f01_Dummy01", "", TranslationMatrix(3, 0, 0), {});
    // The mesh hangs under its own dummy and names a bone with the same prefix, which is the
    // arrangement CloneUnitObject has to copy and rename.
    AddMeshObject(pack, "Unit_f01", "Unit_f01_Dummy01", identity, {"Wood"}, "Unit_f01_Bip01");
    AddMeshObject(pack, "Unit_hat01", "", identity, {"Wood"});
    // Contains "Unit_hat01" but does not start with it. A pattern matched against parts of names
    // would find this object too.
    AddMeshObject(pack, "MyUnit_hat01", "", identity, {"Wood"});
    const ColorValue white{1, 1, 1, 1};
    // Light and camera are scene objects but not GeomObjects, so GetGeomObject has to refuse them
    // while GetObject wraps them.
    pack.AddLight("Lamp", "", ScenePack::Light::POINT, white, white, black, identity);
    pack.AddCamera("Cam", "", identity, identity);
    ASSERT_TRUE(pack.WriteFile(path));
}

// Each test gets a freshly loaded scene, a new Lua state and a proxy in it. Changes a test makes
// to objects or globals therefore do not reach the next one.
class LuaSceneClassesTest : public PackSceneTest
{
protected:
    // The pack file is written once for the whole suite; only the loading is repeated for each
    // test.
    static void SetUpTestSuite() { SetUpPackFolder("LuaSceneClasses", "Scripts.sss", &WritePack); }
    static void TearDownTestSuite() { TearDownPackFolder(); }

    void SetUp() override
    {
        LoadScene("Scripts.sss");
        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        m_Proxy = CreateLuaProxy(L);
        ASSERT_NE(m_Proxy, nullptr);
        // The proxy needs its scene before the script call below, because Proxy:GetScene() wraps
        // that scene and stores it as the global MainScene, on which nearly all the scripts rely.
        m_Proxy->SetScene(m_Scene.get());
        m_Proxy->SetTuning(&m_Tuning);
        ASSERT_EQ(Run("Proxy:GetScene()"), "");
    }
    void TearDown() override
    {
        // Closing the state runs the proxy's destructor, which frees the wrappers.
        if (L)
            lua_close(L);
        // Released only after the state is closed: the wrappers point at scene objects, and they
        // must be gone before those objects are.
        m_Scene.reset();
    }

    bool Flag(const char* global)
    {
        // A missing or non-boolean global fails the expectation by itself, so EXPECT_FALSE on the
        // returned false cannot pass unnoticed.
        bool value = false;
        EXPECT_TRUE(GetLuaGlobalBoolean(L, global, value)) << global;
        return value;
    }
    std::string Text(const char* global)
    {
        std::string value;
        EXPECT_TRUE(GetLuaGlobalString(L, global, value)) << global;
        return value;
    }
    Object* Find(const char* name)
    {
        // A missing name is reported here, but null is still returned, so a caller that goes on to
        // use the pointer needs its own assertion.
        Object* object = m_Scene->GetObjects()[name];
        EXPECT_NE(object, nullptr) << name;
        return object;
    }
    // Unlike Find this makes no check. Tests that expect a clone assert on the pointer themselves.
    GeomObject* Geom(const char* name) { return m_Scene->GetGeomObject(name); }
    // Runs the update from the root down, which the tests do before reading world positions or
    // matrices that follow from changed local ones.
    void UpdateScene() { m_Scene->GetRoot()->Update(); }

    // Owned by the Lua state, whose closing destroys it. It must not be deleted here nor used
    // after lua_close.
    lua_Proxy* m_Proxy = nullptr;
};

void ExpectPosition(const D3DXVECTOR3& actual, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(actual.x, x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, z, 1e-4f) << what;
}
} // namespace

// ---- lua_Object ---------------------------------------------------------------------------

TEST_F(LuaSceneClassesTest, SetPositionDropsTheRotationAndTakesEffectAtOnce)
{
    // GetObject also stores the wrapper in a global named after the object, which is why later
    // chunks can simply write Turned.
    ASSERT_EQ(Run("local o = MainScene:GetObject('Turned')\n"
                  "o:SetPosition(1, 2, 3)\n"
                  "local p = o:GetPosition()\n"
                  "X, Y, Z = p[1], p[2], p[3]\n"),
              "");
    // SetPosition sets the place relative to the parent and GetPosition answers in world space: 10
    // + 1 = 11. No scene update lies between the two calls.
    EXPECT_EQ(Number("X"), 11); // under Frame at (10, 0, 0)
    EXPECT_EQ(Number("Y"), 2);
    EXPECT_EQ(Number("Z"), 3);
    // The object was loaded with a turn of 90 degrees, where _11 is 0 and _12 is 1. The identity
    // values show that SetPosition replaced the rotation too.
    const D3DXMATRIX& local = Find("Turned")->GetLocalMatrix();
    EXPECT_FLOAT_EQ(local._11, 1);
    EXPECT_FLOAT_EQ(local._12, 0);
    EXPECT_FLOAT_EQ(local._21, 0);

    LogCapture log;
    lua_settop(L, 0);
    // select('#', ...) counts the values the call returned. With two coordinates instead of three
    // the method logs, returns nothing and raises no Lua error.
    ASSERT_EQ(Run("Rest = select('#', (function() return Turned:SetPosition(7, 8) end)())"), "");
    EXPECT_NE(log.Messages().find("Object Error: bad parameters at function Object::SetPosition\n"
                                  "\tObject name: \"Turned\"\n"),
              std::string::npos)
        << log.Messages();
    EXPECT_EQ(Number("Rest"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // The refused call must not have applied the 7 and 8 it was given.
    ExpectPosition(*Find("Turned")->GetWorldPosition(), 11, 2, 3, "unchanged after the bad call");
}

TEST_F(LuaSceneClassesTest, PositionTablesUseTheVectorMetatable)
{
    // The global Vector is looked up at each call, not remembered: while it is a table the results
    // carry it as metatable, and after it is set to nil they carry none.
    ASSERT_EQ(
        Run("Vector = {}\n"
            "local o = MainScene:GetObject('Spinner')\n"
            "WithVector = getmetatable(o:GetPosition()) == Vector and getmetatable(o:GetEulerAngles()) == Vector\n"
            "Vector = nil\n"
            "WithoutVector = getmetatable(o:GetPosition()) == nil\n"),
        "");
    EXPECT_TRUE(Flag("WithVector"));
    EXPECT_TRUE(Flag("WithoutVector"));
}

TEST_F(LuaSceneClassesTest, RotationsAndScaleChangeTheLocalMatrix)
{
    Object* spinner = Find("Spinner");
    const D3DXMATRIX before = spinner->GetLocalMatrix();
    ASSERT_EQ(Run("local o = MainScene:GetObject('Spinner')\n o:RotateX(90)\n o:RotateX(-90)"), "");
    // Turning forth and back goes through sines and cosines in single precision, so the matrix
    // returns only to within rounding.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(spinner->GetLocalMatrix()[i], before[i], 1e-6f) << i;

    // Orbiter stands at (1, 0, 0) under Frame, and a quarter turn about the parent's axis carries
    // it to (0, 1, 0). A turn about its own Z would leave the position alone.
    ASSERT_EQ(Run("MainScene:GetObject('Orbiter'):RotateParentZ(90)"), "");
    ExpectPosition(*Find("Orbiter")->GetLocalPosition(), 0, 1, 0, "turned about the parent's Z");

    // Despite its name SetScale multiplies the present matrix: two calls with 2 give a factor of
    // 4.
    ASSERT_EQ(Run("local o = MainScene:GetObject('Spinner')\n o:SetScale(2)\n o:SetScale(2)"), "");
    EXPECT_FLOAT_EQ(spinner->GetLocalMatrix()._11, 4);
    EXPECT_FLOAT_EQ(spinner->GetLocalMatrix()._33, 4);
}

TEST_F(LuaSceneClassesTest, EulerAnglesOfTheWorldMatrix)
{
    struct Case
    {
        // The answers are in radians, 30 degrees being 0.5235988. A turn about Z shows in the
        // second value, a turn about Y in the first with its sign reversed.
        const char* turn;
        float a, b;
    } cases[] = {{"", 0, 0}, {"RotateZ(30)", 0, 0.5235988f}, {"RotateY(30)", -0.5235988f, 0}};
    for (const Case& c : cases)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // Spinner is shared by the cases and turns add up, so each case starts again from the
        // identity.
        Find("Spinner")->SetLocalMatrix(identity);
        std::string code = "local o = MainScene:GetObject('Spinner')\n";
        // The first case has no turn; its script only creates the wrapper.
        if (*c.turn)
            code += std::string("o:") + c.turn + "\n";
        ASSERT_EQ(Run(code), "") << c.turn;
        // The angles are read from the world matrix, which takes over the new local one only in
        // the update.
        UpdateScene();
        ASSERT_EQ(Run("local e = Spinner:GetEulerAngles()\n A, B, C = e[1], e[2], e[3]"), "") << c.turn;
        EXPECT_NEAR(Number("A"), c.a, 1e-6) << c.turn;
        EXPECT_NEAR(Number("B"), c.b, 1e-6) << c.turn;
        EXPECT_EQ(Number("C"), 0) << c.turn;
    }
}

TEST_F(LuaSceneClassesTest, LinkAndUnlinkKeepTheWorldPosition)
{
    ASSERT_EQ(Run("Loose = MainScene:GetObject('Loose')\n"
                  "MainScene:GetObject('Turned'):Link(Loose)"),
              "");
    Object* loose = Find("Loose");
    EXPECT_EQ(loose->GetParent(), Find("Turned"));
    EXPECT_EQ(loose->GetParentName(), "Turned");
    UpdateScene();
    // Turned stands at (15, 0, 0), so the offset to Loose is (-5, 5, 0). Undoing the quarter turn
    // makes its new local position (5, 5, 0); keeping the old local matrix would have moved it in
    // the world.
    ExpectPosition(*loose->GetWorldPosition(), 10, 5, 0, "after Link");

    ASSERT_EQ(Run("Turned:Unlink(Loose)"), "");
    // Unlink hangs the object under the scene's root, not back under Frame where it was before
    // Link.
    EXPECT_EQ(loose->GetParent(), m_Scene->GetRoot());
    UpdateScene();
    ExpectPosition(*loose->GetWorldPosition(), 10, 5, 0, "after Unlink");
    EXPECT_EQ(Find("Turned")->GetChildren().size(), 0u);
}

TEST_F(LuaSceneClassesTest, LinkRefusesGeomObjectsCyclesAndSingularTargets)
{
    // A wrapper of the wrong class raises a Lua error, which Run hands back. The refusals that
    // follow get the right class with an unsuitable object, and those are only logged.
    const std::string error = Run("MainScene:GetObject('Frame'):Link(MainScene:GetGeomObject('One'))");
    EXPECT_NE(error.find("lua_Object"), std::string::npos) << error;

    // The object's own ancestor, and the object itself, would make a cycle.
    LogCapture log;
    // Frame is Turned's parent and Turned is itself, so both calls would close a loop in the
    // hierarchy.
    ASSERT_EQ(Run("MainScene:GetObject('Turned'):Link(MainScene:GetObject('Frame'))\n Turned:Link(Turned)"), "");
    EXPECT_EQ(log.Count("lua_Object::Link wrong argument passed\n"), 2u) << log.Messages();
    EXPECT_EQ(Find("Frame")->GetParent(), m_Scene->GetRoot());
    EXPECT_EQ(Find("Turned")->GetParent(), Find("Frame"));

    // A world matrix without inverse leaves the child where it was.
    ASSERT_EQ(Run("local s = MainScene:GetObject('Spinner')\n s:SetScale(0)"), "");
    // Link works with the inverse of the target's world matrix, so the zero scale must first reach
    // that matrix.
    UpdateScene();
    const D3DXMATRIX before = Find("Orbiter")->GetLocalMatrix();
    // Drops the messages of the two refused links, so that what follows is about the singular
    // matrix alone.
    log.Reset();
    ASSERT_EQ(Run("Spinner:Link(MainScene:GetObject('Orbiter'))"), "");
    EXPECT_TRUE(log.Contains("has no inverse")) << log.Messages();
    EXPECT_EQ(Find("Orbiter")->GetParent(), Find("Frame"));
    // A comparison byte by byte shows that the local matrix was not touched, where a tolerance
    // would also accept one computed anew.
    EXPECT_EQ(std::memcmp(&before, &Find("Orbiter")->GetLocalMatrix(), sizeof before), 0);
}

TEST_F(LuaSceneClassesTest, StopAnimationNeedsItsFlagAndTheHierarchyIsLoggedInPreOrder)
{
    LogCapture log;
    // StopAnimation is called with the name alone; without its flag it is logged as a bad call,
    // and the chunk still runs on to the listing.
    ASSERT_EQ(Run("local h = MainScene:GetObject('H')\n h:StopAnimation('Walk')\n h:PrintHierarchyToLog()"), "");
    EXPECT_TRUE(log.Contains("Units Error: bad parameters at function AnimationController::Stop\n")) << log.Messages();
    // Each level adds one dash, and A's child A1 comes before A's sibling B.
    EXPECT_NE(log.Messages().find("Hierarchy.\n\"H\"\n-\"A\"\n--\"A1\"\n-\"B\"\n"), std::string::npos)
        << log.Messages();
}

TEST_F(LuaSceneClassesTest, DebugDisplayDrawsTheCubeAndALabelOnlyInFront)
{
    D3DXMATRIX view, projection;
    // An identity view puts the camera at the origin looking along +Z. With a field of view of 90
    // degrees and aspect 1, a point's screen offset is simply x / z and y / z.
    D3DXMatrixIdentity(&view);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1, 1, 1000);
    CDeviceManager::Instance()->SetTransform(D3DTS_VIEW, &view);
    CDeviceManager::Instance()->SetTransform(D3DTS_PROJECTION, &projection);
    // Proxy rendering calls this script function every frame; an empty one keeps the run free of
    // errors while the wrappers draw their debug display.
    ASSERT_EQ(Run("function lua_Proxy:Render() end"), "");
    CDebugInfo* overlay = CDebugInfo::Instance();

    struct Case
    {
        const char* name;
        // Back lies behind the camera and gets no label, while Front gets its name, five
        // characters.
        unsigned characters;
    } cases[] = {{"Back", 0}, {"Front", 5}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(Run(std::string("local o = MainScene:GetObject('") + c.name +
                      "')\n o:OutputDebugInfo(true)\n o:SetBoundingBoxSize(2)"),
                  "");
        // Starts the overlay afresh, so the counts below belong to this case alone.
        overlay->BeginFrame();
        m_Proxy->Render(L);
        // A cube has 12 edges and each is a line of two vertices. The cube is queued even for the
        // object behind the camera.
        ASSERT_EQ(overlay->GetLines().m_Vertices.size(), 24u) << c.name;
        EXPECT_EQ(overlay->GetQueuedText().GetTotalCharacters(), c.characters) << c.name;
        // Every edge is one unit from the centre on two axes.
        const D3DXVECTOR3 centre = *Find(c.name)->GetWorldPosition();
        for (const SimpleMesh::TVertex& v : overlay->GetLines().m_Vertices)
        {
            EXPECT_FLOAT_EQ(std::fabs(v.x - centre.x), 1) << c.name;
            EXPECT_FLOAT_EQ(std::fabs(v.z - centre.z), 1) << c.name;
        }
        // Switched off again, otherwise this cube would be counted in the next case as well.
        ASSERT_EQ(Run(std::string(c.name) + ":OutputDebugInfo(false)"), "");
    }

    // The label of Front (2, 0, 10) lies at x = X + 1.2 * Width / 2, y = Y + Height / 2
    // of the device's viewport: the same quads as the text queued there by hand.
    D3DVIEWPORT9 viewport;
    // For Front, x / z is 2 / 10 = 0.2 and y / z is 0. Mapping -1 to 1 onto the viewport gives (1
    // + 0.2) * Width / 2 and Height / 2.
    ASSERT_EQ(m_Device->GetViewport(&viewport), D3D_OK);
    // Renders the overlay between BeginScene and EndScene and takes the first vertex of the queued
    // text's quads. If there are none it reports a failure and answers (-1, -1).
    auto firstQuad = [&]()
    {
        EXPECT_EQ(m_Device->BeginScene(), D3D_OK);
        overlay->Render();
        m_Device->EndScene();
        const CachedText::TVertex* vertices = overlay->GetQueuedText().GetVertices();
        EXPECT_NE(vertices, nullptr);
        return vertices ? D3DXVECTOR2(vertices[0].x, vertices[0].y) : D3DXVECTOR2(-1, -1);
    };
    ASSERT_EQ(Run("Front:OutputDebugInfo(true)"), "");
    overlay->BeginFrame();
    m_Proxy->Render(L);
    const D3DXVECTOR2 label = firstQuad();
    // Removes the object's label, so that the text queued by hand supplies the first quad this
    // time.
    overlay->BeginFrame();
    // The casts cut the pixel position to whole numbers, and the exact comparison below holds only
    // if the label's position was cut the same way.
    overlay->DrawText(static_cast<unsigned>(viewport.X + 1.2f * viewport.Width / 2),
                      static_cast<unsigned>(viewport.Y + viewport.Height / 2.0f), "Front", D3DXVECTOR4(1, 1, 1, 1),
                      false);
    const D3DXVECTOR2 expected = firstQuad();
    EXPECT_EQ(label.x, expected.x);
    EXPECT_EQ(label.y, expected.y);
    // The overlay is a single shared instance, so it is left empty for whichever test uses it
    // next.
    overlay->BeginFrame();
}

// ---- lua_GeomObject -----------------------------------------------------------------------

TEST_F(LuaSceneClassesTest, SetMaterialChecksTheNameAndTheMeshRange)
{
    Mesh* mesh = Geom("One")->GetMesh(0);
    ASSERT_EQ(Run("One = MainScene:GetGeomObject('One')\n One:SetMaterial('Wood', 0)"), "");
    EXPECT_EQ(mesh->GetMaterial(), m_Scene->GetMaterial("Wood"));

    // One has a single mesh, which makes 0 the only valid index; 1 and -1 are its nearest
    // neighbours on both sides.
    for (const char* index : {"1", "-1"})
    {
        LogCapture log;
        ASSERT_EQ(Run(std::string("One:SetMaterial('Stone', ") + index + ")"), "");
        EXPECT_NE(log.Messages().find("Error at function lua_GeomObject::SetMaterial, mesh number must be in range "
                                      "[0, 0].\n\tlua_GeomObject name: \"One\"\n"),
                  std::string::npos)
            << index << log.Messages();
        // A refused index must leave the material set by the earlier valid call, Wood, in place.
        EXPECT_EQ(mesh->GetMaterial(), m_Scene->GetMaterial("Wood")) << index;
    }
    LogCapture log;
    ASSERT_EQ(Run("One:SetMaterial('Marble', 0)"), "");
    EXPECT_TRUE(log.Contains("Error at function lua_GeomObject::SetMaterial, no material with name Marble.\n"))
        << log.Messages();
    EXPECT_EQ(mesh->GetMaterial(), m_Scene->GetMaterial("Wood"));
}

TEST_F(LuaSceneClassesTest, GetMaterialNameTruncatesAndAnswersEmptyOutOfRange)
{
    // Takes the material from the middle mesh, so that a valid index without a name can be told
    // apart from an index out of range.
    Geom("Three")->GetMesh(1)->SetMaterial(nullptr);
    LogCapture log;
    // The index 2.7 is cut to 2 and finds M2. The indices 3 and -1 lie outside [0, 2], and 1 is
    // the mesh that lost its material.
    ASSERT_EQ(Run("local t = MainScene:GetGeomObject('Three')\n"
                  "Second, Outside, Below, Bare = t:GetMaterialName(2.7), t:GetMaterialName(3), "
                  "t:GetMaterialName(-1), t:GetMaterialName(1)"),
              "");
    EXPECT_EQ(Text("Second"), "M2");
    EXPECT_EQ(Text("Outside"), "");
    EXPECT_EQ(Text("Below"), "");
    EXPECT_EQ(Text("Bare"), ""); // a mesh without material
    // Four calls but two log lines: the bare mesh answers an empty name silently, and only the two
    // bad indices are reported.
    EXPECT_EQ(log.Count("Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [0, 2].\n"),
              2u);
}

TEST_F(LuaSceneClassesTest, SetVisibleHidesTheObjectAndItsGeomObjectChildren)
{
    // Only the parent is hidden by the script; OneChild must follow without being named.
    ASSERT_EQ(Run("local o = MainScene:GetGeomObject('One')\n o:SetVisible(false)\n Visible = o:IsVisible()"), "");
    EXPECT_FALSE(Flag("Visible"));
    EXPECT_FALSE(Geom("One")->IsVisible());
    EXPECT_FALSE(Geom("OneChild")->IsVisible());
}

TEST_F(LuaSceneClassesTest, GeomObjectCloneHangsUnderTheSourcesParentWithoutAKnownParent)
{
    // The second argument names the new parent. 'Nowhere' does not exist, so that clone goes under
    // the source's own parent, the root, while 'Frame' is found and used.
    ASSERT_EQ(Run("local o = MainScene:GetGeomObject('One')\n"
                  "o:Clone('_c', 'Nowhere')\n"
                  "o:Clone('_d', 'Frame')"),
              "");
    GeomObject* clone = Geom("One_c");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetParent(), m_Scene->GetRoot());
    // Equal addresses mean that clone and source share one block of vertex data.
    EXPECT_EQ(&clone->GetMesh(0)->GetVertexData(), &Geom("One")->GetMesh(0)->GetVertexData());
    // The suffix goes to the children too, so the whole branch is copied under new names.
    EXPECT_NE(Geom("OneChild_c"), nullptr);
    ASSERT_NE(Geom("One_d"), nullptr);
    EXPECT_EQ(Geom("One_d")->GetParent(), Find("Frame"));

    // The GeomObject script class has no RotateX, so the lookup gives nil and Lua itself raises
    // the error about calling it.
    const std::string error = Run("MainScene:GetGeomObject('One'):RotateX(10)");
    EXPECT_NE(error.find("RotateX"), std::string::npos) << error;
    EXPECT_NE(error.find("nil"), std::string::npos) << error;
}

TEST_F(LuaSceneClassesTest, ObjectCloneIsAPlainRegisteredObject)
{
    // One is a GeomObject in the scene, but cloning it through the plain object wrapper gives a
    // plain Object, without the meshes.
    ASSERT_EQ(Run("MainScene:GetObject('One'):Clone('_copy')"), "");
    Object* copy = Find("One_copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), Object::TypeObject);
    EXPECT_EQ(copy->GetParent(), m_Scene->GetRoot());
    // Starts as true so that the false below must come from the lookup. The clone is registered in
    // the scene but gets neither a wrapper nor a script global.
    bool global = true;
    lua_getglobal(L, "One_copy");
    global = !lua_isnil(L, -1);
    lua_pop(L, 1);
    EXPECT_FALSE(global);
}

// ---- lua_Scene ------------------------------------------------------------------------------

TEST_F(LuaSceneClassesTest, ObjectsAreWrappedOncePerNameAndKind)
{
    // Asking twice must hand out the same script object, which is also the one in the global.
    // HasObject only asks and adds no wrapper, so the list holds one entry afterwards.
    ASSERT_EQ(Run("local a = MainScene:GetObject('Spinner')\n"
                  "local b = MainScene:GetObject('Spinner')\n"
                  "Same = rawequal(a, b) and rawequal(a, Spinner)\n"
                  "a:OutputDebugInfo(true)\n"
                  "Has = MainScene:HasObject('Three')"),
              "");
    EXPECT_TRUE(Flag("Same"));
    EXPECT_TRUE(Flag("Has"));
    lua_Scene* scene = m_Proxy->GetMainScene();
    ASSERT_EQ(scene->GetWrappers().size(), 1u);

    LogCapture log;
    // The same name asked for as the other kind gets a second wrapper that takes over the global.
    // Both wrappers are in the list until the first one is collected.
    ASSERT_EQ(Run("Geom = MainScene:GetGeomObject('Spinner')\n"
                  "Replaced = rawequal(Geom, Spinner) and tostring(Spinner):find('lua_GeomObject') == 1"),
              "");
    EXPECT_TRUE(log.Contains("Warning. There is object and GeomObject in scene with name \"Spinner\"\n"));
    EXPECT_TRUE(Flag("Replaced"));
    ASSERT_EQ(scene->GetWrappers().size(), 2u);

    // The earlier chunk's locals are gone and the global now holds the new wrapper, so nothing
    // keeps the plain one alive any longer.
    ASSERT_EQ(Run("collectgarbage('collect')"), "");
    EXPECT_EQ(log.Count("\tLuaObject \"Spinner\" deleted.\n"), 1u) << log.Messages();
    // A collected wrapper must also take itself off the scene's list, which would otherwise keep a
    // dangling pointer.
    ASSERT_EQ(scene->GetWrappers().size(), 1u);
    EXPECT_EQ(scene->GetWrappers()[0]->GetWrapperKind(), lua_Object::KindGeomObject);
    ASSERT_EQ(Run("function lua_Proxy:Render() end"), "");
    // The collected wrapper had its debug display on. This frame would reach it if it were still
    // listed, and the count below shows that it is not deleted again.
    m_Proxy->Render(L);
    EXPECT_EQ(log.Count("\tLuaObject \"Spinner\" deleted.\n"), 1u);
}

TEST_F(LuaSceneClassesTest, GeomObjectsOfOtherKindsAreRefused)
{
    for (const char* name : {"Lamp", "Cam"})
    {
        LogCapture log;
        ASSERT_EQ(Run(std::string("Result = MainScene:GetGeomObject('") + name + "') == nil"), "");
        EXPECT_TRUE(Flag("Result")) << name;
        EXPECT_TRUE(
            log.Contains(std::string("Error in function Scene:GetGeomObject() no object with name \"") + name + "\"\n"))
            << log.Messages();
        // The same names succeed through GetObject, so the refusal above is about the kind of
        // object and not about a name that is missing.
        ASSERT_EQ(Run(std::string("Wrapped = MainScene:GetObject('") + name + "') ~= nil"), "");
        EXPECT_TRUE(Flag("Wrapped")) << name;
    }
}

TEST_F(LuaSceneClassesTest, NameListsMatchWholeNamesInOrder)
{
    ASSERT_EQ(Run("Names = {}\n Count = MainScene:FillTableWithObjectNames(Names, 'Unit_.*')\n"
                  "List = table.concat(Names, ',')\n"
                  "GeomCount = MainScene:FillTableWithGeomObjectNames(Names, 'Unit_hat.*')\n"
                  "First = Names[1]\n"
                  "Kept = {'x'}\n None = MainScene:FillTableWithObjectNames(Kept, 'Nothing.*')\n"
                  "Bad = MainScene:FillTableWithObjectNames(Kept, '(')\n"
                  "Untouched = Kept[1] == 'x' and #Kept == 1"),
              "");
    // Unit_f01, its dummy and Unit_hat01 match from first to last character; MyUnit_hat01 does
    // not.
    EXPECT_EQ(Number("Count"), 3);
    EXPECT_EQ(Text("List"), "Unit_f01,Unit_f01_Dummy01,Unit_hat01");
    EXPECT_EQ(Number("GeomCount"), 1);
    // The second call wrote its single match to index 1, over the first name from the call before.
    EXPECT_EQ(Text("First"), "Unit_hat01");
    EXPECT_EQ(Number("None"), 0);
    // A lone '(' is not a valid regular expression. The call answers 0 and leaves the table alone,
    // just as when nothing matches.
    EXPECT_EQ(Number("Bad"), 0);
    EXPECT_TRUE(Flag("Untouched"));

    LogCapture log;
    // A pattern of the wrong type gives no result at all, unlike the count 0 for no match;
    // select('#', ...) tells the two apart.
    ASSERT_EQ(Run("Results = select('#', MainScene:FillTableWithObjectNames({}, {}))"), "");
    EXPECT_EQ(Number("Results"), 0);
    EXPECT_TRUE(log.Contains("Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n"))
        << log.Messages();
    log.Reset();
    ASSERT_EQ(Run("Results = select('#', MainScene:FillTableWithObjectNames({}, 'Unit_.*', 'extra'))"), "");
    EXPECT_EQ(Number("Results"), 0);
    EXPECT_TRUE(log.Contains("Error at function CUnit::FillTableWithObjects invalid parameter count.\n"))
        << log.Messages();

    // A first argument that is not a table is the one mistake here that raises a Lua error; the
    // others are only logged.
    const std::string error = Run("MainScene:FillTableWithObjectNames(5, 'Unit_.*')");
    EXPECT_FALSE(error.empty());
}

TEST_F(LuaSceneClassesTest, CloneUnitObjectClonesTheDummyAndRenamesIt)
{
    // The third argument decides about the vertex data: left out, the clone shares it with the
    // source, and with false it gets its own copy.
    ASSERT_EQ(Run("Name = MainScene:CloneUnitObject('Unit_f01', '_2')\n"
                  "Copied = MainScene:CloneUnitObject('Unit_f01', '_3', false)"),
              "");
    EXPECT_EQ(Text("Name"), "Unit_f01_2");
    EXPECT_EQ(Text("Copied"), "Unit_f01_3");
    // The suffix goes between the unit's name and "_Dummy01", so the dummy's name is again the
    // mesh object's name followed by "_Dummy01".
    GeomObject* dummy = Geom("Unit_f01_2_Dummy01");
    GeomObject* mesh = Geom("Unit_f01_2");
    ASSERT_NE(dummy, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(dummy->GetParent(), m_Scene->GetRoot());
    EXPECT_EQ(mesh->GetParent(), dummy);
    // Exactly one child: the copied mesh object, with nothing left under the dummy by its old
    // name.
    ASSERT_EQ(dummy->GetChildren().size(), 1u);
    EXPECT_EQ(mesh->GetParentName(), "Unit_f01_2_Dummy01");
    ASSERT_EQ(mesh->GetMesh(0)->GetBoneCount(), 1u);
    // For bones the suffix is appended to the whole name, unlike for the dummy. The source's bone
    // list must keep the old name although the vertex data is shared.
    EXPECT_EQ(mesh->GetMesh(0)->GetBone(0).name, "Unit_f01_Bip01_2");
    EXPECT_EQ(Geom("Unit_f01")->GetMesh(0)->GetBone(0).name, "Unit_f01_Bip01");

    GeomObject* source = Geom("Unit_f01");
    EXPECT_EQ(&mesh->GetMesh(0)->GetVertexData(), &source->GetMesh(0)->GetVertexData());
    ASSERT_NE(Geom("Unit_f01_3"), nullptr);
    EXPECT_NE(&Geom("Unit_f01_3")->GetMesh(0)->GetVertexData(), &source->GetMesh(0)->GetVertexData());
    // The cloning works on scene objects directly and leaves no script wrappers behind.
    EXPECT_TRUE(m_Proxy->GetMainScene()->GetWrappers().empty());
}

// ---- lua_Proxy --------------------------------------------------------------------------------

TEST_F(LuaSceneClassesTest, ProxyScenesAreMadeOnce)
{
    // Makes the scene known under a name. GetSceneByName answers only for recorded names and
    // stores the wrapper in a global of that name.
    m_Proxy->AddSceneRecord(m_Scene.get(), "Village");
    ASSERT_EQ(Run("local a, b = Proxy:GetScene(), Proxy:GetScene()\n"
                  "Same = rawequal(a, b) and rawequal(a, MainScene)\n"
                  "MainScene = 'mine'\n Mine = Proxy:GetScene()\n"
                  "Unknown = Proxy:GetSceneByName('Nowhere') == nil\n"
                  "local v, w = Proxy:GetSceneByName('Village'), Proxy:GetSceneByName('Village')\n"
                  "Named = rawequal(v, w) and rawequal(v, Village) and tostring(v):find('lua_Scene') == 1"),
              "");
    // As long as the global MainScene is set, GetScene answers whatever it holds; after the script
    // put the text 'mine' there, that text comes back.
    EXPECT_TRUE(Flag("Same"));
    EXPECT_EQ(Text("Mine"), "mine");
    EXPECT_TRUE(Flag("Unknown"));
    EXPECT_TRUE(Flag("Named"));
}

TEST_F(LuaSceneClassesTest, TuningValuesAndLinks)
{
    *m_Tuning.GetValue("LuaVariables.Walk", 7) = 7;
    // RegisterInCtrl looks under the prefix "LuaVariables.", while GetCtrlValue takes the path as
    // written. So 'Walk' gives Speed the 7 from LuaVariables.Walk, but Plain reads a different
    // leaf and gets 0.
    ASSERT_EQ(Run("Missing = Proxy:GetCtrlValue('Fresh.Value')\n"
                  "Proxy:RegisterInCtrl('Speed', 'Walk', false, '')\n"
                  "Plain = Proxy:GetCtrlValue('Walk')\n"
                  "Changed = Proxy:ValueChanged('LuaVariables.Walk')"),
              "");
    EXPECT_EQ(Number("Missing"), 0);
    // Asking for an unknown value answers 0 and also creates its leaf in the tuning tree.
    EXPECT_NE(m_Tuning.GetLeaf("Fresh.Value"), nullptr);
    EXPECT_EQ(Number("Speed"), 7);
    EXPECT_EQ(Number("Plain"), 0);
    EXPECT_FALSE(Flag("Changed"));
    ASSERT_EQ(m_Proxy->GetCtrlValues().size(), 1u);
    EXPECT_EQ(m_Proxy->GetCtrlValues()[0]->GetCtrlName(), "LuaVariables.Walk");

    LogCapture log;
    // With true as third argument the named function runs at once, as a coroutine and with the
    // present value 7. Its error is logged and does not stop the registering chunk.
    ASSERT_EQ(Run("function Boom(v) error('boom ' .. v) end\n"
                  "Proxy:RegisterInCtrl('Speed2', 'Walk', true, 'Boom')"),
              "");
    EXPECT_TRUE(log.Contains("Error while updating ctrl values (coroutine Boom_coroutine).\n")) << log.Messages();
    EXPECT_TRUE(log.Contains("boom 7")) << log.Messages();
    EXPECT_EQ(lua_gettop(L), 0);

    // Without a tuning control both calls only log. Speed3 is not linked, so the list keeps the
    // two earlier entries, Speed and Speed2.
    m_Proxy->SetTuning(nullptr);
    log.Reset();
    ASSERT_EQ(Run("Proxy:RegisterInCtrl('Speed3', 'Walk', false, '')\n Nothing = Proxy:GetCtrlValue('Walk') == nil"),
              "");
    EXPECT_TRUE(Flag("Nothing"));
    EXPECT_EQ(m_Proxy->GetCtrlValues().size(), 2u);
    EXPECT_TRUE(log.Contains("Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n"));
    EXPECT_TRUE(log.Contains("Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n"));
}

TEST_F(LuaSceneClassesTest, RenderRunsAFreshCoroutineEveryFrame)
{
    struct Case
    {
        const char* script;
        // The global Steps after two frames. The yielding script reaches 1 + 1 = 2, because each
        // frame starts a new coroutine; resuming the first one would have added 100.
        const char* expectedSteps;
        // Expected "LUA: " lines for both frames together. Only the missing function writes them,
        // two per frame and so four.
        size_t luaLines;
    } cases[] = {
        {"Steps = 0\n function lua_Proxy:Render() Steps = Steps + 1; coroutine.yield(); Steps = Steps + 100 end", "2",
         0},
        {"lua_Proxy.Render = nil\n Steps = 2", "2", 4},
        {"Steps = 0\n function lua_Proxy:Render() Steps = Steps + 1; error('broken') end", "2", 0},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(Run(c.script), "") << c.script;
        LogCapture log;
        m_Proxy->Render(L);
        m_Proxy->Render(L);
        EXPECT_EQ(std::to_string(static_cast<int>(Number("Steps"))), c.expectedSteps) << c.script;
        EXPECT_EQ(log.Count("LUA: "), c.luaLines) << c.script << log.Messages();
        EXPECT_EQ(lua_gettop(L), 0) << c.script;
    }
    // The failing script of the last case is still installed, so one more frame must write the
    // failure message exactly once.
    LogCapture log;
    m_Proxy->Render(L);
    EXPECT_EQ(log.Count("Proxy:Render() failed : "), 1u) << log.Messages();

    // A value left on the stack before the frame makes the height differ from the expected one,
    // which Render has to report.
    lua_pushnil(L);
    log.Reset();
    m_Proxy->Render(L);
    EXPECT_TRUE(log.Contains("ERROR stack size is changing.")) << log.Messages();
    // Removes the value left on purpose, together with anything Render put above it.
    lua_settop(L, 0);
}

TEST_F(LuaSceneClassesTest, ChangedNamesAreCappedAndClearedByRender)
{
    // One more name than the list accepts: n1 to n100 are kept and n101 is dropped.
    for (int i = 1; i <= 101; ++i)
        m_Proxy->AddChangedName("n" + std::to_string(i));
    EXPECT_EQ(m_Proxy->GetChangedNames().size(), 100u);
    ASSERT_EQ(Run("Hundredth = Proxy:ValueChanged('n100')\n Extra = Proxy:ValueChanged('n101')\n"
                  "function lua_Proxy:Render() Seen = Proxy:ValueChanged('n1') end"),
              "");
    EXPECT_TRUE(Flag("Hundredth"));
    EXPECT_FALSE(Flag("Extra"));
    // The script must still see the names during the frame, and the list is emptied only
    // afterwards. Clearing it first would leave Seen false.
    m_Proxy->Render(L);
    EXPECT_TRUE(Flag("Seen"));
    EXPECT_TRUE(m_Proxy->GetChangedNames().empty());
}

TEST_F(LuaSceneClassesTest, InitReportsAFailureAndAcceptsAYield)
{
    struct Case
    {
        const char* script;
        // A script that yields has started properly and counts as success. An error and a missing
        // function both give false together with a "LUA: " line.
        bool result;
    } cases[] = {
        {"function lua_Proxy:Init() error('no start') end", false},
        {"function lua_Proxy:Init() coroutine.yield() end", true},
        {"lua_Proxy.Init = nil", false},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(Run(c.script), "");
        LogCapture log;
        EXPECT_EQ(m_Proxy->Init(L), c.result) << c.script;
        EXPECT_EQ(log.Contains("LUA: "), !c.result) << c.script << log.Messages();
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(LuaSceneClassesTest, DeletingTheWrappersDisarmsTheirScriptObjects)
{
    // Kept is a second reference to Spinner's script object. For One the global is cleared, so its
    // script object can be collected although its wrapper is still listed.
    ASSERT_EQ(Run("Kept = MainScene:GetObject('Spinner')\n MainScene:GetObject('One')\n One = nil"), "");
    lua_Scene* scene = m_Proxy->GetMainScene();
    // Deletes the native wrappers while their script objects still exist. Those must lose their
    // link to the wrappers, or the collection below would free them twice.
    scene->DeleteAllObjects(L);
    EXPECT_TRUE(scene->GetWrappers().empty());
    // The global's metatable is gone; the other script object, no longer a
    // global, still exists but frees nothing when collected.
    ASSERT_EQ(Run("NoMethods = getmetatable(Spinner) == nil\n collectgarbage('collect')"), "");
    EXPECT_TRUE(Flag("NoMethods"));
    // Kept refers to the same script object that lost its metatable, so even looking up GetName
    // raises an error instead of reaching the deleted wrapper.
    const std::string error = Run("Kept:GetName()");
    EXPECT_FALSE(error.empty());
}

TEST_F(LuaSceneClassesTest, ClosingTheStateFreesEveryWrapperOnce)
{
    // Three wrappers in different positions: Spinner and One still have their globals, while H has
    // lost its own and may be finalised in any order relative to the proxy.
    ASSERT_EQ(Run("MainScene:GetObject('Spinner'):OutputDebugInfo(true)\n"
                  "MainScene:GetGeomObject('One')\n"
                  "MainScene:GetObject('H'):OutputDebugInfo(true)\n H = nil"),
              "");
    LogCapture log;
    // Closed here and not in TearDown, so that the log capture sees the messages. L is then
    // cleared to keep TearDown from closing it again.
    lua_close(L);
    L = nullptr;
    EXPECT_EQ(log.Count("Lua proxy deleted.\n"), 1u) << log.Messages();
    EXPECT_EQ(log.Count("\tLuaObject \"Spinner\" deleted.\n"), 1u) << log.Messages();
    EXPECT_EQ(log.Count("\tLuaObject \"H\" deleted.\n"), 1u) << log.Messages();
}

TEST_F(LuaSceneClassesTest, ScriptMadeWrappersWithoutSceneObjectAnswerNothing)
{
    LogCapture log;
    // A script can call the class directly and gets a wrapper that stands for nothing in the
    // scene. Its methods must log this and return, since there is no object to work on.
    ASSERT_EQ(Run("local o = lua_Object()\n"
                  "Name = o:GetName()\n o:SetPosition(1, 2, 3)\n o:RotateX(5)\n"
                  "Angles = o:GetEulerAngles()\n"
                  "local g = lua_GeomObject()\n Visible = g:IsVisible()\n g:SetMaterial('Wood', 0)"),
              "");
    EXPECT_TRUE(log.Contains("Error at function lua_Object::GetName: the script object has no scene object.\n"))
        << log.Messages();
    EXPECT_TRUE(log.Contains("Error at function lua_GeomObject::SetMaterial: the script object has no scene object.\n"))
        << log.Messages();
    for (const char* global : {"Name", "Angles", "Visible"})
    {
        // The methods returned no values, so the assignments stored nil.
        lua_getglobal(L, global);
        EXPECT_TRUE(lua_isnil(L, -1)) << global;
        lua_pop(L, 1);
    }
}

TEST_F(LuaSceneClassesTest, ProxyTimeFollowsTheGlobalClockFromZero)
{
    CTimer* global = GetGlobalTimer();
    ASSERT_EQ(Run("Start = Proxy:GetTime()"), "");
    // Moves the clock on by hand instead of waiting, so the difference of 1.5 seconds is exact up
    // to rounding.
    global->SetTime(static_cast<float>(global->GetTime() + 1.5));
    ASSERT_EQ(Run("Later = Proxy:GetTime()"), "");
    // The proxy's clock starts at zero when the proxy is made, so only the time spent in SetUp has
    // passed.
    EXPECT_LT(Number("Start"), 0.01);
    EXPECT_NEAR(Number("Later") - Number("Start"), 1.5, 1e-3);
}

// ---- Methods the shipped scripts call rarely -------------------------------------------------------

TEST_F(LuaSceneClassesTest, ObjectAnimationsAreAddedStartedAndAskedAboutByName)
{
    // Each case runs on a fresh script object of its own scene object.
    struct Case
    {
        const char* object;
        const char* code; // on the global O
        // The text that must be logged. Null demands the opposite: no message containing "rror",
        // which covers both Error and error.
        const char* logged;
        const char* result; // the global Result as text, "" when not set
    } cases[] = {
        {"Spinner", "O:AddAnimation('Spin', 0, 10)", nullptr, ""},
        {"Orbiter", "O:AddAnimation('Spin', 0)",
         "Units Error: bad parameters at function AnimationController::AddAnimation\n", ""},
        {"Back",
         "O:AddAnimation('Spin', 0, 10)\n O:StartAnimation('Spin', 1, false, false)\n"
         "Result = tostring(O:IsAnimationStarted('Spin'))",
         nullptr, "true"},
        {"Front",
         "O:AddAnimation('Spin', 0, 10)\n O:StartUnblockedAnimation('Spin', 1, false, false)\n"
         "Result = tostring(O:IsAnimationStarted('Spin'))",
         nullptr, "true"},
        {"Loose", "O:AddAnimation('Spin', 0, 10)\n Result = tostring(O:IsAnimationStarted('Spin'))", nullptr, "false"},
        {"A", "O:AddAnimation('Spin', 0, 10)\n O:StartAnimation('Spin', 1, false)",
         "Units Error: bad parameters at function AnimationController::Start\n", ""},
        {"B", "O:AddAnimation('Spin', 0, 10)\n O:StartUnblockedAnimation('Spin')",
         "Units Error: bad parameters at function AnimationController::Start\n", ""},
        {"A1", "Result = tostring(O:IsAnimationStarted(nil))",
         "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n"
         "\tObject name: \"A1\"\n",
         "false"},
        {"H", "O:AddAnimation('Spin', 0, 10)\n O:SetAnimationSpeed('Spin', 2.5)", nullptr, ""},
        {"Frame", "O:AddAnimation('Spin', 0, 10)\n O:SetAnimationSpeed('Spin')",
         "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n"
         "\tObject name: \"Frame\"\n",
         ""},
        {"Turned", "O:AddAnimation('Spin', 0, 10)\n O:SetAnimationSpeed(true, 3)",
         "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n"
         "\tObject name: \"Turned\"\n",
         ""},
    };
    for (const Case& c : cases)
    {
        // The wrapper is made before the log capture starts, so only messages of the tested call
        // are checked. Clearing Result keeps an earlier case's answer from passing for this one.
        ASSERT_EQ(Run(std::string("O = MainScene:GetObject('") + c.object + "')\n Result = nil"), "") << c.code;
        LogCapture log;
        ASSERT_EQ(Run(c.code), "") << c.code;
        if (c.logged)
        {
            EXPECT_NE(log.Messages().find(c.logged), std::string::npos) << c.code << "\n" << log.Messages();
        }
        else
        {
            EXPECT_FALSE(log.Contains("rror")) << c.code << "\n" << log.Messages();
        }
        lua_getglobal(L, "Result");
        // An unset Result counts as an empty text, which differs from the text "false" of a call
        // that did answer.
        EXPECT_EQ(lua_isnil(L, -1) ? "" : lua_tostring(L, -1), std::string(c.result)) << c.code;
        lua_pop(L, 1);
        EXPECT_EQ(lua_gettop(L), 0) << c.code;
    }
    // Wrappers are listed in the order they were made, and Spinner was the first case.
    lua_Object* wrapper = m_Proxy->GetMainScene()->GetWrappers()[0];
    ASSERT_EQ(wrapper->GetObject(), Find("Spinner"));
    const AnimationController::Animation* spin = wrapper->GetAnimations().FindAnimation("Spin");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->object, Find("Spinner"));
    // An animation added through the plain object wrapper drives the object's matrix; the mesh and
    // skeletal kinds are added through GeomObject wrappers.
    EXPECT_EQ(spin->kind, AnimationController::KindMatrix);
    EXPECT_EQ(spin->startFrame, 0);
    EXPECT_EQ(spin->endFrame, 10);
    ASSERT_EQ(Run("Orbiter = MainScene:GetObject('Orbiter')"), "");
    for (lua_Object* other : m_Proxy->GetMainScene()->GetWrappers())
    {
        const AnimationController::Animation* animation = other->GetAnimations().FindAnimation("Spin");
        if (other->GetObject() == Find("Orbiter"))
        {
            // The call without an end frame must be refused as a whole and leave no half-filled
            // entry.
            EXPECT_EQ(animation, nullptr) << "added with a frame missing";
        }
        else if (other->GetObject() == Find("H"))
        {
            ASSERT_NE(animation, nullptr);
            EXPECT_FLOAT_EQ(animation->speed, 2.5f);
        }
        else if (other->GetObject() == Find("Frame") || other->GetObject() == Find("Turned"))
        {
            ASSERT_NE(animation, nullptr);
            // Both refused calls leave the animation at its initial speed of 1.
            EXPECT_FLOAT_EQ(animation->speed, 1.0f) << other->GetObject()->GetName();
        }
    }
}

TEST_F(LuaSceneClassesTest, StartAnimationFromParentFlagsAndTheirErrors)
{
    // Every object starts with the flag set.
    struct Case
    {
        const char* code;
        const char* logged;
        // The cases share one scene, so each row builds on the one before. With false as second
        // argument only the named object changes; with true its children follow.
        bool h, a, a1, b; // the flags afterwards
    } cases[] = {
        {"MainScene:GetObject('H'):SetStartAnimationFromParent(false, false)", nullptr, false, true, true, true},
        {"MainScene:GetObject('A'):SetStartAnimationFromParent(false, true)", nullptr, false, false, false, true},
        {"MainScene:GetObject('B'):SetStartAnimationFromParent(false, 5)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n"
         "\tObject name: \"B\"\n",
         false, false, false, true},
        {"MainScene:GetObject('B'):SetStartAnimationFromParent(false)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n"
         "\tObject name: \"B\"\n",
         false, false, false, true},
        {"MainScene:GetObject('A'):SetStartAnimationFromParent(true, false)", nullptr, false, true, false, true},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        ASSERT_EQ(Run(c.code), "") << c.code;
        if (c.logged)
        {
            EXPECT_NE(log.Messages().find(c.logged), std::string::npos) << c.code << "\n" << log.Messages();
        }
        else
        {
            EXPECT_FALSE(log.Contains("rror")) << c.code << "\n" << log.Messages();
        }
        // All four flags are checked each time: after the refused calls they must equal the row
        // above, and the last row turns A on again while A1 stays off.
        EXPECT_EQ(Find("H")->GetStartAnimationFromParent(), c.h) << c.code;
        EXPECT_EQ(Find("A")->GetStartAnimationFromParent(), c.a) << c.code;
        EXPECT_EQ(Find("A1")->GetStartAnimationFromParent(), c.a1) << c.code;
        EXPECT_EQ(Find("B")->GetStartAnimationFromParent(), c.b) << c.code;
    }
}

TEST_F(LuaSceneClassesTest, MatricesFromOtherObjectsDistancesAndParentNames)
{
    // The scripts read world matrices, so these have to be current before the first call.
    UpdateScene();
    // Turned: rotated 90 degrees about Z at (5, 0, 0) under Frame at (10, 0, 0).
    ASSERT_EQ(Run("Turned = MainScene:GetObject('Turned')\n"
                  "MainScene:GetObject('Loose'):SetMatrixFromObject(Turned)\n"
                  "MainScene:GetObject('Spinner'):SetMatrixFromObjectAbs(Turned)\n"
                  "Camera = MainScene:GetObject('Front'):GetDistanceToCamera()\n"
                  "ParentA1 = MainScene:GetObject('A1'):GetParentName()\n"
                  "ParentTurned = Turned:GetParentName()"),
              "");
    const D3DXMATRIX turnedLocal = Find("Turned")->GetLocalMatrix();
    const D3DXMATRIX turnedWorld = Find("Turned")->GetWorldMatrix();
    // SetMatrixFromObject copies local to local, so Loose takes Turned's place relative to the
    // parent, x = 5. The Abs variant writes the world matrix into the local one, so Spinner gets
    // 10 + 5 = 15.
    EXPECT_EQ(std::memcmp(&Find("Loose")->GetLocalMatrix(), &turnedLocal, sizeof turnedLocal), 0);
    EXPECT_EQ(std::memcmp(&Find("Spinner")->GetLocalMatrix(), &turnedWorld, sizeof turnedWorld), 0);
    EXPECT_FLOAT_EQ(Find("Spinner")->GetLocalMatrix()._41, 15);
    EXPECT_FLOAT_EQ(Find("Loose")->GetLocalMatrix()._41, 5);
    // The camera stands at the origin; Front at (2, 0, 10).
    EXPECT_NEAR(Number("Camera"), std::sqrt(104.0), 1e-4);
    EXPECT_EQ(Text("ParentA1"), "A");
    EXPECT_EQ(Text("ParentTurned"), "Frame");

    // Wrong arguments: another class raises the type error; a wrapper
    // without scene object and a scene without camera are logged.
    const std::string error = Run("Turned:SetMatrixFromObject(MainScene:GetGeomObject('One'))");
    EXPECT_NE(error.find("lua_Object"), std::string::npos) << error;
    const std::string absError = Run("Turned:SetMatrixFromObjectAbs(Proxy)");
    EXPECT_NE(absError.find("lua_Object"), std::string::npos) << absError;
    LogCapture log;
    // The argument has the right class but no scene object behind it, so the call gets past the
    // type check and is refused with a log line.
    ASSERT_EQ(Run("Turned:SetMatrixFromObject(lua_Object())"), "");
    EXPECT_NE(log.Messages().find("Error at function lua_Object::SetMatrixFromObject: the argument has no scene "
                                  "object.\n\tObject name: \"Turned\"\n"),
              std::string::npos)
        << log.Messages();
    EXPECT_EQ(std::memcmp(&Find("Turned")->GetLocalMatrix(), &turnedLocal, sizeof turnedLocal), 0);
    // Without a camera the distance is answered as 0 and logged. This comes last because the
    // checks above still need the camera.
    m_Scene->SetCamera(nullptr);
    ASSERT_EQ(Run("NoCamera = Turned:GetDistanceToCamera()"), "");
    EXPECT_EQ(Number("NoCamera"), 0);
    EXPECT_TRUE(log.Contains("Error at function lua_Object::GetDistanceToCamera: the scene has no camera.\n"))
        << log.Messages();
}

TEST_F(LuaSceneClassesTest, GeomObjectMeshAndSkeletalAnimations)
{
    struct Case
    {
        // Frame numbers with a fraction are cut, not rounded: 2.9 becomes 2, 7.5 becomes 7 and 9.9
        // becomes 9.
        const char* code;
        const char* logged;
    } cases[] = {
        {"MainScene:GetGeomObject('Three'):AddMeshAnimation('Blink', 2.9, 7.5)", nullptr},
        {"MainScene:GetGeomObject('One'):AddMeshAnimation('Blink', 2)",
         "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n"
         "\tlua_GeomObject name: \"One\"\n"},
        {"MainScene:GetGeomObject('Unit_f01'):AddSkeletalAnimation('Walk', 'Unit_f01_Dummy01', 1, 9.9)", nullptr},
        {"MainScene:GetGeomObject('Unit_hat01'):AddSkeletalAnimation('Walk', 'Unit_f01_Dummy01', 1)",
         "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n"
         "\tlua_GeomObject name: \"Unit_hat01\"\n"},
        {"MainScene:GetGeomObject('MyUnit_hat01'):AddSkeletalAnimation(1, 'Unit_f01_Dummy01', 1, 2)", nullptr},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        ASSERT_EQ(Run(c.code), "") << c.code;
        if (c.logged)
        {
            EXPECT_NE(log.Messages().find(c.logged), std::string::npos) << c.code << "\n" << log.Messages();
        }
        EXPECT_EQ(lua_gettop(L), 0) << c.code;
    }
    // Counts the wrappers whose animations were found. Without it a wrapper missing from the list
    // would let the loop pass with nothing checked.
    int checked = 0;
    for (lua_Object* wrapper : m_Proxy->GetMainScene()->GetWrappers())
    {
        AnimationController& animations = wrapper->GetAnimations();
        const std::string name = wrapper->GetObject()->GetName();
        if (name == "Three")
        {
            const AnimationController::Animation* blink = animations.FindAnimation("Blink");
            ASSERT_NE(blink, nullptr);
            EXPECT_EQ(blink->kind, AnimationController::KindMesh);
            EXPECT_EQ(blink->object, Find("Three"));
            EXPECT_EQ(blink->startFrame, 2);
            EXPECT_EQ(blink->endFrame, 7);
            ++checked;
        }
        else if (name == "Unit_f01")
        {
            const AnimationController::Animation* walk = animations.FindAnimation("Walk");
            ASSERT_NE(walk, nullptr);
            // The animated object is the one named in the call, the dummy, while the skeletal
            // entry remembers the mesh object on which the method was called.
            EXPECT_EQ(walk->object, Find("Unit_f01_Dummy01"));
            EXPECT_EQ(walk->startFrame, 1);
            EXPECT_EQ(walk->endFrame, 9);
            ASSERT_EQ(animations.GetSkeletalEntries().size(), 1u);
            EXPECT_EQ(animations.GetSkeletalEntries()[0]->meshObjectName, "Unit_f01");
            ++checked;
        }
        else if (name == "MyUnit_hat01")
        {
            // A number is a valid animation name.
            EXPECT_NE(animations.FindAnimation("1"), nullptr);
            ++checked;
        }
        else
        {
            // Reached by the wrappers whose calls lacked an argument; these must not have added
            // anything.
            EXPECT_TRUE(animations.GetAnimations().empty()) << name;
        }
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(LuaSceneClassesTest, ProxyElapsedTimeIsTheScaledFrameTime)
{
    CTimer* global = GetGlobalTimer();
    // After this speed and one Update the global frame time is 0.04, independent of how long the
    // test really takes.
    global->SetSpeed(0.04f);
    global->Update();
    ASSERT_EQ(Run("Elapsed = Proxy:GetElapsedTime()"), "");
    // The proxy scales the frame time by its own clock's speed, so the same frame now reads 0.04 *
    // 2 = 0.08 without another Update.
    m_Proxy->GetClock().SetSpeed(2);
    ASSERT_EQ(Run("Doubled = Proxy:GetElapsedTime()"), "");
    EXPECT_NEAR(Number("Elapsed"), 0.04, 1e-6);
    EXPECT_NEAR(Number("Doubled"), 0.08, 1e-6);
}

namespace
{
// Writes each message with its own tag into a list shared by several listeners, so one comparison
// shows who heard it and in which order. The list is held by reference and must outlive the
// listener.
struct RecordingListener : ScriptMessageListener
{
    explicit RecordingListener(const char* tag, std::vector<std::string>& heard) : m_Tag(tag), m_Heard(heard) {}
    void OnScriptMessage(const std::string& text) override { m_Heard.push_back(m_Tag + text); }
    std::string m_Tag;
    std::vector<std::string>& m_Heard;
};
} // namespace

TEST_F(LuaSceneClassesTest, SendMessageReachesTheListenersInOrder)
{
    std::vector<std::string> heard;
    RecordingListener a("a:", heard), b("b:", heard);
    m_Proxy->AddMessageListener(&a);
    m_Proxy->AddMessageListener(&b);
    // Added a second time on purpose: the list does not drop duplicates, so a hears each message
    // twice, before and after b.
    m_Proxy->AddMessageListener(&a);
    struct Case
    {
        const char* code;
        std::vector<std::string> heard;
        const char* logged;
    } cases[] = {
        {"Proxy:SendMessage('hello')", {"a:hello", "b:hello", "a:hello"}, nullptr},
        {"Proxy:SendMessage(42)", {"a:42", "b:42", "a:42"}, nullptr},
        {"Proxy:SendMessage({})", {}, "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n"},
        {"Proxy:SendMessage()", {}, "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n"},
        // The first of the equal pointers goes; the others keep their order.
        {"REMOVE Proxy:SendMessage('x')", {"b:x", "a:x"}, nullptr},
    };
    for (const Case& c : cases)
    {
        std::string code = c.code;
        // "REMOVE " is a mark of this test and not script code. It takes one listener away first,
        // and the seven characters are then cut off.
        if (code.rfind("REMOVE ", 0) == 0)
        {
            m_Proxy->RemoveMessageListener(&a);
            code = code.substr(7);
        }
        heard.clear();
        LogCapture log;
        ASSERT_EQ(Run(code), "") << code;
        EXPECT_EQ(heard, c.heard) << code;
        if (c.logged)
        {
            EXPECT_NE(log.Messages().find(c.logged), std::string::npos) << code << "\n" << log.Messages();
        }
        else
        {
            // A message that was delivered must not log anything at all.
            EXPECT_EQ(log.Messages(), "") << code;
        }
    }
    // The list still holds b and one a. Both are locals of this test, while the proxy lives on
    // until TearDown, so they have to be taken out here.
    m_Proxy->RemoveMessageListener(&a);
    m_Proxy->RemoveMessageListener(&b);
}

TEST_F(LuaSceneClassesTest, CameraChangedRunsTheScriptFunctionWhenThereIsOne)
{
    struct Case
    {
        const char* script;
        // The yielding script stops at 1, since nobody resumes it to reach Calls = 100; the
        // failing one has counted before its error.
        double calls; // the global Calls afterwards
        bool logged;  // a "LUA: " line
    } cases[] = {
        {"Calls = 0", 0, false},
        {"function lua_Proxy:CameraChanged() Calls = Calls + 1; Self = (self == Proxy) end", 1, false},
        {"function lua_Proxy:CameraChanged() Calls = Calls + 1; coroutine.yield(); Calls = 100 end", 1, false},
        {"function lua_Proxy:CameraChanged() Calls = Calls + 1; error('no camera') end", 1, true},
    };
    for (const Case& c : cases)
    {
        // A function from an earlier case would stay in the class table, so it is removed before
        // the next script may define its own.
        ASSERT_EQ(Run(std::string("lua_Proxy.CameraChanged = nil\n Calls = 0\n") + c.script), "") << c.script;
        LogCapture log;
        m_Proxy->OnCameraChanged(L);
        EXPECT_EQ(Number("Calls"), c.calls) << c.script;
        EXPECT_EQ(log.Contains("LUA: "), c.logged) << c.script << "\n" << log.Messages();
        EXPECT_EQ(lua_gettop(L), 0) << c.script;
    }
    // Set by the second case and by no other: the function was called with the proxy as self.
    EXPECT_TRUE(Flag("Self"));
}

// ---- Described methods ------------------------------------------------------------------------------
// Every method a class's table describes by its native call, called with
// arguments that all differ, its effect read on the native object.

namespace
{
// The native object behind a script object held in a global.
template <class T> T* NativeOf(lua_State* state, const char* global)
{
    // The cast to T is not checked, so the caller must name the class the script object was made
    // for. Popping the value is harmless because the global still holds it.
    lua_getglobal(state, global);
    LuaScriptObject* self = static_cast<LuaScriptObject*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return self ? static_cast<T*>(self->object) : nullptr;
}

// The products are computed along different ways here and in the tested code, so elements are
// compared with a tolerance.
void ExpectMatricesNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
}

class MessageLog final : public ScriptMessageListener
{
public:
    void OnScriptMessage(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};
} // namespace

TEST_F(LuaSceneClassesTest, EveryDescribedProxyMethodReachesItsNative)
{
    CTimer* global = GetGlobalTimer();
    MessageLog messages;
    m_Proxy->AddMessageListener(&messages);
    // The rows run in this order and their functions capture local variables by reference, so the
    // table must be used before this function ends.
    const std::vector<DescribedCall> rows = {
        {"GetTime", "R = Proxy:GetTime()", [&]() { global->SetTime(static_cast<float>(global->GetTime() + 2.5)); },
         [&]()
         {
             // The clock was moved on by 2.5 just before the call. The lower limit shows that the
             // answer is the running time and not the much smaller frame time.
             EXPECT_GT(Number("R"), 2.4);
             EXPECT_NEAR(Number("R"), m_Proxy->GetClockTime(), 1e-4);
         }},
        {"GetElapsedTime", "R = Proxy:GetElapsedTime()", nullptr,
         [&]()
         {
             // Checked first because two zeros would also satisfy the comparison with the native
             // value.
             EXPECT_GT(Number("R"), 0);
             EXPECT_NEAR(Number("R"), m_Proxy->GetClockFrameTime(), 1e-6);
         }},
        {"SendMessage", "Proxy:SendMessage('hello there')", nullptr,
         [&]() { EXPECT_EQ(messages.texts, std::vector<std::string>{"hello there"}); }},
    };
    RunDescribedCalls<lua_Proxy>(rows, [this](const std::string& code) { return Run(code); });
    // The listener is a local, and the proxy would otherwise keep a pointer to it after the test.
    m_Proxy->RemoveMessageListener(&messages);
}

TEST_F(LuaSceneClassesTest, EveryDescribedObjectMethodReachesItsNative)
{
    // "Loose" hangs under "Frame", moved by (0, 5, 0).
    ASSERT_EQ(Run("O = MainScene:GetObject('Loose')"), "");
    // The global O keeps the wrapper alive for all rows, including the rows that never mention it
    // again.
    lua_Object* wrapper = NativeOf<lua_Object>(L, "O");
    ASSERT_NE(wrapper, nullptr);
    Object* loose = Find("Loose");
    ASSERT_EQ(wrapper->GetObject(), loose);
    D3DXMATRIX before;
    // The turns and the scaling add up from row to row, so the matrix is saved right before each
    // of them and the check compares with that.
    auto remember = [&]() { before = loose->GetLocalMatrix(); };
    // Makes the check for one turn. With row vectors r * before turns about the object's own axis
    // and before * r about the parent's; Loose at (0, 5, 0) changes place only in the second case.
    auto turned = [&](void (*make)(D3DXMATRIX*, float), float degrees, bool parentAxis)
    {
        // The axis, the angle and the flag are copied, because they are parameters that no longer
        // exist when the check runs. The saved matrix is taken by reference, so the check sees
        // what was stored last.
        return [&, make, degrees, parentAxis]()
        {
            D3DXMATRIX r;
            make(&r, D3DXToRadian(degrees));
            ExpectMatricesNear(loose->GetLocalMatrix(), parentAxis ? before * r : r * before);
        };
    };
    // The D3DX functions return a pointer and have their own calling convention, so these small
    // functions adapt them to the plain signature that turned expects.
    auto rotationX = [](D3DXMATRIX* m, float a) { D3DXMatrixRotationX(m, a); };
    auto rotationY = [](D3DXMATRIX* m, float a) { D3DXMatrixRotationY(m, a); };
    auto rotationZ = [](D3DXMATRIX* m, float a) { D3DXMatrixRotationZ(m, a); };
    const std::vector<DescribedCall> rows = {
        {"GetName", "R = O:GetName()", nullptr, [&]() { EXPECT_EQ(Text("R"), "Loose"); }},
        {"OutputDebugInfo", "O:OutputDebugInfo(true)", nullptr,
         [&]()
         {
             EXPECT_TRUE(wrapper->GetDebugOutput());
             // Switched off again, so the wrapper is not left drawing its cube and label.
             wrapper->SetDebugOutput(false);
         }},
        {"SetBoundingBoxSize", "O:SetBoundingBoxSize(75)", nullptr,
         [&]() { EXPECT_FLOAT_EQ(wrapper->GetBoxSize(), 75); }},
        {"RotateX", "O:RotateX(30)", remember, turned(rotationX, 30, false)},
        {"RotateY", "O:RotateY(40)", remember, turned(rotationY, 40, false)},
        {"RotateZ", "O:RotateZ(50)", remember, turned(rotationZ, 50, false)},
        {"RotateParentZ", "O:RotateParentZ(60)", remember, turned(rotationZ, 60, true)},
        {"SetScale", "O:SetScale(2.5)", remember,
         [&]()
         {
             D3DXMATRIX scaling;
             D3DXMatrixScaling(&scaling, 2.5f, 2.5f, 2.5f);
             // The scaling stands on the left and so acts in the object's own space: its axes grow
             // by 2.5 and its position stays.
             ExpectMatricesNear(loose->GetLocalMatrix(), scaling * before);
         }},
        {"GetParentName", "R = O:GetParentName()", nullptr, [&]() { EXPECT_EQ(Text("R"), "Frame"); }},
    };
    RunDescribedCalls<lua_Object>(rows, [this](const std::string& code) { return Run(code); });
}

TEST_F(LuaSceneClassesTest, EveryDescribedGeomObjectMethodReachesItsNative)
{
    ASSERT_EQ(Run("G = MainScene:GetGeomObject('OneChild')"), "");
    lua_GeomObject* wrapper = NativeOf<lua_GeomObject>(L, "G");
    ASSERT_NE(wrapper, nullptr);
    ASSERT_EQ(wrapper->GetGeomObject(), Geom("OneChild"));
    const std::vector<DescribedCall> rows = {
        {"IsVisible", "R = G:IsVisible()", [&]() { Geom("OneChild")->SetVisible(false, false); },
         [&]()
         {
             // Objects of the pack start out visible, so hiding this one first shows that the
             // answer is read from the native object. Visibility is then restored for the rows
             // that follow.
             EXPECT_FALSE(Flag("R"));
             Geom("OneChild")->SetVisible(true, false);
         }},
        {"GetName", "R = G:GetName()", nullptr, [&]() { EXPECT_EQ(Text("R"), "OneChild"); }},
        {"GetParentName", "R = G:GetParentName()", nullptr, [&]() { EXPECT_EQ(Text("R"), "One"); }},
    };
    RunDescribedCalls<lua_GeomObject>(rows, [this](const std::string& code) { return Run(code); });
}
