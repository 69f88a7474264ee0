// The command-line reader of the settings program.
#include "CommandLine.h"

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The first decimal number from text on, or 0 when only non-digits follow.
// A number with more digits than 32 bits hold keeps its low 32 bits.
UINT32 ReadWindowNumber(const char* text)
{
    while (*text && !IsDigit(*text))
        ++text;
    UINT32 value = 0;
    for (; IsDigit(*text); ++text)
        value = value * 10u + static_cast<UINT32>(*text - '0');
    return value;
}
} // namespace

ParsedCommandLine ParseCommandLine(const char* commandLine)
{
    ParsedCommandLine result;
    const char* p = commandLine ? commandLine : "";

    // The program name: a quoted name ends at its closing quote, which is
    // stepped over alone; an unquoted one ends at the first blank.
    if (*p == '"')
    {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p)
            ++p;
    }
    else
    {
        while (*p && *p != ' ')
            ++p;
        if (*p)
            ++p;
    }

    while (*p && *p != '/' && *p != '-')
        ++p;
    if (!*p)
        return result;

    const char letter = p[1];
    switch (letter)
    {
    case 'a':
    case 'A':
        result.Mode = ScreensaverModeChangePassword;
        break;
    case 'c':
    case 'C':
        result.Mode = ScreensaverModeSettings;
        break;
    case 'p':
    case 'P':
        result.Mode = ScreensaverModePreview;
        break;
    case 't':
    case 'T':
        result.Mode = ScreensaverModeNothing;
        return result;
    default:
        result.Mode = ScreensaverModeRunPlayer;
        return result;
    }
    // The number starts two characters after the switch character; the
    // letter itself is never the end of the line here.
    result.Window = ReadWindowNumber(p + 2);
    return result;
}

HWND CommandLineWindow(UINT32 window)
{
    return static_cast<HWND>(LongToHandle(static_cast<LONG>(window)));
}
