// Meta effects: what a source with Lua blocks changes in an effect, the
// one-line header blocks read before any block runs, and the compilation
// that runs the blocks once and reads what they printed.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectLuaState.h"
#include "support/LogCapture.h"
#include "support/StackDepth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Reads the condition entries with their types.
class InspectableEffect : public Effect
{
public:
    // Refers to the effect's live list, so a later SetSource changes what an earlier result shows.
    const std::vector<TConditionTexture>& Condition() const { return m_Condition; }
};

// Wraps the output parameter so that a test can compare the names in one expression. The types are
// left out; Condition gives those.
std::vector<std::string> ConditionNames(const Effect& effect)
{
    std::vector<std::string> names;
    effect.GetConditionTextures(names);
    return names;
}

// One Lua state per test, set up as the effect library sets up its own.
class MetaEffectTest : public testing::Test
{
protected:
    MetaEffectTest()
    {
        // The Lua blocks in the test sources read their values through this table, as in
        // Variable.SpecularPow.
        m_State.SetVariableTableName("Variable");
        m_State.RegisterFunction(CEffectLuaServices::PrintToLog, "PrintToLog");
        m_State.RegisterFunction(CEffectLuaServices::Require, "require");
        // Takes the place of Lua's own print: the text goes into the produced effect source at the
        // block's position instead of to the console.
        m_State.RegisterFunction(CEffectLuaServices::Print, "print");
        // The effect gets a pointer to the state and does not own it. Compilation runs the blocks
        // through it.
        m_Effect.BindLuaState(&m_State);
        // Each test is a load of its own: failures are logged afresh.
        CEffectLuaServices::Instance()->ClearReportedFailures();
    }

    // Passes the length explicitly and returns whether the text is a meta effect, that is, whether
    // it contains a Lua block.
    bool SetSource(const std::string& text) { return m_Effect.SetSource(text.data(), text.size()); }

    // Declared before the effect, so it is constructed first and destroyed last, and the effect's
    // pointer to it stays valid for the effect's whole life.
    CEffectLuaState m_State;
    InspectableEffect m_Effect;
};

// The layout of the shipped bump effect: the effect's name on one line,
// the condition over several, technique names in further Name elements.
const char* const kBumpLayout =
    "<Effect>\r\n"
    "  <Name>BasicDiffuseBumpOmni</Name>\r\n"
    "  <Condition>\r\n"
    "    <Texture>Diffuse</Texture>\r\n"
    "    <Texture>Bump</Texture>\r\n"
    "  </Condition>\r\n"
    "  <Technique>\r\n"
    "    <Name>OmniPass</Name>\r\n"
    "    <Pass><lua>print(\"\")</lua></Pass>\r\n"
    "  </Technique>\r\n"
    "  <Technique>\r\n"
    "    <Name>Diffuse</Name>\r\n"
    "  </Technique>\r\n"
    "</Effect>\r\n";

// A technique whose name is printed by a block that reads SpecularPow and
// writes a log line each time it runs.
const char* const kGenerated =
    "<Effect><Name>Generated</Name>\n"
    "<Technique><Name><lua>PrintToLog(\"block ran\") print(\"Pow\", Variable.SpecularPow)</lua></Name>"
    "</Technique></Effect>\n";
} // namespace

// --- Detection ----------------------------------------------------------------------

TEST_F(MetaEffectTest, PlainSourceIsNoMetaEffectAndChangesNothing)
{
    // Name, condition and technique all get values that the source does not contain, so reading
    // any part of it would show.
    m_Effect.SetName("Kept");
    m_Effect.AddConditionTexture("Diffuse");
    Technique technique;
    technique.SetName("Only");
    m_Effect.AddTechnique(technique);

    // Both header blocks lie on one line and could be read, but without a Lua block the source is
    // turned down before that.
    EXPECT_FALSE(SetSource("<Effect><Name>Other</Name><Condition><Texture>Bump</Texture></Condition></Effect>"));

    EXPECT_FALSE(m_Effect.IsMeta());
    EXPECT_EQ(m_Effect.GetName(), "Kept");
    EXPECT_EQ(ConditionNames(m_Effect), std::vector<std::string>{"Diffuse"});
    EXPECT_EQ(m_Effect.GetTechniqueCount(), 1u);
}

