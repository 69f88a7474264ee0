// The glow post effect: listed objects glow, listed occluders hide the glow.
// Until its drawing is built it never initialises, so the frame never draws
// it.
#pragma once
#include <d3d9.h>

#include <string>
#include <vector>

class GeomObject;
class TuningControl;

class Glow
{
public:
    Glow() = default;
    Glow(const Glow&) = delete;
    Glow& operator=(const Glow&) = delete;

    // Creates the render target and the blur; E_FAIL when the blur cannot be
    // set up.
    HRESULT Init(IDirect3DDevice9* device, int width, int height, int blurSize);
    bool IsInitialised() const { return m_bInitialised; }
    void AddGlowObject(GeomObject* object);
    // Objects without meshes are ignored.
    void AddOccluder(GeomObject* object);
    void BindTuning(TuningControl& tuning, const std::string& prefix);
    void SetTextureSpaceOptimization(bool enabled) { m_bUseTextureSpaceOptimization = enabled; }
    void Render();

private:
    bool m_bInitialised = false;
    bool m_bUseTextureSpaceOptimization = false;
    std::vector<GeomObject*> m_GlowObjects;
    std::vector<GeomObject*> m_Occluders;
};
