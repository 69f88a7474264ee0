// Static sounds: a buffer filled once from a reader, played, muted, placed in
// the scene and, with a distance curve, rested while out of hearing.
#include "Engine/Sound/SoundObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/OggSoundRead.h"
#include "Engine/Sound/WaveSoundRead.h"
#include "Engine/Utils/ErrorName.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

// Holds each living SoundObject: the constructor adds it and the destructor takes it out. The list
// does not own them.
std::vector<SoundObject*> g_SoundObjects;
// Copied into a 3D sound when its buffer is created, so a later change does not reach sounds that
// already exist. The curve must outlive the sounds that took it.
SoundObject::CDistanceCurve* g_pDefaultDistanceCurve = nullptr;

namespace
{
SoundObject::CLoadingProgressHandler* g_pLoadingHandler = nullptr;

// Reading in steps lets the loading handler run in between: 250000 bytes take at least three
// reads, of up to 100000, 100000 and 50000.
const DWORD kReadStep = 100000;
// A lost buffer is given about a second to come back.
const int kRestoreAttempts = 100;

// The scene and DirectSound differ in which axis is up, so y and z change places: {1, 2, 3}
// becomes {1, 3, 2}. Positions and velocities both need it.
D3DVECTOR ToDirectSoundAxes(const D3DVECTOR& v)
{
    return D3DVECTOR{v.x, v.z, v.y};
}
} // namespace

// Returns the former handler so that a caller can put it back afterwards.
SoundObject::CLoadingProgressHandler* SetSoundLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler)
{
    SoundObject::CLoadingProgressHandler* previous = g_pLoadingHandler;
    g_pLoadingHandler = handler;
    return previous;
}

const std::vector<SoundObject*>& GetSoundObjects()
{
    return g_SoundObjects;
}

// Flips each sound separately, so one that was already muted becomes audible when the others fall
// silent.
void ToggleMuteAllSounds()
{
    for (size_t i = 0; i < g_SoundObjects.size(); ++i)
        g_SoundObjects[i]->ToggleMute();
}

SoundObject::SoundObject()
{
    g_SoundObjects.push_back(this);
}

SoundObject::~SoundObject()
{
    Release();
    g_SoundObjects.erase(std::remove(g_SoundObjects.begin(), g_SoundObjects.end(), this), g_SoundObjects.end());
}

// Lets go of the 3D interface before the buffer it was queried from, and nulls the pointers so
// that it can run again. Volume, range, curve and owner survive, so a recreated sound keeps its
// settings.
void SoundObject::Release()
{
    delete m_pSoundRead;
    m_pSoundRead = nullptr;
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->Release();
    m_pDS3DBuffer = nullptr;
    if (m_pDSBuffer)
        m_pDSBuffer->Release();
    m_pDSBuffer = nullptr;
}