TEST_F(MetaEffectTest, OneLineNameNamesTheEffectThoughTechniqueNamesFollowSilently)
{
    m_Effect.SetName("Old");
    // An unnamed technique from before, there to show that a new meta source discards the old
    // ones.
    m_Effect.AddTechnique(Technique());
    LogCapture log;

    EXPECT_TRUE(SetSource(kBumpLayout));

    EXPECT_TRUE(m_Effect.IsMeta());
    // SetSource reads just the header blocks. Loading and the produced text are left to the
    // compilation, so both flags are still false.
    EXPECT_FALSE(m_Effect.IsLoaded());
    EXPECT_FALSE(m_Effect.GetMetaText().IsUpToDate());
    // The layout holds three one-line Name elements. The first in the text names the effect, and
    // the technique names after it neither replace it nor cause a message about a second block.
    EXPECT_EQ(m_Effect.GetName(), "BasicDiffuseBumpOmni");
    EXPECT_EQ(m_Effect.GetTechniqueCount(), 0u) << "techniques wait for the produced text";
    EXPECT_EQ(log.Text(), "");
}

TEST_F(MetaEffectTest, ConditionOverSeveralLinesIsNotFoundAndNothingIsLogged)
{
    // A leftover entry, to tell a condition that was emptied from one that was never touched.
    m_Effect.AddConditionTexture("Light");
    LogCapture log;

    EXPECT_TRUE(SetSource(kBumpLayout));

    EXPECT_TRUE(m_Effect.Condition().empty()) << "the earlier condition is dropped as well";
    EXPECT_EQ(log.Text(), "");
}

TEST_F(MetaEffectTest, OneLineConditionGivesItsTexturesWithTheirTypes)
{
    // An empty Lua block is enough to make the source a meta effect. The condition is then read
    // without running any block.
    EXPECT_TRUE(SetSource("<lua></lua><Condition><Texture>Diffuse</Texture>"
                          "<Texture Type=\"Cube\">Environment</Texture></Condition>"));

    ASSERT_EQ(m_Effect.Condition().size(), 2u);
    EXPECT_EQ(m_Effect.Condition()[0].name, "Diffuse");
    // A texture without a Type attribute gets an empty type, not a default name.
    EXPECT_EQ(m_Effect.Condition()[0].type, "");
    EXPECT_EQ(m_Effect.Condition()[1].name, "Environment");
    EXPECT_EQ(m_Effect.Condition()[1].type, "Cube");
}

TEST_F(MetaEffectTest, SecondOneLineConditionIsReportedAndTheFirstUsed)
{
    LogCapture log;

    // The two conditions stand on separate lines and are both complete, so this is a true
    // duplicate and not one block broken in two.
    SetSource("<lua></lua>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
              "<Condition><Texture>Bump</Texture></Condition>\n");

    EXPECT_EQ(ConditionNames(m_Effect), std::vector<std::string>{"Diffuse"});
    EXPECT_EQ(log.Count("Error: second Condition block in meta effect \n"), 1u);
}

// A block is the first opening tag whose nearest closing tag lies on the
// same line; either line-break character ends the line.
TEST_F(MetaEffectTest, HeaderBlockIsTheFirstThatLiesOnOneLine)
{
    // Long enough to show that the search has no small limit on the length of a line.
    const std::string longName(50000, 'x');
    struct Case
    {
        const char* what;
        std::string text;
        std::string name;
    } cases[] = {
        {"one line", "<Name>A</Name>", "A"},
        {"the first of two", "<Name>A</Name><Name>B</Name>", "A"},
        {"line feed inside", "<Name>A\n</Name>", ""},
        {"carriage return inside", "<Name>A\r</Name>", ""},
        {"a broken block before a whole one", "<Name>A\r\n</Name>\r\n<Name>B</Name>", "B"},
        {"tag case counts", "<name>A</name>", ""},
        {"empty", "<Name></Name>", ""},
        {"a very long line", "<Name>" + longName + "</Name>", longName},
    };
    for (const Case& c : cases)
    {
        // A new effect per case, with a name that no case expects. An expected empty name
        // therefore means that the header reading cleared it. No Lua state is bound, as SetSource
        // runs no blocks.
        InspectableEffect effect;
        effect.SetName("before");
        // The prefix makes the text a meta effect and adds no line break, so the breaks in each
        // case are the ones written there.
        const std::string text = "<lua></lua>" + c.text;
        EXPECT_TRUE(effect.SetSource(text.data(), text.size())) << c.what;
        EXPECT_EQ(effect.GetName(), c.name) << c.what;
    }
}

