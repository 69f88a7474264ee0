// DirectShow tracks over the fixture files in Wine's real filter graph (with
// a wrapper that records the media control's calls and fails chosen ones):
// rendering and playing wave and Ogg files, stopping, looping and ending,
// a graph without media events, refused names, volume, and what the run's
// audio device recorded.
#include "Sound/DirectShowWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Sound/DirectShowObject.h"
#include "Engine/Sound/DirectSound.h"
#include "support/AlsaRecording.h"
#include "Sound/SoundTestFiles.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

using namespace SoundTestFiles;

namespace
{
// Compared whole against the recorded log, so a test pins both which calls were made and their
// order; Calls{} means none at all.
typedef std::vector<std::string> Calls;

// A one-second uncompressed AVI of ten 16 x 16 frames.
std::string SmallVideo()
{
    // 16 x 16 x 3 gives 768 bytes a frame. Each 48-byte row is already a multiple of four, so the
    // bitmap rows need no padding.
    const uint32_t width = 16, height = 16, frames = 10, frameBytes = width * height * 3;
    std::string strh = "vids";
    strh += "DIB ";
    // The scale of 1 and rate of 10 give ten frames a second, so ten frames last one second.
    for (uint32_t value : {0u, 0u, 0u, 1u, 10u, 0u, frames, frameBytes, 0xFFFFFFFFu, 0u})
        Put(strh, value, 4);
    for (uint32_t value : {0u, 0u, width, height})
        Put(strh, value, 2);
    std::string strf;
    // These twelve bytes, the two 16-bit values and the six zero-or-size values below add up to
    // the 40 bytes that the first field announces.
    for (uint32_t value : {40u, width, height})
        Put(strf, value, 4);
    Put(strf, 1, 2);
    Put(strf, 24, 2);
    for (uint32_t value : {0u, frameBytes, 0u, 0u, 0u, 0u})
        Put(strf, value, 4);
    // The size field counts the data alone, without the id, the size itself or the pad byte. Odd
    // data gets one zero byte, because RIFF chunks start on even offsets.
    auto chunk = [](const std::string& id, const std::string& data) {
        std::string out = id;
        Put(out, static_cast<uint32_t>(data.size()), 4);
        return out + data + (data.size() % 2 ? std::string(1, '\0') : std::string());
    };
    // A list is a chunk whose data begins with its type, so its size includes those four bytes.
    auto list = [&](const std::string& type, const std::string& data) { return chunk("LIST", type + data); };
    std::string avih;
    // 100000 microseconds a frame agrees with the stream header's ten frames a second; 0x10
    // announces the index chunk.
    for (uint32_t value : {100000u, frameBytes * 10, 0u, 0x10u, frames, 0u, 1u, frameBytes, width, height, 0u, 0u, 0u, 0u})
        Put(avih, value, 4);
    std::string movi, index;
    for (uint32_t frame = 0; frame < frames; ++frame)
    {
        index += "00db";
        Put(index, 0x10, 4);
        // Taken before the frame is appended, and counted from the "movi" type, hence the 4. A
        // frame chunk is 8 + 768 = 776 bytes, so the first entries read 4, 780 and 1556.
        Put(index, static_cast<uint32_t>(4 + movi.size()), 4);
        Put(index, frameBytes, 4);
        movi += chunk("00db", std::string(frameBytes, static_cast<char>(frame * 20)));
    }
    const std::string body = "AVI " + list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf))) +
                             list("movi", movi) + chunk("idx1", index);
    return chunk("RIFF", body);
}

// The visible top-level windows of this process.
std::vector<HWND> VisibleWindows()
{
    std::vector<HWND> windows;
    // The lambda captures nothing, as it must convert to a plain callback; the vector travels
    // through the LPARAM instead. EnumWindows returns only after the last callback, so the local
    // outlives its use.
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            // TRUE keeps the enumeration going; FALSE would end it at this window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Polls the condition every 5 ms and gives up once the limit has passed. The condition is tested
// before the clock, so one that already holds succeeds even with a limit of 0.
template <class Condition> bool WaitFor(Condition condition, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        // The unsigned subtraction stays right when the tick count wraps around to 0 between the
        // two readings.
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(5);
    }
    return true;
}

class DirectShowObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // COM must be ready on this thread before a graph is made, because the wrapper's factory
        // calls CoCreateInstance. SUCCEEDED also accepts S_FALSE, which reports that COM was
        // initialized already.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_Plan = &DirectShowWrapper::Install();
    }
    void TearDown() override
    {
        DirectShowWrapper::Uninstall();
        // Comes last: the tracks are locals of the test bodies, so they are gone before COM is
        // closed.
        CoUninitialize();
    }

    // Points at the one static plan, which Install resets for each test.
    DirectShowWrapper::Plan* m_Plan = nullptr;
};
} // namespace

TEST_F(DirectShowObjectTest, WaveAndOggFilesRenderAndPlay)
{
    struct Case
    {
        const char* file;
        float duration;
    };
    const Case cases[] = {{"stereo.wav", 1.0f}, {"mono.wav", 0.25f}, {"long.ogg", 4.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        DirectShowObject track;
        ASSERT_TRUE(track.Create());
        // State 1 is also what a track reports after it has ended by itself, while a paused one
        // reports 3.
        EXPECT_EQ(track.GetState(), 1);
        ASSERT_TRUE(track.Open(Fixture(c.file).c_str()));
        EXPECT_NEAR(track.GetDuration(), c.duration, 0.05f);
        ASSERT_TRUE(track.Play(false));
        EXPECT_TRUE(track.IsPlaying());
        // A moving position shows that the graph really runs, not just that Run was accepted. At
        // 0.05 s even the 0.25 s file has enough left for the IsPlaying check that follows.
        EXPECT_TRUE(WaitFor([&] { return track.GetPosition() > 0.05f; }, 2000));
        EXPECT_TRUE(track.IsPlaying());
    }
}

TEST_F(DirectShowObjectTest, StoppingAStoppedTrackCallsNothing)
{
    DirectShowObject track;
    EXPECT_FALSE(track.Stop());
    ASSERT_TRUE(track.Create());
    ASSERT_TRUE(track.Open(Fixture("stereo.wav").c_str()));
    // Stop succeeds on an opened track that isn't running but leaves the graph alone, whereas
    // before Create it returned false.
    EXPECT_TRUE(track.Stop());
    EXPECT_EQ(m_Plan->Calls(), Calls{});
    ASSERT_TRUE(track.Play(false));
    Sleep(50);
    ASSERT_TRUE(track.Stop());
    EXPECT_FALSE(track.IsPlaying());
    EXPECT_FLOAT_EQ(track.GetPosition(), 0.0f);
    EXPECT_TRUE(track.Stop());
    // The log is never cleared in this test, so each expected list repeats the earlier calls. The
    // second Stop adds nothing. The outer parentheses keep the commas within the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(m_Plan->Calls(), (Calls{"Run", "Stop", "put_CurrentPosition 0"}));
    // Play on a playing track stops it first.
    ASSERT_TRUE(track.Play(true));
    ASSERT_TRUE(track.Play(true));
    EXPECT_EQ(m_Plan->Calls(),
              (Calls{"Run", "Stop", "put_CurrentPosition 0", "Run", "Stop", "put_CurrentPosition 0", "Run"}));
}

TEST_F(DirectShowObjectTest, ATrackLoopsOrStopsAtItsEnd)
{
    {
        DirectShowObject track;
        ASSERT_TRUE(track.Create());
        ASSERT_TRUE(track.Open(Fixture("mono.wav").c_str()));
        ASSERT_TRUE(track.Play(false));
        ASSERT_TRUE(WaitFor([&] { return !track.IsPlaying(); }, 3000));
        EXPECT_EQ(track.GetState(), 1);
        EXPECT_FLOAT_EQ(track.GetPosition(), 0.0f);
        // A natural end rewinds first and then goes through the same Stop and rewind pair that an
        // explicit Stop makes, hence two position calls.
        EXPECT_EQ(m_Plan->Calls(), (Calls{"Run", "put_CurrentPosition 0", "Stop", "put_CurrentPosition 0"}));
        // The parked worker wakes for the next Play.
        ASSERT_TRUE(track.Play(false));
        EXPECT_TRUE(WaitFor([&] { return !track.IsPlaying(); }, 3000));
    }
    // The first track's scope has closed, so from here the log holds only the looping track's
    // calls.
    m_Plan->controlCalls.clear();
    DirectShowObject track;
    ASSERT_TRUE(track.Create());
    ASSERT_TRUE(track.Open(Fixture("mono.wav").c_str()));
    ASSERT_TRUE(track.Play(true));
    // A 0.25 s track played for 0.9 s is put back to 0 at each end and runs
    // on. (Wine's get_CurrentPosition stays at the end after such a rewind,
    // so the calls tell.)
    Sleep(900);
    EXPECT_TRUE(track.IsPlaying());
    // One copy serves all three checks, since the worker may add calls while they run.
    const Calls calls = m_Plan->Calls();
    EXPECT_EQ(calls.front(), "Run");
    // 0.9 s covers three full passes of 0.25 s; asking for two rewinds leaves room for a slow
    // start.
    EXPECT_GE(std::count(calls.begin(), calls.end(), "put_CurrentPosition 0"), 2);
    // Looping rewinds the running graph without stopping it.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop"), 0);
}

TEST_F(DirectShowObjectTest, WithoutMediaEventsATrackPlaysOnceAndNeverEnds)
{
    // Has to be set before Create, which is where the object asks the graph for this interface;
    // 80004002 in the message is E_NOINTERFACE.
    m_Plan->refuseMediaEvent = true;
    DirectShowObject track;
    LogCapture log;
    ASSERT_TRUE(track.Create());
    EXPECT_TRUE(log.Contains("m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: 80004002\n"));
    ASSERT_TRUE(track.Open(Fixture("mono.wav").c_str()));
    ASSERT_TRUE(track.Play(false));
    // A signalled thread handle means the worker has ended. Reading the exit code before that
    // would give STILL_ACTIVE instead of the worker's own value.
    ASSERT_EQ(WaitForSingleObject(track.GetHandle(), 2000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(track.GetHandle(), &code);
    EXPECT_EQ(code, 1u);
    // More than twice the length of the file. With no event to report the end, the track goes on
    // calling itself playing.
    Sleep(600);
    EXPECT_TRUE(track.IsPlaying());
}

TEST_F(DirectShowObjectTest, NamesThatDoNotFitOrRenderAreRefused)
{
    DirectShowObject track;
    EXPECT_FALSE(track.Open("x.wav"));
    ASSERT_TRUE(track.Create());
    LogCapture log;
    // 261 characters with the terminator fit; one more does not.
    EXPECT_FALSE(track.Open(std::string(261, 'a').c_str()));
    EXPECT_FALSE(log.Contains("RenderFile"));
    // This name passes the length check and reaches the graph, which fails to render it; the
    // longer one was turned away earlier, so no RenderFile message appeared.
    EXPECT_FALSE(track.Open(std::string(260, 'a').c_str()));
    EXPECT_TRUE(log.Contains("m_pGraphBuilder->RenderFile FAILED: "));

    const std::string junk = TestPaths::Build("sounds\\junk.mp3");
    ASSERT_TRUE(WriteBytes(junk, std::string(4096, '\x5a')));
    // Without the reset, the message left by the previous Open would satisfy the next check.
    log.Reset();
    EXPECT_FALSE(track.Open(junk.c_str()));
    EXPECT_TRUE(log.Contains("m_pGraphBuilder->RenderFile FAILED: "));
    DeleteFileA(junk.c_str());
}

TEST_F(DirectShowObjectTest, VolumeMuteAndAFailingRead)
{
    DirectShowObject track;
    EXPECT_FALSE(track.SetVolume(50));
    EXPECT_EQ(track.GetVolume(), 0);
    ASSERT_TRUE(track.Create());
    ASSERT_TRUE(track.Open(Fixture("stereo.wav").c_str()));
    ASSERT_TRUE(track.SetVolume(50));
    EXPECT_EQ(track.GetVolume(), 50);
    track.ToggleMute();
    EXPECT_EQ(track.GetVolume(), 0);
    // While muted, a new volume is accepted and kept but still reads as 0; the unmute then brings
    // up 20, not the earlier 50.
    EXPECT_TRUE(track.SetVolume(20));
    EXPECT_EQ(track.GetVolume(), 0);
    track.ToggleMute();
    EXPECT_EQ(track.GetVolume(), 20);

    // Works on a track that is already open, because the audio wrapper looks at the plan on every
    // read. A failed read is reported as 100.
    m_Plan->getVolumeResult = E_FAIL;
    LogCapture log;
    EXPECT_EQ(track.GetVolume(), 100);
    EXPECT_TRUE(log.Contains("m_pBasicAudio->get_Volume FAILED: 80004005\n"));
}

TEST_F(DirectShowObjectTest, AFileWithAPictureOpensNoWindow)
{
    const std::string video = TestPaths::Build("sounds\\picture.avi");
    ASSERT_TRUE(WriteBytes(video, SmallVideo()));
    const std::vector<HWND> before = VisibleWindows();
    {
        // The scope destroys the track before the file is deleted below, as a file still held open
        // by a graph may refuse deletion.
        DirectShowObject track;
        ASSERT_TRUE(track.Create());
        if (!track.Open(video.c_str()))
        {
            // The file goes first because GTEST_SKIP returns from the test at once.
            DeleteFileA(video.c_str());
            GTEST_SKIP() << "Wine's filter graph cannot render the video here";
        }
        ASSERT_TRUE(track.Play(false));
        Sleep(300);
        // Compares whole lists taken 300 ms into a one-second video, so a window that appeared for
        // the picture would show up as an extra entry.
        EXPECT_EQ(VisibleWindows(), before);
    }
    DeleteFileA(video.c_str());
}

TEST_F(DirectShowObjectTest, PauseAndResume)
{
    DirectShowObject track;
    EXPECT_FALSE(track.Pause());
    EXPECT_FALSE(track.Resume());
    ASSERT_TRUE(track.Create());
    ASSERT_TRUE(track.Open(Fixture("long.ogg").c_str()));
    ASSERT_TRUE(track.Play(false));
    ASSERT_TRUE(track.Pause());
    EXPECT_EQ(track.GetState(), 3);
    EXPECT_FALSE(track.IsPlaying());
    ASSERT_TRUE(track.Resume());
    EXPECT_TRUE(track.IsPlaying());
    // Resume is a second Run on the media control, with no rewind in between.
    EXPECT_EQ(m_Plan->Calls(), (Calls{"Run", "Pause", "Run"}));
}

TEST_F(DirectShowObjectTest, APlayedTrackIsHeard)
{
    const std::string recording = TestPaths::AlsaOutput();
    ASSERT_FALSE(recording.empty()) << "THORNWICK_ALSA_OUT is not set";
    // Removes what earlier tests recorded, so that the sound found below comes from this track.
    DeleteFileA(recording.c_str());
    {
        // The recording is loaded only after this scope has destroyed the track.
        DirectShowObject track;
        ASSERT_TRUE(track.Create());
        ASSERT_TRUE(track.Open(Fixture("stereo.wav").c_str()));
        ASSERT_TRUE(track.Play(false));
        EXPECT_TRUE(WaitFor([&] { return !track.IsPlaying(); }, 4000));
    }
    AlsaRecording wave;
    ASSERT_TRUE(wave.Load(recording));
    EXPECT_GT(wave.CountLoud(0, 0.01), 10000u);
}
