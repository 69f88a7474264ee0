// The effect Lua state: which libraries effect code gets, and what a reset
// keeps (registered functions, the variable table) and drops (every global).
#include "Engine/Effects/EffectLuaState.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The result of a Lua expression as text, or the error it raised.
std::string Eval(CEffectLuaState& state, const std::string& expression)
{
    lua_State* L = state.GetState();
    if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != 0)
    {
        std::string error = "error: ";
        error += lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    std::string result = lua_tostring(L, -1);
    lua_settop(L, 0);
    return result;
}

int ReturnOne(lua_State* L)
{
    lua_pushinteger(L, 1);
    return 1;
}

int ReturnTwo(lua_State* L)
{
    lua_pushinteger(L, 2);
    return 1;
}

TEST(EffectLuaState, OpensTheBaseTableMathStringAndOsLibrariesOnly)
{
    CEffectLuaState state;
    ASSERT_NE(state.GetState(), nullptr);
    const struct
    {
        const char* expression;
        const char* type;
    } cases[] = {
        {"print", "function"},   {"tostring", "function"}, {"table.concat", "function"},
        {"math.max", "function"}, {"string.format", "function"}, {"os.setlocale", "function"},
        {"io", "nil"},            {"package", "nil"},          {"require", "nil"},
        {"debug", "nil"},         {"jit", "nil"},              {"bit", "nil"},
        {"Variable", "nil"},      {"__variable_index", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(state, std::string("type(") + c.expression + ")"), c.type) << c.expression;
    EXPECT_EQ(Eval(state, "string.format('%d-%s', math.max(1, 3), 'x')"), "3-x");
}

TEST(EffectLuaState, ResetDropsGlobalsAndKeepsFunctionsAndTheVariableTable)
{
    CEffectLuaState state;
    state.RegisterFunction(ReturnOne, "Answer");
    state.RegisterFunction(ReturnTwo, "Other");
    state.SetVariableTableName("Variable");
    ASSERT_EQ(Eval(state, "Answer() + Other()"), "3");
    ASSERT_EQ(luaL_dostring(state.GetState(), "Leftover = 1 Variable.Written = 5"), 0);

    state.Reset();
    EXPECT_EQ(Eval(state, "Leftover"), "nil");
    EXPECT_EQ(Eval(state, "Answer() + Other()"), "3");
    EXPECT_EQ(Eval(state, "rawget(Variable, 'Written')"), "nil");
    EXPECT_EQ(Eval(state, "getmetatable(Variable).__index == __variable_index"), "true");
    EXPECT_EQ(Eval(state, "type(__variable_index)"), "function");
    EXPECT_EQ(Eval(state, "type(string.format)"), "function");
}

// A later registration of a name wins, now and after every reset.
TEST(EffectLuaState, FunctionsAreSetAgainInTheOrderOfRegistration)
{
    CEffectLuaState state;
    state.RegisterFunction(ReturnOne, "print");
    state.RegisterFunction(ReturnTwo, "print");
    EXPECT_EQ(Eval(state, "print()"), "2");
    state.Reset();
    EXPECT_EQ(Eval(state, "print()"), "2");
}

TEST(EffectLuaState, VariableTableOfTheGivenNameOnly)
{
    CEffectLuaState state;
    state.SetVariableTableName("");
    EXPECT_EQ(Eval(state, "type(Variable)"), "nil");
    EXPECT_EQ(Eval(state, "type(__variable_index)"), "nil");

    // Outside an update there is no variable table to read, so every name is missing.
    CEffectLuaServices::Instance()->ClearMissingNames();
    state.SetVariableTableName("Values");
    EXPECT_EQ(Eval(state, "Values.Foo"), "0");
    EXPECT_EQ(CEffectLuaServices::Instance()->GetMissingNames(), std::set<std::string>{"Foo"});
    state.Reset();
    EXPECT_EQ(Eval(state, "Values.Bar + 1"), "1");
    EXPECT_EQ(Eval(state, "type(Variable)"), "nil");
}
} // namespace
