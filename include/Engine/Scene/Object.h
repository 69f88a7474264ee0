// The scene node: hierarchy, local and world transforms, key-frame matrix
// animation with its own clock, billboards, per-frame modifiers and user data.
// Matrices are row-vector Direct3D matrices: world = local x parent world.
#pragma once
#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Utils/Timer.h"

class CLog;
class Object;
class ObjectUserData; // Engine/Scene/ObjectUserData.h

namespace ScenePack
{
class ObjectProperties;
}

// A per-frame change applied to an object after its own transform update and
// before its children read its world matrix. Objects hold modifiers by plain
// pointer and never delete them; whoever creates one deletes it after taking
// it out of every object's list.
class ObjectModifier
{
public:
    virtual void Apply(Object& object) = 0;
    virtual std::string GetName() { return "Undefined"; }

protected:
    ~ObjectModifier() = default;
};

// One key frame as handed out by Object::GetFirstMatrixFrame.
struct MatrixFrameRecord
{
    float time; // seconds
    D3DXMATRIX matrix;
};

// Called with (user value, object, animation time in seconds).
using AnimationEventCallback = std::function<void(int, Object&, float)>;

struct AnimationEvent
{
    float time; // animation time, seconds
    AnimationEventCallback callback;
    int userValue;
};

// Objects are 16-byte aligned: their matrices are processed as 4-float rows.
class alignas(16) Object
{
public:
    enum Type
    {
        TypeGeomObject = 0,
        TypeLight = 1,
        TypeCamera = 2,
        TypeObject = 3
    };

    explicit Object(const std::string& name);
    // A copy under a new name: shares the source's key frames, has no children
    // and no modifiers (the pending ones stay), and joins the source's parent.
    Object(const Object& source, const std::string& name);
    explicit Object(const ScenePack::ObjectProperties& record);
    // A plain copy would share the children list and the parent's slot: copies
    // are made under a new name only.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Virtual operations, in this order.
    virtual int GetType() { return TypeObject; }
    virtual bool HasGeometry() { return false; }
    virtual bool IsTransparent() { return false; }
    // Reserved hooks; nothing calls them.
    virtual void Hook1(void*) {}
    virtual void Hook2(void*) {}
    virtual void Hook3(void*) {}
    virtual void UpdateTransform(const D3DXMATRIX& parentWorld);
    virtual void UpdateAnimation() {}
    virtual ~Object();
    virtual bool IsVisible() { return true; }
    virtual const D3DXVECTOR3* GetWorldPosition();
    virtual const D3DXVECTOR3* GetLocalPosition();
    // Clears the static flag here and on every descendant.
    virtual void SetDynamic();
    virtual bool SetShowDebugInfo(bool show);
    virtual bool GetShowDebugInfo() { return m_ShowDebugInfo; }

    // Names and hierarchy --------------------------------------------------
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    Object* GetParent() const { return m_pParent; }
    void SetParent(Object* parent) { m_pParent = parent; }
    const std::string& GetParentName() const { return m_ParentName; }
    void SetParentName(const std::string& name) { m_ParentName = name; }
    const std::vector<Object*>& GetChildren() const { return m_Children; }
    bool HasChildren() const { return m_HasChildren; }
    // Moves the child here from its old parent.
    void AddChild(Object* child);
    // Removes the first occurrence; the child keeps its parent pointer.
    void RemoveChild(Object* child);
    // Every child in order, then recursively each child's own descendants.
    void ForEachDescendant(const std::function<void(Object*)>& callable);
    void PrintHierarchy(const std::string& prefix);

    // Transforms ------------------------------------------------------------
    D3DXMATRIX& GetLocalMatrix() { return m_Local; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_Local; }
    D3DXMATRIX& GetWorldMatrix() { return m_World; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_World; }
    void SetWorldMatrix(const D3DXMATRIX& m) { m_World = m; }
    // Writes the translation row; clears this object's static flag only.
    void SetLocalPosition(float x, float y, float z);
    // On a static object also SetDynamic.
    void SetLocalMatrix(const D3DXMATRIX& m);
    void SetStatic(bool isStatic) { m_Static = isStatic; }
    bool IsStatic() const { return m_Static; }
    // Walks the subtree once per frame (debug display, modifiers, children).
    void Update();
    static void DumpMatrix(CLog& log, const D3DXMATRIX& m);

