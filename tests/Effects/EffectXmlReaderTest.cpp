// The effect-document reader over small fixture documents: what a document
// becomes (effect name, condition, techniques, passes and their entries, the
// variables they share) and which messages it leaves, including the documents
// it must survive without failing.
#include "Engine/Effects/EffectXmlReader.h"
#include "Engine/Graphics/DeviceManager.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The condition entries are kept for the effect library alone; the tests read
// them (with their types) through this.
class InspectedEffect : public Effect
{
public:
    // Gives "name|type" for the entries in the order they are held; an entry read without a type
    // ends in the bar, as in "Diffuse|".
    std::vector<std::string> Condition() const
    {
        std::vector<std::string> out;
        for (const TConditionTexture& c : m_Condition)
            out.push_back(c.name + "|" + c.type);
        return out;
    }
};

struct Loaded
{
    bool result;
    std::vector<std::string> messages;
};

// Uses a new reader per call, so the messages come from this load alone, and copies them out
// before that reader ends. The effect belongs to the caller and can be inspected afterwards, or be
// an InspectedEffect.
Loaded Load(const std::string& text, Effect& effect)
{
    EffectXmlReader reader;
    const bool result = reader.LoadFromMemory(text.data(), static_cast<unsigned>(text.size()), &effect);
    return {result, reader.GetMessages()};
}

// A document of one technique "T" with one pass holding `passBody`.
std::string OnePass(const std::string& passBody)
{
    // The body goes in as it is, so a case may hold stages, transforms, shaders or broken
    // attributes; the effect is named Fx and its technique holds this one pass.
    return "<Effect><Name>Fx</Name><Technique><Name>T</Name><Pass>" + passBody + "</Pass></Technique></Effect>";
}

// How an entry reads its value: "@Name" for the technique's own variable of
// that name, "stale Name" for a variable of that name that is not the
// technique's (a binding lost in a copy), else the literal value.
std::string Source(const Technique& technique, const EffectVariablePtr& variable)
{
    if (!variable)
        return "none";
    // Finds the name first and then compares pointers, because a name alone would not show whether
    // the pass and the technique share one variable. A variable whose name is not in the table is
    // taken as a literal and printed as its DWORD: 12 gives "12", and a float gives the number of
    // its bit pattern.
    const Technique::VariableTable& table = technique.GetVariables();
    auto found = table.find(variable->GetName());
    if (found != table.end())
        return (found->second.variable == variable ? "@" : "stale ") + variable->GetName();
    return std::to_string(variable->GetValue());
}

// The expected lists and Entries build their text through this helper and the ones after it, so
// both sides agree in format. The stage comes before the state: an entry of stage 0 starts with
// "TSS 0 ".
std::string Tss(DWORD stage, DWORD state, const std::string& source)
{
    return "TSS " + std::to_string(stage) + " " + std::to_string(state) + " " + source;
}
std::string Samp(DWORD stage, DWORD state, const std::string& source)
{
    return "SAMP " + std::to_string(stage) + " " + std::to_string(state) + " " + source;
}
std::string Rs(DWORD state, const std::string& source)
{
    return "RS " + std::to_string(state) + " " + source;
}
std::string Tex(DWORD stage, const std::string& source)
{
    return "TEX " + std::to_string(stage) + " " + source;
}
std::string Xf(DWORD transform, const std::string& source)
{
    return "XF " + std::to_string(transform) + " " + source;
}
// Writes a literal the way Source prints it, so it fits as the source argument of the helpers
// above.
std::string Value(DWORD value)
{
    return std::to_string(value);
}

// Every state, texture and transform entry of a pass, kind by kind in file order.
std::vector<std::string> Entries(Technique& technique, unsigned passIndex)
{
    // Groups by kind: stage states, sampler states, render states, textures, transforms. An
    // expected list must follow that order even where the document mixes them, so a texture named
    // first in a stage still comes after the render states.
    const EffectPass& pass = technique.GetPass(passIndex);
    std::vector<std::string> out;
    for (const EffectPass::TStageStateEntry& e : pass.GetTextureStageStates())
        out.push_back(Tss(e.stage, e.state, Source(technique, e.variable)));
    for (const EffectPass::TStageStateEntry& e : pass.GetSamplerStates())
        out.push_back(Samp(e.stage, e.state, Source(technique, e.variable)));
    for (const EffectPass::TRenderStateEntry& e : pass.GetRenderStates())
        out.push_back(Rs(e.state, Source(technique, e.variable)));
    for (const EffectPass::TTextureEntry& e : pass.GetTextures())
        out.push_back(Tex(e.stage, Source(technique, e.variable)));
    for (const EffectPass::TTransformEntry& e : pass.GetTransforms())
        out.push_back(Xf(e.transform, Source(technique, e.variable)));
    return out;
}

std::vector<std::string> VariableNames(const Technique& technique)
{
    std::vector<std::string> names;
    for (const auto& entry : technique.GetVariables())
        names.push_back(entry.first);
    // Sorted so that the comparison does not depend on the table's own order; an expected list has
    // to be sorted too.
    std::sort(names.begin(), names.end());
    return names;
}

