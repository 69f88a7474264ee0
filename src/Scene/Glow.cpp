// The glow post effect: the glow and occluder passes into the target, the
// blur, and the additive composites on the frame.
#include "Engine/Scene/Glow.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/BlurRender.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/Map.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Utils/TuningControl.h"

#include <algorithm>
#include <cstring>

namespace
{
// A pixel coordinate truncated toward zero; a rectangle of objects that are
// all out of view runs to the float limits, which no LONG holds.
LONG PixelCoordinate(float value)
{
    // Converting a float that LONG cannot hold is undefined in C++, so the value is clamped first;
    // 1e9 still fits in 32 bits, and 3.4e38 becomes 1000000000.
    const float limit = 1e9f;
    return static_cast<LONG>(std::max(-limit, std::min(limit, value)));
}

// Visibility of an object and of its GeomObject children, recursively.
void SetObjectAndChildrenVisible(GeomObject* object, bool visible)
{
    object->SetVisible(visible, false);
    for (Object* child : object->GetChildren())
    {
        if (child && child->GetType() == Object::TypeGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
}
} // namespace

Material* CreateBlackMaterial()
{
    // The caller owns the returned material. Zeroing the whole structure also clears the diffuse
    // alpha, which CreateBlackMaterials sets again afterwards.
    Material* material = new Material();
    std::memset(&material->GetD3DMaterial(), 0, sizeof(D3DMATERIAL9));
    return material;
}

Glow::Glow()
{
    D3DXMatrixIdentity(&m_ZoomMatrix);
}

void Glow::CreateBlackMaterials()
{
    // Made with the first Init, not at construction: the first material of
    // the program brings up the effect library, which the application's
    // scene loading does, not the construction of its members.
    if (m_pBlackAlphaMaterial)
        return;
    m_pOwnBlackMaterial.reset(CreateBlackMaterial());
    // A material given through SetOccluderMaterial before the first Init is kept; the built-in one
    // only fills an empty slot.
    if (!m_pBlackMaterial)
        m_pBlackMaterial = m_pOwnBlackMaterial.get();
    m_pBlackAlphaMaterial.reset(CreateBlackMaterial());
    // The effect chosen for it takes its alpha from the diffuse-alpha map.
    m_pBlackAlphaMaterial->SetMapPresent(MS_DiffuseAlpha, true);
    // Opaque black: the frame draws with the alpha test on (alpha greater
    // than the reference), and a material alpha of 0 would fail it at every
    // pixel, so the occluders would write no depth and the glow would shine
    // through walls. The alpha map's alpha still cuts the alpha occluders.
    m_pOwnBlackMaterial->GetD3DMaterial().Diffuse.a = 1.0f;
    m_pBlackAlphaMaterial->GetD3DMaterial().Diffuse.a = 1.0f;
}

Glow::~Glow() = default;

// Builds the target first, because the blur is constructed on the target's texture. The ready flag
// is set only after both succeed, so when a first Init fails, Render skips the glow passes.
HRESULT Glow::Init(IDirect3DDevice9* device, int width, int height, int blurSize)
{
    CreateBlackMaterials();
    // Negative sizes are raised to 0 before the cast, since -1 as a UINT would be 4294967295.
    HRESULT hr = m_Target.Init(device, true, static_cast<UINT>(std::max(width, 0)), static_cast<UINT>(std::max(height, 0)));
    if (FAILED(hr))
        return hr;
    IDirect3DTexture9* texture = m_Target.GetTexture();
    std::unique_ptr<CRandomBlur> blur(new CRandomBlur(device, texture, blurSize, blurSize, nullptr, true));
    m_pBlur = std::move(blur);
    if (!m_pBlur->IsValid())
        return E_FAIL;
    // This flag decides in Render whether the target's depth is cleared and refilled by
    // DrawOccluders or used as it already stands.
    m_bUsesDeviceDepth = m_Target.GetUseDeviceDepthSurface();
    m_pDevice = device;
    m_bInitialised = true;
    return S_OK;
}

// The raw pointer is stored without taking ownership, so the object must stay alive while it is
// listed. Null entries are tolerated and skipped later; an object added twice is drawn twice.
void Glow::AddGlowObject(GeomObject* object)
{
    m_GlowObjects.push_back(object);
}

void Glow::AddOccluder(GeomObject* object)
{
    // The mesh count is checked only at this moment; DrawOccluders reads it again for each draw.
    if (object && object->GetNumMeshes() > 0)
        m_Occluders.push_back(object);
}

void Glow::RemoveOccluder(GeomObject* object)
{
    // Only the first match is erased, so an occluder added twice needs two removals.
    auto found = std::find(m_Occluders.begin(), m_Occluders.end(), object);
    if (found != m_Occluders.end())
        m_Occluders.erase(found);
}

void Glow::SetOccluderMaterial(Material* material)
{
    // Not owned: the material must outlive its use here. It serves occluders without an alpha map;
    // those with one use m_pBlackAlphaMaterial.
    m_pBlackMaterial = material;
}

void Glow::SetAdvancedBlur(float displacement, int passes, int steps)
{
    // These values take effect at the next Render, and only while the advanced settings are on;
    // otherwise the total blur is used.
    m_fDisplacement = displacement;
    m_nPasses = passes;
    m_nSteps = steps;
}

void Glow::SetViewportExtents(float left, float top, float right, float bottom)
{
    // Margins are fractions of the viewport, not pixels: 0.1 on a viewport 1000 wide widens that
    // side by 100 pixels. They count only while the texture space optimization is on.
    m_ViewportExtents[0] = left;
    m_ViewportExtents[1] = top;
    m_ViewportExtents[2] = right;
    m_ViewportExtents[3] = bottom;
}

void Glow::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    const struct
    {
        const char* name;
        float value;
    } defaults[] = {{".TotalBlur", 10.0f},
                    {".NumAdds", 3.0f},
                    {".ViewportExtents.Left", 0.1f},
                    {".ViewportExtents.Top", 0.1f},
                    {".ViewportExtents.Right", 0.1f},
                    {".ViewportExtents.Bottom", 0.1f},
                    {".UseTextureSpaceOptimization", 1.0f},
                    {".DrawSource", 0.0f},
                    {".ModulateFactor", 1.0f}};
    for (const auto& entry : defaults)
        tuning.GetValue(prefix + entry.name, entry.value);

    // The handlers capture this, so the Glow object must outlive any call the tuning control makes
    // to them.
    tuning.AddChangeHandler(prefix + ".TotalBlur", [this](float v) { SetTotalBlur(v); });
    tuning.AddChangeHandler(prefix + ".NumAdds", [this](float v) { SetNumAdds(v); });
    tuning.AddChangeHandler(prefix + ".UseAdvancedSettings", [this](float v) { SetUseAdvancedSettings(v != 0.0f); });
    // The three values arrive together as floats; the casts cut the fraction off, so 2.9 passes
    // become 2.
    tuning.AddChangeHandler(prefix + ".Disp", prefix + ".IterNum", prefix + ".StepNum",
                            [this](float disp, float passes, float steps)
                            { SetAdvancedBlur(disp, static_cast<int>(passes), static_cast<int>(steps)); });
    tuning.AddChangeHandler(prefix + ".ViewportExtents.Left", prefix + ".ViewportExtents.Top",
                            prefix + ".ViewportExtents.Right", prefix + ".ViewportExtents.Bottom",
                            [this](float l, float t, float r, float b) { SetViewportExtents(l, t, r, b); });
    tuning.AddChangeHandler(prefix + ".UseTextureSpaceOptimization",
                            [this](float v) { SetTextureSpaceOptimization(v != 0.0f); });
    tuning.AddChangeHandler(prefix + ".DrawSource", [this](float v) { m_bDrawSource = v > 0.5f; });
    tuning.AddChangeHandler(prefix + ".ModulateFactor",
                            [this](float v)
                            {
                                // The blur exists only once Init has created it, so a change
                                // arriving earlier is ignored.
                                if (m_pBlur)
                                    m_pBlur->SetModulateFactor(v);
                            });
}

// Stores the area to be glowed as fractions of the viewport. Without the optimization it is
// exactly 0 to 1; with it, the union of the glow objects' rectangles plus margins, or the full
// viewport plus margins when the list is empty. On a width of 1000, objects from 300 to 500 with
// margins of 0.1 give 0.2 to 0.6. The result is not clamped, so it may reach below 0 or above 1.
void Glow::ComputeScreenRect(const D3DVIEWPORT9& viewport)
{
    float left = 0.0f, top = 0.0f;
    float right = static_cast<float>(viewport.Width), bottom = static_cast<float>(viewport.Height);
    if (m_bUseTextureSpaceOptimization && !m_GlowObjects.empty())
    {
        left = top = 3.4028235e38f;
        right = bottom = 1.1754944e-38f;
        Camera* camera = Camera::GetCurrent();
        for (GeomObject* object : m_GlowObjects)
        {
            if (!object)
                continue;
            float minX, minY, maxX, maxY;
            object->GetScreenRect(camera, &minX, &minY, &maxX, &maxY);
            left = std::min(left, minX);
            top = std::min(top, minY);
            right = std::max(right, maxX);
            bottom = std::max(bottom, maxY);
        }
    }
    const float width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);
    left /= width;
    right /= width;
    top /= height;
    bottom /= height;
    if (m_bUseTextureSpaceOptimization)
    {
        left -= m_ViewportExtents[0];
        top -= m_ViewportExtents[1];
        right += m_ViewportExtents[2];
        bottom += m_ViewportExtents[3];
    }
    m_ScreenRect[0] = left;
    m_ScreenRect[1] = top;
    m_ScreenRect[2] = right;
    m_ScreenRect[3] = bottom;
}

