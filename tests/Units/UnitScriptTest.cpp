// The "Unit" script class as the unit scripts see it: the method table's
// names and order, the bad-argument reports with their results, and the
// behaviour of the methods specified with the class (positions, names,
// variables, visibility, links, debug strings), one Lua state per test.
#include "UnitSceneFixture.h"

#include <iterator>

namespace
{
class UnitScriptTest : public UnitSceneTest
{
protected:
    void SetUp() override
    {
        UnitSceneTest::SetUp();
        // Unit names are counted for the whole program: each test has its own,
        // reached through the globals U and U2.
        m_Name = testing::UnitTest::GetInstance()->current_test_info()->name();
        Start(UnitScript("U = Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '" + m_Name +
                         "', 'Idle')\n"
                         "Manager:Clone('" +
                         m_Name + "', '2', 'Idle')\n U2 = Manager:GetUnit('" + m_Name + "2')"));
        ASSERT_TRUE(m_Controller->IsReady());
        m_Unit = Unit(m_Name);
        ASSERT_NE(m_Unit, nullptr);
        ASSERT_NE(Unit(m_Name + "2"), nullptr);
    }
    std::string m_Name;
    CUnit* m_Unit = nullptr;
};

const char* const kMethodNames[] = {"SetPosition",
                                    "ForceSetPosition",
                                    "SetRandomPosition",
                                    "GetPosition",
                                    "GetDirection",
                                    "GetName",
                                    "AddSkeletalAnimation",
                                    "AddMeshAnimation",
                                    "AddMatrixAnimation",
                                    "StartUnblockedAnimation",
                                    "StartUnblockedAnimationBlending",
                                    "GetAnimationLength",
                                    "StopAnimation",
                                    "IsAnimationStarted",
                                    "BuildPath",
                                    "FollowPath",
                                    "FollowRoundPath",
                                    "FollowRoundPathPos",
                                    "MoveTo",
                                    "Move",
                                    "OnPosition",
                                    "TurnToObject",
                                    "c_TurnToUnit",
                                    "TurnToPosition",
                                    "TurnToPositionAtOnce",
                                    "TurnToPathDirection",
                                    "GetDistanceToUnit",
                                    "GetDistanceToObject",
                                    "Link",
                                    "Unlink",
                                    "SetSpeed",
                                    "GetSpeed",
                                    "SetUseSmoothRotation",
                                    "SetRotationSpeed",
                                    "GetRotationSpeed",
                                    "SetZPosChangeSpeed",
                                    "GetZPosChangeSpeed",
                                    "GetRadius",
                                    "SetRadius",
                                    "SetGetPositionFromSurface",
                                    "SetAllowPriorityWhileResolving",
                                    "SetAnimationSpeed",
                                    "OutputDebugInfo",
                                    "AddDebugString",
                                    "AllowAvoidingCollisions",
                                    "SetVisible",
                                    "SetMaxSpeed",
                                    "SetMinSpeed",
                                    "SetAccelerationDist",
                                    "SetDecelerationDist",
                                    "SetUseAcceleration",
                                    "SetAccelerationType",
                                    "SetDestSpeed",
                                    "SetMaxRotSpeed",
                                    "SetMinRotSpeed",
                                    "SetRotAccelerationDist",
                                    "SetRotDecelerationDist",
                                    "SetUseRotAcceleration",
                                    "IsValidSurfacePosition",
                                    "PushLowerPriorityFromPath",
                                    "SetUsageFrustumCulling",
                                    "LyingInFrustum",
                                    "SetBoundingBoxScale",
                                    "GetRandomSurfacePosition",
                                    "GetRandomSurfacePositionEx",
                                    "GetPathLength",
                                    "GetPositionOnPath",
                                    "SetPositionOnPath",
                                    "SetCustomPath",
                                    "SetPathLoop",
                                    "BuildIntermediatePath",
                                    "AddSpeedDependentAnimation",
                                    "GetNearestUnit",
                                    "IsInFOV",
                                    "SetFOV",
                                    "GetGeomObjectName",
                                    "GetRootDummyName",
                                    "SetVariable",
                                    "GetVariable",
                                    "SetCollisionExternalAnimation",
                                    "EnableCollisionExtarnalAnimation",
                                    "GetRandomSurfacePositionCollection",
                                    "SetUseSmoothPath",
                                    "SetScale",
                                    "GetScale",
                                    "SetUseAnimationSet",
                                    "AddAnimationToSet",
                                    "ClearAnimationSet",
                                    "AddSetAnimationParameters",
                                    "GetAnimationSpeed",
                                    "SetAnimationSetLoop",
                                    "GetNumAnimationsInSet",
                                    "GetNumAnimationsInSetName",
                                    "GetCurrentSetAnimation",
                                    "AddCoroutine",
                                    "GetUnitState",
                                    "WasCollisionDetected",
                                    "SetUserAngles",
                                    "SetUserAngleX",
                                    "SetUserAngleY",
                                    "SetUserAngleZ",
                                    "GetCurrentMoveSpeed",
                                    "TurnByAngle",
                                    "SetPositionFromObject"};
} // namespace

