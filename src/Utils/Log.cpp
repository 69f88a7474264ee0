// The program log: formatting, line stamps, the line budget and the file.
#include "Engine/Utils/Log.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>

// Built before the ordinary static objects of other files (which may log
// from their constructors) and destroyed after them.
CExternLog g_ExternLog __attribute__((init_priority(200)))(&g_Log);
CLogFile g_Log __attribute__((init_priority(201)));

namespace
{
const size_t kMessageBufferSize = 15000;
const size_t kMessageLimit = 14997;  // characters a message is cut to
const size_t kTempBufferCount = 10;

// Shared by every LogPrintf call, under the log lock.
char g_MessageBuffer[kMessageBufferSize];
size_t g_MessageLength = 0;
// The stamped copy of the message; it may be longer than the buffer. Built
// on first use, so a message from a static initialiser finds it ready.
std::string& Stamped()
{
    static std::string stamped;
    return stamped;
}

// One lock serialises every message from formatting to the file, and the
// budget changes of the crash filter. Recursive because LogPrintf holds it
// while Write takes it again. Built on first use, so logging from other
// static initialisers is safe.
std::recursive_mutex& LogLock()
{
    static std::recursive_mutex lock;
    return lock;
}
} // namespace

// --- Formatting and stamps --------------------------------------------------

bool LogStampLines(bool atLineStart)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[48];
    int stampLength = std::snprintf(stamp, sizeof stamp, "\n%02u:%02u:%02u:%04u - ", now.wHour,
                                    now.wMinute, now.wSecond, now.wMilliseconds);
    const char* text = g_MessageBuffer;
    const size_t length = g_MessageLength;

    std::string& stamped = Stamped();
    stamped.clear();
    if (atLineStart)
        stamped.append(stamp + 1, static_cast<size_t>(stampLength - 1));

    bool endsWithBreak = false;
    size_t pos = 0;
    while (pos < length)
    {
        const char* br = static_cast<const char*>(std::memchr(text + pos, '\n', length - pos));
        if (!br)
            break;
        size_t at = static_cast<size_t>(br - text);
        if (at == length - 1)
        {
            endsWithBreak = true;
            break;
        }
        stamped.append(text + pos, at - pos);
        stamped.append(stamp, static_cast<size_t>(stampLength));
        pos = at + 1;
    }
    stamped.append(text + pos, length - pos);
    return endsWithBreak;
}

bool LogPrintf(CLog& log, const char* format, ...)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(g_MessageBuffer, kMessageLimit + 1, format, args);
    va_end(args);
    if (n < 0)
        n = 0;  // a formatting error logs an empty message
    g_MessageLength = std::min(static_cast<size_t>(n), kMessageLimit);
    g_MessageBuffer[g_MessageLength] = '\0';

    log.m_AtLineStart = LogStampLines(log.m_AtLineStart);
    return log.Write(Stamped());
}

const char* ProjectFileName(const char* file)
{
    if (!file)
        return "";
    // The build names every source by its path from the root of the tree (the
    // compiler's macro prefix map), wherever the clone lies. The engine's own
    // files are shown by that path ("src/Graphics/MapKinds.cpp"); any other
    // file (a program's or a test's), and a path the compiler left whole, by
    // its base name, so no folder of the build machine reaches the log.
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    for (const char* top : {"src", "include"})
    {
        const size_t length = std::strlen(top);
        if (std::strncmp(file, top, length) == 0 && (file[length] == '/' || file[length] == '\\'))
            return file;
    }
    return base;
}

void LogErrorAt(const char* file, unsigned line)
{
    LogPrintf(g_Log, "Error in %s, line %u\n", ProjectFileName(file), line);
}

const char* TempFormat(const char* format, ...)
{
    static char* buffers = nullptr;
    static size_t next = 0;
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (!buffers)
        buffers = new char[kTempBufferCount * kMessageBufferSize];
    char* buffer = buffers + next * kMessageBufferSize;
    next = (next + 1) % kTempBufferCount;

    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, kMessageLimit + 1, format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = '\0';
    return buffer;
}

