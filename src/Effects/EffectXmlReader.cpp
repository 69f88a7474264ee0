// Effect documents into effects: the walk over the XML tree, the condition,
// techniques, passes and stages, and the device-state elements of a pass.
#include "Engine/Effects/EffectXmlReader.h"
#include "Engine/Effects/EffectStateVocabulary.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "ReaderText.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
// The three device-state elements share one reading procedure.
enum TStateKind
{
    // ReadStateElement takes these as a plain int and handles whatever is not one of the first two
    // in its default branches, so a new kind needs a case of its own in all three switches there.
    SK_TextureStageState,
    SK_SamplerState,
    SK_RenderState,
};

const char* const kVariablePrefix = "Variable:";
// Must equal the length of kVariablePrefix, because ParseVariableReference uses it both to compare
// the prefix and to cut the name off behind it.
const size_t kVariablePrefixLength = 9;

// Element names are matched without regard to case, unlike attribute names.
bool IsNamed(const TiXmlElement* element, const char* name)
{
    return IsEqualNoCase(element->ValueStr(), name);
}

// The walk every reader uses: the first child, then next siblings, elements
// only, so that comments and stray text are passed over.
const TiXmlElement* ElementFrom(const TiXmlNode* node)
{
    while (node && !node->ToElement())
        node = node->NextSibling();
    return node ? node->ToElement() : nullptr;
}

const TiXmlElement* FirstElement(const TiXmlNode* parent)
{
    return ElementFrom(parent->FirstChild());
}

const TiXmlElement* NextElement(const TiXmlElement* element)
{
    return ElementFrom(element->NextSibling());
}

// Looks at the first child only: a comment or an element in front of the text gives an empty
// string, as does a null node. CDATA counts as text in TinyXML.
std::string FirstChildText(const TiXmlNode* node)
{
    const TiXmlNode* first = node ? node->FirstChild() : nullptr;
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text ? text->ValueStr() : std::string();
}

// An element that lacks an attribute it needs adds nothing; it is reported so
// that a misspelt attribute name (they are matched exactly) does not drop a
// state unnoticed.
bool HasAttributes(EffectXmlReader& reader, const TiXmlElement* element, bool needsState)
{
    // Only one attribute is reported per element, State before Value when both are missing.
    const char* missing = nullptr;
    if (needsState && !element->Attribute("State"))
        missing = "State";
    else if (!element->Attribute("Value"))
        missing = "Value";
    if (!missing)
        return true;
    reader.AddMessage(FormatString("Error: %s without %s attribute.", ReaderText(element->Value()).c_str(), missing));
    return false;
}
} // namespace

// --- free helpers --------------------------------------------------------------------

std::string GetElementText(const TiXmlElement* element)
{
    return FirstChildText(element);
}

// Splits a reference such as "Variable:Diffuse" into its name, "Diffuse". The prefix alone also
// succeeds, with an empty name. On failure the name is left untouched, and callers then treat the
// value as a literal or reject it.
bool ParseVariableReference(const char* value, std::string& name)
{
    if (!value || std::strlen(value) < kVariablePrefixLength)
        return false;
    // The length check above must come first, since this copies nine characters whatever the
    // string holds.
    if (!IsEqualNoCase(std::string(value, kVariablePrefixLength), kVariablePrefix))
        return false;
    name = value + kVariablePrefixLength;
    return true;
}

// Compares byte by byte after the size check. The cast to unsigned char is needed because toupper
// is undefined for negative char values, which bytes above 127 may be.
bool IsEqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Returns -1 for a missing or non-numeric value, so a written "-1" cannot be told from a failure.
// The %i format also takes prefixed numbers ("0x10" gives 16, "010" gives 8) and ignores text
// after the number.
int AttributeToInt(const char* value)
{
    int result = -1;
    if (!value || std::sscanf(value, "%i", &result) != 1)
        return -1;
    return result;
}

// --- loading -------------------------------------------------------------------------

EffectXmlReader::EffectXmlReader() {}

// The load functions here do not empty the maps of named shaders, so a Link can still find a
// shader from an earlier load by the same reader. Their references are given back at this point.
EffectXmlReader::~EffectXmlReader()
{
    ReleaseNamedShaders();
}

