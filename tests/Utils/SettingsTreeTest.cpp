// The settings tree: paths, typed reads, and its registry and text forms
// against the real (Wine) registry.
#include "Engine/Utils/SettingsTree.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace
{
// Relative to HKEY_LOCAL_MACHINE. The fixture deletes this key with its whole subtree, so it must
// never name a key that holds real settings.
const char* const kTestKey = "Software\\Brindlecor\\Thornwick 3D Screensaver Tests\\SettingsTree";

// A scratch key under HKLM in the 64-bit view, emptied before and after each test.
class SettingsRegistryTest : public testing::Test
{
protected:
    // The result is ignored because the key is normally absent here; the call matters when an
    // earlier run stopped before TearDown.
    void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestKey); }

    // Creates the key when it is missing, so opening never shows whether a save made it. Returns
    // null on failure; otherwise the caller must close the handle.
    static HKEY OpenKey(const std::string& sub = std::string())
    {
        std::string path = kTestKey;
        if (!sub.empty())
            path += "\\" + sub;
        HKEY key = nullptr;
        // KEY_WOW64_64KEY keeps a 32-bit build out of the redirected view of HKLM\Software, so the
        // helpers look at the 64-bit keys whatever the build.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return nullptr;
        return key;
    }

    // The stored bytes of a value, exactly as the registry holds them.
    static bool ReadRaw(const std::string& sub, const std::string& name, DWORD& type, std::string& bytes)
    {
        HKEY key = OpenKey(sub);
        if (!key)
            return false;
        DWORD size = 0;
        // With no buffer, this call only reports the type and the size in bytes, which the second
        // call needs.
        LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
        if (result == ERROR_SUCCESS)
        {
            bytes.assign(size, '\0');
            result = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(&bytes[0]), &size);
            // The size comes back as the count really read. No zero is trimmed, so a stored
            // terminator stays in the string and shows up in a comparison.
            bytes.resize(size);
        }
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    // Writes exactly the bytes given, with a terminating zero only if the string itself contains
    // one. A failed ASSERT leaves this helper alone; the calling test goes on.
    static void WriteRaw(const std::string& name, DWORD type, const std::string& bytes)
    {
        HKEY key = OpenKey();
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};
} // namespace

// --- Paths and typed reads ---------------------------------------------------

TEST(SettingsTree, GetCreatesFoldersOnTheWayAndAnUndefinedLeaf)
{
    Node tree;
    // The reference points into the tree, which is why the assignment through it below is seen by
    // a later Get of the same path.
    CSettingsValue& leaf = tree.Get("A/B");
    EXPECT_EQ(leaf.GetType(), CSettingsValue::Undefined);
    EXPECT_EQ(leaf.GetInt(), 0);
    EXPECT_TRUE(tree.HasValue("A/B", CSettingsValue::Undefined));
    EXPECT_TRUE(tree.HasValue("A", CSettingsValue::Folder));
    EXPECT_FALSE(tree.HasValue("A/B", CSettingsValue::Int));

    leaf = CSettingsValue(7);
    EXPECT_EQ(tree.Get("A/B").GetInt(), 7);
    EXPECT_FALSE(tree.HasValue("C", CSettingsValue::Undefined));
    // Asked twice on purpose: a HasValue that created its entry could still answer false the first
    // time, but the second call would then find an undefined "C".
    EXPECT_FALSE(tree.HasValue("C", CSettingsValue::Undefined)) << "HasValue must not create";
}

TEST(SettingsTree, PathBelowAPlainValueThrowsAndIsNeverFound)
{
    Node tree;
    tree.Get("A") = CSettingsValue(3);
    // "A" holds an Int and so has no children to search or extend; Get throws instead of turning
    // it into a folder.
    EXPECT_THROW(tree.Get("A/B"), Node::KeyNotFound);
    // Each type number from 0 to 4 is tried, so the refusal does not hang on asking for one
    // particular type, Undefined included.
    for (unsigned type = 0; type <= 4; ++type)
        EXPECT_FALSE(tree.HasValue("A/B", type)) << type;
    EXPECT_EQ(tree.Get("A").GetInt(), 3);
}

TEST(SettingsTree, GetOrFallsBackFromAMissingPerMonitorValue)
{
    Node tree;
    tree.Get("ModeWidth") = CSettingsValue(1024);
    char name[32];
    snprintf(name, sizeof(name), "ModeWidth%i", 2);
    // The name is "ModeWidth2", which has no entry yet. GetOr creates it as undefined and then
    // answers with the second path, giving 1024.
    EXPECT_EQ(tree.GetOr(name, "ModeWidth").GetInt(), 1024);
    EXPECT_TRUE(tree.HasValue(name, CSettingsValue::Undefined)) << "the looked-up entry stays behind";

    // Once the entry left behind gets a real value, the first path wins and 800 is returned, not
    // 1024.
    tree.Get(name) = CSettingsValue(800);
    EXPECT_EQ(tree.GetOr(name, "ModeWidth").GetInt(), 800);
}

