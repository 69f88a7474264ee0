// The tuning-parameter tree: value records, leaves and branches, name lookup
// and the owner object.
#include "Engine/Utils/TuningControl.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include <boost/spirit/include/classic_core.hpp>
#include <algorithm>
#include <cmath>

namespace
{
// Below this a bool is false; a stored and a current value count as unchanged
// within kFloatEpsilon.
const float BoolEpsilon = 1e-10f;
} // namespace

// ---- Description -------------------------------------------------------------

void CLeafDesc::Normalize()
{
    // Whole numbers cannot step or be compared more finely than one unit, so negative exponents
    // are raised to 0. A bool is pinned to 0 for both, which makes its step 1.
    if (m_Type == TypeInt)
    {
        if (m_StepExponent < 0)
            m_StepExponent = 0;
        if (m_Precision < 0)
            m_Precision = 0;
    }
    else if (m_Type == TypeBool)
    {
        m_StepExponent = 0;
        m_Precision = 0;
    }
}

// ---- Values ------------------------------------------------------------------

TuningControl::CValue::CValue(const CLeafDesc* desc, float value) : m_Stored(value), m_Current(value), m_Desc(desc)
{
    // The item name is shown from the start only when the value matches one of the listed items.
    m_EnumDisplay = m_EnumAllowed && GetEnumIndex() >= 0;
}

// Stored and current value become equal, so the record counts as unmodified, and half-typed text
// is dropped. The record itself stays, so pointers to it or to m_Current remain good. The value is
// taken as given, without clamping.
void TuningControl::CValue::Reload(float value)
{
    m_Stored = value;
    m_Current = value;
    m_EnumAllowed = true;
    m_EditText.clear();
    m_EnumDisplay = GetEnumIndex() >= 0;
}

void TuningControl::CValue::SetValue(float value)
{
    m_Current = value;
    Clamp();
}

// The upper bound is applied last and wins if the bounds cross. A bool is reduced to exactly 0 or
// 1 after the bounds.
void TuningControl::CValue::Clamp()
{
    if (m_Desc->m_HasLower && m_Current < m_Desc->m_LowerBound)
        m_Current = m_Desc->m_LowerBound;
    if (m_Desc->m_HasUpper && m_Current > m_Desc->m_UpperBound)
        m_Current = m_Desc->m_UpperBound;
    if (m_Desc->m_Type == CLeafDesc::TypeBool)
        m_Current = AsBool() ? 1.0f : 0.0f;
}

bool TuningControl::CValue::IsModified() const
{
    return std::fabs(m_Stored - m_Current) > kFloatEpsilon;
}

bool TuningControl::CValue::MatchesItem(float itemValue) const
{
    // The tolerance is half a unit of the precision's decimal place: with precision -2 it is
    // 0.005, so 1.004 matches an item of 1.0 and 1.006 does not.
    return std::fabs(m_Current - itemValue) < 0.5 * std::pow(10.0, m_Desc->m_Precision);
}

// With items closer together than the tolerance, the first match in the list is returned; -1 means
// no match.
int TuningControl::CValue::GetEnumIndex() const
{
    for (size_t i = 0; i < m_Desc->m_EnumItems.size(); ++i)
        if (MatchesItem(m_Desc->m_EnumItems[i].second))
            return static_cast<int>(i);
    return -1;
}

bool TuningControl::CValue::AsBool() const
{
    return std::fabs(m_Current) > BoolEpsilon;
}

int TuningControl::CValue::AsInt() const
{
    // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(m_Current);
}

std::string TuningControl::CValue::GetText() const
{
    // Text being typed comes before the item name, and the item name before the plain number.
    if (!m_EditText.empty())
        return m_EditText;
    if (m_EnumDisplay)
    {
        int index = GetEnumIndex();
        // The value can leave the listed items while names are shown, for instance through a write
        // by pointer.
        return index >= 0 ? m_Desc->m_EnumItems[index].first : std::string("--Undefined--");
    }
    switch (m_Desc->m_Type)
    {
    case CLeafDesc::TypeFloat:
        return FormatString("%.10f", m_Current);
    case CLeafDesc::TypeInt:
        return FormatString("%i", AsInt());
    case CLeafDesc::TypeBool:
        return AsBool() ? "true" : "false";
    default:
        LOG_ERROR_HERE();
        return std::string();
    }
}

