// Shader blocks of effect passes read through whole effect documents: constant
// registers and their variables, HLSL prologues, selectors and links, shaders
// assembled and created on the real device, the failures that keep or drop a
// technique, the references the passes end up holding, and the compiler's
// messages shown against their source lines.
#include "Engine/Effects/EffectXmlReader.h"
#include "Engine/Graphics/DeviceManager.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"
#include "support/StackDepth.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// COM has no call that reads a reference count, so this takes a reference and gives it back:
// Release returns the count left afterwards, which is the count the object had before the call.
// The caller needs a live object; null would crash. The count includes whatever references the
// caller holds itself.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// One technique "T" of the effect "Fx" around the given passes.
std::string TechniqueXml(const std::string& passes, const char* name = "T")
{
    // Name and passes go into the text unescaped, so callers hand over well-formed XML. A second
    // name such as "Fallback" tells apart the technique that should survive when the first one is
    // dropped.
    return std::string("<Technique><Name>") + name + "</Name>" + passes + "</Technique>";
}

std::string Document(const std::string& techniques)
{
    // The name "Fx" is fixed here because the messages about failed device creations quote it, as
    // in "Effect Fx: Failed to create pixel shader: ...".
    return "<Effect><Name>Fx</Name>" + techniques + "</Effect>";
}

std::string PassXml(const std::string& content)
{
    return "<Pass>" + content + "</Pass>";
}

std::string Cdata(const std::string& code)
{
    // Keeps line breaks and markup characters in shader code as they are, where plain element text
    // would be condensed to one line. The code itself must not contain the closing sequence of a
    // CDATA section, since that would end it early.
    return "<![CDATA[" + code + "]]>";
}

// The single position in register 0 is what `dcl_position v0` in kVertexCode reads, so the two can
// be used together.
const char* const kPositionDeclaration =
    "<Declaration><Stream><Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/></Stream></Declaration>";
// Three elements over two streams: position and texture coordinate in the first Stream block, the
// tangent in the second. The tangent gives tests a component that kPositionDeclaration lacks, so
// they can tell which declaration a pass ended up with.
const char* const kBumpDeclaration =
    "<Declaration><Stream><Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/>"
    "<Register Type=\"Float2\" Number=\"1\" Semantics=\"TexCoord\"/></Stream><Stream>"
    "<Register Type=\"Float4\" Number=\"2\" Semantics=\"Tangent\"/></Stream></Declaration>";
// Plain text, condensed to one line by the parser; the assembler takes it so.
const char* const kVertexCode = "<Code>vs.1.1 dcl_position v0 mov oPos, v0</Code>";
const char* const kPixelCode = "<Code>ps.1.1 mov r0, v0</Code>";

// Direct3D refuses one kind of creation after letting a given number of them
// through; everything else reaches the shared device through the recording
// wrapper.
class RefusingDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** out) override
    {
        // The refusal is decided before the base class is called, so a refused creation gets no
        // further than this wrapper and neither the recording nor the real device takes part in
        // it.
        if (Refuses("CreateVertexDeclaration", out))
            return D3DERR_OUTOFVIDEOMEMORY;
        return RecordingDevice::CreateVertexDeclaration(elements, out);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) override
    {
        if (Refuses("CreateVertexShader", out))
            return D3DERR_OUTOFVIDEOMEMORY;
        return RecordingDevice::CreateVertexShader(code, out);
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) override
    {
        if (Refuses("CreatePixelShader", out))
            return D3DERR_OUTOFVIDEOMEMORY;
        return RecordingDevice::CreatePixelShader(code, out);
    }

    // Compared with the method name by exact text. While it is empty it equals none of the three
    // names, so every creation goes through; that is the state a new fixture starts in.
    std::string refuse; // the creation to refuse
    int allowed = 0;    // how many of them succeed first
    // Lets a test see that loading stops asking after the first refusal: a reader that carried on
    // with the same technique could raise this above 1.
    int refusals = 0;

private:
    // Decides for one creation call. Only calls of the named kind use up `allowed`: with refuse
    // "CreatePixelShader" and allowed 1, the first pixel shader passes and lowers allowed to 0,
    // the second is refused, and vertex shaders in between change nothing. It is a template so
    // that one body can null the out pointer of each interface type.
    template <typename T> bool Refuses(const char* name, T** out)
    {
        if (refuse != name)
            return false;
        if (allowed > 0)
        {
            --allowed;
            return false;
        }
        // The out pointer is nulled along with the failure code, so a caller cannot go on with a
        // stale pointer from an earlier creation.
        ++refusals;
        *out = nullptr;
        return true;
    }
};
} // namespace

// The device manager over a refusing wrapper of the shared device; one
// reader per test, kept after the load for its prologues and declaration.
class EffectXmlShadersTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the wrapper is built around m_Device. The device
        // manager then gets a raw pointer to the wrapper, while m_Recorder keeps the ownership.
        DeviceTest::SetUp();
        m_Recorder.reset(new RefusingDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
    }
    void TearDown() override
    {
        // The reader goes first, while the wrapper is still the manager's device. The manager must
        // then be pointed back at the shared device, because the wrapper dies with this fixture
        // and the manager would otherwise keep a dangling pointer into the next test.
        m_Reader.reset();
        CDeviceManager::Instance()->SetDevice(m_Device);
    }

    // Each load starts with a new reader and an empty effect, so tests that loop over a case table
    // carry no messages, named shaders or declaration from one case to the next. References into
    // the earlier effect or reader are invalid after this call.
    bool Load(const std::string& text)
    {
        m_Reader.reset(new EffectXmlReader);
        m_Effect = Effect();
        return m_Reader->LoadFromMemory(text.data(), static_cast<unsigned>(text.size()), &m_Effect);
    }
    // Loads one technique of one pass and returns that pass.
    EffectPass& LoadPass(const std::string& content)
    {
        // These are EXPECT and not ASSERT because a gtest ASSERT returns from the function without
        // a value, which does not compile in a function returning a reference. The check below
        // therefore has to guard the access itself.
        EXPECT_TRUE(Load(Document(TechniqueXml(PassXml(content)))));
        EXPECT_EQ(m_Effect.GetTechniqueCount(), 1u);
        if (m_Effect.GetTechniqueCount() == 0 || m_Effect.GetTechnique(0).GetPassCount() == 0)
        {
            // After a failed load the caller still needs a pass to refer to. The static one
            // outlives this call, and it is cleared each time so that nothing done to it by one
            // caller shows up for the next.
            static EffectPass none;
            none.Clear();
            return none;
        }
        return m_Effect.GetTechnique(0).GetPass(0);
    }
    // Needs a Load before it, since m_Reader is null until then.
    std::vector<std::string> Messages() const { return m_Reader->GetMessages(); }

    // Declared before the reader and the effect on purpose-relevant grounds of lifetime: members
    // are destroyed in reverse order, so the effect and the reader let go of their device objects
    // while the wrapper still exists.
    std::unique_ptr<RefusingDevice> m_Recorder;
    std::unique_ptr<EffectXmlReader> m_Reader;
    Effect m_Effect;
};

// --- shader constants ----------------------------------------------------------------

