// Speed of the scene player (run by hand, not by ctest):
//   PlayerBenchmark [seconds per quality] [runs]
// In one run: an empty Direct3D 9 program's start to its first presented
// frame, then the player at "GraphicsQuality" 1, 2, 3 and 4 (sound and music
// off): its start by phase up to its first presented frame, the engine's own
// work per frame (the frame update and the render: scene update, culling,
// queues and the drawing calls, without the wait for the frame limit) over
// the given time (a whole tour by default), and its share of one core
// meanwhile. Each measurement runs in a process of its own, started by this
// program with a switch; with several runs, the table shows for each program
// the run whose first frame came soonest. It writes the product key's quality
// and sound settings.
//
// The phases are cut at the program log's lines (stamped to the millisecond)
// and at marks this program logs from the application's hooks.
#include "ThornwickApp.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "support/ChildProcess.h"

#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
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

// The results file a child writes: "name milliseconds" lines.
void WriteResults(const std::string& path, const std::vector<std::pair<std::string, double>>& results)
{
    std::ofstream out(path);
    for (const auto& result : results)
        out << result.first << ' ' << result.second << '\n';
}

int RunEmpty(const std::string& results)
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
    WriteResults(results, {{"first frame", SinceProcessStart() * 1000.0}});
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return 0;
}

// --- The player's start by phase ---------------------------------------------------------

// Seconds of the local day of a FILETIME in UTC.
double LocalSecondsOfDay(const FILETIME& utc)
{
    FILETIME local = {};
    SYSTEMTIME t = {};
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, &t);
    return t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds / 1000.0;
}

// Every stamped log line with its time in seconds since the process started.
std::vector<std::pair<double, std::string>> StampedLogLines()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const double start = LocalSecondsOfDay(created);
    std::vector<std::pair<double, std::string>> lines;
    std::istringstream text(g_Log.GetTextSince(0));
    std::string line;
    while (std::getline(text, line))
    {
        unsigned h, m, sec, ms;
        int used = 0;
        if (std::sscanf(line.c_str(), "%2u:%2u:%2u:%4u - %n", &h, &m, &sec, &ms, &used) == 4 && used > 0)
            lines.emplace_back(h * 3600.0 + m * 60.0 + sec + ms / 1000.0 - start, line.substr(used));
    }
    return lines;
}

// A phase ends at the first log line that begins with its mark (after the
// previous phase's end); a phase whose mark is missing is left out.
struct Phase
{
    const char* name;
    const char* endMark;
};
const Phase kPhases[] = {
    {"process start to application start", "bench: create"},
    {"window, system information, adapters", "bench: before device"},
    {"device creation", "bench: device objects"},
    {"settings, tuning, fonts, targets", "bench: load scene"},
    {"three packs parsed (loading total)", "bench: first loading step"},
    {"first loading-screen frame drawn", "bench: first loading frame"},
    {"Indoor.SSS built", "bench: pack 2"},
    {"Outdoor.SSS built", "bench: pack 3"},
    {"Units.sss parsed and built, cameras", "Init skybox"},
    {"skybox pack built", "Loading Skybox"},
    {"environment maps, table reflection", "Init sounds"},
    {"sounds", "bench: sounds done"},
    {"units and their scripts", "Init noise objects"},
    {"noise, ambient, lights, flames", "Init glow"},
    {"glow and render targets", "bench: scene loaded"},
    {"up to the first scene frame", "bench: first scene frame"},
};

// --- The player ------------------------------------------------------------------------------

class BenchApp : public CThornwickApp
{
public:
    BenchApp(const std::string& commandLine, double seconds) : CThornwickApp(commandLine), m_Seconds(seconds) {}

