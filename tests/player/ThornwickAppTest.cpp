// The product application without a device: its names, default settings,
// tuning-edit handler, the start-up fade of sounds and music, the fog colour
// and the main scene's cameras.
#include "ThornwickApp.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/SettingsTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// What the frame update asked of the music.
class RecordingMusic : public CMusicOutput
{
public:
    // Logged in the same list as Play, so a test can check how volume changes and the start of
    // play follow one another.
    void SetMaxVolume(int percent) override { calls.push_back("volume " + std::to_string(percent)); }
    // The entry is built from the flags: looping without a fade gives "play looping", neither flag
    // gives plain "play". An unwanted fade therefore shows up as a different string.
    void Play(bool looping, bool fade) override
    {
        calls.push_back(std::string("play") + (looping ? " looping" : "") + (fade ? " fade" : ""));
    }
    // Counted apart from the calls, so the per-frame update doesn't clutter the sequences the
    // tests compare.
    void Update() override { ++updates; }

    std::vector<std::string> calls;
    int updates = 0;
};

class TestApp : public CThornwickApp
{
public:
    TestApp() : CThornwickApp("") {}
    // Records the level and does not pass it on to the base class, so the fade can be followed
    // without any sound output.
    void SetSoundsVolume(int percent, bool positionalOnly) override
    {
        soundLevels.push_back(percent);
        (void)positionalOnly;
    }
    std::vector<int> soundLevels;
};
} // namespace

// The app name and the product name differ only in case, so swapping the two getters would fail
// here.
TEST(ThornwickAppTest, ProductNames)
{
    TestApp app;
    EXPECT_EQ(app.GetAppName(), "Thornwick");
    EXPECT_EQ(app.GetProductName(), "thornwick");
    EXPECT_EQ(app.GetAppVersion(), "1.0");
    EXPECT_EQ(app.Identity().GetScreensaverTitle(), "Thornwick 3D Screensaver");
    EXPECT_EQ(app.Identity().GetWallpaperTitle(), "Thornwick 3D Animated Wallpaper");
}

TEST(ThornwickAppTest, DefaultSettingsFollowTheAdapter)
{
    // Neighbouring rows mostly isolate one input. The first two differ only in texture width,
    // where 8192 gives quality 4 and 4096 gives 3. For vendor 0x1002, going from 256 to 128 MiB
    // lowers the quality from 3 to 2 and turns UseDesktopRes off. Vendor 0x8086 gets no more than
    // quality 1 here, even with shader 30 and 2048 MiB.
    struct Case
    {
        DWORD vendor;
        int shader;
        DWORD memoryMiB;
        DWORD textureWidth;
        int quality, desktopRes, width, format;
    } cases[] = {
        {0x10DE, 30, 512, 8192, 4, 1, 1024, 22},
        {0x10DE, 30, 512, 4096, 3, 1, 1024, 22},
        {0x1002, 20, 256, 8192, 3, 1, 1024, 22},
        {0x1002, 20, 128, 8192, 2, 0, 1024, 22},
        {0x10DE, 20, 64, 8192, 1, 0, 1024, 22},
        {0x10DE, 14, 512, 8192, 1, 0, 800, 22},
        {0x8086, 30, 2048, 8192, 1, 0, 800, 22},
        {0x8086, 30, 64, 8192, 0, 0, 800, 22},
        {0x8086, 11, 512, 8192, 0, 0, 800, 22},
        // Memory that cannot be read counts 0 MiB.
        {0x10DE, 30, 0, 8192, 1, 0, 1024, 23},
        {0x8086, 30, 0, 8192, 0, 0, 800, 23},
    };
    for (const Case& c : cases)
    {
        // A new tree for each row, so a value left by the previous row cannot satisfy a check.
        Node settings;
        SetProductDefaultSettings(settings, c.vendor, c.shader, c.memoryMiB, c.textureWidth);
        const std::string label = std::to_string(c.vendor) + " " + std::to_string(c.shader) + " " +
                                  std::to_string(c.memoryMiB) + " MiB " + std::to_string(c.textureWidth);
        EXPECT_EQ(settings.Get("GraphicsQuality").GetInt(), c.quality) << label;
        EXPECT_EQ(settings.Get("GraphicsQuality").GetType(), CSettingsValue::Int) << label;
        EXPECT_EQ(settings.Get("UseDesktopRes").GetInt(), c.desktopRes) << label;
        EXPECT_EQ(settings.Get("ModeWidth").GetInt(), c.width) << label;
        // The table holds no height because it follows from the width: 1024 goes with 768, and 800
        // with 600.
        EXPECT_EQ(settings.Get("ModeHeight").GetInt(), c.width == 1024 ? 768 : 600) << label;
        EXPECT_EQ(settings.Get("ModeFormat").GetInt(), c.format) << label;
        // These three percentages do not depend on the adapter, so they are the same for every
        // row.
        EXPECT_EQ(settings.Get("MusicVolumePercentage").GetInt(), 50);
        EXPECT_EQ(settings.Get("SoundsVolumePercentage").GetInt(), 80);
        EXPECT_EQ(settings.Get("CameraRockingPercentage").GetInt(), 100);
    }
}

