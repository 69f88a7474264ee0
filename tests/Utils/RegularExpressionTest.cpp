// Regular expressions: the ECMAScript meanings the engine's patterns rely on,
// captures and searches from an offset, and texts and expressions that must
// neither overflow a thread's stack nor run without end.
#include "Engine/Utils/RegularExpression.h"

#include "support/StackDepth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const size_t kLong = 100000;
const size_t kOneMegabyte = 1u << 20;
} // namespace

TEST(RegularExpression, KeepsTheEcmaScriptMeaningsOfThePatterns)
{
    const CRegularExpression::ELetterCase exact = CRegularExpression::CaseSensitive;
    struct Case
    {
        const char* pattern;
        CRegularExpression::ELetterCase letterCase;
        std::string text;
        bool whole;
        bool part;
    } cases[] = {
        {"a.c", exact, "a\tc", true, true},
        {"a.c", exact, "a\nc", false, false}, // the dot stops at either line break
        {"a.c", exact, "a\rc", false, false},
        {"a[.]c", exact, "abc", false, false}, // a dot in a class is a dot
        {"a[.]c", exact, "a.c", true, true},
        {"a\\.c", exact, "abc", false, false},
        {"[^]*", exact, "a\r\nb", true, true}, // "[^]" takes any character
        {"a[]b", exact, "ab", false, false},   // "[]" takes none
        {"[[:digit:].]+", exact, "1.5", true, true},
        {"x$", exact, "x\n", false, false}, // "$" only at the very end
        {"^b", exact, "ab", false, false},
        {"(x)?\\1y", exact, "y", true, true}, // a group that took no part repeats as nothing
        {"\\u0041\\x42", exact, "AB", true, true},
        {"a|ab", exact, "ab", true, true}, // a whole match tries the other branches
        {"\\bcat\\b", exact, "a cat", false, true},
        {"\\d+\\s\\w", exact, "12 a", true, true},
        {"a{2,3}", exact, "aaaa", false, true},
        {"Roof.*", CRegularExpression::AnyCase, "rOOF01", true, true},
        {"Roof.*", exact, "rOOF01", false, false},
    };
    for (const Case& c : cases)
    {
        const CRegularExpression expression(c.pattern, c.letterCase);
        ASSERT_TRUE(expression.IsValid()) << c.pattern << ": " << expression.GetError();
        EXPECT_EQ(expression.Matches(c.text), c.whole) << c.pattern << " ~ " << c.text;
        EXPECT_EQ(expression.Finds(c.text), c.part) << c.pattern << " ~ " << c.text;
    }

    for (const char* broken : {"(", "[a", "*a", "a{2,1}", "a\\"})
    {
        const CRegularExpression expression(broken);
        EXPECT_FALSE(expression.IsValid()) << broken;
        EXPECT_FALSE(expression.GetError().empty()) << broken;
        std::vector<CRegularExpression::TSpan> spans;
        EXPECT_FALSE(expression.Finds(broken)) << broken;
        EXPECT_FALSE(expression.Find(broken, 0, spans)) << broken;
    }
}

TEST(RegularExpression, CapturesOfWholeMatchesAndSearches)
{
    struct Case
    {
        const char* pattern;
        std::string text;
        bool whole; // else a search
        std::vector<std::string> groups;
    } cases[] = {
        {"(\\w+)_\\d+", "Omni_01", true, {"Omni_01", "Omni"}},
        {"[bB]ump_(.*?)_.*", "Bump_Wood_dark_01", true, {"Bump_Wood_dark_01", "Wood"}},
        {"(.+)(_Dummy01|_Bip01)", "Raven_Bip01", true, {"Raven_Bip01", "Raven", "_Bip01"}},
        {".*\\((\\d+),(\\d+)\\):.*", "f(1,1): in g(3,0): here", true, {"f(1,1): in g(3,0): here", "3", "0"}},
        {"([A-Z]+)(x)?_", "AB_", true, {"AB_", "AB", ""}},
        {"/TESTINGMODE=(\\d+),(\\d+),(\\d+)", "a /TESTINGMODE=3,10,2 /w", false,
         {"/TESTINGMODE=3,10,2", "3", "10", "2"}},
    };
    for (const Case& c : cases)
    {
        const CRegularExpression expression(c.pattern);
        std::vector<std::string> groups = {"stale"};
        ASSERT_TRUE(c.whole ? expression.Matches(c.text, groups) : expression.Finds(c.text, groups)) << c.pattern;
        EXPECT_EQ(groups, c.groups) << c.pattern;
        EXPECT_FALSE(expression.Matches("#" + c.text + "\n", groups)) << c.pattern;
        EXPECT_TRUE(groups.empty()) << c.pattern;
    }
}

