// Static sounds on Wine's real DirectSound (with wrappers that record chosen
// calls and fail others): creation and its messages, playing, repeats, mute
// and volume, 3D parameters, the loading handler, the program-wide list, the
// distance curve's resting arithmetic, and what the audio device recorded.
#include "Engine/Sound/SoundObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Sound/DirectSound.h"
#include "support/AlsaRecording.h"
#include "Sound/DirectSoundWrapper.h"
#include "Sound/SoundTestFiles.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

using namespace SoundTestFiles;

namespace
{
typedef std::vector<std::string> Calls;

// Compares addresses only and never follows the pointer, so it may be asked about a sound that has
// already been destroyed.
bool Listed(const SoundObject* sound)
{
    return std::find(g_SoundObjects.begin(), g_SoundObjects.end(), sound) != g_SoundObjects.end();
}

DWORD Status(IDirectSoundBuffer* buffer)
{
    // Stays 0 if GetStatus fails, which then reads as not playing.
    DWORD status = 0;
    buffer->GetStatus(&status);
    return status;
}

LONG Volume(IDirectSoundBuffer* buffer)
{
    // DirectSound volumes run from -10000 to 0, so if GetVolume fails the 1 left here matches no
    // expected level.
    LONG volume = 1;
    buffer->GetVolume(&volume);
    return volume;
}

// Until the buffer has stopped (the test device plays faster than real time).
bool WaitUntilStopped(SoundObject& sound, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (Status(sound.GetBuffer()) & DSBSTATUS_PLAYING)
    {
        // On a timeout the buffer may still be playing; the caller learns of it only through the
        // result.
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(5);
    }
    return true;
}

// Counts the reports and ignores the progress values that come with them.
class CountingHandler : public SoundObject::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(uint32_t, uint32_t) override { ++calls; }
    int calls = 0;
};

// Gives the same factor at any distance, so a test moves a sound in and out of hearing by changing
// the field instead of positions.
class TestCurve : public SoundObject::CDistanceCurve
{
public:
    float GetFactor(float, float, float) override { return factor; }
    float factor = 1.0f;
};

// DirectSound through the wrappers for every test; sounds go before it.
class SoundObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The wrappers go in before InitDirectSound, so the device and every buffer it makes come
        // through them.
        m_Plan = &DirectSoundWrapper::Install();
        // Only these calls enter a buffer's call list, which lets the tests compare whole lists
        // without volume or status calls in between.
        m_Plan->buffers.recorded = {"Play", "SetCurrentPosition", "Stop"};
        ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
    }
    void TearDown() override
    {
        m_Sounds.clear();
        ReleaseDirectSound();
        DirectSoundWrapper::Uninstall();
        // The handler is a local of the test that sets it, so the global pointer must not outlast
        // a test that ended early.
        SetSoundLoadingProgressHandler(nullptr);
    }
    // The fixture owns the sound. The returned pointer stays good while m_Sounds grows, and ends
    // with an erase, a clear or TearDown.
    SoundObject* Make()
    {
        m_Sounds.emplace_back(new SoundObject);
        return m_Sounds.back().get();
    }
    DirectSoundWrapper::Buffer* Wrapper(SoundObject* sound) { return DirectSoundWrapper::Find(sound->GetBuffer()); }

    DirectSoundWrapper::Plan* m_Plan = nullptr;
    std::vector<std::unique_ptr<SoundObject>> m_Sounds;
};
} // namespace