HRESULT SoundObject::Create(WORD resourceId, const std::string& name, int readerKind, bool is3D,
                            bool frequencyControl)
{
    if (!g_pDS)
    {
        LogPrintf(g_Log, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    // This name is for the log; id 12 without a name becomes "Sound id 12". The name as given is
    // kept separately in m_strSourceName, because reopening the source needs it unchanged.
    m_strName = name.empty() ? FormatString("Sound id %u", static_cast<unsigned>(resourceId)) : name;
    const HRESULT hr = CreateStaticBuffer(resourceId, name, readerKind, is3D, frequencyControl);
    if (FAILED(hr))
        return hr;
    FillBuffer();
    // Closed but not deleted: RestoreBuffers opens the same reader again when the buffer contents
    // are lost.
    m_pSoundRead->Close();
    return S_OK;
}

HRESULT SoundObject::CreateStaticBuffer(WORD resourceId, const std::string& name, int readerKind, bool is3D,
                                        bool frequencyControl)
{
    if (!g_pDS || !g_pDSListener)
    {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // Comes after the interface checks, so a call that fails there leaves an existing sound as it
    // was. From here on the old buffer is gone even if a later step fails.
    Release();

    if (readerKind == ReaderWave)
        m_pSoundRead = new (std::nothrow) CWaveSoundRead;
    else if (readerKind == ReaderOgg)
        m_pSoundRead = new (std::nothrow) COggSoundRead;
    else
        return E_FAIL;
    if (!m_pSoundRead)
    {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: out of memory for the reader of %s\n",
                  m_strName.c_str());
        return E_OUTOFMEMORY;
    }
    m_wResourceId = resourceId;
    m_strSourceName = name;
    HRESULT hr = m_pSoundRead->Open(resourceId, name.c_str());
    if (FAILED(hr))
        return hr;

    WAVEFORMATEX format = m_pSoundRead->GetFormat();
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(DSBUFFERDESC);
    // SetVolume and muting depend on DSBCAPS_CTRLVOLUME. DSBCAPS_GLOBALFOCUS keeps the sound
    // audible while another window has the focus.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (is3D)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (frequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    desc.dwBufferBytes = m_pSoundRead->GetSize();
    desc.dwReserved = 0;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr))
    {
        m_pDSBuffer = nullptr;
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  m_strName.c_str(), GetD3DErrorName(hr));
        return hr;
    }
    m_dwBufferBytes = desc.dwBufferBytes;
    // GetPlayPosition and SetPlayPosition convert between bytes and seconds with this. 352800
    // bytes at 176400 bytes per second give 2 seconds; a zero byte rate gives 0 instead of a
    // division by zero.
    m_fDuration = format.nAvgBytesPerSec ? static_cast<float>(m_dwBufferBytes) / format.nAvgBytesPerSec : 0.0f;

    if (is3D)
    {
        // DS_NO_VIRTUALIZATION is a success code, so it passed the FAILED test above and the
        // buffer is usable. It has to be tested before hr is overwritten by QueryInterface.
        if (hr == DS_NO_VIRTUALIZATION)
            LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned "
                             "DS_NO_VIRTUALIZATION\n");
        hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
        if (FAILED(hr))
        {
            m_pDS3DBuffer = nullptr;
            LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                      m_strName.c_str(), GetD3DErrorName(hr));
            return hr;
        }
        // DirectSound checks dwSize, so it must be set before the structure is passed to either
        // call below.
        m_dsBufferParams.dwSize = sizeof(DS3DBUFFER);
        hr = m_pDS3DBuffer->GetAllParameters(&m_dsBufferParams);
        if (FAILED(hr))
            LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                      m_strName.c_str(), GetD3DErrorName(hr));
        m_dsBufferParams.dwMode = DS3DMODE_NORMAL;
        hr = m_pDS3DBuffer->SetAllParameters(&m_dsBufferParams, DS3D_IMMEDIATE);
        if (FAILED(hr))
            LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                      m_strName.c_str(), GetD3DErrorName(hr));
        if (g_pDefaultDistanceCurve)
            m_pDistanceCurve = g_pDefaultDistanceCurve;
    }
    return S_OK;
}

// Collects the whole sound in ordinary memory before it locks the buffer, so a failed read leaves
// the buffer untouched and the lock lasts only for one copy. The reader must be open.
HRESULT SoundObject::FillBuffer()
{
    if (!m_pSoundRead || !m_pDSBuffer)
        return E_FAIL;
    const DWORD size = m_pSoundRead->GetSize();
    BYTE* block = new (std::nothrow) BYTE[size ? size : 1];
    if (!block)
    {
        LogPrintf(g_Log, "  SoundObject::FillBuffer error: no memory for %u bytes of %s\n", (unsigned)size,
                  m_strName.c_str());
        return E_OUTOFMEMORY;
    }
    DWORD filled = 0;
    while (filled < size)
    {
        const DWORD missing = size - filled;
        UINT read = 0;
        const HRESULT hr = m_pSoundRead->Read(missing < kReadStep ? missing : kReadStep, block + filled, &read);
        if (FAILED(hr))
        {
            delete[] block;
            return hr;
        }
        if (g_pLoadingHandler)
            g_pLoadingHandler->OnLoadingProgress(0, 0);
        if (read == 0)
        {
            // A stream that ends before its announced size: the rest stays silent.
            LogPrintf(g_Log, "  SoundObject::FillBuffer warning: %s ended after %u of %u bytes\n",
                      m_strName.c_str(), (unsigned)filled, (unsigned)size);
            break;
        }
        filled += read;
    }
    if (filled < size)
    {
        const WAVEFORMATEX format = m_pSoundRead->GetFormat();
        // Silence is the middle of the sample range: 0x80 for 8-bit PCM, which is unsigned, and 0
        // for signed 16-bit samples.
        std::memset(block + filled, format.wBitsPerSample == 8 ? 0x80 : 0, size - filled);
    }
    m_pSoundRead->Reset();

    void* region = nullptr;
    void* second = nullptr;
    DWORD regionBytes = 0;
    DWORD secondBytes = 0;
    // Locking from offset 0 over the full length does not wrap round the end, so the first region
    // covers everything and the second stays empty.
    const HRESULT hr = m_pDSBuffer->Lock(0, m_dwBufferBytes, &region, &regionBytes, &second, &secondBytes, 0);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n",
                  m_strName.c_str(), GetD3DErrorName(hr));
        delete[] block;
        return hr;
    }
    // The size comes from the reader as it is now, the region from the buffer as it was created.
    // The smaller one keeps the copy inside both if a reopened source has a different length.
    std::memcpy(region, block, std::min(regionBytes, size));
    m_pDSBuffer->Unlock(region, regionBytes, second, secondBytes);
    delete[] block;
    return S_OK;
}

