// Name patterns: whole-name and part matches, letter case, captures, and
// patterns that do not compile.
#include "Engine/Utils/NamePattern.h"

#include "support/StackDepth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Tables of patterns and names drive CNamePattern through its constructor, IsValid and GetError,
// then through Matches for the whole name and Finds for a part of it. Expected answers sit beside
// the inputs, and the loops stream the pattern, name or length into their messages, so a failing
// row can be told apart. An object that did not become valid still takes these queries and answers
// false. The last test only collects results inside the callback that runs on the small stack, and
// checks them once that has finished.
TEST(NamePattern, MatchesWholeNamesOrPartsInTheGivenLetterCase)
{
    const CNamePattern::ELetterCase exact = CNamePattern::CaseSensitive, any = CNamePattern::AnyCase;
    struct Case
    {
        const char* pattern;
        CNamePattern::ELetterCase letterCase;
        const char* name;
        // True when the pattern uses up the whole name. "Rock_\\d+" takes "Rock_12" out of
        // "Rock_12b" and leaves the "b", so whole is false while part is true.
        bool whole;
        // Rows with whole set also set part, since a match of the whole name is a match inside it
        // too. The empty pattern is found in "Chair" at zero length, so part holds there without
        // whole.
        bool part;
    } cases[] = {
        {"Roof.*", exact, "Roof01", true, true},
        {"Roof.*", exact, "roof01", false, false},
        {"Roof.*", any, "ROOF01", true, true},
        {"Roof.*", exact, "OldRoof01", false, true},
        {"Rock_\\d+", exact, "Rock_12", true, true},
        {"Rock_\\d+", exact, "Rock_12b", false, true},
        {"Table01", exact, "Table01", true, true},
        {"Table01", exact, "Table011", false, true},
        {".*\\.dds", any, "Wall.DDS", true, true},
        {".*\\.dds", any, "Wall_dds", false, false},
        {"", exact, "", true, true},
        {"", exact, "Chair", false, true},
        {"Chair|Table", exact, "Table", true, true},
        {"Chair|Table", exact, "Stool", false, false},
    };
    for (const Case& c : cases)
    {
        const CNamePattern pattern(c.pattern, c.letterCase);
        // Stops the test here, because an invalid pattern answers false throughout and would pass
        // the rows that expect false.
        ASSERT_TRUE(pattern.IsValid()) << c.pattern;
        EXPECT_EQ(pattern.Matches(c.name), c.whole) << c.pattern << " ~ " << c.name;
        EXPECT_EQ(pattern.Finds(c.name), c.part) << c.pattern << " ~ " << c.name;
    }
}

TEST(NamePattern, OnePatternServesManyNamesAndItsCopies)
{
    const CNamePattern pattern("Candle_\\d+", CNamePattern::AnyCase);
    const CNamePattern copy = pattern;
    const std::vector<std::pair<std::string, bool>> names = {
        {"Candle_1", true}, {"candle_22", true}, {"Candle_", false}, {"Candle_1a", false}, {"Candle_333", true}};
    // The second round asks the same questions after both hits and misses, so state left behind by
    // a query, or shared badly with the copy, would show as a changed answer.
    for (int round = 0; round < 2; ++round)
        for (const auto& name : names)
        {
            EXPECT_EQ(pattern.Matches(name.first), name.second) << name.first;
            EXPECT_EQ(copy.Matches(name.first), name.second) << name.first;
        }
}

TEST(NamePattern, WholeMatchHandsOutTheMatchAndEveryCapture)
{
    // Three groups give four entries: the whole match at index 0, then one for each group. The
    // optional "(x)?" takes no part in "Candle_12" but still gets an empty string, so the indexes
    // do not shift.
    const CNamePattern pattern("([A-Za-z]+)_(\\d+)(x)?");
    // Starts filled to prove that a match replaces the old contents instead of appending to them.
    std::vector<std::string> groups = {"stale"};
    ASSERT_TRUE(pattern.Matches("Candle_12", groups));
    EXPECT_EQ(groups, (std::vector<std::string>{"Candle_12", "Candle", "12", ""}));
    ASSERT_TRUE(pattern.Matches("Raven_3x", groups));
    EXPECT_EQ(groups, (std::vector<std::string>{"Raven_3x", "Raven", "3", "x"}));

    // The "y" fits nothing in the pattern. The failed match must also clear the vector, or the
    // captures of "Raven_3x" from the call before would pass for a result.
    EXPECT_FALSE(pattern.Matches("Raven_3y", groups));
    EXPECT_TRUE(groups.empty());
}

