// Whole-name matching of storage listings: an ECMAScript regular expression,
// any letter case.
#pragma once
#include <regex>
#include <string>

namespace Storage
{
class CNamePattern
{
public:
    // A null or invalid pattern matches nothing.
    explicit CNamePattern(const char* pattern)
    {
        if (!pattern)
            return;
        try
        {
            m_Regex.assign(pattern, std::regex::ECMAScript | std::regex::icase);
            m_Valid = true;
        }
        catch (const std::regex_error&)
        {
            m_Valid = false;
        }
    }

    bool IsValid() const { return m_Valid; }

    bool Matches(const std::string& name) const
    {
        if (!m_Valid)
            return false;
        try
        {
            return std::regex_match(name, m_Regex);
        }
        catch (const std::regex_error&)
        {
            return false;  // too complex for the matcher
        }
    }

private:
    std::regex m_Regex;
    bool m_Valid = false;
};
} // namespace Storage
