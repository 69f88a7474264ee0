// The walking person: construction and set-up, the culling box and frustum
// test, the coroutines that run its script, the per-frame step, the debug
// overlay, destruction, and the reader of unit script objects.
#include "Engine/Units/Unit.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Units/UnitManager.h"
#include "Engine/Units/UnitSurface.h"
#include "Engine/Utils/Log.h"
#include "VectorMath.h"

#include <cstdlib>

namespace
{
// Null and objects of another type both give null, so callers need a single test before using the
// result.
GeomObject* AsGeomObject(Object* object)
{
    return object && object->GetType() == Object::TypeGeomObject ? static_cast<GeomObject*>(object) : nullptr;
}

// lua_tostring gives null for an error value that is neither a string nor a number, which must not
// reach "%s". The text belongs to Lua, so use it before the value leaves the stack.
const char* ErrorText(lua_State* state, int index)
{
    const char* text = lua_tostring(state, index);
    return text ? text : "(error object is not a string)";
}

const D3DXVECTOR4 kWhite(1, 1, 1, 1);
} // namespace

// Marks a direction or point as unset; DrawDebugInfo compares against it before drawing the
// rotation's start direction.
const D3DXVECTOR3 CUnit::kNoPoint(FLT_MAX, FLT_MAX, FLT_MAX);

// ---- Construction, set-up and destruction ------------------------------------------

CUnit::CUnit() : m_Animations(new AnimationController), m_Clock(1.0f, 0.0, GetGlobalTimer())
{
    // Both parts are non-negative and z is zero, so the random first heading is horizontal and
    // lies between the positive x and y axes.
    const float x = static_cast<float>(std::rand()) / 32767.0f;
    const float y = static_cast<float>(std::rand()) / 32767.0f;
    m_Direction = UnitsVectorMath::Normalized(D3DXVECTOR3(x, y, 0));
    m_SetPosition = m_AnimationSet.begin();
}

CUnit::~CUnit()
{
    if (GeomObject* root = AsGeomObject(m_RootObject))
        root->SetVisible(false, false);
    // The root need not be a geometry object itself, so its children are hidden under a separate
    // test.
    if (m_RootObject)
    {
        for (Object* child : m_RootObject->GetChildren())
        {
            if (GeomObject* geom = AsGeomObject(child))
                geom->SetVisible(false, true);
        }
    }
    if (m_Manager)
        m_Manager->RemoveUnit(this);
    if (m_DebugOutput)
        LogPrintf(g_Log, "\tUnit \"%s\" deleted.\n", m_Name.c_str());
    // Released explicitly while the other members still exist, instead of in the order of member
    // destruction.
    m_Animations.reset();
}

void CUnit::SetSurface(CUnitSurface* surface)
{
    m_Surface = surface;
    // The path keeps its own surface pointer, so both must change together.
    m_Path.m_pSurface = surface;
}

void CUnit::SetScriptObject(int reference, LuaScriptObject* scriptObject)
{
    m_ScriptObjectReference = reference;
    m_ScriptObject = scriptObject;
}

void CUnit::DetachScriptObject()
{
    // The script's object can outlive the unit, so its native pointer is cleared. The comparison
    // spares a script object that by now refers to something else.
    if (m_ScriptObject && m_ScriptObject->object == this)
        m_ScriptObject->object = nullptr;
    m_ScriptObject = nullptr;
}

void CUnit::SetMesh(GeomObject* mesh)
{
    m_Mesh = mesh;
    if (mesh)
    {
        D3DXVECTOR3 minimum, maximum;
        mesh->GetBoundingBoxMin(&minimum, false);
        mesh->GetBoundingBoxMax(&maximum, false);
        const float halfY = (maximum.y - minimum.y) / 2;
        const float halfX = (maximum.x - minimum.x) / 2;
        // The radius is the larger horizontal half extent: a box 40 wide in x and 60 in y gives
        // 30. Height plays no part. With a null mesh the old radius and culling box stay.
        m_Radius = halfY > halfX ? halfY : halfX;
    }
    UpdateCullingBox();
}

