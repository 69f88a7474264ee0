// Effect passes on the real device through the recording wrapper: the order of
// what Apply sets, stage switch-off, shader selection, constants, fixed-function
// passes, live variables, what a pop restores; and pass building: vertex
// components, re-binding to a technique's table, local variables and the
// shaders' COM references.
#include "Engine/Effects/Effect.h"
#include "Engine/Graphics/DeviceManager.h"
#include "RecordedManagerTest.h"

#include <d3dx9.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Reads the current COM count without changing it: AddRef raises it by one and Release returns the
// count after dropping that one again. The object must not be null.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Gives sixteen consecutive values in memory order, so a transposed, shifted or cut-off matrix
// compares unequal. Filled(20) has _11 = 20, _12 = 21 and _44 = 35.
D3DMATRIX Filled(float first)
{
    D3DMATRIX m;
    // Walks the matrix as a flat array, relying on its sixteen floats lying one after another from
    // _11 to _44.
    for (int i = 0; i < 16; ++i)
        (&m._11)[i] = first + static_cast<float>(i);
    return m;
}

// Makes a new object on each call, even for a name used before. The binding test depends on this:
// two variables called "Factor" are equal by name but not by pointer.
EffectVariablePtr Variable(const char* name)
{
    return std::make_shared<EffectVariable>(name, "Fx");
}

// A recorded call as "Name(a,b,c)", for whole-sequence comparisons.
std::string Text(const RecordedCall& call)
{
    std::string s = call.name + "(";
    // The comma goes before each argument but the first, so one argument gives "SetTexture(0)" and
    // none gives "SetPixelShader()".
    for (size_t i = 0; i < call.args.size(); ++i)
        s += (i ? "," : "") + std::to_string(call.args[i]);
    return s + ")";
}

std::vector<std::string> Texts(const std::vector<RecordedCall>& calls)
{
    std::vector<std::string> out;
    for (const RecordedCall& c : calls)
        out.push_back(Text(c));
    return out;
}

// Builds the expected text through the same Text function as the recorded calls, so the two sides
// cannot differ in formatting, only in name or arguments.
std::string Call(const char* name, std::vector<DWORD> args)
{
    return Text(RecordedCall{name, args});
}
} // namespace

