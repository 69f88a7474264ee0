// List files and the playlist text: which lines become names, where relative
// names are looked for, the line-length limit, and the text written back.
#include "Engine/Sound/ListFile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TestPaths.h"

namespace
{
typedef std::vector<std::string> Names;

// Binary by default, so "\n" and "\r\n" reach the disk as given; text mode on Windows would write
// each line feed as CR LF. The stream closes on return, so the file is complete before a list
// reads it.
void WriteText(const std::string& path, const std::string& text, bool binary = true)
{
    std::ofstream out(path, binary ? std::ios::binary : std::ios::out);
    out << text;
}

// A scratch folder with a list folder inside; the scratch folder is current.
class ListFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Read before the folder changes, for TearDown. The current folder belongs to the whole
        // process, so without the way back later tests would run in the scratch folder.
        GetCurrentDirectoryA(MAX_PATH, m_Previous);
        m_Root = TestPaths::Scratch("ListFileTest");
        m_Lists = m_Root + "\\lists";
        CreateDirectoryA(m_Lists.c_str(), nullptr);
        SetCurrentDirectoryA(m_Root.c_str());
        // near.ogg lies only beside the lists and here.ogg only in the current folder, so the name
        // that comes back tells which lookup found it. gone.ogg is never made.
        WriteText(m_Root + "\\a.ogg", "a");
        WriteText(m_Root + "\\b.ogg", "b");
        WriteText(m_Lists + "\\near.ogg", "n");
        WriteText(m_Root + "\\here.ogg", "h");
    }
    void TearDown() override { SetCurrentDirectoryA(m_Previous); }

    char m_Previous[MAX_PATH] = {};
    std::string m_Root, m_Lists;
};
} // namespace

TEST_F(ListFileTest, ParseKeepsTheLinesThatNameExistingFiles)
{
    const std::string a = m_Root + "\\a.ogg";
    const std::string b = m_Root + "\\b.ogg";
    // base is put before relative names and ends with its backslash. names is the expected list
    // and, by being empty or not, also the expected result.
    struct Case
    {
        const char* what;
        std::string base, text;
        Names names;
    };
    // Parse splits at line feeds only: with "\r\n" the carriage return stays in the name, no such
    // file exists and the line goes. Load accepts the same line ends.
    const Case cases[] = {
        {"four lines", "", a + "\n#" + b + "\n\n" + b + "\n", {a, b}},
        {"last line without line feed", "", a + "\n" + b, {a, b}},
        {"bare name found beside the list", m_Lists + "\\", "near.ogg\n", {m_Lists + "\\near.ogg"}},
        {"bare name found in the current folder", m_Lists + "\\", "here.ogg\n", {"here.ogg"}},
        {"bare name found nowhere", m_Lists + "\\", "gone.ogg\n", {}},
        // Windows' path rules ignore a trailing blank, so the file is found
        // and the line kept as written.
        {"trailing blank", "", a + " \n", {a + " "}},
        {"trailing carriage return", "", a + "\r\n", {}},
        {"a folder counts as existing", "", m_Lists + "\n", {m_Lists}},
        {"duplicates stay", "", a + "\n" + a + "\n", {a, a}},
        {"empty text", "", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CListFile list;
        EXPECT_EQ(list.Parse(c.base, c.text), !c.names.empty());
        EXPECT_EQ(list.names, c.names);
    }
    // Names are added to those already held, and count for the result.
    CListFile list;
    // No file called "kept" exists here: Add takes a name unchecked, while Parse drops the missing
    // ones. Parse still returns true because the list is not empty.
    list.Add("kept");
    EXPECT_TRUE(list.Parse("", "gone.ogg\n"));
    EXPECT_EQ(list.names, Names{"kept"});
}

TEST_F(ListFileTest, LoadResolvesAgainstTheListsFolderAndStopsAtOverlongLines)
{
    // Load takes the base folder from path, so the cases need no base of their own.
    struct Case
    {
        const char* what;
        std::string path, text;
        Names names;
    };
    const std::string listPath = m_Lists + "\\play.lst";
    // 2013 times "x" plus the 9 characters of ".ogg.miss". No such file exists, so the line itself
    // yields nothing; the name after it shows whether reading went on. At 2022 near.ogg is still
    // found, while one more "y" makes 2023 and here.ogg is lost.
    const std::string longName = std::string(2022 - 9, 'x') + ".ogg.miss"; // 2022 characters
    const Case cases[] = {
        {"relative beside the list, then the current folder, then dropped", listPath,
         "near.ogg\r\nhere.ogg\r\ngone.ogg\r\n# near.ogg\r\n", {m_Lists + "\\near.ogg", "here.ogg"}},
        {"a 2022-character line is read", listPath, longName + "\nnear.ogg\n", {m_Lists + "\\near.ogg"}},
        {"a 2023-character line ends the reading there", listPath, "near.ogg\n" + longName + "y\nhere.ogg\n",
         {m_Lists + "\\near.ogg"}},
        {"nothing left", listPath, "gone.ogg\n", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one path, and each write replaces the text of the case before.
        WriteText(c.path, c.text);
        CListFile list;
        EXPECT_EQ(list.Load(c.path.c_str()), !c.names.empty());
        EXPECT_EQ(list.names, c.names);
    }

    // "/" is no separator: the base folder ends at the last backslash.
    WriteText(m_Lists + "\\sub.lst", "near.ogg\nhere.ogg\n");
    // The base folder becomes the scratch folder, not lists. near.ogg is in neither place searched
    // and goes; here.ogg is found through the base folder first and so gets its full path.
    CListFile slashed;
    const std::string withSlash = m_Root + "\\lists/sub.lst";
    EXPECT_TRUE(slashed.Load(withSlash.c_str()));
    EXPECT_EQ(slashed.names, Names{m_Root + "\\here.ogg"});

    CListFile missing;
    EXPECT_FALSE(missing.Load((m_Lists + "\\none.lst").c_str()));
    EXPECT_EQ(missing.GetCount(), 0u);
}

TEST_F(ListFileTest, TextAndFilesWrittenBackGiveTheNamesAgain)
{
    const std::string a = m_Root + "\\a.ogg";
    const std::string b = m_Root + "\\b.ogg";
    CListFile list;
    list.Add(a);
    list.Add(b);
    std::string text = "";
    list.ToText(text);
    EXPECT_EQ(text, a + "\n" + b + "\n");

    CListFile again;
    EXPECT_TRUE(again.Parse("", text));
    EXPECT_EQ(again.names, list.names);

    // An empty list leaves the caller's string alone instead of clearing it.
    std::string untouched = "kept";
    CListFile().ToText(untouched);
    EXPECT_EQ(untouched, "kept");

    // Saved in text mode: each line ends with CR LF on disk and loads back.
    const std::string saved = m_Lists + "\\saved.lst";
    list.Save(saved.c_str());
    // Opened in binary, since text mode would hide the carriage returns this check is about.
    std::ifstream in(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(bytes, a + "\r\n" + b + "\r\n");
    CListFile loaded;
    EXPECT_TRUE(loaded.Load(saved.c_str()));
    EXPECT_EQ(loaded.names, list.names);

    // The later names move up, so b is now at index 0.
    list.RemoveAt(0);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetItem(0), b);
}
