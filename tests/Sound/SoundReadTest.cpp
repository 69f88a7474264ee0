// The wave and Ogg readers over the program's resources and over files: where
// a sound is looked up, the formats and sizes they report, the PCM they
// deliver, and damaged or unusual data.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "Engine/Sound/OggSoundRead.h"
#include "Engine/Sound/WaveSoundRead.h"
#include "Sound/SoundTestFiles.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

using namespace SoundTestFiles;

namespace
{
const uint16_t kAdpcm = 2; // Microsoft ADPCM: a format with extra bytes

// Everything a reader delivers from its current place on, in steps.
std::string ReadAll(CSoundRead& reader, UINT step = 4096)
{
    // The step is both the buffer size and the size of each request, so callers can vary how reads
    // fall across the reader's own boundaries.
    std::string pcm;
    std::vector<BYTE> buffer(step);
    for (;;)
    {
        UINT read = 0;
        // A failed read ends the loop just as the end of the data does. A failure therefore shows
        // only as a string shorter than the one the caller compares with.
        if (FAILED(reader.Read(step, buffer.data(), &read)) || read == 0)
            return pcm;
        pcm.append(reinterpret_cast<const char*>(buffer.data()), read);
    }
}

// libvorbisfile's own decoding of a file: the reference PCM.
std::string ReferenceDecoding(const std::string& path, long* channels, ogg_int64_t* samples)
{
    // If the file does not open, channels and samples keep the caller's values and the result is
    // empty. The caller starts them at 0, so its own checks catch this.
    OggVorbis_File vf;
    std::string pcm;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return pcm;
    *channels = ov_info(&vf, -1)->channels;
    *samples = ov_pcm_total(&vf, -1);
    char buffer[4096];
    int link = 0;
    long n;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. One call may deliver
    // less than the buffer holds, so the loop runs until 0 (the end) or a negative error code.
    while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link)) > 0)
        pcm.append(buffer, static_cast<size_t>(n));
    // This also closes the file that ov_fopen opened.
    ov_clear(&vf);
    return pcm;
}

// Runs in a scratch folder of its own, which is also the current folder.
class SoundReadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The current folder belongs to the whole process, so it is saved here and restored in
        // TearDown. Otherwise later tests would run inside this scratch folder.
        GetCurrentDirectoryA(MAX_PATH, m_Previous);
        m_Folder = TestPaths::Scratch("SoundReadTest");
        SetCurrentDirectoryA(m_Folder.c_str());
    }
    void TearDown() override { SetCurrentDirectoryA(m_Previous); }
    std::string Path(const std::string& name) const { return m_Folder + "\\" + name; }

    char m_Previous[MAX_PATH] = {};
    std::string m_Folder;
};
} // namespace

