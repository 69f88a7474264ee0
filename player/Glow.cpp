// The glow post effect, not drawn yet: Init reports failure.
#include "Glow.h"

#include "Engine/Scene/GeomObject.h"

// Gathers pointers to glowing and occluding objects without owning them; Init reports failure and
// leaves the effect uninitialised.
HRESULT Glow::Init(IDirect3DDevice9* device, int width, int height, int blurSize)
{
    (void)device;
    (void)width;
    (void)height;
    (void)blurSize;
    m_bInitialised = false;
    return E_FAIL;
}

void Glow::AddGlowObject(GeomObject* object)
{
    // Null is dropped, but an object added twice is listed twice.
    if (object)
        m_GlowObjects.push_back(object);
}

void Glow::AddOccluder(GeomObject* object)
{
    // The mesh count is judged at this moment only.
    if (object && object->GetNumMeshes() > 0)
        m_Occluders.push_back(object);
}

void Glow::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    (void)tuning;
    (void)prefix;
}

void Glow::Render() {}
