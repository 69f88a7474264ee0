// A walking person of the scene: its objects, its navigation and turning
// state, its animation state, its script variables and coroutines and the
// per-frame step.
#pragma once
#include "Engine/Scene/AnimationController.h"
#include "Engine/Units/LuaBinding.h"
#include "Engine/Units/Path.h"
#include "Engine/Utils/Timer.h"

#include <d3dx9math.h>

#include <cfloat>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct lua_State;
class CUnitSurface;
class GeomObject;
class Object;
class Scene;
class UnitManager;
class lua_Object;

// One animation start as the unit describes it to its controller.
struct UnitAnimationRecord
{
    std::string name;
    int cycles = -1;
    float blendTime = 0;   // seconds; 0 starts without blending
    float startOffset = 0; // seconds
    bool startForChildren = true;
    bool resetOnEnd = false;
    float startTime = 0; // the controller's clock time of the last successful start
};

class CUnit
{
public:
    enum MovementState
    {
        StateMoving = 1,
        StateResolve = 2,
        StateAvoid = 3
    };
    enum AccelerationType
    {
        AccelerationAutomatic = 1,
        AccelerationManual = 2
    };

    struct Coroutine
    {
        std::string name;
        int reference;
    };
    struct SpeedDependentAnimation
    {
        AnimationController::Animation* animation; // not owned
        float referenceSpeed;
    };
    struct SetParameters
    {
        float startSpeed;
        float endSpeed;
    };

    // "None" for the target and the other optional points.
    static const D3DXVECTOR3 kNoPoint;

    CUnit();
    ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // ---- Set-up, lifecycle and the per-frame step ---------------------------------------
    void SetMesh(GeomObject* mesh);
    void UpdateCullingBox();
    bool IsInFrustum();
    void SetFrustumCulling(bool enabled);
    void CreateCoroutine(lua_State* state, const std::string& functionName);
    void AddCoroutine(lua_State* state, const std::string& functionName);
    void CopySettingsFrom(const CUnit& other);
    void Update(lua_State* state);
    void DrawDebugInfo();

    // ---- Placement, speed and transform -------------------------------------------------
    // Writes the root object's local matrix from position, yaw (one step
    // toward the direction's heading), scale and user angles; the height may
    // glide from previousHeight at the Z change speed.
    void ApplyTransform(float previousHeight);
    void UpdateSpeed();
    bool SetPositionChecked(const D3DXVECTOR3& position);
    void ForceSetPosition(const D3DXVECTOR3& position);
    bool PlaceAround(const D3DXVECTOR3& centre, float radius);
    bool FindRandomSurfacePosition(D3DXVECTOR3* position);
    // A random grid node between the two distances from the centre, else any
    // free surface position, else (0, 0, 0).
    D3DXVECTOR3 GetRandomSurfacePositionEx(const D3DXVECTOR3& centre, float innerRadius, float outerRadius);
    bool SetDistanceOnPath(float distance);
    bool BuildPath(const D3DXVECTOR3& point);
    void Move();
    bool SetCustomPath(const std::string& name);
    // The distance on the custom path at which the joining path ends.
    bool BuildIntermediatePath(const std::string& name, float joinLength, float* joinedDistance);
    void SetGetPositionFromSurface(bool on);
    bool SetZPosChangeSpeed(float speed);
    void SetScale(float scale);
    void SetSpeed(float speed) { m_Speed = speed; }
    void SetMaxSpeed(float speed) { m_MaxSpeed = speed; }
    void SetMinSpeed(float speed) { m_MinSpeed = speed; }
    void SetAccelerationDist(float distance) { m_AccelerationDistance = distance < 0.1f ? 0.1f : distance; }
    void SetDecelerationDist(float distance) { m_DecelerationDistance = distance < 0.1f ? 0.1f : distance; }
    void SetUseAcceleration(bool on);
    bool SetAccelerationType(const std::string& type);
    void SetDestSpeed(float speed) { m_DestinationSpeed = speed; }
    void SetPathLoop(bool loop) { m_Path.m_Loop = loop; }
    void SetUseSmoothPath(bool smooth) { m_Path.m_Smooth = smooth; }

