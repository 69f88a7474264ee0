// The unit controller's start-up order and its failures, the per-frame
// order of units and the script's Render, the unit manager's script methods
// and spatial questions, and the unit model (set-up, coroutines, frustum
// culling on the test device, the culling box, clone settings, the debug
// overlay), on a small pack with a ground and two people, one Lua state per
// test.
#include "DescribedMethods.h"
#include "UnitSceneFixture.h"

#include <functional>

namespace
{
// The suite adds no set-up of its own, so each test calls Start with its own script before it
// touches m_Controller. The steps that must hold before Init (writing files, presetting tuning
// values) therefore come first in a test.
class UnitControllerTest : public UnitSceneTest
{
};
} // namespace

// ---- UnitController ---------------------------------------------------------------------

TEST_F(UnitControllerTest, InitBringsUpClassesAndGlobalsBeforeTheScriptsAndTheSurfaceBeforeTheManager)
{
    // The utility script doubles as the probe: the controller runs it during start-up, and it
    // collects the globals that are still nil at that moment. An empty Missing therefore proves
    // that the classes and helper functions were registered before the first Lua file ran.
    Write("UnitUtil.lua",
          "local names = {'UnitManager', 'Unit', 'lua_Proxy', 'lua_Scene', 'lua_Object',\n"
          "  'lua_GeomObject', 'Material', 'Mesh', 'Object', 'GeomObject', 'Scene', 'TuningControl',\n"
          "  'Proxy', 'Manager', 'UnitScene', 'Ctrl', '_ToLog', '_DebugBreak', 'dofileFromStorage'}\n"
          "Missing = ''\n"
          "for _, name in ipairs(names) do if _G[name] == nil then Missing = Missing .. name .. ' ' end "
          "end\n");
    // The first argument of UnitScript becomes the body of UnitManager:Init and the second is run
    // at the script's top level. Asking for MainScene in both places tells the two moments apart.
    Start(UnitScript("SawScene = MainScene ~= nil\n"
                     "SurfaceHidden = not MainScene:GetGeomObject('Ground'):IsVisible()\n"
                     "Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Probe', 'Idle')",
                     "ScriptSawMainScene = MainScene ~= nil\n"));
    // This must stop the test on failure, because the checks below dereference the unit and the
    // surface that only a completed Init provides.
    ASSERT_TRUE(m_Controller->IsReady());
    EXPECT_EQ(Text("Missing"), "");
    EXPECT_FALSE(Flag("ScriptSawMainScene")); // the script body runs before lua_Proxy:Init
    EXPECT_TRUE(Flag("SawScene"));
    // The ground is already hidden while UnitManager:Init runs, which places the surface's set-up
    // before the manager's.
    EXPECT_TRUE(Flag("SurfaceHidden"));
    // The unit added in UnitManager:Init read the generated grid's cells (500 x 250).
    ASSERT_NE(Unit("Probe"), nullptr);
    // 375 equals (500 + 250) / 2, a value that depends on both cell sides, so a grid missing at
    // the time of AddUnit would show up here.
    EXPECT_FLOAT_EQ(Unit("Probe")->GetZChangeSpeed(), 375);
    EXPECT_TRUE(m_Controller->GetSurface().IsInitialised());
    EXPECT_EQ(m_Controller->GetSurfaceObject(), m_Scene->GetGeomObject("Ground"));
}

// Each case breaks one start-up step and compares three things: whether the controller became
// ready, what was logged, and whether an Update afterwards runs the script. Surface trouble is
// logged but leaves the controller ready, while a failing script or a missing Init function does
// not.
TEST_F(UnitControllerTest, InitStopsAtTheFirstFailingStepAndTheSurfaceNeverStopsIt)
{
    // One broken start-up: utility says whether UnitUtil.lua exists when the controller starts,
    // logged lists texts that must appear and absent lists texts that must not. The texts are
    // searched as substrings, so a case may give just the stable part of a message.
    struct Case
    {
        const char* what;
        std::string script;
        bool utility;
        bool ready;
        std::vector<std::string> logged;
        std::vector<std::string> absent;
    } cases[] = {
        {"no UnitUtil.lua",
         UnitScript(""),
         false,
         false,
         {"Error at UnitController::RunLuaFiles failed to open file 'UnitUtil.lua'\n"},
         {}},
        {"a syntax error",
         "UnitSurface = 'Ground'\nlocal x = = 1\n",
         true,
         false,
         {"[Test.lua] ", "local x = = 1"},
         {}},
        {"a raising UnitManager:Init",
         UnitScript("error('manager broke')"),
         true,
         false,
         {"Error in UnitManager:Init()\n[Test.lua] ", "manager broke"},
         {}},
        {"a yielding UnitManager:Init",
         UnitScript("Before = true\n coroutine.yield()\n After = true"),
         true,
         true,
         {},
         {"LUA: "}},
        {"UnitSurface unset",
         UnitScript("", "UnitSurface = nil\n"),
         true,
         true,
         {"Error while initializing units. \"UnitSurface\" was not set.\n\tSet value like UnitSurface = "
          "\"Plane01\";.\n"},
         {"Generating surface"}},
        {"UnitSurface unknown",
         UnitScript("", "UnitSurface = 'Nowhere'\n"),
         true,
         true,
         {"Error while initializing units. \"UnitSurface\" was not set.\n"},
         {"Generating surface"}},
        {"no lua_Proxy:Init", UnitScript("", "lua_Proxy.Init = nil\n"), true, false, {"LUA: "}, {}},
        {"no UnitManager:Init", UnitScript("", "UnitManager.Init = nil\n"), true, false, {"LUA: "}, {}},
    };
    for (const Case& c : cases)
    {
        // Removing the file affects this start alone, since a stub is written back right after
        // Start. Without that write the cases that follow would fail on the missing utility
        // instead of on their own fault.
        if (!c.utility)
            Remove("UnitUtil.lua");
        // The capture opens before Start so that it sees Init's messages, and a new one per case
        // keeps the lines of an earlier case from satisfying a later one.
        LogCapture log;
        Start(c.script);
        Write("UnitUtil.lua", "LoadedUtility = true\n");
        EXPECT_EQ(m_Controller->IsReady(), c.ready) << c.what;
        for (const std::string& line : c.logged)
            EXPECT_NE(log.Messages().find(line), std::string::npos) << c.what << ": " << line << "\n" << log.Messages();
        for (const std::string& line : c.absent)
            EXPECT_FALSE(log.Contains(line)) << c.what << ": " << line << "\n" << log.Messages();
        // Just the yielding script sets Before. Its Init runs up to the yield and is not resumed,
        // so After stays unset, yet the yield counts as success and the controller is ready.
        if (Flag("Before"))
        {
            EXPECT_FALSE(Flag("After")) << c.what;
        }
        // Update steps the script only once the controller is ready.
        lua_pushnumber(L, 0);
        // Zeroing the counter from outside gives the cases whose script failed a number to read as
        // well. One Update must then leave 1 when the controller is ready and 0 when it is not.
        lua_setglobal(L, "Frames");
        m_Controller->Update();
        EXPECT_EQ(Number("Frames"), c.ready ? 1 : 0) << c.what;
    }

    // A missing unit script stops Init as well.
    LogCapture log;
    // Init is called directly here to pass the name of a script that does not exist. UnitUtil.lua
    // is present again from the last pass of the loop, so the unit script is the file that fails
    // to open.
    m_Controller.reset(new UnitController);
    m_Controller->Init(m_Scene.get(), &m_Tuning, "Absent.lua", "Missing.bin");
    EXPECT_FALSE(m_Controller->IsReady());
    EXPECT_TRUE(log.Contains("failed to open file 'Absent.lua'")) << log.Messages();
}

