// One sound of the program: a DirectSound buffer bound to a scene object, the
// program-wide sound list it joins, and the loading-progress interface that
// sound loading reports to.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <string>
#include <vector>

class SoundObject
{
public:
    // Implemented by the application's loading screen; the same operation as
    // the scene's loading-progress interface, so one override serves both.
    class CLoadingProgressHandler
    {
    public:
        virtual void OnLoadingProgress(uint32_t index, uint32_t total) = 0;

    protected:
        ~CLoadingProgressHandler() = default;
    };

    // The one handler that sound loading reports to (null: none).
    static void SetLoadingProgressHandler(CLoadingProgressHandler* handler);

    // Joins the program-wide list; destruction leaves it, so the list never
    // names a destroyed sound.
    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // readerKind: 0 wave, 1 Ogg Vorbis. The buffers come from the audio output
    // in use; without a device the sound stays without a buffer.
    HRESULT Create(UINT resourceId, const std::string& fileName, int readerKind, bool is3D, bool frequencyControl);
    // Stores the level; with a buffer, and unless muted, also sets the mapped volume.
    HRESULT SetVolume(int percent);
    // E_FAIL without a buffer.
    HRESULT PlayBuffer(bool looping);
    void Update();
    // A muted sound gets its stored level back; any other goes to -10000.
    void ToggleMute();

    // Null until Create succeeded; the 3D buffer also for a plain sound.
    IDirectSoundBuffer* GetBuffer() const { return m_pDSBuffer; }
    IDirectSound3DBuffer* Get3DBuffer() const { return m_pDS3DBuffer; }
    const std::string& GetName() const { return m_strName; }
    bool IsMuted() const { return m_bMuted; }
    // Resting while out of hearing: its buffer is already stopped.
    bool IsPausedByDistance() const { return m_bPausedByDistance; }
    // Forgets the resting state and where the sound would have resumed.
    void ClearPause()
    {
        m_bPausedByDistance = false;
        m_fPausePosition = 0;
    }

private:
    void ReleaseBuffers();

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
    std::string m_strName;
    int m_nVolume = 100;
    bool m_bMuted = false;
    bool m_bPlaying = false;
    bool m_bLooping = false;
    bool m_bPausedByDistance = false;
    float m_fPausePosition = 0; // seconds
};

// Every existing sound, in order of construction.
const std::vector<SoundObject*>& GetSoundObjects();
// Mutes every sound of the list, or gives a muted one its volume back.
void ToggleMuteAllSounds();
// 0 (and below) gives -10000, any other percent 5000 x log10(percent / 100), rounded.
int PercentToVolume(int percent);
// -10000 gives 0, any other DirectSound volume 100 x 10^(volume / 5000), rounded.
int VolumeToPercent(long volume);
