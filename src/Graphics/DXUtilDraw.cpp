// DXUtil drawing helpers: screen rectangles, texture loading through the main
// storage, world-to-screen projection, fog and the tuning-controlled debug texture.
#include "Engine/Graphics/DXUtilDraw.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

namespace DXUtil
{
// Draws textured rectangles in screen space, loads textures out of the main storage, projects
// world points to pixels and sets fog states. Render state changes go through the shared
// CDeviceManager, while textures, shaders and draw calls go straight to the device. The loaders
// all read a file into memory with ReadStorageFile and then let the device manager build the
// texture from those bytes. DrawDebugTexture, at the end, takes its position, size and alpha from
// tuning leaves and draws through DrawTextureRect.
void DisableStages(CDeviceManager* dm, DWORD first, DWORD last)
{
    // Both ends are included, so 1 and 2 switch off two stages; a first above last changes
    // nothing.
    for (DWORD stage = first; stage <= last; ++stage)
    {
        dm->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dm->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

// Sets ordinary source-alpha blending with culling, depth test and depth write off. Nothing is
// saved or restored here, so the states stay in force until the caller or a later draw changes
// them.
void SetBlendedOverlayStates(CDeviceManager* dm)
{
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dm->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dm->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dm->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}

// --- screen rectangles -----------------------------------------------------------

void DrawTextureRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, BYTE alpha,
                     D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlendEnable, D3DCOLOR color)
{
    // Positions sit half a pixel up and left so texel centres land on pixel centres.
    const float l = static_cast<float>(rect.left) - 0.5f;
    const float t = static_cast<float>(rect.top) - 0.5f;
    const float r = static_cast<float>(rect.right) - 0.5f;
    const float b = static_cast<float>(rect.bottom) - 0.5f;
    // Two triangles share the diagonal from top left to bottom right, and both wind clockwise on
    // screen, which Direct3D's default culling keeps. For a rect of 10, 20, 110, 70 the corners
    // run from 9.5, 19.5 to 109.5, 69.5, which covers exactly 100 by 50 pixels.
    const ScreenVertexColor vertices[6] = {
        {l, t, 0.0f, 1.0f, color, 0.0f, 0.0f}, {r, t, 0.0f, 1.0f, color, 1.0f, 0.0f},
        {r, b, 0.0f, 1.0f, color, 1.0f, 1.0f}, {l, t, 0.0f, 1.0f, color, 0.0f, 0.0f},
        {r, b, 0.0f, 1.0f, color, 1.0f, 1.0f}, {l, b, 0.0f, 1.0f, color, 0.0f, 1.0f},
    };

    CDeviceManager* dm = CDeviceManager::Instance();
    // Pairs with PopStates at the end; a return added between the two would leave the state stack
    // unbalanced.
    dm->PushStates();

    dm->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dm->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    dm->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dm->SetRenderState(D3DRS_ZENABLE, FALSE);
    dm->SetRenderState(D3DRS_DEPTHBIAS, 0);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlendEnable ? TRUE : FALSE);
    dm->SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    dm->SetRenderState(D3DRS_DESTBLEND, destinationBlend);
    dm->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    // The alpha sits in the top byte of the texture factor, where the stage 0 alpha operation
    // below multiplies it with the texture's own alpha. An alpha of 128 gives 0x80000000 and so
    // roughly halves the opacity of every texel.
    dm->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(alpha) << 24);

    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dm->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // Ends the texture cascade after stage 0, so stages set up by an earlier draw cannot alter the
    // result.
    dm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dm->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    device->SetTexture(0, texture);
    device->SetFVF(ScreenVertexColorFvf);
    // With no shaders bound the fixed-function pipeline runs, and only there do the texture stage
    // states above take effect.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The vertices are read during the call, so a local array is enough. Direct3D leaves stream 0
    // unset afterwards, so a later draw from a vertex buffer must bind its own stream.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(ScreenVertexColor));

    dm->PopStates();
}

void DrawTextureRectAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, BYTE alpha,
                          bool additive, bool alphaBlendEnable, D3DCOLOR color)
{
    DrawTextureRect(device, rect, texture, alpha, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA,
                    alphaBlendEnable, color);
}

