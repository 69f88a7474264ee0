// The on-screen tuning editor: what each key does to the tree, the cursor and
// the filter, and which texts and boxes the lines around the cursor produce.
#include "Engine/Utils/TuningControl.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

namespace
{
// Cuts a dotted path into its names: "Camera.Speed" gives {"Camera", "Speed"}. An empty path gives
// a list holding one empty name, not an empty list, and GoTo("") relies on that to reach the root
// line.
std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        size_t dot = path.find('.', start);
        // Without a further dot the length is npos, so substr takes the rest of the path;
        // otherwise the length is the distance to the dot.
        parts.push_back(path.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

// Bit flags, so Control | Shift can be passed as one value. The result of the | is an int, which
// is why the helpers take int.
enum Modifier
{
    None = 0,
    Control = 1,
    Shift = 2
};

// Sets the thread's keyboard state that GetKeyState reads.
void HoldModifiers(int modifiers)
{
    // The current state is read first so that only the two modifiers change and the other 254 keys
    // keep theirs. 0x80 is the high bit, which marks a key as down.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = (modifiers & Control) ? 0x80 : 0;
    keys[VK_SHIFT] = (modifiers & Shift) ? 0x80 : 0;
    SetKeyboardState(keys);
}

// Turns each change report into a "name=value" string, so a test can compare the whole sequence of
// reports, with order and repeats, in a single EXPECT_EQ.
class RecordingListener : public TuningControl::CChangeHandler
{
public:
    void OnChange(const std::string& name, const float& value) override
    {
        m_Reports.push_back(name + "=" + std::to_string(value));
    }
    std::vector<std::string> m_Reports;
};

// Must format exactly as OnChange does, since the strings are compared. std::to_string keeps six
// decimals, so a float error in 1.51f disappears: both sides read "Camera.Speed=1.510000".
std::string Report(const std::string& name, float value)
{
    return name + "=" + std::to_string(value);
}

// Root (open)
//   Camera: Speed (float 0..10, step 10^-2), Count (int), Enabled (bool),
//           Mode (float, items Off 0, Slow 1, Fast 2), Plain (float)
//   Tuning: EnableDraw 1
//   Pos (vector 1, 2, 3), Single (vector 5)
class TuningEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLeafDesc speed;
        speed.m_StepExponent = -2;
        speed.m_HasLower = speed.m_HasUpper = true;
        speed.m_UpperBound = 10.0f;
        Create("Camera.Speed", speed, {1.5f});
        CLeafDesc count;
        count.m_Type = CLeafDesc::TypeInt;
        Create("Camera.Count", count, {2.0f});
        CLeafDesc enabled;
        enabled.m_Type = CLeafDesc::TypeBool;
        Create("Camera.Enabled", enabled, {0.0f});
        CLeafDesc mode;
        mode.m_EnumItems = {{"Off", 0.0f}, {"Slow", 1.0f}, {"Fast", 2.0f}};
        Create("Camera.Mode", mode, {0.0f});
        Create("Camera.Plain", CLeafDesc(), {4.0f});
        Create("Tuning.EnableDraw", CLeafDesc(), {1.0f});
        CLeafDesc vector;
        vector.m_IsVector = true;
        Create("Pos", vector, {1.0f, 2.0f, 3.0f});
        Create("Single", vector, {5.0f});
        // With the root open and all else closed the tree has five lines, the base for the counts
        // in the tests.
        m_Tuning.GetRoot().SetExpanded(true);
        m_Tuning.MoveCursor(0);
        // Attached last, so that m_Reports starts empty whatever creating the leaves may report.
        m_Tuning.SetChangeListener(&m_Listener);
    }
    // The keyboard state belongs to the thread, not to the fixture, so a modifier left down would
    // carry over into the next test.
    void TearDown() override { HoldModifiers(None); }

    void Create(const std::string& path, const CLeafDesc& desc, const std::vector<float>& values)
    {
        m_Tuning.GetRoot().CreateLeaf(Split(path), desc, values);
    }

    // Calls OnKeyDown directly with the modifiers held just for that call; no window or message
    // loop takes part.
    void Press(unsigned key, int modifiers = None)
    {
        HoldModifiers(modifiers);
        m_Tuning.OnKeyDown(key);
        HoldModifiers(None);
    }
    void Type(const std::vector<unsigned>& keys)
    {
        for (unsigned key : keys)
            Press(key);
    }

    // A value index of -1 stands for the line of a branch or the header line of a vector. The
    // ASSERT leaves just this helper when it fails: the calling test carries on with the cursor in
    // the wrong place, so the first failure reported is the one to look at.
    void GoTo(const std::string& path, int valueIndex)
    {
        m_Tuning.RestoreCursor(Split(path), valueIndex);
        ASSERT_EQ(Cursor(), path + "/" + std::to_string(valueIndex));
    }
    // Joins path and value index, so one comparison covers both. The root has an empty path and
    // reads "/-1".
    std::string Cursor() const
    {
        return m_Tuning.GetCurrentPath() + "/" + std::to_string(m_Tuning.GetCurrentValueIndex());
    }

    // The tests use the returned pointer without a check, so the path has to name an existing
    // parameter. Removed parameters are still found, which is how IsRemoved can be asked after a
    // deletion.
    TuningControl::CLeaf* Leaf(const std::string& path) { return m_Tuning.GetRoot().FindLeafByPath(Split(path)); }
    TuningControl::CBranch* Branch(const std::string& path) { return m_Tuning.GetRoot().FindBranchByPath(Split(path)); }
    // Reads the applied value. Typed digits appear in GetText first and reach m_Current on Enter,
    // so tests of typing check the two separately.
    float Value(const std::string& path, size_t index = 0) { return Leaf(path)->GetValue(index).m_Current; }
    std::vector<float> Values(const std::string& path)
    {
        std::vector<float> values;
        for (size_t i = 0; i < Leaf(path)->GetValueCount(); ++i)
            values.push_back(Value(path, i));
        return values;
    }
    // Counts the lines of the tree as it is now opened and filtered, the root included.
    int LineCount() { return m_Tuning.GetRoot().GetLineCount(); }

