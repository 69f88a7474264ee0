// Sound works here: libvorbisfile decodes an Ogg made at build time, and a
// DirectSound buffer really sounds (the run's ALSA device writes it to a file).
#include "support/D3DTestDevice.h"
#include "support/TestPaths.h"
#include "support/AlsaRecording.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

// Checks the two halves of sound output separately: decoding a compressed tone to samples in
// memory, and playing a computed tone through DirectSound into the file that the audio device
// records. Both judge the sound by loose measures, such as length, peak and number of loud
// samples, because neither lossy coding nor the device's own format keeps exact sample values.
TEST(SoundSmoke, VorbisfileDecodesTheBuildTimeTone)
{
    FILE* f = std::fopen(SMOKE_OGG_PATH, "rb");
    ASSERT_NE(f, nullptr) << SMOKE_OGG_PATH;
    OggVorbis_File vf;
    // From here on the decoder owns the file: with the default callbacks ov_clear closes it, so
    // there is no fclose.
    ASSERT_EQ(ov_open_callbacks(f, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT), 0);
    vorbis_info* vi = ov_info(&vf, -1);
    EXPECT_EQ(vi->channels, 1);
    EXPECT_EQ(vi->rate, 44100);
    std::vector<short> pcm;
    char buf[4096];
    int section = 0;
    long n;
    // Asks for little-endian signed 16-bit samples. The result counts bytes, so n bytes add n / 2
    // samples. Zero at the end and a negative error both leave the loop, and the length check
    // below catches an early stop.
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0)
        pcm.insert(pcm.end(), reinterpret_cast<short*>(buf), reinterpret_cast<short*>(buf + n));
    ov_clear(&vf);
    // Half a second at 44.1 kHz, a 440 Hz tone at half amplitude.
    EXPECT_NEAR((double)pcm.size(), 22050.0, 64.0);
    int peak = 0;
    for (short s : pcm)
        peak = std::max(peak, std::abs((int)s));
    // Half amplitude is about 16384, and the bounds leave room for coding loss.
    EXPECT_GT(peak, 12000);
    EXPECT_LT(peak, 20000);
}


TEST(SoundSmoke, DirectSoundToneReachesTheAudioDevice)
{
    std::string out = TestPaths::AlsaOutput();
    ASSERT_FALSE(out.empty()) << "THORNWICK_ALSA_OUT is not set";
    // A recording left from an earlier run could otherwise satisfy the check at the end.
    DeleteFileA(out.c_str());

    IDirectSound8* ds = nullptr;
    ASSERT_HRESULT_SUCCEEDED(DirectSoundCreate8(nullptr, &ds, nullptr));
    ASSERT_HRESULT_SUCCEEDED(ds->SetCooperativeLevel(D3DTest::Window(), DSSCL_PRIORITY));

    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 1;
    wf.nSamplesPerSec = 44100;
    wf.wBitsPerSample = 16;
    // One channel of 16 bits makes 2 bytes per frame, and 44100 frames of 2 bytes make 88200 bytes
    // per second.
    wf.nBlockAlign = 2;
    wf.nAvgBytesPerSec = 88200;
    const DWORD samples = 44100 / 2;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    // Global focus keeps the buffer audible when the test window is not in front.
    desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = samples * 2;
    desc.lpwfxFormat = &wf;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_HRESULT_SUCCEEDED(ds->CreateSoundBuffer(&desc, &buffer, nullptr));

    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // A lock of the whole buffer from offset 0 does not wrap, so the first pointer covers all of
    // it and the second part needs no filling.
    ASSERT_HRESULT_SUCCEEDED(buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0));
    short* s = static_cast<short*>(p1);
    for (DWORD i = 0; i < n1 / 2; ++i)
        s[i] = (short)(12000 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / 44100.0));
    buffer->Unlock(p1, n1, p2, n2);

    ASSERT_HRESULT_SUCCEEDED(buffer->Play(0, 0, 0));
    // Play returns at once, and the tone lasts 22050 / 44100 = 0.5 seconds, so this wait outlasts
    // it.
    Sleep(800);
    buffer->Stop();
    buffer->Release();
    ds->Release();
    Sleep(200);

    // The device records a wave file of its own format.
    AlsaRecording recording;
    ASSERT_TRUE(recording.Load(out)) << out;
    // The tone peaks at 12000 / 32768, about 0.37 of full scale, far above the threshold of about
    // 0.03.
    EXPECT_GT(recording.CountLoud(0, 1000.0 / 32768), 1000u) << "nothing audible in " << out;
}
