// Text files read through the main storage split into lines by the rules of
// compressed line-break runs; missing and empty files leave the list alone.
#include "Engine/Utils/Log.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/TextLines.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>

namespace
{
// A storage over files held in memory, in front of the main storage's
// members for the duration of a test; it counts the files still open.
class CMemoryStorage : public Storage::IStorage
{
public:
    // A file with its own copy of the bytes, so it does not depend on the map entry it was opened
    // from.
    class CFile : public Storage::IStorageFile
    {
    public:
        explicit CFile(const std::string& bytes) : m_Bytes(bytes) {}
        uint32_t GetSize() override { return static_cast<uint32_t>(m_Bytes.size()); }
        uint32_t Read(void* destination, uint32_t count) override
        {
            // m_Position never passes the size, because Seek clamps it and Read adds only what it
            // copied. The subtraction therefore cannot wrap, and at the end n is 0.
            uint32_t n = std::min<uint32_t>(count, GetSize() - m_Position);
            std::memcpy(destination, m_Bytes.data() + m_Position, n);
            m_Position += n;
            return n;
        }
        uint32_t Tell() override { return m_Position; }
        void Seek(uint32_t position) override { m_Position = std::min(position, GetSize()); }
        const void* GetData(uint32_t) override { return m_Bytes.data() + m_Position; }
        void ReleaseData() override {}

    private:
        std::string m_Bytes;
        uint32_t m_Position = 0;
    };

    // Names are matched exactly, and only a file that was found counts as open.
    Storage::IStorageFile* Open(const char* name) override
    {
        auto it = m_Files.find(name);
        if (it == m_Files.end())
            return nullptr;
        ++m_OpenFiles;
        return new CFile(it->second);
    }
    void Close(Storage::IStorageFile* file) override
    {
        // Each call lowers the count, so a file closed twice would show up in TearDown just as one
        // left open does.
        --m_OpenFiles;
        delete file;
    }
    bool List(const char*, std::vector<std::string>*) override { return false; }

    std::map<std::string, std::string> m_Files;
    int m_OpenFiles = 0;
};

class TextLinesTest : public testing::Test
{
protected:
    // The main storage gets a pointer to the member, not a copy, which is why TearDown has to
    // remove it before the fixture is destroyed.
    void SetUp() override { Storage::GetMainStorage()->AddStorage(&m_Memory, true); }
    void TearDown() override
    {
        EXPECT_EQ(m_Memory.m_OpenFiles, 0) << "every file goes back to the storage";
        Storage::GetMainStorage()->RemoveStorage(&m_Memory);
    }

    CMemoryStorage m_Memory;
};
} // namespace

TEST_F(TextLinesTest, SplitsAtRunsOfLineBreaks)
{
    // A run of breaks of either kind is one separator, so "\r\n\r\n" splits once. A run at the
    // start or end still has an empty line on its outer side, which is why "\r\n" alone gives two.
    // The text with a zero byte needs explicit lengths, or the literal would end at that byte.
    struct Case
    {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"first\r\n\r\nsecond\r\n", {"first", "second", ""}},
        {"\nfirst\nsecond", {"", "first", "second"}},
        {"one", {"one"}},
        {"a\r\rb\n\n\nc", {"a", "b", "c"}},
        {"\r\n", {"", ""}},
        {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
        {"caf\xE9 \xD0\xB4\n", {"caf\xE9 \xD0\xB4", ""}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        std::string name = "lines" + std::to_string(++n) + ".txt";
        m_Memory.m_Files[name] = c.bytes;
        // A successful read replaces what the list held, so "old" must not appear in the result.
        std::vector<std::string> lines = {"old"};
        ReadTextLines(name.c_str(), lines);
        EXPECT_EQ(lines, c.lines) << name;
    }
}

TEST_F(TextLinesTest, MissingOrEmptyFilesAreLoggedAndLeaveTheListUnchanged)
{
    m_Memory.m_Files["empty.txt"] = "";
    for (const char* name : {"empty.txt", "missing.txt"})
    {
        // A fresh capture per name, so that the message for one file cannot satisfy the check for
        // the other.
        LogCapture log;
        std::vector<std::string> lines = {"kept", "as is"};
        ReadTextLines(name, lines);
        EXPECT_EQ(lines, (std::vector<std::string>{"kept", "as is"})) << name;
        const std::string logged = log.Text();
        // An empty file is reported with the same message as one that does not exist.
        EXPECT_NE(logged.find(std::string("Error: Failed to open strings file name \"") + name + "\".\n"),
                  std::string::npos)
            << logged;
    }
}

TEST(LineBreakSet, MatchesLineFeedAndCarriageReturnOnly)
{
    LineBreakPredicate isBreak = LineBreakSet();
    EXPECT_TRUE(isBreak('\n'));
    EXPECT_TRUE(isBreak('\r'));
    // The letters n and r catch a set built from unescaped text; the other characters are blanks
    // and controls that must stay inside a line.
    for (char c : {' ', '\t', '\0', 'n', 'r', '\f', '\v'})
        EXPECT_FALSE(isBreak(c)) << static_cast<int>(c);
}
