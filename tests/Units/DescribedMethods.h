// The table tests of the script classes' described methods: one row per
// method that a class's table describes by its native call, with a script
// call whose arguments all differ and what the native object must show after
// it, so that a row reaching another native or arguments arriving in each
// other's places show as wrong values.
#pragma once
#include "Engine/Units/LuaBinding.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

struct DescribedCall
{
    const char* method;
    std::string call;             // the script's call; a result goes to the global R
    std::function<void()> before; // sets what a reading method reads; may be empty
    std::function<void()> after;  // the checks on the native object
};

// Every described entry of T's table has exactly one row, and every row one entry.
template <class T> void ExpectOneRowPerDescribedMethod(const std::vector<DescribedCall>& rows)
{
    size_t described = 0;
    for (const LuaMethod<T>* entry = LuaClass<T>::methods; entry->name; ++entry)
    {
        if (!entry->call)
            continue;
        ++described;
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [entry](const DescribedCall& row) { return std::string(row.method) == entry->name; }),
                  1)
            << LuaClass<T>::name << ":" << entry->name;
    }
    EXPECT_EQ(described, rows.size()) << LuaClass<T>::name;
}

// Runs the rows in order; run executes a script and answers its error ("" for none).
template <class T, class Run> void RunDescribedCalls(const std::vector<DescribedCall>& rows, Run run)
{
    ExpectOneRowPerDescribedMethod<T>(rows);
    for (const DescribedCall& row : rows)
    {
        SCOPED_TRACE(std::string(LuaClass<T>::name) + ":" + row.method);
        LogCapture log;
        if (row.before)
            row.before();
        ASSERT_EQ(run(row.call), "");
        row.after();
        EXPECT_FALSE(log.Contains("bad parameter")) << log.Messages();
        EXPECT_FALSE(log.Contains("Bad parameter")) << log.Messages();
        EXPECT_FALSE(log.Contains("Stack size")) << log.Messages();
    }
}
