// The run's local usage-hit collector (started by a ctest fixture): its
// ports and the requests it recorded.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/LocalPeer.h"

namespace UsageCollector
{
// One recorded request: the port it arrived on, its request line, its header
// lines as received and its body.
struct Request
{
    int port = 0;
    std::string line;
    std::vector<std::string> headers;
    std::string body;

    bool HasHeader(const std::string& text) const
    {
        for (const std::string& header : headers)
            if (header == text)
                return true;
        return false;
    }
    bool HasHeaderNamed(const std::string& name) const
    {
        for (const std::string& header : headers)
            if (_strnicmp(header.c_str(), (name + ":").c_str(), name.size() + 1) == 0)
                return true;
        return false;
    }
};

// The collector's folder as a Windows path ("" when the run sets none).
inline std::string Folder()
{
    return LocalPeer::Folder("collector");
}

// A port written by the collector ("http"), 0 when unknown.
inline int Port(const std::string& name)
{
    return LocalPeer::Port(Folder(), name);
}

// Every recorded request whose request line contains text.
inline std::vector<Request> Requests(const std::string& text)
{
    std::vector<Request> found;
    std::ifstream in(Folder() + "requests.log", std::ios::binary);
    std::string line;
    Request current;
    enum { Idle, Line, Headers, Body } state = Idle;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (state == Idle && line.compare(0, 8, "REQUEST ") == 0)
        {
            current = Request();
            current.port = std::atoi(line.c_str() + 8);
            state = Line;
        }
        else if (state == Line)
        {
            current.line = line;
            state = Headers;
        }
        else if (state == Headers && line.compare(0, 5, "BODY ") == 0)
            state = Body;
        else if (state == Headers)
            current.headers.push_back(line);
        else if (state == Body && line == "END")
        {
            if (current.line.find(text) != std::string::npos)
                found.push_back(current);
            state = Idle;
        }
        else if (state == Body)
            current.body += line;
    }
    return found;
}

// Waits up to timeoutMs for at least count requests containing text.
inline std::vector<Request> WaitForRequests(const std::string& text, size_t count, DWORD timeoutMs = 10000)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        std::vector<Request> found = Requests(text);
        if (found.size() >= count || GetTickCount() - start > timeoutMs)
            return found;
        Sleep(20);
    }
}
} // namespace UsageCollector
