// The "Unit" script class: its method table and the script methods, each
// reading its arguments from the top of the stack (the last first), writing
// its bad-argument report, calling the unit's native operation and pushing
// its result.
#include "Engine/Units/Unit.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Units/LuaScene.h"
#include "Engine/Units/UnitManager.h"
#include "Engine/Units/UnitSurface.h"
#include "Engine/Utils/Log.h"
#include "VectorMath.h"

#include <cmath>

namespace
{
// Reads count numbers, the last first, into out[0..count-1]; the number
// (1-based) of the first argument that failed, 0 when all were read.
int PopNumbers(lua_State* state, float* out, int count)
{
    for (int i = count - 1; i >= 0; --i)
    {
        if (!PopLuaNumber(state, out[i]))
            return i + 1;
    }
    return 0;
}

// Only a value of the boolean type counts.
bool PopBoolean(lua_State* state, bool& out)
{
    return lua_gettop(state) > 0 && lua_type(state, -1) == LUA_TBOOLEAN && PopLuaBoolean(state, out);
}

bool PopString(lua_State* state, std::string& out)
{
    return PopLuaString(state, -1, out);
}

// A "lua_Object" script object on top: false (nothing removed) for a value
// that is not a userdata; a userdata of another class raises the Lua
// argument error, so no object with a destructor may be alive in the caller.
bool PopLuaObject(lua_State* state, lua_Object*& wrapper)
{
    if (lua_gettop(state) == 0 || lua_type(state, -1) != LUA_TUSERDATA)
        return false;
    LuaScriptObject* self = static_cast<LuaScriptObject*>(luaL_checkudata(state, -1, "lua_Object"));
    wrapper = static_cast<lua_Object*>(self->object);
    lua_pop(state, 1);
    return true;
}

void PushPosition(lua_State* state, const D3DXVECTOR3& v)
{
    lua_createtable(state, 3, 0);
    lua_pushnumber(state, v.x);
    lua_rawseti(state, -2, 1);
    lua_pushnumber(state, v.y);
    lua_rawseti(state, -2, 2);
    lua_pushnumber(state, v.z);
    lua_rawseti(state, -2, 3);
    lua_getglobal(state, "Vector");
    if (lua_isnil(state, -1))
        lua_pop(state, 1);
    else
        lua_setmetatable(state, -2);
}

void Check(lua_State* state, const char* name, int expected)
{
    if (lua_gettop(state) != expected)
        ReportStackSizeError(name, expected, lua_gettop(state));
}

// The second form of the stack check: a fixed first line.
void CheckFixed(lua_State* state, const char* firstLine, int expected)
{
    if (lua_gettop(state) == expected)
        return;
    LogPrintf(g_Log, "%s", firstLine);
    LogPrintf(g_Log, "       Stack size before %d after %d\n", expected, lua_gettop(state));
}

// A bad argument: the message and the unit's name line.
void Report(const CUnit* unit, const char* message)
{
    LogPrintf(g_Log, "%s", message);
    LogPrintf(g_Log, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
}

const D3DXVECTOR3& WorldPosition(Object* object)
{
    return *object->GetWorldPosition();
}
} // namespace

// ---- The method table --------------------------------------------------------------------

const char* const LuaClass<CUnit>::name = "Unit";
int LuaClass<CUnit>::reference = LUA_NOREF;
const LuaMethod<CUnit> LuaClass<CUnit>::methods[] = {
    {"SetPosition", &CUnit::SetPosition},
    {"ForceSetPosition", &CUnit::ForceSetPosition},
    {"SetRandomPosition", &CUnit::SetRandomPosition},
    {"GetPosition", &CUnit::GetPosition},
    {"GetDirection", &CUnit::GetDirection},
    {"GetName", &CUnit::GetName},
    {"AddSkeletalAnimation", &CUnit::AddSkeletalAnimation},
    {"AddMeshAnimation", &CUnit::AddMeshAnimation},
    {"AddMatrixAnimation", &CUnit::AddMatrixAnimation},
    {"StartUnblockedAnimation", &CUnit::StartUnblockedAnimation},
    {"StartUnblockedAnimationBlending", &CUnit::StartUnblockedAnimationBlending},
    {"GetAnimationLength", &CUnit::GetAnimationLength},
    {"StopAnimation", &CUnit::StopAnimation},
    {"IsAnimationStarted", &CUnit::IsAnimationStarted},
    {"BuildPath", &CUnit::BuildPath},
    {"FollowPath", &CUnit::FollowPath},
    {"FollowRoundPath", &CUnit::FollowRoundPath},
    {"FollowRoundPathPos", &CUnit::FollowRoundPathPos},
    {"MoveTo", &CUnit::MoveTo},
    {"Move", &CUnit::Move},
    {"OnPosition", &CUnit::OnPosition},
    {"TurnToObject", &CUnit::TurnToObject},
    {"c_TurnToUnit", &CUnit::c_TurnToUnit},
    {"TurnToPosition", &CUnit::TurnToPosition},
    {"TurnToPositionAtOnce", &CUnit::TurnToPositionAtOnce},
    {"TurnToPathDirection", &CUnit::TurnToPathDirection},
    {"GetDistanceToUnit", &CUnit::GetDistanceToUnit},
    {"GetDistanceToObject", &CUnit::GetDistanceToObject},
    {"Link", &CUnit::Link},
    {"Unlink", &CUnit::Unlink},
    {"SetSpeed", &CUnit::SetSpeed},
    {"GetSpeed", &CUnit::GetSpeed},
    {"SetUseSmoothRotation", &CUnit::SetUseSmoothRotation},
    {"SetRotationSpeed", &CUnit::SetRotationSpeed},
    {"GetRotationSpeed", &CUnit::GetRotationSpeed},
    {"SetZPosChangeSpeed", &CUnit::SetZPosChangeSpeed},
    {"GetZPosChangeSpeed", &CUnit::GetZPosChangeSpeed},
    {"GetRadius", &CUnit::GetRadius},
    {"SetRadius", &CUnit::SetRadius},
    {"SetGetPositionFromSurface", &CUnit::SetGetPositionFromSurface},
    {"SetAllowPriorityWhileResolving", &CUnit::SetAllowPriorityWhileResolving},
    {"SetAnimationSpeed", &CUnit::SetAnimationSpeed},
    {"OutputDebugInfo", &CUnit::OutputDebugInfo},
    {"AddDebugString", &CUnit::AddDebugString},
    {"AllowAvoidingCollisions", &CUnit::AllowAvoidingCollisions},
    {"SetVisible", &CUnit::SetVisible},
    {"SetMaxSpeed", &CUnit::SetMaxSpeed},
    {"SetMinSpeed", &CUnit::SetMinSpeed},
    {"SetAccelerationDist", &CUnit::SetAccelerationDist},
    {"SetDecelerationDist", &CUnit::SetDecelerationDist},
    {"SetUseAcceleration", &CUnit::SetUseAcceleration},
    {"SetAccelerationType", &CUnit::SetAccelerationType},
    {"SetDestSpeed", &CUnit::SetDestSpeed},
    {"SetMaxRotSpeed", &CUnit::SetMaxRotSpeed},
    {"SetMinRotSpeed", &CUnit::SetMinRotSpeed},
    {"SetRotAccelerationDist", &CUnit::SetRotAccelerationDist},
    {"SetRotDecelerationDist", &CUnit::SetRotDecelerationDist},
    {"SetUseRotAcceleration", &CUnit::SetUseRotAcceleration},
    {"IsValidSurfacePosition", &CUnit::IsValidSurfacePosition},
    {"PushLowerPriorityFromPath", &CUnit::PushLowerPriorityFromPath},
    {"SetUsageFrustumCulling", &CUnit::SetUsageFrustumCulling},
    {"LyingInFrustum", &CUnit::LyingInFrustum},
    {"SetBoundingBoxScale", &CUnit::SetBoundingBoxScale},
    {"GetRandomSurfacePosition", &CUnit::GetRandomSurfacePosition},
    {"GetRandomSurfacePositionEx", &CUnit::GetRandomSurfacePositionEx},
    {"GetPathLength", &CUnit::GetPathLength},
    {"GetPositionOnPath", &CUnit::GetPositionOnPath},
    {"SetPositionOnPath", &CUnit::SetPositionOnPath},
    {"SetCustomPath", &CUnit::SetCustomPath},
    {"SetPathLoop", &CUnit::SetPathLoop},
    {"BuildIntermediatePath", &CUnit::BuildIntermediatePath},
    {"AddSpeedDependentAnimation", &CUnit::AddSpeedDependentAnimation},
    {"GetNearestUnit", &CUnit::GetNearestUnit},
    {"IsInFOV", &CUnit::IsInFOV},
    {"SetFOV", &CUnit::SetFOV},
    {"GetGeomObjectName", &CUnit::GetGeomObjectName},
    {"GetRootDummyName", &CUnit::GetRootDummyName},
    {"SetVariable", &CUnit::SetVariable},
    {"GetVariable", &CUnit::GetVariable},
    {"SetCollisionExternalAnimation", &CUnit::SetCollisionExternalAnimation},
    {"EnableCollisionExtarnalAnimation", &CUnit::EnableCollisionExtarnalAnimation},
    {"GetRandomSurfacePositionCollection", &CUnit::GetRandomSurfacePositionCollection},
    {"SetUseSmoothPath", &CUnit::SetUseSmoothPath},
    {"SetScale", &CUnit::SetScale},
    {"GetScale", &CUnit::GetScale},
    {"SetUseAnimationSet", &CUnit::SetUseAnimationSet},
    {"AddAnimationToSet", &CUnit::AddAnimationToSet},
    {"ClearAnimationSet", &CUnit::ClearAnimationSet},
    {"AddSetAnimationParameters", &CUnit::AddSetAnimationParameters},
    {"GetAnimationSpeed", &CUnit::GetAnimationSpeed},
    {"SetAnimationSetLoop", &CUnit::SetAnimationSetLoop},
    {"GetNumAnimationsInSet", &CUnit::GetNumAnimationsInSet},
    {"GetNumAnimationsInSetName", &CUnit::GetNumAnimationsInSetName},
    {"GetCurrentSetAnimation", &CUnit::GetCurrentSetAnimation},
    {"AddCoroutine", &CUnit::AddCoroutine},
    {"GetUnitState", &CUnit::GetUnitState},
    {"WasCollisionDetected", &CUnit::WasCollisionDetected},
    {"SetUserAngles", &CUnit::SetUserAngles},
    {"SetUserAngleX", &CUnit::SetUserAngleX},
    {"SetUserAngleY", &CUnit::SetUserAngleY},
    {"SetUserAngleZ", &CUnit::SetUserAngleZ},
    {"GetCurrentMoveSpeed", &CUnit::GetCurrentMoveSpeed},
    {"TurnByAngle", &CUnit::TurnByAngle},
    {"SetPositionFromObject", &CUnit::SetPositionFromObject},
    {nullptr, nullptr},
};

CUnit* LuaClass<CUnit>::Create(lua_State*)
{
    return new CUnit;
}

void CUnit::LogNameLine() const
{
    LogPrintf(g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
}

// ---- Placement and paths --------------------------------------------------------------------

int CUnit::SetPosition(lua_State* state)
{
    float v[3];
    if (PopNumbers(state, v, 3))
    {
        Report(this, "Units Error: bad parameters at function Unit::SetPosition\n");
        return 0;
    }
    SetPositionChecked(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

int CUnit::ForceSetPosition(lua_State* state)
{
    const int entry = lua_gettop(state);
    float v[3];
    if (PopNumbers(state, v, 3))
    {
        Report(this, "Units Error: bad parameters at function Unit::ForceSetPosition\n");
        return 0;
    }
    Check(state, "CUnit::ForceSetPosition", entry - 3);
    ForceSetPosition(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

int CUnit::SetRandomPosition(lua_State* state)
{
    const int entry = lua_gettop(state);
    float v[4];
    if (const int bad = PopNumbers(state, v, 4))
    {
        LogPrintf(g_Log, "Units Error: bad parameter(%d) at function Unit::SetRandomPosition expected number.\n", bad);
        LogNameLine();
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushboolean(state, PlaceAround(D3DXVECTOR3(v[0], v[1], v[2]), v[3]));
    Check(state, "Unit::SetRandomPosition", entry - 4 + 1);
    return 1;
}

int CUnit::GetPosition(lua_State* state)
{
    // Values passed to it are not read: the table is the only result.
    lua_settop(state, 0);
    PushPosition(state, m_Position);
    return 1;
}

int CUnit::GetDirection(lua_State* state)
{
    lua_settop(state, 0);
    PushPosition(state, UnitsVectorMath::Normalized(m_Direction));
    return 1;
}

int CUnit::GetName(lua_State* state)
{
    lua_pushstring(state, m_Name.c_str());
    return 1;
}

int CUnit::BuildPath(lua_State* state)
{
    const int entry = lua_gettop(state);
    float v[3];
    if (PopNumbers(state, v, 3))
    {
        Report(this, "Units Error: bad parameters at function Unit::BuildPath\n");
        return 0;
    }
    lua_pushboolean(state, BuildPath(D3DXVECTOR3(v[0], v[1], v[2])));
    Check(state, "CUnit::BuildPath", entry - 3 + 1);
    return 1;
}

int CUnit::FollowPath(lua_State* state)
{
    const int entry = lua_gettop(state);
    float v[3];
    if (PopNumbers(state, v, 3))
    {
        Report(this, "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n");
        return 0;
    }
    StepFollowPath(D3DXVECTOR3(v[0], v[1], v[2]));
    Check(state, "CUnit::FollowPath", entry - 3);
    return 0;
}

int CUnit::FollowRoundPath(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_Object* destination = nullptr;
    lua_Object* centre = nullptr;
    if (!PopLuaObject(state, destination))
    {
        LogPrintf(g_Log, "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n");
        return 0;
    }
    if (!PopLuaObject(state, centre))
    {
        LogPrintf(g_Log, "Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n");
        return 0;
    }
    if (!centre || !destination || !centre->GetObject() || !destination->GetObject())
    {
        // Wrappers without scene object give no positions: the unit stands.
        LogPrintf(g_Log, "Error at function CUnit::FollowRoundPath: a lua_Object has no scene object.\n");
        LogNameLine();
        return 0;
    }
    StepRoundPath(WorldPosition(centre->GetObject()), WorldPosition(destination->GetObject()));
    Check(state, "CUnit::FollowRoundPath", entry - 2);
    return 0;
}

int CUnit::FollowRoundPathPos(lua_State* state)
{
    float v[6];
    if (const int bad = PopNumbers(state, v, 6))
    {
        LogPrintf(g_Log, "Units Error: bad parameter(%d) at function Unit::FollowRoundPathPos expected number\n", bad);
        LogNameLine();
        return 0;
    }
    StepRoundPath(D3DXVECTOR3(v[0], v[1], v[2]), D3DXVECTOR3(v[3], v[4], v[5]));
    return 0;
}

int CUnit::MoveTo(lua_State* state)
{
    const int entry = lua_gettop(state);
    float v[3];
    if (PopNumbers(state, v, 3))
    {
        Report(this, "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n");
        return 0;
    }
    StepMoveTo(D3DXVECTOR3(v[0], v[1], v[2]));
    Check(state, "CUnit::MoveTo", entry - 3);
    return 0;
}

int CUnit::Move(lua_State*)
{
    Move();
    return 0;
}

int CUnit::OnPosition(lua_State* state)
{
    lua_pushboolean(state, m_OnPosition);
    return 1;
}

// ---- Turning ----------------------------------------------------------------------------------

int CUnit::TurnToObject(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_Object* wrapper = nullptr;
    if (!PopLuaObject(state, wrapper))
    {
        Report(this, "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n");
        lua_pushboolean(state, 0);
        return 1;
    }
    if (!wrapper || !wrapper->GetObject())
    {
        LogPrintf(g_Log, "Error at function CUnit::TurnToObject: the lua_Object has no scene object.\n");
        LogNameLine();
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushboolean(state, TurnTowards(WorldPosition(wrapper->GetObject())));
    CheckFixed(state, "ERROR: Function Unit:TurnTo stack size error. \n", entry - 1 + 1);
    return 1;
}

int CUnit::c_TurnToUnit(lua_State* state)
{
    const int entry = lua_gettop(state);
    CUnit* other = nullptr;
    if (!PopLuaUnit(state, other) || !other || !other->m_RootObject)
    {
        Report(this, "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n");
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushboolean(state, TurnTowards(WorldPosition(other->m_RootObject)));
    CheckFixed(state, "ERROR: Function Unit:TurnToUnit stack size error. \n", entry - 1 + 1);
    return 1;
}

int CUnit::TurnToPosition(lua_State* state)
{
    float v[3];
    if (PopNumbers(state, v, 3))
    {
        Report(this, "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n");
        return 0;
    }
    lua_pushboolean(state, TurnTowards(D3DXVECTOR3(v[0], v[1], v[2])));
    return 1;
}

int CUnit::TurnToPositionAtOnce(lua_State* state)
{
    const int entry = lua_gettop(state);
    static const char* const messages[] = {
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n"};
    float v[3];
    if (const int bad = PopNumbers(state, v, 3))
    {
        LogPrintf(g_Log, "%s", messages[bad - 1]);
        return 0;
    }
    TurnToPositionAtOnce(D3DXVECTOR3(v[0], v[1], v[2]));
    Check(state, "CUnit::TurnToPositionAtOnce", entry - 3);
    return 0;
}

int CUnit::TurnToPathDirection(lua_State* state)
{
    const int entry = lua_gettop(state);
    float v[3];
    if (PopNumbers(state, v, 3))
    {
        Report(this, "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n");
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushboolean(state, TurnAlongPath(D3DXVECTOR3(v[0], v[1], v[2])));
    Check(state, "CUnit::TurnToPathDirection", entry - 3 + 1);
    return 1;
}

int CUnit::TurnByAngle(lua_State* state)
{
    const int entry = lua_gettop(state);
    float angle = 0;
    if (!PopLuaNumber(state, angle))
    {
        Report(this, "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n");
        return 0;
    }
    TurnByAngle(angle);
    Check(state, "CUnit::TurnByAngle", entry - 1);
    return 0;
}

int CUnit::SetPositionFromObject(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_Object* wrapper = nullptr;
    if (!PopLuaObject(state, wrapper))
    {
        Report(this, "Units Error: bad parameters at function Unit::SetPositionFromObject\n");
        return 0;
    }
    if (wrapper)
        SetPositionFromObject(wrapper->GetObject());
    Check(state, "lua_Object::SetPositionFromObject", entry - 1);
    return 0;
}

// ---- Distances, neighbours and links ------------------------------------------------------------

int CUnit::GetDistanceToUnit(lua_State* state)
{
    const int entry = lua_gettop(state);
    CUnit* other = nullptr;
    if (!PopLuaUnit(state, other) || !other)
    {
        Report(this, "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n");
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushnumber(state, UnitsVectorMath::Length(other->m_Position - m_Position));
    CheckFixed(state, "ERROR: Function Unit:GetDistanceToUnit stack size error. \n", entry - 1 + 1);
    return 1;
}

int CUnit::GetDistanceToObject(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_Object* wrapper = nullptr;
    if (!PopLuaObject(state, wrapper))
    {
        Report(this, "Units Error: bad parameters at function Unit::GetDistanceToObject()\n");
        lua_pushboolean(state, 0);
        return 1;
    }
    if (!wrapper || !wrapper->GetObject())
    {
        LogPrintf(g_Log, "Error at function CUnit::GetDistanceToObject: the lua_Object has no scene object.\n");
        LogNameLine();
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushnumber(state, UnitsVectorMath::Length(WorldPosition(wrapper->GetObject()) - m_Position));
    Check(state, "CUnit::GetDistanceToObject", entry - 1 + 1);
    return 1;
}

int CUnit::GetNearestUnit(lua_State* state)
{
    const int entry = lua_gettop(state);
    CUnit* nearest = m_Manager ? m_Manager->GetNearestUnit(this) : nullptr;
    if (nearest)
        lua_getglobal(state, nearest->m_Name.c_str());
    else
        lua_pushnil(state);
    Check(state, "CUnit::GetNearestUnit", entry + 1);
    return 1;
}

int CUnit::IsInFOV(lua_State* state)
{
    const int entry = lua_gettop(state);
    CUnit* other = nullptr;
    if (!PopLuaUnit(state, other))
    {
        Report(this, "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n");
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushboolean(state, IsInFieldOfView(other));
    Check(state, "CUnit::IsInfront", entry - 1 + 1);
    return 1;
}

Object* CUnit::LinkArgument(lua_State* state, const char* method, const char* badMessage)
{
    lua_Object* wrapper = nullptr;
    if (!PopLuaObject(state, wrapper))
    {
        Report(this, badMessage);
        return nullptr;
    }
    if (!wrapper)
    {
        LogPrintf(g_Log, "CUnit::%s wrong argument passed\n", method);
        LogNameLine();
        return nullptr;
    }
    if (!wrapper->GetObject())
    {
        LogPrintf(g_Log, "CUnit::%s lua_Object does not have attached Object\n", method);
        LogNameLine();
        return nullptr;
    }
    return wrapper->GetObject();
}

int CUnit::Link(lua_State* state)
{
    Object* object = LinkArgument(state, "Link", "Units Error: bad parameters at function Unit::Link\n");
    if (!object || !m_RootObject)
        return 0;
    // The root object itself or one of its ancestors under the root would
    // make a cycle that recursive walks of the scene never leave.
    for (Object* o = m_RootObject; o; o = o->GetParent())
    {
        if (o == object)
        {
            LogPrintf(g_Log, "CUnit::Link wrong argument passed\n");
            LogNameLine();
            return 0;
        }
    }
    D3DXMATRIX inverse;
    const D3DXMATRIX rootWorld = m_RootObject->GetWorldMatrix();
    if (!D3DXMatrixInverse(&inverse, nullptr, &rootWorld))
    {
        LogPrintf(g_Log, "Error at function CUnit::Link: the world matrix of \"%s\" has no inverse.\n",
                  m_RootObject->GetName().c_str());
        LogNameLine();
        return 0;
    }
    Object* parent = object->GetParent();
    D3DXMATRIX parentWorld;
    if (parent)
        parentWorld = parent->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&parentWorld);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &object->GetLocalMatrix(), &parentWorld);
    D3DXMatrixMultiply(&m, &m, &inverse);
    object->SetLocalMatrix(m);
    if (parent)
        parent->RemoveChild(object);
    m_RootObject->AddChild(object);
    return 0;
}

int CUnit::Unlink(lua_State* state)
{
    Object* object = LinkArgument(state, "Unlink", "Units Error: bad parameters at function Unit::UnLink\n");
    Object* sceneRoot = m_Scene ? m_Scene->GetRoot() : nullptr;
    if (!object || !sceneRoot)
        return 0;
    for (Object* o = sceneRoot; o; o = o->GetParent())
    {
        if (o == object)
        {
            LogPrintf(g_Log, "CUnit::Unlink wrong argument passed\n");
            LogNameLine();
            return 0;
        }
    }
    D3DXMATRIX inverse;
    const D3DXMATRIX rootLocal = sceneRoot->GetLocalMatrix();
    if (!D3DXMatrixInverse(&inverse, nullptr, &rootLocal))
    {
        LogPrintf(g_Log, "Error at function CUnit::Unlink: the scene root's matrix has no inverse.\n");
        LogNameLine();
        return 0;
    }
    Object* parent = object->GetParent();
    D3DXMATRIX parentWorld;
    if (parent)
        parentWorld = parent->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&parentWorld);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &object->GetLocalMatrix(), &parentWorld);
    D3DXMatrixMultiply(&m, &m, &inverse);
    object->SetLocalMatrix(m);
    if (m_RootObject)
        m_RootObject->RemoveChild(object);
    sceneRoot->AddChild(object);
    return 0;
}

// ---- Numbers and flags ----------------------------------------------------------------------------

namespace
{
// A setter of one number: the report when the argument is not a number.
template <class Apply>
int NumberSetter(lua_State* state, const CUnit* unit, const char* message, const char* checkName, Apply apply)
{
    const int entry = lua_gettop(state);
    float value = 0;
    if (!PopLuaNumber(state, value))
    {
        LogPrintf(g_Log, "%s", message);
        LogPrintf(g_Log, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
        return 0;
    }
    apply(value);
    if (checkName)
        Check(state, checkName, entry - 1);
    return 0;
}

template <class Apply>
int BooleanSetter(lua_State* state, const CUnit* unit, const char* message, const char* checkName, Apply apply)
{
    const int entry = lua_gettop(state);
    bool value = false;
    if (!PopBoolean(state, value))
    {
        LogPrintf(g_Log, "%s", message);
        LogPrintf(g_Log, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
        return 0;
    }
    apply(value);
    if (checkName)
        Check(state, checkName, entry - 1);
    return 0;
}

template <class Apply>
int StringSetter(lua_State* state, const CUnit* unit, const char* message, const char* checkName, Apply apply)
{
    const int entry = lua_gettop(state);
    std::string value;
    if (!PopString(state, value))
    {
        LogPrintf(g_Log, "%s", message);
        LogPrintf(g_Log, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
        return 0;
    }
    apply(value);
    if (checkName)
        Check(state, checkName, entry - 1);
    return 0;
}

int PushNumber(lua_State* state, float value)
{
    lua_pushnumber(state, value);
    return 1;
}

int PushBoolean(lua_State* state, bool value, const char* checkName = nullptr)
{
    const int entry = lua_gettop(state);
    lua_pushboolean(state, value);
    if (checkName)
        Check(state, checkName, entry + 1);
    return 1;
}
} // namespace

int CUnit::SetSpeed(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr,
                        [this](float v) { SetSpeed(v); });
}

int CUnit::GetSpeed(lua_State* state)
{
    return PushNumber(state, m_Speed);
}

int CUnit::GetCurrentMoveSpeed(lua_State* state)
{
    return PushNumber(state, m_Speed);
}

int CUnit::SetUseSmoothRotation(lua_State* state)
{
    return BooleanSetter(state, this,
                         "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseSmoothRotation", [this](bool v) { SetUseSmoothRotation(v); });
}

int CUnit::SetRotationSpeed(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameters at function Unit::SetRotationSpeed \n", nullptr,
                        [this](float v) { SetRotationSpeedDegrees(v); });
}

int CUnit::GetRotationSpeed(lua_State* state)
{
    return PushNumber(state, GetRotationSpeedDegrees());
}

int CUnit::SetZPosChangeSpeed(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n",
                        nullptr, [this](float v) { SetZPosChangeSpeed(v); });
}

int CUnit::GetZPosChangeSpeed(lua_State* state)
{
    return PushNumber(state, m_ZChangeSpeed);
}

int CUnit::GetRadius(lua_State* state)
{
    return PushNumber(state, m_Radius);
}

int CUnit::SetRadius(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameters at function Unit::SetRadius \n", nullptr,
                        [this](float v) { SetRadius(v); });
}

int CUnit::SetGetPositionFromSurface(lua_State* state)
{
    return BooleanSetter(state, this, "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n",
                         nullptr, [this](bool v) { SetGetPositionFromSurface(v); });
}

int CUnit::SetAllowPriorityWhileResolving(lua_State* state)
{
    return BooleanSetter(state, this, "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n",
                         nullptr, [this](bool v) { SetAllowPriorityWhileResolving(v); });
}

int CUnit::OutputDebugInfo(lua_State* state)
{
    return BooleanSetter(state, this,
                         "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n", nullptr,
                         [this](bool v) { m_DebugOutput = v; });
}

int CUnit::AddDebugString(lua_State* state)
{
    return StringSetter(state, this, "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n",
                        "CUnit::AddDebugString", [this](const std::string& v) { m_DebugStrings.push_back(v); });
}

int CUnit::AllowAvoidingCollisions(lua_State* state)
{
    return BooleanSetter(state, this,
                         "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n",
                         nullptr, [this](bool v) { AllowAvoidingCollisions(v); });
}

int CUnit::SetVisible(lua_State* state)
{
    return BooleanSetter(state, this, "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n",
                         nullptr,
                         [this](bool v)
                         {
                             if (!m_Mesh || m_Mesh->GetType() != Object::TypeGeomObject || !m_RootObject)
                                 return;
                             if (m_RootObject->GetType() == Object::TypeGeomObject)
                                 static_cast<GeomObject*>(m_RootObject)->SetVisible(v, false);
                             for (Object* child : m_RootObject->GetChildren())
                             {
                                 if (child->GetType() == Object::TypeGeomObject)
                                     static_cast<GeomObject*>(child)->SetVisible(v, true);
                             }
                         });
}

int CUnit::SetMaxSpeed(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
                        "CUnit::SetMaxSpeed", [this](float v) { SetMaxSpeed(v); });
}

int CUnit::SetMinSpeed(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
                        "CUnit::SetMinSpeed", [this](float v) { SetMinSpeed(v); });
}

int CUnit::SetAccelerationDist(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
                        "CUnit::SetAccelerationDist", [this](float v) { SetAccelerationDist(v); });
}

int CUnit::SetDecelerationDist(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
                        "CUnit::SetDecelerationDist", [this](float v) { SetDecelerationDist(v); });
}

int CUnit::SetUseAcceleration(lua_State* state)
{
    return BooleanSetter(state, this,
                         "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
                         "CUnit::SetUseAcceleration", [this](bool v) { SetUseAcceleration(v); });
}

int CUnit::SetAccelerationType(lua_State* state)
{
    return StringSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n",
                        "CUnit::SetAccelerationType", [this](const std::string& v) { SetAccelerationType(v); });
}

int CUnit::SetDestSpeed(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
                        "CUnit::SetDestSpeed", [this](float v) { SetDestSpeed(v); });
}

int CUnit::SetMaxRotSpeed(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
                        "CUnit::SetMaxRotSpeed", [this](float v) { SetMaxRotSpeed(v); });
}

int CUnit::SetMinRotSpeed(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
                        "CUnit::SetMinRotSpeed", [this](float v) { SetMinRotSpeed(v); });
}

int CUnit::SetRotAccelerationDist(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
                        "CUnit::SetRotAccelerationDist", [this](float v) { SetRotAccelerationDist(v); });
}