    TuningControl m_Tuning;
    RecordingListener m_Listener;
};
} // namespace

// ---- Keys --------------------------------------------------------------------

TEST_F(TuningEditor, WhileDrawingIsOffOnlyXActsAndControlXStillTypesTheFilter)
{
    // The cursor is set on a parameter that most of these keys would change, so a key that slipped
    // through would show up in one of the checks.
    Branch("Camera")->SetExpanded(true);
    GoTo("Camera.Speed", 0);
    *m_Tuning.GetValuePtr("Tuning.EnableDraw") = 0.0f;
    struct Case
    {
        unsigned key;
        int modifiers;
    } cases[] = {{'Q', None},        {'A', None},    {VK_TAB, None}, {'W', None},       {'S', None},
                 {'E', None},        {'N', None},    {'1', None},    {VK_RETURN, None}, {VK_ADD, None},
                 {VK_DELETE, None},  {'I', None},    {VK_F5, None},  {VK_F6, None},     {'Z', None},
                 {VK_DELETE, Shift}, {'A', Control}, {VK_BACK, None}};
    // Taken once before the loop: no key may change the count, so the same number holds for all
    // cases.
    const int lines = LineCount();
    for (const Case& c : cases)
    {
        Press(c.key, c.modifiers);
        EXPECT_EQ(Cursor(), "Camera.Speed/0") << c.key;
        EXPECT_EQ(LineCount(), lines) << c.key;
        EXPECT_EQ(Value("Camera.Speed"), 1.5f) << c.key;
        EXPECT_EQ(Leaf("Camera.Speed")->GetValue(0).GetText(), "1.5000000000") << c.key;
        EXPECT_TRUE(m_Tuning.GetShowDetails()) << c.key;
        EXPECT_FALSE(Leaf("Camera.Speed")->IsRemoved()) << c.key;
        EXPECT_EQ(m_Tuning.GetFilter().GetText(), "") << c.key;
        // Z creates this parameter when pressed while drawing is on, so its absence shows that Z
        // was ignored.
        EXPECT_FALSE(m_Tuning.Exists("Tuning.EnableBackground")) << c.key;
    }
    EXPECT_TRUE(m_Listener.m_Reports.empty());

    // With Control held, X is a filter character and leaves EnableDraw alone. Control+A in the
    // table above adds nothing, so X is let through before the modifier is looked at.
    Press('X', Control);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "X");
    EXPECT_EQ(Value("Tuning.EnableDraw"), 0.0f);
    EXPECT_TRUE(m_Listener.m_Reports.empty());

    // The toggle still works with "X" in the filter, and each press is reported. The direct write
    // through GetValuePtr above was not, so the list holds just these two entries.
    Press('X');
    EXPECT_EQ(Value("Tuning.EnableDraw"), 1.0f);
    Press('X');
    EXPECT_EQ(Value("Tuning.EnableDraw"), 0.0f);
    EXPECT_EQ(m_Listener.m_Reports,
              (std::vector<std::string>{Report("Tuning.EnableDraw", 1), Report("Tuning.EnableDraw", 0)}));
}

// Q at the root and A on the last line leave the cursor in place; there is no wrapping round.
// Single is closed, so its header is the last line.
TEST_F(TuningEditor, QAndAMoveOneLineAndStopAtTheEnds)
{
    Press('Q');
    EXPECT_EQ(Cursor(), "/-1");
    Press('A');
    EXPECT_EQ(Cursor(), "Camera/-1");
    GoTo("Single", -1);
    Press('A');
    EXPECT_EQ(Cursor(), "Single/-1");
    Press('Q');
    EXPECT_EQ(Cursor(), "Pos/-1");
}

TEST_F(TuningEditor, TabOpensAndClosesBranchesAndVectorHeadersOnly)
{
    GoTo("Camera", -1);
    Press(VK_TAB);
    EXPECT_TRUE(Branch("Camera")->IsExpanded());
    // Five lines with everything closed, plus the five parameters of Camera.
    EXPECT_EQ(LineCount(), 10);

    GoTo("Camera.Speed", 0);
    Press(VK_TAB);
    EXPECT_EQ(LineCount(), 10) << "a plain parameter's line has nothing to open";

    GoTo("Pos", -1);
    Press(VK_TAB);
    EXPECT_TRUE(Leaf("Pos")->IsExpanded());
    // The three values of Pos get a line each: 10 + 3.
    EXPECT_EQ(LineCount(), 13);
    GoTo("Pos", 1);
    Press(VK_TAB);
    EXPECT_EQ(LineCount(), 13) << "a value line has nothing to open";
    GoTo("Pos", -1);
    Press(VK_TAB);
    EXPECT_FALSE(Leaf("Pos")->IsExpanded());

    GoTo("Camera", -1);
    Press(VK_TAB);
    EXPECT_FALSE(Branch("Camera")->IsExpanded());
    EXPECT_EQ(Cursor(), "Camera/-1");
}

