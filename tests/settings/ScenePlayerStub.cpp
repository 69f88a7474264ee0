// Stands in for the scene player in the settings program's tests; the test
// copies it as "Thornwick 3D Screensaver.exe".
//
// Without arguments (as the settings program starts it) it writes its whole
// command line, its current folder and its process id, one per line, to
// "player started.txt" beside itself, then waits until the event
// "Thornwick test player quit" is set (at most 30 s).
//
// With "/window" it makes a top-level window of the player's class
// "Direct3D Window", writes its handle to "player window.txt" beside itself
// and waits (at most 15 s) for the settings-reload message: exit code 0 when
// it came with 0 and 0, 2 with other values, 3 when it did not come.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>

namespace
{
UINT g_ReloadMessage = 0;
int g_Result = 3;

std::string OwnFolder()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string folder = module;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_ReloadMessage && g_ReloadMessage != 0)
    {
        g_Result = wParam == 0 && lParam == 0 ? 0 : 2;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WaitForReloadMessage()
{
    g_ReloadMessage = RegisterWindowMessageA("BrindlecorReloadRegInfoMessage");
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Direct3D Window";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "Direct3D Window", "Player stand-in", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (!window)
        return 4;
    std::ofstream(OwnFolder() + "player window.txt", std::ios::binary)
        << reinterpret_cast<UINT_PTR>(window) << "\n";
    SetTimer(window, 1, 15000, nullptr);
    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
    {
        if (message.message == WM_TIMER)
            break;
        DispatchMessageA(&message);
    }
    DestroyWindow(window);
    return g_Result;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "/window") == 0)
        return WaitForReloadMessage();

    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, "Thornwick test player quit");
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    {
        std::ofstream record(OwnFolder() + "player started.txt.part", std::ios::binary);
        record << GetCommandLineA() << "\n" << current << "\n" << GetCurrentProcessId() << "\n";
    }
    // Whole lines only: the test reads the file once it exists.
    MoveFileA((OwnFolder() + "player started.txt.part").c_str(), (OwnFolder() + "player started.txt").c_str());
    WaitForSingleObject(quit, 30000);
    return 0;
}