int CUnit::SetRotDecelerationDist(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
                        "CUnit::SetRotDecelerationDist", [this](float v) { SetRotDecelerationDist(v); });
}

int CUnit::SetUseRotAcceleration(lua_State* state)
{
    return BooleanSetter(state, this,
                         "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
                         "CUnit::SetUseRotAcceleration", [this](bool v) { SetUseRotAcceleration(v); });
}

int CUnit::IsValidSurfacePosition(lua_State* state)
{
    float v[3];
    if (const int bad = PopNumbers(state, v, 3))
    {
        LogPrintf(g_Log, "Units Error: bad parameter(%d) at function Unit::IsValidSurfacePosition\n", bad);
        LogNameLine();
        lua_pushboolean(state, 0);
        return 1;
    }
    D3DXVECTOR3 point(v[0], v[1], v[2]);
    const bool valid = m_Surface && m_Surface->GetSurfacePosition(v[0], v[1], &point);
    return PushBoolean(state, valid, "CUnit::IsValidSurfacePosition");
}

int CUnit::PushLowerPriorityFromPath(lua_State* state)
{
    return BooleanSetter(
        state, this, "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
        "CUnit::PushLowerPriorityFromPath", [this](bool v) { PushLowerPriorityFromPath(v); });
}

int CUnit::SetUsageFrustumCulling(lua_State* state)
{
    return BooleanSetter(state, this,
                         "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
                         "CUnit::SetUsageFrustumCulling", [this](bool v) { SetFrustumCulling(v); });
}

