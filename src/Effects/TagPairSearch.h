// The next pair of an opening and a closing tag, each an expression of its
// own, in a text that may be a whole effect file.
#pragma once

#include <regex>
#include <string>

// Offsets into the searched text: the opening tag starts at begin, the run
// between the tags is [contentBegin, contentEnd) and the closing tag ends at
// end.
struct TTagPair
{
    size_t begin = 0;
    size_t contentBegin = 0;
    size_t contentEnd = 0;
    size_t end = 0;
};

// Finds the first opening tag at or after from and the first closing tag after
// it. The run between them is found by searching for the closing tag rather
// than by one expression with a lazy run such as "(open)([\s\S]*?)(close)":
// libstdc++ recurses once per character of such a run, which a long file
// turns into a stack overflow. A search that starts past the text's start
// sees the character before it, so "^" and "\b" keep their meaning there.
// May throw what std::regex_search throws.
inline bool FindTagPair(const std::string& text, size_t from, const std::regex& opening, const std::regex& closing,
                        TTagPair& pair)
{
    const auto flagsAt = [](size_t at) {
        return at > 0 ? std::regex_constants::match_prev_avail : std::regex_constants::match_default;
    };
    std::smatch found;
    if (from > text.size() ||
        !std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(from), text.cend(), found, opening,
                           flagsAt(from)))
        return false;
    pair.begin = from + static_cast<size_t>(found.position(0));
    pair.contentBegin = pair.begin + static_cast<size_t>(found.length(0));
    if (!std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(pair.contentBegin), text.cend(), found, closing,
                           flagsAt(pair.contentBegin)))
        return false;
    pair.contentEnd = pair.contentBegin + static_cast<size_t>(found.position(0));
    pair.end = pair.contentEnd + static_cast<size_t>(found.length(0));
    return true;
}
