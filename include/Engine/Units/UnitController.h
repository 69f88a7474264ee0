// The unit controller: the Lua state of the walking people, the script
// objects the native side talks to ("Proxy" and "Manager"), the units'
// navigation surface, the script files it runs at start-up and the
// per-frame step.
#pragma once
#include "Engine/Units/UnitSurface.h"

#include <string>
#include <vector>

struct lua_State;
class GeomObject;
class Scene;
class TuningControl;
class UnitManager;
class lua_Proxy;

class UnitController
{
public:
    UnitController() = default;
    // The application never deletes its controller; tests do: the proxy's
    // script object is disarmed and the state closed.
    ~UnitController();
    UnitController(const UnitController&) = delete;
    UnitController& operator=(const UnitController&) = delete;

    // Brings up the state, the classes, the globals and the scripts; the
    // outcome is IsReady().
    void Init(Scene* scene, TuningControl* tuning, const std::string& scriptName, const std::string& surfaceFileName);
    // Steps the units, then the script's per-frame hook; nothing while not ready.
    void Update();
    // The surface set-up from the script's globals.
    bool InitRegularNet(lua_State* state);
    // Runs the script's UnitManager:Init once.
    bool InitUnitManager();
    void DeleteLuaProxy();
    void OnTuningValueChanged(const std::string& name);

    // Runs a Lua file of the main storage in the state: true when it was
    // found, compiled and ran. The chunk's results stay on the stack; after
    // a compile or run error the report is logged and the message stays on
    // the stack. When keptText is given it receives the file's bytes and a
    // closing zero byte, so later errors of the same script can show its
    // lines.
    static bool RunLuaFiles(lua_State* state, const std::string& name, std::vector<char>* keptText);

    bool IsReady() const { return m_Ready; }
    lua_State* GetLuaState() const { return m_Lua; }
    UnitManager* GetManager() const { return m_Manager; }
    lua_Proxy* GetProxy() const { return m_Proxy; }
    CUnitSurface& GetSurface() { return m_Surface; }
    GeomObject* GetSurfaceObject() const { return m_SurfaceObject; }
    Scene* GetScene() const { return m_Scene; }

private:
    // Fields in the order of the controller's data model.
    Scene* m_Scene = nullptr; // not owned
    CUnitSurface m_Surface;
    lua_State* m_Lua = nullptr;
    UnitManager* m_Manager = nullptr; // owned by its script object
    lua_Proxy* m_Proxy = nullptr;     // owned by its script object
    // Registry references that keep the two script objects, and so the
    // native objects above, alive whatever the script does to the globals
    // "Manager" and "Proxy"; -2 (no reference) until taken.
    int m_ManagerReference = -2;
    int m_ProxyReference = -2;
    bool m_Ready = false;
    std::vector<char> m_ScriptText;
    std::string m_ScriptName;
    std::string m_SurfaceFileName;
    GeomObject* m_SurfaceObject = nullptr; // not owned
};

// Logs "[file] message" and, when the message names a line, the script's
// lines around it (CR LF ends a line), the failing one marked with the
// message's tail.
void ReportLuaError(const char* fileName, const char* scriptText, const char* message);