int CUnit::LyingInFrustum(lua_State* state)
{
    return PushBoolean(state, m_FrustumCulling ? m_InFrustum : IsInFrustum(), "CUnit::LyingInFrustum");
}

int CUnit::SetBoundingBoxScale(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
                        "CUnit::SetBoundingBoxScale",
                        [this](float v)
                        {
                            m_BoundingBoxScale = v;
                            UpdateCullingBox();
                        });
}

int CUnit::SetFOV(lua_State* state)
{
    return NumberSetter(state, this, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n",
                        "CUnit::SetFOV", [this](float v) { SetFOV(v); });
}

int CUnit::SetScale(lua_State* state)
{
    return NumberSetter(state, this, "Error at function CUnit::SetScale bad parameter 1, expected float.\n",
                        "CUnit::SetScale", [this](float v) { SetScale(v); });
}

int CUnit::GetScale(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushnumber(state, m_Scale);
    Check(state, "CUnit::GetScale", entry + 1);
    return 1;
}

int CUnit::SetUserAngles(lua_State* state)
{
    const int entry = lua_gettop(state);
    float v[3];
    if (PopNumbers(state, v, 3))
    {
        Report(this, "Units Error: bad parameters at function Unit::SetUserAngles\n");
        return 0;
    }
    SetUserAngles(v[0], v[1], v[2]);
    Check(state, "CUnit::SetUserAngles", entry - 3);
    return 0;
}

