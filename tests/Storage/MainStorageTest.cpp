// The main storage: resources first, members asked in order, files closed
// through the member that opened them, and a scene's texture folder that is
// appended for a load and removed again.
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "StorageTestUtil.h"
#include "support/TestPaths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using Storage::CDiskStorage;
using Storage::CMetaStorage;
using Storage::IStorageFile;
using StorageTest::CRecordingStorage;
using StorageTest::ReadAll;
using StorageTest::WriteFile;

namespace
{
// A scene pack's texture folder beside it: "<pack name less 4 characters>.textures".
class TextureFolderTest : public testing::Test
{
protected:
    // Two of the files decide the later tests: shared.dds also exists as a resource, wood.dds only
    // here.
    void SetUp() override
    {
        m_Dir = TestPaths::Scratch("Indoor.textures");
        WriteFile(m_Dir + "\\shared.dds", "folder shared");
        WriteFile(m_Dir + "\\wood.dds", "folder wood");
        WriteFile(m_Dir + "\\extra.xml", "folder xml");
        m_Folder.SetRoot(m_Dir);
        // The main storage is one object for the whole program, so a member left behind by another
        // test would change what this one finds.
        ASSERT_EQ(Storage::GetMainStorage()->GetStorages().size(), 1u);
    }
    void TearDown() override
    {
        // The main storage keeps a plain pointer to the recorder, which dies with the fixture, so
        // it has to go first. Tests that already removed it are fine: removing an absent member
        // does nothing.
        Storage::GetMainStorage()->RemoveStorage(&m_Recorder);
        EXPECT_EQ(Storage::GetMainStorage()->GetStorages().size(), 1u);
    }

    std::string m_Dir;
    CDiskStorage m_Folder;
    // Wraps m_Folder and notes the files closed through it. It is declared after the folder so
    // that the folder is constructed first and destroyed last.
    CRecordingStorage m_Recorder{&m_Folder};
};

// Opens, reads and closes in one go. The text "(none)" keeps a name that was not found apart from
// an empty file.
std::string OpenRead(Storage::IStorage* storage, const char* name)
{
    IStorageFile* file = storage->Open(name);
    if (!file)
        return "(none)";
    std::string data = ReadAll(file);
    storage->Close(file);
    return data;
}
} // namespace

TEST(MainStorage, StartsWithTheProgramResourcesOnly)
{
    Storage::CMainStorage* main = Storage::GetMainStorage();
    ASSERT_NE(main, nullptr);
    // Repeated calls return the same object, so changes made by one caller are seen by the others.
    EXPECT_EQ(Storage::GetMainStorage(), main);
    ASSERT_EQ(main->GetStorages().size(), 1u);
    EXPECT_EQ(main->GetStorages()[0], main->GetResources());
    EXPECT_EQ(OpenRead(main, "diffuse.xml"), "resource diffuse");
    EXPECT_EQ(OpenRead(main, "wood.dds"), "(none)");
    // Resources carry no modification time, so an existing one gives 0 just like a missing name.
    for (const char* name : {"DIFFUSE.XML", "SHARED.DDS", "missing"})
        EXPECT_EQ(main->GetModifiedTime(name), 0) << name;
}

TEST_F(TextureFolderTest, AppendedFolderOnlySuppliesWhatResourcesLack)
{
    Storage::CMainStorage* main = Storage::GetMainStorage();
    // With false the folder goes to the end of the list and is asked only after the resources.
    main->AddStorage(&m_Recorder, false);
    EXPECT_EQ(OpenRead(main, "SHARED.DDS"), "resource shared");
    EXPECT_EQ(OpenRead(main, "shared.dds"), "resource shared");
    EXPECT_EQ(OpenRead(main, "wood.dds"), "folder wood");
    // The resources have no such name, so the time comes from the folder.
    EXPECT_GT(main->GetModifiedTime("wood.dds"), 0);

    // Listing: the resource names first, then the folder's, in member order.
    std::vector<std::string> names;
    EXPECT_TRUE(main->List(".*\\.xml", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"DIFFUSE.XML", "extra.xml"}));
    // The name exists only in the folder, so one matching member is enough for true. The pattern
    // below fails because it has to cover the whole name.
    EXPECT_TRUE(main->List("wood\\.dds", nullptr));
    EXPECT_FALSE(main->List("diffuse", nullptr));
}

