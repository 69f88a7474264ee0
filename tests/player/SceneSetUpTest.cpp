// The product's set-up steps on hand-made scenes, without a device: the
// lights and their groups, the ambient colours, the light flicker, the object
// noise, the clock hands, the candle-flame flicker and the raven with its cat.
#include "ThornwickApp.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TextLines.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/TuningControl.h"
#include "Storage/Scene.pb.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Takes an empty command line and is never given a Create call here, so each test can hang its own
// scenes on it and run one set-up step at a time without a window.
class TestApp : public CThornwickApp
{
public:
    TestApp() : CThornwickApp("") {}
};

// Builds the light through a storage record, then sets the diffuse colour on the finished object.
// The caller gets a raw pointer; the tests add it to a scene and do not delete it themselves.
Light* MakeLight(const std::string& name, float r = 1, float g = 1, float b = 1)
{
    ScenePack::Light record;
    record.mutable_object()->set_name(name);
    record.set_type(ScenePack::Light::POINT);
    Light* light = new Light(record);
    light->SetDiffuse(r, g, b);
    return light;
}

// The reader below is a plain function with no context argument, so the texts it serves sit in a
// static map that both it and the tests can reach.
std::map<std::string, std::string>& Files()
{
    static std::map<std::string, std::string> files;
    return files;
}

// Looks the name up exactly as given. On a miss it returns false and leaves the text untouched,
// which stands for a file that does not exist.
bool ReadFromFiles(const char* name, std::string& text)
{
    const auto found = Files().find(name);
    if (found == Files().end())
        return false;
    text = found->second;
    return true;
}

// A GeomObject with a vertex animation of the given length in key frames.
GeomObject* MakeAnimated(const std::string& name, int frames)
{
    GeomObject* object = new GeomObject(name);
    object->SetFramePeriod(1.0f / 30.0f); // as packs give it
    // The bound is inclusive, so a length of 400 gives 401 key times, from 0 to 400/30 = 13.33 s.
    // Without the last key, a stretch that ends on the final frame would run past the animation.
    for (int frame = 0; frame <= frames; ++frame)
        object->GetMeshAnimation().AddFrameTime(static_cast<float>(frame) * object->GetFramePeriod());
    return object;
}

// Compares all 16 elements with an absolute tolerance, because matrices reached by different
// multiplications differ in their last bits.
bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int i = 0; i < 16; ++i)
    {
        if (std::fabs(a[i] - b[i]) > 1e-5f)
            return false;
    }
    return true;
}
} // namespace

// Gives each test an application with two empty scenes, list files served from memory and a tuning
// tree to fill. Values must be written before the Init call under test, which reads them or
// creates the missing ones.
class SceneSetUpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_App.reset(new TestApp);
        m_App->m_pMainScene = new Scene(nullptr);
        m_App->m_pUnitsScene = new Scene(nullptr);
        // Installed after both scenes exist, because creating the first scene makes the storage
        // install a reader of its own, which would replace this one.
        SetTextFileReader(&ReadFromFiles);
    }
    void TearDown() override
    {
        // The reader and the map outlive the fixture, so both are reset here; otherwise the next
        // test would still read this one's lists.
        SetTextFileReader(nullptr);
        Files().clear();
        delete m_App->m_pMainScene;
        m_App->m_pMainScene = nullptr;
        delete m_App->m_pUnitsScene;
    }
    TuningControl& Tuning() { return m_App->m_TuningControl; }
    // Returns the stored value itself, creating it as 0 when it is missing. Writing through the
    // reference tells nobody: a test must call OnValueEdited afterwards for objects already set up
    // to follow. To ask whether a value exists, use Exists, since this call would create it.
    float& Value(const std::string& name) { return *Tuning().GetValue(name, 0.0f); }

    std::unique_ptr<TestApp> m_App;
};

// --- Lights --------------------------------------------------------------------------