// Typing a filter opens the branches that lead to a match, here Camera for "SP" in Speed. Closing
// such a branch by hand has to last: moving the cursor away and back must not open it again.
TEST_F(TuningEditor, TabClosesABranchTheFilterOpenedForAsLongAsTheFilterStays)
{
    for (unsigned key : {'S', 'P'})
        Press(key, Control);
    ASSERT_EQ(m_Tuning.GetFilter().GetText(), "SP");
    ASSERT_TRUE(Branch("Camera")->IsExpanded());
    GoTo("Camera", -1);
    Press(VK_TAB);
    EXPECT_FALSE(Branch("Camera")->IsExpanded());
    // Up to the root and down again, to show that cursor movement does not bring the opened state
    // back.
    Press('Q');
    Press('A');
    EXPECT_FALSE(Branch("Camera")->IsExpanded());
    EXPECT_EQ(Cursor(), "Camera/-1");
}

// The rows build on each other, so their order matters. Camera.Count goes 2, 3, then D leaves its
// step at 1 so W gives 4; E raises the step to 10 and the next W gives 14. A bool flips with
// either key, so S takes 0 to 1. Camera.Speed steps by 10^-2, from 1.5 to 1.51.
TEST_F(TuningEditor, StepKeysOnBoolAndIntValuesAndTheStepKeys)
{
    Branch("Camera")->SetExpanded(true);
    struct Step
    {
        const char* path;
        unsigned key;
        float value; // after the key
        // False for D and E, which change the step and not the value, so the listener hears
        // nothing.
        bool reported;
    } steps[] = {
        {"Camera.Enabled", 'W', 1, true}, {"Camera.Enabled", 'S', 0, true}, {"Camera.Enabled", 'S', 1, true},
        {"Camera.Count", 'W', 3, true},   {"Camera.Count", 'D', 3, false},  {"Camera.Count", 'W', 4, true},
        {"Camera.Count", 'E', 4, false},  {"Camera.Count", 'W', 14, true},  {"Camera.Speed", 'W', 1.51f, true},
    };
    for (const Step& s : steps)
    {
        GoTo(s.path, 0);
        // Cleared in every round, so the comparison below sees the reports of this key alone.
        m_Listener.m_Reports.clear();
        Press(s.key);
        EXPECT_FLOAT_EQ(Value(s.path), s.value) << s.path << " " << char(s.key);
        EXPECT_EQ(m_Listener.m_Reports,
                  s.reported ? std::vector<std::string>{Report(s.path, s.value)} : std::vector<std::string>{})
            << s.path << " " << char(s.key);
    }
}

// Stepping walks through the items and wraps at both ends: S on Off, the first, goes to Fast, the
// last, and W returns to Off. N switches the shown text between item name and number and leaves
// the value as it is.
TEST_F(TuningEditor, EnumerationNamesWrapAndNShowsNamesOnlyWithItems)
{
    Branch("Camera")->SetExpanded(true);
    GoTo("Camera.Mode", 0);
    ASSERT_EQ(Leaf("Camera.Mode")->GetValue(0).GetText(), "Off");
    Press('S');
    EXPECT_EQ(Leaf("Camera.Mode")->GetValue(0).GetText(), "Fast");
    Press('W');
    EXPECT_EQ(Leaf("Camera.Mode")->GetValue(0).GetText(), "Off");
    Press('N');
    EXPECT_EQ(Leaf("Camera.Mode")->GetValue(0).GetText(), "0.0000000000");
    Press('N');
    EXPECT_EQ(Leaf("Camera.Mode")->GetValue(0).GetText(), "Off");

    GoTo("Camera.Plain", 0);
    // Drops what the steps on Camera.Mode reported, so the list below belongs to the N press.
    m_Listener.m_Reports.clear();
    Press('N');
    EXPECT_EQ(Leaf("Camera.Plain")->GetValue(0).GetText(), "4.0000000000");
    // Without items N has nothing to switch and the text stays a number, yet the unchanged value 4
    // is still reported once.
    EXPECT_EQ(m_Listener.m_Reports, std::vector<std::string>{Report("Camera.Plain", 4)});
}

// Typing builds a text beside the value; Enter parses it, clamps it to the bounds 0 and 10, and
// reports the clamped result. So 12.5 becomes 10, -3 becomes 0, and 7.25 is kept.
TEST_F(TuningEditor, TypedTextIsShownUntilEnterAppliesItClamped)
{
    Branch("Camera")->SetExpanded(true);
    struct Case
    {
        // The expected texts show that 0xBE types the decimal point and that 0xBD types a minus
        // just as VK_SUBTRACT does.
        std::vector<unsigned> keys;
        const char* shown;
        float value;
    } cases[] = {
        {{'1', '2', 0xBE, '5'}, "12.5", 10.0f},
        {{VK_SUBTRACT, '3'}, "-3", 0.0f},
        {{0xBD, '3'}, "-3", 0.0f},
        {{'7', 0xBE, '2', '5'}, "7.25", 7.25f},
    };
    for (const Case& c : cases)
    {
        *m_Tuning.GetValuePtr("Camera.Speed") = 1.5f;
        GoTo("Camera.Speed", 0);
        m_Listener.m_Reports.clear();
        Type(c.keys);
        EXPECT_EQ(Leaf("Camera.Speed")->GetValue(0).GetText(), c.shown);
        // Exact comparison is sound here: 1.5, 10, 0 and 7.25 all have exact float forms.
        EXPECT_EQ(Value("Camera.Speed"), 1.5f);
        EXPECT_TRUE(m_Listener.m_Reports.empty());
        Press(VK_RETURN);
        EXPECT_EQ(Value("Camera.Speed"), c.value) << c.shown;
        EXPECT_EQ(m_Listener.m_Reports, std::vector<std::string>{Report("Camera.Speed", c.value)}) << c.shown;
    }
}

