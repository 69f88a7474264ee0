// Build-time sound maker: synthesises a tone and writes it as Ogg Vorbis or
// as a 16-bit PCM wave file, at 44100 Hz.
//   SoundMaker tone <frequency Hz> <seconds> <out.ogg>           mono Ogg
//   SoundMaker stereo <left Hz> <right Hz> <seconds> <out.ogg>   stereo Ogg
//   SoundMaker wav <frequency Hz> <seconds> <channels> <out.wav>  PCM wave
//   SoundMaker scene <fireplace|clockticking|clockbell|crow|music> <out.ogg>
//                                                                the shipped sounds
#include <vorbis/vorbisenc.h>

#include "SceneSounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Turns command-line arguments into interleaved float samples and encodes them into one output
// file. main picks a branch by the first argument and the exact argument count; tone, stereo and
// wav synthesise through Tone, while scene gets its samples and channel count from
// SceneSounds::Make. EncodeOgg feeds libvorbis in chunks and sends the finished pages through
// WritePages, whereas WriteWave builds the whole file in memory first. The channel count travels
// beside the samples because the vector does not record it. The exit code is 0 on success, 1 when
// encoding or writing fails and 2 for bad arguments.
const int kRate = 44100;

// Drains the pages that are ready. Without flush, libogg hands over a page only once enough data
// has gathered; with flush it also gives up a partly filled one. A short write stops the loop and
// returns false.
bool WritePages(ogg_stream_state& os, FILE* out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page))
    {
        if (fwrite(page.header, 1, page.header_len, out) != (size_t)page.header_len ||
            fwrite(page.body, 1, page.body_len, out) != (size_t)page.body_len)
            return false;
    }
    return true;
}

// Encodes interleaved float samples in [-1, 1] at kRate.
bool EncodeOgg(const std::vector<float>& samples, int channels, const char* path)
{
    FILE* out = fopen(path, "wb");
    if (!out)
    {
        fprintf(stderr, "SoundMaker: cannot write %s\n", path);
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, kRate, 0.4f) != 0)
    {
        fclose(out);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The serial number only has to be unique among the logical streams of one file, and there is
    // a single stream here.
    ogg_stream_init(&os, 1);

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // The flush ends the header pages here, so that audio data starts on a fresh page, as Vorbis
    // in Ogg requires.
    bool ok = WritePages(os, out, true);

    const size_t chunk = 4096;
    size_t pos = 0;
    bool finished = false;
    // 10000 frames go in as 4096, 4096 and 1808, followed by one pass with n = 0 that ends the
    // stream.
    while (ok && !finished)
    {
        const size_t frames = samples.size() / (size_t)channels;
        // pos grows only by n, so it never passes frames and the unsigned subtraction cannot wrap.
        size_t n = std::min(chunk, frames - pos);
        if (n > 0)
        {
            // libvorbis wants one array per channel, so the samples are de-interleaved: in stereo,
            // frame 5 of channel 1 comes from samples[11].
            float** buffer = vorbis_analysis_buffer(&vd, (int)n);
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(pos + i) * (size_t)channels + (size_t)c];
            pos += n;
        }
        else
            finished = true;
        vorbis_analysis_wrote(&vd, (int)n); // 0 marks the end of the stream
        // One chunk may yield no block or several, because the encoder buffers input until it has
        // enough to analyse.
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            // No packet is taken here: the block goes through the bitrate manager, which releases
            // packets below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op))
            {
                ogg_stream_packetin(&os, &op);
                // After a failed write the remaining packets are still drained but no longer
                // written.
                ok = ok && WritePages(os, out, false);
            }
        }
    }
    // Pushes out the last, partly filled page.
    ok = ok && WritePages(os, out, true);

    // Teardown runs in reverse of setup: the block depends on vd, and vd on vi, so vi goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // fclose stands first so that it runs even after a failure; it can itself fail while writing
    // out buffered data.
    ok = (fclose(out) == 0) && ok;
    if (!ok)
        fprintf(stderr, "SoundMaker: failed writing %s\n", path);
    return ok;
}
// Appends the lowest bytes of value, least significant first: 44100 (0xAC44) in four bytes becomes
// 44 AC 00 00.
void PutLittleEndian(std::vector<unsigned char>& out, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back((unsigned char)(value >> (8 * i)));
}

