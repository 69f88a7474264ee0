// Usage hits: the analytics client, which builds every hit's query from its
// own state and hands it to the asynchronous HTTP client without waiting.
#include "Engine/Telemetry/GoogleAnalytics4.h"

#include "Engine/Telemetry/HttpClient.h"
#include "Engine/Utils/Registry.h"

#include <mmsystem.h>
#include <urlmon.h>

#include <cstdlib>

#ifndef THORNWICK_ANALYTICS_MEASUREMENT_ID
#define THORNWICK_ANALYTICS_MEASUREMENT_ID "D-IR3OD7EV5U"
#endif
#ifndef THORNWICK_MAKER_WEB_ORIGIN
#define THORNWICK_MAKER_WEB_ORIGIN "https://localhost"
#endif

namespace
{
// Digits only: "12" passes, while "", "-3" and "1.5" fail. BuildHitQuery picks the numeric or the
// text prefix of a field by this test.
bool IsNumeric(const std::string& value)
{
    return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
}
} // namespace

std::string UrlEncode(const std::string& text)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    // Reserves for the worst case, in which every byte becomes a percent sign and two hex digits.
    out.reserve(text.size() * 3);
    // The bytes are read as unsigned: with a signed char, a byte from 0x80 up would give a
    // negative index into Hex. The two UTF-8 bytes C3 A9 come out as %C3%A9.
    for (unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0x0F];
        }
    }
    return out;
}

bool IsAnalyticsDisabled()
{
    // Any string value counts, the empty one included; a number does not.
    std::string value;
    return ReadRegistryString(HKEY_LOCAL_MACHINE, Telemetry::MakerKey, "DisableAnalytics", value, true) == 0;
}

// The host override is applied here because CHttpClient connects on its first request and keeps
// that connection, so a host set after the first hit would not be used.
GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId)
    : m_pHttpClient(nullptr), m_strClientId(clientId), m_dwLastHitTime(0),
      m_nSessionCount(sessionCount), m_nSessionId(0), m_nHitCounter(0), m_bFirstVisit(firstVisit)
{
    // The session's agent is taken before any name is known: "/" when the
    // system has no user-agent text.
    m_pHttpClient = new CHttpClient(GetUserAgent());
    m_strAppName = "undefined";
    std::string host;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, Telemetry::MakerKey, Telemetry::HostOverrideValue, host, true) ==
            0 &&
        !host.empty())
        m_pHttpClient->SetHost(host);
    // The start of every query. The client id goes in unencoded, so it must be query-safe already,
    // as hex digits and dashes are.
    m_strBaseQuery = "v=2&tid=" THORNWICK_ANALYTICS_MEASUREMENT_ID "&cid=" + m_strClientId + "&seg=1";
    m_nSessionId = std::rand() % 1000000001;
    // The first hit's engagement time is counted from construction.
    m_dwLastHitTime = timeGetTime();
}

// Destruction sends one more hit, and so opens the HTTP session if none was sent before.
GoogleAnalytics4::~GoogleAnalytics4()
{
    SendEvent("end");
}

// The name is stored before the headers are rebuilt, because GetUserAgent falls back to it.
void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_strAppName = name;
    SetUserProperty("app_name", name);
    BuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_strAppVersion = version;
    SetUserProperty("app_version", version);
    BuildHeaders();
}

// The text joins the base query as it stands, so it must be query-safe, such as 1920x1080. Each
// call appends another field.
void GoogleAnalytics4::SetScreenResolution(const std::string& resolution)
{
    m_strScreenResolution = resolution;
    m_strBaseQuery += "&sr=" + resolution;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language)
{
    m_strUserLanguage = language;
    m_strBaseQuery += "&ul=" + language;
}

// Setting a name again replaces its value, and later hits carry the new one.
void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    m_UserProperties[name] = value;
}

void GoogleAnalytics4::SendEvent(const std::string& eventName)
{
    SendHit(eventName == "supportSession" ? "page_view" : eventName, Params());
}

// The page_view goes first: it stores the new location, which the ScreenView hit then repeats in
// its own dl and dt fields.
void GoogleAnalytics4::SendPageView(const std::string& pageName)
{
    Params params;
    params["page_location"] = pageName;
    params["page_title"] = pageName;
    SendHit("page_view", params);
    SendHit("ScreenView", params);
}

