// The on-screen tuning editor: its keys and the lines it draws around the cursor.
#include "Engine/Utils/TuningControl.h"
#include "Engine/Utils/FormatString.h"
#include <windows.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace
{
// The editor's own switches are ordinary parameters in the tree it edits.
const char* const EnableDrawName = "Tuning.EnableDraw";
const char* const EnableBackgroundName = "Tuning.EnableBackground";

// Virtual-key codes that windows.h names only for some targets.
const unsigned KeyPeriod = 0xBE; // VK_OEM_PERIOD
const unsigned KeyMinus = 0xBD;  // VK_OEM_MINUS

bool IsKeyDown(int key)
{
    // The high bit of the returned short means the key is down, which makes the value negative.
    return GetKeyState(key) < 0;
}

// Positions and box corners are cut to whole pixels toward zero.
float Truncate(float v)
{
    return std::trunc(v);
}

// Where the lines of one frame go: the cursor line at the look's position,
// one line height times the text scale per line.
struct CLayout
{
    CLayout(const TuningControl::CEditorCanvas& canvas, const TuningControl::EditorLook& look)
        : m_Look(look), m_LineStep(static_cast<float>(canvas.GetLineHeight()) * look.m_TextScale)
    {
    }

    bool IsShown(int line, int cursorLine) const
    {
        // A distance of 3 shows the cursor line and three lines on either side. The wider type
        // keeps the subtraction from overflowing.
        return std::llabs(static_cast<long long>(line) - cursorLine) <= m_Look.m_VisibleDistance;
    }
    float LineX(int depth) const
    {
        return Truncate(m_Look.m_PosX + static_cast<float>(m_Look.m_IndentStep) * static_cast<float>(depth));
    }
    float LineY(int line, int cursorLine) const
    {
        return Truncate(m_Look.m_PosY + static_cast<float>(static_cast<long long>(line) - cursorLine) * m_LineStep);
    }
    // A box in the background colour behind the texts from x0 to x1 on the
    // line at y, drawn only when the look asks for boxes.
    void DrawBox(TuningControl::CEditorCanvas& canvas, float x0, float x1, float y) const
    {
        if (!m_Look.m_BackgroundEnabled)
            return;
        canvas.DrawRect(static_cast<int>(Truncate(x0 - m_Look.m_MarginX)),
                        static_cast<int>(Truncate(y - m_Look.m_MarginY)),
                        static_cast<int>(Truncate(x1 + m_Look.m_MarginX)),
                        static_cast<int>(Truncate(y + m_LineStep + m_Look.m_MarginY)), m_Look.m_Background);
    }

    // Held by reference, so a layout must not outlive the look it was made from.
    const TuningControl::EditorLook& m_Look;
    float m_LineStep;
};

// Texts of one line, each starting where the previous one ended.
struct CLineWriter
{
    CLineWriter(TuningControl::CEditorCanvas& canvas, const TuningControl::EditorLook& look, float x, float y)
        : m_Canvas(canvas), m_Scale(look.m_TextScale), m_X(x), m_Y(y)
    {
    }
    void Add(const std::string& text, const TuningControl::EditorColour& colour)
    {
        // The canvas returns the width of the text, which moves the start of the next one.
        m_X += static_cast<float>(m_Canvas.AddText(text, m_X, m_Y, colour, m_Scale));
    }

    TuningControl::CEditorCanvas& m_Canvas;
    float m_Scale;
    float m_X;
    float m_Y;
};
} // namespace

// ---- Keys --------------------------------------------------------------------

void TuningControl::OnKeyDown(unsigned int virtualKey)
{
    // While drawing is off only X gets through, so that it can turn the editor on again. The
    // modifiers still apply: with Ctrl held, X goes to the filter and does not toggle.
    if (*GetValuePtr(EnableDrawName) == 0.0f && virtualKey != 'X')
        return;
    // Ctrl is tested first, so Ctrl with Shift counts as a filter key.
    if (IsKeyDown(VK_CONTROL))
        OnFilterKey(virtualKey);
    else if (IsKeyDown(VK_SHIFT))
        OnShiftKey(virtualKey);
    else
        OnPlainKey(virtualKey);
}

