// Script files of the units: running a file of the main storage and the
// error report with the script lines around the failing one.
#include "Engine/Units/UnitController.h"

#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Log.h"

#include <lua.hpp>

#include <climits>
#include <cstdint>
#include <cstring>

bool UnitController::RunLuaFiles(lua_State* state, const std::string& name, std::vector<char>* keptText)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file)
    {
        LogPrintf(g_Log, "Error at UnitController::RunLuaFiles failed to open file '%s'\n", name.c_str());
        return false;
    }
    const uint32_t size = file->GetSize();
    std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
    const uint32_t read = size ? file->Read(text.data(), size) : 0;
    storage->Close(file);
    text[read] = '\0';

    if (keptText)
        *keptText = text;

    // The text is its own chunk name: messages start with "[string" and the
    // script's first line.
    int result = luaL_loadstring(state, text.data());
    if (result == 0)
        result = lua_pcall(state, 0, LUA_MULTRET, 0);
    if (result != 0)
    {
        const char* message = lua_tostring(state, -1);
        ReportLuaError(name.c_str(), text.data(), message ? message : "(error object is not a string)");
        return false;
    }
    return true;
}

namespace
{
// The failing line a message names: the last run of digits enclosed by two
// colons, as a greedy ".*:(\d+):.*" finds it. Scanned by hand, so that a
// message of any length costs no recursion. False when there is none or it
// does not fit a 32-bit signed integer.
bool FindLineNumber(const char* message, long long& line)
{
    const size_t length = std::strlen(message);
    for (size_t colon = length; colon-- > 0;)
    {
        if (message[colon] != ':')
            continue;
        size_t end = colon + 1;
        while (end < length && message[end] >= '0' && message[end] <= '9')
            ++end;
        if (end == colon + 1 || end >= length || message[end] != ':')
            continue;
        long long value = 0;
        for (size_t i = colon + 1; i < end; ++i)
        {
            value = value * 10 + (message[i] - '0');
            if (value > INT_MAX)
                return false;
        }
        line = value;
        return true;
    }
    return false;
}

// Where line n (from 1) begins and ends: lines end at CR LF; a line past
// the end of the text is empty.
void FindLine(const char* text, long long n, const char*& begin, size_t& length)
{
    const char* p = text;
    for (long long i = 1; i < n; ++i)
    {
        const char* next = std::strstr(p, "\r\n");
        if (!next)
        {
            begin = "";
            length = 0;
            return;
        }
        p = next + 2;
    }
    const char* end = std::strstr(p, "\r\n");
    begin = p;
    length = end ? static_cast<size_t>(end - p) : std::strlen(p);
}
} // namespace

void ReportLuaError(const char* fileName, const char* scriptText, const char* message)
{
    LogPrintf(g_Log, "[%s] %s\n", fileName, message);
    const char* lastColon = std::strrchr(message, ':');
    const char* tail = lastColon ? lastColon + 1 : "";

    long long failing = 0;
    if (!FindLineNumber(message, failing))
        return;
    // 64-bit arithmetic: a line number near INT_MAX must not wrap the window.
    for (long long i = failing - 2; i <= failing + 2; ++i)
    {
        if (i < 1)
            continue;
        const char* line = "";
        size_t length = 0;
        FindLine(scriptText, i, line, length);
        const std::string text(line, length);
        LogPrintf(g_Log, "%u: %s%s\n", static_cast<unsigned>(i), text.c_str(),
                  i == failing ? (std::string(" <<<---") + tail).c_str() : "");
    }
}