// The pending text belongs to the value and not to the cursor. Two lines down and two back up, the
// "3" is still shown, and Enter then applies it.
TEST_F(TuningEditor, TypedDigitsStayOnTheValueWhenTheCursorLeaves)
{
    Branch("Camera")->SetExpanded(true);
    GoTo("Camera.Speed", 0);
    Type({'3'});
    Press('A');
    Press('A');
    EXPECT_EQ(Cursor(), "Camera.Enabled/0");
    Press('Q');
    Press('Q');
    EXPECT_EQ(Leaf("Camera.Speed")->GetValue(0).GetText(), "3");
    EXPECT_EQ(Value("Camera.Speed"), 1.5f);
    Press(VK_RETURN);
    EXPECT_EQ(Value("Camera.Speed"), 3.0f);
}

// Pairs keys with lines they have no meaning for: value keys on branch and vector header lines,
// keypad plus on a closed vector, a branch and a plain parameter, and keys that are not bound at
// all. A keypad digit without Control is one of these, although '5' from the main row would start
// a typed number.
TEST_F(TuningEditor, KeysOnLinesWhereTheyDoNotApplyChangeNothing)
{
    Branch("Camera")->SetExpanded(true);
    struct Case
    {
        const char* path;
        int index;
        unsigned key;
    } cases[] = {
        {"Camera", -1, 'W'},
        {"Pos", -1, 'S'},
        {"Camera", -1, 'N'},
        {"Pos", -1, '5'},
        {"Pos", -1, VK_RETURN},
        {"Camera", -1, 'E'},
        {"Pos", -1, VK_ADD},
        {"Camera.Speed", 0, VK_ADD},
        {"Camera", -1, VK_ADD},
        {"Camera.Speed", 0, VK_LEFT},
        {"Camera.Speed", 0, VK_ESCAPE},
        {"Camera.Speed", 0, VK_NUMPAD5},
    };
    for (const Case& c : cases)
    {
        GoTo(c.path, c.index);
        m_Listener.m_Reports.clear();
        // Taken anew per case, after GoTo, so that only the effect of the key is measured.
        const int lines = LineCount();
        Press(c.key);
        EXPECT_EQ(Cursor(), std::string(c.path) + "/" + std::to_string(c.index)) << c.path << " " << c.key;
        EXPECT_EQ(LineCount(), lines) << c.path << " " << c.key;
        EXPECT_EQ(Values("Pos"), (std::vector<float>{1, 2, 3})) << c.path << " " << c.key;
        // Checks the text as well as the values, because a digit typed by mistake would show in
        // the text while the value stayed the same.
        EXPECT_EQ(Leaf("Pos")->GetValue(0).GetText(), "1.0000000000") << c.path << " " << c.key;
        EXPECT_EQ(Leaf("Camera.Speed")->GetValue(0).GetText(), "1.5000000000") << c.path << " " << c.key;
        EXPECT_TRUE(m_Listener.m_Reports.empty()) << c.path << " " << c.key;
    }
}

