// The script view of one scene: script objects of its objects (each kept in
// the global named after its object), name lists by pattern and unit clones.
#include "Engine/Units/LuaScene.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/RegularExpression.h"

#include <algorithm>
#include <deque>
#include <map>

namespace
{
// Only reports a depth that differs from expected; the stack is left as it is. The expected value
// is an absolute depth, so callers work it out from the depth they found on entry.
void CheckStack(lua_State* state, const char* name, int expected)
{
    if (lua_gettop(state) != expected)
        ReportStackSizeError(name, expected, lua_gettop(state));
}

// The scene's object of exactly that name, or null (also without a scene).
Object* FindSceneObject(Scene* scene, const std::string& name)
{
    if (!scene)
        return nullptr;
    Scene::ObjectMap& objects = scene->GetObjects();
    Scene::ObjectMap::iterator found = objects.find(name);
    return found != objects.end() ? found->second : nullptr;
}

// Accepts null, so the result of a lookup can be passed straight in. A true answer is what
// CloneUnitObject relies on for its static_cast to GeomObject.
bool IsGeomObject(Object* object)
{
    return object && object->GetType() == Object::TypeGeomObject;
}

// Makes a wrapper of class T for the object, stores its script object in the
// global named after the object and pushes that global.
template <class T> T* MakeWrapper(lua_State* state, Object* object, Scene* scene, lua_Scene* owner)
{
    T* wrapper = CreateLuaObject<T>(state);
    if (!wrapper)
        return nullptr;
    // The pointer has to be read while the new script object is still on top of the stack, because
    // lua_setglobal pops it. DeleteWrapper later compares this pointer with what the global holds.
    LuaScriptObject* scriptObject = static_cast<LuaScriptObject*>(lua_touserdata(state, -1));
    // Replaces whatever the global of that name held before, including the script object of an
    // earlier wrapper for the same object.
    lua_setglobal(state, object->GetName().c_str());
    wrapper->Attach(object, scene, owner, scriptObject);
    lua_getglobal(state, object->GetName().c_str());
    return wrapper;
}
} // namespace

lua_Scene::~lua_Scene()
{
    // The wrappers are detached here, not deleted: they belong to their script objects and can
    // outlive this scene view.
    for (lua_Object* wrapper : m_Wrappers)
        wrapper->DetachOwner();
    if (m_Proxy)
        m_Proxy->ForgetScene(this);
}

void lua_Scene::SetProxy(lua_Proxy* proxy, LuaScriptObject* scriptObject)
{
    m_Proxy = proxy;
    m_ScriptObject = scriptObject;
}

void lua_Scene::ForgetWrapper(lua_Object* wrapper)
{
    // Removes every occurrence and does nothing if the wrapper is not listed, so it can be called
    // for a wrapper that was already forgotten.
    m_Wrappers.erase(std::remove(m_Wrappers.begin(), m_Wrappers.end(), wrapper), m_Wrappers.end());
}

lua_Object* lua_Scene::FindByName(const std::string& name) const
{
    for (lua_Object* wrapper : m_Wrappers)
    {
        // Wrappers whose object is gone are skipped. With two wrappers for one name the one
        // appended first wins, whatever its kind.
        if (wrapper->GetObject() && wrapper->GetObject()->GetName() == name)
            return wrapper;
    }
    return nullptr;
}

void lua_Scene::Append(lua_Object* wrapper)
{
    if (std::find(m_Wrappers.begin(), m_Wrappers.end(), wrapper) == m_Wrappers.end())
        m_Wrappers.push_back(wrapper);
}