// ---- Culling -----------------------------------------------------------------------------

void CUnit::UpdateCullingBox()
{
    if (!m_Mesh)
        return;
    D3DXVECTOR3 minimum, maximum;
    m_Mesh->GetLocalBoundingBoxMin(&minimum);
    m_Mesh->GetLocalBoundingBoxMax(&maximum);
    // Half of the extra size goes to each side, so the box grows about its centre. An extent of
    // 100 with scale 1.5 gains 25 at both ends and becomes 150; a scale of 1 changes nothing.
    const D3DXVECTOR3 grow = (maximum - minimum) * ((m_BoundingBoxScale - 1.0f) * 0.5f);
    minimum -= grow;
    maximum += grow;
    // Corners 0 to 3 are the lower face and 4 to 7 the upper one in the same order, so i and i + 4
    // share a vertical edge. DrawDebugInfo relies on this order.
    for (int level = 0; level < 2; ++level)
    {
        const float z = level ? maximum.z : minimum.z;
        D3DXVECTOR3* face = m_CullingBox + level * 4;
        face[0] = D3DXVECTOR3(minimum.x, minimum.y, z);
        face[1] = D3DXVECTOR3(maximum.x, minimum.y, z);
        face[2] = D3DXVECTOR3(maximum.x, maximum.y, z);
        face[3] = D3DXVECTOR3(minimum.x, maximum.y, z);
    }
}

bool CUnit::IsInFrustum()
{
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    if (!planes || !m_RootObject)
        return true; // no camera has been applied: nothing to test against
    D3DXVECTOR3 corners[8];
    // The stored corners are in local space, so the root's current world matrix is applied at each
    // test and the box follows the unit without being rebuilt.
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_CullingBox[i], &m_RootObject->GetWorldMatrix());
    for (int p = 0; p < 6; ++p)
    {
        const D3DXPLANE& plane = planes[p];
        bool inside = false;
        // One corner on the positive side is enough to pass a plane. The unit is rejected only
        // when all eight corners fail the same plane, so a box near a frustum edge can pass
        // without being visible, but a visible one is not dropped.
        for (int i = 0; i < 8 && !inside; ++i)
            inside = plane.a * corners[i].x + plane.b * corners[i].y + plane.c * corners[i].z + plane.d > 0;
        if (!inside)
            return false;
    }
    return true;
}

void CUnit::ShowMesh(bool visible)
{
    if (m_Mesh)
    {
        m_Mesh->SetVisible(visible, false);
        for (Object* child : m_Mesh->GetChildren())
        {
            if (GeomObject* geom = AsGeomObject(child))
                geom->SetVisible(visible, true);
        }
    }
    // Skinning follows visibility, even without a mesh; Update relies on this before it switches
    // skinning off and on around its own walk.
    m_Animations->SetSkinningEnabled(visible);
}

void CUnit::SetFrustumCulling(bool enabled)
{
    m_FrustumCulling = enabled;
    // Update stops calling ShowMesh once culling is off, so a unit hidden at that moment would
    // otherwise stay hidden.
    if (!enabled)
        ShowMesh(true);
}

// ---- Coroutines -----------------------------------------------------------------------------

