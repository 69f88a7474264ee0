// The video memory of the adapter behind a monitor, as WMI reports it. Kept
// apart from the framework so that the settings program can link it alone.
#pragma once
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

struct IEnumWbemClassObject;

// Memory in bytes of the adapter that drives the monitor, as WMI's
// Win32_VideoController reports it; S_OK when read, else E_FAIL with 0.
HRESULT GetVideoMemoryByWmi(HMONITOR monitor, DWORD* videoMemory);
// Plug-and-play device id of the display device that drives the monitor
// (512 characters at most); S_OK or E_FAIL.
HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR* deviceId);

// Lists the "Win32_VideoController" instances in place of WMI's own list (the
// locator and its connection are then not made). For tests, which hand the
// query made-up adapters; null puts WMI back. Returns the function it replaces.
typedef HRESULT (*VideoControllerListFunction)(IEnumWbemClassObject** controllers);
VideoControllerListFunction SetVideoControllerList(VideoControllerListFunction list);

// What the answers for every monitor are read from: DirectDraw's drivers, the
// display devices and WMI's first ten video controllers, each in the order
// the system lists them.
struct VideoMemoryFacts
{
    struct Driver
    {
        HMONITOR monitor;
        std::string name; // 511 characters at most
    };
    struct Display
    {
        DWORD stateFlags;
        std::string name;
        std::string deviceId;
    };
    struct Controller
    {
        bool hasDeviceId; // PNPDeviceID read as a string
        std::wstring deviceId;
        bool hasMemory; // AdapterRAM read as a 32-bit integer
        DWORD memory;
    };
    std::vector<Driver> drivers;
    std::vector<Display> displays;
    std::vector<Controller> controllers;
};

// Asks the system; needs no monitor. Initialises COM on the calling thread
// for as long as it asks.
void GatherVideoMemoryFacts(VideoMemoryFacts& facts);
// The answers of GetAdapterDeviceId and GetVideoMemoryByWmi from gathered facts.
HRESULT MatchAdapterDeviceId(const VideoMemoryFacts& facts, HMONITOR monitor, WCHAR* deviceId);
HRESULT MatchVideoMemoryByWmi(const VideoMemoryFacts& facts, HMONITOR monitor, DWORD* videoMemory);

// The facts gathered from Start on: the display devices and DirectDraw's
// drivers on the calling thread in Start itself, with every library the query
// needs loaded there, and WMI's controllers on a worker thread, so that the
// slow WMI query runs beside the caller's own start-up work without the
// worker ever starting a library; the first answer waits for it. Whatever the
// gathering throws leaves no answer (E_FAIL with 0). Without Start an answer
// asks the system as GetVideoMemoryByWmi does. Finish (and the destructor)
// waits for the worker and forgets the facts.
class CVideoMemoryQuery
{
public:
    CVideoMemoryQuery() = default;
    ~CVideoMemoryQuery();
    CVideoMemoryQuery(const CVideoMemoryQuery&) = delete;
    CVideoMemoryQuery& operator=(const CVideoMemoryQuery&) = delete;

    void Start();
    HRESULT GetVideoMemoryByWmi(HMONITOR monitor, DWORD* videoMemory);
    void Finish();

private:
    void Wait();

    std::thread m_Worker;
    bool m_Started = false;
    bool m_Failed = false; // written by the worker, read after it is joined
    VideoMemoryFacts m_Facts;
    HMODULE m_Locator = nullptr; // WMI's locator library, held while the worker may use it
};

// The query the application's start-up begins before it loads its settings
// and answers while it makes the render window.
CVideoMemoryQuery& GetStartupVideoMemoryQuery();
