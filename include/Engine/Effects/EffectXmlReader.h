// The effect-document reader: turns one effect XML text into the name,
// condition and techniques of an Effect, with the device states, shader
// constants, vertex declarations and shaders of every pass. It never logs:
// errors and warnings collect in its message list for the caller to print.
#pragma once
#include "Engine/Effects/Effect.h"

#include <d3d9.h>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// Raised by the shader builders when a shader or its declaration cannot be
// created on the device; the technique reader catches it and drops the
// technique. It never leaves the reader.
class ErrorShaderLoading : public std::exception
{
public:
    const char* what() const noexcept override { return "shader loading failed"; }
};
class ErrorVertexShaderLoading : public ErrorShaderLoading
{
};
class ErrorPixelShaderLoading : public ErrorShaderLoading
{
};

// The text of an element's first child when that child is text, else "".
std::string GetElementText(const TiXmlElement* element);
// True, with the name after the prefix (possibly empty), when the value begins
// with "Variable:" in any case.
bool ParseVariableReference(const char* value, std::string& name);
bool IsEqualNoCase(const std::string& a, const std::string& b);
// The value read as "%i"; -1 when absent or unreadable.
int AttributeToInt(const char* value);

// Shader constant types by name (any case); 0 with `expected` set otherwise.
ShaderConstantType ParseShaderConstantType(const char* text, std::string& expected);
// "(%f, %f, %f, %f)" into a vector variable (an undefined one becomes one);
// false unless four numbers were read.
bool ParseConstantVector(const char* text, EffectVariable& variable);
// The compiler's located messages, each followed by its source line and a
// caret under the column.
std::string FormatShaderErrors(const std::string& source, const std::string& messages);

// Vertex declaration words (any case); 0 with the table's names appended to
// `expected` on a miss.
int LookupDeclType(const char* name, std::string& expected);
int LookupDeclUsage(const char* name, std::string& expected);
unsigned GetDeclTypeSize(int type);

class EffectXmlReader;
// The one program-log line of a load whose text was not well-formed XML,
// naming the file; nothing when it was.
void LogEffectParseError(const EffectXmlReader& reader, const std::string& fileName);

class EffectXmlReader
{
public:
    EffectXmlReader();
    ~EffectXmlReader();
    EffectXmlReader(const EffectXmlReader&) = delete;
    EffectXmlReader& operator=(const EffectXmlReader&) = delete;

    // The bytes need not end in a zero byte. True when the document held at
    // least one Effect element; errors inside it do not change the result.
    bool LoadFromMemory(const void* data, unsigned size, Effect* effect);
    bool LoadFromFile(const char* path, Effect* effect);
    // Header blocks of meta effects, each a lone element of its own.
    bool ReadNameBlock(const char* text, Effect* effect);
    bool ReadConditionBlock(const char* text, Effect* effect);

    std::vector<std::string> GetMessages() const { return m_Messages; }
    void AddMessage(const std::string& text) { m_Messages.push_back(text); }
    // The XML parser's error of the last load, with its line and column;
    // empty when the text was well formed. Not among the messages: the reader
    // still reads what the parser built, and its caller logs this once.
    const std::string& GetParseError() const { return m_ParseError; }

    // Element readers, in the order of the document's nesting.
    bool ReadDocument(const TiXmlDocument& document);
    bool ReadEffect(const TiXmlElement* element);
    void ReadCondition(const TiXmlElement* element);
    void ReadTechnique(const TiXmlElement* element);
    void ReadPass(const TiXmlElement* element);
    void ReadStage(const TiXmlElement* element, int stage);
    void ReadTextureStageState(const TiXmlElement* element, int stage);
    void ReadSamplerState(const TiXmlElement* element, int stage);
    void ReadStageTexture(const TiXmlElement* element, int stage);
    void ReadRenderState(const TiXmlElement* element);
    void ReadTransform(const TiXmlElement* element);

    // Shader blocks of a pass.
    void ReadVertexShaderConstant(const TiXmlElement* element);
    void ReadPixelShaderConstant(const TiXmlElement* element);
    void ReadVertexShader(const TiXmlElement* element);
    void ReadPixelShader(const TiXmlElement* element);
    void ReadMatch(const TiXmlElement* element);
    void BuildVertexShader(const TiXmlElement* code);
    void BuildPixelShader(const TiXmlElement* code);
    // The HLSL text compiled: the register declarations of the constants (and
    // for pixel shaders the samplers) read so far in the pass, then the code.
    std::string MakeVertexShaderPrologue(const std::string& code) const;
    std::string MakePixelShaderPrologue(const std::string& code) const;

    // Vertex declarations.
    void ReadDeclaration(const TiXmlElement* element);
    void ReadStream(const TiXmlElement* element);
    void ReadDeclarationRegister(const TiXmlElement* element);
    // The declaration in force: its elements (ending in the end marker after a
    // complete Declaration) and the semantic names as written.
    const std::vector<D3DVERTEXELEMENT9>& GetVertexElements() const { return m_VertexElements; }
    const std::vector<std::string>& GetSemanticNames() const { return m_SemanticNames; }

private:
    struct TConstantDeclaration
    {
        int32_t reg;
        std::string typeName; // as written
        std::string variableName;
        int32_t elementCount;
    };
    struct TStageTexture
    {
        int32_t stage;
        std::string variableName;
    };
    struct TNamedVertexShader
    {
        IDirect3DVertexShader9* shader = nullptr; // one reference held
        std::vector<std::string> semanticNames;
        IDirect3DVertexDeclaration9* declaration = nullptr; // one reference held
    };

    void ReadStateElement(const TiXmlElement* element, int kind, int stage);
    void ReadShaderConstant(const TiXmlElement* element, bool vertex);
    // The selector of the next shader entry from the current Match.
    EffectVariablePtr MakeSelector();
    // A shader element starts with no selector and its own name (or none).
    void BeginShaderElement(const TiXmlElement* element);
    void ReleaseNamedShaders();

    std::vector<std::string> m_Messages;
    std::string m_ParseError;
    Effect* m_Effect = nullptr; // not owned
    Technique m_Technique;
    EffectPass m_Pass;
    int32_t m_PassIndex = 0;
    std::vector<TStageTexture> m_StageTextures;

    // Vertex declaration state; lasts until the next Declaration of the load.
    uint16_t m_StreamNumber = 0;
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    std::vector<std::string> m_SemanticNames;
    std::map<int, int> m_UsageCounts;
    uint16_t m_Offset = 0;

    // Shader blocks: the shader element being read, the pass and the load.
    std::string m_ShaderName;
    int32_t m_VertexRegister = 0;
    int32_t m_PixelRegister = 0;
    std::map<std::string, TNamedVertexShader> m_NamedVertexShaders;
    std::map<std::string, IDirect3DPixelShader9*> m_NamedPixelShaders; // one reference each
    std::string m_MatchVariable;
    uint32_t m_MatchValue = 0;
    int32_t m_MatchDefault = -1;
    std::vector<TConstantDeclaration> m_VertexConstants;
    std::vector<TConstantDeclaration> m_PixelConstants;
};
