// The indexed pack storage: keys by type code, byte-wise look-up, listing in
// any letter case, and packs whose index or entries do not fit the file.
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/SSSFileStorage.h"
#include "StorageTestUtil.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using Storage::CDiskStorage;
using Storage::CSSSFileStorage;
using Storage::IStorageFile;
using StorageTest::CRecordingStorage;
using StorageTest::ReadAll;
using StorageTest::WriteFile;

namespace
{
// One entry to pack; type is the raw code stored in the index, not the suffix that shows up in the
// key.
struct SEntry
{
    std::string name, type, data;
};

// A pack as bytes, with where its fields lie so that a test can damage them.
struct SPack
{
    std::string bytes;
    // One element per entry, in entry order, each counted from the first byte of the pack: the
    // 2-byte name length, the 8-byte offset field, and the data block with its 4-byte size in
    // front.
    std::vector<size_t> nameLengthAt, offsetAt, blockAt;
};

// Appends the low bytes first: 9 in two bytes becomes 09 00. Bits above the given size are
// dropped.
void PutLE(std::string& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Overwrites in place and never grows the string, so at + size must lie within it.
void SetLE(std::string& bytes, size_t at, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Layout: a 4-byte index size, the index, then one block per entry (4-byte data size, data). The
// index holds a 2-byte count and, per entry, name length, name, type length, type and an 8-byte
// offset. It is built first because the blocks start only where it ends.
SPack BuildPack(const std::vector<SEntry>& entries)
{
    SPack pack;
    std::string index;
    PutLE(index, entries.size(), 2);
    std::vector<size_t> offsetInIndex;
    for (const SEntry& e : entries)
    {
        // The 4 is the index size field that will stand before the index. For the first entry only
        // the count has been written, so its name length lies at 4 + 2 = 6.
        pack.nameLengthAt.push_back(4 + index.size());
        PutLE(index, e.name.size(), 2);
        index += e.name;
        PutLE(index, e.type.size(), 2);
        index += e.type;
        offsetInIndex.push_back(index.size());
        // A placeholder: the offset is known only once the blocks are laid out, and is filled in
        // below.
        PutLE(index, 0, 8);
    }
    PutLE(pack.bytes, index.size(), 4);
    pack.bytes += index;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        pack.offsetAt.push_back(4 + offsetInIndex[i]);
        pack.blockAt.push_back(pack.bytes.size());
        // The block starts at the present end of the pack, and offsets count from the start of the
        // file, not from the end of the index.
        SetLE(pack.bytes, pack.offsetAt[i], pack.bytes.size(), 8);
        PutLE(pack.bytes, entries[i].data.size(), 4);
        pack.bytes += entries[i].data;
    }
    return pack;
}

// The order matters to the damage cases, which address entries by index: 0 is Cam01, the one that
// gets damaged, 1 is Box, whose block serves as a wrong target, and 2 is Lamp. The two "Dup"
// entries share a key, and "go" differs from "GO" only in letter case.
const std::vector<SEntry> kEntries = {
    {"Cam01", "C", "camera bytes"}, {"Box", "GO", "box bytes"},     {"Lamp", "L", "light"},
    {"Wood", "M", "material"},      {"Night", "Env", "environment"}, {"Raven", "go", "lower go"},
    {"Floor.dds", "TEX", "texture"}, {"Dup", "X", "first"},          {"Dup", "X", "second"},
};

class SSSFileStorageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = TestPaths::Scratch("PackStorage");
        m_Folder.SetRoot(m_Dir);
    }
    // Writes the pack and attaches a fresh storage to it.
    bool Attach(const std::string& bytes)
    {
        WriteFile(m_Dir + "\\scene.pak", bytes);
        m_Pack.reset(new CSSSFileStorage);
        return m_Pack->Attach(&m_Recorder, "scene.pak");
    }
    // "(none)" marks a key that did not open, which an empty string could not tell from an entry
    // without data.
    std::string OpenRead(const char* key)
    {
        IStorageFile* file = m_Pack->Open(key);
        if (!file)
            return "(none)";
        std::string data = ReadAll(file);
        m_Pack->Close(file);
        return data;
    }

