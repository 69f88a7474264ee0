// printf-style formatting into a string of at most 4090 characters.
#pragma once
#include <string>

// A result of 1 to 4090 characters is returned whole; an empty result, a
// formatting error or longer output gives an empty string, never a cut one.
std::string FormatString(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;
