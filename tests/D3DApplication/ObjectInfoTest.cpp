// The object inspector: the registry of inspectable objects, picking by click,
// the selection and its debug bits, the visibility switch and the panel text.
#include "Engine/Scene/ObjectInfo.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/D3DApplication/FontManager.h"
#include "Engine/Scene/Object.h"

namespace
{
// An inspectable object with scripted answers.
class FakeInfo : public CObjectInformation
{
public:
    // The base class puts a fake into the registry on construction and takes it out on
    // destruction, so the order of declaration in a test is the order of the registry. With
    // geometric false AsGeomObject answers null.
    explicit FakeInfo(const std::string& name, bool geometric = true) : m_Name(name), m_Geometric(geometric) {}

    const std::string& GetName() const override { return m_Name; }
    unsigned GetVertexCount() override { return 0; }
    unsigned GetFaceCount() override { return 0; }
    const D3DXVECTOR3* GetWorldPosition() override { return &m_Position; }
    // A hit needs row 0 and x within [m_MinX, m_MaxX], both ends included. A negative m_Distance
    // still counts as a hit here, so leaving out objects behind the camera is up to the caller.
    // The distance pointer may be null.
    bool PickAtScreenPoint(unsigned x, unsigned y, float* distance) override
    {
        if (x < m_MinX || x > m_MaxX || y != 0)
            return false;
        if (distance)
            *distance = m_Distance;
        return true;
    }
    bool IsVisible() override { return m_Visible; }

    // Stands in for the geometric object: only compared, never used.
    GeomObject* AsGeomObject() override { return m_Geometric ? reinterpret_cast<GeomObject*>(this) : nullptr; }
    // Null unless a test sets m_Node. The visibility switch needs the node to reach the children,
    // and the panel needs it for the parent line.
    Object* GetInspectedObject() override { return m_Node; }
    // Records both arguments and never passes the call on to children, so a test can tell a switch
    // of this object alone from a recursive one.
    void SetVisible(bool visible, bool recursive) override
    {
        m_Visible = visible;
        m_VisibleCalls.push_back({visible, recursive});
    }
    unsigned GetDebugDisplay() override { return m_Debug; }
    void SetDebugDisplay(unsigned bits) override { m_Debug = bits; }
    unsigned GetInformationMeshCount() override { return static_cast<unsigned>(m_Meshes.size()); }
    // An index past the last mesh returns false and leaves out as it was.
    bool GetInformationMesh(unsigned index, ObjectMeshInformation& out) override
    {
        if (index >= m_Meshes.size())
            return false;
        out = m_Meshes[index];
        return true;
    }

    std::string m_Name;
    bool m_Geometric;
    D3DXVECTOR3 m_Position{0, 0, 0};
    // Hit for pixels x in [min, max] on row 0.
    unsigned m_MinX = 0, m_MaxX = 100;
    float m_Distance = 1;
    bool m_Visible = true;
    unsigned m_Debug = 0;
    Object* m_Node = nullptr;
    // One pair {visible, recursive} for each SetVisible call, oldest first.
    std::vector<std::pair<bool, bool>> m_VisibleCalls;
    std::vector<ObjectMeshInformation> m_Meshes;
};

// The panel test also holds its Camera with this deleter, so the camera is destroyed through an
// Object pointer and depends on Object's virtual destructor.
struct ObjectDeleter
{
    void operator()(Object* o) const { delete o; }
};
using ObjectPtr = std::unique_ptr<Object, ObjectDeleter>;

// Gives each test a new FontManager, so that neither a selection nor a last pick index carries
// over. The registry is static and is emptied only by the fakes' destructors. Fakes local to a
// test body are gone before TearDown runs, so they leave the registry while the manager still
// exists.
class ObjectInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FontManager::Destroy();
        m_Manager = FontManager::Instance();
    }
    void TearDown() override { FontManager::Destroy(); }

    // Command 0 picks at a pixel, and command 1, used further down, switches visibility. The
    // default y is row 0, the only row on which a fake can be hit.
    void Click(int x, int y = 0) { m_Manager->HandleObjectClick(0, x, y); }
    CObjectInformation* Selected() const { return m_Manager->GetSelectedInformation(); }

    FontManager* m_Manager = nullptr;
};

