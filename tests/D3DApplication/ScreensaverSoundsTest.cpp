// The screensaver's sound layer on Wine's DirectSound, through wrappers of the
// device that record chosen calls and fail others: which halves of the set-up
// start and what they log and disable, the listener's scale and place,
// loading, the silent first play, volumes, deletion and the wallpaper switches
// with the values they store in Wine's registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Engine/D3DApplication/ObjectSoundOwner.h"
#include "Engine/D3DApplication/ScreensaverApp.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/Registry.h"
#include "SettingsTestApp.h"
#include "Sound/DirectSoundWrapper.h"
#include "Sound/SoundTestFiles.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

namespace
{
// This program's own product, so its key is no other test program's.
const char* const kTitle = "SoundsTest 3D Screensaver";
// Built from the title that TestApp passes on, so the key the tests read and clear follows a
// change of the title.
const std::string kProductKey = std::string("Software\\Brindlecor\\") + kTitle;
// Logged once by each half of the set-up that fails to start, so counting this line tells how many
// halves gave up.
const char* const kWarning = "Warning: DirectSound init failed!\n";

// Recorded calls as text, the method's name followed by its argument if it has one, such as
// "SetVolume -625" or "Stop". Whole lists are compared, so an extra call fails a test as surely as
// a missing one.
typedef std::vector<std::string> Calls;

// Gives its sounds back however a case ends, before DirectSound goes.
class TestApp : public SettingsTestApp
{
public:
    TestApp() : SettingsTestApp("/s", kTitle) { Window().SetRenderWindow(D3DTest::Window()); }
    ~TestApp() override { DeleteSounds(); }
};

// Wave data for names the framework loads as wave, Ogg for the others.
void WriteSoundFile(const std::string& name)
{
    // The length check sends a bare ".wav" to the Ogg side, and it also keeps size() - 4 from
    // wrapping round for names shorter than four characters, where substr would throw.
    const bool wave =
        name.size() > 4 && (name.substr(name.size() - 4) == ".wav" || name.substr(name.size() - 4) == ".WAV");
    SoundTestFiles::WriteBytes(name,
                               SoundTestFiles::ReadBytes(SoundTestFiles::Fixture(wave ? "mono.wav" : "mono.ogg")));
}

// Counts the per-frame updates of the sound it is given to.
class CountingOwner : public SoundObject::COwner
{
public:
    // The position is constant because only the number of times it is asked for matters.
    D3DVECTOR GetSoundPosition() override
    {
        ++calls;
        return D3DVECTOR{0, 0, 0};
    }
    int calls = 0;
};

// Leads from the buffer a sound holds to the wrapper around it, which knows the creation flags and
// the recorded calls. The sound must have a buffer; one that was not loaded has none.
DirectSoundWrapper::Buffer* Wrapper(SoundObject* sound)
{
    return DirectSoundWrapper::Find(sound->GetBuffer());
}

DWORD Status(SoundObject* sound)
{
    DWORD status = 0;
    sound->GetBuffer()->GetStatus(&status);
    return status;
}

// DirectSound volumes run from -10000 to 0, so the starting value of 1 cannot pass for a real one
// if the call fails. GetVolume is itself a recorded call, so using this helper adds an entry to
// the buffer's list.
LONG Volume(SoundObject* sound)
{
    LONG volume = 1;
    sound->GetBuffer()->GetVolume(&volume);
    return volume;
}

// A fresh plan whose buffers record the calls the framework makes of them.
DirectSoundWrapper::Plan& InstallRecording()
{
    DirectSoundWrapper::Plan& plan = DirectSoundWrapper::Install();
    // Only the calls named here are meant for the lists, which is why the tests can spell out
    // complete sequences. Adding a name changes what every comparison of whole lists in this file
    // has to expect.
    plan.buffers.recorded = {"GetVolume", "SetVolume", "Play", "Stop", "SetCurrentPosition"};
    plan.listener.recorded = {"SetDistanceFactor"};
    return plan;
}

// Sounds first, then the device, then the next plan.
void EndDirectSound()
{
    // Cases in which the set-up never started DirectSound, or failed to, have nothing to release,
    // yet their plan still has to be uninstalled.
    if (g_pDS || g_pDSBPrimary || g_pDSListener)
        ReleaseDirectSound();
    DirectSoundWrapper::Uninstall();
}

// The stored text of a value of the product key, or "(none)".
std::string StoredValue(const char* name)
{
    std::string value = "(none)";
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey.c_str(), name, value, true);
    return value;
}

// The caller takes ownership; the tests hand the object to a scene or to a unique_ptr. The matrix
// is a pure translation, so the object's place is exactly the three numbers given.
Object* MakeObjectAt(const char* name, float x, float y, float z)
{
    Object* object = new Object(name);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, x, y, z);
    object->SetWorldMatrix(world);
    return object;
}

