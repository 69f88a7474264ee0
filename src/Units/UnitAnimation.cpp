// How a walking person animates: adding, starting and asking about its
// animations, the animations whose rate follows the walking speed, the
// collision animation of a blocked person, and the animation set played back
// to back.
#include "Engine/Units/Unit.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"

#include <cstdio>
#include <map>

namespace
{
// The overlay column of each unit that shows its animation set, kept for the run.
float SetColumnOf(const CUnit* unit)
{
    // The static map lives across calls, so a unit keeps the column it was first given for as long
    // as the program runs.
    static std::map<const CUnit*, float> columns;
    std::map<const CUnit*, float>::iterator found = columns.find(unit);
    if (found != columns.end())
        return found->second;
    // The size is taken before the insertion, so the first unit gets 310, the second 640 and the
    // third 970.
    const float x = 310.0f + 330.0f * static_cast<float>(columns.size());
    columns[unit] = x;
    return x;
}
} // namespace

// ---- Adding, starting and asking ----------------------------------------------------------

AnimationController::Animation* CUnit::FindAnimation(const std::string& name) const
{
    return m_Animations->FindAnimation(name);
}

// Copies the stored record into the controller's start parameters and, when the start succeeds,
// writes the start time back into the record. UpdateAnimationSet later measures from that time how
// far a finished animation overran; a failed start leaves the earlier time in place.
bool CUnit::StartRecord(UnitAnimationRecord& record)
{
    AnimationController::StartParameters parameters;
    parameters.name = record.name;
    parameters.cycles = record.cycles;
    parameters.blendTime = record.blendTime;
    parameters.offset = record.startOffset;
    parameters.startChildAnimation = record.startForChildren;
    parameters.resetOnEnd = record.resetOnEnd;
    const bool started = m_Animations->Start(parameters);
    if (started)
        record.startTime = parameters.startedAt;
    return started;
}

void CUnit::AddSkeletalAnimation(const std::string& name, const std::string& rootBoneName, const std::string& meshName,
                                 float startFrame, float endFrame)
{
    // The casts drop the fraction of the frame numbers, so 12.9 becomes frame 12.
    m_Animations->AddSkeletalAnimation(name, m_Scene, rootBoneName, meshName, static_cast<int32_t>(startFrame),
                                       static_cast<int32_t>(endFrame));
}

void CUnit::AddMeshAnimation(const std::string& name, float startFrame, float endFrame)
{
    m_Animations->AddMeshAnimation(name, m_Mesh, static_cast<int32_t>(startFrame), static_cast<int32_t>(endFrame));
}

void CUnit::AddMatrixAnimation(const std::string& name, float startFrame, float endFrame)
{
    m_Animations->AddMatrixAnimation(name, m_RootObject, static_cast<int32_t>(startFrame),
                                     static_cast<int32_t>(endFrame));
}

// Starts without blending and, on success, remembers the call in m_CurrentAnimation, from which
// UpdateCollisionAnimation restarts it after a block. A failed start leaves the earlier record
// untouched, so a resume still goes back to the last animation that did start.
bool CUnit::StartUnblockedAnimation(const std::string& name, float cycles, bool startForChildren, bool resetOnEnd)
{
    // The cycle count loses its fraction: 2.7 becomes 2 and 0.5 becomes 0.
    const int32_t count = static_cast<int32_t>(cycles);
    if (!m_Animations->Start(0, name, count, startForChildren, resetOnEnd))
    {
        LogPrintf(g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_Name.c_str());
        return false;
    }
    m_CurrentAnimation = UnitAnimationRecord{name, count, 0, 0, startForChildren, resetOnEnd, m_Animations->GetTime()};
    return true;
}

bool CUnit::StartUnblockedAnimationBlending(const std::string& name, float cycles, float blendTime,
                                            bool startForChildren, bool resetOnEnd)
{
    const int32_t count = static_cast<int32_t>(cycles);
    if (!m_Animations->StartBlended(blendTime, name, count, 0, startForChildren, resetOnEnd))
    {
        LogPrintf(g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_Name.c_str());
        return false;
    }
    // The blend time goes into the record as well, so a later resume through StartRecord blends in
    // the same way.
    m_CurrentAnimation =
        UnitAnimationRecord{name, count, blendTime, 0, startForChildren, resetOnEnd, m_Animations->GetTime()};
    return true;
}