// Returns S_OK at once when there is no buffer or it is not lost. Restore only brings the memory
// back, not the sound in it, so the data is then read again from the source.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), GetD3DErrorName(hr));
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;
    for (int attempt = 0;; ++attempt)
    {
        hr = m_pDSBuffer->Restore();
        if (SUCCEEDED(hr))
            break;
        // Only DSERR_BUFFERLOST is worth waiting for; any other error ends the attempts at once.
        // The waiting blocks the calling thread: 100 attempts have 99 pauses of 10 ms between
        // them.
        if (hr != DSERR_BUFFERLOST || attempt + 1 >= kRestoreAttempts)
        {
            LogPrintf(g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n",
                      m_strName.c_str(), GetD3DErrorName(hr));
            return hr;
        }
        Sleep(10);
    }
    // The reader was closed after creation: open it again for the refill.
    if (!m_pSoundRead)
        return E_FAIL;
    hr = m_pSoundRead->Open(m_wResourceId, m_strSourceName.c_str());
    if (FAILED(hr))
        return hr;
    hr = FillBuffer();
    m_pSoundRead->Close();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT SoundObject::PlayBuffer(bool looping)
{
    return StartPlaying(looping, 1);
}

// Only the first play starts here. The others are started by UpdateAt when it finds the sound
// finished, so Update has to be called regularly.
HRESULT SoundObject::PlayRepeated(int count)
{
    return StartPlaying(false, count);
}

// A playing or distance-paused buffer starts again from the beginning; any
// other starts playing.
HRESULT SoundObject::StartPlaying(bool looping, int plays)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // Done first because a lost buffer cannot be played.
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), GetD3DErrorName(hr));
        return hr;
    }
    // The buffer of a sound at rest is not running, so it is not started here. SetPlayPosition
    // moves its pause position and pause time instead, and UpdateAt starts it when it comes back
    // into hearing.
    if (m_bPausedByDistance || (status & DSBSTATUS_PLAYING))
        SetPlayPosition(0);
    else
    {
        hr = m_pDSBuffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr))
            return hr;
    }
    m_nPlaysLeft = plays;
    m_bLooping = looping;
    m_bPlaying = true;
    return S_OK;
}

HRESULT SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // A sound at rest has had its buffer stopped by UpdateAt already, so only the flags and the
    // position remain to be reset.
    if (!m_bPausedByDistance)
    {
        const HRESULT hr = m_pDSBuffer->Stop();
        if (FAILED(hr))
            return hr;
    }
    m_bPlaying = false;
    m_bPausedByDistance = false;
    return m_pDSBuffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying()
{
    if (!m_pDSBuffer)
        return false;
    // A sound at rest counts as playing although its buffer is stopped. Otherwise UpdateAt would
    // take it for finished and use up one of its plays.
    if (m_bPlaying && m_bPausedByDistance)
        return true;
    DWORD status = 0;
    return SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
}

