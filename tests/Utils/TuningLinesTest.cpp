// The editor's view of the tuning tree: numbered lines and back, opened
// branches, the visibility filter and the cursor.
#include "Engine/Utils/TuningControl.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>

namespace
{
// Empty parts are kept: "a..b" gives three names with an empty one in the middle, and "" gives one
// empty name rather than no names. A caller that may hold the root's empty path has to treat that
// case apart.
std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        size_t dot = path.find('.', start);
        // After the last dot the count is npos, which substr takes as the rest of the string.
        parts.push_back(path.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

// Camera { Speed, Tour { Length } }, Tuning { Colors { Leaves { r, g } }, Pos (vector of 3) }, Top
class TuningLines : public ::testing::Test
{
protected:
    // Speed is made before Tour, yet the line tests expect Tour first, so the order they check
    // cannot come from creation order alone.
    void SetUp() override
    {
        m_Tuning.GetValuePtr("Camera.Speed");
        m_Tuning.GetValuePtr("Camera.Tour.Length");
        m_Tuning.GetValuePtr("Tuning.Colors.Leaves.r");
        m_Tuning.GetValuePtr("Tuning.Colors.Leaves.g");
        CLeafDesc vector;
        vector.m_IsVector = true;
        // GetValuePtr would make a plain leaf with one float, so the vector leaf is made from a
        // description and its three values.
        m_Tuning.GetRoot().CreateLeaf({"Tuning", "Pos"}, vector, {1.0f, 2.0f, 3.0f});
        m_Tuning.GetValuePtr("Top");
        // Opens the root alone. Camera and Tuning stay closed, which gives the four starting lines
        // that the cursor test counts on.
        m_Tuning.GetRoot().SetExpanded(true);
    }

    // Writes a line as path, slash and value index, so one comparison checks order and kind
    // together. Index -1 is a line that holds no value: a branch or the header of a vector leaf.
    // "Tuning.Pos/1" is the second value of Pos.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < m_Tuning.GetRoot().GetLineCount(); ++i)
        {
            TuningControl::CLine line = m_Tuning.GetRoot().GetLine(i, std::string());
            lines.push_back(line.m_Path + "/" + std::to_string(line.m_ValueIndex));
        }
        return lines;
    }

    TuningControl::CBranch* Branch(const std::string& path) { return m_Tuning.GetRoot().FindBranchByPath(Split(path)); }

    TuningControl m_Tuning;
};
} // namespace

TEST_F(TuningLines, LinesListBranchesBeforeLeavesAndOpenVectorsValueByValue)
{
    // The root's path is empty, hence "/-1". Top is a plain leaf and takes a single value line,
    // index 0, without a header.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/-1", "Camera/-1", "Tuning/-1", "Top/0"}));

    m_Tuning.GetRoot().SetExpandedAll(true);
    // Fifteen lines, numbered 0 to 14. An open branch lists its sub-branches before its own
    // leaves, and Pos takes its header at 10 and its values at 11 to 13.
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"/-1", "Camera/-1", "Camera.Tour/-1", "Camera.Tour.Length/0", "Camera.Speed/0",
                                        "Tuning/-1", "Tuning.Colors/-1", "Tuning.Colors.Leaves/-1",
                                        "Tuning.Colors.Leaves.r/0", "Tuning.Colors.Leaves.g/0", "Tuning.Pos/-1",
                                        "Tuning.Pos/0", "Tuning.Pos/1", "Tuning.Pos/2", "Top/0"}));

    // Closing Pos drops its three value lines but keeps the header at 10: 15 - 3 = 12 lines, so
    // the last valid number is now 11.
    m_Tuning.GetLeaf("Tuning.Pos")->SetExpanded(false);
    EXPECT_EQ(m_Tuning.GetRoot().GetLine(10, "").m_ValueIndex, -1) << "a closed vector leaf shows its header line";
    EXPECT_EQ(m_Tuning.GetRoot().GetLineCount(), 12);

    // A number past the end gives an empty line. Its path looks like the root's, so a null m_Node
    // is what tells the two apart.
    TuningControl::CLine past = m_Tuning.GetRoot().GetLine(12, "");
    EXPECT_EQ(past.m_Node, nullptr);
    EXPECT_EQ(past.m_ValueIndex, 0);
    EXPECT_EQ(past.m_Path, "");
}