// Copies the bytes to read a float's bit pattern without a pointer cast, which the aliasing rules
// would forbid. Render states hold floats this way, so DepthBias -0.0001 is expected as
// Value(Bits(-0.0001f)).
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The names as the reader lists them in a message after a failed lookup, in alphabetical order.
// The comparison is exact, so a name added to the reader's table must be added here at the same
// place.
const char* const kOperations =
    "ADD, ADDSIGNED, ADDSIGNED2X, ADDSMOOTH, BLENDCURRENTALPHA, BLENDDIFFUSEALPHA, BLENDFACTORALPHA, "
    "BLENDTEXTUREALPHA, BLENDTEXTUREALPHAPM, BUMPENVMAP, BUMPENVMAPLUMINANCE, DISABLE, DOTPRODUCT3, LERP, "
    "MODULATE, MODULATE2X, MODULATE4X, MODULATEALPHAADDCOLOR, MODULATECOLORADDALPHA, MODULATEINVALPHAADDCOLOR, "
    "MODULATEINVCOLORADDALPHA, MULTIPLYADD, PREMODULATE, SELECTARG1, SELECTARG2, SUBTRACT";
const char* const kSamplerStates = "ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, MAXMIPLEVEL, "
                                   "MINFILTER, MIPFILTER, MIPMAPLODBIAS";
// World is not in this list, which is why a Transform with that state is refused below.
const char* const kTransforms =
    "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW";

std::vector<std::string> TechniqueNames(Effect& effect)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < effect.GetTechniqueCount(); ++i)
        names.push_back(effect.GetTechnique(i).GetName());
    return names;
}

// A device that has no memory left for pixel shaders.
class NoPixelShaderDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    // Answers like a device out of memory: a null shader and a failing result. The rest of the
    // device behaves as RecordingDevice does, so the pixel shader is the one creation changed
    // here.
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD*, IDirect3DPixelShader9** shader) override
    {
        *shader = nullptr;
        return E_OUTOFMEMORY;
    }
};

// Shaders are created on the device manager's device; each test puts the
// shared device back.
class EffectXmlReaderOnDevice : public DeviceTest
{
protected:
    // Runs even when an ASSERT has left the test early; the refusing device lives on the test's
    // stack, so the manager must not go on pointing at it.
    void TearDown() override { CDeviceManager::Instance()->SetDevice(m_Device); }
};
} // namespace

// --- a whole effect --------------------------------------------------------------

// Shaped like the shipped diffuse effect: a declaration, comments, a schema
// location and a description around one technique of one stage.
TEST(EffectXmlReader, DiffuseEffectGivesExactlyItsTechnique)
{
    // Raw text, so the parser gets the line breaks and indentation as in a file. The schema
    // attributes, the comment and the Description are expected to pass without a message.
    const std::string document = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- One diffuse texture modulated with the vertex colour. -->
<Effect xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="Effect.xsd">
  <Name>Diffuse</Name>
  <Description>Diffuse map only.</Description>
  <Condition>
    <Texture>Diffuse</Texture>
  </Condition>
  <Technique>
    <Name>Simple</Name>
    <Pass>
      <Stage>
        <TextureStageState State="ColorOp" Value="Modulate"/>
        <TextureStageState State="ColorArg1" Value="Texture"/>
        <TextureStageState State="ColorArg2" Value="Diffuse"/>
        <TextureStageState State="AlphaOp" Value="SelectArg1"/>
        <TextureStageState State="AlphaArg1" Value="Texture"/>
        <TextureStageState State="AlphaArg2" Value="Diffuse"/>
        <Texture Value="Variable:Diffuse"/>
        <TextureStageState State="TexCoordIndex" Value="Variable:DiffuseTexCoordIndex"/>
        <TextureStageState State="TextureTransformFlags" Value="Variable:DiffuseTransformFlags"/>
        <SamplerState State="AddressU" Value="Variable:DiffuseAddressU"/>
        <SamplerState State="AddressV" Value="Variable:DiffuseAddressV"/>
      </Stage>
      <Transform State="Texture0" Value="Variable:DiffuseTransformMatrix"/>
      <RenderState State="TextureFactor" Value="Variable:TextureFactor"/>
    </Pass>
  </Technique>
</Effect>
)";
    InspectedEffect effect;
    const Loaded loaded = Load(document, effect);

    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(std::vector<std::string>(), loaded.messages);
    EXPECT_EQ("Diffuse", effect.GetName());
    EXPECT_EQ(std::vector<std::string>({"Diffuse|"}), effect.Condition());
    ASSERT_EQ(1u, effect.GetTechniqueCount());
    Technique& technique = effect.GetTechnique(0);
    EXPECT_EQ("Simple", technique.GetName());
    EXPECT_EQ("Diffuse", technique.GetEffectName());
    ASSERT_EQ(1u, technique.GetPassCount());
    // The prefix decides between two readings of one word: Value="Diffuse" gives the constant
    // D3DTA_DIFFUSE, Value="Variable:Diffuse" a binding to the variable of that name.
    EXPECT_EQ(std::vector<std::string>({
                  Tss(0, D3DTSS_COLOROP, Value(D3DTOP_MODULATE)),
                  Tss(0, D3DTSS_COLORARG1, Value(D3DTA_TEXTURE)),
                  Tss(0, D3DTSS_COLORARG2, Value(D3DTA_DIFFUSE)),
                  Tss(0, D3DTSS_ALPHAOP, Value(D3DTOP_SELECTARG1)),
                  Tss(0, D3DTSS_ALPHAARG1, Value(D3DTA_TEXTURE)),
                  Tss(0, D3DTSS_ALPHAARG2, Value(D3DTA_DIFFUSE)),
                  Tss(0, D3DTSS_TEXCOORDINDEX, "@DiffuseTexCoordIndex"),
                  Tss(0, D3DTSS_TEXTURETRANSFORMFLAGS, "@DiffuseTransformFlags"),
                  Samp(0, D3DSAMP_ADDRESSU, "@DiffuseAddressU"),
                  Samp(0, D3DSAMP_ADDRESSV, "@DiffuseAddressV"),
                  Rs(D3DRS_TEXTUREFACTOR, "@TextureFactor"),
                  Tex(0, "@Diffuse"),
                  Xf(D3DTS_TEXTURE0, "@DiffuseTransformMatrix"),
              }),
              Entries(technique, 0));
    const std::vector<std::string> bound = {"Diffuse",
                                            "DiffuseAddressU",
                                            "DiffuseAddressV",
                                            "DiffuseTexCoordIndex",
                                            "DiffuseTransformFlags",
                                            "DiffuseTransformMatrix",
                                            "TextureFactor"};
    EXPECT_EQ(bound, VariableNames(technique));
    for (const std::string& name : bound)
    {
        EXPECT_TRUE(technique.IsVariableUsedInPass(0, name)) << name;
        // The variables carry the effect's name too, which EffectVariable puts in its error text;
        // at throws if the name is missing from the table.
        EXPECT_EQ("Diffuse", technique.GetVariables().at(name).variable->GetEffectName()) << name;
    }
}

