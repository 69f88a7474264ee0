// The tuning tree: lookups and creation, value rules, the modified test, and
// pointers that stay live for the tree's life.
#include "Engine/Utils/TuningControl.h"
#include <gtest/gtest.h>

namespace
{
// Takes the name as one part without splitting at dots, and searches without creating. The tests
// use the result unchecked, so the leaf has to be made first.
TuningControl::CLeaf* Leaf(TuningControl& tuning, const std::string& name)
{
    return tuning.GetRoot().FindLeafByPath(std::vector<std::string>{name});
}

// A leaf with the given description and one value, as a file line makes it.
TuningControl::CValue& MakeValue(TuningControl& tuning, const std::string& name, const CLeafDesc& desc, float value)
{
    // The returned reference points into the tree, so the TuningControl must outlive it.
    tuning.GetRoot().CreateLeaf({name}, desc, {value});
    return tuning.GetRoot().FindLeaf(name)->GetValue(0);
}
} // namespace

TEST(TuningTree, LookupCreatesAPlainFloatParameterWithoutMarkingTheTreeModified)
{
    TuningControl tuning;
    // Asking whether a name exists must not create it, or the lookup below would find a leaf
    // already there.
    EXPECT_FALSE(tuning.Exists("Camera.InterpolationTime"));
    float* value = tuning.GetValuePtr("Camera.InterpolationTime");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 0.0f);
    EXPECT_TRUE(tuning.Exists("Camera.InterpolationTime"));
    // The new leaf's current and stored values are both 0, so there is nothing to save.
    EXPECT_FALSE(tuning.IsModified());

    TuningControl::CBranch* camera = tuning.GetRoot().FindBranch("Camera");
    ASSERT_NE(camera, nullptr);
    TuningControl::CLeaf* leaf = camera->FindLeaf("InterpolationTime");
    ASSERT_NE(leaf, nullptr);
    const CLeafDesc& desc = leaf->GetDesc();
    EXPECT_EQ(desc.m_Type, CLeafDesc::TypeFloat);
    // A step is ten to this power, so a plain parameter moves by 1.
    EXPECT_EQ(desc.m_StepExponent, 0);
    EXPECT_EQ(desc.m_Precision, -5);
    EXPECT_FALSE(desc.m_HasLower);
    EXPECT_FALSE(desc.m_HasUpper);
    EXPECT_FALSE(desc.m_IsVector);
    ASSERT_EQ(leaf->GetValueCount(), 1u);
    EXPECT_TRUE(leaf->GetValue(0).m_Accessed);
    // The pointer handed out is the record's own m_Current, so code that writes through it changes
    // the tree directly, with no clamping.
    EXPECT_EQ(&leaf->GetValue(0).m_Current, value);
}

// The caller's default becomes the current value while the stored one stays 0. That gap is what
// marks the tree as modified.
TEST(TuningTree, MissingParametersGetTheCallersDefaultOnlyThroughGetValue)
{
    TuningControl tuning;
    float* value = tuning.GetValue("Glow.Strength", 2.5f);
    EXPECT_EQ(*value, 2.5f);
    EXPECT_TRUE(tuning.IsModified()) << "a default that differs from 0 must reach the file at the next save";
    // The second default is ignored because the leaf exists by now: the pointer is the same and
    // 2.5 stays.
    EXPECT_EQ(tuning.GetValue("Glow.Strength", 7.0f), value);
    EXPECT_EQ(*value, 2.5f);

    EXPECT_EQ(tuning.GetValueEntry("Glow.Radius", 4.0f)->m_Current, 4.0f);
    EXPECT_TRUE(tuning.GetValueEntry("Glow.Radius", 4.0f)->m_Accessed);

    EXPECT_EQ(*tuning.GetValuePtr("Glow.Other"), 0.0f);
    // Asking for a list makes a missing parameter a vector leaf with a single 0, not an empty
    // list.
    std::vector<float> values = tuning.GetValues("Glow.Weights");
    EXPECT_EQ(values, std::vector<float>{0.0f});
    EXPECT_TRUE(tuning.GetRoot().FindBranch("Glow")->FindLeaf("Weights")->GetDesc().m_IsVector);
}

