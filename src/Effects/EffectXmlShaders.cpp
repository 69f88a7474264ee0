// Shader blocks of an effect pass: shader constants bound to variables or
// literal vectors, vertex and pixel shaders assembled or compiled with D3DX and
// created on the device while the file is read, their selectors and links, the
// HLSL register declarations written in front of the code, and the compiler's
// messages shown against the source lines they name.
#include "Engine/Effects/EffectXmlReader.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/RegularExpression.h"

#include "ReaderText.h"

#include <d3dx9.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct TConstantTypeInfo
{
    const char* name;
    ShaderConstantType type;
    const char* hlslType;
};

const TConstantTypeInfo kConstantTypes[] = {
    {"Float4", SCT_Float4, "float4"},
    {"Matrix", SCT_Matrix, "float4x4"},
    {"MatrixArray", SCT_MatrixArray, "float4x4"},
    {"MatrixArray4x3", SCT_MatrixArray4x3, "float4x3"},
    {"Float4Array", SCT_Float4Array, "float4"},
};

const TConstantTypeInfo* FindConstantType(const char* text)
{
    if (!text)
        return nullptr;
    for (const TConstantTypeInfo& info : kConstantTypes)
    {
        if (IsEqualNoCase(text, info.name))
            return &info;
    }
    return nullptr;
}

// The largest constant-register files (four floats each) of the shader
// versions the reader takes: 256 from vs_2_0 on (vs_1_1 has at least 96), and
// 224 for ps_3_0 (ps_2_0 and ps_2_x have 32, the ps_1_x versions 8). The
// shader of a pass is read after its constants, and a selector may pick
// shaders of several versions, so a constant is held to the largest file of
// its kind; past that no shader can read it.
const int32_t kVertexConstantRegisters = 256;
const int32_t kPixelConstantRegisters = 224;

// The array size an HLSL declaration of the constant carries (1: none). A
// 4x3 matrix array is stored as rows, three per matrix.
unsigned HlslArraySize(ShaderConstantType type, int32_t elementCount)
{
    switch (type)
    {
    case SCT_MatrixArray:
    case SCT_Float4Array:
        return static_cast<unsigned>(elementCount);
    case SCT_MatrixArray4x3:
        return static_cast<unsigned>(elementCount / 3);
    default:
        return 1;
    }
}

// Holds one COM reference and gives it back however the scope is left (the
// shader builders raise while buffers are still held).
template <typename T> class ComHolder
{
public:
    ComHolder() = default;
    ~ComHolder() { Reset(); }
    ComHolder(const ComHolder&) = delete;
    ComHolder& operator=(const ComHolder&) = delete;

    T** Out() { Reset(); return &m_Object; }
    T* Get() const { return m_Object; }
    // Hands the reference over to the caller.
    T* Detach()
    {
        T* object = m_Object;
        m_Object = nullptr;
        return object;
    }
    void Reset()
    {
        if (m_Object)
            m_Object->Release();
        m_Object = nullptr;
    }

private:
    T* m_Object = nullptr;
};

// The compiler's message text; its buffer normally ends in a zero byte, but
// nothing past the buffer is read when it does not.
std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer || !buffer->GetBufferPointer())
        return std::string();
    const char* text = static_cast<const char*>(buffer->GetBufferPointer());
    const size_t size = buffer->GetBufferSize();
    return std::string(text, strnlen(text, size));
}

IDirect3DDevice9* Device()
{
    return CDeviceManager::Instance()->GetDevice();
}

// For messages: the effect being filled.
std::string NameOf(const Effect* effect)
{
    return effect ? effect->GetName() : std::string();
}

bool EndsWithEndMarker(const std::vector<D3DVERTEXELEMENT9>& elements)
{
    return !elements.empty() && elements.back().Stream == 0xFF && elements.back().Type == D3DDECLTYPE_UNUSED;
}
} // namespace

// --- free functions --------------------------------------------------------------