TEST_F(EffectXmlShadersTest, ConstantsWithoutRegisterFollowTheCounter)
{
    // None of these elements has a Register, so each takes the place where the one before it
    // ended. The step is four registers for a matrix, one for a Float4 and ArraySize for a
    // Float4Array.
    EffectPass& pass = LoadPass(
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"/>"
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldMatrix\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:EyePosition\"/>"
        "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"6\" Value=\"Variable:LightPosition\"/>"
        "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"6\" Value=\"Variable:ShaderLightParameters\"/>"
        "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"6\" Value=\"Variable:LightRange\"/>");
    EXPECT_TRUE(Messages().empty());

    struct Expected
    {
        UINT reg;
        ShaderConstantType type;
        UINT count;
        const char* variable;
    };
    // The registers follow by adding up: 0, then 0+4=4, 4+4=8, 8+1=9, 9+6=15 and 15+6=21.
    const Expected expected[] = {
        {0, SCT_Matrix, 1, "WorldViewProjectionMatrix"}, {4, SCT_Matrix, 1, "WorldMatrix"},
        {8, SCT_Float4, 1, "EyePosition"},              {9, SCT_Float4Array, 6, "LightPosition"},
        {15, SCT_Float4Array, 6, "ShaderLightParameters"}, {21, SCT_Float4Array, 6, "LightRange"},
    };
    const auto& constants = pass.GetVertexShaderConstants();
    // A fatal check, because the loop below uses the same index for `expected` and would read past
    // its end if there were more constants.
    ASSERT_EQ(constants.size(), 6u);
    Technique& technique = m_Effect.GetTechnique(0);
    for (size_t i = 0; i < constants.size(); ++i)
    {
        SCOPED_TRACE(expected[i].variable);
        EXPECT_EQ(constants[i].firstRegister, expected[i].reg);
        EXPECT_EQ(constants[i].type, expected[i].type);
        EXPECT_EQ(constants[i].elementCount, expected[i].count);
        EXPECT_EQ(constants[i].variable->GetName(), expected[i].variable);
        // The pass reads the technique's shared variable.
        EXPECT_EQ(constants[i].variable, technique.GetVariable(expected[i].variable));
        EXPECT_TRUE(technique.IsVariableUsedInPass(0, expected[i].variable));
    }
    // The constant fixes how much the variable can hold and that it is a vector array, but gives
    // it no contents: the capacity is 6 while the count of vectors stays 0.
    const EffectVariable& light = *technique.GetVariable("LightPosition");
    EXPECT_EQ(light.GetCapacity(), 6u);
    EXPECT_EQ(light.GetKind(), TVVectorArray);
    EXPECT_EQ(light.GetVectorArrayCount(), 0u);

    // The prologue lists the constants in document order with the registers worked out above, one
    // declaration per line, and the shader code follows unchanged after the last one.
    EXPECT_EQ(m_Reader->MakeVertexShaderPrologue("CODE"),
              "float4x4 WorldViewProjectionMatrix : register(c0);\n"
              "float4x4 WorldMatrix : register(c4);\n"
              "float4 EyePosition : register(c8);\n"
              "float4 LightPosition[6] : register(c9);\n"
              "float4 ShaderLightParameters[6] : register(c15);\n"
              "float4 LightRange[6] : register(c21);\n"
              "CODE");
}