    // ---- Animation --------------------------------------------------------------------------
    void AddSkeletalAnimation(const std::string& name, const std::string& rootBoneName, const std::string& meshName,
                              float startFrame, float endFrame);
    void AddMeshAnimation(const std::string& name, float startFrame, float endFrame);
    void AddMatrixAnimation(const std::string& name, float startFrame, float endFrame);
    bool StartUnblockedAnimation(const std::string& name, float cycles, bool startForChildren, bool resetOnEnd);
    bool StartUnblockedAnimationBlending(const std::string& name, float cycles, float blendTime, bool startForChildren,
                                         bool resetOnEnd);
    void StopAnimation(const std::string& name);
    bool IsAnimationStarted(const std::string& name);
    // Without a name: a current animation exists and some animation plays.
    bool IsAnyAnimationStarted() const;
    float GetAnimationLength(const std::string& name);
    void SetAnimationSpeed(const std::string& name, float speed);
    float GetAnimationSpeed(const std::string& name) const;
    void AddSpeedDependentAnimation(const std::string& name, float referenceSpeed);
    void SetCollisionExternalAnimation(const std::string& name, float cycles, float blendTime, bool startForChildren,
                                       bool resetOnEnd);
    void EnableCollisionExternalAnimation(bool on) { m_CollisionAnimationEnabled = on; }
    void SetUseAnimationSet(bool on);
    void AddAnimationToSet(const std::string& name);
    void ClearAnimationSet();
    void SetAnimationSetLoop(bool loop);
    void AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed);
    size_t GetNumAnimationsInSet() const { return m_AnimationSet.size(); }
    size_t GetNumAnimationsInSetName(const std::string& name) const;
    std::string GetCurrentSetAnimation() const;
    // The next name of the set (empty at its end).
    std::string AdvanceAnimationSet();
    void UpdateAnimationSet();
    void UpdateSpeedDependentAnimations();
    void UpdateCollisionAnimation();
    bool IsCollisionAnimationPlaying() const;

    // ---- Path following and collisions -----------------------------------------------------
    void StepFollowPath(const D3DXVECTOR3& destination);
    void StepMoveTo(const D3DXVECTOR3& destination);
    void StepRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& destination);
    bool FindCollidingUnits();
    bool PushLowerPriorityUnit(CUnit* other);
    bool MoveAsideTo(const D3DXVECTOR3& point);
    void StartResolving(float stepLength);
    int ChooseAvoidSide(CUnit* other);
    bool BuildDetour(CUnit* other, int side, float stepLength);
    CUnit* FindUnitToAvoid();
    bool IsHeadOn(CUnit* other);
    void SlowDown(float factor);
    void EndSlowDown();
    const char* GetStateName() const;
    bool IsInFieldOfView(const CUnit* other) const;
    // Distances from the position: to another unit's position (other not
    // null), and to the world position of the script object's scene object
    // (none, reported, when it has none).
    float GetDistanceToUnit(const CUnit* other) const;
    std::optional<float> GetDistanceToObject(lua_Object* object) const;
    // One round-path step between the world positions of the two script
    // objects' scene objects; reported, and no step, when one has none.
    void StepRoundPathBetween(lua_Object* centre, lua_Object* destination);
    // The script object's scene object moves under the unit's root object,
    // and back under the scene's root object, keeping its place in the world.
    void Link(lua_Object* object);
    void Unlink(lua_Object* object);
    void AllowAvoidingCollisions(bool on) { m_AllowAvoidingCollisions = on; }
    void PushLowerPriorityFromPath(bool on) { m_PushLowerPriority = on; }
    void SetAllowPriorityWhileResolving(bool on) { m_AllowPriorityWhileResolving = on; }
    void SetRadius(float radius) { m_Radius = radius; }
    void SetFOV(float angle) { m_FieldOfView = angle; }

    // ---- Turning ---------------------------------------------------------------------------------
    float StepYaw(float targetYaw);
    float StepYawAccelerated(float targetYaw);
    bool TurnTowards(const D3DXVECTOR3& point);
    bool TurnAlongPath(const D3DXVECTOR3& point);
    // TurnTowards the world position of the script object's scene object, or
    // of the other unit's root object; false, reported, without one.
    bool TurnToObject(lua_Object* object);
    bool TurnToUnit(CUnit* other);
    void TurnToPositionAtOnce(const D3DXVECTOR3& point);
    void TurnByAngle(float angle);
    // Takes the place and heading of the script object's scene object at
    // once; nothing changes without one.
    void SetPositionFromObject(lua_Object* object);
    void SetUseSmoothRotation(bool on) { m_SmoothRotation = on; }
    // Degrees per second, kept in radians.
    void SetRotationSpeedDegrees(float degrees);
    float GetRotationSpeedDegrees() const;
    void SetMaxRotSpeed(float radians) { m_MaxRotationSpeed = radians; }
    void SetMinRotSpeed(float radians) { m_MinRotationSpeed = radians; }
    void SetRotAccelerationDist(float radians) { m_RotationAccelerationAngle = radians; }
    void SetRotDecelerationDist(float radians) { m_RotationDecelerationAngle = radians; }
    void SetUseRotAcceleration(bool on);
    // Degrees, kept in radians; used by the next matrix write.
    void SetUserAngles(float x, float y, float z);
    void SetUserAngle(int axis, float degrees);
    void SetUserAngleX(float degrees) { SetUserAngle(0, degrees); }
    void SetUserAngleY(float degrees) { SetUserAngle(1, degrees); }
    void SetUserAngleZ(float degrees) { SetUserAngle(2, degrees); }
    void SetVariable(const std::string& name, const std::string& value) { m_Variables[name] = value; }
    // The unit's name line that follows the reports of its script methods.
    void LogNameLine() const;

    // ---- Hand-written script methods, in the order of the class's method table --------------------
    // The other methods of the table are described there by their native call.
    int GetPosition(lua_State* state);
    int GetDirection(lua_State* state);
    int StartUnblockedAnimation(lua_State* state);
    int StopAnimation(lua_State* state);
    int IsAnimationStarted(lua_State* state);
    int TurnToPositionAtOnce(lua_State* state);
    int SetAnimationSpeed(lua_State* state);
    int AddDebugString(lua_State* state);
    int SetVisible(lua_State* state);
    int IsValidSurfacePosition(lua_State* state);
    int LyingInFrustum(lua_State* state);
    int SetBoundingBoxScale(lua_State* state);
    int GetRandomSurfacePosition(lua_State* state);
    int GetRandomSurfacePositionEx(lua_State* state);
    int GetPathLength(lua_State* state);
    int BuildIntermediatePath(lua_State* state);
    int AddSpeedDependentAnimation(lua_State* state);
    int GetNearestUnit(lua_State* state);
    int GetGeomObjectName(lua_State* state);
    int GetRootDummyName(lua_State* state);
    int GetVariable(lua_State* state);
    int GetRandomSurfacePositionCollection(lua_State* state);
    int AddSetAnimationParameters(lua_State* state);
    int AddCoroutine(lua_State* state);

    // ---- Set by the manager that creates the unit --------------------------------------------
    void SetName(const std::string& name) { m_Name = name; }
    void SetRootObject(Object* root) { m_RootObject = root; }
    void SetScene(Scene* scene) { m_Scene = scene; }
    void SetManager(UnitManager* manager) { m_Manager = manager; }
    void SetSurface(CUnitSurface* surface);
    void SetPriority(int priority) { m_Priority = priority; }
    void SetZChangeSpeed(float speed) { m_ZChangeSpeed = speed; }
    void SetScriptObject(int reference, LuaScriptObject* scriptObject);
    // The manager let go of the unit: its script object no longer reaches it.
    void DetachScriptObject();
    void SetBoundingBoxScale(float scale) { m_BoundingBoxScale = scale; }
    void SetDebugOutput(bool on) { m_DebugOutput = on; }

    // ---- Read-outs ----------------------------------------------------------------------------------
    const std::string& GetName() const { return m_Name; }
    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    const D3DXVECTOR3& GetTarget() const { return m_Target; }
    Object* GetRootObject() const { return m_RootObject; }
    GeomObject* GetMesh() const { return m_Mesh; }
    Scene* GetScene() const { return m_Scene; }
    UnitManager* GetManager() const { return m_Manager; }
    CUnitSurface* GetSurface() const { return m_Surface; }
    AnimationController& GetAnimations() { return *m_Animations; }
    CPath& GetPath() { return m_Path; }
    CLocalTimer& GetClock() { return m_Clock; }
    float GetRadius() const { return m_Radius; }
    float GetSpeed() const { return m_Speed; }
    int GetPriority() const { return m_Priority; }
    float GetZChangeSpeed() const { return m_ZChangeSpeed; }
    float GetYaw() const { return m_Yaw; }
    int GetMovementState() const { return m_MovementState; }
    int GetAccelerationType() const { return m_AccelerationType; }
    float GetDestinationSpeed() const { return m_DestinationSpeed; }
    bool GetSmoothRotation() const { return m_SmoothRotation; }
    float GetFieldOfView() const { return m_FieldOfView; }
    bool GetFrustumCulling() const { return m_FrustumCulling; }
    bool GetInFrustum() const { return m_InFrustum; }
    float GetBoundingBoxScale() const { return m_BoundingBoxScale; }
    const D3DXVECTOR3* GetCullingBox() const { return m_CullingBox; }
    bool GetDebugOutput() const { return m_DebugOutput; }
    float GetScale() const { return m_Scale; }
    float GetPathDistance() const { return m_PathDistance; }
    bool GetOnPosition() const { return m_OnPosition; }
    float GetRotationSpeed() const { return m_RotationSpeed; }
    float GetMaxRotationSpeed() const { return m_MaxRotationSpeed; }
    float GetAccelerationDistance() const { return m_AccelerationDistance; }
    bool GetPositionFromSurface() const { return m_PositionFromSurface; }
    float GetMaxSpeed() const { return m_MaxSpeed; }
    float GetMinSpeed() const { return m_MinSpeed; }
    float GetDecelerationDistance() const { return m_DecelerationDistance; }
    bool GetUseAcceleration() const { return m_UseAcceleration; }
    float GetMinRotationSpeed() const { return m_MinRotationSpeed; }
    float GetRotationAccelerationAngle() const { return m_RotationAccelerationAngle; }
    float GetRotationDecelerationAngle() const { return m_RotationDecelerationAngle; }
    bool GetUseRotationAcceleration() const { return m_UseRotationAcceleration; }
    bool GetAllowAvoidingCollisions() const { return m_AllowAvoidingCollisions; }
    bool GetPushLowerPriority() const { return m_PushLowerPriority; }
    bool GetAllowPriorityWhileResolving() const { return m_AllowPriorityWhileResolving; }
    const D3DXVECTOR3& GetRoundPathCentre() const { return m_RoundPathCentre; }
    const D3DXVECTOR3& GetRoundPathDestination() const { return m_RoundPathDestination; }
    float GetCollisionRadiusFactor() const { return m_CollisionRadiusFactor; }
    bool GetCollisionDetected() const { return m_CollisionDetected; }
    bool GetBlocked() const { return m_Blocked; }
    bool GetSlowed() const { return m_Slowed; }
    const std::set<CUnit*>& GetNearUnits() const { return m_NearUnits; }
    const std::vector<CUnit*>& GetCollidingUnits() const { return m_CollidingUnits; }
    // Drops another unit from the neighbours this one remembers, before that
    // unit is freed.
    void ForgetUnit(const CUnit* other);
    float GetPauseUntil() const { return m_PauseUntil; }
    float GetResolveTime() const { return m_ResolveTime; }
    int GetAvoidSide() const { return m_AvoidSide; }
    const D3DXVECTOR3& GetRotationStartDirection() const { return m_RotationStartDirection; }
    const D3DXVECTOR3& GetUserAngles() const { return m_UserAngles; }
    const UnitAnimationRecord& GetCurrentAnimation() const { return m_CurrentAnimation; }
    const UnitAnimationRecord& GetCollisionAnimation() const { return m_CollisionAnimation; }
    bool GetCollisionAnimationEnabled() const { return m_CollisionAnimationEnabled; }
    bool GetUseAnimationSet() const { return m_UseAnimationSet; }
    bool GetAnimationSetLoop() const { return m_LoopAnimationSet; }
    const std::vector<SpeedDependentAnimation>& GetSpeedDependentAnimations() const
    {
        return m_SpeedDependentAnimations;
    }
    void SetYaw(float yaw) { m_Yaw = yaw; }
    void SetDirection(const D3DXVECTOR3& direction) { m_Direction = direction; }
    const std::list<Coroutine>& GetCoroutines() const { return m_Coroutines; }
    int GetScriptObjectReference() const { return m_ScriptObjectReference; }
    std::map<std::string, std::string>& GetVariables() { return m_Variables; }
    std::vector<std::string>& GetDebugStrings() { return m_DebugStrings; }

