// The unit controller: the start-up order of the units' Lua state, classes,
// globals and scripts, the surface set-up from the script's globals, the
// script's manager initialisation and the per-frame step.
#include "Engine/Units/UnitController.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Units/LuaScene.h"
#include "Engine/Units/Unit.h"
#include "Engine/Units/UnitManager.h"
#include "Engine/Utils/Log.h"

#include <lua.hpp>

namespace
{
// lua_tostring gives null for values such as nil or tables, which must not reach a %s. The text
// belongs to Lua and lasts only while the value stays on the stack, so callers log it before
// popping.
const char* ErrorText(lua_State* state, int index)
{
    const char* text = lua_tostring(state, index);
    return text ? text : "(error object is not a string)";
}

static_assert(LUA_NOREF == -2, "the controller's references start as LUA_NOREF");

// Leaves exactly one value on the stack, the function or nil. With nil, the caller's lua_pcall
// fails and reports it, so no separate check is needed there.
void PushCoroutineFunction(lua_State* state, const char* name)
{
    lua_getglobal(state, "coroutine");
    if (lua_istable(state, -1))
        lua_getfield(state, -1, name);
    else
        lua_pushnil(state);
    lua_remove(state, -2);
}
} // namespace

UnitController::~UnitController()
{
    if (!m_Lua)
        return;
    // Must come before lua_close, which finalizes the remaining userdata: once its metatable is
    // gone, the proxy has no finalizer left to run.
    DeleteLuaProxy();
    lua_close(m_Lua);
    m_Lua = nullptr;
}

// Any early return leaves m_Ready false, and Update then does nothing. The order matters: classes
// and globals have to exist before the scripts run, and the script has to run before the surface
// set-up reads its globals.
void UnitController::Init(Scene* scene, TuningControl* tuning, const std::string& scriptName,
                          const std::string& surfaceFileName)
{
    m_Scene = scene;
    m_ScriptName = scriptName;
    m_SurfaceFileName = surfaceFileName;
    m_Ready = false;

    m_Lua = InitLuaState();
    if (!m_Lua)
        return;
    lua_State* state = m_Lua;

    // The proxy as the global "Proxy", then the three scene wrapper classes.
    m_Proxy = CreateLuaProxy(state);
    if (m_Proxy)
    {
        lua_getglobal(state, "Proxy");
        // luaL_ref pops the value. The registry entry keeps the proxy from being collected even if
        // the script overwrites the global.
        m_ProxyReference = luaL_ref(state, LUA_REGISTRYINDEX);
        m_Proxy->SetScene(scene);
        m_Proxy->SetTuning(tuning);
    }

    RegisterLuabindClasses(state);
    SetLuabindGlobal(state, "UnitScene", scene);
    SetLuabindGlobal(state, "Ctrl", tuning);

    RegisterLuaClass<CUnit>(state);
    RegisterLuaClass<UnitManager>(state);
    m_Manager = CreateLuaObject<UnitManager>(state);
    if (m_Manager)
    {
        // The object is needed twice, and both luaL_ref and lua_setglobal pop what they take,
        // hence the copy.
        lua_pushvalue(state, -1);
        m_ManagerReference = luaL_ref(state, LUA_REGISTRYINDEX);
        lua_setglobal(state, "Manager");
        m_Manager->SetScene(scene);
        m_Manager->SetSurface(&m_Surface);
    }

    lua_register(state, "_ToLog", &LuaToLog);
    lua_register(state, "_DebugBreak", &LuaDebugBreak);
    lua_register(state, "dofileFromStorage", &LuaDofileFromStorage);

    // Whatever the files leave on the stack is dropped after each run, on failure too.
    const int top = lua_gettop(state);
    const bool utilities = RunLuaFiles(state, "UnitUtil.lua", nullptr);
    lua_settop(state, top);
    if (!utilities)
        return;
    // Runs after the utilities, so the script can call them while it loads. Its text is kept for
    // the error report in InitUnitManager.
    const bool script = RunLuaFiles(state, m_ScriptName, &m_ScriptText);
    lua_settop(state, top);
    if (!script)
        return;

    if (!m_Proxy || !m_Proxy->Init(state))
        return;
    // The result does not decide readiness; that depends on the manager's script initialisation
    // alone from here on.
    InitRegularNet(state);
    if (InitUnitManager())
        m_Ready = true;
}

