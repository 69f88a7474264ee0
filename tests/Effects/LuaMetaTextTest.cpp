// Meta texts: blocks cut out of the text, run in a fresh Lua state and joined
// with the text pieces; "print", "PrintToLog", "require" and "Variable" as
// effect Lua code sees them; the failures each one logs.
#include "Engine/Effects/EffectLuaState.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Storage/MainStorage.h"
#include "support/LogCapture.h"
#include "support/StackDepth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// What the effect library sets up once per process when it is created.
void InstallLibrarySearchOnce()
{
    // The fixture's constructor runs for each test, while the services are one instance shared by
    // the whole process. Appending again would lengthen the shared pattern list with every test,
    // so the flag lets only the first call through.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    CEffectLuaServices* services = CEffectLuaServices::Instance();
    services->SetLibraryStorage(Storage::GetMainStorage());
    // Both patterns are needed: "?.lua" turns the name Blend into Blend.lua, while "?" takes a
    // name as it stands, so that a call with Blend.lua also finds the file.
    services->AppendSearchPattern("?.lua");
    services->AppendSearchPattern("?");
}

// The name under which the main storage lists a library file, as "require"
// reports it.
std::string ListedName(const char* fileName)
{
    // The listing has to give exactly one name. With none or several, the text returned instead
    // cannot occur in a log line, so the comparison fails and its message shows which file was not
    // found once.
    std::vector<std::string> names;
    Storage::GetMainStorage()->List(fileName, &names);
    return names.size() == 1 ? names[0] : "(not listed once: " + std::string(fileName) + ")";
}

// The code goes in unchanged between the heading and a closing line feed. For the code print(1)
// the result is the heading line followed by the line print(1), so a match proves that the log
// holds the block's exact source.
std::string BlockFailure(const std::string& code)
{
    return "Error CLuaMetaText::Update in block:\n" + code + "\n";
}

// One Lua state per test, with the host functions the effect library installs.
class LuaMetaTextTest : public testing::Test
{
protected:
    LuaMetaTextTest()
    {
        InstallLibrarySearchOnce();
        // Each test is a load of its own: failures are logged afresh.
        CEffectLuaServices::Instance()->ClearReportedFailures();
        // These registrations are made once per test, yet every update that runs blocks begins
        // with a fresh Lua state. The tests that call Run twice therefore also depend on the state
        // object putting the table name and the functions back.
        m_State.SetVariableTableName("Variable");
        m_State.RegisterFunction(CEffectLuaServices::PrintToLog, "PrintToLog");
        m_State.RegisterFunction(CEffectLuaServices::Require, "require");
        m_State.RegisterFunction(CEffectLuaServices::Print, "print");
    }

    // Takes the text through the whole cycle: state, source, split, update. The same text object
    // serves all calls in a test, so tags set beforehand stay in force, and m_Missing holds only
    // what the latest update returned.
    std::string Run(const std::string& source, const EffectVariableMap& variables = EffectVariableMap())
    {
        m_Text.SetLuaState(&m_State);
        // The length is passed along with the pointer because a source may contain a zero byte, at
        // which a plain C string would end.
        m_Text.SetText(source.data(), source.size());
        m_Text.Split();
        m_Missing = m_Text.Update(variables);
        return m_Text.GetProducedText();
    }

    // Declared before m_Text, which is given its address: members are destroyed in reverse order,
    // so the state outlives the text that points to it.
    CEffectLuaState m_State;
    CLuaMetaText m_Text;
    std::set<std::string> m_Missing;
};

// One row of a table test; the name only labels failures, except where a test picks out a row by
// it. Some tests store a whole text in source, others just the code of one block, to which they
// add the tags themselves.
struct TextCase
{
    const char* name;
    std::string source;
    std::string produced;
};

// --- Cutting and joining -----------------------------------------------------------

