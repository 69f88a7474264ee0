// The debug overlay singleton.
#include "Engine/Graphics/DebugInfo.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"

namespace
{
// Collects debug lines, triangles and text over a frame and draws them together. The shape helpers
// break arrows, circles, boxes and markers down into AddLine and AddTriangle, which pack the
// colour and append vertices to a SimpleMesh. BeginFrame empties the collections, the Add and Draw
// calls fill them, and Render uploads and draws lines, then triangles, then queued text. Render
// does not clear anything, so skipping BeginFrame makes content pile up. Text drawn with the
// immediate flag bypasses this cycle.
CDebugInfo* g_DebugInfo = nullptr;

// Deletes the overlay at process exit.
struct DebugInfoCleanup
{
    ~DebugInfoCleanup()
    {
        // Deleting null does nothing, so this also holds when Instance was never called. Resetting
        // the pointer keeps a later Instance call from returning the deleted object.
        delete g_DebugInfo;
        g_DebugInfo = nullptr;
    }
} g_DebugInfoCleanup;

DWORD Pack(const D3DXVECTOR4& c)
{
    return Font::PackColor(c.x, c.y, c.z, c.w);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    return c;
}

const D3DXVECTOR3 kAxisY(0, 1, 0);
const D3DXVECTOR3 kAxisZ(0, 0, 1);
} // namespace

//---------------------------------------------------------------- SimpleMesh

void SimpleMesh::AddVertex(const D3DXVECTOR3& position, DWORD color)
{
    // The index is taken before the push, so it names the vertex added on the next line; swapping
    // the two would put every index one too high. Vertices are not shared: the indices simply run
    // 0, 1, 2 and so on.
    m_Indices.push_back((DWORD)m_Vertices.size());
    m_Vertices.push_back({position.x, position.y, position.z, color});
}

// Only the collected data goes; the device buffers and their capacities stay, so the next frame
// can reuse them.
void SimpleMesh::Clear()
{
    m_Vertices.clear();
    m_Indices.clear();
}

