// The native side that every script-visible class of the units shares: the
// unit Lua state, the global readers, the stack-balance report, the
// class-table binding of native classes (RegisterLuaClass), the native
// functions of the script API and the luabind registration of engine classes.
// The argument readers of the script methods (PopLuaString, PopLuaNumber,
// PopLuaBoolean) live with the animation controller in the scene layer.
#pragma once
#include "Engine/Scene/LuaArgs.h"
#include "Engine/Utils/Log.h"

#include <lua.hpp>

#include <cstdio>
#include <exception>
#include <string>

// ---- The state, global readers and the stack-balance report ---------------------

// A new state with the standard libraries, its math.random seeded from
// RandomFloat; null when no state can be created.
lua_State* InitLuaState();

// Each pushes the global, stores it when it is of the wanted kind (a string or
// number for the string, a number or numeric string for the number, a boolean
// for the boolean) and pops it again: the stack is left as it was.
bool GetLuaGlobalString(lua_State* state, const char* name, std::string& out);
bool GetLuaGlobalNumber(lua_State* state, const char* name, double& out);
bool GetLuaGlobalBoolean(lua_State* state, const char* name, bool& out);

// The two log lines of a stack-balance mismatch; nothing is repaired.
void ReportStackSizeError(const char* function, int expected, int actual);

// ---- Native functions of the script API -----------------------------------------

// "_ToLog"(text): the last argument, as Lua's tostring shows it, and a line
// break, written to the program log as they are. No argument: nothing.
int LuaToLog(lua_State* state);
// "_DebugBreak"(): nothing.
int LuaDebugBreak(lua_State* state);
// "dofileFromStorage"(name): runs that file of the main storage in this
// state; a missing file or a script error is logged, never raised.
int LuaDofileFromStorage(lua_State* state);

// ---- The class-table binding ------------------------------------------------------

// One entry of a class's method table; the table ends with a null name.
// Either a hand-written member function, which finds the script's arguments
// at 1..n (self already removed) and returns how many results it pushed, or
// a method described by its native call: a caller generated from the
// native's parameter and result types (src/Units/ScriptMethods.h) that reads
// the arguments, reports a wrong one with the entry's texts, calls the
// native and pushes its result.
template <class T> struct LuaMethod
{
    const char* name;
    int (T::*function)(lua_State* state);
    int (*call)(T& object, lua_State* state, const LuaMethod& entry) = nullptr;
    const char* badArguments = nullptr; // "%d" stands for the number of the wrong argument
    const char* stackCheck = nullptr;   // the stack check after the call, null for none
    int options = 0;                    // LuaMethodOptions
    // The method named in the report when the script object has no scene
    // object to work on; null for methods that need none.
    const char* target = nullptr;
};

enum LuaMethodOptions
{
    kLuaNameLine = 1,         // the object's name line follows the bad-argument report
    kLuaFalseOnBad = 2,       // a wrong argument is answered with false
    kLuaNilOnBad = 4,         //   ... with nil
    kLuaZeroOnBad = 8,        //   ... with 0
    kLuaFixedStackCheck = 16, // stackCheck is the first line of the two-line "before/after" report
    kLuaNoResult = 32,        // the native's result is not given to the script
    kLuaObjectRequired = 64   // a script-object argument whose native object was freed is a wrong argument
};

// What RegisterLuaClass needs of a class, one specialisation per script class:
//   static const char* const name;          Lua name, global and metatable key
//   static const LuaMethod<T> methods[];    the method table
//   static int reference;                   registry reference of the class
//                                           table (LUA_NOREF until registered)
//   static T* Create(lua_State* state);     the native object of a new script
//                                           object; it is freed with delete
template <class T> struct LuaClass;

// A script object: the full userdata every class-table object is.
struct LuaScriptObject
{
    void* object;       // the native object; null once native code freed it
    int tableReference; // registry reference of the object's own field table
};

