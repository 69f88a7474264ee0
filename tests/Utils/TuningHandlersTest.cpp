// Tuning change handlers: registration, firing, edits and regex renames.
#include "Engine/Utils/TuningHandlers.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/NamePattern.h"
#include "Engine/Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records the calls in order, so a test can check how often the listener ran and with what. The
// name and value are copied, since the references need not outlive the call.
class TestListener : public CTuningChangeHandler
{
public:
    void OnChange(const std::string& name, const float& value) override { m_Calls.emplace_back(name, value); }
    std::vector<std::pair<std::string, float>> m_Calls;
};

// Gives every test a new tree, the handler set that belongs to it and a listener already attached.
class TuningHandlersTest : public testing::Test
{
protected:
    // m_Handlers is a reference into m_Tuning, so m_Tuning has to be declared first: members are
    // initialised in the order of their declaration.
    TuningHandlersTest() : m_Handlers(m_Tuning.GetHandlers()) { m_Handlers.SetChangeListener(&m_Listener); }

    // Writes straight into the tree and creates the parameter if needed. Since it is a plain store
    // through a pointer, no handler or listener hears of it; tests that want calls use
    // FireHandlers or OnValueEdited.
    void Set(const std::string& name, float value) { *m_Tuning.GetValuePtr(name) = value; }

    TuningControl m_Tuning;
    CTuningHandlers& m_Handlers;
    TestListener m_Listener;
};

// Names of the leaves under a branch, in the order they were created.
std::vector<std::string> LeafNames(TuningControl& tuning, const std::string& branch)
{
    std::vector<std::string> names;
    // A branch that does not exist gives an empty list, just like one without leaves.
    if (TuningControl::CBranch* found = tuning.GetRoot().FindBranch(branch))
        for (const auto& leaf : found->Leaves())
            names.push_back(leaf.first);
    return names;
}
} // namespace

TEST_F(TuningHandlersTest, RegistrationCreatesMissingParametersAndCallsAtOnce)
{
    std::vector<float> seen;
    m_Handlers.AddChangeHandler("Test.Missing", [&](float v) { seen.push_back(v); });
    // The handler runs during registration, with the 0 that the new parameter starts at. Tests
    // that count later calls therefore clear their records first.
    EXPECT_EQ(seen, std::vector<float>{0.0f});
    ASSERT_TRUE(m_Tuning.Exists("Test.Missing"));
    EXPECT_TRUE(m_Tuning.GetLeaf("Test.Missing")->GetValue(0).m_Accessed);

    // Missing names are created from the last to the first; values arrive in name order.
    Set("Colour.G", 0.5f);
    std::vector<float> rgb;
    m_Handlers.AddChangeHandler("Colour.R", "Colour.G", "Colour.B", [&](float r, float g, float b) {
        rgb = {r, g, b};
    });
    EXPECT_EQ(rgb, (std::vector<float>{0.0f, 0.5f, 0.0f}));
    // G was there already. Of the missing names B is created before R, so the tree order differs
    // from the order of the arguments.
    EXPECT_EQ(LeafNames(m_Tuning, "Colour"), (std::vector<std::string>{"G", "B", "R"}));
}

// The handler is filed under each of its names. Firing everything thus calls it three times, with
// the same full set of values, while firing one name calls it once.
TEST_F(TuningHandlersTest, HandlerOfSeveralNamesIsStoredOncePerName)
{
    Set("V.X", 1.0f);
    Set("V.Y", 2.0f);
    Set("V.Z", 3.0f);
    std::vector<std::vector<float>> calls;
    m_Handlers.AddChangeHandler("V.X", "V.Y", "V.Z", [&](float x, float y, float z) {
        calls.push_back({x, y, z});
    });
    calls.clear();

    m_Handlers.FireAllHandlers();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls)
        EXPECT_EQ(call, (std::vector<float>{1.0f, 2.0f, 3.0f}));

    calls.clear();
    m_Handlers.FireHandlers("V.Y");
    EXPECT_EQ(calls.size(), 1u);
}

