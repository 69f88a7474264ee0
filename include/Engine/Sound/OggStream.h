// An Ogg Vorbis track decoded while it plays: a decoding thread keeps a
// three-second DirectSoundStream filled from a COggSoundRead, and one
// recursive lock serialises the reader between that thread and the caller.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>

#include "Engine/Sound/Thread.h"

class COggSoundRead;
class DirectSoundStream;

class COggStream final : public CThreadImpl<COggStream, CThreadT<1>>
{
public:
    // The decoder's block size and the free space that makes it top up.
    static const UINT BlockSize = 40960;
    static const DWORD RefillThreshold = 81920;

    enum State
    {
        StateNew = 0,
        StateStopped = 1,
        StatePlaying = 2,
        StateDraining = 3,
        StateLooping = 4,
        StatePaused = 5,
        StatePausedLooping = 6,
    };

    COggStream();
    ~COggStream();

    bool Init();
    // An RCDATA resource by number (0: by name) or else a file.
    bool Open(WORD resourceId, const char* name);
    bool Fill();
    DWORD Run();
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    bool IsPlaying() const;
    float GetPosition();
    float GetDuration();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();

    int GetState() const { return state; }
    DirectSoundStream* GetStream() const { return stream; }
    COggSoundRead* GetReader() const { return reader; }

    // Test hook: how Open makes its reader (null: a plain COggSoundRead).
    typedef COggSoundRead* (*ReaderFactory)();
    static void SetReaderFactory(ReaderFactory factory);

private:
    bool ResetReader();

    COggSoundRead* reader = nullptr;
    DirectSoundStream* stream = nullptr;
    BYTE* decodeBuffer = nullptr;
    HLOCAL decodeMemory = nullptr;
    CRITICAL_SECTION lock;
    std::atomic<int32_t> state{0};
};
