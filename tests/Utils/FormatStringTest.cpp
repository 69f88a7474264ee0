// The formatter returns whole results up to its limit and nothing beyond it.
#include "Engine/Utils/FormatString.h"
#include <gtest/gtest.h>

TEST(FormatString, ReturnsWholeResultsUpToTheLimitAndEmptyBeyond)
{
    struct Case
    {
        int width;
        size_t expected;
    } cases[] = {{1, 1}, {100, 100}, {4090, 4090}, {4091, 0}, {10000, 0}};
    for (const Case& c : cases)
    {
        std::string s = FormatString("%*d", c.width, 7);
        EXPECT_EQ(s.size(), c.expected) << "width " << c.width;
        if (!s.empty())
        {
            EXPECT_EQ(s.back(), '7');
        }
    }
    EXPECT_EQ(FormatString("%s", ""), "");
    EXPECT_EQ(FormatString("%d: %s", 3, "candle"), "3: candle");
}
