// The unit Lua state, the global readers, the stack-balance report, the
// class-table binding of native classes and the "_ToLog" native.
#include "Engine/Units/LuaBinding.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

// ---- Two small script classes ----------------------------------------------------------

namespace
{
// Counts its constructions and destructions in static counters, so a test can tell that collecting
// the script object deletes the native one exactly once. The methods follow the binding's
// convention: push the results, then return how many were pushed.
class CountedThing
{
public:
    CountedThing() { ++s_Live; }
    ~CountedThing()
    {
        --s_Live;
        ++s_Destroyed;
    }
    int Hello(lua_State* state)
    {
        lua_pushstring(state, "hello");
        return 1;
    }
    // How many values the method saw: self must be gone.
    int CountArguments(lua_State* state)
    {
        // lua_gettop is evaluated before the push, so the result does not count itself:
        // a:CountArguments(1, 2, 3) answers 3, and 4 would mean that self was still on the stack.
        lua_pushinteger(state, lua_gettop(state));
        return 1;
    }
    int Twice(lua_State* state)
    {
        // When no number can be read the method returns 0, which gives the script no result at all
        // instead of a doubled zero.
        float value = 0;
        if (!PopLuaNumber(state, value))
            return 0;
        lua_pushnumber(state, 2 * value);
        return 1;
    }

    // Leaves by a C++ exception on purpose. The binding has to turn it into a Lua error before it
    // reaches the interpreter's own frames.
    int Throw(lua_State*) { throw std::runtime_error("broken inside"); }

    // Static, so the counts outlive the objects they describe and can still be read after
    // lua_close. They also carry over between tests, which is why SetUp clears them.
    static int s_Live;
    static int s_Destroyed;
};
int CountedThing::s_Live = 0;
int CountedThing::s_Destroyed = 0;

// Has a method of the same name as CountedThing, so passing it as self to CountedThing.Hello tests
// the check of the class and not a missing method.
class OtherThing
{
public:
    int Hello(lua_State* state)
    {
        lua_pushstring(state, "other");
        return 1;
    }
};
} // namespace

// The binding templates take everything they know about a class from this specialisation: its
// script name, its methods, its registry reference and how to create it. It must be declared
// before the first use of RegisterLuaClass for the type.
template <> struct LuaClass<CountedThing>
{
    static const char* const name;
    static const LuaMethod<CountedThing> methods[];
    static int reference;
    // Runs when a script calls the class table or its new function. The script object owns the
    // result, which is deleted when that object is collected.
    static CountedThing* Create(lua_State*) { return new CountedThing; }
};
const char* const LuaClass<CountedThing>::name = "CountedThing";
// The entry with the null name ends the table. Loops over the methods stop there, so new methods
// go above it.
const LuaMethod<CountedThing> LuaClass<CountedThing>::methods[] = {
    {"Hello", &CountedThing::Hello},
    {"CountArguments", &CountedThing::CountArguments},
    {"Twice", &CountedThing::Twice},
    {"Throw", &CountedThing::Throw},
    {nullptr, nullptr},
};
// LUA_NOREF marks the class as not yet registered. RegisterLuaClass stores the registry reference
// of the class table here, and it is valid only in the state that was registered last.
int LuaClass<CountedThing>::reference = LUA_NOREF;

template <> struct LuaClass<OtherThing>
{
    static const char* const name;
    static const LuaMethod<OtherThing> methods[];
    static int reference;
    static OtherThing* Create(lua_State*) { return new OtherThing; }
};
const char* const LuaClass<OtherThing>::name = "OtherThing";
const LuaMethod<OtherThing> LuaClass<OtherThing>::methods[] = {
    {"Hello", &OtherThing::Hello},
    {nullptr, nullptr},
};
int LuaClass<OtherThing>::reference = LUA_NOREF;

