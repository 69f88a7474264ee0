// Name patterns over std::regex; its exceptions stop here.
#include "Engine/Utils/NamePattern.h"

#include "Engine/Utils/FormatString.h"

#include <regex>

struct CNamePattern::SCompiled
{
    std::regex expression;
};

CNamePattern::CNamePattern(const std::string& pattern, ELetterCase letterCase)
{
    if (pattern.size() > MaxLength)
    {
        m_Error = FormatString("pattern of %u characters, longer than the %u allowed",
                               static_cast<unsigned>(pattern.size()), static_cast<unsigned>(MaxLength));
        return;
    }
    std::regex::flag_type flags = std::regex::ECMAScript;
    if (letterCase == AnyCase)
        flags |= std::regex::icase;
    try
    {
        m_Compiled = std::make_shared<const SCompiled>(SCompiled{std::regex(pattern, flags)});
    }
    catch (const std::regex_error& error)
    {
        m_Error = error.what();
    }
}

CNamePattern::CNamePattern(const char* pattern, ELetterCase letterCase)
{
    if (pattern)
        *this = CNamePattern(std::string(pattern), letterCase);
}

namespace
{
// A name too complex for the matcher (it throws) counts as not matching.
template <typename Match> bool Guarded(const Match& match)
{
    try
    {
        return match();
    }
    catch (const std::regex_error&)
    {
        return false;
    }
}
} // namespace

bool CNamePattern::Matches(const std::string& name) const
{
    return m_Compiled && Guarded([&] { return std::regex_match(name, m_Compiled->expression); });
}

bool CNamePattern::Matches(const std::string& name, std::vector<std::string>& groups) const
{
    groups.clear();
    std::smatch match;
    if (!m_Compiled || !Guarded([&] { return std::regex_match(name, match, m_Compiled->expression); }))
        return false;
    for (size_t i = 0; i < match.size(); ++i)
        groups.push_back(match.str(i));
    return true;
}

bool CNamePattern::Finds(const std::string& name) const
{
    return m_Compiled && Guarded([&] { return std::regex_search(name, m_Compiled->expression); });
}

std::string CNamePattern::Shown(const std::string& pattern)
{
    if (pattern.size() <= MaxLength)
        return pattern;
    return pattern.substr(0, 40) + FormatString("... (%u characters)", static_cast<unsigned>(pattern.size()));
}
