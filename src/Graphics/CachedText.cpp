// Cached text: screen texts of one font built into one quad mesh.
#include "Engine/Graphics/CachedText.h"

#include <cmath>

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/Font.h"
#include "Engine/Utils/Log.h"

namespace
{
// One warning per run when a batch holds more text than 16-bit indices reach.
bool g_OverflowLogged = false;
} // namespace

CachedText::CachedText() = default;

CachedText::~CachedText() = default;

// Only queues the text; Build turns it into quads. m_bBuilt is left alone, so text added after a
// Build shows up only once Build runs again.
int CachedText::AddText(const std::string& text, float x, float y, float r, float g, float b, float a, float scale)
{
    TEntry entry;
    entry.Text = text;
    // Snaps to a whole number plus a half, so 10.7 becomes 10.5 and -0.2 becomes -0.5. Texts then
    // share the same sub-pixel position whatever fraction the caller passes.
    entry.X = std::floor(x) + 0.5f;
    entry.Y = std::floor(y) + 0.5f;
    entry.Color[0] = r;
    entry.Color[1] = g;
    entry.Color[2] = b;
    entry.Color[3] = a;
    entry.Scale = scale;
    entry.Reserved[0] = entry.Reserved[1] = 0;
    m_Entries.push_back(entry);
    // Counts bytes, including those without a drawable glyph, so the total is an upper bound for
    // the quads that Build writes.
    m_TotalCharacters += (unsigned)text.size();
    return (int)MeasureText(text, scale);
}

int CachedText::AddAlignedText(const std::string& text, float x, float y, float alignX, float alignY, float r, float g,
                               float b, float a, float scale)
{
    const float width = MeasureText(text, scale);
    const float lineHeight = m_pFont ? (float)m_pFont->m_LineHeight : 0.0f;
    // The alignment factors are fractions of the text's size: 0 puts the left or top edge at the
    // point, 0.5 centres, 1 puts the right or bottom edge there. A text 100 wide at x = 400 with
    // alignX 0.5 starts at 350.
    return AddText(text, x - width * alignX, y - lineHeight * scale * alignY, r, g, b, a, scale);
}

float CachedText::MeasureText(const std::string& text, float scale) const
{
    if (!m_pFont)
        return 0.0f;
    float width = 0.0f;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = (unsigned char)text[i];
        const FontGlyph& glyph = m_pFont->GetGlyph(c);
        if (!glyph.Present)
            continue;
        // Each glyph is kerned with the byte after it, so the last one adds only its advance.
        const int kerning = i + 1 < text.size() ? m_pFont->GetKerning(c, (unsigned char)text[i + 1]) : 0;
        width += (kerning + glyph.Advance) * scale;
    }
    return width;
}

// The buffers and their capacity stay for reuse. Resetting m_bBuilt makes the next Render build
// again.
void CachedText::Clear()
{
    m_Entries.clear();
    m_TotalCharacters = 0;
    m_bBuilt = false;
}

const CachedText::TVertex* CachedText::GetVertices() const
{
    return m_VertexBuffer ? static_cast<const TVertex*>(m_VertexBuffer->GetData(false)) : nullptr;
}

// The vertices are rewritten by every Build, hence the dynamic usage. The indices depend on the
// capacity alone, so they are written once here and never by Build.
void CachedText::CreateBuffers(unsigned characters)
{
    m_pDeviceManager = CDeviceManager::Instance();
    m_pDevice = m_pDeviceManager->GetDevice();
    m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(characters * 4 * sizeof(TVertex), FVF,
                                                                    D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                    D3DPOOL_DEFAULT, true, "CachedText");
    m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
        characters * 6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
    m_VertexCapacity = characters * 4;
    m_IndexCapacity = characters * 6;
    WORD* indices = m_IndexBuffer ? static_cast<WORD*>(m_IndexBuffer->GetData(true)) : nullptr;
    if (indices)
        for (unsigned k = 0; k < characters; ++k)
        {
            // Quad k owns vertices 4k to 4k + 3, split into two triangles: quad 2 gets 8, 9, 10
            // and 10, 11, 8. The casts lose nothing up to 16384 characters, whose last vertex is 4
            // * 16383 + 3 = 65535.
            const WORD v = (WORD)(4 * k);
            WORD* q = indices + 6 * k;
            q[0] = v;
            q[1] = (WORD)(v + 1);
            q[2] = (WORD)(v + 2);
            q[3] = (WORD)(v + 2);
            q[4] = (WORD)(v + 3);
            q[5] = v;
        }
}

