// Scene objects that carry geometry: GeomObject (meshes, vertex animation,
// render-state overrides, light exclusion, boxes, picking), drawn through the
// render queue by one GeomObjectPart per mesh.
#pragma once
#include "Engine/Scene/Object.h"
#include "Engine/Scene/ObjectInfo.h"
#include "Engine/Utils/RenderQueue.h"
#include "Engine/Utils/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ScenePack
{
// Shares its bare name with the scene class declared below; code that means the pack record has to
// write ScenePack::GeomObject, as the record constructor does.
class GeomObject;
}

class Scene;
class Mesh;
class SoftwareMesh;
class Light;
class Material;
class Camera;
class CDeviceManager;
class COctreeManager;
class GeomObject;
class GeomObjectPart;

// ---------------------------------------------------------------------------
// Counted reference to a RefCounter-derived object (Mesh, SoftwareMesh).

template <class T> class CountedRef
{
public:
    CountedRef() = default;
    // Adds a reference of its own and does not take over one the caller already holds, so the
    // caller still has to release that one. Null is accepted and counts nothing.
    explicit CountedRef(T* object) : m_Object(object)
    {
        if (m_Object)
            m_Object->AddRef();
    }
    // Declaring the copy operations also suppresses the implicit moves, so a vector of these that
    // grows copies its elements: each object's count goes up by one and then down again.
    CountedRef(const CountedRef& other) : CountedRef(other.m_Object) {}
    CountedRef& operator=(const CountedRef& other)
    {
        // The copy adds its reference before the old object loses one, which happens when the
        // swapped copy is destroyed on return. Self-assignment of an object with count 1 therefore
        // goes 1, 2, 1 and never reaches 0.
        CountedRef copy(other);
        std::swap(m_Object, copy.m_Object);
        return *this;
    }
    ~CountedRef()
    {
        if (m_Object)
            m_Object->Release();
    }
    // Lends the pointer without adding a reference; it stays valid only as long as some counted
    // reference remains.
    T* Get() const { return m_Object; }
    // No null check here or in operator*: a default-constructed reference must be tested through
    // Get first.
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }

private:
    T* m_Object = nullptr;
};

// ---------------------------------------------------------------------------
// Vertex (mesh-frame) animation state of a GeomObject.

class MeshAnimation
{
public:
    MeshAnimation();

    // The frame pair and blend for the clock's time; blend and time may be
    // null. Stops the animation when its loop count is used up.
    void GetFrame(unsigned* frameIndex, float* blend, float* time);
    // Clears only the flag; the clock, start, duration and loop count keep their values.
    void Stop() { m_Playing = false; }
    bool IsPlaying() const { return m_Playing; }
    // Appends without sorting, so callers must add times in ascending order to keep the rule
    // stated at m_FrameTimes.
    void AddFrameTime(float seconds) { m_FrameTimes.push_back(seconds); }
    size_t GetFrameTimeCount() const { return m_FrameTimes.size(); }
    // The index is not checked; it must be below GetFrameTimeCount.
    float GetFrameTime(size_t index) const { return m_FrameTimes[index]; }

    float m_Duration = 0;    // seconds
    float m_Start = 0;       // animation time of the first played frame
    int32_t m_LoopCount = 0; // -1 plays for ever
    bool m_Playing = false;
    bool m_ReturnToStart = false;
    // Playback speed is changed here, through SetMeshAnimationSpeed, and not by rescaling the
    // frame times, which stay in animation seconds.
    CLocalTimer m_Clock;
    std::vector<float> m_FrameTimes; // ascending seconds, one per mesh frame
};

// Called with (user value, object, animation time in seconds).
typedef std::function<void(void*, GeomObject&, float)> MeshAnimationCallback;

struct MeshAnimationEvent
{
    float time; // seconds
    MeshAnimationCallback callback;
    // Handed to the callback as its first argument. It is a plain pointer that the event does not
    // free.
    void* userValue;
};

// One frame of the vertex animation: a vertex set per mesh, in mesh order.
struct MeshFrame
{
    float time; // seconds
    // Counted, so a frame keeps its vertex sets alive, and copying a frame shares them instead of
    // duplicating vertices.
    std::vector<CountedRef<SoftwareMesh>> meshes;
};

