// The engine classes the unit scripts see through luabind, on real scene
// objects with meshes on the test device: members, text forms, the base
// class, argument matching and the tuning control's two functions.
#include "Engine/Units/LuaBinding.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TuningControl.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <luabind/luabind.hpp>

#include <cinttypes>
#include <memory>
#include <string>

namespace
{
// One triangle mesh (its material a default one named "Unknown").
ScenePack::GeomObject OneMeshRecord(const std::string& name)
{
    // The pack lives for this call, and object and frame refer into it, so the return by value
    // copies the finished record out before the pack is destroyed.
    ScenePack::CScenePackWriter pack;
    ScenePack::GeomObject& object = pack.AddGeomObject(name, "", ScenePack::IdentityMatrix());
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(object, 0);
    ScenePack::CVertexWriter writer(D3DFVF_XYZ);
    writer.Float3(0, 0, 0).Float3(1, 0, 0).Float3(0, 1, 0);
    pack.AddMesh(frame, "Unknown", writer, {0, 1, 2});
    return object;
}

// The address as the text forms print it: upper-case hex over the full
// pointer width.
std::string Hex(const void* address)
{
    // Room for the 16 digits of a 64-bit pointer and the terminator.
    char text[32];
    // The star takes the width from the argument list: 8 digits in a 32-bit build, 16 in a 64-bit
    // one, padded with zeros on the left.
    std::snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                  reinterpret_cast<uintptr_t>(address));
    return text;
}

// One Lua state per test with the classes registered, the scene as
// "UnitScene" and the tuning control as "Ctrl": a parent with one mesh and
// a child geometry object.
class LuabindClassesTest : public DeviceTest
{
protected:
    // The scene graph is built before the Lua state, so the globals set at the end point at
    // finished objects. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Parent = new GeomObject(OneMeshRecord("Parent"), &m_Scene);
        m_Scene.AddObject(m_Parent);
        // Built from a name alone, without a mesh record. It hangs below the parent so that a
        // recursive call on the parent has something to reach.
        m_Child = new GeomObject("Child");
        m_Parent->AddChild(m_Child);
        m_Scene.AddObject(m_Child);

        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        // Registration has to leave the Lua stack as it found it. A leftover value would shift the
        // stack for whatever runs later in this state.
        const int top = lua_gettop(L);
        RegisterLuabindClasses(L);
        ASSERT_EQ(lua_gettop(L), top);
        // Both globals are plain pointers, so Lua does not own the objects: the scene stays a
        // member of the fixture and the tuning control stays with its unique_ptr.
        luabind::globals(L)["UnitScene"] = &m_Scene;
        luabind::globals(L)["Ctrl"] = m_Tuning.get();
    }
    void TearDown() override
    {
        // The parameter links hold references into the state.
        m_Tuning.reset();
        // L is still null when SetUp stopped before the state existed.
        if (L)
            lua_close(L);
    }

    // Returns the error text, or an empty string on success, so that a test comparing it with ""
    // prints Lua's own message when a script fails.
    std::string Run(const char* code)
    {
        std::string error;
        if (luaL_dostring(L, code) != 0)
        {
            // lua_tostring gives null for an error value that is neither a string nor a number.
            // The text is copied before the pop, because Lua may free the string once it has left
            // the stack.
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
        }
        return error;
    }

    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // missing global is reported by name and the test goes on with an empty string.
    std::string Text(const char* global)
    {
        std::string text;
        EXPECT_TRUE(GetLuaGlobalString(L, global, text)) << global;
        return text;
    }

    double Number(const char* global)
    {
        // No test expects -99, so a failed read also shows up in the caller's comparison.
        double value = -99;
        EXPECT_TRUE(GetLuaGlobalNumber(L, global, value)) << global;
        return value;
    }

    Scene m_Scene{nullptr};
    GeomObject* m_Parent = nullptr;
    GeomObject* m_Child = nullptr;
    // Held by pointer so that TearDown can destroy it while the Lua state is still open; a plain
    // member would outlive the state.
    std::unique_ptr<TuningControl> m_Tuning = std::make_unique<TuningControl>();
    lua_State* L = nullptr;
};
} // namespace

