// Usage hits without the network: the switch that turns them off, URL
// encoding, the hits' queries and header block, and the installation's
// identity under the maker key.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Telemetry/HttpClient.h"
#include "support/RegistryRedirect.h"

namespace
{
// Checks usage hits as text, by giving BuildHitQuery chosen times and reading its query back, and
// checks the registry values behind the switch and the installation's identity. MakeHits and
// MakePlayerHits prepare an object aimed at the loopback. Cases that use FieldsAfter take the base
// query first, because it cuts exactly that prefix off and splits the rest into ordered pairs for
// Keys and Find. Hits built on one object share its counters, so the order of the calls within a
// case decides the expected values. The failure hooks outlive a case, so the case that sets one
// also resets it.
const char* const MakerKey = "Software\\Brindlecor";
const char* const ValueName = "DisableAnalytics";

// Sets the value as the case wants it (type 0: absent) and deletes it again.
class DisableAnalyticsValue
{
public:
    // The value is deleted before the type is looked at, so a case does not start with a leftover
    // and type 0 ends up with no value. Only REG_SZ uses data; REG_DWORD writes the fixed number
    // 1.
    DisableAnalyticsValue(DWORD type, const std::string& data)
    {
        // Opens the key if it exists and creates it otherwise, so the cases also run in a registry
        // without it. KEY_SET_VALUE is enough both to write and to delete values.
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, MakerKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &m_Key, nullptr);
        RegDeleteValueA(m_Key, ValueName);
        // The size passed counts the terminating zero: the empty string is stored as one byte and
        // "0" as two.
        if (type == REG_SZ)
            RegSetValueExA(m_Key, ValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>(data.size() + 1));
        else if (type == REG_DWORD)
        {
            const DWORD number = 1;
            RegSetValueExA(m_Key, ValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
        }
    }
    // Only the value goes away; the key stays, even if the constructor created it.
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
    // What counts is that a REG_SZ value exists, not what it says: "0" and the empty string turn
    // hits off as "1" does, while a REG_DWORD of 1 leaves them on.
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
        // Lives for one pass of the loop, so the destructor removes the value before the next case
        // is set up.
        DisableAnalyticsValue value(c.type, c.data);
        EXPECT_EQ(IsAnalyticsDisabled(), c.disabled);
    }
}

// --- URL encoding and hit queries -------------------------------------------------

