// Vertex declarations read from effect files: elements, offsets and usage
// indices per stream, the semantic list, and the registers the reader refuses,
// each read through a whole effect document.
#include "Engine/Effects/EffectXmlReader.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <string>
#include <vector>

namespace
{
// "stream:offset type usage index" per element, the end marker as "END".
std::string Describe(const std::vector<D3DVERTEXELEMENT9>& elements)
{
    std::string text;
    for (const D3DVERTEXELEMENT9& e : elements)
    {
        if (!text.empty())
            text += " | ";
        // The end marker is recognised by its six fields together; an element that matches it in
        // part is printed as numbers, so a half-filled marker shows up.
        if (e.Stream == 0xFF && e.Offset == 0 && e.Type == D3DDECLTYPE_UNUSED && e.Method == 0 && e.Usage == 0 &&
            e.UsageIndex == 0)
        {
            text += "END";
            continue;
        }
        // Type and usage are bytes, and std::to_string takes them as integers, so they come out as
        // numbers rather than characters. A FLOAT3 normal at offset 12 of stream 0 reads "0:12 t2
        // u3 i0".
        text += std::to_string(e.Stream) + ":" + std::to_string(e.Offset) + " t" + std::to_string(e.Type) + " u" +
                std::to_string(e.Usage) + " i" + std::to_string(e.UsageIndex);
        // Printed for a method other than the default, which no expected string here has; such a
        // method would therefore fail the comparison.
        if (e.Method != D3DDECLMETHOD_DEFAULT)
            text += " m" + std::to_string(e.Method);
    }
    return text;
}

// The declaration stays in the reader after the load: a vertex shader
// element without code reads it and builds nothing on the device.
std::string Document(const std::string& streams)
{
    return "<Effect><Name>Fx</Name><Technique><Pass><VertexShader><Declaration>" + streams +
           "</Declaration></VertexShader></Pass></Technique></Effect>";
}

// Copies of what the reader holds after a load, since the reader and its effect end with Load.
struct Loaded
{
    std::string elements;
    std::vector<std::string> semantics;
    std::vector<std::string> messages;
};

Loaded Load(const std::string& streams)
{
    const std::string text = Document(streams);
    Effect effect;
    EffectXmlReader reader;
    // A refused register does not fail the load: it shows in the messages while the result stays
    // true.
    EXPECT_TRUE(reader.LoadFromMemory(text.data(), static_cast<unsigned>(text.size()), &effect));
    return Loaded{Describe(reader.GetVertexElements()), reader.GetSemanticNames(), reader.GetMessages()};
}

// The reader quotes these lists in its messages word for word, so order and spacing count. COLOR
// is the document's word for the type D3DDECLTYPE_D3DCOLOR (t4).
const char* const kTypeNames = "COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4";
const char* const kUsageNames = "BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD";
} // namespace

TEST(EffectXmlDeclarationTest, BumpDeclarationGivesTwoStreamsAndTheSemanticList)
{
    const Loaded loaded = Load("<Stream>"
                               "<Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/>"
                               "<Register Type=\"Float3\" Number=\"1\" Semantics=\"Normal\"/>"
                               "<Register Type=\"Float2\" Number=\"2\" Semantics=\"TexCoord\"/>"
                               "</Stream><Stream>"
                               "<Register Type=\"Float4\" Number=\"3\" Semantics=\"Tangent\"/>"
                               "<Register Type=\"Float4\" Number=\"4\" Semantics=\"Binormal\"/>"
                               "</Stream>");
    // The FLOAT3 registers move the offset to 12 and 24; the second stream starts again at 0, and
    // its FLOAT4 moves it to 16. One end marker closes both streams.
    EXPECT_EQ(loaded.elements, "0:0 t2 u0 i0 | 0:12 t2 u3 i0 | 0:24 t1 u5 i0 | 1:0 t3 u6 i0 | 1:16 t3 u7 i0 | END");
    EXPECT_EQ(loaded.semantics, (std::vector<std::string>{"Position", "Normal", "TexCoord", "Tangent", "Binormal"}));
    EXPECT_TRUE(loaded.messages.empty());
}

