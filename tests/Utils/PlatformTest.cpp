// The Wine check answers what the test run really is.
#include "Engine/Utils/Platform.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

TEST(Platform, WineCheckAgreesWithHowTheProgramWasStarted)
{
    // wine-run.sh sets the variable for every program it starts under Wine;
    // started on Windows, the variable is absent and the answer must be false.
    char value[8] = {};
    const DWORD length = GetEnvironmentVariableA("THORNWICK_UNDER_WINE", value, sizeof value);
    const bool startedUnderWine = length > 0 && std::string(value) == "1";
    EXPECT_EQ(Platform::IsRunningUnderWine(), startedUnderWine);
}
