// The scene node: pack records, hierarchy, key-frame animation, events,
// blending, billboards and modifiers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/ObjectUserData.h"
#include "Storage/Scene.pb.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

namespace
{
// The offset lands in _41, _42 and _43, the row-vector layout of D3DX, which is why the tests read
// positions from the fourth row.
D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Passed to UpdateTransform as the parent's world matrix, it makes an object's world matrix equal
// its local one.
D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Tolerance 0 demands equal entries; what labels the matrix in a failure message when a test
// compares several.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance, const char* what = "")
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << what << " entry " << r << c;
}

// Values are written row by row, so a valueCount of 4 stores just the first row. This lets a test
// build a record whose matrix is incomplete.
void AddFrame(ScenePack::ObjectProperties& record, int timeMs, const D3DXMATRIX& m, int valueCount = 16)
{
    ScenePack::MatrixFrame* frame = record.add_matrixframe();
    frame->set_time(timeMs);
    ScenePack::Matrix* matrix = frame->mutable_matrix();
    for (int i = 0; i < valueCount; ++i)
        matrix->add_values(static_cast<const float*>(m)[i]);
}

// Frames at the given times, translated along x by the given amounts.
std::unique_ptr<Object> MakeAnimated(const std::vector<int>& times, const std::vector<float>& xs, int endMs)
{
    // xs needs at least as many entries as times, because the loop runs over times and indexes
    // both. Times are in milliseconds, and endMs is independent of the last frame's time.
    ScenePack::ObjectProperties record;
    record.set_name("animated");
    record.set_animtimeend(endMs);
    for (size_t i = 0; i < times.size(); ++i)
        AddFrame(record, times[i], Translation(xs[i], 0, 0));
    return std::make_unique<Object>(record);
}

// Evaluates the animation at a clock time (the clock is frozen at speed 0).
void EvaluateAt(Object& object, float seconds)
{
    // The time must be set before the update, which reads it. Tests start the animation with speed
    // 0 first, so the clock stays at the value given here and the result does not depend on how
    // long the test takes.
    object.GetAnimationClock().SetTime(seconds);
    object.UpdateTransform(IdentityMatrix());
}

// Writes each call as "name@object" into a journal owned by the test. Several modifiers on several
// objects can share one journal, which turns the order of calls across a hierarchy into a single
// list to compare.
class CountingModifier : public ObjectModifier
{
public:
    CountingModifier(const std::string& name, std::vector<std::string>* journal) : m_Name(name), m_Journal(journal) {}
    void Apply(Object& object) override
    {
        // A null journal suits tests that need just the modifier's address or name.
        if (m_Journal)
            m_Journal->push_back(m_Name + "@" + object.GetName());
    }
    std::string GetName() override { return m_Name; }

private:
    std::string m_Name;
    std::vector<std::string>* m_Journal;
};
} // namespace

// --- Pack records --------------------------------------------------------

TEST(ObjectPack, TickTablesFromFrameTimes)
{
    const struct
    {
        std::vector<int> times;
        int endMs;
        float tickPeriod;
        // Entry i is the index of the key frame in force at tick i. For times 0, 33 and 100 with a
        // period of 33.3 ms, tick 2 falls at 66.7 ms, between frames 1 and 2, so it holds 1.
        std::vector<int> table;
        // The record's milliseconds are stored as seconds, so 33 becomes 0.033.
        std::vector<float> frameTimes;
    } cases[] = {
        {{0, 33}, 33, 33.333332f, {0, 1}, {0.0f, 0.033f}},
        {{0, 40, 80}, 80, 40.0f, {0, 1, 2}, {0.0f, 0.04f, 0.08f}},
        {{0, 33, 100}, 100, 33.333332f, {0, 1, 1, 2}, {0.0f, 0.033f, 0.1f}},
        {{0, 34, 68}, 68, 34.0f, {0, 1, 2}, {0.0f, 0.034f, 0.068f}}, // 30 fps grid, period from the end time
    };
    for (const auto& c : cases)
    {
        auto object = MakeAnimated(c.times, std::vector<float>(c.times.size(), 0.0f), c.endMs);
        EXPECT_FLOAT_EQ(object->GetTickPeriod(), c.tickPeriod) << c.times.back();
        EXPECT_EQ(object->GetTickTable(), c.table) << c.times.back();
        // Stops the test on a size mismatch, since the loop below indexes the object's times by
        // the expected count.
        ASSERT_EQ(object->GetMatrixFrameTimes().size(), c.frameTimes.size());
        for (size_t i = 0; i < c.frameTimes.size(); ++i)
            EXPECT_FLOAT_EQ(object->GetMatrixFrameTimes()[i], c.frameTimes[i]) << c.times.back() << " frame " << i;
    }
}

