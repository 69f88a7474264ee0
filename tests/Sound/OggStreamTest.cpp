// The Ogg stream over the fixture resources and files on Wine's real
// DirectSound: its states from playing to draining to stopped, looping,
// restarting, pausing, a failing decoder, a stream that ran dry, times
// against libvorbisfile's own, destruction while playing, and what the run's
// audio device recorded.
#include "Engine/Sound/OggStream.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/DirectSoundStream.h"
#include "Engine/Sound/OggSoundRead.h"
#include "Engine/Sound/Thread.h"
#include "support/AlsaRecording.h"
#include "Sound/DirectSoundWrapper.h"
#include "Sound/SoundTestFiles.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

namespace
{
// The condition is asked before the clock, so it runs at least once and a result that is already
// there costs no sleep. A condition that always returns false turns the call into a sampling loop
// of the given length.
template <class Condition> bool WaitFor(Condition condition, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        // The unsigned subtraction stays right when the tick count wraps around to 0 during the
        // wait.
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(1);
    }
    return true;
}

// What the test reader does on the decoding thread; the main thread's reads
// always pass through.
struct ReaderPlan
{
    // Set in SetUp by the thread that runs the test; a read from any other thread counts as a
    // decoding-thread read.
    DWORD mainThread = 0;
    // Every second decoding-thread read fails while set.
    std::atomic<bool> failEverySecond{false};
    // Atomic because the decoding thread raises it while a test polls it.
    std::atomic<int> decoderReads{0};
    // The first decoding-thread read waits for this event when set.
    HANDLE holdFirst = nullptr;
    // Tells the test that the decoder has arrived at the hold. Both events belong to the test that
    // creates them.
    HANDLE firstHeld = nullptr;
    // Whether the stream played when each decoding-thread read began.
    COggStream* owner = nullptr;
    // Filled by the decoding thread without a lock, so a test looks at it only after the stream is
    // destroyed.
    std::vector<bool> playingAtRead;
};

ReaderPlan g_Reader;

class TestReader final : public COggSoundRead
{
public:
    HRESULT Read(UINT size, BYTE* buffer, UINT* bytesRead) override
    {
        if (GetCurrentThreadId() != g_Reader.mainThread)
        {
            // Counting starts at 1, so with failEverySecond set, reads 2, 4, 6 and so on fail and
            // the odd ones go through.
            const int read = ++g_Reader.decoderReads;
            if (g_Reader.owner && g_Reader.owner->GetStream())
                g_Reader.playingAtRead.push_back(g_Reader.owner->GetStream()->IsPlaying());
            if (read == 1 && g_Reader.holdFirst)
            {
                SetEvent(g_Reader.firstHeld);
                // The limit lets the decoding thread go on after five seconds even if a failed
                // assertion kept the test from setting the event.
                WaitForSingleObject(g_Reader.holdFirst, 5000);
            }
            // The failure comes before the base class is called, so a failed read takes nothing
            // from the decoder and leaves bytesRead unset.
            if (g_Reader.failEverySecond && read % 2 == 0)
                return E_FAIL;
        }
        return COggSoundRead::Read(size, buffer, bytesRead);
    }
};

// Takes the write position from GetCursor and drops the play position. The tests use it as the
// number of bytes queued since Play: it passes the track's length when looping and starts over
// with the next Play.
DWORD Written(COggStream& ogg)
{
    DWORD position = 0, written = 0;
    ogg.GetStream()->GetCursor(position, written);
    return written;
}

class OggStreamTest : public testing::Test
{
protected:
    // g_Reader outlives each test, so every field is put back here. The factory has to be in place
    // before a stream opens a file, or its reads would bypass TestReader.
    void SetUp() override
    {
        g_Reader.mainThread = GetCurrentThreadId();
        g_Reader.decoderReads = 0;
        g_Reader.failEverySecond = false;
        g_Reader.holdFirst = g_Reader.firstHeld = nullptr;
        g_Reader.owner = nullptr;
        g_Reader.playingAtRead.clear();
        COggStream::SetReaderFactory([]() -> COggSoundRead* { return new TestReader; });
        ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
    }
    void TearDown() override
    {
        ThreadTestHooks::failCreate = false;
        COggStream::SetReaderFactory(nullptr);
        ReleaseDirectSound();
    }
    // failCreate is up only while the constructor runs, since that is where the decoding thread is
    // created. The checks are EXPECT because a gtest ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<COggStream> Make(const char* name, bool withThread = true)
    {
        ThreadTestHooks::failCreate = !withThread;
        std::unique_ptr<COggStream> ogg(new COggStream);
        ThreadTestHooks::failCreate = false;
        EXPECT_TRUE(ogg->Init());
        EXPECT_TRUE(ogg->Open(0, name));
        return ogg;
    }
};
} // namespace