// Takes the typed text as the new value and returns whether the whole text was a number. With
// nothing typed it changes nothing, not even the display mode.
bool TuningControl::CValue::ApplyEditText()
{
    using namespace boost::spirit::classic;
    if (m_EditText.empty())
        return false;
    double number = 0.0;
    bool recognised = false;
    // "ValueCandidate": one real number, blanks around it skipped.
    rule<phrase_scanner_t> valueCandidate = real_p[(
                                                [&](double v)
                                                {
                                                    // This runs as soon as a number has been read,
                                                    // before the end of the text is checked. For "12-3"
                                                    // it stores 12, which is then applied although the
                                                    // result is false.
                                                    number = v;
                                                    recognised = true;
                                                })] >>
                                            end_p;
    parse_info<> info = parse(m_EditText.c_str(), valueCandidate, space_p);
    if (recognised)
        SetValue(static_cast<float>(number));
    // The text is dropped whether or not it was a number, and the value is then shown as a number.
    m_EditText.clear();
    m_EnumDisplay = false;
    return info.full;
}

bool TuningControl::CValue::SetEnumDisplay(bool show)
{
    // Names can be switched on only if there are items; the return value tells the mode that
    // resulted.
    m_EnumDisplay = show && !m_Desc->m_EnumItems.empty();
    return m_EnumDisplay;
}

// ---- Leaves ------------------------------------------------------------------

TuningControl::CValue* TuningControl::CLeaf::MakeValue(float value)
{
    // Records are allocated one by one, so their addresses hold when m_Values grows.
    m_Values.emplace_back(new CValue(&m_Desc, value));
    return m_Values.back().get();
}

// Reuses records by position, retires the surplus and makes the missing ones. Going from three
// values to two reloads the first two and retires the third.
void TuningControl::CLeaf::SetDescAndValues(const CLeafDesc& desc, const std::vector<float>& values)
{
    // The description comes first, because Reload and new records match their values against its
    // items.
    SetDesc(desc);
    size_t kept = std::min(values.size(), m_Values.size());
    for (size_t i = 0; i < kept; ++i)
        m_Values[i]->Reload(values[i]);
    while (m_Values.size() > values.size())
    {
        // Retired records are kept, not destroyed, since callers may still hold pointers into them
        // from GetValuePtr.
        m_Retired.push_back(std::move(m_Values.back()));
        m_Values.pop_back();
    }
    for (size_t i = kept; i < values.size(); ++i)
        MakeValue(values[i]);
}

void TuningControl::CLeaf::SetDesc(const CLeafDesc& desc)
{
    // The records point at m_Desc itself, so copying in keeps them attached.
    m_Desc = desc;
    m_Desc.Normalize();
}

// The index must be in range; it is not checked. With names shown a step moves to the neighbouring
// item, otherwise it adds a power of ten.
void TuningControl::CLeaf::StepValue(int index, int direction)
{
    CValue& value = *m_Values[index];
    if (value.m_EnumDisplay && !m_Desc.m_EnumItems.empty())
    {
        int count = static_cast<int>(m_Desc.m_EnumItems.size());
        // The second remainder brings negative results back into range. With three items, one step
        // down from item 0 gives -1, then 2. With no match the index starts at -1, so a step up
        // lands on item 0.
        int item = ((value.GetEnumIndex() + direction) % count + count) % count;
        value.m_Current = m_Desc.m_EnumItems[item].second;
    }
    else
    {
        // An exponent of -1 steps by 0.1, one of 2 by 100.
        value.m_Current += static_cast<float>(direction) * std::pow(10.0f, static_cast<float>(m_Desc.m_StepExponent));
    }
    value.Clamp();
}

void TuningControl::CLeaf::ChangeStep(int delta)
{
    // One step of the exponent changes the step size tenfold; Normalize keeps it at one or more
    // for whole numbers.
    m_Desc.m_StepExponent += delta;
    m_Desc.Normalize();
}