// Remove only marks the leaf. The record and its address survive, so a pointer taken earlier still
// works once a lookup revives the parameter.
TEST(TuningTree, LookupBringsARemovedParameterBackIntoUse)
{
    TuningControl tuning;
    float* value = tuning.GetValuePtr("Old.Value");
    TuningControl::CLeaf* leaf = tuning.GetLeaf("Old.Value");
    leaf->Remove();
    EXPECT_TRUE(leaf->IsRemoved());
    EXPECT_EQ(tuning.GetValue("Old.Value", 3.0f), value);
    EXPECT_FALSE(leaf->IsRemoved());
    EXPECT_EQ(*value, 0.0f) << "the default only applies to a parameter that did not exist";
}

TEST(TuningTree, NamesAreSplitAtEveryDotAndComparedByteForByte)
{
    TuningControl tuning;
    // Pos becomes a branch through the first name and a leaf through the second. Branches and
    // leaves are looked up separately, so neither hides the other.
    tuning.GetValuePtr("Tuning.Pos.x");
    tuning.GetValuePtr("Tuning.Pos");
    TuningControl::CBranch* branch = tuning.GetRoot().FindBranch("Tuning");
    ASSERT_NE(branch, nullptr);
    EXPECT_NE(branch->FindBranch("Pos"), nullptr);
    EXPECT_NE(branch->FindLeaf("Pos"), nullptr) << "a leaf and a branch may share a name";

    *tuning.GetValuePtr("Light.Color") = 1.0f;
    *tuning.GetValuePtr("Light.color") = 2.0f;
    // The two names differ only in the case of one letter, and each must keep the value written to
    // it.
    EXPECT_EQ(*tuning.GetValuePtr("Light.Color"), 1.0f);
    EXPECT_EQ(*tuning.GetValuePtr("Light.color"), 2.0f);

    // Two dots in a row enclose an empty name, which is a real branch between a and b. A dot at
    // the end likewise makes a leaf with an empty name.
    tuning.GetValuePtr("a..b");
    TuningControl::CBranch* empty = tuning.GetRoot().FindBranch("a")->FindBranch("");
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->FindLeaf("b"), nullptr);

    tuning.GetValuePtr("end.");
    EXPECT_NE(tuning.GetRoot().FindBranch("end")->FindLeaf(""), nullptr);
}

// The lower bound is applied first and the upper last, so the upper wins when they cross: with 2
// and 1, an input of 0 rises to 2 and then falls to 1. A Bool becomes 1 for anything clearly off
// zero, negatives included, and 0 for 1e-11. An Int is stored unrounded.
TEST(TuningTree, SetValueClampsToTheRangeAndAppliesTheBoolRule)
{
    struct Case
    {
        const char* what;
        bool hasLower;
        float lower;
        bool hasUpper;
        float upper;
        int type;
        float input;
        float expected;
    } cases[] = {
        {"inside the range", true, 0.0f, true, 1.0f, CLeafDesc::TypeFloat, 0.5f, 0.5f},
        {"below the lower bound", true, 0.0f, true, 1.0f, CLeafDesc::TypeFloat, -3.0f, 0.0f},
        {"above the upper bound", true, 0.0f, true, 1.0f, CLeafDesc::TypeFloat, 3.0f, 1.0f},
        {"lower bound only", true, 2.0f, false, 0.0f, CLeafDesc::TypeFloat, 100.0f, 100.0f},
        {"crossed bounds, above", true, 2.0f, true, 1.0f, CLeafDesc::TypeFloat, 5.0f, 1.0f},
        {"crossed bounds, below", true, 2.0f, true, 1.0f, CLeafDesc::TypeFloat, 0.0f, 1.0f},
        {"bool from a fraction", false, 0.0f, false, 0.0f, CLeafDesc::TypeBool, 0.3f, 1.0f},
        {"bool from a negative", false, 0.0f, false, 0.0f, CLeafDesc::TypeBool, -2.0f, 1.0f},
        {"bool from a tiny value", false, 0.0f, false, 0.0f, CLeafDesc::TypeBool, 1e-11f, 0.0f},
        {"int keeps its fraction", false, 0.0f, false, 0.0f, CLeafDesc::TypeInt, 2.7f, 2.7f},
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        CLeafDesc desc;
        // The flags decide whether a bound counts, not its number: the "lower bound only" case has
        // an upper bound of 0 and still lets 100 through.
        desc.m_HasLower = c.hasLower;
        desc.m_LowerBound = c.lower;
        desc.m_HasUpper = c.hasUpper;
        desc.m_UpperBound = c.upper;
        desc.m_Type = c.type;
        TuningControl::CValue& value = MakeValue(tuning, "p", desc, 0.0f);
        value.SetValue(c.input);
        // Exact comparison is fine here, as each result is the input itself, a bound, or a plain 0
        // or 1.
        EXPECT_EQ(value.m_Current, c.expected) << c.what;
    }
}