// The recorded device manager with two assembled shaders and a declaration.
class EffectPassTest : public RecordedManagerTest
{
protected:
    // The base class has to run first, because the shaders, declaration and texture below are
    // created on m_Device.
    void SetUp() override
    {
        RecordedManagerTest::SetUp();

        // Two separate pixel shader objects are needed so that the selection tests can tell by
        // pointer which one the pass has set.
        m_PixelShader = AssemblePixelShader("ps.1.1\nmov r0, v0\n");
        m_PixelShader2 = AssemblePixelShader("ps.1.1\nmov r0, c0\n");
        m_VertexShader = AssembleVertexShader("vs.1.1\ndcl_position v0\nmov oPos, v0\n");
        // A single three-float position at offset 0, which supplies the dcl_position input of the
        // vertex shader above.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(m_Device->CreateVertexDeclaration(elements, &m_Declaration), D3D_OK);
        ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Texture, nullptr), D3D_OK);
    }

    void TearDown() override
    {
        // The base class is torn down first, yet the calls below still use m_Device, so the device
        // has to outlive this call.
        RecordedManagerTest::TearDown();
        if (!m_Manager)
            return;
        // What the pass set straight on the device stays set: give the next
        // test a clean device.
        m_Device->SetPixelShader(nullptr);
        m_Device->SetVertexShader(nullptr);
        m_Device->SetVertexDeclaration(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            m_Device->SetTexture(stage, nullptr);
        // Drops the references the create calls handed to the fixture, after the device has let go
        // of its own above. An entry is null when its creation failed.
        for (IUnknown* object :
             std::vector<IUnknown*>{m_PixelShader, m_PixelShader2, m_VertexShader, m_Declaration, m_Texture})
        {
            if (object)
                object->Release();
        }
    }

    // Returns a shader whose one reference belongs to the caller, or null when assembling or
    // creating fails. It uses EXPECT because the ASSERT macros need a function returning void.
    IDirect3DPixelShader9* AssemblePixelShader(const char* source)
    {
        ID3DXBuffer* code = nullptr;
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(
            D3DXAssembleShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, 0, &code, nullptr),
            D3D_OK);
        if (code)
        {
            EXPECT_EQ(m_Device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
                      D3D_OK);
            // The code buffer is only needed for the create call, so it is released whether or not
            // the shader was created.
            code->Release();
        }
        return shader;
    }

    // Vertex counterpart of AssemblePixelShader, with the same ownership: the caller releases the
    // result, and null means a reported failure.
    IDirect3DVertexShader9* AssembleVertexShader(const char* source)
    {
        ID3DXBuffer* code = nullptr;
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(
            D3DXAssembleShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, 0, &code, nullptr),
            D3D_OK);
        if (code)
        {
            EXPECT_EQ(m_Device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
                      D3D_OK);
            code->Release();
        }
        return shader;
    }

    DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state)
    {
        // A start value none of the tests expects, so a getter that writes nothing shows up as a
        // failed comparison.
        DWORD v = 0xDEADBEEF;
        m_Device->GetTextureStageState(stage, state, &v);
        return v;
    }
    DWORD RenderState(D3DRENDERSTATETYPE state)
    {
        DWORD v = 0xDEADBEEF;
        m_Device->GetRenderState(state, &v);
        return v;
    }
    IDirect3DPixelShader9* CurrentPixelShader()
    {
        IDirect3DPixelShader9* shader = nullptr;
        m_Device->GetPixelShader(&shader);
        if (shader)
            shader->Release(); // only compared, the device keeps its own
        return shader;
    }
    // The getter adds a reference, which is given back at once to keep the counts unchanged. The
    // returned pointer is borrowed and stays valid only while the device or the fixture holds the
    // shader.
    IDirect3DVertexShader9* CurrentVertexShader()
    {
        IDirect3DVertexShader9* shader = nullptr;
        m_Device->GetVertexShader(&shader);
        if (shader)
            shader->Release();
        return shader;
    }
    IDirect3DVertexDeclaration9* CurrentDeclaration()
    {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        m_Device->GetVertexDeclaration(&declaration);
        if (declaration)
            declaration->Release();
        return declaration;
    }
    IDirect3DBaseTexture9* CurrentTexture(DWORD stage)
    {
        IDirect3DBaseTexture9* texture = nullptr;
        m_Device->GetTexture(stage, &texture);
        if (texture)
            texture->Release();
        return texture;
    }
    // Both first and count are in registers of four floats, hence the vector of 4 * count. The
    // -999 fill makes a read that writes nothing visible.
    std::vector<float> VertexConstants(UINT first, UINT count)
    {
        std::vector<float> v(4 * count, -999.0f);
        m_Device->GetVertexShaderConstantF(first, v.data(), count);
        return v;
    }
    std::vector<float> PixelConstants(UINT first, UINT count)
    {
        std::vector<float> v(4 * count, -999.0f);
        m_Device->GetPixelShaderConstantF(first, v.data(), count);
        return v;
    }

    // The fixture owns one reference to each of these five objects, and TearDown releases them.
    // The reference tests measure counts relative to that.
    IDirect3DPixelShader9* m_PixelShader = nullptr;
    IDirect3DPixelShader9* m_PixelShader2 = nullptr;
    IDirect3DVertexShader9* m_VertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_Declaration = nullptr;
    IDirect3DTexture9* m_Texture = nullptr;
};

// --- apply ---------------------------------------------------------------------------

