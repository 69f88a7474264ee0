// The worker-thread base and the streaming buffer on Wine's real DirectSound
// (through the recording wrappers): buffer size and cursor arithmetic,
// refused writes, stopping, the watcher's end of data, volume and mute, a
// lost buffer, and the watcher racing a producer.
#include "Engine/Sound/DirectSoundStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/Thread.h"
#include "Sound/DirectSoundWrapper.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

namespace
{
// Describes 16-bit PCM. The byte counts in the tests follow from it: 22050 Hz mono is 2 bytes a
// block and 44100 bytes a second, 44100 Hz stereo is 4 bytes a block and 176400 a second.
WAVEFORMATEX Format(DWORD rate, WORD channels)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

DWORD Status(IDirectSoundBuffer* buffer)
{
    // Stays 0 if the query fails, which then reads as a buffer that isn't playing.
    DWORD status = 0;
    buffer->GetStatus(&status);
    return status;
}

LONG Volume(IDirectSoundBuffer* buffer)
{
    // DirectSound volumes run from -10000 to 0, so a leftover 1 shows that the read failed.
    LONG volume = 1;
    buffer->GetVolume(&volume);
    return volume;
}

template <class Condition> bool WaitFor(Condition condition, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        // The difference is unsigned and so survives a wrap of the tick count.
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(2);
    }
    return true;
}

// An owner whose worker counts its passes while "playing" and parks otherwise.
class CountingOwner final : public CThreadImpl<CountingOwner, CThreadT<1>>
{
public:
    // The worker must be gone before this class's own members are: Run uses the atomics below, and
    // by the time a base destructor ran they would no longer exist.
    ~CountingOwner() { Terminate(); }
    // Checks the flag on each pass, so a wake-up with nothing to do just parks again. False from
    // either Park or Nap tells the worker to leave.
    DWORD Run()
    {
        // Counted once per entry, so a value above 1 would mean that the worker had been started
        // again.
        ++runs;
        for (;;)
        {
            if (!playing)
            {
                if (!Park())
                    return 0;
                continue;
            }
            ++passes;
            if (!Nap(1))
                return 0;
        }
    }
    // The test's thread sets this while the worker reads it, and the counters go the other way,
    // hence the atomics.
    std::atomic<bool> playing{false};
    std::atomic<int> runs{0};
    std::atomic<int> passes{0};
};

class DirectSoundStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Plan = &DirectSoundWrapper::Install();
        // Names the buffer calls to be logged. It is set before any stream exists, so the log of
        // each new buffer starts with its first call.
        m_Plan->buffers.recorded = {"Play", "Stop", "SetCurrentPosition", "Lock"};
        // Comes after Install, so that the device the streams use is made through the wrappers.
        ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
    }
    void TearDown() override
    {
        // The hooks are global. Clearing them here covers a test that an assertion ended before
        // its own cleanup.
        ThreadTestHooks::failCreate = false;
        ThreadTestHooks::beforePark = nullptr;
        ReleaseDirectSound();
        DirectSoundWrapper::Uninstall();
    }
    // Finds the recording wrapper behind the stream's buffer, through which tests read the logged
    // calls and plan failures for a buffer that exists already.
    DirectSoundWrapper::Buffer* Wrapper(DirectSoundStream& stream)
    {
        return DirectSoundWrapper::Find(stream.GetBuffer());
    }

    DirectSoundWrapper::Plan* m_Plan = nullptr;
};
} // namespace

TEST_F(DirectSoundStreamTest, AnOwnerNeverPlayedNeverRunsAndLeavesNoThread)
{
    HANDLE thread = nullptr;
    {
        DirectSoundStream stream;
        ASSERT_NE(stream.GetHandle(), nullptr);
        // The duplicate keeps the thread object reachable after the stream and its own handle are
        // gone.
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), stream.GetHandle(), GetCurrentProcess(), &thread, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        ASSERT_TRUE(stream.Create(g_pDS, Format(22050, 1)));
        EXPECT_FALSE(stream.HasRun());
    }
    // A zero timeout makes no allowance: the thread must have ended by the time the destructor
    // returned.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST_F(DirectSoundStreamTest, ResumeTwiceStartsTheWorkerOnce)
{
    CountingOwner owner;
    // The results read like ResumeThread's previous suspend count: 1 for a worker still waiting
    // for its start, 0 for one already running.
    EXPECT_EQ(owner.Resume(), 1u);
    EXPECT_EQ(owner.Resume(), 0u);
    ASSERT_TRUE(WaitFor([&] { return owner.HasRun(); }, 2000));
    // Gives the worker time for a wrong second start or a stray pass. With playing false it should
    // have parked without counting.
    Sleep(20);
    EXPECT_EQ(owner.runs, 1);
    EXPECT_EQ(owner.passes, 0);
    // Set before Resume, otherwise the woken worker could still see false and park again.
    owner.playing = true;
    owner.Resume();
    EXPECT_TRUE(WaitFor([&] { return owner.passes > 3; }, 2000));
}