// Both starts run in one test, and the second replaces the controller of the first, so each
// GetSurface call reads the surface of the latest Start.
TEST_F(UnitControllerTest, SurfaceIsLoadedOrGeneratedFromTheScriptsGlobals)
{
    // A surface file that fails to load: the grid is generated instead.
    LogCapture log;
    // The second argument names the surface file. LoadSurface asks for it to be loaded, and the
    // message about generating a surface under that same name shows the fallback took place.
    Start(UnitScript("", "LoadSurface = true\n"), "Broken.bin");
    ASSERT_TRUE(m_Controller->IsReady());
    EXPECT_TRUE(log.Contains("Generating surface Broken.bin at UnitController::InitRegularNet.\n")) << log.Messages();
    EXPECT_TRUE(m_Controller->GetSurface().IsInitialised());
    // 20 columns over the 10000 wide ground make the cells 500 wide.
    EXPECT_EQ(m_Controller->GetSurface().GetNet().GetCellCountX(), 20);

    // Counts from the cell size over the 10000 x 5000 ground when one count is 0.
    Start(UnitScript("", "WidthCells = 200\nHeightCells = 0\nCellSize = 50\n"));
    ASSERT_TRUE(m_Controller->IsReady());
    EXPECT_EQ(m_Controller->GetSurface().GetNet().GetCellCountX(), 200);
    // The height is the telling count: its given value is 0, so 100 must come from 5000 / 50. The
    // width of 200 is both the given count and 10000 / 50.
    EXPECT_EQ(m_Controller->GetSurface().GetNet().GetCellCountY(), 100);
}

// The script writes one letter per step into Trace, so the string records the order of calls over
// the frames: A and B for the two units' coroutines, R for Render.
TEST_F(UnitControllerTest, UnitsAreSteppedBeforeRenderAndAUnitAddedInRenderWaitsAFrame)
{
    // Render adds the second unit when Trace is exactly 'A', which holds in the first frame alone
    // and only if the unit was stepped before Render. With the opposite order the trace would
    // begin with 'R' and OrderB would not be added at all.
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'OrderA', 'TraceA')",
                     "Trace = ''\n"
                     "function Unit:TraceA() while true do Trace = Trace .. 'A'; coroutine.yield() end end\n"
                     "function Unit:TraceB() while true do Trace = Trace .. 'B'; coroutine.yield() end end\n"
                     "function lua_Proxy:Render()\n"
                     "  if Trace == 'A' then Manager:AddUnit('Unit_m01_Dummy01', 'Unit_m01', 'OrderB', 'TraceB') end\n"
                     "  Trace = Trace .. 'R'\n"
                     "end\n"));
    ASSERT_TRUE(m_Controller->IsReady());
    for (int frame = 0; frame < 3; ++frame)
        m_Controller->Update();
    // Frame 1 gives "A", then Render adds OrderB and writes "R"; frames 2 and 3 give "ABR" each.
    // Stepping the new unit in the frame that added it would put a B between the first R and the
    // second A.
    EXPECT_EQ(Text("Trace"), "ARABRABR");
}

TEST_F(UnitControllerTest, TuningChangesReachTheScript)
{
    *m_Tuning.GetValue("LuaVariables.Pace", 3) = 3;
    // The tuning value is set to 3 before Start because RegisterInCtrl is called from
    // UnitManager:Init, during start-up.
    Start(UnitScript("Proxy:RegisterInCtrl('Pace', 'Pace', false, '')"));
    ASSERT_TRUE(m_Controller->IsReady());
    *m_Tuning.GetValue("LuaVariables.Pace", 3) = 8;
    // The new value is stored first and announced second, so the handler finds 8 when it copies
    // the value into the Lua global Pace.
    m_Controller->OnTuningValueChanged("LuaVariables.Pace");
    EXPECT_EQ(Number("Pace"), 8);
    // ValueChanged takes the full tuning name with its "LuaVariables." prefix, while the script's
    // global goes by the short name.
    ASSERT_EQ(Run("Changed = Proxy:ValueChanged('LuaVariables.Pace')"), "");
    EXPECT_TRUE(Flag("Changed"));
}

// The script drops its own references to Manager and Proxy and forces garbage collection; units
// must still be stepped and tuning changes must still arrive afterwards. This guards the
// controller's need to keep both objects reachable by itself.
TEST_F(UnitControllerTest, TheManagerAndTheProxyOutliveTheScriptsGlobals)
{
    *m_Tuning.GetValue("LuaVariables.Kept", 3) = 3;
    Start(UnitScript("Proxy:RegisterInCtrl('Kept', 'Kept', false, '')\n"
                     "Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Keeper', 'Count')",
                     "Steps = 0\n"
                     "function Unit:Count() while true do Steps = Steps + 1; coroutine.yield() end end\n"));
    ASSERT_TRUE(m_Controller->IsReady());
    LogCapture log;
    // Two full collections are run because Lua calls the finalizers of dead userdata in one cycle
    // and frees their memory in a later one. After the second, nothing that had become unreachable
    // is left to appear alive by luck.
    ASSERT_EQ(Run("Manager, Proxy = nil, nil\n collectgarbage('collect')\n collectgarbage('collect')"), "");
    // Had the script objects been collected, the controller would go on
    // with freed native objects.
    ASSERT_FALSE(log.Contains("Unit manager deleted.")) << log.Messages();
    ASSERT_FALSE(log.Contains("Lua proxy deleted.")) << log.Messages();
    m_Controller->Update();
    m_Controller->Update();
    // Steps is exactly 2 after two Updates, which also shows that creating the unit did not run
    // its coroutine.
    EXPECT_EQ(Number("Steps"), 2);
    *m_Tuning.GetValue("LuaVariables.Kept", 3) = 8;
    m_Controller->OnTuningValueChanged("LuaVariables.Kept");
    EXPECT_EQ(Number("Kept"), 8);
    // Closing the state still spares the proxy its destructor.
    m_Controller.reset();
    // The manager's deletion is logged only now, when the controller goes, and the capture from
    // before the collection is still the one listening.
    EXPECT_TRUE(log.Contains("Unit manager deleted.")) << log.Messages();
    EXPECT_FALSE(log.Contains("Lua proxy deleted.")) << log.Messages();
}

// ---- UnitManager --------------------------------------------------------------------------
// The AddUnit counter lives for the whole program: every test asks for unit
// names of its own.