// Draws the texture over the area from the screen origin to width by height. Unlike
// DrawTextureRect it does not push or pop states, so the blend, depth, cull and fog settings made
// here outlive the call. It also leaves the pixel shader alone, so one already bound still
// applies.
void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DTexture9* texture)
{
    if (!device)
        return;
    CDeviceManager* dm = CDeviceManager::Instance();

    // Created on the first call that has a device and then shared by all later calls. The corners
    // are rewritten each time because width and height may differ.
    static std::shared_ptr<CManagedVertexBuffer> s_Vertices = CVertexBufferManager::Instance()->CreateBuffer(
        4 * sizeof(ScreenVertex), ScreenVertexFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
        "DXUtil::DrwaRect");
    if (s_Vertices)
    {
        if (ScreenVertex* v = static_cast<ScreenVertex*>(s_Vertices->GetData(true)))
        {
            // The same half-pixel shift as in DrawTextureRect: a width of 640 spans -0.5 to 639.5.
            const float w = static_cast<float>(width) - 0.5f;
            const float h = static_cast<float>(height) - 0.5f;
            v[0] = {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f};
            v[1] = {w, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f};
            v[2] = {-0.5f, h, 0.0f, 1.0f, 0.0f, 1.0f};
            v[3] = {w, h, 0.0f, 1.0f, 1.0f, 1.0f};
        }
    }
    // The indices do not depend on the size, so they are written once, when the buffer is created.
    static std::shared_ptr<CManagedIndexBuffer> s_Indices = []()
    {
        std::shared_ptr<CManagedIndexBuffer> buffer = CIndexBufferManager::Instance()->CreateBuffer(
            6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "DXUtil::DrwaRect");
        if (buffer)
        {
            if (WORD* i = static_cast<WORD*>(buffer->GetData(true)))
            {
                // The corners are stored as top left, top right, bottom left, bottom right; this
                // order makes both triangles wind clockwise.
                const WORD indices[6] = {0, 1, 2, 1, 3, 2};
                for (int k = 0; k < 6; ++k)
                    i[k] = indices[k];
            }
        }
        return buffer;
    }();

    if (s_Vertices)
    {
        s_Vertices->Update();
        device->SetStreamSource(0, s_Vertices->GetBuffer(), s_Vertices->GetOffset(), sizeof(ScreenVertex));
    }
    if (s_Indices)
    {
        s_Indices->Update();
        device->SetIndices(s_Indices->GetBuffer());
    }
    device->SetFVF(ScreenVertexFvf);
    device->SetVertexShader(nullptr);
    device->SetTexture(0, texture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);

    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dm->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    DisableStages(dm, 1, 2);

    SetBlendedOverlayStates(dm);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    dm->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
}

// --- texture loading through the main storage -------------------------------------

namespace
{
// The whole file in memory, or empty when the storage has no such name.
bool ReadStorageFile(const std::string& name, std::vector<unsigned char>& data)
{
    Storage::IStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file)
        return false;
    // Failures after the open are recorded in ok instead of returning at once, so that every path
    // from here reaches Close.
    bool ok = true;
    try
    {
        data.resize(file->GetSize());
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
    }
    // A short read counts as a failure. An empty file skips the read and is refused by the return
    // below, so callers that get true can rely on at least one byte.
    if (ok && !data.empty())
        ok = file->Read(data.data(), static_cast<uint32_t>(data.size())) == data.size();
    storage->Close(file);
    return ok && !data.empty();
}
} // namespace

// Returns null both when the file cannot be read and when the texture cannot be created. The file
// bytes live only until the function returns, so the creation call has to finish with them before
// then.
IDirect3DCubeTexture9* LoadCubeTexture(const std::string& name)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    std::vector<unsigned char> data;
    if (!ReadStorageFile(name, data))
        return nullptr;
    IDirect3DCubeTexture9* texture = nullptr;
    if (FAILED(dm->CreateCubeTextureFromFileInMemory(data.data(), static_cast<UINT>(data.size()), &texture)))
        texture = nullptr;
    return texture;
}

// Follows the same path as LoadCubeTexture, with the same null result on failure, for a plain 2D
// texture.
IDirect3DTexture9* LoadTexture(const std::string& name)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    std::vector<unsigned char> data;
    if (!ReadStorageFile(name, data))
        return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(dm->CreateTextureFromFileInMemory(data.data(), static_cast<UINT>(data.size()), &texture)))
        texture = nullptr;
    return texture;
}

// Differs from LoadTexture in passing fixed creation arguments and the caller's info pointer. If
// the file cannot be read, it returns before info is handed on, so the caller should look at info
// only after a non-null result.
IDirect3DTexture9* LoadTextureEx(const std::string& name, D3DXIMAGE_INFO* info)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    std::vector<unsigned char> data;
    if (!ReadStorageFile(name, data))
        return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(dm->CreateTextureFromFileInMemoryEx(data.data(), static_cast<UINT>(data.size()), 512, 256, 1,
                                                   D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT, info, &texture)))
        texture = nullptr;
    return texture;
}

// --- projection ----------------------------------------------------------------------

