// A test program whose second test crashes, for the runner's own check that a
// crash ends its test program at once, failed, with the crash and its test
// named (crash-check.sh).
#include <gtest/gtest.h>

TEST(Crashing, PassesBeforeTheCrash)
{
    SUCCEED();
}

TEST(Crashing, ReadsThroughANullPointer)
{
    volatile int* nowhere = nullptr;
    EXPECT_EQ(*nowhere, 0);
}