TEST_F(UnitControllerTest, AddUnitMakesRepeatedNamesUniqueAndReportsBadArguments)
{
    Start(UnitScript(""));
    ASSERT_TRUE(m_Controller->IsReady());
    // The object count is taken before any unit is added, so the difference at the end counts
    // precisely what AddUnit cloned.
    const size_t objectsBefore = m_Scene->GetObjects().size();
    LogCapture log;
    // A name that is new binds the unit to the scene's own objects; a repeated name makes AddUnit
    // clone the hierarchy and name the unit after the mesh with a number. Here 'Twice' repeated
    // gives _Unit_f01_01 and 'Mixed' repeated with the other mesh gives _Unit_m01_01. Both end in
    // 01, so the number is not one running count over all repeats.
    ASSERT_EQ(Run("First = Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Twice', 'Idle')\n"
                  "Second = Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Twice', 'Idle')\n"
                  "Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Mixed', 'Idle')\n"
                  "Other = Manager:AddUnit('Unit_m01_Dummy01', 'Unit_m01', 'Mixed', 'Idle')\n"
                  "SameFirst = rawequal(First, Twice)\n"
                  "SameSecond = rawequal(Second, _Unit_f01_01)\n"
                  "SameOther = rawequal(Other, _Unit_m01_01)\n"
                  "Results = select('#', Manager:AddUnit('Unit_f01', 'Shortened', 'Idle'))\n"
                  "BadDummy = Manager:AddUnit('Nowhere', 'Unit_f01', 'Lost1', 'Idle') == nil\n"
                  "BadMesh = Manager:AddUnit('Unit_f01_Dummy01', 'Nothing', 'Lost2', 'Idle') == nil"),
              "");
    // rawequal compares the objects themselves and bypasses any __eq metamethod, so the returned
    // value and the global must be the same Lua object.
    EXPECT_TRUE(Flag("SameFirst"));
    EXPECT_TRUE(Flag("SameSecond"));
    EXPECT_TRUE(Flag("SameOther"));
    ASSERT_NE(Unit("_Unit_f01_01"), nullptr);
    EXPECT_EQ(Unit("_Unit_f01_01")->GetRootObject(), Find("Unit_f01_Dummy01_01"));
    // The unit's mesh is the clone inside the cloned hierarchy, not the source mesh that the call
    // named.
    EXPECT_EQ(Unit("_Unit_f01_01")->GetMesh(), m_Scene->GetGeomObject("Unit_f01_01"));
    EXPECT_EQ(Find("Unit_f01_01")->GetParent(), Find("Unit_f01_Dummy01_01"));
    EXPECT_EQ(Find("Unit_f01_01_01"), nullptr); // the mesh came with the dummy's hierarchy
    ASSERT_NE(Unit("_Unit_m01_01"), nullptr);
    EXPECT_EQ(Unit("_Unit_m01_01")->GetRootObject(), Find("Unit_m01_Dummy01_01"));
    // Dummy, bone, mesh, hat and the lamp's child for f01; dummy and mesh for m01.
    EXPECT_EQ(m_Scene->GetObjects().size(), objectsBefore + 7);
    EXPECT_EQ(Find("Unit_f01_Lamp_01"), nullptr);
    // The lamp itself is not cloned but its child is, and the child's copy hangs directly on the
    // cloned dummy instead of on a lamp.
    EXPECT_EQ(Find("Unit_f01_Glow_01")->GetParent(), Find("Unit_f01_Dummy01_01"));

    // select('#') counts the returned values, which separates returning nothing at all from
    // returning nil. Comparing the call with nil, as done for the bad names, could not tell these
    // apart.
    EXPECT_EQ(Number("Results"), 0);
    EXPECT_TRUE(log.Contains("Units Error: bad parameters at function UnitManager::AddUnit\n"));
    EXPECT_TRUE(Flag("BadDummy"));
    EXPECT_TRUE(log.Contains("Error while adding unit. Unit dummy name \"Nowhere\" is incorrect\n"));
    EXPECT_TRUE(Flag("BadMesh"));
    EXPECT_TRUE(log.Contains("Error while adding unit. Unit mesh name \"Nothing\" is incorrect\n"));
    // The four are Twice, _Unit_f01_01, Mixed and _Unit_m01_01; the three failing calls must not
    // leave a unit in the list.
    EXPECT_EQ(Manager()->GetUnits().size(), 4u);
}

TEST_F(UnitControllerTest, CloneTakesANumberPostfixAndRefusesEmptyNamesAndDuplicates)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Cl', 'Idle')"));
    ASSERT_TRUE(m_Controller->IsReady());
    // The source gets values other than its defaults before cloning, otherwise a clone that copied
    // nothing would pass the same checks.
    Unit("Cl")->SetZChangeSpeed(7);
    Unit("Cl")->SetBoundingBoxScale(1.5f);
    Unit("Cl")->SetDebugOutput(true);
    LogCapture log;
    // The postfix may be a number: 12 is turned into text and appended as it stands, giving
    // "Cl12". Unlike AddUnit, a second request for the same name is refused and returns false
    // instead of being renamed.
    ASSERT_EQ(Run("Made = Manager:Clone('Cl', 12, 'Idle')\n Again = Manager:Clone('Cl', 12, 'Idle')"), "");
    EXPECT_TRUE(Flag("Made"));
    EXPECT_FALSE(Flag("Again"));
    EXPECT_TRUE(log.Contains("Error at function UnitManager::Clone bad clone name postfix (unit with name Cl12 already "
                             "exist).\n"));
    CUnit* clone = Unit("Cl12");
    ASSERT_NE(clone, nullptr);
    // The postfix goes to the cloned scene objects too, with no separator, so Unit_f01_Dummy01
    // becomes Unit_f01_Dummy0112.
    EXPECT_EQ(clone->GetRootObject(), Find("Unit_f01_Dummy0112"));
    EXPECT_EQ(clone->GetMesh(), m_Scene->GetGeomObject("Unit_f0112"));
    // The clone's skin binds to the cloned bone.
    ASSERT_EQ(clone->GetMesh()->GetMesh(0)->GetBoneCount(), 1u);
    EXPECT_EQ(clone->GetMesh()->GetMesh(0)->GetBone(0).name, "Unit_f01_Bip0112");
    EXPECT_NE(Find("Unit_f01_Bip0112"), nullptr);
    // The source keeps its own bone: rebinding the clone's skin must not write through to the mesh
    // it was copied from.
    EXPECT_EQ(m_Scene->GetGeomObject("Unit_f01")->GetMesh(0)->GetBone(0).name, "Unit_f01_Bip01");
    // Copied settings, and those a clone keeps at their defaults.
    EXPECT_FLOAT_EQ(clone->GetZChangeSpeed(), 7);
    EXPECT_FLOAT_EQ(clone->GetBoundingBoxScale(), 1.5f);
    EXPECT_TRUE(clone->GetDebugOutput());
    EXPECT_EQ(clone->GetAccelerationType(), CUnit::AccelerationAutomatic);
    EXPECT_FLOAT_EQ(clone->GetDestinationSpeed(), 10);
    EXPECT_TRUE(clone->GetSmoothRotation());
    EXPECT_FLOAT_EQ(clone->GetFieldOfView(), D3DX_PI / 2);
    // A clone takes the next priority number instead of inheriting that of its source.
    EXPECT_EQ(clone->GetPriority(), Unit("Cl")->GetPriority() + 1);

    // The count is taken after the good clone and compared after the refusals, so a call that
    // cloned objects before noticing its bad argument would be caught.
    const size_t objects = m_Scene->GetObjects().size();
    // The earlier duplicate message is dropped so that the searches below see the refusals alone.
    log.Reset();
    // Four refusals, one per cause: an empty postfix, an empty AI function name, an unknown source
    // and a table where a string belongs. Each returns false instead of raising, so Run reports no
    // error.
    ASSERT_EQ(Run("NoPostfix = Manager:Clone('Cl', '', 'Idle')\n NoAI = Manager:Clone('Cl', 'x', '')\n"
                  "NoUnit = Manager:Clone('Nobody', 'x', 'Idle')\n Bad = Manager:Clone({}, 'x', 'Idle')"),
              "");
    EXPECT_FALSE(Flag("NoPostfix"));
    EXPECT_FALSE(Flag("NoAI"));
    EXPECT_FALSE(Flag("NoUnit"));
    EXPECT_FALSE(Flag("Bad"));
    EXPECT_TRUE(log.Contains("Error at function UnitManager::Clone bad clone name postfix (postfix is empty "
                             "string).\n"));
    EXPECT_TRUE(log.Contains(
        "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n"));
    EXPECT_TRUE(log.Contains("Error at function UnitManager::Clone no unit with name Nobody.\n"));
    EXPECT_TRUE(log.Contains("Error at function UnitManager::Clone() bad parameter 1 string expected.\n"));
    EXPECT_EQ(m_Scene->GetObjects().size(), objects);
    // The refused calls leave early, and even then the Lua stack must hold what the caller
    // expects.
    EXPECT_FALSE(log.Contains("Stack size error")) << log.Messages();
}

