// Bitmap font: the "fnt0" reader and the filled-rectangle helper.
#include "Engine/Graphics/Font.h"

#include <cstdio>
#include <cstring>

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Utils/Log.h"

namespace
{
// The header holds the tag, an encoding digit at byte 4 and six 32-bit integers from byte 8. Glyph
// records, kerning records and the texture image follow without gaps, in that order.
const size_t kHeaderSize = 32;
// Within a record the code is at byte 0, the offsets at 4 and 8, the texture position at 12 and
// 16, the size at 20 and 24 and the advance at 28.
const size_t kGlyphRecordSize = 32;
const size_t kKerningRecordSize = 8;

// Puts the bytes together lowest first, so the data needs no alignment. The shifts are done
// unsigned because moving a high byte into the sign bit of an int is not portable; FF FF FF FF
// gives -1.
int32_t ReadInt32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

uint16_t ReadUInt16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

// One 16-bit code unit as the byte of the system ANSI code page (its
// replacement byte when the code page has no such character).
unsigned char ToAnsiByte(uint16_t codeUnit)
{
    wchar_t wide = (wchar_t)codeUnit;
    char narrow = 0;
    // The output has room for one byte. In a double-byte code page a character that needs two
    // makes the call fail, and it becomes a question mark too.
    if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &narrow, 1, nullptr, nullptr) != 1)
        return (unsigned char)'?';
    return (unsigned char)narrow;
}
} // namespace

// One slot for each byte value, so an unsigned char can index the glyphs without a range check.
Font::Font() : m_Glyphs(256) {}

Font::~Font()
{
    if (m_pTexture)
        m_pTexture->Release();
}

