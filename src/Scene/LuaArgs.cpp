// Argument readers of the native script methods.
#include "Engine/Scene/LuaArgs.h"

#include <lua.hpp>

bool PopLuaString(lua_State* state, int index, std::string& out)
{
    if (lua_gettop(state) == 0 || !lua_isstring(state, index))
        return false;
    size_t length = 0;
    // Converts a number in place to its text: the slot is removed right after.
    const char* text = lua_tolstring(state, index, &length);
    out.assign(text, length);
    lua_remove(state, index);
    return true;
}

bool PopLuaNumber(lua_State* state, float& out)
{
    if (lua_gettop(state) == 0 || !lua_isnumber(state, -1))
        return false;
    out = static_cast<float>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return true;
}

bool PopLuaBoolean(lua_State* state, bool& out)
{
    if (lua_gettop(state) == 0 || lua_type(state, -1) != LUA_TBOOLEAN)
        return false;
    out = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return true;
}
