// The scene's sounds over the built room on Wine's DirectSound: where the
// sounds are placed and how far they carry, the tuning edits that move their
// distances, the crow that the raven's animation sets off, the clock sounds
// across a change of the hour, and the music tracks the set-up asks for.
#include "ThornwickApp.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/SettingsTree.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/TuningControl.h"

#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RegistryRedirect.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
const D3DVECTOR kStill = {0, 0, 0};

// A missing sound, a missing buffer and a failed status query all read as not playing, so only a
// true result shows that the sound exists.
bool BufferPlays(SoundObject* sound)
{
    DWORD status = 0;
    return sound && sound->GetBuffer() && SUCCEEDED(sound->GetBuffer()->GetStatus(&status)) &&
           (status & DSBSTATUS_PLAYING) != 0;
}

// Without a 3D buffer the failure is recorded and a zeroed structure comes back, so the caller's
// own comparisons still run instead of dereferencing null.
DS3DBUFFER Parameters(SoundObject* sound)
{
    DS3DBUFFER parameters = {};
    // DirectSound requires the size to be filled in before the structure is handed to
    // GetAllParameters.
    parameters.dwSize = sizeof(parameters);
    EXPECT_TRUE(sound && sound->Get3DBuffer());
    if (sound && sound->Get3DBuffer())
        sound->Get3DBuffer()->GetAllParameters(&parameters);
    return parameters;
}

// The buffer's position in DirectSound axes is the scene's with y and z swapped.
void ExpectAt(SoundObject* sound, const D3DXVECTOR3& scene)
{
    const DS3DBUFFER p = Parameters(sound);
    // Half a unit of tolerance absorbs rounding between the scene's position and the one
    // DirectSound holds. A scene point (10, 20, 30) is expected in the buffer as (10, 30, 20).
    EXPECT_NEAR(p.vPosition.x, scene.x, 0.5f);
    EXPECT_NEAR(p.vPosition.y, scene.z, 0.5f);
    EXPECT_NEAR(p.vPosition.z, scene.y, 0.5f);
}

// Both distances are read back from the DirectSound buffer, not from the tuning values, so a match
// shows that an edit really reached the sound.
void ExpectDistances(SoundObject* sound, float minDistance, float maxDistance)
{
    const DS3DBUFFER p = Parameters(sound);
    EXPECT_FLOAT_EQ(p.flMinDistance, minDistance);
    EXPECT_FLOAT_EQ(p.flMaxDistance, maxDistance);
}

// Every music track the set-up asks for, in order.
std::vector<TrackInfo> g_Requested;

// Accepts each command without playing anything and reports a stopped track of zero length, so the
// music set-up can run without decoding a file.
class RecordedTrack final : public CMusicTrack::CBackEnd
{
public:
    bool Play(bool) override { return true; }
    bool Stop() override { return true; }
    bool IsPlaying() override { return false; }
    bool SetVolume(int) override { return true; }
    void ToggleMute() override {}
    float GetPosition() override { return 0; }
    float GetDuration() override { return 0; }
};

// Runs as the player's back-end factory. It stores a copy of the track's details as they stand at
// the moment of the request, so later changes to the player's own record don't show in
// g_Requested.
CMusicTrack::CBackEnd* RecordTrack(const TrackInfo& info)
{
    g_Requested.push_back(info);
    return new RecordedTrack;
}

class TestApp : public CThornwickApp
{
public:
    TestApp() : CThornwickApp("") {}
    ~TestApp() override
    {
        // The sounds go while the scene still exists, because the crow is tied to the raven, one
        // of the scene's objects.
        DeleteSounds();
        delete m_pMainScene;
        // The base class destructor runs after this one and must not find a pointer to the deleted
        // scene.
        m_pMainScene = nullptr;
    }
    // The loading steps reported, without drawing the loading screen.
    void OnLoadingProgress(uint32_t, uint32_t) override { ++loadingSteps; }
    uint32_t loadingSteps = 0;
};