// Covers handlers of two, four and five names; other tests here use one and three. All of them
// share N.A, so a single fire reaches each one.
TEST_F(TuningHandlersTest, EveryTableSizeDeliversItsValuesInNameOrder)
{
    const char* names[] = {"N.A", "N.B", "N.C", "N.D", "N.E"};
    for (int i = 0; i < 5; ++i)
        Set(names[i], static_cast<float>(i + 1));
    std::vector<std::vector<float>> calls;
    m_Handlers.AddChangeHandler("N.A", "N.B", [&](float a, float b) { calls.push_back({a, b}); });
    m_Handlers.AddChangeHandler("N.A", "N.B", "N.C", "N.D",
                                [&](float a, float b, float c, float d) { calls.push_back({a, b, c, d}); });
    m_Handlers.AddChangeHandler("N.A", "N.B", "N.C", "N.D", "N.E", [&](float a, float b, float c, float d, float e) {
        calls.push_back({a, b, c, d, e});
    });
    calls.clear();
    m_Handlers.FireHandlers("N.A");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<float>{1, 2}));
    EXPECT_EQ(calls[1], (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(calls[2], (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST_F(TuningHandlersTest, HandlersOfOneNameRunInRegistrationOrder)
{
    std::string order;
    m_Handlers.AddChangeHandler("Order.P", [&](float) { order += "1"; });
    m_Handlers.AddChangeHandler("Order.P", [&](float) { order += "2"; });
    // Registration has already run both handlers once; without this the text would end as "1212".
    order.clear();
    m_Handlers.FireHandlers("Order.P");
    EXPECT_EQ(order, "12");
}

// An edit reports the new value to the listener and to handlers of that one name. Handlers of
// several names get what the tree holds, and OnValueEdited does not store the value there, so
// Light.R still counts as 2 for them.
TEST_F(TuningHandlersTest, EditPassesTheEditedValueToOneNameHandlersAndTreeValuesToOthers)
{
    Set("Light.R", 2.0f);
    Set("Light.G", 3.0f);
    Set("Light.B", 4.0f);
    std::vector<float> single;
    std::vector<float> triple;
    m_Handlers.AddChangeHandler("Light.R", [&](float v) { single.push_back(v); });
    m_Handlers.AddChangeHandler("Light.R", "Light.G", "Light.B", [&](float r, float g, float b) {
        triple = {r, g, b};
    });
    single.clear();
    triple.clear();

    m_Handlers.OnValueEdited("Light.R", 5.0f);
    ASSERT_EQ(m_Listener.m_Calls.size(), 1u);
    EXPECT_EQ(m_Listener.m_Calls[0].first, "Light.R");
    EXPECT_EQ(m_Listener.m_Calls[0].second, 5.0f);
    EXPECT_EQ(single, std::vector<float>{5.0f}) << "the value given, not the tree's";
    EXPECT_EQ(triple, (std::vector<float>{2.0f, 3.0f, 4.0f}));

    // Without a listener the handlers still run.
    m_Handlers.SetChangeListener(nullptr);
    m_Handlers.OnValueEdited("Light.R", 6.0f);
    EXPECT_EQ(single.back(), 6.0f);
}

TEST_F(TuningHandlersTest, RenameMovesOneNameHandlersAndRemovesTheOldParameter)
{
    Set("BumpMaterials.stone.Gloss", 0.75f); // as if the tuning file held it
    std::vector<float> stone, brick, triple;
    m_Handlers.AddChangeHandler("Scene.Materials.Bump_stone_01.Gloss", [&](float v) { stone.push_back(v); });
    m_Handlers.AddChangeHandler("Scene.Materials.bump_stone_02.Gloss", [&](float v) { stone.push_back(v); });
    m_Handlers.AddChangeHandler("Scene.Materials.Bump_brick_01.Gloss", [&](float v) { brick.push_back(v); });
    // Shares its first name with the brick handler, to show that the rename moves one of them and
    // leaves the other.
    m_Handlers.AddChangeHandler("Scene.Materials.Bump_brick_01.Gloss", "A.B", "A.C",
                                [&](float a, float, float) { triple.push_back(a); });
    stone.clear();
    brick.clear();
    triple.clear();

    // For "Scene.Materials.Bump_stone_01.Gloss" the first group takes "stone", being lazy and
    // stopping at the next underscore, and the second takes "Gloss" after the last dot. The new
    // name is "BumpMaterials.stone.Gloss", and with "_02" and a small b the other handler arrives
    // at the same one.
    ASSERT_TRUE(m_Handlers.RenameParameters(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2"));

    // Both stone handlers now share one parameter and ran once each with its value.
    EXPECT_EQ(stone, (std::vector<float>{0.75f, 0.75f}));
    EXPECT_EQ(brick, std::vector<float>{0.0f}) << "a new parameter starts at 0";
    EXPECT_TRUE(m_Tuning.Exists("BumpMaterials.brick.Gloss"));
    EXPECT_TRUE(m_Tuning.GetLeaf("Scene.Materials.Bump_stone_01.Gloss")->IsRemoved());
    // Only the old names are marked as removed; the parameter that existed under the new name
    // keeps its value of 0.75.
    EXPECT_FALSE(m_Tuning.GetLeaf("BumpMaterials.stone.Gloss")->IsRemoved());

    stone.clear();
    brick.clear();
    m_Handlers.FireHandlers("Scene.Materials.Bump_stone_01.Gloss");
    m_Handlers.FireHandlers("Scene.Materials.Bump_brick_01.Gloss");
    EXPECT_TRUE(stone.empty()) << "nothing is left under the old name";
    EXPECT_TRUE(brick.empty());
    // The list was cleared before the rename, so this single call comes from firing the old brick
    // name, and the rename itself did not call the handler.
    EXPECT_EQ(triple.size(), 1u) << "handlers of several names keep their names";

    m_Handlers.FireHandlers("BumpMaterials.stone.Gloss");
    EXPECT_EQ(stone.size(), 2u);
}

// A rule is kept after it has been applied. Registering does not consult the rules, so a later
// handler stays under its old name until the next RenameParameters call runs all of them again.
TEST_F(TuningHandlersTest, RulesStayAndApplyToHandlersRegisteredLater)
{
    std::vector<float> seen;
    // Succeeds although no handler exists yet: the result speaks for the pattern, not for a match.
    ASSERT_TRUE(m_Handlers.RenameParameters("Old\\.(.*)", "New.\\1"));
    m_Handlers.AddChangeHandler("Old.Speed", [&](float v) { seen.push_back(v); });
    EXPECT_EQ(seen.size(), 1u) << "a rule that matched nothing changed nothing";

    Set("New.Speed", 3.0f);
    seen.clear();
    // The new rule matches nothing, but the call also runs the first one, which moves the handler
    // to New.Speed and calls it with the 3 set there.
    ASSERT_TRUE(m_Handlers.RenameParameters("Unrelated", "X"));
    EXPECT_EQ(seen, std::vector<float>{3.0f}) << "the earlier rule is applied again";
    seen.clear();
    m_Handlers.FireHandlers("New.Speed");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(TuningHandlersTest, ReplacementTextIsReadSedStyle)
{
    struct Case
    {
        const char* pattern;
        const char* replacement;
        const char* name;
        const char* expected; // the name the handler ends up under
    };
    // In the first case "&" gives the whole name "ab", then follow a dash, group 2 and group 1,
    // hence "ab-ba". The C++ literals double each backslash, so the third replacement really reads
    // \&\\\q.
    const Case cases[] = {
        {"(a)(b)", "&-\\2\\1", "ab", "ab-ba"},
        {"(a)(b)", "x\\9y", "ab", "xy"},        // no group 9: nothing
        {"(a)(b)", "\\&\\\\\\q", "ab", "&\\q"}, // escaped characters stand for themselves
        {"(a)(b)", "", "ab", "ab"},             // an empty result keeps the name
        {"a", "z", "ab", "ab"},                 // only whole-name matches count
        {"(ab)", "&", "ab", "ab"},              // translated to itself: stays
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " -> " + c.replacement);
        TuningControl tuning;
        // Each case needs its own handler set, because rules stay in force and would translate the
        // names of the cases after it.
        CTuningHandlers handlers(tuning);
        int calls = 0;
        handlers.AddChangeHandler(c.name, [&](float) { ++calls; });
        ASSERT_TRUE(handlers.RenameParameters(c.pattern, c.replacement));
        // Registering has called the handler, and a rename may have done so again; only the call
        // made below should count.
        calls = 0;
        handlers.FireHandlers(c.expected);
        EXPECT_EQ(calls, 1);
    }
}

// Removal looks for the pattern anywhere in a name, so "low" hits "Glow.A", whereas a rename has
// to match the whole name.
TEST_F(TuningHandlersTest, RemoveErasesNamesContainingAMatchExceptFiveNameHandlers)
{
    int one = 0, four = 0, five = 0, kept = 0;
    m_Handlers.AddChangeHandler("Glow.Strength", [&](float) { ++one; });
    m_Handlers.AddChangeHandler("Glow.A", "Glow.B", "Glow.C", "Glow.D", [&](float, float, float, float) { ++four; });
    m_Handlers.AddChangeHandler("Glow.A", "Glow.B", "Glow.C", "Glow.D", "Glow.E",
                                [&](float, float, float, float, float) { ++five; });
    m_Handlers.AddChangeHandler("Camera.Speed", [&](float) { ++kept; });
    one = four = five = kept = 0;

    ASSERT_TRUE(m_Handlers.RemoveChangeHandlers("low"));
    EXPECT_EQ(one + four + five + kept, 0) << "removing calls nothing";
    m_Handlers.FireAllHandlers();
    EXPECT_EQ(one, 0);
    EXPECT_EQ(four, 0);
    // The handler is filed under five names and none was removed, so firing everything calls it
    // five times.
    EXPECT_EQ(five, 5);
    EXPECT_EQ(kept, 1);
}

TEST_F(TuningHandlersTest, InvalidPatternsAndEmptyHandlersAreReportedNotThrown)
{
    int calls = 0;
    m_Handlers.AddChangeHandler("Keep.Me", [&](float) { ++calls; });
    // An unclosed group and, below, a range that runs backwards do not compile as patterns. Both
    // calls must answer with false and keep the exception to themselves.
    EXPECT_NO_THROW(EXPECT_FALSE(m_Handlers.RenameParameters("(unclosed", "X")));
    EXPECT_NO_THROW(EXPECT_FALSE(m_Handlers.RemoveChangeHandlers("[z-a]")));
    calls = 0;
    m_Handlers.FireHandlers("Keep.Me");
    EXPECT_EQ(calls, 1) << "a failed pattern changes nothing";

    // Default-constructed handlers hold nothing to call. Registering, firing and editing must all
    // cope with them, and the log names the parameter concerned.
    EXPECT_NO_THROW(m_Handlers.AddChangeHandler("Empty.One", CTuningHandlers::Handler1()));
    EXPECT_NO_THROW(m_Handlers.AddChangeHandler("Empty.A", "Empty.B", "Empty.C", CTuningHandlers::Handler3()));
    EXPECT_NO_THROW(m_Handlers.FireAllHandlers());
    EXPECT_NO_THROW(m_Handlers.OnValueEdited("Empty.One", 1.0f));
    std::string log = g_Log.GetText();
    EXPECT_NE(log.find("RenameParameters: invalid pattern \"(unclosed\""), std::string::npos);
    EXPECT_NE(log.find("empty tuning change handler for \"Empty.One\""), std::string::npos);
}

// Scripts hand these patterns in: one over the length bound is refused like
// one that does not compile, with a log line that still says why.
TEST_F(TuningHandlersTest, OverlongPatternsAreRefusedWithTheirLengthInTheLog)
{
    int calls = 0;
    m_Handlers.AddChangeHandler("Keep.Me", [&](float) { ++calls; });
    // "Keep\.Me|" is 9 characters long, so the filling brings the pattern to exactly MaxLength.
    // The first alternative really matches the handler's name, so a pattern accepted by mistake
    // would show in the call count.
    const std::string atBound = "Keep\\.Me|" + std::string(CNamePattern::MaxLength - 9, 'x');
    const std::string overBound = atBound + "x";
    ASSERT_EQ(atBound.size(), CNamePattern::MaxLength);

    // The log is shared with other tests, so only what is written after this mark is searched.
    const unsigned long long mark = g_Log.GetWrittenSize();
    EXPECT_FALSE(m_Handlers.RenameParameters(overBound, "Kept.Me"));
    EXPECT_FALSE(m_Handlers.RemoveChangeHandlers(overBound));
    const std::string log = g_Log.GetTextSince(mark);
    // The length named is MaxLength + 1, as the refused pattern is just one character over the
    // bound.
    const std::string reason = "(pattern of " + std::to_string(CNamePattern::MaxLength + 1) +
                               " characters, longer than the " + std::to_string(CNamePattern::MaxLength) +
                               " allowed)\n";
    for (const char* caller : {"RenameParameters", "RemoveChangeHandlers"})
        EXPECT_NE(log.find(std::string("Error: ") + caller + ": invalid pattern \"" + CNamePattern::Shown(overBound) +
                           "\" " + reason),
                  std::string::npos)
            << caller << "\n"
            << log;
    calls = 0;
    m_Handlers.FireHandlers("Keep.Me");
    EXPECT_EQ(calls, 1) << "a refused pattern changes nothing";

    // The bound itself is allowed, and the handler is gone afterwards, which proves that the
    // pattern was applied and not merely accepted.
    EXPECT_TRUE(m_Handlers.RemoveChangeHandlers(atBound));
    calls = 0;
    m_Handlers.FireHandlers("Keep.Me");
    EXPECT_EQ(calls, 0) << "a pattern at the bound still works";
}

// The same operations called on the tree: they work on the handler set and listener that the
// fixture reached through GetHandlers.
TEST_F(TuningHandlersTest, TreeOwnsItsHandlersAndListener)
{
    std::vector<float> seen;
    m_Tuning.AddChangeHandler("Camera.Speed", [&](float v) { seen.push_back(v); });
    EXPECT_EQ(m_Tuning.GetChangeListener(), &m_Listener);
    m_Tuning.OnValueEdited("Camera.Speed", 2.5f);
    // The 0 comes from the registration and the 2.5 from the edit.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 2.5f}));
    ASSERT_EQ(m_Listener.m_Calls.size(), 1u);
    EXPECT_EQ(m_Listener.m_Calls[0].first, "Camera.Speed");
    EXPECT_TRUE(m_Tuning.RenameParameters("Camera\\.(.*)", "Cam.\\1"));
    m_Tuning.OnValueEdited("Cam.Speed", 4.0f);
    // Checks the last entry only, because moving the handler to "Cam.Speed" calls it too.
    EXPECT_EQ(seen.back(), 4.0f);
}
