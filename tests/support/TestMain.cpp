// Entry point of every test program: no error boxes, output unbuffered so a
// crash under Wine still shows what ran before it.
#include <windows.h>
#include <cstdio>
#include <gtest/gtest.h>

#include "support/D3DTestDevice.h"

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    D3DTest::ReleaseAll();
    return result;
}