// The value is written through the pointer first, which leaves the tour at its 15 seconds. Only an
// OnChange whose name begins with "Camera." makes the tour take it over.
TEST(ThornwickAppTest, TuningEditsUnderCameraReapplyTheTourSettings)
{
    TestApp app;
    *app.m_TuningControl.GetValue("Camera.InterpolationTime", 0) = 3;
    // Near misses for the prefix: "Cam" is too short, and "ControlledCamera.NearPlane" contains
    // "Camera." but does not start with it.
    for (const char* name : {"Cam", "ControlledCamera.NearPlane", "ObjectNoise.Strength", "Sounds.Distance", "Fog"})
    {
        app.OnChange(name, 1.0f);
        EXPECT_EQ(app.m_CameraTour.GetLegDuration(), 15.0f) << name;
    }
    app.OnChange("Camera.InterpolationTime", 3.0f);
    EXPECT_EQ(app.m_CameraTour.GetLegDuration(), 3.0f);
    *app.m_TuningControl.GetValue("Camera.InterpolationTime", 0) = 4;
    // The edited name is a different setting and the value passed is 1, yet the leg becomes 4
    // seconds: the handler rereads the interpolation time from the tuning control instead of using
    // its argument.
    app.OnChange("Camera.Translation.Strength.x", 1.0f);
    EXPECT_EQ(app.m_CameraTour.GetLegDuration(), 4.0f);
}

TEST(ThornwickAppTest, StartUpFadeRaisesSoundsAndMusicOverThreeSeconds)
{
    // With a playlist the track is played once; without one it has to loop. Neither case asks the
    // output for a fade of its own.
    struct Case
    {
        int usePlaylist;
        const char* play;
    } cases[] = {{1, "play"}, {0, "play looping"}};
    for (const Case& c : cases)
    {
        TestApp app;
        RecordingMusic music;
        app.m_StartupFade.SetMusicOutput(&music);
        // Both flags are needed for the calls checked below; the app at the end of the test leaves
        // them unset and records nothing.
        app.Audio().SetSoundsInitialised(true);
        app.Audio().SetMusicInitialised(true);
        app.m_Settings.Get("MusicVolumePercentage") = CSettingsValue(50);
        app.m_Settings.Get("UsePlaylist") = CSettingsValue(c.usePlaylist);

        // Halfway through the three seconds. Sounds rise linearly, 100 * 1.5 / 3 = 50, while the
        // music follows the fade level: 50 * 0.7071 = 35.36, recorded as 35.
        app.m_LocalClock.SetTime(1.5f);
        app.UpdateFrame();
        ASSERT_EQ(app.soundLevels.size(), 1u);
        EXPECT_EQ(app.soundLevels[0], 50);
        // The order matters: the volume is put to 0 directly before play begins.
        EXPECT_EQ(music.calls, (std::vector<std::string>{"volume 35", "volume 0", c.play}));
        EXPECT_NEAR(app.m_fFadeLevel, 0.7071f, 0.001f);
        EXPECT_EQ(music.updates, 1);

        // The music starts once.
        music.calls.clear();
        // The clock has not moved, but the volume is still set again. Exactly one call, and that
        // one a volume, means there was no second play.
        app.UpdateFrame();
        ASSERT_EQ(music.calls.size(), 1u);
        EXPECT_EQ(music.calls[0].compare(0, 7, "volume "), 0);

        music.calls.clear();
        // At the end of the fade the music reaches its configured 50 percent, not 100, while the
        // sounds reach 100.
        app.m_LocalClock.SetTime(3.0f);
        app.UpdateFrame();
        EXPECT_EQ(app.m_fFadeLevel, 1.0f);
        EXPECT_TRUE(app.m_StartupFade.IsDone());
        EXPECT_EQ(app.soundLevels.back(), 100);
        EXPECT_EQ(music.calls, (std::vector<std::string>{"volume 50"}));

        // The fade is over for the run.
        music.calls.clear();
        // Setting the clock back into the fade period must not restart it: the done state is kept,
        // not worked out anew from the time.
        app.m_LocalClock.SetTime(1.0f);
        app.UpdateFrame();
        EXPECT_TRUE(music.calls.empty());
        EXPECT_EQ(app.m_fFadeLevel, 1.0f);
    }

    // Without sounds and music the fade still completes.
    TestApp quiet;
    RecordingMusic music;
    quiet.m_StartupFade.SetMusicOutput(&music);
    // Past the end on the very first update, so the fade must complete without having seen a frame
    // in between.
    quiet.m_LocalClock.SetTime(3.5f);
    quiet.UpdateFrame();
    EXPECT_TRUE(quiet.m_StartupFade.IsDone());
    EXPECT_TRUE(quiet.soundLevels.empty());
    EXPECT_TRUE(music.calls.empty());
}

