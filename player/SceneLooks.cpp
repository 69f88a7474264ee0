// The skybox, the glow set-up, the application's own list of opaque objects
// and the clock hands.
#include "ThornwickApp.h"

#include <ctime>

#include "ObjectMatching.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Graphics/TextureDecodeAhead.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TuningControl.h"
#include "Storage/Scene.pb.h"

namespace
{
// The depth terms of a perspective with its near plane at 1000 and its far
// plane at about 3 x 10^7: the sky lies behind everything the room draws.
const float kSkyboxDepthScale = 1.00003338f;
const float kSkyboxDepthOffset = -1000.03339f;

// A full turn of the clock face is taken as 6.28.
const float kMinuteStep = 6.28f / 60.0f;
const float kHourStep = 6.28f / 12.0f;
} // namespace

// --- Skybox ----------------------------------------------------------------------------------

namespace
{
// Queues the JPEG images of a pack for decoding ahead; a pack that cannot be
// read queues nothing and its load reports it as before.
void QueuePackImages(const std::string& name, CTextureDecodeAhead& decode)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage ? storage->Open(name.c_str()) : nullptr;
    if (!file)
        return;
    const uint32_t size = file->GetSize();
    const void* data = file->GetData(size);
    ScenePack::Scene images;
    const bool parsed = data && images.ParseFromArray(data, static_cast<int>(size));
    file->ReleaseData();
    storage->Close(file);
    if (!parsed)
        return;
    for (const ScenePack::TextureImage& image : images.textureimage())
        decode.Add(image.data().data(), static_cast<uint32_t>(image.data().size()));
}
} // namespace

void CThornwickApp::LoadSkybox()
{
    if (!m_pSkyboxScene)
        return;
    // Without a mip chain and at full size.
    TextureMipLevels& levels = GetTextureMipLevels();
    const UINT diffuseLevels = levels.diffuse;
    const UINT diffuseAlphaLevels = levels.diffuseAlpha;
    levels.diffuse = 1;
    levels.diffuseAlpha = 1;
    Map::SetTextureSizeModifier(nullptr);
    std::string pack;
    GetSkyboxPackName(pack);
    {
        // The faces decode on worker threads while the pack builds; each face's
        // load waits only for its own pixels, and the step waits for all.
        CTextureDecodeAhead faces;
        QueuePackImages(pack, faces);
        m_pSkyboxScene->Load(pack, this);
    }
    LogPrintf(g_Log, "Loading %s\n", pack.c_str());
    levels.diffuse = diffuseLevels;
    levels.diffuseAlpha = diffuseAlphaLevels;
    Map::SetTextureSizeModifier(this);

    GeomObject* skybox = m_pSkyboxScene->GetGeomObject("Skybox01");
    if (skybox)
    {
        skybox->SetZWriteEnable(FALSE);
        skybox->SetFogEnable(false);
        // The sky surrounds the view far beyond the room's far plane: the
        // camera's frustum would cull every face of it.
        for (unsigned mesh = 0; mesh < skybox->GetNumMeshes(); ++mesh)
        {
            if (skybox->GetMesh(mesh))
                skybox->GetMesh(mesh)->SetCulledPerMesh(false);
        }
    }
    else
        LogPrintf(g_Log, "FAILED to find skybox object.\n");
}

void CThornwickApp::RenderSkyboxPass(CDeviceManager& states)
{
    states.PushStates();
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    const D3DXMATRIX saved = *states.GetTransform(D3DTS_PROJECTION);
    // Without a camera nothing places the view: the sky is not drawn.
    if (m_pMainScene && m_pMainScene->GetCamera())
    {
        SetSkyboxProjection(states);
        DrawSkybox(Device().GetDevice());
    }
    states.SetTransform(D3DTS_PROJECTION, &saved);
    states.PopStates();
}

void CThornwickApp::SetSkyboxProjection(CDeviceManager& states)
{
    Camera* camera = m_pMainScene ? m_pMainScene->GetCamera() : nullptr;
    if (!camera)
        return;
    camera->Apply();
    D3DXMATRIX projection = *states.GetTransform(D3DTS_PROJECTION);
    projection._33 = kSkyboxDepthScale;
    projection._43 = kSkyboxDepthOffset;
    states.SetTransform(D3DTS_PROJECTION, &projection);
}

void CThornwickApp::DrawSkybox(IDirect3DDevice9* device)
{
    GeomObject* sky = m_SceneLook.GetSkyboxObject();
    if (!sky)
        return;
    for (unsigned mesh = 0; mesh < sky->GetNumMeshes(); ++mesh)
        sky->RenderMesh(device, mesh);
}

// --- Glow ------------------------------------------------------------------------------------

void CThornwickApp::InitGlow()
{
    const int blurSize = static_cast<int>(*m_TuningControl.GetValue("Glow.BlurSize", 1024.0f));
    const int height = static_cast<int>(*m_TuningControl.GetValue("Glow.Height", 1024.0f));
    const int width = static_cast<int>(*m_TuningControl.GetValue("Glow.Width", 1024.0f));
    if (FAILED(m_Glow.Init(Device().GetDevice(), width, height, blurSize)))
        return;

    std::list<GeomObject*> objects;
    for (Scene* scene : {m_pUnitsScene, m_pMainScene})
    {
        for (GeomObject* object : FindObjectsByListFile(objects, "glow_objects.txt", scene))
            m_Glow.AddGlowObject(object);
    }
    for (Scene* scene : {m_pMainScene, m_pUnitsScene})
    {
        for (GeomObject* object : FindObjectsByListFile(objects, "glow_occluders.txt", scene))
            m_Glow.AddOccluder(object);
    }
    m_Glow.BindTuning(m_TuningControl, "Glow");
    m_Glow.SetTextureSpaceOptimization(false);
}

// --- Opaque objects --------------------------------------------------------------------------

void CThornwickApp::BuildOpaqueObjectList()
{
    if (m_pMainScene)
        m_OpaqueObjects.Build(*m_pMainScene);
}

// --- Clock hands -----------------------------------------------------------------------------

void ClockHandAngles(int hour, int minute, int second, float* hourAngle, float* minuteAngle)
{
    *minuteAngle = (static_cast<float>(minute) + static_cast<float>(second) / 60.0f) * kMinuteStep;
    *hourAngle = (static_cast<float>(hour) + static_cast<float>(minute) / 60.0f) * kHourStep;
}

void CThornwickApp::UpdateClockHands()
{
    const time_t now = static_cast<time_t>(GetAppTime());
    const tm* local = std::localtime(&now);
    if (!local)
        return;
    float hourAngle = 0, minuteAngle = 0;
    ClockHandAngles(local->tm_hour, local->tm_min, local->tm_sec, &hourAngle, &minuteAngle);
    const struct
    {
        const SceneLook::ClockHand& hand;
        float angle;
    } hands[] = {{m_SceneLook.GetHourHand(), hourAngle}, {m_SceneLook.GetMinuteHand(), minuteAngle}};
    for (const auto& entry : hands)
    {
        Object* hand = entry.hand.object;
        if (!hand)
            continue;
        D3DXMATRIX rotation;
        D3DXMatrixRotationY(&rotation, entry.angle);
        D3DXMatrixMultiply(&hand->GetLocalMatrix(), &rotation, &entry.hand.rest);
        if (hand->IsStatic())
            hand->SetDynamic();
    }
}