TEST_F(DirectSoundStreamTest, WithoutAThreadTheStreamStillFillsAndPlays)
{
    // Only the constructor runs with the hook on, so just this stream is left without a thread.
    ThreadTestHooks::failCreate = true;
    DirectSoundStream stream;
    ThreadTestHooks::failCreate = false;
    EXPECT_EQ(stream.GetHandle(), nullptr);
    // The same value that ResumeThread returns on failure.
    EXPECT_EQ(stream.Resume(), static_cast<DWORD>(-1));
    ASSERT_TRUE(stream.Create(g_pDS, Format(22050, 1)));
    EXPECT_TRUE(stream.AddSilence());
    ASSERT_TRUE(stream.Play());
    EXPECT_TRUE(Status(stream.GetBuffer()) & DSBSTATUS_PLAYING);
    // Nothing stops the buffer at the end of its data.
    Sleep(250);
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_FALSE(stream.IsEnded());
    EXPECT_TRUE(stream.Stop());
    EXPECT_FALSE(stream.Terminate());
}

TEST_F(DirectSoundStreamTest, AWakeUpBetweenTheCheckAndTheParkIsNotLost)
{
    // Static because the hook is a plain function pointer: its lambda can't capture, but it can
    // use statics.
    static HANDLE atPark;
    static HANDLE release;
    static HANDLE watched;
    // Both events reset themselves, so each SetEvent lets exactly one wait through and the next
    // pass stops again.
    atPark = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    release = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DirectSoundStream stream;
    watched = stream.GetHandle();
    ThreadTestHooks::beforePark = [](HANDLE thread) {
        // The hook runs for whichever worker is about to park; only this stream's is held.
        if (thread != watched)
            return;
        SetEvent(atPark);
        // The limit keeps a failed test from leaving the worker stuck here for good.
        WaitForSingleObject(release, 5000);
    };
    ASSERT_TRUE(stream.Create(g_pDS, Format(22050, 1)));
    // Nothing written: the watcher stops the buffer, then goes to park.
    ASSERT_TRUE(stream.Play());
    ASSERT_EQ(WaitForSingleObject(atPark, 2000), WAIT_OBJECT_0);
    EXPECT_TRUE(stream.IsFinished());
    // The next Play arrives while the watcher stands between check and park.
    ASSERT_TRUE(stream.Play());
    // Certain at this point, as the watcher is still held in the hook and can't set the flag
    // again.
    EXPECT_FALSE(stream.IsFinished());
    SetEvent(release);
    EXPECT_TRUE(WaitFor([&] { return stream.IsFinished(); }, 2000));
    ThreadTestHooks::beforePark = nullptr;
    // After finishing again the watcher enters the hook once more, perhaps before it was cleared.
    // This lets it go, so that the stream's destructor need not wait out the five seconds.
    SetEvent(release);
    CloseHandle(atPark);
    CloseHandle(release);
}

