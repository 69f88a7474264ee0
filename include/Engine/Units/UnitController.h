// The unit controller: the Lua state of the walking people, the script
// objects the native side talks to and the script files it runs.
#pragma once
#include <string>
#include <vector>

struct lua_State;

class UnitController
{
public:
    // Runs a Lua file of the main storage in the state: true when it was
    // found, compiled and ran. The chunk's results stay on the stack; after
    // a compile or run error the report is logged and the message stays on
    // the stack. When keptText is given it receives the file's bytes and a
    // closing zero byte, so later errors of the same script can show its
    // lines.
    static bool RunLuaFiles(lua_State* state, const std::string& name, std::vector<char>* keptText);
};

// Logs "[file] message" and, when the message names a line, the script's
// lines around it (CR LF ends a line), the failing one marked with the
// message's tail.
void ReportLuaError(const char* fileName, const char* scriptText, const char* message);