// Rewrites all quads from the queued entries, starting at the first vertex. A missing font or
// vertex buffer leaves the quad count at 0, which Render takes as nothing to draw.
void CachedText::Build()
{
    if (!m_pDeviceManager || m_CapacityCharacters < m_TotalCharacters)
    {
        // 16-bit indices address at most MaxCharacters quads: larger batches
        // keep that capacity and draw only what fits.
        unsigned wanted = m_TotalCharacters + SpareCharacters;
        if (wanted > MaxCharacters)
            wanted = MaxCharacters;
        // A batch over the limit fails the outer test on every Build. This second test keeps
        // buffers already at the limit from being made again each time.
        if (!m_pDeviceManager || m_CapacityCharacters < wanted)
        {
            CreateBuffers(wanted);
            m_CapacityCharacters = wanted;
        }
    }

    m_QuadCount = 0;
    TVertex* out = m_VertexBuffer ? static_cast<TVertex*>(m_VertexBuffer->GetData(true)) : nullptr;
    if (out && m_pFont)
    {
        bool truncated = false;
        for (const TEntry& entry : m_Entries)
        {
            const DWORD color = Font::PackColor(entry.Color[0], entry.Color[1], entry.Color[2], entry.Color[3]);
            float pen = 0.0f;
            int previous = -1;
            for (char ch : entry.Text)
            {
                const unsigned char c = (unsigned char)ch;
                const FontGlyph& glyph = m_pFont->GetGlyph(c);
                // Skipping moves neither the pen nor previous, so the next glyph is kerned against
                // the last one drawn.
                if (!glyph.Present || glyph.Corners.size() < 4)
                    continue;
                // The break ends only this entry. Later entries stop at their first drawable glyph
                // in the same way, so nothing is written beyond the buffer.
                if (m_QuadCount >= m_CapacityCharacters)
                {
                    truncated = true;
                    break;
                }
                const int k = previous < 0 ? 0 : m_pFont->GetKerning((unsigned char)previous, c);
                // The pen runs in unscaled font units and the scale is applied last: X 10.5, pen
                // 20, offset 1, kerning -2 and scale 2 give 10.5 + 19 * 2 = 48.5.
                const float left = entry.X + (pen + glyph.XOffset + k) * entry.Scale;
                const float top = entry.Y + glyph.YOffset * entry.Scale;
                const float right = left + glyph.Width * entry.Scale;
                const float bottom = top + glyph.Height * entry.Scale;
                // The corners run clockwise from the top left. The index pattern in CreateBuffers
                // and the order of glyph.Corners rely on this.
                const float xs[4] = {left, right, right, left};
                const float ys[4] = {top, top, bottom, bottom};
                TVertex* q = out + 4 * m_QuadCount;
                for (int i = 0; i < 4; ++i)
                    q[i] = {xs[i], ys[i], 0.0f, 1.0f, color, glyph.Corners[i].x, glyph.Corners[i].y};
                pen += k + glyph.Advance;
                previous = c;
                ++m_QuadCount;
            }
        }
        if (truncated && !g_OverflowLogged)
        {
            g_OverflowLogged = true;
            LogPrintf(g_Log, "Warning: CachedText holds %u characters, only the first %u are drawn\n",
                      m_TotalCharacters, m_CapacityCharacters);
        }
    }
    m_bBuilt = true;
}

void CachedText::Render()
{
    if (!m_bBuilt)
        Build();
    if (!m_pDevice && m_pDeviceManager)
        m_pDevice = m_pDeviceManager->GetDevice(); // buffers made before the device existed
    if (m_TotalCharacters == 0 || m_QuadCount == 0 || !m_pDevice || !m_VertexBuffer || !m_IndexBuffer)
        return;
    IDirect3DVertexBuffer9* vb = m_VertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* ib = m_IndexBuffer->GetBuffer();
    // Both buffers are checked before PushStates, so leaving here keeps the state stack balanced.
    if (!vb || !ib)
        return;

    CDeviceManager* dm = m_pDeviceManager;
    dm->PushStates();
    // Texture and vertex colour are multiplied, for alpha as well, so the entry's colour tints the
    // glyph and its alpha fades it.
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dm->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dm->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    dm->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    const DWORD filter = m_bLinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    dm->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    dm->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    dm->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        dm->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dm->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    dm->SetRenderState(D3DRS_LIGHTING, FALSE);
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    m_pDevice->SetTexture(0, m_pFont ? m_pFont->m_pTexture : nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    // The place within a pool is passed in two ways: as a byte offset for the vertices, and as a
    // start index in the draw call for the indices. The indices count from the start of the
    // stream, so the base vertex stays 0.
    m_pDevice->SetStreamSource(0, vb, m_VertexBuffer->GetOffset(), sizeof(TVertex));
    m_pDevice->SetIndices(ib);
    m_pDevice->SetFVF(FVF);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    // Covers the quads built, not the capacity: 3 quads are 12 vertices and 6 triangles.
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_QuadCount * 4, m_IndexBuffer->GetStartElement(),
                                    m_QuadCount * 2);
    dm->PopStates();
}