// Each case ends with a probe constant without Register: its register is
// where the counter stood.
TEST_F(EffectXmlShadersTest, ConstantTypesMoveTheCounterAndDeclareThemselves)
{
    // `prologue` holds just the declarations expected from the case's own constants; the probe's
    // line is added by the check. An empty prologue therefore means that the constant was not
    // declared at all.
    struct Case
    {
        const char* what;
        const char* constants;
        UINT probe;
        const char* prologue;
        std::vector<std::string> messages;
    };
    // The probe value is the start register plus the registers taken. The 4x3 array gives 10 +
    // 20*3 = 70, and the matrix array at 0x2 gives 2 + 3*4 = 14, which also shows that hex numbers
    // and a leading blank are read. An unreadable register counts as -1, so a matrix after it
    // leaves the counter at -1 + 4 = 3. An unknown type is reported before the register takes
    // effect, so register 40 is not seen in the probe.
    const Case cases[] = {
        {"4x3 matrix array: three rows per matrix",
         "<VertexShaderConstant Type=\"MatrixArray4x3\" Register=\"10\" ArraySize=\"20\" Value=\"Variable:Bones\"/>",
         70, "float4x3 Bones[20] : register(c10);\n", {}},
        {"float4 with an array size moves by it but declares no array",
         "<VertexShaderConstant Type=\"Float4\" ArraySize=\"2\" Value=\"Variable:V\"/>", 2,
         "float4 V : register(c0);\n", {}},
        {"matrix with an array size moves by four each but declares one",
         "<VertexShaderConstant Type=\"Matrix\" ArraySize=\"2\" Value=\"Variable:M\"/>", 8,
         "float4x4 M : register(c0);\n", {}},
        {"matrix array, types in any case",
         "<VertexShaderConstant Type=\"matrixARRAY\" Register=\"0x2\" ArraySize=\" 3\" Value=\"Variable:M\"/>", 14,
         "float4x4 M[3] : register(c2);\n", {}},
        {"an explicit register sets the counter, later ones continue from it",
         "<VertexShaderConstant Type=\"Float4\" Register=\"30\" Value=\"Variable:A\"/>"
         "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:B\"/>",
         32, "float4 A : register(c30);\nfloat4 B : register(c31);\n", {}},
        {"an unknown type leaves the counter",
         "<VertexShaderConstant Type=\"Float3\" Register=\"40\" Value=\"Variable:A\"/>", 0, "",
         {"Error in VertexShaderConstant->Type: Find Float3; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
          "\"MatrixArray4x3\" or \"Float4Array\"\n"}},
        {"no type: reported like an unknown one",
         "<VertexShaderConstant Register=\"40\" Value=\"Variable:A\"/>", 0, "",
         {"Error in VertexShaderConstant->Type: Find (null); Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
          "\"MatrixArray4x3\" or \"Float4Array\"\n"}},
        {"a bad register still moves the counter (from -1)",
         "<VertexShaderConstant Type=\"Matrix\" Register=\"c4\" Value=\"Variable:M\"/>", 3, "",
         {"Error in VertexShaderConstant->Register: Find c4; Expected Integer\n"}},
        {"a bad value still moves the counter",
         "<VertexShaderConstant Type=\"Matrix\" Register=\"4\" Value=\"0.5\"/>", 8, "",
         {"Error in VertexShaderConstant->Value: Find 0.5; Expected variable or vector\n"}},
        {"no value: reported like a bad one, the counter moved",
         "<VertexShaderConstant Type=\"Float4\"/>", 1, "",
         {"Error in VertexShaderConstant->Value: Find (null); Expected variable or vector\n"}},
        {"a vector literal takes its registers but is not declared",
         "<VertexShaderConstant Type=\"Float4\" Value=\"(0.5, -0.5, 0, 0)\"/>", 1, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The probe comes last in the pass, so it is the last constant in the list whether or not
        // the tested ones were kept.
        EffectPass& pass =
            LoadPass(std::string(c.constants) + "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Probe\"/>");
        EXPECT_EQ(Messages(), c.messages);
        ASSERT_FALSE(pass.GetVertexShaderConstants().empty());
        EXPECT_EQ(pass.GetVertexShaderConstants().back().firstRegister, c.probe);
        // A dropped constant and a vector literal are both absent from the prologue, though the
        // literal still shows in the probe's register. This compares the whole text, so an extra
        // declaration would fail as well.
        EXPECT_EQ(m_Reader->MakeVertexShaderPrologue(""),
                  std::string(c.prologue) + "float4 Probe : register(c" + std::to_string(c.probe) + ");\n");
    }
}

// Sizes are held to the largest constant-register file of the shader kind:
// 256 registers for vertex shaders, 224 for pixel shaders. A refused size
// drops its constant and leaves the counter, so the probe read next takes
// the refused constant's first register.
TEST_F(EffectXmlShadersTest, ArraySizesOutsideTheRegisterFileAreRefused)
{
    // A case is either kept, with the capacity its variable must have, or refused, with capacity
    // 0. The test checks the two in separate branches.
    struct Case
    {
        const char* kind; // "Vertex" or "Pixel"
        const char* type;
        const char* reg; // null: from the counter, 0
        const char* size;
        UINT capacity; // of the variable when kept; 0: refused
    };
    // The cases sit on both sides of the limit. 85 matrices of three rows take 255 registers and
    // fit in 256, while 86 would take 258. From c196, 20 matrices end exactly at c255 (196 + 60 =
    // 256) and 21 do not. 64 full matrices take 256 registers, 65 would take 260. The capacity
    // counts rows for MatrixArray4x3 but whole matrices for MatrixArray, hence 255 for 85 and 64
    // for 64.
    const Case cases[] = {
        {"Vertex", "MatrixArray4x3", nullptr, "-1", 0},
        {"Vertex", "MatrixArray4x3", nullptr, "0", 0},
        {"Vertex", "MatrixArray4x3", nullptr, "2000000000", 0},
        // Three rows each: 4294967298 registers, 2 after a 32-bit overflow.
        {"Vertex", "MatrixArray4x3", nullptr, "1431655766", 0},
        {"Vertex", "MatrixArray4x3", nullptr, "85", 255},
        {"Vertex", "MatrixArray4x3", nullptr, "86", 0},
        {"Vertex", "MatrixArray4x3", "196", "20", 60},
        {"Vertex", "MatrixArray4x3", "196", "21", 0},
        {"Vertex", "Float4Array", nullptr, "256", 256},
        {"Vertex", "Float4Array", "255", "2", 0},
        {"Vertex", "MatrixArray", nullptr, "64", 64},
        {"Vertex", "MatrixArray", nullptr, "65", 0},
        {"Vertex", "Matrix", nullptr, "-5", 0},
        {"Vertex", "Float4Array", nullptr, "99999999999999999999", 0},
        {"Pixel", "Float4Array", nullptr, "224", 224},
        {"Pixel", "Float4Array", nullptr, "225", 0},
        {"Pixel", "Float4", nullptr, "-1", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " " + c.type + " " + (c.reg ? c.reg : "-") + " " + c.size);
        const bool vertex = std::string(c.kind) == "Vertex";
        // Without `reg` the Register attribute is left out altogether, since an empty attribute
        // would be a different input from none.
        const std::string element = std::string("<") + c.kind + "ShaderConstant Type=\"" + c.type + "\"" +
                                    (c.reg ? std::string(" Register=\"") + c.reg + "\"" : std::string()) +
                                    " ArraySize=\"" + c.size + "\" Value=\"Variable:Big\"/>";
        if (c.capacity > 0)
        {
            EffectPass& pass = LoadPass(element);
            EXPECT_TRUE(Messages().empty());
            const auto& constants = vertex ? pass.GetVertexShaderConstants() : pass.GetPixelShaderConstants();
            ASSERT_EQ(constants.size(), 1u);
            EXPECT_EQ(constants[0].elementCount, c.capacity);
            EXPECT_EQ(constants[0].variable->GetCapacity(), c.capacity);
            continue;
        }
        // The probe is of the same shader kind as the tested constant, because vertex and pixel
        // constants count separately and a probe of the other kind would say nothing.
        EffectPass& pass =
            LoadPass(element + "<" + c.kind + "ShaderConstant Type=\"Float4\" Value=\"Variable:Probe\"/>");
        const std::string reg = c.reg ? c.reg : "0";
        // The message gives the size as written in the document, not as parsed, so a number too
        // large for an integer still appears in full. The register in it is the one the constant
        // would have started at.
        EXPECT_EQ(Messages(), (std::vector<std::string>{std::string("Error in ") + c.kind +
                                                        "ShaderConstant->ArraySize: Find " + c.size + " at register " +
                                                        reg + "; Expected a size whose registers lie within c0 to c" +
                                                        (vertex ? "255" : "223") + "\n"}));
        const auto& constants = vertex ? pass.GetVertexShaderConstants() : pass.GetPixelShaderConstants();
        ASSERT_EQ(constants.size(), 1u);
        EXPECT_EQ(constants[0].variable->GetName(), "Probe");
        // An explicit Register has already set the counter when the size is refused: after
        // register 196 with size 21 the probe sits at c196, not at c0.
        EXPECT_EQ(std::to_string(constants[0].firstRegister), reg);
        // The refusal comes before the variable is declared, so the technique's table holds no
        // entry for it either.
        EXPECT_EQ(m_Effect.GetTechnique(0).GetVariables().count("Big"), 0u);
    }
}

// A register outside the constant-register file of its shader kind is
// refused with its text and the file's range, and its constant goes nowhere
// near the device; the counter stays where the constant before left it. -1
// keeps its own report, after which the counter has moved on from -1.
TEST_F(EffectXmlShadersTest, RegistersOutsideTheRegisterFileAreRefused)
{
    // `message` is only the tail that follows the quoted register, and it is null for the kept
    // cases, which are not expected to report anything.
    struct Case
    {
        const char* kind; // "Vertex" or "Pixel"
        const char* reg;
        int kept;         // the constant's register when kept; -1: refused
        const char* message;
    };
    const char* const outsideVertex = "; Expected a register within c0 to c255\n";
    const char* const outsidePixel = "; Expected a register within c0 to c223\n";
    // The last register of each file, 255 and 223, is kept and the next one refused. 99999999999
    // does not fit in 32 bits and must be refused too, not wrapped to some register in range. 0x10
    // is read as hex and gives 16. The value -1 gets the message that unreadable text gets, so it
    // has its own cases.
    const Case cases[] = {
        {"Vertex", "-5", -1, outsideVertex},
        {"Vertex", "-200", -1, outsideVertex},
        {"Vertex", "-2147483648", -1, outsideVertex},
        {"Vertex", "2147483647", -1, outsideVertex},
        {"Vertex", "99999999999", -1, outsideVertex},
        {"Vertex", "256", -1, outsideVertex},
        {"Vertex", "255", 255, nullptr},
        {"Vertex", "0x10", 16, nullptr},
        {"Vertex", "-1", -1, "; Expected Integer\n"},
        {"Pixel", "-5", -1, outsidePixel},
        {"Pixel", "224", -1, outsidePixel},
        {"Pixel", "223", 223, nullptr},
        {"Pixel", "-1", -1, "; Expected Integer\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " " + c.reg);
        const bool vertex = std::string(c.kind) == "Vertex";
        const std::string element = std::string("<") + c.kind + "ShaderConstant Type=\"Float4\" ";
        // Puts the counter at 8, a value that neither a reset to 0 nor the tested register would
        // leave behind, so the probe shows clearly whether the refused constant moved it.
        const std::string before = element + "Register=\"7\" Value=\"Variable:Before\"/>";
        const std::string tested = element + "Register=\"" + c.reg + "\" Value=\"Variable:Big\"/>";
        const std::string probe = element + "Value=\"Variable:Probe\"/>";
        // The probe is added only when a refusal is expected, so both outcomes leave two
        // constants: Before and Big, or Before and Probe.
        EffectPass& pass = LoadPass(before + tested + (c.kept < 0 ? probe : std::string()));
        const auto& constants = vertex ? pass.GetVertexShaderConstants() : pass.GetPixelShaderConstants();
        ASSERT_EQ(constants.size(), 2u);
        EXPECT_EQ(constants[0].variable->GetName(), "Before");
        if (c.kept >= 0)
        {
            EXPECT_TRUE(Messages().empty());
            EXPECT_EQ(constants[1].variable->GetName(), "Big");
            EXPECT_EQ(constants[1].firstRegister, static_cast<UINT>(c.kept));
            continue;
        }
        EXPECT_EQ(Messages(), (std::vector<std::string>{std::string("Error in ") + c.kind +
                                                        "ShaderConstant->Register: Find " + c.reg + c.message}));
        EXPECT_EQ(m_Effect.GetTechnique(0).GetVariables().count("Big"), 0u);
        EXPECT_EQ(constants[1].variable->GetName(), "Probe");
        // -1 moves the counter from -1 by the constant's one register.
        const bool minusOne = std::string(c.reg) == "-1";
        // The refused register leaves the 8 that follows Before at c7. For -1 the counter becomes
        // -1 and then moves by one, which puts the probe at c0.
        EXPECT_EQ(constants[1].firstRegister, minusOne ? 0u : 8u);
    }
}

TEST_F(EffectXmlShadersTest, ArrayConstantsSizeTheirVariables)
{
    // The three types size their variables in different units. A 4x3 array is counted in rows, the
    // other two in ArraySize itself.
    EffectPass& pass =
        LoadPass("<VertexShaderConstant Type=\"MatrixArray4x3\" Register=\"10\" ArraySize=\"20\" Value=\"Variable:Bones\"/>"
                 "<VertexShaderConstant Type=\"MatrixArray\" ArraySize=\"3\" Value=\"Variable:Palette\"/>"
                 "<VertexShaderConstant Type=\"Matrix\" ArraySize=\"2\" Value=\"Variable:World\"/>");
    ASSERT_EQ(pass.GetVertexShaderConstants().size(), 3u);
    struct Expected
    {
        const char* name;
        UINT count;
        TVariableKind kind;
    };
    // Bones becomes an array of 20*3 = 60 vectors, and Palette an array of 3 matrices. World is
    // sized for 2 but its kind stays undefined, because a plain Matrix constant does not turn its
    // variable into an array.
    const Expected expected[] = {{"Bones", 60, TVVectorArray}, {"Palette", 3, TVMatrixArray}, {"World", 2, TVUndefined}};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        const EffectPass::TShaderConstantEntry& entry = pass.GetVertexShaderConstants()[i];
        EXPECT_EQ(entry.elementCount, expected[i].count);
        EXPECT_EQ(entry.variable->GetCapacity(), expected[i].count);
        EXPECT_EQ(entry.variable->GetKind(), expected[i].kind);
    }
}

TEST_F(EffectXmlShadersTest, VectorLiteralsBecomeLocalVariables)
{
    // A literal has no variable in the document to refer to, so the pass gets one of its own that
    // carries the value. It still obeys Register: the vertex literal sits at c3.
    EffectPass& pass = LoadPass("<VertexShaderConstant Type=\"Float4\" Register=\"3\" Value=\"(0.5, -0.5, 0, 0.25)\"/>"
                                "<PixelShaderConstant Type=\"Float4\" Value=\"(1, 2, 3, 4)\"/>");
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(pass.GetVertexShaderConstants().size(), 1u);
    ASSERT_EQ(pass.GetPixelShaderConstants().size(), 1u);
    const EffectPass::TShaderConstantEntry& v = pass.GetVertexShaderConstants()[0];
    EXPECT_EQ(v.firstRegister, 3u);
    // Zero here, unlike the 1 that a Float4 constant bound to a named variable gets; code that
    // reads elementCount has to expect both.
    EXPECT_EQ(v.elementCount, 0u);
    EXPECT_EQ(v.variable->GetName(), "LocalVertexShaderConstant");
    EXPECT_EQ(v.variable->GetKind(), TVVector);
    // GetVector gives a pointer to four floats, copied into a vector so that one comparison covers
    // them all and prints them on failure.
    EXPECT_EQ(std::vector<float>(v.variable->GetVector(), v.variable->GetVector() + 4),
              (std::vector<float>{0.5f, -0.5f, 0, 0.25f}));
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].variable->GetName(), "LocalPixelShaderConstant");
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].variable->GetVector()[3], 4.0f);
    // Nothing was declared with the technique.
    EXPECT_TRUE(m_Effect.GetTechnique(0).GetVariables().empty());
    // With no declared constants the vertex prologue adds nothing, not even a line break.
    EXPECT_EQ(m_Reader->MakeVertexShaderPrologue("C"), "C");
}

