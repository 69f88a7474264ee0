// The asynchronous HTTP client and the hits it carries, against the run's
// local collector on the loopback.
#include <windows.h>

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Telemetry/HttpClient.h"
#include "support/UsageCollector.h"

namespace
{
// Posts real requests to a collector on the loopback and compares what the client reports with
// what arrived. Posts finish asynchronously, so the cases wait in two ways:
// WaitForRequestsReleased until the request records are gone, and UsageCollector until a matching
// request has arrived. A static observer counts completions in the atomics here, which the cases
// share; SetUp therefore zeroes them, and TearDown waits for the requests before it takes the
// observer away. The GUID in each path keeps a case's requests apart from others.
std::atomic<int> g_Completions(0);
std::atomic<DWORD> g_LastCompletionError(0);

void CountCompletion(DWORD error)
{
    // Stored before the count goes up, so whoever sees the new count does not read an error from
    // before this completion.
    g_LastCompletionError = error;
    ++g_Completions;
}

// Waits until every request record of the process is released.
bool WaitForRequestsReleased(DWORD timeoutMs = 10000)
{
    const DWORD start = GetTickCount();
    while (CHttpClient::LiveRequests() != 0)
    {
        // The unsigned difference stays right when the tick count wraps. After a timeout requests
        // are still live, so callers have to check the result.
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(10);
    }
    return true;
}

class HttpClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Port = UsageCollector::Port("http");
        // A fatal failure in SetUp skips the test body, so no case posts to port 0; TearDown still
        // runs.
        ASSERT_NE(m_Port, 0) << "no collector port in " << UsageCollector::Folder();
        CHttpClient::s_pfnRequestCompleteObserver = &CountCompletion;
        g_Completions = 0;
        g_LastCompletionError = 0;
    }
    void TearDown() override
    {
        // Requests under way could still call the observer, and their completions would then be
        // counted in the next case.
        EXPECT_TRUE(WaitForRequestsReleased());
        CHttpClient::s_pfnRequestCompleteObserver = nullptr;
    }

    // A path unique to this program and case, to find its own requests.
    std::string Path(const std::string& name) const
    {
        return "/t/" + m_Tag + "/" + name;
    }
    std::unique_ptr<CHttpClient> PlainClient(const std::string& host) const
    {
        std::unique_ptr<CHttpClient> client(new CHttpClient("ThornwickTest/1.0"));
        // Has to be said, since a client is secure unless told otherwise; the HTTPS case relies on
        // that default.
        client->SetSecure(false);
        client->SetHost(host);
        return client;
    }
    std::string Collector() const { return "127.0.0.1:" + std::to_string(m_Port); }

    int m_Port = 0;
    // Process ids repeat between the programs of a run; a GUID does not.
    const std::string m_Tag = Telemetry::FormatGuid();
};
} // namespace