TEST_F(EffectPassTest, ApplySetsEverythingInItsOrder)
{
    // States the pass changes must differ from what the cache holds, or the
    // cache (rightly) skips them: stage 3 is on, and stages 1 and 3 carry
    // fixed-function texture-coordinate settings that a vertex shader resets.
    m_Manager->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // The alpha operation is turned on as well, since switching a stage off writes both operations
    // and an unchanged one would not be recorded.
    m_Manager->SetTextureStageState(3, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Stage 1 gets a generated coordinate source, so the reset to its own index, 1, is a real
    // change and is expected in the sequence below.
    m_Manager->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    m_Manager->SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);

    EffectVariablePtr factor = Variable("TextureFactor");
    factor->SetDWORD(0x80402010);
    EffectVariablePtr texture = Variable("DiffuseMap");
    texture->SetTexture(m_Texture);
    EffectVariablePtr world = Variable("World");
    const D3DMATRIX worldMatrix = Filled(1);
    world->SetMatrix(worldMatrix);
    EffectVariablePtr tint = Variable("Tint");
    tint->SetVector(0.25f, 0.5f, 0.75f, 1);
    EffectVariablePtr transform = Variable("WorldViewProjection");
    const D3DMATRIX wvp = Filled(20);
    transform->SetMatrix(wvp);

    // The entries are added in nearly the reverse of the order Apply uses: the vertex shader comes
    // first here and last on the device. The sequence therefore comes from Apply, not from the
    // order of adding.
    EffectPass pass;
    pass.AddVertexShader(m_VertexShader, m_Declaration, 0);
    // A matrix takes four registers, so this one starting at 4 fills registers 4 to 7 and is
    // recorded as (4,4).
    pass.AddVertexShaderConstant(4, SCT_Matrix, 4, transform);
    pass.AddPixelShader(m_PixelShader, 0);
    pass.AddPixelShaderConstant(2, SCT_Float4, 1, tint);
    pass.AddTransform(D3DTS_WORLD, world);
    pass.AddTexture(0, texture);
    pass.AddSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    pass.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    // The literal 0 has no effect because a variable is given: the device receives 0x80402010 from
    // it.
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, factor);
    // Drops the calls made while preparing the states, so the list holds only what Apply does.
    m_Recorder->ClearCalls();

    pass.Apply();

    // Constants are sent before the shader that uses them, for both pixel and vertex shaders.
    // Calls that take only a pointer are recorded without arguments, so the getters further down
    // check which object was set.
    const std::vector<std::string> expected = {
        Call("SetRenderState", {D3DRS_TEXTUREFACTOR, 0x80402010}),
        Call("SetTextureStageState", {1, D3DTSS_COLOROP, D3DTOP_ADD}),
        Call("SetSamplerState", {2, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR}),
        Call("SetTexture", {0}),
        // The highest stage named is 2: stage 3 is switched off.
        Call("SetTextureStageState", {3, D3DTSS_COLOROP, D3DTOP_DISABLE}),
        Call("SetTextureStageState", {3, D3DTSS_ALPHAOP, D3DTOP_DISABLE}),
        Call("SetTexture", {3}),
        Call("SetTransform", {D3DTS_WORLD}),
        Call("SetPixelShaderConstantF", {2, 1}),
        Call("SetPixelShader", {}),
        Call("SetVertexShaderConstantF", {4, 4}),
        // Only the coordinate settings that differ reach the device.
        Call("SetTextureStageState", {1, D3DTSS_TEXCOORDINDEX, 1}),
        Call("SetTextureStageState", {3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE}),
        Call("SetVertexShader", {}),
        Call("SetVertexDeclaration", {}),
    };
    // Comparing the whole list makes an additional, missing or reordered call fail, which counting
    // calls by name would not catch.
    EXPECT_EQ(Texts(m_Recorder->Calls()), expected);

    // The device's own getters show what the pass set.
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x80402010u);
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), (DWORD)D3DTOP_ADD);
    DWORD address = 0;
    m_Device->GetSamplerState(2, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(address, (DWORD)D3DTADDRESS_MIRROR);
    EXPECT_EQ(CurrentTexture(0), m_Texture);
    EXPECT_EQ(CurrentTexture(3), nullptr);
    EXPECT_EQ(StageState(3, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
    EXPECT_EQ(StageState(3, D3DTSS_ALPHAOP), (DWORD)D3DTOP_DISABLE);
    D3DMATRIX deviceWorld;
    m_Device->GetTransform(D3DTS_WORLD, &deviceWorld);
    EXPECT_EQ(std::memcmp(&deviceWorld, &worldMatrix, sizeof worldMatrix), 0);
    EXPECT_EQ(PixelConstants(2, 1), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(CurrentPixelShader(), m_PixelShader);
    // The floats arrive in memory order, so the pass does not transpose: register 4 holds 20 to 23
    // and register 7 holds 32 to 35. A caller wanting the transposed layout must store it in the
    // variable.
    EXPECT_EQ(VertexConstants(4, 4), std::vector<float>(&wvp._11, &wvp._11 + 16));
    EXPECT_EQ(StageState(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(StageState(3, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)D3DTTFF_DISABLE);
    EXPECT_EQ(CurrentVertexShader(), m_VertexShader);
    EXPECT_EQ(CurrentDeclaration(), m_Declaration);
}

// The stage switched off is one above the highest that any stage state, sampler state or texture
// names. With stage 1 and sampler 4 that is 5; with none named it is 0; with 7 there is no stage
// left, so nothing is switched off.
TEST_F(EffectPassTest, TheStageAfterTheHighestOneIsSwitchedOff)
{
    struct Case
    {
        const char* label;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*build)(EffectPass&);
        int switchedOff; // -1: none
    };
    const Case cases[] = {
        {"no stage, sampler or texture", [](EffectPass& p) { p.AddRenderState(D3DRS_ALPHAREF, 3); }, 0},
        {"stage state on 1", [](EffectPass& p) { p.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD, nullptr); }, 2},
        {"sampler 4 above stage 1",
         [](EffectPass& p)
         {
             p.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
             // The sampler index counts like a stage index. If only stage states were looked at,
             // stage 2 would be switched off here instead of 5.
             p.AddSamplerState(4, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
         },
         5},
        {"texture on 5", [](EffectPass& p) { p.AddTexture(5); }, 6},
        {"highest stage 7", [](EffectPass& p) { p.AddTexture(7); }, -1},
        {"stage state on 7", [](EffectPass& p) { p.AddTextureStageState(7, D3DTSS_COLOROP, D3DTOP_ADD); }, -1},
    };
    for (const Case& c : cases)
    {
        // Every stage on, so that switching one off shows as device calls.
        for (DWORD stage = 0; stage < 8; ++stage)
        {
            // Repeated for each case, because the case before has left one stage disabled and the
            // cache would then skip a second switch-off of it.
            m_Manager->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            m_Manager->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        }
        EffectPass pass;
        c.build(pass);
        m_Recorder->ClearCalls();
        pass.Apply();

        std::vector<std::string> offCalls;
        // The recorded arguments are stage, state and value, so args[2] is the value. The passes
        // themselves only set D3DTOP_ADD, which keeps their own calls out of this list.
        for (const RecordedCall& call : m_Recorder->CallsOf("SetTextureStageState"))
        {
            if (call.args[2] == D3DTOP_DISABLE)
                offCalls.push_back(Text(call));
        }
        // Stays empty when switchedOff is -1, so those cases check that no stage at all is
        // disabled.
        std::vector<std::string> expected;
        if (c.switchedOff >= 0)
        {
            const DWORD s = static_cast<DWORD>(c.switchedOff);
            expected = {Call("SetTextureStageState", {s, D3DTSS_COLOROP, D3DTOP_DISABLE}),
                        Call("SetTextureStageState", {s, D3DTSS_ALPHAOP, D3DTOP_DISABLE})};
            EXPECT_EQ(StageState(s, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE) << c.label;
            EXPECT_EQ(StageState(s, D3DTSS_ALPHAOP), (DWORD)D3DTOP_DISABLE) << c.label;
        }
        EXPECT_EQ(offCalls, expected) << c.label;
        // Textures the pass sets are its own (null: local texture variables);
        // the switched-off stage gets one more.
        size_t textures = pass.GetTextures().size() + (c.switchedOff >= 0 ? 1 : 0);
        // Texture calls are recorded even where the stage already holds null, unlike the cached
        // states. A texture on 5 gives two calls, one for 5 and one for 6; a texture on 7 gives
        // one.
        EXPECT_EQ(m_Recorder->Count("SetTexture"), textures) << c.label;
    }
}

// Entries are tried in the order they were added, and the first match wins: an entry matches when
// its selector holds its value, or when it has no selector. With X = 1 the unselected second would
// match too, but the first comes earlier.
TEST_F(EffectPassTest, PixelShaderChosenBySelectorVariable)
{
    const float tint[4] = {1, 2, 3, 4};
    struct Case
    {
        const char* label;
        // When false, the second entry has no selector and acts as the fallback for whatever value
        // the first does not take.
        bool secondHasSelector; // selector value 2 when it has one
        // When false, X is left untouched, to show that a variable never set is compared as 0.
        bool setSelector;
        uint32_t selectorValue;
        int chosen; // 1, 2, or 0 for none
    };
    // With X = 3 the first entry wants 1 and the second wants 2, so neither matches and the pass
    // ends with no pixel shader.
    const Case cases[] = {
        {"X = 1 picks the first", false, true, 1, 1},
        {"X = 0 picks the unselected second", false, true, 0, 2},
        {"X = 7 picks the unselected second", false, true, 7, 2},
        {"X = 2 picks the second by value", true, true, 2, 2},
        {"X = 3 matches none", true, true, 3, 0},
        {"X never set reads 0 and matches none", true, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        EffectVariablePtr x = Variable("X");
        if (c.setSelector)
            x->SetDWORD(c.selectorValue);
        EffectVariable value("", "");
        value.SetVector(tint[0], tint[1], tint[2], tint[3]);
        EffectPass pass;
        pass.AddPixelShader(m_PixelShader, 1, x);
        pass.AddPixelShader(m_PixelShader2, 2, c.secondHasSelector ? x : EffectVariablePtr());
        // The constant belongs to the pass and not to one shader entry, so it is sent whichever of
        // the two is chosen.
        pass.AddPixelShaderConstant(5, SCT_Float4, value);
        IDirect3DPixelShader9* expected = c.chosen == 1 ? m_PixelShader : c.chosen == 2 ? m_PixelShader2 : nullptr;
        // Another shader in the slot first, so that the choice shows.
        m_Device->SetPixelShader(expected == m_PixelShader ? m_PixelShader2 : m_PixelShader);
        m_Recorder->ClearCalls();

        pass.Apply();
        EXPECT_EQ(CurrentPixelShader(), expected) << c.label;
        // The call is made once even when nothing matches; it then sets null, so a shader left by
        // an earlier pass does not stay active.
        EXPECT_EQ(m_Recorder->Count("SetPixelShader"), 1u) << c.label;
        // Constants are sent only together with a chosen shader, so the two cases without a match
        // record none.
        EXPECT_EQ(m_Recorder->Count("SetPixelShaderConstantF"), c.chosen ? 1u : 0u) << c.label;
    }
    // A selector value of 0 is chosen by a variable never set.
    EffectPass pass;
    pass.AddPixelShader(m_PixelShader2, 0, Variable("Unset"));
    pass.Apply();
    EXPECT_EQ(CurrentPixelShader(), m_PixelShader2);
}

TEST_F(EffectPassTest, ArrayConstantsWriteFourRegistersPerMatrixAndOnePerRow)
{
    // The three matrices lie back to back and hold 0 to 47, so the expected registers can be
    // copied as one run of floats.
    static const D3DMATRIX matrices[3] = {Filled(0), Filled(16), Filled(32)};
    static const float rows[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        // Shown when a check fails, to tell which row of the table it was.
        const char* label;
        ShaderConstantType type;
        // How many elements the variable really holds: matrices for SCT_MatrixArray, rows of four
        // floats for the other types.
        uint32_t count;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"3 matrices", SCT_MatrixArray, 3, {Call("SetVertexShaderConstantF", {10, 12})}},
        {"0 matrices", SCT_MatrixArray, 0, {}},
        {"2 rows as 4x3", SCT_MatrixArray4x3, 2, {Call("SetVertexShaderConstantF", {10, 2})}},
        {"2 float4 rows", SCT_Float4Array, 2, {Call("SetVertexShaderConstantF", {10, 2})}},
        {"0 float4 rows", SCT_Float4Array, 0, {}},
    };
    for (const Case& c : cases)
    {
        EffectVariablePtr array = Variable("Bones");
        // Capacity is set before the data and covers the largest case, three elements.
        array->SetCapacity(3);
        if (c.type == SCT_MatrixArray)
            array->SetMatrixArray(matrices, c.count);
        else
            array->SetVectorArray(rows, c.count);
        EffectPass pass;
        pass.AddVertexShader(m_VertexShader, m_Declaration, 0);
        // The element count passed here is 3 in each case, yet the upload follows what the
        // variable holds: two rows write two registers, and an empty array makes no call.
        pass.AddVertexShaderConstant(10, c.type, 3, array);
        // Marks registers 10 to 21, the full range of three matrices, so that untouched registers
        // can be told from written ones.
        m_Device->SetVertexShaderConstantF(10, std::vector<float>(4 * 12, -1.0f).data(), 12);
        m_Recorder->ClearCalls();

        pass.Apply();
        EXPECT_EQ(Texts(m_Recorder->CallsOf("SetVertexShaderConstantF")), c.calls) << c.label;
        const float* source = c.type == SCT_MatrixArray ? &matrices[0]._11 : rows;
        // Three matrices make 12 registers and two rows make 2. An array typed 4x3 is counted in
        // rows here, not in matrices.
        const UINT registers = c.type == SCT_MatrixArray ? 4 * c.count : c.count;
        // Whatever the source does not cover must still be -1: for two rows, the first 8 floats
        // are data and the other 40 keep the marker. This catches a write past the stored count.
        std::vector<float> expected(4 * 12, -1.0f);
        std::copy(source, source + 4 * registers, expected.begin());
        EXPECT_EQ(VertexConstants(10, 12), expected) << c.label;
    }
}

TEST_F(EffectPassTest, PassWithoutVertexShaderLeavesTheVertexPipelineAlone)
{
    // Set beforehand so that leaving the vertex pipeline alone can be told from clearing it.
    m_Device->SetVertexShader(m_VertexShader);
    m_Device->SetVertexDeclaration(m_Declaration);
    // These differ from what a pass with a vertex shader would write, which is index 2 and
    // D3DTTFF_DISABLE for this stage, so a reset made by mistake would show.
    m_Manager->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
    m_Manager->SetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    EffectVariable value("", "");
    value.SetVector(1, 1, 1, 1);

    EffectPass pass;
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    // Added on purpose without a vertex shader: the entry is accepted, but Apply does not send it.
    pass.AddVertexShaderConstant(0, SCT_Float4, value);
    m_Recorder->ClearCalls();
    pass.Apply();

    EXPECT_EQ(m_Recorder->Count("SetVertexShader"), 0u) << m_Recorder->Names();
    EXPECT_EQ(m_Recorder->Count("SetVertexDeclaration"), 0u);
    EXPECT_EQ(m_Recorder->Count("SetVertexShaderConstantF"), 0u);
    EXPECT_EQ(CurrentVertexShader(), m_VertexShader);
    EXPECT_EQ(CurrentDeclaration(), m_Declaration);
    // The pass names stage 0 and so switches off stage 1; the coordinate settings of stage 2 are
    // neither reset nor disabled.
    EXPECT_EQ(StageState(2, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(StageState(2, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)D3DTTFF_COUNT2);
    // No pixel-shader entry either: the pixel shader is switched to none.
    EXPECT_EQ(m_Recorder->Count("SetPixelShader"), 1u);
    EXPECT_EQ(CurrentPixelShader(), nullptr);
}

// The pass keeps the shared variables and not their values, so a caller can change a variable
// between two Apply calls without rebuilding the pass.
TEST_F(EffectPassTest, EachApplyReadsTheVariablesAnew)
{
    EffectVariablePtr factor = Variable("TextureFactor");
    factor->SetDWORD(0x11223344);
    EffectVariablePtr view = Variable("View");
    view->SetMatrix(Filled(1));
    EffectPass pass;
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, factor);
    pass.AddTransform(D3DTS_VIEW, view);

    pass.Apply();
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x11223344u);
    // Only the variable changes here; the pass is not touched before the second Apply.
    factor->SetDWORD(0x55667788);
    const D3DMATRIX second = Filled(50);
    view->SetMatrix(second);
    pass.Apply();
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x55667788u);
    D3DMATRIX deviceView;
    m_Device->GetTransform(D3DTS_VIEW, &deviceView);
    EXPECT_EQ(std::memcmp(&deviceView, &second, sizeof second), 0);
}

TEST_F(EffectPassTest, NeverSetVariablesApplyZeroAndTheIdentity)
{
    // Starts from a value other than 0, as do the transforms below from a matrix other than the
    // identity, so the defaults have to be written to pass.
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 77);
    const D3DMATRIX before = Filled(3);
    m_Manager->SetTransform(D3DTS_WORLD, &before);
    m_Manager->SetTransform(D3DTS_VIEW, &before);
    EffectPass pass;
    // The 5 is ignored in favour of the variable, and a variable never set reads as 0, so the
    // device ends with 0 and neither 5 nor 77.
    pass.AddRenderState(D3DRS_ALPHAREF, 5, Variable("Unset"));
    pass.AddTransform(D3DTS_WORLD, Variable("AlsoUnset"));
    pass.AddTransform(D3DTS_VIEW); // a local transform variable
    pass.Apply();

    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 0u);
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW})
    {
        D3DMATRIX m;
        m_Device->GetTransform(t, &m);
        // A byte comparison, so even a negative zero in the matrix would count as a difference.
        EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0) << t;
    }
}

