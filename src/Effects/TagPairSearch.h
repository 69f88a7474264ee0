// The next pair of an opening and a closing tag, each an expression of its
// own, in a text that may be a whole effect file.
#pragma once

#include "Engine/Utils/RegularExpression.h"

#include <string>
#include <vector>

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
// it, which is what one expression with a lazy run such as
// "(open)([\s\S]*?)(close)" finds, without the matcher walking the run
// character by character inside its work bound. A search that starts past the
// text's start sees the character before it, so "^" and "\b" keep their
// meaning there.
inline bool FindTagPair(const std::string& text, size_t from, const CRegularExpression& opening,
                        const CRegularExpression& closing, TTagPair& pair)
{
    std::vector<CRegularExpression::TSpan> found;
    if (!opening.Find(text, from, found))
        return false;
    pair.begin = found[0].begin;
    pair.contentBegin = found[0].end;
    if (!closing.Find(text, pair.contentBegin, found))
        return false;
    pair.contentEnd = found[0].begin;
    pair.end = found[0].end;
    return true;
}