// The tolerance is needed because a turn by D3DX_PI / 2 in float leaves tiny remainders where the
// exact result would be 0.
void ExpectVector(const D3DVECTOR& actual, float x, float y, float z)
{
    EXPECT_NEAR(actual.x, x, 1e-6f);
    EXPECT_NEAR(actual.y, y, 1e-6f);
    EXPECT_NEAR(actual.z, z, 1e-6f);
}

class ScreensaverSoundsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An earlier run that was cut short may have left values behind, which would upset the
        // checks that expect "(none)".
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey.c_str());
        m_App.SetDefaultSettings();
        m_Plan = &InstallRecording();
        // The sounds are files of the names the cases use, in the current folder.
        GetCurrentDirectoryA(MAX_PATH, m_Previous);
        const std::string folder = TestPaths::Scratch("ScreensaverSoundsTest");
        SetCurrentDirectoryA(folder.c_str());
        for (const char* name : {"a.ogg", "b.ogg", "c.ogg", "first.ogg", "second.ogg", "plain.ogg", "positional.ogg",
                                 "early.ogg", "broken.ogg", "late.ogg"})
            WriteSoundFile(name);
    }
    // The sounds go before the device that owns their buffers.
    void TearDown() override
    {
        m_App.DeleteSounds();
        // The scenes belong to the test bodies, which have ended by now, so the app must not carry
        // this pointer into its own destructor.
        m_App.m_pMainScene = nullptr;
        EndDirectSound();
        SetCurrentDirectoryA(m_Previous);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey.c_str());
    }

    // Sounds and music started, as a product would find them.
    void StartSounds()
    {
        m_App.InitSounds();
        // A fatal assertion ends only this helper and not the test that called it, which goes on
        // to its own checks.
        ASSERT_TRUE(m_App.Audio().IsSoundsInitialised());
    }

    // The fixture's members are destroyed after TearDown, so the app's destructor calls
    // DeleteSounds a second time, when DirectSound is gone. That works because the first call has
    // already emptied the entries.
    TestApp m_App;
    // The fixture's plan; a table whose cases need plans of their own
    // replaces it and leaves this unused.
    DirectSoundWrapper::Plan* m_Plan = nullptr;
    char m_Previous[MAX_PATH] = {};
};
} // namespace

// --- Set-up ------------------------------------------------------------------------------

TEST_F(ScreensaverSoundsTest, InitSoundsStartsWhatTheSettingsAllowAndDisablesWhatFailedInMemory)
{
    struct Case
    {
        const char* what;
        int disableSound, disableMusic;
        HRESULT start;
        int warnings;
        bool sounds, music;
        int disableSoundAfter, disableMusicAfter;
        int starts;
    };
    // With both halves on, they share one start of DirectSound. Without a device the sound half
    // tries, fails and warns, and then the music half tries again for itself, hence 2 starts and 2
    // warnings. A half that is switched off by its setting neither tries nor warns.
    const Case cases[] = {
        {"both on", 0, 0, S_OK, 0, true, true, 0, 0, 1},
        {"sound off: music starts DirectSound itself", 1, 0, S_OK, 0, false, true, 1, 0, 1},
        {"no device", 0, 0, DSERR_NODRIVER, 2, false, false, 1, 1, 2},
        {"no device, music off", 0, 1, DSERR_NODRIVER, 1, false, false, 1, 1, 1},
        {"both off", 1, 1, S_OK, 0, false, false, 1, 1, 0},
        {"sound off, no device for music", 1, 0, DSERR_NODRIVER, 1, false, false, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EndDirectSound();
        DirectSoundWrapper::Plan& plan = InstallRecording();
        plan.createResult = c.start;
        // Living inside the loop, the app is destroyed at the end of the row and gives its sounds
        // back before the next row's EndDirectSound releases the device.
        TestApp app;
        app.SetDefaultSettings();
        // The settings are changed after the defaults are in place and before InitSounds, which
        // decides from them what to start.
        app.m_Settings.Get("DisableSound") = CSettingsValue(c.disableSound);
        app.m_Settings.Get("DisableMusic") = CSettingsValue(c.disableMusic);
        LogCapture log;

        app.InitSounds();

        EXPECT_EQ(log.Count(kWarning), static_cast<size_t>(c.warnings));
        EXPECT_EQ(app.Audio().IsSoundsInitialised(), c.sounds);
        EXPECT_EQ(app.Audio().IsMusicInitialised(), c.music);
        EXPECT_EQ(app.m_Settings.Get("DisableSound").GetInt(), c.disableSoundAfter);
        EXPECT_EQ(app.m_Settings.Get("DisableMusic").GetInt(), c.disableMusicAfter);
        EXPECT_EQ(plan.createCalls, c.starts);
        // The player exists even when music stays off.
        EXPECT_NE(app.Audio().GetMusicPlayer(), nullptr);
        EXPECT_FALSE(app.Audio().IsSoundSetupPending());
        EXPECT_FALSE(app.Audio().IsMusicSetupPending());
        // The disabled settings are not stored.
        EXPECT_EQ(StoredValue("DisableSound"), "(none)");
        EXPECT_EQ(StoredValue("DisableMusic"), "(none)");

        // After a device reset the set-up finds nothing left to do.
        CMusicPlayer* player = app.Audio().GetMusicPlayer();
        // The rows that failed do not try again either: for "no device" the count of starts stays
        // at 2 and so does the count of warnings, since both halves are disabled by now.
        app.InitSounds();
        EXPECT_EQ(plan.createCalls, c.starts);
        EXPECT_EQ(app.Audio().GetMusicPlayer(), player);
        EXPECT_EQ(log.Count(kWarning), static_cast<size_t>(c.warnings));
    }
}

TEST_F(ScreensaverSoundsTest, WithoutASoundDeviceBothHalvesWarnAndTurnThemselvesOff)
{
    m_Plan->createResult = DSERR_NODRIVER;
    LogCapture log;

    m_App.InitSounds();

    EXPECT_EQ(log.Count(kWarning), 2u);
    EXPECT_FALSE(m_App.Audio().IsSoundsInitialised());
    EXPECT_FALSE(m_App.Audio().IsMusicInitialised());
    EXPECT_EQ(m_App.m_Settings.Get("DisableSound").GetInt(), 1);
    EXPECT_EQ(m_App.m_Settings.Get("DisableMusic").GetInt(), 1);
    // The fixture has written a readable a.ogg, so the missing buffer comes from the sound half
    // being off and not from the file. Callers still get an object, and it is GetBuffer that they
    // must check for null.
    SoundObject* sound = m_App.CreateSound("a.ogg", true, false);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetBuffer(), nullptr);
    EXPECT_FALSE(log.Contains("Loading sound"));
}