void CUnit::AddCoroutine(lua_State* state, const std::string& functionName, const std::string& globalName,
                         const char* errorFormat)
{
    // Calls coroutine.create with the unit's function and keeps the new thread both in the
    // registry and under a global name. The saved top lets the end restore the caller's stack
    // whichever branches were taken.
    const int top = lua_gettop(state);
    lua_getglobal(state, "coroutine");
    // Indexing a missing table here would raise an error outside any protected call. Pushing nil
    // instead moves the failure into the lua_pcall below, where it is logged. The function lookup
    // does the same.
    if (lua_istable(state, -1))
        lua_getfield(state, -1, "create");
    else
        lua_pushnil(state);
    // Drops the library table from under the value just fetched, so that the stack holds exactly
    // the callee and then its argument for lua_pcall.
    lua_remove(state, -2);
    // The function through the unit's script object: the class table first.
    lua_getglobal(state, m_Name.c_str());
    if (lua_isuserdata(state, -1) || lua_istable(state, -1))
        lua_getfield(state, -1, functionName.c_str());
    else
        lua_pushnil(state);
    lua_remove(state, -2);
    // Success and failure both leave one value on top, the thread or the error, so the steps after
    // this keep their stack balance.
    if (lua_pcall(state, 1, 1, 0) != 0)
    {
        LogPrintf(g_Log, errorFormat, m_Name.c_str(), functionName.c_str());
        LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, -1));
    }
    // luaL_ref and lua_setglobal each pop a value, hence the copy. The registry reference keeps
    // the thread alive even if a script overwrites the global.
    lua_pushvalue(state, -1);
    const int reference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_setglobal(state, globalName.c_str());
    m_Coroutines.push_back(Coroutine{globalName, reference});
    lua_settop(state, top);
}