void TuningControl::CLeaf::InsertValueAfter(int index)
{
    std::unique_ptr<CValue> value(new CValue(&m_Desc, 0.0f));
    // An index of -1, the name line of a vector, puts the new value at the front.
    m_Values.insert(m_Values.begin() + (index + 1), std::move(value));
}

void TuningControl::CLeaf::EraseValue(int index)
{
    // The last value is never erased, because GetValuePtr and the editor read value 0 without
    // checking.
    if (m_Values.size() < 2)
        return;
    // The record moves to the retired list first, so the erase below removes only an empty
    // pointer.
    m_Retired.push_back(std::move(m_Values[index]));
    m_Values.erase(m_Values.begin() + index);
}

bool TuningControl::CLeaf::SetEnumDisplay(int index, bool show)
{
    return m_Values[index]->SetEnumDisplay(show);
}

bool TuningControl::CLeaf::IsEnumDisplay(int index) const
{
    return m_Values[index]->m_EnumDisplay;
}

// A hidden leaf counts as unmodified even if its values changed.
bool TuningControl::CLeaf::IsModified() const
{
    if (!m_Visible)
        return false;
    for (const std::unique_ptr<CValue>& value : m_Values)
        if (value->IsModified())
            return true;
    return false;
}

// ---- Branches ----------------------------------------------------------------

TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name)
{
    for (auto& child : m_Branches)
        if (child.first == name)
            return &child.second;
    return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name)
{
    for (auto& leaf : m_Leaves)
        if (leaf.first == name)
            return &leaf.second;
    return nullptr;
}

// The last part names the leaf and those before it name branches: a, b, c means leaf c in branch b
// of branch a. A missing branch ends the walk with null.
TuningControl::CLeaf* TuningControl::CBranch::FindLeafByPath(const std::vector<std::string>& parts)
{
    if (parts.empty())
        return nullptr;
    CBranch* branch = this;
    for (size_t i = 0; i + 1 < parts.size() && branch; ++i)
        branch = branch->FindBranch(parts[i]);
    return branch ? branch->FindLeaf(parts.back()) : nullptr;
}

// An empty path gives this branch itself.
TuningControl::CBranch* TuningControl::CBranch::FindBranchByPath(const std::vector<std::string>& parts)
{
    CBranch* branch = this;
    for (size_t i = 0; i < parts.size() && branch; ++i)
        branch = branch->FindBranch(parts[i]);
    return branch;
}

// Missing branches are made on the way down. An existing leaf is reused and gets the new
// description and values, so its kept records stay where they are.
void TuningControl::CBranch::CreateLeaf(const std::vector<std::string>& parts, const CLeafDesc& desc,
                                        const std::vector<float>& values)
{
    if (parts.empty())
        return;
    CBranch* branch = this;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        CBranch* child = branch->FindBranch(parts[i]);
        if (!child)
        {
            // The child is built in place from the name and no further arguments, so the branch
            // need not be copied or moved.
            branch->m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(parts[i]),
                                            std::forward_as_tuple());
            child = &branch->m_Branches.back().second;
        }
        branch = child;
    }
    CLeaf* leaf = branch->FindLeaf(parts.back());
    if (!leaf)
    {
        branch->m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(parts.back()),
                                      std::forward_as_tuple());
        leaf = &branch->m_Leaves.back().second;
    }
    leaf->SetDescAndValues(desc, values);
}

bool TuningControl::CBranch::IsModified() const
{
    for (const auto& child : m_Branches)
        if (child.second.IsModified())
            return true;
    for (const auto& leaf : m_Leaves)
        if (leaf.second.IsModified())
            return true;
    return false;
}

// A branch is removed once everything below it is, so an empty one counts as removed too. The root
// never does.
bool TuningControl::CBranch::IsRemoved() const
{
    if (m_IsRoot)
        return false;
    for (const auto& child : m_Branches)
        if (!child.second.IsRemoved())
            return false;
    for (const auto& leaf : m_Leaves)
        if (!leaf.second.IsRemoved())
            return false;
    return true;
}

