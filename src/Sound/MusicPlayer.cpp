// The music player without the music library: it holds no tracks, so every
// operation has nothing to act on.
#include "Engine/Sound/MusicPlayer.h"

CMusicPlayer::CMusicPlayer() = default;
CMusicPlayer::~CMusicPlayer() = default;

void CMusicPlayer::Stop(bool fade)
{
    (void)fade;
}
void CMusicPlayer::ToggleMute() {}
void CMusicPlayer::SetMaxVolume(int percent)
{
    (void)percent;
}