namespace
{
// One Lua state per test.
class LuaBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT_NE leaves SetUp when no state was made, so TearDown must cope with a null L.
        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        CountedThing::s_Live = 0;
        CountedThing::s_Destroyed = 0;
    }
    void TearDown() override
    {
        // L is null when a test has closed the state itself; closing it a second time would be
        // undefined.
        if (L)
            lua_close(L);
    }

    // Runs a chunk; its error message when it fails, else "".
    std::string Run(const char* code)
    {
        std::string error;
        // luaL_dostring answers nonzero on failure and leaves the error value on top of the stack.
        // It is copied before the pop, because the pointer from lua_tostring is only good while
        // the value is held there.
        if (luaL_dostring(L, code) != 0)
        {
            // lua_tostring answers null for an error value that is neither string nor number, such
            // as a table, and a std::string must not be built from null.
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
        }
        return error;
    }

    std::string GlobalText(const char* name)
    {
        std::string text;
        EXPECT_TRUE(GetLuaGlobalString(L, name, text)) << name;
        return text;
    }

    // Registers both classes and checks that doing so leaves the stack height as it was, since
    // tests go on to count stack slots.
    void RegisterBoth()
    {
        const int top = lua_gettop(L);
        RegisterLuaClass<CountedThing>(L);
        RegisterLuaClass<OtherThing>(L);
        ASSERT_EQ(lua_gettop(L), top);
    }

    lua_State* L = nullptr;
};

std::vector<double> RandomSequence(lua_State* state)
{
    std::vector<double> values;
    for (int i = 0; i < 4; ++i)
    {
        // Each round pushes the math table and its random function. The call replaces the function
        // with one number, so two pops restore the height.
        lua_getglobal(state, "math");
        lua_getfield(state, -1, "random");
        lua_call(state, 0, 1);
        values.push_back(lua_tonumber(state, -1));
        lua_pop(state, 2);
    }
    return values;
}
} // namespace

// ---- The state ---------------------------------------------------------------------------

TEST_F(LuaBindingTest, NewStateHasTheStandardLibrariesAndAnEmptyStack)
{
    EXPECT_EQ(lua_gettop(L), 0);
    // The names bit and jit exist only in LuaJIT; the others are the standard libraries.
    for (const char* library : {"coroutine", "string", "table", "math", "io", "os", "debug", "package", "bit", "jit"})
    {
        lua_getglobal(L, library);
        EXPECT_TRUE(lua_istable(L, -1)) << library;
        lua_pop(L, 1);
    }
    // resume passes 1 as a, the coroutine yields 1 + 1, and resume hands that 2 back after its own
    // success flag.
    EXPECT_EQ(Run("local co = coroutine.create(function(a) return coroutine.yield(a + 1) end)\n"
                  "local ok, v = coroutine.resume(co, 1)\n"
                  "assert(ok and v == 2)"),
              "");
}

TEST_F(LuaBindingTest, RandomSeedComesFromTheCRuntimeGenerator)
{
    LogCapture log;
    // The new state's random seed is drawn from rand(), so calling srand first makes the whole
    // sequence repeatable: equal seeds give equal values, different seeds different ones.
    auto sequenceAfterSeed = [](unsigned seed)
    {
        std::srand(seed);
        lua_State* state = InitLuaState();
        std::vector<double> values = RandomSequence(state);
        lua_close(state);
        return values;
    };
    const std::vector<double> first = sequenceAfterSeed(1);
    EXPECT_EQ(sequenceAfterSeed(1), first);
    EXPECT_NE(sequenceAfterSeed(2), first);
    EXPECT_EQ(log.Text(), "");
}

// ---- Global readers and the stack report ----------------------------------------------------

TEST_F(LuaBindingTest, GlobalReadersTakeTheirKindsAndKeepTheStackHeight)
{
    ASSERT_EQ(Run("Name = 'Plane01'; Count = 12; Text = '2.5'; Flag = true; Off = false; Table = {}"), "");
    // A value below the readers' working area. The height must stay 1 after each call, and the
    // value itself must survive to the end of the test.
    lua_pushstring(L, "below");
    struct Case
    {
        const char* global;
        // The kinds follow Lua's own conversions: the number 12 also reads as a string and the
        // text '2.5' also as a number, while only real booleans read as boolean.
        bool isString, isNumber, isBoolean;
    } cases[] = {
        {"Name", true, false, false},   {"Count", true, true, false}, {"Text", true, true, false},
        {"Flag", false, false, true},   {"Off", false, false, true},  {"Table", false, false, false},
        {"Undefined", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.global);
        // Text and number start with values that none of the globals hold, so a reader that fails
        // but still writes its output is noticed.
        std::string text = "unchanged";
        double number = -99;
        bool flag = true;
        EXPECT_EQ(GetLuaGlobalString(L, c.global, text), c.isString);
        EXPECT_EQ(GetLuaGlobalNumber(L, c.global, number), c.isNumber);
        EXPECT_EQ(GetLuaGlobalBoolean(L, c.global, flag), c.isBoolean);
        EXPECT_EQ(lua_gettop(L), 1);
        if (!c.isString)
        {
            EXPECT_EQ(text, "unchanged");
        }
        if (!c.isNumber)
        {
            EXPECT_EQ(number, -99);
        }
    }
    std::string text;
    double number = 0;
    bool flag = true;
    EXPECT_TRUE(GetLuaGlobalString(L, "Count", text));
    EXPECT_EQ(text, "12");
    EXPECT_TRUE(GetLuaGlobalNumber(L, "Text", number));
    EXPECT_EQ(number, 2.5);
    EXPECT_TRUE(GetLuaGlobalBoolean(L, "Off", flag));
    EXPECT_FALSE(flag);
    EXPECT_STREQ(lua_tostring(L, 1), "below");
}

