// The program log: one time-stamped text log per process, kept in memory and
// appended to a file once the framework opens one.
#pragma once
#include <cstdarg>
#include <deque>
#include <cstdio>
#include <string>

class CLog
{
public:
    virtual bool Write(const std::string& text) = 0;
    virtual bool Close() { return true; }
    virtual std::string GetText() { return std::string(); }
    virtual std::string GetFileName() { return m_FileName; }

    bool m_AtLineStart = true;
    bool m_FileOpen = false;
    std::string m_FileName;
};

class CLogFile : public CLog
{
public:
    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    bool Write(const std::string& text) override;
    bool Close() override;
    std::string GetText() override;
    virtual void SetMaxLines(int count);

    bool Open(const char* path);
    bool WriteRaw(const std::string& text);

protected:
    FILE* m_File = nullptr;
    std::string m_Text;
    int m_LineBudget = -1;
    int m_HeldLimit = 10;
    std::deque<std::string> m_Held;
};

// Forwards formatted text to another log; kept for compatibility, unused.
class CExternLog : public CLogFile
{
public:
    explicit CExternLog(CLogFile* target) : m_Target(target) {}
    void Print(int, int, int, const char* text);

private:
    CLogFile* m_Target;
};

extern CExternLog g_ExternLog;
extern CLogFile g_Log;

// Formats, time-stamps and writes one message; returns what Write returns.
bool LogPrintf(CLog& log, const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(gnu_printf, 2, 3)))
#endif
    ;
bool LogStampLines(bool atLineStart);
// Formats into the next of ten rotating buffers.
const char* TempFormat(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;
