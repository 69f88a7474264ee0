// An ordered list of file names, one per line: a playlist read from and
// written to a text file or a string (the "PlayList" value).
#pragma once
#include <string>
#include <vector>

class CListFile
{
public:
    // Reads a list file; names are added to those already held. The result
    // is that of Parse.
    bool Load(const char* fileName);
    // Adds the lines of text that name an existing file or folder, tried
    // first under baseFolder, then as they stand. True when the list is not
    // empty afterwards.
    bool Parse(const std::string& baseFolder, const std::string& text);
    // Appends every name followed by "\n".
    void ToText(std::string& out) const;
    // Writes every name on a line of its own (text mode).
    void Save(const char* fileName) const;

    void Add(const std::string& name) { names.push_back(name); }
    void RemoveAt(size_t index) { names.erase(names.begin() + static_cast<std::ptrdiff_t>(index)); }
    size_t GetCount() const { return names.size(); }
    std::string GetItem(size_t index) const { return names[index]; }

    std::vector<std::string> names;
};
