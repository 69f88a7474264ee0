// The script's window on the application (lua_Proxy: scenes, time, tuning
// values, the Init and per-frame Render runs) and the class tables of the
// four scene script classes.
#include "Engine/Units/LuaScene.h"

#include "Engine/Utils/Log.h"
#include "ScriptMethods.h"
#include "Engine/Utils/TuningControl.h"

#include <algorithm>

namespace
{
// Only reports a wrong height, it does not repair the stack. The expected value is an absolute
// height, so callers take lua_gettop on entry and add or subtract what they push or pop.
void CheckStack(lua_State* state, const char* name, int expected)
{
    if (lua_gettop(state) != expected)
        ReportStackSizeError(name, expected, lua_gettop(state));
}

// lua_tostring gives null for a value that is neither a string nor a number, such as a table
// passed to error(), and null must not reach a %s. The text belongs to Lua, so callers log it
// before they cut the stack back.
const char* ErrorText(lua_State* state, int index)
{
    const char* text = lua_tostring(state, index);
    return text ? text : "(error object is not a string)";
}

// The value record of a tuning parameter, brought back into use and marked
// as asked for; created with value 0 when missing.
TuningControl::CValue* TakeTuningValue(TuningControl* tuning, const std::string& name)
{
    TuningControl::CLeaf* leaf = tuning->GetLeaf(name);
    // Callers treat null differently: LuaCtrlValue::Update publishes 0, while GetCtrlValue hands
    // nil to the script.
    if (!leaf || leaf->GetValueCount() == 0)
        return nullptr;
    leaf->ClearRemoved();
    TuningControl::CValue& value = leaf->GetValue(0);
    value.m_Accessed = true;
    return &value;
}

// Pushes coroutine.<name>.
void PushCoroutineFunction(lua_State* state, const char* name)
{
    // If a script has replaced the global "coroutine" with something that is not a table, nil is
    // pushed instead of indexing it. The caller's lua_pcall then fails with an ordinary error that
    // can be logged.
    lua_getglobal(state, "coroutine");
    if (lua_istable(state, -1))
        lua_getfield(state, -1, name);
    else
        lua_pushnil(state);
    // Takes out the table below the result, so that exactly one value is added on either path.
    // Callers count on this when they give lua_pcall its argument count.
    lua_remove(state, -2);
}

// Pushes the field of the global "Proxy" (class table first, then the
// object's own fields); nil when "Proxy" cannot be indexed.
void PushProxyField(lua_State* state, const char* field)
{
    lua_getglobal(state, "Proxy");
    if (lua_isuserdata(state, -1) || lua_istable(state, -1))
        lua_getfield(state, -1, field);
    else
        lua_pushnil(state);
    // Removes the proxy from under the field, leaving one new value whichever branch ran.
    lua_remove(state, -2);
}
} // namespace

// ---- LuaCtrlValue ---------------------------------------------------------------------

LuaCtrlValue::LuaCtrlValue(const std::string& globalName, const std::string& ctrlName, const std::string& callbackName,
                           bool runCallback, TuningControl* tuning)
    : m_GlobalName(globalName), m_CtrlName(ctrlName), m_CallbackName(callbackName), m_RunCallback(runCallback),
      m_Tuning(tuning)
{
}

