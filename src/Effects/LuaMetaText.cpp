// The meta text of an effect file: cuts the source into text pieces and Lua
// blocks, runs the blocks and joins the pieces with what the blocks printed.
#include "Engine/Effects/EffectLuaState.h"

#include "Engine/Utils/Log.h"

#include "TagPairSearch.h"

namespace
{
struct TMatch
{
    size_t begin;     // the opening tag
    size_t codeBegin;
    size_t codeEnd;
    size_t end;       // just after the closing tag
};

bool HasRegexMetacharacter(const std::string& tag)
{
    return tag.find_first_of("^$\\.*+?()[]{}|") != std::string::npos;
}

// The opening tag, then the nearest closing tag after it: what the lazy
// expression "(open)([\s\S]*?)(close)" finds for tags without metacharacters,
// by plain text search.
std::vector<TMatch> FindBlocksPlain(const std::string& text, const std::string& opening, const std::string& closing)
{
    std::vector<TMatch> matches;
    // Two empty tags would match nothing at the same place for ever.
    if (opening.empty() && closing.empty())
        return matches;
    size_t at = 0;
    for (;;)
    {
        const size_t begin = text.find(opening, at);
        if (begin == std::string::npos)
            break;
        const size_t codeBegin = begin + opening.size();
        const size_t codeEnd = text.find(closing, codeBegin);
        if (codeEnd == std::string::npos)
            break;
        at = codeEnd + closing.size();
        matches.push_back({begin, codeBegin, codeEnd, at});
    }
    return matches;
}

// Tags are expression text, put in as they are, not escaped; a pair that does
// not compile finds no block. Each tag is its own expression and the run
// between them is found by searching for the closing tag, which gives what
// "(open)([\s\S]*?)(close)" gives without matching the run inside the
// expression, so a long block costs no matcher work.
std::vector<TMatch> FindBlocksRegex(const std::string& text, const std::string& opening, const std::string& closing)
{
    std::vector<TMatch> matches;
    const CRegularExpression open("(" + opening + ")");
    const CRegularExpression close("(" + closing + ")");
    TTagPair pair;
    for (size_t at = 0; FindTagPair(text, at, open, close, pair) && pair.end != pair.begin;)
    {
        at = pair.end;
        matches.push_back({pair.begin, pair.contentBegin, pair.contentEnd, pair.end});
    }
    return matches;
}

// Effect text is read with Windows line ends: a lone line feed gets its
// carriage return.
std::string WithCrLf(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }
    return result;
}
} // namespace

CLuaMetaText::CLuaMetaText() : m_OpeningTag("<lua>"), m_ClosingTag("</lua>") {}

void CLuaMetaText::SetText(const char* text, size_t length)
{
    m_Source.assign(text ? text : "", text ? length : 0);
    m_UpToDate = false;
}

void CLuaMetaText::SetTags(const std::string& opening, const std::string& closing)
{
    m_OpeningTag = opening;
    m_ClosingTag = closing;
    m_UpToDate = false;
}

void CLuaMetaText::Invalidate()
{
    m_Produced.clear();
    m_UpToDate = false;
}

void CLuaMetaText::AddPiece(size_t begin, size_t end)
{
    if (end <= begin)
        return;
    m_Order.push_back({false, m_Pieces.size()});
    m_Pieces.push_back(m_Source.substr(begin, end - begin));
}

void CLuaMetaText::Split()
{
    m_Pieces.clear();
    m_Blocks.clear();
    m_Order.clear();

    const bool plain = !HasRegexMetacharacter(m_OpeningTag) && !HasRegexMetacharacter(m_ClosingTag);
    const std::vector<TMatch> matches = plain ? FindBlocksPlain(m_Source, m_OpeningTag, m_ClosingTag)
                                              : FindBlocksRegex(m_Source, m_OpeningTag, m_ClosingTag);
    size_t textBegin = 0;
    for (const TMatch& match : matches)
    {
        AddPiece(textBegin, match.begin);
        m_Order.push_back({true, m_Blocks.size()});
        m_Blocks.push_back({m_Source.substr(match.codeBegin, match.codeEnd - match.codeBegin), std::string()});
        textBegin = match.end;
    }
    AddPiece(textBegin, m_Source.size());
}

std::set<std::string> CLuaMetaText::Update(const EffectVariableMap& variables)
{
    CEffectLuaServices* services = CEffectLuaServices::Instance();
    // Every run starts from a fresh state, so libraries are loaded again and
    // no global of an earlier run is seen.
    if (HasBlocks() && m_LuaState)
        m_LuaState->Reset();
    services->ClearLoadedNames();
    services->SetCurrentVariables(&variables);
    services->ClearMissingNames();

    lua_State* L = m_LuaState ? m_LuaState->GetState() : nullptr;
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        TBlock& block = m_Blocks[i];
        services->BeginBlock(static_cast<int>(i));
        const char* error = "no Lua state";
        bool failed = true;
        if (L)
        {
            failed = luaL_loadstring(L, block.code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0;
            if (failed)
            {
                error = lua_tostring(L, -1);
                if (!error)
                    error = "(error object is not a string)";
            }
        }
        if (failed && services->IsFirstReport("block\n" + services->GetSourceName() + "\n" + block.code + "\n" + error))
        {
            LogPrintf(g_Log, "Error CLuaMetaText::Update in block:\n");
            g_Log.Write(block.code);
            g_Log.Write("\n");
            LogPrintf(g_Log, "Error message: %s\n", error);
        }
        if (L)
            lua_settop(L, 0);
        block.output = WithCrLf(services->GetOutput());
    }
    services->SetCurrentVariables(nullptr);

    m_Produced.clear();
    for (const TOrderEntry& entry : m_Order)
        m_Produced += entry.isBlock ? m_Blocks[entry.index].output : m_Pieces[entry.index];
    m_UpToDate = true;
    return services->GetMissingNames();
}