// PushStates and PopStates cover the render, texture stage and sampler states. Textures, shaders,
// the declaration and constants set by a pass stay on the device after the pop, so later drawing
// has to set its own.
TEST_F(EffectPassTest, PopRestoresCachedStatesButNotTexturesShadersOrConstants)
{
    m_Manager->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    m_Manager->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // The two values set above are what the pop has to bring back, so they must be in place before
    // the push.
    m_Manager->PushStates();

    EffectVariablePtr texture = Variable("Map");
    texture->SetTexture(m_Texture);
    EffectVariable tint("", "");
    tint.SetVector(4, 3, 2, 1);
    EffectPass pass;
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0x01020304);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    pass.AddSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    pass.AddTexture(0, texture);
    pass.AddPixelShader(m_PixelShader, 0);
    pass.AddPixelShaderConstant(1, SCT_Float4, tint);
    pass.AddVertexShader(m_VertexShader, m_Declaration, 0);
    pass.Apply();
    // The switch-off of stage 1 is part of Apply here as well, since stage 0 is the highest one
    // named.
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);

    m_Manager->PopStates();
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    // This test does not set the operation itself before the push: D3DTOP_MODULATE is the Direct3D
    // default for stage 0.
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);
    DWORD filter = 0;
    m_Device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, (DWORD)D3DTEXF_POINT);

    EXPECT_EQ(CurrentTexture(0), m_Texture);
    EXPECT_EQ(CurrentPixelShader(), m_PixelShader);
    EXPECT_EQ(CurrentVertexShader(), m_VertexShader);
    EXPECT_EQ(CurrentDeclaration(), m_Declaration);
    EXPECT_EQ(PixelConstants(1, 1), (std::vector<float>{4, 3, 2, 1}));
}