int lua_Scene::GetObject(lua_State* state)
{
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(state);
        return 1;
    }
    // A wrapper of either kind will do, so an object first fetched through GetGeomObject is not
    // wrapped a second time. The value handed to the script is the global of that name.
    if (FindByName(name))
    {
        lua_getglobal(state, name.c_str());
        return 1;
    }
    Object* object = FindSceneObject(m_Scene, name);
    if (!object)
    {
        LogPrintf(g_Log, "Error in function Scene:GetObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    // On success MakeWrapper has already left the global on the stack, and that is the one result
    // returned; only the failure branch pushes something itself.
    lua_Object* wrapper = MakeWrapper<lua_Object>(state, object, m_Scene, this);
    if (!wrapper)
    {
        lua_pushnil(state);
        return 1;
    }
    Append(wrapper);
    return 1;
}

int lua_Scene::GetGeomObject(lua_State* state)
{
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(state);
        return 1;
    }
    // A plain wrapper does not satisfy this call. After GetObject("Box"), GetGeomObject("Box")
    // logs the warning, falls out of the loop and makes a second wrapper, whose script object
    // takes over the global "Box". Both wrappers then stay in m_Wrappers.
    for (lua_Object* wrapper : m_Wrappers)
    {
        if (!wrapper->GetObject() || wrapper->GetObject()->GetName() != name)
            continue;
        if (wrapper->GetWrapperKind() == lua_Object::KindGeomObject)
        {
            lua_getglobal(state, name.c_str());
            return 1;
        }
        LogPrintf(g_Log, "Warning. There is object and GeomObject in scene with name \"%s\"\n", name.c_str());
    }
    Object* object = FindSceneObject(m_Scene, name);
    // A missing object and one of another type take the same exit, with the same message and a nil
    // result.
    if (!IsGeomObject(object))
    {
        LogPrintf(g_Log, "Error in function Scene:GetGeomObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    lua_GeomObject* wrapper = MakeWrapper<lua_GeomObject>(state, object, m_Scene, this);
    if (!wrapper)
    {
        lua_pushnil(state);
        return 1;
    }
    Append(wrapper);
    return 1;
}

int lua_Scene::HasObject(lua_State* state)
{
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushboolean(state, 0);
        return 1;
    }
    // Asks the scene's own map and not m_Wrappers, so the test neither needs nor creates a
    // wrapper.
    const bool found = FindSceneObject(m_Scene, name) != nullptr;
    lua_pushboolean(state, found ? 1 : 0);
    return 1;
}

// Expects the script's table at stack index 1 and the pattern above it. Writes the matching names
// to the table from index 1 on and returns their number; on bad arguments it logs the given text
// and returns no value.
int lua_Scene::FillTableWithNames(lua_State* state, bool geomObjectsOnly, const char* badPattern, const char* badCount,
                                  const char* checkName)
{
    // Taken before the pattern is popped: with table and pattern it is 2, and at the end only the
    // count remains, which is the entry - 1 checked below.
    const int entry = lua_gettop(state);
    {
        std::string pattern;
        if (!PopLuaString(state, -1, pattern))
        {
            LogPrintf(g_Log, "%s", badPattern);
            return 0;
        }
        // Once the pattern is popped, the table must be the only value left, because the code
        // below addresses it as index 1 and the new table as index 2.
        if (lua_gettop(state) != 1)
        {
            lua_settop(state, 0);
            LogPrintf(g_Log, "%s", badCount);
            return 0;
        }
        // The names go to a table of our own first: writing into the
        // script's value may raise a Lua error, which must not pass over the
        // iterator and the strings of this block. A pattern that does not
        // compile is logged by the iterator and matches nothing.
        lua_newtable(state);
        if (m_Scene)
        {
            Scene::RegexObjectIterator it(m_Scene->GetObjects(), pattern,
                                          geomObjectsOnly ? Scene::RegexObjectIterator::GeomObjectsOnly
                                                          : Scene::RegexObjectIterator::AnyObject);
            int count = 0;
            for (; it.IsValid(); ++it)
            {
                lua_pushstring(state, (*it)->GetName().c_str());
                // lua_rawseti pops the name, which brings the new table back to -1 for the next
                // round. Counting before the store makes the indices start at 1.
                lua_rawseti(state, -2, ++count);
            }
        }
    }
    // The names were stored without gaps, so the length equals the number of matches; without a
    // scene it is 0.
    const int count = static_cast<int>(lua_objlen(state, 2));
    for (int i = 1; i <= count; ++i)
    {
        lua_pushinteger(state, i);
        lua_rawgeti(state, 2, i);
        // Entries the script's table already had past count are not removed. If it held 5 names
        // and 3 match now, entries 4 and 5 remain, so a script has to go by the returned count.
        lua_settable(state, 1);
    }
    lua_settop(state, 0);
    lua_pushinteger(state, count);
    CheckStack(state, checkName, entry - 1);
    return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* state)
{
    return FillTableWithNames(
        state, false, "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n",
        "Error at function CUnit::FillTableWithObjects invalid parameter count.\n", "Scene::FillTableWithObjects");
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* state)
{
    return FillTableWithNames(
        state, true, "Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n",
        "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n",
        "Scene::FillTableWithGeomObjectNames");
}

int lua_Scene::CloneUnitObject(lua_State* state)
{
    bool shareMeshes = true;
    // The third argument is optional and recognised by its type. If it is absent the top value is
    // the suffix string, which must stay for the next pop. Arguments are popped last to first.
    if (lua_gettop(state) > 0 && lua_isboolean(state, -1))
        PopLuaBoolean(state, shareMeshes);
    std::string suffix, name;
    if (!PopLuaString(state, -1, suffix))
    {
        LogPrintf(g_Log, "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    GeomObject* unit = m_Scene ? m_Scene->GetGeomObject(name) : nullptr;
    if (!unit)
    {
        LogPrintf(g_Log, "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n",
                  name.c_str());
        return 0;
    }
    // The unit's parent (its dummy) and everything under it, breadth first.
    // Without a parent, or directly under the scene's root, only the named
    // object's own subtree is cloned: the root's subtree is the whole scene.
    Object* start = unit->GetParent();
    if (!start || start == m_Scene->GetRoot())
        start = unit;
    std::vector<Object*> list{start};
    // The list grows while it is walked, hence the index: an insert may invalidate iterators. A
    // start with children A and B, where A has child C, gives start, A, B, C, so a parent comes
    // before its children.
    for (size_t i = 0; i < list.size(); ++i)
    {
        const std::vector<Object*>& children = list[i]->GetChildren();
        list.insert(list.end(), children.begin(), children.end());
    }

    // Splits a name so that the suffix goes before the ending: "Man_Bip01" with suffix "_2"
    // becomes "Man_2_Bip01". Names that do not match keep what Clone gave them.
    const CRegularExpression expression("(.+)(_Dummy01|_Bip01)");
    std::map<Object*, GeomObject*> clones;
    std::vector<GeomObject*> order;
    for (Object* source : list)
    {
        if (!IsGeomObject(source))
            continue;
        // The parent's clone, if there is one, was made earlier in this loop thanks to the list's
        // order. The start object, and children of objects skipped as non-geometry, find none and
        // go under the source's own parent.
        std::map<Object*, GeomObject*>::iterator parentClone = clones.find(source->GetParent());
        Object* parent = parentClone != clones.end() ? parentClone->second : source->GetParent();
        GeomObject* clone =
            static_cast<GeomObject*>(source)->Clone(suffix, m_Scene, parent, !shareMeshes, false, false);
        // Any parent the clone already has is undone first, so that the AddChild below is its one
        // attachment.
        if (clone->GetParent())
            clone->GetParent()->RemoveChild(clone);
        if (parent)
            parent->AddChild(clone);
        std::vector<std::string> match;
        const std::string& sourceName = source->GetName();
        if (expression.Matches(sourceName, match))
            clone->SetName(match[1] + suffix + match[2]);
        // The map serves the parent lookup of later sources; it is sorted by address, so the
        // vector is what keeps the order of creation.
        clones[source] = clone;
        order.push_back(clone);
        m_Scene->AddObject(clone);
    }
    for (GeomObject* clone : order)
    {
        for (unsigned i = 0; i < clone->GetNumMeshes(); ++i)
            clone->GetMesh(i)->AddBoneNameSuffix(suffix);
    }
    lua_pushstring(state, (name + suffix).c_str());
    return 1;
}

void lua_Scene::DeleteWrapper(lua_State* state, lua_Object* wrapper, const char* checkName)
{
    const int entry = lua_gettop(state);
    // Name and script object are fetched before the delete because both are still needed
    // afterwards to look at the global.
    const std::string name = wrapper->GetObject() ? wrapper->GetObject()->GetName() : std::string();
    // Disarm the wrapper's own script object wherever it is held: its __gc
    // then frees nothing and its methods report a deleted object.
    LuaScriptObject* scriptObject = wrapper->GetScriptObject();
    if (scriptObject)
        scriptObject->object = nullptr;
    ForgetWrapper(wrapper);
    wrapper->DetachOwner();
    delete wrapper;
    lua_getglobal(state, name.c_str());
    // The global may by now hold something else, such as the geometry wrapper of the same name,
    // and that must keep its metatable. The null test matters too: lua_touserdata gives null for a
    // value that is no userdata, which would equal a missing script object.
    if (scriptObject && lua_touserdata(state, -1) == scriptObject)
    {
        lua_pushnil(state);
        // Pops the nil and leaves the userdata on top, so the single pop below balances the stack
        // on both branches.
        lua_setmetatable(state, -2);
    }
    lua_pop(state, 1);
    CheckStack(state, checkName, entry);
}

void lua_Scene::DeleteLuaObject(lua_State* state, lua_Object* wrapper)
{
    DeleteWrapper(state, wrapper, "lua_Scene::DeleteLuaObject");
}

void lua_Scene::DeleteLuaGeomObject(lua_State* state, lua_GeomObject* wrapper)
{
    DeleteWrapper(state, wrapper, "lua_Scene::DeleteLuaGeomObject");
}

void lua_Scene::DeleteAllObjects(lua_State* state)
{
    // DeleteWrapper takes the wrapper out of m_Wrappers, so the front is a new one each round and
    // the loop ends. Iterating over the vector would break, as it is changed underneath.
    while (!m_Wrappers.empty())
        DeleteLuaObject(state, m_Wrappers.front());
}
