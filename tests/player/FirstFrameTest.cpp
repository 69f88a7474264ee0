// The scene player end to end: the program as built, started in testing mode
// with quality 1 and without sound and music, loads the room, the village and
// the sky, tours the room's stops and writes its pictures. Two runs give the
// same pictures, they match the reference pictures, and the log holds no
// failure but the missing ambient list of the two scenes that ask for it.
// Quality 2 adds the village's people, quality 3 the post effects.
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"

#include "PlayerRun.h"
#include "support/D3DTestDevice.h"
#include "support/ReferenceImage.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <d3dx9.h>

#include <regex>
#include <sstream>
#include <string>

using namespace PlayerRun;

namespace
{
const int kShots = 2;

// Runs the player at a quality, without sound and music, in the folder, and
// returns its log; the quality is set back to 1 afterwards.
std::string RunAtQuality(int quality, const std::string& folder, const std::string& switches)
{
    const std::string typed = "2: " + std::to_string(quality);
    EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "GraphicsQuality", typed, true), 0);
    for (const char* name : {"DisableSound", "DisableMusic"})
        EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, "2: 1", true), 0);
    EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "DisableAnalytics", "1", true), 0);
    EXPECT_TRUE(CopyFonts(folder));
    DeleteFileA(LogPath().c_str());
    EXPECT_EQ(Run(folder, switches), 0u);
    WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "GraphicsQuality", "2: 1", true);
    return ReadText(LogPath());
}

// Every line of the log but the engine's known fallbacks under Wine (the
// skipped vertex-cache optimisation, the power policies it does not keep, the
// optional music library not shipped) is free of failures; the reader of the
// ambient list, which the shipped resources lack, says so once per scene.
void ExpectNoFailureLines(const std::string& log)
{
    static const std::regex failure("FAILED|Failed to find|Can't find|ERROR|Error|Can't translate string");
    std::istringstream lines(log);
    int missingAmbientList = 0;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("FAILED to optimize mesh") != std::string::npos ||
            line.find("Loading bass library FAILED!") != std::string::npos ||
            line.find("GetCurrentPowerPolicies call failed") != std::string::npos)
            continue;
        if (line.find("Error: Failed to open strings file name \"custom_ambient_objects.txt\".") != std::string::npos)
        {
            ++missingAmbientList;
            continue;
        }
        EXPECT_FALSE(std::regex_search(line, failure)) << line;
    }
    EXPECT_EQ(missingAmbientList, 2);
}

// JPEG pictures of the screen against the reference pictures: a channel may
// be off by 10 in a reduced block, a few blocks along edges and texts by more.
void ExpectPictureMatchesReference(const D3DTest::Image& shot, const std::string& reference)
{
    const D3DTest::Image reduced = D3DTest::ReducedByBlocksOfFour(shot);
    EXPECT_TRUE(D3DTest::MatchesReferenceImage(reduced, reference, 10, reduced.pixels.size() / 200));
}

} // namespace

TEST(FirstFrameTest, TestingModePicturesShowTheRoomAndTheLogHoldsNoFailure)
{
    const std::string folders[2] = {TestPaths::Scratch("PlayerFirstFrame"), TestPaths::Scratch("PlayerFirstFrameAgain")};
    std::string log;
    for (const std::string& folder : folders)
        log = RunAtQuality(1, folder, FormatString("/s /TESTINGMODE=%i,1,2", kShots));
    ASSERT_FALSE(log.empty()) << LogPath();
    // The loading steps in their order.
    size_t at = 0;
    for (const char* line : {"Loading scene...", "InitCameras", "Init skybox", "Loading Skybox512.sss", "Init sounds",
                             "Init noise objects", "InitAmbientControl"})
    {
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << line;
        if (at == std::string::npos)
            break;
    }
    ExpectNoFailureLines(log);

    for (int k = 1; k <= kShots; ++k)
    {
        SCOPED_TRACE("shot " + std::to_string(k));
        const D3DTest::Image shot = D3DTest::ReadPictureFile(folders[0] + FormatString("\\Thornwick%.2i.jpg", k));
        ASSERT_GT(shot.width, 0u);
        // The testing clock and the default random seed repeat the run.
        const D3DTest::Image again = D3DTest::ReadPictureFile(folders[1] + FormatString("\\Thornwick%.2i.jpg", k));
        ASSERT_EQ(again.width, shot.width);
        EXPECT_EQ(D3DTest::CompareImages(again, shot, 2).differingPixels, 0u);
        ExpectPictureMatchesReference(shot, FormatString("Images/PlayerFirstFrame%i.bmp", k));
    }
}

// Quality 2 brings the village's people: the unit scripts run without a
// script error or a regenerated surface, and the frames go on. Pictures at
// 1, 2 and 3 s: the walks repeat run after run, so the people stand at the
// same places in the reference pictures, other places from shot to shot.
TEST(FirstFrameTest, PeopleWalkAtQualityTwoWithoutScriptErrors)
{
    const std::string folder = TestPaths::Scratch("PlayerPeople");
    const int shots = 3;
    const std::string log = RunAtQuality(2, folder, FormatString("/s /TESTINGMODE=%i,1,1", shots));
    ASSERT_FALSE(log.empty()) << LogPath();
    EXPECT_NE(log.find("Init units"), std::string::npos);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("GetCurrentPowerPolicies call failed") != std::string::npos ||
            line.find("Error: Failed to open strings file name \"custom_ambient_objects.txt\".") != std::string::npos)
            continue; // what Wine lacks and the list not shipped, as in the first test
        for (const char* failure : {"LUA:", "Error", "Generating surface", "Stack size"})
            EXPECT_EQ(line.find(failure), std::string::npos) << line;
    }
    // The first picture shows the end of the loading screen, the next two the
    // people; compared as the first test compares its pictures.
    for (int k = 1; k <= shots; ++k)
    {
        SCOPED_TRACE("shot " + std::to_string(k));
        const D3DTest::Image shot = D3DTest::ReadPictureFile(folder + FormatString("\\Thornwick%.2i.jpg", k));
        ASSERT_GT(shot.width, 0u);
        if (k == 1)
            continue;
        ExpectPictureMatchesReference(shot, FormatString("Images/PlayerPeople%i.bmp", k));
    }
}

// Quality 3 adds the post effects: halos around the flames, the lit windows
// and the lamps outside (never on the walls that hide them), the table's
// blurred mirror image of the candles and pumpkins, and the bump highlights.
// The picture after loading is compared with its reference picture; the log
// holds no failure.
TEST(FirstFrameTest, QualityThreeAddsTheGlowAndTheTableReflection)
{
    const std::string folder = TestPaths::Scratch("PlayerQualityThree");
    // A frame of quality 3 is slow on Wine's software rasteriser: two
    // pictures, the end of loading and the room 2 s later.
    const std::string log = RunAtQuality(3, folder, "/s /TESTINGMODE=2,1,2");
    ASSERT_FALSE(log.empty()) << LogPath();
    EXPECT_NE(log.find("Init glow"), std::string::npos);
    ExpectNoFailureLines(log);
    const D3DTest::Image shot = D3DTest::ReadPictureFile(folder + "\\Thornwick02.jpg");
    ASSERT_GT(shot.width, 0u);
    ExpectPictureMatchesReference(shot, "Images/PlayerQualityThree2.bmp");
}
