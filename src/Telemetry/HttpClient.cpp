// Asynchronous HTTP client over WinINet.
//
// A request's record and handle are released exactly once whatever WinINet
// reports: the handle is closed by whichever comes first of its completion
// notification and the sender's own end (a send that finished at once or
// failed at once); the record holds two references, one of the sender and
// one of the handle, the latter dropped by the handle's closing notification.
#include "Engine/Telemetry/HttpClient.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef THORNWICK_ANALYTICS_HOST
#define THORNWICK_ANALYTICS_HOST "localhost"
#endif

namespace
{
const char* const DefaultHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

std::atomic<long> g_LiveRequests(0);
std::atomic<long> g_ClosedHandles(0);

const DWORD RecordTag = 0x71526348;

// WinINet's cookie-history status information.
struct CookieHistory
{
    BOOL fAccepted;
    BOOL fLeashed;
    BOOL fDowngraded;
    BOOL fRejected;
};

struct RequestRecord
{
    DWORD tag = RecordTag; // tells a record from the connection's context, the client
    HINTERNET request = nullptr;
    char* body = nullptr;
    std::atomic<bool> closeClaimed{false};
    std::atomic<int> references{1}; // the sender's
};

char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

void ReleaseRecord(RequestRecord* record)
{
    if (record->references.fetch_sub(1) == 1)
    {
        std::free(record->body);
        record->tag = 0;
        delete record;
        --g_LiveRequests;
    }
}

// Closes the record's handle unless another path already did.
void CloseRequestOnce(RequestRecord* record)
{
    if (record->closeClaimed.exchange(true))
        return;
    ++g_ClosedHandles;
    InternetCloseHandle(record->request);
}
} // namespace

void (*CHttpClient::s_pfnRequestCompleteObserver)(DWORD) = nullptr;
void (*CHttpClient::s_pfnStatusObserver)(DWORD_PTR, DWORD) = nullptr;

CHttpClient::CHttpClient(const std::string& userAgent)
    : m_hSession(nullptr), m_hConnection(nullptr), m_hLastRequest(nullptr), m_dwLastError(0), m_bSecure(true),
      m_nPort(0), m_pHeaders(CopyText(DefaultHeaders)), m_strUserAgent(userAgent)
{
    SetHost(THORNWICK_ANALYTICS_HOST);
}

CHttpClient::~CHttpClient()
{
    // The connection's notifications carry this client as their context,
    // and its closing one comes only once the last request on it lets go of
    // the connection, possibly on WinINet's thread after this client is
    // freed: the connection loses its callback before it is closed. Requests
    // keep the callback they were created with.
    if (m_hConnection)
    {
        InternetSetStatusCallback(m_hConnection, nullptr);
        InternetCloseHandle(m_hConnection);
    }
    if (m_hSession)
    {
        InternetSetStatusCallback(m_hSession, nullptr);
        InternetCloseHandle(m_hSession);
    }
    std::free(m_pHeaders);
}

void CHttpClient::SetHost(const std::string& host)
{
    m_strHost = host;
    m_nPort = 0;
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos)
        return;
    const std::string digits = host.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return;
    const unsigned long port = std::strtoul(digits.c_str(), nullptr, 10);
    if (port == 0 || port > 65535)
        return;
    m_strHost = host.substr(0, colon);
    m_nPort = static_cast<INTERNET_PORT>(port);
}

INTERNET_PORT CHttpClient::GetPort() const
{
    if (m_nPort)
        return m_nPort;
    return m_bSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
}

void CHttpClient::SetHeaders(const char* headers)
{
    char* copy = CopyText(headers);
    std::free(m_pHeaders);
    m_pHeaders = copy;
}

bool CHttpClient::Post(const char* objectName)
{
    return Request("POST", objectName, "", "Application");
}

bool CHttpClient::Get(const char* objectName, const char* referrer)
{
    return Request("GET", objectName, nullptr, referrer);
}

bool CHttpClient::Head(const char* objectName, const char* referrer)
{
    return Request("HEAD", objectName, nullptr, referrer);
}

