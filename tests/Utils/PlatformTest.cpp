// The Wine check answers what the test run really is.
#include "Engine/Utils/Platform.h"
#include <gtest/gtest.h>
#include <windows.h>

TEST(Platform, DetectsWineFromNtdllExport)
{
    // The tests always run under Wine; the check must agree with the export.
    bool exported = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    EXPECT_TRUE(exported);
    EXPECT_EQ(Platform::IsRunningUnderWine(), exported);
}