TEST(RegularExpression, SearchFromAnOffsetSeesTheTextBeforeIt)
{
    std::vector<CRegularExpression::TSpan> spans;
    // "b" at 1 follows a word character, so the first word start from 1 is at 3.
    const CRegularExpression word("\\bb(\\w)?(\\d)?");
    ASSERT_TRUE(word.Find("ab bc", 1, spans));
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].begin, 3u);
    EXPECT_EQ(spans[0].end, 5u);
    EXPECT_EQ(spans[1].begin, 4u);
    EXPECT_EQ(spans[2].begin, std::string::npos); // took no part
    EXPECT_EQ(spans[2].end, std::string::npos);

    const CRegularExpression start("^a");
    EXPECT_TRUE(start.Find("aa", 0, spans));
    EXPECT_FALSE(start.Find("aa", 1, spans));
    EXPECT_FALSE(start.Find("aa", 3, spans)); // past the end
    const CRegularExpression empty("");
    ASSERT_TRUE(empty.Find("aa", 2, spans));
    EXPECT_EQ(spans[0].begin, 2u);
}

// Texts far longer than any real name or line, matched on a thread with the
// 1 MB stack a Windows thread gets: each match must give the right answer,
// not overflow the stack.
TEST(RegularExpression, LongTextsMatchOnAOneMegabyteStack)
{
    const std::string run(kLong, 'w');
    struct Case
    {
        const char* pattern;
        std::string text;
        bool whole; // else a search
        bool matched;
        size_t firstGroupLength;
    };
    const std::vector<Case> cases = {
        {".*", run, true, true, 0},
        {".*", run + "\n", true, false, 0},
        {"(\\w+)_\\d+", run + "_12", true, true, kLong},
        {"[bB]ump_(.*?)_.*", "Bump_" + run + "_env_" + run, true, true, kLong},
        {"[Bb]ump_.*env_.*", "Bump_" + run + "env_" + run, true, true, 0},
        {"(.+)(_Dummy01|_Bip01)", run + "_Bip01", true, true, kLong},
        {"(.+)(_Dummy01|_Bip01)", run + "_Bip02", true, false, 0},
        {".*\\((\\d+),(\\d+)\\):.*", run + "(12,4): " + run, true, true, 2},
        {".*\\((\\d+),(\\d+)\\):.*", run + "(12,4) " + run, true, false, 0},
        {"/TESTINGMODE=(\\d+),(\\d+),(\\d+)", run + " /TESTINGMODE=" + std::string(kLong, '7') + ",1,2", false, true,
         kLong},
        {"(w|x)*", run, true, true, 1},
    };
    std::vector<int> results(cases.size(), -1);
    std::vector<size_t> lengths(cases.size(), 0);
    const bool finished = StackDepth::FinishesOnStack(kOneMegabyte,
                                                      [&]
                                                      {
                                                          for (size_t i = 0; i < cases.size(); ++i)
                                                          {
                                                              const Case& c = cases[i];
                                                              const CRegularExpression expression(c.pattern);
                                                              std::vector<std::string> groups;
                                                              results[i] = c.whole ? expression.Matches(c.text, groups)
                                                                                   : expression.Finds(c.text, groups);
                                                              if (groups.size() > 1)
                                                                  lengths[i] = groups[1].size();
                                                          }
                                                      });
    ASSERT_TRUE(finished);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ(results[i], cases[i].matched ? 1 : 0) << cases[i].pattern;
        EXPECT_EQ(lengths[i], cases[i].firstGroupLength) << cases[i].pattern;
    }
}

// An expression that backtracks without end over a text it cannot match stops
// at the matcher's bounds and counts as no match; the same expression still
// matches where a match is near.
TEST(RegularExpression, ExponentialBacktrackingEndsAsNoMatch)
{
    const CRegularExpression nested("(.*)*Z");
    std::vector<bool> results;
    const bool finished = StackDepth::FinishesOnStack(kOneMegabyte,
                                                      [&]
                                                      {
                                                          for (const size_t length : {size_t(40), size_t(5000), kLong})
                                                          {
                                                              const std::string text(length, 'a');
                                                              results.push_back(nested.Matches(text));
                                                              results.push_back(nested.Matches(text + "\nZ"));
                                                              results.push_back(nested.Finds(text));
                                                              results.push_back(nested.Matches(text + "Z"));
                                                          }
                                                      });
    ASSERT_TRUE(finished);
    EXPECT_EQ(results, (std::vector<bool>{false, false, false, true, false, false, false, true, false, false, false,
                                          true}));
}
