// Registry reads and writes that reach the 64-bit registry view from a
// 32-bit build of the programs running on 64-bit Windows.
#pragma once
#include <windows.h>
#include <string>

// True when this is a 32-bit process on 64-bit Windows. False when the
// system lacks GetNativeSystemInfo or IsWow64Process, or the query fails.
bool IsWow64();

// Each of these returns 0 on success and E_FAIL on any failure, leaving its
// out value unchanged on failure. With use64BitView the 64-bit view of the
// registry is used when the process runs under WOW64; otherwise (and in a
// 64-bit build) the process's own view is used.

// Reads a REG_DWORD value; any other type fails.
HRESULT ReadRegistryDword(HKEY root, const char* subKey, const char* valueName, DWORD& value,
                          bool use64BitView);

// Reads a REG_SZ value up to its first zero byte, whether or not the stored
// data ends with one. A value with no data succeeds and leaves value as it was.
HRESULT ReadRegistryString(HKEY root, const char* subKey, const char* valueName, std::string& value,
                           bool use64BitView);

// Stores text in an open key as REG_SZ whose data is exactly the text, with
// no terminating zero; returns the Win32 status.
LONG SetRegistryStringValue(HKEY key, const char* valueName, const std::string& text);

// Creates the key when needed and stores value as REG_SZ without a
// terminating zero, then flushes the key.
HRESULT WriteRegistryString(HKEY root, const char* subKey, const char* valueName,
                            const std::string& value, bool use64BitView);