// An empty branch is hidden, except for the root, which stays visible whatever it holds.
bool TuningControl::CBranch::IsVisible() const
{
    if (m_IsRoot)
        return true;
    for (const auto& child : m_Branches)
        if (child.second.IsVisible())
            return true;
    for (const auto& leaf : m_Leaves)
        if (leaf.second.IsVisible())
            return true;
    return false;
}

// The request is passed down to the leaves; no entry is taken out of the lists here.
void TuningControl::CBranch::Remove()
{
    for (auto& child : m_Branches)
        child.second.Remove();
    for (auto& leaf : m_Leaves)
        leaf.second.Remove();
}

void TuningControl::CBranch::SetVisible(bool visible)
{
    for (auto& child : m_Branches)
        child.second.SetVisible(visible);
    for (auto& leaf : m_Leaves)
        leaf.second.SetVisible(visible);
}

// ---- Name resolver -----------------------------------------------------------

const std::vector<std::string>& CNameResolver::Split(const std::string& name)
{
    // The result is a reference to this shared member and is overwritten by the next lookup.
    // "a..b" gives "a", an empty part and "b", and an empty name gives one empty part.
    m_Parts.clear();
    size_t start = 0;
    for (;;)
    {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
        {
            m_Parts.push_back(name.substr(start));
            break;
        }
        m_Parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    return m_Parts;
}

TuningControl::CLeaf* CNameResolver::Find(const std::string& name)
{
    return m_Root->FindLeafByPath(Split(name));
}

// isVector matters only when the leaf is made here; an existing leaf keeps its own kind.
TuningControl::CLeaf* CNameResolver::GetLeaf(const std::string& name, bool isVector)
{
    if (TuningControl::CLeaf* leaf = Find(name))
        return leaf;
    CLeafDesc desc;
    desc.m_IsVector = isVector;
    // Find has just left the split name in m_Parts. The single zero ensures that value 0 exists
    // for callers that take it unchecked.
    m_Root->CreateLeaf(m_Parts, desc, std::vector<float>(1, 0.0f));
    return m_Root->FindLeafByPath(m_Parts);
}

// ---- The owner ---------------------------------------------------------------

TuningControl::TuningControl()
    : m_Loader(new CStructLoader(&m_Root)), m_Resolver(new CNameResolver(&m_Root)),
      m_Filter(new CVisibleFilter(&m_Root)), m_Root(true)
{
}

TuningControl::~TuningControl() = default;

TuningControl::CLeaf* TuningControl::GetLeaf(const std::string& name, bool isVector)
{
    return m_Resolver->GetLeaf(name, isVector);
}

// A missing parameter is created with value 0. Writes through the pointer go straight to the
// current value, past Clamp.
float* TuningControl::GetValuePtr(const std::string& name)
{
    CLeaf* leaf = GetLeaf(name);
    leaf->ClearRemoved();
    CValue& first = leaf->GetValue(0);
    first.m_Accessed = true;
    return &first.m_Current;
}

float* TuningControl::GetValue(const std::string& name, float defaultValue)
{
    // The test must come before GetValuePtr, which would create the leaf and make it exist. The
    // default goes only to the current value while the stored one stays 0, so a visible new
    // parameter with another default counts as modified.
    if (!Exists(name))
        *GetValuePtr(name) = defaultValue;
    return GetValuePtr(name);
}

TuningControl::CValue* TuningControl::GetValueEntry(const std::string& name, float defaultValue)
{
    if (!Exists(name))
        *GetValuePtr(name) = defaultValue;
    // Unlike GetValuePtr, this path does not mark an existing value as accessed.
    CLeaf* leaf = GetLeaf(name);
    leaf->ClearRemoved();
    return &leaf->GetValue(0);
}

// Returns copies, so later edits need another call. A missing name becomes a vector with one zero.
std::vector<float> TuningControl::GetValues(const std::string& name)
{
    CLeaf* leaf = GetLeaf(name, true);
    leaf->ClearRemoved();
    std::vector<float> values;
    for (size_t i = 0; i < leaf->GetValueCount(); ++i)
    {
        leaf->GetValue(i).m_Accessed = true;
        values.push_back(leaf->GetValue(i).m_Current);
    }
    return values;
}

bool TuningControl::Exists(const std::string& name)
{
    return m_Resolver->Find(name) != nullptr;
}
