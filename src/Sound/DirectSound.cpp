// The program's DirectSound device, primary buffer and 3D listener.
#include "Engine/Sound/DirectSound.h"

#include <cmath>
#include <cstring>

#include "Engine/Utils/ErrorName.h"
#include "Engine/Utils/Log.h"

// The three interfaces stay null until InitDirectSound fills them. The listener comes from the
// primary buffer but holds a reference of its own, so ReleaseDirectSound releases it separately.
IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;

namespace
{
// Null selects DirectSoundCreate8. A replacement has to be set before InitDirectSound runs, since
// that is where it is read.
DirectSoundCreateFunction g_CreateDirectSound = nullptr;
DSCAPS g_Caps = {};
// The listener's settings in DirectSound axes. SetListenerParameters sends the whole block, so the
// distance and rolloff setters store their factor here too; otherwise the next listener update
// would put the old factor back.
DS3DLISTENER g_Listener = {};
// The position in scene axes, as the caller gave it; the copy in g_Listener has y and z swapped.
D3DVECTOR g_ListenerPosition = {0, 0, 0};
// Hundredths of a decibel, read once at the end of InitDirectSound. Unmuting and
// ReleaseDirectSound put this value back.
LONG g_SavedPrimaryVolume = 0;
bool g_PrimaryMuted = false;

// The scene is z-up, DirectSound y-up.
D3DVECTOR ToDirectSoundAxes(const D3DVECTOR& v)
{
    // Swapping y and z turns (1, 2, 3) into (1, 3, 2), and a second swap would undo it. With no
    // offset involved, it suits velocities and directions as well as positions.
    return D3DVECTOR{v.x, v.z, v.y};
}

// DirectSoundEnumerateA calls this once per device. Returning TRUE keeps the enumeration going;
// FALSE would end it after the first device.
BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    LogPrintf(g_Log, " Sound device: %s\n", description ? description : "");
    LogPrintf(g_Log, " Device module: %s\n", module ? module : "");
    return TRUE;
}

// The speaker line at the end is queried from g_pDS, not taken from caps, so the device must exist
// by now or the log shows an unknown configuration.
void LogDeviceDescription(const DSCAPS& caps)
{
    LogPrintf(g_Log, " Sound device parameters:\n");
    struct Flag
    {
        DWORD flag;
        const char* text;
    };
    const Flag flags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    for (const Flag& f : flags)
        if (caps.dwFlags & f.flag)
            LogPrintf(g_Log, "%s", f.text);
    LogPrintf(g_Log, "  supports sample rates from %u Hz to %u Hz\n", (unsigned)caps.dwMinSecondarySampleRate,
              (unsigned)caps.dwMaxSecondarySampleRate);
    LogPrintf(g_Log, "  number of unallocated static buffers %u\n", (unsigned)caps.dwFreeHwMixingStaticBuffers);
    LogPrintf(g_Log, "  maximum number of static buffers %u\n", (unsigned)caps.dwMaxHwMixingStaticBuffers);
    LogPrintf(g_Log, "  number of unallocated 3-D buffers %u\n", (unsigned)caps.dwFreeHw3DStaticBuffers);
    LogPrintf(g_Log, "  maximum number of static 3-D buffers %u\n", (unsigned)caps.dwMaxHw3DStaticBuffers);
    LogPrintf(g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());
}

HRESULT CreatePrimaryBuffer(DWORD flags)
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = flags;
    // DirectSound requires a zero size and a null format for a primary buffer; the format is given
    // later through SetFormat.
    desc.dwBufferBytes = 0;
    desc.lpwfxFormat = nullptr;
    desc.guid3DAlgorithm = GUID_NULL;
    return g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
}
} // namespace

void SetDirectSoundCreateFunction(DirectSoundCreateFunction create)
{
    g_CreateDirectSound = create;
}

