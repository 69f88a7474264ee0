// How the tuning tree maps to the editor's numbered lines and back, when a
// branch counts as opened, the visibility filter, and the editor's cursor.
#include "Engine/Utils/TuningControl.h"
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_push_back_actor.hpp>
#include <algorithm>
#include <cctype>
#include <climits>

namespace
{
// Numbers the rows of the tuning tree from 0, the branch's own row, with its child branches next
// and its leaves after them. GetLine and GetLineIndex walk in that same order and add up
// GetLineCount, so a change of order or count has to be made in all three. The counts depend on
// visibility and expansion, so a kept line number can go stale when either changes; MoveCursor(0)
// fits the cursor to the tree again. The filter opens branches through m_FilterOpened, which
// leaves m_Expanded as it was.
std::string ChildPath(const std::string& path, const std::string& name)
{
    return path.empty() ? name : path + "." + name;
}

// Only the name is converted, so part has to be in upper case already to match. An empty part
// matches every name.
bool UpperNameContains(const std::string& name, const std::string& part)
{
    std::string upper(name);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(part) != std::string::npos;
}
} // namespace

// ---- Line counts and the line model ------------------------------------------

int TuningControl::CLeaf::GetLineCount() const
{
    if (!IsVisible())
        return 0;
    // An opened vector takes a heading row plus one row for each value: three values make 4 lines.
    if (m_Desc.m_IsVector && m_Expanded)
        return 1 + static_cast<int>(m_Values.size());
    return 1;
}

TuningControl::CLine TuningControl::CLeaf::GetLine(int line, const std::string& path)
{
    CLine result;
    result.m_Node = this;
    // Row 0 of a vector is its heading and gets index -1, row 1 is value 0. A leaf that is no
    // vector has one row, with index 0.
    result.m_ValueIndex = m_Desc.m_IsVector ? line - 1 : 0;
    result.m_Path = path;
    return result;
}

int TuningControl::CBranch::GetLineCount() const
{
    if (!IsVisible())
        return 0;
    if (!IsExpanded())
        return 1;
    int count = 1;
    for (const auto& child : m_Branches)
        count += child.second.GetLineCount();
    for (const auto& leaf : m_Leaves)
        count += leaf.second.GetLineCount();
    return count;
}

TuningControl::CLine TuningControl::CBranch::GetLine(int line, const std::string& path)
{
    if (line == 0)
    {
        CLine result;
        result.m_Node = this;
        result.m_ValueIndex = -1;
        result.m_Path = path;
        return result;
    }
    int first = 1;
    for (auto& child : m_Branches)
    {
        int count = child.second.GetLineCount();
        if (line < first + count)
            return child.second.GetLine(line - first, ChildPath(path, child.first));
        first += count;
    }
    for (auto& leaf : m_Leaves)
    {
        int count = leaf.second.GetLineCount();
        if (line < first + count)
            return leaf.second.GetLine(line - first, ChildPath(path, leaf.first));
        first += count;
    }
    return CLine();
}

// The inverse of GetLine, relative to this branch. Take a closed sibling, then branch B holding
// only an opened vector V: for B.V and value 1 the inner call gives 0 + 2 + 1 = 3, and the outer
// one 3 + 1 + 1 = 5. An unknown last name gives the row of the branch searched. A hidden node or
// an unknown branch on the way gives INT_MIN, which the outer calls only raise by their small
// sums, so it stays far below zero.
int TuningControl::CBranch::GetLineIndex(const std::vector<std::string>& parts, int valueIndex, size_t first) const
{
    if (first >= parts.size())
        return 0;
    const std::string& name = parts[first];
    int sum = 0;
    for (const auto& child : m_Branches)
    {
        if (child.first == name)
        {
            if (!child.second.IsVisible())
                return INT_MIN;
            return child.second.GetLineIndex(parts, valueIndex, first + 1) + sum + 1;
        }
        sum += child.second.GetLineCount();
    }
    if (parts.size() - first > 1)
        return INT_MIN;
    for (const auto& leaf : m_Leaves)
    {
        if (leaf.first == name)
        {
            if (!leaf.second.IsVisible())
                return INT_MIN;
            return leaf.second.GetDesc().m_IsVector ? sum + 2 + valueIndex : sum + 1;
        }
        sum += leaf.second.GetLineCount();
    }
    return 0;
}

// ---- Expansion ---------------------------------------------------------------

void TuningControl::CBranch::SetExpanded(bool expanded)
{
    m_Expanded = expanded;
    // IsExpanded also looks at the filter's flags here and below, so a branch the filter opened
    // could not be closed while they stay set.
    ClearFilterOpened();
}

bool TuningControl::CBranch::HasFilterOpenedBelow() const
{
    for (const auto& child : m_Branches)
        if (child.second.m_FilterOpened || child.second.HasFilterOpenedBelow())
            return true;
    return false;
}

bool TuningControl::CBranch::IsExpanded() const
{
    // The filter marks only the direct parent of a match; looking below is what opens the
    // ancestors, so the match can be reached.
    return m_Expanded || m_FilterOpened || HasFilterOpenedBelow();
}

void TuningControl::CBranch::ClearFilterOpened()
{
    m_FilterOpened = false;
    for (auto& child : m_Branches)
        child.second.ClearFilterOpened();
}

