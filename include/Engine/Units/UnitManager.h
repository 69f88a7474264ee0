// The registry of the walking people and the script object ("Manager")
// through which the unit script adds, clones, finds and deletes them and
// switches settings for all of them; it steps them every frame and answers
// the spatial questions the units ask about each other.
#pragma once
#include "Engine/Units/LuaBinding.h"

#include <d3dx9math.h>

#include <map>
#include <string>
#include <vector>

class CPath;
class CUnit;
class CUnitSurface;
class Object;
class Scene;

class UnitManager
{
public:
    explicit UnitManager(lua_State* state);
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    // Hand-written script methods; the method table describes the others by
    // their native call.
    int AddUnit(lua_State* state);
    int Clone(lua_State* state);
    int GetUnit(lua_State* state);
    int BuildCustomPath(lua_State* state);
    int RebuildCustomPath(lua_State* state);
    int SetPathLoop(lua_State* state);
    int GetCustomPathLength(lua_State* state);
    int DeleteUnit(lua_State* state);

    CUnit* CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                      const std::string& aiFunctionName, lua_State* state);
    CUnit* FindUnit(const std::string& name) const;
    CUnit* Clone(const std::string& unitName, const std::string& postfix, const std::string& aiFunctionName,
                 lua_State* state);
    void CloneUnitHierarchy(const std::string& unitName, const std::string& postfix);
    void CloneObjectHierarchy(Object* root, const std::string& postfix);
    // The per-frame step: every unit in list order, then the custom paths'
    // debug drawing when debug output is on.
    void Update(lua_State* state);
    void DrawCustomPaths();

    // The builders of the named custom paths from the pending points; a
    // rebuild reuses the path object the name holds.
    void BuildCustomPathPoints(const std::string& name, bool rebuild);
    void BuildCustomPathPolyline(const std::string& name, bool rebuild);
    void BuildCustomPathPointsSurface(const std::string& name, bool rebuild);
    void BuildCustomPathFilletRect(const std::string& name, bool rebuild);
    std::vector<D3DXVECTOR3>& GetPendingPathPoints() { return m_PendingPathPoints; }
    void AddPendingPathPoint(const D3DXVECTOR3& point) { m_PendingPathPoints.push_back(point); }
    void ReversePendingPathPoints();

    // Settings handed on to every unit of the list.
    void SetFrustumCullingOfUnits(bool on);
    void SetBoundingBoxScaleOfUnits(float scale);
    void SetDebugOutputOfUnits(bool on);
    void SetCloneUnitMeshes(bool on) { m_CloneUnitMeshes = on; }

    // The surface grid's nodes within the radius of the position join the
    // named collection (none without a surface).
    void AddNodesToCollection(const std::string& name, const D3DXVECTOR3& position, float radius);
    // The collection is made when missing; filling it from an object's box
    // is not implemented (logged), a missing object is reported.
    void AddNodesToCollectionByBox(const std::string& name, const std::string& objectName);

    // Other units closer in x-y than the sum of the radii; touching is not
    // overlapping.
    bool OverlapsAnyUnit(const CUnit* unit) const;
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const;
    // The other unit nearest in 3D; the earlier one on a tie; null alone.
    CUnit* GetNearestUnit(const CUnit* unit) const;

    // A random node of the surface grid's collection of that name; (0, 0, 0)
    // for a missing or empty collection.
    D3DXVECTOR3 GetRandomCollectionPosition(const std::string& name) const;

    // Takes a unit off the list; its destructor calls this.
    void RemoveUnit(CUnit* unit);

    void SetScene(Scene* scene) { m_Scene = scene; }
    void SetSurface(CUnitSurface* surface) { m_Surface = surface; }
    Scene* GetScene() const { return m_Scene; }
    CUnitSurface* GetSurface() const { return m_Surface; }
    const std::vector<CUnit*>& GetUnits() const { return m_Units; }
    int GetResumeReference() const { return m_ResumeReference; }
    bool GetDebugOutput() const { return m_DebugOutput; }
    bool GetCloneUnitMeshes() const { return m_CloneUnitMeshes; }
    std::map<std::string, CPath*>& GetCustomPaths() { return m_CustomPaths; }

private:
    // The frame the builders share: the path object, its surface, the build,
    // the stored or discarded result and the pending points cleared.
    template <class Build> void BuildInFrame(const std::string& name, bool rebuild, const char* failure, Build build);
    // The kind's builder; false for an unknown kind.
    bool BuildKind(const std::string& name, const std::string& kind, bool rebuild);
    bool ReadNameAndKind(lua_State* state, const char* method, std::string& name, std::string& kind);

    // Fields in the order of the manager's data model.
    std::vector<CUnit*> m_Units; // owned, ascending by priority (creation order)
    Scene* m_Scene = nullptr;
    CUnitSurface* m_Surface = nullptr;
    int m_NextUnitId = 1;
    lua_State* m_Lua;
    int m_ResumeReference = -1;
    std::map<std::string, CPath*> m_CustomPaths; // owned; an entry may hold none
    std::vector<D3DXVECTOR3> m_PendingPathPoints;
    bool m_DebugOutput = false;
    bool m_CloneUnitMeshes = true;
    // The unit whose coroutines run now, and units deleted from inside them:
    // freed once their step has returned.
    CUnit* m_UpdatingUnit = nullptr;
    std::vector<CUnit*> m_DeferredDeletes;
};

template <> struct LuaClass<UnitManager>
{
    static const char* const name;
    static const LuaMethod<UnitManager> methods[];
    static int reference;
    static UnitManager* Create(lua_State* state);
};