TEST_F(SoundObjectTest, CreateMakesAFilledBufferOfTheAskedKind)
{
    struct Case
    {
        const char* name;
        int kind;
        bool is3D, frequency;
        DWORD flags;
        float duration;
    };
    // Every row's flags contain 0x8080; 0x10 comes with is3D and 0x20 with frequency. The last row
    // asks for both, hence 0x80B0.
    const Case cases[] = {
        {"MONO.OGG", SoundObject::ReaderOgg, true, false, 0x8090, 1.0f},
        {"MONO.WAV", SoundObject::ReaderWave, false, true, 0x80A0, 0.25f},
        {"mono.wav", SoundObject::ReaderWave, true, true, 0x80B0, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundObject* sound = Make();
        LogCapture log;
        ASSERT_EQ(sound->Create(0, c.name, c.kind, c.is3D, c.frequency), S_OK);
        EXPECT_EQ(log.Messages(), "");
        // The name is kept as it was asked for, upper or lower case included.
        EXPECT_EQ(sound->GetName(), c.name);
        ASSERT_NE(Wrapper(sound), nullptr);
        EXPECT_EQ(Wrapper(sound)->createFlags, c.flags);
        EXPECT_EQ(sound->Get3DBuffer() != nullptr, c.is3D);
        EXPECT_NEAR(sound->GetDuration(), c.duration, 0.001f);
        if (c.is3D)
        {
            DS3DBUFFER params = {};
            // DirectSound requires the structure's size to be filled in before GetAllParameters.
            params.dwSize = sizeof params;
            ASSERT_EQ(sound->Get3DBuffer()->GetAllParameters(&params), S_OK);
            EXPECT_EQ(params.dwMode, static_cast<DWORD>(DS3DMODE_NORMAL));
        }
    }
    // The wave's samples are in the buffer as stored.
    const std::string file = ReadBytes(Fixture("mono.wav"));
    // Index 1 is the second case, MONO.WAV without 3D.
    IDirectSoundBuffer* buffer = m_Sounds[1]->GetBuffer();
    void* data = nullptr;
    DWORD bytes = 0;
    // With DSBLOCK_ENTIREBUFFER the byte count is ignored, so 0 will do. A lock from offset 0 does
    // not wrap, so the second region is not asked for.
    ASSERT_EQ(buffer->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), S_OK);
    // The samples follow the 44-byte header: 12 bytes of RIFF, 24 of the format chunk and 8 that
    // open the data chunk.
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), file.substr(44));
    buffer->Unlock(data, bytes, nullptr, 0);
}

