// Program-wide globals that need code before the entry point runs.
//
// The language orders dynamic initialisation only within one translation
// unit, so the globals that depend on an order are defined here, in that
// order, and are destroyed in reverse at exit. Values that other code may
// need before this file's turn (the square-root table) are built by
// function-local statics on first use instead, and touched here so that
// they exist before the entry point all the same.
#include "Engine/Utils/Globals.h"

#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/Translation.h"

#include <cmath>
#include <cstring>
#include <vector>

// --- Square-root table ---------------------------------------------------------

namespace
{
std::vector<uint32_t> BuildSqrtTable()
{
    std::vector<uint32_t> table(65536);
    for (uint32_t i = 0; i < 32768; ++i)
    {
        // Even exponents: inputs in [2, 4); odd exponents: inputs in [1, 2).
        table[i] = FloatBits(std::sqrt(BitsFloat(0x40000000u | (i << 8)))) & 0x007FFFFFu;
        table[32768 + i] = FloatBits(std::sqrt(BitsFloat(0x3F800000u | (i << 8)))) & 0x007FFFFFu;
    }
    return table;
}
} // namespace

const uint32_t* SqrtLookupTable()
{
    static const std::vector<uint32_t> table = BuildSqrtTable();
    return table.data();
}

float FastSqrt(float value)
{
    uint32_t bits = FloatBits(value);
    if (bits == 0)
        return 0.0f;
    // Halve the unbiased exponent (an arithmetic shift keeps its sign).
    int32_t unbiased = static_cast<int32_t>(bits - 0x3F800000u);
    uint32_t exponent = (static_cast<uint32_t>(unbiased >> 1) + 0x3F800000u) & 0x7F800000u;
    return BitsFloat(exponent | SqrtLookupTable()[(bits >> 8) & 0xFFFFu]);
}

// --- Start-up list -------------------------------------------------------------
// In this order. Globals of the framework, scene, device, effect, sound and
// storage code join the list where their owners need them.

// The translation table, read from the program's resource, "en" selected.
CLanguages g_Languages("", g_LanguagesResourceId);

namespace
{
// Fills the square-root table before the entry point.
const uint32_t* const s_SqrtTableAtStartUp = SqrtLookupTable();
} // namespace
