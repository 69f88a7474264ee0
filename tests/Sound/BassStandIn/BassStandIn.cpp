// A stand-in for the optional BASS audio library, built as "bass.dll" in
// variants that each leave one entry point out (BASS_STANDIN_WITHOUT_<name>).
// It plays nothing: it records the calls it receives and answers as the
// test has set it up through the StandIn_ entry points.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

namespace
{
// Keeps its whole state in a few globals of the loaded module: a text log of calls, a table of
// named settings, the volume and the next stream handle. A test resets the state, sets the answers
// it wants, lets the player run, and then compares the log with the text it expects. Most entry
// points write their arguments to the log first and then answer from the settings or with a fixed
// success. The state goes away when the module is unloaded.
typedef unsigned long long QWORD_T;

std::string g_Calls;
std::map<std::string, long long> g_Setup;
// Full volume is 10000, so 70 % arrives as 7000.
DWORD g_GlobalVolume = 10000;
// Handles start above zero because 0 is the answer for a failed stream.
DWORD g_NextStream = 0x100;

// A key that was never set gives the fallback, so without any setup initialisation, streams and
// plug-ins succeed.
long long Setting(const char* key, long long fallback = 0)
{
    const std::map<std::string, long long>::const_iterator found = g_Setup.find(key);
    return found == g_Setup.end() ? fallback : found->second;
}

void Record(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // An entry longer than 511 characters is cut off here and does not overrun the buffer.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_Calls += line;
    g_Calls += '\n';
}
} // namespace

// Without C linkage the exported names would carry C++ mangling, and looking them up by their
// plain names through GetProcAddress would fail.
#define STANDIN_EXPORT extern "C" __declspec(dllexport)

// --- What the tests call ---------------------------------------------------------

STANDIN_EXPORT void WINAPI StandIn_Reset()
{
    g_Calls.clear();
    g_Setup.clear();
    g_GlobalVolume = 10000;
    // Numbering starts again as well, so a stream opened after a reset can get the same handle as
    // one opened before it.
    g_NextStream = 0x100;
}
STANDIN_EXPORT void WINAPI StandIn_Set(const char* key, long long value)
{
    g_Setup[key] = value;
}
STANDIN_EXPORT const char* WINAPI StandIn_Calls()
{
    // The pointer leads into the log itself and may dangle after the next recorded call or reset,
    // so the caller has to copy the text at once.
    return g_Calls.c_str();
}

// --- The library's entry points ----------------------------------------------------

