// The render and texture-stage states that the device-state cache and the
// state dump know, one row per state: both components' names for it, the
// value the cache starts from, the values the cache's self-test draws, and
// how the dump writes a value.
#pragma once
#include <d3d9.h>

#include <cstddef>

namespace StateTable
{
// How the self-test draws a value.
enum TestValue
{
    Bool,
    Range, // lo..hi inclusive
    Float, // 0..1
    Mask   // any 32-bit value
};

// How the dump writes a value.
enum DumpValue
{
    AsBool,
    AsList, // the text of the value in the row's list; none for a value not in it
    AsHex,
    AsFloat
};

// One entry of a value list; a list ends with a null text.
struct ValueName
{
    DWORD value;
    const char* text;
};

// The cache's name is what its diagnostics print; the dump's name is what the
// dump files hold. They differ for a few states, and each output keeps its own.
struct RenderStateRow
{
    D3DRENDERSTATETYPE state;
    const char* cacheName;
    const char* dumpName;
    DWORD defaultValue; // what the cache writes when it takes a device
    TestValue testValue;
    DWORD lo, hi;
    DumpValue dumpValue;
    const ValueName* dumpValues;
};

struct StageStateRow
{
    D3DTEXTURESTAGESTATETYPE state;
    const char* cacheName;
    const char* dumpName;
    TestValue testValue;
    DWORD lo, hi;
    DumpValue dumpValue;
    const ValueName* dumpValues;
};

// In dump order; the self-test draws rows by index, so the order is part of
// its sequence too.
extern const RenderStateRow kRenderStates[69];
extern const StageStateRow kStageStates[17];

// The row of a state, or null for a state the table does not hold.
template <typename Row, size_t Count> const Row* FindRow(const Row (&rows)[Count], DWORD state)
{
    for (const Row& row : rows)
        if (static_cast<DWORD>(row.state) == state)
            return &row;
    return nullptr;
}
} // namespace StateTable
