// The random blur, the bright-pass filter and the bloom composer.
#include "Engine/Graphics/BlurRender.h"

#include "Engine/Graphics/CheckedCall.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/ManagedTexture.h"
#include "Engine/Graphics/PixelFormats.h"
#include "Engine/Utils/ErrorName.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"

#include <cmath>
#include <cstdlib>

namespace
{
// The offsets of every blur: refilled by each construction.
std::vector<CRandomBlur::TOffset>& OffsetTable()
{
    // Allocated once and not deleted, so the table is still there while static objects are
    // destroyed at exit.
    static std::vector<CRandomBlur::TOffset>* s_Table = new std::vector<CRandomBlur::TOffset>();
    return *s_Table;
}

// The total-blur curve shared by every blur.
struct TTotalBlurCurve
{
    int threshold = 5;
    int passes = 5;
    int steps = 4;
    float displacementPerUnit = 0.0001f;
};
// Every completed CRandomBlur construction puts the defaults back, so a custom curve has to be set
// after the last blur is built.
TTotalBlurCurve g_Curve;

// The Box-Muller transform: two uniform numbers give one normally distributed number. u stays
// above 0 because log(0) is infinite; its lower bound of 0.0001 also limits the result to about
// 4.3 either way.
float NormalDeviate()
{
    const float u = RandomFloat(0.0001f, 0.9999f);
    const float v = RandomFloat(0.0f, 1.0f);
    return std::sqrt(-2.0f * std::log(u)) * std::cos(6.2831855f * v);
}

// Clearing first keeps the table at OffsetCount entries however many blurs are built. Blurs that
// already exist read the new offsets from then on.
void FillOffsetTable()
{
    std::vector<CRandomBlur::TOffset>& table = OffsetTable();
    table.clear();
    table.reserve(CRandomBlur::OffsetCount);
    for (int i = 0; i < CRandomBlur::OffsetCount; ++i)
    {
        const float g1 = NormalDeviate();
        const float g2 = NormalDeviate();
        table.push_back({g2, g1});
    }
}

// A weight as a colour channel: rounded, clamped to 0..255.
DWORD WeightChannel(float weight)
{
    // The cast drops the fraction, so adding 0.5 rounds positive values: 0.25 gives 64.25 and
    // becomes 64. A weight of 1.5 gives 383 and is held at 255.
    const int c = static_cast<int>(weight * 255.0f + 0.5f);
    return static_cast<DWORD>(c < 0 ? 0 : (c > 255 ? 255 : c));
}

// A count above 1 means that another holder remains, so this one just gives up its reference. The
// pointer is cleared either way, which makes a second call do nothing.
void ReleaseTarget(CManagedTexture*& target)
{
    if (!target)
        return;
    // The last holder deletes through the whole object's own pointer.
    if (target->GetRefCount() > 1)
        target->Release();
    else
        delete target;
    target = nullptr;
}

template <typename T> void SafeRelease(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}

// Pre-transformed vertex with one coordinate set.
struct TQuadVertex
{
    // Positions are already in pixels, so rhw is 1 and no transform applies. The order of the
    // members must match D3DFVF_XYZRHW | D3DFVF_TEX1.
    float x, y, z, rhw;
    float u, v;
};

// The six corners of a quad as two triangles: (left, top), (right, top),
// (right, bottom) and (left, top), (right, bottom), (left, bottom), as
// (x, y) corner flags.
const int kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};

// Makes the texture's first level the device's render target.
HRESULT SetTargetTexture(IDirect3DDevice9* device, IDirect3DTexture9* texture)
{
    // GetSurfaceLevel adds a reference that is given back here; the device holds its own while the
    // surface is bound. Setting a render target also resets the viewport to the whole target, so
    // callers restore their viewport afterwards.
    IDirect3DSurface9* level0 = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &level0);
    if (SUCCEEDED(hr))
    {
        hr = device->SetRenderTarget(0, level0);
        level0->Release();
    }
    return hr;
}
} // namespace