// The object whose mesh is being drawn (named by the materials' failure
// messages); null outside a draw.
GeomObject* GetObjectBeingDrawn();

// ---------------------------------------------------------------------------

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject
{
public:
    enum DebugDisplayBits : uint32_t
    {
        DebugAxes = 0x01,
        DebugBox = 0x02,
        DebugName = 0x08,
        DebugNamePinned = 0x10,
        DebugMeshLines = 0x20,
        // Covers six bits, one more than the names above: those add up to 0x3b, and 0x3f also
        // contains 0x04.
        DebugAll = 0x3f,
    };

    explicit GeomObject(const std::string& name);
    GeomObject(const ScenePack::GeomObject& record, Scene* scene);
    GeomObject(const GeomObject& source, const std::string& name, bool cloneVertices);
    GeomObject& operator=(const GeomObject&) = delete;
    ~GeomObject() override;

    GeomObject* Clone(const std::string& suffix, Scene* scene, Object* newParent, bool cloneVertices, bool attach,
                      bool recursive);

    // Object ----------------------------------------------------------------
    int GetType() override { return TypeGeomObject; }
    bool HasGeometry() override { return true; }
    bool IsTransparent() override;
    void UpdateAnimation() override;
    // The object's own flag alone; the octree's verdict is kept apart in m_OctreeCulled and does
    // not show here.
    bool IsVisible() override { return m_Visible; }
    const D3DXVECTOR3* GetWorldPosition() override;
    void SetDynamic() override;

    // Object information ------------------------------------------------------
    const std::string& GetName() const override { return Object::GetName(); }
    unsigned GetVertexCount() override;
    unsigned GetFaceCount() override;
    bool PickAtScreenPoint(unsigned x, unsigned y, float* distance) override;
    GeomObject* AsGeomObject() override { return this; }
    Object* GetInspectedObject() override { return this; }
    unsigned GetInformationMeshCount() override { return GetNumMeshes(); }
    bool GetInformationMesh(unsigned index, ObjectMeshInformation& out) override;

    // Render queue ----------------------------------------------------------
    unsigned GetPartCount() override { return GetNumMeshes(); }
    // The index runs over the meshes, since GetPartCount returns the number of meshes and not the
    // size of m_Parts.
    RenderQueueObjectPart* GetPart(unsigned index) override;

    // Meshes and bounds -----------------------------------------------------
    unsigned GetNumMeshes() const { return static_cast<unsigned>(m_Meshes.size()); }
    // Lends a pointer without adding a reference; the index must be below GetNumMeshes.
    Mesh* GetMesh(unsigned index) const { return m_Meshes[index].Get(); }
    void RemoveMesh(Mesh* mesh);
    void ReplaceMaterial(Material* newMaterial, Material* oldMaterial);
    D3DXVECTOR3* GetBoundingBoxMin(D3DXVECTOR3* out, bool recursive);
    D3DXVECTOR3* GetBoundingBoxMax(D3DXVECTOR3* out, bool recursive);
    D3DXVECTOR3* GetLocalBoundingBoxMin(D3DXVECTOR3* out) const;
    D3DXVECTOR3* GetLocalBoundingBoxMax(D3DXVECTOR3* out) const;
    D3DXVECTOR3 GetLocalBoundingBoxSize() const;
    // The hit nearest to the origin; out is untouched without a hit.
    bool IntersectRay(D3DXVECTOR3* out, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
    // Pixels; min > max when no part of the box is in view.
    void GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY);
    bool IsInFrustum();

    // Vertex animation --------------------------------------------------------
    void StartMeshAnimation(uint32_t fromMs, uint32_t toMs, int32_t offsetMs, float speed, int32_t loopCount,
                            bool returnToStart);
    void AddAnimationEvent(float timeSeconds, const MeshAnimationCallback& callback);
    bool IsMeshAnimationPlaying() const { return m_MeshAnimation.IsPlaying(); }
    MeshAnimation& GetMeshAnimation() { return m_MeshAnimation; }
    void SetMeshAnimationSpeed(float speed) { m_MeshAnimation.m_Clock.SetSpeed(speed); }
    size_t GetMeshFrameCount() const { return m_Frames.size(); }
    const MeshFrame& GetMeshFrame(size_t index) const { return m_Frames[index]; }
    int GetFirstFrameTime() const;
    int GetLastFrameTime() const;
    // Takes milliseconds, whereas MeshFrame::time holds seconds: 1500 here corresponds to 1.5
    // there.
    void AddMeshFrame(uint32_t timeMs, const std::vector<CountedRef<SoftwareMesh>>& meshes);

    // Drawing -----------------------------------------------------------------
    void RenderMesh(IDirect3DDevice9* device, unsigned meshIndex);
    void ApplyRenderStates(CDeviceManager* deviceManager);
    // Light switches are device-wide state and would stay off for the objects drawn next, so the
    // list tells the caller which lights this object affected.
    void DisableLightsOutOfReach(std::vector<Light*>& switchedOff);
    void DrawDebug(unsigned meshIndex);
    void EnableDebugDisplay() { m_DebugDisplay |= DebugAll; }
    // Clears the low six bits and keeps any higher ones: 0x45 becomes 0x40. SetDebugDisplay, by
    // contrast, replaces the whole word.
    void DisableDebugDisplay() { m_DebugDisplay &= ~static_cast<uint32_t>(DebugAll); }
    unsigned GetDebugDisplay() override { return m_DebugDisplay; }
    void SetDebugDisplay(unsigned bits) override { m_DebugDisplay = bits; }
    static void SetDebugAxisLength(float length);

    // Flags and overrides -------------------------------------------------------
    void SetVisible(bool visible, bool recursive) override;
    void EnableAmbient(bool enable, bool recursive);
    void SetAmbientColor(D3DCOLOR color)
    {
        m_AmbientColor = color;
        // A separate flag is needed because 0, the initial colour, is also a colour that can be
        // set on purpose.
        m_CustomAmbient = true;
    }
    bool HasCustomAmbient() const { return m_CustomAmbient; }
    D3DCOLOR GetAmbientColor() const { return m_AmbientColor; }
    void SetEnableHardwareSkinning(bool enable);
    bool AreAllMeshesHardwareSkinned() const;
    void ExcludeLight(Light* light);
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }
    void SetOccludable(bool occludable) { m_Occludable = occludable; }
    bool IsOccludable() const { return m_Occludable; }
    void SetLightRangeCulling(bool enable) { m_LightRangeCulling = enable; }
    // Has no "set" flag, unlike the overrides below: the member starts as TRUE, so there is a
    // value to use from the beginning.
    void SetZWriteEnable(DWORD value) { m_ZWrite = value; }
    // Chooses the blend factor only; whether blending is on is a separate override, set by
    // SetAlphaBlendEnable.
    void SetSrcAlphaBlend() { SetOverride(m_SrcBlend, D3DBLEND_SRCALPHA); }
    // Together with the source-alpha factor and the additive blend operation this gives source x
    // alpha + destination: 0.8 at alpha 0.5 over 0.3 gives 0.7.
    void SetAdditiveDestBlend() { SetOverride(m_DestBlend, D3DBLEND_ONE); }
    void SetFogColor(D3DCOLOR color) { SetOverride(m_FogColor, color); }
    void SetAlphaTestEnable(DWORD value) { SetOverride(m_AlphaTest, value); }
    // Leaves m_FogEnable as it is. That member starts true, so fog is held on unless
    // SetFogEnable(false) was called before.
    void ForceFogEnable() { m_FogEnableSet = true; }
    // An override that holds fog on or off while the object is drawn.
    void SetFogEnable(bool enable)
    {
        m_FogEnableSet = true;
        m_FogEnable = enable;
    }
    bool IsFogEnableSet() const { return m_FogEnableSet; }
    bool GetFogEnable() const { return m_FogEnable; }
    DWORD GetZWriteEnable() const { return m_ZWrite; }
    // Source and destination blend overrides; 0 when not set.
    DWORD GetSrcBlendOverride() const { return m_SrcBlend.set ? m_SrcBlend.value : 0; }
    // 0 can stand for "not set" because the Direct3D blend factors start at 1 (D3DBLEND_ZERO).
    DWORD GetDestBlendOverride() const { return m_DestBlend.set ? m_DestBlend.value : 0; }
    void SetDepthBias(float bias)
    {
        m_DepthBias = bias;
        m_DepthBiasSet = true;
    }
    void SetAlphaBlendEnable(bool enable)
    {
        // The two flags give three states: no override, forced on and forced off.
        m_AlphaBlendSet = true;
        m_AlphaBlend = enable;
    }
    void SetFogDensity(float density)
    {
        m_FogDensity = density;
        m_FogDensitySet = true;
    }
    // Setting a state again replaces its value. The value is a raw DWORD, so a state that Direct3D
    // reads as a float needs the float's bit pattern.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) { m_CustomRenderStates[state] = value; }
    // Only forgets the entry and leaves the device alone; removing a state that was not set does
    // nothing.
    void RemoveRenderState(D3DRENDERSTATETYPE state) { m_CustomRenderStates.erase(state); }

    // Octree ---------------------------------------------------------------------
    void SetOctreeManager(COctreeManager* manager) { m_OctreeManager = manager; }
    COctreeManager* GetOctreeManager() const { return m_OctreeManager; }
    void SetOctreeCullable(bool cullable) { m_OctreeCullable = cullable; }
    bool IsOctreeCullable() const { return m_OctreeCullable; }
    // Records a result, while SetOctreeCullable records permission; neither setter changes the
    // other's flag.
    void SetOctreeCulled(bool culled) { m_OctreeCulled = culled; }
    bool IsOctreeCulled() const { return m_OctreeCulled; }