// The console is shared by the whole program and keeps the lines of earlier tests. A test
// therefore notes the line count first and compares only what came after it. The count must not
// exceed the present number of lines, or the iterator would run past the end.
std::vector<std::string> NewConsoleLines(size_t from)
{
    const auto& lines = CDebugInfo::Instance()->GetConsoleLines();
    auto it = lines.begin();
    std::advance(it, from);
    return std::vector<std::string>(it, lines.end());
}
} // namespace

TEST_F(ObjectInfoTest, ObjectsEnterTheRegistryAndLeaveItWhenDestroyed)
{
    // A reference to the live registry and not a copy, so the sizes below follow each construction
    // and destruction.
    const auto& list = CObjectInformation::GetRegistry();
    {
        FakeInfo a("A");
        {
            FakeInfo b("B");
            FakeInfo c("C");
            ASSERT_EQ(list.size(), 3u);
            EXPECT_EQ(list[0], &a);
            EXPECT_EQ(list[2], &c);
            EXPECT_TRUE(b.IsPickable());
            // Copying has to register the new object too: the copy becomes entry 3, behind a, b
            // and c.
            FakeInfo copy(b);
            EXPECT_EQ(list.size(), 4u);
            EXPECT_EQ(list[3], &copy);
        }
        // The inner scope destroyed the copy, c and b, and a keeps its place at index 0.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0], &a);
    }
    EXPECT_TRUE(list.empty());
}

TEST_F(ObjectInfoTest, DestroyingTheSelectedObjectClearsTheSelection)
{
    auto a = std::make_unique<FakeInfo>("A");
    m_Manager->SelectObject(a->AsGeomObject());
    EXPECT_EQ(m_Manager->GetSelectedObject(), a->AsGeomObject());
    // From here on a pointer kept by the manager would dangle, so the destructor has to reach the
    // manager's selection as well as the registry.
    a.reset();
    EXPECT_EQ(m_Manager->GetSelectedObject(), nullptr);
    EXPECT_EQ(Selected(), nullptr);
    // Nothing selected: the panel neither reads the old object nor prints.
    const size_t before = CDebugInfo::Instance()->GetConsoleLines().size();
    m_Manager->DrawObjectPanel();
    EXPECT_TRUE(NewConsoleLines(before).empty());
}

// The selected object gets the low six bits, 0x3f, on top of its own: 0x100 becomes 0x13f and 0x40
// becomes 0x7f. Losing the selection takes away just those six, so higher bits set by others
// survive.
TEST_F(ObjectInfoTest, SelectionMovesTheSixDebugBits)
{
    FakeInfo a("A"), b("B");
    a.m_Debug = 0x100;
    b.m_Debug = 0x40;
    m_Manager->SelectObject(a.AsGeomObject());
    EXPECT_EQ(a.m_Debug, 0x13fu);
    m_Manager->SelectObject(b.AsGeomObject());
    EXPECT_EQ(a.m_Debug, 0x100u);
    EXPECT_EQ(b.m_Debug, 0x7fu);
    m_Manager->SelectObject(nullptr);
    EXPECT_EQ(b.m_Debug, 0x40u);
    EXPECT_EQ(m_Manager->GetSelectedObject(), nullptr);
}

TEST_F(ObjectInfoTest, RepeatedClicksCycleThroughOverlappingObjects)
{
    // Far enters the registry first but lies farther away, so picking Near first shows that
    // distance decides and not the order of registration.
    FakeInfo farInfo("Far"), nearInfo("Near");
    farInfo.m_Distance = 5;
    nearInfo.m_Distance = 2;

    const char* expected[] = {"Near", "Far", "Near", "Far"};
    for (const char* name : expected)
    {
        Click(10);
        ASSERT_NE(Selected(), nullptr);
        EXPECT_EQ(Selected()->GetName(), name);
    }
    // Four selections in turn leave the debug bits only on the object selected last.
    EXPECT_EQ(farInfo.m_Debug, 0x3fu);
    EXPECT_EQ(nearInfo.m_Debug, 0u);
    // The pick index is the place in the registry, where Far is entry 0. It is not the rank by
    // distance, which would be 1.
    EXPECT_EQ(m_Manager->GetLastPickIndex(), 0);

    // A click at a new spot starts again from the nearest object.
    Click(11);
    EXPECT_EQ(Selected(), &nearInfo);
}