TEST(SettingsTree, TypedReadsOfAnotherTypeGiveNeutralValues)
{
    struct Case
    {
        CSettingsValue value;
        int asInt;
        bool asBool;
        float asFloat;
        const char* asString;
        bool isFolder;
    };
    // Reads do not convert between types: the Int 5 gives 0.0 as a float and the string "1" gives
    // 0 as an int. Only GetBool draws on another type, being true for a nonzero Int.
    const Case cases[] = {
        {CSettingsValue(), 0, false, 0.0f, "", false},
        {CSettingsValue(5), 5, true, 0.0f, "", false},
        {CSettingsValue(0), 0, false, 0.0f, "", false},
        {CSettingsValue(2.5f), 0, false, 2.5f, "", false},
        {CSettingsValue("text"), 0, false, 0.0f, "text", false},
        {CSettingsValue(std::string("1")), 0, false, 0.0f, "1", false},
        {CSettingsValue(new Node), 0, false, 0.0f, "", true},
    };
    for (const Case& c : cases)
    {
        // Rows have no names, so a failure is traced by type number; the two Int rows share one
        // and differ only in the values reported.
        SCOPED_TRACE(c.value.GetType());
        EXPECT_EQ(c.value.GetInt(), c.asInt);
        EXPECT_EQ(c.value.GetUInt(), static_cast<unsigned>(c.asInt));
        EXPECT_EQ(c.value.GetBool(), c.asBool);
        EXPECT_EQ(c.value.GetFloat(), c.asFloat);
        EXPECT_EQ(c.value.GetString(), c.asString);
        EXPECT_EQ(c.value.GetFolder() != nullptr, c.isFolder);
    }
}

TEST(SettingsTree, CopiesOwnTheirChildTrees)
{
    Node tree;
    tree.Get("A/B") = CSettingsValue(1);
    Node copy(tree);
    // If the copy shared the child tree of "A", this write would also change the original, and its
    // read below would give 2 instead of 1.
    copy.Get("A/B") = CSettingsValue(2);
    EXPECT_EQ(tree.Get("A/B").GetInt(), 1);

    // Replacing a folder by a plain value drops its child tree.
    tree.Get("A") = CSettingsValue(9);
    EXPECT_EQ(tree.Get("A").GetInt(), 9);
    // Asked with HasValue because Get would throw here, now that "A" is a plain value.
    EXPECT_FALSE(tree.HasValue("A/B", CSettingsValue::Int));
    EXPECT_EQ(copy.Get("A/B").GetInt(), 2);
}

// --- Registry ----------------------------------------------------------------

TEST_F(SettingsRegistryTest, SaveWritesTypedTextWithoutTerminatingZero)
{
    Node tree;
    // Floats are written with six decimals, so 0.1f becomes "0.100000" behind the prefix "1: ".
    tree.Get("Gamma") = CSettingsValue(0.1f);
    tree.Get("Half") = CSettingsValue(0.5f);
    tree.Get("GraphicsQuality") = CSettingsValue(-3);
    tree.Get("Language") = CSettingsValue("de");
    tree.Get("Empty") = CSettingsValue("");
    // Get alone is enough to leave an undefined entry, which the save has to pass over.
    tree.Get("Unset");
    tree.Get("Folder/Inner") = CSettingsValue(12);
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kTestKey));

    struct Expected
    {
        const char* sub;
        const char* name;
        const char* bytes;
    };
    // A folder becomes a subkey: "Folder/Inner" is looked up as the value "Inner" in the key
    // "Folder". The digit before the colon gives the type: 1 float, 2 int, 3 string.
    const Expected expected[] = {
        {"", "Gamma", "1: 0.100000"},     {"", "Half", "1: 0.500000"},
        {"", "GraphicsQuality", "2: -3"}, {"", "Language", "3: de"},
        {"Folder", "Inner", "2: 12"},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.name);
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(ReadRaw(e.sub, e.name, type, bytes));
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(bytes, std::string(e.bytes)) << "byte for byte, no zero at the end";
    }
    DWORD type = 0;
    std::string bytes;
    // ReadRaw opens or creates the key itself, so with a working registry false means that the
    // value is absent.
    EXPECT_FALSE(ReadRaw("", "Empty", type, bytes)) << "an empty string is not written";
    EXPECT_FALSE(ReadRaw("", "Unset", type, bytes)) << "an undefined entry is not written";
}