// Uploads the collected vertices and indices and draws them as one list. An empty mesh, a missing
// device or a failed buffer means nothing is drawn, without any report to the caller.
void SimpleMesh::Render(IDirect3DDevice9* device, D3DPRIMITIVETYPE type)
{
    if (!device || m_Vertices.empty() || m_Indices.empty())
        return;
    // Growing by a fifth avoids a new buffer each time a few vertices are added: 100 vertices
    // reserve 120, and the buffer is replaced only at 121. It never shrinks. A failed creation
    // leaves the pointer null, so the next call tries again.
    if (!m_VertexBuffer || m_VertexCapacity < m_Vertices.size())
    {
        m_VertexCapacity = (unsigned)(m_Vertices.size() * 1.2);
        m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(m_VertexCapacity * sizeof(TVertex), FVF,
                                                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                        D3DPOOL_DEFAULT, true, "SimpleMesh");
    }
    if (!m_IndexBuffer || m_IndexCapacity < m_Indices.size())
    {
        m_IndexCapacity = (unsigned)(m_Indices.size() * 1.2);
        m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(m_IndexCapacity * sizeof(DWORD), D3DFMT_INDEX32,
                                                                      D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                      D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
    void* vertices = m_VertexBuffer ? m_VertexBuffer->GetData(true) : nullptr;
    void* indices = m_IndexBuffer ? m_IndexBuffer->GetData(true) : nullptr;
    if (!vertices || !indices)
        return;
    std::memcpy(vertices, m_Vertices.data(), m_Vertices.size() * sizeof(TVertex));
    std::memcpy(indices, m_Indices.data(), m_Indices.size() * sizeof(DWORD));
    IDirect3DVertexBuffer9* vb = m_VertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* ib = m_IndexBuffer->GetBuffer();
    if (!vb || !ib)
        return;
    const UINT count = (UINT)m_Indices.size();
    // Two indices per line, otherwise three per triangle, with any remainder dropped: 7 indices
    // give 3 lines or 2 triangles. Only line and triangle lists are counted correctly, not strips
    // or fans.
    const UINT primitives = type == D3DPT_LINELIST ? count / 2 : count / 3;
    if (primitives == 0)
        return;
    device->SetStreamSource(0, vb, m_VertexBuffer->GetOffset(), sizeof(TVertex));
    device->SetIndices(ib);
    device->SetFVF(FVF);
    device->SetVertexShader(nullptr);
    // SetIndices takes no offset, so the position inside the index buffer is passed as the start
    // index, while the vertex offset already went in with the stream.
    device->DrawIndexedPrimitive(type, 0, 0, (UINT)m_Vertices.size(), m_IndexBuffer->GetStartElement(), primitives);
}

//---------------------------------------------------------------- CDebugInfo

CDebugInfo* CDebugInfo::Instance()
{
    // Built on first use, which is also when the fonts are loaded.
    if (!g_DebugInfo)
        g_DebugInfo = new CDebugInfo();
    return g_DebugInfo;
}

CDebugInfo::CDebugInfo() : m_pDeviceManager(CDeviceManager::Instance())
{
    // Files in the current folder only, never the program resources.
    if (!m_Font.LoadFromFile("SmallFont.fnt") && !m_Font.LoadFromFile("NewFont.fnt"))
        LogPrintf(g_Log, "CDebugInfo: FAILED to find any fonts\n");
    // All three text objects point at the one font member, even when no font file could be loaded.
    for (CachedText* text : {&m_QueuedText, &m_ImmediateText, &m_LabelText})
    {
        text->SetFont(&m_Font);
        text->SetLinearFiltering(false);
    }
}

CDebugInfo::~CDebugInfo() = default;

IDirect3DDevice9* CDebugInfo::Device()
{
    // Fetched on demand because the overlay may be built before the device exists. A null result
    // is asked for again on the next call; once found, the pointer is kept.
    if (!m_pDevice)
        m_pDevice = m_pDeviceManager->GetDevice();
    return m_pDevice;
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR4& color)
{
    const DWORD c = Pack(color);
    m_Lines.AddVertex(from, c);
    m_Lines.AddVertex(to, c);
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR4& color)
{
    const DWORD packed = Pack(color);
    m_Triangles.AddVertex(a, packed);
    m_Triangles.AddVertex(b, packed);
    m_Triangles.AddVertex(c, packed);
}

// Builds the arrow from flat triangles set at right angles to each other, so that it can be seen
// from more than one side. The head starts at the end point and reaches one unit beyond it: an
// arrow from the origin to 5, 0, 0 has its tip at 6, 0, 0.
void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR4& color)
{
    const D3DXVECTOR3 d = Normalized(to - from);
    // The cross product of parallel vectors is zero, so a direction close to +Z is crossed with Y
    // instead. For a direction of 1, 0, 0 this gives u = 0, -1, 0 and then v = 0, 0, -1.
    const D3DXVECTOR3 u = Normalized(d.z < 0.99f ? Cross(d, kAxisZ) : Cross(d, kAxisY));
    const D3DXVECTOR3 v = Normalized(Cross(d, u));
    const float s = 0.099999994f; // half width of the shaft ribbons
    // The head is two crossed triangles, each one unit wide at the base.
    AddTriangle(to - u / 2, to + u / 2, to + d, color);
    AddTriangle(to - v / 2, to + v / 2, to + d, color);
    // Each shaft ribbon is a quad made of two triangles, 0.2 wide; the first lies along u, the
    // second along v.
    AddTriangle(from - s * u, from + s * u, to + s * u, color);
    AddTriangle(to + s * u, to - s * u, from - s * u, color);
    AddTriangle(from - s * v, from + s * v, to + s * v, color);
    AddTriangle(to + s * v, to - s * v, from - s * v, color);
}

void CDebugInfo::AddCircle(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, const D3DXVECTOR4& color)
{
    // u and v span the plane of the circle. A normal of 0, 0, 1 is crossed with Y, giving u = -1,
    // 0, 0 and v = 0, -1, 0.
    const D3DXVECTOR3 u = normal.z > 0.9f ? Cross(normal, kAxisY) : Cross(normal, kAxisZ);
    const D3DXVECTOR3 v = Cross(normal, u);
    // One fortieth of a full turn, so the 40 segments below close the circle: 40 * 0.15707964 is
    // about 6.2831856. A change to either number needs a matching change to the other.
    const float step = 0.15707964f;
    auto point = [&](float t) { return centre + radius * (u * std::cos(t) + v * std::sin(t)); };
    float t = 0.0f;
    for (int i = 0; i < 40; ++i, t += step)
        AddLine(point(t), point(t + step), color);
}

void CDebugInfo::AddAxisCircles(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR4& color)
{
    AddCircle(radius, centre, D3DXVECTOR3(1, 0, 0), color);
    AddCircle(radius, centre, D3DXVECTOR3(0, 1, 0), color);
    AddCircle(radius, centre, D3DXVECTOR3(0, 0, 1), color);
}

// Draws two pyramids joined at a square base, 12 lines in all. The width is the side of the
// square; a width of 2 puts the corners at -1 and 1 and the two tips 1.5 above and below the
// centre.
void CDebugInfo::AddDiamond(float width, const D3DXVECTOR3& centre, const D3DXVECTOR4& color)
{
    const float h = width / 2;
    const D3DXVECTOR3 corners[4] = {centre + D3DXVECTOR3(-h, -h, 0), centre + D3DXVECTOR3(-h, h, 0),
                                    centre + D3DXVECTOR3(h, h, 0), centre + D3DXVECTOR3(h, -h, 0)};
    const D3DXVECTOR3 top = centre + D3DXVECTOR3(0, 0, 1.5f * h), bottom = centre - D3DXVECTOR3(0, 0, 1.5f * h);
    for (int i = 0; i < 4; ++i)
        AddLine(corners[i], corners[(i + 1) % 4], color);
    for (int i = 0; i < 4; ++i)
    {
        AddLine(corners[i], top, color);
        AddLine(corners[i], bottom, color);
    }
}

void CDebugInfo::AddOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& matrix,
                                const D3DXVECTOR4& color)
{
    // The size holds full edge lengths, so the corners lie half of each away from the centre.
    const float hx = size.x / 2, hy = size.y / 2, hz = size.z / 2;
    const D3DXVECTOR3 local[8] = {{-hx, -hy, hz},  {-hx, hy, hz},  {hx, hy, hz},  {hx, -hy, hz},
                                  {-hx, -hy, -hz}, {-hx, hy, -hz}, {hx, hy, -hz}, {hx, -hy, -hz}};
    D3DXVECTOR3 p[8];
    for (int i = 0; i < 8; ++i)
    {
        // Transforms by the rotation and scale part only. A translation in the matrix is ignored,
        // and the position comes from centre alone.
        D3DXVec3TransformNormal(&p[i], &local[i], &matrix);
        p[i] += centre;
    }
    // Corners 0 to 3 form the upper face and 4 to 7 the lower one in the same order. The edges are
    // therefore four around each face and four joining corner n to n + 4.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
    for (const auto& e : kEdges)
        AddLine(p[e[0]], p[e[1]], color);
}