// --- entries and messages of one pass ------------------------------------------------

TEST(EffectXmlReader, PassEntriesAndMessagesOfSmallFixtures)
{
    struct Case
    {
        const char* what;
        const char* passBody;
        std::vector<std::string> entries;
        std::vector<std::string> messages;
    };
    const std::string ops = kOperations;
    // A faulty element costs its own entry and leaves a message, while its neighbours are read on.
    // Names and values are compared whole and without regard to case, so " Modulate" with a
    // leading blank is refused, but numbers are parsed up to the first character that does not
    // fit: " 12" and "12abc" both give 12. Attribute names must match in case: state instead of
    // State counts as missing. Stage numbers come from Stage elements alone, so in the fixture
    // with Stages the first Stage is 0 and the second is 1.
    const Case cases[] = {
        {"a stage texture valued 0 only warns",
         R"(<Stage><Texture Value="0"/><TextureStageState State="ColorOp" Value="Disable"/></Stage>)",
         {Tss(0, D3DTSS_COLOROP, Value(D3DTOP_DISABLE))},
         {"Warning: Texture value is not a variable(\"0\")."}},
        {"element, state and value names in any case",
         R"(<STAGE><TEXTURESTAGESTATE State="colorop" Value="MODULATE2X"/>)"
         R"(<sAmPlErStAtE State="addressu" Value="clamp"/><texture Value="vArIaBlE:Map"/></STAGE>)"
         R"(<renderstate State="zwriteenable" Value="true"/><TRANSFORM State="view" Value="VARIABLE:View"/>)",
         {Tss(0, D3DTSS_COLOROP, Value(D3DTOP_MODULATE2X)), Samp(0, D3DSAMP_ADDRESSU, Value(D3DTADDRESS_CLAMP)),
          Rs(D3DRS_ZWRITEENABLE, Value(TRUE)), Tex(0, "@Map"), Xf(D3DTS_VIEW, "@View")},
         {}},
        {"attribute names are exact",
         R"(<Stage><TextureStageState state="ColorOp" Value="Add"/><SamplerState State="AddressU" value="Wrap"/>)"
         R"(<Texture value="Variable:Map"/></Stage><RenderState State="ZEnable" VALUE="True"/>)"
         R"(<Transform Value="Variable:View"/>)",
         {},
         {"Error: TextureStageState without State attribute.", "Error: SamplerState without Value attribute.",
          "Error: Texture without Value attribute.", "Error: RenderState without Value attribute.",
          "Error: Transform without State attribute."}},
        {"a misspelt operation lists all operations; the stage keeps its other entries",
         R"(<Stage><TextureStageState State="ColorOp" Value="Modulat2x"/>)"
         R"(<TextureStageState State="ColorArg1" Value="Diffuse"/></Stage>)",
         {Tss(0, D3DTSS_COLORARG1, Value(D3DTA_DIFFUSE))},
         {"Error: Find: Modulat2x; expected: " + ops + "."}},
        {"unknown state names list their table",
         R"(<Stage><SamplerState State="SRGBTexture" Value="TRUE"/></Stage>)"
         R"(<Transform State="World" Value="Variable:World"/>)",
         {},
         {std::string("Error: Find: SRGBTexture; expected: ") + kSamplerStates + ".",
          std::string("Error: Find World; Expected: ") + kTransforms + "\n"}},
        {"a transform takes only a variable",
         R"(<Transform State="Texture1" Value="Identity"/><Transform State="Projection" Value="Variable:Proj"/>)",
         {Xf(D3DTS_PROJECTION, "@Proj")},
         {"Transformation value must be variable\n"}},
        {"\"Variable:\" alone names the empty variable",
         R"(<RenderState State="TextureFactor" Value="Variable:"/>)",
         {Rs(D3DRS_TEXTUREFACTOR, "@")},
         {}},
        {"blanks: around names refused, before numbers read, after the prefix kept in the name",
         R"(<Stage><TextureStageState State="ColorOp" Value=" Modulate"/></Stage>)"
         R"(<RenderState State="ZWriteEnable" Value="TRUE "/><RenderState State="AlphaRef" Value=" 12"/>)"
         R"(<RenderState State="TextureFactor" Value="Variable: Factor"/>)",
         {Rs(D3DRS_ALPHAREF, "12"), Rs(D3DRS_TEXTUREFACTOR, "@ Factor")},
         {"Error: Find:  Modulate; expected: " + ops + ".", "Error: Find: TRUE ; expected: TRUE or FALSE."}},
        {"literal numbers keep their bit patterns; trailing letters are ignored",
         R"(<RenderState State="TextureFactor" Value="0xFF808080"/><RenderState State="DepthBias" Value="-0.0001"/>)"
         R"(<RenderState State="StencilRef" Value="12abc"/>)",
         {Rs(D3DRS_TEXTUREFACTOR, Value(0xFF808080u)), Rs(D3DRS_DEPTHBIAS, Value(Bits(-0.0001f))),
          Rs(D3DRS_STENCILREF, "12")},
         {}},
        {"stages are numbered by Stage elements only; unknown elements and comments are skipped",
         R"(<Name>P</Name><Stages><TextureStageState State="ColorOp" Value="Lerp"/></Stages>)"
         R"(<Stage><Description>d</Description><TextureStageState State="ColorOp" Value="Add"/></Stage>)"
         R"(<!-- between --><Stage><lua/><TextureStageState State="ColorOp" Value="Disable"/></Stage>)",
         {Tss(0, D3DTSS_COLOROP, Value(D3DTOP_ADD)), Tss(1, D3DTSS_COLOROP, Value(D3DTOP_DISABLE))},
         {}},
        {"Disabled in a stage skips the rest of that stage only",
         R"(<Stage><TextureStageState State="ColorOp" Value="Add"/><Disabled/>)"
         R"(<TextureStageState State="AlphaOp" Value="Add"/><Texture Value="0"/></Stage>)"
         R"(<Stage><TextureStageState State="ColorOp" Value="Disable"/></Stage>)",
         {Tss(0, D3DTSS_COLOROP, Value(D3DTOP_ADD)), Tss(1, D3DTSS_COLOROP, Value(D3DTOP_DISABLE))},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new effect per case, so technique 0 is the one this document made.
        Effect effect;
        const Loaded loaded = Load(OnePass(c.passBody), effect);
        // Faults inside a pass do not fail the load; the result speaks of the Effect element
        // alone.
        EXPECT_TRUE(loaded.result);
        EXPECT_EQ(c.messages, loaded.messages);
        ASSERT_EQ(1u, effect.GetTechniqueCount());
        ASSERT_EQ(1u, effect.GetTechnique(0).GetPassCount());
        EXPECT_EQ(c.entries, Entries(effect.GetTechnique(0), 0));
    }
}

// --- techniques, passes and their variables --------------------------------------------

TEST(EffectXmlReader, OneVariableIsSharedByThePassesThatNameIt)
{
    Effect effect;
    const Loaded loaded = Load(R"(<Effect><Name>Fx</Name><Technique>
        <Pass><RenderState State="TextureFactor" Value="Variable:Factor"/></Pass>
        <Pass><RenderState State="TextureFactor" Value="Variable:Factor"/>
              <Stage><Texture Value="Variable:Diffuse"/></Stage></Pass>
    </Technique></Effect>)",
                               effect);
    EXPECT_EQ(std::vector<std::string>(), loaded.messages);
    ASSERT_EQ(1u, effect.GetTechniqueCount());
    Technique& technique = effect.GetTechnique(0);
    ASSERT_EQ(2u, technique.GetPassCount());
    EXPECT_EQ(std::vector<std::string>({Rs(D3DRS_TEXTUREFACTOR, "@Factor")}), Entries(technique, 0));
    EXPECT_EQ(std::vector<std::string>({Rs(D3DRS_TEXTUREFACTOR, "@Factor"), Tex(0, "@Diffuse")}),
              Entries(technique, 1));
    // Compares the pointers: both passes hold one and the same variable, so a value set once
    // reaches both.
    EXPECT_EQ(technique.GetPass(0).GetRenderStates()[0].variable, technique.GetPass(1).GetRenderStates()[0].variable);
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Factor"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "Factor"));
    // Both passes draw on one table for the technique, but use is recorded per pass.
    EXPECT_FALSE(technique.IsVariableUsedInPass(0, "Diffuse"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "Diffuse"));
}