#ifndef BASS_STANDIN_WITHOUT_BASS_Init
STANDIN_EXPORT BOOL WINAPI BASS_Init(int device, DWORD frequency, DWORD flags, HWND window, const GUID* classId)
{
    // Recorded before the outcome is chosen, so a failing call shows in the log too.
    Record("BASS_Init %d %lu %lu %p %p", device, frequency, flags, static_cast<void*>(window),
           static_cast<const void*>(classId));
    return Setting("initFails") ? FALSE : TRUE;
}
#endif
STANDIN_EXPORT BOOL WINAPI BASS_Free()
{
    Record("BASS_Free");
    return TRUE;
}
STANDIN_EXPORT BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    Record("BASS_SetConfig %lu %lu", option, value);
    // Option 5 is the one setting that is kept and can be read back. Others are logged and
    // dropped, and read as 0.
    if (option == 5)
        g_GlobalVolume = value;
    return TRUE;
}
STANDIN_EXPORT DWORD WINAPI BASS_GetConfig(DWORD option)
{
    Record("BASS_GetConfig %lu", option);
    return option == 5 ? g_GlobalVolume : 0;
}
#ifndef BASS_STANDIN_WITHOUT_BASS_GetVersion
STANDIN_EXPORT DWORD WINAPI BASS_GetVersion()
{
    return 0x2040F00;
}
#endif
STANDIN_EXPORT DWORD WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, QWORD_T offset, QWORD_T length,
                                                  DWORD flags)
{
    // With the memory flag the pointer leads to the sound data, not to a path. At most four
    // characters are logged, such as OggS, since the data need not end in a zero.
    if (memory)
        Record("BASS_StreamCreateFile memory %llu %llu %lu %.4s", offset, length, flags,
               static_cast<const char*>(file));
    else
        Record("BASS_StreamCreateFile file %s %llu %llu %lu", static_cast<const char*>(file), offset, length, flags);
    // Memory and file streams fail by separate keys, so a test can refuse one and let the other
    // open. A refused call uses up no handle.
    if (Setting(memory ? "memoryFails" : "fileFails"))
        return 0;
    return g_NextStream++;
}
STANDIN_EXPORT BOOL WINAPI BASS_StreamFree(DWORD stream)
{
    Record("BASS_StreamFree %lx", stream);
    return TRUE;
}
#ifndef BASS_STANDIN_WITHOUT_BASS_ChannelPlay
STANDIN_EXPORT BOOL WINAPI BASS_ChannelPlay(DWORD channel, BOOL restart)
{
    Record("BASS_ChannelPlay %lx %d", channel, restart);
    return TRUE;
}
#endif
STANDIN_EXPORT BOOL WINAPI BASS_ChannelStop(DWORD channel)
{
    Record("BASS_ChannelStop %lx", channel);
    return TRUE;
}
#ifndef BASS_STANDIN_WITHOUT_BASS_ErrorGetCode
STANDIN_EXPORT int WINAPI BASS_ErrorGetCode()
{
    // The code is whatever the test has set, and no failing call changes it. This query leaves no
    // line in the log.
    return static_cast<int>(Setting("error", 0));
}
#endif
STANDIN_EXPORT DWORD WINAPI BASS_ChannelIsActive(DWORD channel)
{
    (void)channel;
    // Not recorded, so polling for playback does not disturb an exact comparison of the log.
    return static_cast<DWORD>(Setting("active", 0));
}
STANDIN_EXPORT DWORD WINAPI BASS_ChannelFlags(DWORD channel, DWORD flags, DWORD mask)
{
    Record("BASS_ChannelFlags %lx %lu %lu", channel, flags, mask);
    // The flags come back as given; the mask is logged but not applied.
    return flags;
}
#ifndef BASS_STANDIN_WITHOUT_BASS_PluginLoad
STANDIN_EXPORT DWORD WINAPI BASS_PluginLoad(const char* file, DWORD flags)
{
    Record("BASS_PluginLoad %s %lu", file, flags);
    // "pluginFails" holds one bit per plug-in in the order they are loaded.
    static const char* const order[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};
    // A setting of 0x5 has bits 0 and 2 set, so basswma.dll and bassflac.dll fail and the other
    // two load. A name outside the table loads as well.
    for (int i = 0; i < 4; ++i)
        if (std::string(file) == order[i] && (Setting("pluginFails") >> i & 1))
            return 0;
    return 1;
}
#endif
STANDIN_EXPORT QWORD_T WINAPI BASS_ChannelGetPosition(DWORD channel, DWORD mode)
{
    Record("BASS_ChannelGetPosition %lx %lu", channel, mode);
    // A setting of -1 turns into all ones, which the tests use for a missing position.
    return static_cast<QWORD_T>(Setting("position", 0));
}
// 44100 Hz, 16-bit stereo.
STANDIN_EXPORT double WINAPI BASS_ChannelBytes2Seconds(DWORD channel, QWORD_T position)
{
    (void)channel;
    // A second takes 44100 * 2 * 2 = 176400 bytes, so 352800 gives 2.0. Going through the signed
    // type turns an all-ones position into a tiny negative time, where the unsigned value would
    // give an enormous one.
    return static_cast<double>(static_cast<long long>(position)) / 176400.0;
}
STANDIN_EXPORT QWORD_T WINAPI BASS_ChannelGetLength(DWORD channel, DWORD mode)
{
    Record("BASS_ChannelGetLength %lx %lu", channel, mode);
    return static_cast<QWORD_T>(Setting("length", 0));
}
