// Vertex declarations of effect files: the Declaration/Stream/Register elements
// of a vertex shader turned into Direct3D 9 vertex elements and the list of
// semantic names that tells the mesh which components a pass needs.
#include "Engine/Effects/EffectStateVocabulary.h"
#include "Engine/Effects/EffectXmlReader.h"
#include "Engine/Utils/FormatString.h"
#include "ReaderText.h"

#include <tinyxml.h>

#include <cctype>

namespace
{
// Both tables are filled on first use and never changed afterwards.
const EffectNameTable& DeclTypes()
{
    static const EffectNameTable table = {
        {"FLOAT1", D3DDECLTYPE_FLOAT1}, {"FLOAT2", D3DDECLTYPE_FLOAT2}, {"FLOAT3", D3DDECLTYPE_FLOAT3},
        {"FLOAT4", D3DDECLTYPE_FLOAT4}, {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
        {"SHORT2", D3DDECLTYPE_SHORT2}, {"SHORT4", D3DDECLTYPE_SHORT4},
    };
    return table;
}

const EffectNameTable& DeclUsages()
{
    static const EffectNameTable table = {
        {"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL}, {"COLOR", D3DDECLUSAGE_COLOR},
    };
    return table;
}

std::string UpperCase(const char* text)
{
    std::string upper = text ? text : "";
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}
} // namespace

int LookupDeclType(const char* name, std::string& expected)
{
    return FindInTable(DeclTypes(), UpperCase(name), expected);
}

int LookupDeclUsage(const char* name, std::string& expected)
{
    return FindInTable(DeclUsages(), UpperCase(name), expected);
}

unsigned GetDeclTypeSize(int type)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
        return 4;
    case D3DDECLTYPE_FLOAT2:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
        return 4;
    case D3DDECLTYPE_SHORT4:
        return 8;
    default:
        return 0;
    }
}

// --- the reader's declaration elements ---------------------------------------------

void EffectXmlReader::ReadDeclaration(const TiXmlElement* element)
{
    m_StreamNumber = 0;
    m_VertexElements.clear();
    m_SemanticNames.clear();
    m_UsageCounts.clear();
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
    {
        const TiXmlElement* stream = child->ToElement();
        if (stream && IsEqualNoCase(stream->ValueStr(), "Stream"))
            ReadStream(stream);
    }
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    m_VertexElements.push_back(end);
}

void EffectXmlReader::ReadStream(const TiXmlElement* element)
{
    m_Offset = 0;
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
    {
        const TiXmlElement* reg = child->ToElement();
        if (reg && IsEqualNoCase(reg->ValueStr(), "Register"))
            ReadDeclarationRegister(reg);
    }
    ++m_StreamNumber;
}

void EffectXmlReader::ReadDeclarationRegister(const TiXmlElement* element)
{
    const char* number = element->Attribute("Number");
    const char* type = element->Attribute("Type");
    const char* semantics = element->Attribute("Semantics");

    if (!semantics)
    {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    // The number only proves the element was written with care: streams and
    // offsets follow the element order.
    if (AttributeToInt(number) == -1)
    {
        AddMessage(FormatString("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                ReaderText(number).c_str()));
        return;
    }

    // A missing Type is looked up as the empty text, so it fails like a word
    // that is not in the table.
    std::string typeExpected, usageExpected;
    const int declType = LookupDeclType(type, typeExpected);
    const int usage = LookupDeclUsage(semantics, usageExpected);

    // Counted even when a lookup failed, so the indices of later elements of
    // the same usage stay where the file's author counted them.
    const int usageIndex = m_UsageCounts[usage]++;

    if (!typeExpected.empty())
    {
        AddMessage(FormatString("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                ReaderText(type).c_str(), typeExpected.c_str()));
        if (!usageExpected.empty())
            AddMessage(FormatString("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                    ReaderText(semantics).c_str(), usageExpected.c_str()));
    }
    else if (!usageExpected.empty())
    {
        AddMessage(FormatString("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                ReaderText(semantics).c_str(), usageExpected.c_str()));
    }
    else
    {
        D3DVERTEXELEMENT9 vertexElement;
        vertexElement.Stream = m_StreamNumber;
        vertexElement.Offset = m_Offset;
        vertexElement.Type = static_cast<BYTE>(declType);
        vertexElement.Method = D3DDECLMETHOD_DEFAULT;
        vertexElement.Usage = static_cast<BYTE>(usage);
        vertexElement.UsageIndex = static_cast<BYTE>(usageIndex);
        m_VertexElements.push_back(vertexElement);
        m_Offset = static_cast<uint16_t>(m_Offset + GetDeclTypeSize(declType));
    }
    m_SemanticNames.push_back(semantics);
}