void CUnit::StopAnimation(const std::string& name)
{
    m_Animations->Stop(name);
}

bool CUnit::IsAnimationStarted(const std::string& name)
{
    return m_Animations->IsAnimationStarted(name);
}

bool CUnit::IsAnyAnimationStarted() const
{
    // Needs both a current animation and one that is playing; a controller that has never had a
    // current one answers false.
    return m_Animations->GetCurrent() && m_Animations->IsAnyAnimationPlaying();
}

float CUnit::GetAnimationLength(const std::string& name)
{
    return m_Animations->GetAnimationLength(name);
}

void CUnit::SetAnimationSpeed(const std::string& name, float speed)
{
    m_Animations->SetAnimationSpeed(speed, name);
}

float CUnit::GetAnimationSpeed(const std::string& name) const
{
    // An unknown name gives 0 instead of an error, which the overlay in UpdateAnimationSet relies
    // on to print entries unchecked.
    const AnimationController::Animation* animation = FindAnimation(name);
    return animation ? animation->speed : 0.0f;
}

// ---- Speed-dependent and collision animations ---------------------------------------------

void CUnit::AddSpeedDependentAnimation(const std::string& name, float referenceSpeed)
{
    // The reference speed becomes a divisor in UpdateSpeedDependentAnimations, so zero and
    // negative values are refused here.
    if (referenceSpeed <= 0)
    {
        LogPrintf(g_Log, "Failed to add speed dependent animation, unit speed must be > 0.\n");
        return;
    }
    // Tiny positive values are raised to 0.001 to bound the rate: at a walking speed of 2 it can
    // reach 2000 before scaling, but no more.
    if (referenceSpeed <= 0.001f)
        referenceSpeed = 0.001f;
    AnimationController::Animation* animation = FindAnimation(name);
    if (!animation)
    {
        LogPrintf(g_Log, "Failed to add speed dependent animation, no animation with name %s at unit %s.\n",
                  name.c_str(), m_Name.c_str());
        return;
    }
    // An animation has at most one entry. Adding it again only replaces its reference speed; a
    // second entry would make two rates compete in every update.
    for (SpeedDependentAnimation& entry : m_SpeedDependentAnimations)
    {
        if (entry.animation == animation)
        {
            entry.referenceSpeed = referenceSpeed;
            return;
        }
    }
    // The entry holds the controller's pointer, not the name, and the update dereferences it
    // without a check, so the animation must live as long as the entry.
    m_SpeedDependentAnimations.push_back(SpeedDependentAnimation{animation, referenceSpeed});
}

void CUnit::UpdateSpeedDependentAnimations()
{
    for (SpeedDependentAnimation& entry : m_SpeedDependentAnimations)
    {
        // At the reference speed the rate is 1. With speed 3, reference 1.5 and scale 2 it is 3 /
        // 1.5 / 2 = 1: a person twice as large covers twice the ground in a cycle and needs half
        // the rate.
        float rate = m_Speed / entry.referenceSpeed;
        // A scale of zero or below is left out, as dividing by it would give an infinite or
        // negative rate.
        if (m_Scale > 0)
            rate /= m_Scale;
        m_Animations->SetAnimationSpeed(rate, *entry.animation);
    }
}

// Only stores the record and arms it; UpdateCollisionAnimation does the starting once the person
// is blocked.
void CUnit::SetCollisionExternalAnimation(const std::string& name, float cycles, float blendTime, bool startForChildren,
                                          bool resetOnEnd)
{
    m_CollisionAnimation =
        UnitAnimationRecord{name, static_cast<int>(cycles), blendTime, 0, startForChildren, resetOnEnd, 0};
    // SetUseAnimationSet(true) clears this flag again, so whichever of the two calls comes last
    // decides.
    m_CollisionAnimationEnabled = true;
}

// Swaps between the collision animation and the interrupted one. Resuming takes precedence: if the
// person is blocked and due to resume in the same call, the old animation restarts now and the
// collision animation has to wait for a later call.
void CUnit::UpdateCollisionAnimation()
{
    if (!(m_Blocked || m_ResumeAnimation) || !m_CollisionAnimationEnabled)
        return;
    if (m_ResumeAnimation)
    {
        StartRecord(m_CurrentAnimation);
        // Cleared whatever StartRecord returned, so a resume is tried once and not repeated each
        // frame.
        m_ResumeAnimation = false;
    }
    else if (!IsCollisionAnimationPlaying())
        StartRecord(m_CollisionAnimation);
}