    // Matrix animation ------------------------------------------------------
    void StartMatrixAnimation(unsigned fromMs, unsigned toMs, float offsetMs, float speed, int cycles, bool recursive,
                              bool resetOnEnd);
    void StartMatrixAnimationBlended(float offsetMs, unsigned fromMs, unsigned toMs, float speed, float blendTime,
                                     int cycles, bool recursive, bool resetOnEnd);
    void StopMatrixAnimation(bool recursive, bool resetToFirstFrame);
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed();
    bool IsMatrixAnimationPlaying(bool recursive);
    bool HasMatrixAnimation() const { return GetMatrixFrameCount() >= 2; }
    size_t GetMatrixFrameCount() const { return m_KeyFrames ? m_KeyFrames->size() : 0; }
    float GetMatrixAnimationTime();     // milliseconds
    float GetMatrixAnimationProgress(); // 0..1
    // The record lives in one program-wide buffer that the next call overwrites.
    const MatrixFrameRecord* GetFirstMatrixFrame();
    void SetStartAnimationFromParent(bool flag, bool recursive);
    bool GetStartAnimationFromParent() const { return m_StartWithParent; }
    void AddMatrixFrame(unsigned timeMs, const D3DXMATRIX& m);
    void ClearMatrixFrames();
    void SetMatrixAnimationReversed(bool reversed);
    bool IsMatrixAnimationReversed() const { return m_Reversed; }
    void MakeAnimationDataUnique();
    void AddMatrixAnimationEvent(float time, const AnimationEventCallback& callback, int userValue);
    void ClearMatrixAnimationEvents() { m_Events.clear(); }
    float GetFramePeriod() const { return m_FramePeriod; }
    void SetFramePeriod(float seconds) { m_FramePeriod = seconds; }
    int GetAnimationStartTime() const { return m_AnimStartMs; }
    int GetAnimationEndTime() const { return m_AnimEndMs; }
    void SetAnimationTimes(int startMs, int endMs)
    {
        m_AnimStartMs = startMs;
        m_AnimEndMs = endMs;
    }
    const std::vector<D3DXMATRIX>& GetMatrixFrames() const { return *m_KeyFrames; }
    const std::vector<float>& GetMatrixFrameTimes() const { return *m_KeyFrameTimes; }
    const std::vector<int>& GetTickTable() const { return m_TickTable; }
    float GetTickPeriod() const { return m_TickPeriod; } // milliseconds
    CTimer& GetAnimationClock() { return m_AnimClock; }

    // Billboards ------------------------------------------------------------
    bool IsBillboard() const { return m_Billboard; }
    void SetBillboard(bool b) { m_Billboard = b; }
    bool IsBillboardAroundZ() const { return m_BillboardAroundZ; }
    void SetBillboardAroundZ(bool b) { m_BillboardAroundZ = b; }
    bool IsBillboardAlongView() const { return m_BillboardAlongView; }
    void SetBillboardAlongView(bool b) { m_BillboardAlongView = b; }

    // Modifiers -------------------------------------------------------------
    void AddModifier(ObjectModifier* modifier) { m_Modifiers.push_back(modifier); }
    void AddModifierDeferred(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }
    void RemoveModifier(ObjectModifier* modifier);
    int GetModifierCount() const { return static_cast<int>(m_Modifiers.size()); }
    ObjectModifier* GetModifier(int index) const;
    ObjectModifier* FindModifier(const std::string& name, int index) const;

    // User data and debugging ----------------------------------------------
    // Null until set (or loaded from the pack record).
    ObjectUserData& GetUserData();
    const ObjectUserData& GetUserData() const;
    void DrawDebugInfo();

    // Geometry --------------------------------------------------------------
    float GetDistanceTo(float x, float y, float z);
    float GetLocalDistanceTo(float x, float y, float z);
    // out = b x (1 - t) + a x t, element by element.
    static void BlendMatrices(const D3DXMATRIX& a, const D3DXMATRIX& b, float t, D3DXMATRIX& out);
    // m = rotation x scale (upper 3x3) with translation = identity + m's fourth row.
    static void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX& translation, D3DXMATRIX& scale, D3DXMATRIX& rotation);

protected:
    // The key-frame step of UpdateTransform.
    void EvaluateMatrixAnimation();
    void ApplyBillboard();
    void FireEvents(float a);

    D3DXMATRIX m_Local;
    D3DXMATRIX m_World;
    D3DXMATRIX m_BlendStart;
    bool m_Playing = false;
    int m_Cycles = 0;
    float m_Duration = 0;
    float m_Start = 0;
    bool m_ResetOnEnd = false;
    float m_LastClockReading = 0;
    CLocalTimer m_AnimClock;
    bool m_StartWithParent = true;
    bool m_Blending = false;
    float m_BlendTime = 0;
    std::vector<Object*> m_Children;
    bool m_Static = false;
    std::string m_Name;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_pParent = nullptr;
    std::string m_ParentName;
    int m_AnimStartMs = 0;
    int m_AnimEndMs = 0;
    std::shared_ptr<std::vector<D3DXMATRIX>> m_KeyFrames;
    std::shared_ptr<std::vector<float>> m_KeyFrameTimes;
    float m_TickPeriod = 0; // milliseconds
    std::vector<int> m_TickTable;
    bool m_HasChildren = false;
    bool m_Billboard = false;
    bool m_BillboardAroundZ = false;
    bool m_BillboardAlongView = false;
    float m_FramePeriod = 0;
    float m_LastEventTime = 0;
    std::vector<AnimationEvent> m_Events;
    bool m_Reversed = false;
    bool m_ShowDebugInfo = false;
    std::unique_ptr<ObjectUserData> m_UserData; // made on first write
};