// The steps depend on one another: COM, device, cooperative level, primary buffer, listener, then
// format and volume. A failing step returns its code at once and leaves the interfaces obtained so
// far in the globals, where ReleaseDirectSound finds them.
HRESULT InitDirectSound(HWND window)
{
    HRESULT hr = CoInitialize(nullptr);
    // S_FALSE, meaning COM was already initialised on this thread, passes as success and still
    // needs its own CoUninitialize.
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: CoInitialize returned %s\n", GetD3DErrorName(hr));
        return hr;
    }

    DirectSoundEnumerateA(LogSoundDevice, nullptr);

    DirectSoundCreateFunction create = g_CreateDirectSound ? g_CreateDirectSound : DirectSoundCreate8;
    hr = create(nullptr, &g_pDS, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", GetD3DErrorName(hr));
        return hr;
    }

    DSCAPS caps = {};
    // DirectSound checks dwSize to recognise the structure, so it must be set before GetCaps.
    caps.dwSize = sizeof(DSCAPS);
    hr = g_pDS->GetCaps(&caps);
    // Capabilities only feed the log and the stored copy, so a failure here is logged and start-up
    // goes on.
    if (FAILED(hr))
        LogPrintf(g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", GetD3DErrorName(hr));
    g_Caps = caps;
    LogDeviceDescription(g_Caps);

    // Priority level is what permits the SetFormat call on the primary buffer further down.
    hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n", GetD3DErrorName(hr));
        return hr;
    }

    // DSBCAPS_CTRL3D is needed for the listener interface, and DSBCAPS_CTRLVOLUME for muting. If
    // the pair is refused, a second attempt gives up the volume control but keeps 3D.
    hr = CreatePrimaryBuffer(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
                  GetD3DErrorName(hr));
        // Without volume control the primary buffer's mute has no effect.
        hr = CreatePrimaryBuffer(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n", GetD3DErrorName(hr));
            return hr;
        }
    }

    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  GetD3DErrorName(hr));
        return hr;
    }

    std::memset(&g_Listener, 0, sizeof g_Listener);
    g_Listener.dwSize = sizeof(DS3DLISTENER);
    // Loads the device's current settings into the cache, so that fields SetListenerParameters
    // does not touch go back to the device unchanged.
    g_pDSListener->GetAllParameters(&g_Listener);
    g_ListenerPosition = D3DVECTOR{0, 0, 0};

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    // The derived fields must agree: 2 channels of 16 bits make 4 bytes a frame, and 44100 frames
    // of 4 bytes make 176400 bytes a second.
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  InitDirectSound error: SetFormat returned %s\n", GetD3DErrorName(hr));
        return hr;
    }

    g_pDSBPrimary->GetVolume(&g_SavedPrimaryVolume);
    return S_OK;
}

// Restores a muted volume while the primary buffer still exists, then releases the buffer, the
// listener and finally the device. CoUninitialize comes last, after the interfaces are gone, and
// runs even if none was set, so a call must pair with an InitDirectSound whose CoInitialize
// succeeded.
HRESULT ReleaseDirectSound()
{
    if (g_PrimaryMuted && g_pDSBPrimary)
        g_pDSBPrimary->SetVolume(g_SavedPrimaryVolume);
    g_PrimaryMuted = false;
    if (g_pDSBPrimary)
    {
        LogPrintf(g_Log, " Release g_pDSBPrimary\n");
        g_pDSBPrimary->Release();
        g_pDSBPrimary = nullptr;
    }
    if (g_pDSListener)
    {
        LogPrintf(g_Log, " Release g_pDSListener\n");
        g_pDSListener->Release();
        g_pDSListener = nullptr;
    }
    if (g_pDS)
    {
        LogPrintf(g_Log, " Release g_pDS\n");
        g_pDS->Release();
        g_pDS = nullptr;
    }
    CoUninitialize();
    return 0;
}

// DS3D_IMMEDIATE applies the factor now instead of waiting for a commit of deferred settings. The
// cache takes the factor even if the device refuses it, so the next SetListenerParameters sends it
// again. Without a listener nothing is stored.
HRESULT SetDistanceFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SetDistanceFactor error: SetDistanceFactor returned %s\n", GetD3DErrorName(hr));
    g_Listener.flDistanceFactor = factor;
    return hr;
}

// Works as SetDistanceFactor does, including the update of the cached block.
HRESULT SetRolloffFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SetRolloffFactor error: SetRolloffFactor returned %s\n", GetD3DErrorName(hr));
    g_Listener.flRolloffFactor = factor;
    return hr;
}

// Asks the device rather than the cache. A result of 0 stands for a missing listener or a failed
// query.
float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0;
    D3DVALUE factor = 0;
    const HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  GetDistanceFactor error: GetDistanceFactor returned %s\n", GetD3DErrorName(hr));
        return 0;
    }
    return factor;
}

// The caches are written before the listener is tested, so GetListenerPosition and
// GetListenerBlock follow the scene even without a sound device. Distance and rolloff factors go
// along from the cache in the same call.
HRESULT SetListenerParameters(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float dopplerFactor)
{
    g_ListenerPosition = position;
    g_Listener.vPosition = ToDirectSoundAxes(position);
    g_Listener.vVelocity = ToDirectSoundAxes(velocity);
    g_Listener.vOrientFront = ToDirectSoundAxes(front);
    g_Listener.vOrientTop = ToDirectSoundAxes(top);
    g_Listener.flDopplerFactor = dopplerFactor;
    if (!g_pDSListener)
        return E_FAIL;
    return g_pDSListener->SetAllParameters(&g_Listener, DS3D_IMMEDIATE);
}

