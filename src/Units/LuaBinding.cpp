// The unit Lua state, the global readers, the stack-balance report and the
// native functions of the script API.
#include "Engine/Units/LuaBinding.h"

#include "Engine/Units/UnitController.h"
#include "Engine/Utils/MathUtil.h"

#include <new>

// ---- The state ---------------------------------------------------------------------

lua_State* InitLuaState()
{
    lua_State* state = luaL_newstate();
    if (!state)
        return nullptr;
    const int top = lua_gettop(state);
    luaL_openlibs(state);

    // The seed spans the whole float range: from the negated smallest normal
    // float to the largest float.
    lua_getglobal(state, "math");
    lua_getfield(state, -1, "randomseed");
    lua_pushnumber(state, static_cast<double>(RandomFloat(-1.1754944e-38f, 3.4028235e+38f)));
    if (lua_pcall(state, 1, 0, 0) != 0)
        lua_pop(state, 1);
    lua_pop(state, 1);

    if (lua_gettop(state) != top)
        ReportStackSizeError("InitLuaState", top, lua_gettop(state));
    return state;
}

// ---- Global readers ---------------------------------------------------------------

bool GetLuaGlobalString(lua_State* state, const char* name, std::string& out)
{
    lua_getfield(state, LUA_GLOBALSINDEX, name);
    const bool found = lua_isstring(state, -1) != 0;
    if (found)
    {
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        out.assign(text, length);
    }
    lua_pop(state, 1);
    return found;
}

bool GetLuaGlobalNumber(lua_State* state, const char* name, double& out)
{
    lua_getfield(state, LUA_GLOBALSINDEX, name);
    const bool found = lua_isnumber(state, -1) != 0;
    if (found)
        out = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return found;
}

bool GetLuaGlobalBoolean(lua_State* state, const char* name, bool& out)
{
    lua_getfield(state, LUA_GLOBALSINDEX, name);
    const bool found = lua_type(state, -1) == LUA_TBOOLEAN;
    if (found)
        out = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return found;
}

void ReportStackSizeError(const char* function, int expected, int actual)
{
    LogPrintf(g_Log, "Error: Stack size error at function \"%s\".\n", function);
    LogPrintf(g_Log, "       Correct stack size: %d, current size: %d.\n", expected, actual);
}

// ---- Native functions of the script API -----------------------------------------------

int LuaToLog(lua_State* state)
{
    if (lua_gettop(state) == 0)
        return 0;
    // Lua's own conversion, protected: a value whose __tostring raises (or a
    // script that replaced tostring) still logs, as its type name.
    lua_getglobal(state, "tostring");
    lua_pushvalue(state, -2);
    const char* text = nullptr;
    if (lua_pcall(state, 1, 1, 0) == 0)
        text = lua_tostring(state, -1);
    if (!text)
        text = luaL_typename(state, -2);
    LogPrintf(g_Log, "%s\n", text);
    return 0;
}

int LuaDebugBreak(lua_State*)
{
    return 0;
}

int LuaDofileFromStorage(lua_State* state)
{
    // An argument that is no text names no file: reported as a missing one.
    const char* name = lua_gettop(state) > 0 && lua_isstring(state, -1) ? lua_tostring(state, -1) : "";
    try
    {
        UnitController::RunLuaFiles(state, name, nullptr);
    }
    catch (const std::exception& e)
    {
        LogPrintf(g_Log, "Error at UnitController::RunLuaFiles %s running '%s'\n", e.what(), name);
    }
    return 0;
}