TEST_F(SettingsRegistryTest, LoadMergesStoredValuesOverDefaults)
{
    struct Case
    {
        const char* name;
        DWORD type;
        // A std::string with an explicit length, since some rows contain zero bytes: "3: zero"
        // plus its terminator is 8 bytes.
        std::string stored; // as stored, terminating zero or not
        unsigned loadedType;
        int asInt;
        float asFloat;
        const char* asString;
    };
    using std::string;
    // The stored prefix decides the loaded type, even when the number is unreadable: "2: many"
    // becomes an Int of 0. Ints follow the C prefixes, so 0x10 is 16 and 010 is 8. Strings lose
    // leading blanks and end at a tab.
    const Case cases[] = {
        {"Hex", REG_SZ, "2: 0x10", CSettingsValue::Int, 16, 0, ""},
        {"Octal", REG_SZ, "2: 010", CSettingsValue::Int, 8, 0, ""},
        {"Negative", REG_SZ, "2: -42", CSettingsValue::Int, -42, 0, ""},
        {"NotANumber", REG_SZ, "2: many", CSettingsValue::Int, 0, 0, ""},
        {"Gamma", REG_SZ, "1: 1.250000", CSettingsValue::Float, 0, 1.25f, ""},
        {"Letters", REG_SZ, "1: abc", CSettingsValue::Float, 0, 0.0f, ""},
        {"Tabbed", REG_SZ, "3: a\tb", CSettingsValue::String, 0, 0, "a"},
        {"JustPrefix", REG_SZ, "3: ", CSettingsValue::String, 0, 0, ""},
        {"Blanks", REG_SZ, "3:    lead", CSettingsValue::String, 0, 0, "lead"},
        {"WithZero", REG_SZ, string("3: zero\0", 8), CSettingsValue::String, 0, 0, "zero"},
        {"WithoutZero", REG_SZ, "3: zero", CSettingsValue::String, 0, 0, "zero"},
        // A stored value replaces a default of another type.
        {"WasString", REG_SZ, "2: 5", CSettingsValue::Int, 5, 0, ""},
        // Not ours: the default stays.
        {"Dword", REG_DWORD, string("\x07\0\0\0", 4), CSettingsValue::String, 0, 0, "default"},
        {"OtherPrefix", REG_SZ, "4: 1", CSettingsValue::String, 0, 0, "default"},
        {"NoBlank", REG_SZ, "2:5", CSettingsValue::String, 0, 0, "default"},
    };

    Node tree;
    for (const Case& c : cases)
    {
        // Every row starts as the string "default", so a skipped value is recognised by that text
        // and a loaded number must have replaced the type as well.
        tree.Get(c.name) = CSettingsValue("default");
        WriteRaw(c.name, c.type, c.stored);
    }
    // Has no counterpart in the registry and must survive, because loading merges into the tree
    // and does not clear it.
    tree.Get("NotStored") = CSettingsValue(77);
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kTestKey));

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CSettingsValue& value = tree.Get(c.name);
        EXPECT_EQ(value.GetType(), c.loadedType);
        EXPECT_EQ(value.GetInt(), c.asInt);
        EXPECT_EQ(value.GetFloat(), c.asFloat);
        EXPECT_EQ(value.GetString(), c.asString);
    }
    EXPECT_EQ(tree.Get("NotStored").GetInt(), 77);
}

TEST_F(SettingsRegistryTest, LetterFloatLoadsAsZeroAfterAValidOne)
{
    // Values are read in registry order; a bad one must not inherit the last number.
    WriteRaw("A", REG_SZ, "1: 3.5");
    WriteRaw("B", REG_SZ, "1: xyz");
    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kTestKey));
    EXPECT_EQ(tree.Get("A").GetFloat(), 3.5f);
    // The prefix alone makes this a Float; only the number falls back to zero. A carried-over
    // result would read 3.5.
    EXPECT_EQ(tree.Get("B").GetType(), CSettingsValue::Float);
    EXPECT_EQ(tree.Get("B").GetFloat(), 0.0f);
}