// Copies the tuning value into a script global and then, if asked, starts the callback with that
// value in a new coroutine. The global is set first, so the callback already sees the new value
// there, and it keeps that value even when the callback fails.
void LuaCtrlValue::Update(lua_State* state)
{
    const int entry = lua_gettop(state);
    if (!m_Tuning)
        return;
    TuningControl::CValue* record = TakeTuningValue(m_Tuning, m_CtrlName);
    const float value = record ? record->m_Current : 0.0f;
    lua_pushnumber(state, value);
    lua_setglobal(state, m_GlobalName.c_str());

    if (m_RunCallback)
    {
        // The coroutine is kept in a global named after the callback: "OnSpeed" gives
        // "OnSpeed_coroutine". Each update replaces it, so a callback that yielded is not
        // continued, and links with the same callback share the one global.
        const std::string coroutineName = m_CallbackName + "_coroutine";
        PushCoroutineFunction(state, "create");
        lua_getglobal(state, m_CallbackName.c_str());
        // coroutine.create raises an error when the callback global is not a function, for example
        // when it is not defined yet. The protected call turns that into a log line, and the
        // callback is skipped for this update.
        if (lua_pcall(state, 1, 1, 0) != 0)
        {
            LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, -1));
            lua_settop(state, entry);
            return;
        }
        lua_setglobal(state, coroutineName.c_str());
        // Storing the coroutine popped it, so this height equals the one on entry. Whatever resume
        // returns starts at height + 1.
        const int height = lua_gettop(state);
        PushCoroutineFunction(state, "resume");
        lua_getglobal(state, coroutineName.c_str());
        lua_pushnumber(state, value);
        // This branch catches errors of the resume call itself. An error inside the callback does
        // not arrive here, because resume reports it through its return values. LUA_MULTRET is
        // needed as the callback may return or yield several values.
        if (lua_pcall(state, 2, LUA_MULTRET, 0) != 0)
        {
            LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, -1));
            lua_settop(state, entry);
            return;
        }
        // A failed resume returns exactly false and the error. With height 3 the top becomes 5,
        // slot 4 holds false and slot 5 the error. On success the first value is true, so a
        // callback that itself returns false is not mistaken for a failure.
        if (lua_gettop(state) - height == 2 && lua_isboolean(state, height + 1) && !lua_toboolean(state, height + 1))
        {
            LogPrintf(g_Log, "Error while updating ctrl values (coroutine %s).\n", coroutineName.c_str());
            LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, height + 2));
        }
        lua_settop(state, height);
    }
    CheckStack(state, "LuaCtrlValue::Update", entry);
}

// ---- lua_Proxy ------------------------------------------------------------------------

lua_Proxy::lua_Proxy(lua_State* state) : m_Lua(state), m_Clock(1.0f, 0.0, GetGlobalTimer()) {}

// The Lua state must still be open here, since DeleteScene works on it. DeleteScene has to come
// before the loop: through ForgetScene it clears the records that point to the main wrapper, so
// the loop does not touch a deleted object. The wrappers that remain are detached from the proxy,
// not deleted here.
lua_Proxy::~lua_Proxy()
{
    DeleteScene();
    m_CtrlValues.clear();
    LogPrintf(g_Log, "Lua proxy deleted.\n");
    for (const std::unique_ptr<ScriptSceneRecord>& record : m_SceneRecords)
    {
        if (record->wrapper)
            record->wrapper->DetachProxy();
    }
}

lua_Scene* lua_Proxy::MakeScene(lua_State* state, const char* globalName, Scene* scene)
{
    lua_Scene* wrapper = CreateLuaObject<lua_Scene>(state);
    if (!wrapper)
        return nullptr;
    // The new object is still on top of the stack here, and lua_setglobal pops it. The userdata
    // pointer therefore has to be taken before the global is set.
    wrapper->SetProxy(this, static_cast<LuaScriptObject*>(lua_touserdata(state, -1)));
    lua_setglobal(state, globalName);
    wrapper->SetScene(scene);
    return wrapper;
}

// Compares the pointer and must never follow it, because DeleteScene calls this after the wrapper
// has been deleted. All matching records are cleared, and GetSceneByName makes a new wrapper for
// such a record when it is next asked for.
void lua_Proxy::ForgetScene(lua_Scene* scene)
{
    if (m_MainScene == scene)
        m_MainScene = nullptr;
    for (const std::unique_ptr<ScriptSceneRecord>& record : m_SceneRecords)
    {
        if (record->wrapper == scene)
            record->wrapper = nullptr;
    }
}

int lua_Proxy::GetScene(lua_State* state)
{
    // The wrapper is made on the first request. If that fails the flag stays false and the next
    // call tries again. DeleteScene does not clear the flag, so calling this after a deletion does
    // not build a second wrapper.
    if (!m_SceneCreated)
    {
        m_MainScene = MakeScene(state, m_SceneName.c_str(), m_Scene);
        m_SceneCreated = m_MainScene != nullptr;
    }
    lua_getglobal(state, "MainScene");
    return 1;
}