TEST_F(UnitScriptTest, TheMethodTableHoldsEveryMethodInItsPlace)
{
    size_t count = 0;
    for (const LuaMethod<CUnit>* entry = LuaClass<CUnit>::methods; entry->name; ++entry, ++count)
    {
        ASSERT_LT(count, std::size(kMethodNames));
        EXPECT_STREQ(entry->name, kMethodNames[count]) << "entry " << count + 1;
    }
    EXPECT_EQ(count, 104u);
}

TEST_F(UnitScriptTest, BadArgumentsAreReportedWithTheirResult)
{
    struct Case
    {
        const char* call; // arguments after U:
        const char* message;
        bool nameLine;
        const char* result; // "none", or the result as tostring shows it
    } cases[] = {
        {"SetPosition(1, 2, 'x')", "Units Error: bad parameters at function Unit::SetPosition\n", true, "none"},
        {"ForceSetPosition({}, 2, 3)", "Units Error: bad parameters at function Unit::ForceSetPosition\n", true,
         "none"},
        {"SetRandomPosition(1, 2, 3)",
         "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected "
         "number.\n",
         true, "false"},
        {"SetRandomPosition(1, 2, 3, {})",
         "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected "
         "number.\n",
         true, "false"},
        {"AddSkeletalAnimation('a', 'b', 'c', 1)",
         "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n", true, "none"},
        {"AddMeshAnimation({}, 1, 2)", "Units Error: bad parameters at function Unit::AddMeshAnimation\n", true,
         "none"},
        {"AddMatrixAnimation('a', 1)", "Units Error: bad parameters at function Unit::AddMatrixAnimation\n", true,
         "none"},
        {"StartUnblockedAnimation('a', 1, true, 1)",
         "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n", true, "none"},
        {"StartUnblockedAnimation('a', 1, nil, true)",
         "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n", true,
         "none"},
        {"StartUnblockedAnimation('a', 'x', true, true)",
         "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n", true, "none"},
        {"StartUnblockedAnimation({}, 1, true, true)",
         "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n", true, "none"},
        {"StartUnblockedAnimationBlending('a', 1, 'x', true, true)",
         "Units Error: bad parameter 3 at function Unit::StartUnblockedAnimationBlending\n", true, "none"},
        {"GetAnimationLength({})", "Units Error: bad parameters at function AnimationController::GetAnimationLength\n",
         false, "0"},
        {"StopAnimation('Walk')", "Units Error: bad parameters at function Unit::StopAnimation\n", true, "none"},
        {"BuildPath(1, 2)", "Units Error: bad parameters at function Unit::BuildPath\n", true, "none"},
        {"FollowPath(1, 2)", "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n", true, "none"},
        {"FollowRoundPath(MainScene:GetObject('Ground'), 5)",
         "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n", false, "none"},
        {"FollowRoundPathPos(1, 2, 3, 4, 5, 'x')",
         "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n", true, "none"},
        {"MoveTo(1, 2)", "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n", true, "none"},
        {"TurnToObject(5)", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n", true, "false"},
        {"c_TurnToUnit(5)", "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n", true, "false"},
        {"TurnToPosition(1, 2)", "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n", true, "none"},
        {"TurnToPositionAtOnce(1, 2)",
         "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n", false,
         "none"},
        {"TurnToPathDirection(1, 2)", "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n",
         true, "false"},
        {"GetDistanceToUnit(5)", "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n", true, "false"},
        {"GetDistanceToObject(5)", "Units Error: bad parameters at function Unit::GetDistanceToObject()\n", true,
         "false"},
        {"Link(5)", "Units Error: bad parameters at function Unit::Link\n", true, "none"},
        {"Unlink(5)", "Units Error: bad parameters at function Unit::UnLink\n", true, "none"},
        {"Link(lua_Object())", "CUnit::Link lua_Object does not have attached Object\n", true, "none"},
        {"SetSpeed({})", "Units Error: bad parameters at function Unit::SetSpeed \n", true, "none"},
        {"SetUseSmoothRotation(1)",
         "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected "
         "boolean.\n",
         true, "none"},
        {"SetZPosChangeSpeed('x')",
         "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n", true, "none"},
        {"SetAnimationSpeed('Walk', 'x')",
         "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n", true, "none"},
        {"SetAnimationSpeed({}, 1)",
         "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected "
         "string\n",
         true, "none"},
        {"SetVisible(1)", "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n", true,
         "none"},
        {"SetVisible(nil)", "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n", true,
         "none"},
        {"SetAccelerationType({})",
         "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n", true, "none"},
        {"SetDestSpeed('x')", "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n", true,
         "none"},
        {"IsValidSurfacePosition(1, 'x', 3)",
         "Units Error: bad parameter(2) at function Unit::IsValidSurfacePosition\n", true, "false"},
        {"GetRandomSurfacePosition('x')",
         "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n", true, "none"},
        {"GetRandomSurfacePositionEx(1, 2, 3, 4)",
         "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePositionEx expected number \n", true, "none"},
        {"SetPathLoop(1)", "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n", true, "none"},
        {"BuildIntermediatePath('p', 'x')",
         "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected "
         "number.\n",
         true, "none"},
        {"IsInFOV(5)", "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n", true, "false"},
        {"GetVariable({})", "Error at function CUnit::GetVariable bad parameter 1, expected string.\n", true, "nil"},
        {"SetCollisionExternalAnimation('Stand', -1, 0.3, true, 0)",
         "Units Error: bad parameter 5 at function Unit::SetCollisionExternalAnimation\n", true, "none"},
        {"SetScale('x')", "Error at function CUnit::SetScale bad parameter 1, expected float.\n", true, "none"},
        {"AddSetAnimationParameters('A', 1, 'x')",
         "Error at function CUnit::AddSetAnimationParameters bad parameter 3, "
         "expected number.\n",
         true, "none"},
        {"SetUserAngles(1, 2)", "Units Error: bad parameters at function Unit::SetUserAngles\n", true, "none"},
        {"SetUserAngleZ('x')", "Units Error: bad parameters at function Unit::SetUserAngleZ \n", true, "none"},
        {"TurnByAngle({})", "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n", true, "none"},
    };
    const D3DXVECTOR3 position = m_Unit->GetPosition();
    const float speed = m_Unit->GetSpeed();
    for (const Case& c : cases)
    {
        LogCapture log;
        ASSERT_EQ(Run(std::string("Count = select('#', U:") + c.call + ")\n Shown = tostring((U:" + c.call + "))"), "")
            << c.call;
        const std::string expected = c.message + (c.nameLine ? "\tUnit name: \"" + m_Name + "\"\n" : std::string());
        EXPECT_NE(log.Messages().find(expected), std::string::npos) << c.call << "\n" << log.Messages();
        if (!c.nameLine)
        {
            EXPECT_FALSE(log.Contains("\tUnit name: ")) << c.call;
        }
        const bool none = std::string(c.result) == "none";
        EXPECT_EQ(Number("Count"), none ? 0 : 1) << c.call;
        if (!none)
        {
            EXPECT_EQ(Text("Shown"), c.result) << c.call;
        }
        EXPECT_EQ(m_Unit->GetPosition(), position) << c.call;
        EXPECT_EQ(m_Unit->GetSpeed(), speed) << c.call;
        EXPECT_FALSE(log.Contains("Stack size")) << c.call;
    }

    // Arguments of another class raise the argument error naming the class asked for.
    const std::string unitError = Run("U:GetDistanceToUnit(MainScene:GetObject('Ground'))");
    EXPECT_NE(unitError.find("Unit"), std::string::npos) << unitError;
    const std::string objectError = Run("U:TurnToObject(MainScene:GetGeomObject('Ground'))");
    EXPECT_NE(objectError.find("lua_Object"), std::string::npos) << objectError;
}

// Script objects without their native side: a lua_Object the script made
// itself has no scene object, a Unit it made has no root object, and the
// script object of a deleted unit has no unit.
TEST_F(UnitScriptTest, ScriptObjectArgumentsWithoutANativeSideAreRefused)
{
    ASSERT_EQ(Run("Bare = lua_Object()\n Rootless = Unit()\n Manager:DeleteUnit('" + m_Name + "2')"), "");
    struct Case
    {
        const char* call;    // arguments after U:
        const char* message; // followed by the unit-name line; null for no report
        const char* result;  // "none", or the result as tostring shows it
    } cases[] = {
        {"TurnToObject(Bare)", "Error at function CUnit::TurnToObject: the lua_Object has no scene object.\n", "false"},
        {"GetDistanceToObject(Bare)",
         "Error at function CUnit::GetDistanceToObject: the lua_Object has no scene object.\n", "false"},
        {"FollowRoundPath(Bare, Bare)", "Error at function CUnit::FollowRoundPath: a lua_Object has no scene object.\n",
         "none"},
        {"Unlink(Bare)", "CUnit::Unlink lua_Object does not have attached Object\n", "none"},
        {"SetPositionFromObject(Bare)", nullptr, "none"},
        {"c_TurnToUnit(Rootless)", "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n", "false"},
        {"c_TurnToUnit(U2)", "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n", "false"},
        {"GetDistanceToUnit(U2)", "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n", "false"},
        {"IsInFOV(U2)", nullptr, "false"},
    };
    const D3DXVECTOR3 position = m_Unit->GetPosition();
    const D3DXVECTOR3 direction = m_Unit->GetDirection();
    for (const Case& c : cases)
    {
        LogCapture log;
        ASSERT_EQ(Run(std::string("Count = select('#', U:") + c.call + ")\n Shown = tostring((U:" + c.call + "))"), "")
            << c.call;
        if (c.message)
        {
            EXPECT_NE(log.Messages().find(c.message + ("\tUnit name: \"" + m_Name + "\"\n")), std::string::npos)
                << c.call << "\n"
                << log.Messages();
        }
        else
        {
            EXPECT_EQ(log.Messages(), "") << c.call;
        }
        const bool none = std::string(c.result) == "none";
        EXPECT_EQ(Number("Count"), none ? 0 : 1) << c.call;
        if (!none)
        {
            EXPECT_EQ(Text("Shown"), c.result) << c.call;
        }
        EXPECT_EQ(m_Unit->GetPosition(), position) << c.call;
        EXPECT_EQ(m_Unit->GetDirection(), direction) << c.call;
    }
}

TEST_F(UnitScriptTest, ArgumentsAreReadFromTheLastAndNumbersMayBeText)
{
    LogCapture log;
    ASSERT_EQ(Run("U:SetSpeed('250')\n First = U:GetSpeed()\n U:SetSpeed(5, 6)\n Second = U:GetSpeed()\n"
                  "U:SetVariable('Group', 'kid')\n Group = U:GetVariable('Group')\n Never = U:GetVariable('Never')\n"
                  "U:SetVariable('SpeedRun', 250)\n U:SetSpeed(U:GetVariable('SpeedRun'))\n Third = U:GetSpeed()\n"
                  "Name, Mesh, Root = U:GetName(), U2:GetGeomObjectName(), U2:GetRootDummyName()\n"
                  "Distance = U:GetDistanceToUnit(U2)\n Nearest = rawequal(U:GetNearestUnit(), U2)\n"
                  "Started = U:IsAnimationStarted()\n Length = U:GetAnimationLength(7)\n"
                  "State = U:GetUnitState()\n Collided = U:WasCollisionDetected()\n"
                  "Vector = {}\n local p = U:GetPosition()\n"
                  "X, Y, Z, WithVector = p[1], p[2], p[3], getmetatable(p) == Vector\n"
                  "Vector = nil\n WithoutVector = getmetatable(U:GetDirection()) == nil\n"
                  "U:SetRotationSpeed(90)\n Rotation = U:GetRotationSpeed()\n"
                  "Random = U:GetRandomSurfacePosition(3) ~= nil\n"),
              "");
    EXPECT_EQ(Number("First"), 250);
    EXPECT_EQ(Number("Second"), 6);
    EXPECT_EQ(Text("Group"), "kid");
    EXPECT_TRUE(IsNil("Never"));
    EXPECT_EQ(m_Unit->GetVariables()["SpeedRun"], "250");
    EXPECT_EQ(Number("Third"), 250);
    EXPECT_EQ(Text("Name"), m_Name);
    EXPECT_EQ(Text("Mesh"), "Unit_f012");
    EXPECT_EQ(Text("Root"), "Unit_f01_Dummy012");
    EXPECT_NEAR(Number("Distance"), 0, 1e-3); // the clone stands where the source stands
    EXPECT_TRUE(Flag("Nearest"));
    EXPECT_FALSE(Flag("Started"));
    EXPECT_EQ(Number("Length"), 0);
    EXPECT_TRUE(log.Contains("no animation with name \"7\""));
    EXPECT_EQ(Text("State"), "Moving");
    EXPECT_FALSE(Flag("Collided"));
    EXPECT_FLOAT_EQ(static_cast<float>(Number("X")), m_Unit->GetPosition().x);
    EXPECT_FLOAT_EQ(static_cast<float>(Number("Z")), m_Unit->GetPosition().z);
    EXPECT_TRUE(Flag("WithVector"));
    EXPECT_TRUE(Flag("WithoutVector"));
    EXPECT_NEAR(Number("Rotation"), 90, 1e-3);
    EXPECT_TRUE(Flag("Random"));
    EXPECT_FALSE(log.Contains("Stack size")) << log.Messages();

    // With a name, IsAnimationStarted answers for that animation.
    m_Unit->GetAnimations().AddMatrixAnimation("Walk", Find("Unit_f01_Bip01"), 0, 30);
    ASSERT_EQ(Run("U:StartUnblockedAnimation('Walk', -1, true, false)\n"
                  "Any, Walking = U:IsAnimationStarted(), U:IsAnimationStarted('Walk')"),
              "");
    EXPECT_TRUE(Flag("Any"));
    EXPECT_TRUE(Flag("Walking"));
}

TEST_F(UnitScriptTest, VisibilityLinksAndDebugStrings)
{
    ASSERT_EQ(Run("U:SetVisible(false)"), "");
    EXPECT_FALSE(m_Scene->GetGeomObject("Unit_f01")->IsVisible());
    EXPECT_FALSE(m_Scene->GetGeomObject("Unit_hat01")->IsVisible());
    ASSERT_EQ(Run("U:SetVisible(true)"), "");
    EXPECT_TRUE(m_Scene->GetGeomObject("Unit_hat01")->IsVisible());

    // Link and Unlink keep the object's place in the world; it ends under the scene root.
    Object* thing = Find("Unit_m01");
    const D3DXVECTOR3 before = *thing->GetWorldPosition();
    auto moved = [&]()
    {
        const D3DXVECTOR3 d = *thing->GetWorldPosition() - before;
        return D3DXVec3Length(&d);
    };
    ASSERT_EQ(Run("Thing = MainScene:GetObject('Unit_m01')\n U:Link(Thing)"), "");
    EXPECT_EQ(thing->GetParent(), Find("Unit_f01_Dummy01"));
    m_Scene->GetRoot()->Update();
    EXPECT_LT(moved(), 1e-3f);
    ASSERT_EQ(Run("U:Unlink(Thing)"), "");
    EXPECT_EQ(thing->GetParent(), m_Scene->GetRoot());
    m_Scene->GetRoot()->Update();
    EXPECT_LT(moved(), 1e-3f);

    // The unit's root or one of its ancestors would make a cycle.
    LogCapture log;
    ASSERT_EQ(Run("U:Link(MainScene:GetObject('Unit_f01_Dummy01'))"), "");
    EXPECT_TRUE(log.Contains("CUnit::Link wrong argument passed\n"));
    EXPECT_EQ(Find("Unit_f01_Dummy01")->GetParent(), m_Scene->GetRoot());

    // A debug string lasts one frame.
    ASSERT_EQ(Run("U:AddDebugString('a')"), "");
    ASSERT_EQ(m_Unit->GetDebugStrings().size(), 1u);
    m_Controller->Update();
    EXPECT_TRUE(m_Unit->GetDebugStrings().empty());
}