TEST(EffectXmlReader, DisabledDropsItsPassOrTechnique)
{
    Effect effect;
    // The place of Disabled matters for the variables. In the second pass it comes first, so the
    // entry after it is not read and Never is not declared; in the third it comes last, when
    // Dropped has already been registered. In the technique Off it drops the two passes read
    // before it as well.
    const Loaded loaded = Load(R"(<Effect><Name>Fx</Name>
      <Technique><Name>Kept</Name>
        <Pass><RenderState State="TextureFactor" Value="Variable:First"/></Pass>
        <Pass><Disabled/><RenderState State="TextureFactor" Value="Variable:Never"/></Pass>
        <Pass><RenderState State="TextureFactor" Value="Variable:Dropped"/><Disabled/></Pass>
        <Pass><RenderState State="TextureFactor" Value="Variable:Second"/></Pass>
      </Technique>
      <Technique><Name>Off</Name>
        <Pass><RenderState State="ZEnable" Value="True"/></Pass>
        <Pass><RenderState State="ZEnable" Value="False"/></Pass>
        <Disabled/>
        <Name>StillOff</Name>
      </Technique>
      <Technique><Name>Empty</Name></Technique>
    </Effect>)",
                               effect);
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(std::vector<std::string>(), loaded.messages);
    // Kept and Empty remain: a technique without passes is still a technique, while Off leaves no
    // gap in the numbering.
    ASSERT_EQ(2u, effect.GetTechniqueCount());

    Technique& kept = effect.GetTechnique(0);
    EXPECT_EQ("Kept", kept.GetName());
    ASSERT_EQ(2u, kept.GetPassCount());
    EXPECT_EQ(std::vector<std::string>({Rs(D3DRS_TEXTUREFACTOR, "@First")}), Entries(kept, 0));
    EXPECT_EQ(std::vector<std::string>({Rs(D3DRS_TEXTUREFACTOR, "@Second")}), Entries(kept, 1));
    // The next pass takes the dropped pass's index, and what the dropped pass
    // registered stays under that index.
    EXPECT_TRUE(kept.IsVariableUsedInPass(1, "Second"));
    EXPECT_TRUE(kept.IsVariableUsedInPass(1, "Dropped"));
    // IsVariableUsed asks about the whole technique, not one pass, so Never was registered under
    // no index.
    EXPECT_FALSE(kept.IsVariableUsed("Never"));

    EXPECT_EQ("Empty", effect.GetTechnique(1).GetName());
    EXPECT_EQ(0u, effect.GetTechnique(1).GetPassCount());
}