// Succeeds when at least one Effect element was found, even if the parser stopped at a fault; the
// fault itself is kept in m_ParseError. With a size of 0 the data pointer is not touched.
bool EffectXmlReader::LoadFromMemory(const void* data, unsigned size, Effect* effect)
{
    m_Effect = effect;
    // TinyXML reads up to a zero byte, which the caller's bytes need not have.
    const std::string text = size ? std::string(static_cast<const char*>(data), size) : std::string();
    TiXmlDocument document;
    // Whatever the parser built before a fault is still read.
    document.Parse(text.c_str());
    return ReadDocument(document);
}

bool EffectXmlReader::LoadFromFile(const char* path, Effect* effect)
{
    m_Effect = effect;
    TiXmlDocument document;
    const bool loaded = document.LoadFile(path);
    // Runs even after a failed load, because ReadDocument resets the messages and records the
    // parse error. Malformed XML therefore returns false here, though the effect may already hold
    // what was read before the fault.
    const bool read = ReadDocument(document);
    return loaded && read;
}

// Takes a fragment such as <Name>Water</Name>. The element's own name is not checked, and a
// fragment without text sets an empty name.
bool EffectXmlReader::ReadNameBlock(const char* text, Effect* effect)
{
    m_Effect = effect;
    TiXmlDocument document;
    document.Parse(text);
    m_Messages.clear();
    m_Effect->SetName(FirstChildText(document.FirstChild()));
    return true;
}

bool EffectXmlReader::ReadConditionBlock(const char* text, Effect* effect)
{
    m_Effect = effect;
    TiXmlDocument document;
    document.Parse(text);
    m_Messages.clear();
    // The condition must be the very first node: a leading comment or XML declaration is not
    // skipped, and nothing is read then.
    const TiXmlNode* first = document.FirstChild();
    if (const TiXmlElement* condition = first ? first->ToElement() : nullptr)
        ReadCondition(condition);
    return true;
}

// --- the document, the effect and its condition -----------------------------------

bool EffectXmlReader::ReadDocument(const TiXmlDocument& document)
{
    m_Messages.clear();
    m_ParseError.clear();
    // A file that did not open is no parse error: nothing was there to parse.
    if (document.Error() && document.ErrorId() != TiXmlBase::TIXML_ERROR_OPENING_FILE)
        m_ParseError = FormatString("%s (line %d, column %d)", ReaderText(document.ErrorDesc()).c_str(),
                                    document.ErrorRow(), document.ErrorCol());
    bool found = false;
    // Only top-level elements are looked at. If there are several Effect elements, each is read
    // into the same m_Effect.
    for (const TiXmlElement* child = FirstElement(&document); child; child = NextElement(child))
    {
        if (IsNamed(child, "Effect"))
        {
            ReadEffect(child);
            found = true;
        }
    }
    return found;
}

// Children are handled in document order, so Name has to stand before the techniques:
// ReadTechnique copies the effect's name when it starts. Elements with other names are ignored.
bool EffectXmlReader::ReadEffect(const TiXmlElement* element)
{
    for (const TiXmlElement* child = FirstElement(element); child; child = NextElement(child))
    {
        if (IsNamed(child, "Name"))
            m_Effect->SetName(GetElementText(child));
        else if (IsNamed(child, "Condition"))
            ReadCondition(child);
        else if (IsNamed(child, "Technique"))
            ReadTechnique(child);
    }
    return true;
}

void EffectXmlReader::ReadCondition(const TiXmlElement* element)
{
    for (const TiXmlElement* child = FirstElement(element); child; child = NextElement(child))
    {
        if (!IsNamed(child, "Texture"))
            continue;
        // A Texture element counts only if its first child is text. Its Type attribute is
        // optional, and a null pointer is passed on when it is absent.
        const TiXmlNode* first = child->FirstChild();
        if (const TiXmlText* text = first ? first->ToText() : nullptr)
            m_Effect->AddConditionTexture(text->ValueStr(), child->Attribute("Type"));
    }
}

// --- techniques, passes and stages ---------------------------------------------------

