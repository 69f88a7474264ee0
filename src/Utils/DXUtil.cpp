// DXUtil general routines: the stoppable application clock, the gamma ramp,
// registry values, string conversion, debugger output, the time-stamp counter
// and render-target queries.
#include "Engine/Utils/DXUtil.h"

#include <intrin.h>
#include <mmsystem.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace DXUtil
{
// --- the application clock -------------------------------------------------------

namespace
{
// Two parallel clocks share this state: the tick fields serve the performance counter, the second
// fields timeGetTime. In both, a zero stop value means running, and the base is the moment that
// counts as time zero.
struct ClockState
{
    bool initialised = false;
    bool counter = false;
    LONGLONG ticksPerSecond = 0;
    LONGLONG stopTicks = 0;
    LONGLONG baseTicks = 0;
    double stopSeconds = 0.0;
    double baseSeconds = 0.0;
};
ClockState g_Clock;
} // namespace

// Application time is now minus base. Stop records the moment, and Start moves the base forward by
// the length of the pause. With 1000 ticks a second, base 5000, Stop at 8000 and Start at 10000,
// the base becomes 7000, so time goes on from 3 seconds. Start belongs first or after a Stop,
// since on a running clock it would add the whole counter to the base.
float Timer(TimerCommand command)
{
    if (!g_Clock.initialised)
    {
        g_Clock.initialised = true;
        LARGE_INTEGER frequency;
        g_Clock.counter = QueryPerformanceFrequency(&frequency) != FALSE;
        if (g_Clock.counter)
            g_Clock.ticksPerSecond = frequency.QuadPart;
    }
    if (command != TimerCommand::Start && command != TimerCommand::Stop && command != TimerCommand::GetApplicationTime)
        return -1.0f;

    if (g_Clock.counter)
    {
        LONGLONG now;
        // While stopped, time queries see the stop moment and a second Stop keeps the first one.
        // Start needs the real time to measure the pause.
        if (g_Clock.stopTicks != 0 && command != TimerCommand::Start)
            now = g_Clock.stopTicks;
        else
        {
            LARGE_INTEGER counter;
            QueryPerformanceCounter(&counter);
            now = counter.QuadPart;
        }
        switch (command)
        {
        case TimerCommand::GetApplicationTime:
            // The difference is taken in whole ticks and divided in double; only the result is
            // narrowed to float.
            return static_cast<float>(static_cast<double>(now - g_Clock.baseTicks) /
                                      static_cast<double>(g_Clock.ticksPerSecond));
        case TimerCommand::Start:
            // On the very first Start both values are 0, so the base becomes the current count.
            g_Clock.baseTicks += now - g_Clock.stopTicks;
            g_Clock.stopTicks = 0;
            return 0.0f;
        default:
            g_Clock.stopTicks = now;
            return 0.0f;
        }
    }

    double now;
    // Without a performance counter the same steps run on timeGetTime's milliseconds, turned into
    // seconds.
    if (g_Clock.stopSeconds != 0.0 && command != TimerCommand::Start)
        now = g_Clock.stopSeconds;
    else
        now = static_cast<double>(static_cast<unsigned>(timeGetTime())) * 0.001;
    switch (command)
    {
    case TimerCommand::GetApplicationTime:
        return static_cast<float>(now - g_Clock.baseSeconds);
    case TimerCommand::Start:
        g_Clock.baseSeconds += now - g_Clock.stopSeconds;
        g_Clock.stopSeconds = 0.0;
        return 0.0f;
    default:
        g_Clock.stopSeconds = now;
        return 0.0f;
    }
}

// --- gamma ---------------------------------------------------------------------------

namespace
{
D3DGAMMARAMP g_SavedRamp;
bool g_RampNotSaved = true;
} // namespace

// Maps the ramp saved on the first call, not the one in force, so repeated calls do not add up:
// two calls with factor 0.5 give the same ramp as one.
void SetGammaRamp(IDirect3DDevice9* device, GammaMapping mapping, double factor)
{
    if (g_RampNotSaved)
    {
        device->GetGammaRamp(0, &g_SavedRamp);
        g_RampNotSaved = false;
        for (int i = 0; i < 256; ++i)
        {
            g_SavedRamp.red[i] = static_cast<WORD>(g_SavedRamp.red[i] << 8);
            g_SavedRamp.green[i] = static_cast<WORD>(g_SavedRamp.green[i] << 8);
            g_SavedRamp.blue[i] = static_cast<WORD>(g_SavedRamp.blue[i] << 8);
        }
    }
    D3DGAMMARAMP ramp = g_SavedRamp;
    // Entries 0 and 1 keep their saved values.
    for (int i = 2; i < 256; ++i)
    {
        ramp.red[i] = static_cast<WORD>(mapping(g_SavedRamp.red[i], factor));
        ramp.green[i] = static_cast<WORD>(mapping(g_SavedRamp.green[i], factor));
        ramp.blue[i] = static_cast<WORD>(mapping(g_SavedRamp.blue[i], factor));
    }
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

// Factors from 0 to 1 keep the result within an entry's 16 bits: 40000 at 0.5 gives 20000.
int GammaScale(WORD entry, double factor)
{
    return static_cast<int>(static_cast<double>(entry) * factor);
}

// Scales the entry to 0..1 (the constant is 1/65535), raises it to 1/factor and scales back. Entry
// 16384 at factor 2 is about 0.25, whose root of about 0.5 gives 32767. Factors above 1 brighten,
// those between 0 and 1 darken.
int GammaPower(WORD entry, double factor)
{
    return static_cast<int>(65535.0 * std::pow(static_cast<double>(entry) * 1.5259021896696422e-05, 1.0 / factor));
}

// --- registry ---------------------------------------------------------------------------

HRESULT ReadRegString(HKEY key, const char* valueName, char* buffer, DWORD byteSize, const char* defaultValue)
{
    DWORD type = 0;
    DWORD size = byteSize;
    // A stored string longer than the buffer fails the query as well, so the default replaces it
    // rather than a cut value.
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    {
        if (buffer && byteSize > 0)
        {
            // Bounded: the default never runs past the caller's buffer.
            lstrcpynA(buffer, defaultValue ? defaultValue : "", static_cast<int>(byteSize));
        }
    }
    // S_OK also covers the default, so callers cannot tell whether the value existed.
    return S_OK;
}

HRESULT WriteRegString(HKEY key, const char* valueName, const char* text)
{
    // REG_SZ data includes its closing zero: "abc" is stored as 4 bytes.
    const DWORD size = static_cast<DWORD>(std::strlen(text) + 1);
    if (RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

HRESULT ReadRegDword(HKEY key, const char* valueName, DWORD* value, DWORD defaultValue)
{
    DWORD type = 0;
    DWORD size = sizeof(DWORD);
    // A stored value of more than four bytes fails the query too and yields the default.
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        *value = defaultValue;
    return S_OK;
}

HRESULT WriteRegDword(HKEY key, const char* valueName, DWORD value)
{
    if (RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
        ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

HRESULT ReadRegGuid(HKEY key, const char* valueName, GUID* value, const GUID& defaultValue)
{
    DWORD type = 0;
    DWORD size = sizeof(GUID);
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        *value = defaultValue;
    return S_OK;
}

HRESULT WriteRegGuid(HKEY key, const char* valueName, const GUID& value)
{
    // The structure is stored as its 16 raw bytes, the layout ReadRegGuid reads back.
    if (RegSetValueExA(key, valueName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof(GUID)) !=
        ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

// --- strings -------------------------------------------------------------------------------

void AnsiToWide(WCHAR* destination, const char* source, int capacity)
{
    if (!destination || !source)
        return;
    // With -1 the size comes from the source, so the destination must hold the whole text and its
    // zero.
    if (capacity == -1)
        capacity = static_cast<int>(std::strlen(source)) + 1;
    if (capacity < 1)
        return;
    // Converts what fits and always ends with a zero.
    const int written = MultiByteToWideChar(CP_ACP, 0, source, -1, destination, capacity);
    if (written == 0 && capacity > 1)
    {
        // The source did not fit: convert its first capacity - 1 bytes alone.
        MultiByteToWideChar(CP_ACP, 0, source, capacity - 1, destination, capacity - 1);
    }
    // The last cell is written even after a short text, so all of capacity must be writable.
    destination[capacity - 1] = 0;
}

void WideToAnsi(char* destination, const WCHAR* source, int capacity)
{
    if (!destination || !source)
        return;
    if (capacity == -1)
        capacity = static_cast<int>(lstrlenW(source)) + 1;
    if (capacity < 1)
        return;
    const int written = WideCharToMultiByte(CP_ACP, 0, source, -1, destination, capacity, nullptr, nullptr);
    // Second try for a text that did not fit: "hello" with capacity 4 becomes "hel" and the zero.
    if (written == 0 && capacity > 1)
        WideCharToMultiByte(CP_ACP, 0, source, capacity - 1, destination, capacity - 1, nullptr, nullptr);
    destination[capacity - 1] = 0;
}

void CopyAnsi(char* destination, const char* source, int capacity)
{
    if (!destination || !source)
        return;
    if (capacity == -1)
        std::strcpy(destination, source);
    else if (capacity > 0)
        std::strncpy(destination, source, static_cast<size_t>(capacity));
}

// --- diagnostics and device queries ---------------------------------------------------

HRESULT DebugOut(const char* file, DWORD line, HRESULT result, const char* message)
{
    // Only the prefix and the result code pass through this buffer; the message goes out directly
    // and may be longer.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s(%ld): ", file, static_cast<long>(line));
    OutputDebugStringA(buffer);
    OutputDebugStringA(message);
    if (FAILED(result))
    {
        std::snprintf(buffer, sizeof buffer, "(hr=%08lx)\n", static_cast<unsigned long>(result));
        OutputDebugStringA(buffer);
    }
    OutputDebugStringA("\n");
    // Handing the result back unchanged lets a caller report and return in one expression.
    return result;
}

unsigned long long ReadTimeStamp()
{
    return __rdtsc();
}

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* description)
{
    IDirect3DSurface9* target = nullptr;
    // GetRenderTarget adds a reference to the surface, hence the Release below. On failure the
    // description stays untouched.
    if (FAILED(device->GetRenderTarget(0, &target)) || !target)
        return false;
    target->GetDesc(description);
    target->Release();
    return true;
}

} // namespace DXUtil