// --- CRandomBlur ------------------------------------------------------------------------

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width, void* unused,
                         bool modulate)
    : m_Device(device), m_Source(source), m_Modulate(modulate)
{
    (void)unused;
    CDeviceManager::Instance();
    if (!device || !source)
    {
        m_Valid = false;
        return;
    }

    // These three queries only test that the device can report the state Render has to save. Each
    // surface that comes back carries a reference and is released at once.
    IDirect3DSurface9* surface = nullptr;
    if (D3D_FAILED(device->GetRenderTarget(0, &surface)))
        m_Valid = false;
    else
        surface->Release();
    surface = nullptr;
    // Direct3D reports an error when no depth surface is bound, so a blur built in that state is
    // marked invalid.
    if (D3D_FAILED(device->GetDepthStencilSurface(&surface)))
        m_Valid = false;
    else
        surface->Release();
    D3DVIEWPORT9 viewport;
    if (FAILED(device->GetViewport(&viewport)))
        m_Valid = false;

    D3DSURFACE_DESC desc = {};
    source->GetLevelDesc(0, &desc);
    UINT targetWidth = desc.Width;
    UINT targetHeight = desc.Height;
    if (targetWidth == 0 || targetHeight == 0)
        LogPrintf(g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", targetWidth, targetHeight);
    // The given size replaces the source's only when both numbers are non-zero: a height of 256
    // with a width of 0 keeps the source's size. Signs are dropped. Note that height comes before
    // width in the parameters.
    if (height != 0 && width != 0)
    {
        targetHeight = static_cast<UINT>(std::abs(height));
        targetWidth = static_cast<UINT>(std::abs(width));
    }
    if (targetWidth == 0 || targetHeight == 0)
        LogPrintf(g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", targetWidth, targetHeight);

    // Two targets are needed because a texture cannot be read and drawn to in the same pass; the
    // passes alternate between them.
    for (CManagedTexture*& target : m_Targets)
    {
        ReleaseTarget(target);
        target = new CManagedTexture(targetWidth, targetHeight, 1, desc.Format, D3DUSAGE_RENDERTARGET,
                                     D3DPOOL_DEFAULT);
        target->AddRef();
    }

    m_TargetRect = {0, 0, static_cast<LONG>(targetWidth), static_cast<LONG>(targetHeight)};
    // Covers the whole target; RenderPass sets it before each pass.
    m_TargetViewport = {0, 0, targetWidth, targetHeight, 0.0f, 1.0f};
    if (targetWidth == 0 || targetHeight == 0)
        LogPrintf(g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", targetWidth, targetHeight);

    FillOffsetTable();
    g_Curve = TTotalBlurCurve();

    D3DCAPS9 caps = {};
    device->GetDeviceCaps(&caps);
    m_MaxTextures = static_cast<int>(caps.MaxSimultaneousTextures);
    // Four floats of position plus two for each coordinate set, sized for the largest batch the
    // device allows. With 8 textures that is 20 floats, a stride of 80 bytes, and 120 floats of
    // scratch space for the six vertices.
    m_FloatsPerVertex = 2 * m_MaxTextures + 4;
    m_Stride = static_cast<UINT>(4 * m_FloatsPerVertex);
    m_Scratch.assign(static_cast<size_t>(6 * m_FloatsPerVertex), 0.0f);
    m_SourceChanged = false;
}

CRandomBlur::~CRandomBlur()
{
    for (CManagedTexture*& target : m_Targets)
        ReleaseTarget(target);
}

const std::vector<CRandomBlur::TOffset>& CRandomBlur::GetOffsetTable()
{
    return OffsetTable();
}

// The curve is shared by all blurs and is read when SetTotalBlur runs. A blur that already has its
// passes and steps keeps them until that next call.
void CRandomBlur::SetTotalBlurCurve(int passes, int steps, float displacementPerUnit, int threshold)
{
    g_Curve.passes = passes;
    g_Curve.steps = steps;
    g_Curve.displacementPerUnit = displacementPerUnit;
    g_Curve.threshold = threshold;
}

// A change in any of the three values drops the cached result. Negative counts are stored as 0,
// which makes Render return the source without drawing.
void CRandomBlur::SetBlurParams(int passes, int steps, float displacement)
{
    if (passes != m_Passes || steps != m_Steps || displacement != m_Displacement)
        m_ResultValid = false;
    m_Displacement = displacement;
    m_Passes = passes < 0 ? 0 : passes;
    m_Steps = steps < 0 ? 0 : steps;
}

// Turns one strength number into passes, steps and displacement. Below the threshold the counts
// grow with the displacement held tiny; from the threshold on the counts stay full and the
// displacement grows.
void CRandomBlur::SetTotalBlur(int total)
{
    if (total != m_TotalBlur)
        m_ResultValid = false;
    m_TotalBlur = total;
    const TTotalBlurCurve& c = g_Curve;
    if (total <= 0)
    {
        m_Passes = 0;
        m_Steps = 0;
        m_Displacement = 0.0f;
    }
    else if (total < c.threshold)
    {
        // With the default curve a total of 3 gives a fraction of 0.6, so 3 passes and, from 2.4
        // cut down, 2 steps. A total of 1 gives 1 pass but 0 steps, and Render then returns the
        // source.
        const float fraction = static_cast<float>(total) * (1.0f / static_cast<float>(c.threshold));
        m_Passes = static_cast<int>(static_cast<float>(c.passes) * fraction);
        m_Steps = static_cast<int>(static_cast<float>(c.steps) * fraction);
        // Just above the 1e-7 below which Render skips the blur, so the passes still run although
        // their samples almost coincide.
        m_Displacement = 0.000001f;
    }
    else
    {
        m_Passes = c.passes;
        m_Steps = c.steps;
        // With the default curve a total of 15 gives 10 * 0.0001 + 0.000001 = 0.001001. The small
        // constant keeps a total equal to the threshold above Render's cutoff.
        m_Displacement = static_cast<float>(total - c.threshold) * c.displacementPerUnit + 0.000001f;
    }
}

// The flag is set even when the same texture is passed again, so a caller can use this to force a
// redraw after the texture's contents have changed.
void CRandomBlur::SetSource(IDirect3DTexture9* texture)
{
    m_Source = texture;
    m_SourceChanged = true;
}

// The vertex format holds its number of coordinate sets in a bit field, so count is shifted into
// place: 2 gives the same bits as D3DFVF_TEX2. Each set defaults to two floats, as the vertices
// here have. Direct3D allows at most 8 sets.
DWORD CRandomBlur::GetTextureFVF(int count)
{
    if (count < 0 || count > 8)
    {
        LogPrintf(g_Log, "CRandomBlur::GetTextureFVF bad texture count %d.\n", count);
        return D3DFVF_XYZRHW;
    }
    return D3DFVF_XYZRHW | (static_cast<DWORD>(count) << D3DFVF_TEXCOUNT_SHIFT);
}

IDirect3DTexture9* CRandomBlur::GetTargetTexture(int index)
{
    if (index < 0 || index > 1 || !m_Targets[index])
        return nullptr;
    return m_Targets[index]->GetTexture();
}

void CRandomBlur::SaveRenderTarget()
{
    // The pointers are kept without a reference: the device holds the
    // surfaces while they are bound, and they are bound again at once.
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(m_Device->GetRenderTarget(0, &surface)))
    {
        m_Valid = false;
        m_SavedRenderTarget = nullptr;
    }
    else
    {
        m_SavedRenderTarget = surface;
        surface->Release();
    }
    surface = nullptr;
    if (FAILED(m_Device->GetDepthStencilSurface(&surface)))
    {
        m_Valid = false;
        m_SavedDepthSurface = nullptr;
    }
    else
    {
        m_SavedDepthSurface = surface;
        surface->Release();
    }
    if (FAILED(m_Device->GetViewport(&m_SavedViewport)))
        m_Valid = false;
}

HRESULT CRandomBlur::RestoreRenderTarget()
{
    // The order matters: setting the render target resets the viewport, so the saved viewport goes
    // last. A saved depth surface of null leaves the device without one. The first failure ends
    // the chain and marks the blur invalid.
    HRESULT hr = m_Device->SetRenderTarget(0, m_SavedRenderTarget);
    if (SUCCEEDED(hr))
        hr = m_Device->SetDepthStencilSurface(m_SavedDepthSurface);
    if (SUCCEEDED(hr))
        hr = m_Device->SetViewport(&m_SavedViewport);
    if (D3D_FAILED(hr))
    {
        m_Valid = false;
        return hr;
    }
    return S_OK;
}

// Runs the passes, or reuses the last result, and returns the texture that holds the picture. That
// is the source itself when there is nothing to blur, otherwise one of the two targets, whose
// contents last until the next redraw. An invalid blur returns null.
IDirect3DTexture9* CRandomBlur::Render()
{
    if (!m_Valid)
        return nullptr;
    SaveRenderTarget();
    // Zero steps must not reach RenderPass, which divides by the step count.
    if (m_Steps == 0 || m_Passes == 0 || std::fabs(m_Displacement) < 1e-7f)
    {
        RestoreRenderTarget();
        return m_Source;
    }

    // The old picture is reused only when caching is on, a result exists and the source was not
    // set again since.
    if (!m_Caching || !m_ResultValid || m_SourceChanged)
    {
        m_SourceChanged = false;
        // The first pass reads the source. After that pass 1 reads target 0 and writes target 1,
        // pass 2 reads target 1 and writes target 0, and so on, so a pass does not read what it
        // draws to.
        HRESULT hr = RenderPass(m_Source, m_Targets[0]->GetTexture(), 0);
        for (int pass = 1; pass < m_Passes && SUCCEEDED(hr); ++pass)
            hr = RenderPass(m_Targets[(pass + 1) % 2]->GetTexture(), m_Targets[pass % 2]->GetTexture(), pass);
        // The device's targets are put back after a failed pass as well.
        if (D3D_FAILED(hr))
            m_Valid = false;
        // The restore stands first in the condition so that it runs whether or not a pass failed.
        if (FAILED(RestoreRenderTarget()) || FAILED(hr))
            return nullptr;
        m_ResultValid = true;
    }
    // The target the last pass wrote: 5 passes end in target 0, 2 passes in target 1.
    return m_Targets[(m_Passes - 1) % 2]->GetTexture();
}

// Averages m_Steps shifted copies of the source into the target. The copies are added together by
// blending, each at an equal share of the weight, in as few draws as the device's texture count
// allows.
HRESULT CRandomBlur::RenderPass(IDirect3DTexture9* source, IDirect3DTexture9* target, int pass)
{
    if (!source || !target)
    {
        // A target whose texture could not be created.
        m_Valid = false;
        return E_FAIL;
    }
    HRESULT hr = SetTargetTexture(m_Device, target);
    if (SUCCEEDED(hr))
        hr = m_Device->SetDepthStencilSurface(nullptr);
    if (D3D_FAILED(hr))
    {
        m_Valid = false;
        return hr;
    }
    // Not the checked call: the sizes, which tell a target that does not hold
    // the viewport, come before the line that says where it failed. The pass
    // is skipped and the blur is not used again.
    if (FAILED(m_Device->SetViewport(&m_TargetViewport)))
    {
        D3DSURFACE_DESC desc = {};
        source->GetLevelDesc(0, &desc);
        LogPrintf(g_Log, "ViewPort.W = %i, ViewPort.H = %i \n", static_cast<int>(m_TargetViewport.Width),
                  static_cast<int>(m_TargetViewport.Height));
        LogPrintf(g_Log, " Texture.W = %i,  Texture.H = %i \n", static_cast<int>(desc.Width),
                  static_cast<int>(desc.Height));
        LOG_ERROR_HERE();
        m_Valid = false;
        return S_OK;
    }
    // Every draw below adds to what is there, so the sum has to start from black.
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);

    CDeviceManager* dm = CDeviceManager::Instance();
    dm->PushStates();
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dm->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

    const int n = m_Steps;
    // Equal shares: 4 steps weigh 0.25 each and together give the source's brightness. Modulation
    // scales that total by m_ModulateFactor.
    float weight = 1.0f / static_cast<float>(n);
    if (m_Modulate)
        weight *= m_ModulateFactor;
    const std::vector<TOffset>& table = OffsetTable();
    const size_t size = table.size();
    // The mean of this pass's offsets is subtracted from each of them when drawing, so the samples
    // spread around the pixel and the picture does not drift. Offsets of 1, 2, 3 and 6 have a mean
    // of 3 and become -2, -1, 0 and 3.
    m_MeanX = m_MeanY = 0.0f;
    if (size > 0)
    {
        for (int i = 0; i < n; ++i)
        {
            // Each pass takes the next run of n entries: with 4 steps, pass 2 starts at entry 8.
            // The index wraps at the table's end. The lookups in the drawing code must choose the
            // same entries, or the mean would belong to other offsets.
            const TOffset& e = table[(static_cast<size_t>(pass) * n + i) % size];
            m_MeanX += e.x;
            m_MeanY += e.y;
        }
        m_MeanX /= static_cast<float>(n);
        m_MeanY /= static_cast<float>(n);
    }

    int k = 0;
    // Each turn draws as many samples as one quad can hold. With 8 textures, 10 steps become a
    // quad of 8 and one of 2, while 9 steps become a quad of 8 and a single-texture quad.
    while (k < n)
    {
        const int remaining = n - k;
        if (remaining < 2 || m_MaxTextures < 2)
        {
            float shiftU = 0.0f, shiftV = 0.0f;
            if (size > 0)
            {
                const TOffset& e = table[(static_cast<size_t>(k) + static_cast<size_t>(n) * pass) % size];
                shiftU = m_Displacement * (e.x - m_MeanX);
                shiftV = m_Displacement * (e.y - m_MeanY);
            }
            DrawQuad(weight, shiftU, shiftV, source);
            k += 1;
        }
        else if (remaining > m_MaxTextures)
        {
            DrawMultiTextureQuad(k, m_MaxTextures, pass, source, weight);
            k += m_MaxTextures;
        }
        else
        {
            DrawMultiTextureQuad(k, remaining, pass, source, weight);
            k = n;
        }
    }
    dm->PopStates();
    return S_OK;
}

// Draws one weighted sample over the whole target. Blending comes from RenderPass, whose states
// are still in force beneath the ones pushed here.
void CRandomBlur::DrawQuad(float weight, float shiftU, float shiftV, IDirect3DTexture9* source)
{
    const float width = static_cast<float>(m_TargetRect.right - m_TargetRect.left);
    const float height = static_cast<float>(m_TargetRect.bottom - m_TargetRect.top);
    // Direct3D 9 puts pixel centres on whole coordinates but texel centres at half ones. The quad
    // starts at 0, so the texture coordinates move by half a texel instead: 0.5 / 256 for a width
    // of 256. Without it, each pass would shift and soften the picture.
    const float halfU = width > 0 ? 0.5f / width : 0.0f;
    const float halfV = height > 0 ? 0.5f / height : 0.0f;
    TQuadVertex vertices[6];
    for (int i = 0; i < 6; ++i)
    {
        const int cu = kCorners[i][0], cv = kCorners[i][1];
        vertices[i].x = static_cast<float>(cu ? m_TargetRect.right : m_TargetRect.left);
        vertices[i].y = static_cast<float>(cv ? m_TargetRect.bottom : m_TargetRect.top);
        vertices[i].z = 0.0f;
        vertices[i].rhw = 1.0f;
        vertices[i].u = shiftU + halfU + static_cast<float>(cu);
        vertices[i].v = shiftV + halfV + static_cast<float>(cv);
    }

    CDeviceManager* dm = CDeviceManager::Instance();
    dm->PushStates();
    // Shifted samples reach past the picture's edge; mirroring fills them with nearby content,
    // where wrapping would bring in the opposite side.
    dm->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    dm->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    dm->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m_Device->SetTexture(0, source);
    const DWORD c = WeightChannel(weight);
    // The texture factor carries the weight to the fixed-function stages: 0.25 becomes 64 in each
    // colour channel.
    dm->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, c, c, c));
    // At full weight the texture is taken as it is and the multiplication is left out.
    if (std::fabs(1.0f - weight) < 0.00001f)
    {
        dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    }
    else
    {
        dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dm->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    }
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // A disabled stage ends the chain, so settings left in later stages have no effect.
    dm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dm->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dm->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dm->SetRenderState(D3DRS_DEPTHBIAS, 0);
    m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // With no shaders set the fixed-function stages above do the work; a shader left bound would
    // override them.
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TQuadVertex));
    m_Device->SetTexture(0, nullptr);
    dm->PopStates();
}