TEST_F(SoundObjectTest, CreateFailuresAreLoggedWithTheSoundsName)
{
    struct Case
    {
        const char* what;
        WORD id;
        std::string name;
        int kind;
        // The faults are named after the call that shall fail. In those cases result is both the
        // code injected and the one Create must pass on; without a fault it is only expected.
        const char* deviceFault;
        const char* bufferFault;
        HRESULT result;
        std::string messages;
        std::string soundName;
    };
    // A sound is called by its name if it has one and otherwise by its id, as in Sound id 201.
    // Both the messages and GetName use that, even when creation fails.
    const Case cases[] = {
        {"reader kind 2", 0, "MONO.OGG", 2, nullptr, nullptr, E_FAIL, "", "MONO.OGG"},
        {"no name, no resource", 0, "", SoundObject::ReaderOgg, nullptr, nullptr, E_FAIL,
         "  CCOggSoundRead::Open error: fopen call failed\n", "Sound id 0"},
        {"buffer refused", 201, "", SoundObject::ReaderWave, "CreateSoundBuffer", nullptr, DSERR_ALLOCATED,
         "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for Sound id 201 returned "
         "DSERR_ALLOCATED\n",
         "Sound id 201"},
        {"no 3D interface", 0, "MONO.OGG", SoundObject::ReaderOgg, nullptr, "QueryInterface3DBuffer", E_NOINTERFACE,
         "  SoundObject::CreateStaticBuffer error: QueryInterface for MONO.OGG returned E_NOINTERFACE\n",
         "MONO.OGG"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this the fault of one case would still be in force for the next.
        m_Plan->devices.at(0)->faults.results.clear();
        m_Plan->buffers.results.clear();
        if (c.deviceFault)
            m_Plan->devices.at(0)->faults.results[c.deviceFault] = c.result;
        // The buffer does not exist until Create runs, so its fault has to be set in the plan
        // rather than on a wrapper.
        if (c.bufferFault)
            m_Plan->buffers.results[c.bufferFault] = c.result;
        SoundObject* sound = Make();
        LogCapture log;
        EXPECT_EQ(sound->Create(c.id, c.name, c.kind, true, false), c.result);
        EXPECT_EQ(log.Messages(), c.messages);
        EXPECT_EQ(sound->GetName(), c.soundName);
        // Without a buffer volume and play calls fail; the level is kept.
        if (!sound->GetBuffer())
        {
            EXPECT_EQ(sound->PlayBuffer(false), E_FAIL);
            EXPECT_EQ(sound->SetVolume(40), E_FAIL);
            EXPECT_EQ(sound->Stop(), E_FAIL);
            EXPECT_FALSE(sound->IsPlaying());
        }
    }
    m_Plan->buffers.results.clear();

    // A 3D buffer without virtualisation is made, with a warning.
    m_Plan->devices.at(0)->faults.results.clear();
    // DS_NO_VIRTUALIZATION is a success code, so a buffer comes with it. Create reports plain S_OK
    // and leaves the code to the log.
    m_Plan->devices.at(0)->faults.results["CreateSoundBuffer"] = DS_NO_VIRTUALIZATION;
    SoundObject* plain3D = Make();
    LogCapture warned;
    EXPECT_EQ(plain3D->Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), S_OK);
    EXPECT_EQ(warned.Messages(),
              "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
    EXPECT_NE(plain3D->Get3DBuffer(), nullptr);
    m_Plan->devices.at(0)->faults.results.clear();

    // A damaged Ogg file fails in its reader, with a message and no crash.
    const std::string folder = TestPaths::Scratch("SoundObjectDamaged");
    std::string damaged = ReadBytes(Fixture("mono.ogg"));
    damaged.resize(damaged.size() / 3);
    ASSERT_TRUE(WriteBytes(folder + "\\cut.ogg", damaged));
    SoundObject* cut = Make();
    LogCapture log;
    // The result is left open: a third of the file may or may not be enough for a buffer. If there
    // is one, it has to be playable.
    cut->Create(0, folder + "\\cut.ogg", SoundObject::ReaderOgg, true, false);
    if (cut->GetBuffer())
    {
        EXPECT_EQ(cut->PlayBuffer(false), S_OK);
    }

    // Sounds go before the device, which takes their buffers with it.
    m_Sounds.clear();
    ReleaseDirectSound();
    // A sound can be constructed without a device; only creating its buffer needs one.
    SoundObject* late = Make();
    log.Reset();
    EXPECT_EQ(late->Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), E_FAIL);
    EXPECT_EQ(log.Messages(), "  SoundObject error: No DirectSound interface\n");
    // The lower-level call checks for the device too, so it can be called without going through
    // Create.
    EXPECT_EQ(late->CreateStaticBuffer(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), E_FAIL);
    // Leaves a device for TearDown to release.
    ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
}

TEST_F(SoundObjectTest, PlayingAgainRestartsA3DSoundAndLeavesAPlainOneGoing)
{
    SoundObject* positional = Make();
    SoundObject* plain = Make();
    ASSERT_EQ(positional->Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), S_OK);
    ASSERT_EQ(plain->Create(0, "MONO.OGG", SoundObject::ReaderOgg, false, false), S_OK);

    for (SoundObject* sound : {positional, plain})
    {
        ASSERT_EQ(sound->PlayBuffer(true), S_OK);
        EXPECT_TRUE(sound->IsPlaying());
        // Forgets the first start, so that the list shows only what the second PlayBuffer does.
        Wrapper(sound)->faults.calls.clear();
        EXPECT_EQ(sound->PlayBuffer(true), S_OK);
        EXPECT_EQ(Status(sound->GetBuffer()) & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING),
                  static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    }
    // The 3D sound is moved back to its beginning while it runs, without a second Play. The plain
    // one gets none of the recorded calls and simply continues.
    EXPECT_EQ(Wrapper(positional)->faults.calls, Calls{"SetCurrentPosition 0"});
    EXPECT_EQ(Wrapper(plain)->faults.calls, Calls{});

    for (SoundObject* sound : {positional, plain})
    {
        Wrapper(sound)->faults.calls.clear();
        EXPECT_EQ(sound->Stop(), S_OK);
        // The order counts: the buffer is stopped first and then rewound, so the next play starts
        // at the beginning.
        EXPECT_EQ(Wrapper(sound)->faults.calls, (Calls{"Stop", "SetCurrentPosition 0"}));
        EXPECT_FALSE(sound->IsPlaying());
    }
    // A refused Stop is returned before anything changes.
    Wrapper(plain)->faults.results["Stop"] = DSERR_BUFFERLOST;
    ASSERT_EQ(plain->PlayBuffer(false), S_OK);
    EXPECT_EQ(plain->Stop(), DSERR_BUFFERLOST);
}

