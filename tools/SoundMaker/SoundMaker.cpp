// Build-time sound maker: synthesises a sound and writes it as Ogg Vorbis.
//   SoundMaker tone <frequency Hz> <seconds> <out.ogg>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const int kRate = 44100;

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

// Encodes mono float samples in [-1, 1] at kRate.
bool EncodeOgg(const std::vector<float>& samples, const char* path)
{
    FILE* out = fopen(path, "wb");
    if (!out)
    {
        fprintf(stderr, "SoundMaker: cannot write %s\n", path);
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, kRate, 0.4f) != 0)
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
    ogg_stream_init(&os, 1);

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    bool ok = WritePages(os, out, true);

    const size_t chunk = 4096;
    size_t pos = 0;
    bool finished = false;
    while (ok && !finished)
    {
        size_t n = std::min(chunk, samples.size() - pos);
        if (n > 0)
        {
            float** buffer = vorbis_analysis_buffer(&vd, (int)n);
            std::memcpy(buffer[0], samples.data() + pos, n * sizeof(float));
            pos += n;
        }
        else
            finished = true;
        vorbis_analysis_wrote(&vd, (int)n); // 0 marks the end of the stream
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op))
            {
                ogg_stream_packetin(&os, &op);
                ok = ok && WritePages(os, out, false);
            }
        }
    }
    ok = ok && WritePages(os, out, true);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    ok = (fclose(out) == 0) && ok;
    if (!ok)
        fprintf(stderr, "SoundMaker: failed writing %s\n", path);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "tone")
    {
        double freq = std::atof(argv[2]), seconds = std::atof(argv[3]);
        if (freq <= 0 || seconds <= 0 || seconds > 600)
        {
            fprintf(stderr, "SoundMaker: bad tone parameters\n");
            return 2;
        }
        std::vector<float> samples((size_t)(seconds * kRate));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * (float)std::sin(2.0 * M_PI * freq * (double)i / kRate);
        return EncodeOgg(samples, argv[4]) ? 0 : 1;
    }
    fprintf(stderr, "usage: SoundMaker tone <frequency Hz> <seconds> <out.ogg>\n");
    return 2;
}