// Draws count samples in one quad, one per texture stage. Each stage binds the same source but
// reads its own coordinate set, and the set carries that sample's shift. count must not exceed
// m_MaxTextures, for which the scratch vertices are laid out.
void CRandomBlur::DrawMultiTextureQuad(int firstStep, int count, int pass, IDirect3DTexture9* source, float weight)
{
    const float width = static_cast<float>(m_TargetRect.right - m_TargetRect.left);
    const float height = static_cast<float>(m_TargetRect.bottom - m_TargetRect.top);
    const float halfU = width > 0 ? 0.5f / width : 0.0f;
    const float halfV = height > 0 ? 0.5f / height : 0.0f;
    const std::vector<TOffset>& table = OffsetTable();
    const size_t size = table.size();
    for (int i = 0; i < 6; ++i)
    {
        // Vertices are spaced for the full set count even in a smaller batch. The sets past count
        // may hold old values, which no active stage reads.
        float* vertex = &m_Scratch[static_cast<size_t>(i * m_FloatsPerVertex)];
        const int cu = kCorners[i][0], cv = kCorners[i][1];
        vertex[0] = static_cast<float>(cu ? m_TargetRect.right : m_TargetRect.left);
        vertex[1] = static_cast<float>(cv ? m_TargetRect.bottom : m_TargetRect.top);
        vertex[2] = 0.0f;
        vertex[3] = 1.0f;
        for (int j = 0; j < count; ++j)
        {
            float x = 0.0f, y = 0.0f;
            if (size > 0)
            {
                // firstStep is the number of samples drawn by earlier quads of this pass, so a
                // second quad carries on in the table where the first one stopped.
                const TOffset& e =
                    table[(static_cast<size_t>(j) + static_cast<size_t>(pass) * m_Steps + firstStep) % size];
                x = e.x - m_MeanX;
                y = e.y - m_MeanY;
            }
            // Two floats per set after the four of the position: sample 0 fills floats 4 and 5,
            // sample 1 fills 6 and 7.
            vertex[4 + 2 * j] = m_Displacement * x + halfU + static_cast<float>(cu);
            vertex[5 + 2 * j] = m_Displacement * y + halfV + static_cast<float>(cv);
        }
    }

    CDeviceManager* dm = CDeviceManager::Instance();
    dm->PushStates();
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dm->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dm->SetRenderState(D3DRS_DEPTHBIAS, 0);
    const DWORD c = WeightChannel(weight);
    // Alpha holds the weight as well, because the stages after the first take it from there.
    dm->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(c, c, c, c));
    for (int stage = 0; stage < count; ++stage)
    {
        const DWORD s = static_cast<DWORD>(stage);
        if (stage == 0)
        {
            dm->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
            dm->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            dm->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        }
        else
        {
            // This operation gives arg1's colour plus arg1's alpha times arg2's colour. The
            // running sum is arg1 and its alpha is the weight, so each stage adds one more
            // weighted sample. With arguments swapped the sum itself would be scaled.
            dm->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR);
            dm->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_CURRENT);
            dm->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TEXTURE);
        }
        // Keeps the weight in the running alpha for the next stage to use.
        dm->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dm->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        dm->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        dm->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
        dm->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
        m_Device->SetTexture(s, source);
    }
    // Ends the chain after the last sample. With 8 samples there is no further stage to switch
    // off.
    if (count < 8)
    {
        dm->SetTextureStageState(static_cast<DWORD>(count), D3DTSS_COLOROP, D3DTOP_DISABLE);
        dm->SetTextureStageState(static_cast<DWORD>(count), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Uses m_MaxTextures and not count, because the format has to describe the full vertex that
    // m_Stride steps over.
    m_Device->SetFVF(GetTextureFVF(m_MaxTextures));
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_Scratch.data(), m_Stride);
    // The source may be the next pass's target: no stage keeps it bound.
    for (int stage = 0; stage < count; ++stage)
        m_Device->SetTexture(static_cast<DWORD>(stage), nullptr);
    dm->PopStates();
}