TEST_F(TextureFolderTest, FolderAtTheFrontOverridesResources)
{
    Storage::CMainStorage* main = Storage::GetMainStorage();
    // With true the folder becomes the first member and its shared.dds hides the resource. Names
    // it lacks still fall through to the resources.
    main->AddStorage(&m_Recorder, true);
    EXPECT_EQ(main->GetStorages()[0], &m_Recorder);
    EXPECT_EQ(OpenRead(main, "SHARED.DDS"), "folder shared");
    EXPECT_EQ(OpenRead(main, "DIFFUSE.XML"), "resource diffuse");
}

TEST_F(TextureFolderTest, RemovingTheFolderClosesFilesStillOpenThroughIt)
{
    Storage::CMainStorage* main = Storage::GetMainStorage();
    main->AddStorage(&m_Recorder, false);
    IStorageFile* fromFolder = main->Open("wood.dds");
    IStorageFile* closedEarly = main->Open("extra.xml");
    IStorageFile* fromResources = main->Open("DIFFUSE.XML");
    ASSERT_NE(fromFolder, nullptr);
    ASSERT_NE(closedEarly, nullptr);
    ASSERT_NE(fromResources, nullptr);
    // Closed before the removal, so that the removal can be shown not to close it a second time.
    main->Close(closedEarly);
    ASSERT_EQ(m_Recorder.m_Closed.size(), 1u);

    // Closes what is still open through this member, here only fromFolder. That pointer must not
    // be used afterwards.
    main->RemoveStorage(&m_Recorder);
    EXPECT_EQ(m_Recorder.m_Closed, (std::vector<IStorageFile*>{closedEarly, fromFolder}));
    EXPECT_EQ(main->GetStorages().size(), 1u);
    EXPECT_EQ(OpenRead(main, "wood.dds"), "(none)");

    // The resource file is still open and still read.
    EXPECT_EQ(ReadAll(fromResources), "resource diffuse");
    main->Close(fromResources);
}

TEST_F(TextureFolderTest, CloseIgnoresFilesItDidNotHandOut)
{
    Storage::CMainStorage* main = Storage::GetMainStorage();
    main->AddStorage(&m_Recorder, false);
    // Opened at the member itself, so the main storage has no record of this file and must leave
    // it open. Whoever opened it this way also closes it there.
    IStorageFile* direct = m_Recorder.Open("wood.dds");
    ASSERT_NE(direct, nullptr);
    main->Close(direct);
    EXPECT_TRUE(m_Recorder.m_Closed.empty());
    EXPECT_EQ(ReadAll(direct), "folder wood");  // still open
    m_Recorder.Close(direct);
    main->Close(nullptr);
}

TEST(MetaStorage, MembersAreAskedInOrderAndRemovedByFirstOccurrence)
{
    CDiskStorage folderA, folderB;
    std::string a = TestPaths::Scratch("MetaA"), b = TestPaths::Scratch("MetaB");
    WriteFile(a + "\\x.txt", "from a");
    WriteFile(b + "\\x.txt", "from b");
    WriteFile(b + "\\y.txt", "only b");
    folderA.SetRoot(a);
    folderB.SetRoot(b);

    CMetaStorage meta;
    // Without members, opening and listing fail quietly.
    EXPECT_EQ(meta.Open("x.txt"), nullptr);
    EXPECT_FALSE(meta.List(".*", nullptr));
    meta.AddStorage(&folderA, false);
    meta.AddStorage(&folderB, false);
    // The same storage may be listed twice: the order is now A, B, A.
    meta.AddStorage(&folderA, false);  // twice in the list
    EXPECT_EQ(OpenRead(&meta, "x.txt"), "from a");
    EXPECT_EQ(OpenRead(&meta, "y.txt"), "only b");

    // Only the first A goes, leaving B, A. Both have x.txt, so the answer changes from "from a" to
    // "from b".
    meta.RemoveStorage(&folderA);
    EXPECT_EQ(meta.GetStorages(), (std::vector<Storage::IStorage*>{&folderB, &folderA}));
    EXPECT_EQ(OpenRead(&meta, "x.txt"), "from b");
    CDiskStorage stranger;
    // Removing a storage that was never added leaves the list as it is.
    meta.RemoveStorage(&stranger);
    EXPECT_EQ(meta.GetStorages().size(), 2u);
    // The time comes from the same member that supplies the file, now folder B.
    EXPECT_EQ(meta.GetModifiedTime("x.txt"), folderB.GetModifiedTime("x.txt"));
    EXPECT_EQ(meta.GetModifiedTime("nothing.txt"), 0);
}
