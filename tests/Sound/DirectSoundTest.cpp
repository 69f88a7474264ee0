// The DirectSound device and listener on Wine's real DirectSound: the start-up
// and its log, the listener block and its axes, the primary buffer's mute,
// the release, and the failure paths through wrappers of the real objects.
// Also the volume mappings and the speaker sentences.
#include "Engine/Sound/DirectSound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Sound/DirectSoundWrapper.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

namespace
{
// Compares stored components as they are and exchanges nothing. A test that reads back from
// DirectSound therefore has to pass y and z already swapped.
void ExpectVector(const D3DVECTOR& actual, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.z, z);
}

// Every test leaves DirectSound released and the real creation in place.
class DirectSoundTest : public testing::Test
{
protected:
    // gtest also runs this after a failed ASSERT. The release has to precede Uninstall, because
    // Uninstall empties the plan that owns the wrappers, and the DirectSound globals would then
    // point at destroyed objects.
    void TearDown() override
    {
        if (m_Started)
            ReleaseDirectSound();
        DirectSoundWrapper::Uninstall();
    }
    // The flag is set before the call, so a start-up that fails half way is still released in
    // TearDown.
    HRESULT Start()
    {
        m_Started = true;
        return InitDirectSound(D3DTest::Window());
    }

    // A test that calls ReleaseDirectSound itself sets this back to false, so that TearDown does
    // not release a second time.
    bool m_Started = false;
};

// Enumeration callback that builds the two lines the start-up is expected to log for each device.
// The context must be a std::string, and returning TRUE keeps the enumeration going to the next
// device.
BOOL CALLBACK CollectDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID context)
{
    std::string& text = *static_cast<std::string*>(context);
    text += std::string(" Sound device: ") + description + "\n";
    text += std::string(" Device module: ") + module + "\n";
    return TRUE;
}
} // namespace

// --- Volume mappings and speaker sentences -----------------------------------------------

TEST(VolumeMappingTest, PercentAndDirectSoundVolumeConvertBothWays)
{
    struct Case
    {
        int percent;
        int volume;
    };
    // The values follow 5000 * log10(percent / 100), rounded to the nearest whole number: 50 gives
    // 5000 * -0.30103 = -1505, and 80 gives -484.55, so -485. Zero has no logarithm and is pinned
    // to -10000, the value that 1 percent also reaches. By the same formula 200 percent gives
    // +1505.
    const Case toVolume[] = {
        {100, 0}, {80, -485}, {50, -1505}, {10, -5000}, {2, -8495}, {1, -10000}, {0, -10000},
        // A stored level below 0 is as silent as 0; above 100 stays positive.
        {-1, -10000}, {-250, -10000}, {200, 1505},
    };
    for (const Case& c : toVolume)
        EXPECT_EQ(PercentToVolume(c.percent), c.volume) << c.percent;
    // The reverse is 100 * 10^(volume / 5000), rounded: -9999 gives 1.0005, so 1. At -10000 the
    // formula would also give 1, but the expected answer is 0, so the lowest volume always reads
    // as silence.
    const Case toPercent[] = {{100, 0}, {80, -485}, {50, -1505}, {10, -5000}, {1, -9999}, {0, -10000}};
    for (const Case& c : toPercent)
        EXPECT_EQ(VolumeToPercent(c.volume), c.percent) << c.volume;
    // Starts at 2 because 1 percent does not survive the round trip: it becomes -10000, which
    // reads back as 0. From 2 upwards each percentage has to come back exactly, so rounding may
    // not merge two neighbours.
    for (int percent = 2; percent <= 100; ++percent)
        EXPECT_EQ(VolumeToPercent(PercentToVolume(percent)), percent) << percent;
}