TEST(EffectXmlReader, NamesAndConditionEntries)
{
    InspectedEffect effect;
    // Four entries of the first block are expected to vanish without a message: the two without
    // text, the one whose text follows a comment, and the Map, which is not a Texture. The second
    // block, in capitals, adds to the first instead of replacing it.
    const Loaded loaded = Load(R"(<Effect>
      <Name>
         Diffuse
           Bump </Name>
      <Condition>
        <Texture>Diffuse</Texture>
        <Texture Type="Cube">Environment</Texture>
        <Texture/>
        <Texture Type="Cube"></Texture>
        <Texture><!-- no text first -->Bump</Texture>
        <Map>Light</Map>
      </Condition>
      <CONDITION><texture Type="">Light</texture></CONDITION>
      <Technique><Name><!-- comment first -->Hidden</Name></Technique>
      <Technique><Name>First</Name><Name>Second</Name></Technique>
    </Effect>)",
                               effect);
    EXPECT_EQ(std::vector<std::string>(), loaded.messages);
    // Line breaks and runs of blanks inside the name become one space, and blanks at either end
    // are dropped.
    EXPECT_EQ("Diffuse Bump", effect.GetName());
    // An empty Type reads the same as none, so Light ends in the bare bar just as Diffuse does.
    EXPECT_EQ(std::vector<std::string>({"Diffuse|", "Environment|Cube", "Light|"}), effect.Condition());
    ASSERT_EQ(2u, effect.GetTechniqueCount());
    // The text has to be the first child of Name; the comment before Hidden leaves the technique
    // unnamed, but it is still added.
    EXPECT_EQ("", effect.GetTechnique(0).GetName());
    EXPECT_EQ("Second", effect.GetTechnique(1).GetName());
    EXPECT_EQ("Diffuse Bump", effect.GetTechnique(1).GetEffectName());
}

// --- shader blocks as the pass reader hands them on -------------------------------------------

