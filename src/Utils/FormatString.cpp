// The string formatter.
#include "Engine/Utils/FormatString.h"

#include <cstdarg>
#include <cstdio>

std::string FormatString(const char* format, ...)
{
    const int kLimit = 4090;
    char buffer[4096] = {};
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, so output above 4090 characters gives an
    // empty string, not a cut one.
    if (n <= 0 || n > kLimit)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}
