// The music player: its command queue, its tracks over the four back-ends,
// and the binding of the optional BASS library.
#include "Engine/Sound/MusicPlayer.h"

#include "Engine/Sound/DirectShowObject.h"
#include "Engine/Sound/ListFile.h"
#include "Engine/Sound/OggStream.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/Log.h"

// --- The BASS binding ------------------------------------------------------------------

namespace
{
typedef unsigned long long QWORD_T;

// The library's global stream volume, 0..10000.
const DWORD kBassConfigGlobalStreamVolume = 5;
const DWORD kBassSampleLoop = 4;
const DWORD kBassActivePlaying = 1;
const DWORD kBassPositionBytes = 0;

// These types must match the library's exports, WINAPI included: with a wrong calling convention a
// 32-bit call would upset the stack.
typedef BOOL(WINAPI* BassInitFn)(int device, DWORD frequency, DWORD flags, HWND window, const GUID* classId);
typedef BOOL(WINAPI* BassFreeFn)();
typedef BOOL(WINAPI* BassSetConfigFn)(DWORD option, DWORD value);
typedef DWORD(WINAPI* BassGetConfigFn)(DWORD option);
typedef DWORD(WINAPI* BassGetVersionFn)();
typedef DWORD(WINAPI* BassStreamCreateFileFn)(BOOL memory, const void* file, QWORD_T offset, QWORD_T length,
                                              DWORD flags);
typedef BOOL(WINAPI* BassStreamFreeFn)(DWORD stream);
typedef BOOL(WINAPI* BassChannelPlayFn)(DWORD channel, BOOL restart);
typedef BOOL(WINAPI* BassChannelStopFn)(DWORD channel);
typedef int(WINAPI* BassErrorGetCodeFn)();
typedef DWORD(WINAPI* BassChannelIsActiveFn)(DWORD channel);
typedef DWORD(WINAPI* BassChannelFlagsFn)(DWORD channel, DWORD flags, DWORD mask);
typedef DWORD(WINAPI* BassPluginLoadFn)(const char* file, DWORD flags);
typedef QWORD_T(WINAPI* BassChannelGetPositionFn)(DWORD channel, DWORD mode);
typedef double(WINAPI* BassChannelBytes2SecondsFn)(DWORD channel, QWORD_T position);
typedef QWORD_T(WINAPI* BassChannelGetLengthFn)(DWORD channel, DWORD mode);

// Process-wide, filled by the player's construction.
BassInitFn BASS_Init;
BassFreeFn BASS_Free;
BassSetConfigFn BASS_SetConfig;
BassGetConfigFn BASS_GetConfig;
BassGetVersionFn BASS_GetVersion;
BassStreamCreateFileFn BASS_StreamCreateFile;
BassStreamFreeFn BASS_StreamFree;
BassChannelPlayFn BASS_ChannelPlay;
BassChannelStopFn BASS_ChannelStop;
BassErrorGetCodeFn BASS_ErrorGetCode;
BassChannelIsActiveFn BASS_ChannelIsActive;
BassChannelFlagsFn BASS_ChannelFlags;
BassPluginLoadFn BASS_PluginLoad;
BassChannelGetPositionFn BASS_ChannelGetPosition;
BassChannelBytes2SecondsFn BASS_ChannelBytes2Seconds;
BassChannelGetLengthFn BASS_ChannelGetLength;

// An older library may lack the error query: its messages then show -1.
int BassError()
{
    return BASS_ErrorGetCode ? BASS_ErrorGetCode() : -1;
}

// A missing export leaves null in the pointer; BindBass decides afterwards which ones it can do
// without.
template <class Fn> void Bind(HMODULE module, const char* name, Fn& out)
{
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// BASS reports a failed position or length query as a value with every bit set, and a failed
// conversion as a negative number. Both become 0 seconds here.
float BassSeconds(DWORD stream, QWORD_T bytes)
{
    if (bytes == ~0ULL)
        return 0;
    const double seconds = BASS_ChannelBytes2Seconds(stream, bytes);
    return seconds > 0 ? static_cast<float>(seconds) : 0.0f;
}

// When set, it replaces both BASS and the built-in back-ends for tracks added from then on.
CMusicPlayer::BackEndFactory g_BackEndFactory = nullptr;
} // namespace

// --- Command queue ---------------------------------------------------------------------

void CMusicCommandQueue::Push(MusicPlayerState command)
{
    // An ordinary command waits until the entries before it are done and the current state has
    // ended.
    entries.push_back({command, 0});
}

// Drops the ordinary commands at the front, up to the first interrupt. The loop stops at the
// latest at the entry just added, so the queue cannot run empty: [eFadeIn, eMaxVolume] becomes
// just the new interrupt. An older interrupt at the front stays, together with what follows it.
void CMusicCommandQueue::PushInterrupt(MusicPlayerState command)
{
    entries.push_back({command, 1});
    while (entries.front().interrupt == 0)
        entries.pop_front();
    interruptPending = true;
}

// The queue must not be empty. The flag is worked out anew from the next entry, so it is set
// exactly when an interrupt stands at the front; Update relies on that to pop without testing for
// emptiness.
MusicPlayerState CMusicCommandQueue::Pop()
{
    const MusicPlayerState command = entries.front().command;
    entries.pop_front();
    interruptPending = !entries.empty() && entries.front().interrupt == 1;
    return command;
}

// --- Tracks ------------------------------------------------------------------------------

CMusicTrack::~CMusicTrack()
{
    Release();
}

// Scales a percent into the track's own range: with 20 to 80, a percent of 25 gives 60 * 0.25 + 20
// = 35, and 0 gives 20, not silence. The full range returns the percent untouched and avoids the
// cut of the float conversion.
int CMusicTrack::MapVolume(int percent, int minVolume, int maxVolume)
{
    if (minVolume == 0 && maxVolume == 100)
        return percent;
    return static_cast<int>(static_cast<float>(maxVolume - minVolume) * (static_cast<float>(percent) * 0.01f) +
                            static_cast<float>(minVolume));
}

// AddTrack gives a track one back-end, and the first one found set takes the call. The other
// methods follow the same pattern and return false or 0 for a track without any.
bool CMusicTrack::Play(bool loop)
{
    if (soundObject)
        return SUCCEEDED(soundObject->PlayBuffer(loop));
    if (directShow)
        return directShow->Play(loop);
    if (oggStream)
        return oggStream->Play(loop);
    if (bassStream)
    {
        // The mask limits the change to the loop flag, which is set or cleared; other flags of the
        // stream stay. The TRUE below restarts the stream from its beginning.
        BASS_ChannelFlags(bassStream, loop ? kBassSampleLoop : 0, kBassSampleLoop);
        return BASS_ChannelPlay(bassStream, TRUE) != FALSE;
    }
    if (custom)
        return custom->Play(loop);
    return false;
}

bool CMusicTrack::Stop()
{
    if (soundObject)
        return SUCCEEDED(soundObject->Stop());
    if (directShow)
        return directShow->Stop();
    if (oggStream)
        return oggStream->Stop();
    if (bassStream)
        return BASS_ChannelStop(bassStream) != FALSE;
    if (custom)
        return custom->Stop();
    return false;
}

bool CMusicTrack::IsPlaying()
{
    if (soundObject)
        return soundObject->IsPlaying();
    if (directShow)
        return directShow->GetState() == 2;
    if (oggStream)
        return oggStream->IsPlaying();
    // A paused or stalled stream counts as not playing, since just the one active state is
    // accepted.
    if (bassStream)
        return BASS_ChannelIsActive(bassStream) == kBassActivePlaying;
    if (custom)
        return custom->IsPlaying();
    return false;
}

// The percent is mapped into the track's range first, and volume keeps the mapped value, not the
// percent given.
bool CMusicTrack::SetVolume(int percent)
{
    const int v = MapVolume(percent, minVolume, maxVolume);
    volume = v;
    if (soundObject)
        return SUCCEEDED(soundObject->SetVolume(v));
    if (directShow)
        return directShow->SetVolume(v);
    if (oggStream)
        return oggStream->SetVolume(v);
    if (bassStream)
    {
        // While BASS is muted the level is just stored, so a fade or volume change does not make
        // it audible again. ToggleMute sends it later.
        if (bassVolume && bassVolume->muted)
        {
            bassVolume->savedVolume = v * 100;
            return true;
        }
        // BASS counts from 0 to 10000, so 35 becomes 3500. The setting is global and acts on all
        // BASS streams, not on this track alone.
        return BASS_SetConfig(kBassConfigGlobalStreamVolume, static_cast<DWORD>(v * 100)) != FALSE;
    }
    if (custom)
        return custom->SetVolume(v);
    return false;
}

void CMusicTrack::ToggleMute()
{
    if (soundObject)
        soundObject->ToggleMute();
    else if (directShow)
        directShow->ToggleMute();
    else if (oggStream)
        oggStream->ToggleMute();
    else if (bassStream && bassVolume)
    {
        if (bassVolume->muted)
        {
            bassVolume->muted = false;
            BASS_SetConfig(kBassConfigGlobalStreamVolume, static_cast<DWORD>(bassVolume->savedVolume));
        }
        else
        {
            // Saved before the library is set to 0, and already on its scale of 0 to 10000, so it
            // goes back without conversion.
            bassVolume->savedVolume = static_cast<int32_t>(BASS_GetConfig(kBassConfigGlobalStreamVolume));
            BASS_SetConfig(kBassConfigGlobalStreamVolume, 0);
            bassVolume->muted = true;
        }
    }
    else if (custom)
        custom->ToggleMute();
}

// Sound objects give 0 here. For them the wait before a fade-out therefore ends when playing
// stops, or at once if the track is shorter than the fade.
float CMusicTrack::GetPosition()
{
    if (soundObject)
        return 0;
    if (directShow)
        return directShow->GetPosition();
    if (oggStream)
        return oggStream->GetPosition();
    if (bassStream)
        return BassSeconds(bassStream, BASS_ChannelGetPosition(bassStream, kBassPositionBytes));
    if (custom)
        return custom->GetPosition();
    return 0;
}

float CMusicTrack::GetDuration()
{
    if (soundObject)
        return soundObject->GetDuration();
    if (directShow)
        return directShow->GetDuration();
    if (oggStream)
        return oggStream->GetDuration();
    if (bassStream)
        return BassSeconds(bassStream, BASS_ChannelGetLength(bassStream, kBassPositionBytes));
    if (custom)
        return custom->GetDuration();
    return 0;
}

// Stops the back-end while it still exists, then frees it. Everything is reset to null or 0, so a
// second call, such as the destructor's after an explicit Release, does nothing.
void CMusicTrack::Release()
{
    if (soundObject || directShow || oggStream || bassStream || custom)
        Stop();
    delete soundObject;
    soundObject = nullptr;
    delete directShow;
    directShow = nullptr;
    delete oggStream;
    oggStream = nullptr;
    if (bassStream)
        BASS_StreamFree(bassStream);
    bassStream = 0;
    delete custom;
    custom = nullptr;
}

// --- Construction --------------------------------------------------------------------

CMusicPlayer::CMusicPlayer() : fadeInClock(GetGlobalTimer()), fadeOutClock(GetGlobalTimer())
{
    BindBass();
}

CMusicPlayer::~CMusicPlayer()
{
    // Acts just in the two waiting states; in other states it is the Release of the tracks below
    // that stops the sound.
    Stop(false);
    for (CMusicTrack* track : tracks)
    {
        track->Release();
        delete track;
    }
    tracks.clear();
    // BASS goes after the tracks, because their Release still calls into it. The library is
    // unloaded last, once BASS_Free has returned.
    if (useBass)
    {
        BASS_Free();
        FreeLibrary(bassModule);
        bassModule = nullptr;
    }
}

// "bass.dll" beside the program; "" when the program's path cannot be read.
// A bare name would also search the current folder and PATH, where any file
// of that name would run inside the player.
static std::string BassLibraryPath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length equal to the buffer size means the path was cut off, so its folder could not be
    // relied on.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    std::string folder(path, length);
    const size_t slash = folder.find_last_of("\\/");
    if (slash == std::string::npos)
        return std::string();
    return folder.substr(0, slash + 1) + "bass.dll";
}

