// Scene loading: the feature flags, the three scenes and their packs, and the
// set-up steps in their order.
#include "ThornwickApp.h"

#include "ObjectMatching.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"

namespace
{
// The bump and environment-alpha map kinds follow the bump materials.
const unsigned kBumpMapKind = 3;
// Index of a material map kind, switched together with the bump kind in SetFeatureFlags.
const unsigned kEnvAlphaMapKind = 8;
} // namespace

// Steps that sound loading adds to the loading total; none when sound is disabled.
uint32_t CThornwickApp::ReservedSoundSteps()
{
    return m_Settings.Get("DisableSound").GetInt() == 0 ? kSoundLoadingSteps : 0;
}

void CThornwickApp::GetSkyboxPackName(std::string& name)
{
    const int quality = m_Settings.Get("GraphicsQuality").GetInt();
    // Qualities up to 1 take the 512 pack, 2 and 3 the 1024 pack, and 4 upwards the 2048 pack.
    if (quality <= 1)
        name = "Skybox512.sss";
    else if (quality <= 3)
        name = "Skybox1024.sss";
    else
        name = "Skybox2048.sss";
}

void CThornwickApp::SetBackgroundColor(float r, float g, float b)
{
    // Fractions are cut off, so 0.5 gives 127, and (1, 0.5, 0) becomes 0xFFFF7F00. The mask keeps
    // an oversized channel out of its neighbour's bits, but the value wraps: 1.5 gives 382, which
    // is stored as 126.
    const DWORD red = static_cast<DWORD>(static_cast<int>(r * 255.0f)) & 0xFF;
    const DWORD green = static_cast<DWORD>(static_cast<int>(g * 255.0f)) & 0xFF;
    const DWORD blue = static_cast<DWORD>(static_cast<int>(b * 255.0f)) & 0xFF;
    m_BackgroundColor = 0xFF000000u | red << 16 | green << 8 | blue;
}

void CThornwickApp::SetMipMapLODBias(float bias)
{
    m_fMipMapLODBias = bias;
}

// Takes the place of InitUnits when the quality leaves the units out. The units' pack is loaded
// either way, so its objects have to be hidden.
void CThornwickApp::HideUnitObjects()
{
    if (!m_pUnitsScene)
        return;
    for (Scene::RegexObjectIterator it(m_pUnitsScene->GetObjects(), "Unit_.*",
                                       Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it)
    {
        GeomObject* unit = it.GetGeomObject();
        unit->SetVisible(false, false);
        // Only direct children that are geometry objects are handled here; null entries and other
        // kinds are skipped.
        for (Object* child : unit->GetChildren())
        {
            if (child && child->GetType() == Object::TypeGeomObject)
                static_cast<GeomObject*>(child)->SetVisible(false, true);
        }
    }
}

// Quality 3 with shader version 2.0 (20) turns everything on. With version 1.4 (14) the glow and
// the units stay, but bump materials and the table reflection go off, and both map kinds with
// them.
void CThornwickApp::SetFeatureFlags(unsigned quality, int shaderVersion)
{
    m_Features.Choose(quality, shaderVersion);
    m_nHighQualityTextures = quality >= 2 ? 1 : 0;
    MaterialEffect::SetMapKindEnabled(kBumpMapKind, m_Features.HasBumpMaterials());
    MaterialEffect::SetMapKindEnabled(kEnvAlphaMapKind, m_Features.HasBumpMaterials());
}

void CThornwickApp::ReadSceneLook()
{
    m_SceneLook.Read(m_TuningControl, m_pMainScene, m_pSkyboxScene);
}

// Loads the packs, then runs the set-up steps, many of which look objects up by name and so need
// the packs in place. Steps that remove objects from the main scene come late, after the steps
// that search it.
HRESULT CThornwickApp::LoadScene()
{
    m_pMainScene = new Scene(Device().GetDevice());
    m_pUnitsScene = new Scene(Device().GetDevice());
    m_pSkyboxScene = new Scene(Device().GetDevice());
    LogPrintf(g_Log, "Loading scene...\n");

    // A quality of another type reads as 0; it is compared unsigned.
    const int shaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(Device().Caps().PixelShaderVersion) * 10 +
                                               D3DSHADER_VERSION_MINOR(Device().Caps().PixelShaderVersion));
    // Must precede the steps below that ask m_Features what to set up; until then every feature
    // counts as on.
    SetFeatureFlags(m_Settings.Get("GraphicsQuality").GetUInt(), shaderVersion);

    std::string skyboxPack;
    GetSkyboxPackName(skyboxPack);
    // The total is added up from the parsed files before the first Load begins.
    m_uLoadingTotal = m_pMainScene->ParseSceneFile("Indoor.SSS");
    m_uLoadingTotal += m_pUnitsScene->ParseSceneFile("Outdoor.SSS");
    m_uLoadingTotal += m_pSkyboxScene->ParseSceneFile(skyboxPack);
    m_uLoadingTotal += ReservedSoundSteps();

    m_pMainScene->Load("Indoor.SSS", this);
    m_pMainScene->SetTuningControl(&m_TuningControl, "Scene.");
    m_pUnitsScene->Load("Outdoor.SSS", this);
    m_pUnitsScene->Load("Units.sss", this);

    // The skybox scene is left out, so the environment maps and the ambient control are given only
    // these two.
    std::vector<Scene*> scenes;
    scenes.push_back(m_pMainScene);
    scenes.push_back(m_pUnitsScene);

    LogPrintf(g_Log, "InitCameras\n");
    InitCameras();
    LogPrintf(g_Log, "Init skybox\n");
    LoadSkybox();

    m_TuningControl.AddChangeHandler("BackgroundColor.r", "BackgroundColor.g", "BackgroundColor.b",
                                     [this](float r, float g, float b) { SetBackgroundColor(r, g, b); });
    m_TuningControl.AddChangeHandler("MipMapLODBias", [this](float bias) { SetMipMapLODBias(bias); });

    InitEnvironmentMaps(scenes);
    if (m_Features.HasTableReflection())
        InitTableReflection();
    LogPrintf(g_Log, "Init sounds\n");
    InitSounds();
    if (m_Features.HasUnits())
    {
        LogPrintf(g_Log, "Init units\n");
        InitUnits();
    }
    else
        HideUnitObjects();
    LogPrintf(g_Log, "Init noise objects\n");
    InitNoiseObjects();
    LogPrintf(g_Log, "InitAmbientControl\n");
    InitAmbientControl(scenes);
    InitLightNoise();
    InitCandleFlames();
    if (m_Features.HasGlow())
    {
        LogPrintf(g_Log, "Init glow\n");
        InitGlow();
    }

    std::list<GeomObject*> hidden;
    // Must come before BuildOpaqueObjectList, which would otherwise move opaque hidden objects
    // into its own list, where they would still be drawn.
    FindObjectsByListFile(hidden, "hidden_objects.txt", m_pMainScene);
    for (GeomObject* object : hidden)
        m_pMainScene->RemoveObject(object);

    // Looks up the raven and the cat in the main scene, so it has to run before the opaque objects
    // are taken out of it.
    InitRavens();
    BuildOpaqueObjectList();
    InitLights();
    InitFlameAnimation();
    m_pMainScene->SetTuningControl(&m_TuningControl, "Scene.");
    // Reads from both the main and the skybox scene, so it waits until both are loaded.
    ReadSceneLook();
    return S_OK;
}
