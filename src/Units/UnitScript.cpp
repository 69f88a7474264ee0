// The "Unit" script class: its method table, which describes most methods by
// their native call and texts (ScriptMethods.h), the natives that take script
// objects, and the script methods that read their arguments by hand: those
// whose reports name each argument in its own words or that answer with more
// than one native result.
#include "Engine/Units/Unit.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Units/LuaScene.h"
#include "Engine/Units/UnitManager.h"
#include "Engine/Units/UnitSurface.h"
#include "Engine/Utils/Log.h"
#include "ScriptMethods.h"
#include "VectorMath.h"

#include <cmath>

namespace
{
// Reads count numbers, the last first, into out[0..count-1]; the number
// (1-based) of the first argument that failed, 0 when all were read.
int PopNumbers(lua_State* state, float* out, int count)
{
    // The last argument lies on top of the Lua stack, so reading runs backwards while out keeps
    // the script's order. With count 3, the top value goes to out[2] and the deepest to out[0].
    for (int i = count - 1; i >= 0; --i)
    {
        // The first failure ends the loop, and arguments below the failed one stay unread. If the
        // second of three numbers is bad, i is 1 and the result is 2; out[2] is already written by
        // then, out[0] and out[1] hold nothing usable. When several arguments are bad, the one
        // nearest the end is reported.
        if (!PopLuaNumber(state, out[i]))
            return i + 1;
    }
    return 0;
}

// Only a value of the boolean type counts.
bool PopBoolean(lua_State* state, bool& out)
{
    // The height test comes first because index -1 refers to nothing on an empty stack. The type
    // test keeps out nil, numbers and strings, which Lua's own truth rules would otherwise turn
    // into a boolean.
    return lua_gettop(state) > 0 && lua_type(state, -1) == LUA_TBOOLEAN && PopLuaBoolean(state, out);
}

// Reads the string on top of the stack. The callers' stack checks count on a successful read
// taking exactly one value off.
bool PopString(lua_State* state, std::string& out)
{
    return PopLuaString(state, -1, out);
}

// Leaves one new value on the stack: a table with x, y and z at indices 1 to 3, given the global
// Vector as its metatable when there is one. The stack thus grows by one on either path.
void PushPosition(lua_State* state, const D3DXVECTOR3& v)
{
    // Room for three array entries and no hash entries, so the three writes below need no growth
    // of the table.
    lua_createtable(state, 3, 0);
    lua_pushnumber(state, v.x);
    // The number just pushed is at -1, which puts the table at -2; lua_rawseti stores the number
    // and pops it, so the table is back on top for the next component.
    lua_rawseti(state, -2, 1);
    lua_pushnumber(state, v.y);
    lua_rawseti(state, -2, 2);
    lua_pushnumber(state, v.z);
    lua_rawseti(state, -2, 3);
    lua_getglobal(state, "Vector");
    // Without a global Vector the nil has to come off again, or it would be returned to the script
    // in place of the table. In the other case lua_setmetatable pops the metatable itself, so both
    // branches end with the table on top.
    if (lua_isnil(state, -1))
        lua_pop(state, 1);
    else
        lua_setmetatable(state, -2);
}

// Compares the height of the stack with what the caller worked out: the height at entry, less the
// arguments read, plus the results pushed. It logs a mismatch and does not correct the stack or
// stop the method.
void Check(lua_State* state, const char* name, int expected)
{
    // For a method that reads five numbers and pushes one table, called with five values on the
    // stack, expected is 5 - 5 + 1 = 1.
    if (lua_gettop(state) != expected)
        ReportStackSizeError(name, expected, lua_gettop(state));
}

// The second form of the stack check: a fixed first line.
void CheckFixed(lua_State* state, const char* firstLine, int expected)
{
    // Unlike Check, this form takes the whole first line as ready text, line break included; the
    // heights go on a second line.
    if (lua_gettop(state) == expected)
        return;
    // The message goes through "%s" and not as the format itself, so a percent sign in it would be
    // printed as it stands.
    LogPrintf(g_Log, "%s", firstLine);
    LogPrintf(g_Log, "       Stack size before %d after %d\n", expected, lua_gettop(state));
}

// A bad argument: the message and the unit's name line.
void Report(const CUnit* unit, const char* message)
{
    // Takes finished text: a message that still holds a %d has to be formatted by the caller, who
    // then adds the name line with LogNameLine.
    LogPrintf(g_Log, "%s", message);
    LogPrintf(g_Log, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
}

// The object must not be null, and neither may the pointer it returns; callers test the object
// first. The result is a reference and not a copy, so it is meant to be used at once, as the
// callers here do.
const D3DXVECTOR3& WorldPosition(Object* object)
{
    return *object->GetWorldPosition();
}

// c_TurnToUnit's report serves a unit without a root object as well.
const char kTurnToUnitBadArgument[] = "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n";

// Makes the object a child of newParent, which the inverse belongs to,
// keeping its place in the world: its local matrix becomes L x P x inverse
// (P: the world matrix of its present parent); formerParent, when there is
// one, loses it.
void MoveUnder(Object* object, const D3DXMATRIX& inverse, Object* formerParent, Object* newParent)
{
    // The present parent is read before any change to the tree, since the object's place in the
    // world depends on it. It is looked up here separately from formerParent, which only names who
    // is to lose the child.
    Object* parent = object->GetParent();
    D3DXMATRIX parentWorld;
    // An object without a parent has its local matrix as its world matrix, which multiplying by
    // the identity keeps.
    if (parent)
        parentWorld = parent->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&parentWorld);
    // D3DX matrices act on row vectors, so the product reads from left to right: local first, then
    // the old parent, then out of the new parent's space. With translations along x, a local 2
    // under a parent at 10 is 12 in the world; for a new parent at 5 the inverse takes off 5,
    // giving a local 7, and 5 + 7 is 12 again.
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &object->GetLocalMatrix(), &parentWorld);
    // D3DXMatrixMultiply allows its output to be one of its inputs, so m can be both here.
    D3DXMatrixMultiply(&m, &m, &inverse);
    object->SetLocalMatrix(m);
    // Removal has to come before AddChild: when formerParent and newParent are the same object,
    // the opposite order would take out the child that was just added.
    if (formerParent)
        formerParent->RemoveChild(object);
    newParent->AddChild(object);
}
} // namespace

