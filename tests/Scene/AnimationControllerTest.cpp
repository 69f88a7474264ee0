// AnimationController: lengths, the pack-range frame numbers, blended and
// frozen starts, skeletal entries and the script entries, over plain objects
// with key frames and a small skinned object, on the testing-mode clock.
#include "Engine/Scene/AnimationController.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SkeletalAnimationModifierSSE.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

#include <lua.hpp>

namespace
{
// Seconds per pack frame: 30 frames last one second.
const float kPackFramePeriod = 1.0f / 30.0f;

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// One skinned mesh of one bone, "Spine".
ScenePack::GeomObject SkinnedRecord(const std::string& name)
{
    // The pack writer owns the object being built. The function returns it by value, so the record
    // stays usable after the writer is gone.
    ScenePack::CScenePackWriter pack;
    ScenePack::GeomObject& object = pack.AddGeomObject(name, "", ScenePack::IdentityMatrix());
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(object, 0);
    // The vertex values below must be written in the order this format lays down: position, three
    // blend weights, four index bytes, normal, texture coordinates. With the last beta used for
    // the indices only three weights are stored, here 1, 0, 0, so each vertex hangs fully on bone
    // 0.
    ScenePack::CVertexWriter writer(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    for (int i = 0; i < 3; ++i)
        writer.Float3(static_cast<float>(i), 0, 0).Float3(1, 0, 0).BlendIndices(0, 255, 255, 255).Float3(0, 0, 1).Float2(0, 0);
    ScenePack::Mesh& mesh = pack.AddMesh(frame, "Skin", writer, {0, 1, 2});
    pack.AddBone(mesh, "Spine", 0);
    return object;
}

class AnimationControllerTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Switched on before the test body runs, so that controllers and objects use a clock the
        // tests can move with Advance.
        SetTestingMode();
    }

    // An object of the scene whose key frames (every second from 0) move it
    // along x by 10 per second.
    Object* AddAnimated(const std::string& name, int frames)
    {
        Object* object = new Object(name);
        object->SetFramePeriod(kPackFramePeriod);
        // Key times are in milliseconds. Four frames give keys at 0, 1000, 2000 and 3000 with x at
        // 0, 10, 20 and 30.
        for (int f = 0; f < frames; ++f)
            object->AddMatrixFrame(static_cast<unsigned>(f * 1000), Translation(10.0f * static_cast<float>(f), 0, 0));
        m_Scene.AddObject(object);
        return object;
    }

    static void Advance(float seconds)
    {
        // The step is added to the present time of the one global timer, so several calls in a
        // test add up.
        CTimer* clock = GetGlobalTimer();
        clock->SetTime(static_cast<float>(clock->GetTime() + seconds));
    }

    // As a fixture member the scene outlives the controllers, which are locals of the test bodies.
    // A controller still touches its skinned objects when it ends, so they must exist until then.
    Scene m_Scene{nullptr};
};
} // namespace

TEST_F(AnimationControllerTest, LengthIsTheFrameSpanOverTheSpeed)
{
    AnimationController controller;
    // The length comes from the frame numbers alone: (379 - 355) / 30 = 0.8 s, although this
    // object's own keys cover only 0 to 1 s.
    controller.AddMatrixAnimation("Walk", AddAnimated("Walker", 2), 355, 379);
    EXPECT_NEAR(controller.GetAnimationLength("Walk"), 0.8f, 1e-6f);
    // The stored speed divides the span, so 0.8 s at speed 2 becomes 0.4 s. The animation need not
    // have been started for that.
    controller.SetAnimationSpeed(2.0f, "Walk");
    EXPECT_NEAR(controller.GetAnimationLength("Walk"), 0.4f, 1e-6f);

    LogCapture log;
    // An unknown name yields length 0 and a log line; the setter below can only log. The capture
    // starts after the valid calls, and the exact comparison then shows one line from each of the
    // two.
    EXPECT_EQ(controller.GetAnimationLength("Run"), 0.0f);
    controller.SetAnimationSpeed(2.0f, "Run");
    EXPECT_EQ(log.Messages(),
              "Error at function AnimationController::GetAnimationLength no animation with name \"Run\".\n"
              "Error at function AnimationController::SetAnimationSpeed no animation with given name \"Run\".\n");
}