TEST(ObjectPack, RecordFieldsNamesAndBillboardPrefix)
{
    ScenePack::ObjectProperties record;
    // The "bb3_" prefix alone turns on all three billboard flags checked below; no setter is
    // called.
    record.set_name("bb3_leaf");
    record.set_parentname("tree");
    record.set_animtimestart(5);
    record.set_animtimeend(900);
    AddFrame(record, 0, Translation(1, 2, 3));
    Object object(record);
    EXPECT_EQ(object.GetName(), "bb3_leaf");
    EXPECT_EQ(object.GetParentName(), "tree");
    // The record supplies only the parent's name. The pointer stays null until the object is added
    // to a parent.
    EXPECT_EQ(object.GetParent(), nullptr);
    EXPECT_EQ(object.GetAnimationStartTime(), 5);
    EXPECT_EQ(object.GetAnimationEndTime(), 900);
    EXPECT_FLOAT_EQ(object.GetFramePeriod(), 0.033333335f);
    EXPECT_TRUE(object.IsBillboard());
    EXPECT_TRUE(object.IsBillboardAlongView());
    EXPECT_TRUE(object.IsBillboardAroundZ());
    // The local matrix starts out as the first key frame, before any update or animation.
    ExpectMatrixNear(object.GetLocalMatrix(), Translation(1, 2, 3), 0);
    EXPECT_EQ(object.GetMatrixFrameCount(), 1u);
    EXPECT_FALSE(object.HasMatrixAnimation());
    // One frame never plays.
    object.StartMatrixAnimation(0, 100, 0, 1, -1, false, false);
    EXPECT_FALSE(object.IsMatrixAnimationPlaying(false));

    record.set_name("bb_leaf");
    Object plain(record);
    EXPECT_FALSE(plain.IsBillboard()); // "bb_" and "bb2_" are the scene's to decide
    Object named("dummy");
    EXPECT_FALSE(named.IsBillboardAroundZ());
    EXPECT_FLOAT_EQ(named.GetFramePeriod(), 0.0f);
    EXPECT_EQ(named.GetType(), Object::TypeObject);
}

TEST(ObjectPack, ShortOrMissingMatricesKeepThePreviousFrameValues)
{
    ScenePack::ObjectProperties record;
    record.set_name("partial");
    record.set_animtimeend(80);
    D3DXMATRIX first = Translation(1, 2, 3);
    // A marker value: frame 1 brings its own first row and must replace the 7 with 1, while its
    // other rows must still hold the translation (1, 2, 3) and not 9.
    first._11 = 7;
    AddFrame(record, 0, first);
    AddFrame(record, 40, Translation(9, 9, 9), 4); // only the first row
    ScenePack::MatrixFrame* bare = record.add_matrixframe();
    bare->set_time(80);
    bare->mutable_matrix(); // no values at all
    Object object(record);
    ASSERT_EQ(object.GetMatrixFrameCount(), 3u);
    // Each frame starts from the values of the one before it and overwrites as many as its record
    // provides. Frame 2 provides none, so it equals frame 1, including the 1 that replaced the 7.
    D3DXMATRIX expected = first;
    expected._11 = 1; // the first row of the translation: 1 0 0 0
    ExpectMatrixNear(object.GetMatrixFrames()[1], expected, 0, "frame 1");
    ExpectMatrixNear(object.GetMatrixFrames()[2], expected, 0, "frame 2");
}

TEST(ObjectPack, NoFramesGivesIdentityAndNothingPlays)
{
    ScenePack::ObjectProperties record;
    record.set_name("empty");
    Object object(record);
    ExpectMatrixNear(object.GetLocalMatrix(), IdentityMatrix(), 0);
    EXPECT_EQ(object.GetMatrixFrameCount(), 0u);
    // Callers get a usable record even with no frames: identity at time 0, not a null pointer.
    const MatrixFrameRecord* first = object.GetFirstMatrixFrame();
    EXPECT_EQ(first->time, 0.0f);
    ExpectMatrixNear(first->matrix, IdentityMatrix(), 0);
    object.StartMatrixAnimation(0, 100, 0, 1, -1, false, false);
    EXPECT_FALSE(object.IsMatrixAnimationPlaying(false));
    // Stopping and updating must also cope with an empty frame list and leave the matrices at
    // identity.
    object.StopMatrixAnimation(false, true);
    object.UpdateTransform(IdentityMatrix());
    ExpectMatrixNear(object.GetWorldMatrix(), IdentityMatrix(), 0);
}

TEST(ObjectPack, UserDataParsedAndBadJsonLoggedAndIgnored)
{
    ScenePack::ObjectProperties record;
    record.set_name("withData");
    AddFrame(record, 0, IdentityMatrix());
    record.set_metadata("{\"sound\": \"crow.ogg\", \"volume\": 0.5}");
    Object good(record);
    EXPECT_EQ(good.GetUserData()["sound"], "crow.ogg");
    EXPECT_EQ(good.GetUserData()["volume"], 0.5);

    record.set_name("badData");
    record.set_metadata("{\"sound\": ");
    std::unique_ptr<Object> bad;
    // The capture must exist before the object is built, because the message is logged during
    // construction.
    LogCapture log;
    // Metadata that breaks off in the middle must not throw out of the constructor; the object is
    // still created, with null user data.
    ASSERT_NO_THROW(bad = std::make_unique<Object>(record));
    EXPECT_TRUE(bad->GetUserData().is_null());
    EXPECT_EQ(log.Count("user data of object \"badData\" is not valid JSON"), 1u) << log.Text();

    Object none("none");
    EXPECT_TRUE(none.GetUserData().is_null());
}

TEST(ObjectPack, TimesThatDoNotAscendStillAnimateWithinTheFrames)
{
    // The times hold a duplicate and a step backwards. Dividing by the zero gap between the two
    // 40s could give NaN, which would fail both range checks below. The results need only stay
    // between the smallest and largest x.
    auto object = MakeAnimated({0, 40, 40, 20}, {0, 10, 20, 30}, 80);
    object->StartMatrixAnimation(0, 80, 0, 0, -1, false, false);
    for (float t : {0.01f, 0.03f, 0.05f, 0.079f, 0.2f})
    {
        EvaluateAt(*object, t);
        const float x = object->GetLocalMatrix()._41;
        EXPECT_GE(x, 0.0f) << t;
        EXPECT_LE(x, 30.0f) << t;
    }
}