TEST_F(LuaBindingTest, StackSizeErrorWritesItsTwoLines)
{
    LogCapture log;
    ReportStackSizeError("UnitManager::AddUnit", 3, 5);
    EXPECT_EQ(log.Messages(), "Error: Stack size error at function \"UnitManager::AddUnit\".\n"
                              "       Correct stack size: 3, current size: 5.\n");
}

// ---- The class-table binding -------------------------------------------------------------------

TEST_F(LuaBindingTest, RegistrationMakesTheClassTableAGlobalAndKeepsItsReference)
{
    RegisterBoth();
    lua_getglobal(L, "CountedThing");
    // The reference must lead to the same table as the global, not to an equal copy, hence the raw
    // comparison.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaClass<CountedThing>::reference);
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    // The metatable is the one registered under the class name.
    ASSERT_EQ(Run("Thing = CountedThing()"), "");
    lua_getglobal(L, "Thing");
    // lua_getmetatable pushes nothing when there is no metatable, so the assertion also protects
    // the indices used next. Afterwards object, metatable and registered table lie on the stack,
    // three values to pop.
    ASSERT_TRUE(lua_getmetatable(L, -1));
    luaL_getmetatable(L, "CountedThing");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 3);
}

TEST_F(LuaBindingTest, ToStringIsTheClassNameAndTheNativeAddress)
{
    RegisterBoth();
    // Leaves the new script object on the stack and returns the native one. Storing it as a global
    // pops it and keeps it from being collected.
    CountedThing* native = CreateLuaObject<CountedThing>(L);
    ASSERT_NE(native, nullptr);
    ASSERT_EQ(lua_gettop(L), 1);
    lua_setglobal(L, "Thing");
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(native));
    ASSERT_EQ(Run("ThingText = tostring(Thing)"), "");
    EXPECT_EQ(GlobalText("ThingText"), std::string("CountedThing (") + address + ")");
}

TEST_F(LuaBindingTest, ObjectsReadTheClassTableFirstThenTheirOwnFields)
{
    RegisterBoth();
    // A lookup tries the class table before the object's own fields. So a.Hello = 5 does not hide
    // the method, and a function added to the class table reaches objects that already exist.
    EXPECT_EQ(Run("local a, b = CountedThing(), CountedThing.new()\n"
                  "assert(getmetatable(a) == CountedThing, 'metatable is the class table')\n"
                  "a.Speed = 3\n"
                  "assert(a.Speed == 3 and b.Speed == nil, 'own fields')\n"
                  "assert(rawget(CountedThing, 'Speed') == nil, 'class table untouched')\n"
                  "a.Hello = 5\n"
                  "assert(a:Hello() == 'hello' and type(a.Hello) == 'function', 'method not hidden')\n"
                  "function CountedThing:Added() return self:Hello() .. '!' end\n"
                  "assert(a:Added() == 'hello!' and b:Added() == 'hello!', 'added to every object')\n"
                  "assert(a:CountArguments(1, 2, 3) == 3, 'self removed')\n"
                  "assert(a:Twice(21) == 42)\n"),
              "");
}