TEST(SpeakerConfigTest, EveryConfigurationHasItsSentence)
{
    // The stereo sentence ends with a line break because a second sentence about the speaker angle
    // may follow it. The other sentences have none.
    const std::string stereo = "The audio is played through stereo speakers.\n";
    struct Case
    {
        DWORD config;
        std::string text;
    };
    // A configuration holds the speaker type in its low byte and the geometry in bits 16 to 23.
    // DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE) is 0x140004, where 0x14 is 20
    // degrees. 0x1400FF carries that same known angle with an unlisted type, and it must give the
    // unknown text without an arc sentence.
    const Case cases[] = {
        {DSSPEAKER_DIRECTOUT, "The audio is passed through directly, without being configured for speakers."},
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {DSSPEAKER_MONO, "The audio is played through a single speaker."},
        {DSSPEAKER_QUAD, "The audio is played through quadraphonic speakers."},
        {DSSPEAKER_SURROUND, "The audio is played through surround speakers."},
        {DSSPEAKER_5POINT1,
         "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {DSSPEAKER_7POINT1,
         "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
        {8, "unknown speaker config"},
        {0x1400FF, "unknown speaker config"},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE),
         stereo + "The speakers are directed over an arc of 20 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_NARROW),
         stereo + "The speakers are directed over an arc of 10 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_MIN),
         stereo + "The speakers are directed over an arc of 5 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_MAX),
         stereo + "The speakers are directed over an arc of 180 degrees."},
        // An unlisted geometry: the stereo line alone, so the log shows an empty line after it.
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 15), stereo},
        {DSSPEAKER_STEREO, stereo},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeSpeakerConfig(c.config), c.text) << std::hex << c.config;
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config"); // no device
}

// --- The real device -----------------------------------------------------------------------

TEST_F(DirectSoundTest, StartUpLogsTheDevicesAndTheirDescriptionInOrder)
{
    // Capturing has to begin before Start, since the lines under test are written during the
    // start-up.
    LogCapture log;
    ASSERT_EQ(Start(), S_OK);
    ASSERT_NE(g_pDS, nullptr);
    ASSERT_NE(g_pDSBPrimary, nullptr);
    ASSERT_NE(g_pDSListener, nullptr);

    std::string expected;
    // The expected text comes from the same enumeration and the same capability block that the
    // start-up uses, so the test does not depend on which devices a machine has.
    DirectSoundEnumerateA(CollectDevice, &expected);
    const DSCAPS& caps = GetStoredSoundDeviceCaps();
    // DSCAPS is 24 DWORDs, 24 * 4 = 96 bytes. DirectSound requires the caller to fill in dwSize
    // before GetCaps.
    EXPECT_EQ(caps.dwSize, 96u);
    expected += " Sound device parameters:\n";
    // Each capability line appears only when its flag is set. The order of these blocks matters,
    // because the whole log is later compared as one string.
    if (caps.dwFlags & DSCAPS_EMULDRIVER)
        expected += "  is being emulated through the waveform-audio functions\n";
    if (caps.dwFlags & DSCAPS_PRIMARY16BIT)
        expected += "  supports primary sound buffers with 16-bit samples\n";
    if (caps.dwFlags & DSCAPS_PRIMARYSTEREO)
        expected += "  supports stereo primary buffers\n";
    if (caps.dwFlags & DSCAPS_SECONDARY16BIT)
        expected += "  supports hardware-mixed secondary sound buffers with 16-bit samples\n";
    if (caps.dwFlags & DSCAPS_SECONDARYSTEREO)
        expected += "  supports hardware-mixed stereo secondary buffers\n";
    expected += "  supports sample rates from " + std::to_string(caps.dwMinSecondarySampleRate) + " Hz to " +
                std::to_string(caps.dwMaxSecondarySampleRate) + " Hz\n";
    expected += "  number of unallocated static buffers " + std::to_string(caps.dwFreeHwMixingStaticBuffers) + "\n";
    expected += "  maximum number of static buffers " + std::to_string(caps.dwMaxHwMixingStaticBuffers) + "\n";
    expected += "  number of unallocated 3-D buffers " + std::to_string(caps.dwFreeHw3DStaticBuffers) + "\n";
    expected += "  maximum number of static 3-D buffers " + std::to_string(caps.dwMaxHw3DStaticBuffers) + "\n";
    DWORD config = 0;
    ASSERT_EQ(g_pDS->GetSpeakerConfig(&config), S_OK);
    expected += DescribeSpeakerConfig(config) + "\n";
    // An exact comparison: a missing line, a changed order or an additional error line during the
    // start-up fails here.
    EXPECT_EQ(log.Messages(), expected);
    // What Wine reports here: at least one device, and a description of it.
    EXPECT_TRUE(log.Contains(" Sound device: ")) << log.Messages();
    EXPECT_GT(caps.dwMaxSecondarySampleRate, 0u);

    // The primary buffer plays 16-bit stereo at 44100 Hz, and its volume was kept.
    WAVEFORMATEX format = {};
    ASSERT_EQ(g_pDSBPrimary->GetFormat(&format, sizeof format, nullptr), S_OK);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    // Volumes run from -10000 to 0, so 1 cannot be a real answer and would show that GetVolume
    // left the variable untouched.
    LONG volume = 1;
    ASSERT_EQ(g_pDSBPrimary->GetVolume(&volume), S_OK);
    EXPECT_EQ(GetSavedPrimaryVolume(), volume);
    // The listener block was read from the device.
    EXPECT_EQ(GetListenerBlock().dwSize, 64u);
    EXPECT_FLOAT_EQ(GetListenerBlock().flDistanceFactor, 1.0f);
    ExpectVector(GetListenerPosition(), 0, 0, 0);

    // Drops the start-up lines, so that the next comparison sees the release alone.
    log.Reset();
    ReleaseDirectSound();
    m_Started = false;
    // The order is part of the check: the buffer and the listener go before the device that they
    // came from.
    EXPECT_EQ(log.Messages(), " Release g_pDSBPrimary\n Release g_pDSListener\n Release g_pDS\n");
    EXPECT_EQ(g_pDS, nullptr);
    EXPECT_EQ(g_pDSBPrimary, nullptr);
    EXPECT_EQ(g_pDSListener, nullptr);
}