TEST(ObjectPack, TimesTooFarApartForATickTableAreSearchedInstead)
{
    // One millisecond, then the far end of the 32-bit time range: a tick table
    // of the smallest step would need billions of entries, and the last gap
    // overflows a 32-bit difference.
    struct Case
    {
        std::vector<int> times;
        float lastSeconds;
    } cases[] = {{{0, 1, 2147483647}, 2147483.647f}, {{-2147483647 - 1, -2147483647, 2147483647}, 4294967.295f}};
    // Frame times count from the first frame. In the second case the last one is 2147483647 +
    // 2147483648 = 4294967295 ms, or 4294967.295 s, which does not fit a signed 32-bit integer.
    // The lowest time is written as -2147483647 - 1 because 2147483648 is not an int literal.
    for (const Case& c : cases)
    {
        LogCapture log;
        auto object = MakeAnimated(c.times, {0, 10, 20}, 1000);
        EXPECT_EQ(log.Count("Warning: object \"animated\" has key frame times too far apart for a tick table\n"), 1u)
            << log.Text();
        // A period of 0 goes with the missing table; the frame is then found by searching the
        // times.
        EXPECT_EQ(object->GetTickPeriod(), 0.0f);
        EXPECT_LE(object->GetTickTable().size(), 1u);
        ASSERT_EQ(object->GetMatrixFrameTimes().size(), 3u);
        EXPECT_FLOAT_EQ(object->GetMatrixFrameTimes()[1], 0.001f);
        EXPECT_FLOAT_EQ(object->GetMatrixFrameTimes()[2], c.lastSeconds);
        object->StartMatrixAnimation(0, 1000, 0, 0, -1, false, false);
        // Half a millisecond lies between the first two frames, so x must stay between 0 and 10.
        EvaluateAt(*object, 0.0005f);
        EXPECT_GE(object->GetLocalMatrix()._41, 0.0f);
        EXPECT_LE(object->GetLocalMatrix()._41, 10.0f);
    }
}

// --- Hierarchy -----------------------------------------------------------