void TuningControl::OnFilterKey(unsigned int virtualKey)
{
    char c;
    // The range is tested first because isalnum accepts only unsigned char values. Virtual-key
    // codes of letters and digits equal their capital ASCII characters, so the code serves as the
    // character.
    if (virtualKey <= 0xFF && std::isalnum(static_cast<int>(virtualKey)))
        c = static_cast<char>(virtualKey);
    else if (virtualKey == KeyPeriod)
        c = '.';
    else if (virtualKey == KeyMinus)
        c = '_';
    else
        return;
    m_Filter->AppendChar(c);
    // A step of 0 settles the cursor again after a change in the filter, without moving on by a
    // line.
    MoveCursor(0);
}

void TuningControl::OnShiftKey(unsigned int virtualKey)
{
    if (virtualKey != VK_DELETE)
        return;
    CLeaf* leaf = m_CurrentNode && m_CurrentNode->IsLeaf() ? static_cast<CLeaf*>(m_CurrentNode) : nullptr;
    // On a value line of a vector only that value goes, and EraseValue refuses the last one. On
    // other lines the whole node is removed.
    if (leaf && leaf->GetDesc().m_IsVector && m_CurrentValueIndex >= 0)
    {
        leaf->EraseValue(m_CurrentValueIndex);
        ReportEdit(leaf);
    }
    else if (m_CurrentNode)
    {
        m_CurrentNode->Remove();
    }
    MoveCursor(0);
}

void TuningControl::OnPlainKey(unsigned int virtualKey)
{
    CLeaf* leaf = m_CurrentNode && m_CurrentNode->IsLeaf() ? static_cast<CLeaf*>(m_CurrentNode) : nullptr;
    // A plain leaf has its value on its own line with index 0. A vector's name line has index -1,
    // so it is not a value line.
    const bool valueLine = leaf && m_CurrentValueIndex >= 0;
    const bool vector = leaf && leaf->GetDesc().m_IsVector;
    const int index = m_CurrentValueIndex;

    // Digits are taken before the switch and end the call even when no value is under the cursor.
    if (virtualKey >= '0' && virtualKey <= '9')
    {
        if (valueLine)
        {
            leaf->ClearRemoved();
            // Typed characters only collect as text; the value changes when Return applies them.
            leaf->GetValue(index).AppendEditChar(static_cast<char>(virtualKey));
        }
        return;
    }

    switch (virtualKey)
    {
    case 'Q':
        MoveCursor(-1);
        break;
    case 'A':
        MoveCursor(1);
        break;
    case VK_TAB:
        // Only a branch or the name line of a vector can open and close; a plain leaf has nothing
        // below it.
        if ((m_CurrentNode && !leaf) || (vector && index == -1))
        {
            m_CurrentNode->SetExpanded(!m_CurrentNode->IsExpanded());
            MoveCursor(0);
        }
        break;
    case 'W':
    case 'S':
        if (valueLine)
        {
            leaf->StepValue(index, virtualKey == 'W' ? 1 : -1);
            ReportEdit(leaf);
        }
        break;
    case 'E':
    case 'D':
        // This works on a vector's name line too. No value changes, so nothing is reported.
        if (leaf)
            leaf->ChangeStep(virtualKey == 'E' ? 1 : -1);
        break;
    case 'N':
        if (valueLine)
        {
            leaf->SetEnumDisplay(index, !leaf->IsEnumDisplay(index));
            ReportEdit(leaf);
        }
        break;
    case VK_SUBTRACT:
    case KeyMinus:
    case KeyPeriod:
        if (valueLine)
        {
            leaf->ClearRemoved();
            // Both minus keys give a sign here, whereas the filter turns the main one into an
            // underscore.
            leaf->GetValue(index).AppendEditChar(virtualKey == KeyPeriod ? '.' : '-');
        }
        break;
    case VK_RETURN:
        if (valueLine)
        {
            leaf->ClearRemoved();
            // With no typed text the value stays as it is, but the edit is still reported.
            leaf->GetValue(index).ApplyEditText();
            ReportEdit(leaf);
        }
        break;
    case VK_ADD:
        // On the name line the index is -1 and the new zero becomes the first value. The cursor
        // then moves down one line, to where the new value stands.
        if (vector && leaf->IsExpanded())
        {
            leaf->InsertValueAfter(index);
            ReportEdit(leaf);
            MoveCursor(1);
        }
        break;
    case VK_BACK:
        if (!m_Filter->GetText().empty())
            m_Filter->Backspace();
        // A shorter filter can bring lines back above the cursor, so the place is found again by
        // path and not by line number.
        RestoreCursorToPath();
        break;
    case VK_DELETE:
        m_Filter->Clear();
        RestoreCursorToPath();
        break;
    case 'I':
        m_ShowDetails = !m_ShowDetails;
        break;
    case VK_F5:
        ExpandAll(true);
        break;
    case VK_F6:
        ExpandAll(false);
        break;
    case 'X':
    {
        float* enableDraw = GetValuePtr(EnableDrawName);
        *enableDraw = *enableDraw == 0.0f ? 1.0f : 0.0f;
        // This toggle is reported as an edit, under its own name and not the cursor's path; the
        // background toggle below is not reported.
        OnValueEdited(EnableDrawName, *enableDraw);
        break;
    }
    case 'Z':
    {
        float* enableBackground = GetValuePtr(EnableBackgroundName);
        *enableBackground = *enableBackground == 0.0f ? 1.0f : 0.0f;
        break;
    }
    default:
        break;
    }
}

