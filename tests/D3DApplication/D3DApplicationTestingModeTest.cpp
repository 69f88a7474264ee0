// The testing-mode switch turns testing mode on for the whole process, so
// this case has a program of its own.
#include <gtest/gtest.h>

#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Utils/Timer.h"

TEST(TestingModeSwitchTest, SwitchBetweenOtherWordsTurnsItOnWithItsThreeNumbers)
{
    ASSERT_FALSE(IsTestingMode());
    CD3DApplication app("\"C:\\prog.exe\" /s /TESTINGMODE=3,10,2 /w");
    EXPECT_TRUE(app.Testing().IsOn());
    EXPECT_EQ(app.Testing().GetShots(), 3);
    EXPECT_EQ(app.Testing().GetFirstDelay(), 10);
    EXPECT_EQ(app.Testing().GetInterval(), 2);
    // Switched on before the global clock was first asked for, so the
    // application's clock is the fixed-step testing clock.
    EXPECT_TRUE(IsTestingMode());
    EXPECT_EQ(app.m_pGlobalTimer, GetGlobalTimer());
    EXPECT_NE(dynamic_cast<CGlobalDebugTimer*>(app.m_pGlobalTimer), nullptr);

    // A number of any length is matched without exhausting the stack; leading
    // zeros leave its value.
    CD3DApplication padded("/s /TESTINGMODE=" + std::string(100000, '0') + "4,0,1");
    EXPECT_TRUE(padded.Testing().IsOn());
    EXPECT_EQ(padded.Testing().GetShots(), 4);
    EXPECT_EQ(padded.Testing().GetInterval(), 1);
}