// The script passes global name, control name, callback flag and callback name. Arguments are
// popped from the top, so they are read in reverse, and the numbers in the error texts run from 4
// down to 1. The order of these blocks must match the script's argument order.
int lua_Proxy::RegisterInCtrl(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string callbackName, ctrlName, globalName;
    if (!PopLuaString(state, -1, callbackName))
    {
        LogPrintf(g_Log, "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    bool runCallback = false;
    if (!PopLuaBoolean(state, runCallback))
    {
        LogPrintf(g_Log, "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
        return 0;
    }
    if (!PopLuaString(state, -1, ctrlName))
    {
        LogPrintf(g_Log, "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!PopLuaString(state, -1, globalName))
    {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    // A link reads its value from the tuning tree; without one there is
    // nothing to link to.
    if (!m_Tuning)
    {
        LogPrintf(g_Log, "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
        return 0;
    }
    // The link is owned by the list. The prefix is added here, so a script that registers "Speed"
    // is linked to "LuaVariables.Speed". Registering the same name again adds a second link.
    m_CtrlValues.emplace_back(
        new LuaCtrlValue(globalName, "LuaVariables." + ctrlName, callbackName, runCallback, m_Tuning));
    // Updates at once, so the global is set, and the callback started if requested, before the
    // script's next statement.
    m_CtrlValues.back()->Update(state);
    // The four arguments were popped and nothing is returned to the script.
    CheckStack(state, "lua_Proxy::RegisterInCtrl", entry - 4);
    return 0;
}

int lua_Proxy::GetCtrlValue(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    if (!m_Tuning)
    {
        LogPrintf(g_Log, "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
        lua_pushnil(state);
        return 1;
    }
    // The name is used as given, without the "LuaVariables." prefix that RegisterInCtrl adds. To
    // read a registered control the script must write the whole name, such as
    // "LuaVariables.Speed".
    TuningControl::CValue* value = TakeTuningValue(m_Tuning, name);
    if (value)
        lua_pushnumber(state, value->m_Current);
    else
        lua_pushnil(state);
    // One argument was popped and one result pushed, so the height is the same as on entry.
    CheckStack(state, "lua_Proxy::GetCtrlValue", entry);
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    if (!m_Tuning)
    {
        LogPrintf(g_Log, "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n");
        lua_pushnil(state);
        return 1;
    }
    // Answers from the names gathered by AddChangedName since the last Render ended, as Render
    // empties that list when it finishes.
    lua_pushboolean(state, IsNameChanged(name) ? 1 : 0);
    CheckStack(state, "lua_Proxy::ValueChanged", entry);
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    // Of several records with one name, the first one added answers.
    for (const std::unique_ptr<ScriptSceneRecord>& record : m_SceneRecords)
    {
        if (record->name != name)
            continue;
        // The wrapper is made when a script first asks for the scene, and again if ForgetScene has
        // cleared it. MakeScene stores it in a global with the scene's own name, replacing any
        // script variable of that name.
        if (!record->wrapper)
            record->wrapper = MakeScene(state, name.c_str(), record->scene);
        lua_getglobal(state, name.c_str());
        CheckStack(state, "lua_Proxy::GetSceneByName", entry);
        return 1;
    }
    lua_pushnil(state);
    CheckStack(state, "lua_Proxy::GetSceneByName", entry);
    return 1;
}

// Runs Proxy[function] in a new coroutine stored in "Proxy_Coroutine", with
// the proxy as its argument; a coroutine that yields is never resumed.
bool lua_Proxy::RunScriptFunction(lua_State* state, const char* function, RunKind kind)
{
    const int entry = lua_gettop(state);
    PushCoroutineFunction(state, "create");
    PushProxyField(state, function);
    // coroutine.create fails when Proxy has no such function. Init stops here. The other kinds go
    // on with the error value in place of a coroutine: resume then rejects it, a second line is
    // logged and the result is false. lua_pcall leaves one value either way, so the lua_setglobal
    // below keeps the stack level.
    if (lua_pcall(state, 1, 1, 0) != 0)
    {
        LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, -1));
        if (kind == RunInit)
        {
            lua_settop(state, entry);
            return false;
        }
    }
    // Init, Render and CameraChanged runs share this global, so each run drops the coroutine of
    // the one before.
    lua_setglobal(state, "Proxy_Coroutine");
    const int height = lua_gettop(state);
    PushCoroutineFunction(state, "resume");
    lua_getglobal(state, "Proxy_Coroutine");
    lua_getglobal(state, "Proxy");
    bool succeeded = true;
    // Failure comes in two forms: an error raised by resume itself, caught here, and an error
    // inside the script function, which resume returns as false plus the error and the next branch
    // detects.
    if (lua_pcall(state, 2, LUA_MULTRET, 0) != 0)
    {
        LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, -1));
        succeeded = false;
    }
    else if (lua_gettop(state) - height == 2 && lua_isboolean(state, height + 1) && !lua_toboolean(state, height + 1))
    {
        if (kind == RunRender)
            LogPrintf(g_Log, "Proxy:Render() failed : %s\n", ErrorText(state, height + 2));
        else
            LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, height + 2));
        succeeded = false;
    }
    // Drops everything the script function returned. The result of this method only says whether
    // it ran without an error; a function that yields counts as a success, as resume returns true
    // for it.
    lua_settop(state, height);
    return succeeded;
}

// Returns false when the script has no Init function or when Init raises an error. The value Init
// returns has no influence.
bool lua_Proxy::Init(lua_State* state)
{
    const int entry = lua_gettop(state);
    const bool succeeded = RunScriptFunction(state, "Init", RunInit);
    lua_settop(state, entry);
    return succeeded;
}

void lua_Proxy::Render(lua_State* state)
{
    if (m_MainScene)
    {
        // A debug display never frees a wrapper, so the list may be walked as it is.
        for (lua_Object* wrapper : m_MainScene->GetWrappers())
            wrapper->DrawDebug();
    }
    const int height = lua_gettop(state);
    // A height that differs between two frames means something left values on the stack or took
    // too many. INT_MAX switches the comparison off while there is no earlier height.
    if (m_LastStackSize != INT_MAX && height != m_LastStackSize)
        LogPrintf(g_Log, "ERROR stack size is changing.");
    // Remembering the new height makes each shift show up once and not on every later frame:
    // heights 2, 2, 3, 3 log a single error, on the third call.
    m_LastStackSize = height;
    RunScriptFunction(state, "Render", RunRender);
    // Must follow the script run, since ValueChanged looks in this list while Render is running.
    // It is emptied even when the run failed, so a change is not carried into the next frame.
    m_ChangedNames.clear();
}

void lua_Proxy::OnCameraChanged(lua_State* state)
{
    const int entry = lua_gettop(state);
    // The handler is optional. Without this test, a script that has no CameraChanged would log
    // errors at every camera change, because coroutine.create rejects nil.
    PushProxyField(state, "CameraChanged");
    const bool missing = lua_isnil(state, -1);
    lua_pop(state, 1);
    if (missing)
        return;
    RunScriptFunction(state, "CameraChanged", RunCameraChanged);
    CheckStack(state, "lua_Proxy::OnCameraChanged", entry);
}

void lua_Proxy::DeleteScene()
{
    if (!m_MainScene)
        return;
    lua_State* state = m_Lua;
    const int entry = lua_gettop(state);
    lua_Scene* scene = m_MainScene;
    // Cleared before anything is torn down, so a nested call to DeleteScene returns at once and
    // the wrapper is not deleted twice.
    m_MainScene = nullptr;
    // The objects go first, while their scene wrapper still exists.
    scene->DeleteAllObjects(state);
    LuaScriptObject* scriptObject = scene->GetScriptObject();
    // The userdata is memory owned by Lua and can outlive the wrapper as long as a script holds
    // it. Its pointer is nulled so that it does not keep the address of the deleted wrapper. It
    // has to be fetched before the delete, since the wrapper is what knows it.
    if (scriptObject)
        scriptObject->object = nullptr;
    scene->DetachProxy();
    delete scene;
    // A scene record may point to the same wrapper. Clearing it keeps GetSceneByName and the
    // destructor from using the deleted object.
    ForgetScene(scene);
    lua_getglobal(state, "MainScene");
    // The script may have assigned something else to MainScene, which must be left alone.
    // lua_touserdata gives null for a value that is not a userdata, so without the first test a
    // null scriptObject would match such a value.
    if (scriptObject && lua_touserdata(state, -1) == scriptObject)
    {
        // With no metatable, a method call on the old object raises a Lua error, and a __gc
        // handler set there no longer runs for it.
        lua_pushnil(state);
        lua_setmetatable(state, -2);
    }
    lua_pop(state, 1);
    CheckStack(state, "lua_Proxy::DeleteScene", entry);
}

// Links are refreshed in the order they were registered, so a callback sees new values from
// earlier links but still the old globals of later ones.
void lua_Proxy::UpdateCtrlValues(lua_State* state)
{
    for (const std::unique_ptr<LuaCtrlValue>& value : m_CtrlValues)
        value->Update(state);
}

// Once the list is full, further names are dropped until Render empties it, and ValueChanged
// answers false for them. Duplicates are not filtered, so a name added twice uses two places.
void lua_Proxy::AddChangedName(const std::string& name)
{
    if (m_ChangedNames.size() < kMaxChangedNames)
        m_ChangedNames.push_back(name);
}

// The match is exact and case-sensitive, so the script must ask with the same full name that was
// given to AddChangedName.
bool lua_Proxy::IsNameChanged(const std::string& name) const
{
    return std::find(m_ChangedNames.begin(), m_ChangedNames.end(), name) != m_ChangedNames.end();
}

// No Lua object is made here; that waits until GetSceneByName is called for the name.
void lua_Proxy::AddSceneRecord(Scene* scene, const std::string& name)
{
    std::unique_ptr<ScriptSceneRecord> record(new ScriptSceneRecord);
    record->scene = scene;
    record->name = name;
    m_SceneRecords.push_back(std::move(record));
}

// The list holds plain pointers and does not own them, so a listener has to be removed before it
// is destroyed. One that is added twice gets each message twice.
void lua_Proxy::AddMessageListener(ScriptMessageListener* listener)
{
    m_Listeners.push_back(listener);
}

// Takes out one entry, the earliest, so a listener added twice needs two calls. An unknown
// listener is ignored.
void lua_Proxy::RemoveMessageListener(ScriptMessageListener* listener)
{
    std::vector<ScriptMessageListener*>::iterator found = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (found != m_Listeners.end())
        m_Listeners.erase(found);
}

// Listeners are called in the order they were added. OnScriptMessage must not add or remove
// listeners, because changing the vector would invalidate this loop.
void lua_Proxy::BroadcastMessage(const std::string& text)
{
    for (ScriptMessageListener* listener : m_Listeners)
        listener->OnScriptMessage(text);
}

// ---- Class tables ------------------------------------------------------------------------

const char* const LuaClass<lua_Proxy>::name = "lua_Proxy";
// LUA_NOREF is a value luaL_ref never returns, so it can mean that no reference is held yet.
int LuaClass<lua_Proxy>::reference = LUA_NOREF;
// The strings are the names scripts call, and they may differ from the C++ ones: SendMessage runs
// BroadcastMessage and GetTime runs GetClockTime. Plain entries name methods that work on the Lua
// stack themselves, while LuaCall adapts ordinary C++ methods. The null pair marks the end and
// must stay last.
const LuaMethod<lua_Proxy> LuaClass<lua_Proxy>::methods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    LuaCall<&lua_Proxy::GetClockTime>("GetTime", nullptr, "lua_Proxy::GetTime"),
    LuaCall<&lua_Proxy::GetClockFrameTime>("GetElapsedTime", nullptr, "lua_Proxy::GetElapsedTime"),
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    LuaCall<&lua_Proxy::BroadcastMessage>(
        "SendMessage", "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n",
        "lua_Proxy::SendMessage"),
    {nullptr, nullptr},
};
// The proxy keeps this state, because DeleteScene and the destructor need it and are not handed
// one.
lua_Proxy* LuaClass<lua_Proxy>::Create(lua_State* state)
{
    return new lua_Proxy(state);
}

const char* const LuaClass<lua_Scene>::name = "lua_Scene";
int LuaClass<lua_Scene>::reference = LUA_NOREF;
const LuaMethod<lua_Scene> LuaClass<lua_Scene>::methods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr},
};
// The new wrapper has no scene or proxy yet; MakeScene supplies both right after creation.
lua_Scene* LuaClass<lua_Scene>::Create(lua_State*)
{
    return new lua_Scene;
}

