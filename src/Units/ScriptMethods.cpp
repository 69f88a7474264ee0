// The non-template parts of the described script methods: their reports,
// stack checks and default answers.
#include "ScriptMethods.h"

#include "Engine/Utils/Log.h"

namespace ScriptMethods
{
void ReportBadArgument(const char* text, int argument)
{
    if (!text)
        return;
    std::string message(text);
    // Only the first "%d" is filled in: "bad argument %d" with argument 2 prints "bad argument 2".
    // The result goes out through "%s", so a percent sign left in it prints as written.
    const size_t at = message.find("%d");
    if (at != std::string::npos)
        message.replace(at, 2, std::to_string(argument));
    LogPrintf(g_Log, "%s", message.c_str());
}

void CheckStack(lua_State* state, const char* check, bool fixedForm, int expected)
{
    const int actual = lua_gettop(state);
    // Call passes the height before reading, less the argument slots, plus the results: 4 with one
    // vector and one result gives 4 - 3 + 1 = 2.
    if (actual == expected)
        return;
    if (!fixedForm)
    {
        ReportStackSizeError(check, expected, actual);
        return;
    }
    LogPrintf(g_Log, "%s", check);
    LogPrintf(g_Log, "       Stack size before %d after %d\n", expected, actual);
}

int AnswerBadArgument(lua_State* state, int options)
{
    // With several flags set, false wins over nil and nil over zero.
    if (options & kLuaFalseOnBad)
        lua_pushboolean(state, 0);
    else if (options & kLuaNilOnBad)
        lua_pushnil(state);
    else if (options & kLuaZeroOnBad)
        lua_pushnumber(state, 0);
    else
        return 0;
    return 1;
}
} // namespace ScriptMethods