TEST_F(UnitControllerTest, GetUnitReadsTheGlobalAndSettingsNeedTheirKindOfArgument)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Gu', 'Idle')"));
    ASSERT_TRUE(m_Controller->IsReady());
    LogCapture log;
    // Overwriting the global Gu shows that GetUnit hands back whatever the global holds, here a
    // string. The settings are called with a wrong type each: 1 and 0 are no booleans, although
    // Lua treats both as true.
    ASSERT_EQ(Run("Gu = 'replaced'\n Got = Manager:GetUnit('Gu')\n Unknown = Manager:GetUnit('Nobody') == nil\n"
                  "Manager:SetUsageFrustumCulling(1)\n Manager:OutputDebugInfo(nil)\n"
                  "Manager:SetBoundingBoxScale('x')\n Manager:SetCloneUnitMeshes(0)"),
              "");
    EXPECT_EQ(Text("Got"), "replaced");
    EXPECT_TRUE(Flag("Unknown"));
    EXPECT_TRUE(log.Contains("Error at function UnitManager::GetUnit no unit with name Nobody.\n"));
    // The texts are compared to the letter, and they differ among themselves in parentheses, comma
    // and a trailing blank, so each must be kept as its own method logs it.
    EXPECT_TRUE(
        log.Contains("Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n"));
    EXPECT_TRUE(log.Contains("Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n"));
    EXPECT_TRUE(
        log.Contains("Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n"));
    EXPECT_TRUE(
        log.Contains("Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n"));
    // Unit still finds the native unit although the global of that name is now a string. A
    // rejected argument leaves the setting as it was: culling and debug output off, mesh cloning
    // on.
    EXPECT_FALSE(Unit("Gu")->GetFrustumCulling());
    EXPECT_FALSE(Manager()->GetDebugOutput());
    EXPECT_TRUE(Manager()->GetCloneUnitMeshes());

    // A shared-mesh clone once SetCloneUnitMeshes(false) is in force.
    ASSERT_EQ(Run("Manager:SetCloneUnitMeshes(false)\n Manager:Clone('Gu', '_s', 'Idle')"), "");
    ASSERT_NE(Unit("Gu_s"), nullptr);
    // The addresses are compared, not the contents: a shared mesh means both units read the same
    // vertex data object, while a copied one would have equal data elsewhere.
    EXPECT_EQ(&Unit("Gu_s")->GetMesh()->GetMesh(0)->GetVertexData(),
              &Unit("Gu")->GetMesh()->GetMesh(0)->GetVertexData());
    EXPECT_FALSE(log.Contains("Stack size error")) << log.Messages();
}

TEST_F(UnitControllerTest, DeleteUnitReadsTheFirstNameAndKeepsTheOrderOfTheOthers)
{
    // Each unit writes its own Tag when stepped, so Trace shows which units are alive and in which
    // order the manager walks them.
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Del1', 'Tr')\n"
                     "Manager:Clone('Del1', '_2', 'Tr')\n Manager:Clone('Del1', '_3', 'Tr')",
                     "Trace = ''\n"
                     "function Unit:Tr() while true do Trace = Trace .. self.Tag; coroutine.yield() end end\n"));
    ASSERT_TRUE(m_Controller->IsReady());
    // The tags are set before the first Update, since joining a nil Tag to a string would raise an
    // error in the coroutine.
    ASSERT_EQ(Run("Del1.Tag, Del1_2.Tag, Del1_3.Tag = '1', '2', '3'"), "");
    m_Controller->Update();
    EXPECT_EQ(Text("Trace"), "123");

    // The pointer is saved for its address alone and must not be dereferenced once the unit is
    // deleted.
    CUnit* deleted = Unit("Del1_2");
    LogCapture log;
    // DeleteUnit acts on its first name, so Del1_3 survives the call that mentions it second. The
    // new clone gets its tag in the same chunk, before any frame can step it.
    ASSERT_EQ(Run("Manager:DeleteUnit('Del1_2', 'Del1_3')\n Manager:DeleteUnit('Nobody')\n"
                  "Manager:Clone('Del1', '_4', 'Tr')\n Del1_4.Tag = '4'\n Trace = ''"),
              "");
    EXPECT_TRUE(log.Contains("Error while deleting unit. No unit with name. \"Nobody\"\n"));
    EXPECT_EQ(Unit("Del1_2"), nullptr);
    EXPECT_NE(Unit("Del1_3"), nullptr);
    EXPECT_FALSE(m_Scene->GetGeomObject("Unit_f01_2")->IsVisible()); // a deleted unit is hidden
    m_Controller->Update();
    // The survivors keep their order and the new clone joins at the end: 1, 3, 4. Filling the gap
    // with the last unit would be visible here as a changed order.
    EXPECT_EQ(Text("Trace"), "134");

    // The deleted unit's script object no longer holds it.
    ASSERT_EQ(Run("Shown = tostring(Del1_2)"), "");
    // 32 characters hold "0x", sixteen hexadecimal digits and the terminator of a 64-bit address.
    // The text of the emptied script object must not contain the old address.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(deleted));
    EXPECT_EQ(Text("Shown").find(address), std::string::npos) << Text("Shown");
    ASSERT_EQ(Run("Del1_2 = nil\n collectgarbage('collect')"), "");
    // Collecting the script object of a deleted unit must not remove anything more; Del1, Del1_3
    // and Del1_4 remain.
    EXPECT_EQ(Manager()->GetUnits().size(), 3u);
}

TEST_F(UnitControllerTest, AUnitsOwnScriptMayDeleteIt)
{
    // Leave yields once, so the first Update only starts it and the second resumes it into the
    // deletion. Setting Left after the DeleteUnit call proves that the coroutine goes on running
    // although its unit was deleted from within.
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Self1', 'Leave')\n"
                     "Manager:AddUnit('Unit_m01_Dummy01', 'Unit_m01', 'Self2', 'Idle')",
                     "function Unit:Leave() coroutine.yield()\n Manager:DeleteUnit('Self1')\n Left = true\n"
                     "coroutine.yield() end\n"));
    ASSERT_TRUE(m_Controller->IsReady());
    LogCapture log;
    m_Controller->Update();
    m_Controller->Update(); // the unit deletes itself in its own step
    EXPECT_TRUE(Flag("Left"));
    EXPECT_EQ(Unit("Self1"), nullptr);
    ASSERT_EQ(Manager()->GetUnits().size(), 1u);
    // One more frame runs after the deletion because a stale entry for the unit or its coroutine
    // would be met on the next walk through the list.
    m_Controller->Update();
    EXPECT_FALSE(log.Contains("Error while updating units")) << log.Messages();
}