// Has the signature of DirectSoundCreate8, so it can take its place and make the set-up see a
// machine without an audio driver.
HRESULT FailingDirectSoundCreate(LPCGUID, IDirectSound8** ds, IUnknown*)
{
    *ds = nullptr;
    return DSERR_NODRIVER;
}

class SceneSoundsTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        SetTestingMode();
        s_Device = D3DTest::Device();
        // The null device is left for SetUp to report, which then fails each test with a message.
        if (!s_Device)
            return;
        CDeviceManager::Instance()->SetDevice(s_Device);
        s_Disk.SetRoot(THORNWICK_CONTENT_DIR);
        Storage::GetMainStorage()->AddStorage(&s_Disk, false);
    }
    static void TearDownTestSuite()
    {
        EffectManager::DeleteInstance();
        Storage::GetMainStorage()->RemoveStorage(&s_Disk);
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use the
    // device without checking it.
    void SetUp() override { ASSERT_NE(s_Device, nullptr) << "no Direct3D 9 device"; }
    void TearDown() override
    {
        // MakeApp registers the application itself as the handler, and that application is gone
        // once the test body has ended, so the pointer must not stay registered.
        SetSoundLoadingProgressHandler(nullptr);
        // Null selects the normal creation function again, so a failing one can't carry over into
        // the next test.
        SetDirectSoundCreateFunction(nullptr);
        ReleaseDirectSound();
    }

    // An application with the room as its main scene (or a scene without
    // objects) and the shipped tuning, whose sound set-up has run.
    std::unique_ptr<TestApp> MakeApp(bool withRoom, const std::function<void(Scene&)>& edit = nullptr,
                                     int disableSound = 0)
    {
        std::unique_ptr<TestApp> app(new TestApp);
        app->Device().SetDevice(s_Device);
        app->Window().SetRenderWindow(D3DTest::Window());
        EXPECT_TRUE(app->m_TuningControl.LoadFromResource());
        // Makes the application the receiver of the OnValueEdited calls with which the tests
        // report their edits.
        app->m_TuningControl.SetChangeListener(app.get());
        app->m_pMainScene = new Scene(s_Device);
        if (withRoom)
            app->m_pMainScene->Load("Indoor.SSS");
        // The edit runs after the room is loaded and before the sounds are set up, so objects it
        // adds are present when the sounds look for theirs.
        if (edit)
            edit(*app->m_pMainScene);
        // The objects' world positions have to be current before the sound set-up places the
        // sounds at them.
        app->m_pMainScene->GetRoot()->Update();
        app->m_Settings.Get("DisableSound") = CSettingsValue(disableSound);
        app->m_Settings.Get("SoundsVolumePercentage") = CSettingsValue(80);
        // Keeps the music out of InitSounds, so these tests deal with the scene's sounds alone.
        app->Audio().SetMusicSetupPending(false);
        // As the framework's device set-up does before the scene loads.
        SetSoundLoadingProgressHandler(app.get());
        // Comes last because it depends on the scene, the tuning, the settings and the progress
        // handler prepared above.
        app->InitSounds();
        return app;
    }

    static IDirect3DDevice9* s_Device;
    static Storage::CDiskStorage s_Disk;
};

IDirect3DDevice9* SceneSoundsTest::s_Device = nullptr;
Storage::CDiskStorage SceneSoundsTest::s_Disk;
} // namespace

