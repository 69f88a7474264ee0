// The program's one DirectSound 8 device: its primary buffer, the 3D listener
// with the parameter block sent whole every frame, the device description in
// the log, the primary buffer's mute and the percent / DirectSound volume
// mappings.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <string>

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

// How InitDirectSound makes its device; DirectSoundCreate8 by default. Tests
// put a wrapper of the real device in its place to fail chosen calls.
typedef HRESULT (*DirectSoundCreateFunction)(LPCGUID device, IDirectSound8** ds, IUnknown* outer);
// Null puts DirectSoundCreate8 back.
void SetDirectSoundCreateFunction(DirectSoundCreateFunction create);

// Creates and sets up the device, the primary buffer and the listener.
HRESULT InitDirectSound(HWND window);
// Unmutes the primary buffer, releases the three objects and ends COM; 0.
HRESULT ReleaseDirectSound();

// Metres per scene unit. E_FAIL without listener; otherwise the value goes
// into the listener block even when DirectSound refuses it.
HRESULT SetDistanceFactor(float factor);
HRESULT SetRolloffFactor(float factor);
// 0 without listener or when the listener cannot tell.
float GetDistanceFactor();
// Vectors in scene axes (z up); DirectSound receives them as (x, z, y).
HRESULT SetListenerParameters(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float dopplerFactor);
// The last position given to SetListenerParameters, in scene axes.
D3DVECTOR GetListenerPosition();
// The listener block as last sent or kept (DirectSound axes).
const DS3DLISTENER& GetListenerBlock();

// Fills caps (dwSize set) from the device when there is one.
DSCAPS& GetSoundDeviceBufferCaps(DSCAPS& caps);
// The device's capabilities as read at start-up.
const DSCAPS& GetStoredSoundDeviceCaps();
// One sentence on the speaker configuration of the device.
std::string GetSoundDeviceSpeakerConfig();
// The same sentence for a configuration value (DSSPEAKER_COMBINED form).
std::string DescribeSpeakerConfig(DWORD config);

// 0 (and below) gives -10000; otherwise 5000 x log10(percent / 100), rounded.
int PercentToVolume(int percent);
// -10000 gives 0; otherwise 100 x 10^(volume / 5000), rounded.
int VolumeToPercent(int volume);

// Mutes the primary buffer, or gives it back the volume read at start-up.
void ToggleMutePrimary();
bool IsPrimaryMuted();
// The primary buffer's volume read at start-up.
LONG GetSavedPrimaryVolume();
