// The frame: the start-up fade of sounds and music before rendering, and the
// product's scene step between BeginScene and EndScene.
#include "ThornwickApp.h"

#include <cmath>

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/RenderQueue.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
// Length of the start-up fade, measured on the local clock.
const float kFadeSeconds = 3.0f;
} // namespace

// --- Frame update ------------------------------------------------------------------------

HRESULT CThornwickApp::UpdateFrame()
{
    // Comes first because the fade below scales this volume.
    m_StartupFade.ReadMusicVolumeOnce(m_Settings);
    CMusicOutput* music = m_StartupFade.GetMusicOutput();
    if (!m_StartupFade.IsDone())
    {
        const float t = static_cast<float>(m_LocalClock.GetTime());
        if (t < kFadeSeconds)
        {
            const float f = t / kFadeSeconds;
            // Sounds rise in a straight line, music along a quarter sine that climbs faster at
            // first. At 1.5 s, f is 0.5 and fade about 0.707, so sounds stand at 50 and a music
            // volume of 80 gives 56.
            const float fade = std::sin(f * 3.1415927f * 0.5f);
            m_fFadeLevel = fade;
            if (Audio().IsSoundsInitialised())
                SetSoundsVolume(static_cast<int>(f * 100.0f), false);
            if (Audio().IsMusicInitialised() && music)
            {
                music->SetMaxVolume(static_cast<int>(static_cast<float>(m_StartupFade.GetMusicVolume()) * fade));
                // Follows the volume call, so the music begins at its faded level.
                m_StartupFade.StartMusicOnce(m_Settings);
            }
        }
        else
        {
            // The last step inside the fade falls short of the full level, so the end values are
            // set here outright. Finish then stops this block from setting the volumes on later
            // frames.
            m_fFadeLevel = 1.0f;
            if (Audio().IsSoundsInitialised())
                SetSoundsVolume(100, false);
            if ((Audio().GetMusicPlayer() || Audio().IsMusicInitialised()) && music)
                music->SetMaxVolume(m_StartupFade.GetMusicVolume());
            m_StartupFade.Finish();
        }
    }
    UpdateSoundEvents();
    if ((Audio().GetMusicPlayer() || Audio().IsMusicInitialised()) && music)
        music->Update();
    return 0;
}

// --- Scene step --------------------------------------------------------------------------

void CThornwickApp::UpdateCamera()
{
    // Without a driven camera the scene keeps the camera it has.
    Camera* driven = m_CameraTour.m_pDrivenCamera;
    if (!driven || !m_pMainScene)
        return;
    m_pMainScene->SetCamera(driven);
    // Both planes are written on each frame, so values set on the driven camera elsewhere do not
    // last.
    driven->SetFarPlane(m_SceneLook.GetFarPlane());
    driven->SetNearPlane(m_SceneLook.GetNearPlane());
    m_CameraTour.Update(static_cast<float>(m_LocalClock.GetFrameTime()));
}

HRESULT CThornwickApp::RenderScene()
{
    CDebugInfo::Instance()->BeginFrame();
    CDeviceManager* states = CDeviceManager::Instance();
    // Direct3D takes this float state as a DWORD, so the bits are passed unchanged rather than
    // converted to an integer.
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        states->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, FloatBits(m_fMipMapLODBias));
    states->SetRenderState(D3DRS_AMBIENT, m_AmbientColor);

    UpdateCamera();
    if (!m_pMainScene)
        return 0;
    // Both scenes must be seen through one camera to fit together in the picture.
    if (m_pUnitsScene)
        m_pUnitsScene->SetCamera(m_pMainScene->GetCamera());

    // Runs after the tour has moved the camera and before Apply, so the view uses this frame's
    // positions.
    m_pMainScene->GetRoot()->Update();
    Camera* camera = m_pMainScene->GetCamera();
    if (camera)
    {
        camera->Apply();
        SetBillboardCamera(camera);
        SetNoiseModifierCamera(camera);
        SetProjectionMapCamera(camera);
        SetEnvironmentMapCamera(camera);
    }
    else if (!m_bNoCameraLogged)
    {
        // A main scene whose pack brought no camera, without "MainCamera01":
        // nothing places the view, and the scene's own render skips.
        LogPrintf(g_Log, "Error: the main scene has no camera\n");
        // Keeps the message to a single line in the log instead of one per frame.
        m_bNoCameraLogged = true;
    }
    if (m_pSkyboxScene)
        m_pSkyboxScene->GetRoot()->Update();

    // The skybox comes before this frame's fog states and before the scenes' objects.
    RenderSkyboxPass(*states);
    UpdateClockHands();
    for (NoiseParameter& flame : m_FlameNoise)
        flame.Update();
    m_RavenAnimator.Update();

    const SceneLook::Fog& fog = m_SceneLook.GetFog();
    states->SetRenderState(D3DRS_FOGENABLE, fog.mode != 0);
    states->SetRenderState(D3DRS_FOGCOLOR, fog.color);
    // Linear fog is described by a start and an end, the exponential modes by a density. With mode
    // 0 the other branch runs too, but fog is already disabled.
    if (fog.mode == D3DFOG_LINEAR)
    {
        states->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        states->SetRenderState(D3DRS_FOGSTART, FloatBits(fog.linearStart));
        states->SetRenderState(D3DRS_FOGEND, FloatBits(fog.linearEnd));
    }
    else
    {
        states->SetRenderState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(fog.mode));
        states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
    }

    // Lights are applied ahead of the reflection and the object passes that follow.
    if (CLightManager* lights = m_pMainScene->GetLightManager())
        lights->Apply();
    if (m_Features.HasTableReflection())
        RenderTableReflection();
    if (m_Features.HasUnits())
        UpdateUnits();

    m_OpaqueObjects.Render();

    if (m_pUnitsScene)
    {
        // The flag is false only around the scene's own render. It must be true again before
        // DrawUnitsWithNearestLights gives the units their separate pass.
        if (m_Units.GetController())
            HideUnitMeshes(false);
        m_pUnitsScene->Render();
        if (m_Units.GetController())
        {
            HideUnitMeshes(true);
            DrawUnitsWithNearestLights();
        }
    }
    // The opaque objects have left this scene and were drawn above, so objects with alpha come
    // after them and after the units scene.
    m_pMainScene->Render();
    // The quality may allow the glow without its set-up having succeeded, so both are checked. It
    // works on the finished scene passes and therefore comes last.
    if (m_Features.HasGlow() && m_Glow.IsInitialised())
        m_Glow.Render();
    return 0;
}
