// The screensaver's sound layer: whether DirectSound and the music player run,
// the listener's scale and place, the sound effects at the user's volume, and
// the wallpaper's switches for sounds and music.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Object.h"
#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

namespace
{
const char* const kWarningNoDirectSound = "Warning: DirectSound init failed!\n";

// The integer setting of a name: 0 when it is missing or of another type.
int IntSetting(Node& settings, const char* name)
{
    return settings.Get(name).GetInt();
}

// Reads without creating the entry, so that the tray-menu thread can ask too.
bool IsPositiveSetting(Node& settings, const char* name)
{
    return settings.HasValue(name, CSettingsValue::Int) && settings.Get(name).GetInt() > 0;
}

Object* FindObject(Scene* scene, const char* name)
{
    if (!scene)
        return nullptr;
    Scene::ObjectMap& objects = scene->GetObjects();
    const Scene::ObjectMap::iterator found = objects.find(name);
    return found == objects.end() ? nullptr : found->second;
}

// One tray switch: flips the setting, mutes or unmutes at once while the
// wallpaper renders (else leaves that to its resume) and stores the setting.
void ToggleInWallpaper(Node& settings, const char* name, bool renderingActive,
                       const std::function<void(bool)>& setMutedByWallpaper, const std::string& title,
                       const std::function<void()>& toggleMute)
{
    const unsigned value = IntSetting(settings, name) <= 0 ? 1 : 0;
    settings.Get(name) = CSettingsValue(static_cast<int>(value));
    // Paused, the wallpaper's resume unmutes exactly when the switch is now on.
    if (renderingActive)
        toggleMute();
    else
        setMutedByWallpaper(value != 0);
    const std::string key = "Software\\Brindlecor\\" + title;
    WriteRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), name, FormatString("2: %u", value), true);
}

// Stops a sound and puts its play cursor back to the start. A sound resting
// out of hearing is stopped already; when Stop fails the sound is left as it is.
void StopAndRewind(SoundObject& sound)
{
    IDirectSoundBuffer* buffer = sound.GetBuffer();
    if (!buffer)
        return;
    if (!sound.IsPausedByDistance() && FAILED(buffer->Stop()))
        return;
    sound.ClearPause();
    buffer->SetCurrentPosition(0);
}

// What the processor's truncation gives, without leaving a float outside the
// int range to the compiler.
int TruncateToInt(float value)
{
    if (!(value > static_cast<float>(INT_MIN) && value < static_cast<float>(INT_MAX)))
        return INT_MIN;
    return static_cast<int>(value);
}
} // namespace

// --- Set-up ------------------------------------------------------------------------------

void CScreensaverApp::InitSounds()
{
    if (m_Audio.IsSoundSetupPending())
    {
        m_Audio.SetSoundSetupPending(false);
        const bool disabled = IntSetting(m_Settings, "DisableSound") != 0;
        if (!disabled && InitDirectSound(Window().GetRenderWindow()) >= 0)
        {
            m_Audio.SetSoundsInitialised(true);
            // The scene marks one metre with these two objects.
            Object* first = FindObject(m_pMainScene, "Dummy_meter01");
            Object* second = first ? FindObject(m_pMainScene, "Dummy_meter02") : nullptr;
            if (first && second)
            {
                const D3DXMATRIX& a = first->GetWorldMatrix();
                const D3DXMATRIX& b = second->GetWorldMatrix();
                const float dx = a._41 - b._41;
                const float dy = a._42 - b._42;
                const float dz = a._43 - b._43;
                const float factor = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
                if (SetDistanceFactor(factor) >= 0)
                    LogPrintf(g_Log, " SetDistanceFactor: %f\n", factor);
                else
                    LOG_ERROR_HERE();
            }
        }
        else if (!disabled)
        {
            LogPrintf(g_Log, kWarningNoDirectSound);
            // For the rest of this run only; the stored setting stays.
            m_Settings.Get("DisableSound") = CSettingsValue(1);
        }
    }

    if (m_Audio.IsMusicSetupPending())
    {
        m_Audio.SetMusicSetupPending(false);
        m_Audio.SetMusicPlayer(new CMusicPlayer);
        if (IntSetting(m_Settings, "DisableMusic") != 0)
            return;
        if (!m_Audio.IsSoundsInitialised() && InitDirectSound(Window().GetRenderWindow()) < 0)
        {
            LogPrintf(g_Log, kWarningNoDirectSound);
            m_Settings.Get("DisableMusic") = CSettingsValue(1);
            return;
        }
        m_Audio.SetMusicInitialised(true);
    }
}

// --- Sounds ------------------------------------------------------------------------------

SoundObject* CScreensaverApp::CreateSound(const std::string& fileName, bool positional, bool frequencyControl)
{
    return CreateSound(fileName.c_str(), positional, frequencyControl);
}

