// PCM data played while it is produced: one looping three-second DirectSound
// buffer, a write cursor into it and a count of the bytes written since the
// last stop. A watcher thread stops the buffer once the time since Play says
// that every written byte has been played.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>

#include "Engine/Sound/Thread.h"

class DirectSoundStream final : public CThreadImpl<DirectSoundStream, CThreadT<1>>
{
public:
    DirectSoundStream();
    ~DirectSoundStream();

    // A three-second buffer of the format on the device.
    bool Create(IDirectSound8* pDirectSound, WAVEFORMATEX format);
    // Free bytes between the write position and the play cursor.
    DWORD GetAvailableSize();
    bool AddSoundData(const void* data, DWORD size);
    // 0.1 s of zeros.
    bool AddSilence();
    bool Play();
    bool Stop();
    bool IsPlaying();
    bool IsFinished();
    DWORD GetBufferSize() const { return caps.dwBufferBytes; }
    WAVEFORMATEX GetFormat();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();

    // The watcher thread's body.
    DWORD Run();

    IDirectSoundBuffer* GetBuffer() const { return m_pSoundBuffer; }
    bool IsEnded() const { return ended != 0; }
    // The write position and the bytes written, read together.
    void GetCursor(DWORD& position, DWORD& written);

private:
    // Takes the stream's cursor lock for one scope.
    class CursorLock
    {
    public:
        explicit CursorLock(DirectSoundStream& stream) : m_Stream(stream) { EnterCriticalSection(&m_Stream.m_CursorLock); }
        ~CursorLock() { LeaveCriticalSection(&m_Stream.m_CursorLock); }
        CursorLock(const CursorLock&) = delete;
        CursorLock& operator=(const CursorLock&) = delete;

    private:
        DirectSoundStream& m_Stream;
    };

    DWORD AvailableLocked();
    bool StopLocked();

    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS caps = {};
    DSBUFFERDESC desc = {};
    WAVEFORMATEX format = {};
    DWORD writePos = 0;
    int savedVolume = 0;
    BYTE muted = 0;
    std::atomic<BYTE> ended{0};
    DWORD totalWritten = 0;
    DWORD startTime = 0;
    std::atomic<int32_t> state{0};
    // Guards state, ended, totalWritten, writePos and startTime among the
    // producer, the watcher and the main thread; never held while sleeping.
    CRITICAL_SECTION m_CursorLock;
};
