// The script classes through which the unit scripts see the application and
// the scene: lua_Proxy (scenes, time, tuning values, the per-frame script
// run), lua_Scene (script objects of scene objects, name lists, unit clones),
// lua_Object and lua_GeomObject (transforms, links, animations, materials,
// the debug display). Their script objects are made by the class tables of
// LuaBinding.h.
#pragma once
#include "Engine/Units/LuaBinding.h"
#include "Engine/Utils/Timer.h"

#include <d3dx9math.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

class AnimationController;
class GeomObject;
class Object;
class Scene;
class TuningControl;

// ---- lua_Object ---------------------------------------------------------------------

class lua_Object
{
public:
    enum Kind
    {
        KindObject = 1,
        KindGeomObject = 2
    };

    lua_Object();
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    // The label and the cube of the debug display, when switched on.
    virtual void DrawDebug();
    // Angles of the world matrix in radians; the third is always 0.
    void ComputeEulerAngles(float* angles) const;

    // Script methods (self already removed).
    int GetPosition(lua_State* state);
    int SetPosition(lua_State* state);
    int AddAnimation(lua_State* state);
    int StartAnimation(lua_State* state);
    int StopAnimation(lua_State* state);
    int Link(lua_State* state);
    int Unlink(lua_State* state);
    int Clone(lua_State* state);
    int IsAnimationStarted(lua_State* state);
    int StartUnblockedAnimation(lua_State* state);
    int SetStartAnimationFromParent(lua_State* state);
    int GetDistanceToUnit(lua_State* state);
    int GetDistanceToCamera(lua_State* state);
    int SetAnimationSpeed(lua_State* state);
    int PrintHierarchyToLog(lua_State* state);
    int SetMatrixFromObject(lua_State* state);
    int SetMatrixFromObjectAbs(lua_State* state);
    int GetEulerAngles(lua_State* state);

    Object* GetObject() const { return m_Object; }
    Scene* GetScene() const { return m_Scene; }
    int GetWrapperKind() const { return m_WrapperKind; }
    bool GetDebugOutput() const { return m_DebugOutput; }
    float GetBoxSize() const { return m_BoxSize; }
    AnimationController& GetAnimations() { return *m_Animations; }
    // The natives of the described script methods that need a scene object.
    bool HasTarget(lua_State* state, const char* method) { return HasObject(state, method); }
    const std::string& GetObjectName() const;
    const std::string& GetObjectParentName() const;
    // Turns about the object's own X, Y or Z axis (R x local), about the
    // parent's Z axis (local x R), in degrees; a uniform scale.
    void TurnAboutX(float degrees);
    void TurnAboutY(float degrees);
    void TurnAboutZ(float degrees);
    void TurnAboutParentZ(float degrees);
    void ScaleBy(float factor);
    void SetDebugOutput(bool on) { m_DebugOutput = on; }
    void SetBoxSize(float size) { m_BoxSize = size; }
    // The name line that follows the reports of the script methods.
    void LogNameLine() const;

    // Attaches the scene object; done once by the lua_Scene that made the
    // wrapper, which also lists it and knows its script object.
    void Attach(Object* object, Scene* scene, lua_Scene* owner, LuaScriptObject* scriptObject);
    void DetachOwner() { m_Owner = nullptr; }
    LuaScriptObject* GetScriptObject() const { return m_ScriptObject; }

protected:
    explicit lua_Object(int wrapperKind);
    // The object's name for the log lines ("" without an object).
    const char* NameText() const;
    // Logs the method and clears the stack when there is no scene object.
    bool HasObject(lua_State* state, const char* method);
    // axis 0, 1, 2: about the own X, Y, Z axis; 3: about the parent's Z axis; 4: a uniform scale.
    void Transform(int axis, float value);
    int SetMatrixFrom(lua_State* state, const char* method, bool world);

    bool m_DebugOutput = false;
    float m_BoxSize = 50.0f;
    Object* m_Object = nullptr;
    Scene* m_Scene = nullptr;
    std::unique_ptr<AnimationController> m_Animations;
    int m_WrapperKind;
    // Not owned: the lua_Scene whose list holds this wrapper (cleared when
    // that lua_Scene goes first) and the wrapper's own script object.
    lua_Scene* m_Owner = nullptr;
    LuaScriptObject* m_ScriptObject = nullptr;
};

// ---- lua_GeomObject ----------------------------------------------------------------

class lua_GeomObject : public lua_Object
{
public:
    lua_GeomObject();
    ~lua_GeomObject() override;

    int Clone(lua_State* state);
    bool HasTarget(lua_State* state, const char* method) { return HasGeomObject(state, method); }
    bool IsObjectVisible() const;
    int SetVisible(lua_State* state);
    int AddMeshAnimation(lua_State* state);
    int AddSkeletalAnimation(lua_State* state);
    int SetMaterial(lua_State* state);
    int GetMaterialName(lua_State* state);

    GeomObject* GetGeomObject() const;

private:
    bool HasGeomObject(lua_State* state, const char* method);
    void LogGeomNameLine() const;
};

// ---- lua_Scene ------------------------------------------------------------------------

class lua_Scene
{
public:
    lua_Scene() = default;
    ~lua_Scene();
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    int GetObject(lua_State* state);
    int GetGeomObject(lua_State* state);
    int FillTableWithObjectNames(lua_State* state);
    int FillTableWithGeomObjectNames(lua_State* state);
    int CloneUnitObject(lua_State* state);
    int HasObject(lua_State* state);