namespace LuaBindingDetail
{
// Copies the text of a C++ exception for a Lua error raised after the catch
// block has ended (a Lua error must not leave C++ objects behind).
inline void CopyMessage(char (&buffer)[256], const char* text)
{
    std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
}

template <class T> LuaScriptObject* Check(lua_State* state, int index)
{
    return static_cast<LuaScriptObject*>(luaL_checkudata(state, index, LuaClass<T>::name));
}

// Reads a key: the class table first, then the object's own table.
template <class T> int Index(lua_State* state)
{
    LuaScriptObject* self = Check<T>(state, 1);
    lua_rawgeti(state, LUA_REGISTRYINDEX, LuaClass<T>::reference);
    lua_pushvalue(state, 2);
    lua_rawget(state, -2);
    if (!lua_isnil(state, -1))
        return 1;
    lua_pop(state, 2);
    lua_rawgeti(state, LUA_REGISTRYINDEX, self->tableReference);
    if (!lua_istable(state, -1))
        return 0;
    lua_pushvalue(state, 2);
    lua_rawget(state, -2);
    return 1;
}

// Writes a key into the object's own table only.
template <class T> int NewIndex(lua_State* state)
{
    LuaScriptObject* self = Check<T>(state, 1);
    lua_rawgeti(state, LUA_REGISTRYINDEX, self->tableReference);
    if (!lua_istable(state, -1))
        return 0;
    lua_pushvalue(state, 2);
    lua_pushvalue(state, 3);
    lua_rawset(state, -3);
    return 0;
}

template <class T> int ToString(lua_State* state)
{
    LuaScriptObject* self = Check<T>(state, 1);
    char address[32];
    std::snprintf(address, sizeof address, "%p", self->object);
    lua_pushfstring(state, "%s (%s)", LuaClass<T>::name, address);
    return 1;
}

template <class T> int Collect(lua_State* state)
{
    LuaScriptObject* self = Check<T>(state, 1);
    luaL_unref(state, LUA_REGISTRYINDEX, self->tableReference);
    self->tableReference = LUA_NOREF;
    T* object = static_cast<T*>(self->object);
    self->object = nullptr;
    delete object;
    return 0;
}

// The constructor behind the class table's "__call" and "new"; its
// arguments are ignored.
template <class T> int Construct(lua_State* state)
{
    T* object = nullptr;
    char message[256] = "";
    bool failed = false;
    try
    {
        object = LuaClass<T>::Create(state);
    }
    catch (const std::exception& e)
    {
        CopyMessage(message, e.what());
        failed = true;
    }
    if (failed)
        return luaL_error(state, "%s: %s", LuaClass<T>::name, message);
    LuaScriptObject* self = static_cast<LuaScriptObject*>(lua_newuserdata(state, sizeof(LuaScriptObject)));
    self->object = object;
    self->tableReference = LUA_NOREF;
    luaL_getmetatable(state, LuaClass<T>::name);
    lua_setmetatable(state, -2);
    lua_newtable(state);
    self->tableReference = luaL_ref(state, LUA_REGISTRYINDEX);
    return 1;
}

// Checks and removes self, then calls the entry named by the upvalue.
template <class T> int CallMethod(lua_State* state)
{
    LuaScriptObject* self = Check<T>(state, 1);
    const LuaMethod<T>* entry = static_cast<const LuaMethod<T>*>(lua_touserdata(state, lua_upvalueindex(1)));
    T* object = static_cast<T*>(self->object);
    lua_remove(state, 1);
    if (!object)
        return luaL_error(state, "%s:%s called on a deleted object", LuaClass<T>::name, entry->name);
    int results = 0;
    char message[256] = "";
    bool failed = false;
    try
    {
        results = entry->call ? entry->call(*object, state, *entry) : (object->*(entry->function))(state);
    }
    catch (const std::exception& e)
    {
        CopyMessage(message, e.what());
        failed = true;
    }
    if (failed)
        return luaL_error(state, "%s:%s: %s", LuaClass<T>::name, entry->name, message);
    return results;
}
} // namespace LuaBindingDetail

// Makes the class table (a global under the class name and a registry
// reference in LuaClass<T>::reference), the metatable registered under the
// class name, the constructor and one method closure per method-table entry.
// The stack is left as it was.
template <class T> void RegisterLuaClass(lua_State* state)
{
    using namespace LuaBindingDetail;
    const char* name = LuaClass<T>::name;
    lua_newtable(state);
    LuaClass<T>::reference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_rawgeti(state, LUA_REGISTRYINDEX, LuaClass<T>::reference);
    const int classTable = lua_gettop(state);
    luaL_newmetatable(state, name);
    const int metatable = lua_gettop(state);

    lua_pushvalue(state, classTable);
    lua_setglobal(state, name);

    lua_pushvalue(state, classTable);
    lua_setfield(state, metatable, "__metatable");
    lua_pushcfunction(state, &Index<T>);
    lua_setfield(state, metatable, "__index");
    lua_pushcfunction(state, &NewIndex<T>);
    lua_setfield(state, metatable, "__newindex");
    lua_pushcfunction(state, &ToString<T>);
    lua_setfield(state, metatable, "__tostring");
    lua_pushcfunction(state, &Collect<T>);
    lua_setfield(state, metatable, "__gc");

    lua_newtable(state);
    lua_pushcfunction(state, &Construct<T>);
    lua_setfield(state, -2, "__call");
    lua_pushcfunction(state, &Construct<T>);
    lua_setfield(state, classTable, "new");
    lua_setmetatable(state, classTable);

    for (const LuaMethod<T>* entry = LuaClass<T>::methods; entry->name; ++entry)
    {
        lua_pushlightuserdata(state, const_cast<LuaMethod<T>*>(entry));
        lua_pushcclosure(state, &CallMethod<T>, 1);
        lua_setfield(state, classTable, entry->name);
    }
    lua_pop(state, 2);
}

