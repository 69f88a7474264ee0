// The demo that scripts/run.sh runs without a display, end to end: its set-up
// (run-demo.sh) ran scripts/demo.sh with the switches of scripts/demo.conf at
// a smaller size, in a Wine prefix of its own, with ALSA given no device. Its
// pictures show at least three different stops of the camera's tour, and what
// the player played reached the recording the demo gave it: a wave file that
// holds what its header says, at the level of sound rather than of silence or
// noise.
#include "Engine/Utils/FormatString.h"

#include "support/ReferenceImage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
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

// ---- The recording, read the way its header says

uint32_t Little(const unsigned char* at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

// A wave file's samples read as its header describes them, from the file's
// bytes (which it does not own): interleaved, scaled to -1..1.
struct WaveFile
{
    unsigned formatTag = 0; // 1: integer PCM, 3: IEEE float
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;
    const unsigned char* data = nullptr;
    size_t count = 0;

    double Sample(size_t k) const
    {
        const size_t step = bits / 8;
        const unsigned char* at = data + k * step;
        if (formatTag == 3 && step == 4)
        {
            float f;
            std::memcpy(&f, at, 4);
            return f;
        }
        if (formatTag == 3)
        {
            double d;
            std::memcpy(&d, at, 8);
            return d;
        }
        if (step == 1) // 8-bit samples are unsigned
            return (static_cast<double>(*at) - 128) / 128;
        // Sign-extended from the sample's top bit.
        return static_cast<double>(static_cast<int32_t>(Little(at, step) << (32 - bits))) / 2147483648.0;
    }
};

uint32_t Little(const std::vector<unsigned char>& bytes, size_t at, size_t count)
{
    return Little(&bytes[at], count);
}

// Empty when the bytes are a RIFF wave file whose chunks fill it and whose
// format fits its data; otherwise what does not fit.
std::string DecodeWave(const std::vector<unsigned char>& bytes, WaveFile& wave)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return "no RIFF WAVE header";
    if (Little(bytes, 4, 4) != bytes.size() - 8)
        return FormatString("a RIFF size of %u in a file of %u bytes", Little(bytes, 4, 4),
                            static_cast<unsigned>(bytes.size()));
    size_t format = 0, formatSize = 0, data = 0, dataSize = 0;
    for (size_t at = 12; at < bytes.size();)
    {
        if (bytes.size() - at < 8)
            return "a chunk header cut off at the end";
        const size_t size = Little(bytes, at + 4, 4);
        if (size > bytes.size() - at - 8)
            return FormatString("a '%.4s' chunk of %u bytes with %u left", reinterpret_cast<const char*>(&bytes[at]),
                                static_cast<unsigned>(size), static_cast<unsigned>(bytes.size() - at - 8));
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0)
            format = at + 8, formatSize = size;
        else if (std::memcmp(&bytes[at], "data", 4) == 0)
            data = at + 8, dataSize = size;
        at += 8 + size + (size & 1);
    }
    if (!format || formatSize < 16 || !data)
        return "no format or no data chunk";
    wave.formatTag = Little(bytes, format, 2);
    wave.channels = Little(bytes, format + 2, 2);
    wave.rate = Little(bytes, format + 4, 4);
    const uint32_t byteRate = Little(bytes, format + 8, 4);
    const uint32_t blockAlign = Little(bytes, format + 12, 2);
    wave.bits = Little(bytes, format + 14, 2);
    const bool integer = wave.formatTag == 1 && (wave.bits == 8 || wave.bits == 16 || wave.bits == 24 || wave.bits == 32);
    const bool floating = wave.formatTag == 3 && (wave.bits == 32 || wave.bits == 64);
    if (!integer && !floating)
        return FormatString("format tag %u with %u bits a sample", wave.formatTag, wave.bits);
    if (!wave.channels || blockAlign != wave.channels * wave.bits / 8 || byteRate != wave.rate * blockAlign)
        return FormatString("%u channels of %u bits in blocks of %u bytes, %u bytes a second at %u Hz", wave.channels,
                            wave.bits, blockAlign, byteRate, wave.rate);
    if (dataSize % blockAlign)
        return FormatString("%u data bytes, not whole blocks of %u", static_cast<unsigned>(dataSize), blockAlign);

    wave.data = bytes.data() + data;
    wave.count = dataSize / (wave.bits / 8);
    return {};
}

// Empty when the samples sound like the demo's fire, clock and music: louder
// than silence (an RMS of -54 dBFS), quieter than noise (-10 dBFS; uniform
// full-scale noise is -5), and the audible ones mostly well below full scale.
// Samples of a level only reach 0.4 of full scale at its peaks; 32-bit floats
// read as integers give ±0.42 to ±0.58 for every audible float.
std::string ImplausibleLevel(const WaveFile& wave)
{
    double squares = 0;
    size_t audible = 0, loud = 0;
    for (size_t k = 0; k < wave.count; ++k)
    {
        const double s = wave.Sample(k);
        squares += s * s;
        audible += std::abs(s) >= 0.001;
        loud += std::abs(s) >= 0.4;
    }
    const double rms = wave.count ? std::sqrt(squares / static_cast<double>(wave.count)) : 0;
    const std::string level = FormatString("RMS %.4f, %u of %u samples audible, %u of them at 0.4 or more", rms,
                                           static_cast<unsigned>(audible), static_cast<unsigned>(wave.count),
                                           static_cast<unsigned>(loud));
    if (rms < 0.002)
        return "silence: " + level;
    if (rms > 0.3 || loud * 5 > audible)
        return "noise: " + level;
    return {};
}