int CUnit::SetUserAngleX(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameters at function Unit::SetUserAngleX \n",
                        "CUnit::SetUserAngleX", [this](float v) { SetUserAngle(0, v); });
}

int CUnit::SetUserAngleY(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameters at function Unit::SetUserAngleY \n",
                        "CUnit::SetUserAngleY", [this](float v) { SetUserAngle(1, v); });
}

int CUnit::SetUserAngleZ(lua_State* state)
{
    return NumberSetter(state, this, "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
                        "CUnit::SetUserAngleZ", [this](float v) { SetUserAngle(2, v); });
}

int CUnit::GetUnitState(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushstring(state, GetStateName());
    Check(state, "CUnit::GetUnitState", entry + 1);
    return 1;
}

int CUnit::WasCollisionDetected(lua_State* state)
{
    return PushBoolean(state, m_CollisionDetected, "CUnit::WasCollisiontDetected");
}

// ---- Surface positions and paths ---------------------------------------------------------------

int CUnit::GetRandomSurfacePosition(lua_State* state)
{
    const int top = lua_gettop(state);
    if (top == 1 && !lua_isnil(state, 1) && !lua_isnumber(state, 1))
    {
        Report(this, "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
        return 0;
    }
    if (top > 0 && lua_isnumber(state, -1))
        lua_pop(state, 1); // read and not used
    D3DXVECTOR3 point;
    if (FindRandomSurfacePosition(&point))
        PushPosition(state, point);
    else
        lua_pushnil(state);
    return 1;
}

int CUnit::GetRandomSurfacePositionEx(lua_State* state)
{
    const int entry = lua_gettop(state);
    float v[5];
    if (const int bad = PopNumbers(state, v, 5))
    {
        LogPrintf(g_Log,
                  "Units Error: bad parameter(%d) at function Unit::GetRandomSurfacePositionEx expected number \n",
                  bad);
        LogNameLine();
        return 0;
    }
    PushPosition(state, GetRandomSurfacePositionEx(D3DXVECTOR3(v[0], v[1], v[2]), v[3], v[4]));
    Check(state, "CUnit::GetRandomSurfacePositionEx", entry - 5 + 1);
    return 1;
}

int CUnit::GetRandomSurfacePositionCollection(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n");
        return 0;
    }
    PushPosition(state, m_Manager ? m_Manager->GetRandomCollectionPosition(name) : D3DXVECTOR3(0, 0, 0));
    Check(state, "CUnit::GetRandomSurfacePositionCollection", entry - 1 + 1);
    return 1;
}