// Creates one object of a registered class from native code: calls the
// global class table with no arguments for one result, which stays on the
// stack. The native object, or null (nothing pushed) when the call failed or
// gave something else.
template <class T> T* CreateLuaObject(lua_State* state)
{
    const int top = lua_gettop(state);
    lua_getglobal(state, LuaClass<T>::name);
    if (lua_pcall(state, 0, 1, 0) != 0)
    {
        LogPrintf(g_Log, "LUA: %s\n", lua_tostring(state, -1) ? lua_tostring(state, -1) : "(no message)");
        lua_settop(state, top);
        return nullptr;
    }
    void* data = lua_touserdata(state, -1);
    if (!data || !lua_getmetatable(state, -1))
    {
        lua_settop(state, top);
        return nullptr;
    }
    luaL_getmetatable(state, LuaClass<T>::name);
    const bool ours = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    if (!ours)
    {
        lua_settop(state, top);
        return nullptr;
    }
    return static_cast<T*>(static_cast<LuaScriptObject*>(data)->object);
}

// Takes a script object of the registered class T from the top: false, with
// nothing removed, for a value that is not a userdata; a userdata of another
// class raises the Lua argument error naming T's class, so no object with a
// destructor may be alive in the caller. object is the native object, null
// once native code has freed it.
template <class T> bool PopLuaScriptObject(lua_State* state, T*& object)
{
    if (lua_gettop(state) == 0 || lua_type(state, -1) != LUA_TUSERDATA)
        return false;
    LuaScriptObject* self = static_cast<LuaScriptObject*>(luaL_checkudata(state, -1, LuaClass<T>::name));
    object = static_cast<T*>(self->object);
    lua_pop(state, 1);
    return true;
}

// ---- The scene wrappers --------------------------------------------------------------

class lua_Proxy;
class lua_Scene;
class lua_Object;
class lua_GeomObject;

template <> struct LuaClass<lua_Proxy>
{
    static const char* const name;
    static const LuaMethod<lua_Proxy> methods[]; // 8 entries
    static int reference;
    static lua_Proxy* Create(lua_State* state);
};
template <> struct LuaClass<lua_Scene>
{
    static const char* const name;
    static const LuaMethod<lua_Scene> methods[]; // 6 entries
    static int reference;
    static lua_Scene* Create(lua_State* state);
};
template <> struct LuaClass<lua_Object>
{
    static const char* const name;
    static const LuaMethod<lua_Object> methods[]; // 27 entries
    static int reference;
    static lua_Object* Create(lua_State* state);
};
template <> struct LuaClass<lua_GeomObject>
{
    static const char* const name;
    static const LuaMethod<lua_GeomObject> methods[]; // 21 entries
    static int reference;
    static lua_GeomObject* Create(lua_State* state);
};

// Registers lua_Proxy, creates the one proxy as the global "Proxy", then
// registers lua_Scene, lua_Object and lua_GeomObject; the native proxy.
lua_Proxy* CreateLuaProxy(lua_State* state);

// ---- luabind classes of the engine ------------------------------------------------

// Opens luabind in the state (its main thread) and declares "Material",
// "Mesh", "Object", "GeomObject" (base "Object"), "Scene" and
// "TuningControl". A tuning control that holds parameter links of this state
// must drop them (or be destroyed) before the state is closed.
void RegisterLuabindClasses(lua_State* state);
// Sets the global to the engine object as a luabind object that does not own
// it; a null pointer sets nil.
class Scene;
class TuningControl;
void SetLuabindGlobal(lua_State* state, const char* name, Scene* scene);
void SetLuabindGlobal(lua_State* state, const char* name, TuningControl* tuning);