TEST_F(OggStreamTest, ANonLoopingTrackDrainsAndStops)
{
    std::unique_ptr<COggStream> ogg = Make("MONO.OGG");
    ASSERT_TRUE(ogg->Play(false));
    // Starts with the state Play left behind, then gains an entry at each change seen. Polling is
    // about once a millisecond, so draining has to last longer than that to be noticed.
    std::vector<int> states{ogg->GetState()};
    ASSERT_TRUE(WaitFor(
        [&] {
            if (ogg->GetState() != states.back())
                states.push_back(ogg->GetState());
            return states.back() == COggStream::StateStopped;
        },
        5000));
    // 2 is playing, 3 draining and 1 stopped.
    EXPECT_EQ(states, (std::vector<int>{2, 3, 1}));
    EXPECT_FALSE(ogg->IsPlaying());
    EXPECT_TRUE(ogg->GetStream()->IsFinished());
}

TEST_F(OggStreamTest, ALoopingTrackRewindsInsideFillAndNeverDrains)
{
    std::unique_ptr<COggStream> ogg = Make("MONO.OGG");
    ASSERT_TRUE(ogg->Play(true));
    bool drained = false;
    // The 88200-byte track is rewound once more than it holds has been queued.
    WaitFor(
        [&] {
            drained |= ogg->GetState() != COggStream::StateLooping;
            return false;
        },
        600);
    EXPECT_FALSE(drained);
    // With 40960-byte blocks, Play's two make 81920, still inside the track. The third brings
    // 122880, which is possible only after a rewind.
    EXPECT_GT(Written(*ogg), 88200u);
    EXPECT_TRUE(ogg->IsPlaying());
    EXPECT_TRUE(ogg->Stop());
    EXPECT_EQ(ogg->GetState(), COggStream::StateStopped);
    EXPECT_FALSE(ogg->IsPlaying());
}

TEST_F(OggStreamTest, PlayStartsWithTwoFreshBlocks)
{
    // Without the decoding thread nothing but Play and Fill writes.
    std::unique_ptr<COggStream> ogg = Make("LONG.OGG", false);
    ASSERT_TRUE(ogg->Play(false));
    // Two blocks of 40960 bytes make 81920.
    EXPECT_EQ(Written(*ogg), 2 * COggStream::BlockSize);
    EXPECT_TRUE(ogg->GetStream()->IsPlaying());
    ASSERT_TRUE(ogg->Fill());
    ASSERT_TRUE(ogg->Fill());
    EXPECT_EQ(Written(*ogg), 4 * COggStream::BlockSize);
    // Stereo 16-bit: a block holds 10240 sample frames.
    EXPECT_NEAR(ogg->GetPosition(), 40960.0f / 44100.0f, 1e-3f);

    // Playing again must throw away the four queued blocks and rewind the reader, so both the byte
    // count and the position fall back to two blocks.
    ASSERT_TRUE(ogg->Play(false));
    EXPECT_EQ(Written(*ogg), 2 * COggStream::BlockSize);
    EXPECT_NEAR(ogg->GetPosition(), 20480.0f / 44100.0f, 1e-3f);
    EXPECT_EQ(ogg->GetState(), COggStream::StatePlaying);
}