int CUnit::GetPathLength(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushnumber(state, m_Path.GetLength());
    Check(state, "CUnit::GetPathLength", entry + 1);
    return 1;
}

int CUnit::GetPositionOnPath(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushnumber(state, m_PathDistance);
    Check(state, "CUnit::GetPositionOnPath", entry + 1);
    return 1;
}

int CUnit::SetPositionOnPath(lua_State* state)
{
    const int entry = lua_gettop(state);
    float distance = 0;
    if (!PopLuaNumber(state, distance))
    {
        Report(this, "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n");
        return 0;
    }
    lua_pushboolean(state, SetDistanceOnPath(distance));
    Check(state, "CUnit::SetPositionOnPath", entry - 1 + 1);
    return 1;
}

int CUnit::SetCustomPath(lua_State* state)
{
    return StringSetter(state, this, "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n",
                        "CUnit::SetCustomPath", [this](const std::string& v) { SetCustomPath(v); });
}

int CUnit::SetPathLoop(lua_State* state)
{
    return BooleanSetter(state, this, "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
                         "CUnit::SetPathLoop", [this](bool v) { SetPathLoop(v); });
}

int CUnit::SetUseSmoothPath(lua_State* state)
{
    return BooleanSetter(state, this, "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseSmoothPath", [this](bool v) { SetUseSmoothPath(v); });
}

