// Meta effects: effect files whose text carries Lua blocks. Detecting them,
// reading their one-line header blocks before any block has run, and reading
// the text the blocks produce.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Effects/EffectXmlReader.h"

#include "Engine/Utils/Log.h"

#include "TagPairSearch.h"

namespace
{
struct TBlockMatch
{
    size_t begin = std::string::npos; // the opening tag; npos when none
    size_t end = 0;                   // just after the closing tag
};

bool HasRegexMetacharacter(const std::string& text)
{
    return text.find_first_of("^$\\.*+?()[]{}|") != std::string::npos;
}

// What "(<N>)(.*?)(</N>)" finds from `from` on, for a name without
// metacharacters: the first opening tag whose nearest closing tag follows on
// the same line, by plain text search: a generated effect file may have very
// long lines.
TBlockMatch FindBlockPlain(const std::string& text, const std::string& name, size_t from)
{
    const std::string opening = "<" + name + ">";
    const std::string closing = "</" + name + ">";
    TBlockMatch match;
    for (size_t at = text.find(opening, from); at != std::string::npos; at = text.find(opening, at + 1))
    {
        const size_t content = at + opening.size();
        const size_t close = text.find(closing, content);
        if (close == std::string::npos)
            break;
        // The dot of the expression stops at either line-break character.
        const size_t lineBreak = text.find_first_of("\r\n", content);
        if (lineBreak != std::string::npos && lineBreak < close)
            continue;
        match.begin = at;
        match.end = close + closing.size();
        break;
    }
    return match;
}

// The same for names that are expression text; one that does not compile finds
// nothing. The tags are expressions of their own and the run between them is
// searched as above, so a long run costs no matcher work.
TBlockMatch FindBlockRegex(const std::string& text, const std::string& name, size_t from)
{
    TBlockMatch match;
    const CRegularExpression opening("(<" + name + ">)");
    const CRegularExpression closing("(</" + name + ">)");
    TTagPair pair;
    for (size_t at = from; FindTagPair(text, at, opening, closing, pair);)
    {
        // The dot of the run stops at either line-break character.
        const size_t lineBreak = text.find_first_of("\r\n", pair.contentBegin);
        if (lineBreak != std::string::npos && lineBreak < pair.contentEnd)
        {
            at = pair.begin + 1;
            continue;
        }
        match.begin = pair.begin;
        match.end = pair.end;
        break;
    }
    return match;
}

TBlockMatch FindBlock(const std::string& text, const std::string& name, size_t from)
{
    return HasRegexMetacharacter(name) ? FindBlockRegex(text, name, from) : FindBlockPlain(text, name, from);
}

void LogReaderMessages(const EffectXmlReader& reader, const std::string& name, const std::string& fileName)
{
    // The produced text is read once for every material that compiles the
    // effect; a broken one is reported once per load of the files.
    const std::string& parseError = reader.GetParseError();
    if (!parseError.empty() && CEffectLuaServices::Instance()->IsFirstReport("xml\n" + fileName + "\n" + parseError))
        LogEffectParseError(reader, fileName);
    const std::vector<std::string> messages = reader.GetMessages();
    if (messages.empty())
        return;
    LogPrintf(g_Log, "Messages on load meta effect %s:\n", name.c_str());
    for (const std::string& message : messages)
        LogPrintf(g_Log, "%s\n", message.c_str());
}
} // namespace

// --- Source text and header blocks --------------------------------------------------

bool Effect::SetSource(const char* text, size_t length)
{
    m_MetaText->SetText(text, length);
    m_MetaText->Split();
    if (!m_MetaText->HasBlocks())
        return false;
    m_Name.clear();
    m_Techniques.clear();
    m_Condition.clear();
    m_Meta = true;
    ReadHeaderBlock("Name");
    ReadHeaderBlock("Condition");
    return true;
}

void Effect::BindLuaState(CEffectLuaState* state)
{
    m_MetaText->SetLuaState(state);
}

// Only blocks on one line are found: the effect's own name and condition are
// written that way, while a condition spread over lines waits for the full
// read of the produced text.
bool Effect::ReadHeaderBlock(const std::string& blockName)
{
    const std::string& source = m_MetaText->GetSourceText();
    const TBlockMatch first = FindBlock(source, blockName, 0);
    if (first.begin == std::string::npos)
        return false;

    const std::string block = source.substr(first.begin, first.end - first.begin);
    bool read = true;
    EffectXmlReader reader;
    if (blockName == "Name")
        reader.ReadNameBlock(block.c_str(), this);
    else if (blockName == "Condition")
        reader.ReadConditionBlock(block.c_str(), this);
    else
    {
        LogPrintf(g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
        read = false;
    }

    // Technique names follow the effect's name in further Name elements, so
    // only a second condition is a fault.
    if (blockName == "Condition" && FindBlock(source, blockName, first.end).begin != std::string::npos)
        LogPrintf(g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
    return read;
}

// --- Produced text ------------------------------------------------------------------

bool Effect::LoadMetaText()
{
    m_Condition.clear();
    m_Techniques.clear();
    const std::string& text = m_MetaText->GetProducedText();
    EffectXmlReader reader;
    const bool read = reader.LoadFromMemory(text.data(), static_cast<unsigned>(text.size()), this);
    LogReaderMessages(reader, m_Name, m_FileName.empty() ? m_Name : m_FileName);
    // Loaded even after a failed read: the blocks would only produce the same.
    m_Loaded = true;
    return read;
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const std::map<std::string, EffectVariablePtr>* variables)
{
    if (effect == nullptr || !effect->IsMeta())
        return;
    CLuaMetaText& text = effect->GetMetaText();
    if (!text.IsUpToDate())
    {
        effect->ClearLoaded();
        const EffectVariableMap none;
        const std::set<std::string> missing = text.Update(variables ? *variables : none);
        if (!missing.empty())
            LogPrintf(g_Log, "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsLoaded())
        effect->LoadMetaText();
}
