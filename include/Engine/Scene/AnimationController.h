// AnimationController: named frame ranges of objects' matrix animations, of
// GeomObjects' vertex animations and of skinned bone hierarchies, started,
// frozen and asked about by name (by units and through four script entries).
#pragma once
#include "Engine/Utils/Timer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct lua_State;
class Object;
class GeomObject;
class Scene;
class SkeletalAnimationModifierSSE;

class AnimationController
{
public:
    enum Kind : int32_t
    {
        KindMatrix = 1,
        KindMesh = 2,
        KindHierarchy = 3 // the matrix animation of an object and its descendants
    };

    // Frame numbers that stand for the object's own pack animation range.
    static const int32_t kObjectAnimationStart = -10000000;
    static const int32_t kObjectAnimationEnd = -10000001;

    struct Animation
    {
        std::string name;
        Object* object = nullptr; // not owned
        int32_t startFrame = 0;
        int32_t endFrame = 0;
        float speed = 1.0f;
        int32_t kind = KindMatrix;
    };

    struct SkeletalEntry
    {
        std::string meshObjectName;
        GeomObject* object = nullptr; // not owned
        std::shared_ptr<SkeletalAnimationModifierSSE> modifier;
    };

    struct StartParameters
    {
        std::string name;
        int32_t cycles = 0;
        float blendTime = 0;
        float offset = 0;
        bool startChildAnimation = false;
        bool resetOnEnd = false;
        float startedAt = 0; // written on success
    };

    AnimationController();
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    void AddMatrixAnimation(const std::string& name, Object* object, int32_t startFrame, int32_t endFrame);
    void AddMeshAnimation(const std::string& name, Object* object, int32_t startFrame, int32_t endFrame);
    void AddSkeletalAnimation(const std::string& name, Scene* scene, const std::string& boneName,
                              const std::string& meshName, int32_t startFrame, int32_t endFrame);

    // cycles -1 plays for ever.
    bool Start(float offset, const std::string& name, int32_t cycles, bool startChild, bool resetOnEnd);
    bool StartBlended(float blendTime, const std::string& name, int32_t cycles, float offset, bool startChild,
                      bool resetOnEnd);
    bool Start(StartParameters& parameters);
    // Freezes the animation (its clocks stop); it still counts as started.
    void Stop(const std::string& name);

    void SetAnimationSpeed(float speed, const std::string& name);
    void SetAnimationSpeed(float speed, Animation& animation);
    float GetAnimationLength(const std::string& name);
    float GetAnimationLength(const Animation& animation) const;
    bool IsAnimationStarted(const std::string& name);
    bool IsAnimationPlaying(const Animation& animation, bool recursive) const;
    bool IsAnyAnimationPlaying() const;
    float GetAnimationProgress(const std::string& name);
    float GetAnimationProgress(const Animation& animation) const;
    void SetSkinningEnabled(bool enabled);
    Animation* FindAnimation(const std::string& name) const;
    float GetTime();

    Animation* GetCurrent() const { return m_Current; }
    float GetStartedAt() const { return m_StartedAt; }
    float GetLength() const { return m_Length; }
    const std::vector<std::unique_ptr<Animation>>& GetAnimations() const { return m_Animations; }
    const std::vector<std::unique_ptr<SkeletalEntry>>& GetSkeletalEntries() const { return m_SkeletalEntries; }
    CLocalTimer& GetClock() { return m_Clock; }

    // Script entries: arguments from the top of the stack down, each removed
    // as it is read. AddAnimation adds to the object of the calling wrapper.
    int AddAnimation(lua_State* state, Object* object);
    int Start(lua_State* state);
    int Stop(lua_State* state);
    int GetAnimationLength(lua_State* state);

private:
    // The pack range in milliseconds that the record's frames stand for.
    void GetRangeMs(const Animation& animation, float* fromMs, float* toMs) const;

    Animation* m_Current = nullptr;
    std::vector<std::unique_ptr<Animation>> m_Animations;
    std::vector<std::unique_ptr<SkeletalEntry>> m_SkeletalEntries;
    CLocalTimer m_Clock;
    float m_StartedAt = 0;
    float m_Length = 0;
};