TEST_F(SceneSetUpTest, OutdoorLightsFollowTheirNameGroup)
{
    // The group is the name without its number: OmniFire_01 and OmniFire_02 share
    // "Light.OmniFire", and OmniBridge_03 uses "Light.OmniBridge". Omni has no number to cut off,
    // so its values sit directly under "Light".
    Light* fire1 = MakeLight("OmniFire_01");
    Light* fire2 = MakeLight("OmniFire_02");
    Light* omni = MakeLight("Omni", 0.25f, 0.5f, 0.75f);
    Light* bridge = MakeLight("OmniBridge_03");
    for (Light* light : {fire1, fire2, omni, bridge})
        m_App->m_pUnitsScene->AddObject(light);
    Value("Light.OmniBridge.Range") = 8000;
    Value("Light.OmniBridge.AttenQuad") = 0.000004f;
    Value("Light.OmniBridge.Color.R") = 0.01f;
    Value("Light.OmniBridge.Color.G") = 1.7f;
    Value("Light.OmniBridge.Color.B") = 3.0f;

    LogCapture log;
    m_App->InitLights();
    EXPECT_EQ(log.Count("Failed to match light source name: Omni\n"), 1u) << log.Text();
    // The shorter text also counts the line found above, so a total of 1 proves that the three
    // numbered lights matched without a complaint.
    EXPECT_EQ(log.Count("Failed to match light source name"), 1u) << log.Text();

    // A missing group range is created with 10000, a missing group colour
    // from the light's own colour.
    EXPECT_EQ(Value("Light.OmniFire.Range"), 10000.0f);
    EXPECT_EQ(fire1->GetDescription().Range, 10000.0f);
    EXPECT_EQ(Value("Light.Color.R"), 0.25f);
    EXPECT_EQ(Value("Light.Color.G"), 0.5f);
    EXPECT_EQ(Value("Light.Color.B"), 0.75f);
    EXPECT_EQ(bridge->GetDescription().Range, 8000.0f);
    EXPECT_EQ(bridge->GetDescription().Attenuation2, 0.000004f);
    // One Color triple feeds both the diffuse and the specular colour, so green is checked on one
    // and blue on the other. Values above 1 are kept as they are, not cut to 1.
    EXPECT_EQ(bridge->GetDescription().Diffuse.g, 1.7f);
    EXPECT_EQ(bridge->GetDescription().Specular.b, 3.0f);

    // One edit changes the whole group.
    Value("Light.OmniFire.Range") = 450;
    // This value changes without a report of its own. The single report for Range below has to
    // make the lights read their whole group again, so Attenuation1 becomes 0.5 as well.
    Value("Light.OmniFire.AttenLinear") = 0.5f;
    Tuning().OnValueEdited("Light.OmniFire.Range", 450);
    for (Light* light : {fire1, fire2})
    {
        EXPECT_EQ(light->GetDescription().Range, 450.0f) << light->GetName();
        EXPECT_EQ(light->GetDescription().Attenuation1, 0.5f) << light->GetName();
    }
    EXPECT_EQ(bridge->GetDescription().Range, 8000.0f);
    // The light without digits follows the shared group.
    Value("Light.Range") = 77;
    Tuning().OnValueEdited("Light.Range", 77);
    EXPECT_EQ(omni->GetDescription().Range, 77.0f);
    // The shared "Light" prefix is a group like the others, not a parent of them: setting its
    // range to 77 leaves OmniFire at 450.
    EXPECT_EQ(fire1->GetDescription().Range, 450.0f);
}