const char* const LuaClass<lua_Object>::name = "lua_Object";
int LuaClass<lua_Object>::reference = LUA_NOREF;
// Several script names differ from the methods behind them: RotateX runs TurnAboutX, SetScale runs
// ScaleBy and OutputDebugInfo runs SetDebugOutput. The error texts use the script names, so a
// renamed entry needs its texts changed too.
const LuaMethod<lua_Object> LuaClass<lua_Object>::methods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    LuaCall<&lua_Object::GetObjectName>("GetName", nullptr, nullptr, 0, "lua_Object::GetName"),
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartUnblockedAnimation},
    LuaCall<&lua_Object::SetDebugOutput>("OutputDebugInfo",
                                         "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n",
                                         "lua_Object::OutputDebugInfo", kLuaNameLine),
    LuaCall<&lua_Object::SetBoxSize>("SetBoundingBoxSize",
                                     "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n",
                                     "lua_Object::SetBoundingBoxSize", kLuaNameLine),
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    LuaCall<&lua_Object::TurnAboutX>(
        "RotateX", "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n",
        "lua_Object::RotateX", kLuaNameLine, "lua_Object::RotateX"),
    LuaCall<&lua_Object::TurnAboutY>(
        "RotateY", "Object Error: bad parameter (1) at function lua_Object::RotateY expected number\n",
        "lua_Object::RotateY", kLuaNameLine, "lua_Object::RotateY"),
    LuaCall<&lua_Object::TurnAboutZ>(
        "RotateZ", "Object Error: bad parameter (1) at function lua_Object::RotateZ expected number\n",
        "lua_Object::RotateZ", kLuaNameLine, "lua_Object::RotateZ"),
    LuaCall<&lua_Object::TurnAboutParentZ>(
        "RotateParentZ", "Object Error: bad parameter (1) at function lua_Object::RotateParentZ expected number\n",
        "lua_Object::RotateParentZ", kLuaNameLine, "lua_Object::RotateParentZ"),
    LuaCall<&lua_Object::ScaleBy>("SetScale",
                                  "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n",
                                  "lua_Object::SetScale", kLuaNameLine, "lua_Object::SetScale"),
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    LuaCall<&lua_Object::GetObjectParentName>("GetParentName", nullptr, nullptr, 0, "lua_Object::GetParentName"),
    {nullptr, nullptr},
};
lua_Object* LuaClass<lua_Object>::Create(lua_State*)
{
    return new lua_Object;
}

