// Entry point of every test program: no error boxes, output unbuffered so a
// crash under Wine still shows what ran before it.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "support/D3DTestDevice.h"

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    // The framework's crash filter, installed by a test that starts the
    // application, restarts a crashed program with this switch alone to offer
    // the report. A test program started so would run every test again, and
    // crash again, for as long as its time limit: it ends at once, failed. (A
    // test that wants the report path passes its test filter as well.)
    if (argc == 2 && std::strcmp(argv[1], "/SHOWEXCEPTION") == 0)
    {
        std::fprintf(stderr, "*** test program restarted by the crash filter after a crash: no test runs\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    D3DTest::ReleaseAll();
    return result;
}