// Draws a wire cone with its tip one unit above the point and a rim of radius 0.1 around the point
// itself.
void CDebugInfo::AddMarker(const D3DXVECTOR3& point, const D3DXVECTOR4& color)
{
    const D3DXVECTOR3 up(0, 0, 1);
    const D3DXVECTOR3 u = Normalized(Cross(up, kAxisY));
    const D3DXVECTOR3 v = Normalized(Cross(up, u));
    const D3DXVECTOR3 apex = point + up;
    D3DXVECTOR3 previous;
    // Runs to 20 inclusive: the last step is at a full turn and closes the rim onto its start. The
    // first step has no previous rim point to join, so there are 21 spokes but 20 rim segments.
    for (int i = 0; i <= 20; ++i)
    {
        const float a = i * D3DX_PI / 10;
        const D3DXVECTOR3 rim = point + 0.1f * (u * std::cos(a) + v * std::sin(a));
        AddLine(apex, rim, color);
        if (i > 0)
            AddLine(previous, rim, color);
        previous = rim;
    }
}

void CDebugInfo::DrawText(unsigned x, unsigned y, const std::string& text, const D3DXVECTOR4& color, bool immediate)
{
    // Queued text waits for Render and is dropped by the next BeginFrame.
    if (!immediate)
    {
        m_QueuedText.AddText(text, (float)x, (float)y, color.x, color.y, color.z, color.w, 1.0f);
        return;
    }
    // Cleared first, so that text from an earlier immediate call is not drawn again.
    m_ImmediateText.Clear();
    m_ImmediateText.AddText(text, (float)x, (float)y, color.x, color.y, color.z, color.w, 1.0f);
    m_ImmediateText.Render();
}