    void DeleteAllObjects(lua_State* state);
    void DeleteLuaObject(lua_State* state, lua_Object* wrapper);
    void DeleteLuaGeomObject(lua_State* state, lua_GeomObject* wrapper);

    Scene* GetScene() const { return m_Scene; }
    void SetScene(Scene* scene) { m_Scene = scene; }
    const std::vector<lua_Object*>& GetWrappers() const { return m_Wrappers; }

    // A wrapper's destructor takes it off the list, so that a wrapper whose
    // script object was collected is never reached again.
    void ForgetWrapper(lua_Object* wrapper);
    // The proxy that holds this lua_Scene as its main scene or in a scene
    // record; told when this lua_Scene is freed first.
    void SetProxy(lua_Proxy* proxy, LuaScriptObject* scriptObject);
    void DetachProxy() { m_Proxy = nullptr; }
    LuaScriptObject* GetScriptObject() const { return m_ScriptObject; }

private:
    lua_Object* FindByName(const std::string& name) const;
    void Append(lua_Object* wrapper);
    int FillTableWithNames(lua_State* state, bool geomObjectsOnly, const char* badPattern, const char* badCount,
                           const char* checkName);
    void DeleteWrapper(lua_State* state, lua_Object* wrapper, const char* checkName);

    Scene* m_Scene = nullptr;
    std::vector<lua_Object*> m_Wrappers;
    lua_Proxy* m_Proxy = nullptr;
    LuaScriptObject* m_ScriptObject = nullptr;
};

// ---- lua_Proxy ------------------------------------------------------------------------

// Receives what the script sends with Proxy:SendMessage.
class ScriptMessageListener
{
public:
    virtual void OnScriptMessage(const std::string& text) = 0;

protected:
    ~ScriptMessageListener() = default;
};

// A named scene the script can ask for with GetSceneByName.
struct ScriptSceneRecord
{
    Scene* scene = nullptr;
    lua_Scene* wrapper = nullptr; // made on the first request
    std::string name;             // also the global that holds the wrapper
};

// A Lua global linked to the tuning parameter "LuaVariables." + control name.
class LuaCtrlValue
{
public:
    LuaCtrlValue(const std::string& globalName, const std::string& ctrlName, const std::string& callbackName,
                 bool runCallback, TuningControl* tuning);

    // Stores the parameter's value in the global and, when asked, runs the
    // callback with it in a new coroutine.
    void Update(lua_State* state);

    const std::string& GetGlobalName() const { return m_GlobalName; }
    const std::string& GetCtrlName() const { return m_CtrlName; }

private:
    std::string m_GlobalName;
    std::string m_CtrlName;
    std::string m_CallbackName;
    bool m_RunCallback;
    TuningControl* m_Tuning;
};

class lua_Proxy
{
public:
    static const size_t kMaxChangedNames = 100;

    explicit lua_Proxy(lua_State* state);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    // Script methods.
    int GetScene(lua_State* state);
    int RegisterInCtrl(lua_State* state);
    int GetCtrlValue(lua_State* state);
    int ValueChanged(lua_State* state);
    int GetSceneByName(lua_State* state);

    // The proxy clock's time and last frame time, in seconds.
    float GetClockTime() { return static_cast<float>(m_Clock.GetTime()); }
    float GetClockFrameTime() { return static_cast<float>(m_Clock.GetFrameTime()); }

    // Runs the script's Init in a coroutine; false when it failed.
    bool Init(lua_State* state);
    // The per-frame step: debug displays, the script's Render, changed names.
    void Render(lua_State* state);
    void OnCameraChanged(lua_State* state);
    void DeleteScene();
    void UpdateCtrlValues(lua_State* state);
    void AddChangedName(const std::string& name);
    void ClearChangedNames() { m_ChangedNames.clear(); }
    bool IsNameChanged(const std::string& name) const;
    void AddSceneRecord(Scene* scene, const std::string& name);
    void AddMessageListener(ScriptMessageListener* listener);
    void RemoveMessageListener(ScriptMessageListener* listener);
    void BroadcastMessage(const std::string& text);

    void SetScene(Scene* scene) { m_Scene = scene; }
    void SetTuning(TuningControl* tuning) { m_Tuning = tuning; }
    lua_Scene* GetMainScene() const { return m_MainScene; }
    const std::vector<std::string>& GetChangedNames() const { return m_ChangedNames; }
    const std::vector<std::unique_ptr<LuaCtrlValue>>& GetCtrlValues() const { return m_CtrlValues; }
    CLocalTimer& GetClock() { return m_Clock; }

    // A lua_Scene of this proxy is being freed.
    void ForgetScene(lua_Scene* scene);

private:
    enum RunKind
    {
        RunInit,
        RunRender,
        RunCameraChanged
    };
    bool RunScriptFunction(lua_State* state, const char* function, RunKind kind);
    lua_Scene* MakeScene(lua_State* state, const char* globalName, Scene* scene);

    Scene* m_Scene = nullptr;
    std::string m_SceneName = "MainScene";
    bool m_SceneCreated = false;
    std::vector<std::unique_ptr<LuaCtrlValue>> m_CtrlValues;
    TuningControl* m_Tuning = nullptr;
    lua_Scene* m_MainScene = nullptr;
    lua_State* m_Lua;
    CLocalTimer m_Clock;
    int m_LastStackSize = INT_MAX;
    std::vector<std::string> m_ChangedNames;
    std::vector<std::unique_ptr<ScriptSceneRecord>> m_SceneRecords;
    std::vector<ScriptMessageListener*> m_Listeners;
};
