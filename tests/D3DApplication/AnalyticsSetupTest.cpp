// The framework's usage-hit set-up over a redirected HKEY_LOCAL_MACHINE: the
// client id and start count, the analytics object's properties and page, and
// the start-up hits.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>
#include <string>

#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Utils/Timer.h"
#include "support/RegistryRedirect.h"

namespace
{
// The rows seed and read back their values under this key, so it has to be the key the set-up
// itself uses; otherwise a stored count of 41 would not come back as 42.
const char* const Maker = "Software\\Brindlecor";

// Fixes the texts that end up in the query, so the expected fields can be written as constants.
// Name and hash are public members because each row sets them after construction and before
// SetupAnalytics.
class SetupApp : public CD3DApplication
{
public:
    SetupApp() : CD3DApplication("") {}
    std::string GetAppName() override { return m_Name; }
    std::string GetAppVersion() override { return "1.0"; }
    std::string GetBuildHash() override { return m_Hash; }
    std::string GetLanguage() override { return "de"; }

    std::string m_Name = "Thornwick";
    std::string m_Hash = "r1_abc";
};

// What the registry and the application hold before the set-up, then what must be there after it.
// For the client id, null and "" are different cases: an absent id is created, while an empty
// stored one stops the set-up.
struct Case
{
    const char* name;
    const char* storedCount; // null: no "SessionCount"
    const char* clientGuid;  // null: none stored yet
    std::string appName;
    std::string buildHash;
    bool wallpaper;
    int monitors;
    LANGID uiLanguage; // 0: the system's
    // Expected
    bool hits;
    // SessionCount as stored after the set-up; it is checked for the row without hits too.
    std::string count;
    std::string page;
    // The version, a dot and the part of the build hash after its last underscore: "x_y_z" gives
    // 1.0.z, "abc" without an underscore is taken whole, and an empty hash leaves "1.0.".
    std::string appVersion;
};

bool Has(const std::string& query, const std::string& field)
{
    // The added separators make this a match of a whole field: "sct=4" is not found in a query
    // that holds "sct=42". A field at the very start of the query is not found, since it has no
    // separator before it.
    return (query + "&").find("&" + field + "&") != std::string::npos;
}
} // namespace