TEST_F(SceneSetUpTest, AmbientColoursOfListedObjectsAndPeople)
{
    // Only the room objects are chosen by this list. Unit_Man01 and Tree01 are both plain geometry
    // in the units scene and appear in no list, so their names alone decide which of them counts
    // as a person.
    Files()["custom_ambient_objects.txt"] = "Chair.*";
    GeomObject* chair = new GeomObject("Chair01");
    GeomObject* table = new GeomObject("Table01");
    m_App->m_pMainScene->AddObject(chair);
    m_App->m_pMainScene->AddObject(table);
    GeomObject* man = new GeomObject("Unit_Man01");
    GeomObject* tree = new GeomObject("Tree01");
    m_App->m_pUnitsScene->AddObject(man);
    m_App->m_pUnitsScene->AddObject(tree);
    // Green and blue of this group are left unset and come out as 0, which is why the chair's
    // colour below ends in 0000.
    Value("Ambient.r") = 0.5f;
    Value("AmbientUnit.r") = 1.5f;
    Value("AmbientUnit.g") = -0.2f;
    Value("AmbientUnit.b") = 0.5f;

    std::vector<Scene*> scenes = {m_App->m_pMainScene, m_App->m_pUnitsScene};
    m_App->InitAmbientControl(scenes);
    // Above 1 gives 255, below 0 gives 0, 0.5 gives 128.
    EXPECT_EQ(chair->GetAmbientColor(), 0xFF800000u);
    // The colour reads alpha, red, green, blue: alpha FF, then 1.5 cut to FF, -0.2 raised to 00,
    // and 0.5 rounded to 80.
    EXPECT_EQ(man->GetAmbientColor(), 0xFFFF0080u);
    EXPECT_FALSE(table->HasCustomAmbient());
    EXPECT_FALSE(tree->HasCustomAmbient());

    Value("AmbientUnit.g") = 1.0f;
    Tuning().OnValueEdited("AmbientUnit.g", 1.0f);
    EXPECT_EQ(man->GetAmbientColor(), 0xFFFFFF80u);
}

TEST_F(SceneSetUpTest, RoomLightFlickersOnlyWithStrength)
{
    Light* omni = MakeLight("Omni01");
    omni->SetShaderRange(250);
    m_App->m_pMainScene->AddObject(omni);
    // The tuned range of 77 and the shader range of 250 differ on purpose, so the checks can tell
    // which of the two the noise is using as its base at each stage.
    Value("Scene.Indoor_SSS.Omni01.Range") = 77;
    m_App->InitLightNoise();
    EXPECT_EQ(m_App->m_LightNoise.GetRangeNoise().GetBaseRange(), 77.0f);

    // With the shipped zero strengths nothing moves.
    m_App->m_pMainScene->GetRoot()->Update();
    // Copied by value, because GetWorldPosition returns a pointer: keeping the pointer would
    // compare the position with itself after the next update. The update before it makes sure a
    // world position has been worked out.
    const D3DXVECTOR3 loaded = *omni->GetWorldPosition();
    m_App->m_pMainScene->GetRoot()->Update();
    EXPECT_EQ(*omni->GetWorldPosition(), loaded);
    EXPECT_EQ(omni->GetShaderRange(), 250.0f);
    // The base comes from the light's shader range at the first Apply.
    EXPECT_TRUE(m_App->m_LightNoise.GetRangeNoise().IsBaseTaken());
    EXPECT_EQ(m_App->m_LightNoise.GetRangeNoise().GetBaseRange(), 250.0f);

    Value("Light.NoiseRange.Strength") = 10;
    Value("Light.NoiseRange.Frequency") = 0.5f;
    Tuning().OnValueEdited("Light.NoiseRange.Strength", 10);
    m_App->m_pMainScene->GetRoot()->Update();
    EXPECT_NE(omni->GetShaderRange(), 250.0f);
    // The strength is the greatest swing to either side of the base, so a base of 250 with
    // strength 10 stays between 240 and 260.
    EXPECT_NEAR(omni->GetShaderRange(), 250.0f, 10.0f);

    // Without the light: logged, and no light noise at all.
    TestApp other;
    Scene empty(nullptr);
    other.m_pMainScene = &empty;
    LogCapture log;
    other.InitLightNoise();
    // The scene is on the stack and is destroyed before the application, so the application must
    // let go of it first.
    other.m_pMainScene = nullptr;
    EXPECT_TRUE(log.Contains("Error: Can't find light source Omni01\n")) << log.Text();
    EXPECT_FALSE(other.m_TuningControl.Exists("Light.NoiseRange.Strength"));
}

