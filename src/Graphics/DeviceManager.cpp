// The device-state cache: redundant state changes never reach the driver, and
// save levels give back every state a piece of drawing changed.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/CheckedCall.h"
#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "StateTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dxerr9.h>
#include <memory>

namespace
{
// Three state caches (render, texture stage, sampler) mirror what the device holds: a setter
// compares with the mirror, logs the old value in the current save level, calls the device and
// then updates the mirror, and a pop replays that log backwards into both. SetDevice has to run
// before the setters, since it supplies the device and fills the mirrors with the defaults.
// Transforms, lights and the clip plane are remembered as well, but outside the save levels. The
// creation wrappers forward to Direct3D or D3DX and add the size of what was made to running
// totals.
const DWORD kOne = 0x3F800000; // bits of 1.0f

// The three overloads let CountIfMade pick the right size function from the pointer type at
// compile time. A new resource type needs its own overload before it can go through that template.
UINT MemorySize(IDirect3DTexture9* texture)
{
    return GetTextureMemorySize(texture);
}

UINT MemorySize(IDirect3DCubeTexture9* texture)
{
    return GetCubeTextureMemorySize(texture);
}

UINT MemorySize(IDirect3DSurface9* surface)
{
    return GetSurfaceMemorySize(surface);
}

// What a successful creation made counts toward one of the manager's memory
// figures; the result is handed back unchanged.
template <typename T>
HRESULT CountIfMade(HRESULT hr, T** out, CDeviceManager& manager, void (CDeviceManager::*count)(UINT))
{
    // The size is read from the finished object, so it reflects the format, dimensions and level
    // count the object really has rather than those asked for. A failed call or a null result
    // leaves the totals alone.
    if (SUCCEEDED(hr) && out && *out)
        (manager.*count)(MemorySize(*out));
    return hr;
}
} // namespace

// --- singleton and construction ---------------------------------------------

CDeviceManager* CDeviceManager::Instance()
{
    // Function-local so that every device object created later (and so
    // destroyed earlier at exit) still finds the manager alive.
    static std::unique_ptr<CDeviceManager> s_Instance(new CDeviceManager);
    // The static keeps ownership; callers borrow the pointer and must not delete it.
    return s_Instance.get();
}

CDeviceManager::CDeviceManager()
{
    // All-zero is the empty state of the save levels: no state marked as changed and a fill of 0
    // in each log. The value arrays get their real defaults later, in SetDevice.
    std::memset(m_StageValues, 0, sizeof m_StageValues);
    std::memset(m_StageLevels, 0, sizeof m_StageLevels);
    std::memset(m_SamplerValues, 0, sizeof m_SamplerValues);
    std::memset(m_SamplerLevels, 0, sizeof m_SamplerLevels);
    std::memset(m_RenderValues, 0, sizeof m_RenderValues);
    std::memset(m_RenderLevels, 0, sizeof m_RenderLevels);
    // Transform slots start as identity so that a dump before the first frame
    // shows something sensible.
    for (D3DMATRIX& m : m_Transforms)
        D3DXMatrixIdentity(reinterpret_cast<D3DXMATRIX*>(&m));
    for (LightSlot& slot : m_Lights)
    {
        // Zero also means disabled, which agrees with an enabled-light count that starts from
        // nothing. The type is set separately because 0 is not a valid D3DLIGHTTYPE, and GetLight
        // may hand out a slot that SetLight has not filled yet.
        std::memset(&slot, 0, sizeof slot);
        slot.light.Type = D3DLIGHT_POINT;
    }
    m_ClipSpaceClipPlane = D3DXPLANE(0, 0, 0, 0);
    m_WorldClipPlane = D3DXPLANE(0, 0, 0, 0);
}

CDeviceManager::~CDeviceManager() = default;

// --- device -----------------------------------------------------------------

