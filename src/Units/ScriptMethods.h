// Script methods described by their native call. A method table entry made
// with LuaCall names the script method, the native member function and the
// texts of its reports; the caller generated here reads the arguments the
// native's parameters ask for from the top of the stack (the last first,
// each removed once read), writes the bad-argument report and answers with
// the entry's default when one is wrong, and otherwise calls the native,
// pushes its result and runs the stack check.
//
// Parameter kinds: float (a number or numeric string), bool (a boolean
// only), const std::string& (a string or number), const D3DXVECTOR3& (three
// numbers x, y, z) and a pointer to a class-table class (a script object of
// that class, such as a "Unit" or a "lua_Object"). Result kinds: none, bool,
// a number, const char*, std::string and std::optional of one of them (a
// native that refuses with its own report gives none: the script gets the
// entry's answer to a wrong argument).
#pragma once
#include "Engine/Units/LuaBinding.h"

#include <d3dx9math.h>

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ScriptMethods
{
template <class M> struct NativeTraits;
template <class C, class R, class... A> struct NativeTraits<R (C::*)(A...)>
{
    using Class = C;
    using Result = R;
    using Arguments = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A> struct NativeTraits<R (C::*)(A...) const> : NativeTraits<R (C::*)(A...)>
{
};

template <class V> struct Argument;
template <> struct Argument<float>
{
    static const int slots = 1;
    static bool Pop(lua_State* state, float& value, int, int*) { return PopLuaNumber(state, value); }
};
template <> struct Argument<bool>
{
    static const int slots = 1;
    static bool Pop(lua_State* state, bool& value, int, int*) { return PopLuaBoolean(state, value); }
};
template <> struct Argument<std::string>
{
    static const int slots = 1;
    static bool Pop(lua_State* state, std::string& value, int, int*) { return PopLuaString(state, -1, value); }
};
template <> struct Argument<D3DXVECTOR3>
{
    static const int slots = 3;
    // *component: which of x, y, z (0..2) was wrong.
    static bool Pop(lua_State* state, D3DXVECTOR3& value, int, int* component)
    {
        float* const v[3] = {&value.x, &value.y, &value.z};
        for (int i = 2; i >= 0; --i)
        {
            if (!PopLuaNumber(state, *v[i]))
            {
                *component = i;
                return false;
            }
        }
        return true;
    }
};
// A script object of a class-table class: a value that is not a userdata is
// a wrong argument, a userdata of another class raises the Lua argument error
// naming the class (PopLuaScriptObject). The native receives null for a
// script object whose native object was freed, unless the entry has
// kLuaObjectRequired, which makes that a wrong argument too.
template <class T> struct Argument<T*>
{
    static const int slots = 1;
    static bool Pop(lua_State* state, T*& value, int options, int*)
    {
        std::remove_const_t<T>* object = nullptr;
        if (!PopLuaScriptObject(state, object))
            return false;
        value = object;
        return object || !(options & kLuaObjectRequired);
    }
};

template <class Tuple, size_t... I> constexpr int SlotsOf(std::index_sequence<I...>)
{
    return (0 + ... + Argument<std::tuple_element_t<I, Tuple>>::slots);
}
template <class Tuple> constexpr int Slots()
{
    return SlotsOf<Tuple>(std::make_index_sequence<std::tuple_size<Tuple>::value>());
}

// Reads arguments I-1 down to 0; the number (1-based, counting stack slots)
// of the first wrong one, 0 when all were read.
template <class Tuple, size_t I> int PopArguments(lua_State* state, Tuple& values, int options)
{
    if constexpr (I == 0)
        return 0;
    else
    {
        using Value = std::tuple_element_t<I - 1, Tuple>;
        int component = 0;
        if (!Argument<Value>::Pop(state, std::get<I - 1>(values), options, &component))
            return SlotsOf<Tuple>(std::make_index_sequence<I - 1>()) + component + 1;
        return PopArguments<Tuple, I - 1>(state, values, options);
    }
}

template <class Tuple, size_t... I> constexpr bool HasScriptObjectOf(std::index_sequence<I...>)
{
    return (false || ... || std::is_pointer<std::tuple_element_t<I, Tuple>>::value);
}

template <class R> struct IsOptional : std::false_type
{
};
template <class R> struct IsOptional<std::optional<R>> : std::true_type
{
};

inline void Push(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
}
inline void Push(lua_State* state, float value)
{
    lua_pushnumber(state, value);
}
inline void Push(lua_State* state, double value)
{
    lua_pushnumber(state, value);
}
inline void Push(lua_State* state, int value)
{
    lua_pushnumber(state, value);
}
inline void Push(lua_State* state, size_t value)
{
    lua_pushnumber(state, static_cast<lua_Number>(value));
}
inline void Push(lua_State* state, const char* value)
{
    lua_pushstring(state, value);
}
inline void Push(lua_State* state, const std::string& value)
{
    lua_pushstring(state, value.c_str());
}

// Classes whose reports are followed by the object's name line.
template <class C, class = void> struct HasNameLine : std::false_type
{
};
template <class C> struct HasNameLine<C, std::void_t<decltype(std::declval<const C&>().LogNameLine())>> : std::true_type
{
};

// Classes whose methods may need a scene object: HasTarget reports a
// missing one and clears the stack.
template <class C, class = void> struct HasTargetCheck : std::false_type
{
};
template <class C>
struct HasTargetCheck<C, std::void_t<decltype(std::declval<C&>().HasTarget(nullptr, ""))>> : std::true_type
{
};

// The report's text with "%d" replaced by the argument's number.
void ReportBadArgument(const char* text, int argument);
// The stack check of an entry: the named form or the two-line fixed form.
void CheckStack(lua_State* state, const char* check, bool fixedForm, int expected);
// The entry's answer to a wrong argument: the number of results pushed.
int AnswerBadArgument(lua_State* state, int options);

template <auto Native, class T> int Call(T& object, lua_State* state, const LuaMethod<T>& entry)
{
    using Traits = NativeTraits<decltype(Native)>;
    using Arguments = typename Traits::Arguments;
    using Class = typename Traits::Class;
    if constexpr (HasTargetCheck<Class>::value)
    {
        if (entry.target && !static_cast<Class&>(object).HasTarget(state, entry.target))
            return 0;
    }
    // A script-object argument of the wrong class raises a Lua error while
    // the arguments are read; nothing read before it may need a destructor.
    static_assert(!HasScriptObjectOf<Arguments>(std::make_index_sequence<std::tuple_size<Arguments>::value>()) ||
                      std::is_trivially_destructible<Arguments>::value,
                  "script-object arguments go only with arguments that need no destructor");
    const int top = lua_gettop(state);
    Arguments arguments;
    if (const int bad = PopArguments<Arguments, std::tuple_size<Arguments>::value>(state, arguments, entry.options))
    {
        ReportBadArgument(entry.badArguments, bad);
        if constexpr (HasNameLine<Class>::value)
        {
            if (entry.options & kLuaNameLine)
                static_cast<Class&>(object).LogNameLine();
        }
        return AnswerBadArgument(state, entry.options);
    }
    Class& self = object;
    int results = 0;
    if constexpr (std::is_void<typename Traits::Result>::value)
        std::apply([&self](auto&... values) { (self.*Native)(values...); }, arguments);
    else if (entry.options & kLuaNoResult)
        std::apply([&self](auto&... values) { static_cast<void>((self.*Native)(values...)); }, arguments);
    else
    {
        const auto result = std::apply([&self](auto&... values) { return (self.*Native)(values...); }, arguments);
        if constexpr (IsOptional<std::decay_t<decltype(result)>>::value)
        {
            if (!result)
                return AnswerBadArgument(state, entry.options);
            Push(state, *result);
        }
        else
            Push(state, result);
        results = 1;
    }
    if (entry.stackCheck)
        CheckStack(state, entry.stackCheck, (entry.options & kLuaFixedStackCheck) != 0,
                   top - Slots<Arguments>() + results);
    return results;
}
} // namespace ScriptMethods

// A method table entry of the script method name, described by its native
// call; T is the script class whose table holds it (a class derived from the
// native's own class shares the native).
template <auto Native, class T = typename ScriptMethods::NativeTraits<decltype(Native)>::Class>
constexpr LuaMethod<T> LuaCall(const char* name, const char* badArguments = nullptr, const char* stackCheck = nullptr,
                               int options = 0, const char* target = nullptr)
{
    return LuaMethod<T>{name, nullptr, &ScriptMethods::Call<Native, T>, badArguments, stackCheck, options, target};
}