const char* const LuaClass<lua_GeomObject>::name = "lua_GeomObject";
int LuaClass<lua_GeomObject>::reference = LUA_NOREF;
// This table repeats the names it shares with lua_Object and points them at this class. For
// GetName and GetParentName, which use the lua_Object methods, the second template argument makes
// the entry fit this class. A method added to the lua_Object table does not appear here by itself.
const LuaMethod<lua_GeomObject> LuaClass<lua_GeomObject>::methods[] = {
    {"GetPosition", &lua_GeomObject::GetPosition},
    {"SetPosition", &lua_GeomObject::SetPosition},
    {"AddAnimation", &lua_GeomObject::AddAnimation},
    {"StartAnimation", &lua_GeomObject::StartAnimation},
    {"StopAnimation", &lua_GeomObject::StopAnimation},
    {"Link", &lua_GeomObject::Link},
    {"Unlink", &lua_GeomObject::Unlink},
    {"Clone", &lua_GeomObject::Clone},
    LuaCall<&lua_GeomObject::IsObjectVisible>("IsVisible", nullptr, nullptr, 0, "lua_GeomObject::IsVisible"),
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    LuaCall<&lua_Object::GetObjectName, lua_GeomObject>("GetName", nullptr, nullptr, 0, "lua_Object::GetName"),
    {"IsAnimationStarted", &lua_GeomObject::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_GeomObject::StartUnblockedAnimation},
    {"SetStartAnimationFromParent", &lua_GeomObject::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_GeomObject::GetDistanceToUnit},
    {"GetEulerAngles", &lua_GeomObject::GetEulerAngles},
    LuaCall<&lua_Object::GetObjectParentName, lua_GeomObject>("GetParentName", nullptr, nullptr, 0,
                                                              "lua_Object::GetParentName"),
    {nullptr, nullptr},
};
lua_GeomObject* LuaClass<lua_GeomObject>::Create(lua_State*)
{
    return new lua_GeomObject;
}

// A class is registered before an object of it is created, so lua_Proxy comes first. The scene
// classes must be in place before the script runs, since its GetScene call creates a lua_Scene.
// Returns null when the proxy could not be created; the global "Proxy" is then not set, but the
// other classes are still registered.
lua_Proxy* CreateLuaProxy(lua_State* state)
{
    RegisterLuaClass<lua_Proxy>(state);
    lua_Proxy* proxy = CreateLuaObject<lua_Proxy>(state);
    if (proxy)
        lua_setglobal(state, "Proxy");
    RegisterLuaClass<lua_Scene>(state);
    RegisterLuaClass<lua_Object>(state);
    RegisterLuaClass<lua_GeomObject>(state);
    return proxy;
}