TEST_F(DirectSoundTest, ListenerPositionReachesDirectSoundWithYAndZExchanged)
{
    ASSERT_EQ(Start(), S_OK);
    // The arguments are position, velocity, front, top and Doppler factor. In scene axes the
    // listener looks along y with z pointing up.
    ASSERT_EQ(SetListenerParameters(D3DVECTOR{1, 2, 3}, D3DVECTOR{4, 5, 6}, D3DVECTOR{0, 1, 0},
                                    D3DVECTOR{0, 0, 1}, 0.5f),
              S_OK);

    // Reads back from DirectSound itself and not from the stored block. Position (1, 2, 3) must
    // arrive as (1, 3, 2) and velocity (4, 5, 6) as (4, 6, 5). The same exchange turns the scene's
    // front (0, 1, 0) into (0, 0, 1).
    DS3DLISTENER read = {};
    read.dwSize = sizeof read;
    ASSERT_EQ(g_pDSListener->GetAllParameters(&read), S_OK);
    ExpectVector(read.vPosition, 1, 3, 2);
    ExpectVector(read.vVelocity, 4, 6, 5);
    ExpectVector(read.vOrientFront, 0, 0, 1);
    ExpectVector(read.vOrientTop, 0, 1, 0);
    EXPECT_FLOAT_EQ(read.flDopplerFactor, 0.5f);
    // The distance and rolloff factors stay the device's.
    EXPECT_FLOAT_EQ(read.flDistanceFactor, 1.0f);
    EXPECT_FLOAT_EQ(read.flRolloffFactor, 1.0f);
    // The scene's copy keeps scene axes.
    ExpectVector(GetListenerPosition(), 1, 2, 3);
}

TEST_F(DirectSoundTest, DistanceFactorNeedsTheListenerAndIsKeptEvenWhenRefused)
{
    // Before the start-up there is no listener: nothing is stored.
    const DS3DLISTENER before = GetListenerBlock();
    EXPECT_EQ(SetDistanceFactor(0.25f), E_FAIL);
    EXPECT_EQ(std::memcmp(&before, &GetListenerBlock(), sizeof before), 0);
    EXPECT_EQ(GetDistanceFactor(), 0.0f);
    EXPECT_EQ(SetRolloffFactor(2.0f), E_FAIL);

    DirectSoundWrapper::Plan& plan = DirectSoundWrapper::Install();
    // Faults are copied into a listener when it is made, so this has to stand between Install and
    // Start.
    plan.listener.results["SetDistanceFactor"] = DSERR_BUFFERLOST;
    ASSERT_EQ(Start(), S_OK);
    DirectSoundWrapper::Listener* listener = plan.listeners.at(0).get();
    LogCapture log;

    EXPECT_EQ(SetDistanceFactor(0.25f), DSERR_BUFFERLOST);
    EXPECT_EQ(log.Messages(), "  SetDistanceFactor error: SetDistanceFactor returned DSERR_BUFFERLOST\n");
    // The new factor is stored although DirectSound refused it. The block and the device now
    // disagree: 0.25 here, 1.0 there.
    EXPECT_FLOAT_EQ(GetListenerBlock().flDistanceFactor, 0.25f);
    EXPECT_FLOAT_EQ(GetDistanceFactor(), 1.0f); // DirectSound has not got it yet

    // SetListenerParameters sends the whole block through SetAllParameters, a call with no fault
    // injected. That is how the factor refused earlier finally reaches DirectSound.
    ASSERT_EQ(SetListenerParameters(D3DVECTOR{0, 0, 0}, D3DVECTOR{0, 0, 0}, D3DVECTOR{0, 1, 0},
                                    D3DVECTOR{0, 0, 1}, 0),
              S_OK);
    ASSERT_FALSE(listener->setAll.empty());
    EXPECT_FLOAT_EQ(listener->setAll.back().flDistanceFactor, 0.25f);
    EXPECT_FLOAT_EQ(GetDistanceFactor(), 0.25f);

    // A listener that cannot tell its factor gives 0.
    listener->faults.results["GetDistanceFactor"] = E_FAIL;
    log.Reset();
    EXPECT_EQ(GetDistanceFactor(), 0.0f);
    EXPECT_EQ(log.Messages(), "  GetDistanceFactor error: GetDistanceFactor returned E_FAIL\n");
}