void CDeviceManager::SetDevice(IDirect3DDevice9* device)
{
    // Nothing below is sent to the device; the mirrors just take on the values a fresh or newly
    // reset device has. Handing over a device whose states were already changed would leave the
    // mirrors wrong, and a later request for a default value would then be dropped as redundant.
    m_Device = device;
    // Marks the stream-offset capability as unknown, so SupportsStreamOffset asks the new device.
    m_StreamOffset = -1;
    for (const StateTable::RenderStateRow& row : StateTable::kRenderStates)
        m_RenderValues[row.state] = row.defaultValue;
    for (DWORD s = 0; s < StageCount; ++s)
    {
        DWORD* v = &m_StageValues[s * StageStateCount];
        // Stage 0 starts active and the later stages disabled, as Direct3D defines it. The same
        // value stored for all stages would make the first real change on some stage look
        // redundant.
        v[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        v[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        v[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        v[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        v[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        v[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        v[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        v[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        v[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        v[D3DTSS_BUMPENVMAT00] = 0;
        v[D3DTSS_BUMPENVMAT01] = 0;
        v[D3DTSS_BUMPENVMAT10] = 0;
        v[D3DTSS_BUMPENVMAT11] = 0;
        v[D3DTSS_BUMPENVLSCALE] = 0;
        v[D3DTSS_BUMPENVLOFFSET] = 0;
        // Each stage starts on the texture coordinate set with its own number, so stage 3 holds 3.
        v[D3DTSS_TEXCOORDINDEX] = s;
        v[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    }
    for (DWORD s = 0; s < SamplerCount; ++s)
    {
        DWORD* v = &m_SamplerValues[s * SamplerStateCount];
        v[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        v[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        v[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        v[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        v[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        v[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        v[D3DSAMP_BORDERCOLOR] = 0;
        v[D3DSAMP_MIPMAPLODBIAS] = 0;
        v[D3DSAMP_MAXMIPLEVEL] = 0;
        v[D3DSAMP_SRGBTEXTURE] = 0;
        v[D3DSAMP_ELEMENTINDEX] = 0;
        v[D3DSAMP_DMAPOFFSET] = 0;
        v[D3DSAMP_MAXANISOTROPY] = kOne; // the float's bits, as the cache has always held it
    }
}

bool CDeviceManager::ResetDevice(D3DPRESENT_PARAMETERS* presentParameters)
{
    // Reset fails while default-pool resources are still alive, so the registered objects must let
    // go of theirs first.
    InvalidateDeviceObjects();
    // Without a device this yields an error code, so the failure path below covers that case as
    // well.
    HRESULT hr = m_Device ? m_Device->Reset(presentParameters) : D3DERR_INVALIDCALL;
    if (D3DFailedLog(hr, "FAILED to reset device: %s\n"))
    {
        // Blocks the calling thread for half a second, which also spaces out the attempts of a
        // caller that retries in a loop. The mirrors are left as they were.
        Sleep(500);
        return false;
    }
    // A successful Reset puts the device states back to their defaults, so the mirrors have to
    // follow. Without this, setting a state to its old value would be taken for redundant and
    // would not reach the device.
    SetDevice(m_Device);
    return true;
}

D3DCAPS9* CDeviceManager::GetCaps()
{
    // The device is asked again on each call, and the result overwrites the same member that
    // earlier callers may still point to. With no device, the caller gets whatever that member
    // last held.
    if (m_Device)
        m_Device->GetDeviceCaps(&m_Caps);
    return &m_Caps;
}

bool CDeviceManager::SupportsStreamOffset()
{
    // m_StreamOffset has three values: -1 for not asked yet, 0 for no and 1 for yes. If the query
    // fails it stays at -1, so this call answers false and the next one asks again.
    if (m_StreamOffset < 0 && m_Device)
    {
        D3DCAPS9 caps = {};
        if (SUCCEEDED(m_Device->GetDeviceCaps(&caps)))
            m_StreamOffset = (caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0 ? 1 : 0;
    }
    return m_StreamOffset > 0;
}

// --- device objects ---------------------------------------------------------

void CDeviceManager::AddDeviceObject(CDeviceObject* object)
{
    // The list holds plain pointers, so an object has to be removed before it dies. CDeviceObject
    // does both from its constructor and destructor.
    m_DeviceObjects.push_back(object);
}

void CDeviceManager::RemoveDeviceObject(CDeviceObject* object)
{
    // Removing an object that is not in the list does nothing.
    m_DeviceObjects.remove(object);
}

void CDeviceManager::InvalidateDeviceObjects()
{
    // An object may unregister another while it lets go of its resources, so
    // walk a copy.
    std::list<CDeviceObject*> objects = m_DeviceObjects;
    // Each object is looked up in the live list before it is called, because one that was
    // unregistered earlier in this walk may already be destroyed. Objects registered during the
    // walk are not in the copy and are not visited.
    for (CDeviceObject* object : objects)
        if (std::find(m_DeviceObjects.begin(), m_DeviceObjects.end(), object) != m_DeviceObjects.end())
            object->InvalidateDeviceObjects();
}

// --- cached states ------------------------------------------------------------

namespace
{
// Notes the first change of a state within the current save level, so its
// pop can write the old value back; false when the value is already cached.
template <typename Level, typename Entry>
bool NoteChange(Level& level, DWORD index, DWORD cached, DWORD value, const Entry& entry)
{
    // An equal value is neither logged nor sent.
    if (cached == value)
        return false;
    // One entry per state and level is enough, because the pop needs just the value from before
    // the first change. A state going 5, 7, 9 within one level logs 5 and comes back as 5. It also
    // means a level's log cannot hold more entries than there are states.
    if (!level.changed[index])
    {
        level.changed[index] = true;
        level.log[level.fill++] = entry;
    }
    return true;
}
} // namespace

void CDeviceManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // The cast to an unsigned type makes one comparison catch negative values too. The check must
    // come first, since the state is used directly as an array index.
    if (static_cast<DWORD>(state) >= RenderStateCount)
    {
        LogPrintf(g_Log, "ERROR: CDeviceManager::SetRenderState: state %u out of range\n", (unsigned)state);
        return;
    }
    DWORD& cached = m_RenderValues[state];
    // The log entry copies the cached value here, while it is still the old one. The mirror may be
    // overwritten only after this call, or the pop would restore the new value.
    if (!NoteChange(m_RenderLevels[m_Level], state, cached, value, RenderLogEntry{static_cast<DWORD>(state), cached}))
        return;
    m_Device->SetRenderState(state, value);
    cached = value;
}

void CDeviceManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value)
{
    // Both parts need checking before they are combined: a state that is too large would otherwise
    // land inside the next stage's block and corrupt a valid entry.
    if (stage >= StageCount || static_cast<DWORD>(state) >= StageStateCount)
    {
        LogPrintf(g_Log, "ERROR: CDeviceManager::SetTextureStageState: stage %u state %u out of range\n",
                  (unsigned)stage, (unsigned)state);
        return;
    }
    // The table is flat, with one block of StageStateCount values per stage. The changed flags of
    // a level use this same index, while the log keeps stage and state apart for the device call
    // at the pop.
    const DWORD index = stage * StageStateCount + state;
    DWORD& cached = m_StageValues[index];
    if (!NoteChange(m_StageLevels[m_Level], index, cached, value, StageLogEntry{stage, static_cast<DWORD>(state), cached}))
        return;
    m_Device->SetTextureStageState(stage, state, value);
    cached = value;
}

void CDeviceManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value)
{
    if (sampler >= SamplerCount || static_cast<DWORD>(state) >= SamplerStateCount)
    {
        LogPrintf(g_Log, "ERROR: CDeviceManager::SetSamplerState: sampler %u state %u out of range\n",
                  (unsigned)sampler, (unsigned)state);
        return;
    }
    const DWORD index = sampler * SamplerStateCount + state;
    DWORD& cached = m_SamplerValues[index];
    // Samplers reuse StageLogEntry, so its stage field holds the sampler number here.
    if (!NoteChange(m_SamplerLevels[m_Level], index, cached, value,
                    StageLogEntry{sampler, static_cast<DWORD>(state), cached}))
        return;
    m_Device->SetSamplerState(sampler, state, value);
    cached = value;
}

DWORD CDeviceManager::GetRenderState(D3DRENDERSTATETYPE state) const
{
    // Answers from the mirror without asking the device. An out-of-range state gives 0, which a
    // caller can't tell from a stored 0.
    return static_cast<DWORD>(state) < RenderStateCount ? m_RenderValues[state] : 0;
}

DWORD CDeviceManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state) const
{
    if (stage >= StageCount || static_cast<DWORD>(state) >= StageStateCount)
        return 0;
    return m_StageValues[stage * StageStateCount + state];
}

DWORD CDeviceManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state) const
{
    if (sampler >= SamplerCount || static_cast<DWORD>(state) >= SamplerStateCount)
        return 0;
    return m_SamplerValues[sampler * SamplerStateCount + state];
}

void CDeviceManager::PushStates()
{
    // Level 0 is the base that is never popped, so LevelCount levels allow LevelCount - 1 nested
    // pushes.
    if (m_Level + 1 >= LevelCount)
    {
        // Every level is in use: the states changed from here on stay logged in
        // the top level and come back with its pop.
        LogPrintf(g_Log, "ERROR: CDeviceManager::PushStates: more than %u levels, push ignored\n",
                  (unsigned)(LevelCount - 1));
        // Ignored pushes are counted so that their pops can be ignored as well. Otherwise the
        // inner pop would close the top level too early and each outer pop would restore the wrong
        // level.
        ++m_OverflowPushes;
        return;
    }
    // The new level may hold flags and entries from an earlier use. Clearing the flags and setting
    // fill to 0 is enough; old log entries beyond fill are not read. The levels below keep their
    // logs for their own pops.
    ++m_Level;
    auto& r = m_RenderLevels[m_Level];
    std::memset(r.changed, 0, sizeof r.changed);
    r.fill = 0;
    auto& t = m_StageLevels[m_Level];
    std::memset(t.changed, 0, sizeof t.changed);
    t.fill = 0;
    auto& s = m_SamplerLevels[m_Level];
    std::memset(s.changed, 0, sizeof s.changed);
    s.fill = 0;
}

void CDeviceManager::PopStates()
{
    // Pushes and pops nest, so while ignored pushes are outstanding the next pop belongs to one of
    // them.
    if (m_OverflowPushes > 0)
    {
        --m_OverflowPushes; // the matching push was ignored
        return;
    }
    if (m_Level == 0)
    {
        LogPrintf(g_Log, "ERROR: CDeviceManager::PopStates: no level to pop, ignored\n");
        return;
    }
    const auto& r = m_RenderLevels[m_Level];
    // The restore goes straight to the device and the mirror instead of through SetRenderState,
    // which would log it as a new change. The level below needs no entry either, because each
    // state returns to the value it had at the push. The order of the entries does not matter, as
    // each state occurs once per level.
    for (unsigned i = 0; i < r.fill; ++i)
    {
        const RenderLogEntry& e = r.log[i];
        // A state that was changed and then set back by the drawing code already has the right
        // value, so the device call is skipped.
        if (m_RenderValues[e.state] != e.previous)
        {
            m_Device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(e.state), e.previous);
            m_RenderValues[e.state] = e.previous;
        }
    }
    const auto& t = m_StageLevels[m_Level];
    for (unsigned i = 0; i < t.fill; ++i)
    {
        const StageLogEntry& e = t.log[i];
        // Rebuilds the same flat index the setter used, from the separate stage and state in the
        // entry.
        DWORD& cached = m_StageValues[e.stage * StageStateCount + e.state];
        if (cached != e.previous)
        {
            m_Device->SetTextureStageState(e.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(e.state), e.previous);
            cached = e.previous;
        }
    }
    const auto& s = m_SamplerLevels[m_Level];
    for (unsigned i = 0; i < s.fill; ++i)
    {
        const StageLogEntry& e = s.log[i];
        DWORD& cached = m_SamplerValues[e.stage * SamplerStateCount + e.state];
        if (cached != e.previous)
        {
            m_Device->SetSamplerState(e.stage, static_cast<D3DSAMPLERSTATETYPE>(e.state), e.previous);
            cached = e.previous;
        }
    }
    // Lowered last, because the three restore loops above look up their logs through m_Level.
    --m_Level;
}

// --- transforms and clip plane ----------------------------------------------------

int CDeviceManager::TransformSlot(D3DTRANSFORMSTATETYPE type)
{
    // The switch works on a DWORD because the D3DTS_WORLD values are macros that build numbers,
    // not named members of the enum.
    switch (static_cast<DWORD>(type))
    {
    case D3DTS_VIEW:
        return 1;
    case D3DTS_WORLD:
        return 2;
    case D3DTS_PROJECTION:
        return 3;
    case D3DTS_WORLD1:
        return 4;
    case D3DTS_WORLD2:
        return 5;
    case D3DTS_WORLD3:
        return 6;
    default:
        // The eight texture transforms are consecutive, so D3DTS_TEXTURE3 maps to 7 + 3 = 10 and
        // the last one to 14. m_Transforms therefore needs at least 15 slots.
        if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
            return 7 + (type - D3DTS_TEXTURE0);
        return 0; // the spare slot shared by every other type
    }
}

HRESULT CDeviceManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    // The slot keeps the caller's matrix without any bias, even when the device gets a biased one.
    // GetTransform thus returns what was set, and SetNearPlaneBias can apply a new bias without
    // piling it on the old one.
    D3DMATRIX& slot = m_Transforms[TransformSlot(type)];
    slot = *matrix;
    HRESULT hr;
    // The second test guards the division by _33 below. A bias at or below the epsilon, negative
    // ones included, sends the matrix as it is.
    if (type == D3DTS_PROJECTION && m_NearPlaneBias > kFloatEpsilon && std::fabs(slot._33) > kFloatEpsilon)
    {
        // Taken as a left-handed perspective projection; only the near plane moves.
        const float zf = slot._43 / (1.0f - slot._33);
        const float fov = 2.0f * std::atan(1.0f / slot._22);
        const float aspect = slot._22 / slot._11;
        const float zn = (1.0f - 1.0f / slot._33) * zf;
        D3DXMATRIX biased;
        D3DXMatrixPerspectiveFovLH(&biased, fov, aspect, zn * (1.0f + m_NearPlaneBias), zf);
        hr = m_Device->SetTransform(type, &biased);
    }
    else
    {
        hr = m_Device->SetTransform(type, &slot);
    }
    // The plane is kept in world space and converted with view times projection, so a change of
    // either makes the converted plane stale. World and texture matrices play no part in it.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_ClipPlaneDirty = true;
    return hr;
}

D3DMATRIX* CDeviceManager::GetTransform(D3DTRANSFORMSTATETYPE type)
{
    // The pointer leads into the cache itself. Writing through it would change the stored matrix
    // without telling the device or marking the clip plane as stale. Types without a slot of their
    // own share slot 0, so one may read back what another stored.
    return &m_Transforms[TransformSlot(type)];
}

void CDeviceManager::SetNearPlaneBias(float bias)
{
    // The new bias must be stored before SetTransform runs, as that is where it is read. The
    // stored projection is sent again at once, so this needs a device; going back to 0 sends the
    // plain matrix.
    if (std::fabs(bias - m_NearPlaneBias) > kFloatEpsilon)
    {
        m_NearPlaneBias = bias;
        D3DMATRIX projection = m_Transforms[TransformSlot(D3DTS_PROJECTION)];
        SetTransform(D3DTS_PROJECTION, &projection);
    }
}

HRESULT CDeviceManager::SetClipPlane(DWORD index, const float* plane)
{
    if (!plane)
        return D3DERR_INVALIDCALL;
    // Keeps the world-space plane as the source for TransformClipPlane, which must be able to
    // convert it again after each camera change.
    m_WorldClipPlane = D3DXPLANE(plane[0], plane[1], plane[2], plane[3]);
    m_ClipPlaneDirty = true;
    return m_Device->SetClipPlane(index, plane);
}

bool CDeviceManager::TransformClipPlane()
{
    // The result tells whether the plane was recomputed; after false, the earlier converted plane
    // is still current.
    if (!m_ClipPlaneDirty)
        return false;
    m_ClipSpaceClipPlane = m_WorldClipPlane;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, reinterpret_cast<const D3DXMATRIX*>(&m_Transforms[TransformSlot(D3DTS_VIEW)]),
                       reinterpret_cast<const D3DXMATRIX*>(&m_Transforms[TransformSlot(D3DTS_PROJECTION)]));
    // A plane is transformed by the inverse transpose of the matrix that transforms points. Using
    // view times projection directly would give a plane that no longer passes through the
    // transformed points.
    D3DXMatrixInverse(&m, nullptr, &m);
    D3DXMatrixTranspose(&m, &m);
    D3DXPlaneTransform(&m_ClipSpaceClipPlane, &m_WorldClipPlane, &m);
    m_ClipPlaneDirty = false;
    return true;
}

bool CDeviceManager::IsClipPlaneEnabled() const
{
    // The render state is a bit mask with one bit per plane, and bit 0 stands for plane 0, the one
    // UpdateClipPlane sends.
    return (m_RenderValues[D3DRS_CLIPPLANEENABLE] & 1) != 0;
}

bool CDeviceManager::UpdateClipPlane()
{
    // Direct3D takes user clip planes in world space for fixed-function vertex processing but in
    // clip space when a vertex shader is bound. The plane on the device therefore has to be sent
    // again to suit the current shader before drawing.
    if (!IsClipPlaneEnabled())
        return false;
    IDirect3DVertexShader9* shader = nullptr;
    m_Device->GetVertexShader(&shader);
    if (shader)
    {
        // GetVertexShader adds a reference. Just the presence of a shader matters here, so the
        // reference is given back at once.
        shader->Release();
        const bool wasWorld = m_WorldPlaneOnDevice;
        // The result can be ignored, because m_ClipSpaceClipPlane is up to date whether it was
        // recomputed or not.
        TransformClipPlane();
        m_Device->SetClipPlane(0, m_ClipSpaceClipPlane);
        m_WorldPlaneOnDevice = false;
        // True exactly when this call replaced a world-space plane by a clip-space one; repeated
        // calls with a shader bound return false.
        return wasWorld;
    }
    m_Device->SetClipPlane(0, m_WorldClipPlane);
    m_WorldPlaneOnDevice = true;
    return false;
}

// --- lights -----------------------------------------------------------------

namespace
{
// The caller passes its own name for the log message. The check comes before any use of the index
// on the light array.
bool LightIndexValid(DWORD index, const char* function)
{
    if (index < CDeviceManager::LightCount)
        return true;
    LogPrintf(g_Log, "ERROR: CDeviceManager::%s: light index %u out of range\n", function, (unsigned)index);
    return false;
}
} // namespace

HRESULT CDeviceManager::LightEnable(DWORD index, BOOL enable)
{
    if (!LightIndexValid(index, "LightEnable"))
        return D3DERR_INVALIDCALL;
    // Any non-zero value enables; compare as flags so the count stays right.
    enable = enable ? TRUE : FALSE;
    LightSlot& slot = m_Lights[index];
    // Redundant requests stop here, which also keeps the count from moving twice for one light.
    if (slot.enabled == enable)
        return S_OK;
    HRESULT hr = m_Device->LightEnable(index, enable);
    // The flag and the count change only after the device accepted the call, so both keep
    // describing what the device has.
    if (FAILED(hr))
        return hr;
    slot.enabled = enable;
    if (enable)
        ++m_EnabledLightCount;
    else
        --m_EnabledLightCount;
    return hr;
}

HRESULT CDeviceManager::SetLight(DWORD index, const D3DLIGHT9* light)
{
    // A null light is refused without a log line, while a bad index is logged by the helper.
    if (!LightIndexValid(index, "SetLight") || !light)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_Device->SetLight(index, light);
    // A rejected light leaves the previous description in place for GetLight.
    if (SUCCEEDED(hr))
        m_Lights[index].light = *light;
    return hr;
}

HRESULT CDeviceManager::GetLight(DWORD index, D3DLIGHT9* light) const
{
    if (!LightIndexValid(index, "GetLight") || !light)
        return D3DERR_INVALIDCALL;
    *light = m_Lights[index].light;
    // The description is copied out before this, so a caller gets it for a disabled light too.
    // E_FAIL then means "not enabled", while D3DERR_INVALIDCALL means nothing was written.
    return m_Lights[index].enabled ? S_OK : E_FAIL;
}

bool CDeviceManager::IsLightEnabled(DWORD index) const
{
    if (!LightIndexValid(index, "IsLightEnabled"))
        return false;
    return m_Lights[index].enabled != FALSE;
}

// --- counted creation -----------------------------------------------------------

void CDeviceManager::CountAdd(UINT bytes, UINT& kind)
{
    // The kind is a reference to one of the per-kind members, so the total and that figure grow by
    // the same amount.
    m_TotalMemory += bytes;
    kind += bytes;
}

void CDeviceManager::CountCreatedTexture(UINT bytes)
{
    CountAdd(bytes, m_CreatedTextureMemory);
}

void CDeviceManager::CountLoadedTexture(UINT bytes)
{
    CountAdd(bytes, m_LoadedTextureMemory);
}

void CDeviceManager::OnVertexBufferReleased(UINT size)
{
    // The size must be the length the buffer was created with, as that is what was added. The
    // figures are unsigned, so a larger value would wrap around to a huge number.
    m_VertexBufferMemory -= size;
    m_TotalMemory -= size;
}

void CDeviceManager::OnIndexBufferReleased(UINT size)
{
    m_IndexBufferMemory -= size;
    m_TotalMemory -= size;
}

HRESULT CDeviceManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                           IDirect3DVertexBuffer9** out)
{
    HRESULT hr = m_Device->CreateVertexBuffer(length, usage, fvf, pool, out, nullptr);
    if (SUCCEEDED(hr) && out && *out)
    {
        m_VertexBuffers.push_back(*out);
        // Buffers are counted by the requested length, which matches what the release callback
        // subtracts.
        CountAdd(length, m_VertexBufferMemory);
    }
    return hr;
}

HRESULT CDeviceManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                          IDirect3DIndexBuffer9** out)
{
    HRESULT hr = m_Device->CreateIndexBuffer(length, usage, format, pool, out, nullptr);
    if (SUCCEEDED(hr) && out && *out)
    {
        m_IndexBuffers.push_back(*out);
        CountAdd(length, m_IndexBufferMemory);
    }
    return hr;
}

HRESULT CDeviceManager::CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** out)
{
    // The creation call is an argument, so it has finished and filled out before CountIfMade looks
    // at it. The texture has a single level and lives in the default pool, so it has to be
    // released before a device reset.
    return CountIfMade(
        m_Device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, out, nullptr), out,
        *this, &CDeviceManager::CountCreatedTexture);
}

HRESULT CDeviceManager::D3DXCreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** out)
{
    // The leading :: is needed because this method hides the D3DX function of the same name.
    return CountIfMade(
        ::D3DXCreateTexture(m_Device, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, out), out,
        *this, &CDeviceManager::CountCreatedTexture);
}

HRESULT CDeviceManager::D3DXCreateCubeTexture(UINT size, D3DFORMAT format, IDirect3DCubeTexture9** out)
{
    // Unlike the render targets above, this one is in the managed pool and survives a device reset
    // without being recreated.
    return CountIfMade(::D3DXCreateCubeTexture(m_Device, size, 1, 0, format, D3DPOOL_MANAGED, out), out, *this,
                       &CDeviceManager::CountCreatedTexture);
}

HRESULT CDeviceManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** out)
{
    // The TRUE argument allows the driver to discard the depth contents when another depth surface
    // is set, so they must not be relied on after switching back.
    return CountIfMade(
        m_Device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, out, nullptr), out,
        *this, &CDeviceManager::CountCreatedTexture);
}

HRESULT CDeviceManager::CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height,
                                                        UINT mipLevels, D3DFORMAT format, DWORD filter, DWORD mipFilter,
                                                        D3DXIMAGE_INFO* sourceInfo, IDirect3DTexture9** out)
{
    // Usage 0 and the managed pool are fixed here, and the color key of 0 turns color keying off;
    // the rest is up to the caller.
    return CountIfMade(D3DXCreateTextureFromFileInMemoryEx(m_Device, data, size, width, height, mipLevels, 0, format,
                                                           D3DPOOL_MANAGED, filter, mipFilter, 0, sourceInfo, nullptr,
                                                           out),
                       out, *this, &CDeviceManager::CountLoadedTexture);
}

HRESULT CDeviceManager::CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** out)
{
    return CountIfMade(D3DXCreateTextureFromFileInMemory(m_Device, data, size, out), out, *this,
                       &CDeviceManager::CountLoadedTexture);
}

