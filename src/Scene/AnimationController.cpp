// AnimationController: named animations of scene objects for units and scripts.
#include "Engine/Scene/AnimationController.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/LuaArgs.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SkeletalAnimationModifierSSE.h"
#include "Engine/Utils/Log.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

namespace
{
// Keeps a list of named frame ranges on scene objects and starts, stops and queries them by name,
// for C++ callers and for Lua entries that pop their arguments from the stack. The Add methods
// fill the list; later calls find a record by name, turn its frames into milliseconds and hand
// them to the object, which does the playing. Mesh records drive a GeomObject's mesh animation,
// the other kinds an object's matrix animation. The last record started is kept in m_Current, and
// until there is one nothing counts as playing. Skeletal records may also attach a skinning
// modifier to their mesh object.
GeomObject* AsGeomObject(Object* object)
{
    return object && object->GetType() == Object::TypeGeomObject ? static_cast<GeomObject*>(object) : nullptr;
}

// Truncation towards zero; a script's value outside the 32-bit range (or NaN)
// must not make the conversion undefined.
int32_t TruncateToInt(double value)
{
    // NaN is the one value that differs from itself; it becomes 0.
    if (!(value == value))
        return 0;
    // Out-of-range values stick to the nearest limit: 3e9 gives 2147483647.
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// Milliseconds as the objects take them: truncated, then read as unsigned.
uint32_t ToMs(float ms)
{
    // A negative time wraps: -1.5 truncates to -1 and reads as 4294967295.
    return static_cast<uint32_t>(TruncateToInt(ms));
}

// Compares the stack with what an entry should leave behind: 3 values on entry and 3 consumed must
// leave 0. It only logs a mismatch and does not repair the stack. An entry must call it before
// pushing results, or they would be counted as leftovers.
void CheckStack(lua_State* state, int entrySize, int consumed, const char* message)
{
    const int expected = entrySize - consumed;
    const int actual = lua_gettop(state);
    if (actual == expected)
        return;
    LogPrintf(g_Log, "%s", message);
    LogPrintf(g_Log, "       Stack size before %d after %d\n", expected, actual);
}
} // namespace

AnimationController::AnimationController() : m_Clock(1.0f, 0.0, GetGlobalTimer())
{
    m_Clock.SetTime(0);
}

AnimationController::~AnimationController()
{
    // The records and entries hold bare object pointers, and the loop below calls into the skinned
    // objects, so these must still be alive when the controller goes.
    m_Animations.clear();
    for (std::unique_ptr<SkeletalEntry>& entry : m_SkeletalEntries)
    {
        // The object was given a bare pointer to the modifier, so it has to let go of it before
        // the reset below can free it.
        entry->object->RemoveModifier(entry->modifier.get());
        for (unsigned m = 0; m < entry->object->GetNumMeshes(); ++m)
            entry->object->GetMesh(m)->SetCulledPerMesh(true);
        entry->modifier.reset();
    }
    m_SkeletalEntries.clear();
}

// ---------------------------------------------------------------------------
// Records

void AnimationController::AddMatrixAnimation(const std::string& name, Object* object, int32_t startFrame,
                                             int32_t endFrame)
{
    // Names are not checked for duplicates. FindAnimation returns the oldest match, so a second
    // record with the same name cannot be reached by name.
    std::unique_ptr<Animation> animation(new Animation);
    animation->name = name;
    animation->object = object;
    animation->startFrame = startFrame;
    animation->endFrame = endFrame;
    animation->kind = KindMatrix;
    m_Animations.push_back(std::move(animation));
}

void AnimationController::AddMeshAnimation(const std::string& name, Object* object, int32_t startFrame,
                                           int32_t endFrame)
{
    // The new record is always appended, so back() is the one just made and only its kind needs
    // changing.
    AddMatrixAnimation(name, object, startFrame, endFrame);
    m_Animations.back()->kind = KindMesh;
}

void AnimationController::AddSkeletalAnimation(const std::string& name, Scene* scene, const std::string& boneName,
                                               const std::string& meshName, int32_t startFrame, int32_t endFrame)
{
    // Works in two steps: the mesh object gets a software skinning modifier if it needs one, then
    // the record is made on the bone, not on the mesh. Playing the animation therefore moves the
    // bone's hierarchy.
    GeomObject* geom = scene->GetGeomObject(meshName);
    if (!geom)
    {
        LogPrintf(g_Log, "Error while adding animation no GeomObject with name \"%s\"\n", meshName.c_str());
        return;
    }

    // Animations of the same mesh object share one modifier. Adding "walk" and then "run" for one
    // mesh sets it up once and makes two records; a second modifier would skin the object twice.
    const bool known = std::any_of(m_SkeletalEntries.begin(), m_SkeletalEntries.end(),
                                   [&meshName](const std::unique_ptr<SkeletalEntry>& e)
                                   { return e->meshObjectName == meshName; });
    if (geom->GetNumMeshes() > 0 && !geom->AreAllMeshesHardwareSkinned() && !known)
    {
        std::unique_ptr<SkeletalEntry> entry(new SkeletalEntry);
        entry->meshObjectName = meshName;
        entry->object = geom;
        entry->modifier = std::make_shared<SkeletalAnimationModifierSSE>(scene, 0);
        // The object sees only the bare pointer; the entry stored in m_SkeletalEntries keeps the
        // modifier alive.
        geom->AddModifier(entry->modifier.get());
        geom->SetVisible(true, true);

        // One update in the rest pose binds the modifier; the object keeps an
        // identity local matrix from now on (the skinned vertices are in
        // world space).
        const D3DXMATRIX saved = geom->GetWorldMatrix();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        geom->SetLocalMatrix(identity);
        if (geom->IsStatic())
            geom->SetDynamic();
        geom->Update();
        // The update ran with the identity matrix, so the world matrix saved before it is put
        // back.
        geom->SetWorldMatrix(saved);
        if (geom->IsStatic())
            geom->SetDynamic();

        // The destructor turns this back on when it removes the modifier.
        for (unsigned m = 0; m < geom->GetNumMeshes(); ++m)
            geom->GetMesh(m)->SetCulledPerMesh(false);
        m_SkeletalEntries.push_back(std::move(entry));
    }

    Object* bone = nullptr;
    const Scene::ObjectMap::const_iterator found = scene->GetObjects().find(boneName);
    if (found != scene->GetObjects().end())
        bone = found->second;
    // A missing bone means no record, but a modifier attached above stays until the destructor.
    if (!bone)
    {
        LogPrintf(g_Log, "Error while adding animation no object with name \"%s\"\n", boneName.c_str());
        return;
    }
    AddMatrixAnimation(name, bone, startFrame, endFrame);
    // This kind makes the playing checks ask about the object's children as well.
    m_Animations.back()->kind = KindHierarchy;
}

AnimationController::Animation* AnimationController::FindAnimation(const std::string& name) const
{
    // A linear search in the order of adding. The records are held by pointer, so a result, and
    // m_Current with it, stays valid while the list grows.
    for (const std::unique_ptr<Animation>& animation : m_Animations)
    {
        if (animation->name == name)
            return animation.get();
    }
    return nullptr;
}

float AnimationController::GetTime()
{
    // In seconds, the unit of the offset that Start subtracts from it.
    return static_cast<float>(m_Clock.GetTime());
}

void AnimationController::SetSkinningEnabled(bool enabled)
{
    // Reaches only the objects that were given a modifier; hardware-skinned meshes have no entry
    // here.
    for (const std::unique_ptr<SkeletalEntry>& entry : m_SkeletalEntries)
        entry->modifier->SetEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Starting and stopping

void AnimationController::GetRangeMs(const Animation& animation, float* fromMs, float* toMs) const
{
    // The frame period is in seconds. Each end is worked out on its own: a plain frame is
    // multiplied by the period, so frame 50 at 0.04 s is 2000 ms, while a special number takes the
    // object's own time, already in milliseconds, without its fraction.
    const float periodMs = animation.object->GetFramePeriod() * 1000.0f;
    *fromMs = animation.startFrame == kObjectAnimationStart
                  ? static_cast<float>(static_cast<uint32_t>(animation.object->GetAnimationStartTime()))
                  : static_cast<float>(animation.startFrame) * periodMs;
    *toMs = animation.endFrame == kObjectAnimationEnd
                ? static_cast<float>(static_cast<uint32_t>(animation.object->GetAnimationEndTime()))
                : static_cast<float>(animation.endFrame) * periodMs;
}

float AnimationController::GetAnimationLength(const Animation& animation) const
{
    // The result is the time one pass takes in seconds at the record's speed. Frames 10 to 40 at
    // 0.04 s give 1.2 s, and at speed 2 they give 0.6 s.
    if (!animation.object)
        return 0;
    float seconds;
    if (animation.startFrame != kObjectAnimationStart && animation.endFrame != kObjectAnimationEnd)
    {
        seconds = static_cast<float>(animation.endFrame - animation.startFrame) * animation.object->GetFramePeriod();
    }
    else
    {
        // The pack's own range: the special numbers are no frames to subtract.
        float fromMs, toMs;
        // One special end is enough to come here. A range of 500 to 2500 ms gives 2 seconds.
        GetRangeMs(animation, &fromMs, &toMs);
        seconds = (toMs - fromMs) * 0.001f;
    }
    return seconds / animation.speed;
}

bool AnimationController::Start(float offset, const std::string& name, int32_t cycles, bool startChild,
                                bool resetOnEnd)
{
    Animation* animation = FindAnimation(name);
    if (!animation)
    {
        LogPrintf(g_Log, "Error at function AnimationController::Start no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    m_Current = animation;
    // The start is moved back by the offset, as if the animation had already been running: at time
    // 10 with offset 0.5 it is 9.5.
    m_StartedAt = GetTime() - offset;
    m_Length = GetAnimationLength(*animation);

    float fromMs, toMs;
    GetRangeMs(*animation, &fromMs, &toMs);
    const float offsetMs = offset * 1000.0f;
    if (animation->kind == KindMesh)
    {
        // Mesh animations take the offset as whole milliseconds, matrix animations as a float.
        if (GeomObject* geom = AsGeomObject(animation->object))
            geom->StartMeshAnimation(ToMs(fromMs), ToMs(toMs), TruncateToInt(offsetMs), animation->speed, cycles,
                                     resetOnEnd);
    }
    else
    {
        animation->object->StartMatrixAnimation(ToMs(fromMs), ToMs(toMs), offsetMs, animation->speed, cycles,
                                                startChild, resetOnEnd);
    }
    // True means that the name was found and the start passed on.
    return true;
}

bool AnimationController::StartBlended(float blendTime, const std::string& name, int32_t cycles, float offset,
                                       bool startChild, bool resetOnEnd)
{
    Animation* animation = FindAnimation(name);
    if (!animation)
    {
        LogPrintf(g_Log,
                  "Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    m_Current = animation;
    m_StartedAt = GetTime();
    m_Length = GetAnimationLength(*animation);
    // Only matrix animations can be blended, which includes the hierarchy kind.
    if (animation->kind == KindMesh)
    {
        LogPrintf(g_Log,
                  "Error at function AnimationController::StartBlended impossible to start mesh animation with "
                  "blending.\n");
        return false;
    }
    float fromMs, toMs;
    GetRangeMs(*animation, &fromMs, &toMs);
    // The offset goes over in milliseconds, the blend time just as the caller gave it.
    animation->object->StartMatrixAnimationBlended(offset * 1000.0f, ToMs(fromMs), ToMs(toMs), animation->speed,
                                                   blendTime, cycles, startChild, resetOnEnd);
    return true;
}

bool AnimationController::Start(StartParameters& parameters)
{
    if (parameters.name.empty())
    {
        LogPrintf(g_Log, "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // A blend time of exactly 0 selects the plain start; any other value selects the blended one.
    const bool started =
        parameters.blendTime != 0
            ? StartBlended(parameters.blendTime, parameters.name, parameters.cycles, parameters.offset,
                           parameters.startChildAnimation, parameters.resetOnEnd)
            : Start(parameters.offset, parameters.name, parameters.cycles, parameters.startChildAnimation,
                    parameters.resetOnEnd);
    // Written back for the caller only on success; after a failure startedAt keeps its old value.
    // It is the time of the call, without the offset.
    if (started)
        parameters.startedAt = GetTime();
    return started;
}

void AnimationController::Stop(const std::string& name)
{
    Animation* animation = FindAnimation(name);
    if (!animation)
    {
        LogPrintf(g_Log, "Error at function AnimationController::Stop no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    // Stopping sets the object's speed to 0 and leaves the record's own speed alone, so the next
    // Start plays at the normal rate again.
    if (animation->kind == KindMesh)
    {
        if (GeomObject* geom = AsGeomObject(animation->object))
            geom->SetMeshAnimationSpeed(0);
    }
    else
    {
        animation->object->SetAnimationSpeed(0);
    }
}

void AnimationController::SetAnimationSpeed(float speed, const std::string& name)
{
    Animation* animation = FindAnimation(name);
    if (!animation)
    {
        LogPrintf(g_Log,
                  "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    SetAnimationSpeed(speed, *animation);
}

void AnimationController::SetAnimationSpeed(float speed, Animation& animation)
{
    // The speed stays with the record: later starts pass it on, and GetAnimationLength divides by
    // it.
    animation.speed = speed;
    // Any other record only remembers the speed until its next start. Its object may be playing
    // the current animation, which must not change pace.
    if (&animation != m_Current)
        return;
    if (animation.kind == KindMesh)
    {
        GeomObject* geom = AsGeomObject(animation.object);
        if (geom && geom->IsMeshAnimationPlaying())
            geom->SetMeshAnimationSpeed(speed);
    }
    else if (animation.object->IsMatrixAnimationPlaying(animation.kind == KindHierarchy))
    {
        animation.object->SetAnimationSpeed(speed);
    }
}

// ---------------------------------------------------------------------------
// Questions

float AnimationController::GetAnimationLength(const std::string& name)
{
    const Animation* animation = FindAnimation(name);
    if (!animation)
    {
        LogPrintf(g_Log, "Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
                  name.c_str());
        return 0;
    }
    // Seconds at the current speed. An unknown name also gives 0, so only the log tells the two
    // apart.
    return GetAnimationLength(*animation);
}

bool AnimationController::IsAnimationStarted(const std::string& name)
{
    const Animation* animation = FindAnimation(name);
    if (!animation)
    {
        LogPrintf(g_Log,
                  "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                  "animation \"%s\".\n",
                  name.c_str());
        return false;
    }
    // Asks whether it is playing now; an animation that has run out gives false although it was
    // started.
    return IsAnimationPlaying(*animation, true);
}

bool AnimationController::IsAnimationPlaying(const Animation& animation, bool recursive) const
{
    // Until this controller has started something the answer is false, even if the object is being
    // animated by other means.
    if (!m_Current)
        return false;
    if (animation.kind == KindMesh)
    {
        const GeomObject* geom = AsGeomObject(animation.object);
        return geom && geom->IsMeshAnimationPlaying();
    }
    // The object answers, not the record: two matrix records on one object give the same result,
    // whichever of them was started.
    return animation.object->IsMatrixAnimationPlaying(animation.kind == KindHierarchy && recursive);
}

bool AnimationController::IsAnyAnimationPlaying() const
{
    if (!m_Current)
        return false;
    return std::any_of(m_Animations.begin(), m_Animations.end(),
                       [this](const std::unique_ptr<Animation>& a) { return IsAnimationPlaying(*a, true); });
}

float AnimationController::GetAnimationProgress(const std::string& name)
{
    const Animation* animation = FindAnimation(name);
    // Unlike the other questions, an unknown name gives 0 without a log line.
    return animation ? GetAnimationProgress(*animation) : 0.0f;
}

float AnimationController::GetAnimationProgress(const Animation& animation) const
{
    // An animation that has finished also reads 0, not 1, so progress alone cannot show
    // completion.
    if (!IsAnimationPlaying(animation, true))
        return 0;
    if (animation.kind == KindMesh)
    {
        // The cast cannot give null here: IsAnimationPlaying is true for a mesh record only if its
        // object is a GeomObject.
        MeshAnimation& mesh = AsGeomObject(animation.object)->GetMeshAnimation();
        // Keeps the division below from a zero duration.
        if (mesh.m_Duration <= 0)
            return 0;
        const float progress = static_cast<float>(mesh.m_Clock.GetTime()) / mesh.m_Duration;
        // The clock can run past the duration: 1.5 of 2 gives 0.75, and 5 of 2 is held at 1.
        return std::min(std::max(progress, 0.0f), 1.0f);
    }
    return animation.object->GetMatrixAnimationProgress();
}

// ---------------------------------------------------------------------------
// Script entries

int AnimationController::AddAnimation(lua_State* state, Object* object)
{
    const int entrySize = lua_gettop(state);
    float endFrame = 0, startFrame = 0;
    std::string name;
    // The last argument is on top of the stack, so they come off in reverse: a script passes name,
    // start frame, end frame.
    if (!PopLuaNumber(state, endFrame) || !PopLuaNumber(state, startFrame) || !PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return 0;
    }
    // Script numbers arrive as floats and lose their fraction: 12.9 becomes frame 12.
    AddMatrixAnimation(name, object, TruncateToInt(startFrame), TruncateToInt(endFrame));
    CheckStack(state, entrySize, 3, "ERROR: Function AnimationController:AddAnimation stack size error. \n");
    return 0;
}

int AnimationController::Start(lua_State* state)
{
    const int entrySize = lua_gettop(state);
    bool resetOnEnd = false, startChild = false;
    float cycles = 0;
    std::string name;
    // The script's order is name, cycles, startChild, resetOnEnd.
    if (!PopLuaBoolean(state, resetOnEnd) || !PopLuaBoolean(state, startChild) ||
        !PopLuaNumber(state, cycles) || !PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::Start\n");
        return 0;
    }
    // Scripts start without offset or blending. The result is dropped, so an unknown name shows
    // only in the log.
    Start(0.0f, name, TruncateToInt(cycles), startChild, resetOnEnd);
    CheckStack(state, entrySize, 4, "ERROR: Function AnimationController:Start stack size error. \n");
    return 0;
}

int AnimationController::Stop(lua_State* state)
{
    const int entrySize = lua_gettop(state);
    bool stopChildren = false;
    std::string name;
    // The flag lies above the name and has to come off first.
    if (!PopLuaBoolean(state, stopChildren) || !PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::Stop\n");
        return 0;
    }
    Stop(name);
    CheckStack(state, entrySize, 2, "ERROR: Function AnimationController:Stop stack size error. \n");
    return 0;
}

int AnimationController::GetAnimationLength(lua_State* state)
{
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        // The caller is promised one result, so bad parameters still push a number.
        lua_pushnumber(state, 0);
        return 1;
    }
    lua_pushnumber(state, GetAnimationLength(name));
    return 1;
}