// With one object under the pixel, repeated clicks alternate between that object and no selection,
// and the debug bits go with the selection.
TEST_F(ObjectInfoTest, ClicksOnASingleObjectSelectAndDeselectIt)
{
    FakeInfo only("Only");
    Click(3);
    EXPECT_EQ(Selected(), &only);
    Click(3);
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_EQ(only.m_Debug, 0u);
    Click(3);
    EXPECT_EQ(Selected(), &only);
}

TEST_F(ObjectInfoTest, ObjectsBehindTheCameraOrNotPickableAreNeverPicked)
{
    FakeInfo behind("Behind"), hidden("Hidden"), onSpot("OnSpot");
    // The fake reports a hit at distance -1, which the manager has to reject by its sign.
    behind.m_Distance = -1;
    hidden.SetPickable(false);
    // At 0.5 this one would win every pick if it were pickable.
    hidden.m_Distance = 0.5f;
    onSpot.m_Distance = 3;
    // Hit only for x from 50 to 100, so the click at 10 misses it and the click at 60 finds it.
    onSpot.m_MinX = 50;

    Click(10); // only the object behind and the unpickable one are here
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_EQ(m_Manager->GetLastPickIndex(), -1);

    Click(60);
    EXPECT_EQ(Selected(), &onSpot);
    // The objects behind and hidden hold entries 0 and 1 of the registry, so onSpot is index 2
    // although it is the only valid hit.
    EXPECT_EQ(m_Manager->GetLastPickIndex(), 2);
    // No hit at a new spot: the selection stays; the cycle starts afresh.
    Click(200);
    EXPECT_EQ(Selected(), &onSpot);
    // The value -1 means that there was no pick to continue from. The next click begins with the
    // nearest object even though something is still selected.
    EXPECT_EQ(m_Manager->GetLastPickIndex(), -1);
}

TEST_F(ObjectInfoTest, EntryThatIsNotGeometricSelectsNothingForTheCamera)
{
    // It is registered, pickable and under the pixel, but it has no GeomObject to hand out, so
    // GetSelectedObject stays null after the click.
    FakeInfo plain("Plain", false);
    Click(1);
    EXPECT_EQ(m_Manager->GetSelectedObject(), nullptr);

    // An unknown command neither picks nor switches visibility.
    CObjectInformation* selected = Selected();
    // The state is noted and compared afterwards, so this check holds whatever the click above
    // left selected.
    const int pickIndex = m_Manager->GetLastPickIndex();
    m_Manager->HandleObjectClick(7, 1, 0);
    EXPECT_EQ(Selected(), selected);
    EXPECT_EQ(m_Manager->GetLastPickIndex(), pickIndex);
    EXPECT_TRUE(plain.m_VisibleCalls.empty());
    EXPECT_TRUE(plain.IsVisible());
}

