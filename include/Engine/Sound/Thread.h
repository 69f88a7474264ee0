// The worker-thread base of the streaming sound classes: the owner object is
// itself the thread. The thread is created suspended with the owner, first
// runs the owner's Run when the owner starts playing, parks on an
// auto-reset wake event while it has nothing to do, and ends cooperatively:
// the owner's destructor asks it to stop, wakes it and joins it.
#pragma once
#include <windows.h>

#include <atomic>

// Test hooks of the worker threads; all off by default.
struct ThreadTestHooks
{
    // The next thread creations fail (hThread stays null).
    static std::atomic<bool> failCreate;
    // Called by a worker after it has decided to park and before it waits.
    static void (*beforePark)(HANDLE thread);
};

template <int Owner> class CThreadT
{
public:
    CThreadT()
        : hThread(nullptr), dwThreadId(0), m_hWake(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
          m_hStop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~CThreadT()
    {
        if (hThread)
            CloseHandle(hThread);
        if (m_hWake)
            CloseHandle(m_hWake);
        if (m_hStop)
            CloseHandle(m_hStop);
    }
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    // Starts the thread the first time and wakes it when parked; returns
    // what ResumeThread returns (the previous suspend count, or all bits set
    // without a thread).
    DWORD Resume()
    {
        if (m_hWake)
            SetEvent(m_hWake);
        return ResumeThread(hThread);
    }
    DWORD Suspend() { return SuspendThread(hThread); }
    // Asks the worker to stop, wakes it and waits until it has ended; FALSE
    // without a thread. The worker never runs Run when it had not started.
    BOOL Terminate()
    {
        if (!hThread)
            return FALSE;
        m_bStopRequested = true;
        SetEvent(m_hStop);
        for (DWORD count = ResumeThread(hThread); count != static_cast<DWORD>(-1) && count > 1;
             count = ResumeThread(hThread))
        {
        }
        return WaitForSingleObject(hThread, INFINITE) == WAIT_OBJECT_0;
    }
    virtual HANDLE GetHandle() { return hThread; }

    // Whether Run has been entered (for tests and the owners' bookkeeping).
    bool HasRun() const { return m_bRan; }

    HANDLE hThread;
    DWORD dwThreadId;

protected:
    // Sets the wake event without touching the suspend count.
    void Wake()
    {
        if (m_hWake)
            SetEvent(m_hWake);
    }
    // The worker waits until it is woken; false when it is to stop.
    bool Park()
    {
        if (ThreadTestHooks::beforePark)
            ThreadTestHooks::beforePark(hThread);
        HANDLE handles[2] = {m_hStop, m_hWake};
        return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 && !m_bStopRequested;
    }
    // The worker sleeps; false when it is to stop.
    bool Nap(DWORD milliseconds) { return WaitForSingleObject(m_hStop, milliseconds) == WAIT_TIMEOUT; }
    bool StopRequested() const { return m_bStopRequested; }
    HANDLE WakeEvent() const { return m_hWake; }
    HANDLE StopEvent() const { return m_hStop; }

    std::atomic<bool> m_bRan{false};

private:
    HANDLE m_hWake;
    HANDLE m_hStop;
    std::atomic<bool> m_bStopRequested{false};
};

template <class T, class Base> class CThreadImpl;

template <class T> class CThreadImpl<T, CThreadT<1>> : public CThreadT<1>
{
public:
    CThreadImpl()
    {
        if (ThreadTestHooks::failCreate)
            return;
        hThread = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &dwThreadId);
        if (!hThread)
            dwThreadId = 0;
    }

private:
    static DWORD WINAPI ThreadProc(void* parameter)
    {
        CThreadImpl* self = static_cast<CThreadImpl*>(parameter);
        if (self->StopRequested())
            return 0;
        self->m_bRan = true;
        return static_cast<T*>(self)->Run();
    }
};