bool CHttpClient::Request(const char* verb, const char* objectName, const char* body, const char* referrer)
{
    if (!m_hSession)
    {
        m_hSession = InternetOpenA(m_strUserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                   INTERNET_FLAG_ASYNC);
        if (m_hSession)
            InternetSetStatusCallback(m_hSession, &CHttpClient::OnInternetStatus);
    }
    if (!m_hSession)
    {
        m_dwLastError = ::GetLastError();
        return false;
    }

    if (!m_hConnection)
    {
        const char* host = m_strHost.empty() ? "localhost" : m_strHost.c_str();
        m_hConnection = InternetConnectA(m_hSession, host, GetPort(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                         reinterpret_cast<DWORD_PTR>(this));
        if (!m_hConnection)
        {
            m_dwLastError = ::GetLastError();
            return false;
        }
    }

    RequestRecord* record = new RequestRecord;
    ++g_LiveRequests;
    record->body = CopyText(body);
    const DWORD bodyLength = body ? static_cast<DWORD>(std::strlen(body)) : 0;

    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    if (m_bSecure)
        flags |= INTERNET_FLAG_SECURE;
    HINTERNET request = HttpOpenRequestA(m_hConnection, verb, objectName, nullptr, referrer, nullptr, flags,
                                         reinterpret_cast<DWORD_PTR>(record));
    m_hLastRequest = request;
    if (!request)
    {
        m_dwLastError = ::GetLastError();
        ReleaseRecord(record);
        return false;
    }
    // From here the handle holds a reference, dropped when WinINet reports
    // the handle closing.
    record->request = request;
    ++record->references;

    const BOOL sent = HttpSendRequestA(request, m_pHeaders, m_pHeaders ? static_cast<DWORD>(-1) : 0,
                                       record->body, bodyLength);
    if (sent)
    {
        CloseRequestOnce(record);
        ReleaseRecord(record);
        return true;
    }
    m_dwLastError = ::GetLastError();
    if (m_dwLastError != ERROR_IO_PENDING)
    {
        CloseRequestOnce(record);
        m_hLastRequest = nullptr;
    }
    ReleaseRecord(record);
    return false;
}

void CALLBACK CHttpClient::OnInternetStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                            DWORD infoLength)
{
    if (s_pfnStatusObserver)
        s_pfnStatusObserver(context, status);
    switch (status)
    {
    case INTERNET_STATUS_REQUEST_COMPLETE:
    {
        RequestRecord* record = reinterpret_cast<RequestRecord*>(context);
        if (!record || record->tag != RecordTag)
            return;
        const INTERNET_ASYNC_RESULT* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
        const DWORD error = (result && infoLength >= sizeof(INTERNET_ASYNC_RESULT) && !result->dwResult)
                                ? (result->dwError ? result->dwError : ERROR_INTERNET_INTERNAL_ERROR)
                                : 0;
        std::printf("Status: Request complete: %s\n", record->body ? record->body : "");
        std::fflush(stdout);
        if (s_pfnRequestCompleteObserver)
            s_pfnRequestCompleteObserver(error);
        CloseRequestOnce(record);
        break;
    }
    case INTERNET_STATUS_HANDLE_CLOSING:
    {
        // Only request handles carry a record; the connection carries the
        // client and the session no context.
        if (!context || !info || infoLength < sizeof(HINTERNET))
            return;
        RequestRecord* record = reinterpret_cast<RequestRecord*>(context);
        if (record->tag != RecordTag || record->request != *static_cast<HINTERNET*>(info))
            return;
        ReleaseRecord(record);
        break;
    }
    case INTERNET_STATUS_COOKIE_HISTORY:
    {
        const CookieHistory* history = static_cast<const CookieHistory*>(info);
        if (!history || infoLength < sizeof(CookieHistory))
            return;
        if (history->fAccepted)
            std::printf("Cookie Accepted\n");
        if (history->fLeashed)
            std::printf("Cookie Leashed\n");
        if (history->fDowngraded)
            std::printf("Cookie Downgraded\n");
        if (history->fRejected)
            std::printf("Cookie Rejected\n");
        std::fflush(stdout);
        break;
    }
    default:
        break;
    }
}

long CHttpClient::LiveRequests()
{
    return g_LiveRequests;
}

long CHttpClient::ClosedRequestHandles()
{
    return g_ClosedHandles;
}
