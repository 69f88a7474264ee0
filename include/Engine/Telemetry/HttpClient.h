// Asynchronous HTTP client over WinINet: one session and one kept
// connection, requests handed to WinINet and left to its completion
// notification. Nothing waits for the network and no answer is read.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <string>

class CHttpClient
{
public:
    explicit CHttpClient(const std::string& userAgent);
    // Closes the connection and the session it opened; requests still under
    // way keep their own handles and records.
    ~CHttpClient();

    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // True when the request was sent at once; false otherwise, the normal
    // asynchronous case (last error ERROR_IO_PENDING) included.
    bool Request(const char* verb, const char* objectName, const char* body, const char* referrer);
    bool Post(const char* objectName);
    bool Get(const char* objectName, const char* referrer);
    bool Head(const char* objectName, const char* referrer);
    // Replaces the additional header block (null: none).
    void SetHeaders(const char* headers);

    // The WinINet status callback of the session.
    static void CALLBACK OnInternetStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                          DWORD infoLength);

    // Server: a host name, or "host:port"; an empty text means "localhost".
    // Without a port, 443 (secure) or 80 is used.
    void SetHost(const std::string& host);
    void SetSecure(bool secure) { m_bSecure = secure; }

    DWORD GetLastError() const { return m_dwLastError; }
    HINTERNET GetSession() const { return m_hSession; }
    HINTERNET GetConnection() const { return m_hConnection; }
    const char* GetHeaders() const { return m_pHeaders; }
    const std::string& GetHostName() const { return m_strHost; }
    INTERNET_PORT GetPort() const;

    // Requests whose record is still alive in this process (handed to
    // WinINet and not yet closed), and the number of request handles closed.
    static long LiveRequests();
    static long ClosedRequestHandles();
    // Called on WinINet's thread with the result of every completed request
    // (0 on success, else the WinINet error); null by default.
    static void (*s_pfnRequestCompleteObserver)(DWORD error);
    // Called on WinINet's thread with the context and status of every
    // notification before it is handled; null by default.
    static void (*s_pfnStatusObserver)(DWORD_PTR context, DWORD status);

private:
    HINTERNET m_hSession;
    HINTERNET m_hConnection;
    HINTERNET m_hLastRequest;
    DWORD m_dwLastError;
    bool m_bSecure;
    std::string m_strHost;
    INTERNET_PORT m_nPort; // 0: the scheme's default
    char* m_pHeaders;
    std::string m_strUserAgent;
};