void CUnit::CreateCoroutine(lua_State* state, const std::string& functionName)
{
    // The global name is fixed, so a second call replaces the global, while the earlier coroutine
    // stays in m_Coroutines and is still run by Update.
    AddCoroutine(state, functionName, m_Name + "_coroutine",
                 "Error in CUnit::CreateCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::AddCoroutine(lua_State* state, const std::string& functionName)
{
    // The number is the current count plus one: for a unit "Guard" with one coroutine already, the
    // next global is "Guard_coroutine2".
    AddCoroutine(state, functionName, m_Name + "_coroutine" + std::to_string(m_Coroutines.size() + 1),
                 "Error in CUnit::AddCoroutine (unit: %s, coroutine: %s).\n");
}

// ---- Settings of clones ------------------------------------------------------------------

void CUnit::CopySettingsFrom(const CUnit& other)
{
    // Only settings and movement state are copied. Name, mesh, surface, script object and
    // coroutines are left alone, since they tie a unit to its own objects.
    m_Speed = other.m_Speed;
    m_ResolveTime = other.m_ResolveTime;
    m_PauseUntil = other.m_PauseUntil;
    m_Yaw = other.m_Yaw;
    m_RotationSpeed = other.m_RotationSpeed;
    m_ZChangeSpeed = other.m_ZChangeSpeed;
    m_MovementState = other.m_MovementState;
    m_AvoidSide = other.m_AvoidSide;
    m_PositionFromSurface = other.m_PositionFromSurface;
    m_AllowPriorityWhileResolving = other.m_AllowPriorityWhileResolving;
    m_DebugOutput = other.m_DebugOutput;
    m_AllowAvoidingCollisions = other.m_AllowAvoidingCollisions;
    m_AvoidEndTime = other.m_AvoidEndTime;
    m_UseAcceleration = other.m_UseAcceleration;
    m_MaxSpeed = other.m_MaxSpeed;
    m_MinSpeed = other.m_MinSpeed;
    m_AccelerationDistance = other.m_AccelerationDistance;
    m_DecelerationDistance = other.m_DecelerationDistance;
    m_UseRotationAcceleration = other.m_UseRotationAcceleration;
    m_MaxRotationSpeed = other.m_MaxRotationSpeed;
    m_MinRotationSpeed = other.m_MinRotationSpeed;
    m_RotationAccelerationAngle = other.m_RotationAccelerationAngle;
    m_RotationDecelerationAngle = other.m_RotationDecelerationAngle;
    m_PushLowerPriority = other.m_PushLowerPriority;
    m_FrustumCulling = other.m_FrustumCulling;
    // The box corners are not recomputed here; they take up this scale at the next
    // UpdateCullingBox, which SetMesh calls.
    m_BoundingBoxScale = other.m_BoundingBoxScale;
    m_Scale = other.m_Scale;
}

// ---- The per-frame step ----------------------------------------------------------------

void CUnit::Update(lua_State* state)
{
    UpdateAnimationSet();

    // Without a manager the reference is -1, which fetches nil, so the call below fails and is
    // logged.
    const int resume = m_Manager ? m_Manager->GetResumeReference() : -1;
    for (const Coroutine& coroutine : m_Coroutines)
    {
        const int top = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, resume);
        lua_rawgeti(state, LUA_REGISTRYINDEX, coroutine.reference);
        // The script object is looked up by name once and then held by reference. If the global is
        // nil, luaL_ref returns LUA_REFNIL, which is also -1, so the lookup is repeated next time.
        if (m_ScriptObjectReference == -1)
        {
            lua_getglobal(state, m_Name.c_str());
            m_ScriptObjectReference = luaL_ref(state, LUA_REGISTRYINDEX);
        }
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_ScriptObjectReference);
        // The resume function gets the coroutine and then the script object. lua_pcall catches an
        // error of the call itself; one raised inside a coroutine comes back as ordinary results,
        // false and a message, which the second branch recognises.
        if (lua_pcall(state, 2, LUA_MULTRET, 0) != 0)
        {
            LogPrintf(g_Log, "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
            LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, -1));
        }
        else if (lua_gettop(state) - top == 2 && lua_isboolean(state, top + 1) && !lua_toboolean(state, top + 1))
        {
            LogPrintf(g_Log, "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
            LogPrintf(g_Log, "LUA: %s\n", ErrorText(state, top + 2));
        }
        // A coroutine may yield any number of values; dropping them here keeps the stack from
        // growing from one coroutine to the next.
        lua_settop(state, top);
    }

    if (m_FrustumCulling)
    {
        m_InFrustum = IsInFrustum();
        ShowMesh(m_InFrustum);
    }

    // Software skinning reads the bones' world matrices: bring the unit's
    // subtree up to date now that the scripts have moved it, with the
    // skinning held off while the subtree is walked.
    if (m_Mesh && m_RootObject && !m_Mesh->AreAllMeshesHardwareSkinned() && m_Mesh->IsVisible() && m_InFrustum)
    {
        m_Animations->SetSkinningEnabled(false);
        D3DXMATRIX parentWorld;
        // The root's transform builds on its parent's world matrix, and a root without a parent
        // starts from the identity.
        if (m_RootObject->GetParent())
            parentWorld = m_RootObject->GetParent()->GetWorldMatrix();
        else
            D3DXMatrixIdentity(&parentWorld);
        m_RootObject->UpdateTransform(parentWorld);
        m_RootObject->Update();
        m_Animations->SetSkinningEnabled(true);
    }

    UpdateSpeedDependentAnimations();
    UpdateCollisionAnimation();
    DrawDebugInfo();
    // Cleared even when debug output is off, so strings do not pile up and each is shown for one
    // update at most.
    m_DebugStrings.clear();
}

// ---- Debug overlay ----------------------------------------------------------------------

const char* CUnit::GetStateName() const
{
    switch (m_MovementState)
    {
    case StateMoving:
        return "Moving";
    case StateResolve:
        return "Resolve";
    case StateAvoid:
        return "Avoid";
    default:
        return "";
    }
}