// --- building ------------------------------------------------------------------------

TEST_F(EffectPassTest, ShaderEntriesHoldOneReferenceEachThroughCopyClearAndDestruction)
{
    // Baselines are taken first because the absolute counts depend on who else holds the objects;
    // only the differences are checked.
    const ULONG ps = RefCount(m_PixelShader);
    const ULONG ps2 = RefCount(m_PixelShader2);
    const ULONG vs = RefCount(m_VertexShader);
    const ULONG decl = RefCount(m_Declaration);
    {
        EffectPass pass;
        pass.AddPixelShader(m_PixelShader, 0);
        pass.AddVertexShader(m_VertexShader, m_Declaration, 0);
        // Each entry takes its own reference, so the caller may release its pointer once the entry
        // has been added.
        EXPECT_EQ(RefCount(m_PixelShader), ps + 1);
        EXPECT_EQ(RefCount(m_VertexShader), vs + 1);
        EXPECT_EQ(RefCount(m_Declaration), decl + 1);
        {
            // The copy holds references of its own, which raises the counts to two above the
            // baseline and lets either pass be destroyed first.
            EffectPass copy(pass);
            EXPECT_EQ(RefCount(m_PixelShader), ps + 2);
            EXPECT_EQ(RefCount(m_VertexShader), vs + 2);
            EXPECT_EQ(RefCount(m_Declaration), decl + 2);

            // Assignment releases what the target held and references the source's.
            EffectPass other;
            other.AddPixelShader(m_PixelShader2, 0);
            EXPECT_EQ(RefCount(m_PixelShader2), ps2 + 1);
            // The target gives up m_PixelShader2, which returns to its baseline, and takes a third
            // reference on m_PixelShader beside those of pass and copy.
            other = pass;
            EXPECT_EQ(RefCount(m_PixelShader2), ps2);
            EXPECT_EQ(RefCount(m_PixelShader), ps + 3);
            // Self-assignment must leave the entries and their counts as they were; releasing the
            // target's entries before copying would lose them.
            other = other;
            EXPECT_EQ(RefCount(m_PixelShader), ps + 3);
        }
        // Both copy and other have gone out of scope here, so only the reference of pass remains.
        EXPECT_EQ(RefCount(m_PixelShader), ps + 1);
        EXPECT_EQ(RefCount(m_Declaration), decl + 1);

        pass.Clear();
        EXPECT_EQ(RefCount(m_PixelShader), ps);
        EXPECT_EQ(RefCount(m_VertexShader), vs);
        EXPECT_EQ(RefCount(m_Declaration), decl);
        EXPECT_TRUE(pass.GetPixelShaders().empty());
        EXPECT_TRUE(pass.GetVertexShaders().empty());
        // Shows that a pass can be filled again after Clear, and gives the destructor a reference
        // to drop, which the last check then confirms.
        pass.AddPixelShader(m_PixelShader, 0);
    }
    EXPECT_EQ(RefCount(m_PixelShader), ps);
}

