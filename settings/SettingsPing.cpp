// The usage hit the settings program sends each time its dialog opens, and
// the program-wide client that stays alive for the "Visit..." event.
#include "SettingsDlg.h"

#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Utils/FormatString.h"

#include <vector>

namespace
{
// Builds a usage client from the stored client id and session count, gives it application, screen,
// system and language properties, and then sends one page view. The client is held in a
// function-local static, so it outlives the dialog method that made it. The method leaves early
// when analytics are disabled or no client id is available.
const char* const kApplicationName = "Thornwick";
const char* const kApplicationVersion = "1.0.4";

typedef LONG(WINAPI* RtlGetVersionFunction)(PRTL_OSVERSIONINFOW);
} // namespace

std::shared_ptr<GoogleAnalytics4>& SettingsUsageClient()
{
    // Released when the process ends, which sends the client's "end".
    static std::shared_ptr<GoogleAnalytics4> client;
    return client;
}

void CSettingsDlg::SendUsagePing()
{
    if (IsAnalyticsDisabled())
        return;
    std::string appName = kApplicationName;
    // The name is also the first part of the page path, so "A B" becomes "A_B/Settings".
    for (char& c : appName)
        if (c == ' ')
            c = '_';
    const Telemetry::ClientGuid guid = Telemetry::ReadOrCreateClientGuid();
    // Checked before the session count is incremented, so a run without an id uses up no session
    // number.
    if (guid.id.empty())
        return;
    std::shared_ptr<GoogleAnalytics4> client =
        std::make_shared<GoogleAnalytics4>(Telemetry::IncrementSessionCount(), guid.firstVisit, guid.id);
    // Replaces the client of an earlier opening; the local pointer and the static now share
    // ownership.
    SettingsUsageClient() = client;

    client->SetAppName(appName);
    client->SetAppVersion(kApplicationVersion);
    client->SetScreenResolution(
        FormatString("%ux%u", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    client->SetUserLanguage(GetLanguageCode());
    client->SetUserProperty("language", GetLanguageCode());

    if (HMODULE ntdll = LoadLibraryA("ntdll.dll"))
    {
        auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        if (getVersion)
        {
            RTL_OSVERSIONINFOEXW version = {};
            // The size must be set before the call: it tells RtlGetVersion that the longer
            // structure is passed.
            version.dwOSVersionInfoSize = sizeof(version);
            getVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&version));
            client->SetUserProperty("os_version", FormatString("%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                                                               static_cast<int>(version.dwMinorVersion),
                                                               static_cast<int>(version.dwBuildNumber)));
        }
        FreeLibrary(ntdll);
    }

    client->SetUserProperty("screen_count", FormatString("%u", m_NumMonitors));
    for (UINT i = 0; i < m_NumMonitors; ++i)
    {
        const RECT& rect = m_Monitors[i].Rect;
        const std::string size = FormatString("%ix%i", static_cast<int>(rect.right - rect.left),
                                              static_cast<int>(rect.bottom - rect.top));
        // The first monitor has no number, and the second (i = 1) becomes "screen_size2".
        client->SetUserProperty(i == 0 ? std::string("screen_size") : FormatString("screen_size%i", i + 1), size);
    }

    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    // Without a buffer the call returns the size needed, and 0 means failure; the second call then
    // fills a buffer of that size.
    const int geoSize = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (geoSize != 0)
    {
        std::vector<char> country(static_cast<size_t>(geoSize));
        if (GetGeoInfoA(nation, GEO_ISO2, country.data(), geoSize, 0))
            client->SetUserProperty("country", std::string(country.data()));
    }

    const LANGID uiLanguage = GetUserDefaultUILanguage();
    if (uiLanguage != LOCALE_CUSTOM_UI_DEFAULT)
    {
        const LCID locale = MAKELCID(uiLanguage, SORT_DEFAULT);
        const int size = GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, nullptr, 0);
        if (size != 0)
        {
            std::vector<char> language(static_cast<size_t>(size));
            if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, language.data(), size))
                client->SetUserProperty("os_language", std::string(language.data()));
        }
    }

    client->SendPageView(FormatString("%s/%s", appName.c_str(), "Settings"));
}