TEST_F(SoundObjectTest, PlayRepeatedPlaysThatManyTimesThroughUpdate)
{
    SoundObject* sound = Make();
    ASSERT_EQ(sound->Create(0, "MONO.WAV", SoundObject::ReaderWave, true, false), S_OK);
    ASSERT_EQ(sound->PlayRepeated(3), S_OK);
    // The play now under way is included: the count is still 3 although the first has begun.
    EXPECT_EQ(sound->GetPlaysLeft(), 3);
    const DWORD start = GetTickCount();
    // Update has to be called again and again, as it is what notices the end of one play and
    // starts the next. The five-second limit stops a count that never reaches 0.
    while (sound->GetPlaysLeft() > 0 && GetTickCount() - start < 5000)
    {
        sound->Update();
        Sleep(5);
    }
    EXPECT_EQ(sound->GetPlaysLeft(), 0);
    // Three starts in all, with no Stop or rewind between them: a buffer that ran to its end
    // starts from the beginning by itself.
    EXPECT_EQ(Wrapper(sound)->faults.calls, (Calls{"Play 0", "Play 0", "Play 0"}));
    EXPECT_FALSE(sound->IsPlaying());
}

TEST_F(SoundObjectTest, AMutedSoundKeepsItsLevelForUnmuting)
{
    SoundObject* sound = Make();
    ASSERT_EQ(sound->Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), S_OK);
    ASSERT_EQ(sound->SetVolume(50), S_OK);
    EXPECT_EQ(sound->GetVolume(), 50);
    sound->ToggleMute();
    LogCapture log;
    // A muted sound refuses the call without logging, yet remembers the 80, which is heard after
    // unmuting.
    EXPECT_EQ(sound->SetVolume(80), E_FAIL);
    EXPECT_EQ(log.Messages(), "");
    EXPECT_EQ(Volume(sound->GetBuffer()), DSBVOLUME_MIN);
    sound->ToggleMute();
    // DirectSound counts in hundredths of a decibel, so level 80 is 4.85 dB below full volume.
    EXPECT_EQ(Volume(sound->GetBuffer()), -485);

    // A range maps 0..100 into it; a negative level is silence.
    sound->SetVolumeRange(20, 60);
    // Level 80 in the range 20 to 60 gives 20 + 40 * 80 / 100 = 52. The new range takes effect at
    // once, without another SetVolume.
    EXPECT_EQ(Volume(sound->GetBuffer()), PercentToVolume(52));
    // Back to the full range, so that the levels below are not shifted.
    sound->SetVolumeRange(0, 100);
    EXPECT_EQ(sound->SetVolume(-30), S_OK);
    EXPECT_EQ(Volume(sound->GetBuffer()), DSBVOLUME_MIN);

    Wrapper(sound)->faults.results["GetVolume"] = DSERR_BUFFERLOST;
    Wrapper(sound)->faults.results["SetVolume"] = DSERR_BUFFERLOST;
    log.Reset();
    // GetVolume has no way to return an error code, so a failure gives 0 and is told only by the
    // log, whereas SetVolume returns the code as well.
    EXPECT_EQ(sound->GetVolume(), 0);
    EXPECT_EQ(sound->SetVolume(10), DSERR_BUFFERLOST);
    EXPECT_EQ(log.Messages(), "  SoundObject::GetVolume error: GetVolume for MONO.OGG returned DSERR_BUFFERLOST\n"
                              "  SoundObject::SetVolume error: SetVolume for MONO.OGG returned DSERR_BUFFERLOST\n");
}