TEST(ObjectHierarchy, WorldIsLocalTimesParentWorld)
{
    Object root("root"), a("a"), b("b");
    root.AddChild(&a);
    a.AddChild(&b);
    D3DXMATRIX rotation, scale;
    D3DXMatrixRotationZ(&rotation, 0.5f);
    D3DXMatrixScaling(&scale, 2, 2, 2);
    // Factors act from left to right on row vectors: scale first, then rotation, then translation.
    const D3DXMATRIX aLocal = scale * rotation * Translation(1, 0, 0);
    const D3DXMATRIX bLocal = Translation(0, 3, 0);
    a.SetLocalMatrix(aLocal);
    b.SetLocalMatrix(bLocal);
    root.Update();
    ExpectMatrixNear(a.GetWorldMatrix(), aLocal, 1e-6f, "a");
    D3DXMATRIX expected;
    D3DXMatrixMultiply(&expected, &bLocal, &aLocal);
    ExpectMatrixNear(b.GetWorldMatrix(), expected, 1e-5f, "b");
    // (0, 3, 0) scaled by 2, turned by 0.5 rad, moved by (1, 0, 0).
    EXPECT_NEAR(b.GetWorldPosition()->x, 1 - 6 * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(b.GetWorldPosition()->y, 6 * std::cos(0.5f), 1e-5f);
    // The point (1, 0, 0) is the origin of a, and the local offset of 3 is doubled by a's scale,
    // hence 6.
    EXPECT_NEAR(b.GetDistanceTo(1, 0, 0), 6.0f, 1e-3f);
    EXPECT_EQ(b.GetDistanceTo(b.GetWorldPosition()->x, b.GetWorldPosition()->y, 0), 0.0f);
    // The local distance ignores the parent: from (0, 3, 0) to (0, 0, 4) is the square root of 9 +
    // 16, which is 5.
    EXPECT_NEAR(b.GetLocalDistanceTo(0, 0, 4), 5.0f, 1e-3f);
}

TEST(ObjectHierarchy, StaticObjectKeepsItsWorldWhileChildrenUpdate)
{
    Object root("root"), a("a"), b("b");
    root.AddChild(&a);
    a.AddChild(&b);
    a.SetLocalMatrix(Translation(5, 0, 0));
    b.SetLocalMatrix(Translation(0, 1, 0));
    root.Update();
    a.SetStatic(true);
    // Writing through the returned reference changes the local matrix without releasing the static
    // flag, which SetLocalMatrix would do. The world matrix therefore keeps x = 5, and b is still
    // updated relative to it.
    a.GetLocalMatrix() = Translation(100, 0, 0);
    b.SetLocalMatrix(Translation(0, 2, 0));
    root.Update();
    EXPECT_FLOAT_EQ(a.GetWorldPosition()->x, 5.0f);
    EXPECT_FLOAT_EQ(b.GetWorldPosition()->x, 5.0f);
    EXPECT_FLOAT_EQ(b.GetWorldPosition()->y, 2.0f);
    // SetLocalMatrix on a static object releases it and its subtree.
    b.SetStatic(true);
    a.SetLocalMatrix(Translation(7, 0, 0));
    EXPECT_FALSE(a.IsStatic());
    EXPECT_FALSE(b.IsStatic());
    // SetLocalPosition releases the object only.
    a.SetStatic(true);
    b.SetStatic(true);
    a.SetLocalPosition(1, 2, 3);
    EXPECT_FALSE(a.IsStatic());
    EXPECT_TRUE(b.IsStatic());
}

TEST(ObjectHierarchy, AddChildMovesAndDescendantsVisitLevelByLevel)
{
    Object p1("p1"), p2("p2"), c1("c1"), c2("c2"), g1("g1");
    p1.AddChild(&c1);
    p1.AddChild(&c2);
    c1.AddChild(&g1);
    std::vector<std::string> seen;
    // Both children of p1 come before the grandchild g1, although g1 hangs under the first child.
    p1.ForEachDescendant([&](Object* o) { seen.push_back(o->GetName()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"c1", "c2", "g1"}));

    // Adding c1 to a second parent also takes it out of the first one's list and updates its
    // parent pointer and parent name, so an object is not listed under both.
    p2.AddChild(&c1);
    EXPECT_EQ(p1.GetChildren(), std::vector<Object*>{&c2});
    EXPECT_EQ(c1.GetParent(), &p2);
    EXPECT_EQ(c1.GetParentName(), "p2");
    p1.RemoveChild(&c2);
    EXPECT_FALSE(p1.HasChildren());
    EXPECT_EQ(c2.GetParent(), &p1); // RemoveChild leaves the pointer
    p1.RemoveChild(&c2);            // absent: nothing happens

    LogCapture capture;
    // Each level adds one tab after the prefix. The searches below start from the previous hit, so
    // they also check that a parent is printed before its children.
    p2.PrintHierarchy("> ");
    const std::string log = capture.Text();
    const size_t first = log.find(" - > p2\n");
    ASSERT_NE(first, std::string::npos);
    const size_t second = log.find(" - > \tc1\n", first);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(log.find(" - > \t\tg1\n", second), std::string::npos);
}

TEST(ObjectHierarchy, CopySharesKeyFramesJoinsTheParentAndDropsModifiers)
{
    Object parent("parent");
    auto source = MakeAnimated({0, 40, 80}, {0, 10, 20}, 80);
    parent.AddChild(source.get());
    CountingModifier now("now", nullptr), later("later", nullptr);
    source->AddModifier(&now);
    source->AddModifierDeferred(&later);
    source->GetUserData() = {{"k", 1}};
    // The copy is added to the source's parent, which then has two children. Active modifiers are
    // left behind, but the deferred list is copied and takes effect on the copy's next Update.
    Object copy(*source, "copy");
    EXPECT_EQ(copy.GetName(), "copy");
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_EQ(parent.GetChildren().size(), 2u);
    EXPECT_EQ(copy.GetModifierCount(), 0);
    EXPECT_EQ(copy.GetUserData()["k"], 1);
    copy.Update();
    EXPECT_EQ(copy.GetModifier(0), &later); // the pending list came along

    // Reversing through the copy rearranges frame data that the source uses too, so the source's
    // first frame now has x = 20. The frame times still ascend.
    copy.SetMatrixAnimationReversed(true);
    EXPECT_FLOAT_EQ(source->GetMatrixFrames()[0]._41, 20.0f); // shared
    EXPECT_FLOAT_EQ(source->GetMatrixFrameTimes()[1], 0.04f);
    EXPECT_FLOAT_EQ(source->GetMatrixFrameTimes()[2], 0.08f);
    // From here on the copy has frames of its own: turning the reversal off restores its first
    // frame to x = 0, while the source stays reversed.
    copy.MakeAnimationDataUnique();
    copy.SetMatrixAnimationReversed(false);
    EXPECT_FLOAT_EQ(copy.GetMatrixFrames()[0]._41, 0.0f);
    EXPECT_FLOAT_EQ(source->GetMatrixFrames()[0]._41, 20.0f);
}

TEST(ObjectHierarchy, ModifiersRunInOrderBeforeChildrenAndDeferredOnesJoinLater)
{
    std::vector<std::string> journal;
    Object root("root"), a("a"), b("b");
    root.AddChild(&a);
    a.AddChild(&b);
    CountingModifier m1("noise", &journal), m2("skin", &journal), m3("noise", &journal);
    a.AddModifier(&m1);
    a.AddModifier(&m2);
    b.AddModifier(&m3);
    CountingModifier deferred("deferred", &journal);
    a.AddModifierDeferred(&deferred);
    // The deferred modifier does not run in this update; it joins the end of a's list and runs
    // from the next one on. An object's modifiers all run before those of its children, so
    // "noise@b" stays last.
    root.Update();
    EXPECT_EQ(journal, (std::vector<std::string>{"noise@a", "skin@a", "noise@b"}));
    journal.clear();
    root.Update();
    EXPECT_EQ(journal, (std::vector<std::string>{"noise@a", "skin@a", "deferred@a", "noise@b"}));

    // The list of a is now m1, m2, deferred, m3. The second argument of FindModifier counts
    // matches of the name, so "noise" 1 gives m3 although it sits at index 3.
    a.AddModifier(&m3);
    EXPECT_EQ(a.FindModifier("noise", 0), &m1);
    EXPECT_EQ(a.FindModifier("noise", 1), &m3);
    EXPECT_EQ(a.FindModifier("noise", 2), nullptr);
    EXPECT_EQ(a.GetModifier(-1), nullptr);
    EXPECT_EQ(a.GetModifier(4), nullptr);
    a.RemoveModifier(&m2);
    EXPECT_EQ(a.GetModifierCount(), 3);
    EXPECT_EQ(a.GetModifier(1), &deferred);
}

// --- Key-frame animation -------------------------------------------------

TEST(ObjectAnimation, InterpolatesBetweenKeyFramesAndHoldsTheLastAtTheEnd)
{
    auto object = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    // The arguments used here are a pass from 0 to 80 ms, a time offset of 0, speed 0 so that only
    // EvaluateAt moves the clock, and cycles -1 to repeat without end.
    object->StartMatrixAnimation(0, 80, 0, 0, -1, false, false);
    ASSERT_TRUE(object->IsMatrixAnimationPlaying(false));
    const struct
    {
        // At 0.07 s, three quarters of the way from 40 to 80 ms, x is 10 + 0.75 x 20 = 25. At
        // 0.085 s the pass has wrapped to 0.005 s, an eighth of the first gap, which gives 1.25.
        float t, x;
    } cases[] = {{0.02f, 5}, {0.04f, 10}, {0.06f, 20}, {0.07f, 25}, {0.085f, 1.25f}};
    for (const auto& c : cases)
    {
        EvaluateAt(*object, c.t);
        EXPECT_NEAR(object->GetLocalMatrix()._41, c.x, 1e-4f) << "t=" << c.t;
        EXPECT_NEAR(object->GetWorldMatrix()._41, c.x, 1e-4f) << "t=" << c.t;
    }
    // An animation time at or beyond the end time shows the last frame.
    object->StartMatrixAnimation(40, 100, 0, 0, -1, false, false);
    // The animation time is the start plus the clock, 40 + 45 = 85 ms. That is inside the 60 ms
    // pass, so it does not wrap, but it is past the end time of 80.
    EvaluateAt(*object, 0.045f);
    EXPECT_FLOAT_EQ(object->GetLocalMatrix()._41, 30.0f);
}

TEST(ObjectAnimation, CyclesStopOnTheLastOrTheStartInstant)
{
    const struct
    {
        // Zero cycles end at the first evaluation, even at 10 ms. With two cycles, 0.1 s is 20 ms
        // into the second pass, so x = 5. With -1, 10.02 s is 125.25 passes of 0.08 s, again 20 ms
        // into one.
        int cycles;
        bool resetOnEnd;
        float t;
        bool playing;
        float x;
    } cases[] = {
        {1, false, 0.1f, false, 30}, {1, true, 0.1f, false, 0}, {0, false, 0.01f, false, 30},
        {0, true, 0.01f, false, 0},  {2, false, 0.1f, true, 5}, {-1, false, 10.02f, true, 5},
    };
    for (const auto& c : cases)
    {
        auto object = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
        object->StartMatrixAnimation(0, 80, 0, 0, c.cycles, false, c.resetOnEnd);
        EvaluateAt(*object, c.t);
        EXPECT_EQ(object->IsMatrixAnimationPlaying(false), c.playing) << c.cycles << " " << c.resetOnEnd;
        // The wider tolerance covers clock rounding: x changes by 250 per second in the first gap,
        // so a small error in a reading near 10 s is magnified.
        EXPECT_NEAR(object->GetLocalMatrix()._41, c.x, 2e-3f) << c.cycles << " " << c.resetOnEnd;
    }
}

TEST(ObjectAnimation, StartStopSpeedAndRecursion)
{
    Object root("root");
    auto a = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    auto b = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    auto c = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    root.AddChild(a.get());
    a->AddChild(b.get());
    a->AddChild(c.get());
    // c opts out of starting together with its parent. The recursive start below reaches b and
    // leaves c idle.
    c->SetStartAnimationFromParent(false, false);
    a->SetStatic(true);
    b->SetStatic(true);
    // The third argument starts the animation 20 ms into the pass, so progress is 20 / 80 = 0.25.
    // Starting also releases the static flag on a and b, which would otherwise hold their world
    // matrices fixed.
    a->StartMatrixAnimation(0, 80, 20, 0, -1, true, false);
    EXPECT_TRUE(b->IsMatrixAnimationPlaying(false));
    EXPECT_FALSE(c->IsMatrixAnimationPlaying(false));
    EXPECT_FALSE(a->IsStatic());
    EXPECT_FALSE(b->IsStatic());
    EXPECT_NEAR(a->GetMatrixAnimationTime(), 20.0f, 1e-3f);
    EXPECT_NEAR(a->GetMatrixAnimationProgress(), 0.25f, 1e-5f);

    // The speed goes down to all children, including c, which was not started.
    a->SetAnimationSpeed(2.0f);
    EXPECT_FLOAT_EQ(b->GetAnimationSpeed(), 2.0f);
    EXPECT_FLOAT_EQ(c->GetAnimationSpeed(), 2.0f);

    // c is started by itself so that the recursive stop below has something to stop in it.
    c->StartMatrixAnimation(0, 80, 0, 0, -1, false, false);
    EvaluateAt(*a, 0.06f);
    a->StopMatrixAnimation(true, true); // recursion ignores the start-with-parent flag
    EXPECT_FALSE(a->IsMatrixAnimationPlaying(true));
    EXPECT_FLOAT_EQ(a->GetLocalMatrix()._41, 0.0f);
    EXPECT_EQ(a->GetMatrixAnimationTime(), 0.0f);

    // Backwards from 80 to 40: the pass is last frame time - 0.04 s long.
    a->StartMatrixAnimation(80, 40, 0, 0, -1, false, false);
    EXPECT_NEAR(a->GetMatrixAnimationProgress(), 0.0f, 1e-6f);
    EvaluateAt(*a, 0.02f);
    // The time still counts upwards from the start, 80 + 20 = 100 ms, although the given end lies
    // before it.
    EXPECT_NEAR(a->GetMatrixAnimationTime(), 100.0f, 1e-3f);
    EXPECT_FLOAT_EQ(a->GetLocalMatrix()._41, 30.0f); // 0.1 s is past the end time
}

TEST(ObjectAnimation, EventsFireInsideThePassIncludingAcrossTheWrap)
{
    auto object = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    std::vector<int> fired;
    auto record = [&fired](int value, Object&, float) { fired.push_back(value); };
    for (int i = 0; i < 8; ++i) // 0, 0.01 ... 0.07 s
        object->AddMatrixAnimationEvent(i * 0.01f, record, i);
    object->AddMatrixAnimationEvent(0.078f, record, 8);
    // This event lies beyond the 80 ms pass. If it fired, the -1 would appear in the list and fail
    // the comparison.
    object->AddMatrixAnimationEvent(
        0.5f, [&fired](int, Object&, float) { fired.push_back(-1); }, 99);
    object->StartMatrixAnimation(0, 80, 0, 0, -1, false, false);
    // The steps depend on each other: an event fires when its time lies after the previous
    // evaluation and up to the current one. The event at time 0 is therefore missing from the
    // first step and appears only after the wrap.
    const struct
    {
        float t;
        std::vector<int> expected;
    } steps[] = {
        {0.025f, {1, 2}},
        {0.055f, {3, 4, 5}},
        {0.075f, {6, 7}},
        {0.095f, {0, 1, 8}}, // wrapped to 0.015: up to 0.015 and after 0.075, in list order
    };
    for (const auto& s : steps)
    {
        fired.clear();
        EvaluateAt(*object, s.t);
        EXPECT_EQ(fired, s.expected) << "t=" << s.t;
    }
    // An event exactly on the evaluated time fires even without movement past it.
    auto exact = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    int count = 0;
    // The callback compares for exact equality, so the seconds are computed as 40 x 0.001f and not
    // written as 0.04f, which could round differently.
    const float start = 40 * 0.001f;
    exact->AddMatrixAnimationEvent(
        start, [&count, start](int, Object&, float a) { count += (a == start); }, 0);
    // No passes and reset on end: the evaluation stays on the start instant.
    exact->StartMatrixAnimation(40, 80, 0, 0, 0, false, true);
    EvaluateAt(*exact, 0.01f);
    EXPECT_EQ(count, 1);
}

TEST(ObjectAnimation, BlendedStartMovesFromTheCapturedMatrixThenPlays)
{
    auto object = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    object->SetLocalMatrix(Translation(100, 50, 0));
    // The first argument, 20 ms, picks the key frame to blend toward, while 0 to 80 is the pass
    // that plays afterwards. Halfway through the 0.5 s, x is half of 100 plus half of 10, so 55,
    // and y is half of 50.
    object->StartMatrixAnimationBlended(20, 0, 80, 0, 0.5f, -1, false, false);
    EvaluateAt(*object, 0.25f); // halfway through the blend, toward key frame 1
    EXPECT_NEAR(object->GetLocalMatrix()._41, 55.0f, 1e-4f);
    EXPECT_NEAR(object->GetLocalMatrix()._42, 25.0f, 1e-4f);
    EvaluateAt(*object, 0.53f); // blend over: the clock goes back by 0.5 s
    EXPECT_NEAR(object->GetAnimationClock().GetTime(), 0.03f, 1e-5f);
    // Play begins at the start of the pass and not at 20 ms: 0.03 s is three quarters of the way
    // to x = 10, so 7.5. The y value has lost all trace of the captured matrix.
    EXPECT_NEAR(object->GetLocalMatrix()._41, 7.5f, 1e-3f);
    EXPECT_NEAR(object->GetLocalMatrix()._42, 0.0f, 1e-4f);

    // A blend time below 5 ms is a plain start.
    auto plain = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    plain->SetLocalMatrix(Translation(100, 50, 0));
    plain->StartMatrixAnimationBlended(0, 0, 80, 0, 0.004f, -1, false, false);
    EvaluateAt(*plain, 0.02f);
    EXPECT_NEAR(plain->GetLocalMatrix()._41, 5.0f, 1e-4f);
}

TEST(ObjectAnimation, EmptiedFramesAndTicksPastTheTableStaySafe)
{
    // Frames cleared while playing: the evaluation leaves the matrix alone.
    auto object = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    object->StartMatrixAnimation(0, 80, 0, 0, -1, false, false);
    EvaluateAt(*object, 0.02f);
    object->ClearMatrixFrames();
    EvaluateAt(*object, 0.03f);
    EXPECT_NEAR(object->GetLocalMatrix()._41, 5.0f, 1e-4f);

    // The 30 fps grid with an end time beyond the last frame: ticks past the table.
    auto longEnd = MakeAnimated({0, 33}, {0, 10}, 1000);
    longEnd->StartMatrixAnimation(0, 1000, 0, 0, -1, false, false);
    // 0.5 s is tick 15 on a grid of 33.3 ms, while the last key frame is at 33 ms, so the last
    // frame is shown.
    EvaluateAt(*longEnd, 0.5f);
    EXPECT_FLOAT_EQ(longEnd->GetLocalMatrix()._41, 10.0f);

    // A tick period of 0 (no end time): every instant is at or past the end.
    auto noEnd = MakeAnimated({0, 40, 80}, {0, 10, 30}, 0);
    EXPECT_EQ(noEnd->GetTickPeriod(), 0.0f);
    noEnd->StartMatrixAnimation(0, 80, 0, 0, -1, false, false);
    EvaluateAt(*noEnd, 0.02f);
    EXPECT_FLOAT_EQ(noEnd->GetLocalMatrix()._41, 30.0f);

    // Frames added by hand have no tick table: the times are searched.
    Object manual("manual");
    manual.AddMatrixFrame(0, Translation(0, 0, 0));
    manual.AddMatrixFrame(100, Translation(10, 0, 0));
    // The end time has to be set by hand here. With an end time of 0, as for noEnd above, the last
    // frame would be shown at once instead of a quarter of the way, 2.5.
    manual.SetAnimationTimes(0, 100);
    manual.StartMatrixAnimation(0, 100, 0, 0, -1, false, false);
    EvaluateAt(manual, 0.025f);
    EXPECT_NEAR(manual.GetLocalMatrix()._41, 2.5f, 1e-4f);
}

// --- Billboards ----------------------------------------------------------

class ObjectBillboard : public testing::Test
{
protected:
    void SetUp() override { SetBillboardCamera(&m_Camera); }
    // The billboard camera is a shared pointer to a fixture member, so it is cleared before
    // m_Camera is destroyed and cannot dangle into the next test.
    void TearDown() override { SetBillboardCamera(nullptr); }

    void PlaceCamera(const D3DXMATRIX& world)
    {
        // The order matters: the local matrix feeds the world matrix, and the view is updated from
        // the new placement last.
        m_Camera.SetLocalMatrix(world);
        m_Camera.UpdateTransform(IdentityMatrix());
        m_Camera.UpdateView();
    }

    Camera m_Camera{"camera"};
};

TEST_F(ObjectBillboard, AroundZTurnsLocalYTowardTheCamera)
{
    // Seen from the object, the camera lies along +y once the height difference is ignored, so the
    // expected rotation is identity.
    PlaceCamera(Translation(10, 10, 5));
    Object object("bb_tree");
    object.SetBillboard(true);
    object.SetBillboardAroundZ(true);
    object.SetLocalMatrix(Translation(10, 0, 0));
    object.UpdateTransform(IdentityMatrix());
    const D3DXMATRIX& w = object.GetWorldMatrix();
    ExpectMatrixNear(w, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1), 1e-6f, "camera along +y");

    // Now the camera lies along +x: the local y row becomes (1, 0, 0), the x row follows as (0,
    // -1, 0), and z stays upright although the camera is lower.
    PlaceCamera(Translation(20, 0, -3));
    object.UpdateTransform(IdentityMatrix());
    ExpectMatrixNear(object.GetWorldMatrix(), D3DXMATRIX(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1), 1e-6f,
                     "camera along +x");
}