// The new value goes in at cursor index + 1 and the cursor follows it. From the header, index -1,
// it lands at the front: {0, 1, 2, 3}. From index 2 it lands at index 3: {0, 1, 2, 0, 3}.
TEST_F(TuningEditor, KeypadPlusInsertsAZeroAfterTheCursorValueOfAnOpenVector)
{
    Leaf("Pos")->SetExpanded(true);
    GoTo("Pos", -1);
    Press(VK_ADD);
    EXPECT_EQ(Values("Pos"), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(Cursor(), "Pos/0");
    // One insertion gives one report, carrying the new value 0 and the name of the vector without
    // an index.
    EXPECT_EQ(m_Listener.m_Reports, std::vector<std::string>{Report("Pos", 0)});

    GoTo("Pos", 2);
    Press(VK_ADD);
    EXPECT_EQ(Values("Pos"), (std::vector<float>{0, 1, 2, 0, 3}));
    EXPECT_EQ(Cursor(), "Pos/3");
}

// Shift+Delete erases a value line from its vector, but marks plain parameters and branches as
// removed while they stay in the tree. After either, the cursor keeps its line number and so lands
// on what moved up.
TEST_F(TuningEditor, ShiftDeleteErasesVectorValuesAndHidesEverythingElse)
{
    Leaf("Single")->SetExpanded(true);
    GoTo("Single", 0);
    Press(VK_DELETE, Shift);
    // The last value of a vector cannot be erased. The key still produces a report, with the
    // unchanged 5.
    EXPECT_EQ(Values("Single"), std::vector<float>{5});
    EXPECT_FALSE(Leaf("Single")->IsRemoved());
    EXPECT_EQ(m_Listener.m_Reports, std::vector<std::string>{Report("Single", 5)});

    Leaf("Pos")->SetExpanded(true);
    GoTo("Pos", 1);
    Press(VK_DELETE, Shift);
    EXPECT_EQ(Values("Pos"), (std::vector<float>{1, 3}));
    // The 2 at index 1 is gone, and the cursor stays at index 1, which now holds the 3.
    EXPECT_EQ(Cursor(), "Pos/1");

    Branch("Camera")->SetExpanded(true);
    GoTo("Camera.Speed", 0);
    // Remembered before the removal: Camera.Count moves up onto this line, so the number stays and
    // the path changes.
    const int line = m_Tuning.GetCursorLine();
    Press(VK_DELETE, Shift);
    EXPECT_TRUE(Leaf("Camera.Speed")->IsRemoved());
    EXPECT_EQ(m_Tuning.GetCursorLine(), line);
    EXPECT_EQ(Cursor(), "Camera.Count/0");

    GoTo("Camera", -1);
    Press(VK_DELETE, Shift);
    // Removing a branch marks the parameters below it. Camera.Speed is left out because it was
    // already removed above.
    for (const char* name : {"Camera.Count", "Camera.Enabled", "Camera.Mode", "Camera.Plain"})
        EXPECT_TRUE(Leaf(name)->IsRemoved()) << name;
    EXPECT_EQ(Cursor(), "Tuning/-1");
    // The two are the refused erase on Single and the erase on Pos.
    EXPECT_EQ(m_Listener.m_Reports.size(), 2u) << "removals report nothing";

    Press('W', Shift);
    EXPECT_EQ(Cursor(), "Tuning/-1") << "Shift with any other key does nothing";
}

// With Control held the key code is read as a character and appended to the filter. The keypad
// codes overlap the lower-case letters: VK_NUMPAD1 is 0x61, 'a', and VK_NUMPAD9 is 0x69, 'i'.
// VK_NUMPAD0 is 0x60, not a letter, so it adds nothing. VK_F5 is 0x74 and types 't' instead of
// opening the tree.
TEST_F(TuningEditor, ControlKeysTypeTheFilterAndTakePrecedenceOverShift)
{
    struct Case
    {
        unsigned key;
        int modifiers;
        const char* filter;
    } cases[] = {
        {'A', Control, "CAMA"},
        {'7', Control, "CAM7"},
        {VK_NUMPAD1, Control, "CAMa"},
        {VK_NUMPAD9, Control, "CAMi"},
        {VK_NUMPAD0, Control, "CAM"},
        {0xBE, Control, "CAM."},
        {0xBD, Control, "CAM_"},
        {VK_TAB, Control, "CAM"},
        {VK_F5, Control, "CAMt"}, // any code that reads as a letter        {'B', Control | Shift, "CAMB"},
        {VK_DELETE, Control | Shift, "CAM"},
    };
    for (const Case& c : cases)
    {
        // Set afresh for each case, so that characters do not pile up from one case to the next.
        m_Tuning.GetFilter().SetText("CAM");
        GoTo("Camera", -1);
        Press(c.key, c.modifiers);
        EXPECT_EQ(m_Tuning.GetFilter().GetText(), c.filter) << c.key;
        // "CAM" shows the root and the closed Camera; the others match nothing.
        EXPECT_EQ(LineCount(), c.filter == std::string("CAM") || c.filter == std::string("CAM.") ? 2 : 1) << c.key;
        // Control wins over Shift: Control+Shift+Delete must not act as Shift+Delete, which would
        // remove Camera under the cursor.
        EXPECT_FALSE(Branch("Camera")->IsRemoved()) << c.key;
    }
}

// After either key the cursor returns to the path it was last set on, and the branches on the way
// are opened if need be. This holds even when the filter was empty and the text does not change.
TEST_F(TuningEditor, BackspaceAndDeleteEditTheFilterAndReturnTheCursorToItsPath)
{
    Branch("Camera")->SetExpanded(true);
    GoTo("Camera.Count", 0);
    // Closes the branch over the cursor's parameter from code, so the Delete below has something
    // to restore.
    Branch("Camera")->SetExpanded(false);
    Press(VK_DELETE);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "");
    EXPECT_TRUE(Branch("Camera")->IsExpanded());
    EXPECT_EQ(Cursor(), "Camera.Count/0");

    Press(VK_BACK);
    EXPECT_EQ(Cursor(), "Camera.Count/0") << "Backspace with an empty filter only restores";

    for (unsigned key : {'C', 'O'})
        Press(key, Control);
    // Sets the cursor explicitly once the filter is typed, so the Backspace check does not depend
    // on where typing left it.
    GoTo("Camera.Count", 0);
    Press(VK_BACK);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "C");
    EXPECT_EQ(Cursor(), "Camera.Count/0");
    Press(VK_DELETE);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "");
    EXPECT_EQ(Cursor(), "Camera.Count/0");
    // Root 0, Camera 1, Speed 2, Count 3: with the filter gone, Speed is listed again above Count.
    EXPECT_EQ(m_Tuning.GetCursorLine(), 3);

    for (unsigned key : {'S', 'P', 'E', 'E', 'D'})
        Press(key, Control);
    GoTo("Camera.Speed", 0);
    Press(VK_BACK);
    Press(VK_BACK);
    Press(VK_BACK);
    Press(VK_BACK);
    Press(VK_BACK);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "");
    EXPECT_EQ(Cursor(), "Camera.Speed/0");
}

// I, F5, F6 and Z work wherever the cursor is. F5 and F6 also send it to the root, a line that is
// there both with everything open and with everything closed.
TEST_F(TuningEditor, DetailsExpandAllAndBackgroundKeys)
{
    Press('I');
    EXPECT_FALSE(m_Tuning.GetShowDetails());
    Press('I');
    EXPECT_TRUE(m_Tuning.GetShowDetails());

    GoTo("Pos", -1);
    Press(VK_F5);
    EXPECT_EQ(LineCount(), 15) << "root, Camera and 5, Tuning and 1, Pos and 3, Single and 1";
    EXPECT_EQ(Cursor(), "/-1");
    GoTo("Single", 0);
    Press(VK_F6);
    EXPECT_EQ(LineCount(), 5) << "the root stays open";
    EXPECT_EQ(Cursor(), "/-1");

    Press('Z');
    // The fixture does not create this parameter. The first Z does, with the value 1, and later
    // presses toggle it. Unlike X for EnableDraw, Z reports nothing.
    EXPECT_EQ(Value("Tuning.EnableBackground"), 1.0f);
    Press('Z');
    EXPECT_EQ(Value("Tuning.EnableBackground"), 0.0f);
    EXPECT_TRUE(m_Listener.m_Reports.empty());
}