TEST_F(DirectSoundTest, MutingThePrimaryBufferTwiceRestoresItsVolume)
{
    ASSERT_EQ(Start(), S_OK);
    // The volume noted at start-up is what the second toggle has to bring back, whatever level the
    // machine had.
    const LONG saved = GetSavedPrimaryVolume();
    LONG volume = 1;

    ToggleMutePrimary();
    EXPECT_TRUE(IsPrimaryMuted());
    ASSERT_EQ(g_pDSBPrimary->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, DSBVOLUME_MIN);

    ToggleMutePrimary();
    EXPECT_FALSE(IsPrimaryMuted());
    ASSERT_EQ(g_pDSBPrimary->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, saved);
}

TEST_F(DirectSoundTest, ReleaseWhileMutedRestoresThePrimaryVolumeFirst)
{
    DirectSoundWrapper::Plan& plan = DirectSoundWrapper::Install();
    // Recording alone injects no failure, so SetVolume still reaches the real buffer.
    plan.buffers.recorded = {"SetVolume"};
    ASSERT_EQ(Start(), S_OK);
    // This pointer stays valid after the release, because the plan owns the wrapper and keeps it
    // until the next Install or Uninstall.
    DirectSoundWrapper::Buffer* primary = plan.madeBuffers.at(0).get();
    ToggleMutePrimary();
    LogCapture log;

    ReleaseDirectSound();
    m_Started = false;

    // Restored while the buffer was still held: the wrapper forwards to it.
    EXPECT_EQ(primary->faults.calls,
              (std::vector<std::string>{"SetVolume -10000", "SetVolume " + std::to_string(GetSavedPrimaryVolume())}));
    EXPECT_TRUE(primary->Released());
    EXPECT_TRUE(plan.devices.at(0)->Released());
    EXPECT_TRUE(plan.listeners.at(0)->Released());
    EXPECT_EQ(log.Messages(), " Release g_pDSBPrimary\n Release g_pDSListener\n Release g_pDS\n");
    EXPECT_FALSE(IsPrimaryMuted());
}

TEST_F(DirectSoundTest, PrimaryBufferWithoutVolumeControlIsTheSecondAttempt)
{
    DirectSoundWrapper::Plan& plan = DirectSoundWrapper::Install();
    // 0x91 is DSBCAPS_PRIMARYBUFFER (0x1), DSBCAPS_CTRL3D (0x10) and DSBCAPS_CTRLVOLUME (0x80).
    // Naming the call with its flags makes just this attempt fail; the second asks for 0x11, finds
    // no entry and succeeds.
    plan.device.results["CreateSoundBuffer 0x91"] = DSERR_CONTROLUNAVAIL;
    plan.device.recorded = {"CreateSoundBuffer"};
    LogCapture log;

    ASSERT_EQ(Start(), S_OK);

    EXPECT_EQ(plan.devices.at(0)->faults.calls,
              (std::vector<std::string>{"CreateSoundBuffer 0x91", "CreateSoundBuffer 0x11"}));
    // The refused attempt made no wrapper, so the first entry in madeBuffers is the buffer of the
    // second attempt.
    EXPECT_EQ(plan.madeBuffers.at(0)->createFlags, 0x11u);
    EXPECT_TRUE(log.Contains("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned "
                             "DSERR_CONTROLUNAVAIL\n"))
        << log.Messages();
    EXPECT_EQ(log.Count("InitDirectSound error"), 1u);
    EXPECT_NE(g_pDSListener, nullptr);
}