// GetLineIndex has to undo GetLine for path and value index together, since the header of Pos and
// its values share one path.
TEST_F(TuningLines, GetLineIndexFindsTheLineOfEveryNodeAndValue)
{
    m_Tuning.GetRoot().SetExpandedAll(true);
    for (int i = 0; i < m_Tuning.GetRoot().GetLineCount(); ++i)
    {
        TuningControl::CLine line = m_Tuning.GetRoot().GetLine(i, "");
        // The root is addressed by an empty list of names; Split would turn its path into one
        // empty name.
        std::vector<std::string> parts = line.m_Path.empty() ? std::vector<std::string>() : Split(line.m_Path);
        EXPECT_EQ(m_Tuning.GetRoot().GetLineIndex(parts, line.m_ValueIndex), i) << line.m_Path;
    }
    // An unknown name directly under the root gives 0, the root's own line, while a path that
    // fails deeper down gives INT_MIN.
    EXPECT_EQ(m_Tuning.GetRoot().GetLineIndex(Split("Nowhere"), -1), 0);
    EXPECT_EQ(m_Tuning.GetRoot().GetLineIndex(Split("Nowhere.Deep"), -1), INT_MIN);
}

TEST_F(TuningLines, RemovedAndEmptyBranchesTakeNoLines)
{
    // Camera has no leaf of its own left and Tour has none either, so both leaves must go before
    // Camera counts as removed. The root still has live leaves under Tuning and Top.
    m_Tuning.GetLeaf("Camera.Speed")->Remove();
    m_Tuning.GetLeaf("Camera.Tour.Length")->Remove();
    EXPECT_TRUE(Branch("Camera")->IsRemoved());
    EXPECT_FALSE(Branch("Camera")->IsVisible());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/-1", "Tuning/-1", "Top/0"}));
    EXPECT_FALSE(m_Tuning.GetRoot().IsRemoved());
    EXPECT_TRUE(m_Tuning.GetRoot().IsVisible());
}

// Capitals in the filter match names of either case, but small letters match nothing: "SPEED"
// finds Speed and "speed" does not. A match on a branch shows the leaves below it, and dotted
// parts may skip levels, as "COL.R." passes over Leaves. The result does not tell whether
// something matched: "SPEED" gives false and shows a leaf.
TEST_F(TuningLines, FilterShowsMatchingLeavesAndOpensTheBranchesOnTheWay)
{
    struct Case
    {
        const char* text;
        bool result;
        const char* keptText;
        std::vector<std::string> visible;
    } cases[] = {
        {"speed", false, "speed", {}},
        {"SPEED", false, "SPEED", {"Camera.Speed"}},
        {"TOUR", false, "TOUR", {"Camera.Tour.Length"}},
        {"CAMERA", false, "CAMERA", {"Camera.Speed", "Camera.Tour.Length"}},
        {"E", false, "E", {"Camera.Speed", "Camera.Tour.Length", "Tuning.Colors.Leaves.r", "Tuning.Colors.Leaves.g"}},
        {"COL.R.", true, "COL.R.", {"Tuning.Colors.Leaves.r"}},
        {"TUNING . P", false, "TUNING.P", {"Tuning.Pos"}},
        {"SPEED LENGTH", false, "SPEED", {"Camera.Speed"}},
        {"",
         true,
         "",
         {"Camera.Speed", "Camera.Tour.Length", "Tuning.Colors.Leaves.r", "Tuning.Colors.Leaves.g", "Tuning.Pos",
          "Top"}},
    };
    // Holds the fixture's six leaves, so the loop also checks those that must be hidden. A leaf
    // added to SetUp belongs here and in the lists of the cases that show it.
    const char* all[] = {"Camera.Speed",           "Camera.Tour.Length", "Tuning.Colors.Leaves.r",
                         "Tuning.Colors.Leaves.g", "Tuning.Pos",         "Top"};
    for (const Case& c : cases)
    {
        // The cases run on one tree, so each text must fully replace the one before: "SPEED" has
        // to bring back a leaf that "speed" has just hidden.
        EXPECT_EQ(m_Tuning.GetFilter().SetText(c.text), c.result) << c.text;
        EXPECT_EQ(m_Tuning.GetFilter().GetText(), c.keptText) << c.text;
        for (const char* name : all)
        {
            bool expected = std::find(c.visible.begin(), c.visible.end(), name) != c.visible.end();
            EXPECT_EQ(m_Tuning.GetLeaf(name)->IsVisible(), expected) << c.text << ": " << name;
        }
    }
}

