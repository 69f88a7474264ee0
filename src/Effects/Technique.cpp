// Techniques: the passes of one way of drawing an effect and the table of the
// variables they read. A material works on its own copy, so a copy gets fresh
// variables and its passes are re-bound to them.
#include "Engine/Effects/Effect.h"
#include "Engine/Utils/Log.h"

namespace
{
// One counter for the whole process: a serial tells a material whether the
// technique it bound to is still the one it holds.
int32_t g_NextTechniqueSerial = 1;

// Post-increment hands out the current value, so the first technique of the process gets 1. The 0
// that the copy constructor starts with is a placeholder, not a serial from here.
int32_t TakeSerial()
{
    return g_NextTechniqueSerial++;
}
} // namespace

Technique::Technique() : m_Serial(TakeSerial()) {}

// Copying goes through the assignment, which replaces the placeholder serial 0 with a fresh one. A
// copy therefore does not share its source's serial.
Technique::Technique(const Technique& other) : m_Serial(0)
{
    *this = other;
}

Technique::~Technique() {}

Technique& Technique::operator=(const Technique& other)
{
    // The clear of m_Variables further down would empty the source as well if both sides were the
    // same object.
    if (this == &other)
        return *this;

    // Until the re-binding below the copied passes still read the source's
    // variables.
    m_Passes = other.m_Passes;
    m_Name = other.m_Name;
    // Must be copied before the variable loop, which builds each new variable with m_EffectName.
    m_EffectName = other.m_EffectName;
    m_PassCallback = other.m_PassCallback;
    m_AccessedVariables = other.m_AccessedVariables;

    m_Variables.clear();
    for (const auto& entry : other.m_Variables)
    {
        // An entry whose variable pointer is null is still created, so the copy keeps its tuning
        // names.
        TechniqueVariable& copy = m_Variables[entry.first];
        if (entry.second.variable)
        {
            // A new object takes over the source variable's state. Sharing the pointer instead
            // would let a value set on the copy show up in the source.
            copy.variable = std::make_shared<EffectVariable>(entry.first.c_str(), m_EffectName.c_str());
            *copy.variable = *entry.second.variable;
        }
        copy.tuningX = entry.second.tuningX;
        copy.tuningY = entry.second.tuningY;
        copy.tuningZ = entry.second.tuningZ;
        copy.tuningW = entry.second.tuningW;
    }
    // Runs after the table is complete, because the copied passes look up their replacements in
    // it.
    for (EffectPass& pass : m_Passes)
        pass.BindVariables(m_Variables);

    // Assignment replaces the variables of an existing technique too, so a holder that remembers
    // the old serial can tell that its bindings are stale.
    m_Serial = TakeSerial();
    return *this;
}

// Empties the passes and both variable tables but keeps the effect name and the pass callback. The
// new serial marks earlier bindings as outdated.
void Technique::Clear()
{
    m_Name.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_AccessedVariables.clear();
    m_Serial = TakeSerial();
}

// Existing variables are renamed one by one. Later ones take the new name from m_EffectName when
// they are created.
void Technique::SetEffectName(const std::string& effectName)
{
    m_EffectName = effectName;
    for (auto& entry : m_Variables)
    {
        if (entry.second.variable)
            entry.second.variable->SetEffectName(effectName.c_str());
    }
}

// Does not bind the pass to m_Variables; in this class's code here that happens in the assignment
// operator.
void Technique::AddPass(const EffectPass& pass)
{
    m_Passes.push_back(pass);
}

// One pass that needs tangents is enough. A technique without passes answers false.
bool Technique::NeedsTangents() const
{
    for (const EffectPass& pass : m_Passes)
    {
        if (pass.NeedsTangents())
            return true;
    }
    return false;
}

// The callback runs first, so values it sets are in place when the pass is applied. It runs even
// for an index outside the pass list, which then applies nothing.
void Technique::ApplyPass(int pass)
{
    if (m_PassCallback)
        m_PassCallback(*this);
    if (pass >= 0 && pass < static_cast<int>(m_Passes.size()))
        m_Passes[static_cast<size_t>(pass)].Apply();
}

// --- variables -----------------------------------------------------------------------