// --- Object noise --------------------------------------------------------------------

TEST_F(SceneSetUpTest, ObjectNoiseTurnsTheStarsOnlyEachOutOfStep)
{
    std::map<std::string, Object*> objects;
    for (const char* name : {"Star01", "Star02", "Ball01", "Ball02", "Ball03", "Ball010", "Angel01", "Lamp"})
        objects[name] = new GeomObject(name);
    // A camera among the geometry shows that object noise goes by name and not by type, unlike the
    // list files, which select geometry only.
    objects["Star99"] = new Camera("Star99");
    for (auto& entry : objects)
        m_App->m_pMainScene->AddObject(entry.second);
    // The shipped values.
    Value("ObjectNoise.Rotation.Star.FreqZ") = 0.05f;
    Value("ObjectNoise.Rotation.Star.StrengthZ") = 5;

    m_App->InitNoiseObjects();
    for (const char* name : {"Star01", "Star02", "Star99", "Ball01", "Ball02", "Ball03", "Angel01"})
    {
        Object* object = objects[name];
        ASSERT_EQ(object->GetModifierCount(), 2) << name;
        EXPECT_EQ(object->GetModifier(0)->GetName(), "NoiseRotation") << name;
        EXPECT_EQ(object->GetModifier(1)->GetName(), "NoiseTranslation") << name;
    }
    // Ball010 begins with the name of a chosen object, Ball01, and still gets nothing: a matching
    // beginning is not enough.
    EXPECT_EQ(objects["Ball010"]->GetModifierCount(), 0);
    EXPECT_EQ(objects["Lamp"]->GetModifierCount(), 0);
    // Three stars counting the camera, three balls and one angel make seven.
    ASSERT_EQ(m_App->m_ObjectNoise.GetRotationRecords().size(), 7u);
    for (const ObjectNoiseRecord& record : m_App->m_ObjectNoise.GetRotationRecords())
    {
        const bool star = record.group == "Star";
        // Strength becomes the amplitude and Freq the speed, axis by axis. Only Z was given for
        // the stars, so they get (0, 0, 5) and (0, 0, 0.05), and each axis without a value stays
        // 0.
        EXPECT_EQ(record.noise->GetAmplitude(), D3DXVECTOR3(0, 0, star ? 5.0f : 0.0f)) << record.object->GetName();
        EXPECT_EQ(record.noise->GetSpeed(), D3DXVECTOR3(0, 0, star ? 0.05f : 0.0f)) << record.object->GetName();
    }
    for (const ObjectNoiseRecord& record : m_App->m_ObjectNoise.GetTranslationRecords())
        EXPECT_EQ(record.noise->GetAmplitude(), D3DXVECTOR3(0, 0, 0)) << record.object->GetName();

    // Only the stars move, and not in step.
    m_App->m_pMainScene->GetRoot()->Update();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_TRUE(SameMatrix(objects["Ball01"]->GetWorldMatrix(), identity));
    EXPECT_FALSE(SameMatrix(objects["Star01"]->GetWorldMatrix(), identity));
    // Both stars have the same amplitude and speed, so different matrices can only come from each
    // noise starting at a different point.
    EXPECT_FALSE(SameMatrix(objects["Star01"]->GetWorldMatrix(), objects["Star02"]->GetWorldMatrix()));

    // One edit under "ObjectNoise" makes the three balls spin at once.
    Value("ObjectNoise.Rotation.Ball.StrengthZ") = 3;
    // Calls the application's own handler directly instead of going through the tuning tree. Every
    // record of the group must then read its strength again.
    m_App->OnChange("ObjectNoise.Rotation.Ball.StrengthZ", 3);
    int spinning = 0;
    for (const ObjectNoiseRecord& record : m_App->m_ObjectNoise.GetRotationRecords())
    {
        if (record.group == "Ball")
        {
            EXPECT_EQ(record.noise->GetAmplitude().z, 3.0f) << record.object->GetName();
            ++spinning;
        }
    }
    EXPECT_EQ(spinning, 3);

    LogCapture log;
    // A null object is logged and dropped before a record is made, so the count below stays at
    // seven.
    m_App->AddNoiseObject(nullptr, "Star", true, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(log.Text().find("Error at CMarrowfenApp::AddNoiseObject bad object passed.\n") != std::string::npos, true)
        << log.Text();
    EXPECT_EQ(m_App->m_ObjectNoise.GetRotationRecords().size(), 7u);
}

// --- Clock hands ---------------------------------------------------------------------

TEST(ClockHandTest, AnglesUseAFullTurnOf628)
{
    struct Case
    {
        int hour, minute, second;
        float hourAngle, minuteAngle;
    } cases[] = {
        {3, 30, 0, 1.8316668f, 3.14f},
        {15, 0, 0, 7.85f, 0.0f},
        {3, 0, 0, 1.5700001f, 0.0f},
        {1, 35, 25, 0.8286111f, 3.7069447f},
    };
    for (const Case& c : cases)
    {
        float hourAngle = 0, minuteAngle = 0;
        // A turn is 6.28, and the hour is not reduced to 12, so 15:00 gives 15/12 * 6.28 = 7.85.
        // Seconds move only the minute hand: at 1:35:25 the hour angle is (1 + 35/60)/12 * 6.28 =
        // 0.8286, and the minute angle is (35 + 25/60)/60 * 6.28 = 3.7069.
        ClockHandAngles(c.hour, c.minute, c.second, &hourAngle, &minuteAngle);
        EXPECT_NEAR(hourAngle, c.hourAngle, 1e-5f) << c.hour << ":" << c.minute;
        EXPECT_NEAR(minuteAngle, c.minuteAngle, 1e-5f) << c.hour << ":" << c.minute;
    }
    // 15:00 stands 0.0032 radians short of 03:00 on the face.
    float afternoon = 0, morning = 0, unused = 0;
    ClockHandAngles(15, 0, 0, &afternoon, &unused);
    ClockHandAngles(3, 0, 0, &morning, &unused);
    // The gap is the difference between 6.28 and a true turn of 6.28319, which shows once the hour
    // passes 12.
    EXPECT_NEAR(afternoon - 2.0f * 3.14159265f - morning, -0.0032f, 1e-4f);
}

TEST_F(SceneSetUpTest, HandsTurnFromTheirRestPoseToTheTestingClock)
{
    SetTestingMode();
    Object* hour = new Object("Arrow_hour01");
    D3DXMATRIX rest;
    D3DXMatrixTranslation(&rest, 1, 2, 3);
    // The rest pose is moved off the origin so that the order of the multiplication matters:
    // turned first, the hand spins about its own axis; turned last, it would swing around the
    // scene's origin.
    hour->GetLocalMatrix() = rest;
    hour->SetStatic(true);
    m_App->m_pMainScene->AddObject(hour);
    m_App->ReadSceneLook();

    // No minute hand: the hour hand still turns.
    m_App->UpdateClockHands();
    const time_t now = static_cast<time_t>(GetAppTime());
    const tm local = *std::localtime(&now);
    float hourAngle = 0, minuteAngle = 0;
    ClockHandAngles(local.tm_hour, local.tm_min, local.tm_sec, &hourAngle, &minuteAngle);
    // These are the angles for 1:35:25 from the table above, so they hold only while the testing
    // clock reads that in the local time zone.
    EXPECT_NEAR(hourAngle, 0.8286111f, 1e-5f) << local.tm_hour << ":" << local.tm_min;
    EXPECT_NEAR(minuteAngle, 3.7069447f, 1e-5f) << local.tm_min << ":" << local.tm_sec;
    D3DXMATRIX turn, expected;
    D3DXMatrixRotationY(&turn, hourAngle);
    D3DXMatrixMultiply(&expected, &turn, &rest);
    EXPECT_TRUE(SameMatrix(hour->GetLocalMatrix(), expected));
    EXPECT_FALSE(hour->IsStatic()) << "a static hand is made dynamic";
    // The rest pose is taken once: the next frame turns from it again.
    m_App->UpdateClockHands();
    EXPECT_TRUE(SameMatrix(hour->GetLocalMatrix(), expected));
}

// --- Candle flames -------------------------------------------------------------------

TEST(FlameNoiseTest, StrengthZeroGivesTheMedianAndTuningBindsAllFlames)
{
    TuningControl tuning;
    std::vector<float> rates;
    NoiseParameter flame;
    flame.strength = 15;
    flame.median = 30;
    flame.frequency = 0.1f;
    flame.seed = 42;
    // Collects what each Update hands out. The vector is captured by reference, so it is declared
    // before the flame and outlives it.
    flame.target = [&rates](float rate) { rates.push_back(rate); };
    flame.BindTuning(tuning);
    // Created with the record's values.
    EXPECT_EQ(*tuning.GetValue("Flames.Median", 0), 30.0f);
    EXPECT_EQ(*tuning.GetValue("Flames.Strength", 0), 15.0f);

    *tuning.GetValue("Flames.Strength", 0) = 0;
    *tuning.GetValue("Flames.Median", 0) = 40;
    tuning.OnValueEdited("Flames.Strength", 0);
    tuning.OnValueEdited("Flames.Median", 40);
    for (int i = 0; i < 3; ++i)
        flame.Update();
    // Each Update gives the median plus strength times noise. With strength 0 that is 40 every
    // time, whatever the seed.
    EXPECT_EQ(rates, (std::vector<float>{40.0f, 40.0f, 40.0f}));
}

// --- Raven ---------------------------------------------------------------------------

namespace
{
// The stretch the raven plays, as its first and last milliseconds.
std::pair<int, int> Playing(GeomObject* raven)
{
    // The animation keeps seconds as floats, so the products are rounded to the nearest
    // millisecond; cutting them could land one too low.
    const MeshAnimation& animation = raven->GetMeshAnimation();
    return {static_cast<int>(std::lround(animation.m_Start * 1000.0f)),
            static_cast<int>(std::lround((animation.m_Start + animation.m_Duration) * 1000.0f))};
}

// Ends the running stretch and lets the raven draw its wait.
void EndStretch(RavenAnimator& animator, GeomObject* raven)
{
    raven->GetMeshAnimation().Stop();
    // This update only notices the end and starts the wait. It takes one more, after the wait has
    // run out, to begin the next stretch.
    animator.Update();
}
} // namespace

TEST(RavenAnimatorTest, StretchesAreDrawnEvenlyAndNeverTwiceInARow)
{
    // This raven is never added to a scene, so the test deletes it itself at the end.
    GeomObject* raven = MakeAnimated("Raven01", 400);
    RavenAnimator animator;
    // Must come before AddAnimation, which needs the raven and refuses a stretch with a logged
    // error when there is none.
    animator.SetRavenObject(raven);
    for (int i = 0; i < 9; ++i)
        animator.AddAnimation(i * 10, i * 10 + 5);
    animator.SetWaitRange(-1, -1); // due at once

    std::set<int> firstNine;
    int previous = -1;
    for (int draw = 0; draw < 27; ++draw)
    {
        animator.Update();
        ASSERT_FALSE(animator.IsWaiting());
        ASSERT_TRUE(raven->IsMeshAnimationPlaying());
        const int index = animator.GetPicker().GetLastIndex();
        EXPECT_NE(index, previous);
        // Cut to whole milliseconds.
        EXPECT_EQ(Playing(raven).first, static_cast<int>(static_cast<float>(index * 10) * raven->GetFramePeriod() * 1000.0f));
        EXPECT_EQ(raven->GetMeshAnimation().m_LoopCount, 1);
        EXPECT_EQ(raven->GetMeshAnimation().m_Clock.GetSpeed(), 0.5);
        if (draw < 9)
            firstNine.insert(index);
        previous = index;
        // Playing: nothing new starts until the stretch ends.
        animator.Update();
        EXPECT_FALSE(animator.IsWaiting());
        EndStretch(animator, raven);
        ASSERT_TRUE(animator.IsWaiting());
    }
    // Nine draws that give nine different stretches mean that each one is played before the first
    // repeats. Independent draws would almost surely leave some out.
    EXPECT_EQ(firstNine.size(), 9u);
    delete raven;
}

TEST(RavenAnimatorTest, ProductStretchesAndASingleItem)
{
    Scene scene(nullptr);
    GeomObject* raven = MakeAnimated("Raven01", 400);
    scene.AddObject(raven);
    TestApp app;
    app.m_pMainScene = &scene;
    app.InitRavens();
    app.m_pMainScene = nullptr;
    const auto& ranges = app.m_RavenAnimator.GetRanges();
    ASSERT_EQ(ranges.size(), 9u);
    const float ms = raven->GetFramePeriod() * 1000.0f;
    // The stretch from 260 to 380 is entered six times to make it six times as frequent as each of
    // the others. The rule against repeats compares indexes, so the same frames can still play
    // twice in a row.
    const int frames[9][2] = {{0, 55}, {55, 115}, {115, 180}, {260, 380}, {260, 380},
                              {260, 380}, {260, 380}, {260, 380}, {260, 380}};
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(ranges[i].first, frames[i][0] * ms, 0.01f) << i;
        EXPECT_NEAR(ranges[i].second, frames[i][1] * ms, 0.01f) << i;
    }
    // The shipped waits are 0: the tuning tree has them now.
    EXPECT_TRUE(app.m_TuningControl.Exists("RavenAnimation.WaitFrom"));
    EXPECT_TRUE(app.m_TuningControl.Exists("RavenAnimation.WaitTo"));

    // With one stretch, the rule against repeats cannot be met. The picker must give index 0 again
    // instead of searching for another.
    GeomObject* single = MakeAnimated("Raven", 100);
    RavenAnimator animator;
    animator.SetRavenObject(single);
    animator.AddAnimation(10, 20);
    animator.SetWaitRange(-1, -1);
    for (int draw = 0; draw < 3; ++draw)
    {
        animator.Update();
        EXPECT_EQ(animator.GetPicker().GetLastIndex(), 0);
        EndStretch(animator, single);
    }
    delete single;
}

