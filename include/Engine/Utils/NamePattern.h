// Name patterns: an ECMAScript regular expression compiled once, then matched
// against many names (storage listings, scene names, tuning parameters).
#pragma once
#include <cstddef>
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

    // Longer patterns are refused unread, so a damaged list file cannot make
    // the matcher compile megabytes of expression. Real patterns are object,
    // file and parameter names with a few operators, under a hundred
    // characters. Names of any length are matched safely (RegularExpression.h).
    static constexpr size_t MaxLength = 1000;

    // A null pattern matches nothing. So does one that does not compile or is
    // longer than MaxLength; GetError then holds the reason for the caller's
    // log line.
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

    // The pattern as a log line shows it: whole up to MaxLength, else its
    // beginning and a note of its length, so the line keeps the reason after it.
    static std::string Shown(const std::string& pattern);

private:
    struct SCompiled;
    // Shared and never changed after construction, so copies are cheap.
    std::shared_ptr<const SCompiled> m_Compiled;
    std::string m_Error;
};