// --- CBrillianceSelector ------------------------------------------------------------------

CBrillianceSelector::CBrillianceSelector(IDirect3DDevice9* device, IDirect3DTexture9* source,
                                         IDirect3DTexture9* target, float threshold)
    : m_Device(device), m_Source(source), m_Target(target)
{
    if (!device)
    {
        m_Valid = false;
        return;
    }
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)))
    {
        surface->GetDesc(&m_BackBufferDesc);
        surface->Release();
    }
    else
        m_Valid = false;
    surface = nullptr;
    // A missing depth surface is accepted here, since the filter draws without one.
    if (SUCCEEDED(device->GetDepthStencilSurface(&surface)))
    {
        surface->GetDesc(&m_DepthDesc);
        surface->Release();
    }

    TexelColour colour;
    // The dot product stage in Render treats 0.5 as zero. Subtracting threshold - 0.5 moves a
    // channel equal to the threshold to exactly that point. A threshold of 0.75 gives 0.25, or 64
    // as a channel; thresholds below 0.5 are held at 0.
    const float channel = threshold - 0.5f < 0.0f ? 0.0f : threshold - 0.5f;
    colour.red = colour.green = colour.blue = channel;
    colour.alpha = 1.0f;
    const DWORD c = WeightChannel(channel);
    m_ThresholdColor = D3DCOLOR_ARGB(255, c, c, c);
    // One texel is enough because the whole quad subtracts the same colour. The managed pool lets
    // the texture be locked and filled from here.
    m_Threshold = new CManagedTexture(1, 1, 1, m_BackBufferDesc.Format, 0, D3DPOOL_MANAGED);
    m_Threshold->AddRef();
    IDirect3DTexture9* texture = m_Threshold->GetTexture();
    D3DLOCKED_RECT locked;
    if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
    {
        if (!WriteTexelColour(locked.pBits, m_BackBufferDesc.Format, 0, colour))
            m_Valid = false;
        texture->UnlockRect(0);
    }
    else
        m_Valid = false;
}