HRESULT CDeviceManager::CreateTextureFromFileEx(const char* fileName, D3DXIMAGE_INFO* sourceInfo,
                                                IDirect3DTexture9** out)
{
    // Asks for a single level, with the size and format taken from the file. CreateTextureFromFile
    // below leaves the levels to D3DX, which builds a full mip chain, so the same picture counts
    // for more memory there.
    return CountIfMade(D3DXCreateTextureFromFileExA(m_Device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    sourceInfo, nullptr, out),
                       out, *this, &CDeviceManager::CountLoadedTexture);
}

HRESULT CDeviceManager::CreateTextureFromFile(const char* fileName, IDirect3DTexture9** out)
{
    return CountIfMade(D3DXCreateTextureFromFileA(m_Device, fileName, out), out, *this,
                       &CDeviceManager::CountLoadedTexture);
}

HRESULT CDeviceManager::CreateTextureFromResourceEx(const char* resourceName, D3DXIMAGE_INFO* sourceInfo,
                                                    IDirect3DTexture9** out)
{
    // Looks for the resource in the executable that started the process. A resource inside a DLL
    // needs CreateTextureFromResource, which takes the module.
    return CountIfMade(D3DXCreateTextureFromResourceExA(m_Device, GetModuleHandleA(nullptr), resourceName, D3DX_DEFAULT,
                                                        D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, sourceInfo, nullptr, out),
                       out, *this, &CDeviceManager::CountLoadedTexture);
}