// ---- Drawing -----------------------------------------------------------------

namespace
{
// Every character is 6 pixels wide at scale 1.
class RecordingCanvas : public TuningControl::CEditorCanvas
{
public:
    // Texts and boxes share one list, so the order of drawing is kept between them. A text leaves
    // the four edges at 0; a box leaves x, y and scale at 0.
    struct Entry
    {
        bool isBox;
        std::string text;
        float x, y;
        int left, top, right, bottom;
        TuningControl::EditorColour colour;
        float scale;
    };

    int AddText(const std::string& text, float x, float y, const TuningControl::EditorColour& colour,
                float scale) override
    {
        m_Entries.push_back({false, text, x, y, 0, 0, 0, 0, colour, scale});
        // The editor places the next text by this width, cut to whole pixels: "Speed" at scale
        // 1.25 is 37.5 and returns 37. Tests that predict positions have to cut in the same way.
        return static_cast<int>(6.0f * text.size() * scale);
    }
    void DrawRect(int left, int top, int right, int bottom, const TuningControl::EditorColour& colour) override
    {
        m_Entries.push_back({true, "", 0, 0, left, top, right, bottom, colour, 0});
    }
    // The height before scaling; the editor multiplies it by the text scale, so 10 becomes 12.5 at
    // 1.25.
    int GetLineHeight() const override { return 10; }

    // The texts at that y, joined with "|", empty ones left out.
    std::string LineAt(float y) const
    {
        // Joins in drawing order, so a comparison checks how the line is split into texts as well
        // as what it says. Comparing y exactly works because the editor cuts line positions to
        // whole pixels.
        std::string line;
        for (const Entry& e : m_Entries)
            if (!e.isBox && e.y == y && !e.text.empty())
                line += (line.empty() ? "" : "|") + e.text;
        return line;
    }
    // Returns the first match, or null if the text was not drawn. The pointer goes into m_Entries
    // and is lost with the next Draw, which clears the list.
    const Entry* Text(const std::string& text) const
    {
        for (const Entry& e : m_Entries)
            if (!e.isBox && e.text == text)
                return &e;
        return nullptr;
    }
    std::vector<Entry> Boxes() const
    {
        std::vector<Entry> boxes;
        for (const Entry& e : m_Entries)
            if (e.isBox)
                boxes.push_back(e);
        return boxes;
    }

