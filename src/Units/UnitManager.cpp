// The unit manager: adding, cloning, finding and deleting units from the
// script, settings for all units, the per-frame step and the spatial
// questions the units ask about each other.
#include "Engine/Units/UnitManager.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/GeometryHelpers.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Units/Path.h"
#include "Engine/Units/Unit.h"
#include "Engine/Units/UnitSurface.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "ScriptMethods.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>

namespace
{
void CheckStack(lua_State* state, const char* name, int expected)
{
    if (lua_gettop(state) != expected)
        ReportStackSizeError(name, expected, lua_gettop(state));
}

bool PopBooleanArgument(lua_State* state, bool& out)
{
    // The tests run left to right: an empty stack is not read, and a value of another type stays
    // where it is.
    return lua_gettop(state) > 0 && lua_type(state, -1) == LUA_TBOOLEAN && PopLuaBoolean(state, out);
}

// How often each unit name was asked for by AddUnit, over the whole run.
std::unordered_map<std::string, int>& AddUnitCounter()
{
    // Shared by all managers and not reset when one is destroyed, so the numbering of repeated
    // names continues.
    static std::unordered_map<std::string, int> counter;
    return counter;
}

Object* FindObject(Scene* scene, const std::string& name)
{
    if (!scene)
        return nullptr;
    // Uses find because indexing the map would add a null object for an unknown name.
    Scene::ObjectMap& objects = scene->GetObjects();
    Scene::ObjectMap::iterator found = objects.find(name);
    return found != objects.end() ? found->second : nullptr;
}

// Height is ignored, so two units above one another count as being at the same place.
float DistanceXY(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

// ---- The script class -----------------------------------------------------------------

const char* const LuaClass<UnitManager>::name = "UnitManager";
int LuaClass<UnitManager>::reference = LUA_NOREF;
// Plain entries read their arguments from the Lua stack themselves. LuaCall entries wrap methods
// that take ordinary C++ arguments, together with the message for a wrong one. The null pair marks
// the end and has to stay last.
const LuaMethod<UnitManager> LuaClass<UnitManager>::methods[] = {
    {"AddUnit", &UnitManager::AddUnit},
    LuaCall<&UnitManager::SetFrustumCullingOfUnits>(
        "SetUsageFrustumCulling",
        "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n",
        "UnitManager::SetUsageFrustumCulling"),
    LuaCall<&UnitManager::SetBoundingBoxScaleOfUnits>(
        "SetBoundingBoxScale",
        "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n",
        "UnitManager::SetBoundingBoxScale"),
    LuaCall<&UnitManager::SetDebugOutputOfUnits>(
        "OutputDebugInfo", "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n",
        "UnitManager::OutputDebugInfo"),
    {"Clone", &UnitManager::Clone},
    {"GetUnit", &UnitManager::GetUnit},
    LuaCall<&UnitManager::AddPendingPathPoint>(
        "AddCustomPathPoint", "Error at function UnitManager::AddCustomPathPoint bad parameter %d expected number.\n",
        "UnitManager::AddCustomPathPoint"),
    {"BuildCustomPath", &UnitManager::BuildCustomPath},
    {"RebuildCustomPath", &UnitManager::RebuildCustomPath},
    {"SetPathLoop", &UnitManager::SetPathLoop},
    {"GetCustomPathLength", &UnitManager::GetCustomPathLength},
    // A wrong argument of the two node collections is not reported.
    LuaCall<&UnitManager::AddNodesToCollection>("AddNodesToCollectionByPosition", nullptr,
                                                "UnitManager::AddNodesToCollectionByPosition"),
    LuaCall<&UnitManager::AddNodesToCollectionByBox>("AddNodesToCollectionByBoundingBox", nullptr,
                                                     "UnitManager::AddNodesToCollectionByBoundingBox"),
    LuaCall<&UnitManager::ReversePendingPathPoints>("ReversePathPoints"),
    LuaCall<&UnitManager::SetCloneUnitMeshes>(
        "SetCloneUnitMeshes",
        "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n"),
    {"DeleteUnit", &UnitManager::DeleteUnit},
    {nullptr, nullptr},
};

UnitManager* LuaClass<UnitManager>::Create(lua_State* state)
{
    return new UnitManager(state);
}

// ---- Construction and destruction -----------------------------------------------------

UnitManager::UnitManager(lua_State* state) : m_Lua(state)
{
    if (!state)
        return;
    lua_getglobal(state, "coroutine");
    if (lua_istable(state, -1))
        lua_getfield(state, -1, "resume");
    else
        lua_pushnil(state);
    // luaL_ref pops the function and leaves the coroutine table for the pop below. For nil it
    // stores nothing and returns LUA_REFNIL, which is -1, the value the destructor tests for.
    m_ResumeReference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pop(state, 1);
}

UnitManager::~UnitManager()
{
    // Takes the front each time instead of iterating, because each deletion shortens the list.
    // Detaching first keeps a later collection of the script object from reaching the freed unit.
    while (!m_Units.empty())
    {
        CUnit* unit = m_Units.front();
        unit->DetachScriptObject();
        delete unit; // takes itself off the list
    }
    // These units were taken off the main list when they were deleted, so the loop above did not
    // see them.
    for (CUnit* deleted : m_DeferredDeletes)
        delete deleted;
    m_DeferredDeletes.clear();
    // Entries may be null after a failed rebuild; deleting null does nothing.
    for (std::pair<const std::string, CPath*>& path : m_CustomPaths)
        delete path.second;
    m_CustomPaths.clear();
    if (m_Lua && m_ResumeReference != -1)
        luaL_unref(m_Lua, LUA_REGISTRYINDEX, m_ResumeReference);
    LogPrintf(g_Log, "Unit manager deleted. \n");
}

// Takes the unit off the list and makes the others drop their references to it. A unit that is no
// longer listed is accepted, so calling this twice for the same unit does no harm.
void UnitManager::RemoveUnit(CUnit* unit)
{
    std::vector<CUnit*>::iterator found = std::find(m_Units.begin(), m_Units.end(), unit);
    if (found != m_Units.end())
        m_Units.erase(found);
    // The others' near and colliding lists outlive a step: the next step of
    // a neighbour reads them.
    for (CUnit* other : m_Units)
        other->ForgetUnit(unit);
}

// ---- Adding and cloning units -----------------------------------------------------------

int UnitManager::AddUnit(lua_State* state)
{
    // The script passes dummy, mesh, unit name and AI function in that order; popping from the top
    // yields them in reverse.
    std::string aiFunctionName, unitName, meshName, dummyName;
    if (!PopLuaString(state, -1, aiFunctionName) || !PopLuaString(state, -1, unitName) ||
        !PopLuaString(state, -1, meshName) || !PopLuaString(state, -1, dummyName))
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    // The counter yields its old value, so the first request gets 0. Requests are counted by the
    // name asked for, even when the creation below fails.
    const int repeats = AddUnitCounter()[unitName]++;
    if (repeats >= 1)
    {
        // A repeated request gets its own copies. With dummy "D", mesh "M" and unit "Bob", the
        // second call uses "D_01" and "M_01" and names the unit "_M_01"; the third uses "_02".
        const std::string suffix = FormatString("_%02i", repeats);
        if (Object* dummy = FindObject(m_Scene, dummyName))
            CloneObjectHierarchy(dummy, suffix);
        // Looked up before the suffix is added, since this is the source to copy from.
        GeomObject* mesh = m_Scene ? m_Scene->GetGeomObject(meshName) : nullptr;
        meshName += suffix;
        // If the mesh lies below the dummy, cloning the dummy has already produced it. Only a mesh
        // elsewhere in the scene needs a clone of its own.
        if (mesh && !m_Scene->GetGeomObject(meshName))
            CloneObjectHierarchy(mesh, suffix);
        dummyName += suffix;
        unitName = "_" + meshName;
    }
    CUnit* unit = CreateUnit(dummyName, meshName, unitName, aiFunctionName, state);
    // Pushed through the registry reference and not the global, so the result does not depend on
    // what the script does with that name.
    if (unit)
        lua_rawgeti(state, LUA_REGISTRYINDEX, unit->GetScriptObjectReference());
    else
        lua_pushnil(state);
    return 1;
}

// Checks the dummy, mesh and name before creating anything, so a refusal leaves neither a unit nor
// a global behind. AddUnit and Clone both end here, after making the scene objects it looks up.
CUnit* UnitManager::CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                               const std::string& aiFunctionName, lua_State* state)
{
    Object* dummy = FindObject(m_Scene, dummyName);
    GeomObject* mesh = m_Scene ? m_Scene->GetGeomObject(meshName) : nullptr;
    if (!dummy)
    {
        LogPrintf(g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
        return nullptr;
    }
    if (!mesh)
    {
        LogPrintf(g_Log, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return nullptr;
    }
    if (FindUnit(unitName))
    {
        LogPrintf(g_Log, "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return nullptr;
    }

    const int top = lua_gettop(state);
    CUnit* unit = CreateLuaObject<CUnit>(state);
    if (!unit)
        return nullptr;
    // Taken while the userdata is still on top of the stack, as lua_setglobal pops it.
    LuaScriptObject* scriptObject = static_cast<LuaScriptObject*>(lua_touserdata(state, -1));
    lua_setglobal(state, unitName.c_str());
    // Pushed again so that luaL_ref can pop it into the registry. The object is then reachable
    // both by its global, which GetUnit returns, and by the reference.
    lua_getglobal(state, unitName.c_str());
    unit->SetScriptObject(luaL_ref(state, LUA_REGISTRYINDEX), scriptObject);
    lua_settop(state, top);

    unit->SetRootObject(dummy);
    unit->SetPosition(*dummy->GetWorldPosition());
    unit->SetMesh(mesh);
    unit->SetName(unitName);
    unit->SetScene(m_Scene);
    unit->SetSurface(m_Surface);
    // The mean of the two cell sizes: cells of 10 by 20 give 15.
    if (m_Surface)
        unit->SetZChangeSpeed((m_Surface->GetNet().GetCellSizeX() + m_Surface->GetNet().GetCellSizeY()) * 0.5f);
    // Numbers rise and are not reused, so a unit added later starts with a larger priority value
    // than the ones before it.
    unit->SetPriority(m_NextUnitId++);
    unit->SetManager(this);
    unit->CreateCoroutine(state, aiFunctionName);
    m_Units.push_back(unit);
    // The list stays in ascending priority, which is the order Update steps the units in. The
    // stable sort keeps units of equal priority in the order they had.
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetPriority() < b->GetPriority(); });
    return unit;
}

// Compares names exactly and returns the first match, or null. CreateUnit refuses a name already
// listed.
CUnit* UnitManager::FindUnit(const std::string& name) const
{
    for (CUnit* unit : m_Units)
    {
        if (unit->GetName() == name)
            return unit;
    }
    return nullptr;
}

int UnitManager::Clone(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string aiFunctionName, postfix, unitName;
    const char* error = nullptr;
    // The last argument is on top, so the checks run from parameter 3 down to 1 and stop at the
    // first bad one.
    if (!PopLuaString(state, -1, aiFunctionName))
        error = "Error at function UnitManager::Clone() bad parameter 3 string expected.\n";
    else if (!PopLuaString(state, -1, postfix))
        error = "Error at function UnitManager::Clone() bad parameter 2 string expected.\n";
    else if (!PopLuaString(state, -1, unitName))
        error = "Error at function UnitManager::Clone() bad parameter 1 string expected.\n";
    if (error)
    {
        LogPrintf(g_Log, "%s", error);
        lua_pushboolean(state, 0);
        return 1;
    }
    // The script gets a boolean, not the unit; it can fetch the clone with GetUnit.
    lua_pushboolean(state, Clone(unitName, postfix, aiFunctionName, state) != nullptr);
    // Three arguments were popped and one result pushed, so a call entered with 3 values ends with
    // 1.
    CheckStack(state, "UnitManager::Clone", entry - 3 + 1);
    return 1;
}

// Copies the source's scene objects, creates a unit on the copies and then takes over the source's
// settings. With unit "Bob" and postfix "_2" the clone is "Bob_2", and its root and mesh are
// looked up under their old names plus "_2".
CUnit* UnitManager::Clone(const std::string& unitName, const std::string& postfix, const std::string& aiFunctionName,
                          lua_State* state)
{
    CUnit* source = FindUnit(unitName);
    if (!source)
    {
        LogPrintf(g_Log, "Error at function UnitManager::Clone no unit with name %s.\n", unitName.c_str());
        return nullptr;
    }
    if (postfix.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n");
        return nullptr;
    }
    if (aiFunctionName.empty())
    {
        LogPrintf(g_Log,
                  "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
        return nullptr;
    }
    if (FindUnit(unitName + postfix))
    {
        LogPrintf(g_Log,
                  "Error at function UnitManager::Clone bad clone name postfix (unit with name %s already exist).\n",
                  (unitName + postfix).c_str());
        return nullptr;
    }
    // Has to run first, because CreateUnit finds the new root and mesh in the scene by name. Only
    // the root's subtree is copied, so the mesh is expected inside it.
    CloneUnitHierarchy(unitName, postfix);
    const std::string rootName = source->GetRootObject() ? source->GetRootObject()->GetName() : std::string();
    const std::string meshName = source->GetMesh() ? source->GetMesh()->GetName() : std::string();
    CUnit* unit = CreateUnit(rootName + postfix, meshName + postfix, unitName + postfix, aiFunctionName, state);
    // Follows the creation because CreateUnit sets its own starting values, which would overwrite
    // copied ones.
    if (unit)
        unit->CopySettingsFrom(*source);
    return unit;
}

void UnitManager::CloneUnitHierarchy(const std::string& unitName, const std::string& postfix)
{
    CUnit* unit = FindUnit(unitName);
    if (!unit)
    {
        LogPrintf(g_Log, "Error at function UnitManager::CloneUnitHierarchy no unit with name %s.\n", unitName.c_str());
        return;
    }
    if (postfix.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is empty "
                         "string).\n");
        return;
    }
    if (FindUnit(unitName + postfix))
    {
        LogPrintf(g_Log,
                  "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name %s already "
                  "exist).\n",
                  (unitName + postfix).c_str());
        return;
    }
    CloneObjectHierarchy(unit->GetRootObject(), postfix);
}

// Copies a subtree in stages: list the sources, clone them, link the clones and add them to the
// scene, then adjust bone names. Linking waits until all clones exist, so each parent can be
// looked up in the map.
void UnitManager::CloneObjectHierarchy(Object* root, const std::string& postfix)
{
    if (!root || !m_Scene)
        return;
    std::vector<Object*> sources{root};
    // The list grows while it is walked, giving the root first and parents before their children.
    // It goes by index because insertion can move the elements and would invalidate an iterator.
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const std::vector<Object*>& children = sources[i]->GetChildren();
        sources.insert(sources.end(), children.begin(), children.end());
    }

    // Maps each source to its clone. A source without an entry is of a type that is not cloned,
    // and the later stages test for that.
    std::map<Object*, Object*> clones;
    for (Object* source : sources)
    {
        const std::string name = source->GetName() + postfix;
        switch (source->GetType())
        {
        case Object::TypeGeomObject:
            clones[source] = new GeomObject(*static_cast<GeomObject*>(source), name, m_CloneUnitMeshes);
            break;
        case Object::TypeObject:
            clones[source] = new Object(*source, name);
            break;
        default:
            break; // lights and cameras are not cloned
        }
    }

    for (Object* source : sources)
    {
        std::map<Object*, Object*>::iterator clone = clones.find(source);
        if (clone == clones.end())
            continue;
        // The clone of the nearest cloned ancestor inside the subtree; a
        // light or camera on the way has no clone to hang under.
        Object* parent = source->GetParent();
        // The root's clone keeps this value and becomes a sibling of the root; with no parent it
        // stays unattached.
        Object* newParent = parent;
        if (source != root)
        {
            // Climbs to the first ancestor that has a clone. For a mesh below a light below the
            // root, the light has none, so the mesh's clone hangs directly under the root's clone.
            for (Object* ancestor = parent; ancestor; ancestor = ancestor->GetParent())
            {
                std::map<Object*, Object*>::iterator ancestorClone = clones.find(ancestor);
                if (ancestorClone != clones.end())
                {
                    newParent = ancestorClone->second;
                    break;
                }
                // Stops at the root so that the search does not leave the copied subtree. If the
                // root has no clone, the source's own parent is used.
                if (ancestor == root)
                    break;
            }
        }
        Object* copy = clone->second;
        // A copied object may already name a parent. It is detached there before AddChild, so that
        // it does not end up below two parents.
        if (copy->GetParent())
            copy->GetParent()->RemoveChild(copy);
        copy->SetParent(nullptr);
        if (newParent)
            newParent->AddChild(copy);
        Object* existing = FindObject(m_Scene, copy->GetName());
        // A name clash is only logged; the copy is added all the same.
        if (existing)
            LogPrintf(g_Log, "[Clone] ERROR: Scene already contains object with name %s\n", copy->GetName().c_str());
        m_Scene->AddObject(copy);
    }

    for (Object* source : sources)
    {
        std::map<Object*, Object*>::iterator clone = clones.find(source);
        if (clone == clones.end() || clone->second->GetType() != Object::TypeGeomObject)
            continue;
        GeomObject* copy = static_cast<GeomObject*>(clone->second);
        // The cloned objects carry the postfix in their names, so the bone names in the cloned
        // meshes get the same postfix to match them.
        for (unsigned i = 0; i < copy->GetNumMeshes(); ++i)
            copy->GetMesh(i)->AddBoneNameSuffix(postfix);
    }
}

int UnitManager::DeleteUnit(lua_State* state)
{
    std::string name;
    // Reads the first argument by its index, and a wrong type ends the call without a message.
    if (!PopLuaString(state, 1, name))
        return 0;
    CUnit* unit = FindUnit(name);
    if (!unit)
    {
        LogPrintf(g_Log, "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
        return 0;
    }
    // Done before freeing in both cases below, so no other unit keeps a pointer to this one and
    // Update no longer finds it listed.
    RemoveUnit(unit);
    // The script object stays in the global of the unit's name: disarm it so
    // that neither its methods nor its collection reach the freed unit.
    unit->DetachScriptObject();
    // A unit's own script deleting it runs inside the unit's step: it is
    // freed once that step has returned.
    if (unit == m_UpdatingUnit)
        m_DeferredDeletes.push_back(unit);
    else
        delete unit;
    return 0;
}

int UnitManager::GetUnit(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    // Only names of listed units are answered; without this check the script could receive any
    // global of that name.
    if (!FindUnit(name))
    {
        LogPrintf(g_Log, "Error at function UnitManager::GetUnit no unit with name %s.\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    // Returns what the global holds at this moment, not the registry reference that AddUnit uses.
    lua_getglobal(state, name.c_str());
    CheckStack(state, "UnitManager::GetUnit", entry - 1 + 1);
    return 1;
}

// ---- Settings for all units ---------------------------------------------------------------

void UnitManager::SetFrustumCullingOfUnits(bool on)
{
    // Reaches only the units listed now; one added later is not changed by this call.
    for (CUnit* unit : m_Units)
        unit->SetFrustumCulling(on);
}

void UnitManager::SetBoundingBoxScaleOfUnits(float scale)
{
    for (CUnit* unit : m_Units)
    {
        unit->SetBoundingBoxScale(scale);
        // Recomputed at once, so the new scale takes effect without waiting for another update of
        // the box.
        unit->UpdateCullingBox();
    }
}

void UnitManager::SetDebugOutputOfUnits(bool on)
{
    // Kept in the manager too, where it decides whether Update draws the custom paths.
    m_DebugOutput = on;
    for (CUnit* unit : m_Units)
        unit->SetDebugOutput(on);
}

// ---- The per-frame step ------------------------------------------------------------------

void UnitManager::Update(lua_State* state)
{
    const int before = lua_gettop(state);
    // A unit's script may add or delete units: step the units listed now,
    // each only while it is still listed.
    const std::vector<CUnit*> units = m_Units;
    // Units added during this loop are not in the copy and get their first step in the next frame.
    for (CUnit* unit : units)
    {
        // Compares pointers only, so an entry whose unit has been freed in the meantime is skipped
        // without being read.
        if (std::find(m_Units.begin(), m_Units.end(), unit) == m_Units.end())
            continue;
        // Marks the unit whose script is running. DeleteUnit checks it to postpone freeing a unit
        // that deletes itself, since its Update is still on the call stack.
        m_UpdatingUnit = unit;
        unit->Update(state);
        m_UpdatingUnit = nullptr;
        // Emptied after each step, not at the end of the frame, because the unit's own step has
        // returned by now.
        for (CUnit* deleted : m_DeferredDeletes)
            delete deleted;
        m_DeferredDeletes.clear();
    }
    const int after = lua_gettop(state);
    if (after != before)
    {
        LogPrintf(g_Log, "ERROR: Function UnitManager:Update stack size error. \n");
        LogPrintf(g_Log, "       Stack size before %d after %d\n", before, after);
    }
    if (m_DebugOutput)
        DrawCustomPaths();
}

void UnitManager::DrawCustomPaths()
{
    CDebugInfo* overlay = CDebugInfo::Instance();
    for (std::pair<const std::string, CPath*>& path : m_CustomPaths)
    {
        // A failed rebuild leaves a null path under its name.
        if (path.second)
            path.second->DebugDraw(overlay);
    }
}

// ---- Custom paths ------------------------------------------------------------------------

void UnitManager::ReversePendingPathPoints()
{
    // Affects only the points gathered for the next build; paths already built keep their
    // direction.
    std::reverse(m_PendingPathPoints.begin(), m_PendingPathPoints.end());
}

// Pops the kind first, as the second argument lies on top, then the name. On false the message has
// been logged and the caller only has to return; the pending points are kept.
bool UnitManager::ReadNameAndKind(lua_State* state, const char* method, std::string& name, std::string& kind)
{
    const int entry = lua_gettop(state);
    if (!PopLuaString(state, -1, kind))
    {
        LogPrintf(g_Log, "Error at function UnitManager::%s bad parameter 2, string expected. \n", method);
        return false;
    }
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error at function UnitManager::%s bad parameter 1, string expected. \n", method);
        return false;
    }
    CheckStack(state, (std::string("UnitManager::") + method).c_str(), entry - 2);
    return true;
}

// False means only that the kind is unknown. A build that fails logs its own message and still
// gives true, so the callers' "bad path type" message does not appear for it. The comparison is
// case-sensitive.
bool UnitManager::BuildKind(const std::string& name, const std::string& kind, bool rebuild)
{
    if (kind == "Points")
        BuildCustomPathPoints(name, rebuild);
    else if (kind == "Polyline")
        BuildCustomPathPolyline(name, rebuild);
    else if (kind == "PointsSurface")
        BuildCustomPathPointsSurface(name, rebuild);
    else if (kind == "FilletRect")
        BuildCustomPathFilletRect(name, rebuild);
    else
        return false;
    return true;
}

// Builds a path under a new name from the pending points. An empty or taken name discards the
// points, so they do not leak into the next path; an unknown kind leaves them in place.
int UnitManager::BuildCustomPath(lua_State* state)
{
    std::string name, kind;
    if (!ReadNameAndKind(state, "BuildCustomPath", name, kind))
        return 0;
    if (name.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty "
                         "string.\n");
        m_PendingPathPoints.clear();
        return 0;
    }
    // Counts names, not paths: a name left with a null path by a failed rebuild is taken as well
    // and can only be filled by RebuildCustomPath.
    if (m_CustomPaths.count(name))
    {
        LogPrintf(g_Log,
                  "Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s already "
                  "exist.\n",
                  name.c_str());
        m_PendingPathPoints.clear();
        return 0;
    }
    if (m_PendingPathPoints.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, no added path "
                         "points.\n");
        return 0;
    }
    if (!BuildKind(name, kind, false))
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n");
    return 0;
}

// Differs from BuildCustomPath in accepting a name that exists. A name that does not exist is
// accepted too and gets a new path.
int UnitManager::RebuildCustomPath(lua_State* state)
{
    std::string name, kind;
    if (!ReadNameAndKind(state, "RebuildCustomPath", name, kind))
        return 0;
    if (name.empty())
    {
        LogPrintf(g_Log,
                  "Error at function UnitManager::RebuildCustomPath failed to build new path, path name is empty "
                  "string.\n");
        m_PendingPathPoints.clear();
        return 0;
    }
    if (m_PendingPathPoints.empty())
    {
        LogPrintf(g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, no added path "
                         "points.\n");
        return 0;
    }
    if (!BuildKind(name, kind, true))
        LogPrintf(g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, bad path type.\n");
    return 0;
}

// The common frame of the builders: it picks the path object, runs the given build step on it, and
// stores or discards the result. Each outcome consumes the pending points.
template <class Build>
void UnitManager::BuildInFrame(const std::string& name, bool rebuild, const char* failure, Build build)
{
    CPath* path = nullptr;
    if (rebuild)
    {
        std::map<std::string, CPath*>::iterator found = m_CustomPaths.find(name);
        // Reserves the name before building, so that a failed rebuild leaves a null entry even for
        // a name that was new.
        if (found == m_CustomPaths.end())
            m_CustomPaths[name] = nullptr;
        else
            path = found->second;
    }
    // An existing path is rebuilt in the same object, so its address does not change when the
    // build succeeds.
    const bool reused = path != nullptr;
    if (!path)
        path = new CPath;
    // Set before the build step, which can then use the surface.
    path->m_pSurface = m_Surface;
    if (build(*path))
        m_CustomPaths[name] = path;
    else
    {
        LogPrintf(g_Log, "%s", failure);
        // A reused path is deleted too, so its entry must be set to null below or it would point
        // at freed memory. A first build that fails has no entry and adds none.
        delete path;
        if (reused || m_CustomPaths.count(name))
            m_CustomPaths[name] = nullptr;
    }
    // Comes last, because the build step may read these points.
    m_PendingPathPoints.clear();
}

void UnitManager::BuildCustomPathPoints(const std::string& name, bool rebuild)
{
    BuildInFrame(name, rebuild, "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n",
                 [this](CPath& path) { return path.BuildCustomPath(m_PendingPathPoints); });
}

void UnitManager::BuildCustomPathPolyline(const std::string& name, bool rebuild)
{
    BuildInFrame(name, rebuild, "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n",
                 [this](CPath& path) { return path.BuildCustomPathPolyline(m_PendingPathPoints); });
}

// Joins the points by routes over the surface grid and builds one path from all route nodes. Three
// points make two routes, 1 to 2 and 2 to 3.
void UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool rebuild)
{
    // Returns with the points kept, so the script can add more and try again.
    if (m_PendingPathPoints.size() < 2)
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
        return;
    }
    // The grid routes between the points first: a failing one stores nothing
    // and leaves a path being rebuilt as it was.
    std::vector<D3DXVECTOR3> output;
    for (size_t i = 0; i + 1 < m_PendingPathPoints.size(); ++i)
    {
        const D3DXVECTOR3& from = m_PendingPathPoints[i];
        const D3DXVECTOR3& to = m_PendingPathPoints[i + 1];
        // Without a surface the goal is null as well, so the code after this test may use
        // m_Surface unchecked.
        RegularNet::TNode* goal = m_Surface ? m_Surface->GetNodeAtPosition(to.x, to.y) : nullptr;
        if (!goal)
        {
            LogPrintf(g_Log,
                      "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
            // Leaves out only this route; the next one still starts from the point that had no
            // node.
            continue;
        }
        std::vector<RegularNet::TNode*> nodes;
        if (!m_Surface->GetNet().FindPathFromPosition(from, goal, nodes, true))
        {
            LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of "
                             "paths.\n");
            m_PendingPathPoints.clear();
            return;
        }
        for (const RegularNet::TNode* node : nodes)
            output.push_back(D3DXVECTOR3(node->x, node->y, node->z));
    }
    // Equal first and last points ask for a closed path. The routes end on grid nodes, which need
    // not coincide, so the first node is repeated to close the ring. The empty test guards front()
    // and back().
    if (m_PendingPathPoints.front() == m_PendingPathPoints.back() && !output.empty() && output.front() != output.back())
        output.push_back(output.front());
    BuildInFrame(name, rebuild,
                 "Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n",
                 [&output](CPath& path) { return path.BuildCustomPath(output); });
}

