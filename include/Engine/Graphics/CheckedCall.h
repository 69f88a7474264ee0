// Checked Direct3D results: a failed call writes its one log line where it
// happens and says so, and the caller keeps its own clean-up after it.
#pragma once
#include "Engine/Utils/ErrorName.h"
#include "Engine/Utils/Log.h"

#include <windows.h>

// True when hr failed, after logging "Error in <file>, line <line>". Use it
// through D3D_FAILED, so the line is the caller's.
inline bool D3DFailedAt(HRESULT hr, const char* file, unsigned line)
{
    if (SUCCEEDED(hr))
        return false;
    LogErrorAt(file, line);
    return true;
}
#define D3D_FAILED(hr) D3DFailedAt((hr), __FILE__, static_cast<unsigned>(__LINE__))

// True when hr failed, after logging the caller's text: printf-formatted with
// the arguments given and then the result's error name, for texts that end
// their arguments with a "%s" for it (a text without one leaves it unused).
template <typename... Args> bool D3DFailedLog(HRESULT hr, const char* text, Args... args)
{
    if (SUCCEEDED(hr))
        return false;
    LogPrintf(g_Log, text, args..., GetD3DErrorName(hr));
    return true;
}
