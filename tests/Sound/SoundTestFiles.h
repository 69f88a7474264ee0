// Sound files for the Sound tests: the build-time fixtures and wave data
// written by the tests themselves (variants and damaged copies).
#pragma once
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestPaths.h"

namespace SoundTestFiles
{
// A fixture made by SoundMaker ("mono.ogg", "stereo.ogg", "mono.wav").
inline std::string Fixture(const std::string& name)
{
    return TestPaths::Build("sounds\\" + name);
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

inline void Put(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The parts of a RIFF file that the tests vary.
struct Wave
{
    std::string formType = "WAVE";
    uint32_t fmtBytes = 16; // the "fmt " chunk's size (below 16: only that much follows)
    uint16_t formatTag = WAVE_FORMAT_PCM;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    std::string extra; // after the 16 bytes of a non-PCM format, preceded by its size
    std::string data;  // the samples
};

inline std::string Bytes(const Wave& wave)
{
    std::string fmt;
    Put(fmt, wave.formatTag, 2);
    Put(fmt, wave.channels, 2);
    Put(fmt, wave.rate, 4);
    Put(fmt, wave.rate * wave.channels * (wave.bits / 8u), 4);
    Put(fmt, static_cast<uint32_t>(wave.channels * (wave.bits / 8u)), 2);
    Put(fmt, wave.bits, 2);
    if (wave.formatTag != WAVE_FORMAT_PCM)
    {
        Put(fmt, static_cast<uint32_t>(wave.extra.size()), 2);
        fmt += wave.extra;
    }
    if (wave.fmtBytes < 16)
        fmt.resize(wave.fmtBytes);
    std::string body = wave.formType + "fmt ";
    Put(body, static_cast<uint32_t>(fmt.size()), 4);
    body += fmt;
    if (fmt.size() & 1)
        body += '\0';
    body += "data";
    Put(body, static_cast<uint32_t>(wave.data.size()), 4);
    body += wave.data;
    std::string file = "RIFF";
    Put(file, static_cast<uint32_t>(body.size()), 4);
    return file + body;
}

// n bytes of a recognisable pattern.
inline std::string Pattern(size_t n)
{
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return data;
}
} // namespace SoundTestFiles