TEST(NamePattern, NullOrInvalidPatternMatchesNothing)
{
    struct Case
    {
        const char* pattern;
        // A null pattern is invalid without an error text, so an empty GetError does not prove
        // that a pattern is usable; IsValid does.
        bool hasError;
    } cases[] = {
        {nullptr, false},
        {"[", true},
        {"(unclosed", true},
        {"*.dds", true}, // a wildcard is not a regular expression
        {"a{2,1}", true},
    };
    for (const Case& c : cases)
    {
        const char* text = c.pattern ? c.pattern : "(null)";
        for (CNamePattern::ELetterCase letterCase : {CNamePattern::CaseSensitive, CNamePattern::AnyCase})
        {
            const CNamePattern pattern(c.pattern, letterCase);
            EXPECT_FALSE(pattern.IsValid()) << text;
            EXPECT_EQ(!pattern.GetError().empty(), c.hasError) << text;
            std::vector<std::string> groups;
            // Some names equal the broken patterns, and "a.dds" is what "*.dds" would accept as a
            // wildcard. A fallback to plain comparison or wildcards would therefore be caught.
            for (const char* name : {"", "a.dds", "[", "(unclosed", "aa"})
            {
                EXPECT_FALSE(pattern.Matches(name)) << text << " ~ " << name;
                EXPECT_FALSE(pattern.Matches(name, groups)) << text << " ~ " << name;
                EXPECT_FALSE(pattern.Finds(name)) << text << " ~ " << name;
            }
        }
    }
}

// The length of a pattern is bounded before anything is compiled, so a damaged
// list line is refused with a reason. At the bound a pattern still works.
TEST(NamePattern, PatternsLongerThanTheBoundAreRefusedUncompiled)
{
    const size_t bound = CNamePattern::MaxLength;
    // Two lengths on each side of the limit catch a comparison that is off by one: the bound
    // itself is allowed, bound + 1 is not.
    for (const size_t length : {bound - 1, bound, bound + 1, bound + 2})
    {
        // "a...a.*": matches every name that starts with length - 2 letters a.
        const std::string pattern = std::string(length - 2, 'a') + ".*";
        // The ".*" takes "_glow", which makes the name three characters longer than its pattern.
        // At the bound it must still match, so the limit holds for patterns and not for names.
        const std::string name = std::string(length - 2, 'a') + "_glow";
        for (CNamePattern::ELetterCase letterCase : {CNamePattern::CaseSensitive, CNamePattern::AnyCase})
        {
            const CNamePattern compiled(pattern, letterCase);
            const bool allowed = length <= bound;
            ASSERT_EQ(compiled.IsValid(), allowed) << length;
            EXPECT_EQ(compiled.Matches(name), allowed) << length;
            EXPECT_EQ(compiled.Finds(name), allowed) << length;
            EXPECT_EQ(compiled.GetError().empty(), allowed) << length;
            if (!allowed)
            {
                EXPECT_EQ(compiled.GetError(), "pattern of " + std::to_string(length) +
                                                   " characters, longer than the " + std::to_string(bound) +
                                                   " allowed");
            }
        }
    }
    // Refused unread, and shown cut short in a log line.
    const CNamePattern huge(std::string(100000, 'a'));
    EXPECT_FALSE(huge.IsValid());
    // The text equals the pattern letter for letter and would match if the pattern had been
    // compiled; false shows that the refusal decides.
    EXPECT_FALSE(huge.Matches(std::string(100000, 'a')));
    EXPECT_EQ(CNamePattern::Shown(std::string(100000, 'a')), std::string(40, 'a') + "... (100000 characters)");
    // A text of exactly the bound comes back whole, without the count that a shortened one
    // carries.
    EXPECT_EQ(CNamePattern::Shown(std::string(bound, 'a')), std::string(bound, 'a'));
}

// A scene pack may hold a name of any length. Matched on a thread with the
// 1 MB stack a Windows thread gets, a name of 100,000 characters gives the
// right answer instead of overflowing the stack; an expression that would
// backtrack without end over it counts as not matching.
TEST(NamePattern, LongNamesMatchOnAOneMegabyteStack)
{
    const std::string name = "Lamp01_" + std::string(100000, 'x');
    std::vector<bool> results;
    std::vector<std::string> groups;
    // The callback writes to the locals by reference, so they are declared before it and read only
    // after finished has been asserted.
    const bool finished = StackDepth::FinishesOnStack(1u << 20,
                                                      [&]
                                                      {
                                                          results.push_back(CNamePattern(".*").Matches(name));
                                                          results.push_back(
                                                              CNamePattern("lamp01.*", CNamePattern::AnyCase)
                                                                  .Matches(name));
                                                          // A search is enough here: "x+" cannot cover the
                                                          // "Lamp01_" in front.
                                                          results.push_back(CNamePattern("x+").Finds(name));
                                                          results.push_back(CNamePattern(".*_glow").Matches(name));
                                                          // The name has no "Z", and the nested repeats can
                                                          // split the text in a huge number of ways before
                                                          // that is certain. The expected false comes from
                                                          // giving up.
                                                          results.push_back(CNamePattern("(.*)*Z").Matches(name));
                                                          results.push_back(
                                                              CNamePattern("(Lamp\\d+)_(x+)").Matches(name, groups));
                                                      });
    ASSERT_TRUE(finished);
    // The order is that of the push_back calls above, so a new expression needs its answer at the
    // same position.
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false, false, true}));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1], "Lamp01");
    // The second group holds the run of "x" alone, without the seven characters of "Lamp01_".
    EXPECT_EQ(groups[2].size(), 100000u);
}