TEST_F(SceneSoundsTest, SoundsArePlacedAtTheirDummiesWithTheirDistances)
{
    // Must exist before MakeApp, since the lines counted below are written during the set-up.
    LogCapture log;
    std::unique_ptr<TestApp> app = MakeApp(true);
    ASSERT_TRUE(app->Audio().IsSoundsInitialised());
    for (const char* name : {"fireplace01.ogg", "clockticking01.ogg", "clockbell01.ogg", "crow.ogg"})
        EXPECT_EQ(log.Count(std::string("Loading sound ") + name + "\n"), 1u) << name;
    // The text stops before the object's name, so a miss for any object would be counted.
    EXPECT_EQ(log.Count("Failed to find object for sound"), 0u);

    Scene& scene = *app->m_pMainScene;
    const D3DXVECTOR3 hearth = *scene.GetObject("Dummy_soundfireplace01")->GetWorldPosition();
    const D3DXVECTOR3 clock = *scene.GetObject("Dummy_soundclock01")->GetWorldPosition();
    const D3DXVECTOR3 raven = *scene.GetObject("Raven01")->GetWorldPosition();
    ExpectAt(app->m_SceneSounds.GetFireplace(), hearth);
    ExpectAt(app->m_SceneSounds.GetTicking(), clock);
    // The bell and the ticking share one dummy, so both are expected at the clock.
    ExpectAt(app->m_SceneSounds.GetBell(), clock);
    ExpectAt(app->m_SceneSounds.GetCrow(), raven);
    for (SoundObject* sound : {app->m_SceneSounds.GetFireplace(), app->m_SceneSounds.GetTicking(), app->m_SceneSounds.GetBell()})
        ExpectDistances(sound, 8000, 1000000);
    ExpectDistances(app->m_SceneSounds.GetCrow(), 4000, 10000);

    // An edit of one minimum distance re-applies all three.
    TuningControl& tuning = app->m_TuningControl;
    *tuning.GetValuePtr("Sounds.Fireplace.MinDist") = 5000;
    *tuning.GetValuePtr("Sounds.Clock.Strike.MinDist") = 6000;
    // Only the fireplace's edit is reported. The strike's 6000 was merely written through its
    // pointer, so finding it at the bell shows that its value is read again too, while the
    // untouched ticking stays at 8000.
    tuning.OnValueEdited("Sounds.Fireplace.MinDist", 5000);
    ExpectDistances(app->m_SceneSounds.GetFireplace(), 5000, 1000000);
    ExpectDistances(app->m_SceneSounds.GetTicking(), 8000, 1000000);
    ExpectDistances(app->m_SceneSounds.GetBell(), 6000, 1000000);
    // The crow's pair through its own handler, the three again by the prefix.
    *tuning.GetValuePtr("Sounds.Clock.TickTock.MinDist") = 7000;
    *tuning.GetValuePtr("Sounds.RavenMinDist") = 3000;
    // The ticking's 7000 was written but not reported under its own name, so it can reach the
    // buffer only through this call.
    tuning.OnValueEdited("Sounds.RavenMinDist", 3000);
    ExpectDistances(app->m_SceneSounds.GetCrow(), 3000, 10000);
    ExpectDistances(app->m_SceneSounds.GetTicking(), 7000, 1000000);
    *tuning.GetValuePtr("Sounds.RavenMaxDist") = 12000;
    // The minimum stays at the 3000 of the previous edit, as the pair is applied together.
    tuning.OnValueEdited("Sounds.RavenMaxDist", 12000);
    ExpectDistances(app->m_SceneSounds.GetCrow(), 3000, 12000);
}

