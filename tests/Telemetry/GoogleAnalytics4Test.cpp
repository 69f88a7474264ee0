// The switch that turns usage hits off: a string value of any content under
// the maker key, never a value of another type.
#include <windows.h>

#include <gtest/gtest.h>
#include <string>

#include "Engine/Telemetry/GoogleAnalytics4.h"

namespace
{
const char* const MakerKey = "Software\\Brindlecor";
const char* const ValueName = "DisableAnalytics";

// Sets the value as the case wants it (type 0: absent) and deletes it again.
class DisableAnalyticsValue
{
public:
    DisableAnalyticsValue(DWORD type, const std::string& data)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, MakerKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &m_Key, nullptr);
        RegDeleteValueA(m_Key, ValueName);
        if (type == REG_SZ)
            RegSetValueExA(m_Key, ValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>(data.size() + 1));
        else if (type == REG_DWORD)
        {
            const DWORD number = 1;
            RegSetValueExA(m_Key, ValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
        }
    }
    ~DisableAnalyticsValue()
    {
        RegDeleteValueA(m_Key, ValueName);
        RegCloseKey(m_Key);
    }

private:
    HKEY m_Key = nullptr;
};
} // namespace

TEST(AnalyticsSwitchTest, AnyStringValueTurnsHitsOffOtherTypesDoNot)
{
    const struct
    {
        const char* name;
        DWORD type;
        std::string data;
        bool disabled;
    } cases[] = {
        {"absent", 0, "", false},
        {"empty string", REG_SZ, "", true},
        {"string 0", REG_SZ, "0", true},
        {"string 1", REG_SZ, "1", true},
        {"number 1", REG_DWORD, "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisableAnalyticsValue value(c.type, c.data);
        EXPECT_EQ(IsAnalyticsDisabled(), c.disabled);
    }
}