    std::vector<Entry> m_Entries;
};

bool SameColour(const TuningControl::EditorColour& a, const TuningControl::EditorColour& b)
{
    // A small tolerance is needed because highlighted colours are float sums, such as 0.2 + 0.5
    // against 0.7.
    auto close = [](float x, float y) { return x - y < 1e-6f && y - x < 1e-6f; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
}

// Leaves alpha at the default of EditorColour.
TuningControl::EditorColour Colour(float r, float g, float b)
{
    TuningControl::EditorColour c;
    c.r = r;
    c.g = g;
    c.b = b;
    return c;
}

// Gives each kind of text its own red level, so a colour in the recorded output tells which kind
// was written. Camera is open here, so the lines run root 0, Camera 1, its parameters 2 to 6,
// Tuning 7, Pos 8, Single 9.
class TuningEditorDrawing : public TuningEditor
{
protected:
    void SetUp() override
    {
        TuningEditor::SetUp();
        m_Look.m_Active = Colour(0.5f, 0.5f, 0.5f);
        m_Look.m_Branch = Colour(0.1f, 0, 0);
        m_Look.m_Leaf = Colour(0.2f, 0, 0);
        m_Look.m_Value = Colour(0.3f, 0, 0);
        m_Look.m_Details = Colour(0.4f, 0, 0);
        m_Look.m_Background = Colour(0, 0, 0.25f);
        m_Look.m_Filter = Colour(0.6f, 0, 0);
        m_Look.m_Path = Colour(0.7f, 0, 0);
        m_Look.m_MarginX = 3;
        m_Look.m_MarginY = 5;
        m_Look.m_IndentStep = 15;
        m_Look.m_TextScale = 1.25f; // lines 12.5 pixels apart
        m_Look.m_PosX = 10;
        m_Look.m_PosY = 240;
        m_Look.m_VisibleDistance = 2;
        Branch("Camera")->SetExpanded(true);
    }
    void Draw()
    {
        // Keeps the output of the last drawing only, so a test can draw repeatedly with changed
        // settings.
        m_Canvas.m_Entries.clear();
        m_Tuning.DrawEditorLines(m_Canvas, m_Look);
    }

    TuningControl::EditorLook m_Look;
    RecordingCanvas m_Canvas;
};
} // namespace

// The cursor line stays at y 240 and the others are placed around it, 12.5 apart and cut: one up
// is 227.5, so 227, and one down is 252.5, so 252. x is 10 plus 15 per level: 25 for Camera, 40
// for its parameters.
TEST_F(TuningEditorDrawing, LinesWithinTheVisibleDistanceScrollWithTheCursor)
{
    GoTo("Camera.Count", 0); // line 3
    Draw();
    struct Line
    {
        const char* name;
        float x, y;
    } lines[] = {
        {"Camera", 25, 215}, {"Speed", 40, 227}, {"Count", 40, 240}, {"Enabled", 40, 252}, {"Mode", 40, 265},
    };
    for (const Line& l : lines)
    {
        const RecordingCanvas::Entry* name = m_Canvas.Text(l.name);
        ASSERT_NE(name, nullptr) << l.name;
        EXPECT_EQ(name->y, l.y) << l.name;
        // A branch name follows its "- " prefix, two characters of 6 * 1.25 pixels, which is 15.
        EXPECT_EQ(name->x, l.x + (l.name == std::string("Camera") ? 15 : 0)) << l.name << " after its prefix";
    }
    EXPECT_EQ(m_Canvas.Text(" --------"), nullptr) << "the root line is 3 lines away";
    EXPECT_EQ(m_Canvas.Text("Plain"), nullptr);
    // The topmost list line is at 215, and two lines of 12.5 above it is 190.
    EXPECT_EQ(m_Canvas.LineAt(190), "Camera.Count") << "the header, two lines above the topmost list line";

    m_Look.m_VisibleDistance = 0;
    Draw();
    std::vector<float> ys;
    // Gathers whatever is drawn outside the cursor line and the header, which has moved to 240 -
    // 25 = 215 now that no lines stand above the cursor.
    for (const RecordingCanvas::Entry& e : m_Canvas.m_Entries)
        if (e.y != 240 && e.y != 215)
            ys.push_back(e.y);
    EXPECT_TRUE(ys.empty()) << "a visible distance of 0 leaves the cursor line and the header";
    EXPECT_EQ(m_Canvas.LineAt(240), "Count| = |2| |(|1|)");
    EXPECT_EQ(m_Canvas.LineAt(215), "Camera.Count");
}

TEST_F(TuningEditorDrawing, EachLineKindWritesItsTexts)
{
    Leaf("Pos")->SetExpanded(true);
    // Gives Count an upper bound and no lower one, so its details show ".." in place of the
    // missing bound: [.. - 5].
    CLeafDesc count = Leaf("Camera.Count")->GetDesc();
    count.m_HasUpper = true;
    count.m_UpperBound = 5;
    Leaf("Camera.Count")->SetDesc(count);
    struct Case
    {
        const char* path;
        int index;
        bool details;
        const char* cursorLine;
        float y = 240;
    } cases[] = {
        {"", -1, true, "- | --------"},
        {"Camera", -1, true, "- |Camera"},
        {"Camera.Speed", 0, true, "Speed| = |1.5000000000| |(|0.0099999998| [|0.0000000000| - |10.0000000000|]|)"},
        {"Camera.Speed", 0, false, "Speed| = |1.5000000000| |(|..|)"},
        {"Camera.Count", 0, true, "Count| = |2| |(|1| [|..| - |5|]|)"},
        {"Camera.Enabled", 0, true, "Enabled| = |false| "},
        {"Camera.Mode", 0, true, "Mode| = |Off| |(|1.0000000000|)"},
        {"Pos", -1, true, "- |Pos| |(|1.0000000000|)"},
        // Value lines step down from their header line, each step cut on its
        // own: 215, 227, 239.
        {"Pos", 1, true, "[|1|] = |2.0000000000", 239},
    };
    for (const Case& c : cases)
    {
        GoTo(c.path, c.index);
        if (m_Tuning.GetShowDetails() != c.details)
            Press('I');
        Draw();
        EXPECT_EQ(m_Canvas.LineAt(c.y), c.cursorLine) << c.path << "/" << c.index;
    }

    GoTo("Camera.Count", 0);
    Draw();
    // Details are still switched on here, yet Speed, one line above the cursor, shows the short
    // "(..)".
    EXPECT_EQ(m_Canvas.LineAt(227), "Speed| = |1.5000000000| |(|..|)") << "other lines show no details";
    Branch("Camera")->SetExpanded(false);
    GoTo("Camera", -1);
    Draw();
    EXPECT_EQ(m_Canvas.LineAt(240), "+ |Camera");
    EXPECT_EQ(m_Canvas.LineAt(252), "+ |Tuning");
}

TEST_F(TuningEditorDrawing, TextsFollowEachOtherInTheirColours)
{
    GoTo("Camera.Speed", 0);
    Draw();
    // The base colour plus the active 0.5 in each channel: the leaf red goes from 0.2 to 0.7, the
    // value from 0.3 to 0.8, the details from 0.4 to 0.9.
    const TuningControl::EditorColour leafLit = Colour(0.7f, 0.5f, 0.5f), valueLit = Colour(0.8f, 0.5f, 0.5f),
                                      detailsLit = Colour(0.9f, 0.5f, 0.5f);
    struct Part
    {
        const char* text;
        TuningControl::EditorColour colour;
    } parts[] = {{"Speed", leafLit},   {" = ", leafLit},  {"1.5000000000", valueLit},
                 {" ", m_Look.m_Leaf}, {"(", detailsLit}, {")", detailsLit}};
    // Parameters of Camera start at 10 + 2 * 15. Each text must then begin where the one before it
    // ended: "Speed" takes 37, so " = " is expected at 77 and, 22 wide, puts the value at 99.
    float x = 40;
    for (const RecordingCanvas::Entry& e : m_Canvas.m_Entries)
    {
        if (e.isBox || e.y != 240 || e.text.empty())
            continue;
        EXPECT_FLOAT_EQ(e.x, x) << e.text;
        EXPECT_EQ(e.scale, 1.25f) << e.text;
        // Repeats the canvas's own cut to int; summing uncut widths would drift by up to a pixel
        // per text.
        x += static_cast<float>(static_cast<int>(6.0f * e.text.size() * 1.25f));
        // Compares colours where the text is one of the parts and passes for the rest. The single
        // space after the value is expected in the plain leaf colour, even on the cursor line.
        for (const Part& p : parts)
            EXPECT_TRUE(e.text != p.text || SameColour(e.colour, p.colour))
                << e.text << ": " << e.colour.r << " " << e.colour.g << " " << e.colour.b << " " << e.colour.a;
    }
    EXPECT_TRUE(SameColour(m_Canvas.Text("Count")->colour, m_Look.m_Leaf));
    EXPECT_TRUE(SameColour(m_Canvas.Text("Camera")->colour, m_Look.m_Branch));
}

TEST_F(TuningEditorDrawing, HighlightAddsTheActiveColourUpToOne)
{
    TuningControl::EditorColour colour = Colour(0.5f, 0.25f, 0.9f);
    colour.a = 0.3f;
    const TuningControl::EditorColour lit = TuningControl::HighlightColour(colour, Colour(0.75f, 0.5f, 0.05f), true);
    EXPECT_FLOAT_EQ(lit.r, 1.0f);
    EXPECT_FLOAT_EQ(lit.g, 0.75f);
    EXPECT_FLOAT_EQ(lit.b, 0.95f);
    EXPECT_FLOAT_EQ(lit.a, 1.0f);
    EXPECT_TRUE(SameColour(TuningControl::HighlightColour(colour, Colour(0.75f, 0.5f, 0.05f), false), colour));
}

TEST_F(TuningEditorDrawing, OpenVectorValueLinesStepDownOneCutLineAtATime)
{
    Leaf("Pos")->SetExpanded(true);
    GoTo("Pos", -1);
    Draw();
    EXPECT_EQ(m_Canvas.LineAt(252), "[|0|] = |1.0000000000");
    EXPECT_EQ(m_Canvas.LineAt(264), "[|1|] = |2.0000000000") << "252 + 12.5 cut, not 240 + 25";
    // Looks for the index text of the third value. Camera.Count also shows "2", but it lies five
    // lines above the cursor and is not drawn either.
    EXPECT_EQ(m_Canvas.Text("2"), nullptr) << "the third value line is beyond the visible distance";
    // Pos starts at x 25, and its value lines are indented by one more step.
    EXPECT_EQ(m_Canvas.Text("[")->x, 25 + 15);

    m_Look.m_VisibleDistance = 3;
    Draw();
    // The cutting goes on from the line before: 264 + 12.5 gives 276.
    EXPECT_EQ(m_Canvas.LineAt(276), "[|2|] = |3.0000000000");
}

// Scale 1 makes the widths whole numbers, so box edges can be worked out by hand. With details off
// the cursor line ends in "(..)", and a visible distance of 0 leaves the header and one list line
// to draw boxes for.
TEST_F(TuningEditorDrawing, BoxesSpanTheirTextsWithTheMarginsOnlyWhenEnabled)
{
    GoTo("Camera.Speed", 0);
    m_Look.m_TextScale = 1.0f;
    m_Look.m_VisibleDistance = 0;
    Press('I');
    Draw();
    EXPECT_TRUE(m_Canvas.Boxes().empty());

    m_Look.m_BackgroundEnabled = true;
    m_Tuning.GetFilter().SetText("SP");
    // Sets the cursor again after the filter change, so the expected header does not depend on
    // where the new filter leaves it.
    GoTo("Camera.Speed", 0);
    Draw();
    // The header at 240 - 2 * 10: "Camera.Speed" and " (SP)"; then the name
    // box and the whole line: "Speed = 1.5000000000 (..)".
    const int header = 6 * 12 + 6 * 5, name = 6 * 5, line = 6 * (5 + 3 + 12 + 1 + 4);
    struct Box
    {
        // In drawing order: header, name, whole line. The header is 102 wide, so its box runs from
        // 7 to 115; the line is 150 wide, so its box runs from 37 to 193. Each box is 10 high plus
        // the vertical margin of 5 on both sides.
        int left, top, right, bottom;
    } expected[] = {
        {10 - 3, 220 - 5, 10 + header + 3, 220 + 10 + 5},
        {40 - 3, 240 - 5, 40 + name + 3, 240 + 10 + 5},
        {40 - 3, 240 - 5, 40 + line + 3, 240 + 10 + 5},
    };
    std::vector<RecordingCanvas::Entry> boxes = m_Canvas.Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(boxes[i].left, expected[i].left) << i;
        EXPECT_EQ(boxes[i].top, expected[i].top) << i;
        EXPECT_EQ(boxes[i].right, expected[i].right) << i;
        EXPECT_EQ(boxes[i].bottom, expected[i].bottom) << i;
        EXPECT_TRUE(SameColour(boxes[i].colour, m_Look.m_Background)) << i;
    }
    EXPECT_EQ(m_Canvas.LineAt(220), "Camera.Speed| (SP)");
    EXPECT_TRUE(SameColour(m_Canvas.Text(" (SP)")->colour, m_Look.m_Filter));
    EXPECT_TRUE(SameColour(m_Canvas.Text("Camera.Speed")->colour, m_Look.m_Path));
}

// Camera is open, but the filter hides it, and its parameters must go with it rather than be drawn
// under a missing branch.
TEST_F(TuningEditorDrawing, HiddenBranchesDrawNothingBelowThem)
{
    m_Tuning.GetFilter().SetText("SINGLE");
    m_Tuning.MoveCursor(0);
    // More than the whole tree, so a text can be missing because of the filter but not because of
    // its distance.
    m_Look.m_VisibleDistance = 20;
    Draw();
    EXPECT_EQ(m_Canvas.Text("Camera"), nullptr);
    EXPECT_EQ(m_Canvas.Text("Speed"), nullptr);
    EXPECT_EQ(m_Canvas.Text("Pos"), nullptr);
    ASSERT_NE(m_Canvas.Text("Single"), nullptr);
    // One line below the root at 240: hidden lines take up no space, or Single would be nine lines
    // down.
    EXPECT_EQ(m_Canvas.Text("Single")->y, 252);
}
