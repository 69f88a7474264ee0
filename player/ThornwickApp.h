// The scene player's application: the product's names and default settings,
// the three scenes and their loading, the cameras and their tour, and the
// per-frame scene step.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "CameraRocking.h"
#include "CameraTour.h"
#include "FlameNoise.h"
#include "LightNoise.h"
#include "ObjectNoiseSet.h"
#include "OpaqueObjectList.h"
#include "RavenAnimator.h"
#include "SceneFeatures.h"
#include "SceneLook.h"
#include "SceneSoundSet.h"
#include "SceneUnits.h"
#include "StartupFade.h"
#include "TableReflection.h"
#include "Engine/D3DApplication/ScreensaverApp.h"
#include "Engine/Scene/Glow.h"
#include "Engine/Scene/Noise.h"

class CDeviceManager;
class GeomObject;
class Node;

// The product's defaults for an adapter: "GraphicsQuality", the display mode,
// "UseDesktopRes", and the volumes and camera rocking. vendorId is the
// adapter's PCI vendor, shaderVersion major x 10 + minor, memoryMiB the
// video memory in whole MiB (0 when it cannot be read).
void SetProductDefaultSettings(Node& settings, DWORD vendorId, int shaderVersion, DWORD memoryMiB,
                               DWORD maxTextureWidth);

// The clock hands' turns from their rest poses for a local time, in radians,
// with a full turn of the face taken as 6.28.
void ClockHandAngles(int hour, int minute, int second, float* hourAngle, float* minuteAngle);

class CThornwickApp : public CScreensaverApp
{
public:
    explicit CThornwickApp(std::string commandLine);
    ~CThornwickApp() override;

    // --- Framework operations ---
    HRESULT UpdateFrame() override;
    void UpdateSoundEvents() override { UpdateClockSounds(); }
    HRESULT LoadScene() override;
    void InitSounds() override;
    void SetDefaultSettings() override;
    void ReleaseProductResources() override {}
    HRESULT RenderScene() override;
    // Edits in the on-screen tuning editor.
    void OnChange(const std::string& name, const float& value) override;

    // --- Product strings ---
    static const char* const ProductName;

    // --- Scene loading ---
    // The features the quality setting and the pixel-shader version (major x
    // 10 + minor) allow, and the map kinds that follow the bump materials.
    void SetFeatureFlags(unsigned quality, int shaderVersion);
    void GetSkyboxPackName(std::string& name);
    void SetBackgroundColor(float r, float g, float b);
    void SetMipMapLODBias(float bias);
    // Hides every "Unit_.*" GeomObject of the units scene with its children.
    void HideUnitObjects();

    // --- Cameras ---
    void InitCameras();
    void ApplyAspectFovScale(Camera* camera);
    void UpdateCamera();

    // --- Sounds (scene sounds) ---
    // The loading total holds this many steps for the sounds, whatever their
    // files' sizes; their set-up reports exactly that many, once per run.
    static constexpr uint32_t kSoundLoadingSteps = 112;
    uint32_t ReservedSoundSteps();
    void UpdateClockSounds();
    void SetSoundDistances();

    // --- Table reflection and bump materials ---
    void InitEnvironmentMaps(std::vector<Scene*>& scenes);
    void InitBumpMaterials(std::vector<Scene*>& scenes);
    void InitTableReflection();
    void RenderTableReflection();

    // --- Object noise ---
    void InitNoiseObjects();
    void ReadObjectNoiseSettings();
    void ReadNoiseCoordSettings(CNoiseCoord* noise, const std::string& prefix);
    void AddNoiseObject(Object* object, const std::string& group, bool randomOffsets, const D3DXVECTOR3& timeOffset);

    // --- Units ---
    void InitUnits();
    void UpdateUnits();
    void HideUnitMeshes(bool restore);
    void DrawUnitsWithNearestLights();

    // --- Lights and ambient ---
    void InitAmbientControl(std::vector<Scene*>& scenes);
    void InitLightNoise();
    void InitLights();

    // --- Candle flames ---
    void InitCandleFlames();
    void InitFlameAnimation();

    // --- Skybox, glow and the opaque objects ---
    void LoadSkybox();
    // The frame's skybox pass through the device's state cache: states saved,
    // skybox drawn with its own depth range, states and projection restored.
    void RenderSkyboxPass(CDeviceManager& states);
    void SetSkyboxProjection(CDeviceManager& states);
    void DrawSkybox(IDirect3DDevice9* device);
    void InitGlow();
    void BuildOpaqueObjectList();
    // The scene step's tuning values and objects, taken from the loaded scenes.
    void ReadSceneLook();

    // --- Clock hands and ravens ---
    void UpdateClockHands();
    void InitRavens();

    // --- Members ---
    SceneFeatures m_Features;
    CameraRocking m_CameraRocking;
    CameraTour m_CameraTour;
    IDirect3DCubeTexture9* m_pEnvironmentCube; // shared
    float m_fMipMapLODBias;
    D3DCOLOR m_AmbientColor;
    SceneSoundSet m_SceneSounds;
    TableReflection m_TableReflection;
    Scene* m_pUnitsScene;                // lives until the process ends
    SceneUnits m_Units;
    Scene* m_pSkyboxScene; // lives until the process ends
    RoomLightNoise m_LightNoise;
    std::list<NoiseParameter> m_FlameNoise; // one per candle flame; handlers point into it
    Glow m_Glow;
    OpaqueObjectList m_OpaqueObjects;
    RavenAnimator m_RavenAnimator;
    ObjectNoiseSet m_ObjectNoise;

    // The start-up fade and the music it drives: the music player's own
    // unless replaced.
    StartupFade m_StartupFade;

    // The scene step's tuning values and objects, read when the scene has loaded.
    SceneLook m_SceneLook;
    // The main scene without a camera is logged once per run.
    bool m_bNoCameraLogged;

private:
    class CPlayerMusic;
    CPlayerMusic* m_pPlayerMusic; // owned
};