// Interleaved samples as a 16-bit PCM RIFF WAVE file.
bool WriteWave(const std::vector<float>& samples, int channels, const char* path)
{
    std::vector<unsigned char> bytes;
    const unsigned dataBytes = (unsigned)samples.size() * 2;
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header less 8 is 36, plus the
    // sample data.
    PutLittleEndian(bytes, 36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Length of the format fields that follow, up to the "data" tag.
    PutLittleEndian(bytes, 16, 4);
    PutLittleEndian(bytes, 1, 2); // PCM
    PutLittleEndian(bytes, (unsigned)channels, 2);
    PutLittleEndian(bytes, kRate, 4);
    // Bytes per second, 176400 for stereo; the next field is bytes per frame, 4 for stereo.
    PutLittleEndian(bytes, (unsigned)(kRate * channels * 2), 4);
    PutLittleEndian(bytes, (unsigned)(channels * 2), 2);
    PutLittleEndian(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    PutLittleEndian(bytes, dataBytes, 4);
    // Rounds to the nearest step, halves away from zero: 0.5 gives 16383.5 and is stored as 16384.
    // Going through unsigned short keeps the two's complement bits, so -0.5 is stored as 0xC000.
    for (float sample : samples)
        PutLittleEndian(bytes, (unsigned)(unsigned short)(short)std::lround(sample * 32767.0f), 2);
    FILE* out = fopen(path, "wb");
    if (!out)
    {
        fprintf(stderr, "SoundMaker: cannot write %s\n", path);
        return false;
    }
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return (fclose(out) == 0) && ok;
}

// A tone at half amplitude per channel (0 Hz: silence), interleaved.
std::vector<float> Tone(const std::vector<double>& frequencies, double seconds)
{
    // A fraction of a frame is dropped; 0.5 seconds gives 22050 frames.
    const size_t frames = (size_t)(seconds * kRate);
    const size_t channels = frequencies.size();
    std::vector<float> samples(frames * channels);
    // The phase is computed afresh from i in double precision, so rounding errors do not build up
    // over a long tone.
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            samples[i * channels + c] = 0.5f * (float)std::sin(2.0 * M_PI * frequencies[c] * (double)i / kRate);
    return samples;
}

// Zero frequency passes, as silence, but the length must be above 0 and at most 600 seconds. atof
// yields 0 for text that is not a number, so such a length is refused.
bool GoodParameters(double frequency, double seconds)
{
    if (frequency < 0 || seconds <= 0 || seconds > 600)
    {
        fprintf(stderr, "SoundMaker: bad tone parameters\n");
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 5 && command == "tone")
    {
        double freq = std::atof(argv[2]), seconds = std::atof(argv[3]);
        // A mono tone of 0 Hz would be plain silence, so it is refused here, though stereo and wav
        // accept it.
        if (freq <= 0 || !GoodParameters(freq, seconds))
            return 2;
        return EncodeOgg(Tone({freq}, seconds), 1, argv[4]) ? 0 : 1;
    }
    if (argc == 6 && command == "stereo")
    {
        double left = std::atof(argv[2]), right = std::atof(argv[3]), seconds = std::atof(argv[4]);
        if (!GoodParameters(left, seconds) || !GoodParameters(right, seconds))
            return 2;
        return EncodeOgg(Tone({left, right}, seconds), 2, argv[5]) ? 0 : 1;
    }
    if (argc == 6 && command == "wav")
    {
        double freq = std::atof(argv[2]), seconds = std::atof(argv[3]);
        int channels = std::atoi(argv[4]);
        if (!GoodParameters(freq, seconds) || channels < 1 || channels > 2)
            return 2;
        // Each channel gets the same frequency.
        return WriteWave(Tone(std::vector<double>((size_t)channels, freq), seconds), channels, argv[5]) ? 0 : 1;
    }
    if (argc == 4 && command == "scene")
    {
        Dsp::Signal samples;
        int channels = 1;
        if (!SceneSounds::Make(argv[2], samples, channels))
        {
            fprintf(stderr, "SoundMaker: no sound named %s\n", argv[2]);
            return 2;
        }
        return EncodeOgg(samples, channels, argv[3]) ? 0 : 1;
    }
    // Reached for an unknown command and also for a known one with the wrong number of arguments.
    fprintf(stderr, "usage: SoundMaker tone <frequency Hz> <seconds> <out.ogg>\n"
                    "       SoundMaker stereo <left Hz> <right Hz> <seconds> <out.ogg>\n"
                    "       SoundMaker wav <frequency Hz> <seconds> <channels> <out.wav>\n"
                    "       SoundMaker scene <fireplace|clockticking|clockbell|crow|music> <out.ogg>\n");
    return 2;
}