void TuningControl::CBranch::ExpandPath(const std::vector<std::string>& parts, size_t first)
{
    if (first >= parts.size())
        return;
    // An unknown name ends the walk; the branches opened before it stay open. The branch the call
    // starts on is not opened itself.
    if (CBranch* child = FindBranch(parts[first]))
    {
        child->SetExpanded(true);
        child->ExpandPath(parts, first + 1);
    }
}

void TuningControl::CBranch::ClearActive()
{
    m_Active = false;
    for (auto& child : m_Branches)
        child.second.ClearActive();
    for (auto& leaf : m_Leaves)
        leaf.second.m_Active = false;
}

void TuningControl::CBranch::SetExpandedAll(bool expanded)
{
    // The root keeps its own flag, so closing everything does not fold the whole tree into one
    // row. Filter flags are not touched either.
    if (!m_IsRoot)
        m_Expanded = expanded;
    for (auto& child : m_Branches)
        child.second.SetExpandedAll(expanded);
    for (auto& leaf : m_Leaves)
        leaf.second.m_Expanded = expanded;
}

// ---- The visibility filter ---------------------------------------------------

void TuningControl::CBranch::ApplyFilter(const std::vector<std::string>& parts, size_t first)
{
    if (first >= parts.size())
    {
        SetVisible(true);
        return;
    }
    for (auto& child : m_Branches)
    {
        // A matching branch uses up the part; any other passes the same part down, so levels may
        // be skipped: LIGHT.FOG finds a leaf FOG at any depth below a branch LIGHT.
        if (UpperNameContains(child.first, parts[first]))
        {
            child.second.ApplyFilter(parts, first + 1);
            if (first + 1 == parts.size())
                m_FilterOpened = true;
        }
        else
        {
            child.second.ApplyFilter(parts, first);
        }
    }
    // A leaf can only match the last part, so with two or more left the leaves at this level are
    // hidden.
    bool lastPart = parts.size() - first == 1;
    for (auto& leaf : m_Leaves)
    {
        bool match = lastPart && UpperNameContains(leaf.first, parts[first]);
        leaf.second.SetVisible(match);
        if (match)
            m_FilterOpened = true;
    }
}

bool TuningControl::CVisibleFilter::Clear()
{
    m_Text.clear();
    return Apply();
}

bool TuningControl::CVisibleFilter::AppendChar(char c)
{
    m_Text += c;
    return Apply();
}

bool TuningControl::CVisibleFilter::SetText(const std::string& text)
{
    m_Text = text;
    return Apply();
}

bool TuningControl::CVisibleFilter::Backspace()
{
    // Nothing changes, so the filter is not applied again.
    if (m_Text.empty())
        return true;
    m_Text.erase(m_Text.size() - 1);
    return Apply();
}

bool TuningControl::CVisibleFilter::Apply()
{
    using namespace boost::spirit::classic;
    m_Parts.clear();
    // "Filter": items of an optional part followed by "."; a part read before
    // the item fails stays in the list.
    rule<phrase_scanner_t> part = lexeme_d[+(alnum_p | '_')][push_back_a(m_Parts)];
    rule<phrase_scanner_t> filter = *(!part >> '.') >> end_p;
    bool full = parse(m_Text.c_str(), filter, space_p).full;

    // ApplyFilter only ever sets these flags, so those of the previous text must go first. Without
    // parts none is set again, and m_Expanded alone decides.
    m_Root->ClearFilterOpened();
    m_Root->ApplyFilter(m_Parts);

    if (!m_Text.empty())
    {
        // Rebuilding drops what did not fit; with no part read there is
        // nothing worth keeping.
        bool trailingDot = m_Text.back() == '.';
        // Joins the parts with single dots: "A..B" becomes "A.B", and a lone "." becomes empty. A
        // final dot is kept so that the next part can be typed after it.
        std::string text;
        for (size_t i = 0; i < m_Parts.size(); ++i)
            text += (i ? "." : "") + m_Parts[i];
        if (trailingDot && !m_Parts.empty())
            text += ".";
        m_Text = text;
    }
    return full;
}

// ---- The editor's cursor -----------------------------------------------------

void TuningControl::RestoreCursor(const std::vector<std::string>& path, int valueIndex)
{
    if (!path.empty())
    {
        // The last name is the row to select, so only the branches above it are opened. This comes
        // before GetLineIndex, whose sums depend on what is open.
        std::vector<std::string> branches(path.begin(), path.end() - 1);
        m_Root.ExpandPath(branches);
        m_CursorLine = m_Root.GetLineIndex(path, valueIndex);
    }
    MoveCursor(0);
}

void TuningControl::MoveCursor(int delta)
{
    m_Root.ClearActive();
    // The wider type keeps INT_MIN from GetLineIndex plus a negative delta from overflowing.
    long long line = static_cast<long long>(m_CursorLine) + delta;
    int last = m_Root.GetLineCount() - 1;
    if (line >= last)
        line = last;
    if (line < 1)
        line = 0;
    m_CursorLine = static_cast<int>(line);
    CLine current = m_Root.GetLine(m_CursorLine, std::string());
    m_CurrentNode = current.m_Node;
    m_CurrentValueIndex = current.m_ValueIndex;
    m_CurrentPath = current.m_Path;
    if (!m_CurrentNode)
        return;
    m_CurrentNode->m_Active = true;
    // The cast holds only for leaves. On a vector's heading row the active value is -1.
    if (m_CurrentNode->IsLeaf())
        static_cast<CLeaf*>(m_CurrentNode)->m_ActiveValue = m_CurrentValueIndex;
}
