// The frame update's start-up fade: the music it drives and what it keeps
// for the run (the music volume, whether the music started, whether the
// fade is over).
#pragma once

class Node;

// What the frame update does with the music: the music player's volume, its
// start and its frame step.
class CMusicOutput
{
public:
    virtual void SetMaxVolume(int percent) = 0;
    virtual void Play(bool looping, bool fade) = 0;
    virtual void Update() = 0;

protected:
    ~CMusicOutput() = default;
};

class StartupFade
{
public:
    // The music the fade drives; none until one is given.
    CMusicOutput* GetMusicOutput() const { return m_pMusicOutput; }
    void SetMusicOutput(CMusicOutput* output) { m_pMusicOutput = output; }

    // "MusicVolumePercentage" (0 when not an integer), read on the first
    // call and kept for the run.
    void ReadMusicVolumeOnce(Node& settings);
    int GetMusicVolume() const { return m_nMusicVolume; }

    // On the first call only: the music at volume 0, then played, looping
    // its one track unless "UsePlaylist" (read now) asks for the playlist.
    void StartMusicOnce(Node& settings);

    bool IsDone() const { return m_bDone; }
    void Finish() { m_bDone = true; }

private:
    CMusicOutput* m_pMusicOutput = nullptr;
    bool m_bDone = false;
    bool m_bMusicStarted = false;
    bool m_bMusicVolumeRead = false;
    int m_nMusicVolume = 0;
    int m_nUsePlaylist = 0;
};
