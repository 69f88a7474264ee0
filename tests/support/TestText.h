// Small text helpers for checking logs and dumps in tests.
#pragma once
#include <string>

namespace TestText
{
// How many times `what` occurs in `text` (overlapping occurrences count).
inline size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace TestText