D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* point)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    // Zeroed first, so without a device the width and height are 0 and the resulting x and y are 0
    // as well.
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = dm->GetDevice())
        device->GetViewport(&viewport);

    D3DXMATRIX viewProjection;
    // Direct3D uses row vectors, so the view matrix comes first in the product; swapping the two
    // would give a different transform.
    D3DXMatrixMultiply(&viewProjection, static_cast<const D3DXMATRIX*>(dm->GetTransform(D3DTS_VIEW)),
                       static_cast<const D3DXMATRIX*>(dm->GetTransform(D3DTS_PROJECTION)));
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, point, &viewProjection);

    // A point in the camera's own plane has w = 0 and no projection; it is
    // taken a hair in front of (or, for -0, behind) the eye instead of
    // producing infinities. Points behind the eye keep their negative w and
    // so project mirrored.
    const float minW = kFloatEpsilon;
    float w = clip.w;
    if (std::fabs(w) < minW)
        w = std::signbit(w) ? -minW : minW;

    // Maps -1..1 to 0..width, and flips y because screen rows grow downwards. With clip x and y of
    // 1, w of 2 and an 800 by 600 viewport, x is 0.75 * 800 = 600 and y is 0.25 * 600 = 150.
    out->x = (clip.x / w * 0.5f + 0.5f) * static_cast<float>(viewport.Width);
    out->y = (0.5f - clip.y / w * 0.5f) * static_cast<float>(viewport.Height);
    // Depth is the clip-space z, not divided by w, so it is not a 0..1 depth buffer value.
    out->z = clip.z;
    return out;
}

// --- fog ------------------------------------------------------------------------------------

namespace
{
// Linear fog uses a start and an end, the other modes a density. Direct3D takes these float
// settings as raw bits in a DWORD; a plain numeric cast would turn 0.5 into 0.
void ApplyFogRange(CDeviceManager* dm, const FogState& fog)
{
    if (fog.mode == D3DFOG_LINEAR)
    {
        dm->SetRenderState(D3DRS_FOGSTART, FloatBits(fog.start));
        dm->SetRenderState(D3DRS_FOGEND, FloatBits(fog.end));
    }
    else
        dm->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
}
} // namespace

// Fog computed per pixel. Fog is enabled whatever the mode is, whereas ApplyVertexFog switches it
// off for D3DFOG_NONE.
void FogState::ApplyTableFog() const
{
    CDeviceManager* dm = CDeviceManager::Instance();
    dm->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dm->SetRenderState(D3DRS_FOGCOLOR, color);
    dm->SetRenderState(D3DRS_FOGTABLEMODE, mode);
    ApplyFogRange(dm, *this);
}

void FogState::ApplyVertexFog() const
{
    CDeviceManager* dm = CDeviceManager::Instance();
    dm->SetRenderState(D3DRS_FOGENABLE, mode != D3DFOG_NONE ? TRUE : FALSE);
    dm->SetRenderState(D3DRS_FOGCOLOR, color);
    dm->SetRenderState(D3DRS_FOGVERTEXMODE, mode);
    ApplyFogRange(dm, *this);
    if (rangeFog)
        dm->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}
} // namespace DXUtil

// --- the tuning-controlled debug texture -----------------------------------------------

namespace
{
// The leaf's first value, marked as read.
float ReadLeaf(TuningControl::CLeaf* leaf)
{
    // Reading is not passive: it clears the leaf's removed mark and flags the value as accessed.
    leaf->ClearRemoved();
    TuningControl::CValue& value = leaf->GetValue(0);
    value.m_Accessed = true;
    return value.m_Current;
}
} // namespace

void DrawDebugTexture(IDirect3DTexture9* texture, TuningControl* tuning, const std::string& prefix)
{
    // Makes the prefix end in exactly one added dot if it has none, so "Debug" and "Debug." both
    // lead to "Debug.Enable".
    std::string p = prefix;
    if (p.empty() || p.back() != '.')
        p += '.';
    // A zero leaves before the other five leaves are looked up or created.
    if (ReadLeaf(tuning->GetLeaf(p + "Enable")) == 0.0f)
        return;

    struct Setting
    {
        const char* name;
        float fallback;
    };
    const Setting settings[5] = {{"X", 200}, {"Y", 10}, {"Width", 300}, {"Height", 300}, {"Alpha", 255}};
    int values[5];
    for (int i = 0; i < 5; ++i)
    {
        const std::string name = p + settings[i].name;
        // The fallback is written only when the leaf does not exist yet, so a value that has been
        // tuned is not overwritten. The check must come before GetLeaf is called for that name.
        if (!tuning->Exists(name))
            tuning->GetLeaf(name)->GetValue(0).SetValue(settings[i].fallback);
        values[i] = static_cast<int>(ReadLeaf(tuning->GetLeaf(name)));
    }

    IDirect3DDevice9* device = nullptr;
    // The texture is checked only after the settings are read, so the leaves exist even when there
    // is nothing to draw.
    if (!texture || FAILED(texture->GetDevice(&device)) || !device)
        return;
    // Width and height become right and bottom edges: the fallbacks give 200, 10, 500, 310.
    const RECT rect = {values[0], values[1], values[0] + values[2], values[1] + values[3]};
    DXUtil::DrawTextureRect(device, rect, texture, static_cast<BYTE>(values[4]), D3DBLEND_SRCALPHA,
                            D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
    // GetDevice added a reference to the device, which has to be given back here.
    device->Release();
}