TEST_F(DirectSoundTest, EachFailingStartUpStepIsLoggedAndReturned)
{
    // A null deviceCall or bufferCall means that no fault is injected there. The listener member
    // tells whether g_pDSListener should be set once the start-up has failed.
    struct Case
    {
        const char* what;
        HRESULT create;
        const char* deviceCall;
        const char* bufferCall;
        HRESULT result;
        const char* line;
        bool listener;
    };
    // The cases follow the order of the start-up. "CreateSoundBuffer" without flags matches both
    // attempts, with and without volume control. The format is refused after the listener was
    // obtained, so that case returns an error and still leaves a listener behind.
    const Case cases[] = {
        {"no device", DSERR_NODRIVER, nullptr, nullptr, DSERR_NODRIVER,
         "  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n", false},
        {"cooperative level", S_OK, "SetCooperativeLevel", nullptr, DSERR_PRIOLEVELNEEDED,
         "  InitDirectSound error: SetCooperativeLevel returned DSERR_PRIOLEVELNEEDED\n", false},
        {"no primary buffer", S_OK, "CreateSoundBuffer", nullptr, DSERR_ALLOCATED,
         "  InitDirectSound error: CreateSoundBuffer returned DSERR_ALLOCATED\n", false},
        {"no listener", S_OK, nullptr, "QueryInterfaceListener", E_NOINTERFACE,
         "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned E_NOINTERFACE\n", false},
        {"format refused", S_OK, nullptr, "SetFormat", DSERR_BADFORMAT,
         "  InitDirectSound error: SetFormat returned DSERR_BADFORMAT\n", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DirectSoundWrapper::Plan& plan = DirectSoundWrapper::Install();
        plan.createResult = c.create;
        if (c.deviceCall)
            plan.device.results[c.deviceCall] = c.result;
        if (c.bufferCall)
            plan.buffers.results[c.bufferCall] = c.result;
        LogCapture log;

        // Called directly and not through Start, because each pass releases for itself. The checks
        // in this loop are EXPECT, not ASSERT, so a failure cannot skip the release that the next
        // Install needs.
        EXPECT_EQ(InitDirectSound(D3DTest::Window()), c.result);

        EXPECT_TRUE(log.Contains(c.line)) << log.Messages();
        EXPECT_EQ(g_pDSListener != nullptr, c.listener);
        // What was made so far stays until the release.
        ReleaseDirectSound();
        EXPECT_EQ(g_pDS, nullptr);
        DirectSoundWrapper::Uninstall();
    }
}

TEST_F(DirectSoundTest, CapsAndSpeakerQueriesLogTheirFailures)
{
    DirectSoundWrapper::Plan& plan = DirectSoundWrapper::Install();
    ASSERT_EQ(Start(), S_OK);
    DirectSoundWrapper::Device* device = plan.devices.at(0).get();
    // Injected after Start, so the start-up's own queries succeed and store real capabilities for
    // the comparison at the end.
    device->faults.results["GetCaps"] = DSERR_UNINITIALIZED;
    device->faults.results["GetSpeakerConfig"] = DSERR_UNINITIALIZED;
    LogCapture log;

    DSCAPS caps = {};
    GetSoundDeviceBufferCaps(caps);
    // The injected failure returns before the real GetCaps runs, so the size must have been filled
    // in by GetSoundDeviceBufferCaps itself.
    EXPECT_EQ(caps.dwSize, 96u);
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
    EXPECT_EQ(log.Messages(), "  GetSoundDeviceBufferCaps error: GetCaps returned DSERR_UNINITIALIZED\n"
                              "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned DSERR_UNINITIALIZED\n");

    // Without faults the same wrapper forwards again, and the query must agree with what the
    // start-up stored.
    device->faults.results.clear();
    GetSoundDeviceBufferCaps(caps);
    EXPECT_EQ(caps.dwMaxSecondarySampleRate, GetStoredSoundDeviceCaps().dwMaxSecondarySampleRate);
}