// Names are matched with case: "tangent" is not "Tangent". A name that is not recognised counts as
// Position, so {"Normal", "Colour"} gives Normal and Position, while an empty list gives no bits
// at all.
TEST(EffectPassBuildTest, VertexComponentsFromNames)
{
    struct Case
    {
        std::vector<std::string> names;
        uint32_t bits;
        // Only the exact name "Tangent" asks for tangents; Binormal alone does not.
        bool tangents;
    };
    const Case cases[] = {
        {{"Tangent"}, EffectPass::VC_Tangent, true},
        {{"tangent"}, EffectPass::VC_Position, false},
        {{"Position", "Normal", "TexCoord", "Binormal"},
         EffectPass::VC_Position | EffectPass::VC_Normal | EffectPass::VC_TexCoord | EffectPass::VC_Binormal,
         false},
        {{"Normal", "Colour"}, EffectPass::VC_Normal | EffectPass::VC_Position, false},
        {{}, 0, false},
    };
    for (const Case& c : cases)
    {
        EffectPass pass;
        pass.SetVertexComponents(c.names);
        EXPECT_EQ(pass.GetVertexComponents(), c.bits) << c.names.size();
        EXPECT_EQ(pass.NeedsTangents(), c.tangents) << c.names.size();
        // Clear has to reset the component bits as well as the entries, or a pass filled again
        // would keep the old vertex layout.
        pass.Clear();
        EXPECT_EQ(pass.GetVertexComponents(), 0u);
    }
}

