// The music player's real back-ends on Wine's DirectSound and DirectShow:
// a wave resource, an Ogg resource and a wave file through DirectShow each
// play, report their position and duration, and end; a track that cannot be
// opened is left out and a playlist goes on with the others.
#include "Engine/Sound/MusicPlayer.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Sound/DirectShowObject.h"
#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/OggStream.h"
#include "Engine/Sound/SoundObject.h"
#include "Sound/SoundTestFiles.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

namespace
{
template <class Condition> bool WaitFor(Condition condition, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(5);
    }
    return true;
}

class MusicTrackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
    }
    void TearDown() override
    {
        ReleaseDirectSound();
        CoUninitialize();
    }
};
} // namespace

TEST_F(MusicTrackTest, EachKindPlaysReportsAndEnds)
{
    struct Case
    {
        const char* what;
        TrackInfo info;
        float duration;
        bool hasPosition; // a static sound reports none
    };
    const Case cases[] = {
        {"wave resource", {"MONO.WAV", 0, 0, 0, 100}, 0.25f, false},
        {"Ogg resource", {"MONO.OGG", 0, 1, 0, 100}, 1.0f, true},
        {"wave file through DirectShow", {SoundTestFiles::Fixture("stereo.wav"), 0, 2, 0, 100}, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMusicPlayer player;
        ASSERT_FALSE(player.IsUsingBass());
        ASSERT_TRUE(player.AddTrack(c.info));
        CMusicTrack& track = *player.GetTrack(0);
        EXPECT_EQ(track.soundObject != nullptr, c.info.kind == 0);
        EXPECT_EQ(track.oggStream != nullptr, c.info.kind == 1);
        EXPECT_EQ(track.directShow != nullptr, c.info.kind == 2);
        EXPECT_EQ(track.GetVolume(), 0);
        EXPECT_NEAR(track.GetDuration(), c.duration, 0.01f);

        player.Play(false, false);
        EXPECT_EQ(player.state, eWaiting);
        EXPECT_TRUE(track.IsPlaying());
        EXPECT_EQ(track.GetVolume(), 100);
        if (c.hasPosition)
            EXPECT_TRUE(WaitFor([&] { return track.GetPosition() > 0.05f; }, 3000));
        else
            EXPECT_EQ(track.GetPosition(), 0.0f);
        // The track ends, and the player moves on to the next (the same) one.
        EXPECT_TRUE(WaitFor(
            [&]
            {
                player.Update();
                return player.state != eWaiting;
            },
            5000));
        EXPECT_EQ(player.state, eNothing);
        player.Update();
        EXPECT_EQ(player.state, eWaiting);
        EXPECT_TRUE(track.IsPlaying());
    }
}

TEST_F(MusicTrackTest, ATrackThatCannotOpenIsLeftOutAndTheOthersPlay)
{
    CMusicPlayer player;
    LogCapture log;
    EXPECT_FALSE(player.AddTrack(TrackInfo{"missing.ogg", 0, 1, 0, 100}));
    EXPECT_FALSE(player.AddTrack(TrackInfo{"missing.wav", 0, 2, 0, 100}));
    EXPECT_FALSE(player.AddTrack(TrackInfo{"MONO.OGG", 0, 7, 0, 100})); // no such kind
    EXPECT_EQ(player.GetTrackCount(), 0);
    ASSERT_TRUE(player.AddTrack(TrackInfo{"MONO.WAV", 0, 0, 0, 100}));
    ASSERT_TRUE(player.AddTrack(TrackInfo{"MONO.OGG", 0, 1, 0, 60}));
    EXPECT_EQ(player.GetTrackCount(), 2);

    player.Play(false, false);
    EXPECT_EQ(player.playingTrack, 0);
    EXPECT_TRUE(WaitFor(
        [&]
        {
            player.Update();
            return player.playingTrack == 1;
        },
        5000));
    CMusicTrack& second = *player.GetTrack(1);
    EXPECT_TRUE(second.IsPlaying());
    // The player's full volume is the track's 60 %.
    EXPECT_EQ(second.GetVolume(), 60);
    player.Stop(false);
    EXPECT_FALSE(second.IsPlaying());
    EXPECT_EQ(player.playingTrack, -1);
}