TEST_F(ObjectBillboard, TowardCameraKeepsPositionAndScaleAndLooksWithYAtTheCamera)
{
    // The target is set before PlaceCamera, whose last step updates the view.
    m_Camera.SetTargetPoint(0, 5, 2);
    PlaceCamera(Translation(10, 5, 2));
    Object object("bb2_sprite");
    object.SetBillboard(true);
    D3DXMATRIX scale, rotation;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixRotationX(&rotation, 1.0f);
    // The 1 rad tilt must vanish, because the billboard replaces the rotation, while the scale of
    // 2 and the position (0, 5, 2) must survive.
    object.SetLocalMatrix(scale * rotation * Translation(0, 5, 2));
    object.UpdateTransform(IdentityMatrix());
    // L = (1, 0, 0), U = the camera's up (0, 0, 1): X = (0, -1, 0), Z = (0, 0, 1).
    ExpectMatrixNear(object.GetWorldMatrix(), D3DXMATRIX(0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 5, 2, 1), 1e-5f);
}

TEST_F(ObjectBillboard, AlongViewFollowsTheCameraRoll)
{
    const float roll = 0.5f;
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, roll);
    PlaceCamera(rotation * Translation(0, 0, 10));
    ScenePack::ObjectProperties record;
    // Built from a record because the name prefix then sets the billboard flags, with no setter
    // calls.
    record.set_name("bb3_glow");
    AddFrame(record, 0, IdentityMatrix());
    Object object(record);
    object.UpdateTransform(IdentityMatrix());
    // The camera's y axis is (-sin r, cos r, 0); X is it turned by +90 degrees, Y by 180.
    const float s = std::sin(roll), c = std::cos(roll);
    ExpectMatrixNear(object.GetWorldMatrix(), D3DXMATRIX(-c, -s, 0, 0, s, -c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 1e-5f);
}

