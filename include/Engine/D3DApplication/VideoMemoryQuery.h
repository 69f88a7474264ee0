// The video memory of the adapter behind a monitor, as WMI reports it. Kept
// apart from the framework so that the settings program can link it alone.
#pragma once
#include <windows.h>

struct IEnumWbemClassObject;

// Memory in bytes of the adapter that drives the monitor, as WMI's
// Win32_VideoController reports it; S_OK when read, else E_FAIL with 0.
HRESULT GetVideoMemoryByWmi(HMONITOR monitor, DWORD* videoMemory);
// Plug-and-play device id of the display device that drives the monitor
// (512 characters at most); S_OK or E_FAIL.
HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR* deviceId);

// Lists the "Win32_VideoController" instances for GetVideoMemoryByWmi in
// place of WMI's own list (the locator and its connection are then not made).
// For tests, which hand the query made-up adapters; null puts WMI back.
// Returns the function it replaces.
typedef HRESULT (*VideoControllerListFunction)(IEnumWbemClassObject** controllers);
VideoControllerListFunction SetVideoControllerList(VideoControllerListFunction list);
