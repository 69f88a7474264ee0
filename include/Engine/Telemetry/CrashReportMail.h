// The crash-report mail: a MIME message with the log and the minidump as
// Base64 attachments, pulled line by line by libcurl and sent by SMTP to the
// support mailbox over TLS.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Standard Base64 (RFC 4648 alphabet, "=" padding), without line breaks.
std::string Base64Encode(const unsigned char* bytes, size_t length);

// Where reports go. Each text has a build setting that a string value of the
// same meaning under HKLM "Software\Brindlecor" replaces:
//   server        "CrashReportServer"        the SMTP host that takes the reports
//   port          "CrashReportPort"          25 unless set (a decimal 1..65535)
//   mailbox       "CrashReportMailbox"       the support mailbox (recipient and envelope sender)
//   senderDomain  "CrashReportSenderDomain"  the domain of the sender's address
//   senderPrefix  "CrashReportSenderPrefix"  the name of a sender without a name, before the time
//   caFile        "CrashReportCAFile"        certificates the server's must chain to; empty:
//                                            the system's store
struct CrashReportSettings
{
    std::string server;
    unsigned port = 25;
    std::string mailbox;
    std::string senderDomain;
    std::string senderPrefix;
    std::string caFile;
};
CrashReportSettings GetCrashReportSettings();

class CrashReportMail
{
public:
    CrashReportMail() = default;
    ~CrashReportMail();
    CrashReportMail(const CrashReportMail&) = delete;
    CrashReportMail& operator=(const CrashReportMail&) = delete;

    // Header lines, in the order they are added. The From line's name is
    // given from the ANSI code page.
    void SetTo(const std::string& address);
    void SetFrom(const std::string& displayName, const std::string& address);
    void SetSubject(const std::string& subject);
    // Reads and encodes one file; a file that cannot be opened, whose size
    // cannot be read or that cannot be read whole is skipped. An empty name
    // takes the part of the path after its last backslash.
    void AddAttachment(const std::string& path, const std::string& name);
    // Appends the MIME body lines; runs once, at the first read.
    void BuildBody();
    // The libcurl read callback: the next line, or as much of it as the
    // buffer (item size x item count) holds, the rest following in the next
    // call; 0 at the end.
    static size_t ReadLine(char* buffer, size_t itemSize, size_t itemCount, void* mail);
    // The SMTP transfer to the report server; STARTTLS is required and the
    // server's certificate and name are checked. Failures are not reported.
    void Send();

    const std::string& GetRecipient() const { return m_strRecipient; }
    const std::vector<std::string>& GetLines() const { return m_Lines; }
    size_t GetAttachmentCount() const { return m_Attachments.size(); }

    // The boundary of the multipart body, the same for every report.
    static const char* const Boundary;

private:
    struct Attachment
    {
        std::string name;
        std::vector<std::string> lines; // at most 72 Base64 characters each, with CR LF
    };

    void* m_pCurl = nullptr;
    std::string m_strRecipient;
    std::vector<std::string> m_Lines;
    std::vector<Attachment> m_Attachments;
    size_t m_nNextLine = 0;
    size_t m_nLineOffset = 0; // bytes of the next line already delivered
    bool m_bBodyBuilt = false;
};

// The name a file is attached under: the part of the path after its last
// backslash, with a final ".log" (exactly) turned into ".txt".
std::string CrashReportAttachmentName(const std::string& path);
// Fills a report as the dialog's "Send" does: the support mailbox as
// recipient, the sender (the name, or the settings' prefix and the time now
// when it is empty; blanks and every other character an address cannot hold
// become "_" in the address, whose local part keeps at most 64 of them; a
// name of other than printable ASCII is shown as UTF-8 in encoded words, and
// a long one cut, so that no header line passes its limit), the subject
// "Crash report data" and the files in order.
void ComposeCrashReportMail(CrashReportMail& mail, const std::vector<std::string>& files, const std::string& senderName,
                            const CrashReportSettings& settings);