void EffectXmlReader::ReadTechnique(const TiXmlElement* element)
{
    // m_Technique is a working copy that the pass, state and shader readers all write into. It is
    // handed to the effect only at the end, so leaving early discards everything gathered in it.
    m_Technique.Clear();
    m_Technique.SetEffectName(m_Effect->GetName());
    m_PassIndex = 0;
    try
    {
        // A Disabled element drops the whole technique, including passes read before it. Shaders
        // already built and named there stay available to later links.
        for (const TiXmlElement* child = FirstElement(element); child; child = NextElement(child))
        {
            if (IsNamed(child, "Name"))
                m_Technique.SetName(GetElementText(child));
            else if (IsNamed(child, "Pass"))
                ReadPass(child);
            else if (IsNamed(child, "Disabled"))
                return;
        }
    }
    catch (const ErrorShaderLoading&)
    {
        // The shader builder has said why; a technique missing a shader must
        // not be drawn at all, so none of it reaches the effect.
        return;
    }
    m_Effect->AddTechnique(m_Technique);
}

void EffectXmlReader::ReadPass(const TiXmlElement* element)
{
    // The pass, the lists behind the HLSL prologues and the automatic register counters belong to
    // one pass. Left uncleared, the next pass would declare samplers and constants of this one,
    // and its constants would not start at c0.
    m_Pass.Clear();
    m_StageTextures.clear();
    m_VertexConstants.clear();
    m_PixelConstants.clear();
    m_VertexRegister = 0;
    m_PixelRegister = 0;

    int stage = 0;
    // Order in the file matters: a shader's Code is compiled as soon as it is met, with a prologue
    // built from the stages and constants read so far. Those that follow it are not declared in
    // its HLSL source.
    for (const TiXmlElement* child = FirstElement(element); child; child = NextElement(child))
    {
        // Stages are numbered by their position among the Stage elements, and a disabled one still
        // uses up its number. With the first of two stages disabled, the second is still stage 1.
        if (IsNamed(child, "Stage"))
            ReadStage(child, stage++);
        else if (IsNamed(child, "RenderState"))
            ReadRenderState(child);
        else if (IsNamed(child, "Transform"))
            ReadTransform(child);
        else if (IsNamed(child, "VertexShaderConstant"))
            ReadVertexShaderConstant(child);
        else if (IsNamed(child, "PixelShaderConstant"))
            ReadPixelShaderConstant(child);
        else if (IsNamed(child, "VertexShader"))
            ReadVertexShader(child);
        else if (IsNamed(child, "PixelShader"))
            ReadPixelShader(child);
        else if (IsNamed(child, "Disabled"))
            return;
    }
    // Not reached by a disabled pass, so the index does not advance and the next pass takes the
    // same number. m_PassIndex thus counts the passes added.
    m_Technique.AddPass(m_Pass);
    ++m_PassIndex;
}

// Disabled ends the stage at that point only: states and textures read before it stay in the pass,
// and those after it are skipped.
void EffectXmlReader::ReadStage(const TiXmlElement* element, int stage)
{
    for (const TiXmlElement* child = FirstElement(element); child; child = NextElement(child))
    {
        if (IsNamed(child, "TextureStageState"))
            ReadTextureStageState(child, stage);
        else if (IsNamed(child, "Texture"))
            ReadStageTexture(child, stage);
        else if (IsNamed(child, "Disabled"))
            return;
        else if (IsNamed(child, "SamplerState"))
            ReadSamplerState(child, stage);
    }
}

// --- device states, stage textures and transforms -----------------------------------

void EffectXmlReader::ReadTextureStageState(const TiXmlElement* element, int stage)
{
    ReadStateElement(element, SK_TextureStageState, stage);
}

void EffectXmlReader::ReadSamplerState(const TiXmlElement* element, int stage)
{
    ReadStateElement(element, SK_SamplerState, stage);
}

void EffectXmlReader::ReadRenderState(const TiXmlElement* element)
{
    // Render states belong to no stage; the 0 is not used for this kind.
    ReadStateElement(element, SK_RenderState, 0);
}

