// Running the built player end to end: its settings keys, its log, and one
// run in a folder of the test's own with the fonts it reads beside it.
// The test program defines PLAYER_DIR and PLAYER_EXE.
#pragma once
#include "support/ChildProcess.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace PlayerRun
{
const char* const kMakerKey = "Software\\Brindlecor";
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";

inline std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The player writes its log into the system folder.
inline std::string LogPath()
{
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    return std::string(system) + "\\Thornwick.log";
}

// The debug overlay and the font manager read their fonts from the current
// folder: copies of the built ones beside the run.
inline bool CopyFonts(const std::string& folder)
{
    bool copied = true;
    for (const char* font : {"NewFont.fnt", "SmallFont.fnt"})
        copied = CopyFileA((std::string(PLAYER_DIR) + "\\" + font).c_str(), (folder + "\\" + font).c_str(), FALSE) &&
                 copied;
    return copied;
}

// Runs the player in the folder (its pictures land there), waits for it and
// returns its exit code; 0xFFFFFFFF when it did not start, 0xFFFFFFFE when
// it was stopped after four minutes.
inline DWORD Run(const std::string& folder, const std::string& switches)
{
    DWORD code = 0xFFFFFFFF;
    {
        ChildProcess player(std::string("\"") + PLAYER_EXE + "\" " + switches, folder.c_str());
        if (player.Started())
            code = player.WaitOrEnd(240000, 0xFFFFFFFE);
    }
    // The screensaver-running flag the start-up set would outlive the run.
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    return code;
}
} // namespace PlayerRun
