// The music player without sound: its command queue, the command sequences of
// Play, Stop and Next, and whole runs over recording tracks stepped with the
// testing clock (0.04 s a frame): playlists, fades, waits, volumes and the
// index guard.
#include "Engine/Sound/MusicPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TestPaths.h"

namespace
{
typedef std::vector<MusicPlayerState> Commands;

// Lists the commands front first and leaves out the interrupt marks.
Commands QueuedCommands(const CMusicCommandQueue& queue)
{
    Commands out;
    for (const CMusicCommandQueue::Entry& entry : queue.entries)
        out.push_back(entry.command);
    return out;
}

// What every recording track did, in order: "0 play", "1 stop", "2 volume 30".
std::vector<std::string> g_Calls;
// What the factory was asked for, one entry per call in order.
std::vector<TrackInfo> g_Requested;

struct TrackScript
{
    // Updates a started track reports playing for; -1: for ever, 0: never.
    int playsFor = -1;
    float duration = 10;
};
// Indexed like g_Tracks and read at the time of each call. It may be shorter than the list of
// tracks: those without an entry play for ever and last 10 s.
std::vector<TrackScript> g_Scripts;

// Keeps no time of its own: its playing time is a countdown in m_Left, and its position moves only
// when a test sets it.
class RecordingTrack final : public CMusicTrack::CBackEnd
{
public:
    explicit RecordingTrack(size_t index) : m_Index(index) {}
    bool Play(bool loop) override
    {
        Record(loop ? "play loop" : "play");
        // Reloaded at each start, so a track plays equally long on every round of a playlist.
        m_Left = Script().playsFor;
        m_Position = 0;
        return true;
    }
    bool Stop() override
    {
        Record("stop");
        m_Left = 0;
        return true;
    }
    // Asking is what uses up the playing time. With playsFor 3 it answers true three times and
    // then false; -1 is never counted down. A call made by a test would therefore shorten the
    // track.
    bool IsPlaying() override
    {
        if (m_Left == 0)
            return false;
        if (m_Left > 0)
            --m_Left;
        return true;
    }
    // The value comes after the mapping into the track's range: 50 % in a range of 20 to 60
    // arrives as 40.
    bool SetVolume(int percent) override
    {
        Record("volume " + std::to_string(percent));
        return true;
    }
    void ToggleMute() override { Record("mute"); }
    float GetPosition() override { return m_Position; }
    float GetDuration() override { return Script().duration; }

    // Public so that a test can place the track near its end; Play sets it back to 0.
    float m_Position = 0;

private:
    const TrackScript& Script() const
    {
        // Static because a reference to it is returned.
        static const TrackScript none;
        return m_Index < g_Scripts.size() ? g_Scripts[m_Index] : none;
    }
    void Record(const std::string& what) { g_Calls.push_back(std::to_string(m_Index) + " " + what); }
    size_t m_Index;
    int m_Left = 0;
};

// Plain pointers that nothing here deletes; use them only while their player lives. The size gives
// the next track its index, so clearing the list restarts the numbers at 0.
std::vector<RecordingTrack*> g_Tracks;

CMusicTrack::CBackEnd* MakeRecordingTrack(const TrackInfo& info)
{
    g_Requested.push_back(info);
    RecordingTrack* track = new RecordingTrack(g_Tracks.size());
    g_Tracks.push_back(track);
    return track;
}

class MusicPlayerTest : public testing::Test
{
protected:
    // The records are globals shared by the tests, so each test has to start by emptying them.
    void SetUp() override
    {
        g_Calls.clear();
        g_Requested.clear();
        g_Scripts.clear();
        g_Tracks.clear();
        SetTestingMode();
        // Each Update of the timer counts as 0.04 s, so 25 frames make one second whatever the
        // real speed of the machine.
        GetGlobalTimer()->SetSpeed(0.04f);
        // The factory is shared by all players and has to be set before the first AddTrack.
        // TearDown takes it out again for tests that use the real back-ends.
        CMusicPlayer::SetBackEndFactory(MakeRecordingTrack);
    }
    void TearDown() override { CMusicPlayer::SetBackEndFactory(nullptr); }