D3DVECTOR GetListenerPosition()
{
    return g_ListenerPosition;
}

// Vectors in this block are in DirectSound axes. The reference is to the live cache, so its
// contents change with later setter calls.
const DS3DLISTENER& GetListenerBlock()
{
    return g_Listener;
}

// Fills the caller's structure with fresh values and returns the same reference. Without a device
// only dwSize is written and the other fields keep what the caller had in them.
DSCAPS& GetSoundDeviceBufferCaps(DSCAPS& caps)
{
    caps.dwSize = sizeof(DSCAPS);
    if (g_pDS)
    {
        const HRESULT hr = g_pDS->GetCaps(&caps);
        if (FAILED(hr))
            LogPrintf(g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", GetD3DErrorName(hr));
    }
    return caps;
}

// The copy taken during InitDirectSound: its counts of free buffers are those of that moment,
// while GetSoundDeviceBufferCaps asks again.
const DSCAPS& GetStoredSoundDeviceCaps()
{
    return g_Caps;
}

// The value packs the configuration in its low byte and the geometry in bits 16 to 23. For example
// 0x00140004 is stereo (4) with the wide geometry (0x14, 20 degrees). Geometry is read for stereo
// alone.
std::string DescribeSpeakerConfig(DWORD config)
{
    switch (DSSPEAKER_CONFIG(config))
    {
    case DSSPEAKER_DIRECTOUT:
        return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
        return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
        return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
        return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO:
    {
        std::string text = "The audio is played through stereo speakers.\n";
        switch (DSSPEAKER_GEOMETRY(config))
        {
        case DSSPEAKER_GEOMETRY_WIDE:
            text += "The speakers are directed over an arc of 20 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_NARROW:
            text += "The speakers are directed over an arc of 10 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_MIN:
            text += "The speakers are directed over an arc of 5 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_MAX:
            text += "The speakers are directed over an arc of 180 degrees.";
            break;
        // An unlisted geometry leaves just the stereo sentence with its line feed.
        default:
            break;
        }
        return text;
    }
    case DSSPEAKER_SURROUND:
        return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
        return "unknown speaker config";
    }
}

// A missing device, a failed query and an unlisted configuration give the same text.
std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS)
        return "unknown speaker config";
    DWORD config = 0;
    const HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", GetD3DErrorName(hr));
        return "unknown speaker config";
    }
    return DescribeSpeakerConfig(config);
}

// Turns a percent into hundredths of a decibel: 100 gives 0, 50 gives -1505, 10 gives -5000 and 1
// gives -10000, which equals DSBVOLUME_MIN. A percent over 100 would give a positive value,
// outside DirectSound's range.
int PercentToVolume(int percent)
{
    // A negative percent (a stored level below 0) is as silent as 0.
    if (percent <= 0)
        return DSBVOLUME_MIN;
    // Adding 0.5 and taking the floor rounds to the nearest integer for negative values too, where
    // a plain cast would cut toward zero.
    return static_cast<int>(std::floor(5000.0f * std::log10(static_cast<float>(percent) * 0.01f) + 0.5f));
}

// The inverse of PercentToVolume, 0.0002 being 1/5000: -1505 gives 50 and -5000 gives 10. The
// minimum is tested first because the formula would turn it into 1; a percent of 1 therefore comes
// back as 0.
int VolumeToPercent(int volume)
{
    if (volume == DSBVOLUME_MIN)
        return 0;
    return static_cast<int>(std::floor(100.0f * std::pow(10.0f, static_cast<float>(volume) * 0.0002f) + 0.5f));
}

// Unmuting returns to the volume read in InitDirectSound; muting does not read it anew. The flag
// flips whatever SetVolume answers.
void ToggleMutePrimary()
{
    if (!g_pDSBPrimary)
        return;
    if (g_PrimaryMuted)
    {
        g_pDSBPrimary->SetVolume(g_SavedPrimaryVolume);
        g_PrimaryMuted = false;
    }
    else
    {
        g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
        g_PrimaryMuted = true;
    }
}

bool IsPrimaryMuted()
{
    return g_PrimaryMuted;
}

LONG GetSavedPrimaryVolume()
{
    return g_SavedPrimaryVolume;
}