TEST_F(AnimationControllerTest, PackRangeFrameNumbersPlayTheObjectsOwnAnimation)
{
    // Both starts read the two numbers as the object's pack range, 1 s to 3 s.
    for (bool blended : {false, true})
    {
        SCOPED_TRACE(blended ? "StartBlended" : "Start");
        // Each pass gets an object of its own, because both land in the same scene and the second
        // start must not find one that is already playing.
        Object* door = AddAnimated(blended ? "DoorB" : "DoorA", 4);
        // These times are milliseconds while the controller answers in seconds: 3000 - 1000 gives
        // the length 2.0.
        door->SetAnimationTimes(1000, 3000);
        AnimationController controller;
        controller.AddMatrixAnimation("Open", door, AnimationController::kObjectAnimationStart,
                                      AnimationController::kObjectAnimationEnd);
        EXPECT_NEAR(controller.GetAnimationLength("Open"), 2.0f, 1e-6f);

        const bool started = blended ? controller.StartBlended(0.5f, "Open", -1, 0, false, false)
                                     : controller.Start(0, "Open", -1, false, false);
        ASSERT_TRUE(started);
        EXPECT_TRUE(door->IsMatrixAnimationPlaying(false));
        // Without a name the controller answers for its current animation, so this also shows that
        // the start made "Open" current.
        EXPECT_NEAR(controller.GetLength(), 2.0f, 1e-6f);
        Advance(0.5f);
        // Playback begins at the start of the pack range, not at 0: 1000 ms plus half a second is
        // 1500 ms. The progress is measured within the range, 0.5 s of 2 s being 0.25. The blended
        // start has to give the same figures.
        EXPECT_NEAR(door->GetMatrixAnimationTime(), 1500.0f, 0.5f);
        EXPECT_NEAR(controller.GetAnimationProgress("Open"), 0.25f, 1e-3f);
    }
}

TEST_F(AnimationControllerTest, BlendedMeshStartFailsButBecomesCurrent)
{
    GeomObject* flag = new GeomObject("Flag");
    m_Scene.AddObject(flag);
    AnimationController controller;
    controller.AddMatrixAnimation("Wave", AddAnimated("Pole", 2), 0, 30);
    controller.AddMeshAnimation("Flutter", flag, 0, 30);
    // Started first so that there is another current animation, and the move to "Flutter" below
    // can be seen.
    ASSERT_TRUE(controller.Start(0, "Wave", 1, false, false));

    LogCapture log;
    // A false return does not mean that nothing changed: the mesh animation is refused for
    // blending, yet the controller has already made it current.
    EXPECT_FALSE(controller.StartBlended(0.3f, "Flutter", 1, 0, false, false));
    EXPECT_EQ(log.Messages(), "Error at function AnimationController::StartBlended impossible to start mesh "
                              "animation with blending.\n");
    ASSERT_NE(controller.GetCurrent(), nullptr);
    EXPECT_EQ(controller.GetCurrent()->name, "Flutter");

    // Empties the capture so that the exact comparison below holds only the messages of the next
    // three calls.
    log.Reset();
    EXPECT_FALSE(controller.Start(0, "Gone", 1, false, false));
    EXPECT_FALSE(controller.StartBlended(0.3f, "Gone", 1, 0, false, false));
    // Default parameters name no animation to play and get a message of their own, different from
    // that for an unknown name.
    AnimationController::StartParameters empty;
    EXPECT_FALSE(controller.Start(empty));
    EXPECT_EQ(log.Messages(),
              "Error at function AnimationController::Start no animation with given name \"Gone\".\n"
              "Error at function AnimationController::StartBlended no animation with given name \"Gone\".\n"
              "Error at function AnimationController::Start wrong animation parameters.\n");
    // Unlike the refused blend, a start that finds no animation leaves the current one alone.
    EXPECT_EQ(controller.GetCurrent()->name, "Flutter");
}

TEST_F(AnimationControllerTest, StopFreezesAndTheAnimationStillCountsAsStarted)
{
    Object* arm = AddAnimated("Arm", 3);
    Object* hand = AddAnimated("Hand", 3);
    // The child lets the test check that time stands still below the animated object too.
    arm->AddChild(hand);
    AnimationController controller;
    controller.AddMatrixAnimation("Raise", arm, 0, 60);

    LogCapture log;
    // Both calls return false, but only the unknown name is logged; a known animation that has not
    // started is an ordinary answer.
    EXPECT_FALSE(controller.IsAnimationStarted("Raise")); // nothing started yet
    EXPECT_FALSE(controller.IsAnimationStarted("Wave"));
    EXPECT_TRUE(log.Contains("ERROR: At function AnimationController::IsAnimationStarted trying to get status of "
                             "unknown animation \"Wave\".\n"));

    ASSERT_TRUE(controller.Start(0, "Raise", -1, true, false));
    EXPECT_TRUE(controller.IsAnyAnimationPlaying());
    Advance(0.25f);
    controller.Stop("Raise");
    // Both times are read after Stop and compared exactly after another half second, so even a
    // slow drift would fail.
    const float frozenArm = arm->GetMatrixAnimationTime();
    const float frozenHand = hand->GetMatrixAnimationTime();
    Advance(0.5f);
    EXPECT_EQ(arm->GetMatrixAnimationTime(), frozenArm);
    EXPECT_EQ(hand->GetMatrixAnimationTime(), frozenHand);
    EXPECT_TRUE(controller.IsAnimationStarted("Raise"));

    // A speed change of the current, playing animation reaches its clock.
    controller.SetAnimationSpeed(2.0f, "Raise");
    Advance(0.25f);
    // The clock picks up at the frozen time without a second Start: 0.25 s at speed 2 adds 500 ms.
    // The half second spent stopped is not caught up.
    EXPECT_NEAR(arm->GetMatrixAnimationTime(), frozenArm + 500.0f, 0.5f);
}