HRESULT CDeviceManager::CreateTextureFromResource(HMODULE module, const char* resourceName, IDirect3DTexture9** out)
{
    return CountIfMade(D3DXCreateTextureFromResourceA(m_Device, module, resourceName, out), out, *this,
                       &CDeviceManager::CountLoadedTexture);
}

HRESULT CDeviceManager::CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DCubeTexture9** out)
{
    return CountIfMade(D3DXCreateCubeTextureFromFileInMemory(m_Device, data, size, out), out, *this,
                       &CDeviceManager::CountLoadedTexture);
}

// --- diagnostics ------------------------------------------------------------------

std::string CDeviceManager::GetRenderStateName(DWORD state)
{
    const StateTable::RenderStateRow* row = StateTable::FindRow(StateTable::kRenderStates, state);
    // A state without a table row gives an empty string.
    return row ? row->cacheName : std::string();
}

std::string CDeviceManager::GetTextureStageStateName(DWORD state)
{
    const StateTable::StageStateRow* row = StateTable::FindRow(StateTable::kStageStates, state);
    return row ? row->cacheName : std::string();
}

namespace
{
DWORD RandomValue(StateTable::TestValue kind, DWORD lo, DWORD hi)
{
    switch (kind)
    {
    case StateTable::Bool:
        return std::rand() & 1;
    case StateTable::Range:
        // Both ends are included: with lo 2 and hi 5, a random 7 gives 2 + 7 % 4 = 5. It needs hi
        // >= lo and a span smaller than the full 32 bits, or the divisor would be 0.
        return lo + static_cast<DWORD>(std::rand()) % (hi - lo + 1);
    case StateTable::Float:
        // A float between 0 and 1, passed as its bit pattern because Direct3D takes float states
        // in a DWORD.
        return FloatBits(static_cast<float>(std::rand()) / RAND_MAX);
    case StateTable::Mask:
    default:
        // The Windows rand gives 15 bits, so two calls are combined to put random bits in both
        // halves of the word.
        return (static_cast<DWORD>(std::rand()) << 16) ^ static_cast<DWORD>(std::rand());
    }
}
} // namespace

