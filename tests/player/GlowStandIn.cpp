// The recording glow of GlowStandIn.h.
#include "GlowStandIn.h"

#include "Engine/Scene/Glow.h"

#include "Engine/Scene/GeomObject.h"

// Defines Glow's methods so that they append a line of text to one shared list instead of drawing,
// which lets a test check which calls came and in what order. The list lives as long as the
// program, so entries stay until something clears them.
GlowStandIn& GetGlowStandIn()
{
    static GlowStandIn standIn;
    return standIn;
}

HRESULT Glow::Init(IDirect3DDevice9* device, int width, int height, int blurSize)
{
    (void)device;
    GetGlowStandIn().calls.push_back("init " + std::to_string(width) + " " + std::to_string(height) + " " +
                                     std::to_string(blurSize));
    // The caller picks the outcome through initResult: a failure code is returned and leaves the
    // glow uninitialised.
    m_bInitialised = SUCCEEDED(GetGlowStandIn().initResult);
    return GetGlowStandIn().initResult;
}

void Glow::AddGlowObject(GeomObject* object)
{
    GetGlowStandIn().calls.push_back("glow " + object->GetName());
}

void Glow::AddOccluder(GeomObject* object)
{
    GetGlowStandIn().calls.push_back("occluder " + object->GetName());
}

void Glow::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    (void)tuning;
    GetGlowStandIn().calls.push_back("tuning " + prefix);
    // As the shipped "Glow.UseTextureSpaceOptimization" would set it.
    m_bUseTextureSpaceOptimization = true;
}

void Glow::Render()
{
    // Records the flag as it stands now: "render 1" once BindTuning has set it.
    GetGlowStandIn().calls.push_back(std::string("render ") + (m_bUseTextureSpaceOptimization ? "1" : "0"));
}