TEST_F(ObjectBillboard, NoCameraOrDegenerateGeometryLeavesTheWorldMatrix)
{
    Object object("bb_x");
    object.SetBillboard(true);
    object.SetBillboardAroundZ(true);
    object.SetLocalMatrix(Translation(0, 0, 0));
    // The direction projected on the x-y plane has length 0 and cannot be normalized, so the turn
    // is skipped.
    PlaceCamera(Translation(0, 0, 5)); // straight above: no direction in the x-y plane
    object.UpdateTransform(IdentityMatrix());
    ExpectMatrixNear(object.GetWorldMatrix(), IdentityMatrix(), 0);
    SetBillboardCamera(nullptr);
    // The camera moves to a spot that would give a valid direction, so the unchanged matrix can be
    // put down to the cleared camera pointer alone.
    PlaceCamera(Translation(3, 0, 0));
    object.UpdateTransform(IdentityMatrix());
    ExpectMatrixNear(object.GetWorldMatrix(), IdentityMatrix(), 0);
}

// --- Matrix helpers ------------------------------------------------------

TEST(ObjectMatrices, BlendAndDecompose)
{
    D3DXMATRIX a = Translation(10, 0, 0), b = Translation(0, 20, 0), out;
    // The factor is the share of the first matrix: 0.25 x 10 = 2.5 and 0.75 x 20 = 15.
    Object::BlendMatrices(a, b, 0.25f, out);
    EXPECT_FLOAT_EQ(out._41, 2.5f);
    EXPECT_FLOAT_EQ(out._42, 15.0f);

    D3DXMATRIX scale, rotation;
    D3DXMatrixScaling(&scale, 2, 3, 4);
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, 0.2f, 0.1f);
    const D3DXMATRIX m = scale * rotation * Translation(1, 2, 3);
    D3DXMATRIX t, s, r;
    Object::DecomposeMatrix(m, t, s, r);
    EXPECT_FLOAT_EQ(t._41, 1);
    EXPECT_FLOAT_EQ(t._43, 3);
    EXPECT_FLOAT_EQ(t._11, 1);
    // The factors multiply back as rotation times scale, the reverse of how m was built. The check
    // is on the product; s is not compared with the scale that went in.
    const D3DXMATRIX back = r * s;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(back(row, col), m(row, col), 1e-5f);
    EXPECT_EQ(r._44, 1.0f);
    EXPECT_EQ(r._41, 0.0f);
}