TEST_F(SoundReadTest, SoundsAreLookedUpInTheResourcesFirstThenAsFiles)
{
    // Files that would give other results than the resources of the same name.
    ASSERT_TRUE(WriteBytes(Path("mono.ogg"), "not an Ogg stream"));
    ASSERT_TRUE(WriteBytes(Path("MONO.WAV"), "not a wave file"));
    // A valid wave file of 32 stereo frames. Its 2 channels at 22050 Hz differ from the mono
    // resource at 44100 Hz, so the reported format tells which of the two was opened.
    ASSERT_TRUE(WriteBytes(Path("tone.wav"), Bytes(Wave{"WAVE", 16, WAVE_FORMAT_PCM, 2, 22050, 8, "", Pattern(64)})));
    const std::string stereoFile = Fixture("stereo.ogg");
    // A quarter of 44100 samples is 11025; at 2 bytes each that makes 22050 bytes.
    const DWORD monoWaveBytes = 11025 * 2; // SoundMaker's quarter second

    // An id of 0 leaves the lookup to the name. Any other id is tried as a resource number first,
    // and the name then serves as a file path if there is no such resource.
    struct Case
    {
        const char* what;
        bool ogg;
        WORD id;
        std::string name;
        WORD channels;
        DWORD rate;
    };
    const Case cases[] = {
        {"Ogg resource over a file of that name", true, 0, "mono.ogg", 1, 44100},
        {"resource names match in any case", true, 0, "Mono.Ogg", 1, 44100},
        {"wave resource over a file of that name", false, 0, "MONO.WAV", 1, 44100},
        {"wave resource by number; the name is not used", false, 201, "tone.wav", 1, 44100},
        {"a number without resource: the name is a file path", false, 999, "tone.wav", 2, 22050},
        {"a number without resource, Ogg file", true, 999, stereoFile, 2, 44100},
        {"no resource of that name: a file", true, 0, stereoFile, 2, 44100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both branches are cast to the base class because the conditional operator finds no
        // common type for two unrelated derived pointers.
        std::unique_ptr<CSoundRead> reader(c.ogg ? static_cast<CSoundRead*>(new COggSoundRead)
                                                 : static_cast<CSoundRead*>(new CWaveSoundRead));
        LogCapture log;
        ASSERT_EQ(reader->Open(c.id, c.name.c_str()), S_OK) << log.Messages();
        const WAVEFORMATEX format = reader->GetFormat();
        EXPECT_EQ(format.nChannels, c.channels);
        EXPECT_EQ(format.nSamplesPerSec, c.rate);
        // Only the mono wave cases come from the resource of known length; the stereo one is the
        // 64-byte file written above.
        if (!c.ogg && c.channels == 1)
        {
            EXPECT_EQ(reader->GetSize(), monoWaveBytes);
        }
        // Falling back from the resources to a file is a normal path and must not log anything.
        EXPECT_EQ(log.Messages(), "");
    }
}

TEST_F(SoundReadTest, WaveDataIsReadAsStoredAndRewound)
{
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, "MONO.WAV"), S_OK);
    // The resource is compared with the file it was built from. The samples start at byte 44: 12
    // bytes of RIFF header, 8 + 16 of "fmt " and 8 of "data" header.
    const std::string file = ReadBytes(Fixture("mono.wav"));
    ASSERT_GT(file.size(), 44u);
    const WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.nAvgBytesPerSec, 88200u);
    EXPECT_EQ(format.cbSize, 0);
    // The wave reader reports 0 here even before the first read, unlike the Ogg reader, which
    // counts down real sample frames.
    EXPECT_EQ(reader.GetRemainingSamples(), 0);

    // Odd steps cross the multimedia functions' buffer.
    EXPECT_EQ(ReadAll(reader, 999), file.substr(44));
    // For waves GetSize is 0 once everything is read, and Reset brings the full size back. The Ogg
    // reader keeps reporting the total.
    EXPECT_EQ(reader.GetSize(), 0u);
    // Starts at 1 so that the check below proves Read itself stores the 0. Reading at the end is a
    // success with no bytes, not an error.
    UINT read = 1;
    BYTE byte = 0;
    EXPECT_EQ(reader.Read(1, &byte, &read), S_OK);
    EXPECT_EQ(read, 0u);

    ASSERT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.GetSize(), file.size() - 44);
    EXPECT_EQ(ReadAll(reader), file.substr(44));
    EXPECT_EQ(reader.Close(), 0);
}

