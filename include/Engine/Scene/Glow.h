// The glow post effect: listed objects are drawn alone into an off-screen
// target (with the occluders that may hide them drawn into its depth only),
// blurred, and added on top of the frame several times. The target can be
// zoomed onto the screen rectangle the glowing objects cover.
#pragma once
#include <d3d9.h>
#include <d3dx9math.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Graphics/RenderToTexture.h"

class CRandomBlur;
class GeomObject;
class Material;
class TuningControl;

// A new material whose colours (diffuse, ambient, specular, emissive, power)
// are all zero; the caller owns it.
Material* CreateBlackMaterial();

class Glow
{
public:
    typedef std::function<void()> Callback;

    Glow();
    ~Glow();
    Glow(const Glow&) = delete;
    Glow& operator=(const Glow&) = delete;

    // Creates the render target and the blur; the target's failure, or
    // E_FAIL when the blur cannot be set up.
    HRESULT Init(IDirect3DDevice9* device, int width, int height, int blurSize);
    bool IsInitialised() const { return m_bInitialised; }
    void AddGlowObject(GeomObject* object);
    // Objects without meshes are ignored.
    void AddOccluder(GeomObject* object);
    void RemoveOccluder(GeomObject* object);
    // Called after the occluders, and after the glow objects, are drawn into
    // the target (GetZoomMatrix gives the zoom of the pass).
    void AddOccluderPassCallback(const Callback& callback) { m_OccluderPassCallbacks.push_back(callback); }
    void AddGlowPassCallback(const Callback& callback) { m_GlowPassCallbacks.push_back(callback); }
    // Creates and binds the glow's tuning parameters under the prefix; after
    // Init, since one handler writes into the blur at once.
    void BindTuning(TuningControl& tuning, const std::string& prefix);
    void SetTextureSpaceOptimization(bool enabled) { m_bUseTextureSpaceOptimization = enabled; }
    // Between BeginScene and EndScene.
    void Render();

    // The last blurred texture (owned by the blur).
    IDirect3DTexture9* GetResult() const { return m_pResult; }
    const D3DXMATRIX* GetZoomMatrix() const { return &m_ZoomMatrix; }
    // Replaces the black material of occluders without alpha (not owned then).
    void SetOccluderMaterial(Material* material);

    // --- the setters behind the tuning handlers ---
    void SetTotalBlur(float total) { m_nTotalBlur = static_cast<int>(total); }
    void SetNumAdds(float count) { m_nNumAdds = static_cast<int>(count); }
    void SetUseAdvancedSettings(bool use) { m_bUseAdvancedSettings = use; }
    void SetAdvancedBlur(float displacement, int passes, int steps);
    void SetViewportExtents(float left, float top, float right, float bottom);

    // --- state, for the frame and for checks ---
    // The last screen rectangle in viewport fractions: left, top, right, bottom.
    const float* GetScreenRect() const { return m_ScreenRect; }
    CRandomBlur* GetBlur() const { return m_pBlur.get(); }
    CRenderToTexture& GetTarget() { return m_Target; }
    Material* GetBlackMaterial() const { return m_pBlackMaterial; }
    Material* GetBlackAlphaMaterial() const { return m_pBlackAlphaMaterial.get(); }
    const std::vector<GeomObject*>& GetGlowObjects() const { return m_GlowObjects; }
    const std::vector<GeomObject*>& GetOccluders() const { return m_Occluders; }
    int GetNumAdds() const { return m_nNumAdds; }
    bool GetDrawSource() const { return m_bDrawSource; }
    bool GetTextureSpaceOptimization() const { return m_bUseTextureSpaceOptimization; }

private:
    void CreateBlackMaterials();
    void DrawOccluders(IDirect3DDevice9* device);
    void ComputeScreenRect(const D3DVIEWPORT9& viewport);

    std::vector<GeomObject*> m_GlowObjects; // not owned
    std::vector<GeomObject*> m_Occluders;   // not owned
    CRenderToTexture m_Target;
    std::unique_ptr<CRandomBlur> m_pBlur;
    bool m_bInitialised = false;
    std::unique_ptr<Material> m_pOwnBlackMaterial;
    Material* m_pBlackMaterial = nullptr; // the own one unless replaced (made by Init)
    std::unique_ptr<Material> m_pBlackAlphaMaterial;
    bool m_bUsesDeviceDepth = false;
    int m_nTotalBlur = 0;
    int m_nNumAdds = 0;
    bool m_bUseAdvancedSettings = false;
    float m_fDisplacement = 0.0f;
    int m_nPasses = 0;
    int m_nSteps = 0;
    bool m_bDrawSource = false;
    IDirect3DTexture9* m_pResult = nullptr;
    std::vector<Callback> m_OccluderPassCallbacks;
    std::vector<Callback> m_GlowPassCallbacks;
    float m_ViewportExtents[4] = {0, 0, 0, 0};
    bool m_bUseTextureSpaceOptimization = true;
    D3DXMATRIX m_ZoomMatrix;
    IDirect3DDevice9* m_pDevice = nullptr; // not owned
    float m_ScreenRect[4] = {0, 0, 1, 1};
};