// Usage indices count over the whole declaration; offsets restart per stream
// and advance by the size of each type.
TEST(EffectXmlDeclarationTest, UsageIndicesAndOffsets)
{
    struct Case
    {
        const char* what;
        const char* streams;
        const char* elements;
        std::vector<std::string> semantics;
    };
    // In the second case the offsets grow by 4, 8, 4 and 4 to give 0, 4, 12, 16 and 20, and the
    // second Position gets index 1. A bad type takes no bytes but uses up its usage index, so the
    // TexCoord after it has offset 0 and index 1. The register number does not show in the
    // elements: 0x10 still gives offset 0.
    const Case cases[] = {
        {"usage indices across streams, names kept as written",
         "<Stream><Register Type=\"Float2\" Number=\"0\" Semantics=\"Texcoord\"/>"
         "<Register Type=\"Float2\" Number=\"1\" Semantics=\"TEXCOORD\"/></Stream>"
         "<Stream><Register Type=\"Float2\" Number=\"2\" Semantics=\"texcoord\"/></Stream>",
         "0:0 t1 u5 i0 | 0:8 t1 u5 i1 | 1:0 t1 u5 i2 | END",
         {"Texcoord", "TEXCOORD", "texcoord"}},
        {"COLOR advances by 4, SHORT4 by 8, types in any case",
         "<Stream><Register Type=\"color\" Number=\"0\" Semantics=\"Color\"/>"
         "<Register Type=\"Short4\" Number=\"1\" Semantics=\"BlendIndices\"/>"
         "<Register Type=\"UBYTE4\" Number=\"2\" Semantics=\"BlendWeight\"/>"
         "<Register Type=\"Short2\" Number=\"3\" Semantics=\"Position\"/>"
         "<Register Type=\"Float1\" Number=\"4\" Semantics=\"Position\"/></Stream>",
         "0:0 t4 u10 i0 | 0:4 t7 u2 i0 | 0:12 t5 u1 i0 | 0:16 t6 u0 i0 | 0:20 t0 u0 i1 | END",
         {"Color", "BlendIndices", "BlendWeight", "Position", "Position"}},
        {"a bad type adds no element but counts its usage",
         "<Stream><Register Type=\"Float5\" Number=\"0\" Semantics=\"TexCoord\"/>"
         "<Register Type=\"Float2\" Number=\"1\" Semantics=\"TexCoord\"/></Stream>",
         "0:0 t1 u5 i1 | END",
         {"TexCoord", "TexCoord"}},
        {"a bad usage counts as a position",
         "<Stream><Register Type=\"Float3\" Number=\"0\" Semantics=\"Normals\"/>"
         "<Register Type=\"Float3\" Number=\"1\" Semantics=\"Position\"/></Stream>",
         "0:0 t2 u0 i1 | END",
         {"Normals", "Position"}},
        {"Number is read as %i: hexadecimal accepted",
         "<Stream><Register Type=\"Float3\" Number=\"0x10\" Semantics=\"Position\"/></Stream>",
         "0:0 t2 u0 i0 | END",
         {"Position"}},
        {"other children of the declaration and the stream are skipped; streams count only Stream elements",
         "<Description/><Stream><!-- c --><Other Type=\"Float3\" Number=\"0\" Semantics=\"Normal\"/>"
         "<REGISTER Type=\"Float3\" Number=\"0\" Semantics=\"Normal\"/></Stream><Other/>"
         "<stream><Register Type=\"Float3\" Number=\"1\" Semantics=\"Normal\"/></stream>",
         "0:0 t2 u3 i0 | 1:0 t2 u3 i1 | END",
         {"Normal", "Normal"}},
        {"an empty declaration is the end marker alone", "", "END", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The messages are not compared here, because the bad type and bad usage cases leave some;
        // their text is checked in the next test.
        const Loaded loaded = Load(c.streams);
        EXPECT_EQ(loaded.elements, c.elements);
        EXPECT_EQ(loaded.semantics, c.semantics);
    }
}

TEST(EffectXmlDeclarationTest, RefusedRegistersReportWhatWasExpected)
{
    struct Case
    {
        const char* what;
        const char* reg;
        std::vector<std::string> messages;
        std::vector<std::string> semantics; // of the refused register
    };
    // The field named in these prefixes tells the checks apart: a lookup miss says Semantic, a
    // missing attribute says Semantics.
    const std::string typeMiss = "Error in Declaration->Stream->Register->Type: Find ";
    const std::string usageMiss = "Error in Declaration->Stream->Register->Semantic: Find ";
    const std::string numberMiss = "Error in Declaration->Stream->Register->Number: Find ";
    // The order of the checks shows in the semantics column. A missing Semantics or a Number that
    // gives no valid integer stops the register before its name is recorded, while a miss in the
    // type or usage table comes after that, so the name stays in the list although no element is
    // made. -1 is refused just like text that is not a number.
    const Case cases[] = {
        {"no Semantics", "<Register Type=\"Float3\" Number=\"0\"/>",
         {"Error in Declaration->Stream->Register->Semantics: empty value\n"},
         {}},
        {"Number -1", "<Register Type=\"Float3\" Number=\"-1\" Semantics=\"Normal\"/>",
         {numberMiss + "-1; Expected Integer\n"},
         {}},
        {"Number not a number", "<Register Type=\"Float3\" Number=\"first\" Semantics=\"Normal\"/>",
         {numberMiss + "first; Expected Integer\n"},
         {}},
        {"no Number", "<Register Type=\"Float3\" Semantics=\"Normal\"/>",
         {numberMiss + "(null); Expected Integer\n"},
         {}},
        {"Type not in the table", "<Register Type=\"Float5\" Number=\"0\" Semantics=\"Normal\"/>",
         {typeMiss + "Float5; Expected one of: " + kTypeNames + "\n"},
         {"Normal"}},
        {"no Type: reported like a word not in the table", "<Register Number=\"0\" Semantics=\"Normal\"/>",
         {typeMiss + "(null); Expected one of: " + kTypeNames + "\n"},
         {"Normal"}},
        {"Semantics not in the table", "<Register Type=\"Float3\" Number=\"0\" Semantics=\"Normals\"/>",
         {usageMiss + "Normals; Expected one of: " + kUsageNames + "\n"},
         {"Normals"}},
        {"both lookups failing report the type first",
         "<Register Type=\"Vec3\" Number=\"0\" Semantics=\"Normals\"/>",
         {typeMiss + "Vec3; Expected one of: " + kTypeNames + "\n",
          usageMiss + "Normals; Expected one of: " + kUsageNames + "\n"},
         {"Normals"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A good register after the refused one shows where the offset stands.
        const Loaded loaded =
            Load(std::string("<Stream>") + c.reg + "<Register Type=\"Float4\" Number=\"9\" Semantics=\"Color\"/></Stream>");
        EXPECT_EQ(loaded.messages, c.messages);
        // The refused register leaves neither an element nor bytes behind: the FLOAT4 colour
        // stands at offset 0 whatever came before it.
        EXPECT_EQ(loaded.elements, "0:0 t3 u10 i0 | END");
        std::vector<std::string> semantics = c.semantics;
        semantics.push_back("Color");
        EXPECT_EQ(loaded.semantics, semantics);
    }
}

// A second Declaration starts afresh: streams, offsets, usage counts and names.
TEST(EffectXmlDeclarationTest, ALaterDeclarationReplacesTheEarlierOne)
{
    // The first declaration has two streams with a Position in each. Had anything carried over,
    // the last Position would have index 2 or another stream in front of it instead of "0:0 t1 u0
    // i0".
    const std::string text =
        "<Effect><Technique><Pass><VertexShader><Declaration><Stream>"
        "<Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/></Stream><Stream>"
        "<Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/></Stream></Declaration></VertexShader></Pass>"
        "<Pass><VertexShader><Declaration><Stream><Register Type=\"Float2\" Number=\"0\" Semantics=\"Position\"/>"
        "</Stream></Declaration></VertexShader></Pass></Technique></Effect>";
    Effect effect;
    EffectXmlReader reader;
    ASSERT_TRUE(reader.LoadFromMemory(text.data(), static_cast<unsigned>(text.size()), &effect));
    EXPECT_EQ(Describe(reader.GetVertexElements()), "0:0 t1 u0 i0 | END");
    EXPECT_EQ(reader.GetSemanticNames(), std::vector<std::string>{"Position"});
}

TEST(EffectXmlDeclarationTest, LookupsIgnoreCaseAndListTheTableOnAMiss)
{
    std::string expected;
    EXPECT_EQ(LookupDeclType("short4", expected), D3DDECLTYPE_SHORT4);
    EXPECT_EQ(LookupDeclUsage("binormal", expected), D3DDECLUSAGE_BINORMAL);
    EXPECT_EQ(LookupDeclType("Float1", expected), D3DDECLTYPE_FLOAT1);
    // A lookup that succeeds leaves the string alone, so text in it marks a miss.
    EXPECT_EQ(expected, "");

    // A miss returns 0, which is also the value of D3DDECLTYPE_FLOAT1 and D3DDECLUSAGE_POSITION;
    // the returned number cannot tell the two apart, and the list of names does. The blank in
    // "Float 3" is enough for a miss.
    EXPECT_EQ(LookupDeclType("Float 3", expected), 0);
    EXPECT_EQ(expected, kTypeNames);
    // Emptied so that the next comparison sees the usage names alone.
    expected.clear();
    EXPECT_EQ(LookupDeclUsage("Fog", expected), 0);
    EXPECT_EQ(expected, kUsageNames);

    // Types without a word in the document's table, such as UBYTE4N, and numbers that are no type
    // have size 0.
    const std::pair<int, unsigned> sizes[] = {
        {D3DDECLTYPE_FLOAT1, 4},   {D3DDECLTYPE_FLOAT2, 8}, {D3DDECLTYPE_FLOAT3, 12},
        {D3DDECLTYPE_FLOAT4, 16},  {D3DDECLTYPE_D3DCOLOR, 4}, {D3DDECLTYPE_UBYTE4, 4},
        {D3DDECLTYPE_SHORT2, 4},   {D3DDECLTYPE_SHORT4, 8}, {D3DDECLTYPE_UBYTE4N, 0},
        {D3DDECLTYPE_UNUSED, 0},   {-1, 0},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(GetDeclTypeSize(s.first), s.second) << "type " << s.first;
}