// Loads the library, fetches its functions and starts it. useBass ends up true only if the
// required functions are there and BASS_Init succeeds; otherwise tracks use the back-end of their
// kind.
void CMusicPlayer::BindBass()
{
    const std::string path = BassLibraryPath();
    bassModule = path.empty() ? nullptr : LoadLibraryA(path.c_str());
    if (!bassModule)
    {
        LogPrintf(g_Log, "Loading bass library FAILED!\n");
        return;
    }
    Bind(bassModule, "BASS_Init", BASS_Init);
    Bind(bassModule, "BASS_Free", BASS_Free);
    Bind(bassModule, "BASS_SetConfig", BASS_SetConfig);
    Bind(bassModule, "BASS_GetConfig", BASS_GetConfig);
    Bind(bassModule, "BASS_GetVersion", BASS_GetVersion);
    Bind(bassModule, "BASS_StreamCreateFile", BASS_StreamCreateFile);
    Bind(bassModule, "BASS_StreamFree", BASS_StreamFree);
    Bind(bassModule, "BASS_ChannelPlay", BASS_ChannelPlay);
    Bind(bassModule, "BASS_ChannelStop", BASS_ChannelStop);
    Bind(bassModule, "BASS_ErrorGetCode", BASS_ErrorGetCode);
    Bind(bassModule, "BASS_ChannelIsActive", BASS_ChannelIsActive);
    Bind(bassModule, "BASS_ChannelFlags", BASS_ChannelFlags);
    Bind(bassModule, "BASS_PluginLoad", BASS_PluginLoad);
    Bind(bassModule, "BASS_ChannelGetPosition", BASS_ChannelGetPosition);
    Bind(bassModule, "BASS_ChannelBytes2Seconds", BASS_ChannelBytes2Seconds);
    Bind(bassModule, "BASS_ChannelGetLength", BASS_ChannelGetLength);

    // BASS_PluginLoad and BASS_ErrorGetCode are left out of this test, as their users cope with a
    // null pointer. The functions named here are called without a further check once useBass is
    // set.
    const bool complete = BASS_Init && BASS_Free && BASS_SetConfig && BASS_GetConfig && BASS_GetVersion &&
                          BASS_StreamCreateFile && BASS_StreamFree && BASS_ChannelPlay && BASS_ChannelStop &&
                          BASS_ChannelIsActive && BASS_ChannelFlags && BASS_ChannelGetPosition &&
                          BASS_ChannelBytes2Seconds && BASS_ChannelGetLength;
    if (!complete)
    {
        // The library stays loaded; every track takes the back-end of its kind.
        if (BASS_GetVersion)
            LogPrintf(g_Log, "Can't use bass library %x\n", static_cast<unsigned>(BASS_GetVersion()));
        return;
    }
    useBass = true;
    LogPrintf(g_Log, "Using bass library %x\n", static_cast<unsigned>(BASS_GetVersion()));
    // -1 selects the default output device, here at 44100 Hz.
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
    {
        LogPrintf(g_Log, "Bass init FAILED with error: %d!\n", BassError());
        useBass = false;
        return;
    }
    // BASS stays in use without plug-ins and plays the formats it knows by itself.
    if (!BASS_PluginLoad)
    {
        LogPrintf(g_Log, "Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    const char* const plugins[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};
    // A plug-in that does not load is logged and skipped, and the others are still tried.
    for (const char* plugin : plugins)
        if (!BASS_PluginLoad(plugin, 0))
            LogPrintf(g_Log, "Bass: FAILED to load %s with error: %d!\n", plugin, BassError());
}

void CMusicPlayer::SetBackEndFactory(BackEndFactory factory)
{
    g_BackEndFactory = factory;
}

// --- Tracks ------------------------------------------------------------------------------

int CMusicPlayer::KindOfName(const std::string& name)
{
    // Gives 1 for names ending in "ogg" and 2 for the rest. Case counts: "song.ogg" gives 1,
    // "SONG.OGG" gives 2. The size is tested first because for a shorter name size() - 3 would
    // wrap to a huge position and compare would throw.
    return name.size() >= 3 && name.compare(name.size() - 3, 3, "ogg") == 0 ? 1 : 2;
}

// Tries a resource of the program first, then a file of that name, and at last the back-end of the
// track's kind. A track can thus come out without a BASS stream although BASS is in use.
bool CMusicPlayer::CreateBassStream(const TrackInfo& info, CMusicTrack& track)
{
    // A nonzero resource id wins over the name; with 0 the name itself is looked up among the
    // resources.
    const char* resourceName = info.resourceId ? MAKEINTRESOURCEA(info.resourceId) : info.name.c_str();
    if (HRSRC found = FindResourceA(nullptr, resourceName, MAKEINTRESOURCEA(10))) // RT_RCDATA
    {
        HGLOBAL loaded = LoadResource(nullptr, found);
        const DWORD size = SizeofResource(nullptr, found);
        const void* memory = loaded ? LockResource(loaded) : nullptr;
        if (!memory)
        {
            LogPrintf(g_Log, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
            return false;
        }
        // BASS reads the memory where it lies; a module's resource stays
        // mapped while the module is loaded.
        track.bassStream = BASS_StreamCreateFile(TRUE, memory, 0, size, 0);
        FreeResource(loaded);
        // A resource BASS cannot play is no final failure: the name is then tried as a file.
        if (track.bassStream)
            return true;
    }
    track.bassStream = BASS_StreamCreateFile(FALSE, info.name.c_str(), 0, 0, 0);
    if (track.bassStream)
        return true;
    LogPrintf(g_Log, "BASS_StreamCreateFile FAILED with error: %d!\n", BassError());
    return CreateKindBackEnd(info, track);
}

// Chooses by kind: 2 for DirectShow, 1 for Ogg, other values for a sound object. After a failure
// the half-made object stays in the track, and AddTrack's Release deletes it.
bool CMusicPlayer::CreateKindBackEnd(const TrackInfo& info, CMusicTrack& track)
{
    if (info.kind == 2)
    {
        track.directShow = new DirectShowObject;
        // The order of the && matters: nothing is opened on an object whose creation failed.
        return track.directShow->Create() && track.directShow->Open(info.name.c_str());
    }
    if (info.kind == 1)
    {
        track.oggStream = new COggStream;
        return track.oggStream->Init() && track.oggStream->Open(info.resourceId, info.name.c_str());
    }
    track.soundObject = new SoundObject;
    return track.soundObject->Create(info.resourceId, info.name, info.kind, false, false) >= 0;
}

// The track joins the list only when its back-end is ready; a failed one is freed, and existing
// indices do not shift. The player owns the tracks and deletes them in its destructor.
bool CMusicPlayer::AddTrack(const TrackInfo& info)
{
    CMusicTrack* track = new CMusicTrack;
    bool created;
    if (g_BackEndFactory)
    {
        track->custom = g_BackEndFactory(info);
        created = track->custom != nullptr;
    }
    else if (useBass)
        created = CreateBassStream(info, *track);
    else
        created = CreateKindBackEnd(info, *track);
    if (!created)
    {
        track->Release();
        delete track;
        return false;
    }
    // Tests the stream and not useBass, since the track may have fallen back to another back-end.
    // The BASS tracks share the player's one mute state, as they share one volume.
    if (track->bassStream)
        track->bassVolume = &bassVolume;
    // The range must be in place before SetVolume, which maps through it: the 0 below puts the
    // track at the bottom of its range.
    track->SetVolumeRange(info.minVolume, info.maxVolume);
    track->SetVolume(0);
    tracks.push_back(track);
    return true;
}

bool CMusicPlayer::AddTrack(const std::string& name, int kind, int minVolume, int maxVolume)
{
    return AddTrack(TrackInfo{name, 0, kind, minVolume, maxVolume});
}

// True means the list gave at least one name. Tracks that cannot be created are left out without
// changing the result.
bool CMusicPlayer::AddTracksFromListFile(const char* listFileName, int minVolume, int maxVolume)
{
    CListFile list;
    if (!list.Load(listFileName))
        return false;
    for (size_t i = 0; i < list.GetCount(); ++i)
    {
        const std::string name = list.GetItem(i);
        AddTrack(TrackInfo{name, 0, KindOfName(name), minVolume, maxVolume});
    }
    return true;
}

void CMusicPlayer::SetCurrentTrack(int index)
{
    // The next ePlay would address this index: one outside the list is refused.
    if (index < 0 || index >= GetTrackCount())
    {
        LogPrintf(g_Log, "CMusicPlayer::SetCurrentTrack: no track %d among %d\n", index, GetTrackCount());
        return;
    }
    // Only the choice for the next start changes; playingTrack still names the track being heard,
    // which goes on.
    currentTrack = index;
}

// --- Commands ------------------------------------------------------------------------------

void CMusicPlayer::Play(bool loopTrack, bool fadeTrack)
{
    if (tracks.empty())
    {
        Update();
        return;
    }
    if (currentTrack == -1)
        currentTrack = 0;
    // Kept for eNext, which starts the following track with the same settings.
    loop = loopTrack;
    fade = fadeTrack;
    // The interrupt breaks off a wait or fade in progress. Without fade or loop the queue then
    // reads eMinVolume, ePlay, eMaxVolume, eWaiting, eStop, eNext. A fade adds eFadeIn before
    // eMaxVolume and uses eWaitingForFadeOut, eFadeOut and eMinVolume before the stop.
    queue.PushInterrupt(eNothing);
    queue.Push(eMinVolume);
    queue.Push(loopTrack ? ePlayContinuous : ePlay);
    if (fadeTrack)
        queue.Push(eFadeIn);
    queue.Push(eMaxVolume);
    if (fadeTrack)
    {
        queue.Push(eWaitingForFadeOut);
        if (!loopTrack)
        {
            queue.Push(eFadeOut);
            queue.Push(eMinVolume);
            queue.Push(eStop);
            // As the last entry, eNext makes Update call Play again, so the list goes round by
            // itself.
            queue.Push(eNext);
        }
    }
    else if (!loopTrack)
    {
        queue.Push(eWaiting);
        queue.Push(eStop);
        queue.Push(eNext);
    }
    Update();
}

// Works only while a track is being waited for; in other states the call changes nothing. Without
// a fade the Update at the end carries out the stop at once, with one it starts the fade and later
// Updates finish it.
void CMusicPlayer::Stop(bool fadeTrack)
{
    if (state != eWaiting && state != eWaitingForFadeOut)
        return;
    queue.PushInterrupt(eNothing);
    if (fadeTrack)
    {
        queue.Push(eFadeOut);
        queue.Push(eMinVolume);
    }
    queue.Push(eStop);
    Update();
}

// If the current track is playing, Stop runs its own Update before eNext is queued. eNext thus
// lands behind a fade still under way and is the last entry when its turn comes, which is what
// makes Update start the following track.
void CMusicPlayer::Next(bool loopTrack, bool fadeTrack)
{
    if (!tracks.empty())
    {
        if (currentTrack == -1)
            currentTrack = 0;
        loop = loopTrack;
        fade = fadeTrack;
        queue.PushInterrupt(eNothing);
        if (tracks[static_cast<size_t>(currentTrack)]->IsPlaying())
            Stop(fadeTrack);
        queue.Push(eNext);
    }
    Update();
}

// Takes effect at once on the playing track; fades also read maxVolume afresh in each Update.
void CMusicPlayer::SetMaxVolume(int percent)
{
    maxVolume = percent;
    if (CMusicTrack* track = Playing())
        track->SetVolume(percent);
}

void CMusicPlayer::ToggleMute()
{
    // The BASS tracks share one volume: it is muted and restored once.
    bool bassToggled = false;
    for (CMusicTrack* track : tracks)
    {
        if (track->bassStream)
        {
            if (bassToggled)
                continue;
            bassToggled = true;
        }
        track->ToggleMute();
    }
}

// Has to be called again and again: one call runs queued commands until it reaches a state that
// takes time, then moves a fade or wait one step on. Commands that finish at once set the state
// back to eNothing, which lets the loop fetch the next.
void CMusicPlayer::Update()
{
    if (currentTrack == -1)
        return;
    for (;;)
    {
        // With an interrupt pending the current state is not looked at, and that is how a wait or
        // fade gets broken off.
        if (!queue.interruptPending)
        {
            if (state != eNothing)
            {
                if (state == eWaiting)
                {
                    CMusicTrack* track = Playing();
                    // Playing has ended, so the state is freed, but the loop still stops here: the
                    // next command runs in the next Update.
                    if (!track || !track->IsPlaying())
                        state = eNothing;
                }
                break;
            }
            if (queue.IsEmpty())
                break;
        }
        state = queue.Pop();
        switch (state)
        {
        case eStop:
            if (CMusicTrack* track = Playing())
                track->Stop();
            // Cleared after the stop, since Playing() needs the index to find the track.
            playingTrack = -1;
            state = eNothing;
            break;
        case ePlay:
        case ePlayContinuous:
            // Set before Playing() is asked, so that this and the following volume and fade
            // commands reach the new track.
            playingTrack = currentTrack;
            if (CMusicTrack* track = Playing())
                track->Play(state == ePlayContinuous);
            state = eNothing;
            break;
        case eMinVolume:
        case eMaxVolume:
            if (CMusicTrack* track = Playing())
                track->SetVolume(state == eMinVolume ? minVolume : maxVolume);
            state = eNothing;
            break;
        case eFadeOut:
            // Restarts the clock and leaves the state as it is; the loop then ends and the fade is
            // computed below.
            fadeOutClock.SetTime(0);
            break;
        case eFadeIn:
            fadeInClock.SetTime(0);
            break;
        case eNext:
            ++currentTrack;
            // Wraps to the first track: with three tracks, index 2 goes to 3 and then to 0.
            if (currentTrack == GetTrackCount())
                currentTrack = 0;
            // With nothing queued behind it, eNext starts the track. Play queues its own commands
            // and runs Update itself, so this call must return. If commands do follow, just the
            // index moves and they decide what happens.
            if (queue.IsEmpty())
            {
                Play(loop, fade);
                return;
            }
            state = eNothing;
            break;
        default: // ePause and the waits: the state stays
            break;
        }
    }

    CMusicTrack* track = Playing();
    if (state == eWaitingForFadeOut)
    {
        // Ends the wait fadeOutTime before the end: with a duration of 180 and a fade of 3, once
        // the position passes 177. A track that stops earlier ends it too.
        if (!track || !track->IsPlaying() || track->GetPosition() > track->GetDuration() - fadeOutTime)
            state = eNothing;
    }
    else if (state == eFadeIn && track)
    {
        const float time = static_cast<float>(fadeInClock.GetTime());
        // t runs from 0 to 1 and blends the two volumes: half a second into a 2-second fade from 0
        // to 80, t is 0.25 and the volume 20. The queued eMaxVolume then sets the exact final
        // level.
        const float t = time / fadeInTime;
        if (time < fadeInTime)
            track->SetVolume(
                static_cast<int>((1.0f - t) * static_cast<float>(minVolume) + t * static_cast<float>(maxVolume)));
        else
            state = eNothing;
    }
    else if (state == eFadeOut && track)
    {
        const float time = static_cast<float>(fadeOutClock.GetTime());
        // t runs from 1 down to 0, so the same blend falls: half a second into a 2-second fade
        // from 80 to 0, t is 0.75 and the volume 60. Play and Stop queue eMinVolume behind it for
        // the exact final level.
        const float t = 1.0f - time / fadeOutTime;
        if (time < fadeOutTime)
            track->SetVolume(
                static_cast<int>((1.0f - t) * static_cast<float>(minVolume) + t * static_cast<float>(maxVolume)));
        else
            state = eNothing;
    }
}