// Every pass starts its shader constants, their registers and its samplers
// afresh: the prologues after the load show the last pass's alone.
TEST(EffectXmlReader, EachPassStartsItsShaderDeclarationsAfresh)
{
    Effect effect;
    EffectXmlReader reader;
    // The second pass is built so that leftovers would show. The first pass takes vertex and pixel
    // registers from c0 on and declares samplers A and B; if any of that survived, F and E would
    // not start at c0, or A or B would appear in the prologue.
    const std::string document = R"(<Effect><Name>Fx</Name><Technique>
      <Pass>
        <Stage><Texture Value="Variable:A"/></Stage><Stage><Texture Value="Variable:B"/></Stage>
        <VertexShaderConstant Type="Matrix" Value="Variable:M"/>
        <PixelShaderConstant Type="Float4" Value="Variable:C"/>
      </Pass>
      <Pass>
        <Stage/><Stage><Texture Value="Variable:D"/></Stage>
        <vertexshaderconstant Type="Float4" Value="Variable:F"/>
        <PIXELSHADERCONSTANT Type="Float4" Value="Variable:E"/>
      </Pass>
    </Technique></Effect>)";
    ASSERT_TRUE(reader.LoadFromMemory(document.data(), static_cast<unsigned>(document.size()), &effect));
    EXPECT_EQ(std::vector<std::string>(), reader.GetMessages());
    // D stands in the second Stage, so its register is s1 although the first Stage declares
    // nothing; sampler registers follow the stage number, while constants are numbered in their
    // own order from c0.
    EXPECT_EQ("sampler D : register(s1);\n\nfloat4 E : register(c0);\n\ncode", reader.MakePixelShaderPrologue("code"));
    EXPECT_EQ("float4 F : register(c0);\ncode", reader.MakeVertexShaderPrologue("code"));

    ASSERT_EQ(1u, effect.GetTechniqueCount());
    Technique& technique = effect.GetTechnique(0);
    ASSERT_EQ(2u, technique.GetPassCount());
    ASSERT_EQ(1u, technique.GetPass(1).GetVertexShaderConstants().size());
    // The entry in the pass must name the same register as the prologue (c0), or the value would
    // be set where the shader does not read it.
    EXPECT_EQ(0u, technique.GetPass(1).GetVertexShaderConstants()[0].firstRegister);
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "F"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "E"));
}

// A shader the device refuses drops its whole technique, the passes read
// before it included; the techniques around it are read as usual.
TEST_F(EffectXmlReaderOnDevice, AShaderTheDeviceRefusesDropsItsWholeTechniqueOnly)
{
    // The middle technique has a good pass before the shader and a faulty state after it. Which of
    // the two messages appears tells how far the reader got: with the shader made, the third pass
    // is reached and Nonsense is reported; with the shader refused, reading of Shaded ends there
    // and that message is missing.
    const std::string document = R"(<Effect><Name>Fx</Name>
      <Technique><Name>Before</Name><Pass><RenderState State="ZEnable" Value="True"/></Pass></Technique>
      <Technique><Name>Shaded</Name>
        <Pass><RenderState State="TextureFactor" Value="Variable:Factor"/></Pass>
        <Pass><PixelShader><Code><![CDATA[ps.1.1
mov r0, v0
]]></Code></PixelShader></Pass>
        <Pass><RenderState State="ZEnable" Value="Nonsense"/></Pass>
      </Technique>
      <Technique><Name>After</Name><Pass><RenderState State="ZEnable" Value="False"/></Pass></Technique>
    </Effect>)";

    // Wraps the real device and is declared outside the loop, so it outlives the loads that use
    // it.
    NoPixelShaderDevice refusing(m_Device);
    struct Case
    {
        const char* what;
        IDirect3DDevice9* device;
        std::vector<std::string> techniques;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"the device makes the shader",
         m_Device,
         {"Before", "Shaded", "After"},
         {"Error: Find: Nonsense; expected: FALSE, TRUE, USEW."}},
        {"the device refuses it",
         &refusing,
         {"Before", "After"},
         {"Effect Fx: Failed to create pixel shader: E_OUTOFMEMORY\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set before the load, since the shaders are created while the document is read.
        CDeviceManager::Instance()->SetDevice(c.device);
        Effect effect;
        const Loaded loaded = Load(document, effect);
        EXPECT_TRUE(loaded.result);
        EXPECT_EQ(c.messages, loaded.messages);
        EXPECT_EQ(c.techniques, TechniqueNames(effect));
        const unsigned after = effect.GetTechniqueCount() - 1;
        // The variable of the technique before it must not leak into this one, whether Shaded was
        // kept or dropped.
        EXPECT_FALSE(effect.GetTechnique(after).IsVariableUsed("Factor"));
    }
    Effect effect;
    // The loop ended with the refusing device in place, so the real one has to be set again for
    // this load.
    CDeviceManager::Instance()->SetDevice(m_Device);
    Load(document, effect);
    ASSERT_EQ(3u, effect.GetTechniqueCount());
    // The pass with the faulty ZEnable value counts too: a bad state costs the entry, not the
    // pass.
    ASSERT_EQ(3u, effect.GetTechnique(1).GetPassCount());
    EXPECT_EQ(1u, effect.GetTechnique(1).GetPass(1).GetPixelShaders().size());
}

// --- whole documents: the result and what survives ---------------------------------------

TEST(EffectXmlReader, TwoEffectElementsFillOneEffect)
{
    Effect effect;
    // Two roots in one text, the second in small letters. Both are read into the same effect: the
    // name is overwritten, the techniques add up.
    const Loaded loaded = Load("<Effect><Name>One</Name><Technique><Name>A</Name></Technique></Effect>"
                               "<effect><Name>Two</Name><Technique><Name>B</Name></Technique></effect>",
                               effect);
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ("Two", effect.GetName());
    ASSERT_EQ(2u, effect.GetTechniqueCount());
    EXPECT_EQ("A", effect.GetTechnique(0).GetName());
    EXPECT_EQ("B", effect.GetTechnique(1).GetName());
}