int CUnit::BuildIntermediatePath(lua_State* state)
{
    const int entry = lua_gettop(state);
    float joinLength = 0;
    if (!PopLuaNumber(state, joinLength))
    {
        Report(this, "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n");
        return 0;
    }
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n");
        return 0;
    }
    float joined = 0;
    if (BuildIntermediatePath(name, joinLength, &joined))
        lua_pushnumber(state, joined);
    else
        lua_pushnil(state);
    Check(state, "CUnit::BuildIntermediatePath", entry - 2 + 1);
    return 1;
}

// ---- Names and variables ---------------------------------------------------------------------------

int CUnit::GetGeomObjectName(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushstring(state, m_Mesh ? m_Mesh->GetName().c_str() : "");
    Check(state, "CUnit::GetGeomObjectName", entry + 1);
    return 1;
}

int CUnit::GetRootDummyName(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushstring(state, m_RootObject ? m_RootObject->GetName().c_str() : "");
    Check(state, "CUnit::GetRootDummyName", entry + 1);
    return 1;
}

int CUnit::SetVariable(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string value, name;
    if (!PopString(state, value))
    {
        Report(this, "Error at function CUnit::SetVariable bad parameter 2, expected string.\n");
        return 0;
    }
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::SetVariable bad parameter 1, expected string.\n");
        return 0;
    }
    m_Variables[name] = value;
    Check(state, "CUnit::SetVariable", entry - 2);
    return 0;
}