TEST_F(ObjectInfoTest, VisibilitySwitchInvertsTheObjectAndItsGeometricChildren)
{
    // The tree is Node with the children GeomChild and Plain, and Grand below GeomChild. The fakes
    // are declared after the nodes and so are destroyed before them, and no fake is left pointing
    // to a dead node.
    ObjectPtr node(new Object("Node")), geomChild(new Object("GeomChild")), plainChild(new Object("Plain"));
    ObjectPtr grandChild(new Object("Grand"));
    node->AddChild(geomChild.get());
    node->AddChild(plainChild.get());
    geomChild->AddChild(grandChild.get());
    FakeInfo selected("Node"), child("GeomChild"), notGeom("Plain", false), grand("Grand");
    selected.m_Node = node.get();
    child.m_Node = geomChild.get();
    notGeom.m_Node = plainChild.get();
    grand.m_Node = grandChild.get();

    m_Manager->HandleObjectClick(1, 0, 0); // nothing selected
    EXPECT_TRUE(selected.m_VisibleCalls.empty());

    m_Manager->SelectInformation(&selected);
    m_Manager->HandleObjectClick(1, 0, 0);
    EXPECT_FALSE(selected.IsVisible());
    // The selected object is switched without recursion and its geometric child with it. That is
    // how Plain, a child that is not geometric, can be left alone.
    EXPECT_EQ(selected.m_VisibleCalls, (std::vector<std::pair<bool, bool>>{{false, false}}));
    EXPECT_EQ(child.m_VisibleCalls, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_TRUE(notGeom.m_VisibleCalls.empty());
    EXPECT_TRUE(grand.m_VisibleCalls.empty()); // the child's own recursion reaches it

    m_Manager->HandleObjectClick(1, 0, 0);
    EXPECT_TRUE(selected.IsVisible());
    EXPECT_EQ(child.m_VisibleCalls.back(), std::make_pair(true, true));
}

TEST_F(ObjectInfoTest, PanelPrintsTheSelectedObjectAndItsMeshes)
{
    ObjectPtr parent(new Object("Table")), node(new Object("Cup"));
    parent->AddChild(node.get());
    node->SetParentName("Table");
    std::unique_ptr<Camera, ObjectDeleter> camera(new Camera("Cam"));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // An identity world matrix puts the camera at the origin, so the object at (3, 4, 0) is sqrt(9
    // + 16) = 5 away.
    camera->SetWorldMatrix(identity);

    FakeInfo cup("Cup");
    cup.m_Node = node.get();
    cup.m_Position = D3DXVECTOR3(3, 4, 0);
    ObjectMeshInformation textured;
    textured.faceCount = 12;
    textured.vertexCount = 24;
    textured.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    textured.hasMaterial = true;
    // The percent sign would be taken for a conversion if the panel used the name as a format
    // string. It has to come out unchanged.
    textured.materialName = "Glaze 100%";
    // Four set bits print as the single run DBDaS in the maps entry, with nothing between the
    // slots.
    textured.mapSlots = (1u << 0) | (1u << 3) | (1u << 7) | (1u << 10);
    textured.effectName = "BasicDiffuse";
    textured.ambient = {0.1f, 0.2f, 0.3f, 1};
    textured.diffuse = {1, 1, 1, 1};
    textured.specular = {0, 0, 0, 0.5f};
    textured.hasMetadata = true;
    textured.metadata = "{\"shiny\":true}";
    ObjectMeshInformation bare;
    bare.faceCount = 2;
    bare.vertexCount = 4;
    bare.fvf = D3DFVF_XYZRHW;
    // Counts and format come from bare. With no map bits the maps entry stays empty, colours that
    // were never set print as 0.00, and without metadata the closing bracket gets a line of its
    // own.
    ObjectMeshInformation plainMaterial = bare;
    plainMaterial.hasMaterial = true;
    plainMaterial.materialName = "Plain";
    plainMaterial.effectName = "E";
    cup.m_Meshes = {textured, bare, plainMaterial};

    const size_t before = CDebugInfo::Instance()->GetConsoleLines().size();
    m_Manager->DrawObjectPanel(); // nothing selected yet
    EXPECT_TRUE(NewConsoleLines(before).empty());

    m_Manager->SelectInformation(&cup);
    m_Manager->SetPanelCamera(camera.get());
    m_Manager->SetPanelCamera(nullptr); // ignored
    // Text left in the cache has to be gone once the panel is drawn. The last check of this test
    // expects no characters there.
    m_Manager->GetCachedText().AddText("stale", 0, 0, 1, 1, 1, 1);
    m_Manager->DrawObjectPanel();

    const std::vector<std::string> expected = {
        "Object: Cup",
        "Position: 3.000000, 4.000000, 0.000000",
        "Animation time: 0.000000",
        "Distance from camera: 5.000000",
        "Parent: Table",
        "Visible: true",
        "Mesh 0: [faces: 12   vertices: 24   material: Glaze 100%   maps: DBDaS",
        "   effect: BasicDiffuse",
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "   material props: (D 0.10 0.20 0.30 1.00, A 1.00 1.00 1.00 1.00, S 0.00 0.00 0.00 0.50)",
        "   metadata: {\"shiny\":true}]",
        "Mesh 1: [faces: 2   vertices: 4",
        "   format: S: POSITION_RHW \n",
        "Mesh 1: [faces: 2   vertices: 4]",
        "Mesh 2: [faces: 2   vertices: 4   material: Plain   maps: ",
        "   effect: E",
        "   format: S: POSITION_RHW \n",
        "   material props: (D 0.00 0.00 0.00 0.00, A 0.00 0.00 0.00 0.00, S 0.00 0.00 0.00 0.00)",
        "]",
    };
    // The whole list is compared, so an extra, missing or moved line fails as well as a wrong one.
    EXPECT_EQ(NewConsoleLines(before), expected);
    EXPECT_EQ(m_Manager->GetCachedText().GetTotalCharacters(), 0u);
}

TEST_F(ObjectInfoTest, PanelWithoutCameraOrParentLeavesThoseLinesOut)
{
    // This fake has no node, no meshes and no camera set for the panel, so the lines for parent,
    // meshes and distance are all left out.
    FakeInfo lone("Lone");
    lone.m_Visible = false;
    m_Manager->SelectInformation(&lone);
    const size_t before = CDebugInfo::Instance()->GetConsoleLines().size();
    m_Manager->DrawObjectPanel();
    const std::vector<std::string> expected = {"Object: Lone", "Position: 0.000000, 0.000000, 0.000000",
                                               "Animation time: 0.000000", "Visible: false"};
    EXPECT_EQ(NewConsoleLines(before), expected);
}

TEST(DescribeVertexFormat, NamesEachElementOfTheFormat)
{
    // The two flags add parts that the format word cannot express: tangents adds TANGENT BINORMAL,
    // and skin adds TEXCOORD0(3) BLENDINDICES.
    struct Case
    {
        DWORD fvf;
        bool tangents, skin;
        const char* text;
    };
    // The position types share bits: D3DFVF_XYZB1 contains the bits of both D3DFVF_XYZ and
    // D3DFVF_XYZRHW, and D3DFVF_XYZW contains that of D3DFVF_XYZ. They can be told apart only by
    // comparing the whole position field. A texture set without a size macro has two coordinates,
    // as set 0 of the TEX4 case shows.
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, false, false, "S: POSITION NORMAL TEXCOORD0(2) "},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, false, false, "S: POSITION_RHW COLOR0 COLOR1 "},
        {D3DFVF_XYZB1, false, false, "S: POSITION_B1 "},
        {D3DFVF_XYZB5, false, false, "S: POSITION_B5 "},
        {D3DFVF_XYZW, false, false, "S: POSITION_W "},
        {D3DFVF_NORMAL, false, false, "S: NORMAL "},
        {D3DFVF_XYZ | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE4(2) | D3DFVF_TEXCOORDSIZE1(3),
         false, false, "S: POSITION TEXCOORD0(2) TEXCOORD1(3) TEXCOORD2(4) TEXCOORD3(1) "},
        {D3DFVF_XYZ, true, true, "S: POSITION  S: TANGENT BINORMAL  S: TEXCOORD0(3) BLENDINDICES "},
        // A count above eight names the eight sets the format word can describe.
        {D3DFVF_XYZ | (15u << D3DFVF_TEXCOUNT_SHIFT), false, false,
         "S: POSITION TEXCOORD0(2) TEXCOORD1(2) TEXCOORD2(2) TEXCOORD3(2) TEXCOORD4(2) TEXCOORD5(2) "
         "TEXCOORD6(2) TEXCOORD7(2) "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeVertexFormat(c.fvf, c.tangents, c.skin), c.text) << std::hex << c.fvf;

    // The overload for a mesh takes the format and the tangent flag from its fields. The skin part
    // is missing because nothing here asked for it.
    ObjectMeshInformation mesh;
    mesh.fvf = D3DFVF_XYZ;
    mesh.needsTangents = true;
    EXPECT_EQ(DescribeVertexFormat(mesh), "S: POSITION  S: TANGENT BINORMAL ");
}

TEST(FormatColourRow, TwoDecimalsEach)
{
    // Rounds and does not cut off: 0.126 gives 0.13 and 0.333 gives 0.33. Negative values keep
    // their sign.
    EXPECT_EQ(FormatColourRow(0.126f, 1, -0.5f, 0.333f), "0.13 1.00 -0.50 0.33");
    EXPECT_EQ(FormatColourRow(D3DCOLORVALUE{0, 0.5f, 1, 0}), "0.00 0.50 1.00 0.00");
}