TEST_F(DirectSoundStreamTest, CursorArithmeticOnTheDevice)
{
    struct Case
    {
        DWORD rate;
        WORD channels;
        DWORD bufferBytes, silenceBytes;
    };
    // The buffer holds three seconds: 3 x 176400 = 529200 and 3 x 44100 = 132300 bytes. The
    // silence is a tenth of a second, 17640 and 4410 bytes.
    const Case cases[] = {{44100, 2, 529200, 17640}, {22050, 1, 132300, 4410}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        DirectSoundStream stream;
        ASSERT_TRUE(stream.Create(g_pDS, Format(c.rate, c.channels)));
        EXPECT_EQ(Wrapper(stream)->createFlags, 0x10182u);
        EXPECT_EQ(stream.GetBufferSize(), c.bufferBytes);
        EXPECT_EQ(stream.GetFormat().nSamplesPerSec, c.rate);
        EXPECT_EQ(stream.GetAvailableSize(), c.bufferBytes);
        ASSERT_TRUE(stream.AddSilence());
        DWORD position = 0, written = 0;
        stream.GetCursor(position, written);
        EXPECT_EQ(position, c.silenceBytes);
        EXPECT_EQ(written, c.silenceBytes);

        // Too much is refused with its message and changes nothing.
        const DWORD free = stream.GetAvailableSize();
        EXPECT_EQ(free, c.bufferBytes - c.silenceBytes);
        std::vector<BYTE> data(c.bufferBytes, 0);
        LogCapture log;
        // One byte over the limit: in the mono case 132300 - 4410 = 127890 bytes are free and
        // 127891 are asked for.
        EXPECT_FALSE(stream.AddSoundData(data.data(), free + 1));
        EXPECT_TRUE(log.Contains("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"));
        stream.GetCursor(position, written);
        EXPECT_EQ(position, c.silenceBytes);
        EXPECT_EQ(written, c.silenceBytes);
        EXPECT_FALSE(stream.AddSoundData(nullptr, 4));
        EXPECT_FALSE(stream.AddSoundData(data.data(), 0));

        // A write up to the play cursor is accepted; the buffer then reads as
        // wholly free.
        EXPECT_TRUE(stream.AddSoundData(data.data(), free));
        // The position wraps within the buffer while the written total doesn't: 4410 + 127890 =
        // 132300, which is position 0. Being level with the play cursor, a full buffer looks the
        // same as an empty one.
        stream.GetCursor(position, written);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(written, c.bufferBytes);
        EXPECT_EQ(stream.GetAvailableSize(), c.bufferBytes);

        // After Stop the whole buffer is free; a second Stop calls nothing.
        ASSERT_TRUE(stream.Play());
        EXPECT_TRUE(stream.IsPlaying());
        Sleep(20);
        ASSERT_TRUE(stream.Stop());
        EXPECT_EQ(stream.GetAvailableSize(), c.bufferBytes);
        stream.GetCursor(position, written);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(written, 0u);
        // Comparing the count before and after shows that the refused Stop never reached the
        // buffer.
        const size_t calls = Wrapper(stream)->faults.calls.size();
        EXPECT_FALSE(stream.Stop());
        EXPECT_EQ(Wrapper(stream)->faults.calls.size(), calls);
    }
}

TEST_F(DirectSoundStreamTest, WithoutABufferEveryOperationFails)
{
    DirectSoundStream stream;
    LogCapture log;
    EXPECT_FALSE(stream.Create(nullptr, Format(22050, 1)));
    EXPECT_EQ(stream.GetAvailableSize(), 0u);
    EXPECT_FALSE(stream.AddSilence() && stream.IsPlaying());
    EXPECT_FALSE(stream.Play());
    EXPECT_TRUE(log.Contains("DirectSoundStream == Can't play!\n"));
    EXPECT_FALSE(stream.Stop());
    EXPECT_FALSE(stream.SetVolume(50));
    EXPECT_EQ(stream.GetVolume(), 0);
    // With no buffer the format is all zeros, so callers may ask for it at any time.
    EXPECT_EQ(stream.GetFormat().nSamplesPerSec, 0u);
}

TEST_F(DirectSoundStreamTest, CreationFailuresAreLogged)
{
    m_Plan->device.results["CreateSoundBuffer"] = DSERR_OUTOFMEMORY;
    // The device was made in SetUp, before the plan changed, so its own copy of the results needs
    // the failure as well.
    for (std::unique_ptr<DirectSoundWrapper::Device>& device : m_Plan->devices)
        device->faults.results["CreateSoundBuffer"] = DSERR_OUTOFMEMORY;
    DirectSoundStream stream;
    LogCapture log;
    EXPECT_FALSE(stream.Create(g_pDS, Format(22050, 1)));
    EXPECT_TRUE(log.Contains("pDirectSound->CreateSoundBuffer FAILED: 8007000e\n"));
    EXPECT_FALSE(stream.IsPlaying());
}

TEST_F(DirectSoundStreamTest, TheWatcherEndsAStreamWithNothingWritten)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Format(44100, 2)));
    ASSERT_TRUE(stream.Play());
    // With nothing written, the play cursor has already reached the end of the data, so the
    // watcher stops the buffer on its own.
    EXPECT_TRUE(WaitFor([&] { return stream.IsFinished(); }, 1000));
    EXPECT_FALSE(stream.IsPlaying());
    // Asks the buffer itself, since the stream's own flags could say stopped while the sound still
    // ran.
    EXPECT_FALSE(Status(stream.GetBuffer()) & DSBSTATUS_PLAYING);
    // Play clears the flag again.
    ASSERT_TRUE(stream.Play());
    EXPECT_FALSE(stream.IsFinished());
}

