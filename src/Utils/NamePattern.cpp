// Name patterns over the engine's bounded regular-expression matcher.
#include "Engine/Utils/NamePattern.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/RegularExpression.h"

// Wraps the bounded expression matcher for patterns tested against names. Construction leaves
// either a compiled expression in m_Compiled or, when the pattern is too long or malformed, a
// message in m_Error. The matching methods test that pointer first, so a pattern that was refused
// matches no name instead of raising an error.
struct CNamePattern::SCompiled
{
    CRegularExpression expression;
};

CNamePattern::CNamePattern(const std::string& pattern, ELetterCase letterCase)
{
    // Checked first, so an over-long pattern is refused before the expression compiler sees it.
    if (pattern.size() > MaxLength)
    {
        m_Error = FormatString("pattern of %u characters, longer than the %u allowed",
                               static_cast<unsigned>(pattern.size()), static_cast<unsigned>(MaxLength));
        return;
    }
    CRegularExpression expression(pattern, letterCase == AnyCase ? CRegularExpression::AnyCase
                                                                 : CRegularExpression::CaseSensitive);
    if (!expression.IsValid())
    {
        m_Error = expression.GetError();
        return;
    }
    m_Compiled = std::make_shared<const SCompiled>(SCompiled{expression});
}

CNamePattern::CNamePattern(const char* pattern, ELetterCase letterCase)
{
    // A null pattern compiles nothing and sets no error text, so it simply matches no name.
    if (pattern)
        *this = CNamePattern(std::string(pattern), letterCase);
}

// A name too long or too tangled for the matcher's bounds counts as not matching.
bool CNamePattern::Matches(const std::string& name) const
{
    return m_Compiled && m_Compiled->expression.Matches(name);
}

bool CNamePattern::Matches(const std::string& name, std::vector<std::string>& groups) const
{
    // Cleared here too, since the && below skips the matcher and its own clearing when nothing was
    // compiled.
    groups.clear();
    return m_Compiled && m_Compiled->expression.Matches(name, groups);
}

// Accepts a hit anywhere in the name, where Matches needs the whole of it: "b" is found in "abc"
// but does not match it.
bool CNamePattern::Finds(const std::string& name) const
{
    return m_Compiled && m_Compiled->expression.Finds(name);
}

std::string CNamePattern::Shown(const std::string& pattern)
{
    if (pattern.size() <= MaxLength)
        return pattern;
    return pattern.substr(0, 40) + FormatString("... (%u characters)", static_cast<unsigned>(pattern.size()));
}