TEST_F(LuabindClassesTest, GeomObjectsUseTheObjectBaseAndPrintTheirOwnForm)
{
    // Takes away the default material the mesh was built with, so that the script can check that a
    // null material arrives as nil.
    m_Parent->GetMesh(0)->SetMaterial(nullptr);
    // Results go into Lua globals, which the C++ side reads back afterwards. The parent has one
    // mesh, at index 0, so index 1 tests the first value past the end and 5 one well beyond it.
    ASSERT_EQ(Run("local parent = UnitScene:GetGeomObject('Parent')\n"
                  "Name = parent:GetName()\n"
                  "ParentText = tostring(parent)\n"
                  "SceneText = tostring(UnitScene)\n"
                  "Meshes = parent:GetNumMeshes()\n"
                  "MeshText = tostring(parent:GetMesh(0))\n"
                  "NoMesh = parent:GetMesh(1) == nil and parent:GetMesh(5) == nil\n"
                  "NoObject = UnitScene:GetGeomObject('Nowhere') == nil\n"
                  "NoMaterial = parent:GetMesh(0):GetMaterial() == nil\n"),
              "");
    EXPECT_EQ(Text("Name"), "Parent");
    EXPECT_EQ(Text("ParentText"), "GeomObject(Parent, 0x" + Hex(m_Parent) + ")");
    EXPECT_EQ(Text("SceneText"), "Scene(0x" + Hex(&m_Scene) + ")");
    EXPECT_EQ(Number("Meshes"), 1);
    EXPECT_EQ(Text("MeshText"), "Mesh(0x" + Hex(m_Parent->GetMesh(0)) + ")");
    for (const char* global : {"NoMesh", "NoObject", "NoMaterial"})
    {
        // Starts false, so a global that is missing or not a boolean fails like a false one.
        bool value = false;
        EXPECT_TRUE(GetLuaGlobalBoolean(L, global, value) && value) << global;
    }
}

TEST_F(LuabindClassesTest, MaterialPrintsAsAnObjectAndTakesItsEffectTemplate)
{
    Material* wood = new Material();
    wood->SetName("Wood");
    m_Scene.SetMaterial("Wood", wood);
    m_Parent->GetMesh(0)->SetMaterial(wood);
    ASSERT_EQ(Run("local material = UnitScene:GetGeomObject('Parent'):GetMesh(0):GetMaterial()\n"
                  "WoodText = tostring(material)\n"
                  "material:SetEffectNameTemplate('Wood.*')\n"),
              "");
    // The prefix is Object, not Material: the material is printed by the text form of its base
    // class, with its own name and address.
    EXPECT_EQ(Text("WoodText"), "Object(Wood, 0x" + Hex(wood) + ")");
    // Pins the helper itself to full width, 8 or 16 digits, so the comparison above also proves
    // the zero padding.
    EXPECT_EQ(Hex(wood).size(), 2 * sizeof(void*));
    EXPECT_EQ(wood->GetEffectNameTemplate(), "Wood.*");
}

TEST_F(LuabindClassesTest, SetVisibleMatchesBooleansOnly)
{
    // The numbers 1 and 0 are not converted to booleans, so no overload fits. pcall turns the
    // resulting error into a false Ok and a message, and the chunk itself still succeeds.
    ASSERT_EQ(Run("local parent = UnitScene:GetGeomObject('Parent')\n"
                  "Ok, Message = pcall(function() parent:SetVisible(1, 0) end)\n"),
              "");
    // Starts true, so the false expected below must have come from the script.
    bool ok = true;
    ASSERT_TRUE(GetLuaGlobalBoolean(L, "Ok", ok));
    EXPECT_FALSE(ok);
    EXPECT_NE(Text("Message").find("No matching overload"), std::string::npos) << Text("Message");
    EXPECT_NE(Text("Message").find("SetVisible"), std::string::npos) << Text("Message");
    // The rejected call must not have reached either object.
    EXPECT_TRUE(m_Parent->IsVisible());
    EXPECT_TRUE(m_Child->IsVisible());

    // The second argument carries the change down to the child, which is not named in the script.
    ASSERT_EQ(Run("UnitScene:GetGeomObject('Parent'):SetVisible(false, true)"), "");
    EXPECT_FALSE(m_Parent->IsVisible());
    EXPECT_FALSE(m_Child->IsVisible());
}