TEST_F(LuaMetaTextTest, JoinsPiecesAndBlockOutputsInSourceOrder)
{
    // Print adds neither separators nor a line end, so print(1, 2) yields 12. A printed line feed
    // comes out as carriage return plus line feed unless a carriage return stands before it, and
    // that is remembered from one print to the next: 'a\r' then '\nb' gives a single line break.
    // Line feeds in the text outside blocks are left alone.
    const TextCase cases[] = {
        {"two blocks between text", "ab<lua>print('x')</lua>cd<lua>print(1, 2)</lua>", "abxcd12"},
        {"blocks only", "<lua>print('a')</lua><lua>print('b')</lua>", "ab"},
        {"text after the last block", "<lua>print(3)</lua>tail", "3tail"},
        {"block over several lines", "x\r\n<lua>\nlocal y = 'y'\nprint(y)\n</lua>\r\nz", "x\r\ny\r\nz"},
        {"nearest closing tag ends a block", "<lua>print('a')</lua>-</lua>", "a-</lua>"},
        {"closing tag before any opening", "a</lua>b<lua>print(1)</lua>", "a</lua>b1"},
        {"opening tag without a closing one", "a<lua>print(1)</lua>b<lua>print(2)", "a1b<lua>print(2)"},
        {"block printing nothing", "a<lua></lua>b", "ab"},
        {"text line feeds stay", "p\nq<lua>print('r')</lua>", "p\nqr"},
        {"lone line feed printed", "<lua>print('a\\nb')</lua>", "a\r\nb"},
        {"carriage return and line feed printed", "<lua>print('a\\r\\nb')</lua>", "a\r\nb"},
        {"line feeds at the start and in a row", "<lua>print('\\n\\n', 'c\\r')</lua>", "\r\n\r\nc\r"},
        {"line feed after a carriage return in an earlier print", "<lua>print('a\\r') print('\\nb')</lua>", "a\r\nb"},
    };
    for (const TextCase& c : cases)
    {
        // A capture per row, so that a line logged by one case cannot be blamed on the next.
        LogCapture log;
        EXPECT_EQ(Run(c.source), c.produced) << c.name;
        EXPECT_TRUE(m_Text.HasBlocks()) << c.name;
        EXPECT_TRUE(m_Text.IsUpToDate()) << c.name;
        EXPECT_EQ(log.Text(), "") << c.name;
    }
}

TEST_F(LuaMetaTextTest, TextWithoutBlocksComesBackUnchangedWithoutTouchingTheState)
{
    lua_State* L = m_State.GetState();
    ASSERT_EQ(luaL_dostring(L, "Marker = 'kept'"), 0);
    // The rows are a text with a near miss of the opening tag and a lone closing tag, an empty
    // text, and three bytes with a zero in the middle, built with an explicit length so that the
    // zero and the b are kept.
    for (const std::string& source : {std::string("plain <lu a> text </lua>\n"), std::string(), std::string("a\0b", 3)})
    {
        EXPECT_EQ(Run(source), source);
        EXPECT_FALSE(m_Text.HasBlocks());
        EXPECT_TRUE(m_Text.IsUpToDate());
    }
    EXPECT_EQ(m_State.GetState(), L);
    // An equal pointer alone would prove little, since a new state may be allocated at the address
    // of a closed one. The global set at the start has to be there as well, and a fresh state
    // would not have it.
    lua_getfield(L, LUA_GLOBALSINDEX, "Marker");
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    lua_pop(L, 1);
}

// A block this long overflows the stack when std::regex matches it.
TEST_F(LuaMetaTextTest, BlockOf64KiBSplitsAndRuns)
{
    const std::string letters(64 * 1024, 'a');
    // The second argument stands behind the long string, so the 1 in the output shows that the end
    // of the block was not cut off. The code is 7 + 65536 + 5 = 65548 characters long.
    const std::string code = "print('" + letters + "', 1)";
    ASSERT_GE(code.size(), 64u * 1024u);
    EXPECT_EQ(Run("<lua>" + code + "</lua>|<lua>print(2)</lua>"), letters + "1|2");
}

