// The resource storage: look-up and listing ignore letter case, names are
// used whole, and resource files read the mapped bytes in place.
#include "Engine/Storage/ResourceStorage.h"
#include "StorageTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

using Storage::CResourceStorage;
using Storage::IStorageFile;

// The content column is the oracle: a string must come back byte for byte, and null means Open has
// to return null. A folder prefix is part of the name, so "data\Units.sss" is not cut down to
// "Units.sss".
TEST(ResourceStorage, OpensRcdataByWholeNameInAnyLetterCase)
{
    CResourceStorage storage;
    struct Case
    {
        const char* name;
        const char* content;  // null: must not open
    } cases[] = {
        {"Units.sss", "units-pack"}, {"UNITS.SSS", "units-pack"}, {"uNiTs.SsS", "units-pack"},
        {"diffuse.xml", "<Effect/>"}, {"data\\Units.sss", nullptr}, {".\\UNITS.SSS", nullptr},
        {"111", nullptr},       // numbered resources are not found by name
        {"VALUES.TXT", nullptr},  // another resource type
        {"missing", nullptr},   {"", nullptr},
    };
    for (const Case& c : cases)
    {
        IStorageFile* file = storage.Open(c.name);
        if (!c.content)
        {
            EXPECT_EQ(file, nullptr) << c.name;
            // The pointer is null here if the check above held, so this also covers closing a file
            // that never opened.
            storage.Close(file);
            continue;
        }
        // ASSERT rather than EXPECT, because ReadAll calls through the pointer straight away.
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(StorageTest::ReadAll(file), c.content) << c.name;
        storage.Close(file);
    }
    EXPECT_EQ(storage.Open(nullptr), nullptr);
}

TEST(ResourceStorage, FileReadsInPlaceAndStaysInsideTheResource)
{
    CResourceStorage storage;
    IStorageFile* file = storage.Open("units.sss");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), 10u);
    // Kept as the base address: a later GetData that points into the same memory proves that
    // nothing was copied.
    const char* whole = static_cast<const char*>(file->GetData(10));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole, 10), "units-pack");

    file->Seek(6);
    EXPECT_EQ(file->GetData(4), whole + 6);  // no copy, no move
    EXPECT_EQ(file->Tell(), 6u);
    // GetData left the position at 6, so Read starts there and, unlike GetData, moves it: 6 + 4 =
    // 10, the end.
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "pack");
    EXPECT_EQ(file->Tell(), 10u);

    // Past the end: reads are cut, positions held at the end, data refused.
    EXPECT_EQ(file->Read(buffer, 4), 0u);
    file->Seek(100);
    EXPECT_EQ(file->Tell(), 10u);
    file->Seek(8);
    // Only 10 - 8 = 2 bytes are left, so a request for 16 gives 2.
    EXPECT_EQ(file->Read(buffer, 16), 2u);
    file->Seek(8);
    // GetData is all or nothing: 8 + 3 = 11 passes the size of 10, so it gives null where Read
    // would give the 2 bytes left.
    EXPECT_EQ(file->GetData(3), nullptr);
    file->ReleaseData();
    storage.Close(file);
    storage.Close(nullptr);
}

TEST(ResourceStorage, ListsEveryResourceNameWholeInAnyLetterCase)
{
    CResourceStorage storage;
    std::vector<std::string> all;
    ASSERT_TRUE(storage.List(".*", &all));
    // Names are expected in upper case, and numbered resources as their digits, although Open does
    // not find those. Other names may be in the list too.
    for (const char* name : {"DIFFUSE.XML", "UNITS.SSS", "BUMPPS.LUA", "111", "VALUES.TXT", "1"})
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;

    struct Case
    {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {".*\\.xml", {"DIFFUSE.XML"}},
        {"diffuse", {}},
        {"units\\.SSS", {"UNITS.SSS"}},
        {"BUMPPS.LUA", {"BUMPPS.LUA", "BUMPPS_LUA"}},  // "." is any character
        {"([", {}},                                    // not a regular expression
    };
    for (const Case& c : cases)
    {
        // An element already in the list shows that List appends and does not clear, even when
        // nothing matches.
        std::vector<std::string> names = {"kept"};
        bool any = storage.List(c.pattern, &names);
        EXPECT_EQ(any, !c.expected.empty()) << c.pattern;
        // With a null list only the answer counts, and it must agree with the call that collected
        // names.
        EXPECT_EQ(storage.List(c.pattern, nullptr), any) << c.pattern;
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        // The order of the matches is left open, so they are sorted behind "kept". The expected
        // names must therefore be written in sorted order: "BUMPPS.LUA" comes before "BUMPPS_LUA"
        // because "." sorts before "_".
        std::sort(names.begin() + 1, names.end());
        EXPECT_EQ(names, expected) << c.pattern;
    }
    EXPECT_FALSE(storage.List(nullptr, &all));
}
