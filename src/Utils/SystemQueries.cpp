// System queries: processor clock, file size, locale, administrator group.
#include "Engine/Utils/SystemQueries.h"

#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <intrin.h>

namespace
{
const int kWaitMilliseconds = 50;

// Reads the performance counter until the 50 ms count has passed, or, for
// the calibration run, only until it reads a count other than exactly that.
void CounterWait(bool wait)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        return;
    const LONGLONG target = frequency.QuadPart / 1000 * kWaitMilliseconds;
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    do
    {
        QueryPerformanceCounter(&now);
    } while (wait ? now.QuadPart - start.QuadPart < target : now.QuadPart - start.QuadPart == target);
}

// Time-stamp cycles spent in one CounterWait. Windows never bars the
// time-stamp counter in user mode, and mingw-w64 has no structured exception
// handling to catch it if it did.
int64_t CountCycles(bool wait)
{
    uint64_t before = __rdtsc();
    CounterWait(wait);
    uint64_t after = __rdtsc();
    return static_cast<int64_t>(after - before);
}
} // namespace

int MeasureCpuMhz()
{
    int64_t waited = CountCycles(true);
    int64_t overhead = CountCycles(false);
    // Cycles per microsecond over the 50 ms wait.
    return static_cast<int>((waited - overhead) / (kWaitMilliseconds * 1000));
}

int GetCpuMhz()
{
    return MeasureCpuMhz();
}

unsigned long GetFileSizeByName(const char* path, bool* exists)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
    {
        if (exists)
            *exists = false;
        return 0;
    }
    long position = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    std::fclose(file);
    if (exists)
        *exists = true;
    return static_cast<unsigned long>(size);
}

bool IsLocale24HourClock()
{
    char format[2] = {};
    if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, format, sizeof format))
        return false;
    return format[0] == '1';
}

bool LocaleUsesCelsius()
{
    // With LOCALE_RETURN_NUMBER the buffer receives a DWORD; its length is
    // given in characters.
    DWORD geoId = 0;
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_RETURN_NUMBER | LOCALE_IGEOID,
                       reinterpret_cast<LPSTR>(&geoId), sizeof geoId))
    {
        // The locations that measure temperature in Fahrenheit.
        const DWORD kUnitedStates = 244;
        const DWORD kBelize = 24;
        if (geoId == kUnitedStates || geoId == kBelize)
            return false;
    }
    return true;
}

bool IsUserAdmin()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    bool ok = CheckTokenMembership(nullptr, administrators, &member) != FALSE;
    FreeSid(administrators);
    return ok && member;
}