    std::string m_Dir;
    CDiskStorage m_Folder;
    CRecordingStorage m_Recorder{&m_Folder};
    // Declared last so that it is destroyed first: its destructor closes the pack through
    // m_Recorder, which forwards to m_Folder, so both must still exist.
    std::unique_ptr<CSSSFileStorage> m_Pack;
};
} // namespace

TEST_F(SSSFileStorageTest, EntriesOpenByTypedKeyInExactLetterCase)
{
    ASSERT_TRUE(Attach(BuildPack(kEntries).bytes));
    // The type codes C, GO, L, M and Env add a suffix to the name; TEX, X and the lower-case "go"
    // leave it bare. A suffixed entry cannot be opened by its name alone, so "Cam01" gives
    // nothing.
    struct Case
    {
        const char* key;
        const char* content;
    } cases[] = {
        {"Cam01+camera", "camera bytes"}, {"Box+object", "box bytes"}, {"Lamp+light", "light"},
        {"Wood+material", "material"},    {"Night+environment", "environment"},
        {"Raven", "lower go"},  // "go" is not "GO": bare name
        {"Floor.dds", "texture"},
        {"Dup", "second"},  // the later of two equal keys
        {"cam01+camera", "(none)"},       {"CAM01+CAMERA", "(none)"},   {"Cam01", "(none)"},
        {"Box+Object", "(none)"},         {"Raven+object", "(none)"},   {"", "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenRead(c.key), c.content) << c.key;
    EXPECT_EQ(m_Pack->Open(nullptr), nullptr);

    std::vector<std::string> names;
    ASSERT_TRUE(m_Pack->List(".*", &names));
    // Compared without sorting, so the storage itself has to list in this order. Nine entries give
    // eight names because "Dup" is one key.
    EXPECT_EQ(names, (std::vector<std::string>{"Box+object", "Cam01+camera", "Dup", "Floor.dds",
                                               "Lamp+light", "Night+environment", "Raven",
                                               "Wood+material"}));
    names.clear();
    EXPECT_TRUE(m_Pack->List("CAM01\\+CAMERA", &names));
    EXPECT_EQ(names, std::vector<std::string>{"Cam01+camera"});
    EXPECT_TRUE(m_Pack->List(".*\\+OBJECT", nullptr));
    // The pattern has to match the whole key, and "cam01" covers only a part of "Cam01+camera".
    EXPECT_FALSE(m_Pack->List("cam01", &names));
}

TEST_F(SSSFileStorageTest, EntriesAreCopiesThatOutliveThePack)
{
    ASSERT_TRUE(Attach(BuildPack(kEntries).bytes));
    IStorageFile* box = m_Pack->Open("Box+object");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetSize(), 9u);
    // "box bytes" has 9 bytes, so from position 4 exactly 5 are left: GetData(5) succeeds and
    // GetData(6) is refused.
    box->Seek(4);
    const char* data = static_cast<const char*>(box->GetData(5));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, 5), "bytes");
    EXPECT_EQ(box->Tell(), 4u);
    EXPECT_EQ(box->GetData(6), nullptr);  // past the end

    // Destroying the pack storage hands the pack file back to its source.
    IStorageFile* pack = nullptr;
    // Opening an entry has closed nothing at the source, so the single Close recorded below can
    // only come from the destructor.
    ASSERT_TRUE(m_Recorder.m_Closed.empty());
    m_Pack.reset();
    ASSERT_EQ(m_Recorder.m_Closed.size(), 1u);
    pack = m_Recorder.m_Closed[0];
    EXPECT_NE(pack, box);
    char buffer[16] = {};
    // The position is still 4 because GetData does not move it, and the bytes are read after the
    // pack is gone.
    EXPECT_EQ(box->Read(buffer, 16), 5u);
    EXPECT_EQ(std::string(buffer, 5), "bytes");
    // Closed through a storage that never had a pack attached: an entry does not depend on the
    // storage that opened it.
    CSSSFileStorage().Close(box);
}