TEST(EffectPassBuildTest, EntriesWithoutVariableGetLocalOnes)
{
    EffectVariable source("Colour", "Fx");
    source.SetVector(1, 2, 3, 4);
    EffectPass pass;
    pass.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    pass.AddSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pass.AddRenderState(D3DRS_ALPHAREF, 40);
    pass.AddTexture(3);
    pass.AddTransform(D3DTS_WORLD);
    pass.AddPixelShaderConstant(0, SCT_Float4, source);
    pass.AddVertexShaderConstant(8, SCT_Float4, source);
    // Changed after both constants were added, to show that they hold copies: the check below
    // still finds 2 and not 9.
    source.SetVector(9, 9, 9, 9);

    struct Expect
    {
        const EffectVariablePtr& variable;
        const char* name;
        TVariableKind kind;
    };
    const Expect expects[] = {
        {pass.GetTextureStageStates()[0].variable, "LocalTextureStageState", TVDWORD},
        {pass.GetSamplerStates()[0].variable, "LocalSamplerState", TVDWORD},
        {pass.GetRenderStates()[0].variable, "LocalRenderState", TVDWORD},
        {pass.GetTextures()[0].variable, "LocalTexture", TVTexture},
        {pass.GetTransforms()[0].variable, "LocalTransformationVariable", TVUndefined},
        {pass.GetPixelShaderConstants()[0].variable, "LocalPixelShaderConstant", TVVector},
        {pass.GetVertexShaderConstants()[0].variable, "LocalVertexShaderConstant", TVVector},
    };
    for (const Expect& e : expects)
    {
        // ASSERT stops the test here, as the lines below would go through a null pointer.
        ASSERT_TRUE(e.variable) << e.name;
        EXPECT_EQ(e.variable->GetName(), e.name);
        EXPECT_EQ(e.variable->GetEffectName(), "") << e.name;
        EXPECT_EQ(e.variable->GetKind(), e.kind) << e.name;
    }
    EXPECT_EQ(pass.GetTextureStageStates()[0].variable->GetValue(), (DWORD)D3DTOP_ADD);
    EXPECT_EQ(pass.GetSamplerStates()[0].variable->GetValue(), (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(pass.GetRenderStates()[0].variable->GetValue(), 40u);
    EXPECT_EQ(pass.GetTextures()[0].variable->GetTexture(), nullptr);
    // The constant holds a copy taken when it was added.
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].variable->GetVector()[1], 2.0f);
    // The overload that takes a value leaves the element count at 0; only the one given a shared
    // variable takes a count.
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].elementCount, 0u);
    // Both constants came from the same source but have separate variables, so changing one later
    // does not affect the other.
    EXPECT_NE(pass.GetPixelShaderConstants()[0].variable, pass.GetVertexShaderConstants()[0].variable);

    // A given variable is shared, and the value argument is then unused.
    EffectVariablePtr alpha = Variable("AlphaRef");
    pass.AddRenderState(D3DRS_ALPHAREF, 99, alpha);
    EXPECT_EQ(pass.GetRenderStates()[1].variable, alpha);
    // The kind is still undefined, which shows that the 99 was not written into the caller's
    // variable.
    EXPECT_EQ(alpha->GetKind(), TVUndefined);
}