// Resolves the state name first, then the value, and adds to the pass only if both succeed. The
// lookups and parsers report a miss by filling "expected" with the accepted words.
void EffectXmlReader::ReadStateElement(const TiXmlElement* element, int kind, int stage)
{
    if (!HasAttributes(*this, element, true))
        return;
    const char* stateName = element->Attribute("State");
    const char* value = element->Attribute("Value");

    std::string expected;
    int state = 0;
    switch (kind)
    {
    case SK_TextureStageState:
        state = LookupTextureStageState(stateName, expected);
        break;
    case SK_SamplerState:
        state = LookupSamplerState(stateName, expected);
        break;
    default:
        state = LookupRenderState(stateName, expected);
        break;
    }
    // 0 is a valid state value: only the expectation tells a miss.
    if (!expected.empty())
    {
        AddMessage(FormatString("Error: Find: %s; expected: %s.", ReaderText(stateName).c_str(), expected.c_str()));
        return;
    }

    // Exactly one of the two carries the value: a reference leaves the literal at 0, and a literal
    // leaves the variable pointer null.
    EffectVariablePtr variable;
    uint32_t literal = 0;
    std::string variableName;
    if (ParseVariableReference(value, variableName))
    {
        m_Technique.DeclareVariable(variableName, static_cast<unsigned>(m_PassIndex));
        variable = m_Technique.GetVariable(variableName);
    }
    else
    {
        // What a value may be depends on the state, so the state number found above is passed
        // along. "expected" is still empty here, since a miss has already returned, and can be
        // used again.
        switch (kind)
        {
        case SK_TextureStageState:
            literal = ParseTextureStageStateValue(state, value, expected);
            break;
        case SK_SamplerState:
            literal = ParseSamplerStateValue(state, value, expected);
            break;
        default:
            // This parser takes the value before the state, the reverse of the two above.
            literal = ParseRenderStateValue(value, state, expected);
            break;
        }
        if (!expected.empty())
        {
            AddMessage(FormatString("Error: Find: %s; expected: %s.", ReaderText(value).c_str(), expected.c_str()));
            return;
        }
    }

    const DWORD unit = static_cast<DWORD>(stage);
    switch (kind)
    {
    case SK_TextureStageState:
        m_Pass.AddTextureStageState(unit, static_cast<D3DTEXTURESTAGESTATETYPE>(state), literal, variable);
        break;
    case SK_SamplerState:
        m_Pass.AddSamplerState(unit, static_cast<D3DSAMPLERSTATETYPE>(state), literal, variable);
        break;
    default:
        m_Pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(state), literal, variable);
        break;
    }
}

void EffectXmlReader::ReadStageTexture(const TiXmlElement* element, int stage)
{
    if (!HasAttributes(*this, element, false))
        return;
    const char* value = element->Attribute("Value");
    std::string name;
    if (!ParseVariableReference(value, name))
    {
        AddMessage(FormatString("Warning: Texture value is not a variable(\"%s\").", ReaderText(value).c_str()));
        return;
    }
    m_Technique.DeclareVariable(name, static_cast<unsigned>(m_PassIndex));
    m_Pass.AddTexture(static_cast<DWORD>(stage), m_Technique.GetVariable(name));
    // Remembered for MakePixelShaderPrologue, which turns stage 1 with variable "Diffuse" into
    // "sampler Diffuse : register(s1);".
    m_StageTextures.push_back({stage, name});
}

void EffectXmlReader::ReadTransform(const TiXmlElement* element)
{
    if (!HasAttributes(*this, element, true))
        return;
    const char* stateName = element->Attribute("State");
    const char* value = element->Attribute("Value");

    std::string expected;
    // As with device states, the returned number means nothing by itself; a filled "expected"
    // marks an unknown name.
    const int transform = LookupTransform(stateName, expected);
    if (!expected.empty())
    {
        AddMessage(FormatString("Error: Find %s; Expected: %s\n", ReaderText(stateName).c_str(), expected.c_str()));
        return;
    }
    std::string name;
    // Literals are refused because an attribute has no form for a matrix here; the transform is
    // read from the variable.
    if (!ParseVariableReference(value, name))
    {
        AddMessage("Transformation value must be variable\n");
        return;
    }
    m_Technique.DeclareVariable(name, static_cast<unsigned>(m_PassIndex));
    m_Pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(transform), m_Technique.GetVariable(name));
}

// Silent when the parse error is empty, which covers both well-formed files and files that could
// not be opened. The reader's other messages are not written here.
void LogEffectParseError(const EffectXmlReader& reader, const std::string& fileName)
{
    if (!reader.GetParseError().empty())
        LogPrintf(g_Log, "Error: effect file %s is not well-formed XML: %s\n", ReaderText(fileName).c_str(),
                  reader.GetParseError().c_str());
}

// --- Effect's own file loading ----------------------------------------------------

bool Effect::LoadFromFile(const char* path)
{
    // The reader lives for this one load, so its references to named shaders are released on
    // return; the passes hold their own.
    EffectXmlReader reader;
    const bool read = reader.LoadFromFile(path, this);
    LogEffectParseError(reader, path ? path : "");
    return read;
}
