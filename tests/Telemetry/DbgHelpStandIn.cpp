// A DBGHELP.DLL of our own: its MiniDumpWriteDump writes a marker instead of
// a dump, so a test sees which library the crash filter called.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, int type,
                                                               void* exception, void* userStreams, void* callback)
{
    (void)process;
    (void)processId;
    (void)type;
    (void)exception;
    (void)userStreams;
    (void)callback;
    static const char marker[] = "DBGHELP STAND-IN";
    DWORD written = 0;
    return WriteFile(file, marker, sizeof(marker) - 1, &written, nullptr);
}
