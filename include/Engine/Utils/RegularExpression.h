// Regular expressions in the ECMAScript grammar the engine's patterns are
// written in, matched with bounded work and memory: the matcher keeps its
// backtracking state on the heap, so no text of any length can overflow the
// stack, and a match that would take too long (an expression such as "(.*)*Z"
// over a long text) stops and counts as no match.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CRegularExpression
{
public:
    enum ELetterCase
    {
        CaseSensitive,
        AnyCase
    };

    // Where a match or a capture lies in the text: [begin, end). A capture
    // that took no part has both at npos.
    struct TSpan
    {
        size_t begin = std::string::npos;
        size_t end = std::string::npos;
    };

    // One that does not compile matches nothing; GetError then says why.
    explicit CRegularExpression(const std::string& pattern, ELetterCase letterCase = CaseSensitive);

    bool IsValid() const { return m_Compiled != nullptr; }
    const std::string& GetError() const { return m_Error; }

    // The whole text matches.
    bool Matches(const std::string& text) const;
    // The whole text matches; groups then holds the whole match and every
    // capture, empty for a capture that took no part.
    bool Matches(const std::string& text, std::vector<std::string>& groups) const;
    // Some part of the text matches.
    bool Finds(const std::string& text) const;
    // The first match in the text, with groups as above.
    bool Finds(const std::string& text, std::vector<std::string>& groups) const;
    // The first match that starts at or after from; spans then holds the whole
    // match and every capture. The text before from is still seen by "\b" and
    // lookbehinds, and "^" does not match at from unless from is 0.
    bool Find(const std::string& text, size_t from, std::vector<TSpan>& spans) const;

private:
    enum EAnchor
    {
        Anywhere,
        WholeText
    };
    bool Run(const std::string& text, size_t from, EAnchor anchor, std::vector<TSpan>* spans) const;
    // Run from the start, with the groups' texts (empty for a group that took no part).
    bool RunForGroups(const std::string& text, EAnchor anchor, std::vector<std::string>& groups) const;

    struct SCompiled;
    // Shared and never changed after construction, so copies are cheap and
    // threads may match with one expression at once.
    std::shared_ptr<const SCompiled> m_Compiled;
    std::string m_Error;
};