// Rebinding goes by name: an entry whose variable has the name of a table entry holding a variable
// gets that variable, and other entries keep their own. It covers states, textures, transforms,
// constants and shader selectors alike.
TEST(EffectPassBuildTest, BindVariablesRepointsNamesTheTableHolds)
{
    Technique::VariableTable table;
    table["Factor"].variable = Variable("Factor");
    table["Selector"].variable = Variable("Selector");
    table["World"].variable = Variable("World");
    table["Bones"].variable = Variable("Bones");
    table["Empty"]; // an entry without a variable

    EffectVariablePtr factor = Variable("Factor");
    EffectVariablePtr kept = Variable("NotInTable");
    EffectVariablePtr selector = Variable("Selector");
    EffectVariablePtr empty = Variable("Empty");
    EffectPass pass;
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, factor);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, 0, kept);
    // Another object with the same name as factor. After binding, both entries share the one
    // variable of the table.
    pass.AddSamplerState(0, D3DSAMP_MINFILTER, 0, Variable("Factor"));
    pass.AddTexture(0, empty);
    pass.AddTransform(D3DTS_WORLD, Variable("World"));
    // Null shaders are accepted here, which lets the selectors be tested without a device.
    pass.AddPixelShader(nullptr, 1, selector);
    pass.AddPixelShader(nullptr, 0);
    pass.AddVertexShader(nullptr, nullptr, 1, Variable("Selector"));
    pass.AddPixelShaderConstant(0, SCT_Float4, 1, Variable("Factor"));
    pass.AddVertexShaderConstant(0, SCT_MatrixArray, 4, Variable("Bones"));
    pass.AddRenderState(D3DRS_ALPHAREF, 7); // local: its name is in no table

    pass.BindVariables(table);
    EXPECT_EQ(pass.GetRenderStates()[0].variable, table["Factor"].variable);
    // No table entry has this name, so the entry keeps its variable and does not become null.
    EXPECT_EQ(pass.GetTextureStageStates()[0].variable, kept);
    EXPECT_EQ(pass.GetSamplerStates()[0].variable, table["Factor"].variable);
    // The table has the name "Empty" but no variable under it, so the old pointer stays in place.
    EXPECT_EQ(pass.GetTextures()[0].variable, empty);
    EXPECT_EQ(pass.GetTransforms()[0].variable, table["World"].variable);
    EXPECT_EQ(pass.GetPixelShaders()[0].selector, table["Selector"].variable);
    // An entry added without a selector must stay without one, since that is what makes it match
    // unconditionally.
    EXPECT_FALSE(pass.GetPixelShaders()[1].selector);
    EXPECT_EQ(pass.GetVertexShaders()[0].selector, table["Selector"].variable);
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].variable, table["Factor"].variable);
    EXPECT_EQ(pass.GetVertexShaderConstants()[0].variable, table["Bones"].variable);
    EXPECT_EQ(pass.GetRenderStates()[1].variable->GetName(), "LocalRenderState");
    EXPECT_EQ(pass.GetRenderStates()[1].variable->GetValue(), 7u);

    // The bound pass reads the table's values from now on; the old ones no more.
    factor->SetDWORD(1);
    table["Factor"].variable->SetDWORD(2);
    // The old variable now holds 1 and the table's holds 2; reading 2 shows that the pointer was
    // replaced and the value not just copied.
    EXPECT_EQ(pass.GetRenderStates()[0].variable->GetValue(), 2u);
}
