// Registry helpers against the real registry: round trips, type checks,
// values without a terminating zero, and which registry view is used.
#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
class RegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_SubKey = "Software\\ThornwickTests\\Registry" + std::to_string(GetCurrentProcessId());
        DeleteTree(KEY_WOW64_64KEY);
        DeleteTree(KEY_WOW64_32KEY);
    }
    void TearDown() override
    {
        DeleteTree(KEY_WOW64_64KEY);
        DeleteTree(KEY_WOW64_32KEY);
    }

    void DeleteTree(REGSAM view) { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), view, 0); }

    // Stores raw bytes with a chosen type, bypassing the helpers.
    void SetRaw(const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The stored type and size of a value in one view, or false when absent.
    // Asked through the wide API, which reports the stored (UTF-16) bytes as
    // they are; the ANSI query makes room for a terminating zero.
    bool QueryRaw(REGSAM view, const char* name, DWORD& type, DWORD& size)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        wchar_t wideName[64] = {};
        MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 64);
        size = 0;
        bool found = RegQueryValueExW(key, wideName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    }

    std::string m_SubKey;
};
} // namespace

TEST(Wow64, IsFalseForThisProcess)
{
    // The programs are built for x86-64, where there is no WOW64 layer: the
    // process's own registry view is the 64-bit one.
    BOOL wow64 = TRUE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);
    EXPECT_FALSE(IsWow64());
}

TEST_F(RegistryTest, WrittenStringsReadBackIdentically)
{
    // The stored data is exactly the text (as UTF-16): no terminating zero.
    const std::string values[] = {"1", "2: 42", "3: C:\\Program Files\\Thornwick 3D Screensaver",
                                  std::string(3000, 'x')};
    for (const std::string& value : values)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Value", value, true), 0);
        DWORD type = 0, size = 0;
        ASSERT_TRUE(QueryRaw(KEY_WOW64_64KEY, "Value", type, size));
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(size, static_cast<DWORD>(2 * value.size()));
        std::string read = "unchanged";
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Value", read, true), 0);
        EXPECT_EQ(read, value);
    }
}

TEST_F(RegistryTest, HelpersUseThe64BitViewWithEitherFlag)
{
    // A 32-bit build on 64-bit Windows would switch views by the flag; this
    // x86-64 build has only its native view, the 64-bit one, so both flags
    // must land there and never under Wow6432Node.
    for (bool use64 : {true, false})
    {
        SetUp();
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "View", "64", use64), 0);
        DWORD type = 0, size = 0;
        EXPECT_TRUE(QueryRaw(KEY_WOW64_64KEY, "View", type, size)) << "flag " << use64;
        EXPECT_FALSE(QueryRaw(KEY_WOW64_32KEY, "View", type, size)) << "not under Wow6432Node, flag " << use64;

        // A value only the 32-bit view holds is not seen.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        DWORD number = 32;
        RegSetValueExA(key, "Only32", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegSetValueExA(key, "Text32", 0, REG_SZ, reinterpret_cast<const BYTE*>("32"), 3);
        RegCloseKey(key);
        DWORD value = 0;
        std::string text = "unchanged";
        EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Only32", value, use64), E_FAIL);
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Text32", text, use64), E_FAIL);
        EXPECT_EQ(text, "unchanged");
    }
}

TEST_F(RegistryTest, StringReaderAcceptsDataWithOrWithoutZeroAndStopsAtTheFirstZero)
{
    // Stored sizes are bytes of data; a non-zero byte after the data keeps
    // the registry from adding a terminating zero of its own.
    struct Case
    {
        const char* name;
        std::string buffer;
        DWORD size;
        std::string expected;
    } cases[] = {
        {"Terminated", std::string("abc\0", 4), 4, "abc"},
        {"Unterminated", "abcX", 3, "abc"},
        {"EmbeddedZero", std::string("ab\0cdX", 6), 5, "ab"},
        {"LeadingZero", std::string("\0xX", 3), 2, ""},
    };
    for (const Case& c : cases)
    {
        SetRaw(c.name, REG_SZ, c.buffer.data(), c.size);
        DWORD type = 0, stored = 0;
        ASSERT_TRUE(QueryRaw(KEY_WOW64_64KEY, c.name, type, stored));
        EXPECT_EQ(stored, 2 * c.size) << c.name << ": stored as given, in UTF-16";
        std::string read = "unchanged";
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), c.name, read, true), 0) << c.name;
        EXPECT_EQ(read, c.expected) << c.name;
    }
}

TEST_F(RegistryTest, ReadersFailOnWrongTypesAndMissingValuesLeavingOutputsUnchanged)
{
    DWORD number = 7;
    SetRaw("Number", REG_DWORD, &number, sizeof number);
    SetRaw("Text", REG_SZ, "12", 2);
    SetRaw("Expand", REG_EXPAND_SZ, "%TEMP%", 6);
    SetRaw("Short", REG_BINARY, "\x01\x02", 2);

    std::string text = "unchanged";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Number", text, true), E_FAIL);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Expand", text, true), E_FAIL);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Missing", text, true), E_FAIL);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, (m_SubKey + "\\Absent").c_str(), "Text", text, true), E_FAIL);
    EXPECT_EQ(text, "unchanged");

    DWORD value = 99;
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Text", value, true), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Short", value, true), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Missing", value, true), E_FAIL);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Number", value, true), 0);
    EXPECT_EQ(value, 7u);
}

TEST_F(RegistryTest, EmptyValueSucceedsAndLeavesTheStringAsItWas)
{
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Empty", "", true), 0);
    DWORD type = 0, size = 1;
    ASSERT_TRUE(QueryRaw(KEY_WOW64_64KEY, "Empty", type, size));
    EXPECT_EQ(size, 0u);
    std::string read = "previous";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), "Empty", read, true), 0);
    EXPECT_EQ(read, "previous");
}

TEST_F(RegistryTest, EveryHelperFailsOnAnInvalidRootKey)
{
    HKEY invalid = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x0BADF00D));
    std::string text = "unchanged";
    DWORD value = 5;
    EXPECT_EQ(WriteRegistryString(invalid, "Key", "Name", "x", true), E_FAIL);
    EXPECT_EQ(ReadRegistryString(invalid, "Key", "Name", text, true), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(invalid, "Key", "Name", value, true), E_FAIL);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(value, 5u);
}
