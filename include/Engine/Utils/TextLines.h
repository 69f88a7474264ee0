// Text files as lines. The files come through a reader that a higher layer
// installs: the main storage installs itself when it is first created, so
// this layer needs no storage of its own.
#pragma once
#include <string>
#include <vector>

// Line feed and carriage return, as a split predicate.
struct LineBreakPredicate
{
    bool operator()(char c) const { return c == '\n' || c == '\r'; }
};
LineBreakPredicate LineBreakSet();

// The whole text of the named file into text; false when there is no such
// file.
typedef bool (*TextFileReader)(const char* name, std::string& text);
// Replaces the reader of ReadTextLines; null leaves no reader (every file
// then counts as missing).
void SetTextFileReader(TextFileReader reader);

// Splits the text at every run of line breaks: "\r\n" and blank lines give no
// entries of their own, but a leading or trailing line break gives an empty
// first or last entry. Bytes are kept as they are.
void SplitTextLines(const std::string& text, std::vector<std::string>& lines);

// Reads the whole file through the installed reader and splits it as
// SplitTextLines does. A missing or empty file is logged and leaves lines as
// they were.
void ReadTextLines(const char* name, std::vector<std::string>& lines);
