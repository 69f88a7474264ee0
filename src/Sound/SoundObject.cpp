// Sounds over the audio output in use: without a device a sound never gets a
// buffer, so it stays silent. Also the program-wide sound list and the volume
// mappings that need no device.
#include "Engine/Sound/SoundObject.h"

#include <algorithm>
#include <cmath>

#include "Engine/Sound/AudioOutput.h"
#include "Engine/Utils/FormatString.h"

namespace
{
SoundObject::CLoadingProgressHandler* g_LoadingProgressHandler = nullptr;

std::vector<SoundObject*>& SoundList()
{
    static std::vector<SoundObject*> s_Sounds;
    return s_Sounds;
}
} // namespace

void SoundObject::SetLoadingProgressHandler(CLoadingProgressHandler* handler)
{
    g_LoadingProgressHandler = handler;
}

SoundObject::SoundObject()
{
    SoundList().push_back(this);
}

SoundObject::~SoundObject()
{
    ReleaseBuffers();
    std::vector<SoundObject*>& sounds = SoundList();
    sounds.erase(std::remove(sounds.begin(), sounds.end(), this), sounds.end());
}

void SoundObject::ReleaseBuffers()
{
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->Release();
    m_pDS3DBuffer = nullptr;
    if (m_pDSBuffer)
        m_pDSBuffer->Release();
    m_pDSBuffer = nullptr;
}

HRESULT SoundObject::Create(UINT resourceId, const std::string& fileName, int readerKind, bool is3D,
                            bool frequencyControl)
{
    ReleaseBuffers();
    m_strName = fileName.empty() ? FormatString("Sound id %u", resourceId) : fileName;
    return GetAudioOutput()->CreateStaticBuffer(resourceId, m_strName, readerKind, is3D, frequencyControl,
                                                &m_pDSBuffer, &m_pDS3DBuffer);
}

HRESULT SoundObject::SetVolume(int percent)
{
    m_nVolume = percent;
    // A muted sound takes the level when it is unmuted.
    if (!m_pDSBuffer || m_bMuted)
        return S_OK;
    return m_pDSBuffer->SetVolume(PercentToVolume(percent));
}

HRESULT SoundObject::PlayBuffer(bool looping)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    const HRESULT hr = m_pDSBuffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
    if (FAILED(hr))
        return hr;
    m_bLooping = looping;
    m_bPlaying = true;
    return S_OK;
}

void SoundObject::Update()
{
    GetAudioOutput()->UpdateSound(*this);
}

void SoundObject::ToggleMute()
{
    if (m_bMuted)
    {
        m_bMuted = false;
        SetVolume(m_nVolume);
        return;
    }
    if (m_pDSBuffer)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_bMuted = true;
}

const std::vector<SoundObject*>& GetSoundObjects()
{
    return SoundList();
}

void ToggleMuteAllSounds()
{
    for (SoundObject* sound : SoundList())
        sound->ToggleMute();
}

int PercentToVolume(int percent)
{
    if (percent <= 0)
        return DSBVOLUME_MIN;
    return static_cast<int>(std::floor(5000.0f * std::log10(percent * 0.01f) + 0.5f));
}

int VolumeToPercent(long volume)
{
    if (volume == -10000)
        return 0;
    return static_cast<int>(std::lround(100.0 * std::pow(10.0, volume / 5000.0)));
}