// A stereo 48 kHz wave file as ALSA's file device writes it, around the given
// sample bytes; blocks of the given size, or (0) of two samples.
std::vector<unsigned char> MakeWave(unsigned formatTag, unsigned bits, const std::vector<unsigned char>& data,
                                    uint32_t blockAlign = 0)
{
    if (!blockAlign)
        blockAlign = 2 * bits / 8;
    std::vector<unsigned char> bytes;
    auto put = [&bytes](uint32_t value, size_t count) {
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    auto tag = [&bytes](const char* name) { bytes.insert(bytes.end(), name, name + 4); };
    tag("RIFF");
    put(static_cast<uint32_t>(36 + data.size()), 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(formatTag, 2);
    put(2, 2);
    put(48000, 4);
    put(48000 * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    tag("data");
    put(static_cast<uint32_t>(data.size()), 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// One second of stereo samples: each value written as its sample bytes.
template <typename Sample, typename Make>
std::vector<unsigned char> SampleBytes(Make make)
{
    std::vector<unsigned char> bytes;
    for (int k = 0; k < 2 * 48000; ++k)
    {
        const Sample sample = make(k / 2);
        const unsigned char* at = reinterpret_cast<const unsigned char*>(&sample);
        bytes.insert(bytes.end(), at, at + sizeof sample);
    }
    return bytes;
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

    // The fire, the clock and the music played into the demo's recording, a
    // wave file of 16-bit integers at 48 kHz stereo (README.md).
    const std::string path = std::string(DEMO_FOLDER) + "\\sound.wav";
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(in) << path;
    std::vector<unsigned char> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    WaveFile recording;
    ASSERT_EQ(DecodeWave(bytes, recording), "") << path;
    EXPECT_EQ(recording.formatTag, 1u);
    EXPECT_EQ(recording.bits, 16u);
    EXPECT_EQ(recording.channels, 2u);
    EXPECT_EQ(recording.rate, 48000u);
    EXPECT_EQ(ImplausibleLevel(recording), "") << path;
}

// The recording's check on files made here: it reads a file the way its header
// says, refuses a header that does not fit the data, and tells sound from
// silence, from noise, and from floats labelled integers (what ALSA's file
// device writes when Wine hands it floats).
TEST(DemoRunTest, RecordingCheckReadsTheHeaderAndTellsSoundFromSilenceAndNoise)
{
    auto tone = [](int k) { return 0.1 * std::sin(2 * 3.14159265358979 * 440 * k / 48000); };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> fullScale(-32768, 32767);
    const std::vector<unsigned char> toneAsFloats = SampleBytes<float>([&](int k) { return static_cast<float>(tone(k)); });
    // A file cut off after its header was written: the RIFF size fits the
    // file, the data size does not.
    std::vector<unsigned char> cutOff = MakeWave(1, 16, SampleBytes<int16_t>([](int) { return int16_t(0); }));
    cutOff.resize(cutOff.size() - 4);
    const uint32_t riffSize = static_cast<uint32_t>(cutOff.size() - 8);
    std::memcpy(&cutOff[4], &riffSize, 4);

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        bool reads, plausible;
    } cases[] = {
        {"a tone in 16-bit integers", MakeWave(1, 16, SampleBytes<int16_t>([&](int k) { return int16_t(tone(k) * 32767); })),
         true, true},
        {"the tone in floats, labelled floats", MakeWave(3, 32, toneAsFloats), true, true},
        {"the tone in floats, labelled 32-bit integers", MakeWave(1, 32, toneAsFloats), true, false},
        {"silence", MakeWave(1, 16, SampleBytes<int16_t>([](int) { return int16_t(0); })), true, false},
        {"full-scale noise", MakeWave(1, 16, SampleBytes<int16_t>([&](int) { return int16_t(fullScale(random)); })),
         true, false},
        {"a data chunk longer than the file", cutOff, false, false},
        {"16 bits in blocks of 8 bytes", MakeWave(1, 16, SampleBytes<int16_t>([](int) { return int16_t(0); }), 8), false,
         false},
    };
    for (const Case& c : cases)
    {
        WaveFile wave;
        const std::string problem = DecodeWave(c.bytes, wave);
        EXPECT_EQ(problem.empty(), c.reads) << c.name << ": " << problem;
        if (problem.empty())
        {
            const std::string level = ImplausibleLevel(wave);
            EXPECT_EQ(level.empty(), c.plausible) << c.name << ": " << level;
        }
    }
}