TEST(ThornwickAppTest, FogColourChannelsAreClampedAndRounded)
{
    // Channels are limited to 0..1 before scaling: 1.5 becomes FF and -0.2 becomes 00. 0.416 * 255
    // = 106.08 gives 6A. The top byte is FF in both results.
    EXPECT_EQ(FogColor(1.5f, -0.2f, 0.416f), 0xFFFF006Au);
    // 0.5 * 255 = 127.5 must round up to 128, which is 80 in hex; cutting off the fraction would
    // give 7F.
    EXPECT_EQ(FogColor(1.0f, 0.0f, 0.5f), 0xFFFF0080u);
}

// --- Cameras ---------------------------------------------------------------------------

class SceneCamerasTest : public testing::Test
{
protected:
    // Tests with a table of cases call this again inside their loop, so each case starts with a
    // new app and an empty scene.
    void SetUp() override
    {
        m_App.reset(new TestApp);
        m_App->m_pMainScene = new Scene(nullptr);
    }

    Camera* AddCamera(const std::string& name, float fov = 0.8f)
    {
        Camera* camera = new Camera(name);
        camera->SetFov(fov);
        m_App->m_pMainScene->AddObject(camera);
        return camera;
    }
    Object* AddObject(const std::string& name)
    {
        Object* object = new Object(name);
        m_App->m_pMainScene->AddObject(object);
        return object;
    }

    std::unique_ptr<TestApp> m_App;
};

// A stop needs a camera and a look-at object with the same two numbers. Numbering starts at 01 in
// each group and ends at the first incomplete pair, so six cameras yield three stops.
TEST_F(SceneCamerasTest, StopsAreCollectedGroupByGroup)
{
    Camera* c0101 = AddCamera("Camera01_01");
    AddObject("Camera_dummy01_01");
    Camera* c0102 = AddCamera("Camera01_02");
    AddObject("Camera_dummy01_02");
    Camera* c0201 = AddCamera("Camera02_01");
    AddObject("Camera_dummy02_01");
    AddCamera("Camera02_02"); // no look-at: ends group 2
    AddCamera("Camera02_03");
    AddObject("Camera_dummy02_03");
    AddCamera("Camera03_02"); // without Camera03_01, never found
    AddObject("Camera_dummy03_02");
    m_App->InitCameras();

    ASSERT_EQ(m_App->m_CameraTour.GetPicker().GetCount(), 3u);
    // The order found is the order drawn from: the first draw takes one of
    // them, and every one of the three comes within three draws.
    std::vector<Camera*> expected = {c0101, c0102, c0201};
    // The draws are made on a local copy of the picker.
    LeastUsedPicker<TourStop> picker = m_App->m_CameraTour.GetPicker();
    std::vector<Object*> drawn;
    for (int i = 0; i < 3; ++i)
        drawn.push_back(picker.Next().camera);
    for (Camera* camera : expected)
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), camera), drawn.end()) << camera->GetName();
    // The driven camera is looked up by its own name; the stops are collected even when it is
    // absent.
    EXPECT_EQ(m_App->m_CameraTour.m_pDrivenCamera, nullptr) << "no MainCamera01";
}