TEST_F(SoundReadTest, UnusualAndBrokenWaveFiles)
{
    // Gives a "fmt " chunk of 50 bytes: 16 of format, 2 for the size of the extra bytes, and the
    // 32 extra bytes.
    Wave nonPcm;
    nonPcm.formatTag = kAdpcm;
    nonPcm.extra = std::string(32, '\x5A');
    nonPcm.data = Pattern(100);
    Wave shortFormat;
    // At 14 bytes the chunk loses its last field, the bits per sample, so it no longer fills a
    // PCMWAVEFORMAT.
    shortFormat.fmtBytes = 14;
    Wave otherForm;
    otherForm.formType = "AVI ";
    Wave shortExtra = nonPcm;
    struct Case
    {
        const char* what;
        std::string bytes;
        HRESULT result;
        std::string messages;
    };
    std::string truncatedExtra = Bytes(shortExtra);
    // RIFF header 12, chunk header 8, format 16, extra size 2, then 10 of the 32 extra bytes: 48
    // in all. The headers still announce the full lengths, so the reader meets the end of the file
    // inside the chunk.
    truncatedExtra.resize(12 + 8 + 16 + 2 + 10); // the extra bytes end early
    const Case cases[] = {
        {"non-PCM format", Bytes(nonPcm), S_OK, ""},
        {"\"fmt \" of 14 bytes", Bytes(shortFormat), E_FAIL,
         "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
        {"another RIFF form", Bytes(otherForm), E_FAIL, "  ReadMMIO error: not RIFF/WAVE format\n"},
        {"extra format bytes cut short", truncatedExtra, E_FAIL, ""},
        {"not RIFF at all", "hello", E_FAIL, ""},
        {"empty file", "", E_FAIL, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(Path("case.wav"), c.bytes));
        CWaveSoundRead reader;
        LogCapture log;
        EXPECT_EQ(reader.Open(0, Path("case.wav").c_str()), c.result);
        // A success must log nothing and a listed message must match exactly. A failure without a
        // listed message only has to log something.
        if (!c.messages.empty() || c.result == S_OK)
        {
            EXPECT_EQ(log.Messages(), c.messages);
        }
        else
        {
            EXPECT_NE(log.Messages(), "");
        }
        if (c.result == S_OK)
        {
            // Only the first 18 bytes of the format reach the caller.
            const WAVEFORMATEX format = reader.GetFormat();
            EXPECT_EQ(format.wFormatTag, kAdpcm);
            // The size still counts the 32 extra bytes although the returned structure does not
            // carry them, so a caller must not read past it on the strength of cbSize.
            EXPECT_EQ(format.cbSize, 32);
            EXPECT_EQ(reader.GetSize(), 100u);
            EXPECT_EQ(ReadAll(reader), Pattern(100));
        }
        else
        {
            // After a refused Open the format reads as zeros, even where the file held a readable
            // format before the damage.
            const WAVEFORMATEX format = reader.GetFormat();
            EXPECT_EQ(format.nChannels, 0);
        }
    }
    CWaveSoundRead missing;
    LogCapture log;
    EXPECT_EQ(missing.Open(0, Path("missing.wav").c_str()), E_FAIL);
    EXPECT_EQ(log.Messages(), "  WaveOpenFile error: mmioOpen returned NULL\n");
}

TEST_F(SoundReadTest, StereoOggDecodesLikeLibvorbisfile)
{
    long channels = 0;
    ogg_int64_t samples = 0;
    const std::string reference = ReferenceDecoding(Fixture("stereo.ogg"), &channels, &samples);
    // Also stops the test when the reference file could not be opened, since channels is then
    // still 0.
    ASSERT_EQ(channels, 2);
    ASSERT_GT(samples, 40000);

    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, "STEREO.OGG"), S_OK); // the resource, in memory
    const WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    // libvorbisfile counts samples per channel, so each one stands for a frame of 2 channels x 2
    // bytes. GetRemainingSamples uses the same unit, GetSize counts bytes.
    EXPECT_EQ(reader.GetSize(), static_cast<DWORD>(samples * 4));
    EXPECT_EQ(reader.GetRemainingSamples(), samples);

    const std::string pcm = ReadAll(reader, 100000);
    // The sizes are compared apart from the contents so that a failure prints two numbers; the
    // plain comparison after it keeps gtest from printing both PCM strings.
    EXPECT_EQ(pcm.size(), reference.size());
    EXPECT_TRUE(pcm == reference);
    EXPECT_EQ(reader.GetRemainingSamples(), 0);

    // The last 30000 bytes come whole from a larger request.
    ASSERT_EQ(reader.Reset(), 0);
    std::vector<BYTE> buffer(reader.GetSize());
    UINT read = 0;
    // More than 40000 frames were asserted above, which is over 160000 bytes, so the subtraction
    // cannot wrap below zero. The single large request must be filled completely.
    ASSERT_EQ(reader.Read(reader.GetSize() - 30000, buffer.data(), &read), S_OK);
    ASSERT_EQ(read, reader.GetSize() - 30000);
    std::vector<BYTE> tail(100000);
    EXPECT_EQ(reader.Read(100000, tail.data(), &read), S_OK);
    EXPECT_EQ(read, 30000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail.data()), 30000), reference.substr(reference.size() - 30000));

    // The same stream from its file.
    COggSoundRead fromFile;
    ASSERT_EQ(fromFile.Open(0, Fixture("stereo.ogg").c_str()), S_OK);
    EXPECT_TRUE(ReadAll(fromFile) == reference);
    // Rewinds, since the next ReadAll would otherwise start at the end and return nothing. With
    // 4-byte frames a step of 7777 bytes has room for 1944 frames, so each read can deliver at
    // most 7776 bytes.
    ASSERT_EQ(fromFile.Reset(), 0);
    // Steps of no whole number of sample frames (7777 bytes) deliver whole frames.
    EXPECT_TRUE(ReadAll(fromFile, 7777) == reference);
}

