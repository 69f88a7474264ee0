// The run's local SMTP peer (started by a ctest fixture, tests/Telemetry):
// its ports, the messages it received, and a MIME reading of them that
// shares nothing with the mail code under test.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/LocalPeer.h"

namespace SmtpPeer
{
struct Attachment
{
    std::string name;  // the part's filename
    std::string bytes; // decoded
};

struct Message
{
    int port = 0;
    bool tls = false;
    std::string from;
    std::vector<std::string> recipients;
    std::string data; // as received

    // The message's header lines (without CR LF), up to the first empty line.
    std::vector<std::string> Headers() const;
    bool HasHeader(const std::string& line) const
    {
        for (const std::string& header : Headers())
            if (header == line)
                return true;
        return false;
    }
    bool HasHeaderNamed(const std::string& name) const
    {
        for (const std::string& header : Headers())
            if (_strnicmp(header.c_str(), (name + ":").c_str(), name.size() + 1) == 0)
                return true;
        return false;
    }
    std::vector<Attachment> Attachments() const;
};

// The peer's folder as a Windows path ("" when the run sets none).
inline std::string Folder()
{
    return LocalPeer::Folder("smtp");
}

// A port of the peer ("starttls", "untrusted", "plain"), 0 when unknown.
inline int Port(const std::string& name)
{
    return LocalPeer::Port(Folder(), name);
}

// Every message received so far whose data contains text.
inline std::vector<Message> Messages(const std::string& text)
{
    std::ifstream in(Folder() + "messages.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Message> found;
    size_t at = 0;
    auto nextLine = [&](std::string& line)
    {
        const size_t end = log.find('\n', at);
        if (end == std::string::npos)
            return false;
        line = log.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string line;
    while (nextLine(line))
    {
        if (line.compare(0, 8, "MESSAGE ") != 0)
            continue;
        Message message;
        message.port = std::atoi(line.c_str() + 8);
        while (nextLine(line) && line.compare(0, 5, "DATA ") != 0)
        {
            if (line == "TLS yes")
                message.tls = true;
            else if (line.compare(0, 5, "FROM ") == 0)
                message.from = line.substr(5);
            else if (line.compare(0, 5, "RCPT ") == 0)
                message.recipients.push_back(line.substr(5));
        }
        const size_t length = static_cast<size_t>(std::strtoul(line.c_str() + 5, nullptr, 10));
        if (at + length > log.size())
            break; // still being written
        message.data = log.substr(at, length);
        at += length;
        if (message.data.find(text) != std::string::npos)
            found.push_back(message);
    }
    return found;
}

// Waits up to timeoutMs for at least count messages containing text.
inline std::vector<Message> WaitForMessages(const std::string& text, size_t count, DWORD timeoutMs = 15000)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        std::vector<Message> found = Messages(text);
        if (found.size() >= count || GetTickCount() - start > timeoutMs)
            return found;
        Sleep(50);
    }
}

// --- MIME reading ------------------------------------------------------------------

inline std::string DecodeBase64(const std::string& text)
{
    std::string bytes;
    unsigned group = 0;
    int bits = 0;
    for (char c : text)
    {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue; // line breaks and padding
        group = (group << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

// Lines split at CR LF (a final piece without one included).
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

inline std::vector<std::string> Message::Headers() const
{
    std::vector<std::string> headers;
    for (const std::string& line : SplitLines(data))
    {
        if (line.empty())
            break;
        headers.push_back(line);
    }
    return headers;
}

// The quoted value after key= in a header line ("" when absent).
inline std::string QuotedParameter(const std::string& header, const std::string& key)
{
    const size_t at = header.find(key + "=\"");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size() + 2;
    return header.substr(start, header.find('"', start) - start);
}

// One part (headers, an empty line, Base64 lines) read into an attachment.
inline Attachment ReadPart(const std::vector<std::string>& lines, size_t first, size_t end)
{
    Attachment attachment;
    size_t i = first;
    for (; i < end && !lines[i].empty(); ++i)
        if (lines[i].compare(0, 20, "Content-Disposition:") == 0)
            attachment.name = QuotedParameter(lines[i], "filename");
    std::string encoded;
    for (; i < end; ++i)
        encoded += lines[i];
    attachment.bytes = DecodeBase64(encoded);
    return attachment;
}

inline std::vector<Attachment> Message::Attachments() const
{
    const std::vector<std::string> lines = SplitLines(data);
    std::string boundary;
    bool singlePart = false;
    for (const std::string& header : Headers())
    {
        if (header.compare(0, 13, "Content-Type:") == 0 && header.find("multipart/mixed") != std::string::npos)
            boundary = QuotedParameter(header, "boundary");
        if (header.compare(0, 20, "Content-Disposition:") == 0)
            singlePart = true;
    }
    std::vector<Attachment> attachments;
    if (singlePart)
    {
        attachments.push_back(ReadPart(lines, 0, lines.size()));
        return attachments;
    }
    if (boundary.empty())
        return attachments;
    size_t partStart = 0;
    bool inPart = false;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i] == "--" + boundary || lines[i] == "--" + boundary + "--")
        {
            if (inPart)
                attachments.push_back(ReadPart(lines, partStart, i));
            inPart = lines[i] == "--" + boundary;
            partStart = i + 1;
        }
    }
    return attachments;
}
} // namespace SmtpPeer