TEST_F(AnimationControllerTest, SkeletalAnimationsShareOneEntryPerMeshObject)
{
    // The object carries the name of the record's only bone, "Spine".
    Object* spine = AddAnimated("Spine", 2);
    GeomObject* person = new GeomObject(SkinnedRecord("Person01"), &m_Scene);
    // Hidden on purpose, so that the visibility checked below can only come from
    // AddSkeletalAnimation.
    person->SetVisible(false, false);
    m_Scene.AddObject(person);
    {
        // The inner scope ends the controller while the person still lives, which lets the test
        // look at what its destructor puts back.
        AnimationController controller;
        controller.AddSkeletalAnimation("Walk", &m_Scene, "Spine", "Person01", 0, 24);
        controller.AddSkeletalAnimation("Stand", &m_Scene, "Spine", "Person01", 30, 40);
        // Two animations on the same mesh object share one modifier; a second one would deform the
        // same vertices again.
        ASSERT_EQ(controller.GetSkeletalEntries().size(), 1u);
        ASSERT_EQ(controller.GetAnimations().size(), 2u);
        for (const auto& animation : controller.GetAnimations())
        {
            // A skeletal animation is stored as a hierarchy animation on the bone object, not on
            // the skinned mesh it was added for.
            EXPECT_EQ(animation->kind, AnimationController::KindHierarchy);
            EXPECT_EQ(animation->object, spine);
        }
        const AnimationController::SkeletalEntry& entry = *controller.GetSkeletalEntries()[0];
        EXPECT_EQ(entry.object, person);
        ASSERT_EQ(person->GetModifierCount(), 1);
        EXPECT_EQ(person->GetModifier(0), entry.modifier.get());
        EXPECT_TRUE(entry.modifier->IsBound()); // the one update in the rest pose
        EXPECT_TRUE(person->IsVisible());
        EXPECT_FALSE(person->GetMesh(0)->IsCulledPerMesh());
        EXPECT_EQ(person->GetLocalMatrix(), Translation(0, 0, 0));

        // The switch on the controller reaches the modifier of the entry that already exists.
        controller.SetSkinningEnabled(false);
        EXPECT_FALSE(entry.modifier->IsEnabled());

        LogCapture log;
        // A missing mesh object and a missing bone object are reported differently, and neither
        // call leaves a half-made animation behind: the count stays at 2.
        controller.AddSkeletalAnimation("Fly", &m_Scene, "Spine", "Nobody", 0, 1);
        controller.AddSkeletalAnimation("Sit", &m_Scene, "Tail", "Person01", 0, 1);
        EXPECT_EQ(log.Messages(), "Error while adding animation no GeomObject with name \"Nobody\"\n"
                                  "Error while adding animation no object with name \"Tail\"\n");
        EXPECT_EQ(controller.GetAnimations().size(), 2u);
    }
    // The controller's end takes its modifier off and culls per mesh again.
    EXPECT_EQ(person->GetModifierCount(), 0);
    EXPECT_TRUE(person->GetMesh(0)->IsCulledPerMesh());
}

TEST_F(AnimationControllerTest, HardwareSkinnedObjectsGetNoModifier)
{
    AddAnimated("Spine", 2);
    GeomObject* person = new GeomObject(SkinnedRecord("Person02"), &m_Scene);
    m_Scene.AddObject(person);
    // Set before the animation is added, because AddSkeletalAnimation looks at it when it decides
    // whether to create a modifier.
    person->SetEnableHardwareSkinning(true);
    AnimationController controller;
    controller.AddSkeletalAnimation("Walk", &m_Scene, "Spine", "Person02", 0, 24);
    EXPECT_TRUE(controller.GetSkeletalEntries().empty());
    EXPECT_EQ(person->GetModifierCount(), 0);
    // Only the modifier is left out; the bone animation itself is still registered.
    EXPECT_EQ(controller.GetAnimations().size(), 1u);
}