// Every edit is reported with the leaf's first value: the handlers read any
// other values of a vector parameter themselves.
void TuningControl::ReportEdit(CLeaf* leaf)
{
    // Editing a removed parameter brings it back before the handlers hear of it.
    leaf->ClearRemoved();
    OnValueEdited(m_CurrentPath, leaf->GetValue(0).m_Current);
}

void TuningControl::RestoreCursorToPath()
{
    std::vector<std::string> parts;
    // Split would turn an empty path into one empty part, so no path is passed on as no parts.
    if (!m_CurrentPath.empty())
        parts = m_Resolver->Split(m_CurrentPath);
    RestoreCursor(parts, m_CurrentValueIndex);
}

void TuningControl::ExpandAll(bool expanded)
{
    m_Root.SetExpandedAll(expanded);
    // Opening or closing everything renumbers the lines, so the cursor restarts at the top.
    m_CursorLine = 0;
    MoveCursor(0);
}

// ---- Drawing -----------------------------------------------------------------

TuningControl::EditorColour TuningControl::HighlightColour(const EditorColour& colour, const EditorColour& active,
                                                           bool flag)
{
    // The active colour is added per channel and capped at 1: 0.8 plus 0.5 gives 1.0, and 0.3 plus
    // 0.5 gives 0.8. A highlighted text is fully opaque whatever its own alpha.
    if (!flag)
        return colour;
    EditorColour result;
    result.r = std::min(colour.r + active.r, 1.0f);
    result.g = std::min(colour.g + active.g, 1.0f);
    result.b = std::min(colour.b + active.b, 1.0f);
    result.a = 1.0f;
    return result;
}

void TuningControl::DrawEditorLines(CEditorCanvas& canvas, const EditorLook& look)
{
    DrawHeader(canvas, look);
    m_Root.Draw(canvas, look, 0, 0, " --------", m_CursorLine, m_ShowDetails);
}