// Whole-number types cannot use fractional steps or decimals, so the negative exponent and
// precision of the Int are raised to 0. A Bool loses positive ones as well.
TEST(TuningTree, DescriptionsAreNormalisedByType)
{
    TuningControl tuning;
    CLeafDesc desc;
    desc.m_StepExponent = -2;
    desc.m_Precision = -3;
    desc.m_Type = CLeafDesc::TypeInt;
    tuning.GetRoot().CreateLeaf({"i"}, desc, {1.0f});
    EXPECT_EQ(Leaf(tuning, "i")->GetDesc().m_StepExponent, 0);
    EXPECT_EQ(Leaf(tuning, "i")->GetDesc().m_Precision, 0);

    desc.m_StepExponent = 2;
    desc.m_Precision = 3;
    desc.m_Type = CLeafDesc::TypeBool;
    tuning.GetRoot().CreateLeaf({"b"}, desc, {1.0f});
    EXPECT_EQ(Leaf(tuning, "b")->GetDesc().m_StepExponent, 0);
    EXPECT_EQ(Leaf(tuning, "b")->GetDesc().m_Precision, 0);

    desc.m_Type = CLeafDesc::TypeFloat;
    desc.m_StepExponent = -2;
    desc.m_Precision = -3;
    tuning.GetRoot().CreateLeaf({"f"}, desc, {1.0f});
    // A Float keeps its negative settings, so one change down takes the exponent from -2 to -3
    // while the precision stays at -3.
    Leaf(tuning, "f")->ChangeStep(-1);
    EXPECT_EQ(Leaf(tuning, "f")->GetDesc().m_StepExponent, -3);
    EXPECT_EQ(Leaf(tuning, "f")->GetDesc().m_Precision, -3);
}

// Floats print with ten decimals, which shows the nearest float to 0.79 instead of the typed
// number. Ints are cut toward zero, so -2.7 reads "-2". Text being edited replaces the value, even
// when unfinished like "12.", and an unknown type gives an empty text.
TEST(TuningTree, ValueTextFollowsTypeEnumerationAndEditText)
{
    struct Case
    {
        int type;
        float value;
        bool enumItems;
        bool enumDisplay;
        const char* editText;
        const char* expected;
    } cases[] = {
        {CLeafDesc::TypeFloat, 0.79f, false, false, "", "0.7900000215"},
        {CLeafDesc::TypeInt, 2.7f, false, false, "", "2"},
        {CLeafDesc::TypeInt, -2.7f, false, false, "", "-2"},
        {CLeafDesc::TypeBool, 1.0f, false, false, "", "true"},
        {CLeafDesc::TypeBool, 0.0f, false, false, "", "false"},
        {CLeafDesc::TypeFloat, 1.25f, true, true, "", "AR_5_4"},
        {CLeafDesc::TypeFloat, 1.0f, true, true, "", "--Undefined--"},
        {CLeafDesc::TypeFloat, 1.25f, true, false, "", "1.2500000000"},
        {CLeafDesc::TypeFloat, 1.0f, false, false, "12.", "12."},
        {7, 1.0f, false, false, "", ""},
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        CLeafDesc desc;
        desc.m_Type = c.type;
        if (c.enumItems)
            desc.m_EnumItems = {{"AR_4_3", 1.33f}, {"AR_5_4", 1.25f}};
        TuningControl::CValue& value = MakeValue(tuning, "p", desc, c.value);
        // Set in each case because a new value that matches an item turns the item display on by
        // itself. Without this the 1.25 case with the display off would print "AR_5_4".
        value.SetEnumDisplay(c.enumDisplay);
        value.m_EditText = c.editText;
        EXPECT_EQ(value.GetText(), c.expected) << "type " << c.type << " value " << c.value;
    }
}

