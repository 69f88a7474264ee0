// Argument readers of the native script methods: each takes one value off the
// Lua stack when it is of the wanted kind and leaves the stack alone when not.
#pragma once
#include <string>

struct lua_State;

// The string (or number, in its Lua text form) at the index; the slot is
// removed. False, with stack and output unchanged, for an empty stack or a
// value of another kind.
bool PopLuaString(lua_State* state, int index, std::string& out);

// The number (or numeric string) on top, narrowed to a float, then popped.
// False, with stack and output unchanged, for an empty stack or anything else.
bool PopLuaNumber(lua_State* state, float& out);

// The boolean on top, then popped. A number or nil is refused like any other
// kind: false, with stack and output unchanged.
bool PopLuaBoolean(lua_State* state, bool& out);
