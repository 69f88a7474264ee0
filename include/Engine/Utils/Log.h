// The program log: one time-stamped text log per process, kept in memory and
// appended to a file once the framework opens one. Every call is serialised
// by one lock, so any thread may log.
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

    // Writes one piece under the line budget; always true.
    bool Write(const std::string& text) override;
    bool Close() override;
    std::string GetText() override;
    // Bytes ever appended to the memory copy, trimmed ones included: a mark
    // that stays valid when the copy trims itself.
    unsigned long long GetWrittenSize();
    // What was appended after the mark (at most the kept tail).
    std::string GetTextSince(unsigned long long written);
    // -1 = unlimited (and releases the held pieces), n > 0 = pieces still
    // allowed, 0 = suspended at once.
    virtual void SetMaxLines(int count);

    // Creates or truncates the file (text mode); false leaves logging in memory.
    bool Open(const char* path);
    // Appends to the memory copy and the file, flushed, ignoring the budget.
    bool WriteRaw(const std::string& text);

    // The in-memory copy is bounded so that a process running for days
    // cannot exhaust memory: once it outgrows the head plus twice the tail,
    // the text between the first kHeadKeep bytes (the header lines) and the
    // newest kTailKeep bytes is replaced by one marker line.
    static constexpr size_t kHeadKeep = 64 * 1024;
    static constexpr size_t kTailKeep = 1024 * 1024;

protected:
    void TrimText();

    FILE* m_File = nullptr;
    std::string m_Text;
    size_t m_HeadEnd = 0;     // end of the kept head (and its marker) once text was dropped
    size_t m_MarkerSize = 0;  // length of the marker line that ends the head
    unsigned long long m_Dropped = 0;
    unsigned long long m_Written = 0;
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
// Logs "Error in <file>, line <line>" to the program log. The build passes
// each source's path from the root of the tree; a file under "src" or
// "include" is named by that path, any other by its base name, so the log
// never carries the build machine's own folders.
void LogErrorAt(const char* file, unsigned line);
// The part of a source path that LogErrorAt prints.
const char* ProjectFileName(const char* file);
#define LOG_ERROR_HERE() LogErrorAt(__FILE__, static_cast<unsigned>(__LINE__))

// Formats into the next of ten rotating buffers.
const char* TempFormat(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;