TEST_F(DirectSoundStreamTest, VolumeWhileMutedWaitsForTheUnmute)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Format(22050, 1)));
    ASSERT_TRUE(stream.SetVolume(50));
    EXPECT_EQ(Volume(stream.GetBuffer()), PercentToVolume(50));
    EXPECT_EQ(stream.GetVolume(), 50);
    stream.ToggleMute();
    EXPECT_EQ(Volume(stream.GetBuffer()), DSBVOLUME_MIN);
    EXPECT_EQ(stream.GetVolume(), 0);
    // Succeeds although the buffer stays at its minimum; the value is kept and reaches the buffer
    // at the unmute, replacing the earlier 50.
    EXPECT_TRUE(stream.SetVolume(30));
    EXPECT_EQ(Volume(stream.GetBuffer()), DSBVOLUME_MIN);
    stream.ToggleMute();
    EXPECT_EQ(Volume(stream.GetBuffer()), PercentToVolume(30));
    EXPECT_EQ(stream.GetVolume(), 30);
}

TEST_F(DirectSoundStreamTest, ALostBufferIsRestoredAndWrittenAtTheWriteCursor)
{
    // The key is the call's name with its flags, so only a Lock with flags 0 fails. The retry uses
    // another flag and goes through to the real buffer.
    m_Plan->buffers.results["Lock 0"] = DSERR_BUFFERLOST;
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Format(22050, 1)));
    std::vector<BYTE> data(4410, 0);
    ASSERT_TRUE(stream.AddSoundData(data.data(), 4410));
    DirectSoundWrapper::Buffer* wrapper = Wrapper(stream);
    EXPECT_EQ(wrapper->restoreCalls, 1);
    // Exactly one retry after the restore, this time at the device's write cursor, and the data
    // still counts as 4410 bytes written.
    EXPECT_EQ(wrapper->faults.calls, (std::vector<std::string>{"Lock 0", "Lock " + std::to_string(DSBLOCK_FROMWRITECURSOR)}));
    DWORD position = 0, written = 0;
    stream.GetCursor(position, written);
    EXPECT_EQ(written, 4410u);

    // Any other Lock failure is logged and refused.
    wrapper->faults.results["Lock 0"] = DSERR_INVALIDPARAM;
    LogCapture log;
    EXPECT_FALSE(stream.AddSoundData(data.data(), 100));
    EXPECT_TRUE(log.Contains("m_pSoundBuffer->Lock FAILED: 80070057\n"));
}

TEST_F(DirectSoundStreamTest, TheWatcherRacingAProducerKeepsTheCursorWhole)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Format(22050, 1)));
    const DWORD size = stream.GetBufferSize();
    // 441 bytes are 10 ms at 44100 bytes a second.
    std::vector<BYTE> data(441, 0);
    int stops = 0;
    for (int run = 0; run < 20; ++run)
    {
        ASSERT_TRUE(stream.AddSoundData(data.data(), 441));
        ASSERT_TRUE(stream.Play());
        // 10 ms of data every 5 to 20 ms: the watcher catches up now and then.
        for (int write = 0; write < 10 && stream.IsPlaying(); ++write)
        {
            stream.AddSoundData(data.data(), 441);
            DWORD position = 0, written = 0;
            stream.GetCursor(position, written);
            // Both values come from one GetCursor call. If the watcher could reset one of them
            // without the other in the middle of a write, they would disagree here.
            ASSERT_EQ(position, written % size);
            // The pauses cycle through 5, 10, 15 and 20 ms, 12.5 on average against 10 ms of data
            // a write, so the stream sometimes runs dry. Adding the run number starts each run at
            // another point of the cycle.
            Sleep(5 + 5 * ((run + write) % 4));
        }
        // Counted before Stop, while the flag still tells whether the watcher ended this run.
        if (stream.IsFinished())
            ++stops;
        // Stopping a playing stream empties it; when the watcher ended it
        // first, data written after that stays queued.
        const bool stoppedHere = stream.Stop();
        // Starting from 1 makes the zero checks fail if GetCursor leaves the variables untouched.
        DWORD position = 1, written = 1;
        stream.GetCursor(position, written);
        if (stoppedHere)
        {
            ASSERT_EQ(position, 0u);
            ASSERT_EQ(written, 0u);
        }
        else
            ASSERT_EQ(position, written % size);
    }
    // The watcher did stop some runs in the middle of the writes.
    EXPECT_GT(stops, 0);
}