TEST_F(ScreensaverSoundsTest, TheSceneMetreMarkersSetTheDistanceFactor)
{
    struct Case
    {
        const char* what;
        bool scene, first, second;
        HRESULT result;
        std::vector<std::string> factors;
        const char* line; // null: none of the lines below
    };
    // The markers stand at (1, 2, 3) and (2.5, 4, 3), which differ by (1.5, 2, 0). Their distance
    // is sqrt(2.25 + 4) = 2.5 units to the metre, and the factor is its inverse, 1 / 2.5 = 0.4.
    // Both markers are needed; with one missing the listener's factor is not touched at all.
    const Case cases[] = {
        {"2.5 units apart", true, true, true, S_OK, {"SetDistanceFactor 0.400000"}, " SetDistanceFactor: 0.400000\n"},
        {"refused", true, true, true, E_FAIL, {"SetDistanceFactor 0.400000"}, "Error in "},
        {"second marker missing", true, true, false, S_OK, {}, nullptr},
        {"first marker missing", true, false, true, S_OK, {}, nullptr},
        {"no scene", false, false, false, S_OK, {}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EndDirectSound();
        DirectSoundWrapper::Plan& plan = InstallRecording();
        // The refusal has to be in the plan before InitSounds, because the listener is created and
        // given its factor in that one call.
        if (FAILED(c.result))
            plan.listener.results["SetDistanceFactor"] = c.result;
        TestApp app;
        app.SetDefaultSettings();
        std::unique_ptr<Scene> scene(c.scene ? new Scene(nullptr) : nullptr);
        if (scene)
        {
            // A near miss: this name is the beginning of both markers' names. If the lookup took
            // it for the first marker, the distance to the second would be sqrt(31.25), about
            // 5.59, and the factor about 0.179. In the rows with a marker missing it must not
            // stand in for it.
            scene->AddObject(MakeObjectAt("Dummy_meter", 0, 0, 0));
            if (c.first)
                scene->AddObject(MakeObjectAt("Dummy_meter01", 1, 2, 3));
            if (c.second)
                scene->AddObject(MakeObjectAt("Dummy_meter02", 2.5f, 4, 3));
        }
        app.m_pMainScene = scene.get();
        LogCapture log;

        app.InitSounds();

        // A refused distance factor does not count as a failed set-up: the error is logged and the
        // sounds stay on.
        EXPECT_TRUE(app.Audio().IsSoundsInitialised());
        ASSERT_EQ(plan.listeners.size(), 1u);
        EXPECT_EQ(plan.listeners[0]->faults.calls, c.factors);
        EXPECT_EQ(log.Contains("SetDistanceFactor: "), c.line != nullptr && c.result == S_OK);
        EXPECT_EQ(log.Contains("Error in "), c.result != S_OK);
        if (c.line)
        {
            EXPECT_TRUE(log.Contains(c.line)) << log.Messages();
        }
        if (c.result != S_OK)
        {
            EXPECT_TRUE(log.Contains("ScreensaverSounds.cpp")) << log.Messages();
        }
        // The scene is declared after the app and so is destroyed first; without this line the
        // app's destructor would run with a pointer to a deleted scene.
        app.m_pMainScene = nullptr;
    }
}

// --- Sounds ------------------------------------------------------------------------------

TEST_F(ScreensaverSoundsTest, OnlyNamesEndingInLowerOrUpperCaseWavLoadAsWave)
{
    StartSounds();
    struct Case
    {
        const char* name;
        int readerKind;
    };
    // A readerKind of 0 stands for wave and 1 for Ogg. Mixed case, a longer extension and a name
    // that is nothing but the extension all go to the Ogg reader.
    const Case cases[] = {
        {"a.wav", 0}, {"Bell.WAV", 0}, {"a.Wav", 1}, {".wav", 1}, {".WAV", 1}, {"rain.ogg", 1}, {"a.wave", 1},
    };
    for (const Case& c : cases)
    {
        // Only the reader of the expected kind can read the file written for it.
        SoundTestFiles::WriteBytes(
            c.name, SoundTestFiles::ReadBytes(SoundTestFiles::Fixture(c.readerKind == 0 ? "mono.wav" : "mono.ogg")));
        // A new capture for each row lets the whole text be compared with a single line, so an
        // error or a second message would fail the row. That includes the first row, where the
        // silent first play happens as well.
        LogCapture log;
        SoundObject* sound = m_App.CreateSound(std::string(c.name), true, false);
        EXPECT_EQ(sound->GetName(), c.name);
        EXPECT_NE(sound->GetBuffer(), nullptr) << c.name;
        EXPECT_EQ(log.Messages(), std::string("Loading sound ") + c.name + "\n");
    }
}

TEST_F(ScreensaverSoundsTest, CreateSoundAsksForTheCallersBufferKindAtTheUsersVolume)
{
    m_App.m_Settings.Get("SoundsVolumePercentage") = CSettingsValue(75);
    StartSounds();
    // This sound takes the silent first play, which leaves the plain one with nothing in its list
    // but the setting of its own volume.
    m_App.CreateSound("first.ogg", true, false);
    SoundObject* plain = m_App.CreateSound("plain.ogg", false, true);

    const DWORD plainFlags = Wrapper(plain)->createFlags;
    const DWORD firstFlags = Wrapper(m_App.Audio().SoundList().at(0))->createFlags;
    // The second argument of CreateSound asks for a 3D buffer and the third for frequency control.
    // The two sounds use opposite values, so each flag is seen both set and absent.
    EXPECT_EQ(plainFlags & DSBCAPS_CTRL3D, 0u);
    EXPECT_NE(plainFlags & DSBCAPS_CTRLFREQUENCY, 0u);
    EXPECT_EQ(plain->Get3DBuffer(), nullptr);
    EXPECT_NE(firstFlags & DSBCAPS_CTRL3D, 0u);
    EXPECT_EQ(firstFlags & DSBCAPS_CTRLFREQUENCY, 0u);
    EXPECT_EQ(Wrapper(plain)->faults.calls, Calls{"SetVolume -625"});
    ASSERT_EQ(m_App.Audio().SoundList().size(), 2u);
    EXPECT_EQ(m_App.Audio().SoundList()[1], plain);
}

TEST_F(ScreensaverSoundsTest, OnlyTheFirstSoundPlaysOnceSilentlyAndIsRewound)
{
    m_App.m_Settings.Get("SoundsVolumePercentage") = CSettingsValue(75);
    StartSounds();
    m_App.CreateSound("first.ogg", true, false);
    m_App.CreateSound("second.ogg", true, false);

    // The user's 75 percent is -625 on DirectSound's scale. GetVolume saves that level, -10000
    // silences the buffer for the play, and the last call puts the saved level back. Play gets 0
    // for its flags, so it does not loop.
    EXPECT_EQ(Wrapper(m_App.Audio().SoundList().at(0))->faults.calls,
              (Calls{"SetVolume -625", "GetVolume", "SetVolume -10000", "Play 0", "Stop", "SetCurrentPosition 0",
                     "SetVolume -625"}));
    EXPECT_EQ(Wrapper(m_App.Audio().SoundList().at(1))->faults.calls, Calls{"SetVolume -625"});
    // The recorded list shows only that Stop was called; the status shows that the buffer really
    // is not playing.
    EXPECT_EQ(Status(m_App.Audio().SoundList().at(0)) & DSBSTATUS_PLAYING, 0u);
}

TEST_F(ScreensaverSoundsTest, TheSilentFirstPlayCopesWithFailingBufferCalls)
{
    struct Case
    {
        const char* what;
        HRESULT getVolume, stop;
        Calls calls;
        const char* line;
    };
    // When the level cannot be read, silence is what gets saved, so the last call writes -10000
    // again and the sound stays silent. When Stop is refused the rewind is skipped, but the level
    // is restored all the same.
    const Case cases[] = {
        {"volume unreadable: the sound stays at 0",
         DSERR_BUFFERLOST,
         S_OK,
         {"SetVolume -625", "GetVolume", "SetVolume -10000", "Play 0", "Stop", "SetCurrentPosition 0",
          "SetVolume -10000"},
         "  SoundObject::GetVolume error: GetVolume for first.ogg returned DSERR_BUFFERLOST\n"},
        {"stop refused: no rewind",
         S_OK,
         E_FAIL,
         {"SetVolume -625", "GetVolume", "SetVolume -10000", "Play 0", "Stop", "SetVolume -625"},
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EndDirectSound();
        DirectSoundWrapper::Plan& plan = InstallRecording();
        if (FAILED(c.getVolume))
            plan.buffers.results["GetVolume"] = c.getVolume;
        if (FAILED(c.stop))
            plan.buffers.results["Stop"] = c.stop;
        // The silent play is given only to the first sound of an app, so each row needs an app of
        // its own.
        TestApp app;
        app.SetDefaultSettings();
        app.m_Settings.Get("SoundsVolumePercentage") = CSettingsValue(75);
        app.InitSounds();
        LogCapture log;

        SoundObject* sound = app.CreateSound("first.ogg", true, false);

        EXPECT_EQ(Wrapper(sound)->faults.calls, c.calls);
        if (c.line)
        {
            EXPECT_TRUE(log.Contains(c.line)) << log.Messages();
        }
    }
}

TEST_F(ScreensaverSoundsTest, SoundsThatCouldNotLoadAreStillKeptAndCountAsTheFirst)
{
    // Not initialised: nothing is loaded, but the first sound is the one taken.
    SoundObject* unloaded = m_App.CreateSound("early.ogg", true, false);
    ASSERT_NE(unloaded, nullptr);
    EXPECT_EQ(unloaded->GetBuffer(), nullptr);
    EXPECT_TRUE(m_Plan->madeBuffers.empty());

    StartSounds();
    // The device exists only once StartSounds has run, so the fault cannot be set any earlier. It
    // makes every further creation of a buffer fail until the results are cleared.
    m_Plan->devices.at(0)->faults.results["CreateSoundBuffer"] = E_FAIL;
    LogCapture log;
    SoundObject* failed = m_App.CreateSound("broken.ogg", true, false);
    EXPECT_NE(failed, nullptr);
    EXPECT_EQ(failed->GetBuffer(), nullptr);
    EXPECT_TRUE(log.Contains("Error in ")) << log.Messages();

    m_Plan->devices.at(0)->faults.results.clear();
    SoundObject* late = m_App.CreateSound("late.ogg", true, false);
    // Full volume and nothing else: no silent play, although this is the first sound that has a
    // buffer. Being first depends on the place in the list and not on whether loading worked.
    EXPECT_EQ(Wrapper(late)->faults.calls, Calls{"SetVolume 0"});
    // Pins the length and the first two entries: sounds without a buffer keep their places in the
    // order of creation.
    EXPECT_EQ(m_App.Audio().SoundList(),
              (std::vector<SoundObject*>{unloaded, failed, m_App.Audio().SoundList().at(2)}));
}

TEST_F(ScreensaverSoundsTest, SetSoundsVolumeScalesTheUsersVolumeAndCanSparePlainSounds)
{
    m_App.m_Settings.Get("SoundsVolumePercentage") = CSettingsValue(75);
    StartSounds();
    SoundObject* first = m_App.CreateSound("first.ogg", true, false);
    SoundObject* positional = m_App.CreateSound("positional.ogg", true, false);
    SoundObject* plain = m_App.CreateSound("plain.ogg", false, false);

    // The argument is a percentage of the user's own level: 50 percent of 75 is 37.5, cut to 37.
    // With true, sounds without a 3D buffer are left alone, so the plain one stays at 75.
    m_App.SetSoundsVolume(50, true);
    EXPECT_EQ(Volume(positional), PercentToVolume(37));
    EXPECT_EQ(Volume(plain), PercentToVolume(75));

    m_App.SetSoundsVolume(50, false);
    EXPECT_EQ(Volume(plain), PercentToVolume(37));
    EXPECT_EQ(Volume(first), PercentToVolume(37));

    // A level that is not an integer counts as 0.
    m_App.m_Settings.Get("SoundsVolumePercentage") = CSettingsValue("75");
    m_App.SetSoundsVolume(100, false);
    // The setting is now text, so the level counts as 0 and even 100 percent of it gives -10000,
    // DirectSound's silence.
    EXPECT_EQ(Volume(plain), -10000);

    // After shutdown the entries are empty; nothing is touched.
    m_App.DeleteSounds();
    // The list still has three entries here, all null, so this passes only if the loop skips them.
    m_App.SetSoundsVolume(0, false);
}

TEST_F(ScreensaverSoundsTest, UpdateSoundsUpdatesEverySoundOfTheProgramAndLeavesTheListenerWithoutCamera)
{
    StartSounds();
    SoundObject* made = m_App.CreateSound("a.ogg", true, false);
    // A sound of the product's own, which the framework does not keep.
    SoundObject own;
    // A scene with no camera set, the case in which there is no place to put the listener.
    std::unique_ptr<Scene> scene(new Scene(nullptr));
    m_App.m_pMainScene = scene.get();
    // Each sound tells its owner when it is updated (binding it updates once).
    const std::vector<SoundObject*>& all = GetSoundObjects();
    // The sounds keep pointers to these elements, so the vector gets its full size at once;
    // growing it later could move the owners away.
    std::vector<CountingOwner> owners(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i]->SetOwner(&owners[i]);
    DirectSoundWrapper::Listener* listener = m_Plan->listeners.at(0).get();
    listener->setAll.clear();

    m_App.UpdateSounds();

    // One call comes from SetOwner, which updates the sound as it binds it, and one from
    // UpdateSounds. A sound that was passed over would show 1 and one that was updated twice would
    // show 3.
    for (const CountingOwner& owner : owners)
        EXPECT_EQ(owner.calls, 2);
    EXPECT_NE(std::find(all.begin(), all.end(), made), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), &own), all.end());
    EXPECT_TRUE(listener->setAll.empty());
}

