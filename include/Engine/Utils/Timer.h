// Clocks: the CTimer interface, the raw hardware sources, the program-wide
// global clock, local clocks that run relative to it, and the testing mode
// that replaces real time by a fixed step per frame.
#pragma once
#include <windows.h>

#include <cstdint>

// All times are seconds. Timers are deleted through their own type (the
// concrete clocks are final for that reason).
class CTimer
{
public:
    virtual void SetSpeed(float) {}
    virtual double GetSpeed() { return 0; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float) {}
    virtual double GetFrameTime() { return 0; }
    virtual double GetAverageFrameTime() { return 0; }
    virtual void SetFrameTime(float) {}
    virtual void Pause() {}
    virtual void Resume() {}

protected:
    ~CTimer() = default;
};

// Widens a 32-bit millisecond tick count that wraps every 49.7 days into a
// 64-bit count that keeps running forward, as long as it is read at least
// once per wrap.
class CTickCounter64
{
public:
    uint64_t Extend(uint32_t raw)
    {
        if (!m_Started)
        {
            m_Started = true;
            m_Total = raw;
        }
        else
            m_Total += static_cast<uint32_t>(raw - m_Last);
        m_Last = raw;
        return m_Total;
    }

private:
    bool m_Started = false;
    uint32_t m_Last = 0;
    uint64_t m_Total = 0;
};

// Millisecond ticks of the multimedia timer.
class CMultimediaTimer final : public CTimer
{
public:
    CMultimediaTimer();
    void SetSpeed(float factor) override;
    double GetTime() override;
    void SetTime(float seconds) override;

private:
    uint64_t ReadTicks();

    uint32_t m_Period = 1;
    uint64_t m_StartTick = 0;
    float m_Offset = 0;
    float m_Speed = 1;
    CTickCounter64 m_Ticks;
};

// The performance counter.
class CQueryPerformanceTimer final : public CTimer
{
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(float seconds) override;

private:
    int64_t m_StartCount = 0;
    int64_t m_Frequency = 1;
    double m_SecondsPerCount = 1;
    float m_Offset = 0;
};

// The real global clock over a raw source (anything with GetTime()).
template <class Source> class CGlobalRealTimer final : public CTimer
{
public:
    CGlobalRealTimer() { m_LastSourceTime = m_Source.GetTime(); }

    void SetSpeed(float factor) override { m_Speed = factor; }
    double GetSpeed() override { return m_Speed; }

    void Update() override
    {
        if (m_Paused)
            return;
        double s = m_Source.GetTime();
        ++m_FrameCount;
        m_FrameTime = (s - m_LastSourceTime) * m_Speed;
        m_LastSourceTime = s;
        m_Time += m_FrameTime;
    }

    double GetTime() override { return m_Time; }

    void SetTime(float seconds) override
    {
        m_Time = seconds;
        m_ResetTime = seconds;
        m_FrameTime = 0;
        m_LastSourceTime = m_Source.GetTime();
        m_FrameCount = 0;
        m_PauseSourceTime = 0;
    }

    double GetFrameTime() override { return m_FrameTime; }

    // Over the frames since the last SetTime; a paused span counts neither as
    // time nor as frames.
    double GetAverageFrameTime() override
    {
        return m_FrameCount ? (m_Time - m_ResetTime) / m_FrameCount : 0;
    }

    void SetFrameTime(float seconds) override { m_FrameTime = seconds; }

    void Pause() override
    {
        m_Paused = true;
        m_FrameTime = 0;
        m_PauseSourceTime = m_Source.GetTime();
    }

    void Resume() override
    {
        m_Paused = false;
        m_LastSourceTime = m_Source.GetTime();
    }

    bool IsPaused() const { return m_Paused; }
    Source& GetSource() { return m_Source; }

private:
    double m_Speed = 1;
    double m_Time = 0;
    double m_LastSourceTime = 0;
    double m_FrameTime = 0;
    Source m_Source;
    double m_PauseSourceTime = 0;
    bool m_Paused = false;
    uint32_t m_FrameCount = 0;
    double m_ResetTime = 0;
};

// The testing-mode global clock: a fixed step per Update (SetSpeed sets the step).
class CGlobalDebugTimer final : public CTimer
{
public:
    void SetSpeed(float step) override { m_Step = step; }
    void Update() override { m_Time += m_Step; }
    double GetTime() override { return m_Time; }
    void SetTime(float seconds) override { m_Time = seconds; }
    double GetFrameTime() override { return m_Step; }

private:
    double m_Step = 0.01f;
    double m_Time = 0;
};

// A clock at its own speed relative to a parent, advanced by reading it.
// A clock that follows a parent clock at its own speed from its own time.
class CChildTimer : public CTimer
{
public:
    double GetSpeed() override { return m_Speed; }
    double GetTime() override;
    void SetTime(float seconds) override;
    double GetFrameTime() override { return m_Parent->GetFrameTime() * m_Speed; }

protected:
    CChildTimer(float speed, double startTime, CTimer* parent);
    ~CChildTimer() = default;

    float m_Speed;
    double m_Time;
    double m_LastParentTime;
    CTimer* m_Parent;
};

class CLocalTimer final : public CChildTimer
{
public:
    CLocalTimer(float speed, double startTime, CTimer* parent) : CChildTimer(speed, startTime, parent) {}
    void SetSpeed(float factor) override;
    double GetAverageFrameTime() override { return m_Parent->GetAverageFrameTime() * m_Speed; }
};

// A local clock whose time can be pushed on; a speed change also applies to
// the span since its last reading.
class CAdjustableLocalTimer final : public CChildTimer
{
public:
    explicit CAdjustableLocalTimer(CTimer* parent) : CChildTimer(1, 0, parent) {}
    void SetSpeed(float factor) override { m_Speed = factor; }
    void Adjust(float seconds) { m_Time += seconds; }
};

// The global clock: the debug clock in testing mode, else the real one
// (performance counter, or multimedia ticks without one). Never null.
CTimer* GetGlobalTimer();
void SetTestingMode();
bool IsTestingMode();

// Time that follows testing mode: outside it the system's values; in it a
// fixed start, 2022-08-01 01:35:25.000, plus the global clock.
void GetAppLocalTime(SYSTEMTIME* time);
void GetAppSystemTime(SYSTEMTIME* time);
void GetAppSystemTimeAsFileTime(FILETIME* time);
int64_t GetAppTime();
uint32_t GetAppTickCount();
bool AppQueryPerformanceCounter(int64_t* count);
bool AppQueryPerformanceFrequency(int64_t* frequency);