TEST_F(SceneCamerasTest, FieldOfViewFollowsTheAspectClass)
{
    // With setting 4 the measured aspect picks the class. Settings 0 and 1 name a class outright:
    // an aspect of 1.6 with setting 0 uses 5_4, not 16_10.
    struct Case
    {
        float aspect;
        int monitorAspectRatio;
        const char* fitted; // null: no class fits
    } cases[] = {
        {1.6f, 4, "16_10"},     {1.6f, 0, "5_4"},  {1.6f, 1, "4_3"},        {2.0f, 7, nullptr},
        {1.3333334f, 4, "4_3"}, {1.7777778f, 4, "16_9"},
    };
    for (const Case& c : cases)
    {
        SetUp();
        Camera* camera = AddCamera("Camera09_09", 0.5f);
        m_App->m_fAspectRatio = c.aspect;
        m_App->m_Settings.Get("MonitorAspectRatio") = CSettingsValue(c.monitorAspectRatio);
        // The expected class gets scale 2 and the rest 3, so the result tells the outcomes apart:
        // 0.5 * 2 = 1.0 for the right class, 1.5 for a wrong one, and 0.5 when no scale is
        // applied.
        for (const char* name : {"5_4", "4_3", "16_10", "16_9"})
            *m_App->m_TuningControl.GetValue(std::string("Camera.Aspect_") + name + ".FOVScale", 1.0f) =
                std::string(name) == (c.fitted ? c.fitted : "") ? 2.0f : 3.0f;
        m_App->ApplyAspectFovScale(camera);
        EXPECT_FLOAT_EQ(camera->GetFov(), c.fitted ? 1.0f : 0.5f) << c.aspect << " " << c.monitorAspectRatio;
    }
}

TEST_F(SceneCamerasTest, DrivenCameraRocksByThePercentageAndIsScaledOnce)
{
    // The percentage scales the tuned strengths: 150 at 50 percent gives 75, and a rotation
    // strength of 2 gives 1. At 0 the amplitudes are zero, but both noises are still attached.
    struct Case
    {
        int rocking;
        float amplitude;
    } cases[] = {{100, 150.0f}, {50, 75.0f}, {0, 0.0f}};
    for (const Case& c : cases)
    {
        SetUp();
        Camera* main = AddCamera("MainCamera01", 0.7f);
        m_App->m_fAspectRatio = 1.6f;
        m_App->m_Settings.Get("CameraRockingPercentage") = CSettingsValue(c.rocking);
        m_App->m_Settings.Get("MonitorAspectRatio") = CSettingsValue(4);
        *m_App->m_TuningControl.GetValue("Camera.Aspect_16_10.FOVScale", 1.0f) = 1.5f;
        for (const char* axis : {"x", "y", "z"})
        {
            *m_App->m_TuningControl.GetValue(std::string("Camera.Translation.Strength.") + axis, 0) = 150.0f;
            *m_App->m_TuningControl.GetValue(std::string("Camera.Rotation.Strength.") + axis, 0) = 2.0f;
        }
        m_App->InitCameras();
        EXPECT_EQ(m_App->m_CameraTour.m_pDrivenCamera, main);
        // 0.7 * 1.5 = 1.05. Scaling the already scaled value again would give 1.575.
        EXPECT_FLOAT_EQ(main->GetFov(), 0.7f * 1.5f) << "scaled twice from the first-seen value";
        EXPECT_FLOAT_EQ(m_App->m_CameraRocking.GetTranslation().GetAmplitude().x, c.amplitude);
        EXPECT_FLOAT_EQ(m_App->m_CameraRocking.GetTranslation().GetAmplitude().z, c.amplitude);
        EXPECT_FLOAT_EQ(m_App->m_CameraRocking.GetRotation().GetAmplitude().y, 2.0f * static_cast<float>(c.rocking) / 100.0f);
        ASSERT_EQ(main->GetModifierCount(), 2);
        // The order is part of the check: rotation first, then translation. The camera holds the
        // addresses of the app's own noise objects, not copies.
        EXPECT_EQ(main->GetModifier(0), &m_App->m_CameraRocking.GetRotation());
        EXPECT_EQ(main->GetModifier(1), &m_App->m_CameraRocking.GetTranslation());
        // The noises leave the camera before the scene goes.
        main->RemoveModifier(&m_App->m_CameraRocking.GetRotation());
        main->RemoveModifier(&m_App->m_CameraRocking.GetTranslation());
    }
}
