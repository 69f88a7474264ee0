// Start-up values: the program's translation table, the square-root table
// and the fast square root over it.
#include "Engine/Utils/Globals.h"

#include "Engine/Utils/Translation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Like the settings program, this program keeps its table under id 11
// (GlobalsTest.rc) and says so by defining the id itself.
extern const unsigned short g_LanguagesResourceId = 11;

namespace
{
float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
uint32_t ToBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

TEST(Globals, TranslationTableIsReadyFromTheProgramsOwnResourceId)
{
    EXPECT_EQ(g_Languages.GetLanguageTag(), "en");
    std::string german;
    ASSERT_TRUE(g_Languages.SelectLanguage("de"));
    EXPECT_TRUE(g_Languages.Translate("Settings", german));
    EXPECT_EQ(german, "Einstellungen");
    g_Languages.SelectLanguage("en");
}

TEST(Globals, SqrtTableHoldsRootMantissasOfBothExponentHalves)
{
    const uint32_t* table = SqrtLookupTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, SqrtLookupTable()) << "one table for the process";
    EXPECT_EQ(table[0], ToBits(std::sqrt(2.0f)) & 0x7FFFFFu);
    EXPECT_EQ(table[32768], 0u) << "sqrt(1) has an empty mantissa";
    for (uint32_t i : {1u, 12345u, 32767u})
    {
        EXPECT_EQ(table[i], ToBits(std::sqrt(FromBits(0x40000000u | (i << 8)))) & 0x7FFFFFu) << i;
        EXPECT_EQ(table[32768 + i], ToBits(std::sqrt(FromBits(0x3F800000u | (i << 8)))) & 0x7FFFFFu) << i;
    }
}

TEST(Globals, FastSqrtMatchesTheRootToTheTableResolution)
{
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(FastSqrt(2.0f), std::sqrt(2.0f));
    EXPECT_EQ(FastSqrt(0.25f), 0.5f);
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    EXPECT_EQ(FastSqrt(1.0f), 1.0f);
    EXPECT_EQ(FastSqrt(1e6f), 1000.0f);

    // Only the top 15 mantissa bits are looked at.
    const float base = 3.3f;
    const uint32_t bits = ToBits(base) & ~0xFFu;
    EXPECT_EQ(FastSqrt(FromBits(bits)), FastSqrt(FromBits(bits | 0xFFu)));

    // Across the exponent range the error stays within the table's resolution.
    for (float x = 1e-30f; x < 1e30f; x *= 1.37f)
        EXPECT_NEAR(FastSqrt(x) / std::sqrt(x), 1.0f, 1.0f / 32768.0f) << x;
}