// --- Debug display -------------------------------------------------------

class ObjectDebugDisplay : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, since m_Device is handed on in the next line.
        // BeginFrame then starts with an empty overlay, which the exact vertex count in the test
        // relies on.
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        CDebugInfo::Instance()->BeginFrame();
    }
};

TEST_F(ObjectDebugDisplay, AxesAndKeyFramePathGoToTheOverlayDuringUpdate)
{
    Object root("root");
    Object parent("parent");
    root.AddChild(&parent);
    parent.SetLocalMatrix(Translation(0, 0, 100));
    auto object = MakeAnimated({0, 40, 80}, {0, 10, 30}, 80);
    parent.AddChild(object.get());
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 3, 3, 3);
    object->SetLocalMatrix(scale * Translation(5, 0, 0));
    // A first update with the display off settles the world matrices, with the parent at z = 100.
    // The later update of the object alone builds on that and adds its lines.
    root.Update();
    object->SetShowDebugInfo(true);
    EXPECT_TRUE(object->GetShowDebugInfo());
    object->Update();

    const SimpleMesh& lines = CDebugInfo::Instance()->GetLines();
    // Three axes and two path segments.
    ASSERT_EQ(lines.m_Vertices.size(), 10u);
    // The axes start at the object's world position and are 10 long despite its scale of 3. The
    // path uses the key frames' x values 0, 10 and 30 under the parent's world matrix, so the
    // object's own offset of 5 does not appear in it.
    const struct
    {
        D3DXVECTOR3 from, to;
        D3DCOLOR color;
    } expected[] = {
        {D3DXVECTOR3(5, 0, 100), D3DXVECTOR3(15, 0, 100), 0xFFFF0000}, // unit axes, 10 long
        {D3DXVECTOR3(5, 0, 100), D3DXVECTOR3(5, 10, 100), 0xFF00FF00},
        {D3DXVECTOR3(5, 0, 100), D3DXVECTOR3(5, 0, 110), 0xFF0000FF},
        {D3DXVECTOR3(0, 0, 100), D3DXVECTOR3(10, 0, 100), 0x80FFFFFF}, // key frames x parent world
        {D3DXVECTOR3(10, 0, 100), D3DXVECTOR3(30, 0, 100), 0x80FFFFFF},
    };
    for (size_t i = 0; i < 5; ++i)
    {
        const SimpleMesh::TVertex& a = lines.m_Vertices[2 * i];
        const SimpleMesh::TVertex& b = lines.m_Vertices[2 * i + 1];
        EXPECT_NEAR(a.x, expected[i].from.x, 1e-4f) << i;
        EXPECT_NEAR(a.y, expected[i].from.y, 1e-4f) << i;
        EXPECT_NEAR(a.z, expected[i].from.z, 1e-4f) << i;
        EXPECT_NEAR(b.x, expected[i].to.x, 1e-4f) << i;
        EXPECT_NEAR(b.y, expected[i].to.y, 1e-4f) << i;
        EXPECT_NEAR(b.z, expected[i].to.z, 1e-4f) << i;
        // Alpha and the color channels are compared separately, so a failure shows which of them
        // is wrong.
        EXPECT_EQ(a.color >> 24, expected[i].color >> 24) << i;
        EXPECT_EQ(a.color & 0xFFFFFF, expected[i].color & 0xFFFFFF) << i;
    }
    object->SetShowDebugInfo(false);
    // The overlay is a singleton, so the lines are dropped here to keep them out of whatever uses
    // it next.
    CDebugInfo::Instance()->BeginFrame();
}