// Keeps the percent first, then maps it into the volume range and applies the distance factor.
// With range 20 to 80, 25 percent becomes 0.25 * 60 + 20 = 35, and a factor of 0.5 makes that 17
// after truncation. E_FAIL is also returned for a muted sound or one without a buffer, but the
// percent is kept.
HRESULT SoundObject::SetVolume(int percent)
{
    m_nVolume = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    int volume = percent;
    if (m_nMinVolume != 0 || m_nMaxVolume != 100)
        volume = static_cast<int>(percent * 0.01f * static_cast<float>(m_nMaxVolume - m_nMinVolume) +
                                  static_cast<float>(m_nMinVolume));
    if (m_pDistanceCurve)
        volume = static_cast<int>(static_cast<float>(volume) * m_fAttenuation);
    // The stored percent takes effect when the sound is unmuted.
    if (m_bMuted)
        return E_FAIL;
    const HRESULT hr = m_pDSBuffer->SetVolume(PercentToVolume(volume));
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_strName.c_str(),
                  GetD3DErrorName(hr));
    return hr;
}

int SoundObject::GetVolume()
{
    if (!m_pDSBuffer)
        return 0;
    LONG volume = 0;
    const HRESULT hr = m_pDSBuffer->GetVolume(&volume);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_strName.c_str(),
                  GetD3DErrorName(hr));
        return 0;
    }
    // Read back from the buffer, so it includes the range, the distance factor and muting and can
    // differ from the percent given to SetVolume.
    return VolumeToPercent(volume);
}

void SoundObject::SetVolumeRange(int minPercent, int maxPercent)
{
    m_nMinVolume = minPercent;
    m_nMaxVolume = maxPercent;
    SetVolume(m_nVolume);
}

void SoundObject::ToggleMute()
{
    if (m_bMuted)
    {
        // Cleared before the call because SetVolume leaves the buffer alone while the flag is set.
        m_bMuted = false;
        SetVolume(m_nVolume);
        return;
    }
    if (m_pDSBuffer)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_bMuted = true;
}

HRESULT SoundObject::SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minDistance,
                                         float maxDistance)
{
    m_vPosition = position;
    m_dsBufferParams.vPosition = ToDirectSoundAxes(position);
    m_dsBufferParams.vVelocity = ToDirectSoundAxes(velocity);
    m_dsBufferParams.flMinDistance = std::max(minDistance, FLT_EPSILON);
    m_dsBufferParams.flMaxDistance = maxDistance;
    // The real distances are kept here for the curve, since the buffer parameters may be
    // overwritten just below.
    m_fMinDistance = m_dsBufferParams.flMinDistance;
    m_fMaxDistance = maxDistance;
    // The curve attenuates instead of DirectSound.
    if (m_pDistanceCurve)
    {
        // DirectSound plays at full volume inside the minimum distance, so a minimum of FLT_MAX
        // switches its own attenuation off. Without this the sound would be weakened twice.
        m_dsBufferParams.flMinDistance = FLT_MAX;
        m_dsBufferParams.flMaxDistance = FLT_MAX;
    }
    if (!m_pDS3DBuffer)
        return E_FAIL;
    const HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_dsBufferParams, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_strName.c_str(), GetD3DErrorName(hr));
    return hr;
}

void SoundObject::SetPosition(const D3DVECTOR& position)
{
    // Kept in scene axes, as UpdateAt compares it with the listener; only the buffer gets y and z
    // exchanged.
    m_vPosition = position;
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetPosition(position.x, position.z, position.y, DS3D_IMMEDIATE);
}

// A null owner is ignored, so this call cannot detach one. The owner is asked for its position at
// each update, which replaces one given to SetPosition, and it must stay alive as long as it is
// set.
void SoundObject::SetOwner(COwner* owner)
{
    if (!owner)
        return;
    m_pOwner = owner;
    Update();
}

void SoundObject::Update()
{
    UpdateAt(timeGetTime());
}

// Works out where a sound would be had it gone on playing while at rest. Paused at 1.5 s of 2 s
// for 3 s, a looping sound resumes at 4.5 mod 2 = 0.5 s, while a single play is over and gives
// false without writing resumeAt. After only 0.25 s that single play resumes at 1.75 s.
bool SoundObject::GetResumePosition(float pausePosition, float elapsed, float duration, bool looping,
                                    float* resumeAt)
{
    if (looping)
    {
        *resumeAt = duration > 0 ? std::fmod(pausePosition + elapsed, duration) : 0.0f;
        return true;
    }
    if (duration - pausePosition < elapsed)
        return false;
    *resumeAt = pausePosition + elapsed;
    return true;
}