TEST(EffectXmlReader, ResultSaysWhetherAnEffectElementWasRead)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool result;
        const char* name;
        std::vector<std::string> techniques;
    };
    // An Effect inside Material does not count, since it is not at the top level. The broken text
    // ends in the middle of a closing tag, yet gives result true with T and U; the one whose fault
    // comes before the Effect gives nothing.
    const Case cases[] = {
        {"empty", "", false, "", {}},
        {"declaration and comment only", "<?xml version=\"1.0\"?><!-- nothing -->", false, "", {}},
        {"another root", "<Material><Effect><Name>Inner</Name></Effect></Material>", false, "", {}},
        {"windows-1251 declared, no Effect",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Name>X</Name>",
         false,
         "",
         {}},
        // The parser keeps the elements it built before the fault, the
        // unfinished technique included.
        {"broken inside the second technique",
         "<Effect><Name>Half</Name><Technique><Name>T</Name></Technique><Technique><Name>U</Name",
         true,
         "Half",
         {"T", "U"}},
        {"broken before the Effect", "<Oops <Effect><Name>Never</Name></Effect>", false, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Effect effect;
        const Loaded loaded = Load(c.text, effect);
        EXPECT_EQ(c.result, loaded.result);
        // A fault in the XML itself leaves no message, not even where the text breaks off halfway.
        EXPECT_EQ(std::vector<std::string>(), loaded.messages);
        EXPECT_EQ(c.name, effect.GetName());
        EXPECT_EQ(c.techniques, TechniqueNames(effect));
    }
}

TEST(EffectXmlReader, ReadsOnlyTheGivenBytes)
{
    const std::string first = "<Effect><Name>First</Name></Effect>";
    // Beyond follows without a gap, so reading one element too many would change the name and add
    // a technique.
    const std::string buffer = first + "<Effect><Name>Beyond</Name><Technique/></Effect>";
    Effect effect;
    EffectXmlReader reader;
    // The length is that of first, not of the buffer; the text passed has no terminator at that
    // point.
    EXPECT_TRUE(reader.LoadFromMemory(buffer.data(), static_cast<unsigned>(first.size()), &effect));
    EXPECT_EQ("First", effect.GetName());
    EXPECT_EQ(0u, effect.GetTechniqueCount());
}

TEST(EffectXmlReader, ErrorsGoToTheMessagesNeverToTheLog)
{
    LogCapture log;
    Effect effect;
    // Four faults of different kinds: an unknown state, a texture value that is not a variable, a
    // transform value that is not one either, and a missing Value.
    const Loaded loaded = Load(OnePass(R"(<Stage><TextureStageState State="ColorOpp" Value="Add"/>)"
                                       R"(<Texture Value="0"/></Stage><Transform State="View" Value="M"/>)"
                                       R"(<RenderState State="ZEnable"/>)"),
                               effect);
    EXPECT_EQ(4u, loaded.messages.size());
    EXPECT_EQ("", log.Text());
}