CBrillianceSelector::~CBrillianceSelector()
{
    ReleaseTarget(m_Threshold);
}

// Draws the parts of the source brighter than the threshold into the target and leaves the rest
// black, in one quad with eight texture stages. The device's targets and viewport are put back at
// the end.
HRESULT CBrillianceSelector::Render()
{
    if (!m_Valid || !m_Source || !m_Target)
        return E_FAIL;
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    // Both calls add a reference to the surface they return, so every way out from here has to
    // release them.
    m_Device->GetRenderTarget(0, &savedTarget);
    m_Device->GetDepthStencilSurface(&savedDepth);
    D3DVIEWPORT9 savedViewport;
    m_Device->GetViewport(&savedViewport);

    HRESULT hr = SetTargetTexture(m_Device, m_Target);
    if (SUCCEEDED(hr))
        hr = m_Device->SetDepthStencilSurface(nullptr);
    if (D3DFailedLog(hr, "Failed to set render target in %s: %s\n", "CBrillianceSelector::Render"))
    {
        m_Valid = false;
        m_Device->SetRenderTarget(0, savedTarget);
        m_Device->SetDepthStencilSurface(savedDepth);
        SafeRelease(savedTarget);
        SafeRelease(savedDepth);
        return hr;
    }
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);

    D3DSURFACE_DESC desc = {};
    m_Target->GetLevelDesc(0, &desc);
    struct TVertex
    {
        float x, y, z, rhw;
        // Given as 0 for each vertex, so the first stage's addition leaves the source's colour
        // unchanged.
        D3DCOLOR color;
        float u, v;
    } vertices[6];
    for (int i = 0; i < 6; ++i)
    {
        const int cu = kCorners[i][0], cv = kCorners[i][1];
        // The quad itself moves by half a pixel here, while the texture coordinates stay at 0 and
        // 1. For a width of 512 it runs from -0.5 to 511.5, which lines texels up with pixels when
        // the sizes match.
        vertices[i] = {cu ? static_cast<float>(desc.Width) - 0.5f : -0.5f,
                       cv ? static_cast<float>(desc.Height) - 0.5f : -0.5f,
                       0.0f,
                       1.0f,
                       0,
                       static_cast<float>(cu),
                       static_cast<float>(cv)};
    }

    CDeviceManager* dm = CDeviceManager::Instance();
    dm->PushStates();
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dm->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dm->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    IDirect3DTexture9* threshold = m_Threshold->GetTexture();
    // 0: the source plus the vertex colour; 1: minus the threshold colour;
    // 2: the dot product with white; 3 to 6: four 4x modulations make a hard
    // mask of what is left; 7: the source times the mask.
    const struct
    {
        DWORD op, arg1, arg2;
        IDirect3DTexture9* texture;
    } stages[8] = {{D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, m_Source},
                   {D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE, threshold},
                   {D3DTOP_DOTPRODUCT3, D3DTA_CURRENT, D3DTA_TFACTOR, nullptr},
                   {D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, nullptr},
                   {D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, nullptr},
                   {D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, nullptr},
                   {D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, nullptr},
                   {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, m_Source}};
    // With a threshold of 0.75, a grey of 0.8 becomes 0.55 after the subtraction, which the dot
    // product reads as 0.1 per channel and sums to 0.3. A grey of 0.7 gives a negative sum,
    // clamped to 0. The four modulations multiply by 256, so even 1/255 reaches full white, while
    // 0 stays black.
    for (DWORD s = 0; s < 8; ++s)
    {
        dm->SetTextureStageState(s, D3DTSS_COLOROP, stages[s].op);
        dm->SetTextureStageState(s, D3DTSS_COLORARG1, stages[s].arg1);
        dm->SetTextureStageState(s, D3DTSS_COLORARG2, stages[s].arg2);
        dm->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dm->SetTextureStageState(s, D3DTSS_ALPHAARG1, s == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT);
        // The vertices carry a single coordinate set, which all the stages share.
        dm->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
        dm->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dm->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        m_Device->SetTexture(s, stages[s].texture);
    }
    m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TVertex));
    for (DWORD s = 0; s < 8; ++s)
        m_Device->SetTexture(s, nullptr);
    dm->PopStates();

    // The viewport comes after the render target, which resets it when set.
    m_Device->SetRenderTarget(0, savedTarget);
    m_Device->SetDepthStencilSurface(savedDepth);
    m_Device->SetViewport(&savedViewport);
    SafeRelease(savedTarget);
    SafeRelease(savedDepth);
    return S_OK;
}