// Items are matched with a small tolerance: 2.000001 counts as High, index 1, while 1.5 lies too
// far from both.
TEST(TuningTree, ANewValueShowsItsEnumerationItemOnlyWhenItMatchesOne)
{
    TuningControl tuning;
    CLeafDesc desc;
    desc.m_EnumItems = {{"Low", 1.0f}, {"High", 2.0f}};
    tuning.GetRoot().CreateLeaf({"m"}, desc, {2.000001f});
    tuning.GetRoot().CreateLeaf({"n"}, desc, {1.5f});
    EXPECT_TRUE(Leaf(tuning, "m")->IsEnumDisplay(0));
    EXPECT_EQ(Leaf(tuning, "m")->GetValue(0).GetEnumIndex(), 1);
    EXPECT_FALSE(Leaf(tuning, "n")->IsEnumDisplay(0));
    // The results agree with the display state after the call, not with success. A value that
    // matches no item may still be switched to item display by request, but a leaf without items
    // may not.
    EXPECT_FALSE(Leaf(tuning, "n")->SetEnumDisplay(0, false));
    EXPECT_TRUE(Leaf(tuning, "n")->SetEnumDisplay(0, true));

    TuningControl::CLeaf* plain = tuning.GetLeaf("plain");
    EXPECT_FALSE(plain->SetEnumDisplay(0, true)) << "no items, no enumeration display";
}

TEST(TuningTree, StepValueMovesByThePowerOfTenOrWrapsThroughTheItems)
{
    TuningControl tuning;
    CLeafDesc desc;
    desc.m_StepExponent = -1;
    desc.m_HasUpper = true;
    desc.m_UpperBound = 1.0f;
    tuning.GetRoot().CreateLeaf({"s"}, desc, {0.95f});
    TuningControl::CLeaf* s = Leaf(tuning, "s");
    // The exponent -1 gives steps of 0.1: 0.95 goes down to 0.85, back to 0.95, and then to 1.05,
    // which the bound cuts to 1.
    s->StepValue(0, -1);
    // The sum carries rounding, hence the tolerant comparison. The clamped result below is the
    // bound itself and can be compared exactly.
    EXPECT_FLOAT_EQ(s->GetValue(0).m_Current, 0.85f);
    s->StepValue(0, +1);
    s->StepValue(0, +1);
    EXPECT_EQ(s->GetValue(0).m_Current, 1.0f) << "stepping clamps";

    // Starts from a fresh description; the upper bound of 1 left over from s would otherwise cut B
    // and C down to 1.
    desc = CLeafDesc();
    desc.m_EnumItems = {{"A", 1.0f}, {"B", 2.0f}, {"C", 3.0f}};
    tuning.GetRoot().CreateLeaf({"e"}, desc, {1.0f});
    TuningControl::CLeaf* e = Leaf(tuning, "e");
    // Stepping goes through the items in display mode, so the wrap checks below depend on this.
    ASSERT_TRUE(e->IsEnumDisplay(0));
    e->StepValue(0, -1);
    EXPECT_EQ(e->GetValue(0).m_Current, 3.0f) << "down from the first item wraps to the last";
    e->StepValue(0, +1);
    EXPECT_EQ(e->GetValue(0).m_Current, 1.0f) << "up from the last item wraps to the first";

    // Writes the field directly, past SetValue, to get a value that matches no item while the item
    // display is still on.
    e->GetValue(0).m_Current = 7.0f;
    EXPECT_EQ(e->GetValue(0).GetText(), "--Undefined--");
    e->StepValue(0, +1);
    EXPECT_EQ(e->GetValue(0).m_Current, 1.0f) << "a value matching no item steps up to the first";
}

