// Reading text files as lines through the installed reader.
#include "Engine/Utils/TextLines.h"

#include "Engine/Utils/Log.h"

#include <boost/algorithm/string/split.hpp>

namespace
{
TextFileReader g_TextFileReader = nullptr;
} // namespace

LineBreakPredicate LineBreakSet()
{
    return LineBreakPredicate();
}

void SetTextFileReader(TextFileReader reader)
{
    g_TextFileReader = reader;
}

void SplitTextLines(const std::string& text, std::vector<std::string>& lines)
{
    // The split replaces whatever lines held, and neighbouring characters the predicate accepts
    // count as one separator.
    boost::split(lines, text, LineBreakSet(), boost::token_compress_on);
}

void ReadTextLines(const char* name, std::vector<std::string>& lines)
{
    std::string text;
    // A missing reader, a failed read and an empty text all end in the log message, with lines
    // left as it was.
    if (g_TextFileReader && g_TextFileReader(name, text) && !text.empty())
    {
        SplitTextLines(text, lines);
        return;
    }
    LogPrintf(g_Log, "Error: Failed to open strings file name \"%s\".\n", name);
}