// Splits between queued and immediate text exactly as DrawText does, with the two alignment
// factors passed on to the text object.
void CDebugInfo::DrawAlignedText(unsigned x, unsigned y, float alignX, float alignY, const std::string& text,
                                 const D3DXVECTOR4& color, bool immediate)
{
    if (!immediate)
    {
        m_QueuedText.AddAlignedText(text, (float)x, (float)y, alignX, alignY, color.x, color.y, color.z, color.w, 1.0f);
        return;
    }
    m_ImmediateText.Clear();
    m_ImmediateText.AddAlignedText(text, (float)x, (float)y, alignX, alignY, color.x, color.y, color.z, color.w, 1.0f);
    m_ImmediateText.Render();
}

int CDebugInfo::MeasureText(const std::string& text)
{
    // Measures at scale 1, the scale both text calls draw with; the cast drops any fraction.
    return (int)m_QueuedText.MeasureText(text, 1.0f);
}

void CDebugInfo::PrintToConsole(const char* format, ...)
{
    char buffer[2048];
    std::memset(buffer, 0, sizeof buffer);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, 2047, format, args); // at most 2046 characters
    va_end(args);
    // Text beyond the limit is cut off, and each call adds one entry even if the text contains
    // line breaks.
    m_ConsoleLines.push_back(buffer);
}

void CDebugInfo::SetConsoleArea(int x, int y, int lineHeight)
{
    m_ConsoleX = x;
    m_ConsoleY = y;
    m_ConsoleLineHeight = lineHeight;
    // Moves the cursor at once, so the new area applies without waiting for BeginFrame, which
    // returns the cursor to this same y.
    m_ConsoleCursorY = y;
}

void CDebugInfo::BeginFrame()
{
    m_Lines.Clear();
    m_ScreenLines.Clear();
    m_Triangles.Clear();
    m_QueuedText.Clear();
    m_ConsoleLines.clear();
    m_ConsoleCursorY = m_ConsoleY;
}

void CDebugInfo::Render()
{
    IDirect3DDevice9* device = Device();
    if (!device)
        return;
    CDeviceManager* dm = m_pDeviceManager;
    // Comes after the device check, so the early return leaves no push without its pop.
    dm->PushStates();
    device->SetPixelShader(nullptr);
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    dm->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    dm->SetRenderState(D3DRS_LIGHTING, FALSE);
    dm->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    // Colour is taken from the vertices alone, with no texture involved.
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTexture(0, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The collected points are already in world space, so no world transform may be left over from
    // earlier drawing. View and projection are used as the caller set them.
    dm->SetTransform(D3DTS_WORLD, &identity);
    // With the depth test on, scene geometry in front hides the lines.
    dm->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_Lines.Render(device, D3DPT_LINELIST);

    device->SetPixelShader(nullptr);
    // The triangle pass turns blending on, so the colour's alpha counts here, while the lines
    // before it were drawn without blending.
    dm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    dm->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    dm->SetRenderState(D3DRS_LIGHTING, FALSE);
    dm->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    // Helpers such as AddArrow emit triangles without regard to which side faces the camera;
    // culling would make some of them vanish.
    dm->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    m_Triangles.Render(device, D3DPT_TRIANGLELIST);

    // Text goes last, so it is drawn after the lines and triangles, and still inside the push and
    // pop pair.
    m_QueuedText.Render();
    dm->PopStates();
}