void TuningControl::DrawHeader(CEditorCanvas& canvas, const EditorLook& look)
{
    CLayout layout(canvas, look);
    // Two lines above the topmost line the list can show.
    const float y = Truncate(look.m_PosY + static_cast<float>(-2 - look.m_VisibleDistance) * layout.m_LineStep);
    CLineWriter writer(canvas, look, look.m_PosX, y);
    writer.Add(m_CurrentPath, look.m_Path);
    if (!m_Filter->GetText().empty())
        writer.Add(" (" + m_Filter->GetText() + ")", look.m_Filter);
    // The box comes after the texts because its right edge is known only once they have been
    // added.
    layout.DrawBox(canvas, look.m_PosX, writer.m_X, y);
}

int TuningControl::CNode::DrawNodeName(CEditorCanvas& canvas, const EditorLook& look, int line, int depth,
                                       const std::string& name, const std::string& prefix, const EditorColour& colour,
                                       int cursorLine)
{
    CLayout layout(canvas, look);
    const float x = layout.LineX(depth);
    const float y = layout.LineY(line, cursorLine);
    CLineWriter writer(canvas, look, x, y);
    writer.Add(prefix, colour);
    writer.Add(name, colour);
    layout.DrawBox(canvas, x, writer.m_X, y);
    // The width lets the caller go on writing after the name; its fraction is cut off.
    return static_cast<int>(writer.m_X - x);
}

void TuningControl::CBranch::Draw(CEditorCanvas& canvas, const EditorLook& look, int line, int depth,
                                  const std::string& name, int cursorLine, bool showDetails)
{
    // A hidden branch draws nothing, and its children are not visited either.
    if (!IsVisible())
        return;
    const bool expanded = IsExpanded();
    if (CLayout(canvas, look).IsShown(line, cursorLine))
        DrawNodeName(canvas, look, line, depth, name, expanded ? "- " : "+ ",
                     HighlightColour(look.m_Branch, look.m_Active, m_Active), cursorLine);
    if (!expanded)
        return;
    // Lines outside the visible distance still count, so the children below
    // them land on their right lines.
    int childLine = line + 1;
    for (auto& child : m_Branches)
    {
        child.second.Draw(canvas, look, childLine, depth + 1, child.first, cursorLine, showDetails);
        // The count must match the lines the child takes up when drawn, or everything below it
        // would shift.
        childLine += child.second.GetLineCount();
    }
    for (auto& leaf : m_Leaves)
    {
        leaf.second.Draw(canvas, look, childLine, depth + 1, leaf.first, cursorLine, showDetails);
        childLine += leaf.second.GetLineCount();
    }
}

