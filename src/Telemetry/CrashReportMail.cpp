// The crash-report mail: settings, Base64, the MIME message and its SMTP
// transfer through libcurl.
#include "Engine/Telemetry/CrashReportMail.h"

#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"

const char* const CrashReportMail::Boundary = "==be20110cad23cbe8553ee2e7134c9237==";

// --- Settings --------------------------------------------------------------------------

namespace
{
const char* const kMakerKey = "Software\\Brindlecor";
const size_t kBase64LineLength = 72;

// The maker key's value when it is set and not empty, else the build's.
std::string MakerSetting(const char* name, const char* built)
{
    std::string value;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true) == 0 && !value.empty())
        return value;
    return built;
}

// A decimal port 1..65535 and nothing else; 0 otherwise.
unsigned ParsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5)
        return 0;
    unsigned port = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    return port <= 65535 ? port : 0;
}

// The text without CR and LF: a name from the registry must not add header lines.
std::string WithoutLineBreaks(const std::string& text)
{
    std::string result;
    for (char c : text)
        if (c != '\r' && c != '\n')
            result += c;
    return result;
}

// --- The sender -------------------------------------------------------------------------

// A header line holds at most 998 characters before its CR LF (RFC 5322); a
// line that holds an encoded word at most 76 (RFC 2047).
const size_t kHeaderLineLimit = 998;
const size_t kEncodedLineLimit = 76;
// The longest local part of an address (RFC 5321), and the most bytes of the
// sender's name the display name keeps: enough for any real name.
const size_t kLocalPartLimit = 64;
const size_t kDisplayNameLimit = 256;
// UTF-8 bytes per encoded word: 56 Base64 characters, so "From: " and one
// word of 68 characters stay within a line.
const size_t kEncodedWordBytes = 42;

bool IsPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c < 0x7F;
}

// The characters of an unquoted local part besides the dot (RFC 5322 atext).
bool IsAtomCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// The name as the local part of an address: every character an unquoted
// local part cannot hold becomes "_" as a blank does, and so does a dot that
// would begin or end it or follow another dot. A name that already is such
// a local part stays as it is.
std::string SenderLocalPart(const std::string& name)
{
    std::string local = name.substr(0, kLocalPartLimit);
    for (size_t i = 0; i < local.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(local[i]);
        const bool dotAllowed = i > 0 && i + 1 < local.size() && local[i - 1] != '.';
        if (c == '.' ? !dotAllowed : !IsAtomCharacter(c))
            local[i] = '_';
    }
    return local;
}

// The first bytes of a UTF-8 text, at most `limit`, never half a character.
size_t Utf8Cut(const std::string& text, size_t at, size_t limit)
{
    size_t end = std::min(text.size(), at + limit);
    while (end > at && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

// The name's bytes are in the ANSI code page, as every registry text the
// programs read; the mail carries them as UTF-8. A byte the conversion
// refuses becomes "?".
std::string AnsiToUtf8(const std::string& text)
{
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(wideLength, 0)), L'\0');
    if (wideLength <= 0 || MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], wideLength) != wideLength)
    {
        std::string plain = text;
        for (char& c : plain)
            if (!IsPrintableAscii(static_cast<unsigned char>(c)))
                c = '?';
        return plain;
    }
    const int utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(std::max(utf8Length, 0)), '\0');
    if (utf8Length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &utf8[0], utf8Length, nullptr, nullptr);
    return utf8;
}

// "From: " and the display name and address. A name of printable ASCII is a
// quoted string, cut so that the line keeps within its limit. Any other name
// goes as UTF-8 in encoded words (RFC 2047), one per line, the lines folded,
// the address on the last line when it fits there and on a line of its own
// otherwise.
std::string FromHeader(const std::string& name, const std::string& address)
{
    const std::string mailbox = "<" + address + ">";
    const bool plain = std::all_of(name.begin(), name.end(),
                                   [](char c) { return IsPrintableAscii(static_cast<unsigned char>(c)); });
    if (plain)
    {
        const size_t fixed = std::strlen("From: ") + 2 + 1 + mailbox.size();
        const size_t room = fixed < kHeaderLineLimit ? kHeaderLineLimit - fixed : 0;
        std::string quoted;
        for (size_t i = 0; i < name.size() && i < kDisplayNameLimit; ++i)
        {
            const bool escaped = name[i] == '"' || name[i] == '\\';
            if (quoted.size() + (escaped ? 2 : 1) > room)
                break;
            if (escaped)
                quoted += '\\';
            quoted += name[i];
        }
        return "From: \"" + quoted + "\" " + mailbox + "\r\n";
    }

    const std::string utf8 = AnsiToUtf8(name);
    const size_t end = Utf8Cut(utf8, 0, kDisplayNameLimit);
    std::string header;
    std::string line = "From:";
    for (size_t at = 0; at < end;)
    {
        size_t next = Utf8Cut(utf8, at, std::min(kEncodedWordBytes, end - at));
        if (next == at)
            next = std::min(end, at + kEncodedWordBytes);
        const std::string word =
            "=?UTF-8?B?" +
            Base64Encode(reinterpret_cast<const unsigned char*>(utf8.data()) + at, next - at) + "?=";
        if (line.size() + 1 + word.size() > kEncodedLineLimit)
        {
            header += line + "\r\n";
            line.clear();
        }
        line += " " + word;
        at = next;
    }
    if (line.size() + 1 + mailbox.size() > kEncodedLineLimit)
    {
        header += line + "\r\n";
        line.clear();
    }
    return header + line + " " + mailbox + "\r\n";
}
} // namespace

