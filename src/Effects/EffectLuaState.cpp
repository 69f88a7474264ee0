// The effect Lua state: a Lua state with the five libraries effect code may
// use, the registered host functions and the variable table.
#include "Engine/Effects/EffectLuaState.h"

namespace
{
const char kVariableIndexName[] = "__variable_index";

// Lua 5.1 wants its library openers called from Lua, with the library name as
// the argument, not as plain C functions.
void OpenLibrary(lua_State* L, lua_CFunction opener, const char* name)
{
    lua_pushcfunction(L, opener);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}
} // namespace

CEffectLuaState::CEffectLuaState()
{
    Open();
}

CEffectLuaState::~CEffectLuaState()
{
    if (m_State)
        lua_close(m_State);
}

void CEffectLuaState::Open()
{
    m_State = luaL_newstate();
    if (!m_State)
        return;
    OpenLibrary(m_State, luaopen_base, "");
    OpenLibrary(m_State, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(m_State, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(m_State, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_State, luaopen_os, LUA_OSLIBNAME);
}

void CEffectLuaState::RegisterFunction(lua_CFunction function, const char* name)
{
    m_Functions.emplace_back(function, name ? name : "");
    if (!m_State)
        return;
    lua_pushcclosure(m_State, function, 0);
    lua_setfield(m_State, LUA_GLOBALSINDEX, m_Functions.back().second.c_str());
}

void CEffectLuaState::SetVariableTableName(const std::string& name)
{
    m_VariableTableName = name;
    CreateVariableTable();
}

void CEffectLuaState::CreateVariableTable()
{
    if (m_VariableTableName.empty() || !m_State)
        return;
    lua_State* L = m_State;
    lua_newtable(L);
    lua_setfield(L, LUA_GLOBALSINDEX, m_VariableTableName.c_str());

    lua_pushcclosure(L, CEffectLuaServices::VariableIndex, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, kVariableIndexName);

    lua_getfield(L, LUA_GLOBALSINDEX, m_VariableTableName.c_str());
    lua_newtable(L);
    lua_getfield(L, LUA_GLOBALSINDEX, kVariableIndexName);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void CEffectLuaState::Reset()
{
    if (m_State)
        lua_close(m_State);
    Open();
    if (!m_State)
        return;
    CreateVariableTable();
    for (const auto& entry : m_Functions)
    {
        lua_pushcclosure(m_State, entry.first, 0);
        lua_setfield(m_State, LUA_GLOBALSINDEX, entry.second.c_str());
    }
}