// --- CBloomComposer -----------------------------------------------------------------------

CBloomComposer::CBloomComposer(IDirect3DDevice9* device, IDirect3DTexture9* source, float threshold)
    : m_Device(device), m_Source(source)
{
    if (!device || !source)
    {
        m_Valid = false;
        return;
    }
    D3DSURFACE_DESC sourceDesc = {};
    source->GetLevelDesc(0, &sourceDesc);
    m_Width = sourceDesc.Width;
    m_Height = sourceDesc.Height;

    D3DSURFACE_DESC backBuffer = {};
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)))
    {
        surface->GetDesc(&backBuffer);
        surface->Release();
    }
    D3DDISPLAYMODE mode = {};
    device->GetDisplayMode(0, &mode);
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    D3DDEVICE_CREATION_PARAMETERS creation = {};
    device->GetCreationParameters(&creation);
    // The back buffer's format stands unless the adapter can render to one of the candidates. The
    // first match wins, so the 32-bit formats are preferred to the 16-bit ones.
    m_IntermediateFormat = backBuffer.Format;
    const D3DFORMAT candidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};
    for (D3DFORMAT format : candidates)
    {
        if (d3d && SUCCEEDED(d3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format,
                                                    D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format)))
        {
            m_IntermediateFormat = format;
            break;
        }
    }
    SafeRelease(d3d);

    // The result has the source's size and format; the working textures below are a fixed 512 by
    // 512 whatever the source measures.
    m_Target = new CManagedTexture(m_Width, m_Height, 1, sourceDesc.Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_Target->AddRef();
    // Render uses number 0 for the bright parts, 1 and 2 in turn for the spreading, and 3 for the
    // sum. The first two take the format chosen above, the others the back buffer's.
    for (int i = 0; i < 4; ++i)
    {
        m_Intermediate[i] = new CManagedTexture(512, 512, 1, i < 2 ? m_IntermediateFormat : backBuffer.Format,
                                                D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
        m_Intermediate[i]->AddRef();
    }
    // The selector draws straight into working texture 0, so that texture has to stay in place for
    // as long as the selector is used.
    m_Selector = new CBrillianceSelector(device, source, m_Intermediate[0]->GetTexture(), threshold);
    if (!m_Selector->IsValid())
        m_Valid = false;
}

CBloomComposer::~CBloomComposer()
{
    delete m_Selector;
    ReleaseTarget(m_Target);
    for (CManagedTexture*& texture : m_Intermediate)
        ReleaseTarget(texture);
}

// Draws source over target at weight / 255, adding to what is there unless clear is set. It leaves
// the render target changed, so the caller has to save and restore it. scale is a divisor and must
// not be 0.
HRESULT CBloomComposer::DrawInto(IDirect3DTexture9* target, IDirect3DTexture9* source, UINT width, UINT height,
                                 BYTE weight, bool clear, float scale)
{
    if (!target || !source)
        return E_FAIL;
    HRESULT hr = SetTargetTexture(m_Device, target);
    if (FAILED(hr))
        return hr;
    if (clear)
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);

    // The source drawn over the whole target, its middle scaled by scale:
    // a scale above 1 spreads what it holds outward.
    const float inset = 0.5f - 0.5f / scale;
    // A scale of 1.02 gives an inset of about 0.0098, so the quad shows the source from 0.0098 to
    // 0.9902. A scale of 1 gives an inset of 0 and shows all of it.
    TQuadVertex vertices[6];
    for (int i = 0; i < 6; ++i)
    {
        const int cu = kCorners[i][0], cv = kCorners[i][1];
        vertices[i] = {cu ? static_cast<float>(width) - 0.5f : -0.5f,
                       cv ? static_cast<float>(height) - 0.5f : -0.5f,
                       0.0f,
                       1.0f,
                       cu ? 1.0f - inset : inset,
                       cv ? 1.0f - inset : inset};
    }
    CDeviceManager* dm = CDeviceManager::Instance();
    dm->PushStates();
    // Blending stays additive even when the target was cleared; adding to black simply stores the
    // source.
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dm->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dm->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, weight, weight, weight));
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dm->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    dm->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    dm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dm->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dm->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dm->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Stretched or resized pictures are sampled between texels, and the interpolation there is
    // part of what softens the glow.
    dm->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dm->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_Device->SetTexture(0, source);
    m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TQuadVertex));
    m_Device->SetTexture(0, nullptr);
    dm->PopStates();
    return S_OK;
}