TEST_F(HttpClientTest, FirstPostOpensSessionAndConnectionAndCompletesAsynchronously)
{
    std::unique_ptr<CHttpClient> client = PlainClient(Collector());
    EXPECT_EQ(client->GetSession(), nullptr);
    EXPECT_EQ(client->GetConnection(), nullptr);
    // The counter covers the whole process, so only its increase says something about this case.
    const long closedBefore = CHttpClient::ClosedRequestHandles();

    // The capture includes the wait, because a pending post prints its status line at completion,
    // after Post has returned.
    testing::internal::CaptureStdout();
    const bool first = client->Post(Path("first").c_str());
    // Saved before the second Post, which may replace the client's last error.
    const DWORD firstError = client->GetLastError();
    // Kept to show below that the second Post reuses both handles instead of opening new ones.
    const HINTERNET session = client->GetSession();
    const HINTERNET connection = client->GetConnection();
    const bool second = client->Post(Path("second").c_str());
    const bool released = WaitForRequestsReleased();
    const std::string output = testing::internal::GetCapturedStdout();

    // Asserted only after the captured output was fetched; leaving earlier would keep stdout
    // captured.
    ASSERT_TRUE(released);
    EXPECT_NE(session, nullptr);
    EXPECT_NE(connection, nullptr);
    EXPECT_EQ(client->GetSession(), session);
    EXPECT_EQ(client->GetConnection(), connection);
    // The normal asynchronous case: false with ERROR_IO_PENDING.
    if (!first)
    {
        EXPECT_EQ(firstError, static_cast<DWORD>(ERROR_IO_PENDING));
    }
    if (!second)
    {
        EXPECT_EQ(client->GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    EXPECT_EQ(CHttpClient::ClosedRequestHandles() - closedBefore, 2);
    // Only a post that returned false is reported to the observer: two pending posts give 2, one
    // pending and one finished at once give 1.
    EXPECT_EQ(g_Completions, (first ? 0 : 1) + (second ? 0 : 1));
    EXPECT_EQ(g_LastCompletionError, 0u);
    if (!first && !second)
    {
        EXPECT_EQ(output, "Status: Request complete: \nStatus: Request complete: \n");
    }

    const auto seen = UsageCollector::WaitForRequests(Path("first"), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(UsageCollector::WaitForRequests(Path("second"), 1).size(), 1u);
    EXPECT_EQ(seen[0].line, "POST " + Path("first") + " HTTP/1.1");
    EXPECT_TRUE(seen[0].HasHeader("Referer: Application"));
    EXPECT_TRUE(seen[0].HasHeader("User-Agent: ThornwickTest/1.0"));
    EXPECT_TRUE(seen[0].HasHeader("Content-Type: text/plain; charset=UTF-8"));
    EXPECT_TRUE(seen[0].HasHeaderNamed("Accept-Encoding"));
    EXPECT_TRUE(seen[0].HasHeader("Host: " + Collector()));
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(HttpClientTest, HeaderBlockIsSentAsGivenOrNotAtAll)
{
    std::unique_ptr<CHttpClient> client = PlainClient(Collector());
    // The lines end in a bare newline, yet both have to arrive as separate headers.
    client->SetHeaders("X-First: one\nX-Second: two\n");
    client->Post(Path("block").c_str());
    // Null drops the block altogether, including the Accept-Encoding and Content-Type lines that
    // an untouched client sends.
    client->SetHeaders(nullptr);
    EXPECT_EQ(client->GetHeaders(), nullptr);
    client->Post(Path("none").c_str());

    const auto block = UsageCollector::WaitForRequests(Path("block"), 1);
    ASSERT_EQ(block.size(), 1u);
    EXPECT_TRUE(block[0].HasHeader("X-First: one"));
    EXPECT_TRUE(block[0].HasHeader("X-Second: two"));
    const auto none = UsageCollector::WaitForRequests(Path("none"), 1);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].HasHeaderNamed("X-First"));
    EXPECT_FALSE(none[0].HasHeaderNamed("Accept-Encoding"));
    EXPECT_FALSE(none[0].HasHeaderNamed("Content-Type"));
}

TEST_F(HttpClientTest, WithoutAHostNameTheConnectionGoesToLocalhost)
{
    // A host of ":8080", for example, gives an empty name and port 8080. The name stays empty in
    // the client, while the request's Host header says localhost.
    std::unique_ptr<CHttpClient> client = PlainClient(":" + std::to_string(m_Port));
    EXPECT_EQ(client->GetHostName(), "");
    EXPECT_EQ(client->GetPort(), m_Port);
    client->Post(Path("localhost").c_str());
    const auto seen = UsageCollector::WaitForRequests(Path("localhost"), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].HasHeader("Host: localhost:" + std::to_string(m_Port)));
}

TEST_F(HttpClientTest, UnreachableServerFailsQuietlyAndClosesEachRequestOnce)
{
    // The loopback's discard port: nothing listens there.
    std::unique_ptr<CHttpClient> client = PlainClient("127.0.0.1:9");
    const long closedBefore = CHttpClient::ClosedRequestHandles();
    // Post returns false whether it fails at once or is still under way; only the latter reaches
    // the observer later, so those are counted apart.
    int pending = 0;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(client->Post(Path("unreachable").c_str()));
        const DWORD error = client->GetLastError();
        EXPECT_NE(error, 0u);
        if (error == ERROR_IO_PENDING)
            ++pending;
    }
    ASSERT_TRUE(WaitForRequestsReleased());
    // A request closed both by Post and at completion would push the difference above 3, a leaked
    // one would leave it below.
    EXPECT_EQ(CHttpClient::ClosedRequestHandles() - closedBefore, 3);
    EXPECT_EQ(g_Completions, pending);
    // With none pending the observer was not called, and the error is still the 0 from SetUp.
    if (pending)
    {
        EXPECT_NE(g_LastCompletionError, 0u);
    }
}