// Packs in the D3DCOLOR order of alpha, red, green, blue. Components are clamped to 0..1 and
// rounded: 0.5 gives 127.5 + 0.5 = 128, so (1, 0.5, 0, 1) becomes 0xFFFF8000.
DWORD Font::PackColor(float r, float g, float b, float a)
{
    auto byte = [](float c) -> DWORD
    {
        if (c >= 1.0f)
            return 255;
        if (c <= 0.0f)
            return 0;
        return (DWORD)(c * 255.0f + 0.5f);
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Pairs are directional: they are stored with the first character's glyph and looked up by the
// second. An unknown pair adds no spacing.
int Font::GetKerning(unsigned char first, unsigned char second) const
{
    const std::map<unsigned char, int>& pairs = m_Glyphs[first].Kerning;
    auto it = pairs.find(second);
    return it == pairs.end() ? 0 : it->second;
}

bool Font::LoadFromMemory(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The size test comes before the tag comparison so that no byte past a short buffer is read.
    if (!bytes || size < kHeaderSize || std::memcmp(bytes, "fnt0", 4) != 0)
        return false;

    // Only the digit 1 makes a difference below: it marks glyph codes as 16-bit units to be
    // converted. With any other value the first byte is the code.
    const int encoding = bytes[4] >= '0' && bytes[4] <= '9' ? bytes[4] - '0' : -1;
    const int32_t lineHeight = ReadInt32(bytes + 8);
    const int32_t textureWidth = ReadInt32(bytes + 12);
    const int32_t textureHeight = ReadInt32(bytes + 16);
    const int32_t textureSize = ReadInt32(bytes + 20);
    const int32_t glyphCount = ReadInt32(bytes + 24);
    const int32_t kerningCount = ReadInt32(bytes + 28);

    // Every count and size must fit into the data before anything is read.
    const uint64_t needed = kHeaderSize + (uint64_t)(uint32_t)glyphCount * kGlyphRecordSize +
                            (uint64_t)(uint32_t)kerningCount * kKerningRecordSize + (uint64_t)(uint32_t)textureSize;
    // The sum is done in 64 bits, where these terms cannot overflow; negative values are refused
    // separately. Two glyphs, one pair and a 100-byte texture need 32 + 64 + 8 + 100 = 204 bytes.
    // The texture dimensions must be positive because the glyph loop divides by them.
    if (glyphCount < 0 || kerningCount < 0 || textureSize < 0 || textureWidth <= 0 || textureHeight <= 0 ||
        needed > size)
    {
        LogPrintf(g_Log,
                  "ERROR: corrupt font data (%d glyphs, %d kerning pairs, texture %dx%d of %d bytes in %u bytes)\n",
                  glyphCount, kerningCount, textureWidth, textureHeight, textureSize, (unsigned)size);
        return false;
    }
    m_LineHeight = lineHeight;

    const float W = (float)textureWidth, H = (float)textureHeight;
    m_Glyphs.resize(256);
    const uint8_t* record = bytes + kHeaderSize;
    for (int32_t i = 0; i < glyphCount; ++i, record += kGlyphRecordSize)
    {
        const unsigned char code = encoding == 1 ? ToAnsiByte(ReadUInt16(record)) : record[0];
        const float x = (float)ReadInt32(record + 12), y = (float)ReadInt32(record + 16);
        const float w = (float)ReadInt32(record + 20), h = (float)ReadInt32(record + 24);
        FontGlyph& g = m_Glyphs[code];
        // Corners run clockwise from the top left as fractions of the texture. On a 256x128
        // texture a 16x16 glyph at (64, 32) spans 0.25 to 0.3125 across and 0.25 to 0.375 down.
        g.Corners.push_back(D3DXVECTOR2(x / W, y / H));
        g.Corners.push_back(D3DXVECTOR2((x + w) / W, y / H));
        g.Corners.push_back(D3DXVECTOR2((x + w) / W, (y + h) / H));
        g.Corners.push_back(D3DXVECTOR2(x / W, (y + h) / H));
        // Width and Height stay in texels, while TextureWidth and TextureHeight are the same
        // extent as fractions.
        g.Width = w;
        g.Height = h;
        g.TextureWidth = w / W;
        g.TextureHeight = h / H;
        g.XOffset = (float)ReadInt32(record + 4);
        g.YOffset = (float)ReadInt32(record + 8);
        g.Advance = (float)ReadInt32(record + 28);
        g.Present = true;
    }

    m_Kerning.resize((size_t)kerningCount);
    // The record pointer carries on from where the glyph loop stopped, so the two loops must keep
    // this order.
    for (int32_t i = 0; i < kerningCount; ++i, record += kKerningRecordSize)
    {
        // The list keeps the 16-bit codes as read, while the glyph's own map is keyed by ANSI
        // bytes, which is what GetKerning looks up. If two pairs convert to the same bytes, the
        // later one wins in the map.
        FontKerning& k = m_Kerning[(size_t)i];
        k.First = ReadUInt16(record);
        k.Second = ReadUInt16(record + 2);
        k.Amount = ReadInt32(record + 4);
        m_Glyphs[ToAnsiByte(k.First)].Kerning[ToAnsiByte(k.Second)] = k.Amount;
    }

    CDeviceManager* manager = CDeviceManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    IDirect3DTexture9* texture = nullptr;
    // After both loops the record pointer stands at the texture image. The managed pool lets
    // Direct3D restore the texture after a device reset without the font data.
    if (!device || FAILED(D3DXCreateTextureFromFileInMemoryEx(device, record, (UINT)textureSize, D3DX_DEFAULT,
                                                              D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                              D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER,
                                                              D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture)))
        return false;
    // The old texture is released only once its replacement exists.
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
    manager->CountLoadedTexture(GetTextureMemorySize(texture));
    return true;
}

bool Font::LoadFromFile(const char* path)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    std::vector<uint8_t> data;
    // A failed seek, a failed length query or an empty file leaves the buffer empty, and
    // LoadFromMemory then refuses it for being shorter than the header.
    if (std::fseek(f, 0, SEEK_END) == 0)
    {
        long length = std::ftell(f);
        if (length > 0 && std::fseek(f, 0, SEEK_SET) == 0)
        {
            data.resize((size_t)length);
            // Shrinks the buffer to the bytes really read, so that after a short read the size
            // check sees the true length.
            data.resize(std::fread(data.data(), 1, data.size(), f));
        }
    }
    std::fclose(f);
    return LoadFromMemory(data.data(), data.size());
}

bool Font::LoadFromResource(const char* name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, name, MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL handle = info ? LoadResource(module, info) : nullptr;
    // Resource memory belongs to the loaded module, so it is neither freed nor closed here.
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data)
        return false;
    LoadFromMemory(data, SizeofResource(module, info));
    return true;
}

