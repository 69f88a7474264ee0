// Sounds without DirectSound: a sound never gets a buffer, so it stays silent,
// and the volume mapping that needs no device.
#include "Engine/Sound/SoundObject.h"

#include <cmath>

namespace
{
SoundObject::CLoadingProgressHandler* g_LoadingProgressHandler = nullptr;
}

void SoundObject::SetLoadingProgressHandler(CLoadingProgressHandler* handler)
{
    g_LoadingProgressHandler = handler;
}

SoundObject::SoundObject() = default;
SoundObject::~SoundObject() = default;

HRESULT SoundObject::Create(UINT resourceId, const std::string& fileName, int readerKind, bool is3D,
                            bool frequencyControl)
{
    (void)resourceId;
    (void)fileName;
    (void)readerKind;
    (void)is3D;
    (void)frequencyControl;
    return E_FAIL;
}

HRESULT SoundObject::SetVolume(int percent)
{
    (void)percent;
    return S_OK;
}

HRESULT SoundObject::PlayBuffer(bool looping)
{
    (void)looping;
    return E_FAIL;
}

void SoundObject::Update() {}

void ToggleMuteAllSounds() {}

int VolumeToPercent(long volume)
{
    if (volume == -10000)
        return 0;
    return static_cast<int>(std::lround(100.0 * std::pow(10.0, volume / 5000.0)));
}
