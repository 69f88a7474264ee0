// The background music: the user's playlist or the product's tracks, played
// through the optional music library when it is present.
#pragma once

class CMusicPlayer
{
public:
    CMusicPlayer();
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Stops, with a fade when asked.
    void Stop(bool fade);
    void ToggleMute();
    void SetMaxVolume(int percent);
};