TEST(RavenAnimatorTest, WaitsAreDrawnBetweenTheBoundsAfterEachStretch)
{
    GeomObject* raven = MakeAnimated("Raven01", 100);
    RavenAnimator animator;
    animator.SetRavenObject(raven);
    animator.AddAnimation(0, 10);
    animator.AddAnimation(10, 20);

    // Equal bounds: a fixed wait.
    animator.SetWaitRange(3, 3);
    // The wait runs down in real time, so a little of the 3 s may already be gone when it is read.
    EXPECT_NEAR(animator.GetWaitLeft(), 3.0, 0.05);
    animator.Update();
    EXPECT_TRUE(animator.IsWaiting()) << "the wait has not run down";

    float lowest = 10, highest = 0;
    // With waits spread evenly over 2 to 5 s, a draw misses the lowest tenth, below 2.3, nine
    // times in ten. Missing it 200 times has a chance of about 0.9^200, under one in a billion,
    // and the same holds above 4.7.
    for (int draw = 0; draw < 200; ++draw)
    {
        // Puts the timer in the past, so the wait drawn at the end of the previous round is
        // dropped and a stretch starts at once.
        animator.SetWaitRange(-1, -1);
        animator.Update();
        ASSERT_FALSE(animator.IsWaiting());
        // An edit while the raven plays restarts the timer, but the next
        // stretch waits for this one to end.
        animator.SetWaitRange(2, 5);
        animator.Update();
        EXPECT_FALSE(animator.IsWaiting());
        EndStretch(animator, raven);
        ASSERT_TRUE(animator.IsWaiting());
        const float wait = static_cast<float>(animator.GetWaitLeft());
        EXPECT_GE(wait, 1.95f);
        EXPECT_LE(wait, 5.0f);
        lowest = std::min(lowest, wait);
        highest = std::max(highest, wait);
    }
    EXPECT_LT(lowest, 2.3f);
    EXPECT_GT(highest, 4.7f);
    delete raven;
}