TEST_F(UnitControllerTest, SpatialQuestionsUseTheRadiiAndTheListOrder)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Sp1', 'Idle')"));
    ASSERT_TRUE(m_Controller->IsReady());
    CUnit* first = Unit("Sp1");
    // A unit is not its own neighbour, so a lone unit gets null and callers must be ready for
    // that.
    EXPECT_EQ(Manager()->GetNearestUnit(first), nullptr);
    ASSERT_EQ(Run("Manager:Clone('Sp1', '_b', 'Idle')\n Manager:Clone('Sp1', '_c', 'Idle')"), "");
    CUnit* second = Unit("Sp1_b");
    CUnit* third = Unit("Sp1_c");
    ASSERT_NE(third, nullptr);
    // All the distances below build on this radius: two people touch at 20 + 20 = 40.
    ASSERT_FLOAT_EQ(first->GetRadius(), 20);

    first->SetPosition(D3DXVECTOR3(0, 0, 0));
    second->SetPosition(D3DXVECTOR3(40, 0, 0)); // exactly touching
    third->SetPosition(D3DXVECTOR3(-40, 0, 0)); // as near, made later
    // Both neighbours are exactly 40 away, and touching does not count as overlap: the distance
    // must be less than the sum of the radii.
    EXPECT_FALSE(Manager()->OverlapsAnyUnit(first));
    // The two are equally near, and the one that comes earlier in the manager's list wins.
    EXPECT_EQ(Manager()->GetNearestUnit(first), second);
    // The point lies 0.1 from the second unit in the plane but 500 above it, and still counts as
    // occupied, so height plays no part.
    EXPECT_TRUE(Manager()->IsPositionOccupied(D3DXVECTOR3(39.9f, 0, 500), first));
    // This point is 40 from the first unit and about 56.6 from each of the others, so none is
    // closer than 40.
    EXPECT_FALSE(Manager()->IsPositionOccupied(D3DXVECTOR3(0, 40, 0), first));
    second->SetPosition(D3DXVECTOR3(39.9f, 0, 0));
    // Moving the second unit in by 0.1 brings the distance to 39.9, just below the sum of the
    // radii.
    EXPECT_TRUE(Manager()->OverlapsAnyUnit(first));

    // lua_Object:GetDistanceToUnit reads the unit's position.
    first->SetPosition(D3DXVECTOR3(3, 4, 0));
    // No frame runs between SetPosition and the question, so the new position must be read at
    // once. From (3, 4) to the origin is 5, as the sides 3, 4, 5 form a right triangle.
    ASSERT_EQ(Run("Distance = MainScene:GetObject('Ground'):GetDistanceToUnit(Sp1)"), "");
    EXPECT_FLOAT_EQ(static_cast<float>(Number("Distance")), 5);
}

// Every method of the manager's table described by its native call, called
// with arguments that all differ; settings handed on reach every unit.
TEST_F(UnitControllerTest, EveryDescribedManagerMethodReachesItsNativeWithItsArgumentsInPlace)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Dm1', 'Idle')\n"
                     "Manager:Clone('Dm1', '_b', 'Idle')"));
    ASSERT_TRUE(m_Controller->IsReady());
    UnitManager& manager = *Manager();
    // Two units are needed so that a setting which reached just the first one would fail.
    ASSERT_EQ(manager.GetUnits().size(), 2u);
    RegularNet& net = m_Controller->GetSurface().GetNet();
    // Applies a check to each unit in the list, with the unit's name in the trace so that a
    // failure tells which one missed the setting.
    auto everyUnit = [&manager](const std::function<void(CUnit&)>& expect)
    {
        for (CUnit* unit : manager.GetUnits())
        {
            SCOPED_TRACE(unit->GetName());
            expect(*unit);
        }
    };
    const std::vector<D3DXVECTOR3> points = {D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(7, 8, 9)};
    // A row holds the method's name, the script call, an optional preparation and the check. The
    // rows share one manager, so state left by one is seen by the next. The booleans passed are
    // the opposite of the defaults, so a call that does nothing cannot pass.
    const std::vector<DescribedCall> rows = {
        {"SetUsageFrustumCulling", "Manager:SetUsageFrustumCulling(true)", nullptr,
         [&]() { everyUnit([](CUnit& unit) { EXPECT_TRUE(unit.GetFrustumCulling()); }); }},
        {"SetBoundingBoxScale", "Manager:SetBoundingBoxScale(1.5)", nullptr,
         [&]() { everyUnit([](CUnit& unit) { EXPECT_FLOAT_EQ(unit.GetBoundingBoxScale(), 1.5f); }); }},
        {"OutputDebugInfo", "Manager:OutputDebugInfo(true)", nullptr,
         [&]()
         {
             EXPECT_TRUE(manager.GetDebugOutput());
             everyUnit([](CUnit& unit) { EXPECT_TRUE(unit.GetDebugOutput()); });
             // Debug output is switched off again so that it does not stay on for the rows that
             // follow.
             manager.SetDebugOutputOfUnits(false);
         }},
        {"AddCustomPathPoint", "Manager:AddCustomPathPoint(10, 20, 30)",
         [&]() { manager.GetPendingPathPoints().clear(); },
         [&]() { EXPECT_EQ(manager.GetPendingPathPoints(), std::vector<D3DXVECTOR3>{D3DXVECTOR3(10, 20, 30)}); }},
        // The node at (-2000, 1000) lies at height 300; of its neighbours only
        // those 250 away in y are within 400.
        {"AddNodesToCollectionByPosition", "Manager:AddNodesToCollectionByPosition('Ring', -2000, 1000, 300, 400)",
         nullptr,
         [&]()
         {
             // The collection is created by the call itself under the name given first. The
             // assertion leaves just this lambda, which is enough to keep a null pointer from
             // being used below.
             NodeCollection* ring = net.FindCollection("Ring");
             ASSERT_NE(ring, nullptr);
             std::vector<D3DXVECTOR3> found;
             for (const RegularNet::TNode* node : ring->GetNodes())
                 found.push_back(D3DXVECTOR3(node->x, node->y, node->z));
             // The radius of 400 takes in the nodes 250 away in y but not those 500 away in x or
             // two rows off in y. The comparison goes by index, so the nodes must also come in
             // rising y.
             const std::vector<D3DXVECTOR3> expected = {D3DXVECTOR3(-2000, 750, 300), D3DXVECTOR3(-2000, 1000, 300),
                                                        D3DXVECTOR3(-2000, 1250, 300)};
             ASSERT_EQ(found.size(), expected.size());
             for (size_t i = 0; i < found.size(); ++i)
             {
                 EXPECT_FLOAT_EQ(found[i].x, expected[i].x) << i;
                 EXPECT_FLOAT_EQ(found[i].y, expected[i].y) << i;
                 // The height gets a tolerance of half a unit, whereas x and y must match to float
                 // precision.
                 EXPECT_NEAR(found[i].z, expected[i].z, 0.5f) << i;
             }
         }},
        {"AddNodesToCollectionByBoundingBox", "Manager:AddNodesToCollectionByBoundingBox('Box', 'Unit_m01')", nullptr,
         [&]()
         {
             EXPECT_NE(net.FindCollection("Box"), nullptr);
             // A collection named after the mesh would mean that the two string arguments had been
             // swapped on their way.
             EXPECT_EQ(net.FindCollection("Unit_m01"), nullptr);
         }},
        {"ReversePathPoints", "Manager:ReversePathPoints()", [&]() { manager.GetPendingPathPoints() = points; },
         [&]()
         {
             // The expected list is built from the reversed iterators of the same points, so all
             // three must have changed places around the middle one.
             EXPECT_EQ(manager.GetPendingPathPoints(), std::vector<D3DXVECTOR3>(points.rbegin(), points.rend()));
         }},
        {"SetCloneUnitMeshes", "Manager:SetCloneUnitMeshes(false)", nullptr,
         [&]() { EXPECT_FALSE(manager.GetCloneUnitMeshes()); }},
    };
    RunDescribedCalls<UnitManager>(rows, [this](const std::string& code) { return Run(code); });
}

