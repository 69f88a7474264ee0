// Stand-ins for the power calls of the framework: a made-up power policy and
// power status, clocks the test moves by hand, and a record of every call
// that would switch the monitor off, suspend the machine or set the
// screensaver flag. Installed for the lifetime of one FakePowerCalls object.
#pragma once
#include "Engine/D3DApplication/D3DApplication.h"

#include <string>
#include <vector>

// Answers that a test sets and records that it reads back afterwards, all held in the one global
// g_FakePower. The functions in FakePowerDetail take the place of the system's: they look up their
// answer there, and those that ask or change something also note the call. A FakePowerCalls object
// resets the global and then installs these functions, so a test must set its answers after
// constructing that object or they are lost. The records outlive the object and can be read until
// the next one is made. Nothing here is locked, so calls must not come from several threads at
// once.
struct FakePower
{
    // What the system answers.
    bool powerOffTimeoutOk = true;
    UINT powerOffTimeout = 0; // SPI_GETPOWEROFFTIMEOUT, seconds
    bool policyOk = true;
    USER_POWER_POLICY policy = {};
    bool statusOk = true;
    BYTE acLineStatus = 1; // 0: on battery
    HPOWERNOTIFY powerNotify = nullptr;
    // The value CreateFile gives on failure, so by default the device cannot be opened and a test
    // must set some other handle to get further.
    HANDLE monitorDevice = INVALID_HANDLE_VALUE;
    bool devicePowerStateOk = true;
    BOOL monitorOn = TRUE;
    bool suspendOk = true;
    bool hibernateOk = true;

    // The clocks and what the sleeps did to them.
    float applicationTime = 0; // seconds
    // Wraps like the real counter: from 4294967290, a Sleep(10) leaves 4.
    DWORD ticks = 0;           // milliseconds; every sleep advances it
    std::vector<DWORD> sleeps;

    // What was asked and done.
    std::vector<std::string> calls; // "SPI get power-off", "policies", "status", "register", "open LCD", ...
    std::vector<BOOL> screensaverRunning;
    std::vector<std::string> createdFiles;
    // Kept apart from calls, so Count never sees these broadcasts.
    int monitorOffBroadcasts = 0; // SendNotifyMessage(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2)
    std::vector<std::string> otherNotifies;

    // Matches whole strings only: after "SPI get power-off", Count("SPI") is still 0.
    size_t Count(const std::string& call) const
    {
        size_t n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }
};

// Inline, so that all source files including this header share one object.
inline FakePower g_FakePower;