TEST_F(ScreensaverSoundsTest, UpdateSoundsPutsTheListenerOnTheCurrentCamera)
{
    struct Case
    {
        bool zUp;
        float position[3], front[3], top[3]; // as DirectSound receives them
    };
    // A camera at (1, 2, 3) turned a quarter round x, then round z. It looks
    // along -z of its world matrix, which the turns take to (-1, 0, 0); its
    // view's up column comes out as (0, 0, 1).
    const Case cases[] = {
        {false, {1, 3, 2}, {-1, 0, 0}, {0, 1, 0}},
        // Z-up: the position comes as (x, z, y), and up has y and z exchanged.
        {true, {1, 2, 3}, {-1, 0, 0}, {0, 0, 1}},
    };
    StartSounds();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zUp ? "z-up" : "y-up");
        std::unique_ptr<Scene> scene(new Scene(nullptr));
        Camera* camera = new Camera("Camera01");
        D3DXMATRIX aroundX, aroundZ, move;
        D3DXMatrixRotationX(&aroundX, D3DX_PI / 2);
        D3DXMatrixRotationZ(&aroundZ, D3DX_PI / 2);
        D3DXMatrixTranslation(&move, 1, 2, 3);
        // D3DX applies the factors from left to right. The turn round x takes -z to (0, 1, 0) and
        // the turn round z takes that to (-1, 0, 0), the expected front. The move comes last, so
        // the turns do not affect it and the camera stands at exactly (1, 2, 3).
        const D3DXMATRIX world = aroundX * aroundZ * move;
        camera->SetWorldMatrix(world);
        camera->SetZUp(c.zUp);
        scene->AddObject(camera);
        scene->SetCamera(camera);
        m_App.m_pMainScene = scene.get();
        DirectSoundWrapper::Listener* wrapped = m_Plan->listeners.at(0).get();
        wrapped->setAll.clear();

        m_App.UpdateSounds();

        // One update sends the listener's whole state in a single call, so position and
        // orientation never reach DirectSound separately.
        ASSERT_EQ(wrapped->setAll.size(), 1u);
        const DS3DLISTENER& listener = wrapped->setAll[0];
        ExpectVector(listener.vPosition, c.position[0], c.position[1], c.position[2]);
        ExpectVector(listener.vVelocity, 0, 0, 0);
        ExpectVector(listener.vOrientFront, c.front[0], c.front[1], c.front[2]);
        ExpectVector(listener.vOrientTop, c.top[0], c.top[1], c.top[2]);
        // A factor of 0 switches the Doppler effect off, in keeping with the zero velocity above.
        EXPECT_EQ(listener.flDopplerFactor, 0.0f);
        // DirectSound has them too.
        D3DVECTOR position = {};
        ASSERT_EQ(g_pDSListener->GetPosition(&position), S_OK);
        ExpectVector(position, c.position[0], c.position[1], c.position[2]);
        scene->SetCamera(nullptr);
        // The scene is deleted at the end of this pass, so the app has to let go of it first.
        m_App.m_pMainScene = nullptr;
    }
}