TEST_F(AnimationControllerTest, ScriptEntriesReadTheirArgumentsFromTheTopDown)
{
    // A bare state without the standard libraries is enough, since the test only uses the stack
    // and calls the entries directly.
    lua_State* L = luaL_newstate();
    Object* walker = AddAnimated("Walker", 2);
    AnimationController controller;

    // A numeric string is a number and a number a name.
    lua_pushstring(L, "Walk");
    lua_pushstring(L, "355");
    lua_pushnumber(L, 379.9);
    // The entry returns no values to the script and takes its three arguments off the stack
    // itself, which the next line checks.
    EXPECT_EQ(controller.AddAnimation(L, walker), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_pushnumber(L, 5);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 30);
    controller.AddAnimation(L, walker);
    ASSERT_EQ(controller.GetAnimations().size(), 2u);
    const AnimationController::Animation& walk = *controller.GetAnimations()[0];
    EXPECT_EQ(walk.name, "Walk");
    EXPECT_EQ(walk.object, walker);
    EXPECT_EQ(walk.startFrame, 355);
    EXPECT_EQ(walk.endFrame, 379); // truncated
    EXPECT_EQ(controller.GetAnimations()[1]->name, "5");

    lua_pushstring(L, "Walk");
    // The name is popped and one number pushed, so the top is 1 again and holds (379 - 355) / 30 =
    // 0.8.
    EXPECT_EQ(controller.GetAnimationLength(L), 1);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_NEAR(lua_tonumber(L, -1), 0.8, 1e-6);
    lua_settop(L, 0);

    struct BadCall
    {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; controller, state
        // and object are handed in instead.
        int (*call)(AnimationController&, lua_State*, Object*);
        int pushed;   // values pushed before the call (a name, then a number)
        int leftOver; // values the entry leaves when it gives up
        const char* message;
    } badCalls[] = {
        {"Start without its booleans", [](AnimationController& c, lua_State* s, Object*) { return c.Start(s); }, 2,
         2, "Units Error: bad parameters at function AnimationController::Start\n"},
        {"Stop without its boolean", [](AnimationController& c, lua_State* s, Object*) { return c.Stop(s); }, 1, 1,
         "Units Error: bad parameters at function AnimationController::Stop\n"},
        {"AddAnimation without a start frame",
         [](AnimationController& c, lua_State* s, Object* o) { return c.AddAnimation(s, o); }, 2, 1,
         "Units Error: bad parameters at function AnimationController::AddAnimation\n"},
    };
    // Entries pop as they read, from the top down, and stop at the first value of a wrong type.
    // Start finds the number 1 where a boolean belongs and leaves both values, and Stop likewise
    // leaves "Walk". AddAnimation accepts the 1 as its end frame and pops it, then finds that
    // "Walk" is no number and leaves that one value.
    for (const BadCall& c : badCalls)
    {
        SCOPED_TRACE(c.what);
        // Clears what the previous failed call left, which would otherwise spoil the count below.
        lua_settop(L, 0);
        lua_pushstring(L, "Walk");
        if (c.pushed > 1)
            lua_pushnumber(L, 1);
        LogCapture log;
        c.call(controller, L, walker);
        EXPECT_EQ(log.Messages(), c.message);
        EXPECT_EQ(lua_gettop(L), c.leftOver);
    }
    // None of the failed calls started or added anything; no animation has been started so far in
    // this test.
    EXPECT_EQ(controller.GetCurrent(), nullptr);
    EXPECT_EQ(controller.GetAnimations().size(), 2u);

    // A boolean is no name: the length entry still answers, with 0.
    lua_settop(L, 0);
    lua_pushboolean(L, 1);
    LogCapture log;
    EXPECT_EQ(controller.GetAnimationLength(L), 1);
    EXPECT_EQ(log.Messages(), "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
    // The rejected boolean stays at the bottom and the 0 is pushed above it. The entry reports one
    // result, so a script still receives a number.
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, -1), 0);

    lua_settop(L, 0);
    lua_pushstring(L, "Walk");
    lua_pushnumber(L, -1);
    lua_pushboolean(L, 0);
    lua_pushboolean(L, 1);
    controller.Start(L);
    // All four arguments are consumed on success, in contrast to the failed calls above.
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_NE(controller.GetCurrent(), nullptr);
    EXPECT_EQ(controller.GetCurrent()->name, "Walk");
    EXPECT_TRUE(walker->IsMatrixAnimationPlaying(false));

    lua_pushstring(L, "Walk");
    lua_pushboolean(L, 1);
    controller.Stop(L);
    EXPECT_EQ(lua_gettop(L), 0);
    // Stop holds the object by setting its animation speed to 0.
    EXPECT_EQ(walker->GetAnimationSpeed(), 0.0f);
    lua_close(L);
}
