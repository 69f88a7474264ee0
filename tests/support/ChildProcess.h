// Child processes of the test programs: one start of a command line, its
// wait and its exit code, and the handles closed (a child still running
// ended first) when it goes.
#pragma once
#include <windows.h>

#include <string>

class ChildProcess
{
public:
    // What the exit code reads as while the child runs or when it never started.
    static const DWORD kNoExitCode = ~0u;

    // commandLine holds the program's path, quoted; folder is the child's
    // current folder and environment its environment block (null: this
    // program's own).
    explicit ChildProcess(std::string commandLine, const char* folder = nullptr, const char* environment = nullptr,
                          bool inheritHandles = false)
    {
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_Started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0,
                                   const_cast<char*>(environment), folder, &startup, &m_Info) != FALSE;
        m_StartError = m_Started ? 0 : GetLastError();
    }
    ~ChildProcess()
    {
        if (!m_Started)
            return;
        TerminateProcess(m_Info.hProcess, 99);
        WaitForSingleObject(m_Info.hProcess, 10000);
        CloseHandle(m_Info.hThread);
        CloseHandle(m_Info.hProcess);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_Started; }
    // The system's error code of a start that failed, 0 after a start.
    DWORD StartError() const { return m_StartError; }
    DWORD Id() const { return m_Info.dwProcessId; }
    HANDLE Handle() const { return m_Info.hProcess; }
    bool Running() const { return m_Started && WaitForSingleObject(m_Info.hProcess, 0) == WAIT_TIMEOUT; }

    // The exit code of the child once it has ended, else kNoExitCode.
    DWORD ExitCode() const
    {
        DWORD code = kNoExitCode;
        if (m_Started && !Running())
            GetExitCodeProcess(m_Info.hProcess, &code);
        return code;
    }
    // The exit code once the child has ended within the wait; kNoExitCode
    // while it still runs after it (and it goes on running).
    DWORD Wait(DWORD milliseconds) const
    {
        if (m_Started)
            WaitForSingleObject(m_Info.hProcess, milliseconds);
        return ExitCode();
    }
    // As Wait, and a child still running after the wait is ended: then
    // codeWhenEnded.
    DWORD WaitOrEnd(DWORD milliseconds, DWORD codeWhenEnded = kNoExitCode)
    {
        if (!m_Started)
            return kNoExitCode;
        if (WaitForSingleObject(m_Info.hProcess, milliseconds) == WAIT_OBJECT_0)
            return ExitCode();
        TerminateProcess(m_Info.hProcess, codeWhenEnded);
        return codeWhenEnded;
    }

private:
    bool m_Started = false;
    DWORD m_StartError = 0;
    PROCESS_INFORMATION m_Info = {};
};

// Runs the command line to its end: the child's exit code; kNoExitCode when
// it did not start or was still running after the wait (it is ended then).
inline DWORD RunChildProcess(const std::string& commandLine, DWORD milliseconds, const char* folder = nullptr)
{
    ChildProcess child(commandLine, folder);
    return child.WaitOrEnd(milliseconds);
}

// Sets a variable of this program's environment, which the children started
// meanwhile inherit; the old value (or none) is back when it goes. An empty
// value leaves the environment as it is.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : m_Name(name), m_Set(!value.empty())
    {
        if (!m_Set)
            return;
        GetEnvironmentVariableA(name, m_Old, MAX_PATH);
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~ScopedEnvironmentVariable()
    {
        if (m_Set)
            SetEnvironmentVariableA(m_Name, m_Old[0] ? m_Old : nullptr);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* m_Name;
    bool m_Set;
    char m_Old[MAX_PATH] = {};
};

// The path of this test program, for a child that runs it again.
inline std::string ThisProgram()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}