TEST_F(SSSFileStorageTest, EmptyMissingAndReattachedPacks)
{
    // A pack without entries is valid: its index is only the 2-byte count, so the file has 6
    // bytes. Attach succeeds and there is just nothing to list.
    ASSERT_TRUE(Attach(BuildPack({}).bytes));
    EXPECT_FALSE(m_Pack->List(".*", nullptr));

    // After a failed Attach the storage must still answer calls, as an empty one.
    m_Pack.reset(new CSSSFileStorage);
    EXPECT_FALSE(m_Pack->Attach(&m_Recorder, "missing.pak"));
    EXPECT_FALSE(m_Pack->List(".*", nullptr));
    EXPECT_EQ(m_Pack->Open("Box+object"), nullptr);

    // A second Attach gives the first pack back before taking the new one.
    ASSERT_TRUE(Attach(BuildPack(kEntries).bytes));
    // Counted after the helper has run, so that only the Close caused by the second Attach makes
    // the difference.
    size_t closed = m_Recorder.m_Closed.size();
    WriteFile(m_Dir + "\\other.pak", BuildPack({{"Other", "", "other"}}).bytes);
    ASSERT_TRUE(m_Pack->Attach(&m_Recorder, "other.pak"));
    EXPECT_EQ(m_Recorder.m_Closed.size(), closed + 1);
    EXPECT_EQ(OpenRead("Other"), "other");
    // The index is replaced, not merged: keys of the first pack are gone.
    EXPECT_EQ(OpenRead("Box+object"), "(none)");
}

TEST_F(SSSFileStorageTest, DamagedPacksNeverReadOutsideTheFile)
{
    // The lambdas below take their positions from this pack and damage a copy of its bytes, so
    // each case starts from an intact pack and has one fault.
    const SPack intact = BuildPack(kEntries);
    const size_t size = intact.bytes.size();
    struct Case
    {
        const char* what;
        std::function<void(std::string&)> damage;
        bool indexLost;  // else only Cam01's entry is lost
    } cases[] = {
        {"index size past the end", [&](std::string& b) { SetLE(b, 0, size, 4); }, true},
        {"index size of 4 GiB - 1", [&](std::string& b) { SetLE(b, 0, 0xFFFFFFFFu, 4); }, true},
        {"file shorter than the size field", [&](std::string& b) { b.resize(3); }, true},
        {"count larger than the entries", [&](std::string& b) { SetLE(b, 4, kEntries.size() + 1, 2); }, true},
        {"name length past the index",
         [&](std::string& b) { SetLE(b, intact.nameLengthAt[2], 0xFFFF, 2); }, true},
        {"offset past the end", [&](std::string& b) { SetLE(b, intact.offsetAt[0], size + 100, 8); }, false},
        {"offset beyond 32 bits",
         [&](std::string& b) { SetLE(b, intact.offsetAt[0], (1ull << 32) + intact.blockAt[1], 8); }, false},
        {"offset with the top bit set",
         [&](std::string& b) { SetLE(b, intact.offsetAt[0], 0x8000000000000000ull + intact.blockAt[1], 8); }, false},
        {"size field across the end", [&](std::string& b) { SetLE(b, intact.offsetAt[0], size - 2, 8); }, false},
        {"data past the end", [&](std::string& b) { SetLE(b, intact.blockAt[0], size, 4); }, false},
        {"data size of 4 GiB - 1", [&](std::string& b) { SetLE(b, intact.blockAt[0], 0xFFFFFFFFu, 4); }, false},
    };
    for (const Case& c : cases)
    {
        std::string bytes = intact.bytes;
        c.damage(bytes);
        ASSERT_TRUE(Attach(bytes)) << c.what;  // the file itself opened
        // Two offsets are Box's block plus 2^32 or plus the top bit. Cut to 32 bits they would
        // land on that block and Cam01 would read "box bytes". The offset size - 2 leaves only 2
        // bytes of the 4-byte size field inside the file.
        EXPECT_EQ(OpenRead("Cam01+camera"), "(none)") << c.what;
        if (c.indexLost)
        {
            // One bad record costs the whole index, including entries before it: the bad name
            // length belongs to entry 2, yet Box, entry 1, must be gone as well.
            EXPECT_FALSE(m_Pack->List(".*", nullptr)) << c.what;
            EXPECT_EQ(OpenRead("Box+object"), "(none)") << c.what;
        }
        else
        {
            // With a sound index the damage stays with the one entry, and its neighbours still
            // read correctly.
            EXPECT_EQ(OpenRead("Box+object"), "box bytes") << c.what;
            EXPECT_EQ(OpenRead("Floor.dds"), "texture") << c.what;
        }
    }
}
