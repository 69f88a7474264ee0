// Clocks: raw sources, the global clock, local clocks and testing-mode time.
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

#include <ctime>

namespace
{
// SetTestingMode sets this, and nothing here clears it again.
bool g_TestingMode = false;
// Both clocks are made on the first call of GetGlobalTimer that needs them and are kept from then
// on.
CGlobalDebugTimer* g_DebugTimer = nullptr;
CTimer* g_RealTimer = nullptr;

// The global clock's time in whole milliseconds, the reading of every raw
// source in testing mode.
int64_t TestingModeMilliseconds()
{
    // The fraction is cut off, so 1.2345 seconds reads as 1234.
    return static_cast<int64_t>(GetGlobalTimer()->GetTime() * 1000.0);
}
} // namespace

// --- Raw sources -------------------------------------------------------------

CMultimediaTimer::CMultimediaTimer()
{
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR && caps.wPeriodMin)
        m_Period = caps.wPeriodMin;
    // This must follow the choice of m_Period, which ReadTicks already uses.
    m_StartTick = ReadTicks();
}

uint64_t CMultimediaTimer::ReadTicks()
{
    if (g_TestingMode)
        return static_cast<uint64_t>(TestingModeMilliseconds());
    // The raised resolution is held only around the read, not for the life of
    // the program.
    timeBeginPeriod(m_Period);
    DWORD raw = timeGetTime();
    timeEndPeriod(m_Period);
    // The 32-bit reading wraps to zero after about 49.7 days, so differences are taken on the
    // extended 64-bit count instead.
    return m_Ticks.Extend(raw);
}

double CMultimediaTimer::GetTime()
{
    int64_t elapsed = static_cast<int64_t>(ReadTicks() - m_StartTick);
    // Ticks are milliseconds: 2000 of them at speed 2 with an offset of 1 give 5 seconds.
    return static_cast<double>(elapsed) * 0.001 * m_Speed + m_Offset;
}

void CMultimediaTimer::SetTime(float seconds)
{
    m_StartTick = ReadTicks();
    m_Offset = seconds;
}

void CMultimediaTimer::SetSpeed(float factor)
{
    // The time reached at the old speed is folded into the offset first, or the whole elapsed span
    // would be rescaled. After 10 seconds at speed 1, a change to 2 reads 12 one second later, not
    // 21 or more.
    SetTime(static_cast<float>(GetTime()));
    m_Speed = factor;
}

CQueryPerformanceTimer::CQueryPerformanceTimer()
{
    int64_t frequency = 0;
    // On failure m_Frequency keeps its earlier value, so the division below does not use the zero
    // that a failed query writes.
    if (AppQueryPerformanceFrequency(&frequency) && frequency > 0)
        m_Frequency = frequency;
    m_SecondsPerCount = 1.0 / static_cast<double>(m_Frequency);
    AppQueryPerformanceCounter(&m_StartCount);
}

double CQueryPerformanceTimer::GetTime()
{
    int64_t now = 0;
    AppQueryPerformanceCounter(&now);
    return static_cast<double>(now - m_StartCount) * m_SecondsPerCount + m_Offset;
}

void CQueryPerformanceTimer::SetTime(float seconds)
{
    AppQueryPerformanceCounter(&m_StartCount);
    m_Offset = seconds;
}

// --- Local clocks --------------------------------------------------------------

CChildTimer::CChildTimer(float speed, double startTime, CTimer* parent)
    : m_Speed(speed), m_Time(startTime), m_LastParentTime(parent->GetTime()), m_Parent(parent)
{
}

// Reading moves the clock: each call adds the parent's advance since the last call, times the
// speed. If the parent goes from 10 to 14 at speed 0.5, m_Time grows by 2.
double CChildTimer::GetTime()
{
    double p = m_Parent->GetTime();
    m_Time = (p - m_LastParentTime) * m_Speed + m_Time;
    m_LastParentTime = p;
    return m_Time;
}

void CChildTimer::SetTime(float seconds)
{
    m_Time = seconds;
    // Without a fresh parent reading, the next GetTime would add parent time from before the set.
    m_LastParentTime = m_Parent->GetTime();
}

void CLocalTimer::SetSpeed(float factor)
{
    // Called for its side effect: it books the time passed so far at the old speed.
    GetTime();
    m_Speed = factor;
}

