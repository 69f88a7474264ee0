// The script argument readers: which values they take, what they leave.
#include "Engine/Scene/LuaArgs.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <string>

namespace
{
// One Lua state per test.
class LuaArgsTest : public testing::Test
{
protected:
    // The state is created without opening the standard libraries; the tests use nothing but its
    // stack.
    void SetUp() override { L = luaL_newstate(); }
    void TearDown() override { lua_close(L); }
    lua_State* L = nullptr;
};

// One sample value: a label for failure messages and a function that pushes exactly one slot.
struct Pushed
{
    const char* what;
    std::function<void(lua_State*)> push;
};

// Lies under the value being read. If it is the only slot left afterwards, the reader removed
// exactly one slot and the right one.
void PushSentinel(lua_State* L)
{
    lua_pushstring(L, "below");
}
} // namespace

TEST_F(LuaArgsTest, StringReaderTakesStringsAndNumbersAsTextAndRemovesTheSlot)
{
    struct Case
    {
        Pushed value;
        // The text the reader must give; the whole number 5 has to come out as "5", without a
        // decimal part.
        const char* expected;
    } cases[] = {
        {{"string", [](lua_State* s) { lua_pushstring(s, "Walk"); }}, "Walk"},
        {{"integer number", [](lua_State* s) { lua_pushnumber(s, 5); }}, "5"},
        {{"fractional number", [](lua_State* s) { lua_pushnumber(s, 2.5); }}, "2.5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value.what);
        // The cases share one state, so leftovers of the case before are cleared first.
        lua_settop(L, 0);
        PushSentinel(L);
        c.value.push(L);
        std::string out = "unchanged";
        ASSERT_TRUE(PopLuaString(L, -1, out));
        EXPECT_EQ(out, c.expected);
        ASSERT_EQ(lua_gettop(L), 1);
        EXPECT_STREQ(lua_tostring(L, 1), "below");
    }
}

TEST_F(LuaArgsTest, StringReaderRemovesTheSlotAtItsIndexNotTheTop)
{
    lua_pushstring(L, "first");
    lua_pushnumber(L, 7);
    lua_pushboolean(L, 1);
    std::string out;
    // Index 1 is the bottom of three slots. Removing it moves the others down: the 7 from slot 2
    // to 1, the boolean from 3 to 2.
    ASSERT_TRUE(PopLuaString(L, 1, out));
    EXPECT_EQ(out, "first");
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 1), 7);
    EXPECT_EQ(lua_type(L, 2), LUA_TBOOLEAN);
}

TEST_F(LuaArgsTest, NumberReaderTakesNumbersAndNumericStringsAsFloats)
{
    struct Case
    {
        Pushed value;
        float expected;
    } cases[] = {
        {{"number", [](lua_State* s) { lua_pushnumber(s, 355); }}, 355.0f},
        {{"numeric string", [](lua_State* s) { lua_pushstring(s, "2.5"); }}, 2.5f},
        {{"negative string", [](lua_State* s) { lua_pushstring(s, "-1"); }}, -1.0f},
        // Narrowed to single precision.
        {{"double", [](lua_State* s) { lua_pushnumber(s, 0.1); }}, 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value.what);
        lua_settop(L, 0);
        PushSentinel(L);
        c.value.push(L);
        // A value that no case expects, so a reader that returns true without writing is noticed.
        float out = -99;
        ASSERT_TRUE(PopLuaNumber(L, out));
        // Exact comparison is fine here: 355, 2.5 and -1 have exact float forms, and the double
        // 0.1 narrows to the same float as 0.1f.
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(lua_gettop(L), 1);
    }
}

