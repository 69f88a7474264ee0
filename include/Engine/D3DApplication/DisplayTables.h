// The adapter and monitor tables the application builds at start-up, and
// the choice made from them: the adapter the device is made on, whether the
// device spans the adapter group of several heads, and whether the other
// monitors are covered.
#pragma once
#include <windows.h>
#include <d3d9.h>

struct ModeEntry
{
    DWORD Width;
    DWORD Height;
    D3DFORMAT Format;
    DWORD BehaviorFlags;          // D3DCREATE_HARDWARE_ or D3DCREATE_SOFTWARE_VERTEXPROCESSING
    D3DFORMAT DepthStencilFormat; // 0 when no depth buffer is wanted
};

struct DeviceEntry
{
    enum { MaxModes = 150 };

    D3DDEVTYPE DeviceType;
    D3DCAPS9 Caps;
    const char* Description;
    BOOL CanDoWindowed;
    BOOL Windowed;
    DWORD NumModes;
    ModeEntry Modes[MaxModes];
    DWORD CurrentMode;
    D3DMULTISAMPLE_TYPE MultiSampleType;
};

struct AdapterEntry
{
    enum { MaxDevices = 5 };

    D3DADAPTER_IDENTIFIER9 Identifier;
    D3DDISPLAYMODE DesktopMode;
    DWORD NumDevices;
    DeviceEntry Devices[MaxDevices];
    DWORD CurrentDevice;
};

struct MonitorEntry
{
    char AdapterString[128];
    char MonitorString[128];
    HMONITOR hMonitor;
    RECT Rect; // virtual-desktop coordinates
    int Adapter; // Direct3D adapter whose DeviceName matches, -1 when none
    HWND hWnd;
    DWORD RefreshRate; // Hz
};

class DisplayTables
{
public:
    enum
    {
        MaxAdapters = 10,
        MaxMonitors = 9
    };

    DisplayTables() = default;
    DisplayTables(const DisplayTables&) = delete;
    DisplayTables& operator=(const DisplayTables&) = delete;

    // Entries 0 .. MaxAdapters - 1; those below GetAdapterCount() are filled.
    AdapterEntry& Adapter(DWORD index) { return m_Adapters[index]; }
    const AdapterEntry& Adapter(DWORD index) const { return m_Adapters[index]; }
    DWORD GetAdapterCount() const { return m_dwNumAdapters; }
    void SetAdapterCount(DWORD count) { m_dwNumAdapters = count; }

    // Entries 0 .. MaxMonitors - 1; those below GetMonitorCount() are filled.
    MonitorEntry& Monitor(DWORD index) { return m_Monitors[index]; }
    const MonitorEntry& Monitor(DWORD index) const { return m_Monitors[index]; }
    MonitorEntry* Monitors() { return m_Monitors; }
    const MonitorEntry* Monitors() const { return m_Monitors; }
    DWORD GetMonitorCount() const { return m_dwNumMonitors; }
    void SetMonitorCount(DWORD count) { m_dwNumMonitors = count; }

    // Index of the adapter the device is made on (an ordinal and an index
    // into the adapter table).
    DWORD GetChosenAdapter() const { return m_dwChosenAdapter; }
    void SetChosenAdapter(DWORD adapter) { m_dwChosenAdapter = adapter; }
    // The device spans the chosen adapter's group, one head per monitor.
    BOOL IsMultiHead() const { return m_bMultiHead; }
    void SetMultiHead(BOOL multiHead) { m_bMultiHead = multiHead; }
    // The monitors the device does not show on get a window of their own.
    BOOL GetCoverOtherMonitors() const { return m_bCoverOtherMonitors; }
    void SetCoverOtherMonitors(BOOL cover) { m_bCoverOtherMonitors = cover; }

private:
    AdapterEntry m_Adapters[MaxAdapters] = {};
    DWORD m_dwNumAdapters = 0;
    MonitorEntry m_Monitors[MaxMonitors] = {};
    DWORD m_dwNumMonitors = 0;
    DWORD m_dwChosenAdapter = 0;
    BOOL m_bMultiHead = FALSE;
    BOOL m_bCoverOtherMonitors = TRUE;
};
