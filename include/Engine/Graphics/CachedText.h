// A batch of screen texts drawn with one bitmap font as one mesh of
// pre-transformed quads, rebuilt only after the batch was cleared.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Graphics/BufferManager.h"

class CDeviceManager;
class Font;

class CachedText
{
public:
    // Pre-transformed, coloured, textured vertex (28 bytes).
    struct TVertex
    {
        float x, y, z, rhw;
        DWORD color;
        float u, v;
    };
    enum : DWORD
    {
        FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
    };
    // Spare characters added to every buffer creation.
    static constexpr unsigned SpareCharacters = 1000;
    // Quads that 16-bit indices can address (4 vertices each).
    static constexpr unsigned MaxCharacters = 16384;

    CachedText();
    ~CachedText();
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    void SetFont(Font* font) { m_pFont = font; }
    Font* GetFont() const { return m_pFont; }
    void SetLinearFiltering(bool linear) { m_bLinearFiltering = linear; }

    // Adds a text with its top-left corner at (floor(x) + 0.5, floor(y) + 0.5);
    // returns its width in whole pixels.
    int AddText(const std::string& text, float x, float y, float r, float g, float b, float a, float scale = 1.0f);
    // Adds a text placed by alignment factors: 0 left/top, 0.5 centre, 1 right/bottom.
    int AddAlignedText(const std::string& text, float x, float y, float alignX, float alignY, float r, float g, float b,
                       float a, float scale = 1.0f);
    float MeasureText(const std::string& text, float scale = 1.0f) const;
    void Render();
    void Clear();

    // Read-only views for the owner and diagnostics.
    unsigned GetCapacity() const { return m_CapacityCharacters; }
    unsigned GetQuadCount() const { return m_QuadCount; }
    unsigned GetTotalCharacters() const { return m_TotalCharacters; }
    bool IsBuilt() const { return m_bBuilt; }
    const TVertex* GetVertices() const;

private:
    struct TEntry
    {
        std::string Text;
        float X, Y;
        float Color[4];
        float Scale;
        int Reserved[2];
    };

    void CreateBuffers(unsigned characters);
    void Build();

    std::vector<TEntry> m_Entries;
    std::shared_ptr<CManagedVertexBuffer> m_VertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_IndexBuffer;
    IDirect3DDevice9* m_pDevice = nullptr;
    CDeviceManager* m_pDeviceManager = nullptr;
    unsigned m_VertexCapacity = 0;
    unsigned m_IndexCapacity = 0;
    unsigned m_CapacityCharacters = 0;
    Font* m_pFont = nullptr;
    unsigned m_TotalCharacters = 0;
    bool m_bBuilt = false;
    unsigned m_QuadCount = 0;
    bool m_bLinearFiltering = true;
};