void CDeviceManager::SelfTest()
{
    CDeviceManager* manager = Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device)
        return;
    const size_t renderCount = sizeof StateTable::kRenderStates / sizeof StateTable::kRenderStates[0];
    const size_t stageCount = sizeof StateTable::kStageStates / sizeof StateTable::kStageStates[0];
    // Counts the levels opened here, so the test pops just its own and leaves those of its caller
    // alone.
    unsigned ownPushes = 0;
    for (int pass = 0; pass < 1000; ++pass)
    {
        for (int change = 0; change < 5000; ++change)
        {
            if (std::rand() & 1)
            {
                const StateTable::StageStateRow& info = StateTable::kStageStates[std::rand() % stageCount];
                const DWORD stage = std::rand() % 4;
                manager->SetTextureStageState(stage, info.state, RandomValue(info.testValue, info.lo, info.hi));
                DWORD deviceValue = 0;
                // Read back from the device itself, so a wrongly skipped or lost change shows up
                // as a difference from the mirror.
                device->GetTextureStageState(stage, info.state, &deviceValue);
                const DWORD cached = manager->GetTextureStageState(stage, info.state);
                if (deviceValue != cached)
                    LogPrintf(g_Log,
                              "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %s; "
                              "DeviceValue: %s)\n",
                              (unsigned)stage, info.cacheName, std::to_string((int)cached).c_str(),
                              std::to_string((int)deviceValue).c_str());
            }
            else
            {
                const StateTable::RenderStateRow& info = StateTable::kRenderStates[std::rand() % renderCount];
                manager->SetRenderState(info.state, RandomValue(info.testValue, info.lo, info.hi));
                DWORD deviceValue = 0;
                device->GetRenderState(info.state, &deviceValue);
                const DWORD cached = manager->GetRenderState(info.state);
                if (deviceValue != cached)
                    LogPrintf(g_Log,
                              "Error: RenderState values not equal(State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                              info.cacheName, std::to_string((int)cached).c_str(),
                              std::to_string((int)deviceValue).c_str());
            }
        }
        if (std::rand() % 10 == 0)
        {
            // About one pass in ten opens or closes a level. At nine open levels a toss for a push
            // falls through to the pop, and with none open a toss for a pop does nothing.
            if ((std::rand() & 1) && ownPushes < 9)
            {
                manager->PushStates();
                ++ownPushes;
            }
            else if (ownPushes > 0)
            {
                manager->PopStates();
                --ownPushes;
            }
        }
    }
    // Closes the levels still open. Changes made while no level of the test was open are not
    // undone, so the device does not come back in its earlier state.
    while (ownPushes-- > 0)
        manager->PopStates();
}

