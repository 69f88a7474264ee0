// The child processes of the crash-report tests: a registry key of their own
// that stands in for HKLM in the child's process tree, and a run that answers
// the crash-report dialog a process shows and waits for its end.
#pragma once
#include <windows.h>

#include <string>

#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "support/ChildProcess.h"
#include "support/CrashDialog.h"

namespace CrashChildren
{
// Today as the report stores the day it was sent ("ddMMyy").
inline std::string Today()
{
    char text[256] = {};
    GetDateFormatA(0, 0, nullptr, "ddMMyy", text, sizeof(text));
    return text;
}

// A scratch key "Software\ThornwickTests\<name>-<GUID>" under HKCU for one
// child's process tree, removed with everything in it at the end. The child
// redirects its HKLM to it; the test reads it back after the child ended.
class ScratchRegistry
{
public:
    explicit ScratchRegistry(const std::string& name)
        : m_Path("Software\\ThornwickTests\\" + name + "-" + Telemetry::FormatGuid())
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, m_Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_Root, nullptr);
    }
    ~ScratchRegistry()
    {
        RegCloseKey(m_Root);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_Path.c_str());
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    const std::string& Path() const { return m_Path; }
    void Set(const char* subKey, const char* name, const std::string& text)
    {
        HKEY key = nullptr;
        RegCreateKeyExA(m_Root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    // "" when missing.
    std::string Get(const char* subKey, const char* name) const
    {
        char buffer[512] = {};
        DWORD size = sizeof(buffer) - 1;
        if (RegGetValueA(m_Root, subKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
            return std::string();
        return buffer;
    }
    bool Has(const char* subKey, const char* name) const
    {
        return RegGetValueA(m_Root, subKey, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    // The maker key's mail settings for the run's local SMTP peer on that
    // port, mailing to "support@crash.test".
    void UsePeer(int port)
    {
        const char* const makerKey = "Software\\Brindlecor";
        Set(makerKey, "CrashReportServer", "localhost");
        Set(makerKey, "CrashReportPort", std::to_string(port));
        Set(makerKey, "CrashReportMailbox", "support@crash.test");
    }

private:
    std::string m_Path;
    HKEY m_Root = nullptr;
};

// The exit code of the process, waiting up to three minutes; one that has not
// ended by then is ended and gives ~0.
inline DWORD WaitForExit(HANDLE process)
{
    DWORD code = ~0u;
    // A report mailed over TLS by a child on a loaded machine has taken over a
    // minute; the wait only bounds a hung child.
    if (WaitForSingleObject(process, 180000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    else
        TerminateProcess(process, ~0u);
    return code;
}

struct AnsweredRun
{
    bool started = false;
    DWORD exitCode = ~0u;
    bool dialogShown = false;
    RECT dialogRect = {};
};

// Answers the dialog the process shows within 30 s (unless it ends first)
// and waits for its end.
inline AnsweredRun Answer(DWORD processId, HANDLE process, CrashDialog::Answer answer)
{
    AnsweredRun run;
    run.started = true;
    if (HWND dialog = CrashDialog::Find(processId, 30000, process))
    {
        run.dialogShown = true;
        GetWindowRect(dialog, &run.dialogRect);
        CrashDialog::Give(dialog, answer);
    }
    run.exitCode = WaitForExit(process);
    return run;
}

// Starts the command line as a child of this program, answers its dialog and
// waits for its end.
inline AnsweredRun RunAndAnswer(const std::string& commandLine, CrashDialog::Answer answer)
{
    const ChildProcess child(commandLine);
    if (!child.Started())
        return AnsweredRun();
    return Answer(child.Id(), child.Handle(), answer);
}
} // namespace CrashChildren