// ---- The method table --------------------------------------------------------------------

const char* const LuaClass<CUnit>::name = "Unit";
// LUA_NOREF is a value that luaL_ref does not hand out, so the class can be told apart from one
// that already holds a registry reference.
int LuaClass<CUnit>::reference = LUA_NOREF;
// The first string of an entry is the name scripts call, and it often differs from the native:
// SetRandomPosition runs PlaceAround, FollowPath runs StepFollowPath. GetSpeed and
// GetCurrentMoveSpeed share one native, so a change to it shows under both names. Entries made
// with LuaCall name a native with ordinary parameters; plain pairs name a method further down that
// works on the lua_State itself. Several of those have an overload of the same name taking C++
// arguments, which does the work. The pair of null pointers closes the table and must stay last.
const LuaMethod<CUnit> LuaClass<CUnit>::methods[] = {
    LuaCall<&CUnit::SetPositionChecked>("SetPosition", "Units Error: bad parameters at function Unit::SetPosition\n",
                                        nullptr, kLuaNameLine | kLuaNoResult),
    LuaCall<&CUnit::ForceSetPosition>("ForceSetPosition",
                                      "Units Error: bad parameters at function Unit::ForceSetPosition\n",
                                      "CUnit::ForceSetPosition", kLuaNameLine),
    LuaCall<&CUnit::PlaceAround>(
        "SetRandomPosition", "Units Error: bad parameter(%d) at function Unit::SetRandomPosition expected number.\n",
        "Unit::SetRandomPosition", kLuaNameLine | kLuaFalseOnBad),
    {"GetPosition", &CUnit::GetPosition},
    {"GetDirection", &CUnit::GetDirection},
    LuaCall<&CUnit::GetName>("GetName"),
    LuaCall<&CUnit::AddSkeletalAnimation>(
        "AddSkeletalAnimation", "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n",
        "ERROR: Function Unit:InitAnimation stack size error. \n", kLuaNameLine | kLuaFixedStackCheck),
    LuaCall<&CUnit::AddMeshAnimation>(
        "AddMeshAnimation", "Units Error: bad parameters at function Unit::AddMeshAnimation\n",
        "ERROR: Function Unit:AddMeshAnimation stack size error. \n", kLuaNameLine | kLuaFixedStackCheck),
    LuaCall<&CUnit::AddMatrixAnimation>(
        "AddMatrixAnimation", "Units Error: bad parameters at function Unit::AddMatrixAnimation\n",
        "ERROR: Function Unit:AddMatrixAnimation stack size error. \n", kLuaNameLine | kLuaFixedStackCheck),
    {"StartUnblockedAnimation", &CUnit::StartUnblockedAnimation},
    LuaCall<&CUnit::StartUnblockedAnimationBlending>(
        "StartUnblockedAnimationBlending",
        "Units Error: bad parameter %d at function Unit::StartUnblockedAnimationBlending\n",
        "CUnit::StartUnblockedAnimationBlending", kLuaNameLine | kLuaNoResult),
    LuaCall<&CUnit::GetAnimationLength>(
        "GetAnimationLength", "Units Error: bad parameters at function AnimationController::GetAnimationLength\n",
        nullptr, kLuaZeroOnBad),
    {"StopAnimation", &CUnit::StopAnimation},
    {"IsAnimationStarted", &CUnit::IsAnimationStarted},
    LuaCall<&CUnit::BuildPath>("BuildPath", "Units Error: bad parameters at function Unit::BuildPath\n",
                               "CUnit::BuildPath", kLuaNameLine),
    LuaCall<&CUnit::StepFollowPath>("FollowPath",
                                    "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n",
                                    "CUnit::FollowPath", kLuaNameLine),
    LuaCall<&CUnit::StepRoundPathBetween>("FollowRoundPath",
                                          "Error at function CUnit::FollowRoundPath bad parameter(%d). Expected "
                                          "lua_Object. \n",
                                          "CUnit::FollowRoundPath"),
    LuaCall<&CUnit::StepRoundPath>(
        "FollowRoundPathPos", "Units Error: bad parameter(%d) at function Unit::FollowRoundPathPos expected number\n",
        nullptr, kLuaNameLine),
    LuaCall<&CUnit::StepMoveTo>("MoveTo", "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n",
                                "CUnit::MoveTo", kLuaNameLine),
    LuaCall<&CUnit::Move>("Move"),
    LuaCall<&CUnit::GetOnPosition>("OnPosition"),
    LuaCall<&CUnit::TurnToObject>(
        "TurnToObject", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n",
        "ERROR: Function Unit:TurnTo stack size error. \n", kLuaNameLine | kLuaFalseOnBad | kLuaFixedStackCheck),
    LuaCall<&CUnit::TurnToUnit>("c_TurnToUnit", kTurnToUnitBadArgument,
                                "ERROR: Function Unit:TurnToUnit stack size error. \n",
                                kLuaNameLine | kLuaFalseOnBad | kLuaFixedStackCheck | kLuaObjectRequired),
    LuaCall<&CUnit::TurnTowards>("TurnToPosition",
                                 "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n", nullptr,
                                 kLuaNameLine),
    {"TurnToPositionAtOnce", &CUnit::TurnToPositionAtOnce},
    LuaCall<&CUnit::TurnAlongPath>("TurnToPathDirection",
                                   "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n",
                                   "CUnit::TurnToPathDirection", kLuaNameLine | kLuaFalseOnBad),
    LuaCall<&CUnit::GetDistanceToUnit>("GetDistanceToUnit",
                                       "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n",
                                       "ERROR: Function Unit:GetDistanceToUnit stack size error. \n",
                                       kLuaNameLine | kLuaFalseOnBad | kLuaFixedStackCheck | kLuaObjectRequired),
    LuaCall<&CUnit::GetDistanceToObject>("GetDistanceToObject",
                                         "Units Error: bad parameters at function Unit::GetDistanceToObject()\n",
                                         "CUnit::GetDistanceToObject", kLuaNameLine | kLuaFalseOnBad),
    LuaCall<&CUnit::Link>("Link", "Units Error: bad parameters at function Unit::Link\n", nullptr, kLuaNameLine),
    LuaCall<&CUnit::Unlink>("Unlink", "Units Error: bad parameters at function Unit::UnLink\n", nullptr, kLuaNameLine),
    LuaCall<&CUnit::SetSpeed>("SetSpeed", "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr,
                              kLuaNameLine),
    LuaCall<&CUnit::GetSpeed>("GetSpeed"),
    LuaCall<&CUnit::SetUseSmoothRotation>(
        "SetUseSmoothRotation", "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
        "CUnit::SetUseSmoothRotation", kLuaNameLine),
    LuaCall<&CUnit::SetRotationSpeedDegrees>(
        "SetRotationSpeed", "Units Error: bad parameters at function Unit::SetRotationSpeed \n", nullptr, kLuaNameLine),
    LuaCall<&CUnit::GetRotationSpeedDegrees>("GetRotationSpeed"),
    LuaCall<&CUnit::SetZPosChangeSpeed>(
        "SetZPosChangeSpeed", "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n",
        nullptr, kLuaNameLine | kLuaNoResult),
    LuaCall<&CUnit::GetZChangeSpeed>("GetZPosChangeSpeed"),
    LuaCall<&CUnit::GetRadius>("GetRadius"),
    LuaCall<&CUnit::SetRadius>("SetRadius", "Units Error: bad parameters at function Unit::SetRadius \n", nullptr,
                               kLuaNameLine),
    LuaCall<&CUnit::SetGetPositionFromSurface>(
        "SetGetPositionFromSurface", "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n",
        nullptr, kLuaNameLine),
    LuaCall<&CUnit::SetAllowPriorityWhileResolving>(
        "SetAllowPriorityWhileResolving",
        "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n", nullptr, kLuaNameLine),
    {"SetAnimationSpeed", &CUnit::SetAnimationSpeed},
    LuaCall<&CUnit::SetDebugOutput>(
        "OutputDebugInfo", "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n",
        nullptr, kLuaNameLine),
    {"AddDebugString", &CUnit::AddDebugString},
    LuaCall<&CUnit::AllowAvoidingCollisions>(
        "AllowAvoidingCollisions",
        "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n", nullptr,
        kLuaNameLine),
    {"SetVisible", &CUnit::SetVisible},
    LuaCall<&CUnit::SetMaxSpeed>("SetMaxSpeed",
                                 "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
                                 "CUnit::SetMaxSpeed", kLuaNameLine),
    LuaCall<&CUnit::SetMinSpeed>("SetMinSpeed",
                                 "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
                                 "CUnit::SetMinSpeed", kLuaNameLine),
    LuaCall<&CUnit::SetAccelerationDist>(
        "SetAccelerationDist", "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
        "CUnit::SetAccelerationDist", kLuaNameLine),
    LuaCall<&CUnit::SetDecelerationDist>(
        "SetDecelerationDist", "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
        "CUnit::SetDecelerationDist", kLuaNameLine),
    LuaCall<&CUnit::SetUseAcceleration>(
        "SetUseAcceleration", "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
        "CUnit::SetUseAcceleration", kLuaNameLine),
    LuaCall<&CUnit::SetAccelerationType>(
        "SetAccelerationType",
        "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n",
        "CUnit::SetAccelerationType", kLuaNameLine | kLuaNoResult),
    LuaCall<&CUnit::SetDestSpeed>("SetDestSpeed",
                                  "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
                                  "CUnit::SetDestSpeed", kLuaNameLine),
    LuaCall<&CUnit::SetMaxRotSpeed>("SetMaxRotSpeed",
                                    "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
                                    "CUnit::SetMaxRotSpeed", kLuaNameLine),
    LuaCall<&CUnit::SetMinRotSpeed>("SetMinRotSpeed",
                                    "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
                                    "CUnit::SetMinRotSpeed", kLuaNameLine),
    LuaCall<&CUnit::SetRotAccelerationDist>(
        "SetRotAccelerationDist",
        "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
        "CUnit::SetRotAccelerationDist", kLuaNameLine),
    LuaCall<&CUnit::SetRotDecelerationDist>(
        "SetRotDecelerationDist",
        "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
        "CUnit::SetRotDecelerationDist", kLuaNameLine),
    LuaCall<&CUnit::SetUseRotAcceleration>(
        "SetUseRotAcceleration",
        "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
        "CUnit::SetUseRotAcceleration", kLuaNameLine),
    {"IsValidSurfacePosition", &CUnit::IsValidSurfacePosition},
    LuaCall<&CUnit::PushLowerPriorityFromPath>(
        "PushLowerPriorityFromPath",
        "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
        "CUnit::PushLowerPriorityFromPath", kLuaNameLine),
    LuaCall<&CUnit::SetFrustumCulling>(
        "SetUsageFrustumCulling",
        "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
        "CUnit::SetUsageFrustumCulling", kLuaNameLine),
    {"LyingInFrustum", &CUnit::LyingInFrustum},
    {"SetBoundingBoxScale", &CUnit::SetBoundingBoxScale},
    {"GetRandomSurfacePosition", &CUnit::GetRandomSurfacePosition},
    {"GetRandomSurfacePositionEx", &CUnit::GetRandomSurfacePositionEx},
    {"GetPathLength", &CUnit::GetPathLength},
    LuaCall<&CUnit::GetPathDistance>("GetPositionOnPath", nullptr, "CUnit::GetPositionOnPath"),
    LuaCall<&CUnit::SetDistanceOnPath>("SetPositionOnPath",
                                       "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n",
                                       "CUnit::SetPositionOnPath", kLuaNameLine),
    LuaCall<&CUnit::SetCustomPath>("SetCustomPath",
                                   "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n",
                                   "CUnit::SetCustomPath", kLuaNameLine | kLuaNoResult),
    LuaCall<&CUnit::SetPathLoop>("SetPathLoop",
                                 "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
                                 "CUnit::SetPathLoop", kLuaNameLine),
    {"BuildIntermediatePath", &CUnit::BuildIntermediatePath},
    {"AddSpeedDependentAnimation", &CUnit::AddSpeedDependentAnimation},
    {"GetNearestUnit", &CUnit::GetNearestUnit},
    LuaCall<&CUnit::IsInFieldOfView>("IsInFOV", "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n",
                                     "CUnit::IsInfront", kLuaNameLine | kLuaFalseOnBad),
    LuaCall<&CUnit::SetFOV>("SetFOV", "Error at function CUnit::SetFOV bad parameter 1, expected number.\n",
                            "CUnit::SetFOV", kLuaNameLine),
    {"GetGeomObjectName", &CUnit::GetGeomObjectName},
    {"GetRootDummyName", &CUnit::GetRootDummyName},
    LuaCall<&CUnit::SetVariable>("SetVariable",
                                 "Error at function CUnit::SetVariable bad parameter %d, expected string.\n",
                                 "CUnit::SetVariable", kLuaNameLine),
    {"GetVariable", &CUnit::GetVariable},
    LuaCall<&CUnit::SetCollisionExternalAnimation>(
        "SetCollisionExternalAnimation",
        "Units Error: bad parameter %d at function Unit::SetCollisionExternalAnimation\n",
        "CUnit::SetCollisionExternalAnimation", kLuaNameLine),
    LuaCall<&CUnit::EnableCollisionExternalAnimation>(
        "EnableCollisionExtarnalAnimation",
        "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
        "CUnit::EnableCollisionExtarnalAnimation", kLuaNameLine),
    {"GetRandomSurfacePositionCollection", &CUnit::GetRandomSurfacePositionCollection},
    LuaCall<&CUnit::SetUseSmoothPath>("SetUseSmoothPath",
                                      "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
                                      "CUnit::SetUseSmoothPath", kLuaNameLine),
    LuaCall<&CUnit::SetScale>("SetScale", "Error at function CUnit::SetScale bad parameter 1, expected float.\n",
                              "CUnit::SetScale", kLuaNameLine),
    LuaCall<&CUnit::GetScale>("GetScale", nullptr, "CUnit::GetScale"),
    LuaCall<&CUnit::SetUseAnimationSet>(
        "SetUseAnimationSet", "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
        "CUnit::SetUseAnimationSet", kLuaNameLine),
    LuaCall<&CUnit::AddAnimationToSet>("AddAnimationToSet",
                                       "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n",
                                       "CUnit::AddAnimationToSet", kLuaNameLine),
    LuaCall<&CUnit::ClearAnimationSet>("ClearAnimationSet"),
    {"AddSetAnimationParameters", &CUnit::AddSetAnimationParameters},
    LuaCall<&CUnit::GetAnimationSpeed>("GetAnimationSpeed",
                                       "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n",
                                       "CUnit::GetAnimationSpeed", kLuaNameLine),
    LuaCall<&CUnit::SetAnimationSetLoop>(
        "SetAnimationSetLoop", "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
        "CUnit::SetAnimationSetLoop", kLuaNameLine),
    LuaCall<&CUnit::GetNumAnimationsInSet>("GetNumAnimationsInSet", nullptr, "CUnit::GetNumAnimationsInSet"),
    LuaCall<&CUnit::GetNumAnimationsInSetName>(
        "GetNumAnimationsInSetName",
        "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n",
        "CUnit::GetNumAnimationsInSetName", kLuaNameLine),
    LuaCall<&CUnit::GetCurrentSetAnimation>("GetCurrentSetAnimation", nullptr, "CUnit::GetCurrentSetAnimation"),
    {"AddCoroutine", &CUnit::AddCoroutine},
    LuaCall<&CUnit::GetStateName>("GetUnitState", nullptr, "CUnit::GetUnitState"),
    LuaCall<&CUnit::GetCollisionDetected>("WasCollisionDetected", nullptr, "CUnit::WasCollisiontDetected"),
    LuaCall<&CUnit::SetUserAngles>("SetUserAngles", "Units Error: bad parameters at function Unit::SetUserAngles\n",
                                   "CUnit::SetUserAngles", kLuaNameLine),
    LuaCall<&CUnit::SetUserAngleX>("SetUserAngleX", "Units Error: bad parameters at function Unit::SetUserAngleX \n",
                                   "CUnit::SetUserAngleX", kLuaNameLine),
    LuaCall<&CUnit::SetUserAngleY>("SetUserAngleY", "Units Error: bad parameters at function Unit::SetUserAngleY \n",
                                   "CUnit::SetUserAngleY", kLuaNameLine),
    LuaCall<&CUnit::SetUserAngleZ>("SetUserAngleZ", "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
                                   "CUnit::SetUserAngleZ", kLuaNameLine),
    LuaCall<&CUnit::GetSpeed>("GetCurrentMoveSpeed"),
    LuaCall<&CUnit::TurnByAngle>("TurnByAngle",
                                 "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n",
                                 "CUnit::TurnByAngle", kLuaNameLine),
    LuaCall<&CUnit::SetPositionFromObject>("SetPositionFromObject",
                                           "Units Error: bad parameters at function Unit::SetPositionFromObject\n",
                                           "lua_Object::SetPositionFromObject", kLuaNameLine),
    {nullptr, nullptr},
};