TEST_F(LuaArgsTest, ReadersRefuseOtherKindsAndLeaveStackAndOutputAlone)
{
    const Pushed refusedByBoth[] = {
        {"boolean", [](lua_State* s) { lua_pushboolean(s, 1); }},
        {"nil", [](lua_State* s) { lua_pushnil(s); }},
        {"table", [](lua_State* s) { lua_newtable(s); }},
    };
    for (const Pushed& p : refusedByBoth)
    {
        SCOPED_TRACE(p.what);
        lua_settop(L, 0);
        p.push(L);
        std::string text = "unchanged";
        float number = -99;
        // Both readers can be tried on the same slot because a refusal leaves it in place.
        EXPECT_FALSE(PopLuaString(L, -1, text));
        EXPECT_FALSE(PopLuaNumber(L, number));
        EXPECT_EQ(text, "unchanged");
        EXPECT_EQ(number, -99);
        EXPECT_EQ(lua_gettop(L), 1);
    }

    // Kept out of the table above because the string reader would accept "abc"; only the number
    // reader refuses it, as the text is not a number.
    lua_settop(L, 0);
    lua_pushstring(L, "abc");
    float number = -99;
    EXPECT_FALSE(PopLuaNumber(L, number));
    EXPECT_EQ(number, -99);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaArgsTest, ReadersOnAnEmptyStackGiveFalse)
{
    std::string text = "unchanged";
    float number = -99;
    // On an empty stack neither the top (-1) nor slot 1 holds a value, so both forms of the index
    // are tried.
    EXPECT_FALSE(PopLuaString(L, -1, text));
    EXPECT_FALSE(PopLuaString(L, 1, text));
    EXPECT_FALSE(PopLuaNumber(L, number));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(number, -99);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Every reader against every kind of value: what it gives, what it writes
// and how high the stack is afterwards (a sentinel lies below the value).
TEST_F(LuaArgsTest, EachReaderAgainstEachValue)
{
    // The values serve as indexes into readerNames below, so both must keep the same order.
    enum Reader
    {
        String,
        Number,
        Boolean
    };
    struct Case
    {
        const char* what;
        std::function<void(lua_State*)> push; // null: empty stack
        Reader reader;
        // Whether the reader accepts the value. Only then does the one field among text, number
        // and flag that belongs to the reader count; the others are fillers.
        bool taken;
        const char* text;
        float number;
        bool flag;
    } cases[] = {
        {"5", [](lua_State* s) { lua_pushnumber(s, 5); }, String, true, "5", 0, false},
        {"5", [](lua_State* s) { lua_pushnumber(s, 5); }, Number, true, "", 5.0f, false},
        {"5", [](lua_State* s) { lua_pushnumber(s, 5); }, Boolean, false, "", 0, false},
        {"\"5\"", [](lua_State* s) { lua_pushstring(s, "5"); }, String, true, "5", 0, false},
        {"\"5\"", [](lua_State* s) { lua_pushstring(s, "5"); }, Number, true, "", 5.0f, false},
        {"\"5\"", [](lua_State* s) { lua_pushstring(s, "5"); }, Boolean, false, "", 0, false},
        {"\"2.5\"", [](lua_State* s) { lua_pushstring(s, "2.5"); }, String, true, "2.5", 0, false},
        {"\"2.5\"", [](lua_State* s) { lua_pushstring(s, "2.5"); }, Number, true, "", 2.5f, false},
        {"\"2.5\"", [](lua_State* s) { lua_pushstring(s, "2.5"); }, Boolean, false, "", 0, false},
        {"\"abc\"", [](lua_State* s) { lua_pushstring(s, "abc"); }, String, true, "abc", 0, false},
        {"\"abc\"", [](lua_State* s) { lua_pushstring(s, "abc"); }, Number, false, "", 0, false},
        {"\"abc\"", [](lua_State* s) { lua_pushstring(s, "abc"); }, Boolean, false, "", 0, false},
        {"true", [](lua_State* s) { lua_pushboolean(s, 1); }, String, false, "", 0, false},
        {"true", [](lua_State* s) { lua_pushboolean(s, 1); }, Number, false, "", 0, false},
        {"true", [](lua_State* s) { lua_pushboolean(s, 1); }, Boolean, true, "", 0, true},
        {"false", [](lua_State* s) { lua_pushboolean(s, 0); }, Boolean, true, "", 0, false},
        {"nil", [](lua_State* s) { lua_pushnil(s); }, String, false, "", 0, false},
        {"nil", [](lua_State* s) { lua_pushnil(s); }, Number, false, "", 0, false},
        {"nil", [](lua_State* s) { lua_pushnil(s); }, Boolean, false, "", 0, false},
        {"empty stack", nullptr, String, false, "", 0, false},
        {"empty stack", nullptr, Number, false, "", 0, false},
        {"empty stack", nullptr, Boolean, false, "", 0, false},
    };
    // The boolean reader takes real booleans only: numbers, strings and nil are refused rather
    // than judged by Lua's truth rules.
    const char* readerNames[] = {"PopLuaString", "PopLuaNumber", "PopLuaBoolean"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(readerNames[c.reader]) + " on " + c.what);
        lua_settop(L, 0);
        // The empty-stack cases get no sentinel either, so the height before the call is 0 for
        // them and 2 for the rest.
        if (c.push)
        {
            PushSentinel(L);
            c.push(L);
        }
        const int before = lua_gettop(L);
        std::string text = "unchanged";
        float number = -99;
        // Starts as the opposite of the expected flag, so a write is visible for both values: the
        // "false" case begins with true and must end with false.
        bool flag = !c.flag;
        const bool flagBefore = flag;
        bool taken = false;
        switch (c.reader)
        {
        case String:
            taken = PopLuaString(L, -1, text);
            break;
        case Number:
            taken = PopLuaNumber(L, number);
            break;
        case Boolean:
            taken = PopLuaBoolean(L, flag);
            break;
        }
        EXPECT_EQ(taken, c.taken);
        // One slot fewer on success, from 2 to 1; the same height on refusal.
        EXPECT_EQ(lua_gettop(L), taken ? before - 1 : before);
        // Each output is checked in every case, so the two variables that the reader was not given
        // must still hold their starting values.
        EXPECT_EQ(text, c.reader == String && taken ? c.text : "unchanged");
        EXPECT_EQ(number, c.reader == Number && taken ? c.number : -99.0f);
        EXPECT_EQ(flag, c.reader == Boolean && taken ? c.flag : flagBefore);
        if (c.push)
        {
            EXPECT_STREQ(lua_tostring(L, 1), "below");
        }
    }
}