// --- memory sizes -------------------------------------------------------------------

UINT GetBytesPerPixel(D3DFORMAT format)
{
    // A result of 0 means the format is not in the list, and the memory figures then count such a
    // surface as 0 bytes.
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    default:
        return 0;
    }
}

UINT GetLevelMemorySize(D3DFORMAT format, UINT width, UINT height)
{
    switch (format)
    {
    case D3DFMT_DXT1:
        // DXT1 stores each block of 4 by 4 pixels in 8 bytes: 256 by 128 pixels are 2048 blocks,
        // or 16384 bytes.
        return (width * height / 16) * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        // The other DXT formats use 16 bytes for a block of 16 pixels, which is one byte per
        // pixel.
        return width * height;
    default:
        return width * height * GetBytesPerPixel(format);
    }
}

UINT GetTextureMemorySize(IDirect3DTexture9* texture)
{
    if (!texture)
        return 0;
    UINT total = 0;
    const DWORD levels = texture->GetLevelCount();
    // Adds up the mip levels: a 4 by 4 texture with 4 bytes per pixel and three levels gives 64 +
    // 16 + 4 = 84. A level whose description can't be read adds nothing.
    for (DWORD i = 0; i < levels; ++i)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(i, &desc)))
            total += GetLevelMemorySize(desc.Format, desc.Width, desc.Height);
    }
    return total;
}

UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture)
{
    if (!texture)
        return 0;
    UINT total = 0;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD i = 0; i < levels; ++i)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(i, &desc)))
            total += GetLevelMemorySize(desc.Format, desc.Width, desc.Height);
    }
    // A level description covers one face, and the six faces have equal sizes.
    return 6 * total;
}

UINT GetSurfaceMemorySize(IDirect3DSurface9* surface)
{
    if (!surface)
        return 0;
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return 0;
    return GetLevelMemorySize(desc.Format, desc.Width, desc.Height);
}