TEST_F(SoundObjectTest, ObjectPropertiesReachDirectSoundInItsAxes)
{
    SoundObject* sound = Make();
    ASSERT_EQ(sound->Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), S_OK);
    // The minimum distance of 0 is deliberate: the check on flMinDistance below shows it being
    // raised.
    ASSERT_EQ(sound->SetObjectProperties(D3DVECTOR{1, 2, 3}, D3DVECTOR{4, 5, 6}, 0, 50), S_OK);
    DS3DBUFFER params = {};
    params.dwSize = sizeof params;
    ASSERT_EQ(sound->Get3DBuffer()->GetAllParameters(&params), S_OK);
    EXPECT_FLOAT_EQ(params.vPosition.x, 1);
    // DirectSound has y and z the other way round, so {1, 2, 3} arrives as {1, 3, 2}. The velocity
    // is swapped in the same way.
    EXPECT_FLOAT_EQ(params.vPosition.y, 3);
    EXPECT_FLOAT_EQ(params.vPosition.z, 2);
    EXPECT_FLOAT_EQ(params.vVelocity.y, 6);
    EXPECT_EQ(params.flMinDistance, 1.1920929e-07f); // never 0
    EXPECT_FLOAT_EQ(params.flMaxDistance, 50);
    // The sound itself keeps the position in the caller's axes, so y is still 2 here.
    EXPECT_FLOAT_EQ(sound->GetPositionInScene().y, 2);

    // The shorter call must swap the axes as well: {7, 8, 9} arrives as {7, 9, 8}.
    sound->SetPosition(D3DVECTOR{7, 8, 9});
    D3DVECTOR position = {};
    ASSERT_EQ(sound->Get3DBuffer()->GetPosition(&position), S_OK);
    EXPECT_FLOAT_EQ(position.y, 9);
    EXPECT_FLOAT_EQ(position.z, 8);

    // A plain sound has no 3D parameters to send.
    SoundObject* plain = Make();
    ASSERT_EQ(plain->Create(0, "MONO.OGG", SoundObject::ReaderOgg, false, false), S_OK);
    EXPECT_EQ(plain->SetObjectProperties(D3DVECTOR{1, 2, 3}, D3DVECTOR{0, 0, 0}, 1, 10), E_FAIL);
    // The play position is refused for a plain sound too: reading gives -1 and setting fails.
    EXPECT_EQ(plain->GetPlayPosition(), -1.0f);
    EXPECT_EQ(plain->SetPlayPosition(0), E_FAIL);
}

TEST_F(SoundObjectTest, LoadingReportsEveryStepOfAHundredThousandBytes)
{
    const std::string folder = TestPaths::Scratch("SoundObjectLoading");
    Wave wave;
    // 250000 bytes make two full steps and a rest of 50000 that is reported as well, hence three
    // calls.
    wave.data = Pattern(250000);
    ASSERT_TRUE(WriteBytes(folder + "\\long.wav", Bytes(wave)));
    CountingHandler handler;
    SetSoundLoadingProgressHandler(&handler);
    SoundObject* sound = Make();
    ASSERT_EQ(sound->Create(0, folder + "\\long.wav", SoundObject::ReaderWave, false, false), S_OK);
    EXPECT_EQ(handler.calls, 3);
    // With no handler set, loading the same file again must work and leave the count at 3.
    SetSoundLoadingProgressHandler(nullptr);
    SoundObject* other = Make();
    ASSERT_EQ(other->Create(0, folder + "\\long.wav", SoundObject::ReaderWave, false, false), S_OK);
    EXPECT_EQ(handler.calls, 3);
}