// The result tells whether the whole text was a number, not whether the value changed: "0.5abc"
// sets 0.5 and still gives false. Accepted numbers are clamped, so "-3e-1" ends at 0 and "5" at 1.
// Without a leading number the value stays at 0.75.
TEST(TuningTree, ApplyEditTextTakesALeadingNumberAndAlwaysEmptiesTheText)
{
    struct Case
    {
        const char* text;
        bool result;
        float expected;
    } cases[] = {
        {" 0.25 ", true, 0.25f}, {"-3e-1", true, 0.0f}, {"5", true, 1.0f},
        {"0.5abc", false, 0.5f}, {"abc", false, 0.75f}, {"", false, 0.75f},
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        CLeafDesc desc;
        desc.m_EnumItems = {{"Half", 0.5f}};
        desc.m_HasLower = true;
        desc.m_HasUpper = true;
        desc.m_UpperBound = 1.0f;
        TuningControl::CValue& value = MakeValue(tuning, "p", desc, 0.75f);
        // Turned on by hand, as 0.75 matches no item, so that the last check can see typed text
        // switch it off.
        value.SetEnumDisplay(true);
        // Characters go in one at a time, as from a keyboard. The empty case appends none, so
        // ApplyEditText also runs on an empty text.
        for (const char* p = c.text; *p; ++p)
            value.AppendEditChar(*p);
        EXPECT_EQ(value.ApplyEditText(), c.result) << '"' << c.text << '"';
        EXPECT_EQ(value.m_Current, c.expected) << '"' << c.text << '"';
        EXPECT_TRUE(value.m_EditText.empty());
        if (*c.text)
        {
            EXPECT_FALSE(value.m_EnumDisplay);
        }
    }
}

// A leaf counts when its current value is away from its stored one by more than the tolerance. x
// is never touched, so the answers below depend on y alone.
TEST(TuningTree, ModifiedTestCountsVisibleAndRemovedLeavesButNotHiddenOnes)
{
    TuningControl tuning;
    tuning.GetRoot().CreateLeaf({"A", "x"}, CLeafDesc(), {1.0f});
    tuning.GetRoot().CreateLeaf({"B", "y"}, CLeafDesc(), {1.0f});
    EXPECT_FALSE(tuning.IsModified());

    TuningControl::CLeaf* y = tuning.GetLeaf("B.y");
    *tuning.GetValuePtr("B.y") = 1.0f + 1e-7f;
    // As a float, 1 + 1e-7 rounds to 1 + 1.1920929e-7, the next float after 1. The difference
    // therefore equals the tolerance, which still counts as unchanged.
    EXPECT_FALSE(tuning.IsModified()) << "differences within 1.1920929e-7 do not count";
    *tuning.GetValuePtr("B.y") = 2.0f;
    EXPECT_TRUE(tuning.IsModified());

    y->SetVisible(false);
    EXPECT_FALSE(tuning.IsModified()) << "a leaf hidden by the filter does not count";
    // Made visible again before the removal, since a hidden leaf would not count whether removed
    // or not.
    y->SetVisible(true);
    y->Remove();
    EXPECT_TRUE(tuning.IsModified()) << "a removed leaf still counts";
}

TEST(TuningTree, InsertAndEraseValuesOfAVectorParameter)
{
    TuningControl tuning;
    CLeafDesc desc;
    desc.m_IsVector = true;
    tuning.GetRoot().CreateLeaf({"v"}, desc, {1.0f, 2.0f});
    TuningControl::CLeaf* v = Leaf(tuning, "v");
    // Index -1 inserts in front of the first value. The list goes from {1, 2} to {0, 1, 2}, and
    // inserting after index 2 then appends another 0.
    v->InsertValueAfter(-1);
    v->InsertValueAfter(2);
    // Has to stop the test on failure, because the checks below read up to index 3.
    ASSERT_EQ(v->GetValueCount(), 4u);
    EXPECT_EQ(v->GetValue(0).m_Current, 0.0f);
    EXPECT_EQ(v->GetValue(1).m_Current, 1.0f);
    EXPECT_EQ(v->GetValue(2).m_Current, 2.0f);
    EXPECT_EQ(v->GetValue(3).m_Current, 0.0f);
    // Later values move down after each erase, so three calls at index 0 leave only the appended
    // 0.
    v->EraseValue(0);
    v->EraseValue(0);
    v->EraseValue(0);
    ASSERT_EQ(v->GetValueCount(), 1u);
    v->EraseValue(0);
    EXPECT_EQ(v->GetValueCount(), 1u) << "the last value is never erased";
}

