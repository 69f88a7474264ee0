// The reader of unit script objects.
#include "Engine/Units/Unit.h"

#include "Engine/Units/LuaBinding.h"

bool PopLuaUnit(lua_State* state, CUnit*& unit)
{
    if (lua_gettop(state) == 0 || lua_type(state, -1) != LUA_TUSERDATA)
        return false;
    LuaScriptObject* self = static_cast<LuaScriptObject*>(luaL_checkudata(state, -1, "Unit"));
    unit = static_cast<CUnit*>(self->object);
    lua_pop(state, 1);
    return true;
}