// Nothing is read from the script's arguments: the unit starts with its default construction. The
// pointer is handed over raw, and nothing here keeps or deletes it.
CUnit* LuaClass<CUnit>::Create(lua_State*)
{
    return new CUnit;
}

// The second line of a report, with the same text as in Report. It is kept apart for messages that
// need formatting first, such as those with a parameter number.
void CUnit::LogNameLine() const
{
    LogPrintf(g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
}

// ---- Natives that take script objects --------------------------------------------------------

Object* CUnit::ArgumentObject(lua_Object* object, const char* method) const
{
    // A null wrapper and a wrapper without scene object get the same report. Since the report is
    // written here, callers need only test the result for null and must not log again.
    if (object && object->GetObject())
        return object->GetObject();
    LogPrintf(g_Log, "Error at function CUnit::%s: the lua_Object has no scene object.\n", method);
    LogNameLine();
    return nullptr;
}

// Both objects are checked before either position is read, and one report covers them both without
// telling which was at fault.
void CUnit::StepRoundPathBetween(lua_Object* centre, lua_Object* destination)
{
    if (!centre || !destination || !centre->GetObject() || !destination->GetObject())
    {
        // Wrappers without scene object give no positions: the unit stands.
        LogPrintf(g_Log, "Error at function CUnit::FollowRoundPath: a lua_Object has no scene object.\n");
        LogNameLine();
        return;
    }
    // The world positions are read anew at each call, so if an object has moved since the last
    // step, this step works with its new place.
    StepRoundPath(WorldPosition(centre->GetObject()), WorldPosition(destination->GetObject()));
}

// Turns towards the place the object has in the world at the time of the call. The result is that
// of TurnTowards, or false when there is no scene object.
bool CUnit::TurnToObject(lua_Object* object)
{
    Object* target = ArgumentObject(object, "TurnToObject");
    // The test of target has to stand on the left: it keeps WorldPosition from dereferencing null.
    // ArgumentObject has already logged the reason.
    return target && TurnTowards(WorldPosition(target));
}

// The target is the world position of the other unit's root object and not its m_Position. The
// pointer is used without a test, so the caller must pass a unit; its table entry carries
// kLuaObjectRequired.
bool CUnit::TurnToUnit(CUnit* other)
{
    if (!other->m_RootObject)
    {
        // Reports under the name of the unit that was asked to turn, not the one without a root
        // object.
        Report(this, kTurnToUnitBadArgument);
        return false;
    }
    return TurnTowards(WorldPosition(other->m_RootObject));
}

// Works from the stored positions of both units, so neither needs a root object, in contrast to
// TurnToUnit. The other unit must not be null; the distance to the unit itself is 0.
float CUnit::GetDistanceToUnit(const CUnit* other) const
{
    return UnitsVectorMath::Length(other->m_Position - m_Position);
}

// The empty optional keeps a missing scene object apart from a distance of 0, which is a proper
// answer when the object stands exactly at the unit's position.
std::optional<float> CUnit::GetDistanceToObject(lua_Object* object) const
{
    Object* target = ArgumentObject(object, "GetDistanceToObject");
    if (!target)
        return std::nullopt;
    return UnitsVectorMath::Length(WorldPosition(target) - m_Position);
}

// The check shared by Link and Unlink. It differs from ArgumentObject in giving a null wrapper and
// a wrapper without scene object each its own message; here too the caller gets null after the
// report is written.
Object* CUnit::LinkArgument(lua_Object* object, const char* method) const
{
    if (!object)
    {
        LogPrintf(g_Log, "CUnit::%s wrong argument passed\n", method);
        LogNameLine();
        return nullptr;
    }
    if (!object->GetObject())
    {
        LogPrintf(g_Log, "CUnit::%s lua_Object does not have attached Object\n", method);
        LogNameLine();
        return nullptr;
    }
    return object->GetObject();
}

// Hangs the object under the unit's root object without moving it in the world. All refusals come
// before the first change, so a call that is turned down leaves the scene as it was.
void CUnit::Link(lua_Object* wrapper)
{
    Object* object = LinkArgument(wrapper, "Link");
    // A bad argument has been logged by LinkArgument; a unit without a root object returns without
    // a message.
    if (!object || !m_RootObject)
        return;
    // The root object itself or one of its ancestors under the root would
    // make a cycle that recursive walks of the scene never leave.
    for (Object* o = m_RootObject; o; o = o->GetParent())
    {
        // Example: the root object R is a child of A. The walk visits R, then A, so both are
        // refused; linking A would make it a child of R while R is still below A. A sibling of R
        // is not met on the way up and passes.
        if (o == object)
        {
            LogPrintf(g_Log, "CUnit::Link wrong argument passed\n");
            LogNameLine();
            return;
        }
    }
    D3DXMATRIX inverse;
    const D3DXMATRIX rootWorld = m_RootObject->GetWorldMatrix();
    // D3DXMatrixInverse returns null for a matrix without inverse, for instance one with a scale
    // of 0 along an axis. No local matrix would then keep the object's place, so the link is given
    // up before anything is touched.
    if (!D3DXMatrixInverse(&inverse, nullptr, &rootWorld))
    {
        LogPrintf(g_Log, "Error at function CUnit::Link: the world matrix of \"%s\" has no inverse.\n",
                  m_RootObject->GetName().c_str());
        LogNameLine();
        return;
    }
    // The former parent is whichever the object has now, or null for none. An object already under
    // the root is removed and added again; its local matrix is multiplied by the root's world
    // matrix and the inverse of the same, which leaves it as it was apart from rounding.
    MoveUnder(object, inverse, object->GetParent(), m_RootObject);
}

// The counterpart of Link: the object goes under the scene's root and keeps its place in the
// world.
void CUnit::Unlink(lua_Object* wrapper)
{
    Object* object = LinkArgument(wrapper, "Unlink");
    // A unit that is in no scene has nowhere to put the object, so a null root ends the call below
    // without a message of its own.
    Object* sceneRoot = m_Scene ? m_Scene->GetRoot() : nullptr;
    if (!object || !sceneRoot)
        return;
    // The same guard against cycles as in Link, started from the scene root: the scene root cannot
    // become its own child.
    for (Object* o = sceneRoot; o; o = o->GetParent())
    {
        if (o == object)
        {
            LogPrintf(g_Log, "CUnit::Unlink wrong argument passed\n");
            LogNameLine();
            return;
        }
    }
    D3DXMATRIX inverse;
    const D3DXMATRIX rootLocal = sceneRoot->GetLocalMatrix();
    // As in Link, the inverse is settled before the tree is touched, so a failure leaves parent
    // and local matrix unchanged.
    if (!D3DXMatrixInverse(&inverse, nullptr, &rootLocal))
    {
        LogPrintf(g_Log, "Error at function CUnit::Unlink: the scene root's matrix has no inverse.\n");
        LogNameLine();
        return;
    }
    MoveUnder(object, inverse, m_RootObject, sceneRoot);
}

// ---- Placement and paths --------------------------------------------------------------------

int CUnit::GetPosition(lua_State* state)
{
    // Values passed to it are not read: the table is the only result.
    lua_settop(state, 0);
    // The table is built anew for each call, so a script that writes to it does not change the
    // unit's position.
    PushPosition(state, m_Position);
    return 1;
}

int CUnit::GetDirection(lua_State* state)
{
    lua_settop(state, 0);
    // The script gets the normalized direction, so it does not depend on the length m_Direction
    // happens to have.
    PushPosition(state, UnitsVectorMath::Normalized(m_Direction));
    return 1;
}

// ---- Turning ----------------------------------------------------------------------------------

int CUnit::TurnToPositionAtOnce(lua_State* state)
{
    // The height before any argument is read; the check at the end measures against it. The
    // methods below use entry in the same way.
    const int entry = lua_gettop(state);
    // One text for each argument, in the script's order. The array must have as many entries as
    // PopNumbers is asked to read.
    static const char* const messages[] = {
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n"};
    float v[3];
    // PopNumbers answers 0 for success, so the branch is taken on failure. A bad Y gives 2 and
    // picks messages[1]. The unit is left as it was, and the script gets no result.
    if (const int bad = PopNumbers(state, v, 3))
    {
        LogPrintf(g_Log, "%s", messages[bad - 1]);
        return 0;
    }
    // The vector selects the overload that does the turning; this method only reads and checks the
    // arguments.
    TurnToPositionAtOnce(D3DXVECTOR3(v[0], v[1], v[2]));
    Check(state, "CUnit::TurnToPositionAtOnce", entry - 3);
    return 0;
}

// ---- Distances, neighbours and links ------------------------------------------------------------

int CUnit::GetNearestUnit(lua_State* state)
{
    // No argument is read, so the stack should end up one higher than at entry, whether a unit was
    // found or not.
    const int entry = lua_gettop(state);
    CUnit* nearest = m_Manager ? m_Manager->GetNearestUnit(this) : nullptr;
    // The answer is the Lua global that bears the unit's name, not the native pointer. Scripts
    // therefore have to keep the unit in a global of that name; if there is none, lua_getglobal
    // pushes nil, the same as when no unit was found or there is no manager.
    if (nearest)
        lua_getglobal(state, nearest->m_Name.c_str());
    else
        lua_pushnil(state);
    Check(state, "CUnit::GetNearestUnit", entry + 1);
    return 1;
}

// ---- Numbers and flags ----------------------------------------------------------------------------

namespace
{
// A setter of one number: the report when the argument is not a number.
template <class Apply>
int NumberSetter(lua_State* state, const CUnit* unit, const char* message, const char* checkName, Apply apply)
{
    // Shared path of the one-number methods: read, report and leave on failure, otherwise hand the
    // number to apply.
    const int entry = lua_gettop(state);
    float value = 0;
    if (!PopLuaNumber(state, value))
    {
        LogPrintf(g_Log, "%s", message);
        LogPrintf(g_Log, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
        return 0;
    }
    // Reached only with a number that was read, so apply need not deal with a bad argument, and a
    // failed call changes nothing in the unit.
    apply(value);
    // A null checkName leaves out the stack check. The check runs after apply, so it would also
    // notice values that apply left on the stack.
    if (checkName)
        Check(state, checkName, entry - 1);
    return 0;
}

// The same steps for a flag. It reads with PopBoolean, so 1, 0, nil or a missing argument is
// reported and not taken as true or false.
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

// The same steps for a string. The value lives in this call's frame, so an apply that wants to
// keep it must copy it, as AddDebugString does with push_back.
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

// Returns 1, the number of results for Lua, so a method can return this call directly. A null
// checkName leaves out the check here as well.
int PushBoolean(lua_State* state, bool value, const char* checkName = nullptr)
{
    const int entry = lua_gettop(state);
    lua_pushboolean(state, value);
    if (checkName)
        Check(state, checkName, entry + 1);
    return 1;
}
} // namespace

// Adds to the end of the unit's list; a text passed twice is there twice.
int CUnit::AddDebugString(lua_State* state)
{
    return StringSetter(state, this, "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n",
                        "CUnit::AddDebugString", [this](const std::string& v) { m_DebugStrings.push_back(v); });
}

// Shows or hides the geometry at the root object and directly below it. A missing or non-boolean
// argument is reported and changes nothing.
int CUnit::SetVisible(lua_State* state)
{
    return BooleanSetter(state, this, "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n",
                         nullptr,
                         [this](bool v)
                         {
                             // A unit without a root object, or whose mesh is missing or not a
                             // GeomObject, is passed over without a message.
                             if (!m_Mesh || m_Mesh->GetType() != Object::TypeGeomObject || !m_RootObject)
                                 return;
                             // The type has to be tested before the static_cast, which does no
                             // check of its own. The root object may be of another type; then its
                             // children are still handled.
                             if (m_RootObject->GetType() == Object::TypeGeomObject)
                                 static_cast<GeomObject*>(m_RootObject)->SetVisible(v, false);
                             // The loop visits direct children alone and skips those that are not
                             // GeomObjects. They get true as the second argument where the root
                             // object gets false, so the two calls are not interchangeable.
                             for (Object* child : m_RootObject->GetChildren())
                             {
                                 if (child->GetType() == Object::TypeGeomObject)
                                     static_cast<GeomObject*>(child)->SetVisible(v, true);
                             }
                         });
}

int CUnit::IsValidSurfacePosition(lua_State* state)
{
    float v[3];
    if (const int bad = PopNumbers(state, v, 3))
    {
        LogPrintf(g_Log, "Units Error: bad parameter(%d) at function Unit::IsValidSurfacePosition\n", bad);
        LogNameLine();
        // False is pushed on bad arguments, so a script that tests the result gets an answer in
        // every case.
        lua_pushboolean(state, 0);
        return 1;
    }
    // Starts as the script's own position and is passed by address to the surface. What it holds
    // afterwards is not used: the answer is solely whether the surface gave a position for this x
    // and y. A unit without a surface answers false.
    D3DXVECTOR3 point(v[0], v[1], v[2]);
    const bool valid = m_Surface && m_Surface->GetSurfacePosition(v[0], v[1], &point);
    return PushBoolean(state, valid, "CUnit::IsValidSurfacePosition");
}

int CUnit::LyingInFrustum(lua_State* state)
{
    // With frustum culling switched on, the stored m_InFrustum is the answer; with it off, the
    // test is made now, so the result does not rest on a flag from an earlier time.
    return PushBoolean(state, m_FrustumCulling ? m_InFrustum : IsInFrustum(), "CUnit::LyingInFrustum");
}

int CUnit::SetBoundingBoxScale(lua_State* state)
{
    return NumberSetter(state, this,
                        "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
                        "CUnit::SetBoundingBoxScale",
                        [this](float v)
                        {
                            // The scale is stored before the box is updated, so that the update
                            // can work with the new value.
                            m_BoundingBoxScale = v;
                            UpdateCullingBox();
                        });
}

// ---- Surface positions and paths ---------------------------------------------------------------

int CUnit::GetRandomSurfacePosition(lua_State* state)
{
    // The number is optional. With a single value on the stack, nil and a number pass and anything
    // else is reported. lua_isnumber also accepts a string that reads as a number, such as "5".
    const int top = lua_gettop(state);
    if (top == 1 && !lua_isnil(state, 1) && !lua_isnumber(state, 1))
    {
        Report(this, "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
        return 0;
    }
    if (top > 0 && lua_isnumber(state, -1))
        lua_pop(state, 1); // read and not used
    D3DXVECTOR3 point;
    // Nil tells the script that no position was found. A nil argument may still lie below the
    // result, which does no harm: returning 1 hands over the top value alone.
    if (FindRandomSurfacePosition(&point))
        PushPosition(state, point);
    else
        lua_pushnil(state);
    return 1;
}

int CUnit::GetRandomSurfacePositionEx(lua_State* state)
{
    const int entry = lua_gettop(state);
    // The first three numbers form the position vector; the fourth and fifth are passed on
    // separately, in the script's order.
    float v[5];
    if (const int bad = PopNumbers(state, v, 5))
    {
        LogPrintf(g_Log,
                  "Units Error: bad parameter(%d) at function Unit::GetRandomSurfacePositionEx expected number \n",
                  bad);
        LogNameLine();
        return 0;
    }
    // The overload with C++ arguments finds the position. There is no nil answer here: once the
    // five numbers are read, the script gets a table.
    PushPosition(state, GetRandomSurfacePositionEx(D3DXVECTOR3(v[0], v[1], v[2]), v[3], v[4]));
    Check(state, "CUnit::GetRandomSurfacePositionEx", entry - 5 + 1);
    return 1;
}

int CUnit::GetRandomSurfacePositionCollection(lua_State* state)
{
    // One name goes in and one table comes out, so the height at the end equals that at entry.
    const int entry = lua_gettop(state);
    std::string name;
    if (!PopString(state, name))
    {
        Report(this, "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n");
        return 0;
    }
    // Without a manager the answer is a table for (0, 0, 0) and not nil, so a script can use the
    // result as a vector either way.
    PushPosition(state, m_Manager ? m_Manager->GetRandomCollectionPosition(name) : D3DXVECTOR3(0, 0, 0));
    Check(state, "CUnit::GetRandomSurfacePositionCollection", entry - 1 + 1);
    return 1;
}

int CUnit::GetPathLength(lua_State* state)
{
    const int entry = lua_gettop(state);
    // The length is asked of m_Path at each call, so it belongs to the path the unit has now.
    lua_pushnumber(state, m_Path.GetLength());
    Check(state, "CUnit::GetPathLength", entry + 1);
    return 1;
}

int CUnit::BuildIntermediatePath(lua_State* state)
{
    // The script passes the name and then the number, so the number is on top and is read first.
    // If both are bad, the report names parameter 2.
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
    // The overload answers with a bool and gives the number through joined, which lets nil stand
    // for failure while 0 stays a possible result. Either way one value is pushed: from 2 at entry
    // to 2 - 2 + 1 = 1.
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
    // A unit without a mesh gives an empty string and not nil, so scripts can join or compare the
    // result without a test. lua_pushstring makes its own copy of the text, so the pointer need
    // only be good during the call.
    lua_pushstring(state, m_Mesh ? m_Mesh->GetName().c_str() : "");
    Check(state, "CUnit::GetGeomObjectName", entry + 1);
    return 1;
}

int CUnit::GetRootDummyName(lua_State* state)
{
    const int entry = lua_gettop(state);
    // The same rule as for the mesh name: an empty string when there is no root object.
    lua_pushstring(state, m_RootObject ? m_RootObject->GetName().c_str() : "");
    Check(state, "CUnit::GetRootDummyName", entry + 1);
    return 1;
}

// Variables are kept as strings, so a script gets text back even for something that looks like a
// number. Nil stands both for a name that is not in the map and for a bad argument; the log tells
// the second from the first.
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
    // A find, and not operator[], which would add an empty entry for each unknown name asked for.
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
    // The name has been taken off the stack by now. The overload gets the same lua_State and may
    // use it, but has to leave it at the height it found, or the check below reports it.
    AddCoroutine(state, name);
    Check(state, "CUnit::AddCoroutine", entry - 1);
    return 0;
}

// ---- Animation ------------------------------------------------------------------------------------

int CUnit::StartUnblockedAnimation(lua_State* state)
{
    // Four arguments in the script's order: name, cycles, children, reset. They are read from the
    // last to the first.
    const int entry = lua_gettop(state);
    bool reset = false, children = false;
    float cycles = 0;
    std::string name;
    const char* bad = nullptr;
    // The else-if chain stops at the first failure: each read relies on the one before having
    // taken its value off the top. With a bad third argument, the second and first are not looked
    // at, and the report names the third.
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
    // All four values are known to be good here, so the animation is not started with half of its
    // arguments.
    StartUnblockedAnimation(name, cycles, children, reset);
    CheckFixed(state, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n", entry - 4);
    return 0;
}

int CUnit::StopAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool children = false;
    std::string name;
    // The flag lies above the name, so it must come off first to reach the name; a call with the
    // name alone fails at the flag. The || stops at the first failure, and one message covers both
    // arguments.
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
    // Two questions under one script name: with a string on top, whether that animation is
    // started; with anything else or nothing, whether any is. The strict type test means a number
    // is not taken for a name but leads to the second question.
    if (lua_gettop(state) > 0 && lua_type(state, -1) == LUA_TSTRING)
    {
        std::string name;
        // The type is known to be a string already, so the result of the read is not tested.
        PopString(state, name);
        lua_pushboolean(state, IsAnimationStarted(name));
        return 1;
    }
    lua_pushboolean(state, IsAnyAnimationStarted());
    return 1;
}

int CUnit::SetAnimationSpeed(lua_State* state)
{
    // The speed is the second argument and thus on top. Both values are read before the overload
    // is called, so a bad name leaves the speeds as they were.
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

int CUnit::AddSpeedDependentAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    // Read ahead of the name for the same reason, as the number is the script's second argument.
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

int CUnit::AddSetAnimationParameters(lua_State* state)
{
    const int entry = lua_gettop(state);
    // The name is the first argument and lies below the two numbers, which therefore come off
    // first.
    float speeds[2];
    if (const int bad = PopNumbers(state, speeds, 2))
    {
        // PopNumbers counts within the two numbers, while the script counts the name as well: a
        // failure in speeds[0] gives 1 and is reported as parameter 2, one in speeds[1] as
        // parameter 3.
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
    // One name and two numbers were taken and nothing is pushed, hence three less than at entry.
    Check(state, "CUnit::AddSetAnimationParameters", entry - 3);
    return 0;
}