TEST_F(SoundObjectTest, ALostBufferIsRestoredAndRefilledFromItsReader)
{
    SoundObject* sound = Make();
    ASSERT_EQ(sound->Create(0, "MONO.WAV", SoundObject::ReaderWave, false, false), S_OK);
    DirectSoundWrapper::Buffer* buffer = Wrapper(sound);
    // Spoil the data, then lose the buffer.
    void* data = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(sound->GetBuffer()->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), S_OK);
    // Overwriting the samples makes the refill visible; without it the comparison below would pass
    // even if nothing had been written back.
    std::fill(static_cast<char*>(data), static_cast<char*>(data) + bytes, 0x11);
    sound->GetBuffer()->Unlock(data, bytes, nullptr, 0);
    buffer->lost = true;
    buffer->restoreFailuresLeft = 3;

    EXPECT_EQ(sound->PlayBuffer(false), S_OK);
    // Three refused attempts and the one that succeeds make four.
    EXPECT_EQ(buffer->restoreCalls, 4);
    sound->Stop();
    ASSERT_EQ(sound->GetBuffer()->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), S_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), ReadBytes(Fixture("mono.wav")).substr(44));
    sound->GetBuffer()->Unlock(data, bytes, nullptr, 0);

    // Another error ends at once; a buffer that stays lost is given up.
    struct Case
    {
        HRESULT result;
        int failures, calls;
    };
    // 1000 failures are more than will be tried, so Restore does not succeed in either case. A
    // lost buffer is tried 100 times, any other error just once, and PlayBuffer returns the last
    // code.
    const Case cases[] = {{DSERR_PRIOLEVELNEEDED, 1000, 1}, {DSERR_BUFFERLOST, 1000, 100}};
    for (const Case& c : cases)
    {
        buffer->lost = true;
        buffer->restoreFailuresLeft = c.failures;
        buffer->restoreResult = c.result;
        // Clears the calls of the round before, since the count is compared exactly.
        buffer->restoreCalls = 0;
        LogCapture log;
        EXPECT_EQ(sound->PlayBuffer(false), c.result);
        EXPECT_EQ(buffer->restoreCalls, c.calls);
        EXPECT_TRUE(log.Contains("  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for MONO.WAV returned"))
            << log.Messages();
    }
}

TEST_F(SoundObjectTest, TheProgramWideListAndMutingEverySound)
{
    // Sizes are compared with this start value, so sounds that exist already do not disturb the
    // test.
    const size_t before = g_SoundObjects.size();
    SoundObject* first = Make();
    SoundObject* second = Make();
    SoundObject* third = Make(); // never gets a buffer
    ASSERT_EQ(g_SoundObjects.size(), before + 3);
    // A new sound joins at the end of the list when it is constructed, before it has a buffer.
    EXPECT_EQ(g_SoundObjects[before], first);
    ASSERT_EQ(first->Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), S_OK);
    ASSERT_EQ(second->Create(0, "MONO.WAV", SoundObject::ReaderWave, false, false), S_OK);
    second->SetVolume(80);
    second->ToggleMute();

    // Each sound's own state is flipped instead of all being set alike, so second, muted
    // beforehand, becomes audible again at its level of 80.
    ToggleMuteAllSounds();
    EXPECT_TRUE(first->IsMuted());
    EXPECT_FALSE(second->IsMuted());
    EXPECT_TRUE(third->IsMuted());
    EXPECT_EQ(Volume(first->GetBuffer()), DSBVOLUME_MIN);
    EXPECT_EQ(Volume(second->GetBuffer()), -485);
    SoundObject* late = Make();
    // Muting everything is not remembered for later: a sound made afterwards starts unmuted.
    EXPECT_FALSE(late->IsMuted());

    m_Sounds.erase(m_Sounds.begin()); // destroys first
    EXPECT_FALSE(Listed(first));
    // Three sounds plus late, less the destroyed one, leaves three.
    EXPECT_EQ(g_SoundObjects.size(), before + 3);
    ToggleMuteAllSounds();
    EXPECT_TRUE(second->IsMuted());
    EXPECT_TRUE(late->IsMuted());
}