// A block name that is expression text is matched as one, but the run up to
// the closing tag is searched, not matched: the stack a search takes does
// not grow with the line (an unknown name is reported only when found).
TEST_F(MetaEffectTest, ExpressionBlockNameOnALongLineTakesLittleStack)
{
    // At 128 KiB for 20000 characters the limit below allows about 6.5 bytes a character, far less
    // than a search that took a stack frame for each one would need.
    const std::string longText(20000, 'x');
    struct Case
    {
        const char* what;
        std::string text;
        bool found;
    } cases[] = {
        {"a block on one long line", "<Name>" + longText + "</Name>", true},
        {"a line break at the end of a long block", "<Name>" + longText + "\n</Name>", false},
        {"a long line without a closing tag", "<Name>" + longText, false},
        {"a long broken block before a whole one", "<Name>" + longText + "\r</Name><Name>A</Name>", true},
    };
    for (const Case& c : cases)
    {
        // Done before the log capture and outside the measurement, so neither includes the header
        // reading that SetSource does itself.
        SetSource("<lua></lua>" + c.text);
        LogCapture log;
        // As an expression, Na(me) matches the tag Name; taken literally it would match nothing.
        // The reader knows no block by that text, so a match ends in the unknown-name message,
        // which serves here as the sign that a block was found.
        const size_t used = StackDepth::Measure([&] { m_Effect.ReadHeaderBlock("Na(me)"); });
        EXPECT_LT(used, 128u * 1024u) << c.what;
        EXPECT_EQ(log.Count("Error: unknown block name 'Na(me)' in meta effect \n"), c.found ? 1u : 0u) << c.what;
    }
}

TEST_F(MetaEffectTest, UnknownHeaderBlockIsReportedOnlyWhenPresent)
{
    // Pass is a whole one-line block but not a kind the header reader handles, while Stage does
    // not occur at all.
    SetSource("<lua></lua><Name>Kept</Name><Pass>1</Pass>");
    LogCapture log;

    EXPECT_FALSE(m_Effect.ReadHeaderBlock("Stage"));
    EXPECT_EQ(log.Text(), "") << "no Stage block, no message";
    // Returns false just as for an absent block, so the log line is the way to tell the two apart.
    EXPECT_FALSE(m_Effect.ReadHeaderBlock("Pass"));
    EXPECT_EQ(log.Count("Error: unknown block name 'Pass' in meta effect \n"), 1u);
    EXPECT_EQ(m_Effect.GetName(), "Kept");
}

// --- Compilation ------------------------------------------------------------------------

TEST_F(MetaEffectTest, WithoutVariablesMissingValuesReadZeroAndAreReported)
{
    SetSource(kGenerated);
    LogCapture log;

    // Without a variable map the block's read of SpecularPow finds nothing, yields 0 and is
    // recorded as a newly accessed variable, which causes the report.
    MakeMetaEffectWithoutStaticVariables(&m_Effect);

    EXPECT_EQ(log.Count("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n"), 1u);
    EXPECT_TRUE(m_Effect.IsLoaded());
    EXPECT_TRUE(m_Effect.GetMetaText().IsUpToDate());
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1u);
    // print joins its arguments with no separator, so "Pow" and 0 give Pow0.
    EXPECT_EQ(m_Effect.GetTechnique(0).GetName(), "Pow0");
    EXPECT_EQ(m_Effect.GetName(), "Generated");
}

TEST_F(MetaEffectTest, VariablesGivenAreReadWithoutReport)
{
    SetSource(kGenerated);
    EffectVariableMap variables;
    variables["SpecularPow"] = std::make_shared<EffectVariable>("SpecularPow", "Generated");
    // A value other than the 0 of a missing variable, so Pow6 can come just from the map.
    variables["SpecularPow"]->SetDWORD(6);
    LogCapture log;

    MakeMetaEffectWithoutStaticVariables(&m_Effect, &variables);

    EXPECT_FALSE(log.Contains("pNewAccessedVariables"));
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1u);
    EXPECT_EQ(m_Effect.GetTechnique(0).GetName(), "Pow6");
}

TEST_F(MetaEffectTest, SecondCompilationRunsTheBlocksNoMore)
{
    SetSource(kGenerated);
    MakeMetaEffectWithoutStaticVariables(&m_Effect);
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1u);
    // The serial identifies this particular technique. One read again from the same text would
    // have the same name, so the name could not show the difference.
    const int32_t serial = m_Effect.GetTechnique(0).GetSerial();
    // Begins after the first compilation, whose messages are expected and must not count here.
    LogCapture log;

    MakeMetaEffectWithoutStaticVariables(&m_Effect);

    EXPECT_EQ(log.Text(), "") << "neither the block's log line nor the missing-variable line";
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1u);
    EXPECT_EQ(m_Effect.GetTechnique(0).GetSerial(), serial) << "the produced text is not read again";
}