namespace FakePowerDetail
{
inline BOOL WINAPI SystemParametersInfo(UINT action, UINT param, PVOID value, UINT)
{
    if (action == SPI_SETSCREENSAVERRUNNING)
    {
        g_FakePower.calls.push_back("SPI set screensaver running");
        // This action carries its flag in param; value is not touched and may be null.
        g_FakePower.screensaverRunning.push_back(static_cast<BOOL>(param));
        return TRUE;
    }
    if (action == SPI_GETPOWEROFFTIMEOUT)
    {
        g_FakePower.calls.push_back("SPI get power-off");
        // The call is already recorded here, so failed requests count too; the caller's output
        // stays unwritten.
        if (!g_FakePower.powerOffTimeoutOk)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *static_cast<UINT*>(value) = g_FakePower.powerOffTimeout;
        return TRUE;
    }
    g_FakePower.calls.push_back("SPI other");
    return FALSE;
}
inline BOOLEAN WINAPI GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY, PPOWER_POLICY policy)
{
    g_FakePower.calls.push_back("policies");
    if (!g_FakePower.policyOk)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Only the user part is filled in; the rest of the caller's structure keeps what it held.
    policy->user = g_FakePower.policy;
    return TRUE;
}
inline BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status)
{
    g_FakePower.calls.push_back("status");
    if (!g_FakePower.statusOk)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    status->ACLineStatus = g_FakePower.acLineStatus;
    return TRUE;
}
inline HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE, LPCGUID setting, DWORD flags)
{
    // The GUID is compared by value and the flag must match as well; either one differing gives
    // "register other".
    g_FakePower.calls.push_back(IsEqualGUID(*setting, GUID_MONITOR_POWER_ON) && flags == DEVICE_NOTIFY_WINDOW_HANDLE
                                    ? "register monitor power for window"
                                    : "register other");
    return g_FakePower.powerNotify;
}
inline HANDLE WINAPI CreateFile(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    g_FakePower.calls.push_back("open device");
    // Stored as a std::string, so name must not be null.
    g_FakePower.createdFiles.push_back(name);
    return g_FakePower.monitorDevice;
}
inline BOOL WINAPI GetDevicePowerState(HANDLE, BOOL* on)
{
    g_FakePower.calls.push_back("device power state");
    if (!g_FakePower.devicePowerStateOk)
        return FALSE;
    *on = g_FakePower.monitorOn;
    return TRUE;
}
inline BOOL WINAPI SendNotifyMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Any other message, or a monitor broadcast with an lParam other than 2, is kept as text
    // without its window and lParam: such a broadcast reads "274 61808".
    if (wnd == HWND_BROADCAST && msg == WM_SYSCOMMAND && wParam == SC_MONITORPOWER && lParam == 2)
        ++g_FakePower.monitorOffBroadcasts;
    else
        g_FakePower.otherNotifies.push_back(std::to_string(msg) + " " + std::to_string(wParam));
    return TRUE;
}
inline BOOLEAN WINAPI SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeEventsDisabled)
{
    g_FakePower.calls.push_back(hibernate || force || wakeEventsDisabled ? "suspend with flags" : "suspend");
    if (!g_FakePower.suspendOk)
    {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    return TRUE;
}
inline BOOL WINAPI SetSystemPowerState(BOOL suspend, BOOL force)
{
    // With both arguments FALSE the real call hibernates, hence the plain name; either one set
    // gives the other text.
    g_FakePower.calls.push_back(suspend || force ? "system power state with flags" : "hibernate");
    if (!g_FakePower.hibernateOk)
    {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    return TRUE;
}
inline float ApplicationTime()
{
    return g_FakePower.applicationTime;
}
inline DWORD WINAPI TickCount()
{
    return g_FakePower.ticks;
}
inline void WINAPI Sleep(DWORD milliseconds)
{
    g_FakePower.sleeps.push_back(milliseconds);
    // Lets a loop that sleeps until TickCount reaches a limit finish at once; applicationTime does
    // not move with it.
    g_FakePower.ticks += milliseconds;
}
} // namespace FakePowerDetail

// Fresh answers and records, installed until destruction.
class FakePowerCalls
{
public:
    FakePowerCalls()
    {
        g_FakePower = FakePower();
        // Filled by position, so the order must follow the members of PowerCalls.
        const PowerCalls fake = {
            FakePowerDetail::SystemParametersInfo,
            FakePowerDetail::GetCurrentPowerPolicies,
            FakePowerDetail::GetSystemPowerStatus,
            FakePowerDetail::RegisterPowerSettingNotification,
            FakePowerDetail::CreateFile,
            FakePowerDetail::GetDevicePowerState,
            FakePowerDetail::SendNotifyMessage,
            FakePowerDetail::SetSuspendState,
            FakePowerDetail::SetSystemPowerState,
            FakePowerDetail::ApplicationTime,
            FakePowerDetail::TickCount,
            FakePowerDetail::Sleep,
        };
        // Keeping the table that was installed before lets nested objects unwind in reverse order,
        // though the inner one's reset of g_FakePower is not undone.
        m_Previous = SetPowerCalls(&fake);
    }
    ~FakePowerCalls() { SetPowerCalls(&m_Previous); }
    FakePowerCalls(const FakePowerCalls&) = delete;
    FakePowerCalls& operator=(const FakePowerCalls&) = delete;

private:
    PowerCalls m_Previous;
};