void Technique::DeclareVariable(const std::string& name, unsigned passIndex, const std::string& tuningX,
                                const std::string& tuningY, const std::string& tuningZ, const std::string& tuningW)
{
    // The first declaration's tuning names stay: a later pass naming the
    // variable again does not re-bind its components.
    auto found = m_Variables.find(name);
    if (found == m_Variables.end())
    {
        TechniqueVariable& entry = m_Variables[name];
        entry.variable = std::make_shared<EffectVariable>(name.c_str(), m_EffectName.c_str());
        entry.tuningX = tuningX;
        entry.tuningY = tuningY;
        entry.tuningZ = tuningZ;
        entry.tuningW = tuningW;
    }
    // Recorded for repeated declarations as well: a variable declared in passes 0 and 2 ends up
    // with both indices under its name.
    m_AccessedVariables[name].insert(passIndex);
}

// Creates the variable on demand but records no access, so IsVariableUsed can still answer false
// for it. The reference points into the table and does not outlive a Clear or an assignment to the
// technique.
EffectVariablePtr& Technique::GetVariable(const std::string& name)
{
    TechniqueVariable& entry = m_Variables[name];
    if (!entry.variable)
        entry.variable = std::make_shared<EffectVariable>(name.c_str(), m_EffectName.c_str());
    return entry.variable;
}

namespace
{
// The variable of a name, or null after logging that the technique lacks it.
EffectVariable* FindForSetting(Technique::VariableTable& table, const std::string& name,
                               const std::string& effectName)
{
    auto found = table.find(name);
    // Looks up with find rather than the index operator, so setting an unknown name logs an error
    // and leaves the table as it was.
    if (found == table.end() || !found->second.variable)
    {
        LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), effectName.c_str());
        return nullptr;
    }
    return found->second.variable.get();
}
} // namespace

// Like the setters below, this drops the value after the log line when the name is not in the
// table.
void Technique::SetVariableTexture(const std::string& name, IDirect3DBaseTexture9* texture)
{
    if (EffectVariable* variable = FindForSetting(m_Variables, name, m_EffectName))
        variable->SetTexture(texture);
}

void Technique::SetVariableDWORD(const std::string& name, uint32_t value)
{
    if (EffectVariable* variable = FindForSetting(m_Variables, name, m_EffectName))
        variable->SetDWORD(value);
}

void Technique::SetVariableMatrix(const std::string& name, const D3DMATRIX& matrix)
{
    if (EffectVariable* variable = FindForSetting(m_Variables, name, m_EffectName))
        variable->SetMatrix(matrix);
}

void Technique::SetVariableVector(const std::string& name, float x, float y, float z, float w)
{
    if (EffectVariable* variable = FindForSetting(m_Variables, name, m_EffectName))
        variable->SetVector(x, y, z, w);
}

void Technique::SetVariableMatrixArray(const std::string& name, const D3DMATRIX* matrices, uint32_t count)
{
    if (EffectVariable* variable = FindForSetting(m_Variables, name, m_EffectName))
        variable->SetMatrixArray(matrices, count);
}

void Technique::SetVariableVectorArray(const std::string& name, const float* rows, uint32_t count)
{
    if (EffectVariable* variable = FindForSetting(m_Variables, name, m_EffectName))
        variable->SetVectorArray(rows, count);
}

// Asks the access table that DeclareVariable fills, not the variable table.
bool Technique::IsVariableUsed(const std::string& name) const
{
    return m_AccessedVariables.find(name) != m_AccessedVariables.end();
}

bool Technique::IsVariableUsedInPass(unsigned passIndex, const std::string& name) const
{
    auto found = m_AccessedVariables.find(name);
    return found != m_AccessedVariables.end() && found->second.count(passIndex) != 0;
}

void Technique::DumpVariables() const
{
    LogPrintf(g_Log, "Variables========================= \n");
    for (const auto& entry : m_Variables)
    {
        LogPrintf(g_Log, ">>> %s >>>", entry.first.c_str());
        if (entry.second.variable)
            entry.second.variable->Print();
        LogPrintf(g_Log, "\n");
    }
    LogPrintf(g_Log, "================================== \n");
}
