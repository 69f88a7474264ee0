// The one device-state cache of the process: every render, texture-stage and
// sampler state change goes through it, with save levels, cached transforms,
// clip plane 0, the eight light slots, the device-object list for resets and
// the video-memory counters.
#pragma once
#include <d3d9.h>
#include <d3dx9.h>
#include <list>
#include <string>
#include <vector>

#include "Engine/Utils/ErrorName.h"

class CDeviceObject;
class ShaderLightList;

class CDeviceManager
{
public:
    enum
    {
        StageCount = 8,
        StageStateCount = 33, // D3DTEXTURESTAGESTATETYPE 0..32
        SamplerCount = 8,
        SamplerStateCount = 14, // D3DSAMPLERSTATETYPE 0..13
        RenderStateCount = 210, // D3DRENDERSTATETYPE 0..209
        LevelCount = 11,        // level 0 plus at most 10 outstanding pushes
        LightCount = 8,
        TransformSlotCount = 15
    };

    static CDeviceManager* Instance();

    CDeviceManager();
    ~CDeviceManager();
    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

    // --- device -----------------------------------------------------------
    IDirect3DDevice9* GetDevice() const { return m_Device; }
    // Stores the device and writes the default values into the state caches;
    // makes no device call.
    void SetDevice(IDirect3DDevice9* device);
    bool ResetDevice(D3DPRESENT_PARAMETERS* presentParameters);
    // The process-wide caps record, refilled from the device on every call.
    D3DCAPS9* GetCaps();
    // Whether the device draws from an offset into a vertex stream. Asked
    // once per SetDevice: a device's caps never change, and asking costs
    // a noticeable part of a millisecond under Wine.
    bool SupportsStreamOffset();

    // --- device objects ---------------------------------------------------
    void AddDeviceObject(CDeviceObject* object);
    void RemoveDeviceObject(CDeviceObject* object);
    void InvalidateDeviceObjects();

    // --- cached states ----------------------------------------------------
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value);
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state) const;
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state) const;
    void PushStates();
    void PopStates();
    // The current save level (0 between frames).
    unsigned GetStateLevel() const { return m_Level; }

    // --- transforms and clip plane ------------------------------------------
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    D3DMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type);
    void SetNearPlaneBias(float bias);
    float GetNearPlaneBias() const { return m_NearPlaneBias; }
    HRESULT SetClipPlane(DWORD index, const float* plane);
    bool TransformClipPlane();
    bool IsClipPlaneEnabled() const;
    bool UpdateClipPlane();
    void MarkClipPlaneDirty() { m_ClipPlaneDirty = true; }
    const D3DXPLANE& GetWorldClipPlane() const { return m_WorldClipPlane; }
    const D3DXPLANE& GetClipSpaceClipPlane() const { return m_ClipSpaceClipPlane; }

    // --- lights (index 0 to 7) ------------------------------------------------
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
    bool IsLightEnabled(DWORD index) const;
    unsigned GetEnabledLightCount() const { return m_EnabledLightCount; }
    // The light list of the slots' current owner (the scene's light manager).
    void SetCurrentLightManager(ShaderLightList* manager) { m_CurrentLightManager = manager; }
    ShaderLightList* GetCurrentLightManager() const { return m_CurrentLightManager; }

    // --- counted creation -----------------------------------------------------
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out);
    HRESULT CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** out);
    HRESULT D3DXCreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** out);
    HRESULT D3DXCreateCubeTexture(UINT size, D3DFORMAT format, IDirect3DCubeTexture9** out);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** out);
    HRESULT CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height, UINT mipLevels,
                                            D3DFORMAT format, DWORD filter, DWORD mipFilter, D3DXIMAGE_INFO* sourceInfo,
                                            IDirect3DTexture9** out);
    HRESULT CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** out);
    HRESULT CreateTextureFromFileEx(const char* fileName, D3DXIMAGE_INFO* sourceInfo, IDirect3DTexture9** out);
    HRESULT CreateTextureFromFile(const char* fileName, IDirect3DTexture9** out);
    HRESULT CreateTextureFromResourceEx(const char* resourceName, D3DXIMAGE_INFO* sourceInfo, IDirect3DTexture9** out);
    HRESULT CreateTextureFromResource(HMODULE module, const char* resourceName, IDirect3DTexture9** out);
    HRESULT CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DCubeTexture9** out);

    // Adds a texture that was created elsewhere to the created-texture counter.
    void CountCreatedTexture(UINT bytes);
    void CountLoadedTexture(UINT bytes);
    void OnVertexBufferReleased(UINT size);
    void OnIndexBufferReleased(UINT size);

    UINT GetTotalVideoMemory() const { return m_TotalMemory; }
    UINT GetVertexBufferMemory() const { return m_VertexBufferMemory; }
    UINT GetIndexBufferMemory() const { return m_IndexBufferMemory; }
    UINT GetLoadedTextureMemory() const { return m_LoadedTextureMemory; }
    UINT GetCreatedTextureMemory() const { return m_CreatedTextureMemory; }
    const std::vector<IDirect3DVertexBuffer9*>& GetCreatedVertexBuffers() const { return m_VertexBuffers; }
    const std::vector<IDirect3DIndexBuffer9*>& GetCreatedIndexBuffers() const { return m_IndexBuffers; }

    // --- diagnostics ------------------------------------------------------------
    static std::string GetRenderStateName(DWORD state);
    static std::string GetTextureStageStateName(DWORD state);
    // Soak test of the cache against the device; logs every difference.
    static void SelfTest();

