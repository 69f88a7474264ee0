// Started by the video-memory test in a process of its own, so that nothing
// has made a display call or loaded DirectDraw before: the start-up query is
// begun, then this thread makes its first display call while the query's
// worker gathers. The argument, when given, is how many milliseconds the
// display call waits after the start, so that a run meets the worker at
// another point of its work. Ends with 0 once the answer came and the worker
// ended.
#include "Engine/VideoMemory/VideoMemoryQuery.h"

#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    CVideoMemoryQuery query;
    query.Start();
    if (argc > 1)
        Sleep(static_cast<DWORD>(std::atoi(argv[1])));
    const POINT origin = {0, 0};
    const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    DWORD memory = 0;
    query.GetVideoMemoryByWmi(monitor, &memory);
    query.Finish();
    return monitor ? 0 : 2;
}
