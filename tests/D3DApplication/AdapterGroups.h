// Made-up adapters for the multi-head tests: the adapter and monitor tables
// creation reads, and adapter groups over the one real adapter of the
// test machine as the test Direct3D object reports them.
#pragma once
#include "Engine/D3DApplication/D3DApplication.h"
#include "support/Direct3DWrapper.h"

#include <algorithm>
#include <cstdio>
#include <vector>

inline ModeEntry TableMode(DWORD width, DWORD height, D3DFORMAT format,
                           DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING)
{
    return ModeEntry{width, height, format, behavior, D3DFMT_D24S8};
}

// Adapter entry `index` with one HAL device of these modes, the last current.
inline void FillAdapterEntry(CD3DApplication& app, UINT index, const MadeUpAdapter& adapter,
                             const std::vector<ModeEntry>& modes)
{
    AdapterEntry& a = app.Displays().Adapter(index);
    a.Identifier = adapter.Identifier;
    a.DesktopMode = adapter.DesktopMode;
    a.NumDevices = 1;
    a.CurrentDevice = 0;
    DeviceEntry& d = a.Devices[0];
    d.DeviceType = D3DDEVTYPE_HAL;
    d.Caps = adapter.Caps;
    d.Description = "HAL";
    d.CanDoWindowed = d.Windowed = TRUE;
    d.NumModes = static_cast<DWORD>(modes.size());
    for (size_t i = 0; i < modes.size(); ++i)
        d.Modes[i] = modes[i];
    d.CurrentMode = d.NumModes - 1;
}

inline void AddMonitor(CD3DApplication& app, int adapter, RECT rect, HMONITOR monitor)
{
    const DWORD index = app.Displays().GetMonitorCount();
    app.Displays().SetMonitorCount(index + 1);
    MonitorEntry& m = app.Displays().Monitor(index);
    m.hMonitor = monitor;
    m.Rect = rect;
    m.Adapter = adapter;
    m.RefreshRate = 60;
}

// Adapters group after group (`groups` gives their sizes), each group's
// first adapter its master. Adapter 0 is the real adapter, whose table entry
// and monitor the caller has made; every other one is 1024x768 with a table
// entry and a monitor of its own at x = 1280 x its ordinal, as far as the
// tables reach. Multi-head mode is asked for. The caller hands the result
// to the test Direct3D object.
inline std::vector<MadeUpAdapter> MakeAdapterGroups(CD3DApplication& app, const MadeUpAdapter& real, HMONITOR monitor,
                                                    const std::vector<UINT>& groups)
{
    std::vector<MadeUpAdapter> adapters;
    for (UINT size : groups)
    {
        const UINT master = static_cast<UINT>(adapters.size());
        for (UINT place = 0; place < size; ++place)
        {
            const UINT i = static_cast<UINT>(adapters.size());
            MadeUpAdapter a = real;
            a.Caps.NumberOfAdaptersInGroup = place == 0 ? size : 0;
            a.Caps.AdapterOrdinalInGroup = place;
            a.Caps.MasterAdapterOrdinal = master;
            std::snprintf(a.Identifier.DeviceName, sizeof a.Identifier.DeviceName, "\\\\.\\DISPLAY%u", i + 1);
            if (i > 0)
            {
                a.DesktopMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
                a.Modes = {a.DesktopMode};
                if (i < CD3DApplication::MaxAdapters)
                    FillAdapterEntry(app, i, a, {TableMode(1024, 768, D3DFMT_X8R8G8B8)});
                if (app.Displays().GetMonitorCount() < CD3DApplication::MaxMonitors)
                    AddMonitor(app, static_cast<int>(i),
                               {static_cast<LONG>(1280 * i), 0, static_cast<LONG>(1280 * i + 1024), 768}, monitor);
            }
            adapters.push_back(a);
        }
    }
    app.Displays().SetAdapterCount(std::min<UINT>(static_cast<UINT>(adapters.size()), CD3DApplication::MaxAdapters));
    app.Device().Caps() = adapters[0].Caps;
    app.Displays().SetMultiHead(TRUE);
    return adapters;
}