TEST_F(EffectXmlShadersTest, ParamsNameTheTuningOfTheComponents)
{
    // Params gives the name for all four components and ParamX to ParamW replace single ones. Tint
    // thus has Color, Green, Color, Alpha: Z keeps the general name since nothing replaces it.
    // Glow has no Params, so only its Z is named and X stays empty.
    LoadPass("<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Tint\" Params=\"Color\" ParamY=\"Green\" "
             "ParamW=\"Alpha\"/>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Glow\" ParamZ=\"Blue\"/>");
    const Technique::VariableTable& table = m_Effect.GetTechnique(0).GetVariables();
    ASSERT_EQ(table.count("Tint"), 1u);
    const TechniqueVariable& tint = table.at("Tint");
    EXPECT_EQ(tint.tuningX, "Color");
    EXPECT_EQ(tint.tuningY, "Green");
    EXPECT_EQ(tint.tuningZ, "Color");
    EXPECT_EQ(tint.tuningW, "Alpha");
    const TechniqueVariable& glow = table.at("Glow");
    EXPECT_EQ(glow.tuningX, "");
    EXPECT_EQ(glow.tuningZ, "Blue");
}

// The pixel twin: its own counter, list, messages and local variable name;
// counters and lists start afresh in every pass.
TEST_F(EffectXmlShadersTest, PixelConstantsKeepTheirOwnCounterPerPass)
{
    // The pixel counter ignores the matrix before it and starts at 0 for A. B is set to 5 and
    // takes two registers, so C lands at 5 + 2 = 7. The three elements after C are refused for
    // their type, their register and their value in turn, and leave no entry in the pass.
    ASSERT_TRUE(Load(Document(TechniqueXml(
        PassXml("<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:W\"/>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:A\"/>"
             "<PixelShaderConstant Type=\"Float4Array\" ArraySize=\"2\" Register=\"5\" Value=\"Variable:B\"/>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:C\"/>"
             "<PixelShaderConstant Type=\"Bad\"/>"
             "<PixelShaderConstant Type=\"Float4\" Register=\"r1\" Value=\"Variable:D\"/>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"1\"/>") +
        PassXml("<PixelShaderConstant Type=\"Float4\" Value=\"Variable:E\"/>")))));
    // One message for each refused element, in document order. Loading goes on after each of them,
    // so the second pass is still read.
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Error in PixelShaderConstant->Type: Find Bad; Expected \"Matrix\", \"Float4\", "
                              "\"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"\n",
                              "Error in PixelShaderConstant->Register: Find r1; Expected Integer\n",
                              "Error in PixelShaderConstant->Value: Find 1; Expected variable or vector\n"}));
    Technique& technique = m_Effect.GetTechnique(0);
    ASSERT_EQ(technique.GetPassCount(), 2u);
    std::vector<UINT> registers;
    for (const auto& c : technique.GetPass(0).GetPixelShaderConstants())
        registers.push_back(c.firstRegister);
    EXPECT_EQ(registers, (std::vector<UINT>{0, 5, 7}));
    ASSERT_EQ(technique.GetPass(1).GetPixelShaderConstants().size(), 1u);
    // If the counter ran on from the first pass, E would not be at c0 here.
    EXPECT_EQ(technique.GetPass(1).GetPixelShaderConstants()[0].firstRegister, 0u);
    // The reader's lists hold the last pass only.
    EXPECT_EQ(m_Reader->MakePixelShaderPrologue("C"), "\nfloat4 E : register(c0);\n\nC");
    // The matrix W of the first pass is gone as well, so the vertex list is emptied even by a pass
    // that has no vertex constants of its own.
    EXPECT_EQ(m_Reader->MakeVertexShaderPrologue("C"), "C");
}

