// The crash filter: the minidump of the crashed process, the once-a-day rule
// and the restart that offers the report in a fresh process.
#include "Engine/Telemetry/CrashReport.h"

#include <dbghelp.h>

#include <cstring>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

namespace
{
typedef BOOL(WINAPI* MiniDumpWriteDumpFunction)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

BOOL StartWithCreateProcess(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process)
{
    return CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, startup, process);
}

CrashRestartFunction g_RestartFunction = StartWithCreateProcess;

// The running program's full path; empty when it cannot be had whole.
std::string ProgramPath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    return std::string(path, length);
}

// The program folder's own DbgHelp first, then the system's search order.
// Fixed buffers: the filter may run with a damaged heap.
HMODULE LoadDbgHelp()
{
    static const char name[] = "DBGHELP.DLL";
    char path[MAX_PATH + sizeof(name)] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
    {
        if (char* slash = std::strrchr(path, '\\'))
        {
            std::memcpy(slash + 1, name, sizeof(name));
            if (HMODULE module = LoadLibraryA(path))
                return module;
        }
    }
    return LoadLibraryA(name);
}

// "minidump.dmp" in the temporary folder, into a fixed buffer.
void DumpPath(char (&path)[MAX_PATH + 16])
{
    std::memcpy(path, ".\\", 3);
    const DWORD length = GetTempPathA(MAX_PATH, path);
    if (length == 0 || length >= MAX_PATH)
        std::memcpy(path, ".\\", 3);
    std::strcat(path, "minidump");
    std::strcat(path, ".dmp");
}

// Today as "ddMMyy" (empty when the date cannot be formatted).
std::string Today()
{
    char text[256] = {};
    GetDateFormatA(0, 0, nullptr, "ddMMyy", text, sizeof(text));
    return text;
}

std::string ProductKey()
{
    return "Software\\Brindlecor\\" + g_strCrashReportAppName;
}
} // namespace

void SetCrashRestartFunction(CrashRestartFunction function)
{
    g_RestartFunction = function ? function : StartWithCreateProcess;
}

std::string GetCrashDumpPath()
{
    char path[MAX_PATH + 16] = {};
    DumpPath(path);
    return path;
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* exception)
{
    bool written = false;
    // The library stays loaded: the process ends on this path.
    if (HMODULE dbgHelp = LoadDbgHelp())
    {
        const auto writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
            reinterpret_cast<void*>(GetProcAddress(dbgHelp, "MiniDumpWriteDump")));
        if (writeDump)
        {
            char path[MAX_PATH + 16] = {};
            DumpPath(path);
            const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE)
            {
                MINIDUMP_EXCEPTION_INFORMATION information;
                information.ThreadId = GetCurrentThreadId();
                information.ExceptionPointers = exception;
                information.ClientPointers = FALSE;
                written = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &information,
                                    nullptr, nullptr) != FALSE;
                CloseHandle(file);
            }
        }
    }
    if (g_pfnCrashCallback)
        g_pfnCrashCallback();
    return written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

void OnCrashDumpWritten()
{
    // A report agreed to today already covers this run's kind of trouble.
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "LastErrorReportTime", stored, true);
    if (stored == Today())
        ExitProcess(1);

    const std::string program = ProgramPath();
    if (program.empty())
        ExitProcess(1);
    std::string commandLine = "\"" + program + "\" /SHOWEXCEPTION";

    // The new process attaches the log file: all of it is on disk now, and
    // nothing more is written to it.
    g_Log.Close();

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
    if (g_RestartFunction(&commandLine[0], &startup, &process))
    {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ExitProcess(1);
    }

    // No new process: the report is offered here.
    SendCrashReportMail({g_Log.GetFileName(), GetCrashDumpPath()}, g_strCrashReportUserName);
}

void StoreLastErrorReportTime()
{
    const std::string today = Today();
    HKEY key = nullptr;
    // Without the right to write under HKLM nothing is stored, and the next
    // crash offers the report again.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "LastErrorReportTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   static_cast<DWORD>(today.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
}
