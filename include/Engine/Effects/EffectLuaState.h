// The Lua state in which effect files run their <lua> blocks, the
// program-wide services that Lua code calls ("print", "PrintToLog",
// "require", "Variable"), and the meta text whose blocks are replaced by
// what they print.
#pragma once
#include "Engine/Effects/Effect.h"

#include <lua.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Storage
{
class IStorage;
}

// The variable values that a meta text's blocks read through "Variable".
typedef std::map<std::string, EffectVariablePtr> EffectVariableMap;

// ---------------------------------------------------------------------------
// CEffectLuaState: one Lua state with the base, table, math, string and os
// libraries, the registered host functions and the variable table. Reset
// rebuilds all of it, so no global of an earlier run survives.

class CEffectLuaState
{
public:
    CEffectLuaState();
    ~CEffectLuaState();
    CEffectLuaState(const CEffectLuaState&) = delete;
    CEffectLuaState& operator=(const CEffectLuaState&) = delete;

    // Sets the function as the global of that name now and after every Reset.
    void RegisterFunction(lua_CFunction function, const char* name);
    void SetVariableTableName(const std::string& name);
    // The global table of the stored name (none when the name is empty),
    // whose reads ask the current variables.
    void CreateVariableTable();
    void Reset();
    lua_State* GetState() const { return m_State; }

private:
    void Open();

    lua_State* m_State = nullptr;
    std::vector<std::pair<lua_CFunction, std::string>> m_Functions;
    std::string m_VariableTableName;
};

// ---------------------------------------------------------------------------
// CEffectLuaServices: the process-wide state behind the host functions, one
// set shared by every meta text. It makes the services non-reentrant: one
// CLuaMetaText::Update at a time, on the main thread.

class CEffectLuaServices
{
public:
    static CEffectLuaServices* Instance();
    CEffectLuaServices(const CEffectLuaServices&) = delete;
    CEffectLuaServices& operator=(const CEffectLuaServices&) = delete;

    // Where "require" reads libraries from; not owned.
    void SetLibraryStorage(Storage::IStorage* storage) { m_LibraryStorage = storage; }
    Storage::IStorage* GetLibraryStorage() const { return m_LibraryStorage; }
    // A file name in which "?" stands for the library name.
    void AppendSearchPattern(const std::string& pattern) { m_SearchPatterns.push_back(pattern); }
    const std::vector<std::string>& GetSearchPatterns() const { return m_SearchPatterns; }
    void ClearLoadedNames() { m_LoadedNames.clear(); }
    // The table "Variable" reads; not owned, null for none.
    void SetCurrentVariables(const EffectVariableMap* variables) { m_CurrentVariables = variables; }
    // Names that "Variable" was asked for and the current variables lacked.
    const std::set<std::string>& GetMissingNames() const { return m_MissingNames; }
    void ClearMissingNames() { m_MissingNames.clear(); }
    // The name that "PrintToLog" reports (the effect's file name).
    void SetSourceName(const std::string& name) { m_SourceName = name; }
    const std::string& GetSourceName() const { return m_SourceName; }

    // Failures are logged once per load of the effect files, not once for
    // every material that compiles the same broken text: true the first time
    // this failure (its file, code and error text) is seen since the last
    // clearing. The effect library clears it whenever it reads its files.
    bool IsFirstReport(const std::string& failure) { return m_Reported.insert(failure).second; }
    void ClearReportedFailures() { m_Reported.clear(); }

    // Empties the output buffer before block index runs.
    void BeginBlock(int index);
    const std::string& GetOutput() const { return m_Output; }

    // Host functions, as the effect library registers them.
    static int Print(lua_State* L);
    static int PrintToLog(lua_State* L);
    static int Require(lua_State* L);
    // The "__index" metamethod of the variable table.
    static int VariableIndex(lua_State* L);

private:
    CEffectLuaServices() = default;
    void LoadLuaLibraries(lua_State* L, const char* name);

    std::vector<std::string> m_SearchPatterns;
    Storage::IStorage* m_LibraryStorage = nullptr;
    std::set<std::string> m_LoadedNames;
    const EffectVariableMap* m_CurrentVariables = nullptr;
    std::set<std::string> m_MissingNames;
    std::string m_Output;
    int m_BlockIndex = 0;
    std::string m_SourceName;
    std::set<std::string> m_Reported;
};

// ---------------------------------------------------------------------------
// CLuaMetaText: a source text cut into text pieces and Lua blocks; an update
// runs the blocks and joins the pieces with what each block printed.

class CLuaMetaText
{
public:
    CLuaMetaText();

    void SetText(const char* text, size_t length);
    void SetTags(const std::string& opening, const std::string& closing);
    // Not owned; copies share it.
    void SetLuaState(CEffectLuaState* state) { m_LuaState = state; }
    void Split();
    bool HasBlocks() const { return !m_Blocks.empty(); }
    // Runs every block with the given variables; returns the names that the
    // blocks read and the table lacked.
    std::set<std::string> Update(const EffectVariableMap& variables);
    void Invalidate();

    const std::string& GetSourceText() const { return m_Source; }
    const std::string& GetProducedText() const { return m_Produced; }
    bool IsUpToDate() const { return m_UpToDate; }

private:
    struct TBlock
    {
        std::string code;
        std::string output;
    };
    struct TOrderEntry
    {
        bool isBlock;
        size_t index; // into the pieces or the blocks
    };

    void AddPiece(size_t begin, size_t end);

    bool m_UpToDate = false;
    CEffectLuaState* m_LuaState = nullptr;
    std::string m_OpeningTag;
    std::string m_ClosingTag;
    std::string m_Source;
    std::string m_Produced;
    std::vector<std::string> m_Pieces;
    std::vector<TBlock> m_Blocks;
    std::vector<TOrderEntry> m_Order;
};