TEST_F(LuaMetaTextTest, TagsWithMetacharactersGoThroughARegularExpression)
{
    // A star alone, a lone backslash and an open bracket are not valid expressions, and such tags
    // find no blocks: the text comes back whole. They are not taken literally either, for the star
    // row contains both of its tags as plain characters and would then give a1b.
    const struct
    {
        const char* opening;
        const char* closing;
        std::string source;
        std::string produced;
        bool hasBlocks;
    } cases[] = {
        {"\\[\\[", "\\]\\]", "a[[print(1)]]b[[print(2)]]", "a1b2", true},
        {"<\\?lua", "\\?>", "<?lua print('x') ?>-<?luaprint('y')?>", "x-y", true},
        // A further search does not start a line: "^" holds only at the text's start.
        {"^<lua>", "</lua>", "<lua>print(1)</lua><lua>print(2)</lua>", "1<lua>print(2)</lua>", true},
        {"*", "</lua>", "a*print(1)</lua>b", "a*print(1)</lua>b", false},
        {"<lua>", "\\", "a<lua>print(1)\\b", "a<lua>print(1)\\b", false},
        {"(", "</lua>", "<lua>print(1)</lua>", "<lua>print(1)</lua>", false},
        // Tags without metacharacters need no expression.
        {"<%", "%>", "a<%print(1)%>b", "a1b", true},
        {"", "", "ab", "ab", false},
    };
    for (const auto& c : cases)
    {
        m_Text.SetTags(c.opening, c.closing);
        EXPECT_EQ(Run(c.source), c.produced) << c.opening << " " << c.closing;
        EXPECT_EQ(m_Text.HasBlocks(), c.hasBlocks) << c.opening << " " << c.closing;
    }
}

// Tags that are expression text are matched as expressions, but the run
// between them is searched, not matched: the stack a split takes does not
// grow with the text.
TEST_F(LuaMetaTextTest, LongTextWithExpressionTagsSplitsInLittleStack)
{
    const std::string letters(20000, 'x');
    // Each row puts the 20000 letters in a different place: inside a block, behind an opening tag
    // that is never closed, and ahead of the first tag. In the unclosed case the search for the
    // closing tag runs to the end in vain and the text stays as it was.
    const TextCase cases[] = {
        {"a long block", "a[[print('" + letters + "')]]b", "a" + letters + "b"},
        {"a long text after an unclosed tag", "a[[" + letters, "a[[" + letters},
        {"a long text before a block", letters + "[[print(1)]]", letters + "1"},
    };
    for (const TextCase& c : cases)
    {
        m_Text.SetTags("\\[\\[", "\\]\\]");
        m_Text.SetLuaState(&m_State);
        m_Text.SetText(c.source.data(), c.source.size());
        // Only the split is measured, which is why the steps of Run are written out here: the
        // stack used by Lua must not count. The limit leaves about 6.5 bytes per letter (131072 /
        // 20000), so a call nested for each character would exceed it.
        const size_t used = StackDepth::Measure([&] { m_Text.Split(); });
        EXPECT_LT(used, 128u * 1024u) << c.name;
        m_Text.Update(EffectVariableMap());
        EXPECT_EQ(m_Text.GetProducedText(), c.produced) << c.name;
    }
}

TEST_F(LuaMetaTextTest, SettingTextOrTagsMakesItStaleAndInvalidateDropsTheProducedText)
{
    Run("a<lua>print('b')</lua>");
    ASSERT_TRUE(m_Text.IsUpToDate());

    CLuaMetaText copy = m_Text;
    EXPECT_TRUE(copy.IsUpToDate());
    EXPECT_EQ(copy.GetProducedText(), "ab");
    // The copy updates without a SetLuaState or Split of its own, so copying has to carry over the
    // state pointer and the pieces already cut.
    EXPECT_EQ(copy.Update(EffectVariableMap()), std::set<std::string>());
    EXPECT_EQ(copy.GetProducedText(), "ab");

    // The tags are the ones already in use, and the text turns stale all the same: setting them
    // counts, not changing them.
    m_Text.SetTags("<lua>", "</lua>");
    EXPECT_FALSE(m_Text.IsUpToDate());
    // Without this update the check after SetText would pass on the stale mark that SetTags left
    // behind.
    m_Text.Update(EffectVariableMap());
    m_Text.SetText("x", 1);
    EXPECT_FALSE(m_Text.IsUpToDate());
    EXPECT_EQ(m_Text.GetSourceText(), "x");
    // A new source does not touch the text produced from the old one, which can still be read
    // until the next Update or Invalidate.
    EXPECT_EQ(m_Text.GetProducedText(), "ab");
    m_Text.Invalidate();
    EXPECT_FALSE(m_Text.IsUpToDate());
    EXPECT_EQ(m_Text.GetProducedText(), "");
}