// Takes the owner's position first, as the distance below depends on it, and then deals with
// repeats. A sound without a curve is finished after that.
void SoundObject::UpdateAt(DWORD now)
{
    if (m_pOwner)
    {
        m_vPosition = m_pOwner->GetSoundPosition();
        if (m_pDS3DBuffer)
            m_pDS3DBuffer->SetPosition(m_vPosition.x, m_vPosition.z, m_vPosition.y, DS3D_IMMEDIATE);
    }

    // The count includes the play in progress. From 3, the first end leaves 2 and starts again,
    // the second leaves 1 and starts again, and the third leaves 0. A looping buffer does not end,
    // so it is not counted down.
    if (m_nPlaysLeft != 0 && !IsPlaying())
    {
        --m_nPlaysLeft;
        if (m_nPlaysLeft != 0)
            PlayRepeated(m_nPlaysLeft);
    }

    if (!m_pDistanceCurve)
        return;
    const D3DVECTOR listener = GetListenerPosition();
    const float dx = m_vPosition.x - listener.x;
    const float dy = m_vPosition.y - listener.y;
    const float dz = m_vPosition.z - listener.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    m_fAttenuation = m_pDistanceCurve->GetFactor(distance, m_fMinDistance, m_fMaxDistance);
    if (m_fAttenuation <= FLT_MIN)
    {
        // Both flags are tested so that the pause position and time are taken once, on entering
        // rest, and not again at each update out of hearing.
        if (!m_bPausedByDistance && m_bPlaying)
        {
            m_bPausedByDistance = true;
            m_fPausePosition = GetPlayPosition();
            m_dwPauseTime = now;
            if (m_pDSBuffer)
                m_pDSBuffer->Stop();
        }
    }
    else if (m_bPausedByDistance)
    {
        // Has to be cleared before SetPlayPosition, which would otherwise treat the sound as still
        // at rest and record a new pause position.
        m_bPausedByDistance = false;
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFF00 to
        // 0x100 is 512 ms, or 0.512 s.
        const float elapsed = static_cast<float>(static_cast<DWORD>(now - m_dwPauseTime)) * 0.001f;
        float resumeAt = 0;
        if (!GetResumePosition(m_fPausePosition, elapsed, m_fDuration, m_bLooping, &resumeAt))
        {
            // The sound ran out while unheard, so its buffer is not started. IsPlaying is now
            // false, and the next update counts this play as done.
            m_bPlaying = false;
            if (m_pDSBuffer && m_dwBufferBytes > 0)
                m_pDSBuffer->SetCurrentPosition(m_dwBufferBytes - 1);
        }
        else if (m_pDSBuffer)
        {
            SetPlayPosition(resumeAt);
            // Starts silent; the SetVolume call at the end then applies the new distance factor. A
            // muted sound stays at this level because SetVolume returns early.
            m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
            m_pDSBuffer->Play(0, 0, m_bLooping ? DSBPLAY_LOOPING : 0);
        }
    }
    SetVolume(m_nVolume);
}

// Gives seconds, or -1 without a 3D buffer, without data or on failure. Byte 88200 of 352800 in a
// 2-second sound is 0.5 s.
float SoundObject::GetPlayPosition()
{
    if (!m_pDS3DBuffer || !m_pDSBuffer || m_dwBufferBytes == 0)
        return -1;
    DWORD play = 0;
    DWORD write = 0;
    if (FAILED(m_pDSBuffer->GetCurrentPosition(&play, &write)))
        return -1;
    return static_cast<float>(play) / static_cast<float>(m_dwBufferBytes) * m_fDuration;
}

HRESULT SoundObject::SetPlayPosition(float seconds)
{
    // Refusing positions at or past the end also turns away a sound of zero duration, so the
    // division below does not meet a zero.
    if (!m_pDS3DBuffer || !m_pDSBuffer || seconds >= m_fDuration)
        return E_FAIL;
    const HRESULT hr =
        m_pDSBuffer->SetCurrentPosition(static_cast<DWORD>(seconds / m_fDuration * static_cast<float>(m_dwBufferBytes)));
    // For a sound at rest the cursor alone is not enough, because UpdateAt works out the resume
    // point from these two values. Changing them makes the elapsed time count from the new
    // position.
    if (m_bPausedByDistance)
    {
        m_fPausePosition = seconds;
        m_dwPauseTime = timeGetTime();
    }
    return hr;
}
