// Speed of the scene player (run by hand, not by ctest):
//   PlayerBenchmark [seconds per quality]
// In one run: an empty Direct3D 9 program's start to its first presented
// frame, then the player at "GraphicsQuality" 1, 2 and 3 (sound and music off):
// its start to its first presented frame, the engine's own work per frame
// (the frame update and the render: scene update, culling, queues and the
// drawing calls, without the wait for the frame limit) over the given time
// (a whole tour by default), and its share of one core meanwhile. Each
// measurement runs in a process of its own, started by this program with a
// switch. It writes the product key's quality and sound settings.
#include "ThornwickApp.h"

#include "Engine/Utils/Registry.h"

#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char* const kMakerKey = "Software\\Brindlecor";
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";
// Five stops, each at most 25 s of waiting and a 25 s glide (the shipped tour).
const int kTourSeconds = 5 * (25 + 25);

double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double FileTimeSeconds(const FILETIME& time)
{
    return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) *
           1e-7;
}

// Seconds since this process was created.
double SinceProcessStart()
{
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    return FileTimeSeconds(now) - FileTimeSeconds(created);
}

// CPU seconds of this process so far, user and kernel.
double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

// --- An empty Direct3D 9 program ------------------------------------------------------

int RunEmpty()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "EmptyDirect3D";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("EmptyDirect3D", "Empty", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!window || !d3d)
        return 1;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferFormat = D3DFMT_UNKNOWN;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &parameters, &device)))
        return 1;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    std::printf("empty Direct3D 9 program: start to first presented frame %.0f ms\n", SinceProcessStart() * 1000.0);
    std::fflush(stdout);
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return 0;
}

// --- The player ------------------------------------------------------------------------------

class BenchApp : public CThornwickApp
{
public:
    BenchApp(const std::string& commandLine, double seconds) : CThornwickApp(commandLine), m_Seconds(seconds) {}

    HRESULT UpdateFrame() override
    {
        const double start = Seconds();
        const HRESULT result = CThornwickApp::UpdateFrame();
        m_FrameWork = Seconds() - start;
        return result;
    }
    HRESULT Render() override
    {
        const double start = Seconds();
        const HRESULT result = CThornwickApp::Render();
        m_FrameWork += Seconds() - start;
        if (m_FirstPresent > 0)
            m_Work.push_back(m_FrameWork);
        return result;
    }
    bool IsFrameDue() override
    {
        const bool due = CThornwickApp::IsFrameDue();
        if (!due)
            return false;
        ++m_Presents;
        if (m_FirstPresent <= 0)
        {
            m_FirstPresent = SinceProcessStart();
            m_WallStart = Seconds();
            m_CpuStart = ProcessCpuSeconds();
        }
        else if (Seconds() - m_WallStart >= m_Seconds && !m_Closing)
        {
            m_Wall = Seconds() - m_WallStart;
            m_Cpu = ProcessCpuSeconds() - m_CpuStart;
            m_Closing = true;
            PostMessageA(m_hRenderWnd, WM_CLOSE, 0, 0);
        }
        return true;
    }

    void Report(int quality)
    {
        std::vector<double> work = m_Work;
        std::sort(work.begin(), work.end());
        double sum = 0;
        for (double w : work)
            sum += w;
        const auto at = [&work](double fraction) {
            return work.empty() ? 0.0 : work[std::min(work.size() - 1, static_cast<size_t>(fraction * work.size()))];
        };
        std::printf("player, quality %i: start to first presented frame %.0f ms\n", quality, m_FirstPresent * 1000.0);
        std::printf("player, quality %i: %zu frames drawn and %i presented in %.1f s at a limit of %.0f frames/s\n",
                    quality, work.size(), m_Presents, m_Wall, m_fFrameRateLimit);
        std::printf("player, quality %i: work per frame mean %.2f ms, median %.2f ms, 95th percentile %.2f ms, "
                    "longest %.2f ms\n",
                    quality, work.empty() ? 0.0 : sum / work.size() * 1000.0, at(0.5) * 1000.0, at(0.95) * 1000.0,
                    work.empty() ? 0.0 : work.back() * 1000.0);
        std::printf("player, quality %i: share of one core %.0f %%\n", quality,
                    m_Wall > 0 ? m_Cpu / m_Wall * 100.0 : 0.0);
        std::fflush(stdout);
    }

private:
    double m_Seconds;
    double m_FrameWork = 0;
    std::vector<double> m_Work;
    double m_FirstPresent = 0;
    double m_WallStart = 0;
    double m_CpuStart = 0;
    double m_Wall = 0;
    double m_Cpu = 0;
    int m_Presents = 0;
    bool m_Closing = false;
};

int RunPlayer(int quality, double seconds)
{
    const std::string typed = "2: " + std::to_string(quality);
    WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "GraphicsQuality", typed.c_str(), true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "DisableSound", "2: 1", true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "DisableMusic", "2: 1", true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "DisableAnalytics", "1", true);
    BenchApp app("/s", seconds);
    if (app.Create(GetModuleHandleA(nullptr)) < 0)
        return 1;
    app.Run();
    app.Report(quality);
    if (app.m_pd3dDevice)
    {
        app.m_pd3dDevice->Release();
        app.m_pd3dDevice = nullptr;
    }
    if (app.m_pD3D)
    {
        app.m_pD3D->Release();
        app.m_pD3D = nullptr;
    }
    if (app.m_hRenderWnd)
        DestroyWindow(app.m_hRenderWnd);
    return 0;
}

// Runs this program again with the switches and waits for it.
int RunChild(const std::string& switches)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string commandLine = std::string("\"") + path + "\" " + switches;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "/empty") == 0)
        return RunEmpty();
    if (argc >= 4 && std::strcmp(argv[1], "/player") == 0)
        return RunPlayer(std::atoi(argv[2]), std::atof(argv[3]));

    const int seconds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : kTourSeconds;
    std::printf("PlayerBenchmark: %i s per quality\n", seconds);
    std::fflush(stdout);
    int failures = 0;
    failures += RunChild("/empty") != 0;
    for (int quality : {1, 2, 3})
        failures += RunChild("/player " + std::to_string(quality) + " " + std::to_string(seconds)) != 0;
    return failures;
}