SoundObject* CScreensaverApp::CreateSound(const char* fileName, bool positional, bool frequencyControl)
{
    SoundObject* sound = new SoundObject;
    const int kWave = 0;
    const int kOgg = 1;
    int readerKind = kOgg;
    if (m_Audio.IsSoundsInitialised())
    {
        std::string name;
        if (fileName)
        {
            LogPrintf(g_Log, "Loading sound %s\n", fileName);
            name = fileName;
            // Only these two spellings mean wave, and only after a name.
            if (name.size() > 4)
            {
                const std::string ending = name.substr(name.size() - 4);
                if (ending == ".wav" || ending == ".WAV")
                    readerKind = kWave;
            }
        }
        if (FAILED(sound->Create(0, name, readerKind, positional, frequencyControl)))
            LOG_ERROR_HERE();
        else if (FAILED(sound->SetVolume(IntSetting(m_Settings, "SoundsVolumePercentage"))))
            LOG_ERROR_HERE();
    }

    // The application's first sound, loaded or not, plays once in silence and
    // is rewound; it ends at the volume its buffer had before.
    if (m_Audio.SoundList().empty())
    {
        int volume = 0;
        if (IDirectSoundBuffer* buffer = sound->GetBuffer())
        {
            LONG bufferVolume = 0;
            const HRESULT hr = buffer->GetVolume(&bufferVolume);
            if (FAILED(hr))
                LogPrintf(g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n",
                          sound->GetName().c_str(), GetD3DErrorName(hr));
            else
                volume = VolumeToPercent(bufferVolume);
        }
        sound->SetVolume(0);
        sound->PlayBuffer(false);
        StopAndRewind(*sound);
        sound->SetVolume(volume);
    }

    m_Audio.SoundList().push_back(sound);
    return sound;
}

void CScreensaverApp::SetSoundsVolume(int percent, bool positionalOnly)
{
    const unsigned userVolume = m_Settings.Get("SoundsVolumePercentage").GetUInt();
    for (SoundObject* sound : m_Audio.SoundList())
    {
        // Entries are null once the sounds were deleted.
        if (!sound || (positionalOnly && !sound->Get3DBuffer()))
            continue;
        sound->SetVolume(TruncateToInt(percent / 100.0f * static_cast<float>(userVolume)));
    }
}

void CScreensaverApp::UpdateSounds()
{
    // By index: an update may add a sound to the list.
    const std::vector<SoundObject*>& sounds = GetSoundObjects();
    for (size_t i = 0; i < sounds.size(); ++i)
        sounds[i]->Update();

    Camera* camera = m_pMainScene ? m_pMainScene->GetCamera() : nullptr;
    if (!camera)
        return;
    const D3DVECTOR position = *camera->GetWorldPosition();
    camera->UpdateView();
    const D3DXMATRIX& view = *camera->GetViewMatrix();
    const D3DVECTOR front = {view._13, view._23, view._33};
    D3DXVECTOR3 top(view._12, view._22, view._32);
    D3DXVec3Normalize(&top, &top);
    if (camera->GetZUp())
        std::swap(top.y, top.z);
    const D3DVECTOR still = {0, 0, 0};
    SetListenerParameters(position, still, front, top, 0);
}

void CScreensaverApp::DeleteSounds()
{
    for (size_t i = 0; i < m_Audio.SoundList().size(); ++i)
    {
        SoundObject* sound = m_Audio.SoundList()[i];
        if (!sound)
            continue;
        StopAndRewind(*sound);
        // The sound also leaves the program-wide list here.
        delete sound;
        m_Audio.SoundList()[i] = nullptr;
    }
    delete m_Audio.GetMusicPlayer();
    m_Audio.SetMusicPlayer(nullptr);
}

// --- Wallpaper switches -------------------------------------------------------------------

bool CScreensaverApp::IsSoundsInWallpaper()
{
    return IsPositiveSetting(m_Settings, "SoundsInWallpaper");
}

bool CScreensaverApp::IsMusicInWallpaper()
{
    return IsPositiveSetting(m_Settings, "MusicInWallpaper");
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    ToggleInWallpaper(
        m_Settings, "SoundsInWallpaper", m_bRenderingActive != FALSE,
        [this](bool muted) { m_Wallpaper.SetSoundsMuted(muted); }, m_Identity.GetScreensaverTitle(),
        ToggleMuteAllSounds);
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    if (!m_Audio.GetMusicPlayer())
        return;
    CMusicPlayer* player = m_Audio.GetMusicPlayer();
    ToggleInWallpaper(
        m_Settings, "MusicInWallpaper", m_bRenderingActive != FALSE,
        [this](bool muted) { m_Wallpaper.SetMusicMuted(muted); }, m_Identity.GetScreensaverTitle(),
        [player] { player->ToggleMute(); });
}
