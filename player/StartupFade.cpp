// The start-up fade's settings, each read once for the run.
#include "StartupFade.h"

#include "Engine/Utils/SettingsTree.h"

void StartupFade::ReadMusicVolumeOnce(Node& settings)
{
    if (m_bMusicVolumeRead)
        return;
    m_nMusicVolume = settings.Get("MusicVolumePercentage").GetInt();
    m_bMusicVolumeRead = true;
}

void StartupFade::StartMusicOnce(Node& settings)
{
    // Without an output the started flag stays clear, so a call after one has been given can still
    // start the music.
    if (m_bMusicStarted || !m_pMusicOutput)
        return;
    // Silenced before playing, so that playback begins at volume 0.
    m_pMusicOutput->SetMaxVolume(0);
    m_nUsePlaylist = settings.Get("UsePlaylist").GetInt();
    m_pMusicOutput->Play(m_nUsePlaylist == 0, false);
    m_bMusicStarted = true;
}