void GoogleAnalytics4::SendTiming(unsigned int milliseconds)
{
    Params params;
    params["value"] = std::to_string(milliseconds);
    SendHit("timing", params);
}

// Post also returns false for a request that is merely pending, so its result says little here and
// is dropped. The hit stays counted even when sending fails.
void GoogleAnalytics4::SendHit(const std::string& eventName, Params params)
{
    const std::string query = BuildHitQuery(eventName, std::move(params), timeGetTime());
    m_pHttpClient->Post(("/g/collect?" + query).c_str());
}

// Building a query changes state: it advances the hit counter and the last hit time and uses up
// the first-visit mark. Call it once per hit sent.
std::string GoogleAnalytics4::BuildHitQuery(const std::string& eventName, Params params, DWORD now)
{
    std::string query = m_strBaseQuery;

    params["session_id"] = std::to_string(m_nSessionId);
    // Unsigned subtraction survives the wrap of timeGetTime: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    params["engagement_time_msec"] = std::to_string(static_cast<DWORD>(now - m_dwLastHitTime));
    m_dwLastHitTime = now;

    // The map orders the fields by name, whatever the order of the assignments below.
    std::map<std::string, std::string> fields;
    if (m_bFirstVisit)
    {
        fields["_fv"] = "1";
        m_bFirstVisit = false;
    }
    if (m_nHitCounter == 0)
    {
        fields["_ss"] = "1";
        m_nHitCounter = 1;
    }
    else
        ++m_nHitCounter;
    fields["sct"] = std::to_string(m_nSessionCount);
    fields["_s"] = std::to_string(m_nHitCounter);
    fields["_p"] = std::to_string(std::rand());
    fields["en"] = eventName;

    if (eventName == "page_view")
    {
        const auto location = params.find("page_location");
        if (location != params.end())
            m_strPageLocation = location->second;
    }
    else
    {
        for (const auto& param : params)
        {
            // Three parameters have short names of their own. The others are prefixed by value:
            // value "250" becomes epn.value, while page_title "Main" becomes ep.page_title.
            if (param.first == "engagement_time_msec")
                fields["_et"] = param.second;
            else if (param.first == "session_id")
                fields["sid"] = param.second;
            else if (param.first == "debug_mode")
                fields["_dbg"] = "1";
            else
                fields[(IsNumeric(param.second) ? "epn." : "ep.") + param.first] = param.second;
        }
    }
    // The location outlives its page_view, so later events are tied to the last page seen.
    if (!m_strPageLocation.empty())
    {
        fields["dl"] = m_strPageLocation;
        fields["dt"] = m_strPageLocation;
    }
    for (const auto& property : m_UserProperties)
        fields[(IsNumeric(property.second) ? "upn." : "up.") + property.first] = property.second;

    // Only values are encoded; parameter and property names must be query-safe.
    for (const auto& field : fields)
        query += "&" + field.first + "=" + UrlEncode(field.second);
    return query;
}

std::string GoogleAnalytics4::GetUserAgent()
{
    char agent[1024] = {};
    DWORD size = sizeof(agent);
    if (!Telemetry::GetTestHooks().failUserAgent && ObtainUserAgentString(0, agent, &size) >= 0)
        return agent;
    return m_strAppName + "/" + m_strAppVersion;
}

// Replaces the client's default headers. SetHeaders copies the text, so the local string may go.
// The session's own agent, fixed at construction, does not change.
void GoogleAnalytics4::BuildHeaders()
{
    const std::string headers = "User-Agent: " + GetUserAgent() +
                                "\n"
                                "Content-Length: 0\n"
                                "Content-Type: text/plain; charset=utf-8\n"
                                "Origin: " THORNWICK_MAKER_WEB_ORIGIN "\n"
                                "sec-fetch-site: cross-site\n"
                                "sec-fetch-mode: no-cors\n"
                                "sec-fetch-dest: empty\n"
                                "Connection: close\n";
    m_pHttpClient->SetHeaders(headers.c_str());
}
