// The engine classes the unit scripts see through luabind: materials, meshes,
// objects, geometry objects, scenes and the tuning control. Lua holds only
// references; the engine keeps owning the objects.
#include "Engine/Units/LuaBinding.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TuningControl.h"

#include <luabind/luabind.hpp>
#include <luabind/operator.hpp>

#include <cinttypes>
#include <ostream>

// ---- Text forms -----------------------------------------------------------------------

namespace
{
// "0x" and the address in upper-case hex, zero-padded to the pointer width.
std::string AddressText(const void* address)
{
    char text[2 + 2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof text, "0x%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                  reinterpret_cast<uintptr_t>(address));
    return text;
}
} // namespace

std::ostream& operator<<(std::ostream& out, const Object& object)
{
    return out << "Object(" << object.GetName() << ", " << AddressText(&object) << ")";
}

std::ostream& operator<<(std::ostream& out, const GeomObject& object)
{
    return out << "GeomObject(" << object.GetName() << ", " << AddressText(&object) << ")";
}

std::ostream& operator<<(std::ostream& out, const Mesh& mesh)
{
    return out << "Mesh(" << AddressText(&mesh) << ")";
}

// A material prints like an object: "Object(", its name and its address.
std::ostream& operator<<(std::ostream& out, const Material& material)
{
    return out << "Object(" << material.GetName() << ", " << AddressText(&material) << ")";
}

std::ostream& operator<<(std::ostream& out, const Scene& scene)
{
    return out << "Scene(" << AddressText(&scene) << ")";
}

// ---- Members that are more than a conversion ---------------------------------------

namespace
{
// The key (its address) of the registry value that counts the
// AddParameterLink calls running in a Lua state: while it is above 0 an error
// of a linked function becomes a Lua error of that call.
const char kLinkingDepthKey = 0;

int LinkingDepth(lua_State* state)
{
    if (!state)
        return 0;
    lua_pushlightuserdata(state, const_cast<char*>(&kLinkingDepthKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    const int depth = static_cast<int>(lua_tointeger(state, -1));
    lua_pop(state, 1);
    return depth;
}

void ChangeLinkingDepth(lua_State* state, int change)
{
    if (!state)
        return;
    const int depth = LinkingDepth(state) + change;
    lua_pushlightuserdata(state, const_cast<char*>(&kLinkingDepthKey));
    lua_pushinteger(state, depth);
    lua_rawset(state, LUA_REGISTRYINDEX);
}

// The change handler of a parameter link: calls the linked Lua value with
// the parameter's value. Each copy holds its own registry reference (that of
// its luabind::object), released when the copy is destroyed.
class CLuaParameterLink
{
public:
    explicit CLuaParameterLink(const luabind::object& function) : m_Function(function) {}

    void operator()(float value) const
    {
        try
        {
            luabind::call_function<void>(m_Function, value);
        }
        catch (const luabind::error& e)
        {
            if (LinkingDepth(m_Function.interpreter()) > 0)
                throw;
            // A later call comes from the tuning code, outside any script:
            // the error is logged and goes no further.
            lua_State* state = e.state();
            const char* message = lua_tostring(state, -1);
            LogPrintf(g_Log, "LUA: %s\n", message ? message : "(error object is not a string)");
            lua_pop(state, 1);
        }
        catch (const std::exception& e)
        {
            if (LinkingDepth(m_Function.interpreter()) > 0)
                throw;
            LogPrintf(g_Log, "LUA: %s\n", e.what());
        }
    }

private:
    luabind::object m_Function;
};

void AddParameterLink(TuningControl& tuning, const std::string& name, const luabind::object& function)
{
    struct CDepth
    {
        explicit CDepth(lua_State* state) : m_State(state) { ChangeLinkingDepth(m_State, 1); }
        ~CDepth() { ChangeLinkingDepth(m_State, -1); }
        lua_State* m_State;
    } depth(function.interpreter());
    tuning.AddChangeHandler(name, std::function<void(float)>(CLuaParameterLink(function)));
}

// A missing parameter is created with the default; an existing one keeps
// its value and the default is ignored.
float GetTuningValue(TuningControl& tuning, const std::string& name, float defaultValue)
{
    if (!tuning.Exists(name))
        *tuning.GetValuePtr(name) = defaultValue;
    return *tuning.GetValuePtr(name);
}

// Nil for an index past the meshes.
Mesh* GetMeshChecked(const GeomObject& object, unsigned index)
{
    return index < object.GetNumMeshes() ? object.GetMesh(index) : nullptr;
}
} // namespace

// ---- Registration ---------------------------------------------------------------------

void RegisterLuabindClasses(lua_State* state)
{
    using luabind::class_;
    using luabind::const_self;
    using luabind::module;
    using luabind::tostring;

    luabind::open(state);

    module(state)[class_<Material>("Material")
                      .def(tostring(const_self))
                      .def("SetEffectNameTemplate", &Material::SetEffectNameTemplate)];
    module(state)[class_<Mesh>("Mesh")
                      .def(tostring(const_self))
                      .def("GetMaterial", &Mesh::GetMaterial)
                      .def("SetEnableHardwareSkinning", &Mesh::SetEnableHardwareSkinning)];
    module(state)[class_<Object>("Object")
                      .def(tostring(const_self))
                      .def("GetName", &Object::GetName)
                      .def("StartMatrixAnimation", &Object::StartMatrixAnimation)];
    module(state)[class_<GeomObject, Object>("GeomObject")
                      .def(tostring(const_self))
                      .def("GetNumMeshes", &GeomObject::GetNumMeshes)
                      .def("GetMesh", &GetMeshChecked)
                      .def("SetEnableHardwareSkinning", &GeomObject::SetEnableHardwareSkinning)
                      .def("SetVisible", &GeomObject::SetVisible)
                      .def("EnableAmbient", &GeomObject::EnableAmbient)];
    module(state)[class_<Scene>("Scene").def(tostring(const_self)).def("GetGeomObject", &Scene::GetGeomObject)];
    module(state)
        [class_<TuningControl>("TuningControl").def("AddParameterLink", &AddParameterLink).def("Get", &GetTuningValue)];
}

void SetLuabindGlobal(lua_State* state, const char* name, Scene* scene)
{
    if (scene)
        luabind::globals(state)[name] = scene;
    else
    {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
}

void SetLuabindGlobal(lua_State* state, const char* name, TuningControl* tuning)
{
    if (tuning)
        luabind::globals(state)[name] = tuning;
    else
    {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
}
