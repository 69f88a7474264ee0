// Text files from the main storage as lines.
#pragma once
#include <boost/algorithm/string/classification.hpp>
#include <string>
#include <vector>

typedef decltype(boost::is_any_of("\n\r")) LineBreakPredicate;

// Line feed and carriage return, as a split predicate.
LineBreakPredicate LineBreakSet();

// Reads the whole file through the main storage and splits it at every run
// of line breaks: "\r\n" and blank lines give no entries of their own, but a
// leading or trailing line break gives an empty first or last entry. Bytes
// are kept as they are. A missing or empty file is logged and leaves lines
// as they were.
void ReadTextLines(const char* name, std::vector<std::string>& lines);