TEST_F(ScreensaverSoundsTest, DeleteSoundsStopsRewindsAndUnlinksEverySoundAndDeletesThePlayer)
{
    StartSounds();
    m_App.CreateSound("a.ogg", true, false);
    m_App.CreateSound("b.ogg", false, false);
    m_App.CreateSound("c.ogg", true, false);
    // A copy, because DeleteSounds sets the entries of the app's own list to null and the old
    // addresses are still needed below.
    std::vector<SoundObject*> sounds = m_App.Audio().SoundList();
    std::vector<DirectSoundWrapper::Buffer*> made;
    for (SoundObject* sound : sounds)
    {
        // The wrappers have to be looked up while the sounds still hold their buffers; afterwards
        // there is no sound left to ask.
        made.push_back(Wrapper(sound));
        // Drops the calls made while the sounds were created, so the lists below contain the
        // deletion's calls alone.
        made.back()->faults.calls.clear();
    }
    made[2]->faults.results["Stop"] = E_FAIL;

    m_App.DeleteSounds();

    EXPECT_EQ(made[0]->faults.calls, (Calls{"Stop", "SetCurrentPosition 0"}));
    EXPECT_EQ(made[1]->faults.calls, (Calls{"Stop", "SetCurrentPosition 0"}));
    // A refused Stop skips the rewind but not the deletion.
    EXPECT_EQ(made[2]->faults.calls, Calls{"Stop"});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(made[i]->Released()) << i;
    EXPECT_EQ(m_App.Audio().SoundList(), std::vector<SoundObject*>(3, nullptr));
    // The sounds are deleted by now, so these pointers may only be compared and not followed.
    for (SoundObject* sound : sounds)
        EXPECT_EQ(std::count(GetSoundObjects().begin(), GetSoundObjects().end(), sound), 0);
    EXPECT_EQ(m_App.Audio().GetMusicPlayer(), nullptr);

    // A second run finds nothing; the list of the rest of the program still works.
    m_App.DeleteSounds();
    m_App.UpdateSounds();
    // Called twice so that the muting, which covers all the program's sounds, ends as it began for
    // the tests that follow.
    ToggleMuteAllSounds();
    ToggleMuteAllSounds();
    EXPECT_EQ(m_App.Audio().SoundList().size(), 3u);
}