// Builds a closed outline with two straight sides and a half circle round each end. The first two
// points are the centres of the half circles; the third carries the radius in x and the sampling
// count in y. The outline replaces these inputs in the pending list and then goes through the
// ordinary points build.
void UnitManager::BuildCustomPathFilletRect(const std::string& name, bool rebuild)
{
    if (m_PendingPathPoints.size() < 3)
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of "
                         "points for fillet rect path must be 3.\n");
        return;
    }
    const D3DXVECTOR3 a = m_PendingPathPoints[0], b = m_PendingPathPoints[1];
    const float radius = m_PendingPathPoints[2].x;
    const float sampling = m_PendingPathPoints[2].y;
    // The sampling count sizes the outline (2h + 3G + 5 points): a count no
    // outline needs, or no number at all, is refused before it is converted.
    if (!(sampling < 10001.0f))
    {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, the sampling "
                         "count must be at most 10000.\n");
        return;
    }
    // Small and negative counts become 5, and 7.9 becomes 7. As g is at least 5, h is at least 2,
    // so the divisions by h and g below cannot be by zero.
    const int g = sampling < 5.0f ? 5 : static_cast<int>(sampling);
    // The inputs have been copied by now; from here on the same vector collects the outline.
    m_PendingPathPoints.clear();

    const D3DXVECTOR3 ab = b - a;
    const float d = std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
    D3DXVECTOR3 u;
    D3DXVec3Normalize(&u, &ab);
    // The direction from a to b turned clockwise by a quarter in the XY plane: (1, 0, 0) gives (0,
    // -1, 0). It points to one long side and its negative to the other.
    const D3DXVECTOR3 p(u.y, -u.x, 0);
    const D3DXVECTOR3 m = (a + b) / 2;
    const int h = g / 2;
    // A half circle is split into g + 2 equal angles, so g = 5 gives steps of a seventh of pi.
    const float step = 3.1415927f / static_cast<float>(g + 2);
    std::vector<D3DXVECTOR3>& out = m_PendingPathPoints;
    // Starts in the middle of one side. With a = (0, 0), b = (10, 0) and radius 2, it runs from
    // (5, 2) to (10, 2).
    for (int i = 0; i <= h; ++i)
        out.push_back(m - radius * p + u * (d / 2 / h) * static_cast<float>(i));
    float a0 = 0, a1 = 0;
    DirectionToAngles(-p, &a0, nullptr);
    DirectionToAngles(p, &a1, nullptr);
    // Turns clockwise round b from (10, 2) towards (10, -2). It stops one step short, because the
    // next loop begins with that end point; going on to g + 2 would put it in twice.
    for (int j = 1; j <= g + 1; ++j)
    {
        const float angle = a0 - static_cast<float>(j) * step;
        out.push_back(D3DXVECTOR3(b.x + radius * std::cos(angle), b.y + radius * std::sin(angle), b.z));
    }
    // The whole opposite side in g steps, from (10, -2) back to (0, -2).
    for (int i = 0; i <= g; ++i)
        out.push_back(m + radius * p + u * (d / 2) - u * (d / static_cast<float>(g)) * static_cast<float>(i));
    // The half circle round a, from (0, -2) to (0, 2). The start is already in the list, and the
    // end is included here because the next loop begins one step after it.
    for (int j = 1; j <= g + 2; ++j)
    {
        const float angle = a1 - static_cast<float>(j) * step;
        out.push_back(D3DXVECTOR3(a.x + radius * std::cos(angle), a.y + radius * std::sin(angle), a.z));
    }
    // The rest of the first side, up to one step before the middle; with g = 5 and h = 2 this is
    // the single point (2.5, 2).
    for (int k = 1; k <= h - 1; ++k)
        out.push_back(a - radius * p + u * (d / 2 / h) * static_cast<float>(k));
    // Repeats the first point to close the outline, which for g = 5 has 24 points in all.
    out.push_back(out.front());
    BuildCustomPathPoints(name, rebuild);
}

