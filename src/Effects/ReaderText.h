// Attribute and element texts as the effect reader's messages quote them.
#pragma once
#include "Engine/Utils/FormatString.h"

#include <string>

// A message is formatted whole or not at all (over 4090 characters it comes
// out empty), and one holds at most two quoted texts beside a name list of
// under 1,000 characters. So a text longer than this is cut and marked with
// its full length, and no message about a long value goes blank.
const size_t kReaderTextLimit = 1500;

inline std::string ReaderText(const std::string& text)
{
    if (text.size() <= kReaderTextLimit)
        return text;
    return text.substr(0, kReaderTextLimit) + FormatString("... (%u characters)", static_cast<unsigned>(text.size()));
}

// An absent attribute reads as the C library prints a null string.
inline std::string ReaderText(const char* text)
{
    return text ? ReaderText(std::string(text)) : std::string("(null)");
}