// Whether the collision animation is what the person plays now: the
// controller's current animation and still running. The animations of one
// person share its root bone, so asking the controller whether "Stand" is
// started answers whether that bone plays anything, an endless walk too.
bool CUnit::IsCollisionAnimationPlaying() const
{
    const AnimationController::Animation* current = m_Animations->GetCurrent();
    // The null test must come first, as both later tests dereference the current animation.
    return current && current->name == m_CollisionAnimation.name && m_Animations->IsAnimationPlaying(*current, true);
}

// ---- The animation set ----------------------------------------------------------------------

void CUnit::SetUseAnimationSet(bool on)
{
    // The set and the collision animation would start animations on the same controller and cut
    // each other off, so turning the set on disables the latter. Turning the set off does not
    // enable it again.
    m_UseAnimationSet = on;
    if (on)
        m_CollisionAnimationEnabled = false;
}

void CUnit::AddAnimationToSet(const std::string& name)
{
    // Names unknown to the controller are kept out, because UpdateAnimationSet returns early on
    // one and the set would not move past it. The same name may be added repeatedly to play it
    // several times.
    if (!FindAnimation(name))
    {
        LogPrintf(g_Log, "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", name.c_str());
        LogPrintf(g_Log, " animation with given name was not added to controller\n");
        return;
    }
    m_AnimationSet.push_back(name);
    // In an empty list the position is the end and stays there after the insertion, so it has to
    // be moved to the first entry. In a longer set this also sends a looping playback back to the
    // start.
    m_SetPosition = m_AnimationSet.begin();
}

void CUnit::ClearAnimationSet()
{
    m_AnimationSet.clear();
    // Clearing invalidates an iterator to an entry; begin() of the empty list equals end(), which
    // GetCurrentSetAnimation reads as "nothing to play". The speeds in m_SetParameters stay.
    m_SetPosition = m_AnimationSet.begin();
}

void CUnit::SetAnimationSetLoop(bool loop)
{
    m_LoopAnimationSet = loop;
    // Playback without a loop removes entries from the front, so the position has to be the front
    // when the mode changes.
    m_SetPosition = m_AnimationSet.begin();
}

void CUnit::AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed)
{
    m_SetParameters[name] = SetParameters{startSpeed, endSpeed};
}

// Counts the unbroken run of the name from the current position, without wrapping round. For walk,
// walk, turn, walk at the first entry, "walk" gives 2 and "turn" gives 0.
size_t CUnit::GetNumAnimationsInSetName(const std::string& name) const
{
    size_t count = 0;
    for (std::list<std::string>::const_iterator it = m_SetPosition; it != m_AnimationSet.end() && *it == name; ++it)
        ++count;
    return count;
}

std::string CUnit::GetCurrentSetAnimation() const
{
    return m_SetPosition != m_AnimationSet.end() ? *m_SetPosition : std::string();
}

// Moves to the next entry and returns its name, or an empty string when nothing is left. A looping
// set keeps its entries and wraps; otherwise the finished entry is removed, so the set shrinks as
// it plays.
std::string CUnit::AdvanceAnimationSet()
{
    if (m_LoopAnimationSet)
    {
        // Incrementing end() is undefined, so the position moves only while it is on an entry.
        if (m_SetPosition != m_AnimationSet.end())
            ++m_SetPosition;
        if (m_SetPosition == m_AnimationSet.end())
            m_SetPosition = m_AnimationSet.begin();
    }
    else
    {
        if (!m_AnimationSet.empty())
            m_AnimationSet.pop_front();
        // The removed entry may be the one the position pointed at, so the iterator is taken anew.
        m_SetPosition = m_AnimationSet.begin();
    }
    return GetCurrentSetAnimation();
}