// --- The global clock ------------------------------------------------------------

CTimer* GetGlobalTimer()
{
    // The mode is tested on each call, so a pointer fetched before SetTestingMode may still be the
    // real clock.
    if (g_TestingMode)
    {
        if (!g_DebugTimer)
            g_DebugTimer = new CGlobalDebugTimer;
        return g_DebugTimer;
    }
    if (!g_RealTimer)
    {
        LARGE_INTEGER frequency;
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart)
            g_RealTimer = new CGlobalRealTimer<CQueryPerformanceTimer>;
        else
            g_RealTimer = new CGlobalRealTimer<CMultimediaTimer>;
    }
    return g_RealTimer;
}

void SetTestingMode() { g_TestingMode = true; }

bool IsTestingMode() { return g_TestingMode; }

// --- Time that follows testing mode ------------------------------------------------

void GetAppLocalTime(SYSTEMTIME* time)
{
    if (!g_TestingMode)
    {
        GetLocalTime(time);
        return;
    }
    SYSTEMTIME start = {};
    start.wYear = 2022;
    start.wMonth = 8;
    start.wDayOfWeek = 1;
    start.wDay = 1;
    start.wHour = 1;
    start.wMinute = 35;
    start.wSecond = 25;
    FILETIME ft;
    SystemTimeToFileTime(&start, &ft);
    uint64_t base = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts units of 100 ns, hence the factor of ten million. Near this date a double
    // resolves 16 units, 1.6 microseconds, far finer than the millisecond a SYSTEMTIME holds.
    double sum = static_cast<double>(base) + GetGlobalTimer()->GetTime() * 10000000.0;
    uint64_t now = static_cast<uint64_t>(sum);
    ft.dwLowDateTime = static_cast<DWORD>(now);
    ft.dwHighDateTime = static_cast<DWORD>(now >> 32);
    FileTimeToSystemTime(&ft, time);
}

// In testing mode system time and local time are the same, with no time zone offset between them.
void GetAppSystemTime(SYSTEMTIME* time)
{
    if (!g_TestingMode)
        GetSystemTime(time);
    else
        GetAppLocalTime(time);
}

void GetAppSystemTimeAsFileTime(FILETIME* time)
{
    if (!g_TestingMode)
    {
        GetSystemTimeAsFileTime(time);
        return;
    }
    SYSTEMTIME local;
    GetAppLocalTime(&local);
    SystemTimeToFileTime(&local, time);
}

int64_t GetAppTime()
{
    if (!g_TestingMode)
        return static_cast<int64_t>(std::time(nullptr));
    std::tm start = {};
    start.tm_sec = 25;
    start.tm_min = 35;
    start.tm_hour = 1;
    start.tm_mday = 1;
    start.tm_mon = 7;
    start.tm_year = 122;
    start.tm_wday = 0;
    start.tm_yday = 212;
    start.tm_isdst = 0;
    // The tm fields count months from 0 and years from 1900, so 7 and 122 mean August 2022. The
    // machine's time zone affects the result, since mktime takes them as local time.
    int64_t seconds = static_cast<int64_t>(std::mktime(&start));
    // The sum is formed in 100 ns units and cut to whole seconds, so 1500 ms add 1.
    return (seconds * 10000000 + TestingModeMilliseconds() * 10000) / 10000000;
}

uint32_t GetAppTickCount()
{
    if (!g_TestingMode)
        return timeGetTime();
    return static_cast<uint32_t>(TestingModeMilliseconds());
}

bool AppQueryPerformanceCounter(int64_t* count)
{
    if (g_TestingMode)
    {
        *count = TestingModeMilliseconds();
        return true;
    }
    LARGE_INTEGER value;
    BOOL ok = QueryPerformanceCounter(&value);
    *count = ok ? value.QuadPart : 0;
    return ok != FALSE;
}

bool AppQueryPerformanceFrequency(int64_t* frequency)
{
    // A rate of 1000 matches the millisecond count that AppQueryPerformanceCounter gives in this
    // mode; the two must change together.
    if (g_TestingMode)
    {
        *frequency = 1000;
        return true;
    }
    LARGE_INTEGER value;
    BOOL ok = QueryPerformanceFrequency(&value);
    *frequency = ok ? value.QuadPart : 0;
    return ok != FALSE;
}
