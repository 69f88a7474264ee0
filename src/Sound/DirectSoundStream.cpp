/*
 * Plays PCM data through a looping DirectSound buffer used as a ring: AddSoundData writes at
 * writePos, and the space up to the play cursor is free. Create must succeed first, which sets
 * state to 1; Play sets it to 2, and stopping sets it back and rewinds the ring. Run checks the
 * clock against the bytes written and stops the stream once they should have been heard. The
 * cursor lock keeps writing, starting, stopping and that check from interleaving.
 */
#include "Engine/Sound/DirectSoundStream.h"

#include <cstdlib>
#include <cstring>

#include "Engine/Sound/DirectSound.h"
#include "Engine/Utils/Log.h"

namespace
{
// SetVolume and GetVolume need DSBCAPS_CTRLVOLUME. DSBCAPS_GETCURRENTPOSITION2 asks for the more
// accurate play cursor, on which the free-space count rests.
const DWORD StreamBufferFlags =
    DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
// The pause Run asks of Nap between two checks; a longer one makes the end of the sound noticed
// later.
const DWORD WatchPeriod = 50;
} // namespace

DirectSoundStream::DirectSoundStream()
{
    InitializeCriticalSection(&m_CursorLock);
}

DirectSoundStream::~DirectSoundStream()
{
    // Comes before the clean-up, because Run uses both the buffer and the lock that are destroyed
    // next.
    Terminate();
    if (m_pSoundBuffer)
    {
        m_pSoundBuffer->Release();
        m_pSoundBuffer = nullptr;
    }
    DeleteCriticalSection(&m_CursorLock);
}

bool DirectSoundStream::Create(IDirectSound8* pDirectSound, WAVEFORMATEX waveFormat)
{
    if (!pDirectSound)
        return false;
    // The description keeps a pointer to the format, so it must point at the member, which
    // outlives this call, and not at the parameter. Run also tests that pointer as its loop
    // condition.
    format = waveFormat;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = StreamBufferFlags;
    // Three seconds of sound: at 176400 bytes a second the ring has 529200 bytes.
    desc.dwBufferBytes = 3 * format.nAvgBytesPerSec;
    desc.dwReserved = 0;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT hr = pDirectSound->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_pSoundBuffer = buffer;
    // The ring arithmetic uses the size the buffer reports here, not the size requested above.
    caps.dwSize = sizeof(DSBCAPS);
    hr = m_pSoundBuffer->GetCaps(&caps);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    state = 1;
    return true;
}

// The caller must hold the cursor lock. Free space runs from writePos forward to the play cursor:
// in a ring of 529200 with play at 100000 and writePos at 300000, it wraps and comes to 329200.
// With the two exchanged it is 200000.
DWORD DirectSoundStream::AvailableLocked()
{
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    const DWORD size = caps.dwBufferBytes;
    if (play < writePos)
        return size + play - writePos;
    if (writePos < play)
        return play - writePos;
    // Equal cursors, as after a rewind, count as an empty ring.
    return size;
}

// The result is a snapshot, so AddSoundData measures again under its own lock.
DWORD DirectSoundStream::GetAvailableSize()
{
    CursorLock lock(*this);
    return AvailableLocked();
}