// ---- CUnit ----------------------------------------------------------------------------------

TEST_F(UnitControllerTest, AFreshUnitStandsOnItsRootAndTakesTheNextPriority)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Fresh1', 'Idle')\n"
                     "Manager:AddUnit('Unit_m01_Dummy01', 'Unit_m01', 'Fresh2', 'Idle')"));
    ASSERT_TRUE(m_Controller->IsReady());
    // The second unit is examined so that its priority can be compared with that of the unit made
    // just before it.
    CUnit* unit = Unit("Fresh2");
    ASSERT_NE(unit, nullptr);
    // The unit was given no position by the script, so this one comes from its root object in the
    // scene.
    EXPECT_EQ(unit->GetPosition(), D3DXVECTOR3(-100, 0, 0));
    // The initial direction is flat and of length 1; an unnormalised vector taken from the root's
    // matrix would fail the next check.
    EXPECT_EQ(unit->GetDirection().z, 0);
    EXPECT_NEAR(D3DXVec3Length(&unit->GetDirection()), 1, 1e-6);
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 10);
    EXPECT_FLOAT_EQ(unit->GetRadius(), 20);
    EXPECT_EQ(unit->GetPriority(), Unit("Fresh1")->GetPriority() + 1);
    // FLT_MAX marks a yaw that has not been set yet, and kNoPoint does the same for the target.
    // Code that reads either must test for the marker before calculating with it.
    EXPECT_EQ(unit->GetYaw(), FLT_MAX);
    EXPECT_EQ(unit->GetTarget(), CUnit::kNoPoint);
    ASSERT_EQ(unit->GetCoroutines().size(), 1u);
    EXPECT_EQ(unit->GetCoroutines().front().name, "Fresh2_coroutine");
}

// A finished coroutine stays in the unit's list, so it is resumed and reported again in the frames
// after the one in which it ended. The others go on undisturbed.
TEST_F(UnitControllerTest, CoroutinesAreResumedInOrderAndAFinishedOneIsReportedEveryFrame)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Co', 'Once')",
                     "Trace = ''\n"
                     "function Unit:Once() Trace = Trace .. 'M' end\n"
                     "function Unit:Extra() while true do Trace = Trace .. 'E'; coroutine.yield() end end\n"
                     "function Unit:More() while true do Trace = Trace .. 'X'; coroutine.yield() end end\n"));
    ASSERT_TRUE(m_Controller->IsReady());
    CUnit* unit = Unit("Co");
    // These coroutines are added from native code and join the one made for the unit's AI
    // function, each with its own place in the order.
    unit->AddCoroutine(L, "Extra");
    unit->AddCoroutine(L, "More");
    std::vector<std::string> names;
    for (const CUnit::Coroutine& coroutine : unit->GetCoroutines())
        names.push_back(coroutine.name);
    // The first coroutine has no number and counting starts at 2 with the next. The names are also
    // Lua globals that hold the coroutines, so two units must not share a name.
    EXPECT_EQ(names, (std::vector<std::string>{"Co_coroutine", "Co_coroutine2", "Co_coroutine3"}));
    EXPECT_FALSE(IsNil("Co_coroutine3"));

    LogCapture log;
    m_Controller->Update();
    // In the first frame all three run in the order they were added. Once ends normally here,
    // which is not an error yet.
    EXPECT_EQ(Text("Trace"), "MEX");
    EXPECT_FALSE(log.Contains("Error while updating units")) << log.Messages();
    for (int frame = 0; frame < 2; ++frame)
        m_Controller->Update();
    // The two later frames add "EX" each, so the dead first coroutine does not keep those behind
    // it from running.
    EXPECT_EQ(Text("Trace"), "MEXEXEX");
    // Two frames resumed the dead coroutine, so there are exactly two reports, each with Lua's own
    // message.
    EXPECT_EQ(log.Count("Error while updating units (coroutine Co_coroutine)."), 2u) << log.Messages();
    EXPECT_EQ(log.Count("LUA: cannot resume dead coroutine"), 2u) << log.Messages();

    // An AI function the class lacks: reported at creation and on every frame.
    log.Reset();
    // The missing function does not stop the coroutine from being added: it takes the fourth place
    // and the name Co_coroutine4, and then fails when it is stepped.
    unit->AddCoroutine(L, "Absent");
    EXPECT_NE(log.Messages().find("Error in CUnit::AddCoroutine (unit: Co, coroutine: Absent).\nLUA: "),
              std::string::npos)
        << log.Messages();
    m_Controller->Update();
    EXPECT_TRUE(log.Contains("Error while updating units (coroutine Co_coroutine4).\n")) << log.Messages();
    // After failed creation and failed resumes the stack must be empty, otherwise the error
    // messages would pile up on it frame by frame.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(UnitControllerTest, FrustumCullingHidesAUnitBehindTheCameraAndStopsItsSkinning)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Cull', 'Idle')\n"
                     "Manager:SetUsageFrustumCulling(true)"));
    ASSERT_TRUE(m_Controller->IsReady());
    CUnit* unit = Unit("Cull");
    ASSERT_TRUE(unit->GetFrustumCulling());
    // An animation is added so that the unit has a skinning modifier whose enabled state can be
    // observed.
    unit->GetAnimations().AddSkeletalAnimation("Walk", m_Scene.get(), "Unit_f01_Bip01", "Unit_f01", 0, 10);
    ASSERT_EQ(unit->GetAnimations().GetSkeletalEntries().size(), 1u);
    SkeletalAnimationModifierSSE& skinning = *unit->GetAnimations().GetSkeletalEntries()[0]->modifier;
    // The camera has to be applied before the first Update, since culling is measured against the
    // view it sets.
    m_Scene->GetCamera("Cam")->Apply();
    GeomObject* mesh = m_Scene->GetGeomObject("Unit_f01");
    GeomObject* hat = m_Scene->GetGeomObject("Unit_hat01");
    Object* root = Find("Unit_f01_Dummy01");

    struct Case
    {
        const char* what;
        float z; // of the root; the camera stands at 1000 looking down
        bool visible;
    } cases[] = {{"below the camera", 0, true}, {"behind it", 2000, false}, {"below again", 0, true}};
    // The third case brings the unit back to where it started, to show that hiding is undone as
    // soon as the unit is in view again.
    for (const Case& c : cases)
    {
        D3DXMATRIX place;
        D3DXMatrixTranslation(&place, 100, 0, c.z);
        root->SetLocalMatrix(place);
        // The scene is updated before the controller, so that the root's new matrix has reached
        // the world positions by the time the unit is tested against the frustum.
        m_Scene->GetRoot()->Update();
        m_Controller->Update();
        EXPECT_EQ(unit->GetInFrustum(), c.visible) << c.what;
        EXPECT_EQ(mesh->IsVisible(), c.visible) << c.what;
        // The hat is an object of its own, so hiding must reach all meshes of the person and not
        // just the one the unit was made with.
        EXPECT_EQ(hat->IsVisible(), c.visible) << c.what;
        EXPECT_EQ(skinning.IsEnabled(), c.visible) << c.what;
    }

    D3DXMATRIX behind;
    D3DXMatrixTranslation(&behind, 100, 0, 2000);
    root->SetLocalMatrix(behind);
    m_Scene->GetRoot()->Update();
    m_Controller->Update();
    ASSERT_FALSE(mesh->IsVisible());
    // Switching culling off while the unit is hidden must show it and enable its skinning at once:
    // no Update follows, and with culling off no later frame would be expected to do it.
    unit->SetFrustumCulling(false);
    EXPECT_TRUE(mesh->IsVisible());
    EXPECT_TRUE(hat->IsVisible());
    EXPECT_TRUE(skinning.IsEnabled());
}