// Pure arithmetic, so it needs neither the fixture nor a device.
TEST(SoundRestingTest, WhereARestedSoundGoesOn)
{
    struct Case
    {
        float pause, elapsed, duration;
        bool looping;
        bool goesOn;
        float at;
    };
    // The elapsed time is added to the pause position and a loop is wrapped: 1.5 + 3.25 = 4.75,
    // less two rounds of 2 s, is 0.75. Without looping, 2.25 is past the end and the sound is
    // over, while exactly 2.0 still goes on.
    const Case cases[] = {
        {1.5f, 3.25f, 2.0f, true, true, 0.75f},
        {1.5f, 0.25f, 2.0f, true, true, 1.75f},
        {1.5f, 0.25f, 2.0f, false, true, 1.75f},
        {1.5f, 0.75f, 2.0f, false, false, 0},
        {0.0f, 2.0f, 2.0f, false, true, 2.0f},
    };
    for (const Case& c : cases)
    {
        // Starts at a value no case expects, so a position that was not written is noticed.
        float at = -1;
        EXPECT_EQ(SoundObject::GetResumePosition(c.pause, c.elapsed, c.duration, c.looping, &at), c.goesOn);
        if (c.goesOn)
        {
            EXPECT_FLOAT_EQ(at, c.at);
        }
    }
}

TEST_F(SoundObjectTest, WithADistanceCurveASoundRestsOutOfHearing)
{
    TestCurve curve;
    // The sounds pick up the default curve while they are made and keep it, so it is taken away
    // again right after both are created.
    g_pDefaultDistanceCurve = &curve;
    SoundObject* once = Make();
    SoundObject* looping = Make();
    ASSERT_EQ(once->Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), S_OK);
    ASSERT_EQ(looping->Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false), S_OK);
    g_pDefaultDistanceCurve = nullptr;

    // DirectSound itself does not attenuate.
    ASSERT_EQ(once->SetObjectProperties(D3DVECTOR{0, 0, 0}, D3DVECTOR{0, 0, 0}, 1, 20), S_OK);
    DS3DBUFFER params = {};
    params.dwSize = sizeof params;
    ASSERT_EQ(once->Get3DBuffer()->GetAllParameters(&params), S_OK);
    // DirectSound begins to attenuate beyond the minimum distance, so the largest float leaves
    // that to the curve. The 1 and 20 asked for do not reach the buffer.
    EXPECT_EQ(params.flMinDistance, FLT_MAX);
    EXPECT_EQ(params.flMaxDistance, FLT_MAX);

    // Half the factor, half the level.
    curve.factor = 0.5f;
    once->SetVolume(80);
    once->UpdateAt(1000);
    // 80 * 0.5 = 40. The curve scales the percentage, before it is turned into decibels.
    EXPECT_EQ(Volume(once->GetBuffer()), PercentToVolume(40));

    ASSERT_EQ(once->PlayBuffer(false), S_OK);
    ASSERT_EQ(looping->PlayBuffer(true), S_OK);
    curve.factor = 0;
    // The time is passed in as milliseconds, so the test can let ten seconds go by without
    // waiting.
    once->UpdateAt(1000);
    looping->UpdateAt(1000);
    for (SoundObject* sound : {once, looping})
    {
        EXPECT_TRUE(sound->IsPausedByDistance());
        // A resting sound still counts as playing although its buffer has stopped, so callers do
        // not take it for finished.
        EXPECT_TRUE(sound->IsPlaying());
        EXPECT_EQ(Status(sound->GetBuffer()) & DSBSTATUS_PLAYING, 0u);
    }

    // Audible again ten seconds later: the once-sound is over, the loop goes on.
    curve.factor = 1;
    once->UpdateAt(11000);
    looping->UpdateAt(11000);
    EXPECT_FALSE(once->IsPausedByDistance());
    // Ten seconds are far more than the track's one second, so the sound has ended while resting
    // and must not be started again.
    EXPECT_FALSE(once->IsPlaying());
    EXPECT_EQ(Status(once->GetBuffer()) & DSBSTATUS_PLAYING, 0u);
    EXPECT_FALSE(looping->IsPausedByDistance());
    EXPECT_EQ(Status(looping->GetBuffer()) & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING),
              static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    // 0 is DirectSound's full volume: the factor is 1 and this sound's level was never changed.
    EXPECT_EQ(Volume(looping->GetBuffer()), 0);
}