int CUnit::GetVariable(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::GetVariable bad parameter 1, expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    std::map<std::string, std::string>::const_iterator found = m_Variables.find(name);
    if (found != m_Variables.end())
        lua_pushstring(state, found->second.c_str());
    else
        lua_pushnil(state);
    Check(state, "CUnit::GetVariable", entry - 1 + 1);
    return 1;
}

int CUnit::AddCoroutine(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n");
        return 0;
    }
    AddCoroutine(state, name);
    Check(state, "CUnit::AddCoroutine", entry - 1);
    return 0;
}

// ---- Animation ------------------------------------------------------------------------------------

int CUnit::AddSkeletalAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    float frames[2];
    std::string mesh, bone, name;
    if (PopNumbers(state, frames, 2) || !PopString(state, mesh) || !PopString(state, bone) || !PopString(state, name))
    {
        Report(this, "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n");
        return 0;
    }
    AddSkeletalAnimation(name, bone, mesh, frames[0], frames[1]);
    CheckFixed(state, "ERROR: Function Unit:InitAnimation stack size error. \n", entry - 5);
    return 0;
}

int CUnit::AddMeshAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    float frames[2];
    std::string name;
    if (PopNumbers(state, frames, 2) || !PopString(state, name))
    {
        Report(this, "Units Error: bad parameters at function Unit::AddMeshAnimation\n");
        return 0;
    }
    AddMeshAnimation(name, frames[0], frames[1]);
    CheckFixed(state, "ERROR: Function Unit:AddMeshAnimation stack size error. \n", entry - 3);
    return 0;
}

int CUnit::AddMatrixAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    float frames[2];
    std::string name;
    if (PopNumbers(state, frames, 2) || !PopString(state, name))
    {
        Report(this, "Units Error: bad parameters at function Unit::AddMatrixAnimation\n");
        return 0;
    }
    AddMatrixAnimation(name, frames[0], frames[1]);
    CheckFixed(state, "ERROR: Function Unit:AddMatrixAnimation stack size error. \n", entry - 3);
    return 0;
}

int CUnit::StartUnblockedAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool reset = false, children = false;
    float cycles = 0;
    std::string name;
    const char* bad = nullptr;
    if (!PopBoolean(state, reset))
        bad = "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n";
    else if (!PopBoolean(state, children))
        bad = "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n";
    else if (!PopLuaNumber(state, cycles))
        bad = "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n";
    else if (!PopString(state, name))
        bad = "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n";
    if (bad)
    {
        Report(this, bad);
        return 0;
    }
    StartUnblockedAnimation(name, cycles, children, reset);
    CheckFixed(state, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n", entry - 4);
    return 0;
}