TEST_F(EffectXmlShadersTest, PixelPrologueDeclaresSamplersThenConstants)
{
    // A sampler's register is the index of its Stage, s0 and s1 here. The third stage names no
    // variable, so there is nothing to declare for it. Tint sits at c2 and Rows follows at c3.
    LoadPass("<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
             "<Stage><Texture Value=\"Variable:Bump\"/></Stage>"
             "<Stage><Texture Value=\"0\"/></Stage>"
             "<PixelShaderConstant Type=\"Float4\" Register=\"2\" Value=\"Variable:Tint\"/>"
             "<PixelShaderConstant Type=\"Float4Array\" ArraySize=\"3\" Value=\"Variable:Rows\"/>");
    // The order is samplers, a line break, constants, a line break, then the code. A name must be
    // declared ahead of its use in HLSL, so the code has to come last.
    EXPECT_EQ(m_Reader->MakePixelShaderPrologue("float4 main() : COLOR { return 0; }"),
              "sampler Diffuse : register(s0);\n"
              "sampler Bump : register(s1);\n"
              "\n"
              "float4 Tint : register(c2);\n"
              "float4 Rows[3] : register(c3);\n"
              "\n"
              "float4 main() : COLOR { return 0; }");
    // The vertex prologue knows nothing of samplers or pixel constants.
    EXPECT_EQ(m_Reader->MakeVertexShaderPrologue("X"), "X");

    // A pass without stages and constants still gets both separating line breaks in front of its
    // pixel code, unlike the vertex prologue.
    LoadPass("<RenderState State=\"Lighting\" Value=\"FALSE\"/>");
    EXPECT_EQ(m_Reader->MakePixelShaderPrologue("X"), "\n\nX");
}

TEST(EffectXmlShaderConstantTest, ParseConstantVector)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // The opening bracket must come first and be followed by four comma-separated numbers. Blanks
    // after a comma are optional, but the case with blanks inside the brackets and before the
    // commas is refused. Text after the closing bracket is ignored, and exponents or a missing
    // leading zero are accepted.
    const Case cases[] = {{"(1, 2, 3, 4)", true},     {"(1,2,3,4)", true},   {"(1, 2, 3)", false},
                          {"0.5", false},             {"1, 2, 3, 4", false}, {"( 1 , 2 , 3 , 4 )", false},
                          {"(1e1, -2.5, .5, 0) x", true}};
    for (const Case& c : cases)
    {
        // A new variable for each case, so that a refused text can be seen to leave the kind
        // undefined.
        EffectVariable v("", "");
        EXPECT_EQ(ParseConstantVector(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v.GetKind(), c.ok ? TVVector : TVUndefined) << c.text;
    }
    EffectVariable vector("", "");
    // A variable that already holds a vector takes the new one: the 9 in the second component
    // becomes 2.
    vector.SetVector(9, 9, 9, 9);
    EXPECT_TRUE(ParseConstantVector("(1, 2, 3, 4)", vector));
    EXPECT_EQ(vector.GetVector()[1], 2.0f);
    // A variable of another kind is left as it was, and the text still counts.
    EffectVariable number("", "");
    // The return value tells whether the text is a vector, not whether it was stored. Here it is
    // true although the variable keeps its DWORD 7, so a caller cannot take true to mean that the
    // variable changed.
    number.SetDWORD(7);
    EXPECT_TRUE(ParseConstantVector("(1, 2, 3, 4)", number));
    EXPECT_EQ(number.GetKind(), TVDWORD);
    EXPECT_EQ(number.GetValue(), 7u);
    // Null text, as from an absent attribute, is refused like any other text that is no vector.
    EXPECT_FALSE(ParseConstantVector(nullptr, number));

    // Type names match in any letter case, and a recognised name leaves this string empty.
    std::string expected;
    EXPECT_EQ(ParseShaderConstantType("float4array", expected), SCT_Float4Array);
    EXPECT_EQ(ParseShaderConstantType("MATRIXARRAY4X3", expected), SCT_MatrixArray4x3);
    EXPECT_EQ(expected, "");
}

// --- compiler messages against the source --------------------------------------------