TEST_F(UnitControllerTest, BoundingBoxScaleGrowsTheCullingBoxAtBothEnds)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Box', 'Idle')\n"
                     "Manager:SetBoundingBoxScale(1.2)"));
    ASSERT_TRUE(m_Controller->IsReady());
    // The eight corners are the lower four going round, then the upper four in the same order. The
    // box grows about its centre: z spans 80, and 8 more at each end gives -8 to 88, whereas
    // multiplying the coordinates by 1.2 would give 0 to 96.
    const D3DXVECTOR3* box = Unit("Box")->GetCullingBox();
    // The person spans x -20..20, y -10..10, z 0..80: 10 % more at each end.
    const D3DXVECTOR3 expected[8] = {{-24, -12, -8}, {24, -12, -8}, {24, 12, -8}, {-24, 12, -8},
                                     {-24, -12, 88}, {24, -12, 88}, {24, 12, 88}, {-24, 12, 88}};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR(box[i].x, expected[i].x, 1e-4f) << i;
        EXPECT_NEAR(box[i].y, expected[i].y, 1e-4f) << i;
        EXPECT_NEAR(box[i].z, expected[i].z, 1e-4f) << i;
    }
}

TEST_F(UnitControllerTest, DebugInfoQueuesTheTextColumnAndTheLines)
{
    Start(UnitScript("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', 'Dbg', 'Idle')\n"
                     "Manager:OutputDebugInfo(true)"));
    ASSERT_TRUE(m_Controller->IsReady());
    CUnit* unit = Unit("Dbg");
    ASSERT_TRUE(unit->GetDebugOutput());
    // The unit's variables are shown as "name: value" lines, so this one must appear as "Mood:
    // calm".
    unit->GetVariables()["Mood"] = "calm";
    m_Scene->GetCamera("Cam")->Apply();
    CDebugInfo* overlay = CDebugInfo::Instance();

    struct Case
    {
        const char* what;
        float z;
        bool texts;
    } cases[] = {{"in view", 0, true}, {"behind the camera", 2000, false}};
    for (const Case& c : cases)
    {
        unit->SetPosition(D3DXVECTOR3(100, 0, c.z));
        // The string is pushed anew for each case and cleared at its end, because DrawDebugInfo
        // itself leaves the list alone.
        unit->GetDebugStrings().push_back("once");
        // The overlay is shared by the whole program, so what was queued before is dropped and the
        // counts below start from zero.
        overlay->BeginFrame();
        unit->DrawDebugInfo();
        // Name, angle, speed, state, position, the debug string and the variable.
        char angle[64], speed[64];
        // The yaw is still the FLT_MAX marker, so the angle is worked out from it here too; the
        // product overflows a float and prints as infinity where floats are not widened.
        std::snprintf(angle, sizeof angle, "Angle: %f", FLT_MAX * 180.0f / D3DX_PI);
        std::snprintf(speed, sizeof speed, "Speed: %f", 10.0f);
        // The texts are joined without separators because just the total number of characters is
        // compared. The expected length therefore changes with any added word, but the order of
        // the lines is not checked.
        const std::string texts = std::string("Dbg") + angle + speed + "State: Moving" + "Position: 100.0, 0.0, " +
                                  (c.z ? "2000.0" : "0.0") + "once" + "Mood: calm";
        // Behind the camera no text at all is queued, while the lines below are queued in both
        // cases.
        EXPECT_EQ(overlay->GetQueuedText().GetTotalCharacters(), c.texts ? texts.size() : 0u) << c.what;
        // Three heading lines, the target's diamond and the twelve box edges
        // (the empty path draws nothing): at least 15 lines, all queued.
        EXPECT_GE(overlay->GetLines().m_Vertices.size(), 2u * 15u) << c.what;
        // Without this the second case would start with two copies of the string.
        unit->GetDebugStrings().clear();
    }
    // The per-frame step clears the debug strings after drawing them.
    unit->GetDebugStrings().push_back("gone");
    m_Controller->Update();
    EXPECT_TRUE(unit->GetDebugStrings().empty());
    // The Update above may have queued more output, so the shared overlay is emptied before other
    // tests use it.
    overlay->BeginFrame();
}

// ---- Custom paths and node collections ------------------------------------------------------