// Tries to load the surface when the script asks for it, and generates one from the named object
// if that fails or was not wanted. Without such an object, generation is refused.
bool UnitController::InitRegularNet(lua_State* state)
{
    std::string surfaceName;
    m_SurfaceObject = nullptr;
    if (GetLuaGlobalString(state, "UnitSurface", surfaceName) && m_Scene)
        m_SurfaceObject = m_Scene->GetGeomObject(surfaceName);
    if (m_SurfaceObject)
        m_SurfaceObject->SetVisible(false, false);

    bool load = false;
    if (GetLuaGlobalBoolean(state, "LoadSurface", load) && load)
    {
        if (m_Surface.Load(m_SurfaceFileName, m_SurfaceObject))
            return true;
    }
    bool save = false;
    GetLuaGlobalBoolean(state, "SaveSurface", save); // read, with no effect

    double value = 0;
    int widthCount = GetLuaGlobalNumber(state, "WidthCells", value) ? static_cast<int>(value) : 0;
    int heightCount = GetLuaGlobalNumber(state, "HeightCells", value) ? static_cast<int>(value) : 0;

    if (!m_SurfaceObject)
    {
        LogPrintf(g_Log, "Error while initializing units. \"UnitSurface\" was not set.\n");
        LogPrintf(g_Log, "\tSet value like UnitSurface = \"Plane01\";.\n");
        return false;
    }
    // One missing count is enough for both to be derived from the bounding box. An object 105 by
    // 55 with cell size 10 gives 10 by 5 cells, as fractions are dropped.
    if (widthCount <= 0 || heightCount <= 0)
    {
        const float cellSize = GetLuaGlobalNumber(state, "CellSize", value) ? static_cast<float>(value) : 10.0f;
        D3DXVECTOR3 minimum, maximum;
        m_SurfaceObject->GetBoundingBoxMin(&minimum, false);
        m_SurfaceObject->GetBoundingBoxMax(&maximum, false);
        if (cellSize > 0)
        {
            widthCount = static_cast<int>((maximum.x - minimum.x) * (1.0f / cellSize));
            heightCount = static_cast<int>((maximum.y - minimum.y) * (1.0f / cellSize));
        }
    }
    LogPrintf(g_Log, "Generating surface %s at UnitController::InitRegularNet.\n", m_SurfaceFileName.c_str());
    return m_Surface.Generate(m_SurfaceObject, widthCount, heightCount);
}

// Does what coroutine.create(Manager.Init) and coroutine.resume(co, Manager) would do in Lua. Init
// may therefore yield, which counts as success here.
bool UnitController::InitUnitManager()
{
    lua_State* state = m_Lua;
    PushCoroutineFunction(state, "create");
    lua_getglobal(state, "Manager");
    // Indexing any other value would raise an error outside a protected call. Pushing nil moves
    // the failure into the lua_pcall below.
    if (lua_isuserdata(state, -1) || lua_istable(state, -1))
        lua_getfield(state, -1, "Init");
    else
        lua_pushnil(state);
    lua_remove(state, -2);
    if (lua_pcall(state, 1, 1, 0) != 0)
    {
        LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, -1));
        lua_pop(state, 1);
        return false;
    }
    lua_setglobal(state, "Manager_Coroutine");
    const int top = lua_gettop(state);

    PushCoroutineFunction(state, "resume");
    lua_getglobal(state, "Manager_Coroutine");
    lua_getglobal(state, "Manager");
    if (lua_pcall(state, 2, LUA_MULTRET, 0) != 0)
    {
        LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, -1));
        lua_settop(state, top);
        return false;
    }
    // resume does not raise an error from inside Init; it returns false and the message. A
    // successful lua_pcall alone therefore says nothing about Init, and this pair of results has
    // to be checked.
    if (lua_gettop(state) - top == 2 && lua_isboolean(state, top + 1) && !lua_toboolean(state, top + 1))
    {
        LogPrintf(g_Log, "Error in UnitManager:Init()\n");
        ReportLuaError(m_ScriptName.c_str(), m_ScriptText.empty() ? "" : m_ScriptText.data(),
                       ErrorText(state, top + 2));
        lua_settop(state, top);
        return false;
    }
    // Resume's results: the stack returns to where it was before the call.
    lua_settop(state, top);
    return true;
}

void UnitController::Update()
{
    if (!m_Ready)
        return;
    // The units step first, so the proxy renders after this frame's changes.
    if (m_Manager)
        m_Manager->Update(m_Lua);
    if (m_Proxy)
        m_Proxy->Render(m_Lua);
}

void UnitController::DeleteLuaProxy()
{
    if (!m_Lua)
        return;
    const int entry = lua_gettop(m_Lua);
    // The proxy the controller used, even when the script has since given
    // the global "Proxy" another value.
    if (m_ProxyReference != LUA_NOREF)
        lua_rawgeti(m_Lua, LUA_REGISTRYINDEX, m_ProxyReference);
    else
        lua_getglobal(m_Lua, "Proxy");
    if (lua_isuserdata(m_Lua, -1))
    {
        // Without its metatable the userdata has neither methods nor a finalizer, so a script
        // reference that survives can no longer reach the C++ proxy. lua_setmetatable pops the
        // nil, leaving one value to pop.
        lua_pushnil(m_Lua);
        lua_setmetatable(m_Lua, -2);
    }
    lua_pop(m_Lua, 1);
    if (lua_gettop(m_Lua) != entry)
        ReportStackSizeError("UnitController::DeleteLuaProxy", entry, lua_gettop(m_Lua));
}

void UnitController::OnTuningValueChanged(const std::string& name)
{
    if (!m_Proxy || !m_Lua)
        return;
    // The name has to be recorded before the update that passes changed values on.
    m_Proxy->AddChangedName(name);
    m_Proxy->UpdateCtrlValues(m_Lua);
}