int UnitManager::SetPathLoop(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool loop = false;
    // The boolean is the second argument and so lies on top; the name can only be read once it has
    // been popped.
    if (!PopBooleanArgument(state, loop))
    {
        LogPrintf(g_Log, "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n");
        return 0;
    }
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n");
        return 0;
    }
    CheckStack(state, "UnitManager::SetPathLoop", entry - 2);
    std::map<std::string, CPath*>::iterator found = m_CustomPaths.find(name);
    // An unknown name or a null path is ignored without a message.
    if (found != m_CustomPaths.end() && found->second)
        found->second->m_Loop = loop;
    return 0;
}

int UnitManager::GetCustomPathLength(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n");
        return 0;
    }
    CheckStack(state, "UnitManager::GetCustomPathLength", entry - 1);
    std::map<std::string, CPath*>::iterator found = m_CustomPaths.find(name);
    // A null path counts as missing: the script gets 0 and a log line, so it receives a number
    // whenever the name was a string.
    if (found != m_CustomPaths.end() && found->second)
        lua_pushnumber(state, found->second->GetLength());
    else
    {
        LogPrintf(g_Log, "Error at function UnitManager::GetCustomPathLength no path with name %s\n", name.c_str());
        lua_pushnumber(state, 0);
    }
    return 1;
}

