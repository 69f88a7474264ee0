// Stands in for the settings program in the input test: writes the file it
// was started from and its whole command line, one per line, to the temp
// folder, and ends.
#include <windows.h>

#include <fstream>
#include <string>

int main()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::ofstream(std::string(temp) + "InpT-settings-started.txt", std::ios::binary) << module << "\n"
                                                                                     << GetCommandLineA() << "\n";
    return 0;
}
