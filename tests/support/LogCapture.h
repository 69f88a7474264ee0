// What the program log received during a test, independent of how much the
// log held before or trimmed meanwhile.
#pragma once
#include <regex>
#include <string>

#include "Engine/Utils/Log.h"

class LogCapture
{
public:
    LogCapture() : m_Mark(g_Log.GetWrittenSize()) {}

    // Everything logged since construction or the last Reset.
    std::string Text() const { return g_Log.GetTextSince(m_Mark); }
    // The same without the time stamps that begin the lines, so that whole
    // lines and their order can be compared.
    std::string Messages() const
    {
        static const std::regex stamp("(^|\n)\\d\\d:\\d\\d:\\d\\d:\\d{4} - ");
        return std::regex_replace(Text(), stamp, "$1");
    }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
    // How often part was logged since the mark.
    size_t Count(const std::string& part) const
    {
        const std::string text = Text();
        size_t n = 0;
        for (size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }
    void Reset() { m_Mark = g_Log.GetWrittenSize(); }

private:
    unsigned long long m_Mark;
};