TEST_F(SettingsRegistryTest, SavedTreeLoadsBackOverFreshDefaults)
{
    // With its three-character prefix the stored value is 10003 bytes long, so a small fixed read
    // buffer would cut it.
    const std::string longText(10000, 'x');
    Node saved;
    saved.Get("Gamma") = CSettingsValue(0.1f);
    saved.Get("UseDesktopRes") = CSettingsValue(1);
    saved.Get("PlayListName") = CSettingsValue(longText);
    saved.Get("Padded") = CSettingsValue("  padded");
    saved.Get("Language") = CSettingsValue("");
    saved.Get("Folder/Inner") = CSettingsValue(4.0f);
    ASSERT_TRUE(saved.SaveToRegistry(HKEY_LOCAL_MACHINE, kTestKey));

    Node loaded;
    loaded.Get("Language") = CSettingsValue("en");
    loaded.Get("UseDesktopRes") = CSettingsValue(0);
    // Deliberately a plain value where the registry holds a subkey, so that loading has to replace
    // it with a folder.
    loaded.Get("Folder") = CSettingsValue(5);
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, kTestKey));

    // Exact comparison holds because "0.100000" parses to the same float as 0.1f, despite only six
    // decimals being stored.
    EXPECT_EQ(loaded.Get("Gamma").GetFloat(), 0.1f) << "the float nearest to 0.1";
    EXPECT_EQ(loaded.Get("UseDesktopRes").GetInt(), 1);
    EXPECT_EQ(loaded.Get("PlayListName").GetString(), longText) << "long values load whole";
    EXPECT_EQ(loaded.Get("Padded").GetString(), "padded") << "leading blanks are lost";
    EXPECT_EQ(loaded.Get("Language").GetString(), "en") << "an empty string keeps the default";
    EXPECT_TRUE(loaded.HasValue("Folder", CSettingsValue::Folder)) << "a stored folder replaces a value";
    EXPECT_EQ(loaded.Get("Folder/Inner").GetFloat(), 4.0f);
}

TEST_F(SettingsRegistryTest, StoredNameBelowAPlainValueIsSkipped)
{
    // A registry value name may contain a slash, but the tree reads it as a path: "B" below "A".
    // As "A" is an Int here, that path cannot be created.
    WriteRaw("A/B", REG_SZ, "2: 1");
    WriteRaw("C", REG_SZ, "2: 2");
    Node tree;
    tree.Get("A") = CSettingsValue(3);
    // The unusable name is no failure: loading goes on to "C" and still reports true.
    EXPECT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kTestKey));
    EXPECT_EQ(tree.Get("A").GetInt(), 3);
    EXPECT_EQ(tree.Get("C").GetInt(), 2);
}

TEST_F(SettingsRegistryTest, MissingKeyOrRefusedWriteReportsFalse)
{
    Node tree;
    tree.Get("Kept") = CSettingsValue(1);
    // SetUp has removed the test key and nothing in this test creates it, so there is no key to
    // open.
    EXPECT_FALSE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, std::string(kTestKey) + "\\Missing"));
    EXPECT_EQ(tree.Get("Kept").GetInt(), 1);

    // A root that is no open key refuses the save.
    EXPECT_FALSE(tree.SaveToRegistry(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234)), "Child"));
}

// --- Text form -----------------------------------------------------------------

TEST(SettingsTree, TextFormRoundTrips)
{
    Node tree;
    tree.Get("Gamma") = CSettingsValue(1.5f);
    tree.Get("Count") = CSettingsValue(-4);
    tree.Get("Name") = CSettingsValue("two words");
    tree.Get("Folder/Inner") = CSettingsValue(8);
    tree.Get("Unset");
    std::string path = TestPaths::Scratch("SettingsText") + "\\settings.txt";
    tree.SaveToFile(path);

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(loaded.Get("Gamma").GetFloat(), 1.5f);
    EXPECT_EQ(loaded.Get("Count").GetInt(), -4);
    EXPECT_EQ(loaded.Get("Name").GetString(), "two words");
    EXPECT_EQ(loaded.Get("Folder/Inner").GetInt(), 8);
    // Unlike the registry form, the text form keeps undefined entries.
    EXPECT_TRUE(loaded.HasValue("Unset", CSettingsValue::Undefined));

    EXPECT_FALSE(loaded.LoadFromFile(path + ".missing"));
}

TEST(SettingsTree, TextLineTooLongEndsReading)
{
    std::string path = TestPaths::Scratch("SettingsLongLine") + "\\settings.txt";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // An entry takes three lines: name, type number, value. "First" is type 2 with value 1. The
    // 300 characters of "Long" exceed what the reader accepts for a line, so "Last" is never
    // reached.
    fprintf(file, "First\n2\n1\nLong\n3\n%s\nLast\n2\n3\n", std::string(300, 'y').c_str());
    // Closing flushes the buffered text, which must be on disk before LoadFromFile opens the path.
    fclose(file);

    Node tree;
    // An overlong line still counts as a successful load; entries read before it are kept.
    EXPECT_TRUE(tree.LoadFromFile(path));
    EXPECT_EQ(tree.Get("First").GetInt(), 1);
    EXPECT_FALSE(tree.HasValue("Long", CSettingsValue::String));
    EXPECT_FALSE(tree.HasValue("Last", CSettingsValue::Int));
}
