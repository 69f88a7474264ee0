// Texture blurs on the graphics card: CRandomBlur draws a texture several
// times into a render target, each copy shifted by a random offset and
// weighted so that the copies average, in passes that ping-pong between two
// targets. Beside it a bright-pass filter (CBrillianceSelector) and a bloom
// composer built on it, which nothing in the player creates.
#pragma once
#include <d3d9.h>

#include <vector>

class CManagedTexture;

class CRandomBlur
{
public:
    // One offset of the program-wide table: two standard normal deviates.
    struct TOffset
    {
        float x, y;
    };
    enum
    {
        OffsetCount = 10000
    };

    // The targets take the source's level-0 size unless both height and width
    // are non-zero; then their absolute values. The pointer is not used.
    // Every construction refills the program-wide offset table and resets the
    // total-blur curve.
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width, void* unused,
                bool modulate);
    ~CRandomBlur();
    CRandomBlur(const CRandomBlur&) = delete;
    CRandomBlur& operator=(const CRandomBlur&) = delete;

    // The blurred texture (owned by the blur, valid until the next Render or
    // device reset); the source itself when the settings ask for no blur;
    // null when the blur is not valid or a pass failed.
    IDirect3DTexture9* Render();
    // Negative counts become 0; a change clears the cached result.
    void SetBlurParams(int passes, int steps, float displacement);
    // One number for passes, steps and displacement along the total-blur curve.
    void SetTotalBlur(int total);
    void SetSource(IDirect3DTexture9* texture);
    void SetModulateFactor(float factor) { m_ModulateFactor = factor; }
    void InvalidateResult() { m_ResultValid = false; }
    bool IsValid() const { return m_Valid; }
    // Program-wide: the curve of SetTotalBlur (construction sets 5, 4, 0.0001, 5).
    static void SetTotalBlurCurve(int passes, int steps, float displacementPerUnit, int threshold);
    // D3DFVF_XYZRHW with count (0 to 8) texture-coordinate sets.
    static DWORD GetTextureFVF(int count);

    int GetPasses() const { return m_Passes; }
    int GetSteps() const { return m_Steps; }
    float GetDisplacement() const { return m_Displacement; }
    float GetModulateFactor() const { return m_ModulateFactor; }
    const RECT& GetTargetRect() const { return m_TargetRect; }
    int GetMaxTexturesPerQuad() const { return m_MaxTextures; }
    // The Direct3D texture of target 0 or 1, created when it has none.
    IDirect3DTexture9* GetTargetTexture(int index);
    static const std::vector<TOffset>& GetOffsetTable();

private:
    HRESULT RenderPass(IDirect3DTexture9* source, IDirect3DTexture9* target, int pass);
    void DrawQuad(float weight, float shiftU, float shiftV, IDirect3DTexture9* source);
    void DrawMultiTextureQuad(int firstStep, int count, int pass, IDirect3DTexture9* source, float weight);
    HRESULT RestoreRenderTarget();
    void SaveRenderTarget();

    RECT m_TargetRect = {0, 0, 0, 0};
    bool m_Valid = true;
    int m_Passes = 1;
    int m_Steps = 1;
    float m_Displacement = 0.0f;
    IDirect3DDevice9* m_Device = nullptr;
    IDirect3DTexture9* m_Source = nullptr;
    CManagedTexture* m_Targets[2] = {nullptr, nullptr};
    IDirect3DSurface9* m_SavedDepthSurface = nullptr; // no reference held
    IDirect3DSurface9* m_SavedRenderTarget = nullptr; // no reference held
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_TargetViewport = {};
    bool m_Caching = false;
    bool m_ResultValid = false;
    int m_TotalBlur = 0;
    bool m_Modulate = false;
    float m_ModulateFactor = 1.0f;
    int m_MaxTextures = 0;
    int m_FloatsPerVertex = 0;
    UINT m_Stride = 0;
    std::vector<float> m_Scratch;
    bool m_SourceChanged = false;
    float m_MeanX = 0.0f; // mean offset of the pass being drawn
    float m_MeanY = 0.0f;
};

// A bright-pass filter: draws into the target the parts of the source that
// are brighter than the threshold, everything else black.
class CBrillianceSelector
{
public:
    CBrillianceSelector(IDirect3DDevice9* device, IDirect3DTexture9* source, IDirect3DTexture9* target,
                        float threshold);
    ~CBrillianceSelector();
    CBrillianceSelector(const CBrillianceSelector&) = delete;
    CBrillianceSelector& operator=(const CBrillianceSelector&) = delete;

    HRESULT Render();
    bool IsValid() const { return m_Valid; }
    void SetSource(IDirect3DTexture9* source) { m_Source = source; }

private:
    IDirect3DDevice9* m_Device;
    IDirect3DTexture9* m_Source;
    IDirect3DTexture9* m_Target;
    CManagedTexture* m_Threshold = nullptr; // 1 x 1, the threshold colour
    D3DCOLOR m_ThresholdColor = 0;
    D3DSURFACE_DESC m_BackBufferDesc = {};
    D3DSURFACE_DESC m_DepthDesc = {};
    bool m_Valid = true;
};

// Bloom: the bright parts of the source, spread by repeated stretched draws
// with falling weights through four 512 x 512 textures, added back on top of
// the source into a target of the source's size.
class CBloomComposer
{
public:
    CBloomComposer(IDirect3DDevice9* device, IDirect3DTexture9* source, float threshold);
    ~CBloomComposer();
    CBloomComposer(const CBloomComposer&) = delete;
    CBloomComposer& operator=(const CBloomComposer&) = delete;

    // The composed texture, or null on failure.
    IDirect3DTexture9* Render();
    bool IsValid() const { return m_Valid; }
    D3DFORMAT GetIntermediateFormat() const { return m_IntermediateFormat; }

private:
    HRESULT DrawInto(IDirect3DTexture9* target, IDirect3DTexture9* source, UINT width, UINT height, BYTE weight,
                     bool clear, float scale);

    IDirect3DDevice9* m_Device;
    IDirect3DTexture9* m_Source;
    CBrillianceSelector* m_Selector = nullptr;
    CManagedTexture* m_Target = nullptr;
    CManagedTexture* m_Intermediate[4] = {nullptr, nullptr, nullptr, nullptr};
    D3DFORMAT m_IntermediateFormat = D3DFMT_UNKNOWN;
    UINT m_Width = 0;
    UINT m_Height = 0;
    bool m_Valid = true;
};