ShaderConstantType ParseShaderConstantType(const char* text, std::string& expected)
{
    if (const TConstantTypeInfo* info = FindConstantType(text))
        return info->type;
    expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    return SCT_Float4;
}

bool ParseConstantVector(const char* text, EffectVariable& variable)
{
    float x, y, z, w;
    if (!text || std::sscanf(text, "(%f, %f, %f, %f)", &x, &y, &z, &w) != 4)
        return false;
    // A variable of another kind keeps its value: the setter ignores it.
    if (variable.GetKind() == TVUndefined || variable.GetKind() == TVVector)
        variable.SetVector(x, y, z, w);
    return true;
}

std::string FormatShaderErrors(const std::string& source, const std::string& messages)
{
    // Empty message pieces stay (they simply do not match); empty source lines
    // are not counted, as the compiler's line numbers are read against them.
    std::vector<std::string> messageLines;
    size_t start = 0;
    for (size_t i = 0; i <= messages.size(); ++i)
    {
        if (i == messages.size() || messages[i] == '\n' || messages[i] == '\r')
        {
            messageLines.push_back(messages.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<std::string> sourceLines;
    start = 0;
    for (size_t i = 0; i <= source.size(); ++i)
    {
        if (i == source.size() || source[i] == '\n')
        {
            if (i > start)
                sourceLines.push_back(source.substr(start, i - start));
            start = i + 1;
        }
    }

    // Greedy: the last "(line,column):" of a message line is the one taken.
    static const CRegularExpression located(".*\\((\\d+),(\\d+)\\):.*");
    std::string result;
    std::vector<std::string> match;
    for (const std::string& line : messageLines)
    {
        if (!located.Matches(line, match))
            continue;
        const unsigned long lineNumber = std::strtoul(match[1].c_str(), nullptr, 10);
        const unsigned long column = std::strtoul(match[2].c_str(), nullptr, 10);
        result += line;
        result += "\n";
        // A number outside the counted lines (0, or past the end because empty
        // lines were not counted) names no line we could show: the message
        // stands alone, without a source line or a caret under nothing.
        if (lineNumber < 1 || lineNumber > sourceLines.size())
            continue;
        std::string sourceLine = sourceLines[lineNumber - 1];
        while (!sourceLine.empty() && sourceLine.back() == '\r')
            sourceLine.pop_back();
        result += sourceLine;
        result += "\n";
        result += std::string(column, ' ');
        result += "^\n";
    }
    return result;
}

// --- shader constants --------------------------------------------------------------

void EffectXmlReader::ReadVertexShaderConstant(const TiXmlElement* element)
{
    ReadShaderConstant(element, true);
}

void EffectXmlReader::ReadPixelShaderConstant(const TiXmlElement* element)
{
    ReadShaderConstant(element, false);
}

void EffectXmlReader::ReadShaderConstant(const TiXmlElement* element, bool vertex)
{
    const char* kind = vertex ? "Vertex" : "Pixel";
    int32_t& counter = vertex ? m_VertexRegister : m_PixelRegister;

    const char* registerText = element->Attribute("Register");
    const char* typeText = element->Attribute("Type");
    const char* valueText = element->Attribute("Value");
    const char* params = element->Attribute("Params");
    const char* paramX = element->Attribute("ParamX");
    const char* paramY = element->Attribute("ParamY");
    const char* paramZ = element->Attribute("ParamZ");
    const char* paramW = element->Attribute("ParamW");
    const char* arraySize = element->Attribute("ArraySize");

    // A missing Type is reported like an unknown one; the counter stays.
    std::string expected;
    const ShaderConstantType type = ParseShaderConstantType(typeText, expected);
    if (!expected.empty())
    {
        AddMessage(FormatString("Error in %sShaderConstant->Type: Find %s; Expected %s\n", kind,
                                ReaderText(typeText).c_str(), expected.c_str()));
        return;
    }

    const int32_t fileSize = vertex ? kVertexConstantRegisters : kPixelConstantRegisters;
    int32_t reg = counter;
    if (registerText)
    {
        // Read as "%i" reads (sign, 0x and 0 prefixes), but wide, so that a
        // value past 32 bits is seen as it was written; no number reads as -1.
        char* end = nullptr;
        const long long value = std::strtoll(registerText, &end, 0);
        // -1 goes on to the "Expected Integer" report below, after the
        // counter has moved. Any other register outside the file is refused
        // here and leaves the counter, which never holds one.
        if (end != registerText && value != -1 && (value < 0 || value >= fileSize))
        {
            AddMessage(FormatString("Error in %sShaderConstant->Register: Find %s; Expected a register within c0 to "
                                    "c%d\n",
                                    kind, ReaderText(registerText).c_str(), fileSize - 1));
            return;
        }
        reg = end != registerText ? static_cast<int32_t>(value) : -1;
        counter = reg;
    }
    // Read wide, so that no size overflows before it is checked.
    const long long size = arraySize ? std::strtoll(arraySize, nullptr, 10) : 1;
    const bool matrices = type == SCT_Matrix || type == SCT_MatrixArray;
    const long long registersPerElement = matrices ? 4 : type == SCT_MatrixArray4x3 ? 3 : 1;
    // A refused size does not move the counter past its first register (an
    // explicit Register has set it above): the registers it asked for have no
    // place in the file to keep.
    if (size < 1 || size > fileSize || (reg != -1 && reg + size * registersPerElement > fileSize))
    {
        AddMessage(FormatString("Error in %sShaderConstant->ArraySize: Find %s at register %d; Expected a size "
                                "whose registers lie within c0 to c%d\n",
                                kind, ReaderText(arraySize).c_str(), reg, fileSize - 1));
        return;
    }
    int32_t elementCount = static_cast<int32_t>(size);
    if (type == SCT_MatrixArray4x3)
        elementCount *= 3;
    // The counter moves before the checks below: a constant refused by them
    // still takes its registers, so the next ones keep the file's layout.
    counter = reg + elementCount * (matrices ? 4 : 1);

    if (reg == -1)
    {
        AddMessage(FormatString("Error in %sShaderConstant->Register: Find %s; Expected Integer\n", kind,
                                ReaderText(registerText).c_str()));
        return;
    }

    std::string name;
    if (valueText && ParseVariableReference(valueText, name))
    {
        std::string tuning[4];
        if (params)
            tuning[0] = tuning[1] = tuning[2] = tuning[3] = params;
        const char* components[4] = {paramX, paramY, paramZ, paramW};
        for (int i = 0; i < 4; ++i)
        {
            if (components[i])
                tuning[i] = components[i];
        }
        m_Technique.DeclareVariable(name, static_cast<unsigned>(m_PassIndex), tuning[0], tuning[1], tuning[2],
                                    tuning[3]);
        EffectVariablePtr variable = m_Technique.GetVariable(name);
        if (!variable)
            return;
        variable->SetCapacity(static_cast<uint32_t>(elementCount));
        // The array kind with no rows until a material or mesh fills it.
        if (type == SCT_MatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (type == SCT_MatrixArray4x3 || type == SCT_Float4Array)
            variable->SetVectorArray(nullptr, 0);

        if (vertex)
            m_Pass.AddVertexShaderConstant(static_cast<UINT>(reg), type, static_cast<UINT>(elementCount), variable);
        else
            m_Pass.AddPixelShaderConstant(static_cast<UINT>(reg), type, static_cast<UINT>(elementCount), variable);
        TConstantDeclaration declaration;
        declaration.reg = reg;
        declaration.typeName = typeText;
        declaration.variableName = name;
        declaration.elementCount = elementCount;
        (vertex ? m_VertexConstants : m_PixelConstants).push_back(declaration);
        return;
    }

    // A missing Value is reported like one that is neither form.
    EffectVariable value("", "");
    if (!ParseConstantVector(valueText, value))
    {
        AddMessage(FormatString("Error in %sShaderConstant->Value: Find %s; Expected variable or vector\n", kind,
                                ReaderText(valueText).c_str()));
        return;
    }
    if (vertex)
        m_Pass.AddVertexShaderConstant(static_cast<UINT>(reg), type, value);
    else
        m_Pass.AddPixelShaderConstant(static_cast<UINT>(reg), type, value);
}

// --- selectors ---------------------------------------------------------------------

void EffectXmlReader::ReadMatch(const TiXmlElement* element)
{
    const char* value = element->Attribute("Value");
    const char* equal = element->Attribute("Equal");
    const char* defaultText = element->Attribute("Default");

    std::string name;
    if (!value || !ParseVariableReference(value, name))
    {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    m_MatchVariable = name;

    unsigned matchValue = 0;
    if (!equal || std::sscanf(equal, "%u", &matchValue) != 1)
    {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_MatchValue = matchValue;
    int matchDefault = -1;
    if (!defaultText || std::sscanf(defaultText, "%i", &matchDefault) != 1)
        matchDefault = -1;
    m_MatchDefault = matchDefault;
}

EffectVariablePtr EffectXmlReader::MakeSelector()
{
    if (m_MatchVariable.empty())
        return EffectVariablePtr();
    m_Technique.DeclareVariable(m_MatchVariable, static_cast<unsigned>(m_PassIndex));
    EffectVariablePtr variable = m_Technique.GetVariable(m_MatchVariable);
    // The default selects an entry before any material has set the variable;
    // a variable the file already uses as something else keeps its value.
    if (variable && m_MatchDefault >= 0 &&
        (variable->GetKind() == TVUndefined || variable->GetKind() == TVDWORD))
        variable->SetDWORD(static_cast<uint32_t>(m_MatchDefault));
    return variable;
}

// --- shader elements ---------------------------------------------------------------

void EffectXmlReader::BeginShaderElement(const TiXmlElement* element)
{
    m_MatchVariable.clear();
    m_MatchValue = 0;
    m_MatchDefault = -1;
    const char* name = element->Attribute("Name");
    m_ShaderName = name ? name : "";
}

void EffectXmlReader::ReadVertexShader(const TiXmlElement* element)
{
    BeginShaderElement(element);

    for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling())
    {
        const TiXmlElement* child = node->ToElement();
        if (!child)
            continue;
        if (IsEqualNoCase(child->ValueStr(), "Declaration"))
            ReadDeclaration(child);
        else if (IsEqualNoCase(child->ValueStr(), "Code"))
            BuildVertexShader(child);
        else if (IsEqualNoCase(child->ValueStr(), "Match"))
            ReadMatch(child);
    }

    const char* link = element->Attribute("Link");
    if (!link)
        return;
    auto found = m_NamedVertexShaders.find(link);
    if (found == m_NamedVertexShaders.end())
    {
        AddMessage(FormatString("Can't find link to vertex shader %s\n", ReaderText(link).c_str()));
        return;
    }
    EffectVariablePtr selector = MakeSelector();
    m_Pass.AddVertexShader(found->second.shader, found->second.declaration, selector ? m_MatchValue : 0, selector);
    m_Pass.SetVertexComponents(found->second.semanticNames);
}

void EffectXmlReader::ReadPixelShader(const TiXmlElement* element)
{
    BeginShaderElement(element);

    for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling())
    {
        const TiXmlElement* child = node->ToElement();
        if (!child)
            continue;
        if (IsEqualNoCase(child->ValueStr(), "Code"))
            BuildPixelShader(child);
        else if (IsEqualNoCase(child->ValueStr(), "Match"))
            ReadMatch(child);
    }

    const char* link = element->Attribute("Link");
    if (!link)
        return;
    auto found = m_NamedPixelShaders.find(link);
    if (found == m_NamedPixelShaders.end())
    {
        AddMessage(FormatString("Can't find link to pixel shader %s\n", ReaderText(link).c_str()));
        return;
    }
    EffectVariablePtr selector = MakeSelector();
    m_Pass.AddPixelShader(found->second, selector ? m_MatchValue : 0, selector);
}

// --- building shaders --------------------------------------------------------------

namespace
{
// The text of a Code element (text or CDATA as its first child), or false.
bool GetCodeText(const TiXmlElement* code, std::string& text)
{
    const TiXmlNode* first = code->FirstChild();
    if (!first || !first->ToText())
        return false;
    text = first->ValueStr();
    return true;
}

// Assembles or compiles one Code element; false with the formatted compiler
// output in `errors` when D3DX refuses it.
bool CompileCode(const TiXmlElement* code, const std::string& source, bool hlsl, const char* defaultProfile,
                 ID3DXBuffer** bytecode, std::string& errors)
{
    const char* profile = code->Attribute("Profile");
    const char* entry = code->Attribute("Entry");
    ComHolder<ID3DXBuffer> messages;
    HRESULT hr;
    if (hlsl)
        hr = D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr,
                               entry ? entry : "main", profile ? profile : defaultProfile, 0, bytecode,
                               messages.Out(), nullptr);
    else
        hr = D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, 0, bytecode,
                                messages.Out());
    if (FAILED(hr) || !*bytecode)
    {
        errors = FormatShaderErrors(source, BufferText(messages.Get()));
        return false;
    }
    return true;
}

bool IsHlsl(const TiXmlElement* code)
{
    const char* type = code->Attribute("Type");
    return type && IsEqualNoCase(type, "hlsl");
}
} // namespace

void EffectXmlReader::BuildVertexShader(const TiXmlElement* code)
{
    std::string text;
    if (!GetCodeText(code, text))
        return;
    const bool hlsl = IsHlsl(code);
    const std::string source = hlsl ? MakeVertexShaderPrologue(text) : text;

    ComHolder<ID3DXBuffer> bytecode;
    std::string errors;
    if (!CompileCode(code, source, hlsl, "vs_2_0", bytecode.Out(), errors))
    {
        // Concatenated rather than formatted: the compiler's output may run
        // past the formatter's length limit, which would leave nothing.
        AddMessage("Error in vertex shader: " + errors + "\n");
        return;
    }

    IDirect3DDevice9* device = Device();
    ComHolder<IDirect3DVertexDeclaration9> declaration;
    // Without a complete declaration (a Code before any Declaration of the
    // file) there is no element array to hand over; Direct3D refuses a missing
    // one as an invalid call, and that is what the technique hears.
    HRESULT hr = D3DERR_INVALIDCALL;
    if (device && EndsWithEndMarker(m_VertexElements))
        hr = device->CreateVertexDeclaration(m_VertexElements.data(), declaration.Out());
    if (FAILED(hr))
    {
        AddMessage(FormatString("Effect %s: Failed to create vertex declaration: %s\n",
                                ReaderText(NameOf(m_Effect)).c_str(), GetD3DErrorName(hr)));
        throw ErrorVertexShaderLoading();
    }
    ComHolder<IDirect3DVertexShader9> shader;
    hr = device->CreateVertexShader(static_cast<const DWORD*>(bytecode.Get()->GetBufferPointer()), shader.Out());
    if (FAILED(hr))
    {
        AddMessage(FormatString("Effect %s: Failed to create vertex shader: %s\n", ReaderText(NameOf(m_Effect)).c_str(),
                                GetD3DErrorName(hr)));
        throw ErrorVertexShaderLoading();
    }

    EffectVariablePtr selector = MakeSelector();
    m_Pass.AddVertexShader(shader.Get(), declaration.Get(), selector ? m_MatchValue : 0, selector);
    m_Pass.SetVertexComponents(m_SemanticNames);

    if (!m_ShaderName.empty())
    {
        // The record keeps our creation references for later links; the pass
        // took references of its own.
        TNamedVertexShader& record = m_NamedVertexShaders[m_ShaderName];
        if (record.shader)
            record.shader->Release();
        if (record.declaration)
            record.declaration->Release();
        record.shader = shader.Detach();
        record.declaration = declaration.Detach();
        record.semanticNames = m_SemanticNames;
    }
}

void EffectXmlReader::BuildPixelShader(const TiXmlElement* code)
{
    std::string text;
    if (!GetCodeText(code, text))
        return;
    const bool hlsl = IsHlsl(code);
    const std::string source = hlsl ? MakePixelShaderPrologue(text) : text;

    ComHolder<ID3DXBuffer> bytecode;
    std::string errors;
    if (!CompileCode(code, source, hlsl, "ps_2_0", bytecode.Out(), errors))
    {
        AddMessage("Error in pixel shader: \n" + errors + "\n");
        return;
    }

    IDirect3DDevice9* device = Device();
    ComHolder<IDirect3DPixelShader9> shader;
    const HRESULT hr =
        device ? device->CreatePixelShader(static_cast<const DWORD*>(bytecode.Get()->GetBufferPointer()), shader.Out())
               : D3DERR_INVALIDCALL;
    if (FAILED(hr))
    {
        AddMessage(FormatString("Effect %s: Failed to create pixel shader: %s\n", ReaderText(NameOf(m_Effect)).c_str(),
                                GetD3DErrorName(hr)));
        throw ErrorPixelShaderLoading();
    }

    EffectVariablePtr selector = MakeSelector();
    m_Pass.AddPixelShader(shader.Get(), selector ? m_MatchValue : 0, selector);

    if (!m_ShaderName.empty())
    {
        IDirect3DPixelShader9*& record = m_NamedPixelShaders[m_ShaderName];
        if (record)
            record->Release();
        record = shader.Detach();
    }
}

// --- HLSL prologues ----------------------------------------------------------------

namespace
{
void AppendConstantDeclaration(std::string& text, unsigned reg, const char* hlslType, const std::string& name,
                               unsigned arraySize)
{
    if (arraySize > 1)
        text += FormatString("%s %s[%u] : register(c%u);\n", hlslType, name.c_str(), arraySize, reg);
    else
        text += FormatString("%s %s : register(c%u);\n", hlslType, name.c_str(), reg);
}
} // namespace

std::string EffectXmlReader::MakeVertexShaderPrologue(const std::string& code) const
{
    std::string text;
    for (const TConstantDeclaration& c : m_VertexConstants)
    {
        if (const TConstantTypeInfo* info = FindConstantType(c.typeName.c_str()))
            AppendConstantDeclaration(text, static_cast<unsigned>(c.reg), info->hlslType, c.variableName,
                                      HlslArraySize(info->type, c.elementCount));
    }
    return text + code;
}

std::string EffectXmlReader::MakePixelShaderPrologue(const std::string& code) const
{
    std::string text;
    for (const TStageTexture& t : m_StageTextures)
        text += FormatString("sampler %s : register(s%u);\n", t.variableName.c_str(), static_cast<unsigned>(t.stage));
    text += "\n";
    for (const TConstantDeclaration& c : m_PixelConstants)
    {
        if (const TConstantTypeInfo* info = FindConstantType(c.typeName.c_str()))
            AppendConstantDeclaration(text, static_cast<unsigned>(c.reg), info->hlslType, c.variableName,
                                      HlslArraySize(info->type, c.elementCount));
    }
    text += "\n";
    return text + code;
}

// --- end of the load ---------------------------------------------------------------

void EffectXmlReader::ReleaseNamedShaders()
{
    for (auto& named : m_NamedVertexShaders)
    {
        if (named.second.shader)
            named.second.shader->Release();
        if (named.second.declaration)
            named.second.declaration->Release();
    }
    m_NamedVertexShaders.clear();
    for (auto& named : m_NamedPixelShaders)
    {
        if (named.second)
            named.second->Release();
    }
    m_NamedPixelShaders.clear();
}