TEST(FormatShaderErrorsTest, ShowsTheNamedLineAndAColumnCaret)
{
    // `what` is printed when a case fails; `result` is the complete text, with each message
    // followed by its source line and a caret line.
    struct Case
    {
        const char* what;
        std::string source;
        std::string messages;
        std::string result;
    };
    const Case cases[] = {
        {"line and column", "first\nsecond\nthird\n", "memory(2,3): error X3000: syntax error\n",
         "memory(2,3): error X3000: syntax error\nsecond\n   ^\n"},
        {"the last position of a line is taken", "a\nb\nc", "f(1,1): in g(3,0): here",
         "f(1,1): in g(3,0): here\nc\n^\n"},
        {"CR LF source: the line ends are dropped", "a\r\nb\r\n", "x(2,1): e", "x(2,1): e\nb\n ^\n"},
        {"completely empty lines are not counted", "a\n\n\nb\n", "x(2,0): e", "x(2,0): e\nb\n^\n"},
        {"a line of only CR is counted", "a\r\n\r\nb\r\n", "x(3,0): e", "x(3,0): e\nb\n^\n"},
        {"messages split at CR and LF, lines without a position left out", "a\nb",
         "warning: none\r(1,0): one\r\n\nnothing (2,x): here\n(2,1): two", "(1,0): one\na\n^\n(2,1): two\nb\n ^\n"},
        {"a position must be followed by a colon", "a", "x(1,1) : e\nx(1,1)", ""},
        {"line 0 keeps the message alone", "a\nb", "x(0,4): e\n(1,0): f", "x(0,4): e\n(1,0): f\na\n^\n"},
        {"a line past the counted ones keeps the message alone", "a\n\n\nb\n", "x(4,1): e", "x(4,1): e\n"},
        {"no messages", "a", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatShaderErrors(c.source, c.messages), c.result) << c.what;

    // A message line of any length, read on a thread with the 1 MB stack a
    // Windows thread gets.
    const std::string padding(100000, 'm');
    std::string result;
    // The limit is 1 << 20 bytes, and each message line is over 100000 characters long. A search
    // for the position that went one call deeper per character would run out of stack here, so the
    // check guards the way the line is scanned. The result is written through the captured
    // reference and read after the call.
    ASSERT_TRUE(StackDepth::FinishesOnStack(
        1u << 20, [&] { result = FormatShaderErrors("a\nb", padding + "(2,1): e\n" + padding + "(1,0)"); }));
    // The second long line ends in "(1,0)" without a colon, so it has no position and is left out.
    // Only the first line appears, with source line b under it.
    EXPECT_EQ(result, padding + "(2,1): e\nb\n ^\n");
}

// --- shaders on the device -------------------------------------------------------------

TEST_F(EffectXmlShadersTest, AssemblyOfEveryShippedVersionIsCreated)
{
    struct Case
    {
        bool vertex;
        const char* code;
    };
    // Both spellings of the version occur, with a dot for the 1.x shaders and with underscores for
    // 2.0. Each instruction stands on its own line, which is why the test wraps the code with
    // Cdata.
    const Case cases[] = {
        {true, "vs.1.1\ndcl_position v0\nmov oPos, v0\n"},
        {true, "vs_2_0\ndcl_position v0\nmov oPos, v0\n"},
        {false, "ps.1.1\nmov r0, v0\n"},
        {false, "ps.1.4\ntexld r0, t0\nmov r0, r0\n"},
        {false, "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        const std::string element = c.vertex ? "VertexShader" : "PixelShader";
        // Only the vertex shader brings a declaration, since a vertex shader cannot be added
        // without one in force, while a pixel shader needs none.
        EffectPass& pass = LoadPass("<" + element + ">" + (c.vertex ? kPositionDeclaration : "") + "<Code>" +
                                    Cdata(c.code) + "</Code></" + element + ">");
        EXPECT_TRUE(Messages().empty());
        if (c.vertex)
        {
            ASSERT_EQ(pass.GetVertexShaders().size(), 1u);
            EXPECT_NE(pass.GetVertexShaders()[0].shader, nullptr);
            EXPECT_NE(pass.GetVertexShaders()[0].declaration, nullptr);
            EXPECT_FALSE(pass.GetVertexShaders()[0].selector);
            // The components come from the declaration, not from the shader code; here that is the
            // position alone.
            EXPECT_EQ(pass.GetVertexComponents(), EffectPass::VC_Position);
        }
        else
        {
            ASSERT_EQ(pass.GetPixelShaders().size(), 1u);
            EXPECT_NE(pass.GetPixelShaders()[0].shader, nullptr);
        }
    }
}

TEST_F(EffectXmlShadersTest, TheDeclarationInForceServesEveryLaterVertexShader)
{
    // The second technique's shader has no declaration of its own. It is served by the one from
    // the first technique, so the declaration in force outlasts both the pass and the technique
    // that gave it.
    ASSERT_TRUE(Load(Document(TechniqueXml(PassXml(std::string("<VertexShader>") + kBumpDeclaration + kVertexCode +
                                             "</VertexShader>")) +
                              TechniqueXml(PassXml(std::string("<VertexShader>") + kVertexCode + "</VertexShader>"),
                                        "Second"))));
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 2u);
    const EffectPass& later = m_Effect.GetTechnique(1).GetPass(0);
    ASSERT_EQ(later.GetVertexShaders().size(), 1u);
    EXPECT_EQ(later.GetVertexComponents(), EffectPass::VC_Position | EffectPass::VC_TexCoord | EffectPass::VC_Tangent);
    // GetDeclaration writes the end marker as an element too, so the buffer has room for the
    // longest declaration and one more. `count` returns the number of elements written.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = MAXD3DDECLLENGTH + 1;
    ASSERT_EQ(later.GetVertexShaders()[0].declaration->GetDeclaration(elements, &count), D3D_OK);
    ASSERT_EQ(count, 4u); // three elements and the end marker
    // The third element is the tangent of the second Stream block, and its stream index is 1
    // because the blocks are numbered from 0 in document order.
    EXPECT_EQ(elements[2].Stream, 1);
    EXPECT_EQ(elements[2].Usage, D3DDECLUSAGE_TANGENT);
}

TEST_F(EffectXmlShadersTest, CodeBeforeAnyDeclarationDropsTheTechniqueWithoutADeviceCall)
{
    // No declaration has been read when the code is met. The technique goes, but the load itself
    // still succeeds and the next technique is kept.
    ASSERT_TRUE(Load(Document(TechniqueXml(PassXml(std::string("<VertexShader>") + kVertexCode + "</VertexShader>")) +
                              TechniqueXml(PassXml(""), "Fallback"))));
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Effect Fx: Failed to create vertex declaration: D3DERR_INVALIDCALL\n"});
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1u);
    EXPECT_EQ(m_Effect.GetTechnique(0).GetName(), "Fallback");
    // The failure code in the message comes from the reader, not from the device: neither creation
    // was asked for.
    EXPECT_EQ(m_Recorder->Count("CreateVertexDeclaration"), 0u);
    EXPECT_EQ(m_Recorder->Count("CreateVertexShader"), 0u);
}

