// One sound effect held completely in memory: a static DirectSound buffer,
// plain or with 3D control, filled once from a wave or Ogg Vorbis reader.
// Every sound joins the program-wide list g_SoundObjects.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <string>
#include <vector>

class CSoundRead;

class SoundObject
{
public:
    // Told after every step of loading a sound's data, so that a loading
    // screen stays alive.
    class CLoadingProgressHandler
    {
    public:
        virtual void OnLoadingProgress(uint32_t index, uint32_t total) = 0;

    protected:
        ~CLoadingProgressHandler() = default;
    };

    // How loud a sound is at a distance from the listener, normally 0..1.
    class CDistanceCurve
    {
    public:
        virtual float GetFactor(float distance, float minDistance, float maxDistance) = 0;

    protected:
        ~CDistanceCurve() = default;
    };

    // Whatever a sound follows: its world position in scene axes.
    class COwner
    {
    public:
        virtual D3DVECTOR GetSoundPosition() = 0;

    protected:
        ~COwner() = default;
    };

    enum ReaderKind
    {
        ReaderWave = 0,
        ReaderOgg = 1
    };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // resourceId: an RCDATA resource, 0 to look the sound up by name.
    HRESULT Create(WORD resourceId, const std::string& name, int readerKind, bool is3D, bool frequencyControl);
    HRESULT CreateStaticBuffer(WORD resourceId, const std::string& name, int readerKind, bool is3D,
                               bool frequencyControl);
    // Reads the whole sound into the buffer.
    HRESULT FillBuffer();
    // Restores and refills a lost buffer.
    HRESULT RestoreBuffers();

    HRESULT PlayBuffer(bool looping);
    HRESULT PlayRepeated(int count);
    HRESULT Stop();
    bool IsPlaying();

    HRESULT SetVolume(int percent);
    // Percent; 0 without buffer.
    int GetVolume();
    void SetVolumeRange(int minPercent, int maxPercent);
    void ToggleMute();

    // Scene axes; the distances are DirectSound's minimum and maximum.
    HRESULT SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minDistance,
                                float maxDistance);
    void SetPosition(const D3DVECTOR& position);
    // Null is ignored; otherwise the sound follows the owner from now on.
    void SetOwner(COwner* owner);
    void SetDistanceCurve(CDistanceCurve* curve) { m_pDistanceCurve = curve; }
    float GetDuration() const { return m_fDuration; }
    // Once a frame: the owner's position, repeats and the distance curve.
    void Update();
    // The same at a given timeGetTime clock (milliseconds).
    void UpdateAt(DWORD now);

    // Seconds; -1 without 3D buffer or when DirectSound cannot tell.
    float GetPlayPosition();
    HRESULT SetPlayPosition(float seconds);

    // Where a sound that rested out of hearing goes on: false when a sound
    // that plays once has run out meanwhile.
    static bool GetResumePosition(float pausePosition, float elapsed, float duration, bool looping,
                                  float* resumeAt);

    IDirectSoundBuffer* GetBuffer() const { return m_pDSBuffer; }
    IDirectSound3DBuffer* Get3DBuffer() const { return m_pDS3DBuffer; }
    const std::string& GetName() const { return m_strName; }
    const DS3DBUFFER& GetBufferParameters() const { return m_dsBufferParams; }
    const D3DVECTOR& GetPositionInScene() const { return m_vPosition; }
    bool IsMuted() const { return m_bMuted; }
    bool IsPausedByDistance() const { return m_bPausedByDistance; }
    int GetPlaysLeft() const { return m_nPlaysLeft; }
    // Forgets the resting state and where the sound would have resumed.
    void ClearPause()
    {
        m_bPausedByDistance = false;
        m_fPausePosition = 0;
    }

private:
    HRESULT StartPlaying(bool looping, int plays);
    void Release();

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
    DS3DBUFFER m_dsBufferParams = {};
    DWORD m_dwBufferBytes = 0;
    float m_fDuration = 0;
    CSoundRead* m_pSoundRead = nullptr;
    WORD m_wResourceId = 0;
    std::string m_strSourceName; // the name the reader looks the sound up by
    bool m_bPlaying = false;
    std::string m_strName;
    int m_nMinVolume = 0;
    int m_nMaxVolume = 100;
    int m_nVolume = 100;
    bool m_bMuted = false;
    int m_nPlaysLeft = 0;
    D3DVECTOR m_vPosition = {0, 0, 0};
    COwner* m_pOwner = nullptr;
    bool m_bLooping = false;
    CDistanceCurve* m_pDistanceCurve = nullptr;
    float m_fAttenuation = 1.0f;
    float m_fMinDistance = 0;
    float m_fMaxDistance = 0;
    bool m_bPausedByDistance = false;
    float m_fPausePosition = 0; // seconds
    DWORD m_dwPauseTime = 0;    // timeGetTime milliseconds
};

// Every existing sound, in order of construction.
extern std::vector<SoundObject*> g_SoundObjects;
// The curve every 3D sound gets when its buffer is made; null: none.
extern SoundObject::CDistanceCurve* g_pDefaultDistanceCurve;

// Mutes every sound of the list, or gives a muted one its volume back.
void ToggleMuteAllSounds();
// The one handler that sound loading reports to (null: none); returns the
// one it replaces.
SoundObject::CLoadingProgressHandler* SetSoundLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler);
// The program-wide list (the same as g_SoundObjects).
const std::vector<SoundObject*>& GetSoundObjects();