// --- What the device recorded ----------------------------------------------------------

namespace
{
// Numbers of loud samples in each channel. They say something only if loaded is true.
struct Channels
{
    size_t left = 0, right = 0;
    bool loaded = false;
};

// Plays a mono tone at the listener's right on a fresh device and reads back
// what the test run's audio device recorded.
Channels PlayToTheRight(bool muted)
{
    // Returned unchanged when there is no recording path or no device. The zero counts would look
    // like silence, so callers check loaded first.
    Channels result;
    const std::string recording = TestPaths::AlsaOutput();
    if (recording.empty())
        return result;
    // An old recording must not be taken for this run's if the device writes none.
    DeleteFileA(recording.c_str());
    if (FAILED(InitDirectSound(D3DTest::Window())))
        return result;
    // The listener stands at the origin, faces along +y and has +z above, so the sound placed at x
    // = 5 is exactly to the right.
    SetListenerParameters(D3DVECTOR{0, 0, 0}, D3DVECTOR{0, 0, 0}, D3DVECTOR{0, 1, 0}, D3DVECTOR{0, 0, 1}, 0);
    {
        // The inner block destroys the sound before the device is released.
        SoundObject sound;
        if (SUCCEEDED(sound.Create(0, "MONO.OGG", SoundObject::ReaderOgg, true, false)))
        {
            sound.SetObjectProperties(D3DVECTOR{5, 0, 0}, D3DVECTOR{0, 0, 0}, 1, 100);
            if (muted)
                sound.ToggleMute();
            sound.PlayBuffer(false);
            WaitUntilStopped(sound, 5000);
            // Allows what was mixed last to reach the recording before the device closes.
            Sleep(100);
        }
    }
    ReleaseDirectSound();
    AlsaRecording wave;
    result.loaded = wave.Load(recording) && wave.channels == 2;
    result.left = wave.CountLoud(0, 0.01);
    result.right = wave.CountLoud(1, 0.01);
    return result;
}
} // namespace

TEST_F(SoundObjectTest, APositionalToneAtTheRightIsHeardOnTheRightOnly)
{
    // The device made in SetUp and its wrappers go first, so the tone runs through DirectSound
    // alone.
    ReleaseDirectSound();
    DirectSoundWrapper::Uninstall();
    ASSERT_FALSE(TestPaths::AlsaOutput().empty()) << "THORNWICK_ALSA_OUT is not set";

    const Channels heard = PlayToTheRight(false);
    ASSERT_TRUE(heard.loaded) << TestPaths::AlsaOutput();
    EXPECT_GT(heard.right, 10000u);
    EXPECT_EQ(heard.left, 0u);

    // The same run muted shows that the loud samples came from this sound. That it loaded matters
    // here, because a missing recording would count 0 as well.
    const Channels muted = PlayToTheRight(true);
    ASSERT_TRUE(muted.loaded);
    EXPECT_EQ(muted.right, 0u);
    EXPECT_EQ(muted.left, 0u);

    // The earlier plan went with the wrappers, so both are set up again for TearDown.
    m_Plan = &DirectSoundWrapper::Install();
    ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
}
