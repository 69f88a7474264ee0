// Name patterns: an ECMAScript regular expression compiled once, then matched
// against many names (storage listings, scene names, tuning parameters).
#pragma once
#include <memory>
#include <string>
#include <vector>

class CNamePattern
{
public:
    enum ELetterCase
    {
        CaseSensitive,
        AnyCase
    };

    // A null pattern matches nothing. So does one that does not compile;
    // GetError then holds the reason for the caller's log line.
    explicit CNamePattern(const char* pattern, ELetterCase letterCase = CaseSensitive);
    explicit CNamePattern(const std::string& pattern, ELetterCase letterCase = CaseSensitive);

    bool IsValid() const { return m_Compiled != nullptr; }
    const std::string& GetError() const { return m_Error; }

    // The whole name matches.
    bool Matches(const std::string& name) const;
    // The whole name matches; groups then holds the whole match and every
    // capture, empty for a capture that took no part.
    bool Matches(const std::string& name, std::vector<std::string>& groups) const;
    // Some part of the name matches.
    bool Finds(const std::string& name) const;

private:
    struct SCompiled;
    // Shared and never changed after construction, so copies are cheap.
    std::shared_ptr<const SCompiled> m_Compiled;
    std::string m_Error;
};
