// How much stack a call takes: it runs on a thread of its own with a large
// stack whose lower part is painted first, and the depth is read back from the
// lowest painted byte the call overwrote. So a call that would overflow an
// ordinary 1 MB stack is measured instead of ending the test program. Or
// whether a call finishes on a stack of a given size.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>

namespace StackDepth
{
const size_t kPainted = 16u << 20;  // more than any call measured here takes
const size_t kReserved = 64u << 20; // the thread's stack, reserved, not committed
const unsigned char kPaint = 0xA5;

// Fills a frame of kPainted bytes just below the caller and hands back its
// lowest address; the frame is gone on return, the paint stays.
__attribute__((noinline)) inline uintptr_t Paint()
{
    unsigned char area[kPainted];
    std::memset(area, kPaint, sizeof area);
    // Keeps the fill, which no later read of this frame would otherwise justify.
    asm volatile("" : : "r"(area) : "memory");
    return reinterpret_cast<uintptr_t>(area);
}

struct TRun
{
    std::function<void()> call;
    size_t used = 0;
};

inline DWORD WINAPI Thread(void* parameter)
{
    TRun& run = *static_cast<TRun*>(parameter);
    const uintptr_t low = Paint();
    run.call();
    const volatile unsigned char* bytes = reinterpret_cast<const volatile unsigned char*>(low);
    size_t untouched = 0;
    while (untouched < kPainted && bytes[untouched] == kPaint)
        ++untouched;
    run.used = kPainted - untouched;
    return 0;
}

// The bytes of stack the call took (roughly: to within the frame of Paint's
// caller); kPainted when it went deeper than can be measured, SIZE_MAX when
// the thread did not finish within the time given.
inline size_t Measure(const std::function<void()>& call, DWORD timeoutMs = 60000)
{
    // Left to a thread that does not finish, so it never writes to freed memory.
    TRun* run = new TRun;
    run->call = call;
    HANDLE thread = CreateThread(nullptr, kReserved, &Thread, run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
    {
        delete run;
        return SIZE_MAX;
    }
    const DWORD waited = WaitForSingleObject(thread, timeoutMs);
    CloseHandle(thread);
    if (waited != WAIT_OBJECT_0)
        return SIZE_MAX;
    const size_t used = run->used;
    delete run;
    return used;
}

inline DWORD WINAPI RunOnly(void* parameter)
{
    (*static_cast<std::function<void()>*>(parameter))();
    return 0;
}

// Whether the call finishes within the time given on a thread whose whole
// stack is the bytes given (1 MB is a Windows thread's default). A call that
// overflows it ends the test program or never finishes.
inline bool FinishesOnStack(size_t stackBytes, const std::function<void()>& call, DWORD timeoutMs = 60000)
{
    // Left to a thread that does not finish, so it never reads freed memory.
    auto* run = new std::function<void()>(call);
    HANDLE thread = CreateThread(nullptr, stackBytes, &RunOnly, run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
    {
        delete run;
        return false;
    }
    const DWORD waited = WaitForSingleObject(thread, timeoutMs);
    CloseHandle(thread);
    if (waited != WAIT_OBJECT_0)
        return false;
    delete run;
    return true;
}
} // namespace StackDepth