// Draws the glow objects enlarged into the target, blurs that image, and adds it to the frame over
// the same screen rectangle. The rectangle is computed once and used for both the zoom and the
// composite, which is what keeps the glow aligned with its objects.
void Glow::Render()
{
    CDeviceManager* dm = CDeviceManager::Instance();
    IDirect3DDevice9* device = m_pDevice ? m_pDevice : dm->GetDevice();
    if (!device)
        return;
    D3DPERF_BeginEvent(0, L"Glow_render");
    D3DVIEWPORT9 viewport = {};
    // Saved because binding another render target resets the viewport in Direct3D 9; it is put
    // back at the end even when the passes are skipped.
    device->GetViewport(&viewport);
    ComputeScreenRect(viewport);
    const float left = m_ScreenRect[0], top = m_ScreenRect[1];
    const float right = m_ScreenRect[2], bottom = m_ScreenRect[3];

    if (m_bInitialised && m_Target.IsInitialised() && SUCCEEDED(m_Target.BeginRender(false)))
    {
        // Zoom: the screen rectangle fills the target.
        const D3DXMATRIX projection = *dm->GetTransform(D3DTS_PROJECTION);
        D3DXMATRIX scaling, translation;
        // With left 0.2 and right 0.6 the shift is 0.2 and the scale 2.5, so the left edge at -0.6
        // in clip space moves to -1 and the right edge at 0.2 to 1. The vertical shift has the
        // opposite sign because screen y runs downwards and clip y upwards.
        D3DXMatrixScaling(&scaling, 1.0f / (right - left), 1.0f / (bottom - top), 1.0f);
        D3DXMatrixTranslation(&translation, 1.0f - left - right, bottom + top - 1.0f, 0.0f);
        // Vectors are rows here, so the shift acts before the scale; swapping the factors would
        // scale the shift wrongly.
        m_ZoomMatrix = translation * scaling;
        const D3DXMATRIX zoomed = projection * m_ZoomMatrix;
        dm->SetTransform(D3DTS_PROJECTION, &zoomed);

        // Everything up to PopStates, the composites included, may change render states freely;
        // the two calls must stay paired.
        dm->PushStates();
        DWORD flags = D3DCLEAR_TARGET;
        // With the device's own depth surface, the depth already there does the occluding and must
        // survive. A separate depth buffer is cleared to the far plane and filled by
        // DrawOccluders.
        if (!m_bUsesDeviceDepth)
        {
            flags |= D3DCLEAR_ZBUFFER;
            // Direct3D rejects the whole Clear if stencil is requested on a surface that has none.
            if (m_Target.HasStencil())
                flags |= D3DCLEAR_STENCIL;
        }
        device->Clear(0, nullptr, flags, 0, 1.0f, 0);
        if (!m_bUsesDeviceDepth)
            DrawOccluders(device);

        // The blend factors and colour mask are set anew, since DrawOccluders leaves a blend that
        // keeps the target and a mask that writes no colour.
        dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dm->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dm->SetRenderState(D3DRS_COLORWRITEENABLE,
                           D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
        for (GeomObject* object : m_GlowObjects)
        {
            if (!object)
                continue;
            // Glow objects are drawn even if hidden in the scene, so the flag is saved, forced on
            // and then written back.
            const bool visible = object->IsVisible();
            SetObjectAndChildrenVisible(object, true);
            for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
                object->RenderMesh(device, i);
            SetObjectAndChildrenVisible(object, visible);
        }
        // Callbacks run while the target is bound and the projection still zoomed, so what they
        // draw with that projection lines up with the glow objects.
        for (const Callback& callback : m_GlowPassCallbacks)
            callback();

        m_Target.EndRender();
        // The zoom must not leak into later drawing, so the projection copied before it is
        // restored as soon as the target is released.
        dm->SetTransform(D3DTS_PROJECTION, &projection);

        if (m_bUseAdvancedSettings)
            m_pBlur->SetBlurParams(m_nPasses, m_nSteps, m_fDisplacement);
        else
            m_pBlur->SetTotalBlur(m_nTotalBlur);
        IDirect3DTexture9* target = m_Target.GetTexture(); // re-created after a reset
        m_pBlur->SetSource(target);
        m_pResult = m_pBlur->Render();

        dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        dm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        const float x = static_cast<float>(viewport.X), y = static_cast<float>(viewport.Y);
        const float w = static_cast<float>(viewport.Width), h = static_cast<float>(viewport.Height);
        // Turns the fractions back into pixels, including the viewport's offset: 0.2 to 0.6 of a
        // width of 1000 at X = 0 gives 200 to 600.
        const RECT rect = {PixelCoordinate(x + w * left), PixelCoordinate(y + h * top), PixelCoordinate(x + w * right),
                           PixelCoordinate(y + h * bottom)};
        if (m_bDrawSource && target)
            DXUtil::DrawTextureRect(device, rect, target, 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, 0xFFFFFFFF);
        // A failed blur gives no texture: nothing is added then.
        if (m_pResult)
        {
            // Each round adds the same blurred image again, so the count acts as a brightness
            // factor; zero or less adds nothing.
            for (int i = 0; i < m_nNumAdds; ++i)
                DXUtil::DrawTextureRect(device, rect, m_pResult, 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true,
                                        0xFFFFFFFF);
        }
        dm->PopStates();
    }
    device->SetViewport(&viewport);
    D3DPERF_EndEvent();
}

// Fills the target's depth without touching its colour, so that glow objects behind walls fail the
// depth test. Each mesh borrows a black material for one draw and then gets its own back.
void Glow::DrawOccluders(IDirect3DDevice9* device)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    dm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Pixels that fail the alpha test write no depth either, so holes in an alpha-mapped occluder
    // let the glow through.
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dm->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    // Without culling, faces seen from behind also write depth.
    dm->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    for (GeomObject* object : m_Occluders)
    {
        if (!object)
            continue;
        const bool visible = object->IsVisible();
        SetObjectAndChildrenVisible(object, true);
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
        {
            Mesh* mesh = object->GetMesh(i);
            if (!mesh)
                continue;
            Material* own = mesh->GetMaterial();
            Map* alphaSource = nullptr;
            // The diffuse-alpha map takes precedence over the plain alpha map; with neither, the
            // mesh is drawn as solid.
            if (own && own->IsMapPresent(MS_DiffuseAlpha))
                alphaSource = own->GetMap(MS_DiffuseAlpha);
            else if (own && own->IsMapPresent(MS_Alpha))
                alphaSource = own->GetMap(MS_Alpha);
            if (alphaSource)
            {
                Map* alpha = m_pBlackAlphaMaterial->GetMap(MS_DiffuseAlpha);
                if (alpha)
                {
                    // One alpha material serves all occluders, so its map is emptied and refilled
                    // before each draw; otherwise textures of earlier meshes would pile up in it.
                    alpha->ClearTextures();
                    if (alphaSource->GetTextureCount() > 0)
                        alpha->AddTexture(alphaSource->GetTextures().front());
                    alpha->SetTexCoordIndex(static_cast<uint16_t>(alphaSource->GetTexCoordIndex()));
                }
                // The mesh's own alpha reference keeps the cut-out edge where its normal material
                // has it; own cannot be null here, as alphaSource came from it.
                m_pBlackAlphaMaterial->SetAlphaRef(own->GetAlphaRef());
            }
            // Hardware-skinned meshes keep their own material. The decision is stored so that the
            // restore after the draw matches the replacement.
            const bool replace = !mesh->IsHardwareSkinningEnabled();
            if (replace)
                mesh->SetMaterial(alphaSource ? m_pBlackAlphaMaterial.get() : m_pBlackMaterial);
            object->RenderMesh(device, i);
            if (replace)
                mesh->SetMaterial(own);
        }
        SetObjectAndChildrenVisible(object, visible);
    }
    // These run after the listed occluders, with the depth-only states set above as their starting
    // point.
    for (const Callback& callback : m_OccluderPassCallbacks)
        callback();
}
