// The script objects of scene objects: lua_Object for any object and
// lua_GeomObject for objects with meshes.
#include "Engine/Units/LuaScene.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/AnimationController.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Units/Unit.h"
#include "Engine/Utils/Log.h"

#include <cmath>
#include <vector>

namespace
{
// Pi / 180: 90 degrees become about 1.5708 radians.
const float kDegreesToRadians = 0.017453294f;

// Only reports a wrong depth to the log; the stack is left as it is.
void CheckStack(lua_State* state, const char* name, int expected)
{
    if (lua_gettop(state) != expected)
        ReportStackSizeError(name, expected, lua_gettop(state));
}

// A new table {x, y, z} with the global "Vector" as metatable (none while
// that global is nil), left on the stack.
void PushVector(lua_State* state, float x, float y, float z)
{
    lua_createtable(state, 3, 0);
    lua_pushnumber(state, x);
    // lua_rawseti pops the number, so the table is back on top before the next push.
    lua_rawseti(state, -2, 1);
    lua_pushnumber(state, y);
    lua_rawseti(state, -2, 2);
    lua_pushnumber(state, z);
    lua_rawseti(state, -2, 3);
    lua_getglobal(state, "Vector");
    // Setting the metatable pops it, and the other branch pops the unusable value, so either way
    // just the new table remains.
    if (lua_istable(state, -1))
        lua_setmetatable(state, -2);
    else
        lua_pop(state, 1);
}

// A null object gives the identity, so callers can pass the parent of a parentless object and
// treat its local matrix as its world one.
D3DXMATRIX WorldOf(Object* object)
{
    if (object)
        return object->GetWorldMatrix();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// This type check is what permits the static_casts to GeomObject further down; null counts as no
// GeomObject.
bool IsGeomObject(Object* object)
{
    return object && object->GetType() == Object::TypeGeomObject;
}
} // namespace

// ---- lua_Object -----------------------------------------------------------------------

lua_Object::lua_Object() : lua_Object(KindObject) {}

lua_Object::lua_Object(int wrapperKind) : m_Animations(new AnimationController), m_WrapperKind(wrapperKind) {}

// For a lua_GeomObject this runs after the derived destructor, so with debug output on two lines
// appear, the second with two tabs. The name is read from the scene object, which must still exist
// then unless m_Object is null. The owner is told last, so that it drops its pointer to this
// wrapper.
lua_Object::~lua_Object()
{
    if (m_DebugOutput)
    {
        if (m_WrapperKind == KindObject)
            LogPrintf(g_Log, "\tLuaObject \"%s\" deleted.\n", NameText());
        else
            LogPrintf(g_Log, "\t\tLuaObject \"%s\" deleted.\n", NameText());
    }
    if (m_Owner)
        m_Owner->ForgetWrapper(this);
}

// Stores the pointers as given and takes no ownership here. Most script methods test m_Object
// through HasObject before using it.
void lua_Object::Attach(Object* object, Scene* scene, lua_Scene* owner, LuaScriptObject* scriptObject)
{
    m_Object = object;
    m_Scene = scene;
    m_Owner = owner;
    m_ScriptObject = scriptObject;
}

// Gives empty text without an object, so log calls can pass the result to %s in any state.
const char* lua_Object::NameText() const
{
    return m_Object ? m_Object->GetName().c_str() : "";
}

void lua_Object::LogNameLine() const
{
    LogPrintf(g_Log, "\tObject name: \"%s\"\n", NameText());
}

// On failure the whole stack is cleared, arguments included. The caller must then return 0 results
// or push a result of its own, and no stack depth taken before the call holds any longer.
bool lua_Object::HasObject(lua_State* state, const char* method)
{
    if (m_Object)
        return true;
    LogPrintf(g_Log, "Error at function %s: the script object has no scene object.\n", method);
    lua_settop(state, 0);
    return false;
}

// Angles in radians from the world matrix. A pure turn of 30 degrees about Z has _21 = -0.5 and
// _22 = 0.866, so t is -0.5236 and the second angle 0.5236, with the first one 0. The asin needs
// _13 within -1 to 1. The sign of t is kept only when the first angle reaches a quarter turn.
void lua_Object::ComputeEulerAngles(float* angles) const
{
    const D3DXMATRIX world = WorldOf(m_Object);
    const float a = static_cast<float>(std::asin(static_cast<double>(world._13)));
    const float t = std::atan2(world._21, world._22);
    angles[0] = a;
    angles[1] = a < 1.5707964f ? -t : t;
    angles[2] = 0;
}

void lua_Object::DrawDebug()
{
    if (!m_DebugOutput || !m_Object)
        return;
    const D3DXVECTOR3 p = *m_Object->GetWorldPosition();
    CDeviceManager* manager = CDeviceManager::Instance();
    const D3DXMATRIX view(*manager->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*manager->GetTransform(D3DTS_PROJECTION));
    D3DXVECTOR3 v, q;
    // Two steps instead of one combined matrix, because the depth in view space is needed below.
    // The second step divides by w, which brings visible points into -1 to 1.
    D3DXVec3TransformCoord(&v, &p, &view);
    D3DXVec3TransformCoord(&q, &v, &projection);
    const D3DXVECTOR4 white(1, 1, 1, 1);
    CDebugInfo* overlay = CDebugInfo::Instance();

    D3DVIEWPORT9 viewport = {};
    IDirect3DDevice9* device = manager->GetDevice();
    // Without a device or viewport only the label is left out; the box is still drawn.
    const bool haveViewport = device && SUCCEEDED(device->GetViewport(&viewport));
    // The depth test is needed because the division by w can also bring a point behind the camera
    // into the -1 to 1 range.
    if (haveViewport && q.x > -1 && q.x < 1 && q.y > -1 && q.y < 1 && v.z > 0)
    {
        // Maps -1..1 to pixels: in an 800 x 600 viewport at the origin, q = (0.5, 0.5) gives x =
        // 600 and y = 150. Y is flipped because screen rows count downwards.
        const int x = static_cast<int>(viewport.X + (q.x + 1) * viewport.Width / 2);
        const int y = static_cast<int>(viewport.Y + (1 - q.y) * viewport.Height / 2);
        overlay->DrawText(static_cast<unsigned>(x), static_cast<unsigned>(y), m_Object->GetName(), white, false);
    }

    const float h = m_BoxSize / 2;
    D3DXVECTOR3 corners[8];
    // The bits of i choose the signs of x, y and z: corner 5 (binary 101) is (+h, -h, +h). The box
    // is centred on the object and follows the world axes, not the object's rotation.
    for (int i = 0; i < 8; ++i)
        corners[i] = p + D3DXVECTOR3((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
    // Corner order per square: (-,-), (+,-), (+,+), (-,+).
    const int square[4] = {0, 1, 3, 2};
    // Corners 0 to 3 form the square at -h in z and 4 to 7 the one at +h. Going round as 0, 1, 3,
    // 2 changes one coordinate at a time; plain counting would draw diagonals.
    for (int level = 0; level < 2; ++level)
    {
        const int base = level * 4;
        for (int i = 0; i < 4; ++i)
            overlay->AddLine(corners[base + square[i]], corners[base + square[(i + 1) % 4]], white);
    }
    // Corners i and i + 4 differ only in z, so these lines join the two squares.
    for (int i = 0; i < 4; ++i)
        overlay->AddLine(corners[i], corners[i + 4], white);
}

int lua_Object::GetPosition(lua_State* state)
{
    if (!HasObject(state, "lua_Object::GetPosition"))
        return 0;
    // The result is the only value the method leaves: arguments are ignored.
    lua_settop(state, 0);
    const D3DXVECTOR3 p = *m_Object->GetWorldPosition();
    PushVector(state, p.x, p.y, p.z);
    return 1;
}

// The coordinates are relative to the parent, whereas GetPosition reads the world position. The
// local matrix is replaced by a pure translation, so any rotation or scale it held is lost.
int lua_Object::SetPosition(lua_State* state)
{
    if (!HasObject(state, "Object::SetPosition"))
        return 0;
    float x = 0, y = 0, z = 0;
    // The last argument is on top of the stack, so the three are popped in reverse: z, y, x.
    if (!PopLuaNumber(state, z) || !PopLuaNumber(state, y) || !PopLuaNumber(state, x))
    {
        LogPrintf(g_Log, "Object Error: bad parameters at function Object::SetPosition\n");
        LogNameLine();
        return 0;
    }
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    m_Object->SetLocalMatrix(m);
    // The update starts from the parent's world matrix, or from the identity for an object without
    // parent.
    m_Object->UpdateTransform(WorldOf(m_Object->GetParent()));
    return 0;
}

// The controller reads the script's arguments from the stack itself, and its return value is
// passed on to Lua as the number of results.
int lua_Object::AddAnimation(lua_State* state)
{
    if (!HasObject(state, "lua_Object::AddAnimation"))
        return 0;
    return m_Animations->AddAnimation(state, m_Object);
}

int lua_Object::StartAnimation(lua_State* state)
{
    return m_Animations->Start(state);
}

int lua_Object::StartUnblockedAnimation(lua_State* state)
{
    return m_Animations->Start(state);
}

int lua_Object::StopAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool flag = false;
    std::string name;
    if (!PopLuaBoolean(state, flag) || !PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::Stop\n");
        return 0;
    }
    m_Animations->Stop(name);
    // Two arguments were popped, so the balanced depth is two below the entry. A difference is
    // only logged.
    if (lua_gettop(state) != entry - 2)
    {
        LogPrintf(g_Log, "ERROR: Function AnimationController:Stop stack size error. \n");
        LogPrintf(g_Log, "       Stack size before %d after %d\n", entry - 2, lua_gettop(state));
    }
    return 0;
}

// Takes the lua_Object argument on top. Null (logged, argument left on the
// stack) when its script object was freed natively; raises the Lua type error
// for another class, so no C++ object may be alive in the caller yet.
static lua_Object* CheckObjectArgument(lua_State* state, const char* wrongArgument)
{
    LuaScriptObject* argument = static_cast<LuaScriptObject*>(luaL_checkudata(state, -1, "lua_Object"));
    if (!argument->object)
    {
        LogPrintf(g_Log, "%s", wrongArgument);
        return nullptr;
    }
    // The stack entry only holds a pointer to the wrapper, which was read above, so the entry can
    // be popped before the wrapper is used.
    lua_pop(state, 1);
    return static_cast<lua_Object*>(argument->object);
}

// Moves the argument's object under this one and keeps its place in the world. All checks come
// before the first change, so a refused call leaves the hierarchy as it was.
int lua_Object::Link(lua_State* state)
{
    // The argument check comes before HasObject: it may raise a Lua error, and HasObject may clear
    // the stack it reads from.
    lua_Object* child = CheckObjectArgument(state, "lua_Object::Link wrong argument passed\n");
    if (!child || !HasObject(state, "lua_Object::Link"))
        return 0;
    Object* k = child->m_Object;
    if (!k)
    {
        LogPrintf(g_Log, "lua_Object::Link lua_Object does not have attached Object\n");
        return 0;
    }
    // Linking an object under itself or under one of its own descendants
    // would cut that subtree off the scene in a cycle.
    for (Object* o = m_Object; o; o = o->GetParent())
    {
        // The walk starts at this object itself, so linking an object to itself is caught as well
        // as linking an ancestor.
        if (o == k)
        {
            LogPrintf(g_Log, "lua_Object::Link wrong argument passed\n");
            return 0;
        }
    }
    Object* parent = k->GetParent();
    D3DXMATRIX inverse;
    const D3DXMATRIX targetWorld = m_Object->GetWorldMatrix();
    // A world matrix scaled to zero along an axis, for example, has no inverse, and no local
    // matrix could then keep the child in place.
    if (!D3DXMatrixInverse(&inverse, nullptr, &targetWorld))
    {
        LogPrintf(g_Log, "Error at function lua_Object::Link: the world matrix of \"%s\" has no inverse.\n",
                  NameText());
        return 0;
    }
    const D3DXMATRIX parentWorld = WorldOf(parent);
    D3DXMATRIX m;
    // New local = old local x old parent's world x inverse of the new parent's world. A child at x
    // = 2 under a parent at x = 5 stands at 7; under a new parent at x = 3 its local x becomes 4.
    D3DXMatrixMultiply(&m, &k->GetLocalMatrix(), &parentWorld);
    D3DXMatrixMultiply(&m, &m, &inverse);
    k->SetLocalMatrix(m);
    // The child leaves its old parent before it joins the new one, so it is not listed under both.
    // An object without parent is simply added.
    if (parent)
        parent->RemoveChild(k);
    m_Object->AddChild(k);
    return 0;
}

// Moves the argument's object from this one to the scene's root, keeping its place in the world by
// the same matrix product as Link.
int lua_Object::Unlink(lua_State* state)
{
    lua_Object* child = CheckObjectArgument(state, "lua_Object::Unlink wrong argument passed\n");
    if (!child || !HasObject(state, "lua_Object::Unlink"))
        return 0;
    Object* k = child->m_Object;
    if (!k)
    {
        LogPrintf(g_Log, "lua_Object::Unlink lua_Object does not have attached Object\n");
        return 0;
    }
    Object* root = m_Scene ? m_Scene->GetRoot() : nullptr;
    if (!root)
    {
        LogPrintf(g_Log, "Error at function lua_Object::Unlink: the scene has no root object.\n");
        return 0;
    }
    // Moving the root object (or one of its ancestors) under itself would make a cycle.
    for (Object* o = root; o; o = o->GetParent())
    {
        if (o == k)
        {
            LogPrintf(g_Log, "lua_Object::Unlink wrong argument passed\n");
            return 0;
        }
    }
    D3DXMATRIX inverse;
    // The root's local matrix serves as its world matrix, which holds for a root without a parent
    // of its own.
    const D3DXMATRIX rootLocal = root->GetLocalMatrix();
    if (!D3DXMatrixInverse(&inverse, nullptr, &rootLocal))
    {
        LogPrintf(g_Log, "Error at function lua_Object::Unlink: the matrix of \"%s\" has no inverse.\n",
                  root->GetName().c_str());
        return 0;
    }
    const D3DXMATRIX parentWorld = WorldOf(k->GetParent());
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &k->GetLocalMatrix(), &parentWorld);
    D3DXMatrixMultiply(&m, &m, &inverse);
    k->SetLocalMatrix(m);
    // The removal goes through this object, not through the argument's parent as in Link, so a
    // script should pass a direct child of this object.
    m_Object->RemoveChild(k);
    root->AddChild(k);
    return 0;
}

// The argument is a suffix for the new name: "Door" with "_2" gives "Door_2".
int lua_Object::Clone(lua_State* state)
{
    if (!HasObject(state, "lua_Object::Clone"))
        return 0;
    std::string suffix;
    if (!PopLuaString(state, -1, suffix))
    {
        LogPrintf(g_Log, "Object Error: bad parameters at function lua_Object::Clone\n");
        LogNameLine();
        return 0;
    }
    // The Object part only, even of a GeomObject; the copy joins the source's parent.
    Object* copy = new Object(*m_Object, m_Object->GetName() + suffix);
    if (m_Scene)
        m_Scene->AddObject(copy);
    return 0;
}

// A bad argument is logged and answered with false, so the script gets a boolean in either case.
// Lua takes the top value as the result, so leftovers below it do no harm.
int lua_Object::IsAnimationStarted(lua_State* state)
{
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log,
                  "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
        LogNameLine();
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushboolean(state, m_Animations->IsAnimationStarted(name) ? 1 : 0);
    return 1;
}

int lua_Object::SetStartAnimationFromParent(lua_State* state)
{
    if (!HasObject(state, "lua_Object::SetStartAnimationFromParent"))
        return 0;
    const int entry = lua_gettop(state);
    bool recursive = false, flag = false;
    // The second argument is on top and is read first, which is why the error for parameter 2
    // comes before the one for parameter 1.
    if (!PopLuaBoolean(state, recursive))
    {
        LogPrintf(g_Log,
                  "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n");
        LogNameLine();
        return 0;
    }
    if (!PopLuaBoolean(state, flag))
    {
        LogPrintf(g_Log,
                  "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
        LogNameLine();
        return 0;
    }
    m_Object->SetStartAnimationFromParent(flag, recursive);
    CheckStack(state, "lua_Object::SetStartAnimationFromParent", entry - 2);
    return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* state)
{
    const int entry = lua_gettop(state);
    CUnit* unit = nullptr;
    // This may raise the Lua type error: nothing with a destructor lives yet.
    if (!PopLuaScriptObject(state, unit))
    {
        LogPrintf(g_Log, "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
        LogNameLine();
        lua_pushnumber(state, 0);
        return 1;
    }
    // HasObject may have cleared the stack by now, but the 0 pushed afterwards is still the one
    // result. A null unit is answered the same way.
    if (!unit || !HasObject(state, "lua_Object::GetDistanceToUnit"))
    {
        lua_pushnumber(state, 0);
        return 1;
    }
    const D3DXVECTOR3 d = unit->GetPosition() - *m_Object->GetWorldPosition();
    lua_pushnumber(state, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    // The unit was popped and the distance pushed in its place, so the depth is back at its entry
    // value.
    CheckStack(state, "lua_Object::GetDistanceToUnit", entry);
    return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* state)
{
    if (!HasObject(state, "lua_Object::GetDistanceToCamera"))
        return 0;
    Camera* camera = m_Scene ? m_Scene->GetCamera() : nullptr;
    // With no scene or no camera the script gets a distance of 0, so a 0 can also mean a failure;
    // the log tells them apart.
    if (!camera)
    {
        LogPrintf(g_Log, "Error at function lua_Object::GetDistanceToCamera: the scene has no camera.\n");
        LogNameLine();
        lua_pushnumber(state, 0);
        return 1;
    }
    const D3DXVECTOR3 eye = *static_cast<Object*>(camera)->GetWorldPosition();
    const D3DXVECTOR3 d = eye - *m_Object->GetWorldPosition();
    // Plain straight-line distance: a difference of (3, 4, 0) gives 5.
    lua_pushnumber(state, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* state)
{
    float speed = 0;
    // The speed is the last argument and is popped first; the animation's name lies below it.
    if (!PopLuaNumber(state, speed))
    {
        LogPrintf(g_Log, "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n");
        LogNameLine();
        return 0;
    }
    std::string name;
    if (!PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
        LogNameLine();
        return 0;
    }
    m_Animations->SetAnimationSpeed(speed, name);
    return 0;
}

// Flattens the subtree into a list that grows while it is walked. The loop ends only because the
// hierarchy has no cycle, which the checks in Link and Unlink preserve.
int lua_Object::PrintHierarchyToLog(lua_State* state)
{
    if (!HasObject(state, "lua_Object::PrintHierarchyToLog"))
        return 0;
    struct Entry
    {
        Object* object;
        int depth;
    };
    std::vector<Entry> list{{m_Object, 0}};
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Taken as a copy: the inserts below may reallocate the list and leave a reference into it
        // dangling.
        const Entry entry = list[i];
        const std::vector<Object*>& children = entry.object->GetChildren();
        // Children go directly behind their parent and in order, which gives depth-first output.
        // For A with children B and C, and D under B, the list grows from A to A, B, C and then A,
        // B, D, C. Each level prints one more dash.
        for (size_t k = 0; k < children.size(); ++k)
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1 + k), Entry{children[k], entry.depth + 1});
    }
    LogPrintf(g_Log, "Hierarchy.\n");
    for (const Entry& entry : list)
        LogPrintf(g_Log, "%s\"%s\"\n", std::string(static_cast<size_t>(entry.depth), '-').c_str(),
                  entry.object->GetName().c_str());
    return 0;
}

// Shared by both SetMatrixFromObject methods; the flag chooses the matrix to copy, and the method
// name is used for the log.
int lua_Object::SetMatrixFrom(lua_State* state, const char* method, bool world)
{
    const int entry = lua_gettop(state);
    // May raise the Lua type error, so only plain values are alive at this point.
    LuaScriptObject* argument = static_cast<LuaScriptObject*>(luaL_checkudata(state, -1, "lua_Object"));
    lua_Object* other = static_cast<lua_Object*>(argument->object);
    // The other script object was freed natively: nothing is copied or logged, and the argument
    // stays on the stack.
    if (!other)
        return 0;
    lua_pop(state, 1);
    if (!HasObject(state, method))
        return 0;
    if (!other->m_Object)
    {
        LogPrintf(g_Log, "Error at function %s: the argument has no scene object.\n", method);
        LogNameLine();
        return 0;
    }
    // Either matrix becomes this object's local one. This object's own parent is not factored out,
    // even when the source is a world matrix.
    m_Object->SetLocalMatrix(world ? other->m_Object->GetWorldMatrix() : other->m_Object->GetLocalMatrix());
    CheckStack(state, method, entry - 1);
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* state)
{
    return SetMatrixFrom(state, "lua_Object::SetMatrixFromObject", false);
}

int lua_Object::SetMatrixFromObjectAbs(lua_State* state)
{
    return SetMatrixFrom(state, "lua_Object::SetMatrixFromObjectAbs", true);
}

// Codes 0 to 2 turn about the object's own X, Y and Z, 3 turns about the parent's Z, and 4 scales
// evenly. Any other code acts like 2. The change builds on the current local matrix, so two turns
// of 30 degrees make 60. An attached object is required; nothing here checks for one.
void lua_Object::Transform(int axis, float value)
{
    D3DXMATRIX r;
    switch (axis)
    {
    case 0:
        D3DXMatrixRotationX(&r, value * kDegreesToRadians);
        break;
    case 1:
        D3DXMatrixRotationY(&r, value * kDegreesToRadians);
        break;
    case 4:
        // Multiplied in front of the local matrix, the scale changes the size but not the
        // position. Factors accumulate: 2 applied twice gives 4.
        D3DXMatrixScaling(&r, value, value, value);
        break;
    default:
        D3DXMatrixRotationZ(&r, value * kDegreesToRadians);
        break;
    }
    const D3DXMATRIX local = m_Object->GetLocalMatrix();
    D3DXMATRIX m;
    // With row vectors the left matrix acts first. Placed on the right, the turn acts after the
    // object's translation and swings it round the parent's origin: an object at (1, 0, 0) turned
    // by 90 degrees moves to (0, 1, 0). Placed on the left, it leaves the position alone.
    if (axis == 3)
        D3DXMatrixMultiply(&m, &local, &r);
    else
        D3DXMatrixMultiply(&m, &r, &local);
    m_Object->SetLocalMatrix(m);
}

void lua_Object::TurnAboutX(float degrees)
{
    Transform(0, degrees);
}

void lua_Object::TurnAboutY(float degrees)
{
    Transform(1, degrees);
}

void lua_Object::TurnAboutZ(float degrees)
{
    Transform(2, degrees);
}

void lua_Object::TurnAboutParentZ(float degrees)
{
    Transform(3, degrees);
}

void lua_Object::ScaleBy(float factor)
{
    Transform(4, factor);
}

// Needs an attached object, unlike NameText, which also answers without one.
const std::string& lua_Object::GetObjectName() const
{
    return m_Object->GetName();
}

const std::string& lua_Object::GetObjectParentName() const
{
    return m_Object->GetParentName();
}

// The angles are returned in radians, while the turning methods above take degrees.
int lua_Object::GetEulerAngles(lua_State* state)
{
    if (!HasObject(state, "lua_Object::GetEulerAngles"))
        return 0;
    // The result is the only value the method leaves: arguments are ignored.
    lua_settop(state, 0);
    float angles[3];
    ComputeEulerAngles(angles);
    PushVector(state, angles[0], angles[1], angles[2]);
    CheckStack(state, "lua_Object::GetEulerAngles", 1);
    return 1;
}

// ---- lua_GeomObject -------------------------------------------------------------------

lua_GeomObject::lua_GeomObject() : lua_Object(KindGeomObject) {}

lua_GeomObject::~lua_GeomObject()
{
    if (m_DebugOutput)
        LogPrintf(g_Log, "\tLuaGeomObject \"%s\" deleted.\n", NameText());
}

// Null both without an object and for an attached object of another type, so the cast is made only
// after the type check.
GeomObject* lua_GeomObject::GetGeomObject() const
{
    return IsGeomObject(m_Object) ? static_cast<GeomObject*>(m_Object) : nullptr;
}

// Stricter than HasObject: an attached object that has no meshes type fails too, with the same
// message. The stack is cleared on failure, so callers return at once.
bool lua_GeomObject::HasGeomObject(lua_State* state, const char* method)
{
    if (GetGeomObject())
        return true;
    LogPrintf(g_Log, "Error at function %s: the script object has no scene object.\n", method);
    lua_settop(state, 0);
    return false;
}

void lua_GeomObject::LogGeomNameLine() const
{
    LogPrintf(g_Log, "\tlua_GeomObject name: \"%s\"\n", NameText());
}

int lua_GeomObject::Clone(lua_State* state)
{
    if (!HasGeomObject(state, "lua_GeomObject::Clone"))
        return 0;
    std::string parentName, suffix;
    // Scripts pass the suffix first and the parent's name second, so the parent's name is popped
    // first.
    if (!PopLuaString(state, -1, parentName) || !PopLuaString(state, -1, suffix))
    {
        LogPrintf(g_Log, "Object Error: bad parameters at function lua_GeomObject::Clone\n");
        LogNameLine();
        return 0;
    }
    Object* parent = nullptr;
    if (m_Scene)
    {
        Scene::ObjectMap& objects = m_Scene->GetObjects();
        Scene::ObjectMap::iterator found = objects.find(parentName);
        // A name the scene does not know is not an error: the parent stays null.
        if (found != objects.end())
            parent = found->second;
    }
    // Without a parent the clone joins the source's own parent.
    GetGeomObject()->Clone(suffix, m_Scene, parent, false, true, true);
    return 0;
}

// Reads m_Object without a check, so it may be called only while an object is attached.
bool lua_GeomObject::IsObjectVisible() const
{
    return m_Object->IsVisible();
}

int lua_GeomObject::SetVisible(lua_State* state)
{
    if (!HasGeomObject(state, "lua_GeomObject::SetVisible"))
        return 0;
    bool visible = false;
    if (!PopLuaBoolean(state, visible))
    {
        LogPrintf(g_Log, "Object Error: bad parameters at function lua_GeomObject::SetVisible\n");
        LogNameLine();
        return 0;
    }
    GeomObject* geom = GetGeomObject();
    geom->SetVisible(visible, false);
    // Passes the setting to direct children that are GeomObjects. A child of another type is
    // skipped, and this loop does not look below it.
    for (Object* child : geom->GetChildren())
    {
        if (IsGeomObject(child))
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* state)
{
    if (!HasGeomObject(state, "lua_GeomObject::AddMeshAnimation"))
        return 0;
    // Taken after the object check, which leaves the stack untouched on success. The three
    // arguments popped below explain the entry - 3 in the final check.
    const int entry = lua_gettop(state);
    float start = 0, end = 0;
    std::string name;
    if (!PopLuaNumber(state, end) || !PopLuaNumber(state, start) || !PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n");
        LogGeomNameLine();
        return 0;
    }
    // Lua numbers arrive as floats and the casts cut off the fraction: 10.9 becomes 10.
    m_Animations->AddMeshAnimation(name, m_Object, static_cast<int32_t>(start), static_cast<int32_t>(end));
    CheckStack(state, "lua_GeomObject::AddMeshAnimation", entry - 3);
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* state)
{
    if (!HasGeomObject(state, "lua_GeomObject::AddSkeletalAnimation"))
        return 0;
    const int entry = lua_gettop(state);
    float start = 0, end = 0;
    std::string skeleton, name;
    // Popped from the top: end, start, skeleton, name. The script therefore passes name, skeleton,
    // start, end.
    if (!PopLuaNumber(state, end) || !PopLuaNumber(state, start) || !PopLuaString(state, -1, skeleton) ||
        !PopLuaString(state, -1, name))
    {
        LogPrintf(g_Log, "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n");
        LogGeomNameLine();
        return 0;
    }
    // The mesh object is passed by its name, together with the scene, whereas AddMeshAnimation
    // hands over the object itself.
    m_Animations->AddSkeletalAnimation(name, m_Scene, skeleton, m_Object->GetName(), static_cast<int32_t>(start),
                                       static_cast<int32_t>(end));
    CheckStack(state, "lua_GeomObject::AddSkeletalAnimation", entry - 4);
    return 0;
}

int lua_GeomObject::SetMaterial(lua_State* state)
{
    if (!HasGeomObject(state, "lua_GeomObject::SetMaterial"))
        return 0;
    const int entry = lua_gettop(state);
    float index = 0;
    if (!PopLuaNumber(state, index))
    {
        LogPrintf(g_Log,
                  "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n");
        LogGeomNameLine();
        return 0;
    }
    std::string materialName;
    if (!PopLuaString(state, -1, materialName))
    {
        LogPrintf(g_Log,
                  "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
        LogGeomNameLine();
        return 0;
    }
    // A missing scene is treated like an unknown material: the call is logged and no mesh changes.
    Material* material = m_Scene ? m_Scene->GetMaterial(materialName) : nullptr;
    if (!material)
    {
        LogPrintf(g_Log, "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n",
                  materialName.c_str());
        LogGeomNameLine();
        return 0;
    }
    GeomObject* geom = GetGeomObject();
    const int meshIndex = static_cast<int>(index);
    const int count = static_cast<int>(geom->GetNumMeshes());
    // The index is zero-based, so the last valid one is count - 1. An object without meshes
    // refuses every index and logs the range as [0, -1].
    if (meshIndex < 0 || meshIndex >= count)
    {
        LogPrintf(g_Log, "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [%d, %d].\n", 0,
                  count - 1);
        LogGeomNameLine();
        return 0;
    }
    geom->GetMesh(static_cast<unsigned>(meshIndex))->SetMaterial(material);
    CheckStack(state, "lua_GeomObject::SetMaterial", entry - 2);
    return 0;
}

// An index out of range and a mesh without material both give an empty string; only the first is
// logged. An argument that is no number returns no value at all.
int lua_GeomObject::GetMaterialName(lua_State* state)
{
    if (!HasGeomObject(state, "lua_GeomObject::GetMaterialName"))
        return 0;
    const int entry = lua_gettop(state);
    float index = 0;
    if (!PopLuaNumber(state, index))
    {
        LogPrintf(
            g_Log,
            "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n");
        LogGeomNameLine();
        return 0;
    }
    GeomObject* geom = GetGeomObject();
    const int meshIndex = static_cast<int>(index);
    const int count = static_cast<int>(geom->GetNumMeshes());
    if (meshIndex >= 0 && meshIndex < count)
    {
        // A mesh without material has no name to give.
        Material* material = geom->GetMesh(static_cast<unsigned>(meshIndex))->GetMaterial();
        // lua_pushstring makes Lua's own copy, so the script's string does not depend on the
        // material staying alive.
        lua_pushstring(state, material ? material->GetName().c_str() : "");
    }
    else
    {
        LogPrintf(g_Log, "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [%d, %d].\n",
                  0, count - 1);
        LogGeomNameLine();
        lua_pushstring(state, "");
    }
    // One argument was popped and one string pushed, so the depth must equal the entry value.
    CheckStack(state, "lua_GeomObject::GetMaterialName", entry);
    return 1;
}