// A message quoting a long attribute keeps its words: the quoted text is cut
// and marked with its length, so no message comes out empty.
TEST(EffectXmlReader, MessagesAboutLongAttributesAreCutNotBlank)
{
    const std::string longText(5000, 'Q');
    // Of the 5000 characters the first 1500 are kept, followed by the mark with the full length.
    const std::string quoted = std::string(1500, 'Q') + "... (5000 characters)";
    const std::string declaration = "<VertexShader><Declaration><Stream>";
    struct Case
    {
        std::string body;
        std::string before; // the message up to the quoted text
        // Where a table of names follows, the case gives just the start of it.
        std::string after;  // its beginning after the quoted text
    };
    const Case cases[] = {
        {"<Stage><TextureStageState State=\"" + longText + "\" Value=\"Add\"/></Stage>",
         "Error: Find: ", "; expected: ALPHAARG0, "},
        {"<RenderState State=\"ZEnable\" Value=\"" + longText + "\"/>", "Error: Find: ", "; expected: "},
        {"<Stage><Texture Value=\"" + longText + "\"/></Stage>", "Warning: Texture value is not a variable(\"", "\")."},
        {"<Transform State=\"" + longText + "\" Value=\"Variable:M\"/>", "Error: Find ", "; Expected: "},
        {declaration + "<Register Type=\"Float3\" Number=\"" + longText +
             "\" Semantics=\"Position\"/></Stream></Declaration></VertexShader>",
         "Error in Declaration->Stream->Register->Number: Find ", "; Expected Integer\n"},
        {declaration + "<Register Type=\"Float3\" Number=\"0\" Semantics=\"" + longText +
             "\"/></Stream></Declaration></VertexShader>",
         "Error in Declaration->Stream->Register->Semantic: Find ", "; Expected one of: "},
        {"<VertexShaderConstant Type=\"Float4\" Value=\"" + longText + "\"/>",
         "Error in VertexShaderConstant->Value: Find ", "; Expected variable or vector\n"},
        {"<PixelShader Link=\"" + longText + "\"/>", "Can't find link to pixel shader ", "\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before);
        Effect effect;
        const Loaded loaded = Load(OnePass(c.body), effect);
        // One message per case: the long value must not set off a second one.
        ASSERT_EQ(1u, loaded.messages.size());
        const std::string& message = loaded.messages[0];
        // Cuts the message to the length of the expected text, so the rest of a name list is not
        // compared.
        EXPECT_EQ(c.before + quoted + c.after, message.substr(0, c.before.size() + quoted.size() + c.after.size()));
    }
}

// --- header blocks of meta effects and files on disk ------------------------------------------

TEST(EffectXmlReader, HeaderBlocksSetTheNameAndAddConditionEntries)
{
    InspectedEffect effect;
    // Present before the block is read, to show that ReadConditionBlock adds entries and keeps
    // those already there.
    effect.AddConditionTexture("Diffuse");
    EffectXmlReader reader;
    // The block readers clear earlier messages; without this leftover the empty list below would
    // prove nothing.
    reader.AddMessage("left from before");

    EXPECT_TRUE(reader.ReadNameBlock("<Name>\n  Bump   Specular\n</Name>", &effect));
    EXPECT_EQ("Bump Specular", effect.GetName());
    EXPECT_EQ(std::vector<std::string>(), reader.GetMessages());
    // The block's own element name is not looked at.
    EXPECT_TRUE(reader.ReadNameBlock("<Title>Other</Title>", &effect));
    EXPECT_EQ("Other", effect.GetName());

    reader.AddMessage("left from before");
    EXPECT_TRUE(reader.ReadConditionBlock(
        "<Condition><Texture>Bump</Texture><Texture Type=\"Cube\">Environment</Texture><Other>X</Other></Condition>",
        &effect));
    EXPECT_EQ(std::vector<std::string>({"Diffuse|", "Bump|", "Environment|Cube"}), effect.Condition());
    EXPECT_EQ(std::vector<std::string>(), reader.GetMessages());
}

TEST(EffectXmlReader, FilesOnDiskAreReadByTheParserItself)
{
    const std::string folder = TestPaths::Scratch("EffectXmlReaderTest");
    const std::string good = folder + "\\Good.xml";
    const std::string noEffect = folder + "\\NoEffect.xml";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(good.c_str()) << OnePass(R"(<RenderState State="ZEnable" Value="Maybe"/>)");
    std::ofstream(noEffect.c_str()) << "<Material/>";

    Effect read;
    EffectXmlReader reader;
    // Maybe is not a ZEnable value, so the load succeeds with one message.
    EXPECT_TRUE(reader.LoadFromFile(good.c_str(), &read));
    EXPECT_EQ(1u, read.GetTechniqueCount());
    EXPECT_EQ(1u, reader.GetMessages().size());

    struct Case
    {
        std::string path;
        bool result;
        unsigned techniques;
    };
    // A file without an Effect and a file that does not exist look the same to the caller: false
    // and no techniques.
    const Case cases[] = {{good, true, 1}, {noEffect, false, 0}, {folder + "\\Missing.xml", false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Effect effect;
        // Goes through the effect's own LoadFromFile, which has to agree with the reader used
        // directly above.
        EXPECT_EQ(c.result, effect.LoadFromFile(c.path.c_str()));
        EXPECT_EQ(c.techniques, effect.GetTechniqueCount());
    }
}

// --- the free helpers, where a slip would pass the documents above ---------------------------

TEST(EffectXmlReader, VariableReferencesAndIntegerAttributes)
{
    struct Reference
    {
        const char* value;
        bool isReference;
        const char* name;
    };
    // The prefix counts up to and including the colon, in any case. "Variables:X" fails at the s,
    // a leading blank fails at once, and a bare "Variable:" is a reference to the empty name. When
    // the value is no reference the name stays empty.
    const Reference references[] = {
        {"Variable:Diffuse", true, "Diffuse"},
        {"VARIABLE:x", true, "x"},
        {"Variable:", true, ""},
        {"Variable", false, ""},
        {"Variables:X", false, ""},
        {" Variable:X", false, ""},
        {nullptr, false, ""},
    };
    for (const Reference& r : references)
    {
        SCOPED_TRACE(r.value ? r.value : "(null)");
        std::string name;
        EXPECT_EQ(r.isReference, ParseVariableReference(r.value, name));
        EXPECT_EQ(r.name, name);
    }

    struct Integer
    {
        const char* value;
        int result;
    };
    // The base follows the C notation: 0x10 is 16 and 010 is 8. A text without a number, an empty
    // one and null give -1, so a caller cannot tell these from a written -1; other negative
    // numbers such as -3 pass through.
    const Integer integers[] = {{"12", 12},  {"0x10", 16}, {"010", 8},   {" -3", -3},
                                {"abc", -1}, {"", -1},     {nullptr, -1}};
    for (const Integer& i : integers)
    {
        SCOPED_TRACE(i.value ? i.value : "(null)");
        EXPECT_EQ(i.result, AttributeToInt(i.value));
    }
}