    // A player with n recording tracks; the calls of adding them are dropped.
    void AddTracks(CMusicPlayer& player, size_t n)
    {
        // The range 0 to 100 lets percentages through unchanged. A failed ASSERT leaves only this
        // helper, and the test goes on with fewer tracks.
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(player.AddTrack("track" + std::to_string(i) + ".ogg", 1, 0, 100));
        // Each new track has recorded its minimum volume by now, which would otherwise stand
        // before the calls a test looks at.
        g_Calls.clear();
    }
    static void Step(CMusicPlayer& player)
    {
        // The clock moves first, so that the player's step sees the time of this frame.
        GetGlobalTimer()->Update();
        player.Update();
    }
    // The calls recorded from index on that contain what.
    static std::vector<std::string> Calls(const std::string& what, size_t from = 0)
    {
        // Matches any part of the text: "play" finds both "0 play" and "0 play loop".
        std::vector<std::string> out;
        for (size_t i = from; i < g_Calls.size(); ++i)
            if (g_Calls[i].find(what) != std::string::npos)
                out.push_back(g_Calls[i]);
        return out;
    }
};
} // namespace

// --- The queue ---------------------------------------------------------------------------

TEST(MusicCommandQueueTest, InterruptsDropTheOrdinaryEntriesBeforeThem)
{
    struct Case
    {
        const char* what;
        std::vector<CMusicCommandQueue::Entry> before;
        std::vector<CMusicCommandQueue::Entry> after; // PushInterrupt(eNothing)
    };
    // Removal starts at the front and ends at the first interrupt. In the last case eStop goes,
    // eNext is an interrupt and halts it, and the ordinary ePlay behind it survives.
    const Case cases[] = {
        {"empty", {}, {{eNothing, 1}}},
        {"ordinary entries go", {{eMinVolume, 0}, {ePlay, 0}}, {{eNothing, 1}}},
        {"an older interrupt stops the removal",
         {{eNothing, 1}, {ePlay, 0}},
         {{eNothing, 1}, {ePlay, 0}, {eNothing, 1}}},
        {"ordinary entries before an older interrupt go",
         {{eStop, 0}, {eNext, 1}, {ePlay, 0}},
         {{eNext, 1}, {ePlay, 0}, {eNothing, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMusicCommandQueue queue;
        // Written straight into entries, past Push, so the mark checked at the end comes from
        // PushInterrupt alone.
        queue.entries.assign(c.before.begin(), c.before.end());
        queue.PushInterrupt(eNothing);
        // An ASSERT, because the loop below would read past the end of a shorter queue.
        ASSERT_EQ(queue.entries.size(), c.after.size());
        for (size_t i = 0; i < c.after.size(); ++i)
        {
            EXPECT_EQ(queue.entries[i].command, c.after[i].command) << i;
            EXPECT_EQ(queue.entries[i].interrupt, c.after[i].interrupt) << i;
        }
        EXPECT_TRUE(queue.interruptPending);
    }
}

TEST(MusicCommandQueueTest, PopTakesThePendingMarkFromTheNewFront)
{
    // The first interrupt drops eMinVolume. The second finds an interrupt at the front and drops
    // nothing, which leaves eNothing, ePlay, eStop with the first and last marked.
    CMusicCommandQueue queue;
    queue.Push(eMinVolume);
    queue.PushInterrupt(eNothing);
    queue.Push(ePlay);
    queue.PushInterrupt(eStop); // stops at the interrupt eNothing
    ASSERT_EQ(QueuedCommands(queue), (Commands{eNothing, ePlay, eStop}));
    EXPECT_EQ(queue.Pop(), eNothing);
    EXPECT_FALSE(queue.interruptPending); // ePlay is ordinary
    EXPECT_EQ(queue.Pop(), ePlay);
    EXPECT_TRUE(queue.interruptPending);
    EXPECT_EQ(queue.Pop(), eStop);
    EXPECT_FALSE(queue.interruptPending);
    EXPECT_TRUE(queue.IsEmpty());
}

// --- Command sequences -----------------------------------------------------------------

TEST_F(MusicPlayerTest, PlayQueuesTheSequenceOfItsFlags)
{
    // One track that plays for ever: the player runs the sequence up to its
    // first wait, and what stays queued is the rest. The first minimum comes
    // before any track plays, so it addresses none.
    struct Case
    {
        bool loop, fade;
        std::vector<std::string> calls;
        MusicPlayerState state;
        Commands rest;
    };
    // A looping track never ends by itself, so its sequences have no eStop and eNext. Without fade
    // it has no wait either, and the player comes to rest in eNothing with an empty queue.
    const Case cases[] = {
        {false, false, {"0 play", "0 volume 100"}, eWaiting, {eStop, eNext}},
        {true, false, {"0 play loop", "0 volume 100"}, eNothing, {}},
        {false,
         true,
         {"0 play", "0 volume 0"},
         eFadeIn,
         {eMaxVolume, eWaitingForFadeOut, eFadeOut, eMinVolume, eStop, eNext}},
        {true, true, {"0 play loop", "0 volume 0"}, eFadeIn, {eMaxVolume, eWaitingForFadeOut}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("loop ") + (c.loop ? "1" : "0") + " fade " + (c.fade ? "1" : "0"));
        // Restarts the numbering, so the track of each case is called 0 again.
        g_Tracks.clear();
        CMusicPlayer player;
        AddTracks(player, 1);
        // Play runs a frame step itself, which is why calls appear without Step.
        player.Play(c.loop, c.fade);
        EXPECT_EQ(g_Calls, c.calls);
        EXPECT_EQ(player.state, c.state);
        EXPECT_EQ(QueuedCommands(player.queue), c.rest);
        EXPECT_EQ(player.playingTrack, 0);
    }
}

TEST_F(MusicPlayerTest, StopActsOnlyWhileWaitingOnATrack)
{
    // Tries the states by number from eStop to eNothing; a state added outside that range would go
    // untested.
    for (int value = eStop; value <= eNothing; ++value)
    {
        const MusicPlayerState state = static_cast<MusicPlayerState>(value);
        SCOPED_TRACE(value);
        g_Tracks.clear();
        CMusicPlayer player;
        AddTracks(player, 1);
        // Set by hand, since ordinary playing would not rest in each of these states.
        player.currentTrack = player.playingTrack = 0;
        player.state = state;
        // A marker: it is still queued when Stop is ignored and gone when Stop acts.
        player.queue.Push(eNext);
        player.Stop(false);
        const bool acts = state == eWaiting || state == eWaitingForFadeOut;
        EXPECT_EQ(Calls("stop"), acts ? std::vector<std::string>{"0 stop"} : std::vector<std::string>{});
        EXPECT_EQ(QueuedCommands(player.queue), acts ? Commands{} : Commands{eNext});
        if (acts)
        {
            EXPECT_EQ(player.playingTrack, -1);
        }
    }
}

TEST_F(MusicPlayerTest, NextStopsThePlayingTrackAndStartsTheNextOne)
{
    CMusicPlayer player;
    AddTracks(player, 2);
    player.Play(false, false);
    ASSERT_EQ(player.state, eWaiting);
    g_Calls.clear();
    player.Next(false, false);
    // All of this happens inside Next, without a further frame: the old track stops before the new
    // one starts.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"0 stop", "1 play", "1 volume 100"}));
    EXPECT_EQ(player.currentTrack, 1);
    EXPECT_EQ(player.playingTrack, 1);
    EXPECT_EQ(player.state, eWaiting);

    // Without tracks only the frame step runs.
    CMusicPlayer empty;
    empty.Next(false, false);
    empty.Play(false, false);
    EXPECT_EQ(empty.currentTrack, -1);
    EXPECT_TRUE(empty.queue.IsEmpty());
}

// --- Runs ----------------------------------------------------------------------------------

TEST_F(MusicPlayerTest, APlaylistPlaysItsTracksInOrderWithoutEnd)
{
    // Each track reports playing three times per start, so 30 frames are enough for the list to
    // wrap round to track 1 again.
    g_Scripts = {{3, 10}, {3, 10}, {3, 10}};
    CMusicPlayer player;
    AddTracks(player, 3);
    player.Play(false, false);
    for (int frame = 0; frame < 30; ++frame)
        Step(player);
    const std::vector<std::string> plays = Calls("play");
    // Guards the range of five taken below.
    ASSERT_GE(plays.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(plays.begin(), plays.begin() + 5),
              (std::vector<std::string>{"0 play", "1 play", "2 play", "0 play", "1 play"}));
    // Each track is stopped before the next one starts.
    EXPECT_LT(std::find(g_Calls.begin(), g_Calls.end(), "0 stop"), std::find(g_Calls.begin(), g_Calls.end(), "1 play"));
}

// Play(true, false) queues no wait, so the player rests in eNothing. Stop acts only in the two
// waiting states, so it is ignored with or without fade.
TEST_F(MusicPlayerTest, ALoopingTrackWithoutFadeCannotBeStopped)
{
    CMusicPlayer player;
    AddTracks(player, 1);
    player.Play(true, false);
    Step(player);
    EXPECT_EQ(player.state, eNothing);
    player.Stop(false);
    player.Stop(true);
    for (int frame = 0; frame < 5; ++frame)
        Step(player);
    EXPECT_TRUE(Calls("stop").empty());
    EXPECT_EQ(player.playingTrack, 0);
}

TEST_F(MusicPlayerTest, StopWithFadeFadesToTheMinimumAndStops)
{
    CMusicPlayer player;
    AddTracks(player, 1);
    player.Play(false, false);
    ASSERT_EQ(player.state, eWaiting);
    // Leaves out the "0 volume 100" that Play sent, so that only the fade's own volumes are
    // compared.
    const size_t mark = g_Calls.size();
    player.Stop(true);
    EXPECT_EQ(player.state, eFadeOut);
    int frames = 0;
    // The limit of 100 frames keeps a fade that never ends from hanging the test.
    while (player.state == eFadeOut && frames < 100)
    {
        Step(player);
        ++frames;
    }
    // 2 s at 0.04 s a frame.
    EXPECT_NEAR(frames, 50, 1);
    const std::vector<std::string> volumes = Calls("volume", mark);
    ASSERT_GE(volumes.size(), 40u);
    EXPECT_EQ(volumes.front(), "0 volume 100");
    int previous = 100;
    for (const std::string& v : volumes)
    {
        // Takes the number after the last blank: "0 volume 98" gives 98.
        const int value = std::stoi(v.substr(v.rfind(' ') + 1));
        // Equal neighbours are allowed, because volumes are whole numbers and two frames may give
        // the same one.
        EXPECT_LE(value, previous) << v;
        previous = value;
    }
    // The fade's last frame only ends the state. The minimum volume and the stop follow together
    // in this one.
    Step(player);
    EXPECT_EQ(Calls("volume", mark).back(), "0 volume 0");
    EXPECT_EQ(g_Calls.back(), "0 stop");
    EXPECT_EQ(player.state, eNothing);
    EXPECT_EQ(player.playingTrack, -1);
    EXPECT_TRUE(player.queue.IsEmpty());
}

TEST_F(MusicPlayerTest, MaximumVolumeWithoutAPlayingTrackWaitsForTheNextMaximumStep)
{
    CMusicPlayer player;
    AddTracks(player, 1);
    // No track plays yet, so the value is only stored and no back-end is called; Play sends it
    // with its maximum step.
    player.SetMaxVolume(40);
    EXPECT_EQ(player.maxVolume, 40);
    EXPECT_TRUE(g_Calls.empty());
    player.Play(false, false);
    EXPECT_EQ(Calls("volume").back(), "0 volume 40");
    player.SetMaxVolume(70); // with a playing track: at once
    EXPECT_EQ(g_Calls.back(), "0 volume 70");
}

TEST_F(MusicPlayerTest, VolumesAreMappedIntoTheTracksRange)
{
    struct Case
    {
        int minVolume, maxVolume, percent, sent;
    };
    // The volume sent is minVolume + percent * (maxVolume - minVolume) / 100: for 20 to 60 at 50 %
    // that is 20 + 20 = 40. At 0 % the track gets its minimum, not silence, as the last case shows
    // with 10.
    const Case cases[] = {{0, 60, 50, 30}, {0, 100, 50, 50}, {20, 60, 50, 40}, {0, 60, 0, 0}, {10, 60, 0, 10}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.minVolume) + ".." + std::to_string(c.maxVolume));
        g_Tracks.clear();
        CMusicPlayer player;
        ASSERT_TRUE(player.AddTrack("t.ogg", 1, c.minVolume, c.maxVolume));
        // A new track starts at its minimum.
        EXPECT_EQ(g_Calls.back(), "0 volume " + std::to_string(c.minVolume));
        player.GetTrack(0)->SetVolume(c.percent);
        EXPECT_EQ(g_Calls.back(), "0 volume " + std::to_string(c.sent));
        // GetVolume gives the mapped value, not the percentage that was asked for.
        EXPECT_EQ(player.GetTrack(0)->GetVolume(), c.sent);
        g_Calls.clear();
    }
}

TEST_F(MusicPlayerTest, FadeInRisesOverOneSecondByTheFadeClock)
{
    CMusicPlayer player;
    AddTracks(player, 1);
    player.SetMaxVolume(80);
    player.Play(true, true);
    ASSERT_EQ(player.state, eFadeIn);
    // Computed from the player's own clock rather than from frame * 0.04, so rounding in the clock
    // cannot shift a value.
    std::vector<int> expected;
    const size_t mark = g_Calls.size();
    for (int frame = 1; frame <= 30 && player.state == eFadeIn; ++frame)
    {
        Step(player);
        // The fraction is cut off below, so a tiny difference in precision could change the whole
        // number; hence the float.
        const float time = static_cast<float>(player.fadeInClock.GetTime());
        // At 0.5 s this gives 40, and at 0.04 s 3.2 becomes 3. The frame that reaches 1 s sends no
        // volume; the maximum comes with the next step.
        if (time < 1.0f)
            expected.push_back(static_cast<int>((1.0f - time) * 0.0f + time * 80.0f));
    }
    std::vector<std::string> want;
    for (int v : expected)
        want.push_back("0 volume " + std::to_string(v));
    EXPECT_EQ(Calls("volume", mark), want);
    // One second is 25 frames and the last of them sends nothing, which leaves 24, give or take
    // one for rounding.
    EXPECT_NEAR(static_cast<double>(expected.size()), 24.0, 1.0);
    EXPECT_EQ(player.state, eNothing);
    Step(player); // the maximum, then the wait for the fade-out
    EXPECT_EQ(g_Calls.back(), "0 volume 80");
    EXPECT_EQ(player.state, eWaitingForFadeOut);
}

TEST_F(MusicPlayerTest, TheWaitForTheFadeOutEndsTwoSecondsBeforeTheEnd)
{
    // The track never ends by itself, so only its position can end the wait.
    g_Scripts = {{-1, 10}};
    CMusicPlayer player;
    AddTracks(player, 1);
    player.Play(false, true);
    // 40 frames are 1.6 s, enough to get past the fade-in of one second.
    for (int frame = 0; frame < 40; ++frame)
        Step(player);
    ASSERT_EQ(player.state, eWaitingForFadeOut);
    // Exactly 2 s are left of the 10, and the player still waits. At 8.01 only 1.99 s are left and
    // the wait ends.
    g_Tracks[0]->m_Position = 8.0f;
    Step(player);
    EXPECT_EQ(player.state, eWaitingForFadeOut);
    g_Tracks[0]->m_Position = 8.01f;
    Step(player);
    EXPECT_EQ(player.state, eNothing);
    // Ending the wait and starting the fade take a frame each: the queued eFadeOut is taken up
    // only now.
    Step(player);
    EXPECT_EQ(player.state, eFadeOut);
}

TEST_F(MusicPlayerTest, APlaylistOfSilentTracksTriesOneTrackPerFrame)
{
    // These tracks start but never report playing. If the player moved on within the same frame,
    // it would go round the list without end.
    g_Scripts = {{0, 10}, {0, 10}, {0, 10}};
    CMusicPlayer player;
    AddTracks(player, 3);
    player.Play(false, false);
    EXPECT_EQ(Calls("play"), std::vector<std::string>{"0 play"});
    for (int frame = 0; frame < 4; ++frame)
        Step(player);
    EXPECT_EQ(Calls("play"), (std::vector<std::string>{"0 play", "1 play", "2 play", "0 play", "1 play"}));
}

TEST_F(MusicPlayerTest, AnIndexOutsideTheListIsRefused)
{
    CMusicPlayer player;
    AddTracks(player, 2);
    LogCapture log;
    player.SetCurrentTrack(1);
    EXPECT_EQ(player.currentTrack, 1);
    // With two tracks, 2 is the first index past the end, and -1 is the value that currentTrack
    // has when there is no track.
    for (int index : {2, -1, 100})
    {
        player.SetCurrentTrack(index);
        EXPECT_EQ(player.currentTrack, 1) << index;
    }
    // One message for each refused index and none for the valid one.
    EXPECT_EQ(log.Count("CMusicPlayer::SetCurrentTrack: no track"), 3u);
    // Play starts with the track chosen by SetCurrentTrack, not with the first.
    player.Play(false, false);
    EXPECT_EQ(Calls("play"), std::vector<std::string>{"1 play"});
}

TEST_F(MusicPlayerTest, AListFileGivesOggKindOnlyToALowerCaseEnding)
{
    const std::string folder = TestPaths::Scratch("MusicPlayerList");
    // The files have to exist, because a list drops names it cannot find. Their content does not
    // matter to the recording tracks.
    for (const char* name : {"x.ogg", "y.OGG", "z.mp3"})
        std::ofstream(folder + "\\" + name) << "data";
    std::ofstream(folder + "\\list.txt") << "x.ogg\ny.OGG\n# a note\nz.mp3\nmissing.ogg\n";
    CMusicPlayer player;
    EXPECT_TRUE(player.AddTracksFromListFile((folder + "\\list.txt").c_str(), 10, 90));
    // Five lines give three tracks: the note and the missing file are left out.
    ASSERT_EQ(g_Requested.size(), 3u);
    // The comparison respects case, so y.OGG gets kind 2 like any other ending.
    const int kinds[] = {1, 2, 2};
    const char* names[] = {"x.ogg", "y.OGG", "z.mp3"};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(g_Requested[i].name, folder + "\\" + names[i]);
        EXPECT_EQ(g_Requested[i].kind, kinds[i]) << i;
        EXPECT_EQ(g_Requested[i].resourceId, 0);
        EXPECT_EQ(g_Requested[i].minVolume, 10);
        EXPECT_EQ(g_Requested[i].maxVolume, 90);
    }
    EXPECT_FALSE(player.AddTracksFromListFile((folder + "\\none.txt").c_str(), 0, 100));
    // Shorter than the ending itself, so the comparison must not reach back before the start of
    // the name.
    EXPECT_EQ(CMusicPlayer::KindOfName("og"), 2);
}

TEST_F(MusicPlayerTest, AFailedTrackIsNotAdded)
{
    // Replaces the factory from SetUp; a null back-end stands for a track that cannot be opened.
    CMusicPlayer::SetBackEndFactory([](const TrackInfo&) -> CMusicTrack::CBackEnd* { return nullptr; });
    CMusicPlayer player;
    EXPECT_FALSE(player.AddTrack("t.ogg", 1, 0, 100));
    EXPECT_EQ(player.GetTrackCount(), 0);
    // With an empty list, Play and Update must leave the player without a current track.
    player.Play(false, false);
    player.Update();
    EXPECT_EQ(player.currentTrack, -1);
}

TEST_F(MusicPlayerTest, ShutdownStopsThePlayingTrackWithoutFade)
{
    {
        CMusicPlayer player;
        AddTracks(player, 2);
        player.Play(false, false);
        // From here on only the calls made by the destructor are recorded.
        g_Calls.clear();
    }
    // The destructor's Stop, then the release of each track.
    ASSERT_FALSE(g_Calls.empty());
    EXPECT_EQ(g_Calls.front(), "0 stop");
    // A fade would have sent volumes before the stop.
    EXPECT_TRUE(Calls("volume").empty());
}
