// One sound of the program: a DirectSound buffer bound to a scene object, the
// program-wide sound list it joins, and the loading-progress interface that
// sound loading reports to.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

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

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // readerKind: 0 wave, 1 Ogg Vorbis.
    HRESULT Create(UINT resourceId, const std::string& fileName, int readerKind, bool is3D, bool frequencyControl);
    HRESULT SetVolume(int percent);
    HRESULT PlayBuffer(bool looping);
    void Update();
};

// Mutes every sound of the list, or gives a muted one its volume back.
void ToggleMuteAllSounds();
// -10000 gives 0, any other DirectSound volume 100 x 10^(volume / 5000), rounded.
int VolumeToPercent(long volume);
