// The system calls of the settings dialogs that tests replace: Direct3D
// creation (so a test hands in made-up adapters), the monitor queries, the
// WMI monitor records and the two video-memory sources, the registry save,
// the web-page launch and the open-file dialog. Every field starts as the
// real call; ResetSettingsPlatform puts them all back.
#pragma once
#include <windows.h>
#include <commdlg.h>
#include <d3d9.h>

#include <string>
#include <vector>

class Node;

// One WmiMonitorID instance, as far as the friendly-name search reads it.
struct WmiMonitorRecord
{
    std::wstring InstanceName;
    // "UserFriendlyNameLength"; a null value reads as 0.
    DWORD UserFriendlyNameLength = 0;
    // "UserFriendlyName", one number per character; absent when null.
    bool HasUserFriendlyName = false;
    std::vector<LONG> UserFriendlyName;
};

struct SettingsPlatform
{
    IDirect3D9*(WINAPI* direct3DCreate9)(UINT sdkVersion);
    BOOL(WINAPI* getMonitorInfo)(HMONITOR monitor, LPMONITORINFO info);
    BOOL(WINAPI* enumDisplayDevices)(LPCSTR device, DWORD index, PDISPLAY_DEVICEA displayDevice, DWORD flags);
    // The WmiMonitorID instances; false when WMI cannot be asked.
    bool (*queryWmiMonitors)(std::vector<WmiMonitorRecord>& records);
    HRESULT (*videoMemoryByWmi)(HMONITOR monitor, DWORD* videoMemory);
    // DirectDraw's total video memory; false when DirectDraw does not answer.
    bool (*directDrawVideoMemory)(DWORD& total);
    // Writes the settings tree to the product key; false on failure.
    bool (*saveSettingsTree)(const Node& tree);
    // Writes a REG_SZ value of HKLM in the 64-bit view (the playlist); 0 or E_FAIL.
    HRESULT (*writeMachineString)(const char* subKey, const char* valueName, const std::string& value);
    HINSTANCE(WINAPI* shellExecute)(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                                    INT show);
    BOOL(WINAPI* getOpenFileName)(LPOPENFILENAMEA dialog);
};

SettingsPlatform& GetSettingsPlatform();
void ResetSettingsPlatform();

// The real WMI query of the WmiMonitorID instances (namespace "ROOT\WMI").
bool QueryWmiMonitorRecords(std::vector<WmiMonitorRecord>& records);
