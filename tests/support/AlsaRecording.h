// What the test run's ALSA file device recorded: a wave file (Wine writes
// 48000 Hz, 2 channels, 32-bit integer samples here). Read leniently: the
// chunk sizes may not be final while a device is still open.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct AlsaRecording
{
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;
    // Per channel, scaled to -1..1.
    std::vector<std::vector<double>> samples;

    // False when the file is missing or carries no wave header. A long
    // recording is read up to maxBytes.
    bool Load(const std::string& path, size_t maxBytes = SIZE_MAX)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> bytes;
        for (std::istreambuf_iterator<char> at(in), end; at != end && bytes.size() < maxBytes; ++at)
            bytes.push_back(static_cast<unsigned char>(*at));
        if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
            return false;
        size_t at = 12;
        size_t data = 0;
        while (at + 8 <= bytes.size())
        {
            const uint32_t size = Read(bytes, at + 4, 4);
            if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 24 <= bytes.size())
            {
                channels = Read(bytes, at + 10, 2);
                rate = Read(bytes, at + 12, 4);
                bits = Read(bytes, at + 22, 2);
            }
            if (std::memcmp(&bytes[at], "data", 4) == 0)
            {
                data = at + 8;
                break;
            }
            at += 8 + size + (size & 1);
        }
        if (!data || !channels || (bits != 16 && bits != 32))
            return false;
        samples.assign(channels, std::vector<double>());
        const size_t step = bits / 8;
        const double scale = bits == 16 ? 32768.0 : 2147483648.0;
        for (size_t i = data; i + step * channels <= bytes.size(); i += step * channels)
            for (unsigned c = 0; c < channels; ++c)
            {
                const uint32_t raw = Read(bytes, i + c * step, step);
                const double value = bits == 16 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
                samples[c].push_back(value / scale);
            }
        return true;
    }

    // Samples of a channel louder than the level (0..1).
    size_t CountLoud(unsigned channel, double level) const
    {
        size_t loud = 0;
        if (channel < samples.size())
            for (double s : samples[channel])
                if (s > level || s < -level)
                    ++loud;
        return loud;
    }

private:
    static uint32_t Read(const std::vector<unsigned char>& bytes, size_t at, size_t count)
    {
        uint32_t value = 0;
        for (size_t i = 0; i < count && at + i < bytes.size(); ++i)
            value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        return value;
    }
};