namespace
{
// The notifications that carry the watched context, by status.
std::atomic<DWORD_PTR> g_WatchedContext(0);
std::atomic<int> g_WatchedNotifications(0);
std::atomic<int> g_WatchedClosings(0);

void WatchContext(DWORD_PTR context, DWORD status)
{
    // Notifications with another context are passed over, so the traffic of other handles does not
    // disturb the counts.
    if (context != g_WatchedContext)
        return;
    ++g_WatchedNotifications;
    if (status == INTERNET_STATUS_HANDLE_CLOSING)
        ++g_WatchedClosings;
}
} // namespace

TEST_F(HttpClientTest, ConnectionNotificationsNeverReachADestroyedClient)
{
    // The connection carries the client as its context; once the last
    // request has let go of it, closing it notifies at once.
    std::unique_ptr<CHttpClient> client = PlainClient(Collector());
    client->Post(Path("before-destruction").c_str());
    ASSERT_TRUE(WaitForRequestsReleased());
    // Without an open connection there would be no handle whose closing could notify, and the case
    // would pass without testing anything.
    ASSERT_NE(client->GetConnection(), nullptr);
    EXPECT_EQ(UsageCollector::WaitForRequests(Path("before-destruction"), 1).size(), 1u);

    // The address is only compared as a number, never followed, so it can be watched after the
    // client is gone. It and the counters are set before the observer goes in.
    g_WatchedContext = reinterpret_cast<DWORD_PTR>(client.get());
    g_WatchedNotifications = 0;
    g_WatchedClosings = 0;
    CHttpClient::s_pfnStatusObserver = &WatchContext;
    // Destroyed while the observer is in place, so a notification that still carries the client's
    // address during the destruction is counted.
    client.reset();
    EXPECT_EQ(g_WatchedClosings, 0);
    EXPECT_EQ(g_WatchedNotifications, 0);
    CHttpClient::s_pfnStatusObserver = nullptr;
}

