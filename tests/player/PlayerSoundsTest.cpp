// The scene player end to end with sound and music on: the program as built,
// in testing mode, loads its four scene sounds from its own resources, finds
// their places in the room, and what it plays reaches the audio device; with
// the sounds off the music alone is heard.
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"

#include "PlayerRun.h"
#include "support/AlsaRecording.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <sstream>
#include <string>

using namespace PlayerRun;

namespace
{
// Runs the player in a scratch folder with its fonts beside it, waits for it
// and returns its exit code and its log.
DWORD RunPlayer(const char* disableSound, std::string& log)
{
    EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "GraphicsQuality", "2: 1", true), 0);
    EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "DisableSound", disableSound, true), 0);
    EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "DisableMusic", "2: 0", true), 0);
    EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "UsePlaylist", "2: 0", true), 0);
    EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "DisableAnalytics", "1", true), 0);

    const std::string folder = TestPaths::Scratch("PlayerSounds");
    CopyFonts(folder);
    DeleteFileA(LogPath().c_str());
    const DWORD code = Run(folder, "/s /TESTINGMODE=1,4,2");
    log = ReadText(LogPath());
    return code;
}
} // namespace

TEST(PlayerSoundsTest, ThePlayerLoadsItsSoundsAndIsHeard)
{
    const std::string recording = TestPaths::AlsaOutput();
    ASSERT_FALSE(recording.empty()) << "THORNWICK_ALSA_OUT is not set";

    std::string log;
    DeleteFileA(recording.c_str());
    ASSERT_EQ(RunPlayer("2: 0", log), 0u);
    ASSERT_FALSE(log.empty());
    size_t at = 0;
    for (const char* name : {"fireplace01.ogg", "clockticking01.ogg", "clockbell01.ogg", "crow.ogg"})
    {
        at = log.find(std::string("Loading sound ") + name, at);
        EXPECT_NE(at, std::string::npos) << name << " in order in\n" << log;
        if (at == std::string::npos)
            break;
    }
    EXPECT_EQ(log.find("Failed to find object for sound"), std::string::npos);
    // The optional music library is not shipped; nothing else fails.
    EXPECT_NE(log.find("Loading bass library FAILED!"), std::string::npos);
    static const std::regex failure("FAILED|failed|error:");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("Loading bass library FAILED!") != std::string::npos ||
            line.find("FAILED to optimize mesh") != std::string::npos ||
            line.find("GetCurrentPowerPolicies call failed") != std::string::npos)
            continue;
        EXPECT_FALSE(std::regex_search(line, failure)) << line;
    }
    AlsaRecording all;
    ASSERT_TRUE(all.Load(recording));
    EXPECT_GT(all.CountLoud(0, 0.01), 1000u);

    // The scene sounds off: what is heard is the music track.
    DeleteFileA(recording.c_str());
    ASSERT_EQ(RunPlayer("2: 1", log), 0u);
    EXPECT_EQ(log.find("Loading sound"), std::string::npos);
    AlsaRecording music;
    ASSERT_TRUE(music.Load(recording));
    EXPECT_GT(music.CountLoud(0, 0.01) + music.CountLoud(1, 0.01), 1000u);
}