TEST_F(LuabindClassesTest, GetCreatesAMissingParameterWithTheDefaultOnce)
{
    // The first call stores its default of 5. The second finds the parameter and ignores its own
    // default of 7, so both return 5.
    ASSERT_EQ(Run("First = Ctrl:Get('Units.Speed', 5)\nSecond = Ctrl:Get('Units.Speed', 7)"), "");
    EXPECT_EQ(Number("First"), 5);
    EXPECT_EQ(Number("Second"), 5);
    EXPECT_TRUE(m_Tuning->Exists("Units.Speed"));
    EXPECT_EQ(*m_Tuning->GetValuePtr("Units.Speed"), 5.0f);
}

TEST_F(LuabindClassesTest, ParameterLinkIsCalledAtOnceAndWhenHandlersFire)
{
    *m_Tuning->GetValuePtr("Units.Link") = 2;
    ASSERT_EQ(Run("Calls = 0\n"
                  "Ctrl:AddParameterLink('Units.Link', function(value) Calls = Calls + 1; Last = value end)"),
              "");
    // This call came from AddParameterLink itself, with the value 2 written before the link was
    // made.
    EXPECT_EQ(Number("Calls"), 1);
    EXPECT_EQ(Number("Last"), 2);

    *m_Tuning->GetValuePtr("Units.Link") = 3;
    // Writing through the pointer is a bare float store that calls nothing; firing the handlers is
    // what brings the 3 to the Lua function.
    m_Tuning->FireHandlers("Units.Link");
    EXPECT_EQ(Number("Calls"), 2);
    EXPECT_EQ(Number("Last"), 3);
}

TEST_F(LuabindClassesTest, LinkedFunctionErrorsRaiseAtOnceAndAreLoggedLater)
{
    // The first call happens inside AddParameterLink: a Lua error of that call.
    ASSERT_EQ(Run("Ok, Message = pcall(function()\n"
                  "  Ctrl:AddParameterLink('Units.Fail', function(value) error('at once') end)\n"
                  "end)"),
              "");
    bool ok = true;
    ASSERT_TRUE(GetLuaGlobalBoolean(L, "Ok", ok));
    EXPECT_FALSE(ok);
    // Searched for rather than compared whole, since Lua's error function puts the script position
    // in front of the text.
    EXPECT_NE(Text("Message").find("at once"), std::string::npos) << Text("Message");

    // Later calls come from the tuning code: logged, nothing escapes.
    ASSERT_EQ(Run("Ctrl:AddParameterLink('Units.Late', function(value)\n"
                  "  if value > 1 then error('too big') end\n"
                  "end)"),
              "");
    // Linking succeeded, so the immediate call saw a value not above 1. The 2 written below is
    // what makes the function fail, this time with no script calling it.
    const int top = lua_gettop(L);
    LogCapture log;
    *m_Tuning->GetValuePtr("Units.Late") = 2;
    m_Tuning->FireHandlers("Units.Late");
    // The failed call has to remove its error value as well, or the stack would grow with each
    // failure.
    EXPECT_EQ(lua_gettop(L), top);
    const std::string messages = log.Messages();
    EXPECT_EQ(messages.find("LUA: "), 0u) << messages;
    EXPECT_NE(messages.find("too big\n"), std::string::npos) << messages;
}
