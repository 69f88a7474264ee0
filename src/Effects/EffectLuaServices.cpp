// The host functions that effect Lua code calls and the process-wide state
// they share: output buffer, block index, variables, libraries.
#include "Engine/Effects/EffectLuaState.h"

#include "Engine/Storage/Storage.h"
#include "Engine/Utils/Log.h"

namespace
{
// A Lua error raised from a host function unwinds its frame without running
// C++ destructors (seen with the static LuaJIT under Wine), so the host
// functions raise it only where no object owning memory is alive: the work
// for one argument happens in functions that have returned by then.
// The message is the bare text: luaL_error would put the block's position
// in front of it.
int RaiseIncorrectArgument(lua_State* L)
{
    lua_pushstring(L, "incorrect argument");
    return lua_error(L);
}

bool IsText(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}
} // namespace

CEffectLuaServices* CEffectLuaServices::Instance()
{
    static CEffectLuaServices services;
    return &services;
}

void CEffectLuaServices::BeginBlock(int index)
{
    m_Output.clear();
    m_BlockIndex = index;
}

// --- Host functions ------------------------------------------------------------

int CEffectLuaServices::Print(lua_State* L)
{
    CEffectLuaServices* services = Instance();
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsText(L, i))
            return RaiseIncorrectArgument(L);
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        services->m_Output.append(text, length);
    }
    return 0;
}

int CEffectLuaServices::PrintToLog(lua_State* L)
{
    CEffectLuaServices* services = Instance();
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsText(L, i))
            return RaiseIncorrectArgument(L);
        LogPrintf(g_Log, "%s(%i) ", services->m_SourceName.c_str(), services->m_BlockIndex);
        LogPrintf(g_Log, "- %s \n", lua_tostring(L, i));
    }
    return 0;
}

int CEffectLuaServices::Require(lua_State* L)
{
    CEffectLuaServices* services = Instance();
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsText(L, i))
            return RaiseIncorrectArgument(L);
        services->LoadLuaLibraries(L, lua_tostring(L, i));
    }
    return 0;
}

int CEffectLuaServices::VariableIndex(lua_State* L)
{
    CEffectLuaServices* services = Instance();
    // A key that is neither a string nor a number is looked up as "".
    const char* key = lua_tostring(L, -1);
    const std::string name = key ? key : "";
    int32_t value = 0;
    const EffectVariableMap* variables = services->m_CurrentVariables;
    const auto found = variables ? variables->find(name) : EffectVariableMap::const_iterator();
    if (variables && found != variables->end())
    {
        if (found->second)
            value = static_cast<int32_t>(found->second->GetValue());
    }
    else
    {
        services->m_MissingNames.insert(name);
    }
    lua_pushinteger(L, value);
    return 1;
}

// --- Libraries -----------------------------------------------------------------

void CEffectLuaServices::LoadLuaLibraries(lua_State* L, const char* name)
{
    Storage::IStorage* storage = m_LibraryStorage;
    for (const std::string& pattern : m_SearchPatterns)
    {
        std::string fileName;
        for (char c : pattern)
        {
            if (c == '?')
                fileName += name;
            else
                fileName += c;
        }
        if (!m_LoadedNames.insert(fileName).second || !storage)
            continue;

        std::vector<std::string> listed;
        storage->List(fileName.c_str(), &listed);
        for (const std::string& listedName : listed)
        {
            Storage::IStorageFile* file = storage->Open(listedName.c_str());
            if (!file)
                continue;
            const uint32_t size = file->GetSize();
            // One zero byte more, so the chunk ends where the file does.
            std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
            file->Read(text.data(), size);
            const int top = lua_gettop(L);
            if (luaL_loadstring(L, text.data()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
            {
                const char* error = lua_tostring(L, -1);
                const std::string errorText = error ? error : "(error object is not a string)";
                if (IsFirstReport("library\n" + listedName + "\n" + errorText))
                    LogPrintf(g_Log, "Error LoadLuaLibraries in file '%s' = %i %s\n", listedName.c_str(), 1,
                              errorText.c_str());
            }
            // A library's results are not used.
            lua_settop(L, top);
            storage->Close(file);
        }
    }
}