private:
    // ApplyTransform's steps 4 and 5: the matrix from the fields as they are.
    void WriteMatrix();
    // The target yaw of the direction's heading, in [0, 2 pi).
    float TargetYaw() const;
    // One frame along the path: the step length; *found whether the path gave a position.
    float Advance(bool* found);
    // Undo of Advance, and the detour on an overlap no push removes.
    void CheckCollisions(float savedDistance, const D3DXVECTOR3& savedPosition, const D3DXVECTOR3& savedDirection,
                         float step);
    // The pause before a step; true while it lasts.
    bool Paused();

    // What tells the three movement steps apart in the states Moving and
    // Resolve: the re-plan from the position to the goal, how the goal is
    // forgotten (so that the next call plans afresh), where the unit stands
    // at the end of the path, and which outcome of the re-plan after a
    // detour's time forgets the goal: its success (true), or its failure,
    // which then also forgets it when the walked detour cannot be left.
    struct Route
    {
        bool (CUnit::*plan)();
        void (CUnit::*forget)();
        D3DXVECTOR3 end;
        bool replanForgetsGoal;
    };
    void StepAlongRoute(const Route& route);
    bool PlanGridPath();
    bool PlanLine();
    // Nothing is planned once the round path was forgotten.
    bool PlanRoundPath();
    void ForgetTarget();
    void ForgetRoundPath();
    // The parts of StepFollowPath: the soft contact of close units, the plan
    // to a new destination (false, with the failure marked, when there is no
    // path), the start and the step of avoiding a unit met head-on.
    void UpdateSoftContact(float now, float frame);
    bool PlanFollowPath(const D3DXVECTOR3& destination);
    void StartAvoiding(float now);
    void StepAvoid(float now, float frame);
    bool StartRecord(UnitAnimationRecord& record);
    // The scene object of a script-object argument; null after the report
    // "Error at function CUnit::<method>: the lua_Object has no scene object."
    Object* ArgumentObject(lua_Object* object, const char* method) const;
    // Link and Unlink: the scene object of the script object, checked; null
    // after a report.
    Object* LinkArgument(lua_Object* object, const char* method) const;
    // One step of turning toward the heading of the direction; true once the
    // drawn yaw faces it.
    bool StepTurnToDirection();
    // The manager's custom path of that name, or null.
    CPath* FindCustomPath(const std::string& name) const;
    AnimationController::Animation* FindAnimation(const std::string& name) const;
    void AddCoroutine(lua_State* state, const std::string& functionName, const std::string& globalName,
                      const char* errorFormat);
    // Shows or hides the mesh and its GeomObject children and switches the
    // software skinning of every skeletal animation with them.
    void ShowMesh(bool visible);

    // Fields in the order of the unit's data model.
    std::string m_Name;
    Object* m_RootObject = nullptr;
    GeomObject* m_Mesh = nullptr;
    Scene* m_Scene = nullptr;
    std::unique_ptr<AnimationController> m_Animations;
    UnitManager* m_Manager = nullptr;
    CUnitSurface* m_Surface = nullptr;
    float m_Radius = 0;
    CPath m_Path;
    float m_Speed = 10.0f;
    float m_PathDistance = 0;
    int m_Priority = 0;
    float m_ResolveTime = 0;
    D3DXVECTOR3 m_Position{0, 0, 0};
    D3DXVECTOR3 m_Target = kNoPoint;
    D3DXVECTOR3 m_Direction;
    CLocalTimer m_Clock;
    std::list<Coroutine> m_Coroutines;
    float m_PauseUntil = 0;
    bool m_OnPosition = true;
    bool m_SmoothRotation = true;
    float m_Yaw = FLT_MAX;
    float m_RotationSpeed = D3DX_PI / 2;
    float m_ZChangeSpeed = 0;
    int m_MovementState = StateMoving;
    int m_AvoidSide = 1;
    std::vector<CUnit*> m_CollidingUnits;
    bool m_PositionFromSurface = true;
    bool m_AllowPriorityWhileResolving = false;
    D3DXVECTOR3 m_RoundPathCentre = kNoPoint;
    D3DXVECTOR3 m_RoundPathDestination = kNoPoint;
    bool m_DebugOutput = false;
    bool m_AllowAvoidingCollisions = false;
    float m_AvoidEndTime = 0;
    bool m_UseAcceleration = false;
    int m_AccelerationType = AccelerationAutomatic;
    float m_DestinationSpeed = 10.0f;
    float m_MaxSpeed = 10.0f;
    float m_MinSpeed = 1.0f;
    float m_AccelerationDistance = 10.0f;
    float m_DecelerationDistance = 10.0f;
    bool m_UseRotationAcceleration = false;
    float m_MaxRotationSpeed = D3DX_PI / 2;
    float m_MinRotationSpeed = D3DX_PI / 20;
    float m_RotationAccelerationAngle = D3DX_PI / 4;
    float m_RotationDecelerationAngle = D3DX_PI / 4;
    D3DXVECTOR3 m_RotationStartDirection = kNoPoint;
    bool m_CollisionDetected = false;
    bool m_PushLowerPriority = false;
    bool m_FrustumCulling = false;
    bool m_InFrustum = true;
    float m_BoundingBoxScale = 1.0f;
    D3DXVECTOR3 m_CullingBox[8];
    std::vector<SpeedDependentAnimation> m_SpeedDependentAnimations;
    float m_FieldOfView = D3DX_PI / 2;
    std::map<std::string, std::string> m_Variables;
    bool m_Blocked = false;
    bool m_ResumeAnimation = false;
    UnitAnimationRecord m_CurrentAnimation;
    bool m_CollisionAnimationEnabled = false;
    UnitAnimationRecord m_CollisionAnimation;
    float m_Scale = 1.0f;
    std::list<std::string> m_AnimationSet;
    std::list<std::string>::iterator m_SetPosition;
    std::map<std::string, SetParameters> m_SetParameters;
    UnitAnimationRecord m_SetAnimation;
    bool m_UseAnimationSet = false;
    bool m_SetAnimationStarted = false;
    bool m_LoopAnimationSet = false;
    std::vector<std::string> m_DebugStrings;
    D3DXVECTOR3 m_UserAngles{0, 0, 0};
    int m_ScriptObjectReference = -1;
    float m_CollisionRadiusFactor = 1.0f;
    bool m_NearOtherUnit = false;
    float m_CloseContactDeadline = 0;
    float m_SlowDownEndTime = 0;
    std::set<CUnit*> m_NearUnits;
    float m_RememberedSpeed = 0;
    bool m_Slowed = false;

    // Not owned: the script object the unit belongs to, so that native code
    // that frees the unit can disarm it (null for a unit no manager set up).
    LuaScriptObject* m_ScriptObject = nullptr;
};

template <> struct LuaClass<CUnit>
{
    static const char* const name;
    static const LuaMethod<CUnit> methods[];
    static int reference;
    static CUnit* Create(lua_State* state);
};