TEST_F(EffectXmlShadersTest, ACompileErrorKeepsTheTechnique)
{
    struct Case
    {
        const char* what;
        std::string shader;
        const char* prefix;
    };
    // A compile error costs only the shader, unlike a creation that the device refuses. The last
    // case holds valid HLSL under a type other than "hlsl": it goes to the assembler, which cannot
    // read it. The pixel prefix ends with a line break and the vertex prefix does not, and the
    // check holds both as they are.
    const Case cases[] = {
        {"assembly vertex shader", std::string("<VertexShader>") + kPositionDeclaration +
                                       "<Code>vs.1.1\nbogus oPos, v0\n</Code></VertexShader>",
         "Error in vertex shader: "},
        {"assembly pixel shader", "<PixelShader><Code>ps.1.1\nmov r0, nothing\n</Code></PixelShader>",
         "Error in pixel shader: \n"},
        {"HLSL vertex shader", std::string("<VertexShader>") + kPositionDeclaration +
                                   "<Code Type=\"hlsl\">float4 main() : POSITION { return undefinedName; }</Code>"
                                   "</VertexShader>",
         "Error in vertex shader: "},
        {"HLSL code assembled when the type is not hlsl",
         "<PixelShader><Code Type=\"hlsl2\">float4 main() : COLOR { return 0; }</Code></PixelShader>",
         "Error in pixel shader: \n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The render state in front shows that the rest of the pass survives when its shader does
        // not.
        EffectPass& pass = LoadPass("<RenderState State=\"Lighting\" Value=\"FALSE\"/>" + c.shader);
        ASSERT_EQ(Messages().size(), 1u);
        // Only the beginning is compared, because the text after it is the compiler's own wording.
        // The full message is printed on a mismatch.
        EXPECT_EQ(Messages()[0].compare(0, std::string(c.prefix).size(), c.prefix), 0) << Messages()[0];
        EXPECT_EQ(Messages()[0].back(), '\n');
        EXPECT_TRUE(pass.GetVertexShaders().empty());
        EXPECT_TRUE(pass.GetPixelShaders().empty());
        EXPECT_EQ(pass.GetRenderStates().size(), 1u);
    }
}

// Wine's HLSL compiler is incomplete: only a shader that uses nothing but mul
// is trusted to compile, and it needs the declared constant to do so.
TEST_F(EffectXmlShadersTest, HlslInCapitalsCompilesWithTheConstantsDeclared)
{
    const std::string code = "float4 main(float4 p : POSITION) : POSITION { return mul(p, WorldViewProjection); }";
    // The constant stands ahead of the shader so that it is in the reader's list when the code is
    // compiled. Without its declaration in the prologue the name WorldViewProjection would be
    // unknown to the compiler.
    EffectPass& pass =
        LoadPass(std::string("<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjection\"/>"
                             "<VertexShader>") +
                 kPositionDeclaration + "<Code Type=\"HLSL\">" + Cdata(code) + "</Code></VertexShader>");
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(pass.GetVertexShaders().size(), 1u);
    EXPECT_NE(pass.GetVertexShaders()[0].shader, nullptr);
    // The reader keeps its constants after the load, so the prologue can be made again here and
    // compared in full.
    EXPECT_EQ(m_Reader->MakeVertexShaderPrologue(code),
              "float4x4 WorldViewProjection : register(c0);\n" + code);
}

TEST_F(EffectXmlShadersTest, MatchSelectsTheEntriesAddedAfterIt)
{
    // Eight elements match the values 3 to 10 of one variable, and only the first carries a
    // Default. The ninth has no Match, so it shows whether a selector leaks from one element into
    // the next.
    std::string shaders;
    for (int value = 3; value <= 10; ++value)
        shaders += "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"" + std::to_string(value) + "\"" +
                   (value == 3 ? " Default=\"3\"" : "") + "/>" + kPixelCode + "</PixelShader>";
    EffectPass& pass = LoadPass(shaders + "<PixelShader>" + kPixelCode + "</PixelShader>");
    EXPECT_TRUE(Messages().empty());
    const auto& entries = pass.GetPixelShaders();
    ASSERT_EQ(entries.size(), 9u);
    Technique& technique = m_Effect.GetTechnique(0);
    // The first element matches 3, so entry i must carry i + 3. All eight point to the same shared
    // variable of the technique.
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(entries[i].selector, technique.GetVariable("SpecularPow"));
        EXPECT_EQ(entries[i].selectorValue, i + 3);
    }
    // A Match does not carry over to the next shader element.
    EXPECT_FALSE(entries[8].selector);
    EXPECT_EQ(entries[8].selectorValue, 0u);
    // The default of the first Match made the variable a DWORD of 3, and the later ones without a
    // Default left it so.
    EXPECT_EQ(technique.GetVariable("SpecularPow")->GetKind(), TVDWORD);
    EXPECT_EQ(technique.GetVariable("SpecularPow")->GetValue(), 3u);
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "SpecularPow"));
}

TEST_F(EffectXmlShadersTest, MatchDefaultsAndRefusals)
{
    struct Case
    {
        const char* what;
        std::string before; // a constant naming the variable first
        std::string match;
        bool selected;
        uint32_t selectorValue;
        TVariableKind kind;
        uint32_t value;
        std::vector<std::string> messages;
    };
    // A default is stored only when Equal was readable and the variable is not of another kind:
    // "many" with default 5 leaves the variable undefined. An unreadable Equal on the first Match
    // still adds the selector, with value 0, yet after a good Match it changes nothing, so 6
    // stays. GetValue gives 0 for a variable that holds no DWORD.
    const Case cases[] = {
        {"a default leaves a variable of another kind alone",
         "<PixelShaderConstant Type=\"Float4Array\" ArraySize=\"2\" Value=\"Variable:X\"/>",
         "<Match Value=\"Variable:X\" Equal=\"1\" Default=\"2\"/>", true, 1, TVVectorArray, 0, {}},
        {"a default sets an unset variable", "", "<Match Value=\"Variable:X\" Equal=\"1\" Default=\"2\"/>", true,
         1, TVDWORD, 2, {}},
        {"no default leaves the variable unset", "", "<Match Value=\"Variable:X\" Equal=\"4\"/>", true, 4,
         TVUndefined, 0, {}},
        {"a negative default is none", "", "<Match Value=\"Variable:X\" Equal=\"4\" Default=\"-2\"/>", true, 4,
         TVUndefined, 0, {}},
        {"a bad Equal keeps the variable with value 0", "", "<Match Value=\"Variable:X\" Equal=\"many\" Default=\"5\"/>",
         true, 0, TVUndefined, 0, {"Expected integer in 'Equal' attribute\n"}},
        {"a value that is no variable adds no selector", "", "<Match Value=\"X\" Equal=\"1\"/>", false, 0,
         TVUndefined, 0, {"Expected variable in 'Value' attribute\n"}},
        {"a match without value adds no selector", "", "<Match Equal=\"1\"/>", false, 0, TVUndefined, 0,
         {"Expected variable in 'Value' attribute\n"}},
        {"a later bad match keeps the earlier selector", "",
         "<Match Value=\"Variable:X\" Equal=\"6\" Default=\"1\"/><Match Value=\"Variable:X\" Equal=\"\"/>", true, 6,
         TVDWORD, 1, {"Expected integer in 'Equal' attribute\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectPass& pass = LoadPass(c.before + "<PixelShader>" + c.match + kPixelCode + "</PixelShader>");
        EXPECT_EQ(Messages(), c.messages);
        // The shader is added in each case, even when its Match is refused; a bad Match then
        // leaves an entry without a selector.
        ASSERT_EQ(pass.GetPixelShaders().size(), 1u);
        const EffectPass::TPixelShaderEntry& entry = pass.GetPixelShaders()[0];
        EXPECT_EQ(static_cast<bool>(entry.selector), c.selected);
        EXPECT_EQ(entry.selectorValue, c.selectorValue);
        // An entry without a Match has a null selector, so the variable is looked at only where
        // one is expected.
        if (c.selected)
        {
            EXPECT_EQ(entry.selector->GetName(), "X");
            EXPECT_EQ(entry.selector->GetKind(), c.kind);
            EXPECT_EQ(entry.selector->GetValue(), c.value);
        }
    }
}

TEST_F(EffectXmlShadersTest, LinksReuseNamedShadersOfEarlierPassesAndTechniques)
{
    const std::string first = PassXml(std::string("<VertexShader Name=\"BumpVS\">") + kBumpDeclaration + kVertexCode +
                                   "</VertexShader><PixelShader Name=\"BumpPS\">" + kPixelCode + "</PixelShader>");
    // A plain declaration in between: the link still brings its own.
    const std::string between =
        PassXml(std::string("<VertexShader>") + kPositionDeclaration + kVertexCode + "</VertexShader>");
    // Names are matched with their letter case: "BumpVs" and "bumpPS" find nothing. A link that
    // finds nothing is reported and adds no entry, but the technique stays.
    const std::string linked = PassXml("<VertexShader Link=\"BumpVS\"/><PixelShader Link=\"BumpPS\"/>"
                                    "<VertexShader Link=\"BumpVs\"/><PixelShader Link=\"bumpPS\"/>");
    ASSERT_TRUE(Load(Document(TechniqueXml(first + between) + TechniqueXml(linked, "Linked"))));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Can't find link to vertex shader BumpVs\n",
                                                    "Can't find link to pixel shader bumpPS\n"}));
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 2u);
    const EffectPass& source = m_Effect.GetTechnique(0).GetPass(0);
    const EffectPass& target = m_Effect.GetTechnique(1).GetPass(0);
    ASSERT_EQ(target.GetVertexShaders().size(), 1u);
    ASSERT_EQ(target.GetPixelShaders().size(), 1u);
    // A link shares the very same device objects and creates none of its own, so the pointers are
    // equal across the two techniques.
    EXPECT_EQ(target.GetVertexShaders()[0].shader, source.GetVertexShaders()[0].shader);
    EXPECT_EQ(target.GetVertexShaders()[0].declaration, source.GetVertexShaders()[0].declaration);
    EXPECT_EQ(target.GetPixelShaders()[0].shader, source.GetPixelShaders()[0].shader);
    // The tangent shows that the declaration came with the linked shader: the one last in force,
    // from the pass in between, has only a position.
    EXPECT_TRUE(target.NeedsTangents());
    EXPECT_EQ(target.GetVertexComponents(), source.GetVertexComponents());
}