TEST_F(SoundReadTest, MissingAndDamagedOggDataFailsClearly)
{
    const std::string good = ReadBytes(Fixture("mono.ogg"));
    // Makes sure that the cuts at 100 and 4000 bytes really shorten the stream.
    ASSERT_GT(good.size(), 4000u);
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"headers cut", good.substr(0, 100)},
        {"cut after the headers", good.substr(0, 4000)},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"not Ogg", std::string(5000, 'x')},
    };
    // Offsets beyond the fixture's end are skipped; the first three always fit because the file is
    // longer than 4000 bytes.
    for (size_t at : {30u, 200u, 3000u, 6000u})
        if (at < good.size())
        {
            std::string flipped = good;
            // Inverts up to 64 bytes, for example 200 to 263. The length stays the same, but the
            // checksum of an Ogg page touched by this no longer matches.
            for (size_t i = at; i < at + 64 && i < flipped.size(); ++i)
                flipped[i] = static_cast<char>(~flipped[i]);
            cases.push_back({"bits flipped", flipped});
        }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.bytes.size()));
        ASSERT_TRUE(WriteBytes(Path("case.ogg"), c.bytes));
        COggSoundRead reader;
        LogCapture log;
        const HRESULT opened = reader.Open(0, Path("case.ogg").c_str());
        // Damage may be noticed on opening or only while reading, and both are accepted. A refusal
        // must be E_FAIL with the logged prefix; the library's code after it is left open.
        if (FAILED(opened))
        {
            EXPECT_EQ(opened, E_FAIL);
            EXPECT_TRUE(log.Contains("  CCOggSoundRead::Open error: ov_open returned ")) << log.Messages();
            continue;
        }
        // What decodes is delivered; a damaged page is an error, never a hang.
        std::vector<BYTE> buffer(4096);
        HRESULT hr = S_OK;
        UINT read = 0;
        size_t total = 0;
        // The limit turns an endless stream into a test failure: after 10000 steps hr is still a
        // success and read is not 0, which the check below rejects.
        for (int steps = 0; steps < 10000; ++steps)
        {
            hr = reader.Read(4096, buffer.data(), &read);
            total += read;
            if (FAILED(hr) || read == 0)
                break;
        }
        EXPECT_TRUE(SUCCEEDED(hr) ? read == 0 : log.Contains("  COggSoundRead::Read error: error in the stream\n"));
        // The bound is one second of mono 16-bit sound, 88200 bytes, plus two read steps of 4096:
        // 96392 bytes.
        EXPECT_LE(total, 44100u * 2 + 8192);
    }

    struct Missing
    {
        const char* what;
        std::string name;
    };
    const Missing missing[] = {{"no such file", Path("missing.ogg")}, {"empty name", ""}};
    for (const Missing& m : missing)
    {
        SCOPED_TRACE(m.what);
        COggSoundRead reader;
        LogCapture log;
        EXPECT_EQ(reader.Open(0, m.name.c_str()), E_FAIL);
        EXPECT_EQ(log.Messages(), "  CCOggSoundRead::Open error: fopen call failed\n");
    }
}