// Other subsystems keep these pointers as live floats for the whole run.
TEST(TuningTree, HandedOutPointersStayLiveWhenTheTreeAndVectorsGrow)
{
    // Takes a pointer to the float, its record and its leaf, because growth at any of these levels
    // could move what callers hold.
    TuningControl tuning;
    float* first = tuning.GetValuePtr("Glow.Weights");
    TuningControl::CValue* entry = tuning.GetValueEntry("Glow.Weights", 0.0f);
    TuningControl::CLeaf* leaf = tuning.GetLeaf("Glow.Weights");
    *first = 0.5f;

    // Each round adds a sibling leaf in Glow and a new branch under the root, and asks for one
    // more value after the last in the watched leaf. Containers that moved their elements when
    // growing would break the checks that follow.
    for (int i = 0; i < 200; ++i)
    {
        tuning.GetValuePtr("Glow.Other" + std::to_string(i));
        tuning.GetValuePtr("Branch" + std::to_string(i) + ".Leaf");
        leaf->InsertValueAfter(static_cast<int>(leaf->GetValueCount()) - 1);
    }
    EXPECT_EQ(tuning.GetLeaf("Glow.Weights"), leaf);
    EXPECT_EQ(tuning.GetValuePtr("Glow.Weights"), first);
    EXPECT_EQ(&entry->m_Current, first);
    EXPECT_EQ(*first, 0.5f);

    // A file line with more values grows the vector; one with fewer shrinks
    // it. Neither may move the first record.
    CLeafDesc desc;
    desc.m_IsVector = true;
    // The same path finds the existing leaf, so this writes 0.25 into the first record instead of
    // building a new leaf.
    tuning.GetRoot().CreateLeaf({"Glow", "Weights"}, desc, std::vector<float>(500, 0.25f));
    EXPECT_EQ(*first, 0.25f) << "the existing record is updated in place";
    EXPECT_EQ(&leaf->GetValue(0).m_Current, first);
    // Shrinks from 500 values to one. The extra records go from the end, and the first takes 0.125
    // at its old address.
    tuning.GetRoot().CreateLeaf({"Glow", "Weights"}, desc, {0.125f});
    EXPECT_EQ(*first, 0.125f);
    EXPECT_EQ(leaf->GetValueCount(), 1u);
    EXPECT_EQ(tuning.GetValues("Glow.Weights"), std::vector<float>{0.125f});
}

// Applying a line again overwrites both the current and the stored value, so the unsaved 3 is lost
// and the tree counts as unmodified. Only the accessed mark comes through from before.
TEST(TuningTree, ReapplyingALineUpdatesTheExistingValueRecordInPlace)
{
    TuningControl tuning;
    CLeafDesc desc;
    desc.m_HasUpper = true;
    desc.m_UpperBound = 10.0f;
    tuning.GetRoot().CreateLeaf({"Camera", "Speed"}, desc, {1.0f});
    float* speed = tuning.GetValuePtr("Camera.Speed");
    *speed = 3.0f;
    ASSERT_TRUE(tuning.IsModified());

    desc.m_UpperBound = 5.0f;
    tuning.GetRoot().CreateLeaf({"Camera", "Speed"}, desc, {2.0f});
    EXPECT_EQ(*speed, 2.0f);
    TuningControl::CValue& value = tuning.GetLeaf("Camera.Speed")->GetValue(0);
    EXPECT_EQ(value.m_Stored, 2.0f);
    EXPECT_EQ(value.m_Desc->m_UpperBound, 5.0f) << "the record follows the new description";
    EXPECT_TRUE(value.m_Accessed) << "the program did ask for it";
    EXPECT_FALSE(tuning.IsModified());
    // Shows which description is in force: the old bound of 10 would let 8 through, the new one
    // cuts it to 5.
    value.SetValue(8.0f);
    EXPECT_EQ(*speed, 5.0f);
}