TEST_F(SceneSoundsTest, TheSoundsReportExactlyTheLoadingStepsTheTotalHoldsForThem)
{
    struct Case
    {
        const char* what;
        int disableSound;
        bool failDevice;
        uint32_t steps;
    };
    const Case cases[] = {
        {"sounds on", 0, false, 112},
        // The steps were counted into the total before the device failed.
        {"sounds on, no audio device", 0, true, 112},
        {"sounds off", 1, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Has to be chosen before MakeApp, whose sound set-up creates the device.
        SetDirectSoundCreateFunction(c.failDevice ? FailingDirectSoundCreate : nullptr);
        std::unique_ptr<TestApp> app = MakeApp(true, nullptr, c.disableSound);
        EXPECT_EQ(app->Audio().IsSoundsInitialised(), c.disableSound == 0 && !c.failDevice);
        EXPECT_EQ(app->m_uLoadingTotal, 0u) << "the scene loading sets the total, not the sounds";
        EXPECT_EQ(app->loadingSteps, c.steps);
        // A second set-up (the framework's, when the product left it pending)
        // reports nothing more.
        app->Audio().SetSoundSetupPending(false);
        app->InitSounds();
        EXPECT_EQ(app->loadingSteps, c.steps);
        // The application and its sound buffers go before the DirectSound device they were created
        // from.
        app.reset();
        // Makes the next case create its own device, with the creation function that case selects.
        ReleaseDirectSound();
    }
}

TEST_F(SceneSoundsTest, MissingObjectsLeaveTheirSoundsWhereTheyAre)
{
    struct Case
    {
        const char* what;
        bool room;
        std::function<void(Scene&)> edit;
        size_t missingLines;
    };
    // The second case adds a plain Object under the raven's name: a lookup by name alone would
    // find it, but it is no GeomObject, so the crow must be treated as if the raven were absent.
    const Case cases[] = {
        {"no objects at all", false, nullptr, 3},
        {"the raven is no geometry", false, [](Scene& scene) { scene.AddObject(new Object("Raven01")); }, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::unique_ptr<TestApp> app = MakeApp(c.room, c.edit);
        EXPECT_EQ(log.Count("Failed to find object for sound \"Dummy_soundfireplace01\"\n"), 1u);
        // Two lines for one dummy, because the ticking and the bell each look for it.
        EXPECT_EQ(log.Count("Failed to find object for sound \"Dummy_soundclock01\"\n"), 2u);
        ExpectAt(app->m_SceneSounds.GetFireplace(), D3DXVECTOR3(0, 0, 0));
        // The distances still apply; the crow has none of its own.
        ExpectDistances(app->m_SceneSounds.GetFireplace(), 8000, 1000000);
        // The crow's sound is loaded even without a raven; only its placing and its distances are
        // left out.
        ASSERT_NE(app->m_SceneSounds.GetCrow(), nullptr);
        const DS3DBUFFER before = Parameters(app->m_SceneSounds.GetCrow());
        *app->m_TuningControl.GetValuePtr("Sounds.RavenMinDist") = 1234;
        app->m_TuningControl.OnValueEdited("Sounds.RavenMinDist", 1234);
        const DS3DBUFFER after = Parameters(app->m_SceneSounds.GetCrow());
        EXPECT_EQ(after.flMinDistance, before.flMinDistance);
        // Guards the comparison above: had the crow's distance been 1234 from the start, an
        // unchanged value would prove nothing.
        EXPECT_NE(after.flMinDistance, 1234.0f);
        // The distances were created by the set-up.
        EXPECT_TRUE(app->m_TuningControl.Exists("Sounds.RavenMaxDist"));
    }
}

TEST_F(SceneSoundsTest, TheCrowCawsWhenTheRavensAnimationPassesFrameFourteen)
{
    std::unique_ptr<TestApp> app = MakeApp(true);
    GeomObject* raven = app->m_pMainScene->GetGeomObject("Raven01");
    ASSERT_NE(raven, nullptr);
    const float period = raven->GetFramePeriod();
    ASSERT_GT(period, 0.0f);
    // The frame period is in seconds, so 55 key frames are converted to milliseconds: a period of
    // 1/30 s would give 1833.
    raven->StartMeshAnimation(0, static_cast<uint32_t>(55 * period * 1000), 0, 1.0f, 1, false);
    // Each timer update now advances the time by 0.04 s, the step that the calculation of cawedAt
    // relies on.
    GetGlobalTimer()->SetSpeed(0.04f);
    bool cawed = false;
    float cawedAt = -1;
    // Forty steps cover 1.6 s of animation, which bounds the wait if the crow never caws. The loop
    // ends at the first caw, so cawedAt keeps the earliest time.
    for (int frame = 0; frame < 40 && !cawed; ++frame)
    {
        // The timer moves first, then the scene's update carries the animation to the new time,
        // and only then can the buffer show whether the crow was set off.
        GetGlobalTimer()->Update();
        app->m_pMainScene->GetRoot()->Update();
        cawed = BufferPlays(app->m_SceneSounds.GetCrow());
        if (cawed)
            cawedAt = static_cast<float>(frame + 1) * 0.04f;
    }
    EXPECT_TRUE(cawed);
    // Frame 14 is 14 key frames in; the caw comes with the first step past it.
    EXPECT_GE(cawedAt, 14 * period);
    // The caw may be late by one step at most, plus a little for rounding. With a period of 1/30
    // s, frame 14 falls at 0.467 s; step 11 ends at 0.44 and step 12 at 0.48, so cawedAt would be
    // 0.48.
    EXPECT_LT(cawedAt, 14 * period + 0.04f + 0.001f);
}

TEST_F(SceneSoundsTest, TheBellStrikesOnceWhenTheHourChanges)
{
    std::unique_ptr<TestApp> app = MakeApp(true);
    // The testing clock starts at hh:35:25; the hour turns 1475 s later.
    const float hourTurns = 1475.0f + 9 * 3600.0f;
    // Sets the clock to an absolute time and runs one frame of sound events, so the test can jump
    // over hours without waiting.
    auto frameAt = [&](float seconds)
    {
        GetGlobalTimer()->SetTime(seconds);
        app->UpdateSoundEvents();
    };
    // Two seconds early gives the first frame an earlier time within the old hour, against which
    // the change can later be noticed.
    frameAt(hourTurns - 2);
    {
        const std::time_t now = static_cast<std::time_t>(GetAppTime());
        const std::tm local = *std::localtime(&now);
        // Confirms the offset worked out above, 35:25 plus 24:35, before anything about the bell
        // is concluded from it.
        ASSERT_EQ(local.tm_min, 59);
        ASSERT_EQ(local.tm_sec, 58);
    }
    // The loops start with the first frame, and only then.
    EXPECT_TRUE(BufferPlays(app->m_SceneSounds.GetFireplace()));
    EXPECT_TRUE(BufferPlays(app->m_SceneSounds.GetTicking()));
    EXPECT_FALSE(BufferPlays(app->m_SceneSounds.GetBell()));
    // With the loops stopped by hand, the frames that follow would reveal any code that starts
    // them again.
    app->m_SceneSounds.GetFireplace()->Stop();
    app->m_SceneSounds.GetTicking()->Stop();
    frameAt(hourTurns - 1);
    EXPECT_FALSE(BufferPlays(app->m_SceneSounds.GetBell()));
    frameAt(hourTurns);
    EXPECT_TRUE(BufferPlays(app->m_SceneSounds.GetBell()));
    EXPECT_FALSE(BufferPlays(app->m_SceneSounds.GetFireplace()));
    EXPECT_FALSE(BufferPlays(app->m_SceneSounds.GetTicking()));

    // Still playing at the next change: it is not started again.
    Sleep(300);
    DWORD before = 0, after = 0;
    app->m_SceneSounds.GetBell()->GetBuffer()->GetCurrentPosition(&before, nullptr);
    // The play position must have left zero, or the comparison below could not tell a restarted
    // bell from one that plays on.
    ASSERT_GT(before, 0u);
    frameAt(hourTurns + 3600);
    app->m_SceneSounds.GetBell()->GetBuffer()->GetCurrentPosition(&after, nullptr);
    // A restart would put the position back to the beginning, behind the one read before.
    EXPECT_GE(after, before);

    // Starting exactly on the hour is no change.
    app->m_SceneSounds.GetBell()->Stop();
    // With the last clock time forgotten, the next frame has nothing to compare its hour with,
    // although it falls exactly on the hour.
    app->m_SceneSounds.ForgetClockTime();
    frameAt(hourTurns + 7200);
    EXPECT_FALSE(BufferPlays(app->m_SceneSounds.GetBell()));
}

TEST_F(SceneSoundsTest, TheMusicSetUpAsksForTheShippedTrackOrThePlaylist)
{
    // Stands before the registry calls on HKEY_LOCAL_MACHINE below and lasts until the test ends.
    RegistryRedirect registry("SceneSoundsTest");
    const std::string folder = TestPaths::Scratch("SceneSoundsMusic");
    for (const char* name : {"a.ogg", "b.mp3", "c.OGG"})
        std::ofstream(folder + "\\" + name) << "data";
    const char* const key = "Software\\Brindlecor\\Thornwick 3D Screensaver";
    struct Case
    {
        const char* what;
        int usePlaylist;
        const char* playlist; // null: no value
        std::vector<std::pair<std::string, int>> tracks;
    };
    // The number beside each track is its expected kind. The upper-case extension of c.OGG is
    // expected to give 2 like b.mp3, not 1 like a.ogg, and missing.ogg, which is never created, is
    // expected to be left out.
    const Case cases[] = {
        {"the shipped track", 0, nullptr, {{"music01.ogg", 1}}},
        {"a playlist",
         1,
         "a.ogg\nb.mp3\nc.OGG\nmissing.ogg\n",
         {{folder + "\\a.ogg", 1}, {folder + "\\b.mp3", 2}, {folder + "\\c.OGG", 2}}},
        {"an empty playlist", 1, "", {}},
        {"no playlist", 1, nullptr, {}},
    };
    CMusicPlayer::SetBackEndFactory(RecordTrack);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_Requested.clear();
        // Removes the list of the previous case, so that a null playlist really means that the
        // value is absent and not merely empty.
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, key, "PlayList");
        if (c.playlist)
        {
            // Every line names a file of the scratch folder by its full path.
            std::string text;
            const std::string lines = c.playlist;
            // Each pass takes the text up to the next newline: for "a.ogg\nb.mp3\n" the first ends
            // at 5 and the second starts at 6. An empty playlist adds nothing, yet is still
            // written as an empty value.
            for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
                text += folder + "\\" + lines.substr(at, end - at) + "\n";
            registry.SetString(key, "PlayList", text);
        }
        TestApp app;
        // This application has no scene, so the scene's sounds are kept out of InitSounds and only
        // the music part is exercised.
        app.Audio().SetSoundSetupPending(false);
        app.Audio().SetMusicSetupPending(false);
        // The music counts as initialised and the player comes from the test, so the set-up only
        // has to fill it with tracks.
        app.Audio().SetMusicInitialised(true);
        app.Audio().SetMusicPlayer(new CMusicPlayer);
        app.m_Settings.Get("UsePlaylist") = CSettingsValue(c.usePlaylist);
        LogCapture log;
        app.InitSounds();
        // Fatal on a mismatch, because the loop below indexes both lists by the expected count.
        ASSERT_EQ(g_Requested.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i)
        {
            EXPECT_EQ(g_Requested[i].name, c.tracks[i].first);
            EXPECT_EQ(g_Requested[i].kind, c.tracks[i].second);
            EXPECT_EQ(g_Requested[i].resourceId, 0);
            EXPECT_EQ(g_Requested[i].minVolume, 0);
            EXPECT_EQ(g_Requested[i].maxVolume, 100);
        }
        EXPECT_EQ(app.Audio().GetMusicPlayer()->GetTrackCount(), static_cast<int>(c.tracks.size()));
        if (c.usePlaylist == 0)
        {
            EXPECT_EQ(app.Audio().GetMusicPlayer()->GetTrack(0)->minVolume, 0);
            // The factory saw a maximum of 100 for the same track, so the limit of 60 belongs to
            // the player's own record and not to the request.
            EXPECT_EQ(app.Audio().GetMusicPlayer()->GetTrack(0)->maxVolume, 60);
        }
        // Leaving out the first letter matches both "Error" and "error".
        EXPECT_EQ(log.Count("rror"), 0u) << log.Text();
    }
    CMusicPlayer::SetBackEndFactory(nullptr);
}