// Filters out the bright parts, spreads them into a sum and adds that sum to the source in
// m_Target, which it returns. After a failed step the remaining ones are skipped, but the device's
// state is still restored.
IDirect3DTexture9* CBloomComposer::Render()
{
    if (!m_Valid)
        return nullptr;
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    m_Device->GetRenderTarget(0, &savedTarget);
    m_Device->GetDepthStencilSurface(&savedDepth);
    D3DVIEWPORT9 savedViewport;
    m_Device->GetViewport(&savedViewport);

    IDirect3DTexture9* bright = m_Intermediate[0]->GetTexture();
    IDirect3DTexture9* spreadA = m_Intermediate[1]->GetTexture();
    IDirect3DTexture9* spreadB = m_Intermediate[2]->GetTexture();
    IDirect3DTexture9* sum = m_Intermediate[3]->GetTexture();
    IDirect3DTexture9* target = m_Target->GetTexture();
    // A single texture that could not be created fails the whole render before anything is drawn.
    HRESULT hr = bright && spreadA && spreadB && sum && target ? S_OK : E_FAIL;
    if (SUCCEEDED(hr))
        hr = m_Device->SetDepthStencilSurface(nullptr);
    // The selector saves and restores the targets itself. The depth surface was unbound before
    // this call, so it is still unbound for the draws that follow.
    if (SUCCEEDED(hr))
        hr = m_Selector->Render();
    // Spread: each step stretches the last one wider at half its weight and
    // adds it to the sum.
    if (SUCCEEDED(hr))
        hr = DrawInto(sum, bright, 512, 512, 255, true, 1.0f);
    // Step 0 reads bright and writes spreadA, step 1 reads spreadA and writes spreadB, step 2 goes
    // back again. The texture being read is therefore never the one being drawn to.
    IDirect3DTexture9* last = bright;
    IDirect3DTexture9* next = spreadA;
    // The weights run 128, 64, 32 and 16, so wider copies add less light.
    BYTE weight = 128;
    for (int step = 0; step < 4 && SUCCEEDED(hr); ++step)
    {
        // The scales are 1.02, 1.04, 1.06 and 1.08. Each works on the previous step's result, so
        // the last copy is about 1.21 times as wide as the bright picture.
        hr = DrawInto(next, last, 512, 512, 255, true, 1.02f + 0.02f * static_cast<float>(step));
        if (SUCCEEDED(hr))
            hr = DrawInto(sum, next, 512, 512, weight, false, 1.0f);
        last = next;
        next = next == spreadA ? spreadB : spreadA;
        weight = static_cast<BYTE>(weight / 2);
    }
    // The source goes in first, at full weight on a cleared target. The sum is then added without
    // a clear, which would wipe the source out again.
    if (SUCCEEDED(hr))
        hr = DrawInto(target, m_Source, m_Width, m_Height, 255, true, 1.0f);
    if (SUCCEEDED(hr))
        hr = DrawInto(target, sum, m_Width, m_Height, 255, false, 1.0f);

    m_Device->SetRenderTarget(0, savedTarget);
    m_Device->SetDepthStencilSurface(savedDepth);
    m_Device->SetViewport(&savedViewport);
    SafeRelease(savedTarget);
    SafeRelease(savedDepth);
    if (FAILED(hr))
    {
        // A failure is remembered, so later calls return null at once and do not try again.
        m_Valid = false;
        return nullptr;
    }
    return target;
}