private:
    struct StageLogEntry
    {
        DWORD stage, state, previous;
    };
    struct RenderLogEntry
    {
        DWORD state, previous;
    };
    template <size_t ValueCount, typename Entry> struct SaveLevel
    {
        bool changed[ValueCount];
        Entry log[ValueCount + 1];
        unsigned fill;
    };
    struct LightSlot
    {
        BOOL enabled;
        D3DLIGHT9 light;
    };

    static int TransformSlot(D3DTRANSFORMSTATETYPE type);
    void CountAdd(UINT bytes, UINT& kind);

    IDirect3DDevice9* m_Device = nullptr;
    int m_StreamOffset = -1; // -1 until asked for the current device, then 0 or 1
    D3DCAPS9 m_Caps = {};    // what GetCaps last read; callers keep its address

    DWORD m_StageValues[StageCount * StageStateCount];
    SaveLevel<StageCount * StageStateCount, StageLogEntry> m_StageLevels[LevelCount];
    DWORD m_SamplerValues[SamplerCount * SamplerStateCount];
    SaveLevel<SamplerCount * SamplerStateCount, StageLogEntry> m_SamplerLevels[LevelCount];
    DWORD m_RenderValues[RenderStateCount];
    SaveLevel<RenderStateCount, RenderLogEntry> m_RenderLevels[LevelCount];
    unsigned m_Level = 0;
    // Pushes refused because every level was in use; their pops are refused too
    // so that the pairs stay matched.
    unsigned m_OverflowPushes = 0;

    D3DMATRIX m_Transforms[TransformSlotCount];
    float m_NearPlaneBias = 0.0f;

    std::vector<IDirect3DVertexBuffer9*> m_VertexBuffers;
    std::vector<IDirect3DIndexBuffer9*> m_IndexBuffers;

    UINT m_TotalMemory = 0;
    UINT m_VertexBufferMemory = 0;
    UINT m_IndexBufferMemory = 0;
    UINT m_LoadedTextureMemory = 0;
    UINT m_CreatedTextureMemory = 0;

    LightSlot m_Lights[LightCount];
    unsigned m_EnabledLightCount = 0;

    std::list<CDeviceObject*> m_DeviceObjects;
    ShaderLightList* m_CurrentLightManager = nullptr;

    D3DXPLANE m_ClipSpaceClipPlane;
    D3DXPLANE m_WorldClipPlane;
    bool m_ClipPlaneDirty = true;
    bool m_WorldPlaneOnDevice = true;
};

// --- memory sizes -------------------------------------------------------------
UINT GetBytesPerPixel(D3DFORMAT format);
// Bytes of one surface or level of that size and format.
UINT GetLevelMemorySize(D3DFORMAT format, UINT width, UINT height);
UINT GetTextureMemorySize(IDirect3DTexture9* texture);
UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);
UINT GetSurfaceMemorySize(IDirect3DSurface9* surface);