void CUnit::DrawDebugInfo()
{
    if (!m_DebugOutput)
        return;
    CDebugInfo* overlay = CDebugInfo::Instance();
    CDeviceManager* manager = CDeviceManager::Instance();
    const D3DXMATRIX view(*manager->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*manager->GetTransform(D3DTS_PROJECTION));
    D3DXVECTOR3 v, q;
    D3DXVec3TransformCoord(&v, &m_Position, &view);
    // The two transforms are kept apart because the view-space depth v.z is needed below: after
    // the perspective division a point behind the camera can also land within -1..1.
    D3DXVec3TransformCoord(&q, &v, &projection);
    D3DVIEWPORT9 viewport = {};
    IDirect3DDevice9* device = manager->GetDevice();
    // Without a device or viewport only the text is skipped; the lines further down are given in
    // world space and need neither.
    const bool haveViewport = device && SUCCEEDED(device->GetViewport(&viewport));
    if (haveViewport && q.x > -1 && q.x < 1 && q.y > -1 && q.y < 1 && v.z > 0)
    {
        const float width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);
        // Maps -1..1 to pixels, with y turned over because screen rows count downwards. In an 800
        // by 600 viewport at the origin, q = (0.5, 0.5) gives x = 1.5 * 400 = 600 and y = 600 -
        // 1.5 * 300 = 150.
        const unsigned x = static_cast<unsigned>((q.x + 1) * (width * 0.5f + viewport.X));
        unsigned y = static_cast<unsigned>(height - (q.y + 1) * (height * 0.5f + viewport.Y));
        auto line = [&](const std::string& text)
        {
            // y is captured by reference, so each call puts its text 10 pixels below the one
            // before.
            overlay->DrawText(x, y, text, kWhite, false);
            y += 10;
        };
        char text[256];
        line(m_Name);
        // m_Yaw is in radians and is shown in degrees. snprintf cuts a long text at the buffer's
        // size.
        std::snprintf(text, sizeof text, "Angle: %f", m_Yaw * 180.0f / D3DX_PI);
        line(text);
        std::snprintf(text, sizeof text, "Speed: %f", m_Speed);
        line(text);
        std::snprintf(text, sizeof text, "State: %s", GetStateName());
        line(text);
        std::snprintf(text, sizeof text, "Position: %.1f, %.1f, %.1f", m_Position.x, m_Position.y, m_Position.z);
        line(text);
        for (const std::string& debugString : m_DebugStrings)
            line(debugString);
        for (const std::pair<const std::string, std::string>& variable : m_Variables)
            line(variable.first + ": " + variable.second);
    }

    float length = m_Radius * 5;
    // A negative radius gives no usable size, so a fixed length is drawn instead.
    if (length < 0)
        length = 100;
    // Draws an upright triangle: along the direction, up by half the length at the unit, and a
    // slope joining the two ends.
    auto heading = [&](const D3DXVECTOR3& direction, const D3DXVECTOR4& colour)
    {
        const D3DXVECTOR3 ahead = m_Position + direction * length;
        const D3DXVECTOR3 up(m_Position.x, m_Position.y, m_Position.z + length / 2);
        overlay->AddLine(m_Position, ahead, colour);
        overlay->AddLine(m_Position, up, colour);
        overlay->AddLine(ahead, up, colour);
    };
    heading(m_Direction, D3DXVECTOR4(1, 0, 0, 1));
    if (m_RotationStartDirection != kNoPoint)
        heading(m_RotationStartDirection, D3DXVECTOR4(0, 0, 1, 1));

    m_Path.DebugDraw(overlay);
    overlay->AddDiamond(10, m_Target, kWhite);
    if (m_RootObject)
    {
        D3DXVECTOR3 corners[8];
        // The same corners and matrix as in IsInFrustum, so the drawn box is the one that is
        // tested.
        for (int i = 0; i < 8; ++i)
            D3DXVec3TransformCoord(&corners[i], &m_CullingBox[i], &m_RootObject->GetWorldMatrix());
        for (int level = 0; level < 2; ++level)
        {
            for (int i = 0; i < 4; ++i)
                overlay->AddLine(corners[level * 4 + i], corners[level * 4 + (i + 1) % 4], kWhite);
        }
        for (int i = 0; i < 4; ++i)
            overlay->AddLine(corners[i], corners[i + 4], kWhite);
    }
}
