// Test input and output locations.
#include "support/TestPaths.h"
#include <windows.h>
#include <cstdlib>

namespace
{
std::string EnvOr(const char* name, const std::string& fallback)
{
    // An empty variable counts as unset, so the fallback applies to it too.
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

void RemoveTree(const std::string& dir)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do
    {
        std::string n = fd.cFileName;
        // Recursing into these two would walk this folder again and then its parent.
        if (n == "." || n == "..")
            continue;
        std::string p = dir + "\\" + n;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            // RemoveDirectoryA takes only empty folders, so the contents go first.
            RemoveTree(p);
            RemoveDirectoryA(p.c_str());
        }
        else
        {
            // DeleteFileA refuses a read-only file, so the attribute is cleared first.
            SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(p.c_str());
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}
} // namespace

namespace TestPaths
{
std::string Data(const std::string& name) { return std::string(THORNWICK_TEST_DATA_DIR) + "\\" + name; }
std::string Build(const std::string& name) { return std::string(THORNWICK_TEST_BUILD_DIR) + "\\" + name; }

std::string Scratch(const std::string& name)
{
    char tmp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, tmp);
    std::string root = EnvOr("THORNWICK_TEST_TMP", tmp);
    // The path from GetTempPathA ends in a backslash, which would double up in the folder name
    // built below.
    if (!root.empty() && root.back() == '\\')
        root.pop_back();
    CreateDirectoryA(root.c_str(), nullptr);
    std::string dir = root + "\\" + name + "_" + std::to_string(GetCurrentProcessId());
    // Clears what an earlier process with the same id left. RemoveTree keeps the folder itself,
    // and CreateDirectoryA then just fails on it.
    RemoveTree(dir);
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

std::string AlsaOutput() { return EnvOr("THORNWICK_ALSA_OUT", ""); }
} // namespace TestPaths
