// Change handlers of the tuning parameters and the rename rules that move them.
#include "Engine/Utils/TuningHandlers.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TuningControl.h"

#include <set>

// --- Registration --------------------------------------------------------------

void CTuningHandlers::Add(CEntry entry)
{
    const size_t count = entry.m_Names.size();
    for (const std::string& name : entry.m_Names)
        m_Tables[count - 1].emplace(name, entry); // after the entries already under that name

    // Looked up from the last name to the first, so missing ones are created
    // in that order; the handler still gets its values in name order.
    float values[5];
    for (size_t i = count; i-- > 0;)
        values[i] = ReadValue(entry.m_Names[i]);
    entry.m_Call(values);
}

void CTuningHandlers::AddChangeHandler(const std::string& name, Handler1 handler)
{
    if (!handler)
    {
        LogPrintf(g_Log, "Error: empty tuning change handler for \"%s\" ignored\n", name.c_str());
        return;
    }
    Add({{name}, [handler](const float* v) { handler(v[0]); }});
}

void CTuningHandlers::AddChangeHandler(const std::string& name1, const std::string& name2, Handler2 handler)
{
    if (!handler)
    {
        LogPrintf(g_Log, "Error: empty tuning change handler for \"%s\" ignored\n", name1.c_str());
        return;
    }
    Add({{name1, name2}, [handler](const float* v) { handler(v[0], v[1]); }});
}

void CTuningHandlers::AddChangeHandler(const std::string& name1, const std::string& name2,
                                       const std::string& name3, Handler3 handler)
{
    if (!handler)
    {
        LogPrintf(g_Log, "Error: empty tuning change handler for \"%s\" ignored\n", name1.c_str());
        return;
    }
    Add({{name1, name2, name3}, [handler](const float* v) { handler(v[0], v[1], v[2]); }});
}

void CTuningHandlers::AddChangeHandler(const std::string& name1, const std::string& name2,
                                       const std::string& name3, const std::string& name4, Handler4 handler)
{
    if (!handler)
    {
        LogPrintf(g_Log, "Error: empty tuning change handler for \"%s\" ignored\n", name1.c_str());
        return;
    }
    Add({{name1, name2, name3, name4}, [handler](const float* v) { handler(v[0], v[1], v[2], v[3]); }});
}

void CTuningHandlers::AddChangeHandler(const std::string& name1, const std::string& name2,
                                       const std::string& name3, const std::string& name4,
                                       const std::string& name5, Handler5 handler)
{
    if (!handler)
    {
        LogPrintf(g_Log, "Error: empty tuning change handler for \"%s\" ignored\n", name1.c_str());
        return;
    }
    Add({{name1, name2, name3, name4, name5},
         [handler](const float* v) { handler(v[0], v[1], v[2], v[3], v[4]); }});
}

// --- Calls ---------------------------------------------------------------------

// As GetValuePtr: creates a missing parameter with 0, brings a removed one
// back and marks it used.
float CTuningHandlers::ReadValue(const std::string& name)
{
    return *m_Tuning.GetValuePtr(name);
}

void CTuningHandlers::Call(const CEntry& entry)
{
    float values[5];
    for (size_t i = 0; i < entry.m_Names.size(); ++i)
        values[i] = ReadValue(entry.m_Names[i]);
    entry.m_Call(values);
}

void CTuningHandlers::FireHandlers(const std::string& name)
{
    for (Table& table : m_Tables)
    {
        auto range = table.equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
            Call(it->second);
    }
}

void CTuningHandlers::FireAllHandlers()
{
    for (Table& table : m_Tables)
        for (const auto& stored : table)
            Call(stored.second);
}

void CTuningHandlers::OnValueEdited(const std::string& name, float value)
{
    if (m_Listener)
        m_Listener->OnChange(name, value);

    auto single = m_Tables[0].equal_range(name);
    for (auto it = single.first; it != single.second; ++it)
        it->second.m_Call(&value);
    for (size_t count = 2; count <= 5; ++count)
    {
        auto range = m_Tables[count - 1].equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
            Call(it->second);
    }
}

// --- Renames -------------------------------------------------------------------

namespace
{
// sed-style replacement: "&" is the whole match, a backslash and a digit n
// capture n (nothing when there is none), a backslash and any other
// character that character.
std::string Substitute(const std::vector<std::string>& groups, const std::string& replacement)
{
    std::string result;
    for (size_t i = 0; i < replacement.size(); ++i)
    {
        char c = replacement[i];
        if (c == '&')
        {
            result += groups[0];
        }
        else if (c == '\\' && i + 1 < replacement.size())
        {
            char next = replacement[++i];
            if (next >= '0' && next <= '9')
            {
                size_t group = static_cast<size_t>(next - '0');
                if (group < groups.size())
                    result += groups[group];
            }
            else
            {
                result += next;
            }
        }
        else
        {
            result += c;
        }
    }
    return result;
}

// Case-sensitive; an invalid pattern is logged under the caller's name.
CNamePattern Compile(const std::string& pattern, const char* caller)
{
    CNamePattern compiled(pattern);
    if (!compiled.IsValid())
        LogPrintf(g_Log, "Error: %s: invalid pattern \"%s\" (%s)\n", caller, CNamePattern::Shown(pattern).c_str(),
                  compiled.GetError().c_str());
    return compiled;
}
} // namespace

// The new name of a parameter by the first rule that matches all of it;
// the name itself when none does or the result is empty.
std::string CTuningHandlers::Translate(const std::string& name) const
{
    std::vector<std::string> groups;
    for (const auto& rule : m_Rules)
    {
        if (rule.first.Matches(name, groups))
        {
            std::string result = Substitute(groups, rule.second);
            return result.empty() ? name : result;
        }
    }
    return name;
}

bool CTuningHandlers::RenameParameters(const std::string& pattern, const std::string& replacement)
{
    CNamePattern expression = Compile(pattern, "RenameParameters");
    if (!expression.IsValid())
        return false;
    m_Rules.emplace_back(std::move(expression), replacement);

    // Every rule is tried again on every one-name handler, in key order. A
    // name that translates to itself stays where it is.
    Table& single = m_Tables[0];
    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newNames;
    for (auto it = single.begin(); it != single.end(); it = single.upper_bound(it->first))
    {
        std::string newName = Translate(it->first);
        if (newName == it->first)
            continue;
        moves.emplace_back(it->first, newName);
        newNames.insert(newName);
    }

    for (const auto& move : moves)
    {
        auto range = single.equal_range(move.first);
        std::vector<CEntry> moved;
        for (auto it = range.first; it != range.second; ++it)
            moved.push_back(it->second);
        single.erase(range.first, range.second);
        for (CEntry& entry : moved)
        {
            entry.m_Names[0] = move.second;
            single.emplace(move.second, std::move(entry));
        }
        m_Tuning.GetLeaf(move.first)->Remove();
    }

    for (const std::string& name : newNames)
    {
        if (!m_Tuning.Exists(name))
            *m_Tuning.GetValuePtr(name) = 0.0f;
        ReadValue(name);
        FireHandlers(name);
    }
    return true;
}

bool CTuningHandlers::RemoveChangeHandlers(const std::string& pattern)
{
    const CNamePattern expression = Compile(pattern, "RemoveChangeHandlers");
    if (!expression.IsValid())
        return false;
    // The five-name table keeps its entries.
    for (size_t count = 1; count <= 4; ++count)
    {
        Table& table = m_Tables[count - 1];
        for (auto it = table.begin(); it != table.end();)
        {
            if (expression.Finds(it->first))
                it = table.erase(it);
            else
                ++it;
        }
    }
    return true;
}