TEST(AnalyticsSetupTest, SetsUpIdentityPropertiesPageAndStartUpHits)
{
    const Case cases[] = {
        {"fresh installation", nullptr, nullptr, "Thornwick", "r1234_abcdef", false, 1, 0, true, "1",
         "Thornwick/Screensaver", "1.0.abcdef"},
        {"counted on, wallpaper, three monitors", "41", nullptr, "My App", "abc", true, 3, 0, true, "42",
         "My_App/Wallpaper", "1.0.abc"},
        {"count not digits, empty hash", "4a", "11111111-2222-3333-4444-555555555555", "A", "", false, 1,
         LOCALE_CUSTOM_UI_DEFAULT, true, "1", "A/Screensaver", "1.0."},
        {"empty count", "", nullptr, "A", "x_y_z", false, 1, 0, true, "1", "A/Screensaver", "1.0.z"},
        {"empty client id", "41", "", "A", "", false, 1, 0, false, "41", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the application, so the seeds are in place when the set-up reads them,
        // and destroyed after it.
        RegistryRedirect registry("AnalyticsSetup");
        // Secure posts to the loopback's discard port: every hit is lost.
        registry.SetString(Maker, Telemetry::HostOverrideValue, "127.0.0.1:9");
        if (c.storedCount)
            registry.SetString(Maker, "SessionCount", c.storedCount);
        if (c.clientGuid)
            registry.SetString(Maker, "ClientGuid", c.clientGuid);
        Telemetry::GetTestHooks().uiLanguage = c.uiLanguage;

        SetupApp app;
        app.m_Name = c.appName;
        app.m_Hash = c.buildHash;
        app.m_bWallpaperMode = c.wallpaper;
        app.Device().PresentParams().BackBufferWidth = 1280;
        app.Device().PresentParams().BackBufferHeight = 1024;
        app.Device().UseMainPresentParams();
        app.Displays().SetMonitorCount(static_cast<DWORD>(c.monitors));
        // Every monitor gets a size of its own, so swapped entries would show: monitor 1 spans
        // 1000 to 1900 and 0 to 610, which is 900x610, and monitor 2 is 1000x620.
        for (int i = 0; i < c.monitors; ++i)
            app.Displays().Monitor(i).Rect = RECT{i * 1000, 0, i * 1000 + 800 + i * 100, 600 + i * 10};
        app.m_pAppTimer->SetTime(2.5f);
        app.SetupAnalytics();
        // Reset before the first ASSERT, which could leave the function with the hook still set
        // for later tests.
        Telemetry::GetTestHooks().uiLanguage = 0;

        std::string stored;
        ASSERT_TRUE(registry.GetString(Maker, "SessionCount", stored));
        EXPECT_EQ(stored, c.count);
        if (!c.hits)
        {
            EXPECT_EQ(app.m_pAnalytics, nullptr);
            continue;
        }
        ASSERT_NE(app.m_pAnalytics, nullptr);
        std::string clientId;
        ASSERT_TRUE(registry.GetString(Maker, "ClientGuid", clientId));
        // A stored id must survive unchanged; a newly made one can only be checked by its length,
        // 36 characters for a GUID without braces.
        if (c.clientGuid)
        {
            EXPECT_EQ(clientId, c.clientGuid);
        }
        EXPECT_EQ(clientId.size(), 36u);
        EXPECT_EQ(app.m_strAnalyticsPage, c.page);
        EXPECT_GE(app.m_fLastAnalyticsHit, 2.5f);
        EXPECT_LT(app.m_fLastAnalyticsHit, 10.0f);

        // A probe hit shows the state the set-up left: three hits sent.
        const std::string query = app.m_pAnalytics->BuildHitQuery("probe", {}, timeGetTime());
        const std::string base = "v=2&tid=D-IR3OD7EV5U&cid=" + clientId + "&seg=1&sr=1280x1024&ul=de&";
        EXPECT_EQ(query.compare(0, base.size(), base), 0) << query;
        EXPECT_TRUE(Has(query, "_s=4")) << query;
        EXPECT_TRUE(Has(query, "sct=" + c.count)) << query;
        EXPECT_FALSE(Has(query, "_fv=1")) << query;
        // The name is the page up to its slash, so "My App" is expected as My_App.
        EXPECT_TRUE(Has(query, "up.app_name=" + c.page.substr(0, c.page.find('/')))) << query;
        EXPECT_TRUE(Has(query, "up.app_version=" + c.appVersion)) << query;
        EXPECT_TRUE(Has(query, "up.language=de")) << query;
        EXPECT_TRUE(Has(query, std::string("up.is_wallpaper=") + (c.wallpaper ? "True" : "False"))) << query;
        EXPECT_TRUE(Has(query, "upn.screen_count=" + std::to_string(c.monitors))) << query;
        EXPECT_TRUE(Has(query, "up.screen_size=800x600")) << query;
        // Comparing with the condition checks both ways: the field must be present with enough
        // monitors and absent with fewer.
        EXPECT_EQ(Has(query, "up.screen_size2=900x610"), c.monitors >= 2) << query;
        EXPECT_EQ(Has(query, "up.screen_size3=1000x620"), c.monitors >= 3) << query;
        EXPECT_EQ(query.find("screen_size4"), std::string::npos) << query;
        EXPECT_NE(query.find("&up.os_version="), std::string::npos) << query;
        EXPECT_EQ(query.find("&up.os_language=") != std::string::npos, c.uiLanguage != LOCALE_CUSTOM_UI_DEFAULT)
            << query;
        EXPECT_TRUE(Has(query, "dl=" + UrlEncode(c.page))) << query;
    }
}