// --- Lua state per update ------------------------------------------------------------

TEST_F(LuaMetaTextTest, EveryUpdateStartsFromAFreshState)
{
    const std::string source = "<lua>print(Counter or 'none') Counter = 1</lua>|<lua>print(Counter)</lua>";
    // Blocks of one update share their globals, so the second block prints the 1 set by the first.
    // If the state lived on into the second run, that run would give 1|1.
    EXPECT_EQ(Run(source), "none|1");
    EXPECT_EQ(Run(source), "none|1");
    // The state of the last update stays open afterwards, so its globals can still be read. It is
    // fetched anew here because an update may replace the pointer.
    lua_getfield(m_State.GetState(), LUA_GLOBALSINDEX, "Counter");
    EXPECT_EQ(lua_tointeger(m_State.GetState(), -1), 1);
    lua_pop(m_State.GetState(), 1);
}

// --- Variable --------------------------------------------------------------------------

TEST_F(LuaMetaTextTest, VariableReadsZeroAndCollectsNamesTheTableLacks)
{
    const EffectVariableMap empty;
    EffectVariableMap withoutVariable;
    // A name present with a null pointer differs from an absent one: both read as 0, but only the
    // absent name is reported as missing.
    withoutVariable["Foo"] = EffectVariablePtr();
    // A variable's 32-bit value is read as a signed number.
    EffectVariableMap withValues;
    withValues["AllBits"] = std::make_shared<EffectVariable>("Test", "");
    withValues["AllBits"]->SetDWORD(0xFFFFFFFFu);
    withValues["Seven"] = std::make_shared<EffectVariable>("Test", "");
    withValues["Seven"]->SetDWORD(7);
    const struct
    {
        const char* name;
        std::string source;
        // A reference, so the maps declared above must outlive the rows.
        const EffectVariableMap& table;
        std::string produced;
        // A set, so a name read in several blocks is reported once and the order of reading is
        // lost: B, A, B becomes A, B. A number key is reported as its text.
        std::set<std::string> missing;
    } cases[] = {
        {"empty table", "<lua>print(Variable.Foo)</lua>", empty, "0", {"Foo"}},
        {"entry without a variable", "<lua>print(Variable.Foo)</lua>", withoutVariable, "0", {}},
        {"names match exactly", "<lua>print(Variable.foo)</lua>", withoutVariable, "0", {"foo"}},
        {"each name once, over blocks", "<lua>print(Variable.B, Variable.A)</lua><lua>print(Variable.B)</lua>",
         withoutVariable, "000", {"A", "B"}},
        {"number key", "<lua>print(Variable[7])</lua>", empty, "0", {"7"}},
        {"values, signed", "<lua>print(Variable.AllBits, ' ', Variable.Seven)</lua>", withValues, "-1 7", {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Run(c.source, c.table), c.produced) << c.name;
        EXPECT_EQ(m_Missing, c.missing) << c.name;
    }
    // The missing names are those of the last update only.
    Run("<lua>print(1)</lua>");
    EXPECT_TRUE(m_Missing.empty());
}

// --- require -----------------------------------------------------------------------------

TEST_F(LuaMetaTextTest, RequireLoadsALibraryOncePerUpdate)
{
    const std::string source = "<lua>require('BumpVS') require('BumpVS') print(BumpVS(1, 2, -3))</lua>|"
                               "<lua>require('BumpVS') print(BumpVS(0, 1, 2))</lua>";
    // The library prints its name in brackets when it is loaded. The mark appears once although
    // three calls ask for it, two in the first block and one in the second, and it appears again
    // in the second run, which starts without any library.
    const std::string produced = "[BumpVS]<VS 1 2 -1/>|<VS 0 1 2/>";
    LogCapture log;
    EXPECT_EQ(Run(source), produced);
    EXPECT_EQ(Run(source), produced);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(LuaMetaTextTest, RequireTriesEverySearchPatternInAnyLetterCase)
{
    // The two Nested rows give the same output by different routes. When Nested comes first it
    // loads BumpVS before printing its own mark, and the later request for BumpVS then does
    // nothing. A name that no pattern finds is passed over without a log line, and so is an empty
    // argument list.
    const TextCase cases[] = {
        {"name without extension", "<lua>require('Blend')</lua>", "[Blend]"},
        {"name with extension", "<lua>require('Blend.lua')</lua>", "[Blend]"},
        {"other letter case", "<lua>require('bumpvs')</lua>", "[BumpVS]"},
        {"several names", "<lua>require('Blend', 'BumpVS')</lua>", "[Blend][BumpVS]"},
        {"library requiring one already loaded", "<lua>require('BumpVS', 'Nested')</lua>", "[BumpVS][Nested]"},
        {"library requiring one not loaded yet", "<lua>require('Nested', 'BumpVS')</lua>", "[BumpVS][Nested]"},
        {"no such library", "<lua>require('Missing', 12) print('-')</lua>", "-"},
        {"no name", "<lua>require() print('-')</lua>", "-"},
    };
    for (const TextCase& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(Run(c.source), c.produced) << c.name;
        EXPECT_EQ(log.Text(), "") << c.name;
    }
}

// The line keeps its words and gains what Lua said about the library.
TEST_F(LuaMetaTextTest, LibraryThatFailsIsLoggedByFileNameAndTheBlockGoesOn)
{
    // Broken.lua does not compile and so prints nothing, while Failing.lua compiles, prints its
    // mark and then raises an error. What a library printed before it failed stays in the output.
    const struct
    {
        const char* name;
        std::string source;
        std::string produced;
        const char* luaError;
    } cases[] = {
        {"Broken.lua", "<lua>require('Broken') print('-after')</lua>", "-after", "')' expected"},
        {"Failing.lua", "<lua>require('Failing') print('-after')</lua>", "[Failing]-after", ": failing library"},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(Run(c.source), c.produced) << c.name;
        const std::string line = "Error LoadLuaLibraries in file '" + ListedName(c.name) + "' = 1 ";
        EXPECT_EQ(log.Count(line), 1u) << c.name << "\n" << log.Text();
        const std::string text = log.Text();
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << c.name;
        // Takes what follows the fixed words up to the line end. If no line feed follows, the
        // length becomes huge and substr stops at the end of the text.
        const std::string rest = text.substr(at + line.size(), text.find('\n', at) - at - line.size());
        EXPECT_NE(rest.find(c.luaError), std::string::npos) << c.name << ": " << rest;
        EXPECT_FALSE(log.Contains("CLuaMetaText")) << c.name;
    }
}

// Every material that compiles a meta effect runs its blocks again: a broken
// library and the block it breaks are each logged once until the effect
// files are read again.
TEST_F(LuaMetaTextTest, BrokenLibraryAndTheBlockItBreaksAreLoggedOncePerLoad)
{
    const std::string code = "require('Broken') print(Broken())";
    const std::string source = "<lua>" + code + "</lua>";
    const std::string library = "Error LoadLuaLibraries in file '" + ListedName("Broken.lua") + "' = 1 ";
    LogCapture log;
    for (int material = 0; material < 3; ++material)
        EXPECT_EQ(Run(source), "");
    EXPECT_EQ(log.Count(library), 1u) << log.Text();
    EXPECT_EQ(log.Count(BlockFailure(code)), 1u) << log.Text();
    EXPECT_EQ(log.Count("attempt to call global 'Broken'"), 1u) << log.Text();

    // Another file with the same block is a failure of its own.
    CEffectLuaServices::Instance()->SetSourceName("Other.xml");
    Run(source);
    EXPECT_EQ(log.Count(BlockFailure(code)), 2u) << log.Text();
    // The services are shared by all tests, so a name left set would show up in the log lines of
    // later ones.
    CEffectLuaServices::Instance()->SetSourceName("");

    CEffectLuaServices::Instance()->ClearReportedFailures();
    Run(source);
    // The count of two is the first load plus this one. The run under the other source name added
    // none: a block's failure is told apart by source name, but the library's is not.
    EXPECT_EQ(log.Count(library), 2u) << log.Text();
    EXPECT_EQ(log.Count(BlockFailure(code)), 3u) << log.Text();
}

// --- Wrong arguments and failing blocks ------------------------------------------------

TEST_F(LuaMetaTextTest, WrongArgumentTypeEndsTheBlockAfterTheArgumentsBeforeIt)
{
    // Arguments are handled one by one from the left. In the boolean row b is printed before true
    // is refused, and neither c nor the last print is reached.
    const TextCase cases[] = {
        {"print boolean", "print('a', 1) print('b', true, 'c') print('never')", "a1b"},
        {"print nil", "print('a') print(nil)", "a"},
        {"print table", "print('a') print({})", "a"},
        {"require", "print('a') require('BumpVS', false, 'Blend')", "a[BumpVS]"},
        {"PrintToLog", "print('a') PrintToLog('logged', print)", "a"},
    };
    for (const TextCase& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(Run("<lua>" + c.source + "</lua>|<lua>print('next')</lua>"), c.produced + "|next") << c.name;
        // The number in brackets is the block's position counted from zero, and the failing code
        // is the first block. Only the PrintToLog row writes such a line, for the argument ahead
        // of the wrong one.
        EXPECT_EQ(log.Count("(0) - logged \n"), std::string(c.name) == "PrintToLog" ? 1u : 0u) << c.name;
        EXPECT_TRUE(log.Contains(BlockFailure(c.source))) << c.name << "\n" << log.Text();
        EXPECT_EQ(log.Count(" - Error message: incorrect argument\n"), 1u) << c.name << "\n" << log.Text();
    }
}

TEST_F(LuaMetaTextTest, BlockThatFailsIsLoggedWithItsCodeAndTheOthersRun)
{
    // The two blocks fail at different stages: this one does not compile, so its b is never
    // printed, while the next prints c before it raises its error. The line feeds at both ends
    // must reappear in the logged code.
    const std::string broken = "\nprint('b' ..)\n";
    const std::string failing = "print('c') error('stop here')";
    LogCapture log;
    EXPECT_EQ(Run("<lua>print('a')</lua><lua>" + broken + "</lua><lua>" + failing + "</lua><lua>print('d')</lua>"),
              "acd");
    EXPECT_TRUE(log.Contains(BlockFailure(broken))) << log.Text();
    EXPECT_TRUE(log.Contains(BlockFailure(failing))) << log.Text();
    EXPECT_EQ(log.Count(" - Error message: "), 2u) << log.Text();
    EXPECT_TRUE(log.Contains("stop here\n")) << log.Text();
}

TEST_F(LuaMetaTextTest, BlocksWithoutALuaStateFailAndTheTextIsStillJoined)
{
    CLuaMetaText text;
    const std::string source = "a<lua>print('b')</lua>c";
    text.SetText(source.data(), source.size());
    text.Split();
    LogCapture log;
    text.Update(EffectVariableMap());
    EXPECT_EQ(text.GetProducedText(), "ac");
    // Up to date says only that the update has run, not that its blocks succeeded.
    EXPECT_TRUE(text.IsUpToDate());
    EXPECT_TRUE(log.Contains(BlockFailure("print('b')"))) << log.Text();
}

// --- PrintToLog ----------------------------------------------------------------------------

TEST_F(LuaMetaTextTest, PrintToLogNamesTheSourceAndTheBlockOfEveryArgument)
{
    CEffectLuaServices::Instance()->SetSourceName("DIFFUSEBUMP.XML");
    LogCapture log;
    EXPECT_EQ(Run("<lua>print('x')</lua><lua>PrintToLog('first', 2.5) PrintToLog()</lua>"), "x");
    CEffectLuaServices::Instance()->SetSourceName("");
    EXPECT_TRUE(log.Contains(" - DIFFUSEBUMP.XML(1) - first \n")) << log.Text();
    EXPECT_TRUE(log.Contains(" - DIFFUSEBUMP.XML(1) - 2.5 \n")) << log.Text();
    // Two lines for three blocks of interest would be wrong: the call with two arguments writes
    // one line for each, and the call without arguments writes none.
    EXPECT_EQ(log.Count("DIFFUSEBUMP.XML("), 2u) << log.Text();
}
} // namespace