private:
    struct Override
    {
        // Kept apart from the value because 0 is a valid override, such as alpha test off or a
        // black fog colour.
        bool set = false;
        DWORD value = 0;
    };
    static void SetOverride(Override& entry, DWORD value)
    {
        entry.set = true;
        entry.value = value;
    }
    void SwitchLightOff(Light* light, std::vector<Light*>& switchedOff);
    void ComputeLocalBoundingBox();

    // The order matters beyond this list: parts refer to their mesh by its index here, and
    // MeshFrame::meshes follows the same order.
    std::vector<CountedRef<Mesh>> m_Meshes;
    std::vector<Light*> m_ExcludedLights;
    bool m_HasExcludedLights = false;
    MeshAnimation m_MeshAnimation;
    // Runs parallel to the animation's m_FrameTimes, which has one time per mesh frame; both must
    // grow together and in the same order.
    std::vector<MeshFrame> m_Frames;
    bool m_Visible = true;
    D3DCOLOR m_AmbientColor = 0;
    bool m_CustomAmbient = false;
    DWORD m_ZWrite = TRUE;
    // Kept as a float. Direct3D takes this state, like the fog density, as the float's bits in a
    // DWORD, so it must be reinterpreted, not converted: 0.5 is passed as 0x3F000000, not 0.
    float m_DepthBias = 0;
    bool m_DepthBiasSet = false;
    Override m_SrcBlend;
    Override m_DestBlend;
    Override m_FogColor;
    Override m_AlphaTest;
    bool m_AlphaBlendSet = false;
    bool m_AlphaBlend = false;
    bool m_FogEnableSet = false;
    bool m_FogEnable = true;
    float m_PreviousAnimationTime = 0;
    std::vector<MeshAnimationEvent> m_AnimationEvents;
    uint32_t m_DebugDisplay = 0;
    bool m_Occludable = true;
    COctreeManager* m_OctreeManager = nullptr;
    bool m_OctreeCullable = true;
    bool m_OctreeCulled = false;
    // Both corners start at the origin, so until a box is computed the bounds are a single point
    // and not an inverted, empty box.
    D3DXVECTOR3 m_LocalBoxMin{0, 0, 0};
    D3DXVECTOR3 m_LocalBoxMax{0, 0, 0};
    // GeomObjectPart is only declared at this point, since its header includes this one;
    // shared_ptr allows a member of such an incomplete type.
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    bool m_LightRangeCulling = true;
    bool m_FogDensitySet = false;
    float m_FogDensity = 0;
    // Holds one value per state and iterates by ascending state number, not in the order the
    // states were set.
    std::map<D3DRENDERSTATETYPE, DWORD> m_CustomRenderStates;
};