TEST_F(MetaEffectTest, NewSourceIsCompiledAgain)
{
    SetSource(kGenerated);
    MakeMetaEffectWithoutStaticVariables(&m_Effect);

    SetSource("<Effect><Name>Second</Name><Technique><Name><lua>print(\"Fresh\")</lua></Name></Technique></Effect>");
    // The old techniques go at once, although the new ones do not exist until the next
    // compilation.
    EXPECT_EQ(m_Effect.GetTechniqueCount(), 0u);
    EXPECT_TRUE(m_Effect.IsLoaded()) << "a new source leaves the loaded flag to the compilation";
    // Runs the blocks in spite of the loaded flag, because the new source has made the produced
    // text out of date.
    MakeMetaEffectWithoutStaticVariables(&m_Effect);

    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1u);
    EXPECT_EQ(m_Effect.GetTechnique(0).GetName(), "Fresh");
}

TEST_F(MetaEffectTest, PlainOrMissingEffectIsLeftAlone)
{
    LogCapture log;
    // A null effect is accepted and ignored without a message.
    MakeMetaEffectWithoutStaticVariables(nullptr);
    SetSource("<Effect><Name>Plain</Name></Effect>");
    MakeMetaEffectWithoutStaticVariables(&m_Effect);

    EXPECT_FALSE(m_Effect.IsLoaded());
    EXPECT_EQ(m_Effect.GetName(), "") << "a plain source is not read here";
    EXPECT_EQ(log.Text(), "");
}

// What the parser built is still read; the load names the file and the
// parser's error once, however many materials compile the effect.
TEST_F(MetaEffectTest, BrokenProducedTextIsLoggedOnceWithTheFileAndTheParserError)
{
    m_Effect.SetFileName("BrokenMeta.xml");
    // The third line opens a technique that is not closed before the end of the effect. The good
    // technique comes earlier, so the parser has already built it when it fails.
    SetSource("<Effect><Name>Broken</Name>\n<Technique><Name><lua>print('T')</lua></Name></Technique>\n"
              "<Technique></Effect>");
    LogCapture log;
    for (int material = 0; material < 3; ++material)
    {
        // Marks the produced text as out of date, so all three rounds parse the broken text again.
        // Otherwise the later rounds would do nothing and the single log line would prove little.
        m_Effect.GetMetaText().Invalidate();
        MakeMetaEffectWithoutStaticVariables(&m_Effect);
        // At least one, since the unclosed technique may or may not be kept by the parser; the
        // check concerns the first one.
        ASSERT_GE(m_Effect.GetTechniqueCount(), 1u);
        EXPECT_EQ(m_Effect.GetTechnique(0).GetName(), "T");
    }
    const std::string line = "Error: effect file BrokenMeta.xml is not well-formed XML: ";
    // Reported failures are remembered across compilations until they are cleared, which the
    // fixture's constructor does for each test.
    EXPECT_EQ(log.Count(line), 1u) << log.Text();
    // The block prints no line break, so the line number in the produced text is the same as in
    // the source above.
    EXPECT_TRUE(log.Contains("(line 3, column ")) << log.Text();
    EXPECT_FALSE(log.Contains("Messages on load meta effect")) << log.Text();
}

TEST_F(MetaEffectTest, ReaderMessagesOnTheProducedTextAreLoggedUnderTheEffectName)
{
    // The faulty element exists just in what the block prints, so the message must come from
    // reading the produced text. Lua's single quotes let the XML attributes keep their double
    // quotes.
    SetSource("<Effect><Name>Noisy</Name><Technique><Name>T</Name><Pass>"
              "<lua>print('<RenderState State=\"NoSuchState\" Value=\"1\"/>')</lua>"
              "</Pass></Technique></Effect>");
    LogCapture log;

    MakeMetaEffectWithoutStaticVariables(&m_Effect);

    const std::string text = log.Text();
    const size_t header = text.find("Messages on load meta effect Noisy:\n");
    ASSERT_NE(header, std::string::npos) << text;
    // Searches from the header's position onward, so the reader's message has to follow the line
    // that names the effect.
    EXPECT_NE(text.find("Error: Find: NoSuchState; expected: ", header), std::string::npos) << text;
    EXPECT_TRUE(m_Effect.IsLoaded());
    EXPECT_EQ(m_Effect.GetTechniqueCount(), 1u) << "the technique stays without the unknown state";
}