// A Match after the Code selects the element's Link, not its code; an element
// with both adds the compiled entry first; the next element starts without
// a Match. The same for both kinds of shader.
TEST_F(EffectXmlShadersTest, AMatchAfterTheCodeSelectsOnlyTheLink)
{
    // A common form for the entries of both shader kinds, so that one set of checks serves both.
    // The shader is kept as a plain pointer because it is only compared, never called; the pass
    // goes on holding the reference.
    struct Entry
    {
        const void* shader;
        EffectVariablePtr selector;
        uint32_t selectorValue;
    };
    for (bool vertex : {false, true})
    {
        SCOPED_TRACE(vertex ? "vertex shaders" : "pixel shaders");
        const std::string element = vertex ? "VertexShader" : "PixelShader";
        const std::string code = std::string(vertex ? kPositionDeclaration : "") + (vertex ? kVertexCode : kPixelCode);
        // The first element compiles a shader and names it S. The second has code of its own, a
        // Link to S and a Match placed after the code. The third is a bare Link to S.
        EffectPass& pass = LoadPass("<" + element + " Name=\"S\">" + code + "</" + element + ">" + "<" + element +
                                    " Link=\"S\">" + code + "<Match Value=\"Variable:Mode\" Equal=\"2\"/></" +
                                    element + ">" + "<" + element + " Link=\"S\"/>");
        EXPECT_TRUE(Messages().empty());
        std::vector<Entry> entries;
        if (vertex)
            for (const auto& e : pass.GetVertexShaders())
                entries.push_back({e.shader, e.selector, e.selectorValue});
        else
            for (const auto& e : pass.GetPixelShaders())
                entries.push_back({e.shader, e.selector, e.selectorValue});
        // The entries in order: the named shader, the second element's own code, its link to S,
        // and the third element's link. The second element alone accounts for two of them.
        ASSERT_EQ(entries.size(), 4u);
        // The selector is taken at the moment an entry is added. The code was added before the
        // Match was read, so it has none.
        EXPECT_FALSE(entries[1].selector);
        EXPECT_NE(entries[1].shader, entries[0].shader);
        ASSERT_TRUE(entries[2].selector);
        EXPECT_EQ(entries[2].selector->GetName(), "Mode");
        EXPECT_EQ(entries[2].selectorValue, 2u);
        EXPECT_EQ(entries[2].shader, entries[0].shader);
        // The third element links to the same shader but has no Match, so Mode with value 2 must
        // not appear here.
        EXPECT_FALSE(entries[3].selector);
        EXPECT_EQ(entries[3].shader, entries[0].shader);
    }
}

// After the load the effect's passes hold the only references: the reader has
// given back its bytecode, its creation references and its records.
TEST_F(EffectXmlShadersTest, PassesHoldTheOnlyReferencesAfterTheLoad)
{
    ASSERT_TRUE(Load(Document(TechniqueXml(
        PassXml(std::string("<VertexShader Name=\"V\">") + kPositionDeclaration + kVertexCode +
             "</VertexShader><PixelShader Name=\"P\">" + kPixelCode + "</PixelShader>") +
        PassXml("<VertexShader Link=\"V\"/><PixelShader Link=\"P\"/>") +
        PassXml(std::string("<PixelShader>") + kPixelCode + "</PixelShader>")))));
    // The reader is destroyed before the counts are read, since any reference it still held would
    // be counted too.
    m_Reader.reset();
    Technique& technique = m_Effect.GetTechnique(0);
    ASSERT_EQ(technique.GetPassCount(), 3u);
    const EffectPass::TVertexShaderEntry& vertex = technique.GetPass(0).GetVertexShaders().at(0);
    // The first pass and the linking second pass each hold one reference, which makes 2 for the
    // shader and 2 for its declaration. The local reference to the entry adds none.
    EXPECT_EQ(RefCount(vertex.shader), 2u);
    EXPECT_EQ(RefCount(vertex.declaration), 2u);
    EXPECT_EQ(RefCount(technique.GetPass(0).GetPixelShaders().at(0).shader), 2u);
    // The third pass compiled its own shader without a name and nothing links to it, so one
    // reference is left.
    EXPECT_EQ(RefCount(technique.GetPass(2).GetPixelShaders().at(0).shader), 1u);
}

TEST_F(EffectXmlShadersTest, AFailedCreationDropsTheWholeTechnique)
{
    struct Case
    {
        const char* refuse;
        const char* message;
    };
    const Case cases[] = {
        {"CreatePixelShader", "Effect Fx: Failed to create pixel shader: D3DERR_OUTOFVIDEOMEMORY\n"},
        {"CreateVertexShader", "Effect Fx: Failed to create vertex shader: D3DERR_OUTOFVIDEOMEMORY\n"},
        {"CreateVertexDeclaration", "Effect Fx: Failed to create vertex declaration: D3DERR_OUTOFVIDEOMEMORY\n"},
    };
    // The second pass builds its shaders; the third is refused one of them.
    const std::string shaders = std::string("<VertexShader>") + kPositionDeclaration + kVertexCode +
                                "</VertexShader><PixelShader>" + kPixelCode + "</PixelShader>";
    // The second pass uses up the one allowed creation and the third meets the refusal, so the
    // technique fails with finished passes behind it and another still to come. None of them may
    // remain.
    const std::string text =
        Document(TechniqueXml(PassXml("<RenderState State=\"Lighting\" Value=\"FALSE\"/>") + PassXml(shaders) +
                           PassXml(shaders) + PassXml("<RenderState State=\"Lighting\" Value=\"TRUE\"/>")) +
                 TechniqueXml(PassXml(""), "Fallback"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.refuse);
        // The wrapper lives through all cases, so its settings are made afresh before each load;
        // `allowed` has been counted down to 0 by the case before.
        m_Recorder->refuse = c.refuse;
        m_Recorder->allowed = 1;
        m_Recorder->refusals = 0;
        // A dropped technique does not fail the load: the result is still true, and the message is
        // the only report of it.
        ASSERT_TRUE(Load(text));
        // Exactly one refusal means that no further shader or declaration of that kind was asked
        // for once the technique had failed.
        EXPECT_EQ(m_Recorder->refusals, 1);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        ASSERT_EQ(m_Effect.GetTechniqueCount(), 1u);
        EXPECT_EQ(m_Effect.GetTechnique(0).GetName(), "Fallback");
        EXPECT_EQ(m_Effect.GetTechnique(0).GetPassCount(), 1u);
    }
    m_Recorder->refuse.clear();
}