// ---- Node collections ------------------------------------------------------------------------

void UnitManager::AddNodesToCollection(const std::string& name, const D3DXVECTOR3& position, float radius)
{
    // Without a surface there is no net to hold collections, and the call does nothing.
    if (m_Surface)
        m_Surface->GetNet().AddNodesToCollection(radius, name, position);
}

void UnitManager::AddNodesToCollectionByBox(const std::string& name, const std::string& objectName)
{
    if (m_Scene && m_Scene->GetGeomObject(objectName))
    {
        if (m_Surface && !m_Surface->GetNet().FindCollection(name))
            m_Surface->GetNet().CreateCollection(name);
        LogPrintf(g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
    }
    else
    {
        LogPrintf(g_Log, "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
                  objectName.c_str());
    }
}

// ---- Questions the units ask -------------------------------------------------------------

bool UnitManager::OverlapsAnyUnit(const CUnit* unit) const
{
    return IsPositionOccupied(unit->GetPosition(), unit);
}

// Asks whether the unit would touch another if it stood at the given position, which need not be
// its own. The unit itself is left out, but its radius is needed, so it must not be null.
bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const
{
    for (const CUnit* other : m_Units)
    {
        // Circles that just touch do not count: with radii 1 and 1.5, a distance of 2.5 is free
        // and 2.4 is occupied.
        if (other != unit && DistanceXY(position, other->GetPosition()) < unit->GetRadius() + other->GetRadius())
            return true;
    }
    return false;
}

D3DXVECTOR3 UnitManager::GetRandomCollectionPosition(const std::string& name) const
{
    NodeCollection* collection = m_Surface ? m_Surface->GetNet().FindCollection(name) : nullptr;
    // Also prevents a remainder by zero in the random index below. The zero vector returned here
    // cannot be told from a node at the origin.
    if (!collection || collection->GetNodes().empty())
        return D3DXVECTOR3(0, 0, 0);
    const RegularNet::TNode* node = collection->GetNodes()[std::rand() % collection->GetNodes().size()];
    return D3DXVECTOR3(node->x, node->y, node->z);
}

// Measures in three dimensions, unlike IsPositionOccupied, and returns null when there is no other
// unit.
CUnit* UnitManager::GetNearestUnit(const CUnit* unit) const
{
    CUnit* nearest = nullptr;
    float best = 0;
    for (CUnit* other : m_Units)
    {
        if (other == unit)
            continue;
        const D3DXVECTOR3 d = other->GetPosition() - unit->GetPosition();
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The first candidate is taken whatever its distance, so the initial 0 in best is not
        // compared. On a tie the unit earlier in the list stays.
        if (!nearest || distance < best)
        {
            nearest = other;
            best = distance;
        }
    }
    return nearest;
}