int CUnit::StartUnblockedAnimationBlending(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool reset = false, children = false;
    float numbers[2];
    std::string name;
    int bad = 0;
    if (!PopBoolean(state, reset))
        bad = 5;
    else if (!PopBoolean(state, children))
        bad = 4;
    else if (const int number = PopNumbers(state, numbers, 2))
        bad = number + 1;
    else if (!PopString(state, name))
        bad = 1;
    if (bad)
    {
        LogPrintf(g_Log, "Units Error: bad parameter %d at function Unit::StartUnblockedAnimationBlending\n", bad);
        LogNameLine();
        return 0;
    }
    StartUnblockedAnimationBlending(name, numbers[0], numbers[1], children, reset);
    Check(state, "CUnit::StartUnblockedAnimationBlending", entry - 5);
    return 0;
}

int CUnit::SetCollisionExternalAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool reset = false, children = false;
    float numbers[2];
    std::string name;
    int bad = 0;
    if (!PopBoolean(state, reset))
        bad = 5;
    else if (!PopBoolean(state, children))
        bad = 4;
    else if (const int number = PopNumbers(state, numbers, 2))
        bad = number + 1;
    else if (!PopString(state, name))
        bad = 1;
    if (bad)
    {
        LogPrintf(g_Log, "Units Error: bad parameter %d at function Unit::SetCollisionExternalAnimation\n", bad);
        LogNameLine();
        return 0;
    }
    SetCollisionExternalAnimation(name, numbers[0], numbers[1], children, reset);
    Check(state, "CUnit::SetCollisionExternalAnimation", entry - 5);
    return 0;
}

int CUnit::EnableCollisionExtarnalAnimation(lua_State* state)
{
    return BooleanSetter(
        state, this, "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
        "CUnit::EnableCollisionExtarnalAnimation", [this](bool v) { EnableCollisionExternalAnimation(v); });
}

int CUnit::GetAnimationLength(lua_State* state)
{
    std::string name;
    if (!PopString(state, name))
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        lua_pushnumber(state, 0);
        return 1;
    }
    lua_pushnumber(state, GetAnimationLength(name));
    return 1;
}

int CUnit::StopAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool children = false;
    std::string name;
    if (!PopBoolean(state, children) || !PopString(state, name))
    {
        Report(this, "Units Error: bad parameters at function Unit::StopAnimation\n");
        return 0;
    }
    StopAnimation(name);
    CheckFixed(state, "ERROR: Function Unit:StopAnimation stack size error. \n", entry - 2);
    return 0;
}

int CUnit::IsAnimationStarted(lua_State* state)
{
    if (lua_gettop(state) > 0 && lua_type(state, -1) == LUA_TSTRING)
    {
        std::string name;
        PopString(state, name);
        lua_pushboolean(state, IsAnimationStarted(name));
        return 1;
    }
    lua_pushboolean(state, IsAnyAnimationStarted());
    return 1;
}

int CUnit::SetAnimationSpeed(lua_State* state)
{
    float speed = 0;
    if (!PopLuaNumber(state, speed))
    {
        Report(this, "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n");
        return 0;
    }
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n");
        return 0;
    }
    SetAnimationSpeed(name, speed);
    return 0;
}

int CUnit::GetAnimationSpeed(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n");
        return 0;
    }
    lua_pushnumber(state, GetAnimationSpeed(name));
    Check(state, "CUnit::GetAnimationSpeed", entry - 1 + 1);
    return 1;
}

int CUnit::AddSpeedDependentAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    float reference = 0;
    if (!PopLuaNumber(state, reference))
    {
        Report(this, "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected number.\n");
        return 0;
    }
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected string.\n");
        return 0;
    }
    AddSpeedDependentAnimation(name, reference);
    Check(state, "CUnit::AddSpeedDependentAnimation", entry - 2);
    return 0;
}

int CUnit::SetUseAnimationSet(lua_State* state)
{
    return BooleanSetter(state, this,
                         "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseAnimationSet", [this](bool v) { SetUseAnimationSet(v); });
}

int CUnit::AddAnimationToSet(lua_State* state)
{
    return StringSetter(state, this, "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n",
                        "CUnit::AddAnimationToSet", [this](const std::string& v) { AddAnimationToSet(v); });
}

int CUnit::ClearAnimationSet(lua_State*)
{
    ClearAnimationSet();
    return 0;
}

int CUnit::AddSetAnimationParameters(lua_State* state)
{
    const int entry = lua_gettop(state);
    float speeds[2];
    if (const int bad = PopNumbers(state, speeds, 2))
    {
        LogPrintf(g_Log, "Error at function CUnit::AddSetAnimationParameters bad parameter %d, expected number.\n",
                  bad + 1);
        LogNameLine();
        return 0;
    }
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n");
        return 0;
    }
    AddSetAnimationParameters(name, speeds[0], speeds[1]);
    Check(state, "CUnit::AddSetAnimationParameters", entry - 3);
    return 0;
}

int CUnit::SetAnimationSetLoop(lua_State* state)
{
    return BooleanSetter(state, this,
                         "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
                         "CUnit::SetAnimationSetLoop", [this](bool v) { SetAnimationSetLoop(v); });
}

int CUnit::GetNumAnimationsInSet(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushnumber(state, static_cast<lua_Number>(GetNumAnimationsInSet()));
    Check(state, "CUnit::GetNumAnimationsInSet", entry + 1);
    return 1;
}

int CUnit::GetNumAnimationsInSetName(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n");
        return 0;
    }
    lua_pushnumber(state, static_cast<lua_Number>(GetNumAnimationsInSetName(name)));
    Check(state, "CUnit::GetNumAnimationsInSetName", entry - 1 + 1);
    return 1;
}

int CUnit::GetCurrentSetAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushstring(state, GetCurrentSetAnimation().c_str());
    Check(state, "CUnit::GetCurrentSetAnimation", entry + 1);
    return 1;
}
