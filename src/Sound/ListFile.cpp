// List files: one name per line, relative names against the list's folder.
#include "Engine/Sound/ListFile.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace
{
// At most this many characters a line; a longer line ends the reading.
const size_t kLongestLine = 2022;

// True for folders as well as files.
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
} // namespace

// A null or unreadable file gives empty text. Names are appended to those already held, so the
// result tells whether the object holds names at all.
bool CListFile::Load(const char* fileName)
{
    std::string text;
    std::string base;
    if (fileName)
    {
        // The folder keeps its backslash: "C:\music\list.txt" gives "C:\music\". Without a
        // backslash the base stays empty.
        const char* slash = std::strrchr(fileName, '\\');
        if (slash)
            base.assign(fileName, static_cast<size_t>(slash - fileName + 1));
        if (FILE* file = std::fopen(fileName, "rt"))
        {
            // Room for one character more than a line may hold, its line feed
            // and the terminator.
            char line[kLongestLine + 3];
            while (std::fgets(line, static_cast<int>(sizeof line), file))
            {
                size_t length = std::strlen(line);
                if (length > 0 && line[length - 1] == '\n')
                    --length;
                if (length > kLongestLine)
                    break;
                text.append(line, length);
                text += "\n";
            }
            std::fclose(file);
        }
    }
    return Parse(base, text);
}

// Skips empty lines and lines starting with '#', and drops names found in neither place.
bool CListFile::Parse(const std::string& baseFolder, const std::string& text)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // The list's folder is tried first, so a file there wins over one of the same name in the
        // current folder; a full path is found by the second test.
        const std::string joined = baseFolder + line;
        if (Exists(joined))
            names.push_back(joined);
        else if (Exists(line))
            names.push_back(line);
    }
    return !names.empty();
}

void CListFile::ToText(std::string& out) const
{
    for (const std::string& name : names)
    {
        out += name;
        out += "\n";
    }
}

void CListFile::Save(const char* fileName) const
{
    FILE* file = fileName ? std::fopen(fileName, "wt") : nullptr;
    if (!file)
        return;
    for (const std::string& name : names)
    {
        std::fprintf(file, "%s\n", name.c_str());
        // Hands each line to the system at once, so earlier names survive if the program ends
        // midway.
        std::fflush(file);
    }
    std::fclose(file);
}
