// Program-wide values set up before the entry point runs, and the fast
// square root that reads one of them.
#pragma once
#include <cstdint>

// The square-root mantissa table: 65536 entries indexed by bits 8 to 23 of a
// float (the lowest exponent bit and the top 15 mantissa bits). Entries 0 to
// 32767 hold the roots of [2, 4) (even exponents), 32768 to 65535 those of
// [1, 2) (odd exponents). Filled before the entry point; never null.
const uint32_t* SqrtLookupTable();

// Square root through the table, exact to the top 15 mantissa bits of the
// input; 0 for 0. For positive, finite inputs.
float FastSqrt(float value);
