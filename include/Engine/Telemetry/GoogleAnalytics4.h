// Usage hits: the analytics client, its query building, the switch that
// turns hits off and the installation's lasting identity.
#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>

class CHttpClient;

class GoogleAnalytics4
{
public:
    typedef std::map<std::string, std::string> Params;

    GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId);
    // Sends "end"; the HTTP client stays open until the process ends.
    virtual ~GoogleAnalytics4();

    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    void SetScreenResolution(const std::string& resolution);
    void SetUserLanguage(const std::string& language);
    void SetUserProperty(const std::string& name, const std::string& value);

    void SendEvent(const std::string& eventName);
    void SendPageView(const std::string& pageName);
    void SendTiming(unsigned int milliseconds);
    void SendHit(const std::string& eventName, Params params);

    // The query of one hit at the multimedia-clock time now (milliseconds);
    // advances the hit state exactly as sending it does.
    std::string BuildHitQuery(const std::string& eventName, Params params, DWORD now);

    std::string GetUserAgent();
    void BuildHeaders();

    CHttpClient* GetHttpClient() const { return m_pHttpClient; }
    const std::string& GetBaseQuery() const { return m_strBaseQuery; }
    int GetSessionId() const { return m_nSessionId; }

private:
    CHttpClient* m_pHttpClient; // never released
    std::string m_strClientId;
    std::string m_strBaseQuery;
    std::string m_strScreenResolution;
    std::string m_strUserLanguage;
    std::string m_strAppVersion;
    std::string m_strAppName;
    DWORD m_dwLastHitTime;
    std::string m_strPageLocation;
    int m_nSessionCount;
    int m_nSessionId;
    int m_nHitCounter;
    bool m_bFirstVisit;
    std::map<std::string, std::string> m_UserProperties;
};

// Percent-encodes every byte but ASCII letters, digits and "-", ".", "_", "~".
std::string UrlEncode(const std::string& text);

// True when "DisableAnalytics" exists as a string value (any content) under
// the maker key; a value of another type leaves hits on.
bool IsAnalyticsDisabled();

namespace Telemetry
{
// The maker key that holds the usage-hit identity.
extern const char* const MakerKey;
// String value under the maker key that replaces the collection host
// ("host" or "host:port").
extern const char* const HostOverrideValue;

struct ClientGuid
{
    std::string id;
    bool firstVisit;
};

// A new GUID as 36 upper-case characters (zeros when CoCreateGuid fails).
std::string FormatGuid();
// "ClientGuid" as stored, or a new one stored now (firstVisit true); an
// empty id when it can be neither read nor stored.
ClientGuid ReadOrCreateClientGuid();
// "SessionCount" plus one (1 when missing or not all digits), stored back.
// Counts beyond a signed 32-bit number stay at 2147483647.
int IncrementSessionCount();
// "major.minor" from the registry's version numbers, else its
// "CurrentVersion" text, else "Unknown".
std::string GetWindowsVersionString();

// Replacements of system answers for tests; all off by default.
struct TestHooks
{
    bool failUserAgent = false;   // ObtainUserAgentString fails
    bool failCoCreateGuid = false; // CoCreateGuid fails
    LANGID uiLanguage = 0;         // not 0: GetUserDefaultUILanguage's answer
};
TestHooks& GetTestHooks();
} // namespace Telemetry
