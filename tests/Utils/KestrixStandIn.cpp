// Stand-in for the maker's helper library: its one export records the call in
// the process environment and answers what the test asked it to.
#include <windows.h>
#include <cstdlib>

extern "C" __declspec(dllexport) BOOL WINAPI eCreateProcess(const char* file, const char* parameters, BOOL useShell)
{
    SetEnvironmentVariableA("KESTRIX_FILE", file ? file : "(null)");
    SetEnvironmentVariableA("KESTRIX_PARAMETERS", parameters ? parameters : "(null)");
    SetEnvironmentVariableA("KESTRIX_USE_SHELL", useShell ? "1" : "0");
    char result[16] = {};
    GetEnvironmentVariableA("KESTRIX_RESULT", result, sizeof result);
    return std::atoi(result);
}
