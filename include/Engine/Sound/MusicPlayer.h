// The background music: an ordered list of tracks played one after another
// and endlessly, with optional fades, driven by a command queue that Update
// works through once per frame. Each track plays through the BASS library
// when bass.dll loads, else through the back-end of its kind.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Engine/Utils/Timer.h"

class SoundObject;
class DirectShowObject;
class COggStream;

// The player's commands and states share one set of values.
enum MusicPlayerState : int32_t
{
    eStop = 0,
    ePlay = 1,
    ePlayContinuous = 2,
    ePause = 3,
    eMinVolume = 4,
    eMaxVolume = 5,
    eFadeOut = 6,
    eFadeIn = 7,
    eNext = 8,
    eWaiting = 9,
    eWaitingForFadeOut = 10,
    eNothing = 11
};

// What AddTrack builds a track from.
struct TrackInfo
{
    std::string name;  // a file name, or a resource name
    WORD resourceId;   // an RCDATA resource number; 0: use name
    int32_t kind;      // 0 static sound, 1 Ogg stream, 2 DirectShow
    int32_t minVolume; // percent
    int32_t maxVolume;
};

// The player's commands, front first. An interrupt drops every ordinary
// command queued before it.
class CMusicCommandQueue
{
public:
    struct Entry
    {
        MusicPlayerState command;
        int32_t interrupt;
    };

    void Push(MusicPlayerState command);
    void PushInterrupt(MusicPlayerState command);
    // Only on a non-empty queue.
    MusicPlayerState Pop();
    bool IsEmpty() const { return entries.empty(); }

    std::deque<Entry> entries;
    bool interruptPending = false;
};

// The global stream volume of the BASS library, which all its tracks share:
// muted once for all of them, with the value in force before kept here.
struct CBassVolume
{
    int32_t savedVolume = 0; // 0..10000
    bool muted = false;
};

class CMusicTrack
{
public:
    // A back-end of the caller's own (tests install recording ones).
    class CBackEnd
    {
    public:
        virtual ~CBackEnd() = default;
        virtual bool Play(bool loop) = 0;
        virtual bool Stop() = 0;
        virtual bool IsPlaying() = 0;
        virtual bool SetVolume(int percent) = 0;
        virtual void ToggleMute() = 0;
        virtual float GetPosition() = 0;
        virtual float GetDuration() = 0;
    };

    CMusicTrack() = default;
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    bool Play(bool loop);
    bool Stop();
    bool IsPlaying();
    // Maps percent into the track's range, then sets the back-end's volume.
    bool SetVolume(int percent);
    int GetVolume() const { return volume; }
    void SetVolumeRange(int minPercent, int maxPercent)
    {
        minVolume = minPercent;
        maxVolume = maxPercent;
    }
    void ToggleMute();
    // Seconds.
    float GetPosition();
    float GetDuration();
    // Stops and destroys the back-end.
    void Release();

    // Percent mapped into [minVolume, maxVolume].
    static int MapVolume(int percent, int minVolume, int maxVolume);

    SoundObject* soundObject = nullptr;
    DirectShowObject* directShow = nullptr;
    COggStream* oggStream = nullptr;
    DWORD bassStream = 0;
    CBackEnd* custom = nullptr;
    CBassVolume* bassVolume = nullptr; // the player's, for a BASS track
    int32_t minVolume = 0;
    int32_t maxVolume = 100;
    int32_t volume = 100;
};

class CMusicPlayer
{
public:
    CMusicPlayer();
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    bool AddTrack(const TrackInfo& info);
    bool AddTrack(const std::string& name, int kind, int minVolume, int maxVolume);
    // Every entry of a list file: kind 1 when its name ends in "ogg", else 2.
    bool AddTracksFromListFile(const char* listFileName, int minVolume, int maxVolume);

    void Play(bool loop, bool fade);
    // Only while the player waits on a playing track.
    void Stop(bool fade);
    void Next(bool loop, bool fade);
    // Once per frame.
    void Update();

    void SetMaxVolume(int percent);
    void SetFadeInTime(float seconds) { fadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { fadeOutTime = seconds; }
    void ToggleMute();
    int GetTrackCount() const { return static_cast<int>(tracks.size()); }
    // An index outside the list is refused with a log line.
    void SetCurrentTrack(int index);
    CMusicTrack* GetTrack(int index) const { return tracks[static_cast<size_t>(index)]; }
    bool IsUsingBass() const { return useBass; }

    // Test hook: when set, AddTrack makes every track's back-end with it
    // instead of the library or the kind (null result: the track fails).
    typedef CMusicTrack::CBackEnd* (*BackEndFactory)(const TrackInfo& info);
    static void SetBackEndFactory(BackEndFactory factory);

    // The kind a playlist entry plays as: 1 when its last three characters
    // are exactly "ogg", else 2.
    static int KindOfName(const std::string& name);

    HMODULE bassModule = nullptr;
    bool useBass = false;
    CMusicCommandQueue queue;
    MusicPlayerState state = eStop;
    std::vector<CMusicTrack*> tracks;
    int32_t currentTrack = -1;
    int32_t playingTrack = -1;
    bool loop = false;
    bool fade = false;
    CAdjustableLocalTimer fadeInClock;
    CAdjustableLocalTimer fadeOutClock;
    float fadeInTime = 1.0f;
    float fadeOutTime = 2.0f;
    int32_t maxVolume = 100;
    int32_t minVolume = 0;
    CBassVolume bassVolume;

private:
    void BindBass();
    bool CreateBassStream(const TrackInfo& info, CMusicTrack& track);
    static bool CreateKindBackEnd(const TrackInfo& info, CMusicTrack& track);
    CMusicTrack* Playing() const
    {
        return playingTrack >= 0 && playingTrack < static_cast<int32_t>(tracks.size())
                   ? tracks[static_cast<size_t>(playingTrack)]
                   : nullptr;
    }
};
