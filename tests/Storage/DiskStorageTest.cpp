// The disk storage: roots, "\" paths, file reads that keep their position,
// folder listings and modification times.
#include "Engine/Storage/DiskStorage.h"
#include "StorageTestUtil.h"
#include "support/TestPaths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using Storage::CDiskStorage;
using Storage::IStorageFile;
using StorageTest::ReadAll;
using StorageTest::WriteFile;

namespace
{
// Gives each test a storage rooted in a scratch folder with three files and one sub-folder. The
// mixed case of the names lets the tests show that lookups and patterns ignore case.
class DiskStorageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = TestPaths::Scratch("DiskStorage");
        // Must come before inner.txt is written, since writing a file does not create its folder.
        CreateDirectoryA((m_Dir + "\\sub").c_str(), nullptr);
        WriteFile(m_Dir + "\\a.txt", "alpha\r\nline");
        WriteFile(m_Dir + "\\B.XML", "<b/>");
        WriteFile(m_Dir + "\\c.xml", "<c/>");
        WriteFile(m_Dir + "\\sub\\inner.txt", "inner");
        m_Storage.SetRoot(m_Dir);
    }
    std::string m_Dir;
    CDiskStorage m_Storage;
};
} // namespace

TEST(DiskStorage, SetRootAddsOneBackslash)
{
    // An empty root stays empty: a lone backslash would turn relative names into paths from the
    // root of the current drive.
    struct Case
    {
        const char* root;
        const char* expected;
    } cases[] = {
        {"C:\\data", "C:\\data\\"},
        {"C:\\data\\", "C:\\data\\"},
        {"C:/data/", "C:/data/\\"},  // only a backslash counts
        {"Indoor.textures", "Indoor.textures\\"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        CDiskStorage storage;
        storage.SetRoot(c.root);
        EXPECT_EQ(storage.GetRoot(), c.expected) << c.root;
    }
}

TEST_F(DiskStorageTest, OpensNamesBelowTheRootWithBackslashPaths)
{
    struct Case
    {
        const char* name;
        const char* content;  // null: must not open
    } cases[] = {
        {"a.txt", "alpha\r\nline"},  // untranslated bytes
        {"A.TXT", "alpha\r\nline"},
        {"sub\\inner.txt", "inner"},
        {"missing.txt", nullptr},
        {"sub\\missing.txt", nullptr},
        {"sub", nullptr},
    };
    for (const Case& c : cases)
    {
        // Open returns null for a missing file and for a folder such as "sub" alike.
        IStorageFile* file = m_Storage.Open(c.name);
        if (!c.content)
        {
            EXPECT_EQ(file, nullptr) << c.name;
            // The file is null here when the check above holds, so Close has to accept null.
            m_Storage.Close(file);
            continue;
        }
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(ReadAll(file), c.content) << c.name;
        m_Storage.Close(file);
    }

    // SetRoot takes a folder that does not exist without complaint; only opening a file below it
    // fails.
    CDiskStorage missingFolder;
    missingFolder.SetRoot(m_Dir + "\\nowhere");
    EXPECT_EQ(missingFolder.Open("a.txt"), nullptr);
}

TEST_F(DiskStorageTest, GetDataAndGetSizeKeepThePosition)
{
    IStorageFile* file = m_Storage.Open("a.txt");
    ASSERT_NE(file, nullptr);
    // The file holds 11 bytes: 5 letters, the line break's 2 and 4 more. From position 2 that
    // leaves 9.
    file->Seek(2);
    EXPECT_EQ(file->GetSize(), 11u);
    EXPECT_EQ(file->Tell(), 2u);
    const char* first = static_cast<const char*>(file->GetData(3));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first, 3), "pha");
    EXPECT_EQ(file->Tell(), 2u);
    // A second GetData may follow without a ReleaseData in between. The first pointer is not used
    // after this call.
    const char* second = static_cast<const char*>(file->GetData(9));
    EXPECT_EQ(std::string(second, 9), "pha\r\nline");
    EXPECT_EQ(file->Tell(), 2u);
    file->ReleaseData();

    char buffer[32] = {};
    EXPECT_EQ(file->Read(buffer, 32), 9u);  // past the end: what is there
    // The read above ran to the end, so the position has to be set back before reading again.
    file->Seek(0);
    EXPECT_EQ(file->Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "alpha");
    // GetData past the end fills the rest with zeros.
    const char* tail = static_cast<const char*>(file->GetData(8));
    // From position 5 only 6 bytes are left, so two zeros make up the 8. The explicit length keeps
    // those zeros in the expected string.
    EXPECT_EQ(std::string(tail, 8), std::string("\r\nline\0\0", 8));
    m_Storage.Close(file);
}

TEST_F(DiskStorageTest, ListsEntriesOfTheRootFolderOnly)
{
    std::vector<std::string> names;
    ASSERT_TRUE(m_Storage.List(".*", &names));
    // The order of a folder listing is not relied on. Sorting by byte value puts the dots first
    // and "B.XML" before "a.txt".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "B.XML", "a.txt", "c.xml", "sub"}));

    // List appends to the vector, so it is emptied between calls. The two failing calls further
    // down add nothing, which is why the count stays at 2.
    names.clear();
    EXPECT_TRUE(m_Storage.List(".*\\.XML", &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.XML", "c.xml"}));
    // With a null vector List only answers whether some name matches.
    EXPECT_TRUE(m_Storage.List("A\\.TXT", nullptr));
    EXPECT_FALSE(m_Storage.List("inner\\.txt", &names));  // sub-folders are not entered
    EXPECT_FALSE(m_Storage.List("a", &names));            // whole names only
    EXPECT_EQ(names.size(), 2u);

    CDiskStorage missingFolder;
    missingFolder.SetRoot(m_Dir + "\\nowhere");
    EXPECT_FALSE(missingFolder.List(".*", &names));
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(DiskStorageTest, ModifiedTimeIsTheFileSystemsInUnixSeconds)
{
    // 2021-03-04 05:06:07 UTC.
    SYSTEMTIME when = {2021, 3, 4, 4, 5, 6, 7, 0};
    FILETIME fileTime;
    SystemTimeToFileTime(&when, &fileTime);
    // The right to write attributes is enough for SetFileTime. The handle shares nothing, so it is
    // closed before the storage asks for the time.
    HANDLE h = CreateFileA((m_Dir + "\\a.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetFileTime(h, nullptr, nullptr, &fileTime);
    CloseHandle(h);
    // 18690 days x 86400 + 5 x 3600 + 6 x 60 + 7 = 1614834367. A missing file gives 0.
    EXPECT_EQ(m_Storage.GetModifiedTime("a.txt"), 1614834367);
    EXPECT_EQ(m_Storage.GetModifiedTime("missing.txt"), 0);
}