TEST_F(ScreensaverSoundsTest, ASoundBoundToASceneObjectFollowsIt)
{
    StartSounds();
    SoundObject* sound = m_App.CreateSound("a.ogg", true, false);
    std::unique_ptr<Object> object(MakeObjectAt("Raven", 1, 2, 3));
    CObjectSoundOwner owner(object.get());

    sound->SetOwner(&owner);
    // Binding is enough to place the sound, with no UpdateSounds needed. The sound keeps scene
    // coordinates, while its buffer receives them with y and z exchanged: (1, 2, 3) becomes (1, 3,
    // 2).
    ExpectVector(sound->GetPositionInScene(), 1, 2, 3);
    D3DVECTOR position = {};
    ASSERT_EQ(sound->Get3DBuffer()->GetPosition(&position), S_OK);
    ExpectVector(position, 1, 3, 2);

    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 4, 5, 6);
    object->SetWorldMatrix(moved);
    // Moving the object does not reach the sound by itself; the next update asks the owner for the
    // new place.
    m_App.UpdateSounds();
    ExpectVector(sound->GetPositionInScene(), 4, 5, 6);
}

// --- Wallpaper switches -------------------------------------------------------------------

TEST_F(ScreensaverSoundsTest, ToggleSoundsInWallpaperFlipsStoresAndMutesNowOrAtResume)
{
    struct Case
    {
        CSettingsValue before;
        int after;
        const char* stored;
    };
    // Only an integer above 0 counts as on. So 4 turns into 0, while a missing value, -3 and the
    // text "4" all count as off and turn into 1. The result is an integer whatever type was there
    // before.
    const Case cases[] = {
        {CSettingsValue(), 1, "2: 1"},  {CSettingsValue(-3), 1, "2: 1"}, {CSettingsValue(0), 1, "2: 1"},
        {CSettingsValue(4), 0, "2: 0"}, {CSettingsValue(1), 0, "2: 0"},  {CSettingsValue("4"), 1, "2: 1"},
    };
    StartSounds();
    SoundObject* sound = m_App.CreateSound("a.ogg", true, false);
    for (bool active : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(active ? "rendering, " : "paused, ") + c.stored);
            m_App.m_Settings.Get("SoundsInWallpaper") = c.before;
            m_App.m_bRenderingActive = active;
            // Preset to the opposite of what a paused switch has to write. With after = 1 it
            // starts false: a paused switch must make it true, and a rendering one must leave it
            // false. Either mistake would show.
            m_App.Wallpaper().SetSoundsMuted(c.after == 0);
            const bool mutedBefore = sound->IsMuted();

            m_App.ToggleSoundsInWallpaper();

            EXPECT_EQ(m_App.m_Settings.Get("SoundsInWallpaper").GetType(), CSettingsValue::Int);
            EXPECT_EQ(m_App.m_Settings.Get("SoundsInWallpaper").GetInt(), c.after);
            EXPECT_EQ(StoredValue("SoundsInWallpaper"), c.stored);
            if (active)
            {
                // While rendering, the mute state is flipped from whatever it was and not set from
                // the new value, so the check compares it with the state before.
                EXPECT_NE(sound->IsMuted(), mutedBefore);
                EXPECT_EQ(m_App.Wallpaper().IsSoundsMuted(), c.after == 0);
            }
            else
            {
                EXPECT_EQ(sound->IsMuted(), mutedBefore);
                EXPECT_EQ(m_App.Wallpaper().IsSoundsMuted(), c.after != 0);
            }
        }
}

