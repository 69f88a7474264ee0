// The demo that scripts/run.sh runs without a display, end to end: its set-up
// (run-demo.sh) ran scripts/demo.sh with the switches of scripts/demo.conf at
// a smaller size, in a Wine prefix of its own, with ALSA given no device. Its
// pictures show at least three different stops of the camera's tour, and what
// the player played reached the recording the demo gave it.
#include "Engine/Utils/FormatString.h"

#include "support/AlsaRecording.h"
#include "support/ReferenceImage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
// The name=value lines of the demo's settings.
std::map<std::string, std::string> ReadDemoSettings()
{
    std::map<std::string, std::string> settings;
    std::ifstream file(DEMO_CONF);
    for (std::string line; std::getline(file, line);)
    {
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

// Grey levels of each block of 4 x 4 pixels: the JPEG's block noise averages out.
std::vector<double> GreyBlocks(const D3DTest::Image& picture)
{
    const D3DTest::Image reduced = D3DTest::ReducedByBlocksOfFour(picture);
    std::vector<double> grey;
    grey.reserve(reduced.pixels.size());
    for (D3DCOLOR c : reduced.pixels)
        grey.push_back(0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF));
    return grey;
}

double MeanDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return a.empty() ? 0 : sum / static_cast<double>(a.size());
}
} // namespace

TEST(DemoRunTest, PicturesShowThreeStopsOfTheTourAndTheSoundIsRecorded)
{
    const std::map<std::string, std::string> settings = ReadDemoSettings();
    ASSERT_EQ(settings.count("demo_pictures"), 1u) << DEMO_CONF;
    const int count = std::atoi(settings.at("demo_pictures").c_str());
    ASSERT_GE(count, 3);

    std::vector<std::vector<double>> pictures;
    for (int k = 1; k <= count; ++k)
    {
        const std::string path = FormatString("%s\\Thornwick%.2i.jpg", DEMO_FOLDER, k);
        const D3DTest::Image picture = D3DTest::ReadPictureFile(path);
        ASSERT_GT(picture.width, 0u) << path;
        pictures.push_back(GreyBlocks(picture));
        ASSERT_EQ(pictures.back().size(), pictures.front().size()) << path;
    }

    // The first two pictures are of the first stop (the demo's schedule says
    // why): how far two pictures of one stop lie apart with the camera's
    // rocking and the flames. Pictures of different stops lie three times as
    // far apart and more; pictures under the loading screen would be alike.
    const double sameStop = MeanDifference(pictures[0], pictures[1]);
    const double apart = 3 * std::max(sameStop, 1.0);
    std::vector<size_t> stops = {0};
    std::string report = FormatString("same stop: %.1f; differences:", sameStop);
    for (size_t k = 1; k < pictures.size(); ++k)
    {
        bool differsFromEach = true;
        for (size_t stop : stops)
        {
            const double difference = MeanDifference(pictures[k], pictures[stop]);
            report += FormatString(" %u-%u %.1f", static_cast<unsigned>(stop + 1), static_cast<unsigned>(k + 1),
                                   difference);
            differsFromEach = differsFromEach && difference > apart;
        }
        if (differsFromEach)
            stops.push_back(k);
    }
    EXPECT_GE(stops.size(), 3u) << report;

    // The fire, the clock and the music played into the demo's recording; its
    // first 20 s of 48 kHz stereo tell.
    AlsaRecording recording;
    ASSERT_TRUE(recording.Load(std::string(DEMO_FOLDER) + "\\sound.wav", 20 * 48000 * 2 * 4));
    size_t loud = 0;
    for (unsigned channel = 0; channel < recording.channels; ++channel)
        loud += recording.CountLoud(channel, 0.01);
    EXPECT_GT(loud, 1000u);
}