TEST(RavenAnimatorTest, WithoutRavenNothingIsAddedAndNothingPlays)
{
    Scene scene(nullptr);
    TestApp app;
    app.m_pMainScene = &scene;
    LogCapture log;
    app.InitRavens();
    app.m_pMainScene = nullptr;
    // One refusal for each of the nine product stretches.
    EXPECT_EQ(log.Count("Error: Before AddAnimation need to call SetRavenObject\n"), 9u) << "each a line of its own";
    EXPECT_TRUE(app.m_RavenAnimator.GetRanges().empty());
    app.m_RavenAnimator.SetWaitRange(-1, -1);
    app.m_RavenAnimator.Update();
    // The wait has run out, yet without a raven Update has nothing to start, so the state stays at
    // waiting.
    EXPECT_TRUE(app.m_RavenAnimator.IsWaiting());
}

TEST(RavenAnimatorTest, CatReactsAtTheRavensTwentiethFrame)
{
    Scene scene(nullptr);
    GeomObject* raven = MakeAnimated("Raven01", 400);
    GeomObject* cat = MakeAnimated("Cat_mesh01", 60);
    Object* bone = new Object("Cat_bone_01");
    D3DXMATRIX pose;
    D3DXMatrixIdentity(&pose);
    // The poses are all the same because only the start and speed of the bone's animation are
    // checked, not its movement. The keys are 33 ms apart, close to the frame period of the mesh.
    for (int frame = 0; frame <= 60; ++frame)
        bone->AddMatrixFrame(static_cast<unsigned>(frame * 33), pose);
    for (Object* object : {static_cast<Object*>(raven), static_cast<Object*>(cat), bone})
        scene.AddObject(object);
    TestApp app;
    app.m_pMainScene = &scene;
    // The raven, the cat and the bone must be in the scene by now, because this call looks them up
    // and ties the cat's reaction to the raven.
    app.InitRavens();
    app.m_pMainScene = nullptr;

    // The first stretch, frames 0 to 55, passes frame 20.
    raven->StartMeshAnimation(0, static_cast<uint32_t>(55 * raven->GetFramePeriod() * 1000), 0, 1.0f, 1, true);
    raven->GetMeshAnimation().m_Clock.SetTime(10 * raven->GetFramePeriod());
    raven->UpdateAnimation();
    EXPECT_FALSE(cat->IsMeshAnimationPlaying());
    // Jumps from frame 10 to 21 without ever standing on 20. The reaction must fire when the frame
    // is passed, since real updates seldom land on it exactly.
    raven->GetMeshAnimation().m_Clock.SetTime(21 * raven->GetFramePeriod());
    raven->UpdateAnimation();
    ASSERT_TRUE(cat->IsMeshAnimationPlaying());
    const MeshAnimation& animation = cat->GetMeshAnimation();
    EXPECT_EQ(animation.m_Start, 0.0f);
    // The cat plays its frames 0 to 49, about 1.63 s of animation, which lasts twice as long at
    // half speed.
    EXPECT_NEAR(animation.m_Duration, 49 * cat->GetFramePeriod(), 0.001f);
    EXPECT_EQ(animation.m_LoopCount, 1);
    EXPECT_FALSE(animation.m_ReturnToStart);
    EXPECT_EQ(const_cast<MeshAnimation&>(animation).m_Clock.GetSpeed(), 0.5);
    EXPECT_TRUE(bone->IsMatrixAnimationPlaying(false));
    // The bone has to run at the same half speed as the mesh, or the two would drift apart.
    EXPECT_NEAR(bone->GetAnimationSpeed(), 0.5f, 1e-6f);
}