TEST_F(ScreensaverSoundsTest, ToggleMusicInWallpaperNeedsTheMusicPlayer)
{
    // With 4 stored, a switch that went through would leave 0, so finding 4 again shows that
    // nothing happened while there was no player.
    m_App.m_Settings.Get("MusicInWallpaper") = CSettingsValue(4);
    m_App.m_bRenderingActive = FALSE;
    m_App.ToggleMusicInWallpaper();
    EXPECT_EQ(m_App.m_Settings.Get("MusicInWallpaper").GetInt(), 4);
    EXPECT_EQ(StoredValue("MusicInWallpaper"), "(none)");
    EXPECT_FALSE(m_App.Wallpaper().IsMusicMuted());

    StartSounds();
    // The player exists now. The 4 counts as on and becomes 0, and since rendering is paused the
    // flag follows the new value: false for 0 here, true for 1 after the next switch.
    m_App.ToggleMusicInWallpaper();
    EXPECT_EQ(m_App.m_Settings.Get("MusicInWallpaper").GetInt(), 0);
    EXPECT_EQ(StoredValue("MusicInWallpaper"), "2: 0");
    EXPECT_FALSE(m_App.Wallpaper().IsMusicMuted());
    m_App.ToggleMusicInWallpaper();
    EXPECT_EQ(StoredValue("MusicInWallpaper"), "2: 1");
    EXPECT_TRUE(m_App.Wallpaper().IsMusicMuted());
    // While the wallpaper renders the player is muted at once instead.
    m_App.m_bRenderingActive = TRUE;
    m_App.ToggleMusicInWallpaper();
    EXPECT_EQ(StoredValue("MusicInWallpaper"), "2: 0");
    // Still true from the paused switch before. A paused switch to 0 would have made it false, so
    // this shows that the flag is left alone while rendering.
    EXPECT_TRUE(m_App.Wallpaper().IsMusicMuted());
}