CrashReportSettings GetCrashReportSettings()
{
    CrashReportSettings settings;
    settings.server = MakerSetting("CrashReportServer", THORNWICK_CRASH_REPORT_SERVER);
    settings.mailbox = MakerSetting("CrashReportMailbox", THORNWICK_CRASH_REPORT_MAILBOX);
    settings.senderDomain = MakerSetting("CrashReportSenderDomain", THORNWICK_CRASH_REPORT_SENDER_DOMAIN);
    settings.senderPrefix = MakerSetting("CrashReportSenderPrefix", THORNWICK_CRASH_REPORT_SENDER_PREFIX);
    settings.caFile = MakerSetting("CrashReportCAFile", "");
    const unsigned port = ParsePort(MakerSetting("CrashReportPort", ""));
    settings.port = port ? port : 25;
    return settings;
}

// --- Base64 ------------------------------------------------------------------------------

std::string Base64Encode(const unsigned char* bytes, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    if (length - i == 1)
    {
        const unsigned group = bytes[i] << 16;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += "==";
    }
    else if (length - i == 2)
    {
        const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += '=';
    }
    return text;
}

// --- The message ---------------------------------------------------------------------------

CrashReportMail::~CrashReportMail()
{
    if (m_pCurl)
        curl_easy_cleanup(static_cast<CURL*>(m_pCurl));
}

void CrashReportMail::SetTo(const std::string& address)
{
    m_Lines.push_back("To: <" + address + ">\r\n");
    m_strRecipient = address;
}

void CrashReportMail::SetFrom(const std::string& displayName, const std::string& address)
{
    // A quoted string or encoded words, so that the name's own characters
    // cannot end the name.
    m_Lines.push_back(FromHeader(WithoutLineBreaks(displayName), address));
}

void CrashReportMail::SetSubject(const std::string& subject)
{
    m_Lines.push_back("Subject: " + subject + "\r\n");
}

