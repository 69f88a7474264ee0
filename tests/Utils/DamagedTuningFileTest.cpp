// The start-up load of a built-in tuning file that a bad line cuts short:
// what came before stays, and one log line names the file and the line.
#include "Engine/Utils/TuningControl.h"
#include "support/LogCapture.h"
#include <gtest/gtest.h>

TEST(DamagedTuningFile, TheStartUpLoadNamesTheFileAndTheLineThatStoppedIt)
{
    TuningControl tuning;
    LogCapture log;
    EXPECT_FALSE(tuning.LoadFromResource());
    EXPECT_TRUE(tuning.Exists("Good.First"));
    EXPECT_FALSE(tuning.Exists("Good.Second"));
    EXPECT_EQ(log.Messages(),
              "Tuning file resource CONTROLFILE 108: line 2 could not be read, the lines after it are not loaded\n");
}
