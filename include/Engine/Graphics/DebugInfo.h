// The debug overlay: coloured 3D lines and triangles, screen texts and
// console lines collected during a frame, and immediate texts drawn at once.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Graphics/BufferManager.h"

#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/Font.h"

class CDeviceManager;

// One batch of debug primitives with indices 0, 1, 2, ... in order of addition.
class SimpleMesh
{
public:
    struct TVertex
    {
        float x, y, z;
        DWORD color;
    };
    enum : DWORD
    {
        FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE
    };

    void AddVertex(const D3DXVECTOR3& position, DWORD color);
    void Clear();
    // Uploads into buffers grown by 20 % when too small, then draws the batch
    // as an indexed list of the given type; nothing when empty.
    void Render(IDirect3DDevice9* device, D3DPRIMITIVETYPE type);

    std::vector<TVertex> m_Vertices;
    std::vector<DWORD> m_Indices;
    std::shared_ptr<CManagedVertexBuffer> m_VertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_IndexBuffer;
    unsigned m_VertexCapacity = 0;
    unsigned m_IndexCapacity = 0;
};

class CDebugInfo
{
public:
    // The overlay, created on first use.
    static CDebugInfo* Instance();

    CDebugInfo();
    ~CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    // Colours are red, green, blue, alpha in 0..1.
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR4& color);
    void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR4& color);
    void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR4& color);
    void AddCircle(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, const D3DXVECTOR4& color);
    void AddAxisCircles(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR4& color);
    void AddDiamond(float width, const D3DXVECTOR3& centre, const D3DXVECTOR4& color);
    void AddOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& matrix,
                        const D3DXVECTOR4& color);
    void AddMarker(const D3DXVECTOR3& point, const D3DXVECTOR4& color);

    // Queued for Render, or with immediate set drawn at once.
    void DrawText(unsigned x, unsigned y, const std::string& text, const D3DXVECTOR4& color, bool immediate);
    void DrawAlignedText(unsigned x, unsigned y, float alignX, float alignY, const std::string& text,
                         const D3DXVECTOR4& color, bool immediate);
    int MeasureText(const std::string& text);
    void PrintToConsole(const char* format, ...)
#ifdef __GNUC__
        __attribute__((format(gnu_printf, 2, 3)))
#endif
        ;
    void SetConsoleArea(int x, int y, int lineHeight);
    // The framework's name for SetConsoleArea.
    void SetConsoleLayout(int x, int y, int lineHeight) { SetConsoleArea(x, y, lineHeight); }

    // Drops everything queued since the last reset.
    void BeginFrame();
    // Draws the queued lines, triangles and texts.
    void Render();

    const SimpleMesh& GetLines() const { return m_Lines; }
    const SimpleMesh& GetTriangles() const { return m_Triangles; }
    const std::list<std::string>& GetConsoleLines() const { return m_ConsoleLines; }
    const CachedText& GetQueuedText() const { return m_QueuedText; }
    const Font& GetFont() const { return m_Font; }
    int GetConsoleX() const { return m_ConsoleX; }
    int GetConsoleY() const { return m_ConsoleY; }
    int GetConsoleLineHeight() const { return m_ConsoleLineHeight; }
    int GetConsoleCursorY() const { return m_ConsoleCursorY; }

private:
    IDirect3DDevice9* Device();

    CDeviceManager* m_pDeviceManager;
    IDirect3DDevice9* m_pDevice = nullptr;
    SimpleMesh m_Lines;
    SimpleMesh m_ScreenLines;
    SimpleMesh m_Triangles;
    Font m_Font;
    CachedText m_QueuedText;
    CachedText m_ImmediateText;
    CachedText m_LabelText;
    int m_ConsoleX = 0;
    int m_ConsoleY = 0;
    int m_ConsoleLineHeight = 0;
    int m_ConsoleCursorY = 0;
    std::list<std::string> m_ConsoleLines;
};