void CrashReportMail::AddAttachment(const std::string& path, const std::string& name)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::string bytes;
    bool whole = false;
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        const long size = std::ftell(file);
        if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0)
        {
            bytes.resize(static_cast<size_t>(size));
            whole = size == 0 || std::fread(&bytes[0], 1, bytes.size(), file) == bytes.size();
        }
    }
    std::fclose(file);
    if (!whole)
        return;

    Attachment attachment;
    attachment.name = name.empty() ? path.substr(path.find_last_of('\\') + 1) : name;
    const std::string encoded = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    for (size_t at = 0; at < encoded.size(); at += kBase64LineLength)
        attachment.lines.push_back(encoded.substr(at, kBase64LineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
}

void CrashReportMail::BuildBody()
{
    if (m_bBodyBuilt)
        return;
    m_bBodyBuilt = true;
    const bool multipart = m_Attachments.size() >= 2;
    if (multipart)
    {
        m_Lines.push_back(std::string("Content-Type: multipart/mixed; boundary=\"") + Boundary + "\"\r\n");
        m_Lines.push_back("\r\n");
    }
    for (const Attachment& attachment : m_Attachments)
    {
        if (multipart)
            m_Lines.push_back(std::string("--") + Boundary + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.name + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.name + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    if (multipart)
        m_Lines.push_back(std::string("--") + Boundary + "--\r\n");
}

size_t CrashReportMail::ReadLine(char* buffer, size_t itemSize, size_t itemCount, void* data)
{
    CrashReportMail* mail = static_cast<CrashReportMail*>(data);
    if (itemSize == 0 || itemCount == 0)
        return 0;
    mail->BuildBody();
    if (mail->m_nNextLine >= mail->m_Lines.size())
        return 0;
    const std::string& line = mail->m_Lines[mail->m_nNextLine];
    const size_t room = itemCount > SIZE_MAX / itemSize ? SIZE_MAX : itemSize * itemCount;
    const size_t count = std::min(room, line.size() - mail->m_nLineOffset);
    std::copy_n(line.data() + mail->m_nLineOffset, count, buffer);
    mail->m_nLineOffset += count;
    if (mail->m_nLineOffset == line.size())
    {
        ++mail->m_nNextLine;
        mail->m_nLineOffset = 0;
    }
    return count;
}

// --- The server's certificate ------------------------------------------------------------------

namespace
{
// Whether the certificate the server showed in the TLS handshake chains to a
// root of the system's Root store and names the host, by the system's SSL
// policy. Schannel under Wine accepts any chain by itself, so libcurl's own
// check (left to Schannel) proves nothing there; this one runs the same
// under Windows and Wine.
bool IsServerCertificateTrusted(CtxtHandle* context, const std::string& host)
{
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesW(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK || !certificate)
        return false;
    bool trusted = false;
    CERT_CHAIN_PARA chainParameters = {};
    chainParameters.cbSize = sizeof(chainParameters);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The server's own store holds the intermediate certificates it sent.
    if (CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainParameters, 0, nullptr,
                                &chain))
    {
        std::wstring name(host.begin(), host.end());
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
        ssl.cbStruct = sizeof(ssl);
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = &name[0];
        CERT_CHAIN_POLICY_PARA policy = {};
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status = {};
        status.cbSize = sizeof(status);
        // Wine's SSL policy passes a chain that ends before any root of the
        // store; the chain's own status tells that apart.
        trusted = chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR &&
                  CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                  status.dwError == 0;
        CertFreeCertificateChain(chain);
    }
    CertFreeCertificateContext(certificate);
    return trusted;
}

struct ServerCheck
{
    CURL* curl;
    std::string host;
};

// libcurl calls this once the connection is made (for SMTP: after STARTTLS
// and the TLS handshake) and before the first mail command: an untrusted
// server gets neither the envelope nor the message.
int CheckServerBeforeMail(void* data, char*, char*, int, int)
{
    const ServerCheck* check = static_cast<const ServerCheck*>(data);
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(check->curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_SCHANNEL || !session->internals)
        return CURL_PREREQFUNC_ABORT;
    return IsServerCertificateTrusted(static_cast<CtxtHandle*>(session->internals), check->host)
               ? CURL_PREREQFUNC_OK
               : CURL_PREREQFUNC_ABORT;
}
} // namespace

// --- Transfer ----------------------------------------------------------------------------------

void CrashReportMail::Send()
{
    if (!m_pCurl)
        m_pCurl = curl_easy_init();
    CURL* curl = static_cast<CURL*>(m_pCurl);
    if (!curl)
        return;
    const CrashReportSettings settings = GetCrashReportSettings();
    const std::string url = FormatString("smtp://%s:%u", settings.server.c_str(), settings.port);
    curl_slist* recipients = curl_slist_append(nullptr, m_strRecipient.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The report carries process memory and the user's paths: nothing goes
    // out unless the server takes STARTTLS and its certificate is checked.
    // libcurl's own checks stay on; without a CA file the server's chain is
    // also checked here against the system's Root store, with the host name,
    // before the first mail command. A CA file is libcurl's to check against.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    ServerCheck check = {curl, settings.server};
    if (!settings.caFile.empty())
    {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    }
    else
    {
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CheckServerBeforeMail);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &check);
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, m_strRecipient.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CrashReportMail::ReadLine);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_perform(curl);

    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    m_pCurl = nullptr;
}

// --- Composition --------------------------------------------------------------------------

std::string CrashReportAttachmentName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('\\') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
        name.replace(dot, std::string::npos, ".txt");
    return name;
}

void ComposeCrashReportMail(CrashReportMail& mail, const std::vector<std::string>& files, const std::string& senderName,
                            const CrashReportSettings& settings)
{
    const std::string name = senderName.empty()
                                 ? settings.senderPrefix + FormatString("%u", static_cast<unsigned>(std::time(nullptr)))
                                 : WithoutLineBreaks(senderName);
    mail.SetTo(settings.mailbox);
    mail.SetFrom(name, SenderLocalPart(name) + "@" + settings.senderDomain);
    mail.SetSubject("Crash report data");
    for (const std::string& path : files)
        mail.AddAttachment(path, CrashReportAttachmentName(path));
}