TEST_F(LuaBindingTest, AnotherClassAsSelfRaisesTheArgumentErrorNamingTheClass)
{
    RegisterBoth();
    LogCapture log;
    // The dot instead of the colon lets the script choose self freely: first an object of another
    // class, then a plain number.
    ASSERT_EQ(Run("Ok, Message = pcall(CountedThing.Hello, OtherThing())\n"
                  "OkPlain, MessagePlain = pcall(CountedThing.Hello, 7)"),
              "");
    bool ok = true;
    ASSERT_TRUE(GetLuaGlobalBoolean(L, "Ok", ok));
    EXPECT_FALSE(ok);
    EXPECT_NE(GlobalText("Message").find("CountedThing expected"), std::string::npos) << GlobalText("Message");
    ASSERT_TRUE(GetLuaGlobalBoolean(L, "OkPlain", ok));
    EXPECT_FALSE(ok);
    EXPECT_NE(GlobalText("MessagePlain").find("CountedThing expected"), std::string::npos);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(LuaBindingTest, ExceptionOfAMethodBecomesALuaError)
{
    RegisterBoth();
    // The function around the call puts the construction and the method call both under pcall's
    // protection.
    ASSERT_EQ(Run("Ok, Message = pcall(function() CountedThing():Throw() end)"), "");
    bool ok = true;
    ASSERT_TRUE(GetLuaGlobalBoolean(L, "Ok", ok));
    EXPECT_FALSE(ok);
    EXPECT_NE(GlobalText("Message").find("CountedThing:Throw: broken inside"), std::string::npos)
        << GlobalText("Message");
}

TEST_F(LuaBindingTest, CollectingAnObjectDestroysItOnceAndReleasesItsOwnTable)
{
    RegisterBoth();
    ASSERT_EQ(Run("Thing = CountedThing(); Thing.Field = 1"), "");
    EXPECT_EQ(CountedThing::s_Live, 1);

    // Watch the own table through a weak table: it must go with the object.
    lua_getglobal(L, "Thing");
    // The userdata block is a LuaScriptObject; its tableReference is the registry slot of the
    // table that holds the object's own fields.
    const LuaScriptObject* object = static_cast<const LuaScriptObject*>(lua_touserdata(L, -1));
    ASSERT_NE(object, nullptr);
    // Weak values do not keep the watched table alive, so the entry turns nil once nothing else
    // refers to it.
    ASSERT_EQ(Run("Watch = setmetatable({}, {__mode = 'v'})"), "");
    lua_getglobal(L, "Watch");
    lua_rawgeti(L, LUA_REGISTRYINDEX, object->tableReference);
    ASSERT_TRUE(lua_istable(L, -1));
    lua_rawseti(L, -2, 1);
    // The userdata and the watch table must leave the stack, because a value held there counts as
    // reachable and the object would never be collected.
    lua_pop(L, 2);

    // One cycle finalises the userdata, which releases the registry reference to its own table.
    // Only a later cycle can then collect that table, so a single call would not be enough.
    ASSERT_EQ(Run("Thing = nil; collectgarbage(); collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(CountedThing::s_Live, 0);
    EXPECT_EQ(CountedThing::s_Destroyed, 1);
    ASSERT_EQ(Run("WatchedGone = Watch[1] == nil"), "");
    bool gone = false;
    ASSERT_TRUE(GetLuaGlobalBoolean(L, "WatchedGone", gone));
    EXPECT_TRUE(gone);

    // Closing the state runs the finalisers that are still due; the count staying at 1 shows that
    // the collected object is not destroyed again.
    lua_close(L);
    L = nullptr;
    EXPECT_EQ(CountedThing::s_Destroyed, 1);
}

// ---- Native functions ---------------------------------------------------------------------------

TEST_F(LuaBindingTest, ToLogWritesItsLastArgumentAsTextUnchanged)
{
    lua_register(L, "_ToLog", &LuaToLog);
    lua_register(L, "_DebugBreak", &LuaDebugBreak);
    struct Case
    {
        // The first case holds percent signs, which would be changed if the text were used as a
        // format string. With several arguments only the last one is written, and with none
        // nothing is.
        const char* call;
        const char* logged;
    } cases[] = {
        {"_ToLog('100% \"%s\" done %d')", "100% \"%s\" done %d\n"},
        {"_ToLog(2.5)", "2.5\n"},
        {"_ToLog('first', 'last')", "last\n"},
        {"_ToLog(nil)", "nil\n"},
        {"_ToLog(true)", "true\n"},
        {"_ToLog(setmetatable({}, {__tostring = function() return 'shown' end}))", "shown\n"},
        // A conversion that raises falls back to the type name.
        {"_ToLog(setmetatable({}, {__tostring = function() error('no') end}))", "table\n"},
        {"_ToLog()", ""},
        {"_DebugBreak()", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        LogCapture log;
        EXPECT_EQ(Run(c.call), "");
        EXPECT_EQ(log.Messages(), c.logged);
        EXPECT_EQ(lua_gettop(L), 0);
    }
}
