// The framework's sound and music: the sounds it made, the music player, and
// how far their set-up got. The set-up waits for the first frame; the tray
// offers its two switches unless the product withdraws them.
#pragma once
#include <vector>

class CMusicPlayer;
class SoundObject;

class AudioSetup
{
public:
    AudioSetup() = default;
    AudioSetup(const AudioSetup&) = delete;
    AudioSetup& operator=(const AudioSetup&) = delete;

    // Every sound made through the application, in the order made; the
    // application owns and deletes them, leaving null entries in place.
    std::vector<SoundObject*>& SoundList() { return m_Sounds; }
    const std::vector<SoundObject*>& SoundList() const { return m_Sounds; }

    // Null until the music set-up ran; the application deletes it.
    CMusicPlayer* GetMusicPlayer() const { return m_pMusicPlayer; }
    void SetMusicPlayer(CMusicPlayer* player) { m_pMusicPlayer = player; }

    // The set-up still has to run (it runs once, on the first frame).
    bool IsSoundSetupPending() const { return m_bSoundSetupPending; }
    void SetSoundSetupPending(bool pending) { m_bSoundSetupPending = pending; }
    bool IsMusicSetupPending() const { return m_bMusicSetupPending; }
    void SetMusicSetupPending(bool pending) { m_bMusicSetupPending = pending; }
    // The set-up succeeded: sound output, or the music player, is there.
    bool IsSoundsInitialised() const { return m_bSoundsInitialised; }
    void SetSoundsInitialised(bool initialised) { m_bSoundsInitialised = initialised; }
    bool IsMusicInitialised() const { return m_bMusicInitialised; }
    void SetMusicInitialised(bool initialised) { m_bMusicInitialised = initialised; }

    // The tray menu shows the sounds and music switches.
    bool OffersSoundsItem() const { return m_bOfferSoundsItem; }
    void SetOfferSoundsItem(bool offer) { m_bOfferSoundsItem = offer; }
    bool OffersMusicItem() const { return m_bOfferMusicItem; }
    void SetOfferMusicItem(bool offer) { m_bOfferMusicItem = offer; }

private:
    std::vector<SoundObject*> m_Sounds;
    CMusicPlayer* m_pMusicPlayer = nullptr;
    bool m_bMusicSetupPending = true;
    bool m_bSoundSetupPending = true;
    bool m_bMusicInitialised = false;
    bool m_bSoundsInitialised = false;
    bool m_bOfferSoundsItem = true;
    bool m_bOfferMusicItem = true;
};
