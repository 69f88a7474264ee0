// The "Unit" script class as the unit scripts see it: the method table's
// names and order, the bad-argument reports with their results, and the
// behaviour of the methods specified with the class (positions, names,
// variables, visibility, links, debug strings), one Lua state per test.
#include "DescribedMethods.h"
#include "UnitSceneFixture.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace
{
// Runs Lua snippets against one unit, U, and its clone, U2, and checks the results from both
// sides: Lua globals are read back through the fixture, and the native unit is read through
// m_Unit. SetUp builds the scene and a fresh controller, and its script creates both units before
// a test body starts. The tests then cover the order of the method table, the reports for bad
// arguments, arguments without a native object, conversions between numbers and text, and finally
// a long table of calls that share one unit. In that last table earlier rows leave values that
// later rows rely on, so its order matters.
class UnitScriptTest : public UnitSceneTest
{
protected:
    // A fatal failure in here makes googletest skip the test body, so the tests can use U, U2 and
    // m_Unit without checking again that they exist.
    void SetUp() override
    {
        // The base has to run first: it loads the scene, and Start hands that scene to the new
        // controller.
        UnitSceneTest::SetUp();
        // Unit names are counted for the whole program: each test has its own,
        // reached through the globals U and U2.
        m_Name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The snippet becomes the body of UnitManager:Init, so both units are made while the
        // controller initialises. Clone takes the source's name and a suffix, and the new unit is
        // found under the two joined: for a test named Foo the units are Foo and Foo2. Both get
        // the Idle function, which does nothing but yield, so no script moves them during a test.
        Start(UnitScript("U = Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '" + m_Name +
                         "', 'Idle')\n"
                         "Manager:Clone('" +
                         m_Name + "', '2', 'Idle')\n U2 = Manager:GetUnit('" + m_Name + "2')"));
        // Checked before the units are looked up, so an initialisation that failed is reported as
        // such and not as a missing unit.
        ASSERT_TRUE(m_Controller->IsReady());
        // Unit here is the fixture's lookup by name, not a type; it asks the manager of the
        // controller that Start has just made.
        m_Unit = Unit(m_Name);
        ASSERT_NE(m_Unit, nullptr);
        ASSERT_NE(Unit(m_Name + "2"), nullptr);
    }
    // The running test's name, which is also the name of U; U2 is called m_Name + "2". The
    // expected unit-name lines in the log are built from it.
    std::string m_Name;
    // Borrowed from the manager, not owned. TearDown resets the controller, so the pointer must
    // not be used after the test body.
    CUnit* m_Unit = nullptr;
};

// The expected table, in order. A name is compared with the entry at the same index, so a method
// inserted in the middle shifts everything after it and has to be added at the same place here.
// The spelling counts too, since scripts call the methods by exactly these strings.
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

// Walks the native table in step with kMethodNames, so a renamed, moved or added method shows up
// with its one-based entry number.
TEST_F(UnitScriptTest, TheMethodTableHoldsEveryMethodInItsPlace)
{
    size_t count = 0;
    // The native table has no stored length; an entry with a null name ends it.
    for (const LuaMethod<CUnit>* entry = LuaClass<CUnit>::methods; entry->name; ++entry, ++count)
    {
        // Must come before the comparison: a native table longer than the expected one would
        // otherwise read past the end of kMethodNames. Being an ASSERT, it leaves the test at the
        // first surplus entry.
        ASSERT_LT(count, std::size(kMethodNames));
        EXPECT_STREQ(entry->name, kMethodNames[count]) << "entry " << count + 1;
    }
    // Catches a table that is too short. If the native table ended after 100 entries, the
    // comparisons in the loop would all have passed, and this count alone would show the four that
    // are gone.
    EXPECT_EQ(count, 104u);
}

// Checks three things for a refused call: the exact report, the number and value of its results,
// and that the unit's position and speed stay as they were. The reported parameter number is part
// of the contract: SetRandomPosition with three numbers complains about parameter 1, while the
// same call with a table as fourth argument complains about parameter 4.
TEST_F(UnitScriptTest, BadArgumentsAreReportedWithTheirResult)
{
    // One refused call and what it must produce. The message texts differ in wording, spacing and
    // punctuation from method to method and are matched literally, so they must not be tidied here
    // without the same change in the methods.
    struct Case
    {
        // Pasted behind "U:" into a Lua chunk, so it holds the method name and its bracketed
        // arguments as Lua source.
        const char* call; // arguments after U:
        const char* message;
        // True if the message is followed by a line naming the unit. False also demands that no
        // such line is logged at all.
        bool nameLine;
        // "none" means that the call returns no value, which differs from "nil", one returned
        // value that is nil. GetVariable({}) is of the second kind: its count is 1 and it shows as
        // nil.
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
    // Taken once, before the loop, because no refused call may change them. A call that did would
    // fail its own row and the rows after it as well.
    const D3DXVECTOR3 position = m_Unit->GetPosition();
    const float speed = m_Unit->GetSpeed();
    for (const Case& c : cases)
    {
        // A new capture for each row, so that a report logged by an earlier row cannot satisfy a
        // later one.
        LogCapture log;
        // The call runs twice. The first run counts its results with select('#', ...), which tells
        // no result from a nil one. The second wraps the call in an extra pair of brackets, which
        // cut the results to exactly one value; without them tostring would raise an error for a
        // method that returns nothing. An empty string from Run means that the chunk raised no
        // error, so a bad argument is logged and the script goes on.
        ASSERT_EQ(Run(std::string("Count = select('#', U:") + c.call + ")\n Shown = tostring((U:" + c.call + "))"), "")
            << c.call;
        // The name line must follow the message directly, as the two are searched for as one
        // string. For SetSpeed({}) that is the message ending in "Unit::SetSpeed ", a line end,
        // then a tab and the unit's name in quotes.
        const std::string expected = c.message + (c.nameLine ? "\tUnit name: \"" + m_Name + "\"\n" : std::string());
        // A search and not a comparison of the whole log, since the call has run twice and its
        // report is there more than once.
        EXPECT_NE(log.Messages().find(expected), std::string::npos) << c.call << "\n" << log.Messages();
        if (!c.nameLine)
        {
            // Without this check a report that gained a name line would go unnoticed, because the
            // search above would still find the message.
            EXPECT_FALSE(log.Contains("\tUnit name: ")) << c.call;
        }
        const bool none = std::string(c.result) == "none";
        // "none" expects a count of 0; any other expected result, including "nil" and "false",
        // expects exactly 1.
        EXPECT_EQ(Number("Count"), none ? 0 : 1) << c.call;
        // Skipped for "none", where Shown holds "nil" only because the brackets turned the absent
        // value into one.
        if (!none)
        {
            EXPECT_EQ(Text("Shown"), c.result) << c.call;
        }
        EXPECT_EQ(m_Unit->GetPosition(), position) << c.call;
        EXPECT_EQ(m_Unit->GetSpeed(), speed) << c.call;
        // Fails the row if this text appears in the log, even when message and result were right.
        EXPECT_FALSE(log.Contains("Stack size")) << c.call;
    }

    // Arguments of another class raise the argument error naming the class asked for.
    const std::string unitError = Run("U:GetDistanceToUnit(MainScene:GetObject('Ground'))");
    // Unlike the rows above, an argument of the wrong class stops the chunk, so the text is found
    // in the string that Run returns and not in the log.
    EXPECT_NE(unitError.find("Unit"), std::string::npos) << unitError;
    // GetGeomObject and GetObject give script objects of different classes for the same scene
    // object, and the first is refused where a lua_Object is asked for.
    const std::string objectError = Run("U:TurnToObject(MainScene:GetGeomObject('Ground'))");
    EXPECT_NE(objectError.find("lua_Object"), std::string::npos) << objectError;
}

// Script objects without their native side: a lua_Object the script made
// itself has no scene object, a Unit it made has no root object, and the
// script object of a deleted unit has no unit.
TEST_F(UnitScriptTest, ScriptObjectArgumentsWithoutANativeSideAreRefused)
{
    // Prepares the three kinds of empty argument. Deleting the clone leaves the global U2 in
    // place, so the script still holds an object whose unit is gone. After this line the native
    // pointer to the clone must not be used in this test.
    ASSERT_EQ(Run("Bare = lua_Object()\n Rootless = Unit()\n Manager:DeleteUnit('" + m_Name + "2')"), "");
    struct Case
    {
        // Uses the globals Bare, Rootless and U2 that the first chunk of the test has set up.
        const char* call;    // arguments after U:
        // Null is stricter than leaving the text out of the check: the log must then be completely
        // empty.
        const char* message; // followed by the unit-name line; null for no report
        // Methods that answer a question give "false" here, and commands give "none", so a script
        // that tests the answer takes the same path as for a plain no.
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
    // Direction is kept besides position because several rows ask the unit to turn. A turn towards
    // an object that does not exist must leave the unit facing as before.
    const D3DXVECTOR3 direction = m_Unit->GetDirection();
    for (const Case& c : cases)
    {
        // Created inside the loop so that the empty-log check of the silent rows sees nothing but
        // the current call.
        LogCapture log;
        // Counts and shows the results with the same two runs as in the bad-argument test. Here
        // the empty string from Run matters even more: the argument has the right class, so the
        // call must get past the class check and be refused without a Lua error.
        ASSERT_EQ(Run(std::string("Count = select('#', U:") + c.call + ")\n Shown = tostring((U:" + c.call + "))"), "")
            << c.call;
        if (c.message)
        {
            // The inner brackets are needed: they build a std::string first, to which the message
            // can be joined. Without them the expression would try to add two character pointers,
            // which does not compile.
            EXPECT_NE(log.Messages().find(c.message + ("\tUnit name: \"" + m_Name + "\"\n")), std::string::npos)
                << c.call << "\n"
                << log.Messages();
        }
        else
        {
            // Comparing the whole log prints whatever was logged if the check fails, which a
            // yes-or-no search would not.
            EXPECT_EQ(log.Messages(), "") << c.call;
        }
        const bool none = std::string(c.result) == "none";
        EXPECT_EQ(Number("Count"), none ? 0 : 1) << c.call;
        if (!none)
        {
            EXPECT_EQ(Text("Shown"), c.result) << c.call;
        }
        // Covers SetPositionFromObject(Bare) above all: it reports nothing and returns nothing, so
        // an unmoved unit is the one sign that the call was refused.
        EXPECT_EQ(m_Unit->GetPosition(), position) << c.call;
        EXPECT_EQ(m_Unit->GetDirection(), direction) << c.call;
    }
}

// Collects the answers in Lua globals with one chunk and checks them afterwards. The speed is set
// three times and read after each, because a later call overwrites the earlier value.
TEST_F(UnitScriptTest, ArgumentsAreReadFromTheLastAndNumbersMayBeText)
{
    LogCapture log;
    // Order matters inside the chunk. GetPosition is called while a global table named Vector
    // exists and GetDirection after it has been set to nil, so the two show the result with and
    // without a metatable. SpeedRun goes in as a number, comes back through GetVariable and is
    // passed on to SetSpeed, which tests the way through text.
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
    // The text '250' is accepted as the number 250.
    EXPECT_EQ(Number("First"), 250);
    // SetSpeed(5, 6) takes the last argument, so a surplus argument in front is ignored and the
    // speed is 6, not 5.
    EXPECT_EQ(Number("Second"), 6);
    EXPECT_EQ(Text("Group"), "kid");
    // A variable that was never set reads as nil, with no error to stop the chunk.
    EXPECT_TRUE(IsNil("Never"));
    // The number 250 is stored as the text "250". The script can still use it as a speed because a
    // number may be given as text.
    EXPECT_EQ(m_Unit->GetVariables()["SpeedRun"], "250");
    EXPECT_EQ(Number("Third"), 250);
    EXPECT_EQ(Text("Name"), m_Name);
    // Cloning adds the suffix to the names of the scene objects as well: Unit_f01 becomes
    // Unit_f012, and the root dummy gets its 2 in the same way.
    EXPECT_EQ(Text("Mesh"), "Unit_f012");
    EXPECT_EQ(Text("Root"), "Unit_f01_Dummy012");
    EXPECT_NEAR(Number("Distance"), 0, 1e-3); // the clone stands where the source stands
    // rawequal compares identity, so GetNearestUnit must give back the very script object held in
    // U2 and not a second one for the same unit.
    EXPECT_TRUE(Flag("Nearest"));
    EXPECT_FALSE(Flag("Started"));
    // The 7 is taken as the name "7", the reverse of text taken as a number. No animation has that
    // name, so the length is 0 and the log says so, while a table as argument is refused as a bad
    // parameter.
    EXPECT_EQ(Number("Length"), 0);
    EXPECT_TRUE(log.Contains("no animation with name \"7\""));
    // A unit that has been given no movement since it was created already reports this state.
    EXPECT_EQ(Text("State"), "Moving");
    EXPECT_FALSE(Flag("Collided"));
    EXPECT_FLOAT_EQ(static_cast<float>(Number("X")), m_Unit->GetPosition().x);
    EXPECT_FLOAT_EQ(static_cast<float>(Number("Z")), m_Unit->GetPosition().z);
    // The returned position gets the global table Vector as its metatable if there is one at the
    // time of the call.
    EXPECT_TRUE(Flag("WithVector"));
    // With the global gone the result is a plain table, so scripts that do not define Vector can
    // still call the getters.
    EXPECT_TRUE(Flag("WithoutVector"));
    // The unit keeps the speed in radians while scripts use degrees, so 90 goes in, about 1.5708
    // is stored and 90 comes back with a little rounding. Hence a tolerance and not an exact
    // match.
    EXPECT_NEAR(Number("Rotation"), 90, 1e-3);
    EXPECT_TRUE(Flag("Random"));
    EXPECT_FALSE(log.Contains("Stack size")) << log.Messages();

    // With a name, IsAnimationStarted answers for that animation.
    m_Unit->GetAnimations().AddMatrixAnimation("Walk", Find("Unit_f01_Bip01"), 0, 30);
    // Without an argument the method answers whether anything is running at all; with a name it
    // answers for that animation. Both are asked in one chunk, right after the start.
    ASSERT_EQ(Run("U:StartUnblockedAnimation('Walk', -1, true, false)\n"
                  "Any, Walking = U:IsAnimationStarted(), U:IsAnimationStarted('Walk')"),
              "");
    EXPECT_TRUE(Flag("Any"));
    EXPECT_TRUE(Flag("Walking"));
}

// Follows changes that reach beyond the unit: visibility that spreads to child objects, links that
// change the scene tree, and debug strings that the controller's update clears.
TEST_F(UnitScriptTest, VisibilityLinksAndDebugStrings)
{
    ASSERT_EQ(Run("U:SetVisible(false)"), "");
    EXPECT_FALSE(m_Scene->GetGeomObject("Unit_f01")->IsVisible());
    // The hat is a child of the mesh, not the mesh itself, so this shows that hiding goes down the
    // tree.
    EXPECT_FALSE(m_Scene->GetGeomObject("Unit_hat01")->IsVisible());
    ASSERT_EQ(Run("U:SetVisible(true)"), "");
    EXPECT_TRUE(m_Scene->GetGeomObject("Unit_hat01")->IsVisible());

    // Link and Unlink keep the object's place in the world; it ends under the scene root.
    Object* thing = Find("Unit_m01");
    // A copy, not the pointer, as the object's own position may change with the calls that follow.
    const D3DXVECTOR3 before = *thing->GetWorldPosition();
    auto moved = [&]()
    {
        // The difference needs a name because D3DXVec3Length takes a pointer, and the address of a
        // temporary cannot be taken.
        const D3DXVECTOR3 d = *thing->GetWorldPosition() - before;
        return D3DXVec3Length(&d);
    };
    ASSERT_EQ(Run("Thing = MainScene:GetObject('Unit_m01')\n U:Link(Thing)"), "");
    // The new parent is the unit's root dummy, not its mesh, so a linked object follows the unit
    // as a whole.
    EXPECT_EQ(thing->GetParent(), Find("Unit_f01_Dummy01"));
    // Updating the tree before measuring also catches an object that would jump once its place is
    // worked out under the new parent.
    m_Scene->GetRoot()->Update();
    EXPECT_LT(moved(), 1e-3f);
    ASSERT_EQ(Run("U:Unlink(Thing)"), "");
    // Unlink does not restore the old parent. In the pack Unit_m01 hangs under Unit_m01_Dummy01,
    // yet it ends directly under the scene root.
    EXPECT_EQ(thing->GetParent(), m_Scene->GetRoot());
    m_Scene->GetRoot()->Update();
    EXPECT_LT(moved(), 1e-3f);

    // The unit's root or one of its ancestors would make a cycle.
    LogCapture log;
    // The refusal is logged and the chunk runs on, as the empty string from Run shows.
    ASSERT_EQ(Run("U:Link(MainScene:GetObject('Unit_f01_Dummy01'))"), "");
    EXPECT_TRUE(log.Contains("CUnit::Link wrong argument passed\n"));
    // The tree must be unchanged after the refusal: the unit's root still hangs under the scene
    // root.
    EXPECT_EQ(Find("Unit_f01_Dummy01")->GetParent(), m_Scene->GetRoot());

    // A debug string lasts one frame.
    ASSERT_EQ(Run("U:AddDebugString('a')"), "");
    // Checked before the update, since an empty list afterwards would prove nothing if the string
    // had never been added.
    ASSERT_EQ(m_Unit->GetDebugStrings().size(), 1u);
    m_Controller->Update();
    EXPECT_TRUE(m_Unit->GetDebugStrings().empty());
}

// Every method the table describes by its native call, called on U with
// arguments that all differ, its effect read on the unit; methods that read
// the unit get a value set natively before the call.
TEST_F(UnitScriptTest, EveryDescribedMethodReachesItsNativeWithItsArgumentsInPlace)
{
    // The rows work on this one unit, and what a row sets stays set unless its check puts it back.
    // Some rows count on that, so moving, removing or adding a row can break others further down.
    CUnit& u = *m_Unit;
    // SetUp has asserted that the clone exists, so the pointer can be dereferenced here.
    CUnit& other = *Unit(m_Name + "2");
    Object* bone = Find("Unit_f01_Bip01");
    // One degree in radians, to turn the degrees that scripts pass into the radians that the unit
    // returns.
    const float degree = 0.017453294f;
    // Height has its own tolerance because it may come from the ground and not from the script.
    // SetPosition(1200, -700, 3) passes 3 as height but lands at (1200 + 5000) / 10 = 620, checked
    // to within 0.5, while x and y must match to a thousandth.
    auto expectPoint = [](const D3DXVECTOR3& actual, float x, float y, float z, float zTolerance = 1e-3f)
    {
        EXPECT_NEAR(actual.x, x, 1e-3f);
        EXPECT_NEAR(actual.y, y, 1e-3f);
        EXPECT_NEAR(actual.z, z, zTolerance);
    };
    auto expectAnimation = [&u](const char* name, Object* object, int start, int end)
    {
        const AnimationController::Animation* animation = u.GetAnimations().FindAnimation(name);
        // Guards the reads below against a null pointer. An ASSERT inside a lambda leaves just the
        // lambda, so the failure is recorded and the test goes on with its next step.
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->object, object);
        EXPECT_EQ(animation->startFrame, start);
        EXPECT_EQ(animation->endFrame, end);
    };
    // Expects the two flags to be false and true, in that order. The calls checked with it pass
    // them in that order too, so flags that were swapped on the way would show.
    auto expectRecord = [](const UnitAnimationRecord& record, const char* name, int cycles, float blendTime)
    {
        EXPECT_EQ(record.name, name);
        EXPECT_EQ(record.cycles, cycles);
        EXPECT_FLOAT_EQ(record.blendTime, blendTime);
        EXPECT_FALSE(record.startForChildren);
        EXPECT_TRUE(record.resetOnEnd);
    };
    // Builds a preparation step that gives the unit exactly the listed animation set, whatever
    // earlier rows left behind. An empty list just clears the set.
    auto set = [&u](std::vector<std::string> names)
    {
        // The names are captured by copy because the step runs long after this lambda has returned
        // and its parameter is gone. The unit is captured by reference, as it outlives the whole
        // table.
        return [&u, names]()
        {
            u.ClearAnimationSet();
            for (const std::string& name : names)
                u.AddAnimationToSet(name);
        };
    };
    // Carries the path distance from the preparation of the Move row to its check. It lives
    // outside both lambdas because they share nothing else.
    float distance = 0;
    auto placeOf = [](Object* object)
    {
        // Direct3D matrices keep the translation in the fourth row, so _41, _42 and _43 are the
        // object's place in the world, with its parents' transforms included.
        const D3DXMATRIX& world = object->GetWorldMatrix();
        return D3DXVECTOR3(world._41, world._42, world._43);
    };
    ASSERT_EQ(Run("M = MainScene:GetObject('Unit_m01')\n G = MainScene:GetObject('Ground')"), "");
    {
        // M stands at x = -100 and G at 0, which gives a sum of 100. If the two stood together, a
        // method that mixed up its two object arguments would still pass the rows below.
        const D3DXVECTOR3 m = placeOf(Find("Unit_m01"));
        const D3DXVECTOR3 g = placeOf(Find("Ground"));
        ASSERT_GT(std::fabs(m.x - g.x) + std::fabs(m.y - g.y), 1.0f) << "the two objects must lie apart";
    }
    // Ground height: z = (x + 5000) / 10.
    const std::vector<DescribedCall> rows = {
        {"SetPosition", "U:SetPosition(1200, -700, 3)", nullptr,
         [&]() { expectPoint(u.GetPosition(), 1200, -700, 620, 0.5f); }},
        {"ForceSetPosition", "U:ForceSetPosition(-800, 600, 9)", [&]() { u.SetGetPositionFromSurface(false); },
         [&]()
         {
             // With the surface switched off the height stays at the 9 that was passed. On the
             // ground it would have been (-800 + 5000) / 10 = 420.
             expectPoint(u.GetPosition(), -800, 600, 9);
             // Switched back on because later rows expect the ground to set the height again.
             u.SetGetPositionFromSurface(true);
         }},
        {"SetRandomPosition", "R = U:SetRandomPosition(300, -400, 0, 50)", nullptr,
         [&]()
         {
             // The global R is shared by the rows that return something, so it has to be read in
             // the check of the row that set it.
             EXPECT_TRUE(Flag("R"));
             // The fourth argument is the exact distance from the centre, not an upper limit: the
             // point is random just in its direction. Adding 400 subtracts the centre's y of -400.
             EXPECT_NEAR(std::hypot(u.GetPosition().x - 300, u.GetPosition().y + 400), 50, 1e-2f);
             // The height passed was 0, but the ground decides. With x somewhere from 250 to 350
             // it lies between 525 and 535.
             EXPECT_NEAR(u.GetPosition().z, (u.GetPosition().x + 5000) / 10, 0.5f);
         }},
        {"GetName", "R = U:GetName()", nullptr, [&]() { EXPECT_EQ(Text("R"), m_Name); }},
        {"AddSkeletalAnimation", "U:AddSkeletalAnimation('Skel', 'Unit_f01_Bip01', 'Unit_f01', 3, 27)", nullptr,
         [&]() { expectAnimation("Skel", bone, 3, 27); }},
        {"AddMeshAnimation", "U:AddMeshAnimation('Bend', 4, 17)", nullptr,
         [&]() { expectAnimation("Bend", u.GetMesh(), 4, 17); }},
        {"AddMatrixAnimation", "U:AddMatrixAnimation('Sway', 5, 25)", nullptr,
         [&]() { expectAnimation("Sway", u.GetRootObject(), 5, 25); }},
        {"StartUnblockedAnimationBlending", "U:StartUnblockedAnimationBlending('Walk', 3, 0.25, false, true)",
         [&]() { u.GetAnimations().AddMatrixAnimation("Walk", bone, 0, 30); },
         [&]() { expectRecord(u.GetCurrentAnimation(), "Walk", 3, 0.25f); }},
        {"GetAnimationLength", "R = U:GetAnimationLength('Walk')", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(static_cast<float>(Number("R")), u.GetAnimationLength("Walk"));
             // Walk runs over 30 frames and Sway over 20. Comparing with Sway as well shows that
             // the name picked the animation and that not just some length came back.
             EXPECT_NE(Number("R"), u.GetAnimationLength("Sway"));
         }},
        {"BuildPath", "U:BuildPath(2500, 1000, 7)", nullptr, [&]() { expectPoint(u.GetTarget(), 2500, 1000, 7); }},
        {"FollowPath", "U:FollowPath(-2500, -1000, 8)", nullptr,
         [&]() { expectPoint(u.GetTarget(), -2500, -1000, 8); }},
        {"FollowRoundPathPos", "U:FollowRoundPathPos(1000, -2000, 1, 2000, 500, 2)", nullptr,
         [&]()
         {
             // The six numbers all differ, so centre and destination, or two coordinates, cannot
             // be swapped unnoticed.
             expectPoint(u.GetRoundPathCentre(), 1000, -2000, 1);
             expectPoint(u.GetRoundPathDestination(), 2000, 500, 2);
         }},
        {"MoveTo", "U:MoveTo(-1500, 800, 4)", nullptr, [&]() { expectPoint(u.GetTarget(), -1500, 800, 4); }},
        {"Move", "U:Move()",
         [&]()
         {
             // The speed is fixed here because the expected step depends on it, and the distance
             // is noted directly before the call as the starting point.
             u.SetSpeed(100);
             distance = u.GetPathDistance();
         },
         [&]()
         {
             const float frame = static_cast<float>(u.GetClock().GetFrameTime());
             // If the frame time were zero, the next check would also hold for a unit that does
             // not move at all.
             EXPECT_GT(frame, 0);
             // One call moves the unit by speed times frame time: with a frame time of 0.02 the
             // distance would grow by 2.
             EXPECT_NEAR(u.GetPathDistance(), distance + frame * 100, 1e-3f);
         }},
        {"OnPosition", "R = U:OnPosition()", [&]() { u.StepMoveTo(u.GetPosition()); },
         [&]() { EXPECT_TRUE(Flag("R")); }},
        {"TurnToPosition", "local p = U:GetPosition()\n U:TurnToPosition(p[1] + 300, p[2] - 400, p[3] + 50)",
         nullptr, [&]() { expectPoint(u.GetDirection(), 0.6f, -0.8f, 0); }},
        {"TurnToPathDirection", "U:TurnToPathDirection(3000, -1500, 6)", nullptr,
         [&]() { expectPoint(u.GetTarget(), 3000, -1500, 6); }},
        {"SetSpeed", "U:SetSpeed(123)", nullptr, [&]() { EXPECT_FLOAT_EQ(u.GetSpeed(), 123); }},
        {"GetSpeed", "R = U:GetSpeed()", [&]() { u.SetSpeed(234.5f); }, [&]() { EXPECT_EQ(Number("R"), 234.5); }},
        {"SetUseSmoothRotation", "U:SetUseSmoothRotation(false)", nullptr,
         [&]()
         {
             EXPECT_FALSE(u.GetSmoothRotation());
             // Switched on again for the rows that follow.
             u.SetUseSmoothRotation(true);
         }},
        {"SetRotationSpeed", "U:SetRotationSpeed(45)", nullptr,
         [&]() { EXPECT_NEAR(u.GetRotationSpeed(), 45 * degree, 1e-6f); }},
        {"GetRotationSpeed", "R = U:GetRotationSpeed()", [&]() { u.SetRotationSpeedDegrees(30); },
         [&]() { EXPECT_NEAR(Number("R"), 30, 1e-3); }},
        {"SetZPosChangeSpeed", "U:SetZPosChangeSpeed(77)", nullptr,
         [&]() { EXPECT_FLOAT_EQ(u.GetZChangeSpeed(), 77); }},
        {"GetZPosChangeSpeed", "R = U:GetZPosChangeSpeed()", [&]() { u.SetZChangeSpeed(66); },
         [&]() { EXPECT_EQ(Number("R"), 66); }},
        {"GetRadius", "R = U:GetRadius()", [&]() { u.SetRadius(21.5f); }, [&]() { EXPECT_EQ(Number("R"), 21.5); }},
        {"SetRadius", "U:SetRadius(33)", nullptr, [&]() { EXPECT_FLOAT_EQ(u.GetRadius(), 33); }},
        {"SetGetPositionFromSurface", "U:SetGetPositionFromSurface(false)", nullptr,
         [&]()
         {
             EXPECT_FALSE(u.GetPositionFromSurface());
             // The setting is held in two places, the unit and its path, and the one call has to
             // reach both.
             EXPECT_FALSE(u.GetPath().m_SnapToSurface);
             // Restored for the same reason as in the ForceSetPosition row: later positions are
             // expected on the ground.
             u.SetGetPositionFromSurface(true);
         }},
        {"SetAllowPriorityWhileResolving", "U:SetAllowPriorityWhileResolving(true)", nullptr,
         [&]() { EXPECT_TRUE(u.GetAllowPriorityWhileResolving()); }},
        {"OutputDebugInfo", "U:OutputDebugInfo(true)", nullptr,
         [&]()
         {
             EXPECT_TRUE(u.GetDebugOutput());
             u.SetDebugOutput(false);
         }},
        {"AllowAvoidingCollisions", "U:AllowAvoidingCollisions(true)", nullptr,
         [&]() { EXPECT_TRUE(u.GetAllowAvoidingCollisions()); }},
        {"SetMaxSpeed", "U:SetMaxSpeed(321)", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(u.GetMaxSpeed(), 321);
             // The minimum must still be at its default of 1, which shows that the call did not
             // write to the neighbouring value.
             EXPECT_FLOAT_EQ(u.GetMinSpeed(), 1);
         }},
        {"SetMinSpeed", "U:SetMinSpeed(12)", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(u.GetMinSpeed(), 12);
             // The 321 comes from the SetMaxSpeed row, so this row has to stay behind it.
             EXPECT_FLOAT_EQ(u.GetMaxSpeed(), 321);
         }},
        {"SetAccelerationDist", "U:SetAccelerationDist(44)", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(u.GetAccelerationDistance(), 44);
             // Still the default of 10, as the row for the deceleration distance comes after this
             // one.
             EXPECT_FLOAT_EQ(u.GetDecelerationDistance(), 10);
         }},
        {"SetDecelerationDist", "U:SetDecelerationDist(55)", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(u.GetDecelerationDistance(), 55);
             // Expects the 44 set by the row before.
             EXPECT_FLOAT_EQ(u.GetAccelerationDistance(), 44);
         }},
        {"SetUseAcceleration", "U:SetUseAcceleration(true)", nullptr,
         [&]()
         {
             EXPECT_TRUE(u.GetUseAcceleration());
             // Switched off again so that the speeds checked in later rows are not affected by
             // acceleration.
             u.SetUseAcceleration(false);
         }},
        {"SetAccelerationType", "U:SetAccelerationType('Manual')", nullptr,
         [&]() { EXPECT_EQ(u.GetAccelerationType(), CUnit::AccelerationManual); }},
        {"SetDestSpeed", "U:SetDestSpeed(88)", nullptr, [&]() { EXPECT_FLOAT_EQ(u.GetDestinationSpeed(), 88); }},
        {"SetMaxRotSpeed", "U:SetMaxRotSpeed(2.5)", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(u.GetMaxRotationSpeed(), 2.5f);
             // The default minimum, untouched by setting the maximum. The script's value reaches
             // the unit unconverted here, while SetRotationSpeed takes degrees.
             EXPECT_FLOAT_EQ(u.GetMinRotationSpeed(), D3DX_PI / 20);
         }},
        {"SetMinRotSpeed", "U:SetMinRotSpeed(0.3)", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(u.GetMinRotationSpeed(), 0.3f);
             // Relies on the maximum of 2.5 from the row before.
             EXPECT_FLOAT_EQ(u.GetMaxRotationSpeed(), 2.5f);
         }},
        {"SetRotAccelerationDist", "U:SetRotAccelerationDist(0.7)", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(u.GetRotationAccelerationAngle(), 0.7f);
             // The default angle; the next row changes it and in turn expects the 0.7 set here.
             EXPECT_FLOAT_EQ(u.GetRotationDecelerationAngle(), D3DX_PI / 4);
         }},
        {"SetRotDecelerationDist", "U:SetRotDecelerationDist(0.9)", nullptr,
         [&]()
         {
             EXPECT_FLOAT_EQ(u.GetRotationDecelerationAngle(), 0.9f);
             EXPECT_FLOAT_EQ(u.GetRotationAccelerationAngle(), 0.7f);
         }},
        {"SetUseRotAcceleration", "U:SetUseRotAcceleration(true)", nullptr,
         [&]()
         {
             EXPECT_TRUE(u.GetUseRotationAcceleration());
             // Put back so that the turns checked further down run without rotation acceleration.
             u.SetUseRotAcceleration(false);
         }},
        {"PushLowerPriorityFromPath", "U:PushLowerPriorityFromPath(true)", nullptr,
         [&]() { EXPECT_TRUE(u.GetPushLowerPriority()); }},
        {"SetUsageFrustumCulling", "U:SetUsageFrustumCulling(true)", nullptr,
         [&]()
         {
             EXPECT_TRUE(u.GetFrustumCulling());
             // Culling stays on for this one check alone.
             u.SetFrustumCulling(false);
         }},
        {"GetPositionOnPath", "R = U:GetPositionOnPath()", [&]() { ASSERT_TRUE(u.SetDistanceOnPath(37)); },
         [&]() { EXPECT_EQ(Number("R"), 37); }},
        {"SetPositionOnPath", "U:SetPositionOnPath(52)", nullptr,
         [&]() { EXPECT_FLOAT_EQ(u.GetPathDistance(), 52); }},
        {"SetCustomPath", "U:SetCustomPath('Lane')",
         [&]()
         {
             // Goes into the manager's map as a raw pointer and is not deleted by the test.
             CPath* lane = new CPath;
             // Set before the path is built, so that the surface is there when BuildCustomPath
             // runs.
             lane->m_pSurface = &m_Controller->GetSurface();
             // The heights are chosen to lie on the ground: x = 500 gives 550 and x = 1500 gives
             // 650. If building fails, the ASSERT leaves the lambda before the path is registered.
             ASSERT_TRUE(lane->BuildCustomPath({D3DXVECTOR3(0, 0, 500), D3DXVECTOR3(500, 500, 550),
                                                D3DXVECTOR3(1000, 0, 600), D3DXVECTOR3(1500, 500, 650)}));
             // The key is the name the script passes, so the entry has to exist before the row's
             // call runs.
             Manager()->GetCustomPaths()["Lane"] = lane;
         },
         [&]()
         {
             ASSERT_EQ(u.GetPath().m_Kind, CPath::kSmooth);
             // Needed before back() is called in the next check, which is undefined on an empty
             // container.
             ASSERT_FALSE(u.GetPath().GetSmoothPath().GetPoints().empty());
             // The unit's path must end at the last point of the lane, which shows that the lane's
             // points have arrived and not just its kind.
             expectPoint(u.GetPath().GetSmoothPath().GetPoints().back(), 1500, 500, 650);
         }},
        {"SetPathLoop", "U:SetPathLoop(true)", nullptr, [&]() { EXPECT_TRUE(u.GetPath().m_Loop); }},
        {"SetFOV", "U:SetFOV(1.25)", nullptr, [&]() { EXPECT_FLOAT_EQ(u.GetFieldOfView(), 1.25f); }},
        {"SetVariable", "U:SetVariable('Mood', 'calm')", nullptr,
         [&]()
         {
             EXPECT_EQ(u.GetVariables()["Mood"], "calm");
             // Shows that name and value were not swapped: the value must not turn up as a name.
             EXPECT_EQ(u.GetVariables().count("calm"), 0u);
         }},
        {"SetCollisionExternalAnimation", "U:SetCollisionExternalAnimation('Walk', 4, 0.5, false, true)", nullptr,
         [&]()
         {
             expectRecord(u.GetCollisionAnimation(), "Walk", 4, 0.5f);
             // The call leaves the collision animation enabled, which gives the next row something
             // to switch off.
             EXPECT_TRUE(u.GetCollisionAnimationEnabled());
         }},
        {"EnableCollisionExtarnalAnimation", "U:EnableCollisionExtarnalAnimation(false)", nullptr,
         [&]() { EXPECT_FALSE(u.GetCollisionAnimationEnabled()); }},
        {"SetUseSmoothPath", "U:SetUseSmoothPath(false)", nullptr, [&]() { EXPECT_FALSE(u.GetPath().m_Smooth); }},
        {"SetScale", "U:SetScale(1.75)", nullptr, [&]() { EXPECT_FLOAT_EQ(u.GetScale(), 1.75f); }},
        {"GetScale", "R = U:GetScale()", [&]() { u.SetScale(2.25f); }, [&]() { EXPECT_EQ(Number("R"), 2.25); }},
        {"SetUseAnimationSet", "U:SetUseAnimationSet(true)", nullptr,
         [&]()
         {
             EXPECT_TRUE(u.GetUseAnimationSet());
             // Switched off before the rows that fill and clear the set.
             u.SetUseAnimationSet(false);
         }},
        {"AddAnimationToSet", "U:AddAnimationToSet('Sway')", set({}),
         [&]()
         {
             // Exactly one, because the preparation has emptied the set. Sway is then the current
             // animation as well, being the first in the set.
             EXPECT_EQ(u.GetNumAnimationsInSet(), 1u);
             EXPECT_EQ(u.GetCurrentSetAnimation(), "Sway");
         }},
        {"ClearAnimationSet", "U:ClearAnimationSet()", set({"Walk", "Sway"}),
         [&]() { EXPECT_EQ(u.GetNumAnimationsInSet(), 0u); }},
        {"GetAnimationSpeed", "R = U:GetAnimationSpeed('Walk')", [&]() { u.SetAnimationSpeed("Walk", 1.5f); },
         [&]() { EXPECT_EQ(Number("R"), 1.5); }},
        {"SetAnimationSetLoop", "U:SetAnimationSetLoop(true)", nullptr,
         [&]() { EXPECT_TRUE(u.GetAnimationSetLoop()); }},
        {"GetNumAnimationsInSet", "R = U:GetNumAnimationsInSet()", set({"Walk", "Sway", "Walk"}),
         [&]() { EXPECT_EQ(Number("R"), 3); }},
        {"GetNumAnimationsInSetName", "R = U:GetNumAnimationsInSetName('Walk')", set({"Walk", "Walk", "Sway"}),
         [&]() { EXPECT_EQ(Number("R"), 2); }},
        {"GetCurrentSetAnimation", "R = U:GetCurrentSetAnimation()", set({"Sway", "Walk"}),
         [&]() { EXPECT_EQ(Text("R"), "Sway"); }},
        {"GetUnitState", "R = U:GetUnitState()", nullptr, [&]() { EXPECT_EQ(Text("R"), u.GetStateName()); }},
        {"WasCollisionDetected", "R = U:WasCollisionDetected()",
         [&]()
         {
             // Ten units apart is well inside the radius of either person, so the two overlap.
             other.ForceSetPosition(u.GetPosition() + D3DXVECTOR3(10, 0, 0));
             // The search is what records the collision; the script method then reports that
             // record. The ASSERT makes sure there is one to report.
             ASSERT_TRUE(u.FindCollidingUnits());
         },
         [&]()
         {
             EXPECT_TRUE(Flag("R"));
             // Moves the clone far off, and the search that follows refreshes the record, so later
             // rows do not start with a collision.
             other.ForceSetPosition(D3DXVECTOR3(-3000, 2000, 0));
             u.FindCollidingUnits();
         }},
        {"SetUserAngles", "U:SetUserAngles(10, 20, 30)", nullptr,
         [&]() { expectPoint(u.GetUserAngles(), 10 * degree, 20 * degree, 30 * degree); }},
        {"SetUserAngleX", "U:SetUserAngleX(40)", nullptr,
         [&]() { expectPoint(u.GetUserAngles(), 40 * degree, 20 * degree, 30 * degree); }},
        {"SetUserAngleY", "U:SetUserAngleY(50)", nullptr,
         [&]() { expectPoint(u.GetUserAngles(), 40 * degree, 50 * degree, 30 * degree); }},
        {"SetUserAngleZ", "U:SetUserAngleZ(60)", nullptr,
         [&]() { expectPoint(u.GetUserAngles(), 40 * degree, 50 * degree, 60 * degree); }},
        {"GetCurrentMoveSpeed", "R = U:GetCurrentMoveSpeed()", [&]() { u.SetSpeed(345); },
         [&]() { EXPECT_EQ(Number("R"), 345); }},
        {"TurnByAngle", "U:TurnByAngle(0.5)", [&]() { u.SetDirection(D3DXVECTOR3(1, 0, 0)); },
         [&]() { expectPoint(u.GetDirection(), std::cos(0.5f), std::sin(0.5f), 0); }},
        // The methods that take script objects: U2, and the scene objects M
        // and G, whose places differ from each other and from the units'.
        {"GetDistanceToUnit", "R = U:GetDistanceToUnit(U2)",
         [&]() { other.ForceSetPosition(u.GetPosition() + D3DXVECTOR3(30, -40, 0)); },
         [&]()
         {
             // The ground lifts U2 as well: 50 across, a little more in all.
             const D3DXVECTOR3 to = other.GetPosition() - u.GetPosition();
             // The expected distance is measured between the real positions, with the height
             // included.
             EXPECT_NEAR(Number("R"), D3DXVec3Length(&to), 1e-2);
             // A check by hand against the offset: 30 and 40 across make 50, and 30 further along
             // x lifts the ground by 3, which gives about 50.09.
             EXPECT_NEAR(Number("R"), 50, 0.5);
         }},
        {"IsInFOV", "R = U:IsInFOV(U2)",
         [&]()
         {
             // The previous row left U2 at an offset of (30, -40), and this is that direction at
             // length 1. U therefore looks straight at U2, and the narrow field set next is
             // enough.
             u.SetDirection(D3DXVECTOR3(0.6f, -0.8f, 0));
             u.SetFOV(0.5f);
         },
         [&]() { EXPECT_TRUE(Flag("R")); }},
        {"c_TurnToUnit", "U:c_TurnToUnit(U2)", [&]() { u.SetDirection(D3DXVECTOR3(1, 0, 0)); },
         [&]()
         {
             // The expected direction is worked out from the two places on the ground plane.
             // Height is left out, as turning keeps the direction level.
             const D3DXVECTOR3 to = placeOf(other.GetRootObject()) - u.GetPosition();
             const float length = std::sqrt(to.x * to.x + to.y * to.y);
             expectPoint(u.GetDirection(), to.x / length, to.y / length, 0);
         }},
        {"GetDistanceToObject", "R = U:GetDistanceToObject(M)", nullptr,
         [&]()
         {
             // Measured from the unit's position to the origin of M, not to the surface of its
             // mesh.
             const D3DXVECTOR3 to = placeOf(Find("Unit_m01")) - u.GetPosition();
             EXPECT_NEAR(Number("R"), D3DXVec3Length(&to), 1e-2);
         }},
        {"TurnToObject", "U:TurnToObject(G)", [&]() { u.SetDirection(D3DXVECTOR3(1, 0, 0)); },
         [&]()
         {
             // G has its origin at the middle of the scene, so the direction differs from the one
             // towards M and a mix-up would show. The preparation turns the unit along x first, so
             // the call has something to change.
             const D3DXVECTOR3 to = placeOf(Find("Ground")) - u.GetPosition();
             const float length = std::sqrt(to.x * to.x + to.y * to.y);
             expectPoint(u.GetDirection(), to.x / length, to.y / length, 0);
         }},
        {"FollowRoundPath", "U:FollowRoundPath(M, G)", nullptr,
         [&]()
         {
             const D3DXVECTOR3 centre = placeOf(Find("Unit_m01"));
             const D3DXVECTOR3 destination = placeOf(Find("Ground"));
             // The first object gives the centre and the second the destination.
             expectPoint(u.GetRoundPathCentre(), centre.x, centre.y, centre.z);
             expectPoint(u.GetRoundPathDestination(), destination.x, destination.y, destination.z);
         }},
        {"Link", "U:Link(M)", nullptr, [&]() { EXPECT_EQ(Find("Unit_m01")->GetParent(), u.GetRootObject()); }},
        {"Unlink", "U:Unlink(M)", nullptr, [&]() { EXPECT_EQ(Find("Unit_m01")->GetParent(), m_Scene->GetRoot()); }},
        {"SetPositionFromObject", "U:SetPositionFromObject(M)", nullptr,
         [&]()
         {
             // Across from the object; the height is the unit's own.
             const D3DXVECTOR3 place = placeOf(Find("Unit_m01"));
             expectPoint(u.GetPosition(), place.x, place.y, place.z, 1.0f);
         }},
    };

    // The helper gets the table and a way to run Lua. Run belongs to the fixture, so it is wrapped
    // in a lambda that captures this. The rows hold references to local variables of this test, so
    // they must not be kept beyond it.
    RunDescribedCalls<CUnit>(rows, [this](const std::string& code) { return Run(code); });
}
