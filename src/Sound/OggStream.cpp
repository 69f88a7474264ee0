/*
 * Plays a long sound by decoding it piece by piece while it is heard. Run loops on its own thread
 * and calls Fill, which decodes one block from the reader into decodeBuffer and hands it to the
 * DirectSoundStream. Play, Stop, Pause and Resume steer that loop through the shared state field,
 * and Play and Resume also wake it. The critical section keeps the reader from being rewound or
 * reopened during a decode. Init and Open have to succeed before Play can produce sound, as Fill
 * refuses to work without the block, the reader or the stream.
 */
#include "Engine/Sound/OggStream.h"

#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/DirectSoundStream.h"
#include "Engine/Sound/OggSoundRead.h"
#include "Engine/Utils/Log.h"

namespace
{
// While this is null, Open creates a COggSoundRead. It is consulted only for a stream that has no
// reader yet, and the destructor deletes the result, so a factory must return an object made with
// new.
COggStream::ReaderFactory g_ReaderFactory = nullptr;

// Holds a critical section for one scope.
class Guard
{
public:
    // A critical section can be entered again by the thread that owns it, which is why Play can
    // call Fill while holding the lock.
    explicit Guard(CRITICAL_SECTION& section) : m_Section(section) { EnterCriticalSection(&m_Section); }
    ~Guard() { LeaveCriticalSection(&m_Section); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CRITICAL_SECTION& m_Section;
};
} // namespace

void COggStream::SetReaderFactory(ReaderFactory factory)
{
    g_ReaderFactory = factory;
}

COggStream::COggStream()
{
    // Ready before Init so that an operation on a stream that was never
    // initialised finds a usable lock.
    InitializeCriticalSection(&lock);
}

COggStream::~COggStream()
{
    if (stream)
        stream->Stop();
    {
        Guard guard(lock);
        if (reader)
            ResetReader();
        state = StateStopped;
    }
    // Run uses the reader, the stream and the decode block, so its thread is ended before they are
    // freed. The guard above is already released, or Run could be stuck waiting for the lock.
    Terminate();
    if (reader)
    {
        reader->Close();
        delete reader;
        reader = nullptr;
    }
    delete stream;
    stream = nullptr;
    if (decodeMemory)
    {
        LocalUnlock(decodeMemory);
        LocalFree(decodeMemory);
        decodeMemory = nullptr;
        decodeBuffer = nullptr;
    }
    DeleteCriticalSection(&lock);
}

bool COggStream::Init()
{
    decodeMemory = LocalAlloc(LMEM_FIXED, BlockSize);
    if (!decodeMemory)
    {
        LogPrintf(g_Log, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    decodeBuffer = static_cast<BYTE*>(LocalLock(decodeMemory));
    if (!decodeBuffer)
    {
        LogPrintf(g_Log, "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
        LocalFree(decodeMemory);
        decodeMemory = nullptr;
        return false;
    }
    state = StateStopped;
    return true;
}

bool COggStream::Open(WORD resourceId, const char* name)
{
    Guard guard(lock);
    if (!reader)
        reader = g_ReaderFactory ? g_ReaderFactory() : new COggSoundRead;
    const HRESULT hr = reader->Open(resourceId, name);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", static_cast<unsigned>(resourceId),
                  name ? name : "", static_cast<unsigned>(hr));
        return false;
    }
    const WAVEFORMATEX format = reader->GetFormat();
    if (!stream)
        stream = new DirectSoundStream;
    if (!g_pDS)
        return false;
    return stream->Create(g_pDS, format);
}

// Neither checks the reader nor takes the lock; callers do both first.
bool COggStream::ResetReader()
{
    const HRESULT hr = reader->Reset();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// Moves at most one block. False means no room, a missing part or a failed read or hand-over, and
// Run counts each as a failure.
bool COggStream::Fill()
{
    Guard guard(lock);
    if (!reader || !stream || !decodeBuffer)
        return false;
    if (stream->GetAvailableSize() < BlockSize)
        return false;
    if (reader->GetRemainingSamples() == 0)
    {
        if (state != StateLooping)
        {
            stream->AddSilence();
            state = StateDraining;
            return true;
        }
        // A looping sound goes on reading from the start in this same call, so no silence is put
        // between two passes.
        reader->Reset();
    }
    UINT read = 0;
    const HRESULT hr = reader->Read(BlockSize, decodeBuffer, &read);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return stream->AddSoundData(decodeBuffer, read);
}

// Returns when Park, Nap or StopRequested says so, or after ten failed fills. The failures add up
// over the whole run; a good Fill does not clear them.
DWORD COggStream::Run()
{
    if (!reader || !stream)
        return 1;
    int failures = 0;
    while (failures < 10)
    {
        const int current = state;
        if (current == StateStopped || current == StatePaused || current == StatePausedLooping)
        {
            if (!Park())
                return 0;
        }
        else if (current == StateDraining)
        {
            if (!Nap(10))
                return 0;
        }
        else if (stream->GetAvailableSize() > RefillThreshold)
        {
            do
            {
                if (!Fill())
                    ++failures;
                // Starts a stream again that ran dry, but only once enough is queued. Buffer size
                // minus free space is the queued amount: 100000 with 30000 free leaves 70000.
                if (stream->IsEnded() && !stream->IsPlaying() &&
                    stream->GetBufferSize() - stream->GetAvailableSize() > RefillThreshold)
                    stream->Play();
            } while (failures < 10 && !StopRequested() && (state == StatePlaying || state == StateLooping) &&
                     stream->GetAvailableSize() > RefillThreshold);
        }
        else if (!Nap(10))
            return 0;
        if (StopRequested())
            return 0;
        const int now = state;
        if ((now == StatePlaying || now == StateDraining || now == StateLooping) && !stream->IsPlaying())
        {
            Guard guard(lock);
            // The state was read without the lock, so Play, Stop or Resume may have changed it
            // since. Only an unchanged state may be set to stopped here, or a newly started sound
            // would be cut off.
            if (state == now && (reader->GetRemainingSamples() == 0 || !stream->IsEnded()))
                state = StateStopped;
        }
    }
    LogPrintf(g_Log, "OggStream::Run NumFails >= 10\n");
    Guard guard(lock);
    stream->Stop();
    ResetReader();
    state = StateStopped;
    return 0;
}

bool COggStream::Play(bool loop)
{
    Guard guard(lock);
    if (!reader || !stream)
        return false;
    if (state == StatePlaying || state == StateDraining || state == StateLooping)
    {
        stream->Stop();
        ResetReader();
        state = StateStopped;
    }
    reader->Reset();
    Fill();
    Fill();
    // Set after the two fills because, with a short sound, the second one can already have
    // switched to StateDraining. Overwriting that lets Run loop the sound.
    state = loop ? StateLooping : StatePlaying;
    stream->Play();
    CThreadT<1>::Resume();
    return true;
}

bool COggStream::Stop()
{
    Guard guard(lock);
    if (stream)
        stream->Stop();
    if (reader)
        ResetReader();
    state = StateStopped;
    return true;
}

bool COggStream::Pause()
{
    if (stream)
        stream->Stop();
    // The state itself remembers the looping, so Resume can restore it. Unlike Stop, the reader
    // keeps its place.
    state = state == StateLooping ? StatePausedLooping : StatePaused;
    return true;
}

bool COggStream::Resume()
{
    Guard guard(lock);
    if (stream)
        stream->Play();
    state = state == StatePausedLooping ? StateLooping : StatePlaying;
    // Woken after the state is set, so that it does not park again.
    CThreadT<1>::Resume();
    return true;
}

bool COggStream::Rewind()
{
    if (!reader)
        return false;
    Guard guard(lock);
    // Only the reader moves; blocks already handed to the stream are still played.
    ResetReader();
    return true;
}

bool COggStream::IsPlaying() const
{
    const int current = state;
    return current == StatePlaying || current == StateDraining || current == StateLooping;
}

float COggStream::GetPosition()
{
    Guard guard(lock);
    OggVorbis_File* decoder = reader ? reader->GetDecoder() : nullptr;
    // This is the decoder's place in seconds, which runs ahead of what is heard by the data still
    // queued in the stream.
    return decoder ? static_cast<float>(ov_time_tell(decoder)) : 0.0f;
}

float COggStream::GetDuration()
{
    Guard guard(lock);
    OggVorbis_File* decoder = reader ? reader->GetDecoder() : nullptr;
    return decoder ? static_cast<float>(ov_time_total(decoder, -1)) : 0.0f;
}

bool COggStream::SetVolume(int percent)
{
    if (!stream)
        return false;
    stream->SetVolume(percent);
    return true;
}

int COggStream::GetVolume()
{
    return stream ? stream->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
    if (stream)
        stream->ToggleMute();
}
