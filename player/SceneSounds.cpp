// The scene's sounds: the fireplace and the ticking clock that loop for the
// whole run, the bell that strikes when the hour changes, the crow that the
// raven's animation sets off, and the music tracks.
#include "ThornwickApp.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Sound/ListFile.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
// Scene units; the positional sounds near the hearth and the clock are heard
// at full level in the whole room.
const float kSoundMaxDistance = 1000000.0f;
const D3DVECTOR kStill = {0, 0, 0};

Object* FindSceneObject(Scene* scene, const char* name)
{
    if (!scene)
        return nullptr;
    Scene::ObjectMap& objects = scene->GetObjects();
    const Scene::ObjectMap::iterator found = objects.find(name);
    return found == objects.end() ? nullptr : found->second;
}

// Stands between the sound reads and the loading screen while the sounds are
// set up: the reads report one step per block, so their count follows the
// files' sizes. It passes on at most the budget and makes up the rest at the
// end, so the sounds fill exactly the steps the loading total holds for them.
class CSoundStepBudget final : public SoundObject::CLoadingProgressHandler
{
public:
    CSoundStepBudget(SoundObject::CLoadingProgressHandler& target, uint32_t budget)
        : m_Target(target), m_Budget(budget), m_Previous(SetSoundLoadingProgressHandler(this))
    {
    }
    ~CSoundStepBudget() { SetSoundLoadingProgressHandler(m_Previous); }
    CSoundStepBudget(const CSoundStepBudget&) = delete;
    CSoundStepBudget& operator=(const CSoundStepBudget&) = delete;

    void OnLoadingProgress(uint32_t index, uint32_t total) override
    {
        if (m_Reported >= m_Budget)
            return;
        ++m_Reported;
        m_Target.OnLoadingProgress(index, total);
    }
    void ReportTheRest()
    {
        while (m_Reported < m_Budget)
            OnLoadingProgress(0, 0);
    }

private:
    SoundObject::CLoadingProgressHandler& m_Target;
    uint32_t m_Budget;
    uint32_t m_Reported = 0;
    SoundObject::CLoadingProgressHandler* m_Previous;
};
} // namespace

// --- Set-up --------------------------------------------------------------------------------

void CThornwickApp::InitSounds()
{
    // Read before the framework's set-up, which disables the sounds for the
    // run when the device cannot be opened: the steps were held all the same.
    CSoundStepBudget steps(*this, m_SceneSounds.TakeLoadingSteps() ? ReservedSoundSteps() : 0);
    CScreensaverApp::InitSounds();

    if (Audio().IsSoundsInitialised())
    {
        SoundObject* fireplace = CreateSound("fireplace01.ogg", true, false);
        SoundObject* ticking = CreateSound("clockticking01.ogg", true, false);
        SoundObject* bell = CreateSound("clockbell01.ogg", true, false);
        m_SceneSounds.SetClockSounds(fireplace, ticking, bell);
        const std::pair<const char*, SoundObject*> placed[] = {
            {"Dummy_soundfireplace01", fireplace},
            {"Dummy_soundclock01", ticking},
            {"Dummy_soundclock01", bell},
        };
        for (const auto& entry : placed)
        {
            if (Object* object = FindSceneObject(m_pMainScene, entry.first))
                entry.second->SetPosition(*object->GetWorldPosition());
            else
                LogPrintf(g_Log, "Failed to find object for sound \"%s\"\n", entry.first);
        }

        m_TuningControl.GetValue("Sounds.RavenMinDist", 4000.0f);
        m_TuningControl.GetValue("Sounds.RavenMaxDist", 10000.0f);
        SoundObject* crow = CreateSound("crow.ogg", true, false);
        m_SceneSounds.SetCrow(crow);
        GeomObject* raven = dynamic_cast<GeomObject*>(FindSceneObject(m_pMainScene, "Raven01"));
        if (raven)
        {
            m_TuningControl.AddChangeHandler(
                "Sounds.RavenMinDist", "Sounds.RavenMaxDist",
                [crow, raven](float minDistance, float maxDistance)
                { crow->SetObjectProperties(*raven->GetWorldPosition(), kStill, minDistance, maxDistance); });
            raven->AddAnimationEvent(14.0f * raven->GetFramePeriod(),
                                     [crow](void*, GeomObject&, float) { crow->PlayBuffer(false); });
        }
        SetSoundDistances();
    }

    if (Audio().IsMusicInitialised() && Audio().GetMusicPlayer())
    {
        if (m_Settings.Get("UsePlaylist").GetInt() == 0)
        {
            Audio().GetMusicPlayer()->AddTrack(TrackInfo{"music01.ogg", 0, 1, 0, 100});
            if (Audio().GetMusicPlayer()->GetTrackCount() > 0)
                Audio().GetMusicPlayer()->GetTrack(0)->SetVolumeRange(0, 60);
        }
        else
        {
            std::string text;
            const std::string key = "Software\\Brindlecor\\" + Identity().GetScreensaverTitle();
            if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "PlayList", text, true)))
                text.clear();
            CListFile list;
            list.Parse("", text);
            for (size_t i = 0; i < list.GetCount(); ++i)
            {
                const std::string name = list.GetItem(i);
                Audio().GetMusicPlayer()->AddTrack(TrackInfo{name, 0, CMusicPlayer::KindOfName(name), 0, 100});
            }
        }
    }

    steps.ReportTheRest();
}

void CThornwickApp::SetSoundDistances()
{
    const std::pair<const char*, SoundObject*> sounds[] = {
        {"Sounds.Fireplace.MinDist", m_SceneSounds.GetFireplace()},
        {"Sounds.Clock.TickTock.MinDist", m_SceneSounds.GetTicking()},
        {"Sounds.Clock.Strike.MinDist", m_SceneSounds.GetBell()},
    };
    for (const auto& entry : sounds)
    {
        if (!entry.second)
            continue;
        const float minDistance = *m_TuningControl.GetValuePtr(entry.first);
        entry.second->SetObjectProperties(entry.second->GetPositionInScene(), kStill, minDistance, kSoundMaxDistance);
    }
}

// --- Every frame ----------------------------------------------------------------------------

void CThornwickApp::UpdateClockSounds()
{
    if (Audio().IsSoundsInitialised())
        m_SceneSounds.UpdateClock(GetAppTime());
}