// --- CLogFile ---------------------------------------------------------------

CLogFile::~CLogFile()
{
    if (m_FileOpen && m_File)
        std::fclose(m_File);
    m_File = nullptr;
    m_FileOpen = false;
}

bool CLogFile::Open(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (!path)
        return false;
    FILE* file = std::fopen(path, "w+");
    if (!file)
        return false;
    if (m_File)
        std::fclose(m_File);
    m_File = file;
    m_FileOpen = true;

    std::string full(65536, '\0');
    DWORD n = GetFullPathNameA(path, static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (n > 0 && n < full.size())
        m_FileName.assign(full.data(), n);
    else
        m_FileName = path;
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (m_FileOpen && m_File)
        std::fclose(m_File);
    m_File = nullptr;
    m_FileOpen = false;
    return true;
}

bool CLogFile::WriteRaw(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    m_Text.append(text);
    m_Written += text.size();
    TrimText();
    if (m_FileOpen && m_File)
    {
        std::fwrite(text.data(), 1, text.size(), m_File);
        std::fflush(m_File);
    }
    return true;
}

bool CLogFile::Write(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (m_LineBudget != 0)
    {
        WriteRaw(text);
        if (m_LineBudget > 0 && --m_LineBudget == 0)
            WriteRaw("WARNING! Maximum lines count was reached. Logging was suspended.\n");
    }
    else
    {
        if (m_HeldLimit <= 0)
            return true;
        while (m_Held.size() >= static_cast<size_t>(m_HeldLimit))
            m_Held.pop_front();
        m_Held.push_back(text);
    }
    return true;
}

void CLogFile::SetMaxLines(int count)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    m_LineBudget = count;
    if (count == -1)
    {
        for (const std::string& piece : m_Held)
            WriteRaw(piece);
        m_Held.clear();
    }
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    return m_Text;
}

std::string CLogFile::GetTextSince(unsigned long long written)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    const unsigned long long count = m_Written > written ? m_Written - written : 0;
    // The newest bytes are never trimmed away while they fit the kept tail;
    // past it, the text after the kept head and its marker is what is left.
    const size_t tail = m_Text.size() - m_HeadEnd;
    if (count >= tail)
        return m_Text.substr(m_HeadEnd);
    return m_Text.substr(m_Text.size() - static_cast<size_t>(count));
}

unsigned long long CLogFile::GetWrittenSize()
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    return m_Written;
}

void CLogFile::TrimText()
{
    const size_t headLimit = m_HeadEnd ? m_HeadEnd : kHeadKeep;
    if (m_Text.size() <= headLimit + 2 * kTailKeep)
        return;

    // The head ends at a line break when the first kHeadKeep bytes hold one.
    size_t headBody = m_HeadEnd - m_MarkerSize;
    if (!m_HeadEnd)
    {
        size_t br = m_Text.rfind('\n', kHeadKeep - 1);
        headBody = br == std::string::npos ? kHeadKeep : br + 1;
        m_HeadEnd = headBody;
    }

    // The kept tail starts at a line start and holds at least kTailKeep bytes.
    size_t tailStart = m_Text.size() - kTailKeep;
    size_t br = m_Text.rfind('\n', tailStart - 1);
    if (br != std::string::npos && br + 1 > m_HeadEnd)
        tailStart = br + 1;

    m_Dropped += tailStart - m_HeadEnd;
    std::string marker =
        "[... " + std::to_string(m_Dropped) + " characters of the log dropped here ...]\n";
    m_Text.replace(headBody, tailStart - headBody, marker);
    m_MarkerSize = marker.size();
    m_HeadEnd = headBody + m_MarkerSize;
}

// --- CExternLog -------------------------------------------------------------

void CExternLog::Print(int, int, int, const char* text)
{
    // The text goes in as an argument, never as a format: a "%" in it would
    // otherwise read arguments that were never passed.
    if (m_Target)
        LogPrintf(*m_Target, "%s", text ? text : "");
}