void TuningControl::CLeaf::Draw(CEditorCanvas& canvas, const EditorLook& look, int line, int depth,
                                const std::string& name, int cursorLine, bool showDetails)
{
    if (!IsVisible())
        return;
    CLayout layout(canvas, look);
    const float x = layout.LineX(depth);
    const float y = layout.LineY(line, cursorLine);

    if (!m_Desc.m_IsVector)
    {
        if (!layout.IsShown(line, cursorLine))
            return;
        const bool active = m_Active && m_ActiveValue == 0;
        const EditorColour leafColour = HighlightColour(look.m_Leaf, look.m_Active, active);
        CLineWriter writer(canvas, look, x, y);
        // The name is written by a separate writer from the same start, so this one has to skip
        // its width.
        writer.m_X += static_cast<float>(DrawNodeName(canvas, look, line, depth, name, "", leafColour, cursorLine));
        writer.Add(" = ", leafColour);
        writer.Add(GetValue(0).GetText(), HighlightColour(look.m_Value, look.m_Active, active));
        writer.Add(" ", look.m_Leaf);
        writer.m_X += static_cast<float>(DrawDetails(canvas, look, writer.m_X, y,
                                                     HighlightColour(look.m_Details, look.m_Active, active),
                                                     showDetails && active));
        layout.DrawBox(canvas, x, writer.m_X, y);
        return;
    }

    if (layout.IsShown(line, cursorLine))
    {
        // Index -1 marks the name line, so it is not highlighted while the cursor is on one of the
        // values.
        const bool active = m_Active && m_ActiveValue == -1;
        const EditorColour leafColour = HighlightColour(look.m_Leaf, look.m_Active, active);
        CLineWriter writer(canvas, look, x, y);
        writer.m_X += static_cast<float>(
            DrawNodeName(canvas, look, line, depth, name, m_Expanded ? "- " : "+ ", leafColour, cursorLine));
        writer.Add(" ", look.m_Leaf);
        writer.m_X += static_cast<float>(DrawDetails(canvas, look, writer.m_X, y,
                                                     HighlightColour(look.m_Details, look.m_Active, active),
                                                     showDetails && active));
        layout.DrawBox(canvas, x, writer.m_X, y);
    }
    if (!m_Expanded)
        return;

    const float valueX = x + static_cast<float>(look.m_IndentStep);
    float valueY = y;
    for (size_t i = 0; i < m_Values.size(); ++i)
    {
        // Each step is cut to whole pixels on its own, as the lines are placed
        // one below the other.
        valueY = Truncate(valueY + layout.m_LineStep);
        const int valueLine = line + 1 + static_cast<int>(i);
        // Skipping instead of stopping is needed, since later values may lie within the visible
        // distance. valueY has already moved on for this line.
        if (!layout.IsShown(valueLine, cursorLine))
            continue;
        const bool active = m_Active && m_ActiveValue == static_cast<int>(i);
        const EditorColour leafColour = HighlightColour(look.m_Leaf, look.m_Active, active);
        CLineWriter writer(canvas, look, valueX, valueY);
        writer.Add("[", leafColour);
        writer.Add(FormatString("%i", static_cast<int>(i)), leafColour);
        writer.Add("] = ", leafColour);
        writer.Add(m_Values[i]->GetText(), HighlightColour(look.m_Value, look.m_Active, active));
        layout.DrawBox(canvas, valueX, writer.m_X, valueY);
    }
}

int TuningControl::CLeaf::DrawDetails(CEditorCanvas& canvas, const EditorLook& look, float x, float y,
                                      const EditorColour& colour, bool show)
{
    // A bool has no step or bounds worth showing, so no brackets are drawn and the width is 0.
    if (m_Desc.m_Type == CLeafDesc::TypeBool)
        return 0;
    // Numbers are written as a value of this parameter would be, shown as a
    // number: a record that is never stored anywhere does the writing.
    auto number = [this](float value)
    {
        CValue text(&m_Desc, value);
        // The constructor turns names on when the number matches an item, which would show a bound
        // or step as an item name.
        text.m_EnumDisplay = false;
        return text.GetText();
    };
    CLineWriter writer(canvas, look, x, y);
    writer.Add("(", colour);
    if (show)
    {
        // The exponent is shown as the step it stands for: 1 is written as 10 for a whole number
        // and as 10.0000000000 for a float.
        writer.Add(number(std::pow(10.0f, static_cast<float>(m_Desc.m_StepExponent))), colour);
        if (m_Desc.m_HasLower || m_Desc.m_HasUpper)
        {
            writer.Add(" [", colour);
            // A side without a bound is written as two dots, so a whole number with only a lower
            // bound of 0 shows [0 - ..].
            writer.Add(m_Desc.m_HasLower ? number(m_Desc.m_LowerBound) : std::string(".."), colour);
            writer.Add(" - ", colour);
            writer.Add(m_Desc.m_HasUpper ? number(m_Desc.m_UpperBound) : std::string(".."), colour);
            writer.Add("]", colour);
        }
    }
    else
    {
        writer.Add("..", colour);
    }
    writer.Add(")", colour);
    return static_cast<int>(writer.m_X - x);
}