TEST_F(ScreensaverSoundsTest, InWallpaperMeansAnIntegerAboveZeroAndAskingCreatesNothing)
{
    struct Case
    {
        CSettingsValue value;
        bool on;
    };
    // The type matters as much as the value: neither the text "1" nor the float 1.0 counts as on.
    const Case cases[] = {
        {CSettingsValue(1), true},   {CSettingsValue(7), true},    {CSettingsValue(0), false},
        {CSettingsValue(-1), false}, {CSettingsValue("1"), false}, {CSettingsValue(1.0f), false},
    };
    for (const Case& c : cases)
    {
        m_App.m_Settings.Get("SoundsInWallpaper") = c.value;
        m_App.m_Settings.Get("MusicInWallpaper") = c.value;
        EXPECT_EQ(m_App.IsSoundsInWallpaper(), c.on) << c.value.GetString() << c.value.GetInt();
        EXPECT_EQ(m_App.IsMusicInWallpaper(), c.on) << c.value.GetString() << c.value.GetInt();
    }
    // This app never gets default settings, so both entries are absent. Asking for Undefined below
    // checks that the questions did not leave even an empty entry behind.
    TestApp fresh;
    EXPECT_FALSE(fresh.IsSoundsInWallpaper());
    EXPECT_FALSE(fresh.IsMusicInWallpaper());
    EXPECT_FALSE(fresh.m_Settings.HasValue("SoundsInWallpaper", CSettingsValue::Undefined));
    EXPECT_FALSE(fresh.m_Settings.HasValue("MusicInWallpaper", CSettingsValue::Undefined));
    // The menu items do not depend on the stored values: they are offered although neither setting
    // exists.
    EXPECT_TRUE(fresh.IsSoundsItemOffered());
    EXPECT_TRUE(fresh.IsMusicItemOffered());
}
