// Script files run through the main storage, "dofileFromStorage", and the
// error report with the script lines around the failing one.
#include "Engine/Units/LuaBinding.h"
#include "Engine/Units/UnitController.h"

#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// One Lua state per test, and a disk folder placed before the program's
// resources in the main storage for the scripts a test writes.
class ScriptFilesTest : public testing::Test
{
protected:
    // Passing true puts the folder in front, so a file written by a test wins over a resource of
    // the same name. The storage is handed over by address, which ties it to the removal in
    // TearDown.
    void SetUp() override
    {
        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        // Scripts reach the function as a global, so it has to be registered before the first
        // script runs.
        lua_register(L, "dofileFromStorage", &LuaDofileFromStorage);
        m_Folder = TestPaths::Scratch("ScriptFiles");
        m_Disk.SetRoot(m_Folder);
        Storage::GetMainStorage()->AddStorage(&m_Disk, true);
    }
    // The main storage outlives the fixture, while m_Disk is destroyed with it, so the folder has
    // to be taken out after each test.
    void TearDown() override
    {
        Storage::GetMainStorage()->RemoveStorage(&m_Disk);
        lua_close(L);
    }

    // Replaces a file of the same name, which lets one test write "Case.lua" again for each of its
    // cases.
    void Write(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps the line ends as given. Text mode on Windows would turn a bare LF into
        // CR LF, and the bare line feed case would then test something else.
        FILE* file = std::fopen((m_Folder + "\\" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // A failed read and a stored false both give false, so a true result needs the script to have
    // set the global to true.
    bool Global(const char* name)
    {
        bool value = false;
        return GetLuaGlobalBoolean(L, name, value) && value;
    }

    lua_State* L = nullptr;
    std::string m_Folder;
    Storage::CDiskStorage m_Disk;
};

// Fourteen numbered lines; line 12 raises "twelve".
std::string FourteenLines()
{
    std::string text;
    for (int i = 1; i <= 14; ++i)
        text += i == 12 ? "error('twelve')\r\n" : "local v" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
    return text;
}
} // namespace

TEST_F(ScriptFilesTest, ChunkResultsStayOnTheStackAndTheTextIsKept)
{
    // Old content that differs from the file shows whether the buffer is replaced or appended to.
    std::vector<char> kept = {'o', 'l', 'd'};
    LogCapture log;
    ASSERT_TRUE(UnitController::RunLuaFiles(L, "Library.lua", &kept));
    // The chunk's two return values lie in their order of return: 1 at index 1, "two" at index 2.
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    EXPECT_STREQ(lua_tostring(L, 2), "two");
    const std::string library = "LibraryRuns = (LibraryRuns or 0) + 1\nreturn 1, \"two\"\n";
    std::vector<char> expected(library.begin(), library.end());
    // The kept text ends with a zero byte after the file's own bytes, so it is one longer than the
    // file.
    expected.push_back('\0');
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(log.Text(), "");

    // A file of the disk folder is found before the resources.
    Write("Library.lua", "return 'from disk'");
    // Results of the first run are still on the stack. Without this the count below would be 3
    // instead of 1.
    lua_settop(L, 0);
    ASSERT_TRUE(UnitController::RunLuaFiles(L, "Library.lua", nullptr));
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "from disk");
}

TEST_F(ScriptFilesTest, MissingFileIsOneLineAndFalse)
{
    LogCapture log;
    std::vector<char> kept = {'o', 'l', 'd'};
    EXPECT_FALSE(UnitController::RunLuaFiles(L, "Nowhere.lua", &kept));
    EXPECT_EQ(log.Messages(), "Error at UnitController::RunLuaFiles failed to open file 'Nowhere.lua'\n");
    EXPECT_EQ(lua_gettop(L), 0);
    // A failed open must leave the caller's buffer as it was, neither cleared nor resized.
    EXPECT_EQ(kept, (std::vector<char>{'o', 'l', 'd'}));
}

TEST_F(ScriptFilesTest, DofileFromStorageReportsAndTheCallingScriptGoesOn)
{
    LogCapture log;
    ASSERT_TRUE(UnitController::RunLuaFiles(L, "Nested.lua", nullptr));
    // Both globals must be true after the run: a nested file that is missing or fails gives a
    // report but no Lua error that would end the calling script.
    EXPECT_TRUE(Global("AfterMissing"));
    EXPECT_TRUE(Global("AfterFailing"));
    double runs = 0;
    EXPECT_TRUE(GetLuaGlobalNumber(L, "LibraryRuns", runs));
    // Library.lua adds 1 to a counter that starts at 0 in a new Lua state, so 1 means it ran
    // exactly once.
    EXPECT_EQ(runs, 1);
    const std::string messages = log.Messages();
    // Position 0 demands that the missing file is reported first, ahead of the failing one.
    EXPECT_EQ(messages.find("Error at UnitController::RunLuaFiles failed to open file 'Missing.lua'\n"), 0u)
        << messages;
    // Lua names a chunk loaded from text after its first line, followed by dots when more text
    // comes after it. That is the bracketed part after the file name.
    EXPECT_NE(messages.find("[Failing.lua] [string \"error(\"failing on purpose\")...\"]:1: failing on purpose\n"
                            // The fixture file ends its line with a bare LF: line 1 is the whole text.
                            "1: error(\"failing on purpose\")\n <<<--- failing on purpose\n2: \n3: \n"),
              std::string::npos)
        << messages;
}

TEST_F(ScriptFilesTest, ErrorReportShowsTheLinesAroundTheFailingOne)
{
    // Scripts that pass 0 as the second argument of error get no position added by Lua, so the
    // number in their own message decides. What follows its closing colon goes behind the arrow
    // unchanged: ":40:y" gives "<<<---y", ":2: then" gives "<<<--- then".
    struct Case
    {
        const char* what;
        std::string script;
        // Empty for a failing script means that no usable line number was found and the message
        // stands alone.
        std::vector<std::string> lines; // after the message line
        bool succeeds;
    } cases[] = {
        {"compile error in line 1",
         "x = = 1\r\nlocal y = 2\r\nlocal z = 3\r\nlocal w = 4\r\n",
         {"1: x = = 1 <<<--- unexpected symbol near '='", "2: local y = 2", "3: local z = 3"},
         false},
        {"last line without a final break",
         "local a = 1\r\nlocal b = 2\r\nerror('last')",
         {"1: local a = 1", "2: local b = 2", "3: error('last') <<<--- last", "4: ", "5: "},
         false},
        {"bare line feeds end no line",
         "local a = 1\nlocal b = 2\nerror('bare')",
         {"1: local a = 1\nlocal b = 2\nerror('bare')", "2: ", "3:  <<<--- bare", "4: ", "5: "},
         false},
        {"runtime error in line 12",
         FourteenLines(),
         {"10: local v10 = 10", "11: local v11 = 11", "12: error('twelve') <<<--- twelve", "13: local v13 = 13",
          "14: local v14 = 14"},
         false},
        {"no line number", "error('plain', 0)", {}, false},
        {"line number beyond the text",
         "error('at x:40:y', 0)\r\n",
         {"38: ", "39: ", "40:  <<<---y", "41: ", "42: "},
         false},
        {"the last colon-enclosed number counts",
         "local a = 1\r\nerror('see 1:2: then', 0)\r\n",
         {"1: local a = 1", "2: error('see 1:2: then', 0) <<<--- then", "3: ", "4: "},
         false},
        {"number past the 32-bit range", "error('e:2147483648: big', 0)", {}, false},
        // The window is computed in 64 bits: no wrap past the largest line.
        {"largest line number",
         "error('e:2147483647: big', 0)",
         {"2147483645: ", "2147483646: ", "2147483647:  <<<--- big", "2147483648: ", "2147483649: "},
         false},
        // A message far longer than a recursive match could take.
        {"very long message",
         "local a = 1\r\nerror(string.rep('a', 10000) .. ':1: long', 0)",
         {"1: local a = 1 <<<--- long", "2: error(string.rep('a', 10000) .. ':1: long', 0)", "3: "},
         false},
        // A line break in the message does not hide its number.
        {"message with a line break",
         "local a = 1\r\nerror('first\\nat x:1: second', 0)",
         {"1: local a = 1 <<<--- second", "2: error('first\\nat x:1: second', 0)", "3: "},
         false},
        {"empty file", "", {}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Write("Case.lua", c.script);
        // Drops the message the previous case left, so the stack counts below belong to this case.
        lua_settop(L, 0);
        LogCapture log;
        const bool result = UnitController::RunLuaFiles(L, "Case.lua", nullptr);
        EXPECT_EQ(result, c.succeeds);
        if (c.succeeds)
        {
            // An empty file is a valid chunk that returns nothing.
            EXPECT_EQ(lua_gettop(L), 0);
            EXPECT_EQ(log.Text(), "");
            continue;
        }
        // The message stays on the stack.
        ASSERT_EQ(lua_gettop(L), 1);
        // Has to stop the test here: lua_tostring gives null for a value that is no string, and
        // null must not be added to a std::string.
        ASSERT_TRUE(lua_isstring(L, -1));
        // The message is taken from the stack because Lua's own prefix differs from script to
        // script. Only the file name in front and the lines after it are spelled out.
        std::string expected = std::string("[Case.lua] ") + lua_tostring(L, -1) + "\n";
        for (const std::string& line : c.lines)
            expected += line + "\n";
        EXPECT_EQ(log.Messages(), expected);
    }
}

TEST_F(ScriptFilesTest, ReportOfAMessageWithoutColonsIsItsFirstLine)
{
    LogCapture log;
    // Called directly, without a script run, since a message raised by Lua code would normally
    // carry a position with colons.
    ReportLuaError("Units.lua", "local a = 1\r\n", "attempt to call a nil value");
    EXPECT_EQ(log.Messages(), "[Units.lua] attempt to call a nil value\n");
}