// Takes the whole block or nothing: a block larger than the free space is refused, so that sound
// not yet played is not overwritten.
bool DirectSoundStream::AddSoundData(const void* data, DWORD size)
{
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    CursorLock lock(*this);
    if (AvailableLocked() < size)
    {
        LogPrintf(g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* region1 = nullptr;
    void* region2 = nullptr;
    DWORD length1 = 0, length2 = 0;
    // A range that passes the end of the ring comes back in two parts. With writePos 500000, size
    // 40000 and a ring of 529200, the parts are 29200 and 10800 bytes, and the next writePos is
    // 10800.
    HRESULT hr = m_pSoundBuffer->Lock(writePos, size, &region1, &length1, &region2, &length2, 0);
    if (hr == DSERR_BUFFERLOST)
    {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(0, size, &region1, &length1, &region2, &length2, DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    std::memcpy(region1, bytes, length1);
    // The second pointer is null when the range did not wrap.
    if (region2)
        std::memcpy(region2, bytes + length1, length2);
    hr = m_pSoundBuffer->Unlock(region1, length1, region2, length2);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // Unlike writePos, this total does not wrap; Run compares it with the bytes that should have
    // been played.
    totalWritten += size;
    writePos = (writePos + size) % caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    // A tenth of a second: 17640 bytes at 176400 bytes a second.
    const DWORD size = static_cast<DWORD>(static_cast<float>(format.nAvgBytesPerSec) * 0.1f);
    // malloc(0) may return null, which would look like a lack of memory.
    void* block = std::malloc(size ? size : 1);
    if (!block)
    {
        LogPrintf(g_Log, "AddSilence::malloc FAILED\n");
        return false;
    }
    std::memset(block, 0, size);
    // The result is not passed on: true from AddSilence means the block was allocated, not that
    // the ring had room.
    AddSoundData(block, size);
    std::free(block);
    return true;
}

// Data should be in the ring beforehand: with nothing written, Run's first check already counts
// the stream as ended.
bool DirectSoundStream::Play()
{
    if (!m_pSoundBuffer)
    {
        LogPrintf(g_Log, "DirectSoundStream == Can't play!\n");
        return false;
    }
    {
        CursorLock lock(*this);
        // Without looping the device would stop at the end of the buffer instead of going round to
        // the newer data.
        const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
            return false;
        }
        ended = 0;
        // Run derives the bytes played from this moment, so it is taken right after the buffer
        // starts.
        startTime = timeGetTime();
        state = 2;
    }
    // Outside the lock's block, because Run takes the same lock for its checks.
    Resume();
    return true;
}

// The caller must hold the cursor lock. Device cursor, writePos and totalWritten go back to zero
// together, so the next data starts at the beginning of the ring. Data still in the ring is given
// up.
bool DirectSoundStream::StopLocked()
{
    if (!m_pSoundBuffer || state != 2)
        return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    writePos = 0;
    totalWritten = 0;
    state = 1;
    return true;
}

bool DirectSoundStream::Stop()
{
    CursorLock lock(*this);
    return StopLocked();
}

bool DirectSoundStream::IsPlaying()
{
    return m_pSoundBuffer && state == 2;
}

// Only Run sets ended, and Play clears it, so a stream stopped through Stop before its end does
// not count as finished.
bool DirectSoundStream::IsFinished()
{
    return ended && !(m_pSoundBuffer && state == 2);
}

// Both values are read under one lock and so belong to the same moment: an offset within the ring
// and a running total.
void DirectSoundStream::GetCursor(DWORD& position, DWORD& written)
{
    CursorLock lock(*this);
    position = writePos;
    written = totalWritten;
}

WAVEFORMATEX DirectSoundStream::GetFormat()
{
    WAVEFORMATEX result;
    std::memset(&result, 0, sizeof result);
    if (m_pSoundBuffer)
    {
        const HRESULT hr = m_pSoundBuffer->GetFormat(&result, sizeof result, nullptr);
        if (FAILED(hr))
            LogPrintf(g_Log, "m_pSoundBuffer->GetFormat FAILED: %x\n", static_cast<unsigned>(hr));
    }
    return result;
}

bool DirectSoundStream::SetVolume(int percent)
{
    if (!m_pSoundBuffer)
        return false;
    // While muted, the new level is just remembered; ToggleMute applies it on unmuting.
    if (muted)
    {
        savedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pSoundBuffer->SetVolume(PercentToVolume(percent));
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// Reads the device, so a muted stream gives 0 and not the remembered level.
int DirectSoundStream::GetVolume()
{
    if (!m_pSoundBuffer)
        return 0;
    LONG volume = 0;
    const HRESULT hr = m_pSoundBuffer->GetVolume(&volume);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    if (volume == DSBVOLUME_MIN)
        return 0;
    return VolumeToPercent(volume);
}

void DirectSoundStream::ToggleMute()
{
    if (!muted)
    {
        // Must be read before the buffer is silenced, or the level to return to would be 0.
        savedVolume = GetVolume();
        if (m_pSoundBuffer)
        {
            const HRESULT hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
            if (FAILED(hr))
                LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        }
        muted = 1;
        return;
    }
    muted = 0;
    if (m_pSoundBuffer)
    {
        const HRESULT hr = m_pSoundBuffer->SetVolume(PercentToVolume(savedVolume));
        if (FAILED(hr))
            LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
    }
}

// Ends the sound by the clock, since the position in a looping buffer does not tell how many
// rounds were played. With 176400 bytes written at 176400 bytes a second, the stream ends at the
// first check 1000 ms or more after Play.
DWORD DirectSoundStream::Run()
{
    if (!m_pSoundBuffer)
        return 1;
    while (desc.lpwfxFormat)
    {
        bool park = false;
        {
            CursorLock lock(*this);
            if (m_pSoundBuffer && state == 2)
            {
                // Unsigned subtraction stays right when timeGetTime wraps past its top value.
                const DWORD elapsed = timeGetTime() - startTime;
                const DWORD played = static_cast<DWORD>(static_cast<float>(format.nAvgBytesPerSec) *
                                                        (static_cast<float>(elapsed) * 0.001f));
                if (!ended && played >= totalWritten)
                {
                    ended = 1;
                    StopLocked();
                }
            }
            else
                park = true;
        }
        // Park and Nap run after the lock is dropped, so other methods are not held up meanwhile.
        // A false result from either ends the loop.
        if (park && !Park())
            return 0;
        if (!Nap(WatchPeriod))
            return 0;
        if (!m_pSoundBuffer)
            return 0;
    }
    return 0;
}