TEST(UrlEncodeTest, KeepsUnreservedCharactersAndEncodesEveryOtherByte)
{
    // Encoding goes by bytes, not characters: the UTF-8 bytes C3 A9 become two escapes. '&' and
    // '=' are escaped too, so an encoded value cannot end its field or start another one in a
    // query.
    const struct
    {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"AZaz09", "AZaz09"},
        {"-._~", "-._~"},
        {"a b", "a%20b"},
        {"Night Scene/Main", "Night%20Scene%2FMain"},
        {"100%", "100%25"},
        {"\xC3\xA9", "%C3%A9"},
        {"a=b&c", "a%3Db%26c"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

namespace
{
// A vector of pairs keeps the order of the fields and any repeated key, which a map would lose.
typedef std::vector<std::pair<std::string, std::string>> Fields;

// The fields of a query after its base part, in order.
Fields FieldsAfter(const std::string& query, const std::string& base)
{
    Fields fields;
    // A wrong prefix is recorded as a failure and gives an empty list, so a later Find in it
    // returns null.
    if (query.compare(0, base.size(), base) != 0)
    {
        ADD_FAILURE() << "query does not start with the base query: " << query;
        return fields;
    }
    std::string rest = query.substr(base.size());
    // Each pass starts at the '&' before a field. For "&a=1&b" the first pass finds next = 4,
    // takes the 3 characters "a=1" and moves to 4; the second finds no further '&', takes "b" and
    // moves to the end, 6.
    size_t pos = 0;
    while (pos < rest.size())
    {
        // Only the first pass can fail here, when the text after the base does not start with '&';
        // later positions were found by searching for one.
        EXPECT_EQ(rest[pos], '&') << rest;
        const size_t next = rest.find('&', pos + 1);
        const std::string field = rest.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        const size_t equals = field.find('=');
        // Without an '=' the whole field becomes the key and the value is empty. Values are not
        // decoded, which is why the cases compare with "%20" and "%2F".
        fields.emplace_back(field.substr(0, equals), equals == std::string::npos ? "" : field.substr(equals + 1));
        pos = next == std::string::npos ? rest.size() : next;
    }
    return fields;
}

std::vector<std::string> Keys(const Fields& fields)
{
    std::vector<std::string> keys;
    for (const auto& field : fields)
        keys.push_back(field.first);
    return keys;
}

// Gives the first match, or null for an absent key. The pointer leads into the vector passed in,
// so that vector must outlive it; do not pass a temporary.
const std::string* Find(const Fields& fields, const std::string& key)
{
    for (const auto& field : fields)
        if (field.first == key)
            return &field.second;
    return nullptr;
}

// An analytics object whose hits (the "end" of its destruction included)
// go to the loopback's discard port, where nothing listens.
std::unique_ptr<GoogleAnalytics4> MakeHits(int sessionCount, bool firstVisit, const std::string& clientId = "CID-1")
{
    std::unique_ptr<GoogleAnalytics4> hits(new GoogleAnalytics4(sessionCount, firstVisit, clientId));
    // Both settings come before the return, since destroying the object sends a hit to whatever
    // host the client has by then.
    hits->GetHttpClient()->SetHost("127.0.0.1:9");
    hits->GetHttpClient()->SetSecure(false);
    return hits;
}

// The player's object after its start-up set-up on one monitor.
std::unique_ptr<GoogleAnalytics4> MakePlayerHits(bool firstVisit)
{
    std::unique_ptr<GoogleAnalytics4> hits = MakeHits(7, firstVisit);
    // The screen resolution and the user language go into the base query; the name, the version
    // and the user properties come out as "up." or "upn." fields behind it.
    hits->SetAppName("Thornwick");
    hits->SetAppVersion("1.0.abc");
    hits->SetScreenResolution("1280x1024");
    hits->SetUserLanguage("en");
    // The properties are not set in alphabetical order, so the sorted keys expected of the hits
    // cannot come from the order of these calls.
    hits->SetUserProperty("language", "en");
    hits->SetUserProperty("os_version", "6.1.7601");
    hits->SetUserProperty("is_wallpaper", "False");
    hits->SetUserProperty("screen_count", "1");
    hits->SetUserProperty("screen_size", "1280x1024");
    hits->SetUserProperty("country", "US");
    hits->SetUserProperty("os_language", "en");
    return hits;
}
} // namespace

TEST(GoogleAnalytics4Test, BaseQueryCarriesMeasurementIdClientIdAndTheSettersInCallOrder)
{
    std::unique_ptr<GoogleAnalytics4> hits = MakeHits(1, false, "ABC-123");
    EXPECT_EQ(hits->GetBaseQuery(), "v=2&tid=D-IR3OD7EV5U&cid=ABC-123&seg=1");
    hits->SetScreenResolution("800x600");
    hits->SetUserLanguage("de");
    // A repeated setter appends a second field and leaves the first in place, so "sr" appears
    // twice with "ul" between.
    hits->SetScreenResolution("1024x768");
    EXPECT_EQ(hits->GetBaseQuery(), "v=2&tid=D-IR3OD7EV5U&cid=ABC-123&seg=1&sr=800x600&ul=de&sr=1024x768");
    const std::string query = hits->BuildHitQuery("end", {}, timeGetTime());
    EXPECT_EQ(query.compare(0, hits->GetBaseQuery().size(), hits->GetBaseQuery()), 0) << query;
}

TEST(GoogleAnalytics4Test, FirstAndNextHitsOfAFreshInstallationCarryTheirFieldsInKeyOrder)
{
    std::unique_ptr<GoogleAnalytics4> hits = MakePlayerHits(true);
    // Read after the set-up, because the setters lengthen the base; an earlier copy would leave
    // "sr" and "ul" among the hit's own fields.
    const std::string base = hits->GetBaseQuery();
    const DWORD start = timeGetTime();

    const Fields first = FieldsAfter(hits->BuildHitQuery("timing", {{"value", "1234"}}, start + 50), base);
    // The whole list is compared, so an extra, missing or misplaced field fails. The order is by
    // character code: '_' comes before the small letters, and "up." before "upn." because '.' is
    // less than 'n'.
    const std::vector<std::string> firstKeys = {
        "_et", "_fv", "_p", "_s", "_ss", "en", "epn.value", "sct", "sid", "up.app_name", "up.app_version",
        "up.country", "up.is_wallpaper", "up.language", "up.os_language", "up.os_version", "up.screen_size",
        "upn.screen_count"};
    EXPECT_EQ(Keys(first), firstKeys);
    // A value of digits alone gets the prefix "epn." or "upn.", as "1234" and "1" do; "6.1.7601"
    // and "1280x1024" stay text under "up.".
    const std::pair<const char*, std::string> firstValues[] = {
        {"_fv", "1"}, {"_s", "1"}, {"_ss", "1"}, {"en", "timing"}, {"epn.value", "1234"}, {"sct", "7"},
        {"sid", std::to_string(hits->GetSessionId())}, {"up.app_name", "Thornwick"}, {"up.app_version", "1.0.abc"},
        {"upn.screen_count", "1"}, {"up.screen_size", "1280x1024"}};
    for (const auto& value : firstValues)
    {
        const std::string* found = Find(first, value.first);
        // Leaves the case when the field is missing, before the null pointer is dereferenced.
        ASSERT_NE(found, nullptr) << value.first;
        EXPECT_EQ(*found, value.second) << value.first;
    }
    // "_p" has no fixed value to compare with, so only its presence and its upper bound are
    // checked.
    const std::string* page = Find(first, "_p");
    ASSERT_NE(page, nullptr);
    EXPECT_LE(std::atoi(page->c_str()), 32767);

    // The second hit of the same object drops "_fv" and "_ss" and raises "_s" to 2. Its "_et" is
    // the time since the hit before: 80 - 50 = 30.
    const Fields next = FieldsAfter(hits->BuildHitQuery("end", {}, start + 80), base);
    EXPECT_EQ(Find(next, "_fv"), nullptr);
    EXPECT_EQ(Find(next, "_ss"), nullptr);
    ASSERT_NE(Find(next, "_s"), nullptr);
    EXPECT_EQ(*Find(next, "_s"), "2");
    ASSERT_NE(Find(next, "_et"), nullptr);
    EXPECT_EQ(*Find(next, "_et"), "30");
}

TEST(GoogleAnalytics4Test, PageViewsKeepAlivesAndParameterMapping)
{
    // With firstVisit false even the first hit lacks "_fv", though it still carries "_ss".
    std::unique_ptr<GoogleAnalytics4> hits = MakeHits(3, false);
    // The three values probe the number test: an empty string is text, "0123" is a number and
    // keeps its leading zero, and one letter makes "12a" text.
    hits->SetUserProperty("empty", "");
    hits->SetUserProperty("zero_lead", "0123");
    hits->SetUserProperty("mixed", "12a");
    const std::string base = hits->GetBaseQuery();
    DWORD now = timeGetTime();

    // The page view's twin hits: page_view keeps only the location.
    const GoogleAnalytics4::Params page = {{"page_location", "Night Scene/Main"}, {"page_title", "Night Scene/Main"}};
    const Fields view = FieldsAfter(hits->BuildHitQuery("page_view", page, now += 10), base);
    // A page_view has no "_et" and no "sid", and takes the page only as "dl" and "dt"; the
    // ScreenView below repeats it in "ep." fields.
    EXPECT_EQ(Keys(view), (std::vector<std::string>{"_p", "_s", "_ss", "dl", "dt", "en", "sct", "up.empty",
                                                    "up.mixed", "upn.zero_lead"}));
    EXPECT_EQ(*Find(view, "dl"), "Night%20Scene%2FMain");
    EXPECT_EQ(*Find(view, "dt"), "Night%20Scene%2FMain");
    EXPECT_EQ(*Find(view, "en"), "page_view");
    EXPECT_EQ(*Find(view, "up.empty"), "");
    EXPECT_EQ(*Find(view, "upn.zero_lead"), "0123");

    // The page_view before it counts: "_s" is 2, "_ss" is gone and "_et" is the 1 ms between the
    // two.
    const Fields screen = FieldsAfter(hits->BuildHitQuery("ScreenView", page, now += 1), base);
    EXPECT_EQ(Keys(screen), (std::vector<std::string>{"_et", "_p", "_s", "dl", "dt", "en", "ep.page_location",
                                                      "ep.page_title", "sct", "sid", "up.empty", "up.mixed",
                                                      "upn.zero_lead"}));
    EXPECT_EQ(*Find(screen, "ep.page_location"), "Night%20Scene%2FMain");
    EXPECT_EQ(*Find(screen, "_et"), "1");
    EXPECT_EQ(*Find(screen, "_s"), "2");

    // The keep-alive goes out as a page view carrying the last page.
    const Fields alive = FieldsAfter(hits->BuildHitQuery("page_view", {}, now += 300000), base);
    EXPECT_EQ(Find(alive, "sid"), nullptr);
    EXPECT_EQ(Find(alive, "_et"), nullptr);
    EXPECT_EQ(*Find(alive, "dl"), "Night%20Scene%2FMain");

    // Numeric and other parameters, a caller's session id and debug mode.
    const GoogleAnalytics4::Params params = {
        {"count", "0123"}, {"blank", ""}, {"label", "12a"}, {"session_id", "999"}, {"debug_mode", "false"}};
    // The caller's session_id does not displace the object's own id. debug_mode works by being
    // present: even "false" gives "_dbg" the value 1.
    const Fields event = FieldsAfter(hits->BuildHitQuery("custom", params, now += 5), base);
    EXPECT_EQ(*Find(event, "epn.count"), "0123");
    EXPECT_EQ(*Find(event, "ep.blank"), "");
    EXPECT_EQ(*Find(event, "ep.label"), "12a");
    EXPECT_EQ(*Find(event, "sid"), std::to_string(hits->GetSessionId()));
    EXPECT_EQ(*Find(event, "_dbg"), "1");
    EXPECT_EQ(Find(event, "ep.session_id"), nullptr);
    EXPECT_EQ(Find(event, "ep.debug_mode"), nullptr);
}

TEST(GoogleAnalytics4Test, EngagementTimeSpansAWrapOfTheMillisecondClock)
{
    std::unique_ptr<GoogleAnalytics4> hits = MakeHits(1, false);
    const std::string base = hits->GetBaseQuery();
    // This hit is built only to set the time the next one measures from. The unsigned 32-bit
    // difference carries over the wrap: 0x100 - 0xFFFFFF00 = 0x200, or 512, made of 256 ms before
    // zero and 256 after.
    hits->BuildHitQuery("timing", {}, 0xFFFFFF00u);
    const Fields after = FieldsAfter(hits->BuildHitQuery("end", {}, 0x100u), base);
    ASSERT_NE(Find(after, "_et"), nullptr);
    EXPECT_EQ(*Find(after, "_et"), "512");
}

TEST(GoogleAnalytics4Test, HeaderBlockFollowsTheNamesAndFallsBackWithoutASystemAgent)
{
    // Set before the object is made, so the constructor and the first two setters all run without
    // a system agent.
    Telemetry::GetTestHooks().failUserAgent = true;
    std::unique_ptr<GoogleAnalytics4> hits = MakeHits(1, false);
    // The client's starting block, which stays until the application's name and version are set.
    EXPECT_STREQ(hits->GetHttpClient()->GetHeaders(),
                 "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
    hits->SetAppName("X");
    hits->SetAppVersion("1.2");
    EXPECT_EQ(std::string(hits->GetHttpClient()->GetHeaders()),
              "User-Agent: X/1.2\n"
              "Content-Length: 0\n"
              "Content-Type: text/plain; charset=utf-8\n"
              "Origin: https://www.brindlecor.com\n"
              "sec-fetch-site: cross-site\n"
              "sec-fetch-mode: no-cors\n"
              "sec-fetch-dest: empty\n"
              "Connection: close\n");
    Telemetry::GetTestHooks().failUserAgent = false;
    // Setting the name builds the block again, so with the hook off the same object changes to the
    // system's agent. The 12 characters compared are the length of "User-Agent: ".
    hits->SetAppName("Y");
    const std::string withAgent = hits->GetHttpClient()->GetHeaders();
    EXPECT_EQ(withAgent.compare(0, 12, "User-Agent: "), 0);
    EXPECT_EQ(withAgent.find("User-Agent: Y/"), std::string::npos) << withAgent;
}

// --- The installation's identity -----------------------------------------------

namespace
{
const char* const Maker = "Software\\Brindlecor";

bool IsGuidLayout(const std::string& id)
{
    // 32 hexadecimal digits and 4 dashes. Small letters are refused below, so the check also holds
    // ids to upper case.
    if (id.size() != 36)
        return false;
    for (size_t i = 0; i < id.size(); ++i)
    {
        // The groups have 8, 4, 4, 4 and 12 digits, so the dashes stand at 8, 8 + 5 = 13, 18 and
        // 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'A' && id[i] <= 'F')))
            return false;
    }
    return true;
}
} // namespace

TEST(UsageIdentityTest, ClientIdIsMadeOnceAndAnEmptyStoredIdIsKept)
{
    // In place before the first call, which has to find no id, make one and store it.
    RegistryRedirect registry("ClientId");
    const Telemetry::ClientGuid made = Telemetry::ReadOrCreateClientGuid();
    EXPECT_TRUE(made.firstVisit);
    EXPECT_TRUE(IsGuidLayout(made.id)) << made.id;
    std::string stored;
    ASSERT_TRUE(registry.GetString(Maker, "ClientGuid", stored));
    EXPECT_EQ(stored, made.id);

    const Telemetry::ClientGuid again = Telemetry::ReadOrCreateClientGuid();
    EXPECT_FALSE(again.firstVisit);
    EXPECT_EQ(again.id, made.id);

    // An empty value is not the same as a missing one: no id is made in its place and it does not
    // count as a first visit.
    registry.SetString(Maker, "ClientGuid", "");
    const Telemetry::ClientGuid empty = Telemetry::ReadOrCreateClientGuid();
    EXPECT_EQ(empty.id, "");
    EXPECT_FALSE(empty.firstVisit);
}

TEST(UsageIdentityTest, FailingGuidCreationGivesZerosInTheSameLayout)
{
    // While creation works two ids differ, so the zeros expected next come from the hook.
    EXPECT_NE(Telemetry::FormatGuid(), Telemetry::FormatGuid());
    Telemetry::GetTestHooks().failCoCreateGuid = true;
    EXPECT_EQ(Telemetry::FormatGuid(), "00000000-0000-0000-0000-000000000000");
    Telemetry::GetTestHooks().failCoCreateGuid = false;
}

TEST(UsageIdentityTest, SessionCountCountsOnFromStoredDigits)
{
    // A stored count goes up by one only if it consists of digits; "4a", an empty text or a value
    // of another type starts again at 1. The count stops at 2147483647 instead of wrapping, and
    // longer digit strings are cut down to it.
    const struct
    {
        const char* name;
        DWORD type; // 0: missing
        std::string stored;
        int count;
    } cases[] = {
        {"41", REG_SZ, "41", 42},
        {"not digits", REG_SZ, "4a", 1},
        {"empty", REG_SZ, "", 1},
        {"missing", 0, "", 1},
        {"number value", REG_DWORD, "", 1},
        {"largest signed", REG_SZ, "2147483646", 2147483647},
        {"at the largest", REG_SZ, "2147483647", 2147483647},
        {"beyond 32 bits", REG_SZ, "99999999999999999999", 2147483647},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew in each pass, so the count written by one case is not the stored value of the
        // next.
        RegistryRedirect registry("SessionCount");
        // The number stored for REG_DWORD is 41, which would give 42 if the type were ignored; the
        // case expects 1.
        if (c.type == REG_SZ)
            registry.SetString(Maker, "SessionCount", c.stored);
        else if (c.type == REG_DWORD)
            registry.SetDword(Maker, "SessionCount", 41);
        EXPECT_EQ(Telemetry::IncrementSessionCount(), c.count);
        std::string stored;
        // The new count is written as a string, even over a value that was a number.
        ASSERT_TRUE(registry.GetString(Maker, "SessionCount", stored));
        EXPECT_EQ(stored, std::to_string(c.count));
    }
}

TEST(UsageIdentityTest, WindowsVersionStringFromNumbersTextOrNeither)
{
    // The two numbers count only as a pair: 10 and 0 win over the text "6.3", but 10 without a
    // minor number gives way to "6.1".
    const char* const key = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    {
        // The braces end each redirect before the next begins, so values set in one block do not
        // reach another.
        RegistryRedirect registry("Version");
        registry.SetDword(key, "CurrentMajorVersionNumber", 10);
        // A stored 0 is a present minor number, not a missing one.
        registry.SetDword(key, "CurrentMinorVersionNumber", 0);
        registry.SetString(key, "CurrentVersion", "6.3");
        EXPECT_EQ(Telemetry::GetWindowsVersionString(), "10.0");
    }
    {
        RegistryRedirect registry("Version");
        registry.SetDword(key, "CurrentMajorVersionNumber", 10);
        registry.SetString(key, "CurrentVersion", "6.1");
        EXPECT_EQ(Telemetry::GetWindowsVersionString(), "6.1");
    }
    {
        RegistryRedirect registry("Version");
        EXPECT_EQ(Telemetry::GetWindowsVersionString(), "Unknown");
    }
}
