// The raven's stretches and waits, and the cat that reacts to it.
#include "RavenAnimator.h"

#include "ThornwickApp.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

// Alternates between waiting and playing, one step per Update. The timer runs at speed -1, so a
// wait is set as a time in seconds and is over once the timer falls below zero. The picker hands
// out indexes into m_Ranges, and the end of a stretch draws the next wait. The raven must be set
// before stretches are added, because their times depend on its frame period.
RavenAnimator::RavenAnimator()
    : m_WaitTimer(1.0f, 0.0, GetGlobalTimer()), m_pRaven(nullptr), m_fWaitFrom(0), m_fWaitTo(0), m_bWaiting(true)
{
    m_WaitTimer.SetSpeed(-1.0f);
}

void RavenAnimator::AddAnimation(int fromFrame, int toFrame)
{
    if (!m_pRaven)
    {
        LogPrintf(g_Log, "Error: Before AddAnimation need to call SetRavenObject\n");
        return;
    }
    // The index is taken before the range is appended, so it is the new range's position. Equal
    // ranges added several times count as separate entries.
    m_Picker.Add(static_cast<int>(m_Ranges.size()));
    const float frame = m_pRaven->GetFramePeriod();
    // With a frame period of 0.04 s, frames 55 to 115 become 2200 to 4600 ms.
    m_Ranges.emplace_back(static_cast<float>(fromFrame) * frame * 1000.0f, static_cast<float>(toFrame) * frame * 1000.0f);
}

void RavenAnimator::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    // The handler keeps this pointer, so the animator must stay in place while the tuning control
    // can call it.
    tuning.AddChangeHandler(prefix + "WaitFrom", prefix + "WaitTo",
                            [this](float from, float to) { SetWaitRange(from, to); });
}

void RavenAnimator::SetWaitRange(float from, float to)
{
    m_fWaitFrom = from;
    m_fWaitTo = to;
    // During a stretch this time has no effect, as Update draws another when the stretch ends.
    m_WaitTimer.SetTime(RandomFloat(from, to));
}

void RavenAnimator::Update()
{
    if (!m_pRaven)
        return;
    if (m_bWaiting)
    {
        if (m_WaitTimer.GetTime() < 0.0)
        {
            const size_t index = static_cast<size_t>(m_Picker.Next());
            if (index < m_Ranges.size())
            {
                const std::pair<float, float>& range = m_Ranges[index];
                m_pRaven->StartMeshAnimation(static_cast<uint32_t>(range.first), static_cast<uint32_t>(range.second), 0,
                                             0.5f, 1, true);
            }
            // Cleared even if no range was started; the next Update then finds nothing playing and
            // begins a new wait.
            m_bWaiting = false;
        }
    }
    else if (!m_pRaven->IsMeshAnimationPlaying())
    {
        m_WaitTimer.SetTime(RandomFloat(m_fWaitFrom, m_fWaitTo));
        m_bWaiting = true;
    }
}

// --- The product's raven and cat ----------------------------------------------------------------

void CThornwickApp::InitRavens()
{
    GeomObject* raven = m_pMainScene ? m_pMainScene->GetGeomObject("Raven01") : nullptr;
    m_RavenAnimator.SetRavenObject(raven);
    m_RavenAnimator.AddAnimation(0, 55);
    m_RavenAnimator.AddAnimation(55, 115);
    m_RavenAnimator.AddAnimation(115, 180);
    // The long stretch six times: it plays most often. Frames 180 to 260 never play.
    for (int copy = 0; copy < 6; ++copy)
        m_RavenAnimator.AddAnimation(260, 380);
    m_RavenAnimator.BindTuning(m_TuningControl, "RavenAnimation.");

    GeomObject* catMesh = m_pMainScene ? m_pMainScene->GetGeomObject("Cat_mesh01") : nullptr;
    Object* catBone = m_pMainScene ? m_pMainScene->GetObject("Cat_bone_01") : nullptr;
    // Without the cat the raven plays alone.
    if (!raven || !catMesh || !catBone)
        return;
    // Of the stretches added above, only 0 to 55 contains frame 20. The handler keeps both cat
    // pointers, so the cat must live as long as the event.
    raven->AddAnimationEvent(20.0f * raven->GetFramePeriod(), [catMesh, catBone](void*, GeomObject&, float) {
        if (catMesh->IsMeshAnimationPlaying())
            return;
        // Mesh and bone share one end time, counted in the cat's own frame period.
        const uint32_t endMs = static_cast<uint32_t>(49.0f * catMesh->GetFramePeriod() * 1000.0f);
        catMesh->StartMeshAnimation(0, endMs, 0, 0.5f, 1, false);
        catBone->StartMatrixAnimation(0, endMs, 0.0f, 0.5f, 1, true, false);
    });
}