TEST_F(UnitControllerTest, CustomPathsAreBuiltRebuiltAndReported)
{
    Start(UnitScript(""));
    ASSERT_TRUE(m_Controller->IsReady());
    // A reference to the manager's own map, so the builds made by the script calls below show up
    // in it without asking again.
    std::map<std::string, CPath*>& paths = Manager()->GetCustomPaths();
    // The cases run in order on one manager and build on each other. pendingAfter is the number of
    // points still waiting: a bad path kind keeps its two points, and the corrected call that
    // follows uses them up.
    struct Case
    {
        const char* what;
        const char* script;
        std::vector<std::string> logged;
        size_t pendingAfter;
    } cases[] = {
        {"one point",
         "Manager:AddCustomPathPoint(0, 0, 0)\n Manager:BuildCustomPath('One', 'Points')",
         {"Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n"},
         0},
        {"a lower-case kind",
         "Manager:AddCustomPathPoint(0, 0, 0)\n Manager:AddCustomPathPoint(100, 0, 0)\n"
         "Manager:BuildCustomPath('Two', 'points')",
         {"Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n"},
         2},
        {"the corrected kind", "Manager:SetPathLoop('Two', true)\n Manager:BuildCustomPath('Two', 'Points')", {}, 0},
        {"the same name again",
         "Manager:AddCustomPathPoint(5, 5, 0)\n Manager:BuildCustomPath('Two', 'Polyline')",
         {"Error at function UnitManager::BuildCustomPath failed to build new path, path with name Two already "
          "exist.\n"},
         0},
        {"no points",
         "Manager:BuildCustomPath('Three', 'Points')",
         {"Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.\n"},
         0},
        {"a failing rebuild of a new name",
         "Manager:AddCustomPathPoint(0, 0, 0)\n Manager:RebuildCustomPath('Four', 'Points')",
         {"Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n"},
         0},
        {"the name now exists",
         "Manager:AddCustomPathPoint(0, 0, 0)\n Manager:BuildCustomPath('Four', 'Points')",
         {"path with name Four already exist.\n"},
         0},
        {"a missing length",
         "Length = Manager:GetCustomPathLength('Nowhere')",
         {"Error at function UnitManager::GetCustomPathLength no path with name Nowhere\n"},
         0},
        {"a bounding-box collection",
         "Manager:AddNodesToCollectionByBoundingBox('Box', 'Ground')",
         {"NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n"},
         0},
        {"a large sampling count",
         "Manager:AddCustomPathPoint(0, 0, 0)\n Manager:AddCustomPathPoint(100, 0, 0)\n"
         "Manager:AddCustomPathPoint(10, 1e30, 0)\n Manager:BuildCustomPath('Huge', 'FilletRect')",
         {"the sampling count must be at most 10000"},
         3},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        // The failures are logged and not raised as Lua errors, so each script runs to its end
        // with an empty error text.
        ASSERT_EQ(Run(c.script), "") << c.what;
        for (const std::string& line : c.logged)
            EXPECT_NE(log.Messages().find(line), std::string::npos) << c.what << "\n" << log.Messages();
        EXPECT_EQ(Manager()->GetPendingPathPoints().size(), c.pendingAfter) << c.what;
    }
    // The refused 'Huge' path leaves its three points waiting, and they would otherwise become the
    // beginning of the next path built.
    Manager()->GetPendingPathPoints().clear();
    // count is used for names that should be absent, because the map's operator[] would insert an
    // entry by asking.
    EXPECT_EQ(paths.count("One"), 0u);
    ASSERT_NE(paths["Two"], nullptr);
    EXPECT_FALSE(paths["Two"]->m_Loop); // the build resets the flag set before it
    // The length comes from the two points kept by the refused lower-case call, (0, 0) to (100,
    // 0). The later attempt with 'Polyline' was refused and changed nothing.
    EXPECT_FLOAT_EQ(paths["Two"]->GetLength(), 100);
    // A missing path yields a length of 0 besides the logged error, so the script still gets a
    // number.
    EXPECT_EQ(Number("Length"), 0);
    ASSERT_EQ(paths.count("Four"), 1u);
    // A failing rebuild enters the new name with a null path, unlike the failing build of 'One'.
    // That entry is why building 'Four' later is refused, and why code that walks the map must
    // allow for null.
    EXPECT_EQ(paths["Four"], nullptr);
    EXPECT_EQ(paths.count("Huge"), 0u);

    // A rebuild reshapes the path in the same object; the loop flag is set after it.
    CPath* two = paths["Two"];
    ASSERT_EQ(Run("Manager:AddCustomPathPoint(0, 0, 0)\n Manager:AddCustomPathPoint(0, 300, 0)\n"
                  "Manager:RebuildCustomPath('Two', 'Polyline')\n Manager:SetPathLoop('Two', true)\n"
                  "Length = Manager:GetCustomPathLength('Two')"),
              "");
    // The pointer stays the same, so whoever already holds this path sees its new shape instead of
    // a dangling object.
    EXPECT_EQ(paths["Two"], two);
    EXPECT_TRUE(two->m_Loop);
    EXPECT_EQ(Number("Length"), 300);

    // Collections: an area added twice lists its nodes twice; empty or missing give the origin.
    ASSERT_EQ(Run("Manager:AddNodesToCollectionByPosition('Yard', 0, 0, 500, 300)\n"
                  "Manager:AddNodesToCollectionByPosition('Yard', 0, 0, 500, 300)"),
              "");
    NodeCollection* yard = m_Controller->GetSurface().GetNet().FindCollection("Yard");
    ASSERT_NE(yard, nullptr);
    ASSERT_FALSE(yard->GetNodes().empty());
    EXPECT_EQ(yard->GetNodes().size() % 2, 0u);
    // The second half of the list repeats the first in the same order, so node 0 and the node at
    // half the size are the same object. A node listed twice is thereby twice as likely in an even
    // random pick.
    EXPECT_EQ(yard->GetNodes()[0], yard->GetNodes()[yard->GetNodes().size() / 2]);
    // Box exists but holds no nodes and Nowhere does not exist at all; both give the origin, so a
    // caller cannot tell this answer from a node that lies there.
    EXPECT_EQ(Manager()->GetRandomCollectionPosition("Box"), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(Manager()->GetRandomCollectionPosition("Nowhere"), D3DXVECTOR3(0, 0, 0));
}

// The path is a stadium shape round a segment. Three pending points describe it, and the first
// case's curve is then compared with values worked out by hand.
TEST_F(UnitControllerTest, FilletRectOutlinesTheSegmentWithTwoHalfCircles)
{
    Start(UnitScript(""));
    ASSERT_TRUE(m_Controller->IsReady());
    struct Case
    {
        const char* name;
        // How finely the outline is divided. It travels in a float coordinate, so a fraction such
        // as 2.9 has to be accepted too.
        float sampling;
    } cases[] = {{"Fillet", 5}, {"FilletLow", 2.9f}};
    for (const Case& c : cases)
    {
        // The outline as the builder passes it on, read before the "Points" build clears it.
        std::vector<D3DXVECTOR3>& pending = Manager()->GetPendingPathPoints();
        // The first two points are the ends A and B of the segment; the third is no place but
        // carries the radius 10 in x and the sampling count in y.
        pending = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 0, 0), D3DXVECTOR3(10, c.sampling, 0)};
        Manager()->BuildCustomPathFilletRect(c.name, false);
        ASSERT_NE(Manager()->GetCustomPaths()[c.name], nullptr) << c.name;
        EXPECT_EQ(Manager()->GetCustomPaths()[c.name]->m_Kind, CPath::kSmooth) << c.name;
        // A successful build uses up the waiting points, so the next pass starts clean.
        EXPECT_TRUE(pending.empty());
    }
    // The curve's 24 points: the first side from its middle, the half circle
    // round B, the second side, the half circle round A and the rest of the
    // first side, closed.
    const std::vector<D3DXVECTOR3>& points = Manager()->GetCustomPaths()["Fillet"]->GetSmoothPath().GetPoints();
    // With sampling 5 the parts add up as 3 points to B, 6 on the half circle, 6 along the second
    // side, 6 on the other half circle and 3 back to the start, which is 24. The check must stop
    // the test, since the indices below go up to 23.
    ASSERT_EQ(points.size(), 24u);
    const D3DXVECTOR3 expected[] = {{50, 10, 0},          {75, 10, 0},   {100, 10, 0}, {104.34f, 9.01f, 0},
                                    {104.34f, -9.01f, 0}, {100, -10, 0}, {80, -10, 0}, {60, -10, 0},
                                    {40, -10, 0},         {20, -10, 0},  {0, -10, 0},  {-4.34f, -9.01f, 0},
                                    {0, 10, 0},           {25, 10, 0},   {50, 10, 0}};
    // Entry i of expected belongs to the curve point at[i]. Indices 4 to 7 and 16 to 20, the inner
    // points of the half circles, are left out.
    const int at[] = {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22, 23};
    for (size_t i = 0; i < std::size(at); ++i)
    {
        // The tolerance matches expected values rounded to two decimals. The first point past B
        // lies 180 / 7 degrees round the circle: 100 + 10 sin 25.7 = 104.34 and 10 cos 25.7 =
        // 9.01.
        EXPECT_NEAR(points[at[i]].x, expected[i].x, 0.01f) << at[i];
        EXPECT_NEAR(points[at[i]].y, expected[i].y, 0.01f) << at[i];
    }
}