    HRESULT Create(HINSTANCE instance) override
    {
        LogPrintf(g_Log, "bench: create\n");
        return CThornwickApp::Create(instance);
    }
    HRESULT BeforeDeviceCreation() override
    {
        LogPrintf(g_Log, "bench: before device\n");
        return CThornwickApp::BeforeDeviceCreation();
    }
    HRESULT InitDeviceObjects() override
    {
        LogPrintf(g_Log, "bench: device objects\n");
        return CThornwickApp::InitDeviceObjects();
    }
    HRESULT LoadScene() override
    {
        LogPrintf(g_Log, "bench: load scene\n");
        const HRESULT result = CThornwickApp::LoadScene();
        LogPrintf(g_Log, "bench: scene loaded\n");
        return result;
    }
    void InitSounds() override
    {
        CThornwickApp::InitSounds();
        LogPrintf(g_Log, "bench: sounds done\n");
    }
    // A pack's first record reports index 0.
    void OnLoadingProgress(uint32_t index, uint32_t total) override
    {
        if (index == 0 && total != 0 && ++m_Packs == 1)
            LogPrintf(g_Log, "bench: first loading step\n");
        else if (index == 0 && total != 0)
            LogPrintf(g_Log, "bench: pack %i\n", m_Packs);
        CThornwickApp::OnLoadingProgress(index, total);
    }
    void DrawLoadingScreen(unsigned step) override
    {
        CThornwickApp::DrawLoadingScreen(step);
        if (!m_LoadingFrame)
        {
            m_LoadingFrameAt = SinceProcessStart();
            LogPrintf(g_Log, "bench: first loading frame\n");
        }
        m_LoadingFrame = true;
    }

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
            LogPrintf(g_Log, "bench: first scene frame\n");
            m_WallStart = Seconds();
            m_CpuStart = ProcessCpuSeconds();
        }
        else if (Seconds() - m_WallStart >= m_Seconds && !m_Closing)
        {
            m_Wall = Seconds() - m_WallStart;
            m_Cpu = ProcessCpuSeconds() - m_CpuStart;
            m_Closing = true;
            PostMessageA(Window().GetRenderWindow(), WM_CLOSE, 0, 0);
        }
        return true;
    }

    void Report(int quality, const std::string& resultsPath)
    {
        std::vector<std::pair<std::string, double>> results;
        const std::vector<std::pair<double, std::string>> lines = StampedLogLines();
        size_t next = 0;
        double previous = 0;
        for (const Phase& phase : kPhases)
        {
            size_t found = next;
            while (found < lines.size() && lines[found].second.compare(0, std::strlen(phase.endMark), phase.endMark))
                ++found;
            if (found == lines.size())
                continue;
            results.emplace_back(phase.name, (lines[found].first - previous) * 1000.0);
            previous = lines[found].first;
            next = found + 1;
        }
        results.emplace_back("first loading-screen frame", m_LoadingFrameAt * 1000.0);
        results.emplace_back("first frame", m_FirstPresent * 1000.0);
        WriteResults(resultsPath, results);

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
    int m_Packs = 0;
    bool m_LoadingFrame = false;
    double m_LoadingFrameAt = 0;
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

int RunPlayer(int quality, double seconds, const std::string& results)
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
    app.Report(quality, results);
    app.Device().ReleaseDevice();
    app.Device().ReleaseD3D();
    if (app.Window().GetRenderWindow())
        DestroyWindow(app.Window().GetRenderWindow());
    return 0;
}

// Runs this program again with the switches and waits for it.
int RunChild(const std::string& switches)
{
    ChildProcess child("\"" + ThisProgram() + "\" " + switches, nullptr, nullptr, true);
    if (!child.Started())
        return -1;
    return static_cast<int>(child.Wait(INFINITE));
}

std::map<std::string, double> ReadResults(const std::string& path)
{
    std::map<std::string, double> results;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t space = line.rfind(' ');
        if (space != std::string::npos)
            results[line.substr(0, space)] = std::atof(line.c_str() + space + 1);
    }
    return results;
}

// The best of the runs of one program: the one whose first frame came soonest.
std::map<std::string, double> BestRun(const std::string& switches, int runs, int& failures)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "PlayerBenchmark.txt";
    std::map<std::string, double> best;
    for (int run = 0; run < runs; ++run)
    {
        DeleteFileA(path.c_str());
        failures += RunChild(switches + " \"" + path + "\"") != 0;
        std::map<std::string, double> results = ReadResults(path);
        if (results.count("first frame") &&
            (best.empty() || results["first frame"] < best["first frame"]))
            best = results;
    }
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "/empty") == 0)
        return RunEmpty(argv[2]);
    if (argc >= 5 && std::strcmp(argv[1], "/player") == 0)
        return RunPlayer(std::atoi(argv[2]), std::atof(argv[3]), argv[4]);

    const int seconds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : kTourSeconds;
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1;
    std::printf("PlayerBenchmark: %i s per quality, best of %i run(s)\n", seconds, runs);
    std::fflush(stdout);
    int failures = 0;
    const double empty = BestRun("/empty", runs, failures)["first frame"];
    std::vector<std::map<std::string, double>> players;
    const int qualities[] = {1, 2, 3, 4};
    for (int quality : qualities)
        players.push_back(BestRun("/player " + std::to_string(quality) + " " + std::to_string(seconds), runs, failures));

    std::printf("\nstart by phase, ms                      ");
    for (int quality : qualities)
        std::printf("  quality %i", quality);
    std::printf("\n");
    auto row = [&](const std::string& name) {
        std::printf("%-40s", name.c_str());
        for (auto& player : players)
        {
            if (player.count(name))
                std::printf(" %10.0f", player[name]);
            else
                std::printf(" %10s", "-");
        }
        std::printf("\n");
    };
    for (const Phase& phase : kPhases)
        row(phase.name);
    std::printf("empty Direct3D 9 program, first frame    %10.0f\n", empty);
    row("first loading-screen frame");
    row("first frame");
    std::printf("%-40s", "first frame / empty program's");
    for (auto& player : players)
        std::printf(" %9.1fx", empty > 0 ? player["first frame"] / empty : 0.0);
    std::printf("\n%-40s", "loading screen / empty program's");
    for (auto& player : players)
        std::printf(" %9.1fx", empty > 0 ? player["first loading-screen frame"] / empty : 0.0);
    std::printf("\n");
    return failures;
}