TEST_F(OggStreamTest, PlayWithoutReaderFailsAndLeavesTheLockFree)
{
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    EXPECT_FALSE(ogg.Play(false));
    EXPECT_FALSE(ogg.Rewind());
    EXPECT_EQ(ogg.GetPosition(), 0.0f);
    EXPECT_EQ(ogg.GetDuration(), 0.0f);
    EXPECT_FALSE(ogg.SetVolume(50));
    EXPECT_EQ(ogg.GetVolume(), 0);
    // A lock that its owner may take again would hide a missed release from this thread, so Stop
    // is called from another one. Only its return within two seconds matters, not its result.
    HANDLE other = CreateThread(
        nullptr, 0, [](void* stream) -> DWORD { return static_cast<COggStream*>(stream)->Stop() ? 0 : 1; }, &ogg, 0,
        nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(WaitForSingleObject(other, 2000), WAIT_OBJECT_0);
    CloseHandle(other);

    // A name that opens nothing is logged with its id and name.
    LogCapture log;
    EXPECT_FALSE(ogg.Open(0, "missing.ogg"));
    EXPECT_TRUE(log.Contains("m_pOggStream->Open 0 missing.ogg FAILED: "));
    EXPECT_FALSE(ogg.Play(false));
}

TEST_F(OggStreamTest, PauseAndResumeKeepTheLoopFlag)
{
    std::unique_ptr<COggStream> ogg = Make("LONG.OGG");
    struct Case
    {
        bool loop;
        int playing, paused;
    };
    // Not looping goes from 2 to 5 and back, looping from 4 to 6 and back, so the paused state
    // alone has to remember which one Resume returns to.
    const Case cases[] = {{false, 2, 5}, {true, 4, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.loop);
        // In the second round this restarts a stream that is still playing from the first.
        ASSERT_TRUE(ogg->Play(c.loop));
        EXPECT_EQ(ogg->GetState(), c.playing);
        ASSERT_TRUE(ogg->Pause());
        EXPECT_EQ(ogg->GetState(), c.paused);
        EXPECT_FALSE(ogg->IsPlaying());
        EXPECT_FALSE(ogg->GetStream()->IsPlaying());
        ASSERT_TRUE(ogg->Resume());
        EXPECT_EQ(ogg->GetState(), c.playing);
        // Pause emptied the stream, so its watcher may end it at once; the
        // decoding thread fills again and starts it anew.
        EXPECT_TRUE(WaitFor(
            [&] { return Written(*ogg) > 2 * COggStream::BlockSize && ogg->GetStream()->IsPlaying(); }, 2000));
        EXPECT_EQ(ogg->GetState(), c.playing);
    }
}

TEST_F(OggStreamTest, TenFailedReadsEndTheDecodingThread)
{
    std::unique_ptr<COggStream> ogg = Make("LONG.OGG");
    // Play reads on the main thread and is spared, so it still succeeds and only the decoding
    // thread meets the failures.
    g_Reader.failEverySecond = true;
    LogCapture log;
    ASSERT_TRUE(ogg->Play(true));
    // A thread handle is signalled when its thread ends, so this waits for the decoder to give up
    // by itself.
    ASSERT_EQ(WaitForSingleObject(ogg->GetHandle(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(log.Count("OggStream::Run NumFails >= 10\n"), 1u);
    // Good reads lie between the bad ones, so the failure count must not go back to 0 on success:
    // reads 2, 4, up to 20 fail, and the tenth failure ends the thread.
    EXPECT_EQ(log.Count("m_pOggStream->Read FAILED: 80004005\n"), 10u);
    EXPECT_EQ(ogg->GetState(), COggStream::StateStopped);
    EXPECT_FALSE(ogg->GetStream()->IsPlaying());

    // Now only Play's two blocks are heard.
    g_Reader.failEverySecond = false;
    ASSERT_TRUE(ogg->Play(false));
    // Gives a decoding thread that was still alive time to queue a third block, which the next
    // check would notice.
    Sleep(100);
    EXPECT_EQ(Written(*ogg), 2 * COggStream::BlockSize);
    EXPECT_TRUE(WaitFor([&] { return ogg->GetStream()->IsFinished(); }, 3000));
}

TEST_F(OggStreamTest, AStreamThatRanDryRestartsOnTheThirdBlock)
{
    // Both are manual-reset events, so they stay set once signalled. They exist before the stream
    // does, so that the decoder's first read finds them.
    g_Reader.holdFirst = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_Reader.firstHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::unique_ptr<COggStream> ogg = Make("LONG.OGG");
    // Has to be set before Play, because the entries of playingAtRead are matched to the reads by
    // position.
    g_Reader.owner = ogg.get();
    ASSERT_TRUE(ogg->Play(false));
    ASSERT_EQ(WaitForSingleObject(g_Reader.firstHeld, 2000), WAIT_OBJECT_0);
    // The decoder is held; the watcher ends the two blocks.
    ASSERT_TRUE(WaitFor([&] { return ogg->GetStream()->IsFinished(); }, 3000));
    EXPECT_EQ(ogg->GetState(), COggStream::StatePlaying);
    SetEvent(g_Reader.holdFirst);
    ASSERT_TRUE(WaitFor([&] { return g_Reader.decoderReads >= 4; }, 3000));
    // decoderReads goes up before the matching entry is stored, so the fourth entry may still be
    // on its way. Destroying the stream ends the decoding thread, after which the vector can be
    // read.
    ogg->Stop();
    ogg.reset();
    ASSERT_GE(g_Reader.playingAtRead.size(), 4u);
    // Read 1 starts while Play's blocks sound. Reads 2 and 3 find the dry stream silent, with one
    // and two new blocks queued, and read 4 comes after the third block has restarted it. Later
    // reads are ignored.
    EXPECT_EQ(std::vector<bool>(g_Reader.playingAtRead.begin(), g_Reader.playingAtRead.begin() + 4),
              (std::vector<bool>{true, false, false, true}));
    CloseHandle(g_Reader.holdFirst);
    CloseHandle(g_Reader.firstHeld);
    g_Reader.holdFirst = g_Reader.firstHeld = nullptr;
}

TEST_F(OggStreamTest, TimesAreLibvorbisfilesOwn)
{
    OggVorbis_File reference;
    ASSERT_EQ(ov_fopen(SoundTestFiles::Fixture("long.ogg").c_str(), &reference), 0);
    const double total = ov_time_total(&reference, -1);
    // 20480 frames are the two blocks of 10240 that Play decodes.
    ASSERT_EQ(ov_pcm_seek(&reference, 20480), 0);
    const double afterTwoBlocks = ov_time_tell(&reference);
    ov_clear(&reference);

    // Without the decoding thread the position stays where Play leaves it.
    std::unique_ptr<COggStream> ogg = Make(SoundTestFiles::Fixture("long.ogg").c_str(), false);
    EXPECT_FLOAT_EQ(ogg->GetDuration(), static_cast<float>(total));
    EXPECT_EQ(ogg->GetPosition(), 0.0f);
    ASSERT_TRUE(ogg->Play(false));
    EXPECT_FLOAT_EQ(ogg->GetPosition(), static_cast<float>(afterTwoBlocks));
}

TEST_F(OggStreamTest, VolumeAndMuteGoToTheStream)
{
    std::unique_ptr<COggStream> ogg = Make("MONO.OGG", false);
    EXPECT_TRUE(ogg->SetVolume(40));
    EXPECT_EQ(ogg->GetVolume(), 40);
    ogg->ToggleMute();
    // Muting reports 0 but keeps the level, which the second toggle brings back.
    EXPECT_EQ(ogg->GetVolume(), 0);
    ogg->ToggleMute();
    EXPECT_EQ(ogg->GetVolume(), 40);
}

TEST_F(OggStreamTest, DestroyingAPlayingStreamEndsItsThreads)
{
    // Fifteen runs pair each of the three remainders that choose looping with each of the five
    // delays once. Run 7, for example, plays LONG.OGG without looping and destroys it after 6 ms.
    for (int run = 0; run < 15; ++run)
    {
        HANDLE thread = nullptr;
        {
            std::unique_ptr<COggStream> ogg = Make(run % 2 ? "LONG.OGG" : "MONO.OGG");
            // The duplicate remains usable after the stream is gone, so the thread can still be
            // asked about.
            ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), ogg->GetHandle(), GetCurrentProcess(), &thread, 0, FALSE,
                                        DUPLICATE_SAME_ACCESS));
            ASSERT_TRUE(ogg->Play(run % 3 == 0));
            Sleep(static_cast<DWORD>(run % 5) * 3);
        }
        // A timeout of 0 does not wait: the thread must have ended by the time the destructor
        // returned.
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
}

TEST_F(OggStreamTest, APlayedStreamIsHeard)
{
    // The device from SetUp is closed first, so that the old recording can be deleted and the new
    // device starts a fresh one.
    ReleaseDirectSound();
    const std::string recording = TestPaths::AlsaOutput();
    ASSERT_FALSE(recording.empty()) << "THORNWICK_ALSA_OUT is not set";
    DeleteFileA(recording.c_str());
    ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
    {
        std::unique_ptr<COggStream> ogg = Make("STEREO.OGG");
        ASSERT_TRUE(ogg->Play(false));
        EXPECT_TRUE(WaitFor([&] { return !ogg->IsPlaying(); }, 5000));
    }
    // The device is closed before the recording is loaded, so nothing is still being added to it.
    ReleaseDirectSound();
    AlsaRecording wave;
    ASSERT_TRUE(wave.Load(recording));
    EXPECT_GT(wave.CountLoud(0, 0.01), 10000u);
    EXPECT_GT(wave.CountLoud(1, 0.01), 10000u);
    // Puts back the device that TearDown expects to release.
    ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
}
