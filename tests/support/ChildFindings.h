// What a test's child process found: failed checks collect into one text, and
// the child ends with code 0 and "run ok" only when every check held, so the
// parent needs only the exit code and the child's error output.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

class Findings
{
public:
    void Check(bool ok, const std::string& what)
    {
        if (!ok)
            m_Text += what + "; ";
    }
    [[noreturn]] void Report()
    {
        std::fprintf(stderr, "%s\n", m_Text.empty() ? "run ok" : m_Text.c_str());
        std::fflush(stderr);
        ExitProcess(m_Text.empty() ? 0 : 1);
    }

private:
    std::string m_Text;
};