TEST_F(SoundReadTest, AnOggFileIsClosedExactlyOnce)
{
    // Works on a copy, because the test deletes the file it opens.
    ASSERT_TRUE(WriteBytes(Path("held.ogg"), ReadBytes(Fixture("mono.ogg"))));
    {
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(0, Path("held.ogg").c_str()), S_OK);
        // Open, the file cannot be replaced...
        EXPECT_FALSE(DeleteFileA(Path("held.ogg").c_str()));
        EXPECT_EQ(reader.Close(), 0);
        // ...closed, it can; a second Close and the destructor touch nothing.
        EXPECT_TRUE(DeleteFileA(Path("held.ogg").c_str()));
        EXPECT_EQ(reader.Close(), 0);
        // The name is free again, so a new file can be written and read under it while the closed
        // reader still exists. The reader's destructor runs only at the end of this block.
        ASSERT_TRUE(WriteBytes(Path("held.ogg"), "x"));
        FILE* other = std::fopen(Path("held.ogg").c_str(), "rb");
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(std::fgetc(other), 'x');
        std::fclose(other);
    }
    // A refused stream leaves its file closed too.
    {
        ASSERT_TRUE(WriteBytes(Path("bad.ogg"), "not Ogg data at all, long enough to be read"));
        COggSoundRead reader;
        EXPECT_EQ(reader.Open(0, Path("bad.ogg").c_str()), E_FAIL);
        // The reader is still alive here, so the file was closed by the failing Open itself and
        // not by the destructor.
        EXPECT_TRUE(DeleteFileA(Path("bad.ogg").c_str()));
    }
}

TEST(OggMemorySourceTest, SeeksStayWithinTheDataAndReadsStopAtItsEnd)
{
    const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The data, its length and the current position. All cases share this source, which works
    // because each one seeks from the start or the end, not from where the last read stopped.
    COggSoundRead::MemorySource source = {data, 10, 0};
    unsigned char out[16] = {};
    struct Case
    {
        ogg_int64_t offset;
        int origin;
        long position;
        // The bytes left after the seek, for example 10 - 4 = 6 from position 4.
        size_t readable; // of a 16-byte read from there
    };
    const Case cases[] = {
        {4, SEEK_SET, 4, 6}, {0, SEEK_SET, 0, 10}, {10, SEEK_SET, 10, 0},
        {1000, SEEK_SET, 10, 0}, // past the end: clamped, never a negative rest
        {-5, SEEK_SET, 0, 10},   // before the start
        {-3, SEEK_END, 10, 0},   {0, SEEK_END, 10, 0},
    };
    for (const Case& c : cases)
    {
        // MemorySeek returns the new position, not 0 as fseek does. With SEEK_END the offset has
        // no effect: -3 still lands on 10.
        EXPECT_EQ(COggSoundRead::MemorySeek(&source, c.offset, c.origin), c.position) << c.offset;
        EXPECT_EQ(COggSoundRead::MemoryTell(&source), c.position);
        EXPECT_EQ(COggSoundRead::MemoryRead(out, 1, 16, &source), c.readable) << c.offset;
    }
    COggSoundRead::MemorySeek(&source, 7, SEEK_SET);
    // A relative seek leaves the position alone and returns it, so the read below starts at byte
    // 7.
    EXPECT_EQ(COggSoundRead::MemorySeek(&source, 100, SEEK_CUR), 7);
    // The result counts bytes: one item of 2 bytes gives 2, where fread would give 1.
    EXPECT_EQ(COggSoundRead::MemoryRead(out, 2, 1, &source), 2u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 8);
    EXPECT_EQ(COggSoundRead::MemoryClose(&source), 0);
}