TEST_F(TuningLines, FilterOpensBranchesUntilClearedOrClosedByHand)
{
    // No branch was opened by hand here; the filter alone opens the way down to r. Camera, Pos and
    // g lose their lines.
    m_Tuning.GetFilter().SetText("LEAVES.R");
    EXPECT_TRUE(Branch("Tuning")->IsExpanded());
    EXPECT_TRUE(Branch("Tuning.Colors")->IsExpanded());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/-1", "Tuning/-1", "Tuning.Colors/-1", "Tuning.Colors.Leaves/-1",
                                                 "Tuning.Colors.Leaves.r/0"}));
    EXPECT_EQ(m_Tuning.GetRoot().GetLineIndex(Split("Camera.Speed"), 0), INT_MIN) << "hidden by the filter";

    // Resets the flags below the root that record opening by hand. IsExpanded also counts the
    // filter's hold, so Tuning still reads as open.
    m_Tuning.GetRoot().SetExpandedAll(false);
    EXPECT_TRUE(m_Tuning.GetRoot().m_Expanded) << "the root's own flag stays";
    EXPECT_TRUE(Branch("Tuning")->IsExpanded()) << "the filter still holds it open";

    Branch("Tuning.Colors")->SetExpanded(false);
    EXPECT_FALSE(Branch("Tuning.Colors")->IsExpanded()) << "closing by hand closes for good";

    // Tuning is now held open twice, by the filter and by hand, and only the second outlasts
    // Clear. Colors has just the filter's hold.
    m_Tuning.GetFilter().SetText("LEAVES.R");
    Branch("Tuning")->SetExpanded(true);
    EXPECT_TRUE(m_Tuning.GetFilter().Clear());
    EXPECT_TRUE(m_Tuning.GetLeaf("Top")->IsVisible());
    EXPECT_TRUE(Branch("Tuning")->IsExpanded()) << "opened by hand";
    EXPECT_FALSE(Branch("Tuning.Colors")->IsExpanded()) << "only the filter had opened it";

    EXPECT_TRUE(m_Tuning.GetFilter().Backspace()) << "backspace on an empty filter does nothing";
    // "TOPX" matches no leaf. Backspace has to apply the shortened text at once, or Top would stay
    // hidden.
    m_Tuning.GetFilter().SetText("TOPX");
    EXPECT_FALSE(m_Tuning.GetLeaf("Top")->IsVisible());
    m_Tuning.GetFilter().Backspace();
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "TOP");
    EXPECT_TRUE(m_Tuning.GetLeaf("Top")->IsVisible());
    m_Tuning.GetFilter().SetText("..");
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "") << "no part read: nothing kept";
    EXPECT_TRUE(m_Tuning.GetLeaf("Camera.Speed")->IsVisible());
}

TEST_F(TuningLines, CursorStaysInsideTheLinesAndFollowsItsNode)
{
    m_Tuning.MoveCursor(2);
    EXPECT_EQ(m_Tuning.GetCurrentPath(), "Tuning");
    EXPECT_TRUE(m_Tuning.GetCurrentNode()->m_Active);
    EXPECT_EQ(m_Tuning.GetCurrentValueIndex(), -1);

    // 2 + 100 is cut to 3, the last of the four lines; the move back below is cut to 0 in the same
    // way.
    m_Tuning.MoveCursor(100);
    EXPECT_EQ(m_Tuning.GetCursorLine(), 3);
    EXPECT_EQ(m_Tuning.GetCurrentPath(), "Top");
    EXPECT_FALSE(Branch("Tuning")->m_Active) << "the previous node is no longer active";

    m_Tuning.MoveCursor(-100);
    EXPECT_EQ(m_Tuning.GetCursorLine(), 0);
    EXPECT_EQ(m_Tuning.GetCurrentNode(), &m_Tuning.GetRoot());
    EXPECT_EQ(m_Tuning.GetCurrentPath(), "");

    // Tuning is closed at this point, so Pos has no line until the restore sets the branch's own
    // flag.
    m_Tuning.RestoreCursor(Split("Tuning.Pos"), -1);
    EXPECT_TRUE(Branch("Tuning")->m_Expanded) << "the branches along the path open";
    EXPECT_EQ(m_Tuning.GetCurrentPath(), "Tuning.Pos");
    EXPECT_EQ(m_Tuning.GetCurrentValueIndex(), -1) << "the header line of the vector leaf";
    EXPECT_EQ(m_Tuning.GetLeaf("Tuning.Pos")->m_ActiveValue, -1);

    // Top has no line under this filter, so there is nowhere to restore to.
    m_Tuning.GetFilter().SetText("SPEED");
    m_Tuning.RestoreCursor(Split("Top"), -1);
    EXPECT_EQ(m_Tuning.GetCursorLine(), 0) << "a hidden node puts the cursor on the root line";
}