//---------------------------------------------------------------- filled rectangles

namespace
{
// The field order is fixed by kRectFVF: a position already in screen space with its rhw, then the
// diffuse colour.
struct TRectVertex
{
    float x, y, z, rhw;
    DWORD color;
};
const DWORD kRectFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
} // namespace

// Fills a rectangle given in screen pixels with one blended colour. A null device means the device
// manager's current one.
void Font::DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float r, float g, float b,
                    float a)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    if (!device)
        device = dm->GetDevice();
    if (!device)
        return;

    // Shared by every call for the rest of the run.
    static std::shared_ptr<CManagedVertexBuffer> s_Vertices;
    static std::shared_ptr<CManagedIndexBuffer> s_Indices;
    // The buffers are created on the first call that has a device. The indices are written only
    // then, because they are the same for every rectangle; later calls rewrite just the four
    // vertices.
    if (!s_Vertices)
    {
        s_Vertices = CVertexBufferManager::Instance()->CreateBuffer(4 * sizeof(TRectVertex), kRectFVF,
                                                                    D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                    D3DPOOL_DEFAULT, false, "Font::DrawRect");
        s_Indices = CIndexBufferManager::Instance()->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                  D3DPOOL_DEFAULT, false, "Font::DrawRect");
        WORD* indices = s_Indices ? static_cast<WORD*>(s_Indices->GetData(true)) : nullptr;
        if (indices)
        {
            // The vertices are top left, top right, bottom left, bottom right. Both triangles,
            // 0-1-2 and 1-3-2, run clockwise on screen, so default culling keeps them.
            const WORD quad[6] = {0, 1, 2, 1, 3, 2};
            std::memcpy(indices, quad, sizeof quad);
        }
    }
    TRectVertex* v = s_Vertices ? static_cast<TRectVertex*>(s_Vertices->GetData(true)) : nullptr;
    if (!v || !s_Indices)
        return;
    const DWORD color = PackColor(r, g, b, a);
    const float l = (float)left, t = (float)top, rt = (float)right, bt = (float)bottom;
    v[0] = {l, t, 0.0f, 1.0f, color};
    v[1] = {rt, t, 0.0f, 1.0f, color};
    v[2] = {l, bt, 0.0f, 1.0f, color};
    v[3] = {rt, bt, 0.0f, 1.0f, color};
    IDirect3DVertexBuffer9* vb = s_Vertices->GetBuffer();
    IDirect3DIndexBuffer9* ib = s_Indices->GetBuffer();
    if (!vb || !ib)
        return;

    // All early returns lie above this line, so each PushStates meets its PopStates.
    dm->PushStates();
    device->SetStreamSource(0, vb, s_Vertices->GetOffset(), sizeof(TRectVertex));
    device->SetIndices(ib);
    device->SetVertexShader(nullptr);
    device->SetFVF(kRectFVF);
    for (DWORD stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, nullptr);
    // Colour and alpha both come from the vertex alone, so what the previous draw left in the
    // texture stages has no effect.
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DXUtil::DisableStages(dm, 1, 2);
    DXUtil::SetBlendedOverlayStates(dm);
    dm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dm->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    // The vertex offset was already given to SetStreamSource in bytes, so the base vertex is 0;
    // the place in the index buffer is given here as a start element.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, s_Indices->GetStartElement(), 2);
    dm->PopStates();
}