// Each call finds the set's animation in one of three states: still running with time to spare,
// due to end within this frame, or already over. The last two advance the set and start the next
// entry partway in, so that no time is lost at the joint. Afterwards the walking speed is taken
// from the animation's progress.
void CUnit::UpdateAnimationSet()
{
    if (!m_UseAnimationSet || m_AnimationSet.empty())
        return;
    std::string name = GetCurrentSetAnimation();
    const AnimationController::Animation* record = FindAnimation(name);
    if (!record)
        return;
    const float frame = static_cast<float>(m_Clock.GetFrameTime());
    AnimationController::Animation* current = m_Animations->GetCurrent();
    bool playing = false;
    float offset = 0;
    bool start = true;
    if (current && m_Animations->IsAnimationPlaying(*current, current->kind == AnimationController::KindHierarchy))
    {
        const float length = m_Animations->GetAnimationLength(name);
        const float progress = m_Animations->GetAnimationProgress(name);
        const float remaining = length - progress * length;
        // Switches one frame early instead of letting the animation run dry. With length 2,
        // progress 0.95 and a frame of 0.2, only 0.1 remains, so the next entry starts now.
        if (frame > remaining)
        {
            // Cleared before advancing, because the set may end here. A flag left standing would
            // make an entry added later look as if it had already run out, and it would be
            // skipped.
            m_SetAnimationStarted = false;
            name = AdvanceAnimationSet();
            if (name.empty())
                return;
            const AnimationController::Animation* next = FindAnimation(name);
            // The part of the frame beyond the end belongs to the next entry: 0.2 - 0.1 = 0.1,
            // scaled by its speed to get animation time.
            offset = (frame - remaining) * (next ? next->speed : 1.0f);
        }
        else
        {
            playing = true;
            start = false;
        }
    }
    else if (m_SetAnimationStarted)
    {
        // The set's animation ran out since the last frame.
        const float length = m_Animations->GetAnimationLength(name);
        // The time since the end, plus this frame. Started at 10 with length 2, now 12.1 and a
        // frame of 0.05, this is 0.15 at speed 1.
        offset = (frame + m_Animations->GetTime() - m_SetAnimation.startTime - length) * record->speed;
        m_SetAnimationStarted = false;
        name = AdvanceAnimationSet();
        if (name.empty())
            return;
    }
    if (start && !playing)
    {
        // One cycle without blending, child objects included. The zero start time is a placeholder
        // that StartRecord overwrites on success.
        m_SetAnimation = UnitAnimationRecord{name, 1, 0, offset, true, false, 0};
        StartRecord(m_SetAnimation);
        m_SetAnimationStarted = true;
    }

    // Read after a possible start, so it belongs to the entry that plays now, not to the finished
    // one.
    const float progress = m_Animations->GetAnimationProgress(name);
    // Indexing inserts a default entry for a name that was given no parameters.
    const SetParameters& parameters = m_SetParameters[name];
    // Linear between the two speeds: from 1 to 3 at progress 0.25 gives 0.75 + 0.75 = 1.5.
    const float speed = (1 - progress) * parameters.startSpeed + progress * parameters.endSpeed;
    // Negative results become 0, and so does a NaN, since its comparison is false.
    m_Speed = speed > 0 ? speed : 0;

    if (!m_DebugOutput)
        return;
    CDebugInfo* overlay = CDebugInfo::Instance();
    const D3DXVECTOR4 white(1, 1, 1, 1);
    const unsigned x = static_cast<unsigned>(SetColumnOf(this));
    char text[256];
    overlay->DrawText(x, 90, m_Name, white, false);
    std::snprintf(text, sizeof text, "Num animations in set: %d", static_cast<int>(m_AnimationSet.size()));
    overlay->DrawText(x, 100, text, white, false);
    std::string bar = "[[[";
    const int filled = static_cast<int>(progress * 100);
    // The bar is 100 characters wide at any progress. The comparison includes the filled index, so
    // progress 0.42 draws 43 strokes and progress 0 still draws one.
    for (int i = 0; i < 100; ++i)
        bar += i <= filled ? '|' : ' ';
    bar += "]]]";
    overlay->DrawText(x, 110, name + ", progress: " + bar, white, false);
    unsigned y = 130;
    for (const std::string& entry : m_AnimationSet)
    {
        std::snprintf(text, sizeof text, "%s (%f)", entry.c_str(), GetAnimationSpeed(entry));
        overlay->DrawText(x, y, text, white, false);
        y += 10;
    }
}