TEST_F(HttpClientTest, UsageHitsReachTheCollectorWithTheirHeadersAndEndAtDestruction)
{
    const std::string clientId = m_Tag;
    {
        // The inner block ends the object's life and so sends the fourth hit. The timing is the
        // first, and SendPageView makes two, page_view and ScreenView.
        GoogleAnalytics4 hits(5, true, clientId);
        hits.GetHttpClient()->SetHost(Collector());
        hits.GetHttpClient()->SetSecure(false);
        hits.SetAppName("Test App");
        hits.SetAppVersion("2.0.x");
        hits.SendTiming(1500);
        hits.SendPageView("Test_App/Screensaver");
    }
    // Requests overlap, so they may arrive in any order: "_s" tells it.
    const auto seen = UsageCollector::WaitForRequests("cid=" + clientId + "&", 4);
    ASSERT_EQ(seen.size(), 4u);
    // Each text spans neighbouring fields, so it fixes their order as well. The final "end" still
    // carries the page set by SendPageView.
    const char* const hits[] = {"&_s=1&_ss=1&en=timing&", "&_s=2&dl=Test_App%2FScreensaver&dt=Test_App%2FScreensaver&en=page_view&",
                                "&_s=3&dl=Test_App%2FScreensaver&dt=Test_App%2FScreensaver&en=ScreenView&", "&_s=4&dl=Test_App%2FScreensaver&dt=Test_App%2FScreensaver&en=end&"};
    for (const char* hit : hits)
    {
        SCOPED_TRACE(hit);
        const UsageCollector::Request* found = nullptr;
        for (const auto& request : seen)
            if (request.line.find(hit) != std::string::npos)
                found = &request;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->line.compare(0, 17, "POST /g/collect?v"), 0) << found->line;
        // Both sides have to agree: "_fv" is in the timing hit, the first one, and absent from the
        // other three.
        EXPECT_EQ(found->line.find("&_fv=1&") != std::string::npos, std::string(hit).find("timing") != std::string::npos)
            << found->line;
        EXPECT_TRUE(found->HasHeader("Origin: https://www.brindlecor.com"));
        EXPECT_TRUE(found->HasHeader("sec-fetch-site: cross-site"));
        EXPECT_TRUE(found->HasHeader("sec-fetch-mode: no-cors"));
        EXPECT_TRUE(found->HasHeader("sec-fetch-dest: empty"));
        EXPECT_TRUE(found->HasHeader("Content-Type: text/plain; charset=utf-8"));
    }
}

namespace
{
// WinINet's certificate failures (Windows and Wine report different ones).
bool IsCertificateError(DWORD error)
{
    // Date, name, issuer, revocation and secure channel failures all count; any other code, such
    // as a refused connection, gives false.
    switch (error)
    {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return true;
    default:
        return false;
    }
}
} // namespace

TEST_F(HttpClientTest, SecurePostsReachATrustedServerAndFailOnAnUntrustedCertificate)
{
    const int trusted = UsageCollector::Port("https");
    const int untrusted = UsageCollector::Port("untrusted");
    ASSERT_NE(trusted, 0);
    ASSERT_NE(untrusted, 0);

    std::unique_ptr<CHttpClient> good(new CHttpClient("ThornwickTest/1.0"));
    // WinINet compares the host name with the certificate, so both clients here use "localhost"
    // instead of the address.
    good->SetHost("localhost:" + std::to_string(trusted));
    good->Post(Path("secure").c_str());
    ASSERT_TRUE(WaitForRequestsReleased());
    EXPECT_EQ(g_LastCompletionError, 0u);
    const auto seen = UsageCollector::WaitForRequests(Path("secure"), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].port, trusted);

    // The first client's requests are released by now, so the 1 expected below belongs to the
    // untrusted post alone.
    g_Completions = 0;
    std::unique_ptr<CHttpClient> bad(new CHttpClient("ThornwickTest/1.0"));
    bad->SetHost("localhost:" + std::to_string(untrusted));
    const bool sent = bad->Post(Path("untrusted").c_str());
    EXPECT_FALSE(sent);
    ASSERT_TRUE(WaitForRequestsReleased());
    // The certificate error may come from Post itself or later through the observer; a last error
    // of ERROR_IO_PENDING says it is the latter.
    if (bad->GetLastError() == ERROR_IO_PENDING)
    {
        EXPECT_EQ(g_Completions, 1);
        EXPECT_TRUE(IsCertificateError(g_LastCompletionError)) << g_LastCompletionError;
    }
    else
    {
        EXPECT_TRUE(IsCertificateError(bad->GetLastError())) << bad->GetLastError();
    }
    // The handshake fails before the request line is sent, so the collector has nothing under this
    // path.
    EXPECT_TRUE(UsageCollector::Requests(Path("untrusted")).empty());
}
